// The main view's side of the numeric input window: the scene's values
// into the window when it asked for them, and command kCmdNumericApply that applies
// the window's record to the selection.
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CNumInputDialog.h"

// The request is dropped when no window exists. RefreshNumericWindow reads the scene later, and
// only while sRefreshPending is set.
void CMorvexView::RequestNumericRefresh() {
  if (CNumInputDialog* window = CNumInputDialog::Get()) window->RequestRefresh();
}

void CMorvexView::RefreshNumericWindow() {
  CNumInputDialog* window = CNumInputDialog::Get();
  if (window == nullptr || !CNumInputDialog::sRefreshPending) return;
  // A hidden window cancels the request. The return below for a missing scene leaves the flag set
  // instead, so a later call tries again.
  if (!window->IsShown()) {
    CNumInputDialog::sRefreshPending = false;
    return;
  }
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return;
  CvMNumericTransform values;
  int kind = 0;
  BeginGL();
  scene->GetNumericTransform(values, &kind);
  EndGL();
  // After a failed read the window keeps the values it had.
  if (CvFailed()) return;
  // The slots are position 0 to 2, angles 3 to 5, size 6 to 8, box 9 to 14 and unit 15, so
  // kValueCount must be at least 16 and SetFromScene must read the same order.
  double vector[CNumInputDialog::kValueCount];
  for (int i = 0; i < 3; ++i) {
    vector[i] = values.mPosition[i];
    vector[3 + i] = values.mAngles[i];
    vector[6 + i] = values.mSize[i];
  }
  for (int i = 0; i < 6; ++i) vector[9 + i] = values.mBox[i];
  vector[15] = values.mUnit;
  window->SetFromScene(vector, static_cast<char>(kind));
}

void CmdNumericApplyRow(CmdCall& c) {
  if (c.arg == nullptr) return c.Refuse();
  // This check stands before the polyline branch, so it stops typed points as well as transforms.
  if (c.scene->IsMeshEditUnderAnimation(nullptr)) {
    CvBeep();
    return c.Stop();
  }
  CNumInputDialog* window = CNumInputDialog::Get();
  if (c.currentTool == kCmdToolPolyline) {
    // The Apply button ends the running polyline; Enter types a point.
    if (window != nullptr && window->mApplyByButton != 0) {
      if (CvQTrackDriver* driver = c.view->GetToolDriver()) driver->EndKeptTools();
      c.ending = CmdCall::kExitRedraw;
      return;
    }
    // An answer of 2 asks for a redraw, and any other ends the command plainly.
    const int answer = c.view->ApplyNumericPoint(static_cast<const double*>(c.arg));
    if (CvFailed()) return;
    c.ending = answer == 2 ? CmdCall::kExitRedraw : CmdCall::kExitPlain;
    return;
  }
  // Commit has to succeed before the record touches the scene; if it fails, nothing is applied.
  if (!c.Commit()) return;
  const int rc = c.scene->ApplyTransformRecord(static_cast<const double*>(c.arg));
  // The warning does not end the command: unless an error is set as well, it still finishes with a
  // redraw.
  if (rc == -1) CvDialog::StringBox(62092, kCvIconWarning);
  if (CvFailed()) return;
  c.ending = CmdCall::kExitRedraw;
}
