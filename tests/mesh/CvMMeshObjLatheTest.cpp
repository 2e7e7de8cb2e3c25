// The lathe: profiles of lines turned about the z axis, full and half turn.
#include <cmath>
#include <memory>
#include <vector>

#include "TopologyTestUtil.h"

namespace mesh_obj_lathe_test {

// A mesh holding a polyline through the points, committed.
std::unique_ptr<CvMMeshObj> Profile(const std::vector<CvVec3>& points) {
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* previous = nullptr;
  for (const CvVec3& p : points) {
    CvMVertex* v = mesh->NewVertexAt(p);
    if (previous != nullptr) mesh->ConnectVertices(previous, v);
    previous = v;
  }
  mesh->EndEdit(false);
  return mesh;
}

int Count(const CvMElementList<CvMFace>& l) { return l.CountElements(); }

// Distinct positions among the live vertices (linked copies count once).
int DistinctPositions(const CvMMeshObj& m) {
  std::vector<CvVec3> seen;
  for (CvMVertex* v : *m.mVertices) {
    bool found = false;
    for (const CvVec3& p : seen) {
      if (std::fabs(p.x - v->mPos.x) + std::fabs(p.y - v->mPos.y) + std::fabs(p.z - v->mPos.z) < 1e-9) found = true;
    }
    if (!found) seen.push_back(v->mPos);
  }
  return static_cast<int>(seen.size());
}

int SharpLines(const CvMMeshObj& m) {
  int n = 0;
  for (CvMLine* l : *m.mLines) n += (l->mFlags & kCvLineSharp) != 0 && l->mFaceA != nullptr && l->mFaceB != nullptr;
  return n;
}

TEST_F(TopoTest, LatheTurnsProfilesIntoSolids) {
  struct Case {
    const char* name;
    std::vector<CvVec3> profile;
    int n;
    bool symmetric;
    int faces;
    int positions;
  };
  const Case cases[] = {
      // Two rings of four and four quads between them.
      {"wall, 4 steps", {{1, 0, 0}, {1, 0, 1}}, 4, false, 8, 8},
      {"wall, 3 steps", {{1, 0, 0}, {1, 0, 1}}, 3, false, 6, 6},
      // The axis end is not copied: a fan of triangles.
      {"cone", {{1, 0, 0}, {0, 0, 1}}, 4, false, 4, 5},
      // A vertex closer to the axis than the tolerance counts as on it.
      {"cone, near axis", {{1, 0, 0}, {1e-9, 0, 1}}, 4, false, 4, 5},
      // Half turns: 0, 90 and 180 degrees; with 5 steps 0, 72, 144 and the
      // point between 144 and 216.
      {"half wall, 4 steps", {{1, 0, 0}, {1, 0, 1}}, 4, true, 4, 6},
      {"half wall, 5 steps", {{1, 0, 0}, {1, 0, 1}}, 5, true, 6, 8},
      // A closed cup: side and bottom meet at a right angle.
      {"cup", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, 6, false, 6 + 12, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CvClearError();
    auto mesh = Profile(c.profile);
    const TopoSnapshot before = TopoSnapshot::Of(*mesh);
    mesh->BeginEdit();
    mesh->LatheAll(c.n, c.symmetric);
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(CheckMesh(*mesh, 1), "");
    EXPECT_EQ(Count(*mesh->mFaces), c.faces);
    EXPECT_EQ(DistinctPositions(*mesh), c.positions);
    // Nothing stays selected.
    for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mFlags & kCvLineSelected, 0u);
    mesh->ExchangeUndo(false);
    EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
  }
}

TEST_F(TopoTest, HalfTurnStartsAndEndsOnTheCentrePlane) {
  for (int n : {4, 5}) {
    SCOPED_TRACE(n);
    auto mesh = Profile({{0.6, 0.8, 0}, {0.6, 0.8, 1}});
    mesh->BeginEdit();
    mesh->LatheAll(n, true);
    ASSERT_FALSE(CvFailed());
    int onPlane = 0;
    int flagged = 0;
    double side = 0.0;
    for (CvMVertex* v : *mesh->mVertices) {
      // Every copy keeps the radius 1 of the profile, but for the odd
      // count's last one, half-way between two copies.
      const double r = std::sqrt(v->mPos.x * v->mPos.x + v->mPos.y * v->mPos.y);
      const bool between = n == 5 && std::fabs(r - std::cos(3.14159265358979 / 5)) < 1e-9;
      if (!between) {
        EXPECT_NEAR(r, 1.0, 1e-9);
      }
      if (std::fabs(v->mPos.x) < 1e-9) ++onPlane;
      if (v->mFlags & kCvVtxCentre) ++flagged;
      if (std::fabs(v->mPos.x) > 1e-9) {
        if (side == 0.0) side = v->mPos.x;
        EXPECT_GT(v->mPos.x * side, 0.0) << "all copies on one side";
      }
    }
    EXPECT_EQ(flagged, onPlane);
    EXPECT_GE(onPlane, 4);
    if (n == 5) {
      // The last copy halves 144 and 216 degrees: (0, -cos 36, z).
      bool found = false;
      for (CvMVertex* v : *mesh->mVertices) {
        if (std::fabs(v->mPos.x) < 1e-9 && std::fabs(v->mPos.y + std::cos(3.14159265358979 / 5)) < 1e-9) found = true;
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(TopoTest, LatheMakesCornersSharpAndSmoothRoundTheTurn) {
  // The cup's side meets its bottom at a right angle: the ring there is
  // sharp; between neighbouring side quads (60 degrees apart) it is not.
  auto mesh = Profile({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
  mesh->BeginEdit();
  mesh->LatheAll(6, false);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(SharpLines(*mesh), 6);
  for (CvMLine* l : *mesh->mLines) {
    if (!(l->mFlags & kCvLineSharp) || l->mFaceA == nullptr || l->mFaceB == nullptr) continue;
    EXPECT_NEAR(l->mV0->mPos.z, 0.0, 1e-9);
    EXPECT_NEAR(l->mV1->mPos.z, 0.0, 1e-9);
  }
}

TEST_F(TopoTest, LatheOfTheSelectionTurnsOnlySelectedLines) {
  auto mesh = Profile({{1, 0, 0}, {1, 0, 1}});
  CvMVertex* far = mesh->NewVertexAt({5, 0, 0});
  CvMVertex* far2 = mesh->NewVertexAt({5, 0, 1});
  mesh->ConnectVertices(far, far2);
  mesh->EndEdit(false);
  for (CvMLine* l : *mesh->mLines) {
    if (l->mV0->mPos.x < 2) {
      l->mFlags |= kCvLineSelected;
      l->mV0->mFlags |= kCvVtxSelected;
      l->mV1->mFlags |= kCvVtxSelected;
    }
  }
  mesh->BeginEdit();
  mesh->LatheSelected(4, false);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(Count(*mesh->mFaces), 8);
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
}

}  // namespace mesh_obj_lathe_test
