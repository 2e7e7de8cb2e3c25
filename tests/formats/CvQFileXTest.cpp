/*
 * Exports documents through the .x text writer and checks the written objects against the meshes
 * in memory. Export returns the file as lines, Block cuts one object with balanced braces out of
 * them, and List reads a counted list inside such a block. The lists of a mesh follow each other,
 * so the count read from the vertices tells where the faces begin. Material sharing, vertex copies
 * for texture corners, the bitmap beside the file and hidden faces are covered as well, and the
 * last test lets an asset import tool read the result.
 */
#include "formats/CvQFileX.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/MeshWriterTestSupport.h"

namespace file_x_test {

using exchangetest::CountLines;
using exchangetest::SplitLines;
using writertest::BuildMesh;
using writertest::Tri;

// The lines of the first object that opens with `head`, up to its
// closing "}" (nested braces counted).
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& head, size_t from = 0) {
  // The head has to equal a whole line, leading blanks included. A start index past an earlier hit
  // finds a later object of the same kind.
  const auto start = std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), head);
  std::vector<std::string> out;
  // An object that is absent gives an empty block.
  if (start == lines.end()) return out;
  int depth = 0;
  for (auto it = start; it != lines.end(); ++it) {
    out.push_back(*it);
    // The head line must hold the opening brace, which takes the depth to 1; otherwise the block
    // would end after one line. A line such as "{Material0}" opens and closes at once and leaves
    // the depth as it was.
    for (char c : *it) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    if (depth == 0) break;
  }
  return out;
}

// The entries of a list inside a block: the count line at `at`, then that
// many lines.
std::vector<std::string> List(const std::vector<std::string>& block, size_t at, int* count) {
  *count = std::atoi(block[at].c_str());
  // atoi stops at the semicolon, so a count line "3;" gives 3 and the entries are the lines at + 1
  // to at + 3.
  return std::vector<std::string>(block.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                  block.begin() + static_cast<std::ptrdiff_t>(at) + 1 + *count);
}

class CvQFileXTest : public exchangetest::ExchangeTest {
 protected:
  // At scale 1 the coordinates go out in document units. The name matters for textured meshes, as
  // the bitmap takes its name from it: box.x gives box0.bmp.
  std::vector<std::string> Export(CvMDocObj& doc, bool flip = false, const char* name = "scene.x") {
    return SplitLines(testsupport::ExportBytes<CvQFileX>(doc, mTemp / name, [&](CvQFileX& f) {
      f.mFileScale = 1.0;
      f.mFlipTextureV = flip;
    }));
  }
};

TEST_F(CvQFileXTest, OneUntexturedMeshIsMirroredInXWithCornersTurned) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, {{0, 1, 2}}, 1, {{0.2, 0.4, 0.6}});
  writertest::Materials(mesh)[0]->mOpacity = 0.5;
  writertest::Materials(mesh)[0]->mSpecular = 0.3;
  const auto lines = Export(doc);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "xof 0302txt 0064");
  EXPECT_EQ(CountLines(lines, "template Header {"), 1);
  EXPECT_EQ(CountLines(lines, " <3D82AB43-62DA-11cf-AB39-0020AF71E433>"), 1);
  EXPECT_EQ(CountLines(lines, "template AnimationSet {"), 1);
  EXPECT_EQ(CountLines(lines, "array TimedFloatKeys keys[nKeys];"), 1);
  // In the .x format [...] marks a template that accepts further objects of any kind.
  EXPECT_EQ(CountLines(lines, " [...]"), 4);
  EXPECT_EQ(Block(lines, "Header {"), (std::vector<std::string>{"Header {", " 1;", " 0;", " 1;", "}"}));
  // The alpha stays 1 whatever the opacity.
  EXPECT_EQ(Block(lines, "Material Material0 {"),
            (std::vector<std::string>{"Material Material0 {", " 0.200000;0.400000;0.600000;1.000000;;", " 0.000000;",
                                      " 0.300000;0.300000;0.300000;;", " 0.000000;0.000000;0.000000;;", "}"}));
  // A single mesh stands at the top level; two meshes are put into a common Frame.
  EXPECT_EQ(CountLines(lines, "Frame {"), 0);
  EXPECT_EQ(CountLines(lines, "MeshTextureCoords {"), 0);

  const auto block = Block(lines, "Mesh {");
  ASSERT_GT(block.size(), 10u);
  int n;
  const auto vertices = List(block, 1, &n);
  ASSERT_EQ(n, 3);
  std::vector<CvMVertex*> order;
  // The file keeps the order of the mesh's own vertex list, so a position in this vector is also
  // the index the faces use.
  for (CvMVertex* v : *mesh->GetVertexList()) order.push_back(v);
  for (int i = 0; i < 3; ++i) {
    char expected[100];
    // Each vertex ends in a semicolon of its own, followed by a comma or, after the last, a second
    // semicolon: (1, 2, 3) gives "-1.000000;2.000000;3.000000;,".
    std::snprintf(expected, sizeof expected, "%.6f;%.6f;%.6f;%s", -order[static_cast<size_t>(i)]->mPos.x,
                  order[static_cast<size_t>(i)]->mPos.y, order[static_cast<size_t>(i)]->mPos.z, i == 2 ? ";" : ",");
    EXPECT_EQ(vertices[static_cast<size_t>(i)], expected);
  }
  int faces;
  const auto faceLines = List(block, 3 + n, &faces);
  ASSERT_EQ(faces, 1);
  CvMVertex* corners[3];
  writertest::Faces(mesh)[0]->GetCorners(corners);
  auto index = [&](CvMVertex* v) { return std::find(order.begin(), order.end(), v) - order.begin(); };
  // Negating x reverses the winding, so the second and third corners change places to keep the
  // face turned the same way.
  EXPECT_EQ(faceLines[0], "3;" + std::to_string(index(corners[0])) + "," + std::to_string(index(corners[2])) + "," +
                              std::to_string(index(corners[1])) + ";;");
  const auto materials = Block(block, "MeshMaterialList {");
  // The counts are one material and one face; then comes a material index for each face and a
  // reference for each material.
  EXPECT_EQ(materials, (std::vector<std::string>{"MeshMaterialList {", "1;", "1;", "0;;", "{Material0}", "}"}));
  // The face normal (0, 0, 1) for all three corners; corner lists 0, 2, 1.
  const auto normals = Block(block, "MeshNormals {");
  // Normals are mirrored in x too, and negating a zero prints as -0.000000.
  EXPECT_EQ(normals, (std::vector<std::string>{"MeshNormals {", "3;", "-0.000000;0.000000;1.000000;,",
                                               "-0.000000;0.000000;1.000000;,", "-0.000000;0.000000;1.000000;;", "",
                                               "1;", "3;0,2,1;;", "}"}));
}

TEST_F(CvQFileXTest, TwoMeshesShareOneFrameAndDistinctMaterials) {
  CvMDocObj doc;
  BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1, {{1, 0, 0}});
  // The fourth number of a triangle is its material. The red material equals that of the first
  // mesh, so just the green one is new to the file.
  BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 0}, {1, 3, 2, 1}}, 2, {{1, 0, 0}, {0, 1, 0}});
  const auto lines = Export(doc);
  EXPECT_EQ(CountLines(lines, "Frame {"), 1);
  EXPECT_EQ(CountLines(lines, "Mesh {"), 2);
  EXPECT_EQ(CountLines(lines, "Material Material1 {"), 1);
  EXPECT_EQ(CountLines(lines, "Material Material2 {"), 0) << "equal materials are listed once";
  const auto frame = Block(lines, "Frame {");
  EXPECT_EQ(frame.back(), "}");
  EXPECT_EQ(CountLines(frame, "Mesh {"), 2);
  EXPECT_EQ(lines.back(), "}");
  // The search starts one line after the first mesh's list and so finds the second mesh's.
  const auto second = Block(lines, "MeshMaterialList {", static_cast<size_t>(
      std::find(lines.begin(), lines.end(), "MeshMaterialList {") - lines.begin() + 1));
  // Head, two counts, two face entries, two references and the closing brace make eight lines.
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(second[1], "2;");
  EXPECT_EQ(second[2], "2;");
  // The order of the faces is left open; what counts is that they use different materials.
  EXPECT_TRUE((second[3] == "0," && second[4] == "1;;") || (second[3] == "1," && second[4] == "0;;"));
}

TEST_F(CvQFileXTest, CornersWithSeveralTextureCoordinatesGetVertexCopies) {
  CvMDocObj doc;
  CvMMeshObj* cube = AddMesh(doc, fixtures::Cube);
  writertest::GiveTexture(writertest::Materials(cube)[0], 2, 2, [](int, int) -> uint32_t { return 0x336699ffu; });
  int i = 0;
  for (CvMFace* f : writertest::Faces(cube)) {
    // Face k starts at u = 0.05 k, so faces meeting at a vertex ask for different coordinates
    // there, which one vertex entry cannot hold.
    const double u = 0.05 * i++;
    writertest::SetUV(f, u, 0.25, u + 0.5, 0.25, u, 0.75);
  }
  const auto lines = Export(doc, false, "box.x");
  const auto block = Block(lines, "Mesh {");
  int n;
  List(block, 1, &n);
  // The eight vertices of the cube stay as entries 0 to 7, and the 12 x 3 corner copies follow as
  // 8 to 43. Faces may therefore refer to no index below 8.
  EXPECT_EQ(n, 8 + 36) << "every corner of the twelve triangles is a copy";
  int faces;
  const auto faceLines = List(block, 3 + n, &faces);
  EXPECT_EQ(faces, 12);
  for (const std::string& f : faceLines) {
    int a, b, c;
    ASSERT_EQ(std::sscanf(f.c_str(), "3;%d,%d,%d;", &a, &b, &c), 3) << f;
    EXPECT_GE(std::min({a, b, c}), 8) << f;
  }
  const auto uv = Block(lines, "MeshTextureCoords {");
  int entries;
  const auto coords = List(uv, 1, &entries);
  // Coordinates are matched to vertices by position, so the eight unused vertices need entries
  // too.
  EXPECT_EQ(entries, n);
  // Entries 0-7 belong to no textured corner: 0 and 1 - 0.
  EXPECT_EQ(coords[0], "0.000000;1.000000;,");
  EXPECT_EQ(coords.back().substr(coords.back().size() - 2), ";;");
  // The first face's first corner is its copy: (u, -v).
  int a, b, c;
  // The swap of corners leaves the first one in its place, so a is the copy that carries u = 0 and
  // v = 0.25.
  std::sscanf(faceLines[0].c_str(), "3;%d,%d,%d;", &a, &b, &c);
  EXPECT_EQ(coords[static_cast<size_t>(a)], "0.000000;-0.250000;,");
  // The texture is written beside the file and named without a folder.
  EXPECT_EQ(CountLines(lines, "  \"box0.bmp\";"), 1);
  EXPECT_TRUE(std::filesystem::exists(mTemp / "box0.bmp"));
  // Opening the bitmap by its bare name would put it into the current folder instead of beside the
  // .x file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "box0.bmp"));
  const std::string bmp = testsupport::ReadText(mTemp / "box0.bmp");
  // The two headers take 14 + 40 bytes. A row of two 24-bit pixels is 6 bytes padded to 8, and
  // there are two rows.
  ASSERT_EQ(bmp.size(), 54u + 2 * 8);
  // BMP stores blue, green, red, so 0x336699 appears as 99 66 33.
  EXPECT_EQ(bmp.substr(54, 3), "\x99\x66\x33");
  EXPECT_EQ(Block(lines, "Material Material0 {"),
            (std::vector<std::string>{"Material Material0 {", "1.000000, 1.000000, 1.000000, 1.000000;;", "0.0;",
                                      "1.00, 1.00, 1.00;;", "0.00, 0.00, 0.00;;", " TextureFilename {",
                                      "  \"box0.bmp\";", " }", "}"}));
}

TEST_F(CvQFileXTest, TextureVIsNegatedOrShiftedByTheFlipBox) {
  CvMDocObj doc;
  // A textured triangle and an untextured one, apart.
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                               {{0, 1, 2, 0}, {3, 4, 5, 1}}, 2);
  CvMShader* textured = writertest::Materials(mesh)[0];
  writertest::GiveTexture(textured, 1, 1, [](int, int) -> uint32_t { return 0xffffffffu; });
  for (CvMFace* f : writertest::Faces(mesh)) {
    if (f->mShader == textured) writertest::SetUV(f, 0.25, 0.75, 0.25, 0.75, 0.25, 0.75);
  }
  for (bool flip : {false, true}) {
    const auto lines = Export(doc, flip);
    const auto uv = Block(lines, "MeshTextureCoords {");
    int entries;
    const auto coords = List(uv, 1, &entries);
    ASSERT_EQ(entries, 6) << "uniform corners need no copies";
    // With v = 0.75 the file has -v = -0.75, or 1 + v = 1.75 when the flip box is set.
    const std::string set = flip ? "0.250000;1.750000;" : "0.250000;-0.750000;";
    // Vertices no textured corner uses start from v = 0 and get 1 - 0 = 1, or 0 with the flip box.
    const std::string unset = flip ? "0.000000;0.000000;" : "0.000000;1.000000;";
    int setCount = 0, unsetCount = 0;
    for (const std::string& c : coords) {
      // The last character is the comma, or the second semicolon of the last entry; without it
      // equal entries compare equal.
      const std::string value = c.substr(0, c.size() - 1);
      setCount += value == set;
      unsetCount += value == unset;
    }
    EXPECT_EQ(setCount, 3);
    EXPECT_EQ(unsetCount, 3);
  }
}

TEST_F(CvQFileXTest, APixelBlockOfNoSizeIsAPlainColour) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1, {{0.2, 0.4, 0.6}});
  writertest::Materials(mesh)[0]->mSpecular = 0.3;
  exchangetest::GiveSizelessTexture(mesh);
  const auto lines = Export(doc, false, "bare.x");
  EXPECT_EQ(Block(lines, "Material Material0 {"),
            (std::vector<std::string>{"Material Material0 {", " 0.200000;0.400000;0.600000;1.000000;;", " 0.000000;",
                                      " 0.300000;0.300000;0.300000;;", " 0.000000;0.000000;0.000000;;", "}"}));
  EXPECT_EQ(CountLines(lines, "MeshTextureCoords {"), 0);
  // bare0.bmp is the name a usable texture would have been written under.
  EXPECT_FALSE(std::filesystem::exists(mTemp / "bare0.bmp"));
}

TEST_F(CvQFileXTest, HiddenFacesAndTheirOwnVerticesAreLeftOut) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                               {{0, 1, 2}, {3, 4, 5}});
  for (CvMFace* f : writertest::Faces(mesh)) {
    CvMVertex* c[3];
    f->GetCorners(c);
    // Hides the triangle on the right, whose vertices belong to no other face.
    if (c[0]->mPos.x >= 5) f->mFaceFlags |= kCvFaceHidden;
  }
  const auto block = Block(Export(doc), "Mesh {");
  int n;
  const auto vertices = List(block, 1, &n);
  EXPECT_EQ(n, 3);
  // x is mirrored, so a vertex left over from x = 5 would read -5.000000.
  for (const std::string& v : vertices) EXPECT_EQ(v.find("-5.0"), std::string::npos) << v;
  int faces;
  List(block, 3 + n, &faces);
  EXPECT_EQ(faces, 1);
}

TEST_F(CvQFileXTest, TheAssetImportToolReadsTheFile) {
  REQUIRE_READER("assimp");
  CvMDocObj doc;
  CvMMeshObj* cube = AddMesh(doc, fixtures::Cube);
  writertest::GiveTexture(writertest::Materials(cube)[0], 2, 2, [](int, int) -> uint32_t { return 0x336699ffu; });
  int i = 0;
  for (CvMFace* f : writertest::Faces(cube)) {
    const double u = 0.05 * i++;
    writertest::SetUV(f, u, 0.25, u + 0.5, 0.25, u, 0.75);
  }
  BuildMesh(doc, {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}, {{0, 1, 2}});
  Export(doc, false, "pair.x");
  std::string info;
  ASSERT_EQ(writertest::AssimpInfo(mTemp / "pair.x", &info), 0) << info;
  // Two meshes with twelve triangles of the cube and one loose triangle; the vertex copies add no
  // faces.
  EXPECT_EQ(writertest::AssimpCount(info, "Meshes:"), 2) << info;
  EXPECT_EQ(writertest::AssimpCount(info, "Faces:"), 13) << info;
}

}  // namespace file_x_test
