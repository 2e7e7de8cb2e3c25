// The body wizard's view: its life, Back and Next, the steps that load
// templates and the sample picture, and the template lists and feature
// texts. The figure it builds is in CBodyFigure.cpp, its commands, exports
// and preview tools in CBodyCommands.cpp.
#include "app/CBody.h"

#include <wx/app.h>
#include <wx/stdpaths.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstring>

#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CBodyFeatureTables.h"
#include "app/CChildFrame.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewPicture.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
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
#include "ui/CvToolWindow.h"
#include "ui/CvViewPict.h"
#include "view/CvQView.h"

// While this is empty, DataFolder works the path out from the program's own folder; once set, it
// takes precedence.
std::filesystem::path CBody::sDataFolder;

namespace {

constexpr int kStrBodyMode = 62048;
constexpr int kStrInputPoints = 62039;
constexpr int kStrInputDone = 62040;
constexpr int kPageHeightMin = 470;

using cbody::FeatureTables;
using cbody::TablesOf;

// The cast goes from the tool window interface across to the wxWindow side of the same object. It
// gives null for a null pointer, so windows that were not made are passed over.
void HideToolWindow(CvToolWindow* window) {
  if (auto* w = dynamic_cast<wxWindow*>(window)) w->Hide();
}

}  // namespace

CBody::CBody(wxWindow* parent, CMorvexDoc* doc, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxTAB_TRAVERSAL | wxCLIP_CHILDREN), mDocument(doc) {
  // The bottom 36 pixels hold the separator and the buttons. A height of 800 leaves 764 for the
  // pages; below 506 they stay at 470 and reach past the strip.
  const int pageHeight = std::max(kPageHeightMin, size.y - 36);
  mSeparator = new wxStaticLine(this, kIdSeparator, wxPoint(2, size.y - 35), wxSize(std::max(1, size.x - 4), 2));
  mBack = new wxButton(this, kIdBack, wxString::FromUTF8("< 返回"), wxPoint(size.x - 200, size.y - 28), wxSize(85, 22));
  mNext = new wxButton(this, kIdNext, CvWxLoadString(62045), wxPoint(size.x - 100, size.y - 28), wxSize(85, 22));
  mPreview = new CGLPreviewCtrl(this, kIdPreview, wxPoint(CBodyStepPage::kWidth, 1),
                                wxSize(std::max(10, size.x - CBodyStepPage::kWidth), std::max(10, size.y - 36)));
  mImage = new CBodyImageStep(this, pageHeight);
  mType = new CBodyTypeStep(this, pageHeight);
  mPoint = new CBodyPointStep(this, pageHeight);
  mTrace1 = new CBodyTrace1Step(this, pageHeight);
  mTrace2 = new CBodyTrace2Step(this, pageHeight);
  mHair = new CBodyHairStep(this, pageHeight);
  mDone = new CBodyDoneStep(this, pageHeight);
  // The order is the page numbering: mPage, the loops over mPages and the last-page test in
  // OnButton depend on it.
  CBodyStepPage* pages[kBodyPageCount] = {mImage, mType, mPoint, mTrace1, mTrace2, mHair, mDone};
  std::copy(pages, pages + kBodyPageCount, mPages);
  // Page 0, the picture page, stays visible as the starting point.
  for (int i = 1; i < kBodyPageCount; ++i) mPages[i]->Hide();
  // Bound once the children and mPages exist, since Layout touches them all.
  Bind(wxEVT_SIZE, &CBody::OnSizeEvent, this);
  // Both buttons share one handler through an id range, and OnButton treats an id other than
  // kIdNext as Back.
  Bind(wxEVT_BUTTON, &CBody::OnButton, this, kIdBack, kIdNext);
  Bind(wxEVT_MOTION, &CBody::OnMouseMove, this);
}

CBody::~CBody() {
  // The flag is program-wide, so it must not outlive the wizard it speaks for.
  if (gAppState.mBodyWizardActive != 0) gAppState.mBodyWizardActive = 0;
}

// Tries the set folder, then the folder the application recorded, then the one holding the
// executable. Only the last two get the "Morvex_DATA" part added; a set folder is used as it is.
std::filesystem::path CBody::DataFolder() {
  if (!sDataFolder.empty()) return sDataFolder;
  std::filesystem::path exe = wxGetApp().mExeFolder;
  if (exe.empty()) exe = std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();
  return exe / "Morvex_DATA";
}

// Kind 1 is the body folder and other values give the hair folder; LoadTemplateLists passes 1 and
// 0.
std::filesystem::path CBody::BuildDataPath(int kind) { return DataFolder() / (kind == 1 ? "Body" : "Hair"); }

// Null without a document, which is why callers test the result before using the scene.
CvMDocObj* CBody::Scene() const { return mDocument != nullptr ? mDocument->GetDocObj() : nullptr; }

// ---------------------------------------------------------------------------
// Life

void CBody::OnInitialUpdate() {
  // A second run would put a wizard already under way back into body mode 1.
  if (mInitialised) return;
  mInitialised = true;
  // 1. The page font on every child.
  wxFont font = GetFont();
  font.SetPixelSize(wxSize(0, 12));
  font.SetWeight(wxFONTWEIGHT_NORMAL);
  font.SetFamily(wxFONTFAMILY_SWISS);
  for (wxWindow* child : GetChildren()) child->SetFont(font);
  // 2. The document is a human-body document, its scene in body mode 1.
  CvMDocObj* scene = Scene();
  if (mDocument != nullptr) mDocument->mHumanBody = 1;
  if (scene != nullptr) {
    scene->SetBodyMode(1);
    scene->SetLengthUnit(1);
    scene->CommitUndoPoint(false);
  }
  // 3. The preview.
  mPreview->SetDocument(mDocument);
  mPreview->AttachOwner(this);
  // 4-6. Layout and pages.
  const wxSize client = GetClientSize();
  Layout(client.x, client.y);
  mImage->SetDocument(mDocument);
  mImage->OnInitDialog();
  mImage->Show();
  mType->OnInitDialog();
  mPreview->ShowGrid(false);
  // The first page has nothing before it; the moves in ApplyMove show the button later.
  mBack->Hide();
}

void CBody::Layout(int w, int h) {
  mSeparator->SetSize(2, h - 35, std::max(1, w - 4), 2);
  mBack->SetSize(w - 200, h - 28, 85, 22);
  // The width comes from the last move that changed the caption, so resizing the window doesn't
  // cut a longer caption.
  mNext->SetSize(w - 100, h - 28, mNextWidth, 22);
  // Hidden pages are sized too, so one shown later already fits the window.
  for (CBodyStepPage* page : mPages) page->SetSize(0, 0, CBodyStepPage::kWidth, std::max(kPageHeightMin, h - 36));
  const int x = CBodyStepPage::kWidth;
  mPreview->SetSize(x, 1, std::max(1, w - x), std::max(1, h - 36));
}

void CBody::OnSizeEvent(wxSizeEvent& event) {
  // Skipping lets the default size handling run as well.
  event.Skip();
  // A size event can arrive before the preview has been made.
  if (mPreview == nullptr) return;
  const wxSize client = GetClientSize();
  Layout(client.x, client.y);
  mPreview->Render();
}

void CBody::OnMouseMove(wxMouseEvent& event) {
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->ShowCommandHelp(kStrEditingBody);
  event.Skip();
}

// Leaving the view gives the angle window back and clears the wizard flag. Entering it hides the
// other tool windows and, depending on the scene's body mode, locks the camera or hands it to the
// angle window.
void CBody::OnActivateView(bool activate) {
  if (!activate) {
    EnableAngleWindow(true);
    gAppState.mBodyWizardActive = 0;
    return;
  }
  // 1. The camera-angle window, the wheel and the shortcuts address the
  // preview; no main view is active.
  gAppState.mBodyWizardActive = 1;
  gAppState.mActiveView = nullptr;
  // 2.
  HideToolWindow(gAppState.mNumericWindow);
  if (gGlobals.mKeyboardWindow != nullptr) HideToolWindow(dynamic_cast<CvToolWindow*>(gGlobals.mKeyboardWindow));
  HideToolWindow(gAppState.mLightWindow);
  HideToolWindow(gAppState.mLayerWindow);
  HideToolWindow(gAppState.mLibraryWindow);
  // 3.
  CvMDocObj* scene = Scene();
  // The answer is used as a mode number, not as a yes or no; without a scene it is 0 and the
  // second branch runs.
  const int mode = scene != nullptr ? scene->IsBodyMode() : 0;
  // In modes 1 to 5 the camera is held fixed: the angle window is locked and the view reset at
  // each activation. In other modes the user's camera is kept and only published.
  if (mode >= 1 && mode <= 5) {
    HideToolWindow(gAppState.mToolPalette);
    EnableAngleWindow(false);
    ResetPreviewCamera();
    mPreview->Render();
    mNext->SetFocus();
  } else {
    if (auto* angle = dynamic_cast<wxWindow*>(gAppState.mAngleWindow); angle != nullptr && angle->IsShown())
      EnableAngleWindow(true);
    mPreview->PublishCamera();
  }
  // 4.
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetModeText(3);
}

// The first six controls and the pad follow `enable` alone. Controls 1232 to 1237 also need the
// lens projection, so enabling the window under an orthographic camera leaves them off.
void CBody::EnableAngleWindow(bool enable) {
  auto* angle = dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow);
  // Covers both a missing angle window and one of another class.
  if (angle == nullptr) return;
  for (int id : {1074, 1006, 1007, 1008, 1009, 1005}) {
    if (wxWindow* w = angle->FindWindow(id)) w->Enable(enable);
  }
  if (wxWindow* pad = angle->GetPad()) pad->Enable(enable);
  const bool lens = enable && angle->mProjectionCode == kCvProjLens;
  for (int id = 1232; id <= 1237; ++id) {
    if (wxWindow* w = angle->FindWindow(id)) w->Enable(lens);
  }
  angle->Refresh();
}

// ---------------------------------------------------------------------------
// Next and Back

void CBody::OnButton(wxCommandEvent& event) {
  if (event.GetId() != kIdNext) {
    OnBack();
  } else if (mPage == kBodyPageCount - 1) {
    // The transfer closes this window and its buttons: it runs once the
    // click has been handled.
    wxWeakRef<CBody> self(this);
    // The weak reference turns null if the view is destroyed before the queued call runs, and the
    // call then does nothing.
    wxTheApp->CallAfter([self] {
      if (self) self->OnNext();
    });
  } else {
    OnNext();
  }
}

// True lets the move go on. OnNext and OnBack ask this before changing anything, so a refusal
// leaves page, buttons and tool as they were.
bool CBody::RunGuard(CvBodyGuard guard) {
  switch (guard) {
    case CvBodyGuard::kNone: return true;
    case CvBodyGuard::kImagePictures: return mImage->CanLeave();
    case CvBodyGuard::kFeaturesDone: return FinishFeaturePoints();
    case CvBodyGuard::kLeaveFeatures:
      if (LeaveFeaturePoints()) return true;
      mPreview->Render();
      return false;
    case CvBodyGuard::kConfirmLeave: return CvDialog::ConfirmLeaveBody();
  }
  // Reached only by a value outside the cases above, which refuses the move.
  return false;
}

// Carries out the visible part of a move. A zero caption, page or button field means no change, a
// positive button field shows Back and a negative one hides it, and a negative tool keeps the
// current one.
void CBody::ApplyMove(const CvBodyMove& move) {
  if (move.nextCaption != 0) {
    mNext->SetLabel(CvWxLoadString(move.nextCaption));
    // Remembered as well as applied, because Layout sets the button's size again from it.
    mNextWidth = move.nextWidth;
    const wxSize client = GetClientSize();
    mNext->SetSize(client.x - 100, client.y - 28, mNextWidth, 22);
  }
  if (move.hide != 0) mPages[CvBodyPageOfResource(move.hide)]->ShowPage(false);
  if (move.backButton > 0) mBack->Show();
  if (move.show != 0) mPages[CvBodyPageOfResource(move.show)]->ShowPage(true);
  if (move.backButton < 0) mBack->Hide();
  if (move.tool >= 0) mWizardTool = move.tool;
}

// A move is looked up by page, guarded, applied and then followed by its step. The table entry
// decides all of these, so a new page order needs no change here.
void CBody::OnNext() {
  const CvBodyMove* move = CvBodyNextMove(mPage);
  if (move == nullptr || !RunGuard(move->guard)) return;
  if (move->step == CvBodyStep::kTransfer) {
    Transfer();
    // The transfer closes this window, so no member may be touched after it.
    return;
  }
  ApplyMove(*move);
  // The page number is updated before the step runs, so code called from the step already sees the
  // new page.
  mPage = move->to;
  RunStep(move->step);
  // On the last page the user may turn the finished figure; OnBack locks the window again when
  // that page is left.
  if (move->step == CvBodyStep::kBuildFinalFigure) EnableAngleWindow(true);
}

void CBody::OnBack() {
  const CvBodyMove* move = CvBodyBackMove(mPage);
  if (move == nullptr || !RunGuard(move->guard)) return;
  ApplyMove(*move);
  mPage = move->to;
  RunStep(move->step);
  if (move->step == CvBodyStep::kReturnToHairPage) EnableAngleWindow(false);
}

void CBody::RunStep(CvBodyStep step) {
  switch (step) {
    case CvBodyStep::kNone: break;
    case CvBodyStep::kEnterTypePage: EnterTypePage(); break;
    case CvBodyStep::kLoadFigure: LoadFigure(); break;
    case CvBodyStep::kEnterTrace2Page: EnterTrace2Page(); break;
    case CvBodyStep::kEnterHairPage: EnterHairPage(); break;
    case CvBodyStep::kBuildFinalFigure: BuildFinalFigure(); break;
    case CvBodyStep::kTransfer: Transfer(); break;
    case CvBodyStep::kReturnToImagePage: ReturnToImagePage(); break;
    case CvBodyStep::kReturnToFeaturePoints: ReturnToFeaturePoints(); break;
    case CvBodyStep::kReturnToTrace1Page: ReturnToTrace1Page(); break;
    case CvBodyStep::kReturnToTrace2Page: ReturnToTrace2Page(); break;
    case CvBodyStep::kReturnToHairPage: ReturnToHairPage(); break;
  }
}

// ---------------------------------------------------------------------------
// Steps

void CBody::Step(int bodyMode) {
  CvMDocObj* scene = Scene();
  // Scene and preview view each keep the stage, and both must be set before drawing or the picture
  // would mix two stages.
  if (scene != nullptr) scene->SetBodyMode(bodyMode);
  if (CvQView* view = mPreview->GetQView()) view->SetBodyStage(bodyMode);
  mPreview->Render();
}

void CBody::Redraw() {
  if (CvPending()) return;
  mPreview->Render();
  if (CLayerList* list = CLayerList::Get()) {
    list->Invalidate();
    list->RefreshLayers();
  }
}

void CBody::ResetPreviewCamera() {
  CvQView* view = mPreview->GetQView();
  if (view == nullptr) return;
  view->SetAngles(0, 0, 0);
  // Forcing the lens kind first makes the switch to orthographic start from the same state
  // whatever projection was in use.
  mPreview->ForceProjectionKind(kCvProjLens);
  mPreview->SwitchProjection(kCvProjOrthographic);
  mPreview->ShowGrid(false);
  // The answer tells whether this call took the GL context. It is released only in that case, so a
  // caller that already holds it keeps it.
  const bool taken = mPreview->BeginGL();
  view->SetDisplayMode(0);
  if (taken) mPreview->EndGL();
  // Comes last so that the angles and projection set above are the ones published.
  mPreview->PublishCamera();
}

// Hands the view a picture of its own, so the page's front picture can change or go without
// affecting the background.
void CBody::SetPreviewBackground() {
  CvQView* view = mPreview->GetQView();
  const CvImage& front = mImage->GetFront()->GetPicture();
  // Without a front picture the background is left as it is, not removed.
  if (view == nullptr || !front.HasPixels()) return;
  auto* copy = new (std::nothrow) CvImage();
  // Pixels are requested only when the image record was made, so one test below catches both
  // failures. Deleting a null copy is allowed.
  uint8_t* pixels = copy != nullptr ? CvImageAllocPixels(front.mWidth, front.mHeight) : nullptr;
  if (pixels == nullptr) {
    delete copy;
    CvOutOfMemory();
    return;
  }
  std::memcpy(pixels, front.mPixels, front.ByteCount());
  // The record is filled only after the pixels are there, so the failure path above deletes an
  // image that refers to none.
  copy->mWidth = front.mWidth;
  copy->mHeight = front.mHeight;
  copy->mPixels = pixels;
  view->SetBackgroundPicture(copy);
}

void CBody::EnterTypePage() {
  ResetPreviewCamera();
  CvMDocObj* scene = Scene();
  CvQView* view = mPreview->GetQView();
  // Fitting follows the camera reset and precedes the turn below, so it works on the unturned
  // orthographic view.
  if (view != nullptr && scene != nullptr) view->FitToObject(scene);
  if (scene != nullptr) scene->SetBodyMode(2);
  LoadTemplateLists();
  mBackImage = mImage->GetBackImage() != 0;
  // A back picture turns the camera by pi, half a turn, to look at the figure from behind;
  // otherwise the angle is 0.
  if (view != nullptr) view->SetAngles(mBackImage ? kCvPi : 0.0, 0, 0);
  mPreview->PublishCamera();
  SetPreviewBackground();
  Step(2);
}

void CBody::ReturnToImagePage() {
  if (Scene() != nullptr) Scene()->SetBodyMode(1);
  if (CvQView* view = mPreview->GetQView()) {
    // Undoes what EnterTypePage set up: the background picture goes and a half turn for a back
    // picture is taken back.
    view->DeleteBackgroundPicture();
    view->SetAngles(0, 0, 0);
  }
  mPreview->PublishCamera();
  Step(1);
}

// Answers true only when the merge succeeded and no error state is set. The preview camera is
// changed only after a successful merge.
bool CBody::MergeTemplate(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    // A template that is not there has its own message.
    CvDialog::ErrorBox(kMsgFileMissing);
    return false;
  }
  try {
    CvQFile stream(path, CvQFile::kModeRead);
    int version = 0;
    // The version is kept for LoadTemplateView, which needs it to tell packages from plain
    // documents. A file shorter than four bytes leaves it 0.
    if (stream.Holds(4)) stream.ReadInt(version);
    if (!mDocument->MergeFile(stream, true)) {
      // With an error state already set, no second message is added here.
      if (!CvFailed()) CvDialog::ErrorBox(kMsgFileMissing);
      return false;
    }
    // The preview's camera takes the merged scene's grid, then the view a
    // plain template was saved with, when it keeps one: the merge leaves
    // the stream after the scene, at the count of view records.
    const bool taken = mPreview->BeginGL();
    mPreview->SyncCameraFromScene();
    if (taken) mPreview->EndGL();
    LoadTemplateView(stream, version);
  } catch (...) {
    CvDialog::ErrorBox(kMsgFileMissing);
    return false;
  }
  return !CvFailed();
}

// Expects the stream right after the merged scene. It is optional: a package, a short file or a
// count below 1 leaves the camera from the scene's grid in place.
void CBody::LoadTemplateView(CvQFile& stream, int version) {
  if (CvFailed() || CvDocumentVersionIsPackage(version)) return;
  try {
    int count = 0;
    if (!stream.Holds(4)) return;
    stream.ReadInt(count);
    // A view record is its placement (five integers) and the view block.
    if (count < 1 || !stream.Holds(5 * 4)) return;
    // The 20 bytes are read only to bring the stream to the view block. Just the first view record
    // is used, however many the count gives.
    for (int i = 0; i < 5; ++i) {
      int placement = 0;
      stream.ReadInt(placement);
    }
    mPreview->LoadStream(stream);
  } catch (...) {
    // A damaged view block costs the template its camera, not the figure.
  }
}

bool CBody::ReadFeatureList(CvMBoneObj* bone, const std::filesystem::path& templatePath) {
  // The list's path is derived from the template's, so the two files are found as a pair.
  const std::filesystem::path list = CvBodyFeatureListPath(templatePath);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(list, ec)) return true;  // a template without points adds none
  try {
    CvQFile stream(list, CvQFile::kModeRead);
    bone->ReadFeatureList(stream);
  } catch (...) {
    CvDialog::ErrorBox(kMsgFileMissing);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Template lists and feature texts

void CBody::FillTemplateList(bool hair, const std::filesystem::path& folder, bool skipEmptyLines) {
  CvBodyTemplateList& list = hair ? mHairList : mBodyList;
  wxChoice* combo = hair ? mType->GetHairCombo() : mType->GetBodyCombo();
  const std::string section = hair ? std::string() : CvBodySectionName(mType->GetType(), false);
  // The reader adds to the list, so only labels from here on go into the combo. With 4 labels
  // present and 3 read, items 4 to 6 are appended, and combo positions keep matching list
  // positions.
  const size_t before = list.labels.size();
  CvReadBodyTemplateIndex(folder, section, skipEmptyLines, list);
  for (size_t i = before; i < list.labels.size(); ++i) combo->Append(wxString::FromUTF8(list.labels[i]));
  for (const std::string& name : list.skipped) {
    CvDialog::Note("body template \"" + name + "\" listed in " + (folder / "index.txt").string() + " is not there");
  }
  // Emptied once reported, or the next fill of this list would report the same names again.
  list.skipped.clear();
}

void CBody::LoadTemplateLists() {
  // The lists are filled once, so returning to the type page keeps the user's choices.
  if (!mListsPending) return;
  mListsPending = false;
  mBodyList = {};
  mHairList = {};
  mBodyIndex = 1;
  FillTemplateList(false, BuildDataPath(1), false);
  // Sample indices count from 1 and combo selections from 0: index 1 here belongs to selection 0
  // below.
  ShowSamplePicture(mType->GetBodyPicture(), false, 1);
  mHairIndex = 1;
  FillTemplateList(true, BuildDataPath(0), false);
  ShowSamplePicture(mType->GetHairPicture(), true, 1);
  // An empty list has no item 0 to select.
  if (mType->GetHairCombo()->GetCount() > 0) mType->GetHairCombo()->SetSelection(0);
  if (mType->GetBodyCombo()->GetCount() > 0) mType->GetBodyCombo()->SetSelection(0);
}

void CBody::RefillBodyList(int characterType, bool flag) {
  mType->GetBodyCombo()->Clear();
  // Labels and paths are dropped together with the combo's items, as a selection is used as a
  // position in this list.
  mBodyList = {};
  const std::filesystem::path folder = BuildDataPath(1);
  CvReadBodyTemplateIndex(folder, CvBodySectionName(characterType, flag), true, mBodyList);
  for (const std::string& label : mBodyList.labels) mType->GetBodyCombo()->Append(wxString::FromUTF8(label));
  for (const std::string& name : mBodyList.skipped)
    CvDialog::Note("body template \"" + name + "\" listed in " + (folder / "index.txt").string() + " is not there");
  mBodyList.skipped.clear();
  mType->Refresh();
  // Selections count from 0 and samples from 1, hence the added 1. A selection of -1 would become
  // 0, which ShowSamplePicture ignores.
  ShowSamplePicture(mType->GetBodyPicture(), false, mType->GetBodySelection() + 1);
  ShowSamplePicture(mType->GetHairPicture(), true, mType->GetHairSelection() + 1);
}

void CBody::ShowListSample(bool hair, int index) {
  ShowSamplePicture(hair ? mType->GetHairPicture() : mType->GetBodyPicture(), hair, index);
}

void CBody::ShowSamplePicture(CvViewPict* picture, bool hair, int index) {
  const CvBodyTemplateList& list = hair ? mHairList : mBodyList;
  // With three paths, indices 1 to 3 are valid; others leave the present picture showing.
  if (index < 1 || index > static_cast<int>(list.paths.size())) return;
  picture->LoadPicture(CvBodySamplePicturePath(list.paths[index - 1]));
}

void CBody::ComposeSamplePicture() {
  CvViewPict* sample = mPoint->GetSample();
  // The body goes in first as the base and the hair is pasted over it; the reverse order would
  // replace the hair.
  sample->SetPicture(mType->GetBodyPicture()->GetPicture());
  sample->PastePicture(mType->GetHairPicture()->GetPicture(), false);
}

void CBody::UpdateFeatureTexts() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return;
  const FeatureTables t = TablesOf(bone);
  CvViewPict* sample = mPoint->GetSample();
  // Passes the cursor on unchecked by this method; the range test below concerns only the name.
  sample->SetPoints(-1, t.cursor, nullptr);
  const std::string name =
      t.cursor >= 0 && t.cursor < t.count && t.kinds != nullptr ? CvFeatureName(t.kinds[t.cursor]) : "";
  mPoint->GetMessage()->SetLabel(wxString::FromUTF8(name));
  // A true answer means points are still being entered, which is also how PickFeatureAt reads it.
  mPoint->GetHelp()->SetLabel(CvWxLoadString(bone->IsFeaturePointSet() ? kStrInputPoints : kStrInputDone));
  sample->Refresh();
}

// Takes each candidate point from the bone's own space to world and then to screen, and looks for
// the one nearest (x, y). Answers -1 without a bone, a view or points.
int CBody::PickFeatureAt(int x, int y) {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  CvQView* view = mPreview->GetQView();
  if (bone == nullptr || view == nullptr) return -1;
  CvMatrix world;
  CvMatrix inverse;
  scene->GetWorldTransform(bone, &world, &inverse);
  CvMatrix screen;
  view->GetScreenMatrix(&screen);
  const FeatureTables t = TablesOf(bone);
  // During entry only the points before the cursor can be picked: cursor 4 of 12 offers points 0
  // to 3. After entry all 12 are offered. A negative cursor counts as 0 and ends in -1 below.
  const int n = bone->IsFeaturePointSet() ? std::max(0, t.cursor) : t.count;
  if (t.positions == nullptr || n <= 0) return -1;
  std::vector<int> xs(n);
  std::vector<int> ys(n);
  for (int i = 0; i < n; ++i) {
    CvVec3 w;
    CvVec3 s;
    CvMatrixTransformPoint(&world, &t.positions[i], &w);
    CvMatrixTransformPoint(&screen, &w, &s);
    // The conversion drops the fraction, so 103.8 becomes 103 and points are compared in whole
    // pixels.
    xs[i] = static_cast<int>(s.x);
    ys[i] = static_cast<int>(s.y);
  }
  return CvNearestScreenPoint(xs.data(), ys.data(), n, x, y);
}
