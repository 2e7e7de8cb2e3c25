// What the benchmarks that read the generated input files share: where the
// files are, the triangle arrays of an OBJ input and the mesh built from
// them, and a dialog sink that keeps readers' messages quiet.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "mesh/CvMMeshObj.h"

namespace bench {

// A file of gen_inputs.py in $MORVEX_BENCH_INPUTS (default /tmp/benchin).
inline std::filesystem::path Input(const char* name) {
  const char* folder = std::getenv("MORVEX_BENCH_INPUTS");
  return std::filesystem::path(folder != nullptr ? folder : "/tmp/benchin") / name;
}

// The input file `name` when it is there; otherwise an empty path, the
// benchmark skipped with how to make it.
inline std::filesystem::path RequireInput(benchmark::State& state, const char* name) {
  std::filesystem::path path = Input(name);
  if (std::filesystem::exists(path)) return path;
  state.SkipWithError("run gen_inputs.py into MORVEX_BENCH_INPUTS first");
  return {};
}

// Positions and triangle corners, as a benchmark builds a mesh from them.
struct TriangleArrays {
  std::vector<CvVec3> positions;
  std::vector<int32_t> corners;  // three per triangle, 0-based
  int Triangles() const { return static_cast<int>(corners.size() / 3); }
};

// The "v" lines and the triangular "f" lines of an OBJ file; empty when it
// cannot be read or a corner number is out of range.
inline TriangleArrays ReadObjTriangles(const std::filesystem::path& path) {
  TriangleArrays a;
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
  for (int32_t k : a.corners) {
    if (k < 0 || k >= static_cast<int32_t>(a.positions.size())) return TriangleArrays{};
  }
  return a;
}

// The mesh of the arrays, one shader, committed.
inline std::unique_ptr<CvMMeshObj> MeshFromArrays(const TriangleArrays& a) {
  auto mesh = std::make_unique<CvMMeshObj>();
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

// The machine's one-minute load, reported beside every figure: the machine
// is shared, and a figure means little without it.
inline double LoadNow() {
  double load = 0.0;
  return getloadavg(&load, 1) == 1 ? load : -1.0;
}

// Times the first call of `run` in the process (fresh pages, cold caches),
// in milliseconds: benchmarks report it apart from the steady state their
// loop measures.
template <class Run>
double FirstRunMs(Run&& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

class QuietSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

}  // namespace bench
