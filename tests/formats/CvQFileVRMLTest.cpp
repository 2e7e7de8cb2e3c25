/*
 * Exports small in-memory documents through the VRML 1 and VRML 2 writers and compares the text
 * they produce line by line, so tabs, commas and trailing blanks count. The fixture's Export runs
 * the writer named by its template argument into a temporary folder and returns the file split
 * into lines. The tests then count exact lines or collect them by their leading tabs, which tell
 * apart lists nested at different depths. The last test gives a written file to an external
 * converter and compares the number of faces on both sides.
 */
#include "formats/CvQFileVRML.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/MeshWriterTestSupport.h"

namespace file_vrml_test {

using exchangetest::CountLines;
using exchangetest::SplitLines;
using writertest::BuildMesh;
using writertest::Tri;

// A head made of tabs alone also matches lines indented deeper, so callers pick a depth at which
// just the wanted lists can appear. rfind from position 0 can match at the start of the line and
// nowhere else.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.rfind(head, 0) == 0) out.push_back(l);
  }
  return out;
}

class CvQFileVRMLTest : public exchangetest::ExchangeTest {
 protected:
  // Calls that keep the default name write the same out.wrl again; a test that reads the file
  // itself afterwards passes its own name.
  template <class Writer>
  std::vector<std::string> Export(CvMDocObj& doc, double scale = 1.0, const char* name = "out.wrl",
                                  bool texturesDrawn = true) {
    return SplitLines(testsupport::ExportBytes<Writer>(doc, mTemp / name, [&](Writer& f) {
      f.mFileScale = scale;
      f.mTexturesDrawn = texturesDrawn;
    }));
  }
};

TEST_F(CvQFileVRMLTest, EmptySceneWritesOnlyTheFrame) {
  CvMDocObj doc;
  EXPECT_EQ(Export<CvQFileVRML1>(doc), (std::vector<std::string>{"#VRML V1.0 ascii", "", "Separator {", "}"}));
  EXPECT_EQ(Export<CvQFileVRML2>(doc),
            (std::vector<std::string>{"#VRML V2.0 utf8", "", "Group {", "\tchildren [", "\t]", "}"}));
}

TEST_F(CvQFileVRMLTest, OneColourIsOneGroupWithSharedPoints) {
  CvMDocObj doc;
  // Coordinates are multiples of 4 so that the writers' factor of 0.25 gives whole numbers: (8, 4,
  // 0) becomes 2, -1, -0.
  BuildMesh(doc, {{4, 0, 0}, {8, 0, 0}, {8, 4, 0}, {4, 4, 4}}, {{0, 1, 2}, {0, 2, 3}}, 1, {{1, 0, 0.5}});
  const auto v1 = Export<CvQFileVRML1>(doc);
  EXPECT_EQ(CountLines(v1, "\tSeparator {"), 1);
  EXPECT_EQ(CountLines(v1, "\t\t\tdiffuseColor 1.000000 0.000000 0.500000"), 1);
  // (x, y, z) is written (0.25 x, -0.25 y, -0.25 z).
  const auto points = LinesStartingWith(v1, "\t\t\t\t");
  // In the VRML 1 file points and face indices both sit behind four tabs, points first. The mesh
  // has four points, so the first four lines are points and the rest are faces.
  const std::vector<std::string> coords(points.begin(), points.begin() + 4);
  for (const char* p : {"1.000000 -0.000000 -0.000000", "2.000000 -0.000000 -0.000000",
                        "2.000000 -1.000000 -0.000000", "1.000000 -1.000000 -1.000000"}) {
    // The order of the points is left open, so each one may stand last, without a comma, or
    // earlier, with one.
    const bool found = std::any_of(coords.begin(), coords.end(), [&](const std::string& l) {
      return l == std::string("\t\t\t\t") + p || l == std::string("\t\t\t\t") + p + ",";
    });
    EXPECT_TRUE(found) << p;
  }
  EXPECT_EQ(coords.back().back(), '0') << "the last point has no comma";
  const auto faces = std::vector<std::string>(points.begin() + 4, points.end());
  ASSERT_EQ(faces.size(), 2u);
  // Every face ends in -1 and a comma follows each face but the last. This list has no blank
  // before -1, unlike the texture index list and the VRML 2 lists.
  EXPECT_EQ(faces[0].substr(faces[0].size() - 3), "-1,");
  EXPECT_EQ(faces[1].substr(faces[1].size() - 3), ",-1");
  EXPECT_EQ(v1.back(), "}");
  EXPECT_EQ(v1[v1.size() - 2], "\t}");

  const auto v2 = Export<CvQFileVRML2>(doc);
  EXPECT_EQ(CountLines(v2, "\t\tShape {"), 1);
  EXPECT_EQ(CountLines(v2, "\t\t\t\t\tdiffuseColor 1.000000 0.000000 0.500000"), 1);
  // In the VRML 2 file the points lie six tabs deep and the face indices five, so this counts the
  // points alone.
  EXPECT_EQ(LinesStartingWith(v2, "\t\t\t\t\t\t").size(), 4u);
  EXPECT_EQ(CountLines(v2, "\t\t\t\t\t\t2.000000   -1.000000   -0.000000,") +
                CountLines(v2, "\t\t\t\t\t\t2.000000   -1.000000   -0.000000"),
            1);
  // 0.785398 is pi / 4, a crease angle of 45 degrees in radians.
  for (const char* l : {"\t\t\t\tcolorPerVertex TRUE", "\t\t\t\tcreaseAngle 0.785398", "\t\t\t\tsolid FALSE"}) {
    EXPECT_EQ(CountLines(v2, l), 1) << l;
  }
}

TEST_F(CvQFileVRMLTest, ColourRunsMakeGroupsAndQuadsStayWhole) {
  CvMDocObj doc;
  // Four separate triangles alternating between two colours.
  std::vector<CvVec3> points;
  std::vector<Tri> tris;
  for (int i = 0; i < 4; ++i) {
    points.push_back({10.0 * i, 0, 0});
    points.push_back({10.0 * i + 1, 0, 0});
    points.push_back({10.0 * i, 1, 0});
    tris.push_back({3 * i, 3 * i + 1, 3 * i + 2, i % 2});
  }
  BuildMesh(doc, points, tris, 2, {{1, 0, 0}, {0, 0, 1}});
  const auto v1 = Export<CvQFileVRML1>(doc);
  // Groups follow runs of one colour in face order, not the number of colours: materials 0, 1, 0,
  // 1 give four groups, and a returning colour is written again.
  EXPECT_EQ(CountLines(v1, "\tSeparator {"), 4);
  EXPECT_EQ(CountLines(v1, "\t}"), 4);
  const auto colours = LinesStartingWith(v1, "\t\t\tdiffuseColor");
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_NE(colours[0], colours[1]);
  EXPECT_EQ(colours[0], colours[2]);

  // A quad over a hidden diagonal is one polygon of four corners.
  CvMDocObj quad;
  AddMesh(quad, fixtures::QuadWithDiagonal);
  const auto v2 = Export<CvQFileVRML2>(quad);
  const auto indices = LinesStartingWith(v2, "\t\t\t\t\t");
  // Five tabs also match the material's colour and the deeper points, so the polygon is picked by
  // its end mark -1.
  const auto polygon = std::find_if(indices.begin(), indices.end(),
                                    [](const std::string& l) { return l.find("-1") != std::string::npos; });
  ASSERT_NE(polygon, indices.end());
  // Three commas part the four corners and a fourth stands before -1. A triangle would have three
  // in all.
  EXPECT_EQ(std::count(polygon->begin(), polygon->end(), ','), 4) << *polygon;
  EXPECT_EQ(polygon->substr(polygon->size() - 4), ", -1") << *polygon;
}

TEST_F(CvQFileVRMLTest, ScaleNotAboveZeroCountsAsOne) {
  CvMDocObj doc;
  BuildMesh(doc, {{4, 0, 0}, {8, 0, 0}, {8, 4, 0}}, {{0, 1, 2}});
  const auto one = Export<CvQFileVRML1>(doc, 1.0);
  EXPECT_EQ(Export<CvQFileVRML1>(doc, 0.0), one);
  EXPECT_EQ(Export<CvQFileVRML1>(doc, -2.0), one);
  const auto two = Export<CvQFileVRML1>(doc, 2.0);
  // (8, 4, 0) at scale 2: 8 x 0.25 x 2 = 4 and 4 x -0.25 x 2 = -2.
  EXPECT_EQ(CountLines(two, "\t\t\t\t4.000000 -2.000000 -0.000000") +
                CountLines(two, "\t\t\t\t4.000000 -2.000000 -0.000000,"),
            1);
}

TEST_F(CvQFileVRMLTest, TexturesAreInlinePixelsTopRowFirst) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  CvMShader* material = writertest::Materials(mesh)[0];
  // 2 x 2: bottom row red, transparent black; top row green, a grey.
  writertest::GiveTexture(material, 2, 2, [](int x, int y) -> uint32_t {
    // Texels are packed as red, green, blue, alpha from the highest byte down.
    if (y == 0) return x == 0 ? 0xff0000ffu : 0x00000000u;
    return x == 0 ? 0x00ff0080u : 0x0a0b0c0du;
  });
  CvMFace* face = writertest::Faces(mesh)[0];
  writertest::SetUV(face, 0.25, 0.75, 1, 0, 0, 1);
  const auto v1 = Export<CvQFileVRML1>(doc);
  const auto image = std::find(v1.begin(), v1.end(), "\t\t\timage 2 2 4");
  ASSERT_NE(image, v1.end());
  EXPECT_EQ(*(image - 1), "\t\tTexture2 {");
  // Texels go out three to a line whatever the image width, so the bottom row starts on the first
  // line and ends on the second. Leading zeros are dropped: 0x00ff0080 is written 0xff0080, and
  // the transparent black texel is 0x0.
  EXPECT_EQ(*(image + 1), "\t\t\t 0xff0080 0xa0b0c0d 0xff0000ff ");
  EXPECT_EQ(*(image + 2), "\t\t\t 0x0 ");
  EXPECT_EQ(*(image + 3), "\t\t}");
  // Texture coordinates (u, -v), one per corner, in corner order.
  CvMVertex* corners[3];
  face->GetCorners(corners);
  // A blank follows each pair, and then a comma except after the last: (0.25, 0.75) gives
  // "0.250000 -0.750000 ,".
  EXPECT_EQ(CountLines(v1, "\t\t\t\t0.250000 -0.750000 ,"), 1);
  EXPECT_EQ(CountLines(v1, "\t\t\t\t0.000000 -1.000000 "), 1) << "the last corner has no comma";
  EXPECT_EQ(CountLines(v1, "\t\t\ttextureCoordIndex ["), 1);
  EXPECT_EQ(CountLines(v1, "\t\t\t\t0, 1, 2, -1"), 1);
  EXPECT_EQ(CountLines(v1, "\t\tMaterial {"), 0);

  const auto v2 = Export<CvQFileVRML2>(doc);
  const auto pixels = std::find(v2.begin(), v2.end(), "\t\t\t\t\timage 2 2 4");
  ASSERT_NE(pixels, v2.end());
  EXPECT_EQ(*(pixels - 1), "\t\t\t\ttexture PixelTexture {");
  EXPECT_EQ(*(pixels + 1), "\t\t\t\t\t\t 0xff0080 0xa0b0c0d 0xff0000ff ");
  EXPECT_EQ(*(pixels + 2), "\t\t\t\t\t\t 0x0 ");
  EXPECT_EQ(CountLines(v2, "\t\t\t\ttexCoordIndex ["), 1);
  EXPECT_EQ(CountLines(v2, "\t\t\t\t\t0, 1, 2, -1"), 2) << "the point and the corner lists";

  // Three texels end their line, and the closing line end leaves an empty
  // line.
  writertest::GiveTexture(material, 3, 1, [](int, int) -> uint32_t { return 0x01020304u; });
  const auto three = Export<CvQFileVRML1>(doc);
  const auto row = std::find(three.begin(), three.end(), "\t\t\timage 3 1 4");
  ASSERT_NE(row, three.end());
  EXPECT_EQ(*(row + 1), "\t\t\t 0x1020304 0x1020304 0x1020304 ");
  EXPECT_EQ(*(row + 2), "");
  EXPECT_EQ(*(row + 3), "\t\t}");

  // Exported without textures the material is a plain colour, and no
  // texture coordinates go out.
  const auto plain = Export<CvQFileVRML1>(doc, 1.0, "plain.wrl", false);
  EXPECT_EQ(CountLines(plain, "\t\tTexture2 {"), 0);
  EXPECT_EQ(CountLines(plain, "\t\tMaterial {"), 1);
  EXPECT_EQ(CountLines(plain, "\t\t\ttextureCoordIndex ["), 0);
  const auto plain2 = Export<CvQFileVRML2>(doc, 1.0, "plain2.wrl", false);
  EXPECT_EQ(CountLines(plain2, "\t\t\t\ttexture PixelTexture {"), 0);
  EXPECT_EQ(CountLines(plain2, "\t\t\t\ttexCoordIndex ["), 0);
}

TEST_F(CvQFileVRMLTest, APixelBlockOfNoSizeIsAPlainColour) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1, {{0.25, 0.5, 0.75}});
  exchangetest::GiveSizelessTexture(mesh);
  const auto v1 = Export<CvQFileVRML1>(doc);
  EXPECT_EQ(CountLines(v1, "\t\tTexture2 {"), 0);
  EXPECT_EQ(CountLines(v1, "\t\t\tdiffuseColor 0.250000 0.500000 0.750000"), 1);
  EXPECT_EQ(CountLines(v1, "\t\t\ttextureCoordIndex ["), 0);
  const auto v2 = Export<CvQFileVRML2>(doc, 1.0, "out2.wrl");
  EXPECT_EQ(CountLines(v2, "\t\t\t\ttexture PixelTexture {"), 0);
  EXPECT_EQ(CountLines(v2, "\t\t\t\t\tdiffuseColor 0.250000 0.500000 0.750000"), 1);
  EXPECT_EQ(CountLines(v2, "\t\t\t\ttexCoordIndex ["), 0);
}

// The VRML browser's converter (the asset import tool of Debian 12 has no
// VRML reader) parses the file and writes every face of it back: as many
// index lists, each ended by -1, as we wrote.
TEST_F(CvQFileVRMLTest, AnIndependentReaderOpensTheVrml2File) {
  REQUIRE_READER("tovrmlx3d");
  CvMDocObj doc;
  AddMesh(doc, fixtures::Cube);
  Export<CvQFileVRML2>(doc, 1.0, "scene.wrl");
  const std::string written = testsupport::ReadText(mTemp / "scene.wrl");
  std::string converted;
  ASSERT_EQ(writertest::RunCommand("tovrmlx3d '" + (mTemp / "scene.wrl").string() + "' --encoding=classic", &converted),
            0)
      << converted;
  // Finds -1 as a whole number only, so that coordinates such as -1.000000 or a value like -10 are
  // not taken for a face end. std::regex knows no lookbehind, hence the first group that consumes
  // the character before or matches the start.
  const std::regex end(R"((^|[^0-9.])-1(?![0-9.]))");
  const auto ends = [&](const std::string& text) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), end), std::sregex_iterator());
  };
  // A cube has six sides, so six is the least count, whether the sides go out as quads or as
  // triangles.
  EXPECT_GE(ends(written), 6);
  EXPECT_EQ(ends(converted), ends(written)) << converted;
}

}  // namespace file_vrml_test
