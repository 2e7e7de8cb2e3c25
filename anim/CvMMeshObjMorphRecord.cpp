// The record a morph base's last slider move leaves for the next one: what
// the move worked out and from what, kept by the base, and whether a new
// move differs from it only in rates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "anim/CvMMorphMove.h"
#include "anim/CvMMorphSteps.h"
#include "core/CvMMorph.h"
#include "core/CvMVertex.h"

namespace cvmorph {

namespace {

// The record a base keeps.
struct BaseRecord final : CvMMorphMoveMemo {
  AppliedMove record;
  NormalsLayout layout;
};

constexpr uint8_t kStateLive = 1;
constexpr uint8_t kStateCentre = 2;

}  // namespace

AppliedMove* AppliedMoveOf(CvMMorphBase* base) {
  auto* kept = dynamic_cast<BaseRecord*>(base->mMoveMemo);
  if (kept == nullptr) {
    kept = new (std::nothrow) BaseRecord();
    if (kept == nullptr) return nullptr;
    delete base->mMoveMemo;
    base->mMoveMemo = kept;
    kept->record.base = base;
  }
  AppliedMove& r = kept->record;
  bool held = false;
  for (const AppliedMove::Step& s : r.steps) held = held || s.displacements.use_count() > 1;
  if (!held && !r.steps.empty()) {
    r = AppliedMove();
    r.base = base;
  }
  r.layout = &kept->layout;
  return &r;
}

uint8_t VertexState(const CvMVertex* v) {
  if (!IsLiveVertex(v)) return 0;
  return static_cast<uint8_t>(kStateLive | ((v->mFlags & kCvVtxCentre) != 0 ? kStateCentre : 0));
}

bool SameEntry(const CvMMorphEntry& a, const CvMMorphEntry& b) {
  return a.mVertex == b.mVertex && a.mVertexIndex == b.mVertexIndex && SameBits(a.mBasePosition, b.mBasePosition);
}

namespace {

bool FiniteFrame(const CvMatrix& m) {
  for (double x : m.m) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

}  // namespace

// The rows of the step's target that are not zero. A zero row (each part
// +0 or -0) moves by rate x +0 in a finite frame, whichever its signs.
const std::vector<int>& NonZeroRows(AppliedMove::Step& s) {
  if (!s.rowsFound) {
    s.rows.clear();
    const std::vector<CvVec3>& d = *s.displacements;
    for (size_t k = 0; k < d.size(); ++k) {
      if (d[k].x != 0.0 || d[k].y != 0.0 || d[k].z != 0.0) s.rows.push_back(static_cast<int>(k));
    }
    s.rowsFound = true;
  }
  return s.rows;
}

bool ListFinite(AppliedMove::Step& s) {
  if (s.finite < 0) {
    bool finite = true;
    for (const CvVec3& d : *s.displacements) {
      finite = finite && std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z);
    }
    s.finite = finite ? 1 : 0;
  }
  return s.finite != 0;
}

// Whether this move differs from the record only in rates, every vertex
// standing where the record left it; the steps whose rate changed go to
// `changedSteps`. A changed rate whose sign flips (or that is not a
// number) is refused: the zero rows would then add -0 instead of +0 or the
// reverse, which can turn a -0 coordinate.
bool MoveFollowsRecord(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count,
                       std::vector<int>& changedSteps) {
  changedSteps.clear();
  const int entries = base->mEntries.mCount;
  if (!r.usable || static_cast<size_t>(entries) != r.entries.size() || static_cast<size_t>(count) != r.steps.size()) {
    return false;
  }
  if (std::memcmp(base->mFrame.m, r.frame.m, sizeof(r.frame.m)) != 0 || base->mFrame.mFlag != r.frame.mFlag) {
    return false;
  }
  for (int s = 0; s < count; ++s) {
    const AppliedMove::Step& old = r.steps[static_cast<size_t>(s)];
    const CvMMorph* t = steps[s].mTarget;
    if (t != old.target || t->mDisplacements != old.displacements || steps[s].mAccumulate != old.accumulate) {
      return false;
    }
    if (SameBits(steps[s].mRate, old.rate)) continue;
    const double was = old.rate * 0.0, now = steps[s].mRate * 0.0;
    if (std::isnan(was) || std::isnan(now) || !SameBits(was, now)) return false;
    changedSteps.push_back(s);
  }
  // When the changed targets displace much of the library, the whole way
  // costs less.
  size_t rows = 0;
  try {
    for (int s : changedSteps) rows += NonZeroRows(r.steps[static_cast<size_t>(s)]).size();
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (rows * 4 > static_cast<size_t>(entries)) return false;
  const CvMMorphEntry* items = base->mEntries.mItems;
  for (int i = 0; i < entries; ++i) {
    const CvMMorphEntry& e = items[i];
    if (!SameEntry(e, r.entries[static_cast<size_t>(i)])) return false;
    if (VertexState(e.mVertex) != r.vertexState[static_cast<size_t>(i)]) return false;
    if (r.moves[static_cast<size_t>(i)] != 0 && !SameBits(e.mVertex->mPos, r.positions[static_cast<size_t>(i)])) {
      return false;
    }
  }
  return true;
}

// The record made anew after a move worked out whole; its entries, their
// vertices' states and its positions were kept on the way (`entriesChanged`
// when the entries differ from the record's).
void KeepRecord(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count, bool entriesChanged) {
  r.usable = false;
  const int entries = base->mEntries.mCount;
  const CvMMorphEntry* items = base->mEntries.mItems;
  if (steps[0].mAccumulate != 0 || !FiniteFrame(base->mFrame)) return;
  try {
    bool sameLists = r.steps.size() == static_cast<size_t>(count);
    for (int s = 0; s < count && sameLists; ++s) {
      const AppliedMove::Step& old = r.steps[static_cast<size_t>(s)];
      sameLists = old.target == steps[s].mTarget && old.displacements == steps[s].mTarget->mDisplacements;
    }
    if (!sameLists) {
      std::vector<AppliedMove::Step> kept(static_cast<size_t>(count));
      for (int s = 0; s < count; ++s) {
        AppliedMove::Step& step = kept[static_cast<size_t>(s)];
        step.target = steps[s].mTarget;
        step.displacements = steps[s].mTarget->mDisplacements;
        if (step.displacements == nullptr) return;
        // What was found of the list before stays good while it is the
        // same.
        for (AppliedMove::Step& old : r.steps) {
          if (old.displacements == step.displacements && old.rowsFound) {
            step.rows = std::move(old.rows);
            step.rowsFound = true;
            old.rowsFound = false;
            break;
          }
        }
        for (const AppliedMove::Step& old : r.steps) {
          if (old.displacements == step.displacements && old.finite >= 0) {
            step.finite = old.finite;
            break;
          }
        }
      }
      r.steps = std::move(kept);
    }
    for (int s = 0; s < count; ++s) {
      r.steps[static_cast<size_t>(s)].rate = steps[s].mRate;
      r.steps[static_cast<size_t>(s)].accumulate = steps[s].mAccumulate;
    }
    if (entriesChanged || r.entryOf.empty()) {
      int most = -1;
      for (int i = 0; i < entries; ++i) most = std::max(most, items[i].mVertexIndex);
      r.entryOf.assign(static_cast<size_t>(most + 1), -1);
      for (int i = 0; i < entries; ++i) {
        const int k = items[i].mVertexIndex;
        if (k < 0) continue;
        // An index listed twice: the record cannot say which entry a row
        // moves.
        if (r.entryOf[static_cast<size_t>(k)] != -1) {
          r.entryOf.clear();
          return;
        }
        r.entryOf[static_cast<size_t>(k)] = i;
      }
    }
  } catch (const std::bad_alloc&) {
    r.steps.clear();
    return;
  }
  r.frame = base->mFrame;
  r.usable = true;
}

}  // namespace cvmorph
