// The selection of a mesh as sets, so that tests compare what is selected
// without depending on list order.
#pragma once

#include <set>

#include "core/CvArray.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"

inline bool Sel(const CvMLine* l) { return (l->mFlags & kCvLineSelected) != 0; }
inline bool Sel(const CvMVertex* v) { return (v->mFlags & kCvVtxSelected) != 0; }

template <class T>
std::set<T*> AsSet(const CvArray<T*>& a) {
  return std::set<T*>(a.begin(), a.end());
}

inline std::set<CvMLine*> SelectedLines(const CvMMeshObj& m) {
  std::set<CvMLine*> out;
  for (CvMLine* l : *m.mLines) {
    if (Sel(l)) out.insert(l);
  }
  return out;
}

inline std::set<CvMVertex*> SelectedVertices(const CvMMeshObj& m) {
  std::set<CvMVertex*> out;
  for (CvMVertex* v : *m.mVertices) {
    if (Sel(v)) out.insert(v);
  }
  return out;
}
