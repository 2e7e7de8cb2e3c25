// Sorting the cost records of the polygon reduction.
//
// Many lines of a regular mesh cost exactly the same, and the order among
// them decides which collapse comes first, so the reduced mesh depends on
// the exact permutation the sort leaves equal costs in. CvMSortCollapseCosts
// gives the very permutation of std::sort with CompareCollapseCost (the
// introsort of the C++ library shipped with our compiler: median of
// three into the first slot, unguarded partition, heap sort past twice the
// binary logarithm of the size in depth, one insertion sort over runs of at
// most 16 at the end), only faster: the partition reads in blocks without
// branching on each comparison, and the parts that the first partitions
// leave apart are sorted on a few threads.
#pragma once

#include "core/CvMMeshObj.h"

// Sorts [first, last) cheapest first, ties exactly as std::sort leaves them;
// `parts` threads at most (1: on the calling thread only).
void CvMSortCollapseCosts(CvMCollapseCost* first, CvMCollapseCost* last, int parts);
