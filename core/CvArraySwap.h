// Exchanging what two growable arrays hold: counts, capacities and storage
// change places, nothing is copied and no memory is taken.
#pragma once

#include <utility>

#include "core/CvArray.h"

template <typename T>
void CvSwapArrays(CvArray<T>& a, CvArray<T>& b) {
  std::swap(a.mCount, b.mCount);
  std::swap(a.mCapacity, b.mCapacity);
  std::swap(a.mInitCapacity, b.mInitCapacity);
  std::swap(a.mItems, b.mItems);
}
