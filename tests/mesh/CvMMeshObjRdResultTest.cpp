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

namespace {

class ReduceResultTest : public TopoTest {};

// FNV-1a over the bytes of the mesh's native record; 0 when it cannot be
// written.
uint64_t RecordHash(CvMMeshObj& m) {
  const int fd = memfd_create("reduced", 0);
  if (fd < 0) return 0;
  int counter = 0;
  m.AssignSaveNumbers(counter);
  {
    CvQFile f(fd);
    CvMObjectWrite(f, m);
    f.FlushBuffer();
  }
  m.SetSaveNumber(0);
  const off_t size = lseek(fd, 0, SEEK_END);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  if (got != size) return 0;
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

constexpr uint64_t kOriginal = 0x9abb8d7441fa2a23ull;
constexpr uint64_t kReduced = 0x557fddd347df2ad1ull;
constexpr uint64_t kUndone = 0xad6e87e37ad6476eull;
constexpr uint64_t kUndoneAgain = 0x6c73427ddc02c59dull;

TEST_F(ReduceResultTest, ReducedGridRecordKeepsItsBytes) {
  gGlobals.mFileVersion = -101;
  auto m = RippledGrid();
  EXPECT_EQ(RecordHash(*m), kOriginal);
  const TopoSnapshot original = TopoSnapshot::Of(*m);
  m->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_EQ(RecordHash(*m), kReduced);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == original);
  EXPECT_EQ(RecordHash(*m), kUndone);
  m->ExchangeUndo(true);
  EXPECT_EQ(RecordHash(*m), kReduced);
  m->ExchangeUndo(false);
  EXPECT_EQ(RecordHash(*m), kUndoneAgain);
}

// The result does not depend on where the elements live: a second grid
// built while the first still holds pool slots reduces to the same bytes.
TEST_F(ReduceResultTest, SameResultWithOtherElementAddresses) {
  gGlobals.mFileVersion = -101;
  auto first = RippledGrid();
  first->ReduceAll(0.5);
  auto second = RippledGrid();
  second->ReduceAll(0.5);
  EXPECT_EQ(RecordHash(*first), RecordHash(*second));
}

}  // namespace
