// Packing and unpacking a document-sized folder: one large member (the
// document stream) and three small thumbnail members.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackage.h"

namespace fs = std::filesystem;

namespace {

// Times packing a folder into one file, unpacking that file and detecting its kind. Each benchmark
// builds its own Fixture, a fresh temporary root whose work subfolder holds one member of the
// requested size and three small ones; the destructor removes the whole tree. The unpack and
// detect runs pack doc.qzt before their loops, so that cost stays out of their timings.
struct Fixture {
  fs::path root, folder;
  explicit Fixture(size_t bytes) {
    char dir[] = "/tmp/pkgbenchXXXXXX";
    root = mkdtemp(dir);
    folder = root / "work";
    fs::create_directory(folder);
    // Mesh-record-like content: repeated structure with varying numbers.
    std::vector<char> data(bytes);
    unsigned x = 1;
    for (size_t i = 0; i < bytes; ++i) {
      x = x * 1103515245u + 12345u;
      // The generator steps on every byte, but only the first eight of each sixteen use it, as 0
      // to 15; the rest hold their position, so i = 27 gives 11.
      data[i] = static_cast<char>(i % 16 < 8 ? (x >> 24) & 0x0f : i % 16);
    }
    std::ofstream(folder / "data.QZT", std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(folder / "thumb1.txt") << "title";
    std::ofstream(folder / "thumb2.txt") << "description";
    std::ofstream(folder / "thumb3.jpg", std::ios::binary).write(data.data(), 4000);
  }
  ~Fixture() { fs::remove_all(root); }
};

uint8_t kCaller[8] = {0xff, 0xff, 0xff, 0x9b, 0, 0, 0, 5};

void BM_PackFolder(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  const bool store = state.range(1) != 0;
  for (auto _ : state) {
    // The package goes beside the work folder, not into it, so a later round does not find the
    // previous output among its input.
    if (PackFolderToFile(f.folder, f.root / "doc.qzt", kCaller, store ? 1 : 0) != 0) state.SkipWithError("pack");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackFolder)->Args({4 << 20, 0})->Args({4 << 20, 1})->Unit(benchmark::kMillisecond);

void BM_UnpackFolder(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  const bool store = state.range(1) != 0;
  PackFolderToFile(f.folder, f.root / "doc.qzt", kCaller, store ? 1 : 0);
  for (auto _ : state) {
    CvQFile in(f.root / "doc.qzt", CvQFile::kModeRead);
    fs::path out = f.root;
    // The chain stops at the first nonzero result, skipping the later steps. Making and deleting
    // the folder counts in the measured time.
    if (MakePackageTempFolder(out) != 0 || UnpackFolder(in, out) != 0 || DeletePackageTempFolder(out) != 0) state.SkipWithError("unpack");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnpackFolder)->Args({4 << 20, 0})->Args({4 << 20, 1})->Unit(benchmark::kMillisecond);

void BM_DetectKind(benchmark::State& state) {
  Fixture f(1 << 16);
  PackFolderToFile(f.folder, f.root / "doc.qzt", kCaller, 0);
  for (auto _ : state) benchmark::DoNotOptimize(CvDetectKindOfPath(f.root / "doc.qzt"));
}
BENCHMARK(BM_DetectKind);

}  // namespace
