/*
 * Turns mouse buttons, moves and held keys into the life of one drag tool at a time. A press goes
 * through StartTool, which substitutes the tool for held keys, lets PlanTool choose a class and
 * settings, then makes the tool or takes a kept one. OnMouseMove feeds the running tool, and
 * FinishTool ends the drag, redraws, reports errors and either parks the tool in a kept slot or
 * deletes it. Tools that span several clicks live in the kept slots between presses. A running
 * tool can sit in the drag slot and a kept slot together, so deletion goes through DeleteTool.
 */
#include "tools/CvQTrackDriver.h"

#include <cstdlib>

#include "anim/CvMAnim.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackSelectSupport.h"
#include "tools/CvToolKinds.h"
#include "view/CvQView.h"

namespace {

constexpr uint32_t kMoveMaxAge = 200;  // ms

bool IsIn(int t, std::initializer_list<int> ids) {
  for (int id : ids) {
    if (id == t) return true;
  }
  return false;
}

// Creating and cutting tools (and, with Ctrl, the copying move and rotate
// tools) work on the current layer, which must be usable.
bool CreatesObjects(int t, bool ctrl) {
  return CvToolHas(t, kToolMakesObjects) || (ctrl && CvToolHas(t, kToolCopiesWithCtrl));
}

CvPrefs* Prefs() { return gGlobals.mPrefs; }

// Whether the scene's animation forbids an edit of the class (0 creating or
// deleting, 1 shaping, 2 posing): only while animation objects exist, and
// as the preference mAnimToolLevel allows (3 every class, 2 classes 1 and 2,
// 1 class 2 only, otherwise none).
bool EditRestrictedByAnimation(CvMDocObj* scene, int kind) {
  return scene != nullptr && scene->IsEditRestrictedByAnimation(kind);
}

// Null when the slot is empty or the tool does not implement the kept-tool operations, so callers
// test the result before use.
CvKeptToolOps* KeptOps(CvQTrack* tool) { return dynamic_cast<CvKeptToolOps*>(tool); }

}  // namespace

// The drag tool goes first: if it is also in a kept slot, DeleteTool empties that slot too, and
// the loop below cannot delete it a second time.
CvQTrackDriver::~CvQTrackDriver() {
  DeleteDragTool();
  for (CvQTrack** slot : {&mKeptTool, &mKeptFence, &mKeptMatch, &mKeptConnect, &mKeptFollow}) {
    if (*slot != nullptr) DeleteTool(*slot);
  }
}

// Empties every slot that holds the tool before deleting it. One tool may be both the drag tool
// and a kept tool, and a slot left behind would dangle. The pointer is taken by value, so a caller
// may pass a slot's own content.
void CvQTrackDriver::DeleteTool(CvQTrack* tool) {
  if (tool == nullptr) return;
  for (CvQTrack** slot : {&mDragTool, &mKeptTool, &mKeptFence, &mKeptMatch, &mKeptConnect, &mKeptFollow}) {
    if (*slot == tool) *slot = nullptr;
  }
  delete tool;
}

void CvQTrackDriver::DeleteDragTool() { DeleteTool(mDragTool); }

// Ends the tool of one slot; an empty slot is left alone. With eraseMarks the marks are toggled
// while the tool still exists, since only the tool can take them off the screen.
void CvQTrackDriver::EndKept(CvQTrack** slot, bool eraseMarks) {
  if (*slot == nullptr) return;
  if (eraseMarks) {
    if (CvKeptToolOps* ops = KeptOps(*slot)) ops->ToggleMarks();
  }
  DeleteTool(*slot);
}

// Ends the given tool if it is a kept one. The null test matters because a null argument would
// otherwise match the first empty slot.
void CvQTrackDriver::EndKeptTool(CvQTrack* tool) {
  for (CvQTrack** slot : {&mKeptTool, &mKeptFence, &mKeptMatch, &mKeptConnect, &mKeptFollow}) {
    if (*slot == tool && tool != nullptr) {
      EndKept(slot, true);
      return;
    }
  }
}

// The kept tool in mKeptFollow ends without a mark toggle, here as in StartTool; the other four
// toggle theirs.
void CvQTrackDriver::EndKeptTools() {
  EndKept(&mKeptTool, true);
  EndKept(&mKeptFollow, false);
  EndKept(&mKeptFence, true);
  EndKept(&mKeptMatch, true);
  EndKept(&mKeptConnect, true);
}

// ---------------------------------------------------------------------------
// Buttons

void CvQTrackDriver::OnLButtonDown(int x, int y) {
  // A left press during a middle drag or a right-button tool is not taken. The flag makes
  // OnLButtonUp swallow the matching release, which would otherwise finish the other button's
  // drag.
  if (mMiddleDown || mRightTool) {
    mLeftIgnored = 1;
    return;
  }
  mSuppressContextMenu = 0;
  mLeftDown = 1;
  // With the right button held the press starts nothing, as a right drag may already be running a
  // tool from OnMouseMove.
  if (!mRightDown) StartTool(x, y);
}

void CvQTrackDriver::OnMButtonDown(int x, int y) {
  // Unlike the left button, the middle one is also refused while the right button is held as a
  // modifier. OnMButtonUp consumes the flag, so each refused press swallows one release.
  if (mLeftDown || mRightDown || mRightTool) {
    mMiddleRefused = 1;
    mMiddleDown = 0;
    return;
  }
  mMiddleRefused = 0;
  mMiddleDown = 1;
  StartTool(x, y);
}

void CvQTrackDriver::OnRButtonDown(int x, int y) {
  if (mMiddleDown) {
    mRightIgnored = 1;
    return;
  }
  const bool rotates = Prefs() != nullptr && Prefs()->mRBViewRot != 0;
  // The right button runs a tool of its own only if the preference asks for it and the pane can
  // orbit: a single view, or the perspective pane of four. SubstituteTool then turns the current
  // tool into the orbit tool.
  if (!mLeftDown && rotates && (!mHost->IsFourViews() || mHost->IsPerspectivePane())) {
    mRightTool = 1;
    mHost->SetCapture();
    StartTool(x, y);
    return;
  }
  // The right button as a modifier.
  mRightDownPoint[0] = x;
  mRightDownPoint[1] = y;
  SetViewRightDrag(true);
  mSuppressContextMenu = 0;
  mRightDown = 1;
  const bool keptPolyline = mHost->GetCurrentTool() == kCmdToolPolyline && mKeptTool != nullptr;
  if (!mLeftDown && !keptPolyline) mHost->SetCapture();
}

void CvQTrackDriver::SetViewRightDrag(bool on) {
  if (CvQView* view = mHost->GetQView()) view->SetRightDrag(on);
}

void CvQTrackDriver::OnLButtonUp(int x, int y) {
  if (mLeftIgnored) {
    mLeftIgnored = 0;
    return;
  }
  mSuppressContextMenu = 0;
  mLeftDown = 0;
  mDoubleClicked = 0;
  FinishTool(x, y);
  // While the right button is still down the capture stays for its release, and the context menu
  // is suppressed because the right button served as a modifier.
  if (mRightDown) {
    mSuppressContextMenu = 1;
  } else {
    mHost->ReleaseCapture();
  }
}

void CvQTrackDriver::OnMButtonUp(int x, int y) {
  if (mMiddleRefused) {
    mMiddleRefused = 0;
    return;
  }
  FinishTool(x, y);
  mHost->ReleaseCapture();
  mMiddleDown = 0;
}

void CvQTrackDriver::OnRButtonUp(int x, int y) {
  if (mRightIgnored) {
    mRightIgnored = 0;
    return;
  }
  if (mRightTool) {
    FinishTool(x, y);
    mHost->ReleaseCapture();
    mRightTool = 0;
    return;
  }
  SetViewRightDrag(false);
  mRightDown = 0;
  // If the left button is still down its drag goes on; the right release then only suppresses the
  // context menu.
  if (!mLeftDown) {
    const int current = mHost->GetCurrentTool();
    CvQTrack** slot = current == kCmdToolPolyline ? &mKeptTool : current == kCmdToolFence ? &mKeptFence : nullptr;
    if (slot != nullptr && *slot != nullptr) {
      // A right click takes back the last point of the kept polyline.
      CvKeptToolOps* ops = KeptOps(*slot);
      // Marks are drawn by toggling, so they are erased with the old points, the point is removed,
      // and they are drawn again. When no point remains the marks are already off and the tool can
      // be deleted.
      if (ops != nullptr) {
        ops->ToggleMarks();
        if (ops->RemoveLastPoint() > 0) {
          ops->ToggleMarks();
        } else {
          DeleteTool(*slot);
        }
      }
      mHost->RedrawOverlay();
      mSuppressContextMenu = 1;
      return;
    }
    // Without a tool, or with the release exactly on the press point, this was a click and not a
    // drag: no tool is finished here and the suppress flag is left as it was. Any other position
    // finishes the right drag and suppresses the menu.
    if (mDragTool == nullptr || (x == mRightDownPoint[0] && y == mRightDownPoint[1])) {
      mHost->ReleaseCapture();  // the context menu follows
      return;
    }
    FinishTool(x, y);
    mHost->ReleaseCapture();
  }
  mSuppressContextMenu = 1;
}

void CvQTrackDriver::OnContextMenu(int x, int y) {
  // The flag holds for one request only; clearing it lets the next right click show the menu
  // again.
  if (!mSuppressContextMenu) mHost->ShowContextMenu(x, y);
  mSuppressContextMenu = 0;
}

void CvQTrackDriver::OnLButtonDblClk(int x, int y) {
  mDoubleClicked = 1;
  CvPickSettings& pick = mHost->GetScene()->mPickSettings;
  // Picks made while the kept tool finishes count as mouse picks; the flag is taken back at the
  // end of the method.
  pick.mMouse = true;
  cvtool::NoteMousePickCtrl(mHost->GetScene());
  const int current = mHost->GetCurrentTool();
  int hx = x;
  int hy = y;
  mHost->ExcludeHeader(&hx, &hy);
  const int32_t point = ScaleToRender(hx, hy);
  if (current == kCmdToolPolyline && mKeptTool != nullptr) {
    if (CvKeptToolOps* ops = KeptOps(mKeptTool)) {
      mHost->BeginGL();
      ops->FinishAt(point, static_cast<int32_t>(CvTickCount()));
      mHost->EndGL();
    }
    DeleteTool(mKeptTool);
    if (!CvFailed()) {
      mHost->RedrawAllViews();
      mHost->RefreshLayerWindow();
    }
  } else if (current == kCmdToolFence && mKeptFence != nullptr) {
    if (CvKeptToolOps* ops = KeptOps(mKeptFence)) {
      ops->FinishAt(point, static_cast<int32_t>(CvTickCount()));
      ops->ToggleMarks();
    }
    mHost->RedrawOverlay();
    DeleteTool(mKeptFence);
    mHost->RedrawAllViews();
  } else if (current == kCmdToolManga && mKeptFollow != nullptr) {
    // The second press of the double click goes straight to the kept tool, bypassing StartTool.
    // The tool id must be set as well, because FinishTool uses it at the next release to find the
    // slot the tool belongs in.
    DeleteDragTool();
    mDragTool = mKeptFollow;
    mDragToolId = kCmdToolManga;
    mDragTick = static_cast<int32_t>(CvTickCount());
    mHost->BeginGL();
    mDragTool->OnButtonDown(point, mDragTick, mHost->GetQView(), mHost->GetScene());
    mHost->EndGL();
  }
  pick.mMouse = false;
}

// ---------------------------------------------------------------------------
// Tool choice

bool CvQTrackDriver::IsToolRefused(int t) const {
  CvMDocObj* scene = mHost->GetScene();
  // Class 0 is asked first: if creating is not restricted, no tool is refused and class 1 is not
  // looked at.
  if (!EditRestrictedByAnimation(scene, 0)) return false;
  switch (CvToolEditOf(t)) {
    case CvToolEdit::kMakes: return true;
    case CvToolEdit::kShapes: return EditRestrictedByAnimation(scene, 1);
    case CvToolEdit::kShapesUnlessBones:
      // With this preference at 1 the region tools keep bone lengths (see PlanTool), and tools of
      // this kind are exempt from the shaping restriction.
      if (Prefs() != nullptr && Prefs()->mBoneMod == 1) return false;
      return EditRestrictedByAnimation(scene, 1);
    case CvToolEdit::kFree: break;
  }
  return false;
}

// Held keys override the current tool in a fixed order, Space before X before S. X needs a pane
// that can orbit, the same condition as for the right-button tool; elsewhere it falls through to
// S.
int CvQTrackDriver::ToolForHeldKeys(int t) {
  if (CvIsKeyDown(VK_SPACE)) return kCmdToolHand;
  if (CvIsKeyDown('X') && (!mHost->IsFourViews() || mHost->IsPerspectivePane())) return kCmdToolOrbit;
  if (CvIsKeyDown('S')) return kCmdToolZoom;
  return t;
}

// Later rules override earlier ones: a held key replaces the current tool, the middle button
// replaces that with the hand, and the right-button tool replaces both with orbit. The Alt and
// Ctrl rules then look at the result, so Space with the paint tool gives the hand even while Alt
// is down.
int CvQTrackDriver::SubstituteTool(int t, bool middle, bool rightTool) {
  t = ToolForHeldKeys(t);
  if (middle) t = kCmdToolHand;
  if (rightTool) t = kCmdToolOrbit;
  if (t == kCmdToolPaint && CvIsKeyDown(VK_MENU)) t = kCmdToolEyedropper;
  if (IsIn(t, {kCmdToolLasso, kCmdToolFence, kCmdToolStroke}) && CvIsKeyDown(VK_CONTROL)) t = mHost->GetRegionTool();
  return t;
}

// Does nothing for tools without a soft range. The level stays 1 unless the region tool lies
// between small and large, where its distance from the small tool is the index: the small tool
// reads index 0.
void CvQTrackDriver::ApplySoftSelectionRange(CvQTrack* tool) {
  auto* ops = dynamic_cast<CvSoftRangeOps*>(tool);
  if (ops == nullptr) return;
  const int region = mHost->GetRegionTool();
  int level = 1;
  if (region >= kCmdToolRegionSmall && region <= kCmdToolRegionLarge) {
    level = mHost->GetSoftRangeLevel(region - kCmdToolRegionSmall);
  }
  ops->SetSoftRange(level);
  if (region == kCmdToolRegionHard) ops->SetSoftOutside(0);
}

// Element tools do not work beside selected objects, so the objects are deselected and out[1]
// records it. That flag later keeps PlanTool from setting some overlay modes and is passed to the
// tool. out[0] stays 0.
void CvQTrackDriver::PrepareToolSelection(int tool, uint8_t out[2]) {
  out[0] = 0;
  out[1] = 0;
  CvMDocObj* scene = mHost->GetScene();
  if (CvToolHas(tool, kToolElements) && scene->HasSelectedObject()) {
    scene->SetAllObjectsSelected(false);
    out[1] = 1;
  }
}

// Window pixels become render pixels before packing: at scale 2 the point (10, 20) packs as (20,
// 40). A missing view or a scale of 0 leaves the point unscaled.
int32_t CvQTrackDriver::ScaleToRender(int x, int y) {
  const int scale = mHost->GetQView() != nullptr ? mHost->GetQView()->GetRenderScale() : 0;
  if (scale != 0) {
    x *= scale;
    y *= scale;
  }
  return CvPackWindowPoint(x, y);
}

// Chooses the tool class for a press and how StartTool must set it up, without making the tool. It
// is not free of effects: it may clear the element selection, set mOverlayResetCode, beep or show
// a message. When a pick fails the case is left early, and StartTool's own error test keeps a tool
// from being made.
CvQTrackDriver::Plan CvQTrackDriver::PlanTool(int t, int32_t point, bool ctrl, uint8_t keyFlags) {
  Plan plan;
  CvQView* view = mHost->GetQView();
  CvMDocObj* scene = mHost->GetScene();
  CvViewScene* viewScene = scene->GetViewScene();
  // Overlay mode 3, unless the press has just deselected objects; then -1 tells StartTool to leave
  // the overlay mode as it is.
  const int k = keyFlags == 0 ? 3 : -1;
  // The element pick's answer kind for a pick mode.
  auto element = [&](int mode, uint8_t* selected, int* flag) {
    // PickElement takes the mode as input and overwrites it with the kind it hit, so the returned
    // value is the answer and not the argument.
    CvVec3 at{};
    view->PickElement(viewScene, point, &mode, selected, &at, flag);
    return mode;
  };
  auto meshesWithSelection = [&] {
    int first = 0;
    int count = 0;
    scene->CountMeshesWithSelection(&first, &count);
    return count;
  };
  auto objectHandle = [&](int sides[7]) {
    CvVec3 at{};
    CvMObject* object = view->PickObject(viewScene, point, &at, sides);
    // An object alone is not enough: one of the entries 3, 4 or 5 must be set for the hit to count
    // as a handle.
    return object != nullptr && (sides[3] != 0 || sides[4] != 0 || sides[5] != 0);
  };

  switch (t) {
    case kCmdToolExtrude: plan.cls = CvToolClass::kExtrude; break;
    case kCmdToolExtend: plan.cls = CvToolClass::kExtend; plan.softRange = true; break;
    case kCmdToolMatchPos:
      plan.cls = CvToolClass::kMatchPos;
      plan.reuse = &mKeptMatch;
      // The undo point is committed only on the click that makes the tool; clicks that reuse the
      // kept tool add none. The other kept tools follow the same rule.
      plan.commit = mKeptMatch == nullptr;
      break;
    case kCmdToolConnect:
      plan.cls = CvToolClass::kConnect;
      plan.reuse = &mKeptConnect;
      plan.commit = mKeptConnect == nullptr;
      break;
    case kCmdToolPolyline:
      plan.cls = CvToolClass::kPolyline;
      plan.reuse = &mKeptTool;
      plan.commit = mKeptTool == nullptr;
      plan.overlay = k;
      break;
    case kCmdToolRectProject: plan.cls = CvToolClass::kRectProject; plan.commit = true; plan.overlay = k; break;
    case kCmdToolCircleProject: plan.cls = CvToolClass::kCircleProject; plan.commit = true; plan.overlay = k; break;
    // A hit handle wins. Otherwise, with elements selected somewhere, a press on a selected
    // element rotates the selection, while a press anywhere else drops the selection and rotates
    // freely. With nothing selected the rotation is free at once.
    case kCmdToolRotate: {
      int sides[7] = {0, 0, 0, 0, 0, 0, 0};
      const bool handle = objectHandle(sides);
      if (CvFailed()) break;
      if (handle) {
        plan.cls = CvToolClass::kTTRotate;
        plan.overlay = 2;
      } else if (meshesWithSelection() > 0) {
        uint8_t selected = 0;
        int flag = 0;
        element(0, &selected, &flag);
        if (CvFailed()) break;
        if (selected != 0) {
          plan.cls = CvToolClass::kRotateVertices;
          plan.softRange = true;
        } else {
          scene->ClearElementSelection(nullptr);
          plan.cls = CvToolClass::kTTFreeRotate;
          plan.overlay = 2;
        }
      } else {
        plan.cls = CvToolClass::kTTFreeRotate;
        plan.overlay = 2;
      }
      break;
    }
    case kCmdToolRotateAtPoint:
      if (meshesWithSelection() == 0) {
        plan.cls = CvToolClass::kTTGridRotate;
        plan.overlay = 2;
      } else {
        plan.cls = CvToolClass::kTTVertexRotateGrid;
        plan.commit = true;
        plan.softRange = true;
        plan.overlay = 1;
      }
      break;
    case kCmdToolRegionSmall:
    case kCmdToolRegionMedium:
    case kCmdToolRegionLarge:
    case kCmdToolRegionHard: {
      uint8_t selected = 0;
      int flag = 0;
      const int kind = element(2, &selected, &flag);
      if (CvPending()) break;
      const bool keepLengths = Prefs() != nullptr && Prefs()->mBoneMod == 1;
      // Kind 4 is a bone's middle handle and always edits the radius. Kinds 2 (bone) and 1 (joint)
      // get their own tools only while bone lengths are kept; otherwise they are moved as plain
      // vertices with the soft range.
      if (kind == 4) {
        plan.cls = CvToolClass::kBoneRadius;
        plan.commit = true;
      } else if (keepLengths && kind == 2) {
        plan.cls = CvToolClass::kBoneChain;
      } else if (keepLengths && kind == 1) {
        plan.cls = CvToolClass::kJoint;
      } else {
        plan.cls = CvToolClass::kVertexMove;
        plan.softRange = true;
      }
      plan.overlay = k;
      break;
    }
    case kCmdToolLasso: plan.cls = CvToolClass::kLasso; plan.overlay = k; break;
    case kCmdToolManga:
      plan.cls = CvToolClass::kManga;
      plan.reuse = &mKeptFollow;
      plan.commit = mKeptFollow == nullptr;
      plan.overlay = k;
      break;
    case kCmdToolMagicWand: plan.cls = CvToolClass::kPickSelect; plan.overlay = k; break;
    case kCmdToolKnife: plan.cls = CvToolClass::kKnife; plan.commit = true; plan.overlay = k; break;
    case kCmdToolFence:
      plan.cls = CvToolClass::kPolySelect;
      plan.reuse = &mKeptFence;
      plan.commit = mKeptFence == nullptr;
      plan.overlay = k;
      break;
    case kCmdToolScale: plan.cls = CvToolClass::kScale; plan.softRange = true; break;
    case kCmdToolScaleAxes: plan.cls = CvToolClass::kScaleAxes; plan.softRange = true; break;
    case kCmdToolStroke: plan.cls = CvToolClass::kStroke; plan.overlay = k; break;
    case kCmdToolSelect: {
      int sides[7] = {0, 0, 0, 0, 0, 0, 0};
      const bool handle = objectHandle(sides);
      if (CvFailed()) break;
      plan.cls = handle ? CvToolClass::kTTMove : CvToolClass::kSelect;
      plan.overlay = 2;
      break;
    }
    case kCmdToolScissors: plan.cls = CvToolClass::kScissors; plan.commit = true; break;
    case kCmdToolHand: plan.cls = CvToolClass::kHand; break;
    case kCmdToolMagnify: plan.cls = CvToolClass::kMagnify; break;
    case kCmdToolEyedropper:
      if (mHost->IsLocked()) {
        mHost->Beep();
        plan.refused = true;
        break;
      }
      plan.cls = CvToolClass::kEyedropper;
      break;
    case kCmdToolPaint:
      plan.cls = ctrl ? CvToolClass::kTexMove : CvToolClass::kPaint;
      plan.commit = true;
      break;
    case kCmdToolOrbit: plan.cls = CvToolClass::kOrbit; break;
    case kCmdToolZoom: plan.cls = CvToolClass::kZoom; break;
    case kCmdToolVertexRotate: {
      uint8_t selected = 0;
      int flag = 0;
      CvVec3 at{};
      int mode = 0;
      CvMObject* object = view->PickElement(viewScene, point, &mode, &selected, &at, &flag);
      if (CvFailed()) break;
      if (object != nullptr && viewScene->IsBoneObject(object) && viewScene->IsBoneBound(object)) {
        if (flag == 0) {
          plan.cls = CvToolClass::kTTVertexRotateHandle;
          plan.overlay = 3;
          // FinishTool clears modes 1 and 2 before its redraw, but mode 3 only for a tool that
          // began with a deselection. Code 4 makes it clear this one as well.
          mOverlayResetCode = 4;
        } else {
          plan.cls = CvToolClass::kTTFreeRotate;
          plan.overlay = 2;
        }
      } else {
        plan.cls = CvToolClass::kRotateVertices;
        plan.softRange = true;
      }
      break;
    }
    default:
      if (const CvToolKind* kind = CvFindToolKind(t); kind != nullptr && (kind->traits & kToolPrimitive) != 0) {
        if ((kind->traits & kToolMirrored) != 0 && !scene->IsSymmetric()) {
          // A mirrored primitive needs a symmetric scene. The button state and the capture are let
          // go before the message shows, so that the view does not go on as if a drag were under
          // way.
          mLeftDown = 0;
          mHost->ReleaseCapture();
          CvDialog::InfoBox(18);
          plan.refused = true;
          break;
        }
        plan.cls = kind->primitive;
        plan.commit = true;
        plan.overlay = 2;
      }
      break;
  }
  return plan;
}

// ---------------------------------------------------------------------------
// Press, move, release

void CvQTrackDriver::StartTool(int x, int y) {
  // The capture is taken before the header test, so a press on the header holds it too; the
  // button-up handlers release it.
  mHost->SetCapture();
  if (!mHost->ExcludeHeader(&x, &y)) return;
  CvQView* view = mHost->GetQView();
  CvMDocObj* scene = mHost->GetScene();
  mLastMousePoint[0] = x;
  mLastMousePoint[1] = y;
  mHost->BecomeActiveView();
  DeleteDragTool();
  // A selection the press clears comes back with the drag's undo step.
  scene->OpenPress();
  mHost->SetModified();
  if (mHost->IsTempToolPending()) {
    mHost->UpdatePalettes();
    mHost->ClearTempTool();
  }
  int t = mHost->GetCurrentTool();
  uint8_t keyFlags[2] = {0, 0};
  // Must come after OpenPress, otherwise the deselection would not be part of the press and undo
  // could not bring it back.
  PrepareToolSelection(t, keyFlags);
  scene->GetViewScene()->SetProjectionView(nullptr);
  if (IsToolRefused(t)) {
    mHost->Beep();
    return;
  }
  t = SubstituteTool(t, mMiddleDown != 0, mRightTool != 0);

  // Kept tools of other commands end here.
  if (t != kCmdToolPolyline) EndKept(&mKeptTool, true);
  if (t != kCmdToolManga) EndKept(&mKeptFollow, false);
  if (t != kCmdToolFence) EndKept(&mKeptFence, true);
  if (t != kCmdToolMatchPos && !CvToolHas(t, kToolPassesKept)) EndKept(&mKeptMatch, true);
  if (t != kCmdToolConnect && !CvToolHas(t, kToolPassesKept)) EndKept(&mKeptConnect, true);

  if ((t == kCmdToolHand || t == kCmdToolMagnify) && !mHost->ApplyToFourViews()) view->PushHistory();
  const bool ctrl = CvIsKeyDown(VK_CONTROL);
  if (CreatesObjects(t, ctrl)) scene->EnsureCurrentLayerUsable();
  mOverlayResetCode = 0;
  mHost->SetLastActivity(0);

  // PlanTool looks at the kept slots to decide on reuse and undo, so it has to run after the kept
  // tools of other commands have ended above.
  const int32_t point = ScaleToRender(x, y);
  Plan plan = PlanTool(t, point, ctrl, keyFlags[1]);
  CvQTrack* tool = nullptr;
  // kCount means that no class was chosen. In that case, as after an error or a refusal, the press
  // goes on without a tool.
  if (!CvFailed() && !plan.refused && plan.cls != CvToolClass::kCount) {
    if (plan.reuse != nullptr && *plan.reuse != nullptr) {
      tool = *plan.reuse;
    } else {
      CvToolMaker make = CvGetToolMaker(plan.cls);
      if (make == nullptr) {
        // The class is not part of this program yet.
        mHost->Beep();
        mHost->ShowRefusalCursor();
      } else {
        if (t == kCmdToolManga) mHost->EraseMirrorHighlight();
        if (plan.commit) scene->CommitUndoPoint(false);
        if (t == kCmdToolOrbit) {
          if (scene->IsMangaMode()) {
            mHost->BeginGL();
            mHost->BeginMangaOrbit();
            mHost->EndGL();
          }
          if (Prefs() != nullptr && Prefs()->mMVMode == 0) mHost->SetReferenceMode(kCvRefAxisPlane);
        }
        tool = make();
        if (tool == nullptr) {
          CvOutOfMemory();
        } else {
          if (plan.softRange) ApplySoftSelectionRange(tool);
          // The new tool enters its kept slot at once and is the drag tool as well. If the drag
          // ends without keeping it, DeleteTool empties both.
          if (plan.reuse != nullptr) *plan.reuse = tool;
        }
      }
    }
    if (tool != nullptr && plan.overlay >= 0) view->SetOverlayModeAndClear(plan.overlay);
  }
  // Also stored when null, so that moves of this press reach no tool.
  mDragTool = tool;

  // The drag picks for the mouse until the release; Ctrl is taken again at
  // each move.
  scene->mPickSettings.mMouse = true;
  scene->mPickSettings.mCtrl = ctrl;
  if (tool == nullptr) return;
  mDragToolId = t;
  tool->SetDeselectedAtStart(keyFlags[1]);
  mDragTick = static_cast<int32_t>(CvTickCount());
  mHost->BeginGL();
  const bool redraw = tool->OnButtonDown(point, mDragTick, view, scene);
  mHost->EndGL();
  // The error is left standing with the tool still in place; FinishTool reports it at the release
  // and reverts the scene.
  if (CvFailed()) return;
  if (t == kCmdToolPaint) scene->SetDisplayCacheFlags(false, false, false);
  if (!CvToolHas(t, kToolNavigates)) {
    if (redraw) {
      if (t == kCmdToolPaint) mHost->RedrawAllViews(); else mHost->RenderView();
    } else {
      mHost->RedrawOverlay();
    }
  }
  // The paint bucket acts on the press alone.
  if (t == kCmdToolPaint && !ctrl) DeleteDragTool();
}

void CvQTrackDriver::OnMouseMove(int x, int y, uint32_t messageTime, bool moreMovesQueued) {
  SetViewRightDrag(mRightDown != 0);
  if (mHost->GetScene()->mPickSettings.mMouse) cvtool::NoteMousePickCtrl(mHost->GetScene());
  // Movement away from the press point is what turns a held right button into a drag. Without it
  // no tool starts, and the release can still open the context menu.
  if (!mLeftDown && mRightDown && mDragTool == nullptr && (x != mRightDownPoint[0] || y != mRightDownPoint[1]) &&
      mHost->HoverCursorShown() &&
      CvToolHas(mHost->GetCurrentTool(), kToolRightDrag)) {
    // A right drag runs the tool perpendicular to the reference plane.
    StartTool(x, y);
  }
  // Old moves are dropped only while newer ones wait, so the last position is still handled. A
  // move stamped 1000 and reached at 1250 is skipped if more are queued, since 1200 < 1250; one
  // reached at 1150 is not.
  const bool stale = messageTime + kMoveMaxAge < CvTickCount() && moreMovesQueued;
  if (!stale) {
    const bool button = ButtonDown();
    const bool inside = mHost->ExcludeHeader(&x, &y);
    // A drag goes on over the header, while hovering there does nothing. A message that repeats
    // the last position is ignored.
    if ((inside || button) && (x != mLastMousePoint[0] || y != mLastMousePoint[1])) {
      mLastMousePoint[0] = x;
      mLastMousePoint[1] = y;
      const int32_t point = ScaleToRender(x, y);
      if (!button) {
        mHost->HoverAt(point);
        if (mKeptTool != nullptr || mKeptFence != nullptr) {
          mHost->TrackPolylineRubber(point);
        } else if (mKeptFollow != nullptr || mKeptMatch != nullptr || mKeptConnect != nullptr) {
          if (mKeptMatch != nullptr || mKeptConnect != nullptr) mHost->UpdatePreHighlight(point);
          mHost->TrackManipulator(point);
        } else {
          if (mHost->IsTempToolPending()) {
            mHost->UpdatePalettes();
            mHost->ClearTempTool();
          }
          mHost->HighlightMirrorPick(point);
          mHost->UpdatePreHighlight(point);
        }
      } else if (mDragTool != nullptr) {
        mDragging = 1;
        mHost->BeginGL();
        const bool redraw = mDragTool->OnMouseMove(point, mDragTick);
        mHost->EndGL();
        // A refusal during a move is cleared so that the drag can go on with the next one. A
        // pending error stays until FinishTool reports it.
        if (CvRefused()) CvClearError();
        if (redraw) {
          if (CvToolHas(mDragToolId, kToolNavigates)) {
            if (mHost->SyncPlaneViews()) mHost->RedrawOtherFourViews(); else mHost->RenderView();
          } else if (Prefs() != nullptr && Prefs()->mShowAllDrag == 1) {
            mHost->RedrawAllViewsLike();
          } else {
            mHost->RenderView();
          }
        } else {
          mHost->RedrawOverlay();
        }
        CvMDocObj* scene = mHost->GetScene();
        if (!CvFailed()) {
          if (mDragToolId == kCmdToolOrbit || mDragToolId == kCmdToolZoom) mHost->UpdatePalettes();
          if (IsIn(mDragToolId, {kCmdToolMatchPos, kCmdToolConnect, kCmdToolScissors})) mHost->HoverAt(point);
        } else if (CvPending() && scene->IsMangaMode()) {
          if (mDragToolId == kCmdToolOrbit) {
            // FinishTool ends the manga orbit only when no error stands, so after a failed move it
            // has to be ended here.
            mHost->EndMangaOrbit();
            mHost->UpdatePalettes();
          } else if (mDragToolId == kCmdToolZoom) {
            mHost->UpdatePalettes();
          }
        }
      }
    }
  }
  mHost->UpdateNumericInput();
}

void CvQTrackDriver::FinishTool(int x, int y) {
  // Runs for every accepted release, even when the press made no tool: the pick flags, the
  // overlay, the error state and the open press still have to be closed.
  mDragging = 0;
  mHost->ExcludeHeader(&x, &y);
  CvQView* view = mHost->GetQView();
  CvMDocObj* scene = mHost->GetScene();
  const int id = mDragToolId;
  CvQTrack* tool = mDragTool;
  const bool ctrl = CvIsKeyDown(VK_CONTROL);
  if (scene->mPickSettings.mMouse) scene->mPickSettings.mCtrl = ctrl;
  if (tool != nullptr) {
    const int32_t point = ScaleToRender(x, y);
    mDragTick = static_cast<int32_t>(CvTickCount());
    mHost->BeginGL();
    bool redraw = tool->OnButtonUp(point, mDragTick);
    mHost->EndGL();
    if (!CvFailed()) {
      if (tool->WantsViewFromCamera()) mHost->SyncAnimCamera(0);
      if (tool->WantsCameraFromView()) {
        mHost->SyncAnimCamera(1);
        redraw = true;
      }
      const int mode = view->GetOverlayMode();
      // Cleared before the redraw below, so the views are drawn without the drag's overlay. The
      // unconditional reset further down covers the remaining modes and the errors.
      if (mode == 1 || mode == 2 || mOverlayResetCode == 4 || (mode == 3 && tool->GetDeselectedAtStart() != 0)) {
        view->SetOverlayModeAndClear(0);
      }
      if (id == kCmdToolOrbit && scene->IsMangaMode()) {
        mHost->ResetMangaView();
        mHost->UpdatePalettes();
        mHost->EndMangaOrbit();
        redraw = true;
      }
      if (redraw) {
        if (Prefs() != nullptr && Prefs()->mShowAttrCol == 2 && mHost->HasBoneGroups()) view->SetOverlayModeAndClear(0);
        if (id == kCmdToolFence && !tool->KeepAfterRelease()) view->SetOverlayModeAndClear(0);
        mHost->RedrawAllViews();
        if (CreatesObjects(id, ctrl)) mHost->RefreshLayerWindow();
      } else {
        mHost->RedrawOverlay();
      }
      bool stop = false;
      if (CvToolHas(id, kToolPrimitive)) {
        // A primitive tool makes one object per drag; the select tool then takes over.
        mHost->SetCurrentTool(kCmdToolSelect);
      } else if (IsIn(id, {kCmdToolScale, kCmdToolScaleAxes, kCmdToolVertexRotate})) {
        mHost->UpdatePalettes();
      } else if (id == kCmdToolMagnify) {
        mHost->ChangeScale();
      } else if (id == kCmdToolEyedropper) {
        mHost->ShowEyedropperSwatch();
        stop = CvFailed();
      }
      if (!stop) {
        scene->GetViewScene()->SetProjectionView(nullptr);
        if (!CvPending()) mHost->RequestNumericRefresh();
      }
    }
  }
  scene->mPickSettings.mMouse = false;
  view->SetOverlayModeAndClear(0);

  // Keep the tool for its next click, or end it.
  if (tool != nullptr && tool->KeepAfterRelease() && !CvPending()) {
    // The slot follows from the tool id noted at the press; an id not named here falls to
    // mKeptTool.
    CvQTrack** slot = id == kCmdToolManga ? &mKeptFollow
                      : id == kCmdToolFence ? &mKeptFence
                      : id == kCmdToolMatchPos ? &mKeptMatch
                      : id == kCmdToolConnect ? &mKeptConnect
                                              : &mKeptTool;
    // Once kept, the tool must leave the drag slot, or the DeleteDragTool at the next press would
    // destroy it.
    mDragTool = nullptr;
    // A reused tool is already in its slot. A different tool found there is deleted first, so that
    // it is not lost without being freed.
    if (*slot != tool) {
      if (*slot != nullptr) DeleteTool(*slot);
      *slot = tool;
    }
  } else {
    // Without Ctrl the paint bucket was deleted at the press already.
    DeleteDragTool();
    // Tools with this trait can be used between the clicks of a kept match or connect tool without
    // ending it; the release of any other tool that is not kept ends both.
    if (!CvToolHas(id, kToolPassesKept)) {
      EndKept(&mKeptMatch, false);
      EndKept(&mKeptConnect, false);
    }
    mHost->SetLastActivity(CvTickCount());
  }

  mDragToolId = -1;
  // A pending error is shown and the scene goes back to its last commit, undoing the half-done
  // drag. A refusal is only cleared: no message, no revert.
  if (CvPending()) {
    CvDialog::ReportError();
    CvClearError();
    scene->RevertToCommit();
  } else if (CvRefused()) {
    CvClearError();
  }
  // Closes what StartTool opened, after the revert above, so each press leaves the scene ready for
  // the next.
  scene->ClosePress();
  scene->SetOperationOpen(false);
}
