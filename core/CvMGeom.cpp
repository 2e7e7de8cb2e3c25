// Geometric tests, curves, the cubic Bezier patch and rotation averaging.
//
// The thresholds are part of what users feel (when a drag along an axis
// gives up, when a cut misses a line) and are kept exactly: 0.001 on the
// cosine for line/plane hits, 0.992 on the squared cosine for nearly
// parallel lines.
#include "core/CvMGeom.h"

#include <cmath>

#include "core/CvGlobals.h"

namespace {

// The four cubic weights add up to 1 for each x, so a weighted sum of points moves with the
// points. At x = 0.5 they are 0.125, 0.375, 0.375, 0.125; at 0 and 1 just the first or the last
// one is left.
inline double Bernstein0(double x) { return (1.0 - x) * (1.0 - x) * (1.0 - x); }
inline double Bernstein1(double x) { return 3.0 * x * (1.0 - x) * (1.0 - x); }
inline double Bernstein2(double x) { return 3.0 * x * x * (1.0 - x); }
inline double Bernstein3(double x) { return x * x * x; }

inline void AddScaled(CvVec3* acc, double w, const CvVec3& p) {
  acc->x += w * p.x;
  acc->y += w * p.y;
  acc->z += w * p.z;
}

}  // namespace

// ---------------------------------------------------------------------------
// Intersections and distances

int CvIntersectLinePlane(const CvVec3* p0, const CvVec3* p1, const CvVec3* n, const CvVec3* q, CvVec3* out) {
  CvVec3 d;
  CvVec3Sub(p1, p0, &d);
  CvVec3Normalize(&d);
  // d has unit length here, so k is the cosine between line and normal as long as n is a unit
  // vector too; a longer n would narrow the band refused below. For the same reason t is a
  // distance from p0, not a fraction of p0-p1.
  const double k = CvVec3Dot(&d, n);
  if (k > -0.001 && k < 0.001) return -1;
  CvVec3 rel;
  CvVec3Sub(p0, q, &rel);
  const double t = -CvVec3Dot(n, &rel) / k;
  const CvVec3 start = *p0;
  out->x = start.x + t * d.x;
  out->y = start.y + t * d.y;
  out->z = start.z + t * d.z;
  // The point is written in both cases: 0 means it lies ahead of p0 towards p1, 1 that it lies at
  // p0 or behind it.
  return t > 0.0 ? 0 : 1;
}

// Here the direction keeps its length, so t is a fraction: 0 at p0, 1 at p1, and not clamped. From
// z = 0 to z = 4 against the plane z = 1, g is 4 and t is 0.25. Only an exact zero of g is
// refused, and t is then left unwritten.
int CvIntersectSegmentPlaneParam(const CvVec3* p0, const CvVec3* p1, const CvVec3* n, const CvVec3* q,
                                 double* t) {
  CvVec3 d, rel;
  CvVec3Sub(p1, p0, &d);
  const double g = CvVec3Dot(&d, n);
  if (g == 0.0) return -1;
  CvVec3Sub(p0, q, &rel);
  *t = -CvVec3Dot(n, &rel) / g;
  return 0;
}

// Crosses the ray p1 + r * d1 with the segment p2 + s * d2, s from 0 to 1. All four inputs are
// flattened in place, so the caller's z values are lost. With p1 = (0, 0), d1 = (2, 0), p2 = (1,
// -1), d2 = (0, 2), both s and r are 0.5 and the crossing is (1, 0).
int CvIntersectSegments2D(CvVec3* d1, CvVec3* p1, CvVec3* d2, CvVec3* p2, CvVec3* out) {
  d1->z = 0.0;
  p1->z = 0.0;
  d2->z = 0.0;
  p2->z = 0.0;
  const double l1 = CvVec3LengthSquared(d1);
  const double l2 = CvVec3LengthSquared(d2);
  // A zero direction has no crossing to report (the ratio below would be 0/0).
  if (!(l1 > 0.0) || !(l2 > 0.0)) return -1;
  const double dot = CvVec3Dot(d1, d2);
  // Refuses directions within about 5 degrees of each other, either way round. This also keeps the
  // divisor of s, the cross product of the directions, away from zero.
  if (dot * dot / (l1 * l2) > 0.992) return -1;
  const double s = (d1->y * p2->x - d1->y * p1->x - d1->x * p2->y + d1->x * p1->y) /
                   (d2->y * d1->x - d1->y * d2->x);
  double r;
  // r comes from whichever component of d1 can be divided by: y when x is nearly zero, otherwise
  // x.
  if (std::fabs(d1->x) < 1e-8 && d1->y != 0.0) {
    r = (p2->y + s * d2->y - p1->y) / d1->y;
  } else {
    r = (p2->x + s * d2->x - p1->x) / d1->x;
  }
  // Written as a negation so that a NaN s is refused as well.
  if (!(s >= 0.0 && s <= 1.0)) return -1;
  out->x = p2->x + s * d2->x;
  out->y = p2->y + s * d2->y;
  out->z = 0.0;
  // -2 tells of a crossing at or behind p1; unlike with -1, out holds the point.
  return r <= 0.0 ? -2 : 0;
}

// Finds the point of the line q + s * d nearest to the line through p0 and p1. On -1 (d is zero,
// or the lines are nearly parallel) out is not touched.
int CvClosestPointOnLine(const CvVec3* p0, const CvVec3* p1, const CvVec3* d, const CvVec3* q, CvVec3* out) {
  CvVec3 e, rel;
  CvVec3Sub(p1, p0, &e);
  CvVec3Sub(p0, q, &rel);
  const double ld = CvVec3LengthSquared(d);
  const double le = CvVec3LengthSquared(&e);
  if (!(ld > 0.0)) return -1;
  double s;
  if (!(le > 0.0)) {
    // The other line collapsed to p0: the foot of p0 on our line.
    s = CvVec3Dot(d, &rel) / ld;
  } else {
    const double dot = CvVec3Dot(d, &e);
    if (dot * dot / (ld * le) > 0.992) return -1;
    // States q + s * d = p0 + u * e as three equations in s and u. Lines that pass without meeting
    // have no exact solution; only s is used, since the answer must lie on our own line.
    double columns[6] = {d->x, d->y, d->z, -e.x, -e.y, -e.z};
    const double rhs[3] = {rel.x, rel.y, rel.z};
    double su[2];
    CvSolveLinear(2, 3, columns, rhs, su);
    s = su[0];
  }
  const CvVec3 base = *q;
  out->x = base.x + s * d->x;
  out->y = base.y + s * d->y;
  out->z = base.z + s * d->z;
  return 0;
}

// Returns the squared distance and, if asked, the clamped parameter of the nearest point. For a =
// (0, 0, 0), b = (4, 0, 0), p = (5, 1, 0), tau is 1.25, so t becomes 1 and the result is 2,
// measured from b.
double CvDistSqPointSegment(const CvVec3* p, const CvVec3* a, const CvVec3* b, double* t) {
  CvVec3 ab, ap;
  CvVec3Sub(b, a, &ab);
  CvVec3Sub(p, a, &ap);
  const double len2 = CvVec3LengthSquared(&ab);
  if (!(len2 > 0.0)) {
    if (t != nullptr) *t = 0.0;
    return CvVec3LengthSquared(&ap);
  }
  const double tau = CvVec3Dot(&ab, &ap) / len2;
  if (tau > 1.0) {
    if (t != nullptr) *t = 1.0;
    CvVec3 bp;
    CvVec3Sub(p, b, &bp);
    return CvVec3LengthSquared(&bp);
  }
  if (tau < 0.0) {
    if (t != nullptr) *t = 0.0;
    return CvVec3LengthSquared(&ap);
  }
  if (t != nullptr) *t = tau;
  const CvVec3 diff{ap.x - tau * ab.x, ap.y - tau * ab.y, ap.z - tau * ab.z};
  return CvVec3LengthSquared(&diff);
}

// The distance is to the segment shortened by x at both ends, but t still refers to the full
// segment. With length 10, x = 2 and p at a, t is 0 and the result is 4.
double CvDistSqPointSegmentInset(const CvVec3* p, const CvVec3* a, const CvVec3* b, double x, double* t) {
  CvDistSqPointSegment(p, a, b, t);
  CvVec3 ab;
  CvVec3Sub(b, a, &ab);
  const double len = CvVec3Length(&ab);
  if (2.0 * x < len) {
    const double f = x / len;
    const CvVec3 a2{a->x + f * ab.x, a->y + f * ab.y, a->z + f * ab.z};
    const CvVec3 b2{b->x - f * ab.x, b->y - f * ab.y, b->z - f * ab.z};
    return CvDistSqPointSegment(p, &a2, &b2, nullptr);
  }
  // The insets meet or overlap, so the midpoint stands for the segment. A zero length also ends
  // here when x is not negative, which avoids dividing by it.
  const CvVec3 mid{(a->x + b->x) * 0.5, (a->y + b->y) * 0.5, (a->z + b->z) * 0.5};
  CvVec3 pm;
  CvVec3Sub(p, &mid, &pm);
  return CvVec3LengthSquared(&pm);
}

// Measures to the endless line, as t is not clamped; when both points coincide, to that point.
double CvDistSqPointLine2D(double x1, double y1, double x2, double y2, double px, double py) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  double fx = x1, fy = y1;
  if (len2 > 0.0) {
    const double t = ((px - x1) * dx + (py - y1) * dy) / len2;
    fx = x1 + t * dx;
    fy = y1 + t * dy;
  }
  return (px - fx) * (px - fx) + (py - fy) * (py - fy);
}

bool CvIsNaN(double value) { return std::isnan(value); }

// ---------------------------------------------------------------------------
// Solves

void CvSolveEdgeLine(const CvVec3* a, const CvVec3* b, int i, int j, const CvVec3* t, const CvVec3* points,
                     double out[3]) {
  // Solves t + out[0] * a + out[1] * b = pi + out[2] * (pj - pi), so out[2] is the fraction along
  // the edge from point i to point j.
  const CvVec3& pi = points[i];
  const CvVec3& pj = points[j];
  double columns[9] = {a->x, a->y, a->z, b->x, b->y, b->z, pi.x - pj.x, pi.y - pj.y, pi.z - pj.z};
  const double rhs[3] = {pi.x - t->x, pi.y - t->y, pi.z - t->z};
  CvSolveLinear(3, 3, columns, rhs, out);
}

// Solves p = a + u * (b - a) + v * (c - a): corner a gives (0, 0), b gives (1, 0), c gives (0, 1),
// and points outside give values beyond that range.
void CvTriangleParams(const CvVec3 triangle[3], const CvVec3* p, double* u, double* v) {
  const CvVec3& a = triangle[0];
  const CvVec3& b = triangle[1];
  const CvVec3& c = triangle[2];
  double columns[6] = {b.x - a.x, b.y - a.y, b.z - a.z, c.x - a.x, c.y - a.y, c.z - a.z};
  const double rhs[3] = {p->x - a.x, p->y - a.y, p->z - a.z};
  double uv[2] = {0.0, 0.0};
  CvSolveLinear(2, 3, columns, rhs, uv);
  *u = uv[0];
  *v = uv[1];
}

// ---------------------------------------------------------------------------
// Curves

void CvBezierPoint(const CvVec3* a, const CvVec3* m, const CvVec3* b, double t, CvVec3* out) {
  const CvVec3 p0 = *a, p3 = *b;
  // The single handle m is turned into two inner control points, each 65% of the way from its end
  // to m. The curve is therefore pulled towards m without reaching it: at t = 0.5, m weighs
  // 0.4875.
  const CvVec3 p1{0.65 * m->x + 0.35 * p0.x, 0.65 * m->y + 0.35 * p0.y, 0.65 * m->z + 0.35 * p0.z};
  const CvVec3 p2{0.65 * m->x + 0.35 * p3.x, 0.65 * m->y + 0.35 * p3.y, 0.65 * m->z + 0.35 * p3.z};
  const double u = 1.0 - t;
  const double w0 = u * u * u, w1 = 3.0 * t * u * u, w2 = 3.0 * t * t * u, w3 = t * t * t;
  out->x = w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x;
  out->y = w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y;
  out->z = w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z;
}

// count is the number of intervals, so out needs room for count + 1 points: 4 intervals write 5.
// Zero writes just the point at t0, a negative count nothing.
void CvBezierSamples(const CvVec3* a, const CvVec3* m, const CvVec3* b, double t0, double t1, int count,
                     CvVec3* out) {
  if (count < 0) return;
  if (count == 0) {
    CvBezierPoint(a, m, b, t0, &out[0]);
    return;
  }
  for (int i = 0; i <= count; ++i) CvBezierPoint(a, m, b, t0 + (t1 - t0) * i / count, &out[i]);
}

// ---------------------------------------------------------------------------
// Patches

CvPatchEval::CvPatchEval() : mKind(3), mPoints{}, mEdge(-1), mForward(1), mQuad(0) {}

void CvPatchEval::SetEdge(int edge, uint8_t forward) {
  mEdge = edge;
  mForward = forward;
}

void CvPatchEval::Eval(CvVec3* out, double a, double b) const {
  const CvVec3* p = mPoints;
  CvVec3 r{0.0, 0.0, 0.0};
  if (mQuad) {
    const double ba[4] = {Bernstein0(a), Bernstein1(a), Bernstein2(a), Bernstein3(a)};
    const double bb[4] = {Bernstein0(b), Bernstein1(b), Bernstein2(b), Bernstein3(b)};
    // Sixteen points in rows of four: a blends across the rows, b within a row.
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) AddScaled(&r, ba[i] * bb[j], p[4 * i + j]);
    }
  } else {
    // The weights are the terms of (w + a + b) cubed and so add up to 1. Points 0, 6 and 9 are the
    // corners where w, a and b are 1; point 4 is the inner one.
    const double w = 1.0 - a - b;
    AddScaled(&r, w * w * w, p[0]);
    AddScaled(&r, 3.0 * a * w * w, p[1]);
    AddScaled(&r, 3.0 * b * w * w, p[2]);
    AddScaled(&r, 3.0 * a * a * w, p[3]);
    AddScaled(&r, 6.0 * a * b * w, p[4]);
    AddScaled(&r, 3.0 * b * b * w, p[5]);
    AddScaled(&r, a * a * a, p[6]);
    AddScaled(&r, 3.0 * a * a * b, p[7]);
    AddScaled(&r, 3.0 * a * b * b, p[8]);
    AddScaled(&r, b * b * b, p[9]);
  }
  *out = r;
}

// The edges run head to tail around the patch, each starting where the one before ends. A zero
// mForward walks the edge backwards, so t = 0.25 is evaluated at 0.75.
void CvPatchEval::EvalEdge(CvVec3* out, double t) const {
  const double e = mForward ? t : 1.0 - t;
  if (mQuad) {
    switch (mEdge) {
      case 0: Eval(out, e, 0.0); return;
      case 1: Eval(out, 1.0, e); return;
      case 2: Eval(out, 1.0 - e, 1.0); return;
      case 3: Eval(out, 0.0, 1.0 - e); return;
      default: break;
    }
  } else {
    switch (mEdge) {
      case 0: Eval(out, e, 0.0); return;
      case 1: Eval(out, 1.0 - e, e); return;
      case 2: Eval(out, 0.0, 1.0 - e); return;
      default: break;
    }
  }
  CV_ASSERT(false);  // no such edge on this kind of patch
}

// Turns the parameters so that b = 0 runs along the edge set, in the direction of EvalEdge going
// forward; mForward is not consulted. With edge 1 and b = 0, Eval gets (1 - a, a).
void CvPatchEval::EvalTri(CvVec3* out, double a, double b) const {
  CV_ASSERT(mEdge >= -1 && mEdge <= 2);
  const double w = 1.0 - a - b;
  switch (mEdge) {
    case 1:
      CV_ASSERT(!mQuad);
      Eval(out, w, a);
      return;
    case 2:
      CV_ASSERT(!mQuad);
      Eval(out, b, w);
      return;
    default:
      Eval(out, a, b);
      return;
  }
}

// ---------------------------------------------------------------------------
// Rotation averaging

void CvAccumulateRotation(double* a, double* b, double* c, double* weight, double a2, double b2, double c2,
                          double w2) {
  // With next to no weight gathered, the new rotation is taken as it is; this also keeps the ratio
  // below from becoming 0/0.
  if (*weight <= 1e-8) {
    *a = a2;
    *b = b2;
    *c = c2;
    *weight = w2;
    return;
  }
  // The quaternion of (a, -b, c) has the matrix of CvMatrixCompose(a, b, c).
  CvQuat q1, q2, q;
  CvQuatFromAngles(&q1, *a, -*b, *c);
  CvQuatFromAngles(&q2, a2, -b2, c2);
  // The new rotation pulls by its share of the total: weight 3 so far and w2 = 1 give a step of
  // 0.25. With more than two rotations the result can depend on their order.
  CvQuatSlerp(&q, &q1, &q2, w2 / (w2 + *weight));
  CvQuatNormalize(&q);
  CvMatrix m;
  CvQuatToMatrix(&q, &m);
  CvVec3 scale, t;
  // Going back through the matrix yields angles in the convention the caller passed in; scale and
  // t are only there to receive the rest.
  CvMatrixDecompose(&m, a, b, c, &scale, &t);
  *weight += w2;
}
