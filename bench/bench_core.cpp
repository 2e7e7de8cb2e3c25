/*
 * Times appending pointers one at a time to an array created anew in each iteration.
 */
#include <benchmark/benchmark.h>

#include "core/CvArray.h"

static void BM_ArrayAppend(benchmark::State& state) {
  for (auto _ : state) {
    CvArray<void*> a;
    for (int i = 0; i < state.range(0); ++i) a.Add(&a);
    benchmark::DoNotOptimize(a.mItems);
  }
}
BENCHMARK(BM_ArrayAppend)->Arg(1000)->Arg(100000);
