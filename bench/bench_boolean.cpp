// Booleans of the two 100K-triangle spheres of gen_inputs.py
// (sphere_a_100k.obj and sphere_b_100k.obj, 100,820 triangles each):
//   BM_SphereUnion        union
//   BM_SphereDifference   A minus B
// Each reports the result's volume, its open lines (0 for a closed result)
// and its face count as counters. The meshes are built from the files'
// arrays before every timed run, outside the timing.
//
// Inputs: $MORVEX_BENCH_INPUTS (default /tmp/benchin). The machine is
// shared: run with --benchmark_repetitions and take the median.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMMeshObj.h"
#include "core/CvMVertex.h"
#include "mesh/CvMBoolean.h"

namespace {

struct Arrays {
  std::vector<CvVec3> positions;
  std::vector<int> corners;  // three per triangle, 0-based
};

// The "v" lines and the triangular "f" lines of an OBJ file; empty when it
// cannot be read or a corner number is out of range.
Arrays ReadObj(const std::string& path) {
  Arrays a;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return a;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == 'v' && line[1] == ' ') {
      CvVec3 p{};
      if (std::sscanf(line + 2, "%lf %lf %lf", &p.x, &p.y, &p.z) == 3) a.positions.push_back(p);
    } else if (line[0] == 'f' && line[1] == ' ') {
      int c[3];
      if (std::sscanf(line + 2, "%d %d %d", &c[0], &c[1], &c[2]) == 3) {
        for (int k : c) a.corners.push_back(k - 1);
      }
    }
  }
  std::fclose(f);
  for (int k : a.corners) {
    if (k < 0 || k >= static_cast<int>(a.positions.size())) return Arrays{};
  }
  return a;
}

const Arrays& SphereA() {
  static const Arrays a = ReadObj(bench::Input("sphere_a_100k.obj").string());
  return a;
}

const Arrays& SphereB() {
  static const Arrays a = ReadObj(bench::Input("sphere_b_100k.obj").string());
  return a;
}

CvMMeshObj* MeshOf(const Arrays& a) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  std::vector<CvMVertex*> v;
  v.reserve(a.positions.size());
  for (const CvVec3& p : a.positions) v.push_back(mesh->NewVertexAt(p));
  for (size_t t = 0; t + 2 < a.corners.size(); t += 3) {
    mesh->NewFaceFromVertices(v[a.corners[t]], v[a.corners[t + 1]], v[a.corners[t + 2]], shader);
  }
  mesh->EndEdit(false);
  return mesh;
}

double Volume(const CvMMeshObj& m) {
  double v = 0.0;
  for (CvMFace* f : *m.mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    const CvVec3& a = c[0]->mPos;
    const CvVec3& b = c[1]->mPos;
    const CvVec3& d = c[2]->mPos;
    v += a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
  }
  return v / 6.0;
}

int OpenLines(const CvMMeshObj& m) {
  int n = 0;
  for (CvMLine* l : *m.mLines) n += (l->mFaceA == nullptr) != (l->mFaceB == nullptr) ? 1 : 0;
  return n;
}

void RunSpheres(benchmark::State& state, int kind) {
  if (SphereA().corners.empty() || SphereB().corners.empty()) {
    state.SkipWithError("run gen_inputs.py into $MORVEX_BENCH_INPUTS first");
    return;
  }
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  double volume = 0.0;
  int open = 0, faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CvClearError();
    CvMMeshObj* a = MeshOf(SphereA());
    CvMMeshObj* b = MeshOf(SphereB());
    state.ResumeTiming();
    CvMBoolean engine;
    std::unique_ptr<CvMMeshObj> result(engine.Operate(a, b, identity, identity, kind));
    state.PauseTiming();
    if (result == nullptr) {
      state.SkipWithError(("the boolean failed with code " + std::to_string(gGlobals.mErrorCode)).c_str());
      CvClearError();
      break;
    }
    volume = Volume(*result);
    open = OpenLines(*result);
    faces = result->mFaces->CountElements();
    result.reset();
    state.ResumeTiming();
  }
  state.counters["volume"] = volume;
  state.counters["open_lines"] = open;
  state.counters["faces"] = faces;
}

void BM_SphereUnion(benchmark::State& state) { RunSpheres(state, 0); }
void BM_SphereDifference(benchmark::State& state) { RunSpheres(state, 1); }

}  // namespace

BENCHMARK(BM_SphereUnion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereDifference)->Unit(benchmark::kMillisecond)->UseRealTime();
