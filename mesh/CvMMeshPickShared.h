// What the picking files of the mesh share: the depth every search starts
// from and the filter of the vertices a point or region pick takes.
#pragma once

#include <cmath>

#include "core/CvMLine.h"
#include "core/CvMVertex.h"

namespace cvmeshpick {

inline constexpr double kInf = HUGE_VAL;

inline bool VertexPickable(const CvMVertex* v) {
  return (v->mFlags & kCvVtxHidden) == 0 && v->mLine != nullptr && v->mLine->RefItem() == nullptr &&
         v->mScreenPos.z >= 0.0;
}

}  // namespace cvmeshpick
