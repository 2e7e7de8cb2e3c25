// The one way a scene object makes a copy of itself.
#pragma once

#include <new>

#include "core/CvErrorState.h"
#include "core/CvMObject.h"

// A new T holding a copy of `source` made by its CopyTo. Null when an error
// is already pending, memory runs out, or the copy leaves an error pending
// (the error stays for the caller; no part of the copy is left).
template <class T>
T* CvNewCopy(T* source) {
  if (CvPending()) return nullptr;
  T* copy = new (std::nothrow) T();
  if (copy == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  source->CopyTo(copy);
  if (CvPending()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// A new object of class T holding a copy of `source`, clean for undo; null
// as CvNewCopy says.
template <class T>
CvMObject* CvCloneObject(T* source) {
  T* copy = CvNewCopy(source);
  if (copy != nullptr) copy->SetUndoState(kCvObjClean);
  return copy;
}
