// Undo and redo over the executor's whole command table and the tools'
// drags. A small standard scene (a cube, a grid holding a morph library
// with a target at a rate, an animated tetrahedron and a bound arm of
// bones) is saved once and opened fresh for every case, so that it starts
// with nothing to undo. Each command runs on it with one of a few
// selections; the scene's record bytes are compared: Undo gives back the
// bytes before the command, Redo the bytes it made, one Undo is all it
// takes, and a command that changes nothing leaves the bytes and no step
// that changes them. An export writes a file and must leave the scene's
// record as it was; an import of an exchange format reads the file its
// export row wrote of the standard scene.
//
// What the comparison leaves out on purpose: the views and their cameras
// (the view history has an undo of its own and the document's views are
// not part of the scene's undo), the preferences, and the joints a
// skeleton has selected without a selected bone (undo and redo clear them).
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexDocAutosave.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "app/CMorvexViewFile.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "view/CvQView.h"

namespace fs = std::filesystem;

namespace morvex_view_undo_test {

// Every dialog of the bridge answers OK with the values it was given, every
// question yes; the ids are recorded.
class OkSink : public apptest::BoxRecorder {
 public:
  int RunDialog(int dialogId, CvDialogData&) override {
    dialogs.push_back(dialogId);
    return kCvAnswerOk;
  }
  int AskBox(const std::string& text, const std::string&, CvBoxIcon, CvBoxButtons) override {
    texts.push_back(text);
    return kCvAnswerOk;
  }
  std::vector<int> dialogs;
};

// What is selected when the command runs.
enum class Sel { kFaces, kObject, kJoint, kBoneGroup };
const char* SelName(Sel s) {
  switch (s) {
    case Sel::kFaces: return "faces of the cube";
    case Sel::kObject: return "the cube as an object";
    case Sel::kJoint: return "a bone of the arm";
    case Sel::kBoneGroup: return "the arm's group";
  }
  return "";
}

// Where two records part: the first byte that differs and both sizes.
std::string Parting(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "first differs at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " (wanted " +
         std::to_string(want.size()) + ")";
}

// Children of the standard scene, in order after the grid.
enum Child { kCube = 1, kMorphGrid, kAnimated, kArm };

class UndoBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    apptest::App();
    sFile = apptest::NewFolder("undo-table") / "standard.qzt";
    CvPrefs prefs{};
    CvPrefs* saved = gGlobals.mPrefs;
    if (saved == nullptr) gGlobals.mPrefs = &prefs;
    CvMBoneObjInstall();
    auto doc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    BuildStandardScene(doc->GetDocObj());
    ASSERT_EQ(gGlobals.mErrorState, 0);
    ASSERT_TRUE(doc->WriteCopy(sFile));
    gGlobals.mPrefs = saved;
    // The import rows need a file to read.
    sObj = sFile.parent_path() / "tri.obj";
    std::ofstream out(sObj);
    out << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  }

  // A cube; a 3 x 3 grid with the library "face" over its first six
  // vertices and the target "up" at 40 %; a tetrahedron with an animation
  // object; an arm of three bones bound to a small skin.
  static void BuildStandardScene(CvMDocObj* scene) {
    apptest::AddShape(scene, fixtures::Cube, {-3.0, 0.0, 0.0}, 1.0);
    CvMMeshObj* grid = apptest::AddShape(scene, fixtures::Grid3x3, {0.0, -2.0, 0.0}, 1.0);
    CvMMeshObj* tetra = apptest::AddShape(scene, fixtures::Tetrahedron, {3.0, 0.0, 0.0}, 1.0);
    scene->CommitUndoPoint(false);
    // The morph.
    {
      CvArray<CvMVertex*> region;
      int i = 0;
      for (CvMVertex* v : *grid->mVertices) {
        if (i++ < 6) region.Add(v);
      }
      grid->SelectElements(nullptr, nullptr, &region);
      scene->CreateMorphLibrary("face", false);
      ASSERT_EQ(gGlobals.mErrorState, 0);
      for (CvMVertex* v : region) v->mPos.z += 0.5;
      scene->CreateMorphFromShape("face", "up", 0, 0.0, 0.0);
      for (CvMVertex* v : region) v->mPos.z -= 0.5;
      ASSERT_EQ(gGlobals.mErrorState, 0);
      scene->ClearElementSelection();
      scene->SetMorphRates("face", {"up"}, {0.4}, 2);
      ASSERT_EQ(gGlobals.mErrorState, 0);
      scene->CommitUndoPoint(false);
    }
    // The animation.
    scene->SetAllObjectsSelected(false);
    tetra->SetSelected(true);
    ASSERT_TRUE(scene->AnimateSelected(nullptr));
    scene->SetAllObjectsSelected(false);
    scene->CommitUndoPoint(false);
    // The arm, standing on (0, 3), bound to its skin.
    ASSERT_NE(apptest::AddArm(scene, CvVec3{0, 3, 0}, true), nullptr);
    scene->CommitUndoPoint(false);
    scene->SetOperationOpen(false);
    scene->SetAllObjectsSelected(false);
    scene->ClearElementSelection();
  }

  void SetUp() override {
    CvClearError();
    CvResetHost();
    CvGetHost().beep = [] {};
    mOldSink = CvSetDialogSink(&mSink);
    mPrefs.Take();
    mSavedDepth = gAppState.mUndoDepth;
    gAppState.mUndoDepth = 8;
    CvMClipboard::Get().Clear();
    CvMClipboard::Get().SetMaterial(nullptr, 0);
    CmdDialogs() = CmdDefaultDialogs();
    // The dialogs that are windows of their own answer here; the others go
    // through the sink.
    CmdDialogs().editPreferences = [] { return false; };
    CmdDialogs().editDisplaySettings = [](CMorvexView*) { return false; };
    CmdDialogs().editCelSettings = [](CMorvexView*) { return false; };
    CmdDialogs().askTexturePos = [](CMorvexView*) { return false; };
    CmdDialogs().confirmMorphBonePose = [] { return true; };
    CmdDialogs().showMatchAngle = [] {};
    CmdDialogs().askSubdivide = [](int) { return 2; };
    CmdDialogs().askOptimize = [](int) { return 50; };
    CmdDialogs().askLatheSegments = [](int) { return 6; };
    CmdDialogs().askSharpEdgeAngle = [](int) { return 30; };
    CmdDialogs().askExtrude = [](double, double, double& amount, int& method) {
      amount = 0.5;
      method = 0;
      return true;
    };
    CmdDialogs().askBevel = [](double, double, double& amount) {
      amount = 0.1;
      return true;
    };
    CmdDialogs().askPreciseTransform = [](const double*, bool, double out[9]) {
      for (int i = 0; i < 9; ++i) out[i] = 0.0;
      out[0] = 0.5;  // a move along x
      return true;
    };
    CmdDialogs().askRepeatCopy = [](int& count, int& proportional, double values[9]) {
      count = 2;
      proportional = 0;
      for (int i = 0; i < 9; ++i) values[i] = 0.0;
      values[0] = 1.0;
      return true;
    };
    // The animation file's information window answers OK with what it was
    // given.
    CvPropertyDialogs().editThumb = [](std::string&, std::string&, int&, CvImage&, bool, const std::string&,
                                       const std::function<bool(CvImage&)>&) { return true; };
    CmdDialogs().askCircularArray = [](int& count, int& angleMode) {
      count = 3;
      angleMode = 0;
      return true;
    };
  }
  void TearDown() override {
    Close();
    CmdDialogs() = CmdDefaultDialogs();
    CvPropertyDialogs() = CvDefaultPropertyDialogs();
    CvMClipboard::Get().Clear();
    CvMClipboard::Get().SetMaterial(nullptr, 0);
    gAppState.mUndoDepth = mSavedDepth;
    gAppState.mActiveView = nullptr;
    apptest::UseTool(0);
    mPrefs.Release();
    CvSetDialogSink(mOldSink);
    CvClearError();
    CvResetHost();
  }

  // The standard scene opened afresh in a view (shown when asked, for real
  // mouse drags), with `sel` selected.
  bool Open(Sel sel, bool shown = false) {
    Close();
    CvClearError();
    mFrame = new wxFrame(nullptr, wxID_ANY, "undo", wxDefaultPosition, wxSize(320, 260));
    mDoc = std::make_unique<CMorvexDoc>();
    if (!mDoc->OnOpenDocument(sFile)) return false;
    mView = apptest::AddFillingView(mFrame, mDoc.get());
    if (shown && !CvGuiTest::ShowAndWait(mFrame)) return false;
    mView->OnInitialUpdate();
    apptest::LookFront(mView->GetQView(), CvVec3{0, 2, 0});
    gAppState.mActiveView = mView;
    mScene = mDoc->GetDocObj();
    if (!mScene->IsPristine() || mScene->GetChildCount() <= kArm) return false;
    mScene->SetAllObjectsSelected(false);
    mScene->ClearElementSelection();
    mUnselected = Record();
    auto* cube = static_cast<CvMMeshObj*>(mScene->GetChild(kCube));
    switch (sel) {
      case Sel::kFaces: {
        CvArray<CvMFace*> faces;
        int i = 0;
        for (CvMFace* f : *cube->mFaces) {
          if (i++ < 2) faces.Add(f);
        }
        cube->SelectElements(&faces, nullptr, nullptr);
        break;
      }
      case Sel::kObject:
        cube->SetSelected(true);
        break;
      case Sel::kJoint: {
        CvMBoneObj* bones = mScene->FindBoneObject(0);
        if (bones == nullptr) return false;
        // A bone: a bone object keeps a vertex selection through undo only
        // with a line selected.
        CvArray<CvMLine*> one;
        int i = 0;
        for (CvMLine* l : *bones->mLines) {
          if (i++ == 1) one.Add(l);
        }
        bones->SelectElements(nullptr, &one, nullptr);
        break;
      }
      case Sel::kBoneGroup:
        mScene->GetChild(kArm)->SetSelected(true);
        break;
    }
    mDoc->SetModifiedFlag(false);
    CmdInvalidateState();
    return gGlobals.mErrorState == 0;
  }
  // The scene's record. A skeleton keeps its joints selected through undo
  // and redo only while one of its bones is selected (the exchange clears
  // them otherwise, on purpose and without undo copies), so joints selected
  // without a bone are cleared the same way before the bytes are taken.
  std::vector<uint8_t> Record() {
    CvArray<CvMObject*> meshes(16);
    mScene->CollectMeshes(mScene, meshes);
    for (CvMObject* object : meshes) {
      auto* bones = dynamic_cast<CvMBoneObj*>(object);
      if (bones == nullptr) continue;
      bool anyBone = false;
      for (CvMLine* l : *bones->mLines) anyBone = anyBone || (l->mFlags & kCvLineSelected) != 0;
      if (anyBone) continue;
      for (CvMVertex* v : *bones->mVertices) v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
      bones->InvalidateSelectionCache();
    }
    return apptest::SceneBytes(mScene);
  }
  void Close() {
    if (mView != nullptr) apptest::CloseFramedDocument(mFrame, mDoc, mView);
    mScene = nullptr;
  }

  // Runs `act` (a command or a drag) and checks undo and redo by the
  // record's bytes. A command that commits nothing (`commits` false: the
  // selection commands) leaves no undo step on purpose: what it may change
  // is the selection, and nothing else. Answers whether the scene changed.
  bool CheckUndoRedo(const std::string& what, const std::function<void()>& act, bool commits = true) {
    SCOPED_TRACE(what);
    const std::vector<uint8_t> before = Record();
    EXPECT_FALSE(before.empty());
    act();
    CvClearError();  // a refusal's soft error; a failure was reported and undone
    const std::vector<uint8_t> after = Record();
    if (!commits && after != before && !mScene->CanUndoRedo(false)) {
      mScene->SetAllObjectsSelected(false);
      mScene->ClearElementSelection();
      const std::vector<uint8_t> now = Record();
      EXPECT_TRUE(now == mUnselected) << "changed more than the selection: " << Parting(now, mUnselected);
      return true;
    }
    if (after == before) {
      // Nothing changed: a step, when the command committed one, changes
      // nothing either.
      if (mScene->CanUndoRedo(false)) {
        mView->ExecuteCommand(kCmdUndo);
        EXPECT_TRUE(Record() == before) << "an empty step changed the scene";
      }
      return false;
    }
    EXPECT_TRUE(mScene->CanUndoRedo(false)) << "no undo step";
    mView->ExecuteCommand(kCmdUndo);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    CvClearError();
    std::vector<uint8_t> now = Record();
    EXPECT_TRUE(now == before) << "undo differs: " << Parting(now, before);
    EXPECT_FALSE(mScene->CanUndoRedo(false)) << "more than one undo step";
    EXPECT_TRUE(mScene->CanUndoRedo(true)) << "no redo";
    mView->ExecuteCommand(kCmdRedo);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    CvClearError();
    now = Record();
    EXPECT_TRUE(now == after) << "redo differs: " << Parting(now, after);
    // And once more the same way.
    mView->ExecuteCommand(kCmdUndo);
    CvClearError();
    now = Record();
    EXPECT_TRUE(now == before) << "second undo differs: " << Parting(now, before);
    return true;
  }

  static fs::path sFile;
  static fs::path sObj;
  OkSink mSink;
  CvDialogSink* mOldSink = nullptr;
  apptest::TestPrefs mPrefs;
  int mSavedDepth = 0;
  wxFrame* mFrame = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  std::vector<uint8_t> mUnselected;  // the scene as opened, nothing selected
};

fs::path UndoBase::sFile;
fs::path UndoBase::sObj;

class UndoTable : public UndoBase, public ::testing::WithParamInterface<unsigned> {};
class UndoDrag : public UndoBase, public ::testing::WithParamInterface<int> {};

// Ids of the table that the undo check leaves out, and why.
const std::set<unsigned>& LeftOutIds() {
  static const std::set<unsigned> ids = {
      // Undo and redo themselves: they are the check.
      kCmdUndo,
      kCmdRedo,
      // The library drop needs a library file (the drop tests check its undo).
      kCmdLibraryDrop,
      // The numeric window's apply needs the window's record (the numeric
      // tests check it).
      kCmdNumericApply,
      // The grid settings are a display setting of the scene that undo
      // keeps outside its bracket; the row commits nothing.
      kCmdGridSettings,
  };
  return ids;
}
bool LeftOut(unsigned id) { return LeftOutIds().count(id) != 0; }

// The import rows of exchange formats read what the matching export row
// wrote of the standard scene (with the arm's group selected). The pose
// imports read back the pose the arm has, and kCmdImportViewAngle adds nothing here
// either: those rows check only that the scene and its undo stay as they
// were.
const std::map<unsigned, unsigned>& ImportSources() {
  static const std::map<unsigned, unsigned> rows = {
      {kCmdImportDxf, kCmdExportDxf},
      {kCmdImportLightWave, kCmdExportLwo},
      {kCmdImportQvk, kCmdExportQvk},
      {kCmdImportBonePose, kCmdExportPose},
      {kCmdImportViewAngle, kCmdExportViewAngle},
      {kCmdImportAnimReplace, kCmdExportAnimation},
      {kCmdImportAnimAdd, kCmdExportAnimation},
  };
  return rows;
}

std::vector<unsigned> CheckedIds() {
  std::vector<unsigned> ids;
  for (unsigned id : CmdExecutorIds()) {
    if (!LeftOut(id)) ids.push_back(id);
  }
  return ids;
}

// One command of the table on each of the selections.
TEST_P(UndoTable, UndoesAndRedoesToTheSameBytes) {
  const unsigned id = GetParam();
  const CmdRow* row = CmdFindRow(id);
  ASSERT_NE(row, nullptr);
  const bool commits = (row->flags & (kCmdU | kCmdLate)) != 0;
  const std::string objPath = sObj.string();
  const std::string nativePath = sFile.string();
  int unit = 3;
  int button = 1001;
  // An export writes into a folder of its own; an import of an exchange
  // format reads what its export wrote.
  const CmdFileDialog* file = CmdFindFileDialog(id);
  std::string filePath;
  if (file != nullptr && file->save) {
    filePath = (sFile.parent_path() / ("export-" + std::to_string(id) + "." + file->ext)).string();
  }
  const auto source = ImportSources().find(id);
  if (source != ImportSources().end()) {
    const CmdFileDialog* from = CmdFindFileDialog(source->second);
    ASSERT_NE(from, nullptr);
    filePath = (sFile.parent_path() / ("import-" + std::to_string(id) + "." + from->ext)).string();
    ASSERT_TRUE(Open(Sel::kBoneGroup));
    mView->ExecuteCommand(source->second, const_cast<char*>(filePath.c_str()));
    CvClearError();
    ASSERT_TRUE(fs::exists(filePath)) << "export row " << source->second << " wrote nothing";
  }
  for (Sel sel : {Sel::kFaces, Sel::kObject, Sel::kJoint, Sel::kBoneGroup}) {
    ASSERT_TRUE(Open(sel));
    void* arg = nullptr;
    if (!filePath.empty()) arg = const_cast<char*>(filePath.c_str());
    if (id == kCmdImportAny || id == kCmdImportObj) arg = const_cast<char*>(objPath.c_str());
    if (id == kCmdImportMorvex) arg = const_cast<char*>(nativePath.c_str());
    if (id == kCmdLengthUnit) arg = &unit;
    if (id == kCmdArrange) arg = &button;
    // The paste rows get something to paste: a copy of the selection.
    if (id == kCmdPaste || id == kCmdPasteInPlace || id == kCmdSymmetricPaste) {
      mView->ExecuteCommand(kCmdCopy);
      CvClearError();
      ASSERT_TRUE(Open(sel));
    }
    CheckUndoRedo(std::string("on ") + SelName(sel), [&] { mView->ExecuteCommand(id, arg); }, commits);
  }
}

std::string RowName(const ::testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(Commands, UndoTable, ::testing::ValuesIn(CheckedIds()), RowName);

// Every row of the table is checked or left out with a reason, and the
// list of those left out names only rows of the table.
TEST(UndoTableRows, EveryRowIsCheckedOrNamed) {
  const std::vector<unsigned> ids = CmdExecutorIds();
  const std::set<unsigned> table(ids.begin(), ids.end());
  for (unsigned id : LeftOutIds()) EXPECT_EQ(table.count(id), 1u) << id;
  const int leftOut = static_cast<int>(LeftOutIds().size());
  const size_t checked = CheckedIds().size();
  EXPECT_EQ(checked + static_cast<size_t>(leftOut), ids.size());
  std::printf("undo table: %zu of %zu commands checked, %d left out\n", checked, ids.size(), leftOut);
}

// The tools' drags: every tool of the tool bar, made by the tool factory
// through the view, drags across the cube on a shown view with the cube's
// faces or the cube itself selected. A drag that changes the scene leaves
// one undo step that gives the bytes back (the selection and view tools
// leave none and change only the selection).
const int kDragTools[] = {
    kCmdToolRegionSmall, kCmdToolRegionMedium, kCmdToolRegionLarge, kCmdToolRegionHard, kCmdToolVertexRotate,
    kCmdToolScale, kCmdToolScaleAxes, kCmdToolExtrude, kCmdToolExtend, kCmdToolMatchPos, kCmdToolConnect,
    kCmdToolSymCube, kCmdToolSymCylinder, kCmdToolSymSphere, kCmdToolSymCone, kCmdToolLasso, kCmdToolSymRect,
    kCmdToolSymCircle, kCmdToolMagicWand, kCmdToolFence, kCmdToolKnife, kCmdToolScissors, kCmdToolStroke,
    kCmdToolPaint, kCmdToolHand, kCmdToolMagnify, kCmdToolOrbit, kCmdToolZoom, kCmdToolRect, kCmdToolCircle,
    kCmdToolRotate, kCmdToolRotateAtPoint, kCmdToolSelect, kCmdToolCube, kCmdToolCylinder, kCmdToolSphere,
    kCmdToolCone,
};

TEST_P(UndoDrag, UndoesAndRedoesToTheSameBytes) {
  const int tool = GetParam();
  for (Sel sel : {Sel::kFaces, Sel::kObject}) {
    ASSERT_TRUE(Open(sel, true));
    apptest::UseTool(tool);
    mView->Render();
    CvGuiTest::Pump();
    int32_t packed = 0;
    mView->GetQView()->ProjectPoint2D(CvVec3{-3.0, 0.0, 0.0}, &packed);
    const wxPoint from(CvPackedX(packed), CvPackedY(packed));
    const wxPoint to = from + wxPoint(30, 20);
    CheckUndoRedo(std::string("drag on ") + SelName(sel), [&] {
      CvGuiTest::Drag(mView, from, to, 6);
      CvGuiTest::PumpUntil([&] { return mView->GetToolDriver()->GetDragTool() == nullptr; });
      // A tool that keeps clicking (the polyline family) is ended.
      apptest::UseTool(0);
      CvGuiTest::Pump();
    }, false);
    apptest::UseTool(0);
  }
}

std::string ToolName(const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(Tools, UndoDrag, ::testing::ValuesIn(kDragTools), ToolName);

}  // namespace morvex_view_undo_test
