// Consistency checks of the whole mesh: the side chain of the lines at a
// vertex and every rule of the winged edge, with a report of what broke.
//
//   CheckLineSideChain / CheckConsistency
//
// Only the checks without a report keep the fatal path; with a report a
// broken rule refuses the operation that asked.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHugeMem.h"
#include "core/CvMVecOps.h"
#include "core/CvMWingedRules.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMCleanupShared.h"
#include "mesh/CvMListOrder.h"
#include "mesh/CvMLoadAhead.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Cross;
using cvm::Dot;
using cvm::Sub;
using cvwalk::ForLinesAround;
using cvwalk::NextAt;
using cvwalk::SwapSideBits;
using namespace cvcleanup;

// ---------------------------------------------------------------------------
// Consistency checks

namespace {

// The side bits of a line walked away from `from`.
int SideBitsFrom(const CvMLine* l, const CvMVertex* from) {
  const int w = l->SideWord() & 3;
  return l->mV0 == from ? w : SwapSideBits(w);
}

}  // namespace

namespace {

// The rules of an element read the elements it links to, which lie
// scattered over the pools: a pass over a list starts loading them a few
// elements ahead, in stages, each stage reading only links that an earlier
// one brought in (a vertex's first line; a line's wings; a face's winding
// one line further per stage). The first stage loads every cache line of the
// fields the rules read: an element lies in its pool at any offset from a
// cache line's start, and a stage that read a link from a cache line not yet
// in stalled the pass. No link is followed past a null one.

[[gnu::always_inline]] inline void LoadAheadOf(const CvMVertex* v, size_t distance) {
  if (distance >= 14) {
    cvload::LoadLines(v, &v->mGroupOrSide + 1);
  } else if (distance == 8 && v->mLine != nullptr) {
    cvload::LoadLines(v->mLine, &v->mLine->mFaceB + 1);
  }
}

[[gnu::always_inline]] inline void LoadAheadOf(const CvMLine* l, size_t distance) {
  if (distance >= 12) {
    cvload::LoadLines(l, &l->mGroupOrSide + 1);
    return;
  }
  __builtin_prefetch(l->mNextAtV0);
  __builtin_prefetch(l->mPrevAtV0);
  __builtin_prefetch(l->mPrevAtV1);
  __builtin_prefetch(l->mNextAtV1);
  __builtin_prefetch(l->mV0);
}

[[gnu::always_inline]] inline void LoadAheadOf(const CvMFace* f, size_t distance) {
  if (distance >= 14) {
    cvload::LoadLines(f, &f->mSide + 1);
    return;
  }
  const CvMLine* l = f->mFirstLine;
  // Distance 10 the first line, 6 the second, 3 the third.
  const int steps = distance >= 10 ? 0 : distance >= 6 ? 1 : 2;
  for (int k = 0; k < steps && l != nullptr; ++k) l = cvwalk::NextInFace(l, f);
  if (l != nullptr) __builtin_prefetch(l);
}

// Calls check on the elements of kind T from `first` up to `end` (or the
// list's end) in list order, loading ahead as above; stops at the first
// that check answers false for, and answers whether none did.
template <class T, class Check>
bool CheckLoadingAhead(const CvMElement* first, const CvMElement* end, Check&& check) {
  constexpr size_t kSpan = 16;  // a power of two; the stages lie below it
  constexpr size_t kStages[] = {14, 12, 10, 8, 6, 4, 3, 2};
  const CvMElement* held[kSpan] = {};
  size_t count = 0;
  const CvMElement* lead = first;
  for (; count < kSpan && lead != end && lead != nullptr; lead = lead->mNext) held[count++] = lead;
  for (size_t i = 0; count > 0; ++i) {
    for (size_t d : kStages) {
      if (d < count) LoadAheadOf(static_cast<const T*>(held[(i + d) % kSpan]), d);
    }
    if (!check(static_cast<const T*>(held[i % kSpan]))) return false;
    if (lead != end && lead != nullptr) {
      held[i % kSpan] = lead;
      lead = lead->mNext;
    } else {
      --count;
    }
  }
  return true;
}

}  // namespace

bool CvMMeshObj::CheckLineSideChain(CvMVertex* v, CvMCheckReport* report) {
  CvMLine* const first = v->mLine;
  if (first == nullptr) return true;
  const int limit = mLines->mCount + 1;
  auto walk = [&](CvMVertex* from) -> bool {
    int bits = 0;
    CvMVertex* at = from;
    CvMLine* l = first;
    for (int steps = 0; steps <= limit; ++steps) {
      bits |= SideBitsFrom(l, at);
      if (bits == 3) {
        if (report != nullptr) CvSetError(kCvErrUnknownFailure);
        return CvMCheckFail(report, __FILE__, __LINE__, "side chain: both sides");
      }
      CvMVertex* next = l->OtherEnd(at);
      if (next->mLineCount != 2) break;
      CvMLine* nl = l->NextAroundVertex(next);
      if (nl == l || nl == first) break;
      at = next;
      l = nl;
    }
    return true;
  };
  return walk(v) && walk(first->OtherEnd(v));
}

namespace {

// The distinct groups that elements name, gathered by a walk over them.
class GroupsNamed {
 public:
  void Add(const CvMGroup* g) {
    if (g == nullptr || g == mLast) return;
    mLast = g;
    if (std::find(mGroups.begin(), mGroups.end(), g) == mGroups.end()) mGroups.push_back(g);
  }
  void AddAll(const GroupsNamed& o) {
    for (const CvMGroup* g : o.mGroups) Add(g);
  }
  const std::vector<const CvMGroup*>& All() const { return mGroups; }

 private:
  const CvMGroup* mLast = nullptr;
  std::vector<const CvMGroup*> mGroups;
};

template <class T>
void NoteGroup(const T* e, GroupsNamed& groups) {
  if constexpr (std::is_same_v<T, CvMVertex>) groups.Add(e->Group());
  if constexpr (std::is_same_v<T, CvMLine>) groups.Add(e->Group());
}

// What the rules of the whole mesh count (core/CvMWingedRules.h): the line
// counts of the vertices, the lines, their faced sides and the faces. Kept
// per part on a cache line of its own.
struct alignas(64) Tally {
  int64_t lineCounts = 0;
  int64_t lines = 0;
  int64_t sides = 0;
  int64_t faces = 0;
  void Add(const CvMVertex* v) { lineCounts += v->mLineCount; }
  void Add(const CvMLine* l) {
    ++lines;
    sides += (l->mFaceA != nullptr) + (l->mFaceB != nullptr);
  }
  void Add(const CvMFace*) { ++faces; }
  void AddAll(const Tally& o) {
    lineCounts += o.lineCounts;
    lines += o.lines;
    sides += o.sides;
    faces += o.faces;
  }
  bool EndsAccounted() const { return cvm_rules::EndsAccounted(lineCounts, lines); }
  bool SidesAccounted() const { return cvm_rules::SidesAccounted(sides, faces); }
};

// The rules of the three lists checked on a few threads while the lists are
// still being read. Each part first takes every list no part has taken yet
// and walks it, handing out runs of kRun elements as it goes (the first
// element of each run; a run ends where the next begins): the first parts
// to start walk the three lists side by side. Then the parts check runs. A
// kind's runs are taken only when every run of the kind before it is
// checked: a later kind's rules walk the fans the earlier ones found
// closed. A walk waits for nothing, and every part waits only for parts
// that are running, so parts run one after another (no thread to spare)
// finish too. The first broken rule ends the search.
class CheckPipeline {
 public:
  // With `twins` the checkers also find the lines that may have a twin
  // (Twins).
  CheckPipeline(const CvMMeshObj& mesh, int level, int parts, bool twins)
      : mLevel(level), mNamed(static_cast<size_t>(parts)), mTallies(static_cast<size_t>(parts)) {
    if (twins) {
      try {
        mTwinFilter = std::vector<std::atomic<uint64_t>>(kTwinFilterWords);
        mTwinAt.resize(static_cast<size_t>(parts));
        mCovered.resize(static_cast<size_t>(parts));
      } catch (const std::bad_alloc&) {
        mTwinFilter.clear();
      }
    }
    mKinds[0].first = mesh.mVertices->First();
    mKinds[1].first = mesh.mLines->First();
    mKinds[2].first = mesh.mFaces->First();
    const int counts[3] = {mesh.mVertices->mCount, mesh.mLines->mCount, mesh.mFaces->mCount};
    // A list may hold more elements than its count says: the last run then
    // reaches to its end.
    for (int k = 0; k < 3; ++k) mKinds[k].starts.reserve(static_cast<size_t>(std::max(counts[k], 0)) / kRun + 2);
    // The checkers put every element they check into the order kept for
    // the next passes. Only the first level's check is followed by passes
    // over the lists (the clean-up after a cut); the full check comes last.
    if (level > 0) return;
    mOrderV = &CvMListOrder<CvMVertex>::Fill(*mesh.mVertices);
    mOrderL = &CvMListOrder<CvMLine>::Fill(*mesh.mLines);
    mOrderF = &CvMListOrder<CvMFace>::Fill(*mesh.mFaces);
    mOrderV->resize(static_cast<size_t>(std::max(counts[0], 0)));
    mOrderL->resize(static_cast<size_t>(std::max(counts[1], 0)));
    mOrderF->resize(static_cast<size_t>(std::max(counts[2], 0)));
  }

  // Keeps the orders of the lists read and checked whole for the next
  // passes; the others are dropped.
  void KeepOrders() const {
    if (mOrderV == nullptr) return;
    KeepOrder(mKinds[0], *mOrderV);
    KeepOrder(mKinds[1], *mOrderL);
    KeepOrder(mKinds[2], *mOrderF);
  }

  // The lines that may have a twin, in list order, once the check held:
  // every line of a vertex's fan that starts there and that another line of
  // the fan may join to the same other end is marked in a filter as the
  // vertices are checked, and the lines are then checked in list order,
  // the marked ones kept with their places. False when they are not known:
  // not asked for, no room, or a listed line that no fan starts (the merge
  // then searches the lines itself).
  bool Twins(std::vector<CvMLine*>& out) {
    out.clear();
    if (mTwinFilter.empty() || !Holds() || mTwinsLost.load(std::memory_order_relaxed)) return false;
    const Kind& lines = mKinds[1];
    size_t covered = 0;
    for (const Covered& c : mCovered) covered += c.lines;
    if (!lines.whole || covered != lines.length) return false;
    try {
      std::vector<std::pair<size_t, CvMLine*>> all;
      for (const auto& part : mTwinAt) all.insert(all.end(), part.begin(), part.end());
      std::sort(all.begin(), all.end());
      out.reserve(all.size());
      for (const auto& [at, line] : all) out.push_back(line);
    } catch (const std::bad_alloc&) {
      out.clear();
      return false;
    }
    return true;
  }

  bool Run(GroupsNamed& groups, Tally& tally) {
    CvForkJoin(static_cast<int>(mNamed.size()), [&](int part, int) {
      // Every part first reads the lists no part has taken yet: the three
      // lists are walked side by side while parts remain.
      for (int k = 0; k < 3; ++k) {
        if (!mKinds[k].claimed.exchange(true, std::memory_order_acq_rel)) Read(mKinds[k]);
      }
      for (int k = 0; k < 3 && Holds(); ++k) CheckKind(k, part);
    });
    for (const GroupsNamed& g : mNamed) groups.AddAll(g);
    for (const Tally& t : mTallies) tally.AddAll(t);
    return Holds();
  }

 private:
  static constexpr size_t kRun = 512;
  struct Kind {
    const CvMElement* first = nullptr;
    std::vector<const CvMElement*> starts;  // filled by the reader before it publishes
    size_t length = 0;                      // the elements read, once the list is read
    bool whole = false;                     // the reader reached the end of the list
    std::atomic<bool> beyond{false};        // a run went past the room in the kept order
    std::atomic<size_t> published{0};       // runs whose start is in `starts`
    std::atomic<bool> claimed{false};       // a part reads the list
    std::atomic<bool> read{false};          // every run published
    std::atomic<size_t> next{0};            // the next run to take
    std::atomic<size_t> done{0};            // runs checked
  };

  bool Holds() const { return mHold.load(std::memory_order_relaxed); }

  template <class T>
  void KeepOrder(const Kind& kind, std::vector<T*>& order) const {
    if (Holds() && kind.whole && !kind.beyond.load(std::memory_order_relaxed) && kind.length <= order.size()) {
      order.resize(kind.length);
    } else {
      CvMListOrder<T>::Drop();
    }
  }

  // Puts element `at` of kind k into its kept order; false past its room.
  bool Put(int k, size_t at, const CvMElement* e) const {
    if (mOrderV == nullptr) return true;
    auto put = [&](auto* order) {
      using P = typename std::remove_pointer_t<decltype(order)>::value_type;
      if (at >= order->size()) return false;
      (*order)[at] = static_cast<P>(const_cast<CvMElement*>(e));
      return true;
    };
    return k == 0 ? put(mOrderV) : k == 1 ? put(mOrderL) : put(mOrderF);
  }

  // Reads one list into its runs.
  void Read(Kind& kind) {
    size_t i = 0;
    const CvMElement* e = kind.first;
    for (; e != nullptr && Holds(); e = e->mNext, ++i) {
      if (i % kRun == 0) {
        if (kind.starts.size() == kind.starts.capacity()) break;
        kind.starts.push_back(e);
        kind.published.store(kind.starts.size(), std::memory_order_release);
      }
    }
    kind.length = i;
    kind.whole = e == nullptr;
    kind.read.store(true, std::memory_order_release);
  }

  void CheckKind(int k, int part) {
    // Every run of the kinds before this one is checked first.
    for (int before = 0; before < k; ++before) {
      Kind& b = mKinds[before];
      AwaitReady([&] {
        return !Holds() || (b.read.load(std::memory_order_acquire) &&
                            b.done.load(std::memory_order_acquire) == b.published.load(std::memory_order_acquire));
      });
    }
    Kind& kind = mKinds[k];
    CvMCheckReport scratch;
    for (;;) {
      if (!Holds()) return;
      const size_t i = kind.next.fetch_add(1, std::memory_order_relaxed);
      // Run i is whole once the next one starts or the list is read.
      bool last = false;
      AwaitReady([&] {
        if (!Holds()) return true;
        const bool read = kind.read.load(std::memory_order_acquire);
        const size_t published = kind.published.load(std::memory_order_acquire);
        last = read && i + 1 >= published;
        return published > i + 1 || read;
      });
      if (!Holds() || (last && i >= kind.published.load(std::memory_order_acquire))) return;
      const CvMElement* end = last ? nullptr : kind.starts[i + 1];
      size_t at = i * kRun;
      auto one = [&](const CvMElement* e) {
        if (!Put(k, at, e)) kind.beyond.store(true, std::memory_order_relaxed);
        if (k == 1 && !mTwinFilter.empty()) NoteIfTwin(static_cast<const CvMLine*>(e), at, part);
        ++at;
        return CheckOne(k, e, part, scratch);
      };
      const bool held = k == 0   ? CheckLoadingAhead<CvMVertex>(kind.starts[i], end, one)
                        : k == 1 ? CheckLoadingAhead<CvMLine>(kind.starts[i], end, one)
                                 : CheckLoadingAhead<CvMFace>(kind.starts[i], end, one);
      if (!held) {
        mHold.store(false, std::memory_order_relaxed);
        return;
      }
      kind.done.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  bool CheckOne(int k, const CvMElement* e, int part, CvMCheckReport& scratch) {
    GroupsNamed& named = mNamed[static_cast<size_t>(part)];
    Tally& tally = mTallies[static_cast<size_t>(part)];
    if (k == 0) {
      const auto* v = static_cast<const CvMVertex*>(e);
      if (!v->CheckTopology(mLevel, &scratch)) return false;
      NoteGroup(v, named);
      tally.Add(v);
      if (!mTwinFilter.empty()) MarkFanTwins(v, part);
    } else if (k == 1) {
      const auto* l = static_cast<const CvMLine*>(e);
      if (!l->CheckTopology(mLevel, &scratch)) return false;
      NoteGroup(l, named);
      tally.Add(l);
    } else {
      const auto* f = static_cast<const CvMFace*>(e);
      if (!f->CheckTopology(mLevel, &scratch)) return false;
      tally.Add(f);
    }
    return true;
  }

  // A bit per line address for the lines that may have a twin.
  static constexpr size_t kTwinFilterWords = size_t{1} << 14;  // 1,048,576 bits
  static size_t TwinBit(const CvMLine* l) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(l) >> 3) * 0x9E3779B97F4A7C15ull >> 44);
  }

  // v's fan closed with v's line count (its rules held): marks the lines
  // starting at v that another line of the fan joins to the same end, and
  // counts the lines starting at v. A fan too large to compare marks all of
  // its lines that start at v.
  void MarkFanTwins(const CvMVertex* v, int part) {
    constexpr int kMost = 64;
    const int n = v->mLineCount;
    if (v->mLine == nullptr || n <= 0) return;
    const CvMLine* lines[kMost];
    const CvMVertex* others[kMost];
    int met = 0;
    size_t starting = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (met == n) break;
      if (l->mV0 == v) ++starting;
      if (met < kMost) {
        lines[met] = l;
        others[met] = l->OtherEnd(v);
      } else if (l->mV0 == v) {
        Mark(l);
      }
      ++met;
    }
    if (met != n) {
      mTwinsLost.store(true, std::memory_order_relaxed);
      return;
    }
    for (int k = 0; k < std::min(n, kMost); ++k) {
      if (lines[k]->mV0 != v) continue;
      for (int j = 0; j < std::min(n, kMost); ++j) {
        if (j != k && others[j] == others[k]) {
          Mark(lines[k]);
          break;
        }
      }
    }
    if (n > kMost) {
      for (int k = 0; k < kMost; ++k) {
        if (lines[k]->mV0 == v) Mark(lines[k]);
      }
    }
    mCovered[static_cast<size_t>(part)].lines += starting;
  }

  void Mark(const CvMLine* l) {
    const size_t b = TwinBit(l);
    mTwinFilter[b >> 6].fetch_or(uint64_t{1} << (b & 63), std::memory_order_relaxed);
  }

  // A line marked in the filter (or sharing a marked line's bit) is kept
  // with its place in the list.
  void NoteIfTwin(const CvMLine* l, size_t at, int part) {
    const size_t b = TwinBit(l);
    if (!(mTwinFilter[b >> 6].load(std::memory_order_relaxed) & (uint64_t{1} << (b & 63)))) return;
    try {
      mTwinAt[static_cast<size_t>(part)].emplace_back(at, const_cast<CvMLine*>(l));
    } catch (const std::bad_alloc&) {
      mTwinsLost.store(true, std::memory_order_relaxed);
    }
  }

  const int mLevel;
  Kind mKinds[3];
  std::vector<CvMVertex*>* mOrderV = nullptr;
  std::vector<CvMLine*>* mOrderL = nullptr;
  std::vector<CvMFace*>* mOrderF = nullptr;
  std::vector<GroupsNamed> mNamed;  // per part
  std::vector<Tally> mTallies;      // per part
  std::atomic<bool> mHold{true};
  std::vector<std::atomic<uint64_t>> mTwinFilter;  // empty when no twins are asked for
  std::vector<std::vector<std::pair<size_t, CvMLine*>>> mTwinAt;  // per part
  // Per part, the lines its fans start, each count on a cache line of its own.
  struct alignas(64) Covered {
    size_t lines = 0;
  };
  std::vector<Covered> mCovered;
  std::atomic<bool> mTwinsLost{false};
};

// The whole mesh on the calling thread: each vertex's fan, once its rules
// hold, tags its lines (CvMFanTags) so that the rules of the lines and faces
// need not walk the fans again to find the lines between two corners. The
// lines get their marks back when it ends.
class TaggedCheck {
 public:
  TaggedCheck() : mTags{kTagBit | (gNextTag.fetch_add(1, std::memory_order_relaxed) << 4)} {}
  ~TaggedCheck() {
    for (const Saved& s : mSaved) s.line->mMark = s.mark;
  }
  TaggedCheck(const TaggedCheck&) = delete;
  TaggedCheck& operator=(const TaggedCheck&) = delete;

  // With `twins`, the lines whose first end's fan may hold another line to
  // their other end are listed too, in list order (false when there was no
  // room for them).
  bool Run(const CvMMeshObj& mesh, int level, GroupsNamed& groups, Tally& tally, std::vector<CvMLine*>* twins,
           bool* twinsListed) {
    try {
      mSaved.reserve(static_cast<size_t>(std::max(mesh.mLines->mCount, 0)));
    } catch (const std::bad_alloc&) {
      // Without room no line gets a tag: the rules walk the fans instead.
    }
    CvMCheckReport scratch;
    return CheckLoadingAhead<CvMVertex>(mesh.mVertices->First(), nullptr,
                                        [&](const CvMVertex* v) {
                                          if (!v->CheckTopology(level, &scratch)) return false;
                                          NoteGroup(v, groups);
                                          tally.Add(v);
                                          TagFan(v);
                                          return true;
                                        }) &&
           CheckLoadingAhead<CvMLine>(mesh.mLines->First(), nullptr,
                                      [&](const CvMLine* l) {
                                        if (!l->CheckTopology(level, &scratch, &mTags)) return false;
                                        NoteGroup(l, groups);
                                        tally.Add(l);
                                        if (twins != nullptr && *twinsListed && !mTags.OnlyAtV0(l)) {
                                          try {
                                            twins->push_back(const_cast<CvMLine*>(l));
                                          } catch (const std::bad_alloc&) {
                                            *twinsListed = false;
                                          }
                                        }
                                        return true;
                                      }) &&
           CheckLoadingAhead<CvMFace>(mesh.mFaces->First(), nullptr, [&](const CvMFace* f) {
             if (!f->CheckTopology(level, &scratch, &mTags)) return false;
             tally.Add(f);
             return true;
           });
  }

 private:
  // Tags are told apart from every other mark by this bit (numbers, counts
  // and read indices stay far below it) and from each other by a number
  // taken once per check.
  static constexpr int64_t kTagBit = int64_t{1} << 61;
  static constexpr int kMostTagged = 64;  // lines of a fan that get tags
  static inline std::atomic<int64_t> gNextTag{0};

  // v's fan is closed with v's line count, every line ending at v (its
  // rules held). A line whose mark cannot be kept (no memory) gets no tag.
  void TagFan(const CvMVertex* v) {
    const int n = v->mLineCount;
    if (v->mLine == nullptr || n <= 0 || n > kMostTagged) return;
    CvMLine* lines[kMostTagged];
    const CvMVertex* others[kMostTagged];
    int met = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (met == n) break;
      lines[met] = l;
      others[met] = l->OtherEnd(v);
      ++met;
    }
    if (met != n) return;
    for (int k = 0; k < n; ++k) {
      CvMLine* t = lines[k];
      if (t->mV0 == t->mV1) continue;
      bool first = true;
      bool only = true;
      for (int j = 0; j < n; ++j) {
        if (j == k || others[j] != others[k]) continue;
        only = false;
        if (j < k) first = false;
      }
      const bool atV0 = t->mV0 == v;
      const int64_t bits = (first ? (atV0 ? CvMFanTags::kFirstAtV0 : CvMFanTags::kFirstAtV1) : 0) |
                           (only ? (atV0 ? CvMFanTags::kOnlyAtV0 : CvMFanTags::kOnlyAtV1) : 0);
      if (!mTags.Tagged(t)) {
        if (mSaved.size() == mSaved.capacity()) continue;
        mSaved.push_back(Saved{t, t->mMark});
        t->mMark = mTags.mTag;
      }
      t->mMark |= bits;
    }
  }

  struct Saved {
    CvMLine* line;
    int64_t mark;
  };

  CvMFanTags mTags;
  // Room for every listed line, taken once from the huge-page store: grown
  // as the fans were tagged, it touched fresh pages in every first check.
  std::vector<Saved, CvHugeAllocator<Saved>> mSaved;
};

}  // namespace

bool CvMMeshObj::CheckConsistency(int level, CvMCheckReport* report, CvMTwinLines* twins) {
  // Vertices before lines before faces: a later kind's rules walk the fans
  // that the vertices' rules have found closed. Only when a rule is broken
  // are the elements checked again in list order, for the report.
  if (level >= 1) {
    ++mExchange.mWholeChecks;
    mExchange.mLinksWhole = false;
  }
  GroupsNamed named;
  Tally tally;
  auto partsFor = [](int count) { return CvIdleWorkerCount(static_cast<size_t>(std::max(count, 0))); };
  bool elementsHold;
  bool twinsListed = twins != nullptr;
  if (twins != nullptr) {
    twins->mFound = false;
    twins->mLines.clear();
  }
  const int parts = std::max({partsFor(mVertices->mCount), partsFor(mLines->mCount), partsFor(mFaces->mCount)});
  if (parts <= 1) {
    TaggedCheck check;
    elementsHold = check.Run(*this, level, named, tally, twins != nullptr ? &twins->mLines : nullptr, &twinsListed);
  } else {
    CheckPipeline pipeline(*this, level, parts, twins != nullptr);
    elementsHold = pipeline.Run(named, tally);
    pipeline.KeepOrders();
    twinsListed = twins != nullptr && pipeline.Twins(twins->mLines);
  }
  NextMark();
  const int64_t b = mMarkCounter;
  NextMark();
  const int64_t c = mMarkCounter;
  NextMark();
  for (CvMGroup* g : *mGroups) g->mMark = b;
  if (elementsHold && tally.EndsAccounted() && tally.SidesAccounted()) {
    // Every group named must be one of the mesh's.
    bool held = true;
    for (const CvMGroup* g : named.All()) held = held && (g->mMark == b || g->mMark == c);
    if (held) {
      for (const CvMGroup* g : named.All()) const_cast<CvMGroup*>(g)->mMark = c;
      mExchange.mLinksWhole = level >= 1;
      if (twins != nullptr) twins->mFound = twinsListed;
      return true;
    }
  }
  auto rules = [&]() -> bool {
    Tally all;
    for (CvMVertex* v : *mVertices) {
      if (!v->CheckTopology(level, report)) return false;
      all.Add(v);
    }
    for (CvMLine* l : *mLines) {
      if (!l->CheckTopology(level, report)) return false;
      all.Add(l);
    }
    for (CvMFace* f : *mFaces) {
      if (!f->CheckTopology(level, report)) return false;
      all.Add(f);
    }
    CV_MCHECK(report, all.EndsAccounted(), "mesh: a line is missing from the fan of an end");
    CV_MCHECK(report, all.SidesAccounted(), "mesh: a line names a face that does not hold it");
    auto groupHeld = [&](CvMGroup* g) {
      CV_MCHECK(report, g->mMark == b || g->mMark == c, "mesh: element refers to a group not in the mesh");
      g->mMark = c;
      return true;
    };
    for (CvMVertex* v : *mVertices) {
      if (v->Group() != nullptr && !groupHeld(v->Group())) return false;
    }
    for (CvMLine* l : *mLines) {
      if (l->Group() != nullptr && !groupHeld(l->Group())) return false;
    }
    return true;
  };
  if (rules()) {
    mExchange.mLinksWhole = level >= 1;
    return true;
  }
  // Only reached with a report: the operation that asked is refused.
  CvSetError(kCvErrUnknownFailure);
  return false;
}
