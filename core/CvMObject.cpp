// The base scene object: transform and its caches, undo copy, box handles.
// Drawing through a view lives in CvMObjectDraw.cpp.
#include "core/CvMObject.h"

#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObjectClone.h"
#include "core/CvMObjectShared.h"
#include "core/CvPrefs.h"

// The constructor reads this through CvCurrentLayer, so a change affects objects made afterwards;
// existing ones move only through SetLayer or an undo swap.
int gCvCurrentLayer = 0;

namespace {

// Sets the flag alone and leaves the corners as they were, so a reader has to test mEmpty before
// using mMin or mMax.
void SetEmpty(CvBox& box) { box.mEmpty = 1; }

}  // namespace

bool CvAppendObjectSegment(CvArray<CvOverlaySegment>& list, const CvMatrix& toParent, const CvMatrix& matrix,
                           const CvVec3& a, const CvVec3& b, int kind) {
  CvOverlaySegment s;
  CvVec3 t;
  CvMatrixTransformPoint(&toParent, &a, &t);
  CvMatrixTransformPoint(&matrix, &t, &s.mA);
  CvMatrixTransformPoint(&toParent, &b, &t);
  CvMatrixTransformPoint(&matrix, &t, &s.mB);
  s.mKind = kind;
  if (!list.Add(s)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void AccumulateObjectTransforms(CvMObject* object, CvMObject* stop, CvMatrix* outTransform, CvMatrix* outInverse) {
  CvMatrix forward;
  CvMatrix inverse;
  CvMatrixIdentity(&forward);
  CvMatrixIdentity(&inverse);
  // Walks from the object outwards. With the second factor acting first, each parent goes in front
  // of the forward product and each inverse goes behind the inverse product. For a child C in a
  // group G this gives C then G forward, and G's inverse then C's inverse back.
  for (CvMObject* at = object; at != nullptr && at != stop; at = at->GetParent()) {
    CvMatrix m;
    CvMatrix mi;
    at->GetTransform(m);
    at->GetInverseTransform(mi);
    CvMatrixMultiply(&m, &forward, &forward);  // what is gathered so far acts first
    CvMatrixMultiply(&inverse, &mi, &inverse);  // this level's inverse acts first
  }
  if (outTransform != nullptr) *outTransform = forward;
  if (outInverse != nullptr) *outInverse = inverse;
}

void ProjectPoint(const CvMatrix& matrix, const CvVec3& p, CvVec3& result) {
  const double* m = matrix.m;
  const double x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
  const double y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
  if (matrix.mFlag != 0) {
    const double z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    // The two branches meet at z' = -1, where both give 1. Further down, -1 / (d - 2) is -1 / z',
    // so z' = -4 gives 0.25, while z' = 0 gives 2 through the plain sum.
    double d = z + 2.0;
    // Points in front of the near side keep a positive depth that still
    // grows with z', so depth comparisons of orthographic views stay valid.
    if (d < 1.0) d = -1.0 / (d - 2.0);
    result = {x, y, d};
    return;
  }
  const double w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
  // Testing before the division keeps w = 0 from dividing by zero and stops points behind the eye
  // from being mirrored onto the screen.
  if (w <= 0.0) {
    result = {0.0, 0.0, -1.0};
    return;
  }
  result = {x / w, y / w, w};
}

CvMObject::CvMObject() {
  CvMatrixIdentity(&mTransform);
  mTransform.mFlag = 0;
  // A new object's transform counts as saved (nothing to undo) and as its
  // own inverse until the first change.
  mInverseTransform = mTransform;
  mSavedTransform = mTransform;
  mLayer = CvCurrentLayer();
  mSavedLayer = mLayer;
}

CvMObject::~CvMObject() {
  mSaveNumber = -808;
  mTexMapping.mShadowImage.FreePixels();
}

// The undo copy is taken before the layer changes, so that it holds the old layer. With the error
// state set the layer stays as it is.
void CvMObject::SetLayer(int layer) {
  SaveForUndo();
  if (!CvFailed()) mLayer = layer;
}

// The world box depends on the transform, hence mChanged. The local box and mGeometryTick are left
// alone, so drawing caches keyed to the tick survive a mere move.
bool CvMObject::InvalidateTransform() {
  mInverseDirty = true;
  mChanged = true;
  mProjectionView = nullptr;
  return true;
}

// The inverse stays valid here because it depends on the transform alone. The raised tick is what
// tells drawing caches that they are out of date.
bool CvMObject::InvalidateGeometry() {
  mBoundsDirty = true;
  mChanged = true;
  mDisplayDirty = true;
  ++mGeometryTick;
  mProjectionView = nullptr;
  return true;
}

// Cached boxes and the inverse travel together with their dirty flags, so each cache is as valid
// in the target as it is here. Undo state, saved placement, save number and selection number are
// not copied.
void CvMObject::CopyTo(CvMObject* target) {
  target->mKind = mKind;
  target->mTransform = mTransform;
  target->mSelected = mSelected;
  target->mInverseDirty = mInverseDirty;
  target->mBoundsDirty = mBoundsDirty;
  target->mChanged = mChanged;
  target->mLocalBox = mLocalBox;
  target->mWorldBox = mWorldBox;
  target->mInverseTransform = mInverseTransform;
  target->mLayer = mLayer;
  target->mObjectFlags = mObjectFlags;
  mTexMapping.CopySettingsTo(target->mTexMapping);
  target->mParent = nullptr;
  // The projected corners and handles are not copied, so the target must not claim a view they
  // were projected for.
  target->mProjectionView = nullptr;
}

CvMObject* CvMObject::Clone() { return CvCloneObject(this); }

void CvMObject::SaveTransform() {
  mSavedTransform = mTransform;
  mSavedLayer = mLayer;
  mSavedObjectFlags = mObjectFlags;
}

// Compares each matrix element with a tolerance of 1e-8, which absorbs rounding. A change of layer
// or flags alone still counts as unchanged.
bool CvMObject::IsTransformUnchanged() const {
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(mTransform.m[i] - mSavedTransform.m[i]) > 1e-8) return false;
  }
  return true;
}

void CvMObject::SaveForUndo() {
  const int state = GetUndoState();
  // A later call in the same command must not overwrite the first copy. If x goes from 0 to 5 and
  // then to 8, undo has to return to 0, not 5.
  if (state == kCvObjTransformSaved || state == kCvObjContentsSaved) return;
  SaveTransform();
  SetUndoState(kCvObjTransformSaved);
}

// Exchanges current and saved values instead of just restoring them, so a second call brings the
// undone placement back. With layer 2 current and 1 saved, one call gives 1 and the next gives 2
// again.
void CvMObject::SwapUndoCopy() {
  const CvMatrix t = mTransform;
  mTransform = mSavedTransform;
  mSavedTransform = t;
  const int32_t layer = mLayer;
  mLayer = mSavedLayer;
  mSavedLayer = layer;
  const int32_t flags = mObjectFlags;
  mObjectFlags = mSavedObjectFlags;
  mSavedObjectFlags = flags;
  InvalidateTransform();
  InvalidateGeometry();
}

// The base has no geometry of its own; callers in this class treat the empty flag as nothing to
// draw, project or pick.
void CvMObject::GetBoundingBox(CvBox& out) { SetEmpty(out); }

// Recomputes only after a change and clears mChanged afterwards. Only the object's own transform
// is applied, so inside a group the box is in the parent's space.
void CvMObject::GetWorldBounds(CvBox& out) {
  if (IsChanged()) {
    CvBox local;
    GetBoundingBox(local);
    if (local.mEmpty != 0) {
      SetEmpty(mWorldBox);
    } else {
      CvBoxTransform(&local, &mTransform, &mWorldBox);
      mWorldBox.mEmpty = 0;
    }
    mChanged = false;
  }
  out = mWorldBox;
}

void CvMObject::GetTransform(CvMatrix& out) {
  mTransform.m[15] = 1.0;
  out = mTransform;
}

// Forcing the last column keeps the matrix affine whatever the caller passes. No undo copy is
// taken here, so a caller that wants undo calls SaveForUndo first.
void CvMObject::SetTransform(const CvMatrix& m) {
  mTransform = m;
  mTransform.m[3] = 0.0;
  mTransform.m[7] = 0.0;
  mTransform.m[11] = 0.0;
  mTransform.m[15] = 1.0;
  InvalidateTransform();
}

// The inverse is worked out on the first request after a change. Code that writes mTransform
// directly must call InvalidateTransform, or the old inverse is returned.
void CvMObject::GetInverseTransform(CvMatrix& out) {
  if (mInverseDirty) {
    CvMatrixInverse(&mTransform, &mInverseTransform);
    mInverseDirty = false;
  }
  out = mInverseTransform;
}

void CvMObject::AssignSaveNumbers(int& counter) {
  mSaveNumber = counter;
  ++counter;
}

// For example, n = 5 (binary 101) gives maximum x, minimum y and maximum z. HitTestBoundsHandles
// takes the sides back out of n with the same bits.
CvVec3 CvMObject::HandleCorner(const CvBox& box, int n) {
  return {(n & 4) ? box.mMax.x : box.mMin.x, (n & 2) ? box.mMax.y : box.mMin.y, (n & 1) ? box.mMax.z : box.mMin.z};
}

void CvMObject::EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* /*target*/) {
  if (!IsSelected()) return;
  const CvVec3 origin{0.0, 0.0, 0.0};
  // Both ends are the local origin, so this is a segment without length that marks a single point.
  CvAppendObjectSegment(list, mTransform, matrix, origin, origin, kCvSegOrigin);
}

void CvMObject::EmitBoundsSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix) {
  CvBox box;
  GetBoundingBox(box);
  if (CvFailed() || box.mEmpty != 0) return;
  CvVec3 from[12];
  CvVec3 to[12];
  BoxEdges(box, from, to);
  for (int i = 0; i < 12; ++i) {
    if (!CvAppendObjectSegment(list, mTransform, matrix, from[i], to[i], kCvSegBoxEdge)) return;
  }
}

void CvMObject::BoxEdges(const CvBox& box, CvVec3 from[12], CvVec3 to[12]) {
  const double lo[3] = {box.mMin.x, box.mMin.y, box.mMin.z};
  const double hi[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
  int n = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // u and v are the two axes other than the edge's own, lower one first: 1 and 2 for x, 0 and 2
    // for y, 0 and 1 for z. Edge 0 thus runs along x from (max, max, max) to (min, max, max).
    const int u = axis == 0 ? 1 : 0;
    const int v = axis == 2 ? 1 : 2;
    for (int su = 1; su >= 0; --su) {
      for (int sv = 1; sv >= 0; --sv) {
        double a[3];
        double b[3];
        a[u] = b[u] = su ? hi[u] : lo[u];
        a[v] = b[v] = sv ? hi[v] : lo[v];
        a[axis] = hi[axis];
        b[axis] = lo[axis];
        from[n] = CvVec3{a[0], a[1], a[2]};
        to[n] = CvVec3{b[0], b[1], b[2]};
        ++n;
      }
    }
  }
}

void CvMObject::ProjectToScreen(const CvMatrix& screen, bool project) {
  if (!project) return;
  CvBox box;
  GetBoundingBox(box);
  if (box.mEmpty != 0) {
    // The negative depth makes the hit test skip every point, so positions from an earlier,
    // non-empty box cannot be picked.
    for (CvVec3& p : mBoxScreen) p = {0.0, 0.0, -1.0};
    for (CvVec3& p : mHandleScreen) p = {0.0, 0.0, -1.0};
    return;
  }
  CvMatrix m;
  CvMatrixMultiply(&screen, &mTransform, &m);  // mTransform acts first
  for (int n = 0; n < 8; ++n) ProjectPoint(m, HandleCorner(box, n), mBoxScreen[n]);
  CvVec3 handles[6];
  CvBoxHandlePoints(&box, handles, false, false);
  for (int i = 0; i < 6; ++i) ProjectPoint(m, handles[i], mHandleScreen[i]);
}

// Tests the screen positions ProjectToScreen left behind, so that must have run for the current
// view and placement. The ends a and b go through this object's inverse only, and so are expected
// in its parent's space.
CvMObject* CvMObject::HitTestBoundsHandles(int32_t windowPoint, const CvVec3& a, const CvVec3& b, double* outT,
                                           int sides[7]) {
  if (!IsSelected()) return nullptr;
  CvMatrix inv;
  GetInverseTransform(inv);
  CvVec3 la;
  CvVec3 lb;
  CvMatrixTransformPoint(&inv, &a, &la);
  CvMatrixTransformPoint(&inv, &b, &lb);

  const double x = CvWindowPointX(windowPoint);
  const double y = CvWindowPointY(windowPoint);
  const double r = 4.0 * CvTreePickSettingsOf(*this).mMagnification;
  auto counts = [&](const CvVec3& s) { return s.z >= 0.0 && std::fabs(s.x - x) <= r && std::fabs(s.y - y) <= r; };

  bool hit = false;
  double bestDepth = 0.0;
  int winner = -1;  // corner 0..7, or 8 + handle index
  for (int n = 0; n < 8; ++n) {
    const CvVec3& s = mBoxScreen[n];
    if (!counts(s)) continue;
    // The nearest point wins. The strict comparison keeps the earlier one on equal depth, so a
    // corner beats a face handle at the same depth.
    if (!hit || s.z < bestDepth) {
      hit = true;
      bestDepth = s.z;
      winner = n;
      sides[0] = (n >> 2) & 1;
      sides[1] = (n >> 1) & 1;
      sides[2] = n & 1;
    }
  }
  sides[3] = sides[4] = sides[5] = 0;
  if (!CvPrefBlueHandle()) {
    for (int i = 0; i < 6; ++i) {
      const CvVec3& s = mHandleScreen[i];
      if (!counts(s)) continue;
      if (!hit || s.z < bestDepth) {
        hit = true;
        bestDepth = s.z;
        winner = 8 + i;
        // An earlier handle may already have marked its axis, so all three are cleared first. For
        // i = 3, i / 2 marks sides[4] (y) and i & 1 sets sides[6] to 1, the +y handle.
        sides[3] = sides[4] = sides[5] = 0;
        sides[3 + i / 2] = 1;
        sides[6] = i & 1;
      }
    }
  }
  if (!hit) return nullptr;

  // The stored screen points cannot be measured along the pick line, so the winner's position is
  // taken again from the local box.
  CvBox box;
  GetBoundingBox(box);
  CvVec3 p;
  if (winner < 8) {
    p = {sides[0] ? box.mMax.x : box.mMin.x, sides[1] ? box.mMax.y : box.mMin.y, sides[2] ? box.mMax.z : box.mMin.z};
  } else {
    CvVec3 handles[6];
    CvBoxHandlePoints(&box, handles, false, false);
    p = handles[winner - 8];
  }
  CvVec3 ab;
  CvVec3 ap;
  CvVec3Sub(&lb, &la, &ab);
  CvVec3Sub(&p, &la, &ap);
  const double len = CvVec3Length(&ab);
  CvVec3 u = ab;
  CvVec3Normalize(&u);
  // (P - a) . u measured in units of |b - a|: 0 at a, 1 at b.
  *outT = CvVec3Dot(&ap, &u) / len;
  return this;
}

// Per axis, sides is 0 when the minimum side is dragged and 1 for the maximum side; other values
// leave that axis undragged. The entries are changed in place when a side crosses over. The result
// is true only if that happened and the new transform was accepted.
bool CvMObject::DragBoundsHandle(const CvBox& startBox, const CvMatrix& startTransform, const CvVec3& d,
                                 int sides[3], bool uniform) {
  double lo[3] = {startBox.mMin.x, startBox.mMin.y, startBox.mMin.z};
  double hi[3] = {startBox.mMax.x, startBox.mMax.y, startBox.mMax.z};
  const double dd[3] = {d.x, d.y, d.z};
  double anchor[3];
  double size[3];
  for (int i = 0; i < 3; ++i) {
    // The side opposite the dragged one stays fixed. It is chosen before any crossing below and is
    // not changed by one.
    anchor[i] = sides[i] == 1 ? lo[i] : hi[i];
    size[i] = hi[i] - lo[i];
  }
  const double l = 0.001 * (size[0] + size[1] + size[2]);
  const double m = 0.1 * l;

  bool switched = false;
  for (int i = 0; i < 3; ++i) {
    if (sides[i] == 0) {
      lo[i] += dd[i];
      if (lo[i] + l > hi[i] && size[i] >= m) {
        sides[i] = 1;
        lo[i] = hi[i] - 1.1 * l;
        switched = true;
      }
    } else if (sides[i] == 1) {
      hi[i] += dd[i];
      // For a box from 0 to 10 on each axis, l is 0.03. Dragging the maximum by -12 gives -2, so
      // the side becomes 0 and hi is set to 0.033; the factor 0.0033 is then raised to 0.01.
      if (hi[i] < lo[i] + l && size[i] >= m) {
        sides[i] = 0;
        hi[i] = lo[i] + 1.1 * l;
        switched = true;
      }
    }
  }

  double scale[3];
  for (int i = 0; i < 3; ++i) {
    // An axis much thinner than the rest keeps factor 1, which avoids dividing by almost nothing.
    // Sizes 10, 10, 0 give m = 0.002, so z is left unscaled.
    scale[i] = size[i] < m ? 1.0 : (hi[i] - lo[i]) / size[i];
    if (scale[i] < 0.01) scale[i] = 0.01;
  }
  if (uniform) {
    const double average = (scale[0] + scale[1] + scale[2]) / 3.0;
    double s;
    // Growing takes the largest factor and shrinking the smallest, so the dragged axis decides
    // over those left at 1. Factors 1.5, 1, 1 give 1.5, and 0.5, 1, 1 give 0.5.
    if (average > 1.0 && !switched) {
      s = std::fmax(scale[0], std::fmax(scale[1], scale[2]));
    } else {
      s = std::fmin(scale[0], std::fmin(scale[1], scale[2]));
    }
    scale[0] = scale[1] = scale[2] = s;
  }

  // p -> start transform (A + S (p - A)): translate by -A, scale, translate
  // by A, then the start transform.
  const CvVec3 a{anchor[0], anchor[1], anchor[2]};
  const CvVec3 minusA{-anchor[0], -anchor[1], -anchor[2]};
  CvMatrix t;
  CvMatrixTranslateBefore(&startTransform, &a, &t);
  CvMatrixScaleBefore(&t, scale[0], scale[1], scale[2], &t);
  CvMatrixTranslateBefore(&t, &minusA, &t);

  const CvVec3 sizes{size[0], size[1], size[2]};
  CvVec3 moved;
  CvMatrixTransformVector(&t, &sizes, &moved);
  // A box without size along an axis it is dragged on gives no finite
  // scale; it is refused like any other degenerate result.
  const bool finite = std::isfinite(scale[0]) && std::isfinite(scale[1]) && std::isfinite(scale[2]);
  // Writing the length test as a negated >= also refuses NaN, which fails every comparison. The
  // check comes before SetTransform, so a refused drag leaves the object's transform as it was.
  if (!finite || !(CvVec3Length(&moved) >= 1e-12)) {
    CvBeep();
    return false;
  }
  SetTransform(t);
  return switched;
}

uint32_t CvNextSelectSequence() {
  // A clock can stand still between two selections made by one command and
  // can jump back; a running number orders them strictly.
  static uint32_t sequence = 0;
  // The first number handed out is 1, so the initial mSelectTime of 0 marks an object that has not
  // been selected through SetSelected.
  return ++sequence;
}

// Selecting an already selected object gives it a new number and makes it the latest; deselecting
// keeps the old number.
void CvMObject::SetSelected(bool on) {
  SetSelectedFlag(on);
  if (on) mSelectTime = CvNextSelectSequence();
}
