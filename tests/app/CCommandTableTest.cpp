// The main view's commands through the real main frame: every command can
// be reached from a menu or a tool bar, each item is enabled exactly as its
// rule says in each state of a document, grid snap switches the option the
// tools read, Delete keeps its rule when the key sends it, and view
// activation ends a half-drawn polyline and brings back the tool windows
// the body wizard hid.
#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CBody.h"
#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvMGroupObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CvToolWindow.h"

namespace command_table_test {

using apptest::App;

// The states of the rules' table, in the order of the expectation strings.
enum State { kEmpty, kObjects, kElements, kBound, kAnimated, kWizard, kStateCount };
const char* const kStateNames[] = {"empty scene", "objects", "elements", "bound elements", "animation", "wizard"};

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mSavedPrefs = *gGlobals.mPrefs;
    CmdDialogs() = CmdDefaultDialogs();
    CvMBoneObjInstall();
    mBeeps = 0;
    CvGetHost().beep = [this] { ++mBeeps; };
  }
  void TearDown() override {
    App().CloseAllDocuments();
    CBody::sDataFolder.clear();
    *gGlobals.mPrefs = mSavedPrefs;
    mFrame->SetOption(0);
    CvResetHost();
    CvClearError();
    apptest::TakeBoxes();
  }

  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    mFrame->ProcessWindowEvent(event);
  }
  bool Enabled(int id) {
    CmdInvalidateState();
    wxUpdateUIEvent event(id);
    mFrame->ProcessWindowEvent(event);
    return !event.GetSetEnabled() || event.GetEnabled();
  }
  bool Checked(int id) {
    CmdInvalidateState();
    wxUpdateUIEvent event(id);
    mFrame->ProcessWindowEvent(event);
    return event.GetSetChecked() && event.GetChecked();
  }

  // A flat 2 x 2 grid of quads added to the scene.
  CvMMeshObj* AddSheet(CvMDocObj* scene) {
    CvMMeshObj* mesh = apptest::NewQuadGrid(2, [](int, int) { return 0.0; });
    EXPECT_TRUE(scene->AddChild(mesh));
    return mesh;
  }
  // Two bones in a line mesh beside the sheet's middle.
  static CvMMeshObj* AddBoneLines(CvMDocObj* scene) {
    auto* lines = new CvMMeshObj();
    CvMVertex* joints[3];
    for (int i = 0; i < 3; ++i) joints[i] = lines->NewVertexAt(CvVec3{1, double(i), 0});
    for (int i = 0; i < 2; ++i) lines->ConnectVertices(joints[i], joints[i + 1]);
    lines->EndEdit(false);
    EXPECT_TRUE(scene->AddChild(lines));
    return lines;
  }
  static void SelectAllElements(CvMMeshObj* mesh) {
    CvArray<CvMFace*> faces;
    CvArray<CvMLine*> lines;
    CvArray<CvMVertex*> vertices;
    mesh->CollectAllElements(&faces, &lines, &vertices);
    mesh->SelectElements(&faces, &lines, &vertices);
  }

  // A new document in `state`; its scene (null in the wizard).
  CvMDocObj* Enter(State state) {
    App().CloseAllDocuments();
    if (state == kWizard) {
      CBody::sDataFolder = MORVEX_BODY_DATA;
      App().OnCommand(kCmdNewBody);
      CvGuiTest::Pump();
      return nullptr;
    }
    CMorvexView* view = apptest::NewStandardView();
    if (view == nullptr) return nullptr;
    CvMDocObj* scene = view->GetDocument()->GetDocObj();
    Fill(scene, state);
    return scene;
  }

  // The scene's objects as `state` has them.
  void Fill(CvMDocObj* scene, State state) {
    if (state == kEmpty) return;
    CvMMeshObj* sheet = AddSheet(scene);
    switch (state) {
      case kObjects:
        sheet->SetSelected(true);
        break;
      case kElements:
        SelectAllElements(sheet);
        break;
      case kBound: {
        // A skeleton of two bones placed on the sheet and bound; then the
        // sheet's elements are selected.
        CvMMeshObj* lines = AddBoneLines(scene);
        sheet->SetSelected(true);
        lines->SetSelected(true);
        EXPECT_NE(scene->PlaceBones(0), nullptr);
        scene->BindBones();
        scene->SetAllObjectsSelected(false);
        SelectAllElements(sheet);
        EXPECT_TRUE(scene->SelectionTouchesBones(0));
        break;
      }
      case kAnimated:
        gGlobals.mPrefs->mAnimToolLevel = 1;
        sheet->SetSelected(true);
        EXPECT_TRUE(scene->AnimateSelected(nullptr));
        sheet->SetSelected(true);
        break;
      default:
        break;
    }
    scene->CommitUndoPoint(false);
    scene->SetOperationOpen(false);
    CvClearError();
  }

  CMainFrame* mFrame = nullptr;
  CvPrefs mSavedPrefs;
  int mBeeps = 0;
};

// The view's commands that take no menu item (the table's flags): those
// other windows send and the vertex connect that nothing sends.
bool SentByWindows(unsigned id) {
  const CCommand* command = CmdFindCommand(static_cast<int>(id));
  return command != nullptr && (command->row.flags & (kCmdSentByWindow | kCmdSentByNothing)) != 0;
}

bool OnAToolBar(CMainFrame* frame, int id) {
  for (int bar = 0; bar < CMainFrame::kBarCount; ++bar) {
    if (wxAuiToolBar* b = frame->GetToolBar(bar); b != nullptr && b->FindTool(id) != nullptr) return true;
  }
  return false;
}

// The table holds each command once; the executor finds exactly the
// entries that have a body, and an entry without one is there for its rule.
TEST(CommandTableEntries, EachCommandOnceAndRowsOnlyWithABody) {
  std::set<unsigned> seen;
  for (const CCommand& command : CmdCommandTable()) {
    const unsigned id = command.row.id;
    EXPECT_TRUE(seen.insert(id).second) << id;
    EXPECT_EQ(CmdFindCommand(static_cast<int>(id)), &command) << id;
    EXPECT_EQ(CmdFindRow(id), command.row.body != nullptr ? &command.row : nullptr) << id;
    if (command.row.body == nullptr) {
      EXPECT_NE(command.rule, nullptr) << id;
    }
  }
  // The application's commands are not the view's.
  EXPECT_EQ(CmdFindCommand(kCmdFileNew), nullptr);
  EXPECT_EQ(CmdFindRow(kCmdAlign), nullptr);
  EXPECT_NE(CmdFindCommand(kCmdAlign), nullptr);
}

TEST_F(CommandTableTest, EveryCommandIsOnAMenuOrAToolBar) {
  ASSERT_NE(apptest::NewStandardView(), nullptr);
  wxMenuBar* bar = mFrame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  std::vector<unsigned> ids = CmdExecutorIds();
  // The view's own handlers: align, bone modes, view size, new view,
  // document properties, return to the saved file, pictures.
  for (unsigned id :
       {kCmdAlign, kCmdBoneLengthKept, kCmdBoneLengthChanges, kCmdBoneSkinDeform, kCmdViewSize, kCmdNewWindow,
        kCmdDocumentProperties, kCmdFileProperties, kCmdBatchFileProperties, kCmdRevertToSaved, kCmdExportViewBmp,
        kCmdExportViewGif, kCmdExportViewJpeg, kCmdSyncSymmetricMove})
    ids.push_back(id);
  for (unsigned id : ids) {
    if (SentByWindows(id)) continue;
    const int item = static_cast<int>(id);
    EXPECT_TRUE(bar->FindItem(item) != nullptr || OnAToolBar(mFrame, item)) << id;
  }
  // The items with a state of their own can show it.
  for (int id : {kCmdGridSnap, kCmdBoneLengthKept, kCmdBoneLengthChanges, kCmdBoneSkinDeform, kCmdShowGrid,
                 kCmdSyncSymmetricMove}) {
    wxMenuItem* item = bar->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_TRUE(item->IsCheckable()) << id;
  }
}

TEST_F(CommandTableTest, WithoutADocumentTheViewsCommandsAreNotOnTheMenus) {
  wxMenuBar* bar = mFrame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  for (unsigned id : CmdExecutorIds()) EXPECT_EQ(bar->FindItem(static_cast<int>(id)), nullptr) << id;
  EXPECT_NE(bar->FindItem(kCmdFileNew), nullptr);  // File > New is there
}

// Enabled ('1') or not ('0') in each state: empty scene, objects,
// elements, bound elements, animation, wizard.
struct RuleRow {
  int id;
  const char* enabled;
};

const RuleRow kRules[] = {
    {kCmdCut, "011000"},               // cut
    {kCmdCopy, "011111"},              // copy (the wizard's own)
    {kCmdDelete, "011010"},            // delete: the animated selection is refused by its handler
    {kCmdDuplicate, "011110"},         // duplicate
    {kCmdRepeatCopy, "011110"},        // repeat copy
    {kCmdCircularArray, "011110"},     // circular array
    {kCmdSelectAll, "111111"},         // select all (the wizard's own)
    {kCmdSelectRing, "001100"},        // ring selection
    {kCmdGroup, "011000"},             // group
    {kCmdUngroup, "011100"},           // ungroup
    {kCmdFillAll, "111010"},           // fill all faces
    {kCmdFillSelection, "011000"},     // fill in the selection
    {kCmdSmoothWeak, "011100"},        // smooth
    {kCmdSharpRateAsk, "011100"},      // sharpness rate
    {kCmdSubdivide2, "011000"},        // subdivide
    {kCmdReduce10, "011000"},          // reduce
    {kCmdBevel, "011000"},             // bevel
    {kCmdExtend, "001000"},            // extend
    {kCmdWeld, "001000"},              // weld
    {kCmdFlatten, "011000"},           // flatten
    {kCmdSeparateTextures, "001100"},  // separate textures
    {kCmdFlipNormals, "011110"},       // flip faces
    {kCmdBooleanTrim, "010000"},       // trim
    {kCmdJoinObjects, "010000"},       // join
    {kCmdPreciseTransform, "011110"},  // precise transform
    {kCmdCentreAxis, "011010"},        // centre of the axis
    {kCmdAlign, "011110"},             // align
    {kCmdGridSnap, "111110"},          // grid snap
    {kCmdHideSelected, "011110"},      // hide
    {kCmdDefaultAngle, "111110"},      // default angle
    {kCmdDisplayWire, "111110"},       // wire frame
    {kCmdNewWindow, "111110"},         // new view
    {kCmdViewSize, "111111"},          // view size (the wizard's own)
    {kCmdPlaceBones, "010000"},        // place bones
    {kCmdBoneLengthKept, "111110"},    // bone lengths kept
    {kCmdExportAnimation, "010010"},   // export the animation information
    {kCmdExportUvLayout, "011110"},    // export the unfolded texture
};

TEST_F(CommandTableTest, ItemsAreEnabledExactlyAsTheirRulesSay) {
  for (int state = 0; state < kStateCount; ++state) {
    Enter(static_cast<State>(state));
    SCOPED_TRACE(kStateNames[state]);
    ASSERT_EQ(state == kWizard, gAppState.mBodyWizardActive != 0);
    for (const RuleRow& row : kRules) EXPECT_EQ(Enabled(row.id), row.enabled[state] == '1') << row.id;
  }
}

TEST_F(CommandTableTest, GridSnapSwitchesTheOptionTheToolsRead) {
  CMorvexView* view = apptest::NewStandardView();
  ASSERT_NE(view, nullptr);
  mFrame->SetOption(0);
  for (int expected : {1, 0}) {
    Command(kCmdGridSnap);
    EXPECT_EQ(mFrame->GetOption(), expected);
    EXPECT_EQ(CvIsGridSnapOn(), expected == 1);
    EXPECT_EQ(Checked(kCmdGridSnap), expected == 1);
  }
  // The option is the program's, not the document's.
  EXPECT_FALSE(view->GetDocument()->IsModified());
  EXPECT_EQ(mBeeps, 0);
}

TEST_F(CommandTableTest, DeleteKeepsItsRuleWhenTheMenuIsNotAsked) {
  CvMDocObj* scene = Enter(kBound);
  ASSERT_NE(scene, nullptr);
  const int children = scene->GetChildCount();
  const bool modified = mFrame->GetActiveView()->GetDocument()->IsModified();
  Command(kCmdDelete);  // as the Del key sends it
  const std::vector<std::string> boxes = apptest::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], apptest::Str(62190));
  EXPECT_EQ(scene->GetChildCount(), children);
  EXPECT_TRUE(scene->SelectionTouchesBones(0));
  EXPECT_EQ(mFrame->GetActiveView()->GetDocument()->IsModified(), modified);
}

TEST_F(CommandTableTest, LeavingAViewEndsItsHalfDrawnPolyline) {
  CMorvexView* first = apptest::NewStandardView();
  ASSERT_NE(first, nullptr);
  apptest::UseTool(kCmdToolPolyline);
  CvQTrackDriver* driver = first->GetToolDriver();
  ASSERT_NE(driver, nullptr);
  const wxSize size = first->GetClientSize();
  driver->OnLButtonDown(size.x / 2, size.y / 2);
  driver->OnLButtonUp(size.x / 2, size.y / 2);
  ASSERT_NE(driver->KeptTool(), nullptr);
  // Another document's window becomes the active one.
  CMorvexView* second = apptest::NewStandardView();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  EXPECT_EQ(driver->KeptTool(), nullptr);
  EXPECT_EQ(gAppState.mActiveView, second);
  apptest::UseTool(kCmdToolSelect);
}

// Every modal window a command opens is answered with Cancel at once and
// counted.
class CancelEveryDialog : public wxModalDialogHook {
 public:
  int Enter(wxDialog*) override {
    ++count;
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
  int count = 0;
};

// The rows that write or read files the test does not give them (their own
// tests drive them with files), and the ones that leave the program's
// documents (close, new documents of other kinds).
bool NeedsFiles(unsigned id) {
  static const std::set<unsigned> ids = {
      kCmdExportDxf,          kCmdExportLwo,         kCmdExportLwo2,         kCmdExportVrml1,     kCmdExportVrml2,
      kCmdExportQvk,          kCmdExport3ds,         kCmdExportDirectX,      kCmdExportObj,       kCmdExportHomeScene,
      kCmdExportBac,          kCmdExportLock,        kCmdExportMorvex2,      kCmdExportMorvex34,  kCmdExportPose,
      kCmdExportUpperPose,    kCmdExportLowerPose,   kCmdExportPoseAndShape, kCmdExportViewAngle, kCmdExportAnimation,
      kCmdExportQvxLume,      kCmdExportQLume,       kCmdExportJLume,        kCmdExportPovRay,    kCmdExportUvLayout,
      kCmdExportTextureImage, kCmdImportDxf,         kCmdImportLightWave,    kCmdImportQvk,       kCmdImportBonePose,
      kCmdImportViewAngle,    kCmdImportAnimReplace, kCmdImportAnimAdd,      kCmdImportAny,       kCmdImportObj,
      kCmdImportMorvex,       kCmdLibraryDrop,       kCmdNumericApply,       kCmdLengthUnit,      kCmdArrange};
  return ids.count(id) != 0;
}

TEST_F(CommandTableTest, EveryEnabledCommandActsOrRefusesWithItsMessage) {
  CancelEveryDialog dialogs;
  dialogs.Register();
  std::vector<std::string> silent;
  int ran = 0;
  for (State state : {kEmpty, kObjects, kElements, kBound, kAnimated}) {
    CvMDocObj* scene = Enter(state);
    ASSERT_NE(scene, nullptr) << kStateNames[state];
    for (unsigned id : CmdExecutorIds()) {
      if (NeedsFiles(id) || SentByWindows(id)) continue;
      const int item = static_cast<int>(id);
      if (!Enabled(item)) continue;
      ++ran;
      const std::vector<uint8_t> before = apptest::SceneBytes(scene);
      CMorvexView* view = mFrame->GetActiveView();
      apptest::TakeBoxes();
      mBeeps = 0;
      dialogs.count = 0;
      Command(item);
      CvGuiTest::Pump();
      const bool answered = !apptest::TakeBoxes().empty() || dialogs.count > 0;
      if (mBeeps > 0 && !answered) silent.push_back(std::to_string(id) + " (" + kStateNames[state] + ")");
      CvClearError();
      // A command that changed the scene or the windows gets a fresh one.
      if (mFrame->GetActiveView() != view || App().GetDocuments().size() != 1 ||
          apptest::SceneBytes(scene) != before) {
        scene = Enter(state);
        ASSERT_NE(scene, nullptr) << kStateNames[state];
      }
      apptest::UseTool(kCmdToolSelect);
    }
  }
  dialogs.Unregister();
  EXPECT_GT(ran, 100);
  std::string list;
  for (const std::string& s : silent) list += " " + s;
  EXPECT_TRUE(silent.empty()) << "only a bell:" << list;
}

// The numeric input and layer windows by their show commands.
wxWindow* Window(int command) {
  CvToolWindow* window = command == kCmdNumericWindow ? gAppState.mNumericWindow : gAppState.mLayerWindow;
  return window != nullptr ? window->AsWindow() : nullptr;
}

TEST_F(CommandTableTest, ToolWindowsTheWizardHidComeBackWithAStandardDocument) {
  ASSERT_NE(apptest::NewStandardView(), nullptr);
  const int commands[] = {kCmdNumericWindow, kCmdLayerWindow};  // numeric input, layers
  for (int id : commands) {
    wxWindow* window = Window(id);
    ASSERT_NE(window, nullptr) << id;
    if (!window->IsShown()) Command(id);
    ASSERT_TRUE(window->IsShown()) << id;
  }
  CMorvexView* view = mFrame->GetActiveView();
  ASSERT_NE(view, nullptr);
  // A human-body document: its wizard hides them.
  CBody::sDataFolder = MORVEX_BODY_DATA;
  App().OnCommand(kCmdNewBody);
  CvGuiTest::Pump();
  CMorvexDoc* body = App().GetDocuments().back().get();
  ASSERT_FALSE(body->GetFrames().empty());
  ASSERT_NE(body->GetFrames().front()->GetBodyView(), nullptr);
  body->GetFrames().front()->GetBodyView()->OnActivateView(true);
  ASSERT_NE(gAppState.mBodyWizardActive, 0);
  for (int id : commands) EXPECT_FALSE(Window(id)->IsShown()) << id;
  // Back to the standard document's window: they come back.
  view->GetParentFrame()->Activate();
  CvGuiTest::PumpUntil([&] { return Window(commands[0])->IsShown(); });
  EXPECT_EQ(gAppState.mBodyWizardActive, 0);
  for (int id : commands) EXPECT_TRUE(Window(id)->IsShown()) << id;
  for (int id : commands) Command(id);  // hidden again for the next tests
}

}  // namespace command_table_test
