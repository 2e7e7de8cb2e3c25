// The feature points on the wizard's sample pictures: presses on the
// preview place them, every marker of the points page lies on its point of
// the picture, and the preview zooms with the wheel.
#include <gtest/gtest.h>

#include "BodyWizardTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"

namespace body_wizard_points_test {

using namespace bodywizardtest;

TEST_F(BodyWizardTest, PressesOnThePreviewPlaceTheFeaturePointsShownOnTheSamplePicture) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMBoneObj* bone = Bone(body);
  CGLPreviewCtrl* preview = body->GetPreview();
  HeldKeys keys;
  gAppState.mMainFrame->SetCurrentTool(kCmdBoneSkinDeform);
  const int before = bone->GetCurrentFeature();
  // A press of the wizard's tool places the current point and moves on;
  // the frame's tool is the wizard's while the press lasts and comes back.
  preview->StartTool(120, 200);
  EXPECT_TRUE(preview->HasTool());
  EXPECT_EQ(gAppState.mMainFrame->GetCurrentTool(), kBodyToolWizard);
  preview->FinishTool(120, 200);
  EXPECT_EQ(gAppState.mMainFrame->GetCurrentTool(), kCmdBoneSkinDeform);
  EXPECT_EQ(bone->GetCurrentFeature(), before + 1);
  // The sample picture follows: its selected marker is the next point.
  EXPECT_EQ(body->GetPointStep()->GetSample()->GetSelected(), before + 1);
  EXPECT_EQ(body->GetPointStep()->GetMessage()->GetLabel().utf8_string(),
            CvFeatureName(bone->mFeatureKind[0][before + 1]));
  // Undo takes the point back, with the sample picture's selection.
  body->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(Bone(body)->GetCurrentFeature(), before);
  EXPECT_EQ(body->GetPointStep()->GetSample()->GetSelected(), before);

  // With Space held the press drags the hand tool: the frame's tool is not
  // saved, so the release leaves it alone.
  keys.held = {VK_SPACE};
  gAppState.mMainFrame->SetCurrentTool(kCmdBarSmoothLines);
  preview->StartTool(100, 100);
  EXPECT_FALSE(preview->SavedFrameToolHeld());
  gAppState.mMainFrame->SetCurrentTool(kCmdBarSharpLines);  // changed while the hand drags
  preview->FinishTool(110, 100);
  EXPECT_EQ(gAppState.mMainFrame->GetCurrentTool(), kCmdBarSharpLines);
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
  EXPECT_EQ(gAppState.mBodyWizardActive, 1);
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
  body->ExecuteCommand(kCmdShowGrid);
  EXPECT_TRUE(preview->IsGridShown());
}

}  // namespace body_wizard_points_test
