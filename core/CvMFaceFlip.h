// Turning faces over: what changes in a line and in a face when the surface
// is seen from its other side.
#pragma once

#include <cstdint>
#include <utility>

#include "core/CvMFace.h"
#include "core/CvMLine.h"

namespace CvMFlip {

// Seen from the other side every fan turns the other way and every face
// runs each of its lines the other way: faces change sides, and next and
// previous swap at both ends.
inline void ReverseLine(CvMLine* l) {
  std::swap(l->mFaceA, l->mFaceB);
  std::swap(l->mNextAtV0, l->mPrevAtV0);
  std::swap(l->mNextAtV1, l->mPrevAtV1);
}

// A face keeps its first line, which it now runs backwards: its corners 0
// and 1 change places and corner 2 stays; what is stored per corner follows.
inline void ReverseFaceCorners(CvMFace* f) {
  if (f->mCornerUV != nullptr) {
    std::swap(f->mCornerUV->mUV[0][0], f->mCornerUV->mUV[1][0]);
    std::swap(f->mCornerUV->mUV[0][1], f->mCornerUV->mUV[1][1]);
  }
  if (f->CornerNormals() != nullptr) std::swap(f->CornerNormals()->mNormal[0], f->CornerNormals()->mNormal[1]);
  std::swap(f->mCornerFlags[0], f->mCornerFlags[1]);
  // The texture marks of corners 0 and 1 trade places.
  using Flags = decltype(f->mFaceFlags);
  const Flags flags = f->mFaceFlags;
  Flags swapped =
      static_cast<Flags>(flags & ~(kCvFaceUVMark0 | kCvFaceUVMark1 | kCvFaceUVSecondMark0 | kCvFaceUVSecondMark1));
  if (flags & kCvFaceUVMark0) swapped |= kCvFaceUVMark1;
  if (flags & kCvFaceUVMark1) swapped |= kCvFaceUVMark0;
  if (flags & kCvFaceUVSecondMark0) swapped |= kCvFaceUVSecondMark1;
  if (flags & kCvFaceUVSecondMark1) swapped |= kCvFaceUVSecondMark0;
  f->mFaceFlags = swapped;
}

}  // namespace CvMFlip
