// The mesh's side of the texture-mapping planes and surfaces: the world ray
// against its faces, its collection by shadow mode, the plane's frame
// fitted to its box and its faces drawn into the plane's picture.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvImage.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvMTexMapping.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshPickShared.h"

using cvmeshpick::kInf;

// ---------------------------------------------------------------------------
// World ray against the faces

bool CvMMeshObj::RayHitNearestFace(const CvMatrix& toWorld, const CvMatrix& toObject, const CvVec3& direction,
                                   const CvVec3& origin, CvVec3* outNormal, CvVec3* outHit) {
  // The search runs in object space, so only the ray is transformed and not each vertex. The
  // direction must be unit length there, since the distance test and the depth below use plain dot
  // products with it.
  CvVec3 dir;
  CvMatrixTransformVector(&toObject, &direction, &dir);
  CvVec3Normalize(&dir);
  CvVec3 o;
  CvMatrixTransformPoint(&toObject, &origin, &o);
  CvVec3 ahead;
  CvVec3Add(&o, &dir, &ahead);

  bool hit = false;
  double bestDepth = kInf;
  CvVec3 bestNormal{};
  CvVec3 bestPoint{};
  for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
    if (f->mFaceFlags & kCvFaceHidden) continue;
    CvMVertex* c[3];
    f->GetCorners(c);
    const CvVec3& a = c[0]->mPos;
    CvVec3 e1, e2, w;
    CvVec3Sub(&c[1]->mPos, &a, &e1);
    CvVec3Sub(&c[2]->mPos, &a, &e2);
    CvVec3Sub(&a, &o, &w);
    // wd is the length of w along the ray, so the squared length of w minus wd squared is the
    // squared distance from the first corner to the ray. With |w| = 5 and wd = 4 that is 9, and a
    // face with two unit edges (sum 2) is skipped before the costlier plane test.
    const double wd = CvVec3Dot(&w, &dir);
    // The ray passes farther from the first corner than the face reaches.
    if (CvVec3LengthSquared(&e1) + CvVec3LengthSquared(&e2) < CvVec3LengthSquared(&w) - wd * wd) continue;
    CvVec3 n;
    CvVec3Cross(&e1, &e2, &n);
    // A sliver or collapsed face has no usable normal, and normalizing it would give noise.
    if (CvVec3LengthSquared(&n) < 1e-8) continue;
    CvVec3Normalize(&n);
    CvVec3 p;
    if (CvIntersectLinePlane(&o, &ahead, &n, &a, &p) != 0) continue;
    const CvVec3 tri[3] = {a, c[1]->mPos, c[2]->mPos};
    double u = 0.0, v = 0.0;
    CvTriangleParams(tri, &p, &u, &v);
    // NaN has to be tested by name, because comparisons with it are false and would let the face
    // through.
    if (CvIsNaN(u) || CvIsNaN(v) || u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0) continue;
    CvVec3 rel;
    CvVec3Sub(&p, &o, &rel);
    const double depth = CvVec3Dot(&rel, &dir);
    // On equal depth the later face in the list wins. The outputs are written only after the loop,
    // so a miss leaves the caller's values alone.
    if (depth <= bestDepth) {
      bestDepth = depth;
      bestNormal = n;
      bestPoint = p;
      hit = true;
    }
  }
  if (!hit) return false;
  CvMatrixTransformVector(&toWorld, &bestNormal, outNormal);
  CvMatrixTransformPoint(&toWorld, &bestPoint, outHit);
  return true;
}

// ---------------------------------------------------------------------------
// Collection by shadow mode

void CvMMeshObj::CollectIfMappingMode(int mode, CvArray<CvMObject*>& list) {
  if (mTexMapping.mShadowMode != mode) return;
  if (!list.Add(this)) CvOutOfMemory();
}

// ---------------------------------------------------------------------------
// Shadow plane

namespace {

// The object's transform followed by those of its parents: object to world.
void WorldTransformOf(CvMObject* object, CvMatrix* out) {
  object->GetTransform(*out);
  for (CvMGroupObj* g = object->GetParent(); g != nullptr; g = g->GetParent()) {
    CvMatrix parent;
    g->GetTransform(parent);
    CvMatrixMultiply(&parent, out, out);  // `out` acts first
  }
}

}  // namespace

// Returns -1 with the frame untouched when the box is empty, otherwise the code of the line and
// plane intersection. mAxisU and mAxisV give the directions on entry and come back rescaled, while
// mDirection is kept.
int CvMMeshObj::FitPlaneFrameToBoundsCode(CvMObject* /*scene*/) {
  CvMatrix world;
  WorldTransformOf(this, &world);
  CvBox box;
  GetBoundingBox(box);
  if (box.mEmpty != 0) return -1;
  CvMTexMapping& frame = mTexMapping;
  CvVec3 u = frame.mAxisU;
  CvVec3 v = frame.mAxisV;
  CvVec3Normalize(&u);
  CvVec3Normalize(&v);
  CvVec3 corners[8];
  CvBoxCorners(&box, corners);
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  // Corners are measured in world space, so rotation and parent groups count. The first corner
  // seeds all four limits, as the object may lie far from zero.
  for (int i = 0; i < 8; ++i) {
    CvVec3 w;
    CvMatrixTransformPoint(&world, &corners[i], &w);
    const double du = CvVec3Dot(&w, &u);
    const double dv = CvVec3Dot(&w, &v);
    if (i == 0 || du < umin) umin = du;
    if (i == 0 || du > umax) umax = du;
    if (i == 0 || dv < vmin) vmin = dv;
    if (i == 0 || dv > vmax) vmax = dv;
  }
  CvVec3 origin;
  CvVec3 part;
  // The middle of both ranges gives a point in the span of u and v only; its position along the
  // direction is settled by the intersection below.
  CvVec3Scale(&u, (umin + umax) / 2.0, &origin);
  CvVec3Scale(&v, (vmin + vmax) / 2.0, &part);
  CvVec3Add(&origin, &part, &origin);
  // Along the direction onto the plane through the box centre.
  const CvVec3 centreLocal{(box.mMin.x + box.mMax.x) / 2.0, (box.mMin.y + box.mMax.y) / 2.0,
                           (box.mMin.z + box.mMax.z) / 2.0};
  CvVec3 centre;
  CvMatrixTransformPoint(&world, &centreLocal, &centre);
  CvVec3 ahead;
  CvVec3Add(&origin, &frame.mDirection, &ahead);
  CvVec3 onPlane = origin;
  const int code = CvIntersectLinePlane(&origin, &ahead, &frame.mDirection, &centre, &onPlane);
  frame.mOrigin = onPlane;
  // The plane's range -1 to 1 covers 1.1 times the object.
  CvVec3Scale(&u, 0.55 * (umax - umin), &frame.mAxisU);
  CvVec3Scale(&v, 0.55 * (vmax - vmin), &frame.mAxisV);
  return code;
}

void CvMMeshObj::DrawProjectedFaces(CvMObject* /*scene*/, CvImage* image, int colour) {
  if (image == nullptr || image->mPixels == nullptr || image->mWidth <= 0 || image->mHeight <= 0) return;
  CvMatrix world;
  WorldTransformOf(this, &world);
  CvMatrix inv;
  CvMatrixInverse(&world, &inv);
  const CvMTexMapping& frame = mTexMapping;
  CvVec3 u, v, origin;
  // The frame is stored in world space; bringing it into object space once saves transforming each
  // vertex.
  CvMatrixTransformVector(&inv, &frame.mAxisU, &u);
  CvMatrixTransformVector(&inv, &frame.mAxisV, &v);
  CvMatrixTransformPoint(&inv, &frame.mOrigin, &origin);
  const double uu = CvVec3LengthSquared(&u);
  const double vv = CvVec3LengthSquared(&v);
  if (!(uu > 0.0) || !(vv > 0.0)) return;
  const int w = image->mWidth;
  const int h = image->mHeight;
  for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
    if (f->mFaceFlags & kCvFaceHidden) continue;
    CvMVertex* c[3];
    f->GetCorners(c);
    int px[3];
    int py[3];
    for (int i = 0; i < 3; ++i) {
      CvVec3 rel;
      CvVec3Sub(&c[i]->mPos, &origin, &rel);
      // Dividing by the squared axis length makes the axis tip 1, and -1 to 1 then maps to 0 to w.
      // With w = 256 a corner halfway along u lands at 256 * 1.5 / 2 = 192.
      px[i] = static_cast<int>(w * (CvVec3Dot(&rel, &u) / uu + 1.0) / 2.0);
      py[i] = static_cast<int>(h * (CvVec3Dot(&rel, &v) / vv + 1.0) / 2.0);
    }
    CvShadowFillTriangle(*image, px, py, static_cast<CvColorRef>(colour));
  }
}
