// The first modelling commands on a large mesh: strong smoothing of every
// vertex and reduction to half of the vertices, each on a rolling height
// field of about a million triangles (708 x 708 quads, two triangles each,
// corners jittered so that no two lines cost the same). Each run starts
// from a freshly built, committed mesh and includes the command's backups.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"

namespace {

// A fixed pseudo-random jitter in [-0.3, 0.3): the same field every run.
double Jitter(uint32_t k) {
  k ^= k >> 16;
  k *= 0x7feb352du;
  k ^= k >> 15;
  k *= 0x846ca68bu;
  k ^= k >> 16;
  return (static_cast<double>(k & 0xffff) / 65536.0 - 0.5) * 0.6;
}

std::unique_ptr<CvMMeshObj> BuildField(int n) {
  auto mesh = std::make_unique<CvMMeshObj>();
  std::vector<CvMVertex*> v;
  v.reserve(static_cast<size_t>(n + 1) * (n + 1));
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const uint32_t k = static_cast<uint32_t>(j * (n + 1) + i);
      const double x = i + Jitter(2 * k);
      const double y = j + Jitter(2 * k + 1);
      v.push_back(mesh->NewVertexAt({x, y, 4.0 * std::sin(x * 0.05) * std::cos(y * 0.07)}));
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      CvMVertex* a = v[j * (n + 1) + i];
      CvMVertex* b = v[j * (n + 1) + i + 1];
      CvMVertex* c = v[(j + 1) * (n + 1) + i + 1];
      CvMVertex* d = v[(j + 1) * (n + 1) + i];
      mesh->NewFaceFromVertices(a, b, c, nullptr);
      mesh->NewFaceFromVertices(a, c, d, nullptr);
    }
  }
  mesh->EndEdit(false);
  return mesh;
}

void BM_SmoothStrong(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = BuildField(n);
    state.ResumeTiming();
    mesh->SmoothAll(5);
    state.PauseTiming();
    if (gGlobals.mErrorState != kCvErrNone) state.SkipWithError("smoothing failed");
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = 2.0 * n * n;
}

void BM_ReduceToHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = BuildField(n);
    const int before = mesh->mVertices->CountElements();
    state.ResumeTiming();
    mesh->ReduceAll(0.5);
    state.PauseTiming();
    if (gGlobals.mErrorState != kCvErrNone) state.SkipWithError("reduction failed");
    state.counters["vertices before"] = before;
    state.counters["vertices after"] = mesh->mVertices->CountElements();
    state.counters["faces after"] = mesh->mFaces->CountElements();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = 2.0 * n * n;
}

BENCHMARK(BM_SmoothStrong)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReduceToHalf)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
