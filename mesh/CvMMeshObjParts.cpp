// Whole connected parts of a mesh: turning the facing of faces over (every
// face, selected regions, the regions facing away from an eye point, the
// part of one vertex), collecting a part, deleting it, moving it into a new
// mesh object and splitting a mesh into one object per part.
//
// A part is what is reachable from a vertex through lines, optionally also
// through the rings of linked copies. The floods stamp the mesh's current
// mark; callers advance the counter before and after. Floods run on work
// lists, so a long chain of vertices needs no deep call stack.
//
// The facing of a face is carried by its lines: reversing a line swaps its
// faces and its wings at both ends, and a face whose lines are all reversed
// runs the other way round (its corners 0 and 1 change places, and what it
// keeps per corner follows them).
#include <new>
#include <utility>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMMorph.h"
#include "core/CvMVecOps.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvwalk::Append;
using cvwalk::IsPresent;
using cvwalk::FreshMark;

namespace {

void ReverseLineSides(CvMLine* l) {
  std::swap(l->mFaceA, l->mFaceB);
  std::swap(l->mNextAtV0, l->mPrevAtV0);
  std::swap(l->mNextAtV1, l->mPrevAtV1);
}

// Corners 0 and 1 change places: texture coordinates, stored normals,
// normal sources and the texture marks of the two corners follow.
void ReverseCornerData(CvMFace* f) {
  if (f->mCornerUV != nullptr) {
    std::swap(f->mCornerUV->mUV[0][0], f->mCornerUV->mUV[1][0]);
    std::swap(f->mCornerUV->mUV[0][1], f->mCornerUV->mUV[1][1]);
  }
  if (f->CornerNormals() != nullptr) std::swap(f->CornerNormals()->mNormal[0], f->CornerNormals()->mNormal[1]);
  std::swap(f->mCornerFlags[0], f->mCornerFlags[1]);
  const uint8_t flags = f->mFaceFlags;
  uint8_t swapped = static_cast<uint8_t>(flags & ~(0x4 | 0x8 | 0x20 | 0x40));
  if (flags & 0x4) swapped |= 0x8;
  if (flags & 0x8) swapped |= 0x4;
  if (flags & 0x20) swapped |= 0x40;
  if (flags & 0x40) swapped |= 0x20;
  f->mFaceFlags = swapped;
}

// Whether the part can leave the mesh as it stands: it holds its rings and
// every line around its vertices, and no line reference, attached vertex
// or face-line record ties it to what stays.
bool LeavesAsItStands(const CvArray<CvMVertex*>& vertices, const CvArray<CvMLine*>& lines,
                      const CvArray<CvMFace*>& faces) {
  for (CvMFace* f : faces) {
    if (f->LineRefs() != nullptr && !f->LineRefs()->IsEmpty()) return false;
  }
  for (CvMLine* l : lines) {
    if (l->Attached() != nullptr || l->RefItem() != nullptr) return false;
  }
  for (CvMVertex* v : vertices) {
    if (v->OnLine() != nullptr) return false;
  }
  return true;
}

// A whole connected part (its elements stamped with `mark`) goes with undo
// states. Nothing that stays names
// its elements, so they move to the undo lists untouched: undo brings them
// back as they were and no backup copies are needed. A partner outside the
// part forgets its partner (backed up first). A part tied to the rest by
// line references or attached vertices is taken apart element by element,
// after backing up its own lines and vertices, which covers every element
// those deletions touch. False after a failure.
bool DeletePartElements(int64_t mark, const CvArray<CvMVertex*>& vertices, const CvArray<CvMLine*>& lines,
                        const CvArray<CvMFace*>& faces) {
  if (LeavesAsItStands(vertices, lines, faces)) {
    for (CvMVertex* v : vertices) {
      CvMVertex* p = v->mPartner;
      if (p == nullptr || p->mMark == mark || p->mPartner != v || p->IsDeleted()) continue;
      p->SaveUndoCopy();
      if (CvPending()) return false;
      p->mPartner = nullptr;
    }
    for (CvMFace* f : faces) CvMCow::MoveToUndoList(f, __FILE__, __LINE__);
    for (CvMLine* l : lines) CvMCow::MoveToUndoList(l, __FILE__, __LINE__);
    for (CvMVertex* v : vertices) CvMCow::MoveToUndoList(v, __FILE__, __LINE__);
    return !CvPending();
  }
  for (CvMLine* l : lines) {
    l->SaveUndoCopy();
    if (CvPending()) return false;
  }
  for (CvMVertex* v : vertices) {
    v->SaveUndoCopy();
    if (CvPending()) return false;
  }
  for (CvMFace* f : faces) f->Delete(2);
  for (CvMLine* l : lines) l->Delete(1);
  for (CvMVertex* v : vertices) {
    if (IsPresent(v)) v->Delete();
  }
  return !CvPending();
}

}  // namespace

// ---------------------------------------------------------------------------
// Floods

void CvMMeshObj::CollectConnected(CvMVertex* start, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                                  CvArray<CvMFace*>* faces, bool followRings) {
  const int64_t mark = mMarkCounter;
  CvArray<CvMVertex*> work(64);
  auto visit = [&](CvMVertex* v) {
    if (v->mMark == mark) return true;
    v->mMark = mark;
    if (!Append(vertices, v)) return false;
    if (!work.Add(v)) {
      CvOutOfMemory();
      return false;
    }
    return true;
  };
  if (!visit(start)) return;
  while (work.mCount > 0) {
    CvMVertex* v = work.mItems[--work.mCount];
    bool ok = true;
    cvwalk::ForLinesAround(v, [&](CvMLine* l) {
      if (l->mMark != mark) {
        l->mMark = mark;
        if (!Append(lines, l)) return ok = false;
        for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
          if (f == nullptr || f->mMark == mark) continue;
          f->mMark = mark;
          if (!Append(faces, f)) return ok = false;
        }
      }
      return ok = visit(l->OtherEnd(v));
    });
    if (!ok) return;
    if (!followRings) continue;
    for (CvMVertex* m : CvMRing(v)) {
      if (m != v && !visit(m)) return;
    }
  }
}

void CvMMeshObj::ConnectedPartAlt(CvMVertex* start, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                                  CvArray<CvMFace*>* faces) {
  CollectConnected(start, vertices, lines, faces, false);
}

void CvMMeshObj::CollectPartWithGroups(CvMVertex* start, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                                       CvArray<CvMFace*>* faces, CvArray<CvMShader*>* materials) {
  const int64_t mark = mMarkCounter;
  CvArray<CvMVertex*> local(64);
  CvArray<CvMVertex*>* got = vertices != nullptr ? vertices : &local;
  int from = got->mCount;
  CollectConnected(start, got, lines, faces, true);
  if (CvPending()) return;
  // Parts sharing a vertex group, or groups of one group tree, are one part:
  // the families of the groups met are stamped, then every vertex of a
  // stamped group brings its part, until no new group turns up.
  for (;;) {
    bool newGroup = false;
    for (int i = from; i < got->mCount; ++i) {
      CvMGroup* g = (*got)[i]->Group();
      if (g == nullptr || g->mMark == mark) continue;
      CollectGroupTree(g, nullptr);
      if (CvPending()) return;
      newGroup = true;
    }
    from = got->mCount;
    if (!newGroup) break;
    for (CvMVertex* v : *mVertices) {
      if (v->mMark == mark || v->Group() == nullptr || v->Group()->mMark != mark) continue;
      CollectConnected(v, got, lines, faces, true);
      if (CvPending()) return;
    }
  }
  if (materials == nullptr) return;
  for (CvMFace* f : *mFaces) {
    CvMShader* s = f->mShader;
    if (s == nullptr || s->mMark == mark) continue;
    s->mMark = mark;
    if (!Append(materials, s)) return;
  }
}

// ---------------------------------------------------------------------------
// Facing

void CvMMeshObj::FlipLines(int count, CvMLine* const* lines) {
  const int64_t mark = FreshMark(this);
  for (int i = 0; i < count; ++i) {
    CvMLine* l = lines[i];
    l->SaveUndoCopy();
    if (CvPending()) return;
    for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
      if (f == nullptr || f->mMark == mark) continue;
      f->mMark = mark;
      f->SaveUndoCopy();
      if (CvPending()) return;
      if (CvMShaderHasTexturePixels(f->mShader) && f->mCornerUV == nullptr) {
        CV_REFUSE();
        return;
      }
      ReverseCornerData(f);
    }
    ReverseLineSides(l);
  }
  InvalidateGeometry();
}

void CvMMeshObj::FlipConnectedRegion(CvMVertex* start) {
  CvArray<CvMLine*> lines(64);
  CvArray<CvMFace*> faces(64);
  if (!cvwalk::CollectPart(this, start, lines, faces)) return;
  FlipLines(lines.mCount, lines.mItems);
}

void CvMMeshObj::FlipSelectedRegions() {
  CvArray<CvMFace*> candidates(64);
  CollectSelected(0, &candidates, nullptr, nullptr);
  if (CvPending()) return;
  cvwalk::ForEachPartOf(this, candidates, [&](CvArray<CvMLine*>& lines, CvArray<CvMFace*>&) {
    FlipLines(lines.mCount, lines.mItems);
    return true;
  });
}

int CvMMeshObj::RegionFacesAway(const CvArray<CvMFace*>& faces, const CvVec3& eye) {
  const int k = faces.mCount;
  if (k == 0) return 0;
  CvVec3 g{0.0, 0.0, 0.0};
  for (CvMFace* f : faces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) g = cvm::Add(g, v->mPos);
  }
  g = cvm::Scale(g, 1.0 / (3.0 * k));
  int outward = 0;
  int towardEye = 0;
  for (CvMFace* f : faces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    const CvVec3 centre = cvm::Scale(cvm::Add(cvm::Add(c[0]->mPos, c[1]->mPos), c[2]->mPos), 0.3333333333333333);
    const CvVec3 n = cvm::Unit(f->GetNormal());
    outward += cvm::Dot(cvm::Sub(centre, g), n) < 1e-8 ? -1 : 1;
    towardEye += cvm::Dot(cvm::Sub(centre, eye), n) < 1e-8 ? 1 : -1;
  }
  if (towardEye == -k) return 1;
  if (towardEye == k) return 0;
  return outward < 0 ? 1 : 0;
}

void CvMMeshObj::OrientRegionsTowardEye(bool selectedOnly, const CvVec3& eye) {
  CvArray<CvMFace*> candidates(64);
  if (selectedOnly) {
    CollectSelected(0, &candidates, nullptr, nullptr);
  } else {
    CollectAllElements(&candidates, nullptr, nullptr);
  }
  if (CvPending()) return;
  cvwalk::ForEachPartOf(this, candidates, [&](CvArray<CvMLine*>& lines, CvArray<CvMFace*>& faces) {
    if (RegionFacesAway(faces, eye) == 1) FlipLines(lines.mCount, lines.mItems);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Deleting parts

void CvMMeshObj::DeleteConnectedPart(CvMVertex* start) {
  CvArray<CvMVertex*> vertices(64);
  CvArray<CvMLine*> lines(64);
  CvArray<CvMFace*> faces(64);
  NextMark();
  const int64_t mark = GetMarkCounter();
  ConnectedPart(start, &vertices, &lines, &faces);
  NextMark();
  if (CvPending()) return;
  DeletePartElements(mark, vertices, lines, faces);
  InvalidateGeometry();
}

void CvMMeshObj::DestroyConnectedPart(CvMVertex* start) {
  CvArray<CvMVertex*> vertices(64);
  CvArray<CvMLine*> lines(64);
  CvArray<CvMFace*> faces(64);
  NextMark();
  ConnectedPart(start, &vertices, &lines, &faces);
  NextMark();
  if (CvPending()) return;
  for (CvMVertex* v : vertices) {
    v->UnlinkFromList();
    delete v;
  }
  for (CvMLine* l : lines) {
    l->UnlinkFromList();
    delete l;
  }
  for (CvMFace* f : faces) {
    f->UnlinkFromList();
    delete f;
  }
  InvalidateGeometry();
  MarkStatesScattered();
}

// ---------------------------------------------------------------------------
// Moving parts into new objects

namespace {

// What a part's copy needs: the part's elements (stamped with `mark`) and
// the materials in use in the mesh.
struct PartCopy {
  int64_t mark = 0;
  CvArray<CvMVertex*> vertices{64};
  CvArray<CvMLine*> lines{64};
  CvArray<CvMFace*> faces{64};
  CvArray<CvMGroup*> groups{4};
};

template <class T>
T* Mapped(T* e, int64_t mark) {
  return e != nullptr && e->mMark == mark ? static_cast<T*>(e->mCopy) : nullptr;
}

// A new element for each of `from`, in undo state "new" and owned by
// `owner`, at the front of `list`; the originals' copy links name them.
template <class T, class List, class Owner>
bool CloneInto(const CvArray<T*>& from, List* list, Owner* owner) {
  for (T* e : from) {
    T* c = e->Clone();
    if (c == nullptr) return false;
    c->mOwner = owner;
    c->mUndoState = kCvMNew;
    c->mCopy = nullptr;
    list->PushFront(c);
  }
  return true;
}

// Copies of the part's elements in `out`, linked among themselves. False
// after a failure (the error state says why).
bool CopyPartInto(PartCopy& part, const CvArray<CvMShader*>& materials, CvMMeshObj* out) {
  const int64_t m = part.mark;
  if (!CloneInto(materials, out->mShaders, out->mUndoShaders) ||
      !CloneInto(part.groups, out->mGroups, out->mUndoGroups) ||
      !CloneInto(part.vertices, out->mVertices, out->mUndoVertices) ||
      !CloneInto(part.lines, out->mLines, out->mUndoLines) || !CloneInto(part.faces, out->mFaces, out->mUndoFaces)) {
    return false;
  }
  for (CvMGroup* g : part.groups) {
    CvMGroup* c = static_cast<CvMGroup*>(g->mCopy);
    c->mParentGroup = Mapped(g->mParentGroup, m);
  }
  for (CvMVertex* v : part.vertices) {
    CvMVertex* c = static_cast<CvMVertex*>(v->mCopy);
    c->mLine = Mapped(v->mLine, m);
    c->mRingNext = v->mRingNext->mMark == m ? static_cast<CvMVertex*>(v->mRingNext->mCopy) : c;
    c->SetGroup(Mapped(v->Group(), m));
    if (!c->SetOnLine(Mapped(v->OnLine(), m)) || !c->SetNextOnLine(Mapped(v->NextOnLine(), m))) return false;
    c->mPartner = Mapped(v->mPartner, m);
  }
  for (CvMLine* l : part.lines) {
    CvMLine* c = static_cast<CvMLine*>(l->mCopy);
    c->mV0 = Mapped(l->mV0, m);
    c->mV1 = Mapped(l->mV1, m);
    c->mNextAtV0 = Mapped(l->mNextAtV0, m);
    c->mPrevAtV0 = Mapped(l->mPrevAtV0, m);
    c->mPrevAtV1 = Mapped(l->mPrevAtV1, m);
    c->mNextAtV1 = Mapped(l->mNextAtV1, m);
    c->mFaceA = Mapped(l->mFaceA, m);
    c->mFaceB = Mapped(l->mFaceB, m);
    c->SetGroup(Mapped(l->Group(), m));
    c->SetRefItem(nullptr);
    if (!c->SetAttached(Mapped(l->Attached(), m))) return false;
  }
  for (CvMFace* f : part.faces) {
    CvMFace* c = static_cast<CvMFace*>(f->mCopy);
    c->mFirstLine = Mapped(f->mFirstLine, m);
    if (f->mShader != nullptr) c->mShader = static_cast<CvMShader*>(f->mShader->mCopy);
    if (c->LineRefs() != nullptr) {
      for (CvMFaceLineRef* item : *c->LineRefs()) {
        item->mLine = Mapped(item->mLine, m);
        item->mFace = c;
      }
    }
  }
  out->InvalidateGeometry();
  out->MarkStatesScattered();
  return true;
}

// The part leaves `mesh` with undo states: its own elements are backed up
// first, so every change the deletions make can be undone.
void DeletePart(CvMMeshObj* mesh, PartCopy& part) {
  if (!DeletePartElements(part.mark, part.vertices, part.lines, part.faces)) return;
  for (CvMGroup* g : part.groups) g->Delete();
  mesh->InvalidateGeometry();
}

CvMMeshObj* DetachPart(CvMMeshObj* mesh, CvMVertex* start, const CvArray<CvMShader*>& materials) {
  PartCopy part;
  part.mark = FreshMark(mesh);
  mesh->SetMarkCounter(part.mark);
  mesh->CollectPartWithGroups(start, &part.vertices, &part.lines, &part.faces, nullptr);
  mesh->NextMark();
  mesh->NextMark();
  if (CvPending()) return nullptr;
  for (CvMGroup* g : *mesh->mGroups) {
    if (g->mMark == part.mark && !Append(&part.groups, g)) return nullptr;
  }
  CvMMeshObj* out = new (std::nothrow) CvMMeshObj();
  if (out == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  out->SetNewLineStyle(mesh->NewLineStyle());
  if (CvPending()) {
    delete out;
    return nullptr;
  }
  out->SetTolerance(mesh->GetTolerance());
  out->SetSymmetric(mesh->GetSymmetric());
  out->SetMarkCounter(mesh->GetMarkCounter());
  if (!CopyPartInto(part, materials, out)) {
    delete out;
    return nullptr;
  }
  DeletePart(mesh, part);
  if (CvPending()) {
    delete out;
    return nullptr;
  }
  return out;
}

void UsedMaterials(CvMMeshObj* mesh, CvArray<CvMShader*>& out) {
  const int64_t mark = FreshMark(mesh);
  for (CvMFace* f : *mesh->mFaces) {
    CvMShader* s = f->mShader;
    if (s == nullptr || s->mMark == mark) continue;
    s->mMark = mark;
    if (!Append(&out, s)) return;
  }
}

}  // namespace

CvMMeshObj* CvMMeshObj::DetachConnectedPart(CvMVertex* start) {
  BeginEdit();
  if (CvPending()) return nullptr;
  CvArray<CvMShader*> materials(8);
  UsedMaterials(this, materials);
  if (CvPending()) return nullptr;
  CvMMeshObj* out = DetachPart(this, start, materials);
  if (out != nullptr) out->EndEdit(false);
  return out;
}

void CvMMeshObj::SplitIntoParts(CvArray<CvMMeshObj*>* out) {
  // The source keeps its undo: the parts leave it with undo states inside
  // the running edit, so the command that split it can be undone.
  BeginEdit();
  if (CvPending()) return;
  DeselectAll();
  if (CvPending()) return;
  if (mMorphBases != nullptr && !mMorphBases->IsEmpty()) return;
  CvMVertex* first = mVertices->First();
  if (first == nullptr) return;
  CvArray<CvMVertex*> all(64);
  CollectAllElements(nullptr, nullptr, &all);
  CvArray<CvMShader*> materials(8);
  UsedMaterials(this, materials);
  if (CvPending()) return;
  const int64_t kept = FreshMark(this);
  SetMarkCounter(kept);
  CollectPartWithGroups(first, nullptr, nullptr, nullptr, nullptr);
  NextMark();
  NextMark();
  const int before = out->mCount;
  auto fail = [&] {
    for (int i = before; i < out->mCount; ++i) delete (*out)[i];
    out->mCount = before;
    // The mesh goes back to the state at the start of the command.
    RevertEdit();
  };
  if (CvPending()) return fail();
  for (CvMVertex* v : all) {
    if (!IsPresent(v) || v->mMark == kept) continue;
    CvMMeshObj* part = DetachPart(this, v, materials);
    if (part == nullptr) return fail();
    part->EndEdit(false);
    if (!out->Add(part)) {
      delete part;
      CvOutOfMemory();
      return fail();
    }
    part->UpdateSymmetryFlag();
  }
  UpdateSymmetryFlag();
  InvalidateGeometry();
}
