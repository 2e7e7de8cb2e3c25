// Small steps the drag tools share: world directions and points taken into
// a mesh's own space, a point turned about an axis, and the element nearest
// a window point.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "view/CvQView.h"

namespace cvtrack {

// A world direction in the space `toMesh` leads to, made unit length.
inline CvVec3 MeshDirection(const CvMatrix& toMesh, const CvVec3& world) {
  CvVec3 local;
  CvMatrixTransformVector(&toMesh, &world, &local);
  CvVec3Normalize(&local);
  return local;
}

// A world point in the space `toMesh` leads to.
inline CvVec3 MeshPoint(const CvMatrix& toMesh, const CvVec3& world) {
  CvVec3 local;
  CvMatrixTransformPoint(&toMesh, &world, &local);
  return local;
}

// p rotated about the unit axis by angle (the rotation sense of
// CvMatrixRotateAxis).
inline CvVec3 Turned(const CvVec3& p, const CvVec3& axis, double angle) {
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  CvMatrix r;
  CvMatrixRotateAxis(&identity, angle, &axis, &r);
  CvVec3 out;
  CvMatrixTransformVector(&r, &p, &out);
  return out;
}

// What CvQView::PickNearest finds under a window point, in its order.
struct NearestPick {
  CvMObject* object = nullptr;
  CvVec3 world{0, 0, 0};
  CvVec3 local{0, 0, 0};
  CvMVertex* vertex = nullptr;
  CvMLine* line = nullptr;
  CvMFace* face = nullptr;
  uint8_t selected = 0;
};

inline NearestPick PickNearest(CvQView* view, CvViewScene* scene, int32_t point) {
  NearestPick p;
  p.object = view->PickNearest(scene, point, &p.world, &p.local, &p.vertex, &p.line, &p.face, &p.selected);
  return p;
}

}  // namespace cvtrack
