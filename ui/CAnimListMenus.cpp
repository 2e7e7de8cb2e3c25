// The key-frame list's context menus: the key menu over the grid, the track
// menu over the names, and the commands they run.
#include "ui/CAnimList.h"

#include <wx/menu.h>

#include <memory>
#include <string>

#include "app/CCommandIds.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CAnimDialogs.h"
#include "view/CvQView.h"

namespace {

// A menu item's text: the main menus' text of the command.
wxString MenuText(int id) { return CvWxLoadString(CvMenuTextId(0, id)); }

}  // namespace

// ---------------------------------------------------------------------------
// Context menus

int CAnimList::PrepareContextAt(int x, int y) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || RowCount() <= 1) return 0;
  const int row = ItemFromPoint(x, y);
  if (row < 1) return 0;
  mCursorRow = row;
  // The frame is -1 over the names, and that sign alone decides below between the track menu and
  // the key menu.
  mCursorFrame = FrameAtPoint(x, y);
  if (IsUsable() && mCursorFrame >= 0) {
    int transition = 0, pose = 0;
    // Delete, scale and transition commands work on the selection, so a cell that is not selected
    // is selected first. A click on one of several selected keys leaves them all selected, and the
    // command then applies to the whole group.
    if (scene->GetAnimKeyInfo(mCursorFrame, row - 1, &transition, &pose) <= 0)
      scene->SelectKeysInRange(mCursorFrame, mCursorFrame, row - 1, row - 1, false);
  }
  // The outline stays on until someone clears the flag; ContextMenuAt does so once the menu has
  // closed.
  if (mCursorFrame >= 0) mCursorShown = 1;
  Redraw();
  return mCursorFrame >= 0 ? kKeyMenu : kNameMenu;
}

// The caller owns the returned menu. Item ids are shifted by MenuItemId, so a chosen id must go
// through CommandOfMenuItem before it reaches RunMenuCommand.
wxMenu* CAnimList::BuildContextMenu(int menuId) {
  auto* menu = new wxMenu;
  auto item = [menu](int id) { menu->Append(MenuItemId(id), MenuText(id)); };
  auto radio = [menu](int id) { menu->AppendRadioItem(MenuItemId(id), MenuText(id)); };
  auto check = [menu](int id) { menu->AppendCheckItem(MenuItemId(id), MenuText(id)); };
  if (menuId == kKeyMenu) {
    item(kCmdAnimAddKey);
    item(kCmdAnimApplyShape);
    item(kCmdAnimAddKeyAllTracks);
    item(kCmdAnimApplyShapeColumn);
    menu->AppendSeparator();
    // Neighbouring radio items form one group, which the separators close off. The loop needs the
    // motion commands to have consecutive ids, and their order is the transition number, 0 for the
    // first to 4 for the last.
    for (int id = kCmdAnimMotionSmooth; id <= kCmdAnimMotionEaseOut; ++id) radio(id);
    menu->AppendSeparator();
    item(kCmdAnimDeleteKeys);
    item(kCmdAnimScaleKeys);
    item(kCmdAnimSelectAllKeys);
  } else {
    item(kCmdAnimExportComposition);
    item(kCmdAnimExportObjectComposition);
    item(kCmdAnimExportObject);
    menu->AppendSeparator();
    check(kCmdAnimPoseWhole);
    check(kCmdAnimPoseUpper);
    check(kCmdAnimPoseLower);
    check(kCmdAnimBodyShape);
    item(kCmdAnimResetSettings);
    menu->AppendSeparator();
    item(kCmdAnimImportReplace);
    item(kCmdAnimImportAdd);
    menu->AppendSeparator();
    item(kCmdAnimRename);
  }
  // The states are set last because PrepareContextMenu looks the items up by id and passes over
  // those it does not find.
  PrepareContextMenu(*menu, menuId);
  return menu;
}

void CAnimList::PrepareContextMenu(wxMenu& menu, int menuId) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  auto enable = [&menu](int id, bool on) {
    if (menu.FindItem(MenuItemId(id)) != nullptr) menu.Enable(MenuItemId(id), on);
  };
  auto check = [&menu](int id, bool on) {
    if (menu.FindItem(MenuItemId(id)) != nullptr) menu.Check(MenuItemId(id), on);
  };
  if (menuId == kNameMenu) {
    // The target is -1 for the whole pose, 0 for the upper and 1 for the lower part. These are
    // check items, not radio items, but at most one comparison holds, so no two are ticked
    // together.
    const int target = scene->GetExportPoseTarget();
    check(kCmdAnimPoseWhole, target == -1);
    check(kCmdAnimPoseUpper, target == 0);
    check(kCmdAnimPoseLower, target == 1);
    check(kCmdAnimBodyShape, scene->GetExportBodyShape() != 0);
    // A locked document loses only the three export items; the settings, the imports and renaming
    // stay enabled.
    if (mDoc->mLocked) {
      enable(kCmdAnimExportComposition, false);
      enable(kCmdAnimExportObjectComposition, false);
      enable(kCmdAnimExportObject, false);
    }
    return;
  }
  const int track = mCursorRow - 1;
  // Only the clicked cell decides, even for the commands that cover all tracks: with a key there
  // the add items are greyed, without one the apply items are.
  if (scene->FindAnimKey(mCursorFrame, track) != nullptr) {
    enable(kCmdAnimAddKey, false);
    enable(kCmdAnimAddKeyAllTracks, false);
    const int transition = scene->GetKeyTransition(mCursorFrame, track);
    if (transition >= 0 && transition <= 4) check(kCmdAnimMotionSmooth + transition, true);
    // The pose flag has no item of its own in these menus.
  } else {
    enable(kCmdAnimApplyShape, false);
    enable(kCmdAnimApplyShapeColumn, false);
    // Radio items always show one mark; without a key none applies.
    for (int id = kCmdAnimMotionSmooth; id <= kCmdAnimMotionEaseOut; ++id) enable(id, false);
  }
}

void CAnimList::ContextMenuAt(int x, int y) {
  const int menuId = PrepareContextAt(x, y);
  if (menuId == 0) return;
  std::unique_ptr<wxMenu> menu(BuildContextMenu(menuId));
  int chosen = 0;
  if (sTrackPopup) {
    chosen = sTrackPopup(*this, *menu, wxPoint(x, y));
  } else {
    // This call waits for the choice and returns its id instead of sending a menu event, so the
    // command is run explicitly below. No choice becomes 0, the same answer the hook gives.
    const int id = GetPopupMenuSelectionFromUser(*menu, wxPoint(x, y));
    chosen = id == wxID_NONE ? 0 : id;
  }
  // Only the outline is switched off. mCursorRow and mCursorFrame must keep the clicked cell,
  // because RunMenuCommand reads them.
  mCursorShown = 0;
  Redraw();
  if (chosen > 0) RunMenuCommand(CommandOfMenuItem(chosen));
}

void CAnimList::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  // A menu request from the keyboard can carry wxDefaultPosition, which is no screen point and
  // must not be converted; the window's corner stands in for it.
  at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
  ContextMenuAt(at.x, at.y);
}

// Runs a command on the cell stored in mCursorFrame and mCursorRow, so these must be set first,
// normally by PrepareContextAt. Takes command ids, not the shifted item ids.
void CAnimList::RunMenuCommand(int id) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  const int frame = mCursorFrame;
  const int track = mCursorRow - 1;
  // The export settings of the names menu work in any mode.
  switch (id) {
    case kCmdAnimPoseWhole: scene->SetExportPoseTarget(-1); return;
    case kCmdAnimPoseUpper: scene->SetExportPoseTarget(0); return;
    case kCmdAnimPoseLower: scene->SetExportPoseTarget(1); return;
    case kCmdAnimBodyShape: scene->SetExportBodyShape(scene->GetExportBodyShape() == 0); return;
    case kCmdAnimResetSettings:
      // Resetting chooses target 0, the same as kCmdAnimPoseUpper, and not the whole pose.
      scene->SetExportPoseTarget(0);
      scene->SetExportBodyShape(false);
      return;
    default: break;
  }
  if (!IsUsable()) return;
  CMorvexView* view = mView != nullptr ? mView : mDoc->GetFirstView();
  switch (id) {
    case kCmdAnimAddKey:
      Prune();
      Snapshot();
      scene->SetKeyFromScene(frame, track, mDoc->GetAnimQView(false));
      // The pending error has to be tested before ReportAndClear removes it. After a failure the
      // rows keep their old contents, while the views are redrawn either way.
      if (!CvPending()) Rebuild(true);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    case kCmdAnimApplyShape:
      Prune();
      Snapshot();
      ApplyShapeToKey(frame, track);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    case kCmdAnimAddKeyAllTracks: {
      Prune();
      Snapshot();
      const int count = scene->GetTrackCount();
      int t = 0;
      // Stops at the first track that fails; keys set on earlier tracks are not taken back here.
      // An error on the last track still leaves t equal to count, which is why the rebuild also
      // tests CvPending.
      for (; t < count && !CvPending(); ++t) scene->SetKeyFromScene(frame, t, mDoc->GetAnimQView(false));
      if (t == count && !CvPending()) Rebuild(true);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    }
    case kCmdAnimApplyShapeColumn: {
      Prune();
      Snapshot();
      const int count = scene->GetTrackCount();
      // The menu checked for a key on the clicked track only, so ApplyShapeToKey is also called
      // for tracks that may have none at this frame.
      for (int t = 0; t < count && !CvPending(); ++t) ApplyShapeToKey(frame, t);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    }
    case kCmdAnimMotionSmooth:
    case kCmdAnimMotionSudden:
    case kCmdAnimMotionEaseBoth:
    case kCmdAnimMotionEaseIn:
    case kCmdAnimMotionEaseOut:
      Snapshot();
      // The command's offset from the first motion id is the transition number, the reverse of the
      // sum PrepareContextMenu uses to set the mark.
      scene->SetSelectedKeysTransition(id - kCmdAnimMotionSmooth);
      // Selected keys are all drawn in one colour, so the selection is dropped to let the new
      // transition colours show.
      scene->SelectAllKeys(false);
      Rebuild(true);
      break;
    case kCmdAnimPoseKeysOn:
    case kCmdAnimPoseKeysOff:
      Snapshot();
      scene->SetSelectedKeysPoseFlag(id == kCmdAnimPoseKeysOn ? 1 : 0);
      scene->SelectAllKeys(false);
      Rebuild(true);
      break;
    case kCmdAnimDeleteKeys:
      Snapshot();
      scene->DeleteSelectedKeys();
      if (!CvPending()) Rebuild(true);
      CvDialog::ReportAndClear();
      break;
    case kCmdAnimScaleKeys: {
      double factor = 1.0;
      // The factor is asked for before the snapshot, so cancelling leaves the method without a
      // snapshot or a change.
      if (!CAnimWidthDialog::Ask(&factor)) break;
      Snapshot();
      scene->ScaleSelectedKeys(factor);
      Rebuild(true);
      break;
    }
    case kCmdAnimSelectAllKeys:
      Snapshot();
      scene->SelectAllKeys(true);
      Rebuild(true);
      break;
    case kCmdAnimExportComposition:
    case kCmdAnimExportObjectComposition:
      // OnFileCommand receives only a command id, so the track and the kind of export are passed
      // through settings on the scene. They are put back afterwards so that they do not carry over
      // into a later export; the flag needs this only where it was set to 1.
      scene->SetExportAnimObject(track);
      scene->SetExportAnimFlag(id == kCmdAnimExportObjectComposition ? 1 : 0);
      scene->SetAnimListExport(true);
      if (view != nullptr) view->OnFileCommand(kCmdExportAnimation);
      scene->SetAnimListExport(false);
      scene->SetExportAnimObject(-1);
      if (id == kCmdAnimExportObjectComposition) scene->SetExportAnimFlag(0);
      break;
    case kCmdAnimExportObject:
      // This export names no animation object; it clears that setting and selects the track's
      // objects instead.
      scene->SetExportAnimObject(-1);
      scene->SetExportAnimFlag(0);
      scene->SelectTrackObjects(track);
      scene->SetAnimListExport(true);
      if (view != nullptr) view->OnFileCommand(kCmdExportAnimation);
      scene->SetAnimListExport(false);
      break;
    case kCmdAnimImportReplace: ImportAnimForRow(false); break;
    case kCmdAnimImportAdd: ImportAnimForRow(true); break;
    case kCmdAnimRename: {
      // The row must exist before it is used as an index: with 4 rows, ruler included, tracks 0 to
      // 2 pass.
      if (track < 0 || track >= RowCount() - 1) break;
      const int animObj = mRows[static_cast<size_t>(mCursorRow)].animObj;
      char current[256] = {};
      scene->GetAnimObjName(animObj, current);
      std::string name = current;
      if (!CAnimObjNameDialog::Ask(&name)) break;
      Snapshot();
      scene->SetAnimObjName(animObj, name.c_str());
      // No rebuild is needed, since the rows store only the object's number and ObjectLabel asks
      // the scene for the name at each drawing.
      Redraw();
      break;
    }
    default: break;
  }
}
