/*
 * Checks how the array template grows, reserves, removes and initialises its slots. The growth and
 * reservation tests send the array's allocations through a hook that counts requests and can be
 * told to refuse them, so they see both how often storage was asked for and what survives a
 * refusal. The hook is static in CvArray<int> and the counters are globals, so both tests reset
 * them at their end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/CvArray.h"

namespace array_test {

struct Flagged {
  double m[4] = {1, 2, 3, 4};
  unsigned char mFlag = 0;
};

int gAllocs = 0;
bool gFail = false;
void* CountingAlloc(size_t n) {
  if (gFail) return nullptr;
  ++gAllocs;
  return std::malloc(n);
}

TEST(CvArrayTest, GrowsByDoublingFromTwiceTheInitialCapacity) {
  CvArray<int>::sAllocHook = CountingAlloc;
  gAllocs = 0;
  CvArray<int> a;  // capacity 5
  EXPECT_EQ(a.mCapacity, 5);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(a.Add(i));
  // The first Add asks for 10 slots, twice the initial 5, so ten items cost one request.
  EXPECT_EQ(gAllocs, 1);
  EXPECT_EQ(a.mCapacity, 10);
  ASSERT_TRUE(a.Add(10));
  EXPECT_EQ(gAllocs, 2);
  EXPECT_EQ(a.mCapacity, 20);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(a.Get(i), i);

  a.Clear();
  EXPECT_EQ(a.mItems, nullptr);
  EXPECT_EQ(a.mCapacity, 5);
  ASSERT_TRUE(a.Add(7));
  EXPECT_EQ(a.mCapacity, 10);

  int* items = a.mItems;
  int count = a.mCount;
  int capacity = a.mCapacity;
  // Fills the last free slot, so that the next Add has to grow and meets the refusing hook.
  for (int i = a.mCount; i < a.mCapacity; ++i) a.Add(i);
  gFail = true;
  count = a.mCount;
  EXPECT_FALSE(a.Add(99));
  EXPECT_EQ(a.mCount, count);
  EXPECT_EQ(a.mCapacity, capacity);
  EXPECT_NE(a.mItems, nullptr);
  (void)items;
  gFail = false;
  CvArray<int>::sAllocHook = nullptr;

  CvArray<int> zero(0);
  EXPECT_EQ(zero.mInitCapacity, 5);
}

TEST(CvArrayTest, ReserveMakesRoomSoThatAddsCannotFailAndKeepsTheItemsWhenItCannotGrow) {
  CvArray<int>::sAllocHook = CountingAlloc;
  gAllocs = 0;
  CvArray<int> a;  // capacity 5
  ASSERT_TRUE(a.Add(1));
  const int before = gAllocs;
  ASSERT_TRUE(a.Reserve(30));
  EXPECT_GE(a.mCapacity - a.mCount, 30);
  EXPECT_EQ(gAllocs, before + 1);  // one growth, not one per doubling
  const int allocs = gAllocs;
  gFail = true;
  // With the hook refusing, an Add that needed new storage would return false.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(a.Add(i));
  EXPECT_EQ(gAllocs, allocs);
  EXPECT_TRUE(a.Reserve(0));
  EXPECT_FALSE(a.Reserve(1000));
  EXPECT_EQ(a.mCount, 31);
  EXPECT_EQ(a.Get(0), 1);
  EXPECT_EQ(a.Get(30), 29);
  gFail = false;
  CvArray<int>::sAllocHook = nullptr;
}

TEST(CvArrayTest, RemoveFirstOccurrenceKeepsOrder) {
  int x = 1, y = 2, z = 3;
  CvArray<int*> a;
  EXPECT_FALSE(a.Remove(&x));
  a.Add(&x);
  a.Add(&y);
  a.Add(&x);
  a.Add(&z);
  EXPECT_TRUE(a.Remove(&x));
  ASSERT_EQ(a.mCount, 3);
  EXPECT_EQ(a[0], &y);
  EXPECT_EQ(a[1], &x);
  EXPECT_EQ(a[2], &z);
  EXPECT_FALSE(a.Remove(nullptr));
}

TEST(CvArrayTest, NewSlotsAreDefaultConstructed) {
  CvArray<Flagged> a;
  Flagged f;
  f.mFlag = 7;
  a.Add(f);
  EXPECT_EQ(a[0].mFlag, 7);
  // Slots past the count hold no item yet, but their members must already have their defaults.
  for (int i = 1; i < a.mCapacity; ++i) EXPECT_EQ(a.mItems[i].mFlag, 0);
}

}  // namespace array_test
