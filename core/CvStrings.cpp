/*
 * Looks up texts by binary search, so the table must be sorted by ascending id.
 */
#include "core/CvStrings.h"

#include <algorithm>

namespace cvstrings_detail {
extern const CvStringEntry kStringTable[];
extern const int kStringCount;
}  // namespace cvstrings_detail

const char* CvLoadString(int id) {
  using namespace cvstrings_detail;
  const CvStringEntry* end = kStringTable + kStringCount;
  const CvStringEntry* it =
      std::lower_bound(kStringTable, end, id, [](const CvStringEntry& e, int key) { return e.id < key; });
  // A missing id lands on the next larger entry or on the end.
  return (it != end && it->id == id) ? it->text : nullptr;
}
