// The main view's own keys: Backspace and Delete take back the last point
// of a kept polyline or fence (only when the main frame handed the key on),
// Enter finishes it; the arrows nudge the selection, turn the camera (Alt)
// or choose the reference plane (Ctrl); period shows the frame once with
// the overlay switched; slash mirrors the view of a symmetric scene; Ctrl
// and Alt change the hover cursor at once. The digit keys set the
// sharpness of the selected lines and the axis-view keys turn the camera
// to a standard direction. A failure left by a key is reported and undone.
#include <wx/event.h>

#include <cmath>

#include "app/CMainFrame.h"
#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "platform/wx/CvWxKeys.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackSelectSupport.h"
#include "view/CvQView.h"

namespace {

constexpr double kTurnStep = 0.047123889803846845;

void ReportFailure(CvMDocObj* scene) {
  CvDialog::ErrorBox(12);
  CvClearError();
  scene->RevertToCommit();
  if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
}

}  // namespace

void CMorvexView::BindKeys() {
  Bind(wxEVT_KEY_DOWN, &CMorvexView::OnViewKeyDown, this);
  Bind(wxEVT_KEY_UP, &CMorvexView::OnViewKeyUp, this);
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& event) {
    if (!IsTrackingMouse() && gAppState.mActiveView != nullptr) OnMouseEnterView();
    event.Skip();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    if (!IsTrackingMouse() && gAppState.mActiveView != nullptr) OnMouseLeaveView();
    event.Skip();
  });
}

void CMorvexView::OnViewKeyUp(wxKeyEvent& event) {
  HandleViewKeyUp(CvWxKeyInput(event).mKey);
  event.Skip();
}

void CMorvexView::HandleViewKeyUp(short vk) {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return;
  const int t = gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetCurrentTool() : gAppState.mCurrentTool;
  // Alt after the default handling; Ctrl for the paint bucket.
  if (vk == VK_MENU || (vk == VK_CONTROL && t == kCmdToolPaint)) RefreshHover();
  if (!CvPending()) RequestNumericRefresh();
}

void CMorvexView::OnViewKeyDown(wxKeyEvent& event) {
  const CvKeyInput key = CvWxKeyInput(event);
  if (!HandleViewKey(key.mKey, key.mShift || CvIsKeyDown(VK_SHIFT), key.mCtrl || CvIsKeyDown(VK_CONTROL),
                     key.mAlt || CvIsKeyDown(VK_MENU))) {
    event.Skip();
  }
}

bool CMorvexView::HandleViewKey(short vk, bool shift, bool ctrl, bool alt) {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return false;
  const int t = gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetCurrentTool() : gAppState.mCurrentTool;
  CvQTrackDriver* driver = GetToolDriver();
  CvQTrack* polyline = t == kCmdToolPolyline ? driver->KeptTool() : t == kCmdToolFence ? driver->KeptFence() : nullptr;
  auto finished = [&]() {
    if (!CvPending()) RequestNumericRefresh();
    return true;
  };
  if (vk == 'I' && alt && !ctrl && !shift) {
    // Alt+I: the additional information of the document.
    OnEditDocumentProperties();
    return true;
  }
  if (vk == VK_BACK || vk == VK_DELETE) {
    // Typed straight into the view the keys do nothing: only the main
    // frame's forwarding takes a point back.
    if (gAppState.mKeyFromFrame == 0 || polyline == nullptr) return false;
    if (auto* ops = dynamic_cast<CvKeptToolOps*>(polyline)) {
      ops->ToggleMarks();
      if (ops->RemoveLastPoint() > 0) {
        ops->ToggleMarks();
      } else {
        // The marks are already erased.
        driver->ForgetKeptTool(polyline);
      }
    }
    RedrawOverlay();
    return finished();
  }
  if (vk == VK_RETURN) {
    if (polyline == nullptr) return false;
    auto* ops = dynamic_cast<CvKeptToolOps*>(polyline);
    const int32_t tick = static_cast<int32_t>(CvTickCount());
    if (t == kCmdToolPolyline) {
      if (ops != nullptr) {
        const bool taken = BeginGL();
        ops->FinishAt(CvPackWindowPoint(0, 0), tick);
        if (taken) EndGL();
      }
    } else if (ops != nullptr) {
      cvtool::MousePickScope pick(mDocument != nullptr ? mDocument->GetDocObj() : nullptr);
      ops->FinishAt(CvPackWindowPoint(0, 0), tick);
    }
    driver->ForgetKeptTool(polyline);
    if (CvPending()) {
      ReportFailure(scene);
      return true;
    }
    mDocument->RedrawAllViews(this, false);
    return finished();
  }
  if (vk == VK_CONTROL) {
    if (t == kCmdToolPaint) RefreshHover();
    return false;
  }
  if (vk == VK_MENU) {
    // Alt changes the cursor at once.
    RefreshHover();
    return false;
  }
  const bool left = vk == VK_LEFT, up = vk == VK_UP, right = vk == VK_RIGHT, down = vk == VK_DOWN;
  if (left || up || right || down) {
    // The kept connect tool stays.
    for (CvQTrack* kept : {driver->KeptTool(), driver->KeptFollow(), driver->KeptFence(), driver->KeptMatch()}) {
      if (kept != nullptr) driver->EndKeptTool(kept);
    }
    if (alt || ctrl) {
      // The perspective pane turns; a flat pane hands the key to it.
      CMorvexView* target = mDocument->FindPerspectiveView(this);
      if (target != nullptr && target != this) {
        target->SetFocus();
        return true;
      }
      if (alt) {
        const double da = left ? -kTurnStep : right ? kTurnStep : 0.0;
        const double db = up ? -kTurnStep : down ? kTurnStep : 0.0;
        BeginGL();
        mQView->RotateBy(da, db, 0.0);
        EndGL();
      } else if (up) {
        mQView->SetReferenceMode(12);
      } else {
        mQView->SetReferenceAxis(left ? 2 : right ? 3 : 1);
        mQView->SetReferenceMode(10);
      }
      Render();
      return true;
    }
    // Nudge.
    CvArray<CvMObject*> meshes(8);
    scene->CollectMeshesWithSelection(0, meshes);
    if (CvPending()) {
      ReportFailure(scene);
      return true;
    }
    if (!scene->HasSelectedObject() && meshes.mCount == 0) return true;
    if (!scene->IsEditRestrictedByAnimation(1)) {
      scene->CommitUndoPoint(false);
      scene->SaveChildTransforms();
      if (CvPending()) {
        ReportFailure(scene);
        return true;
      }
    }
    CvVec3 d;
    if (mQView->GetReferenceMode() == 12) {
      const CvVec3 screen{left ? 1.0 : right ? -1.0 : 0.0, up ? 1.0 : down ? -1.0 : 0.0, 0.0};
      CvMatrixTransformVector(&mQView->GetInverseViewMatrix(), &screen, &d);
      const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (n > 0.0) d = {d.x / n, d.y / n, d.z / n};
    } else {
      d = {left ? 1.0 : right ? -1.0 : 0.0, 0.0, up ? 1.0 : down ? -1.0 : 0.0};
      const int axis = mQView->GetReferenceAxis();
      if (axis == 1) d = {0.0, d.z, -d.x};
      if (axis == 3) d = {d.x, d.z, 0.0};
    }
    int style = 0, divisions = 1, subdivisions = 1;
    double size = 0.0;
    scene->GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
    double length = divisions != 0 ? size / divisions : size;
    if (!shift) length *= 0.05;
    const CvVec3 move{d.x * length, d.y * length, d.z * length};
    scene->MoveSelectedObjects(move);
    if (CvPending()) {
      ReportFailure(scene);
    } else {
      CvClearError();
    }
    scene->SetOperationOpen(false);
    mDocument->RedrawAllViews(this, false);
    return true;
  }
  if (vk == VK_OEM_PERIOD) {
    mQView->SetOverlayModeAndClear(mOverlayHidden != 0 ? 3 : 4);
    Render();
    mQView->SetOverlayModeAndClear(0);
  } else if (vk == VK_OEM_2) {
    if (!scene->IsSymmetric()) return false;
    mQView->SetMirrored(!mQView->IsMirrored());
    mQView->Invalidate();
    Render();
  } else {
    return false;
  }
  // Keys that change what the scene shows refresh the numeric window.
  if (!CvPending()) {
    RequestNumericRefresh();
    RefreshNumericWindow();
  }
  return true;
}

void CMorvexView::SetLineSharpnessByDigit(char digit) {
  if (digit < '0' || digit > '9') return;
  if (CvIsKeyDown(VK_CONTROL) || CvIsKeyDown(VK_MENU) || CvIsKeyDown(VK_SHIFT)) return;
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || scene->IsMangaMode()) return;
  int first = 0, meshes = 0;
  scene->CountMeshesWithSelection(&first, &meshes);
  if (meshes == 0 && !scene->HasSelectedObject()) return;
  // The rate shows on surfaces only: the user hears so, and the rate is
  // stored all the same.
  if (!scene->AnySelectedSurfaceMesh()) {
    SetFocus();
    CvDialog::ShowSharpRateInfo();
  }
  mDocument->SetModifiedFlag(true);
  scene->CommitUndoPoint(false);
  if (CvPending()) {
    ReportFailure(scene);
    return;
  }
  scene->SetLineSharpness((digit - '0') * 0.1);
  if (CvPending()) {
    ReportFailure(scene);
  } else {
    CvClearError();
  }
  mDocument->RedrawAllViews(this, false);
}
