// Scale, axis scale, rotate-with-bend, extrude and extend of the element
// selection.
#include "tools/CvQTrackSc.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvObjectView.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackGeom.h"
#include "view/CvQView.h"

namespace {

// The first 4 pixels of a drag (in x plus y) do nothing yet.
bool PastFirstStep(int32_t from, int32_t to) {
  // The band is a diamond: 2 pixels right and 2 down pass, 3 pixels along one axis do not. Callers
  // compare with mCurPoint, which they leave alone while this answers false, so slow movements add
  // up from the press.
  return std::abs(CvPackedX(to) - CvPackedX(from)) + std::abs(CvPackedY(to) - CvPackedY(from)) >= 4;
}

using cvm::Add;
using cvm::Dot;
using cvm::Sub;
using cvtrack::MeshDirection;
using cvtrack::MeshPoint;
using cvtrack::Turned;

// The lower limit keeps the set from collapsing to a point or turning inside out: a drag left by
// half the viewport width asks for 1 - 2 = -1 and gets 0.05. There is no upper limit.
double ClampFactor(double f) { return f < 0.05 ? 0.05 : f; }

}  // namespace

void CvPlaceMoveVertex(CvQTrackRegionMesh* r, int index, bool soft, CvVec3 pos) {
  CvMVertex* v = soft ? r->mSoftVertices[index].mVertex : r->mCoreVertices[index];
  // This has to come before the mirror step, so that the partner of a centre vertex gets x = 0 as
  // well.
  if ((v->mFlags & kCvVtxCentre) != 0) pos.x = 0.0;
  if (r->mMirrorFollow) {
    const CvArray<CvMVertex*>& mirrors = soft ? r->mSoftMirrors : r->mCoreMirrors;
    CvMVertex* partner = index < mirrors.mCount ? mirrors[index] : nullptr;
    // The mark keeps one pass from mirroring onto the same partner twice. It lasts until
    // ClearMirrorFollowMarks, so a mark left from an earlier pass would make the partner stay
    // behind.
    if (partner != nullptr && (partner->mFlags & kCvVtxFollowed) == 0) {
      // The undo copies must be taken while the ring still has its old positions. After that, each
      // vertex the ring walk yields gets the same mirrored position and the mark.
      partner->SaveRingUndoCopies();
      const CvVec3 mirror{-pos.x, pos.y, pos.z};
      for (CvMVertex* m : CvMRingQuiet(partner)) {
        m->mPos = mirror;
        m->mFlags |= kCvVtxFollowed;
      }
    }
  }
  v->mPos = pos;
}

CvVec3 CvViewTurnAxis(CvQView* view) {
  if (view->GetReferenceMode() == kCvRefAxisPlane) {
    switch (view->GetReferenceAxis()) {
      case 1: return CvVec3{1, 0, 0};
      case 2: return CvVec3{0, 1, 0};
      default: return CvVec3{0, 0, 1};
    }
  }
  CvVec3 eye, target;
  view->GetEyeAndTarget(&eye, &target);
  CvVec3 d = Sub(target, eye);
  CvVec3Normalize(&d);
  return d;
}

// ---------------------------------------------------------------------------
// Scale

CvQTrackScale::CvQTrackScale() { mTransformKind = 3; }

// The first accepted step settles the axes and the records; later steps go straight to ScaleDrag.
// That method is virtual, so the per-axis and rotation tools share this start and replace only the
// step.
bool CvQTrackScale::OnMouseMove(int32_t point, int32_t tick) {
  switch (mPhase) {
    case kCvRegionMove:
      if (!mMoved) {
        if (!PastFirstStep(mCurPoint, point)) return false;
        // The second preparation runs its own pick, so the mesh picked at the press is kept here
        // and put back afterwards.
        CvMMeshObj* picked = mPickMesh;
        ComputeAxes();
        // The moved set again, now that the drag has settled it, without a
        // second undo point.
        DeleteMoveRecords();
        const bool ok = PrepareMoveAgain();
        if (!ok || CvPending()) return false;
        mPickMesh = picked;
        mMoved = 1;
      }
      return ScaleDrag(point, tick);
    case kCvRegionSelect:
    case kCvRegionToggle:
    case 4:
      return RegionDrag(point, tick);
    default:
      CV_ASSERT(false);
      return false;
  }
}

void CvQTrackScale::ComputeAxes() {
  double a0 = 0.0, a1 = 0.0, a2 = 0.0;
  mView->GetAngles(&a0, &a1, &a2);
  CvMatrix rot;
  CvMatrixIdentity(&rot);
  CvMatrixRotateZ(&rot, a2, &rot);
  CvMatrixRotateX(&rot, a1, &rot);
  CvMatrixRotateY(&rot, a0, &rot);
  CvMatrix inverse;
  CvMatrixInverse(&rot, &inverse);
  if (mView->GetReferenceMode() == kCvRefAxisPlane) {
    const CvVec3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CvVec3 camera[3];
    for (int i = 0; i < 3; ++i) CvMatrixTransformVector(&rot, &world[i], &camera[i]);
    int first = 1, second = 2;  // axis 1: Y and Z
    const int axis = mView->GetReferenceAxis();
    if (axis == 2) first = 0, second = 2;
    if (axis == 3) first = 0, second = 1;
    // After the rotation, x is the horizontal screen direction, so its absolute value tells how
    // far a plane axis runs across the screen. On the ground plane (axis 2) without any turn, X
    // gives 1 and Z gives 0, so U is X; after a quarter turn about Y the two change places.
    const double h1 = std::fabs(camera[first].x);
    const double h2 = std::fabs(camera[second].x);
    // For axis 1 a tie changes nothing: Y stays U and Z stays V.
    int u = first, v = second;
    if (h2 > h1) {
      u = second;
      v = first;
    } else if (h1 == h2) {
      // A tie: Y for the front plane, Z for the ground plane.
      if (axis == 3) u = 1, v = 0;
      if (axis == 2) u = 2, v = 0;
    }
    mAxisU = world[u];
    mAxisV = world[v];
  } else {
    const CvVec3 sx{1, 0, 0};
    const CvVec3 sy{0, 1, 0};
    // The inverse rotation takes the screen's right and up directions back to the world, so the
    // frame lies flat to the view.
    CvMatrixTransformVector(&inverse, &sx, &mAxisU);
    CvMatrixTransformVector(&inverse, &sy, &mAxisV);
  }
  // Swapping U and V reverses N. That does not alter a scale, because ApplyScale uses each axis
  // twice in a product and the sign cancels.
  CvVec3Cross(&mAxisU, &mAxisV, &mAxisN);
}

bool CvQTrackScale::BeginStep(int32_t point) {
  // mCurPoint moves on only in EndStep, so a step that failed half-way does not count as done and
  // the same point is accepted again.
  if (point == mCurPoint || mPhase == kCvRegionIdle) return false;
  mMoved = 1;
  return true;
}

void CvQTrackScale::EndStep(int32_t point, int32_t tick) {
  DrawMoveOverlay();
  mCurPoint = point;
  mTick = tick;
}

bool CvQTrackScale::ScaleDrag(int32_t point, int32_t tick) {
  if (!BeginStep(point)) return false;
  CvRect rect;
  mView->GetViewportRect(&rect);
  // An empty viewport falls back to 1, which avoids a division by zero.
  const double w = rect.Width() > 0 ? rect.Width() : 1.0;
  // The factor comes from the whole distance since the press, not from the last step. With a
  // viewport 800 pixels wide, 100 pixels right give 1 + 400 / 800 = 1.5, and 100 pixels left give
  // 0.5.
  const double f = ClampFactor(1.0 + 4.0 * (CvPackedX(point) - CvPackedX(mStartPoint)) / w);
  if (!ApplyScale(f, f, f)) return false;
  const int16_t codes[6] = {17, 18, 19, 0, 0, 0};
  const double values[6] = {f * 100.0, f * 100.0, f * 100.0, 0, 0, 0};
  SetFeedback(codes, values);
  EndStep(point, tick);
  return !CvPending();
}

bool CvQTrackScale::ApplyScale(double a, double b, double c) {
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    CvMMeshObj* mesh = r->mMesh;
    // Marks are cleared before the pass so that each partner can be placed again, and after it so
    // that none are left for other code.
    mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    // The frame and the centre are kept in world coordinates, while vertex positions are in mesh
    // coordinates. Each record therefore needs its own converted copy.
    const CvVec3 u = MeshDirection(r->mWorldInv, mAxisU);
    const CvVec3 v = MeshDirection(r->mWorldInv, mAxisV);
    const CvVec3 n = MeshDirection(r->mWorldInv, mAxisN);
    const CvVec3 centre = MeshPoint(r->mWorldInv, mCentreCore);
    // Splits the offset from the centre into its parts along u, v and n and scales each part. This
    // gives the old position back at factors of 1 only while the three are perpendicular unit
    // vectors.
    auto scaled = [&](const CvVec3& o, double fa, double fb, double fc) {
      const CvVec3 d = Sub(o, centre);
      return Add(Add(Add(centre, cvm::Scale(u, fa * Dot(d, u))), cvm::Scale(v, fb * Dot(d, v))), cvm::Scale(n, fc * Dot(d, n)));
    };
    for (int i = 0; i < r->mCoreVertices.mCount; ++i) {
      CvPlaceMoveVertex(r, i, false, scaled(r->mCorePositions[i], a, b, c));
    }
    for (int i = 0; i < r->mSoftVertices.mCount; ++i) {
      const CvQTrackSoftVertex& s = r->mSoftVertices[i];
      const double w = s.mWeight;
      // The weight blends each factor towards 1: with a = 1.5, a weight of 0.5 gives 1.25, a
      // weight of 0 leaves the vertex in place and a weight of 1 moves it like the core.
      CvPlaceMoveVertex(r, i, true, scaled(s.mOrigin, (a - 1) * w + 1, (b - 1) * w + 1, (c - 1) * w + 1));
    }
    mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    mesh->InvalidateGeometry();
    if (CvFailed()) return false;
  }
  return true;
}

bool CvQTrackScaleAxes::ScaleDrag(int32_t point, int32_t tick) {
  if (!BeginStep(point)) return false;
  CvRect rect;
  mView->GetViewportRect(&rect);
  const double w = rect.Width() > 0 ? rect.Width() : 1.0;
  const double hgt = rect.Height() > 0 ? rect.Height() : 1.0;
  const int dx = CvPackedX(point) - CvPackedX(mStartPoint);
  const int dy = CvPackedY(point) - CvPackedY(mStartPoint);
  double h = ClampFactor(1.0 + 4.0 * dx / w);
  double v = ClampFactor(1.0 + 4.0 * dy / hgt);
  if (CvIsKeyDown(VK_SHIFT)) {
    // With equal motions in x and y the vertical factor is the one kept.
    if (std::abs(dy) < std::abs(dx)) {
      v = 1.0;
    } else {
      h = 1.0;
    }
  }
  // The factor 1 along mAxisN leaves the extent across the U-V plane as it was.
  if (!ApplyScale(h, v, 1.0)) return false;
  const int16_t codes[6] = {17, 18, 19, 0, 0, 0};
  const double values[6] = {h * 100.0, v * 100.0, 100.0, 0, 0, 0};
  SetFeedback(codes, values);
  EndStep(point, tick);
  return !CvPending();
}

// ---------------------------------------------------------------------------
// Rotation with bend

bool CvQTrackRotateVertices::ScaleDrag(int32_t point, int32_t tick) {
  if (point == mStartPoint) return false;
  if (!BeginStep(point)) return false;
  CvRect rect;
  mView->GetViewportRect(&rect);
  const double w = rect.Width() > 0 ? rect.Width() : 1.0;
  // A drag across the full viewport width is one full turn: 100 of 800 pixels give a quarter of
  // pi, or 45 degrees.
  double angle = (CvPackedX(point) - CvPackedX(mStartPoint)) * (2.0 * kCvPi) / w;
  if (CvIsKeyDown(VK_SHIFT)) {
    // Shift snaps to steps of 45 degrees. On the same 800 pixels, a drag of 60 is 27 degrees, or
    // 0.6 steps, and becomes 45; a drag of 40 is 0.4 steps and becomes 0.
    const double step = kCvPi / 4.0;
    angle = std::round(angle / step) * step;  // halves away from zero
  }
  mAngle = angle;
  ApplyRotation(angle);
  if (CvPending()) return false;
  // The angle as a turn about the reference axis.
  CvVec3 turn{0, 0, 0};
  const int axis = mView->GetReferenceMode() == kCvRefAxisPlane ? mView->GetReferenceAxis() : 3;
  if (axis == 1) turn.x = angle;
  else if (axis == 2) turn.y = angle;
  else turn.z = angle;
  if (gCvNumericInputHooks.mSetValues != nullptr) {
    gCvNumericInputHooks.mSetValues(3, turn.x, turn.y, turn.z);
    gCvNumericInputHooks.mSetValues(4, turn.x, turn.y, turn.z);
  }
  if (gCvNumericInputHooks.mShowValues != nullptr) gCvNumericInputHooks.mShowValues();
  EndStep(point, tick);
  return !CvPending();
}

bool CvQTrackRotateVertices::ApplyRotation(double x) {
  const CvVec3 axis = CvViewTurnAxis(mView);
  // CvBendRegionMesh divides by the angle to get the bend radius, so an angle near zero must not
  // reach it.
  if (std::fabs(x) < 1e-8) return false;
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    CvBendRegionMesh(r, axis, mPivotDir, mCentreInner, mCentreOuter, x, false);
    if (CvFailed()) return false;
  }
  return true;
}

void CvBendRegionMesh(CvQTrackRegionMesh* r, const CvVec3& axis, const CvVec3& pivotDir, const CvVec3& centreInner,
                      const CvVec3& centreOuter, double x, bool straight) {
  CvMMeshObj* mesh = r->mMesh;
  mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
  const CvVec3 a = MeshDirection(r->mWorldInv, axis);
  const CvVec3 p = MeshDirection(r->mWorldInv, pivotDir);
  const CvVec3 ci = MeshPoint(r->mWorldInv, centreInner);
  const CvVec3 co = MeshPoint(r->mWorldInv, centreOuter);
  // e is perpendicular to both the pivot direction and the turn axis; g is the part of the pivot
  // direction that is perpendicular to the axis. They become the direction to the bend centre and
  // the direction of the strip being bent.
  CvVec3 e, g;
  CvVec3Cross(&p, &a, &e);
  CvVec3Cross(&a, &e, &g);
  // With the pivot direction parallel to the axis there is nothing to bend, and e could not be
  // normalised. Both vectors become zero, the pivot falls on the outer centre, and the angle is no
  // longer a divisor.
  if (CvVec3Length(&e) < 1e-16 || straight) {
    e = g = CvVec3{0, 0, 0};
  } else {
    CvVec3Normalize(&e);
    CvVec3Normalize(&g);
    const CvVec3 span = Sub(ci, co);
    const double len = CvVec3Length(&span) * Dot(p, g);
    g = cvm::Scale(g, len);
    // The radius is the strip length divided by the angle, so the arc is as long as the strip was.
    // A length of 10 bent by 90 degrees gives a radius of about 6.37; a smaller angle gives a
    // larger radius and a flatter bend.
    e = cvm::Scale(e, len / x);
  }
  const CvVec3 pivot = Add(co, e);
  for (int i = 0; i < r->mCoreVertices.mCount; ++i) {
    const CvVec3 d = Sub(Sub(r->mCorePositions[i], g), pivot);
    CvPlaceMoveVertex(r, i, false, Add(Turned(d, a, -x), pivot));
  }
  for (int i = 0; i < r->mSoftVertices.mCount; ++i) {
    const CvQTrackSoftVertex& s = r->mSoftVertices[i];
    // A ring vertex is first pulled back along the strip by its weight's share, then swung along
    // the arc by the same share of the angle. Weight 0 gives the old position and weight 1 the
    // core's formula, so the ring joins up at both boundaries.
    const CvVec3 d = Sub(Sub(s.mOrigin, cvm::Scale(g, s.mWeight)), pivot);
    CvPlaceMoveVertex(r, i, true, Add(Turned(d, a, -x * s.mWeight), pivot));
  }
  mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
  mesh->InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Extrude and extend

CvQTrackExtrude::CvQTrackExtrude() { mTransformKind = 1; }

bool CvQTrackExtrude::OnMouseMove(int32_t point, int32_t tick) {
  switch (mPhase) {
    case kCvRegionMove:
      if (!mMoved) {
        if (!PastFirstStep(mCurPoint, point)) return false;
        // Meshes that bones deform are never extruded.
        if (mDocObj->SelectionTouchesBones(0)) return false;
        // The new elements must exist before the records are rebuilt, since the second preparation
        // collects what is to move from the selection.
        CreateNewElements();
        if (CvFailed()) return false;
        mTransformKind = 2;
        // The new elements are selected: the move takes the selection.
        DeleteMoveRecords();
        const uint8_t moveSelection = mMoveSelection;
        mMoveSelection = 1;
        const bool ok = PrepareMoveAgain();
        // The setting is put back before the result is tested, so a failed preparation does not
        // leave it switched on.
        mMoveSelection = moveSelection;
        if (!ok || CvPending() || mMeshMoves.mCount == 0) return false;
        if (mPickMesh == nullptr) mPickMesh = mMeshMoves[0]->mMesh;
        // The drag is relative: the anchor only gives the depth of the plane.
        mStart3D = mCentreCore;
        mCur3D = mCentreCore;
        // The anchor has just moved to another depth, so the world size of a pixel has to be
        // measured again there.
        mWorldPerPixel = mView->WorldPerPixel(mStartPoint, mStart3D);
        mMoved = 1;
      }
      return MoveSelection(point, tick);
    case kCvRegionSelect:
    case kCvRegionToggle:
    case 4:
      return RegionDrag(point, tick);
    default:
      CV_ASSERT(false);
      return false;
  }
}

void CvQTrackExtrude::CreateNewElements() {
  // The undo point belongs before the creation, because the second preparation sets none of its
  // own.
  mDocObj->CommitUndoPoint(false);
  if (CvFailed()) return;
  mDocObj->ExtendOrExtrude(1, 0.0);
}

void CvQTrackExtend::CreateNewElements() {
  mDocObj->CommitUndoPoint(false);
  if (CvFailed()) return;
  mDocObj->ExtendOrExtrude(0, -1.0);
}

// ---------------------------------------------------------------------------
// Makers

CvQTrack* CvMakeScaleTool() { return new (std::nothrow) CvQTrackScale(); }
// With nothrow, a maker answers null when memory runs out instead of throwing, so the caller has
// to test the result.
CvQTrack* CvMakeScaleAxesTool() { return new (std::nothrow) CvQTrackScaleAxes(); }
CvQTrack* CvMakeRotateVerticesTool() { return new (std::nothrow) CvQTrackRotateVertices(); }
CvQTrack* CvMakeExtrudeTool() { return new (std::nothrow) CvQTrackExtrude(); }
CvQTrack* CvMakeExtendTool() { return new (std::nothrow) CvQTrackExtend(); }
