// Bevel: the selected lines (and single selected corners) are rounded off
// with a given width.
//
//   Bevel                the whole operation
//   PrepareBevel         the lines and corners to bevel
//   BevelCornerPoint     the inner point of a rounded corner (the refill of
//                        the subdivision in bevel mode asks for it)
//   MergeBevelVertices   the four merge passes over the short pieces
//   JoinBevelQuads       bevel triangles paired into quads
//   AnyBevelLine         the precondition the scene asks before bevelling
//
// The bevel is one 3-way subdivision of the whole mesh in bevel mode
// (mBevelRadius >= 0): every line is cut at the width from both ends and
// the refill writes the vertex classes the tidy passes read (the work
// double mFaceU): 1 old corners of a refilled face, 2 new points of a
// bevelled line, 3 new points of any other line, 4 split points beside a
// single bevel corner, 5 new inner points.
//
// Marks used only while a bevel runs: line bit 0x200 (a bevelled line and
// the pieces made of it) and face bit 0x2 (a face touching such a line).
// The width goes back to -1 and both marks are cleared on every path out,
// success or failure.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Add;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

namespace {

constexpr uint32_t kBevelLine = 0x200;
constexpr uint8_t kBevelFace = 0x2;
// Bits 24-27 of a line's packed sharpness rate.
constexpr uint32_t kRateLowBits = 0x0f000000u;

int ClassOf(const CvMVertex* v) { return static_cast<int>(v->mFaceU); }

bool Live(const CvMElement* e) { return e != nullptr && !e->IsDeleted(); }

bool Visible(const CvMLine* l) { return (l->mFlags & kCvLineDiagonal) == 0; }

bool IsBevelFace(const CvMFace* f) { return f != nullptr && (f->mFaceFlags & kBevelFace) != 0; }

// Vertex pairs of a merge pass; a collapse that keeps another vertex than
// the one named renames it in the pairs still to come.
struct Pair {
  CvMVertex* first;
  CvMVertex* second;
};

void Rename(CvArray<Pair>& pairs, int from, CvMVertex* old, CvMVertex* now) {
  for (int i = from; i < pairs.mCount; ++i) {
    if (pairs[i].first == old) pairs[i].first = now;
    if (pairs[i].second == old) pairs[i].second = now;
  }
}

// The face across line l from f (null when none).
CvMFace* Across(const CvMLine* l, const CvMFace* f) { return l->mFaceA == f ? l->mFaceB : l->mFaceA; }

}  // namespace

void CvMMeshObj::BevelCornerPoint(CvVec3* out, const CvVec3& a, const CvVec3& b, const CvVec3& c,
                                  const CvVec3& d) {
  const double m = std::min(std::sqrt(cvm::Len2(Sub(a, c))), std::sqrt(cvm::Len2(Sub(b, c))));
  const double e = std::sqrt(cvm::Len2(Sub(d, c)));
  CvVec3 ua = Sub(a, c);
  CvVec3 ub = Sub(b, c);
  CvVec3Normalize(&ua);
  CvVec3Normalize(&ub);
  CvVec3 w = Add(ua, ub);
  CvVec3Normalize(&w);
  const double cosine = Dot(w, ua);
  const double s = std::sqrt(std::max(0.0, 1.0 - cosine * cosine));
  double t = s > 0.0 ? m / s : 0.0;
  if (s < 1e-8 || 1.2 * t > e) t = e * 0.8333333333333334;
  *out = Add(c, Scale(w, t));
}

bool CvMMeshObj::AnyBevelLine(bool all) {
  for (CvMLine* l : *mLines) {
    if (!all && (l->mFlags & kCvLineSelected) == 0) continue;
    if (l->mFaceA == nullptr || l->mFaceB == nullptr || l->HasLinkedTwin()) return true;
  }
  return false;
}

void CvMMeshObj::PrepareBevel() {
  // Border lines are not bevelled: they and their twins leave the
  // selection, with their ends.
  CvArray<CvMLine*> border(16);
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineSelected) && (l->mFaceA == nullptr || l->mFaceB == nullptr)) {
      if (!l->CollectLinkedTwins(border)) return;
    }
  }
  for (CvMLine* l : border) {
    l->SaveUndoCopy();
    l->mV0->SaveUndoCopy();
    l->mV1->SaveUndoCopy();
    if (CvPending()) return;
    l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
    l->mV0->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
    l->mV1->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
  }
  SyncQuadDiagonalSelection();
  SelectLineEnds();
  SelectLinkedVertices();
  InvalidateSelectionCache();
  if (CvPending()) return;

  CvArray<CvMVertex*> vertices(16);
  CollectSelected(0, nullptr, mBevelLines, &vertices);
  if (CvPending()) return;
  for (CvMVertex* v : vertices) {
    bool lineSelected = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l->mFlags & kCvLineSelected) {
        lineSelected = true;
        break;
      }
    }
    if (CvPending()) return;
    if (!lineSelected && !cvwalk::Append(mBevelCorners, v)) return;
  }
  for (CvMLine* l : *mBevelLines) {
    l->SaveUndoCopy();
    if (CvPending()) return;
    l->mFlags &= ~(static_cast<uint32_t>(kCvLineSharp) | kRateLowBits);
  }
}

CvMVertex* CvMMeshObj::CollapseKeepingClass(CvMLine* line, CvMVertex* v) {
  CvMVertex* other = line->OtherEnd(v);
  const double k = other->mFaceU;
  CvMVertex* kept = nullptr;
  if (!CollapseLine(line, v, &kept)) return nullptr;
  if (kept != nullptr) kept->mFaceU = k;
  return kept;
}

void CvMMeshObj::MergeBevelVertices() {
  CvArray<CvMVertex*> vertices(mVertices->mCount + 1);
  auto collect = [&]() {
    vertices.Clear();
    CollectAllElements(nullptr, nullptr, &vertices);
    return !CvPending();
  };
  // The first visible line around p whose far end passes the test.
  auto findLine = [&](CvMVertex* p, auto test) -> CvMLine* {
    if (p->mLine == nullptr) return nullptr;
    for (CvMLine* l : CvMLinesAround(p)) {
      if (Visible(l) && test(l, l->OtherEnd(p))) return l;
    }
    return nullptr;
  };
  auto collapse = [&](CvMLine* l, CvMVertex* v) -> CvMVertex* {
    if (BackupLineNeighbourhood(l) == kCvErrPending) return nullptr;
    return CollapseKeepingClass(l, v);
  };

  // A: an old corner goes into its first neighbour that is not a plain
  // split point.
  if (!collect()) return;
  for (CvMVertex* p : vertices) {
    if (!Live(p) || ClassOf(p) != 1) continue;
    CvMLine* l = findLine(p, [](CvMLine*, CvMVertex* q) { return ClassOf(q) != 3; });
    if (CvPending()) return;
    if (l == nullptr) continue;
    collapse(l, p);
    if (CvPending()) return;
  }

  // B: a point of a bevelled line goes into its first inner neighbour.
  if (!collect()) return;
  CvArray<Pair> pairs(16);
  for (CvMVertex* p : vertices) {
    if (!Live(p) || ClassOf(p) != 2) continue;
    CvMLine* l = findLine(p, [](CvMLine*, CvMVertex* q) { return ClassOf(q) == 5; });
    if (CvPending()) return;
    if (l != nullptr && !pairs.Add({l->OtherEnd(p), p})) return CvOutOfMemory();
  }
  for (int i = 0; i < pairs.mCount; ++i) {
    CvMVertex* h = pairs[i].first;
    CvMVertex* p = pairs[i].second;
    if (!Live(h) || !Live(p) || h->mLine == nullptr) continue;
    CvMLine* l = h->LineTo(p);
    if (l == nullptr) continue;
    CvMVertex* k = collapse(l, p);
    if (CvPending()) return;
    if (k != nullptr && k != h) Rename(pairs, i + 1, h, k);
  }

  // C: inner points beside a run of split points go into them.
  if (!collect()) return;
  pairs.Clear();
  const int64_t recorded = cvwalk::FreshMark(this);
  auto split = [](const CvMVertex* v) { return ClassOf(v) == 3 || ClassOf(v) == 4; };
  for (CvMVertex* p : vertices) {
    if (!Live(p) || !split(p)) continue;
    CvMLine* l = findLine(p, [&](CvMLine*, CvMVertex* q) { return split(q); });
    if (CvPending()) return;
    if (l == nullptr) continue;
    for (CvMLine* side : {l->PrevVisibleAroundVertex(p), l->NextVisibleAroundVertex(p)}) {
      if (side == nullptr) continue;
      CvMVertex* q = side->OtherEnd(p);
      if (ClassOf(q) != 5 || q->mMark == recorded) continue;
      q->mMark = recorded;
      if (!pairs.Add({p, q})) return CvOutOfMemory();
    }
  }
  for (int i = 0; i < pairs.mCount; ++i) {
    CvMVertex* p = pairs[i].first;
    CvMVertex* q = pairs[i].second;
    if (!Live(p) || !Live(q) || p->mLine == nullptr) continue;
    CvMLine* l = p->LineTo(q);
    if (l == nullptr) continue;
    CvMVertex* k = collapse(l, q);
    if (CvPending()) return;
    if (k != nullptr && k != p) Rename(pairs, i + 1, p, k);
  }

  // D: a plain split point goes into the old corner beside it, sweeping
  // until nothing more merges.
  if (!collect()) return;
  pairs.Clear();
  for (CvMVertex* p : vertices) {
    if (!Live(p) || ClassOf(p) != 3) continue;
    CvMLine* l = findLine(p, [](CvMLine*, CvMVertex* q) { return ClassOf(q) == 1; });
    if (CvPending()) return;
    if (l != nullptr && !pairs.Add({l->OtherEnd(p), p})) return CvOutOfMemory();
  }
  for (bool merged = true; merged && pairs.mCount > 0;) {
    merged = false;
    for (int i = 0; i < pairs.mCount;) {
      CvMVertex* k = pairs[i].first;
      CvMVertex* p = pairs[i].second;
      CvMLine* l = (Live(k) && Live(p) && k->mLine != nullptr) ? k->LineTo(p) : nullptr;
      if (l == nullptr) {
        ++i;
        continue;
      }
      CvMVertex* kept = collapse(l, p);
      if (CvPending()) return;
      merged = true;
      for (int j = i + 1; j < pairs.mCount; ++j) pairs[j - 1] = pairs[j];
      --pairs.mCount;
      if (kept != nullptr && kept != k) Rename(pairs, 0, k, kept);
    }
  }
}

void CvMMeshObj::JoinBevelQuads() {
  CvArray<CvMLine*> lines(mLines->mCount + 1);
  CollectAllElements(nullptr, &lines, nullptr);
  if (CvPending()) return;
  auto outer = [](CvMFace* f, CvMLine* skip, CvMLine* out[2]) {
    CvMLine* l[3];
    f->GetLines(l);
    int n = 0;
    for (CvMLine* x : l) {
      if (x != skip && n < 2) out[n++] = x;
    }
  };
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (CvMLine* l : lines) {
      if (!Live(l) || !Visible(l)) continue;
      CvMFace* f = l->mFaceA;
      CvMFace* g = l->mFaceB;
      if (f == nullptr || g == nullptr) continue;
      if (f->CountHiddenLines() != 0 || g->CountHiddenLines() != 0) continue;
      if (l->HasLinkedTwin() || ClassOf(l->mV0) == 1 || ClassOf(l->mV1) == 1) continue;
      if (sweep == 0 && (l->mFlags & kBevelLine) == 0) continue;
      if (!IsBevelFace(f) || !IsBevelFace(g)) continue;
      // The quad's sides: f's two other lines and g's. A side of f and a
      // side of g are opposite when they share no end.
      CvMLine* fs[2];
      CvMLine* gs[2];
      outer(f, l, fs);
      outer(g, l, gs);
      bool oppositePlain = false;
      for (CvMLine* a : fs) {
        for (CvMLine* b : gs) {
          if (a->HasEnd(b->mV0) || a->HasEnd(b->mV1)) continue;
          CvMFace* fa = Across(a, f);
          CvMFace* gb = Across(b, g);
          if (fa != nullptr && gb != nullptr && !IsBevelFace(fa) && !IsBevelFace(gb)) oppositePlain = true;
        }
      }
      bool aroundBevel = true;
      for (CvMLine* a : fs) {
        CvMFace* x = Across(a, f);
        if (x != nullptr && !IsBevelFace(x)) aroundBevel = false;
      }
      for (CvMLine* b : gs) {
        CvMFace* x = Across(b, g);
        if (x != nullptr && !IsBevelFace(x)) aroundBevel = false;
      }
      if (!oppositePlain && !aroundBevel) continue;
      if (g->mShader != f->mShader) {
        g->SaveUndoCopy();
        if (CvPending()) return;
        g->SetShader(f->mShader);
      }
      l->SaveUndoCopy();
      if (CvPending()) return;
      l->mFlags |= kCvLineDiagonal;
    }
  }
}

void CvMMeshObj::MarkBevelFaces(int mode) {
  if (mode == 0) {
    for (CvMFace* f : *mFaces) f->mFaceFlags = static_cast<uint8_t>(f->mFaceFlags & ~kBevelFace);
    return;
  }
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kBevelLine) == 0) continue;
    for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
      if (f == nullptr) continue;
      f->SaveUndoCopy();
      if (CvPending()) return;
      f->mFaceFlags |= kBevelFace;
      if (CvMFace* p = QuadPartner(f)) {
        p->SaveUndoCopy();
        if (CvPending()) return;
        p->mFaceFlags |= kBevelFace;
      }
    }
  }
}

void CvMMeshObj::MarkBevelLines(int mode) {
  for (CvMLine* l : *mLines) {
    if (mode == 0) {
      // Only lines this bevel marked carry the bit, and they were backed up
      // (or made) before it was set.
      l->mFlags &= ~kBevelLine;
    } else if (mode == 2) {
      if ((l->mFlags & kBevelLine) && (ClassOf(l->mV0) == 1 || ClassOf(l->mV1) == 1)) l->mFlags &= ~kBevelLine;
    } else if (l->mFlags & kCvLineSelected) {
      l->SaveUndoCopy();
      if (CvPending()) return;
      l->mFlags |= kBevelLine;
    }
  }
}

int CvMMeshObj::Bevel(double width) {
  auto run = [&]() {
    BeginEdit();
    if (CvPending()) return;
    MarkBevelLines(1);
    if (CvPending()) return;
    mBevelRadius = width;
    for (CvMVertex* v : *mVertices) v->mFaceU = 0.0;
    mBevelLines = new (std::nothrow) CvArray<CvMLine*>(16);
    mBevelCorners = new (std::nothrow) CvArray<CvMVertex*>(16);
    if (mBevelLines == nullptr || mBevelCorners == nullptr) return CvOutOfMemory();
    PrepareBevel();
    if (CvPending()) return;
    SubdivideAll(3);
    if (CvPending()) return;
    MarkBevelFaces(1);
    if (CvPending()) return;
    MarkBevelLines(2);
    MergeBevelVertices();
    if (CvPending()) return;
    JoinBevelQuads();
  };
  run();
  // Every path ends here: no width, no lists, no marks.
  mBevelRadius = -1.0;
  delete mBevelLines;
  delete mBevelCorners;
  mBevelLines = nullptr;
  mBevelCorners = nullptr;
  MarkBevelLines(0);
  MarkBevelFaces(0);
  return CvErrorNow();
}
