// Rows of the command executor: the Process, Object, View and Bone menus,
// the precise-transform tool-bar command and the internal ids other windows
// send. A row without a body waits for its scene operation.

#include <wx/app.h>
#include <wx/window.h>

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

namespace {

// ---------------------------------------------------------------------------
// Process

void FillAllRow(CmdCall& c) { c.scene->FillAllFaces(); }
void FillInSelectionRow(CmdCall& c) { c.scene->FillFacesInSelection(); }
void DeleteFacesRow(CmdCall& c) { c.scene->DeleteFaces(); }
void SharpLinesRow(CmdCall& c) { c.scene->MakeLinesSharp(); }
void SmoothLinesRow(CmdCall& c) { c.scene->MakeLinesSmooth(); }

void SubdivideRow(CmdCall& c) { c.scene->SubdivideMesh(c.id - 32805); }  // 32807..32809: 2..4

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
  // The sharpness tool bar sends 32944 with its own rate: the rate goes to
  // the selected lines and the display caches are built again.
  if (c.id == 32944 && c.arg != nullptr) {
    c.scene->SetLineSharpness(*static_cast<const double*>(c.arg));
    if (!CvFailed()) c.scene->SetDisplayCacheFlags(false, false, false);
    return;
  }
  const double rate = c.id == 32944 ? 0.1 : c.id == 32943 ? 0.2 : c.id == 32940 ? 0.5 : 0.8;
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

void SurfaceOnRow(CmdCall& c) { c.scene->SetSurfaceMode(c.id == 32930); }
void SurfaceBakeRow(CmdCall& c) { c.scene->ConvertSurfaceToPolygons(static_cast<int>(c.id) - 32945); }  // 1..3

void SmoothSurfaceRow(CmdCall& c) {
  const int strength = c.id == 32811 ? 1 : c.id == 32812 ? 3 : 5;
  c.scene->SmoothSurface(strength);
}

void ReduceRow(CmdCall& c) {
  const double ratio = c.id == 32815 ? 0.9 : c.id == 32816 ? 0.8 : c.id == 32817 ? 0.5 : 0.3;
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
    case 33174: setting = 6; break;
    case 33163: setting = 1; break;
    case 33168: setting = 2; break;
    case 33169: setting = 3; break;
    case 33170: setting = 4; break;
    case 33171: setting = 5; break;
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
  CMainFrame* frame = gGlobals.mMainFrame;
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
void CentrePlaneRow(CmdCall& c) { c.scene->SymmetrizeToCentre(c.id == 32964); }
void ConnectRow(CmdCall& c) { c.scene->ConnectTwoSelectedVertices(); }

// The helix (32949) and sine curve (32950): marked and committed after the
// dialog, so a cancel changes nothing.
void CurveRow(CmdCall& c) {
  auto& ask = c.id == 32949 ? CmdDialogs().askHelix : CmdDialogs().askSineCurve;
  if (!ask) return c.Refuse();
  double lengthRadius[2] = {0.0, 0.0};
  int counts[2] = {0, 0};
  if (!ask(lengthRadius, counts)) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  if (c.id == 32949) {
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
  const int kind = c.id == 32826 ? 0 : c.id == 32827 ? 1 : c.id == 32828 ? 2 : 6;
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

// Move, turn and size the selection by numbers (the tool bar's 32829).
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
  const bool undo = c.id == 32836;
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
  const bool turned = c.qview->LookAlongNormal(c.id == 33116 ? 1 : 0, c.scene->GetViewScene());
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
  static constexpr int kModes[] = {0, 1, 4, 2, 3, 5};
  const int mode = c.id == 32965 ? 6 : kModes[c.id - 32840];
  c.qview->SetDisplayMode(mode);
}

void SurfaceShownRow(CmdCall& c) { c.qview->SetSurfaceShown(!c.qview->IsSurfaceShown()); }
void GridShownRow(CmdCall& c) { c.qview->SetGridVisible(!c.qview->IsGridVisible()); }
// Every line one pixel wide (manga outlines keep their widths).
void AllLinesThinRow(CmdCall& c) { c.qview->SetAllLinesThin(1 - c.qview->GetAllLinesThin()); }

void HideRow(CmdCall& c) { c.scene->HideElements(c.id == 32849 ? 0 : c.id == 33358 ? 2 : 1); }
void HideMirrorRow(CmdCall& c) { c.scene->HideMirror(); }
void UnhideRow(CmdCall& c) { c.scene->UnhideAll(); }
void SizeFixedRow(CmdCall& c) { c.scene->SetSizeFixedInAnimation(c.id == 33378); }

constexpr uint8_t MU = kCmdM | kCmdU;
constexpr uint8_t U = kCmdU;
constexpr uint8_t Late = kCmdLate | kCmdM | kCmdU;
constexpr CmdAfter All = CmdAfter::kAll;
constexpr CmdAfter None = CmdAfter::kNone;
constexpr CmdAfter View = CmdAfter::kView;
constexpr CmdAfter Cond = CmdAfter::kCond;

const CmdRow kProcessObjectRows[] = {
    // Process.
    {32800, MU, All, FillAllRow},
    {32801, MU, All, FillInSelectionRow},
    {32802, MU, All, DeleteFacesRow},
    {32804, MU, All, SharpLinesRow},
    {32805, MU, All, SmoothLinesRow},
    {32944, MU, All, SharpRateRow},
    {32943, MU, All, SharpRateRow},
    {32940, MU, All, SharpRateRow},
    {32937, MU, All, SharpRateRow},
    {32959, Late, All, SharpRateAskRow},
    {32807, MU, All, SubdivideRow},
    {32808, MU, All, SubdivideRow},
    {32809, MU, All, SubdivideRow},
    {32810, Late, All, SubdivideAskRow},
    {32946, MU, All, SurfaceBakeRow},
    {32947, MU, All, SurfaceBakeRow},
    {32948, MU, All, SurfaceBakeRow},
    {32811, MU, All, SmoothSurfaceRow},
    {32812, MU, All, SmoothSurfaceRow},
    {32813, MU, All, SmoothSurfaceRow},
    {32815, MU, All, ReduceRow},
    {32816, MU, All, ReduceRow},
    {32817, MU, All, ReduceRow},
    {32818, MU, All, ReduceRow},
    {32819, Late, All, ReduceAskRow},
    {32981, Late, All, BevelRow},
    {32820, MU, All, ExtendRow},
    {32821, Late, All, ExtrudeRow},
    {32982, MU, All, WeldRow},
    {32814, MU, All, FlattenRow},
    {32964, MU, All, CentrePlaneRow},
    {33289, MU, All, CentrePlaneRow},
    {427, MU, All, SeparateTexturesRow},
    {33142, kCmdLate | kCmdM, All, CmdBitmapClipRow},
    {33143, Late, All, CmdTexturePosRow},
    {33297, Late, All, LineWidthScaleRow},
    {33300, MU, All, ZeroHiddenWidthsRow},
    {33161, U, All, MangaOutlineRow},
    {33174, U, All, MangaOutlineRow},
    {33163, U, All, MangaOutlineRow},
    {33168, U, All, MangaOutlineRow},
    {33169, U, All, MangaOutlineRow},
    {33170, U, All, MangaOutlineRow},
    {33171, U, All, MangaOutlineRow},
    {33361, 0, All, AxisGuideRow},
    // Object.
    {423, MU, All, FaceEyeRow},
    {32824, MU, All, FlipNormalsRow},
    {32825, MU, All, BooleanRow},
    {32826, MU, All, BooleanRow},
    {32827, MU, All, BooleanRow},
    {32828, MU, All, BooleanRow},
    {33325, U, All, JoinRow},
    {32830, MU, All, CentreAxisRow},
    {32985, MU, All, ResetBoxAngleRow},
    {32930, MU, All, SurfaceOnRow},
    {32931, MU, All, SurfaceOnRow},
    {32833, 0, None, GridSnapRow},
    {32834, 0, All, GridSettingsRow},
    {33323, 0, All, CmdShadowSettingsRow},
    {32949, Late, All, CurveRow},
    {32950, Late, All, CurveRow},
    {32832, Late, All, LatheRow},
    {32952, Late, All, PipeRow},
    {32835, 0, None, InfoRow},
    // The vertex-connect tool-bar item.
    {785, MU, All, ConnectRow},
};

const CmdRow kViewBoneRows[] = {
    // View.
    {32836, 0, None, UndoViewRow},
    {32837, 0, None, UndoViewRow},
    {32838, 0, None, FitAllRow},
    {32839, 0, All, DefaultAngleRow},
    {33115, 0, Cond, LookAlongRow},
    {33116, 0, Cond, LookAlongRow},
    {33369, 0, Cond, CentreOnSelectionRow},
    {32840, 0, View, DisplayModeRow},
    {32841, 0, View, DisplayModeRow},
    {32842, 0, View, DisplayModeRow},
    {32843, 0, View, DisplayModeRow},
    {32844, 0, View, DisplayModeRow},
    {32845, 0, View, DisplayModeRow},
    {32965, 0, View, DisplayModeRow},
    {33153, 0, View, CelSettingsRow},
    {32848, 0, Cond, DisplaySheetRow},
    {32932, 0, View, SurfaceShownRow},
    {32846, 0, View, GridShownRow},
    {33207, 0, View, AllLinesThinRow},
    {32849, U, All, HideRow},
    {33358, U, All, HideRow},
    {32953, U, All, HideRow},
    {32850, U, All, HideMirrorRow},
    {32851, MU, All, UnhideRow},
    // Bone.
    {33146, U, All, CmdMergeSkinRow},
    {33147, U, All, CmdSkinMeshEditRow},
    {32970, kCmdLate | kCmdU, All, CmdPlaceBonesRow},
    {32971, U, All, CmdBindBonesRow},
    {32972, U, All, CmdAdjustBonesRow},
    {32973, kCmdLate | kCmdU, All, CmdRemoveBonesRow},
    {32974, kCmdLate | kCmdU, All, CmdRestorePoseRow},
    {33088, kCmdLate | kCmdU, All, CmdStorePoseRow},
    {32975, U, All, CmdBoneRootRow},
    {32976, U, All, CmdInfluenceRow},
    {33119, U, Cond, CmdInfluenceRow},
    {32977, U, All, CmdInfluenceRow},
    {33215, U, All, CmdPositionFixRow},
    {33216, U, All, CmdPositionFixRow},
    {33217, U, All, CmdPositionFixRow},
    {33221, U, All, CmdBodyShapeFixRow},
    {33222, U, All, CmdBodyShapeFixRow},
    {33244, 0, All, CmdToolCentreRow},
    {33245, 0, All, CmdToolCentreRow},
    {33379, MU, None, SizeFixedRow},
    {33378, MU, None, SizeFixedRow},
    // Precise transform (tool bar).
    {32829, Late, All, PreciseTransformRow},
    // Internal ids.
    {1615, U, All, LengthUnitRow},
    {1711, Late, Cond, CmdNumericApplyRow},
    {5001, 0, Cond, CmdLibraryDropRow},
    {10716, MU, All, ArrangeRow},
};

}  // namespace

std::span<const CmdRow> CmdProcessObjectRows() { return kProcessObjectRows; }
std::span<const CmdRow> CmdViewBoneRows() { return kViewBoneRows; }
