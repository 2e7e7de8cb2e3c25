// Twin lines around rings of linked copies, lines by width, and faces over
// vertices already joined by lines.
#include <cmath>
#include <limits>
#include <vector>

#include "MeshObjTestUtil.h"
#include "core/CvMGroupObj.h"
#include "support/MeshObjHelpers.h"

namespace mesh_obj_gaps_test {

class GapsTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
};

using testsupport::AddWire;
using testsupport::CheckMesh;

int RingSize(CvMVertex* v) {
  int n = 0;
  CvMVertex* m = v;
  do {
    ++n;
    m = m->mRingNext;
  } while (m != v && n < 100);
  return n;
}

// Two strips of `rows` quads mirrored across x = 0. Each half has its own
// copies of the centre vertices (x = 0, y = 0..rows), linked in rings, so
// every centre line of the right half has the left half's as its twin.
// Both halves face +z unless the left one is wound the other way.
struct Seam {
  std::vector<CvMVertex*> right;  // right-half centre copies
  std::vector<CvMVertex*> left;   // left-half centre copies
};

Seam BuildSeam(CvMMeshObj& mesh, int rows, bool leftInverted) {
  MeshObjSink sink(&mesh);
  Seam s;
  std::vector<CvMVertex*> r, l;
  for (int j = 0; j <= rows; ++j) {
    s.right.push_back(sink.AddVertex({0, double(j), 0}));
    r.push_back(sink.AddVertex({1, double(j), 0}));
    s.left.push_back(sink.AddVertex({0, double(j), 0}));
    l.push_back(sink.AddVertex({-1, double(j), 0}));
    s.right[j]->mFlags |= kCvVtxCentre;
    s.left[j]->mFlags |= kCvVtxCentre;
    s.right[j]->JoinRing(s.left[j]);
  }
  Fixture unused;
  for (int j = 0; j < rows; ++j) {
    fixtures::AddQuad(sink, unused, s.right[j], r[j], r[j + 1], s.right[j + 1]);
    if (leftInverted) {
      fixtures::AddQuad(sink, unused, l[j], l[j + 1], s.left[j + 1], s.left[j]);
    } else {
      fixtures::AddQuad(sink, unused, l[j], s.left[j], s.left[j + 1], l[j + 1]);
    }
  }
  mesh.EndEdit(false);
  return s;
}

// The one live vertex of a ring that should have shrunk to one member.
CvMVertex* LiveOf(CvMVertex* a, CvMVertex* b) { return a->IsDeleted() ? b : a; }

// ---------------------------------------------------------------------------
// Welding boundary twins

TEST_F(GapsTest, BoundaryTwinsAlongASeamAreWeldedIntoOneLine) {
  struct Case {
    int rows;
    bool leftInverted;
  };
  for (const Case c : {Case{1, false}, Case{1, true}, Case{3, false}, Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << "rows " << c.rows << " inverted " << c.leftInverted);
    CvMMeshObj mesh;
    const Seam s = BuildSeam(mesh, c.rows, c.leftInverted);
    const MeshSnapshot before = MeshSnapshot::Of(mesh);
    mesh.BeginEdit();
    mesh.RefreshRingLines(s.right[0]);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CheckMesh(mesh), "");

    // The whole seam is zipped: each centre ring is one vertex, and the
    // line between consecutive centre vertices has a face on both sides.
    const int n = c.rows + 1;
    EXPECT_EQ(mesh.mVertices->CountElements(), 3 * n);
    EXPECT_EQ(mesh.mFaces->CountElements(), 4 * c.rows);
    EXPECT_EQ(mesh.mLines->CountElements(), 7 * c.rows + 2);  // a disc: V - E + F = 1
    for (int j = 0; j < n; ++j) {
      CvMVertex* v = LiveOf(s.right[j], s.left[j]);
      EXPECT_EQ(RingSize(v), 1);
      EXPECT_EQ(v->mPos.x, 0.0);
      EXPECT_EQ(v->mPos.y, double(j));
      if (j == 0) continue;
      CvMLine* line = LiveOf(s.right[j - 1], s.left[j - 1])->LineTo(v);
      ASSERT_NE(line, nullptr);
      EXPECT_NE(line->mFaceA, nullptr);
      EXPECT_NE(line->mFaceB, nullptr);
    }
    // One orientation over the whole sheet.
    CvVec3 first = mesh.mFaces->First()->GetNormal();
    EXPECT_NEAR(std::fabs(first.z), 1.0, 1e-12);
    for (CvMFace* f : *mesh.mFaces) EXPECT_EQ(f->GetNormal().z, first.z);

    mesh.ExchangeUndo(false);
    EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(mesh), before));
    EXPECT_EQ(CheckMesh(mesh), "");
  }
}

TEST_F(GapsTest, FacelessTwinsGoButTheEdgeStays) {
  // Ring pairs (p0, q0) and (p1, q1); the lines between them per case.
  enum Kind { kWire, kBoundary, kInner };
  struct Case {
    std::vector<Kind> twins;
    int linesLeft;  // between the two rings afterwards
  };
  const Case cases[] = {
      {{kWire, kWire}, 1},          // the edge is kept once
      {{kWire, kWire, kWire}, 1},
      {{kBoundary, kWire}, 1},      // the wire twin goes
      {{kInner, kBoundary}, 2},     // a line with two faces: no weld
      {{kInner, kWire}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "twins " << c.twins.size() << " first " << c.twins[0]);
    CvMMeshObj mesh;
    MeshObjSink sink(&mesh);
    CvMVertex* ring0 = nullptr;
    CvMVertex* ring1 = nullptr;
    double x = 0;
    for (Kind k : c.twins) {
      CvMVertex* a = sink.AddVertex({0, 0, 0});
      CvMVertex* b = sink.AddVertex({0, 1, 0});
      if (k == kWire) {
        AddWire(mesh, a, b);
      } else {
        // Apexes off to the side, away from every other twin's faces.
        x += 1;
        sink.AddFace(a, sink.AddVertex({x, 0.5, x}), b);
        if (k == kInner) sink.AddFace(b, sink.AddVertex({-x, 0.5, x}), a);
      }
      if (ring0 == nullptr) {
        ring0 = a;
        ring1 = b;
      } else {
        ring0->JoinRing(a);
        ring1->JoinRing(b);
      }
    }
    mesh.EndEdit(false);
    const int facesBefore = mesh.mFaces->CountElements();
    mesh.BeginEdit();
    mesh.RefreshRingLines(ring0);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CheckMesh(mesh, 0), "");
    EXPECT_EQ(mesh.mFaces->CountElements(), facesBefore);
    CvMLine* live = nullptr;
    for (CvMLine* l : *mesh.mLines) {
      if ((ring0->RingContains(l->mV0) && ring1->RingContains(l->mV1)) ||
          (ring0->RingContains(l->mV1) && ring1->RingContains(l->mV0))) {
        live = l;
      }
    }
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->CountLinkedTwins(), c.linesLeft);
  }
}

TEST_F(GapsTest, CollapseOnASeamZipsTheTwinsItLeaves) {
  CvMMeshObj mesh;
  const Seam s = BuildSeam(mesh, 2, false);
  const MeshSnapshot before = MeshSnapshot::Of(mesh);
  mesh.BeginEdit();
  CvMLine* line = s.right[0]->LineTo(s.right[1]);
  ASSERT_EQ(mesh.BackupLineNeighbourhood(line), 0);
  CvMVertex* survivor = nullptr;
  ASSERT_TRUE(mesh.CollapseLine(line, nullptr, &survivor));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // The weld took some ring members along: the answer is still alive.
  ASSERT_NE(survivor, nullptr);
  EXPECT_FALSE(survivor->IsDeleted());
  EXPECT_EQ(CheckMesh(mesh), "");
  // The survivor's ring and the top ring are one vertex each, joined by
  // one line with both faces: the halves meet.
  EXPECT_EQ(RingSize(survivor), 1);
  CvMVertex* top = LiveOf(s.right[2], s.left[2]);
  EXPECT_EQ(RingSize(top), 1);
  CvMLine* seam = survivor->LineTo(top);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->CountLinkedTwins(), 1);
  EXPECT_NE(seam->mFaceA, nullptr);
  EXPECT_NE(seam->mFaceB, nullptr);
  mesh.ExchangeUndo(false);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(mesh), before));
  EXPECT_EQ(CheckMesh(mesh), "");
}

TEST_F(GapsTest, EndsOfOneStripAreWeldedOnlyWhenTheyCanMeet) {
  // A strip of three quads whose end lines are made twins: straight (a tube)
  // they weld; with a half twist no turn of the strip lets them meet.
  for (const bool twisted : {false, true}) {
    SCOPED_TRACE(testing::Message() << "twisted " << twisted);
    CvMMeshObj mesh;
    MeshObjSink sink(&mesh);
    CvMVertex* v[4][2];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 2; ++j) v[i][j] = sink.AddVertex({double(i), double(j), 0});
    }
    Fixture unused;
    for (int i = 0; i < 3; ++i) fixtures::AddQuad(sink, unused, v[i][0], v[i + 1][0], v[i + 1][1], v[i][1]);
    v[0][0]->JoinRing(twisted ? v[3][1] : v[3][0]);
    v[0][1]->JoinRing(twisted ? v[3][0] : v[3][1]);
    mesh.EndEdit(false);
    mesh.BeginEdit();
    mesh.RefreshRingLines(v[0][0]);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CheckMesh(mesh, 0), "");
    EXPECT_EQ(mesh.mFaces->CountElements(), 6);
    EXPECT_EQ(mesh.mVertices->CountElements(), twisted ? 8 : 6);
    int boundary = 0;
    for (CvMLine* l : *mesh.mLines) boundary += (l->mFaceA == nullptr) != (l->mFaceB == nullptr);
    EXPECT_EQ(boundary, twisted ? 8 : 6);
  }
}

// ---------------------------------------------------------------------------
// Lines by width

TEST_F(GapsTest, SelectLinesByWidthRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double low, high;
    std::vector<int> widths;  // selected afterwards
  };
  const Case cases[] = {
      {5, 3, {5}},               // low above high: exactly low
      {2, 4, {2, 3, 4}},
      {2.9, 4.9, {2, 3, 4}},     // bounds truncated
      {-0.5, 0.7, {0}},
      {7, 1e300, {7}},           // a huge bound does not overflow
      {nan, 3, {}},
      {-1e300, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
    auto mesh = MakeCommittedMesh(fixtures::Grid3x3);
    int i = 0;
    for (CvMLine* l : *mesh->mLines) l->mFlags = (l->mFlags & ~0xff0000u) | (uint32_t(i++ % 8) << 16);
    mesh->SelectLinesByWidthRange(c.low, c.high);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    for (CvMLine* l : *mesh->mLines) {
      const bool wanted = std::find(c.widths.begin(), c.widths.end(), l->GetWidth()) != c.widths.end();
      // A quad's hidden diagonal follows the selection of its outline.
      if ((l->mFlags & kCvLineDiagonal) != 0) continue;
      EXPECT_EQ((l->mFlags & kCvLineSelected) != 0, wanted) << "width " << l->GetWidth();
    }
  }
}

TEST_F(GapsTest, SelectLinesByWidthRangeKeepsTheEarlierSelection) {
  auto mesh = MakeCommittedMesh(fixtures::Triangle);
  CvMLine* lines[3];
  mesh->mFaces->First()->GetLines(lines);
  lines[0]->mFlags = (lines[0]->mFlags & ~0xff0000u) | (4u << 16);
  lines[1]->mFlags &= ~0xff0000u;
  lines[2]->mFlags &= ~0xff0000u;
  lines[1]->mFlags |= kCvLineSelected;
  mesh->SelectLinesByWidthRange(4, 4);
  EXPECT_NE(lines[0]->mFlags & kCvLineSelected, 0u);
  EXPECT_NE(lines[1]->mFlags & kCvLineSelected, 0u);
  EXPECT_EQ(lines[2]->mFlags & kCvLineSelected, 0u);
  EXPECT_NE(lines[0]->mV0->mFlags & kCvVtxSelected, 0u);
}

// ---------------------------------------------------------------------------
// A face over vertices already joined by lines

TEST_F(GapsTest, FaceOverVerticesJoinedByLinesAlwaysCloses) {
  // Boundary vertices (3,2), (2,0) and (0,2) of the grid, joined pairwise
  // by wire lines; each order of the three is tried in both windings.
  const int corners[3] = {11, 2, 8};
  const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  const int wires[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (int w = 0; w < 3; ++w) {
    for (const auto& o : orders) {
      SCOPED_TRACE(testing::Message() << "wire order " << w << " corners " << o[0] << o[1] << o[2]);
      CvClearError();
      Fixture fx;
      auto mesh = MakeCommittedMesh(fixtures::Grid3x3, &fx);
      mesh->BeginEdit();
      for (int k = 0; k < 3; ++k) {
        const int* pair = wires[(w + k) % 3];
        ASSERT_NE(AddWire(*mesh, fx.v[corners[pair[0]]], fx.v[corners[pair[1]]]), nullptr);
      }
      ASSERT_EQ(CheckMesh(*mesh, 0), "");
      CvMVertex* q0 = fx.v[corners[o[0]]];
      CvMVertex* q1 = fx.v[corners[o[1]]];
      CvMVertex* q2 = fx.v[corners[o[2]]];
      const bool can = CvMFace::CanMakeFace(q0, q1, q2);
      CvMFace* face = mesh->NewFaceFromVertices(q0, q1, q2, mesh->GetShaderList()->First());
      if (!can) continue;
      ASSERT_NE(face, nullptr);
      ASSERT_EQ(gGlobals.mErrorState, 0);
      CvMVertex* c[3];
      face->GetCorners(c);
      EXPECT_EQ(c[0], q0);
      EXPECT_EQ(c[1], q1);
      EXPECT_EQ(c[2], q2);
      EXPECT_EQ(CheckMesh(*mesh, 0), "");
    }
  }
}

// ---------------------------------------------------------------------------
// Transforms through the group tree

TEST_F(GapsTest, TransformsAccumulateUpToTheStopObject) {
  // Outer group turned 90 degrees about z, inner group moved by (0, 10, 0),
  // object scaled by 2 and moved by (1, 0, 0).
  auto* outer = new CvMGroupObj();
  auto* inner = new CvMGroupObj();
  auto* object = new CvMObject();
  ASSERT_TRUE(outer->AddChild(inner));
  ASSERT_TRUE(inner->AddChild(object));
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.m[0] = 0, m.m[1] = 1, m.m[4] = -1, m.m[5] = 0;
  outer->SetTransform(m);
  CvMatrixIdentity(&m);
  m.m[13] = 10;
  inner->SetTransform(m);
  CvMatrixIdentity(&m);
  m.m[0] = m.m[5] = m.m[10] = 2;
  m.m[12] = 1;
  object->SetTransform(m);

  struct Case {
    CvMObject* stop;
    CvVec3 expected;
  };
  const CvVec3 p{1, 1, 1};
  for (const Case& c : {Case{nullptr, {-12, 3, 2}}, Case{outer, {3, 12, 2}}, Case{inner, {3, 2, 2}},
                        Case{object, {1, 1, 1}}}) {
    SCOPED_TRACE(testing::Message() << "expected x " << c.expected.x);
    CvMatrix forward, inverse;
    AccumulateObjectTransforms(object, c.stop, &forward, &inverse);
    CvVec3 q, back;
    CvMatrixTransformPoint(&forward, &p, &q);
    EXPECT_NEAR(q.x, c.expected.x, 1e-12);
    EXPECT_NEAR(q.y, c.expected.y, 1e-12);
    EXPECT_NEAR(q.z, c.expected.z, 1e-12);
    CvMatrixTransformPoint(&inverse, &q, &back);
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    EXPECT_NEAR(back.z, p.z, 1e-12);
  }
  // Either output may be left out.
  CvMatrix only;
  AccumulateObjectTransforms(object, nullptr, &only, nullptr);
  AccumulateObjectTransforms(object, nullptr, nullptr, &only);
  delete outer;
}

}  // namespace mesh_obj_gaps_test
