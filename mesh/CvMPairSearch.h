// The automatic mirror pairing of a manga drawing.
//
// The graph holds one entry per vertex of the mesh (vertex-list order) with
// its drawing position, its neighbours and its partner links; entries are
// named by their index. Vertices joined by lines form components unless a
// vertex already has a partner (a fixed entry, component -1). The search
// runs once along a known pairing direction or over 21 directions from
// +0.3 pi to -0.3 pi; each pass lists for every entry the entries that may
// be its mirror (their joining line nearly along the direction, equal line
// counts), scores every pair of equally sized components by a depth-first
// search over consistent vertex pairings, and keeps the component matching
// with the best total over all passes.
//
// The search is bounded: every elementary step spends one unit of a step
// budget, and a search that spends it stops and reports itself spent; the
// caller pairs nothing. The searches keep their own stacks of frames (in
// memory that grows with the drawing), so no drawing is too deep for them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/CvMUtils.h"

class CvMVertex;

// A stack of (int, int) pairs; pop of an empty stack yields (0, 0).
class CvMIntPairStack {
 public:
  void Push(int a, int b) { mItems.emplace_back(a, b); }
  std::pair<int, int> Pop() {
    if (mItems.empty()) return {0, 0};
    const std::pair<int, int> top = mItems.back();
    mItems.pop_back();
    return top;
  }
  bool IsEmpty() const { return mItems.empty(); }
  int Size() const { return static_cast<int>(mItems.size()); }
  void Clear() { mItems.clear(); }

 private:
  std::vector<std::pair<int, int>> mItems;
};

class CvMPairGraph {
 public:
  struct Candidate {
    int mEntry;
    double mScore;
  };
  struct Entry {
    CvVec3 mPos{};
    int mDegree = 0;
    int mCurrent = -1;           // current partner entry
    std::vector<int> mBest;      // best partner entry per component number
    int mComponent = 0;          // -1 fixed, 0 unassigned, 1.. component
    std::vector<Candidate> mCandidates;
    CvMVertex* mVertex = nullptr;
    std::vector<int> mNeighbours;
    int mFixed = -1;             // from the vertex's existing partner
    int mResult = -1;
  };
  struct Component {
    int mNumber = 0;
    int mSize = 0;
    int mCurrentMatch = 0;
    int mBestMatch = 0;
    std::vector<double> mScores;  // per component number
  };

  std::vector<Entry> mEntries;
  // In list order: the newest component first.
  std::vector<Component> mComponents;

  // The component of a number (numbers run 1 .. count).
  Component& ComponentOf(int number) { return mComponents[mComponents.size() - static_cast<size_t>(number)]; }
};

class CvMPairSearch {
 public:
  // The steps a search may spend when no budget is given.
  static constexpr int64_t kStandardBudget = 60'000'000;

  explicit CvMPairSearch(int64_t budget = kStandardBudget) : mBudget(budget > 0 ? budget : kStandardBudget) {}

  // The search over the graph along `direction` (null: the 21 directions);
  // results go to the entries' mResult. False when the budget was spent.
  bool Run(CvMPairGraph& graph, const CvVec3* direction);

  int64_t StepsSpent() const { return mSteps; }
  bool Spent() const { return mSpent; }

 private:
  void ComputeDegrees();
  void FindComponents();
  void ScoreComponentPairs();
  void KeepBest();
  void EvaluateComponentMatching();
  void MatchComponents(int listIndex);
  int FloodComponent(int entry, int number);
  void CandidatePairs(const CvVec3& direction);
  void ResetPartners();
  void OrderNeighbours();
  void SearchStep(int x, int item);
  bool IsConsistent(int x, int v, int w) const;
  void PairComponents(int c, int d);
  void EvaluateVertexPairing();

  bool IsNeighbour(int a, int b) const;
  bool HasCandidate(int entry, int candidate) const;
  // Spends one step; false once the budget is gone.
  bool Spend(int64_t steps = 1) {
    mSteps += steps;
    if (mSteps > mBudget) mSpent = true;
    return !mSpent;
  }

  CvMPairGraph* mGraph = nullptr;
  CvMIntPairStack mStack;
  int mPaired = 0;
  int mTarget = 0;
  double mBestVertexScore = -1.0;
  double mBestTotal = -4.0;
  bool mFound = false;
  int64_t mBudget;
  int64_t mSteps = 0;
  bool mSpent = false;
};
