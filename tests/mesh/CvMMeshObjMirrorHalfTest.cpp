// Mirror halves: built permanently and with a marker, welded along the
// centre plane, removed again; groups shared or mirrored.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "MeshMeasures.h"
#include "mesh/CvMMeshObj.h"
#include "support/CleanState.h"

namespace mesh_obj_mirror_half_test {

// Counts each vertex once if it has at least one bit of the mask set, so callers pass a single bit
// to count one mark.
int CountFlag(const CvMMeshObj& m, uint32_t flag) {
  int n = 0;
  for (CvMVertex* v : *m.mVertices) n += (v->mFlags & flag) ? 1 : 0;
  return n;
}

// The half of a sphere of radius 1 about the origin on the side x <= 0.
std::unique_ptr<CvMMeshObj> HalfSphere(int n) {
  auto m = std::make_unique<CvMMeshObj>();
  // The box ends at x = 0 but spans -1 to 1 in y and z, which leaves the rim of the half on the
  // centre plane.
  m->MakeSphere({-1, -1, -1}, {0, 1, 1}, true, n);
  m->EndEdit(false);
  return m;
}

using MirrorTest = testsupport::ClipboardTest;

TEST_F(MirrorTest, PermanentMirrorWeldsAClosedWhole) {
  auto half = HalfSphere(12);
  ASSERT_EQ(half->GetSymmetric(), 1);
  // Both counts are taken before the build, because mirroring clears the centre marks and adds
  // vertices.
  const int centre = CountFlag(*half, kCvVtxCentre);
  const int vertices = half->mVertices->CountElements();
  ASSERT_GT(centre, 0);
  ASSERT_GT(OpenLines(*half), 0);
  auto whole = std::make_unique<CvMMeshObj>();
  // Built with the same division count, so the volumes compared below belong to equally faceted
  // spheres and can agree to 1e-9, which the ideal 4/3 pi would not.
  whole->MakeSphere({-1, -1, -1}, {1, 1, 1}, false, 12);

  half->BuildMirrorHalf(nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(ConsistencyReport(*half), "");
  EXPECT_EQ(OpenLines(*half), 0);
  // A vertex off the plane gains a copy, while a centre vertex is welded to its own: 10 vertices
  // with 4 on the centre would give 2 * 10 - 4 = 16.
  EXPECT_EQ(half->mVertices->CountElements(), 2 * vertices - centre);
  // Reflection reverses winding, so the copied faces have to be turned round; otherwise the two
  // halves would cancel instead of adding up.
  EXPECT_NEAR(SignedVolume(*half), SignedVolume(*whole), 1e-9);
  // Former centre vertices keep x = 0 but lose both centre marks.
  EXPECT_EQ(CountFlag(*half, kCvVtxCentre), 0);
  EXPECT_EQ(CountFlag(*half, 0x20), 0);
  EXPECT_EQ(half->GetSymmetric(), 0);
  for (CvMVertex* v : *half->mVertices) EXPECT_LE(std::fabs(v->mPos.x), 1.0 + 1e-12);
}

TEST_F(MirrorTest, MarkedMirrorIsRemovedAgain) {
  auto half = HalfSphere(8);
  const int vertices = half->mVertices->CountElements();
  const int faces = half->mFaces->CountElements();
  const int centre = CountFlag(*half, kCvVtxCentre);
  CvMShader marker;
  half->BuildMirrorHalf(&marker);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(OpenLines(*half), 0);
  EXPECT_EQ(CountFlag(*half, kCvVtxCentre), 0);
  // While the marker half stands, 0x20 replaces the centre flag on the same number of vertices,
  // which lets the removal give the flag back.
  EXPECT_EQ(CountFlag(*half, 0x20), centre);
  int marked = 0;
  for (CvMFace* f : *half->mFaces) marked += f->mShader == &marker ? 1 : 0;
  // One marked face per original face: the copies carry the marker, and its address is what
  // identifies them for removal.
  EXPECT_EQ(marked, faces);

  half->DeleteMirrorHalf(&marker);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(ConsistencyReport(*half), "");
  EXPECT_EQ(half->mVertices->CountElements(), vertices);
  EXPECT_EQ(half->mFaces->CountElements(), faces);
  EXPECT_EQ(CountFlag(*half, kCvVtxCentre), centre);
  EXPECT_EQ(CountFlag(*half, 0x20), 0);
  for (CvMVertex* v : *half->mVertices) {
    if (v->mFlags & kCvVtxCentre) {
      // Compared exactly, since a centre vertex has to lie on the plane itself and not merely near
      // it.
      EXPECT_EQ(v->mPos.x, 0.0);
    }
  }
  // The symmetry state is recomputed explicitly before it is read.
  half->UpdateSymmetryFlag();
  EXPECT_EQ(half->GetSymmetric(), 1);

  // A marker no face uses still returns the temporary centre vertices.
  half->BuildMirrorHalf(&marker);
  CvMShader unused;
  half->DeleteMirrorHalf(&unused);
  EXPECT_EQ(CountFlag(*half, 0x20), 0);
  EXPECT_EQ(CountFlag(*half, kCvVtxCentre), centre);
}

TEST_F(MirrorTest, MeshWithoutCentreVerticesGetsASeparateCopy) {
  auto box = std::make_unique<CvMMeshObj>();
  // The box stops at x = -1, so nothing touches the plane, nothing is welded and every vertex is
  // doubled.
  box->MakeBox({-3, 0, 0}, {-1, 1, 1}, false);
  box->EndEdit(false);
  const int vertices = box->mVertices->CountElements();
  box->BuildMirrorHalf(nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(box->mVertices->CountElements(), 2 * vertices);
  EXPECT_EQ(ConsistencyReport(*box), "");
  EXPECT_EQ(OpenLines(*box), 0);
  // Each box measures 2 * 1 * 1 = 2, together 4; halves of opposite winding would sum to 0.
  EXPECT_NEAR(std::fabs(SignedVolume(*box)), 4.0, 1e-12);
}

TEST_F(MirrorTest, GroupsAreSharedOnThePlaneAndMirroredOffIt) {
  auto half = HalfSphere(8);
  half->BeginEdit();
  CvMGroup* plane = half->NewGroup();
  CvMGroup* parent = half->NewGroup();
  CvMGroup* side = half->NewGroup();
  side->mParentGroup = parent;
  CvMVertex* onPlane = nullptr;
  CvMVertex* offPlane = nullptr;
  for (CvMVertex* v : *half->mVertices) {
    if ((v->mFlags & kCvVtxCentre) && onPlane == nullptr) onPlane = v;
    // Staying beyond x = -0.5 keeps this vertex well clear of the plane, so its mirror is a
    // separate vertex.
    if (!(v->mFlags & kCvVtxCentre) && v->mPos.x < -0.5 && offPlane == nullptr) offPlane = v;
  }
  ASSERT_NE(onPlane, nullptr);
  ASSERT_NE(offPlane, nullptr);
  onPlane->SetGroup(plane);
  offPlane->SetGroup(side);
  const CvVec3 p = offPlane->mPos;
  half->EndEdit(false);
  const int groups = half->mGroups->CountElements();

  half->BuildMirrorHalf(nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  CvMVertex* mirror = nullptr;
  for (CvMVertex* v : *half->mVertices) {
    // Exact comparison works because mirroring only negates x and leaves y and z unchanged.
    if (v != offPlane && v->mPos.x == -p.x && v->mPos.y == p.y && v->mPos.z == p.z) mirror = v;
  }
  ASSERT_NE(mirror, nullptr);
  ASSERT_NE(mirror->Group(), nullptr);
  EXPECT_NE(mirror->Group(), side);
  // The mirror group's parent is the mirror of the parent.
  ASSERT_NE(mirror->Group()->mParentGroup, nullptr);
  EXPECT_NE(mirror->Group()->mParentGroup, parent);
  // The two new groups are the mirrors of side and parent; plane is shared and gets none.
  EXPECT_EQ(half->mGroups->CountElements(), groups + 2);
  // The centre vertex, welded to its mirror, keeps the shared group.
  EXPECT_EQ(onPlane->Group(), plane);
}

}  // namespace mesh_obj_mirror_half_test
