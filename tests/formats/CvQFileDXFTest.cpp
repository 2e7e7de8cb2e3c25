/*
 * Tests DXF in both directions, on text built in memory. Lines, Face and Entities put together
 * group codes and values, the fixture's Import and ImportMesh feed them to the reader, and Export
 * returns the text the writer makes of a document. The export tests compare exact lines. The
 * import tests count faces, vertices, lines and diagonals after welding and check colours, scale
 * and edge flags. Files without faces and damaged files have separate error codes, and neither may
 * add anything to the document.
 */
#include "formats/CvQFileDXF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CvMElement.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileWeld.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"

namespace file_dxf_test {

using exchangetest::Count;
using exchangetest::ExpectCubeTopology;
using exchangetest::ThrownCode;

// Lines joined with CR LF, the last one ended too.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A 3DFACE entity with its colour and corners.
std::string Face(int aci, const std::vector<CvVec3>& corners) {
  std::vector<std::string> l = {"0", "3DFACE", "8", "0"};
  // A negative colour leaves group 62 out altogether, which is not the same as writing colour 0.
  if (aci >= 0) {
    l.push_back("62");
    l.push_back(std::to_string(aci));
  }
  for (size_t k = 0; k < corners.size(); ++k) {
    // The tens of a group code name the axis and the units the corner: 10, 20 and 30 are x, y and
    // z of the first corner, 11, 21 and 31 those of the second. Three corners give no 13, 23 or
    // 33.
    l.push_back(std::to_string(10 + k));
    l.push_back(std::to_string(corners[k].x));
    l.push_back(std::to_string(20 + k));
    l.push_back(std::to_string(corners[k].y));
    l.push_back(std::to_string(30 + k));
    l.push_back(std::to_string(corners[k].z));
  }
  return Lines(l);
}

// Puts entities between the section head and the end marks, which the reader insists on: a file
// without EOF is refused as damaged.
std::string Entities(const std::string& body) {
  return Lines({"0", "SECTION", "2", "ENTITIES"}) + body + Lines({"0", "ENDSEC", "0", "EOF"});
}

class CvQFileDXFTest : public exchangetest::ExchangeTest {
 protected:
  std::string Export(CvMDocObj& doc, double scale = 1.0) {
    return testsupport::ExportBytes<CvQFileDXF>(doc, mTemp / "out.dxf", [&](CvQFileDXF& f) { f.mFileScale = scale; });
  }
  // Imports the text into the document; answers the thrown code.
  int Import(CvMDocObj& doc, const std::string& text) { return ImportFile<CvQFileDXF>(doc, "in.dxf", text); }
  // The one mesh an import of the text added.
  CvMMeshObj* ImportMesh(CvMDocObj& doc, const std::string& text) {
    return ImportOneMesh<CvQFileDXF>(doc, "in.dxf", text);
  }
};

TEST_F(CvQFileDXFTest, TriangleIsWrittenExactly) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Triangle, {1, 0, 0});
  // A triangle still gets a fourth corner, which repeats the first; here that is (0, 0, 0) in
  // groups 13, 23 and 33. The layer name ends in the colour index, so red gives body1 along with
  // 62 and 1.
  const std::string expected = Lines({"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "body1", "62", "1",
                                      "10", "0.000000000", "20", "0.000000000", "30", "0.000000000",
                                      "11", "1.000000000", "21", "0.000000000", "31", "0.000000000",
                                      "12", "0.000000000", "22", "1.000000000", "32", "0.000000000",
                                      "13", "0.000000000", "23", "0.000000000", "33", "0.000000000",
                                      "0", "ENDSEC", "0", "EOF"});
  EXPECT_EQ(Export(doc), expected);
}

TEST_F(CvQFileDXFTest, EmptySceneIsHeaderAndFooterOnly) {
  CvMDocObj doc;
  EXPECT_EQ(Export(doc), Lines({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0", "EOF"}));
}

TEST_F(CvQFileDXFTest, ScaleMultipliesWorldCoordinates) {
  // Zero and negative scales act as 1. Group 11 is looked at because the triangle's second corner
  // has x = 1 and so shows the factor directly.
  for (const auto& [scale, x] : std::vector<std::pair<double, std::string>>{
           {2.5, "2.500000000"}, {0.0, "1.000000000"}, {-3.0, "1.000000000"}}) {
    CvMDocObj doc;
    AddMesh(doc, fixtures::Triangle);
    const std::string text = Export(doc, scale);
    EXPECT_NE(text.find("11\r\n" + x + "\r\n"), std::string::npos) << scale;
  }
}

TEST_F(CvQFileDXFTest, QuadIsOneFaceWithFourCorners) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::QuadWithDiagonal, {0, 0, 1});
  const std::string text = Export(doc);
  // The first and the last match being the same means there is exactly one face, so the quad's
  // diagonal is not written.
  EXPECT_EQ(text.find("3DFACE"), text.rfind("3DFACE"));
  EXPECT_NE(text.find("\r\n13\r\n"), std::string::npos);
  EXPECT_NE(text.find("body5\r\n62\r\n5\r\n"), std::string::npos);
}

TEST(CvQFileDXFColours, NearestColorIndex) {
  struct Case {
    double r, g, b;
    int aci;
  } cases[] = {
      {0, 0, 0, 8},          {0.07, 0.07, 0.07, 250}, {0.9, 0.9, 0.9, 255}, {1, 1, 1, 7},
      {0.54, 0.46, 0.5, 8},  {1, 0, 0, 1},            {0.15, 0.15, 0.15, 251}, {0.3, 0.3, 0.3, 252},
      {0.5, 0.5, 0.5, 253},  {0.7, 0.7, 0.7, 254},    {0, 0, 1, 5},          {0.65, 0.48, 0, 42},
      {0.5, 0, 1, 190},      {0.02, 0.9, 0.31, 100},
  };
  for (const Case& c : cases) {
    const double rgb[3] = {c.r, c.g, c.b};
    EXPECT_EQ(CvQFileDXF::NearestColorIndex(rgb), c.aci) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(CvQFileDXFColours, ColorIndexToTable) {
  // The result is a zero-based row of kAciPalette, not a colour index. An index with no row of its
  // own takes the one before it, so 13 lands on the row of 12, at position 11. Values outside 1 to
  // 255 take position 7, the row of colour 8.
  const std::pair<int, int> cases[] = {{13, 11}, {256, 7}, {0, 7}, {-5, 7}, {255, 150}, {1, 0}, {9, 8}, {250, 145}};
  for (const auto& [aci, position] : cases) EXPECT_EQ(CvQFileDXF::ColorIndexToTable(aci), position) << aci;
}

TEST(CvQFileDXFColours, TablesAreSortedAndInRange) {
  // Strictly rising, so no colour index occurs twice.
  for (int i = 1; i < kAciPaletteSize; ++i) EXPECT_LT(kAciPalette[i - 1].aci, kAciPalette[i].aci);
  for (const CvAciColour& row : kAciPreferred) {
    EXPECT_GE(row.aci, 1);
    EXPECT_LE(row.aci, 255);
    for (double c : {row.r, row.g, row.b}) EXPECT_TRUE(c >= 0.0 && c <= 1.0);
  }
  EXPECT_EQ(kAciPalette[8].aci, 9);
  EXPECT_DOUBLE_EQ(kAciPalette[8].r, 0.753);
}

TEST_F(CvQFileDXFTest, CubeRoundTrip) {
  CvMDocObj source;
  AddMesh(source, fixtures::Cube, {0, 0, 1});
  const std::string text = Export(source);
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text);
  ASSERT_NE(mesh, nullptr);
  ExpectCubeTopology(mesh, kAciPaletteSize);
  const CvMShader* blue = nullptr;
  for (CvMFace* f : *mesh->GetFaceList()) {
    ASSERT_NE(f->mShader, nullptr);
    if (blue == nullptr) blue = f->mShader;
    // The pointers are compared, not the colours: all faces must share one shader instead of
    // having equal copies.
    EXPECT_EQ(f->mShader, blue);
  }
  EXPECT_DOUBLE_EQ(blue->mDiffuse.x, 0.0);
  EXPECT_DOUBLE_EQ(blue->mDiffuse.z, 1.0);
  // Every face keeps its outward winding: the normals point away from the centre.
  for (CvMFace* f : *mesh->GetFaceList()) {
    CvMLine* lines[5];
    CvMVertex* corners[4];
    CvMFace* partner = nullptr;
    GetFacePolygon(f, &partner, lines, corners);
    CvVec3 a = corners[0]->mPos, b = corners[1]->mPos, c = corners[2]->mPos;
    const CvVec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of two edges from the first corner. On the side z = 1, corners (0,0,1),
    // (1,0,1), (1,1,1) give (0, 0, 1); the offset from the centre to the first corner is (-0.5,
    // -0.5, 0.5), and the product of the two is 0.5, above zero and so outward.
    const CvVec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const CvVec3 out{a.x - 0.5, a.y - 0.5, a.z - 0.5};
    EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0.0);
  }
}

TEST_F(CvQFileDXFTest, CollapsedCornersAndDroppedFaces) {
  struct Case {
    const char* name;
    std::vector<CvVec3> corners;
    int faces;
  } cases[] = {
      {"fourth equals third", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}}, 1},
      {"fourth equals first", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 1},
      {"four corners", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, Entities(Face(1, c.corners)));
    ASSERT_NE(mesh, nullptr) << c.name;
    EXPECT_EQ(Count(mesh).faces, c.faces) << c.name;
  }
  CvMDocObj doc;
  const int before = doc.mChildren.mCount;
  // With all corners in one point no face remains. That is reported as a file without faces rather
  // than as damage, and the document keeps its number of children.
  EXPECT_EQ(Import(doc, Entities(Face(1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}))), kCvFileNoFaces);
  EXPECT_EQ(doc.mChildren.mCount, before);
}

TEST_F(CvQFileDXFTest, SameWindingNeighboursAreWeldedAfterATurn) {
  CvMDocObj doc;
  // Both triangles run the shared edge (1,0,0)-(0,1,0) the same way.
  CvMMeshObj* mesh = ImportMesh(doc, Entities(Face(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}}) +
                                              Face(1, {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}})));
  ASSERT_NE(mesh, nullptr);
  const auto t = Count(mesh);
  EXPECT_EQ(t.faces, 2);
  // Two triangles have six corners and six edges; sharing one edge leaves four vertices and five
  // lines. The line counts as two-sided only if one of the triangles was turned round.
  EXPECT_EQ(t.vertices, 4);
  EXPECT_EQ(t.lines, 5);
  EXPECT_EQ(t.twoSided, 1);
}

TEST_F(CvQFileDXFTest, CornersWithinTheToleranceMerge) {
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, Entities(Face(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}}) +
                                              Face(1, {{1, 1, 0}, {0, 1.0000001, 0}, {1.0000001, 0, 0}, {1, 0, 0}})));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(Count(mesh).vertices, 4);
  EXPECT_EQ(Count(mesh).twoSided, 1);
}

TEST_F(CvQFileDXFTest, PolyfaceMesh) {
  // Flag 192 marks a corner position and 128, in the lambda below, a face record. The coordinates
  // of a face record are zeros that only fill the groups.
  auto vertex = [](double x, double y) {
    return Lines({"0", "VERTEX", "8", "0", "10", std::to_string(x), "20", std::to_string(y), "30", "0", "70", "192"});
  };
  auto record = [](std::vector<int> idx) {
    std::vector<std::string> l = {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "30", "0", "70", "128"};
    for (size_t k = 0; k < idx.size(); ++k) {
      l.push_back(std::to_string(71 + k));
      l.push_back(std::to_string(idx[k]));
    }
    return Lines(l);
  };
  const std::string head = Lines({"0", "POLYLINE", "8", "0", "66", "1", "70", "64", "71", "5", "72", "2"});
  {
    CvMDocObj doc;
    // Indices count from 1, and a minus sign hides an edge without changing the vertex, so -2
    // still means vertex 2. The quad gives two faces and a diagonal, the triangle one more face.
    // The two-sided lines are the diagonal and the edge between vertices 2 and 3.
    CvMMeshObj* mesh = ImportMesh(doc, Entities(head + vertex(0, 0) + vertex(1, 0) + vertex(1, 1) + vertex(0, 1) +
                                                vertex(2, 1) + record({1, 2, 3, 4}) + record({-2, 5, 3}) +
                                                Lines({"0", "SEQEND"})));
    ASSERT_NE(mesh, nullptr);
    const auto t = Count(mesh);
    EXPECT_EQ(t.faces, 3);
    EXPECT_EQ(t.diagonals, 1);
    EXPECT_EQ(t.vertices, 5);
    EXPECT_EQ(t.twoSided, 2);
  }
  {
    CvMDocObj doc;
    // A zero as fourth index means a triangle. The head still announces five vertices and two
    // faces while three and one follow, and the import succeeds all the same.
    CvMMeshObj* mesh = ImportMesh(doc, Entities(head + vertex(0, 0) + vertex(1, 0) + vertex(1, 1) +
                                                record({1, 2, 3, 0}) + Lines({"0", "SEQEND"})));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(Count(mesh).faces, 1);
  }
  // A face record naming a vertex that was never read.
  CvMDocObj doc;
  // Only two vertices exist, so index 9 refuses the whole file, although the first two indices are
  // good.
  EXPECT_EQ(Import(doc, Entities(head + vertex(0, 0) + vertex(1, 0) + record({1, 2, 9}) + Lines({"0", "SEQEND"}))),
            kCvFileClassCoreFailure);
}

TEST_F(CvQFileDXFTest, PolygonMeshOfThreeRowsAndTwoColumns) {
  std::string body = Lines({"0", "POLYLINE", "8", "0", "66", "1", "70", "16", "71", "3", "72", "2"});
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) {
      // The column runs fastest: the N vertices of a row (group 72) come together, and M rows
      // (group 71) follow one another.
      body += Lines({"0", "VERTEX", "8", "0", "10", std::to_string(c), "20", std::to_string(r), "30", "0", "70", "64"});
    }
  }
  body += Lines({"0", "SEQEND"});
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, Entities(body));
  ASSERT_NE(mesh, nullptr);
  const auto t = Count(mesh);
  // Three rows by two columns enclose two cells, each split into two faces. The three two-sided
  // lines are the two diagonals and the edge where the cells meet.
  EXPECT_EQ(t.faces, 4);
  EXPECT_EQ(t.vertices, 6);
  EXPECT_EQ(t.diagonals, 2);
  EXPECT_EQ(t.twoSided, 3);
}

TEST_F(CvQFileDXFTest, ColoursOfImportedFaces) {
  struct Case {
    int aci;  // -1: no group 62 before the face
    int expected;
  } cases[] = {{-1, 9}, {0, 8}, {256, 8}, {1, 1}, {13, 12}};
  // A face without a colour takes 9, while the special values 0 and 256 take 8. Colour 13 has no
  // row in the palette and is shown as 12.
  for (const Case& c : cases) {
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, Entities(Face(c.aci, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}})));
    ASSERT_NE(mesh, nullptr);
    CvMFace* f = *mesh->GetFaceList()->begin();
    const int position = CvQFileDXF::ColorIndexToTable(c.expected);
    EXPECT_DOUBLE_EQ(f->mShader->mDiffuse.x, kAciPalette[position].r) << c.aci;
    EXPECT_DOUBLE_EQ(f->mShader->mDiffuse.y, kAciPalette[position].g) << c.aci;
  }
}

TEST_F(CvQFileDXFTest, CancelledSettingsImportAtScaleOneAndMarkEveryEdgeSharp) {
  // The document is written at twice its size, so a largest x of 2 proves that the import did not
  // scale it again.
  CvMDocObj source;
  AddMesh(source, fixtures::Cube);
  const std::string text = Export(source, 2.0);
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text);
  ASSERT_NE(mesh, nullptr);
  double maxX = 0;
  for (CvMVertex* v : *mesh->GetVertexList()) maxX = std::max(maxX, v->mPos.x);
  EXPECT_DOUBLE_EQ(maxX, 2.0);
  int sharp = 0;
  for (CvMLine* l : *mesh->mLines) {
    if (l->mFlags & kCvLineSharp) ++sharp;
  }
  // The cube's twelve edges; the flat quad diagonals are not.
  EXPECT_EQ(sharp, 12);
}

TEST_F(CvQFileDXFTest, SettingsScaleMultipliesPositions) {
  // Answers the settings dialog in place of the user. The triangle reaches y = 1, so factor 3 must
  // show up as 3.
  mSink.script = [](CvDialogData& data) {
    data.Set("factor", 3.0);
    data.Set("angle", 40);
    return kCvAnswerOk;
  };
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, Entities(Face(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}})));
  ASSERT_NE(mesh, nullptr);
  double maxY = 0;
  for (CvMVertex* v : *mesh->GetVertexList()) maxY = std::max(maxY, v->mPos.y);
  EXPECT_DOUBLE_EQ(maxY, 3.0);
}

TEST_F(CvQFileDXFTest, FilesWithoutFacesAddNothing) {
  CvMDocObj doc;
  const int before = doc.mChildren.mCount;
  // A well-formed file with only a LINE is read to its end and skipped over. The caller learns of
  // it from the code alone, as no message appears.
  EXPECT_EQ(Import(doc, Entities(Lines({"0", "LINE", "8", "0", "10", "0", "20", "0", "30", "0", "11", "1", "21", "1",
                                        "31", "1"}))),
            kCvFileNoFaces);
  EXPECT_EQ(doc.mChildren.mCount, before);
  EXPECT_TRUE(mSink.messages.empty());
}

TEST_F(CvQFileDXFTest, EveryLineEndReadsAlike) {
  CvMDocObj source;
  AddMesh(source, fixtures::Cube, {0, 0, 1});
  const std::string crlf = Export(source);
  auto replaced = [&](const std::string& end) {
    std::string out;
    // Copies each line without its CR LF and adds the other end. The loop stops when no CR LF is
    // left, and nothing is lost by that, because the writer ends its last line too.
    for (size_t i = 0, j; (j = crlf.find("\r\n", i)) != std::string::npos; i = j + 2) out += crlf.substr(i, j - i) + end;
    return out;
  };
  for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string("\r")}) {
    SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, replaced(end));
    ASSERT_NE(mesh, nullptr);
    ExpectCubeTopology(mesh, kAciPaletteSize);
  }
  // Blanks around codes and values, as some writers put them.
  CvMDocObj doc;
  // The face also lacks a layer, a colour and the fourth corner, none of which the reader needs
  // for a triangle.
  CvMMeshObj* mesh = ImportMesh(doc, Entities(Lines({"  0", "3DFACE ", " 10", "0", " 20", "0", " 30", "0", " 11", "1",
                                                     " 21", "0", " 31", "0", " 12", "0", " 22", "1", " 32", "0"})));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(Count(mesh).faces, 1);
}

TEST_F(CvQFileDXFTest, FaceCornersAreTakenByTheirCodesInAnyOrder) {
  // The same square with its groups in four orders: corner 4 first, the
  // axes mixed, every corner backwards.
  const std::vector<std::vector<std::string>> orders = {
      {"13", "0", "23", "1", "33", "0", "10", "0", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0", "12", "1",
       "22", "1", "32", "0"},
      {"30", "0", "31", "0", "32", "0", "33", "0", "10", "0", "11", "1", "12", "1", "13", "0", "20", "0", "21", "0",
       "22", "1", "23", "1"},
      {"33", "0", "23", "1", "13", "0", "32", "0", "22", "1", "12", "1", "31", "0", "21", "0", "11", "1", "30", "0",
       "20", "0", "10", "0"},
      {"10", "0", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0", "12", "1", "22", "1", "32", "0", "13", "0",
       "23", "1", "33", "0"},
  };
  // The square must come out the same each time. Taking corners in order of arrival, or closing
  // one before all its groups are in, would change the counts or the size of the box.
  for (const auto& groups : orders) {
    SCOPED_TRACE(groups[0]);
    std::vector<std::string> lines = {"0", "3DFACE", "62", "1"};
    lines.insert(lines.end(), groups.begin(), groups.end());
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, Entities(Lines(lines)));
    ASSERT_NE(mesh, nullptr);
    const auto t = Count(mesh);
    EXPECT_EQ(t.faces, 2);
    EXPECT_EQ(t.vertices, 4);
    EXPECT_EQ(t.diagonals, 1);
    CvBox box;
    mesh->GetBoundingBox(box);
    EXPECT_DOUBLE_EQ(box.mMax.x - box.mMin.x, 1.0);
    EXPECT_DOUBLE_EQ(box.mMax.y - box.mMin.y, 1.0);
  }
}

TEST_F(CvQFileDXFTest, DamagedFilesAreRefused) {
  const std::string face = Face(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}});
  // The overlong line belongs to a comment group, 999, and everything round it is correct, so the
  // length alone must cause the refusal.
  std::string longLine = Lines({"0", "SECTION", "2", "ENTITIES", "999", std::string(100000, 'x')}) + face +
                         Lines({"0", "ENDSEC", "0", "EOF"});
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no EOF", Lines({"0", "SECTION", "2", "ENTITIES"}) + face + Lines({"0", "ENDSEC"})},
      {"truncated", Entities(face).substr(0, 60)},
      {"long line", longLine},
      {"not a number", Entities(Face(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + Lines({"0", "3DFACE", "10", "nan", "20",
                                                                                      "0", "30", "0", "11", "1", "21",
                                                                                      "0", "31", "0", "12", "0", "22",
                                                                                      "1", "32", "0"}))},
      {"infinite", Entities(Lines({"0", "3DFACE", "10", "1e999"}))},
      {"huge polygon mesh", Entities(Lines({"0", "POLYLINE", "70", "16", "71", "30000", "72", "30000"}))},
      {"negative polyface count", Entities(Lines({"0", "POLYLINE", "70", "64", "71", "-4", "72", "2"}))},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, c.text), kCvFileClassCoreFailure) << c.name;
    // The error code alone is shared with other failures; this tells damage from the rest.
    EXPECT_TRUE(LastRefusedAsDamaged()) << c.name;
    EXPECT_EQ(doc.mChildren.mCount, before) << c.name;
    // A refusal may not leave an error pending for the next file.
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
  }
}

TEST_F(CvQFileDXFTest, SymmetricSceneIsWrittenWholeAndStaysSymmetric) {
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(doc, fixtures::Triangle);
  (void)mesh;
  doc.CommitUndoPoint(false);
  doc.SetSymmetricMode(true);
  doc.CommitUndoPoint(false);
  // Asserted before the export, so that the same question afterwards shows what the export did to
  // the mode and not whether it was ever on.
  ASSERT_TRUE(doc.IsSymmetric());
  Export(doc);
  EXPECT_TRUE(doc.IsSymmetric());
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

}  // namespace file_dxf_test
