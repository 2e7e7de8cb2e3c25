// The main view's hover feedback while no button is pressed: what lies
// under the mouse sets the cursor of the current tool, the status help and
// the numeric readout; the element a press would act on is outlined; the
// kept multi-click tools move their rubber bands after the mouse; the
// follow tool shows a vertex with its mirror partner; entering and leaving
// the window marks the view object hovered.
//
// The outlines are held segments of the view object: they are drawn over
// every frame shown from the stored frame, and go when the scene is drawn
// anew.
#include <wx/cursor.h>

#include <cmath>
#include <initializer_list>
#include <optional>

#include "app/CCommandIds.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMFace.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CvWxCursors.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "tools/CvQTrackSelectSupport.h"
#include "ui/CNumInputDialog.h"
#include "view/CvQView.h"

namespace {

bool IsIn(int t, std::initializer_list<int> ids) {
  for (int id : ids)
    if (id == t) return true;
  return false;
}

// The main frame's tool counts when there is a frame; the application state stands in without one.
int CurrentTool() {
  return gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetCurrentTool() : gAppState.mCurrentTool;
}

// Null both for a null tool and for a tool that does not implement the kept-tool operations, so
// one test by the caller covers both.
CvKeptToolOps* KeptOps(CvQTrack* tool) { return dynamic_cast<CvKeptToolOps*>(tool); }

// Whether the scene (kind 3) or the selection (kind 0) holds a bone object.
bool HoldsBone(CvMDocObj* scene, bool selectionOnly) {
  CvArray<CvMObject*> objects(16);
  if (selectionOnly) {
    scene->GetSelectedObjects(objects);
  } else {
    scene->CollectAllObjects(scene, objects);
  }
  // A failed collection also answers false, so a caller that must tell "no bone" from an error has
  // to ask CvFailed itself.
  if (CvFailed()) return false;
  for (int i = 0; i < objects.mCount; ++i) {
    if (objects[i] != nullptr && objects[i]->IsBoneObj()) return true;
  }
  return false;
}

// The object under the point and whether the press lands on one of its
// axis handles (sides 3 to 5 of the bounds-handle test).
CvMObject* PickObjectHandle(CvQView* view, CvMDocObj* scene, int32_t point, bool* onHandle) {
  // Both settings last until the function returns, so they cover the pick and nothing after it.
  cvtool::MousePickScope flag(scene);
  cvtool::BoneModScope boneMod(3);
  int sides[7] = {0, 0, 0, 0, 0, 0, 0};
  CvVec3 at;
  CvMObject* object = view->PickObject(scene->GetViewScene(), point, &at, sides);
  *onHandle = object != nullptr && (sides[3] != 0 || sides[4] != 0 || sides[5] != 0);
  return object;
}

// Gives 0 for no hit and for kinds outside 1 to 3, such as the 4 that bonePick in HoverAtPoint
// looks for.
int ElementCursor(int k) { return k == 1 ? 247 : k == 2 ? 248 : k == 3 ? 249 : 0; }

}  // namespace

// A captured mouse, a button held down or a drag in the driver each count as tracking; without a
// driver only the capture is asked.
bool CMorvexView::IsTrackingMouse() const {
  return HasCapture() || (mToolDriver != nullptr && (mToolDriver->AnyButtonDown() || mToolDriver->IsDragging()));
}

// Without a driver both coordinates are -1, which the sign test in HoverAt turns away, so
// RefreshHover then does nothing.
void CMorvexView::GetLastMousePoint(int* x, int* y) const {
  *x = mToolDriver != nullptr ? mToolDriver->LastMouseX() : -1;
  *y = mToolDriver != nullptr ? mToolDriver->LastMouseY() : -1;
}

// Repeats the hover feedback at the last known position, without a new mouse event.
void CMorvexView::RefreshHover() {
  int x = 0, y = 0;
  GetLastMousePoint(&x, &y);
  HoverAt(x, y);
}

// Takes window coordinates and turns them into render pixels before packing: with a render scale
// of 2, (100, 50) becomes (200, 100). A scale of 0 leaves them as they are. Negative positions
// stop here and are never packed.
void CMorvexView::HoverAt(int x, int y) {
  if (!mQView) return;
  const int scale = mQView->GetRenderScale();
  if (scale != 0) {
    x *= scale;
    y *= scale;
  }
  if (x < 0 || y < 0) return;
  HoverAtPoint(CvPackWindowPoint(x, y));
}

// Expects a packed point in render pixels. The held keys settle the tool, the pick settles the
// element kind k, and the two together choose the cursor, the help text and the readout. A failed
// pick returns early, so the cursor, mHoverCursor and mHoverHelp keep the values of the last hover
// that succeeded.
void CMorvexView::HoverAtPoint(int32_t point) {
  // 1.
  if (mDocument == nullptr || !mQView) return;
  CvMDocObj* scene = mDocument->GetDocObj();
  if (scene == nullptr) return;
  if (CvPackedX(point) < 0 || CvPackedY(point) < 0 || mQView->IsFitPending()) return;
  CvViewScene* vs = scene->GetViewScene();
  const bool alt = CvIsKeyDown(VK_MENU);
  const bool ctrl = CvIsKeyDown(VK_CONTROL);
  const bool shift = CvIsKeyDown(VK_SHIFT);

  // 2. The tool a press would start.
  int t = ToolForHeldKeys(CurrentTool());
  // These two lines change t after the general key mapping, and the rest of the method goes by t,
  // not by the tool set in the frame. With Ctrl held, the lasso therefore takes the region branch
  // below and not its own.
  if (alt && t == kCmdToolPaint) t = kCmdToolEyedropper;
  if (ctrl && IsIn(t, {kCmdToolFence, kCmdToolStroke, kCmdToolLasso})) t = kCmdToolRegionSmall;

  // 3. What lies under the mouse.
  CvMObject* hit = nullptr;
  int k = 0;
  int handleCursor = -1;
  {
    // The inner block ends both settings before the later picks, which open scopes of their own.
    // The optional lets bone mode 3 be set for two tools only and still last until the end of the
    // block.
    cvtool::MousePickScope flag(scene);
    std::optional<cvtool::BoneModScope> boneMod;
    if (IsIn(t, {kCmdToolSelect, kCmdToolRotate})) boneMod.emplace(3);
    uint8_t selected = 0;
    CvVec3 at;
    int flagOut = 0;
    // The pick runs whether or not BeginGL returned true, but only a true result is paired with
    // EndGL.
    const bool taken = BeginGL();
    hit = mQView->PickElement(vs, point, &k, &selected, &at, &flagOut);
    if (taken) EndGL();
    if (CvFailed()) return;
    // The cursor choice below goes by k, so a kind without an object must not be left in it.
    if (hit == nullptr) k = 0;
  }
  const int handle = mQView->HitAxisHandle(point);
  // Handles 1 to 3 give the cursors 554 to 556. Any other result leaves handleCursor at -1, which
  // withHandle reads as no handle.
  if (handle >= 1 && handle <= 3) handleCursor = 553 + handle;

  // 4.
  if (hit != nullptr && hit->IsBoneObj() &&
      IsIn(t, {kCmdToolExtrude, kCmdToolExtend, kCmdToolConnect, kCmdToolPolyline, kCmdToolRectProject,
               kCmdToolCircleProject, kCmdToolKnife, kCmdToolScissors})) {
    // For these tools a bone counts as no element: the connect tool over a bone, for example, gets
    // ElementCursor(0), which is 0.
    k = 0;
  }
  const bool refused = IsToolRefused(t);
  int first = 0, meshes = 0;
  scene->CountMeshesWithSelection(&first, &meshes);

  // 5. The cursor of the tool and the hit.
  auto withHandle = [&](int c) { return handleCursor != -1 ? handleCursor : c; };
  // A second pick that looks for a bone's influence zone (mode 2) or a bone
  // (mode 3).
  auto bonePick = [&](int mode) {
    cvtool::MousePickScope flag(scene);
    // The argument is used both ways: the wanted mode goes in and the kind found comes out.
    int m = mode;
    uint8_t selected = 0;
    CvVec3 at;
    int flagOut = 0;
    const bool taken = BeginGL();
    mQView->PickElement(vs, point, &m, &selected, &at, &flagOut);
    if (taken) EndGL();
    // A failed pick also gives false, so the callers that can go on to set a cursor ask CvFailed
    // afterwards.
    return !CvFailed() && m == 4;
  };
  int c = 0;
  int help = 0;
  bool failed = false;
  // A refused tool is tested first, so its cursor wins over whatever lies under the mouse.
  if (refused) {
    c = 500;
  } else if (IsIn(t, {kCmdToolExtrude, kCmdToolExtend})) {
    c = withHandle(ElementCursor(k));
  } else if (IsIn(t, {kCmdToolRegionSmall, kCmdToolRegionMedium, kCmdToolRegionLarge, kCmdToolRegionHard})) {
    c = withHandle(ElementCursor(k));
    // Asked after the element cursor is chosen, so a hit on an influence zone replaces even a
    // handle cursor.
    if (bonePick(2)) {
      c = 287;
      help = 33887;
    }
    failed = CvFailed();
  } else if (IsIn(t, {kCmdToolPolyline, kCmdToolRectProject, kCmdToolCircleProject})) {
    CvQTrack* kept = mToolDriver->KeptTool();
    // A point the kept tool already has under the mouse is treated like an element of kind 1 and
    // gets cursor 270, whatever the first pick found.
    if (CvKeptToolOps* ops = KeptOps(kept); ops != nullptr && ops->PointIndexAt(point) >= 0) k = 1;
    c = k == 1 ? 270 : k == 2 ? (ctrl ? 271 : 267) : k == 3 ? (ctrl ? 272 : 267) : 267;
  } else if (IsIn(t, {kCmdToolRect, kCmdToolCircle, kCmdToolSymRect, kCmdToolSymCircle, kCmdToolCube, kCmdToolCylinder,
                      kCmdToolSphere, kCmdToolCone, kCmdToolSymCube, kCmdToolSymCylinder, kCmdToolSymSphere,
                      kCmdToolSymCone})) {
    c = 267;
  } else if (t == kCmdToolRotate) {
    bool onHandle = false;
    PickObjectHandle(mQView.get(), scene, point, &onHandle);
    failed = CvFailed();
    // A handle comes before an element, and an element before empty space. The bone pick that
    // follows changes only the help text, never this cursor.
    c = onHandle ? 498 : (k >= 1 && k <= 3 ? 286 : 283);
    if (!failed && bonePick(3)) help = 61964;
    // An error of the first pick must survive the second test, so the two are joined and not
    // overwritten.
    failed = failed || CvFailed();
  } else if (t == kCmdToolRotateAtPoint) {
    c = handleCursor != -1 ? 498 : 283;
  } else if (t == kCmdToolManga) {
    c = k == 1 ? 247 : 0;
  } else if (t == kCmdToolMagicWand) {
    c = 332;
  } else if (t == kCmdToolKnife) {
    c = 414;
  } else if (t == kCmdToolFence) {
    c = 426;
  } else if (t == kCmdToolScale) {
    c = k == 1 ? 288 : k == 2 ? 289 : k == 3 ? 290 : 287;
  } else if (t == kCmdToolScaleAxes) {
    c = withHandle(k == 1 ? 292 : k == 2 ? 293 : k == 3 ? 294 : 291);
  } else if (t == kCmdToolStroke) {
    c = 557;
  } else if (t == kCmdToolSelect) {
    bool onHandle = false;
    CvMObject* object = PickObjectHandle(mQView.get(), scene, point, &onHandle);
    failed = CvFailed();
    if (object == nullptr) {
      c = k >= 1 && k <= 3 ? 249 : 0;
    } else if (onHandle) {
      // Shift is tested first, so the selection is searched for bones only when Shift is up.
      c = (!shift && HoldsBone(scene, true)) ? 458 : 294;
    } else {
      c = 292;
    }
  } else if (t == kCmdToolLasso) {
    c = shift ? 274 : k == 1 ? 276 : k == 2 ? 277 : k == 3 ? 278 : 273;
  } else if (t == kCmdToolScissors) {
    if (!ctrl) {
      c = k == 1 ? 253 : k == 2 ? 234 : 0;
    } else {
      // With Ctrl the tool needs the line itself and its mesh, not only the kind k, so it picks
      // again. Cursor 255 appears only when the mesh reports that the two faces at this line can
      // be joined.
      CvMLine* line = nullptr;
      CvVec3 at;
      CvMObject* object = nullptr;
      {
        cvtool::MousePickScope flag(scene);
        object = mQView->PickWithFilter(vs, point, &at, nullptr, &line, nullptr);
      }
      failed = CvFailed();
      auto* mesh = dynamic_cast<CvMMeshObj*>(object);
      c = (!failed && mesh != nullptr && line != nullptr && mesh->CanJoinToQuad(line)) ? 255 : 0;
    }
  } else if (t == kCmdToolHand) {
    c = 245;
  } else if (t == kCmdToolMagnify) {
    c = alt ? 257 : 256;
  } else if (t == kCmdToolEyedropper) {
    c = 258;
  } else if (t == kCmdToolPaint) {
    c = ctrl ? ElementCursor(k) : 259;
  } else if (IsIn(t, {kCmdToolMatchPos, kCmdToolConnect})) {
    c = ElementCursor(k);
  } else if (t == kCmdToolOrbit) {
    c = 279;
  } else if (t == kCmdToolZoom) {
    c = 303;
  } else if (t == kCmdToolVertexRotate) {
    c = withHandle(k == 1 ? 284 : k == 2 ? 285 : k == 3 ? 286 : 283);
    // The bone pick comes last here as well, so cursor 363 replaces a handle or element cursor.
    if (bonePick(3)) c = 363;
    failed = CvFailed();
  }
  // A pick that failed leaves the cursor as it was.
  if (failed) return;

  // 6.
  SetCursor(CvWxLoadCursor(c));
  mHoverCursor = c;

  // 7. Status help.
  if (gAppState.mMainFrame != nullptr) {
    // The tool's own help is shown first on each hover; a bone text comes after it so that it is
    // the one left standing.
    gAppState.mMainFrame->ShowToolHelp();
    if (help != 0) gAppState.mMainFrame->ShowCommandHelp(help);
  }
  mHoverHelp = help;

  // 8. The live position of the projection tools.
  if (!refused && IsIn(t, {kCmdToolPolyline, kCmdToolRectProject, kCmdToolCircleProject})) {
    CNumInputDialog* window = CNumInputDialog::Get();
    if (mToolDriver->KeptTool() == nullptr) {
      CvVec3 p{0, 0, 0};
      // A result other than 0 means that the ray gave no point on the plane; the readout then
      // shows the origin, and the error state is cleared so that a miss does not count as a
      // failure later.
      if (mQView->MouseRayOnAxisPlane(point, vs, &p) != 0) p = CvVec3{0, 0, 0};
      CvClearError();
      if (window != nullptr) {
        window->SetLiveValue(1, &p.x);
        window->ShowLiveValues();
      }
    } else if (mHoverPointChanged) {
      // With a kept tool the position comes from TrackPolylineRubber. The flag is used up even
      // when the number window is closed, so a window opened later waits for the next movement.
      mHoverPointChanged = 0;
      if (window != nullptr) {
        window->SetLiveValue(1, &mHoverPoint.x);
        window->ShowLiveValues();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Rubber bands of the kept tools

namespace {

// The scene position the band was moved to. It is the origin when the ray missed the plane and no
// element gave a position; onPlane speaks of the ray alone, so it can be false beside a point
// taken from an element.
struct RubberResult {
  CvVec3 point{0, 0, 0};
  bool onPlane = false;
};

}  // namespace

// Moves the rubber band of a kept tool to the mouse.
static RubberResult MoveRubber(CMorvexView* view, CvQTrack* tool, int32_t point, bool constrain) {
  RubberResult r;
  CvKeptToolOps* ops = KeptOps(tool);
  CvQView* qv = view->GetQView();
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  if (ops == nullptr || qv == nullptr || scene == nullptr) return r;
  CvViewScene* vs = scene->GetViewScene();
  // A band still on screen is drawn once more at its old end to take it off. This has to happen
  // before SetRubberEnd, or the old band could no longer be matched.
  if (ops->MarksShown()) {
    const bool taken = view->BeginGL();
    ops->DrawRubber();
    if (taken) view->EndGL();
    ops->SetMarksShown(false);
  }
  r.onPlane = qv->MouseRayOnAxisPlane(point, vs, &r.point) == 0;
  if (!r.onPlane) r.point = CvVec3{0, 0, 0};
  // The band is drawn to this window point, while r.point is the scene position handed back.
  // Constrain45 moves only the window point, an element hit only r.point, and a snap moves both.
  int32_t end = point;
  if (constrain && CvIsKeyDown(VK_SHIFT)) {
    end = ops->Constrain45(point);
  } else if (!CvIsKeyDown(VK_CONTROL) && (qv->GetAxisView() != -1 || CvIsKeyDown(VK_MENU))) {
    int mode = 0;
    uint8_t selected = 0;
    CvVec3 at;
    int flag = 0;
    CvMObject* hit = nullptr;
    {
      cvtool::MousePickScope pick(scene);
      const bool taken = view->BeginGL();
      hit = qv->PickElement(vs, point, &mode, &selected, &at, &flag);
      if (taken) view->EndGL();
    }
    // The position of a kind 1 element is taken as it is; only a point on the plane goes through
    // SnapVector, and its projection then becomes the end of the band.
    if (hit != nullptr && mode == 1) {
      r.point = at;
    } else if (r.onPlane) {
      CvVec3 snapped = r.point;
      tool->SnapVector(&snapped);
      r.point = snapped;
      qv->ProjectPoint2D(snapped, &end);
    }
  }
  ops->SetRubberEnd(end);
  const bool taken = view->BeginGL();
  ops->DrawRubber();
  if (taken) view->EndGL();
  // Tells the next call that there is a band to take off first.
  ops->SetMarksShown(true);
  view->RedrawOverlay();
  return r;
}

// Kept tools that no longer belong to the current tool are ended before one is chosen, so
// switching from the polyline to the fence leaves no polyline band behind. The new position is
// stored for the readout in HoverAtPoint.
void CMorvexView::TrackPolylineRubber(int32_t point) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr || !mQView) return;
  const int t = CurrentTool();
  CvQTrackDriver& d = *mToolDriver;
  if (d.KeptTool() != nullptr && t != kCmdToolPolyline) {
    d.EndKeptTool(d.KeptTool());
    RedrawOverlay();
  }
  if (d.KeptFence() != nullptr && t != kCmdToolFence) {
    d.EndKeptTool(d.KeptFence());
    RedrawOverlay();
  }
  CvQTrack* tool = t == kCmdToolPolyline ? d.KeptTool() : t == kCmdToolFence ? d.KeptFence() : nullptr;
  if (tool == nullptr) return;
  const RubberResult r = MoveRubber(this, tool, point, true);
  const double dx = r.point.x - mHoverPoint.x, dy = r.point.y - mHoverPoint.y, dz = r.point.z - mHoverPoint.z;
  // Differences up to 1e-8 count as no movement: going from (1, 0, 0) to (1, 0, 1e-9) leaves the
  // stored point and the flag alone.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > 1e-8) {
    mHoverPoint = r.point;
    mHoverPointChanged = 1;
  }
}

// Ends the kept follow, connect and match tools that the current tool does not allow, then moves
// the band of the one that remains. Connect and match survive a change to the hand, magnify or
// paint tool; follow is ended by any tool other than its own.
void CMorvexView::TrackManipulator(int32_t point) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr || !mQView) return;
  const int t = CurrentTool();
  CvQTrackDriver& d = *mToolDriver;
  if (d.KeptFollow() != nullptr && t != kCmdToolManga) {
    d.EndKeptTool(d.KeptFollow());
    RedrawOverlay();
  }
  const bool viewTool = IsIn(t, {kCmdToolHand, kCmdToolMagnify, kCmdToolPaint});
  if (d.KeptConnect() != nullptr && !viewTool && t != kCmdToolConnect) {
    d.EndKeptTool(d.KeptConnect());
    RedrawOverlay();
  }
  // A kept match also lives on under the connect tool, where the choice below puts it before a
  // kept connect.
  if (d.KeptMatch() != nullptr && !viewTool && !IsIn(t, {kCmdToolMatchPos, kCmdToolConnect})) {
    d.EndKeptTool(d.KeptMatch());
    RedrawOverlay();
  }
  // The view tools keep the connect or match tool alive but do not move its band.
  if (viewTool) return;
  CvQTrack* tool = d.KeptFollow() != nullptr ? d.KeptFollow() : d.KeptMatch() != nullptr ? d.KeptMatch() : d.KeptConnect();
  if (tool == nullptr) {
    // Every kept tool ended above: nothing follows the mouse any more.
    return;
  }
  // Only the follow tool passes true, so Shift holds the band to 45-degree steps there and has no
  // such effect for match and connect.
  MoveRubber(this, tool, point, tool == d.KeptFollow());
}

// ---------------------------------------------------------------------------
// Mirror partner of the follow tool

void CMorvexView::EraseMirrorHighlight() {
  if (!mMirrorShown || !mQView) return;
  // Toggling with the same ends and kind that drew the segment takes it off, so mMirrorSegment
  // must not change while mMirrorShown is set.
  mQView->ToggleHeldSegment(mMirrorSegment[0], mMirrorSegment[1], 11);
  mMirrorShown = 0;
  mMirrorPick = nullptr;
  RedrawHeldOverlay();
}

void CMorvexView::HighlightMirrorPick(int32_t point) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr || !mQView) return;
  if (CurrentTool() != kCmdToolManga) {
    EraseMirrorHighlight();
    return;
  }
  CvMDocObj* scene = mDocument->GetDocObj();
  CvViewScene* vs = scene->GetViewScene();
  CvMVertex* vertex = nullptr;
  CvVec3 at;
  CvMObject* object = nullptr;
  {
    cvtool::MousePickScope pick(scene);
    object = mQView->PickWithFilter(vs, point, &at, &vertex, nullptr, nullptr);
  }
  if (CvFailed()) return;
  CvMVertex* partner = (object != nullptr && vertex != nullptr) ? vertex->mPartner : nullptr;
  // A vertex without a partner counts as no pick. The pointer is kept only for comparing with the
  // next pick and is never followed.
  const void* picked = partner != nullptr ? vertex : nullptr;
  if (mMirrorShown && picked == mMirrorPick) return;
  // The old segment goes before its stored ends are overwritten. A redraw is needed here only when
  // no new segment follows, since drawing a new one ends with its own.
  if (mMirrorShown) {
    mQView->ToggleHeldSegment(mMirrorSegment[0], mMirrorSegment[1], 11);
    mMirrorShown = 0;
    if (picked == nullptr) RedrawHeldOverlay();
  }
  mMirrorPick = picked;
  if (picked == nullptr) return;
  CvMatrix world, inverse;
  scene->GetWorldTransform(object, &world, &inverse);
  CvMatrixTransformPoint(&world, &vertex->mPos, &mMirrorSegment[0]);
  // The partner can belong to another mesh with its own transform. If no mesh is found, world
  // still holds the transform of the picked object and is used for both ends.
  CvMObject* partnerMesh = scene->FindMeshOfElement(nullptr, nullptr, partner);
  if (partnerMesh != nullptr) scene->GetWorldTransform(partnerMesh, &world, &inverse);
  CvMatrixTransformPoint(&world, &partner->mPos, &mMirrorSegment[1]);
  // The view object draws kind 11 in window coordinates.
  CvVec3 a, b;
  mQView->ProjectPoint(mMirrorSegment[0], &a);
  mQView->ProjectPoint(mMirrorSegment[1], &b);
  mMirrorSegment[0] = CvVec3{a.x, a.y, 0.0};
  mMirrorSegment[1] = CvVec3{b.x, b.y, 0.0};
  mQView->ToggleHeldSegment(mMirrorSegment[0], mMirrorSegment[1], 11);
  mMirrorShown = 1;
  RedrawHeldOverlay();
}

// ---------------------------------------------------------------------------
// Pre-highlight

void CMorvexView::UpdatePreHighlight(int32_t point) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr || !mQView) return;
  if (gGlobals.mPrefs == nullptr || gGlobals.mPrefs->mHilite == 0) return;
  CvMDocObj* scene = mDocument->GetDocObj();
  const int t = CurrentTool();
  if (!IsIn(t, {kCmdToolExtrude, kCmdToolExtend, kCmdToolMatchPos, kCmdToolConnect, kCmdToolRegionSmall,
                kCmdToolRegionMedium, kCmdToolRegionLarge, kCmdToolRegionHard, kCmdToolScale, kCmdToolScaleAxes,
                kCmdToolLasso, kCmdToolVertexRotate})) {
    // The order matters: DrawPreHighlight takes the outline off by toggling it, and it returns at
    // once when mPreHighlight is already null.
    if (mPreHighlight != nullptr) {
      DrawPreHighlight();
      mPreHighlight = nullptr;
      RedrawHeldOverlay();
    }
    return;
  }
  // 1.
  CvMVertex* vertex = nullptr;
  CvMLine* line = nullptr;
  CvMFace* face = nullptr;
  CvVec3 at, local;
  uint8_t selected = 0;
  CvMObject* object = nullptr;
  {
    cvtool::MousePickScope pick(scene);
    object = mQView->PickNearest(scene->GetViewScene(), point, &at, &local, &vertex, &line, &face, &selected);
  }
  if (CvFailed()) return;
  if (object != nullptr && object->IsBoneObj() && IsIn(t, {kCmdToolExtrude, kCmdToolExtend, kCmdToolConnect})) return;
  // The connect tool outlines vertices only; with the line and face cleared, a hit on either gives
  // a null element.
  if (t == kCmdToolConnect) line = nullptr, face = nullptr;
  // A vertex comes before a line and a line before a face. Like the mirror pick, the pointer
  // serves only to tell whether the element changed.
  const void* element = object == nullptr ? nullptr
                        : vertex != nullptr ? static_cast<const void*>(vertex)
                        : line != nullptr   ? static_cast<const void*>(line)
                                            : static_cast<const void*>(face);
  // 2.
  if (element == mPreHighlight) return;
  // Takes the old outline off while its points and count are still stored; further down they are
  // overwritten.
  if (mPreHighlight != nullptr) {
    DrawPreHighlight();
    RedrawHeldOverlay();
  }
  mPreHighlight = element;
  if (element == nullptr) return;
  // 3.
  CvVec3 corners[4];
  int count = 0;
  if (vertex != nullptr) {
    corners[0] = vertex->mPos;
    count = 1;
  } else if (line != nullptr) {
    corners[0] = line->mV0->mPos;
    corners[1] = line->mV1->mPos;
    count = 2;
  } else {
    CvMFace* partner = nullptr;
    CvMLine* lines[5] = {};
    CvMVertex* polygon[4] = {};
    count = GetFacePolygon(face, &partner, lines, polygon);
    // The corner arrays hold four entries. Nothing has been drawn for this face yet, so the
    // element is forgotten; otherwise the next call would toggle an outline that is not there and
    // so draw it.
    if (CvFailed() || count < 3 || count > 4) {
      mPreHighlight = nullptr;
      return;
    }
    for (int i = 0; i < count; ++i) corners[i] = polygon[i]->mPos;
  }
  CvMatrix world, inverse;
  scene->GetWorldTransform(object, &world, &inverse);
  // World positions are stored, so the outline can be taken off later without touching the element
  // again.
  for (int i = 0; i < count; ++i) CvMatrixTransformPoint(&world, &corners[i], &mPreHighlightPoints[i]);
  mPreHighlightCount = count;
  // 4.
  DrawPreHighlight();
  RedrawHeldOverlay();
}

// Draws the outline and, called a second time with the same points, takes it off. A preference
// value of 1 gives kind 22 for points and 23 for lines, any other value 15 and 16.
void CMorvexView::DrawPreHighlight() {
  if (mPreHighlight == nullptr || !mQView) return;
  const int pointKind = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mHilite == 1 ? 22 : 15;
  const int lineKind = pointKind + 1;
  const CvVec3* p = mPreHighlightPoints;
  switch (mPreHighlightCount) {
    case 1:
      // A single vertex is a segment whose two ends are the same.
      mQView->ToggleHeldSegment(p[0], p[0], pointKind);
      break;
    case 2:
      mQView->ToggleHeldSegment(p[0], p[1], lineKind);
      break;
    case 3:
    case 4:
      // The modulo closes the outline: with three corners the segments run 0-1, 1-2 and 2-0.
      for (int i = 0; i < mPreHighlightCount; ++i)
        mQView->ToggleHeldSegment(p[i], p[(i + 1) % mPreHighlightCount], lineKind);
      break;
    default:
      CV_ASSERT(false);
  }
}

// With an overlay mode set, redrawing the overlay is enough. Otherwise Render runs with
// mRepaintFromFrame at 1, so the stored frame is shown again with the held segments on it instead
// of the scene being drawn anew; the old value is put back afterwards.
void CMorvexView::RedrawHeldOverlay() {
  if (!mQView) return;
  if (mQView->GetOverlayMode() != 0) {
    RedrawOverlay();
    return;
  }
  const int saved = mRepaintFromFrame;
  mRepaintFromFrame = 1;
  Render();
  mRepaintFromFrame = saved;
}

// ---------------------------------------------------------------------------
// Entering and leaving

void CMorvexView::OnMouseEnterView() {
  // An enter event while the view is already marked hovered causes no second redraw; leaving is
  // guarded in the same way.
  if (!mQView || mQView->IsHovered()) return;
  SetHoveredAndRedraw(true);
}

void CMorvexView::OnMouseLeaveView() {
  if (!mQView || !mQView->IsHovered()) return;
  SetHoveredAndRedraw(false);
}

// The bones are drawn hovered or not at once, unless a kept tool or fence
// owns the frame.
void CMorvexView::SetHoveredAndRedraw(bool hovered) {
  // The mark is set before any of the early returns, so the view object knows the state even when
  // nothing is drawn now.
  mQView->SetHovered(hovered);
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || mToolDriver == nullptr) return;
  if (mToolDriver->KeptTool() != nullptr || mToolDriver->KeptFence() != nullptr) return;
  if (!HoldsBone(scene, false)) return;
  // Overlay mode 3 applies to this one drawing only; the saved mode is put back right after it.
  const int mode = mQView->GetOverlayMode();
  mQView->SetOverlayModeAndClear(3);
  Render();
  mQView->SetOverlayModeAndClear(mode);
}
