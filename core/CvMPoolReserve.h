// Fresh pool memory asked for ahead of a known burst of element takes.
#pragma once

#include <initializer_list>

#include "core/CvMElement.h"

struct CvMSlotNeed {
  const CvMBlockPool* mPool;
  int mCount;  // takes to come; zero or less asks for nothing
};

// Makes room in one chunk for the blocks the pools will need for `needs`
// beyond their free slots and spare blocks, and has the helper thread fault
// that room's pages in from now on, ahead of the takes: the kernel clears
// them on another core while this one does other work. The blocks are then
// carved from that room in address order.
void CvMReserveSlots(std::initializer_list<CvMSlotNeed> needs);

// The same for a burst of vertices, lines and faces (a whole-mesh edit that
// copies every element for undo calls it before it starts).
inline void CvMReserveElementSlots(int vertices, int lines, int faces) {
  CvMReserveSlots({{&CvMBlockPool::VertexPool(), vertices},
                   {&CvMBlockPool::LinePool(), lines},
                   {&CvMBlockPool::FacePool(), faces}});
}

// The fillers of a large reservation, beside the helper that follows the
// carving.
inline constexpr int kCvMPoolFillers = 3;

// The page helpers: how many run now, and the end of them (each ends by
// itself at the end of the chunk or room it serves, when a newer one takes
// over, and at process exit; a later chunk or reservation starts new ones).
int CvMPoolHelperCount();
void CvMStopPoolHelpers();
