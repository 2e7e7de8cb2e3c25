// Rows of the command executor for the Object menu, the precise-transform
// tool-bar command and the commands other windows send. The Object menu's:
// normals, pivots, welding, the centre plane, curves, the pipe, booleans, the
// lathe, the grid settings, information; the windows': the align window's
// arrangements and the numeric window's unit box.

#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvErrorState.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace cmdrow {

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

}  // namespace cmdrow
