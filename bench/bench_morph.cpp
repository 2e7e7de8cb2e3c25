// Morph rates per slider move: 20 targets of one library applied at new
// rates to a mesh of about 100K vertices, through the document's undo
// bracket as the morph window does it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "BenchInputs.h"
#include "BenchMeshes.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

constexpr int kTargets = 20;

// With argument 0 the machine decides how many threads the passes use (by
// its cores and its load); n > 0 fixes n.
static void BM_MorphSliderMove(benchmark::State& state) {
  CvClearError();
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  CvMDocObj doc;
  std::vector<CvMVertex*> v;
  CvMMeshObj* mesh = bench::RippleGrid(316, &v).release();
  doc.AddChild(mesh);
  for (CvMVertex* p : v) p->mFlags |= kCvVtxSelected;
  mesh->UpdateSelectionCache();
  doc.CreateMorphLibrary("bench", false);
  std::vector<std::string> names;
  for (int t = 0; t < kTargets; ++t) {
    mesh->BeginEdit();
    for (size_t i = 0; i < v.size(); ++i) v[i]->mPos.z += 0.01 * std::sin(0.001 * static_cast<double>(i) * (t + 1));
    std::string name = "t";
    name += std::to_string(t);
    names.push_back(std::move(name));
    doc.CreateMorphFromShape("bench", names.back().c_str(), 0, 0.0, 0.0);
    doc.ResetMorphLibrary("bench", 2);
  }
  if (CvFailed()) state.SkipWithError("setting up the library failed");
  std::vector<double> rates(kTargets, 0.0);
  int step = 0;
  auto move = [&] {
    ++step;
    for (int t = 0; t < kTargets; ++t) rates[static_cast<size_t>(t)] = 0.05 * ((step + t) % 20);
    doc.SetMorphRates("bench", names, rates, 2);
    benchmark::DoNotOptimize(v[0]->mPos.z);
  };
  // The first move after the library is made (its undo ring still empty,
  // the pages of the backups fresh) is reported apart.
  const double firstMs = bench::FirstRunMs(move);
  for (auto _ : state) move();
  state.counters["vertices"] = static_cast<double>(v.size());
  state.counters["first_ms"] = firstMs;
  state.counters["load"] = bench::LoadNow();
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_MorphSliderMove)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
