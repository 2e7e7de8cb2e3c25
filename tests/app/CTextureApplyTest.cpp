// Texture application from a real view on a real document: the projection
// with the texture edit dialog, the part of the texture chosen for the
// bitmap-clip command, the swap of shown textures, cancels and undo.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <map>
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
#include "core/CvImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace texture_apply_test {

// Records boxes and answers the dialogs by script: the id with the answer
// and the fields it sets.
class ScriptedDialogs : public CvDialogSink {
 public:
  // Cancel is the default answer, so a script has to ask for OK explicitly. The fields are written
  // into the dialog's data whatever the answer is.
  struct Answer {
    int answer = kCvAnswerCancel;
    std::vector<std::pair<std::string, double>> fields;
  };
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { texts.push_back(text); }
  void ShowDialog(int id) override { texts.push_back("dialog " + std::to_string(id)); }
  int RunDialog(int id, CvDialogData& data) override {
    shown.push_back(id);
    // The data is copied before the scripted fields go in, so `seen` holds what the view handed to
    // the dialog, not what the script answered. A later run of the same id overwrites the earlier
    // copy.
    seen[id] = data;
    auto it = answers.find(id);
    // An id without a script counts as cancelled, but it is already in `shown` by then, so a test
    // can still check that the dialog came up.
    if (it == answers.end()) return kCvAnswerCancel;
    for (auto& [name, value] : it->second.fields) data.Set(name, value);
    return it->second.answer;
  }
  std::vector<std::string> texts;
  std::vector<int> shown;
  std::map<int, Answer> answers;
  std::map<int, CvDialogData> seen;
};

// A 2 x 2 picture.
CvImage Picture(uint8_t grey) {
  CvImage image;
  image.mWidth = image.mHeight = 2;
  image.mPixels = CvImageAllocPixels(2, 2);
  EXPECT_NE(image.mPixels, nullptr);
  // Sixteen bytes are four for each of the four pixels. All get the same value, so a test can tell
  // two pictures apart by `mPixels[0]` alone.
  for (int i = 0; i < 16; ++i) image.mPixels[i] = grey;
  return image;
}

// A square of two triangles, 10 units wide, in the z = 0 plane at x.
CvMMeshObj* AddSquare(CvMDocObj* scene, double x) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  CvMVertex* a = mesh->NewVertexAt({x, 0, 0});
  CvMVertex* b = mesh->NewVertexAt({x + 10, 0, 0});
  CvMVertex* c = mesh->NewVertexAt({x + 10, 10, 0});
  CvMVertex* d = mesh->NewVertexAt({x, 10, 0});
  // Both triangles share the diagonal a-c and run counter-clockwise seen from +z, so they face the
  // same way. They also share one material until a test gives a face another.
  mesh->NewFaceFromVertices(a, b, c, shader);
  mesh->NewFaceFromVertices(a, c, d, shader);
  mesh->EndEdit(false);
  EXPECT_TRUE(scene->AddChild(mesh));
  return mesh;
}

std::vector<CvMFace*> Faces(CvMMeshObj* mesh) {
  std::vector<CvMFace*> out;
  for (CvMFace* f : *mesh->mFaces) out.push_back(f);
  return out;
}

class TextureApply : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvResetHost();
    mOldSink = CvSetDialogSink(&mDialogs);
    CmdDialogs() = CmdDefaultDialogs();
    mSavedPrefs = gGlobals.mPrefs;
    // The fixture's own preferences stand in only when the program has none. TearDown puts the old
    // pointer back, because `mPrefs` dies with the fixture.
    if (gGlobals.mPrefs == nullptr) gGlobals.mPrefs = &mPrefs;
    ASSERT_TRUE(apptest::OpenFramedDocument("texture application", mFrame, mDoc, mView));
    mScene = mDoc->GetDocObj();
    mFirst = AddSquare(mScene, 0);
    // The squares cover x 0 to 10 and 40 to 50, so they never overlap.
    mSecond = AddSquare(mScene, 40);
    CmdInvalidateState();
  }
  void TearDown() override {
    // The document closes first, while the scripted sink and the preferences are still in place.
    apptest::CloseFramedDocument(mFrame, mDoc, mView);
    // The clipboard is shared by the whole process. A texture left in it would reach the next
    // test, and the bitmap-clip test that starts without a texture relies on finding none.
    CvMClipboard::Get().mMaterial->FreeTexture();
    gGlobals.mPrefs = mSavedPrefs;
    CmdDialogs() = CmdDefaultDialogs();
    gAppState.mActiveView = nullptr;
    CvSetDialogSink(mOldSink);
    CvClearError();
    CvResetHost();
  }
  void SetCurrentTexture(uint8_t grey) {
    CvImage image = Picture(grey);
    CvMClipboard::Get().SetMaterial(&image, 3);
    ASSERT_TRUE(CvMClipboard::Get().HasMaterialTexture());
  }
  // The texture edit dialog answers OK with plane mapping and the tiles.
  void AnswerEdit(int mapping, int tiles) {
    // This replaces an earlier script for the same dialog. Both directions get the same tile
    // count, so on the square u and v cover the same range.
    mDialogs.answers[kCvDlgTextureEdit] = {
        kCvAnswerOk, {{"mapping", mapping}, {"scaling", 1}, {"tilesH", tiles}, {"tilesV", tiles}}};
  }

  ScriptedDialogs mDialogs;
  CvDialogSink* mOldSink = nullptr;
  CvPrefs mPrefs;
  CvPrefs* mSavedPrefs = nullptr;
  wxFrame* mFrame = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mFirst = nullptr;
  CvMMeshObj* mSecond = nullptr;
};

TEST_F(TextureApply, ProjectionGivesTheSelectedObjectsTheTextureAndCoordinatesInsideTheTiles) {
  SetCurrentTexture(200);
  mFirst->SetSelected(true);
  AnswerEdit(1, 2);
  mView->ApplyTexture(0, nullptr, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // No face showed a texture: no swap question, the edit dialog at once,
  // for a free (not fixed-plane) projection.
  EXPECT_EQ(mDialogs.shown, std::vector<int>{kCvDlgTextureEdit});
  EXPECT_EQ(mDialogs.seen[kCvDlgTextureEdit].Int("fixedPlane"), 0);
  EXPECT_EQ(gGlobals.mPrefs->mTexMap, 1);
  // The bounds start far outside any expected coordinate, so the first corner replaces them. u and
  // v go into one range here because both should run from 0 to 2.
  double lo = 1e9, hi = -1e9;
  for (CvMFace* f : Faces(mFirst)) {
    ASSERT_NE(f->mShader, nullptr);
    EXPECT_TRUE(f->mShader->mTexture.HasPixels());
    EXPECT_EQ(f->mShader->mTexKind, 0);
    ASSERT_NE(f->GetCornerUV(), nullptr);
    for (auto& uv : f->GetCornerUV()->mUV) {
      lo = std::min({lo, uv[0], uv[1]});
      hi = std::max({hi, uv[0], uv[1]});
    }
  }
  // Two tiles across the square: coordinates run over 0..2.
  EXPECT_NEAR(lo, 0.0, 1e-6);
  EXPECT_NEAR(hi, 2.0, 1e-6);
  // The other object is not selected and keeps its plain material.
  for (CvMFace* f : Faces(mSecond)) EXPECT_FALSE(f->mShader->mTexture.HasPixels());

  // One undo step takes the texture back.
  mScene->UndoRedo(false);
  for (CvMFace* f : Faces(mFirst)) EXPECT_FALSE(f->mShader->mTexture.HasPixels());
}

TEST_F(TextureApply, EnvironmentMappingMarksTheMaterialReflective) {
  SetCurrentTexture(90);
  mFirst->SetSelected(true);
  AnswerEdit(3, 1);
  mView->ApplyTexture(0, nullptr, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // Mapping 3 gives kind 1, where the plane mapping of the projection test leaves kind 0.
  for (CvMFace* f : Faces(mFirst)) EXPECT_EQ(f->mShader->mTexKind, 1);
}

TEST_F(TextureApply, SwapGivesOnlyFacesShowingATextureTheNewOneAndKeepsTheirCoordinates) {
  // The first square shows a texture on one face with hand-set coordinates.
  SetCurrentTexture(30);
  mFirst->SetSelected(true);
  AnswerEdit(1, 1);
  mView->ApplyTexture(0, nullptr, nullptr);
  std::vector<CvMFace*> faces = Faces(mFirst);
  ASSERT_EQ(faces.size(), 2u);
  // Three u, v pairs, one for each corner. Plane mapping with one tile puts the square's corners
  // at 0 or 1, so these values would not survive a new projection unnoticed.
  const double uv[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  ASSERT_TRUE(faces[0]->SetCornerUVs(uv));
  // The second face goes back to a plain material.
  CvMShader* plain = mFirst->NewShader();
  {
    CvArray<CvMFace*> one(1);
    one.Add(faces[1]);
    mFirst->SetFacesMaterial(one, plain);
  }
  mScene->CommitUndoPoint(false);
  mDialogs.shown.clear();

  SetCurrentTexture(220);
  // The edit dialog still has its OK script from the first application. Its absence from `shown`
  // therefore proves that accepting the swap skips the projection.
  mDialogs.answers[kCvDlgTextureChange] = {kCvAnswerOk, {}};
  mView->ApplyTexture(0, nullptr, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(mDialogs.shown, std::vector<int>{kCvDlgTextureChange});
  ASSERT_TRUE(faces[0]->mShader->mTexture.HasPixels());
  EXPECT_EQ(faces[0]->mShader->mTexture.mPixels[0], 220);
  // The flat index splits into corner and axis: i = 3 is corner 1, axis 1, which is 0.4.
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(faces[0]->GetCornerUV()->mUV[i / 2][i % 2], uv[i]);
  EXPECT_EQ(faces[1]->mShader, plain);
}

TEST_F(TextureApply, ADeclinedSwapProjectsAndACancelledEditChangesNothing) {
  SetCurrentTexture(30);
  mFirst->SetSelected(true);
  AnswerEdit(1, 1);
  mView->ApplyTexture(0, nullptr, nullptr);
  mScene->CommitUndoPoint(false);
  CvMShader* before = Faces(mFirst)[0]->mShader;
  mDialogs.shown.clear();
  // With no scripts left, both dialogs fall back to cancel.
  mDialogs.answers.clear();

  // The swap question and then the edit dialog are both cancelled.
  SetCurrentTexture(220);
  mView->ApplyTexture(0, nullptr, nullptr);
  EXPECT_EQ(mDialogs.shown, (std::vector<int>{kCvDlgTextureChange, kCvDlgTextureEdit}));
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(Faces(mFirst)[0]->mShader, before);
  // The same material pointer is not enough, since its picture could have been changed in place.
  // The grey value 30 rules that out.
  EXPECT_EQ(Faces(mFirst)[0]->mShader->mTexture.mPixels[0], 30);

  // Type 1 asks nothing and changes nothing.
  mDialogs.shown.clear();
  // The object is still selected and the new texture is still current, so the silence comes from
  // the type alone.
  mView->ApplyTexture(1, nullptr, nullptr);
  EXPECT_TRUE(mDialogs.shown.empty());
  EXPECT_EQ(Faces(mFirst)[0]->mShader->mTexture.mPixels[0], 30);
}

TEST_F(TextureApply, NothingSelectedAsksNothing) {
  SetCurrentTexture(30);
  AnswerEdit(1, 1);
  mView->ApplyTexture(0, nullptr, nullptr);
  // A texture and an OK answer are both ready, so the missing selection is what stops the command
  // before the first dialog.
  EXPECT_TRUE(mDialogs.shown.empty());
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
}

TEST_F(TextureApply, BitmapClipProjectsTheChosenPartOnAFixedPlane) {
  SetCurrentTexture(120);
  mSecond->SetSelected(true);
  // The chosen part is 0.5 wide and 0.5 high. With one tile the square's edges should land on its
  // borders: the left edge at u = 0.25, the right edge at 0.25 + 0.5 = 0.75.
  mDialogs.answers[kCvDlgBitmapClip] = {kCvAnswerOk, {{"uMin", 0.25}, {"vMin", 0.5}, {"uMax", 0.75}, {"vMax", 1.0}}};
  AnswerEdit(1, 1);
  mView->ExecuteCommand(kCmdBitmapClip);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(mDialogs.shown, (std::vector<int>{kCvDlgBitmapClip, kCvDlgTextureEdit}));
  EXPECT_EQ(mDialogs.seen[kCvDlgTextureEdit].Int("fixedPlane"), 1);
  EXPECT_TRUE(mDoc->IsModified());
  // u and v are measured apart because the part has a different range on each axis. One merged
  // range of 0.25 to 1 would hide swapped axes.
  double uLo = 1e9, uHi = -1e9, vLo = 1e9, vHi = -1e9;
  for (CvMFace* f : Faces(mSecond)) {
    ASSERT_TRUE(f->mShader->mTexture.HasPixels());
    for (auto& uv : f->GetCornerUV()->mUV) {
      uLo = std::min(uLo, uv[0]);
      uHi = std::max(uHi, uv[0]);
      vLo = std::min(vLo, uv[1]);
      vHi = std::max(vHi, uv[1]);
    }
  }
  EXPECT_NEAR(uLo, 0.25, 1e-6);
  EXPECT_NEAR(uHi, 0.75, 1e-6);
  EXPECT_NEAR(vLo, 0.5, 1e-6);
  EXPECT_NEAR(vHi, 1.0, 1e-6);
}

TEST_F(TextureApply, BitmapClipWithoutATextureOrCancelledChangesNothing) {
  mFirst->SetSelected(true);
  mView->ExecuteCommand(kCmdBitmapClip);
  // Without a current texture the command reports one message and never reaches the crop dialog.
  ASSERT_EQ(mDialogs.texts.size(), 1u);
  EXPECT_TRUE(mDialogs.shown.empty());

  SetCurrentTexture(120);
  mView->ExecuteCommand(kCmdBitmapClip);  // the crop dialog is cancelled
  EXPECT_EQ(mDialogs.shown, std::vector<int>{kCvDlgBitmapClip});
  // The squares added in SetUp go straight into the scene and do not raise the modified flag, so a
  // raised flag here would come from the command.
  EXPECT_FALSE(mDoc->IsModified());
  for (CvMFace* f : Faces(mFirst)) EXPECT_FALSE(f->mShader->mTexture.HasPixels());
}

}  // namespace texture_apply_test
