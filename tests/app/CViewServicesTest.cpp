// Services of the main view around the frame: the view's context menu (its
// rows, its item states from the view, opened by a right click and its
// background item opening the background grid), the background buttons of
// the display settings and of the new-document page (what they show, the
// grid's choices reaching them, what OK keeps), the swatch's status text
// and the numeric window refreshed from mouse moves over the view.
#include <unistd.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/menu.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "core/CvMClipboard.h"
#include "core/CvPrefs.h"
#include "platform/wx/CTableSheet.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CBgButton.h"
#include "ui/CColorGrid.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CNumInputDialog.h"
#include "ui/CPrefsSheet.h"
#include "ui/CToolDialog.h"
#include "ui/CvDialogBridgeUi.h"
#include "CvSheetTest.h"
#include "view/CvQView.h"

namespace view_services_test {

using apptest::App;

// The colour at a point of a bitmap.
wxColour PixelOf(const wxBitmap& bitmap, int x, int y) {
  // Converts the whole bitmap for a single pixel, which is fast enough for the few points a test
  // reads. The point must lie inside the bitmap.
  const wxImage image = bitmap.ConvertToImage();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Gives each test the running application with one fresh standard view, and puts back whatever
// outlives the test: the preferences, the palettes' visibility, the static hooks of the frame and
// the files written. Most tests register a closure for the next sheet, run the sheet, and check
// afterwards what the closure noted while it was open.
class ViewServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    mPrefs.Take();
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mView = apptest::NewStandardView();
    ASSERT_NE(mView, nullptr);
    mScene = mView->GetDocument()->GetDocObj();
    // Taken before any test changes a preference, and before the view tag is set below, so
    // TearDown undoes that too.
    mSavedPrefs = *gGlobals.mPrefs;
    // The display settings open on their display page.
    gGlobals.mPrefs->SetViewTag(1);
    // The palettes some tests show, to be put back as they were: left
    // shown, they would lie over the views of the tests after them.
    mPalettes = {dynamic_cast<wxWindow*>(gAppState.mToolPalette), CNumInputDialog::Get()};
    // A palette that does not exist is noted as not shown, which keeps the two vectors the same
    // length for the shared index in TearDown.
    for (wxWindow* w : mPalettes) mPalettesShown.push_back(w != nullptr && w->IsShown());
  }
  // Ends the setting aside of the tool windows first, so that the palettes' visibility noted in
  // SetUp has the last word. The hooks, the grid and the targets are cleared while the frame's
  // document is still open; the documents are closed after that.
  void TearDown() override {
    mAside.reset();
    for (size_t i = 0; i < mPalettes.size(); ++i) {
      if (mPalettes[i] != nullptr) mPalettes[i]->Show(mPalettesShown[i]);
    }
    CvSetBridgeDialogObserver(nullptr);
    // The hooks are static and the tests' lambdas capture local variables by reference, so a hook
    // left set would reach into a finished test.
    CMainFrame::sTrackContextMenu = nullptr;
    CMainFrame::sChoosePicture = nullptr;
    if (CGridMenu* grid = mFrame->GetColorMenu(2)) grid->Close();
    mFrame->SetViewSheetTarget(nullptr, nullptr);
    mFrame->SetNewDocTarget(nullptr, nullptr);
    // Assigns only the CvPrefsData part, which is all that SetUp saved; whatever CvPrefs adds to
    // it is left alone.
    static_cast<CvPrefsData&>(*gGlobals.mPrefs) = mSavedPrefs;
    App().CloseAllDocuments();
    mPrefs.Release();
    std::error_code ec;
    // With an error code given, a file that is already gone does not throw out of TearDown.
    for (const auto& file : mFiles) std::filesystem::remove(file, ec);
  }

  // Writes a 40 x 30 picture of one colour to the temporary directory and notes it for removal in
  // TearDown. The process id in the name keeps test runs at the same time from overwriting each
  // other's files. JPEG is lossy, so colours read back from it are compared with limits and not
  // exactly.
  std::string WriteJpeg(const std::string& name, unsigned char r, unsigned char g, unsigned char b) {
    // The handler is registered once per process; later calls find it.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
    wxImage image(40, 30);
    image.SetRGB(wxRect(0, 0, 40, 30), r, g, b);
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_JPEG));
    mFiles.push_back(path);
    return path.string();
  }
  // The tool windows (those the view's activation showed again, those
  // earlier tests left shown) must not lie over the points of the view the
  // pointer goes to; the frame is raised over any other window.
  void HideToolWindows() { mAside.emplace(); }
  // Sends the menu command straight to the frame's event handler, with no menu open, and then lets
  // the pending events run.
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    mFrame->GetEventHandler()->ProcessEvent(event);
    CvGuiTest::Pump();
  }

  CMainFrame* mFrame = nullptr;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvPrefsData mSavedPrefs;
  apptest::TestPrefs mPrefs;
  std::vector<wxWindow*> mPalettes;
  // Runs parallel to mPalettes: entry i tells whether palette i was shown at the start.
  std::vector<bool> mPalettesShown;
  std::vector<std::filesystem::path> mFiles;
  // Empty until HideToolWindows is called; TearDown resets it before it touches the palettes.
  std::optional<apptest::ToolWindowsAside> mAside;
};

// ---- The context menu ---------------------------------------------------------

TEST_F(ViewServicesTest, TheContextMenuHoldsTheViewsCommandsAndTheReferencePlanes) {
  mFrame->LoadViewContextMenu();
  wxMenu* menu = mFrame->GetViewContextMenu();
  ASSERT_NE(menu, nullptr);
  std::vector<int> ids;
  wxMenu* reference = nullptr;
  // Collects the ids of the plain rows in menu order. Separators are passed over and the submenu
  // is kept apart, so a row added, removed or moved makes the comparison below fail.
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    if (item->IsSubMenu()) {
      reference = item->GetSubMenu();
      EXPECT_EQ(item->GetItemLabelText(), wxString::FromUTF8("基準面"));
      continue;
    }
    ids.push_back(item->GetId());
  }
  const std::vector<int> expected = {kCmdCut,
                                     kCmdCopy,
                                     kCmdPaste,
                                     kCmdDuplicate,
                                     kCmdDelete,
                                     kCmdDisplayWire,
                                     kCmdDisplayPlainFaces,
                                     kCmdDisplayMeshFaces,
                                     kCmdDisplaySurfaceWire,
                                     kCmdDisplaySurface,
                                     kCmdDisplayFacets,
                                     kCmdDisplayManga,
                                     kCmdCelSettings,
                                     kCmdDisplaySettings,
                                     kCmdBackgroundColorMenu,
                                     kCmdHideSelected,
                                     kCmdHidePointsAndLines,
                                     kCmdHideMirror,
                                     kCmdUnhideAll};
  EXPECT_EQ(ids, expected);
  ASSERT_NE(reference, nullptr);
  std::vector<int> planes;
  for (wxMenuItem* item : reference->GetMenuItems()) planes.push_back(item->GetId());
  EXPECT_EQ(planes, (std::vector<int>{kCmdPlaneBottom, kCmdPlaneRight, kCmdPlaneLeft, kCmdPlaneScreen}));
  // Texts of the menu's own where it has them, else the main menus'.
  EXPECT_EQ(menu->FindItem(kCmdDuplicate)->GetItemLabelText(), wxString::FromUTF8("複製"));
  EXPECT_EQ(menu->FindItem(kCmdBackgroundColorMenu)->GetItemLabelText(), wxString::FromUTF8("背景顏色"));
  EXPECT_EQ(menu->FindItem(kCmdPlaneBottom)->GetItemLabelText(), wxString::FromUTF8("下面（XZ平面)"));
  // Only the start is compared, so the label may go on after this word.
  EXPECT_TRUE(menu->FindItem(kCmdCut)->GetItemLabelText().StartsWith(wxString::FromUTF8("剪切")));
}

TEST_F(ViewServicesTest, ARightClickOnTheViewOpensTheMenuWithTheViewsStates) {
  mView->GetQView()->SetDisplayMode(4);  // polygon faces and lines: item kCmdDisplayMeshFaces
  int opened = 0;
  std::vector<int> checked;
  bool hideEnabled = true;
  // Takes the place of showing the menu. The states are read inside the call, while the menu is
  // being offered, and only plain values are kept for the checks afterwards.
  CMainFrame::sTrackContextMenu = [&](wxMenu& menu, const wxPoint&) {
    ++opened;
    // Counts through the ids, so the display commands from wire to facets must stay consecutive
    // and each must have a row in the menu. The manga row is asked for separately below.
    for (int id = kCmdDisplayWire; id <= kCmdDisplayFacets; ++id) {
      if (menu.FindItem(id)->IsChecked()) checked.push_back(id);
    }
    if (menu.FindItem(kCmdDisplayManga)->IsChecked()) checked.push_back(kCmdDisplayManga);
    hideEnabled = menu.FindItem(kCmdHideSelected)->IsEnabled();
  };
  HideToolWindows();
  CvGuiTest::Click(mView, wxPoint(120, 100), wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return opened > 0; }));
  // The wait ends at the first opening; this also rules out a second one by then.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(checked, std::vector<int>{kCmdDisplayMeshFaces});
  // Nothing is selected: nothing to hide.
  EXPECT_FALSE(hideEnabled);
  // The grid under the background item is complete from the first menu on.
  EXPECT_EQ(mFrame->IsColorMenusBuilt(), 1);
}

TEST_F(ViewServicesTest, TheBackgroundItemOpensTheBackgroundGrid) {
  mFrame->LoadViewContextMenu();
  // Goes through the frame's command handling, as a choice of the item in the menu would.
  Command(kCmdBackgroundColorMenu);
  CGridMenu* grid = mFrame->GetColorMenu(2);
  ASSERT_NE(grid, nullptr);
  EXPECT_NE(grid->GetPopup(), nullptr);
  // Cell ids count as 14000 + 10 x first index + second index, so 14000 is cell (0, 0).
  EXPECT_NE(grid->FindItem(14000), nullptr);
}

// ---- Background buttons -------------------------------------------------------------

TEST_F(ViewServicesTest, TheDisplayButtonTakesAGridColourThatOkGivesTheView) {
  // A grey that differs from the colour chosen later, so the two cannot be confused at the button
  // or in the view.
  int grey[3] = {40, 40, 40};
  CvDisplaySettings record;
  // The current record is read and handed back unchanged, so only the background colour differs.
  mView->GetDisplaySettings(&record, nullptr, nullptr);
  mView->SetDisplaySettings(record, grey, nullptr);
  wxColour before, during, viewDuring;
  bool target = false;
  wxSize swatch;
  // Registered before the sheet is run, because CvRunDisplaySheet returns only when the sheet has
  // closed. The closure notes its findings in the locals above, which are checked after that.
  CvGuiTest::OnNextSheet<CTableSheet>([&](CTableSheet* sheet) {
    auto* button = dynamic_cast<CDisplayBgButton*>(sheet->GetPage(0)->FindItem(1083));
    ASSERT_NE(button, nullptr);
    target = mFrame->IsViewSheetOpen() != 0;
    swatch = button->GetSize();
    // The middle of the button is clear of the two frame lines along its edge.
    before = PixelOf(button->Render(), button->GetSize().x / 2, button->GetSize().y / 2);
    // Cell (3, 4) of the background grid: 008C00.
    ASSERT_TRUE(mFrame->HandleColorCommand(14034));
    // Rendered again after the grid command: 14034 is 14000 + 10 x 3 + 4, and the button must show
    // it before OK.
    during = PixelOf(button->Render(), button->GetSize().x / 2, button->GetSize().y / 2);
    int now[3];
    mView->GetQView()->GetBackgroundColour(&now[0], &now[1], &now[2]);
    viewDuring = wxColour(now[0], now[1], now[2]);
    // The frames: RGB(4, 0, 0) outside, white one pixel in.
    EXPECT_EQ(PixelOf(button->Render(), 0, 0), wxColour(4, 0, 0));
    EXPECT_EQ(PixelOf(button->Render(), 1, 1), *wxWHITE);
    sheet->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(mView));
  EXPECT_TRUE(target);
  // The view keeps the button's size in these statics, for the thumbnail of a background picture
  // that has to fit the button.
  EXPECT_EQ(CMorvexView::sBgSwatchWidth, swatch.x);
  EXPECT_EQ(CMorvexView::sBgSwatchHeight, swatch.y);
  EXPECT_EQ(before, wxColour(40, 40, 40));
  EXPECT_EQ(during, wxColour(0, 0x8C, 0));
  // The view waits for the sheet.
  EXPECT_EQ(viewDuring, wxColour(40, 40, 40));
  int after[3];
  mView->GetQView()->GetBackgroundColour(&after[0], &after[1], &after[2]);
  EXPECT_EQ(wxColour(after[0], after[1], after[2]), wxColour(0, 0x8C, 0));
  // Closing the sheet must also release the frame's target, or later grid choices would still go
  // to the sheet.
  EXPECT_EQ(mFrame->IsViewSheetOpen(), 0);
}

TEST_F(ViewServicesTest, APictureChosenWhileTheSheetIsOpenIsShownByTheButtonAndByTheViewAfterOk) {
  const std::string path = WriteJpeg("sheet_bg.jpg", 200, 30, 30);
  // Answers in place of the file dialog, with the path of the picture and true for a choice made.
  CMainFrame::sChoosePicture = [&](std::string& chosen) {
    chosen = path;
    return true;
  };
  wxColour shown;
  bool pictureInViewDuring = true;
  CvGuiTest::OnNextSheet<CTableSheet>([&](CTableSheet* sheet) {
    auto* button = dynamic_cast<CDisplayBgButton*>(sheet->GetPage(0)->FindItem(1083));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(mFrame->HandleColorCommand(14106));
    ASSERT_NE(mView->GetBackgroundThumb(), nullptr);
    // The thumbnail is as wide as the button, not 40 pixels like the file.
    EXPECT_EQ(mView->GetBackgroundThumb()->Width(), button->GetSize().x);
    shown = PixelOf(button->Render(), button->GetSize().x / 2, button->GetSize().y / 2);
    pictureInViewDuring = mView->GetQView()->GetBackgroundPicture() != nullptr;
    sheet->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(mView));
  // Wide limits round the written (200, 30, 30), since both JPEG and the scaling may shift the
  // values a little.
  EXPECT_GT(shown.Red(), 150);
  EXPECT_LT(shown.Green(), 80);
  EXPECT_FALSE(pictureInViewDuring);
  // OK hands the picture to the view, over white.
  const CvImage* picture = mView->GetQView()->GetBackgroundPicture();
  ASSERT_NE(picture, nullptr);
  // The width of the file, so the view has the picture itself and not the thumbnail.
  EXPECT_EQ(picture->mWidth, 40);
  int colour[3];
  mView->GetQView()->GetBackgroundColour(&colour[0], &colour[1], &colour[2]);
  // No part can exceed 255, so this sum is reached only when all three are 255.
  EXPECT_EQ(colour[0] + colour[1] + colour[2], 3 * 255);
}

TEST_F(ViewServicesTest, AGridColourOverAPictureRemovesItWhenTheSheetApplies) {
  const std::string path = WriteJpeg("view_bg.jpg", 30, 30, 200);
  // Loading alone is not enough: the picture reaches the view with ApplyBackgroundPicture below.
  ASSERT_EQ(mView->LoadBackgroundPicture(path), 1);
  mView->ApplyBackgroundPicture();
  ASSERT_NE(mView->GetQView()->GetBackgroundPicture(), nullptr);
  bool keptDuring = false;
  CvGuiTest::OnNextSheet<CTableSheet>([&](CTableSheet* sheet) {
    ASSERT_TRUE(mFrame->HandleColorCommand(14000 + 10 * 1 + 0));  // black
    // The copy goes at once, the view keeps showing the picture.
    keptDuring = mView->GetQView()->GetBackgroundPicture() != nullptr && mView->GetBackgroundThumb() == nullptr;
    sheet->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(mView));
  EXPECT_TRUE(keptDuring);
  EXPECT_EQ(mView->GetQView()->GetBackgroundPicture(), nullptr);
  int colour[3];
  mView->GetQView()->GetBackgroundColour(&colour[0], &colour[1], &colour[2]);
  // The parts are not negative, so a sum of 0 means that each is 0.
  EXPECT_EQ(colour[0] + colour[1] + colour[2], 0);
}

// Follows the button through three states in one sheet: the stored start colour, a grid colour,
// then a picture. Mode 0 stands for a colour and mode 1 for a picture, both in the frame and in
// mStartBk.
TEST_F(ViewServicesTest, TheNewDocumentButtonKeepsTheGridsColourOrPictureAsTheStartBackground) {
  const std::string path = WriteJpeg("start_bg.jpg", 20, 180, 20);
  CMainFrame::sChoosePicture = [&](std::string& chosen) {
    chosen = path;
    return true;
  };
  gGlobals.mPrefs->mStartBk = 0;
  gGlobals.mPrefs->mStartBkCol = {10, 20, 30};
  gGlobals.mPrefs->mPrefTag = 3;
  // The modes start at -1, which is neither colour nor picture, so the checks below fail if the
  // closure never ran.
  struct Seen {
    wxColour first, afterColour, afterPicture;
    int modeAfterColour = -1, modeAfterPicture = -1;
    bool thumb = false;
    int modeAtStart = -1;
    bool ok = false;
  } seen;
  CvGuiTest::OnNextSheet<CTableSheet>([&](CTableSheet* sheet) {
    auto* button = dynamic_cast<CNewDocBgButton*>(sheet->GetPage(2)->FindItem(1083));
    ASSERT_NE(button, nullptr);
    const wxPoint centre(button->GetSize().x / 2, button->GetSize().y / 2);
    seen.modeAtStart = mFrame->GetNewDocBgMode();
    seen.first = PixelOf(button->Render(), centre.x, centre.y);
    // 14000 + 10 x 7 + 4 = 14074, cell (7, 4).
    ASSERT_TRUE(mFrame->HandleColorCommand(14000 + 10 * 7 + 4));  // 9C00CE
    seen.afterColour = PixelOf(button->Render(), centre.x, centre.y);
    seen.modeAfterColour = mFrame->GetNewDocBgMode();
    ASSERT_TRUE(mFrame->HandleColorCommand(14106));
    seen.modeAfterPicture = mFrame->GetNewDocBgMode();
    // Only whether there is a thumbnail is noted, not the pointer, because the thumbnail is gone
    // once the page closes.
    seen.thumb = mFrame->GetNewDocBgThumb() != nullptr;
    seen.afterPicture = PixelOf(button->Render(), centre.x, centre.y);
    seen.ok = sheet->PressOK();
  });
  // The sheet works on a copy, while the checks below read the global preferences: what OK keeps
  // has to arrive there.
  CvPrefs copy(*gGlobals.mPrefs);
  ASSERT_EQ(CvRunPreferencesSheet(copy, mFrame), kIdOk);
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.modeAtStart, 0);
  EXPECT_EQ(seen.first, wxColour(10, 20, 30));
  EXPECT_EQ(seen.afterColour, wxColour(0x9C, 0x00, 0xCE));
  EXPECT_EQ(seen.modeAfterColour, 0);
  EXPECT_EQ(seen.modeAfterPicture, 1);
  EXPECT_TRUE(seen.thumb);
  EXPECT_GT(seen.afterPicture.Green(), 120);
  // OK keeps the picture as the start background, white behind it.
  EXPECT_EQ(gGlobals.mPrefs->mStartBk, 1);
  EXPECT_EQ(gGlobals.mPrefs->mStartBkPict, path);
  EXPECT_EQ(gGlobals.mPrefs->mStartBkCol.red + gGlobals.mPrefs->mStartBkCol.green + gGlobals.mPrefs->mStartBkCol.blue,
            3 * 255);
  // The page is gone: no target, no thumbnail.
  EXPECT_EQ(mFrame->GetNewDocBgThumb(), nullptr);
}

TEST_F(ViewServicesTest, APressOnABackgroundButtonOpensTheBackgroundGrid) {
  bool opened = false;
  CvGuiTest::OnNextSheet<CTableSheet>([&](CTableSheet* sheet) {
    wxWindow* button = sheet->GetPage(0)->FindItem(1083);
    ASSERT_NE(button, nullptr);
    // A real click on the button, where the other tests call HandleColorCommand directly.
    CvGuiTest::Click(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
    CGridMenu* grid = mFrame->GetColorMenu(2);
    // The grid may open only after some events have run, so the wait pumps them for up to two
    // seconds. The null test in the condition covers a frame that has no such grid.
    opened = CvGuiTest::PumpUntil([grid] { return grid != nullptr && grid->GetPopup() != nullptr; }, 2000);
    // The grid is closed and its events run before the sheet goes, so that no popup is left over a
    // closed sheet.
    if (grid != nullptr) grid->Close();
    CvGuiTest::Pump();
    sheet->PressCancel();
  });
  CvRunDisplaySheet(mView);
  EXPECT_TRUE(opened);
}

// ---- Swatch and numeric window -------------------------------------------------------

TEST_F(ViewServicesTest, TheSwatchShowsItsHelpWhileTheMouseIsOverIt) {
  auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette);
  ASSERT_NE(palette, nullptr);
  // Switched on for this test; TearDown puts the user's setting back.
  gGlobals.mPrefs->mDispHelpMess = 1;
  palette->Show();
  CMaterialSwatch* swatch = palette->GetSwatch();
  ASSERT_NE(swatch, nullptr);
  ASSERT_TRUE(CvGuiTest::PumpUntil([swatch] { return swatch->IsShownOnScreen(); }));
  // Shows another help text first, so the id waited for below cannot be left over from earlier.
  mFrame->ShowCommandHelp(33458);
  // Two moves, so that the second is a motion with the pointer already over the swatch.
  CvGuiTest::MoveTo(swatch, wxPoint(10, 10));
  CvGuiTest::MoveTo(swatch, wxPoint(20, 12));
  EXPECT_TRUE(CvGuiTest::PumpUntil([this] { return mFrame->GetLastHelpId() == CMaterialSwatch::kHelpText; }));
}

TEST_F(ViewServicesTest, TheSwatchShowsTheMaterialsBaseColour) {
  auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette);
  ASSERT_NE(palette, nullptr);
  CMaterialSwatch* swatch = palette->GetSwatch();
  ASSERT_NE(swatch, nullptr);
  // Cell (4, 5) of the material grid: 00CECE, opaque.
  double a[3], base[3], gloss = 0, opacity = 1, record[7];
  CvMClipboard& clip = CvMClipboard::Get();
  clip.GetMaterialParams(&a[0], &a[1], &a[2], &base[0], &base[1], &base[2], &gloss, &opacity, record);
  // Starts from known values: the base colour is kept, the opacity is 1 and no manga record is
  // given, so the swatch's middle depends on the grid colour alone.
  clip.SetMaterialParams(0.5, 0.5, 0.5, base[0], base[1], base[2], gloss, 1.0, nullptr);
  // The material grid counts from 12000 in the same way: 12000 + 10 x 4 + 5 = 12045.
  ASSERT_TRUE(mFrame->HandleColorCommand(12045));
  const wxImage picture = swatch->GetPicture().ConvertToImage();
  const int x = picture.GetWidth() / 2, y = picture.GetHeight() / 2;
  EXPECT_EQ(wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)), wxColour(0, 0xCE, 0xCE));
}

TEST_F(ViewServicesTest, TheSwatchShowsMangaColoursAsBandsAndIsFramed) {
  auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette);
  ASSERT_NE(palette, nullptr);
  CMaterialSwatch* swatch = palette->GetSwatch();
  ASSERT_NE(swatch, nullptr);
  ASSERT_TRUE(mFrame->HandleColorCommand(12045));  // a plain 00CECE, no texture
  double a[3], base[3], gloss = 0, opacity = 1, record[7];
  CvMClipboard& clip = CvMClipboard::Get();
  clip.GetMaterialParams(&a[0], &a[1], &a[2], &base[0], &base[1], &base[2], &gloss, &opacity, record);
  // Entries 1 to 3 are the dark colour and 4 to 6 the highlight, as parts of 1: 0.2 x 255 = 51
  // gives the (51, 0, 0) expected below, and (1, 1, 0) gives (255, 255, 0).
  const double manga[7] = {1.0, 0.2, 0.0, 0.0, 1.0, 1.0, 0.0};
  clip.SetMaterialParams(a[0], a[1], a[2], base[0], base[1], base[2], gloss, 1.0, manga);
  // The parameters were set on the clipboard directly, so the picture is rebuilt here before it is
  // read.
  swatch->Rebuild();
  const wxImage picture = swatch->GetPicture().ConvertToImage();
  auto at = [&picture](int x, int y) {
    // GetRGB turns the colour into one number, which a failed comparison can print.
    return wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)).GetRGB();
  };
  EXPECT_EQ(at(8, 17), wxColour(51, 0, 0).GetRGB());        // dark band
  EXPECT_EQ(at(27, 17), wxColour(0, 0xCE, 0xCE).GetRGB());  // the colour between
  EXPECT_EQ(at(45, 17), wxColour(255, 255, 0).GetRGB());    // highlight band
  EXPECT_EQ(at(0, 0), wxColour(4, 0, 0).GetRGB());
  EXPECT_EQ(at(1, 1), wxColour(255, 255, 255).GetRGB());
  // The opposite corner has the outer frame colour too, so the frame is not only drawn at the top
  // left.
  EXPECT_EQ(at(54, 34), wxColour(4, 0, 0).GetRGB());
}

TEST_F(ViewServicesTest, MovingOverTheViewGivesTheNumericWindowTheValuesItAskedFor) {
  CNumInputDialog* window = CNumInputDialog::Get();
  ASSERT_NE(window, nullptr);
  HideToolWindows();
  // Shown below the points the pointer goes to (none lower than 110).
  const wxPoint place = window->GetPosition();
  window->Move(mView->ClientToScreen(wxPoint(0, 140)));
  window->Show();
  ASSERT_TRUE(CvGuiTest::PumpUntil([window] { return window->IsShownOnScreen(); }));
  // A selected object gives the view something to report to the window.
  CvMMeshObj* mesh = apptest::AddShape(mScene, fixtures::Cube, {3.0, 1.5, -2.0}, 1.0);
  mesh->SetSelected(true);
  // A marker in every entry: any value the view delivers other than -99 shows up as a change.
  std::fill(std::begin(window->mScene), std::end(window->mScene), -99.0);
  ASSERT_TRUE(window->RequestRefresh());
  ASSERT_TRUE(CNumInputDialog::sRefreshPending);
  CvGuiTest::MoveTo(mView, wxPoint(100, 100));
  CvGuiTest::MoveTo(mView, wxPoint(130, 110));
  // The pending flag falls when a mouse move over the view has answered the request.
  ASSERT_TRUE(CvGuiTest::PumpUntil([] { return !CNumInputDialog::sRefreshPending; }));
  // The scene's values reached the window.
  EXPECT_NE(window->mScene[0], -99.0);
  // A hidden window drops the request.
  window->Hide();
  // Raises the flag by hand, as if a request had been made before the window was hidden.
  CNumInputDialog::sRefreshPending = true;
  // Only the first entry is marked again, since it is the only one checked below.
  window->mScene[0] = -99.0;
  CvGuiTest::MoveTo(mView, wxPoint(90, 80));
  CvGuiTest::MoveTo(mView, wxPoint(60, 70));
  EXPECT_TRUE(CvGuiTest::PumpUntil([] { return !CNumInputDialog::sRefreshPending; }));
  // The flag fell without a delivery: the marker must still be there exactly, so the move dropped
  // the request and did not answer it.
  EXPECT_EQ(window->mScene[0], -99.0);
  window->Move(place);
}

}  // namespace view_services_test
