// The one way a scene object makes a copy of itself.
#pragma once

#include <new>

#include "core/CvErrorState.h"
#include "core/CvMObject.h"

// A new object of class T holding a copy of `source`, clean for undo. Null
// when an error is already pending, memory runs out, or the copy leaves an
// error pending (the error stays for the caller).
template <class T>
CvMObject* CvCloneObject(T* source) {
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
  copy->SetUndoState(kCvObjClean);
  return copy;
}
