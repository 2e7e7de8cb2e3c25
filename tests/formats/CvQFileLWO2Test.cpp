/*
 * These tests export small documents to LWO2 and pick the resulting bytes apart chunk by chunk.
 * The fixture's Export runs the writer into a temporary folder and checks the outer FORM header;
 * Bodies, Order and Subs then split the result for byte-level checks. Textured exports also leave
 * JPEG files beside the model, so the file name given to Export decides the picture names. Static
 * helpers of the writer are tested directly for index widths, string padding and paths. The last
 * test hands an export to assimp as an independent reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "formats/CvQFileLWO2.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/LwoChunks.h"
#include "tests/formats/MeshWriterTestSupport.h"
#include "support/CvRecordingImp.h"
#include "view/CvQView.h"

namespace file_lwo2_test {

using lwotest::Chunks;
using lwotest::ChunkView;
using lwotest::ReadBe16;
using lwotest::ReadBe32;
// The bits are read as a big-endian integer and copied into the float, which avoids an invalid
// pointer cast and works at any offset.
float F4(const std::string& s, size_t at) {
  const uint32_t bits = ReadBe32(s, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Keeps file order and returns an empty list when the id is absent. Tests that take element 0
// straight away depend on the chunk being there.
std::vector<std::string> Bodies(const std::string& file, const std::string& id) {
  std::vector<std::string> out;
  for (const ChunkView& c : Chunks(file)) {
    if (c.id == id) out.push_back(c.body);
  }
  return out;
}
// Every id is followed by a blank, the last one included, so expected strings must end in a blank
// too.
std::string Order(const std::string& file) {
  std::string out;
  for (const ChunkView& c : Chunks(file)) out += c.id + " ";
  return out;
}
// The sub-chunks (4-character ID, 2-byte size) of a body from `at`.
std::vector<ChunkView> Subs(const std::string& body, size_t at) {
  std::vector<ChunkView> out;
  // At least a whole 6-byte header must remain. No pad byte is skipped after a body, so the sizes
  // have to be even: a COLR of 14 bytes moves the offset on by 20.
  while (at + 6 <= body.size()) {
    const uint32_t size = ReadBe16(body, at + 4);
    out.push_back({body.substr(at, 4), body.substr(at + 6, size)});
    at += 6 + size;
  }
  return out;
}

class DoubleSideSink : public exchangetest::SettingsSink {
 public:
  // Records every dialog shown but gives the configurable answer only to 350. Any other dialog is
  // cancelled.
  int RunDialog(int id, CvDialogData&) override {
    shownIds.push_back(id);
    return id == 350 ? answer : kCvAnswerCancel;
  }
  int answer = kCvAnswerOk;
};

// A picture of one colour, `top` in its upper half.
CvImage Picture(int side, uint8_t r, uint8_t g, uint8_t b, const uint8_t top[3] = nullptr) {
  CvImage image;
  image.mPixels = CvImageAllocPixels(side, side);
  image.mWidth = image.mHeight = side;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* p = image.mPixels + 4 * (static_cast<size_t>(y) * side + x);
      // Row 0 is the bottom of the picture, so the upper half is the rows from side / 2 on: 32 to
      // 63 for a side of 64.
      const bool upper = top != nullptr && y >= side / 2;
      p[0] = upper ? top[0] : r;
      p[1] = upper ? top[1] : g;
      p[2] = upper ? top[2] : b;
      p[3] = 255;
    }
  }
  return image;
}

class CvQFileLWO2Test : public exchangetest::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // Set after the base class's set-up, so nothing done there can replace this sink.
    CvSetDialogSink(&mSideSink);
  }
  // `texturesDrawn` is the stream's setting, as the caller of an export
  // gives it.
  std::string Export(CvMDocObj& doc, const std::string& name = "robot.lwo", bool texturesDrawn = true) {
    const auto path = mTemp / name;
    const std::string bytes = testsupport::ExportBytes<CvQFileLWO2>(doc, path, [&](CvQFileLWO2& f) {
      // The writer needs the path besides the byte stream, because it names and places the
      // pictures from it.
      f.mPath = path.string();
      f.mTexturesDrawn = texturesDrawn;
    });
    // The size field leaves out the 8 bytes of the tag and of the field itself.
    EXPECT_EQ(ReadBe32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 4), "FORMLWO2");
    return bytes;
  }
  // Every face's corners get texture coordinates (a textured face must
  // have them) from their positions;
  // faces whose corners all have y = 1 are shifted by half the picture, so
  // the upper corners carry different coordinates in different faces.
  static void MapCube(CvMMeshObj* mesh) {
    for (CvMFace* f : *mesh->GetFaceList()) {
      CvMVertex* c[3];
      f->GetCorners(c);
      // Only a face lying wholly at y = 1 is shifted. A corner at (1, 1, 1) gets u = 0.75 from a
      // side face and 1.25 from the top face, so one point needs two coordinates. That conflict is
      // what makes the writer produce VMAD entries.
      const bool top = c[0]->mPos.y == 1 && c[1]->mPos.y == 1 && c[2]->mPos.y == 1;
      double uv[6];
      for (int k = 0; k < 3; ++k) {
        uv[2 * k] = c[k]->mPos.x * 0.5 + c[k]->mPos.z * 0.25 + (top ? 0.5 : 0.0);
        uv[2 * k + 1] = c[k]->mPos.y * 0.5;
      }
      ASSERT_TRUE(f->SetCornerUVs(uv));
    }
  }

  DoubleSideSink mSideSink;
};

// ---------------------------------------------------------------------------
// Layout and geometry

TEST_F(CvQFileLWO2Test, UntexturedTriangleWritesEveryGeometryChunk) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Triangle, {1, 0.5, 0.25});
  const std::string file = Export(doc);
  EXPECT_EQ(Order(file), "TAGS LAYR PNTS BBOX POLS PTAG SURF ");
  // The name has 8 characters and a terminator, 9 bytes, padded to an even 10. The explicit length
  // keeps the zeros in the expected string.
  EXPECT_EQ(Bodies(file, "TAGS")[0], std::string("Surface0\0\0", 10));
  const std::string layer = Bodies(file, "LAYR")[0];
  EXPECT_EQ(layer, std::string(18, '\0'));
  const std::string points = Bodies(file, "PNTS")[0];
  ASSERT_EQ(points.size(), 36u);
  const std::string box = Bodies(file, "BBOX")[0];
  // Six floats, the minimum corner and then the maximum: byte 12 holds the largest x and byte 16
  // the largest y.
  ASSERT_EQ(box.size(), 24u);
  EXPECT_EQ(F4(box, 0), -1.0f);  // x as written
  EXPECT_EQ(F4(box, 12), 0.0f);
  EXPECT_EQ(F4(box, 16), 1.0f);
  // Both sides: the corners as they stand, then reversed.
  const std::string pols = Bodies(file, "POLS")[0];
  // After the 4-byte type, each polygon takes a 2-byte count and three 2-byte indices, 8 bytes.
  // Two copies make 20 bytes in all.
  ASSERT_EQ(pols.size(), 4u + 2 * 8);
  EXPECT_EQ(pols.substr(0, 4), "FACE");
  const uint32_t c0 = ReadBe16(pols, 6), c1 = ReadBe16(pols, 8), c2 = ReadBe16(pols, 10);
  EXPECT_EQ(ReadBe16(pols, 4), 3u);
  EXPECT_EQ(ReadBe16(pols, 12), 3u);
  // The reversed copy keeps its first corner and swaps the other two, which turns the winding
  // round.
  EXPECT_EQ(ReadBe16(pols, 14), c0);
  EXPECT_EQ(ReadBe16(pols, 16), c2);
  EXPECT_EQ(ReadBe16(pols, 18), c1);
  const std::string ptag = Bodies(file, "PTAG")[0];
  // Pairs of polygon number and tag index follow the type: polygon 0 with tag 0, then polygon 1
  // with tag 0. Both copies share the surface.
  EXPECT_EQ(ptag, std::string("SURF\0\0\0\0\0\x01\0\0", 12));
  // The surface: name, empty source, colour and diffuse only.
  const std::string surf = Bodies(file, "SURF")[0];
  // The padded name takes 10 bytes and the empty source 2, so the sub-chunks begin at offset 12.
  EXPECT_EQ(surf.substr(0, 12), std::string("Surface0\0\0\0\0", 12));
  const auto subs = Subs(surf, 12);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].id, "COLR");
  ASSERT_EQ(subs[0].body.size(), 14u);
  EXPECT_EQ(F4(subs[0].body, 0), 1.0f);
  EXPECT_EQ(F4(subs[0].body, 4), 0.5f);
  EXPECT_EQ(F4(subs[0].body, 8), 0.25f);
  EXPECT_EQ(subs[1].id, "DIFF");
  EXPECT_EQ(subs[1].body.size(), 6u);
}

TEST_F(CvQFileLWO2Test, SingleSidedSurfacesWriteOneReversedCopy) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Triangle);
  CvQView view{nullptr, CvRect{0, 0, 200, 200}, new CvRecordingImp()};
  view.SetFrontFacesOnly(true);
  doc.SetActiveView(&view);
  mSideSink.answer = kCvAnswerOk;
  const std::string file = Export(doc);
  // The view is declared after the document and is destroyed first, so the document must let go of
  // the pointer here.
  doc.SetActiveView(nullptr);
  EXPECT_EQ(mSideSink.shownIds, std::vector<int>{350});
  // One polygon of 8 bytes instead of two, and below a single PTAG pair to match.
  EXPECT_EQ(Bodies(file, "POLS")[0].size(), 4u + 8);
  EXPECT_EQ(Bodies(file, "PTAG")[0], std::string("SURF\0\0\0\0", 8));
}

TEST_F(CvQFileLWO2Test, MaterialsWithinTheToleranceShareASurface) {
  struct Case {
    // Only the blue channel differs. A gap of 1e-9 merges the materials and 1e-6 keeps them apart;
    // the exact limit between them is left open.
    double difference;
    size_t surfaces;
  } cases[] = {{1e-9, 1}, {1e-6, 2}};
  for (const Case& c : cases) {
    CvMDocObj doc;
    AddMesh(doc, fixtures::Triangle, {0.5, 0.5, 0.5});
    AddMesh(doc, fixtures::Triangle, {0.5, 0.5, 0.5 + c.difference});
    const std::string file = Export(doc);
    EXPECT_EQ(Bodies(file, "SURF").size(), c.surfaces) << c.difference;
  }
}

// Many quads over a (n+1) x (n+1) grid of points.
CvMMeshObj* GridMesh(CvMDocObj& doc, int n) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  testsupport::MeshFactorySink sink(mesh, shader);
  std::vector<CvMVertex*> v;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) v.push_back(mesh->NewVertexAt({double(i), double(j), 0}));
  }
  Fixture f;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // Points are stored row by row, n + 1 to a row, and shared between neighbouring quads. With
      // n = 200, i = 0 and j = 1, a is 201 and the quad uses 201, 202, 403 and 402.
      const int a = j * (n + 1) + i;
      fixtures::AddQuad(sink, f, v[a], v[a + 1], v[a + n + 2], v[a + n + 1]);
    }
  }
  mesh->EndEdit(false);
  EXPECT_TRUE(doc.AddChild(mesh));
  return mesh;
}

TEST_F(CvQFileLWO2Test, IndexWidthsFollowTheWrittenCounts) {
  // 200 x 200 double-sided quads: 80000 polygons written, 40401 points.
  CvMDocObj doc;
  GridMesh(doc, 200);
  const std::string file = Export(doc);
  const std::string pols = Bodies(file, "POLS")[0];
  // 40401 points stay below 0xFF00, so the corner indices take 2 bytes each and a polygon takes
  // 10.
  EXPECT_EQ(pols.size(), 4u + 80000u * (2 + 4 * 2));
  const std::string ptag = Bodies(file, "PTAG")[0];
  ASSERT_EQ(ptag.size(), 4u + 80000u * (4 + 2));
  // 80000 polygons need the 4-byte form, whose first byte is 0xFF. It applies to the whole chunk,
  // so even polygon 0 is written wide; polygon 79999 becomes 0xFF01387F.
  EXPECT_EQ(ReadBe32(ptag, 4), 0xFF000000u);
  EXPECT_EQ(ReadBe32(ptag, 4 + 6 * 79999), 0xFF000000u + 79999);
}

TEST_F(CvQFileLWO2Test, ManyPointsTakeTheLongPointIndex) {
  // 21760 separate triangles: 65280 points, 43520 polygons written.
  CvMDocObj doc;
  // Three points each give 65280, exactly 0xFF00. The highest index, 0xFEFF, would still fit in 2
  // bytes, so this pins the choice to the count and not to the largest index. The 43520 polygon
  // numbers stay short.
  ASSERT_TRUE(exchangetest::AddSeparateTriangles(doc, 21760));
  const std::string file = Export(doc);
  EXPECT_EQ(Bodies(file, "PNTS")[0].size(), 65280u * 12);
  const std::string pols = Bodies(file, "POLS")[0];
  EXPECT_EQ(pols.size(), 4u + 43520u * (2 + 3 * 4));
  // Byte 6 follows the 4-byte type and the 2-byte corner count, so it is the first byte of the
  // first index.
  EXPECT_EQ(static_cast<uint8_t>(pols[6]), 0xFF);
  EXPECT_EQ(Bodies(file, "PTAG")[0].size(), 4u + 43520u * (2 + 2));
}

TEST(CvQFileLWO2Bytes, VariableIndexAndStrings) {
  struct Case {
    uint32_t index;
    bool wide;
    std::string bytes;
  } cases[] = {{0, false, std::string("\0\0", 2)},
               {0xFEFF, false, "\xFE\xFF"},
               {0xFF00, false, std::string("\xFF\0\xFF\0", 4)},
               {7, true, std::string("\xFF\0\0\x07", 4)}};
  for (const Case& c : cases) {
    cvbytes::Buffer b;
    // From 0xFF00 on, a short index would itself begin with 0xFF and be taken for a long one, so
    // the long form is used even without the wide flag. The flag forces it for small values: 7
    // becomes ff 00 00 07.
    CvQFileLWO2::PutVX(b, c.index, c.wide);
    EXPECT_EQ(std::string(b.begin(), b.end()), c.bytes) << c.index;
  }
  for (const auto& [text, length] : std::vector<std::pair<std::string, size_t>>{
           {"", 2}, {"a", 2}, {"ab", 4}, {"Surface0", 10}, {"Surface10", 10}}) {
    cvbytes::Buffer b;
    CvQFileLWO2::PutS0(b, text);
    EXPECT_EQ(b.size(), length) << text;
    // The predicted length must equal what PutS0 writes, terminator and padding included. Nine
    // characters and a terminator make an even 10, so Surface10 needs no extra byte.
    EXPECT_EQ(CvQFileLWO2::S0Length(text), length) << text;
  }
}

// ---------------------------------------------------------------------------
// Images, clips, texture coordinates and surfaces

TEST(CvQFileLWO2Paths, NeutralFormAndImageNames) {
  // Backslashes become slashes and the one behind the drive colon is dropped, while the double
  // backslash before a server name stays.
  EXPECT_EQ(CvQFileLWO2::NeutralPath("C:\\out\\robot0.jpg"), "C:out/robot0.jpg");
  EXPECT_EQ(CvQFileLWO2::NeutralPath("\\\\server\\share\\a.jpg"), "\\\\server/share/a.jpg");
  EXPECT_EQ(CvQFileLWO2::NeutralPath("/tmp/out/robot0.jpg"), "/tmp/out/robot0.jpg");
  EXPECT_EQ(CvQFileLWO2::ImagePath("C:\\out\\robot.lwo", 0), "C:\\out\\robot0.jpg");
  // Only a dot in the file name starts an extension; the one in the folder name is kept and the
  // number is appended. With several dots, just the last part is replaced.
  EXPECT_EQ(CvQFileLWO2::ImagePath("/tmp/my.models/robot", 3), "/tmp/my.models/robot3.jpg");
  EXPECT_EQ(CvQFileLWO2::ImagePath("/tmp/a.b.lwo", 1), "/tmp/a.b1.jpg");
  // Clip names: relative in the model's folder and below it, whole outside.
  EXPECT_EQ(CvQFileLWO2::ClipName("/tmp/out/robot.lwo", "/tmp/out/robot0.jpg"), "robot0.jpg");
  EXPECT_EQ(CvQFileLWO2::ClipName("/tmp/out/robot.lwo", "/tmp/out/maps/skin.jpg"), "maps/skin.jpg");
  // The text /tmp/out is also the beginning of /tmp/outside, so the folder must be matched as a
  // whole name and not as a plain prefix.
  EXPECT_EQ(CvQFileLWO2::ClipName("/tmp/out/robot.lwo", "/tmp/outside/skin.jpg"), "/tmp/outside/skin.jpg");
  EXPECT_EQ(CvQFileLWO2::ClipName("/tmp/out/robot.lwo", "/tmp/skin.jpg"), "/tmp/skin.jpg");
}

TEST(CvQFileLWO2Paths, ClipCountsTheNameBytes) {
  for (const std::string& name : {std::string("C:\\a\\b.jpg"), std::string("C:\\a\\bc.jpg")}) {
    cvbytes::Buffer b;
    CvQFileLWO2::PutClip(b, 2, name);
    const std::string s(b.begin(), b.end());
    const std::string neutral = CvQFileLWO2::NeutralPath(name);
    // The two names cover both parities. C:a/b.jpg has 9 characters and takes 10 bytes; C:a/bc.jpg
    // has 10 and takes 12 after padding.
    const size_t s0 = neutral.size() + 1 + ((neutral.size() + 1) & 1);
    // 8 bytes of chunk header, then 10 for the clip index, the STIL id and its 2-byte size, then
    // the name.
    ASSERT_EQ(s.size(), 8 + 10 + s0) << name;
    EXPECT_EQ(s.substr(0, 4), "CLIP");
    EXPECT_EQ(ReadBe32(s, 4), s0 + 10);
    EXPECT_EQ(ReadBe32(s, 8), 2u);
    EXPECT_EQ(s.substr(12, 4), "STIL");
    EXPECT_EQ(ReadBe16(s, 16), s0);
    EXPECT_EQ(s.substr(18), neutral + std::string(s0 - neutral.size(), '\0'));
  }
}

TEST_F(CvQFileLWO2Test, TexturedSurfacesGetImagesClipsAndMaps) {
  CvMDocObj doc;
  CvMMeshObj* first = AddMesh(doc, fixtures::Cube, {1, 1, 1});
  const uint8_t blue[3] = {0, 0, 255};
  first->GetShaderList()->First()->SetTexture(Picture(64, 255, 0, 0, blue));
  MapCube(first);
  CvMMeshObj* second = AddMesh(doc, fixtures::Triangle, {1, 1, 1});
  second->GetShaderList()->First()->SetTexture(Picture(64, 0, 255, 0));
  MapCube(second);
  const std::string file = Export(doc);
  // Each map is followed by its own per-polygon corrections. The triangle has one coordinate per
  // point, so its map comes without any VMAD.
  EXPECT_EQ(Order(file),
            "TAGS CLIP CLIP LAYR PNTS BBOX POLS PTAG VMAP VMAD VMAD VMAD VMAD VMAD VMAP SURF SURF ");
  // Images beside the model, clips 1 and 2 naming them relative to it.
  const auto clips = Bodies(file, "CLIP");
  ASSERT_EQ(clips.size(), 2u);
  for (uint32_t n = 0; n < 2; ++n) {
    const std::string name = "robot" + std::to_string(n) + ".jpg";
    EXPECT_TRUE(std::filesystem::exists(mTemp / name)) << name;
    EXPECT_EQ(ReadBe32(clips[n], 0), n + 1);
    EXPECT_EQ(clips[n].substr(10, name.size() + 1), name + std::string(1, '\0'));
  }
  // The picture's first row (red) is the image's last.
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  ASSERT_EQ(LoadJpegToRgba(mTemp / "robot0.jpg", &w, &h, &pixels), 1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  // JPEG is lossy, so the colours are compared with generous limits instead of exact values.
  EXPECT_GT(pixels[0], 200);  // bottom row, as decoded
  EXPECT_LT(pixels[2], 60);
  const uint8_t* topRow = pixels + static_cast<size_t>(63) * 64 * 4;
  EXPECT_LT(topRow[0], 60);
  EXPECT_GT(topRow[2], 200);
  std::free(pixels);

  // The cube's map: every point once; the polygons holding an upper corner
  // carry those corners again (twice over, for both copies).
  const auto vmaps = Bodies(file, "VMAP");
  ASSERT_EQ(vmaps.size(), 2u);
  EXPECT_EQ(vmaps[0].substr(0, 6), std::string("TXUV\0\x02", 6));
  EXPECT_EQ(vmaps[0].substr(6, 12), std::string("UVTexture0\0\0", 12));
  // The 18 bytes are the type, the 2-byte dimension and the 12-byte name. Each point then takes a
  // 2-byte index and two floats, 10 bytes.
  EXPECT_EQ(vmaps[0].size(), 18u + 8 * 10);
  EXPECT_EQ(vmaps[1].substr(6, 12), std::string("UVTexture1\0\0", 12));
  EXPECT_EQ(vmaps[1].size(), 18u + 3 * 10);
  size_t entries = 0;
  for (const std::string& vmad : Bodies(file, "VMAD")) {
    EXPECT_EQ(vmad.substr(6, 12), std::string("UVTexture0\0\0", 12));
    // An entry here also names its polygon, so it takes 12 bytes: two short indices and two
    // floats.
    ASSERT_EQ((vmad.size() - 18) % 12, 0u);
    entries += (vmad.size() - 18) / 12;
  }
  // The top has 4 upper corners and each of the four sides has 2, which makes 12; both written
  // copies give 24.
  EXPECT_EQ(entries, 2u * (4 + 4 * 2));

  // Surfaces: colour, diffuse, specular and the image block.
  const auto surfs = Bodies(file, "SURF");
  ASSERT_EQ(surfs.size(), 2u);
  for (int t = 0; t < 2; ++t) {
    const auto subs = Subs(surfs[t], 12);
    ASSERT_EQ(subs.size(), 4u);
    EXPECT_EQ(subs[2].id, "SPEC");
    EXPECT_EQ(F4(subs[2].body, 0), 0.0f);
    EXPECT_EQ(subs[3].id, "BLOK");
    // The last 12 bytes are the padded map name, the only part of the block whose size depends on
    // text. Longer texture numbers could change it.
    EXPECT_EQ(subs[3].body.size(), 236u + 12);
    const auto block = Subs(subs[3].body, 0);
    std::string ids;
    for (const ChunkView& c : block) ids += c.id + " ";
    EXPECT_EQ(ids, "IMAP TMAP PROJ AXIS IMAG WRAP WRPW WRPH VMAP AAST PIXB ");
    EXPECT_EQ(block[0].body.size(), 42u);
    EXPECT_EQ(block[1].body.size(), 98u);
    EXPECT_EQ(ReadBe16(block[2].body, 0), 5u);
    // Clip numbers start at 1, so surface 0 must refer to clip 1, the index checked in the CLIP
    // chunks above.
    EXPECT_EQ(ReadBe16(block[4].body, 0), static_cast<uint32_t>(t + 1));
    // A surface finds its coordinates by this name, so it has to equal the one in the VMAP chunk.
    EXPECT_EQ(block[8].body, "UVTexture" + std::to_string(t) + std::string(2, '\0'));
  }
}

TEST_F(CvQFileLWO2Test, TransparencyAndTextureMode) {
  struct Case {
    double opacity;
    bool textured;
    std::string subs;
  } cases[] = {{0.25, true, "COLR DIFF SPEC TRAN BLOK "}, {1.0, true, "COLR DIFF SPEC BLOK "},
               {0.25, false, "COLR DIFF TRAN "}, {1.0, false, "COLR DIFF "}};
  for (const Case& c : cases) {
    CvMDocObj doc;
    CvMMeshObj* mesh = AddMesh(doc, fixtures::Triangle);
    CvMShader* s = mesh->GetShaderList()->First();
    s->SetTexture(Picture(64, 10, 20, 30));
    MapCube(mesh);
    s->mOpacity = c.opacity;
    const std::string file = Export(doc, "t.lwo", c.textured);
    const auto surfs = Bodies(file, "SURF");
    ASSERT_EQ(surfs.size(), 1u);
    std::string ids;
    for (const ChunkView& sub : Subs(surfs[0], 12)) {
      ids += sub.id + " ";
      if (sub.id == "TRAN") {
        // Transparency is one minus opacity, and 1 - 0.25 is exact in a float, so equality is fair
        // here.
        EXPECT_EQ(F4(sub.body, 0), 0.75f);
      }
    }
    EXPECT_EQ(ids, c.subs) << c.opacity << " " << c.textured;
    EXPECT_EQ(Bodies(file, "CLIP").size(), c.textured ? 1u : 0u);
    EXPECT_EQ(Bodies(file, "VMAP").size(), c.textured ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(mTemp / "t0.jpg"), c.textured);
    // All rows share one folder. A picture left by a textured row would make the check for its
    // absence fail in the untextured ones.
    std::filesystem::remove(mTemp / "t0.jpg");
  }
}

TEST_F(CvQFileLWO2Test, IndependentReaderOpensTheExport) {
  REQUIRE_READER("assimp");
  CvMDocObj doc;
  CvMMeshObj* cube = AddMesh(doc, fixtures::Cube, {0.1, 0.5, 0.9});
  cube->GetShaderList()->First()->SetTexture(Picture(64, 200, 100, 50));
  MapCube(cube);
  AddMesh(doc, fixtures::Tetrahedron, {0.9, 0.2, 0.2});
  // Only the files left in the temporary folder matter here, so the returned bytes are ignored.
  Export(doc);
  const auto log = mTemp / "info.txt";
  // Error output goes into the same log, so a failing run shows its reason in the assertion
  // message.
  const std::string command = "assimp info '" + (mTemp / "robot.lwo").string() + "' > '" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string info = testsupport::ReadText(log);
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("Meshes:             2"), std::string::npos) << info;
  EXPECT_NE(info.find("Materials:          2"), std::string::npos) << info;
  // Converted, the texture keeps its name beside the model and the plain
  // surface its colour.
  std::string log2;
  // Running inside the folder lets the relative picture name resolve and puts back.obj and
  // back.mtl where the next step reads them.
  ASSERT_EQ(writertest::RunCommand("cd '" + mTemp.string() + "' && assimp export robot.lwo back.obj", &log2), 0) << log2;
  const std::string mtl = testsupport::ReadText(mTemp / "back.mtl");
  EXPECT_NE(mtl.find("map_Kd robot0.jpg"), std::string::npos) << mtl;
  // 0.9 stored as a float is slightly less than 0.9, so the search is for the leading digits
  // 0.89999. It finds the red of the tetrahedron, since the cube's is 0.1.
  EXPECT_NE(mtl.find("Kd 0.89999"), std::string::npos) << mtl;
}

}  // namespace file_lwo2_test
