// Geometric tests, curves and patches shared by picking, tools, subdivision,
// booleans, bones and texture mapping: line/segment/plane intersections with
// their parallel thresholds, point-to-segment and point-to-line distances,
// solves built on CvSolveLinear, the cubic curve through a middle point, the
// cubic Bezier patch evaluator and the running average of rotations.
//
// Degenerate input is signalled by return codes, not by the error state (only
// the solver's allocation failure sets it). An output is written only when
// the answer is not -1.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"

// ---------------------------------------------------------------------------
// Intersections and distances

// The line through p0 and p1 against the plane through q with normal n.
// -1 when the cosine between the line and a unit normal is within 0.001 of 0
// (parallel). Otherwise out is the hit and the answer is 0 when it lies
// beyond p0 towards p1, 1 when it lies at or behind p0.
int CvIntersectLinePlane(const CvVec3* p0, const CvVec3* p1, const CvVec3* n, const CvVec3* q, CvVec3* out);
// t along p0 (0) to p1 (1) where the line meets the plane; -1 only when the
// segment is exactly parallel to it (a nearly parallel one gets a huge t).
int CvIntersectSegmentPlaneParam(const CvVec3* p0, const CvVec3* p1, const CvVec3* n, const CvVec3* q,
                                 double* t);
// In the XY plane (the z of all four arguments is set to 0 in place): the ray
// p1 + r d1 against the segment p2 + s d2, s in [0, 1]. -1 when nearly
// parallel (squared cosine above 0.992), when either direction has zero
// length, or when the segment is missed; otherwise out is the crossing and
// the answer is -2 when it lies behind p1 (r <= 0), else 0.
int CvIntersectSegments2D(CvVec3* d1, CvVec3* p1, CvVec3* d2, CvVec3* p2, CvVec3* out);
// The point of the line q + s d nearest to the line through p0 and p1 (the
// axis drags project the mouse ray onto an axis with it). -1 when nearly
// parallel (squared cosine above 0.992) or d has zero length; p0 == p1 counts
// as the single point p0.
int CvClosestPointOnLine(const CvVec3* p0, const CvVec3* p1, const CvVec3* d, const CvVec3* q, CvVec3* out);
// Squared distance from p to the segment a-b; t (may be null) receives the
// parameter of the nearest point, clamped to [0, 1]. A zero-length segment
// counts as its first point (t = 0).
double CvDistSqPointSegment(const CvVec3* p, const CvVec3* a, const CvVec3* b, double* t);
// Squared distance from p to the segment shortened by x at both ends, or to
// its midpoint when the segment is not longer than 2x; t (may be null) is the
// parameter on the whole segment.
double CvDistSqPointSegmentInset(const CvVec3* p, const CvVec3* a, const CvVec3* b, double x, double* t);
// Squared distance from (px, py) to the infinite line through (x1, y1) and
// (x2, y2); coincident points count as the point (x1, y1).
double CvDistSqPointLine2D(double x1, double y1, double x2, double y2, double px, double py);
bool CvIsNaN(double value);

// ---------------------------------------------------------------------------
// Solves (non-finite results for degenerate input; test with CvIsNaN)

// For the points Pi and Pj of `points`: out = (alpha, beta, gamma) with
// alpha a + beta b + gamma (Pi - Pj) = Pi - t, so the segment point
// Pi + gamma (Pj - Pi) meets the plane through t spanned by a and b at
// t + alpha a + beta b.
void CvSolveEdgeLine(const CvVec3* a, const CvVec3* b, int i, int j, const CvVec3* t, const CvVec3* points,
                     double out[3]);
// Least-squares (u, v) with A + u (B - A) + v (C - A) ~ p.
void CvTriangleParams(const CvVec3 triangle[3], const CvVec3* p, double* u, double* v);

// ---------------------------------------------------------------------------
// Curves: the cubic from a to b bent towards m, with inner control points
// 0.65 m + 0.35 a and 0.65 m + 0.35 b.

void CvBezierPoint(const CvVec3* a, const CvVec3* m, const CvVec3* b, double t, CvVec3* out);
// out[0..count] at t = t0 + (t1 - t0) i / count. count 0 writes out[0] at
// t0; a negative count writes nothing.
void CvBezierSamples(const CvVec3* a, const CvVec3* m, const CvVec3* b, double t0, double t1, int count,
                     CvVec3* out);

// ---------------------------------------------------------------------------
// Cubic Bezier patch, filled by the subdivision surfaces.
//
// Bicubic (mQuad 1): P[4i + j], i along a, j along b.
// Triangular (mQuad 0): ten points in rows P0; P1 P2; P3 P4 P5; P6 P7 P8 P9,
// corner 0 at (0, 0) = P0, corner 1 at a = 1 (P6), corner 2 at b = 1 (P9).
// Edge e of a triangle runs from corner e to corner e + 1 (mod 3); a quad's
// edges 0-3 run (0,0)-(1,0)-(1,1)-(0,1)-(0,0). mForward 0 reverses them.
class CvPatchEval {
 public:
  CvPatchEval();

  void SetEdge(int edge, uint8_t forward);
  void Eval(CvVec3* out, double a, double b) const;
  // The point at t along edge mEdge; any other edge is an internal
  // consistency failure.
  void EvalEdge(CvVec3* out, double t) const;
  // (a, b) in the frame of edge mEdge (-1 or 0 the patch's own, 1 and 2 turned
  // so that the chosen edge comes first); edges 1 and 2 exist only on a
  // triangular patch.
  void EvalTri(CvVec3* out, double a, double b) const;

  int mKind;  // 3 (cubic); not read here
  CvVec3 mPoints[16];
  int mEdge;         // -1 none
  uint8_t mForward;  // 0 reverses the parameter along an edge
  uint8_t mQuad;     // 1 bicubic, 0 triangular
};

// ---------------------------------------------------------------------------
// Rotation averaging

// Folds the rotation (a2, b2, c2) of weight w2 into the running rotation
// (a, b, c) of accumulated weight `weight` (angles as CvMatrixCompose takes
// them). While the accumulated weight is at most 1e-8 the sample is taken
// as it is.
void CvAccumulateRotation(double* a, double* b, double* c, double* weight, double a2, double b2, double c2,
                          double w2);
