// The object clipboard: copied objects and their one-step backup, the merge
// that borrows it, and the current material.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "SceneTestUtil.h"
#include "core/CvImage.h"

namespace clipboard_test {

using ClipboardTest = SceneTest;

// Drives the one shared clipboard through copying, backup, merging and material picking, and
// checks what it holds after each. The objects and their backup are two arrays that hand the same
// pointers back and forth, while the current material is a separate shader with a remembered
// source. Because the clipboard outlives a test, several tests end by resetting the part they
// changed. NewObject supplies bare objects that differ only in their x position.
CvMObject* NewObject(double x) {
  auto* o = new CvMObject();
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.m[12] = x;
  o->SetTransform(t);
  return o;
}

TEST_F(ClipboardTest, BackupTakesTheObjectsAndRestoreBringsThemBack) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvMObject* a = NewObject(1);
  ASSERT_TRUE(clip.AddObject(a));
  clip.SaveBackup();
  EXPECT_EQ(clip.GetObjectCount(), 0);
  ASSERT_EQ(clip.mObjectsBackup.mCount, 1);
  EXPECT_EQ(clip.mObjectsBackup[0], a);  // moved, not copied
  // Something new goes in before the restore, to show that RestoreBackup replaces the contents
  // instead of adding to them: one object is left, and it is the first.
  clip.AddObject(NewObject(2));
  clip.RestoreBackup();
  ASSERT_EQ(clip.GetObjectCount(), 1);
  EXPECT_EQ(clip.mObjects[0], a);
  EXPECT_EQ(clip.mObjectsBackup.mCount, 0);
  CvArray<CvMObject*> out;
  clip.GetObjects(out);
  ASSERT_EQ(out.mCount, 1);
  EXPECT_EQ(out[0], a);
}

TEST_F(ClipboardTest, ABackupThatCannotGrowLeavesBothArraysWhole) {
  CvMClipboard& clip = CvMClipboard::Get();
  for (int i = 0; i < 3; ++i) clip.AddObject(NewObject(i));
  clip.mObjectsBackup.Clear();  // no storage left from earlier use
  // With the hook returning null the backup array cannot allocate, and the Clear above made sure
  // it needs to. The move has to fail before either array is touched.
  CvArray<CvMObject*>::sAllocHook = [](size_t) -> void* { return nullptr; };
  clip.SaveBackup();
  // The hook is static to the array type, so it is taken off before anything else can allocate
  // through it.
  CvArray<CvMObject*>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  CvClearError();
  EXPECT_EQ(clip.GetObjectCount(), 3);
  EXPECT_EQ(clip.mObjectsBackup.mCount, 0);
}

// A merge borrows the clipboard; whether it goes through or fails, a later
// paste inserts what the user had copied.
TEST_F(ClipboardTest, AMergeSucceededOrFailedGivesTheUsersContentsBack) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    CvMClipboard& clip = CvMClipboard::Get();
    CvMDocObj user;
    CvMMeshObj* mine = AddMesh(&user, fixtures::Cube, {5, 0, 0});
    mine->SetSelected(true);
    user.CopySelectedObjects();

    CvMDocObj target;
    // From here the clipboard is free for the merge; the user's cube waits in the backup until
    // FinishMerge.
    clip.SaveBackup();
    CvMDocObj file;
    AddMesh(&file, fixtures::Triangle);
    file.SelectAllObjects(true);
    file.CopySelectedObjects();
    const CvVec3 zero{0, 0, 0};
    RunCommand(target, [&] {
      target.PasteObjects(&zero, true);
      if (fails) CvSetError(kCvErrInternal);
    });
    // The error is raised again so that FinishMerge itself runs with a failure pending. It must
    // still give the contents back, and it must leave the error for the caller to see.
    if (fails) CvSetError(kCvErrInternal);
    EXPECT_TRUE(clip.FinishMerge());
    EXPECT_EQ(gGlobals.mErrorState, fails ? kCvErrPending : 0);
    CvClearError();
    // An empty document already counts one child, so 2 means the triangle came in and 1 means the
    // failed command was rolled back.
    EXPECT_EQ(target.GetChildCount(), fails ? 1 : 2);

    CvMDocObj later;
    RunCommand(later, [&] { later.PasteObjects(&zero); });
    ASSERT_EQ(later.GetChildCount(), 2);
    auto* pasted = static_cast<CvMMeshObj*>(later.mChildren[1]);
    // Eight vertices identify the user's cube; the merged triangle would have given three.
    EXPECT_EQ(pasted->mVertices->CountElements(), 8);
    clip.Clear();
  }
}

TEST_F(ClipboardTest, MergedObjectsKeepTheirLayers) {
  CvMDocObj file;
  CvMMeshObj* m = AddMesh(&file, fixtures::Triangle);
  m->mLayer = 4;
  m->SetSelected(true);
  file.CopySelectedObjects();
  CvMDocObj target;
  target.SetCurrentLayer(2);
  const CvVec3 zero{0, 0, 0};
  // With the second argument true the paste keeps layer 4 from the file. The plain paste after it
  // moves its copy to the current layer, 2.
  target.PasteObjects(&zero, true);
  target.PasteObjects(&zero);
  target.SetCurrentLayer(0);
  ASSERT_EQ(target.GetChildCount(), 3);
  EXPECT_EQ(target.mChildren[1]->GetLayer(), 4);
  EXPECT_EQ(target.mChildren[2]->GetLayer(), 2);
}

TEST_F(ClipboardTest, TheEyedropperForgetsADeletedMeshButKeepsTheMaterial) {
  CvMClipboard& clip = CvMClipboard::Get();
  auto* mesh = new CvMMeshObj();
  CvMShader* s = mesh->NewShader();
  s->SetDiffuse(0.1, 0.2, 0.3);
  s->mOpacity = 0.4;
  clip.PickMaterialFrom(mesh, s);
  EXPECT_EQ(clip.mMaterialSource, s);
  EXPECT_EQ(clip.mMaterialTag, mesh);
  EXPECT_EQ(clip.mMaterial->mOwner, nullptr);
  // Deleting the mesh has to clear both pointers to it, or the clipboard would point at freed
  // memory. The colour and opacity survive because the clipboard holds its own copy of the shader.
  delete mesh;
  EXPECT_EQ(clip.mMaterialSource, nullptr);
  EXPECT_EQ(clip.mMaterialTag, nullptr);
  EXPECT_DOUBLE_EQ(clip.mMaterial->mDiffuse.y, 0.2);
  EXPECT_DOUBLE_EQ(clip.GetMaterialTransparency(), 0.4);
  clip.ResetMaterialParams();
  const CvMShader fresh;
  EXPECT_DOUBLE_EQ(clip.mMaterial->mOpacity, fresh.mOpacity);
}

TEST_F(ClipboardTest, ATextureInModeFourMakesAnOpaqueMaterialSlightlyTransparent) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvImage image;
  image.mWidth = 64;
  image.mHeight = 64;
  image.mPixels = static_cast<uint8_t*>(std::calloc(64 * 64 * 4, 1));
  for (int mode : {0, 4}) {
    clip.ResetMaterialParams();
    // Opacity starts at exactly 1.0 in both rounds, so the change to 0.99 can only come from mode
    // 4.
    clip.mMaterial->mOpacity = 1.0;
    clip.SetMaterial(&image, mode);
    EXPECT_TRUE(clip.mMaterial->mTexture.HasPixels());
    EXPECT_DOUBLE_EQ(clip.mMaterial->mOpacity, mode == 4 ? 0.99 : 1.0);
  }
  CvMClipTexture texture;
  EXPECT_TRUE(clip.HasMaterialTexture());
  EXPECT_DOUBLE_EQ(clip.GetMaterialTransparencyAndTexture(texture), 0.99);
  EXPECT_EQ(texture.mWidth, 64);
  clip.SetMaterial(nullptr, 0);
  EXPECT_FALSE(clip.HasMaterialTexture());
  clip.ResetMaterialParams();
}

TEST_F(ClipboardTest, MaterialParametersRoundTripWithTheProjection) {
  CvMClipboard& clip = CvMClipboard::Get();
  const double projection[7] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  clip.SetMaterialParams(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, projection);
  double v[8];
  double p[7];
  clip.GetMaterialParams(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], p);
  const double expected[8] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(v[i], expected[i]) << i;
  // The first projection value is not stored as given: 0.0 went in and 1.0 comes out, marking that
  // a projection is set. A null projection reads back as -1.0 there. The other six come back
  // unchanged.
  EXPECT_EQ(p[0], 1.0);
  for (int i = 1; i < 7; ++i) EXPECT_DOUBLE_EQ(p[i], projection[i]) << i;
  clip.SetMaterialParams(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, nullptr);
  clip.GetMaterialParams(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], p);
  EXPECT_EQ(p[0], -1.0);
  clip.ResetMaterialParams();
}

TEST_F(ClipboardTest, PaintingCopiesTheCurrentMaterialKeepingTheTargetsUndoHeader) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvMMeshObj mesh;
  CvMShader* target = mesh.NewShader();
  CvMShader* other = mesh.NewShader();
  // Closing the edit first makes both shaders settled elements, so that SaveState below makes a
  // real backup.
  mesh.EndEdit(false);
  clip.mMaterial->mOpacity = 0.3;
  mesh.BeginEdit();
  target->SaveState();
  CvMElement* backup = target->mCopy;
  clip.ApplyMaterialTo(&mesh, target);
  EXPECT_DOUBLE_EQ(target->mOpacity, 0.3);
  // The material is copied over the shader, but its link to the backup, its undo state and its
  // owner list must stay the target's own, or undo could not find the old values.
  EXPECT_EQ(target->mCopy, backup);
  EXPECT_EQ(target->mUndoState, kCvMBackedUp);
  EXPECT_EQ(target->mOwner, mesh.mUndoShaders);
  EXPECT_EQ(clip.mMaterialSource, target);
  EXPECT_EQ(mesh.GetShaderList()->CountElements(), 2);
  (void)other;
  clip.ForgetMaterialSource();
  clip.ResetMaterialParams();
}

TEST_F(ClipboardTest, DocumentOutlineSettingIsExchangedWithTheSharedOne) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvMDocObj doc;
  doc.mMangaOutlineFlag = 0;
  doc.mMangaOutlineWidth = 2.5;
  doc.StoreMangaOutline();
  EXPECT_EQ(clip.mMangaOutlineFlag, 0);
  EXPECT_EQ(clip.mMangaOutlineWidth, 2.5);
  clip.mMangaOutlineFlag = 1;
  clip.mMangaOutlineWidth = 0.5;
  doc.LoadMangaOutline();
  EXPECT_EQ(doc.mMangaOutlineFlag, 1);
  EXPECT_EQ(doc.mMangaOutlineWidth, 0.5);
}

}  // namespace clipboard_test
