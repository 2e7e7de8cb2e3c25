// What a user meets first, through the real application and its main frame:
// files dropped on the frame, the exports with a scale, the player
// while the main frame is minimised, the picture on the clipboard, the Help
// items, the menus' texts, the tool windows' texts and buttons, the colour
// popups' Esc and the printer set-up.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewFile.h"
#include "platform/wx/CvWxChoosers.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxStrings.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxPrint.h"
#include "scene/CvMDocObj.h"
#include "app/CSplashWnd.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "ui/CAnimShowDialog.h"
#include "ui/CNumInputDialog.h"
#include "ui/CColorGrid.h"
#include "ui/CToolButton.h"
#include "ui/CToolDialog.h"
#include "ui/CvToolWindow.h"

namespace app_windows_test {

namespace fs = std::filesystem;
using apptest::App;
using apptest::TakeBoxes;

class AppWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mFolder = apptest::NewTestFolder();
  }
  void TearDown() override {
    App().CloseAllDocuments();
    CMorvexApp::sHelpFolder.clear();
    CMorvexApp::sOpenHelpPage = nullptr;
    TakeBoxes();
  }

  // A standard document holding a cube, its view active.
  CMorvexView* CubeView() {
    CMorvexView* view = apptest::NewStandardView();
    if (view != nullptr) {
      apptest::AddShape(view->GetDocument()->GetDocObj(), fixtures::Cube, {0.0, 0.0, 0.0}, 1.0);
      view->Render();
    }
    return view;
  }

  CMainFrame* mFrame = nullptr;
  fs::path mFolder;
};

TEST_F(AppWindowsTest, FilesDroppedOnTheMainFrameOpenAsFileOpenOpensThem) {
  CMorvexDoc* doc = apptest::NewStandardDocument();
  ASSERT_NE(doc, nullptr);
  apptest::AddShape(doc->GetDocObj(), fixtures::Cube, {0.0, 0.0, 0.0}, 1.0);
  doc->mModified = 1;
  const int children = doc->GetDocObj()->GetTopChildCount();
  const fs::path saved = mFolder / "dropped.qzt";
  ASSERT_TRUE(doc->OnSaveDocument(saved));
  App().CloseAllDocuments();
  ASSERT_TRUE(App().GetDocuments().empty());

  // The frame takes drops (what the desktop's drag-and-drop reaches); a
  // name that is no file is passed over.
  auto* target = dynamic_cast<wxFileDropTarget*>(mFrame->GetDropTarget());
  ASSERT_NE(target, nullptr);
  wxArrayString files;
  files.Add(wxString::FromUTF8((mFolder / "missing.qzt").string()));
  files.Add(wxString::FromUTF8(saved.string()));
  EXPECT_TRUE(target->OnDropFiles(20, 20, files));
  CvGuiTest::Pump();
  ASSERT_EQ(App().GetDocuments().size(), 1u);
  CMorvexDoc* opened = App().GetDocuments().front().get();
  EXPECT_EQ(opened->GetPathName(), saved);
  EXPECT_EQ(opened->GetDocObj()->GetTopChildCount(), children);
  EXPECT_EQ(App().GetActiveDocument(), opened);
  EXPECT_TRUE(TakeBoxes().empty());
}

using testsupport::ReadBytes;

// A document saved, opened again, its window used as a user meets it
// (activated, drawn, idle passes run) and saved again writes the same
// file, byte for byte, the package and its pictures with it.
TEST_F(AppWindowsTest, SavingAReopenedDocumentWritesTheSameFile) {
  for (const int compressed : {0, 1}) {
    SCOPED_TRACE(compressed);
    CMorvexView* view = apptest::NewStandardView();
    ASSERT_NE(view, nullptr);
    CMorvexDoc* doc = view->GetDocument();
    doc->GetDocObj()->mCompressedSave = compressed;
    // Saved before any window asked the scene about its selection.
    apptest::AddShape(doc->GetDocObj(), fixtures::Cube, {0.0, 0.0, 0.0}, 1.0);
    doc->mModified = 1;
    const fs::path first = mFolder / ("first" + std::to_string(compressed) + ".qzt");
    const fs::path second = mFolder / ("second" + std::to_string(compressed) + ".qzt");
    ASSERT_TRUE(doc->OnSaveDocument(first));
    App().CloseAllDocuments();

    CMorvexDoc* again = App().OpenDocumentFile(first);
    ASSERT_NE(again, nullptr);
    CMorvexView* reopened = again->GetFirstView();
    ASSERT_NE(reopened, nullptr);
    // Another document's window comes in front and goes again.
    reopened->GetParentFrame()->Activate();
    CvGuiTest::Pump();
    reopened->Render();
    ASSERT_NE(apptest::NewStandardView(), nullptr);
    CvGuiTest::Pump();
    reopened->GetParentFrame()->Activate();
    CvGuiTest::Pump();
    ASSERT_EQ(mFrame->GetActiveView(), reopened);
    reopened->Render();
    CvGuiTest::Pump();
    EXPECT_FALSE(again->IsModified());
    ASSERT_TRUE(again->OnSaveDocument(second));
    const std::vector<char> a = ReadBytes<char>(first), b = ReadBytes<char>(second);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    EXPECT_TRUE(a == b) << "first difference at byte " << at << " of " << a.size() << " and " << b.size();
    EXPECT_TRUE(TakeBoxes().empty());
    App().CloseAllDocuments();
  }
}

TEST_F(AppWindowsTest, EveryExportWithAScaleFieldWritesWithTheScaleItStartsWith) {
  CMorvexView* view = CubeView();
  ASSERT_NE(view, nullptr);
  const float savedScale = gAppState.mExportScale;
  gAppState.mExportScale = 2.5f;
  auto& chooser = CmdScaledFileChooser();
  const auto saved = chooser;
  // The chooser accepted as it opens: the name it proposes, the scale it
  // shows.
  double shown = 0.0;
  chooser = [this, &shown](const CvFileChoice& choice, double& scale, int*) {
    shown = scale;
    return mFolder / ("out." + choice.mDefaultExt);
  };
  for (int id : {kCmdExportDxf, kCmdExportLwo, kCmdExportLwo2, kCmdExportVrml1, kCmdExportVrml2, kCmdExportQvk,
                 kCmdExport3ds, kCmdExportObj, kCmdExportHomeScene, kCmdExportBac, kCmdExportDirectX}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(view->OnFileCommand(id));
    EXPECT_DOUBLE_EQ(shown, id == kCmdExportHomeScene ? 0.01 : 2.5);
    EXPECT_TRUE(TakeBoxes().empty());
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(mFolder)) written.push_back(entry.path());
    // (The phone model writes its textures beside it.)
    ASSERT_FALSE(written.empty());
    EXPECT_GT(fs::file_size(mFolder / ("out." + std::string(CmdFindFileDialog(id)->ext))), 0u);
    for (const fs::path& file : written) fs::remove_all(file);
    EXPECT_FLOAT_EQ(gAppState.mExportScale, id == kCmdExportHomeScene ? 0.01f : 2.5f);
    gAppState.mExportScale = 2.5f;
  }
  chooser = saved;
  gAppState.mExportScale = savedScale;
}

TEST_F(AppWindowsTest, ThePlayerStaysUpWhileTheMainFrameIsMinimised) {
  // Two frames of a movie in the player's own folder.
  const fs::path frames = mFolder / "frames";
  fs::create_directories(frames);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  for (int n = 1000; n < 1002; ++n) {
    wxImage picture(64, 48);
    picture.SetRGB(wxRect(0, 0, 64, 48), 40, n == 1000 ? 90 : 200, 160);
    ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8((frames / (std::to_string(n) + ".png")).string()), wxBITMAP_TYPE_PNG));
  }
  testsupport::RecordingDialogs sink;
  sink.askAnswer = kCvAnswerOk;
  CAnimShowDialog player(nullptr);
  player.SetFrames(2, 10, frames);
  ASSERT_TRUE(player.LoadFrames());
  bool checked = false;
  const int result = CvGuiTest::RunModal(&player, [&player] { return player.DoModal(); }, [&] {
    CvGuiTest::Pump(10);
    // The main frame was minimised; the player is no window of it.
    EXPECT_TRUE(player.MinimisedMain());
    EXPECT_EQ(player.GetParent(), nullptr);
    EXPECT_TRUE(player.HasFlag(wxDIALOG_NO_PARENT));
    EXPECT_TRUE(player.IsShownOnScreen());
    // The five buttons with their texts, none cut, and the slider.
    const int buttons[] = {CAnimShowDialog::kPlay, CAnimShowDialog::kStop, CAnimShowDialog::kRewind,
                           CAnimShowDialog::kPrevious, CAnimShowDialog::kNext, CAnimShowDialog::kFit,
                           kIdOk, kIdCancel};
    for (int id : buttons) {
      auto* button = dynamic_cast<wxButton*>(player.FindItem(id));
      ASSERT_NE(button, nullptr) << id;
      EXPECT_FALSE(button->GetLabel().empty()) << id;
      EXPECT_TRUE(button->IsShownOnScreen()) << id;
      EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << id;
      EXPECT_GE(button->GetSize().y, button->GetBestSize().y) << id;
      EXPECT_TRUE(player.GetClientRect().Contains(button->GetRect())) << id;
    }
    auto* slider = dynamic_cast<wxSlider*>(player.FindItem(CAnimShowDialog::kSlider));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsShownOnScreen());
    EXPECT_GE(slider->GetSize().y, slider->GetBestSize().y);
    EXPECT_TRUE(player.GetClientRect().Contains(slider->GetRect()));
    checked = true;
    // Leaving (unsaved: the question is answered OK) restores the frame.
    player.PressButton(kIdCancel);
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(result, kIdCancel);
  EXPECT_FALSE(player.MinimisedMain());
  EXPECT_FALSE(mFrame->IsIconized());
}

// Body mode hides the library and keeps it hidden, whether or not a
// standard document's window was active before; the shown flag the
// preferences keep is the user's.
TEST_F(AppWindowsTest, WindowsTheBodyWizardHidAreKeptAsTheUserLeftThem) {
  ASSERT_NE(gAppState.mLibraryWindow, nullptr);
  wxWindow* library = gAppState.mLibraryWindow->AsWindow();
  for (const bool standardFirst : {false, true}) {
    SCOPED_TRACE(standardFirst ? "after a standard document" : "alone");
    if (standardFirst) {
      ASSERT_NE(apptest::NewStandardView(), nullptr);
    }
    library->Show();
    gAppState.mShown.mLibrary = 1;
    // The user sees it before starting body mode (a window hidden before
    // the desktop has mapped it is reported shown again once it maps).
    CvGuiTest::PumpUntil([&] { return library->IsShownOnScreen(); });
    CvGuiTest::Pump();
    App().OnFileNewMode(3);
    CvGuiTest::Pump();
    ASSERT_EQ(gAppState.mBodyWizardActive, 1);
    EXPECT_FALSE(library->IsShown());
    // The preferences kept now (as at the end of the session) keep it shown.
    gGlobals.mPrefs->nLib = 0;
    EXPECT_TRUE(gGlobals.mPrefs->Save());
    EXPECT_EQ(gGlobals.mPrefs->nLib, 1);
    // One the user closed stays closed.
    gAppState.mShown.mLibrary = 0;
    EXPECT_TRUE(gGlobals.mPrefs->Save());
    EXPECT_EQ(gGlobals.mPrefs->nLib, 0);
    App().CloseAllDocuments();
    CvGuiTest::Pump();
    library->Hide();
  }
}

TEST_F(AppWindowsTest, CopyImagePutsADecodablePngOnTheClipboard) {
  CMorvexView* view = CubeView();
  ASSERT_NE(view, nullptr);
  // The handler is not there before (the program adds it when it needs it).
  if (wxImageHandler* png = wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::RemoveHandler(png->GetName());
  view->ExecuteCommand(kCmdCopyImage);
  CvGuiTest::Pump();
  EXPECT_TRUE(TakeBoxes().empty());
  ASSERT_TRUE(wxTheClipboard->Open());
  const wxDataFormat pngFormat("image/png");
  EXPECT_TRUE(wxTheClipboard->IsSupported(pngFormat));
  wxCustomDataObject data(pngFormat);
  const bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  ASSERT_GT(data.GetSize(), 8u);
  const auto* bytes = static_cast<const unsigned char*>(data.GetData());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 3), "PNG");
  wxMemoryInputStream in(bytes, data.GetSize());
  wxImage decoded;
  ASSERT_TRUE(decoded.LoadFile(in, wxBITMAP_TYPE_PNG));
  const wxSize client = view->GetClientSize();
  EXPECT_EQ(decoded.GetWidth(), client.x);
  EXPECT_GT(decoded.GetHeight(), client.y / 2);
  EXPECT_LE(decoded.GetHeight(), client.y);
}

TEST_F(AppWindowsTest, EachHelpItemOpensItsPageOrSaysTheHelpIsNotInstalled) {
  // The pages the build put beside the program.
  const fs::path shipped = MORVEX_HELP_FOLDER;
  EXPECT_EQ(CMorvexApp::HelpFolderOf(shipped.parent_path()), shipped);
  CMorvexApp::sHelpFolder = shipped;
  std::vector<fs::path> opened;
  CMorvexApp::sOpenHelpPage = [&opened](const fs::path& page) { opened.push_back(page); };
  const int items[] = {kCmdManualBasic, kCmdManualApplied, kCmdDemo1,     kCmdDemo2,   kCmdDemo3,
                       kCmdDemo4,       kCmdDemo5,         kCmdDemoNotes, kCmdBodyHelp};
  for (int id : items) {
    ASSERT_TRUE(App().OnCommand(id));
    ASSERT_EQ(opened.size(), 1u) << id;
    EXPECT_EQ(opened.front().parent_path(), shipped) << id;
    EXPECT_GT(fs::file_size(opened.front()), 200u) << id;
    opened.clear();
  }
  EXPECT_TRUE(TakeBoxes().empty());
  // Without the pages: the user is told, nothing is opened.
  CMorvexApp::sHelpFolder = mFolder;
  ASSERT_TRUE(App().OnCommand(kCmdManualApplied));
  EXPECT_TRUE(opened.empty());
  const std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string expected = apptest::Str(40710);
  expected.replace(expected.find("%1"), 2, (mFolder / CMorvexApp::HelpPageOf(kCmdManualApplied)).string());
  EXPECT_EQ(boxes.front(), expected);
}

// Every item of the document menus has its text; a shortcut the command
// table or its text gives it is whole.
void CheckMenu(wxMenu* menu, const std::string& path) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    const std::string where = path + " / " + item->GetItemLabelText().utf8_string() + " (" +
                              std::to_string(item->GetId()) + ")";
    EXPECT_FALSE(item->GetItemLabelText().empty()) << where;
    std::string keys;
    if (const char* shortcut = CmdShortcut(item->GetId())) {
      keys = shortcut;
      EXPECT_FALSE(keys.empty()) << where;
    } else if (const char* raw = CvLoadString(CvMenuTextId(0, item->GetId()))) {
      const std::string text = raw;
      if (const size_t tab = text.find('\t'); tab != std::string::npos) {
        keys = text.substr(tab + 1);
        EXPECT_FALSE(keys.empty()) << where;
      }
    }
    if (!keys.empty()) {
      EXPECT_TRUE(keys.back() != '+' || (keys.size() >= 2 && keys[keys.size() - 2] == '+')) << where;
    }
    if (wxMenu* sub = item->GetSubMenu()) CheckMenu(sub, where);
  }
}

TEST_F(AppWindowsTest, MenusToolWindowsAndTheirButtonsShowTheirTexts) {
  ASSERT_NE(apptest::NewStandardView(), nullptr);
  CvGuiTest::Pump();
  wxMenuBar* bar = mFrame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    EXPECT_FALSE(bar->GetMenuLabelText(i).empty()) << i;
    CheckMenu(bar->GetMenu(i), bar->GetMenuLabelText(i).utf8_string());
  }
  EXPECT_TRUE(bar->FindItem(kCmdSharpLines)->GetItemLabel().EndsWith("Alt+;"))
      << bar->FindItem(kCmdSharpLines)->GetItemLabel();
  for (int id : {kCmdSizeFixedInAnim, kCmdSizeChangesInAnim}) {
    wxMenuItem* item = bar->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_TRUE(item->IsCheckable()) << id;
  }
  // The tool windows have their titles.
  for (wxWindow* top : wxTopLevelWindows) {
    if (dynamic_cast<CvToolWindow*>(top) != nullptr) {
      EXPECT_FALSE(top->GetLabel().empty());
    }
  }
  // No text of the animation window's buttons is cut.
  ASSERT_NE(gAppState.mAnimWindow, nullptr);
  std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
    if (auto* button = dynamic_cast<wxButton*>(w); button != nullptr && !button->GetLabel().empty()) {
      EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << button->GetLabel();
    }
    for (wxWindow* child : w->GetChildren()) walk(child);
  };
  walk(gAppState.mAnimWindow->AsWindow());
  // Each tool palette button has a tip.
  auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette);
  ASSERT_NE(palette, nullptr);
  for (int i = 0; i < CToolDialog::kButtonCount; ++i) {
    CToolButton* button = palette->GetButton(i);
    if (button == nullptr || !button->IsShown()) continue;
    EXPECT_FALSE(button->GetToolTipText().empty()) << "button " << i << " command " << button->GetCurrentCommand();
  }
}

// Every shown button and radio of `top` lies inside its parent's client
// area and is as large as its text needs.
void ExpectNoButtonClipped(wxWindow* top, const std::string& where) {
  std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
    const bool button = dynamic_cast<wxButton*>(w) != nullptr || dynamic_cast<wxRadioButton*>(w) != nullptr;
    if (button && w->IsShown() && !w->GetLabel().empty()) {
      const wxString label = w->GetLabel();
      const wxRect rect = w->GetRect();
      const wxRect client(wxPoint(0, 0), w->GetParent()->GetClientSize());
      EXPECT_TRUE(client.Contains(rect)) << where << ": " << label << " at " << rect.x << "," << rect.y << " "
                                         << rect.width << "x" << rect.height << " in " << client.width << "x"
                                         << client.height;
      const wxSize best = w->GetBestSize();
      EXPECT_GE(rect.width, best.x) << where << ": " << label;
      EXPECT_GE(rect.height, best.y) << where << ": " << label;
      EXPECT_GT(rect.width, w->GetTextExtent(label).x) << where << ": " << label;
    }
    for (wxWindow* child : w->GetChildren()) walk(child);
  };
  walk(top);
}

TEST_F(AppWindowsTest, NoButtonOfTheToolWindowsOrTheAboutBoxIsClipped) {
  ASSERT_NE(apptest::NewStandardView(), nullptr);
  CvGuiTest::Pump();
  const std::pair<const char*, CvToolWindow*> windows[] = {{"numeric input", gAppState.mNumericWindow},
                                                           {"layers", gAppState.mLayerWindow},
                                                           {"morph", gAppState.mMorphWindow},
                                                           {"animation", gAppState.mAnimWindow}};
  for (const auto& [name, window] : windows) {
    ASSERT_NE(window, nullptr) << name;
    ExpectNoButtonClipped(window->AsWindow(), name);
  }
  // The numeric window's value columns keep their place beside the buttons
  // in both widths.
  auto* numeric = CNumInputDialog::Get();
  ASSERT_NE(numeric, nullptr);
  numeric->ToggleCompact();
  ExpectNoButtonClipped(numeric, "numeric input, other width");
  numeric->ToggleCompact();
  // The About box shows the program's name and the toolkit under its
  // picture, and OK below them.
  CAboutDialog about(mFrame);
  ExpectNoButtonClipped(&about, "About");
  std::vector<wxString> texts;
  for (wxWindow* child : about.GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) texts.push_back(text->GetLabel());
  }
  EXPECT_EQ(texts, CAboutDialog::TextLines());
  EXPECT_EQ(texts.front(), "Morvex5");
  wxWindow* ok = about.FindWindow(wxID_OK);
  ASSERT_NE(ok, nullptr);
  for (wxWindow* child : about.GetChildren()) {
    if (child != ok) {
      EXPECT_LE(child->GetRect().GetBottom(), ok->GetRect().GetTop());
    }
  }
}

TEST_F(AppWindowsTest, EscClosesTheColourAndWidthPopups) {
  ASSERT_NE(apptest::NewStandardView(), nullptr);
  mFrame->BuildColorMenus();
  // The line colour, the background colour and the line width.
  for (int which : {1, 2, 3}) {
    CGridMenu* menu = mFrame->GetColorMenu(which);
    ASSERT_NE(menu, nullptr) << which;
    mFrame->ShowColorMenu(which, wxPoint(100, 100));
    CvGuiTest::Pump();
    ASSERT_NE(menu->GetPopup(), nullptr) << which;
    // The key as the window that has the focus receives it.
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(mFrame);
    mFrame->GetEventHandler()->ProcessEvent(key);
    CvGuiTest::Pump();
    EXPECT_EQ(menu->GetPopup(), nullptr) << which;
  }
}

TEST_F(AppWindowsTest, PrinterSetUpOpensThePageSetUp) {
  const auto saved = gCvPageSetup;
  wxWindow* asked = nullptr;
  gCvPageSetup = [&asked](wxWindow* parent) {
    asked = parent;
    CvPageSetupData().GetPrintData().SetOrientation(wxLANDSCAPE);
  };
  EXPECT_TRUE(App().OnCommand(kCmdFilePrintSetup));
  gCvPageSetup = saved;
  EXPECT_EQ(asked, mFrame);
  EXPECT_EQ(CvPageSetupData().GetPrintData().GetOrientation(), wxLANDSCAPE);
  CvPageSetupData().GetPrintData().SetOrientation(wxPORTRAIT);
}

}  // namespace app_windows_test
