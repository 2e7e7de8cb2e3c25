// The command executor: the bracket every command runs in, its exits, and
// the rows of the File and Edit menus.

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/CCommandIds.h"
#include "app/CAppState.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMGroupObj.h"
#include "core/CvOSUtils.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "platform/wx/CvWxImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMMorph.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CMatchAngleDialog.h"
#include "ui/CValueDialogs.h"
#include "ui/CvToolLists.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CTexturePosDialog.h"
#include "ui/CNoticeDialogs.h"
#include "ui/CvDialogBridgeUi.h"
#include "view/CvQView.h"

int gSelectLineWidth = 0;
int gSelectLineWidthFrom = 0;
int gSelectLineWidthTo = 0;
double gLineWidthScale = 0.0;
int gSyncSymmetricMove = 0;

namespace {
CmdOutcome gOutcome;
}  // namespace

CCmdDialogs CmdDefaultDialogs() {
  CCmdDialogs d;
  d.askSharpEdgeAngle = [](int initial) { return CvDialog::AskSharpEdgeAngle(initial); };
  d.askSubdivide = [](int initial) { return CvDialog::AskSubdivide(initial); };
  d.askOptimize = [](int initial) { return CvDialog::AskOptimize(initial); };
  d.askLatheSegments = [](int initial) { return CvDialog::AskLatheSegments(initial); };
  d.askLineWidth = [](int& width) { return CvAskSelectLineWidth(width); };
  d.askLineWidthRange = [](int& from, int& to) { return CvAskSelectLineWidthRange(from, to); };
  d.askLineWidthScale = [](double& factor) { return CvAskLineWidthScale(factor); };
  d.askSharpRate = [](int& percent) { return CvAskSharpRate(percent); };
  d.askExtrude = [](double size, double interval, double& amount, int& method) {
    return CvDialog::AskExtrude(size, interval, &amount, &method);
  };
  d.confirmBevel = [] { return CvDialog::ConfirmBevel(); };
  d.askBevel = [](double size, double interval, double& amount) {
    return CvDialog::AskBevel(size, interval, &amount);
  };
  d.editPreferences = [] {
    CvDialog sheet;
    return sheet.EditPreferences();
  };
  d.editDisplaySettings = [](CMorvexView* view) { return CvRunDisplaySheet(view); };
  d.editCelSettings = [](CMorvexView* view) { return CvRunCelDialog(view); };
  d.askMangaMode = [] { return CvDialog::AskMangaMode(); };
  d.askStandardMode = [] { return CvDialog::AskStandardMode(); };
  d.askSymmetricMode = [] { return CvDialog::AskSymmetricMode(); };
  d.askPlaceSkeleton = [] { return CvDialog::AskPlaceSkeleton(); };
  d.showBoneFitError = [] { CvDialog::ShowBoneFitError(); };
  d.askRemoveBones = [] { return CvDialog::AskRemoveBones(); };
  d.askRestoreBones = [] { return CvDialog::AskRestoreBones(); };
  d.confirmMorphBonePose = [] {
    return CvShowNoticeDialog(kCvDlgMorphBonePose, wxTheApp->GetTopWindow()) == kCvAnswerOk;
  };
  d.showBoneLineLoop = [] { CvDialog::StringBox(33805, kCvIconWarning); };
  d.showInfo = [](const CvMSelectionInfo& in) {
    CvSelectionInfo info;
    info.mKind = static_cast<int16_t>(in.mKind);
    info.mSymmetry = static_cast<int16_t>(in.mSymmetry);
    info.mVertices = in.mVertices;
    info.mLines = in.mLines;
    info.mFaces = in.mPolygons;
    info.mTriangles = in.mTriangles;
    info.mQuads = in.mQuads;
    info.mObjects = in.mMeshes;
    info.mGroups = in.mGroups;
    info.mLayer = in.mLayer;
    CvDialog::ShowInfo(info);
  };
  d.showSharpRateInfo = [] { CvDialog::ShowSharpRateInfo(); };
  d.askPreciseTransform = [](const double current[9], bool positionOnly, double out[9]) {
    return CvDialog::AskPreciseTransform(current, positionOnly, out);
  };
  d.askQuery = [] { return CvDialog::AskQuery(); };
  d.askGrid = [](int& type, double& size, double& interval, int& snap, double grid[3], double plane[3]) {
    return CvDialog::AskGrid(&type, &size, &interval, &snap, grid, plane);
  };
  d.askRepeatCopy = [](int& count, int& proportional, double values[9]) {
    return CvDialog::AskRepeatCopy(&count, &proportional, values) != 0;
  };
  d.askCircularArray = [](int& count, int& angleMode) { return CvDialog::AskCircularArray(&count, &angleMode) != 0; };
  d.askHelix = [](double lengthRadius[2], int counts[2]) { return CvDialog::AskHelix(lengthRadius, counts); };
  d.askSineCurve = [](double lengthRadius[2], int counts[2]) { return CvDialog::AskSineCurve(lengthRadius, counts); };
  d.askPipe = [] { return CvDialog::AskPipe(); };
  d.editShadow = [](CvMTexMapping& record) { return CvDialog::AskShadowSettings(record); };
  d.askTexturePos = [](CMorvexView* view) { return CvAskTexturePos(view); };
  // The hint window is the program's own.
  d.showMatchAngle = [] { CvShowMatchAngle(); };
  return d;
}

CCmdDialogs& CmdDialogs() {
  static CCmdDialogs dialogs = CmdDefaultDialogs();
  return dialogs;
}

// ---------------------------------------------------------------------------
// One call

void CmdCall::Refuse() {
  CvBeep();
  CvSetSoftError();
}

void CmdCall::Modify() {
  if (doc != nullptr) doc->SetModifiedFlag(true);
}

bool CmdCall::Commit() {
  scene->CommitUndoPoint(false);
  return !CvFailed();
}

bool CmdCall::Shift() const { return CvIsKeyDown(VK_SHIFT); }
bool CmdCall::Ctrl() const { return CvIsKeyDown(VK_CONTROL); }

void CmdRedrawAllViews(CmdCall& c) {
  if (c.doc == nullptr) return;
  gOutcome.allRedrawn = true;
  c.doc->RedrawAllViews(c.view, false);
}

// ---------------------------------------------------------------------------
// The bracket and its exits

namespace {

void SetArrowCursor() {
  if (gAppState.mCursors != nullptr) gAppState.mCursors->SetArrow();
}

// Exit 2: always last.
void ExitClose(CmdCall& c) {
  SetArrowCursor();
  if (c.doc == nullptr || c.scene == nullptr) return;
  if (CvPending()) {
    CvDialog::ReportAndClear();
    c.scene->RevertToCommit();
    if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
    CmdRedrawAllViews(c);
    gOutcome.reverted = true;
  }
  // The layer window reads the scene again, rolled back or not.
  CvLayerListRefresh();
  gOutcome.redraw = c.redraw;
  gOutcome.refresh = c.refresh;
  c.scene->SetOperationOpen(false);
  // The numeric window shows the scene as the command left it.
  c.view->RequestNumericRefresh();
  c.view->RefreshNumericWindow();
  c.doc->mLastActivity = std::max<uint32_t>(CvTickCount(), 1);
}

// Exit 1. The numeric window refreshes itself from the scene when it is
// shown; the layer window reads the scene in exit 2.
void ExitPlain(CmdCall& c) { ExitClose(c); }

void ExitRedraw(CmdCall& c) {
  if (!CvPending()) {
    CmdRedrawAllViews(c);
    c.redraw = true;
  }
  ExitPlain(c);
}

void ExitDisplay(CmdCall& c) {
  if (CvPending()) return ExitPlain(c);
  if (c.redraw) return ExitRedraw(c);
  c.view->Render();
  gOutcome.viewRedrawn = true;
  c.refresh = true;
  ExitPlain(c);
}

// The ending of a row by its After column.
void EndRow(CmdCall& c, CmdAfter after) {
  switch (after) {
    case CmdAfter::kAll:
      if (CvFailed()) return ExitClose(c);
      return ExitRedraw(c);
    case CmdAfter::kNone:
      return ExitPlain(c);
    case CmdAfter::kView:
      c.refresh = true;
      if (c.doc->SyncDisplaySettings(c.view)) {
        c.refresh = false;
        c.redraw = true;
      }
      return ExitDisplay(c);
    case CmdAfter::kCond:
      return ExitPlain(c);
  }
}

void Finish(CmdCall& c, const CmdRow* row) {
  switch (c.ending) {
    case CmdCall::kStop:
      c.redraw = c.refresh = false;
      return ExitPlain(c);
    case CmdCall::kExitPlain:
      return ExitPlain(c);
    case CmdCall::kExitClose:
      return ExitClose(c);
    case CmdCall::kExitRedraw:
      return ExitRedraw(c);
    case CmdCall::kExitDisplay:
      return ExitDisplay(c);
    case CmdCall::kByRow:
      break;
  }
  if (row == nullptr) return ExitPlain(c);
  // Any failure a row leaves ends through the closing exit at once.
  if (CvFailed()) return ExitClose(c);
  EndRow(c, row->after == CmdAfter::kCond ? c.after : row->after);
}

}  // namespace

const CmdOutcome& CmdLastOutcome() { return gOutcome; }

void CMorvexView::ExecuteCommand(unsigned id, void* arg) {
  CmdCall c;
  c.view = this;
  c.doc = mDocument;
  c.scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  c.qview = mQView.get();
  c.id = id;
  c.arg = arg;
  if (c.scene == nullptr) return;
  gOutcome = CmdOutcome{};
  gOutcome.id = id;
  // A refusal of an earlier command or tool leaves its soft status behind;
  // it must not stop this command.
  if (CvRefused()) CvClearError();

  // 1. While a command runs (and its dialogs are open) the autosave finds
  // no activity stamp.
  mDocument->mLastActivity = 0;
  // 2. The current tool.
  c.currentTool = gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetCurrentTool() : gAppState.mCurrentTool;
  // 3. Kept multi-click tools end with the command, except the polyline
  // that the numeric window's Apply finishes itself.
  if (CvQTrackDriver* driver = GetToolDriver(); driver != nullptr) {
    if (!(c.id == kCmdNumericApply && c.currentTool == kCmdToolPolyline)) driver->EndKeptTools();
  }
  // 4. Undo with Shift undoes the last view operation.
  if (c.id == kCmdUndo && c.Shift()) c.id = kCmdUndoView;
  // 5. A hidden or frozen current layer gives way to a usable one.
  c.scene->EnsureCurrentLayerUsable();
  CvLayerListStoreNames();
  // 6.
  if (gAppState.mCursors != nullptr) gAppState.mCursors->SetWait();
  // 7. The row.
  const CmdRow* row = CmdFindRow(c.id);
  if (row != nullptr && !CvFailed()) {
    const bool early = (row->flags & kCmdLate) == 0;
    if (early && (row->flags & kCmdM) != 0) c.Modify();
    if (early && (row->flags & kCmdU) != 0) c.Commit();
    if (!CvFailed()) row->body(c);
  }
  Finish(c, row);
  CmdInvalidateState();
}

// ---------------------------------------------------------------------------
// File rows. The reading and writing of other formats is the document's
// import and export switch; the path comes from the file dialog.

namespace cmdrow {

// A file error the switch leaves to its caller (a path that cannot be
// opened): reported here, and the exits run as for any failure.
void ReportFileError(const CvFileError& e) {
  CvClearError();
  const bool busy = e.cause == kCvFileCauseLockViolation || e.cause == kCvFileCauseSharingViolation;
  CvDialog::ErrorBox(busy ? 1 : 3);
}

void ImportRow(CmdCall& c) {
  const char* path = static_cast<const char*>(c.arg);
  // Without a path (never from the File menu) nothing changes.
  if (path == nullptr || *path == 0) return c.Refuse();
  c.Modify();
  if (!c.Commit()) return;
  const int hint = CvImportRequestOfCommand(static_cast<int>(c.id));
  try {
    c.doc->ReadFile(path, hint);
  } catch (const CvFileError& e) {
    ReportFileError(e);
  }
}

void ExportRow(CmdCall& c) {
  if ((c.id == kCmdExportQvxLume || c.id == kCmdExportQLume || c.id == kCmdExportJLume) &&
      c.qview->GetProjectionKind() == kCvProjOrthographic) {
    CvDialog::ErrorBox(35);
    c.Stop();
    return;
  }
  const char* path = static_cast<const char*>(c.arg);
  if (path == nullptr || *path == 0) return c.Refuse();
  const int kind = CvFileKindOfExportCommand(static_cast<int>(c.id));
  // Subdivision surfaces are written at the level they are shown with
  // (the view picture and the texture layout draw the view's own).
  if (c.id != kCmdExportViewBmp && c.id != kCmdExportUvLayout && gGlobals.mPrefs != nullptr &&
      c.scene->AnySurfaceMesh()) {
    gGlobals.mPrefs->mExportSurfLevel = gGlobals.mPrefs->mSurfDivNum;
  }
  // The exporters see only the objects of shown layers; the restriction
  // is lifted on every way out.
  struct ShownOnly {
    CvMDocObj* scene;
    ~ShownOnly() { scene->SetShownLayersOnly(false); }
  } shownOnly{c.scene};
  c.scene->SetShownLayersOnly(true);
  if (!c.Commit()) return;
  try {
    c.doc->ExportFile(path, static_cast<unsigned>(kind));
  } catch (const CvFileError& e) {
    ReportFileError(e);
    return;
  }
  // Pose and animation-information files: their additional information is
  // offered at once.
  if ((c.id == kCmdExportPose || c.id == kCmdExportAnimation || c.id == kCmdExportPoseAndShape ||
       c.id == kCmdExportUpperPose || c.id == kCmdExportLowerPose) &&
      !CvFailed() && std::filesystem::exists(path))
    c.view->EditFileProperties(path);
}

// ---------------------------------------------------------------------------
// Edit rows

bool Objects(CmdCall& c) { return c.scene->HasSelectedObject(); }

// Pictures travel through the clipboard as PNG.
void EnsurePngHandler() {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
}

void EmptySystemClipboard() {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  CmdClipboard::SetHasBitmap(false);
}

// The view's picture onto the system clipboard; the object clipboard
// forgets its copied objects.
void CopyImageRow(CmdCall& c) {
  CvMClipboard::Get().Clear();
  c.view->CopyImageToClipboard();
}

void UndoRow(CmdCall& c) {
  const int unit = c.scene->GetLengthUnit();
  c.scene->UndoRedo(c.id == kCmdRedo);
  if (CvFailed()) return;
  // The cameras follow a length unit that came back or went again.
  if (const int now = c.scene->GetLengthUnit(); now != unit) {
    c.doc->ScaleAllCameras(CvMDocObj::GetUnitFactor(now) / CvMDocObj::GetUnitFactor(unit));
    c.view->SyncUnitLabel();
  }
  c.doc->RefreshViews(c.view);
  // Morph rates and targets come back with the meshes.
  CvMorphListRebuild(c.doc, true);
  CvAnimListRebuild(c.doc, true);
}

// The selected target rows of the morph window into the morph clipboard.
void CopyMorphTargetsRow(CmdCall& c) {
  EmptySystemClipboard();
  CvMorphListCopySelectedTargets();
  (void)c;
}

void CutRow(CmdCall& c) {
  c.Modify();
  if (!c.Commit()) return;
  EmptySystemClipboard();
  if (Objects(c)) {
    c.scene->CutSelectedObjects();
  } else {
    c.scene->CutSelectedElements();
  }
}

void CopyRow(CmdCall& c) {
  int first = 0, count = 0;
  c.scene->CountMeshesWithSelection(&first, &count);
  if (CvFailed()) return;
  if (!c.Commit()) return;
  EmptySystemClipboard();
  if (Objects(c) || count == 0) {
    c.scene->CopySelectedObjects();
  } else {
    c.scene->CopySelectedElements();
  }
  // A figure copied in body mode goes to the clipboard as a standard
  // scene takes it.
  if (c.scene->IsBodyMode() > 0 && !CvFailed()) c.scene->NormaliseCopiedBodyMeshes();
}

void PasteAt(CmdCall& c, bool atOrigin) {
  const CvVec3 origin{0.0, 0.0, 0.0};
  c.scene->PasteObjects(atOrigin ? &origin : nullptr);
}

// A picture on the system clipboard becomes the texture of the current
// material, which the view then offers to apply to the selection.
void PasteBitmap(CmdCall& c, const wxBitmap& bitmap) {
  CvImage image;
  if (!bitmap.IsOk() || !CvWxImageToCvImage(bitmap.ConvertToImage(), image)) return;
  CvMClipboard::Get().SetMaterial(&image, 3);
  c.view->ApplyTexture(0, nullptr, nullptr);
}

// The pose of the one bound bone group into the pose clipboard; the system
// clipboard is emptied first so that a paste means the pose.
void CopyPoseRow(CmdCall& c) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  c.scene->CopyBonePose();
}

void PasteRow(CmdCall& c) {
  CvMClipboard& clip = CvMClipboard::Get();
  if (c.scene->IsMangaMode() && clip.mCopiedManga == 0) {
    CvDialog::ErrorBox(31);
    return c.Stop();
  }
  if (!wxTheClipboard->Open()) {
    if (!c.Commit()) return;
    PasteAt(c, c.Shift());
    c.ending = CmdCall::kExitRedraw;
    return;
  }
  EnsurePngHandler();
  if (wxTheClipboard->IsSupported(wxDF_BITMAP)) {
    wxBitmapDataObject data;
    const bool got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    if (got) PasteBitmap(c, data.GetBitmap());
    c.ending = CmdCall::kExitRedraw;
    return;
  }
  wxTheClipboard->Close();
  // A copied pose goes onto the bound bone groups.
  if (clip.mPose != nullptr) {
    if (!c.Commit()) return;
    const int result = c.scene->PastePose();
    if (!CvFailed() && (result == -5004 || result == -5005)) CvDialog::StringBox(62090, kCvIconError);
    c.ending = CmdCall::kExitRedraw;
    return;
  }
  if (!c.Commit()) return;
  PasteAt(c, c.Shift());
  if (CvFailed()) return;
  // Morph targets copied with the objects come along.
  if (clip.mMorphs != nullptr && clip.mMorphs->Count() > 0) {
    c.Modify();
    c.scene->PasteMorphs(false, nullptr);
    if (CvFailed()) return;
    CvMorphListRebuild(c.doc, false);
  }
  c.ending = CmdCall::kExitRedraw;
}

void DuplicateRow(CmdCall& c) {
  c.Modify();
  if (!c.Commit()) return;
  if (Objects(c)) {
    c.scene->DuplicateSelectedObjects(nullptr, nullptr);
    return;
  }
  // Elements: copied into the clipboard and pasted right back.
  c.scene->CopySelectedElements();
  if (CvFailed()) return;
  PasteAt(c, false);
}

void DeleteRow(CmdCall& c) {
  c.Modify();
  if (!c.Commit()) return;
  if (Objects(c)) {
    c.scene->DeleteSelectedObjects();
  } else {
    c.scene->DeleteSelectedElements();
  }
}

void CopyTextureRow(CmdCall&) {
  CvMClipboard& clip = CvMClipboard::Get();
  clip.Clear();
  CvMClipTexture texture;
  if (!clip.GetMaterialTexture(texture) || texture.mPixels == nullptr) return;
  const wxBitmap bitmap = CvWxBitmapFromRgba(texture.mWidth, texture.mHeight, texture.mPixels);
  EnsurePngHandler();
  if (!bitmap.IsOk() || !wxTheClipboard->Open()) return;
  wxTheClipboard->SetData(new wxBitmapDataObject(bitmap));
  wxTheClipboard->Close();
  CmdClipboard::SetHasBitmap(true);
}

void PasteInPlaceRow(CmdCall& c) { PasteAt(c, true); }

void SymmetricPasteRow(CmdCall& c) { c.scene->SymmetricPaste(); }

void SelectAllRow(CmdCall& c) { c.scene->SelectAllEditableObjects(true); }

void DeselectRow(CmdCall& c) {
  if (Objects(c)) {
    c.scene->SetAllObjectsSelected(false);
  } else {
    c.scene->ClearElementSelection(nullptr);
  }
}

void InvertRow(CmdCall& c) { c.scene->InvertSelection(nullptr); }

constexpr double kDegree = 0.017453292519943278;

void RingOrLoopRow(CmdCall& c) { c.scene->SelectLineRingOrLoop(c.id == kCmdSelectLoop ? 10 : 0); }

void SelectLinesRow(CmdCall& c) {
  int type = 0;
  double a = 0.0;
  switch (c.id) {
    case kCmdSelectRidgeLines: type = 0; break;
    case kCmdSelectFaceBorders: type = 4; break;
    case kCmdSelectWireLines: type = 1; break;
    case kCmdSelectSharpLines: type = 2; break;
    case kCmdSelectPartlySharpLines: type = 5; break;
    case kCmdSelectEdges30:
      type = 3;
      a = std::cos(30 * kDegree);
      break;
    case kCmdSelectEdges45:
      type = 3;
      a = std::cos(45 * kDegree);
      break;
    case kCmdSelectEdges60:
      type = 3;
      a = std::cos(60 * kDegree);
      break;
    case kCmdSelectEdges90:
      type = 3;
      a = std::cos(90 * kDegree);
      break;
    default: return;
  }
  c.scene->SelectLinesByWidth(c.Shift(), type, a, -1.0);
}

void SharpEdgeAngleRow(CmdCall& c) {
  auto& ask = CmdDialogs().askSharpEdgeAngle;
  if (!ask) return c.Refuse();
  const int angle = ask(c.view->mLastSharpEdgeAngle);
  if (angle < 0) return c.Stop();
  if (angle > 0) c.view->mLastSharpEdgeAngle = angle;
  c.scene->SelectLinesByWidth(c.Shift(), 3, std::cos(angle * kDegree), -1.0);
}

void LineWidthSelectRow(CmdCall& c) {
  auto& ask = CmdDialogs().askLineWidth;
  if (!ask) return c.Refuse();
  int width = gSelectLineWidth;
  if (!ask(width)) return c.Stop();
  gSelectLineWidth = width;
  c.scene->SelectLinesByWidth(c.Shift(), 6, width, -1.0);
}

void LineWidthRangeRow(CmdCall& c) {
  auto& ask = CmdDialogs().askLineWidthRange;
  if (!ask) return c.Refuse();
  int from = gSelectLineWidthFrom, to = gSelectLineWidthTo;
  if (!ask(from, to)) return c.Stop();
  gSelectLineWidthFrom = from;
  gSelectLineWidthTo = to;
  c.scene->SelectLinesByWidth(c.Shift(), 6, from, to);
}

void GroupRow(CmdCall& c) {
  if (Objects(c)) {
    CvMGroupObj* group = c.scene->GroupSelectedObjects(nullptr);
    // Given its own layer again, the new group passes it to its children.
    if (group != nullptr && !CvFailed()) group->SetLayer(group->GetLayer());
  } else {
    c.scene->JoinObjects(0);
  }
}

// "The selection holds nothing to ungroup."
constexpr int kStringNothingToUngroup = 62191;

// Runs `act` and answers whether it rang the bell (the scene's way of
// saying it did nothing).
bool RangTheBell(const std::function<void()>& act) {
  CvHost& host = CvGetHost();
  const std::function<void()> bell = host.beep;
  bool rang = false;
  host.beep = [&] {
    rang = true;
    if (bell) bell();
  };
  act();
  host.beep = bell;
  return rang;
}

void UngroupRow(CmdCall& c) {
  const bool objects = Objects(c);
  const bool nothing = RangTheBell([&] {
    if (objects) {
      c.scene->UngroupSelectedObjects();
    } else {
      c.scene->UngroupSelectedElements();
    }
  });
  // A lone mesh of one piece, or elements in no vertex group: the user is
  // told why nothing happened.
  if (nothing && !CvPending()) CvDialog::StringBox(kStringNothingToUngroup, kCvIconInfo);
}

void ModeSwitchRow(CmdCall& c) {
  CCmdDialogs& dialogs = CmdDialogs();
  CvPrefs* prefs = gGlobals.mPrefs;
  const bool ask = prefs != nullptr && prefs->mDispSymmMess != 0;
  bool confirmed = true;
  if (c.scene->IsMangaMode()) {
    // 0 standard, 1 symmetric, -1 cancelled.
    if (!dialogs.askMangaMode) return c.Refuse();
    const int mode = dialogs.askMangaMode();
    if (mode < 0) return c.Stop();
    int code = 0;
    c.view->LeaveMangaMode(mode == 1, &code);
    c.redraw = true;
  } else {
    // Back to standard mode it asks only when the scene holds objects.
    const bool toSymmetric = !c.scene->IsSymmetric();
    const auto& askSwitch = toSymmetric ? dialogs.askSymmetricMode : dialogs.askStandardMode;
    if (ask && (toSymmetric || c.scene->HasObjects())) {
      if (!askSwitch) return c.Refuse();
      confirmed = askSwitch();
    }
    if (confirmed) {
      c.Modify();
      if (!c.Commit()) return;
      c.scene->SetSymmetricMode(toSymmetric);
      c.redraw = true;
    }
  }
  if (CvFailed()) return;
  c.qview->SetMirrored(false);
  c.doc->RefreshViews(c.view);
  c.after = c.redraw ? CmdAfter::kAll : CmdAfter::kNone;
}

void PreferencesRow(CmdCall& c) {
  auto& edit = CmdDialogs().editPreferences;
  CvPrefs* prefs = gGlobals.mPrefs;
  if (!edit || prefs == nullptr) return c.Refuse();
  const int blueHandle = prefs->mBlueHandle;
  if (edit()) prefs->Save();
  c.after = prefs->mBlueHandle != blueHandle ? CmdAfter::kAll : CmdAfter::kNone;
}

// The selection into the object clipboard: the selected objects, or else
// the selected elements as new meshes.
void CopySelectionForCopies(CmdCall& c) {
  if (Objects(c)) {
    c.scene->CopySelectedObjects();
  } else {
    c.scene->CopySelectedElements();
  }
}

void RepeatCopyRow(CmdCall& c) {
  auto& ask = CmdDialogs().askRepeatCopy;
  if (!ask) return c.Refuse();
  int count = 0, proportional = 0;
  double values[9] = {};
  if (c.doc != nullptr) c.doc->BeginDraftRedraw();
  const bool ok = ask(count, proportional, values);
  if (c.doc != nullptr) c.doc->EndDraftRedraw();
  if (!ok) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  CopySelectionForCopies(c);
  if (CvFailed()) return;
  const CvMNumericTransform step = CvNumericFromValues(values);
  c.scene->TransformCopy(false, count, &step, false, nullptr);
}

void CircularArrayRow(CmdCall& c) {
  auto& ask = CmdDialogs().askCircularArray;
  if (!ask) return c.Refuse();
  int count = 0, angleMode = 0;
  if (!ask(count, angleMode)) return c.Stop();
  c.Modify();
  if (!c.Commit()) return;
  CopySelectionForCopies(c);
  if (CvFailed()) return;
  CvVec3 direction{0.0, 0.0, 1.0};
  if (c.qview != nullptr) c.qview->GetViewDirection(&direction);
  c.scene->TransformCopy(true, count, nullptr, angleMode != 0, &direction);
}

}  // namespace cmdrow
