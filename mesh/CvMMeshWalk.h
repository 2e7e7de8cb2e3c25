// Small walking and bookkeeping helpers shared by the mesh's topology,
// connectivity and selection code.
#pragma once

#include <cstdint>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"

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

// The line after l in the winding of face f, one of l's faces: after a line
// walked mV0 -> mV1 (f on its A side) comes its mPrevAtV1, else its
// mPrevAtV0.
inline CvMLine* NextInFace(const CvMLine* l, const CvMFace* f) {
  return l->mFaceA == f ? l->mPrevAtV1 : l->mPrevAtV0;
}

// The face across l from f, one of l's faces (null on an open side).
inline CvMFace* FaceAcross(const CvMLine* l, const CvMFace* f) { return l->mFaceA == f ? l->mFaceB : l->mFaceA; }

// Side bits 1 and 2 of a line's side word exchanged: the same sides seen
// from the line's other end.
inline int SwapSideBits(int w) { return ((w & 1) << 1) | ((w & 2) >> 1); }

// An element neither deleted nor destroyed.
inline bool IsPresent(const CvMElement* e) { return !e->IsDeleted() && !e->IsDestroyed(); }

// Calls f on every line around v, starting at its first line; f answers
// false to stop. The capped fan walk of the element layer: a broken cycle
// ends it with a failure.
template <class F>
void ForLinesAround(const CvMVertex* v, F f) {
  for (CvMLine* l : CvMLinesAround(v)) {
    if (!f(l)) return;
  }
}

// The lines and faces of the connected part of `start` (through lines, not
// through rings), each list emptied first. False after a failure.
inline bool CollectPart(CvMMeshObj* mesh, CvMVertex* start, CvArray<CvMLine*>& lines, CvArray<CvMFace*>& faces) {
  lines.mCount = 0;
  faces.mCount = 0;
  mesh->NextMark();
  mesh->ConnectedPartAlt(start, nullptr, &lines, &faces);
  mesh->NextMark();
  return !CvPending();
}

// Each connected part that holds one of `faces`, once: f(lines, faces) of
// the part, which answers false to stop. The parts' faces are stamped with
// a mark of their own, so what f stamps does not disturb the walk.
template <class F>
void ForEachPartOf(CvMMeshObj* mesh, const CvArray<CvMFace*>& faces, F f) {
  const int64_t done = FreshMark(mesh);
  CvArray<CvMLine*> partLines(64);
  CvArray<CvMFace*> partFaces(64);
  for (CvMFace* face : faces) {
    if (face->mMark == done) continue;
    CvMVertex* c[3];
    face->GetCorners(c);
    if (!CollectPart(mesh, c[0], partLines, partFaces)) return;
    if (!f(partLines, partFaces) || CvPending()) return;
    for (CvMFace* g : partFaces) g->mMark = done;
  }
}

}  // namespace cvwalk

#define CV_REFUSE() cvwalk::Refuse(__FILE__, __LINE__)
