// The automatic mirror pairing search (see CvMPairSearch.h).
#include "mesh/CvMPairSearch.h"

#include <algorithm>
#include <cmath>

namespace {

// The 21 directions run from +0.3 pi to -0.3 pi in steps of 0.03 pi.
constexpr double kFirstAngle = 0.9424777960769369;
constexpr double kAngleSpan = 1.8849555921538739;
constexpr int kPasses = 21;
// Bounds the sine of the angle between a pair's joining line and the direction, so 0.36 allows
// about 21 degrees either way.
constexpr double kCandidateLimit = 0.36;

}  // namespace

// ---------------------------------------------------------------------------
// Run

bool CvMPairSearch::Run(CvMPairGraph& graph, const CvVec3* direction) {
  mGraph = &graph;
  mStack.Clear();
  mPaired = 0;
  mTarget = 0;
  mBestVertexScore = -1.0;
  // Set once for a run and not for each pass, so that the directions compete for a single best
  // total.
  mBestTotal = -4.0;
  mFound = false;
  mSteps = 0;
  mSpent = false;
  for (CvMPairGraph::Entry& e : graph.mEntries) e.mResult = -1;
  ComputeDegrees();
  FindComponents();
  const int passes = direction != nullptr ? 1 : kPasses;
  for (int k = 0; k < passes && !mSpent; ++k) {
    CvVec3 d;
    if (direction != nullptr) {
      d = *direction;
    } else {
      // Twenty gaps lie between 21 directions: k = 0 gives +0.3 pi, k = 10 the x axis and k = 20
      // gives -0.3 pi.
      const double a = kFirstAngle - k * kAngleSpan / 20.0;
      d = CvVec3{std::cos(a), std::sin(a), 0.0};
    }
    CandidatePairs(d);
    // Each stage returns early once the budget is gone and leaves its lists or scores half made,
    // so the next stage must not read them.
    if (mSpent) break;
    OrderNeighbours();
    if (mSpent) break;
    ScoreComponentPairs();
    if (mSpent) break;
    KeepBest();
  }
  if (mSpent) {
    // An earlier pass may already have stored its matching in mResult; clearing it keeps a spent
    // search from handing out partial pairings.
    for (CvMPairGraph::Entry& e : graph.mEntries) e.mResult = -1;
    return false;
  }
  return true;
}

// The degree counts links to fixed entries too. It can be taken once for all passes because
// OrderNeighbours permutes the neighbour lists but keeps their length.
void CvMPairSearch::ComputeDegrees() {
  for (CvMPairGraph::Entry& e : mGraph->mEntries) e.mDegree = static_cast<int>(e.mNeighbours.size());
}

// Fixed entries get their known partner back and the others their -1, so a search sees fixed
// vertices as already paired and checks them for consistency only.
void CvMPairSearch::ResetPartners() {
  for (CvMPairGraph::Entry& e : mGraph->mEntries) e.mCurrent = e.mFixed;
}

// ---------------------------------------------------------------------------
// Components

void CvMPairSearch::FindComponents() {
  ResetPartners();
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  // Fixed entries get -1 and the flood enters only entries at 0, so a vertex that already has a
  // partner separates the parts of a drawing it joins.
  for (CvMPairGraph::Entry& e : entries) e.mComponent = e.mCurrent >= 0 ? -1 : 0;
  mGraph->mComponents.clear();
  int number = 0;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (entries[i].mComponent != 0) continue;
    ++number;
    CvMPairGraph::Component c;
    c.mNumber = number;
    c.mSize = FloodComponent(i, number);
    // ComponentOf depends on this insertion at the front: with three components, number 1 ends at
    // index 2 and number 3 at index 0.
    mGraph->mComponents.insert(mGraph->mComponents.begin(), std::move(c));
  }
  // Component numbers start at 1, hence the extra slot; slot 0 stays unused.
  for (CvMPairGraph::Entry& e : entries) e.mBest.assign(static_cast<size_t>(number) + 1, -1);
  for (CvMPairGraph::Component& c : mGraph->mComponents) c.mScores.assign(static_cast<size_t>(number) + 1, -1.0);
}

int CvMPairSearch::FloodComponent(int entry, int number) {
  // A work list rather than recursion: a long stroke is one deep walk.
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  std::vector<int> work{entry};
  // Entries are numbered when they are pushed, not when they are popped, so one reached over
  // several lines enters the list once and the count stays exact.
  entries[entry].mComponent = number;
  int count = 0;
  while (!work.empty()) {
    const int e = work.back();
    work.pop_back();
    ++count;
    for (int n : entries[e].mNeighbours) {
      if (entries[n].mComponent != 0) continue;
      entries[n].mComponent = number;
      work.push_back(n);
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// Candidates and neighbour order

void CvMPairSearch::CandidatePairs(const CvVec3& direction) {
  // A copy is brought to unit length so that the cross product below is a sine. A zero direction
  // is left as it is, which avoids a division by zero.
  CvVec3 d = direction;
  const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (len > 0.0) {
    d.x /= len;
    d.y /= len;
    d.z /= len;
  }
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  for (CvMPairGraph::Entry& e : entries) e.mCandidates.clear();
  const int n = static_cast<int>(entries.size());
  for (int i = 0; i < n; ++i) {
    CvMPairGraph::Entry& e = entries[i];
    if (e.mFixed >= 0) continue;
    // Pays for the whole inner loop in advance, so the budget also bounds the quadratic cost of
    // comparing entries.
    if (!Spend(n - i)) return;
    for (int j = i + 1; j < n; ++j) {
      CvMPairGraph::Entry& f = entries[j];
      if (f.mFixed >= 0 || f.mDegree != e.mDegree) continue;
      const double jx = f.mPos.x - e.mPos.x;
      const double jy = f.mPos.y - e.mPos.y;
      const double j2 = jx * jx + jy * jy;
      double s;
      if (j2 > 1e-16) {
        const double jl = std::sqrt(j2);
        // The cross product of two unit vectors in the plane: 0 when the joining line runs along
        // the direction, 1 when it is square to it. The absolute value makes the order of the two
        // points irrelevant.
        s = std::fabs((jx / jl) * d.y - (jy / jl) * d.x);
      } else {
        s = std::fabs(d.z);
      }
      if (s >= kCandidateLimit) continue;
      const double score = kCandidateLimit - s;
      // A pair is listed on one side only, at the entry lying further along the direction. With d
      // = (1, 0, 0), e at x = 0 and f at x = 4, f receives i with score 0.36. A tie goes to the
      // lower index. EvaluateVertexPairing relies on this to count a pair once.
      if (jx * d.x + jy * d.y > 0.0) {
        f.mCandidates.push_back({i, score});
      } else {
        e.mCandidates.push_back({j, score});
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    CvMPairGraph::Entry& e = entries[i];
    if (e.mFixed >= 0) continue;
    // Every free entry may be its own mirror, as a vertex on the axis is. This choice is tried
    // first and scores 0, so it adds nothing to a pairing's sum.
    e.mCandidates.insert(e.mCandidates.begin(), CvMPairGraph::Candidate{i, 0.0});
  }
}

bool CvMPairSearch::HasCandidate(int entry, int candidate) const {
  for (const CvMPairGraph::Candidate& c : mGraph->mEntries[entry].mCandidates) {
    if (c.mEntry == candidate) return true;
  }
  return false;
}

bool CvMPairSearch::IsNeighbour(int a, int b) const {
  const std::vector<int>& list = mGraph->mEntries[a].mNeighbours;
  return std::find(list.begin(), list.end(), b) != list.end();
}

// Changes the order in which SearchStep visits neighbours. The lists are reordered in place, so
// the next pass starts from this order; their contents stay the same. For [a, b, c] where only c
// has a as a candidate, the result is [c, a, b].
void CvMPairSearch::OrderNeighbours() {
  for (CvMPairGraph::Entry& e : mGraph->mEntries) {
    if (e.mFixed >= 0) continue;
    std::vector<int>& list = e.mNeighbours;
    // From the last item to the first: the later items that have X as a
    // mirror candidate move to just before X, keeping their order.
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
      if (!Spend(static_cast<int64_t>(list.size()))) return;
      const int x = list[i];
      std::vector<int> moved;
      std::vector<int> kept;
      for (size_t j = static_cast<size_t>(i) + 1; j < list.size(); ++j) {
        (HasCandidate(list[j], x) ? moved : kept).push_back(list[j]);
      }
      if (moved.empty()) continue;
      list.resize(static_cast<size_t>(i));
      list.insert(list.end(), moved.begin(), moved.end());
      list.push_back(x);
      list.insert(list.end(), kept.begin(), kept.end());
    }
  }
}

// ---------------------------------------------------------------------------
// Component pairs

void CvMPairSearch::ScoreComponentPairs() {
  std::vector<CvMPairGraph::Component>& comps = mGraph->mComponents;
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    for (size_t di = ci; di < comps.size(); ++di) {
      if (!Spend()) return;
      CvMPairGraph::Component& c = comps[ci];
      CvMPairGraph::Component& d = comps[di];
      // Clears the score of the previous pass. Pairs of unequal size keep this -1, which
      // MatchComponents reads as not matchable, since their vertices cannot pair one to one.
      c.mScores[d.mNumber] = -1.0;
      d.mScores[c.mNumber] = -1.0;
      if (c.mSize != d.mSize) continue;
      ResetPartners();
      // Counts entries, not pairs: matching two components of 5 vertices needs 10 paired entries,
      // matching one with itself needs 5.
      mTarget = ci == di ? c.mSize : 2 * c.mSize;
      PairComponents(c.mNumber, d.mNumber);
      if (mSpent) return;
    }
  }
}

void CvMPairSearch::PairComponents(int c, int d) {
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  mBestVertexScore = -1.0;
  auto other = [&](int e) { return entries[e].mComponent == c ? d : c; };
  int seed = -1;
  int smallest = 10000;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const CvMPairGraph::Entry& e = entries[i];
    if (e.mFixed >= 0 || (e.mComponent != c && e.mComponent != d)) continue;
    // Starts from an entry with the fewest lines. Among equals, one that lists the present seed as
    // a candidate takes over, because candidates are held on one side only and the search starts
    // from the seed's own list.
    if (e.mDegree < smallest) {
      smallest = e.mDegree;
      seed = i;
    } else if (e.mDegree == smallest && seed >= 0 && HasCandidate(i, seed) &&
               entries[seed].mComponent == other(i)) {
      seed = i;
    }
  }
  if (seed >= 0) {
    const std::vector<CvMPairGraph::Candidate> candidates = entries[seed].mCandidates;
    for (const CvMPairGraph::Candidate& item : candidates) {
      const int t = item.mEntry;
      if (entries[t].mComponent != other(seed)) continue;
      mPaired = t == seed ? 1 : 2;
      entries[seed].mCurrent = t;
      entries[t].mCurrent = seed;
      mStack.Clear();
      SearchStep(seed, 0);
      entries[seed].mCurrent = -1;
      entries[t].mCurrent = -1;
      if (mSpent) return;
    }
  }
  // Still -1 when no complete pairing was found. The score is stored under both components, so
  // either can look it up.
  mGraph->ComponentOf(c).mScores[d] = mBestVertexScore;
  mGraph->ComponentOf(d).mScores[c] = mBestVertexScore;
}

// ---------------------------------------------------------------------------
// The depth-first search

bool CvMPairSearch::IsConsistent(int x, int v, int w) const {
  // Tests whether V, a neighbour of X, may pair with W, given that X already has partner P. The
  // mirror image of line X-V has to be line P-W.
  const int p = mGraph->mEntries[x].mCurrent;
  if (x == p && v == w) return true;
  // V lies on the axis while X does not, so V must be joined to both X and its partner.
  if (v == w) return IsNeighbour(p, v);
  if (x == p) return IsNeighbour(x, w);
  // Refuses crossed links, where X is joined to W or P to V. A line that crosses the axis still
  // passes: with V = P and W = X, only the link between P and X is required.
  if (IsNeighbour(p, v) || IsNeighbour(x, w)) return false;
  return IsNeighbour(p, w);
}

// Tries every consistent way to extend the current pairing and reports complete ones to
// EvaluateVertexPairing. X must already have a partner. On return, the partners, mPaired and
// mStack are as they were before, which lets the caller try its next candidate.
void CvMPairSearch::SearchStep(int x, int item) {
  // The depth-first search runs on a stack of frames of its own: its depth
  // grows with the drawing (one level per vertex paired and per neighbour
  // item stepped over), far beyond what a thread's stack holds.
  enum Stage : uint8_t { kEnter, kAfterPending, kCandidates };
  struct Frame {
    Frame(int entry, int neighbourItem) : x(entry), item(neighbourItem) {}
    int x;
    int item;
    Stage stage = kEnter;
    bool childOpen = false;  // a candidate pairing is being searched below
    int v = -1;
    int w = -1;
    int added = 0;
    size_t k = 0;
    std::pair<int, int> pending{0, 0};
  };
  std::vector<Frame> frames{Frame(x, item)};
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.stage == kEnter) {
      // When the budget is gone, frames are popped one at a time rather than dropped together, so
      // the frames below still undo their pairings.
      if (!Spend()) {
        frames.pop_back();
        continue;
      }
      if (f.item >= static_cast<int>(entries[f.x].mNeighbours.size())) {
        // X's neighbours are done: a complete pairing, or the next pending pair.
        if (mPaired >= mTarget) {
          EvaluateVertexPairing();
          frames.pop_back();
          continue;
        }
        if (mStack.IsEmpty()) {
          frames.pop_back();
          continue;
        }
        f.pending = mStack.Pop();
        f.stage = kAfterPending;
        // Adding a frame can reallocate the vector and leave f dangling, so the child is built
        // first and f is not used after the push.
        const Frame child(f.pending.first, f.pending.second);
        frames.push_back(child);
        continue;
      }
      const int v = entries[f.x].mNeighbours[static_cast<size_t>(f.item)];
      const int p = entries[v].mCurrent;
      if (p >= 0) {
        if (!IsConsistent(f.x, v, p)) {
          frames.pop_back();
        } else if (mPaired >= mTarget) {
          EvaluateVertexPairing();
          frames.pop_back();
        } else {
          ++f.item;  // the search goes on with X's next item in this frame
        }
        continue;
      }
      f.v = v;
      f.k = 0;
      f.stage = kCandidates;
    } else if (f.stage == kAfterPending) {
      // Puts back the entry taken for the child, because frames further down expect to find the
      // stack as they left it.
      mStack.Push(f.pending.first, f.pending.second);
      frames.pop_back();
      continue;
    }
    // kCandidates: V has no partner; each free candidate W of the same
    // degree that keeps the pairing consistent is tried in turn.
    if (f.childOpen) {
      f.childOpen = false;
      entries[f.v].mCurrent = -1;
      entries[f.w].mCurrent = -1;
      mPaired -= f.added;
      // The child has restored the stack, so the top is normally the resume point pushed on the
      // way down, and it is dropped; anything else is put back.
      const std::pair<int, int> top = mStack.Pop();
      if (top.first != f.x || top.second != f.item + 1) mStack.Push(top.first, top.second);
      ++f.k;
    }
    // The candidate list of v does not change during the search.
    const std::vector<CvMPairGraph::Candidate>& candidates = entries[f.v].mCandidates;
    bool descended = false;
    for (; f.k < candidates.size() && !mSpent; ++f.k) {
      const int w = candidates[f.k].mEntry;
      if (entries[w].mCurrent >= 0 || entries[w].mDegree != entries[f.v].mDegree || !IsConsistent(f.x, f.v, w)) {
        continue;
      }
      f.w = w;
      f.added = w == f.v ? 1 : 2;
      entries[f.v].mCurrent = w;
      entries[w].mCurrent = f.v;
      mPaired += f.added;
      // Remembers where to go on with X: the search follows V's neighbours first and returns to
      // X's remaining ones when those are done.
      mStack.Push(f.x, f.item + 1);
      f.childOpen = true;
      const Frame child(f.v, 0);
      frames.push_back(child);
      descended = true;
      break;
    }
    if (!descended) frames.pop_back();
  }
}

void CvMPairSearch::EvaluateVertexPairing() {
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  if (!Spend(static_cast<int64_t>(entries.size()))) return;
  double sum = 0.0;
  for (const CvMPairGraph::Entry& q : entries) {
    if (q.mFixed >= 0 || q.mCurrent < 0) continue;
    const CvMPairGraph::Entry& r = entries[q.mCurrent];
    for (const CvMPairGraph::Candidate& c : q.mCandidates) {
      if (c.mEntry != q.mCurrent) continue;
      const double dx = q.mPos.x - r.mPos.x;
      const double dy = q.mPos.y - r.mPos.y;
      // Weights each pair by its squared length, so long, well aligned pairs dominate. A pair 4
      // apart exactly along an in-plane direction adds 0.36 * 16 = 5.76, and only from the side
      // that holds the candidate.
      sum += c.mScore * (dx * dx + dy * dy);
      break;
    }
  }
  // An equal sum replaces the earlier pairing, so the all-self pairing, worth 0, gives way to a
  // later one of the same value.
  if (sum < mBestVertexScore) return;
  mBestVertexScore = sum;
  for (CvMPairGraph::Entry& q : entries) {
    if (q.mFixed >= 0 || q.mCurrent < 0) continue;
    q.mBest[entries[q.mCurrent].mComponent] = q.mCurrent;
  }
}

// ---------------------------------------------------------------------------
// Component matching

void CvMPairSearch::KeepBest() {
  ResetPartners();
  for (CvMPairGraph::Component& c : mGraph->mComponents) {
    c.mCurrentMatch = 0;
    c.mBestMatch = 0;
  }
  mFound = false;
  MatchComponents(0);
  // Nothing in this pass beat the best total so far, so the results of an earlier pass stay.
  if (mSpent || !mFound) return;
  std::vector<CvMPairGraph::Entry>& entries = mGraph->mEntries;
  for (CvMPairGraph::Entry& e : entries) e.mResult = -1;
  for (const CvMPairGraph::Component& c : mGraph->mComponents) {
    if (c.mBestMatch == 0) continue;
    for (CvMPairGraph::Entry& e : entries) {
      // Copied out now because the next pass overwrites mBest while scoring its own pairings.
      if (e.mComponent == c.mNumber) e.mResult = e.mBest[c.mBestMatch];
    }
  }
}

void CvMPairSearch::MatchComponents(int listIndex) {
  // Depth-first over the components, on a stack of its own: one level per
  // matched pair of components, as many as the drawing has.
  struct Frame {
    explicit Frame(int first) : from(first) {}
    int from;
    int k = -1;  // the first component without a match, once found
    int m = 0;   // its partner being tried
  };
  std::vector<CvMPairGraph::Component>& comps = mGraph->mComponents;
  const int count = static_cast<int>(comps.size());
  std::vector<Frame> frames{Frame(listIndex)};
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.k < 0) {
      if (!Spend()) {
        frames.pop_back();
        continue;
      }
      int k = f.from;
      while (k < count && comps[k].mCurrentMatch != 0) ++k;
      if (k >= count) {
        EvaluateComponentMatching();
        frames.pop_back();
        continue;
      }
      f.k = k;
      f.m = k;
    } else {
      // Back from the level below: undo the match it was given.
      comps[f.k].mCurrentMatch = 0;
      comps[f.m].mCurrentMatch = 0;
      ++f.m;
    }
    const int k = f.k;
    // A component may always match itself, whatever its score, so a full matching always exists; a
    // different partner needs a score of at least 0. Two components that fit each other are tried
    // first each with itself, then together.
    while (f.m < count && !mSpent &&
           (comps[f.m].mCurrentMatch != 0 || (f.m != k && comps[k].mScores[comps[f.m].mNumber] < 0.0))) {
      ++f.m;
    }
    if (f.m >= count || mSpent) {
      frames.pop_back();
      continue;
    }
    comps[k].mCurrentMatch = comps[f.m].mNumber;
    comps[f.m].mCurrentMatch = comps[k].mNumber;
    frames.push_back(Frame(k + 1));
  }
}

void CvMPairSearch::EvaluateComponentMatching() {
  double total = 0.0;
  for (CvMPairGraph::Component& c : mGraph->mComponents) {
    // Two different components matched together add their score twice, once from each side: a
    // score of 5.76 contributes 11.52.
    if (c.mCurrentMatch != 0) total += c.mScores[c.mCurrentMatch];
  }
  // Only a strictly greater total wins, so on a tie the earlier matching or direction is kept.
  if (!(total > mBestTotal)) return;
  mBestTotal = total;
  mFound = true;
  for (CvMPairGraph::Component& c : mGraph->mComponents) {
    c.mBestMatch = c.mCurrentMatch;
    // A self-match without a complete pairing becomes 0, so KeepBest leaves its entries at -1
    // instead of reading mBest.
    if (c.mCurrentMatch == c.mNumber && c.mScores[c.mNumber] < 0.0) c.mBestMatch = 0;
  }
}
