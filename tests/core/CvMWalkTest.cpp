#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/MeshFixtures.h"
#include "core/CvErrorState.h"
#include "core/CvMWalk.h"

namespace walk_test {

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
};

using cvwalk::NextAt;

std::vector<CvMLine*> Fan(const CvMVertex* v) {
  std::vector<CvMLine*> out;
  for (CvMLine* l : CvMLinesAround(v)) out.push_back(l);
  return out;
}

// A line at the grid's corner vertex that does not end at v.
CvMLine* StrayLine(const Fixture& g, const CvMVertex* v) {
  CvMLine* stray = nullptr;
  for (CvMLine* l : CvMLinesAround(g.v[0])) {
    if (!l->HasEnd(v)) stray = l;
  }
  return stray;
}

// Every vertex of the grid: the walk visits each line at the vertex once,
// from its first line, both ways round, and the two orders are reverses.
TEST_F(WalkTest, FanVisitsEveryLineOnceBothWays) {
  TestMesh m;
  const Fixture g = fixtures::Grid3x3(m);
  for (CvMVertex* v : g.v) {
    const std::vector<CvMLine*> fan = Fan(v);
    ASSERT_EQ(static_cast<int>(fan.size()), v->mLineCount);
    EXPECT_EQ(fan.front(), v->mLine);
    EXPECT_EQ(std::set<CvMLine*>(fan.begin(), fan.end()).size(), fan.size());
    std::vector<CvMLine*> back;
    for (CvMLine* l : CvMLinesAroundBack(v)) back.push_back(l);
    ASSERT_EQ(back.size(), fan.size());
    for (size_t i = 1; i < fan.size(); ++i) EXPECT_EQ(back[i], fan[fan.size() - i]);
    // From another start the same lines come, turned.
    std::vector<CvMLine*> turned;
    for (CvMLine* l : CvMLinesAroundFrom(v, fan.back())) turned.push_back(l);
    ASSERT_EQ(turned.size(), fan.size());
    EXPECT_EQ(turned.front(), fan.back());
    if (fan.size() > 1) {
      EXPECT_EQ(turned[1], fan.front());
    }
  }
  CvMVertex alone;
  EXPECT_TRUE(Fan(&alone).empty());
  EXPECT_FALSE(CvFailed());
}

TEST_F(WalkTest, RingVisitsEveryMemberOnce) {
  CvMVertex a, b, c;
  a.JoinRing(&b);
  a.JoinRing(&c);
  std::set<const CvMVertex*> seen;
  const CvMVertex* first = nullptr;
  for (const CvMVertex* m : CvMRing(static_cast<const CvMVertex*>(&b))) {
    if (first == nullptr) first = m;
    EXPECT_TRUE(seen.insert(m).second);
  }
  EXPECT_EQ(first, &b);
  EXPECT_EQ(seen, (std::set<const CvMVertex*>{&a, &b, &c}));
  int alone = 0;
  CvMVertex d;
  for (CvMVertex* m : CvMRing(&d)) alone += m == &d;
  EXPECT_EQ(alone, 1);
  EXPECT_FALSE(CvFailed());
  a.LeaveRing();
  b.LeaveRing();
}

// A fan whose cycle never comes back to its first line, and one with a
// missing link: the walks end (quickly) with a pending failure that names
// the walking code, and so do the vertex queries built on them.
TEST_F(WalkTest, CorruptFanEndsInAnError) {
  TestMesh m;
  const Fixture g = fixtures::Grid3x3(m);
  CvMVertex* v = g.v[5];  // inner vertex, six lines
  ASSERT_GE(v->mLineCount, 4);
  const std::vector<CvMLine*> fan = Fan(v);
  CvMLine* const second = fan[1];
  CvMLine* const third = fan[2];
  CvMLine* const saved = NextAt(third, v);

  struct Case {
    const char* name;
    CvMLine* next;  // what the third line's wing at v is bent to
  };
  const Case cases[] = {{"loop without the start", second}, {"missing link", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextAt(third, v) = c.next;

    CvClearError();
    int steps = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      (void)l;
      ++steps;
    }
    EXPECT_LE(steps, kCvMWalkLimit);
    EXPECT_TRUE(CvPending());
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
    EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMWalkTest.cpp"), std::string::npos) << gGlobals.mAssertText;

    CvClearError();
    v->CountLines();
    EXPECT_TRUE(CvPending());
    CvClearError();
    CvArray<CvMLine*> lines;
    v->CollectLines(lines);
    EXPECT_TRUE(CvPending());
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
    CvMCheckReport report;
    EXPECT_FALSE(v->CheckTopology(1, &report));
  }
  NextAt(third, v) = saved;
  CvClearError();
  EXPECT_EQ(Fan(v), fan);
  EXPECT_FALSE(CvFailed());
}

// The quiet walks see the same cycles as the reporting ones; on a broken
// fan or ring they end within the vertex's line count (the ring's cap) with
// Broken() set and nothing reported, and a line that does not end at the
// vertex is never visited.
TEST_F(WalkTest, QuietWalksEndWithoutAReport) {
  TestMesh m;
  const Fixture g = fixtures::Grid3x3(m);
  auto quietFan = [](const CvMVertex* v, bool* broken) {
    std::vector<CvMLine*> out;
    auto fan = CvMLinesAroundQuiet(v);
    for (CvMLine* l : fan) out.push_back(l);
    *broken = fan.Broken();
    return out;
  };
  bool broken = true;
  for (CvMVertex* v : g.v) {
    EXPECT_EQ(quietFan(v, &broken), Fan(v));
    EXPECT_FALSE(broken);
  }
  CvMVertex* v = g.v[5];
  const std::vector<CvMLine*> fan = Fan(v);
  CvMLine* const third = fan[2];
  CvMLine* const saved = NextAt(third, v);
  CvMLine* const stray = StrayLine(g, v);
  ASSERT_NE(stray, nullptr);
  struct Case {
    const char* name;
    CvMLine* next;
    size_t visited;  // lines visited before the walk ends
  };
  const Case cases[] = {{"loop without the start", fan[1], static_cast<size_t>(v->mLineCount) + 1},
                        {"missing link", nullptr, 3},
                        {"line not at the vertex", stray, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextAt(third, v) = c.next;
    const std::vector<CvMLine*> seen = quietFan(v, &broken);
    EXPECT_TRUE(broken);
    EXPECT_EQ(seen.size(), c.visited);
    for (CvMLine* l : seen) EXPECT_TRUE(l->HasEnd(v));
    EXPECT_FALSE(CvPending());
  }
  NextAt(third, v) = saved;
  EXPECT_EQ(quietFan(v, &broken), fan);
  EXPECT_FALSE(broken);

  CvMVertex a, b, c;
  a.JoinRing(&b);
  b.mRingNext = &c;  // a -> b -> c -> c: never back to a
  c.mRingNext = &b;
  auto ring = CvMRingQuiet(&a);
  int n = 0;
  for (CvMVertex* x : ring) n += x != nullptr;
  EXPECT_EQ(n, kCvMWalkLimit + 1);
  EXPECT_TRUE(ring.Broken());
  EXPECT_FALSE(CvPending());
  a.mRingNext = &a;
  b.mRingNext = &b;
  c.mRingNext = &c;
  EXPECT_FALSE(CvFailed());
}

// The fan gathered in one go is the quiet walk's whenever that walk calls
// the fan whole, and nothing (0) whenever it calls it broken: also on a
// damaged vertex whose line count is too far below its fan's length (the
// quiet walk visits one line more than the count). The vertex's normal is
// then worked out by the capped walk, to the same value.
TEST_F(WalkTest, GatheredFanIsRefusedWhereTheQuietWalkCallsItBroken) {
  TestMesh m;
  const Fixture g = fixtures::Grid3x3(m);
  CvMVertex* v = g.v[5];  // inner vertex, six lines
  const std::vector<CvMLine*> fan = Fan(v);
  const int lineCount = v->mLineCount;
  ASSERT_EQ(static_cast<int>(fan.size()), lineCount);
  v->UpdateNormal(nullptr);
  const CvVec3 normal = v->mNormal;
  CvMLine* const third = fan[2];
  CvMLine* const saved = NextAt(third, v);
  CvMLine* const stray = StrayLine(g, v);
  ASSERT_NE(stray, nullptr);
  struct Case {
    const char* name;
    int lineCount;
    CvMLine* next;  // the third line's wing at v
    bool whole;
  };
  const Case cases[] = {{"intact", lineCount, saved, true},
                        {"line count above the fan", lineCount + 1, saved, true},
                        {"line count one below the fan", lineCount - 1, saved, true},
                        {"line count two below the fan", lineCount - 2, saved, false},
                        {"line count 0", 0, saved, false},
                        {"missing link", lineCount, nullptr, false},
                        {"line not at the vertex", lineCount, stray, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v->mLineCount = c.lineCount;
    NextAt(third, v) = c.next;
    std::vector<CvMLine*> quiet;
    auto walk = CvMLinesAroundQuiet(v);
    for (CvMLine* l : walk) quiet.push_back(l);
    EXPECT_EQ(walk.Broken(), !c.whole);
    CvMLine* room[kCvMFanRoom];
    const int count = CvMGatherFan(v, room);
    if (c.whole) {
      EXPECT_EQ(std::vector<CvMLine*>(room, room + count), fan);
      EXPECT_EQ(quiet, fan);
    } else {
      EXPECT_EQ(count, 0);
    }
    if (c.next == saved) {
      // A whole cycle with a wrong count: the smooth-fan shortcut refuses
      // it, the full update walks it and gets the normal of the intact fan.
      EXPECT_EQ(v->UpdateSmoothFanNormal(nullptr), c.whole);
      v->mNormal = CvVec3{0.0, 0.0, 0.0};
      v->UpdateNormal(nullptr);
      EXPECT_EQ(v->mNormal.x, normal.x);
      EXPECT_EQ(v->mNormal.y, normal.y);
      EXPECT_EQ(v->mNormal.z, normal.z);
    }
    EXPECT_FALSE(CvPending());
  }
  v->mLineCount = lineCount;
  NextAt(third, v) = saved;
  EXPECT_FALSE(CvFailed());
}

// A failure already pending is kept: the walk does not overwrite it.
TEST_F(WalkTest, BrokenWalkKeepsAPendingFailure) {
  CvMVertex a, b, c;
  a.JoinRing(&b);
  b.mRingNext = &c;  // a -> b -> c -> c: never back to a
  c.mRingNext = &b;
  CvSetError(kCvErrOutOfMemory);
  int n = 0;
  for (CvMVertex* x : CvMRing(&a)) n += x != nullptr;
  EXPECT_GT(n, 2);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  CvClearError();
  CvMVertex d;
  EXPECT_FALSE(a.RingContains(&d));
  EXPECT_TRUE(CvPending());
  a.mRingNext = &a;
  b.mRingNext = &b;
  c.mRingNext = &c;
}

std::vector<CvMVertex*> Attached(const CvMLine* line) {
  std::vector<CvMVertex*> out;
  for (CvMVertex* a : CvMAttached(line)) out.push_back(a);
  return out;
}

// Attaching keeps the chain in the order of the places on the line; the
// walk, the range, the step back and the detach follow the chain; a chain
// that loops ends in a pending failure instead of a hang.
TEST_F(WalkTest, AttachedChainWalksInPlaceOrder) {
  CvMLine line;
  EXPECT_TRUE(Attached(&line).empty());
  CvMVertex a, b, c;
  a.SetLineParam(0.5);
  b.SetLineParam(0.25);
  c.SetLineParam(0.75);
  for (CvMVertex* v : {&a, &b, &c}) line.AttachVertex(v);
  EXPECT_EQ(Attached(&line), (std::vector<CvMVertex*>{&b, &a, &c}));
  CvMVertex* first = nullptr;
  CvMVertex* last = nullptr;
  line.AttachedRange(&first, &last);
  EXPECT_EQ(first, &b);
  EXPECT_EQ(last, &c);
  EXPECT_EQ(line.PrevAttached(&b), nullptr);
  EXPECT_EQ(line.PrevAttached(&c), &a);
  line.DetachVertex(&a);
  EXPECT_EQ(Attached(&line), (std::vector<CvMVertex*>{&b, &c}));
  EXPECT_EQ(a.OnLine(), nullptr);
  EXPECT_FALSE(CvFailed());

  c.SetNextOnLine(&b);  // b -> c -> b: a loop
  auto chain = CvMAttached(&line);
  int n = 0;
  for (CvMVertex* x : chain) n += x != nullptr;
  EXPECT_EQ(n, kCvMWalkLimit);
  EXPECT_TRUE(chain.Broken());
  EXPECT_TRUE(CvPending());
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMWalkTest.cpp"), std::string::npos);
  c.SetNextOnLine(nullptr);
  line.SetAttached(nullptr);
  b.SetOnLine(nullptr);
  c.SetOnLine(nullptr);
}

// A group and its parents up to the top; the root is the last of them; a
// parent loop fails the walk.
TEST_F(WalkTest, GroupParentsEndAtTheTop) {
  CvMGroup top, middle, low;
  middle.mParentGroup = &top;
  low.mParentGroup = &middle;
  std::vector<CvMGroup*> seen;
  for (CvMGroup* g : CvMGroupAndParents(&low)) seen.push_back(g);
  EXPECT_EQ(seen, (std::vector<CvMGroup*>{&low, &middle, &top}));
  EXPECT_EQ(low.FindRoot(), &top);
  EXPECT_EQ(top.FindRoot(), &top);
  seen.clear();
  for (CvMGroup* g : CvMGroupAndParents(nullptr)) seen.push_back(g);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(CvFailed());

  top.mParentGroup = &middle;  // middle <-> top
  EXPECT_NE(low.FindRoot(), nullptr);
  EXPECT_TRUE(CvPending());
  top.mParentGroup = nullptr;
}

// The ahead walk takes each next member before the body runs, so a body
// that takes the member it stands on out of the ring still sees every
// member; the plain walk would lose its way at the first.
TEST_F(WalkTest, AheadRingLetsTheBodyRelinkItsMember) {
  CvMVertex a, b, c, d;
  a.JoinRing(&b);
  a.JoinRing(&c);
  a.JoinRing(&d);
  std::vector<CvMVertex*> ring;
  for (CvMVertex* m : CvMRing(&a)) ring.push_back(m);
  ASSERT_EQ(ring.size(), 4u);
  std::vector<CvMVertex*> seen;
  for (CvMVertex* m : CvMRingAhead(&a)) {
    seen.push_back(m);
    if (m != &a) m->LeaveRing();
  }
  EXPECT_EQ(seen, ring);
  for (CvMVertex* m : {&a, &b, &c, &d}) EXPECT_EQ(m->mRingNext, m);
  EXPECT_FALSE(CvFailed());
}

}  // namespace walk_test
