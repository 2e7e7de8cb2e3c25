// A million triangles and more, one benchmark per figure:
//   BM_MemoryPerTriangle   resident bytes per triangle of a built grid
//                          (1M and 4M triangles)
//   BM_BuildFromArrays     a 1M-triangle mesh from position and corner
//                          arrays (grid_1m.obj), fresh pools
//   BM_ReadNativeRecord    the mesh record of grid_1m read back (the first
//                          read of the process, and the next ones, which
//                          find the previous document's memory), and the
//                          ratios to a plain read of the same bytes
//   BM_ReadNativeRecordTextured  the same with every face textured and
//                          holding its corner coordinates
//   BM_ReduceToHalf        grid_1m reduced to half its vertices, on as
//                          many threads as the machine's load allows
//                          (workers:0) or on 1, 2, 4 or 8
//   BM_UndoReduction       the undo of that reduction
//   BM_UndoReductionTextured  the same with every face holding corner
//                          coordinates
//   BM_DrawLitFrame        an off-screen 1280 x 960 frame of 100K lit
//                          triangles, and the ratio to bare draw loops of
//                          the same triangles in the same view
//
// Inputs: the meshes of gen_inputs.py in $MORVEX_BENCH_INPUTS (default
// /tmp/benchin). Fresh memory is a large share of these
// figures, so run each in its own process (--benchmark_filter=BM_Name) and
// take medians over several runs.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMElement.h"
#include "core/CvMFace.h"
#include "core/CvMObjectRec.h"
#include "core/CvMShader.h"
#include "core/CvQFile.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"

namespace {

using Arrays = bench::TriangleArrays;
using bench::MeshFromArrays;

const Arrays& Grid1M() {
  static const Arrays a = bench::ReadObjTriangles(bench::Input("grid_1m.obj"));
  return a;
}

// n x n rippled quads, two triangles each.
Arrays Lattice(int n) {
  Arrays a;
  a.positions.reserve(static_cast<size_t>(n + 1) * (n + 1));
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) a.positions.push_back({double(i), double(j), 0.3 * std::sin(0.1 * i) * std::cos(0.13 * j)});
  }
  a.corners.reserve(static_cast<size_t>(6) * n * n);
  const int row = n + 1;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int v = j * row + i;
      for (int c : {v, v + 1, v + row + 1, v, v + row + 1, v + row}) a.corners.push_back(c);
    }
  }
  return a;
}

int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool HaveGrid(benchmark::State& state) {
  if (Grid1M().corners.empty()) {
    state.SkipWithError("grid_1m.obj not found: run gen_inputs.py into $MORVEX_BENCH_INPUTS");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

void BM_MemoryPerTriangle(benchmark::State& state) {
  // Pages an earlier mesh of the process left in the pools would not count:
  // each size needs a process of its own.
  if (CvMBlockPool::VertexPool().CountBlocks() != 0) {
    state.SkipWithError("pools already hold blocks: run each size alone (--benchmark_filter=BM_MemoryPerTriangle/N)");
    return;
  }
  const Arrays a = Lattice(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int64_t before = ResidentBytes();
    auto mesh = MeshFromArrays(a);
    const int64_t after = ResidentBytes();
    state.counters["triangles"] = a.Triangles();
    state.counters["bytes/triangle"] = static_cast<double>(after - before) / a.Triangles();
    state.counters["MB"] = static_cast<double>(after - before) / 1e6;
    state.PauseTiming();
    mesh.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MemoryPerTriangle)->Arg(708)->Arg(1416)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildFromArrays(benchmark::State& state) {
  if (!HaveGrid(state)) return;
  const Arrays& a = Grid1M();
  for (auto _ : state) {
    auto mesh = MeshFromArrays(a);
    benchmark::DoNotOptimize(mesh.get());
    state.PauseTiming();
    mesh.reset();
    // Fresh pools each round, as the first document of a process has.
    CompactElementPools();
    state.ResumeTiming();
  }
  state.counters["triangles"] = a.Triangles();
}
BENCHMARK(BM_BuildFromArrays)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every face of the mesh textured, each with its own corner coordinates.
void TextureEveryFace(CvMMeshObj& mesh) {
  CvMShader* textured = mesh.NewShader();
  CvImage image;
  image.mWidth = image.mHeight = 64;
  image.mPixels = CvImageAllocPixels(64, 64);
  std::fill(image.mPixels, image.mPixels + 64 * 64 * 4, uint8_t{200});
  textured->SetTexture(image);
  int k = 0;
  for (CvMFace* f : *mesh.mFaces) {
    f->mShader = textured;
    const double w = 1e-6 * ++k;
    const double uv[6] = {w, 0.0, 1.0, w, 0.0, 1.0};
    f->SetCornerUVs(uv);
  }
}

void ReadNativeRecord(benchmark::State& state, bool textured) {
  if (!HaveGrid(state)) return;
  // Records as a packaged document's scene stream holds them.
  constexpr int kVersion = -101;
  const int fd = memfd_create("bench_million", 0);
  {
    auto mesh = MeshFromArrays(Grid1M());
    if (textured) TextureEveryFace(*mesh);
    int counter = 0;
    mesh->AssignSaveNumbers(counter);
    CvQFile f(fd);
    f.mVersion = kVersion;
    CvMObjectWrite(f, *mesh);
    f.FlushBuffer();
  }
  CompactElementPools();
  const int64_t size = lseek(fd, 0, SEEK_END);
  // The plain read: the same bytes through a buffer of the reader's size.
  std::vector<uint8_t> buffer(CvQFile::kBufferSize);
  double plain = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    lseek(fd, 0, SEEK_SET);
    int64_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) total += n;
    benchmark::DoNotOptimize(total);
    plain = std::min(plain, Seconds(t0));
  }
  // The first read of the process, then reads that find the memory of the
  // previous document (the median of three).
  auto readOnce = [&](int64_t* fresh) {
    const int64_t before = ResidentBytes();
    const auto t0 = std::chrono::steady_clock::now();
    lseek(fd, 0, SEEK_SET);
    CvQFile f(fd);
    f.mVersion = kVersion;
    std::unique_ptr<CvMObject> back(CvMObjectCreateFromStream(f));
    benchmark::DoNotOptimize(back.get());
    const double s = Seconds(t0);
    *fresh = ResidentBytes() - before;
    if (back == nullptr) state.SkipWithError("the record did not read back");
    back.reset();
    CompactElementPools();
    return s;
  };
  double first = 0, next = 0;
  int64_t firstFresh = 0, nextFresh = 0;
  for (auto _ : state) {
    first = readOnce(&firstFresh);
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) t.push_back(readOnce(&nextFresh));
    std::sort(t.begin(), t.end());
    next = t[1];
  }
  close(fd);
  state.counters["MB"] = static_cast<double>(size) / 1e6;
  state.counters["plain read ms"] = plain * 1e3;
  state.counters["first read ms"] = first * 1e3;
  state.counters["first x plain"] = first / plain;
  state.counters["first new MB"] = static_cast<double>(firstFresh) / 1e6;
  state.counters["next read ms"] = next * 1e3;
  state.counters["next x plain"] = next / plain;
  state.counters["next new MB"] = static_cast<double>(nextFresh) / 1e6;
}

void BM_ReadNativeRecord(benchmark::State& state) { ReadNativeRecord(state, false); }
BENCHMARK(BM_ReadNativeRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadNativeRecordTextured(benchmark::State& state) { ReadNativeRecord(state, true); }
BENCHMARK(BM_ReadNativeRecordTextured)->Unit(benchmark::kMillisecond)->Iterations(1);

// With argument 0 the machine decides how many threads the passes use (by
// its cores and its load); n > 0 fixes n.
void BM_ReduceToHalf(benchmark::State& state) {
  if (!HaveGrid(state)) return;
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = MeshFromArrays(Grid1M());
    state.ResumeTiming();
    mesh->ReduceAll(0.5);
    state.PauseTiming();
    if (CvFailed()) state.SkipWithError("reduction failed");
    state.counters["faces after"] = mesh->mFaces->CountElements();
    state.counters["load"] = bench::LoadNow();
    mesh.reset();
    state.ResumeTiming();
  }
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_ReduceToHalf)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The undo of a whole-mesh reduction of grid_1m, its faces textured or not.
void UndoReduction(benchmark::State& state, bool textured) {
  if (!HaveGrid(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = MeshFromArrays(Grid1M());
    if (textured) TextureEveryFace(*mesh);
    mesh->ReduceAll(0.5);
    state.ResumeTiming();
    mesh->ExchangeUndo(false);
    state.PauseTiming();
    if (CvFailed()) state.SkipWithError("undo failed");
    state.counters["faces after undo"] = mesh->mFaces->CountElements();
    mesh.reset();
    state.ResumeTiming();
  }
}

void BM_UndoReduction(benchmark::State& state) { UndoReduction(state, false); }
BENCHMARK(BM_UndoReduction)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with every face holding corner coordinates.
void BM_UndoReductionTextured(benchmark::State& state) { UndoReduction(state, true); }
BENCHMARK(BM_UndoReductionTextured)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------------------
// Drawing

// side x side quads over [-1, 1]^2 with a gentle wave.
Arrays DrawGrid(int side) {
  Arrays a = Lattice(side);
  for (CvVec3& p : a.positions) {
    const double x = -1.0 + 2.0 * p.x / side;
    const double y = -1.0 + 2.0 * p.y / side;
    p = {x, y, 0.05 * std::sin(3.0 * x) * std::cos(3.0 * y)};
  }
  return a;
}

// The triangles as plain float arrays: three corners and one face normal per
// corner.
struct FlatTriangles {
  std::vector<float> positions, normals;
  explicit FlatTriangles(const Arrays& a) {
    for (size_t t = 0; t + 2 < a.corners.size(); t += 3) {
      const CvVec3& p0 = a.positions[a.corners[t]];
      const CvVec3& p1 = a.positions[a.corners[t + 1]];
      const CvVec3& p2 = a.positions[a.corners[t + 2]];
      CvVec3 n = TriangleNormal(p0, p1, p2);
      const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len > 0) n = {n.x / len, n.y / len, n.z / len};
      for (const CvVec3* p : {&p0, &p1, &p2}) {
        positions.insert(positions.end(), {float(p->x), float(p->y), float(p->z)});
        normals.insert(normals.end(), {float(n.x), float(n.y), float(n.z)});
      }
    }
  }
  int Corners() const { return static_cast<int>(positions.size() / 3); }
};

CvMMeshObj* gDrawn = nullptr;
const FlatTriangles* gBare = nullptr;
int gBareKind = 0;  // 0 the mesh, 1 begin/end per triangle, 2 one array draw

class FrameScene : public bench::DrawOnlyScene {
 public:
  void Render(CvObjectView* view, const CvDrawContext& context) override {
    if (gBareKind == 0) {
      gDrawn->Render(view, context);
      return;
    }
    glColor3f(0.8f, 0.8f, 0.8f);
    const float* p = gBare->positions.data();
    const float* n = gBare->normals.data();
    const int corners = gBare->Corners();
    if (gBareKind == 1) {
      for (int c = 0; c < corners; c += 3) {
        glBegin(GL_TRIANGLES);
        for (int k = 0; k < 3; ++k) {
          glNormal3fv(n + 3 * (c + k));
          glVertex3fv(p + 3 * (c + k));
        }
        glEnd();
      }
      return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p);
    glNormalPointer(GL_FLOAT, 0, n);
    glDrawArrays(GL_TRIANGLES, 0, corners);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
};

void BM_DrawLitFrame(benchmark::State& state) {
  const Arrays a = DrawGrid(224);  // 100,352 triangles
  auto mesh = MeshFromArrays(a);
  mesh->UpdateNormals();
  const FlatTriangles bare(a);
  gDrawn = mesh.get();
  gBare = &bare;
  FrameScene scene;
  bench::OffscreenView screen{2.5};
  if (!screen.ok) {
    state.SkipWithError("no off-screen context");
    return;
  }
  screen.view->SetDisplayMode(3);  // smooth, lit, no lines
  // Median of `rounds` frames of one kind.
  auto frames = [&](int kind, int rounds) {
    gBareKind = kind;
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
      screen.view->Invalidate();
      const auto t0 = std::chrono::steady_clock::now();
      screen.Draw(&scene);
      t.push_back(Seconds(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  };
  frames(0, 2);  // first frames build what later frames reuse
  double mesh_s = 0;
  for (auto _ : state) mesh_s = frames(0, 15);
  const double beginEnd = frames(1, 15);
  const double drawArrays = frames(2, 15);
  state.counters["frame ms"] = mesh_s * 1e3;
  state.counters["bare begin/end ms"] = beginEnd * 1e3;
  state.counters["bare arrays ms"] = drawArrays * 1e3;
  state.counters["x bare begin/end"] = mesh_s / beginEnd;
  state.counters["x bare arrays"] = mesh_s / drawArrays;
}
BENCHMARK(BM_DrawLitFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
