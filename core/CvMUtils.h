// Value types of all geometry and their operations: CvVec3 points and
// directions, the 4x4 CvMatrix, the axis-aligned CvBox, the CvQuat used to
// blend rotations, angle cosines and the small least-squares solver.
//
// Conventions every caller relies on:
// - Row vectors: a point (x, y, z, 1) is multiplied from the left, p' = p * M.
//   Element m[k] lies in row k / 4, column k % 4; the translation is in
//   m[12], m[13], m[14] and m[15] stays 1 in affine transforms. Nothing here
//   divides by w.
// - CvMatrixMultiply(A, B, out) gives B * A: a point goes through B first,
//   then through A. A "Before" builder acts on the point before the given
//   matrix, an "After" builder after it.
// - Three angles (a, b, c) mean: rotate about Y by a, then about X by b,
//   then about Z by c (CvMatrixCompose).
// - Rotation senses (+90 degrees): RotateY maps +x to +z, RotateX maps +y to
//   +z, RotateZ maps +x to -y. RotateAxis turns the other way from RotateY
//   and RotateZ about those axes and agrees with RotateX about X.
// - All arithmetic is double. Inputs come by pointer, results go through an
//   output pointer, and an output may be one of the inputs unless a
//   declaration says otherwise.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// The system's own value of pi; stored files and other modules depend on it
// bit for bit, so it is not std::numbers::pi.
constexpr double kCvPi = 3.14159265358979;
constexpr double kCvHalfPi = 1.570796326794895;

struct CvVec3 {
  double x, y, z;
};

struct CvMatrix {
  double m[16];
  // Set on the world-to-screen matrix of an orthographic view, where
  // projecting skips the perspective division. Identity clears it, a product
  // carries it when either factor has it, builders keep their input's.
  uint8_t mFlag;
};

// Corners 0-7: (min,min,min) (min,max,min) (max,max,min) (max,min,min), then
// the same four with max z. The extents of an empty box mean nothing.
struct CvBox {
  CvVec3 mMin;
  CvVec3 mMax;
  uint8_t mEmpty;  // 1 empty
};

// w is the scalar part.
struct CvQuat {
  double w, x, y, z;
};

// One element of a pose's bone list (kept in a CvArray, so a plain record).
struct CvMPoseBone {
  CvVec3 mHead;
  CvVec3 mTail;
  double mAngles[3];  // a, b, c in the order CvMatrixCompose takes them
};
static_assert(sizeof(CvMPoseBone) == 72, "pose bone records are 72 bytes");

// ---------------------------------------------------------------------------
// Vectors

// out = a + b; answers a.
inline const CvVec3* CvVec3Add(const CvVec3* a, const CvVec3* b, CvVec3* out) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
  return a;
}
// out = a - b; answers a.
inline const CvVec3* CvVec3Sub(const CvVec3* a, const CvVec3* b, CvVec3* out) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
  return a;
}
inline void CvVec3Scale(const CvVec3* v, double s, CvVec3* out) {
  out->x = s * v->x;
  out->y = s * v->y;
  out->z = s * v->z;
}
inline double CvVec3Dot(const CvVec3* a, const CvVec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
// out = a x b; answers out.
CvVec3* CvVec3Cross(const CvVec3* a, const CvVec3* b, CvVec3* out);
// In place; a vector whose squared length is not above 1e-16 becomes
// (0, 0, 1), so callers always get a usable direction.
void CvVec3Normalize(CvVec3* v);
inline double CvVec3LengthSquared(const CvVec3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline double CvVec3Length(const CvVec3* v) { return std::sqrt(CvVec3LengthSquared(v)); }
double CvPointDistance(const CvVec3* a, const CvVec3* b);
// `twoPoints` points at two consecutive points; out = the second.
void CopySecondPoint(const CvVec3* twoPoints, CvVec3* out);

// ---------------------------------------------------------------------------
// Matrices

void CvMatrixIdentity(CvMatrix* out);
// out = B * A (B acts first); out may be A or B.
void CvMatrixMultiply(const CvMatrix* a, const CvMatrix* b, CvMatrix* out);
// out = p * M.
inline void CvMatrixTransformPoint(const CvMatrix* mat, const CvVec3* p, CvVec3* out) {
  const double* m = mat->m;
  const double x = p->x, y = p->y, z = p->z;
  out->x = x * m[0] + y * m[4] + z * m[8] + m[12];
  out->y = x * m[1] + y * m[5] + z * m[9] + m[13];
  out->z = x * m[2] + y * m[6] + z * m[10] + m[14];
}
// Directions: (v * M) - (0 * M), so the translation cancels (computed that
// way on purpose: results match the point transform's rounding).
inline void CvMatrixTransformVector(const CvMatrix* mat, const CvVec3* v, CvVec3* out) {
  const double* m = mat->m;
  const double x = v->x, y = v->y, z = v->z;
  out->x = (x * m[0] + y * m[4] + z * m[8] + m[12]) - m[12];
  out->y = (x * m[1] + y * m[5] + z * m[9] + m[13]) - m[13];
  out->z = (x * m[2] + y * m[6] + z * m[10] + m[14]) - m[14];
}
// out = R * M: the rotation (radians) acts before M.
void CvMatrixRotateX(const CvMatrix* mat, double angle, CvMatrix* out);
void CvMatrixRotateY(const CvMatrix* mat, double angle, CvMatrix* out);
void CvMatrixRotateZ(const CvMatrix* mat, double angle, CvMatrix* out);
// out = R * M about the axis normalised by CvVec3Normalize (a zero axis
// rotates about +z); the axis itself is not changed.
void CvMatrixRotateAxis(const CvMatrix* mat, double angle, const CvVec3* axis, CvMatrix* out);
// out = T * M (translate first) / out = M * T (M first).
void CvMatrixTranslateBefore(const CvMatrix* mat, const CvVec3* t, CvMatrix* out);
void CvMatrixTranslateAfter(const CvMatrix* mat, const CvVec3* t, CvMatrix* out);
// out = S * M / out = M * S.
void CvMatrixScaleBefore(const CvMatrix* mat, double sx, double sy, double sz, CvMatrix* out);
void CvMatrixScaleAfter(const CvMatrix* mat, double sx, double sy, double sz, CvMatrix* out);
// Keeps the flag. A singular matrix gives non-finite elements (no test).
// Never allocates.
void CvMatrixInverse(const CvMatrix* mat, CvMatrix* out);
// All sixteen elements within 1e-8 and equal flags.
bool CvMatrixEqual(const CvMatrix* a, const CvMatrix* b);
// out = S * Ry(a) * Rx(b) * Rz(c) * E * T: a point is scaled, rotated about
// Y by a, about X by b, about Z by c, transformed by E (may be null), then
// translated. The flag is E's (0 without E).
void CvMatrixCompose(double a, double b, double c, const CvVec3* scale, const CvVec3* translation,
                     const CvMatrix* extra, CvMatrix* out);
// Inverse of CvMatrixCompose without E. Scale = lengths of rows 0-2. Near
// the gimbal case (|sin b| > 0.99999999) c is 0 and the Z turn is folded
// into a.
void CvMatrixDecompose(const CvMatrix* mat, double* a, double* b, double* c, CvVec3* scale,
                       CvVec3* translation);
// Element blend A + x (B - A), then rebuilt as a rigid transform (unit
// scale, flag 0) from its decomposed angles and translation.
void CvMatrixInterpolate(const CvMatrix* a, const CvMatrix* b, double x, CvMatrix* out);
// The sixteen elements (not the flag) into out[16].
void CopyMatrix4x4(const CvMatrix* mat, double* out);

// ---------------------------------------------------------------------------
// Boxes

// Both empty: out's flag set, extents untouched. One empty: a copy of the
// other.
void CvBoxUnion(const CvBox* a, const CvBox* b, CvBox* out);
// Either empty: out's flag set, extents untouched. Touching boxes give a
// flat, non-empty box.
void CvBoxIntersect(const CvBox* a, const CvBox* b, CvBox* out);
// The box of n points; n < 1 gives an empty box.
void CvBoxOfPoints(int n, const CvVec3* points, CvBox* out);
void CvBoxCorners(const CvBox* box, CvVec3 out[8]);
// The distance tolerance of operations on objects of this size.
double CvBoxTolerance(const CvBox* box);
// The box of the eight transformed corners; an empty box leaves out as it was.
void CvBoxTransform(const CvBox* box, const CvMatrix* mat, CvBox* out);
// The six face-centre handles (-x, +x, -y, +y, -z, +z), pushed outwards by
// 2% of the diagonal (90% of that when inner, not at all when onFaces).
void CvBoxHandlePoints(const CvBox* box, CvVec3 out[6], bool inner, bool onFaces);

// ---------------------------------------------------------------------------
// Quaternions

// Hamilton product q1 q2.
void CvQuatMultiply(CvQuat* out, const CvQuat* q1, const CvQuat* q2);
// (0, 0, 0, 0) for a zero axis.
void CvQuatFromAxisAngle(CvQuat* out, double angle, const CvVec3* axis);
// qY(a) (qX(b) qZ(c)).
void CvQuatFromAngles(CvQuat* out, double a, double b, double c);
// CvQuatToMatrix(CvQuatFromAngles(a, -b, c)) is the rotation part of
// CvMatrixCompose(a, b, c). Flag cleared.
void CvQuatToMatrix(const CvQuat* q, CvMatrix* out);
void CvQuatNormalize(CvQuat* q);
// Weights from acos of the cosine itself; the second weight is negated when
// the cosine is negative. Not normalised.
void CvQuatSlerp(CvQuat* out, const CvQuat* q1, const CvQuat* q2, double t);

// ---------------------------------------------------------------------------
// Bone rotation blending (swing, then twist). Writes the blended angles into
// out (out may be a) and replaces a's head and tail by (1 - x) a + x b.
void CvInterpolateRotation(CvMPoseBone* a, const CvMPoseBone* b, double x, CvMPoseBone* out);

// ---------------------------------------------------------------------------
// Angle cosines

// Cosine of the angle at b; a zero-length side counts as (0, 0, 1).
double CvCosAngleAt(const CvVec3* a, const CvVec3* b, const CvVec3* c);
// Cosine of the turn from segment a->b to segment b->c: 1 straight on, -1
// straight back; a zero-length segment counts as (0, 0, 1).
double SegmentTurnCosine(const CvVec3* a, const CvVec3* b, const CvVec3* c);
// ((a - b).(c - b))^2 / (|a - b|^2 |c - b|^2).
double CvCosSqAngleAt(const CvVec3* a, const CvVec3* b, const CvVec3* c);

// ---------------------------------------------------------------------------
// Least squares

// Solves the m x n system A x = rhs (m >= n) in the least-squares sense by
// modified Gram-Schmidt QR without pivoting. `columns` holds A column by
// column (n columns of m values) and is overwritten. A rank-deficient system
// gives non-finite values (test with CvIsNaN). Small systems (n*m <= 16) use
// per-thread buffers and never allocate; larger ones allocate, and on failure
// leave x untouched and raise out of memory.
void CvSolveLinear(int n, int m, double* columns, const double* rhs, double* x);
// Test seam: when set, the large-system work buffers come from it (memory
// that std::free releases).
extern void* (*gCvSolveAllocHook)(size_t bytes);

// ---------------------------------------------------------------------------
// Part-flag table: two rows of 20 flags; row 0 marks the bones of the human
// skeleton that take their rotation directly, row 1 is its complement.
void CvInitPartFlagTable();
// False when row is negative (the asking object holds no row) or either
// index is outside the table.
bool CvPartFlagTest(int row, int index);
