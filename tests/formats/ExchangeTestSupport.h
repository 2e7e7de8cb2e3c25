// Helpers of the exchange-format tests: a scene with fixture meshes, temp
// files, a dialog sink that answers the import settings, and a summary of
// an imported mesh's topology.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "support/MeshFixtures.h"
#include "scene/CvMDocObj.h"
#include "support/MeshObjHelpers.h"
#include "support/TempFolder.h"

namespace exchangetest {

// Answers the import settings dialog through a script (Cancel without one).
class SettingsSink : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { messages.push_back(text); }
  void ShowDialog(int) override {}
  int RunDialog(int id, CvDialogData& data) override {
    shownIds.push_back(id);
    return script ? script(data) : kCvAnswerCancel;
  }
  std::function<int(CvDialogData&)> script;
  std::vector<std::string> messages;
  std::vector<int> shownIds;
};

// What a mesh holds, counted over its current lists.
struct Topology {
  int vertices = 0, lines = 0, faces = 0;
  int diagonals = 0;    // lines with the hidden-diagonal flag
  int twoSided = 0;     // lines with a face on both sides
  int open = 0;         // lines with one face
  int materials = 0;
};

inline Topology Count(CvMMeshObj* mesh) {
  Topology t;
  for (CvMVertex* v : *mesh->GetVertexList()) {
    (void)v;
    ++t.vertices;
  }
  for (CvMLine* l : *mesh->mLines) {
    ++t.lines;
    if (l->mFlags & kCvLineDiagonal) ++t.diagonals;
    if (l->mFaceA != nullptr && l->mFaceB != nullptr) {
      ++t.twoSided;
    } else {
      ++t.open;
    }
  }
  for (CvMFace* f : *mesh->GetFaceList()) {
    (void)f;
    ++t.faces;
  }
  for (CvMShader* s : *mesh->GetShaderList()) {
    (void)s;
    ++t.materials;
  }
  return t;
}

// The lines of a text whose every line ends in CR LF.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i; (i = text.find("\r\n", start)) != std::string::npos; start = i + 2)
    out.push_back(text.substr(start, i - start));
  EXPECT_EQ(start, text.size()) << "text ends without CR LF";
  return out;
}

// How many of `lines` are `line`.
inline int CountLines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Gives every face of `mesh` a material that holds a pixel block but a size
// of 0 x 0, and corner coordinates: a material without a texel, which
// the writers take for a plain colour.
inline void GiveSizelessTexture(CvMMeshObj* mesh) {
  for (CvMShader* s : *mesh->GetShaderList()) {
    s->mTexture.FreePixels();
    s->mTexture.mPixels = CvImageAllocPixels(1, 1);
    ASSERT_NE(s->mTexture.mPixels, nullptr);
    s->mTexture.mWidth = 0;
    s->mTexture.mHeight = 0;
  }
  const double uv[6] = {0, 0, 1, 0, 0, 1};
  for (CvMFace* f : *mesh->GetFaceList()) ASSERT_TRUE(f->SetCornerUVs(uv));
}

// The fixtures' closed cube read back: 12 faces in 6 quads over 8 vertices
// and 18 lines, each with a face on both sides, and `materials` materials.
inline void ExpectCubeTopology(CvMMeshObj* mesh, int materials) {
  const Topology t = Count(mesh);
  EXPECT_EQ(t.faces, 12);
  EXPECT_EQ(t.vertices, 8);
  EXPECT_EQ(t.lines, 18);
  EXPECT_EQ(t.diagonals, 6);
  EXPECT_EQ(t.twoSided, 18);
  EXPECT_EQ(t.materials, materials);
}

// A mesh of `count` separate triangles (three points of their own each, 200
// to a row) added to `doc`; false when a face or the addition failed.
inline bool AddSeparateTriangles(CvMDocObj& doc, int count) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  for (int k = 0; k < count; ++k) {
    const double x = k % 200, y = k / 200;
    CvMVertex* a = mesh->NewVertexAt({x, y, 0});
    CvMVertex* b = mesh->NewVertexAt({x + 0.5, y, 0});
    CvMVertex* c = mesh->NewVertexAt({x, y + 0.5, 0});
    if (mesh->NewFaceFromVertices(a, b, c, shader) == nullptr) {
      delete mesh;
      return false;
    }
  }
  mesh->EndEdit(false);
  if (doc.AddChild(mesh)) return true;
  delete mesh;
  return false;
}

// The error a call throws (code 0 when it throws nothing).
template <class F>
CvFileError ThrownError(F f) {
  try {
    f();
  } catch (const CvFileError& e) {
    return e;
  }
  return CvFileError{0, kCvFileCauseNone};
}

// The code a call throws (0 when it throws nothing).
template <class F>
int ThrownCode(F f) {
  return ThrownError(f).code;
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    mPrevious = CvSetDialogSink(&mSink);
  }
  void TearDown() override {
    CvSetDialogSink(mPrevious);
    CvClearError();
  }

  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = mTemp / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // A new mesh of the document with one material of the given base colour;
  // its faces come from `build`.
  static CvMMeshObj* AddMesh(CvMDocObj& doc, Fixture (*build)(MeshSink&), CvVec3 colour = {1, 0, 0}) {
    auto* mesh = new CvMMeshObj();
    CvMShader* shader = mesh->NewShader();
    shader->mDiffuse = colour;
    testsupport::MeshFactorySink sink(mesh, shader);
    build(sink);
    mesh->EndEdit(false);
    EXPECT_TRUE(doc.AddChild(mesh));
    return mesh;
  }

  // Reads `bytes`, stored as the file `name`, into the document with the
  // reader `Reader`; the code it throws (0 when none).
  // The whole error is kept in mLastError.
  template <class Reader>
  int ImportFile(CvMDocObj& doc, const std::string& name, const std::string& bytes) {
    const auto path = Write(name, bytes);
    mLastError = ThrownError([&] {
      Reader file(path, CvQFile::kModeRead);
      file.Import(&doc);
    });
    return mLastError.code;
  }
  // Whether the last import refused its file as damaged: -108 with a cause
  // other than memory running out.
  bool LastRefusedAsDamaged() const { return mLastError.code == kCvFileDamaged && !CvIsOutOfMemory(mLastError); }
  // The one mesh such a read added to the document, checked for
  // consistency (null, with a failure, when it added none).
  template <class Reader>
  CvMMeshObj* ImportOneMesh(CvMDocObj& doc, const std::string& name, const std::string& bytes) {
    const int before = doc.mChildren.mCount;
    EXPECT_EQ(ImportFile<Reader>(doc, name, bytes), 0);
    EXPECT_EQ(doc.mChildren.mCount, before + 1);
    if (doc.mChildren.mCount != before + 1) return nullptr;
    CvMMeshObj* mesh = LastMesh(doc);
    if (mesh != nullptr) {
      CvMCheckReport report;
      EXPECT_TRUE(mesh->CheckConsistency(1, &report));
    }
    return mesh;
  }

  // The last child of the document when it is a mesh other than `before`.
  static CvMMeshObj* LastMesh(CvMDocObj& doc) {
    if (doc.mChildren.mCount == 0) return nullptr;
    CvMObject* o = doc.mChildren[doc.mChildren.mCount - 1];
    return o->GetKind() == kCvObjMesh ? static_cast<CvMMeshObj*>(o) : nullptr;
  }

  testsupport::TempFolder mTempFolder{"exchangetest"};
  const std::filesystem::path mTemp = mTempFolder.Path();
  CvFileError mLastError{0, kCvFileCauseNone};
  SettingsSink mSink;
  CvDialogSink* mPrevious = nullptr;
};

}  // namespace exchangetest
