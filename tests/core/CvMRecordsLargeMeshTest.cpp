// Large mesh records, read in bulk and resolved in slices on several
// threads: they read back as the one-by-one reader reads them, refuse the
// same damage, and give every pool slot back when memory runs out.
#include <gtest/gtest.h>

#include "tests/core/RecordsTestSupport.h"

namespace records_large_mesh_test {

using namespace recordstest;

// Slots in use in the pools given.
int64_t SlotsInUse(std::initializer_list<CvMBlockPool*> pools) {
  int64_t n = 0;
  for (CvMBlockPool* p : pools) n += int64_t{p->CountBlocks()} * CvMBlockPool::kSlotsPerBlock - p->CountFreeSlots();
  return n;
}

// Reads `bytes` with the countdown-th take of a pool failing: the read fails
// with the out-of-memory error, nothing is read and the pools hold no more
// slots in use than before.
void ExpectOutOfMemoryGivesEverySlotBack(const Bytes& bytes, int countdown,
                                         std::initializer_list<CvMBlockPool*> pools) {
  const int64_t before = SlotsInUse(pools);
  CvMBlockPool::sFailCountdown = countdown;
  std::unique_ptr<CvMObject> back;
  int code = 0;
  EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bytes, back); })) << countdown;
  CvMBlockPool::sFailCountdown = -1;
  EXPECT_EQ(code, kCvFileOutOfMemory) << countdown;
  EXPECT_EQ(back, nullptr) << countdown;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending) << countdown;
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory) << countdown;
  CvClearError();
  EXPECT_EQ(SlotsInUse(pools), before) << countdown;
}

TEST_F(ObjectRecordTest, MemoryRunningOutFailsTheWholeRead) {
  VersionScope version(-5);
  auto root = BuildScene();
  const Bytes bytes = WriteTree(*root);
  for (int countdown : {0, 3, 20}) {
    ExpectOutOfMemoryGivesEverySlotBack(
        bytes, countdown, {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(), &CvMBlockPool::FacePool()});
  }
}

// An n x n grid of quads, two triangles each: vertex(i, j) makes the
// corners row by row, face(a, b, c) each triangle. Answers the vertex count.
template <class Vertex, class Face>
int BuildGrid(int n, Vertex&& vertex, Face&& face) {
  std::vector<CvMVertex*> v;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) v.push_back(vertex(i, j));
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      CvMVertex* a = v[j * (n + 1) + i];
      CvMVertex* c = v[(j + 1) * (n + 1) + i + 1];
      face(a, v[j * (n + 1) + i + 1], c);
      face(a, c, v[(j + 1) * (n + 1) + i]);
    }
  }
  return static_cast<int>(v.size());
}

// A mesh large enough to be resolved and checked in slices on several
// threads reads back to the same bytes; damage in any slice, found on
// whichever thread checks it, fails the whole read cleanly.
TEST_F(ObjectRecordTest, LargeMeshReadInSlicesRoundTripsAndRefusesDamage) {
  VersionScope version(-4);
  constexpr int kQuads = 160;  // 51 200 triangles, 77 120 lines
  CvMMeshObj mesh;
  CvMShader* material = mesh.NewShader();
  const int nv = BuildGrid(
      kQuads, [&](int i, int j) { return mesh.NewVertexAt({i * 0.1, j * 0.1, 0.01 * ((i * j) % 7)}); },
      [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) { mesh.NewFaceFromVertices(a, b, c, material); });
  mesh.EndEdit(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const Bytes good = WriteTree(mesh);
  {
    std::unique_ptr<CvMObject> back;
    ASSERT_EQ(ReadTree(good, back), 0);
    EXPECT_EQ(WriteTree(*back), good);
  }

  // The element records after the object header and the mesh words (this
  // version has no extension blocks; lines carry their colour).
  const size_t verticesAt = 4 + 4 + 128 + 4 + 4 + 8 + 4;
  const size_t vertexSize = kCvMVertexRecordSize;
  const size_t linesAt = verticesAt + nv * vertexSize + 4;
  const size_t lineSize = kCvMLineRecordSize + 4;
  const int nl = mesh.mLines->CountElements();
  const size_t facesAt = linesAt + nl * lineSize + 4;
  const int nf = mesh.mFaces->CountElements();
  const size_t faceSize = kCvMFaceRecordSize;
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"last vertex whose first line does not reach it", verticesAt + (nv - 1) * vertexSize + 28, 0},
      {"line in the last slice whose wing does not point back", linesAt + (nl - 3) * lineSize + 12, 0},
      {"line in the middle with a face beyond the faces", linesAt + (nl / 2) * lineSize + 28, nf},
      {"last face whose first line does not hold it", facesAt + (nf - 1) * faceSize + 16, 0},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    Poke(bad, c.at, c.value);
    ASSERT_NE(bad, good) << c.what;
    std::unique_ptr<CvMObject> back;
    int code = 0;
    const bool fatal = EndsFatally([&] { code = ReadTree(bad, back); });
    EXPECT_FALSE(fatal) << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
    EXPECT_EQ(back, nullptr) << c.what;
    CvClearError();
  }
}

// A large mesh of the newest version (extension blocks, coloured lines),
// every third face textured, written to bytes with the offsets of its
// element records: what the bulk reader takes in pieces, on a helper and
// on several threads.
struct LargeTexturedMesh {
  static constexpr int kQuads = 161;  // 26 244 vertices, 51 842 faces
  CvMMeshObj mesh;
  Bytes bytes;
  std::vector<size_t> vertexAt, lineAt, faceAt;
  std::vector<bool> faceHasUV;

  // `params`: every seventh vertex has a parameter along a line, which a
  // reader keeps in a record of the vertex's own.
  explicit LargeTexturedMesh(bool params = false) {
    CvMShader* plain = mesh.NewShader();
    CvMShader* textured = mesh.NewShader();
    CvImage image;
    image.mWidth = image.mHeight = 64;
    image.mPixels = CvImageAllocPixels(64, 64);
    std::memset(image.mPixels, 200, 64 * 64 * 4);
    textured->SetTexture(image);
    int k = 0;
    BuildGrid(
        kQuads, [&](int i, int j) { return mesh.NewVertexAt({i * 0.1, j * 0.1, 0.01 * ((i * j) % 7)}); },
        [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) {
          CvMFace* f = mesh.NewFaceFromVertices(a, b, c, ++k % 3 == 0 ? textured : plain);
          const double uv[6] = {0.001 * k, 0.2, 0.3, 0.4, 0.5, 0.6};
          if (k % 3 == 0) f->SetCornerUVs(uv);
        });
    if (params) {
      int n = 0;
      for (CvMVertex* v : *mesh.mVertices) {
        if (n++ % 7 == 0) {
          EXPECT_TRUE(v->SetLineParam(0.125 * (n % 5 + 1)));
        }
      }
    }
    mesh.EndEdit(false);
    bytes = WriteTree(mesh);
    // The vertex count, then vertex 0's own number, opens the records.
    const int nv = mesh.mVertices->CountElements();
    Bytes head;
    PutInt(head, nv);
    PutInt(head, 0);
    size_t at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end()) - bytes.begin() + 4;
    for (int i = 0; i < nv; ++i, at += kCvMVertexRecordSize + 4) vertexAt.push_back(at);
    at += 4;
    for (int i = 0, n = mesh.mLines->CountElements(); i < n; ++i, at += kCvMLineRecordSize + 8) lineAt.push_back(at);
    at += 4;
    for (CvMFace* f : *mesh.mFaces) {
      faceAt.push_back(at);
      faceHasUV.push_back(f->mShader == textured);
      at += kCvMFaceRecordSize + 4 + (faceHasUV.back() ? 48 : 0);
    }
  }
  size_t VertexEnd(int i) const { return vertexAt[i] + kCvMVertexRecordSize + 4; }
  size_t LineEnd(int i) const { return lineAt[i] + kCvMLineRecordSize + 8; }
  size_t FaceEnd(int i) const { return faceAt[i] + kCvMFaceRecordSize + 4 + (faceHasUV[i] ? 48 : 0); }
};

// An extension block of n bytes behind the record that ends at `end`.
void InsertExtension(Bytes& b, size_t end, int n) {
  Poke(b, end - 4, n);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), static_cast<size_t>(n), 0xA5);
}

// Element records of unequal sizes (extension blocks here and there, faces
// with and without corner coordinates) read in bulk to the elements read
// one by one would give: the mesh writes back the bytes it was written
// with, the skipped blocks left out.
TEST_F(ObjectRecordTest, LargeMeshWithExtensionsAndCornerCoordinatesReadsInBulk) {
  VersionScope version(-101);
  const LargeTexturedMesh big;
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(big.bytes, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);

  // Blocks behind a vertex in the middle, the first line of the second
  // piece of records, a face with corner coordinates and the last face;
  // inserted from the back so the offsets before stay right.
  Bytes extended = big.bytes;
  const int nf = static_cast<int>(big.faceAt.size());
  ASSERT_TRUE(big.faceHasUV[2]);
  InsertExtension(extended, big.FaceEnd(nf - 1), 12);
  InsertExtension(extended, big.FaceEnd(2), 40);
  InsertExtension(extended, big.LineEnd(4096), 5000);
  InsertExtension(extended, big.VertexEnd(12345), 8);
  ASSERT_EQ(ReadTree(extended, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);
}

// Damage only the bulk reader meets in its own way: extension lengths that
// are negative or run past the stream, a stream cut inside the records, a
// textured face without its corner coordinates. Each fails the whole read
// cleanly.
TEST_F(ObjectRecordTest, DamagedRecordsOfALargeMeshAreRefusedInBulk) {
  VersionScope version(-101);
  const LargeTexturedMesh big;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"negative vertex extension", [&](Bytes& b) { Poke(b, big.VertexEnd(20000) - 4, -4); }},
      {"line extension past the end", [&](Bytes& b) { Poke(b, big.LineEnd(70000) - 4, 1 << 30); }},
      {"stream cut inside the line records", [&](Bytes& b) { b.resize(big.lineAt[30000] + 10); }},
      {"stream cut inside the last face", [&](Bytes& b) { b.resize(big.faceAt.back() + 20); }},
      {"textured face without corner coordinates",
       [&](Bytes& b) {
         const size_t at = big.faceAt[5];
         ASSERT_TRUE(big.faceHasUV[5]);
         Poke(b, at + 32, 0);
         b.erase(b.begin() + static_cast<std::ptrdiff_t>(at + 36), b.begin() + static_cast<std::ptrdiff_t>(at + 84));
       }},
  };
  for (const Case& c : cases) {
    Bytes bad = big.bytes;
    c.damage(bad);
    std::unique_ptr<CvMObject> back;
    int code = 0;
    EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bad, back); })) << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
    EXPECT_EQ(back, nullptr) << c.what;
    CvClearError();
  }
}

// Memory that runs out while the helper takes the slots of a large mesh,
// in each kind, fails the read with the out-of-memory error and gives every
// slot back.
TEST_F(ObjectRecordTest, MemoryRunningOutOnTheSlotHelperGivesEverySlotBack) {
  VersionScope version(-101);
  const LargeTexturedMesh big;
  const int nv = static_cast<int>(big.vertexAt.size());
  const int nl = static_cast<int>(big.lineAt.size());
  for (int countdown : {100, nv + 100, nv + nl + 100}) {
    ExpectOutOfMemoryGivesEverySlotBack(
        big.bytes, countdown, {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(), &CvMBlockPool::FacePool()});
  }
}

// The corner blocks of a large textured mesh are taken in one step after
// the slots: memory that runs out on the way, and a damaged face record
// that stops the faces behind it in its chunk from taking theirs, fail the
// read and leave no block of any pool in use.
TEST_F(ObjectRecordTest, FailedReadOfTexturedFacesGivesEveryCornerBlockBack) {
  VersionScope version(-101);
  const LargeTexturedMesh big;
  const std::initializer_list<CvMBlockPool*> pools = {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(),
                                                      &CvMBlockPool::FacePool(), &CvMBlockPool::FaceUVPool()};
  const int slots = static_cast<int>(big.vertexAt.size() + big.lineAt.size() + big.faceAt.size());
  const int corners = static_cast<int>(std::count(big.faceHasUV.begin(), big.faceHasUV.end(), true));
  ASSERT_GT(corners, 10000);
  for (int countdown : {slots + 10, slots + corners / 2, slots + corners - 1}) {
    ExpectOutOfMemoryGivesEverySlotBack(big.bytes, countdown, pools);
  }
  // Face 10000 names a first line past the table, in the middle of its
  // chunk of records.
  Bytes bad = big.bytes;
  Poke(bad, big.faceAt[10000] + 16, 1 << 29);
  const int64_t before = SlotsInUse(pools);
  std::unique_ptr<CvMObject> back;
  int code = 0;
  EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bad, back); }));
  EXPECT_EQ(code, kCvFileDamaged);
  EXPECT_EQ(back, nullptr);
  CvClearError();
  EXPECT_EQ(SlotsInUse(pools), before);
  // The whole file still reads, every corner where it was.
  ASSERT_EQ(ReadTree(big.bytes, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);
}

TEST_F(ObjectRecordTest, RecordsAReaderCannotMakeAreMemoryRunningOutNotDamage) {
  // The vertices' records are made while the runs are read on several
  // threads, after every slot and corner block is taken.
  VersionScope version(-101);
  const LargeTexturedMesh big(true);
  const std::initializer_list<CvMBlockPool*> pools = {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(),
                                                      &CvMBlockPool::FacePool(), &CvMBlockPool::FaceUVPool()};
  const int slots = static_cast<int>(big.vertexAt.size() + big.lineAt.size() + big.faceAt.size());
  const int corners = static_cast<int>(std::count(big.faceHasUV.begin(), big.faceHasUV.end(), true));
  const int records = static_cast<int>(big.vertexAt.size() + 6) / 7;
  for (int countdown : {slots + corners, slots + corners + records / 2, slots + corners + records - 1}) {
    ExpectOutOfMemoryGivesEverySlotBack(big.bytes, countdown, pools);
  }
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(big.bytes, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);
}

// The writers of whole lists put large lists together in runs on several
// threads: the bytes are those of the records written one by one, in both
// byte orders and with faces of both record sizes.
TEST_F(ObjectRecordTest, RecordsOfLargeListsInRunsMatchOneByOne) {
  TestMesh m;
  constexpr int kQuads = 150;  // 45 000 faces and 67 800 lines: two and three runs, the last short
  int k = 0;
  BuildGrid(
      kQuads, [&](int i, int j) { return m.AddVertex({i * 0.5, j * 0.25, 0.125 * ((i + j) % 5)}); },
      [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) {
        // Every third face textured, with its corner coordinates.
        CvMFace* f = m.AddFace(a, b, c);
        f->mShader = ++k % 3 == 0 ? TexturedMaterial() : PlainMaterial();
        const double uv[6] = {0.1 * k, 0.2, 0.3, 0.4 * k, 0.5, 0.6};
        if (k % 3 == 0) f->SetCornerUVs(uv);
      });
  NumberList(m.mVertices);
  NumberList(m.mLines);
  NumberList(m.mFaces);
  for (CvMLine* l : m.mLines) l->mColor[0] = static_cast<uint8_t>(l->mMark);
  ASSERT_GT(m.mLines.CountElements(), 2 * 32768);
  for (int version : {-101, -4}) {
    for (uint8_t old : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", old byte order " << int(old));
      VersionScope scope(version);
      int counts[3] = {};
      const Bytes runs = WriteBytes([&](CvQFile& f) {
        f.mOldByteOrder = old;
        counts[0] = CvMWriteVertexRecords(f, m.mVertices);
        counts[1] = CvMWriteLineRecords(f, m.mLines);
        counts[2] = CvMWriteFaceRecords(f, m.mFaces);
      });
      const Bytes single = WriteBytes([&](CvQFile& f) {
        f.mOldByteOrder = old;
        for (CvMVertex* x : m.mVertices) CvMVertexWrite(f, *x);
        for (CvMLine* x : m.mLines) CvMLineWrite(f, *x);
        for (CvMFace* x : m.mFaces) CvMFaceWrite(f, *x);
      });
      EXPECT_EQ(counts[0], m.mVertices.CountElements());
      EXPECT_EQ(counts[1], m.mLines.CountElements());
      EXPECT_EQ(counts[2], m.mFaces.CountElements());
      EXPECT_TRUE(runs == single) << runs.size() << " bytes in runs, " << single.size() << " one by one";
    }
  }
}

}  // namespace records_large_mesh_test
