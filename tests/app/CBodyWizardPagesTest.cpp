// The body-generation wizard's pages in the running program: "New in
// human-body mode" opens it, its seven pages with Next and Back, the fit to
// the points, the transfer of the figure into a standard document at the
// chosen height, a press on a profile line, and the template lists read
// from index.txt.
#include <gtest/gtest.h>

#include "BodyWizardTestSupport.h"
#include "app/CAppState.h"

namespace body_wizard_pages_test {

using namespace bodywizardtest;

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
  EXPECT_EQ(gAppState.mBodyWizardActive, 1);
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
  EXPECT_EQ(gAppState.mBodyWizardActive, 0);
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
      if (CvMShaderHasTexturePixels(f->mShader) && f->mCornerUV != nullptr) ++textured;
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
      if (v->Group() == nullptr && std::fabs(v->mPos.x) < 0.3 && v->mPos.y > 1.0 && v->mPos.y < 1.5 &&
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

}  // namespace body_wizard_pages_test
