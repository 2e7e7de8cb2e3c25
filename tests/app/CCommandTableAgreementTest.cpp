// The command table against the windows that send its commands, walked
// entry by entry through the real main frame with a standard document
// open: every entry has an enable rule the frame's item states come from and
// a body (its executor row, a handler of the view of its own, or the
// application's), every item of the menus, the view's context menu and the
// tool bars that the view runs is an entry, every entry has an item or a
// window that sends it, every tool-bar button shows its entry's picture,
// the display-mode flag makes the check items and the view's mode, and the
// tool palette's buttons are made from the tool table.
#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCmdUI.h"
#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDocAutosave.h"
#include "app/CMorvexViewCmd.h"
#include "app/CMorvexViewFile.h"
#include "app/CMorvexViewPicture.h"
#include "core/CvMClipboard.h"
#include "core/CvPrefs.h"
#include "support/RecordingDialogs.h"
#include "tools/CvToolKinds.h"
#include "ui/CToolButton.h"
#include "ui/CToolDialog.h"
#include "ui/CToolGroups.h"
#include "ui/CvArt.h"
#include "view/CvQView.h"

namespace command_table_agreement_test {

using apptest::App;

// The command ids of a menu's items, its submenus' items included.
void CollectItems(const wxMenu* menu, std::set<int>& ids) {
  for (const wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    if (item->IsSubMenu()) {
      CollectItems(item->GetSubMenu(), ids);
    } else {
      ids.insert(item->GetId());
    }
  }
}

// Every modal window a handler opens is answered with Cancel at once.
class CancelEveryDialog : public wxModalDialogHook {
 public:
  int Enter(wxDialog*) override { return wxID_CANCEL; }
  void Exit(wxDialog*) override {}
};

// Handlers of the view whose windows are the system's own (the print
// dialog and the print preview frame): not run here.
const std::set<int> kSystemWindows = {kCmdFilePrint, kCmdFilePrintPreview};

class CommandTableAgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mView = apptest::NewStandardView();
    ASSERT_NE(mView, nullptr);
    mSavedPrefs = *gGlobals.mPrefs;
    mSavedSync = gSyncSymmetricMove;
    wxMenuBar* bar = mFrame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) CollectItems(bar->GetMenu(i), mMenuItems);
    mFrame->LoadViewContextMenu();
    ASSERT_NE(mFrame->GetViewContextMenu(), nullptr);
    CollectItems(mFrame->GetViewContextMenu(), mContextItems);
  }
  void TearDown() override {
    App().CloseAllDocuments();
    *gGlobals.mPrefs = mSavedPrefs;
    gSyncSymmetricMove = mSavedSync;
    CvClearError();
    apptest::TakeBoxes();
  }

  bool OnAToolBar(int id) const {
    for (int bar = 0; bar < CMainFrame::kBarCount; ++bar) {
      if (wxAuiToolBar* b = mFrame->GetToolBar(bar); b != nullptr && b->FindTool(id) != nullptr) return true;
    }
    return false;
  }
  bool HasAnItem(int id) const { return mMenuItems.count(id) != 0 || mContextItems.count(id) != 0 || OnAToolBar(id); }

  CMainFrame* mFrame = nullptr;
  CMorvexView* mView = nullptr;
  CvPrefs mSavedPrefs;
  int mSavedSync = 0;
  std::set<int> mMenuItems;
  std::set<int> mContextItems;
};

TEST_F(CommandTableAgreementTest, EveryEntryHasARuleThatDecidesItsItemThroughTheFrame) {
  ASSERT_GT(CmdCommandTable().size(), 200u);
  for (const CCommand& command : CmdCommandTable()) {
    const int id = static_cast<int>(command.row.id);
    ASSERT_NE(command.rule, nullptr) << id;
    // What the rule decides, asked of the view directly ...
    CmdInvalidateState();
    CCmdUI direct(id);
    EXPECT_TRUE(mView->OnUpdateCommand(direct)) << id;
    // ... is what the frame gives the item.
    CmdInvalidateState();
    wxUpdateUIEvent event(id);
    mFrame->ProcessWindowEvent(event);
    EXPECT_EQ(!event.GetSetEnabled() || event.GetEnabled(), direct.IsEnabled()) << id;
    EXPECT_EQ(event.GetSetChecked() && event.GetChecked(), direct.IsChecked()) << id;
  }
}

TEST_F(CommandTableAgreementTest, EveryEntryHasABody) {
  CancelEveryDialog cancel;
  cancel.Register();
  testsupport::RecordingDialogs dialogs;
  const auto savedChooser = CmdFileChooser();
  CmdFileChooser() = [](const CvFileChoice&) { return std::filesystem::path(); };
  const auto savedJpeg = CvJpegSettingsDialog();
  CvJpegSettingsDialog() = [](int&, int&, int&) { return false; };
  // Without choosers the file-property handlers leave at once.
  const CPropertyDialogs savedProperties = CvPropertyDialogs();
  CvPropertyDialogs() = CPropertyDialogs{};
  int handlers = 0;
  for (const CCommand& command : CmdCommandTable()) {
    const int id = static_cast<int>(command.row.id);
    if (command.row.body != nullptr) {
      EXPECT_EQ(CmdFindRow(command.row.id), &command.row) << id;
      EXPECT_TRUE(CmdIsViewCommand(id)) << id;
      // A command other windows send has no handler in the executor's way.
      if ((command.row.flags & kCmdSentByWindow) != 0) {
        EXPECT_EQ(command.handler, nullptr) << id;
      }
      continue;
    }
    if ((command.row.flags & kCmdApp) != 0) {
      // The application runs it; the view decides only its item, and a
      // window without a main view leaves it to the application.
      EXPECT_FALSE(CmdIsViewCommand(id)) << id;
      EXPECT_EQ(command.handler, nullptr) << id;
      continue;
    }
    EXPECT_TRUE(CmdIsViewCommand(id)) << id;
    ASSERT_NE(command.handler, nullptr) << id;
    if (kSystemWindows.count(id) != 0) continue;
    // A handler of the view's own takes the command: it does not fall
    // through to the frame and the application.
    ++handlers;
    wxCommandEvent event(wxEVT_MENU, id);
    EXPECT_TRUE(mFrame->ProcessWindowEvent(event)) << id;
    CvGuiTest::Pump();
    CvClearError();
    apptest::TakeBoxes();
    // A handler that opened a window or closed this one leaves a fresh
    // document for the next.
    if (mFrame->GetActiveView() != mView || App().GetDocuments().size() != 1) {
      App().CloseAllDocuments();
      mView = apptest::NewStandardView();
      ASSERT_NE(mView, nullptr);
    }
  }
  CmdFileChooser() = savedChooser;
  CvJpegSettingsDialog() = savedJpeg;
  CvPropertyDialogs() = savedProperties;
  cancel.Unregister();
  EXPECT_GT(handlers, 15);
}

TEST_F(CommandTableAgreementTest, TheMenusHoldNoCommandOfTheViewWithoutAnEntry) {
  std::set<int> items = mMenuItems;
  items.insert(mContextItems.begin(), mContextItems.end());
  for (int id : items) {
    if (CmdFindCommand(id) != nullptr) continue;
    // Not the view's: a window without a main view leaves it alone, the
    // view decides nothing of its item and runs nothing for it.
    EXPECT_FALSE(CmdIsViewCommand(id)) << id;
    CCmdUI ui(id);
    EXPECT_FALSE(mView->OnUpdateCommand(ui)) << id;
    EXPECT_FALSE(mView->OnCommand(id)) << id;
  }
}

TEST_F(CommandTableAgreementTest, EveryEntryHasAnItemOrAWindowThatSendsIt) {
  for (const CCommand& command : CmdCommandTable()) {
    const int id = static_cast<int>(command.row.id);
    // The commands other windows send and those nothing sends have none.
    if ((command.row.flags & (kCmdSentByWindow | kCmdSentByNothing)) != 0) {
      EXPECT_FALSE(HasAnItem(id)) << id;
      continue;
    }
    EXPECT_TRUE(HasAnItem(id)) << id;
  }
}

// The shortcuts of the menu bar's items come from the table: an item shows
// its entry's shortcut after its text (the toolkit's spelling of Del is
// Delete; keys the toolkit cannot register are shown after spaces), and an
// entry without one shows none. (New and open, the application's commands,
// keep theirs in their texts.)
TEST_F(CommandTableAgreementTest, TheMenuBarShowsTheTablesShortcuts) {
  int shortcuts = 0;
  for (const CCommand& command : CmdCommandTable()) {
    if (command.keys == nullptr) continue;
    ++shortcuts;
    EXPECT_EQ(mMenuItems.count(static_cast<int>(command.row.id)), 1u) << command.row.id;
  }
  EXPECT_GT(shortcuts, 70);
  for (int id : mMenuItems) {
    const wxString label = mFrame->GetMenuBar()->FindItem(id)->GetItemLabel();
    if (CmdFindCommand(id) == nullptr) continue;
    const char* keys = CmdShortcut(id);
    if (keys == nullptr) {
      EXPECT_FALSE(label.Contains("\t")) << id;
      continue;
    }
    wxString registered = keys;
    registered.Replace("Del", "Delete");
    EXPECT_TRUE(label.EndsWith("\t" + registered) || label.EndsWith(wxString("    ") + keys)) << id << " " << label;
  }
}

// The items that show a state of their own are check items: a rule that
// checks an item has one to check.
TEST_F(CommandTableAgreementTest, ARuleThatChecksItsItemHasACheckItem) {
  for (const CCommand& command : CmdCommandTable()) {
    const int id = static_cast<int>(command.row.id);
    wxMenuItem* item = mFrame->GetMenuBar()->FindItem(id);
    if (item == nullptr) item = mFrame->GetViewContextMenu()->FindItem(id);
    if (item == nullptr) continue;
    CmdInvalidateState();
    wxUpdateUIEvent event(id);
    mFrame->ProcessWindowEvent(event);
    if (event.GetSetChecked()) {
      EXPECT_TRUE(item->IsCheckable()) << id;
    }
  }
}

// Every button of the tool bars shows the picture its entry names, from
// the view's part of the table or the frame's; every entry with a picture
// has its button; the frame's part holds no command of the view.
TEST_F(CommandTableAgreementTest, EveryToolBarButtonShowsItsEntrysPicture) {
  std::set<int> buttons;
  for (int bar = 0; bar < CMainFrame::kBarCount; ++bar) {
    wxAuiToolBar* toolBar = mFrame->GetToolBar(bar);
    ASSERT_NE(toolBar, nullptr) << bar;
    for (size_t i = 0; i < toolBar->GetToolCount(); ++i) {
      const wxAuiToolBarItem* item = toolBar->FindToolByIndex(static_cast<int>(i));
      if (item->GetKind() != wxITEM_CHECK) continue;
      const int id = item->GetId();
      buttons.insert(id);
      const char* picture = CmdPicture(id);
      ASSERT_NE(picture, nullptr) << id;
      // The button's bitmap is the named picture, pixel for pixel.
      const wxImage shown = item->GetBitmapBundle().GetBitmap(toolBar->GetToolBitmapSize()).ConvertToImage();
      const wxImage named = CvArtBitmap(picture, toolBar->GetToolBitmapSize()).ConvertToImage();
      ASSERT_TRUE(shown.IsOk() && named.IsOk()) << id;
      ASSERT_EQ(shown.GetSize(), named.GetSize()) << id;
      const size_t bytes = static_cast<size_t>(shown.GetWidth()) * shown.GetHeight() * 3;
      EXPECT_TRUE(std::equal(shown.GetData(), shown.GetData() + bytes, named.GetData())) << id << " " << picture;
    }
  }
  EXPECT_GT(buttons.size(), 70u);
  int pictures = 0;
  for (std::span<const CCommand> part : {CmdCommandTable(), CmdFrameCommands()}) {
    for (const CCommand& command : part) {
      if (command.picture == nullptr) continue;
      ++pictures;
      EXPECT_EQ(buttons.count(static_cast<int>(command.row.id)), 1u) << command.row.id;
    }
  }
  EXPECT_EQ(pictures, static_cast<int>(buttons.size()));
  for (const CCommand& command : CmdFrameCommands()) {
    const int id = static_cast<int>(command.row.id);
    EXPECT_EQ(command.row.flags & ~kCmdCheck, kCmdFrame) << id;
    EXPECT_EQ(CmdFindCommand(id), nullptr) << id;
    EXPECT_FALSE(CmdIsViewCommand(id)) << id;
    CCmdUI ui(id);
    EXPECT_FALSE(mView->OnUpdateCommand(ui)) << id;
  }
}

// The display-mode flag: its commands are the View menu's check items Alt+1
// to Alt+7 in table order; choosing one through the frame makes the view
// remember its place and show its mode, and only its item is marked.
TEST_F(CommandTableAgreementTest, TheDisplayModeFlagMakesTheCheckItemsAndTheViewsMode) {
  std::vector<int> modes;
  for (const CCommand& command : CmdCommandTable()) {
    if ((command.row.flags & kCmdDisplayMode) != 0) modes.push_back(static_cast<int>(command.row.id));
  }
  ASSERT_EQ(modes.size(), 7u);
  std::set<int> viewModes;
  for (size_t i = 0; i < modes.size(); ++i) {
    const int id = modes[i];
    const int index = static_cast<int>(i) + 1;
    EXPECT_TRUE(CmdIsDisplayMode(id)) << id;
    EXPECT_EQ(CmdDisplayModeIndex(id), index) << id;
    EXPECT_EQ(std::string(CmdShortcut(id)), "Alt+" + std::to_string(index)) << id;
    wxMenuItem* item = mFrame->GetMenuBar()->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_TRUE(item->IsCheckable()) << id;
    viewModes.insert(CmdViewDisplayMode(id));

    wxCommandEvent event(wxEVT_MENU, id);
    EXPECT_TRUE(mFrame->ProcessWindowEvent(event)) << id;
    EXPECT_EQ(mView->mDisplayModeIndex, index) << id;
    EXPECT_EQ(mView->GetQView()->GetDisplayMode(), CmdViewDisplayMode(id)) << id;
    for (int other : modes) {
      CmdInvalidateState();
      wxUpdateUIEvent update(other);
      mFrame->ProcessWindowEvent(update);
      EXPECT_EQ(update.GetSetChecked() && update.GetChecked(), other == id) << id << " " << other;
    }
  }
  EXPECT_EQ(viewModes.size(), modes.size());
  EXPECT_FALSE(CmdIsDisplayMode(kCmdCelSettings));
  EXPECT_EQ(CmdDisplayModeIndex(kCmdCelSettings), 0);
  EXPECT_EQ(CmdViewDisplayMode(kCmdCelSettings), -1);
}

// The tool palette of the running program is made from the tool table: each
// button holds the tools the table gives it, in table order, with their
// icons, and choosing a tool through the frame makes it the current tool.
TEST_F(CommandTableAgreementTest, ThePalettesButtonsAreTheToolTablesGroups) {
  auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette);
  ASSERT_NE(palette, nullptr);
  std::vector<std::vector<const CvToolKind*>> byButton(CToolGroups().size());
  for (const CvToolKind& kind : CvToolKinds()) {
    if (kind.button < 0) continue;
    ASSERT_LT(kind.button, static_cast<int>(byButton.size())) << kind.id;
    byButton[kind.button].push_back(&kind);
  }
  for (size_t button = 0; button < byButton.size(); ++button) {
    ASSERT_FALSE(byButton[button].empty()) << button;
    auto* window = dynamic_cast<CToolButton*>(palette->FindWindow(byButton[button].front()->id));
    ASSERT_NE(window, nullptr) << button;
    const std::vector<int>& commands = window->GetCommands();
    ASSERT_EQ(commands.size(), byButton[button].size()) << button;
    for (size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i], byButton[button][i]->id) << button;
      EXPECT_EQ(window->GetIcon(static_cast<int>(i)), byButton[button][i]->icon) << button;
      EXPECT_NE(CvArtSvg(("tool/" + std::to_string(byButton[button][i]->icon)).c_str()), nullptr) << commands[i];
    }
  }
  const int saved = mFrame->GetCurrentTool();
  for (const CvToolKind& kind : CvToolKinds()) {
    if (kind.button < 0 || kind.id == kCmdMangaOutlineShown) continue;
    mFrame->SelectTool(kind.id);
    EXPECT_EQ(mFrame->GetCurrentTool(), kind.id);
    EXPECT_EQ(ToolGroupOf(kind.id), byButton[kind.button].front()->id);
  }
  mFrame->SelectTool(saved);
}

// The check flag makes the check items of the menu bar and the view's
// context menu, from either part of the table, and nothing else is one.
// Each check item of the view shows its rule's mark through the frame, and
// choosing an enabled one through the frame (its row or its handler) marks
// it or takes its mark away, as the rule then says.
TEST_F(CommandTableAgreementTest, EveryCheckItemFollowsItsRuleThroughTheFrame) {
  const int savedSnap = mFrame->GetOption();
  CvMClipboard& clip = CvMClipboard::Get();
  const int savedGizmo = clip.mShowAxisGizmo;
  std::vector<std::pair<wxMenu*, std::set<int>*>> menus;
  wxMenuBar* bar = mFrame->GetMenuBar();
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) menus.emplace_back(bar->GetMenu(i), &mMenuItems);
  menus.emplace_back(mFrame->GetViewContextMenu(), &mContextItems);
  // The item of `id` as the frame's update pass leaves it.
  auto shownItem = [&](int id) -> wxMenuItem* {
    CmdInvalidateState();
    wxMenuItem* item = bar->FindItem(id);
    if (item != nullptr) {
      bar->UpdateMenus();
      return item;
    }
    item = mFrame->GetViewContextMenu()->FindItem(id);
    if (item != nullptr) mFrame->GetViewContextMenu()->UpdateUI(mFrame->GetEventHandler());
    return item;
  };
  // The mark the view's rule gives `id` now.
  auto ruleMark = [&](int id) {
    CmdInvalidateState();
    CCmdUI ui(id);
    EXPECT_TRUE(mView->OnUpdateCommand(ui)) << id;
    return ui.IsChecked();
  };
  std::set<int> checkItems;
  for (const auto& [menu, ids] : menus) {
    for (int id : *ids) {
      wxMenuItem* item = menu->FindItem(id);
      if (item == nullptr) continue;
      EXPECT_EQ(item->IsCheckable(), CmdIsCheckItem(id)) << id;
      if (item->IsCheckable()) checkItems.insert(id);
    }
  }
  int frameItems = 0, viewItems = 0, chosen = 0;
  for (std::span<const CCommand> part : {CmdCommandTable(), CmdFrameCommands()}) {
    for (const CCommand& command : part) {
      const int id = static_cast<int>(command.row.id);
      if (!CmdIsCheckItem(id)) continue;
      EXPECT_EQ(checkItems.count(id), 1u) << id;
      if ((command.row.flags & kCmdFrame) != 0) {
        ++frameItems;
        continue;
      }
      ++viewItems;
      wxMenuItem* item = shownItem(id);
      ASSERT_NE(item, nullptr) << id;
      const bool before = item->IsChecked();
      EXPECT_EQ(before, ruleMark(id)) << id;
      if (!item->IsEnabled()) continue;
      ++chosen;
      wxCommandEvent event(wxEVT_MENU, id);
      EXPECT_TRUE(mFrame->ProcessWindowEvent(event)) << id;
      CvGuiTest::Pump();
      item = shownItem(id);
      ASSERT_NE(item, nullptr) << id;
      const bool after = item->IsChecked();
      EXPECT_EQ(after, ruleMark(id)) << id;
      // A switch turns its mark over; one of a group of choices takes it.
      EXPECT_TRUE(after != before || after) << id;
    }
  }
  EXPECT_EQ(frameItems, 14);
  EXPECT_GT(viewItems, 20);
  EXPECT_GT(chosen, 15);
  mFrame->SetOption(savedSnap);
  clip.mShowAxisGizmo = savedGizmo;
}

}  // namespace command_table_agreement_test
