// Mesh undo: the ring worked through step by step, its edge cases, and
// random edit scripts undone and redone, the meshes stepping through the
// commit, undo, redo and roll-back of the document that holds them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/MeshObjTestUtil.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace mesh_undo_test {

using MeshUndoTest = DeepUndoTest;


// A document holding the meshes of a test; its commands run as the
// executor runs them (commit, edit, close).
class UndoDoc {
 public:
  explicit UndoDoc(int depth = kDeepUndoDepth) { mDoc.SetUndoDepth(depth); }
  CvMMeshObj* Add(std::unique_ptr<CvMMeshObj> mesh) {
    CvMMeshObj* raw = mesh.release();
    EXPECT_TRUE(mDoc.AddChild(raw));
    // Part of the document before the test's commands, as if read from a
    // file: not made by the coming command.
    raw->SetUndoState(kCvObjClean);
    raw->SaveTransform();
    return raw;
  }
  void CommitUndoPoint(bool single) {
    mDoc.CommitUndoPoint(single);
    mDoc.SetOperationOpen(false);
  }
  bool CanUndoRedo(bool redo) { return mDoc.CanUndoRedo(redo); }
  void UndoRedo(bool redo) { mDoc.UndoRedo(redo); }
  void CheckAllMeshes() { mDoc.CheckAllMeshes(); }
  // The roll-back of a command that failed after its commit.
  void RevertToCommit() {
    mDoc.SetOperationOpen(true);
    mDoc.RevertToCommit();
    mDoc.SetOperationOpen(false);
  }

 private:
  CvMDocObj mDoc;
};

template <class T>
T* Nth(CvMElementList<T>* list, int n) {
  for (T* e : *list) {
    if (n-- == 0) return e;
  }
  return nullptr;
}

void MoveVertex(CvMMeshObj& m, CvMVertex* v, CvVec3 p) {
  m.BeginEdit();
  v->SaveUndoCopy();
  v->SetPosition(p);
}

void DeleteFace(CvMMeshObj& m, CvMFace* f) {
  m.BeginEdit();
  BackupFaceForDelete(f);
  f->Delete(0);
}

bool MeshIsConsistent(const CvMMeshObj& m) {
  CvMCheckReport report;
  bool ok = true;
  for (CvMVertex* v : *m.mVertices) ok = v->CheckTopology(0, &report) && ok;
  for (CvMLine* l : *m.mLines) ok = l->CheckTopology(0, &report) && ok;
  for (CvMFace* f : *m.mFaces) ok = f->CheckTopology(0, &report) && ok;
  if (!ok) ADD_FAILURE() << report.mText;
  return ok;
}

int Count(const CvMElementList<CvMVertex>* l) { return l->CountElements(); }

// After a commit every element of the current lists is unchanged (state 0):
// the commit found every touched element without walking the lists.
bool AllClean(const CvMMeshObj& m) {
  bool clean = true;
  for (CvMVertex* e : *m.mVertices) clean = clean && e->mUndoState == kCvMUnchanged;
  for (CvMLine* e : *m.mLines) clean = clean && e->mUndoState == kCvMUnchanged;
  for (CvMFace* e : *m.mFaces) clean = clean && e->mUndoState == kCvMUnchanged;
  for (CvMShader* e : *m.mShaders) clean = clean && e->mUndoState == kCvMUnchanged;
  for (CvMGroup* e : *m.mGroups) clean = clean && e->mUndoState == kCvMUnchanged;
  return clean;
}

// ---------------------------------------------------------------------------
// The worked example of the ring (N = 9), step by step.

TEST_F(MeshUndoTest, WorkedExampleOfTheRing) {
  Fixture fx;
  UndoDoc scene;
  CvMMeshObj* mesh = scene.Add(NewDeepMesh());
  {
    MeshObjSink sink(mesh);
    fx = fixtures::TwoTriangles(sink);
  }
  CvMMeshObj& m = *mesh;
  const CvMUndoRing& ring = m.mUndoRing;
  EXPECT_EQ(ring.mHead, 8);

  // Commit before A: the live step goes into entry 7.
  scene.CommitUndoPoint(false);
  EXPECT_EQ(ring.mHead, 7);
  EXPECT_EQ(ring.mUndoCount, 1);
  EXPECT_EQ(ring.mRedoCount, 0);
  const MeshSnapshot s0 = MeshSnapshot::Of(m);

  // A moves a vertex.
  MoveVertex(m, fx.v[2], {2, 2, 0});
  const MeshSnapshot sA = MeshSnapshot::Of(m);

  // Commit before B: A's lists and states go into entry 6.
  scene.CommitUndoPoint(false);
  EXPECT_EQ(ring.mHead, 6);
  EXPECT_EQ(ring.mUndoCount, 2);
  EXPECT_EQ(ring.mSteps[6].mCounts[kCvKindVertex], 1);
  EXPECT_EQ(ring.mSteps[6].mVertices->CountElements(), 1);

  // B deletes a face (and with it one line and one corner).
  DeleteFace(m, fx.f[1]);
  const MeshSnapshot sB = MeshSnapshot::Of(m);
  EXPECT_EQ(sB.f.size(), 1u);

  // Undo: B is exchanged without ring movement.
  ASSERT_TRUE(scene.CanUndoRedo(false));
  scene.UndoRedo(false);
  EXPECT_EQ(m.IsExchanged(), 1);
  EXPECT_EQ(ring.mHead, 6);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(m), sA));
  EXPECT_TRUE(MeshIsConsistent(m));

  // Undo again: B's redo side into entry 5, entry 6 (A) loaded and exchanged.
  ASSERT_TRUE(scene.CanUndoRedo(false));
  scene.UndoRedo(false);
  EXPECT_EQ(ring.mRedoCount, 1);
  EXPECT_EQ(ring.mUndoCount, 1);
  EXPECT_EQ(ring.mHead, 7);
  EXPECT_EQ(m.IsExchanged(), 1);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(m), s0));
  EXPECT_TRUE(MeshIsConsistent(m));

  // Redo: A is exchanged back.
  ASSERT_TRUE(scene.CanUndoRedo(true));
  scene.UndoRedo(true);
  EXPECT_EQ(m.IsExchanged(), 0);
  EXPECT_EQ(ring.mHead, 7);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(m), sA));

  // Redo again: A's side into entry 6, entry 5 (B's redo side) loaded.
  ASSERT_TRUE(scene.CanUndoRedo(true));
  scene.UndoRedo(true);
  EXPECT_EQ(ring.mRedoCount, 0);
  EXPECT_EQ(ring.mHead, 6);
  EXPECT_EQ(ring.mUndoCount, 2);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(m), sB));
  EXPECT_TRUE(MeshIsConsistent(m));
  EXPECT_FALSE(scene.CanUndoRedo(true));
}

// ---------------------------------------------------------------------------
// Edge cases

TEST_F(MeshUndoTest, DeletedBackupReturnsWithItsOldContents) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Triangle, &fx);
  const MeshSnapshot before = MeshSnapshot::Of(*m);
  MoveVertex(*m, fx.v[1], {5, 5, 5});
  DeleteFace(*m, fx.f[0]);  // mode 0 takes the corners too
  EXPECT_TRUE(fx.v[1]->IsDeleted());
  m->ExchangeUndo(false);
  EXPECT_FALSE(fx.v[1]->IsDeleted());
  EXPECT_EQ(fx.v[1]->mPos.x, 1.0);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(*m), before));
  // The backup went back into the vertex and was destroyed: the undo list
  // holds no copy of it.
  for (CvMVertex* v : *m->mUndoVertices) EXPECT_NE(v->mCopy, fx.v[1]);
}

TEST_F(MeshUndoTest, MadeAndDeletedInOneCommandLeavesNothing) {
  auto m = MakeCommittedMesh(fixtures::Triangle);
  const MeshSnapshot before = MeshSnapshot::Of(*m);
  m->BeginEdit();
  CvMVertex* v = m->NewVertexAt({9, 9, 9});
  v->Delete();
  EXPECT_EQ(v->mUndoState, kCvMNewDeleted);
  EXPECT_EQ(Count(m->mUndoVertices), 1);
  m->ExchangeUndo(false);
  EXPECT_EQ(Count(m->mUndoVertices), 0);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(*m), before));
}

TEST_F(MeshUndoTest, UndoThenRedoIsExact) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Cube, &fx);
  MoveVertex(*m, fx.v[0], {-1, -1, -1});
  DeleteFace(*m, fx.f[3]);
  m->BeginEdit();
  m->NewVertexAt({3, 3, 3});
  m->SetSymmetric(1);
  const MeshSnapshot after = MeshSnapshot::Of(*m);
  m->ExchangeUndo(false);
  EXPECT_EQ(m->GetSymmetric(), 0);
  m->ExchangeUndo(true);
  EXPECT_TRUE(MeshSnapshot::SameExactly(MeshSnapshot::Of(*m), after));
  EXPECT_TRUE(MeshIsConsistent(*m));
}

TEST_F(MeshUndoTest, SingleLevelTogglesTheLastCommand) {
  Fixture fx;
  UndoDoc scene(1);
  CvMMeshObj* m = scene.Add(::MakeCommittedMesh(fixtures::Triangle, &fx));
  scene.CommitUndoPoint(false);
  MoveVertex(*m, fx.v[0], {1, 1, 1});
  ASSERT_TRUE(scene.CanUndoRedo(false));
  scene.UndoRedo(false);
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
  EXPECT_FALSE(scene.CanUndoRedo(false));
  EXPECT_FALSE(m->CanStep(0));
  ASSERT_TRUE(scene.CanUndoRedo(true));
  scene.UndoRedo(true);
  EXPECT_EQ(fx.v[0]->mPos.x, 1.0);
  EXPECT_TRUE(scene.CanUndoRedo(false));
  // The next commit discards the step.
  scene.CommitUndoPoint(false);
  EXPECT_EQ(Count(m->mUndoVertices), 0);
  EXPECT_FALSE(m->CanStep(2));
  // The document offers its one level for the new command, which changed
  // nothing: undoing it leaves the vertex where the redo put it.
  ASSERT_TRUE(scene.CanUndoRedo(false));
  scene.UndoRedo(false);
  EXPECT_EQ(fx.v[0]->mPos.x, 1.0);
}

TEST_F(MeshUndoTest, FullRingDropsTheOldestStep) {
  Fixture fx;
  auto m = ::MakeCommittedMesh(fixtures::Triangle, &fx, 4);
  for (int i = 1; i <= 6; ++i) {
    m->EndEdit(true);
    MoveVertex(*m, fx.v[0], {double(i), 0, 0});
    EXPECT_LE(m->mUndoRing.mUndoCount, 3);
  }
  EXPECT_EQ(m->mUndoRing.mUndoCount, 3);
  m->EndEdit(true);
  // Undo reaches back three commands and one exchange of the live step: the
  // oldest positions are gone.
  m->ExchangeUndo(false);
  int undos = 0;
  while (m->CanStep(0)) {
    m->ExchangeUndo(false);
    ++undos;
  }
  EXPECT_EQ(undos, 3);
  EXPECT_EQ(fx.v[0]->mPos.x, 3.0);
  while (m->CanStep(1)) m->ExchangeUndo(true);
  EXPECT_EQ(fx.v[0]->mPos.x, 6.0);
}

TEST_F(MeshUndoTest, NewCommandAfterUndoDiscardsRedo) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Triangle, &fx);
  m->EndEdit(true);
  MoveVertex(*m, fx.v[0], {1, 0, 0});
  m->EndEdit(true);
  MoveVertex(*m, fx.v[0], {2, 0, 0});
  m->ExchangeUndo(false);
  m->ExchangeUndo(false);
  EXPECT_EQ(m->mUndoRing.mRedoCount, 1);
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
  // A new command: its commit drops the redo side.
  m->EndEdit(true);
  EXPECT_EQ(m->mUndoRing.mRedoCount, 0);
  EXPECT_FALSE(m->CanStep(1));
  MoveVertex(*m, fx.v[0], {7, 0, 0});
  m->ExchangeUndo(false);
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
  // The state the undo reached is the newest undo step.
  m->ExchangeUndo(false);
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
}

TEST_F(MeshUndoTest, UntouchedMeshStepsWithTheOthers) {
  Fixture fa, fb;
  UndoDoc scene;
  CvMMeshObj* a = scene.Add(MakeCommittedMesh(fixtures::Triangle, &fa));
  CvMMeshObj* b = scene.Add(MakeCommittedMesh(fixtures::Tetrahedron, &fb));
  scene.CommitUndoPoint(false);
  MoveVertex(*a, fa.v[0], {1, 1, 1});
  scene.CommitUndoPoint(false);
  MoveVertex(*b, fb.v[0], {2, 2, 2});
  scene.CommitUndoPoint(false);
  const MeshSnapshot bAfter = MeshSnapshot::Of(*b);
  EXPECT_EQ(a->mUndoRing.mUndoCount, b->mUndoRing.mUndoCount);

  scene.UndoRedo(false);  // exchanges the empty live steps
  scene.UndoRedo(false);  // undoes b's move
  EXPECT_EQ(fb.v[0]->mPos.x, 0.0);
  EXPECT_EQ(fa.v[0]->mPos.x, 1.0);
  scene.UndoRedo(false);  // undoes a's move; b steps too and stays
  EXPECT_EQ(fa.v[0]->mPos.x, 0.0);
  EXPECT_EQ(fb.v[0]->mPos.x, 0.0);
  EXPECT_EQ(a->mUndoRing.mHead, b->mUndoRing.mHead);
  while (scene.CanUndoRedo(true)) scene.UndoRedo(true);
  EXPECT_EQ(fa.v[0]->mPos.x, 1.0);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(*b), bAfter));
}

TEST_F(MeshUndoTest, RevertToCommitDropsAFailedCommand) {
  Fixture fx;
  UndoDoc scene;
  CvMMeshObj* m = scene.Add(MakeCommittedMesh(fixtures::Grid3x3, &fx));
  scene.CommitUndoPoint(false);
  MoveVertex(*m, fx.v[5], {1, 1, 4});
  scene.CommitUndoPoint(false);
  const MeshSnapshot committed = MeshSnapshot::Of(*m);
  // A command that changes things and then fails part-way.
  MoveVertex(*m, fx.v[6], {9, 9, 9});
  DeleteFace(*m, fx.f[0]);
  m->NewVertexAt({4, 4, 4});
  m->SetTransform(m->mTransform);
  CvSetError(kCvErrTriangleSideTaken);
  CvClearError();  // reported
  scene.RevertToCommit();
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(*m), committed));
  EXPECT_EQ(m->GetUndoState(), kCvObjClean);
  EXPECT_FALSE(m->CanStep(1));
  EXPECT_TRUE(MeshIsConsistent(*m));
  // The command before still undoes; the reverted command stays behind as
  // an empty step, like a command that touched this mesh not at all.
  scene.CommitUndoPoint(false);
  scene.UndoRedo(false);
  scene.UndoRedo(false);
  EXPECT_EQ(fx.v[5]->mPos.z, 4.0);
  scene.UndoRedo(false);
  EXPECT_EQ(fx.v[5]->mPos.z, 0.0);
}

TEST_F(MeshUndoTest, TransformAndCachesFollowTheExchange) {
  auto m = MakeCommittedMesh(fixtures::Triangle);
  m->mHasSelLines = 0;
  m->EndEdit(true);
  m->BeginEdit();
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.m[12] = 4;
  m->SetTransform(t);
  m->mHasSelLines = 1;
  m->SetMangaOutline(2);
  m->SetMarkCounter(50);
  m->ExchangeUndo(false);
  EXPECT_EQ(m->mTransform.m[12], 0.0);
  EXPECT_EQ(m->mHasSelLines, 0);
  EXPECT_EQ(m->mSavedHasSelLines, 1);
  EXPECT_EQ(m->GetMangaOutline(), 0);
  EXPECT_EQ(m->GetMarkCounter(), 50);  // marks never go back
  m->ExchangeUndo(true);
  EXPECT_EQ(m->mTransform.m[12], 4.0);
  EXPECT_EQ(m->GetMangaOutline(), 2);
}

TEST_F(MeshUndoTest, FailedPushBeepsAndKeepsTheLiveStep) {
  int beeps = 0;
  CvGetHost().beep = [&beeps] { ++beeps; };
  Fixture fx;
  UndoDoc scene;
  CvMMeshObj* m = scene.Add(MakeCommittedMesh(fixtures::Triangle, &fx));
  MoveVertex(*m, fx.v[0], {1, 0, 0});
  CvMMeshObj::sStepTableAllocHook = [](size_t) -> void* { return nullptr; };
  m->EndEdit(true);
  CvMMeshObj::sStepTableAllocHook = nullptr;
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  EXPECT_EQ(Count(m->mUndoVertices), 1);
  // The roll-back still finds the edit.
  CvClearError();
  scene.RevertToCommit();
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
}

// ---------------------------------------------------------------------------
// The check after an undo or redo

// Two triangles in a document, committed; nothing has checked them.
CvMMeshObj* TwoTrianglesInDoc(UndoDoc& scene, Fixture& fx) {
  CvMMeshObj* m = scene.Add(std::make_unique<CvMMeshObj>());
  {
    MeshObjSink sink(m);
    fx = fixtures::TwoTriangles(sink);
  }
  scene.CommitUndoPoint(false);
  return m;
}

// The two triangles, checked whole once (nothing had checked the mesh
// before); the undo point of the next command is open.
CvMMeshObj* CheckedTwoTriangles(UndoDoc& scene, Fixture& fx) {
  CvMMeshObj* m = TwoTrianglesInDoc(scene, fx);
  const int64_t before = m->CountWholeChecks();
  scene.CheckAllMeshes();
  EXPECT_EQ(m->CountWholeChecks(), before + 1);
  EXPECT_TRUE(m->LinksKnownWhole());
  return m;
}

// The edits of the check tests: each opens the mesh's edit.
void MoveSecondVertex(CvMMeshObj& m, Fixture& fx) { MoveVertex(m, fx.v[1], {3, 3, 3}); }
void RecolourFirstLine(CvMMeshObj& m, Fixture& fx) {
  m.BeginEdit();
  CvMLine* l = fx.v[0]->LineTo(fx.v[1]);
  l->SaveUndoCopy();
  l->mColor[0] = 200;
}
void TurnFirstVertexLine(CvMMeshObj& m, Fixture& fx) {
  m.BeginEdit();
  CvMVertex* v = fx.v[0];
  v->SaveUndoCopy();
  v->mLine = v->mLine->NextAroundVertex(v);
}
void MakeTriangle(CvMMeshObj& m, Fixture&) {
  m.BeginEdit();
  CvMVertex* a = m.NewVertexAt({5, 5, 0});
  CvMVertex* b = m.NewVertexAt({6, 5, 0});
  CvMVertex* c = m.NewVertexAt({5, 6, 0});
  ASSERT_NE(m.NewFaceFromVertices(a, b, c, m.GetShaderList()->First()), nullptr);
}
void DeleteSecondFace(CvMMeshObj& m, Fixture& fx) { DeleteFace(m, fx.f[1]); }

// One edit of the check tests and whether its undo checks the mesh whole.
struct CheckCase {
  const char* name;
  void (*edit)(CvMMeshObj& m, Fixture& fx);
  bool checked;
};

TEST_F(MeshUndoTest, TheCheckAfterUndoAndRedoRunsWhereTheStepChangedLinks) {
  const CheckCase cases[] = {
      {"a moved vertex", MoveSecondVertex, false},          {"a line's colour", RecolourFirstLine, false},
      {"a vertex's first line", TurnFirstVertexLine, true}, {"a made triangle", MakeTriangle, true},
      {"a deleted face", DeleteSecondFace, true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    UndoDoc scene;
    CvMMeshObj* m = CheckedTwoTriangles(scene, fx);
    const int64_t before = m->CountWholeChecks();
    c.edit(*m, fx);
    scene.UndoRedo(false);
    EXPECT_EQ(m->CountWholeChecks() - before, c.checked ? 1 : 0);
    scene.UndoRedo(true);
    EXPECT_EQ(m->CountWholeChecks() - before, c.checked ? 2 : 0);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_TRUE(m->LinksKnownWhole());
    EXPECT_TRUE(MeshIsConsistent(*m));
  }
}

void ExpectPositions(const Fixture& fx, const std::vector<CvVec3>& want) {
  ASSERT_EQ(fx.v.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(fx.v[i]->mPos.x, want[i].x);
    EXPECT_EQ(fx.v[i]->mPos.y, want[i].y);
    EXPECT_EQ(fx.v[i]->mPos.z, want[i].z);
  }
}

// A mesh nobody has checked: an undo and a redo that change none of its
// links give it the links it had before, which they cannot have broken, so
// they leave the whole check out and the first small step back costs what
// it changed; the first exchange that changes links checks it whole. The
// positions come back either way.
TEST_F(MeshUndoTest, OnAMeshNotCheckedYetOnlyAStepThatChangedLinksChecksItWhole) {
  const CheckCase cases[] = {
      {"a moved vertex", MoveSecondVertex, false},
      {"a line's colour", RecolourFirstLine, false},
      {"a made triangle", MakeTriangle, true},
      {"a deleted face", DeleteSecondFace, true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    UndoDoc scene;
    CvMMeshObj* m = TwoTrianglesInDoc(scene, fx);
    ASSERT_FALSE(m->LinksKnownWhole());
    std::vector<CvVec3> before;
    for (CvMVertex* v : fx.v) before.push_back(v->mPos);
    const int64_t checks = m->CountWholeChecks();
    c.edit(*m, fx);
    std::vector<CvVec3> after;
    for (CvMVertex* v : fx.v) after.push_back(v->mPos);
    scene.UndoRedo(false);
    EXPECT_EQ(m->CountWholeChecks() - checks, c.checked ? 1 : 0);
    ExpectPositions(fx, before);
    scene.UndoRedo(true);
    EXPECT_EQ(m->CountWholeChecks() - checks, c.checked ? 2 : 0);
    ExpectPositions(fx, after);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_EQ(m->LinksKnownWhole(), c.checked);
    EXPECT_TRUE(MeshIsConsistent(*m));
  }
}

TEST_F(MeshUndoTest, AStepThatBreaksLinksIsCaughtWhenItsBrokenSideComesBack) {
  // The step backs up a vertex and breaks its line count: in the backup
  // (the undo brings it in) or in the vertex (the redo brings it back).
  for (const bool backupBroken : {true, false}) {
    SCOPED_TRACE(backupBroken ? "broken backup, undo" : "broken edit, redo");
    Fixture fx;
    UndoDoc scene;
    CvMMeshObj* m = CheckedTwoTriangles(scene, fx);
    CvMVertex* v = fx.v[0];
    m->BeginEdit();
    v->SaveUndoCopy();
    auto* backup = static_cast<CvMVertex*>(v->mCopy);
    (backupBroken ? backup : v)->mLineCount += 1;
    scene.UndoRedo(false);
    if (!backupBroken) {
      EXPECT_EQ(gGlobals.mErrorState, kCvErrNone) << "the undone side is whole";
      scene.UndoRedo(true);
    }
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
    EXPECT_FALSE(m->LinksKnownWhole());
    CvClearError();
    v->mLineCount -= 1;
  }
}

// ---------------------------------------------------------------------------
// Property: random small edit scripts. Undo gives back the state before each
// command, redo the state after it, each with its elements in their list
// order; an undo followed by a redo is exact.

class EditScript {
 public:
  EditScript(CvMMeshObj& m, uint32_t seed) : mMesh(m), mRng(seed) {}

  int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(mRng() % static_cast<uint32_t>(n)); }

  void RandomEdit() {
    CvMMeshObj& m = mMesh;
    m.BeginEdit();
    const int nv = m.mVertices->CountElements();
    const int nl = m.mLines->CountElements();
    const int nf = m.mFaces->CountElements();
    switch (Pick(8)) {
      case 0:
      case 1: {
        CvMVertex* v = Nth(m.mVertices, Pick(nv));
        if (v == nullptr) break;
        v->SaveUndoCopy();
        v->SetPosition({v->mPos.x + 0.5, v->mPos.y - 0.25, double(Pick(5))});
        break;
      }
      case 2: {
        CvMLine* l = Nth(m.mLines, Pick(nl));
        if (l == nullptr) break;
        l->SaveUndoCopy();
        // A sharpness bit: the document keeps the selection consistent
        // after undo, so selection flags are not free to flip here.
        l->mFlags ^= 0x00010000u;
        break;
      }
      case 3: {
        CvMFace* f = Nth(m.mFaces, Pick(nf));
        if (f == nullptr) break;
        // Only a face with a neighbour on every side: no line is left bare
        // beside faced ones, which the document's check refuses.
        CvMLine* sides[3];
        f->GetLines(sides);
        bool inner = true;
        for (CvMLine* l : sides) inner = inner && l->mFaceA != nullptr && l->mFaceB != nullptr;
        if (!inner) break;
        BackupFaceForDelete(f);
        f->Delete(0);
        break;
      }
      case 4: {
        CvMVertex* q[3];
        for (CvMVertex*& v : q) v = Nth(m.mVertices, Pick(nv));
        // Only over vertices not yet joined: three new lines always close
        // a winding, whatever the shape around them.
        if (q[0] == nullptr || !CvMFace::CanMakeFace(q[0], q[1], q[2])) break;
        if (q[0]->LineTo(q[1]) || q[1]->LineTo(q[2]) || q[2]->LineTo(q[0])) break;
        BackupAround({q[0], q[1], q[2]});
        m.NewFaceFromVertices(q[0], q[1], q[2], m.mShaders->First());
        CvClearError();  // a refused face takes itself back
        break;
      }
      case 5: {
        // A vertex made and deleted again, or a new triangle of its own (the
        // document's check allows no vertex without a line, and a bare line
        // would later meet faced ones).
        CvMVertex* v = m.NewVertexAt({double(Pick(9)), 1, 1});
        if (Pick(2) == 0) {
          v->Delete();
        } else {
          CvMVertex* w = m.NewVertexAt({double(Pick(9)) + 0.5, 2, 1});
          CvMVertex* x = m.NewVertexAt({double(Pick(9)), 3, 2});
          m.NewFaceFromVertices(v, w, x, m.mShaders->First());
        }
        break;
      }
      case 6: {
        // The object keeps one undo copy of its transform; the ring steps
        // mesh contents and caches only.
        if (mMesh.GetUndoCapacity() <= 1) {
          CvMatrix t = m.mTransform;
          t.m[12] += 1.0;
          m.SetTransform(t);
        }
        m.SetSymmetric(static_cast<uint8_t>(Pick(2)));
        break;
      }
      default: {
        // Make a face and delete it again in the same command.
        CvMVertex* a = m.NewVertexAt({0, 0, 7});
        CvMVertex* b = m.NewVertexAt({1, 0, 7});
        CvMVertex* c = m.NewVertexAt({0, 1, 7});
        CvMFace* f = m.NewFaceFromVertices(a, b, c, m.mShaders->First());
        if (f != nullptr && Pick(2) == 0) f->Delete(0);
        break;
      }
    }
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }

  CvMMeshObj& mMesh;
  std::mt19937 mRng;
};

struct ScriptShape {
  const char* name;
  Fixture (*build)(MeshSink&);
};

TEST_F(MeshUndoTest, RandomEditScriptsUndoAndRedoExactly) {
  const ScriptShape shapes[] = {{"cube", fixtures::Cube},
                                {"grid", fixtures::Grid3x3},
                                {"tetrahedron", fixtures::Tetrahedron},
                                {"two triangles", fixtures::TwoTriangles}};
  for (int depth : {9, 1}) {
    for (const ScriptShape& shape : shapes) {
      for (uint32_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(testing::Message() << shape.name << " seed " << seed << " depth " << depth);
        UndoDoc scene(depth);
        CvMMeshObj* m = scene.Add(::MakeCommittedMesh(shape.build, nullptr, depth));
        EditScript script(*m, seed * 7919u + static_cast<uint32_t>(depth));
        const int commands = depth > 1 ? 1 + script.Pick(5) : 1;
        std::vector<MeshSnapshot> states{MeshSnapshot::Of(*m)};
        for (int c = 0; c < commands; ++c) {
          scene.CommitUndoPoint(false);
          ASSERT_TRUE(AllClean(*m));
          const int edits = 1 + script.Pick(5);
          for (int e = 0; e < edits; ++e) script.RandomEdit();
          states.push_back(MeshSnapshot::Of(*m));
        }
        // One undo and one redo of the last command are exact.
        scene.UndoRedo(false);
        ASSERT_TRUE(MeshSnapshot::SameOrder(MeshSnapshot::Of(*m), states[commands - 1]));
        scene.UndoRedo(true);
        ASSERT_TRUE(MeshSnapshot::SameExactly(MeshSnapshot::Of(*m), states[commands]));
        // All the way back and forth.
        for (int c = commands; c > 0; --c) {
          ASSERT_TRUE(scene.CanUndoRedo(false)) << c;
          scene.UndoRedo(false);
          ASSERT_TRUE(MeshSnapshot::SameOrder(MeshSnapshot::Of(*m), states[c - 1])) << "undo to " << c - 1;
          ASSERT_TRUE(MeshIsConsistent(*m));
        }
        for (int c = 1; c <= commands; ++c) {
          ASSERT_TRUE(scene.CanUndoRedo(true)) << c;
          scene.UndoRedo(true);
          ASSERT_TRUE(MeshSnapshot::SameOrder(MeshSnapshot::Of(*m), states[c])) << "redo to " << c;
          ASSERT_TRUE(MeshIsConsistent(*m));
        }
        // Part way back, then a new command: the redo side is gone and the
        // new command undoes to the state it started from.
        if (commands > 1) {
          scene.UndoRedo(false);
          scene.UndoRedo(false);
          const MeshSnapshot base = MeshSnapshot::Of(*m);
          scene.CommitUndoPoint(false);
          ASSERT_TRUE(AllClean(*m));
          EXPECT_FALSE(scene.CanUndoRedo(true));
          script.RandomEdit();
          scene.CommitUndoPoint(false);
          scene.UndoRedo(false);
          scene.UndoRedo(false);
          ASSERT_TRUE(MeshSnapshot::SameOrder(MeshSnapshot::Of(*m), base));
          ASSERT_TRUE(MeshIsConsistent(*m));
        }
      }
    }
  }
}

}  // namespace mesh_undo_test
