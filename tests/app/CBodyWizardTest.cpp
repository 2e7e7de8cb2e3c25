// The body-generation wizard in the running program: "New in human-body
// mode" opens it, its seven pages with Next and Back, the template lists
// read from index.txt, the feature points on the sample picture, the
// transfer of the figure into a standard document at the chosen height, the
// preview's tools on the tracing pages, the display settings on the
// preview, printing and the BMP export.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <unistd.h>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "app/CBody.h"
#include "app/CChildFrame.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexViewFile.h"
#include "platform/wx/CvWxChoosers.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMMeshObj.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxKeys.h"
#include "scene/CvMDocObj.h"
#include "tests/anim/HumanBodySupport.h"
#include "tools/CvQTrack.h"
#include "ui/CAngleDialog.h"
#include "ui/CBodySteps.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CvDialogBridgeUi.h"
#include "CvSheetTest.h"
#include "ui/CvViewPict.h"
#include "tools/CvQTrackBody.h"
#include "tools/CvTrackTTVertex.h"
#include "view/CvQView.h"

using namespace apptest;

namespace {

// Answers every OK/Cancel question with OK (or Cancel) and records the
// texts.
class AnswerSink : public CvDialogSink {
 public:
  explicit AnswerSink(bool ok) : mOk(ok) { mPrevious = CvSetDialogSink(this); }
  ~AnswerSink() override { CvSetDialogSink(mPrevious); }
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { mBoxes.push_back(text); }
  void ShowDialog(int id) override { mBoxes.push_back("dialog " + std::to_string(id)); }
  int AskBox(const std::string& text, const std::string&, CvBoxIcon, CvBoxButtons buttons) override {
    mBoxes.push_back(text);
    if (buttons == kCvBoxOk) return kCvAnswerOk;
    return mOk ? kCvAnswerOk : kCvAnswerCancel;
  }
  void Note(const std::string& text) override { mNotes.push_back(text); }
  bool mOk;
  std::vector<std::string> mBoxes;
  std::vector<std::string> mNotes;
  CvDialogSink* mPrevious = nullptr;
};

using apptest::Str;

class BodyWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMorvexApp& app = App();
    app.CloseAllDocuments();
    CBody::sDataFolder = MORVEX_BODY_DATA;
    TakeBoxes();
  }
  void TearDown() override {
    App().CloseAllDocuments();
    CBody::sDataFolder.clear();
  }

  // A new human-body document through the menu command; its wizard view.
  CBody* OpenWizard() {
    App().OnCommand(32980);
    wxYield();
    if (App().GetDocuments().empty()) return nullptr;
    CMorvexDoc* doc = App().GetDocuments().back().get();
    EXPECT_EQ(App().GetActiveDocument(), doc);
    if (doc->GetFrames().empty()) return nullptr;
    return doc->GetFrames().front()->GetBodyView();
  }

  static CvMBoneObj* Bone(CBody* body) { return body->GetDocument()->GetDocObj()->FindBoneObject(0); }

  // The number of body templates the wizard's first page lists; the
  // wizard that counted them is closed again.
  int TemplateCount() {
    CBody* first = OpenWizard();
    EXPECT_NE(first, nullptr);
    if (first == nullptr) return 0;
    first->OnNext();
    const int templates = static_cast<int>(first->GetBodyList().paths.size());
    App().CloseAllDocuments();
    return templates;
  }

  // The wizard on its feature-point page with the figure built from the
  // templates (template `index` of the list when it is given); null (and a
  // failure) when it does not get there.
  CBody* OpenOnPointsPage(int index = 0) {
    CBody* body = OpenWizard();
    if (body == nullptr) return nullptr;
    body->OnNext();
    if (index > 0) body->SetBodyIndex(index);
    body->OnNext();
    EXPECT_EQ(body->GetPage(), 2);
    EXPECT_NE(Bone(body), nullptr);
    return body->GetPage() == 2 && Bone(body) != nullptr ? body : nullptr;
  }

  // Enters every feature point at the place the template's list gives it
  // (the figure `scale` times the template's size), as the clicks on the
  // figure would.
  static void EnterAllPoints(CvMBoneObj* bone, double scale = 1.0) {
    int count = 0;
    int cursor = 0;
    uint8_t input = 0;
    int32_t* kinds = nullptr;
    uint32_t* pixels = nullptr;
    CvVec3* positions = nullptr;
    bone->GetFeatureTables(&count, &cursor, &input, &kinds, &pixels, &positions);
    for (int i = 0; i < count; ++i) {
      bone->SetCurrentFeature(i);
      const int px = CvFeaturePixelX(pixels[i]);
      const int py = CvFeaturePixelY(pixels[i]);
      bone->SetFeaturePoint(CvVec3{scale * (px - 300) / 300.0, scale * (570 - py) / 300.0, 0.0});
    }
    bone->mFeatureInput[0] = 0;
    bone->SetCurrentFeature(0);
  }
};

TEST_F(BodyWizardTest, NewInHumanBodyModeOpensTheWizardOnItsImagePage) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetPage(), 0);
  EXPECT_TRUE(body->GetImageStep()->IsShown());
  for (int page = 1; page < kBodyPageCount; ++page) EXPECT_FALSE(body->GetPageWindow(page)->IsShown()) << page;
  EXPECT_FALSE(body->GetBackButton()->IsShown());
  EXPECT_EQ(body->GetNextButton()->GetLabel().utf8_string(), Str(62045));
  EXPECT_EQ(body->GetDocument()->mHumanBody, 1);
  EXPECT_EQ(body->GetDocument()->GetDocObj()->IsBodyMode(), 1);
  EXPECT_EQ(gGlobals.mBodyWizardActive, 1);
  // The sample picture of the data folder is the front picture.
  const CvViewPict* front = body->GetImageStep()->GetFront();
  ASSERT_TRUE(front->HasPicture());
  EXPECT_EQ(front->GetPicture().mWidth, 600);
  EXPECT_EQ(front->GetPicture().mHeight, 600);
  // Upright: the dark shoes are near the bottom row (row 0 of the image),
  // not the top.
  auto at = [front](int column, int rowFromTop) {
    const CvImage& image = front->GetPicture();
    return image.mPixels + (static_cast<size_t>(image.mHeight - 1 - rowFromTop) * image.mWidth + column) * 4;
  };
  EXPECT_LT(at(330, 560)[0], 60);
  EXPECT_GT(at(330, 40)[0], 60);
  // The preview draws the (empty) scene.
  ASSERT_NE(body->GetPreview()->GetQView(), nullptr);
  EXPECT_TRUE(body->GetPreview()->Render());
  EXPECT_TRUE(body->GetPreview()->GetShownBitmap().IsOk());
  // The bottom row stands 200 and 100 pixels from the right edge.
  const wxSize client = body->GetClientSize();
  EXPECT_EQ(body->GetBackButton()->GetPosition().x, client.x - 200);
  EXPECT_EQ(body->GetNextButton()->GetPosition().x, client.x - 100);
  EXPECT_EQ(body->GetPreview()->GetPosition().x, CBodyStepPage::kWidth);
  EXPECT_EQ(body->GetPreview()->GetSize().x, client.x - CBodyStepPage::kWidth);
}

TEST_F(BodyWizardTest, TheImagePageRefusesToGoOnWithoutItsPictures) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  body->GetImageStep()->ToggleBackImage();  // a back picture is wanted but none is loaded
  body->OnNext();
  EXPECT_EQ(body->GetPage(), 0);
  ASSERT_EQ(sink.mBoxes.size(), 1u);
  EXPECT_EQ(sink.mBoxes[0], Str(62042));
  body->GetImageStep()->ToggleBackImage();
  body->OnNext();
  EXPECT_EQ(body->GetPage(), 1);
}

TEST_F(BodyWizardTest, AllSevenPagesFollowTheNextAndBackRules) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  AnswerSink sink(true);

  // 0 -> 1: the type page with the lists of the data folder.
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 1);
  EXPECT_TRUE(body->GetBackButton()->IsShown());
  EXPECT_TRUE(body->GetTypeStep()->IsShown());
  EXPECT_FALSE(body->GetImageStep()->IsShown());
  EXPECT_EQ(scene->IsBodyMode(), 2);
  EXPECT_EQ(body->GetWizardTool(), 0);
  ASSERT_EQ(body->GetTypeStep()->GetBodyCombo()->GetCount(), 2u);
  EXPECT_EQ(body->GetTypeStep()->GetHairCombo()->GetCount(), 1u);
  EXPECT_TRUE(body->GetTypeStep()->GetBodyPicture()->HasPicture());
  EXPECT_TRUE(body->GetTypeStep()->GetHairPicture()->HasPicture());

  // 1 -> 0 -> 1.
  body->OnBack();
  EXPECT_EQ(body->GetPage(), 0);
  EXPECT_FALSE(body->GetBackButton()->IsShown());
  EXPECT_EQ(scene->IsBodyMode(), 1);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 1);

  // 1 -> 2: the figure is built from the templates; the sample picture
  // carries the template's feature points, the first one selected.
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 2);
  for (const std::string& box : sink.mBoxes) ADD_FAILURE() << box;
  EXPECT_EQ(scene->IsBodyMode(), 3);
  EXPECT_EQ(body->GetWizardTool(), kBodyToolWizard);
  CvMBoneObj* bone = Bone(body);
  ASSERT_NE(bone, nullptr);
  EXPECT_TRUE(bone->IsFeaturePointSet());
  CvViewPict* sample = body->GetPointStep()->GetSample();
  EXPECT_EQ(sample->GetPointCount(), bone->mFeatureCount[0]);
  EXPECT_GT(sample->GetPointCount(), 20);
  EXPECT_EQ(sample->GetSelected(), 0);
  EXPECT_EQ(body->GetPointStep()->GetMessage()->GetLabel().utf8_string(), CvFeatureName(bone->mFeatureKind[0][0]));
  EXPECT_EQ(body->GetPointStep()->GetHelp()->GetLabel().utf8_string(), Str(62039));

  // Next before the points are in: the warning, the page stays.
  sink.mBoxes.clear();
  body->OnNext();
  EXPECT_EQ(body->GetPage(), 2);
  ASSERT_EQ(sink.mBoxes.size(), 1u);
  EXPECT_EQ(sink.mBoxes[0], Str(61966));

  // Back before any point: no question, and the figure goes.
  sink.mBoxes.clear();
  body->OnBack();
  EXPECT_EQ(body->GetPage(), 1);
  EXPECT_TRUE(sink.mBoxes.empty());
  EXPECT_EQ(Bone(body), nullptr);
  // Forward again builds it anew.
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 2);
  bone = Bone(body);
  ASSERT_NE(bone, nullptr);

  // After one point Back asks; Cancel stays.
  bone->SetCurrentFeature(1);
  sink.mOk = false;
  body->OnBack();
  EXPECT_EQ(body->GetPage(), 2);
  ASSERT_EQ(sink.mBoxes.size(), 1u);
  EXPECT_EQ(sink.mBoxes[0], Str(61965));
  sink.mOk = true;
  sink.mBoxes.clear();

  // 2 -> 3 with every point in.
  EnterAllPoints(bone);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 3) << (sink.mBoxes.empty() ? "" : sink.mBoxes.front());
  EXPECT_EQ(scene->IsBodyMode(), 4);
  // 3 -> 2 -> 3.
  body->OnBack();
  EXPECT_EQ(body->GetPage(), 2);
  EXPECT_EQ(scene->IsBodyMode(), 3);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 3);
  // 3 -> 4 -> 3 -> 4, then 4 -> 5 -> 4 -> 5: each page's body mode, and
  // the mode Back gives again.
  struct Step {
    int page, mode, modeBack;
  };
  for (const Step& step : {Step{4, 5, 4}, Step{5, 7, 5}}) {
    SCOPED_TRACE(step.page);
    body->OnNext();
    ASSERT_EQ(body->GetPage(), step.page);
    EXPECT_EQ(scene->IsBodyMode(), step.mode);
    body->OnBack();
    EXPECT_EQ(scene->IsBodyMode(), step.modeBack);
    body->OnNext();
    ASSERT_EQ(body->GetPage(), step.page);
  }
  // 5 -> 6: the Next caption says the standard mode; Back restores it.
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 6);
  EXPECT_EQ(scene->IsBodyMode(), 6);
  EXPECT_EQ(body->GetWizardTool(), 0);
  EXPECT_EQ(body->GetNextButton()->GetLabel().utf8_string(), Str(62046));
  EXPECT_EQ(body->GetNextButton()->GetSize().x, 98);
  body->OnBack();
  EXPECT_EQ(body->GetPage(), 5);
  EXPECT_EQ(body->GetNextButton()->GetLabel().utf8_string(), Str(62045));
  EXPECT_EQ(body->GetNextButton()->GetSize().x, 85);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 6);
  // Cancel in the confirmation leaves everything as it was.
  sink.mOk = false;
  sink.mBoxes.clear();
  const size_t docs = App().GetDocuments().size();
  body->OnNext();
  ASSERT_EQ(sink.mBoxes.size(), 1u);
  EXPECT_EQ(sink.mBoxes[0], Str(61967));
  EXPECT_EQ(App().GetDocuments().size(), docs);
  EXPECT_EQ(body->GetPage(), 6);
}

// How far the outline group of a kind lies from the middle of its pair of
// points, in the picture plane.
double OutlineOffFromPoints(CvMBoneObj* bone, CvMDocObj* scene, int kind) {
  CvVec3 c;
  if (!humanbody::OutlineCentre(bone, scene, kind, &c)) return HUGE_VAL;
  const CvVec3& p = bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]];
  const CvVec3& q = bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind + 1]];
  return std::hypot(c.x - 0.5 * (p.x + q.x), c.y - 0.5 * (p.y + q.y));
}

TEST_F(BodyWizardTest, LeavingThePointsPageFitsTheFigureToThePoints) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  CvMBoneObj* bone = Bone(body);
  // The figure as read: its faces carry the kinds of their colour marks
  // (four magenta face parts) and its named joints are known.
  int magenta = 0;
  for (CvMObject* child : bone->GetParent()->mChildren) {
    if (child->IsBoneObj()) continue;
    for (CvMFace* f : *static_cast<CvMMeshObj*>(child)->GetFaceList()) magenta += f->mColourKind == 23 ? 1 : 0;
  }
  EXPECT_EQ(magenta, 4);
  for (int j = 0; j < kHumanJointCount; ++j) EXPECT_NE(bone->mHumanJoints[j], nullptr) << j;

  // The user's figure is 1.1 times the template's size.
  EnterAllPoints(bone, 1.1);
  CvMatrix before;
  bone->GetParent()->GetTransform(before);
  const CvVec3 top = bone->mHumanJoints[kHjHeadTop]->mPos;
  const CvVec3 r = bone->mHumanJoints[kHjRightToe]->mPos;
  const CvVec3 l = bone->mHumanJoints[kHjLeftToe]->mPos;
  const double hs = std::sqrt(std::pow(top.x - 0.5 * (r.x + l.x), 2) + std::pow(top.y - 0.5 * (r.y + l.y), 2) +
                              std::pow(top.z - 0.5 * (r.z + l.z), 2));
  const double hf = 1.1 * 1.8;
  const double off = OutlineOffFromPoints(bone, scene, 50);
  EXPECT_GT(off, 0.05);

  body->OnNext();
  ASSERT_EQ(body->GetPage(), 3) << (sink.mBoxes.empty() ? "" : sink.mBoxes.front());
  EXPECT_FALSE(CvFailed());
  // The figure took the points' height.
  CvMatrix after;
  bone->GetParent()->GetTransform(after);
  EXPECT_NEAR(after.m[5] / before.m[5], hf / hs, 1e-6);
  // The joints sit on their points: the hand tip on its point.
  const CvVec3& hand = bone->mFeaturePos[0][bone->mFeatureOfKind[0][10]];
  EXPECT_NEAR(bone->mHumanJoints[kHjRightHand]->mPos.x, hand.x, 1e-9);
  EXPECT_NEAR(bone->mHumanJoints[kHjRightHand]->mPos.y, hand.y, 1e-9);
  // The sleeve end moved onto its points.
  EXPECT_LT(OutlineOffFromPoints(bone, scene, 50), off * 0.25);
  // The face parts' shapes are kept for the last page; the red bones are no
  // longer taken as extended.
  for (const CvArray<CvVec3>& shape : bone->mFacePartShapes) EXPECT_EQ(shape.mCount, 3);
  EXPECT_EQ(bone->mRedInfluence, 0);
}

TEST_F(BodyWizardTest, AListWithoutALandmarkTheFitNeedsIsReportedAndThePageStays) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMBoneObj* bone = Bone(body);
  EnterAllPoints(bone);
  const CvVec3 wrist = bone->mHumanJoints[kHjRightWrist]->mPos;
  // The head top (the figure's height) and the right hand tip (a joint).
  for (int kind : {1, 10}) {
    SCOPED_TRACE(kind);
    const int entry = bone->mFeatureOfKind[0][kind];
    bone->mFeatureOfKind[0][kind] = -1;
    sink.mBoxes.clear();
    body->OnNext();
    EXPECT_EQ(body->GetPage(), 2);
    EXPECT_EQ(body->GetDocument()->GetDocObj()->IsBodyMode(), 3);
    // Reported once, cleared, and no joint moved.
    EXPECT_EQ(sink.mBoxes.size(), 1u);
    EXPECT_FALSE(CvFailed());
    EXPECT_DOUBLE_EQ(bone->mHumanJoints[kHjRightWrist]->mPos.x, wrist.x);
    bone->mFeatureOfKind[0][kind] = entry;
  }
  // With the points back the page is left.
  sink.mBoxes.clear();
  body->OnNext();
  EXPECT_EQ(body->GetPage(), 3);
  EXPECT_TRUE(sink.mBoxes.empty());
}

TEST_F(BodyWizardTest, TheTransferGivesAStandardDocumentWithTheBodyAtTheChosenHeight) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  EnterAllPoints(Bone(body));
  for (int page = 3; page <= 5; ++page) {
    body->OnNext();
    ASSERT_EQ(body->GetPage(), page);
  }
  body->GetHairStep()->GetHeightEdit()->SetValue("172");
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 6);
  EXPECT_DOUBLE_EQ(body->GetHeight(), 172.0);
  const int scale = gGlobals.mPrefs->mScale;
  // The click on Next (OK in the confirmation): once the click is handled
  // the wizard closes and a standard document takes the figure.
  wxCommandEvent click(wxEVT_BUTTON, CBody::kIdNext);
  click.SetEventObject(body->GetNextButton());
  body->GetNextButton()->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(App().GetDocuments().front()->mHumanBody, 1);
  for (int i = 0; i < 5 && App().GetDocuments().front()->mHumanBody != 0; ++i) wxYield();
  ASSERT_EQ(App().GetDocuments().size(), 1u);
  CMorvexDoc* doc = App().GetDocuments().front().get();
  EXPECT_EQ(doc->mHumanBody, 0);
  EXPECT_EQ(doc->GetDocObj()->IsBodyMode(), 0);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(gGlobals.mPrefs->mScale, scale);
  EXPECT_EQ(gGlobals.mBodyWizardActive, 0);
  CvMBoneObj* bone = doc->GetDocObj()->FindBoneObject(0);
  ASSERT_NE(bone, nullptr);
  CvMObject* group = bone->GetParent() != nullptr ? static_cast<CvMObject*>(bone->GetParent()) : bone;
  CvMatrix world;
  CvMatrix inverse;
  doc->GetDocObj()->GetWorldTransform(group, &world, &inverse);
  CvBox box;
  // Measured on the figure as it stands, not on a box kept from before.
  CvArray<CvMObject*> meshes(8);
  doc->GetDocObj()->CollectMeshes(group, meshes);
  for (CvMObject* m : meshes) m->InvalidateGeometry();
  group->InvalidateGeometry();
  group->GetBoundingBox(box);
  double minY = 1e300;
  double maxY = -1e300;
  for (int i = 0; i < 8; ++i) {
    const CvVec3 c{(i & 1) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                   (i & 4) ? box.mMax.z : box.mMin.z};
    CvVec3 w;
    CvMatrixTransformPoint(&world, &c, &w);
    minY = std::min(minY, w.y);
    maxY = std::max(maxY, w.y);
  }
  EXPECT_NEAR(maxY - minY, 172.0, 0.5);
  // The figure wears the front picture, and its skeleton rests in the pose
  // it was built in.
  EXPECT_TRUE(bone->IsBound());
  EXPECT_TRUE(bone->AllBonesRest());
  int textured = 0;
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) continue;
    for (CvMFace* f : *static_cast<CvMMeshObj*>(m)->GetFaceList()) {
      if (CvMShaderIsTextured(f->mShader) && f->mCornerUV != nullptr) ++textured;
    }
  }
  EXPECT_GT(textured, 0);
}

// On the tracing steps a press on a profile line (pick class 3) first
// rebuilds the body profiles from the outline as traced so far; a press on
// an ordinary outline line (class 0) changes nothing before its stroke.
TEST_F(BodyWizardTest, APressOnAProfileLineRefitsTheBodyBeforeItsStroke) {
  struct Case {
    int pickClass;
    bool refits;
  };
  for (const Case& c : {Case{0, false}, Case{3, true}}) {
    SCOPED_TRACE(c.pickClass);
    CBody* body = OpenWizard();
    ASSERT_NE(body, nullptr);
    AnswerSink sink(true);
    body->OnNext();
    body->OnNext();
    ASSERT_NE(Bone(body), nullptr);
    EnterAllPoints(Bone(body));
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 3);
    CvMDocObj* scene = body->GetDocument()->GetDocObj();
    CvMBoneObj* bone = Bone(body);
    CvArray<CvMObject*> meshes(8);
    scene->CollectMeshes(bone->GetParent(), meshes);
    CvMMeshObj* skin = nullptr;
    for (CvMObject* m : meshes) {
      if (!m->IsBoneObj() && skin == nullptr) skin = static_cast<CvMMeshObj*>(m);
    }
    ASSERT_NE(skin, nullptr);
    // The rightmost skin vertex of the upper trunk pulled outwards, as a
    // stroke leaves it.
    CvMVertex* pulled = nullptr;
    for (CvMVertex* v : *skin->GetVertexList()) {
      if (v->mGroup == nullptr && std::fabs(v->mPos.x) < 0.3 && v->mPos.y > 1.0 && v->mPos.y < 1.5 &&
          (pulled == nullptr || v->mPos.x > pulled->mPos.x))
        pulled = v;
    }
    ASSERT_NE(pulled, nullptr);
    pulled->mPos.x += 0.05;
    std::vector<CvVec3> before;
    for (CvMVertex* v : *skin->GetVertexList()) before.push_back(v->mPos);
    CvQView* view = body->GetPreview()->GetQView();
    ASSERT_EQ(view->GetWizardStep(), 4);
    std::unique_ptr<CvQTrack> tool(CBody::MakeWizardTool(view, scene, c.pickClass, false));
    EXPECT_NE(tool, nullptr);
    EXPECT_FALSE(CvFailed());
    int moved = 0;
    int i = 0;
    for (CvMVertex* v : *skin->GetVertexList()) {
      if (v != pulled && (v->mPos.x != before[i].x || v->mPos.y != before[i].y || v->mPos.z != before[i].z)) ++moved;
      ++i;
    }
    if (c.refits) {
      EXPECT_GT(moved, 0);
    } else {
      EXPECT_EQ(moved, 0);
    }
    App().CloseAllDocuments();
  }
}

// A data folder of our own with sectioned lists.
std::filesystem::path SectionedDataFolder() {
  const std::filesystem::path root = NewFolder("body_sections");
  const std::filesystem::path data = MORVEX_BODY_DATA;
  std::filesystem::create_directories(root / "Body");
  std::filesystem::create_directories(root / "Hair");
  for (const char* name : {"m1", "m2", "low", "w1", "child"}) {
    std::filesystem::copy_file(data / "Body" / "human.qzs", root / "Body" / (std::string(name) + ".qzs"));
    std::filesystem::copy_file(data / "Body" / "human.qzp", root / "Body" / (std::string(name) + ".qzp"));
  }
  std::ofstream(root / "Body" / "index.txt") << "*男\nm1\n男一\nm2\n男二\n*稍微\nlow\n低\n*女\nw1\n女一\nghost\n無\n"
                                                "*童顏\nchild\n童\n";
  std::filesystem::copy_file(data / "woman.bmp", root / "woman.bmp");
  std::filesystem::copy_file(data / "Hair" / "short.qzs", root / "Hair" / "short.qzs");
  std::filesystem::copy_file(data / "Hair" / "short.qzp", root / "Hair" / "short.qzp");
  std::ofstream(root / "Hair" / "index.txt") << "*男\nnot\n不\n*\nshort\n短\n";
  return root;
}

TEST_F(BodyWizardTest, TheTypePageListsTheTemplatesOfItsSection) {
  CBody::sDataFolder = SectionedDataFolder();
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 1);
  CBodyTypeStep* type = body->GetTypeStep();
  auto labels = [](wxChoice* c) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(c->GetString(i).utf8_string());
    return out;
  };
  // "女" starts: its entry; the missing template is left out and noted.
  EXPECT_EQ(labels(type->GetBodyCombo()), (std::vector<std::string>{"女一"}));
  EXPECT_EQ(labels(type->GetHairCombo()), (std::vector<std::string>{"短"}));
  ASSERT_EQ(sink.mNotes.size(), 1u);
  EXPECT_NE(sink.mNotes[0].find("ghost"), std::string::npos);
  // "男", then low polygon: "稍微男" takes the "*稍微" section only.
  type->ChooseType(1006);
  EXPECT_EQ(labels(type->GetBodyCombo()), (std::vector<std::string>{"男一", "男二"}));
  type->ChooseEntry(1190, 1);
  EXPECT_EQ(body->GetBodyIndex(), 2);
  type->ToggleFlag(1014);
  EXPECT_EQ(labels(type->GetBodyCombo()), (std::vector<std::string>{"低"}));
  EXPECT_EQ(body->GetBodyIndex(), 1);
  EXPECT_FALSE(type->GetCheck(1015)->IsEnabled());
  // The child face only with "插圖".
  type->ChooseType(1008);
  EXPECT_TRUE(type->GetCheck(1015)->IsEnabled());
  EXPECT_FALSE(type->GetCheck(1014)->IsEnabled());
  type->ToggleFlag(1015);
  EXPECT_EQ(labels(type->GetBodyCombo()), (std::vector<std::string>{"童"}));
}

TEST_F(BodyWizardTest, AMissingTemplateHasItsOwnMessageNotOutOfMemory) {
  const std::filesystem::path root = NewFolder("body_empty");
  std::filesystem::create_directories(root / "Body");
  std::filesystem::create_directories(root / "Hair");
  CBody::sDataFolder = root;
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  // The image page's picture is missing too: its own message.
  AnswerSink sink(true);
  body->OnNext();
  EXPECT_EQ(body->GetPage(), 0);
  ASSERT_EQ(sink.mBoxes.size(), 1u);
  EXPECT_EQ(sink.mBoxes[0], Str(62041));
  body->GetImageStep()->ImportFront(std::filesystem::path(MORVEX_BODY_DATA) / "woman.bmp");
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 1);
  sink.mBoxes.clear();
  body->OnNext();
  EXPECT_EQ(body->GetPage(), 2);  // the wizard goes on with whatever was merged
  ASSERT_FALSE(sink.mBoxes.empty());
  EXPECT_EQ(sink.mBoxes[0], CoreMessage(44));
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

}  // namespace

namespace {

class Keys : public CvKeyState {
 public:
  Keys() : mSaved(gGlobals.mKeyState) { gGlobals.mKeyState = this; }
  ~Keys() override { gGlobals.mKeyState = mSaved; }
  bool IsKeyDown(short key) override { return std::find(mDown.begin(), mDown.end(), key) != mDown.end(); }
  std::vector<short> mDown;
  CvKeyState* mSaved;
};

TEST_F(BodyWizardTest, PressesOnThePreviewPlaceTheFeaturePointsShownOnTheSamplePicture) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMBoneObj* bone = Bone(body);
  CGLPreviewCtrl* preview = body->GetPreview();
  Keys keys;
  gGlobals.mMainFrame->SetCurrentTool(33000);
  const int before = bone->GetCurrentFeature();
  // A press of the wizard's tool places the current point and moves on;
  // the frame's tool is the wizard's while the press lasts and comes back.
  preview->StartTool(120, 200);
  EXPECT_TRUE(preview->HasTool());
  EXPECT_EQ(gGlobals.mMainFrame->GetCurrentTool(), kBodyToolWizard);
  preview->FinishTool(120, 200);
  EXPECT_EQ(gGlobals.mMainFrame->GetCurrentTool(), 33000);
  EXPECT_EQ(bone->GetCurrentFeature(), before + 1);
  // The sample picture follows: its selected marker is the next point.
  EXPECT_EQ(body->GetPointStep()->GetSample()->GetSelected(), before + 1);
  EXPECT_EQ(body->GetPointStep()->GetMessage()->GetLabel().utf8_string(),
            CvFeatureName(bone->mFeatureKind[0][before + 1]));
  // Undo takes the point back, with the sample picture's selection.
  body->ExecuteCommand(57643);
  EXPECT_EQ(Bone(body)->GetCurrentFeature(), before);
  EXPECT_EQ(body->GetPointStep()->GetSample()->GetSelected(), before);

  // With Space held the press drags the hand tool: the frame's tool is not
  // saved, so the release leaves it alone.
  keys.mDown = {VK_SPACE};
  gGlobals.mMainFrame->SetCurrentTool(33001);
  preview->StartTool(100, 100);
  EXPECT_FALSE(preview->SavedFrameToolHeld());
  gGlobals.mMainFrame->SetCurrentTool(33002);  // changed while the hand drags
  preview->FinishTool(110, 100);
  EXPECT_EQ(gGlobals.mMainFrame->GetCurrentTool(), 33002);
  EXPECT_EQ(CGLPreviewCtrl::PressToolId(kBodyToolWizard, false, true), kBodyToolZoom);
  EXPECT_EQ(CGLPreviewCtrl::PressToolId(kBodyToolMagnify, false, false), kBodyToolMagnify);
}

// What the sample pictures show, by their colours (within a JPEG's error).
enum Ink { kInkSkin, kInkCloth, kInkTrousers, kInkShoe, kInkHair, kInkEye, kInkMouth, kInkCount };

int InkAt(const CvImage& image, int column, int rowFromTop) {
  if (column < 0 || rowFromTop < 0 || column >= image.mWidth || rowFromTop >= image.mHeight) return -1;
  static const int kColours[kInkCount][3] = {{236, 200, 170}, {90, 120, 190}, {70, 70, 90}, {40, 30, 30},
                                             {70, 45, 30},    {20, 20, 140},  {180, 60, 60}};
  const uint8_t* c =
      image.mPixels + (static_cast<size_t>(image.mHeight - 1 - rowFromTop) * image.mWidth + column) * 4;
  int best = -1;
  int bestD = 40 * 40;
  for (int i = 0; i < kInkCount; ++i) {
    const int d = (c[0] - kColours[i][0]) * (c[0] - kColours[i][0]) + (c[1] - kColours[i][1]) * (c[1] - kColours[i][1]) +
                  (c[2] - kColours[i][2]) * (c[2] - kColours[i][2]);
    if (d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

// Each point of every template's list is marked on the points page's
// sample picture where the picture shows that point: the marker is drawn
// inside the control, and around the picture pixel under it lie the inks of
// the point (the hands' skin at the hand tips, sleeve and hand at the sleeve
// ends, hair at the hair tips, shoes at the toes ...). The composed picture
// is the right way up, and the hair sample pasted onto it hides nothing of
// the face.
TEST_F(BodyWizardTest, EveryMarkerOfThePointsPageLiesOnItsPointOfTheSamplePicture) {
  AnswerSink sink(true);
  struct Expect {
    std::vector<int> kinds;
    std::vector<int> inks;
  };
  const Expect table[] = {
      {{1, 2, 3, 100, 101}, {kInkHair}},
      {{4, 5}, {kInkEye}},
      {{6, 9, 10, 11}, {kInkSkin}},
      {{7, 8}, {kInkMouth}},
      {{12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}, {kInkCloth}},
      {{26, 27, 28, 29, 30}, {kInkTrousers}},
      {{31, 32, 33, 34, 60, 61, 62, 63}, {kInkTrousers, kInkShoe}},
      {{35, 36}, {kInkShoe}},
      {{50, 51, 52, 53}, {kInkCloth, kInkSkin}},
      {{74, 75}, {kInkCloth, kInkTrousers}},
  };
  const int templates = TemplateCount();
  ASSERT_GE(templates, 2);
  for (int index = 1; index <= templates; ++index) {
    SCOPED_TRACE(index);
    CBody* body = OpenOnPointsPage(index);
    ASSERT_NE(body, nullptr);
    CvMBoneObj* bone = Bone(body);
    CvViewPict* sample = body->GetPointStep()->GetSample();
    const CvImage& picture = sample->GetPicture();
    ASSERT_EQ(picture.mWidth, 600);
    ASSERT_EQ(picture.mHeight, 600);
    const CvPictRect& rect = sample->GetPictureRect();
    const int count = sample->GetPointCount();
    ASSERT_EQ(count, bone->mFeatureCount[0]);
    const wxImage shown = sample->RenderShown().ConvertToImage();
    std::set<int> checked;
    for (int i = 0; i < count; ++i) {
      const int kind = bone->mFeatureKind[0][i];
      SCOPED_TRACE(kind);
      // Drawn, inside the control, in the marker's colour.
      const wxPoint at = sample->PointPosition(i);
      ASSERT_TRUE(at.x >= 0 && at.y >= 0 && at.x < shown.GetWidth() && at.y < shown.GetHeight());
      const bool selected = i == sample->GetSelected();
      EXPECT_EQ(shown.GetRed(at.x, at.y), selected ? 255 : 0);
      EXPECT_EQ(shown.GetGreen(at.x, at.y), selected ? 0 : 255);
      // The picture pixel under the marker, and the inks around it.
      const int column = (at.x - rect.left) * picture.mWidth / std::max(1, rect.right - rect.left);
      const int row = (at.y - rect.top) * picture.mHeight / std::max(1, rect.bottom - rect.top);
      std::set<int> around;
      for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx) around.insert(InkAt(picture, column + dx, row + dy));
      }
      for (const Expect& e : table) {
        if (std::find(e.kinds.begin(), e.kinds.end(), kind) == e.kinds.end()) continue;
        checked.insert(kind);
        for (int ink : e.inks) EXPECT_TRUE(around.count(ink)) << "ink " << ink;
      }
    }
    // Every point of the list was looked at.
    EXPECT_EQ(static_cast<int>(checked.size()), count);
    App().CloseAllDocuments();
  }
}

TEST_F(BodyWizardTest, ThePreviewZoomsWithTheWheelAndDrawsNothingBelowTenPixels) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvQView* view = preview->GetQView();
  gGlobals.mPrefs->SetDistMin(20);
  view->SetScale(0.55);
  preview->OnMouseWheelZoom(-120);
  EXPECT_NEAR(view->GetScale(), 0.45, 1e-9);
  view->SetScale(0.55);
  preview->OnMouseWheelZoom(120);
  EXPECT_NEAR(view->GetScale(), 0.65, 1e-9);
  EXPECT_EQ(gGlobals.mBodyWizardActive, 1);
  // A client area of 9 x 9 draws nothing, 9 x 10 draws.
  const wxSize old = preview->GetSize();
  preview->SetSize(9, 9);
  EXPECT_FALSE(preview->Render());
  preview->SetSize(9, 10);
  EXPECT_TRUE(preview->Render());
  preview->SetSize(old);
  // On the image page (no figure) hovering leaves cursor and help alone.
  preview->UpdateCursor(50, 50);
  EXPECT_EQ(preview->GetCursorId(), 0);
  EXPECT_EQ(preview->GetHelpId(), 0);
  // The grid command and its menu text.
  EXPECT_FALSE(preview->IsGridShown());
  body->ExecuteCommand(32846);
  EXPECT_TRUE(preview->IsGridShown());
}

// ---------------------------------------------------------------------------
// The preview's tools, display settings, printing and the BMP export

// A left-button event at (x, y) as the preview receives it.
void Mouse(CGLPreviewCtrl* preview, wxEventType type, int x, int y) {
  wxMouseEvent event(type);
  event.SetPosition(wxPoint(x, y));
  event.SetEventObject(preview);
  event.SetLeftDown(type != wxEVT_LEFT_UP);
  preview->GetEventHandler()->ProcessEvent(event);
}

// Every joint of the figure's skeleton, bone by bone.
std::vector<CvVec3> Joints(CvMBoneObj* bone) {
  std::vector<CvVec3> out;
  CvArray<CvMBoneRecord>* records = bone->GetBones();
  for (int i = 0; records != nullptr && i < records->mCount; ++i) {
    out.push_back((*records)[i].mLine->mV0->mPos);
    out.push_back((*records)[i].mLine->mV1->mPos);
  }
  return out;
}

double Distance(const std::vector<CvVec3>& a, const std::vector<CvVec3>& b) {
  if (a.size() != b.size()) return 1e9;
  double d = 0.0;
  for (size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i].x - b[i].x) + std::fabs(a[i].y - b[i].y) + std::fabs(a[i].z - b[i].z);
  return d;
}

// The positions of every vertex of the figure's skin meshes.
std::vector<CvVec3> Skin(CvMDocObj* scene) {
  std::vector<CvVec3> out;
  CvArray<CvMObject*> meshes(16);
  scene->CollectMeshes(scene, meshes);
  for (CvMObject* object : meshes) {
    auto* mesh = dynamic_cast<CvMMeshObj*>(object);
    if (mesh == nullptr || mesh->IsBoneObj()) continue;
    for (CvMVertex* v : *mesh->mVertices) out.push_back(v->mPos);
  }
  return out;
}

class BodyPreviewToolTest : public BodyWizardTest {
 protected:
  // The wizard on the first tracing page with every feature point in.
  CBody* OpenOnTracingPage() {
    CBody* body = OpenWizard();
    if (body == nullptr) return nullptr;
    body->OnNext();
    body->OnNext();
    if (CvMBoneObj* bone = Bone(body)) EnterAllPoints(bone);
    body->OnNext();
    EXPECT_EQ(body->GetPage(), 3);
    return body;
  }
  // The first preview point, scanning rows, whose hover cursor is `cursor`.
  static bool FindPoint(CBody* body, int cursor, int* x, int* y) {
    CGLPreviewCtrl* preview = body->GetPreview();
    const wxSize size = preview->GetClientSize();
    for (int j = 4; j < size.y; j += 3) {
      for (int i = 4; i < size.x; i += 3) {
        if (CBody::OutlineCursorAt(preview->GetQView(), body->GetDocument()->GetDocObj(), i, j, false) == cursor) {
          *x = i;
          *y = j;
          return true;
        }
      }
    }
    return false;
  }
};

TEST_F(BodyPreviewToolTest, APressBuildsTheToolOfTheStepAndOfWhatLiesUnderTheMouse) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  CvQView* view = body->GetPreview()->GetQView();
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  struct Case {
    int step, pickClass;
    bool alt;
    const char* tool;  // the class built, "" none
    int overlay;       // the overlay mode it leaves (-1: unchanged)
  };
  const Case cases[] = {
      {3, 1, false, "feature", -1}, {3, 5, true, "feature", -1},  {4, 1, false, "region", 1},
      {5, 1, true, "region", 1},    {4, 0, false, "stroke", 1},   {4, 0, true, "bone", 3},
      {5, 3, false, "stroke", 1},   {5, 3, true, "bone", 3},      {4, 2, false, "", -1},
      {4, 5, true, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.pickClass) + (c.alt ? " alt" : ""));
    view->SetBodyStage(c.step);
    view->SetOverlayModeAndClear(7);
    std::unique_ptr<CvQTrack> tool(CBody::MakeWizardTool(view, scene, c.pickClass, c.alt));
    const std::string kind = dynamic_cast<CvQTrackFeaturePoint*>(tool.get()) != nullptr ? "feature"
                             : dynamic_cast<CvTrackTTBodyRegion*>(tool.get()) != nullptr ? "region"
                             : dynamic_cast<CvQTrackBodyStroke*>(tool.get()) != nullptr  ? "stroke"
                             : dynamic_cast<CvQTrackWizardBone*>(tool.get()) != nullptr  ? "bone"
                                                                                         : "";
    EXPECT_EQ(kind, c.tool);
    EXPECT_EQ(view->GetOverlayMode(), c.overlay < 0 ? 7 : c.overlay);
  }
  // Where that dispatch builds nothing: Alt on a cyan or yellow mark (class
  // 10 on the first tracing page) or on no mark (class 10 on the second)
  // drags a skin vertex along its radius; a blue mark, a press without Alt
  // and the feature-point page do not.
  struct Radial {
    int step, pickClass;
    bool alt, blue, made;
  };
  const Radial radial[] = {{4, 10, true, false, true},  {5, 10, true, false, true}, {5, 10, true, true, false},
                           {5, 10, false, false, false}, {7, 10, true, false, false}, {4, 2, true, false, false}};
  for (const Radial& c : radial) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.pickClass) + (c.alt ? " alt" : "") +
                 (c.blue ? " blue" : ""));
    view->SetBodyStage(c.step);
    std::unique_ptr<CvQTrack> tool(CBody::MakeWizardTool(view, scene, c.pickClass, c.alt, c.blue));
    EXPECT_EQ(dynamic_cast<CvQTrackSkinRadial*>(tool.get()) != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(tool, nullptr);
    }
  }
  view->SetOverlayModeAndClear(0);
}

TEST_F(BodyPreviewToolTest, AnAltDragOnTheSkinMovesOneVertexAlongItsRadiusAndUndoGivesItBack) {
  CBody* body = OpenOnTracingPage();
  ASSERT_NE(body, nullptr);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 4);
  AnswerSink sink(true);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  Keys keys;
  keys.mDown = {VK_MENU};
  // The first place on the skin, away from every mark, where a press with
  // Alt takes a skin vertex.
  const wxSize size = preview->GetClientSize();
  CvQTrackSkinRadial* tool = nullptr;
  int x = 0, y = 0;
  std::vector<uint8_t> record;
  for (int j = 8; j < size.y && tool == nullptr; j += 4) {
    for (int i = 8; i < size.x && tool == nullptr; i += 4) {
      if (CBody::OutlineCursorAt(preview->GetQView(), scene, i, j, true) != 247) continue;
      record = apptest::SceneBytes(scene);
      Mouse(preview, wxEVT_LEFT_DOWN, i, j);
      tool = dynamic_cast<CvQTrackSkinRadial*>(preview->GetTool());
      if (tool != nullptr && tool->GetSkinVertex() != nullptr) {
        x = i;
        y = j;
        break;
      }
      tool = nullptr;
      Mouse(preview, wxEVT_LEFT_UP, i, j);
    }
  }
  ASSERT_NE(tool, nullptr) << "no skin vertex away from the marks";
  CvMVertex* dragged = tool->GetSkinVertex();
  CvMMeshObj* draggedMesh = tool->GetSkinMesh();
  CvMBoneObj* bone = Bone(body);
  bone->NumberSkinVertices();
  const CvVec3 rest = bone->GetSkinRestPosition(dragged);
  CvVec3 foot;
  bone->SkinFootPoint(bone->GetSkinBinding(dragged), nullptr, &foot);
  const std::vector<CvVec3> before = Skin(scene);
  Mouse(preview, wxEVT_MOTION, x + 12, y - 6);
  Mouse(preview, wxEVT_MOTION, x + 24, y - 12);
  Mouse(preview, wxEVT_LEFT_UP, x + 24, y - 12);
  EXPECT_FALSE(preview->HasTool());
  EXPECT_TRUE(sink.mBoxes.empty());
  // One vertex (and the copies that share its place) moved, along the line
  // from its foot point through its rest position.
  const std::vector<CvVec3> after = Skin(scene);
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> moved;
  for (size_t i = 0; i < before.size(); ++i) {
    if (Distance({before[i]}, {after[i]}) > 1e-9) moved.push_back(i);
  }
  ASSERT_FALSE(moved.empty());
  for (size_t i : moved) EXPECT_LT(Distance({before[i]}, {before[moved.front()]}), 1e-9);
  CvArray<CvMSkinEntry> skins(8);
  ASSERT_TRUE(bone->CollectSkins(skins));
  CvVec3 now{};
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh != draggedMesh) continue;
    CvMatrix toBone;
    bone->SkinToRest(s, &toBone);
    CvMatrixTransformPoint(&toBone, &dragged->mPos, &now);
  }
  const CvVec3 radius{rest.x - foot.x, rest.y - foot.y, rest.z - foot.z};
  const CvVec3 offset{now.x - foot.x, now.y - foot.y, now.z - foot.z};
  const CvVec3 cross{radius.y * offset.z - radius.z * offset.y, radius.z * offset.x - radius.x * offset.z,
                     radius.x * offset.y - radius.y * offset.x};
  EXPECT_LT(std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z),
            1e-6 * (1.0 + std::sqrt(radius.x * radius.x + radius.y * radius.y + radius.z * radius.z)));
  keys.mDown.clear();
  body->ExecuteCommand(57643);
  EXPECT_LT(Distance(before, Skin(scene)), 1e-9);
  // One Undo gives the whole record back as it was before the press.
  ASSERT_FALSE(record.empty());
  EXPECT_TRUE(apptest::SceneBytes(scene) == record);
}

TEST_F(BodyPreviewToolTest, AnAltDragOnTheOutlineMovesTheNearestBoneEndAndUndoGivesItBack) {
  CBody* body = OpenOnTracingPage();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  CGLPreviewCtrl* preview = body->GetPreview();
  int x = 0, y = 0;
  ASSERT_TRUE(FindPoint(body, 248, &x, &y)) << "no outline line in the preview";
  const std::vector<CvVec3> before = Joints(Bone(body));
  const std::vector<CvVec3> skinBefore = Skin(body->GetDocument()->GetDocObj());
  Keys keys;
  keys.mDown = {VK_MENU};
  Mouse(preview, wxEVT_LEFT_DOWN, x, y);
  auto* tool = dynamic_cast<CvQTrackWizardBone*>(preview->GetTool());
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(preview->GetQView()->GetOverlayMode(), 3);
  ASSERT_NE(tool->GetJoint(), nullptr);
  Mouse(preview, wxEVT_MOTION, x + 15, y - 10);
  Mouse(preview, wxEVT_MOTION, x + 30, y - 20);
  Mouse(preview, wxEVT_LEFT_UP, x + 30, y - 20);
  EXPECT_FALSE(preview->HasTool());
  EXPECT_EQ(preview->GetQView()->GetOverlayMode(), 0);
  EXPECT_TRUE(sink.mBoxes.empty());
  // One joint moved (a joint shared by two bones shows twice); the skin
  // followed.
  const std::vector<CvVec3> after = Joints(Bone(body));
  ASSERT_EQ(after.size(), before.size());
  int moved = 0;
  for (size_t i = 0; i < before.size(); ++i) moved += Distance({before[i]}, {after[i]}) > 1e-6 ? 1 : 0;
  EXPECT_GE(moved, 1);
  EXPECT_LE(moved, 4);
  EXPECT_GT(Distance(skinBefore, Skin(body->GetDocument()->GetDocObj())), 1e-6);
  // Undo takes the drag back.
  keys.mDown.clear();
  body->ExecuteCommand(57643);
  EXPECT_LT(Distance(before, Joints(Bone(body))), 1e-9);
  EXPECT_LT(Distance(skinBefore, Skin(body->GetDocument()->GetDocObj())), 1e-6);
}

TEST_F(BodyPreviewToolTest, ADragOnARegionMarkScalesTheRegionAndUndoGivesItBack) {
  CBody* body = OpenOnTracingPage();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  // The lines of the right sleeve's end become a blue region mark.
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  Bone(body)->NumberSkinVertices();
  Bone(body)->FindFeatureGroup(50, scene, &group, &mesh, &t);
  ASSERT_NE(group, nullptr);
  for (CvMLine* l : *mesh->mLines) {
    if (l->mGroup != group) continue;
    l->mColor[0] = 0;
    l->mColor[1] = 0;
    l->mColor[2] = 255;
  }
  int x = 0, y = 0;
  ASSERT_TRUE(FindPoint(body, 287, &x, &y)) << "no region mark in the preview";
  const std::vector<CvVec3> before = Skin(scene);
  Keys keys;
  Mouse(preview, wxEVT_LEFT_DOWN, x, y);
  ASSERT_NE(dynamic_cast<CvTrackTTBodyRegion*>(preview->GetTool()), nullptr);
  EXPECT_EQ(preview->GetQView()->GetOverlayMode(), 1);
  Mouse(preview, wxEVT_MOTION, x + 20, y);
  Mouse(preview, wxEVT_MOTION, x + 40, y + 5);
  Mouse(preview, wxEVT_LEFT_UP, x + 40, y + 5);
  EXPECT_FALSE(preview->HasTool());
  EXPECT_TRUE(sink.mBoxes.empty());
  EXPECT_GT(Distance(before, Skin(scene)), 1e-6);
  body->ExecuteCommand(57643);
  EXPECT_LT(Distance(before, Skin(body->GetDocument()->GetDocObj())), 1e-9);
}

TEST_F(BodyWizardTest, DisplaySettingsOpenOnTheRememberedPageAndApplyToThePreview) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();  // the type page: the front picture is the preview's background
  CGLPreviewCtrl* preview = body->GetPreview();
  CvQView* view = preview->GetQView();
  ASSERT_NE(view->GetBackgroundPicture(), nullptr);
  ASSERT_EQ(view->GetDisplayMode(), 0);
  const int saved = gGlobals.mPrefs->GetViewTag();

  // The environment page remembered: the sheet opens there; OK with the
  // smooth-surface radio gives the preview display mode 3.
  gGlobals.mPrefs->SetViewTag(2);
  int opened = -1;
  CvGuiTest::OnNextSheet<CViewDialog>([&](CViewDialog* s) {
    opened = s->GetActiveIndex();
    s->SetActivePage(0);
    auto* radio = dynamic_cast<wxRadioButton*>(s->GetPage(0)->FindItem(1011));
    ASSERT_NE(radio, nullptr);
    radio->SetValue(true);
    s->PressOK();
  });
  const int frames = preview->FramesDrawn();
  body->ExecuteCommand(32848);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(view->GetDisplayMode(), 3);
  EXPECT_GT(preview->FramesDrawn(), frames);
  EXPECT_EQ(gGlobals.mPrefs->GetViewTag(), 1);
  EXPECT_NE(view->GetBackgroundPicture(), nullptr);

  // The other page; Default on the display page removes the picture at
  // once, Cancel gives it back and leaves the mode.
  gGlobals.mPrefs->SetViewTag(3);
  bool removed = false;
  CvGuiTest::OnNextSheet<CViewDialog>([&](CViewDialog* s) {
    opened = s->GetActiveIndex();
    s->SetActivePage(0);
    s->Display()->OnDefault();
    removed = view->GetBackgroundPicture() == nullptr;
    s->PressCancel();
  });
  body->ExecuteCommand(32848);
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(removed);
  EXPECT_NE(view->GetBackgroundPicture(), nullptr);
  EXPECT_EQ(view->GetDisplayMode(), 3);
  gGlobals.mPrefs->SetViewTag(saved);
}

TEST_F(BodyWizardTest, PrintingPutsThePreviewOnThePageAtPrinterResolution) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  body->OnNext();
  body->OnNext();  // the figure
  CGLPreviewCtrl* preview = body->GetPreview();
  preview->SetSize(200, 240);
  ASSERT_TRUE(preview->Render());
  const wxImage shown = preview->GetShownBitmap().ConvertToImage();
  std::unique_ptr<wxPrintout> printout(body->CreatePrintout());
  const wxImage printed = CvGuiTest::PrintFirstPage(*printout, 500, 560);
  ASSERT_TRUE(printed.IsOk());
  auto at = [&](int px, int py) { return printed.GetData() + (py * printed.GetWidth() + px) * 3; };
  // The preview's background fills 400 x 480 pixels from the corner;
  // beyond that the page is untouched.
  const unsigned char* corner = shown.GetData();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(at(2, 2)[k], corner[k]);
    EXPECT_EQ(at(396, 476)[k], corner[k]);
    EXPECT_EQ(at(410, 2)[k], 0);
    EXPECT_EQ(at(2, 490)[k], 0);
  }
  // The figure is there: the printed middle row has the shown row's
  // figure pixels at twice their place.
  int figure = 0, same = 0;
  for (int px = 0; px < 200; ++px) {
    const unsigned char* s = shown.GetData() + (120 * 200 + px) * 3;
    if (s[0] == corner[0] && s[1] == corner[1] && s[2] == corner[2]) continue;
    ++figure;
    const unsigned char* p = at(2 * px, 240);
    same += std::abs(p[0] - s[0]) + std::abs(p[1] - s[1]) + std::abs(p[2] - s[2]) < 60 ? 1 : 0;
  }
  EXPECT_GT(figure, 5);
  EXPECT_GT(same, figure / 2);
  // The preview draws on screen again afterwards.
  EXPECT_TRUE(preview->Render());
  EXPECT_EQ(preview->GetShownBitmap().GetWidth(), 200);
}

// The output-size dialog answers with the size it is given.
class SizeAnswer : public AnswerSink {
 public:
  SizeAnswer(int w, int h) : AnswerSink(true), mW(w), mH(h) {}
  int RunDialog(int dialogId, CvDialogData& data) override {
    if (dialogId != kCvDlgOutputSize) return AnswerSink::RunDialog(dialogId, data);
    mAsked = {data.Int("width"), data.Int("height")};
    data.Set("width", mW);
    data.Set("height", mH);
    return kCvAnswerOk;
  }
  int mW, mH;
  std::pair<int, int> mAsked{0, 0};
};

TEST_F(BodyWizardTest, AfterAHeldViewKeyTheNextMoveShowsThePreviewsCamera) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();
  CGLPreviewCtrl* preview = body->GetPreview();
  auto* angle = dynamic_cast<CAngleDialog*>(gGlobals.mAngleWindow);
  CMainFrame* frame = gGlobals.mMainFrame;
  ASSERT_NE(angle, nullptr);
  ASSERT_NE(frame, nullptr);
  frame->ClearTempTool();
  preview->GetQView()->SetScale(0.234);
  const double shown = angle->mZoom;
  ASSERT_GT(std::fabs(shown - 0.234), 1e-6);
  Mouse(preview, wxEVT_MOTION, 30, 30);
  EXPECT_DOUBLE_EQ(angle->mZoom, shown) << "no held key: the window stays";

  CvKeyInput space;
  space.mKind = CvKeyInput::kKeyDown;
  space.mKey = VK_SPACE;
  frame->HandleShortcutKey(space);
  ASSERT_TRUE(frame->IsTempToolPending());
  Mouse(preview, wxEVT_MOTION, 40, 35);
  EXPECT_FALSE(frame->IsTempToolPending());
  EXPECT_NEAR(angle->mZoom, 0.234, 1e-12);
}

TEST_F(BodyWizardTest, TheBmpOfThePreviewHasTheRowsTheScreenShows) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();  // the type page: a picture behind the figure
  CGLPreviewCtrl* preview = body->GetPreview();
  CvImage* picture = apptest::RedOverBluePicture();
  ASSERT_NE(picture->mPixels, nullptr);
  preview->GetQView()->SetBackgroundPicture(picture);
  ASSERT_TRUE(preview->Render());
  const wxImage screen = preview->GetShownBitmap().ConvertToImage();
  ASSERT_TRUE(screen.IsOk());

  const std::filesystem::path file = NewFolder("body-rows") / "shown.bmp";
  auto savedChooser = CmdFileChooser();
  CmdFileChooser() = [&](const CvFileChoice&) { return file; };
  SizeAnswer sink(screen.GetWidth(), screen.GetHeight());
  body->OnExportBmp();
  CmdFileChooser() = savedChooser;
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const apptest::RowCheck c = apptest::CompareWithBmp(screen, bytes);
  ASSERT_TRUE(c.sized);
  EXPECT_GT(c.red, 500);
  EXPECT_GT(c.blue, 500);
  EXPECT_LT(c.topRed, c.topBlue) << "the screen shows the picture's upper half on top";
  EXPECT_EQ(c.differing, 0) << "the file has the screen's rows";
}

TEST_F(BodyWizardTest, TheBmpExportWritesThePreviewsSceneAtTheAskedSize) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();
  CGLPreviewCtrl* preview = body->GetPreview();
  const wxSize size = preview->GetSize();
  const std::filesystem::path folder = NewFolder("body-bmp");
  const std::filesystem::path file = folder / "figure.bmp";
  std::vector<CvFileChoice> choices;
  auto savedChooser = CmdFileChooser();
  CmdFileChooser() = [&](const CvFileChoice& choice) {
    choices.push_back(choice);
    return file;
  };
  SizeAnswer sink(160, 120);
  body->OnExportBmp();
  CmdFileChooser() = savedChooser;
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].mDefaultExt, "bmp");
  EXPECT_TRUE(choices[0].mSave);
  EXPECT_EQ(choices[0].mFilter, Str(61962));
  EXPECT_EQ(sink.mAsked, std::make_pair(size.x, size.y));
  for (const std::string& box : sink.mBoxes) ADD_FAILURE() << box;
  // A 24-bit BMP of the asked size.
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
  EXPECT_EQ(le32(18), 160);
  EXPECT_EQ(le32(22), 120);
  EXPECT_EQ(bytes[28], 24);
  EXPECT_EQ(bytes.size(), 54u + 160u * 3u * 120u);
  // The file holds the frame the view object drew at that size, row for
  // row (row 0 the bottom row, as the frame keeps it).
  preview->SetSize(160, 120);
  ASSERT_TRUE(preview->Render());
  ASSERT_TRUE(preview->BeginGL());
  const CvImage* frame = preview->GetQView()->CaptureFrame();
  preview->EndGL();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->mWidth, 160);
  int same = 0;
  std::set<int> colours;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const unsigned char* b = bytes.data() + 54 + y * 480 + x * 3;
      const uint8_t* f = frame->mPixels + (y * 160 + x) * 4;
      colours.insert(b[0] | b[1] << 8 | b[2] << 16);
      same += b[2] == f[0] && b[1] == f[1] && b[0] == f[2] ? 1 : 0;
    }
  }
  preview->SetSize(size);
  EXPECT_GT(colours.size(), 3u);
  EXPECT_EQ(same, 160 * 120);
  // The preview is back at its size.
  EXPECT_EQ(preview->GetSize(), size);
  std::filesystem::remove_all(folder);
}

TEST_F(BodyWizardTest, ThePagesShowTheirPicturesAndTheToolButtonsTheirIcons) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  // A picture of the page: a bitmap of its size with more than one colour.
  auto expectPicture = [](wxWindow* page, int id, const wxSize& size) {
    SCOPED_TRACE(id);
    auto* picture = dynamic_cast<wxStaticBitmap*>(page->FindWindow(id));
    ASSERT_NE(picture, nullptr);
    const wxBitmap bitmap = picture->GetBitmap();
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), size);
    const wxImage image = bitmap.ConvertToImage();
    std::set<int> colours;
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i) {
      const unsigned char* c = image.GetData() + 3 * i;
      colours.insert(c[0] << 16 | c[1] << 8 | c[2]);
    }
    EXPECT_GT(colours.size(), 3u);
  };
  expectPicture(body->GetPageWindow(3), 383, wxSize(96, 80));
  expectPicture(body->GetPageWindow(3), 402, wxSize(96, 48));
  expectPicture(body->GetPageWindow(4), 384, wxSize(96, 80));
  expectPicture(body->GetPageWindow(5), 460, wxSize(48, 48));
  expectPicture(body->GetPageWindow(5), 461, wxSize(48, 48));
  // The turn buttons of the image page carry their arrows.
  for (int id : {1324, 1325}) {
    auto* button = dynamic_cast<wxButton*>(body->GetImageStep()->FindWindow(id));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetBitmap().IsOk()) << id;
  }
  // The icon panels: the wizard's own tool, hand and magnifier; the
  // tracing pages draw an outline, the done page has no wizard tool.
  struct Panel {
    int page;
    int icons[3];
  };
  for (const Panel& panel : {Panel{2, {388, 389, 390}}, Panel{3, {391, 389, 390}}, Panel{4, {391, 389, 390}},
                             Panel{6, {0, 389, 390}}}) {
    auto* page = dynamic_cast<CBodyIconPage*>(body->GetPageWindow(panel.page));
    ASSERT_NE(page, nullptr);
    for (int k = 0; k < 3; ++k) {
      CHoverHelpButton* button = page->GetIcons()->GetButton(1201 + k);
      EXPECT_EQ(button->mIconId, panel.icons[k]) << panel.page << " " << k;
      EXPECT_EQ(button->GetBitmap().IsOk(), panel.icons[k] != 0) << panel.page << " " << k;
      EXPECT_TRUE(button->GetLabel().empty());
    }
  }
}

// ---------------------------------------------------------------------------
// The wizard from start to finished figure, once per body template

// The part of the figure a skin vertex belongs to, by the bone that moves it
// most: 0 head, 1 right arm, 2 left arm, 3 right leg, 4 left leg, -1 trunk.
int PartOf(CvMBoneObj* bone, const CvMSkinBinding* b) {
  if (b == nullptr || b->mLive.mCount <= 0) return -1;
  int best = 0;
  for (int i = 1; i < b->mLive.mCount; ++i) best = b->mLive.mWeight[i] > b->mLive.mWeight[best] ? i : best;
  const CvMLine* line = (*bone->GetBones())[b->mLive.mBone[best]].mLine;
  auto has = [&](std::initializer_list<CvHumanJoint> joints) {
    for (CvHumanJoint j : joints) {
      if (line != nullptr && line->HasEnd(bone->mHumanJoints[j])) return true;
    }
    return false;
  };
  if (has({kHjHeadTop})) return 0;
  if (has({kHjRightElbow, kHjRightWrist, kHjRightHand})) return 1;
  if (has({kHjLeftElbow, kHjLeftWrist, kHjLeftHand})) return 2;
  if (has({kHjRightKnee, kHjRightAnkle, kHjRightToe})) return 3;
  if (has({kHjLeftKnee, kHjLeftAnkle, kHjLeftToe})) return 4;
  return -1;
}

// Every skin vertex of the figure in the bone frame, with its part.
struct FigurePoint {
  CvVec3 at;
  int part;
  bool surface;  // a corner of a face, not a vertex of lines alone
};
// Each skin vertex of the figure with its place in the bone frame.
void ForEachSkinVertex(CvMBoneObj* bone, const std::function<void(CvMVertex*, const CvVec3&)>& visit) {
  CvArray<CvMSkinEntry> skins(8);
  if (!bone->CollectSkins(skins)) return;
  bone->NumberSkinVertices();
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toBone;
    bone->SkinToRest(s, &toBone);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      CvVec3 p;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      visit(v, p);
    }
  }
}

std::vector<FigurePoint> FigurePoints(CvMBoneObj* bone) {
  std::vector<FigurePoint> out;
  ForEachSkinVertex(bone, [&](CvMVertex* v, const CvVec3& p) {
    bool surface = false;
    for (CvMLine* l : CvMLinesAround(v)) surface = surface || l->mFaceA != nullptr || l->mFaceB != nullptr;
    out.push_back({p, PartOf(bone, bone->GetSkinBinding(v)), surface});
  });
  return out;
}

struct Bounds {
  CvVec3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL};
  CvVec3 hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  int count = 0;
  void Add(const CvVec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    ++count;
  }
};

// The figure looks like a body: each limb on its own side, reaching its end
// point and no further, each leg with a knee as wide as its points, and the
// head ending at the head top. The surface is measured: the traced outlines
// are lines alone, and those beside the head are bound to the nearest bone
// that is not the red head bone (which takes only its own regions).
void ExpectBodyShape(CvMBoneObj* bone) {
  auto F = [bone](int kind) { return bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]]; };
  const double h = F(1).y - 0.5 * (F(35).y + F(36).y);
  const double m = 0.05 * h;
  Bounds part[5];
  Bounds all;
  std::vector<FigurePoint> points = FigurePoints(bone);
  for (const FigurePoint& p : points) {
    if (!p.surface) continue;
    all.Add(p.at);
    if (p.part >= 0) part[p.part].Add(p.at);
  }
  for (int i = 0; i < 5; ++i) ASSERT_GT(part[i].count, 0) << "part " << i;
  // The head: nothing stands above its top, it stays between the ears.
  EXPECT_LE(all.hi.y, F(1).y + m);
  EXPECT_LE(part[0].hi.x, F(2).x + m);
  EXPECT_GE(part[0].lo.x, F(3).x - m);
  // The arms: on their own sides, out to the hand tips, at shoulder height.
  EXPECT_GT(part[1].lo.x, 0.0);
  EXPECT_NEAR(part[1].hi.x, F(10).x, 2 * m);
  EXPECT_LT(part[2].hi.x, 0.0);
  EXPECT_NEAR(part[2].lo.x, F(11).x, 2 * m);
  for (int side : {1, 2}) {
    EXPECT_GT(part[side].lo.y, F(side == 1 ? 13 : 15).y - 2 * m);
    EXPECT_LT(part[side].hi.y, F(side == 1 ? 12 : 14).y + 2 * m);
  }
  // The legs: apart (each on its side of the crotch), down to the toes,
  // each about as wide as its knee points and as deep as it is wide.
  EXPECT_GT(part[3].lo.x, F(26).x - m);
  EXPECT_LT(part[4].hi.x, F(26).x + m);
  for (int side : {3, 4}) {
    const int outer = side == 3 ? 27 : 29;
    const double knee = std::fabs(F(outer).x - F(outer + 1).x);
    EXPECT_NEAR(part[side].lo.y, F(side == 3 ? 35 : 36).y, 2 * m) << side;
    EXPECT_GT(part[side].hi.x - part[side].lo.x, 0.6 * knee) << side;
    EXPECT_GT(part[side].hi.z - part[side].lo.z, 0.6 * knee) << side;
    EXPECT_LT(part[side].hi.x - part[side].lo.x, 3.0 * knee) << side;
  }
}

// The planar distance from the centre of the face part of `kind` to its
// point.
double FacePartOff(CvMBoneObj* bone, CvMDocObj* scene, int kind) {
  CvVec3 c;
  if (!humanbody::OutlineCentre(bone, scene, kind, &c)) return HUGE_VAL;
  const CvVec3& f = bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]];
  return std::hypot(c.x - f.x, c.y - f.y);
}

// The vertices of the group the feature `kind` names, with the transform
// from its mesh into the bone frame.
std::vector<CvMVertex*> FeatureGroup(CvMBoneObj* bone, CvMDocObj* scene, int kind, CvMatrix* toBone) {
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  bone->NumberSkinVertices();
  bone->FindFeatureGroup(kind, scene, &group, &mesh, &t);
  if (group == nullptr) return {};
  CvArray<CvMVertex*> vertices(16);
  mesh->CollectGroupTreeElements(group, nullptr, nullptr, &vertices);
  CvMatrixInverse(&t, toBone);
  return std::vector<CvMVertex*>(vertices.begin(), vertices.end());
}

// Each face part (eyes, nose, mouth) pushed off its point and stretched,
// taken as the rest shape: only a fit back onto the points in the shapes
// the points page stored puts them back.
void SpoilFaceParts(CvMBoneObj* bone, CvMDocObj* scene) {
  for (int kind = 4; kind <= 7; ++kind) {
    CvMatrix toBone, toMesh;
    const std::vector<CvMVertex*> part = FeatureGroup(bone, scene, kind, &toBone);
    ASSERT_FALSE(part.empty()) << kind;
    CvMatrixInverse(&toBone, &toMesh);
    CvVec3 c{};
    for (CvMVertex* v : part) {
      CvVec3 p;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      c = {c.x + p.x / part.size(), c.y + p.y / part.size(), c.z + p.z / part.size()};
    }
    for (CvMVertex* v : part) {
      CvVec3 p, q;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      p = {c.x + 1.5 * (p.x - c.x) + 0.02, c.y + 1.5 * (p.y - c.y) - 0.015, p.z};
      CvMatrixTransformPoint(&toMesh, &p, &q);
      v->SetRingPosition(q);
    }
  }
  bone->PrepareSkin(false);
}

// The face parts stand on their points (the mouth between its corners) in
// the shapes the points page stored, each about the centre of its box.
void ExpectFacePartsOnTheirPoints(CvMBoneObj* bone, CvMDocObj* scene) {
  auto F = [bone](int kind) { return bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]]; };
  for (int kind = 4; kind <= 7; ++kind) {
    SCOPED_TRACE(kind);
    CvMatrix toBone;
    const std::vector<CvMVertex*> part = FeatureGroup(bone, scene, kind, &toBone);
    const CvArray<CvVec3>& shape = bone->mFacePartShapes[kind - 4];
    ASSERT_EQ(static_cast<int>(part.size()), shape.mCount);
    Bounds box;
    std::vector<CvVec3> at;
    for (CvMVertex* v : part) {
      CvVec3 p;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      at.push_back(p);
      box.Add(p);
    }
    const CvVec3 c{0.5 * (box.lo.x + box.hi.x), 0.5 * (box.lo.y + box.hi.y), 0.5 * (box.lo.z + box.hi.z)};
    const CvVec3 aim = kind == 7 ? CvVec3{0.5 * (F(7).x + F(8).x), 0.5 * (F(7).y + F(8).y), 0} : F(kind);
    EXPECT_NEAR(c.x, aim.x, 1e-6);
    EXPECT_NEAR(c.y, aim.y, 1e-6);
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_NEAR(at[i].x - c.x, shape[static_cast<int>(i)].x, 1e-6) << i;
      EXPECT_NEAR(at[i].y - c.y, shape[static_cast<int>(i)].y, 1e-6) << i;
      EXPECT_NEAR(at[i].z - c.z, shape[static_cast<int>(i)].z, 1e-6) << i;
    }
  }
}

// The hair tip's weights spoilt (they no longer add up to one): only
// binding the group again where it lies makes them whole.
std::vector<CvMVertex*> SpoilHairTipBinding(CvMBoneObj* bone, CvMDocObj* scene) {
  CvMatrix toBone;
  const std::vector<CvMVertex*> tip = FeatureGroup(bone, scene, kFkHairTip, &toBone);
  for (CvMVertex* v : tip) {
    CvMSkinInfluences& in = bone->GetSkinBinding(v)->mLive;
    for (int k = 0; k < in.mCount; ++k) in.mWeight[k] = 0.01;
  }
  return tip;
}

// The traced hair outline (the cyan lines without faces) in the bone
// frame, vertex by vertex.
std::vector<CvVec3> HairOutline(CvMBoneObj* bone, std::vector<const CvMSkinBinding*>* bindings = nullptr) {
  std::vector<CvVec3> out;
  ForEachSkinVertex(bone, [&](CvMVertex* v, const CvVec3& p) {
    bool arc = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      arc = arc || (l->mFaceA == nullptr && l->mFaceB == nullptr && l->mColor[0] == 0 && l->mColor[1] == 255 &&
                    l->mColor[2] == 255);
    }
    if (!arc) return;
    out.push_back(p);
    if (bindings != nullptr) bindings->push_back(bone->GetSkinBinding(v));
  });
  return out;
}

// The hair outline is bound to the head bone: turning the head moves it,
// lifting an arm leaves it where it is.
void ExpectHairOutlineOnTheHead(CvMBoneObj* bone) {
  ASSERT_TRUE(bone->IdentifyHumanJoints(false));
  std::vector<const CvMSkinBinding*> bindings;
  const std::vector<CvVec3> rest = HairOutline(bone, &bindings);
  ASSERT_GE(rest.size(), 10u);
  for (const CvMSkinBinding* b : bindings) EXPECT_EQ(PartOf(bone, b), 0);
  struct Move {
    CvHumanJoint joint;
    CvVec3 by;
    bool follows;
  };
  // The skin as the wizard left it.
  std::vector<std::pair<CvMVertex*, CvVec3>> kept;
  CvArray<CvMSkinEntry> skins(8);
  ASSERT_TRUE(bone->CollectSkins(skins));
  for (const CvMSkinEntry& s : skins) {
    for (CvMVertex* v : *s.mMesh->GetVertexList()) kept.emplace_back(v, v->mPos);
  }
  for (const Move& m : {Move{kHjRightWrist, {0, 0.2, 0}, false}, Move{kHjLeftElbow, {0, -0.1, 0.1}, false},
                        Move{kHjHeadTop, {0.1, 0, 0}, true}}) {
    SCOPED_TRACE(m.joint);
    bone->Deform(1);
    bone->RefreshSkin();
    const std::vector<CvVec3> posed = HairOutline(bone);
    CvMVertex* joint = bone->mHumanJoints[m.joint];
    const CvVec3 was = joint->mPos;
    joint->mPos = {was.x + m.by.x, was.y + m.by.y, was.z + m.by.z};
    bone->Deform(1);
    bone->RefreshSkin();
    const double moved = Distance(posed, HairOutline(bone));
    joint->mPos = was;
    if (m.follows) {
      EXPECT_GT(moved, 0.01);
    } else {
      EXPECT_LT(moved, 1e-9);
    }
  }
  // The joints back where they were: after the pair run twice, as the
  // wizard runs it (the second run mends the sub-steps the first made with
  // a neighbour's old turn), the skin is back with them to the bit, also
  // where an arm moved away and back since the last undo point.
  for (int run = 0; run < 2; ++run) {
    bone->Deform(1);
    bone->RefreshSkin();
  }
  int off = 0;
  double most = 0.0;
  for (auto& [v, at] : kept) {
    off += v->mPos.x != at.x || v->mPos.y != at.y || v->mPos.z != at.z ? 1 : 0;
    most = std::max({most, std::fabs(v->mPos.x - at.x), std::fabs(v->mPos.y - at.y), std::fabs(v->mPos.z - at.z)});
  }
  EXPECT_EQ(off, 0) << most;
}

// The traced yellow lines down the sides of the head stand behind it once
// the skeleton is placed: a vertex the red head bone holds at 0.3 of its
// length or more lies 0.22 of that length behind the bone's centreline
// (no magenta face lies under these lines), every other vertex at the
// largest depth of those on its side of the bone.
void ExpectYellowLinesBehindTheHead(CvMBoneObj* bone) {
  struct Spot {
    CvVec3 at;
    CvVec3 centre;
    double length;
    bool held;
  };
  std::vector<Spot> spots;
  ForEachSkinVertex(bone, [&](CvMVertex* v, const CvVec3& p) {
    bool yellow = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      yellow = yellow || (l->mFaceA == nullptr && l->mFaceB == nullptr && IsLineOfColour(l, 8));
    }
    if (!yellow) return;
    const CvMSkinBinding* b = bone->GetSkinBinding(v);
    ASSERT_NE(b, nullptr);
    ASSERT_GT(b->mLive.mCount, 0);
    const CvMBoneRecord& r = (*bone->GetBones())[b->mLive.mBone[0]];
    Spot s{p, {}, std::sqrt(cvm::Len2(cvm::Sub(r.mLine->mV1->mPos, r.mLine->mV0->mPos))),
           IsLineOfColour(r.mLine, 1) && b->mLive.mParam[0] >= 0.3};
    bone->PointOnBoneChain(r, b->mLive.mParam[0], &s.centre);
    spots.push_back(s);
  });
  ASSERT_EQ(spots.size(), 14u);
  double deepest[2] = {-HUGE_VAL, -HUGE_VAL};
  int held[2] = {0, 0}, other[2] = {0, 0};
  for (const Spot& s : spots) {
    const int side = s.at.x < s.centre.x ? 0 : 1;
    if (!s.held) continue;
    ++held[side];
    EXPECT_NEAR(s.at.z, s.centre.z - 0.22 * s.length, 1e-9);
    deepest[side] = std::max(deepest[side], s.at.z);
  }
  for (const Spot& s : spots) {
    const int side = s.at.x < s.centre.x ? 0 : 1;
    if (s.held) continue;
    ++other[side];
    EXPECT_NEAR(s.at.z, deepest[side], 1e-9);
  }
  for (int side : {0, 1}) {
    EXPECT_GE(held[side], 1) << side;
    EXPECT_GE(other[side], 1) << side;
  }
}

// The hair template's mesh inside the figure's group while the wizard
// runs: the skin mesh whose faces are all red hair.
CvMMeshObj* HairMesh(CvMBoneObj* bone) {
  for (CvMObject* child : bone->GetParent()->mChildren) {
    if (child->IsBoneObj()) continue;
    auto* mesh = static_cast<CvMMeshObj*>(child);
    bool hair = mesh->GetFaceList()->CountElements() > 0;
    for (CvMFace* f : *mesh->GetFaceList()) hair = hair && CvMBoneObj::FaceColourKind(f) == 21;
    if (hair) return mesh;
  }
  return nullptr;
}

// The hair stands on the body's head: its neck on the body's neck, as wide
// as the body's head is long, bound to the head bone alone, which is red.
void ExpectHairOnTheHead(CvMBoneObj* bone, CvMDocObj* scene) {
  CvMMeshObj* hair = HairMesh(bone);
  ASSERT_NE(hair, nullptr);
  ASSERT_TRUE(bone->IdentifyHumanJoints(true));
  const CvVec3 top = bone->mHumanJoints[kHjHeadTop]->mPos;
  const CvVec3 neck = bone->mHumanJoints[kHjNeck]->mPos;
  const double length = top.y - neck.y;
  CvMatrix world, inverse;
  scene->GetWorldTransform(hair, &world, &inverse);
  Bounds box;
  for (CvMVertex* v : *hair->GetVertexList()) {
    CvVec3 p;
    CvMatrixTransformPoint(&world, &v->mPos, &p);
    box.Add(p);
  }
  // Made for a head of 0.5 with its neck at the origin: a cap 0.5 wide
  // from 0.02 to 0.54 above the neck.
  EXPECT_NEAR(box.hi.x - box.lo.x, length, 1e-6);
  EXPECT_NEAR(box.lo.y - neck.y, 0.04 * length, 1e-6);
  EXPECT_NEAR(box.hi.y - neck.y, 1.08 * length, 1e-6);
  EXPECT_NEAR(0.5 * (box.lo.x + box.hi.x), neck.x, 1e-6);
  const CvMLine* head = bone->mHumanJoints[kHjHeadTop]->LineTo(bone->mHumanJoints[kHjNeck]);
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(head->mColor[0] == 255 && head->mColor[1] == 0 && head->mColor[2] == 0);
  bone->NumberSkinVertices();
  for (CvMVertex* v : *hair->GetVertexList()) {
    const CvMSkinBinding* b = bone->GetSkinBinding(v);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PartOf(bone, b), 0);
  }
}

// Above the hair's green hem the fringe has the texture coordinates of the
// band after the hem: that band lies level across the picture, so each
// vertex beyond it takes the band's height in the picture, where the
// projection alone gave it its own, lower one.
void ExpectTextureAboveTheHem(CvMBoneObj* bone, CvMDocObj* scene, CvMMeshObj* hair) {
  CvArray<CvMVertex*> band(8), beyond(8);
  CvMMeshObj* mesh = nullptr;
  CvMatrix m;
  bone->CollectHemBand(scene, &band, &mesh, &m);
  ASSERT_EQ(mesh, hair);
  ASSERT_EQ(band.mCount, 5);
  CvMBoneObj::CollectVerticesBeyondBand(band, mesh, m, &beyond);
  ASSERT_EQ(beyond.mCount, 10);
  double vLo = HUGE_VAL, vHi = -HUGE_VAL, uLo = HUGE_VAL, uHi = -HUGE_VAL;
  for (CvMVertex* a : band) {
    double u = 0, v = 0;
    a->GetFirstCornerUV(&u, &v);
    vLo = std::min(vLo, v);
    vHi = std::max(vHi, v);
    uLo = std::min(uLo, u);
    uHi = std::max(uHi, u);
  }
  // They keep the picture as the projection laid it across them: the
  // picture (square) is as wide as the grid, so their u values stand as far
  // apart as the band is wide in the scene, in grid widths.
  {
    CvMatrix world, inverse;
    scene->GetWorldTransform(mesh, &world, &inverse);
    double xLo = HUGE_VAL, xHi = -HUGE_VAL;
    for (CvMVertex* a : band) {
      CvVec3 p;
      CvMatrixTransformPoint(&world, &a->mPos, &p);
      xLo = std::min(xLo, p.x);
      xHi = std::max(xHi, p.x);
    }
    int style = 0, divisions = 0, subdivisions = 0;
    double grid = 0.0;
    scene->GetGridSettings(&style, &grid, &divisions, &subdivisions, nullptr, nullptr);
    ASSERT_GT(grid, 0.0);
    EXPECT_NEAR(uHi - uLo, (xHi - xLo) / grid, 1e-6 * (xHi - xLo) / grid);
  }
  // The band's vertices stand apart across the picture.
  EXPECT_GT(uHi - uLo, 1e-4);
  for (CvMVertex* w : beyond) {
    double u = 0, v = 0;
    w->GetFirstCornerUV(&u, &v);
    EXPECT_GE(v, vLo - 1e-9);
    EXPECT_LE(v, vHi + 1e-9);
    EXPECT_GE(u, uLo - 1e-9);
    EXPECT_LE(u, uHi + 1e-9);
  }
}

// Measuring the head of the figure (as the hair step does with each
// skeleton) finds the head top and the neck and leaves the arms and legs as
// the whole search found them.
TEST_F(BodyWizardTest, MeasuringTheHeadKeepsTheOtherNamedJoints) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  CvMBoneObj* bone = Bone(body);
  ASSERT_TRUE(bone->IdentifyHumanJoints(false));
  const std::vector<CvMVertex*> found(std::begin(bone->mHumanJoints), std::end(bone->mHumanJoints));
  scene->SetAllObjectsSelected(false);
  bone->GetParent()->SetSelected(true);
  double length = 0.0;
  CvVec3 neck{};
  ASSERT_EQ(scene->MeasureHeadJoints(&length, &neck), 0);
  scene->SetAllObjectsSelected(false);
  EXPECT_GT(length, 0.1);
  for (int j = 0; j < kHumanJointCount; ++j) EXPECT_EQ(bone->mHumanJoints[j], found[static_cast<size_t>(j)]) << j;
  // The figure's pieces are still told apart by their joints.
  EnterAllPoints(bone, 1.0);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 3) << (sink.mBoxes.empty() ? "" : sink.mBoxes.front());
  ASSERT_TRUE(bone->IdentifyHumanJoints(true));
  ExpectBodyShape(bone);
}

// On the figure the wizard built, a point in the strip between the two
// thighs is bound to both thighs with the weights their distances give:
// each key is e squared, e = d / r inside the envelope of radius r and
// d + 1 - r outside it (d the distance to the bone shortened by r at both
// ends); the bones meeting the thighs are pruned, the shares x = w / sum
// below 0.2 are dropped, the others keep x - 0.2, scaled to one.
TEST_F(BodyWizardTest, APointBetweenTheThighsIsBoundToBothAsTheirDistancesSay) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMBoneObj* bone = Bone(body);
  ASSERT_TRUE(bone->IdentifyHumanJoints(false));
  auto indexOf = [bone](CvHumanJoint a, CvHumanJoint b) {
    const CvMLine* line = bone->mHumanJoints[a]->LineTo(bone->mHumanJoints[b]);
    for (int i = 0; i < bone->GetBones()->mCount; ++i) {
      if (line != nullptr && (*bone->GetBones())[i].mLine == line) return i;
    }
    return -1;
  };
  const int right = indexOf(kHjRightHip, kHjRightKnee);
  const int left = indexOf(kHjLeftHip, kHjLeftKnee);
  ASSERT_GE(right, 0);
  ASSERT_GE(left, 0);
  const CvMBoneRecord& r = (*bone->GetBones())[right];
  const CvMBoneRecord& l = (*bone->GetBones())[left];
  auto key = [](const CvMBoneRecord& b, const CvVec3& p) {
    // The thighs stand upright: the distance to the shortened bone is the
    // distance across it at heights between its shortened ends.
    const double d = std::hypot(p.x - b.mRestStart.x, p.z - b.mRestStart.z);
    const double e = d < b.mRadius ? d / b.mRadius : d + 1.0 - b.mRadius;
    return e * e;
  };
  const double mid = 0.5 * (r.mRestStart.y + r.mRestEnd.y);
  const double gap = r.mRestStart.x - l.mRestStart.x;
  ASSERT_GT(gap, 0.0);
  for (double at : {0.45, 0.4, 0.35, 0.62}) {
    SCOPED_TRACE(at);
    const CvVec3 p{l.mRestStart.x + at * gap, mid, r.mRestStart.z};
    const double wr = 1.0 / key(r, p), wl = 1.0 / key(l, p);
    const double xr = wr / (wr + wl), xl = wl / (wr + wl);
    CvMSkinBinding b{};
    bone->FindInfluences(p, &b, 0);
    ASSERT_EQ(b.mLive.mCount, xl >= 0.2 && xr >= 0.2 ? 2 : 1);
    const int near = xr >= xl ? right : left;
    EXPECT_EQ(b.mLive.mBone[0], near);
    if (b.mLive.mCount == 2) {
      EXPECT_EQ(b.mLive.mBone[1], near == right ? left : right);
      const double keptNear = std::max(xr, xl) - 0.2, keptFar = std::min(xr, xl) - 0.2;
      EXPECT_NEAR(b.mLive.mWeight[0], keptNear / (keptNear + keptFar), 1e-12);
      EXPECT_NEAR(b.mLive.mWeight[1], keptFar / (keptNear + keptFar), 1e-12);
      EXPECT_NEAR(b.mLive.mParam[0], b.mLive.mParam[1], 1e-12);
    } else {
      EXPECT_EQ(b.mLive.mWeight[0], 1.0);
    }
  }
}

TEST_F(BodyWizardTest, EveryTemplateGoesFromStartToAFinishedBody) {
  AnswerSink sink(true);
  const int templates = TemplateCount();
  ASSERT_GE(templates, 2);
  for (int index = 1; index <= templates; ++index) {
    SCOPED_TRACE(index);
    CBody* body = OpenOnPointsPage(index);
    ASSERT_NE(body, nullptr);
    CvMDocObj* scene = body->GetDocument()->GetDocObj();
    CvMBoneObj* bone = Bone(body);
    EXPECT_TRUE(bone->IsBound());
    const int vertices = static_cast<int>(FigurePoints(bone).size());
    EXPECT_EQ(bone->GetBindings()->mCount, vertices);
    // The hair template's own skeleton is gone; its hair sits on the body's
    // head, bound to it.
    EXPECT_EQ(scene->CollectBoneGroups(3, nullptr), 1);
    ExpectHairOnTheHead(bone, scene);
    {
      SCOPED_TRACE("the hair outline, check 1");
      ExpectHairOutlineOnTheHead(bone);
    }
    CvMMeshObj* hair = HairMesh(bone);
    EnterAllPoints(bone, 1.1);

    // Points: the joints on their points, the ends and hems fitted, the face
    // parts' shapes kept.
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 3) << (sink.mBoxes.empty() ? "" : sink.mBoxes.front());
    EXPECT_LT(OutlineOffFromPoints(bone, scene, 50), 0.03);
    EXPECT_LT(OutlineOffFromPoints(bone, scene, 62), 0.03);
    for (const CvArray<CvVec3>& shape : bone->mFacePartShapes) EXPECT_GT(shape.mCount, 0);
    EXPECT_EQ(static_cast<int>(FigurePoints(bone).size()), vertices);

    // First outline page to the second: the face parts back on their
    // points in their stored shapes, the hair tip bound again to the head,
    // every skin vertex bound.
    SpoilFaceParts(bone, scene);
    const std::vector<CvMVertex*> tip = SpoilHairTipBinding(bone, scene);
    ASSERT_FALSE(tip.empty());
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 4);
    EXPECT_FALSE(CvFailed());
    for (int kind : {4, 5, 6}) EXPECT_LT(FacePartOff(bone, scene, kind), 0.01) << kind;
    ExpectFacePartsOnTheirPoints(bone, scene);
    {
      SCOPED_TRACE("the hair outline, check 2");
      ExpectHairOutlineOnTheHead(bone);
    }
    bone->NumberSkinVertices();
    for (CvMVertex* v : tip) {
      const CvMSkinInfluences& in = bone->GetSkinBinding(v)->mLive;
      double sum = 0;
      for (int k = 0; k < in.mCount; ++k) sum += in.mWeight[k];
      EXPECT_EQ(PartOf(bone, bone->GetSkinBinding(v)), 0);
      EXPECT_NEAR(sum, 1.0, 1e-9);
    }
    for (const CvMSkinBinding& b : *bone->GetBindings()) EXPECT_GE(b.mLive.mCount, 1);
    ExpectBodyShape(bone);
    ExpectYellowLinesBehindTheHead(bone);

    // The finished figure: scaled about the bones and back, textured, still
    // a body.
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 5);
    // The template's traced outlines give the last step's two fits
    // something to act on: each moves the skin (tried, then taken back).
    {
      const std::vector<CvVec3> was = Skin(scene);
      scene->CommitUndoPoint(false);
      bone->FitHairOutline(scene);
      const double hair = Distance(was, Skin(scene));
      bone->FitBodyOutline(scene);
      const double both = Distance(was, Skin(scene));
      EXPECT_FALSE(CvFailed());
      EXPECT_GT(hair, 1e-3);
      EXPECT_GT(both, hair + 1e-3);
      scene->RevertToCommit();
      EXPECT_LT(Distance(was, Skin(scene)), 1e-9);
    }
    Bounds before;
    for (const FigurePoint& p : FigurePoints(bone)) before.Add(p.at);
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 6);
    EXPECT_FALSE(CvFailed());
    EXPECT_TRUE(sink.mBoxes.empty()) << sink.mBoxes.front();
    Bounds after;
    for (const FigurePoint& p : FigurePoints(bone)) after.Add(p.at);
    EXPECT_NEAR(after.hi.x - after.lo.x, before.hi.x - before.lo.x, 0.03 * (before.hi.x - before.lo.x));
    EXPECT_NEAR(after.hi.y, before.hi.y, 0.03);
    EXPECT_TRUE(bone->IsBound());
    ExpectBodyShape(bone);
    {
      SCOPED_TRACE("the hair outline, check 3");
      ExpectHairOutlineOnTheHead(bone);
    }
    ExpectTextureAboveTheHem(bone, scene, hair);
    // Back and Next again build the last step anew without leaving a
    // material behind that no face uses.
    auto materials = [bone] {
      int n = 0;
      for (CvMObject* child : bone->GetParent()->mChildren) {
        if (child->IsBoneObj()) continue;
        for (CvMShader* m : *static_cast<CvMMeshObj*>(child)->mShaders) n += m != nullptr ? 1 : 0;
      }
      return n;
    };
    const int kept = materials();
    body->OnBack();
    ASSERT_EQ(body->GetPage(), 5);
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 6);
    EXPECT_EQ(materials(), kept);
    App().CloseAllDocuments();
  }
}

// A view block read into the preview gives it the camera it was written
// with; a block cut short throws and leaves a usable camera.
TEST_F(BodyWizardTest, ThePreviewTakesAStoredViewBlockAndSurvivesADamagedOne) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvQView* view = preview->GetQView();
  ASSERT_NE(view, nullptr);
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path whole = folder / ("morvex_view_" + std::to_string(::getpid()) + ".blk");
  const std::filesystem::path cut = folder / ("morvex_view_cut_" + std::to_string(::getpid()) + ".blk");
  view->SetAngles(0.3, -0.2, 0.1);
  view->SetScaleOnly(2.5);
  {
    CvQFile out(whole, CvQFile::kModeCreate | CvQFile::kModeWrite);
    view->WriteViewBlock(out);
    out.CloseFile();
  }
  const auto size = std::filesystem::file_size(whole);
  std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, size / 2);
  view->SetAngles(0, 0, 0);
  view->SetScaleOnly(1.0);
  {
    CvQFile in(whole, CvQFile::kModeRead);
    preview->LoadStream(in);
  }
  double a = 0, b = 0, c = 0;
  view->GetAngles(&a, &b, &c);
  EXPECT_NEAR(a, 0.3, 1e-9);
  EXPECT_NEAR(b, -0.2, 1e-9);
  EXPECT_DOUBLE_EQ(view->GetScale(), 2.5);
  bool threw = false;
  try {
    CvQFile in(cut, CvQFile::kModeRead);
    preview->LoadStream(in);
  } catch (...) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  EXPECT_TRUE(std::isfinite(view->GetScale()));
  EXPECT_TRUE(preview->Render());
  std::filesystem::remove(whole);
  std::filesystem::remove(cut);
}

}  // namespace
