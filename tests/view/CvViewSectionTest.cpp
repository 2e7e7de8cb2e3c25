// The document's view section: window data and view blocks per pane, the
// pane type carried by the view-type index, extra stored views skipped.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "core/CvQFile.h"
#include "tests/view/CvQViewTestSupport.h"
#include "view/CvViewSection.h"

namespace view_section_test {

using Bytes = std::vector<uint8_t>;

// Sends view sections through an in-memory file: Write turns panes into bytes, and Read parses
// such bytes, whole or damaged, into other panes. The global error state is cleared before and
// after each test so that a failure provoked in one can't show up in the next.
class ViewSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }

  // The version of the streams Write and Read make.
  int mVersion = 0;

  Bytes Write(CvViewPaneRecord* panes, int count) {
    const int fd = memfd_create("views", 0);
    {
      // The inner scope ends the file object before the descriptor is measured and read back.
      // FlushBuffer must run first, or bytes still in the buffer would be missing from the result.
      CvQFile f(fd);
      f.mVersion = mVersion;
      CvWriteViewSection(f, panes, count);
      f.FlushBuffer();
    }
    // Seeking to the end answers the length, which sizes the buffer. The pread below names its own
    // offset, so no rewind is needed.
    Bytes out(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    close(fd);
    return out;
  }
  // Answers the count read, or the file error code.
  int Read(const Bytes& bytes, CvViewPaneRecord* panes, int count, int64_t* left = nullptr) {
    const int fd = memfd_create("views", 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Writing left the position at the end; without this the reader would start there and find
    // nothing.
    lseek(fd, 0, SEEK_SET);
    int answer;
    try {
      CvQFile f(fd);
      f.mVersion = mVersion;
      answer = CvReadViewSection(f, panes, count);
      // Reached only when reading succeeds: after a file error *left keeps its earlier value.
      if (left != nullptr) *left = f.BytesLeft();
    } catch (const CvFileError& e) {
      answer = e.code;
    }
    close(fd);
    return answer;
  }
};

TEST_F(ViewSectionTest, PanesRoundTripWithTheirTypes) {
  for (int version : {-101, -5, -4}) {
    mVersion = version;
    CvViewFixture a, b;
    a.view.SetDistance(12.5);
    a.view.SetDisplayMode(3);
    b.view.SetDistance(7.0);
    CvViewPaneRecord panes[2];
    panes[0] = {0x11, {1, 2, 300, 200}, 1052, &a.view};
    panes[1] = {0x22, {5, 6, 700, 500}, 1055, &b.view};
    const Bytes bytes = Write(panes, 2);
    // The count fills the first four bytes and the frame word the next four, high byte first, so
    // the small values 2 and 0x11 land in bytes 3 and 7.
    EXPECT_EQ(bytes[3], 2);
    EXPECT_EQ(bytes[7], 0x11);
    CvViewFixture c, d;
    CvViewPaneRecord back[2];
    back[0].mView = &c.view;
    back[1].mView = &d.view;
    int64_t left = -1;
    ASSERT_EQ(Read(bytes, back, 2, &left), 2) << version;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(back[0].mFrameWord, 0x11);
    EXPECT_EQ(back[1].mPlacement[2], 700);
    EXPECT_EQ(back[0].mPaneType, 1052);
    EXPECT_EQ(back[1].mPaneType, 1055);
    EXPECT_EQ(c.view.GetDistance(), 12.5);
    EXPECT_EQ(c.view.GetDisplayMode(), 3);
    EXPECT_EQ(d.view.GetDistance(), 7.0);

    // A main view with one pane takes the first and skips the rest.
    CvViewFixture e;
    CvViewPaneRecord one[1];
    one[0].mView = &e.view;
    // The answer is the number of views stored, 2, not the number of panes filled. No bytes left
    // over shows that the second view was read past, not abandoned.
    ASSERT_EQ(Read(bytes, one, 1, &left), 2) << version;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(e.view.GetDistance(), 12.5);
  }
}

TEST_F(ViewSectionTest, DamagedSectionsFail) {
  mVersion = -5;
  CvViewFixture a;
  CvViewPaneRecord panes[1] = {{0, {0, 0, 10, 10}, 1050, &a.view}};
  const Bytes bytes = Write(panes, 1);
  CvViewFixture b;
  CvViewPaneRecord back[1];
  back[0].mView = &b.view;
  Bytes huge = bytes;
  // Byte 0 is the high byte of the count, so a count of 1 becomes 0x10000001, far more views than
  // the data holds.
  huge[0] = 0x10;
  EXPECT_EQ(Read(huge, back, 1), kCvFileDamaged);
  // Tries every shorter length, from empty to one byte short. Reading with no panes covers the
  // path that skips stored views, and reading with one covers the path that fills them.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_EQ(Read(part, back, 0), kCvFileDamaged) << cut;
    EXPECT_EQ(Read(part, back, 1), kCvFileDamaged) << cut;
  }
}

}  // namespace view_section_test
