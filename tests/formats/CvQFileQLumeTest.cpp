/*
 * Checks the script that the Q-Lume writer produces for small scenes, the title line of
 * CvQFileJLume, and the scrambled form that CvQFileQVX makes of the script. Tests set up the
 * document, view and preferences, export into the temporary folder, and compare whole lines at
 * fixed positions or at offsets from a heading. A setting stays in force for later exports of the
 * same test. Scrambled output is compared as unsplit bytes, and Unscramble turns it back into a
 * script that can be held against the plain export.
 */
#include "formats/CvQFileQLume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvPrefs.h"
#include "support/TempFolder.h"
#include "tests/formats/SceneWriterTestSupport.h"

namespace file_q_lume_test {

namespace fs = std::filesystem;
using scenetest::CountLines;
using scenetest::ExpectLineCounts;
using scenetest::Fixed4;
using scenetest::IndexOf;
using scenetest::SplitLines;


class CvQFileQLumeTest : public scenetest::SceneWriterTest {
 protected:
  template <class Writer = CvQFileQLume>
  std::string ExportBytes(const char* name = "scene.qlw") {
    // Returns the file unsplit, since scrambled output has no meaningful lines and its comparisons
    // depend on exact byte positions.
    return ExportText<Writer>(name);
  }
  template <class Writer = CvQFileQLume>
  std::vector<std::string> Export(const char* name = "scene.qlw") {
    return SplitLines(ExportBytes<Writer>(name));
  }
};

TEST_F(CvQFileQLumeTest, HeaderScreenViewAndLights) {
  ASSERT_TRUE(MakeView());
  Add(fixtures::Triangle);
  mView->SetBackgroundColour(255, 255, 255);
  const double a[2] = {0.0, 0.5};
  const double b[2] = {0.0, 0.5};
  const double colours[2][3] = {{1, 1, 1}, {1, 0, 0}};
  mView->SetLights(a, b, CvVec3{35, 0, 40}, colours, 0, false);

  mView->SetProjectionKind(kCvProjWide, false);
  auto lines = Export();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "qlume\t\"Morvex Output Ver3\"");
  EXPECT_EQ(lines[1], "{");
  EXPECT_EQ(lines[2], " var c1;");
  // Without a size of its own the picture takes the view window's.
  EXPECT_EQ(lines[3], "screen 64,48, 32;");
  EXPECT_EQ(lines[4], "pragma\tdont_ask_condition=true;");
  // The first number is half the opening angle in radians: 0.7 is half of 1.4, which is about 80.2
  // degrees in full. The lens case below halves GetLensFactor for the same reason.
  EXPECT_EQ(lines[5], "view 0.7000,0.0000,1.0000,0.0000,0.0000,0.0000,1.0000,0.0000,0.0000,0.0000;");
  EXPECT_EQ(lines[6], "ambi 1, 0.9961,0.9961,0.9961,0.4000,0.0000,0.0000;");
  // The light shines along -z with colour x intensity x 0.01; the light
  // of intensity 0 is left out.
  EXPECT_EQ(lines[7], "inf 0.0000,0.0000,-1.0000,1.0000,0.3500,0.3500,0.3500;");
  EXPECT_EQ(lines[8], " model{");

  mPrefs.mTraceScreenWidth = 320;
  mPrefs.mTraceScreenHeight = 200;
  mView->SetProjectionKind(kCvProjLens, false);
  // With both lights at strength 0 no "inf" line is written, so the model must follow the ambient
  // line directly, at index 7.
  mView->SetLights(a, b, CvVec3{0, 0, 40}, colours, 0, false);
  lines = Export();
  EXPECT_EQ(lines[3], "screen 320,200, 32;");
  EXPECT_EQ(lines[5].rfind("view " + Fixed4(mView->GetLensFactor() / 2) + ",", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6].rfind("ambi ", 0), 0u);
  EXPECT_EQ(lines[7], " model{");
  mView->SetProjectionKind(kCvProjNarrow, false);
  EXPECT_EQ(Export()[5].rfind("view 0.3000,", 0), 0u);

  EXPECT_EQ(Export<CvQFileJLume>("scene.jlm")[0], "jlume\t\"Morvex Output Ver3\"");
}

TEST_F(CvQFileQLumeTest, AttributeNamesAndSelections) {
  mDoc.SetLayerCount(3);
  Add(fixtures::Cube, {0, 0, 1}, 0);
  Add(fixtures::Triangle, {1, 0, 0}, 0);
  Add(fixtures::Triangle, {1, 0, 0}, 0);
  Add(fixtures::Triangle, {0, 1, 0}, 2);

  const auto lines = Export();
  // A name joins the layer, counted from 1, with a material number that runs on across layers, so
  // the mesh in layer index 2 gets ly3_at4. The two red triangles are not merged: they keep
  // separate attributes, at2 and at3.
  for (const char* name : {" attr ly1_at1= {", " attr ly1_at2= {", " attr ly1_at3= {", " attr ly3_at4= {"}) {
    EXPECT_EQ(CountLines(lines, name), 1) << name;
  }
  const int attr = IndexOf(lines, " attr ly1_at1= {");
  EXPECT_EQ(lines[attr + 1], " color 0.0000,0.0000,1.0000;");
  // c6 = 0.3: diff 1 - 0.12, refl 0.06 and 0.41.
  EXPECT_EQ(lines[attr + 2], " diff 0.8800,0.1500;");
  EXPECT_EQ(lines[attr + 3], " refl 0.0600,1.0000,0.4100;");
  EXPECT_EQ(lines[attr + 4], " };");
  // Twelve faces of one material: one selection before the first polygon.
  ExpectLineCounts(lines, {{" attr ly1_at1;", 1}, {" attr ly1_at2;", 1}, {" attr ly3_at4;", 1}, {" poly{", 15}});
  EXPECT_EQ(lines[IndexOf(lines, " attr ly1_at1;") + 1], " poly{");
  EXPECT_EQ(lines[lines.size() - 2], " }");
  EXPECT_EQ(lines.back(), "}");
}

TEST_F(CvQFileQLumeTest, TransparentMaterialAndCameraCoordinates) {
  CvMMeshObj* mesh = Add(fixtures::Triangle, {1, 0, 0});
  mesh->GetShaderList()->First()->mOpacity = 0.25;
  mesh->GetShaderList()->First()->mSpecular = 0.75;
  // Without a view the camera stands at (0, 0, 7) looking at the origin.
  const auto lines = Export();
  const int attr = IndexOf(lines, " attr ly1_at1= {");
  ASSERT_GE(attr, 0);
  // The diffuse part falls with the specular value: 1 - 0.4 x 0.75 = 0.7. The transparency three
  // lines further on is 1 - 0.25 = 0.75.
  EXPECT_EQ(lines[attr + 2], " diff 0.7000,0.1500;");
  EXPECT_EQ(lines[attr + 3], " refl 0.2000,1.0000,0.2750;");
  EXPECT_EQ(lines[attr + 4], " index 1.0000;");
  EXPECT_EQ(lines[attr + 5], " tran 0.7500,0.0000,0.0000;");
  EXPECT_EQ(CountLines(lines, "inf "), 0);
  const int poly = IndexOf(lines, " poly{");
  ASSERT_GE(poly, 0);
  // Points are written relative to the camera, position first and normal after it. The triangle
  // lies 7 in front of the camera, hence the depth 7, and a normal facing the camera has z = -1.
  EXPECT_EQ(lines[poly + 1], " pv 0.0000,0.0000,7.0000,0.0000,0.0000,-1.0000;");
  EXPECT_EQ(lines[poly + 2], " pv -1.0000,0.0000,7.0000,0.0000,0.0000,-1.0000;");
  EXPECT_EQ(lines[poly + 3], " pv 0.0000,1.0000,7.0000,0.0000,0.0000,-1.0000;");
  EXPECT_EQ(lines[poly + 4], " }");
}

TEST_F(CvQFileQLumeTest, TexturedFacesGetMappedAttributes) {
  CvMMeshObj* mesh = Add(fixtures::QuadWithDiagonal, {1, 1, 1});
  CvMShader* s = mesh->GetShaderList()->First();
  scenetest::PaintTexture(s, 64, 64, 0x12, 0x34, 0x56, 255);
  s->mTexture.mPixels[0] = 0xab;  // the first texel stored is written last
  s->mOpacity = 0.5;
  scenetest::PlanarUVs(mesh);

  const auto lines = Export();
  const int ginit = IndexOf(lines, " ginit 64,64,32;");
  ASSERT_GE(ginit, 0);
  EXPECT_EQ(lines[ginit + 1], " ptnfil 0,0,64,64,\"+alpha\",");
  // Alpha 255 at opacity 0.5: 255 - 127.
  EXPECT_EQ(lines[ginit + 2], "12345680,");
  // The 64 x 64 texels take 4096 lines starting at ginit + 2, so the last one is at ginit + 1 +
  // 4096. It ends the list with a semicolon and carries the changed first byte, ab.
  EXPECT_EQ(lines[ginit + 1 + 4096], "ab345680;");
  EXPECT_EQ(lines[ginit + 2 + 4096], "cmap map1,0,0,64,64,64,64;");
  EXPECT_EQ(lines[ginit + 3 + 4096], "amap map1,0,0,64,64,64,64,alpha;");
  EXPECT_EQ(lines[ginit + 4 + 4096], " attr ly1_at1= {");
  ExpectLineCounts(lines, {{" color 1.0000,1.0000,1.0000;", 0},
                           {"nmap map1;", 1},
                           {"malpha spct_drt;", 1},
                           {"mpla 0,0,1, 0,0,-1, 0,1,0, 10,10;", 1}});
  // Each face its own attribute, copied from the material's.
  ExpectLineCounts(lines, {{" attr at2={", 1}, {" attr at3={", 1}, {" dupli ly1_at1;", 2}});
  // The material itself took number 1, so the two triangles continue with at2 and at3. Each
  // attribute is closed before its polygon, and the material's own attribute is never selected
  // directly.
  const int mapped = IndexOf(lines, " attr at2={");
  EXPECT_EQ(lines[mapped + 2].rfind("mpla ", 0), 0u);
  EXPECT_EQ(lines[mapped + 3], "};");
  EXPECT_EQ(lines[mapped + 4], " poly{");
  EXPECT_EQ(CountLines(lines, " attr ly1_at1;"), 0);

  // An export started without textures writes the material as a colour.
  const auto plain = SplitLines(
      ExportText<CvQFileQLume>("plain.qlw", [](CvQFileQLume& file) { file.mTexturesDrawn = false; }));
  EXPECT_EQ(IndexOf(plain, " ginit 64,64,32;"), -1);
  ExpectLineCounts(plain, {{"nmap map1;", 0}, {" attr at2={", 0}});
}

TEST_F(CvQFileQLumeTest, ScrambledScriptRoundTrip) {
  Add(fixtures::Cube, {0.5, 0.5, 0.5});
  const std::string plain = ExportBytes();
  const std::string bytes = ExportBytes<CvQFileQVX>("scene.qvx");
  ASSERT_GT(bytes.size(), 8u);
  // The length 8 is given explicitly because the header contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("QVX \1\0\0\0", 8));
  const std::string key = kCvQvxDefaultKey;
  // The first script byte, the 'q' of the title, sits at file offset 8. That offset both picks the
  // key character and is mixed in itself.
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), static_cast<uint8_t>('q' ^ key[8] ^ 8));

  std::string script;
  ASSERT_TRUE(CvQFileQVX::Unscramble(bytes, key, script));
  // The same script as Q-Lume's but for its title.
  std::string expected = plain;
  expected.replace(expected.find("Ver3"), 4, "Ver1");
  EXPECT_EQ(script, expected);
  std::string wrong;
  // Another key still returns true and merely yields different text, so success does not show that
  // the key was right. Input shorter than the 8-byte header, such as "QVX", returns false.
  ASSERT_TRUE(CvQFileQVX::Unscramble(bytes, "another-key-15c", wrong));
  EXPECT_NE(wrong, expected);
  EXPECT_FALSE(CvQFileQVX::Unscramble("QVX", key, wrong));

  // A key of the preferences is used; one of another form is not.
  mPrefs.mQvxKey = "0123456789abcde";
  ASSERT_TRUE(CvQFileQVX::Unscramble(ExportBytes<CvQFileQVX>("own.qvx"), mPrefs.mQvxKey, script));
  EXPECT_EQ(script, expected);
  // The accepted key has 15 characters. With this 5-character one the writer falls back to the
  // default key, which is why the default key recovers the script.
  mPrefs.mQvxKey = "short";
  ASSERT_TRUE(CvQFileQVX::Unscramble(ExportBytes<CvQFileQVX>("bad.qvx"), key, script));
  EXPECT_EQ(script, expected);
}

TEST_F(CvQFileQLumeTest, OneChangedByteChangesEveryLaterByte) {
  const fs::path path = mTemp / "x.qvx";
  auto scramble = [&](const std::string& text) {
    CvQFileQVX file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    file.WriteText(text.data(), static_cast<int>(text.size()));
    // The byte count includes the 8-byte header. EXPECT is needed here because ASSERT cannot be
    // used in a lambda that returns a value.
    EXPECT_EQ(file.mByteCount, 8 + static_cast<int64_t>(text.size()));
    file.CloseFile();
    return testsupport::ReadText(path);
  };
  // The two texts have equal length and differ in a single character, 480 against 481, so their
  // outputs can be compared position by position.
  const std::string a = scramble("screen 640,480, 32;\r\nview 0.5;\r\n");
  const std::string b = scramble("screen 640,481, 32;\r\nview 0.5;\r\n");
  ASSERT_EQ(a.size(), b.size());
  const size_t changed = std::string("screen 640,48").size();
  EXPECT_EQ(a.substr(0, changed), b.substr(0, changed));
  for (size_t i = changed; i < a.size(); ++i) EXPECT_NE(a[i], b[i]) << i;
}

}  // namespace file_q_lume_test
