// Small walking and bookkeeping helpers shared by the mesh's topology,
// connectivity and selection code.
#pragma once

#include <cstdint>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"
#include "core/CvMWalk.h"

namespace cvwalk {

// A rule of a mesh operation found broken: the operation is refused (error
// state set, the command rolls back) rather than the program ended; the
// assertion text keeps the place for the report. A failure already pending
// is kept.
inline void Refuse(const char* file, int line) {
  if (CvPending()) return;
  CvSetAssertText(file, line);
  CvSetError(kCvErrUnknownFailure);
}

// Marks are taken "next, read, next", so the caller that comes after gets a
// value no stamp of this walk carries.
inline int64_t FreshMark(CvMMeshObj* mesh) {
  mesh->NextMark();
  const int64_t mark = mesh->GetMarkCounter();
  mesh->NextMark();
  return mark;
}

// Appends e to out when an array is wanted; a failed append reports out of
// memory and answers false.
template <class T>
bool Append(CvArray<T*>* out, T* e) {
  if (out == nullptr) return true;
  if (out->Add(e)) return true;
  CvOutOfMemory();
  return false;
}

// The wing of l at its end v: the next or previous line around v.
inline CvMLine*& NextAt(CvMLine* l, const CvMVertex* v) { return v == l->mV0 ? l->mNextAtV0 : l->mNextAtV1; }
inline CvMLine*& PrevAt(CvMLine* l, const CvMVertex* v) { return v == l->mV0 ? l->mPrevAtV0 : l->mPrevAtV1; }

// Calls f on every line around v, starting at its first line; f answers
// false to stop. The capped fan walk of the element layer: a broken cycle
// ends it with a failure.
template <class F>
void ForLinesAround(const CvMVertex* v, F f) {
  for (CvMLine* l : CvMLinesAround(v)) {
    if (!f(l)) return;
  }
}

}  // namespace cvwalk

#define CV_REFUSE() cvwalk::Refuse(__FILE__, __LINE__)
