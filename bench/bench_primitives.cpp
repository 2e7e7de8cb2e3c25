// Primitive shapes at scale: a whole sphere of about a million triangles
// (1002 segments around, 501 latitudes) built into a fresh mesh. Items are
// the faces made, so the rate reads as elements per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "mesh/CvMMeshObj.h"

namespace {

void BM_SphereOfAMillionTriangles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int64_t faces = 0;
  for (auto _ : state) {
    auto mesh = std::make_unique<CvMMeshObj>();
    mesh->MakeSphere(CvVec3{-1, -1, -1}, CvVec3{1, 1, 1}, false, n);
    if (CvFailed()) {
      state.SkipWithError("the sphere was not built");
      CvClearError();
      break;
    }
    faces += mesh->mFaces->CountElements();
    benchmark::DoNotOptimize(mesh.get());
    state.PauseTiming();
    mesh.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(faces);
  state.counters["faces"] = static_cast<double>(n) * (n - 2);
  CvMClipboard::Get().Clear();
}
BENCHMARK(BM_SphereOfAMillionTriangles)->Arg(1002)->Unit(benchmark::kMillisecond);

}  // namespace
