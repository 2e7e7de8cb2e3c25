// Texture coordinates of a bound body above the green hem of a template:
// the band just beyond the hem keeps its coordinates, and every vertex
// beyond the band takes a blend of the coordinates of the two band vertices
// nearest to it. Distances follow the shape of the region: seen in the
// plane of the first red bone and a side vector, the region splits along
// two diagonals from the apex (0, maxU) into a left and a right inner wedge
// and two outer parts, and each part measures along lines that fit it.
//
// Also the face helpers of the bone object's texture steps: the red faces
// facing an axis, the face nearest the box side, a face's texture range and
// the box of faces.
#include <cmath>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"

using cvm::Dot;
using cvm::Sub;

using cvfeature::Inverse;
using cvfeature::Point;
using cvfeature::Vector;

namespace {

// The meshes of the scene, depth first through its groups; without a
// document those of the bone object's own group.
bool SceneMeshes(CvMBoneObj* bones, CvAnimScene* document, CvArray<CvMMeshObj*>& out) {
  // The lambda takes itself as its last parameter because it cannot name itself. It returns false
  // only when the output array cannot grow, and that false unwinds the whole walk at once.
  auto add = [&out](CvMObject* o, auto&& self) -> bool {
    if (o == nullptr) return true;
    if (o->GetKind() == kCvObjGroup) {
      for (CvMObject* child : static_cast<CvMGroupObj*>(o)->mChildren) {
        if (!self(child, self)) return false;
      }
      return true;
    }
    // Objects that are neither group nor mesh are passed over and count as success, so the walk
    // goes on to their siblings.
    if (o->GetKind() != kCvObjMesh) return true;
    if (out.Add(static_cast<CvMMeshObj*>(o))) return true;
    CvOutOfMemory();
    return false;
  };
  if (document == nullptr) {
    // The walk starts at the parent group, so siblings of the bone object are found too. A bone
    // object without a parent is walked alone.
    return add(bones->GetParent() != nullptr ? static_cast<CvMObject*>(bones->GetParent()) : bones, add);
  }
  const int count = document->GetTopChildCount();
  for (int i = 0; i < count; ++i) {
    if (!add(document->GetTopChild(i), add)) return false;
  }
  return true;
}

void WorldOf(CvAnimScene* document, CvMObject* o, CvMatrix* world, CvMatrix* inverse) {
  if (document != nullptr) {
    document->GetBodyWorldTransform(o, world, inverse);
  } else {
    CvBodyWorldTransform(o, world, inverse);
  }
}

// Squared distance from a point to a segment. The foot parameter is clamped to the ends: for point
// (3, 4) and segment (0, 0)-(2, 0) it is 1.5, becomes 1, and the result is 1 + 16 = 17. A segment
// of no length counts as its first point.
double SegmentDistance2(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double ex = ax + t * dx - px, ey = ay + t * dy - py;
  return ex * ex + ey * ey;
}

struct RegionFrame {
  CvVec3 o;
  CvVec3 x;
  CvVec3 y;
};

// The side vector is the axis crossed with z, so it lies in the xy plane: axis (0, 1, 0) gives
// side (1, 0, 0). The axis must be of unit length and must not run along z, where the cross
// product vanishes.
RegionFrame MakeFrame(const CvVec3& o, const CvVec3& x) {
  RegionFrame f{o, x, cvm::Cross(x, CvVec3{0.0, 0.0, 1.0})};
  CvVec3Normalize(&f.y);
  return f;
}

// (across, along) of a bone-frame point.
void Plane(const RegionFrame& f, const CvVec3& p, double* across, double* along) {
  const CvVec3 d = Sub(p, f.o);
  *across = Dot(d, f.y);
  *along = Dot(d, f.x);
}

}  // namespace

// ---------------------------------------------------------------------------
// The hem band and the vertices beyond it

void CvMBoneObj::CollectHemBand(CvAnimScene* document, CvArray<CvMVertex*>* band, CvMMeshObj** outMesh,
                                CvMatrix* m) {
  *outMesh = nullptr;
  // Hem vertices are only the seeds. The walk climbs one or two rings from them, and the band
  // receives the last ring alone, so neither the hem nor a ring passed on the way is part of it.
  CvArray<CvMMeshObj*> meshes(16);
  if (!SceneMeshes(this, document, meshes)) return;
  CvArray<CvMVertex*> seeds(32);
  int64_t remembered = 0;
  for (CvMMeshObj* mesh : meshes) {
    // The mark value is read between two steps of the counter, which sets it apart from the values
    // before and after. A vertex of this mesh carrying it has already been taken by the walk.
    mesh->NextMark();
    const int64_t b = mesh->GetMarkCounter();
    mesh->NextMark();
    for (CvMVertex* v : *mesh->GetVertexList()) {
      if (v->mLine == nullptr) continue;
      for (CvMLine* l : CvMLinesAround(v)) {
        // Only a visible line of colour 7 that is wider than 1 counts as hem.
        if (!IsLineOfColour(l, 7) || (l->mFlags & kCvLineHidden) != 0 || l->GetWidth() <= 1) continue;
        if (v->Group() == nullptr && (v->mFlags & kCvVtxHidden) == 0) {
          if (*outMesh != nullptr && *outMesh != mesh) {
            // A hem in two meshes: the template does not fit.
            band->mCount = 0;
            *outMesh = nullptr;
            cvfeature::Refuse(279);
            return;
          }
          *outMesh = mesh;
          v->mMark = b;
          remembered = b;
          if (!seeds.Add(v)) {
            CvOutOfMemory();
            return;
          }
        }
        // One hem line is enough. Without this break a vertex between two hem lines would become a
        // seed twice.
        break;
      }
    }
  }
  CvMMeshObj* mesh = *outMesh;
  // Without a hem the mesh stays null, which callers must test before they use the band or the
  // matrix.
  if (mesh == nullptr) return;
  CvMatrix meshWorld, meshInverse, boneWorld, boneInverse;
  WorldOf(document, mesh, &meshWorld, &meshInverse);
  WorldOf(document, this, &boneWorld, &boneInverse);
  // Mesh space to world, then world to the bone frame. The heights compared below, and the points
  // of the later steps, are all taken through this matrix.
  CvMatrixMultiply(&boneInverse, &meshWorld, m);
  int vertices = 0, lines = 0, faces = 0, refs = 0;
  mesh->CountElements(&vertices, &lines, &faces, &refs);
  // A finer mesh has narrower rings, so it climbs further: 379 faces give one ring, 380 give two.
  const int rings = faces < 380 ? 1 : 2;
  CvArray<CvMVertex*> front(32), next(32), around(8);
  for (CvMVertex* s : seeds) {
    if (!front.Add(s)) {
      CvOutOfMemory();
      return;
    }
  }
  for (int ring = 0; ring < rings; ++ring) {
    next.mCount = 0;
    for (CvMVertex* o : front) {
      const double z = Point(*m, o->mPos).z;
      around.mCount = 0;
      if (!o->CollectNeighbours(around)) {
        CvOutOfMemory();
        return;
      }
      for (CvMVertex* v : around) {
        // A neighbour must lie strictly higher in the bone frame than the vertex it is reached
        // from, so the walk never runs level or back down. Marking it at once keeps it from
        // entering again through another neighbour.
        if (v->mMark == remembered || !(Point(*m, v->mPos).z > z)) continue;
        v->mMark = remembered;
        if (!next.Add(v)) {
          CvOutOfMemory();
          return;
        }
      }
    }
    // The new ring replaces the old one. If nothing lies higher, the front runs empty and so does
    // the band.
    front.mCount = 0;
    for (CvMVertex* v : next) {
      if (!front.Add(v)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  band->mCount = 0;
  for (CvMVertex* v : front) {
    if (!band->Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMBoneObj::CollectVerticesBeyondBand(const CvArray<CvMVertex*>& band, CvMMeshObj* mesh, const CvMatrix& m,
                                           CvArray<CvMVertex*>* targets) {
  // The limit is the highest band vertex: with band heights 1.0 and 1.2, a vertex must exceed 1.2.
  // Lower ones keep their coordinates, and no vertex can be both band and target. The matrix must
  // be the one the band was collected with, and targets are appended to the list.
  if (band.mCount == 0 || mesh == nullptr) return;
  double zmax = -HUGE_VAL;
  for (const CvMVertex* a : band) zmax = std::fmax(zmax, Point(m, a->mPos).z);
  for (CvMVertex* v : *mesh->GetVertexList()) {
    if (Point(m, v->mPos).z > zmax && !targets->Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Regions and the blend

int CvMBoneObj::DiagonalRegion(double x, double y, double maxU, double minV, double maxV, double minU) {
  // The sign tells on which side of the diagonal from (0, maxU) to (minV, minU), or to (maxV,
  // minU) on the right, the point lies. Regions 0 and 3 are the outer parts, 1 and 2 the inner
  // wedges. With maxU 4, minU 0 and minV -2, point (-1, 0) gives 8 - 4 = 4 and falls in 1, while
  // (-1, 4) gives -4 and falls in 0. This reading needs minV below 0 and maxV above 0.
  if (x < 0.0) return (y - maxU) * minV - x * (minU - maxU) <= 0.0 ? 0 : 1;
  return (y - maxU) * maxV - x * (minU - maxU) <= 0.0 ? 2 : 3;
}

// U is measured along the axis and V across it. The first point sets all four limits, so an empty
// band leaves them as the caller set them.
void CvMBoneObj::BandExtent(const CvArray<CvMVertex*>& band, const CvMatrix& m, const CvVec3& o, const CvVec3& x,
                            double* maxU, double* minV, double* maxV, double* minU) {
  const RegionFrame f = MakeFrame(o, x);
  bool first = true;
  for (const CvMVertex* a : band) {
    double across = 0.0, along = 0.0;
    Plane(f, Point(m, a->mPos), &across, &along);
    if (first) {
      *maxU = *minU = along;
      *maxV = *minV = across;
      first = false;
      continue;
    }
    *maxU = std::fmax(*maxU, along);
    *minU = std::fmin(*minU, along);
    *maxV = std::fmax(*maxV, across);
    *minV = std::fmin(*minV, across);
  }
}

// Each target looks for the two band points nearest to it by the region measure and mixes their
// coordinates by distance. The four limits must come from BandExtent with the same matrix, origin
// and axis, or the diagonals will not fit the points.
void CvMBoneObj::AssignUVsFromBand(const CvArray<CvMVertex*>& band, const CvArray<CvMVertex*>& targets,
                                   const CvMatrix& m, const CvVec3& o, const CvVec3& x, double maxU, double minV,
                                   double maxV, double minU) {
  const RegionFrame frame = MakeFrame(o, x);
  struct P2 {
    double x, y;
  };
  std::vector<P2> points;
  // With the room reserved here, the later push_back calls need no further memory.
  try {
    points.reserve(static_cast<size_t>(band.mCount));
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return;
  }
  for (const CvMVertex* a : band) {
    P2 p{0.0, 0.0};
    Plane(frame, Point(m, a->mPos), &p.x, &p.y);
    points.push_back(p);
  }
  const double ur = std::fabs(minU - maxU);
  const double vr = std::fabs(maxV - minV);
  // Half the reach of the segments that stand in for endless lines below. Ranges of 4 and 4 give
  // 80. A band without any extent gives 0, and the segments shrink to the band point itself.
  const double big = 10.0 * (ur + vr);
  // Across value where a diagonal meets the line through (xk, yk) with
  // direction (dx, 1); xk when they are parallel.
  auto meetLeft = [&](double xk, double yk) {
    // Along this line x + y stays constant. With maxU 4, minU 0 and minV -2, point (-1, 4) gives d
    // = -6 and meets the diagonal at -1/3, where y is 10/3 and the sum is again 3.
    const double d = minV + minU - maxU;
    return d != 0.0 ? (xk + yk - maxU) / d * minV : xk;
  };
  auto meetRight = [&](double xk, double yk) {
    // The mirror case: here x - y stays constant along the line.
    const double d = maxV - minU + maxU;
    return d != 0.0 ? (xk - yk + maxU) / d * maxV : xk;
  };
  for (CvMVertex* w : targets) {
    double fx = 0.0, g = 0.0;
    Plane(frame, Point(m, w->mPos), &fx, &g);
    const int h = DiagonalRegion(fx, g, maxU, minV, maxV, minU);
    double best = HUGE_VAL, second = HUGE_VAL;
    int bestIndex = -1, secondIndex = -1;
    for (size_t k = 0; k < points.size(); ++k) {
      const double xk = points[k].x, yk = points[k].y;
      // Points across the axis are left out so that the two sides do not mix. A point or target
      // exactly on the axis gives a product of 0 and counts for both.
      if (xk * fx < 0.0) continue;
      const int i = DiagonalRegion(xk, yk, maxU, minV, maxV, minU);
      double s = 0.0;
      // Each band point stands for a bent line: parallel to the axis inside the inner wedge, and
      // at 45 degrees outwards and up beyond the diagonal. If point and target lie in different
      // parts, the line is first followed to the diagonal and then measured in the target's part.
      switch (i) {
        case 0:
          if (h == 0) {
            s = SegmentDistance2(fx, g, xk + big, yk - big, xk - big, yk + big);
          } else {
            const double xs = meetLeft(xk, yk);
            // Inside the wedge the line runs parallel to the axis, so only the across difference
            // counts.
            s = (xs - fx) * (xs - fx);
          }
          break;
        case 1:
          if (h == 0) {
            // Height of the diagonal at the point's across value, where its line bends outwards.
            // With maxU 4, minU 0, minV -2 and xk -1 this is 4 - 2 = 2.
            const double yd = minV != 0.0 ? maxU + (minU - maxU) * xk / minV : yk;
            s = SegmentDistance2(fx, g, xk + big, yd - big, xk - big, yd + big);
          } else {
            s = (xk - fx) * (xk - fx);
          }
          break;
        case 2:
          if (h == 3) {
            const double yd = maxV != 0.0 ? maxU + (minU - maxU) * xk / maxV : yk;
            s = SegmentDistance2(fx, g, xk - big, yd - big, xk + big, yd + big);
          } else {
            s = (xk - fx) * (xk - fx);
          }
          break;
        default:
          if (h == 3) {
            s = SegmentDistance2(fx, g, xk - big, yk - big, xk + big, yk + big);
          } else {
            const double xs = meetRight(xk, yk);
            s = (xs - fx) * (xs - fx);
          }
          break;
      }
      // Band points lower along the axis than the target are penalised by
      // the band's along range.
      if (yk < g) {
        // The measure is a square, so the penalty is added to its root: a square of 4 with a range
        // of 3 becomes (2 + 3)² = 25.
        const double r = std::sqrt(s) + ur;
        s = r * r;
      }
      // Keeps the two smallest in one pass: a new best pushes the old one into second place.
      // Distances 9, 4, 6 end as 4 and 6. On a tie the earlier band vertex stays, and after a
      // single point the second index is still -1.
      if (s < second) {
        second = s;
        secondIndex = static_cast<int>(k);
        if (s < best) {
          second = best;
          secondIndex = bestIndex;
          best = s;
          bestIndex = static_cast<int>(k);
        }
      }
    }
    // No band point on the target's side: the target keeps its coordinates.
    if (bestIndex < 0) continue;
    double ua = 0.0, va = 0.0;
    band.mItems[bestIndex]->GetFirstCornerUV(&ua, &va);
    double u = ua, v = va;
    // With one band point on the side the target takes its coordinates.
    if (secondIndex >= 0) {
      double ub = 0.0, vb = 0.0;
      band.mItems[secondIndex]->GetFirstCornerUV(&ub, &vb);
      const double da = std::sqrt(best), db = std::sqrt(second);
      if (da + db > 0.0) {
        // Each coordinate is weighted with the other point's distance, so the nearer one counts
        // more: distances 1 and 3 give (3 ua + ub) / 4.
        u = (db * ua + da * ub) / (da + db);
        v = (db * va + da * vb) / (da + db);
      } else {
        // Both distances are 0, where the weights would divide by zero, so the plain mean is
        // taken.
        u = 0.5 * (ua + ub);
        v = 0.5 * (va + vb);
      }
    }
    w->SetUVOnAllFaces(u, v);
    // A failure stops here, and the targets already done keep their new coordinates.
    if (CvPending()) return;
  }
}

// Collects the band and the targets, takes the axis from the skeleton, measures the band and only
// then writes coordinates. A refusal before that last step therefore leaves the texture as it was.
// A hem with nothing beyond its band still returns true.
bool CvMBoneObj::MapTextureAboveHem(CvAnimScene* document, int /*unused*/) {
  CvArray<CvMVertex*> band(64), targets(64);
  CvMMeshObj* mesh = nullptr;
  CvMatrix m;
  CvMatrixIdentity(&m);
  CollectHemBand(document, &band, &mesh, &m);
  if (CvPending() || mesh == nullptr || band.mCount == 0) return false;
  CollectVerticesBeyondBand(band, mesh, m, &targets);
  if (CvPending()) return false;
  CvMLine* red = nullptr;
  // The lines searched are those of the bone object itself, and the first match in list order sets
  // both origin and axis.
  for (CvMLine* l : *mLines) {
    if (IsLineOfColour(l, 1)) {
      red = l;
      break;
    }
  }
  if (red == nullptr) {
    // A skeleton without a red bone has no axis for the region.
    cvfeature::Refuse(206);
    return false;
  }
  // The axis runs from the line's first end to its second. Turning the line round would swap which
  // end of the band is maxU, and with it the apex of the diagonals.
  CvVec3 x = Sub(red->mV1->mPos, red->mV0->mPos);
  CvVec3Normalize(&x);
  double maxU = 0.0, minV = 0.0, maxV = 0.0, minU = 0.0;
  BandExtent(band, m, red->mV0->mPos, x, &maxU, &minV, &maxV, &minU);
  AssignUVsFromBand(band, targets, m, red->mV0->mPos, x, maxU, minV, maxV, minU);
  if (CvPending()) return false;
  mesh->InvalidateGeometry();
  return true;
}

// ---------------------------------------------------------------------------
// Face helpers

void CvMBoneObj::FindRedFacesFacing(bool flag, CvAnimScene* document, CvArray<CvMFace*>* faces,
                                    CvMatrix* transform, CvMMeshObj** outMesh) {
  // The first mesh with a matching face ends the search, so all faces returned share one mesh and
  // one transform. Without a match the list is empty and the other two outputs are not written.
  faces->mCount = 0;
  CvArray<CvMMeshObj*> meshes(16);
  if (!SceneMeshes(this, document, meshes)) return;
  CvArray<CvMFace*> facing(64);
  for (CvMMeshObj* mesh : meshes) {
    CvMatrix world, inverse;
    WorldOf(document, mesh, &world, &inverse);
    // The world z direction is carried into mesh space, so the faces can be tested there without
    // transforming each one.
    const CvVec3 direction = Vector(inverse, CvVec3{0.0, 0.0, flag ? -1.0 : 1.0});
    facing.mCount = 0;
    mesh->CollectFacesFacingAway(1, facing, direction);
    if (CvPending()) return;
    const int before = faces->mCount;
    for (CvMFace* f : facing) {
      // Faces of another colour are dropped, and a mesh that has only such faces does not end the
      // search.
      if (FaceColourKind(f) == 21 && !faces->Add(f)) {
        CvOutOfMemory();
        return;
      }
    }
    if (faces->mCount > before) {
      *transform = world;
      *outMesh = mesh;
      return;
    }
  }
}

// Corners are transformed one by one, so the box fits tightly in the target space of the matrix.
// Without faces it stays marked empty, with both limits at zero.
void CvMBoneObj::FacesBoundingBox(const CvArray<CvMFace*>& faces, const CvMatrix& m, CvBox* box) {
  box->mEmpty = 1;
  box->mMin = CvVec3{0.0, 0.0, 0.0};
  box->mMax = CvVec3{0.0, 0.0, 0.0};
  for (const CvMFace* f : faces) {
    CvMVertex* corners[3];
    f->GetCorners(corners);
    for (CvMVertex* c : corners) {
      const CvVec3 p = Point(m, c->mPos);
      if (box->mEmpty != 0) {
        // The first corner replaces the zero limits. Otherwise the origin would be drawn into
        // every box.
        box->mMin = box->mMax = p;
        box->mEmpty = 0;
        continue;
      }
      box->mMin = CvVec3{std::fmin(box->mMin.x, p.x), std::fmin(box->mMin.y, p.y), std::fmin(box->mMin.z, p.z)};
      box->mMax = CvVec3{std::fmax(box->mMax.x, p.x), std::fmax(box->mMax.y, p.y), std::fmax(box->mMax.z, p.z)};
    }
  }
}

// Picks the face whose centre is nearest to the middle of the box side at greatest x. The output
// is left alone when there are no faces, so the caller must preset it.
void CvMBoneObj::FaceNearestBoxSide(const CvArray<CvMFace*>& faces, const CvMatrix& m, CvMFace** out) {
  CvBox box;
  FacesBoundingBox(faces, m, &box);
  if (box.mEmpty != 0) return;
  // A box from (0, 0, 0) to (4, 2, 6) gives the point (4, 1, 3).
  const CvVec3 t{box.mMax.x, 0.5 * (box.mMin.y + box.mMax.y), 0.5 * (box.mMin.z + box.mMax.z)};
  double nearest = HUGE_VAL;
  for (CvMFace* f : faces) {
    CvMVertex* corners[3];
    f->GetCorners(corners);
    CvVec3 c{0.0, 0.0, 0.0};
    for (CvMVertex* v : corners) c = cvm::Add(c, Point(m, v->mPos));
    const CvVec3 d = Sub(cvm::Scale(c, 1.0 / 3.0), t);
    const double d2 = Dot(d, d);
    // Squared distances order the same way as distances, and on a tie the earlier face stays.
    if (d2 < nearest) {
      nearest = d2;
      *out = f;
    }
  }
}

// A null face, or one without corner coordinates, is treated as a single point at zero and yields
// 0 to 0.01 both ways.
void CvMBoneObj::FaceUVBounds(const CvMFace* face, double* uMin, double* uMax, double* vMin, double* vMax) {
  const CvMCornerUV* uv = face != nullptr ? face->mCornerUV : nullptr;
  *uMin = *uMax = *vMin = *vMax = 0.0;
  if (uv != nullptr) {
    *uMin = *uMax = uv->mUV[0][0];
    *vMin = *vMax = uv->mUV[0][1];
    for (int i = 1; i < 3; ++i) {
      *uMin = std::fmin(*uMin, uv->mUV[i][0]);
      *uMax = std::fmax(*uMax, uv->mUV[i][0]);
      *vMin = std::fmin(*vMin, uv->mUV[i][1]);
      *vMax = std::fmax(*vMax, uv->mUV[i][1]);
    }
  }
  // A range of no width is opened by 0.01, so that a caller can divide by it: three corners at u =
  // 0.5 give 0.5 to 0.51.
  if (*uMax == *uMin) *uMax = *uMin + 0.01;
  if (*vMax == *vMin) *vMax = *vMin + 0.01;
}
