// Hit tests and picking over the scene: the pick ray is carried into the
// document's frame and put to each direct child in order; a child takes
// part while its layer is shown and editable, and the camera model only
// while the view has set the camera-pick flag (mPickCurrent). The first hit
// is kept and a later one replaces it only when strictly nearer, so on
// equal depths the earlier child wins. An error raised by a child ends the
// test with no hit.
#include "core/CvGlobals.h"
#include "core/CvMObjectShared.h"
#include "scene/CvMDocObj.h"

namespace {

bool TakesPart(CvMDocObj* doc, CvMObject* child) {
  return doc->IsLayerEditable(child->GetLayer()) && (doc->mPickCurrent || !child->mIsCurrent);
}

// Calls ask(child, q0, q1, &depth) for every taking part child and keeps
// the nearest answer; keep(hit) runs when an answer is kept.
template <class Ask, class Keep>
CvMObject* Nearest(CvMDocObj* doc, const CvVec3& p0, const CvVec3& p1, double* outDepth, Ask ask, Keep keep) {
  CvVec3 q0, q1;
  CvMRayToObject(doc, p0, p1, &q0, &q1);
  CvMObject* best = nullptr;
  double bestDepth = 0.0;
  for (CvMObject* child : doc->mChildren) {
    if (!TakesPart(doc, child)) continue;
    double depth = 0.0;
    CvMObject* hit = ask(child, q0, q1, &depth);
    if (CvFailed()) return nullptr;
    if (hit != nullptr && (best == nullptr || depth < bestDepth)) {
      best = hit;
      bestDepth = depth;
      keep();
    }
  }
  if (best != nullptr && outDepth != nullptr) *outDepth = bestDepth;
  return best;
}

}  // namespace

CvMObject* CvMDocObj::HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0,
                                  const CvVec3& p1, double* outDepth, int allInside) {
  return Nearest(
      this, p0, p1, outDepth,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        return child->HitTestRect(minCorner, maxCorner, q0, q1, depth, allInside);
      },
      [] {});
}

CvMObject* CvMDocObj::HitTestBoundsHandles(int32_t windowPoint, const CvVec3& a, const CvVec3& b, double* outT,
                                           int sides[7]) {
  int candidate[7] = {0, 0, 0, 0, 0, 0, 0};
  return Nearest(
      this, a, b, outT,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        for (int& s : candidate) s = 0;
        return child->HitTestBoundsHandles(windowPoint, q0, q1, depth, candidate);
      },
      [&] {
        if (sides == nullptr) return;
        for (int i = 0; i < 7; ++i) sides[i] = candidate[i];
      });
}

CvMObject* CvMDocObj::HitTestPoint(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                   bool wireframe) {
  return Nearest(
      this, p0, p1, outDepth,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        return child->HitTestPoint(windowPoint, q0, q1, depth, wireframe);
      },
      [] {});
}

CvMObject* CvMDocObj::PickInObject(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                   CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) {
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMObject* hit = Nearest(
      this, p0, p1, outDepth,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        v = nullptr;
        l = nullptr;
        f = nullptr;
        return child->PickInObject(windowPoint, q0, q1, depth, outVertex != nullptr ? &v : nullptr,
                                   outLine != nullptr ? &l : nullptr, outFace != nullptr ? &f : nullptr);
      },
      [&] {
        if (outVertex != nullptr) *outVertex = v;
        if (outLine != nullptr) *outLine = l;
        if (outFace != nullptr) *outFace = f;
      });
  if (hit == nullptr) {
    if (outVertex != nullptr) *outVertex = nullptr;
    if (outLine != nullptr) *outLine = nullptr;
    if (outFace != nullptr) *outFace = nullptr;
  }
  return hit;
}

void CvMDocObj::CollectInRegion(const CvRegion* region, CvMObject* onlyObject, CvArray<CvMRegionHits*>* out) {
  for (CvMObject* child : mChildren) {
    if (!TakesPart(this, child)) continue;
    child->CollectInRegion(region, onlyObject, out);
    if (CvFailed()) return;
  }
}
