// The mesh object's core: construction and destruction, deep copy, the
// transforms moved into or out of the geometry, save numbering and the small
// accessors (the element factories are in CvMMeshObjElements.cpp).
#include "mesh/CvMMeshObj.h"

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMMorph.h"
#include "core/CvMObjectClone.h"
#include "core/CvOwned.h"
#include "mesh/CvMMeshObjRecord.h"
#include "mesh/CvMMetaSurf.h"

namespace {

// Reverses a list in place by turning each link round. An element's mPrev is filled in one step
// late, when the element that will stand before it is reached, and the new head gets the sentinel.
// Sentinel, A, B, C becomes sentinel, C, B, A, with A's mNext null. An empty list stays empty.
template <class T>
void ReverseList(CvMElementList<T>* list) {
  CvMElement* e = list->Sentinel()->mNext;
  CvMElement* reversed = nullptr;
  while (e != nullptr) {
    // The old successor must be read before mNext is overwritten, or the rest of the list would be
    // lost.
    CvMElement* next = e->mNext;
    e->mNext = reversed;
    if (reversed != nullptr) reversed->mPrev = e;
    reversed = e;
    e = next;
  }
  list->Sentinel()->mNext = reversed;
  if (reversed != nullptr) reversed->mPrev = list->Sentinel();
}

// Writes 0, 1, 2 and so on into the marks in list order and returns the count, so the highest
// number is one below the result. This overwrites whatever visit marks the elements held.
template <class T>
int NumberList(CvMElementList<T>* list) {
  int n = 0;
  for (T* e : *list) e->mMark = n++;
  return n;
}

template <class T>
void ClearMarks(CvMElementList<T>* list) {
  for (T* e : *list) e->mMark = 0;
}

// Runs work(0), work(1), work(2) for the vertex, line and face lists: side
// by side on three threads for a large mesh, where each walk waits on
// memory most of the time, else one after the other.
constexpr int kListsSideBySideFrom = 60000;

// The work for one list may run at the same time as that for another, so it may write only to its
// own list and its own result.
template <class Work>
void OnElementLists(const CvMMeshObj& m, Work&& work) {
  // Widened to 64 bits before adding, so that three large counts cannot overflow an int.
  const int64_t n = int64_t{m.mVertices->mCount} + m.mLines->mCount + m.mFaces->mCount;
  CvForkJoin(n >= kListsSideBySideFrom ? 3 : 1, [&](int part, int parts) {
    // Stepping by the number of parts shares out the lists for any split: one part takes 0, 1 and
    // 2, while with three parts each takes one.
    for (int list = part; list < 3; list += parts) work(list);
  });
}

// Every program that makes meshes has this file, and so reads them.
const bool gMeshRecordRegistered = (CvMMeshObjRegisterRecord(), true);

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CvMMeshObj::CvMMeshObj() {
  mKind = kCvObjMesh;
  // A failed allocation ends construction at once. The pointers not yet reached keep the null of
  // their field initialisers, which the deletes in the destructor accept.
  if ((mVertices = CvNewOrFail<CvMVertexList>()) == nullptr) return;
  if ((mLines = CvNewOrFail<CvMLineList>()) == nullptr) return;
  if ((mFaces = CvNewOrFail<CvMFaceList>()) == nullptr) return;
  if ((mShaders = CvNewOrFail<CvMShaderList>()) == nullptr) return;
  if ((mGroups = CvNewOrFail<CvMGroupList>()) == nullptr) return;
  if (CvPending()) return;
  mTolerance = 1e-8;
  mSymmetric = 0;
  mMarkCounter = 1;
  mActiveMark = -1;
  mHasSelVertices = mHasSelLines = mHasSelFaces = -1;
  if ((mMetaSurf = CvNewOrFail<CvMMetaSurf>(this)) == nullptr) return;
  CacheUndoScalars();
  mBevelRadius = -1.0;
  mTrackedLines = nullptr;
  mTrackedSplitVertices = nullptr;
  mBevelLines = nullptr;
  mBevelCorners = nullptr;
  mCapFillSwitch[0] = mCapFillSwitch[1] = 0;
  if ((mUndoVertices = CvNewOrFail<CvMVertexList>()) == nullptr) return;
  if ((mUndoLines = CvNewOrFail<CvMLineList>()) == nullptr) return;
  if ((mUndoFaces = CvNewOrFail<CvMFaceList>()) == nullptr) return;
  if ((mUndoShaders = CvNewOrFail<CvMShaderList>()) == nullptr) return;
  if ((mUndoGroups = CvNewOrFail<CvMGroupList>()) == nullptr) return;
  ResetUndoRing();
  if (CvPending()) return;
  mMorphBases = CvNewOrFail<CvMMorphBaseList>();
}

CvMMeshObj::~CvMMeshObj() {
  DeletePickCache();
  DeleteDrawCache();
  // Counted while the lists still exist, since the pool compaction at the end needs the total
  // after they are gone.
  int64_t freed = CvMKeptCount(mVertices, mLines, mFaces, mUndoVertices, mUndoLines, mUndoFaces);
  for (const CvMUndoStep& step : mUndoRing.mSteps) freed += CvMKeptCount(step.mVertices, step.mLines, step.mFaces);
  CvMClipboard& clip = CvMClipboard::Get();
  // The tag is compared by address, so one left behind could match a later mesh allocated at the
  // same place.
  if (clip.mMaterialTag == this) clip.ForgetMaterialSource();
  delete mLines;
  delete mVertices;
  delete mFaces;
  delete mShaders;
  delete mGroups;
  delete mTouchedFaces;
  delete mUndoLines;
  delete mUndoVertices;
  delete mUndoFaces;
  delete mUndoShaders;
  delete mUndoGroups;
  delete mMetaSurf;
  delete mMorphBases;
  for (CvMUndoStep& step : mUndoRing.mSteps) {
    // The state tables are released with free, not delete, so whatever fills them must allocate
    // with the malloc family.
    for (CvMStepState*& table : step.mStates) {
      std::free(table);
      table = nullptr;
    }
    delete step.mVertices;
    delete step.mLines;
    delete step.mFaces;
    delete step.mShaders;
    delete step.mGroups;
    // The ring is a member of the base class and is destroyed only after this body, so its steps
    // are left without dangling pointers.
    step.mVertices = nullptr;
    step.mLines = nullptr;
    step.mFaces = nullptr;
    step.mShaders = nullptr;
    step.mGroups = nullptr;
  }
  CompactElementPoolsAfter(freed);
}

// ---------------------------------------------------------------------------
// Copying

namespace {

// Clones every element of a list in order and hands each copy to `add`;
// false when a clone fails (the error state tells why).
template <class List, class Add>
bool CloneEach(List& from, Add add) {
  for (auto* e : from) {
    auto* c = e->Clone();
    if (c == nullptr || CvPending()) return false;
    add(c);
  }
  return true;
}

}  // namespace

// Copies in three stages: clone the elements, point the clones' links and owners into the target,
// then restore the list order. A target that is not a mesh gets only the base object's part. If a
// clone fails, the target keeps the clones added so far, with the later stages not done.
void CvMMeshObj::CopyTo(CvMObject* targetObject) {
  CvMObject::CopyTo(targetObject);
  CvMMeshObj* target = dynamic_cast<CvMMeshObj*>(targetObject);
  if (target == nullptr) return;
  target->SetNewLineStyle(NewLineStyle());

  auto pushInto = [](auto* list) { return [list](auto* c) { list->PushFront(c); }; };
  if (!CloneEach(*mFaces,
                 [&](CvMFace* c) {
                   target->mFaces->PushFront(c);
                   target->InvalidateGeometry();
                 }) ||
      !CloneEach(*mVertices, pushInto(target->mVertices)) || !CloneEach(*mLines, pushInto(target->mLines)) ||
      !CloneEach(*mShaders, pushInto(target->mShaders)) || !CloneEach(*mGroups, pushInto(target->mGroups))) {
    return;
  }
  if (mMorphBases != nullptr && !CloneEach(*mMorphBases, [&](CvMMorphBase* c) { target->AddMorphBase(c); })) return;

  target->mSymmetric = mSymmetric;
  target->mTolerance = mTolerance;
  target->mMarkCounter = mMarkCounter;
  target->mSurfaceMode = mSurfaceMode;
  target->mMangaOutline = mMangaOutline;

  // Remapping waits until the lists are all cloned, because a link can lead to an element of
  // another kind, such as from a line to its faces. The owner set here is the target's undo list,
  // although the clone itself stands in the live list.
  for (CvMVertex* v : *target->mVertices) {
    v->RemapLinks();
    v->mOwner = target->mUndoVertices;
  }
  for (CvMLine* l : *target->mLines) {
    l->RemapLinks();
    l->mOwner = target->mUndoLines;
  }
  for (CvMFace* f : *target->mFaces) {
    f->RemapLinks();
    f->mOwner = target->mUndoFaces;
  }
  for (CvMGroup* g : *target->mGroups) {
    g->RemapLinks();
    g->mOwner = target->mUndoGroups;
  }
  for (CvMShader* s : *target->mShaders) s->mOwner = target->mUndoShaders;
  if (target->mMorphBases != nullptr) {
    for (CvMMorphBase* b : *target->mMorphBases) b->RemapVertices();
  }

  // PushFront left the clones back to front: A, B, C was stored as C, B, A. Save numbers follow
  // list order, so the source's order has to be restored.
  ReverseList(target->mVertices);
  ReverseList(target->mLines);
  ReverseList(target->mFaces);
  ReverseList(target->mShaders);
  ReverseList(target->mGroups);
  // The clones carry their sources' undo states wherever they stand.
  target->MarkStatesScattered();
}

CvMObject* CvMMeshObj::Clone() { return CvCloneObject(this); }

// ---------------------------------------------------------------------------
// Transforms moved into or out of the geometry

void CvMMeshObj::TransformAllVertices(const CvMatrix& m) {
  for (CvMVertex* v : *mVertices) {
    // The undo copy has to be taken before the position changes. If it fails, the walk stops with
    // this vertex still unmoved.
    v->SaveUndoCopy();
    if (CvPending()) return;
    CvVec3 p;
    CvMatrixTransformPoint(&m, &v->mPos, &p);
    // A centre vertex stays on the plane x = 0 whatever the matrix does: a shift of 3 in x leaves
    // it at 0.
    if ((v->mFlags & kCvVtxCentre) != 0) p.x = 0.0;
    v->mPos = p;
  }
}

// Replaces the transform and moves the vertices the opposite way, so they stay where they were in
// space, except that centre vertices are held at x = 0. With old shifting x by 5 and next by 2, a
// vertex at 1 goes to 1 + 5 - 2 = 4, and both 1 + 5 and 4 + 2 give 6. On false the new transform
// is already set.
bool CvMMeshObj::SetTransformKeepingShape(const CvMatrix& old, const CvMatrix& next) {
  CvMObject::SetTransform(next);
  CvMatrix inverse;
  // Must follow SetTransform, as the inverse needed is that of the new transform.
  GetInverseTransform(inverse);
  CvMatrix m;
  CvMatrixMultiply(&inverse, &old, &m);  // old first, then the new inverse
  TransformAllVertices(m);
  if (CvPending()) return false;
  TransformMorphBases(m);
  InvalidateGeometry();
  return true;
}

void CvMMeshObj::SetPivot(const CvVec3& point) {
  BeginEdit();
  if (CvPending()) return;
  CvMatrix t;
  GetTransform(t);
  double a, b, c;
  CvVec3 scale, translation;
  CvMatrixDecompose(&t, &a, &b, &c, &scale, &translation);
  CvMatrix moved;
  // Same angles and scale, with only the translation replaced, so `point` is given in the space
  // the transform maps into, not in the mesh's own coordinates.
  CvMatrixCompose(a, b, c, &scale, &point, nullptr, &moved);
  if (!SetTransformKeepingShape(t, moved)) return;
  InvalidateTransform();
}

void CvMMeshObj::FreezeScale() {
  BeginEdit();
  if (CvPending()) return;
  CvMatrix t;
  GetTransform(t);
  double a, b, c;
  CvVec3 scale, translation;
  CvMatrixDecompose(&t, &a, &b, &c, &scale, &translation);
  const CvVec3 unit{1.0, 1.0, 1.0};
  CvMatrix unscaled;
  // The scale dropped here goes into the vertices: with scale 2 and no rotation, a vertex at x = 3
  // moves to 6.
  CvMatrixCompose(a, b, c, &unit, &translation, nullptr, &unscaled);
  SetTransformKeepingShape(t, unscaled);
}

void CvMMeshObj::FreezeTransform() {
  BeginEdit();
  if (CvPending()) return;
  CvMatrix t;
  GetTransform(t);
  // With an identity transform to follow, the old matrix itself is what the vertices need, and no
  // inverse is involved. The transform is reset only after they have moved, so a failure on the
  // way leaves it as it was.
  TransformAllVertices(t);
  if (CvPending()) return;
  TransformMorphBases(t);
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  CvMObject::SetTransform(identity);
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Save numbering

void CvMMeshObj::AssignSaveNumbers(int& counter) {
  // The record stores the selection answer; an unknown answer is worked out
  // here so a file read back and saved again holds the same bytes.
  HasSelectedVertices();
  // The mesh takes the current number and leaves the next one to the caller's following object.
  mSaveNumber = counter;
  ++counter;
  // Each list writes its own slot of mSaveCounts, so the three can be numbered side by side.
  OnElementLists(*this, [this](int list) {
    if (list == 0) mSaveCounts[kCvKindVertex] = NumberList(mVertices);
    if (list == 1) mSaveCounts[kCvKindLine] = NumberList(mLines);
    if (list == 2) mSaveCounts[kCvKindFace] = NumberList(mFaces);
  });
  mSaveCounts[kCvKindShader] = NumberList(mShaders);
  mSaveCounts[kCvKindGroup] = NumberList(mGroups);
  mSavedMorphCount = mMorphBases != nullptr ? NumberList(mMorphBases) : 0;
  // Later visit marks must not meet the running numbers.
  int64_t sum = 0;
  // The sum is at least as large as each single count: 3 vertices, 2 lines and 1 face get numbers
  // up to 2, and the counter becomes 7.
  for (int32_t n : mSaveCounts) sum += n;
  mMarkCounter = sum + 1;
}

// Clears the running numbers that AssignSaveNumbers left in these lists' marks. With the marks at
// 0, a counter of 1 again differs from each of them.
void CvMMeshObj::SetSaveNumber(int n) {
  mSaveNumber = n;
  OnElementLists(*this, [this](int list) {
    if (list == 0) ClearMarks(mVertices);
    if (list == 1) ClearMarks(mLines);
    if (list == 2) ClearMarks(mFaces);
  });
  ClearMarks(mShaders);
  ClearMarks(mGroups);
  mMarkCounter = 1;
}

// ---------------------------------------------------------------------------
// Accessors

void CvMMeshObj::CollectFaces(CvArray<CvMFace*>& out) {
  // Faces are appended without clearing `out`. When it cannot grow, those already added stay in it
  // and the error state is set.
  for (CvMFace* f : *mFaces) {
    if (!out.Add(f)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMMeshObj::CountElements(int* outVertices, int* outLines, int* outFaces, int* outLineRefs) {
  *outVertices = mVertices->CountElements();
  *outLines = mLines->CountElements();
  int faces = 0;
  int refs = 0;
  for (CvMFace* f : *mFaces) {
    ++faces;
    // References are counted per face, so a line shared by two faces counts twice: two quads with
    // a common edge give 8 references for 7 lines.
    if (f->LineRefs() != nullptr) refs += f->LineRefs()->CountElements();
  }
  *outFaces = faces;
  *outLineRefs = refs;
}
