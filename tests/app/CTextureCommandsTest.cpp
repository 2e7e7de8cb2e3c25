// The texture and shadow commands on a real document in a real view: the
// shadow settings given to the selected objects with undo, and the
// refusals without a selection or a texture.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMTexMapping.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace texture_commands_test {

using Boxes = apptest::BoxRecorder;

// Builds one right triangle in the plane z = 0 with both legs 10 long and its right angle at (x,
// 0, 0), and adds it to the scene. The face is made and the edit ended before AddChild. The
// pointer is returned so that a test can select the mesh and read its shadow settings later; the
// tests never delete it themselves.
CvMMeshObj* AddTriangle(CvMDocObj* scene, double x) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  CvMVertex* a = mesh->NewVertexAt({x, 0, 0});
  CvMVertex* b = mesh->NewVertexAt({x + 10, 0, 0});
  CvMVertex* c = mesh->NewVertexAt({x, 10, 0});
  mesh->NewFaceFromVertices(a, b, c, shader);
  mesh->EndEdit(false);
  EXPECT_TRUE(scene->AddChild(mesh));
  return mesh;
}

// Puts three separate triangles into a framed document, at x = 0, 40 and 80, and records beeps and
// dialog texts, so that a test can tell a refusal from a cancelled dialog.
class TextureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvResetHost();
    // Set after CvResetHost. The lambda holds this fixture, so it must not be called once the
    // fixture is gone.
    CvGetHost().beep = [this] { ++mBeeps; };
    mOldSink = CvSetDialogSink(&mBoxes);
    CmdDialogs() = CmdDefaultDialogs();
    ASSERT_TRUE(apptest::OpenFramedDocument("texture commands", mFrame, mDoc, mView));
    mScene = mDoc->GetDocObj();
    mFirst = AddTriangle(mScene, 0);
    mSecond = AddTriangle(mScene, 40);
    mThird = AddTriangle(mScene, 80);
    CmdInvalidateState();
  }
  void TearDown() override {
    apptest::CloseFramedDocument(mFrame, mDoc, mView);
    CmdDialogs() = CmdDefaultDialogs();
    gAppState.mActiveView = nullptr;
    // mBoxes dies with the fixture, so the earlier sink is put back here.
    CvSetDialogSink(mOldSink);
    CvClearError();
    CvResetHost();
  }

  int mBeeps = 0;
  Boxes mBoxes;
  CvDialogSink* mOldSink = nullptr;
  wxFrame* mFrame = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mFirst = nullptr;
  CvMMeshObj* mSecond = nullptr;
  CvMMeshObj* mThird = nullptr;
};

TEST_F(TextureCommands, ShadowSettingsGoFromTheEarliestSelectedToEverySelectedObject) {
  mSecond->mTexMapping.mShadowMode = 3;
  // The dialog below never touches the feather, so finding 9 on the first mesh shows that the
  // whole record was copied, not just the edited fields.
  mSecond->mTexMapping.mFeather = 9;
  mSecond->SetSelected(true);
  mFirst->SetSelected(true);
  CvMTexMapping shown;
  CmdDialogs().editShadow = [&](CvMTexMapping& record) {
    // Copied before the edits, to keep what the command offered.
    shown = record;
    record.mShadowMode = 2;
    record.mShadowOpacity = 0.25;
    record.mShadowColour = 0x00102030;
    return true;
  };
  mView->ExecuteCommand(kCmdShadowSettings);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // The second was selected first: its record is the one edited.
  EXPECT_EQ(shown.mShadowMode, 3);
  EXPECT_EQ(shown.mFeather, 9);
  for (CvMMeshObj* m : {mFirst, mSecond}) {
    EXPECT_EQ(m->mTexMapping.mShadowMode, 2);
    EXPECT_EQ(m->mTexMapping.mFeather, 9);
    EXPECT_DOUBLE_EQ(m->mTexMapping.mShadowOpacity, 0.25);
    EXPECT_EQ(m->mTexMapping.mShadowColour, 0x00102030);
  }
  // The third was never selected and keeps its mode 0.
  EXPECT_EQ(mThird->mTexMapping.mShadowMode, 0);
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  // One undo step gives both objects their own settings back.
  mView->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(mFirst->mTexMapping.mShadowMode, 0);
  EXPECT_EQ(mSecond->mTexMapping.mShadowMode, 3);
  EXPECT_DOUBLE_EQ(mFirst->mTexMapping.mShadowOpacity, 0.5);
}

TEST_F(TextureCommands, ACancelledShadowDialogChangesNothing) {
  mFirst->SetSelected(true);
  mView->ExecuteCommand(kCmdShadowSettings);  // the recording sink cancels
  // Exactly one dialog may have been asked for.
  EXPECT_EQ(mBoxes.texts, std::vector<std::string>{"dialog 542"});
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(mScene->IsPristine());
  EXPECT_FALSE(mDoc->IsModified());
}

TEST_F(TextureCommands, ShadowSettingsWithoutASelectedObjectAreRefused) {
  bool asked = false;
  // The assignment also answers true, so a dialog reached by mistake would count as accepted and
  // not pass for a cancel.
  CmdDialogs().editShadow = [&](CvMTexMapping&) { return asked = true; };
  mView->ExecuteCommand(kCmdShadowSettings);
  EXPECT_FALSE(asked);
  EXPECT_EQ(mBeeps, 1);
  // The refusal leaves a soft error, while the cancelled dialog above leaves none.
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  EXPECT_TRUE(mScene->IsPristine());
}

}  // namespace texture_commands_test
