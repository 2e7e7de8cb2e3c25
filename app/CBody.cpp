#include "app/CBody.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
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
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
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
#include "ui/CvToolWindow.h"
#include "ui/CvViewPict.h"
#include "view/CvQView.h"

std::filesystem::path CBody::sDataFolder;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kProjLens = 1601;
constexpr int kProjOrtho = 1603;
constexpr int kStrEditingBody = 62051;
constexpr int kStrBodyMode = 62048;
constexpr int kStrInputPoints = 62039;
constexpr int kStrInputDone = 62040;
constexpr int kStrJpegFilter = 62044;
constexpr int kStrBmpFilter = 61962;
constexpr int kStrExportTitle = 33746;
constexpr int kStrNoExportMemory = 33774;
constexpr int kCoreMsgNoFile = 44;
constexpr int kPageHeightMin = 470;

void HideToolWindow(CvToolWindow* window) {
  if (auto* w = dynamic_cast<wxWindow*>(window)) w->Hide();
}


// A skeleton's feature tables, read in one call.
struct FeatureTables {
  int count = 0;
  int cursor = 0;
  uint8_t input = 0;
  int32_t* kinds = nullptr;
  uint32_t* pixels = nullptr;
  CvVec3* positions = nullptr;
};

FeatureTables TablesOf(CvMBoneObj* bone) {
  FeatureTables t;
  bone->GetFeatureTables(&t.count, &t.cursor, &t.input, &t.kinds, &t.pixels, &t.positions);
  return t;
}

}  // namespace

CBody::CBody(wxWindow* parent, CMorvexDoc* doc, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxTAB_TRAVERSAL | wxCLIP_CHILDREN), mDocument(doc) {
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
  CBodyStepPage* pages[kBodyPageCount] = {mImage, mType, mPoint, mTrace1, mTrace2, mHair, mDone};
  std::copy(pages, pages + kBodyPageCount, mPages);
  for (int i = 1; i < kBodyPageCount; ++i) mPages[i]->Hide();
  Bind(wxEVT_SIZE, &CBody::OnSizeEvent, this);
  Bind(wxEVT_BUTTON, &CBody::OnButton, this, kIdBack, kIdNext);
  Bind(wxEVT_MOTION, &CBody::OnMouseMove, this);
}

CBody::~CBody() {
  if (gAppState.mBodyWizardActive != 0) gAppState.mBodyWizardActive = 0;
}

std::filesystem::path CBody::DataFolder() {
  if (!sDataFolder.empty()) return sDataFolder;
  std::filesystem::path exe = wxGetApp().mExeFolder;
  if (exe.empty()) exe = std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();
  return exe / "Morvex_DATA";
}

std::filesystem::path CBody::BuildDataPath(int kind) { return DataFolder() / (kind == 1 ? "Body" : "Hair"); }

CvMDocObj* CBody::Scene() const { return mDocument != nullptr ? mDocument->GetDocObj() : nullptr; }

// ---------------------------------------------------------------------------
// Life

void CBody::OnInitialUpdate() {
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
  mBack->Hide();
}

void CBody::Layout(int w, int h) {
  mSeparator->SetSize(2, h - 35, std::max(1, w - 4), 2);
  mBack->SetSize(w - 200, h - 28, 85, 22);
  mNext->SetSize(w - 100, h - 28, mNextWidth, 22);
  for (CBodyStepPage* page : mPages) page->SetSize(0, 0, CBodyStepPage::kWidth, std::max(kPageHeightMin, h - 36));
  const int x = CBodyStepPage::kWidth;
  mPreview->SetSize(x, 1, std::max(1, w - x), std::max(1, h - 36));
}

void CBody::OnSizeEvent(wxSizeEvent& event) {
  event.Skip();
  if (mPreview == nullptr) return;
  const wxSize client = GetClientSize();
  Layout(client.x, client.y);
  mPreview->Render();
}

void CBody::OnMouseMove(wxMouseEvent& event) {
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->ShowCommandHelp(kStrEditingBody);
  event.Skip();
}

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
  const int mode = scene != nullptr ? scene->IsBodyMode() : 0;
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

void CBody::EnableAngleWindow(bool enable) {
  auto* angle = dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow);
  if (angle == nullptr) return;
  for (int id : {1074, 1006, 1007, 1008, 1009, 1005}) {
    if (wxWindow* w = angle->FindWindow(id)) w->Enable(enable);
  }
  if (wxWindow* pad = angle->GetPad()) pad->Enable(enable);
  const bool lens = enable && angle->mProjectionCode == kProjLens;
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
    wxTheApp->CallAfter([self] {
      if (self) self->OnNext();
    });
  } else {
    OnNext();
  }
}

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
  return false;
}

void CBody::ApplyMove(const CvBodyMove& move) {
  if (move.nextCaption != 0) {
    mNext->SetLabel(CvWxLoadString(move.nextCaption));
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

void CBody::OnNext() {
  const CvBodyMove* move = CvBodyNextMove(mPage);
  if (move == nullptr || !RunGuard(move->guard)) return;
  if (move->step == CvBodyStep::kTransfer) {
    Transfer();
    return;
  }
  ApplyMove(*move);
  mPage = move->to;
  RunStep(move->step);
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
  mPreview->ForceProjectionKind(kProjLens);
  mPreview->SwitchProjection(kProjOrtho);
  mPreview->ShowGrid(false);
  const bool taken = mPreview->BeginGL();
  view->SetDisplayMode(0);
  if (taken) mPreview->EndGL();
  mPreview->PublishCamera();
}

void CBody::SetPreviewBackground() {
  CvQView* view = mPreview->GetQView();
  const CvImage& front = mImage->GetFront()->GetPicture();
  if (view == nullptr || !front.HasPixels()) return;
  auto* copy = new (std::nothrow) CvImage();
  uint8_t* pixels = copy != nullptr ? CvImageAllocPixels(front.mWidth, front.mHeight) : nullptr;
  if (pixels == nullptr) {
    delete copy;
    CvOutOfMemory();
    return;
  }
  std::memcpy(pixels, front.mPixels, front.ByteCount());
  copy->mWidth = front.mWidth;
  copy->mHeight = front.mHeight;
  copy->mPixels = pixels;
  view->SetBackgroundPicture(copy);
}

void CBody::EnterTypePage() {
  ResetPreviewCamera();
  CvMDocObj* scene = Scene();
  CvQView* view = mPreview->GetQView();
  if (view != nullptr && scene != nullptr) view->FitToObject(scene);
  if (scene != nullptr) scene->SetBodyMode(2);
  LoadTemplateLists();
  mBackImage = mImage->GetBackImage() != 0;
  if (view != nullptr) view->SetAngles(mBackImage ? kPi : 0.0, 0, 0);
  mPreview->PublishCamera();
  SetPreviewBackground();
  Step(2);
}

void CBody::ReturnToImagePage() {
  if (Scene() != nullptr) Scene()->SetBodyMode(1);
  if (CvQView* view = mPreview->GetQView()) {
    view->DeleteBackgroundPicture();
    view->SetAngles(0, 0, 0);
  }
  mPreview->PublishCamera();
  Step(1);
}

bool CBody::MergeTemplate(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    // A template that is not there has its own message.
    CvDialog::ErrorBox(kCoreMsgNoFile);
    return false;
  }
  try {
    CvQFile stream(path, CvQFile::kModeRead);
    int version = 0;
    if (stream.Holds(4)) stream.ReadInt(version);
    if (!mDocument->MergeFile(stream, true)) {
      if (!CvFailed()) CvDialog::ErrorBox(kCoreMsgNoFile);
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
    CvDialog::ErrorBox(kCoreMsgNoFile);
    return false;
  }
  return !CvFailed();
}

void CBody::LoadTemplateView(CvQFile& stream, int version) {
  if (CvFailed() || CvDocumentVersionIsPackage(version)) return;
  try {
    int count = 0;
    if (!stream.Holds(4)) return;
    stream.ReadInt(count);
    // A view record is its placement (five integers) and the view block.
    if (count < 1 || !stream.Holds(5 * 4)) return;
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
  const std::filesystem::path list = CvBodyFeatureListPath(templatePath);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(list, ec)) return true;  // a template without points adds none
  try {
    CvQFile stream(list, CvQFile::kModeRead);
    bone->ReadFeatureList(stream);
  } catch (...) {
    CvDialog::ErrorBox(kCoreMsgNoFile);
    return false;
  }
  return true;
}

namespace {

// The scene's bone groups, whatever is selected.
void SceneBoneGroups(CvMDocObj* scene, CvArray<CvMGroupObj*>& groups) {
  scene->SetAllObjectsSelected(false);
  scene->CollectBoneGroups(3, &groups);
}

// MeasureHeadJoints with `group` the one selected object.
bool MeasureHeadOf(CvMDocObj* scene, CvMGroupObj* group, double* length, CvVec3* neck) {
  scene->SetAllObjectsSelected(false);
  group->SetSelected(true);
  const bool measured = scene->MeasureHeadJoints(length, neck) == 0 && *length > 1e-9;
  scene->SetAllObjectsSelected(false);
  return measured && !CvFailed();
}

}  // namespace

bool CBody::BindHairToItsHead(HairHead* hair) {
  CvMDocObj* scene = Scene();
  CvArray<CvMGroupObj*> groups(2);
  SceneBoneGroups(scene, groups);
  if (CvPending()) return false;
  if (groups.mCount != 1) return true;  // a hair of meshes alone
  CvMGroupObj* group = groups[0];
  scene->CommitUndoPoint(false);
  group->SetSelected(true);
  const bool bound = scene->BindWithHeadRegion() == 0;
  if (CvFailed()) return false;
  if (!bound || !MeasureHeadOf(scene, group, &hair->length, &hair->neck)) {
    if (!CvFailed()) CvDialog::ShowBoneFitError();
    return false;
  }
  hair->group = group;
  return true;
}

bool CBody::PutHairOnTheBody(const HairHead& hair) {
  if (hair.group == nullptr) return true;
  CvMDocObj* scene = Scene();
  CvArray<CvMGroupObj*> groups(2);
  SceneBoneGroups(scene, groups);
  if (CvPending()) return false;
  CvMGroupObj* body = nullptr;
  for (CvMGroupObj* g : groups) body = g != hair.group ? g : body;
  double length = 0.0;
  CvVec3 neck{0.0, 0.0, 0.0};
  if (body == nullptr || !MeasureHeadOf(scene, body, &length, &neck)) {
    if (!CvFailed()) CvDialog::ShowBoneFitError();
    return false;
  }
  scene->CommitUndoPoint(false);
  // The hair's neck onto the body's, its head as long as the body's.
  {
    CvMatrix m;
    hair.group->GetTransform(m);
    const CvVec3 from{-hair.neck.x, -hair.neck.y, -hair.neck.z};
    const double k = length / hair.length;
    CvMatrixTranslateAfter(&m, &from, &m);
    CvMatrixScaleAfter(&m, k, k, k, &m);
    CvMatrixTranslateAfter(&m, &neck, &m);
    hair.group->SaveForUndo();
    hair.group->SetTransform(m);
  }
  // Its own skeleton goes (the hair keeps the shape it has), and its meshes
  // move into the body's group where they stand.
  CvArray<CvMObject*> before(8);
  for (CvMObject* child : scene->mChildren) before.Add(child);
  hair.group->SetSelected(true);
  scene->RemoveBones();
  if (CvFailed()) return false;
  CvMatrix bodyWorld, bodyInverse;
  scene->GetWorldTransform(body, &bodyWorld, &bodyInverse);
  CvArray<CvMObject*> left(4);
  for (CvMObject* child : scene->mChildren) {
    bool old = false;
    for (CvMObject* b : before) old = old || b == child;
    if (!old && !left.Add(child)) {
      CvOutOfMemory();
      return false;
    }
  }
  scene->SetAllObjectsSelected(false);
  for (CvMObject* object : left) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    int vertices = 0, lines = 0, faces = 0, rest = 0;
    mesh->CountElements(&vertices, &lines, &faces, &rest);
    if (faces == 0) {
      // The former head skeleton, now plain lines.
      mesh->SetSelected(true);
      continue;
    }
    CvMatrix world, local;
    mesh->GetTransform(world);
    CvMatrixMultiply(&bodyInverse, &world, &local);
    mesh->SaveForUndo();
    mesh->SetTransform(local);
    if (!scene->ReparentObject(mesh, body)) {
      CvOutOfMemory();
      return false;
    }
    // Its place goes into its vertices: the skin's rest positions are then
    // its own positions, and a skin at rest stands exactly where it stood.
    mesh->FreezeTransform();
    if (CvFailed()) return false;
  }
  scene->DeleteSelectedObjects();
  if (CvFailed()) return false;
  // The body's skeleton takes the hair in: released and bound again.
  body->SetSelected(true);
  scene->AdjustBones();
  if (!CvFailed()) scene->BindBones();
  scene->SetAllObjectsSelected(false);
  scene->InvalidateGeometry();
  return !CvFailed();
}

bool CBody::LoadFigure() {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || mDocument == nullptr) return false;
  // 1-2. The chosen templates, hair first.
  auto entry = [](const CvBodyTemplateList& list, int index) {
    return index >= 1 && index <= static_cast<int>(list.paths.size()) ? list.paths[index - 1]
                                                                     : std::filesystem::path();
  };
  const std::filesystem::path body = entry(mBodyList, mBodyIndex);
  const std::filesystem::path hair = entry(mHairList, mHairIndex);
  HairHead head;
  if (!MergeTemplate(hair) || !BindHairToItsHead(&head) || !MergeTemplate(body) || !PutHairOnTheBody(head)) {
    return false;
  }
  // 3. Bones for the merged figure: a template made with its skeleton
  // brings its bone object; one of skeleton lines and skins gets it here.
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(true);
  CvMBoneObj* bone = scene->FindBoneObject(0);
  if (bone == nullptr && !CvFailed()) {
    scene->PlaceBones(1);
    bone = scene->FindBoneObject(0);
  }
  if (bone == nullptr) {
    // No figure to fit: its own message unless a failure is pending.
    if (!CvFailed()) CvDialog::ShowBoneFitError();
    scene->SelectAllObjects(false);
    return false;
  }
  // 4. The template's colour marks become kinds, the regions are bound;
  // then the named joints of the skeleton.
  bone->ClassifyTemplateLines(scene);
  if (!CvFailed()) bone->Rebuild();
  if (CvFailed()) return false;
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(false);
  if (!bone->FindTopJoints(0)) return false;
  bone->ResetFeatures();
  // 5. The feature lists, body then hair.
  bone->SelectFeatureRow(0);
  if (!ReadFeatureList(bone, body) || !ReadFeatureList(bone, hair)) return false;
  // 6.
  bone->SelectFeatureRow(mBackImage ? 1 : 0);
  ComposeSamplePicture();
  SetPreviewBackground();
  const FeatureTables t = TablesOf(bone);
  mPoint->GetSample()->SetPoints(t.count, t.cursor, t.pixels);
  ResetPreviewCamera();
  scene->SetBodyMode(3);
  UpdateFeatureTexts();
  Step(3);
  return true;
}

bool CBody::FinishFeaturePoints() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return false;
  if (bone->IsFeaturePointSet()) {
    CvDialog::WarnPointsMissing();
    mPreview->Render();
    return false;
  }
  bone->PrepareFeatureFit(scene);
  if (!CvFailed()) {
    scene->CommitUndoPoint(false);
    bone->PlaceJointsFromFeatures();
  }
  for (int i = 0; i < 2 && !CvFailed(); ++i) {
    bone->Deform(1);
    bone->RefreshSkin();
  }
  if (!CvFailed()) {
    // The ends and hems are re-bound with the red bones taken as extended.
    bone->SetRedInfluenceMode(1);
    bone->FitSecondaryFeatures(scene);
    bone->SetRedInfluenceMode(0);
  }
  if (!CvFailed()) bone->PrepareSkin(false);
  if (!CvFailed()) bone->FitSkinToFeatures(scene);
  if (!CvFailed()) bone->FitOutlineToFeatures(scene);
  if (!CvFailed()) bone->PrepareSkin(false);
  if (!CvFailed()) bone->RebuildOutlineKinds(false, true);
  scene->InvalidateGeometry();
  if (CvFailed()) {
    // A fit that failed is reported and taken back to the last undo point,
    // so that the page can be left again once the points are mended.
    const bool pending = CvPending();
    CvDialog::ReportAndClear();
    if (pending) scene->RevertToCommit();
    mPreview->Render();
    return false;
  }
  ResetPreviewCamera();
  Step(4);
  return true;
}

bool CBody::LeaveFeaturePoints() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return false;
  const bool untouched = bone->IsFeaturePointSet() && bone->GetCurrentFeature() <= 0;
  if (!untouched && !CvDialog::ConfirmBack()) {
    mPreview->Render();
    return false;
  }
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(true);
  scene->DeleteSelectedObjects();
  scene->CommitUndoPoint(false);
  ResetPreviewCamera();
  Step(2);
  return true;
}

void CBody::ReturnToFeaturePoints() {
  ResetPreviewCamera();
  Step(3);
}

void CBody::ReturnToTrace1Page() {
  ResetPreviewCamera();
  Step(4);
}

void CBody::EnterTrace2Page() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) {
    CvOutOfMemory();
    return;
  }
  scene->CommitUndoPoint(false);
  scene->RefitBodyShapes(mPreview->GetQView());
  // On the reshaped body: the garment layers laid onto the body, the red
  // bone's region (the face) fitted to its points again, the face parts
  // back on their points in their own shapes, the yellow lines in front of
  // the face, and the hair re-bound where it now lies.
  if (!CvFailed()) scene->WrapAllBodyLayers();
  if (!CvFailed()) scene->FitAllRedRegions();
  if (!CvFailed()) bone->FitFaceParts(scene);
  if (!CvFailed()) bone->FitYellowLineToMagentaFaces(scene);
  if (!CvFailed()) bone->RebindHairGroup(scene);
  if (!CvFailed()) bone->PrepareSkin(false);
  if (CvFailed()) return;
  ResetPreviewCamera();
  Step(5);
}

void CBody::EnterHairPage() { Step(7); }

void CBody::ReturnToTrace2Page() {
  Step(5);
  EnableAngleWindow(false);
}

void CBody::ReturnToHairPage() {
  ResetPreviewCamera();
  if (Scene() != nullptr) Scene()->SetBodyMode(7);
  if (CvQView* view = mPreview->GetQView()) {
    const bool taken = mPreview->BeginGL();
    view->SetDisplayMode(0);
    if (taken) mPreview->EndGL();
  }
  Step(7);
  EnableAngleWindow(false);
  SetPreviewBackground();
  mPreview->Render();
}

void CBody::BuildFinalFigure() {
  // 1.
  mHeight = CvBodyHeightFromText(mHair->GetHeightEdit()->GetValue().utf8_string());
  mHairOption = mHair->GetHairOption();
  // 2.
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) {
    CvOutOfMemory();
    return;
  }
  // 3. The figure fitted to the traced outline.
  bone->FitHairOutline(scene);
  if (CvFailed()) return;
  bone->FitBodyOutline(scene);
  if (CvFailed()) return;
  bone->SmoothFittedSkin(scene);
  // The vertices the fits moved are bound again where they now lie.
  if (!CvFailed()) scene->RebindBoneObjectsMode2();
  if (CvFailed()) return;
  scene->StoreBonePose();
  CvQView* preview = mPreview->GetQView();
  // Narrowed about the bones from the figure as fitted, so that the
  // picture is taken from inside its outline.
  bone->ScaleBodyAboutBones(0.8);
  if (CvFailed()) return;
  // 4. The picture onto the narrowed figure, so that its texture is taken
  // from inside the outline.
  {
    wxBusyCursor wait;
    scene->SelectAllObjects(true);
    if (preview != nullptr) {
      const bool taken = mPreview->BeginGL();
      scene->ProjectBackgroundPicture(&preview->Camera(), preview->GetBackgroundPicture(), preview->GetReferenceAxis(),
                                      mBackImage ? 2 : 0);
      if (!mBackImage && mHairOption == 0 && !CvPending()) bone->BuildBackHair(scene, preview->GetViewMatrix());
      if (taken) mPreview->EndGL();
    }
    // The band below a garment's hem keeps its picture; above it the
    // coordinates are blended from the band.
    if (!CvPending()) bone->MapTextureAboveHem(scene);
    if (CvFailed() && !CvPending()) CvClearError();
    // Each projection gives the meshes a material of their own: the one a
    // projection made before (Back, then Next again) is left unused.
    if (!CvPending()) PurgeFigureMaterials(bone);
    scene->SelectAllObjects(false);
  }
  if (CvFailed()) return;
  // 5. Widened back: the narrowed figure (with any back hair built on it)
  // is the rest shape the widening starts from, so 0.8 then 1.25 gives the
  // fitted figure again.
  bone->PrepareSkin(false);
  if (!CvFailed()) bone->ScaleBodyAboutBones(1.25);
  if (CvFailed()) return;
  scene->StoreBonePose();
  scene->SetBodyMode(6);
  if (CvQView* view = mPreview->GetQView()) {
    const bool taken = mPreview->BeginGL();
    view->SetDisplayMode(3);
    view->SetBodyStage(6);
    view->DeleteBackgroundPicture();
    if (taken) mPreview->EndGL();
  }
  mPreview->Render();
  EnableAngleWindow(false);
}

void CBody::PurgeFigureMaterials(CvMBoneObj* bone) {
  CvMDocObj* scene = Scene();
  CvArray<CvMObject*> meshes(8);
  scene->CollectMeshes(bone->GetParent() != nullptr ? static_cast<CvMObject*>(bone->GetParent()) : bone, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) continue;
    static_cast<CvMMeshObj*>(m)->PurgeMaterials(false);
    if (CvPending()) return;
  }
}

void CBody::ScaleFigureToHeight(bool clipboard) {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return;
  CvMObject* group = bone;
  if (bone->GetParent() != nullptr) group = bone->GetParent();
  CvMatrix world;
  CvMatrix inverse;
  scene->GetWorldTransform(group, &world, &inverse);
  // The figure as it stands now: a group keeps its box only while no
  // child reports a change, and a frame drawn since clears those reports.
  CvArray<CvMObject*> meshes(8);
  scene->CollectMeshes(group, meshes);
  for (CvMObject* m : meshes) {
    for (CvMObject* o = m; o != nullptr && o != group->GetParent(); o = o->GetParent()) o->InvalidateGeometry();
  }
  CvBox box;
  group->GetBoundingBox(box);
  // The box's corners in world space.
  double minY = 0;
  double maxY = 0;
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    const CvVec3 corner{(i & 1) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                        (i & 4) ? box.mMax.z : box.mMin.z};
    CvVec3 w;
    CvMatrixTransformPoint(&world, &corner, &w);
    minY = first ? w.y : std::min(minY, w.y);
    maxY = first ? w.y : std::max(maxY, w.y);
    first = false;
  }
  if (!(maxY - minY > 1e-12)) return;
  const double factor = mHeight / (maxY - minY);
  if (clipboard) {
    scene->ScaleObjects(factor, true, false);
  } else {
    scene->SelectAllObjects(true);
    scene->ScaleObjects(factor, false, false);
    scene->SelectAllObjects(false);
  }
}

bool CBody::Transfer() {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int scale = prefs != nullptr ? prefs->mScale : 0;
  struct Restore {
    CvPrefs* prefs;
    int scale;
    ~Restore() {
      if (prefs != nullptr) prefs->mScale = scale;
    }
  } restore{prefs, scale};
  if (prefs != nullptr) prefs->mScale = 0;
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return false;
  // 2-3.
  ScaleFigureToHeight(false);
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(true);
  scene->CopySelectedObjects();
  if (CvFailed()) {
    CvDialog::ReportAndClear();
    scene->SelectAllObjects(false);
    return false;
  }
  scene->SelectAllObjects(false);
  scene->NormaliseCopiedBodyMeshes();
  // 4. The wizard goes; nothing of this object is used after the close.
  CMorvexDoc* doc = mDocument;
  mDocument = nullptr;
  CMorvexApp& app = wxGetApp();
  app.CloseDocument(doc);
  // 5.
  CMorvexDoc* target = app.NewStandardDocument();
  if (target == nullptr) return false;
  CvMDocObj* into = target->GetDocObj();
  const CvVec3 origin{0, 0, 0};
  into->PasteObjects(&origin);
  target->SetModifiedFlag(true);
  CvMClipboard::Get().Clear();
  // 6.
  if (!target->GetViews().empty()) {
    CMorvexView* view = target->GetViews().front();
    view->BeginGL();
    if (view->GetQView() != nullptr) view->GetQView()->SetDisplayMode(3);
    view->EndGL();
    into->NormaliseCopiedBodyMeshes();
    int style = 0;
    double size = 0;
    int divisions = 0;
    int subdivisions = 0;
    CvVec3 colour{};
    CvVec3 colour2{};
    into->GetGridSettings(&style, &size, &divisions, &subdivisions, &colour, &colour2);
    into->SetGridSettings(style, 200.0, 20, subdivisions, colour, colour2);
    view->BeginGL();
    view->FitToScene();
    view->EndGL();
    // 7.
    if (CChildFrame* frame = view->GetParentFrame()) frame->Activate();
    gAppState.mActiveView = view;
    view->Render();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Template lists and feature texts

void CBody::FillTemplateList(bool hair, const std::filesystem::path& folder, bool skipEmptyLines) {
  CvBodyTemplateList& list = hair ? mHairList : mBodyList;
  wxChoice* combo = hair ? mType->GetHairCombo() : mType->GetBodyCombo();
  const std::string section = hair ? std::string() : CvBodySectionName(mType->GetType(), false);
  const size_t before = list.labels.size();
  CvReadBodyTemplateIndex(folder, section, skipEmptyLines, list);
  for (size_t i = before; i < list.labels.size(); ++i) combo->Append(wxString::FromUTF8(list.labels[i]));
  for (const std::string& name : list.skipped) {
    CvDialog::Note("body template \"" + name + "\" listed in " + (folder / "index.txt").string() + " is not there");
  }
  list.skipped.clear();
}

void CBody::LoadTemplateLists() {
  if (!mListsPending) return;
  mListsPending = false;
  mBodyList = {};
  mHairList = {};
  mBodyIndex = 1;
  FillTemplateList(false, BuildDataPath(1), false);
  ShowSamplePicture(mType->GetBodyPicture(), false, 1);
  mHairIndex = 1;
  FillTemplateList(true, BuildDataPath(0), false);
  ShowSamplePicture(mType->GetHairPicture(), true, 1);
  if (mType->GetHairCombo()->GetCount() > 0) mType->GetHairCombo()->SetSelection(0);
  if (mType->GetBodyCombo()->GetCount() > 0) mType->GetBodyCombo()->SetSelection(0);
}

void CBody::RefillBodyList(int characterType, bool flag) {
  mType->GetBodyCombo()->Clear();
  mBodyList = {};
  const std::filesystem::path folder = BuildDataPath(1);
  CvReadBodyTemplateIndex(folder, CvBodySectionName(characterType, flag), true, mBodyList);
  for (const std::string& label : mBodyList.labels) mType->GetBodyCombo()->Append(wxString::FromUTF8(label));
  for (const std::string& name : mBodyList.skipped)
    CvDialog::Note("body template \"" + name + "\" listed in " + (folder / "index.txt").string() + " is not there");
  mBodyList.skipped.clear();
  mType->Refresh();
  ShowSamplePicture(mType->GetBodyPicture(), false, mType->GetBodySelection() + 1);
  ShowSamplePicture(mType->GetHairPicture(), true, mType->GetHairSelection() + 1);
}

void CBody::ShowListSample(bool hair, int index) {
  ShowSamplePicture(hair ? mType->GetHairPicture() : mType->GetBodyPicture(), hair, index);
}

void CBody::ShowSamplePicture(CvViewPict* picture, bool hair, int index) {
  const CvBodyTemplateList& list = hair ? mHairList : mBodyList;
  if (index < 1 || index > static_cast<int>(list.paths.size())) return;
  picture->LoadPicture(CvBodySamplePicturePath(list.paths[index - 1]));
}

void CBody::ComposeSamplePicture() {
  CvViewPict* sample = mPoint->GetSample();
  sample->SetPicture(mType->GetBodyPicture()->GetPicture());
  sample->PastePicture(mType->GetHairPicture()->GetPicture(), false);
}

void CBody::UpdateFeatureTexts() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return;
  const FeatureTables t = TablesOf(bone);
  CvViewPict* sample = mPoint->GetSample();
  sample->SetPoints(-1, t.cursor, nullptr);
  const std::string name =
      t.cursor >= 0 && t.cursor < t.count && t.kinds != nullptr ? CvFeatureName(t.kinds[t.cursor]) : "";
  mPoint->GetMessage()->SetLabel(wxString::FromUTF8(name));
  mPoint->GetHelp()->SetLabel(CvWxLoadString(bone->IsFeaturePointSet() ? kStrInputPoints : kStrInputDone));
  sample->Refresh();
}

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
  const int n = bone->IsFeaturePointSet() ? std::max(0, t.cursor) : t.count;
  if (t.positions == nullptr || n <= 0) return -1;
  std::vector<int> xs(n);
  std::vector<int> ys(n);
  for (int i = 0; i < n; ++i) {
    CvVec3 w;
    CvVec3 s;
    CvMatrixTransformPoint(&world, &t.positions[i], &w);
    CvMatrixTransformPoint(&screen, &w, &s);
    xs[i] = static_cast<int>(s.x);
    ys[i] = static_cast<int>(s.y);
  }
  return CvNearestScreenPoint(xs.data(), ys.data(), n, x, y);
}

// ---------------------------------------------------------------------------
// Commands

bool CBody::IsCommandEnabled(int id) const {
  CvMDocObj* scene = Scene();
  if (id == kCmdUndo || id == kCmdRedo) return scene != nullptr && scene->CanUndoRedo(id == kCmdRedo);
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

void InBracket(CBody& body, int id) { body.ExecuteCommand(id); }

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
    ui.SetText(CvWxLoadString(mPreview->IsGridShown() ? 33752 : 33753));
    return true;
  }
  if (FindWizardCommand(id) != nullptr || !IsCommandEnabled(id)) {
    ui.Enable(IsCommandEnabled(id));
    return true;
  }
  return false;
}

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
  CPreviewSheetTarget(CGLPreviewCtrl* preview, CvMDocObj* scene) : mPreview(preview), mScene(scene) {}
  wxWindow* GetWindow() override { return mPreview; }
  CvQView* GetQView() const override { return mPreview->GetQView(); }
  void GetDisplaySettings(CvDisplaySettings* record, int* background, CvImage** picture) const override {
    CvReadViewDisplay(mPreview->GetQView(), record, background, picture);
  }
  void SetDisplaySettings(const CvDisplaySettings& record, const int* background, CvImage* picture) override {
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
  double MeasureRedrawRate() override {
    const uint32_t start = CvTickCount();
    int count = 0;
    do {
      mPreview->GetQView()->Invalidate();
      mPreview->Render();
      ++count;
    } while (CvTickCount() - start < 120 && count < 120);
    return count * 60.0 / std::max<uint32_t>(CvTickCount() - start, 1);
  }
  // The preview takes no pictures from the background grid.
  const CvImage* GetPictureCopy() const override { return nullptr; }

 private:
  CGLPreviewCtrl* mPreview;
  CvMDocObj* mScene;
};

}  // namespace

void CBody::ExecuteCommand(int id) {
  CvMDocObj* scene = Scene();
  CMainFrame* frame = gAppState.mMainFrame;
  if (scene == nullptr) return;
  const int savedTool = frame != nullptr ? frame->GetCurrentTool() : 0;
  if (frame != nullptr) frame->SetCurrentTool(kBodyToolWizard);
  if (id == kCmdUndo && CvIsKeyDown(VK_SHIFT)) id = kCmdUndoView;
  {
    wxBusyCursor wait;
    CvQView* view = mPreview->GetQView();
    switch (id) {
      case kCmdUndo:
      case kCmdRedo: {
        if (mDocument != nullptr) mDocument->SetModifiedFlag(true);
        scene->UndoRedo(id == kCmdRedo);
        CvMBoneObj* bone = scene->FindBoneObject(0);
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
          if (CvRunDisplaySheetOn(&target)) Redraw();
        }
        break;
      default: break;
    }
  }
  if (frame != nullptr) frame->SetCurrentTool(savedTool);
  if (CvPending()) {
    CvDialog::ReportAndClear();
    scene->RevertToCommit();
    if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
    mPreview->Render();
  }
  scene->SetOperationOpen(false);
}

std::string CBody::MakeExportFileName(const std::string& ext) const {
  return CvBodyExportFileName(mDocument != nullptr ? mDocument->GetTitle() : std::string(), ext);
}

namespace {

// The preview's frame at width x height as an image (top row first).
bool CapturePreview(CGLPreviewCtrl* preview, int width, int height, wxImage& out) {
  const wxSize old = preview->GetSize();
  if (width != old.x || height != old.y) preview->SetSize(width, height);
  preview->Render();
  const wxBitmap& shown = preview->GetShownBitmap();
  if (shown.IsOk()) out = shown.ConvertToImage();
  if (width != old.x || height != old.y) {
    preview->SetSize(old);
    preview->Render();
  }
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
  choice.mTitle = CvWxLoadString(kStrExportTitle).utf8_string();
  return choice;
}

void CBody::OnExportJpeg() {
  const wxSize size = mPreview->GetSize();
  int width = size.x;
  int height = size.y;
  int quality = 95;
  if (!CvJpegSettingsDialog()(width, height, quality)) return;
  const std::filesystem::path chosen = CmdFileChooser()(ExportChoice("jpg", kStrJpegFilter));
  if (chosen.empty()) return;
  wxImage image;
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
    scene->SetActiveView(view);
    mDocument->ExportFile(chosen.c_str(), kCvKindViewBmp);
  }
  if (resized) mPreview->SetSize(old);
  mPreview->Render();
}

namespace {

CvPageDrawer PageDrawerOf(CBody* body) {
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
  if (static_cast<int>(width) == size.x && static_cast<int>(height) == size.y) return;
  wxWindow* frame = GetParent();
  const wxSize outer = frame->GetSize();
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
  switch (pickClass) {
    case 1:
      // A region mark: the region scales about its far boundary.
      view->SetOverlayModeAndClear(1);
      return new (std::nothrow) CvTrackTTBodyRegion();
    case 3:
      // The body profiles follow the outline as traced so far first.
      scene->RefitBodyShapes(view);
      if (CvPending()) return nullptr;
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
  if (frame != nullptr) frame->SetCurrentTool(kBodyToolWizard);
  // The outline class of what lies under the mouse, as the press picks it.
  int pickClass = 5;
  uint8_t flag = 0;
  CvVec3 at{};
  int elementFlag = 0;
  CvMObject* hit = view->PickElement(scene->GetViewScene(), CvPackPoint(x, y), &pickClass, &flag, &at, &elementFlag);
  if (hit == nullptr || hit->IsBoneObj()) pickClass = -1;
  int cursor = 0;
  CvVec3 point{};
  if (alt) {
    CvMVertex* vertex = nullptr;
    view->PickWithFilter(scene->GetViewScene(), CvPackPoint(x, y), &point, &vertex, nullptr, nullptr);
    if (vertex != nullptr) cursor = 247;
  } else {
    CvMLine* line = nullptr;
    view->PickWithFilter(scene->GetViewScene(), CvPackPoint(x, y), &point, nullptr, &line, nullptr);
    if (line == nullptr && pickClass != 1) pickClass = 10;
    if (pickClass == 0 || pickClass == 3) cursor = 248;
    else if (pickClass == 1) cursor = 287;
  }
  if (frame != nullptr) frame->SetCurrentTool(saved);
  CvClearError();
  return cursor;
}

wxCursor CBody::LoadCursorResource(int id) { return CvWxLoadCursor(id); }
