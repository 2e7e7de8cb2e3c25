/*
 * Checks the geometry helpers: vectors, 4 by 4 matrices, boxes, quaternions, bone pose blending,
 * cosines, the least-squares solver and the part flag table. Most tests run a table of cases
 * worked out by hand, and matrices are judged by where they send a point, through Apply, so that
 * the order and sense of each operation show. Many calls are repeated with the output aliasing an
 * input, which the helpers must allow. The matrix inverse is tied to the solver bit for bit. The
 * solver tests route its allocations through a counting hook, which their fixture installs and
 * removes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "anim/CvAnimServices.h"
#include "MatrixTestUtil.h"
#include "core/CvGlobals.h"
#include "core/CvMUtils.h"
#include "support/GeomValues.h"
#include "support/VecExpect.h"

namespace utils_test {

// Multiplies a number of degrees into the radians that the functions take.
constexpr double kDeg = kCvPi / 180.0;

using testsupport::ExpectVec;

// The point is a by-value copy, so transforming it in place leaves the caller's point alone.
CvVec3 Apply(const CvMatrix& m, CvVec3 p) {
  CvMatrixTransformPoint(&m, &p, &p);
  return p;
}

// A general affine matrix with shear and a translation.
CvMatrix Skewed() {
  // Starting from the identity gives the flag a defined value before the 16 elements are
  // overwritten. Elements 12 to 14 hold the translation (4, -2, 7), and elements 0 to 2 are the
  // image of the x axis.
  CvMatrix m = Identity();
  const double e[16] = {2, 0.5, -1, 0, 0.25, 3, 0.75, 0, -0.5, 1, 1.5, 0, 4, -2, 7, 1};
  std::memcpy(m.m, e, sizeof e);
  return m;
}

// ---------------------------------------------------------------------------
// Vectors

TEST(CvVec3Test, NormalizeKeepsTinyVectorsUsable) {
  struct Case {
    CvVec3 in;
    CvVec3 want;
  };
  // A vector counts as zero somewhere between the lengths 1e-9 and 2e-8 and then becomes +z, so
  // callers get a unit vector and never a division by zero. The last row is an ordinary one of
  // length 5.
  const Case cases[] = {
      {{1e-9, 0, 0}, {0, 0, 1}},
      {{2e-8, 0, 0}, {1, 0, 0}},
      {{0, 0, 0}, {0, 0, 1}},
      {{0, -3, 4}, {0, -0.6, 0.8}},
  };
  for (const Case& c : cases) {
    CvVec3 v = c.in;
    CvVec3Normalize(&v);
    ExpectVec(v, c.want.x, c.want.y, c.want.z, 1e-12);
  }
}

TEST(CvVec3Test, ArithmeticAnswersAndAliasing) {
  CvVec3 a{1, 2, 3}, b{-4, 5, 0.5}, out;
  // Add and Sub return their first operand and not the result, while Cross returns the output.
  // Passing the return value on therefore means something different for each.
  EXPECT_EQ(CvVec3Add(&a, &b, &out), &a);
  ExpectVec(out, -3, 7, 3.5, 1e-12);
  EXPECT_EQ(CvVec3Sub(&a, &b, &out), &a);
  ExpectVec(out, 5, -3, 2.5, 1e-12);
  CvVec3Scale(&a, -2, &out);
  ExpectVec(out, -2, -4, -6, 1e-12);
  EXPECT_EQ(CvVec3Cross(&a, &b, &out), &out);
  ExpectVec(out, 2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4, 1e-12);
  // Each component of a cross product needs the other two components of both inputs, so writing
  // into an input works only if the result is finished before it is stored.
  CvVec3Cross(&a, &b, &a);  // output aliases an input
  ExpectVec(a, -14, -12.5, 13, 1e-12);
  const CvVec3 p{1, 1, 1}, q{4, 5, 1};
  // The difference is (3, 4, 0), so the distance is 5.
  EXPECT_DOUBLE_EQ(CvPointDistance(&p, &q), 5.0);
  EXPECT_DOUBLE_EQ(CvVec3LengthSquared(&b), 16 + 25 + 0.25);
  const CvVec3 pair[2] = {{1, 2, 3}, {7, 8, 9}};
  CopySecondPoint(pair, &out);
  ExpectVec(out, 7, 8, 9, 1e-12);
}

// ---------------------------------------------------------------------------
// Matrices

TEST(CvMatrixTest, MultiplyAppliesSecondFactorFirst) {
  const CvMatrix a = Translation(1, 0, 0);
  CvMatrix b = Identity();
  CvMatrixRotateZ(&b, 90 * kDeg, &b);
  CvMatrix out;
  CvMatrixMultiply(&a, &b, &out);
  ExpectVec(Apply(b, {1, 0, 0}), 0, -1, 0, 1e-12);
  // The product a * b turns first and then moves: (1, 0, 0) -> (0, -1, 0) -> (1, -1, 0). The
  // opposite order would give (0, -2, 0).
  ExpectVec(Apply(out, {1, 0, 0}), 1, -1, 0, 1e-12);

  // Either input may be the output.
  CvMatrix a2 = a, b2 = b;
  CvMatrixMultiply(&a2, &b, &a2);
  CvMatrixMultiply(&a, &b2, &b2);
  EXPECT_TRUE(CvMatrixEqual(&a2, &out));
  EXPECT_TRUE(CvMatrixEqual(&b2, &out));
}

TEST(CvMatrixTest, ProductFlagIsSetWhenEitherFactorHasIt) {
  const int table[4][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (const auto& row : table) {
    CvMatrix a = Identity(), b = Identity(), out;
    a.mFlag = static_cast<uint8_t>(row[0]);
    b.mFlag = static_cast<uint8_t>(row[1]);
    CvMatrixMultiply(&a, &b, &out);
    EXPECT_EQ(out.mFlag, row[2]);
  }
  // The functions that derive one matrix from another must hand the input's flag on to the output.
  // Only setting the identity clears it.
  CvMatrix flagged = Skewed();
  flagged.mFlag = 1;
  CvMatrix out;
  const CvVec3 v{1, 2, 3};
  CvMatrixRotateX(&flagged, 0.3, &out);
  EXPECT_EQ(out.mFlag, 1);
  CvMatrixRotateAxis(&flagged, 0.3, &v, &out);
  EXPECT_EQ(out.mFlag, 1);
  CvMatrixTranslateAfter(&flagged, &v, &out);
  EXPECT_EQ(out.mFlag, 1);
  CvMatrixScaleBefore(&flagged, 2, 2, 2, &out);
  EXPECT_EQ(out.mFlag, 1);
  CvMatrixInverse(&flagged, &out);
  EXPECT_EQ(out.mFlag, 1);
  CvMatrixIdentity(&flagged);
  EXPECT_EQ(flagged.mFlag, 0);
}

TEST(CvMatrixTest, RotationSenses) {
  enum Kind { kX, kY, kZ, kAxisZ, kAxisX, kAxisY };
  struct Case {
    Kind kind;
    CvVec3 in;
    CvVec3 want;
  };
  // RotateX turns y towards z, as the axis form does about +x. RotateY and RotateZ turn the
  // opposite way to the axis form: RotateZ takes x to -y, while a turn about the +z axis takes it
  // to +y.
  const Case cases[] = {
      {kY, {1, 0, 0}, {0, 0, 1}},      {kX, {0, 1, 0}, {0, 0, 1}},
      {kZ, {1, 0, 0}, {0, -1, 0}},     {kAxisZ, {1, 0, 0}, {0, 1, 0}},
      {kAxisX, {0, 1, 0}, {0, 0, 1}},  {kAxisY, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    const CvMatrix id = Identity();
    CvMatrix r;
    // Lengths of 2 and 5 show that only the direction of the axis matters.
    const CvVec3 ax{1, 0, 0}, ay{0, 2, 0}, az{0, 0, 5};
    switch (c.kind) {
      case kX: CvMatrixRotateX(&id, 90 * kDeg, &r); break;
      case kY: CvMatrixRotateY(&id, 90 * kDeg, &r); break;
      case kZ: CvMatrixRotateZ(&id, 90 * kDeg, &r); break;
      case kAxisZ: CvMatrixRotateAxis(&id, 90 * kDeg, &az, &r); break;
      case kAxisX: CvMatrixRotateAxis(&id, 90 * kDeg, &ax, &r); break;
      case kAxisY: CvMatrixRotateAxis(&id, 90 * kDeg, &ay, &r); break;
    }
    SCOPED_TRACE(static_cast<int>(c.kind));
    ExpectVec(Apply(r, c.in), c.want.x, c.want.y, c.want.z, 1e-12);
  }
}

// Repeats the comparison on a sheared, translated matrix. The angle is negated for y and z because
// the plain rotations about those axes have the opposite sense.
TEST(CvMatrixTest, RotateAxisMatchesTheAxisRotations) {
  const CvMatrix m = Skewed();
  const double angle = 0.7;
  CvMatrix axisForm, plain;
  const CvVec3 x{3, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, zero{0, 0, 0};
  CvMatrixRotateAxis(&m, angle, &x, &axisForm);
  CvMatrixRotateX(&m, angle, &plain);
  EXPECT_TRUE(CvMatrixEqual(&axisForm, &plain));
  CvMatrixRotateAxis(&m, angle, &y, &axisForm);
  CvMatrixRotateY(&m, -angle, &plain);
  EXPECT_TRUE(CvMatrixEqual(&axisForm, &plain));
  CvMatrixRotateAxis(&m, angle, &z, &axisForm);
  CvMatrixRotateZ(&m, -angle, &plain);
  EXPECT_TRUE(CvMatrixEqual(&axisForm, &plain));
  // A zero axis turns about +z; the caller's axis is left alone.
  CvMatrixRotateAxis(&m, angle, &zero, &axisForm);
  // The plain matrix still holds the +z result from the check before, which is what a zero axis
  // must reproduce.
  EXPECT_TRUE(CvMatrixEqual(&axisForm, &plain));
  EXPECT_EQ(zero.z, 0.0);
  // The rotation acts before M.
  CvMatrix r = Identity();
  CvMatrixRotateX(&r, angle, &r);
  CvMatrix expected;
  // Multiplying m by the pure rotation on the right applies the rotation first, which is what
  // RotateX on m promises to do in one step.
  CvMatrixMultiply(&m, &r, &expected);
  CvMatrixRotateX(&m, angle, &plain);
  EXPECT_TRUE(CvMatrixEqual(&expected, &plain));
}

TEST(CvMatrixTest, BeforeAndAfterBuilders) {
  CvMatrix s = Identity();
  CvMatrixScaleBefore(&s, 2, 3, 4, &s);
  const CvVec3 t{1, 1, 1};
  CvMatrix before, after;
  CvMatrixTranslateBefore(&s, &t, &before);  // translate, then scale
  CvMatrixTranslateAfter(&s, &t, &after);    // scale, then translate
  // Translating first gives (2, 2, 2) and then, scaled by (2, 3, 4), (4, 6, 8). Scaling first
  // gives (2, 3, 4) and then, moved by one, (3, 4, 5).
  ExpectVec(Apply(before, {1, 1, 1}), 4, 6, 8, 1e-12);
  ExpectVec(Apply(after, {1, 1, 1}), 3, 4, 5, 1e-12);

  const CvMatrix tr = Translation(1, 2, 3);
  CvMatrixScaleBefore(&tr, 2, 2, 2, &before);  // scale, then translate
  CvMatrixScaleAfter(&tr, 2, 2, 2, &after);    // translate, then scale
  // The same pair with the roles exchanged: (2, 2, 2) + (1, 2, 3) = (3, 4, 5), against (2, 3, 4) *
  // 2 = (4, 6, 8).
  ExpectVec(Apply(before, {1, 1, 1}), 3, 4, 5, 1e-12);
  ExpectVec(Apply(after, {1, 1, 1}), 4, 6, 8, 1e-12);
}

TEST(CvMatrixTest, TransformVectorCancelsTranslation) {
  CvMatrix m = Translation(10, 20, 30);
  CvMatrixRotateZ(&m, 90 * kDeg, &m);
  CvVec3 v{1, 0, 0}, out;
  // A vector is a direction, so only the turn acts on it. The same coordinates taken as a point
  // below also pick up the translation: (0, -1, 0) + (10, 20, 30) = (10, 19, 30).
  CvMatrixTransformVector(&m, &v, &out);
  ExpectVec(out, 0, -1, 0, 1e-12);
  CvMatrixTransformPoint(&m, &v, &v);  // in place
  ExpectVec(v, 10, 19, 30, 1e-12);
}

TEST(CvMatrixTest, InverseUndoesTheMatrixAndMatchesTheSolver) {
  const CvMatrix m = Skewed();
  CvMatrix inv, product;
  CvMatrixInverse(&m, &inv);
  CvMatrixMultiply(&m, &inv, &product);
  const CvMatrix id = Identity();
  EXPECT_TRUE(CvMatrixEqual(&product, &id));

  // Row k of the inverse is the solution for the k-th unit vector of the
  // system whose columns are M's rows, bit for bit.
  for (int k = 0; k < 4; ++k) {
    // The solver wants its matrix column after column. Handing it M's elements in storage order
    // makes M's rows the columns, so each solution x satisfies x * M = e. The copy is made anew
    // for each k because the array goes in as writable.
    double columns[16], e[4] = {0, 0, 0, 0}, x[4];
    std::memcpy(columns, m.m, sizeof columns);
    e[k] = 1;
    CvSolveLinear(4, 4, columns, e, x);
    // Exact equality is intended. An inverse computed another way would differ in the last bits
    // and fail here, even if it were just as accurate.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(inv.m[4 * k + c], x[c]);
  }

  CvMatrix alias = m;
  CvMatrixInverse(&alias, &alias);
  EXPECT_TRUE(CvMatrixEqual(&alias, &inv));

  CvMatrix singular = Identity();
  // Clearing this element leaves the z row all zero, so no inverse exists. The failure shows up as
  // an infinite or NaN element in the result, which a caller has to look for itself.
  singular.m[10] = 0;
  CvMatrixInverse(&singular, &inv);
  bool anyNonFinite = false;
  for (double v : inv.m) anyNonFinite = anyNonFinite || !std::isfinite(v);
  EXPECT_TRUE(anyNonFinite);
}

// A difference of 1e-9 in one element still counts as equal and one of about 1e-7 does not. The
// flag takes part in the comparison, so matrices with identical elements can still be unequal.
TEST(CvMatrixTest, EqualToleranceAndFlag) {
  const CvMatrix a = Skewed();
  CvMatrix b = a;
  b.m[7] += 1e-9;
  EXPECT_TRUE(CvMatrixEqual(&a, &b));
  b.m[7] += 1e-7;
  EXPECT_FALSE(CvMatrixEqual(&a, &b));
  b = a;
  b.mFlag = 1;
  EXPECT_FALSE(CvMatrixEqual(&a, &b));
}

TEST(CvMatrixTest, ComposeOrderAndDecomposeRoundTrip) {
  struct Case {
    double a, b, c;
    CvVec3 s, t;
  };
  // The angles are about Y, X and Z in that order. The middle one stays strictly between -90 and
  // 90 degrees and the scales are positive, since only then does a matrix lead back to the same
  // numbers.
  const Case cases[] = {
      {0, 0, 0, {1, 1, 1}, {0, 0, 0}},
      {30 * kDeg, 20 * kDeg, 10 * kDeg, {1, 2, 3}, {4, -5, 6}},
      {-150 * kDeg, -80 * kDeg, 170 * kDeg, {0.5, 0.5, 2}, {0, 0, 1}},
      {179 * kDeg, 89 * kDeg, -179 * kDeg, {1, 1, 1}, {-1, -1, -1}},
      {-1.0, 0.4, 2.5, {7, 0.1, 1}, {1e3, 0, 0}},
  };
  for (const Case& c : cases) {
    CvMatrix m;
    CvMatrixCompose(c.a, c.b, c.c, &c.s, &c.t, nullptr, &m);
    EXPECT_EQ(m.mFlag, 0);
    double a, b, cc;
    CvVec3 s, t;
    CvMatrixDecompose(&m, &a, &b, &cc, &s, &t);
    EXPECT_NEAR(a, c.a, 1e-9);
    EXPECT_NEAR(b, c.b, 1e-9);
    EXPECT_NEAR(cc, c.c, 1e-9);
    ExpectVec(s, c.s.x, c.s.y, c.s.z, 1e-9);
    ExpectVec(t, c.t.x, c.t.y, c.t.z, 1e-9);
  }

  // A point is scaled, turned about Y, then X, then Z, transformed by the
  // extra matrix and translated.
  CvMatrix extra = Translation(0, 0, 10);
  // A flag set on the extra matrix must show up in the composed one, whereas passing null for it
  // above left the flag at 0.
  extra.mFlag = 1;
  const CvVec3 s{2, 1, 1}, t{100, 0, 0};
  CvMatrix m;
  CvMatrixCompose(90 * kDeg, 90 * kDeg, 90 * kDeg, &s, &t, &extra, &m);
  EXPECT_EQ(m.mFlag, 1);
  // (1,0,0) -> (2,0,0) -> Y: (0,0,2) -> X: (0,-2,0) -> Z: (-2,0,0) -> (-2,0,10) -> (98,0,10)
  ExpectVec(Apply(m, {1, 0, 0}), 98, 0, 10, 1e-12);
  // (0,1,0) -> X: (0,0,1) -> Z: (0,0,1) -> (100,0,11)
  ExpectVec(Apply(m, {0, 1, 0}), 100, 0, 11, 1e-12);
  // (0,0,1) -> Y: (-1,0,0) -> X: (-1,0,0) -> Z: (0,1,0) -> (100,1,10)
  ExpectVec(Apply(m, {0, 0, 1}), 100, 1, 10, 1e-12);
}

TEST(CvMatrixTest, DecomposeGimbalFoldsZIntoY) {
  struct Case {
    double a, b, c, wantA;
  };
  // With the middle angle at 90 degrees, the turns about Y and Z act about the same axis and
  // cannot be told apart. Decompose returns 0 for Z and puts everything into Y: 20 + 30 = 50
  // degrees at +90, and 20 - 30 = -10 at -90.
  const Case cases[] = {
      {20 * kDeg, 90 * kDeg, 30 * kDeg, 50 * kDeg},
      {100 * kDeg, 90 * kDeg, 60 * kDeg, 160 * kDeg},    // m0 < 0, a > 0
      {-100 * kDeg, 90 * kDeg, -60 * kDeg, -160 * kDeg}, // m0 < 0, a < 0
      {20 * kDeg, -90 * kDeg, 30 * kDeg, -10 * kDeg},
  };
  const CvVec3 one{1, 1, 1}, zero{0, 0, 0};
  for (const Case& c : cases) {
    CvMatrix m;
    CvMatrixCompose(c.a, c.b, c.c, &one, &zero, nullptr, &m);
    double a, b, cc;
    CvVec3 s, t;
    CvMatrixDecompose(&m, &a, &b, &cc, &s, &t);
    EXPECT_EQ(cc, 0.0);
    EXPECT_NEAR(b, c.b, 1e-6);
    EXPECT_NEAR(a, c.wantA, 1e-6);
    // Composing the returned angles again must give the same matrix, which shows that folding one
    // angle into the other loses nothing.
    CvMatrix back;
    CvMatrixCompose(a, b, cc, &one, &zero, nullptr, &back);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(back.m[k], m.m[k], 1e-6);
  }
}

// The result keeps neither the scale nor the flag of its inputs. Row 0 blends (2, 0, 0) with (0,
// 0, 2) into (1, 0, 1), which normalized is a turn of 45 degrees, and the translation is the plain
// average of 0 and 10.
TEST(CvMatrixTest, InterpolateGivesARigidBlend) {
  CvMatrix a = Identity(), b = Identity();
  CvMatrixScaleBefore(&a, 2, 2, 2, &a);
  a.mFlag = 1;
  const CvVec3 t{10, 0, 0};
  CvMatrixRotateY(&b, 90 * kDeg, &b);
  // Translating after the turn and scaling before it keep the translation at exactly (10, 0, 0).
  CvMatrixTranslateAfter(&b, &t, &b);
  CvMatrixScaleBefore(&b, 2, 2, 2, &b);
  CvMatrix out;
  CvMatrixInterpolate(&a, &b, 0.5, &out);
  EXPECT_EQ(out.mFlag, 0);
  double ra, rb, rc;
  CvVec3 s, tr;
  CvMatrixDecompose(&out, &ra, &rb, &rc, &s, &tr);
  EXPECT_NEAR(ra, 45 * kDeg, 1e-12);
  EXPECT_NEAR(rb, 0, 1e-12);
  EXPECT_NEAR(rc, 0, 1e-12);
  ExpectVec(s, 1, 1, 1, 1e-12);
  ExpectVec(tr, 5, 0, 0, 1e-12);
}

TEST(CvMatrixTest, InterpolateHalfwayThroughAHalfTurnStaysFinite) {
  // The element blend of I and a half turn about Y collapses rows 0 and 2.
  const CvMatrix a = Identity();
  CvMatrix b = Translation(2, 4, 6);
  CvMatrixRotateY(&b, kCvPi, &b);
  CvMatrix out;
  // Row 0 is the average of (1, 0, 0) and (-1, 0, 0), which is zero, so normalizing it has to fall
  // back on a usable direction. The translation still comes out as half of (2, 4, 6).
  CvMatrixInterpolate(&a, &b, 0.5, &out);
  for (double v : out.m) EXPECT_TRUE(std::isfinite(v));
  ExpectVec(Apply(out, {0, 0, 0}), 1, 2, 3, 1e-12);
  double ra, rb, rc;
  CvVec3 s, t;
  // A matrix whose 3 by 3 part is all zero decomposes into zero angles and zero scale, with no NaN
  // from dividing by the scale.
  CvMatrix zero = Identity();
  zero.m[0] = zero.m[5] = zero.m[10] = 0;
  CvMatrixDecompose(&zero, &ra, &rb, &rc, &s, &t);
  EXPECT_EQ(ra, 0.0);
  EXPECT_EQ(rb, 0.0);
  EXPECT_EQ(rc, 0.0);
  ExpectVec(s, 0, 0, 0, 1e-12);
}

TEST(CvMatrixTest, CopyMatrix4x4LeavesTheFlagOut) {
  const CvMatrix m = Skewed();
  double block[17];
  // A marker behind the 16 elements: it must survive, since callers pass a block of exactly 16
  // doubles.
  block[16] = -1;
  CopyMatrix4x4(&m, block);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(block[k], m.m[k]);
  EXPECT_EQ(block[16], -1);
}

// ---------------------------------------------------------------------------
// Boxes

using testsupport::MakeBox;

TEST(CvBoxTest, UnionHonoursTheEmptyFlag) {
  const CvBox a = MakeBox(0, 0, 0, 1, 1, 1);
  const CvBox b = MakeBox(-1, 0.5, 0.5, 0.5, 3, 0.75);
  // Large extents under a set empty flag: if the flag were ignored, they would show up in each
  // union below.
  CvBox empty = MakeBox(100, 100, 100, 200, 200, 200);
  empty.mEmpty = 1;
  // Filled with recognisable values, so that the first union can be seen to set the flag and leave
  // the extents as they were.
  CvBox out = MakeBox(7, 7, 7, 8, 8, 8);
  CvBoxUnion(&empty, &empty, &out);
  EXPECT_EQ(out.mEmpty, 1);
  ExpectVec(out.mMin, 7, 7, 7, 1e-12);  // extents untouched
  CvBoxUnion(&empty, &b, &out);
  // With one empty input the other box is copied whole, so the comparison covers its bytes and not
  // just the extents.
  EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
  CvBoxUnion(&a, &empty, &out);
  EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
  CvBoxUnion(&a, &b, &out);
  EXPECT_EQ(out.mEmpty, 0);
  ExpectVec(out.mMin, -1, 0, 0, 1e-12);
  ExpectVec(out.mMax, 1, 3, 1, 1e-12);
}

TEST(CvBoxTest, IntersectTouchingIsFlatDisjointIsEmpty) {
  struct Case {
    CvBox a, b;
    int empty;
  };
  // In the first pair the boxes share the face x = 1, which gives a box of zero thickness that is
  // not empty. In the second they are 0.5 apart, and a gap along one axis is enough to be empty.
  const Case cases[] = {
      {MakeBox(0, 0, 0, 1, 1, 1), MakeBox(1, 0, 0, 2, 1, 1), 0},
      {MakeBox(0, 0, 0, 1, 1, 1), MakeBox(1.5, 0, 0, 2, 1, 1), 1},
      {MakeBox(0, 0, 0, 1, 1, 1), MakeBox(0.5, 0.5, -1, 2, 2, 0.5), 0},
      {MakeBox(0, 0, 0, 1, 1, 1), MakeBox(0, 0, 2, 1, 1, 3), 1},
  };
  for (const Case& c : cases) {
    CvBox out;
    CvBoxIntersect(&c.a, &c.b, &out);
    EXPECT_EQ(out.mEmpty, c.empty);
  }
  CvBox out;
  CvBoxIntersect(&cases[0].a, &cases[0].b, &out);
  ExpectVec(out.mMin, 1, 0, 0, 1e-12);
  ExpectVec(out.mMax, 1, 1, 1, 1e-12);

  CvBox empty = cases[0].a;
  empty.mEmpty = 1;
  out = MakeBox(5, 5, 5, 6, 6, 6);
  // With an empty input only the output's flag is set; its extents keep their old values and must
  // not be read.
  CvBoxIntersect(&cases[0].a, &empty, &out);
  EXPECT_EQ(out.mEmpty, 1);
  ExpectVec(out.mMax, 6, 6, 6, 1e-12);
}

TEST(CvBoxTest, PointsCornersToleranceAndTransform) {
  const CvVec3 pts[3] = {{1, -2, 3}, {-1, 5, 0}, {0, 0, 4}};
  CvBox box;
  // Preset to empty, to show that the call clears the flag once it has points.
  box.mEmpty = 1;
  CvBoxOfPoints(3, pts, &box);
  EXPECT_EQ(box.mEmpty, 0);
  ExpectVec(box.mMin, -1, -2, 0, 1e-12);
  ExpectVec(box.mMax, 1, 5, 4, 1e-12);
  // The tolerance is 1e-9 times the sum of the three sides, here 2, 7 and 4, so it grows with the
  // size of the box.
  EXPECT_NEAR(CvBoxTolerance(&box), 1e-9 * (2 + 7 + 4), 1e-20);

  // Zero points must turn a valid box into an empty one, not leave the old extents looking
  // current.
  CvBox none = box;
  CvBoxOfPoints(0, pts, &none);
  EXPECT_EQ(none.mEmpty, 1);

  CvVec3 c[8];
  CvBoxCorners(&box, c);
  // The corners run around the lower z face as min-min, min-max, max-max, max-min, and the upper
  // face repeats that order, so corner i + 4 lies above corner i.
  const CvVec3 want[8] = {{-1, -2, 0}, {-1, 5, 0}, {1, 5, 0}, {1, -2, 0},
                          {-1, -2, 4}, {-1, 5, 4}, {1, 5, 4}, {1, -2, 4}};
  for (int i = 0; i < 8; ++i) ExpectVec(c[i], want[i].x, want[i].y, want[i].z, 1e-12);

  CvMatrix m = Translation(10, 0, 0);
  CvMatrixRotateZ(&m, 90 * kDeg, &m);  // (x, y) -> (y, -x), then +10 in x
  CvBox moved;
  CvBoxTransform(&box, &m, &moved);
  EXPECT_EQ(moved.mEmpty, 0);
  // The box spans y from -2 to 5, which becomes x from 8 to 15, and x from -1 to 1 stays that
  // range in y.
  ExpectVec(moved.mMin, 8, -1, 0, 1e-12);
  ExpectVec(moved.mMax, 15, 1, 4, 1e-12);

  CvBox empty = box;
  empty.mEmpty = 1;
  CvBox untouched = MakeBox(1, 2, 3, 4, 5, 6);
  const CvBox before = untouched;
  // An empty input leaves the output entirely alone, even its empty flag, so a caller must check
  // the input or prepare the output itself.
  CvBoxTransform(&empty, &m, &untouched);
  EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
}

TEST(CvBoxTest, HandlePointsMargins) {
  const CvBox box = MakeBox(0, 0, 0, 3, 4, 12);  // diagonal 13
  struct Case {
    bool inner, onFaces;
    double margin;
  };
  // The margin is 2 percent of the diagonal, 13 * 0.02 = 0.26, and the inner variant takes nine
  // tenths of it, 0.234. Handles placed on the faces have no margin, whatever the inner flag says.
  const Case cases[] = {{false, false, 0.26}, {true, false, 0.234}, {false, true, 0}, {true, true, 0}};
  for (const Case& c : cases) {
    CvVec3 h[6];
    CvBoxHandlePoints(&box, h, c.inner, c.onFaces);
    const double m = c.margin;
    // The points come in pairs, minimum before maximum, for x, y and z, each in the middle of its
    // face.
    ExpectVec(h[0], -m, 2, 6, 1e-12);
    ExpectVec(h[1], 3 + m, 2, 6, 1e-12);
    ExpectVec(h[2], 1.5, -m, 6, 1e-12);
    ExpectVec(h[3], 1.5, 4 + m, 6, 1e-12);
    ExpectVec(h[4], 1.5, 2, -m, 1e-12);
    ExpectVec(h[5], 1.5, 2, 12 + m, 1e-12);
  }
}

// ---------------------------------------------------------------------------
// Quaternions

TEST(CvQuatTest, HamiltonProductAndAxisAngle) {
  // The components are stored as w, x, y, z, so these are the units i and j. Their product is k in
  // one order and -k in the other.
  const CvQuat i{0, 1, 0, 0}, j{0, 0, 1, 0};
  CvQuat out;
  CvQuatMultiply(&out, &i, &j);
  EXPECT_EQ(out.z, 1.0);
  EXPECT_EQ(out.w, 0.0);
  CvQuatMultiply(&out, &j, &i);
  EXPECT_EQ(out.z, -1.0);
  CvQuat a = i;
  CvQuatMultiply(&a, &a, &a);  // aliasing: i * i = -1
  EXPECT_EQ(a.w, -1.0);
  EXPECT_EQ(a.x, 0.0);

  const CvVec3 zero{0, 0, 0}, axis{0, 0, 2};
  // A zero axis yields w = 0 here and not the identity, so the result must not be used as a
  // rotation.
  CvQuatFromAxisAngle(&out, 1.0, &zero);
  EXPECT_EQ(out.w, 0.0);
  EXPECT_EQ(out.z, 0.0);
  // The axis has length 2 and must be normalized: w is the cosine and z the sine of half the
  // angle, both sqrt(0.5) at 45 degrees.
  CvQuatFromAxisAngle(&out, 90 * kDeg, &axis);
  EXPECT_NEAR(out.w, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(out.z, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(out.x, 0.0);
}

TEST(CvQuatTest, QuaternionOfNegatedMiddleAngleMatchesCompose) {
  const double angles[][3] = {{0.3, 0.2, 0.1}, {-2.0, 1.2, 0.5}, {3.0, -0.7, -2.9}, {0, 0, 1}};
  const CvVec3 one{1, 1, 1}, zero{0, 0, 0};
  for (const auto& a : angles) {
    CvQuat q;
    // CvQuatFromAngles counts the middle angle in the opposite sense to CvMatrixCompose, so
    // converting between them needs the minus sign.
    CvQuatFromAngles(&q, a[0], -a[1], a[2]);
    CvMatrix fromQ, composed;
    CvQuatToMatrix(&q, &fromQ);
    CvMatrixCompose(a[0], a[1], a[2], &one, &zero, nullptr, &composed);
    EXPECT_TRUE(CvMatrixEqual(&fromQ, &composed));
  }
}

TEST(CvQuatTest, SlerpSigns) {
  const CvVec3 y{0, 1, 0};
  CvQuat q1, q2, out;
  CvQuatFromAxisAngle(&q1, 0.4, &y);
  // A quaternion and its negative describe the same rotation. The dot product is -1 here, and the
  // call must return q1 exactly rather than divide by the sine of a zero angle.
  const CvQuat minusQ1{-q1.w, -q1.x, -q1.y, -q1.z};
  CvQuatSlerp(&out, &q1, &minusQ1, 0.7);  // k = -1
  EXPECT_EQ(std::memcmp(&out, &q1, sizeof out), 0);

  CvQuatFromAxisAngle(&q2, 0.4 + 2.5, &y);
  // q1 and q2 are 1.25 radians apart as quaternions, with a dot product of about 0.32; the
  // negation makes it negative. The blend must then flip the sign and take the shorter way, ending
  // at q2 itself.
  const CvQuat far{-q2.w, -q2.x, -q2.y, -q2.z};  // k < 0
  CvQuatSlerp(&out, &q1, &far, 1.0);
  EXPECT_NEAR(out.w, q2.w, 1e-12);
  EXPECT_NEAR(out.y, q2.y, 1e-12);

  CvQuat id{1, 0, 0, 0};
  CvQuatFromAxisAngle(&q2, 90 * kDeg, &y);
  CvQuatSlerp(&out, &id, &q2, 0.5);
  // Normalized first, so that the check concerns the direction only. Halfway to a 90 degree turn
  // is 45 degrees, whose half angle is 22.5.
  CvQuatNormalize(&out);
  EXPECT_NEAR(out.w, std::cos(22.5 * kDeg), 1e-12);
  EXPECT_NEAR(out.y, std::sin(22.5 * kDeg), 1e-12);

  CvQuat n{0, 3, 0, 4};
  CvQuatNormalize(&n);
  EXPECT_DOUBLE_EQ(n.x, 0.6);
  EXPECT_DOUBLE_EQ(n.z, 0.8);
}

// ---------------------------------------------------------------------------
// Bone rotation blending

TEST(CvInterpolateRotationTest, SwingTwistAndPoints) {
  struct Case {
    CvVec3 head, tail;
    double angleB[3];
    double want[3];
  };
  // Each case starts from zero angles, so the halfway pose must have half of the second bone's
  // angle, whether the turn swings the bone sideways or twists it about its own length.
  const Case cases[] = {
      // Swing: the bone along x turned 90 degrees about Y.
      {{0, 0, 0}, {1, 0, 0}, {90 * kDeg, 0, 0}, {45 * kDeg, 0, 0}},
      // Twist: the same turn about a bone along y.
      {{0, 0, 0}, {0, 2, 0}, {90 * kDeg, 0, 0}, {45 * kDeg, 0, 0}},
      // Swing about X of a bone along y.
      {{0, 1, 0}, {0, 3, 0}, {0, 60 * kDeg, 0}, {0, 30 * kDeg, 0}},
  };
  for (const Case& c : cases) {
    CvMPoseBone a{c.head, c.tail, {0, 0, 0}};
    const CvMPoseBone b{{2, 2, 2}, {4, 4, 4}, {c.angleB[0], c.angleB[1], c.angleB[2]}};
    CvMPoseBone out{};
    CvInterpolateRotation(&a, &b, 0.5, &out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.mAngles[i], c.want[i], 1e-9) << i;
    // The blended end points are written into the first input record, which makes it an input and
    // an output. With the second head at (2, 2, 2), halfway is 0.5 * head + 1; its tail at (4, 4,
    // 4) adds 2.
    ExpectVec(a.mHead, 0.5 * c.head.x + 1, 0.5 * c.head.y + 1, 0.5 * c.head.z + 1, 1e-12);
    ExpectVec(a.mTail, 0.5 * c.tail.x + 2, 0.5 * c.tail.y + 2, 0.5 * c.tail.z + 2, 1e-12);
  }
}

TEST(CvInterpolateRotationTest, EndsReproduceTheirPoses) {
  const double angles[][3] = {{0.3, -0.4, 1.1}, {-1.2, 0.5, -0.2}};
  for (double x : {0.0, 1.0}) {
    CvMPoseBone a{{0, 0, 0}, {0.2, 1, 0.3}, {angles[0][0], angles[0][1], angles[0][2]}};
    const CvMPoseBone b{{0, 0, 0}, {0.2, 1, 0.3}, {angles[1][0], angles[1][1], angles[1][2]}};
    CvMPoseBone out = a;
    CvInterpolateRotation(&a, &b, x, &out);
    const double* want = x == 0.0 ? angles[0] : angles[1];
    const CvVec3 one{1, 1, 1}, zero{0, 0, 0};
    // The poses are compared as matrices because different sets of three angles can describe the
    // same rotation.
    CvMatrix got, expected;
    CvMatrixCompose(out.mAngles[0], out.mAngles[1], out.mAngles[2], &one, &zero, nullptr, &got);
    CvMatrixCompose(want[0], want[1], want[2], &one, &zero, nullptr, &expected);
    EXPECT_TRUE(CvMatrixEqual(&got, &expected)) << x;
  }
  // Output may be the first record.
  CvMPoseBone a{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  const CvMPoseBone b{{0, 0, 0}, {1, 0, 0}, {90 * kDeg, 0, 0}};
  // The angles are read from the same record that receives the result, so they must be used before
  // they are overwritten.
  CvInterpolateRotation(&a, &b, 0.5, &a);
  EXPECT_NEAR(a.mAngles[0], 45 * kDeg, 1e-9);
}

// ---------------------------------------------------------------------------
// Cosines

TEST(CvAngleTest, CosinesAtAPoint) {
  const CvVec3 b{1, 1, 0};
  const CvVec3 a{3, 1, 0}, c{1, 4, 0}, d{3, 3, 0}, same{1, 1, 0};
  // The angle is measured at the middle argument. From b the other points lie at (2, 0, 0) and (0,
  // 3, 0), a right angle; d lies at (2, 2, 0), which is 45 degrees.
  EXPECT_NEAR(CvCosAngleAt(&a, &b, &c), 0.0, 1e-15);
  EXPECT_NEAR(CvCosAngleAt(&a, &b, &d), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(CvCosSqAngleAt(&a, &b, &d), 0.5, 1e-15);
  // A zero-length side counts as +z.
  const CvVec3 up{1, 1, 2};
  EXPECT_NEAR(CvCosAngleAt(&same, &b, &up), 1.0, 1e-15);
}

// Compares the direction from a to b with the direction from b onwards, so going straight on gives
// 1. CvCosAngleAt would give -1 for the same three points, because it looks from b towards both
// others.
TEST(CvAngleTest, TurnBetweenTwoSegments) {
  const CvVec3 a{0, 0, 0}, b{1, 0, 0}, ahead{2, 0, 0}, back{0, 0, 0}, left{1, 3, 0}, diagonal{2, 1, 0};
  EXPECT_NEAR(SegmentTurnCosine(&a, &b, &ahead), 1.0, 1e-15);
  EXPECT_NEAR(SegmentTurnCosine(&a, &b, &back), -1.0, 1e-15);
  EXPECT_NEAR(SegmentTurnCosine(&a, &b, &left), 0.0, 1e-15);
  EXPECT_NEAR(SegmentTurnCosine(&a, &b, &diagonal), std::sqrt(0.5), 1e-15);
}

// ---------------------------------------------------------------------------
// Solver

int gSolveAllocs = 0;
// Makes the hook return null, which imitates running out of memory. The request is counted all the
// same.
bool gSolveFail = false;
void* CountingSolveAlloc(size_t n) {
  ++gSolveAllocs;
  return gSolveFail ? nullptr : std::malloc(n);
}

// The allocation hook and the error state are global. TearDown has to remove the hook, or solver
// calls in later tests would go on using it.
class CvSolveLinearTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    gSolveAllocs = 0;
    gSolveFail = false;
    gCvSolveAllocHook = CountingSolveAlloc;
  }
  void TearDown() override {
    gCvSolveAllocHook = nullptr;
    CvClearError();
  }
};

TEST_F(CvSolveLinearTest, IdentityReturnsRightHandSideWithoutAllocating) {
  double columns[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double rhs[4] = {3, -1, 0.5, 7};
  double x[4];
  // The arguments are the number of unknowns, the number of equations, the matrix by columns, the
  // right-hand side and the output. A 4 by 4 system still fits the solver's own buffers, so
  // nothing is allocated.
  CvSolveLinear(4, 4, columns, rhs, x);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], rhs[i]);
  EXPECT_EQ(gSolveAllocs, 0);
}

TEST_F(CvSolveLinearTest, LeastSquaresOfAnOverdeterminedSystem) {
  // Fit y = p + q t through (0, 1), (1, 2), (2, 2), (3, 4): p = 0.9, q = 0.9.
  double columns[8] = {1, 1, 1, 1, 0, 1, 2, 3};
  const double rhs[4] = {1, 2, 2, 4};
  double x[2];
  // The first column holds the factors of p and the second those of q. The least-squares
  // conditions are 4p + 6q = 9 and 6p + 14q = 18, which give 0.9 for both.
  CvSolveLinear(2, 4, columns, rhs, x);
  EXPECT_NEAR(x[0], 0.9, 1e-12);
  EXPECT_NEAR(x[1], 0.9, 1e-12);
}

TEST_F(CvSolveLinearTest, RankDeficientGivesNonFinite) {
  double columns[6] = {1, 2, 3, 1, 2, 3};
  const double rhs[3] = {1, 1, 1};
  double x[2];
  CvSolveLinear(2, 3, columns, rhs, x);
  // Two equal columns have no unique solution. That is not reported as an error, so callers must
  // test the result for finite values.
  EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(CvSolveLinearTest, LargeSystemAllocatesAndReportsFailure) {
  const int n = 5;
  double base[25] = {};
  for (int i = 0; i < n; ++i) base[i * n + i] = 2.0;
  base[1] = 1.0;  // column 0, row 1
  const double rhs[5] = {2, 3, 4, 6, 8};
  double columns[25];
  double x[5];
  // Each call gets a fresh copy, because the solver takes the matrix as writable.
  std::memcpy(columns, base, sizeof columns);
  CvSolveLinear(n, n, columns, rhs, x);
  EXPECT_EQ(gSolveAllocs, 2);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);  // 1 * x0 + 2 * x1 = 3
  EXPECT_NEAR(x[4], 4.0, 1e-12);

  gSolveFail = true;
  std::memcpy(columns, base, sizeof columns);
  // Recognisable values that must still be there afterwards: when memory runs out the output is
  // not written, and only the global error tells the caller.
  for (double& v : x) v = -5;
  CvSolveLinear(n, n, columns, rhs, x);
  for (double v : x) EXPECT_EQ(v, -5);
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, 1);

  // A pending error is not overwritten.
  gGlobals.mErrorCode = 9;
  std::memcpy(columns, base, sizeof columns);
  CvSolveLinear(n, n, columns, rhs, x);
  EXPECT_EQ(gGlobals.mErrorCode, 9);
}

TEST_F(CvSolveLinearTest, UnderdeterminedCallStaysInBounds) {
  // 5 unknowns, 3 equations: n*m fits the small buffers but R does not.
  double columns[15];
  for (int i = 0; i < 15; ++i) columns[i] = i % 4 + 1;
  const double rhs[3] = {1, 2, 3};
  double x[5];
  // The 15 matrix elements are fewer than the 16 solved without allocating above, but a triangular
  // factor for 5 unknowns needs 25. The decision to allocate must consider both, so two
  // allocations are expected; the solution itself is not examined.
  CvSolveLinear(5, 3, columns, rhs, x);
  EXPECT_EQ(gSolveAllocs, 2);
}

TEST_F(CvSolveLinearTest, SmallSystemsSolveOnSeveralThreadsAtOnce) {
  // Each thread solves its own system over and over and checks the answer. If the small buffers
  // were shared between threads, values of the other scale would get mixed in and the flag would
  // drop.
  auto work = [](double scale, bool* ok) {
    for (int round = 0; round < 20000; ++round) {
      // Row 0 reads scale * x0 + x2 = scale, so x0 is 2/3 for a scale of 3 and 6/7 for 7. The two
      // threads therefore expect clearly different answers.
      double columns[9] = {scale, 0, 0, 0, 2 * scale, 0, 1, 0, 4 * scale};
      const double rhs[3] = {scale, 2 * scale, 4 * scale};
      double x[3];
      CvSolveLinear(3, 3, columns, rhs, x);
      // x = (1 - 1/scale', 1, 1) with the third column's extra 1 in row 0.
      if (std::fabs(x[1] - 1) > 1e-12 || std::fabs(x[2] - 1) > 1e-12 ||
          std::fabs(x[0] - (scale - 1) / scale) > 1e-12) {
        *ok = false;
      }
    }
  };
  // One flag per thread, read only after both have been joined, so the test needs no locking of
  // its own.
  bool ok1 = true, ok2 = true;
  std::thread t1(work, 3.0, &ok1), t2(work, 7.0, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

// ---------------------------------------------------------------------------
// Part flags

TEST(CvPartFlagTest, RowsAreComplementary) {
  // The table has to be filled before the first lookup.
  CvInitPartFlagTable();
  const int row0[20] = {0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0};
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(CvPartFlagTest(0, i), row0[i] != 0) << i;
    EXPECT_EQ(CvPartFlagTest(1, i), row0[i] == 0) << i;
    // An invalid row is false for each index. False from one row therefore means true in the other
    // only while both row and index are in range.
    EXPECT_FALSE(CvPartFlagTest(-1, i));
  }
  // Valid indices run from 0 to 19 and valid rows are 0 and 1; one step outside either range
  // answers false.
  EXPECT_FALSE(CvPartFlagTest(1, 20));
  EXPECT_FALSE(CvPartFlagTest(0, -1));
  EXPECT_FALSE(CvPartFlagTest(2, 0));
}

}  // namespace utils_test
