// How many slots an element pool has given back: a guess of elements kept
// from an earlier read (CvMListOrder) may read them only while nothing was
// given back since, or after asking the pool whether each is in use.
#pragma once

#include <cstdint>

class CvMBlockPool;

// The releases of the vertex, line or face pool so far (0 for any other
// pool). An element seen in use when the count read N is still the same
// element, in use, while the count reads N. Releases into one pool come
// from one thread at a time; any thread may read the count.
uint64_t CvMPoolReleases(const CvMBlockPool& pool);
