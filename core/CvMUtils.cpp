// Vectors, matrices, boxes, quaternions, the bone rotation blend, angle
// cosines, the least-squares solver and the part-flag table.
//
// Builders are written as products with the generic multiply rather than as
// hand-expanded formulas: the rounding of every result is then exactly that
// of the documented product, which stored files and other modules compare
// against.
#include "core/CvMUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/CvGlobals.h"
#include "core/CvOwned.h"

// Does the numeric work behind transforms, bounding boxes and pose blending, handing most results
// back through out pointers. The matrix builders fill an elementary matrix and pass it to
// CvMatrixMultiply, which copies its operands, so a transform can be built up in place.
// CvMatrixInverse and CvSolveLinear share one QR factorisation, and CvInterpolateRotation goes
// from angles to matrices and back through CvMatrixCompose and CvMatrixDecompose. Two pieces of
// state are shared: this hook, which replaces malloc for the solver's larger work arrays, and the
// part-flag table, which CvInitPartFlagTable must fill before CvPartFlagTest gives useful answers.
void* (*gCvSolveAllocHook)(size_t bytes) = nullptr;

namespace {

void MatrixSetIdentity(double* m) {
  for (int k = 0; k < 16; ++k) m[k] = 0.0;
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

// Modified Gram-Schmidt: turns the n columns (m values each) into Q (same
// layout) and R (row-major n x n, upper triangle written). The columns are
// consumed as work space.
void FactorQR(int n, int m, double* columns, double* q, double* r) {
  // Each finished column is removed from all later ones at once. Columns (3, 4) and (1, 2) give
  // length 5 and q0 = (0.6, 0.8); d is then 2.2, the second column shrinks to (-0.32, 0.24), and
  // its length is 0.4.
  for (int j = 0; j < n; ++j) {
    const double* cj = columns + static_cast<ptrdiff_t>(j) * m;
    double len2 = 0.0;
    for (int k = 0; k < m; ++k) len2 += cj[k] * cj[k];
    const double len = std::sqrt(len2);
    r[j * n + j] = len;
    double* qj = q + static_cast<ptrdiff_t>(j) * m;
    // The columns must be linearly independent, so that something of each is left to normalise
    // here.
    for (int k = 0; k < m; ++k) qj[k] = cj[k] / len;
    for (int i = j + 1; i < n; ++i) {
      double* ci = columns + static_cast<ptrdiff_t>(i) * m;
      double d = 0.0;
      for (int k = 0; k < m; ++k) d += qj[k] * ci[k];
      r[j * n + i] = d;
      for (int k = 0; k < m; ++k) ci[k] -= d * qj[k];
    }
  }
}

// x = R^-1 Q^T rhs, by back substitution.
void SolveFactored(int n, int m, const double* q, const double* r, const double* rhs, double* x) {
  // First Q^T rhs goes into x. With the factors of (3, 4) and (1, 2), the right-hand side (4, 6)
  // gives (7.2, 0.4).
  for (int k = 0; k < n; ++k) {
    const double* qk = q + static_cast<ptrdiff_t>(k) * m;
    double y = 0.0;
    for (int i = 0; i < m; ++i) y += qk[i] * rhs[i];
    x[k] = y;
  }
  // Runs from the last unknown up, because each row needs the later unknowns already solved: 0.4 /
  // 0.4 = 1, then (7.2 - 2.2 * 1) / 5 = 1. Only the upper triangle of R is read, as FactorQR
  // writes nothing below it.
  for (int k = n - 1; k >= 0; --k) {
    double acc = x[k];
    for (int i = k + 1; i < n; ++i) acc -= r[k * n + i] * x[i];
    x[k] = acc / r[k * n + k];
  }
}

// CvSolveLinear hands blocks from either source to CvMallocPtr, so a hook must return memory that
// can be released the same way as malloc's.
void* SolveAlloc(size_t bytes) { return gCvSolveAllocHook != nullptr ? gCvSolveAllocHook(bytes) : std::malloc(bytes); }

constexpr int kPartFlagRow0[20] = {0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0};
// All zero until CvInitPartFlagTable runs, so before that every test answers false.
int gPartFlags[2][20] = {};

}  // namespace

// ---------------------------------------------------------------------------
// Vectors

CvVec3* CvVec3Cross(const CvVec3* a, const CvVec3* b, CvVec3* out) {
  // The products go into locals first, so out may be the same vector as a or b.
  const double x = a->y * b->z - a->z * b->y;
  const double y = a->z * b->x - a->x * b->z;
  const double z = a->x * b->y - a->y * b->x;
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

void CvVec3Normalize(CvVec3* v) {
  const double len2 = v->x * v->x + v->y * v->y + v->z * v->z;
  // A vector no longer than 1e-8, or one containing NaN, fails this test and becomes +z instead of
  // being divided by almost nothing. Callers therefore get a unit vector even for a zero
  // direction, but one that says nothing about the input.
  if (len2 > 1e-16) {
    const double inv = 1.0 / std::sqrt(len2);
    v->x *= inv;
    v->y *= inv;
    v->z *= inv;
  } else {
    *v = CvVec3{0.0, 0.0, 1.0};
  }
}

double CvPointDistance(const CvVec3* a, const CvVec3* b) {
  CvVec3 d;
  CvVec3Sub(a, b, &d);
  return CvVec3Length(&d);
}

void CopySecondPoint(const CvVec3* twoPoints, CvVec3* out) { *out = twoPoints[1]; }

// ---------------------------------------------------------------------------
// Matrices

void CvMatrixIdentity(CvMatrix* out) {
  MatrixSetIdentity(out->m);
  out->mFlag = 0;
}

// Row r of the result is row r of b times a, so for row vectors, with the translation in m[12] to
// m[14], b acts first and a second. The copies let out be either operand, and mFlag becomes 1 as
// soon as one operand has it set.
void CvMatrixMultiply(const CvMatrix* a, const CvMatrix* b, CvMatrix* out) {
  double am[16], bm[16];
  std::memcpy(am, a->m, sizeof am);
  std::memcpy(bm, b->m, sizeof bm);
  const uint8_t flag = (a->mFlag != 0 || b->mFlag != 0) ? 1 : 0;
  for (int r = 0; r < 4; ++r) {
    const double* br = bm + 4 * r;
    for (int c = 0; c < 4; ++c) {
      out->m[4 * r + c] = br[0] * am[c] + br[1] * am[4 + c] + br[2] * am[8 + c] + br[3] * am[12 + c];
    }
  }
  out->mFlag = flag;
}

namespace {

// mat times the rotation by `angle` in the plane of axes a and b, turning a
// towards b.
void MultiplyByRotation(const CvMatrix* mat, double angle, int a, int b, CvMatrix* out) {
  // Row a of the turn is c along a plus s along b. With a = 0, b = 2 and a quarter turn, the x row
  // becomes (0, 0, 1) and the z row (-1, 0, 0). The turn acts before mat.
  const double c = std::cos(angle), s = std::sin(angle);
  CvMatrix r;
  CvMatrixIdentity(&r);
  r.m[4 * a + a] = c;
  r.m[4 * a + b] = s;
  r.m[4 * b + a] = -s;
  r.m[4 * b + b] = c;
  CvMatrixMultiply(mat, &r, out);
}

}  // namespace

void CvMatrixRotateX(const CvMatrix* mat, double angle, CvMatrix* out) { MultiplyByRotation(mat, angle, 1, 2, out); }

// The axis pair makes a positive angle turn x towards z, the opposite sense to CvMatrixRotateAxis
// about +y.
void CvMatrixRotateY(const CvMatrix* mat, double angle, CvMatrix* out) { MultiplyByRotation(mat, angle, 0, 2, out); }

// The pair is given as 1, 0, so a positive angle turns y towards x, again opposite to
// CvMatrixRotateAxis about +z. CvMatrixDecompose relies on these senses.
void CvMatrixRotateZ(const CvMatrix* mat, double angle, CvMatrix* out) { MultiplyByRotation(mat, angle, 1, 0, out); }

// Builds the general turn about an axis of any length; about +z a positive angle turns x towards
// y. A zero axis becomes +z through CvVec3Normalize, which does no harm when the angle is 0 as
// well.
void CvMatrixRotateAxis(const CvMatrix* mat, double angle, const CvVec3* axis, CvMatrix* out) {
  CvVec3 u = *axis;
  CvVec3Normalize(&u);
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = u.x, y = u.y, z = u.z;
  CvMatrix r;
  CvMatrixIdentity(&r);
  r.m[0] = x * x + c * (1.0 - x * x);
  r.m[1] = x * y * (1.0 - c) + s * z;
  r.m[2] = x * z * (1.0 - c) - s * y;
  r.m[4] = x * y * (1.0 - c) - s * z;
  r.m[5] = y * y + c * (1.0 - y * y);
  r.m[6] = y * z * (1.0 - c) + s * x;
  r.m[8] = x * z * (1.0 - c) + s * y;
  r.m[9] = y * z * (1.0 - c) - s * x;
  r.m[10] = z * z + c * (1.0 - z * z);
  CvMatrixMultiply(mat, &r, out);
}

// The offset acts before mat and so passes through its rotation and scale: with a mat that scales
// by 2, t = (1, 0, 0) moves the translation by 2. CvMatrixTranslateAfter moves it by 1.
void CvMatrixTranslateBefore(const CvMatrix* mat, const CvVec3* t, CvMatrix* out) {
  CvMatrix tm;
  CvMatrixIdentity(&tm);
  tm.m[12] = t->x;
  tm.m[13] = t->y;
  tm.m[14] = t->z;
  CvMatrixMultiply(mat, &tm, out);
}

void CvMatrixTranslateAfter(const CvMatrix* mat, const CvVec3* t, CvMatrix* out) {
  CvMatrix tm;
  CvMatrixIdentity(&tm);
  tm.m[12] = t->x;
  tm.m[13] = t->y;
  tm.m[14] = t->z;
  CvMatrixMultiply(&tm, mat, out);
}

// Scales rows 0 to 2 and leaves the translation row alone: a mat with translation (5, 0, 0) keeps
// it under a scale of 2.
void CvMatrixScaleBefore(const CvMatrix* mat, double sx, double sy, double sz, CvMatrix* out) {
  CvMatrix sm;
  CvMatrixIdentity(&sm);
  sm.m[0] = sx;
  sm.m[5] = sy;
  sm.m[10] = sz;
  CvMatrixMultiply(mat, &sm, out);
}

// Scales the columns, the translation included, so (5, 0, 0) becomes (10, 0, 0) under a scale of
// 2.
void CvMatrixScaleAfter(const CvMatrix* mat, double sx, double sy, double sz, CvMatrix* out) {
  CvMatrix sm;
  CvMatrixIdentity(&sm);
  sm.m[0] = sx;
  sm.m[5] = sy;
  sm.m[10] = sz;
  CvMatrixMultiply(&sm, mat, out);
}

void CvMatrixInverse(const CvMatrix* mat, CvMatrix* out) {
  // Row k of the inverse solves the system whose columns are the rows of M
  // (stored row-major, M's rows already lie one after another) for the k-th
  // unit vector. The system is factored once; each right-hand side then
  // gives exactly what a separate CvSolveLinear call would.
  double columns[16], q[16], r[16];
  // FactorQR uses its columns as work space, so it gets a copy. The result is also gathered apart
  // from out, which may therefore be mat itself.
  std::memcpy(columns, mat->m, sizeof columns);
  const uint8_t flag = mat->mFlag;
  FactorQR(4, 4, columns, q, r);
  double result[16];
  for (int k = 0; k < 4; ++k) {
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    e[k] = 1.0;
    SolveFactored(4, 4, q, r, e, result + 4 * k);
  }
  std::memcpy(out->m, result, sizeof result);
  out->mFlag = flag;
}

bool CvMatrixEqual(const CvMatrix* a, const CvMatrix* b) {
  for (int k = 0; k < 16; ++k) {
    // Written as a negated <= so that a NaN element makes the matrices unequal. The tolerance is
    // absolute, whatever the size of the elements.
    if (!(std::fabs(a->m[k] - b->m[k]) <= 1e-8)) return false;
  }
  return a->mFlag == b->mFlag;
}

// Each step is put in front of the ones before it, so a point meets them in reverse: scale, turn a
// about Y, turn b about X, turn c about Z, then extra, then the translation. CvMatrixDecompose
// inverts exactly this order, without extra.
void CvMatrixCompose(double a, double b, double c, const CvVec3* scale, const CvVec3* translation,
                     const CvMatrix* extra, CvMatrix* out) {
  CvMatrix r;
  CvMatrixIdentity(&r);
  CvMatrixTranslateBefore(&r, translation, &r);
  if (extra != nullptr) CvMatrixMultiply(&r, extra, &r);
  CvMatrixRotateZ(&r, c, &r);
  CvMatrixRotateX(&r, b, &r);
  CvMatrixRotateY(&r, a, &r);
  CvMatrixScaleBefore(&r, scale->x, scale->y, scale->z, &r);
  *out = r;
}

void CvMatrixDecompose(const CvMatrix* mat, double* a, double* b, double* c, CvVec3* scale,
                       CvVec3* translation) {
  const double* m = mat->m;
  // Scaling acts first and so multiplies whole rows, which makes the row lengths the scale
  // factors. They come back non-negative, whatever signs went into CvMatrixCompose.
  const double r0 = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  const double r1 = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
  const double r2 = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
  const CvVec3 t{m[12], m[13], m[14]};
  // A collapsed row (a blend halfway through a half turn, a zero scale) has
  // only zero elements; dividing them by 1 instead of 0 keeps the angles
  // finite instead of filling the rebuilt transform with NaN.
  const double d0 = r0 > 0.0 ? r0 : 1.0;
  const double d1 = r1 > 0.0 ? r1 : 1.0;
  const double d2 = r2 > 0.0 ? r2 : 1.0;
  // In the composed product m[6] is the sine of b. Rounding can push the quotient just past 1,
  // where asin would give NaN, hence the clamp.
  const double sb = std::clamp(m[6] / d1, -1.0, 1.0);
  double angleA, angleC;
  const double angleB = std::asin(sb);
  if (std::fabs(sb) > 0.99999999) {
    // Gimbal: Y and Z turn about the same axis; all of it goes into a.
    angleA = std::asin(std::clamp(-(m[8] / d2), -1.0, 1.0));
    // asin covers only -90 to 90 degrees, and m[0], the cosine of a here, tells the other half.
    // For 150 degrees the sine 0.5 gives 30, the negative cosine is noticed, and 180 - 30 = 150
    // results.
    if (m[0] / d0 < -1e-8) angleA = angleA > 0.0 ? kCvPi - angleA : -angleA - kCvPi;
    angleC = 0.0;
  } else {
    // Away from the gimbal case the cosine of b is positive and cancels in both quotients: m[2]
    // and m[10] carry the sine and cosine of a, m[4] and m[5] those of c.
    angleA = std::atan2(m[2] / d0, m[10] / d2);
    angleC = std::atan2(m[4] / d1, m[5] / d1);
  }
  *a = angleA;
  *b = angleB;
  *c = angleC;
  *scale = CvVec3{r0, r1, r2};
  *translation = t;
}

void CvMatrixInterpolate(const CvMatrix* a, const CvMatrix* b, double x, CvMatrix* out) {
  CvMatrix blend;
  // Mixing elements shortens the rows. Halfway from identity to 90 degrees about Y, the x row is
  // (0.5, 0, 0.5) with length 0.707, from which the decomposition still reads 45 degrees.
  for (int k = 0; k < 16; ++k) blend.m[k] = a->m[k] + x * (b->m[k] - a->m[k]);
  blend.mFlag = 0;
  double ra, rb, rc;
  CvVec3 scale, t;
  CvMatrixDecompose(&blend, &ra, &rb, &rc, &scale, &t);
  const CvVec3 unit{1.0, 1.0, 1.0};
  // Composing with unit scale drops that shortening, and with it any scale the inputs had; the
  // translation is the plain linear mix.
  CvMatrixCompose(ra, rb, rc, &unit, &t, nullptr, out);
}

void CopyMatrix4x4(const CvMatrix* mat, double* out) { std::memcpy(out, mat->m, sizeof mat->m); }

// ---------------------------------------------------------------------------
// Boxes

namespace {

uint8_t BoxInverted(const CvBox* box) {
  // Only a strict inversion counts, so a box that is flat or a single point is not empty.
  return (box->mMin.x > box->mMax.x || box->mMin.y > box->mMax.y || box->mMin.z > box->mMax.z) ? 1 : 0;
}

}  // namespace

void CvBoxUnion(const CvBox* a, const CvBox* b, CvBox* out) {
  if (a->mEmpty && b->mEmpty) {
    // Only the flag is written. The extents of an empty box carry no meaning, which is why mEmpty
    // is tested before they are read.
    out->mEmpty = 1;
    return;
  }
  if (a->mEmpty) {
    *out = *b;
    return;
  }
  if (b->mEmpty) {
    *out = *a;
    return;
  }
  CvBox r;
  r.mMin = CvVec3{std::min(a->mMin.x, b->mMin.x), std::min(a->mMin.y, b->mMin.y), std::min(a->mMin.z, b->mMin.z)};
  r.mMax = CvVec3{std::max(a->mMax.x, b->mMax.x), std::max(a->mMax.y, b->mMax.y), std::max(a->mMax.z, b->mMax.z)};
  r.mEmpty = BoxInverted(&r);
  *out = r;
}

void CvBoxIntersect(const CvBox* a, const CvBox* b, CvBox* out) {
  if (a->mEmpty || b->mEmpty) {
    out->mEmpty = 1;
    return;
  }
  CvBox r;
  r.mMin = CvVec3{std::max(a->mMin.x, b->mMin.x), std::max(a->mMin.y, b->mMin.y), std::max(a->mMin.z, b->mMin.z)};
  r.mMax = CvVec3{std::min(a->mMax.x, b->mMax.x), std::min(a->mMax.y, b->mMax.y), std::min(a->mMax.z, b->mMax.z)};
  // Boxes that do not overlap end up inverted: x ranges 0 to 2 and 3 to 5 give minimum 3 and
  // maximum 2. Ranges 0 to 2 and 2 to 5 touch and leave a flat, non-empty box.
  r.mEmpty = BoxInverted(&r);
  *out = r;
}

void CvBoxOfPoints(int n, const CvVec3* points, CvBox* out) {
  if (n < 1) {
    out->mEmpty = 1;
    return;
  }
  CvBox r;
  // Starting from the first point avoids artificial limits that would have to be replaced.
  r.mMin = r.mMax = points[0];
  for (int i = 1; i < n; ++i) {
    const CvVec3& p = points[i];
    r.mMin.x = std::min(r.mMin.x, p.x);
    r.mMin.y = std::min(r.mMin.y, p.y);
    r.mMin.z = std::min(r.mMin.z, p.z);
    r.mMax.x = std::max(r.mMax.x, p.x);
    r.mMax.y = std::max(r.mMax.y, p.y);
    r.mMax.z = std::max(r.mMax.z, p.z);
  }
  r.mEmpty = 0;
  *out = r;
}

void CvBoxCorners(const CvBox* box, CvVec3 out[8]) {
  const CvVec3 lo = box->mMin, hi = box->mMax;
  // Entries 0 to 3 go round the low z face, and entry i + 4 lies straight across from entry i on
  // the high z face.
  out[0] = CvVec3{lo.x, lo.y, lo.z};
  out[1] = CvVec3{lo.x, hi.y, lo.z};
  out[2] = CvVec3{hi.x, hi.y, lo.z};
  out[3] = CvVec3{hi.x, lo.y, lo.z};
  out[4] = CvVec3{lo.x, lo.y, hi.z};
  out[5] = CvVec3{lo.x, hi.y, hi.z};
  out[6] = CvVec3{hi.x, hi.y, hi.z};
  out[7] = CvVec3{hi.x, lo.y, hi.z};
}

double CvBoxTolerance(const CvBox* box) {
  // Scales with the box, so comparisons stay meaningful for small and large ones: sides 10, 20 and
  // 30 give 6e-8.
  return 1e-9 * ((box->mMax.x - box->mMin.x) + (box->mMax.y - box->mMin.y) + (box->mMax.z - box->mMin.z));
}

void CvBoxTransform(const CvBox* box, const CvMatrix* mat, CvBox* out) {
  // An empty box leaves out exactly as it was, unlike the union and intersection, which set its
  // flag; a caller passing a separate out has to prepare it.
  if (box->mEmpty) return;
  CvVec3 corners[8];
  CvBoxCorners(box, corners);
  for (CvVec3& p : corners) CvMatrixTransformPoint(mat, &p, &p);
  // The result encloses the eight moved corners, so turning enlarges it: a unit cube turned 45
  // degrees about Z becomes 1.414 wide in x and y.
  CvBoxOfPoints(8, corners, out);
}

void CvBoxHandlePoints(const CvBox* box, CvVec3 out[6], bool inner, bool onFaces) {
  const CvVec3 lo = box->mMin, hi = box->mMax;
  CvVec3 diagonal;
  CvVec3Sub(&hi, &lo, &diagonal);
  // The handles stand off by 2 percent of the diagonal, or 1.8 for the inner set. A 3 x 4 x 12 box
  // has diagonal 13 and margins 0.26 and 0.234; onFaces overrides both.
  double margin = 0.02 * CvVec3Length(&diagonal);
  if (inner) margin *= 0.9;
  if (onFaces) margin = 0.0;
  const double cx = (lo.x + hi.x) * 0.5, cy = (lo.y + hi.y) * 0.5, cz = (lo.z + hi.z) * 0.5;
  out[0] = CvVec3{lo.x - margin, cy, cz};
  out[1] = CvVec3{hi.x + margin, cy, cz};
  out[2] = CvVec3{cx, lo.y - margin, cz};
  out[3] = CvVec3{cx, hi.y + margin, cz};
  out[4] = CvVec3{cx, cy, lo.z - margin};
  out[5] = CvVec3{cx, cy, hi.z + margin};
}

// ---------------------------------------------------------------------------
// Quaternions

void CvQuatMultiply(CvQuat* out, const CvQuat* q1, const CvQuat* q2) {
  // The copies let out be one of the factors. The product does not commute, so the order of q1 and
  // q2 matters.
  const CvQuat a = *q1, b = *q2;
  out->w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out->x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  out->y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
  out->z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
}

void CvQuatFromAxisAngle(CvQuat* out, double angle, const CvVec3* axis) {
  const double len2 = axis->x * axis->x + axis->y * axis->y + axis->z * axis->z;
  // An axis without length gives the all-zero quaternion, not the identity, and a product with it
  // is zero too. The negated test also catches NaN.
  if (!(len2 > 0.0)) {
    *out = CvQuat{0.0, 0.0, 0.0, 0.0};
    return;
  }
  const double len = std::sqrt(len2);
  const double s = std::sin(angle / 2.0);
  *out = CvQuat{std::cos(angle / 2.0), s * (axis->x / len), s * (axis->y / len), s * (axis->z / len)};
}

void CvQuatFromAngles(CvQuat* out, double a, double b, double c) {
  static const CvVec3 kX{1.0, 0.0, 0.0}, kY{0.0, 1.0, 0.0}, kZ{0.0, 0.0, 1.0};
  CvQuat qy, qx, qz, xz;
  CvQuatFromAxisAngle(&qy, a, &kY);
  CvQuatFromAxisAngle(&qx, b, &kX);
  CvQuatFromAxisAngle(&qz, c, &kZ);
  // The product is qy * qx * qz, the same sequence of factors that CvMatrixCompose uses for a, b
  // and c.
  CvQuatMultiply(&xz, &qx, &qz);
  CvQuatMultiply(out, &qy, &xz);
}

void CvQuatToMatrix(const CvQuat* q, CvMatrix* out) {
  const double w = q->w, x = q->x, y = q->y, z = q->z;
  // Sets the last row, the last column and the flag, which the formulas below leave out. They
  // expect a unit quaternion and give the transpose of CvMatrixRotateAxis: a quarter turn about +z
  // puts -1 in m[1] here, +1 there.
  CvMatrixIdentity(out);
  double* m = out->m;
  m[0] = 1.0 - 2.0 * y * y - 2.0 * z * z;
  m[1] = 2.0 * x * y - 2.0 * w * z;
  m[2] = 2.0 * x * z + 2.0 * w * y;
  m[4] = 2.0 * x * y + 2.0 * w * z;
  m[5] = 1.0 - 2.0 * x * x - 2.0 * z * z;
  m[6] = 2.0 * y * z - 2.0 * w * x;
  m[8] = 2.0 * x * z - 2.0 * w * y;
  m[9] = 2.0 * y * z + 2.0 * w * x;
  m[10] = 1.0 - 2.0 * x * x - 2.0 * y * y;
}

void CvQuatNormalize(CvQuat* q) {
  // The quaternion must not be zero, since there is no fallback as in CvVec3Normalize.
  const double len = std::sqrt(q->w * q->w + q->x * q->x + q->y * q->y + q->z * q->z);
  q->w /= len;
  q->x /= len;
  q->y /= len;
  q->z /= len;
}

void CvQuatSlerp(CvQuat* out, const CvQuat* q1, const CvQuat* q2, double t) {
  const CvQuat a = *q1, b = *q2;
  const double k = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  // Almost equal or opposite quaternions give the first one for every t, which avoids dividing by
  // a sine near 0. A k rounded just past 1 also ends here and never reaches acos.
  if (1.0 - k * k < 1e-8) {
    *out = a;
    return;
  }
  // The angle is taken of k itself even when k < 0; negating the second
  // weight instead of the second quaternion keeps both end points exact
  // (t = 1 gives -q2, the same rotation as q2).
  const double theta = std::acos(k);
  const double sinTheta = std::sin(theta);
  // The weights follow the arc: with k = 0 and t = 0.5, theta is 90 degrees and both are 0.7071,
  // so the result keeps unit length.
  const double s1 = std::sin(theta - t * theta) / sinTheta;
  double s2 = std::sin(t * theta) / sinTheta;
  if (k < 0.0) s2 = -s2;
  *out = CvQuat{s1 * a.w + s2 * b.w, s1 * a.x + s2 * b.x, s1 * a.y + s2 * b.y, s1 * a.z + s2 * b.z};
}

// ---------------------------------------------------------------------------
// Bone rotation blending

void CvInterpolateRotation(CvMPoseBone* a, const CvMPoseBone* b, double x, CvMPoseBone* out) {
  // The blend is split into a swing, which moves the bone's direction, and a twist about that
  // direction. x = 0 gives A's rotation and x = 1 gives B's.
  const CvVec3 unit{1.0, 1.0, 1.0};
  const CvVec3 zero{0.0, 0.0, 0.0};
  double angles[3];
  CvMatrix ma, mb;
  CvMatrixCompose(a->mAngles[0], a->mAngles[1], a->mAngles[2], &unit, &zero, nullptr, &ma);
  CvMatrixCompose(b->mAngles[0], b->mAngles[1], b->mAngles[2], &unit, &zero, nullptr, &mb);

  // Swing: turn A's bone direction towards B's by x of the angle between.
  CvVec3 d;
  CvVec3Sub(&a->mTail, &a->mHead, &d);
  CvVec3Normalize(&d);
  CvVec3 p, q, n;
  CvMatrixTransformVector(&ma, &d, &p);
  CvMatrixTransformVector(&mb, &d, &q);
  // The axis is q x p, so a positive turn leads from B's direction to A's; the angles below are
  // negated to go from A to B.
  CvVec3Cross(&q, &p, &n);
  const double theta = std::acos(CvCosAngleAt(&q, &zero, &p));
  // Directions that coincide can give a cosine rounded just past 1, and acos then returns NaN. No
  // swing axis can be trusted in that case, so the three angles are mixed linearly.
  if (std::isnan(-theta * x)) {
    for (int i = 0; i < 3; ++i) angles[i] = (1.0 - x) * a->mAngles[i] + x * b->mAngles[i];
  } else {
    CvMatrix identity, r1, r2, r3;
    CvMatrixIdentity(&identity);
    // r1 is the whole swing, needed only to measure the twist; r2 is the part that goes into the
    // result.
    CvMatrixRotateAxis(&identity, -theta, &n, &r1);
    CvMatrixRotateAxis(&identity, -theta * x, &n, &r2);
    CvVec3 v;
    CvMatrixTransformVector(&r2, &p, &v);

    // Twist: the angle about the bone between a side direction carried by
    // A (swung fully onto B's direction) and the same direction under B.
    const CvVec3 reference = std::fabs(d.x) > 0.9 ? CvVec3{0.0, 1.0, 0.0} : CvVec3{1.0, 0.0, 0.0};
    CvVec3 e, u, l;
    // e is perpendicular to the bone. After the full swing, its images under A and under B are
    // both perpendicular to q, so the angle between them is pure twist.
    CvVec3Cross(&d, &reference, &e);
    CvVec3Normalize(&e);
    CvMatrixTransformVector(&ma, &e, &u);
    CvMatrixTransformVector(&r1, &u, &u);
    CvMatrixTransformVector(&mb, &e, &l);
    double phi = std::acos(CvCosAngleAt(&l, &zero, &u));
    if (std::isnan(phi)) {
      phi = 0.0;
    } else {
      CvVec3 w;
      CvVec3Cross(&l, &u, &w);
      // A cross product l x u along q means that going from u to l is a negative turn about the
      // bone.
      if (CvVec3Dot(&q, &w) > 0.0) phi = -phi;
    }
    // Twisting about v, the partly swung direction, leaves that direction in place. The products
    // below apply A's rotation first, then the swing, then the twist.
    CvMatrixRotateAxis(&identity, x * phi, &v, &r3);
    CvMatrix result;
    CvMatrixMultiply(&r2, &ma, &result);
    CvMatrixMultiply(&r3, &result, &result);
    CvVec3 scale, t;
    CvMatrixDecompose(&result, &angles[0], &angles[1], &angles[2], &scale, &t);
  }
  out->mAngles[0] = angles[0];
  out->mAngles[1] = angles[1];
  out->mAngles[2] = angles[2];

  const CvVec3 head{(1.0 - x) * a->mHead.x + x * b->mHead.x, (1.0 - x) * a->mHead.y + x * b->mHead.y,
                    (1.0 - x) * a->mHead.z + x * b->mHead.z};
  const CvVec3 tail{(1.0 - x) * a->mTail.x + x * b->mTail.x, (1.0 - x) * a->mTail.y + x * b->mTail.y,
                    (1.0 - x) * a->mTail.z + x * b->mTail.z};
  // The blended end points are written into a, while out receives only the angles. A later call
  // with the same a therefore starts from the moved ends.
  a->mHead = head;
  a->mTail = tail;
}

// ---------------------------------------------------------------------------
// Angle cosines

namespace {

// The cosine between two directions, each normalised first.
double CosBetween(CvVec3 u, CvVec3 v) {
  // An arm without length counts as +z. The dot product may exceed 1 by rounding, so callers that
  // pass it to acos have to expect NaN.
  CvVec3Normalize(&u);
  CvVec3Normalize(&v);
  return CvVec3Dot(&u, &v);
}

}  // namespace

double CvCosAngleAt(const CvVec3* a, const CvVec3* b, const CvVec3* c) {
  CvVec3 u, v;
  // Both arms start at b, the vertex, so three points in a straight line with b in the middle give
  // -1.
  CvVec3Sub(a, b, &u);
  CvVec3Sub(c, b, &v);
  return CosBetween(u, v);
}

double SegmentTurnCosine(const CvVec3* a, const CvVec3* b, const CvVec3* c) {
  CvVec3 u, v;
  // The arms follow the path from a through b to c, so going straight on gives 1, where
  // CvCosAngleAt gives -1 for the same points.
  CvVec3Sub(b, a, &u);
  CvVec3Sub(c, b, &v);
  return CosBetween(u, v);
}

double CvCosSqAngleAt(const CvVec3* a, const CvVec3* b, const CvVec3* c) {
  CvVec3 u, v;
  CvVec3Sub(a, b, &u);
  CvVec3Sub(c, b, &v);
  const double dot = CvVec3Dot(&u, &v);
  // Needs no square root, but squaring loses the sign: 45 and 135 degrees both give 0.5. Both arms
  // must have length, as nothing replaces a zero one here.
  return dot * dot / (CvVec3LengthSquared(&u) * CvVec3LengthSquared(&v));
}

// ---------------------------------------------------------------------------
// Least squares

void CvSolveLinear(int n, int m, double* columns, const double* rhs, double* x) {
  // Finds the n values of x for which the weighted sum of the columns, m numbers each, comes
  // closest to rhs. With no unknowns or no equations x is left untouched, and columns is used up
  // by the factoring.
  if (n <= 0 || m <= 0) return;
  // Per-thread so that workers may solve too; R needs n*n, which stays within
  // the buffer only when n <= m, so an under-determined call allocates.
  thread_local double tQ[16];
  thread_local double tR[16];
  // Computed in 64 bits, because the product of two int counts can exceed the int range.
  const long long qSize = static_cast<long long>(n) * m;
  const long long rSize = static_cast<long long>(n) * n;
  // A 4 x 4 system just fits. n = 3 with m = 6 needs 18 values for Q and goes to the allocator.
  if (qSize <= 16 && rSize <= 16) {
    FactorQR(n, m, columns, tQ, tR);
    SolveFactored(n, m, tQ, tR, rhs, x);
    return;
  }
  CvMallocPtr<double[]> q(static_cast<double*>(SolveAlloc(sizeof(double) * static_cast<size_t>(qSize))));
  CvMallocPtr<double[]> r(static_cast<double*>(SolveAlloc(sizeof(double) * static_cast<size_t>(rSize))));
  // Either block may be missing; the owners release the one that was obtained, and x is not
  // written.
  if (q == nullptr || r == nullptr) {
    CvOutOfMemory();
    return;
  }
  FactorQR(n, m, columns, q.get(), r.get());
  SolveFactored(n, m, q.get(), r.get(), rhs, x);
}

// ---------------------------------------------------------------------------
// Part-flag table

void CvInitPartFlagTable() {
  for (int i = 0; i < 20; ++i) {
    gPartFlags[0][i] = kPartFlagRow0[i];
    // Row 1 is the complement of row 0, so after this each index is set in exactly one row.
    gPartFlags[1][i] = kPartFlagRow0[i] != 0 ? 0 : 1;
  }
}

bool CvPartFlagTest(int row, int index) {
  // Out-of-range arguments answer false for both rows, so a false from one row implies a true from
  // the other only for valid indices.
  if (row < 0 || row > 1 || index < 0 || index >= 20) return false;
  return gPartFlags[row][index] != 0;
}
