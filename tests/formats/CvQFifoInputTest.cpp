// The format readers given a FIFO where a file is expected: each refuses it
// at once as a file it cannot open, and none waits for a writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackage.h"
#include "tests/core/FifoProbe.h"

namespace fifo_input_test {

TEST(FormatsFifo, EveryReaderRefusesAFifoAtOnce) {
  fifoprobe::FifoFolder folder;
  const std::filesystem::path fifo = folder.Fifo();
  // A refusal counts in two forms: a negative result with the picture still empty, or a
  // CvFileError whose code is kCvFileCannotOpen. An error with another code fails the reader, so a
  // FIFO reported as, say, a damaged file is noticed here.
  auto thumbnail = [&](const char* ext) {
    std::string title = "t", description = "d";
    CvDibSection picture;
    try {
      return LoadFileThumbnail(fifo, ext, title, description, picture, 32) < 0 && picture.IsNull();
    } catch (const CvFileError& e) {
      return e.code == kCvFileCannotOpen;
    }
  };
  struct Reader {
    const char* name;
    std::function<bool()> refuses;
  };
  const Reader readers[] = {
      {"file kind", [&] { return CvDetectKindOfPath(fifo) == -1; }},
      {"package thumbnails",
       [&] {
         std::string title, description;
         CvDibSection picture;
         return ReadPackageThumbs(fifo, title, description, picture) < 0;
       }},
      {"PNG thumbnail", [&] { return thumbnail("png"); }},
      {"JPEG thumbnail", [&] { return thumbnail("jpg"); }},
      {"BMP thumbnail", [&] { return thumbnail("bmp"); }},
      {"GIF thumbnail", [&] { return thumbnail("gif"); }},
      {"document thumbnail", [&] { return thumbnail("qzt"); }},
      {"animation thumbnail", [&] { return thumbnail("qzg"); }},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    // Set only from inside the probe, so it stays false unless the reader ran to its end and
    // refused.
    bool refused = false;
    EXPECT_TRUE(fifoprobe::FinishesQuickly(fifo, [&] { refused = r.refuses(); }));
    EXPECT_TRUE(refused);
    // Drops the error state one reader may leave behind, so that the next starts from a clear one.
    CvClearError();
  }
  // Refusing must also leave the path alone: after eight readers it is still a FIFO.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace fifo_input_test
