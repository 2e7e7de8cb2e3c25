// Model files written by other programs (tests/data/exchange, each with the
// command that made it) come in whole: every face, every point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/CvMGroupObj.h"
#include "formats/CvQFileDXF.h"
#include "formats/CvQFileOBJ.h"
#include "tests/formats/ExchangeTestSupport.h"

namespace foreign_files_test {

using exchangetest::Count;

std::filesystem::path DataFolder() { return std::filesystem::path(MORVEX_TEST_DATA) / "exchange"; }

class CvQForeignFilesTest : public exchangetest::ExchangeTest {
 protected:
  // The mesh a reader made of a fixture: the document's new child, or the
  // one mesh of the group an OBJ import adds.
  template <class Reader>
  CvMMeshObj* Read(CvMDocObj& doc, const std::string& name) {
    const std::filesystem::path path = DataFolder() / name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    const int before = doc.mChildren.mCount;
    const int code = ThrownCodeOf([&] {
      Reader file(path, CvQFile::kModeRead);
      file.Import(&doc);
    });
    EXPECT_EQ(code, 0);
    if (doc.mChildren.mCount != before + 1) return nullptr;
    CvMObject* o = doc.mChildren[before];
    if (o->GetKind() == kCvObjGroup) {
      auto* group = static_cast<CvMGroupObj*>(o);
      if (group->mChildren.mCount != 1) return nullptr;
      o = group->mChildren[0];
    }
    if (o->GetKind() != kCvObjMesh) return nullptr;
    auto* mesh = static_cast<CvMMeshObj*>(o);
    CvMCheckReport report;
    EXPECT_TRUE(mesh->CheckConsistency(1, &report));
    return mesh;
  }
  template <class F>
  static int ThrownCodeOf(F f) {
    return exchangetest::ThrownCode(f);
  }
};

TEST_F(CvQForeignFilesTest, EachFileComesInWithItsFacesAndPoints) {
  struct Case {
    const char* name;
    bool dxf;
    int triangles;
    int points;
    int textured;  // triangles with texture coordinates
  } cases[] = {
      // Two blanks after "f", eight-cornered caps: 2 x 6 + 8 x 2 triangles.
      {"cylinder_assimp.obj", false, 28, 16, 0},
      {"cube_uv_assimp.obj", false, 12, 8, 12},
      // Lines ending in LF alone; 3DFACE quad and triangle, polyface box,
      // 3 x 4 polygon mesh.
      {"ezdxf_r12.dxf", true, 27, 27, 0},
      {"ezdxf_r2018.dxf", true, 27, 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CvMDocObj doc;
    CvMMeshObj* mesh = c.dxf ? Read<CvQFileDXF>(doc, c.name) : Read<CvQFileOBJ>(doc, c.name);
    ASSERT_NE(mesh, nullptr);
    const exchangetest::Topology t = Count(mesh);
    EXPECT_EQ(t.faces, c.triangles);
    EXPECT_EQ(t.vertices, c.points);
    int textured = 0;
    for (CvMFace* f : *mesh->GetFaceList()) textured += f->mCornerUV != nullptr ? 1 : 0;
    EXPECT_EQ(textured, c.textured);
  }
}

}  // namespace foreign_files_test
