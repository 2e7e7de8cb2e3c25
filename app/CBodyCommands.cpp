// The body wizard's commands (which are enabled, what each does), its
// picture exports, printing and view size, and the tools and cursors of its
// preview.

#include "app/CBody.h"

#include <wx/utils.h>

#include <algorithm>
#include <cstring>

#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CBodyFeatureTables.h"
#include "app/CCmdUI.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewFile.h"
#include "app/CMorvexViewPicture.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxCursors.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxPrint.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackBody.h"
#include "tools/CvTrackTTVertex.h"
#include "ui/CAngleDialog.h"
#include "ui/CBodySteps.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CLayerList.h"
#include "ui/CWorkAreaDialog.h"
#include "ui/CvViewPict.h"
#include "view/CvQView.h"

namespace {

using cbody::FeatureTables;
using cbody::TablesOf;

}  // namespace

// Undo and redo follow the scene's history, and both are off without a scene. The other ids named
// here are refused at all times. Every id not named comes back true, also one the wizard has no
// command for, so true alone does not mean that the wizard runs it.
bool CBody::IsCommandEnabled(int id) const {
  CvMDocObj* scene = Scene();
  if (id == kCmdUndo || id == kCmdRedo) return scene != nullptr && scene->CanUndoRedo(id == kCmdRedo);
  // The range tests include both ends and rest on the numeric order of the command ids. An id
  // renumbered into or out of one of these ranges changes its state here without any edit to this
  // line.
  if ((id >= kCmdBarSmoothLines && id <= kCmdBarSharp10) || (id >= kCmdBarWire && id <= kCmdBarDivision2) ||
      id == kCmdBarGrid || id == kCmdBarLineColorClass || (id >= kCmdBarPlainFaces && id <= kCmdBarSharp90) ||
      id == kCmdBarBindBones || id == kCmdBarAdjustBones || id == kCmdBarRestorePose ||
      id == kCmdBarInfluenceEnvelope || id == kCmdBarInfluenceSelection ||
      (id >= kCmdBarBoneLengthKept && id <= kCmdBarBoneRoot))
    return false;
  return true;
}

namespace {

// The wizard's own commands, each once: the ones its bracket runs
// (CBody::ExecuteCommand) and the ones a handler of its own runs. Their
// items are enabled as CBody::IsCommandEnabled says.
struct WizardCommand {
  int id;
  void (*run)(CBody& body, int id);
};

// Fits ExecuteCommand to the table's function type, so that one entry serves many ids and the id
// itself selects the case there.
void InBracket(CBody& body, int id) { body.ExecuteCommand(id); }

// A row makes OnCommand run the id and OnUpdateCommand claim its menu state. A row with InBracket
// also needs a case in ExecuteCommand, otherwise the command is accepted and does nothing.
const WizardCommand kWizardCommands[] = {
    {kCmdUndo, InBracket},
    {kCmdRedo, InBracket},
    {kCmdCopy, InBracket},
    {kCmdSelectAll, InBracket},
    {kCmdDeselect, InBracket},
    {kCmdUndoView, InBracket},
    {kCmdRedoView, InBracket},
    {kCmdFitAll, InBracket},
    {kCmdShowGrid, InBracket},
    {kCmdDisplaySettings, InBracket},
    {kCmdExportViewBmp, [](CBody& body, int) { body.OnExportBmp(); }},
    {kCmdExportViewJpeg, [](CBody& body, int) { body.OnExportJpeg(); }},
    {kCmdViewSize, [](CBody& body, int) { body.OnViewSize(); }},
    {kCmdFilePrint, [](CBody& body, int) { body.OnFilePrint(true); }},
    {kCmdFilePrintDirect, [](CBody& body, int) { body.OnFilePrint(false); }},
    {kCmdFilePrintPreview, [](CBody& body, int) { body.OnFilePrintPreview(); }},
};

// The result points into the constant table, so it stays valid and nobody frees it. Null means the
// id is not one of the wizard's own.
const WizardCommand* FindWizardCommand(int id) {
  for (const WizardCommand& command : kWizardCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

}  // namespace

bool CBody::OnUpdateCommand(CCmdUI& ui) const {
  const int id = ui.GetId();
  if (id == kCmdShowGrid) {
    // The text is chosen from the grid's present state at each update, so it follows the toggle in
    // ExecuteCommand with no flag kept here.
    ui.SetText(CvWxLoadString(mPreview->IsGridShown() ? 33752 : 33753));
    return true;
  }
  // The second test catches ids without a row that IsCommandEnabled refuses, such as kCmdBarGrid.
  // They are claimed and greyed here; with false they would be left to the handlers after the
  // wizard.
  if (FindWizardCommand(id) != nullptr || !IsCommandEnabled(id)) {
    ui.Enable(IsCommandEnabled(id));
    return true;
  }
  return false;
}

// True says only that the id was found and its handler called. A command the user cancelled, or
// one that failed, returns true as well.
bool CBody::OnCommand(int id) {
  const WizardCommand* command = FindWizardCommand(id);
  if (command == nullptr) return false;
  command->run(*this, id);
  return true;
}

namespace {

// The preview as the display-settings sheet's target.
class CPreviewSheetTarget final : public CDisplaySheetTarget {
 public:
  // Both pointers are borrowed. ExecuteCommand builds the target on the stack for a single run of
  // the sheet, so it must not be kept beyond that call.
  CPreviewSheetTarget(CGLPreviewCtrl* preview, CvMDocObj* scene) : mPreview(preview), mScene(scene) {}
  wxWindow* GetWindow() override { return mPreview; }
  CvQView* GetQView() const override { return mPreview->GetQView(); }
  void GetDisplaySettings(CvDisplaySettings* record, int* background, CvImage** picture) const override {
    CvReadViewDisplay(mPreview->GetQView(), record, background, picture);
  }
  void SetDisplaySettings(const CvDisplaySettings& record, const int* background, CvImage* picture) override {
    // EndGL is called only when this BeginGL reported success, which keeps the two paired. The
    // other view changes in this file follow the same pattern.
    const bool taken = mPreview->BeginGL();
    if (CvApplyViewDisplay(mPreview->GetQView(), record, background, picture)) mPreview->InvalidateTarget();
    if (taken) mPreview->EndGL();
  }
  void GetLights(CvLightSet* out) const override { mPreview->GetQView()->GetLights(out); }
  void SetLights(const CvLightSet& l) override {
    const bool taken = mPreview->BeginGL();
    mPreview->GetQView()->SetLights(l.mAngleA, l.mAngleB, l.mIntensities, l.mColours, l.mFixedToGrid, true);
    if (taken) mPreview->EndGL();
  }
  void ResetDisplayCaches() override { mScene->SetDisplayCacheFlags(false, false, false); }
  void Render() override { mPreview->Render(); }
  void RedrawWithWaitCursor() override {
    wxBusyCursor wait;
    mPreview->Render();
  }
  void ClearBackgroundPicture() override { mPreview->GetQView()->DeleteBackgroundPicture(); }
  // Draws at least one frame and stops after 120 ticks or 120 frames, whichever comes first. The
  // rate is frames times 60 over the ticks used: 30 frames in 125 ticks give 30 * 60 / 125 = 14.4.
  double MeasureRedrawRate() override {
    const uint32_t start = CvTickCount();
    int count = 0;
    do {
      mPreview->GetQView()->Invalidate();
      mPreview->Render();
      ++count;
    } while (CvTickCount() - start < 120 && count < 120);
    // The clock is read again after the loop. The lower bound of 1 prevents a division by zero
    // when all 120 frames fall within one tick.
    return count * 60.0 / std::max<uint32_t>(CvTickCount() - start, 1);
  }
  // The preview takes no pictures from the background grid.
  const CvImage* GetPictureCopy() const override { return nullptr; }

 private:
  CGLPreviewCtrl* mPreview;
  CvMDocObj* mScene;
};

}  // namespace

// Runs one command between a fixed opening and closing: the wizard's tool is made current, the
// case runs, the former tool comes back, a pending error is reported and undone, and the operation
// is closed. Cases should leave with break, because a return would skip all of the closing steps.
void CBody::ExecuteCommand(int id) {
  CvMDocObj* scene = Scene();
  CMainFrame* frame = gAppState.mMainFrame;
  if (scene == nullptr) return;
  const int savedTool = frame != nullptr ? frame->GetCurrentTool() : 0;
  if (frame != nullptr) frame->SetCurrentTool(kBodyToolWizard);
  // Undo with Shift held steps the camera back instead of the scene. The id is rewritten before
  // the switch, so the rest sees a plain view undo.
  if (id == kCmdUndo && CvIsKeyDown(VK_SHIFT)) id = kCmdUndoView;
  {
    // The busy cursor ends with this block, before any error is reported below, so the message
    // appears under the ordinary cursor.
    wxBusyCursor wait;
    CvQView* view = mPreview->GetQView();
    switch (id) {
      case kCmdUndo:
      case kCmdRedo: {
        if (mDocument != nullptr) mDocument->SetModifiedFlag(true);
        scene->UndoRedo(id == kCmdRedo);
        // Looked up after the undo or redo, so the tables read below belong to the figure as it
        // now stands.
        CvMBoneObj* bone = scene->FindBoneObject(0);
        // In body mode 3 the sample picture shows its own set of feature points. They are loaded
        // again from the bone's tables, or the picture and its texts would still show the state
        // before the undo.
        if (scene->IsBodyMode() == 3 && bone != nullptr) {
          const FeatureTables t = TablesOf(bone);
          mPoint->GetSample()->SetPoints(t.count, t.cursor, t.pixels);
          UpdateFeatureTexts();
        }
        Redraw();
        break;
      }
      case kCmdCopy: {
        scene->CommitUndoPoint(false);
        // Selected elements are copied when no object is selected.
        CvArray<CvMObject*> selected(8);
        if (scene->GetSelectedObjects(selected) == 0)
          scene->CopySelectedElements();
        else
          scene->CopySelectedObjects();
        // Skipped when the copy left an error pending; the common error handling at the end then
        // deals with it.
        if (scene->IsBodyMode() > 0 && !CvPending()) scene->NormaliseCopiedBodyMeshes();
        Redraw();
        break;
      }
      case kCmdSelectAll:
        scene->SelectAllEditableObjects(true);
        Redraw();
        break;
      case kCmdDeselect:
        scene->CommitUndoPoint(false);
        scene->SelectAllObjects(false);
        Redraw();
        break;
      case kCmdUndoView:
      case kCmdRedoView:
        if (view != nullptr) {
          const bool taken = mPreview->BeginGL();
          if (id == kCmdUndoView) view->UndoView();
          else
            view->RedoView();
          if (taken) mPreview->EndGL();
          mPreview->PublishCamera();
        }
        Redraw();
        break;
      case kCmdFitAll:
        if (view != nullptr) {
          // The camera is recorded before the fit changes it, so that the view undo can return to
          // it.
          view->PushHistory();
          const bool taken = mPreview->BeginGL();
          view->FitToObject(scene);
          if (taken) mPreview->EndGL();
          mPreview->PublishCamera();
        }
        Redraw();
        break;
      case kCmdShowGrid:
        mPreview->ShowGrid(!mPreview->IsGridShown());
        Redraw();
        break;
      case kCmdDisplaySettings:
        if (view != nullptr) {
          // The sheet takes the ordinary cursor while it is open.
          wxBusyCursorSuspender normalCursor;
          CPreviewSheetTarget target(mPreview, scene);
          // The scene is redrawn only when the sheet returns true.
          if (CvRunDisplaySheetOn(&target)) Redraw();
        }
        break;
      default: break;
    }
  }
  // The tool is put back ahead of the error handling, so success and failure both leave the frame
  // with the tool it had.
  if (frame != nullptr) frame->SetCurrentTool(savedTool);
  // The cases do not handle their own errors. Whatever is pending is reported once here, the scene
  // goes back to its last commit, the memory reserve is allocated again for the next command, and
  // the preview shows the reverted scene.
  if (CvPending()) {
    CvDialog::ReportAndClear();
    scene->RevertToCommit();
    if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
    mPreview->Render();
  }
  scene->SetOperationOpen(false);
}

// Without a document the name is built from an empty title.
std::string CBody::MakeExportFileName(const std::string& ext) const {
  return CvBodyExportFileName(mDocument != nullptr ? mDocument->GetTitle() : std::string(), ext);
}

namespace {

// The preview's frame at width x height as an image (top row first).
bool CapturePreview(CGLPreviewCtrl* preview, int width, int height, wxImage& out) {
  // The capture works on the live control: it takes the requested size, draws, copies the bitmap
  // and then returns to the old size with a second draw. When the size already matches, both
  // resizes and the second draw are skipped.
  const wxSize old = preview->GetSize();
  if (width != old.x || height != old.y) preview->SetSize(width, height);
  preview->Render();
  const wxBitmap& shown = preview->GetShownBitmap();
  if (shown.IsOk()) out = shown.ConvertToImage();
  if (width != old.x || height != old.y) {
    preview->SetSize(old);
    preview->Render();
  }
  // Fails when there was no bitmap or when the control did not take the exact size. The JPEG
  // export depends on this, since it computes its row length from the requested width and not from
  // the image.
  return out.IsOk() && out.GetWidth() == width && out.GetHeight() == height;
}

}  // namespace

CvFileChoice CBody::ExportChoice(const char* ext, int filter) const {
  CvFileChoice choice;
  choice.mSave = true;
  choice.mOverwritePrompt = true;
  choice.mDefaultExt = ext;
  choice.mFileName = MakeExportFileName(ext);
  choice.mFilter = CvWxLoadString(filter).utf8_string();
  choice.mTitle = CvWxLoadString(kStrExportPictureTitle).utf8_string();
  return choice;
}

void CBody::OnExportJpeg() {
  const wxSize size = mPreview->GetSize();
  int width = size.x;
  int height = size.y;
  int quality = 95;
  // The dialog changes the three values in place. It comes before the file chooser, and cancelling
  // either one returns before the preview is touched.
  if (!CvJpegSettingsDialog()(width, height, quality)) return;
  const std::filesystem::path chosen = CmdFileChooser()(ExportChoice("jpg", kStrJpegFilter));
  if (chosen.empty()) return;
  wxImage image;
  // Saving is tried only after a good capture, and a failure of either gives the same message.
  // Rows are passed as three bytes per pixel without padding, so a width of 800 means 2400 bytes
  // per row.
  if (!CapturePreview(mPreview, width, height, image) ||
      !SaveJpegFromDib(chosen, width, height, image.GetData(), static_cast<size_t>(width) * 3, quality, 72)) {
    CvDialog::StringBox(kStrNoExportMemory);
  }
}

void CBody::OnExportBmp() {
  const std::filesystem::path chosen = CmdFileChooser()(ExportChoice("bmp", kStrBmpFilter));
  if (chosen.empty()) return;
  const wxSize old = mPreview->GetSize();
  int width = old.x;
  int height = old.y;
  if (!CvDialog::AskOutputSize(&width, &height)) return;
  // The preview draws the scene off screen at the size asked for; the
  // document writes that frame (without the overlays) as the picture of the
  // active view.
  const bool resized = width != old.x || height != old.y;
  if (resized) mPreview->SetSize(width, height);
  CvQView* view = mPreview->GetQView();
  CvMDocObj* scene = Scene();
  if (!mPreview->Render() || view == nullptr || scene == nullptr) {
    CvDialog::StringBox(kStrNoExportMemory);
  } else {
    // The export writes the picture of the active view, so the preview's view has to be made
    // active first.
    scene->SetActiveView(view);
    mDocument->ExportFile(chosen.c_str(), kCvKindViewBmp);
  }
  // Reached after success and failure alike, so the preview returns to its old size and is drawn
  // again in both cases.
  if (resized) mPreview->SetSize(old);
  mPreview->Render();
}

namespace {

CvPageDrawer PageDrawerOf(CBody* body) {
  // The drawer holds a bare pointer to the wizard, so a printout or preview made from it must not
  // draw after the wizard is destroyed.
  return [body](wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi) { body->OnPrint(dc, printerPpi, screenPpi); };
}

}  // namespace

void CBody::OnPrint(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi) {
  // The pages are windows of their own: only the preview goes on paper.
  mPreview->PrintTo(dc, printerPpi, screenPpi);
  mPreview->Render();
}

void CBody::OnFilePrint(bool ask) { CvPrintPage(this, PageDrawerOf(this), ask); }

void CBody::OnFilePrintPreview() { CvPreviewPage(this, PageDrawerOf(this)); }

wxPrintout* CBody::CreatePrintout() { return new CvOnePagePrintout(PageDrawerOf(this)); }

void CBody::OnViewSize() {
  const wxSize size = mPreview->GetSize();
  unsigned width = static_cast<unsigned>(size.x);
  unsigned height = static_cast<unsigned>(size.y);
  if (!CWorkAreaDialog::Ask(this, &width, &height)) return;
  // An unchanged size leaves the frame alone.
  if (static_cast<int>(width) == size.x && static_cast<int>(height) == size.y) return;
  wxWindow* frame = GetParent();
  const wxSize outer = frame->GetSize();
  // Outer less inner size is what the frame needs around this panel. With outer height 700, inner
  // height 640 and 500 asked for, the frame becomes 60 + 500 + 36 = 596 high; the width adds the
  // step page's width in the same way.
  const wxSize inner = GetClientSize();
  // The frame keeps its place; the preview gets the size asked for.
  frame->SetSize(outer.x - inner.x + static_cast<int>(width) + CBodyStepPage::kWidth,
                 outer.y - inner.y + static_cast<int>(height) + 36);
}

// ---------------------------------------------------------------------------
// Preview helpers

CvQTrack* CBody::MakeWizardTool(CvQView* view, CvMDocObj* scene, int pickClass, bool alt, bool onBlue) {
  // The feature-point step places and drags points whatever lies under the
  // mouse.
  if (view->GetWizardStep() == 3) return new (std::nothrow) CvQTrackFeaturePoint();
  // The class decides the tool, and for some classes Alt does too. A class without a case gives
  // null, and so does a failed allocation, because each new here is nothrow; callers must accept
  // null.
  switch (pickClass) {
    case 1:
      // A region mark: the region scales about its far boundary.
      view->SetOverlayModeAndClear(1);
      return new (std::nothrow) CvTrackTTBodyRegion();
    case 3:
      // The body profiles follow the outline as traced so far first.
      scene->RefitBodyShapes(view);
      // A failed refit yields no tool and leaves the error pending for the caller.
      if (CvPending()) return nullptr;
      // From here class 3 is treated just like class 0; the refit is their only difference.
      [[fallthrough]];
    case 0:
      // An outline line: Alt drags the nearest bone end, otherwise a stroke
      // the outline is fitted to.
      if (alt) {
        view->SetOverlayModeAndClear(3);
        return new (std::nothrow) CvQTrackWizardBone();
      }
      view->SetOverlayModeAndClear(1);
      return new (std::nothrow) CvQTrackBodyStroke();
    case 10: {
      // Alt on a cyan or yellow mark, or on the skin away from any mark,
      // drags one skin vertex along its radius on the tracing pages.
      const int step = view->GetWizardStep();
      // On step 5 with Alt, class 10 gives the radial tool away from a blue mark and null on one.
      // Without Alt it is always null.
      if (alt && !onBlue && (step == 4 || step == 5)) return new (std::nothrow) CvQTrackSkinRadial();
      return nullptr;
    }
    default:
      return nullptr;
  }
}

int CBody::OutlineCursorAt(CvQView* view, CvMDocObj* scene, int x, int y, bool alt) {
  CMainFrame* frame = gAppState.mMainFrame;
  const int saved = frame != nullptr ? frame->GetCurrentTool() : 0;
  // The wizard's tool is current only while picking, so the hover sees the same classes as a press
  // would. It is restored before returning.
  if (frame != nullptr) frame->SetCurrentTool(kBodyToolWizard);
  // The outline class of what lies under the mouse, as the press picks it.
  int pickClass = 5;
  uint8_t flag = 0;
  CvVec3 at{};
  int elementFlag = 0;
  CvMObject* hit = view->PickElement(scene->GetViewScene(), CvPackPoint(x, y), &pickClass, &flag, &at, &elementFlag);
  // Nothing hit, or a bone, counts as no outline class, so neither class test below can match.
  if (hit == nullptr || hit->IsBoneObj()) pickClass = -1;
  int cursor = 0;
  CvVec3 point{};
  if (alt) {
    CvMVertex* vertex = nullptr;
    view->PickWithFilter(scene->GetViewScene(), CvPackPoint(x, y), &point, &vertex, nullptr, nullptr);
    // With Alt only a vertex under the mouse matters; the class found above is not used.
    if (vertex != nullptr) cursor = 247;
  } else {
    CvMLine* line = nullptr;
    view->PickWithFilter(scene->GetViewScene(), CvPackPoint(x, y), &point, nullptr, &line, nullptr);
    // Except for a region mark, a class counts only with a line under the mouse. Class 3 without a
    // line becomes 10, and the result stays 0.
    if (line == nullptr && pickClass != 1) pickClass = 10;
    if (pickClass == 0 || pickClass == 3) cursor = 248;
    else if (pickClass == 1) cursor = 287;
  }
  if (frame != nullptr) frame->SetCurrentTool(saved);
  // Hovering must leave no error behind, or the next command would find it pending, report it and
  // revert the scene.
  CvClearError();
  return cursor;
}

wxCursor CBody::LoadCursorResource(int id) { return CvWxLoadCursor(id); }
