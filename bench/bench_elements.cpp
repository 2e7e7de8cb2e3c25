// Mesh elements from the pools: building a grid of about one million
// triangles face by face, and walking every vertex fan once.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"

namespace {

// 708 x 708 quads = 1,002,528 triangles over 709 x 709 vertices.
constexpr int kQuads = 708;

struct Grid {
  CvMVertexList vertices, undoVertices;
  CvMLineList lines, undoLines;
  CvMFaceList faces, undoFaces;
  int elements = 0;

  ~Grid() {
    lines.Clear();
    vertices.Clear();
    faces.Clear();
  }

  CvMFace* Face(CvMVertex* a, CvMVertex* b, CvMVertex* c) {
    CvMFace* f = new CvMFace();
    CvMLine* made[3];
    f->InitFromVertices(a, b, c, made, nullptr, &undoFaces);
    faces.PushFront(f);
    ++elements;
    for (CvMLine* l : made) {
      if (l == nullptr) break;
      l->mOwner = &undoLines;
      lines.PushFront(l);
      ++elements;
    }
    return f;
  }

  void Build(int n) {
    const auto v = bench::GridVertices<CvMVertex>(n, [&](int i, int j) {
      CvMVertex* x = new CvMVertex(CvVec3{double(i), double(j), 0.0}, &undoVertices);
      vertices.PushFront(x);
      ++elements;
      return x;
    });
    bench::ForEachGridQuad(v, n, [&](CvMVertex* a, CvMVertex* b, CvMVertex* c, CvMVertex* d) {
      Face(a, b, c);
      Face(a, c, d);
    });
  }
};

// Builds the grid once per round; it is freed outside the timing. With
// coldPools the pools are compacted after each round too, so each round
// starts from empty pools like a fresh document; without, the pools keep
// their blocks from round to round.
void BuildRounds(benchmark::State& state, bool coldPools) {
  int64_t elements = 0;
  for (auto _ : state) {
    Grid g;
    g.Build(kQuads);
    elements += g.elements;
    state.PauseTiming();
    g.lines.Clear();
    g.vertices.Clear();
    g.faces.Clear();
    if (coldPools) CompactElementPools();
    state.ResumeTiming();
  }
  state.counters["elements/s"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
  if (!coldPools) CompactElementPools();
}

void BM_BuildTriangleGrid(benchmark::State& state) { BuildRounds(state, true); }
BENCHMARK(BM_BuildTriangleGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildTriangleGridWarmPools(benchmark::State& state) { BuildRounds(state, false); }
BENCHMARK(BM_BuildTriangleGridWarmPools)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkEveryVertexFan(benchmark::State& state) {
  Grid g;
  g.Build(kQuads);
  int64_t lines = 0;
  int64_t vertices = 0;
  for (auto _ : state) {
    for (CvMVertex* v : g.vertices) {
      for (CvMLine* l : CvMLinesAround(v)) {
        benchmark::DoNotOptimize(l->FaceFrom(v));
        ++lines;
      }
      ++vertices;
    }
  }
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
  state.counters["fan steps/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkEveryVertexFan)->Unit(benchmark::kMillisecond);

}  // namespace
