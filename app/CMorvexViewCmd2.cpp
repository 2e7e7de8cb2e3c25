// Rows of the command executor: the Process, Object, View and Bone menus,
// the precise-transform tool-bar command and the internal ids other windows
// send. A row without a body waits for its scene operation.

#include <wx/app.h>
#include <wx/window.h>

#include "app/CCommandIds.h"
#include "app/CAppState.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "core/CvMClipboard.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace cmdrow {

// ---------------------------------------------------------------------------
// Process

void FillAllRow(CmdCall& c) { c.scene->FillAllFaces(); }
void FillInSelectionRow(CmdCall& c) { c.scene->FillFacesInSelection(); }
void DeleteFacesRow(CmdCall& c) { c.scene->DeleteFaces(); }
void SharpLinesRow(CmdCall& c) { c.scene->MakeLinesSharp(); }
void SmoothLinesRow(CmdCall& c) { c.scene->MakeLinesSmooth(); }

void SubdivideRow(CmdCall& c) { c.scene->SubdivideMesh(c.id - kCmdSubdivide2 + 2); }  // 2..4

void SubdivideAskRow(CmdCall& c) {
  auto& ask = CmdDialogs().askSubdivide;
  if (!ask) return c.Refuse();
  const int n = ask(c.view->mLastSubdivisions);
  if (n < 0) return c.Stop();
  if (n > 0) c.view->mLastSubdivisions = n;
  c.Modify();
  if (!c.Commit()) return;
  c.scene->SubdivideMesh(n);
}

// Sharpness rates of the selected lines; the rate shows on surfaces only,
// which the user is told when no selected mesh shows one.
void ApplySharpRate(CmdCall& c, double rate) {
  if (!c.scene->AnySelectedSurfaceMesh()) {
    if (auto& info = CmdDialogs().showSharpRateInfo) info();
  }
  c.scene->SetLineSharpness(rate);
}

void SharpRateRow(CmdCall& c) {
  // The sharpness tool bar sends kCmdSharpRate10 with its own rate: the rate goes to
  // the selected lines and the display caches are built again.
  if (c.id == kCmdSharpRate10 && c.arg != nullptr) {
    c.scene->SetLineSharpness(*static_cast<const double*>(c.arg));
    if (!CvFailed()) c.scene->SetDisplayCacheFlags(false, false, false);
    return;
  }
  const double rate = c.id == kCmdSharpRate10   ? 0.1
                      : c.id == kCmdSharpRate20 ? 0.2
                      : c.id == kCmdSharpRate50 ? 0.5
                                                : 0.8;
  ApplySharpRate(c, rate);
}

void SharpRateAskRow(CmdCall& c) {
  auto& ask = CmdDialogs().askSharpRate;
  if (!ask) return c.Refuse();
  int percent = c.view->mLastSharpRatePercent;
  if (!ask(percent)) return c.Stop();
  c.view->mLastSharpRatePercent = percent;
  const double rate = percent * 0.01;
  if (!(rate > 0.0)) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  ApplySharpRate(c, rate);
}

void SurfaceOnRow(CmdCall& c) { c.scene->SetSurfaceMode(c.id == kCmdSurfaceOn); }
void SurfaceBakeRow(CmdCall& c) {
  c.scene->ConvertSurfaceToPolygons(static_cast<int>(c.id) - kCmdBakeSurface2 + 1);
}  // 1..3

void SmoothSurfaceRow(CmdCall& c) {
  const int strength = c.id == kCmdSmoothWeak ? 1 : c.id == kCmdSmoothMedium ? 3 : 5;
  c.scene->SmoothSurface(strength);
}

void ReduceRow(CmdCall& c) {
  const double ratio = c.id == kCmdReduce10 ? 0.9 : c.id == kCmdReduce20 ? 0.8 : c.id == kCmdReduce50 ? 0.5 : 0.3;
  c.scene->ReducePolygons(ratio);
}

void ReduceAskRow(CmdCall& c) {
  auto& ask = CmdDialogs().askOptimize;
  if (!ask) return c.Refuse();
  const int answer = ask(c.view->mLastOptimizeValue);
  // The dialog reopens with the reduction the user entered last.
  if (answer > 0) c.view->mLastOptimizeValue = 100 - answer;
  const double ratio = answer * 0.01;
  if (ratio < 0.0) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  c.scene->ReducePolygons(ratio);
}

double GridInterval(CmdCall& c, double* size) {
  int style = 0, divisions = 1, subdivisions = 0;
  c.scene->GetGridSettings(&style, size, &divisions, &subdivisions, nullptr, nullptr);
  return divisions > 0 ? *size / divisions : *size;
}

void ExtendRow(CmdCall& c) {
  double size = 0.0;
  const double interval = GridInterval(c, &size);
  c.scene->ExtendOrExtrude(0, interval * 0.5);
}

void ExtrudeRow(CmdCall& c) {
  auto& ask = CmdDialogs().askExtrude;
  if (!ask) return c.Refuse();
  // Marked and committed before the dialog: a cancel keeps both.
  c.Modify();
  if (!c.Commit()) return;
  double size = 0.0;
  const double interval = GridInterval(c, &size);
  double amount = 0.0;
  int method = 1;
  if (!ask(size, interval, amount, method)) return c.Stop();
  c.scene->ExtendOrExtrude(method, amount);
}

// Textures or edges the bevel cannot round well are confirmed first; the
// row is marked and committed before the width is asked, so a cancel keeps
// both.
void BevelRow(CmdCall& c) {
  auto& confirm = CmdDialogs().confirmBevel;
  auto& ask = CmdDialogs().askBevel;
  if (!confirm || !ask) return c.Refuse();
  if (c.scene->BevelCheck() > 0 && !confirm()) return c.Stop();
  if (CvPending()) return;
  c.Modify();
  if (!c.Commit()) return;
  double size = 0.0;
  const double interval = GridInterval(c, &size);
  double amount = 0.0;
  if (!ask(size, interval, amount)) return c.Stop();
  c.scene->Bevel(amount);
}

void FlattenRow(CmdCall& c) {
  int value = c.qview->GetReferenceMode();
  if (value == kCvRefAxisPlane) value = c.qview->GetReferenceAxis();
  c.scene->Flatten(value);
}

void LineWidthScaleRow(CmdCall& c) {
  auto& ask = CmdDialogs().askLineWidthScale;
  if (!ask) return c.Refuse();
  double factor = gLineWidthScale;
  if (!ask(factor)) return c.Stop();
  gLineWidthScale = factor;
  c.Modify();
  if (!c.Commit()) return;
  c.scene->ScaleLineWidths(factor);
}

void ZeroHiddenWidthsRow(CmdCall& c) { c.scene->ZeroHiddenLineWidths(); }
void SeparateTexturesRow(CmdCall& c) { c.scene->SeparateTexturesInRegion(); }

// The outline style of each menu item: 0 the view's, 6 none, 1 even width,
// 2-5 the hand-drawn styles.
void MangaOutlineRow(CmdCall& c) {
  int setting = 0;
  switch (c.id) {
    case kCmdOutlineNone: setting = 6; break;
    case kCmdOutlineEven: setting = 1; break;
    case kCmdOutlineHand1: setting = 2; break;
    case kCmdOutlineHand2: setting = 3; break;
    case kCmdOutlineHand3: setting = 4; break;
    case kCmdOutlineHand4: setting = 5; break;
    default: break;
  }
  c.scene->SetMangaOutline(setting);
}

void AxisGuideRow(CmdCall&) {
  CvMClipboard& clip = CvMClipboard::Get();
  clip.mShowAxisGizmo = clip.mShowAxisGizmo != 0 ? 0 : 1;
}

// The main frame keeps the grid-snap option the tools ask; without a main
// frame there is no option to switch.
void GridSnapRow(CmdCall& c) {
  CMainFrame* frame = gAppState.mMainFrame;
  if (frame == nullptr) return c.Refuse();
  frame->SetOption(1 - frame->GetOption());
}

// ---------------------------------------------------------------------------
// Object

void FlipNormalsRow(CmdCall& c) { c.scene->UnifyNormals(nullptr); }

// The pivot to the centre of the selection; several objects only after the
// user agreed.
void CentreAxisRow(CmdCall& c) {
  CvArray<CvMObject*> selected(8);
  c.scene->GetSelectedObjects(selected);
  if (CvFailed()) return;
  if (selected.mCount > 1) {
    auto& ask = CmdDialogs().askQuery;
    if (!ask || !ask()) {
      c.ending = CmdCall::kExitRedraw;
      return;
    }
  }
  c.scene->CentreObjectAxis();
}

void ResetBoxAngleRow(CmdCall& c) { c.scene->ResetSelectionBoxAngle(); }

void WeldRow(CmdCall& c) { c.scene->WeldVertices(); }
void CentrePlaneRow(CmdCall& c) { c.scene->SymmetrizeToCentre(c.id == kCmdSnapToCentrePlane); }
void ConnectRow(CmdCall& c) { c.scene->ConnectTwoSelectedVertices(); }

// The helix (kCmdHelix) and sine curve (kCmdSineCurve): marked and committed after the
// dialog, so a cancel changes nothing.
void CurveRow(CmdCall& c) {
  auto& ask = c.id == kCmdHelix ? CmdDialogs().askHelix : CmdDialogs().askSineCurve;
  if (!ask) return c.Refuse();
  double lengthRadius[2] = {0.0, 0.0};
  int counts[2] = {0, 0};
  if (!ask(lengthRadius, counts)) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  if (c.id == kCmdHelix) {
    c.scene->CreateHelix(lengthRadius, counts);
  } else {
    c.scene->CreateSineCurve(lengthRadius, counts);
  }
}

void PipeRow(CmdCall& c) {
  auto& ask = CmdDialogs().askPipe;
  if (!ask) return c.Refuse();
  const int turn = ask();
  if (turn < 0) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  c.scene->CreatePipe(turn);
}

// The align window's arrangement buttons: 1001 and up, along the view's
// direction.
void ArrangeRow(CmdCall& c) {
  if (c.arg == nullptr) return c.Refuse();
  const int button = *static_cast<const int*>(c.arg);
  CvVec3 direction{0.0, 0.0, 1.0};
  if (c.qview != nullptr) c.qview->GetViewDirection(&direction);
  c.scene->Arrange(button - 1001, direction);
}

// The numeric window's unit box: every object and camera to the new unit.
void LengthUnitRow(CmdCall& c) {
  if (c.arg == nullptr) return c.Refuse();
  const int code = *static_cast<const int*>(c.arg);
  if (code < 1 || code > 8) return c.Refuse();
  const double factor = c.scene->SetLengthUnit(code);
  if (CvFailed()) return;
  if (c.doc != nullptr) c.doc->ScaleAllCameras(factor);
  c.view->SyncUnitLabel();
}

void GridSettingsRow(CmdCall& c) {
  auto& ask = CmdDialogs().askGrid;
  if (!ask) return c.Refuse();
  int type = 0, divisions = 1, snap = 1;
  double size = 0.0;
  CvVec3 grid{}, plane{};
  c.scene->GetGridSettings(&type, &size, &divisions, &snap, &grid, &plane);
  double interval = divisions;
  double gridColour[3] = {grid.x, grid.y, grid.z};
  double planeColour[3] = {plane.x, plane.y, plane.z};
  const bool shown = c.qview != nullptr && c.qview->IsGridVisible();
  if (!ask(type, size, interval, snap, gridColour, planeColour)) return c.Stop();
  c.scene->SetGridSettings(type, size, static_cast<int>(interval), snap,
                           {gridColour[0], gridColour[1], gridColour[2]},
                           {planeColour[0], planeColour[1], planeColour[2]});
  if (c.qview != nullptr) c.qview->SetGridVisible(shown);
  // The camera-angle and light windows show this view again.
  c.view->UpdatePalettes();
}


void FaceEyeRow(CmdCall& c) {
  CvVec3 points[2];
  c.qview->GetEyeAndTarget(&points[0], &points[1]);
  c.scene->UnifyNormals(points);
}

void JoinRow(CmdCall& c) { c.scene->JoinObjects(1); }

// Union, difference, intersection and trim of the two selected objects.
void BooleanRow(CmdCall& c) {
  const int kind = c.id == kCmdBooleanUnion        ? 0
                   : c.id == kCmdBooleanDifference ? 1
                   : c.id == kCmdBooleanIntersect  ? 2
                                                   : 6;
  c.scene->BooleanSelected(kind);
}

void LatheRow(CmdCall& c) {
  auto& ask = CmdDialogs().askLatheSegments;
  if (!ask) return c.Refuse();
  const int segments = ask(c.view->mLastLatheSegments);
  if (segments < 0) return c.Stop();
  if (segments > 0) c.view->mLastLatheSegments = segments;
  c.Modify();
  if (!c.Commit()) return;
  c.scene->Lathe(segments);
}

void InfoRow(CmdCall& c) {
  auto& show = CmdDialogs().showInfo;
  if (!show) return c.Refuse();
  CvMSelectionInfo info;
  c.scene->GetSelectionInfo(info);
  if (CvFailed()) return;
  show(info);
}

// Move, turn and size the selection by numbers (the tool bar's kCmdPreciseTransform).
void PreciseTransformRow(CmdCall& c) {
  auto& ask = CmdDialogs().askPreciseTransform;
  if (!ask) return c.Refuse();
  CvMNumericTransform now;
  int positionOnly = 0;
  c.scene->GetNumericTransform(now, &positionOnly);
  if (CvFailed()) return;
  double current[9], change[9];
  CvNumericToValues(now, current);
  if (!ask(current, positionOnly != 0, change)) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  c.scene->ApplyNumericTransform(CvNumericFromValues(change));
}

// ---------------------------------------------------------------------------
// View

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
