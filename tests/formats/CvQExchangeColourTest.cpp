// The colour the user picked survives every exchange format: a cube with a
// red and a green material is exported and read back, by our own reader
// where we read the format, by an independent reader otherwise; the
// independent readers also find the textured quad's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/CvQFile3DS.h"
#include "formats/CvQFileDXF.h"
#include "formats/CvQFileLWO.h"
#include "formats/CvQFileLWO2.h"
#include "formats/CvQFileQVK.h"
#include "formats/CvQFileVRML.h"
#include "formats/CvQFileX.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/MeshWriterTestSupport.h"

namespace exchange_colour_test {

using writertest::BuildMesh;

const CvVec3 kRed{1, 0, 0};
// A green that the small fixed palette of the older text format holds
// (pure green is nearest to its black).
const CvVec3 kGreen{0.2, 0.7, 0.2};

// A unit cube: its bottom, top and front in red, the other sides in green.
void AddRedGreenCube(CvMDocObj& doc) {
  BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
            {{0, 2, 1, 0},
             {0, 3, 2, 0},
             {4, 5, 6, 0},
             {4, 6, 7, 0},
             {0, 1, 5, 0},
             {0, 5, 4, 0},
             {3, 7, 6, 1},
             {3, 6, 2, 1},
             {0, 4, 7, 1},
             {0, 7, 3, 1},
             {1, 2, 6, 1},
             {1, 6, 5, 1}},
            2, {kRed, kGreen});
}

// A unit quad beside the cube, of two triangles, with a white material
// holding a 4 x 4 picture mapped over it.
void AddTexturedQuad(CvMDocObj& doc) {
  CvMMeshObj* quad = BuildMesh(doc, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, 1, {{1, 1, 1}});
  writertest::GiveTexture(writertest::Materials(quad)[0], 4, 4,
                          [](int x, int y) -> uint32_t { return 0x20000000u * static_cast<uint32_t>(x) + 0x400000u * static_cast<uint32_t>(y) + 0xffu; });
  const std::vector<CvMFace*> faces = writertest::Faces(quad);
  writertest::SetUV(faces[0], 0, 0, 1, 0, 1, 1);
  writertest::SetUV(faces[1], 0, 0, 1, 1, 0, 1);
}

// Red and green as a format's palette gives them back: the named channel
// clearly above the other two.
bool IsRed(const CvVec3& c) { return c.x > c.y + 0.25 && c.x > c.z + 0.25; }
bool IsGreen(const CvVec3& c) { return c.y > c.x + 0.25 && c.y > c.z + 0.25; }

// The colour triples after every `keyword` in a text.
std::vector<CvVec3> ColoursAfter(const std::string& text, const std::string& keyword) {
  std::vector<CvVec3> out;
  const std::regex pattern(keyword + R"([ \t]+([-0-9.eE+]+)[ \t]+([-0-9.eE+]+)[ \t]+([-0-9.eE+]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.push_back({std::atof((*it)[1].str().c_str()), std::atof((*it)[2].str().c_str()),
                   std::atof((*it)[3].str().c_str())});
  }
  return out;
}

void ExpectRedAndGreen(const std::vector<CvVec3>& colours, const std::string& context) {
  int red = 0, green = 0;
  for (const CvVec3& c : colours) {
    if (IsRed(c)) ++red;
    if (IsGreen(c)) ++green;
  }
  EXPECT_GE(red, 1) << context;
  EXPECT_GE(green, 1) << context;
}

class CvQExchangeColourTest : public exchangetest::ExchangeTest {
 protected:
  template <class Writer>
  std::filesystem::path Export(CvMDocObj& doc, const std::string& name) {
    const auto path = mTemp / name;
    testsupport::ExportBytes<Writer>(doc, path, [](Writer& f) { f.mFileScale = 1.0; });
    EXPECT_EQ(gGlobals.mErrorState, 0);
    return path;
  }

  // Our own reader brings back six red and six green faces.
  template <class Writer, class Reader>
  void RoundTrip(const std::string& name) {
    SCOPED_TRACE(name);
    CvMDocObj source;
    AddRedGreenCube(source);
    const auto path = Export<Writer>(source, name);
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportOneMesh<Reader>(doc, "in-" + name, testsupport::ReadText(path));
    ASSERT_NE(mesh, nullptr);
    int red = 0, green = 0, faces = 0;
    std::ostringstream read;
    for (CvMFace* f : *mesh->GetFaceList()) {
      ++faces;
      ASSERT_NE(f->mShader, nullptr);
      const CvVec3& c = f->mShader->mDiffuse;
      read << " (" << c.x << " " << c.y << " " << c.z << ")";
      if (IsRed(c)) ++red;
      if (IsGreen(c)) ++green;
    }
    EXPECT_EQ(faces, 12);
    EXPECT_EQ(red, 6) << read.str();
    EXPECT_EQ(green, 6) << read.str();
  }

  // The import tool reads our file of the red and green cube beside a
  // textured quad: the scene's faces, and converted to OBJ a red and a
  // green diffuse colour and the texture by the name our writer gave it
  // (`texture` empty: the format as we write it carries no picture).
  template <class Writer>
  void ReadByImportTool(const std::string& name, int faces, const std::string& texture) {
    SCOPED_TRACE(name);
    CvMDocObj source;
    AddRedGreenCube(source);
    AddTexturedQuad(source);
    const auto path = Export<Writer>(source, name);
    std::string info;
    ASSERT_EQ(writertest::RunCommand("assimp info '" + path.string() + "'", &info), 0) << info;
    EXPECT_EQ(writertest::AssimpCount(info, "Faces:"), faces) << info;
    const auto obj = mTemp / (name + ".obj");
    std::string log;
    ASSERT_EQ(writertest::RunCommand("cd '" + mTemp.string() + "' && assimp export '" + path.string() + "' '" +
                                         obj.string() + "'",
                                     &log),
              0)
        << log;
    const std::string mtl = testsupport::ReadText(mTemp / (name + ".mtl"));
    ExpectRedAndGreen(ColoursAfter(mtl, "Kd"), mtl);
    std::vector<std::string> maps;
    const std::regex map(R"(map_Kd[ \t]+([^\r\n]+))");
    for (auto it = std::sregex_iterator(mtl.begin(), mtl.end(), map); it != std::sregex_iterator(); ++it)
      maps.push_back((*it)[1].str());
    EXPECT_EQ(maps, texture.empty() ? std::vector<std::string>{} : std::vector<std::string>{texture}) << mtl;
    if (!texture.empty()) {
      EXPECT_TRUE(std::filesystem::exists(mTemp / texture)) << "written beside the model";
    }
  }
};

TEST_F(CvQExchangeColourTest, OurReadersBringBackTheBaseColour) {
  RoundTrip<CvQFileDXF, CvQFileDXF>("cube.dxf");
  RoundTrip<CvQFileQVK, CvQFileQVK>("cube.qvk");
  RoundTrip<CvQFileLWO, CvQFileLWO>("cube.lwo");
}

TEST_F(CvQExchangeColourTest, TheImportToolReadsTheBaseColour) {
  REQUIRE_READER("assimp");
  // The LightWave surfaces are double-sided: every triangle twice. The
  // pictures are named after the model file; 3DS materials as we write them
  // hold colours only.
  ReadByImportTool<CvQFileLWO2>("cube2.lwo", 28, "cube20.jpg");
  ReadByImportTool<CvQFile3DS>("cube.3ds", 14, "");
  ReadByImportTool<CvQFileX>("cube.x", 14, "cube0.bmp");
}

// The DXF library reads our file: twelve faces on the layers and colour
// indices of red and green.
TEST_F(CvQExchangeColourTest, TheDxfLibraryReadsTheColourIndices) {
  REQUIRE_READER_WHEN(std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0, "python3-ezdxf");
  CvMDocObj source;
  AddRedGreenCube(source);
  const auto path = Export<CvQFileDXF>(source, "cube.dxf");
  std::string out;
  const std::string script =
      "import sys, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "faces = doc.modelspace().query('3DFACE')\n"
      "print(len(faces), sorted(set((f.dxf.layer, f.dxf.color) for f in faces)))\n";
  ASSERT_EQ(writertest::RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + path.string() + "'", &out), 0) << out;
  const double green[3] = {kGreen.x, kGreen.y, kGreen.z};
  const std::string g = std::to_string(CvQFileDXF::NearestColorIndex(green));
  EXPECT_EQ(out, "12 [('body1', 1), ('body" + g + "', " + g + ")]\n");
}

// The VRML writers keep the two materials apart, and a VRML browser's
// converter parses both files and finds the two diffuse colours and the
// textured quad's picture (written into the file, 4 x 4 texels).
TEST_F(CvQExchangeColourTest, VrmlKeepsMaterialsApart) {
  REQUIRE_READER("tovrmlx3d");
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "VRML 2.0" : "VRML 1.0");
    CvMDocObj source;
    AddRedGreenCube(source);
    AddTexturedQuad(source);
    const auto path = two ? Export<CvQFileVRML2>(source, "cube2.wrl") : Export<CvQFileVRML1>(source, "cube1.wrl");
    const std::string written = testsupport::ReadText(path);
    const auto ours = ColoursAfter(written, "diffuseColor");
    ASSERT_EQ(ours.size(), 2u) << written;
    ExpectRedAndGreen(ours, written);
    std::string converted;
    ASSERT_EQ(writertest::RunCommand("tovrmlx3d '" + path.string() + "' --encoding=classic", &converted), 0)
        << converted;
    const auto theirs = ColoursAfter(converted, "diffuseColor");
    EXPECT_EQ(theirs.size(), 2u) << converted;
    ExpectRedAndGreen(theirs, converted);
    const std::regex picture(two ? R"(texture PixelTexture \{\s+image 4 4 4\s)" : R"(Texture2 \{\s+image 4 4 4\s)");
    EXPECT_EQ(std::distance(std::sregex_iterator(converted.begin(), converted.end(), picture), std::sregex_iterator()), 1)
        << converted;
  }
}

}  // namespace exchange_colour_test
