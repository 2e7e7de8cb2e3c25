// The rules of the winged edge, stated once for the two views that check
// them: the table numbers the reader resolves stored records into, and the
// pointers of a mesh in memory (CvMPointerLinks below).
//
// A view of the links names its handles V::Vertex, V::Line and V::Face (a
// table number or a pointer; two handles name the same element exactly when
// they are equal), V::kNoFace for a line side without a face, and reads
//   V0(l) V1(l) NextAtV0(l) PrevAtV0(l) PrevAtV1(l) NextAtV1(l) FaceA(l) FaceB(l)
//   LineOf(v) LineCount(v) FirstLine(f)
//   Live(l)  the line may be followed (not destroyed; every resolved number)
//   Null(l)  no line at all (never a resolved number)
// Each check applies the rules in its own order with its own answers: the
// reader refuses the file, the mesh check reports the rule that broke.
#pragma once

#include <array>
#include <cstdint>

#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"

namespace cvm_rules {

// ---------------------------------------------------------------------------
// A line

// A line's two ends differ.
template <class V>
bool EndsDiffer(const V& v, typename V::Line l) {
  return v.V0(l) != v.V1(l);
}

template <class V>
bool HasEnd(const V& v, typename V::Line l, typename V::Vertex e) {
  return v.V0(l) == e || v.V1(l) == e;
}

// A line does not hold one face on both sides.
template <class V>
bool SidesDiffer(const V& v, typename V::Line l) {
  return v.FaceA(l) == V::kNoFace || v.FaceA(l) != v.FaceB(l);
}

// The line after l around its end e.
template <class V>
typename V::Line NextAround(const V& v, typename V::Line l, typename V::Vertex e) {
  return v.V0(l) == e ? v.NextAtV0(l) : v.NextAtV1(l);
}

// A wing of a line: the line it names at one end, and whether it is the
// next (or the previous) one around that end.
template <class V>
struct Wing {
  typename V::Line line;
  typename V::Vertex end;
  bool next;
};

template <class V>
std::array<Wing<V>, 4> Wings(const V& v, typename V::Line l) {
  return {Wing<V>{v.NextAtV0(l), v.V0(l), true}, Wing<V>{v.PrevAtV0(l), v.V0(l), false},
          Wing<V>{v.PrevAtV1(l), v.V1(l), false}, Wing<V>{v.NextAtV1(l), v.V1(l), true}};
}

// The wing of w.line at w.end that should lead back to the line naming w.
template <class V>
typename V::Line BackWing(const V& v, const Wing<V>& w) {
  if (v.V0(w.line) == w.end) return w.next ? v.PrevAtV0(w.line) : v.NextAtV0(w.line);
  return w.next ? v.PrevAtV1(w.line) : v.NextAtV1(w.line);
}

// Every wing of a line other than the line itself shares the end it lies
// at, and its opposite wing there leads back.
template <class V>
bool WingSharesEnd(const V& v, typename V::Line l, const Wing<V>& w) {
  return w.line == l || HasEnd(v, w.line, w.end);
}

template <class V>
bool WingPointsBack(const V& v, typename V::Line l, const Wing<V>& w) {
  return w.line == l || BackWing(v, w) == l;
}

// A line is its own next wing at an end exactly when it is its own previous
// one (it is alone there). With the two rules above, "next around the end"
// is then a permutation of the (line, end) pairs whose inverse is
// "previous".
template <class V>
bool AloneAtEndsAlike(const V& v, typename V::Line l) {
  return (v.NextAtV0(l) == l) == (v.PrevAtV0(l) == l) && (v.NextAtV1(l) == l) == (v.PrevAtV1(l) == l);
}

// ---------------------------------------------------------------------------
// A vertex

enum class FanWalk { kClosed, kMissingLine, kNotAnEnd, kNullWing, kOpen };

// A vertex's fan, from its line (not none), closes after its line count,
// through lines that all end at the vertex. The walk stops at the count, so
// a fan that never closes cannot hang it.
template <class V>
FanWalk WalkFan(const V& v, typename V::Vertex e) {
  const typename V::Line first = v.LineOf(e);
  const int count = v.LineCount(e);
  typename V::Line l = first;
  int n = 0;
  do {
    if (!v.Live(l)) return FanWalk::kMissingLine;
    if (!HasEnd(v, l, e)) return FanWalk::kNotAnEnd;
    l = NextAround(v, l, e);
    if (v.Null(l)) return FanWalk::kNullWing;
    ++n;
  } while (l != first && n < count);
  return l == first && n == count ? FanWalk::kClosed : FanWalk::kOpen;
}

// ---------------------------------------------------------------------------
// A face

// A face winds through three lines from its first: each holds the face on
// one side, the corner is the line's start on that side and the next line
// is the line's previous wing at its far end.
template <class V>
struct Winding {
  typename V::Line lines[3];
  typename V::Vertex corners[3];
  typename V::Vertex farEnds[3];
};

enum class WindingWalk { kClosed, kMissingLine, kNotHeld, kOpen };

template <class V>
WindingWalk WalkWinding(const V& v, typename V::Face f, Winding<V>& w) {
  const typename V::Line first = v.FirstLine(f);
  typename V::Line l = first;
  for (int k = 0; k < 3; ++k) {
    if (v.Null(l) || !v.Live(l)) return WindingWalk::kMissingLine;
    const bool sideA = v.FaceA(l) == f;
    if (!sideA && v.FaceB(l) != f) return WindingWalk::kNotHeld;
    w.lines[k] = l;
    w.corners[k] = sideA ? v.V0(l) : v.V1(l);
    w.farEnds[k] = sideA ? v.V1(l) : v.V0(l);
    l = sideA ? v.PrevAtV1(l) : v.PrevAtV0(l);
  }
  return l == first ? WindingWalk::kClosed : WindingWalk::kOpen;
}

// Corner k of a face differs from the next one round.
template <class V>
bool CornersDiffer(const Winding<V>& w, int k) {
  return w.corners[k] != w.corners[(k + 1) % 3];
}

template <class V>
bool CornersDistinct(const Winding<V>& w) {
  return CornersDiffer(w, 0) && CornersDiffer(w, 1) && CornersDiffer(w, 2);
}

// Each line of the winding ends where the next one starts.
template <class V>
bool ChainsEndToEnd(const Winding<V>& w) {
  return w.farEnds[0] == w.corners[1] && w.farEnds[1] == w.corners[2] && w.farEnds[2] == w.corners[0];
}

// ---------------------------------------------------------------------------
// The whole mesh

// Every line lies in the fans of both its ends: with every fan closed and
// next around an end a permutation, the line counts of the vertices add up
// to two per line.
constexpr bool EndsAccounted(int64_t lineCounts, int64_t lines) { return lineCounts == 2 * lines; }

// No line names a face that does not hold it: with every face's winding
// held by three lines with distinct corners, the faced sides of the lines
// add up to three per face.
constexpr bool SidesAccounted(int64_t sides, int64_t faces) { return sides == 3 * faces; }

}  // namespace cvm_rules

// The pointer view of a mesh in memory.
struct CvMPointerLinks {
  using Vertex = const CvMVertex*;
  using Line = const CvMLine*;
  using Face = const CvMFace*;
  static constexpr Face kNoFace = nullptr;
  static Vertex V0(Line l) { return l->mV0; }
  static Vertex V1(Line l) { return l->mV1; }
  static Line NextAtV0(Line l) { return l->mNextAtV0; }
  static Line PrevAtV0(Line l) { return l->mPrevAtV0; }
  static Line PrevAtV1(Line l) { return l->mPrevAtV1; }
  static Line NextAtV1(Line l) { return l->mNextAtV1; }
  static Face FaceA(Line l) { return l->mFaceA; }
  static Face FaceB(Line l) { return l->mFaceB; }
  static Line LineOf(Vertex v) { return v->mLine; }
  static int LineCount(Vertex v) { return v->mLineCount; }
  static Line FirstLine(Face f) { return f->mFirstLine; }
  static bool Live(Line l) { return !l->IsDestroyed(); }
  static bool Null(Line l) { return l == nullptr; }
};
