// Native records of a mesh of about one million triangles: writing the mesh
// record, reading it back through the object factory (records, index
// resolution, topology checks), and a plain read of the same bytes for
// comparison. Streams go to an anonymous memory file, so the figures are
// the records' own cost, not the disk's.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvMElement.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"

namespace {

// 708 x 708 quads = 1,002,528 triangles over 709 x 709 vertices.
constexpr int kQuads = 708;

std::unique_ptr<CvMMeshObj> BuildGrid() {
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMShader* shader = mesh->NewShader();
  const auto v =
      bench::GridVertices<CvMVertex>(kQuads, [&](int i, int j) { return mesh->NewVertexAt({double(i), double(j), 0.0}); });
  bench::TriangulateGrid(*mesh, v, kQuads, shader);
  mesh->EndEdit(false);
  return mesh;
}

// Records as a packaged document's scene stream holds them.
constexpr int kVersion = -101;

struct Shared {
  std::unique_ptr<CvMMeshObj> mesh;
  int fd = -1;
  int64_t size = 0;
};

Shared& Data() {
  static Shared s = [] {
    Shared d;
    d.mesh = BuildGrid();
    d.fd = memfd_create("bench_records", 0);
    int counter = 0;
    d.mesh->AssignSaveNumbers(counter);
    {
      CvQFile f(d.fd);
      f.mVersion = kVersion;
      CvMObjectWrite(f, *d.mesh);
      f.FlushBuffer();
    }
    d.mesh->SetSaveNumber(0);
    d.size = lseek(d.fd, 0, SEEK_END);
    return d;
  }();
  return s;
}

void BM_WriteMeshRecord(benchmark::State& state) {
  Shared& d = Data();
  const int fd = memfd_create("bench_write", 0);
  for (auto _ : state) {
    // Over the bytes of the previous round: the memory file's pages are
    // already there, as a disk file's would be in the page cache.
    lseek(fd, 0, SEEK_SET);
    int counter = 0;
    d.mesh->AssignSaveNumbers(counter);
    CvQFile f(fd);
    f.mVersion = kVersion;
    CvMObjectWrite(f, *d.mesh);
    f.FlushBuffer();
    d.mesh->SetSaveNumber(0);
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * d.size);
}

void BM_ReadMeshRecord(benchmark::State& state) {
  Shared& d = Data();
  const bool compact = state.range(0) != 0;
  for (auto _ : state) {
    lseek(d.fd, 0, SEEK_SET);
    CvQFile f(d.fd);
    f.mVersion = kVersion;
    std::unique_ptr<CvMObject> back(CvMObjectCreateFromStream(f));
    benchmark::DoNotOptimize(back.get());
    state.PauseTiming();
    back.reset();
    if (compact) CompactElementPools();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * d.size);
}

void BM_PlainReadSameBytes(benchmark::State& state) {
  Shared& d = Data();
  std::vector<uint8_t> buffer(CvQFile::kBufferSize);
  for (auto _ : state) {
    lseek(d.fd, 0, SEEK_SET);
    int64_t total = 0;
    ssize_t n;
    while ((n = read(d.fd, buffer.data(), buffer.size())) > 0) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * d.size);
}

BENCHMARK(BM_WriteMeshRecord)->Unit(benchmark::kMillisecond);
// Argument 1: the pools are compacted after each round, so every read
// takes fresh memory as a new document does; 0: the freed slots are reused.
BENCHMARK(BM_ReadMeshRecord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
