// Helpers of the renderer scene and mobile model writer tests: an
// off-screen view for the document, textured materials, text lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "view/CvQView.h"

namespace scenetest {

using exchangetest::CountLines;
using exchangetest::SplitLines;

// A number as the scene writers print it: four places after the point.
inline std::string Fixed4(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", x);
  return text;
}

// How often each line stands among `lines`, as expected.
inline void ExpectLineCounts(const std::vector<std::string>& lines,
                             std::initializer_list<std::pair<std::string, int>> expected) {
  for (const auto& [line, count] : expected) EXPECT_EQ(CountLines(lines, line), count) << line;
}

inline int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return static_cast<int>(i);
  return -1;
}

// Gives a material a w x h texture of one colour and alpha.
inline void PaintTexture(CvMShader* s, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  s->mTexture.FreePixels();
  s->mTexture.mWidth = w;
  s->mTexture.mHeight = h;
  s->mTexture.mPixels = CvImageAllocPixels(w, h);
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = s->mTexture.mPixels + 4 * i;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
}

// Corner texture coordinates from the corners' x and y.
inline void PlanarUVs(CvMMeshObj* mesh) {
  for (CvMFace* f : *mesh->GetFaceList()) {
    CvMVertex* c[3];
    f->GetCorners(c);
    const double uv[6] = {c[0]->mPos.x, c[0]->mPos.y, c[1]->mPos.x, c[1]->mPos.y, c[2]->mPos.x, c[2]->mPos.y};
    f->SetCornerUVs(uv);
  }
}

// An exchange test with preferences and an off-screen active view.
class SceneWriterTest : public exchangetest::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    mOldPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
  }
  void TearDown() override {
    mDoc.SetActiveView(nullptr);
    mView.reset();
    gGlobals.mPrefs = mOldPrefs;
    ExchangeTest::TearDown();
  }
  // The document's active view; false when no context could be made.
  bool MakeView() {
    mView = std::make_unique<CvQView>(nullptr, CvRect{0, 0, 64, 48}, 0);
    if (!mView->HasContext()) return false;
    mView->SetFitPending(false);
    mView->SetViewRect(CvRect{0, 0, 64, 48});
    mDoc.SetActiveView(mView.get());
    return true;
  }
  // Writes the document with a Writer opened on `path` (its path recorded)
  // and closes the file.
  // `configure` sets the writer's options before it writes.
  template <class Writer>
  void WriteScene(const std::filesystem::path& path, void (*configure)(Writer&) = nullptr) {
    Writer file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    file.mPath = path.string();
    if (configure != nullptr) configure(file);
    file.Export(&mDoc);
    file.CloseFile();
  }
  // The bytes a Writer writes for the document to `name` in the temporary
  // folder.
  template <class Writer>
  std::string ExportText(const char* name, void (*configure)(Writer&) = nullptr) {
    const std::filesystem::path path = mTemp / name;
    WriteScene<Writer>(path, configure);
    return testsupport::ReadText(path);
  }
  CvMMeshObj* Add(Fixture (*build)(MeshSink&), CvVec3 colour = {1, 0, 0}, int layer = 0) {
    CvMMeshObj* mesh = AddMesh(mDoc, build, colour);
    for (CvMShader* s : *mesh->GetShaderList()) s->mDiffuse = colour;
    mesh->SetLayer(layer);
    return mesh;
  }

  CvPrefs mPrefs;
  CvPrefs* mOldPrefs = nullptr;
  CvMDocObj mDoc;
  std::unique_ptr<CvQView> mView;
};

}  // namespace scenetest
