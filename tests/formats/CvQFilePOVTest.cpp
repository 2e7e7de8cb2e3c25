/*
 * Exports small scenes through two POV-Ray writers, CvQFilePOV and CvQFilePOV35, and checks the
 * text they produce. Tests add meshes to the fixture's document, create a view when camera,
 * background or lights matter, and then call Export, which writes a file in the temporary folder
 * and returns its lines. Expectations find a heading and read at fixed offsets below it, so the
 * order of lines counts as much as their wording. Settings stay in force for later exports of the
 * same test. The last test hands both outputs to the povray program.
 */
#include "formats/CvQFilePOV.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvQFileKind.h"
#include "support/TempFolder.h"
#include "tests/formats/SceneWriterTestSupport.h"
#include "tests/formats/MeshWriterTestSupport.h"

namespace file_pov_test {

namespace fs = std::filesystem;
using scenetest::CountLines;
using scenetest::ExpectLineCounts;
using scenetest::Fixed4;
using scenetest::IndexOf;
using scenetest::SplitLines;



class CvQFilePOVTest : public scenetest::SceneWriterTest {
 protected:
  template <class Writer = CvQFilePOV35>
  std::vector<std::string> Export(const char* name = "scene.pov") {
    return SplitLines(ExportText<Writer>(name));
  }
  // The count of the block that `head` opens ("vertex_vectors{" and the like).
  static int BlockCount(const std::vector<std::string>& lines, const std::string& head, int from = 0) {
    // The count stands on the line after the heading, so the last line is never tried as a
    // heading. Writing the bound as i + 1 also keeps an empty list from wrapping around. atoi
    // stops at the first non-digit, so "36," would yield 36.
    for (size_t i = static_cast<size_t>(from); i + 1 < lines.size(); ++i)
      if (lines[i] == head) return std::atoi(lines[i + 1].c_str());
    return -1;
  }
};

TEST_F(CvQFilePOVTest, CameraFollowsTheProjection) {
  ASSERT_TRUE(MakeView());
  mView->SetTarget(CvVec3{1, 2, 3});
  struct Case {
    int projection;
    const char* angle;  // null: orthographic
  };
  // The fixed angles are radians turned into degrees: 1.4 gives 80.2141 and 0.6 gives 34.3775. The
  // empty string marks the lens projection, whose angle is computed below from the view's lens
  // factor times 180 / pi.
  const Case cases[] = {{kCvProjWide, "80.2141"}, {kCvProjNarrow, "34.3775"}, {kCvProjLens, ""}, {kCvProjOrthographic, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projection);
    mView->SetProjectionKind(c.projection, false);
    const auto lines = Export();
    const int camera = IndexOf(lines, "camera { ");
    ASSERT_GE(camera, 0);
    CvVec3 eye, target;
    mView->GetEyeAndTarget(&eye, &target);
    // The scene is mirrored in x.
    if (c.angle != nullptr) {
      EXPECT_GT(IndexOf(lines, " look_at <-1.0000,2.0000,3.0000>"), camera);
    }
    EXPECT_GT(IndexOf(lines, " look_at <" + Fixed4(-target.x) + "," + Fixed4(target.y) + "," + Fixed4(target.z) + ">"),
              camera);
    EXPECT_GE(IndexOf(lines, " location <" + Fixed4(-eye.x) + "," + Fixed4(eye.y) + "," + Fixed4(eye.z) + ">"), 0);
    if (c.angle == nullptr) {
      EXPECT_EQ(lines[camera + 1], "  orthographic");
      const double d = mView->GetDistance();
      // The width is the height times 4/3, the proportion of the 64 by 48 view window: a distance
      // of 3 would give 4 across and 3 up.
      EXPECT_EQ(lines[camera + 3], " right <" + Fixed4(d * 1.3333333333333333) + ",0.0000,0.0000>");
      EXPECT_EQ(lines[camera + 4], " up <0.0000," + Fixed4(d) + ",0.0000>");
      for (const std::string& l : lines) EXPECT_NE(l.rfind(" angle", 0), 0u) << l;
    } else {
      const std::string angle = *c.angle ? c.angle : Fixed4(mView->GetLensFactor() * 57.29577951308239);
      EXPECT_EQ(lines[camera + 3], " angle " + angle);
      EXPECT_EQ(CountLines(lines, "  orthographic"), 0);
    }
  }
}

TEST_F(CvQFilePOVTest, BackgroundLightsAndAmbient) {
  ASSERT_TRUE(MakeView());
  Add(fixtures::Triangle);
  mView->SetBackgroundColour(255, 255, 255);
  // Light 1 straight above the origin, light 2 off.
  const double a[2] = {0.0, 0.3};
  const double b[2] = {-kCvHalfPi, 0.2};
  const double colours[2][3] = {{1, 0.5, 0}, {1, 1, 1}};
  // The vector holds the strength of light 1, of light 2 and of the ambient light: 35 / 50 gives
  // the factor 0.7, 0 drops the second light, and 40 / 100 gives the ambient 0.4000.
  mView->SetLights(a, b, CvVec3{35, 0, 40}, colours, 0, false);
  double grid = 0;
  mDoc.GetGridSettings(nullptr, &grid, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GT(grid, 0.0);

  const auto lines = Export();
  // Colour bytes are divided by 256, not 255, so full white comes out as 255 / 256 = 0.9961.
  EXPECT_EQ(CountLines(lines, "background { color rgb <0.9961,0.9961,0.9961>}"), 1);
  EXPECT_EQ(CountLines(lines, "light_source{"), 1);
  const int light = IndexOf(lines, "light_source{");
  ASSERT_GE(light, 0);
  EXPECT_EQ(lines[light + 1], "<0.0000," + Fixed4(10 * grid) + ",0.0000>");
  // Intensity 35 makes the factor 0.7.
  EXPECT_EQ(lines[light + 2], "color rgb <0.7000,0.3500,0.0000>");
  EXPECT_EQ(lines[light + 3], "}");
  EXPECT_EQ(CountLines(lines, "    ambient 0.4000"), 1);

  // Both lights off: no light block remains.
  mView->SetLights(a, b, CvVec3{0, 0, 40}, colours, 0, false);
  EXPECT_EQ(CountLines(Export(), "light_source{"), 0);
}

// MakeView is not called here, so both writers must fall back to a fixed camera 7 units along the
// z axis, and neither may write a light.
TEST_F(CvQFilePOVTest, WithoutAViewTheCameraLooksFromPlusZ) {
  Add(fixtures::Cube);
  for (bool old : {false, true}) {
    const auto lines = old ? Export<CvQFilePOV>() : Export();
    const int camera = IndexOf(lines, "camera { ");
    ASSERT_GE(camera, 0);
    EXPECT_EQ(lines[camera + 1], " location <0.0000,0.0000,7.0000>");
    EXPECT_EQ(lines[camera + 2], " sky <0.0000,1.0000,0.0000>");
    EXPECT_EQ(lines[camera + 4], " look_at <0.0000,0.0000,0.0000>");
    EXPECT_EQ(CountLines(lines, "light_source{"), 0);
  }
}

TEST_F(CvQFilePOVTest, MaterialsAndSharedDeclarations) {
  ASSERT_TRUE(MakeView());
  Add(fixtures::Triangle, {1, 0, 0});
  Add(fixtures::Triangle, {1, 0, 0});
  CvMMeshObj* clear = Add(fixtures::Triangle, {1, 0, 0});
  // The changed opacity sets the third material apart from the first two. The older writer
  // therefore declares two textures for three triangles, with tx0 used twice and tx1 once.
  clear->GetShaderList()->First()->mOpacity = 0.5;

  const auto lines = Export<CvQFilePOV>();
  EXPECT_EQ(lines[0], "// Morvex Output Ver2.2 for POV-Ray3.0");
  EXPECT_EQ(lines[1], "#include \"colors.inc\"");
  ExpectLineCounts(lines, {{"#declare tx0 = texture{", 1},
                           {"#declare tx1 = texture{", 1},
                           {"#declare tx2 = texture{", 0},
                           {"  color rgb <1.0000,0.0000,0.0000>", 1},
                           {"  color rgbt <1.0000,0.0000,0.0000,0.5000>", 1},
                           {"texture { tx0 }", 2},
                           {"texture { tx1 }", 1},
                           {"smooth_triangle{", 3}});
  // c6 = 0.3 by default: diffuse 1 - 0.12, reflection 0.15.
  EXPECT_EQ(CountLines(lines, "  diffuse 0.8800"), 2);
  EXPECT_EQ(CountLines(lines, "  reflection 0.1500"), 2);

  const auto lines35 = Export();
  EXPECT_EQ(lines35[0], "// Morvex Output Ver4.1 for POV-Ray3.5");
  EXPECT_EQ(lines35[1], "#include \"colors.inc\" ");
  // Here each mesh carries its own texture, so the opaque red that the older writer declared once
  // appears twice.
  ExpectLineCounts(lines35, {{"    color rgb <1.0000,0.0000,0.0000>", 2},
                             {"    color rgbt <1.0000,0.0000,0.0000,0.5000>", 1},
                             {"mesh2{", 3}});
}

TEST_F(CvQFilePOVTest, Mesh2SharesSmoothVerticesOnly) {
  struct Case {
    Fixture (*build)(MeshSink&);
    int entries;
  };
  // Sharp edges: one entry per face corner; smooth: one per vertex.
  const Case cases[] = {{fixtures::CreasedCube, 36}, {fixtures::Cube, 8}, {fixtures::Grid3x3, 16}};
  for (const Case& c : cases) {
    // A fresh document for each shape keeps earlier meshes out of the file. BlockCount returns the
    // first match, so a second mesh in the file would go unnoticed.
    CvMDocObj doc;
    CvMMeshObj* mesh = AddMesh(doc, c.build, {0, 1, 0});
    int vertices = 0, lines = 0, faces = 0, refs = 0;
    mesh->CountElements(&vertices, &lines, &faces, &refs);
    const fs::path path = mTemp / "mesh.pov";
    {
      CvQFilePOV35 file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
      file.Export(&doc);
      file.CloseFile();
    }
    const auto out = SplitLines(testsupport::ReadText(path));
    EXPECT_EQ(BlockCount(out, "    vertex_vectors{"), c.entries);
    EXPECT_EQ(BlockCount(out, "    normal_vectors{"), c.entries);
    EXPECT_EQ(BlockCount(out, "    uv_vectors{"), -1);
    EXPECT_EQ(BlockCount(out, "    texture_list{"), 1);
    // This must stop the test on a mismatch, because the loop below reads one line per face and
    // would otherwise run past the block.
    ASSERT_EQ(BlockCount(out, "    face_indices{"), faces);
    // Every corner names an entry; the first face starts at 0, 1, 2.
    const int first = IndexOf(out, "    face_indices{") + 2;
    EXPECT_EQ(out[first], "<0,1,2>,0");
    for (int i = 0; i < faces; ++i) {
      int a, b, d, t;
      // Entries after the first begin with a comma. Skipping it lets ",<3,4,5>,0" parse like
      // "<0,1,2>,0". The last number is an index into texture_list, which holds one texture, so it
      // must be 0.
      const char* text = out[first + i].c_str() + (i > 0 ? 1 : 0);
      ASSERT_EQ(std::sscanf(text, "<%d,%d,%d>,%d", &a, &b, &d, &t), 4) << out[first + i];
      for (int k : {a, b, d}) {
        EXPECT_GE(k, 0);
        EXPECT_LT(k, c.entries);
      }
      EXPECT_EQ(t, 0);
    }
  }
}

TEST_F(CvQFilePOVTest, EveryLayerGetsItsComment) {
  mDoc.SetLayerCount(3);
  for (int layer = 0; layer < 3; ++layer) mDoc.SetLayerName(layer, ("part" + std::to_string(layer)).c_str());
  // Only the layer with index 2 gets a mesh. Layers 0 and 1 stay empty and must still have their
  // comments, in layer order.
  Add(fixtures::Triangle, {1, 0, 0}, 2);
  const auto lines = Export();
  std::vector<int> at;
  for (int layer = 0; layer < 3; ++layer) at.push_back(IndexOf(lines, std::string("// ----- ") + mDoc.GetLayerName(layer) + " -----"));
  EXPECT_GE(at[0], 0);
  EXPECT_LT(at[0], at[1]);
  EXPECT_LT(at[1], at[2]);
  EXPECT_EQ(lines[at[2] + 1], "mesh2{");

  const auto numbered =
      SplitLines(ExportText<CvQFilePOV>("numbered.pov", +[](CvQFilePOV& f) { f.mLayerNumbers = true; }));
  const int layer1 = IndexOf(numbered, "   // --------- MorvLayer   1 --------");
  ASSERT_GT(layer1, 0);
  EXPECT_EQ(numbered[layer1 - 1], "");
  // The numbered heading uses the zero-based index: the triangle was added to layer 2 and must
  // follow the heading with number 2.
  EXPECT_EQ(numbered[IndexOf(numbered, "   // --------- MorvLayer   2 --------") + 1], "smooth_triangle{");
}

TEST_F(CvQFilePOVTest, TexturedMaterialsWriteTgaFilesAndMappings) {
  CvMMeshObj* mesh = Add(fixtures::QuadWithDiagonal, {1, 1, 1});
  scenetest::PaintTexture(mesh->GetShaderList()->First(), 64, 64, 200, 100, 50);
  scenetest::PlanarUVs(mesh);

  const auto old = Export<CvQFilePOV>("tex.pov");
  // The picture takes the scene's file name plus a number, here 0: tex.pov gives tex0.tga, and
  // tex35.pov further down gives tex350.tga.
  EXPECT_TRUE(fs::exists(mTemp / "tex0.tga"));
  // One declaration serves both triangles of the quad, but each use carries its own mapping, so
  // the scale, matrix and translate lines below are also expected twice.
  ExpectLineCounts(old, {{"  image_map{ ", 1}, {"    tga \"tex0.tga\" ", 1}, {"texture { tx0", 2}});
  // UVs equal to x and y: u runs along -x of the mirrored scene.
  ExpectLineCounts(
      old,
      {
          {"   scale < -1.0000,1.0000,1.0000 >", 2},
          {"   matrix < 1.0000,0.0000,0.0000,0.0000,1.0000,0.0000,0.0000,0.0000,-1.0000,0.0000,0.0000,0.0000 >", 2},
          {"   translate < 0.0000,0.0000,0.0000 >", 2},
      });

  const auto lines = Export("tex35.pov");
  EXPECT_TRUE(fs::exists(mTemp / "tex350.tga"));
  EXPECT_EQ(CountLines(lines, "    uv_mapping pigment{"), 1);
  EXPECT_EQ(CountLines(lines, "    tga \"tex350.tga\" "), 1);
  // Two triangles have six corners, but the two on the diagonal are shared, which leaves four UV
  // entries.
  EXPECT_EQ(BlockCount(lines, "    uv_vectors{"), 4);
  // Entries after the first start with a comma, so the pair is counted in both spellings. A sum of
  // 1 means this corner is stored once, wherever it stands in the list.
  EXPECT_EQ(CountLines(lines, "<1.0000,1.0000>") + CountLines(lines, ",<1.0000,1.0000>"), 1);

  // An export started without textures names no picture and writes none.
  const auto plain = SplitLines(
      ExportText<CvQFilePOV35>("plain.pov", [](CvQFilePOV35& file) { file.mTexturesDrawn = false; }));
  EXPECT_FALSE(fs::exists(mTemp / "plain0.tga"));
  EXPECT_EQ(CountLines(plain, "    uv_mapping pigment{"), 0);
  EXPECT_EQ(CountLines(plain, "    tga \"plain0.tga\" "), 0);
  EXPECT_EQ(BlockCount(plain, "    uv_vectors{"), -1);
  EXPECT_EQ(CountLines(plain, "    pigment{"), 1);
}

TEST_F(CvQFilePOVTest, PovRayParsesAndRendersBothVersions) {
  REQUIRE_READER("povray");
  ASSERT_TRUE(MakeView());
  Add(fixtures::Cube, {0.2, 0.6, 1});
  CvMMeshObj* textured = Add(fixtures::QuadWithDiagonal, {1, 1, 1});
  scenetest::PaintTexture(textured->GetShaderList()->First(), 64, 64, 250, 20, 20);
  scenetest::PlanarUVs(textured);
  CvMMeshObj* clear = Add(fixtures::Tetrahedron, {1, 1, 0});
  clear->GetShaderList()->First()->mOpacity = 0.4;
  for (bool old : {false, true}) {
    SCOPED_TRACE(old);
    const std::string name = old ? "old" : "new";
    if (old) {
      Export<CvQFilePOV>("old.pov");
    } else {
      Export("new.pov");
    }
    // The renderer may miss its standard include folder: give it an empty
    // colour file, which the scene does not need.
    if (!fs::exists("/usr/share/povray-3.7/include/colors.inc")) {
      std::FILE* f = std::fopen((mTemp / "colors.inc").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    // The command changes into the temporary folder first because the scene names its picture
    // without a path. The renderer's output goes to a log, which the check below shows when the
    // run fails.
    const std::string command = "cd '" + mTemp.string() + "' && povray +I" + name + ".pov +O" + name +
                                ".png +W32 +H24 -D +FN -V -GA > " + name + ".log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << testsupport::ReadText(mTemp / (name + ".log"));
    EXPECT_TRUE(fs::exists(mTemp / (name + ".png")));
    EXPECT_GT(fs::file_size(mTemp / (name + ".png")), 50u);
  }
}

}  // namespace file_pov_test
