// Region picks of the mesh: the vertices and lines a lasso or rectangle
// region holds on screen, and the narrowing of a region's hits to the part
// connected to the picked element. The filters are those of the point picks
// (mesh/CvMMeshObjPick.cpp).
#include <new>

#include "core/CvErrorState.h"
#include "core/CvMGeom.h"
#include "core/CvMWalk.h"
#include "core/CvObjectView.h"
#include "core/CvOSUtils.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshPickShared.h"

using cvmeshpick::kInf;
using cvmeshpick::VertexPickable;

// The polygon a face belongs to (3, or 4 for a quad over a hidden diagonal).
int GetFacePolygon(CvMFace* face, CvMFace** outPartner, CvMLine* outLines[5], CvMVertex* outCorners[4],
                   double (*outUV)[2], uint8_t* outCornerFlags, CvVec3* outNormals);

// Walks the vertices in list order and appends the hits to `out`, which is not cleared first. When
// an append fails, the out-of-memory error is raised and the vertices already taken stay in `out`,
// so the caller has to ask CvFailed() before using them.
void CvMMeshObj::CollectVerticesInRegion(const CvRegion& region, CvArray<CvMVertex*>& out) {
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if (!VertexPickable(v) || !region.Contains(v->mScreenPos.x, v->mScreenPos.y)) continue;
    if (!out.Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
}

// Takes a line when both its ends are in `vertices` and its screen midpoint is in the region as
// well. Membership is tested by stamping a fresh mark on the vertices, which saves searching the
// array for each line end. This overwrites whatever mark those vertices carried.
void CvMMeshObj::CollectLinesInRegion(const CvRegion& region, const CvArray<CvMVertex*>& vertices,
                                      CvArray<CvMLine*>& out) {
  NextMark();
  const int64_t mark = GetMarkCounter();
  // Step past the value just taken, so that the counter no longer stands at the mark the vertices
  // are about to carry.
  NextMark();
  for (int i = 0; i < vertices.mCount; ++i) vertices[i]->mMark = mark;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (l->RefItem() != nullptr || l->mV0->mMark != mark || l->mV1->mMark != mark) continue;
    // A concave lasso can hold both ends while the line runs outside it between them. Ends at (10,
    // 20) and (30, 40) are therefore also tested at (20, 30).
    const double mx = (l->mV0->mScreenPos.x + l->mV1->mScreenPos.x) / 2.0;
    const double my = (l->mV0->mScreenPos.y + l->mV1->mScreenPos.y) / 2.0;
    if (!region.Contains(mx, my)) continue;
    if (!out.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
}

// Builds one hit record for this object and hands it to `out`. Vertices must be collected before
// lines, because the line pass accepts only lines between collected vertices. The record is
// deleted on every path that does not end in a successful Add.
void CvMMeshObj::CollectInRegion(const CvRegion* region, CvMObject* onlyObject, CvArray<CvMRegionHits*>* out) {
  if (onlyObject != nullptr && onlyObject != this) return;
  CvMRegionHits* record = new (std::nothrow) CvMRegionHits();
  if (record == nullptr) {
    CvOutOfMemory();
    return;
  }
  if (CvPending()) {
    delete record;
    return;
  }
  CollectVerticesInRegion(*region, record->mHitVertices);
  if (!CvFailed()) CollectLinesInRegion(*region, record->mHitVertices, record->mHitLines);
  const bool empty =
      record->mHitFaces.mCount == 0 && record->mHitLines.mCount == 0 && record->mHitVertices.mCount == 0;
  if (CvFailed() || empty || out == nullptr) {
    delete record;
    return;
  }
  record->mHitObject = this;
  if (!out->Add(record)) {
    delete record;
    CvOutOfMemory();
  }
}

// Gathers into `record` what can be reached from `start` over lines that carry `oldMark`. Changing
// a line's mark to `newMark` as it is taken stops it from being taken again from its other end.
// Both marks must differ, and the caller must have stamped `oldMark` beforehand.
void CvMMeshObj::FloodMarkConnected(CvMVertex* start, int64_t oldMark, int64_t newMark, CvMRegionHits* record) {
  // Depth first as a recursion would go, on a work list of frames: each
  // frame walks the lines around one ring member of the vertex it flooded,
  // then moves on to the next ring member. A fan or ring that does not come
  // back to its start within the walk cap fails the pick as a broken cycle.
  struct Frame {
    CvMVertex* origin;
    CvMVertex* member;
    CvMLine* next;
    int32_t fanSteps;
    int32_t ringSteps;  // members of the origin's ring before this one
  };
  CvArray<Frame> stack(64);
  auto enter = [&](CvMVertex* v, CvMVertex* origin, int32_t ringSteps) -> bool {
    if (!record->mHitVertices.Add(v)) {
      CvOutOfMemory();
      return false;
    }
    v->mMark = newMark;
    if (!stack.Add(Frame{origin, v, v->mLine, 0, ringSteps})) {
      CvOutOfMemory();
      return false;
    }
    return true;
  };
  if (!enter(start, start, 0)) return;
  while (stack.mCount > 0) {
    Frame& f = stack[stack.mCount - 1];
    // A null line before the first step means a vertex without lines, which is fine. After a step
    // it means that the fan ended without returning to its first line.
    if (f.fanSteps > 0 && f.next == nullptr) {
      CvMWalkBroken(CvMWalkPlace::Here());
      return;
    }
    // The fan is complete when it is back at the member's first line. The fanSteps == 0 case lets
    // the walk start, since `next` equals that line then too.
    if (f.next != nullptr && (f.fanSteps == 0 || f.next != f.member->mLine)) {
      if (++f.fanSteps > kCvMWalkLimit) {
        CvMWalkBroken(CvMWalkPlace::Here());
        return;
      }
      CvMLine* l = f.next;
      CvMVertex* member = f.member;
      // Advance the frame before anything below can continue or push, so that it resumes at the
      // following line. `f` must not be used after enter(), which may move the stack's storage.
      f.next = l->NextAroundVertex(member);
      if (l->mMark != oldMark) continue;
      if (!record->mHitLines.Add(l)) {
        CvOutOfMemory();
        return;
      }
      l->mMark = newMark;
      CvMVertex* far = l->OtherEnd(member);
      if (far->mMark == oldMark && !enter(far, far, 0)) return;  // may move the frame storage
      continue;
    }
    CvMVertex* origin = f.origin;
    CvMVertex* next = f.member->mRingNext;
    const int32_t ringSteps = f.ringSteps + 1;
    // The finished frame is popped before the next ring member is pushed, so a long ring does not
    // deepen the stack. The values still needed were copied out of `f` above.
    --stack.mCount;
    if (next == nullptr || next == origin) continue;
    if (ringSteps >= kCvMWalkLimit) {
      CvMWalkBroken(CvMWalkPlace::Here());
      return;
    }
    if (!enter(next, origin, ringSteps)) return;
  }
}

// Reduces `record` to the part connected to one start element near the pick. Of `vertex`, `line`
// and `face`, the first that is not null decides which faces count as picked. The marks of all
// recorded lines and vertices are overwritten.
void CvMMeshObj::NarrowRegionToConnected(const CvVec3& point, CvMRegionHits* record, CvMVertex* vertex,
                                         CvMLine* line, CvMFace* face) {
  CvArray<CvMFace*> faces(8);
  bool ok = true;
  if (vertex != nullptr) {
    ok = vertex->CollectFaces(faces);
  } else if (line != nullptr) {
    if (line->mFaceA != nullptr) ok = faces.Add(line->mFaceA);
    if (ok && line->mFaceB != nullptr) ok = faces.Add(line->mFaceB);
  } else if (face != nullptr) {
    ok = faces.Add(face);
  }
  // The count is fixed before partners are appended, so the loop does not visit the partners
  // themselves. A quad's two halves may both be in the list already and get added twice, which is
  // harmless as the list only answers membership questions.
  const int direct = faces.mCount;
  for (int i = 0; ok && i < direct; ++i) {
    CvMFace* partner = nullptr;
    CvMLine* polyLines[5];
    CvMVertex* polyCorners[4];
    if (GetFacePolygon(faces[i], &partner, polyLines, polyCorners, nullptr, nullptr, nullptr) == 4 && partner != nullptr) {
      ok = faces.Add(partner);
    }
  }
  if (!ok) {
    CvOutOfMemory();
    return;
  }
  auto isPickedFace = [&](const CvMFace* f) {
    if (f == nullptr) return false;
    for (int i = 0; i < faces.mCount; ++i) {
      if (faces[i] == f) return true;
    }
    return false;
  };

  NextMark();
  const int64_t m1 = GetMarkCounter();
  NextMark();
  const int64_t m2 = GetMarkCounter();
  NextMark();

  CvMLine* facedLine = nullptr;
  CvMLine* nearestLine = nullptr;
  // Shared by both loops below: a vertex must be strictly nearer than every recorded line to
  // become nearestVertex. The end of a recorded line cannot beat its own line, so such a vertex
  // wins only when it lies apart from the lines.
  double nearest = kInf;
  for (int i = 0; i < record->mHitLines.mCount; ++i) {
    CvMLine* l = record->mHitLines[i];
    if (isPickedFace(l->mFaceA) || isPickedFace(l->mFaceB)) facedLine = l;
    const double d = CvDistSqPointSegment(&point, &l->mV0->mPos, &l->mV1->mPos, nullptr);
    if (d < nearest) {
      nearest = d;
      nearestLine = l;
    }
    l->mMark = m1;
  }
  CvMVertex* cornerVertex = nullptr;
  CvMVertex* nearestVertex = nullptr;
  for (int i = 0; i < record->mHitVertices.mCount; ++i) {
    CvMVertex* v = record->mHitVertices[i];
    for (int k = 0; k < faces.mCount; ++k) {
      if (faces[k]->CornerIndex(v) >= 0) {
        cornerVertex = v;
        // Leaves only the loop over the faces, so the last recorded vertex that is a corner of a
        // picked face is the one kept.
        break;
      }
    }
    const double d = SquaredDistance(point, v->mPos);
    if (d < nearest) {
      nearest = d;
      nearestVertex = v;
    }
    v->mMark = m1;
  }
  // Order of preference: a corner of a picked face, the nearest vertex, a line bordering a picked
  // face, then the nearest line. With no candidate, as for an empty record, the hit lists stay as
  // they are.
  CvMVertex* start = cornerVertex;
  if (start == nullptr) start = nearestVertex;
  if (start == nullptr && facedLine != nullptr) start = facedLine->mV0;
  if (start == nullptr && nearestLine != nullptr) start = nearestLine->mV0;
  if (start == nullptr) return;

  // The flood writes to a separate record, so a broken cycle or a failed allocation in it leaves
  // the caller's hits intact. Only after it succeeds are the old lists cleared and refilled; a
  // failure during the refill leaves them partly filled, with the error raised.
  CvMRegionHits work;
  FloodMarkConnected(start, m1, m2, &work);
  if (CvFailed()) return;
  record->mHitVertices.Clear();
  record->mHitLines.Clear();
  for (int i = 0; i < work.mHitVertices.mCount; ++i) {
    if (!record->mHitVertices.Add(work.mHitVertices[i])) {
      CvOutOfMemory();
      return;
    }
  }
  for (int i = 0; i < work.mHitLines.mCount; ++i) {
    if (!record->mHitLines.Add(work.mHitLines[i])) {
      CvOutOfMemory();
      return;
    }
  }
}
