// The list helpers the mesh's exchange (CvMMeshObjUndo.cpp) and its undo ring (CvMMeshObjUndoRing.cpp) share.
#pragma once

#include "core/CvMElement.h"

namespace CvMUndoLists {

// i modulo n, in 0..n-1 for negative i as well (ring positions).
inline int Wrap(int i, int n) { return ((i % n) + n) % n; }

// The sentinel a list's elements hang after.
template <class T>
CvMElement& Head(CvMElementList<T>* list) {
  return *list->Sentinel();
}

}  // namespace CvMUndoLists
