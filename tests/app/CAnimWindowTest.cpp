// The animation window over a real document with two animated objects: the
// key-frame list's rows, ruler and key diamonds by pixel, horizontal
// scrolling, scrubbing, track drags, key moves and copies, the rubber band,
// the middle button, the context menus and their commands, the buttons
// with their refusals, the settings and the live preview.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "core/CvArray.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "ui/CAnimDialog.h"
#include "ui/CAnimDialogs.h"
#include "ui/CAnimList.h"
#include "ui/CAnimShowDialog.h"
#include "platform/wx/CvWxChoosers.h"

#include <sys/stat.h>

#include <filesystem>

namespace anim_window_test {

using AnimSink = apptest::ScriptedSink;

using apptest::Str;

class AnimWindowTest : public apptest::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    CvSetDialogSink(&mSink);
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mAnimToolLevel = 1;
    mPrefs.mBoneMod = 1;
    CvGetHost().sleep = [](uint32_t) {};
    mDoc = NewDocument(true, false);
    mScene = mDoc->GetDocObj();
    mView = mDoc->GetFirstView();
    gAppState.mActiveView = mView;
    mWindow = new CAnimDialog(mTop);
    mWindow->SetClientSize(wxSize(700, 200));
    mWindow->Show();
    CvGuiTest::Pump();
    mList = mWindow->GetList();
    mView->OnActivateView(true, mView, nullptr);
    ASSERT_EQ(mList->GetDocument(), mDoc);
    // Two animated objects: the cube keyed at 0, 10 and 20, the
    // tetrahedron at 0 and 15, in a 50-frame animation.
    // The cube and the tetrahedron: the first two meshes of the scene.
    std::vector<CvMObject*> meshes;
    for (int i = 0; i < mScene->GetTopChildCount(); ++i) {
      if (auto* mesh = dynamic_cast<CvMMeshObj*>(mScene->GetTopChild(i))) meshes.push_back(mesh);
    }
    ASSERT_GE(meshes.size(), 2u);
    mCube = meshes[0];
    mTetra = meshes[1];
    for (CvMObject* o : {mCube, mTetra}) {
      mScene->SetAllObjectsSelected(false);
      o->SetSelected(true);
      mWindow->PressButton(CAnimDialog::kCreateObject);
    }
    ASSERT_EQ(mScene->GetTrackCount(), 2);
    MoveX(mCube, 3.0);
    mScene->SetKeyFromScene(10, 0, nullptr);
    MoveX(mCube, 6.0);
    mScene->SetKeyFromScene(20, 0, nullptr);
    mScene->SetKeyFromScene(15, 1, nullptr);
    mScene->SetFrameCount(50);
    mScene->SelectAllKeys(false);
    mList->Rebuild(false);
    mSink.texts.clear();
  }
  void TearDown() override {
    CAnimList::sTrackPopup = nullptr;
    CAnimPlayEasyDialog::sRun = nullptr;
    CAnimShowDialog::sRun = nullptr;
    CAnimShowDialog::sChooseSavePath = nullptr;
    CAnimShowDialog::sLastRect = wxRect();
    if (!mOut.empty()) std::filesystem::remove_all(mOut);
    mWindow->Destroy();
    CvGuiTest::Pump();
    CvSetDialogSink(&mBoxes);
    AppWindowTest::TearDown();
    CvResetHost();
    gGlobals.mPrefs = mSavedPrefs;
  }

  static void MoveX(CvMObject* o, double x) {
    CvMatrix t;
    o->GetTransform(t);
    t.m[12] = x;
    o->SetTransform(t);
  }
  static double XOf(CvMObject* o) {
    CvMatrix t;
    o->GetTransform(t);
    return t.m[12];
  }

  std::vector<int> Frames(int track) {
    char name[256];
    CvArray<int> frames(8);
    mScene->GetTrackInfo(track, nullptr, name, frames);
    return std::vector<int>(frames.mItems, frames.mItems + frames.mCount);
  }
  std::vector<int> Selected(int track) {
    std::vector<int> out;
    for (int f : Frames(track)) {
      int transition = 0, pose = 0;
      if (mScene->GetAnimKeyInfo(f, track, &transition, &pose) > 0) out.push_back(f);
    }
    return out;
  }
  // Window x of frame column k and the middle of row r.
  int X(int frame) const { return mList->FrameX(frame); }
  static int Y(int row) { return row * CAnimList::kRowHeight + CAnimList::kRowHeight / 2; }

  wxImage Paint() {
    const wxSize size = mList->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
      wxMemoryDC dc(bitmap);
      mList->PaintTo(dc);
    }
    return bitmap.ConvertToImage();
  }
  static wxColour At(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  }

  // A red outline pixel within the diamond's box around (x, y).
  static bool RedNear(const wxImage& image, int x, int y) {
    for (int dy = -8; dy <= 8; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        const wxColour c = At(image, x + dx, y + dy);
        if (c.Red() > 150 && c.Green() < 60 && c.Blue() < 60) return true;
      }
    }
    return false;
  }

  AnimSink mSink;
  std::filesystem::path mOut;
  CvPrefs mPrefs;
  CvPrefs* mSavedPrefs = nullptr;
  CMorvexDoc* mDoc = nullptr;
  CvMDocObj* mScene = nullptr;
  CMorvexView* mView = nullptr;
  CAnimDialog* mWindow = nullptr;
  CAnimList* mList = nullptr;
  CvMObject* mCube = nullptr;
  CvMObject* mTetra = nullptr;
};

TEST_F(AnimWindowTest, RowsRulerAndKeysSitWhereTheFramesAre) {
  ASSERT_EQ(mList->RowCount(), 3);
  EXPECT_EQ(mList->GetRow(1).name, "object");
  EXPECT_EQ(mList->GetRow(1).frames, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(mList->GetRow(2).frames, (std::vector<int>{0, 15}));
  EXPECT_EQ(mList->GetRow(2).animObj, 1);
  EXPECT_EQ(mList->GetFrameCount(), 50);
  EXPECT_EQ(mList->GetRulerLength(), 100);
  EXPECT_EQ(mList->GetHExtent(), 100 * 6 + 250);
  // Frames by pixel: the names end at 214, the first column takes the four
  // pixels before its line, clicks past the end give the ruler length.
  const std::pair<int, int> columns[] = {{213, -1}, {214, 0}, {217, 0}, {220, 0}, {223, 0},
                                         {224, 1}, {226, 1}, {280, 10}, {5000, 100}};
  for (auto [x, frame] : columns) EXPECT_EQ(mList->FrameAtPoint(x, Y(1)), frame) << x;
  EXPECT_EQ(mList->ItemFromPoint(300, Y(0)), 0);
  EXPECT_EQ(mList->ItemFromPoint(300, Y(2)), 2);
  EXPECT_EQ(mList->ItemFromPoint(300, Y(3)), -1);

  const wxImage image = Paint();
  // Smooth keys are blue diamonds; empty cells keep the background.
  EXPECT_EQ(At(image, X(10), Y(1)), wxColour(0, 30, 200));
  EXPECT_EQ(At(image, X(15), Y(2)), wxColour(0, 30, 200));
  EXPECT_NE(At(image, X(12), Y(1)), wxColour(0, 30, 200));
  // The current-frame marker of the ruler at frame 0.
  EXPECT_EQ(At(image, X(0), 6), wxColour(250, 150, 0));

  // A selected key turns red; a sudden one yellow; half-and-half keys.
  mScene->SelectKeysInRange(10, 10, 0, 0, false);
  mScene->SetSelectedKeysTransition(1);
  mScene->SelectKeysInRange(20, 20, 0, 0, false);
  mScene->SetSelectedKeysTransition(3);
  mScene->SelectKeysInRange(15, 15, 1, 1, false);
  mList->Rebuild(true);
  const wxImage keyed = Paint();
  EXPECT_EQ(At(keyed, X(10), Y(1)), wxColour(250, 250, 0));
  EXPECT_EQ(At(keyed, X(20) - 1, Y(1)), wxColour(50, 250, 50));
  EXPECT_EQ(At(keyed, X(20) + 1, Y(1)), wxColour(250, 250, 0));
  EXPECT_EQ(At(keyed, X(15), Y(2)), wxColour(255, 80, 80));
}

TEST_F(AnimWindowTest, TheGridScrollsByPixelsWhileTheNamesStay) {
  mList->SetHScroll(60);
  EXPECT_EQ(mList->GetHScroll(), 60);
  EXPECT_EQ(mList->FrameAtPoint(220, Y(1)), 10);
  EXPECT_EQ(X(10), 220);
  const wxImage image = Paint();
  EXPECT_EQ(At(image, 220, Y(1)), wxColour(0, 30, 200));
  // Keys scrolled under the names are not drawn there.
  EXPECT_NE(At(image, 220 - 60, Y(1)), wxColour(0, 30, 200));
  // The scroll cannot pass the extent.
  mList->SetHScroll(100000);
  EXPECT_EQ(mList->GetHScroll(), mList->GetHExtent() - mList->GetClientSize().x);
}

TEST_F(AnimWindowTest, ScrubbingTheRulerAppliesTheFrame) {
  mList->LeftDown(X(10), Y(0), false, false);
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragScrub);
  EXPECT_EQ(mScene->GetCurrentFrame(), 10);
  EXPECT_DOUBLE_EQ(XOf(mCube), 3.0);
  mList->MouseMove(X(20), Y(0));
  EXPECT_EQ(mScene->GetCurrentFrame(), 20);
  EXPECT_DOUBLE_EQ(XOf(mCube), 6.0);
  mList->LeftUp(X(15), Y(0));
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragNone);
  EXPECT_EQ(mScene->GetCurrentFrame(), 15);
  EXPECT_EQ(mList->GetCurrentFrame(), 15);
  // A press over the names of the ruler does nothing.
  mList->LeftDown(100, Y(0), false, false);
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragNone);
  EXPECT_EQ(mScene->GetCurrentFrame(), 15);
}

TEST_F(AnimWindowTest, DraggingKeysMovesThemAndCtrlCopiesThem) {
  mList->LeftDown(X(10), Y(1), false, false);
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragKeys);
  EXPECT_TRUE(mList->IsCursorShown());
  EXPECT_EQ(Selected(0), std::vector<int>{10});
  mList->MouseMove(X(14), Y(1));
  EXPECT_EQ(mList->GetCursorFrame(), 14);
  // While dragging, the selected key shows a red outline where it goes.
  const wxImage image = Paint();
  EXPECT_TRUE(RedNear(image, X(14), Y(1)));
  EXPECT_FALSE(RedNear(image, X(30), Y(1)));
  mList->LeftUp(X(14), Y(1));
  EXPECT_FALSE(mList->IsCursorShown());
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 14, 20}));
  EXPECT_EQ(mList->GetRow(1).frames, (std::vector<int>{0, 14, 20}));

  // Ctrl at the press copies; the key it came from stays.
  mScene->SelectAllKeys(false);
  mList->LeftDown(X(15), Y(2), false, true);
  mList->MouseMove(X(30), Y(2));
  mList->LeftUp(X(30), Y(2));
  EXPECT_EQ(Frames(1), (std::vector<int>{0, 15, 30}));

  // Shift adds keys of other tracks to the selection; both move together.
  mScene->SelectAllKeys(false);
  mList->LeftDown(X(20), Y(1), false, false);
  mList->LeftUp(X(20), Y(1));
  mList->LeftDown(X(30), Y(2), true, false);
  mList->MouseMove(X(32), Y(2));
  mList->LeftUp(X(32), Y(2));
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 14, 22}));
  EXPECT_EQ(Frames(1), (std::vector<int>{0, 15, 32}));

  // A drop onto a key that stays is refused and changes nothing.
  mScene->SelectAllKeys(false);
  mList->LeftDown(X(14), Y(1), false, false);
  mList->MouseMove(X(22), Y(1));
  mList->LeftUp(X(22), Y(1));
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 14, 22}));
}

TEST_F(AnimWindowTest, TheRubberBandSelectsTheKeysInside) {
  mList->LeftDown(X(5), Y(1), false, false);
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragBand);
  mList->MouseMove(X(22), Y(2));
  EXPECT_EQ(mList->GetBandRect().GetRight(), X(22));
  const wxImage image = Paint();
  EXPECT_EQ(At(image, X(12), Y(1)), wxColour(10, 200, 200));
  mList->LeftUp(X(22), Y(2));
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragNone);
  EXPECT_EQ(Selected(0), (std::vector<int>{10, 20}));
  EXPECT_EQ(Selected(1), (std::vector<int>{15}));
  // Shift adds a band to the selection.
  mList->LeftDown(X(0), Y(1), true, false);
  mList->LeftUp(X(0), Y(1));
  EXPECT_EQ(Selected(0), (std::vector<int>{0, 10, 20}));
  // A band without Shift replaces it.
  mList->LeftDown(X(14), Y(2), false, false);
  mList->LeftUp(X(16), Y(2));
  EXPECT_TRUE(Selected(0).empty());
  EXPECT_EQ(Selected(1), (std::vector<int>{15}));
}

TEST_F(AnimWindowTest, DraggingATrackNameReordersTheTracks) {
  mList->LeftDown(50, Y(2), false, false);
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragTrack);
  // Above the first track: the line sits on the ruler's bottom.
  mList->MouseMove(50, Y(1) - 2);
  EXPECT_EQ(mList->GetDropRow(), 0);
  mList->LeftUp(50, Y(1) - 2);
  EXPECT_EQ(mList->GetDropRow(), CAnimList::kNoDrop);
  EXPECT_EQ(mList->GetRow(1).frames, (std::vector<int>{0, 15}));
  EXPECT_EQ(mList->GetRow(2).frames, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 15}));
}

TEST_F(AnimWindowTest, MiddleButtonCapturesTheSceneIntoTheKey) {
  MoveX(mCube, 9.0);
  mList->MiddleDown(X(10), Y(1));
  EXPECT_FALSE(mList->IsCursorShown());
  mScene->ApplyAnimFrame(10, nullptr);
  EXPECT_DOUBLE_EQ(XOf(mCube), 9.0);
  // On an empty cell nothing is captured.
  MoveX(mCube, 1.0);
  mList->MiddleDown(X(12), Y(1));
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 10, 20}));
}

TEST_F(AnimWindowTest, ContextMenusFollowTheCellAndRunTheirCommands) {
  mScene->SelectAllKeys(true);
  // An empty cell: every key deselected, the key items grayed.
  ASSERT_EQ(mList->PrepareContextAt(X(12), Y(1)), CAnimList::kKeyMenu);
  EXPECT_TRUE(Selected(0).empty());
  EXPECT_TRUE(Selected(1).empty());
  EXPECT_TRUE(mList->IsCursorShown());
  {
    std::unique_ptr<wxMenu> menu(mList->BuildContextMenu(CAnimList::kKeyMenu));
    EXPECT_FALSE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimApplyShape)));
    EXPECT_FALSE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimApplyShapeColumn)));
    EXPECT_TRUE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimAddKey)));
  }
  // Add a key there from the scene.
  MoveX(mCube, 4.0);
  mList->RunMenuCommand(kCmdAnimAddKey);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 10, 12, 20}));

  // A key: selected alone, the add items grayed, its transition marked.
  ASSERT_EQ(mList->PrepareContextAt(X(10), Y(1)), CAnimList::kKeyMenu);
  EXPECT_EQ(Selected(0), std::vector<int>{10});
  {
    std::unique_ptr<wxMenu> menu(mList->BuildContextMenu(CAnimList::kKeyMenu));
    EXPECT_FALSE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimAddKey)));
    EXPECT_FALSE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimAddKeyAllTracks)));
    EXPECT_TRUE(menu->IsChecked(CAnimList::MenuItemId(kCmdAnimMotionSmooth)));
  }
  mList->RunMenuCommand(kCmdAnimMotionEaseBoth);
  EXPECT_EQ(mScene->GetKeyTransition(10, 0), 2);
  EXPECT_TRUE(Selected(0).empty());

  // The whole right click through the popup hook: delete the key.
  CAnimList::sTrackPopup = [](CAnimList&, wxMenu& menu, const wxPoint&) {
    return menu.IsEnabled(CAnimList::MenuItemId(kCmdAnimDeleteKeys)) ? CAnimList::MenuItemId(kCmdAnimDeleteKeys) : 0;
  };
  mList->ContextMenuAt(X(12), Y(1));
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 10, 20}));
  EXPECT_FALSE(mList->IsCursorShown());

  // Select all, then scale from the first selected frame.
  mSink.answers[kCvDlgAnimWidth] = [](CvDialogData& d) {
    EXPECT_DOUBLE_EQ(d.Number("factor"), 1.0);
    d.Set("factor", 2.0);
    return true;
  };
  mList->RunMenuCommand(kCmdAnimSelectAllKeys);
  EXPECT_EQ(Selected(0), (std::vector<int>{0, 10, 20}));
  mList->RunMenuCommand(kCmdAnimScaleKeys);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 20, 40}));
  EXPECT_EQ(Frames(1), (std::vector<int>{0, 30}));
}

TEST_F(AnimWindowTest, NameMenuRenamesAndSetsTheExportChoices) {
  ASSERT_EQ(mList->PrepareContextAt(40, Y(2)), CAnimList::kNameMenu);
  EXPECT_FALSE(mList->IsCursorShown());
  mScene->SetExportPoseTarget(1);
  {
    std::unique_ptr<wxMenu> menu(mList->BuildContextMenu(CAnimList::kNameMenu));
    EXPECT_TRUE(menu->IsChecked(CAnimList::MenuItemId(kCmdAnimPoseLower)));
    EXPECT_FALSE(menu->IsChecked(CAnimList::MenuItemId(kCmdAnimPoseWhole)));
    EXPECT_FALSE(menu->IsChecked(CAnimList::MenuItemId(kCmdAnimBodyShape)));
    EXPECT_TRUE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimExportComposition)));
  }
  mList->RunMenuCommand(kCmdAnimBodyShape);
  EXPECT_EQ(mScene->GetExportBodyShape(), 1);
  mList->RunMenuCommand(kCmdAnimPoseWhole);
  EXPECT_EQ(mScene->GetExportPoseTarget(), -1);
  mList->RunMenuCommand(kCmdAnimResetSettings);
  EXPECT_EQ(mScene->GetExportPoseTarget(), 0);
  EXPECT_EQ(mScene->GetExportBodyShape(), 0);
  mDoc->mLocked = 1;
  {
    std::unique_ptr<wxMenu> menu(mList->BuildContextMenu(CAnimList::kNameMenu));
    EXPECT_FALSE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimExportComposition)));
    EXPECT_FALSE(menu->IsEnabled(CAnimList::MenuItemId(kCmdAnimExportObject)));
  }
  mDoc->mLocked = 0;

  mSink.answers[kCvDlgAnimObjName] = [](CvDialogData& d) {
    EXPECT_EQ(d.mTexts["name"], "");
    d.mTexts["name"] = "walker";
    return true;
  };
  mList->RunMenuCommand(kCmdAnimRename);
  char name[256] = {};
  mScene->GetAnimObjName(1, name);
  EXPECT_STREQ(name, "walker");
  mScene->GetAnimObjName(0, name);
  EXPECT_STREQ(name, "");
}

TEST_F(AnimWindowTest, ButtonsRefuseWithTheirMessages) {
  // Nothing selected: no animation object is made.
  mScene->SetAllObjectsSelected(false);
  mWindow->PressButton(CAnimDialog::kCreateObject);
  ASSERT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mSink.texts[0], Str(166));
  mWindow->PressButton(CAnimDialog::kDeleteObject);
  ASSERT_EQ(mSink.texts.size(), 2u);
  EXPECT_EQ(mSink.texts[1], Str(170));
  // No camera: no camera view.
  mWindow->PressButton(CAnimDialog::kCameraView);
  ASSERT_EQ(mSink.texts.size(), 3u);
  EXPECT_EQ(mSink.texts[2], Str(214));
  // Deleting the selected object's animation removes its row.
  mTetra->SetSelected(true);
  mWindow->PressButton(CAnimDialog::kDeleteObject);
  EXPECT_EQ(mScene->GetTrackCount(), 1);
  EXPECT_EQ(mList->RowCount(), 2);
  // Undo brings it back through the executor.
  mView->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(mScene->GetTrackCount(), 2);
  EXPECT_EQ(mList->RowCount(), 3);
}

TEST_F(AnimWindowTest, TheCameraButtonAddsAndRemovesTheCameraTrack) {
  CMorvexDoc::sCameraModelPath = MORVEX_CAMERA_MODEL;
  mWindow->PressButton(CAnimDialog::kCamera);
  ASSERT_EQ(mScene->GetTrackCount(), 3);
  EXPECT_EQ(mScene->GetCurrentAnimObj(), 0);
  bool camera = false;
  for (int row = 1; row < mList->RowCount(); ++row) camera = camera || mList->GetRow(row).name == "camera";
  EXPECT_TRUE(camera);
  // The camera view: the active view becomes the camera's.
  mSink.texts.clear();
  mWindow->PressButton(CAnimDialog::kCameraView);
  ASSERT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mSink.texts[0], Str(174));
  mWindow->PressButton(CAnimDialog::kCamera);
  EXPECT_EQ(mScene->GetTrackCount(), 2);
  EXPECT_EQ(mScene->GetCurrentAnimObj(), -1);
  EXPECT_EQ(mList->RowCount(), 3);
  CMorvexDoc::sCameraModelPath.clear();
}

TEST_F(AnimWindowTest, InMangaModeTheListIgnoresEveryInput) {
  mScene->SetMangaMode(true);
  EXPECT_FALSE(mList->IsUsable());
  mList->LeftDown(X(10), Y(0), false, false);
  EXPECT_EQ(mList->GetDragMode(), CAnimList::kDragNone);
  EXPECT_EQ(mScene->GetCurrentFrame(), 0);
  mList->LeftDown(X(10), Y(1), false, false);
  mList->LeftUp(X(14), Y(1));
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 10, 20}));
  mWindow->PressButton(CAnimDialog::kSettings);
  EXPECT_TRUE(mSink.dialogs.empty());
  mScene->SetMangaMode(false);
}

TEST_F(AnimWindowTest, SettingsMoveTheCurrentFrameToTheFrameCount) {
  mScene->SetCurrentFrame(40);
  mSink.answers[kCvDlgAnimSettings] = [](CvDialogData& d) {
    EXPECT_EQ(d.Int("frames"), 50);
    EXPECT_EQ(d.Int("current"), 40);
    d.Set("frames", 30);
    d.Set("fps", 24);
    d.Set("mode", 1);
    d.Set("from", 3);
    d.Set("to", 9);
    return true;
  };
  mWindow->PressButton(CAnimDialog::kSettings);
  EXPECT_EQ(mScene->GetFrameCount(false), 30);
  EXPECT_EQ(mScene->GetCurrentFrame(), 30);
  EXPECT_EQ(mScene->GetFps(), 24);
  int mode = 0, from = 0, to = 0;
  mScene->GetPlayRange(&mode, &from, &to);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(from, 3);
  EXPECT_EQ(to, 9);
  EXPECT_EQ(mList->GetFrameCount(), 30);
  EXPECT_EQ(mList->GetCurrentFrame(), 30);
}

TEST_F(AnimWindowTest, PreviewLoopsOverThePlayRangeKeepingSelectionAndUndo) {
  mScene->SetFps(15);
  mScene->SetPlayRange(1, 10, 80);  // the end lies past the 50 frames
  mScene->SetAllObjectsSelected(false);
  mTetra->SetSelected(true);
  std::vector<int> shown;
  int period = 0;
  CAnimPlayEasyDialog::sRun = [&](CAnimPlayEasyDialog& d) {
    period = CAnimPlayEasyDialog::PeriodFor(d.mFps);
    EXPECT_EQ(d.mStart, 9);
    EXPECT_EQ(d.mEnd, 50);
    for (int i = 0; i < 43; ++i) {
      d.OnTimer();
      shown.push_back(d.mCurrent);
      EXPECT_EQ(mList->GetCurrentFrame(), d.mCurrent);
    }
    return kIdOk;
  };
  mWindow->PressButton(CAnimDialog::kPreview);
  EXPECT_EQ(period, 66);
  ASSERT_EQ(shown.size(), 43u);
  EXPECT_EQ(shown.front(), 9);
  EXPECT_EQ(shown[40], 49);
  EXPECT_EQ(shown[41], 9);  // loops
  EXPECT_EQ(mScene->GetCurrentFrame(), 10);
  EXPECT_TRUE(mTetra->IsSelected());

  // Without tracks: message 176 and no dialog.
  CAnimPlayEasyDialog::sRun = [&](CAnimPlayEasyDialog&) {
    ADD_FAILURE() << "no preview without tracks";
    return kIdOk;
  };
  mScene->SelectAllKeys(false);
  mScene->SetAllObjectsSelected(true);
  mWindow->PressButton(CAnimDialog::kDeleteObject);
  ASSERT_EQ(mScene->GetTrackCount(), 0);
  mSink.texts.clear();
  mWindow->PressButton(CAnimDialog::kPreview);
  ASSERT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mSink.texts[0], Str(176));
}

// ---------------------------------------------------------------------------
// The player

TEST_F(AnimWindowTest, PlayerRendersTheRangeIntoAPrivateFolderSavesAndRemovesIt) {
  mScene->SetFps(10);
  mScene->SetPlayRange(1, 9, 12);
  mOut = std::filesystem::temp_directory_path() / ("anim_player_" + std::to_string(::getpid()));
  std::filesystem::create_directories(mOut);
  std::filesystem::path folder;
  CAnimShowDialog::sChooseSavePath = [this](const CvFileChoice& choice) {
    EXPECT_EQ(choice.mFileName, "movie");
    EXPECT_TRUE(choice.mSave);
    return mOut / "walk.gif";
  };
  bool ran = false;
  CAnimShowDialog::sRun = [&](CAnimShowDialog& player) {
    ran = true;
    folder = player.GetFolder();
    EXPECT_EQ(player.GetCount(), 4);
    EXPECT_EQ(player.GetRate(), 10);
    EXPECT_EQ(player.StoredFrames(), 4);
    EXPECT_GT(player.GetFrameWidth(), 100);
    EXPECT_GT(player.GetFrameHeight(), 100);
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (int n = 1000; n < 1004; ++n) EXPECT_TRUE(std::filesystem::exists(folder / (std::to_string(n) + ".png"))) << n;
    EXPECT_FALSE(player.IsSaved());
    player.PressButton(kIdOk);
    EXPECT_TRUE(player.IsSaved());
    player.SaveTo(mOut / "frames");
    player.SaveTo(mOut / "walk.swf");
    return kIdOk;
  };
  mWindow->PressButton(CAnimDialog::kReplay);
  ASSERT_TRUE(ran);
  // The GIF, the numbered pictures and the SWF movie.
  EXPECT_GT(std::filesystem::file_size(mOut / "walk.gif"), 100u);
  for (int n = 1000; n < 1004; ++n) EXPECT_TRUE(std::filesystem::exists(mOut / "frames" / (std::to_string(n) + ".bmp"))) << n;
  EXPECT_FALSE(std::filesystem::exists(mOut / "frames" / "1004.bmp"));
  EXPECT_GT(std::filesystem::file_size(mOut / "walk.swf"), 100u);
  // The player went, and its folder with it.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(mSink.texts.empty());
}

TEST_F(AnimWindowTest, PlayerRefusesMissingFramesAndAnimationsWithoutTracks) {
  // A frame folder whose frames are missing: message 33783, no player.
  std::string pattern = (std::filesystem::temp_directory_path() / "anim_missingXXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  {
    CAnimShowDialog player(mTop);
    player.SetFrames(2, 10, folder);
    EXPECT_FALSE(player.LoadFrames());
    ASSERT_EQ(mSink.texts.size(), 1u);
    EXPECT_EQ(mSink.texts[0], Str(33783));
    EXPECT_EQ(player.GetLoadError(), 33783);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  {
    // No frame at all: nothing to show, nothing said by the loader.
    CAnimShowDialog player(mTop);
    player.SetFrames(0, 10, {});
    EXPECT_FALSE(player.LoadFrames());
    EXPECT_EQ(mSink.texts.size(), 1u);
  }
  CAnimShowDialog::sRun = [](CAnimShowDialog&) {
    ADD_FAILURE() << "the player opened";
    return kIdOk;
  };
  // No tracks: message 176.
  mScene->SelectAllKeys(false);
  mScene->SetAllObjectsSelected(true);
  mWindow->PressButton(CAnimDialog::kDeleteObject);
  mSink.texts.clear();
  mWindow->PressButton(CAnimDialog::kReplay);
  ASSERT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mSink.texts[0], Str(176));
}

TEST_F(AnimWindowTest, PlaybackFollowsTheClockTheSliderAndTheButtons) {
  uint32_t tick = 5000;
  CvGetHost().tickCount = [&tick] { return tick; };
  mScene->SetFps(10);
  mScene->SetPlayRange(1, 1, 5);
  bool ran = false;
  mSink.answerOk = false;
  CAnimShowDialog::sRun = [&](CAnimShowDialog& player) {
    ran = true;
    // What the modal run does first, without its event loop: the ticks
    // below are the only ones.
    player.CreateControls();
    player.InitDialog();
    player.Show();
    EXPECT_EQ(player.GetCounter(), "");
    player.OnTimer();  // the first paint
    EXPECT_FALSE(player.GetDrawRect().IsEmpty());
    EXPECT_TRUE(player.GetShownBitmap().IsOk());
    EXPECT_EQ(player.SliderFromFrame(4), 100);
    EXPECT_EQ(player.FrameFromSlider(100), 4);
    EXPECT_EQ(player.FrameFromSlider(60), 2);
    // Stepping.
    player.PressButton(CAnimShowDialog::kNext);
    EXPECT_EQ(player.GetCurrent(), 1);
    EXPECT_EQ(player.GetSliderPos(), 25);
    EXPECT_EQ(player.GetCounter(), "2/5");
    player.PressButton(CAnimShowDialog::kPrevious);
    player.PressButton(CAnimShowDialog::kPrevious);
    EXPECT_EQ(player.GetCurrent(), 0);
    // Playing by the clock: 10 frames a second.
    player.PressButton(CAnimShowDialog::kPlay);
    EXPECT_TRUE(player.IsPlaying());
    tick += 250;
    player.OnTimer();
    EXPECT_EQ(player.GetCurrent(), 2);
    EXPECT_EQ(player.GetCounter(), "3/5");
    tick += 200;
    player.OnTimer();
    EXPECT_EQ(player.GetCurrent(), 4);
    // Past the last frame it starts again at once.
    tick += 100;
    player.OnTimer();
    EXPECT_EQ(player.GetCurrent(), 0);
    EXPECT_EQ(player.GetSliderPos(), 0);
    tick += 300;
    player.OnTimer();
    EXPECT_EQ(player.GetCurrent(), 3);
    // A rate out of range rewinds and stops updates until corrected.
    dynamic_cast<wxTextCtrl*>(player.FindItem(CAnimShowDialog::kRate))->SetValue("0");
    EXPECT_EQ(player.GetCurrent(), 0);
    EXPECT_EQ(player.GetCounter(), "1/5");
    player.PressButton(CAnimShowDialog::kPlay);
    tick += 500;
    player.OnTimer();
    EXPECT_EQ(player.GetCurrent(), 0);
    dynamic_cast<wxTextCtrl*>(player.FindItem(CAnimShowDialog::kRate))->SetValue("20");
    EXPECT_EQ(player.GetRate(), 20);
    // The slider is read on every eleventh tick and stops playback.
    player.PressButton(CAnimShowDialog::kPlay);
    dynamic_cast<wxSlider*>(player.FindItem(CAnimShowDialog::kSlider))->SetValue(75);
    for (int i = 0; i < 11; ++i) player.OnTimer();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetCurrent(), 3);
    // Leaving unsaved asks; Cancel keeps the player.
    player.PressButton(kIdCancel);
    EXPECT_EQ(mSink.questions.size(), 1u);
    EXPECT_TRUE(player.IsShown());
    mSink.answerOk = true;
    player.PressButton(kIdCancel);
    EXPECT_EQ(mSink.questions.size(), 2u);
    EXPECT_FALSE(player.IsShown());
    return kIdCancel;
  };
  mWindow->PressButton(CAnimDialog::kReplay);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(CAnimShowDialog::sLastRect.IsEmpty());
}

}  // namespace anim_window_test
