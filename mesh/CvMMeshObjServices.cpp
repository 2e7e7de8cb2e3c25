// Services of the mesh that the clean-up, collapse and reduction code call:
//   ConnectedPart          flood over lines and linked copies, stamping marks
//   FlagSelectedVertices / SelectFlaggedVertices   the 0x400 selection mark
//   ClearMirrorFollowMarks the 0x200 "already moved" mark of manga follow
//   MoveMirrorVertex       takes the mirror place of a dragged vertex along
//   ClearUVMarks           the faces' corner texture marks
//   MoveLineEnd            moves one end of a wire line to another vertex
//   TidyRingAfterCollapse  sorts a ring of linked copies out after a collapse
//   FlipAllFaces           reverses the winding of every face
//   NormalizeTransform     removes the rotation and x offset of the transform
//   JoinTrianglePairToQuad texture continuity across a quad's diagonal
//   RepairAfterRead        what the mesh reader leaves to be mended
//   SelectLinesByWidthRange  the lines of a range of display widths
// Walks use explicit work lists, never recursion, so a mesh of millions of
// elements cannot overflow the stack.
#include <cmath>
#include <utility>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFaceFlip.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

using CvMFlip::ReverseFaceCorners;
using CvMFlip::ReverseLine;
using cvwalk::NextAt;
using cvwalk::PrevAt;

namespace {

void SaveIf(CvMLine* l) {
  if (l != nullptr) l->SaveUndoCopy();
}

// A line whose own fan position is given by its wings at v is taken out of
// v's cycle of lines; v counts one line less.
void UnlinkFromFan(CvMLine* l, CvMVertex* v) {
  CvMLine* next = NextAt(l, v);
  CvMLine* prev = PrevAt(l, v);
  if (next != l) {
    NextAt(prev, v) = next;
    PrevAt(next, v) = prev;
  }
  --v->mLineCount;
  if (v->mLine == l) v->mLine = next != l ? next : nullptr;
  if (v->mLineCount <= 0) {
    v->mLineCount = 0;
    v->mLine = nullptr;
  }
}

// Puts l into v's cycle right after v's incident line; l becomes the
// incident line.
void InsertIntoFan(CvMLine* l, CvMVertex* v) {
  CvMLine* a = v->mLine;
  if (a == nullptr || v->mLineCount <= 0) {
    NextAt(l, v) = l;
    PrevAt(l, v) = l;
    v->mLineCount = 1;
  } else {
    CvMLine* b = NextAt(a, v);
    PrevAt(l, v) = a;
    NextAt(l, v) = b;
    NextAt(a, v) = l;
    PrevAt(b, v) = l;
    ++v->mLineCount;
  }
  v->mLine = l;
}

}  // namespace

void CvMMeshObj::ConnectedPart(CvMVertex* vertex, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                               CvArray<CvMFace*>* faces) {
  const int64_t mark = mMarkCounter;
  CvArray<CvMVertex*> work(64);
  auto visitVertex = [&](CvMVertex* v) {
    if (v->mMark == mark) return true;
    v->mMark = mark;
    if (vertices != nullptr && !vertices->Add(v)) return false;
    return work.Add(v);
  };
  if (!visitVertex(vertex)) {
    CvOutOfMemory();
    return;
  }
  while (work.mCount > 0) {
    CvMVertex* v = work.mItems[--work.mCount];
    for (CvMVertex* m : CvMRing(v)) {
      if (m != v && !visitVertex(m)) {
        CvOutOfMemory();
        return;
      }
    }
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l->mMark != mark) {
        l->mMark = mark;
        if (lines != nullptr && !lines->Add(l)) {
          CvOutOfMemory();
          return;
        }
        for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
          if (f == nullptr || f->mMark == mark) continue;
          f->mMark = mark;
          if (faces != nullptr && !faces->Add(f)) {
            CvOutOfMemory();
            return;
          }
        }
      }
      if (!visitVertex(l->OtherEnd(v))) {
        CvOutOfMemory();
        return;
      }
    }
  }
}

void CvMMeshObj::FlagSelectedVertices(bool set) {
  BeginEdit();
  for (CvMVertex* v : *mVertices) {
    if ((v->mFlags & kCvVtxSelected) == 0) continue;
    v->SaveUndoCopy();
    if (CvPending()) return;
    if (set) {
      v->mFlags |= kCvVtxReselect;
    } else {
      v->mFlags &= ~static_cast<uint32_t>(kCvVtxReselect);
    }
  }
}

void CvMMeshObj::SelectFlaggedVertices() {
  BeginEdit();
  for (CvMVertex* v : *mVertices) {
    if ((v->mFlags & kCvVtxReselect) == 0 || (v->mFlags & kCvVtxSelected) != 0) continue;
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->mFlags |= kCvVtxSelected;
    mHasSelVertices = 1;
  }
}

void CvMMeshObj::ClearMirrorFollowMarks(bool followOn) {
  if (!followOn) return;
  for (CvMVertex* v : *mVertices) v->mFlags &= ~static_cast<uint32_t>(kCvVtxFollowed);
}

void CvMMeshObj::MoveMirrorVertex(CvMVertex* vertex, const CvVec3& position) {
  if (std::fabs(vertex->mPos.x) < 1e-8) return;
  const CvVec3 target{-vertex->mPos.x, vertex->mPos.y, vertex->mPos.z};
  const CvVec3 mirror{-position.x, position.y, position.z};
  for (CvMVertex* w : *mVertices) {
    if ((w->mFlags & kCvVtxFollowed) != 0) continue;
    const double dx = w->mPos.x - target.x, dy = w->mPos.y - target.y, dz = w->mPos.z - target.z;
    if (dx * dx + dy * dy + dz * dz > 1e-16 * 100) continue;
    w->SaveUndoCopy();
    if (CvPending()) return;
    w->SetRingPosition(mirror);
    for (CvMVertex* m : CvMRingQuiet(w)) m->mFlags |= kCvVtxFollowed;
  }
}

void CvMMeshObj::MoveMirrorVertexBy(CvMVertex* vertex, const CvVec3& base, const CvVec3& offset) {
  MoveMirrorVertex(vertex, CvVec3{base.x + offset.x, base.y + offset.y, base.z + offset.z});
}

void CvMMeshObj::ClearUVMarks() {
  BeginEdit();
  // Corner i has its first mark at 0x4 << i and its second at 0x20 << i.
  for (CvMFace* f : *mFaces) {
    for (int i = 0; i < 3; ++i) {
      const uint16_t both = static_cast<uint16_t>((0x4 << i) | (0x20 << i));
      if ((f->mFaceFlags & both) == 0) continue;
      f->SaveUndoCopy();
      if (CvPending()) return;
      f->mFaceFlags = static_cast<uint8_t>(f->mFaceFlags & ~both);
    }
  }
}

void CvMMeshObj::MoveLineEnd(CvMVertex* from, CvMLine* line, CvMVertex* to) {
  CV_ASSERT(line->mV0 == from || line->mV1 == from);
  CvMVertex* other = line->OtherEnd(from);
  // Moving the end onto a vertex the line's far end already reaches would
  // duplicate that line (or fold the line onto one vertex): it goes instead.
  if (other == to || other->LineTo(to) != nullptr) {
    line->SaveUndoCopy();
    if (CvPending()) return;
    line->Delete(2);
    return;
  }
  line->SaveUndoCopy();
  from->SaveUndoCopy();
  to->SaveUndoCopy();
  SaveIf(NextAt(line, from));
  SaveIf(PrevAt(line, from));
  if (to->mLine != nullptr) {
    SaveIf(to->mLine);
    SaveIf(NextAt(to->mLine, to));
  }
  if (CvPending()) return;
  // The wings at `from` must name lines around `from`.
  CV_ASSERT(NextAt(line, from)->HasEnd(from) && PrevAt(line, from)->HasEnd(from));

  UnlinkFromFan(line, from);
  if (line->mV0 == from) {
    line->mV0 = to;
  } else {
    line->mV1 = to;
  }
  InsertIntoFan(line, to);
  InvalidateGeometry();
}

namespace {

bool HasFacedLine(const CvMVertex* v) { return v->mLine != nullptr && v->FaceSideState() != kCvSidesNoneFaced; }
bool IsWire(const CvMVertex* v) { return v->mLine != nullptr && v->FaceSideState() == kCvSidesNoneFaced; }

}  // namespace

CvMVertex* CvMMeshObj::TidyRingAfterCollapse(CvMVertex* vertex) {
  // A vertex without linked copies that keeps lines, all faced or all wire:
  // of the steps below only the backup and the split of a faced fan apply.
  if (vertex->mRingNext == vertex && !vertex->IsDeleted() && vertex->mLine != nullptr) {
    const int sides = vertex->FaceSideState();
    if (sides != kCvSidesMixed) {
      vertex->SaveRingUndoCopies();
      if (CvPending()) return nullptr;
      if (sides == kCvSidesAllFaced) {
        SplitVertexFans(vertex, nullptr);
        if (CvPending()) return nullptr;
      }
      return vertex;
    }
  }
  CvArray<CvMVertex*> ring(8);
  if (!vertex->CollectRing(ring)) return nullptr;
  // Leaving a ring rewrites the predecessor's link: every member is backed
  // up before anything changes.
  vertex->SaveRingUndoCopies();
  if (CvPending()) return nullptr;

  // Members left without lines go, with their partners; the answer so far
  // is the last member that has lines.
  CvMVertex* result = nullptr;
  for (CvMVertex* m : ring) {
    if (m->IsDeleted()) continue;
    if (m->mLine != nullptr) {
      result = m;
      continue;
    }
    if (m->mPartner != nullptr) m->mPartner->SaveUndoCopy();
    if (CvPending()) return nullptr;
    m->DeleteWithPartner();
  }
  // Members with wire lines only become one: the first keeps every line of
  // the others. Joining two such members by a line and collapsing it ends
  // the same way, since linked copies share one position.
  CvMVertex* keeper = nullptr;
  for (CvMVertex* m : ring) {
    if (m->IsDeleted() || !IsWire(m)) continue;
    if (keeper == nullptr) {
      keeper = m;
      continue;
    }
    result = keeper;
    // A line between the two members vanishes instead of moving, and may
    // take an end left without lines with it.
    while (m->mLine != nullptr && !m->IsDeleted() && !keeper->IsDeleted()) {
      MoveLineEnd(m, m->mLine, keeper);
      if (CvPending()) return nullptr;
    }
    if (keeper->IsDeleted()) {
      keeper = m->IsDeleted() ? nullptr : m;
      continue;
    }
    if (!m->IsDeleted()) {
      if (m->mPartner != nullptr) m->mPartner->SaveUndoCopy();
      m->DeleteWithPartner();
    }
  }
  // Wire lines hanging off a faced fan move to the wire member (made when
  // there is none), so that every member is either faced or wire.
  for (CvMVertex* m : ring) {
    if (m->IsDeleted() || !HasFacedLine(m) || m->FaceSideState() != kCvSidesMixed) continue;
    CvArray<CvMLine*> wires(8);
    for (CvMLine* l : CvMLinesAround(m)) {
      if (l->mFaceA == nullptr && l->mFaceB == nullptr && !wires.Add(l)) {
        CvOutOfMemory();
        return nullptr;
      }
    }
    if (keeper == nullptr) {
      keeper = NewLinkedVertex(m);
      if (keeper == nullptr) return nullptr;
    }
    result = keeper;
    for (CvMLine* w : wires) {
      MoveLineEnd(m, w, keeper);
      if (CvPending()) return nullptr;
    }
  }
  // Faced members whose fans fell into pieces get one vertex per piece.
  for (CvMVertex* m : ring) {
    if (m->IsDeleted() || m->mLine == nullptr) continue;
    if (m->mLine->mFaceA != nullptr || m->mLine->mFaceB != nullptr) {
      SplitVertexFans(m, nullptr);
      if (CvPending()) return nullptr;
    }
  }
  // The wire member when there is one, else the last member with lines.
  if (result != nullptr && !result->IsDeleted()) return result;
  for (CvMVertex* m : ring) {
    if (!m->IsDeleted()) return m;
  }
  return nullptr;
}

void CvMMeshObj::FlipAllFaces() {
  BeginEdit();
  for (CvMLine* l : *mLines) {
    l->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (CvMFace* f : *mFaces) {
    f->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (CvMLine* l : *mLines) ReverseLine(l);
  for (CvMFace* f : *mFaces) ReverseFaceCorners(f);
  InvalidateGeometry();
}

bool CvMMeshObj::FlipForSceneMirror() {
  if (GetKind() != kCvObjMesh) return false;  // bones keep their lines as they are
  if (IsSymmetric()) return true;
  FlipAllFaces();
  return false;
}

void CvMMeshObj::ResetAxes() { NormalizeTransform(); }

void CvMMeshObj::NormalizeTransform() {
  BeginEdit();
  if (CvPending()) return;
  CvMatrix t;
  GetTransform(t);
  double a, b, c;
  CvVec3 scale, translation;
  CvMatrixDecompose(&t, &a, &b, &c, &scale, &translation);
  CvMatrix unturned;
  // The shape stays where it is in the world; the transform keeps only its
  // scale and its y and z offsets.
  translation.x = 0.0;
  CvMatrixCompose(0.0, 0.0, 0.0, &scale, &translation, nullptr, &unturned);
  SetTransformKeepingShape(t, unturned);
}

void CvMMeshObj::JoinTrianglePairToQuad(CvMFace* f) {
  CvMLine* fl[3];
  f->GetLines(fl);
  int d = -1;
  for (int i = 2; i >= 0 && d < 0; --i) {
    if ((fl[i]->mFlags & kCvLineDiagonal) != 0) d = i;
  }
  if (d < 0) return;
  CvMLine* diagonal = fl[d];
  CvMFace* g = diagonal->mFaceA == f ? diagonal->mFaceB : diagonal->mFaceA;
  if (g == nullptr) return;
  CvMLine* gl[3];
  g->GetLines(gl);
  int e = -1;
  for (int i = 0; i < 3; ++i) {
    if (gl[i] == diagonal) e = i;
  }
  // A quad read from a file whose halves disagree (the diagonal missing
  // from its second face, an outline that does not close, corners without
  // texture coordinates) is left as it is.
  if (e < 0) return;
  // The outline runs over the two lines of each face that follow the
  // diagonal; its first corner is an end of the diagonal.
  CvMLine* first = fl[(d + 1) % 3];
  CvMLine* second = fl[(d + 2) % 3];
  CvMLine* third = gl[(e + 1) % 3];
  CvMLine* fourth = gl[(e + 2) % 3];
  auto shares = [](const CvMLine* a, const CvMLine* b) {
    return a->HasEnd(b->mV0) || a->HasEnd(b->mV1);
  };
  if (!(shares(first, second) && shares(second, third) && shares(third, fourth) && shares(fourth, first))) return;
  CvMVertex* c = second->HasEnd(first->mV0) ? first->mV1 : first->mV0;
  if (f->mCornerUV == nullptr || g->mCornerUV == nullptr) return;
  const int cf = f->CornerIndex(c);
  const int cg = g->CornerIndex(c);
  if (cf < 0 || cg < 0) return;
  const double du = f->mCornerUV->mUV[cf][0] - g->mCornerUV->mUV[cg][0];
  const double dv = f->mCornerUV->mUV[cf][1] - g->mCornerUV->mUV[cg][1];
  if (std::fabs(du) <= 1e-8 && std::fabs(dv) <= 1e-8) return;
  g->SaveUndoCopy();
  if (CvPending()) return;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(du) > 1e-8) g->mCornerUV->mUV[i][0] += du;
    if (std::fabs(dv) > 1e-8) g->mCornerUV->mUV[i][1] += dv;
  }
}

void CvMMeshObj::RepairAfterRead(bool joinTexturedPairs) {
  if (joinTexturedPairs) {
    for (CvMFace* f : *mFaces) {
      if (!CvMShaderHasTexturePixels(f->mShader)) continue;
      JoinTrianglePairToQuad(f);
      if (CvPending()) return;
    }
  }
  if (!CvPending()) {
    // A ring that holds two vertices joined by a line stands for two
    // points: the member that is joined leaves, and takes along the
    // members nearer to it than to the vertex.
    CvArray<CvMVertex*> rest(8);
    for (CvMVertex* v : *mVertices) {
      CvMVertex* joined = nullptr;
      for (CvMVertex* m : CvMRing(v)) {
        if (m != v && v->LineTo(m) != nullptr) {
          joined = m;
          break;
        }
      }
      if (joined == nullptr) continue;
      v->SaveRingUndoCopies();
      if (CvPending()) return;
      joined->LeaveRing();
      rest.mCount = 0;
      if (!v->CollectRing(rest)) {
        CvOutOfMemory();
        return;
      }
      for (CvMVertex* m : rest) {
        if (m == v) continue;
        if (CvPointDistance(&m->mPos, &joined->mPos) < CvPointDistance(&m->mPos, &v->mPos)) {
          m->LeaveRing();
          joined->JoinRing(m);
        }
      }
    }
  }
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineDiagonal) == 0 || (l->mFaceA != nullptr && l->mFaceB != nullptr)) continue;
    l->SaveUndoCopy();
    if (CvPending()) return;
    l->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  }
}

void CvMMeshObj::SelectLinesByWidthRange(double low, double high) {
  // Compared as doubles: truncating a huge bound into an int would overflow.
  const double lo = std::trunc(low);
  const double hi = low > high ? lo : std::trunc(high);
  CvArray<CvMLine*> found(64);
  for (CvMLine* l : *mLines) {
    const double w = l->GetWidth();
    if (lo <= w && w <= hi && !found.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  SelectElements(nullptr, &found, nullptr);
}
