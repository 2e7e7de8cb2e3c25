// The mesh's edit bracket, the exchange of current and undo lists and the
// roll-back of a failed command; the ring of undo steps is in
// CvMMeshObjUndoRing.cpp.
//
// Undo and redo are one operation, the exchange: elements move between the
// current and the undo lists by their states and every backed-up pair swaps
// contents, so exchanging twice restores lists, contents, states and list
// order. With more than one level each commit moves the undo lists and the
// touched elements' states into a ring entry; stepping through the ring first
// pushes the live step and reloads an older (or newer) one into the undo
// lists, then exchanges.
//
// Finding the touched elements (see CvMMeshUndoTypes.h): the prefix of each current
// list that holds states 1 and 2, the partners of the state-5 backups in the
// undo lists, and, just after a ring step, the table of the loaded entry. A
// state table records exactly these elements; every other element of a
// current list is in state 0, which is what a full table would restore.
//
// The same walks tell whether a step changed what the consistency check
// reads: an element made, deleted, returned or taken out, or a backed-up
// pair whose links differ (ChecksDiffer). A mesh whose whole check held
// stays known whole while no commit and no exchange changed any of that, so
// the check after an undo need not walk a million elements again for a step
// that only moved vertices. Nor need a mesh nobody has checked yet be walked
// after an exchange that changed none of it (ExchangeKeptLinks): its
// links are the ones it had before, and the first exchange that changes
// them checks it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvMMorph.h"
#include "core/CvGlobals.h"
#include "core/CvForkJoin.h"
#include "core/CvHost.h"
#include "core/CvMFace.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshUndoLists.h"
#include "mesh/CvMPickCache.h"

namespace {

using CvMUndoLists::Head;
using CvMUndoLists::Wrap;

// Undo lists at least this long (all kinds together) exchange their vertex,
// line and face lists on three threads.
constexpr int64_t kParallelExchangeFrom = 30000;

// The most vertices, and the most lines, an exchange lists for the
// selection rules after it; past that one walk of all lines costs about
// what following the list would.
constexpr int kRecheckMost = 1 << 18;

// Unlinks the element from wherever it is and puts it first after the
// sentinel. The kept list counts are not touched: nothing here reads them.
inline void MoveToFront(CvMElement& sentinel, CvMElement* e) {
  e->UnlinkFromList();
  CvMListOps::PushFront(sentinel, e);
}

// Puts a deleted element back in the place its copy link keeps (behind that
// element, or first). True when it went anywhere but first.
inline bool PutBack(CvMElement& sentinel, CvMElement* e) {
  CvMElement* const place = e->mCopy;
  e->mCopy = nullptr;
  if (place == nullptr || place->IsDestroyed()) {
    MoveToFront(sentinel, e);
    return false;
  }
  e->UnlinkFromList();
  CvMListOps::InsertAfter(place, e);
  return true;
}

// Whether the lists after these sentinels hold at least `n` elements
// together. Walks no further than that: the kept counts of undo lists are
// not kept up by the exchange and the ring (elements move between lists
// without them), so a step's size is found by walking, and a small step
// costs a walk of its own few elements.
bool ListsHoldAtLeast(std::initializer_list<const CvMElement*> sentinels, int64_t n) {
  for (const CvMElement* s : sentinels) {
    for (const CvMElement* e = s->mNext; e != nullptr; e = e->mNext) {
      if (--n <= 0) return true;
    }
  }
  return n <= 0;
}

// Corner normal blocks taken from their pool before an exchange that runs
// the faces on a thread of their own: a take there could carve a new block
// while the other kinds' threads look their slots up in the pools' shared
// tables. Null while the face exchange takes from the pool itself.
struct NormalBlocks {
  std::vector<void*> mBlocks;
  size_t mUsed = 0;
};
NormalBlocks* sNormalBlocks = nullptr;

// A block holding a copy of the normals; null (and out of memory) when
// none can be had.
CvMCornerNormals* CopyOfNormals(const CvMCornerNormals& normals) {
  void* block = nullptr;
  if (sNormalBlocks == nullptr) {
    block = CvMBlockPool::AllocFaceNormals();
  } else if (sNormalBlocks->mUsed < sNormalBlocks->mBlocks.size()) {
    block = sNormalBlocks->mBlocks[sNormalBlocks->mUsed++];
  }
  if (block == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  auto* copy = static_cast<CvMCornerNormals*>(block);
  *copy = normals;
  return copy;
}

// The backup's contents go back into its element, which the step deleted
// later; the backup is destroyed next. Through the kind's CopyTo, but a
// face's corner blocks move instead of being copied: the element takes the
// backup's texture corners or none, and its stored normals where the backup
// has some (a copy keeps the target's normals when the source has none).
template <class T>
void RestoreContents(T* backup, T* e) {
  backup->CopyTo(e);
}
// A line's or a vertex's side record moves the same way: the element takes
// the backup's or an empty one.
template <>
void RestoreContents(CvMLine* backup, CvMLine* e) {
  CvMLineSide* const side = backup->TakeSide();
  backup->CopyTo(e);
  if (side != nullptr) e->AdoptSide(side);
}
template <>
void RestoreContents(CvMVertex* backup, CvMVertex* e) {
  CvMVertexSide* const side = backup->TakeSide();
  backup->CopyTo(e);
  if (side != nullptr) e->AdoptSide(side);
}
// A face without a side record of its own takes the backup's when that
// holds no line references.
template <>
void RestoreContents(CvMFace* backup, CvMFace* e) {
  CvMCornerUV* const uv = std::exchange(backup->mCornerUV, nullptr);
  CvMCornerNormals* const normals = backup->CornerNormals();
  backup->SetCornerNormals(nullptr);
  backup->CopyTo(e);
  e->mCornerUV = uv;
  if (normals != nullptr) {
    if (e->mSide == nullptr && backup->LineRefs() == nullptr) e->mSide = std::exchange(backup->mSide, nullptr);
    if (!e->MakeSide()) {
      CvMBlockPool::FaceNormalPool().Release(normals);
      return;
    }
    CvMBlockPool::FaceNormalPool().Release(e->CornerNormals());
    e->SetCornerNormals(normals);
  }
}

// Swaps everything but the list links of two elements of one kind, word by
// word. For kinds whose CopyTo copies every field as it stands, this is what
// three copies through a temporary give, without building one.
template <class T>
void SwapAllButLinks(T* a, T* b) {
  static_assert(sizeof(T) % sizeof(uint64_t) == 0 && alignof(T) >= alignof(uint64_t));
  static_assert(offsetof(CvMElement, mNext) == offsetof(CvMElement, mPrev) + sizeof(CvMElement*));
  constexpr size_t linksFrom = offsetof(CvMElement, mPrev) / sizeof(uint64_t);
  constexpr size_t linksTo = (offsetof(CvMElement, mNext) + sizeof(CvMElement*)) / sizeof(uint64_t);
  CvMElement* ea = a;
  CvMElement* eb = b;
  auto* wa = reinterpret_cast<uint64_t*>(ea);
  auto* wb = reinterpret_cast<uint64_t*>(eb);
  for (size_t i = 0; i < sizeof(T) / sizeof(uint64_t); ++i) {
    if (i >= linksFrom && i < linksTo) continue;
    const uint64_t t = wa[i];
    wa[i] = wb[i];
    wb[i] = t;
  }
}

// The contents of a backed-up pair, swapped: by words where the kind's copy
// is a plain copy of every field, otherwise through the kind's CopyTo.
template <class T>
void SwapThroughCopies(T* r, T* s) {
  T temp;
  r->CopyTo(&temp);
  s->CopyTo(r);
  temp.CopyTo(s);
}
template <class T>
void SwapContents(T* r, T* s) {
  SwapThroughCopies(r, s);
}
template <>
void SwapContents(CvMVertex* r, CvMVertex* s) {
  SwapAllButLinks(r, s);
}
template <>
void SwapContents(CvMLine* r, CvMLine* s) {
  SwapAllButLinks(r, s);
}
// A face's copy builds its own line-reference items, so faces holding any
// take the long way. Corner blocks change hands instead of being copied,
// giving what three copies give: the texture corners swap; stored normals
// swap where both faces have them, and where only one has them both keep
// them (a copy keeps the target's normals when the source has none), so
// the other face gets a copy of them.
template <>
void SwapContents(CvMFace* r, CvMFace* s) {
  CvMCornerUV* const rUV = std::exchange(r->mCornerUV, nullptr);
  CvMCornerUV* const sUV = std::exchange(s->mCornerUV, nullptr);
  // Each face keeps its own side record (a face holding normals has one).
  CvMCornerNormals* const rNormals = r->CornerNormals();
  CvMCornerNormals* const sNormals = s->CornerNormals();
  r->SetCornerNormals(nullptr);
  s->SetCornerNormals(nullptr);
  if (r->LineRefs() == nullptr && s->LineRefs() == nullptr) {
    SwapAllButLinks(r, s);
    std::swap(r->mSide, s->mSide);
  } else {
    SwapThroughCopies(r, s);
  }
  r->mCornerUV = sUV;
  s->mCornerUV = rUV;
  // A copy whose side record cannot be made is a block that cannot be had
  // (the side-by-side exchange made the records beforehand).
  auto copyInto = [](CvMFace* f, const CvMCornerNormals& normals) {
    if (!f->MakeSide()) return;
    f->SetCornerNormals(CopyOfNormals(normals));
  };
  if (rNormals != nullptr && sNormals != nullptr) {
    r->SetCornerNormals(sNormals);
    s->SetCornerNormals(rNormals);
  } else if (rNormals != nullptr) {
    r->SetCornerNormals(rNormals);
    copyInto(s, *rNormals);
  } else if (sNormals != nullptr) {
    s->SetCornerNormals(sNormals);
    copyInto(r, *sNormals);
  }
}

// The normal blocks the exchange of the undo faces will copy: one per
// backed-up pair where only one face holds normals. Both faces of such a
// pair get their side records here, so that the exchange makes none; false
// (with nothing pending) when one cannot be made.
bool CountNormalCopies(CvMFaceList* undo, size_t* count) {
  size_t n = 0;
  for (CvMFace* r : *undo) {
    if (r->mUndoState != kCvMBackedUp) continue;
    auto* s = static_cast<CvMFace*>(r->mCopy);
    if (s == nullptr || s->mUndoState == kCvMDeleted) continue;
    if ((r->CornerNormals() == nullptr) == (s->CornerNormals() == nullptr)) continue;
    if (!r->MakeSide() || !s->MakeSide()) {
      CvClearError();
      return false;
    }
    ++n;
  }
  *count = n;
  return true;
}

// Faces holding line references among those the last face exchange moved
// back or swapped; -1 when no face exchange counted them since the last
// relink. Their references are relinked after the exchange; without any the
// relink has nothing to do.
int sTouchedFacesWithRefs = -1;

// Per element kind, the source line of the consistency check an exchange
// walk found broken (0: none). Each kind's walk writes its own entry; the
// exchange reads them once the walks are joined.
int sExchangeFault[kCvKindCount] = {};

// Per element kind, whether an exchange walk changed what the consistency
// check reads: an element returned or taken out, or a swapped pair whose
// links differ. Each kind's walk writes its own entry.
bool sExchangeChangedLinks[kCvKindCount] = {};

// Whether two contents of one element differ in what the consistency check
// reads of it: its links to other elements (and a vertex's place on the
// line it is attached to). Materials are not read by the check; a face
// holding line references is taken as changed, since its copy holds copies
// of them.
bool ChecksDiffer(const CvMVertex* a, const CvMVertex* b) {
  return a->mLine != b->mLine || a->mLineCount != b->mLineCount || a->OnLine() != b->OnLine() ||
         a->NextOnLine() != b->NextOnLine() || a->mRingNext != b->mRingNext || a->Group() != b->Group() ||
         !(a->LineParam() == b->LineParam());
}
bool ChecksDiffer(const CvMLine* a, const CvMLine* b) {
  return a->mV0 != b->mV0 || a->mV1 != b->mV1 || a->mNextAtV0 != b->mNextAtV0 || a->mPrevAtV0 != b->mPrevAtV0 ||
         a->mPrevAtV1 != b->mPrevAtV1 || a->mNextAtV1 != b->mNextAtV1 || a->mFaceA != b->mFaceA ||
         a->mFaceB != b->mFaceB || a->Group() != b->Group() || a->RefItem() != b->RefItem() ||
         a->Attached() != b->Attached();
}
bool ChecksDiffer(const CvMFace* a, const CvMFace* b) {
  return a->mFirstLine != b->mFirstLine || a->LineRefs() != nullptr || b->LineRefs() != nullptr;
}
bool ChecksDiffer(const CvMGroup* a, const CvMGroup* b) { return a->mParentGroup != b->mParentGroup; }
bool ChecksDiffer(const CvMShader*, const CvMShader*) { return false; }

// Whether the running edit of one kind changed what the check reads: an
// element deleted, or a backed-up pair whose links differ. Made elements
// are found in the current list.
template <class T>
bool UndoListChangesLinks(CvMElementList<T>* undo) {
  for (CvMElement* r = Head(undo).mNext; r != nullptr; r = r->mNext) {
    if (r->mUndoState == kCvMDeleted) return true;
    if (r->mUndoState != kCvMBackedUp) continue;
    const CvMElement* s = r->mCopy;
    if (s != nullptr && s->mUndoState == kCvMBackedUp &&
        ChecksDiffer(static_cast<const T*>(r), static_cast<const T*>(s))) {
      return true;
    }
  }
  return false;
}

template <class T>
bool MadeAny(CvMElementList<T>* current) {
  for (CvMElement* e = Head(current).mNext; e != nullptr; e = e->mNext) {
    if (e->mUndoState == kCvMNew) return true;
    if (e->mUndoState != kCvMDeleted) break;
  }
  return false;
}

template <class T>
void CountLineRefs(const T*) {}
template <>
void CountLineRefs(const CvMFace* f) {
  if (f->LineRefs() != nullptr) ++sTouchedFacesWithRefs;
}

// The element a backup `r` was copied from back to state 0 if it is still
// marked backed up.
void ResetBackedUpPartner(const CvMElement* r) {
  CvMElement* s = r->mCopy;
  if (s != nullptr && s->mUndoState == kCvMBackedUp) s->mUndoState = kCvMUnchanged;
}

// The states of one kind back to 0 where an edit ends without a step: what
// CollectTouched finds, reset in place instead of collected first. Backups
// are asked before the undo lists are cleared.
template <class T>
void ResetBackedUpStates(CvMElementList<T>* undo) {
  for (CvMElement* r = Head(undo).mNext; r != nullptr; r = r->mNext) {
    if (r->mUndoState == kCvMBackedUp) ResetBackedUpPartner(r);
  }
}

// The undo vertices of an edit that ends without a step, in one walk
// instead of three: each backup gives its vertex's state back to 0 (with
// `resetPartners`, as ResetBackedUpStates does) and is freed at once; the
// vertices deleted or made in the edit, which morph entries may name, stay
// in the list for the clearing, which detaches them from the entries
// first. A backup is a copy no entry names. The list's kept count stays,
// for the pools' compaction after the clearing.
void FreeVertexBackups(CvMVertexList* undo, bool resetPartners) {
  CvMElement& head = Head(undo);
  CvMElement* last = &head;
  for (CvMElement* r = head.mNext; r != nullptr;) {
    CvMElement* const next = r->mNext;
    if (r->mUndoState == kCvMBackedUp) {
      if (resetPartners) ResetBackedUpPartner(r);
      delete static_cast<CvMVertex*>(r);
    } else {
      last->mNext = r;
      r->mPrev = last;
      last = r;
    }
    r = next;
  }
  last->mNext = nullptr;
}

template <class T>
void ResetCurrentStates(CvMElementList<T>* current, bool scattered) {
  for (CvMElement* e = Head(current).mNext; e != nullptr; e = e->mNext) {
    if (scattered) {
      e->mUndoState = kCvMUnchanged;
      continue;
    }
    if (e->mUndoState != kCvMNew && e->mUndoState != kCvMDeleted) break;
    if (e->mUndoState == kCvMNew) e->mUndoState = kCvMUnchanged;
  }
}

}  // namespace

// Collects every element of the current list whose undo state is not 0.
template <class T>
void CvMMeshObj::CollectTouched(CvArray<CvMElement*>& out, CvMElementList<T>* current, CvMElementList<T>* undo) {
  if (mExchange.mStatesScattered) {
    for (T* e : *current) {
      if (e->mUndoState != kCvMUnchanged && !out.Add(e)) {
        CvOutOfMemory();
        return;
      }
    }
    return;
  }
  for (CvMElement* e = Head(current).mNext; e != nullptr; e = e->mNext) {
    if (e->mUndoState != kCvMNew && e->mUndoState != kCvMDeleted) break;
    if (e->mUndoState == kCvMNew && !out.Add(e)) {
      CvOutOfMemory();
      return;
    }
  }
  for (T* r : *undo) {
    if (r->mUndoState != kCvMBackedUp) continue;
    CvMElement* s = r->mCopy;
    if (s != nullptr && s->mUndoState == kCvMBackedUp && !out.Add(s)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMMeshObj::GatherTouched() {
  for (CvArray<CvMElement*>& a : mExchange.mTouched) a.mCount = 0;
  CollectTouched(mExchange.mTouched[kCvKindVertex], mVertices, mUndoVertices);
  CollectTouched(mExchange.mTouched[kCvKindLine], mLines, mUndoLines);
  CollectTouched(mExchange.mTouched[kCvKindFace], mFaces, mUndoFaces);
  CollectTouched(mExchange.mTouched[kCvKindShader], mShaders, mUndoShaders);
  CollectTouched(mExchange.mTouched[kCvKindGroup], mGroups, mUndoGroups);
}

void CvMMeshObj::ResetTouchedStates() {
  for (CvArray<CvMElement*>& a : mExchange.mTouched) {
    for (CvMElement* e : a) e->mUndoState = kCvMUnchanged;
    a.mCount = 0;
  }
  mExchange.mStatesScattered = false;
}

// ---------------------------------------------------------------------------
// The bracket

void CvMMeshObj::CacheUndoScalars() {
  mSavedSymmetric = mSymmetric;
  mSavedHasSelVertices = mHasSelVertices;
  mSavedHasSelLines = mHasSelLines;
  mSavedHasSelFaces = mHasSelFaces;
  mSavedMarkCounter = mMarkCounter;
  mSavedSurfaceMode = mSurfaceMode;
  mSavedMangaOutline = mMangaOutline;
}

void CvMMeshObj::BeginEdit() {
  ++mGeometryTick;
  const int state = GetUndoState();
  if (state == kCvObjContentsSaved || state == kCvObjCreated) return;
  if (state != kCvObjTransformSaved) SaveForUndo();
  SaveMorphTransforms();
  CacheUndoScalars();
  SetUndoState(kCvObjContentsSaved);
}

// The made elements stand in the current lists' prefixes unless the states
// are scattered; the deleted and backed-up ones are in the undo lists. After
// an exchange the undo lists hold its other side, which the exchange has
// judged already (every edit after an undo or redo begins with a commit).
bool CvMMeshObj::EditChangesLinks() {
  if (mExchange.mListsJudged) return false;
  if (mExchange.mStatesScattered || mExchange.mLoadedStep >= 0) return true;
  return MadeAny(mVertices) || MadeAny(mLines) || MadeAny(mFaces) || MadeAny(mGroups) ||
         UndoListChangesLinks(mUndoVertices) || UndoListChangesLinks(mUndoLines) || UndoListChangesLinks(mUndoFaces) ||
         UndoListChangesLinks(mUndoGroups);
}

bool CvMMeshObj::LinksKnownWhole() { return mExchange.mLinksWhole && !EditChangesLinks(); }

void CvMMeshObj::EndEdit(bool keep) {
  ++mGeometryTick;
  // Closing the edit moves nothing: normals whole before stay whole.
  if (mMorphBases != nullptr) {
    for (CvMMorphBase* b : *mMorphBases) {
      if (b->mNormalsTick + 1 == mGeometryTick) b->mNormalsTick = mGeometryTick;
    }
  }
  if (mExchange.mLinksWhole && EditChangesLinks()) mExchange.mLinksWhole = false;
  CvMUndoRing& ring = mUndoRing;
  PickCacheCommit(false);
  if (keep) {
    DropUndoSteps(1);
    if (mExchanged != 0) {
      // The undo reached the state of the newest ring step already; its
      // redo side is dropped.
      GatherTouched();
      ClearUndoLists();
    } else {
      CV_ASSERT(ring.mRedoCount == 0);
      PushUndoStep();
      if (CvPending()) {
        CvBeep();
        return;
      }
      ring.mHead = Wrap(ring.mHead - 1, ring.mCapacity);
      ring.mUndoCount = std::min(ring.mUndoCount + 1, ring.mCapacity - 1);
    }
  } else {
    DropUndoSteps(0);
    // No step keeps the states: they are reset where they stand, without
    // the touched tables (a million new elements would need tens of MB).
    for (CvArray<CvMElement*>& a : mExchange.mTouched) a.mCount = 0;
    if (!mExchange.mStatesScattered) {
      ResetBackedUpStates(mUndoLines);
      ResetBackedUpStates(mUndoFaces);
      ResetBackedUpStates(mUndoShaders);
      ResetBackedUpStates(mUndoGroups);
    }
    FreeVertexBackups(mUndoVertices, !mExchange.mStatesScattered);
    ClearUndoLists();
    ResetCurrentStates(mVertices, mExchange.mStatesScattered);
    ResetCurrentStates(mLines, mExchange.mStatesScattered);
    ResetCurrentStates(mFaces, mExchange.mStatesScattered);
    ResetCurrentStates(mShaders, mExchange.mStatesScattered);
    ResetCurrentStates(mGroups, mExchange.mStatesScattered);
  }
  mExchanged = 0;
  mExchange.mListsJudged = false;
  mExchange.mKeptLinks = false;
  ClearRecheck();
  SaveTransform();
  ResetTouchedStates();
  SetUndoState(kCvObjClean);
  PickCacheCommit(true);
}

// ---------------------------------------------------------------------------
// Exchange of one element kind (C current, B undo)

template <class T>
void CvMMeshObj::ExchangeKind(CvMElementList<T>* c, CvMElementList<T>* b, int kind, bool strict) {
  CvMElement& cHead = Head(c);
  CvMElement& bHead = Head(b);

  // 1 to 3, and 7, in one walk of the undo list (a whole-mesh step holds a
  // backup of every element, so each walk costs a pass over all of them):
  // - elements made and deleted in the step vanish;
  // - a backup whose element was deleted later in the step goes back into
  //   that element, which stays deleted, and vanishes. Only backups are
  //   asked: a deleted element's own copy link may be left over from an
  //   older step;
  // - deleted elements return to the place they left (the latest deleted
  //   first, so that each finds the element it stood behind), or to the
  //   front when they stood first;
  // - backed-up pairs swap contents; each keeps its own list links.
  // No decision depends on what another element's turn changed: restoring
  // and swapping leave every state as it was, and moving a deleted element
  // leaves its contents alone.
  // Without a loaded table the returned elements are also listed, so that
  // they can be made new below without a second walk through them (when
  // the list cannot grow, that walk is taken after all).
  CvArray<CvMElement*>& returned = mExchange.mTouched[kind];
  returned.mCount = 0;
  bool listed = mExchange.mLoadedStep < 0;
  // An element put back behind another stands outside the touched prefix:
  // the next walks of this mesh take whole lists.
  bool placedInside = false;
  if constexpr (std::is_same_v<T, CvMFace>) sTouchedFacesWithRefs = 0;
  bool& changedLinks = sExchangeChangedLinks[kind];
  changedLinks = false;
  // The current elements whose contents this walk changes, for the
  // selection rules after the exchange.
  CvArray<CvMElement*>& recheck = mExchange.mRecheck[kind];
  bool& recheckAll = mExchange.mRecheckAll[kind];
  auto noteChanged = [&](CvMElement* e) {
    if constexpr (std::is_same_v<T, CvMVertex> || std::is_same_v<T, CvMLine>) {
      if (recheckAll) return;
      if (recheck.mCount >= kRecheckMost || !recheck.Add(e)) recheckAll = true;
    }
  };
  for (CvMElement* p = bHead.mNext; p != nullptr;) {
    CvMElement* next = p->mNext;
    if (p->mUndoState == kCvMNewDeleted) {
      p->UnlinkFromList();
      delete static_cast<T*>(p);
    } else if (p->mUndoState == kCvMDeleted) {
      if (PutBack(cHead, p)) placedInside = true;
      changedLinks = true;
      noteChanged(p);
      CountLineRefs(static_cast<T*>(p));
      if (listed && !returned.Add(p)) listed = false;
    } else if (p->mUndoState == kCvMBackedUp) {
      CvMElement* q = p->mCopy;
      if (q != nullptr && q->mUndoState == kCvMDeleted) {
        CvMElement* const place = q->mCopy;
        RestoreContents(static_cast<T*>(p), static_cast<T*>(q));
        q->mUndoState = kCvMDeleted;
        q->mCopy = place;
        CountLineRefs(static_cast<T*>(q));
        p->UnlinkFromList();
        delete static_cast<T*>(p);
      } else {
        if (q == nullptr || q->mUndoState != kCvMBackedUp) {
          sExchangeFault[kind] = __LINE__;
          return;
        }
        if (!changedLinks && ChecksDiffer(static_cast<const T*>(p), static_cast<const T*>(q))) changedLinks = true;
        SwapContents(static_cast<T*>(p), static_cast<T*>(q));
        p->mCopy = q;
        noteChanged(q);
        CountLineRefs(static_cast<T*>(q));
      }
    } else if (strict) {
      sExchangeFault[kind] = __LINE__;  // only deleted elements and backups belong here
      return;
    }
    p = next;
  }
  // 4 and 6. New elements leave for the undo list as deleted ones, each
  // keeping its place. They stand in the current list's prefix (among the
  // elements just returned), or in the table just loaded; the returned
  // elements keep their deleted state until the new ones left, so that the
  // walks cannot take them out. 5. Then the returned elements count as new
  // on this side: the listed ones at once, otherwise by a walk.
  auto takeOut = [&](CvMElement* e) {
    CvMElement* const place = CvMListOps::PlaceOf(e);
    MoveToFront(bHead, e);
    e->mUndoState = kCvMDeleted;
    e->mCopy = place;
    changedLinks = true;
  };
  const bool scattered = mExchange.mStatesScattered;
  if (mExchange.mLoadedStep < 0) {
    for (CvMElement* e = cHead.mNext; e != nullptr;) {
      CvMElement* next = e->mNext;
      if (e->mUndoState == kCvMNew) {
        takeOut(e);
      } else if (e->mUndoState != kCvMDeleted && !scattered) {
        break;
      }
      e = next;
    }
  } else {
    for (CvMElement* e = cHead.mNext; e != nullptr;) {
      CvMElement* next = e->mNext;
      if (!scattered && e->mUndoState != kCvMNew && e->mUndoState != kCvMDeleted) break;
      if (e->mUndoState == kCvMNew) takeOut(e);
      e = next;
    }
    const CvMUndoStep& step = mUndoRing.mSteps[mExchange.mLoadedStep];
    for (int i = 0; i < step.mCounts[kind]; ++i) {
      CvMElement* e = step.mStates[kind][i].mElement;
      if (e->mUndoState == kCvMNew) takeOut(e);
    }
  }
  if (listed) {
    for (CvMElement* r : returned) r->mUndoState = kCvMNew;
  } else {
    for (CvMElement* e = cHead.mNext; e != nullptr; e = e->mNext) {
      if (e->mUndoState == kCvMDeleted) {
        e->mUndoState = kCvMNew;
      } else if (!scattered && !placedInside) {
        break;
      }
    }
  }
  returned.mCount = 0;
  mExchange.mPlacedInside[kind] = placedInside;
}

void CvMMeshObj::ExchangeGroups(CvMGroupList* current, CvMGroupList* undo) {
  ExchangeKind(current, undo, kCvKindGroup, true);
}
void CvMMeshObj::ExchangeShaders(CvMShaderList* current, CvMShaderList* undo) {
  ExchangeKind(current, undo, kCvKindShader, true);
}
void CvMMeshObj::ExchangeVertices(CvMVertexList* current, CvMVertexList* undo) {
  ExchangeKind(current, undo, kCvKindVertex, false);
}
void CvMMeshObj::ExchangeLines(CvMLineList* current, CvMLineList* undo) {
  ExchangeKind(current, undo, kCvKindLine, true);
}
void CvMMeshObj::ExchangeFaces(CvMFaceList* current, CvMFaceList* undo) {
  ExchangeKind(current, undo, kCvKindFace, true);
}

namespace {

void RelinkFace(CvMFace* f) {
  if (f->LineRefs() == nullptr) return;
  for (CvMFaceLineRef* item : *f->LineRefs()) {
    item->mFace = f;
    if (item->mLine != nullptr) item->mLine->SetRefItem(item);
  }
}

}  // namespace

void CvMMeshObj::RelinkFaceLineRefs() {
  for (CvMFace* f : *mFaces) RelinkFace(f);
}

void CvMMeshObj::RelinkTouchedFaceLineRefs() {
  const bool none = sTouchedFacesWithRefs == 0;
  sTouchedFacesWithRefs = -1;
  if (none) return;
  // Only faces that moved or swapped contents got new reference items.
  CvArray<CvMElement*>& faces = mExchange.mTouched[kCvKindFace];
  faces.mCount = 0;
  CollectTouched(faces, mFaces, mUndoFaces);
  for (CvMElement* f : faces) RelinkFace(static_cast<CvMFace*>(f));
  faces.mCount = 0;
}

void CvMMeshObj::ClearRecheck() {
  for (int k = 0; k < kCvKindCount; ++k) {
    mExchange.mRecheck[k].mCount = 0;
    mExchange.mRecheckAll[k] = false;
  }
  mExchange.mRecheckPending = false;
}

void CvMMeshObj::ExchangeUndo(bool redo) {
  ++mGeometryTick;
  mExchange.mKeptLinks = false;
  // The pick layout takes in the running edit first; after the exchange it
  // follows it or is dropped (see the end).
  PickCacheCommit(false);
  // Elements listed by an exchange whose rules have not run may leave the
  // mesh with this one, or be freed with a ring step: the rules then walk
  // all lines.
  if (mExchange.mRecheckPending) {
    for (bool& all : mExchange.mRecheckAll) all = true;
  } else {
    ClearRecheck();
  }
  if (redo && mExchanged == 0) {
    StepUndoRing(true);
  } else if (!redo && mExchanged != 0) {
    StepUndoRing(false);
  }
  // A failed ring step left the lists as they were: exchanging them now
  // would move the wrong way.
  if (CvPending()) {
    InvalidatePickCache();
    return;
  }

  // A kind's walk that finds a broken undo list notes the line of the
  // check and stops. The kinds may run on other threads: the program ends
  // from this one, after the join.
  for (int& line : sExchangeFault) line = 0;
  auto endOnFault = [] {
    for (int line : sExchangeFault) {
      if (line != 0) {
        CvSetAssertText(__FILE__, line);
        CvRaiseError();
      }
    }
  };
  ExchangeGroups(mGroups, mUndoGroups);
  ExchangeShaders(mShaders, mUndoShaders);
  endOnFault();
  sTouchedFacesWithRefs = -1;
  // Vertices, lines and faces exchange independently: each walk moves,
  // swaps and frees elements of its own kind only (no contents are
  // followed into other elements). Large exchanges are walks of long
  // chains through memory, so the three kinds go side by side. No walk may
  // then take a block from a pool (a new block would change the tables the
  // others look their slots up in): vertex and line copies never do, face
  // corner blocks change hands, and the normal blocks some faces copy are
  // taken here first (without them, the kinds go one after the other).
  bool sideBySide =
      ListsHoldAtLeast({&Head(mUndoVertices), &Head(mUndoLines), &Head(mUndoFaces)}, kParallelExchangeFrom);
  NormalBlocks normals;
  if (sideBySide && CvMBlockPool::FaceNormalPool().mBlocks != nullptr) {
    try {
      size_t copies = 0;
      sideBySide = CountNormalCopies(mUndoFaces, &copies);
      if (sideBySide) {
        normals.mBlocks.resize(copies);
        sideBySide = CvMBlockPool::FaceNormalPool().TakeMany(normals.mBlocks.data(), normals.mBlocks.size());
      }
    } catch (const std::bad_alloc&) {
      sideBySide = false;
    }
    if (!sideBySide) normals.mBlocks.clear();
  }
  if (sideBySide) {
    sNormalBlocks = &normals;
    CvForkJoinOwnPools(3, [&](int part, int) {
      if (part == 0) {
        ExchangeLines(mLines, mUndoLines);
      } else if (part == 1) {
        ExchangeFaces(mFaces, mUndoFaces);
      } else {
        ExchangeVertices(mVertices, mUndoVertices);
      }
    });
    sNormalBlocks = nullptr;
    for (size_t i = normals.mUsed; i < normals.mBlocks.size(); ++i) {
      CvMBlockPool::FaceNormalPool().Release(normals.mBlocks[i]);
    }
  } else {
    ExchangeVertices(mVertices, mUndoVertices);
    ExchangeLines(mLines, mUndoLines);
    ExchangeFaces(mFaces, mUndoFaces);
  }
  endOnFault();
  bool changedLinks = false;
  for (int kind : {kCvKindVertex, kCvKindLine, kCvKindFace, kCvKindGroup}) {
    if (sExchangeChangedLinks[kind]) changedLinks = true;
  }
  if (changedLinks) mExchange.mLinksWhole = false;
  mExchange.mKeptLinks = !changedLinks;
  mExchange.mLoadedStep = -1;
  // A step that made, deleted or relinked nothing leaves every element in
  // its place with its links: the pick layout stays, and takes in the
  // vertices whose contents (screen positions with them) swapped. Any
  // other step drops it, to be built at the next pick.
  bool picksHold = !mExchange.mRecheckAll[kCvKindVertex];
  for (int kind : {kCvKindVertex, kCvKindLine, kCvKindFace, kCvKindGroup}) {
    if (sExchangeChangedLinks[kind] || mExchange.mPlacedInside[kind]) picksHold = false;
  }
  if (mPickCache != nullptr) {
    if (picksHold) {
      mPickCache->TakeInExchange(*this, mExchange.mRecheck[kCvKindVertex]);
    } else {
      mPickCache->Invalidate();
    }
  }
  for (bool& placed : mExchange.mPlacedInside) {
    if (placed) mExchange.mStatesScattered = true;
    placed = false;
  }
  RelinkTouchedFaceLineRefs();
  mExchange.mRecheckPending = true;

  std::swap(mSymmetric, mSavedSymmetric);
  std::swap(mSurfaceMode, mSavedSurfaceMode);
  std::swap(mMangaOutline, mSavedMangaOutline);
  // The selection caches swap with their saved copies: each answer (or
  // "not known") describes the side it was taken on, and every selection
  // flag the step changed was backed up and changes back with it. A change
  // of flags since the saved answers were taken left them unknown (see
  // InvalidateSelectionCache).
  std::swap(mHasSelVertices, mSavedHasSelVertices);
  std::swap(mHasSelLines, mSavedHasSelLines);
  std::swap(mHasSelFaces, mSavedHasSelFaces);
  // Marks handed out on either side must stay unused.
  if (mSavedMarkCounter > mMarkCounter) mMarkCounter = mSavedMarkCounter;

  SwapUndoCopy();
  SwapMorphTransforms();
  InvalidateGeometry();
  mExchanged = redo ? 0 : 1;
  mExchange.mListsJudged = true;
}

// ---------------------------------------------------------------------------
// Roll-back of a failed command

void CvMMeshObj::RevertEdit() {
  InvalidatePickCache();
  // A commit precedes every command, so an edit that can fail starts from
  // an unexchanged live step.
  if (GetUndoState() != kCvObjContentsSaved || mExchanged != 0) return;
  ExchangeUndo(false);
  GatherTouched();
  ClearUndoLists();
  ResetTouchedStates();
  mExchanged = 0;
  mExchange.mListsJudged = false;
  mExchange.mKeptLinks = false;
  ClearRecheck();
  // The next push stores the saved copies as this step's caches.
  CacheUndoScalars();
  SaveTransform();
  SetUndoState(kCvObjClean);
}
