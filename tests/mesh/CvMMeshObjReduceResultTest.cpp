// The reduced mesh is a fixed result: the same collapses in the same order
// give the same elements, so the saved record of a reduced grid keeps the
// same bytes whatever the pools, the element memory or the collapse
// bookkeeping look like. Undo and redo give fixed records as well: undo
// brings back the original elements (in the list order the exchange leaves
// them in), redo the reduced ones.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"

namespace mesh_obj_reduce_result_test {

class ReduceResultTest : public TopoTest {};

// The records are written and read as a packaged document's scene stream
// holds them.
constexpr int kRecordVersion = -101;

// The bytes of the mesh's native record; empty when it cannot be written.
std::vector<unsigned char> RecordBytes(CvMObject& m) {
  const int fd = memfd_create("reduced", 0);
  if (fd < 0) return {};
  int counter = 0;
  m.AssignSaveNumbers(counter);
  {
    CvQFile f(fd);
    f.mVersion = kRecordVersion;
    CvMObjectWrite(f, m);
    f.FlushBuffer();
  }
  m.SetSaveNumber(0);
  const off_t size = lseek(fd, 0, SEEK_END);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  if (got != size) return {};
  return bytes;
}

// The object a record reads back as; null when it is refused.
std::unique_ptr<CvMObject> ReadBack(const std::vector<unsigned char>& bytes) {
  const int fd = memfd_create("readback", 0);
  if (fd < 0) return nullptr;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return nullptr;
  }
  lseek(fd, 0, SEEK_SET);
  std::unique_ptr<CvMObject> back;
  {
    CvQFile f(fd);
    f.mVersion = kRecordVersion;
    back.reset(CvMObjectCreateFromStream(f));
  }
  close(fd);
  return back;
}

// FNV-1a over the bytes of the mesh's native record; 0 when it cannot be
// written.
uint64_t RecordHash(CvMMeshObj& m) {
  const std::vector<unsigned char> bytes = RecordBytes(m);
  if (bytes.empty()) return 0;
  uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// A rippled, jittered grid of 2 x 60 x 45 triangles.
std::unique_ptr<CvMMeshObj> RippledGrid() {
  auto m = BuildGridMesh(60, 45, 0.2);
  for (CvMVertex* v : *m->mVertices) v->mPos.z = 0.4 * std::sin(0.9 * v->mPos.x) * std::cos(0.6 * v->mPos.y);
  m->EndEdit(false);
  return m;
}

constexpr uint64_t kOriginal = 0x7082a0bad91ab7dfull;
constexpr uint64_t kReduced = 0x557fddd347df2ad1ull;

TEST_F(ReduceResultTest, ReducedGridRecordKeepsItsBytes) {
  auto m = RippledGrid();
  EXPECT_EQ(RecordHash(*m), kOriginal);
  const TopoSnapshot original = TopoSnapshot::Of(*m);
  m->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_EQ(RecordHash(*m), kReduced);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == original);
  EXPECT_EQ(RecordHash(*m), kOriginal);
  m->ExchangeUndo(true);
  EXPECT_EQ(RecordHash(*m), kReduced);
  m->ExchangeUndo(false);
  EXPECT_EQ(RecordHash(*m), kOriginal);
}

// A flat, regular grid where whole rows of lines cost the same (the order
// among equal costs decides which collapse comes first), and a sphere whose
// costs change from band to band, each reduced, undone and redone. The
// hashes were taken from the reduction that rescanned every record per pass;
// any faster bookkeeping must give the same records.
struct FixedReduction {
  const char* name;
  std::unique_ptr<CvMMeshObj> (*build)();
  double ratio;
  uint64_t original;
  uint64_t reduced;
};

std::unique_ptr<CvMMeshObj> FlatGrid() { return BuildGridMesh(120, 120); }

// A closed ellipsoid of 40 rings of 56 vertices and two poles, its rings
// squeezed unevenly so that few lines cost the same.
std::unique_ptr<CvMMeshObj> Sphere() {
  auto m = std::make_unique<CvMMeshObj>();
  constexpr int kRings = 40;
  constexpr int kAround = 56;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<CvMVertex*> v;
  for (int r = 1; r <= kRings; ++r) {
    const double t = kPi * r / (kRings + 1);
    for (int a = 0; a < kAround; ++a) {
      const double p = 2.0 * kPi * a / kAround + 0.05 * r;
      const double radius = std::sin(t) * (1.0 + 0.1 * std::sin(3.0 * p));
      v.push_back(m->NewVertexAt({2.0 * radius * std::cos(p), 1.5 * radius * std::sin(p), std::cos(t)}));
    }
  }
  CvMVertex* north = m->NewVertexAt({0.0, 0.0, 1.0});
  CvMVertex* south = m->NewVertexAt({0.0, 0.0, -1.0});
  auto at = [&](int r, int a) { return v[r * kAround + (a % kAround)]; };
  for (int a = 0; a < kAround; ++a) {
    m->NewFaceFromVertices(north, at(0, a), at(0, a + 1), nullptr);
    m->NewFaceFromVertices(south, at(kRings - 1, a + 1), at(kRings - 1, a), nullptr);
    for (int r = 0; r + 1 < kRings; ++r) {
      m->NewFaceFromVertices(at(r, a), at(r + 1, a), at(r + 1, a + 1), nullptr);
      m->NewFaceFromVertices(at(r, a), at(r + 1, a + 1), at(r, a + 1), nullptr);
    }
  }
  m->EndEdit(false);
  return m;
}

class FixedReductionTest : public ReduceResultTest, public ::testing::WithParamInterface<FixedReduction> {};

TEST_P(FixedReductionTest, RecordsKeepTheirBytes) {
  const FixedReduction& c = GetParam();
  auto m = c.build();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const int vertices = CountOf(m->mVertices);
  EXPECT_EQ(RecordHash(*m), c.original);
  const TopoSnapshot original = TopoSnapshot::Of(*m);
  m->ReduceAll(c.ratio);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_LT(CountOf(m->mVertices), vertices);
  const uint64_t reduced = RecordHash(*m);
  EXPECT_EQ(reduced, c.reduced);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == original);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_EQ(RecordHash(*m), c.original);  // undo gives the first bytes back
  m->ExchangeUndo(true);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_EQ(RecordHash(*m), reduced);
}

INSTANTIATE_TEST_SUITE_P(Meshes, FixedReductionTest,
                         ::testing::Values(FixedReduction{"FlatGridHalf", FlatGrid, 0.5, 0x8e75a8ef8a523b92ull,
                                                          0xb8f6677b7642d157ull},
                                           FixedReduction{"FlatGridThird", FlatGrid, 0.3, 0x8e75a8ef8a523b92ull,
                                                          0xc99f24b5265a1b60ull},
                                           FixedReduction{"SphereHalf", Sphere, 0.5, 0x6716921dda57aee1ull,
                                                          0x939af8856f5abd50ull},
                                           FixedReduction{"RippledGridTenth", RippledGrid, 0.9, 0x7082a0bad91ab7dfull,
                                                          0xd36396031aeeb122ull}),
                         [](const ::testing::TestParamInfo<FixedReduction>& i) { return std::string(i.param.name); });

// The result does not depend on where the elements live: a second grid
// built while the first still holds pool slots reduces to the same bytes.
TEST_F(ReduceResultTest, SameResultWithOtherElementAddresses) {
  auto first = RippledGrid();
  first->ReduceAll(0.5);
  auto second = RippledGrid();
  second->ReduceAll(0.5);
  EXPECT_EQ(RecordHash(*first), RecordHash(*second));
}

// A record read back writes the same bytes again: a plain grid of 120K
// triangles with marked lines and faces, and the reduced grid with its
// irregular fans (written before and after the reduction's undo).
TEST_F(ReduceResultTest, RecordReadBackWritesTheSameBytes) {
  auto big = BuildGridMesh(300, 200, 0.2);
  int i = 0;
  for (CvMLine* l : *big->mLines) {
    if (++i % 7 == 0) l->mFlags |= kCvLineSharp | kCvLineSelected;
    if (i % 11 == 0) l->mColor[1] = static_cast<uint8_t>(i);
  }
  i = 0;
  for (CvMFace* f : *big->mFaces) {
    if (++i % 13 == 0) f->mFaceFlags |= kCvFaceHidden;
  }
  for (CvMVertex* v : *big->mVertices) {
    if (++i % 5 == 0) v->mFlags |= kCvVtxSelected;
  }
  auto reduced = RippledGrid();
  reduced->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // Faces name a material (a record without one reads back with a default).
  for (CvMMeshObj* m : {big.get(), reduced.get()}) {
    CvMShader* material = m->NewShader();
    for (CvMFace* f : *m->mFaces) f->mShader = material;
    m->EndEdit(false);
  }
  for (CvMMeshObj* m : {big.get(), reduced.get()}) {
    const std::vector<unsigned char> first = RecordBytes(*m);
    ASSERT_GT(first.size(), 1000u);
    std::unique_ptr<CvMObject> back = ReadBack(first);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(dynamic_cast<CvMMeshObj*>(back.get()), nullptr);
    EXPECT_EQ(CheckMesh(*static_cast<CvMMeshObj*>(back.get())), "");
    const std::vector<unsigned char> second = RecordBytes(*back);
    EXPECT_TRUE(first == second) << first.size() << " bytes, then " << second.size();
  }
}

}  // namespace mesh_obj_reduce_result_test
