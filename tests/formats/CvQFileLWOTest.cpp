/*
 * Tests CvQFileLWO in both directions, on files built by hand and on files it writes itself. Small
 * helpers assemble big-endian chunks into a FORM. Writer tests export a document and pick the
 * bytes apart with Find, while reader tests hand bytes to Import or ImportMesh and examine the
 * mesh that results. The fixture installs its own dialog sink, so import settings and the
 * double-sided answer come from LwoSink instead of a user. Two conventions recur: x is negated
 * between mesh and file, with the corner order reversed to match, and the surface numbers in
 * polygons start at 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/CvMElement.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileLWO.h"
#include "formats/CvQFileWeld.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/LwoChunks.h"
#include "tests/formats/MeshWriterTestSupport.h"
#include "support/CvRecordingImp.h"
#include "view/CvQView.h"

namespace file_lwo_test {

using exchangetest::AddSeparateTriangles;
using exchangetest::Count;
using exchangetest::ThrownCode;

// ---- byte building for hand-made files

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
// Upper half first: 0x12345678 becomes the bytes 12 34 56 78.
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
// The float's bit pattern, copied with memcpy because reading it through a cast pointer would be
// undefined; 1.0f gives 3F 80 00 00.
std::string F4(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return Be32(bits);
}
// The size counts the body alone, not the 8 bytes of id and size. No pad byte is added for an odd
// body, so callers must pass an even one.
std::string Chunk(const std::string& id, const std::string& body) {
  return id + Be32(static_cast<uint32_t>(body.size())) + body;
}
// Like Chunk, but with a two-byte size: the header takes 6 bytes and a body may hold at most
// 65535.
std::string Sub(const std::string& id, const std::string& body) {
  return id + Be16(static_cast<uint32_t>(body.size())) + body;
}
// The size covers the four type bytes and the chunks, so it is 8 less than the length of the whole
// string. Tests pass another `type` to see it refused.
std::string Form(const std::string& chunks, const std::string& type = "LWOB") {
  return "FORM" + Be32(static_cast<uint32_t>(4 + chunks.size())) + type + chunks;
}
std::string Points(const std::vector<CvVec3>& points) {
  std::string body;
  for (const CvVec3& p : points) body += F4(static_cast<float>(p.x)) + F4(static_cast<float>(p.y)) + F4(static_cast<float>(p.z));
  return Chunk("PNTS", body);
}
// Names, each ended with one zero and padded to an even length.
std::string Names(const std::vector<std::string>& names) {
  // The zero alone makes an odd name even, so only even names get a second one: "S" takes 2 bytes,
  // "Surface0" takes 10.
  std::string body;
  for (const std::string& n : names) {
    body += n + std::string(1, '\0');
    if (n.size() % 2 == 0) body += std::string(1, '\0');
  }
  return Chunk("SRFS", body);
}
// `corners` are indices from 0 into the points; `surface` counts from 1 into the names, so 0
// refers to no surface.
struct Poly {
  std::vector<int> corners;
  int surface;
};
// Each record is a corner count, the corners and the surface, two bytes apiece: 10 bytes for a
// triangle and 12 for a quad. The offsets in the writer tests rest on these sizes.
std::string Polygons(const std::vector<Poly>& polys) {
  std::string body;
  for (const Poly& p : polys) {
    body += Be16(static_cast<uint32_t>(p.corners.size()));
    for (int c : p.corners) body += Be16(static_cast<uint32_t>(c));
    body += Be16(static_cast<uint32_t>(p.surface));
  }
  return Chunk("POLS", body);
}
// The name is padded as in Names, since the reader pairs a description with its entry in the list
// by name. The sub-chunks follow directly.
std::string Surface(const std::string& name, const std::string& subchunks) {
  std::string n = name + std::string(1, '\0');
  if (name.size() % 2 == 0) n += std::string(1, '\0');
  return Chunk("SURF", n + subchunks);
}
// Components are 0 to 255. The fourth byte is a zero that fills the colour up to four bytes.
std::string Colour(int r, int g, int b) {
  return Sub("COLR", std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), '\0'});
}

// ---- reading a written file back chunk by chunk

using lwotest::Chunks;
using lwotest::ChunkView;
using lwotest::ReadBe16;
using lwotest::ReadBe32;
// Matches come in file order, and the result is empty when the id is absent. Several tests pass a
// temporary string and read the bodies afterwards, so a ChunkView has to own its bytes.
std::vector<ChunkView> Find(const std::string& file, const std::string& id) {
  std::vector<ChunkView> out;
  for (const ChunkView& c : Chunks(file)) {
    if (c.id == id) out.push_back(c);
  }
  return out;
}

// Answers the import settings with OK, factor 1 and angle 0; the
// double-sided question with `doubleSideAnswer`.
class LwoSink : public exchangetest::SettingsSink {
 public:
  int RunDialog(int id, CvDialogData& data) override {
    // Recorded before the branch, so that question 350 is listed too and a test can check whether
    // it was asked.
    shownIds.push_back(id);
    if (id == 350) return doubleSideAnswer;
    data.Set("factor", factor);
    data.Set("angle", 0);
    return kCvAnswerOk;
  }
  int doubleSideAnswer = kCvAnswerOk;
  double factor = 1.0;
};

class CvQFileLWOTest : public exchangetest::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // Done after the base setup, so this sink is the one in force whatever the base installed.
    CvSetDialogSink(&mLwoSink);
  }

  // Writes out.lwo in the test's folder and returns its bytes. The file stays on disk, which
  // IndependentReaderOpensTheExport relies on.
  std::string Export(CvMDocObj& doc, double scale = 1.0) {
    return testsupport::ExportBytes<CvQFileLWO>(doc, mTemp / "out.lwo", [&](CvQFileLWO& f) { f.mFileScale = scale; });
  }
  int Import(CvMDocObj& doc, const std::string& bytes) { return ImportFile<CvQFileLWO>(doc, "in.lwo", bytes); }
  // The one mesh an import added, checked for consistency.
  CvMMeshObj* ImportMesh(CvMDocObj& doc, const std::string& bytes) {
    return ImportOneMesh<CvQFileLWO>(doc, "in.lwo", bytes);
  }

  // The dialog code is given a pointer to this object, so it must stay alive while imports and
  // exports may ask questions.
  LwoSink mLwoSink;
};

// A triangle file over `points` with one surface.
std::string TriangleFile(const std::vector<Poly>& polys, int points = 3) {
  // `points` picks how many of these five are written, from the front: 3 makes index 3 invalid,
  // while 4 allows a second triangle such as 1, 3, 2.
  std::vector<CvVec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}};
  p.resize(static_cast<size_t>(points));
  return Form(Points(p) + Names({"Surface0"}) + Polygons(polys) + Surface("Surface0", Colour(255, 0, 0)));
}

// ---------------------------------------------------------------------------
// Writer

TEST_F(CvQFileLWOTest, RedTriangleIsWrittenByteForByte) {
  CvMDocObj doc;
  // Points in the order of the vertex list (newest first): (0,1,0), (1,0,0),
  // (0,0,0); the face's corners (0,0,0), (1,0,0), (0,1,0) are written with
  // the first kept and the other two swapped.
  AddMesh(doc, fixtures::Triangle, {1, 0, 0});
  // Negating a zero x gives minus zero. It compares equal to 0 as a number but has the sign bit
  // set, so a comparison of bytes has to spell it out.
  const std::string minusZero = Be32(0x80000000u);
  // Vertex (1,0,0) appears as -1, 0, 0. The polygon reads 3 corners, then 2, 0, 1, then surface 1.
  // The strings with embedded zeros carry an explicit length, because a plain literal would stop
  // at the first zero.
  const std::string expected =
      "FORM" + Be32(164) + "LWOB" +
      Chunk("PNTS", minusZero + F4(1) + F4(0) + F4(-1) + F4(0) + F4(0) + minusZero + F4(0) + F4(0)) +
      Chunk("SRFS", std::string("Surface0\0\0", 10)) +
      Chunk("POLS", Be16(3) + Be16(2) + Be16(0) + Be16(1) + Be16(1)) +
      Chunk("SURF", std::string("Surface0\0\0", 10) + Sub("COLR", std::string("\xff\0\0\0", 4)) +
                        Sub("FLAG", Be16(260)) + Sub("SMAN", Be32(0x3F46D3F2u)) + Sub("DIFF", Be16(256)) +
                        Sub("VDIF", F4(1.0f)) + Sub("TRAN", Be16(0)) + Sub("GLOS", Be16(0)));
  const std::string written = Export(doc);
  // The chunks take 44, 18, 18 and 80 bytes, with headers. Adding 4 for the type gives the 164 in
  // the FORM, and its own 8-byte header makes 172.
  EXPECT_EQ(written.size(), 172u);
  EXPECT_EQ(written, expected);
}

// Components are scaled by 255 and cut, not rounded: 0.999 gives 254.745 and so 254, and 0.5 gives
// 127.5 and so 127. Values outside 0 to 1 are clamped first, which keeps 1.5 from wrapping round
// in a byte.
TEST_F(CvQFileLWOTest, ColourBytesAreTruncated) {
  struct Case {
    double component;
    uint8_t byte;
  } cases[] = {{0.999, 254}, {1.0, 255}, {0.5, 127}, {0.0, 0}, {1.5, 255}, {-0.2, 0}};
  for (const Case& c : cases) {
    CvMDocObj doc;
    AddMesh(doc, fixtures::Triangle, {c.component, 0, 0});
    const auto surf = Find(Export(doc), "SURF");
    ASSERT_EQ(surf.size(), 1u);
    // The red byte comes after the 10-byte padded name and the 6-byte COLR header.
    EXPECT_EQ(static_cast<uint8_t>(surf[0].body[10 + 6]), c.byte) << c.component;
  }
}

// The cube is stored as twelve triangles, and the hidden diagonals must not reach the file: each
// pair comes out as one quad.
TEST_F(CvQFileLWOTest, QuadIsOneFourCornerPolygon) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Cube);
  const std::string file = Export(doc);
  const auto pols = Find(file, "POLS");
  ASSERT_EQ(pols.size(), 1u);
  // Six polygons of four corners: count, four indices, surface.
  ASSERT_EQ(pols[0].body.size(), 6u * 12);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(ReadBe16(pols[0].body, 12 * k), 4u);
  EXPECT_EQ(Find(file, "PNTS")[0].body.size(), 8u * 12);
  // The FORM size leaves out its own id and size field, 8 bytes.
  EXPECT_EQ(ReadBe32(file, 4), file.size() - 8);
}

TEST_F(CvQFileLWOTest, SurfacesFollowBaseColoursOnly) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(doc, fixtures::Triangle, {0.2, 0.4, 0.6});
  CvMMeshObj* b = AddMesh(doc, fixtures::Triangle, {0.2, 0.4, 0.6});
  // Same base colour, different texture and ambient: one surface.
  CvImage picture;
  picture.mPixels = CvImageAllocPixels(64, 64);
  picture.mWidth = picture.mHeight = 64;
  std::memset(picture.mPixels, 90, 64 * 64 * 4);
  b->GetShaderList()->First()->SetTexture(picture);
  b->GetShaderList()->First()->mAmbient = {0.9, 0.1, 0.1};
  // Differs from the others only in blue, 0.7 against 0.6, which is enough for a second surface.
  AddMesh(doc, fixtures::Triangle, {0.2, 0.4, 0.7});
  (void)a;
  const std::string file = Export(doc);
  EXPECT_EQ(Find(file, "SURF").size(), 2u);
  EXPECT_EQ(Find(file, "SRFS")[0].body, std::string("Surface0\0\0Surface1\0\0", 20));
  const std::string pols = Find(file, "POLS")[0].body;
  // Three triangle records of 10 bytes. The surface number is the last two bytes of each, at
  // offsets 8, 18 and 28.
  ASSERT_EQ(pols.size(), 30u);
  EXPECT_EQ(ReadBe16(pols, 8), 1u);
  EXPECT_EQ(ReadBe16(pols, 18), 1u);
  EXPECT_EQ(ReadBe16(pols, 28), 2u);
}

// The sharing must work through the vertex rings: written one by one, the seven vertices would
// give seven points, and polygons could refer to indices 5 and 6.
TEST_F(CvQFileLWOTest, LinkedCopiesShareOnePoint) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::TwinFan);
  const std::string file = Export(doc);
  // Seven vertices, two rings of two: five points; every index below five.
  EXPECT_EQ(Find(file, "PNTS")[0].body.size(), 5u * 12);
  const std::string pols = Find(file, "POLS")[0].body;
  ASSERT_EQ(pols.size(), 3u * 10);
  for (size_t k = 0; k < 3; ++k) {
    for (size_t c = 0; c < 3; ++c) EXPECT_LT(ReadBe16(pols, 10 * k + 2 + 2 * c), 5u);
  }
}

// The question appears only when the active view shows front faces only. The expected flags differ
// in the bit 256 alone: 260 is 4 + 256, OK leaves it out, and Cancel keeps it as in a view without
// culling.
TEST_F(CvQFileLWOTest, BackFaceCullingAsksForTheDoubleSidedFlag) {
  struct Case {
    bool frontOnly;
    int answer;
    uint32_t flag;
    bool asked;
  } cases[] = {{false, kCvAnswerOk, 260, false}, {true, kCvAnswerOk, 4, true}, {true, kCvAnswerCancel, 260, true}};
  for (const Case& c : cases) {
    CvMDocObj doc;
    AddMesh(doc, fixtures::Triangle);
    CvQView view{nullptr, CvRect{0, 0, 200, 200}, new CvRecordingImp()};
    view.SetFrontFacesOnly(c.frontOnly);
    doc.SetActiveView(&view);
    mLwoSink.doubleSideAnswer = c.answer;
    // The sink serves all cases, so ids left from the one before would spoil the check of `asked`.
    mLwoSink.shownIds.clear();
    const auto surf = Find(Export(doc), "SURF");
    // `view` is declared after `doc` and so destroyed first; the document must let go of it before
    // that.
    doc.SetActiveView(nullptr);
    ASSERT_EQ(surf.size(), 1u);
    // Skips the 10-byte name, the whole 10-byte COLR sub-chunk and the 6-byte FLAG header.
    EXPECT_EQ(ReadBe16(surf[0].body, 10 + 10 + 6), c.flag) << c.frontOnly << " " << c.answer;
    EXPECT_EQ(!mLwoSink.shownIds.empty() && mLwoSink.shownIds[0] == 350, c.asked);
  }
}

TEST_F(CvQFileLWOTest, SymmetricSceneIsWrittenWholeAndStaysSymmetric) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Triangle);
  doc.CommitUndoPoint(false);
  doc.SetSymmetricMode(true);
  doc.CommitUndoPoint(false);
  ASSERT_TRUE(doc.IsSymmetric());
  const std::string file = Export(doc);
  // One triangle record is 10 bytes, so 20 means that the mirrored half is there as well as the
  // modelled one.
  EXPECT_GE(Find(file, "POLS")[0].body.size(), 20u);
  EXPECT_TRUE(doc.IsSymmetric());
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(CvQFileLWOTest, FailedWriteKeepsThePreviousFile) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Triangle);
  const auto path = Write("keep.lwo", "previous");
  {
    CvQFileLWO file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    file.Export(&doc);
    // Abandoned without CloseFile: the target stays as it was.
  }
  // The destructor alone does not replace the target; the new content takes its place only through
  // CloseFile.
  EXPECT_EQ(testsupport::ReadText(path), "previous");
}

TEST_F(CvQFileLWOTest, PointsBeyondSixteenBitIndicesAreRefused) {
  // 21846 separate triangles hold 65538 points: an index would not fit.
  CvMDocObj doc;
  ASSERT_TRUE(AddSeparateTriangles(doc, 21846));
  const auto path = Write("big.lwo", "previous");
  // The refusal arrives as a thrown code, which ThrownCode catches and returns. The existing file
  // must survive it, and no error state may remain for later work.
  EXPECT_EQ(ThrownCode([&] {
              CvQFileLWO file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
              file.Export(&doc);
              file.CloseFile();
            }),
            -108);
  EXPECT_EQ(testsupport::ReadText(path), "previous");
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

// ---------------------------------------------------------------------------
// Reader

TEST_F(CvQFileLWOTest, RoundTripRestoresXAndQuads) {
  CvMDocObj source;
  CvMMeshObj* original = AddMesh(source, fixtures::Cube, {0.2, 0.6, 1.0});
  // Moved off the centre so a mirrored x would show.
  for (CvMVertex* v : *original->GetVertexList()) v->mPos.x += 3.0;
  const std::string file = Export(source);

  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, file);
  ASSERT_NE(mesh, nullptr);
  const auto t = Count(mesh);
  EXPECT_EQ(t.faces, 12);
  EXPECT_EQ(t.diagonals, 6);
  EXPECT_EQ(t.open, 0);
  EXPECT_EQ(t.vertices, 8);
  CvBox box;
  mesh->GetBoundingBox(box);
  // Both directions negate x. If only one did, the box would run from -4 to -3. The coordinates
  // are small whole numbers, which a four-byte float holds exactly, so no tolerance is needed.
  EXPECT_DOUBLE_EQ(box.mMin.x, 3.0);
  EXPECT_DOUBLE_EQ(box.mMax.x, 4.0);
  EXPECT_DOUBLE_EQ(box.mMin.y, 0.0);
  EXPECT_DOUBLE_EQ(box.mMax.z, 1.0);
  // Faces keep their outward winding: the normals of the faces at x = 4
  // point to +x.
  for (CvMFace* f : *mesh->GetFaceList()) {
    CvMVertex* c[3];
    f->GetCorners(c);
    if (c[0]->mPos.x == 4.0 && c[1]->mPos.x == 4.0 && c[2]->mPos.x == 4.0) {
      EXPECT_GT(f->GetNormal().x, 0.0);
    }
  }
  const CvMShader* material = mesh->GetFaceList()->First()->mShader;
  ASSERT_NE(material, nullptr);
  // The colour passes through one byte cut downwards, so a component may come back lower by up to
  // one step of 1/255.
  EXPECT_NEAR(material->mDiffuse.x, 0.2, 1.0 / 255);
  EXPECT_NEAR(material->mDiffuse.y, 0.6, 1.0 / 255);
  EXPECT_NEAR(material->mDiffuse.z, 1.0, 1.0 / 255);
  // The global counts triangles made, not polygons read: 12 for the cube's six quads.
  EXPECT_EQ(gLwoFaceCount, 12);
}

TEST_F(CvQFileLWOTest, RepeatedPolygonsAreStoredOnce) {
  // The same triangle three times: as written, turned and reversed.
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, TriangleFile({{{0, 1, 2}, 1}, {{1, 2, 0}, 1}, {{0, 2, 1}, 1}}));
  ASSERT_NE(mesh, nullptr);
  // Neither the starting corner nor the direction makes a polygon new, so the two later ones are
  // dropped and no faces lie on top of each other.
  EXPECT_EQ(Count(mesh).faces, 1);
}

TEST(CvQFileLWOChecks, SamePolygonAndIndexTests) {
  // `turned` starts the same ring at 9, and `reversed` walks it backwards from 7. `other` has the
  // same four numbers but puts 9 next to 4, so it is a different ring. A count of 0 matches
  // nothing, not even itself.
  const int32_t a[] = {4, 7, 9, 2};
  const int32_t turned[] = {9, 2, 4, 7};
  const int32_t reversed[] = {7, 4, 2, 9};
  const int32_t other[] = {4, 9, 7, 2};
  EXPECT_TRUE(CvQFileLWO::SamePolygon(4, a, 4, turned));
  EXPECT_TRUE(CvQFileLWO::SamePolygon(4, a, 4, reversed));
  EXPECT_FALSE(CvQFileLWO::SamePolygon(4, a, 4, other));
  EXPECT_FALSE(CvQFileLWO::SamePolygon(3, a, 4, a));
  EXPECT_FALSE(CvQFileLWO::SamePolygon(0, a, 0, a));
  EXPECT_FALSE(CvQFileLWO::HasRepeatedIndex(4, a));
  const int32_t repeated[] = {1, 2, 3, 2, 5};
  EXPECT_TRUE(CvQFileLWO::HasRepeatedIndex(5, repeated));

  // Points 1, 2 and 5 coincide, as do 3 and 4. A polygon may hold one coinciding pair, but not two
  // pairs and not three corners at one place, even though its indices all differ.
  const std::vector<CvVec3> points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}};
  const int32_t onePair[] = {0, 1, 2, 3};
  const int32_t twoPairs[] = {0, 1, 2, 3, 4};
  const int32_t triple[] = {0, 1, 2, 5};
  EXPECT_TRUE(CvQFileLWO::CheckPolygonPoints(4, onePair, points));
  EXPECT_FALSE(CvQFileLWO::CheckPolygonPoints(5, twoPairs, points));
  EXPECT_FALSE(CvQFileLWO::CheckPolygonPoints(4, triple, points));

  // The search compares exactly and returns the first match: 0 here, although entry 2 is equal. A
  // difference of 0.0000001 is already a miss, and a miss or an empty list gives -1.
  const std::vector<CvVec3> list = {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}};
  const double hit[3] = {1, 2, 3}, miss[3] = {1, 2, 3.0000001};
  EXPECT_EQ(CvQFileLWO::FindPoint(hit, list), 0);
  EXPECT_EQ(CvQFileLWO::FindColor(miss, list), -1);
  EXPECT_EQ(CvQFileLWO::FindPoint(hit, {}), -1);
}

// With three points and one surface, the valid indices are 0 to 2 and the only valid surface is 1.
// Each case is the sole polygon of its file, so dropping it shows as kCvFileNoFaces with nothing
// added to the document.
TEST_F(CvQFileLWOTest, UnusablePolygonsAreDropped) {
  struct Case {
    const char* name;
    Poly poly;
  } cases[] = {
      {"surface 0", {{0, 1, 2}, 0}},
      {"surface past the list", {{0, 1, 2}, 2}},
      {"index equal to the point count", {{0, 1, 3}, 1}},
      {"repeated corner", {{0, 1, 1}, 1}},
      {"two corners", {{0, 1}, 1}},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    EXPECT_EQ(Import(doc, TriangleFile({c.poly})), kCvFileNoFaces) << c.name;
    EXPECT_EQ(doc.mChildren.mCount, 1) << c.name;  // the grid object alone
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
  }
}

TEST_F(CvQFileLWOTest, SurfacesWithoutDescriptionAreGrey) {
  const std::string file = Form(Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}) + Names({"Red", "Plain"}) +
                                Polygons({{{0, 1, 2}, 1}, {{1, 3, 2}, 2}}) + Surface("Red", Colour(255, 0, 0)));
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, file);
  ASSERT_NE(mesh, nullptr);
  std::vector<CvVec3> colours;
  // Read per face, without relying on the order of the face list; the two flags below then ask
  // only that each colour occurs.
  for (CvMFace* f : *mesh->GetFaceList()) colours.push_back(f->mShader->mDiffuse);
  ASSERT_EQ(colours.size(), 2u);
  bool red = false, grey = false;
  for (const CvVec3& c : colours) {
    red = red || (c.x == 1.0 && c.y == 0.0 && c.z == 0.0);
    // 0.78125 is 25/32, exact in binary, so comparing with == works.
    grey = grey || (c.x == 0.78125 && c.y == 0.78125 && c.z == 0.78125);
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(grey);
}

TEST_F(CvQFileLWOTest, LongSurfaceNamesAreCutAlikeInBothLists) {
  // Both lists must cut the name to the same length. Otherwise the description would match no
  // listed surface, and that refuses the file, as a case of DamagedFilesAreRefusedCleanly shows.
  const std::string longName(300, 'n');
  const std::string file = Form(Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + Names({longName}) +
                                Polygons({{{0, 1, 2}, 1}}) + Surface(longName, Colour(0, 0, 255)));
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, file);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetFaceList()->First()->mShader->mDiffuse.z, 1.0);
}

TEST_F(CvQFileLWOTest, LongSurfaceSubChunksAreSkippedWhole) {
  // An unknown 300-byte sub-chunk before the colour, then a further chunk.
  const std::string file =
      Form(Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + Names({"S"}) + Polygons({{{0, 1, 2}, 1}}) +
           Surface("S", Sub("XTRA", std::string(300, 'x')) + Colour(0, 255, 0)) + Chunk("ZZZZ", "abcd"));
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, file);
  ASSERT_NE(mesh, nullptr);
  // 300 does not fit in one byte: with only the low byte of the size, 44, the reader would land
  // among the x bytes and miss the colour.
  EXPECT_EQ(mesh->GetFaceList()->First()->mShader->mDiffuse.y, 1.0);
}

TEST_F(CvQFileLWOTest, SameWindingNeighboursAreWeldedAfterATurn) {
  // Two quads sharing the edge 1-2, the second listed with the edge in the
  // same direction (so one of them faces the other way).
  const std::vector<CvVec3> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  // Both lists describe the same ring and run from 1 to 2, as the first quad does. The second
  // starts at 4, so the shared edge is not its first.
  for (const std::vector<int>& second : {std::vector<int>{1, 2, 5, 4}, std::vector<int>{4, 1, 2, 5}}) {
    const std::string file = Form(Points(p) + Names({"S"}) + Polygons({{{0, 1, 2, 3}, 1}, {second, 1}}));
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, file);
    ASSERT_NE(mesh, nullptr);
    const auto t = Count(mesh);
    EXPECT_EQ(t.faces, 4);
    // Six means that the quads share points 1 and 2; left unwelded, they would hold eight vertices
    // between them.
    EXPECT_EQ(t.vertices, 6);
    EXPECT_EQ(t.twoSided, 3);  // two diagonals and the shared edge
  }
}

TEST_F(CvQFileLWOTest, LargerPolygonsAreFilled) {
  // A concave hexagon (an L) of six points: four triangles.
  const std::vector<CvVec3> p = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  const std::string file = Form(Points(p) + Names({"S"}) + Polygons({{{0, 1, 2, 3, 4, 5}, 1}}));
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, file);
  ASSERT_NE(mesh, nullptr);
  const auto t = Count(mesh);
  // Filling n corners takes n - 2 triangles, here 4, and the six sides of the outline stay open.
  EXPECT_EQ(t.faces, 4);
  EXPECT_EQ(t.open, 6);
  double area = 0.0;
  for (CvMFace* f : *mesh->GetFaceList()) {
    CvMVertex* c[3];
    f->GetCorners(c);
    // Twice the signed area in x and y. The sign is tested per triangle because the sum alone
    // could hide a flipped one whose negative area cancels an overlap.
    const double cross = (c[1]->mPos.x - c[0]->mPos.x) * (c[2]->mPos.y - c[0]->mPos.y) -
                         (c[1]->mPos.y - c[0]->mPos.y) * (c[2]->mPos.x - c[0]->mPos.x);
    // Mirrored back and reversed, every triangle winds as the polygon does
    // in the file's own axes.
    EXPECT_GT(cross, 0.0);
    area += cross / 2;
  }
  // The L is a 2 by 1 block plus a 1 by 1 block.
  EXPECT_NEAR(area, 3.0, 1e-9);
}

TEST_F(CvQFileLWOTest, PrefixBeforeTheFormReadsTheSame) {
  const std::string file = TriangleFile({{{0, 1, 2}, 1}});
  CvMDocObj plain, prefixed;
  CvMMeshObj* a = ImportMesh(plain, file);
  // The FORM need not stand at byte 0: the reader has to find it behind 128 other bytes.
  CvMMeshObj* b = ImportMesh(prefixed, std::string(128, 'M') + file);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Count(a).faces, Count(b).faces);
}

TEST_F(CvQFileLWOTest, DamagedFilesAreRefusedCleanly) {
  // Four points make its chunk 56 bytes, and the name list takes 18. The case whose FORM ends
  // before the polygons adds 4 for the type, so POLS lies outside the FORM although its bytes are
  // present.
  const std::string good = TriangleFile({{{0, 1, 2}, 1}, {{1, 3, 2}, 1}}, 4);
  struct Case {
    const char* name;
    std::string bytes;
    // Two kinds of failure are told apart: contradictory content gives -108, while sizes that
    // overrun the data merely end the reading and give kCvFileNoFaces if no polygon was usable. A
    // FORM size that is too large does no harm, and the mesh is still made.
    int code;
    int meshes;
  } cases[] = {
      {"empty", "", -108, 0},
      {"no FORM", "ABCD" + good.substr(4), -108, 0},
      {"other type", Form(Points({{0, 0, 0}}), "ILBM"), -108, 0},
      {"polygons before points", Form(Names({"S"}) + Polygons({{{0, 1, 2}, 1}})), -108, 0},
      {"colour of an unknown surface", Form(Names({"S"}) + Surface("T", Colour(1, 2, 3))), -108, 0},
      {"points past the end", Form("PNTS" + Be32(0xFFFFFFF0u) + F4(1)), kCvFileNoFaces, 0},
      {"polygons past the end",
       Form(Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + Names({"S"}) + "POLS" + Be32(1u << 30) + Be16(3)), kCvFileNoFaces, 0},
      {"FORM larger than the file", "FORM" + Be32(0x7FFFFFFF) + good.substr(8), 0, 1},
      {"FORM ending before the polygons", "FORM" + Be32(4 + 56 + 18) + good.substr(8), kCvFileNoFaces, 0},
      {"corner count past the chunk", Form(Points({{0, 0, 0}}) + Names({"S"}) + Chunk("POLS", Be16(3000) + Be16(0))), kCvFileNoFaces, 0},
      {"not a number", Form(Points({{NAN, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + Names({"S"}) + Polygons({{{0, 1, 2}, 1}})),
       -108, 0},
      {"zero chunk id ends", Form(std::string(8, '\0') + Points({{0, 0, 0}})), kCvFileNoFaces, 0},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, c.bytes), c.code) << c.name;
    // The writer also gives -108 for too many points, so the number by itself does not show that
    // damage was the reason; this check does.
    if (c.code == -108) {
      EXPECT_TRUE(LastRefusedAsDamaged()) << c.name;
    }
    EXPECT_EQ(doc.mChildren.mCount, before + c.meshes) << c.name;
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
  }
  // Every cut of a good file ends in a clean answer.
  for (size_t n = 0; n < good.size(); ++n) {
    CvMDocObj doc;
    const int code = Import(doc, good.substr(0, n));
    EXPECT_TRUE(code == 0 || code == -108 || code == kCvFileNoFaces) << n;
    EXPECT_EQ(gGlobals.mErrorState, 0) << n;
  }
}

TEST_F(CvQFileLWOTest, NewerFormatIsRefusedAsNotImportable) {
  CvMDocObj doc;
  const int before = doc.mChildren.mCount;
  // A known but newer type has its own answer, unlike "ILBM", which counts as damage, and the user
  // is shown no message for it.
  EXPECT_EQ(Import(doc, Form(Points({{0, 0, 0}}), "LWO2")), kCvFileNotImportable);
  EXPECT_EQ(doc.mChildren.mCount, before);
  EXPECT_TRUE(mLwoSink.messages.empty());
}

TEST_F(CvQFileLWOTest, DetailPolygonsAreReadAsOrdinaryOnes) {
  // A polygon with a negative surface, its detail count, then the detail.
  std::string pols = Be16(3) + Be16(0) + Be16(1) + Be16(2) + Be16(static_cast<uint32_t>(-1 & 0xFFFF)) + Be16(1) +
                     Be16(3) + Be16(1) + Be16(3) + Be16(2) + Be16(1);
  const std::string file = Form(Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}) + Names({"S"}) + Chunk("POLS", pols));
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, file);
  ASSERT_NE(mesh, nullptr);
  // The bytes hold two rings of three corners, yet exactly one triangle is expected.
  EXPECT_EQ(Count(mesh).faces, 1);
}

TEST_F(CvQFileLWOTest, ImportScalesByTheDialogFactor) {
  mLwoSink.factor = 2.0;
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, TriangleFile({{{0, 1, 2}, 1}}));
  ASSERT_NE(mesh, nullptr);
  CvBox box;
  mesh->GetBoundingBox(box);
  // The point at x = 1 is mirrored and doubled to -2, which makes it the lower bound; y is only
  // doubled.
  EXPECT_DOUBLE_EQ(box.mMin.x, -2.0);
  EXPECT_DOUBLE_EQ(box.mMax.y, 2.0);
}

TEST_F(CvQFileLWOTest, KindIsDetectedFromTheContent) {
  // The extension says nothing about the format, so the answer can come only from the bytes.
  const auto path = Write("model.bin", TriangleFile({{{0, 1, 2}, 1}}));
  EXPECT_EQ(CvDetectKindOfPath(path), kCvKindLwob);
}

TEST_F(CvQFileLWOTest, IndependentReaderOpensTheExport) {
  REQUIRE_READER("assimp");
  CvMDocObj doc;
  AddMesh(doc, fixtures::Cube, {0.1, 0.5, 0.9});
  Export(doc);
  const auto log = mTemp / "info.txt";
  // Error output goes to the same log, because the check for the known message below searches that
  // text.
  const std::string command = "assimp info '" + (mTemp / "out.lwo").string() + "' > '" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string info = testsupport::ReadText(log);
  // Releases of the library before 5.3 build no scene from any LWOB file;
  // they still read every chunk first.
  if (status != 0 && info.find("Unable to build a valid node graph") != std::string::npos) {
    GTEST_SKIP() << "this assimp cannot build a scene from any LWOB file";
  }
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("Vertices"), std::string::npos) << info;
  EXPECT_NE(info.find("Faces"), std::string::npos) << info;
}

}  // namespace file_lwo_test
