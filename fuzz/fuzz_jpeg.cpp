// libFuzzer target for the JPEG reader: any byte string is decoded from
// memory, and, split in two, handed to a material as the raw bytes of its
// colour and alpha texture files.
//
// Build with clang, instrumenting the core too:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//     -DMORVEX_FUZZ=ON -DMORVEX_UI=OFF -DMORVEX_BENCH=OFF -DBUILD_TESTING=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "core/CvMShader.h"

namespace {

uint8_t* CopyOf(const uint8_t* data, size_t size) {
  auto* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!block) std::abort();
  if (size) std::memcpy(block, data, size);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int width = 0, height = 0;
  uint8_t* pixels = nullptr;
  if (LoadJpegToRgbaFromMemory(data, size, &width, &height, &pixels)) {
    if (width <= 0 || height <= 0 || !pixels) std::abort();
    // Every pixel is opaque; reading them all also proves the block holds
    // the whole picture.
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
      if (pixels[4 * i + 3] != 255) std::abort();
    }
    std::free(pixels);
  }
  const size_t half = size / 2;
  CvMShader material;
  material.mRawTexFile = CopyOf(data, half);
  material.mRawTexSize = static_cast<int32_t>(half);
  material.mRawAlphaFile = CopyOf(data + half, size - half);
  material.mRawAlphaSize = static_cast<int32_t>(size - half);
  material.DecodeRawTextures();
  if (material.mRawTexFile || material.mRawAlphaFile) std::abort();
  CvClearError();
  return 0;
}
