/*
 * Checks what the BAC export writes: the model itself, the BMP atlas beside it and the TRA motion
 * file. Parse walks a model from the first byte to the last, testing the constant parts on the way
 * and keeping the vertex records, attribute words and polygons for the tests. The fixture's Export
 * writes its scene under a name and answers the thrown code, and Read parses the model of that
 * name, so an export has to come first. Attribute words and atlas columns are also tested without
 * files, and refused exports must leave the folder empty.
 */
#include "formats/CvQFileBac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "core/CvStrings.h"
#include "formats/CvQFileTex.h"
#include "support/QuadGrid.h"
#include "support/TempFolder.h"
#include "tests/formats/SceneWriterTestSupport.h"

namespace file_bac_test {

namespace fs = std::filesystem;
using exchangetest::ThrownCode;

// Reads the little-endian model back.
struct Reader {
  // Refers to the caller's string, which must outlive the reader. The position moves on with each
  // read, and bytes.at throws past the end, so a short file ends the test instead of yielding
  // stray values.
  const std::string& bytes;
  size_t at = 0;
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes.at(at + i))} << (8 * i);
    at += 4;
    return v;
  }
  int I16() {
    const int v = static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8;
    at += 2;
    // The cast brings the sign back: the bytes FF FF read as -1, not as 65535.
    return static_cast<int16_t>(v);
  }
  float F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

struct Corner {
  int index, u, v;
};
struct Model {
  int vertices = 0;
  std::vector<float> records;  // six per vertex
  std::vector<uint32_t> words;
  std::vector<std::vector<Corner>> polygons;
};

// Reads must stay in file order, since each one moves the shared position. Six floats per vertex
// hold the position and then the normal.
Model Parse(const std::string& bytes) {
  Model m;
  Reader r{bytes};
  EXPECT_EQ(r.U32(), 5u);
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 0u);
  m.vertices = static_cast<int>(r.U32());
  for (int i = 0; i < 6 * m.vertices; ++i) m.records.push_back(r.F32());
  EXPECT_EQ(r.I16(), 1);
  EXPECT_EQ(r.U32(), 0x00610000u);  // bytes 0, 0, 97, 0
  const float segment[9] = {0, 0, 0, 0, 1, 0, 1, 0, 0};
  for (float f : segment) EXPECT_EQ(r.F32(), f);
  // The vertex count comes a second time, followed by the plain list 0, 1, 2 and so on.
  EXPECT_EQ(r.I16(), m.vertices);
  for (int i = 0; i < m.vertices; ++i) EXPECT_EQ(r.I16(), i);
  const int polygons = r.I16();
  for (int p = 0; p < polygons; ++p) {
    m.words.push_back(r.U32());
    std::vector<Corner> corners;
    // Each polygon has four corners in the file; a triangle fills the fourth by repeating its
    // third index.
    for (int k = 0; k < 4; ++k) {
      const int index = r.I16();
      const int u = r.I16();
      const int v = r.I16();
      corners.push_back({index, u, v});
    }
    m.polygons.push_back(corners);
  }
  // The parts read must add up to the whole file, so surplus bytes at the end fail too.
  EXPECT_EQ(r.at, bytes.size());
  return m;
}

class CvQFileBacTest : public scenetest::SceneWriterTest {
 protected:
  fs::path Path(const char* name) const { return mTemp / name; }
  // Exports to name.bac; the code thrown, 0 when none.
  int Export(const char* name = "model") {
    return ThrownCode([&] { WriteScene<CvQFileBac>(mTemp / (std::string(name) + ".bac")); });
  }
  Model Read(const char* name = "model") { return Parse(testsupport::ReadText(mTemp / (std::string(name) + ".bac"))); }
  size_t Files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(mTemp)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  // A textured quad (u = x, v = y over the unit square).
  CvMMeshObj* TexturedQuad(uint8_t red) {
    CvMMeshObj* mesh = Add(fixtures::QuadWithDiagonal, {1, 1, 1});
    scenetest::PaintTexture(mesh->GetShaderList()->First(), 64, 64, red, 0, 0);
    scenetest::PlanarUVs(mesh);
    return mesh;
  }
};

TEST(CvQFileBacValues, AttributeWords) {
  struct Case {
    double c6, opacity;
    uint32_t word;
  };
  // Words are stored inverted. Specular times 127, rounded, fills both upper bytes before the
  // inversion: 0.5 gives 64 = 0x40, hence 0x40400000, and a value above zero adds 0x8000. Opacity
  // 0.5 turns the low 1 into 0x1803, while 0.995 leaves it at 1 and so counts as opaque.
  const Case cases[] = {{0.0, 1.0, 0xFFFFFFFEu},
                        {0.5, 1.0, 0xBFBF7FFEu},
                        {0.0, 0.5, ~0x1803u},
                        {0.5, 0.5, ~(0x40400000u + 0x9803u)},
                        {1.0, 0.995, ~(0x7F7F0000u + 0x8001u)}};
  for (const Case& c : cases) {
    CvMShader s;
    s.mSpecular = c.c6;
    s.mOpacity = c.opacity;
    EXPECT_EQ(CvQFileBac::AttributeWord(&s), c.word) << c.c6 << " " << c.opacity;
  }
}

TEST(CvQFileBacValues, AtlasColumns) {
  struct Case {
    int i, n;
    bool colours;
    int lo, hi;
  };
  // Both ends are inclusive, neighbouring textures do not overlap, and the last one ends at column
  // 127. With plain colours in the scene column 0 belongs to them, so two textures move from 0-62
  // and 63-127 to 1-63 and 64-127.
  const Case cases[] = {{0, 2, false, 0, 62}, {1, 2, false, 63, 127}, {0, 2, true, 1, 63},
                        {1, 2, true, 64, 127}, {0, 1, false, 0, 127},  {0, 1, true, 1, 127},
                        {9, 10, true, 114, 127}};
  for (const Case& c : cases) {
    // No case expects -1, so an end that is not written shows up.
    int lo = -1, hi = -1;
    CvQFileBac::AtlasColumns(c.i, c.n, c.colours, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.i << "/" << c.n;
    EXPECT_EQ(hi, c.hi) << c.i << "/" << c.n;
  }
}

TEST_F(CvQFileBacTest, SmoothAndSharpVerticesAndThePaletteColumn) {
  Add(fixtures::Cube, {1, 0.5, 0});
  ASSERT_EQ(Export("smooth"), 0);
  Model smooth = Read("smooth");
  // Eight shared corners, six quads, one colour at row 0: (u, v) = (0, 127).
  EXPECT_EQ(smooth.vertices, 8);
  ASSERT_EQ(smooth.polygons.size(), 6u);
  for (const auto& p : smooth.polygons) {
    for (const Corner& c : p) {
      EXPECT_EQ(c.u, 0);
      EXPECT_EQ(c.v, 127);
      EXPECT_GE(c.index, 0);
      EXPECT_LT(c.index, 8);
    }
  }
  // The default material: c6 = 0.3, opaque.
  for (uint32_t w : smooth.words) EXPECT_EQ(w, 0xD9D97FFEu);
  // Normals are unit length; positions are twice the centimetres.
  for (int i = 0; i < smooth.vertices; ++i) {
    const float* r = &smooth.records[6 * i];
    EXPECT_NEAR(r[3] * r[3] + r[4] * r[4] + r[5] * r[5], 1.0, 1e-5);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(r[k] == 0.0f || r[k] == 2.0f) << r[k];
  }
  // The atlas: an 8-bit BMP of 128 x 128 with the colour at column 0 of
  // the bottom row.
  const std::string bmp = testsupport::ReadText(Path("smooth.bmp"));
  // 54 bytes of headers, 256 palette entries of four bytes, then one byte for each pixel.
  ASSERT_EQ(bmp.size(), 54u + 1024 + 128 * 128);
  // A BMP stores its bottom row first, so the first pixel byte is column 0 of that row, the place
  // that v = 127 names. Column 1 next to it stays black.
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 1024]), CvTexturePaletteIndex(255, 127, 0));
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 1024 + 1]), CvTexturePaletteIndex(0, 0, 0));

  CvMDocObj creased;
  AddMesh(creased, fixtures::CreasedCube);
  const fs::path path = Path("creased.bac");
  {
    CvQFileBac file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    file.mPath = path.string();
    file.Export(&creased);
    file.CloseFile();
  }
  // Each of the eight corners is written once for each of its three faces, as every face needs its
  // own normal there: 8 * 3 = 24.
  EXPECT_EQ(Read("creased").vertices, 24);
}

TEST_F(CvQFileBacTest, TriangleRepeatsItsThirdCorner) {
  Add(fixtures::Triangle);
  ASSERT_EQ(Export(), 0);
  const Model m = Read();
  ASSERT_EQ(m.polygons.size(), 1u);
  const auto& p = m.polygons[0];
  EXPECT_EQ(p[0].index, 0);
  EXPECT_EQ(p[1].index, 1);
  EXPECT_EQ(p[2].index, 2);
  EXPECT_EQ(p[3].index, 2);
  // The added corner takes over the index of the third, but its u and v are 0.
  EXPECT_EQ(p[3].u, 0);
  EXPECT_EQ(p[3].v, 0);
  EXPECT_EQ(m.words[0], 0xD9D97FFEu);
}

TEST_F(CvQFileBacTest, TexturesShareTheAtlasColumns) {
  TexturedQuad(200);
  TexturedQuad(100);
  ASSERT_EQ(Export("two"), 0);
  Model two = Read("two");
  ASSERT_EQ(two.polygons.size(), 2u);
  // u = 0 and 1 reach the two ends of each texture's columns; v = 1 is the
  // first row and v = 0 the last.
  auto columns = [](const std::vector<Corner>& p) {
    // Both start outside the atlas range, so the first corner replaces them.
    int lo = 1000, hi = -1;
    for (const Corner& c : p) {
      lo = std::min(lo, c.u);
      hi = std::max(hi, c.u);
      EXPECT_TRUE(c.v == 0 || c.v == 127) << c.v;
    }
    return std::pair<int, int>(lo, hi);
  };
  EXPECT_EQ(columns(two.polygons[0]), std::make_pair(0, 62));
  EXPECT_EQ(columns(two.polygons[1]), std::make_pair(63, 127));

  // The plain colour claims column 0, which pushes both textures to the right although they did
  // not change.
  Add(fixtures::Triangle, {0, 0, 1});
  ASSERT_EQ(Export("three"), 0);
  Model three = Read("three");
  ASSERT_EQ(three.polygons.size(), 3u);
  EXPECT_EQ(columns(three.polygons[0]), std::make_pair(1, 63));
  EXPECT_EQ(columns(three.polygons[1]), std::make_pair(64, 127));
  EXPECT_EQ(three.polygons[2][0].u, 0);
  EXPECT_EQ(three.polygons[2][0].v, 127);
}

TEST_F(CvQFileBacTest, MotionFileIsTheSameTurntableForEveryModel) {
  Add(fixtures::Cube);
  ASSERT_EQ(Export("a"), 0);
  // The scene now holds both solids, so the second model differs while its motion file must not.
  Add(fixtures::Tetrahedron);
  ASSERT_EQ(Export("b"), 0);
  const std::string a = testsupport::ReadText(Path("a.tra"));
  ASSERT_EQ(a.size(), static_cast<size_t>(CvQFileBacTra::kFileSize));
  EXPECT_EQ(a, testsupport::ReadText(Path("b.tra")));
  Reader r{a};
  EXPECT_EQ(r.U32(), 0x1234567Bu);
  EXPECT_EQ(r.I16(), 60);
  EXPECT_EQ(r.I16(), 1);
  EXPECT_EQ(a[8], 97);
  for (int i = 9; i < 58; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], 0) << i;
  // Ten channels follow, each a count of 60 and then 60 pairs of a two-byte frame and a four-byte
  // float, 362 bytes in all. Nine stay constant; the last climbs 6 degrees a frame from 180 to
  // 534, so the step after the final frame would complete the full turn.
  r.at = 58;
  const float fixed[9] = {0, 0, 0, 300, 300, 300, 0, 0, 1};
  for (int channel = 0; channel < 10; ++channel) {
    ASSERT_EQ(r.I16(), 60);
    for (int k = 0; k < 60; ++k) {
      EXPECT_EQ(r.I16(), k);
      EXPECT_FLOAT_EQ(r.F32(), channel < 9 ? fixed[channel] : 180.0f + 6.0f * k);
    }
  }
  EXPECT_TRUE(fs::exists(Path("a.bmp")));
}

TEST_F(CvQFileBacTest, RefusalsLeaveNoFile) {
  // Eleven distinct textures do not fit the atlas.
  for (int i = 0; i < 11; ++i) TexturedQuad(static_cast<uint8_t>(20 * i));
  // Ten textures still get columns in the AtlasColumns cases. The eleventh stops the export, and
  // no model, atlas or motion file stays behind.
  EXPECT_EQ(Export(), kCvFileClassAtlasOverflow);
  EXPECT_EQ(Files(), 0u);
}

TEST_F(CvQFileBacTest, ModelsAboveTheIndexRangeAreRefused) {
  struct Case {
    int quads;         // per side of the grid
    bool sharpPoints;  // every vertex written once per corner
  };
  // 130 x 130 quads: 33800 polygons; 105 x 105 sharp: 66150 vertices.
  const Case cases[] = {{130, false}, {105, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quads);
    CvMDocObj doc;
    auto* mesh = new CvMMeshObj();
    testsupport::QuadGrid grid;
    grid.nx = grid.ny = c.quads;
    grid.material = true;
    grid.vertexFlags = c.sharpPoints ? uint32_t{kCvVtxCorner} : 0u;
    testsupport::BuildQuadGrid(*mesh, grid);
    ASSERT_TRUE(doc.AddChild(mesh));
    // Emptied for each case, so the single message expected below is its own.
    mSink.messages.clear();
    const int code = ThrownCode([&] {
      const fs::path path = Path("big.bac");
      CvQFileBac file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
      file.mPath = path.string();
      file.Export(&doc);
      file.CloseFile();
    });
    EXPECT_EQ(code, kCvBacTooLarge);
    ASSERT_EQ(mSink.messages.size(), 1u);
    EXPECT_EQ(mSink.messages[0], CvLoadString(kCvBacTooLargeString));
    EXPECT_EQ(Files(), 0u);
  }
}

}  // namespace file_bac_test
