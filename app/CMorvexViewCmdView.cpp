// Rows of the command executor for the View menu: the display settings,
// undo and redo of the view, fitting, the default angle, looking along a
// normal, centring on the selection, the display modes, what is shown and
// hidden, and the size of objects in an animation.

#include <wx/app.h>
#include <wx/window.h>

#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace cmdrow {

// The display-settings sheet: after OK the other panes of a four-view
// frame take the settings and every view is redrawn.
void DisplaySheetRow(CmdCall& c) {
  auto& edit = CmdDialogs().editDisplaySettings;
  if (!edit || gGlobals.mPrefs == nullptr) return c.Refuse();
  if (!edit(c.view)) {
    c.after = CmdAfter::kNone;
    return;
  }
  c.doc->SyncDisplaySettings(c.view);
  c.after = CmdAfter::kAll;
}

// The manga display dialog: the view exit after OK, the plain one after
// Cancel.
void CelSettingsRow(CmdCall& c) {
  auto& edit = CmdDialogs().editCelSettings;
  if (!edit || gGlobals.mPrefs == nullptr) return c.Refuse();
  if (!edit(c.view)) c.ending = CmdCall::kExitPlain;
}

// After a turn of the view: every view redrawn, then the plain exit.
void ViewTurn(CmdCall& c) {
  CmdRedrawAllViews(c);
  c.ending = CmdCall::kExitPlain;
}

void UndoViewRow(CmdCall& c) {
  const bool undo = c.id == kCmdUndoView;
  if (!c.doc->ApplyToFourViews(c.view, undo ? 1 : 2, nullptr)) {
    if (c.view->BeginGL()) {
      if (undo) {
        c.view->UndoView();
      } else {
        c.view->RedoView();
      }
      c.view->EndGL();
    } else if (undo) {
      c.view->UndoView();
    } else {
      c.view->RedoView();
    }
  }
  if (undo) c.doc->UpdatePaneCombos();
  if (CvFailed()) return;
  ViewTurn(c);
}

void FitAllRow(CmdCall& c) {
  if (!c.doc->ApplyToFourViews(c.view, 3, c.scene)) {
    const bool gl = c.view->BeginGL();
    c.view->PushViewHistory();
    c.view->FitToObject(c.scene);
    if (gl) c.view->EndGL();
  }
  if (CvFailed()) return;
  ViewTurn(c);
}

void DefaultAngleRow(CmdCall& c) {
  CvMObject* grid = c.scene->GetGridObject();
  if (c.doc->mFourViews != 0) {
    c.doc->ResetFourViews(nullptr, nullptr, true);
    c.doc->ApplyToFourViews(c.view, 5, grid);
    c.doc->ApplyToFourViews(c.view, 6, grid);
    return;
  }
  const bool gl = c.view->BeginGL();
  c.qview->ApplyPreset(c.doc->IndexInFourViews(c.view));
  c.qview->ApplyPreset(0);
  if (c.scene->IsMangaMode()) {
    c.view->SetAngles(0.0, 0.0, 0.0);
    c.view->EnsureProjection(kCvProjOrthographic, false);
  }
  c.view->FitToObject(grid);
  if (gl) c.view->EndGL();
  if (CvFailed()) return;
  c.qview->SetReferenceAxis(2);
  c.view->mReferencePlane = 1;
}

void LookAlongRow(CmdCall& c) {
  const bool turned = c.qview->LookAlongNormal(c.id == kCmdLookAlongVertical ? 1 : 0, c.scene->GetViewScene());
  if (CvFailed()) return;
  if (turned) {
    c.view->mReferencePlane = 4;
    c.qview->SetReferenceMode(kCvRefScreenPlane);
    if (wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr) top->Refresh();
  } else if (CmdDialogs().showMatchAngle) {
    CmdDialogs().showMatchAngle();
  }
  c.after = turned ? CmdAfter::kAll : CmdAfter::kNone;
}

void CentreOnSelectionRow(CmdCall& c) {
  if (c.doc->mFourViews != 0 && c.view->GetViewType() != kCvViewTypePerspective) return c.Stop();
  c.qview->PushHistory();
  c.qview->CentreOnSelection(c.scene->GetViewScene());
  if (CvFailed()) return;
  c.refresh = true;
  c.ending = CmdCall::kExitDisplay;
}

void DisplayModeRow(CmdCall& c) {
  c.qview->SetDisplayMode(CmdViewDisplayMode(static_cast<int>(c.id)));
}

void SurfaceShownRow(CmdCall& c) { c.qview->SetSurfaceShown(!c.qview->IsSurfaceShown()); }
void GridShownRow(CmdCall& c) { c.qview->SetGridVisible(!c.qview->IsGridVisible()); }
// Every line one pixel wide (manga outlines keep their widths).
void AllLinesThinRow(CmdCall& c) { c.qview->SetAllLinesThin(1 - c.qview->GetAllLinesThin()); }

void HideRow(CmdCall& c) { c.scene->HideElements(c.id == kCmdHideSelected ? 0 : c.id == kCmdHideUnselected ? 2 : 1); }
void HideMirrorRow(CmdCall& c) { c.scene->HideMirror(); }
void UnhideRow(CmdCall& c) { c.scene->UnhideAll(); }
void SizeFixedRow(CmdCall& c) { c.scene->SetSizeFixedInAnimation(c.id == kCmdSizeFixedInAnim); }

}  // namespace cmdrow
