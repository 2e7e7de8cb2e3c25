// Extruding a large selected region through the scene: a grid of quads
// with every line selected is raised on its side quads. The counter reports
// selected faces per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

void BM_ExtrudeSelectedFaces(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int64_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CvClearError();
    auto doc = std::make_unique<CvMDocObj>();
    auto* mesh = new CvMMeshObj();
    const auto v = bench::GridVertices<CvMVertex>(n, [&](int i, int j) {
      return mesh->NewVertexAt({1.0 * i, 1.0 * j, 0.0});
    });
    bench::TriangulateGrid(*mesh, v, n, nullptr, true);
    CvArray<CvMLine*> lines(3 * n * n + 2 * n);
    for (CvMLine* l : *mesh->mLines) lines.Add(l);
    mesh->SelectElements(nullptr, &lines, nullptr);
    doc->AddChild(mesh);
    doc->CommitUndoPoint(false);
    state.ResumeTiming();
    doc->ExtendOrExtrude(1, 1.0);
    state.PauseTiming();
    if (CvFailed() || mesh->mFaces->CountElements() != 2 * n * n + 8 * n) state.SkipWithError("not extruded");
    faces += 2LL * n * n;
    doc->SetOperationOpen(false);
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsRate);
}

}  // namespace

// About 100 thousand selected faces.
BENCHMARK(BM_ExtrudeSelectedFaces)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(2);
