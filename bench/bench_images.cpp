// Picture operations that run per frame or per shadow rebuild.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/CvArray.h"
#include "core/CvImage.h"
#include "core/CvOSUtils.h"

namespace {

void FillPattern(CvDibSection& s) {
  for (int y = 0; y < s.GetHeight(); ++y) {
    uint8_t* row = s.Row(y);
    for (size_t i = 0; i < s.GetPitch(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13);
  }
}

// The shadow image: 128 x 128, 32 bits, blurred at each rebuild. The cost
// must not grow with the radius.
void BM_BoxBlurShadow(benchmark::State& state) {
  CvDibSection source;
  CvDibSection target;
  source.Create(128, 128, 32);
  target.Create(128, 128, 32);
  FillPattern(source);
  const int radius = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CvBoxBlur32(source, target, radius));
  }
  state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(BM_BoxBlurShadow)->Arg(1)->Arg(4)->Arg(32);

// A rendered 1024 x 768 frame into a view-sized bitmap.
void BM_ImageToBitmap(benchmark::State& state) {
  CvImage image;
  image.mWidth = 1024;
  image.mHeight = 768;
  image.mPixels = CvImageAllocPixels(1024, 768);
  std::memset(image.mPixels, 90, image.ByteCount());
  CvDC dc;
  CvBitmap bitmap;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CvImageToBitmap(&dc, image, 1024, 768, &bitmap));
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_ImageToBitmap);

// The lasso test of every vertex of a large mesh against a 200-point region.
void BM_RegionContains(benchmark::State& state) {
  CvArray<CvVec3> points;
  for (int i = 0; i < 200; ++i) {
    const double a = i * 2 * kCvPi / 200;
    const double r = i % 2 ? 300 : 200;
    points.Add(CvVec3{400 + r * std::cos(a), 300 + r * std::sin(a), 0});
  }
  CvRegion region;
  region.SetPolygon(points);
  int x = 0;
  for (auto _ : state) {
    x = (x + 7919) % 800;
    benchmark::DoNotOptimize(region.Contains(x, (x * 31) % 600));
  }
}
BENCHMARK(BM_RegionContains);

}  // namespace
