// The main frame's colour grids and line-width menu: their cells, the
// command a click on a cell sends, what each command does to the active
// view, the shared material and the new-document background, and the
// status texts of the cells.
#include <unistd.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/statusbr.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "core/CvMClipboard.h"
#include "core/CvMLine.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CColorGrid.h"
#include "view/CvQView.h"

namespace color_menus_test {

using apptest::App;

// Each test starts with one new document holding one cube mesh and with freshly built colour
// menus. Click drives a menu through its real popup, and the tests then read the results from the
// mesh lines, the new-line style, the clipboard material, the view or the frame. Preferences, the
// new-line style and the frame's static hooks outlive a test, so SetUp saves what TearDown puts
// back or clears.
class ColorMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mSavedHelp = gGlobals.mPrefs->mDispHelpMess;
    mSavedColoring = gGlobals.mPrefs->mShowAttrCol;
    gGlobals.mPrefs->mShowAttrCol = 0;
    mSavedStyle = gAppState.mNewLineStyle;
    mView = apptest::NewStandardView();
    ASSERT_NE(mView, nullptr);
    mScene = mView->GetDocument()->GetDocObj();
    mMesh = apptest::AddShape(mScene, fixtures::Cube, {0.0, 0.0, 0.0}, 1.0);
    mFrame->BuildColorMenus();
  }
  void TearDown() override {
    // A failed assertion can leave a test with its popup still open, so every menu that exists is
    // closed here; closing comes first, while the document is still there.
    for (int i = 0; i < 4; ++i) {
      if (CGridMenu* menu = mFrame->GetColorMenu(i)) menu->Close();
    }
    mFrame->SetNewDocTarget(nullptr, nullptr);
    // The tests install lambdas that capture their own locals by reference. Those locals are gone
    // once the test body returns, so the hooks must not stay set for a later test.
    CMainFrame::sChooseColor = nullptr;
    CMainFrame::sChoosePicture = nullptr;
    CMainFrame::sAskLineWidth = nullptr;
    gGlobals.mPrefs->mDispHelpMess = mSavedHelp;
    gGlobals.mPrefs->mShowAttrCol = mSavedColoring;
    gAppState.mNewLineStyle = mSavedStyle;
    App().CloseAllDocuments();
    std::error_code ec;
    // The overload taking an error code does not throw, so a file that was never written cannot
    // break the teardown.
    for (const auto& file : mFiles) std::filesystem::remove(file, ec);
  }

  // Opens menu `which` and clicks the item `id` as the mouse would.
  void Click(int which, int id) {
    CGridMenu* menu = mFrame->GetColorMenu(which);
    ASSERT_NE(menu, nullptr);
    mFrame->ShowColorMenu(which, wxPoint(100, 100));
    CvGuiTest::Pump();
    ASSERT_NE(menu->GetPopup(), nullptr);
    const CGridMenu::Item* item = menu->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    // The hit test must give back this very item at its centre; otherwise the click below would
    // land on another cell and the test would blame the wrong command.
    ASSERT_EQ(menu->ItemAt(item->rect.GetPosition() + wxPoint(item->rect.width / 2, item->rect.height / 2)), item);
    menu->GetPopup()->ClickAt(item->rect.GetPosition() + wxPoint(item->rect.width / 2, item->rect.height / 2));
    EXPECT_EQ(menu->GetPopup(), nullptr);
    CvGuiTest::Pump();
  }
  std::vector<int> LineColours() const {
    std::vector<int> out;
    for (CvMLine* l = mMesh->mLines->First(); l != nullptr; l = l->Next()) {
      // Packs red, green and blue into one number, so that 0x00, 0xCE, 0xCE compares equal to the
      // literal 0x00CECE.
      out.push_back(l->mColor[0] << 16 | l->mColor[1] << 8 | l->mColor[2]);
    }
    return out;
  }
  std::vector<int> LineWidths() const {
    std::vector<int> out;
    for (CvMLine* l = mMesh->mLines->First(); l != nullptr; l = l->Next()) out.push_back(l->GetWidth());
    return out;
  }
  std::string WriteJpeg(const std::string& name) {
    // wxImage takes ownership of the handler and keeps it for the whole process, so it is added
    // only when none is registered yet.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
    wxImage image(32, 24);
    image.SetRGB(wxRect(0, 0, 32, 24), 20, 120, 220);
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's picture.
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_JPEG));
    // Recorded even when saving failed, since the expectation above does not return; TearDown
    // removes whatever is there.
    mFiles.push_back(path);
    return path.string();
  }

  CMainFrame* mFrame = nullptr;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mMesh = nullptr;
  int mSavedHelp = 1;
  int mSavedColoring = 0;
  CvMLineStyle mSavedStyle;
  std::vector<std::filesystem::path> mFiles;
};

TEST_F(ColorMenusTest, GridsHoldTheirCellsAndPictureCells) {
  struct Case {
    int which, base;
    bool image, manga;
  };
  // Ids are the base plus ten times the column plus the row. From base + 100 come the extra cells:
  // 102 to 105 in each of the three menus, 106 to 109 only where `image` is set, 115 only where
  // `manga` is. So 14107 exists and 13107 does not.
  for (const Case& c : {Case{0, 12000, true, true}, Case{1, 13000, false, false}, Case{2, 14000, true, false}}) {
    SCOPED_TRACE(c.base);
    CGridMenu* menu = mFrame->GetColorMenu(c.which);
    int cells = 0;
    for (int j = 0; j < 9; ++j) {
      for (int k = 0; k < 9; ++k) {
        const CGridMenu::Item* item = menu->FindItem(c.base + 10 * j + k);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->value, CvMenuColor(j, k));
        // The first cell of each column but the first carries the break that starts a new column.
        EXPECT_EQ(item->menuBreak, k == 0 && j > 0);
        ++cells;
      }
    }
    EXPECT_EQ(cells, 81);
    for (int b = 2; b <= 5; ++b) EXPECT_NE(menu->FindItem(c.base + 100 + b), nullptr);
    for (int b = 6; b <= 9; ++b) EXPECT_EQ(menu->FindItem(c.base + 100 + b) != nullptr, c.image);
    EXPECT_EQ(menu->FindItem(c.base + 115) != nullptr, c.manga);
  }
  EXPECT_EQ(CvMenuColor(0, 0), CvRgb(255, 255, 255));
  EXPECT_EQ(CvMenuColor(1, 2), CvRgb(0x9C, 0x31, 0x00));
  EXPECT_EQ(CvMenuColor(8, 4), CvRgb(0xFF, 0x00, 0x9C));
  // Every colour cell of a column lies below the one before, columns side
  // by side; gaps are not picked.
  CGridMenu* line = mFrame->GetColorMenu(1);
  // This test never opens the menu, so the cells are laid out explicitly before their rectangles
  // are read.
  line->Layout();
  EXPECT_EQ(line->FindItem(13001)->rect.x, line->FindItem(13000)->rect.x);
  EXPECT_GT(line->FindItem(13001)->rect.y, line->FindItem(13000)->rect.GetBottom());
  EXPECT_GT(line->FindItem(13010)->rect.x, line->FindItem(13000)->rect.x);
  const wxRect first = line->FindItem(13000)->rect;
  // GetBottom is the last pixel row inside the cell, so two further down is already in the gap.
  EXPECT_EQ(line->ItemAt(wxPoint(first.x + 3, first.GetBottom() + 2)), nullptr);
}

TEST_F(ColorMenusTest, LineColourCellAppliesToTheSelectionAndToNewLines) {
  mScene->SelectAllObjects(false);
  mMesh->SetSelected(true);
  Click(1, 13000 + 10 * 4 + 5);  // 00CECE
  for (int c : LineColours()) EXPECT_EQ(c, 0x00CECE);
  EXPECT_EQ(gAppState.mNewLineStyle.mColor[1], 0xCE);
  EXPECT_NE(mView->GetDocument()->mModified, 0);
  mScene->UndoRedo(false);
  // Nothing selected: only new lines take the colour.
  mScene->SelectAllObjects(false);
  // Read just before the click, so the comparison does not depend on what the undo step left in
  // the lines.
  const auto before = LineColours();
  Click(1, 13000 + 10 * 5 + 0);  // 737373
  EXPECT_EQ(LineColours(), before);
  EXPECT_EQ(gAppState.mNewLineStyle.mColor[0], 0x73);
  // The colour-dialog cell opens on the background colour.
  uint32_t asked = 0;
  CMainFrame::sChooseColor = [&](uint32_t& colour) {
    asked = colour;
    colour = CvRgb(1, 2, 3);
    return true;
  };
  // A colour unlike the others in this test, so the value handed to the hook can only have come
  // from here.
  mFrame->SetBackgroundColor(wxColour(9, 8, 7));
  Click(1, 13104);
  EXPECT_EQ(asked, CvRgb(9, 8, 7));
  EXPECT_EQ(gAppState.mNewLineStyle.mColor[2], 3);
}

TEST_F(ColorMenusTest, WidthMenuEntriesAndTheCustomWidth) {
  CLineWidthMenu* widths = dynamic_cast<CLineWidthMenu*>(mFrame->GetColorMenu(3));
  ASSERT_NE(widths, nullptr);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(widths->FindItem(15000 + i)->value, static_cast<uint32_t>(CLineWidthMenu::kWidths[i]));
  EXPECT_EQ(widths->FindItem(15013)->text, CvWxLoadString(15013));
  int top = 0, bottom = 0;
  CLineWidthMenu::BarExtent(wxRect(0, 30, 80, 15), 0, &top, &bottom);
  EXPECT_EQ(top, bottom);
  CLineWidthMenu::BarExtent(wxRect(0, 30, 80, 15), 24, &top, &bottom);
  EXPECT_EQ(bottom - top, 10);
  // The bar is centred: the middle of the rectangle is 30 + 15 / 2 = 37 in whole numbers, and a
  // bar 10 high starts 5 above it, at 32.
  EXPECT_EQ(top, 37 - 5);

  mScene->SelectAllObjects(false);
  Click(3, 15005);  // 6 pt
  EXPECT_EQ(gAppState.mNewLineStyle.mWidth, 6);
  mMesh->SetSelected(true);
  Click(3, 15012);  // 24 pt
  for (int w : LineWidths()) EXPECT_EQ(w, 24);
  // Unlike a colour, a width chosen with a selection goes to the selected lines only; the 6 set
  // while nothing was selected stays for new lines.
  EXPECT_EQ(gAppState.mNewLineStyle.mWidth, 6);

  int shown = -1;
  CMainFrame::sAskLineWidth = [&](int& width) {
    shown = width;
    width = 7;
    return true;
  };
  Click(3, 15013);
  // The question opens on 10, neither the 24 of the selected lines nor the 6 of new lines.
  EXPECT_EQ(shown, 10);
  for (int w : LineWidths()) EXPECT_EQ(w, 7);
}

TEST_F(ColorMenusTest, CellsShowTheirColourInTheStatusBar) {
  gGlobals.mPrefs->mDispHelpMess = 1;
  CGridMenu* material = mFrame->GetColorMenu(0);
  mFrame->ShowColorMenu(0, wxPoint(100, 100));
  CvGuiTest::Pump();
  ASSERT_NE(material->GetPopup(), nullptr);
  const wxRect white = material->FindItem(12000)->rect;
  material->GetPopup()->MoveTo(white.GetPosition() + wxPoint(3, 3));
  EXPECT_EQ(material->GetSelected(), 12000);
  EXPECT_EQ(mFrame->GetStatusBar()->GetStatusText(0), CvWxLoadString(33721) + "  R:255  G:255  B:255");
  const wxRect dialog = material->FindItem(12103)->rect;
  material->GetPopup()->MoveTo(dialog.GetPosition() + wxPoint(3, 3));
  EXPECT_EQ(mFrame->GetLastHelpId(), 33463);
  mFrame->ShowMenuItemHelp(14100);
  // One space here and two below: the differing lengths show that each call wrote its own text.
  EXPECT_EQ(mFrame->GetStatusBar()->GetStatusText(0), " ");
  mFrame->ShowMenuItemHelp(12115);
  EXPECT_EQ(mFrame->GetStatusBar()->GetStatusText(0), "  ");
  material->Close();
}

TEST_F(ColorMenusTest, MaterialCellGivesThePlainColour) {
  // Id 12024, column 2, row 4. Its channels 255, 255, 0 reach the clipboard as fractions 1, 1, 0.
  Click(0, 12000 + 10 * 2 + 4);  // FFFF00
  double a[3], base[3], gloss, opacity, record[7];
  CvMClipboard::Get().GetMaterialParams(&a[0], &a[1], &a[2], &base[0], &base[1], &base[2], &gloss, &opacity, record);
  EXPECT_DOUBLE_EQ(base[0], 1.0);
  EXPECT_DOUBLE_EQ(base[1], 1.0);
  EXPECT_DOUBLE_EQ(base[2], 0.0);
  EXPECT_LT(record[0], 0.0);
  EXPECT_FALSE(CvMClipboard::Get().HasMaterialTexture());
  EXPECT_EQ(mFrame->GetMaterialColor(), wxColour(255, 255, 0));
}

TEST_F(ColorMenusTest, BackgroundGoesToTheViewOrTheNewDocumentPage) {
  CvQView* q = mView->GetQView();
  const std::string jpeg = WriteJpeg("newdoc.JPG");
  CMainFrame::sChoosePicture = [&](std::string& path) {
    path = jpeg;
    return true;
  };
  // The view: a picture shown over white, then a colour that removes it.
  Click(2, 14107);
  ASSERT_NE(q->GetBackgroundPicture(), nullptr);
  EXPECT_EQ(q->GetBackgroundPicturePath(), jpeg);
  Click(2, 14000 + 10 * 5 + 3);  // 0063FF
  EXPECT_EQ(q->GetBackgroundPicture(), nullptr);
  int r = 0, g = 0, b = 0;
  q->GetBackgroundColour(&r, &g, &b);
  // The extra parentheses keep the commas of the brace lists from being read as separators of
  // macro arguments.
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x00, 0x63, 0xFF}));
  EXPECT_EQ(mFrame->GetBackgroundColor(), wxColour(0x00, 0x63, 0xFF));

  // The new-document page: the view is not touched.
  wxWindow page(mFrame, wxID_ANY);
  // While a target is set, clicks in the background menu change the frame's new-document settings
  // instead of the active view.
  mFrame->SetNewDocTarget(&page, &page);
  Click(2, 14106);
  EXPECT_EQ(mFrame->GetNewDocBgMode(), 1);
  EXPECT_EQ(mFrame->GetNewDocBgPath(), jpeg);
  ASSERT_NE(mFrame->GetNewDocBgThumb(), nullptr);
  EXPECT_EQ(mFrame->GetNewDocBgThumb()->Width(), 51);
  // Choosing a picture also resets the frame's background colour, which was 0063FF until now, to
  // white.
  EXPECT_EQ(mFrame->GetBackgroundColor(), *wxWHITE);
  EXPECT_EQ(q->GetBackgroundPicture(), nullptr);
  Click(2, 14000);
  EXPECT_EQ(mFrame->GetNewDocBgMode(), 0);
  EXPECT_TRUE(mFrame->GetNewDocBgPath().empty());
  EXPECT_EQ(mFrame->GetNewDocBgThumb(), nullptr);
  q->GetBackgroundColour(&r, &g, &b);
  EXPECT_EQ(b, 0xFF);
  // `page` is a local window destroyed at the end of this body, before TearDown runs, so the frame
  // must let go of it here.
  mFrame->SetNewDocTarget(nullptr, nullptr);
}

}  // namespace color_menus_test
