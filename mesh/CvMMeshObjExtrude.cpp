// Extend, extrude and copy-and-separate are built from the operations here:
// the selected faces and lines are copied into a new mesh, the copy is
// moved, the region's faces may be deleted, the copy is merged back and
// every source vertex is joined to its copy by a new line. Merging also
// moves the elements of one mesh into another in general.
//
// During an extrude the copy link of a source vertex, line or face names its
// copy; it still does after the copy has been merged back, which is how the
// joining lines find their pairs.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMMorph.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvwalk::Append;
using cvwalk::FreshMark;

namespace {

template <class T>
T* CopyLink(T* e) {
  return e != nullptr ? static_cast<T*>(e->mCopy) : nullptr;
}

// The first line stamped `mark` from `from` on, turning round v forward or
// backward; the line itself ends the walk at the latest. Null when the fan
// is broken (no stamped line within the fan's length).
CvMLine* NearestStamped(CvMLine* from, const CvMVertex* v, int64_t mark, bool forward) {
  CvMLine* l = from;
  for (int i = 0; i <= v->mLineCount; ++i) {
    if (l->mMark == mark) return l;
    l = forward ? l->NextAroundVertex(v) : l->PrevAroundVertex(v);
  }
  return nullptr;
}

// The last element of a list (its sentinel when it is empty).
template <class T>
CvMElement* LastOf(CvMElementList<T>* list) {
  CvMElement* tail = &list->mSentinel;
  while (tail->mNext != nullptr) tail = tail->mNext;
  return tail;
}

// `from`'s elements join the end of `to`, after `tail`, its last element;
// `from` is left empty.
template <class T>
void AppendList(CvMElementList<T>* to, CvMElement* tail, CvMElementList<T>* from) {
  CvMElement* first = from->mSentinel.mNext;
  if (first == nullptr) return;
  tail->mNext = first;
  first->mPrev = tail;
  to->mCount += from->mCount;
  from->mSentinel.mNext = nullptr;
  from->mCount = 0;
}

template <class T, class Owner>
void SetOwners(CvMElementList<T>* list, Owner* owner) {
  for (T* e : *list) e->mOwner = owner;
}

// Runs independent walks over element lists (`items` elements in all), side
// by side on a few threads when the machine has idle cores, each thread
// taking the next walk not yet taken (give the longest first). The walks
// are called through plain pointers to the callers' lambdas: nothing
// allocated.
template <class... Walks>
void RunWalks(size_t items, Walks&&... walks) {
  struct Walk {
    void* self;
    void (*run)(void*);
  };
  const Walk list[] = {Walk{static_cast<void*>(&walks),
                            [](void* w) { (*static_cast<std::remove_reference_t<Walks>*>(w))(); }}...};
  constexpr int kCount = static_cast<int>(sizeof...(Walks));
  const int parts = std::min(CvIdleWorkerCount(items), kCount);
  CvForkJoinChunks(parts, kCount, [&](int k, int) { list[k].run(list[k].self); });
}

bool IsGone(const CvMElement* e) { return e->mUndoState == kCvMDeleted || e->mUndoState == kCvMNewDeleted; }

}  // namespace

void CvMMeshObj::ClearCopyLinks() {
  for (CvMVertex* v : *mVertices) v->mCopy = nullptr;
  for (CvMLine* l : *mLines) l->mCopy = nullptr;
  for (CvMFace* f : *mFaces) f->mCopy = nullptr;
}

CvMMeshObj* CvMMeshObj::CopySelectionToNewMesh(const CvArray<CvMFace*>& faces, const CvArray<CvMLine*>& lines) {
  const int64_t selected = FreshMark(this);
  const int64_t ringDone = FreshMark(this);
  ClearCopyLinks();
  for (CvMFace* f : faces) {
    if (f->LineRefs() != nullptr && !f->LineRefs()->IsEmpty()) {
      // A copied face may not carry line references.
      CV_REFUSE();
      return nullptr;
    }
    f->mMark = selected;
    CvMLine* fl[3];
    CvMVertex* fc[3];
    f->GetLines(fl);
    f->GetCorners(fc);
    for (int i = 0; i < 3; ++i) {
      fl[i]->mMark = selected;
      if (fl[i]->Group() != nullptr) fl[i]->Group()->mMark = selected;
      fc[i]->mMark = selected;
      if (fc[i]->Group() != nullptr) fc[i]->Group()->mMark = selected;
    }
    if (f->mShader != nullptr) f->mShader->mMark = selected;
  }
  for (CvMLine* l : lines) {
    l->mMark = selected;
    l->mV0->mMark = selected;
    l->mV1->mMark = selected;
  }

  CvMMeshObj* out = new (std::nothrow) CvMMeshObj();
  if (out == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  out->SetNewLineStyle(NewLineStyle());
  auto fail = [&]() -> CvMMeshObj* {
    delete out;
    return nullptr;
  };
  if (CvPending()) return fail();
  CvMObject::CopyTo(out);
  out->SetSymmetric(GetSymmetric());
  out->SetTolerance(GetTolerance());
  out->SetMarkCounter(GetMarkCounter());

  for (CvMVertex* v : *mVertices) {
    if (v->mMark != selected) continue;
    CvMVertex* c = out->NewVertexAt(v->mPos);
    if (c == nullptr) return fail();
    v->CopyAttributesTo(c);
    v->mCopy = c;
  }
  for (CvMLine* l : *mLines) {
    if (l->mMark != selected) continue;
    CvMLine* c = out->ConnectVertices(CopyLink(l->mV0), CopyLink(l->mV1));
    if (c == nullptr) return fail();
    l->CopyAttributesTo(c);
    l->mCopy = c;
  }
  // Each wing of a copy is the copy of the nearest copied line around the
  // same end in the same turning direction.
  for (CvMLine* l : *mLines) {
    if (l->mMark != selected) continue;
    CvMLine* c = CopyLink(l);
    CvMLine* w[4] = {NearestStamped(l->mNextAtV0, l->mV0, selected, true),
                     NearestStamped(l->mPrevAtV0, l->mV0, selected, false),
                     NearestStamped(l->mPrevAtV1, l->mV1, selected, false),
                     NearestStamped(l->mNextAtV1, l->mV1, selected, true)};
    for (CvMLine* x : w) {
      if (x == nullptr || x->mCopy == nullptr) {
        CV_REFUSE();
        return fail();
      }
    }
    c->mNextAtV0 = CopyLink(w[0]);
    c->mPrevAtV0 = CopyLink(w[1]);
    c->mPrevAtV1 = CopyLink(w[2]);
    c->mNextAtV1 = CopyLink(w[3]);
  }
  for (CvMFace* f : *mFaces) {
    if (f->mMark != selected) continue;
    CvMLine* fl[3];
    f->GetLines(fl);
    CvMFace* c = out->NewFaceFromLines(CopyLink(fl[0]), CopyLink(fl[1]), CopyLink(fl[2]), f->mShader);
    if (c == nullptr) return fail();
    c->mFaceFlags = f->mFaceFlags;
    if (c->mCornerUV != nullptr && f->mCornerUV != nullptr) {
      std::memcpy(c->mCornerUV->mUV, f->mCornerUV->mUV, sizeof c->mCornerUV->mUV);
    }
    f->mCopy = c;
  }
  // Every material and group comes along, new in the copy.
  for (CvMShader* s : *mShaders) {
    CvMShader* c = s->Clone();
    if (c == nullptr) return fail();
    c->mUndoState = kCvMNew;
    c->mCopy = nullptr;
    c->mOwner = out->mUndoShaders;
    out->mShaders->PushFront(c);
  }
  for (CvMGroup* g : *mGroups) {
    CvMGroup* c = g->Clone();
    if (c == nullptr) return fail();
    c->mUndoState = kCvMNew;
    c->mCopy = nullptr;
    c->mOwner = out->mUndoGroups;
    out->mGroups->PushFront(c);
  }
  for (CvMVertex* v : *out->mVertices) v->SetGroup(CopyLink(v->Group()));
  for (CvMLine* l : *out->mLines) l->SetGroup(CopyLink(l->Group()));
  for (CvMFace* f : *out->mFaces) {
    if (f->mShader != nullptr) f->SetShader(CopyLink(f->mShader));
  }
  for (CvMGroup* g : *out->mGroups) g->mParentGroup = CopyLink(g->mParentGroup);
  if (CvPending()) return fail();
  // Linked copies inside the selection stay linked in the copy.
  for (CvMVertex* v : *mVertices) {
    if (v->mMark != selected) continue;
    v->mMark = ringDone;
    for (CvMVertex* m : CvMRing(v)) {
      if (m == v || m->mMark != selected) continue;
      CopyLink(v)->JoinRing(CopyLink(m));
      m->mMark = ringDone;
    }
  }
  if (CvPending()) return fail();
  out->MergeBoundaryLinePairsAll();
  if (CvPending()) return fail();
  CvArray<CvMLine*> outLines(64);
  CvArray<CvMVertex*> outVertices(64);
  out->CollectAllElements(nullptr, &outLines, &outVertices);
  if (CvPending()) return fail();
  out->MergeLinkedCopies(&outLines, &outVertices);
  if (CvPending()) return fail();
  out->InvalidateGeometry();
  return out;
}

void CvMMeshObj::OffsetVertices(int kind, double distance, const CvVec3& vector) {
  auto keepCentre = [](CvMVertex* v) {
    if (v->mFlags & kCvVtxCentre) v->mPos.x = 0.0;
  };
  if (kind == 1) {
    CvVec3 n{0.0, 0.0, 0.0};
    for (CvMVertex* v : *mVertices) n = cvm::Add(n, v->ComputeNormal());
    CvVec3Normalize(&n);
    for (CvMVertex* v : *mVertices) {
      v->mPos = cvm::Add(v->mPos, cvm::Scale(n, distance));
      keepCentre(v);
    }
  } else if (kind == 2 || kind == 3) {
    CvArray<CvVec3> normals(mVertices->mCount > 0 ? mVertices->mCount : 8);
    for (CvMVertex* v : *mVertices) {
      if (!normals.Add(v->ComputeNormal())) {
        CvOutOfMemory();
        return;
      }
    }
    int i = 0;
    for (CvMVertex* v : *mVertices) {
      v->mPos = cvm::Add(v->mPos, cvm::Scale(normals[i++], distance));
      keepCentre(v);
    }
    // Linked copies moved apart by their own normals meet again.
    for (CvMVertex* v : *mVertices) v->AverageRingPosition();
  } else {
    for (CvMVertex* v : *mVertices) {
      v->mPos = cvm::Add(v->mPos, vector);
      keepCentre(v);
    }
  }
  InvalidateGeometry();
}

void CvMMeshObj::DeleteSelectedRegionFaces() {
  CvArray<CvMLine*> inner(64);
  CvArray<CvMFace*> region(64);
  CvArray<CvMLine*> twins(4);
  for (CvMLine* l : *mLines) {
    if (!(l->mFlags & kCvLineSelected) || l->mFaceA == nullptr || l->mFaceB == nullptr) continue;
    if (!l->mFaceA->AllLinesSelected() || !l->mFaceB->AllLinesSelected()) continue;
    twins.mCount = 0;
    if (!l->CollectLinkedTwins(twins)) return;
    if (twins.mCount == 1 && !Append(&inner, l)) return;
  }
  for (CvMFace* f : *mFaces) {
    if (f->AllLinesSelected() && !Append(&region, f)) return;
  }
  for (CvMFace* f : region) f->Delete(2);
  for (CvMLine* l : inner) l->Delete(2);
  InvalidateGeometry();
}

void CvMMeshObj::MergeMesh(CvMMeshObj* other, const CvMatrix& m, CvArray<CvMFace*>* mine,
                           CvArray<CvMFace*>* theirs) {
  if (other->GetMarkCounter() > GetMarkCounter()) SetMarkCounter(other->GetMarkCounter());
  // The face lists get their room first, so that nothing fails once
  // elements move. Then each list is walked once, the walks side by side
  // when the machine has idle cores: this mesh's lists for their ends (its
  // faces also into `mine`, its vertices also for the centre flag), and the
  // other mesh's lists to move their elements over (its vertices also
  // through the transform, its faces also into `theirs`). Each walk writes
  // only its own elements and variables.
  if ((mine != nullptr && !mine->Reserve(std::max(0, mFaces->mCount))) ||
      (theirs != nullptr && !theirs->Reserve(std::max(0, other->mFaces->mCount)))) {
    CvOutOfMemory();
    return;
  }
  const size_t items = static_cast<size_t>(std::max(0, mVertices->mCount) + std::max(0, mLines->mCount) +
                                           std::max(0, mFaces->mCount) + std::max(0, other->mVertices->mCount) +
                                           std::max(0, other->mLines->mCount) + std::max(0, other->mFaces->mCount));
  CvMElement* faceTail = &mFaces->mSentinel;
  CvMElement* vertexTail = &mVertices->mSentinel;
  CvMElement* lineTail = &mLines->mSentinel;
  bool mineListed = true, theirsListed = true, centre = false, otherCentre = false;
  RunWalks(
      items, [&] { lineTail = LastOf(mLines); }, [&] { SetOwners(other->mLines, mUndoLines); },
      [&] {
        for (CvMFace* f : *mFaces) {
          if (mine != nullptr && !mine->Add(f)) mineListed = false;
          faceTail = f;
        }
      },
      [&] {
        for (CvMFace* f : *other->mFaces) {
          if (theirs != nullptr && !theirs->Add(f)) theirsListed = false;
          f->mOwner = mUndoFaces;
        }
      },
      [&] {
        for (CvMVertex* v : *mVertices) {
          centre = centre || (v->mFlags & kCvVtxCentre) != 0;
          vertexTail = v;
        }
      },
      [&] {
        for (CvMVertex* v : *other->mVertices) {
          const CvVec3 p = v->mPos;
          CvMatrixTransformPoint(&m, &p, &v->mPos);
          if (v->mFlags & kCvVtxCentre) {
            v->mPos.x = 0.0;
            otherCentre = true;
          }
          v->mOwner = mUndoVertices;
        }
      },
      [&] {
        SetOwners(other->mShaders, mUndoShaders);
        SetOwners(other->mGroups, mUndoGroups);
      });
  if (!mineListed || !theirsListed) CvOutOfMemory();  // the room made above holds them all
  centre = centre || otherCentre;
  AppendList(mVertices, vertexTail, other->mVertices);
  AppendList(mLines, lineTail, other->mLines);
  AppendList(mFaces, faceTail, other->mFaces);
  AppendList(mShaders, LastOf(mShaders), other->mShaders);
  AppendList(mGroups, LastOf(mGroups), other->mGroups);
  // New elements now stand behind old ones: the undo exchange must look at
  // every element.
  MarkStatesScattered();
  other->InvalidateGeometry();
  // The other mesh's libraries follow its vertices into this mesh; a
  // library this mesh has already keeps its own base.
  if (other->HasMorphBases()) {
    other->TransformMorphBases(m);
    RemoveMorphBasesOf(other);
    CvArray<CvMMorphBase*> bases(8);
    for (CvMMorphBase* b : *other->mMorphBases) {
      if (!Append(&bases, b)) return;
    }
    for (int i = bases.mCount - 1; i >= 0; --i) {
      bases[i]->UnlinkFromList();
      --other->mMorphBases->mCount;
      AddMorphBase(bases[i]);
    }
  }
  InvalidateGeometry();
  SetSymmetric(centre ? 1 : 0);
}

void CvMMeshObj::ConnectVerticesToCopies(CvArray<CvMLine*>* out) {
  // The pairs are read first: a backup taken while joining would take over
  // the copy link of an element not yet backed up.
  CvArray<CvMVertex*> pairs(64);
  for (CvMVertex* v : *mVertices) {
    CvMVertex* c = CopyLink(v);
    if (c == nullptr || IsGone(c) || FindLineBetweenRings(v, c) != nullptr) continue;
    if (!Append(&pairs, v) || !Append(&pairs, c)) return;
  }
  if (CvPending()) return;
  CvArray<CvMVertex*> joined(64);
  for (int i = 0; i + 1 < pairs.mCount; i += 2) {
    CvMVertex* v = pairs[i];
    CvMVertex* c = pairs[i + 1];
    // An earlier joining line may have linked these rings already.
    if (FindLineBetweenRings(v, c) != nullptr) continue;
    CvMLine* l = ConnectVertices(v, c);
    if (l == nullptr || !Append(out, l) || !Append(&joined, v) || !Append(&joined, c)) return;
  }
  MergeLinkedCopies(nullptr, &joined);
}
