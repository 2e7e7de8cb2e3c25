// The buffered stream against a plain read of the same bytes: 1M records of
// one int and three doubles (28 MB), the shape of a vertex table.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/CvQFile.h"

namespace {

// Compares writing and reading one file of fixed-size records through CvQFile with raw reads of
// the same file. WriteRecords produces the file and BenchFile supplies its path; both read
// benchmarks write it anew before their timed loops, so they depend on no earlier run. All three
// report 28,000,000 bytes per iteration, which makes their rates directly comparable.
constexpr int kRecords = 1000000;
constexpr int64_t kRecordBytes = 4 + 3 * 8;

const std::filesystem::path& BenchFile() {
  // Initialised once per process, so every call gives the same path; if mkdtemp fails, the file
  // goes straight into /tmp.
  static const std::filesystem::path path = [] {
    char pattern[] = "/tmp/cvqfile_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return std::filesystem::path(dir ? dir : "/tmp") / "records.bin";
  }();
  return path;
}

void WriteRecords(const std::filesystem::path& path) {
  CvQFile out(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
  for (int i = 0; i < kRecords; ++i) {
    out.WriteInt(i);
    out.WriteDouble(i * 0.5);
    out.WriteDouble(i * 0.25);
    out.WriteDouble(-i * 1.0);
  }
  out.CloseFile();
}

void BM_StreamWrite(benchmark::State& state) {
  for (auto _ : state) WriteRecords(BenchFile());
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond);

void BM_StreamRead(benchmark::State& state) {
  WriteRecords(BenchFile());
  for (auto _ : state) {
    CvQFile in(BenchFile(), CvQFile::kModeRead);
    double sum = 0;
    for (int i = 0; i < kRecords; ++i) {
      int v;
      double a, b, c;
      in.ReadInt(v);
      in.ReadDouble(a);
      in.ReadDouble(b);
      in.ReadDouble(c);
      // Summing every field keeps the decoded values in use; record 4 adds 4 + 2 + 1 - 4 = 3.
      sum += v + a + b + c;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);

// The same bytes with read(2) through one 12000-byte buffer, no decoding.
void BM_PlainRead(benchmark::State& state) {
  WriteRecords(BenchFile());
  std::vector<char> buf(12000);
  for (auto _ : state) {
    const int fd = ::open(BenchFile().c_str(), O_RDONLY);
    int64_t total = 0;
    // Stops on 0 at the end of the file and on -1 for an error; 28,000,000 bytes make 2333 full
    // buffers and a last 4000 bytes.
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
