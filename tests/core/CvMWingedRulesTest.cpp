// The rules of the winged edge as both checks apply them: each damaged mesh
// of the table is refused by the mesh's consistency check (with a report,
// at both levels) and, once written, by the reader of element records.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/CvMWingedRules.h"
#include "tests/core/RecordsTestSupport.h"

namespace winged_rules_test {

using namespace recordstest;

// The links of every element, put back once a case is done so the mesh
// can be let go the usual way.
class LinksSaved {
 public:
  explicit LinksSaved(CvMMeshObj& m) {
    for (CvMVertex* v : *m.mVertices) mVertices.push_back({v, v->mLine, v->mLineCount});
    for (CvMLine* l : *m.mLines) mLines.push_back({l, *l});
    for (CvMFace* f : *m.mFaces) mFaces.push_back({f, f->mFirstLine});
  }
  ~LinksSaved() {
    for (const V& v : mVertices) {
      v.v->mLine = v.line;
      v.v->mLineCount = v.count;
    }
    for (const L& l : mLines) {
      l.l->mV0 = l.links.mV0;
      l.l->mV1 = l.links.mV1;
      l.l->mNextAtV0 = l.links.mNextAtV0;
      l.l->mPrevAtV0 = l.links.mPrevAtV0;
      l.l->mPrevAtV1 = l.links.mPrevAtV1;
      l.l->mNextAtV1 = l.links.mNextAtV1;
      l.l->mFaceA = l.links.mFaceA;
      l.l->mFaceB = l.links.mFaceB;
    }
    for (const F& f : mFaces) f.f->mFirstLine = f.first;
  }

 private:
  struct V {
    CvMVertex* v;
    CvMLine* line;
    int count;
  };
  struct L {
    CvMLine* l;
    struct Links {
      CvMVertex *mV0, *mV1;
      CvMLine *mNextAtV0, *mPrevAtV0, *mPrevAtV1, *mNextAtV1;
      CvMFace *mFaceA, *mFaceB;
    } links;
    L(CvMLine* line, const CvMLine& c)
        : l(line),
          links{c.mV0, c.mV1, c.mNextAtV0, c.mPrevAtV0, c.mPrevAtV1, c.mNextAtV1, c.mFaceA, c.mFaceB} {}
  };
  struct F {
    CvMFace* f;
    CvMLine* first;
  };
  std::vector<V> mVertices;
  std::vector<L> mLines;
  std::vector<F> mFaces;
};

CvMLine*& NextAt(CvMLine* l, const CvMVertex* v) { return l->mV0 == v ? l->mNextAtV0 : l->mNextAtV1; }
CvMLine*& PrevAt(CvMLine* l, const CvMVertex* v) { return l->mV0 == v ? l->mPrevAtV0 : l->mPrevAtV1; }

// The 3 x 3 grid: vertex i + 4j at (i, j); line 5-6 lies inside, 0-1 on
// the border (one side without a face); face 0 at one corner, the last
// face at the opposite one.
struct Grid {
  Fixture f;
  CvMLine* Line(int a, int b) const { return f.v[static_cast<size_t>(a)]->LineTo(f.v[static_cast<size_t>(b)]); }
};

struct Case {
  const char* what;
  std::function<void(Grid&)> damage;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

const Case kCases[] = {
    {"line with equal ends", [](Grid& g) { g.Line(5, 6)->mV1 = g.Line(5, 6)->mV0; }},
    {"wing that does not share the end", [](Grid& g) { g.Line(5, 6)->mNextAtV0 = g.Line(10, 11); }},
    {"wing that does not point back",
     [](Grid& g) {
       CvMLine* l = g.Line(5, 6);
       l->mNextAtV0 = l->mPrevAtV0;
     }},
    {"line its own next wing at an end but not its own previous",
     [](Grid& g) {
       CvMLine* l = g.Line(5, 6);
       l->mNextAtV0 = l;
     }},
    {"line holding one face on both sides",
     [](Grid& g) {
       CvMLine* l = g.Line(5, 6);
       l->mFaceB = l->mFaceA;
     }},
    {"line naming a face that does not hold it",
     [](Grid& g) {
       CvMLine* l = g.Line(0, 1);
       (l->mFaceA == nullptr ? l->mFaceA : l->mFaceB) = g.f.f.back();
     }},
    {"face on the wrong side of its line",
     [](Grid& g) {
       CvMLine* l = g.Line(5, 6);
       std::swap(l->mFaceA, l->mFaceB);
     }},
    {"face whose first line does not hold it", [](Grid& g) { g.f.f[0]->mFirstLine = g.Line(10, 11); }},
    {"face whose winding does not come back to its first line",
     [](Grid& g) {
       // The border line names the far face and starts its winding.
       CvMLine* l = g.Line(0, 1);
       (l->mFaceA == nullptr ? l->mFaceA : l->mFaceB) = g.f.f.back();
       g.f.f.back()->mFirstLine = l;
     }},
    {"vertex whose line does not end there", [](Grid& g) { g.f.v[5]->mLine = g.Line(10, 11); }},
    {"vertex whose line count does not close its fan", [](Grid& g) { g.f.v[5]->mLineCount += 1; }},
    {"line missing from the fan of its end",
     [](Grid& g) {
       // Line 5-6 leaves the fan of vertex 5, alone there; the fan closes
       // without it.
       CvMVertex* v = g.f.v[5];
       CvMLine* l = g.Line(5, 6);
       CvMLine* prev = PrevAt(l, v);
       CvMLine* next = NextAt(l, v);
       NextAt(prev, v) = next;
       PrevAt(next, v) = prev;
       NextAt(l, v) = l;
       PrevAt(l, v) = l;
       v->mLine = next;
       --v->mLineCount;
     }},
};

class WingedRulesTest : public RecordsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WingedRulesTest, BothChecksRefuseTheDamage) {
  VersionScope version(-5);
  Grid g;
  std::unique_ptr<CvMMeshObj> mesh = MakeCommittedMesh(fixtures::Grid3x3, &g.f);
  {
    // The whole grid holds for both.
    CvMCheckReport report;
    ASSERT_TRUE(mesh->CheckConsistency(1, &report)) << report.mText;
    TestMesh back;
    ASSERT_EQ(ElementStream::Read(ElementStream::Write(*mesh->mVertices, *mesh->mLines, *mesh->mFaces, *mesh->mGroups),
                                  back),
              0);
  }
  LinksSaved saved(*mesh);
  GetParam().damage(g);
  for (int level : {0, 1}) {
    CvMCheckReport report;
    bool held = true;
    EXPECT_FALSE(EndsFatally([&] { held = mesh->CheckConsistency(level, &report); })) << level;
    EXPECT_FALSE(held) << level;
    EXPECT_FALSE(report.mText.empty()) << level;
    CvClearError();
  }
  const Bytes bytes = ElementStream::Write(*mesh->mVertices, *mesh->mLines, *mesh->mFaces, *mesh->mGroups);
  TestMesh back;
  int code = 0;
  EXPECT_FALSE(EndsFatally([&] { code = ElementStream::Read(bytes, back); }));
  EXPECT_EQ(code, kCvFileDamaged);
  CvClearError();
}

INSTANTIATE_TEST_SUITE_P(Damage, WingedRulesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The rules over a view of table numbers, as the reader holds the links: a
// triangle whose lines are numbered 0 (corners 0-1), 1 (1-2), 2 (2-0).
struct TableView {
  using Vertex = int;
  using Line = int;
  using Face = int;
  static constexpr Face kNoFace = -1;
  struct Row {
    int v0, v1, nextAtV0, prevAtV0, prevAtV1, nextAtV1, faceA, faceB;
  };
  std::vector<Row> lines;
  std::vector<std::pair<int, int>> vertices;  // line, line count
  std::vector<int> faces;                     // first line
  Vertex V0(Line l) const { return lines[static_cast<size_t>(l)].v0; }
  Vertex V1(Line l) const { return lines[static_cast<size_t>(l)].v1; }
  Line NextAtV0(Line l) const { return lines[static_cast<size_t>(l)].nextAtV0; }
  Line PrevAtV0(Line l) const { return lines[static_cast<size_t>(l)].prevAtV0; }
  Line PrevAtV1(Line l) const { return lines[static_cast<size_t>(l)].prevAtV1; }
  Line NextAtV1(Line l) const { return lines[static_cast<size_t>(l)].nextAtV1; }
  Face FaceA(Line l) const { return lines[static_cast<size_t>(l)].faceA; }
  Face FaceB(Line l) const { return lines[static_cast<size_t>(l)].faceB; }
  Line LineOf(Vertex v) const { return vertices[static_cast<size_t>(v)].first; }
  int LineCount(Vertex v) const { return vertices[static_cast<size_t>(v)].second; }
  Line FirstLine(Face f) const { return faces[static_cast<size_t>(f)]; }
  static bool Live(Line) { return true; }
  static bool Null(Line) { return false; }
};

// Counter-clockwise from outside on side A: line k runs from corner k to
// corner k+1; around corner k the lines are k (leaving) and k-1 (arriving).
TableView Triangle() {
  TableView t;
  t.lines = {{0, 1, 2, 2, 1, 1, 0, -1}, {1, 2, 0, 0, 2, 2, 0, -1}, {2, 0, 1, 1, 0, 0, 0, -1}};
  t.vertices = {{0, 2}, {1, 2}, {2, 2}};
  t.faces = {0};
  return t;
}

TEST(WingedRules, ATriangleHoldsEveryRuleAndEachDamageBreaksItsOwn) {
  using namespace cvm_rules;
  TableView t = Triangle();
  for (int l = 0; l < 3; ++l) {
    EXPECT_TRUE(EndsDiffer(t, l));
    EXPECT_TRUE(SidesDiffer(t, l));
    EXPECT_TRUE(AloneAtEndsAlike(t, l));
    for (const Wing<TableView>& w : Wings(t, l)) {
      EXPECT_TRUE(WingSharesEnd(t, l, w));
      EXPECT_TRUE(WingPointsBack(t, l, w));
    }
  }
  for (int v = 0; v < 3; ++v) EXPECT_EQ(WalkFan(t, v), FanWalk::kClosed) << v;
  Winding<TableView> w;
  ASSERT_EQ(WalkWinding(t, 0, w), WindingWalk::kClosed);
  EXPECT_TRUE(CornersDistinct(w));
  EXPECT_TRUE(ChainsEndToEnd(w));
  EXPECT_EQ(w.corners[0], 0);
  EXPECT_EQ(w.corners[1], 1);
  EXPECT_EQ(w.corners[2], 2);
  EXPECT_TRUE(EndsAccounted(6, 3));
  EXPECT_TRUE(SidesAccounted(3, 1));

  // Each damage, and the one rule that sees it first.
  t = Triangle();
  t.lines[0].v1 = 0;
  EXPECT_FALSE(EndsDiffer(t, 0));
  t = Triangle();
  t.lines[0].faceB = 0;
  EXPECT_FALSE(SidesDiffer(t, 0));
  t = Triangle();
  t.lines[0].nextAtV0 = 0;
  EXPECT_FALSE(AloneAtEndsAlike(t, 0));
  t = Triangle();
  t.lines[0].prevAtV1 = 2;  // line 2 does not reach corner 1
  EXPECT_FALSE(WingSharesEnd(t, 0, Wings(t, 0)[2]));
  t = Triangle();
  t.lines[1].prevAtV0 = 2;  // line 0's next wing at corner 1 no longer leads back
  EXPECT_FALSE(WingPointsBack(t, 0, Wings(t, 0)[3]));
  t = Triangle();
  t.vertices[1].second = 3;
  EXPECT_EQ(WalkFan(t, 1), FanWalk::kOpen);
  t = Triangle();
  t.vertices[1].first = 2;  // line 2 runs 2-0
  EXPECT_EQ(WalkFan(t, 1), FanWalk::kNotAnEnd);
  t = Triangle();
  t.lines[1].faceA = -1;
  t.lines[1].faceB = 0;  // the face on the wrong side of line 1
  EXPECT_NE(WalkWinding(t, 0, w), WindingWalk::kClosed);
  t = Triangle();
  t.lines[2].faceA = 5;
  EXPECT_EQ(WalkWinding(t, 0, w), WindingWalk::kNotHeld);
  EXPECT_FALSE(EndsAccounted(5, 3));
  EXPECT_FALSE(SidesAccounted(4, 1));
}

}  // namespace winged_rules_test
