// Frame folders and a scripted dialog sink for the movie writer tests.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "core/CvDialog.h"
#include "core/CvJpeg.h"
#include "support/Bytes.h"

namespace movietest {

namespace fs = std::filesystem;
using Pixel = std::array<uint8_t, 3>;
using PixelFn = std::function<Pixel(int frame, int x, int y)>;  // y from the top

// Message boxes by text; value dialogs answered from a script.
class ScriptedSink : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { mTexts.push_back(text); }
  void ShowDialog(int) override {}
  int RunDialog(int dialogId, CvDialogData& data) override {
    mDialogs.push_back(dialogId);
    mSeen = data;
    if (mAnswer != kCvAnswerOk) return mAnswer;
    for (const auto& [name, value] : mValues) data.Set(name, value);
    return kCvAnswerOk;
  }
  std::vector<std::string> mTexts;
  std::vector<int> mDialogs;
  CvDialogData mSeen;
  int mAnswer = kCvAnswerOk;
  std::map<std::string, double> mValues;
};

// A frame's pattern: every frame and pixel differs from its neighbours.
inline Pixel Pattern(int frame, int x, int y) {
  return {static_cast<uint8_t>(x * 16 + frame * 40), static_cast<uint8_t>(y * 24 + frame * 7),
          static_cast<uint8_t>((x + y) * 9 + 200 - frame * 30)};
}

// A smooth pattern that a JPEG keeps within a few levels.
inline Pixel Smooth(int frame, int x, int y) {
  return {static_cast<uint8_t>(60 + frame * 20), static_cast<uint8_t>(100 + x), static_cast<uint8_t>(150 + y)};
}

// A JPEG made of frame `frame` of the smooth pattern (w x h, its row 0 the
// bottom): it decodes to that size, each channel within `tolerance` levels.
inline void ExpectSmoothJpeg(const std::vector<uint8_t>& jpeg, int frame, int w, int h, int tolerance) {
  int jw = 0, jh = 0;
  uint8_t* pixels = nullptr;
  ASSERT_EQ(LoadJpegToRgbaFromMemory(jpeg.data(), jpeg.size(), &jw, &jh, &pixels), 1);
  const std::unique_ptr<uint8_t, decltype(&std::free)> owned(pixels, &std::free);
  ASSERT_EQ(jw, w);
  ASSERT_EQ(jh, h);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Pixel p = Smooth(frame, x, y);
      const uint8_t* d = pixels + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(d[c] - p[static_cast<size_t>(c)]));
    }
  EXPECT_LE(worst, tolerance) << "frame " << frame;
}

class MovieFolderTest : public packagetest::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    mFrames = mRoot / "frames";
    fs::create_directory(mFrames);
    mOldSink = CvSetDialogSink(&mSink);
  }
  void TearDown() override {
    CvSetDialogSink(mOldSink);
    TempFolderTest::TearDown();
  }
  // Frames 1000 .. 1000 + count - 1 of w x h.
  void MakeFrames(int count, int w, int h, const PixelFn& pixel = Pattern) {
    for (int i = 0; i < count; ++i) MakeFrame(i, w, h, pixel);
  }
  // Written straight through libpng (no sync per file, so a thousand
  // frames take little time).
  void MakeFrame(int i, int w, int h, const PixelFn& pixel = Pattern) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Pixel p = pixel(i, x, y);
        std::memcpy(&rgb[(static_cast<size_t>(y) * w + x) * 3], p.data(), 3);
      }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(w);
    png.height = static_cast<png_uint_32>(h);
    png.format = PNG_FORMAT_RGB;
    const fs::path path = mFrames / (std::to_string(1000 + i) + ".png");
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), w * 3, nullptr));
  }
  // The folder's entries other than the frames (temporary files left over).
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path mFrames;
  ScriptedSink mSink;
  CvDialogSink* mOldSink = nullptr;
};

using testsupport::Le16;
using testsupport::Le32;

}  // namespace movietest
