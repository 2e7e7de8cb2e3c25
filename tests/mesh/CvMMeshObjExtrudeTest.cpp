// Copies of the selection, their offsets, merging and joining to copies.
#include <memory>

#include "TopologyTestUtil.h"

namespace mesh_obj_extrude_test {

std::unique_ptr<CvMMeshObj> Committed(Fixture (*build)(MeshSink&), Fixture* f) {
  auto mesh = BuildMesh(build, f);
  mesh->EndEdit(false);
  mesh->BeginEdit();
  return mesh;
}

TEST_F(TopoTest, CopyOfARegionKeepsItsOwnRingsOnly) {
  // Two triangles side by side, vertex 0 of the first linked to a vertex of
  // the second: copying the first alone leaves its copy unlinked.
  Fixture f;
  auto mesh = Committed(fixtures::TwoTriangles, &f);
  CvMVertex* twin = mesh->NewVertexAt(f.v[0]->mPos);
  f.v[0]->JoinRing(twin);
  CvArray<CvMFace*> faces;
  faces.Add(f.f[0]);
  const CvArray<CvMLine*> none;
  std::unique_ptr<CvMMeshObj> copy(mesh->CopySelectionToNewMesh(faces, none));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mFaces->CountElements(), 1);
  EXPECT_EQ(copy->mLines->CountElements(), 3);
  EXPECT_EQ(copy->mVertices->CountElements(), 3);
  EXPECT_EQ(CheckMesh(*copy, 1), "");
  for (CvMVertex* v : *copy->mVertices) EXPECT_EQ(v->mRingNext, v);
  // Each copied element's copy link names its copy, at the same place.
  auto* c0 = static_cast<CvMVertex*>(f.v[0]->mCopy);
  ASSERT_NE(c0, nullptr);
  EXPECT_EQ(c0->mPos.x, f.v[0]->mPos.x);
  EXPECT_EQ(f.v[3]->mCopy, nullptr);
}

TEST_F(TopoTest, OffsetsMoveAlongNormalsOrTheVector) {
  struct Case {
    const char* name;
    int kind;
    CvVec3 expected;  // the move of vertex 0
  };
  const Case cases[] = {
      {"mean normal", 1, {0, 0, 2}},
      {"own normals", 2, {0, 0, 2}},
      {"vector", 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto mesh = Committed(fixtures::QuadWithDiagonal, &f);
    const CvVec3 start = f.v[0]->mPos;
    mesh->OffsetVertices(c.kind, 2.0, {1, 2, 3});
    EXPECT_NEAR(f.v[0]->mPos.x - start.x, c.expected.x, 1e-9);
    EXPECT_NEAR(f.v[0]->mPos.y - start.y, c.expected.y, 1e-9);
    EXPECT_NEAR(f.v[0]->mPos.z - start.z, c.expected.z, 1e-9);
  }
  // Normals that cancel out: the mean falls back to +z.
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* lone = mesh->NewVertexAt({0, 0, 0});
  mesh->OffsetVertices(1, 1.0, {0, 0, 0});
  EXPECT_NEAR(lone->mPos.z, 1.0, 1e-9);
  // A centre-plane vertex keeps x = 0.
  lone->mFlags |= kCvVtxCentre;
  mesh->OffsetVertices(0, 0.0, {5, 0, 0});
  EXPECT_EQ(lone->mPos.x, 0.0);
}

TEST_F(TopoTest, MergedCopyIsJoinedOnceAndUndoes) {
  Fixture f;
  auto mesh = Committed(fixtures::Triangle, &f);
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  // Backed up first, as the scene does before it copies the selection.
  for (CvMVertex* v : f.v) mesh->BackupVertexNeighbourhood(v);
  CvArray<CvMFace*> faces;
  faces.Add(f.f[0]);
  const CvArray<CvMLine*> none;
  std::unique_ptr<CvMMeshObj> copy(mesh->CopySelectionToNewMesh(faces, none));
  ASSERT_NE(copy, nullptr);
  copy->OffsetVertices(0, 0.0, {0, 0, 1});
  // A line already between one vertex and its copy: no second one.
  CvMVertex* c0 = static_cast<CvMVertex*>(f.v[0]->mCopy);
  CvArray<CvMFace*> mine, theirs;
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  mesh->MergeMesh(copy.get(), identity, &mine, &theirs);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(mine.mCount, 1);
  EXPECT_EQ(theirs.mCount, 1);
  EXPECT_TRUE(copy->mVertices->IsEmpty());
  EXPECT_EQ(mesh->mFaces->CountElements(), 2);
  ASSERT_NE(mesh->ConnectVertices(f.v[0], c0), nullptr);
  CvArray<CvMVertex*> pair;
  pair.Add(f.v[0]);
  pair.Add(c0);
  mesh->MergeLinkedCopies(nullptr, &pair);
  ASSERT_EQ(CheckMesh(*mesh, 0), "");
  CvArray<CvMLine*> joining;
  mesh->ConnectVerticesToCopies(&joining);
  ASSERT_FALSE(CvFailed()) << gGlobals.mErrorCode << " " << gGlobals.mAssertText;
  EXPECT_EQ(joining.mCount, 2);
  EXPECT_EQ(mesh->mLines->CountElements(), 3 + 3 + 3);
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
  mesh->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
  EXPECT_EQ(CheckMesh(*mesh, 1), "");
}

// Merging lists every face of both meshes in list order, the arrays
// growing as needed; when they cannot grow, nothing moves and the merge
// reports running out of memory.
TEST_F(TopoTest, MergeListsTheFacesOrMovesNothing) {
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "arrays that cannot grow" : "arrays that grow");
    CvClearError();
    auto mesh = Committed(fixtures::Grid3x3, nullptr);
    auto other = Committed(fixtures::Cube, nullptr);
    std::vector<CvMFace*> expected;
    for (CvMFace* face : *mesh->mFaces) expected.push_back(face);
    const size_t ownFaces = expected.size();
    for (CvMFace* face : *other->mFaces) expected.push_back(face);
    CvArray<CvMFace*> mine(2), theirs(2);
    ASSERT_TRUE(theirs.Add(nullptr));  // items already there stay first
    if (failing) CvArray<CvMFace*>::sAllocHook = [](size_t) -> void* { return nullptr; };
    mesh->MergeMesh(other.get(), identity, &mine, &theirs);
    CvArray<CvMFace*>::sAllocHook = nullptr;
    if (failing) {
      EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
      EXPECT_EQ(other->mFaces->CountElements(), static_cast<int>(expected.size() - ownFaces));
      EXPECT_EQ(mesh->mFaces->CountElements(), static_cast<int>(ownFaces));
      EXPECT_EQ(mine.mCount, 0);
      EXPECT_EQ(theirs.mCount, 1);
      continue;
    }
    ASSERT_FALSE(CvFailed());
    std::vector<CvMFace*> listed(mine.begin(), mine.end());
    ASSERT_EQ(theirs.mCount, static_cast<int>(expected.size() - ownFaces) + 1);
    EXPECT_EQ(theirs[0], nullptr);
    listed.insert(listed.end(), theirs.begin() + 1, theirs.end());
    EXPECT_EQ(listed, expected);
    std::vector<CvMFace*> merged;
    for (CvMFace* face : *mesh->mFaces) merged.push_back(face);
    EXPECT_EQ(merged, expected);
    EXPECT_TRUE(other->mFaces->IsEmpty());
    for (CvMFace* face : merged) EXPECT_EQ(face->mOwner, mesh->mUndoFaces);
    EXPECT_EQ(CheckMesh(*mesh, 1), "");
  }
  CvClearError();
}

TEST_F(TopoTest, RegionFacesGoWithTheLinesInsideThem) {
  Fixture f;
  auto mesh = Committed(fixtures::Grid3x3, &f);
  // The middle quad and its right neighbour: seven lines selected around
  // and inside two quads.
  CvArray<CvMFace*> region;
  for (int q : {4, 5}) {
    region.Add(f.f[2 * q]);
    region.Add(f.f[2 * q + 1]);
  }
  mesh->BackupElementsDeep(&region, nullptr, nullptr);
  CvArray<CvMLine*> lines;
  for (CvMFace* x : region) {
    CvMLine* l[3];
    x->GetLines(l);
    for (CvMLine* y : l) {
      if (!(y->mFlags & kCvLineSelected)) {
        y->mFlags |= kCvLineSelected;
        lines.Add(y);
      }
    }
  }
  mesh->DeleteSelectedRegionFaces();
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(mesh->mFaces->CountElements(), 18 - 4);
  // Two diagonals and the shared side went; the border of six stays.
  int selected = 0;
  for (CvMLine* l : *mesh->mLines) selected += (l->mFlags & kCvLineSelected) != 0;
  EXPECT_EQ(selected, 6);
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
}

}  // namespace mesh_obj_extrude_test
