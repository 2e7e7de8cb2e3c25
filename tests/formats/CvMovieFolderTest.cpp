/*
 * Tests the listing of a movie's frame files and the pipeline that prepares items ahead and hands
 * them over one by one in order. The callbacks share counters under a mutex, from which the tests
 * read how far preparing ran ahead of consuming.
 */
#include "formats/CvMovieFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PackageTestSupport.h"

namespace movie_folder_test {

namespace fs = std::filesystem;

class MovieFolder : public packagetest::TempFolderTest {};

TEST_F(MovieFolder, ListsPngFramesByNumberOnly) {
  for (const char* name : {"1010.png", "999.PNG", "1002.png", "1000.png", "1001.bmp", "notes.txt", "png"})
    packagetest::WriteAll(mRoot / name, {'x'});
  fs::create_directory(mRoot / "1003.png");  // a folder, not a frame
  std::vector<std::string> names;
  for (const fs::path& p : CvListMovieFrames(mRoot)) names.push_back(p.filename().string());
  // Sorted as numbers, 999 comes before 1000, which a text sort would reverse. The extension
  // matches in either case, and a file named just "png" has none.
  EXPECT_EQ(names, (std::vector<std::string>{"999.PNG", "1000.png", "1002.png", "1010.png"}));
  EXPECT_TRUE(CvListMovieFrames(mRoot / "missing").empty());
}

TEST(MoviePipeline, HandsItemsOverInOrderAndStopsWhenAsked) {
  struct Case {
    int n, threads, window, stopAt;
  };
  // The cases cover several threads, a single one with no room ahead, an early stop, and more
  // threads than items.
  for (const Case c : {Case{50, 4, 8, -1}, Case{7, 1, 1, -1}, Case{40, 3, 6, 12}, Case{3, 8, 16, -1}}) {
    std::mutex mutex;
    int prepared = 0;
    std::vector<int> order;
    int aheadMost = 0;
    const int consumed = CvMoviePipeline<std::vector<int>>(
        c.n, c.threads, c.window,
        [&](int i, std::vector<int>& item) {
          item.assign(3, i);
          std::lock_guard<std::mutex> lock(mutex);
          ++prepared;
          // order.size() is the number of items consumed so far, so the difference is how far
          // ahead item i is being prepared.
          aheadMost = std::max(aheadMost, i - static_cast<int>(order.size()));
        },
        [&](int i, std::vector<int>& item) {
          EXPECT_EQ(item, std::vector<int>(3, i));
          std::lock_guard<std::mutex> lock(mutex);
          order.push_back(i);
          return i != c.stopAt;
        });
    // The item that asks for the stop counts as consumed: stopping at 12 gives 13.
    const int expected = c.stopAt < 0 ? c.n : c.stopAt + 1;
    EXPECT_EQ(consumed, expected);
    ASSERT_EQ(static_cast<int>(order.size()), expected);
    for (int i = 0; i < expected; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_LT(aheadMost, std::max(c.window, c.threads)) << "items prepared too far ahead";
    if (c.stopAt >= 0) {
      // Items already under way when the stop comes may still be finished, here up to 13 + 6 = 19.
      EXPECT_LE(prepared, c.stopAt + 1 + std::max(c.window, c.threads));
    }
  }
}

// A consumer that throws ends the pipeline: its threads stop and are
// joined, and the exception reaches the caller.
TEST(MoviePipeline, AConsumerThatThrowsEndsTheThreads) {
  for (int threads : {1, 4}) {
    int consumed = 0;
    EXPECT_THROW(CvMoviePipeline<int>(
                     100, threads, 8, [](int i, int& item) { item = i; },
                     [&](int i, int& item) {
                       EXPECT_EQ(item, i);
                       if (i == 5) throw std::runtime_error("disk gone");
                       ++consumed;
                       return true;
                     }),
                 std::runtime_error);
    // Item 5 throws before it is counted, which leaves items 0 to 4.
    EXPECT_EQ(consumed, 5) << threads << " threads";
  }
}

}  // namespace movie_folder_test
