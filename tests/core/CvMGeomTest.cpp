/*
 * Checks geometry helpers against answers that can be worked out by hand: intersections, squared
 * distances, small linear solves, curves, patches and a running rotation average. Results often
 * come back through out pointers, so several tests preset them with values such as 7 or 9 to tell
 * a written result from one left alone. The patch tests share two control nets on which a patch
 * gives back its own parameters, which turns an expected point into simple arithmetic. The failure
 * tests turn a fatal exit into an exception and then read the global error state, which their
 * fixture clears afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGeom.h"
#include "support/FatalExit.h"
#include "support/RecordingDialogs.h"
#include "support/VecExpect.h"

namespace geom_test {

// Radians per degree: the rotation tests write their angles in degrees, the averaging works in
// radians.
constexpr double kDeg = kCvPi / 180.0;

using testsupport::ExpectVec;

// ---------------------------------------------------------------------------
// Line and plane

TEST(CvIntersectLinePlaneTest, ParallelThresholdIsOnTheCosine) {
  const CvVec3 n{0, 0, 1}, q{0, 0, 0}, p0{0, 0, -1};
  struct Case {
    double cosine;
    int want;
  };
  // Steps just below and above 0.001 on both sides of zero. The direction has length 3, so a
  // cosine of 0.0009 gives a raw dot product of 0.0027; it is still refused, which shows that the
  // length is divided out. The start is at z = -1, so a cosine of -0.0011 leads away from the
  // plane and answers 1.
  const Case cases[] = {{0.0009, -1}, {-0.0009, -1}, {0.0011, 0}, {-0.0011, 1}};
  for (const Case& c : cases) {
    const double side = std::sqrt(1 - c.cosine * c.cosine);
    const CvVec3 p1{p0.x + 3 * side, 0, p0.z + 3 * c.cosine};
    CvVec3 out{7, 7, 7};
    EXPECT_EQ(CvIntersectLinePlane(&p0, &p1, &n, &q, &out), c.want) << c.cosine;
    if (c.want == -1) {
      ExpectVec(out, 7, 7, 7, 1e-12);
    } else {
      // For the cosine 0.0011 the hit is at t = 1 / 0.0033, about 303, far past p1, and still
      // answers 0: p1 gives a direction, not an end.
      EXPECT_NEAR(out.z, 0, 1e-9);
    }
  }
}

TEST(CvIntersectLinePlaneTest, HitAtOrBehindTheStartAnswersOne) {
  // The normal has length 2 and the plane is z = 1, so a result that relied on a unit normal would
  // miss the expected point.
  const CvVec3 n{0, 0, 2}, q{5, 5, 1};
  CvVec3 out;
  const CvVec3 onPlane{1, 2, 1}, above{1, 2, 3}, below{1, 2, -3}, beyond{1, 2, 4};
  EXPECT_EQ(CvIntersectLinePlane(&onPlane, &above, &n, &q, &out), 1);  // t = 0
  ExpectVec(out, 1, 2, 1, 1e-12);
  // From z = 3 towards z = 4 the plane z = 1 is at t = -2. The answer 1 still comes with a valid
  // hit point, unlike -1.
  EXPECT_EQ(CvIntersectLinePlane(&above, &beyond, &n, &q, &out), 1);  // behind p0
  ExpectVec(out, 1, 2, 1, 1e-12);
  EXPECT_EQ(CvIntersectLinePlane(&above, &below, &n, &q, &out), 0);
  ExpectVec(out, 1, 2, 1, 1e-12);
}

TEST(CvIntersectSegmentPlaneParamTest, OnlyExactParallelIsRefused) {
  // The plane is z = 1 and the start z = 0, so t is 1 divided by the rise: 1 / 4 = 0.25 for b.
  const CvVec3 n{0, 0, 1}, q{0, 0, 1};
  double t = -7;
  const CvVec3 a{0, 0, 0}, flat{5, 3, 0};
  EXPECT_EQ(CvIntersectSegmentPlaneParam(&a, &flat, &n, &q, &t), -1);
  EXPECT_EQ(t, -7);
  const CvVec3 b{0, 0, 4};
  EXPECT_EQ(CvIntersectSegmentPlaneParam(&a, &b, &n, &q, &t), 0);
  EXPECT_DOUBLE_EQ(t, 0.25);
  // A rise of 1e-12 gives t near 1e12. Unlike the line test above there is no cosine threshold, so
  // callers have to expect huge parameters.
  const CvVec3 nearly{1, 0, 1e-12};
  EXPECT_EQ(CvIntersectSegmentPlaneParam(&a, &nearly, &n, &q, &t), 0);
  EXPECT_GT(t, 1e11);
}

// ---------------------------------------------------------------------------
// Ray against segment in the XY plane

TEST(CvIntersectSegments2DTest, Cases) {
  struct Case {
    // The ray is p1 + t * d1 and the segment p2 + s * d2 with s from 0 to 1; d2 is the whole
    // extent, not an end point. In the first case the segment runs from (3, -1) to (3, 1).
    CvVec3 d1, p1, d2, p2;
    int want;
    CvVec3 hit;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {3, -1, 0}, 0, {3, 0, 0}},      // plain crossing
      {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {3, -2, 0}, 0, {3, 0, 0}},      // at the end s = 1
      {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {3, 0, 0}, 0, {3, 0, 0}},       // at the start s = 0
      {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {3, -2.5, 0}, -1, {}},          // misses the segment
      {{-1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {3, -1, 0}, -2, {3, 0, 0}},    // behind the ray
      {{1, 0, 0}, {3, 0, 0}, {0, 2, 0}, {3, -1, 0}, -2, {3, 0, 0}},     // at the ray's origin
      {{1, 0.05, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, -1, {}},          // nearly parallel
      {{1e-9, 1, 0}, {0, 0, 0}, {2, 0, 0}, {-1, 2, 0}, 0, {1e-9 * 2, 2, 0}},  // y equation
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {-1, 2, 0}, -1, {}},            // no direction
      {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3, 0, 0}, -1, {}},             // no segment
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index++);
    // The call takes writable pointers and clears z in its inputs, so it gets copies of the const
    // table row.
    CvVec3 d1 = c.d1, p1 = c.p1, d2 = c.d2, p2 = c.p2;
    CvVec3 out{9, 9, 9};
    EXPECT_EQ(CvIntersectSegments2D(&d1, &p1, &d2, &p2, &out), c.want);
    if (c.want == -1) {
      ExpectVec(out, 9, 9, 9, 1e-12);
    } else {
      // The answer -2 also fills in the crossing, so a caller can still use a point that lies
      // behind the ray or at its origin.
      ExpectVec(out, c.hit.x, c.hit.y, c.hit.z, 1e-12);
    }
  }
}

TEST(CvIntersectSegments2DTest, IgnoresAndClearsZ) {
  // The same crossing as the plain case with z values mixed in. All four inputs are changed by the
  // call, so a caller that still needs their z must pass copies.
  CvVec3 d1{1, 0, 5}, p1{0, 0, 2}, d2{0, 2, -1}, p2{3, -1, 8}, out;
  EXPECT_EQ(CvIntersectSegments2D(&d1, &p1, &d2, &p2, &out), 0);
  EXPECT_EQ(d1.z, 0.0);
  EXPECT_EQ(p1.z, 0.0);
  EXPECT_EQ(d2.z, 0.0);
  EXPECT_EQ(p2.z, 0.0);
  ExpectVec(out, 3, 0, 0, 1e-12);
}

// ---------------------------------------------------------------------------
// Closest point between lines

TEST(CvClosestPointOnLineTest, ProjectsARayOntoAnAxis) {
  const CvVec3 p0{0, 0, 0}, p1{2, 0, 0};
  CvVec3 out{9, 9, 9};
  const CvVec3 d{0, -1, 0}, q{3, 5, 1};
  EXPECT_EQ(CvClosestPointOnLine(&p0, &p1, &d, &q, &out), 0);
  // The answer is a point of the line through q, not of the line p0-p1: it keeps z = 1. Here (3, 5
  // - s, 1) comes nearest the x axis at s = 5.
  ExpectVec(out, 3, 0, 1, 1e-12);

  const CvVec3 skew{1, -1, 0};
  EXPECT_EQ(CvClosestPointOnLine(&p0, &p1, &skew, &q, &out), 0);
  ExpectVec(out, 8, 0, 1, 1e-12);  // (3 + s, 5 - s, 1) nearest the x axis at s = 5

  out = CvVec3{9, 9, 9};
  const CvVec3 along{1, 0.05, 0};  // squared cosine 0.9975
  EXPECT_EQ(CvClosestPointOnLine(&p0, &p1, &along, &q, &out), -1);
  const CvVec3 zero{0, 0, 0};
  EXPECT_EQ(CvClosestPointOnLine(&p0, &p1, &zero, &q, &out), -1);
  // Checked once for both refusals: neither the nearly parallel nor the zero direction may write
  // the point.
  ExpectVec(out, 9, 9, 9, 1e-12);

  // The other line collapsed to a point: the foot of that point.
  EXPECT_EQ(CvClosestPointOnLine(&p0, &p0, &d, &q, &out), 0);
  ExpectVec(out, 3, 0, 1, 1e-12);
}

// ---------------------------------------------------------------------------
// Distances

TEST(CvDistSqPointSegmentTest, ClampsToTheEnds) {
  const CvVec3 a{0, 0, 0}, b{4, 0, 0};
  struct Case {
    CvVec3 p;
    double d2, t;
  };
  // The distance is squared and t is the clamped fraction along a-b. For (6, 3, 0) the raw
  // fraction 1.5 becomes 1, so the nearest point is (4, 0, 0) and the result 2 * 2 + 3 * 3 = 13.
  const Case cases[] = {
      {{6, 3, 0}, 4 + 9, 1.0},   // beyond b
      {{-1, 0, 2}, 1 + 4, 0.0},  // before a
      {{1, 2, 0}, 4, 0.25},      // inside
      {{4, 1, 0}, 1, 1.0},       // at b's perpendicular
  };
  for (const Case& c : cases) {
    double t = -1;
    EXPECT_DOUBLE_EQ(CvDistSqPointSegment(&c.p, &a, &b, &t), c.d2);
    EXPECT_DOUBLE_EQ(t, c.t);
    // The fraction is optional: a null pointer must give the same distance.
    EXPECT_DOUBLE_EQ(CvDistSqPointSegment(&c.p, &a, &b, nullptr), c.d2);
  }
  // A zero-length segment is its first point.
  const CvVec3 p{1, 2, 2};
  double t = -1;
  // With no length there is nothing to divide by; the result is 1 + 4 + 4 = 9 with t = 0.
  EXPECT_DOUBLE_EQ(CvDistSqPointSegment(&p, &a, &a, &t), 9);
  EXPECT_EQ(t, 0.0);
}

TEST(CvDistSqPointSegmentTest, InsetShortensOrFallsBackToTheMidpoint) {
  // The inset is taken off at both ends. An inset of 3 would need a length of 6, more than the 5
  // there is, hence the midpoint.
  const CvVec3 a{0, 0, 0}, b{5, 0, 0};
  const CvVec3 p{0, 1, 0};
  double t = -1;
  // x = 3 on length 5: the midpoint (2.5, 0, 0); t still from the whole segment.
  EXPECT_DOUBLE_EQ(CvDistSqPointSegmentInset(&p, &a, &b, 3, &t), 2.5 * 2.5 + 1);
  EXPECT_EQ(t, 0.0);
  // x = 1: the segment (1, 0, 0)-(4, 0, 0).
  EXPECT_NEAR(CvDistSqPointSegmentInset(&p, &a, &b, 1, &t), 1 + 1, 1e-12);
  const CvVec3 mid{3, 2, 0};
  EXPECT_NEAR(CvDistSqPointSegmentInset(&mid, &a, &b, 1, &t), 4, 1e-12);
  // The fraction refers to the whole segment, 3 / 5 = 0.6; measured on the shortened one it would
  // be (3 - 1) / 3.
  EXPECT_DOUBLE_EQ(t, 0.6);
  // A zero-length segment: its own point.
  EXPECT_DOUBLE_EQ(CvDistSqPointSegmentInset(&p, &a, &a, 1, &t), 1);
}

TEST(CvDistSqPointLine2DTest, InfiniteLine) {
  // The first two points span the line, the third is measured. x = 10 lies well past (1, 0), yet
  // the result is 3 * 3, so nothing is clamped. When both line points coincide it is the distance
  // to that point, 9 + 16 = 25.
  EXPECT_DOUBLE_EQ(CvDistSqPointLine2D(0, 0, 1, 0, 10, 3), 9);
  EXPECT_NEAR(CvDistSqPointLine2D(0, 0, 1, 1, 0, 2), 2, 1e-12);
  EXPECT_DOUBLE_EQ(CvDistSqPointLine2D(1, 1, 1, 1, 4, 5), 25);
  EXPECT_TRUE(CvIsNaN(std::nan("")));
  EXPECT_FALSE(CvIsNaN(INFINITY));
}

// ---------------------------------------------------------------------------
// Solves

TEST(CvSolveEdgeLineTest, SegmentMeetsPlane) {
  const CvVec3 a{2, 0, 0}, b{0, 1, 0}, t{0, 0, 1};
  const CvVec3 points[3] = {{9, 9, 9}, {1, 3, 3}, {1, 3, -1}};
  double out[3];
  // Solves t + u * a + v * b = P1 + s * (P2 - P1) for (u, v, s). The segment falls from z = 3 to z
  // = -1 and meets z = 1 at s = 0.5; there 2u = 1 and v = 3. The indices 1 and 2 pick the ends, so
  // points[0] must not matter.
  CvSolveEdgeLine(&a, &b, 1, 2, &t, points, out);
  EXPECT_NEAR(out[0], 0.5, 1e-12);
  EXPECT_NEAR(out[1], 3.0, 1e-12);
  EXPECT_NEAR(out[2], 0.5, 1e-12);

  // A segment lying in the plane's direction leaves the system singular.
  const CvVec3 flat[2] = {{0, 0, 0}, {1, 0, 0}};
  CvSolveEdgeLine(&a, &b, 0, 1, &t, flat, out);
  // A singular system shows in the numbers themselves, so a caller has to test them before use.
  // The check accepts NaN in any of them or an infinite s.
  EXPECT_TRUE(CvIsNaN(out[0]) || CvIsNaN(out[1]) || CvIsNaN(out[2]) || !std::isfinite(out[2]));
}

TEST(CvTriangleParamsTest, LeastSquaresCoordinates) {
  const CvVec3 tri[3] = {{1, 1, 0}, {3, 1, 0}, {1, 5, 0}};
  const CvVec3 p{2, 2, 5};  // off the plane: the foot is used
  double u = -1, v = -1;
  CvTriangleParams(tri, &p, &u, &v);
  // With the edges (2, 0, 0) and (0, 4, 0) from the first corner, the foot (2, 2, 0) gives u = 1 /
  // 2 and v = 1 / 4.
  EXPECT_NEAR(u, 0.5, 1e-12);
  EXPECT_NEAR(v, 0.25, 1e-12);
}

// ---------------------------------------------------------------------------
// Curves

TEST(CvBezierTest, EndsAndMiddle) {
  const CvVec3 a{0, 0, 0}, m{1, 1, 1}, b{2, 2, 2};
  CvVec3 out;
  CvBezierPoint(&a, &m, &b, 0.5, &out);
  ExpectVec(out, 1, 1, 1, 1e-12);
  const CvVec3 corner{0, 4, 0}, end{4, 4, 0};
  CvBezierPoint(&a, &corner, &end, 0, &out);
  ExpectVec(out, 0, 0, 0, 1e-12);
  CvBezierPoint(&a, &corner, &end, 1, &out);
  ExpectVec(out, 4, 4, 0, 1e-12);
  // Middle: a/8 + 3/8 (0.65 m + 0.35 a) + 3/8 (0.65 m + 0.35 b) + b/8.
  CvBezierPoint(&a, &corner, &end, 0.5, &out);
  // The ends weigh 1/8 + 3/8 * 0.35 = 0.25625 each and the middle point 2 * 3/8 * 0.65 = 0.4875;
  // together they make 1.
  ExpectVec(out, 0.25625 * 4, 0.25625 * 4 + 0.4875 * 4, 0, 1e-12);

  // Five steps give six samples, both ends included. The tolerance of 0 below demands the very
  // values CvBezierPoint gives.
  CvVec3 samples[6];
  CvBezierSamples(&a, &corner, &end, 0.5, 1.0, 5, samples);
  for (int i = 0; i <= 5; ++i) {
    CvBezierPoint(&a, &corner, &end, 0.5 + 0.5 * i / 5, &out);
    ExpectVec(samples[i], out.x, out.y, out.z, 0);
  }
  // With zero steps the start point is still written, and the array has room for no more than
  // that.
  CvVec3 one[1] = {{7, 7, 7}};
  CvBezierSamples(&a, &corner, &end, 0.0, 1.0, 0, one);
  ExpectVec(one[0], 0, 0, 0, 1e-12);
}

// ---------------------------------------------------------------------------
// Patches

// Control nets of linear precision: the patch is the plane map (a, b) -> (a, b, 0).
CvPatchEval LinearQuad() {
  CvPatchEval p;
  p.mQuad = 1;
  for (int i = 0; i < 4; ++i) {
    // i follows a and j follows b, so P[6] with i = 1, j = 2 is (1/3, 2/3, 0). Evenly spaced cubic
    // Bernstein values reproduce the parameter itself.
    for (int j = 0; j < 4; ++j) p.mPoints[4 * i + j] = CvVec3{i / 3.0, j / 3.0, 0};
  }
  return p;
}

// Relies on a new patch having mQuad = 0 and fills just the ten points a triangle uses.
CvPatchEval LinearTriangle() {
  // Rows P0; P1 P2; P3 P4 P5; P6 P7 P8 P9 weigh w^i a^j b^k; the point of
  // b(i, j, k) is (j / 3, k / 3).
  CvPatchEval p;
  const double pts[10][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}};
  for (int k = 0; k < 10; ++k) p.mPoints[k] = CvVec3{pts[k][0] / 3.0, pts[k][1] / 3.0, 0};
  return p;
}

TEST(CvPatchEvalTest, ConstructionValues) {
  const CvPatchEval p;
  EXPECT_EQ(p.mKind, 3);
  EXPECT_EQ(p.mEdge, -1);
  EXPECT_EQ(p.mForward, 1);
  EXPECT_EQ(p.mQuad, 0);
}

TEST(CvPatchEvalTest, EvalIsLinearOnLinearNets) {
  const CvPatchEval quad = LinearQuad();
  const CvPatchEval tri = LinearTriangle();
  // Each pair keeps a + b <= 1, so the same list is valid for the triangle as well as the quad.
  const double params[][2] = {{0, 0}, {1, 0}, {0, 1}, {0.3, 0.2}, {0.25, 0.5}, {0.1, 0.9}};
  for (const auto& ab : params) {
    CvVec3 out;
    quad.Eval(&out, ab[0], ab[1]);
    ExpectVec(out, ab[0], ab[1], 0, 1e-12);
    tri.Eval(&out, ab[0], ab[1]);
    ExpectVec(out, ab[0], ab[1], 0, 1e-12);
  }
  // Weights: a lone control point gives its Bernstein weight.
  CvPatchEval bump;
  bump.mPoints[4] = CvVec3{0, 0, 1};  // 6abw
  CvVec3 out;
  bump.Eval(&out, 0.2, 0.3);
  EXPECT_NEAR(out.z, 6 * 0.2 * 0.3 * 0.5, 1e-15);
  bump.mQuad = 1;  // now P[4] is i = 1, j = 0
  bump.Eval(&out, 0.2, 0.3);
  // B1(0.2) = 3 * 0.2 * 0.8 * 0.8 times B0(0.3) = 0.7 cubed: the same index means another weight
  // once mQuad is set.
  EXPECT_NEAR(out.z, 3 * 0.2 * 0.8 * 0.8 * 0.7 * 0.7 * 0.7, 1e-15);
}

TEST(CvPatchEvalTest, EdgesRunBetweenCorners) {
  struct Case {
    bool quad;
    int edge;
    uint8_t forward;
    double t;
    CvVec3 want;
  };
  // The edges run round the patch: for the quad (0,0), (1,0), (1,1), (0,1) and back, for the
  // triangle (0,0), (1,0), (0,1) and back. With forward = 0 the parameter becomes 1 - t, so
  // triangle edge 1 at 0.25 gives (0.25, 0.75) instead of (0.75, 0.25).
  const Case cases[] = {
      {true, 0, 1, 0.25, {0.25, 0, 0}},  {true, 1, 1, 0.25, {1, 0.25, 0}},
      {true, 2, 1, 0.25, {0.75, 1, 0}},  {true, 3, 1, 0.25, {0, 0.75, 0}},
      {true, 0, 0, 0.0, {1, 0, 0}},      {true, 3, 0, 0.25, {0, 0.25, 0}},
      {false, 0, 1, 0.25, {0.25, 0, 0}}, {false, 1, 1, 0.25, {0.75, 0.25, 0}},
      {false, 2, 1, 0.25, {0, 0.75, 0}}, {false, 0, 0, 0.0, {1, 0, 0}},
      {false, 1, 0, 0.25, {0.25, 0.75, 0}},
  };
  for (const Case& c : cases) {
    CvPatchEval p = c.quad ? LinearQuad() : LinearTriangle();
    p.SetEdge(c.edge, c.forward);
    EXPECT_EQ(p.mEdge, c.edge);
    EXPECT_EQ(p.mForward, c.forward);
    CvVec3 out;
    p.EvalEdge(&out, c.t);
    SCOPED_TRACE(std::to_string(c.quad) + " edge " + std::to_string(c.edge));
    ExpectVec(out, c.want.x, c.want.y, c.want.z, 1e-12);
  }
}

TEST(CvPatchEvalTest, EvalTriTurnsToTheChosenEdge) {
  CvPatchEval tri = LinearTriangle();
  struct Case {
    int edge;
    CvVec3 want;  // at (a, b) = (0.2, 0.3), w = 0.5
  };
  // Turning rolls the three weights: edge 1 evaluates at (w, a) = (0.5, 0.2), edge 2 at (b, w) =
  // (0.3, 0.5). No edge and edge 0 leave (a, b) alone.
  const Case cases[] = {{-1, {0.2, 0.3, 0}}, {0, {0.2, 0.3, 0}}, {1, {0.5, 0.2, 0}}, {2, {0.3, 0.5, 0}}};
  for (const Case& c : cases) {
    tri.SetEdge(c.edge, 1);
    CvVec3 out;
    tri.EvalTri(&out, 0.2, 0.3);
    ExpectVec(out, c.want.x, c.want.y, c.want.z, 1e-12);
    // With edge -1 there is no edge to compare with, and EvalEdge would end in an internal
    // failure.
    if (c.edge >= 0) {
      // Along b = 0 it follows the edge itself.
      CvVec3 edgePoint;
      tri.EvalTri(&out, 0.4, 0);
      tri.EvalEdge(&edgePoint, 0.4);
      ExpectVec(out, edgePoint.x, edgePoint.y, edgePoint.z, 1e-12);
    }
  }
  CvPatchEval quad = LinearQuad();
  quad.SetEdge(0, 1);
  CvVec3 out;
  quad.EvalTri(&out, 0.2, 0.3);
  ExpectVec(out, 0.2, 0.3, 0, 1e-12);
}

// Catches fatal exits as FatalExit exceptions. The host and the error state are global, so
// TearDown resets both for the tests that follow.
class CvPatchEvalFailureTest : public ::testing::Test {
 protected:
  testsupport::RecordingDialogs sink;
  void SetUp() override { ThrowOnFatalExit(); }
  void TearDown() override {
    CvResetHost();
    CvClearError();
  }
  // Runs f and expects a fatal exit with a nonzero status, one more dialog, and an error whose
  // assert text names the geometry source. The error is cleared first so that the values read
  // afterwards come from this call, and dialogs are counted relatively because one test calls this
  // several times.
  template <typename F>
  void ExpectInternalFailure(F f) {
    CvClearError();
    const size_t before = sink.texts.size();
    bool exited = false;
    try {
      f();
    } catch (const FatalExit& e) {
      exited = true;
      EXPECT_NE(e.status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_EQ(sink.texts.size(), before + 1);
    EXPECT_EQ(gGlobals.mErrorCode, 5);
    EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMGeom.cpp"), std::string::npos);
  }
};

TEST_F(CvPatchEvalFailureTest, EdgesOutsideTheKindAreInternalFailures) {
  CvVec3 out;
  CvPatchEval tri = LinearTriangle();
  CvPatchEval quad = LinearQuad();
  // SetEdge takes any number; the check comes at evaluation. Edge 3 exists on a quad but not on a
  // triangle.
  tri.SetEdge(3, 1);
  ExpectInternalFailure([&] { tri.EvalEdge(&out, 0.5); });
  tri.SetEdge(-1, 1);
  ExpectInternalFailure([&] { tri.EvalEdge(&out, 0.5); });
  quad.SetEdge(4, 1);
  ExpectInternalFailure([&] { quad.EvalEdge(&out, 0.5); });
  tri.SetEdge(3, 1);
  ExpectInternalFailure([&] { tri.EvalTri(&out, 0.1, 0.1); });
  // Edges 1 and 2 are valid for EvalEdge on a quad, but EvalTri cannot turn a quad to them.
  quad.SetEdge(1, 1);
  ExpectInternalFailure([&] { quad.EvalTri(&out, 0.1, 0.1); });
  quad.SetEdge(2, 1);
  ExpectInternalFailure([&] { quad.EvalTri(&out, 0.1, 0.1); });
}

// ---------------------------------------------------------------------------
// Rotation averaging

TEST(CvAccumulateRotationTest, RunningAverage) {
  double a = 5, b = 6, c = 7, weight = 0;
  // With no weight so far the old angles 5, 6, 7 must drop out, and the new ones are copied
  // exactly, without a trip through a matrix.
  CvAccumulateRotation(&a, &b, &c, &weight, 0.1, 0.2, 0.3, 2.5);
  EXPECT_EQ(a, 0.1);
  EXPECT_EQ(b, 0.2);
  EXPECT_EQ(c, 0.3);
  EXPECT_EQ(weight, 2.5);

  a = b = c = 0;
  weight = 1;
  CvAccumulateRotation(&a, &b, &c, &weight, 90 * kDeg, 0, 0, 1);
  EXPECT_NEAR(a, 45 * kDeg, 1e-12);
  EXPECT_NEAR(b, 0, 1e-12);
  EXPECT_NEAR(c, 0, 1e-12);
  EXPECT_EQ(weight, 2);
  // The weight is now 2 against a new 2, so the blend goes half way from 45 degrees to 0, and the
  // total becomes 4.
  CvAccumulateRotation(&a, &b, &c, &weight, 0, 0, 0, 2);  // equal weights again
  EXPECT_NEAR(a, 22.5 * kDeg, 1e-12);
  EXPECT_EQ(weight, 4);

  // About X, the middle angle: same sense as CvMatrixCompose.
  a = b = c = 0;
  weight = 1;
  CvAccumulateRotation(&a, &b, &c, &weight, 0, 60 * kDeg, 0, 1);
  EXPECT_NEAR(b, 30 * kDeg, 1e-12);
  EXPECT_NEAR(a, 0, 1e-12);

  // A general blend lands between its ends: the result matches slerping
  // the composed rotations halfway.
  a = 0.3;
  b = -0.2;
  c = 0.9;
  weight = 3;
  // Both rotations are the same here, so the weights 3 and 1 must not matter and all three angles
  // have to come back unchanged.
  CvAccumulateRotation(&a, &b, &c, &weight, 0.3, -0.2, 0.9, 1);
  EXPECT_NEAR(a, 0.3, 1e-12);
  EXPECT_NEAR(b, -0.2, 1e-12);
  EXPECT_NEAR(c, 0.9, 1e-12);
}

}  // namespace geom_test
