// Degenerate faces of the mesh: the sliver test and the sliver repair.
//
//   IsSliverFace     a triangle too thin for its size
//   SplitSliverFace  splits the longest side at the apex, then collapses
//                    the short line from the apex to the new vertex
//
//   before:        apex                after the split:   apex
//           c0 ----- * ----- c1                   c0 ---- R ---- c1
//              (longest side)                   (R on the longest side,
//                                                apex-R a short line)
//
// The collapse keeps whichever of apex and R lies on a border or a sharp
// line, so a repair never pulls a border or a crease out of shape; with
// both or neither on one, they meet halfway.
#include <cmath>

#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"
#include "core/CvMVecOps.h"

using cvm::Cross;
using cvm::Len2;
using cvm::Sub;

namespace {

bool Pending() { return gGlobals.mErrorState == kCvErrPending; }

double Distance(const CvMVertex* a, const CvMVertex* b) { return std::sqrt(Len2(Sub(b->mPos, a->mPos))); }

// The vertex lies on an open border or a sharp line.
bool VertexIsSpecial(const CvMVertex* v) {
  bool open = false;
  bool sharp = false;
  v->ClassifyLines(&open, &sharp);
  return open || sharp;
}

}  // namespace

bool CvMMeshObj::IsSliverFace(const CvMVertex* c0, const CvMVertex* c1, const CvMVertex* c2, int mode,
                              double limit) const {
  const CvVec3 e1 = Sub(c1->mPos, c0->mPos);
  const CvVec3 e2 = Sub(c2->mPos, c0->mPos);
  const double f = std::sqrt(Len2(Cross(e1, e2)));
  const double l = std::sqrt(Len2(e1)) + std::sqrt(Len2(e2));
  if (mode == 0) {
    const double h = 3000.0 * mTolerance;
    return f / l < h || f < h * h;
  }
  // A face shrunk to a point (l = 0) compares as not a number: not a
  // sliver of this kind, nothing to split.
  return f / (l * l) < limit;
}

bool CvMMeshObj::SplitSliverFace(CvMFace* face, CvMFace* out[4]) {
  if (out != nullptr) {
    for (int i = 0; i < 4; ++i) out[i] = nullptr;
  }
  CvMVertex* c[3];
  CvMLine* sides[3];
  face->GetCorners(c);
  face->GetLines(sides);
  const double d0 = Distance(c[0], c[1]);
  const double d1 = Distance(c[1], c[2]);
  const double d2 = Distance(c[2], c[0]);
  int longest = 0;
  double best = d0;
  if (d1 > d0) {
    longest = 1;
    best = d1;
  }
  if (d2 > best) longest = 2;
  CvMLine* line = sides[longest];
  CvMVertex* apex = c[(longest + 2) % 3];

  if (BackupLineEnds(line) == kCvErrPending) return false;
  if (BackupTwinLinesNeighbourhood(line) == kCvErrPending) return false;
  CvMVertex* r = nullptr;
  SplitLineWithTwins(line, apex->mPos, &r);
  if (gGlobals.mErrorState == kCvErrSoft) {
    // The apex does not lie over the side: nothing was split.
    CvClearError();
    return false;
  }
  if (Pending() || r == nullptr) return false;

  int n = 0;
  CvMLine* first = r->mLine;
  CvMLine* l = first;
  int steps = 0;
  do {
    CvMFace* f = l->FaceFrom(r);
    if (f != nullptr && f != line->mFaceA && f != line->mFaceB) {
      CV_ASSERT(n < 4);
      if (out != nullptr) out[n] = f;
      ++n;
    }
    l = l->NextAroundVertex(r);
  } while (l != first && ++steps < r->mLineCount);

  CvMLine* join = apex->LineTo(r);
  CV_ASSERT(join != nullptr);
  const bool apexSpecial = VertexIsSpecial(apex);
  const bool rSpecial = VertexIsSpecial(r);
  CvMVertex* moving = nullptr;
  if (apexSpecial && !rSpecial) moving = r;
  if (rSpecial && !apexSpecial) moving = apex;
  if (BackupLineNeighbourhood(join) == kCvErrPending) return false;
  return CollapseLine(join, moving);
}
