// Materials across a real document: the numbering of textured materials
// for exports with texture files, the manga colour of a face from the
// face library's targets, the manga outline of the selection and the
// texture test of the selection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "SceneTestUtil.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMMorph.h"
#include "core/CvMShader.h"

namespace doc_obj_material_test {

constexpr const char* kFaceLibrary = "/veltran/human/face/";

// A 2 x 2 texture whose first texel has `colour` (0xBBGGRR) and whose
// last texel differs unless `uniform`; alpha 200 everywhere.
void Texture(CvMShader* s, int colour, bool uniform = false) {
  s->mTexture.FreePixels();
  s->mTexture.mWidth = s->mTexture.mHeight = 2;
  s->mTexture.mPixels = CvImageAllocPixels(2, 2);
  ASSERT_NE(s->mTexture.mPixels, nullptr);
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = s->mTexture.mPixels + 4 * i;
    const int c = uniform || i == 0 ? colour : 0x808080;
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c >> 16);
    p[3] = 200;
  }
}

void SelectVertices(CvMMeshObj* mesh, const Fixture& f, std::initializer_list<int> which) {
  for (int i : which) f.v[static_cast<size_t>(i)]->mFlags |= kCvVtxSelected;
  for (CvMLine* l : *mesh->mLines) {
    if ((l->mV0->mFlags & kCvVtxSelected) && (l->mV1->mFlags & kCvVtxSelected)) l->mFlags |= kCvLineSelected;
  }
  mesh->UpdateSelectionCache();
}

class MaterialTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    mSavedHook = gCvMShaderHooks.mHasTexturePixels;
    gCvMShaderHooks.mHasTexturePixels = [](const CvMShader* s) { return s->mTexture.mPixels != nullptr; };
    mA = AddMesh(&mDoc, fixtures::Grid3x3, {0, 0, 0}, &mFa);
    mB = AddMesh(&mDoc, fixtures::Grid3x3, {10, 0, 0}, &mFb);
  }
  void TearDown() override {
    gCvMShaderHooks.mHasTexturePixels = mSavedHook;
    SceneTest::TearDown();
  }

  CvMDocObj mDoc;
  CvMMeshObj* mA = nullptr;
  CvMMeshObj* mB = nullptr;
  Fixture mFa, mFb;
  decltype(gCvMShaderHooks.mHasTexturePixels) mSavedHook = nullptr;
};

// Equal textured materials share an index across meshes and morph targets;
// plain materials are left out; the export's list holds one open file
// number per class, whatever it held before.
TEST_F(MaterialTest, TexturedMaterialsAreNumberedByClassOfEqualMaterials) {
  CvMShader* redA = mA->GetShaderList()->First();
  Texture(redA, 0x0000ff);
  CvMShader* plain = mA->NewShader();
  plain->mExportIndex = 77;
  CvMShader* redB = mB->GetShaderList()->First();
  Texture(redB, 0x0000ff);
  CvMShader* blue = mB->NewShader();
  Texture(blue, 0xff0000);
  CvMShader green;
  Texture(&green, 0x00ff00);
  auto* target = new CvMMorph();
  target->SetName("lib");
  target->SetTargetName("t");
  target->SetMaterial(&green);
  mDoc.AppendMorph(target);

  CvArray<int> numbers;
  numbers.Add(5);
  mDoc.CollectMaterials(numbers);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(redA->mExportIndex, redB->mExportIndex);
  EXPECT_NE(blue->mExportIndex, redA->mExportIndex);
  EXPECT_NE(target->GetMaterial()->mExportIndex, blue->mExportIndex);
  EXPECT_NE(target->GetMaterial()->mExportIndex, redA->mExportIndex);
  EXPECT_EQ(plain->mExportIndex, 77) << "a material without texture takes no number";
  ASSERT_EQ(numbers.mCount, 3);
  for (int n : numbers) EXPECT_EQ(n, -1);
}

// A face of the face library takes its colour from the first textured
// target in the manga order; applying a colour repaints every textured
// target and keeps alpha; faces outside the library find nothing.
TEST_F(MaterialTest, MangaColourComesFromTheFaceLibraryTargets) {
  // The library covers the bottom-left quad (vertices 0, 1, 4, 5).
  SelectVertices(mA, mFa, {0, 1, 4, 5});
  ASSERT_EQ(mDoc.CreateMorphLibrary(kFaceLibrary, false), 0);
  ASSERT_FALSE(CvFailed());
  mA->DeselectAll();
  mB->DeselectAll();
  CvMShader skin, anger, plain;
  Texture(&skin, 0x336699);
  Texture(&anger, 0x0000ff);
  for (auto [name, material] : {std::pair{"eyebase_anger", &anger}, std::pair{"skinbase_normal", &skin},
                                std::pair{"eyebase_cry", &plain}}) {
    auto* t = new CvMMorph();
    t->SetName(kFaceLibrary);
    t->SetTargetName(name);
    t->SetMaterial(material);
    mDoc.AppendMorph(t);
  }
  // The face material has a texture of several colours: no display colour
  // of its own.
  Texture(mA->GetShaderList()->First(), 0x111111);
  CvMFace* inside = nullptr;
  CvMFace* outside = nullptr;
  for (CvMFace* f : *mA->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    bool low = true;
    for (CvMVertex* v : c) low = low && v->mPos.x <= 1.0 && v->mPos.y <= 1.0;
    (low ? inside : outside) = f;
  }
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(outside, nullptr);

  int colour = 0;
  EXPECT_TRUE(mDoc.GetMangaMaterial(mA, inside, &colour));
  EXPECT_EQ(colour, 0x336699) << "skinbase_normal comes first";
  EXPECT_FALSE(mDoc.FindMangaMaterial(mA, outside, &colour, false));

  colour = 0x00ff00;
  EXPECT_TRUE(mDoc.FindMangaMaterial(mA, inside, &colour, true));
  for (const char* name : {"skinbase_normal", "eyebase_anger"}) {
    const CvMShader* m = mDoc.FindMorph(kFaceLibrary, name)->GetMaterial();
    EXPECT_EQ(m->FirstTexelColour(), 0x00ff00) << name;
    EXPECT_TRUE(m->IsTextureUniform()) << name;
    EXPECT_EQ(m->mTexture.mPixels[3], 200) << name << ": alpha kept";
  }
  EXPECT_EQ(mDoc.FindMorph(kFaceLibrary, "eyebase_cry")->GetMaterial()->mTexture.mPixels, nullptr);
  EXPECT_FALSE(CvFailed());
}

// The outline setting goes to the selected objects' meshes, or, with no
// object selected, to the meshes with selected elements.
TEST_F(MaterialTest, MangaOutlineFollowsTheSelection) {
  mB->SetSelected(true);
  mDoc.SetMangaOutline(3);
  EXPECT_EQ(mB->GetMangaOutline(), 3);
  EXPECT_EQ(mA->GetMangaOutline(), 0);
  mB->SetSelected(false);
  SelectVertices(mA, mFa, {0, 1});
  mDoc.SetMangaOutline(6);
  EXPECT_EQ(mA->GetMangaOutline(), 6);
  EXPECT_EQ(mB->GetMangaOutline(), 3);
}

// True when a face concerned shows a texture: the selected faces of a mesh
// with selected vertices, all faces of a selected object.
TEST_F(MaterialTest, SelectionShowsATextureOnlyWhereItsFacesDo) {
  CvMShader* textured = mA->NewShader();
  Texture(textured, 0x0000ff);
  // The top-right quad (vertices 10, 11, 14, 15) takes the texture.
  for (CvMFace* f : *mA->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    bool high = true;
    for (CvMVertex* v : c) high = high && v->mPos.x >= 2.0 && v->mPos.y >= 2.0;
    if (high) f->SetShader(textured);
  }
  SelectVertices(mA, mFa, {0, 1, 4, 5});
  EXPECT_FALSE(mDoc.PrepareSelectedVertices());
  SelectVertices(mA, mFa, {10, 11, 14, 15});
  EXPECT_TRUE(mDoc.PrepareSelectedVertices());
  mA->DeselectAll();
  mB->SetSelected(true);
  EXPECT_FALSE(mDoc.PrepareSelectedVertices());
  mA->SetSelected(true);
  EXPECT_TRUE(mDoc.PrepareSelectedVertices());
  textured->FreeTexture();
  EXPECT_FALSE(mDoc.PrepareSelectedVertices()) << "the texture is gone";
}

}  // namespace doc_obj_material_test
