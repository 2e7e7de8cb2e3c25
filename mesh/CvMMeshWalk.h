// Small walking and bookkeeping helpers shared by the mesh's topology,
// connectivity and selection code.
#pragma once

#include <cstdint>

#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"

namespace cvwalk {

// True while a failure reported through the error state waits for the caller.
inline bool Pending() { return gGlobals.mErrorState == kCvErrPending; }

// A rule of a mesh operation found broken: the operation is refused (error
// state set, the command rolls back) rather than the program ended; the
// assertion text keeps the place for the report. A failure already pending
// is kept.
inline void Refuse(const char* file, int line) {
  if (Pending()) return;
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
// false to stop. A broken cycle cannot make the walk run on: it ends after
// as many steps as the vertex counts lines.
template <class F>
void ForLinesAround(const CvMVertex* v, F f) {
  CvMLine* const first = v->mLine;
  if (first == nullptr) return;
  CvMLine* l = first;
  int steps = 0;
  do {
    CvMLine* const next = l->NextAroundVertex(v);
    if (!f(l)) return;
    l = next;
  } while (l != first && ++steps <= v->mLineCount);
}

}  // namespace cvwalk

#define CV_REFUSE() cvwalk::Refuse(__FILE__, __LINE__)
