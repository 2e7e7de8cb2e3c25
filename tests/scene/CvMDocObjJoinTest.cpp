// Whole shapes at scene level: helix and sine-curve objects and where they
// sit, the pipe along a path, polylines and connections that join objects
// (and undo that brings them back), welding at and around its tolerance,
// merging an object into one mesh, the centre plane and the loop test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "SceneTestUtil.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "support/DocSteps.h"

namespace doc_obj_join_test {

using DocJoinTest = SceneTest;

using testsupport::Meshes;
using testsupport::Settle;

// Does some vertex of the document sit at the world point?
bool VertexAt(CvMDocObj& doc, CvVec3 p) {
  for (CvMMeshObj* m : Meshes(doc)) {
    for (CvMVertex* v : *m->mVertices) {
      const CvVec3 w = WorldPoint(doc, m, v->mPos);
      if (std::fabs(w.x - p.x) < 1e-9 && std::fabs(w.y - p.y) < 1e-9 && std::fabs(w.z - p.z) < 1e-9) return true;
    }
  }
  return false;
}

bool InTree(CvMDocObj& doc, CvMObject* object) {
  for (CvMObject* c : doc.mChildren) {
    if (c == object) return true;
  }
  return false;
}

// The points of a snapshot node, in order of position.
std::vector<std::array<double, 3>> Points(const SceneSnapshot::Node& n) {
  std::vector<std::array<double, 3>> out;
  for (size_t i = 0; i + 2 < n.positions.size(); i += 3) {
    out.push_back({n.positions[i], n.positions[i + 1], n.positions[i + 2]});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The object positions, shapes and counts undo must give back.
void ExpectRestored(const SceneSnapshot& before, const SceneSnapshot& after) {
  ASSERT_EQ(after.nodes.size(), before.nodes.size());
  for (size_t i = 0; i < before.nodes.size(); ++i) {
    EXPECT_EQ(after.nodes[i].depth, before.nodes[i].depth) << i;
    EXPECT_EQ(Points(after.nodes[i]), Points(before.nodes[i])) << i;
    EXPECT_EQ(after.nodes[i].lines, before.nodes[i].lines) << i;
    EXPECT_EQ(after.nodes[i].faces, before.nodes[i].faces) << i;
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(after.nodes[i].m[k], before.nodes[i].m[k], 1e-12) << i;
  }
}

void Select(CvMMeshObj* mesh, CvMVertex* v) {
  v->mFlags |= kCvVtxSelected;
  mesh->mHasSelVertices = -1;
}

// ---------------------------------------------------------------------------
// Helix and sine curve

TEST_F(DocJoinTest, CurveObjectsSitBesideTheCentrePlaneInSymmetricDocuments) {
  struct Case {
    bool helix;
    bool symmetric;
    double x;
  };
  for (const Case& c : {Case{true, false, 0.0}, Case{true, true, -4.0}, Case{false, true, -2.0}}) {
    SCOPED_TRACE(::testing::Message() << "helix " << c.helix << " symmetric " << c.symmetric);
    CvMDocObj doc;
    doc.SetSymmetricMode(c.symmetric);
    Settle(doc);
    const double dims[2] = {10.0, 2.0};
    const int counts[2] = {2, 8};
    ASSERT_TRUE(RunCommand(doc, [&] {
      if (c.helix) {
        doc.CreateHelix(dims, counts);
      } else {
        doc.CreateSineCurve(dims, counts);
      }
    }));
    ASSERT_EQ(doc.mChildren.mCount, 2);
    CvMMeshObj* curve = static_cast<CvMMeshObj*>(doc.mChildren[1]);
    EXPECT_EQ(curve->mVertices->CountElements(), 17);
    EXPECT_DOUBLE_EQ(Translation(curve).x, c.x);
    EXPECT_EQ(curve->GetUndoState(), kCvObjCreated);
    doc.UndoRedo(false);
    EXPECT_EQ(doc.mChildren.mCount, 1);
  }
}

TEST_F(DocJoinTest, ACurveWithoutTurnsAddsNoObject) {
  CvMDocObj doc;
  Settle(doc);
  const double dims[2] = {10.0, 2.0};
  const int counts[2] = {0, 8};
  doc.CommitUndoPoint(false);
  doc.CreateHelix(dims, counts);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  EXPECT_EQ(doc.mChildren.mCount, 1);
}

// ---------------------------------------------------------------------------
// Pipe

// A wire square in y = 0 around the origin, and a wire path through the
// points, each its own object.
struct PipeScene {
  CvMDocObj doc;
  CvMMeshObj* section = nullptr;
  CvMMeshObj* path = nullptr;
  explicit PipeScene(std::vector<CvVec3> points) {
    section = new SceneMesh();
    std::vector<CvMVertex*> sq;
    for (CvVec3 p : {CvVec3{1, 0, 1}, CvVec3{-1, 0, 1}, CvVec3{-1, 0, -1}, CvVec3{1, 0, -1}}) {
      sq.push_back(section->NewVertexAt(p));
    }
    for (int i = 0; i < 4; ++i) section->ConnectVertices(sq[i], sq[(i + 1) % 4]);
    path = new SceneMesh();
    CvMVertex* previous = nullptr;
    for (CvVec3 p : points) {
      CvMVertex* v = path->NewVertexAt(p);
      if (previous != nullptr) path->ConnectVertices(previous, v);
      previous = v;
    }
    EXPECT_TRUE(doc.AddChild(section));
    EXPECT_TRUE(doc.AddChild(path));
    Settle(doc);
  }
};

TEST_F(DocJoinTest, APipeAlongThreePointsBuildsThreeRingsAndTheLastFollowsTheTurn) {
  // Without turning the last ring lies in y = 4 around (4, 4, 0); with it,
  // in the plane x = 4 across the last segment.
  for (int turn : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "turn " << turn);
    PipeScene s({{0, 0, 0}, {0, 4, 0}, {4, 4, 0}});
    s.section->SetSelected(true);
    s.path->SetSelected(true);
    const SceneSnapshot before = SceneSnapshot::Take(s.doc);
    ASSERT_TRUE(RunCommand(s.doc, [&] { s.doc.CreatePipe(turn); }));
    EXPECT_FALSE(InTree(s.doc, s.path));  // detached
    ASSERT_EQ(Meshes(s.doc).size(), 1u);
    EXPECT_EQ(s.section->mVertices->CountElements(), 12);
    EXPECT_EQ(s.section->mFaces->CountElements(), 16);
    EXPECT_TRUE(VertexAt(s.doc, {1, 0, 1}));  // the first ring stays
    if (turn == 0) {
      EXPECT_TRUE(VertexAt(s.doc, {1, 4, 1}));
      EXPECT_TRUE(VertexAt(s.doc, {5, 4, 1}));
      EXPECT_TRUE(VertexAt(s.doc, {3, 4, -1}));
    } else {
      EXPECT_TRUE(VertexAt(s.doc, {4, 5, 1}));
      EXPECT_TRUE(VertexAt(s.doc, {4, 3, -1}));
      // The middle ring bisects the corner.
      EXPECT_TRUE(VertexAt(s.doc, {std::sqrt(0.5), 4 - std::sqrt(0.5), 1}));
    }
    s.doc.UndoRedo(false);
    ExpectRestored(before, SceneSnapshot::Take(s.doc));
  }
}

TEST_F(DocJoinTest, PipeRolesFollowTheSelectionOrderAndWrongKindsAreReported) {
  {
    // The path selected first is taken as the section: a three-point wire
    // is a section, but the square is a closed loop and no path.
    PipeScene s({{0, 0, 0}, {0, 4, 0}, {4, 4, 0}});
    s.path->SetSelected(true);
    s.section->SetSelected(true);
    s.doc.CommitUndoPoint(false);
    s.doc.CreatePipe(0);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrPipeFailure);
    CvClearError();
  }
  {
    PipeScene s({{0, 0, 0}, {0, 4, 0}});
    s.section->SetSelected(true);
    s.doc.CommitUndoPoint(false);
    s.doc.CreatePipe(0);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrPipeQuestion);
  }
}

// ---------------------------------------------------------------------------
// Polylines and connections across objects

TEST_F(DocJoinTest, APolylineThroughTwoObjectsJoinsThemAndUndoBringsBothBack) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Tetrahedron, {0, 0, 0}, &fa);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Tetrahedron, {5, 0, 0}, &fb);
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  CvMMeshObj* joined = nullptr;
  ASSERT_TRUE(RunCommand(doc, [&] {
    CvArray<CvMPolylinePoint> points(2);
    CvMPolylinePoint p;
    p.mKind = -3;
    p.mElement = fa.v[1];
    p.mMesh = a;
    p.mPos = {1, 0, 0};
    points.Add(p);
    p.mElement = fb.v[0];
    p.mMesh = b;
    p.mPos = {5, 0, 0};
    points.Add(p);
    joined = doc.BuildLinesBetweenMeshes(points);
  }));
  ASSERT_NE(joined, nullptr);
  std::vector<CvMMeshObj*> meshes = Meshes(doc);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0], joined);
  EXPECT_EQ(joined->mFaces->CountElements(), 8);
  EXPECT_EQ(joined->mLines->CountElements(), 13);
  EXPECT_NE(FindLineBetweenRings(fa.v[1], fb.v[0]), nullptr);
  // Both tetrahedra in place in the joined mesh.
  EXPECT_TRUE(VertexAt(doc, {0, 0, 1}));
  EXPECT_TRUE(VertexAt(doc, {5, 0, 1}));

  doc.UndoRedo(false);
  ExpectRestored(before, SceneSnapshot::Take(doc));
  EXPECT_EQ(Meshes(doc).size(), 2u);
  doc.UndoRedo(true);
  EXPECT_EQ(Meshes(doc).size(), 1u);
}

TEST_F(DocJoinTest, JoiningHandsEveryMeshToTheSymmetricOne) {
  for (bool symmetricFirst : {true, false}) {
    CvMDocObj doc;
    CvMMeshObj* plain = AddMesh(&doc, fixtures::Triangle, {2, 0, 0});
    CvMMeshObj* half = AddMesh(&doc, fixtures::Triangle, {-3, 0, 0});
    half->SetSymmetric(1);
    Settle(doc);
    doc.CommitUndoPoint(false);
    CvArray<CvMObject*> list(2);
    list.Add(symmetricFirst ? half : plain);
    list.Add(symmetricFirst ? plain : half);
    CvMMeshObj* r = doc.JoinMeshes(list);
    ASSERT_EQ(r, half);
    EXPECT_TRUE(r->IsSymmetric());
    EXPECT_EQ(r->mVertices->CountElements(), 6);
    EXPECT_EQ(Meshes(doc).size(), 1u);
    // The plain triangle keeps its world place inside the symmetric mesh.
    EXPECT_TRUE(VertexAt(doc, {3, 0, 0}));
    EXPECT_TRUE(VertexAt(doc, {-2, 0, 0}));
  }
}

TEST_F(DocJoinTest, ConnectNeedsExactlyTwoSelectedVertices) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::TwoTriangles, {0, 0, 0}, &f);
  Settle(doc);
  int beeps = 0;
  CvGetHost().beep = [&] { ++beeps; };
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  for (int i = 0; i < 3; ++i) Select(m, f.v[i]);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ConnectTwoSelectedVertices(); }));
  EXPECT_EQ(beeps, 1);
  ExpectRestored(before, SceneSnapshot::Take(doc));
  // Opposite corners of a quad: nothing, and no bell.
  CvMDocObj quadDoc;
  Fixture q;
  CvMMeshObj* quad = AddMesh(&quadDoc, fixtures::QuadWithDiagonal, {0, 0, 0}, &q);
  Settle(quadDoc);
  const SceneSnapshot quadBefore = SceneSnapshot::Take(quadDoc);
  Select(quad, q.v[1]);
  Select(quad, q.v[3]);
  ASSERT_TRUE(RunCommand(quadDoc, [&] { quadDoc.ConnectTwoSelectedVertices(); }));
  EXPECT_EQ(beeps, 1);
  ExpectRestored(quadBefore, SceneSnapshot::Take(quadDoc));
}

// ---------------------------------------------------------------------------
// Weld

// One triangle per point, each with its first corner at the point and
// selected; answers the meshes.
std::vector<CvMMeshObj*> TrianglesAt(CvMDocObj& doc, const std::vector<CvVec3>& points) {
  std::vector<CvMMeshObj*> out;
  for (CvVec3 p : points) {
    Fixture f;
    CvMMeshObj* m = AddMesh(&doc, fixtures::Triangle, p, &f);
    Select(m, f.v[0]);
    out.push_back(m);
  }
  return out;
}

TEST_F(DocJoinTest, WeldJoinsPairsWithinAFifthOfTheBoxDiagonal) {
  // Four points in a box of diagonal 10 (6 by 8): tolerance 2. The first
  // pair is 1 apart; the second pair 2 (at the tolerance) or 2.5 apart.
  struct Case {
    double gap;
    size_t meshesAfter;
  };
  for (const Case& c : {Case{2.0, 2u}, Case{2.5, 3u}}) {
    SCOPED_TRACE(::testing::Message() << "gap " << c.gap);
    CvMDocObj doc;
    TrianglesAt(doc, {{0, 0, 0}, {1, 0, 0}, {6, 8 - c.gap, 0}, {6, 8, 0}});
    Settle(doc);
    const SceneSnapshot before = SceneSnapshot::Take(doc);
    ASSERT_TRUE(RunCommand(doc, [&] { doc.WeldVertices(); }));
    EXPECT_EQ(Meshes(doc).size(), c.meshesAfter);
    // The first vertex went to the second's place.
    EXPECT_FALSE(VertexAt(doc, {0, 0, 0}));
    EXPECT_TRUE(VertexAt(doc, {1, 0, 0}));
    EXPECT_EQ(VertexAt(doc, {6, 8 - c.gap, 0}), c.gap > 2.0);
    doc.UndoRedo(false);
    ExpectRestored(before, SceneSnapshot::Take(doc));
  }
}

TEST_F(DocJoinTest, WeldOfThreeVerticesHasNoToleranceAndTakesTheNearest) {
  CvMDocObj doc;
  TrianglesAt(doc, {{0, 0, 0}, {50, 0, 0}, {0, 30, 0}});
  Settle(doc);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.WeldVertices(); }));
  // The first welds to the third (nearer); the second has no later partner.
  EXPECT_EQ(Meshes(doc).size(), 2u);
  EXPECT_FALSE(VertexAt(doc, {0, 0, 0}));
  EXPECT_TRUE(VertexAt(doc, {50, 0, 0}));
}

TEST_F(DocJoinTest, WeldLeavesClosedAndHiddenSurfacesAlone) {
  // A tetrahedron is closed everywhere; one whose face is only hidden is
  // still closed; one whose face is gone is open there.
  enum Kind { kClosed, kHidden, kOpen };
  for (Kind kind : {kClosed, kHidden, kOpen}) {
    SCOPED_TRACE(::testing::Message() << "kind " << kind);
    CvMDocObj doc;
    Fixture fa, fb;
    CvMMeshObj* a = AddMesh(&doc, fixtures::Tetrahedron, {0, 0, 0}, &fa);
    CvMMeshObj* b = AddMesh(&doc, fixtures::Tetrahedron, {3, 0, 0}, &fb);
    for (auto [mesh, f] : {std::pair{a, &fa}, std::pair{b, &fb}}) {
      // The face opposite corner 3 holds corners 0, 1 and 2.
      CvMFace* bottom = nullptr;
      for (CvMFace* face : f->f) {
        CvMVertex* c[3];
        face->GetCorners(c);
        if (c[0] != f->v[3] && c[1] != f->v[3] && c[2] != f->v[3]) bottom = face;
      }
      ASSERT_NE(bottom, nullptr);
      if (kind == kHidden) bottom->mFaceFlags |= kCvFaceHidden;
      if (kind == kOpen) mesh->DeleteFace(bottom);
    }
    Select(a, fa.v[1]);
    Select(b, fb.v[0]);
    Settle(doc);
    ASSERT_TRUE(RunCommand(doc, [&] { doc.WeldVertices(); }));
    EXPECT_EQ(Meshes(doc).size(), kind == kOpen ? 1u : 2u);
  }
}

// ---------------------------------------------------------------------------
// Merge, centre plane, loops

TEST_F(DocJoinTest, MergingAGroupMakesOneMeshInItsPlaceAndUndoRemovesIt) {
  CvMDocObj doc;
  CvMGroupObj* g = AddGroup(&doc);
  AddMesh(g, fixtures::Triangle, {1, 0, 0});
  AddMesh(g, fixtures::Tetrahedron, {0, 2, 0});
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  CvMMeshObj* merged = nullptr;
  ASSERT_TRUE(RunCommand(doc, [&] { merged = doc.MergeObjectIntoMesh(g, true); }));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->GetParent(), &doc);
  EXPECT_FALSE(InTree(doc, g));
  EXPECT_EQ(merged->mVertices->CountElements(), 7);
  EXPECT_EQ(merged->mFaces->CountElements(), 5);
  EXPECT_TRUE(VertexAt(doc, {2, 0, 0}));
  EXPECT_TRUE(VertexAt(doc, {0, 3, 0}));
  doc.UndoRedo(false);
  ExpectRestored(before, SceneSnapshot::Take(doc));
}

TEST_F(DocJoinTest, CentrePlaneWorksOnlyInSymmetricDocuments) {
  for (bool symmetric : {false, true}) {
    CvMDocObj doc;
    doc.SetSymmetricMode(symmetric);
    Fixture f;
    CvMMeshObj* m = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
    f.v[1]->SetPosition({-1, 0, 0});
    Settle(doc);
    Select(m, f.v[1]);
    ASSERT_TRUE(RunCommand(doc, [&] { doc.SymmetrizeToCentre(true); }));
    EXPECT_EQ((f.v[1]->mFlags & kCvVtxCentre) != 0, symmetric);
    EXPECT_EQ(m->IsSymmetric(), symmetric);
    if (symmetric) {
      EXPECT_DOUBLE_EQ(f.v[1]->mPos.x, 0.0);
    }
    if (!symmetric) continue;
    ASSERT_TRUE(RunCommand(doc, [&] { doc.SymmetrizeToCentre(false); }));
    EXPECT_EQ(f.v[1]->mFlags & kCvVtxCentre, 0u);
  }
}

TEST_F(DocJoinTest, LineLoopsAreFoundInsideGroups) {
  CvMDocObj doc;
  CvMGroupObj* g = AddGroup(&doc);
  AddMesh(g, fixtures::Triangle);
  EXPECT_TRUE(doc.HasLineLoop(g));
  CvMMeshObj* wire = new SceneMesh();
  CvMVertex* a = wire->NewVertexAt({0, 0, 0});
  CvMVertex* b = wire->NewVertexAt({1, 0, 0});
  wire->ConnectVertices(a, b);
  ASSERT_TRUE(doc.AddChild(wire));
  EXPECT_FALSE(doc.HasLineLoop(wire));
  EXPECT_FALSE(doc.AnySelectedMeshHasFaces());
  g->SetSelected(true);
  EXPECT_TRUE(doc.AnySelectedMeshHasFaces());
}

}  // namespace doc_obj_join_test
