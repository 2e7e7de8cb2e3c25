#include "core/CvHugeMem.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

// Blocks come aligned to a huge page and whole; one given back serves the
// next request it fits (the smallest that fits), and a larger request gets
// a block of its own.
TEST(HugeMemTest, GivenBackBlocksServeTheNextRequestThatFits) {
  CvHugeReleaseKept();
  size_t big = 0, small = 0;
  void* a = CvHugeTake(3 * kCvHugePage + 5, &big);
  void* b = CvHugeTake(100, &small);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kCvHugePage, 0u);
  EXPECT_EQ(big, 4 * kCvHugePage);
  EXPECT_EQ(small, kCvHugePage);
  std::memset(a, 0x5a, big);  // the whole capacity is usable
  CvHugeGiveBack(a, big);
  CvHugeGiveBack(b, small);

  size_t got = 0;
  void* c = CvHugeTake(kCvHugePage / 2, &got);
  EXPECT_EQ(c, b) << "the smallest kept block that fits";
  void* d = CvHugeTake(2 * kCvHugePage, &got);
  EXPECT_EQ(d, a);
  EXPECT_EQ(got, big);
  EXPECT_EQ(static_cast<unsigned char*>(d)[big - 1], 0x5a) << "kept blocks are not cleared";
  size_t huge = 0;
  void* e = CvHugeTake(8 * kCvHugePage, &huge);
  EXPECT_NE(e, a);
  EXPECT_EQ(huge, 8 * kCvHugePage);
  for (auto [p, n] : {std::pair{c, small}, std::pair{d, big}, std::pair{e, huge}}) CvHugeGiveBack(p, n);
}

// An array of the store goes back to it when it goes: the next array of
// that size reuses its pages.
TEST(HugeMemTest, ArrayGivesItsBlockBackWhenItGoes) {
  CvHugeReleaseKept();
  int64_t* first = nullptr;
  {
    CvHugeArray<int64_t> a(300000);
    first = a.get();
    ASSERT_NE(first, nullptr);
    first[299999] = 7;  // the whole count is usable
    first[199999] = 9;
  }
  CvHugeArray<int64_t> b(200000);
  EXPECT_EQ(b.get(), first);
  EXPECT_EQ(b.get()[199999], 9) << "kept blocks are not cleared";
  CvHugeArray<int64_t> c(200000);
  EXPECT_NE(c.get(), first);
}

// Blocks of plain pages and of huge pages are kept apart: a block given
// back serves only the next request for its own kind of pages.
TEST(HugeMemTest, KeptBlocksServeOnlyTheirOwnKindOfPages) {
  CvHugeReleaseKept();
  size_t plainHeld = 0, hugeHeld = 0;
  void* plain = CvHugeTake(kCvHugePage, &plainHeld, CvPageKind::kPlain);
  void* huge = CvHugeTake(kCvHugePage, &hugeHeld, CvPageKind::kHuge);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % kCvHugePage, 0u);
  CvHugeGiveBack(plain, plainHeld, CvPageKind::kPlain);
  CvHugeGiveBack(huge, hugeHeld, CvPageKind::kHuge);
  size_t got = 0;
  void* again = CvHugeTake(100, &got, CvPageKind::kHuge);
  EXPECT_EQ(again, huge);
  CvHugeGiveBack(again, got, CvPageKind::kHuge);
  {
    CvHugeArray<int64_t> a(1000, CvPageKind::kPlain);
    EXPECT_EQ(static_cast<void*>(a.get()), plain);
  }
  void* plainAgain = CvHugeTake(100, &got, CvPageKind::kPlain);
  EXPECT_EQ(plainAgain, plain) << "the array gave it back as plain pages";
  CvHugeGiveBack(plainAgain, got, CvPageKind::kPlain);
  CvHugeReleaseKept();
}

// A vector grown item by item keeps its items as it moves from the heap to
// the store's blocks, and the block it ends in goes back whole when it
// goes: the next request that fits is served by it, at its full size.
TEST(HugeMemTest, AllocatorGrowsVectorsThroughTheStore) {
  CvHugeReleaseKept();
  const char* held = nullptr;
  size_t bytes = 0;
  {
    std::vector<int64_t, CvHugeAllocator<int64_t>> v;
    for (int64_t i = 0; i < 600000; ++i) v.push_back(i * 3);
    for (int64_t i = 0; i < 600000; i += 997) ASSERT_EQ(v[static_cast<size_t>(i)], i * 3);
    held = reinterpret_cast<const char*>(v.data());
    bytes = v.capacity() * sizeof(int64_t) + CvHugeAllocator<int64_t>::kHead;
  }
  size_t got = 0;
  void* block = CvHugeTake(bytes, &got);
  EXPECT_EQ(static_cast<const char*>(block) + CvHugeAllocator<int64_t>::kHead, held);
  EXPECT_EQ(got, CvHugeRound(bytes));
  CvHugeGiveBack(block, got);
  CvHugeReleaseKept();
}

// A request that no kept block fits is served by one block that starts with
// the pages of the kept blocks, largest first, their contents in place, and
// goes on with fresh pages; given back, it serves later requests whole.
TEST(HugeMemTest, KeptBlocksTooSmallAreJoinedIntoTheNextLargerRequest) {
  CvHugeReleaseKept();
  size_t heldA = 0, heldB = 0;
  auto* a = static_cast<unsigned char*>(CvHugeTake(2 * kCvHugePage, &heldA));
  auto* b = static_cast<unsigned char*>(CvHugeTake(kCvHugePage, &heldB));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0xa1, heldA);
  std::memset(b, 0xb2, heldB);
  CvHugeGiveBack(b, heldB);
  CvHugeGiveBack(a, heldA);

  size_t got = 0;
  auto* joined = static_cast<unsigned char*>(CvHugeTake(5 * kCvHugePage, &got));
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(joined) % kCvHugePage, 0u);
  EXPECT_EQ(got, 5 * kCvHugePage);
  EXPECT_EQ(joined[0], 0xa1) << "the larger kept block comes first";
  EXPECT_EQ(joined[2 * kCvHugePage - 1], 0xa1);
  EXPECT_EQ(joined[2 * kCvHugePage], 0xb2);
  EXPECT_EQ(joined[3 * kCvHugePage - 1], 0xb2);
  EXPECT_EQ(joined[3 * kCvHugePage], 0) << "fresh pages after them";
  EXPECT_EQ(joined[5 * kCvHugePage - 1], 0);
  joined[5 * kCvHugePage - 1] = 7;  // the whole capacity is usable
  size_t other = 0;
  // The joined blocks left the store: the next request gets fresh, cleared
  // pages (their old addresses may well be handed out again).
  auto* small = static_cast<unsigned char*>(CvHugeTake(100, &other));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small[0], 0) << "the joined blocks left the store";
  EXPECT_EQ(small[other - 1], 0);
  CvHugeGiveBack(small, other);
  CvHugeGiveBack(joined, got);
  size_t again = 0;
  EXPECT_EQ(CvHugeTake(4 * kCvHugePage, &again), joined);
  EXPECT_EQ(again, got);
  CvHugeGiveBack(joined, again);
  CvHugeReleaseKept();
}

// Only blocks of the requested kind are joined; when the kept ones reach
// past the request, the block is as large as they are.
TEST(HugeMemTest, JoiningTakesOnlyTheRequestedKindAndKeepsWholeBlocks) {
  CvHugeReleaseKept();
  size_t plainHeld = 0, heldA = 0, heldB = 0;
  void* plain = CvHugeTake(kCvHugePage, &plainHeld, CvPageKind::kPlain);
  void* a = CvHugeTake(2 * kCvHugePage, &heldA);
  void* b = CvHugeTake(2 * kCvHugePage, &heldB);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  CvHugeGiveBack(plain, plainHeld, CvPageKind::kPlain);
  CvHugeGiveBack(a, heldA);
  CvHugeGiveBack(b, heldB);
  size_t got = 0;
  void* joined = CvHugeTake(3 * kCvHugePage, &got);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(got, 4 * kCvHugePage) << "two whole kept blocks";
  size_t plainAgain = 0;
  EXPECT_EQ(CvHugeTake(100, &plainAgain, CvPageKind::kPlain), plain) << "the plain block stayed kept";
  CvHugeGiveBack(plain, plainAgain, CvPageKind::kPlain);
  CvHugeGiveBack(joined, got);
  CvHugeReleaseKept();
}

// A fault-in request waits while a mapping change is held and goes on once
// it ends; a change taken while none is under way goes through at once,
// and changes nest.
TEST(HugeMemTest, FaultInWaitsForAHeldMappingChange) {
  void* block = CvHugeMap(kCvHugePage);
  ASSERT_NE(block, nullptr);
  std::atomic<int> done{0};
  std::thread request;
  {
    const CvHugeMappingChange outer;
    {
      const CvHugeMappingChange inner;
    }
    request = std::thread([&] {
      CvHugeFaultIn(block, kCvHugePage);
      done.store(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0) << "a request started under a held change";
  }
  request.join();
  EXPECT_EQ(done.load(), 1);
  static_cast<char*>(block)[kCvHugePage - 1] = 1;  // the block is still whole and writable
  CvHugeUnmap(block, kCvHugePage);
}

// A child forked while its thread holds a change holds just that change:
// once it lets the change go, requests and the store work in it. (Counting
// the parent's changes, or none, would leave its requests waiting for
// ever; the alarm ends such a child instead of leaving it behind.)
TEST(HugeMemTest, AChildForkedUnderAChangeGoesOnOnceItLetsItGo) {
  void* block = CvHugeMap(kCvHugePage);
  ASSERT_NE(block, nullptr);
  size_t capacity = 0;
  CvHugeGiveBack(CvHugeTake(kCvHugePage, &capacity), capacity);  // a kept block for the child
  pid_t child = -1;
  {
    const CvHugeMappingChange held;
    child = fork();
    if (child == 0) alarm(60);
  }
  if (child == 0) {
    CvHugeFaultIn(block, kCvHugePage);
    static_cast<char*>(block)[0] = 1;
    size_t held = 0;
    void* taken = CvHugeTake(kCvHugePage, &held);
    CvHugeGiveBack(taken, held);
    CvHugeUnmap(block, kCvHugePage);
    _exit(taken != nullptr ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child did not finish";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  CvHugeUnmap(block, kCvHugePage);
}
