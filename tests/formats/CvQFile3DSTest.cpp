/*
 * Checks the bytes of exported 3DS files by reading them back with a small chunk parser of its
 * own. Children splits a byte range into sibling chunks, and Objects descends with it from the
 * outermost chunk to the meshes, collecting the points, faces and material lists that the tests
 * compare with the scenes they built. Both report damage through EXPECT and then return what they
 * have, so the tests assert sizes before they index. Further tests check that oversized meshes are
 * refused without touching files and that assimp can read the result.
 */
#include "formats/CvQFile3DS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/CvQFileKind.h"
#include "support/ExportSteps.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/MeshWriterTestSupport.h"

namespace file3_ds_test {

using exchangetest::ThrownCode;
using writertest::BuildMesh;
using writertest::Tri;

// A chunk read back: identifier, where its data starts and ends.
struct Chunk {
  uint16_t id = 0;
  size_t data = 0;
  size_t end = 0;
};

// Low byte first. The step through uint8_t matters where char is signed: a byte of 0xFF would
// otherwise widen to -1 and set all the higher bits.
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | (uint32_t{U16(b, at + 2)} << 16); }
float F32(const std::string& b, size_t at) {
  const uint32_t bits = U32(b, at);
  float f;
  // The bits are copied, since reading the integer through a float pointer would break the
  // aliasing rules.
  std::memcpy(&f, &bits, 4);
  return f;
}

// The chunks directly inside [from, to), after `skip` bytes of the parent's
// own data; every length must fit its parent.
std::vector<Chunk> Children(const std::string& b, size_t from, size_t to) {
  std::vector<Chunk> out;
  size_t at = from;
  while (at < to) {
    EXPECT_LE(at + 6, to);
    if (at + 6 > to) break;
    // The stored length counts the six header bytes too, two of identifier and four of length: a
    // chunk at 0 with length 12 has its data at 6 and its end at 12.
    Chunk c{U16(b, at), at + 6, at + U32(b, at + 2)};
    EXPECT_GE(c.end, c.data);
    EXPECT_LE(c.end, to) << "chunk " << std::hex << c.id << " runs past its parent";
    // A length under 6 puts the end before the data, and a length of 0 would keep the walk at the
    // same place for ever. It therefore stops at the first bad length and keeps the chunks before
    // it.
    if (c.end > to || c.end < c.data) break;
    out.push_back(c);
    at = c.end;
  }
  return out;
}

std::vector<uint16_t> Ids(const std::vector<Chunk>& chunks) {
  std::vector<uint16_t> ids;
  for (const Chunk& c : chunks) ids.push_back(c.id);
  return ids;
}

// The named objects of a file: name and the vertex, face and material
// chunks of its mesh.
struct Object {
  std::string name;
  std::vector<CvVec3> points;
  std::vector<std::vector<uint16_t>> faces;  // a, b, c, flags
  std::vector<std::pair<std::string, std::vector<uint16_t>>> materials;
  size_t smoothingBytes = 0;
};

// The nesting accepted is 0x4D4D, 0x3D3D, then materials (0xAFFF) followed by objects (0x4000),
// each with one mesh (0x4100) holding points, faces and smoothing in that order. An object of
// another shape fails its EXPECT and is left out of the result. The chunks put into materialChunks
// are offsets into b, so they mean something only together with the same bytes.
std::vector<Object> Objects(const std::string& b, std::vector<Chunk>* materialChunks = nullptr) {
  std::vector<Object> out;
  const auto top = Children(b, 0, b.size());
  EXPECT_EQ(Ids(top), std::vector<uint16_t>{0x4D4D});
  if (top.size() != 1) return out;
  const auto editor = Children(b, top[0].data, top[0].end);
  EXPECT_EQ(Ids(editor), std::vector<uint16_t>{0x3D3D});
  if (editor.size() != 1) return out;
  for (const Chunk& c : Children(b, editor[0].data, editor[0].end)) {
    if (c.id == 0xAFFF) {
      EXPECT_TRUE(out.empty()) << "materials come before the objects";
      if (materialChunks != nullptr) materialChunks->push_back(c);
      continue;
    }
    EXPECT_EQ(c.id, 0x4000);
    Object o;
    // The name is zero-terminated text in front of the mesh chunk. The copy stops at that zero,
    // and the extra 1 below steps over it.
    o.name = std::string(b.c_str() + c.data);
    const size_t meshAt = c.data + o.name.size() + 1;
    const auto mesh = Children(b, meshAt, c.end);
    EXPECT_EQ(Ids(mesh), std::vector<uint16_t>{0x4100});
    if (mesh.size() != 1) continue;
    const auto parts = Children(b, mesh[0].data, mesh[0].end);
    EXPECT_EQ(Ids(parts), (std::vector<uint16_t>{0x4110, 0x4120, 0x4150}));
    if (parts.size() != 3) continue;
    const uint16_t n = U16(b, parts[0].data);
    // A two-byte count, then three four-byte floats for each vertex: 3 vertices take 2 + 36 = 38
    // bytes.
    EXPECT_EQ(parts[0].end - parts[0].data, 2u + 12u * n);
    for (int i = 0; i < n; ++i) {
      const size_t at = parts[0].data + 2 + 12 * static_cast<size_t>(i);
      o.points.push_back({F32(b, at), F32(b, at + 4), F32(b, at + 8)});
    }
    const uint16_t m = U16(b, parts[1].data);
    for (int i = 0; i < m; ++i) {
      const size_t at = parts[1].data + 2 + 8 * static_cast<size_t>(i);
      o.faces.push_back({U16(b, at), U16(b, at + 2), U16(b, at + 4), U16(b, at + 6)});
    }
    // The material lists sit inside the face chunk, behind the count and eight bytes per face;
    // with 2 faces they start 18 bytes into its data.
    for (const Chunk& list : Children(b, parts[1].data + 2 + 8 * static_cast<size_t>(m), parts[1].end)) {
      EXPECT_EQ(list.id, 0x4130);
      const std::string name(b.c_str() + list.data);
      const size_t countAt = list.data + name.size() + 1;
      std::vector<uint16_t> indices;
      for (int i = 0; i < U16(b, countAt); ++i) indices.push_back(U16(b, countAt + 2 + 2 * static_cast<size_t>(i)));
      // The list must end right after its last index, with no byte left over.
      EXPECT_EQ(list.end, countAt + 2 + 2 * indices.size());
      o.materials.push_back({name, indices});
    }
    o.smoothingBytes = parts[2].end - parts[2].data;
    out.push_back(o);
  }
  return out;
}

class CvQFile3DSTest : public exchangetest::ExchangeTest {
 protected:
  std::string Export(CvMDocObj& doc, const std::string& name = "cube.3ds", double scale = 1.0) {
    return testsupport::ExportBytes<CvQFile3DS>(doc, mTemp / name, [&](CvQFile3DS& f) { f.mFileScale = scale; });
  }
};

TEST_F(CvQFile3DSTest, EmptySceneIsTheTwoChunkHeader) {
  CvMDocObj doc;
  const std::string bytes = Export(doc);
  // The size 12 is passed because the text holds zero bytes, at which a plain C string would end.
  // The outer length of 12 covers both headers, the inner length of 6 just its own.
  const std::string expected("\x4D\x4D\x0C\x00\x00\x00\x3D\x3D\x06\x00\x00\x00", 12);
  EXPECT_EQ(bytes, expected);
}

TEST_F(CvQFile3DSTest, AxesScaleAndUsedVerticesOnly) {
  CvMDocObj doc;
  // Vertices 1, 4 and 5 are used by no face (they stand on wire lines):
  // they are left out and the face refers to the renumbered vertices.
  CvMMeshObj* mesh =
      BuildMesh(doc, {{1, 2, 3}, {9, 9, 9}, {2, 2, 3}, {1, 3, 3}, {9, 9, 8}, {8, 9, 9}}, {{0, 2, 3}, {1, 4, 5}});
  writertest::LeaveOnWires(mesh, {9, 9, 9});
  ASSERT_EQ(writertest::Faces(mesh).size(), 1u);
  const auto objects = Objects(Export(doc, "cube.3ds", 2.0));
  ASSERT_EQ(objects.size(), 1u);
  const Object& o = objects[0];
  // The used vertices in list order, (x, y, z) written as (s x, -s z, s y).
  std::vector<CvMVertex*> used;
  for (CvMVertex* v : *mesh->GetVertexList()) {
    // The used vertices have x of 1 or 2 and the stray ones 8 or 9, so 5 separates them.
    if (v->mPos.x < 5) used.push_back(v);
  }
  ASSERT_EQ(o.points.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(o.points[i].x, 2 * used[i]->mPos.x);
    EXPECT_FLOAT_EQ(o.points[i].y, -2 * used[i]->mPos.z);
    EXPECT_FLOAT_EQ(o.points[i].z, 2 * used[i]->mPos.y);
  }
  const CvVec3 first = used[0]->mPos;
  // The order of the vertex list is not taken for granted. If (1, 2, 3) does come first, scale 2
  // gives y = -2 * 3 = -6 and z = 2 * 2 = 4.
  if (first.x == 1 && first.y == 2 && first.z == 3) {
    EXPECT_FLOAT_EQ(o.points[0].y, -6);
    EXPECT_FLOAT_EQ(o.points[0].z, 4);
  }
  ASSERT_EQ(o.faces.size(), 1u);
  CvMVertex* corners[3];
  writertest::Faces(mesh)[0]->GetCorners(corners);
  std::vector<uint16_t> expected;
  for (CvMVertex* c : corners) {
    // The expected index is the corner's place among the used vertices, not in the mesh's full
    // list; this is what proves the renumbering.
    expected.push_back(static_cast<uint16_t>(std::find(used.begin(), used.end(), c) - used.begin()));
  }
  expected.push_back(7);
  EXPECT_EQ(o.faces[0], expected);
  EXPECT_EQ(o.smoothingBytes, 4u);
}

TEST_F(CvQFile3DSTest, ObjectNamesComeFromTheFileTitle) {
  struct Case {
    const char* file;
    const char* first;
    const char* second;
  };
  // A title with a blank is replaced as a whole by MODEL, and so is an empty one, while letters,
  // digits and the underscore pass unchanged. Titles are cut to eight characters before the number
  // is added, so the second name may have nine: abcdefgh1.
  const Case cases[] = {
      {"cube.3ds", "cube", "cube1"},
      {"my model.3ds", "MODEL", "MODEL1"},
      {"abcdefghijkl.3ds", "abcdefgh", "abcdefgh1"},
      {"A_9.3ds", "A_9", "A_91"},
      {".3ds", "MODEL", "MODEL1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CvMDocObj doc;
    BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    const auto objects = Objects(Export(doc, c.file));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, c.first);
    EXPECT_EQ(objects[1].name, c.second);
  }
}

TEST_F(CvQFile3DSTest, MaterialsAreNumberedAcrossTheFile) {
  CvMDocObj doc;
  // First mesh: two materials, only the second used.
  CvMMeshObj* first = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 1}, {1, 3, 2, 1}}, 2,
                                {{1, 0, 0}, {0.2, 0.4, 0.6}});
  writertest::Materials(first)[1]->mOpacity = 0.25;
  writertest::Materials(first)[1]->mSpecular = 0.5;
  BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  const std::string bytes = Export(doc);
  std::vector<Chunk> materials;
  const auto objects = Objects(bytes, &materials);
  ASSERT_EQ(materials.size(), 3u);
  for (size_t i = 0; i < materials.size(); ++i) {
    const std::string name = "MATERIAL" + std::to_string(i);
    // Adding 6 puts the header back into the size. Only the length of the name varies: MATERIAL0
    // has 9 characters, so its chunk takes 137 bytes.
    EXPECT_EQ(materials[i].end - materials[i].data + 6, 128 + name.size());
    const auto parts = Children(bytes, materials[i].data, materials[i].end);
    EXPECT_EQ(Ids(parts), (std::vector<uint16_t>{0xA000, 0xA010, 0xA020, 0xA030, 0xA040, 0xA050, 0xA052, 0xA053,
                                                 0xA100, 0xA081}));
    EXPECT_EQ(std::string(bytes.c_str() + parts[0].data), name);
  }
  // The second material: colour, specular grey, transparency.
  const auto parts = Children(bytes, materials[1].data, materials[1].end);
  auto colour = [&](const Chunk& c) {
    const auto inner = Children(bytes, c.data, c.end);
    EXPECT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].end - inner[0].data, 3u);
    return std::vector<int>{static_cast<uint8_t>(bytes[inner[0].data]), static_cast<uint8_t>(bytes[inner[0].data + 1]),
                            static_cast<uint8_t>(bytes[inner[0].data + 2])};
  };
  // Percentages are wrapped in an inner chunk 0x0030 that holds one 16-bit number.
  auto percent = [&](const Chunk& c) {
    const auto inner = Children(bytes, c.data, c.end);
    EXPECT_EQ(Ids(inner), std::vector<uint16_t>{0x0030});
    return U16(bytes, inner[0].data);
  };
  // The diffuse colour (0.2, 0.4, 0.6) times 255 gives 51, 102 and 153.
  EXPECT_EQ(colour(parts[1]), (std::vector<int>{51, 102, 153}));
  EXPECT_EQ(colour(parts[2]), (std::vector<int>{51, 102, 153}));
  EXPECT_EQ(colour(parts[3]), (std::vector<int>{64, 64, 64}));
  EXPECT_EQ(percent(parts[4]), 50);
  // Transparency is the complement of opacity in percent: 100 * (1 - 0.25) = 75.
  EXPECT_EQ(percent(parts[5]), 75);
  EXPECT_EQ(percent(parts[6]), 0);
  EXPECT_EQ(U16(bytes, parts[8].data), 3);
  // This chunk carries no data; its presence is the whole message.
  EXPECT_EQ(parts[9].end, parts[9].data);
  EXPECT_EQ(percent(Children(bytes, materials[0].data, materials[0].end)[5]), 0) << "opaque";

  ASSERT_EQ(objects.size(), 2u);
  ASSERT_EQ(objects[0].materials.size(), 2u);
  EXPECT_EQ(objects[0].materials[0].first, "MATERIAL0");
  // No face uses the first material, yet it keeps its number and gets an empty list, so the
  // numbers after it do not shift.
  EXPECT_TRUE(objects[0].materials[0].second.empty());
  EXPECT_EQ(objects[0].materials[1].first, "MATERIAL1");
  EXPECT_EQ(objects[0].materials[1].second, (std::vector<uint16_t>{0, 1}));
  ASSERT_EQ(objects[1].materials.size(), 1u);
  // The numbering runs on from mesh to mesh: the second mesh's only material follows the two of
  // the first.
  EXPECT_EQ(objects[1].materials[0].first, "MATERIAL2");
  EXPECT_EQ(objects[1].materials[0].second, (std::vector<uint16_t>{0}));
}

// Each scene exceeds one count alone. The grid has 2 * 181 * 181 = 65522 faces but only 182 * 182
// = 33124 vertices; the separate triangles have 3 * 21667 = 65001 vertices but 21667 faces. Both
// large counts are still below 65536, so the writer's bounds lie under what sixteen bits can hold.
TEST_F(CvQFile3DSTest, MoreThanSixteenBitIndexesRefuseAndKeepThePreviousFile) {
  // Too many faces (a 181 x 181 grid of quads), then too many used
  // vertices (21667 separate triangles).
  auto grid = [](CvMDocObj& doc) {
    std::vector<CvVec3> points;
    std::vector<Tri> tris;
    const int n = 181;
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) points.push_back({double(i), double(j), 0});
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        // The lower left vertex of the quad. A row has n + 1 = 182 vertices, so a + n + 1 lies
        // straight above a, and both triangles share the diagonal from a to a + n + 2.
        const int a = j * (n + 1) + i;
        tris.push_back({a, a + 1, a + n + 2});
        tris.push_back({a, a + n + 2, a + n + 1});
      }
    }
    BuildMesh(doc, points, tris);
  };
  auto separate = [](CvMDocObj& doc) {
    std::vector<CvVec3> points;
    std::vector<Tri> tris;
    for (int i = 0; i < 21667; ++i) {
      // Triangles one unit wide start two units apart, so no two of them have a corner in common.
      const double x = 2.0 * i;
      points.push_back({x, 0, 0});
      points.push_back({x + 1, 0, 0});
      points.push_back({x, 1, 0});
      tris.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    BuildMesh(doc, points, tris);
  };
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto build : {+grid, +separate}) {
    CvMDocObj doc;
    build(doc);
    const auto path = mTemp / "big.3ds";
    const auto fresh = mTemp / "fresh.3ds";
    Write("big.3ds", "previous");
    // One target exists already and must keep its content; the other is new and must not be left
    // behind.
    for (const auto& target : {path, fresh}) {
      EXPECT_EQ(ThrownCode([&] {
                  CvQFile3DS file(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
                  file.Export(&doc);
                  file.CloseFile();
                }),
                kCvFileClassCoreFailure);
    }
    EXPECT_EQ(testsupport::ReadText(path), "previous");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
}

TEST_F(CvQFile3DSTest, TheAssetImportToolReadsTheFile) {
  REQUIRE_READER("assimp");
  CvMDocObj doc;
  AddMesh(doc, fixtures::Cube);
  BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  Export(doc, "scene.3ds");
  std::string info;
  ASSERT_EQ(writertest::AssimpInfo(mTemp / "scene.3ds", &info), 0) << info;
  EXPECT_EQ(writertest::AssimpCount(info, "Meshes:"), 2) << info;
  // Twelve triangles from the cube's six quads and one from the second mesh.
  EXPECT_EQ(writertest::AssimpCount(info, "Faces:"), 13) << info;
}

}  // namespace file3_ds_test
