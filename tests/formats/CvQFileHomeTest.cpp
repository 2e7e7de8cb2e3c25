/*
 * Exports small documents as scene files and checks what arrives on disk. Export runs the exporter
 * on the shared document and returns the bytes of the file, or an empty string with the error code
 * in mCode. For the binary form Parse walks those bytes through Reader and fills a FileScene,
 * which the tests compare with values worked out by hand; the text form is compared line by line.
 * On file a document point (x, y, z) stands as (-x, z, y), and many expected numbers rest on that.
 * The choice between the two forms lives in a static, which TearDown sets back to binary.
 */
#include "formats/CvQFileHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/CvFileWrite.h"
#include "formats/CvQHomeScene.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/SceneWriterTestSupport.h"

namespace file_home_test {

namespace fs = std::filesystem;

// A reader of the binary scene files the exporter writes: colours,
// textures and one root part of meshes without further blocks.
struct FileMesh {
  std::string name;
  // Nine floats as they stand on file; the cube test expects six zeros followed by three ones.
  float transform[9];
  // Index into the colours of the scene, or -1 for a mesh that uses a texture.
  int colour = 0;
  // Index into the textures of the scene, or -1 for none. The sign also decides how Parse reads
  // the vertices.
  int texture = 0;
  // u and v stay 0 for a mesh without texture, since the file then holds three floats per vertex.
  std::vector<std::array<float, 5>> vertices;  // x, y, z, u, v
  std::vector<std::array<float, 3>> normals;
  std::vector<std::vector<int>> faces;
  // Runs parallel to faces: entry k of a face is the index in normals for its corner k.
  std::vector<std::vector<int>> faceNormals;
};

struct FileColour {
  std::string name;
  std::vector<int> values;  // 14
};

struct FileScene {
  int unit = 0;
  std::vector<FileColour> colours;
  std::vector<std::string> textures;
  std::string partName;
  std::vector<FileMesh> meshes;
  // A 16-bit count read from the file cannot be negative, so -1 means that it was never read.
  int children = -1;
};

// Reads little-endian values in sequence. The first read past the end sets a failure that stays,
// and later reads then yield zeros, so Parse can run on and check Failed once at the end.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : mBytes(bytes) {}
  bool Failed() const { return mFailed; }
  bool AtEnd() const { return mAt == mBytes.size(); }
  const uint8_t* Take(size_t n) {
    static const uint8_t zero[8] = {};
    // mAt never passes the size, so the subtraction cannot wrap. Comparing the remainder also
    // avoids an overflow that mAt + n could have.
    if (mFailed || mBytes.size() - mAt < n) {
      mFailed = true;
      // The block of zeros has 8 bytes, enough for the fixed-size reads of at most 4. A caller
      // that asks for more must check mFailed before using the pointer, as Str does.
      return zero;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(mBytes.data()) + mAt;
    mAt += n;
    return p;
  }
  int U8() { return *Take(1); }
  int U16() {
    const uint8_t* p = Take(2);
    return p[0] | (p[1] << 8);
  }
  // The cast restores the sign: the bytes FF FF are 65535 as U16 and -1 here, the mark for no
  // colour or no texture.
  int I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() {
    const uint8_t* p = Take(4);
    // The top byte is shifted as unsigned, because shifting a byte of 128 or more by 24 would
    // overflow a signed int.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
  }
  float F() {
    const int32_t bits = I32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // After a failure this is four zero characters, which match no tag, so the comparison in Parse
  // fails too.
  std::string Tag() {
    const uint8_t* p = Take(4);
    return std::string(reinterpret_cast<const char*>(p), 4);
  }
  std::string Str() {
    // The length counts bytes, not characters; a name in code page 932 can take two bytes for one
    // character.
    const size_t n = static_cast<size_t>(U16());
    const uint8_t* p = Take(n);
    return mFailed ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
  }
  // Looks ahead without moving or setting the failure, which lets Parse skip the optional COLR and
  // TXTR blocks. Near the end it gives an empty string.
  std::string PeekTag() const { return mBytes.size() - mAt >= 4 ? mBytes.substr(mAt, 4) : std::string(); }

 private:
  // Only a reference, so the string given to the constructor must outlive the reader.
  const std::string& mBytes;
  size_t mAt = 0;
  bool mFailed = false;
};

// Parses the whole file; a fault in the layout fails the test.
FileScene Parse(const std::string& bytes) {
  FileScene scene;
  Reader r(bytes);
  EXPECT_EQ(r.I32(), 4);
  EXPECT_EQ(r.Tag(), "SHAP");
  EXPECT_EQ(r.Tag(), "UNIT");
  scene.unit = r.U16();
  if (r.PeekTag() == "COLR") {
    r.Tag();
    const int n = r.U16();
    // The check for a failure keeps a damaged count from adding thousands of empty entries.
    for (int i = 0; i < n && !r.Failed(); ++i) {
      FileColour c;
      c.name = r.Str();
      for (int k = 0; k < 14; ++k) c.values.push_back(r.U8());
      scene.colours.push_back(c);
    }
  }
  if (r.PeekTag() == "TXTR") {
    r.Tag();
    const int n = r.U16();
    for (int i = 0; i < n && !r.Failed(); ++i) scene.textures.push_back(r.Str());
  }
  EXPECT_EQ(r.Tag(), "PART");
  scene.partName = r.Str();
  // The nine floats of the root part are passed over unchecked; they must still be read to reach
  // the next tag.
  for (int i = 0; i < 9; ++i) r.F();
  EXPECT_EQ(r.Tag(), "PMID");
  EXPECT_EQ(r.I32(), 0);
  EXPECT_EQ(r.I32(), 0);
  EXPECT_EQ(r.Tag(), "TCDN");
  EXPECT_EQ(r.I32(), 0);
  const int shapes = r.U16();
  for (int s = 0; s < shapes && !r.Failed(); ++s) {
    FileMesh m;
    EXPECT_EQ(r.Tag(), "POLY");
    m.name = r.Str();
    for (float& t : m.transform) t = r.F();
    m.colour = r.I16();
    m.texture = r.I16();
    // The extra byte stands in the file only for a textured mesh, so reading it without this
    // condition would shift all that follows.
    if (m.texture >= 0) {
      EXPECT_EQ(r.U8(), 'D');
    }
    const int v = r.U16();
    for (int i = 0; i < v && !r.Failed(); ++i) {
      std::array<float, 5> p{};
      for (int k = 0; k < (m.texture >= 0 ? 5 : 3); ++k) p[static_cast<size_t>(k)] = r.F();
      m.vertices.push_back(p);
    }
    const int normals = r.U16();
    // The braces matter: values in a braced list are evaluated from left to right, so the three
    // reads arrive as x, y, z. Function arguments would give no such order.
    for (int i = 0; i < normals && !r.Failed(); ++i) m.normals.push_back({r.F(), r.F(), r.F()});
    const int faces = r.U16();
    for (int i = 0; i < faces && !r.Failed(); ++i) {
      const int n = r.U16();
      std::vector<int> f, fn;
      for (int k = 0; k < n; ++k) f.push_back(r.U16());
      // The exporter gives every face its normal indices.
      for (int k = 0; k < n; ++k) fn.push_back(r.U16());
      EXPECT_EQ(r.U8(), 0);
      m.faces.push_back(f);
      m.faceNormals.push_back(fn);
    }
    scene.meshes.push_back(m);
  }
  // Only the count is read. A child part would bring data where EXIT is expected and fail the
  // test.
  scene.children = r.U16();
  EXPECT_EQ(r.Tag(), "EXIT");
  EXPECT_FALSE(r.Failed());
  EXPECT_TRUE(r.AtEnd());
  return scene;
}

// uv[6] of each face from a function of the corner position.
void SetUVs(CvMMeshObj* mesh, double (*u)(const CvVec3&), double (*v)(const CvVec3&)) {
  // Faces have three corners here, and uv holds u and v in turn in the order GetCorners gives. u
  // and v are plain function pointers, so the lambdas passed in cannot capture anything.
  for (CvMFace* f : *mesh->GetFaceList()) {
    CvMVertex* c[3];
    f->GetCorners(c);
    double uv[6];
    for (int k = 0; k < 3; ++k) {
      uv[2 * k] = u(c[k]->mPos);
      uv[2 * k + 1] = v(c[k]->mPos);
    }
    f->SetCornerUVs(uv);
  }
}

// 50 x 30 quads over 51 x 31 vertices at (i, j, 0).
Fixture Grid1500(MeshSink& m) {
  Fixture out;
  for (int j = 0; j <= 30; ++j) {
    for (int i = 0; i <= 50; ++i) out.v.push_back(m.AddVertex({double(i), double(j), 0.0}));
  }
  // Vertices were added row by row with 51 in each, so (i, j) is at j * 51 + i; (2, 1) is number
  // 53.
  auto at = [&](int i, int j) { return out.v[static_cast<size_t>(j * 51 + i)]; };
  for (int j = 0; j < 30; ++j) {
    // The corners run counter-clockwise seen from +z. 30 rows of 50 give 1500 quads.
    for (int i = 0; i < 50; ++i) fixtures::AddQuad(m, out, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return out;
}

class CvQFileHomeTest : public scenetest::SceneWriterTest {
 protected:
  void TearDown() override {
    // The flag is static and would carry over to the next test in the same process after an export
    // in text form.
    CWScriptObject::sBinary = 1;
    scenetest::SceneWriterTest::TearDown();
  }
  // Exports the document; "" when the export threw (its code in mCode).
  std::string Export(const fs::path& path, double scale = 1.0) {
    // Cleared on each call, so that 0 after an export means this one succeeded, whatever came
    // before.
    mCode = 0;
    try {
      CvQFileCWS file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
      file.SetFilePath(path.c_str());
      file.mPath = path.string();
      file.mFileScale = scale;
      file.Export(&mDoc);
      // Flushing and closing stay inside the try block, so an error in the last write is reported
      // like one during the export, and the text is read only after the file is closed.
      file.FlushBuffer();
      file.CloseFile();
    } catch (const CvFileError& e) {
      // The file object is already destroyed when the handler runs, so the caller sees the folder
      // as its destructor left it.
      mCode = e.code;
      return "";
    }
    return testsupport::ReadText(path);
  }
  // A mesh of one material with the default colours.
  CvMMeshObj* AddPlain(Fixture (*build)(MeshSink&)) {
    CvMMeshObj* mesh = AddMesh(mDoc, build, {0.75, 0.75, 0.75});
    return mesh;
  }
  // Looks at the top of the temporary folder only, not into folders below it.
  int TempScriptsLeft() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(mTemp)) {
      n += CvIsTemporaryName(e.path().filename().string()) ? 1 : 0;
    }
    return n;
  }
  int mCode = 0;
};

TEST_F(CvQFileHomeTest, EmptyDocumentGivesAnEmptyRootPart) {
  const std::string bytes = Export(mTemp / "empty.cws");
  ASSERT_EQ(mCode, 0);
  const FileScene scene = Parse(bytes);
  EXPECT_EQ(scene.unit, 2);
  EXPECT_TRUE(scene.colours.empty());
  EXPECT_TRUE(scene.textures.empty());
  EXPECT_EQ(scene.partName, CWToCp932("新規パーツ"));
  EXPECT_TRUE(scene.meshes.empty());
  EXPECT_EQ(scene.children, 0);
  // A successful export leaves neither a temporary script nor an error log behind.
  EXPECT_EQ(TempScriptsLeft(), 0);
  EXPECT_FALSE(fs::exists(mTemp / "ScriptErr.log"));
}

TEST_F(CvQFileHomeTest, CubeOfTheDefaultMaterial) {
  AddPlain(fixtures::Cube);
  const FileScene scene = Parse(Export(mTemp / "cube.cws"));
  ASSERT_EQ(scene.colours.size(), 1u);
  EXPECT_EQ(scene.colours[0].name, CWToCp932("新規色1"));
  // 0.75 x 255 = 191.25 is cut to 191, not rounded.
  EXPECT_EQ(scene.colours[0].values,
            (std::vector<int>{191, 191, 191, 114, 114, 114, 76, 76, 76, 0, 0, 0, 255, 15}));
  EXPECT_TRUE(scene.textures.empty());
  ASSERT_EQ(scene.meshes.size(), 1u);
  const FileMesh& m = scene.meshes[0];
  EXPECT_EQ(m.name, CWToCp932("多角形パッチ"));
  EXPECT_EQ(m.colour, 0);
  EXPECT_EQ(m.texture, -1);
  EXPECT_EQ(std::vector<float>(m.transform, m.transform + 9), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
  // Six faces of four corners give 24 vertices, since corners are not shared between faces, not
  // even where the positions agree.
  ASSERT_EQ(m.vertices.size(), 24u);
  ASSERT_EQ(m.normals.size(), 24u);
  ASSERT_EQ(m.faces.size(), 6u);
  // Every corner its own vertex, numbered in order.
  for (size_t f = 0; f < 6; ++f) {
    const std::vector<int> expected{int(4 * f), int(4 * f + 1), int(4 * f + 2), int(4 * f + 3)};
    EXPECT_EQ(m.faces[f], expected);
    EXPECT_EQ(m.faceNormals[f], expected);
  }
  // Positions (-x, z, y): every cube corner three times.
  std::map<std::array<float, 3>, int> corners;
  for (const auto& v : m.vertices) ++corners[{v[0], v[1], v[2]}];
  ASSERT_EQ(corners.size(), 8u);
  for (const auto& [p, n] : corners) {
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(p[0] == 0.0f || p[0] == -1.0f);
    EXPECT_TRUE(p[1] == 0.0f || p[1] == 1.0f);
    EXPECT_TRUE(p[2] == 0.0f || p[2] == 1.0f);
  }
  // Each face's normals point out of the cube, whose centre is
  // (-0.5, 0.5, 0.5) on file.
  const float centre[3] = {-0.5f, 0.5f, 0.5f};
  for (size_t f = 0; f < 6; ++f) {
    const auto& n = m.normals[static_cast<size_t>(m.faceNormals[f][0])];
    for (int k = 1; k < 4; ++k) EXPECT_EQ(m.normals[static_cast<size_t>(m.faceNormals[f][static_cast<size_t>(k)])], n);
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(n[static_cast<size_t>(a)]) == 1.0f) axis = a;
    }
    // axis stays -1 when the normal is not along one of the axes; stopping here keeps it from
    // being used as an index.
    ASSERT_GE(axis, 0);
    const float plane = m.vertices[static_cast<size_t>(m.faces[f][0])][static_cast<size_t>(axis)];
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(m.vertices[static_cast<size_t>(m.faces[f][static_cast<size_t>(k)])][static_cast<size_t>(axis)], plane);
    }
    // Positive when the normal points away from the centre. For the face at x = -1 with normal -1
    // it is -1 x (-1 + 0.5) = 0.5.
    EXPECT_GT(n[static_cast<size_t>(axis)] * (plane - centre[axis]), 0.0f);
  }
}

TEST_F(CvQFileHomeTest, TexturedCubeWritesItsPictureBesideTheFile) {
  CvMMeshObj* mesh = AddPlain(fixtures::Cube);
  scenetest::PaintTexture(mesh->GetShaderList()->First(), 64, 64, 10, 20, 30);
  // u from x, v from y: both ends of [0, 1] are present, so the span is 1.
  SetUVs(mesh, [](const CvVec3& p) { return p.x; }, [](const CvVec3& p) { return p.y; });
  const fs::path path = mTemp / "room.cws";
  const FileScene scene = Parse(Export(path));
  // A textured material makes a texture entry only, and the mesh then has colour -1.
  EXPECT_TRUE(scene.colours.empty());
  ASSERT_EQ(scene.textures.size(), 1u);
  // The picture takes the name of the scene file without its extension, then the texture's index.
  const fs::path picture = mTemp / "room0.bmp";
  EXPECT_EQ(scene.textures[0], picture.string());
  const std::string bmp = testsupport::ReadText(picture);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Pixel data begins after 14 + 40 bytes of headers. The texture was painted 10, 20, 30, so the
  // first byte is the 30.
  EXPECT_EQ(bmp[54], 30);  // blue first
  ASSERT_EQ(scene.meshes.size(), 1u);
  const FileMesh& m = scene.meshes[0];
  EXPECT_EQ(m.colour, -1);
  EXPECT_EQ(m.texture, 0);
  ASSERT_EQ(m.vertices.size(), 24u);
  for (const auto& v : m.vertices) {
    // File (x, y, z) is (-x, z, y) of the document: u = x, v' = 1 - y.
    EXPECT_FLOAT_EQ(v[3], -v[0]);
    EXPECT_FLOAT_EQ(v[4], 1.0f - v[2]);
  }
}

TEST_F(CvQFileHomeTest, APixelBlockOfNoSizeIsAColourEntry) {
  // A texture without width and height cannot be written as a picture, so the material falls back
  // to a colour and no bmp appears.
  exchangetest::GiveSizelessTexture(AddPlain(fixtures::Triangle));
  const std::string bytes = Export(mTemp / "bare.cws");
  ASSERT_EQ(mCode, 0);
  const FileScene scene = Parse(bytes);
  ASSERT_EQ(scene.colours.size(), 1u);
  EXPECT_TRUE(scene.textures.empty());
  EXPECT_FALSE(fs::exists(mTemp / "bare0.bmp"));
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].colour, 0);
  EXPECT_EQ(scene.meshes[0].texture, -1);
}

TEST_F(CvQFileHomeTest, VFlipsAboutTheWholeSpan) {
  CvMMeshObj* mesh = AddPlain(fixtures::QuadWithDiagonal);
  scenetest::PaintTexture(mesh->GetShaderList()->First(), 64, 64, 1, 2, 3);
  // v in [0, 0.9]: span 0, so v' = -v.
  SetUVs(mesh, [](const CvVec3& p) { return p.x; }, [](const CvVec3& p) { return 0.9 * p.y; });
  const FileScene scene = Parse(Export(mTemp / "flat.cws"));
  ASSERT_EQ(scene.meshes.size(), 1u);
  const FileMesh& m = scene.meshes[0];
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.faces.size(), 1u);
  // v[2] on file is the document's y: the corners at y = 1 have v = 0.9 and are written as -0.9.
  for (const auto& v : m.vertices) EXPECT_FLOAT_EQ(v[4], -0.9f * v[2]);
}

TEST_F(CvQFileHomeTest, EqualMaterialsShareOneColourAndTexturesCountApart) {
  AddPlain(fixtures::Triangle);
  AddPlain(fixtures::Tetrahedron);
  CvMMeshObj* textured = AddPlain(fixtures::QuadWithDiagonal);
  scenetest::PaintTexture(textured->GetShaderList()->First(), 64, 64, 1, 2, 3);
  scenetest::PlanarUVs(textured);
  // Added after the textured quad on purpose: its colour index is still 1, as textures are
  // numbered in a list of their own.
  AddMesh(mDoc, fixtures::Triangle, {1.0, 0.0, 0.0});
  const FileScene scene = Parse(Export(mTemp / "mixed.cws"));
  ASSERT_EQ(scene.colours.size(), 2u);
  EXPECT_EQ(scene.colours[1].name, CWToCp932("新規色2"));
  EXPECT_EQ(std::vector<int>(scene.colours[1].values.begin(), scene.colours[1].values.begin() + 6),
            (std::vector<int>{255, 0, 0, 153, 0, 0}));
  ASSERT_EQ(scene.textures.size(), 1u);
  // One mesh per material, in order of first use: the grey triangle and
  // tetrahedron, the textured quad, the red triangle.
  ASSERT_EQ(scene.meshes.size(), 3u);
  // The triangle has 3 corners and the tetrahedron 4 faces of 3, and both objects end up in one
  // mesh because their materials are equal.
  EXPECT_EQ(scene.meshes[0].vertices.size(), 3u + 12u);
  EXPECT_EQ(scene.meshes[0].colour, 0);
  EXPECT_EQ(scene.meshes[1].vertices.size(), 4u);
  EXPECT_EQ(scene.meshes[1].colour, -1);
  EXPECT_EQ(scene.meshes[1].texture, 0);
  EXPECT_EQ(scene.meshes[2].colour, 1);
  EXPECT_EQ(scene.meshes[2].texture, -1);
}

TEST_F(CvQFileHomeTest, BrightAmbientIsHeldAt255) {
  CvMMeshObj* mesh = AddMesh(mDoc, fixtures::Triangle, {1.0, 1.0, 1.0});
  mesh->GetShaderList()->First()->mAmbient = {1.0, 0.9, 0.5};
  mesh->GetShaderList()->First()->mOpacity = 0.5;
  const FileScene scene = Parse(Export(mTemp / "bright.cws"));
  ASSERT_EQ(scene.colours.size(), 1u);
  // 306 x 1.0 and 306 x 0.9 are past 255; 306 x 0.5 = 153.
  EXPECT_EQ(scene.colours[0].values, (std::vector<int>{255, 255, 255, 255, 255, 153, 76, 76, 76, 0, 0, 0, 127, 15}));
}

TEST_F(CvQFileHomeTest, ManyQuadsSplitNearFourThousandCorners) {
  AddPlain(Grid1500);
  const FileScene scene = Parse(Export(mTemp / "grid.cws"));
  ASSERT_EQ(scene.meshes.size(), 3u);
  // 999 quads have 3996 corners; then come a mesh of a single quad and one with the remaining 500.
  // 999 + 1 + 500 = 1500, so no quad is lost or written twice.
  const size_t quads[] = {999, 1, 500};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FileMesh& m = scene.meshes[i];
    EXPECT_EQ(m.faces.size(), quads[i]);
    EXPECT_EQ(m.vertices.size(), 4 * quads[i]);
    EXPECT_EQ(m.normals.size(), 4 * quads[i]);
    // Vertex numbers start again at 0 in each mesh, so the last index of the first one is 3995.
    EXPECT_EQ(m.faces.back().back(), static_cast<int>(4 * quads[i]) - 1);
    EXPECT_EQ(m.colour, 0);
  }
}

TEST_F(CvQFileHomeTest, ScaleChoosesTheFormAndItsSizeScales) {
  AddPlain(fixtures::Triangle);
  struct Case {
    double scale;
    std::vector<std::string> vertexLines;  // x, y, z of the second corner on file
  };
  // The triangle (0,0,0) (1,0,0) (0,1,0): its second corner (1, 0, 0) is
  // (-1, 0, 0) on file, times the scale's size.
  const Case cases[] = {{-0.01, {"-0.010000", "0.000000", "0.000000"}}, {0.0, {"0.000000", "0.000000", "0.000000"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const std::string text = Export(mTemp / "text.cws", c.scale);
    const auto lines = scenetest::SplitLines(text);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"4", "SHAP", "UNIT", "2", "COLR", "1"}));
    EXPECT_EQ(lines.back(), "EXIT");
    // After "POLY", name, nine floats, colour 0 and texture -1: the count 3
    // and the vertices.
    const int poly = scenetest::IndexOf(lines, "POLY");
    ASSERT_GT(poly, 0);
    EXPECT_EQ(lines[static_cast<size_t>(poly) + 11], "0");
    EXPECT_EQ(lines[static_cast<size_t>(poly) + 12], "-1");
    EXPECT_EQ(lines[static_cast<size_t>(poly) + 13], "3");
    // The count is at poly + 13 and the first vertex fills poly + 14 to 16, so the second starts
    // at poly + 17.
    const size_t second = static_cast<size_t>(poly) + 17;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(second),
                                       lines.begin() + static_cast<std::ptrdiff_t>(second) + 3),
              c.vertexLines);
    // Negating an x of 0 gives minus zero, which would print with a sign; the text must hold plain
    // zeros.
    EXPECT_EQ(scenetest::CountLines(lines, "-0.000000"), 0);
  }
  // A positive scale writes the binary form again.
  const std::string bytes = Export(mTemp / "binary.cws", 2.0);
  const FileScene scene = Parse(bytes);
  ASSERT_EQ(scene.meshes.size(), 1u);
  // Exporting in text before this must not leave the text form switched on. The corner at x = 1
  // becomes -1 and, times 2, -2.
  EXPECT_EQ(scene.meshes[0].vertices[1][0], -2.0f);
}

TEST_F(CvQFileHomeTest, NormalsTurnWithTheObject) {
  CvMMeshObj* flat = AddPlain(fixtures::QuadWithDiagonal);
  // Unturned: the square's normal +z is +y on file.
  FileScene scene = Parse(Export(mTemp / "flat.cws"));
  ASSERT_EQ(scene.meshes.size(), 1u);
  for (const auto& n : scene.meshes[0].normals) EXPECT_EQ(n, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));

  // Turned a quarter about x and scaled unevenly: the normal follows the
  // turn and stays perpendicular to the square and of unit length.
  CvMatrix identity, turned, scaled;
  CvMatrixIdentity(&identity);
  CvMatrixRotateX(&identity, M_PI / 2, &turned);
  // The threefold scale along x makes the transform uneven, so a normal multiplied by the whole
  // matrix could come out with the wrong length.
  CvMatrixScaleBefore(&turned, 3.0, 1.0, 1.0, &scaled);
  flat->SetTransform(scaled);
  const CvVec3 up{0, 0, 1};
  CvVec3 world;
  // The expected normal comes from the turn alone, without the scale, and is compared below after
  // the same change of axes as positions: (-x, z, y).
  CvMatrixTransformVector(&turned, &up, &world);
  scene = Parse(Export(mTemp / "turned.cws"));
  ASSERT_EQ(scene.meshes.size(), 1u);
  const FileMesh& m = scene.meshes[0];
  for (const auto& n : m.normals) {
    EXPECT_NEAR(n[0], -world.x, 1e-6);
    EXPECT_NEAR(n[1], world.z, 1e-6);
    EXPECT_NEAR(n[2], world.y, 1e-6);
  }
  const auto& a = m.vertices[0];
  for (const auto& v : m.vertices) {
    // The dot product of the normal with the way from the first vertex to this one; it is 0 when
    // both lie in the plane of the square.
    const float d = (v[0] - a[0]) * m.normals[0][0] + (v[1] - a[1]) * m.normals[0][1] + (v[2] - a[2]) * m.normals[0][2];
    EXPECT_NEAR(d, 0.0f, 1e-5);
  }
}

TEST_F(CvQFileHomeTest, TexturePathsInTheDoubleByteCodePage) {
  struct Case {
    const char* folder;
    std::string onFile;
  };
  // The second folder has a character of four UTF-8 bytes that code page 932 lacks; it becomes a
  // single question mark. The literal is split before the b, which would otherwise be read as
  // another digit of the hex escape.
  const Case cases[] = {{"模型", CWToCp932("模型")}, {"a\xF0\x9F\x8F\xA0" "b", "a?b"}};
  CvMMeshObj* mesh = AddPlain(fixtures::Triangle);
  scenetest::PaintTexture(mesh->GetShaderList()->First(), 64, 64, 1, 2, 3);
  scenetest::PlanarUVs(mesh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = mTemp / c.folder;
    fs::create_directory(folder);
    const FileScene scene = Parse(Export(folder / "家.cws"));
    ASSERT_EQ(scene.textures.size(), 1u);
    // The path in the scene is converted, while the picture on disk keeps its real name. For the
    // second folder the written path therefore differs from the true one.
    EXPECT_EQ(scene.textures[0], mTemp.string() + "/" + c.onFile + "/" + CWToCp932("家") + "0.bmp");
    EXPECT_TRUE(fs::exists(folder / "家0.bmp"));
  }
}

TEST_F(CvQFileHomeTest, FailedScriptKeepsTheOldFileAndLogsBesideIt) {
  CvMMeshObj* mesh = AddPlain(fixtures::Triangle);
  scenetest::PaintTexture(mesh->GetShaderList()->First(), 64, 64, 1, 2, 3);
  scenetest::PlanarUVs(mesh);
  const fs::path path = mTemp / "house.cws";
  // The unnamed stream is closed at the end of the statement, so the old text is on disk before
  // the export starts.
  std::ofstream(path) << "old scene";
  // The picture cannot be written where a folder stands.
  fs::create_directory(mTemp / "house0.bmp");
  const int objects = mDoc.mChildren.mCount;
  // The error comes while the picture is written, and the existing scene file must survive it
  // unchanged.
  EXPECT_EQ(Export(path), "");
  EXPECT_EQ(mCode, kCvFileIOError);
  EXPECT_EQ(testsupport::ReadText(path), "old scene");
  const std::string picture = (mTemp / "house0.bmp").string();
  // The log names the failed item first and then the sections around it, from the innermost
  // outwards, in one line ended by CR and LF.
  EXPECT_EQ(testsupport::ReadText(mTemp / "ScriptErr.log"),
            "テクスチャファイルが存在しない-> " + picture + "-> テクスチャセクション-> シーン\r\n");
  EXPECT_EQ(TempScriptsLeft(), 0);
  // The document is as it was.
  EXPECT_EQ(mDoc.mChildren.mCount, objects);
}

}  // namespace file_home_test
