// Topology primitives of the mesh: the one-step edits of the winged edge
// that every higher operation builds on.
//
//   BridgeLines              faces over the open sides of two boundary lines
//   SplitVertexBetweenLines  opens a vertex between two of its lines
//   SplitLine / SplitLineWithTwins   a new vertex on a line, faces split too
//   FlipLine                 turns the shared line of two triangles
//   IsValidPolygonLoop / MakePolygon / MakePolygonWithUV
//                            faces over a closed loop of vertices
//   DeleteFace               a face out, with its bare lines and lone corners
//   SplitVertexFans          gives each open fan of a vertex its own vertex
//   Backup*                  the copy-on-write backups callers take first
//
// With the element factories (CvMMeshObjElements.cpp) this file is the floor
// the other families stand on: it calls only the element kernel, the core
// and itself (scripts/check_calls.py holds it to that).
//
// Invariants every edit keeps: each vertex fan is one cycle whose length is
// the vertex's line count; each face's three lines wind by the rule in
// CvMLine.h. An edit that meets an error stops where it is; the command's
// roll-back restores the mesh from its undo lists. Refusals that are not
// errors change nothing.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "core/CvMVecOps.h"

using cvm::Add;
using cvm::Cross;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

using cvwalk::NextAt;
using cvwalk::PrevAt;
using cvwalk::ForLinesAround;

namespace {

void SaveFaceWithLinesAndCorners(CvMFace* f) {
  f->SaveUndoCopy();
  CvMLine* lines[3];
  CvMVertex* corners[3];
  f->GetLines(lines);
  f->GetCorners(corners);
  for (int i = 0; i < 3; ++i) {
    lines[i]->SaveUndoCopy();
    corners[i]->SaveUndoCopy();
  }
}

void SaveLineWithWings(CvMLine* l) {
  l->SaveUndoCopy();
  l->mNextAtV0->SaveUndoCopy();
  l->mPrevAtV0->SaveUndoCopy();
  l->mPrevAtV1->SaveUndoCopy();
  l->mNextAtV1->SaveUndoCopy();
}

// The face's corner that is neither end of the line; null when the face
// has no such corner or two of them.
CvMVertex* ApexOf(CvMFace* f, const CvMLine* line, CvMVertex* corners[3], int* outCount) {
  f->GetCorners(corners);
  CvMVertex* apex = nullptr;
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    if (!line->HasEnd(corners[i])) {
      apex = corners[i];
      ++n;
    }
  }
  *outCount = n;
  return apex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Backups

int CvMMeshObj::BackupVertexFaceRing(CvMVertex* v) {
  v->SaveUndoCopy();
  if (CvPending()) return CvErrorNow();
  ForLinesAround(v, [&](CvMLine* l) {
    l->SaveUndoCopy();
    if (CvMFace* f = l->FaceFrom(v)) {
      SaveFaceWithLinesAndCorners(f);
    } else {
      CvMVertex* far = l->OtherEnd(v);
      far->SaveUndoCopy();
      ForLinesAround(far, [&](CvMLine* m) {
        m->SaveUndoCopy();
        return !CvPending();
      });
    }
    return !CvPending();
  });
  return CvErrorNow();
}

int CvMMeshObj::BackupVertexRing(CvMVertex* v) {
  for (CvMVertex* m : CvMRing(v)) {
    if (BackupVertexFaceRing(m) == kCvErrPending) break;
  }
  return CvErrorNow();
}

int CvMMeshObj::BackupLineNeighbourhood(CvMLine* line) {
  CvArray<CvMLine*> twins(4);
  if (!line->CollectLinkedTwins(twins)) return CvErrorNow();
  for (CvMLine* t : twins) {
    CvMVertex* const ends[6] = {t->mV0,
                                t->mV1,
                                t->mNextAtV0->OtherEnd(t->mV0),
                                t->mPrevAtV0->OtherEnd(t->mV0),
                                t->mPrevAtV1->OtherEnd(t->mV1),
                                t->mNextAtV1->OtherEnd(t->mV1)};
    for (CvMVertex* e : ends) {
      if (BackupVertexRing(e) == kCvErrPending) return CvErrorNow();
    }
  }
  return CvErrorNow();
}

int CvMMeshObj::BackupTwinLinesNeighbourhood(CvMLine* line) {
  CvArray<CvMLine*> twins(4);
  if (!line->CollectLinkedTwins(twins)) return CvErrorNow();
  for (CvMLine* t : twins) {
    if (t->mFaceA != nullptr) SaveFaceWithLinesAndCorners(t->mFaceA);
    if (t->mFaceB != nullptr) SaveFaceWithLinesAndCorners(t->mFaceB);
    SaveLineWithWings(t);
    if (CvPending()) return CvErrorNow();
  }
  return CvErrorNow();
}

int CvMMeshObj::BackupLineEnds(CvMLine* line) {
  if (BackupVertexNeighbourhood(line->mV0) == kCvErrPending) return CvErrorNow();
  return BackupVertexNeighbourhood(line->mV1);
}

int CvMMeshObj::BackupVertexNeighbourhood(CvMVertex* v) {
  v->SaveUndoCopy();
  if (CvPending()) return CvErrorNow();
  ForLinesAround(v, [&](CvMLine* l) {
    l->SaveUndoCopy();
    CvMVertex* far = l->OtherEnd(v);
    far->SaveUndoCopy();
    if (CvMFace* f = l->FaceFrom(v)) f->SaveUndoCopy();
    ForLinesAround(far, [&](CvMLine* m) {
      m->SaveUndoCopy();
      return !CvPending();
    });
    return !CvPending();
  });
  return CvErrorNow();
}

int CvMMeshObj::BackupFaceAndEdges(CvMFace* face) {
  face->SaveUndoCopy();
  CvMLine* lines[3];
  CvMVertex* corners[3];
  face->GetLines(lines);
  face->GetCorners(corners);
  for (int i = 0; i < 3 && !CvPending(); ++i) {
    SaveLineWithWings(lines[i]);
    corners[i]->SaveUndoCopy();
  }
  return CvErrorNow();
}

// ---------------------------------------------------------------------------
// Bridging
//
//   before:     t <---p--- s          after:     t <---p--- s
//              (face beyond p)                   |  \       |
//                                                h    d     g
//                                                |      \   |
//               a ---q---> b                     b <---q--- a
//              (face beyond q)
//
// p's open side runs t -> s and q's open side runs a -> b; the bridge is the
// quadrilateral t, s, a, b wound like the faces beyond p and q.

void CvMMeshObj::BridgeLines(CvMLine* p, CvMLine* q, CvMLine** outSide1, CvMLine** outSide2,
                             CvMLine** outDiagonal) {
  CV_ASSERT((p->mFaceA == nullptr) != (p->mFaceB == nullptr));
  CV_ASSERT((q->mFaceA == nullptr) != (q->mFaceB == nullptr));
  *outSide1 = *outSide2 = *outDiagonal = nullptr;

  CvMVertex* const s = p->mFaceA != nullptr ? p->mV0 : p->mV1;
  CvMVertex* const t = p->OtherEnd(s);
  CvMVertex* const a = q->mFaceA != nullptr ? q->mV1 : q->mV0;
  CvMVertex* const b = q->OtherEnd(a);

  auto closed = [](CvMLine* l) { return l != nullptr && l->mFaceA != nullptr && l->mFaceB != nullptr; };
  // A side line over a line that already has both faces would duplicate it
  // with no side free for the bridge; t-b is refused like s-a and t-a.
  if (closed(s->LineTo(a)) || closed(t->LineTo(a)) || closed(t->LineTo(b))) return;

  if (s == a && t == b) {
    CV_ASSERT(p->MergeCoincident(q));
    return;
  }
  // Ends shared the other way round run against each other's open sides:
  // no face fits them.
  if (s == b || t == a) return;
  const bool shared = s == a || t == b;
  if (!shared && (s->LineTo(b) != nullptr || t->LineTo(a) != nullptr)) return;
  // A shared end must have the two open sides in one wedge; otherwise the
  // face would cross other faces around it.
  if (s == a && p->PrevAroundVertex(s) != q) return;
  if (t == b && p->NextAroundVertex(t) != q) return;

  CvMShader* const material = CurrentMaterial(0);
  if (material == nullptr) return;
  CvMLine* g = nullptr;
  CvMLine* h = nullptr;
  CvMLine* d = nullptr;
  if (s != a) {
    g = NewLineWithEnds(s, a, p, p->PrevAroundVertex(s), q, q->NextAroundVertex(a));
    if (g == nullptr) return;
  }
  if (t != b) {
    h = NewLineWithEnds(t, b, p->NextAroundVertex(t), p, q->PrevAroundVertex(b), q);
    if (h == nullptr) return;
  }
  if (!shared) {
    d = NewLineWithEnds(s, b, p, g, h, q);
    if (d == nullptr) return;
  }

  if (s == a) {
    if (NewFaceFromLines(p, q, h, material) == nullptr) return;
  } else if (t == b) {
    if (NewFaceFromLines(q, p, g, material) == nullptr) return;
  } else {
    if (NewFaceFromLines(d, g, q, material) == nullptr) return;
    if (NewFaceFromLines(d, h, p, material) == nullptr) return;
  }

  for (CvMLine* side : {g, h}) {
    if (side == nullptr) continue;
    if (CvMLine* dup = side->FindDuplicate()) side->MergeCoincident(dup);
  }
  *outSide1 = g;
  *outSide2 = h;
  *outDiagonal = d;
}

// ---------------------------------------------------------------------------
// Opening a vertex
//
//   before (around v, counter-clockwise):   q  [moved lines]  p
//   after:  v keeps ... q, k, p ...; the new vertex u takes the moved lines
//   with e (to q's far end) before them and c (to p's far end) after them:
//
//           qf ------ e ------ u ------ c ------ pf
//             \  (q,e,k)       |       (p,k,c)  /
//              q               k               p
//               \              |              /
//                `------------ v ------------'

void CvMMeshObj::SplitVertexBetweenLines(CvMVertex* v, CvMLine* p, CvMLine* q, CvMVertex** outVertex,
                                         CvMLine** outLine) {
  *outVertex = nullptr;
  *outLine = nullptr;
  auto plain = [](const CvMLine* l) {
    return (l->mFaceA == nullptr) != (l->mFaceB == nullptr) && (l->mFlags & kCvLineCut) == 0;
  };
  const bool pPlain = plain(p);
  const bool qPlain = plain(q);
  if (pPlain && qPlain) return;

  CvMShader* const matP = p->mFaceA != nullptr ? p->mFaceA->mShader : (p->mFaceB ? p->mFaceB->mShader : nullptr);
  CvMShader* const matQ = q->mFaceA != nullptr ? q->mFaceA->mShader : (q->mFaceB ? q->mFaceB->mShader : nullptr);
  CvMVertex* const pf = p->OtherEnd(v);
  CvMVertex* const qf = q->OtherEnd(v);

  // The lines strictly between q and p, counter-clockwise: they go to u.
  CvArray<CvMLine*> moved(8);
  for (CvMLine* l = q->NextAroundVertex(v); l != p; l = l->NextAroundVertex(v)) {
    CV_ASSERT(l != q && moved.mCount < v->mLineCount);
    if (!moved.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }

  CvMFace* fp;
  if (v == p->mV0) {
    fp = p->mFaceB;
    p->mFaceB = nullptr;
  } else {
    fp = p->mFaceA;
    p->mFaceA = nullptr;
  }
  CvMFace* fq;
  if (v == q->mV0) {
    fq = q->mFaceA;
    q->mFaceA = nullptr;
  } else {
    fq = q->mFaceB;
    q->mFaceB = nullptr;
  }

  CvMVertex* u = NewVertexAt(v->mPos);
  if (u == nullptr) return;
  u->SetGroup(v->Group());
  for (uint32_t bit : {static_cast<uint32_t>(kCvVtxCentre), 0x20u}) {
    if ((v->mFlags & bit) && !((pf->mFlags & bit) && (qf->mFlags & bit))) u->mFlags |= bit;
  }

  for (CvMLine* m : moved) {
    CV_ASSERT(m->HasEnd(v));
    if (m->mV0 == v) {
      m->mV0 = u;
    } else {
      m->mV1 = u;
    }
  }
  NextAt(q, v) = p;
  PrevAt(p, v) = q;
  v->mLineCount -= moved.mCount;
  v->mLine = q;

  CvMLine* k = NewLineWithEnds(u, v, nullptr, nullptr, q, p);
  if (k == nullptr) return;
  CvMLine* c = NewLineWithEnds(u, pf, nullptr, nullptr, p, p->NextAroundVertex(pf));
  if (c == nullptr) return;
  CvMLine* e = NewLineWithEnds(u, qf, nullptr, nullptr, q->PrevAroundVertex(qf), q);
  if (e == nullptr) return;

  // u's fan: e, the moved lines, c, k.
  auto link = [&](CvMLine* from, CvMLine* to) {
    NextAt(from, u) = to;
    PrevAt(to, u) = from;
  };
  CvMLine* last = e;
  for (CvMLine* m : moved) {
    link(last, m);
    last = m;
  }
  link(last, c);
  link(c, k);
  link(k, e);
  u->mLineCount = moved.mCount + 3;
  u->mLine = k;

  if (u->mFlags & kCvVtxPartnerMark) {
    k->mFlags |= kCvLinePartnerMark;
    if (pf->mFlags & kCvVtxPartnerMark) c->mFlags |= kCvLinePartnerMark;
    if (qf->mFlags & kCvVtxPartnerMark) e->mFlags |= kCvLinePartnerMark;
  }
  c->mFlags |= p->mFlags & kCvLineCut;
  e->mFlags |= q->mFlags & kCvLineCut;

  CvMFace* facePkc = NewFaceFromLines(p, k, c, matP);
  if (facePkc == nullptr) return;
  CvMFace* faceQek = NewFaceFromLines(q, e, k, matQ);
  if (faceQek == nullptr) return;

  if (fp != nullptr) {
    c->mFaceB = fp;
    if (c->mFlags & kCvLineDiagonal) p->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  }
  if (fq != nullptr) {
    e->mFaceA = fq;
    if (e->mFlags & kCvLineDiagonal) q->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  }
  // The faces that moved to u no longer hold p or q: each takes the new
  // line on its side as its first line (also when only one of them exists).
  if (fq != nullptr) fq->mFirstLine = e;
  if (fp != nullptr) fp->mFirstLine = c;

  if (pPlain) facePkc->Delete(1);
  if (qPlain) faceQek->Delete(1);

  *outVertex = u;
  *outLine = k;
  u->CheckTopology(0);
  k->CheckTopology(0);
  if (!c->IsDeleted()) c->CheckTopology(0);
  if (!e->IsDeleted()) e->CheckTopology(0);
  for (CvMVertex* x : {u, v}) {
    ForLinesAround(x, [&](CvMLine* l) {
      if (CvMFace* f = l->FaceFrom(x)) f->CheckTopology(0);
      return true;
    });
  }
}

// ---------------------------------------------------------------------------
// Splitting a line
//
//   before:      apex              after:        apex
//               /    \                          /  |  \   (faces)
//             V0 ---- V1                      V0 - n - V1
//
// Each face beside the line is replaced by two faces over the halves and a
// new line from the new vertex n to the face's apex.

void CvMMeshObj::SplitLine(CvMLine* line, const CvVec3& point, CvMVertex** outVertex, CvMLine** outLine) {
  if (outVertex != nullptr) *outVertex = nullptr;
  if (outLine != nullptr) *outLine = nullptr;
  CvMVertex* const v0 = line->mV0;
  CvMVertex* const v1 = line->mV1;
  const CvVec3 axis = Sub(v1->mPos, v0->mPos);
  const double length = std::sqrt(cvm::Len2(axis));
  const CvVec3 dir = length > 0.0 ? Scale(axis, 1.0 / length) : CvVec3{0.0, 0.0, 0.0};
  const double t = Dot(Sub(point, v0->mPos), dir);
  if (t < 0.0 || t > length) {
    CvSetSoftError(kCvErrNothingHit);
    return;
  }

  // What each removed face leaves behind: B first, then A.
  struct Removed {
    bool sideA;
    CvMVertex* apex;
    CvMLine* atV0;  // the face's line between V0 and the apex
    CvMLine* atV1;  // the face's line between V1 and the apex
    CvMShader* material;
    CvMGroup* group;
    bool touched;
  } removed[2];
  int n = 0;
  for (bool sideA : {false, true}) {
    CvMFace* f = sideA ? line->mFaceA : line->mFaceB;
    if (f == nullptr) continue;
    CV_ASSERT(f->LineRefs() == nullptr || f->LineRefs()->IsEmpty());
    Removed& r = removed[n++];
    r.sideA = sideA;
    if (sideA) {
      r.atV1 = line->mPrevAtV1;
      r.atV0 = line->mNextAtV0;
    } else {
      r.atV0 = line->mPrevAtV0;
      r.atV1 = line->mNextAtV1;
    }
    r.apex = r.atV0->OtherEnd(v0);
    r.material = f->mShader;
    r.group = f->GetCommonGroup();
    r.touched = mTouchedFaces != nullptr && f->mMark == mActiveMark;
    f->Delete(2);
  }

  CvMVertex* nv = NewVertexAt(Add(v0->mPos, Scale(dir, t)));
  if (nv == nullptr) return;
  if (line->BothEndsOnCentrePlane()) nv->mFlags |= kCvVtxCentre;
  nv->SetGroup(line->Group());
  CvMLine* half = SplitLineAt(nv, line);
  if (half == nullptr || CvPending()) return;
  line->CopyAttributesTo(half);

  for (int i = 0; i < n; ++i) {
    const Removed& r = removed[i];
    CvMLine* e;
    CvMFace* f1;
    CvMFace* f2;
    if (r.sideA) {
      // Faces (V0, n, apex) and (n, V1, apex).
      e = NewLineWithEnds(nv, r.apex, line, half, r.atV0, r.atV1);
      if (e == nullptr) return;
      e->SetGroup(r.group);
      f1 = NewFaceFromLines(line, e, r.atV0, r.material);
      if (f1 == nullptr) return;
      f2 = NewFaceFromLines(half, r.atV1, e, r.material);
      if (f2 == nullptr) return;
    } else {
      // Faces (n, V0, apex) and (V1, n, apex).
      e = NewLineWithEnds(nv, r.apex, half, line, r.atV1, r.atV0);
      if (e == nullptr) return;
      e->SetGroup(r.group);
      f1 = NewFaceFromLines(line, r.atV0, e, r.material);
      if (f1 == nullptr) return;
      f2 = NewFaceFromLines(half, e, r.atV1, r.material);
      if (f2 == nullptr) return;
    }
    if (r.touched) {
      if (!mTouchedFaces->Add(f1) || !mTouchedFaces->Add(f2)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  if (outVertex != nullptr) *outVertex = nv;
  if (outLine != nullptr) *outLine = half;
}

void CvMMeshObj::SplitLineWithTwins(CvMLine* line, const CvVec3& point, CvMVertex** outVertex) {
  if (outVertex != nullptr) *outVertex = nullptr;
  CvArray<CvMLine*> twins(4);
  if (!line->CollectLinkedTwins(twins)) return;
  // The caller backed up the line's own ends; its twins lie elsewhere in the
  // rings and are split too, so their ends are backed up here.
  for (CvMLine* t : twins) {
    if (t != line && BackupLineEnds(t) == kCvErrPending) return;
  }
  CvMVertex* ring = nullptr;
  for (CvMLine* t : twins) {
    CvMVertex* nv = nullptr;
    SplitLine(t, point, &nv, nullptr);
    if (CvFailed()) return;
    if (ring == nullptr) {
      ring = nv;
      if (outVertex != nullptr) *outVertex = nv;
    } else {
      ring->JoinRing(nv);
    }
  }
}

// ---------------------------------------------------------------------------
// Flipping
//
//   before:    apexB              after:    apexB
//             /     \                      /  |  \   (B side)
//          V1 ----- V0                   V1   |   V0
//             \     /                      \  |  /
//              apexA                        apexA

void CvMMeshObj::FlipLine(CvMLine* line) {
  CvMFace* faces[2];
  int n = 0;
  if (line->mFaceB != nullptr) faces[n++] = line->mFaceB;
  if (line->mFaceA != nullptr) faces[n++] = line->mFaceA;
  // A bare line, or faces that do not fit the line, come from the command's
  // own choice of line: refused and rolled back, never the fatal path.
  if (n == 0) {
    CvSetError(kCvErrUnknownFailure);
    return;
  }
  CvMVertex* corners[2][3];
  CvMVertex* apex[2];
  for (int i = 0; i < n; ++i) {
    int count;
    apex[i] = ApexOf(faces[i], line, corners[i], &count);
    if (count != 1) {
      CvSetError(kCvErrUnknownFailure);
      return;
    }
  }
  CvMShader* const material = faces[0]->mShader;

  if (n == 1) {
    CvMVertex* const* c = corners[0];
    faces[0]->Delete(1);
    for (int i = 0; i < 3; ++i) {
      if (c[i]->mLineCount <= 0 && !c[i]->IsDeleted()) c[i]->Delete();
    }
    return;
  }

  // faces[0] is face B (apex B), faces[1] face A (apex A).
  CvMVertex* const apexB = apex[0];
  CvMVertex* const apexA = apex[1];
  if (apexA == apexB) {
    CvSetError(kCvErrUnknownFailure);
    return;
  }
  if (apexA->LineTo(apexB) != nullptr) {
    CvSetSoftError(kCvErrNothingHit);
    return;
  }
  CvMVertex* const v0 = line->mV0;
  CvMVertex* const v1 = line->mV1;
  CvMVertex* triB[3];
  CvMVertex* triA[3];
  for (int i = 0; i < 3; ++i) {
    triB[i] = corners[0][i] == v0 ? apexA : corners[0][i];
    triA[i] = corners[1][i] == v1 ? apexB : corners[1][i];
  }
  const bool withUV = faces[0]->mShader == faces[1]->mShader && CvMShaderHasTexturePixels(material) &&
                      faces[0]->mCornerUV != nullptr && faces[1]->mCornerUV != nullptr;
  double uvB[6];
  double uvA[6];
  if (withUV) {
    const CvMCornerUV* ub = faces[0]->mCornerUV;
    const CvMCornerUV* ua = faces[1]->mCornerUV;
    const int apexAInA = faces[1]->CornerIndex(apexA);
    const int apexBInB = faces[0]->CornerIndex(apexB);
    for (int i = 0; i < 3; ++i) {
      const double* fromB = corners[0][i] == v0 ? ua->mUV[apexAInA] : ub->mUV[i];
      const double* fromA = corners[1][i] == v1 ? ub->mUV[apexBInB] : ua->mUV[i];
      uvB[2 * i] = fromB[0];
      uvB[2 * i + 1] = fromB[1];
      uvA[2 * i] = fromA[0];
      uvA[2 * i + 1] = fromA[1];
    }
  }
  faces[0]->Delete(1);
  faces[1]->Delete(1);
  CvMFace* nb = NewFaceFromVertices(triB[0], triB[1], triB[2], material);
  if (nb == nullptr) return;
  CvMFace* na = NewFaceFromVertices(triA[0], triA[1], triA[2], material);
  if (na == nullptr) return;
  if (withUV) {
    if (!nb->SetCornerUVs(uvB)) return;
    na->SetCornerUVs(uvA);
  }
}

// ---------------------------------------------------------------------------
// Faces over a vertex loop

bool CvMMeshObj::IsValidPolygonLoop(int count, CvMVertex* const* vertices) {
  if (count < 3) return false;
  // Vertex i carries base + i, so membership and position are one lookup.
  const int64_t base = mMarkCounter + 1;
  mMarkCounter += count;
  for (int i = 0; i < count; ++i) {
    CvMVertex* v = vertices[i];
    if (v->mMark >= base && v->mMark < base + count) return false;
    v->mMark = base + i;
  }
  for (int i = 0; i < count; ++i) {
    CvMVertex* v = vertices[i];
    CvMVertex* next = vertices[(i + 1) % count];
    if (v->mLine == nullptr) continue;
    bool open = false;
    bool ok = true;
    ForLinesAround(v, [&](CvMLine* l) {
      if (l->FaceFrom(v) == nullptr) open = true;
      CvMVertex* far = l->OtherEnd(v);
      if (far->mMark >= base && far->mMark < base + count) {
        const int j = static_cast<int>(far->mMark - base);
        const bool consecutive = j == (i + 1) % count || i == (j + 1) % count;
        if (!consecutive) ok = false;
        if (far == next && l->FaceFrom(v) != nullptr) ok = false;
      }
      return ok;
    });
    if (!ok || !open) return false;
  }
  return true;
}

void CvMMeshObj::MakePolygon(int count, CvMVertex* const* vertices, CvMShader* material, bool withUV) {
  CV_ASSERT(IsValidPolygonLoop(count, vertices));
  CvArray<CvMVertex*> loop(count);
  CvArray<CvVec3> cornerVec(count);
  for (int i = 0; i < count; ++i) {
    if (!loop.Add(vertices[i]) || !cornerVec.Add(CvVec3{0.0, 0.0, 0.0})) {
      CvOutOfMemory();
      return;
    }
  }
  // Cutting one corner at a time keeps the loop valid: the rest of the loop
  // is made the same way, here by iteration rather than recursion.
  while (loop.mCount >= 3) {
    const int m = loop.mCount;
    int chosen = 0;
    if (m > 3) {
      CvVec3 normal{0.0, 0.0, 0.0};
      for (int i = 0; i < m; ++i) {
        const CvVec3& p = loop[i]->mPos;
        const CvVec3 prev = Sub(loop[(i + m - 1) % m]->mPos, p);
        const CvVec3 next = Sub(loop[(i + 1) % m]->mPos, p);
        cornerVec[i] = Cross(prev, next);
        normal = Add(normal, cornerVec[i]);
      }
      const double len = std::sqrt(cvm::Len2(normal));
      normal = len > 0.0 ? Scale(normal, 1.0 / len) : CvVec3{0.0, 0.0, 1.0};
      double best = -10.0;
      chosen = -1;
      for (int i = 0; i < m; ++i) {
        CvMVertex* prevV = loop[(i + m - 1) % m];
        CvMVertex* nextV = loop[(i + 1) % m];
        if (prevV->LineTo(nextV) != nullptr) continue;
        const CvVec3& p = loop[i]->mPos;
        const CvVec3 a = cvm::Unit(Sub(prevV->mPos, p));
        const CvVec3 b = cvm::Unit(Sub(nextV->mPos, p));
        const double cosine = Dot(a, b);
        const double score = Dot(normal, cvm::Unit(cornerVec[i])) > 0.0 ? cosine + 2.0 : cosine - 2.0;
        if (score > best) {
          best = score;
          chosen = i;
        }
      }
      // No corner can be cut: the command refuses, it does not end the
      // program.
      if (chosen < 0) {
        CvSetError(kCvErrUnknownFailure);
        return;
      }
    }
    CvMVertex* q0 = loop[(chosen + m - 1) % m];
    CvMVertex* q1 = loop[chosen];
    CvMVertex* q2 = loop[(chosen + 1) % m];
    CvMFace* f = NewFaceFromVertices(q0, q1, q2, material);
    if (f == nullptr) return;
    if (withUV) {
      const double uv[6] = {q0->mFaceU, q0->mFaceV, q1->mFaceU, q1->mFaceV, q2->mFaceU, q2->mFaceV};
      if (!f->SetCornerUVs(uv)) return;
    }
    if (m == 3) break;
    for (int i = chosen; i + 1 < m; ++i) loop[i] = loop[i + 1];
    --loop.mCount;
    --cornerVec.mCount;
  }
}

void CvMMeshObj::MakePolygonWithUV(int count, CvMVertex* const* vertices, const double* us, const double* vs,
                                   CvMShader* material) {
  if (us == nullptr || vs == nullptr) {
    MakePolygon(count, vertices, material, false);
    return;
  }
  for (int i = 0; i < count; ++i) {
    vertices[i]->mFaceU = us[i];
    vertices[i]->mFaceV = vs[i];
  }
  MakePolygon(count, vertices, material, true);
}

// ---------------------------------------------------------------------------
// Splitting a vertex into one per open fan

void CvMMeshObj::SplitVertexFans(CvMVertex* vertex, CvArray<CvMVertex*>* made) {
  // Most fans have at most one open wedge, and nothing to split: that is
  // told by the walk the loop below would take first, without its list.
  int open = 0;
  for (CvMLine* l : CvMLinesAround(vertex)) {
    if (l->FaceFrom(vertex) == nullptr && ++open == 2) break;
  }
  if (open < 2) {
    InvalidateGeometry();
    return;
  }
  CvArray<CvMVertex*> work(8);
  if (!work.Add(vertex)) {
    CvOutOfMemory();
    return;
  }
  while (work.mCount > 0) {
    CvMVertex* v = work.mItems[--work.mCount];
    // The first two lines in walk order with an open wedge after them.
    CvMLine* open[2] = {nullptr, nullptr};
    int found = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l->FaceFrom(v) == nullptr) open[found++] = l;
      if (found == 2) break;
    }
    if (found < 2) continue;

    CvMVertex* w = NewLinkedVertex(v);
    if (w == nullptr) return;
    if (made != nullptr && !made->Add(w)) {
      CvOutOfMemory();
      return;
    }
    // w takes the sector after the first gap up to and including the second
    // open line; v keeps the sector after the second gap up to the first.
    CvMLine* sectorFirst = NextAt(open[0], v);
    CvMLine* sectorLast = open[1];
    CvMLine* keptFirst = NextAt(open[1], v);
    int moved = 0;
    for (CvMLine* m = sectorFirst;; m = NextAt(m, v)) {
      ++moved;
      if (m == sectorLast) break;
    }
    // Close both cycles before the moved lines change their end.
    NextAt(open[0], v) = keptFirst;
    PrevAt(keptFirst, v) = open[0];
    NextAt(sectorLast, v) = sectorFirst;
    PrevAt(sectorFirst, v) = sectorLast;
    for (CvMLine* m = sectorFirst;;) {
      CvMLine* next = NextAt(m, v);
      if (m->mV0 == v) {
        m->mV0 = w;
      } else {
        m->mV1 = w;
      }
      if (m == sectorLast) break;
      m = next;
    }
    v->mLineCount -= moved;
    v->mLine = open[0];
    w->mLineCount = moved;
    w->mLine = sectorLast;

    v->CheckTopology(0);
    w->CheckTopology(0);
    open[0]->CheckTopology(0);
    keptFirst->CheckTopology(0);
    sectorFirst->CheckTopology(0);
    sectorLast->CheckTopology(0);
    if (!work.Add(v) || !work.Add(w)) {
      CvOutOfMemory();
      return;
    }
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Deleting a face

void CvMMeshObj::DeleteFace(CvMFace* face) {
  CvMVertex* corners[3];
  face->GetCorners(corners);
  face->Delete(0);
  for (CvMVertex* c : corners) {
    if (c->IsDeleted() || c->IsDestroyed()) continue;
    SplitVertexFans(c, nullptr);
    if (CvPending()) return;
  }
}
