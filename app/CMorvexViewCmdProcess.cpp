// Rows of the command executor for the Process menu: faces, sharp and
// smooth lines, sharpness rates, subdivision, surfaces, smoothing,
// reduction, extend, extrude, bevel, flattening, line widths, textures,
// manga outlines, the axis guide and grid snap.

#include "app/CCommandIds.h"
#include "app/CAppState.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace cmdrow {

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

}  // namespace cmdrow
