// The mesh's ring of undo steps: each commit moves the undo lists and the
// touched elements' states into a ring entry, and stepping through the ring
// pushes the live step and loads an older (or newer) one into the undo
// lists for the exchange (CvMMeshObjUndo.cpp) to apply.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshUndoLists.h"

namespace {

using CvMUndoLists::Head;
using CvMUndoLists::Wrap;

// Appends the whole chain of `from` after the last element of `to` and
// leaves `from` empty.
void AppendAll(CvMElement& to, CvMElement& from) {
  CvMElement* first = from.mNext;
  if (first == nullptr) return;
  CvMElement* last = &to;
  while (last->mNext != nullptr) last = last->mNext;
  last->mNext = first;
  first->mPrev = last;
  from.mNext = nullptr;
}

// Gives each of the ring's first n entries its five element lists; false
// with out of memory set when one cannot be made.
bool GiveStepLists(CvMUndoRing& ring, int n) {
  for (int i = 0; i < n; ++i) {
    CvMUndoStep& step = ring.mSteps[i];
    if (step.mVertices == nullptr && (step.mVertices = new (std::nothrow) CvMVertexList()) == nullptr) break;
    if (step.mLines == nullptr && (step.mLines = new (std::nothrow) CvMLineList()) == nullptr) break;
    if (step.mFaces == nullptr && (step.mFaces = new (std::nothrow) CvMFaceList()) == nullptr) break;
    if (step.mShaders == nullptr && (step.mShaders = new (std::nothrow) CvMShaderList()) == nullptr) break;
    if (step.mGroups == nullptr && (step.mGroups = new (std::nothrow) CvMGroupList()) == nullptr) break;
  }
  for (int i = 0; i < n; ++i) {
    const CvMUndoStep& step = ring.mSteps[i];
    if (step.mVertices == nullptr || step.mLines == nullptr || step.mFaces == nullptr || step.mShaders == nullptr ||
        step.mGroups == nullptr) {
      CvOutOfMemory();
      return false;
    }
  }
  return true;
}

}  // namespace

void CvMMeshObj::ResetUndoRing() {
  InvalidatePickCache();
  ClearRecheck();
  CvMUndoRing& ring = mUndoRing;
  for (int i = 0; i < kCvUndoRingSize; ++i) FreeUndoStep(i);
  ring.mRedoCount = 0;
  ring.mUndoCount = 0;
  const int n = ring.mCapacity;
  ring.mHead = n - 1;
  mExchanged = 0;
  mExchange.mKeptLinks = false;
  mExchange.mLoadedStep = -1;
  GiveStepLists(ring, n);
}

void CvMMeshObj::SetUndoDepth(int depth) {
  const int n = std::clamp(depth, 1, kCvUndoRingSize);
  CvMUndoRing& ring = mUndoRing;
  if (n == ring.mCapacity) return;
  if (!GiveStepLists(ring, n)) return;
  // Steps kept at one capacity stand at positions another one does not
  // read: the ring starts empty (a mesh new to its document keeps none).
  ring.mCapacity = n;
  ResetUndoRing();
}

void CvMMeshObj::ClearUndoLists() {
  const int64_t freed = CvMKeptCount(mUndoVertices, mUndoLines, mUndoFaces);
  DetachMorphVertices(mUndoVertices);
  mUndoVertices->Clear();
  mUndoLines->Clear();
  mUndoFaces->Clear();
  mUndoShaders->Clear();
  mUndoGroups->Clear();
  CompactElementPoolsAfter(freed);
}

void CvMMeshObj::RecordStepStates(int i) {
  CvMUndoStep& step = mUndoRing.mSteps[i];
  GatherTouched();
  if (CvPending()) return;
  for (int k = 0; k < kCvKindCount; ++k) {
    const CvArray<CvMElement*>& touched = mExchange.mTouched[k];
    step.mCounts[k] = touched.mCount;
    if (touched.mCount == 0) continue;
    const size_t bytes = sizeof(CvMStepState) * static_cast<size_t>(touched.mCount);
    auto* table = static_cast<CvMStepState*>(sStepTableAllocHook != nullptr ? sStepTableAllocHook(bytes)
                                                                             : std::malloc(bytes));
    if (table == nullptr) {
      CvOutOfMemory();
      return;
    }
    step.mStates[k] = table;
    for (int j = 0; j < touched.mCount; ++j) {
      CvMElement* e = touched.mItems[j];
      table[j] = {e->mUndoState, e->mCopy, e};
    }
  }
}

void CvMMeshObj::MoveUndoListsToStep(int i) {
  CvMUndoStep& step = mUndoRing.mSteps[i];
  AppendAll(Head(step.mVertices), Head(mUndoVertices));
  AppendAll(Head(step.mLines), Head(mUndoLines));
  AppendAll(Head(step.mFaces), Head(mUndoFaces));
  AppendAll(Head(step.mShaders), Head(mUndoShaders));
  AppendAll(Head(step.mGroups), Head(mUndoGroups));
}

void CvMMeshObj::StoreStepCaches(int i) {
  CvMUndoStep& step = mUndoRing.mSteps[i];
  step.mSymmetric = mSavedSymmetric;
  step.mHasSelVertices = mSavedHasSelVertices;
  step.mHasSelLines = mSavedHasSelLines;
  step.mHasSelFaces = mSavedHasSelFaces;
  step.mMarkCounter = mSavedMarkCounter;
  step.mSurfaceMode = mSavedSurfaceMode;
  step.mMangaOutline = mSavedMangaOutline;
  CacheUndoScalars();
}

void CvMMeshObj::PushUndoStep() {
  CvMUndoRing& ring = mUndoRing;
  const int a = Wrap(ring.mHead - 1, ring.mCapacity);
  FreeUndoStep(a);
  RecordStepStates(a);
  if (!CvPending()) {
    MoveUndoListsToStep(a);
    StoreStepCaches(a);
    // Every caller continues from all-clean current lists: the commit
    // clears the states, a ring step loads older ones over them.
    ResetTouchedStates();
  }
  if (CvPending() && ring.mUndoCount == ring.mCapacity) {
    ring.mUndoCount = ring.mCapacity - 1;
  }
}

void CvMMeshObj::FreeUndoStep(int i) {
  CvMUndoStep& step = mUndoRing.mSteps[i];
  const int64_t freed = CvMKeptCount(step.mVertices, step.mLines, step.mFaces);
  for (CvMStepState*& table : step.mStates) {
    std::free(table);
    table = nullptr;
  }
  if (step.mVertices != nullptr) {
    DetachMorphVertices(step.mVertices);
    step.mVertices->Clear();
  }
  if (step.mLines != nullptr) step.mLines->Clear();
  if (step.mFaces != nullptr) step.mFaces->Clear();
  if (step.mShaders != nullptr) step.mShaders->Clear();
  if (step.mGroups != nullptr) step.mGroups->Clear();
  if (mExchange.mLoadedStep == i) mExchange.mLoadedStep = -1;
  CompactElementPoolsAfter(freed);
}

void CvMMeshObj::DropUndoSteps(int mode) {
  CvMUndoRing& ring = mUndoRing;
  const int n = ring.mCapacity;
  for (int i = 0; i < ring.mRedoCount; ++i) FreeUndoStep(Wrap(ring.mHead + n - i - 1, n));
  ring.mRedoCount = 0;
  if (mode == 0) {
    for (int i = 0; i < ring.mUndoCount; ++i) FreeUndoStep(Wrap(ring.mHead + i, n));
    ring.mUndoCount = 0;
  }
}

bool CvMMeshObj::CanStep(int direction) const {
  if (direction == 0) return mExchanged == 0 || mUndoRing.mUndoCount > 0;
  if (direction == 1) return mExchanged == 1 || mUndoRing.mRedoCount > 0;
  return false;
}

void CvMMeshObj::RestoreStepStates(int i) {
  const CvMUndoStep& step = mUndoRing.mSteps[i];
  for (int k = 0; k < kCvKindCount; ++k) {
    for (int j = 0; j < step.mCounts[k] && step.mStates[k] != nullptr; ++j) {
      const CvMStepState& s = step.mStates[k][j];
      s.mElement->mUndoState = s.mState;
      s.mElement->mCopy = s.mCopy;
    }
  }
}

void CvMMeshObj::MoveStepToUndoLists(int i) {
  CvMUndoStep& step = mUndoRing.mSteps[i];
  AppendAll(Head(mUndoVertices), Head(step.mVertices));
  AppendAll(Head(mUndoLines), Head(step.mLines));
  AppendAll(Head(mUndoFaces), Head(step.mFaces));
  AppendAll(Head(mUndoShaders), Head(step.mShaders));
  AppendAll(Head(mUndoGroups), Head(step.mGroups));
}

void CvMMeshObj::RestoreStepCaches(int i) {
  const CvMUndoStep& step = mUndoRing.mSteps[i];
  mSavedSymmetric = step.mSymmetric;
  mSavedHasSelVertices = step.mHasSelVertices;
  mSavedHasSelLines = step.mHasSelLines;
  mSavedHasSelFaces = step.mHasSelFaces;
  mSavedMarkCounter = step.mMarkCounter;
  mSavedSurfaceMode = step.mSurfaceMode;
  mSavedMangaOutline = step.mMangaOutline;
}

void CvMMeshObj::LoadUndoStep(int i) {
  // The exchange that follows decides on the pick layout.
  RestoreStepStates(i);
  MoveStepToUndoLists(i);
  RestoreStepCaches(i);
  // Elements this table made new may stand anywhere in their lists; the
  // exchange that follows finds them through it.
  mExchange.mLoadedStep = i;
}

void CvMMeshObj::StepUndoRing(bool redo) {
  CvMUndoRing& ring = mUndoRing;
  const int n = ring.mCapacity;
  if (!redo) {
    CV_ASSERT(ring.mUndoCount > 0);
    PushUndoStep();
    if (CvPending()) {
      CvBeep();
      return;
    }
    LoadUndoStep(ring.mHead);
    ring.mRedoCount = std::min(ring.mRedoCount + 1, n);
    ring.mUndoCount = std::max(ring.mUndoCount - 1, 0);
    ring.mHead = Wrap(ring.mHead + 1, n);
  } else {
    CV_ASSERT(ring.mRedoCount > 0);
    PushUndoStep();
    if (CvPending()) {
      CvBeep();
      return;
    }
    LoadUndoStep(Wrap(ring.mHead - 2, n));
    ring.mRedoCount = std::max(ring.mRedoCount - 1, 0);
    ring.mHead = Wrap(ring.mHead - 1, n);
    ring.mUndoCount = std::min(ring.mUndoCount + 1, n);
  }
}
