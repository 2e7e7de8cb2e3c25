/*
 * Builds small meshes by hand or from fixtures, collapses or flips one line, and compares the
 * outcome with counts, positions, flags and corner coordinates worked out beforehand. A refused
 * collapse is measured against a snapshot taken just before the call, so a refusal has to leave
 * the mesh as it was. Where CheckMesh is used, an empty string means it found nothing to report,
 * and gGlobals.mErrorState staying 0 shows that no error was raised on the way. Tests that compare
 * corner coordinates run on a fixture that keeps a texture helper alive for the length of the
 * test.
 */
#include <cmath>
#include <optional>
#include <vector>

#include "TopologyTestUtil.h"
#include "support/MeshObjHelpers.h"
#include "support/TextureDrawing.h"

namespace mesh_obj_collapse_test {

using testsupport::AddWire;
using testsupport::StandInMaterial;

// The optional ties the helper's life to SetUp and TearDown instead of to the fixture's
// constructor and destructor. It is made after the base has set up and destroyed before the base
// tears down, so it exists only while the base state does.
class TexturedTest : public TopoTest {
 protected:
  void SetUp() override {
    TopoTest::SetUp();
    // The predicate holds for the one material that the textured tests give to their faces.
    mTextures.emplace([](const CvMShader* s) { return s == StandInMaterial(); });
  }
  void TearDown() override {
    mTextures.reset();
    TopoTest::TearDown();
  }
  std::optional<testsupport::TextureDrawing> mTextures;
};

// Two of the four faces touch the line. The other two would both end up on the survivor and the
// two remaining corners, so the collapse has to be turned down.
TEST_F(TopoTest, CollapseRefusedOnATetrahedron) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Tetrahedron, &f);
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  CvMLine* line = f.v[0]->LineTo(f.v[1]);
  EXPECT_FALSE(mesh->CanCollapseLine(line));
  EXPECT_FALSE(mesh->CollapseLine(line, nullptr));
  // A refusal is an ordinary answer, reported by the return value and not through the error state.
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
}

// The ends already share the triangle's third corner, which the face accounts for. Vertex x is
// joined to both by wires with no face between them, so a collapse would leave two lines from the
// survivor to x.
TEST_F(TopoTest, CollapseRefusedWhenTheEndsShareAThirdNeighbour) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMVertex* x = mesh->NewVertexAt({2, 2, 0});
  AddWire(*mesh, f.v[0], x);
  AddWire(*mesh, f.v[1], x);
  mesh->EndEdit(false);
  ASSERT_EQ(CheckMesh(*mesh, 0), "");
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  CvMLine* line = f.v[0]->LineTo(f.v[1]);
  EXPECT_FALSE(mesh->CanCollapseLine(line));
  // Both outputs are expected to be set even though the call refuses.
  CvMLine *m1, *m2;
  EXPECT_FALSE(mesh->CollapseFacedLine(line, nullptr, nullptr, &m1, &m2));
  EXPECT_TRUE(m1 != nullptr && m2 != nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
}

// The second face uses the same corners in the opposite order, so it shares the lines of the
// first: 3 lines, not 6. Collapsing one line uses up both faces, and no lone vertex or line may
// stay behind.
TEST_F(TopoTest, CollapseOfTwoTrianglesOnTheSameVerticesRemovesBoth) {
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  CvMVertex* a = sink.AddVertex({0, 0, 0});
  CvMVertex* b = sink.AddVertex({1, 0, 0});
  CvMVertex* c = sink.AddVertex({0, 1, 0});
  sink.AddFace(a, b, c);
  sink.AddFace(a, c, b);
  ASSERT_EQ(CountOf(mesh.mFaces), 2);
  ASSERT_EQ(CountOf(mesh.mLines), 3);
  EXPECT_TRUE(mesh.CollapseLine(a->LineTo(b), nullptr));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(mesh.mFaces), 0);
  EXPECT_EQ(CountOf(mesh.mLines), 0);
  EXPECT_EQ(CountOf(mesh.mVertices), 0);
}

TEST_F(TopoTest, CollapsePlacesTheSurvivor) {
  struct Case {
    int moving;  // 0: mV0, 1: mV1, 2: none
  };
  for (int moving : {0, 1, 2}) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    CvMLine* line = f.v[5]->LineTo(f.v[6]);
    // Copied by value before the collapse, which moves or deletes the ends.
    const CvVec3 p0 = line->mV0->mPos;
    const CvVec3 p1 = line->mV1->mPos;
    // The vertex passed in is the one that moves, so the survivor lies at the opposite end. Null
    // asks for the midpoint: ends at (1, 1) and (2, 1) give (1.5, 1).
    CvMVertex* w = moving == 0 ? line->mV0 : moving == 1 ? line->mV1 : nullptr;
    CvMVertex* survivor = nullptr;
    CvMLine *m1, *m2;
    ASSERT_TRUE(mesh->CollapseLine(line, w, &survivor, &m1, &m2)) << moving;
    ASSERT_NE(survivor, nullptr);
    const CvVec3 want = moving == 0 ? p1 : moving == 1 ? p0 : CvVec3{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2, 0.0};
    EXPECT_DOUBLE_EQ(survivor->mPos.x, want.x) << moving;
    EXPECT_DOUBLE_EQ(survivor->mPos.y, want.y) << moving;
    // An inner line takes with it one vertex, two faces and three lines: itself, and one of each
    // pair that falls together on its two sides. From 16 vertices, 18 faces and 33 lines, that
    // leaves 15, 16 and 30.
    EXPECT_EQ(CountOf(mesh->mVertices), 15);
    EXPECT_EQ(CountOf(mesh->mFaces), 16);
    EXPECT_EQ(CountOf(mesh->mLines), 33 - 3);
    EXPECT_EQ(CheckMesh(*mesh), "") << moving;
  }
}

TEST_F(TopoTest, MergedLineIsTidiedWhetherOrNotTheCallerAsksForIt) {
  // The collapsed line v0-v1 has face A (v0, v1, x) only; its side closes at
  // x, so v0-x takes over the face beyond v1-x. The two faces it then has
  // differ in material, so it cannot stay a hidden quad diagonal.
  for (bool withOutputs : {true, false}) {
    CvMMeshObj mesh;
    testsupport::MeshFactorySink sink(&mesh);
    CvMVertex* v0 = sink.AddVertex({0, 0, 0});
    CvMVertex* v1 = sink.AddVertex({1, 0, 0});
    CvMVertex* x = sink.AddVertex({0.5, 1, 0});
    CvMVertex* p = sink.AddVertex({-0.5, 1, 0});
    CvMVertex* q = sink.AddVertex({1.5, 1, 0});
    sink.AddFace(v0, v1, x);
    CvMFace* left = sink.AddFace(v0, x, p);
    CvMFace* right = sink.AddFace(v1, q, x);
    left->mShader = mesh.NewShader();
    right->mShader = mesh.NewShader();
    ASSERT_NE(left->mShader, right->mShader);
    CvMLine* line = v0->LineTo(v1);
    // Face A is the closing side: the first merged line is the one tidied.
    ASSERT_EQ(line->mV0, v0);
    ASSERT_EQ(line->mFaceB, nullptr);
    CvMLine* merged = v0->LineTo(x);
    // Set by hand so that the collapse has a flag to clear.
    merged->mFlags |= kCvLineDiagonal;
    mesh.EndEdit(false);
    bool ok;
    if (withOutputs) {
      CvMVertex* survivor;
      CvMLine *m1, *m2;
      ok = mesh.CollapseLine(line, nullptr, &survivor, &m1, &m2);
    } else {
      ok = mesh.CollapseLine(line, nullptr);
    }
    ASSERT_TRUE(ok) << withOutputs;
    ASSERT_EQ(gGlobals.mErrorState, 0);
    // The checks below read this line, so it must be v0-x that stays and not v1-x. Its sides held
    // face A and the left face before, and should hold the left and right faces now.
    ASSERT_FALSE(merged->IsDeleted()) << withOutputs;
    EXPECT_NE(merged->mFaceA, nullptr) << withOutputs;
    EXPECT_NE(merged->mFaceB, nullptr) << withOutputs;
    EXPECT_EQ(merged->mFlags & kCvLineDiagonal, 0u) << withOutputs;
    EXPECT_EQ(CheckMesh(mesh), "") << withOutputs;
  }
}

// Without faces no lines fall together: b-c and b-d simply become a-c and a-d, which gives a its
// count of 2.
TEST_F(TopoTest, WireLineCollapseMovesTheOtherLines) {
  CvMMeshObj mesh;
  CvMVertex* a = mesh.NewVertexAt({0, 0, 0});
  CvMVertex* b = mesh.NewVertexAt({1, 0, 0});
  CvMVertex* c = mesh.NewVertexAt({2, 0, 0});
  CvMVertex* d = mesh.NewVertexAt({1, 1, 0});
  CvMLine* ab = AddWire(mesh, a, b);
  AddWire(mesh, b, c);
  AddWire(mesh, b, d);
  CvMVertex* survivor = nullptr;
  EXPECT_TRUE(mesh.CollapseLine(ab, b, &survivor));
  EXPECT_EQ(survivor, a);
  EXPECT_TRUE(b->IsDeleted());
  EXPECT_NE(a->LineTo(c), nullptr);
  EXPECT_NE(a->LineTo(d), nullptr);
  EXPECT_EQ(a->mLineCount, 2);
  EXPECT_EQ(CheckMesh(mesh), "");
}

// A collapse into a rim vertex of a wheel: every spoke but the collapsed
// line and its two closing neighbours moves to the rim vertex, more lines
// than a collapse keeps in place before it takes heap memory.
TEST_F(TopoTest, CollapseOfAHubMovesEverySpokeToTheSurvivor) {
  // The number of spokes that move is three less than the total: 3, 15 and 37.
  for (int spokes : {6, 18, 40}) {
    CvMMeshObj mesh;
    CvMVertex* hub = mesh.NewVertexAt({0, 0, 0});
    std::vector<CvMVertex*> rim;
    for (int i = 0; i < spokes; ++i) {
      const double a = 2.0 * M_PI * i / spokes;
      rim.push_back(mesh.NewVertexAt({std::cos(a), std::sin(a), 0.0}));
    }
    // The modulo closes the wheel: the last face joins the last rim vertex to the first.
    for (int i = 0; i < spokes; ++i) mesh.NewFaceFromVertices(hub, rim[i], rim[(i + 1) % spokes], nullptr);
    // A collapse keeps the line's first end: a spoke that ends at the hub.
    int at = 0;
    while (at < spokes && rim[at]->LineTo(hub)->mV1 != hub) ++at;
    ASSERT_LT(at, spokes);
    CvMLine* line = rim[at]->LineTo(hub);
    CvMVertex* keep = rim[at];
    CvMVertex* survivor = nullptr;
    EXPECT_TRUE(mesh.CollapseLine(line, hub, &survivor)) << spokes;
    EXPECT_EQ(survivor, keep) << spokes;
    EXPECT_TRUE(hub->IsDeleted()) << spokes;
    // The survivor ends up joined to each other rim vertex. With 6 spokes it keeps 2 rim lines and
    // gains 3 moved spokes, which makes 5, and 4 of the 6 faces remain.
    EXPECT_EQ(keep->mLineCount, spokes - 1) << spokes;
    for (CvMVertex* r : rim) {
      if (r != keep) {
        EXPECT_NE(keep->LineTo(r), nullptr) << spokes;
      }
    }
    EXPECT_EQ(mesh.mFaces->CountElements(), spokes - 2) << spokes;
    EXPECT_EQ(CheckMesh(mesh), "") << spokes;
  }
}

TEST_F(TexturedTest, CornerCoordinatesCarryOverUnlessASeam) {
  for (bool seam : {false, true}) {
    CvMMeshObj mesh;
    testsupport::MeshFactorySink sink(&mesh);
    Fixture f;
    // The grid with every corner's coordinates equal to its position.
    struct TexSink : MeshSink {
      CvMMeshObj* m;
      CvMVertex* AddVertex(const CvVec3& p) override { return m->NewVertexAt(p); }
      CvMFace* AddFace(CvMVertex* a, CvMVertex* b, CvMVertex* c) override {
        CvMFace* face = m->NewFaceFromVertices(a, b, c, StandInMaterial());
        // Pairs of x and y in the order of the corners passed to the face.
        const double uv[6] = {a->mPos.x, a->mPos.y, b->mPos.x, b->mPos.y, c->mPos.x, c->mPos.y};
        face->SetCornerUVs(uv);
        return face;
      }
    } tex;
    // Must be set before the fixture runs, since both sink methods go through this pointer.
    tex.m = &mesh;
    f = fixtures::Grid3x3(tex);
    CvMVertex* v5 = f.v[5];
    CvMVertex* v6 = f.v[6];
    if (seam) {
      // One face at 5 gets other coordinates there: a texture seam.
      CvMFace* face = v5->mLine->FaceFrom(v5) != nullptr ? v5->mLine->FaceFrom(v5) : nullptr;
      ASSERT_NE(face, nullptr);
      // No grid vertex lies at (7, 7), so this corner disagrees with the others at vertex 5.
      v5->SetCornerUV(face, 7.0, 7.0);
    }
    CvMLine* line = v5->LineTo(v6);
    // Either end of the line may be vertex 5, so it is looked up and not assumed.
    CvMVertex* w = line->mV0 == v5 ? line->mV0 : line->mV1;  // 5 moves onto 6
    CvMVertex* survivor = nullptr;
    ASSERT_TRUE(mesh.CollapseLine(line, w, &survivor));
    ASSERT_NE(survivor, nullptr);
    int rewritten = 0;
    int faces = 0;
    // Goes once round the survivor. A line may have no face on the side asked for, so faces are
    // counted apart from lines.
    CvMLine* l = survivor->mLine;
    do {
      if (CvMFace* face = l->FaceFrom(survivor)) {
        double u, v;
        survivor->GetCornerUV(face, &u, &v);
        ++faces;
        // (2, 1) is where vertex 6 lies. With no seam each corner at the survivor must read so;
        // with one, at least one corner must differ.
        if (u == 2.0 && v == 1.0) ++rewritten;
      }
      l = l->NextAroundVertex(survivor);
    } while (l != survivor->mLine);
    if (seam) {
      EXPECT_LT(rewritten, faces);
    } else {
      EXPECT_EQ(rewritten, faces);
    }
  }
}

TEST_F(TopoTest, CollapseShortestLineAtMovesTheVertexToItsNearestNeighbour) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  // The distance to 6 is now 0.8, against 1.2 to the vertex on the other side and about 1.02
  // straight up or down.
  f.v[5]->SetPosition({1.2, 1.0, 0.0});  // nearest to 6 now
  mesh->EndEdit(false);
  EXPECT_EQ(mesh->CollapseShortestLineAt(f.v[5]), 0);
  EXPECT_EQ(CountOf(mesh->mVertices), 15);
  bool atSix = false;
  // The call does not hand back the survivor, so it is searched for by position. The line count
  // rules out a loose vertex at that spot.
  for (CvMVertex* v : *mesh->mVertices) atSix = atSix || (v->mPos.x == 2.0 && v->mPos.y == 1.0 && v->mLineCount > 0);
  EXPECT_TRUE(atSix);
  EXPECT_EQ(CheckMesh(*mesh), "");
}

TEST_F(TopoTest, MergeVertexPairPlacesTheRingAtTheSecondVertex) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  mesh->MergeVertexPair(f.v[5], f.v[9]);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(mesh->mVertices), 15);
  // The test fixes the position, that of vertex 9, but leaves open which of the two objects stays.
  CvMVertex* survivor = !f.v[5]->IsDeleted() ? f.v[5] : f.v[9];
  EXPECT_DOUBLE_EQ(survivor->mPos.x, 1.0);
  EXPECT_DOUBLE_EQ(survivor->mPos.y, 2.0);
  EXPECT_EQ(CheckMesh(*mesh), "");
}

TEST_F(TopoTest, CollapseTakesTheMirroredTwinAlong) {
  // Two halves with their own copies of the centre vertices, linked in
  // rings: line c0-c1 of the right half has the left half's line as twin.
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  CvMVertex* c0r = sink.AddVertex({0, 0, 0});
  CvMVertex* c1r = sink.AddVertex({0, 1, 0});
  CvMVertex* r = sink.AddVertex({1, 0.5, 0});
  CvMVertex* r2 = sink.AddVertex({1, 1.5, 0});
  CvMVertex* c0l = sink.AddVertex({0, 0, 0});
  CvMVertex* c1l = sink.AddVertex({0, 1, 0});
  CvMVertex* l = sink.AddVertex({-1, 0.5, 0});
  CvMVertex* l2 = sink.AddVertex({-1, 1.5, 0});
  sink.AddFace(c0r, r, c1r);
  sink.AddFace(c1r, r, r2);
  sink.AddFace(c0l, c1l, l);
  sink.AddFace(c1l, l2, l);
  for (CvMVertex* v : {c0r, c1r, c0l, c1l}) v->mFlags |= kCvVtxCentre;
  c0r->JoinRing(c0l);
  c1r->JoinRing(c1l);
  mesh.EndEdit(false);
  CvMLine* line = c0r->LineTo(c1r);
  // The count includes the line itself: one twin gives 2.
  ASSERT_EQ(line->CountLinkedTwins(), 2);
  CvMVertex* survivor = nullptr;
  ASSERT_TRUE(mesh.CollapseLine(line, nullptr, &survivor));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // Each half loses the face on its centre line and keeps the other, so 4 faces become 2.
  EXPECT_EQ(CountOf(mesh.mFaces), 2);
  ASSERT_NE(survivor, nullptr);
  int members = 0;
  CvMVertex* m = survivor;
  // The survivors must still form a ring of two at one shared position on x = 0. The limit of 10
  // ends the walk if the ring fails to lead back to its start.
  do {
    ++members;
    EXPECT_EQ(m->mPos.x, 0.0);
    EXPECT_EQ(m->mPos.y, survivor->mPos.y);
    m = m->mRingNext;
  } while (m != survivor && members < 10);
  EXPECT_EQ(members, 2);
  EXPECT_EQ(CheckMesh(mesh, 0), "");
}

// Coordinates equal positions, so a corner that kept the value of another vertex after the flip
// shows up as a mismatch.
TEST_F(TexturedTest, FlipCarriesCornerCoordinatesWithTheCorners) {
  CvMMeshObj mesh;
  struct TexSink : MeshSink {
    CvMMeshObj* m;
    CvMVertex* AddVertex(const CvVec3& p) override { return m->NewVertexAt(p); }
    CvMFace* AddFace(CvMVertex* a, CvMVertex* b, CvMVertex* c) override {
      CvMFace* face = m->NewFaceFromVertices(a, b, c, StandInMaterial());
      const double uv[6] = {a->mPos.x, a->mPos.y, b->mPos.x, b->mPos.y, c->mPos.x, c->mPos.y};
      face->SetCornerUVs(uv);
      return face;
    }
  } tex;
  tex.m = &mesh;
  Fixture f = fixtures::TwoTriangles(tex);
  mesh.FlipLine(f.v[0]->LineTo(f.v[2]));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_EQ(CountOf(mesh.mFaces), 2);
  for (CvMFace* face : *mesh.mFaces) {
    ASSERT_NE(face->mCornerUV, nullptr);
    CvMVertex* c[3];
    face->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      // Entry i of the coordinates belongs to corner i as GetCorners returns it.
      EXPECT_EQ(face->mCornerUV->mUV[i][0], c[i]->mPos.x);
      EXPECT_EQ(face->mCornerUV->mUV[i][1], c[i]->mPos.y);
    }
  }
}

}  // namespace mesh_obj_collapse_test
