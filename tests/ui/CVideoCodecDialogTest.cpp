/*
 * Drives the codec dialog through `CAviWriter::ChooseCompressor` on a folder holding one small PNG
 * frame. The fixture writes the frame first, because the dialog shows its size and the job takes
 * its dimensions from it. Each step queues a script, opens the dialog with a fresh writer, then
 * checks what the script saw and what reached the writer.
 */
#include "support/TempFolder.h"
#include "ui/CVideoCodecDialog.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "DialogTestSupport.h"
#include "formats/CAviWriter.h"

namespace video_codec_dialog_test {

using namespace dlgtest;
namespace fs = std::filesystem;

class VideoCodecDialog : public DialogTest {
 protected:
  void SetUp() override {
    // The base part installs the dialog sink, preferences and refusal counter that
    // `ChooseCompressor` and the scripts rely on.
    DialogTest::SetUp();
    // One 12 x 8 frame, the size the dialog shows.
    std::vector<uint8_t> rgb(12 * 8 * 3, 128);
    png_image png;
    // libpng's simplified interface expects the structure zeroed and its version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 12;
    png.height = 8;
    png.format = PNG_FORMAT_RGB;
    // The row stride is 12 x 3 = 36 bytes, with no padding. If writing fails, googletest skips the
    // test body.
    ASSERT_TRUE(png_image_write_to_file(&png, (mFolder / "1000.png").c_str(), 0, rgb.data(), 12 * 3, nullptr));
  }
  // Must stay declared before `mFolder`, which is initialised from it; members are built in
  // declaration order.
  testsupport::TempFolder mTempFolder{"codectest"};
  const fs::path mFolder = mTempFolder.Path();
};

TEST_F(VideoCodecDialog, MotionJpegEnablesTheQualityAndTheChoiceReachesTheWriter) {
  bool qualityAtStart = true, qualityAfter = false, dibAtStart = false;
  std::string size;
  OnDialog([&](CTableDialog* d) {
    dibAtStart = d->IsChecked(CVideoCodecDialog::kDibRadio);
    // Read before the radio is chosen, to catch the edit while the uncompressed codec is still
    // selected.
    qualityAtStart = d->FindItem(CVideoCodecDialog::kQualityEdit)->IsEnabled();
    size = d->GetItemText(CVideoCodecDialog::kSizeText);
    ChooseRadio(d, CVideoCodecDialog::kMjpegRadio);
    qualityAfter = d->FindItem(CVideoCodecDialog::kQualityEdit)->IsEnabled();
    Type(d, CVideoCodecDialog::kQualityEdit, "75");
    PressOk(d);
  });
  CAviWriter job;
  ASSERT_EQ(job.ChooseCompressor(mFolder), 1);
  EXPECT_TRUE(dibAtStart);
  EXPECT_FALSE(qualityAtStart);
  EXPECT_TRUE(qualityAfter);
  EXPECT_EQ(size, "畫面 12 x 8");
  EXPECT_EQ(job.mCodec, kAviCodecMjpeg);
  EXPECT_EQ(job.mQuality, 75);
  EXPECT_EQ(job.mWidth, 12);
  EXPECT_EQ(job.mHeight, 8);

  // The next time starts from that choice; a quality out of range is
  // refused, and Cancel chooses nothing.
  bool mjpegAtStart = false;
  std::string qualityShown;
  OnDialog([&](CTableDialog* d) {
    mjpegAtStart = d->IsChecked(CVideoCodecDialog::kMjpegRadio);
    qualityShown = d->GetItemText(CVideoCodecDialog::kQualityEdit);
    Type(d, CVideoCodecDialog::kQualityEdit, "101");
    PressOk(d);
  });
  // A new writer carries nothing over from the first, so the codec and quality 75 shown in the
  // dialog come from outside the job object.
  CAviWriter again;
  // 101 is refused, the script's end cancels, and the answer is 0 instead of 1.
  EXPECT_EQ(again.ChooseCompressor(mFolder), 0);
  EXPECT_TRUE(mjpegAtStart);
  EXPECT_EQ(qualityShown, "75");
  EXPECT_EQ(refusals, 1);

  OnDialog([&](CTableDialog* d) {
    ChooseRadio(d, CVideoCodecDialog::kDibRadio);
    PressOk(d);
  });
  CAviWriter dib;
  ASSERT_EQ(dib.ChooseCompressor(mFolder), 1);
  EXPECT_EQ(dib.mCodec, kAviCodecDib);
}

}  // namespace video_codec_dialog_test
