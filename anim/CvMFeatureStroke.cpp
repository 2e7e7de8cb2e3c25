// Fitting a body outline to a stroke drawn on the screen, spreading the
// displacement of fitted vertices over rings of neighbours, and placing the
// depth of yellow outline lines against the magenta faces of another mesh.
//
// M1 carries bone-frame points to the screen, M2 back; M3 carries skin-mesh
// points into the bone frame, M4 back. The floods over the mesh keep their
// own work lists.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvObjectView.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

using cvfeature::Point;
using cvfeature::Vector;
using cvfeature::Inverse;

using cvwalk::FreshMark;

namespace {

// Drops the depth, so that screen positions and directions can be compared in two dimensions.
CvVec3 Flat(CvVec3 p) {
  p.z = 0.0;
  return p;
}

// An entry of the flood's work list: the line a vertex is reached by, and whether it is the
// starting line, whose vertex may miss the stroke without ending the flood.
struct StrokeStep {
  CvMLine* line;
  bool first;
};

}  // namespace

// ---------------------------------------------------------------------------
// Fitting to a stroke

void CvMBoneObj::FitOutlineLine(CvObjectView* view, CvAnimScene* document, CvMMeshObj* mesh, CvMLine* line,
                                const CvArray<CvVec3>& stroke) {
  if (mBones == nullptr || mRest == nullptr || mesh == nullptr || line == nullptr) return;
  CvMatrix screen, boneWorld, boneInverse, meshWorld, meshInverse;
  view->GetScreenMatrix(&screen);
  // Without a document the transforms come from the free function instead; both paths fill a world
  // matrix and its inverse.
  auto world = [document](CvMObject* o, CvMatrix* w, CvMatrix* i) {
    if (document != nullptr) {
      document->GetBodyWorldTransform(o, w, i);
    } else {
      CvBodyWorldTransform(o, w, i);
    }
  };
  world(this, &boneWorld, &boneInverse);
  world(mesh, &meshWorld, &meshInverse);
  CvMatrix m1, m3;
  // The right-hand factor acts first: bone frame to world, then world to screen. m3 likewise goes
  // from the mesh to the world and on into the bone frame.
  CvMatrixMultiply(&screen, &boneWorld, &m1);
  CvMatrixMultiply(&boneInverse, &meshWorld, &m3);
  const CvMatrix m2 = Inverse(m1);
  const CvMatrix m4 = Inverse(m3);
  NumberSkinVertices();
  mesh->BeginEdit();
  if (CvPending()) return;
  FitOutlineToStroke(mesh, line, stroke, m1, m2, m3, m4);
  if (CvFailed()) return;
  // Lines of other colours stop after the fit. For these two the fitted displacement is first
  // spread over the neighbours and then taken over by PrepareSkin; the spreading measures from the
  // rest positions, so it has to come first.
  if (IsLineOfColour(line, 6) || IsLineOfColour(line, 8)) {
    SpreadDisplacement(document, mesh, line, m4, nullptr, 0);
    if (!CvFailed()) PrepareSkin(false);
  }
}

// Compares the line's direction on the screen with the stroke's first segment. Marking one end as
// reached makes FitVertexToStroke take the other: for a line running (3, 1) and a stroke starting
// (5, 0) the dot product is 15, so mV0 is marked and mV1 is fitted first. A stroke of fewer than
// two points counts as 0 and also marks mV0.
void CvMBoneObj::FitOutlineToStroke(CvMMeshObj* mesh, CvMLine* line, const CvArray<CvVec3>& stroke,
                                    const CvMatrix& m1, const CvMatrix& m2, const CvMatrix& m3, const CvMatrix& m4) {
  const CvVec3 e = Flat(Vector(m1, Vector(m3, Sub(line->mV1->mPos, line->mV0->mPos))));
  CvVec3 s{0, 0, 0};
  if (stroke.mCount >= 2) s = Flat(Sub(stroke.mItems[1], stroke.mItems[0]));
  const int64_t k = FreshMark(mesh);
  // The flood starts at the end the stroke runs towards.
  if (cvm::Dot(s, e) >= 0.0) {
    line->mV0->mMark = k;
  } else {
    line->mV1->mMark = k;
  }
  const int mode = IsLineOfColour(line, 6) ? 1 : (IsLineOfColour(line, 8) ? 2 : 0);
  FitVertexToStroke(line, k, true, stroke, m1, m2, m3, m4, mode);
}

// A depth-first flood with its own stack. Each vertex taken is moved to the nearest crossing of
// its search direction with the stroke, and the lines around it are queued. k must be a fresh mark
// already set on one end of the start line, since a vertex carrying k counts as done.
void CvMBoneObj::FitVertexToStroke(CvMLine* startLine, int64_t k, bool startFirst, const CvArray<CvVec3>& stroke,
                                   const CvMatrix& m1, const CvMatrix& m2, const CvMatrix& m3, const CvMatrix& m4,
                                   int mode) {
  std::vector<StrokeStep> work{{startLine, startFirst}};
  std::vector<CvMLine*> around;
  CvArray<CvMLine*> chain(16);
  while (!work.empty()) {
    const StrokeStep step = work.back();
    work.pop_back();
    CvMLine* l = step.line;
    // The same vertex can be queued through several lines; a line with both ends already marked is
    // dropped here.
    CvMVertex* v = l->mV0->mMark != k ? l->mV0 : (l->mV1->mMark != k ? l->mV1 : nullptr);
    if (v == nullptr) continue;
    v->mMark = k;
    const CvVec3 p = Point(m3, v->mPos);
    const CvVec3 q = Flat(Point(m1, p));
    const CvMSkinBinding* b = GetSkinBinding(v);
    // A missing binding ends the whole fit, whereas a binding without influences leaves the vertex
    // in place and lets the flood pass through it.
    if (b == nullptr) {
      CvAnimReportInternal("CvMBoneObjBody", 354);
      return;
    }
    bool flood = true;
    if (b->mLive.mCount > 0) {
      const int bone = b->mLive.mBone[0];
      const CvMBoneRecord* record = bone >= 0 && bone < mBones->mCount ? &mBones->mItems[bone] : nullptr;
      CvVec3 d{0, 0, 0}, origin = q;
      // Mode 1 searches from the vertex itself along the bone frame's x axis as seen on the
      // screen. The other modes search along the line from the foot point on the bone through the
      // vertex, so the outline moves towards or away from the bone.
      if (mode == 1) {
        d = Flat(Vector(m1, CvVec3{1, 0, 0}));
        const double len = std::sqrt(cvm::Len2(d));
        if (len > 0.0) d = Scale(d, 1.0 / len);
      } else {
        CvVec3 c;
        SkinFootPoint(b, nullptr, &c);
        // In mode 2, a vertex on the second half of a bone whose chain holds no other line is
        // searched for from the middle of the bone instead of its foot point. The chain walk needs
        // a mark of its own, hence NextMark before it.
        if (mode == 2 && record != nullptr && record->mLine != nullptr && b->mLive.mParam[0] > 0.5) {
          chain.mCount = 0;
          NextMark();
          CollectChain(GetMarkCounter(), record->mLine, &chain);
          if (CvPending()) return;
          if (chain.mCount <= 1) c = record->mLine->PointAt(0.5);
        }
        origin = Flat(Point(m1, c));
        d = Sub(q, origin);
      }
      if (cvm::Len2(d) >= 1e-8 && stroke.mCount >= 2) {
        bool hit = false;
        CvVec3 best{0, 0, 0};
        double bestLen = 0.0;
        for (int j = 1; j < stroke.mCount; ++j) {
          CvVec3 a = Flat(stroke.mItems[j - 1]);
          CvVec3 seg = Flat(Sub(stroke.mItems[j], stroke.mItems[j - 1]));
          if (cvm::Len2(seg) < 1e-8) continue;
          CvVec3 dir = d, from = origin, x;
          const int r = CvIntersectSegments2D(&dir, &from, &seg, &a, &x);
          if (!(r == 0 || (mode == 1 && r == -2))) continue;
          // The screen offset is carried back as a direction, through m2 into the bone frame and
          // m4 into the mesh, so it can be added to the vertex position. Squared lengths are
          // enough to find the nearest crossing: offsets of 3 and 4 compare as 9 and 16, and the
          // first is kept.
          const CvVec3 delta = Vector(m4, Vector(m2, Sub(x, q)));
          const double len = cvm::Len2(delta);
          if (!hit || len < bestLen) {
            hit = true;
            best = delta;
            bestLen = len;
          }
        }
        if (hit) {
          // The undo copies must be taken before the ring is moved, or the old position would be
          // lost.
          v->SaveRingUndoCopies();
          if (CvPending()) return;
          // A vertex that finds no crossing stops the flood at that point, which keeps it within
          // the reach of the stroke. The starting vertex is exempt, so a stroke that begins beside
          // it can still catch its neighbours.
          v->SetRingPosition(Add(v->mPos, best));
        } else if (!step.first) {
          flood = false;
        }
      } else if (cvm::Len2(d) >= 1e-8 && !step.first) {
        flood = false;
      }
    }
    if (!flood) continue;
    // The lines around the vertex after the one it was reached by, in
    // order: pushed backwards so the first is taken first.
    around.clear();
    // The walk may end at null on an open border or come back to l; the count bounds it should it
    // do neither.
    const int count = v->CountLines();
    CvMLine* n = l->NextVisibleAroundVertex(v);
    for (int i = 0; n != nullptr && n != l && i < count; ++i, n = n->NextVisibleAroundVertex(v)) {
      if (!(n->mFlags & kCvLineHidden)) around.push_back(n);
    }
    for (auto it = around.rbegin(); it != around.rend(); ++it) work.push_back({*it, false});
  }
}

// ---------------------------------------------------------------------------
// Spreading

void CvMBoneObj::CollectOutlineVertices(int64_t k, CvMVertex* start, CvArray<CvMVertex*>* list) {
  // Gathers the vertices connected to start through lines of colour 6 or 8, start included. k must
  // be fresh: if start already carries it, the list stays empty.
  std::vector<CvMVertex*> work{start};
  while (!work.empty()) {
    CvMVertex* v = work.back();
    work.pop_back();
    if (v->mMark == k) continue;
    v->mMark = k;
    if (!list->Add(v)) {
      CvOutOfMemory();
      return;
    }
    if (v->mLine == nullptr) continue;
    std::vector<CvMVertex*> next;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (IsLineOfColour(l, 6) || IsLineOfColour(l, 8)) next.push_back(l->OtherEnd(v));
    }
    // Pushed backwards so that the first line around the vertex is followed first, as a recursive
    // walk would do.
    for (auto it = next.rbegin(); it != next.rend(); ++it) work.push_back(*it);
  }
}

// Replaces an entry that is a wire start by a ring member that is not, so the spreading sets out
// from that member's lines. With several candidates the last one in the ring is used, but each is
// marked k, so SpreadDisplacement treats them as part of the front and does not move them again.
// An entry without a candidate stays as it is.
void CvMBoneObj::PreferFaceRingMembers(int64_t k, CvArray<CvMVertex*>* list) {
  for (CvMVertex*& entry : *list) {
    if (!entry->IsWireStart()) continue;
    CvMVertex* start = entry;
    for (CvMVertex* r : CvMRingQuiet(start)) {
      if (r == start || r->IsWireStart()) continue;
      r->mMark = k;
      entry = r;
    }
  }
}

// Moves ring after ring of neighbours by a shrinking share of the front's displacement. m carries
// bone-frame points into the mesh. Mode 0 starts from the outline around line and takes the ring
// count from the line's width; other modes start from seeds. The front itself is not moved, and
// its vertices must already be in their new positions.
void CvMBoneObj::SpreadDisplacement(CvAnimScene* /*document*/, CvMMeshObj* mesh, CvMLine* line, const CvMatrix& m,
                                    const CvArray<CvMVertex*>* seeds, int mode) {
  NumberSkinVertices();
  // The marks have to grow: a value below m0 means untouched, m0 is the front, and each ring gets
  // a higher one. That is how the loop tells new vertices from those of the current ring and
  // leaves earlier rings alone.
  const int64_t m0 = FreshMark(mesh);
  CvArray<CvMVertex*> front(64);
  int rings = 0;
  if (mode == 0) {
    if (line == nullptr) return;
    CollectOutlineVertices(m0, line->mV0, &front);
    if (CvFailed()) return;
    rings = line->GetWidth();
  } else {
    if (seeds == nullptr) return;
    for (CvMVertex* v : *seeds) {
      v->mMark = m0;
      if (!front.Add(v)) {
        CvOutOfMemory();
        return;
      }
    }
    // Integer division: 50 seeds give 1 ring, 450 give 2, and 3000 would give 15 but are held to
    // 5.
    rings = std::clamp(seeds->mCount / 200, 1, 5);
  }
  PreferFaceRingMembers(m0, &front);
  CvArray<CvMVertex*> next(64);
  for (int i = 0; i < rings; ++i) {
    // Each factor applies to the displacement the previous ring already received, so the product
    // falls off evenly. With three rings the factors are 3/4, 2/3 and 1/2, and neighbours that
    // began at rest move by 3/4, 1/2 and 1/4 of the front's displacement.
    const double f = static_cast<double>(rings - i) / static_cast<double>(rings - i + 1);
    const int64_t mi = FreshMark(mesh);
    next.mCount = 0;
    for (CvMVertex* t : front) {
      CvVec3 v;
      if (mode == 2 && i == 0) {
        const CvMSkinBinding* b = GetSkinBinding(t);
        if (b == nullptr) return;
        CvVec3 foot;
        SkinFootPoint(b, nullptr, &foot);
        const double s = mRedStretch;
        // Recovers the displacement from the stretch rather than the rest position: a vertex now 5
        // from its foot after a stretch of 1.25 was at 4, and 5 * 0.25 / 1.25 = 1 is what it
        // moved. A stretch of 0 is caught, as it would divide by zero.
        v = s != 0.0 ? Scale(Sub(t->mPos, Point(m, foot)), (s - 1.0) / s) : CvVec3{0, 0, 0};
      } else {
        v = Sub(t->mPos, Point(m, GetSkinRestPosition(t)));
      }
      v = Scale(v, f);
      if (t->mLine == nullptr) continue;
      for (CvMLine* l : CvMLinesAround(t)) {
        if (l->mFlags & kCvLineDiagonal) continue;
        CvMVertex* d = l->OtherEnd(t);
        if (d->mMark < m0) {
          d->SaveUndoCopy();
          if (CvPending()) return;
          d->SetPosition(Add(d->mPos, v));
          d->mMark = mi;
          if (!next.Add(d)) {
            CvOutOfMemory();
            return;
          }
        } else if (d->mMark == mi) {
          // Reached again from another vertex of the front: the displacement so far and the new
          // one are averaged. 4 followed by 2 gives 3, and a further 1 gives 2, so later
          // contributions weigh more than in a plain mean.
          d->SaveUndoCopy();
          if (CvPending()) return;
          const CvVec3 r = Point(m, GetSkinRestPosition(d));
          d->SetPosition(Add(Add(r, Scale(Sub(d->mPos, r), 0.5)), Scale(v, 0.5)));
        }
      }
    }
    front.mCount = 0;
    for (CvMVertex* d : next) {
      if (!front.Add(d)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  mesh->InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Yellow lines against magenta faces

void CvMBoneObj::FindYellowLineMesh(CvAnimScene* /*document*/, CvMMeshObj** outMesh, CvArray<CvMVertex*>* list,
                                    CvMLine** outLine) {
  // Takes the first skin mesh that has a line of colour 8 and lists the ends of its lines, using a
  // fresh mark to avoid listing a shared end twice. outLine ends up as the last such line of that
  // mesh. When none exists neither output is written, so the caller must preset both.
  list->mCount = 0;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    const int64_t c = FreshMark(s.mMesh);
    for (CvMLine* l : *s.mMesh->mLines) {
      if (!IsLineOfColour(l, 8)) continue;
      *outLine = l;
      for (CvMVertex* v : {l->mV0, l->mV1}) {
        if (v->mMark == c) continue;
        v->mMark = c;
        if (!list->Add(v)) {
          CvOutOfMemory();
          return;
        }
      }
    }
    if (list->mCount > 0) {
      *outMesh = s.mMesh;
      return;
    }
  }
}

// Chooses the mesh with the most faces of kind 23; on a tie the earlier one stays. The list must
// come in empty, because its count is the number the first mesh has to beat.
void CvMBoneObj::FindMagentaFaceMesh(CvAnimScene* /*document*/, CvMMeshObj** outMesh, CvArray<CvMFace*>* list) {
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  CvArray<CvMFace*> faces(64);
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    faces.mCount = 0;
    for (CvMFace* f : *s.mMesh->GetFaceList()) {
      if (FaceColourKind(f) == 23 && !faces.Add(f)) {
        CvOutOfMemory();
        return;
      }
    }
    if (faces.mCount > list->mCount) {
      list->mCount = 0;
      for (CvMFace* f : faces) {
        if (!list->Add(f)) {
          CvOutOfMemory();
          return;
        }
      }
      *outMesh = s.mMesh;
    }
  }
}

// Answers 1 and the point on the triangle's plane at p's x and y, or -1 with out unwritten when p
// falls outside or the triangle is edge-on along z. It also sets p's z to 0, so callers pass a
// copy if they still need the depth.
int CvMBoneObj::ProjectOnTriangleAlongZ(const CvVec3 triangle[3], CvVec3* p, CvVec3* out) {
  p->z = 0.0;
  const CvVec3 flat[3] = {Flat(triangle[0]), Flat(triangle[1]), Flat(triangle[2])};
  const CvVec3 n2 = cvm::Cross(Sub(flat[1], flat[0]), Sub(flat[2], flat[0]));
  if (cvm::Len2(n2) < 1e-8) return -1;
  double u = 0.0, v = 0.0;
  CvTriangleParams(flat, p, &u, &v);
  if (u < -1e-8 || u > 1.00000001 || v < -1e-8 || v > 1.00000001) return -1;
  CvVec3 n = cvm::Cross(Sub(triangle[1], triangle[0]), Sub(triangle[2], triangle[0]));
  CvVec3Normalize(&n);
  if (std::fabs(n.z) < 1e-12) return -1;
  // Solves the plane equation for z at p's x and y. For the plane z = x through the origin, with a
  // normal along (-1, 0, 1), the point (2, 0) gives 2.
  const double t = cvm::Dot(n, Sub(triangle[0], *p)) / n.z;
  *out = CvVec3{p->x, p->y, t};
  return 1;
}

void CvMBoneObj::PlaceYellowLineDepth(CvMMeshObj* mesh, const CvArray<CvMVertex*>& list, const CvMatrix& toBone,
                                      const CvMatrix& fromBone, const CvArray<CvMFace*>& faces,
                                      const CvMatrix& faceToBone) {
  mesh->BeginEdit();
  if (CvPending()) return;
  // The greatest depth set on each side of the bone in the first pass; minus infinity means that
  // the side had none.
  double leftMax = -HUGE_VAL, rightMax = -HUGE_VAL;
  std::vector<char> handled(static_cast<size_t>(list.mCount), 0);
  auto influence = [this](CvMVertex* v, const CvMBoneRecord** record, double* t0) {
    const CvMSkinBinding* b = GetSkinBinding(v);
    if (b == nullptr || b->mLive.mCount <= 0) return false;
    const int bone = b->mLive.mBone[0];
    if (bone < 0 || bone >= mBones->mCount) return false;
    *record = &mBones->mItems[bone];
    *t0 = b->mLive.mParam[0];
    return true;
  };
  for (int i = 0; i < list.mCount; ++i) {
    CvMVertex* v = list.mItems[i];
    const CvMBoneRecord* record = nullptr;
    double t0 = 0.0;
    // The first pass handles vertices whose first influence is a red bone, from 0.3 along it
    // onwards. The rest wait for the second pass, which needs the side depths found here.
    if (!influence(v, &record, &t0) || !IsLineOfColour(record->mLine, 1) || t0 < 0.3) continue;
    handled[static_cast<size_t>(i)] = 1;
    CvVec3 p = Point(toBone, v->mPos);
    double h = HUGE_VAL;
    for (CvMFace* f : faces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      const CvVec3 tri[3] = {Point(faceToBone, c[0]->mPos), Point(faceToBone, c[1]->mPos),
                             Point(faceToBone, c[2]->mPos)};
      CvVec3 probe = p, hitPoint;
      if (ProjectOnTriangleAlongZ(tri, &probe, &hitPoint) == 1) h = std::min(h, hitPoint.z);
    }
    CvVec3 centre;
    PointOnBoneChain(*record, t0, &centre);
    const CvMLine* bl = record->mLine;
    const double length = bl != nullptr ? std::sqrt(cvm::Len2(Sub(bl->mV1->mPos, bl->mV0->mPos))) : 0.0;
    // The line goes below the lowest face over it and at least 0.2 bone lengths below the bone,
    // plus a margin of 0.02. With length 10, centre z 0 and a face at -3 this gives min(-3, -2) -
    // 0.2 = -3.2; with no face hit h is still infinite and the result is -2.2.
    h = std::min(h, centre.z - 0.2 * length) - 0.02 * length;
    p.z = h;
    v->SaveRingUndoCopies();
    if (CvPending()) return;
    v->SetRingPosition(Point(fromBone, p));
    double& side = p.x < centre.x ? leftMax : rightMax;
    side = std::max(side, h);
  }
  for (int i = 0; i < list.mCount; ++i) {
    if (handled[static_cast<size_t>(i)]) continue;
    CvMVertex* v = list.mItems[i];
    const CvMBoneRecord* record = nullptr;
    double t0 = 0.0;
    if (!influence(v, &record, &t0)) continue;
    CvVec3 p = Point(toBone, v->mPos);
    CvVec3 centre;
    PointOnBoneChain(*record, t0, &centre);
    const double depth = p.x < centre.x ? leftMax : rightMax;
    // A side without a first-pass vertex keeps the vertex's own depth.
    if (depth > -HUGE_VAL) p.z = depth;
    v->SaveRingUndoCopies();
    if (CvPending()) return;
    v->SetRingPosition(Point(fromBone, p));
  }
  mesh->InvalidateGeometry();
}

// PrepareSkin runs before the line is moved, so that the rest positions match the current shape
// and SpreadDisplacement later measures just the depth change made here. Without magenta faces the
// face list is empty, faceToBone stays the identity and the depth follows from the bones alone.
void CvMBoneObj::FitYellowLineToMagentaFaces(CvAnimScene* document) {
  if (document != nullptr) document->CommitBodyUndoPoint();
  if (CvPending()) return;
  PrepareSkin(false);
  if (CvFailed()) return;
  NumberSkinVertices();
  CvMMeshObj* yellow = nullptr;
  CvMLine* line = nullptr;
  CvArray<CvMVertex*> list(64);
  FindYellowLineMesh(document, &yellow, &list, &line);
  if (CvFailed() || list.mCount == 0 || yellow == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  CvMatrix toBone, faceToBone;
  CvMatrixIdentity(&toBone);
  CvMatrixIdentity(&faceToBone);
  CvMMeshObj* faceMesh = nullptr;
  CvArray<CvMFace*> faces(64);
  FindMagentaFaceMesh(document, &faceMesh, &faces);
  if (CvFailed()) return;
  for (const CvMSkinEntry& s : skins) {
    // Two separate tests, because the yellow lines and the magenta faces may be on the same mesh.
    if (s.mMesh == yellow) SkinToRest(s, &toBone);
    if (s.mMesh == faceMesh) SkinToRest(s, &faceToBone);
  }
  const CvMatrix fromBone = Inverse(toBone);
  PlaceYellowLineDepth(yellow, list, toBone, fromBone, faces, faceToBone);
  if (CvFailed()) return;
  SpreadDisplacement(document, yellow, line, fromBone, nullptr, 0);
}
