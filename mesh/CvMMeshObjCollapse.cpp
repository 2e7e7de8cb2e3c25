// Line collapse: a line goes and its two ends become one vertex.
//
//   CanCollapseLine / CanCollapseLineTwins   the link-condition tests
//   CollapseLine          a line with its linked twins and the end rings
//   CollapseLineOnce      one line: faced or wire
//   CollapseFacedLine     the edge collapse proper (mV0 survives)
//   CollapseWireLine      a line without faces
//   CollectSharedCornerUVs / ApplyCornerUVs  corner texture carry-over
//   CollapseShortestLineAt / MergeVertexPair  conveniences built on it
//   BridgeLinesUnhidden / BridgeAndWeldLines  a bridge of two boundary lines
//                         with its short sides collapsed
//
// Sides of a line: face A is wound mV0 -> mV1 and its other two lines are
// mNextAtV0 (at mV0) and mPrevAtV1 (at mV1); face B's are mPrevAtV0 and
// mNextAtV1. A side closes when its two other lines meet at one far vertex:
// after the collapse those two lines lie on each other and merge.
//
//          x (face A closes here)              x
//         / \                                  |
//       a0   a1                               a0 (merged with a1)
//       /  A  \                                |
//    V0 ------ V1       collapse  ==>          V0
//       \  B  /                                |
//       b0   b1                               b0 (merged with b1)
//         \ /                                  |
//          y                                   y
//
// A refused collapse changes nothing. The collapse takes no backups of its
// own: callers back up the line's neighbourhood first.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "mesh/CvMRingFree.h"
#include "core/CvMVecOps.h"

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

using cvwalk::NextAt;
using cvwalk::PrevAt;
using cvwalk::ForLinesAround;

namespace {

// A list of pointers kept in place up to N of them and on the heap past
// that: the lists of one collapse are short, and a collapse should not
// spend its time in the allocator.
template <class T, int N>
class ShortList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ShortList() = default;
  ShortList(const ShortList&) = delete;
  ShortList& operator=(const ShortList&) = delete;
  ~ShortList() {
    if (mItems != mInline) std::free(mItems);
  }

  // Appends `item`; false (list unchanged) when the heap has no room.
  bool Add(T item) {
    if (mCount == mCapacity) {
      auto* more = static_cast<T*>(std::malloc(sizeof(T) * 2 * static_cast<size_t>(mCapacity)));
      if (more == nullptr) return false;
      std::memcpy(static_cast<void*>(more), mItems, sizeof(T) * static_cast<size_t>(mCount));
      if (mItems != mInline) std::free(mItems);
      mItems = more;
      mCapacity *= 2;
    }
    mItems[mCount++] = item;
    return true;
  }
  T& operator[](int i) { return mItems[i]; }
  T* begin() { return mItems; }
  T* end() { return mItems + mCount; }

  int mCount = 0;

 private:
  T mInline[N];
  T* mItems = mInline;
  int mCapacity = N;
};

// The closing tests of both sides (a side without a face never closes).
struct Sides {
  CvMLine* a0;  // face A's line at mV0 (mNextAtV0)
  CvMLine* a1;  // face A's line at mV1 (mPrevAtV1)
  CvMLine* b0;  // face B's line at mV0 (mPrevAtV0)
  CvMLine* b1;  // face B's line at mV1 (mNextAtV1)
  bool closesA;
  bool closesB;
};

Sides SidesOf(const CvMLine* line) {
  Sides s;
  s.a0 = line->mNextAtV0;
  s.a1 = line->mPrevAtV1;
  s.b0 = line->mPrevAtV0;
  s.b1 = line->mNextAtV1;
  s.closesA = line->mFaceA != nullptr && s.a0 != line && s.a1 != line &&
              s.a0->OtherEnd(line->mV0) == s.a1->OtherEnd(line->mV1);
  s.closesB = line->mFaceB != nullptr && s.b0 != line && s.b1 != line &&
              s.b0->OtherEnd(line->mV0) == s.b1->OtherEnd(line->mV1);
  return s;
}

// Both ends are valence-3 wedges filled by one face on the far side: the
// line is an edge of a tetrahedron and its collapse would fold it flat.
bool IsTetrahedronEdge(const CvMLine* line, const Sides& s) {
  if (!s.closesA || !s.closesB) return false;
  CvMVertex* v0 = line->mV0;
  CvMVertex* v1 = line->mV1;
  CvMFace* f1 = s.b1->FaceFrom(v1);
  if (f1 == nullptr || f1 != s.a1->FaceTo(v1)) return false;
  CvMFace* f0 = s.a0->FaceFrom(v0);
  return f0 != nullptr && f0 == s.b0->FaceTo(v0);
}

// The first line around v1 (from its next-around line, the collapsed line
// and the closing lines skipped) whose far vertex is already joined to v0;
// null when there is none. Marks are left alone: callers may hold marks of
// their own while they collapse.
//
// Both fans are read once, side by side, so that the loads of their lines
// overlap; fans too large for the buffers, or broken ones, take the plain
// walks (which report a broken fan).
CvMLine* FindLinkConflict(const CvMLine* line, const Sides& s) {
  CvMVertex* v0 = line->mV0;
  CvMVertex* v1 = line->mV1;
  auto skipped = [&](const CvMLine* l) { return l == line || (s.closesA && l == s.a1) || (s.closesB && l == s.b1); };
  constexpr int kBuffered = 32;
  const CvMVertex* joined[kBuffered];
  CvMLine* around[kBuffered];
  int joinedCount = 0;
  int aroundCount = 0;
  CvMLine* const start0 = v0->mLine;
  CvMLine* const start1 = line->mNextAtV1;
  CvMLine* p = start0;
  CvMLine* q = start1;
  bool buffered = q != nullptr;
  while (buffered && (p != nullptr || q != nullptr)) {
    if (p != nullptr) {
      if (joinedCount == kBuffered) {
        buffered = false;
        break;
      }
      joined[joinedCount++] = p->OtherEnd(v0);
      p = p->NextAroundVertex(v0);
      if (p == nullptr) buffered = false;
      if (p == start0) p = nullptr;
    }
    if (q != nullptr) {
      if (aroundCount == kBuffered) {
        buffered = false;
        break;
      }
      around[aroundCount++] = q;
      q = q->NextAroundVertex(v1);
      if (q == nullptr) buffered = false;
      if (q == start1) q = nullptr;
    }
  }
  if (buffered) {
    for (int k = 0; k < aroundCount; ++k) {
      CvMLine* l = around[k];
      if (skipped(l)) continue;
      const CvMVertex* far = l->OtherEnd(v1);
      if (far == v0) continue;
      for (int i = 0; i < joinedCount; ++i) {
        if (joined[i] == far) return l;
      }
    }
    return nullptr;
  }
  for (CvMLine* l : CvMLinesAroundFrom(v1, start1)) {
    if (!skipped(l)) {
      CvMVertex* far = l->OtherEnd(v1);
      if (far != v0 && v0->LineTo(far) != nullptr) return l;
    }
  }
  return nullptr;
}

bool LineIsAlive(const CvMLine* l) { return l != nullptr && !l->IsDeleted(); }

// A vertex's (material, u, v) per textured material of the faces around it;
// false for a texture seam (one material, two coordinate pairs).
struct CornerTable {
  CvArray<CvMShader*> mMaterials{4};
  CvArray<double> mU{4};
  CvArray<double> mV{4};
};

bool ReadCornerTable(CvMVertex* v, CornerTable& t, bool* outSeam) {
  *outSeam = false;
  bool ok = true;
  ForLinesAround(v, [&](CvMLine* l) {
    CvMFace* f = l->FaceFrom(v);
    if (f == nullptr || !CvMShaderHasTexturePixels(f->mShader) || f->mCornerUV == nullptr) return true;
    double u, w;
    v->GetCornerUV(f, &u, &w);
    int found = -1;
    for (int i = 0; i < t.mMaterials.mCount; ++i) {
      if (t.mMaterials[i] == f->mShader) {
        found = i;
        break;
      }
    }
    if (found < 0) {
      if (!t.mMaterials.Add(f->mShader) || !t.mU.Add(u) || !t.mV.Add(w)) {
        CvOutOfMemory();
        ok = false;
        return false;
      }
    } else if (std::fabs(t.mU[found] - u) > 1e-8 || std::fabs(t.mV[found] - w) > 1e-8) {
      *outSeam = true;
      return false;
    }
    return true;
  });
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tests

bool CvMMeshObj::CanCollapseLine(CvMLine* line) {
  if (line->mFaceA == nullptr && line->mFaceB == nullptr) return true;
  if (line->mNextAtV0 == line->mPrevAtV0 && line->mNextAtV1 == line->mPrevAtV1) return true;
  const Sides s = SidesOf(line);
  if (IsTetrahedronEdge(line, s)) return false;
  return FindLinkConflict(line, s) == nullptr;
}

bool CvMMeshObj::CanCollapseLineTwins(CvMLine* line) {
  CvMVertex* const v0 = line->mV0;
  CvMVertex* const v1 = line->mV1;
  if (v0->mRingNext == v0 && v1->mRingNext == v1) return true;

  // Every mark overwritten is kept and given back, and the counter is set
  // back: the test leaves no trace.
  struct Saved {
    CvMElement* e;
    int64_t mark;
  };
  CvArray<Saved> saved(32);
  bool ok = true;
  const int64_t oldCounter = mMarkCounter;
  NextMark();
  const int64_t mark = mMarkCounter;
  auto stamp = [&](CvMElement* e) {
    if (!ok || e->mMark == mark) return;
    if (!saved.Add(Saved{e, e->mMark})) {
      ok = false;
      return;
    }
    e->mMark = mark;
  };
  auto stampRing = [&](CvMVertex* v) {
    for (CvMVertex* m : CvMRing(v)) stamp(m);
  };
  CvArray<CvMLine*> twins(4);
  auto stampTwins = [&](CvMLine* l) {
    twins.mCount = 0;
    if (!l->CollectLinkedTwins(twins)) {
      ok = false;
      return;
    }
    for (CvMLine* t : twins) stamp(t);
  };
  // The line opposite corner v in face f.
  auto opposite = [](CvMFace* f, const CvMVertex* v) {
    CvMLine* lines[3];
    f->GetLines(lines);
    CvMLine* found = nullptr;
    for (CvMLine* l : lines) {
      if (!l->HasEnd(v)) found = l;
    }
    CV_ASSERT(found != nullptr && f->CornerIndex(v) >= 0);
    return found;
  };
  auto twoUnmarkedFaces = [&](const CvMLine* l) {
    return l->mFaceA != nullptr && l->mFaceB != nullptr && l->mFaceA->mMark != mark && l->mFaceB->mMark != mark;
  };

  CvArray<CvMLine*> lineTwins(4);
  if (!line->CollectLinkedTwins(lineTwins)) ok = false;
  for (CvMLine* t : lineTwins) {
    if (t->mFaceA != nullptr) stamp(t->mFaceA);
    if (t->mFaceB != nullptr) stamp(t->mFaceB);
  }
  for (CvMVertex* p : CvMRing(v0)) {
    for (CvMLine* l : CvMLinesAround(p)) {
      if (twoUnmarkedFaces(l)) stampRing(l->OtherEnd(p));
      if (CvMFace* f = l->FaceFrom(p)) stampTwins(opposite(f, p));
      if (!ok) break;
    }
    if (!ok) break;
  }

  bool allowed = ok;
  for (CvMVertex* q : CvMRing(v1)) {
    if (!allowed) break;
    for (CvMLine* l : CvMLinesAround(q)) {
      if (twoUnmarkedFaces(l) && l->OtherEnd(q)->mMark == mark) allowed = false;
      if (CvMFace* f = l->FaceFrom(q)) {
        if (opposite(f, q)->mMark == mark) allowed = false;
      }
      if (!allowed) break;
    }
  }

  int restored = 0;
  for (int i = saved.mCount - 1; i >= 0; --i) {
    saved[i].e->mMark = saved[i].mark;
    ++restored;
  }
  CV_ASSERT(restored == saved.mCount);
  mMarkCounter = oldCounter;
  if (!ok) {
    CvOutOfMemory();
    return false;
  }
  return allowed;
}

// ---------------------------------------------------------------------------
// Corner texture coordinates

bool CvMMeshObj::CollectSharedCornerUVs(CvMVertex* a, CvMVertex* b, CvArray<CvMShader*>& materials,
                                        CvArray<double>& us, CvArray<double>& vs) {
  // Corner coordinates live in their own pool: while it holds no block, no
  // face has any, and the walks of both fans would find nothing.
  if (CvMBlockPool::FaceUVPool().mBlocks == nullptr) return false;
  CornerTable ta;
  CornerTable tb;
  bool seam;
  if (!ReadCornerTable(a, ta, &seam) || seam) return false;
  if (!ReadCornerTable(b, tb, &seam) || seam) return false;
  bool any = false;
  for (int i = 0; i < ta.mMaterials.mCount; ++i) {
    for (int j = 0; j < tb.mMaterials.mCount; ++j) {
      if (ta.mMaterials[i] != tb.mMaterials[j]) continue;
      if (!materials.Add(ta.mMaterials[i]) || !us.Add(ta.mU[i]) || !vs.Add(ta.mV[i])) {
        CvOutOfMemory();
        return false;
      }
      any = true;
      break;
    }
  }
  return any;
}

void CvMMeshObj::ApplyCornerUVs(CvMVertex* v, const CvArray<CvMShader*>& materials, const CvArray<double>& us,
                                const CvArray<double>& vs) {
  ForLinesAround(v, [&](CvMLine* l) {
    CvMFace* f = l->FaceFrom(v);
    if (f != nullptr && CvMShaderHasTexturePixels(f->mShader)) {
      for (int i = 0; i < materials.mCount; ++i) {
        if (materials[i] == f->mShader) {
          v->SetCornerUV(f, us[i], vs[i]);
          break;
        }
      }
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Collapses

void CvMMeshObj::CollapseWireLine(CvMLine* line, CvMVertex* moving, CvMVertex** outOther) {
  CvMVertex* w = line->HasEnd(moving) ? moving : line->mV1;
  CvMVertex* other = line->OtherEnd(w);
  if (outOther != nullptr) *outOther = other;
  CvArray<CvMLine*> lines(8);
  for (CvMLine* l : CvMLinesAroundFrom(w, line)) {
    if (l == line) continue;
    if (!lines.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  if (CvPending()) return;
  for (CvMLine* m : lines) {
    if (m->IsDeleted()) continue;
    MoveLineEnd(w, m, other);
    if (CvPending()) return;
  }
  line->Delete(2);
}

bool CvMMeshObj::CollapseFacedLine(CvMLine* line, CvMVertex* moving, CvMVertex** outSurvivor, CvMLine** outMerged1,
                                   CvMLine** outMerged2) {
  // Each output has its own stand-in: the merged lines are tidied through
  // them below, so one shared stand-in would lose the first.
  CvMLine* unusedMerged1;
  CvMLine* unusedMerged2;
  CvMVertex* unusedSurvivor;
  if (outSurvivor == nullptr) outSurvivor = &unusedSurvivor;
  if (outMerged1 == nullptr) outMerged1 = &unusedMerged1;
  if (outMerged2 == nullptr) outMerged2 = &unusedMerged2;
  *outSurvivor = nullptr;
  *outMerged1 = *outMerged2 = nullptr;

  CvMVertex* const v0 = line->mV0;
  CvMVertex* const v1 = line->mV1;

  CvArray<CvMShader*> materials(2);
  CvArray<double> us(2);
  CvArray<double> vs(2);
  bool shared;
  if (moving == v0 || moving == v1) {
    shared = CollectSharedCornerUVs(line->OtherEnd(moving), moving, materials, us, vs);
  } else {
    shared = CollectSharedCornerUVs(v0, v1, materials, us, vs);
  }
  if (CvPending()) return false;

  const Sides s = SidesOf(line);

  // Two triangles on the same three vertices (or one lone triangle): the
  // collapse leaves nothing of them.
  if (s.a0 == s.b0 && s.a1 == s.b1) {
    CvMFace* fa = line->mFaceA;
    CvMFace* fb = line->mFaceB;
    if (fa != nullptr) fa->Delete(0);
    if (fb != nullptr && !fb->IsDeleted()) fb->Delete(0);
    return true;
  }
  if (IsTetrahedronEdge(line, s)) return false;
  if (CvMLine* conflict = FindLinkConflict(line, s)) {
    *outMerged1 = conflict;
    *outMerged2 = v0->LineTo(conflict->OtherEnd(v1));
    return false;
  }

  CvVec3 target;
  if (moving == v0) {
    target = v1->mPos;
  } else if (moving == v1) {
    target = v0->mPos;
  } else {
    target = Scale(Add(v0->mPos, v1->mPos), 0.5);
  }

  const bool unhide = mCutInProgress != 0 || mBevelRadius > 0.0;
  auto mergePair = [&](CvMLine* keep, CvMLine* gone) {
    keep->MergeAttributes(gone);
    if (unhide) {
      keep->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
      gone->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
    }
  };
  if (s.closesA) mergePair(s.a0, s.a1);
  if (s.closesB) mergePair(s.b0, s.b1);
  v0->MergeAttributes(v1);

  // v1's lines that move to v0, counter-clockwise from the one after the
  // collapsed line: they take the collapsed line's place in v0's fan.
  ShortList<CvMLine*, 16> moved;
  for (CvMLine* l : CvMLinesAroundFrom(v1, line->mNextAtV1)) {
    if (l == line) break;
    if ((s.closesA && l == s.a1) || (s.closesB && l == s.b1)) continue;
    if (!moved.Add(l)) {
      CvOutOfMemory();
      return false;
    }
  }
  if (CvPending()) return false;

  if (line->mFaceA != nullptr) line->mFaceA->Delete(2);
  if (line->mFaceB != nullptr) line->mFaceB->Delete(2);

  // Each closing line at v1 hands the face beyond it to its partner at v0
  // and goes. Beyond a1 the face is wound from x towards v1, beyond b1 from
  // v1 towards y; the partner takes it on the side wound the same way.
  auto handOver = [&](CvMLine* keep, CvMLine* gone, bool towardsV0) {
    CvMVertex* x = keep->OtherEnd(v0);
    CvMFace* beyond = gone->mFaceA != nullptr ? gone->mFaceA : gone->mFaceB;
    gone->mFaceA = gone->mFaceB = nullptr;
    if (beyond != nullptr) {
      const bool sideA = towardsV0 ? keep->mV0 == x : keep->mV0 == v0;
      CvMFace*& side = sideA ? keep->mFaceA : keep->mFaceB;
      CV_ASSERT(side == nullptr);
      side = beyond;
      if (beyond->mFirstLine == gone) beyond->mFirstLine = keep;
    }
    CV_ASSERT(gone->HasEnd(v1) && gone->HasEnd(x));
    gone->Delete(0);
  };
  const bool sameWing = s.a1 == s.b1;
  if (s.closesA) handOver(s.a0, s.a1, true);
  if (s.closesB && !(sameWing && s.closesA)) handOver(s.b0, s.b1, false);

  // Out of both fans; v0's neighbours around the line are now adjacent.
  CvMLine* const before = line->mPrevAtV0;  // b0, still at v0
  line->Delete(1);

  if (moved.mCount > 0) {
    for (CvMLine* m : moved) {
      CV_ASSERT(m->HasEnd(v1));
      if (m->mV0 == v1) {
        m->mV0 = v0;
      } else {
        m->mV1 = v0;
      }
    }
    for (int i = 0; i + 1 < moved.mCount; ++i) {
      NextAt(moved[i], v0) = moved[i + 1];
      PrevAt(moved[i + 1], v0) = moved[i];
    }
    CvMLine* const firstMoved = moved[0];
    CvMLine* const lastMoved = moved[moved.mCount - 1];
    if (v0->mLineCount > 0 && before != line && !before->IsDeleted()) {
      CvMLine* after = NextAt(before, v0);
      NextAt(before, v0) = firstMoved;
      PrevAt(firstMoved, v0) = before;
      NextAt(lastMoved, v0) = after;
      PrevAt(after, v0) = lastMoved;
    } else {
      NextAt(lastMoved, v0) = firstMoved;
      PrevAt(firstMoved, v0) = lastMoved;
      v0->mLine = firstMoved;
    }
    v0->mLineCount += moved.mCount;
    v1->mLineCount -= moved.mCount;
    v1->mLine = nullptr;
  }
  if (!v1->IsDeleted()) {
    CV_ASSERT(v1->mLineCount <= 0);
    v1->mLineCount = 0;
    v1->mLine = nullptr;
    v1->Delete();
  }

  // Two wings at v1 that were one line leave two lines from v0 to the same
  // far vertex, each with a face on its outer side: they zip into one.
  if (sameWing && s.closesA && s.closesB && s.a0 != s.b0 && LineIsAlive(s.a0) && LineIsAlive(s.b0)) {
    if (s.a0->OtherEnd(v0) == s.b0->OtherEnd(v0)) s.a0->MergeCoincident(s.b0);
  }

  CvMLine* m1 = s.closesA && LineIsAlive(s.a0) ? s.a0 : nullptr;
  CvMLine* m2 = s.closesB && LineIsAlive(s.b0) ? s.b0 : nullptr;
  *outMerged1 = m1;
  *outMerged2 = m2;
  bool keepPosition = false;
  if (m1 != nullptr && m2 != nullptr && v0->mLineCount == 2 && NextAt(m1, v0) == m2 && PrevAt(m1, v0) == m2 &&
      m1->FaceFrom(v0) == nullptr && m2->FaceFrom(v0) == nullptr) {
    keepPosition = true;
  } else {
    *outSurvivor = v0;
    if (shared && mKeepCornerUVs == 0) ApplyCornerUVs(v0, materials, us, vs);
  }

  for (CvMLine** out : {outMerged1, outMerged2}) {
    CvMLine* m = *out;
    if (m == nullptr) continue;
    if (m->mFlags & kCvLineDiagonal) {
      const bool keep = m->mFaceA != nullptr && m->mFaceB != nullptr && m->mFaceA->mShader == m->mFaceB->mShader &&
                        m->mFaceA->CountHiddenLines() <= 1 && m->mFaceB->CountHiddenLines() <= 1;
      if (!keep) m->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
    }
    if (m->mFaceA == nullptr && m->mFaceB == nullptr) {
      m->Delete(0);
      *out = nullptr;
    }
  }
  if (keepPosition || v0->IsDeleted()) {
    if (v0->IsDeleted()) *outSurvivor = nullptr;
    return true;
  }
  v0->SetPosition(target);
  SplitVertexFans(v0, nullptr);
  return !CvPending();
}

bool CvMMeshObj::CollapseLineOnce(CvMLine* line, CvMVertex* moving, CvMVertex** outSurvivor, CvMLine** outMerged1,
                                  CvMLine** outMerged2) {
  if (line->mFaceA != nullptr || line->mFaceB != nullptr) {
    return CollapseFacedLine(line, moving, outSurvivor, outMerged1, outMerged2);
  }
  if (outMerged1 != nullptr) *outMerged1 = nullptr;
  if (outMerged2 != nullptr) *outMerged2 = nullptr;
  CvMVertex* other = nullptr;
  CollapseWireLine(line, moving, &other);
  if (outSurvivor != nullptr) *outSurvivor = other;
  return true;
}

bool CvMMeshObj::CollapseLine(CvMLine* line, CvMVertex* moving, CvMVertex** outSurvivor, CvMLine** outMerged1,
                              CvMLine** outMerged2) {
  if (outSurvivor != nullptr) *outSurvivor = nullptr;
  if (outMerged1 != nullptr) *outMerged1 = nullptr;
  if (outMerged2 != nullptr) *outMerged2 = nullptr;
  if (!CanCollapseLineTwins(line)) return false;

  CvMVertex* const v0 = line->mV0;
  CvMVertex* const v1 = line->mV1;
  // Both rings' members; a vertex without linked copies is its own ring.
  ShortList<CvMVertex*, 4> ring;
  if (v0->mRingNext == v0 && v1->mRingNext == v1) {
    ring.Add(v0);
    ring.Add(v1);
  } else {
    CvArray<CvMVertex*> members(4);
    if (!v0->CollectRing(members) || !v1->CollectRing(members)) return false;
    for (CvMVertex* m : members) {
      if (!ring.Add(m)) {
        CvOutOfMemory();
        return false;
      }
    }
  }

  const bool alone = v0->mRingNext == v0 && v1->mRingNext == v1;
  if (alone) {
    if (!CollapseLineOnce(line, moving, outSurvivor, outMerged1, outMerged2)) return false;
  } else {
    CvArray<CvMLine*> twins(4);
    if (!line->CollectLinkedTwins(twins)) return false;
    if (twins.mCount == 1) {
      if (!CollapseLineOnce(line, moving, outSurvivor, outMerged1, outMerged2)) return false;
    } else {
      for (CvMLine* t : twins) {
        if (!CanCollapseLine(t)) return false;
      }
      for (int i = 0; i < twins.mCount; ++i) {
        CvMLine* t = twins[i];
        if (t->IsDeleted()) continue;
        CvMVertex* w = moving != nullptr && t->mV0->RingContains(moving) ? moving : t->mV1;
        const bool ok = i == 0 ? CollapseLineOnce(t, w, outSurvivor, outMerged1, outMerged2)
                               : CollapseLineOnce(t, w, nullptr, nullptr, nullptr);
        if (CvPending()) return false;
        if (!ok) {
          CvSetError(kCvErrCollapseRefused);
          return false;
        }
      }
    }
  }
  if (CvPending()) return false;

  // The surviving members of both rings become one ring at one place.
  CvMVertex* head = nullptr;
  for (CvMVertex* m : ring) {
    if (m->IsDeleted()) continue;
    if (head == nullptr) {
      head = m;
    } else {
      head->JoinRing(m);
    }
  }
  if (head == nullptr) return true;
  head->SpreadCentreFlag();
  head->SetRingPosition(head->mPos);
  CvMVertex* live = TidyRingAfterCollapse(head);
  if (CvPending()) return false;
  if (live != nullptr && !CvMRingFreeScope::Holds(this)) RefreshRingLines(live);
  if (CvPending()) return false;
  // Tidying the ring or welding twins around it may have taken the survivor
  // along; the answer stays a live vertex at the collapse point.
  if (outSurvivor != nullptr && *outSurvivor != nullptr && (*outSurvivor)->IsDeleted()) {
    *outSurvivor = nullptr;
    for (CvMVertex* m : ring) {
      if (!m->IsDeleted()) {
        *outSurvivor = m;
        break;
      }
    }
  }
  return true;
}

int CvMMeshObj::CollapseShortestLineAt(CvMVertex* v) {
  CvMLine* best = nullptr;
  double bestLen = 0.0;
  ForLinesAround(v, [&](CvMLine* l) {
    const double len = std::sqrt(cvm::Len2(Sub(l->mV1->mPos, l->mV0->mPos)));
    if (best == nullptr || len < bestLen) {
      best = l;
      bestLen = len;
    }
    return true;
  });
  if (best == nullptr) return CvErrorNow();
  if (BackupLineNeighbourhood(best) == kCvErrPending) return CvErrorNow();
  CollapseLine(best, v);
  return CvErrorNow();
}

void CvMMeshObj::MergeVertexPair(CvMVertex* a, CvMVertex* b) {
  if (a->IsDeleted() || b->IsDeleted()) return;
  CvMLine* line = FindLineBetweenRings(a, b);
  if (line == nullptr) return;
  if (BackupLineNeighbourhood(line) == kCvErrPending) return;
  const CvVec3 target = b->mPos;
  CvMVertex* survivor = nullptr;
  if (CollapseLine(line, line->mV0, &survivor)) {
    // a may be the end that went; its ring lives on in the survivor.
    CvMVertex* r = !a->IsDeleted() ? a : survivor;
    if (r != nullptr && !r->IsDeleted()) r->SetRingPosition(target);
  } else if (!CvPending() && !line->IsDeleted() && line->mFaceA == nullptr && line->mFaceB == nullptr) {
    line->Delete(2);
  }
}

// ---------------------------------------------------------------------------
// Bridges that weld: a bridge of two boundary lines, then its short sides
// collapsed

void CvMMeshObj::BridgeLinesUnhidden(CvMLine* p, CvMLine* q) {
  p->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  q->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  CvMLine *g, *h, *d;
  BridgeLines(p, q, &g, &h, &d);
  if (CvPending()) return;
  for (CvMLine* side : {g, h}) {
    if (side == nullptr || side->IsDeleted()) continue;
    CollapseLine(side, nullptr);
    if (CvPending()) return;
  }
}

void CvMMeshObj::BridgeAndWeldLines(CvMLine* p, CvMLine* q, int mode) {
  const double total =
      std::sqrt(cvm::Len2(Sub(p->mV1->mPos, p->mV0->mPos))) + std::sqrt(cvm::Len2(Sub(q->mV1->mPos, q->mV0->mPos)));
  CvMVertex* const ends[4] = {p->mV0, p->mV1, q->mV0, q->mV1};
  int onCentre = 0;
  for (CvMVertex* e : ends) {
    if (BackupVertexRing(e) == kCvErrPending) return;
    if (e->mFlags & kCvVtxCentre) ++onCentre;
  }
  if (onCentre > 2) return;

  CvMLine *g, *h, *d;
  BridgeLines(p, q, &g, &h, &d);
  if (CvPending() || (g == nullptr && h == nullptr) || mode == 2) return;

  int collapsed = 0;
  for (CvMLine* side : {g, h}) {
    if (side == nullptr || side->IsDeleted()) continue;
    const double len = std::sqrt(cvm::Len2(Sub(side->mV1->mPos, side->mV0->mPos)));
    if (mode == 1 || 0.05 * total > len) {
      CollapseLine(side, nullptr);
      if (CvPending()) return;
      ++collapsed;
    }
  }
  if (collapsed == 0 && d != nullptr) {
    CV_ASSERT(!d->IsDeleted());
    d->mFlags |= kCvLineDiagonal;
  }
}
