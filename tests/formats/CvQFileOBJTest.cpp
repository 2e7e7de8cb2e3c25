#include "formats/CvQFileOBJ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/CvMGroupObj.h"
#include "core/CvMVecOps.h"
#include "core/CvPrefs.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileWeld.h"
#include "core/CvIdleWorkers.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"

namespace file_obj_test {

using exchangetest::Count;
using exchangetest::ExpectCubeTopology;
using exchangetest::SplitLines;
using exchangetest::ThrownCode;

class CvQFileOBJTest : public exchangetest::ExchangeTest {
 protected:
  std::string Export(CvMDocObj& doc, bool lowPrecision = false) {
    return testsupport::ExportBytes<CvQFileOBJ>(doc, mTemp / "out.obj",
                                                [&](CvQFileOBJ& f) { f.mLowPrecision = lowPrecision; });
  }
  int Import(CvMDocObj& doc, const std::string& text) { return ImportFile<CvQFileOBJ>(doc, "in.obj", text); }
  // The group an import added, and its one mesh (null when it has none).
  // The lines the import of `text` marks sharp with `angle` in the settings
  // on `workers` threads, and those SetSharpByAngle marks on the imported
  // mesh, in list order.
  struct SharpLines {
    std::vector<bool> imported;
    std::vector<bool> expected;
  };
  SharpLines ImportSharpLines(const std::string& text, int angle, int workers) {
    mSink.script = [angle](CvDialogData& data) {
      data.Set("angle", angle);
      return kCvAnswerOk;
    };
    gCvFixedWorkerCount = workers;
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, text);
    gCvFixedWorkerCount = 0;
    SharpLines sharp;
    EXPECT_NE(mesh, nullptr);
    if (mesh == nullptr) return sharp;
    for (CvMLine* l : *mesh->mLines) {
      sharp.imported.push_back((l->mFlags & kCvLineSharp) != 0);
      l->mFlags &= ~kCvLineSharp;
    }
    mesh->SetSharpByAngle(angle * 0.017453292519943278);
    for (CvMLine* l : *mesh->mLines) sharp.expected.push_back((l->mFlags & kCvLineSharp) != 0);
    return sharp;
  }

  CvMMeshObj* ImportMesh(CvMDocObj& doc, const std::string& text, CvMGroupObj** outGroup = nullptr) {
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, text), 0);
    EXPECT_EQ(doc.mChildren.mCount, before + 1);
    if (doc.mChildren.mCount != before + 1) return nullptr;
    auto* group = static_cast<CvMGroupObj*>(doc.mChildren[before]);
    if (outGroup != nullptr) *outGroup = group;
    if (group->mChildren.mCount != 1) return nullptr;
    auto* mesh = static_cast<CvMMeshObj*>(group->mChildren[0]);
    CvMCheckReport report;
    EXPECT_TRUE(mesh->CheckConsistency(1, &report));
    return mesh;
  }
};

TEST_F(CvQFileOBJTest, CubeOutput) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Cube);
  const auto lines = SplitLines(Export(doc));
  ASSERT_EQ(lines.size(), 2u + 8 + 1 + 24 + 1 + 1 + 6 + 1);
  EXPECT_EQ(lines[0], "# Morvex Output Ver2.0 for Wavefront Obj");
  EXPECT_EQ(lines[1], "");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(lines[2 + i].rfind("v ", 0), 0u) << lines[2 + i];
  EXPECT_EQ(lines[10], "");
  for (int i = 0; i < 24; ++i) EXPECT_EQ(lines[11 + i].rfind("vn ", 0), 0u) << lines[11 + i];
  EXPECT_EQ(lines[35], "");
  EXPECT_EQ(lines[36], std::string("g ") + doc.GetLayerName(0));
  int normal = 1;
  for (int i = 0; i < 6; ++i) {
    std::istringstream in(lines[37 + i]);
    std::string f;
    in >> f;
    EXPECT_EQ(f, "f");
    std::string corner;
    int corners = 0;
    while (in >> corner) {
      const size_t slash = corner.find("//");
      ASSERT_NE(slash, std::string::npos) << corner;
      const int v = std::stoi(corner.substr(0, slash));
      EXPECT_GE(v, 1);
      EXPECT_LE(v, 8);
      EXPECT_EQ(std::stoi(corner.substr(slash + 2)), normal++);
      ++corners;
    }
    EXPECT_EQ(corners, 4);
  }
  EXPECT_EQ(lines[43], "");
  // An outward normal of unit length, as "vn" writes it.
  std::istringstream in(lines[11]);
  std::string vn;
  double x, y, z;
  in >> vn >> x >> y >> z;
  EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-9);
}

// A mesh shown as a subdivision surface is written as the surface's
// polygons at the export level, and keeps its cage.
TEST_F(CvQFileOBJTest, SurfaceMeshesAreWrittenAtTheExportLevel) {
  CvPrefs prefs;
  CvPrefs* saved = gGlobals.mPrefs;
  gGlobals.mPrefs = &prefs;
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(doc, fixtures::Cube);
  mesh->SetSurfaceMode(1);
  auto faceLines = [](const std::string& text) {
    int n = 0;
    for (const std::string& line : SplitLines(text)) n += line.rfind("f ", 0) == 0 ? 1 : 0;
    return n;
  };
  struct Case {
    int level, faces;
  };
  for (const Case c : {Case{0, 6}, Case{1, 24}, Case{2, 96}}) {
    prefs.mExportSurfLevel = c.level;
    EXPECT_EQ(faceLines(Export(doc)), c.faces) << c.level;
    EXPECT_EQ(mesh->GetFaceList()->CountElements(), 12) << c.level;
    CvMCheckReport report;
    EXPECT_TRUE(mesh->CheckConsistency(1, &report)) << report.mText;
    EXPECT_FALSE(CvFailed());
  }
  gGlobals.mPrefs = saved;
}

TEST_F(CvQFileOBJTest, LowPrecisionAndLayerNumbers) {
  CvMDocObj doc;
  AddMesh(doc, fixtures::Triangle);
  doc.SetLayerName(0, "base");
  struct Case {
    bool low;
    const char* vertex;
    const char* group;
  };
  for (const Case c : {Case{false, "v 0.00000000 1.00000000 0.00000000", "g base"},
                       Case{true, "v 0.0000 1.0000 0.0000", "g MorvLayer0"}}) {
    const auto lines = SplitLines(Export(doc, c.low));
    ASSERT_GT(lines.size(), 2u) << c.low;
    EXPECT_EQ(lines[2], c.vertex) << c.low;
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.group), lines.end()) << c.low;
  }
}

TEST_F(CvQFileOBJTest, LinkedCopiesShareOneNumberAndBadNumbersAreOne) {
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(doc, fixtures::TwoTriangles);
  // A third triangle on copies of two corners, linked to them.
  std::vector<CvMVertex*> v;
  for (CvMVertex* x : *mesh->GetVertexList()) v.push_back(x);
  CvMVertex* a = mesh->NewLinkedVertex(v[0]);
  CvMVertex* b = mesh->NewLinkedVertex(v[1]);
  CvMVertex* c = mesh->NewVertexAt({5, 5, std::numeric_limits<double>::infinity()});
  mesh->NewFaceFromVertices(a, c, b, *mesh->GetShaderList()->begin());
  mesh->EndEdit(false);
  const std::string text = Export(doc);
  const auto lines = SplitLines(text);
  int vLines = 0;
  for (const std::string& l : lines) vLines += l.rfind("v ", 0) == 0;
  EXPECT_EQ(vLines, 5);
  // The infinite z makes every world coordinate undefined: each reads 1.
  EXPECT_NE(text.find("v 1.00000000 1.00000000 1.00000000\r\n"), std::string::npos) << text;
}

TEST_F(CvQFileOBJTest, CubeRoundTrip) {
  CvMDocObj source;
  AddMesh(source, fixtures::Cube);
  const std::string text = Export(source);
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text);
  ASSERT_NE(mesh, nullptr);
  ExpectCubeTopology(mesh, 2);
}

TEST_F(CvQFileOBJTest, FaceLines) {
  const std::string verts = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 2\n";
  struct Case {
    const char* face;
    int faces;      // triangles made; -1: no face, the import is refused
    int diagonals;  // hidden quad diagonals among them
  } cases[] = {
      {"f 1 2 3 3\n", 1, 0},
      {"f 1 2 3 4\n", 2, 1},
      {"f 1//1 2//2 3//3\n", 1, 0},
      {"f -3 -2 -1\n", 1, 0},
      {"f 1/1/1 2/2/2 3/3/3 4/4/4\n", 2, 1},
      {"f 1 2 3 \n", 1, 0},
      // Any run of blanks and tabs separates the fields.
      {"f 1  2 3\n", 1, 0},
      {"f\t1\t\t2 \t 3  4\n", 2, 1},
      {"f  1/1/1  2/2/2  3/3/3\n", 1, 0},
      // Five corners: a quad and a triangle.
      {"f 1 2 3 4 5\n", 3, 1},
      {"f 1 2 9\n", -1, 0},
      {"f 1 2\n", -1, 0},
      {"f 0 1 2\n", -1, 0},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    const int before = doc.mChildren.mCount;
    if (c.faces < 0) {
      EXPECT_EQ(Import(doc, verts + c.face), kCvFileNoFaces) << c.face;
      EXPECT_EQ(doc.mChildren.mCount, before) << c.face;
      continue;
    }
    CvMMeshObj* mesh = ImportMesh(doc, verts + c.face);
    ASSERT_NE(mesh, nullptr) << c.face;
    EXPECT_EQ(Count(mesh).faces, c.faces) << c.face;
    EXPECT_EQ(Count(mesh).diagonals, c.diagonals) << c.face;
  }
}

TEST_F(CvQFileOBJTest, TextureNumbers) {
  const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\n";
  struct Case {
    const char* face;
    bool textured;
    double u[3], v[3];
  } cases[] = {
      {"f 1/1 2/2 3/3\n", true, {0.1, 0.3, 0.5}, {0.2, 0.4, 0.6}},
      {"f 1/-1 2/-1 3/-1\n", true, {0.5, 0.5, 0.5}, {0.6, 0.6, 0.6}},
      {"f 1/1 2/9 3/3\n", true, {0.1, 0.0, 0.5}, {0.2, 0.0, 0.6}},
      {"f 1//1 2//2 3//3\n", false, {}, {}},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, head + c.face);
    ASSERT_NE(mesh, nullptr) << c.face;
    std::vector<CvMShader*> materials;
    for (CvMShader* s : *mesh->GetShaderList()) materials.push_back(s);
    ASSERT_EQ(materials.size(), 2u);
    CvMFace* f = *mesh->GetFaceList()->begin();
    // The materials list holds the newest first: B, then A.
    EXPECT_EQ(f->mShader, c.textured ? materials[0] : materials[1]) << c.face;
    if (!c.textured) continue;
    ASSERT_NE(f->mCornerUV, nullptr);
    CvMLine* lines[5];
    CvMVertex* corners[4];
    CvMFace* partner = nullptr;
    GetFacePolygon(f, &partner, lines, corners);
    for (int k = 0; k < 3; ++k) {
      // Corner k of the face is file vertex 1, 2 or 3 by its position
      // (around the pivot at the centre of the box).
      const int fileVertex = corners[k]->mPos.x > 0.0 ? 1 : corners[k]->mPos.y > 0.0 ? 2 : 0;
      const double u = f->mCornerUV->mUV[k][0];
      const double v = f->mCornerUV->mUV[k][1];
      EXPECT_DOUBLE_EQ(u, c.u[fileVertex]) << c.face << k;
      EXPECT_DOUBLE_EQ(v, c.v[fileVertex]) << c.face << k;
    }
  }
}

TEST_F(CvQFileOBJTest, VertexLinesAndEmptyFiles) {
  {
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, "v 1 2\nv 4 5 6\nv 7 8 9\nf 1 2 3\n");
    ASSERT_NE(mesh, nullptr);
    bool found = false;
    CvMatrix world;
    doc.GetWorldTransform(mesh, &world, nullptr);
    for (CvMVertex* v : *mesh->GetVertexList()) {
      CvVec3 p;
      CvMatrixTransformPoint(&world, &v->mPos, &p);
      found = found || (std::fabs(p.x - 1) < 1e-9 && std::fabs(p.y - 2) < 1e-9 && std::fabs(p.z) < 1e-9);
    }
    EXPECT_TRUE(found);
  }
  // A file without a face adds nothing and says so.
  for (const std::string& text : {std::string("v 1 2 3\nv 4 5 6\n"), std::string(), std::string(4096, '\0')}) {
    CvMDocObj doc;
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, text), kCvFileNoFaces) << text.size();
    EXPECT_EQ(doc.mChildren.mCount, before);
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
}

TEST_F(CvQFileOBJTest, VertexNumbersReachEveryVertexRead) {
  // A million and one vertices: the faces name the last ones.
  std::string text;
  const int n = 1000001;
  text.reserve(static_cast<size_t>(n) * 9 + 64);
  for (int i = 0; i < n - 3; ++i) text += "v 0 0 0\n";
  text += "v 1 0 0\nv 0 1 0\nv 1 1 0\n";
  text += "f 999999 1000000 1000001\nf -3 -1 -2\n";
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(Count(mesh).faces, 2);
}

TEST_F(CvQFileOBJTest, LongLinesAreReadWhole) {
  // A face of 200 corners over a circle, on one line of a thousand bytes:
  // it comes in whole as 99 quads and a triangle.
  std::string text;
  std::string face = "f";
  for (int i = 0; i < 200; ++i) {
    const double a = i * 2 * M_PI / 200;
    text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
    face += "   " + std::to_string(i + 1);
  }
  ASSERT_GT(face.size(), 1000u);
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text + face + "\n");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(Count(mesh).faces, 198);
  EXPECT_EQ(Count(mesh).diagonals, 99);
  EXPECT_EQ(Count(mesh).vertices, 200);
  // A line longer than the reader takes refuses the file.
  CvMDocObj refused;
  const int before = refused.mChildren.mCount;
  EXPECT_EQ(Import(refused, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3" + std::string(2 << 20, ' ') + "x\n"),
            kCvFileDamaged);
  EXPECT_TRUE(LastRefusedAsDamaged()) << "not memory running out";
  EXPECT_EQ(refused.mChildren.mCount, before);
}

TEST_F(CvQFileOBJTest, LargeFileIsReadToItsEnd) {
  // Several megabytes of lines, so the reader refills its buffer many times.
  std::string text;
  const int n = 200;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0   # a comment to make the line longer, longer and longer\n";
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 2) + " " +
              std::to_string(a + n + 1) + "\n";
    }
  }
  ASSERT_GT(text.size(), 2u << 20);
  CvMDocObj doc;
  CvMMeshObj* mesh = ImportMesh(doc, text);
  ASSERT_NE(mesh, nullptr);
  const auto t = Count(mesh);
  EXPECT_EQ(t.faces, 2 * n * n);
  EXPECT_EQ(t.vertices, (n + 1) * (n + 1));
  EXPECT_EQ(t.open, 4 * n);
}

// Everything an import made, as text: vertices in list order (with their
// first line, line count and next linked copy), then each face's corners (by
// vertex order), material, corner texture coordinates and first line, then
// each line's ends, faces, flags and wings.
std::string MeshText(CvMMeshObj* mesh) {
  std::map<const void*, int> index;
  auto at = [&](const void* e) { return e != nullptr && index.count(e) != 0 ? index[e] : -1; };
  int i = 0;
  for (CvMVertex* v : *mesh->GetVertexList()) index[v] = i++;
  i = 0;
  for (CvMShader* s : *mesh->GetShaderList()) index[s] = i++;
  i = 0;
  for (CvMFace* f : *mesh->GetFaceList()) index[f] = i++;
  i = 0;
  for (CvMLine* l : *mesh->mLines) index[l] = i++;
  std::ostringstream out;
  out.precision(17);
  for (CvMVertex* v : *mesh->GetVertexList()) {
    out << "v " << v->mPos.x << ' ' << v->mPos.y << ' ' << v->mPos.z << ' ' << v->mFlags << ' ' << at(v->mLine) << ' '
        << v->mLineCount << ' ' << at(v->mRingNext) << '\n';
  }
  for (CvMFace* f : *mesh->GetFaceList()) {
    CvMVertex* c[3];
    f->GetCorners(c);
    out << "f " << at(c[0]) << ' ' << at(c[1]) << ' ' << at(c[2]) << ' ' << at(f->mShader) << ' '
        << at(f->mFirstLine);
    if (f->mCornerUV != nullptr) {
      for (const auto& uv : f->mCornerUV->mUV) out << ' ' << uv[0] << ' ' << uv[1];
    }
    out << '\n';
  }
  for (CvMLine* l : *mesh->mLines) {
    out << "l " << at(l->mV0) << ' ' << at(l->mV1) << ' ' << at(l->mFaceA) << ' ' << at(l->mFaceB) << ' ' << l->mFlags
        << ' ' << at(l->mNextAtV0) << ' ' << at(l->mPrevAtV0) << ' ' << at(l->mNextAtV1) << ' ' << at(l->mPrevAtV1)
        << '\n';
  }
  return out.str();
}

TEST_F(CvQFileOBJTest, LargeFilesReadInSlicesGiveWhatOnePassGives) {
  // Over four megabytes of lines of every kind: CR LF and LF ends, tabs,
  // blank and comment lines, a NUL after the text, texture numbers, quads
  // and longer polygons, faces written the other way round, fins, and
  // numbers counted back from the end far into the file.
  auto grid = [](bool backwards) {
    std::string text = "# a grid\r\n";
    const int n = 280;
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        text += (i % 7 == 0 ? "v\t" : "v ") + std::to_string(i * 0.25) + " " + std::to_string(j * 0.5) + " " +
                std::to_string((i * j) % 11 * 0.125) + ((i + j) % 3 == 0 ? "\r\n" : "   # vertex\n");
        if (i % 5 == 0) text += "vt " + std::to_string(i * 0.01) + " " + std::to_string(j * 0.02) + "\n\n";
      }
    }
    int vt = 0;
    for (int j = 0; j <= n; ++j) vt += n / 5 + 1;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
        const int t = (a * 7) % vt + 1;
        const int vertices = (n + 1) * (n + 1);
        auto num = [&](int v) { return std::to_string(backwards && (i + j) % 4 == 1 ? v - vertices - 1 : v); };
        if ((i + j) % 9 == 0) {
          text += "f " + num(a) + "/" + std::to_string(t) + " " + num(b) + "/-1 " + num(c) + "/" +
                  std::to_string(t) + "/3\n";
          text += "f " + num(a) + " " + num(c) + " " + num(d) + "\r\n";
        } else if ((i + j) % 13 == 0) {
          text += std::string("f ") + num(a) + " " + num(b) + "\t" + num(c) + " " + num(d) + " " + num(a) + "\n";
        } else if ((i + j) % 19 == 0) {
          // Written the other way round: its region is turned.
          text += "f " + num(d) + " " + num(c) + " " + num(b) + " " + num(a) + "\n";
        } else {
          text += "f  " + num(a) + " " + num(b) + " " + num(c) + " " + num(d) + "\n";
        }
        // A fin: a third face on an edge, which then stays open.
        if ((i * 3 + j) % 23 == 0) text += "f " + num(b) + " " + num(a) + " " + num(d) + "\n";
      }
    }
    // The text ends at a NUL byte.
    return text + std::string("\0v nan 0 0\n", 11);
  };
  for (const bool backwards : {false, true}) {
    const std::string text = grid(backwards);
    ASSERT_GT(text.size(), 4u << 20);
    std::string made[2];
    for (int k = 0; k < 2; ++k) {
      gCvFixedWorkerCount = k == 0 ? 1 : 8;
      CvMDocObj doc;
      CvMMeshObj* mesh = ImportMesh(doc, text);
      gCvFixedWorkerCount = 0;
      ASSERT_NE(mesh, nullptr);
      made[k] = MeshText(mesh);
    }
    EXPECT_GT(made[0].size(), 1000u);
    EXPECT_TRUE(made[0] == made[1]) << "counted back: " << backwards;
  }
  // A NUL early in a large file ends its text: the megabytes after it, bad
  // numbers all, are not read, on one thread or on eight.
  std::string ended = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf -1 -2 -3\n";
  ended += '\0';
  while (ended.size() < (5u << 20)) ended += "v 1e999 0 0\nf 1 2 -9\n";
  for (const int workers : {1, 8}) {
    gCvFixedWorkerCount = workers;
    CvMDocObj doc;
    CvMMeshObj* mesh = ImportMesh(doc, ended);
    gCvFixedWorkerCount = 0;
    ASSERT_NE(mesh, nullptr) << workers;
    EXPECT_EQ(Count(mesh).faces, 2) << workers;
  }
  // A bad number late in the file refuses it, on one thread or on eight.
  std::string bad = grid(false);
  bad.insert(bad.rfind('\n', bad.size() - 100) + 1, "v 1e999 0 0\n");
  for (const int workers : {1, 8}) {
    gCvFixedWorkerCount = workers;
    CvMDocObj doc;
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, bad), kCvFileClassCoreFailure) << workers;
    gCvFixedWorkerCount = 0;
    EXPECT_TRUE(LastRefusedAsDamaged()) << workers;
    EXPECT_EQ(doc.mChildren.mCount, before);
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
}

TEST_F(CvQFileOBJTest, SettingsScaleGoesToTheGroup) {
  mSink.script = [](CvDialogData& data) {
    data.Set("factor", 2.0);
    return kCvAnswerOk;
  };
  CvMDocObj doc;
  CvMGroupObj* group = nullptr;
  ASSERT_NE(ImportMesh(doc, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", &group), nullptr);
  CvMatrix t;
  group->GetTransform(t);
  EXPECT_DOUBLE_EQ(t.m[0], 2.0);
  EXPECT_DOUBLE_EQ(t.m[5], 2.0);
}

TEST_F(CvQFileOBJTest, SettingsAngleMarksTheLinesTheMeshWould) {
  // A bumpy grid of quads (hidden diagonals) and triangles, with fins (open
  // lines) and faces written the other way round: at every angle of the
  // settings the import marks sharp the lines SetSharpByAngle marks on the
  // same mesh, on one thread or on eight.
  const int n = 14;
  std::string text;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      text += "v " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string((i * 7 + j * 3) % 5 * 0.3) + "\n";
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      auto f = [&](int p, int q, int r) { text += "f " + std::to_string(p) + " " + std::to_string(q) + " " + std::to_string(r) + "\n"; };
      if ((i + j) % 5 == 0) {
        f(a, b, c);
        f(a, c, d);
      } else if ((i + j) % 7 == 0) {
        text += "f " + std::to_string(d) + " " + std::to_string(c) + " " + std::to_string(b) + " " + std::to_string(a) + "\n";
      } else {
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
      }
      if ((i * 3 + j) % 11 == 0) f(b, a, d);
    }
  }
  for (const int angle : {0, 5, 30, 60, 120}) {
    for (const int workers : {1, 8}) {
      const SharpLines sharp = ImportSharpLines(text, angle, workers);
      EXPECT_EQ(sharp.imported, sharp.expected) << angle << " " << workers;
      const auto count = std::count(sharp.expected.begin(), sharp.expected.end(), true);
      if (angle == 30) {
        EXPECT_GT(count, 0) << workers;
        EXPECT_LT(count, static_cast<long>(sharp.expected.size()) / 2) << workers;
      }
    }
  }
}

TEST_F(CvQFileOBJTest, SettingsAngleMarksTheLinesWhereThePivotLeftThem) {
  // Right-angled folds in every direction, far from the origin: the pivot
  // at the centre of the box moves every vertex, rounding, and a fold's
  // cosine lies within that rounding of the limit of 90 degrees. The import
  // marks what SetSharpByAngle marks on the mesh as it stands.
  std::string text;
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  };
  auto unit = [](CvVec3 v) { return cvm::Unit(v); };
  auto point = [&text](CvVec3 p) {
    char line[128];
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p.x, p.y, p.z);
    text += line;
  };
  const int folds = 2000;
  for (int i = 0; i < folds; ++i) {
    const CvVec3 d = unit({next(), next(), next()});
    const CvVec3 u = unit(cvm::Cross(d, unit({next(), next(), next()})));
    const CvVec3 w = cvm::Cross(d, u);
    const CvVec3 p0{1000.3 + 999 * next(), -2000.7 + 1999 * next(), 500.1 + 499 * next()};
    const CvVec3 p1 = cvm::Add(p0, cvm::Scale(d, 1.5));
    point(p0);
    point(p1);
    point(cvm::Add(cvm::Add(p0, cvm::Scale(u, 1.0)), cvm::Scale(d, 0.4)));
    point(cvm::Add(cvm::Add(p0, cvm::Scale(w, 1.2)), cvm::Scale(d, 0.7)));
    const int a = 4 * i + 1;
    text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 2) + "\n";
    text += "f " + std::to_string(a + 1) + " " + std::to_string(a) + " " + std::to_string(a + 3) + "\n";
  }
  for (const int workers : {1, 8}) {
    const SharpLines sharp = ImportSharpLines(text, 90, workers);
    EXPECT_EQ(sharp.imported, sharp.expected) << workers;
    const auto count = std::count(sharp.expected.begin(), sharp.expected.end(), true);
    EXPECT_GT(count, folds / 10) << workers;
    EXPECT_LT(count, folds * 9 / 10) << workers;
  }
}

// The cosines the welder keeps go each to its own line wherever the line
// stands in the list; a line they do not name (made or marked since) has
// the mesh work every line out. Either way the marks are SetSharpByAngle's:
// the twelve edges of a cube, not its six face diagonals.
TEST_F(CvQFileOBJTest, KeptAnglesFollowTheirLinesOrLeaveTheWorkToTheMesh) {
  enum class Change { kNone, kLineMoved, kLineMarkedSince };
  const double kAngle = 45 * 0.017453292519943278;
  for (const Change change : {Change::kNone, Change::kLineMoved, Change::kLineMarkedSince}) {
    SCOPED_TRACE(static_cast<int>(change));
    CvMMeshObj mesh;
    CvQFaceWelder welder;
    welder.mKeepAngles = true;
    // Point x + 2y + 4z of the unit cube; each side a quad (a, b, c, d) in
    // the triangles (a, b, c) and (a, c, d).
    for (int i = 0; i < 8; ++i) welder.mPoints.push_back({double(i & 1), double(i >> 1 & 1), double(i >> 2)});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
      ASSERT_TRUE(welder.AddTriangle(q[0], q[1], q[2], 0));
      ASSERT_TRUE(welder.AddTriangle(q[0], q[2], q[3], 0));
    }
    ASSERT_TRUE(welder.Build(&mesh, nullptr, 0, false));
    welder.KeepAngles(&mesh);
    std::vector<CvMLine*> lines;
    for (CvMLine* l : *mesh.mLines) lines.push_back(l);
    ASSERT_EQ(lines.size(), 18u);
    if (change == Change::kLineMoved) {
      // The oldest line to the front; unlinking keeps the list's count.
      lines.back()->UnlinkFromList();
      mesh.mLines->PushFront(lines.back());
      --mesh.mLines->mCount;
    } else if (change == Change::kLineMarkedSince) {
      mesh.NextMark();
      lines[5]->mMark = mesh.GetMarkCounter();
    }
    ASSERT_TRUE(welder.MarkSharpByAngle(&mesh, kAngle));
    std::vector<bool> marked, expected;
    for (CvMLine* l : *mesh.mLines) {
      marked.push_back((l->mFlags & kCvLineSharp) != 0);
      l->mFlags &= ~kCvLineSharp;
    }
    mesh.SetSharpByAngle(kAngle);
    for (CvMLine* l : *mesh.mLines) expected.push_back((l->mFlags & kCvLineSharp) != 0);
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), true), 12);
  }
}

TEST_F(CvQFileOBJTest, HostileFiles) {
  const struct Case {
    const char* name;
    std::string text;
    int code;
  } cases[] = {
      {"not a number", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", kCvFileClassCoreFailure},
      {"infinite", "v 1e999 0 0\n", kCvFileClassCoreFailure},
      {"infinite texture", "vt inf 0\n", kCvFileClassCoreFailure},
      {"huge numbers", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\nf -99999999999 1 2\n",
       kCvFileNoFaces},
      {"long line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3" + std::string(600, ' ') + "\n", 0},
      {"binary", std::string("f \0\0\xff/\x01 3//", 11) + std::string(1000, '/'), kCvFileNoFaces},
      // The text ends at a NUL byte: the bad number after it is not read.
      {"text before a NUL", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\0v nan 0 0\n", 42), 0},
  };
  for (const Case& c : cases) {
    CvMDocObj doc;
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(Import(doc, c.text), c.code) << c.name;
    if (c.code == kCvFileClassCoreFailure) {
      EXPECT_TRUE(LastRefusedAsDamaged()) << c.name;
    }
    EXPECT_EQ(doc.mChildren.mCount, before + (c.code == 0 ? 1 : 0)) << c.name;
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
  }
}

}  // namespace file_obj_test
