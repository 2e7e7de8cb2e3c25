/*
 * Times matrix multiply, point transform, 4x4 linear solve and inverse, each on its own. Inputs
 * come from fixed seeds before the timed loop, and results pass through DoNotOptimize so the work
 * is not dropped.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/CvMUtils.h"

namespace {

// The seed changes only the first compose argument and the x translation: 0.1 gives 0.4 and 0.1.
CvMatrix SampleMatrix(double seed) {
  CvMatrix m;
  const CvVec3 scale{1.5, 0.5, 2.0}, t{seed, -2.0, 3.0};
  CvMatrixCompose(0.3 + seed, -0.7, 1.1, &scale, &t, nullptr, &m);
  return m;
}

void BM_MatrixMultiply(benchmark::State& state) {
  CvMatrix a = SampleMatrix(0.1), b = SampleMatrix(0.2);
  for (auto _ : state) {
    // The product goes back into a, so each round depends on the one before.
    CvMatrixMultiply(&a, &b, &a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_MatrixMultiply);

void BM_MatrixTransformPoint(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<CvVec3> points(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) points[static_cast<size_t>(i)] = CvVec3{i * 0.001, i * -0.002, 1.0};
  std::vector<CvVec3> out(points.size());
  const CvMatrix m = SampleMatrix(0.3);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) CvMatrixTransformPoint(&m, &points[static_cast<size_t>(i)], &out[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(out.data());
    // Forces the writes to out to happen in every round.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MatrixTransformPoint)->Arg(1000000);

void BM_SolveLinear4x4(benchmark::State& state) {
  const CvMatrix m = SampleMatrix(0.4);
  const double rhs[4] = {1.0, -2.0, 0.5, 3.0};
  double columns[16], x[4];
  for (auto _ : state) {
    // Each solve starts from the same columns, whatever the last one left there; the 128-byte copy
    // is timed too.
    std::memcpy(columns, m.m, sizeof columns);
    CvSolveLinear(4, 4, columns, rhs, x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_SolveLinear4x4);

void BM_MatrixInverse(benchmark::State& state) {
  const CvMatrix m = SampleMatrix(0.5);
  CvMatrix inv;
  for (auto _ : state) {
    CvMatrixInverse(&m, &inv);
    benchmark::DoNotOptimize(inv);
  }
}
BENCHMARK(BM_MatrixInverse);

}  // namespace
