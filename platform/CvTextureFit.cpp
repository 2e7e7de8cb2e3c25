// The driver's texture limit as cached, the format codes, and the fitting of
// pictures to texture sides on the CPU (no context needed).
#include "platform/CvTextureFit.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif
#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

namespace {

constexpr int kDefaultMaxTextureSize = 2048;
int gMaxTextureSize = kDefaultMaxTextureSize;
// Kept apart from the value, so a limit fixed at exactly 2048 can still be told from the default.
bool gMaxTextureSizeKnown = false;

}  // namespace

int CvGlMaxTextureSize() { return gMaxTextureSize; }

bool CvGlMaxTextureSizeKnown() { return gMaxTextureSizeKnown; }

// The size is stored unchecked; GlTextureSize replaces a limit below 64 when it reads it.
void CvGlSetMaxTextureSize(int size) {
  gMaxTextureSize = size;
  gMaxTextureSizeKnown = true;
}

void CvGlResetMaxTextureSize() {
  gMaxTextureSize = kDefaultMaxTextureSize;
  gMaxTextureSizeKnown = false;
}

// The position in the table is the code, so entries must not be reordered. A real enum such as
// GL_RGB lies far above 10 and passes through unchanged, which lets callers give either form.
unsigned CvGlFormatFromCode(int code) {
  static const GLenum kFormats[] = {GL_COLOR_INDEX, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_RGB,
                                    GL_RGBA, GL_BGR_EXT, GL_BGRA_EXT, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
  if (code >= 0 && code <= 10) return kFormats[code];
  return static_cast<unsigned>(code);
}

unsigned CvGlTypeFromCode(int code) {
  static const GLenum kTypes[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_BITMAP, GL_UNSIGNED_SHORT,
                                  GL_SHORT, GL_UNSIGNED_INT, GL_INT, GL_FLOAT};
  if (code >= 0 && code <= 7) return kTypes[code];
  return static_cast<unsigned>(code);
}

// ---------------------------------------------------------------------------
// CPU rescaling

namespace {

// Samples per pixel. 0 marks a format that cannot be rescaled, which GlScaleImage turns into
// GLU_INVALID_ENUM.
int ComponentsOfFormat(GLenum format) {
  switch (format) {
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB:
    case GL_BGR_EXT: return 3;
    case GL_RGBA:
    case GL_BGRA_EXT: return 4;
    default: return 0;
  }
}

// The input span of one output sample along an axis: the inputs first ..
// first + count - 1 with their coverage weights (summing to 1).
struct Span {
  int mFirst;
  int mCount;
  int mWeights;  // index of the first weight in the axis' weight table
};

// Output sample o covers [o * in / out, (o + 1) * in / out) of the input;
// each input sample weighs by how much of it lies in that interval.
bool BuildSpans(int in, int out, std::vector<Span>& spans, std::vector<float>& weights) {
  // Shrinking 3 inputs to 2 gives a step of 1.5. Output 0 covers [0, 1.5) and takes inputs 0 and 1
  // with overlaps 1 and 0.5, normalised to 2/3 and 1/3; output 1 takes inputs 1 and 2 with 1/3 and
  // 2/3. Enlarging 2 to 4 gives a step of 0.5, so each input is simply repeated twice. Both sizes
  // must be positive, because the step divides by `out` and the clamps need in - 1 >= 0.
  spans.resize(static_cast<size_t>(out));
  weights.clear();
  const double step = static_cast<double>(in) / out;
  for (int o = 0; o < out; ++o) {
    const double start = o * step;
    const double end = std::min(static_cast<double>(in), (o + 1) * step);
    int first = static_cast<int>(std::floor(start));
    // An end exactly on a sample border must not pull in the next sample: an end of 2.0 gives last
    // = 1.
    int last = static_cast<int>(std::ceil(end)) - 1;
    first = std::clamp(first, 0, in - 1);
    // Clamping against `first` keeps at least one sample in the span, so the weight at mWeights
    // exists for the degenerate case below.
    last = std::clamp(last, first, in - 1);
    Span& span = spans[static_cast<size_t>(o)];
    span.mFirst = first;
    span.mCount = last - first + 1;
    // An index rather than a pointer, because the table is still growing and may move in memory.
    span.mWeights = static_cast<int>(weights.size());
    double total = 0.0;
    for (int i = first; i <= last; ++i) {
      const double w = std::max(0.0, std::min(end, i + 1.0) - std::max(start, static_cast<double>(i)));
      weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0.0) {  // degenerate interval: take the nearest sample whole
      weights[static_cast<size_t>(span.mWeights)] = 1.0f;
      total = 1.0;
    }
    // Without this division an enlarged picture would darken: with a step of 0.5 the raw overlap
    // is 0.5, not 1.
    for (int i = 0; i < span.mCount; ++i) weights[static_cast<size_t>(span.mWeights + i)] /= static_cast<float>(total);
  }
  return true;
}

// Turns an accumulated mean into an output sample. Integers round to the nearest value with halves
// going up (2.5 becomes 3, -2.5 becomes -2) and are clamped before the cast, since converting an
// out-of-range floating value to an integer is undefined. Floating samples are neither rounded nor
// clamped.
template <typename T, typename A>
T ToSample(A value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    const double rounded = std::floor(static_cast<double>(value) + 0.5);
    return static_cast<T>(std::clamp(rounded, lo, hi));
  }
}

// A float holds 24 significant bits, enough for 8 and 16 bit samples; 32 bit samples, float
// included, are summed in double.
template <typename T>
using Accumulator = std::conditional_t<(sizeof(T) >= 4), double, float>;

// The component count is a template argument so the inner loops unroll.
template <typename T, int comps>
int ScaleTyped(int widthIn, int heightIn, const void* inRaw, int widthOut, int heightOut, void* outRaw) {
  const T* in = static_cast<const T*>(inRaw);
  T* out = static_cast<T*>(outRaw);
  std::vector<Span> xSpans, ySpans;
  std::vector<float> xWeights, yWeights;
  using A = Accumulator<T>;
  std::vector<A> acc;
  // The allocations are finished before the first output sample is written, so running out of
  // memory leaves the output buffer untouched.
  try {
    BuildSpans(widthIn, widthOut, xSpans, xWeights);
    BuildSpans(heightIn, heightOut, ySpans, yWeights);
    acc.resize(static_cast<size_t>(widthOut) * comps);
  } catch (const std::bad_alloc&) {
    return GLU_OUT_OF_MEMORY;
  }
  // Row lengths count samples, not bytes, and include no padding.
  const size_t rowIn = static_cast<size_t>(widthIn) * comps;
  const size_t rowOut = static_cast<size_t>(widthOut) * comps;
  for (int oy = 0; oy < heightOut; ++oy) {
    const Span& ys = ySpans[static_cast<size_t>(oy)];
    // One output row is summed at a time, so no intermediate picture is needed. An input row that
    // straddles two output rows is read for both, with a different weight.
    std::fill(acc.begin(), acc.end(), A(0));
    for (int k = 0; k < ys.mCount; ++k) {
      const float wy = yWeights[static_cast<size_t>(ys.mWeights + k)];
      const T* src = in + static_cast<size_t>(ys.mFirst + k) * rowIn;
      // Filter the input row across, weighted into the accumulator.
      for (int ox = 0; ox < widthOut; ++ox) {
        const Span& xs = xSpans[static_cast<size_t>(ox)];
        A* a = &acc[static_cast<size_t>(ox) * comps];
        const float* wx = &xWeights[static_cast<size_t>(xs.mWeights)];
        const T* p = src + static_cast<size_t>(xs.mFirst) * comps;
        for (int i = 0; i < xs.mCount; ++i, p += comps) {
          // The weight of a pixel is the product of its weights across and down. Reducing 2 x 2 to
          // a single pixel gives four weights of 0.5 * 0.5 = 0.25.
          const A w = static_cast<A>(wx[i]) * wy;
          for (int c = 0; c < comps; ++c) a[c] += w * static_cast<A>(p[c]);
        }
      }
    }
    T* dst = out + static_cast<size_t>(oy) * rowOut;
    for (size_t i = 0; i < rowOut; ++i) dst[i] = ToSample<T, A>(acc[i]);
  }
  return 0;
}

// Relies on the caller to have refused a count of 0, which would otherwise be handled as 4.
template <typename T>
int ScaleAnyComps(int comps, int widthIn, int heightIn, const void* in, int widthOut, int heightOut, void* out) {
  switch (comps) {
    case 1: return ScaleTyped<T, 1>(widthIn, heightIn, in, widthOut, heightOut, out);
    case 2: return ScaleTyped<T, 2>(widthIn, heightIn, in, widthOut, heightOut, out);
    case 3: return ScaleTyped<T, 3>(widthIn, heightIn, in, widthOut, heightOut, out);
    default: return ScaleTyped<T, 4>(widthIn, heightIn, in, widthOut, heightOut, out);
  }
}

}  // namespace

int GlScaleImage(int format, int widthIn, int heightIn, int type, const void* in, int widthOut, int heightOut,
                 void* out) {
  if (widthIn < 0 || heightIn < 0 || widthOut < 0 || heightOut < 0) return GLU_INVALID_VALUE;
  const int comps = ComponentsOfFormat(CvGlFormatFromCode(format));
  if (comps == 0) return GLU_INVALID_ENUM;
  const GLenum glType = CvGlTypeFromCode(type);
  // An empty picture has to return here, before BuildSpans divides by a zero size. The type is
  // still checked, so a bad one is reported whatever the sizes, and neither buffer is touched.
  if (widthIn == 0 || heightIn == 0 || widthOut == 0 || heightOut == 0) {
    switch (glType) {
      case GL_UNSIGNED_BYTE: case GL_BYTE: case GL_UNSIGNED_SHORT: case GL_SHORT:
      case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return 0;
      default: return GLU_INVALID_ENUM;
    }
  }
  // GL_BITMAP ends in the default branch: its pixels are packed bits, not separate samples.
  switch (glType) {
    case GL_UNSIGNED_BYTE: return ScaleAnyComps<uint8_t>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    case GL_BYTE: return ScaleAnyComps<int8_t>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    case GL_UNSIGNED_SHORT: return ScaleAnyComps<uint16_t>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    case GL_SHORT: return ScaleAnyComps<int16_t>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    case GL_UNSIGNED_INT: return ScaleAnyComps<uint32_t>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    case GL_INT: return ScaleAnyComps<int32_t>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    case GL_FLOAT: return ScaleAnyComps<float>(comps, widthIn, heightIn, in, widthOut, heightOut, out);
    default: return GLU_INVALID_ENUM;
  }
}

int GlTextureSize(int size, int* out) {
  int limit = CvGlMaxTextureSize();
  if (limit < 64) limit = 512;
  if (size < 64) {
    *out = 64;
    return 1;
  }
  if (size > limit) size = limit;
  // Wider than int, because doubling towards a size above 2^30 reaches 2^31. A size of 100 ends at
  // 128. With a limit of 3000, a size of 2900 reaches 4096, which is too large, and falls back to
  // 2048.
  int64_t side = 2;
  while (side < size) side *= 2;
  if (side > limit) {
    // A maximum that is not a power of two: stay below it.
    *out = static_cast<int>(side / 2);
    return 0;
  }
  *out = static_cast<int>(side);
  return side == size ? 1 : 0;
}
