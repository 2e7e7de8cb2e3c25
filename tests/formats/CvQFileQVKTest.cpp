/*
 * Checks the text format of CvQFileQVK field by field on export and record by record on import.
 * Expected output and hand-built input come from the same fixed-width helpers, so a changed field
 * width shows up on both sides. Exports go through a file in the temporary folder and are compared
 * as text; imports hand point, line and face tables to the reader. Faces name lines and lines name
 * points, both counted from 1, so the damaged cases can break each link separately.
 */
#include "formats/CvQFileQVK.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/CvQFileKind.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"

namespace file_qvk_test {

using exchangetest::Count;
using exchangetest::ExpectCubeTopology;
using exchangetest::ThrownCode;

// An integer field is five characters, right-aligned, plus a carriage return: 6 bytes as long as
// the value fits in five characters. The byte offsets used in the tests count on that width.
std::string Int(int v) {
  char t[16];
  std::snprintf(t, sizeof t, "%5d\r", v);
  return t;
}
// A real field is 17 bytes, 16 characters with nine decimals and a carriage return. That leaves
// six characters for the sign and the digits before the point.
std::string Real(double v) {
  char t[64];
  std::snprintf(t, sizeof t, "%16.9f\r", v);
  return t;
}
const std::string kHeader = [] {
  std::string h = "MORV4\r";
  for (double v : {-0.78539, -0.31415, 0.0, 0.0, 0.0, 1.5, 1.0, 1.0}) h += Real(v);
  h += Int(1) + Int(0);
  for (double v : {368.75, 368.75, 217.0, 147.0}) h += Real(v);
  return h;
}();

// A file of points (x, y, z as stored), lines (point pairs) and faces
// (colour, line numbers), each point and line written as the writer does.
std::string File(const std::vector<CvVec3>& points, const std::vector<std::pair<int, int>>& lines,
                 const std::vector<std::pair<int, std::vector<int>>>& faces, const std::string& tail = "") {
  std::string s = kHeader + "POINT\r";
  int n = 1;
  // The increment after the comma runs once the whole record is appended, so both number fields of
  // a point hold the same n. One record is 5 x 6 + 3 x 17 = 81 bytes.
  for (const CvVec3& p : points) s += Int(n) + Int(1) + Int(0) + Int(0) + Int(n) + Real(p.x) + Real(p.y) + Real(p.z), ++n;
  s += "LINE0\r";
  for (const auto& l : lines) s += Int(l.first) + Int(l.second) + Int(1) + Int(0);
  s += "FACE0\r";
  int f = 1;
  for (const auto& face : faces) {
    s += Int(static_cast<int>(face.second.size())) + Int(face.first) + Int(f++);
    for (int l : face.second) s += Int(l);
  }
  return s + "END00\r" + tail;
}

// Two triangles over a unit square: points 1-4, lines 1-5.
std::string Square(const std::string& tail = "", int colour = 3) {
  return File({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}}, {{1, 2}, {2, 3}, {3, 1}, {3, 4}, {4, 1}},
              {{colour, {1, 2, 3}}, {colour, {3, 4, 5}}}, tail);
}

class CvQFileQVKTest : public exchangetest::ExchangeTest {
 protected:
  // Reads the file back even when the export threw, so a caller can see what a failed export left
  // on disk. Without `code` the thrown code is dropped and only the text can show the failure.
  std::string Export(CvMDocObj& doc, int* code = nullptr) {
    const auto path = mTemp / "out.qvk";
    const int c = ThrownCode([&] { testsupport::ExportBytes<CvQFileQVK>(doc, path); });
    if (code != nullptr) *code = c;
    return testsupport::ReadText(path);
  }
  int Import(CvMDocObj& doc, const std::string& text) { return ImportFile<CvQFileQVK>(doc, "in.qvk", text); }
  CvMMeshObj* ImportMesh(CvMDocObj& doc, const std::string& text) {
    return ImportOneMesh<CvQFileQVK>(doc, "in.qvk", text);
  }
  static double Grid(CvMDocObj& doc) {
    double g = 0;
    doc.GetGridSettings(nullptr, &g, nullptr, nullptr, nullptr, nullptr);
    return g;
  }
};

TEST_F(CvQFileQVKTest, EmptySceneIsHeaderAndKeywords) {
  CvMDocObj doc;
  EXPECT_EQ(Export(doc), kHeader + "POINT\rLINE0\rFACE0\rEND00\r");
}

TEST_F(CvQFileQVKTest, TriangleFieldBytes) {
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(doc, fixtures::Triangle, {0.88, 0.03, 0.04});
  // Move the triangle to x <= 0 so no shift applies.
  for (CvMVertex* v : *mesh->GetVertexList()) v->mPos.x = -v->mPos.x;
  const double g = Grid(doc);
  const std::string text = Export(doc);
  ASSERT_EQ(text.compare(0, kHeader.size(), kHeader), 0);
  std::string expected = "POINT\r";
  std::vector<CvMVertex*> vertices;
  for (CvMVertex* v : *mesh->GetVertexList()) vertices.push_back(v);
  int n = 1;
  for (CvMVertex* v : vertices) {
    // (-x/g, -y/g, z/g) and the twin (x/g, -y/g, z/g), zeros as the
    // transform's sums give them.
    const CvVec3 p = v->mPos;
    // Subtracting from 0.0 makes a zero coordinate plus zero, where a bare negation could print a
    // minus sign. The twin's Real(-x) does print that sign when x is 0.
    const double x = 0.0 - p.x / g, y = 0.0 - p.y / g, z = 0.0 + p.z / g;
    expected += Int(n) + Int(1) + Int(0) + Int(0) + Int(n + 1) + Real(x) + Real(y) + Real(z);
    expected += Int(n + 1) + Int(0) + Int(1) + Int(0) + Int(n) + Real(-x) + Real(y) + Real(z);
    n += 2;
  }
  EXPECT_EQ(text.substr(kHeader.size(), expected.size()), expected);
  const size_t lines = text.find("LINE0\r"), faces = text.find("FACE0\r");
  ASSERT_NE(faces, std::string::npos);
  // Three edges, two line records for each, four fields of 6 bytes: 144 bytes. The 6 taken off is
  // the LINE0 keyword with its carriage return.
  EXPECT_EQ(faces - lines - 6, 3u * 2 * 4 * 6);
  const std::string face = text.substr(faces + 6, 6 * 6);
  EXPECT_EQ(face.substr(0, 18), Int(3) + Int(11) + Int(1));
  // The face record is six fields of 6 bytes, and END00 must follow at once: points and lines are
  // doubled, but the face is written once.
  EXPECT_EQ(text.substr(faces + 6 + 36), "END00\r");
}

TEST_F(CvQFileQVKTest, CubeRoundTrip) {
  CvMDocObj source;
  AddMesh(source, fixtures::Cube, {0.31, 0.6, 0.3});
  const std::string text = Export(source);
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text);
  ASSERT_NE(mesh, nullptr);
  ExpectCubeTopology(mesh, kQvkPaletteSize);
  // The default scale g / 2 gives back the positions shifted by -1.1.
  double minX = 1e9, maxX = -1e9;
  for (CvMVertex* v : *mesh->GetVertexList()) {
    minX = std::min(minX, v->mPos.x);
    maxX = std::max(maxX, v->mPos.x);
  }
  EXPECT_NEAR(minX, -1.1, 1e-6);
  EXPECT_NEAR(maxX, -0.1, 1e-6);
  // The face record carries a colour number, not a colour, so this green has to come from a
  // palette entry on import.
  for (CvMFace* f : *mesh->GetFaceList()) EXPECT_DOUBLE_EQ(f->mShader->mDiffuse.y, 0.6);
}

TEST(CvQFileQVKColours, NearestColour) {
  // An input need not be a palette colour: pure red lands on the same entry 11 as (0.88, 0.03,
  // 0.04).
  const struct {
    double r, g, b;
    int index;
  } cases[] = {{0.8, 0.8, 0.8, 12}, {0.95, 0.95, 0.95, 8}, {0.2, 0.2, 0.2, 9}, {0.5, 0.5, 0.5, 0},
               {0.88, 0.03, 0.04, 11}, {0.3, 0.55, 0.57, 1}, {1, 0, 0, 11}};
  for (const auto& c : cases) {
    const double rgb[3] = {c.r, c.g, c.b};
    EXPECT_EQ(CvQFileQVK::NearestColour(rgb), c.index) << c.r << " " << c.g << " " << c.b;
  }
}

TEST_F(CvQFileQVKTest, ReaderCases) {
  {
    // The header must be found behind 128 leading bytes.
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, std::string(128, 'x') + Square());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(Count(mesh).faces, 2);
    EXPECT_EQ(Count(mesh).twoSided, 1);
  }
  {
    // A palette of one entry recolours material 0.
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, Square("PALC0\r" + Int(1) + Int(0) + Int(255) + Int(0) + Int(0) + Int(0) +
                                              Int(0) + Int(255) + Int(0), 0));
    ASSERT_NE(mesh, nullptr);
    CvMFace* f = *mesh->GetFaceList()->begin();
    // The two expected values are seven parts of the first triple (255, 0, 0) and three parts of
    // the second (0, 0, 255).
    EXPECT_NEAR(f->mShader->mDiffuse.x, 0.7, 1e-12);
    EXPECT_NEAR(f->mShader->mDiffuse.z, 0.3, 1e-12);
  }
  {
    // A count of 14 leaves the palette as it is.
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, Square("PALC0\r" + Int(14) + Int(0), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_DOUBLE_EQ((*mesh->GetFaceList()->begin())->mShader->mDiffuse.x, 0.5);
  }
  {
    // A quad record: (A, B, C) and (C, D, A) over a hidden A-C.
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, File({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}},
                                            {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, {{0, {1, 2, 3, 4}}}));
    ASSERT_NE(mesh, nullptr);
    const auto t = Count(mesh);
    EXPECT_EQ(t.faces, 2);
    EXPECT_EQ(t.diagonals, 1);
    EXPECT_EQ(t.vertices, 4);
  }
}

TEST_F(CvQFileQVKTest, ModelsThatDoNotFitAreRefused) {
  const auto path = mTemp / "out.qvk";
  Write("out.qvk", "previous");
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(doc, fixtures::Triangle);
  // The stored y grows to 1e12 divided by the grid step, far more digits than a 16-character field
  // can hold.
  for (CvMVertex* v : *mesh->GetVertexList()) v->mPos.y = -1e12;
  int code = 0;
  const std::string text = Export(doc, &code);
  EXPECT_EQ(code, kCvQvkDoesNotFit);
  EXPECT_EQ(text, "previous");
  ASSERT_EQ(mSink.messages.size(), 1u);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(CvQFileQVKTest, DamagedFilesAreRefused) {
  std::string badField = Square();
  // Six bytes of POINT and its carriage return, then five characters, lead to the carriage return
  // that ends the first integer field.
  badField[kHeader.size() + 6 + 5] = ' ';
  // Each text breaks one rule. The truncated one stops 94 bytes into the points, inside the second
  // 81-byte record. The NaN is still padded to the full field width, so only its value can give it
  // away.
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no magic", std::string(200, 'x')},
      {"truncated", Square().substr(0, kHeader.size() + 100)},
      {"no END00", Square().substr(0, Square().size() - 6)},
      {"colour 13", Square("", 13)},
      {"field without CR", badField},
      {"line out of range", File({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{1, 2}, {2, 3}, {3, 1}}, {{0, {1, 2, 9}}})},
      {"point out of range", File({{0, 0, 0}, {-1, 0, 0}}, {{1, 2}, {2, 7}, {7, 1}}, {{0, {1, 2, 3}}})},
      {"five lines", File({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{1, 2}, {2, 3}, {3, 1}}, {{0, {1, 2, 3, 1, 2}}})},
      {"lines share no point", File({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}}, {{1, 2}, {3, 4}, {3, 1}},
                                    {{0, {1, 2, 3}}})},
      {"not finite", File({{0, 0, 0}, {NAN, 0, 0}, {-1, -1, 0}}, {{1, 2}, {2, 3}, {3, 1}}, {{0, {1, 2, 3}}})},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    // An unchanged child count shows that a refused file leaves no half-read object in the
    // document.
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, c.text), kCvFileClassCoreFailure) << c.name;
    EXPECT_TRUE(LastRefusedAsDamaged()) << c.name;
    EXPECT_EQ(doc.mChildren.mCount, before) << c.name;
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
  }
}

}  // namespace file_qvk_test
