#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "TopologyTestUtil.h"
#include "core/CvMVecOps.h"
#include "mesh/CvMMeshWalk.h"
#include "mesh/CvMSideRegions.h"
#include "support/MeshObjHelpers.h"

namespace mesh_obj_cut_faces_test {

using testsupport::FaceArea;
using testsupport::TotalArea;

std::set<CvMVertex*> CornersOf(CvMFace* f) {
  CvMVertex* c[3];
  f->GetCorners(c);
  return {c[0], c[1], c[2]};
}

CvMVertex* FindVertexAt(const CvMMeshObj& m, double x, double y) {
  for (CvMVertex* v : *m.mVertices) {
    if (std::fabs(v->mPos.x - x) < 1e-9 && std::fabs(v->mPos.y - y) < 1e-9) return v;
  }
  return nullptr;
}

// A loop of vertices in the plane z = 0 whose face coordinates are their
// x and y, triangulated on side 1 so the faces land in the touched set in
// the order they were made.
class LoopTest : public TopoTest {
 protected:
  void Build(std::initializer_list<std::pair<double, double>> points) {
    for (auto [x, y] : points) {
      CvMVertex* v = mMesh.NewVertexAt({x, y, 0});
      v->mFaceU = x;
      v->mFaceV = y;
      mLoop.Add(v);
      mVertices.push_back(v);
    }
    for (int i = 0; i < mLoop.mCount; ++i) {
      if (CvMMeshObj::IsReflexCorner(i, mLoop)) mReflex.Add(i);
    }
  }
  void Triangulate() {
    mMesh.BeginTouchedFaces();
    const CvVec3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mMesh.TriangulateLoop(corners, nullptr, mLoop, mReflex, 1, 1, nullptr, nullptr);
  }
  std::set<CvMVertex*> Made(int i) { return CornersOf((*mMesh.mTouchedFaces)[i]); }
  std::set<CvMVertex*> Of(std::initializer_list<int> idx) {
    std::set<CvMVertex*> s;
    for (int i : idx) s.insert(mVertices[i]);
    return s;
  }
  void ExpectCovered(double area) {
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(mMesh.mTouchedFaces->mCount, static_cast<int>(mVertices.size()) - 2);
    EXPECT_NEAR(TotalArea(mMesh), area, 1e-12);
    for (CvMFace* f : *mMesh.mFaces) {
      EXPECT_GT(FaceArea(f), 0.0);
      EXPECT_EQ(f->mSideClass, 1);
    }
    EXPECT_EQ(CheckMesh(mMesh, 0), "");
  }
  double Shoelace() const {
    double a = 0.0;
    const int n = static_cast<int>(mVertices.size());
    for (int i = 0; i < n; ++i) {
      const CvVec3& p = mVertices[i]->mPos;
      const CvVec3& q = mVertices[(i + 1) % n]->mPos;
      a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
  }
  void TearDown() override {
    mMesh.EndTouchedFaces();
    TopoTest::TearDown();
  }
  CvMMeshObj mMesh;
  CvArray<CvMVertex*> mLoop{8};
  CvArray<int> mReflex{4};
  std::vector<CvMVertex*> mVertices;
};

// A working point attached to a side of a face, standing for a mesh vertex
// at the same place.
CvMVertex* CutPoint(CvMMeshObj& mesh, CvMLine* line, const CvVec3& p) {
  CvMVertex* w = mesh.NewVertexAt(p);
  w->mPartner = mesh.NewVertexAt(p);
  const CvVec3 d{line->mV1->mPos.x - line->mV0->mPos.x, line->mV1->mPos.y - line->mV0->mPos.y, 0.0};
  const CvVec3 e{p.x - line->mV0->mPos.x, p.y - line->mV0->mPos.y, 0.0};
  w->SetLineParam(std::sqrt((e.x * e.x + e.y * e.y) / (d.x * d.x + d.y * d.y)));
  line->AttachVertex(w);
  return w;
}

// A line drawn inside the face from a to b; the side word gives side 1 or
// 2 of the region on its left (walked a -> b), the other bit its right.
CvMLine* DrawCut(CvMMeshObj& mesh, CvMFace* face, CvMVertex* a, CvMVertex* b, int sideWord) {
  CvMLine* l = mesh.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  face->AddLineRef(l, nullptr);
  l->SetSideWord(sideWord);
  return l;
}

int CountWorking(const CvMMeshObj& m) {
  int n = 0;
  for (CvMLine* l : *m.mLines) n += l->RefItem() != nullptr ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// Corner tests

TEST_F(TopoTest, ReflexCornersAndTriangleCoordinates) {
  CvMMeshObj mesh;
  CvArray<CvMVertex*> loop(4);
  const double pts[4][2] = {{0, 0}, {1, 0}, {0.2, 0.2}, {0, 1}};  // a dent at (0.2, 0.2)
  for (auto& p : pts) {
    CvMVertex* v = mesh.NewVertexAt({p[0], p[1], 0});
    v->mFaceU = p[0];
    v->mFaceV = p[1];
    loop.Add(v);
  }
  EXPECT_FALSE(CvMMeshObj::IsReflexCorner(0, loop));
  EXPECT_FALSE(CvMMeshObj::IsReflexCorner(1, loop));
  EXPECT_TRUE(CvMMeshObj::IsReflexCorner(2, loop));
  CvArray<CvMVertex*> back(3);  // a corner whose two neighbours are one vertex
  back.Add(loop[0]);
  back.Add(loop[1]);
  back.Add(loop[0]);
  EXPECT_TRUE(CvMMeshObj::IsReflexCorner(1, back));

  const double u[3] = {1, 3, 1};
  const double v[3] = {1, 1, 4};
  double s, t;
  CvMMeshObj::SolveTriangleCoords(u, v, 2, 2.5, &s, &t);
  EXPECT_NEAR(s, 0.5, 1e-12);
  EXPECT_NEAR(t, 0.5, 1e-12);
}

// ---------------------------------------------------------------------------
// Ear cutting

TEST_F(LoopTest, ConvexSquareIsFannedFromVertexZero) {
  Build({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(mReflex.mCount, 0);
  Triangulate();
  ExpectCovered(Shoelace());
  EXPECT_EQ(Made(0), Of({0, 1, 2}));
  EXPECT_EQ(Made(1), Of({0, 2, 3}));
}

TEST_F(LoopTest, LShapeCutsItsFirstEarBesideTheReflexCorner) {
  Build({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  ASSERT_EQ(mReflex.mCount, 1);
  EXPECT_EQ(mReflex[0], 3);
  Triangulate();
  ExpectCovered(Shoelace());
  EXPECT_EQ(Made(0), Of({1, 2, 3}));
  // No face spans the notch: the corner (1, 1) is never an ear's tip.
  for (CvMFace* f : *mMesh.mFaces) EXPECT_NE(CornersOf(f), Of({2, 3, 4}));
}

TEST_F(LoopTest, ReflexCornerInTheParallelogramBlocksTheEar) {
  // The ear (0, 1, 2) is a true ear, but corner 3 lies in the parallelogram
  // on its two sides from corner 0: it must wait for the dent to go.
  Build({{0, 0}, {4, 0}, {4, 2}, {5, 1.8}, {5.2, 0.5}, {5.4, 1.8}, {6, 2}, {6, 4}, {0, 4}});
  ASSERT_EQ(mReflex.mCount, 3);
  Triangulate();
  ExpectCovered(Shoelace());
  EXPECT_EQ(Made(0), Of({3, 4, 5}));
  EXPECT_NE(Made(0), Of({0, 1, 2}));
}

TEST_F(LoopTest, NarrowEarWaitsUntilNothingElseCanBeCut) {
  // Corners 4 and 5 are a notch; the only ear left open is (5, 6, 7), whose
  // angle at corner 5 is 10 degrees.
  const double r = 10.0 * 3.14159265358979 / 180.0;
  Build({{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 4}, {2 - 4 * std::sin(r), 2 + 4 * std::cos(r)}});
  ASSERT_EQ(mReflex.mCount, 2);
  Triangulate();
  ExpectCovered(Shoelace());
  EXPECT_EQ(Made(0), Of({5, 6, 7}));
}

TEST_F(LoopTest, WideEarIsTakenBeforeANarrowOne) {
  // The same notch with a dent in the left side: at the strict level the
  // 10-degree ear at corner 5 is passed over for the wide ear beside
  // corner 9, although corner 5 comes first.
  const double r = 10.0 * 3.14159265358979 / 180.0;
  Build({{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 4}, {2 - 4 * std::sin(r), 2 + 4 * std::cos(r)},
         {0, 6}, {0.5, 3}, {0, 2}});
  ASSERT_EQ(mReflex.mCount, 3);
  EXPECT_EQ(mReflex[2], 9);
  Triangulate();
  ExpectCovered(Shoelace());
  EXPECT_EQ(Made(0), Of({7, 8, 9}));
}

TEST_F(LoopTest, ClockwiseLoopIsRefused) {
  Build({{0, 0}, {0, 1}, {1, 1}, {1, 0}});  // every corner reflex
  Triangulate();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(CountOf(mMesh.mFaces), 0);
}

// ---------------------------------------------------------------------------
// Face sides

TEST_F(TopoTest, SideFloodsOverTheConnectedSurface) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  mesh->BeginTouchedFaces();
  mesh->SetFaceSide(f.f[0], 1, 1);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  for (CvMFace* face : *mesh->mFaces) EXPECT_EQ(face->mSideClass, 1);
  EXPECT_EQ(mesh->mTouchedFaces->mCount, 12);

  // Side 2 on a surface that carries side 1: refused unless both are allowed.
  mesh->SetFaceSide(f.f[3], 1, 2);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTriangleSideTaken);
  CvClearError();
  mesh->SetFaceSide(f.f[3], 3, 2);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  for (CvMFace* face : *mesh->mFaces) EXPECT_EQ(face->mSideClass, 3);
  mesh->EndTouchedFaces();
}

TEST_F(TopoTest, FaceWithLineReferencesStopsTheFlood) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::TwoTriangles, &f);
  CvMVertex* a = mesh->NewVertexAt({0.6, 0.2, 0});
  CvMVertex* b = mesh->NewVertexAt({0.8, 0.3, 0});
  CvMLine* drawn = mesh->NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  f.f[0]->AddLineRef(drawn, nullptr);
  mesh->SetFaceSide(f.f[1], 1, 2);
  EXPECT_EQ(f.f[1]->mSideClass, 2);
  EXPECT_EQ(f.f[0]->mSideClass, 0);
  mesh->SetFaceSide(f.f[0], 1, 1);
  EXPECT_EQ(f.f[0]->mSideClass, 0);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

// The regions of a fixture's faces without those left out, joined across
// their lines, gathered as the boolean gathers them.
struct FixtureRegions {
  CvArray<CvMFace*> faces{32};
  std::vector<int> region;
  CvMSideRegions regions;
};

void GatherFixtureRegions(const Fixture& f, const std::set<int>& leftOut, FixtureRegions& out) {
  const int n = static_cast<int>(f.f.size());
  for (CvMFace* face : f.f) ASSERT_TRUE(out.faces.Add(face));
  out.region.assign(f.f.size(), -1);
  out.regions.mLists[0] = CvMSideRegions::List{&out.faces, &out.region};
  auto indexOf = [&](const CvMFace* face) {
    return static_cast<int>(std::find(f.f.begin(), f.f.end(), face) - f.f.begin());
  };
  for (int i = 0; i < n; ++i) {
    if (leftOut.count(i) != 0 || out.region[i] >= 0) continue;
    const int r = out.regions.RegionCount();
    out.regions.mFirst.push_back(f.f[i]);
    std::vector<int> work{i};
    out.region[i] = r;
    while (!work.empty()) {
      CvMFace* face = f.f[work.back()];
      work.pop_back();
      CvMLine* lines[3];
      face->GetLines(lines);
      for (CvMLine* l : lines) {
        CvMFace* across = cvwalk::FaceAcross(l, face);
        const int g = across != nullptr ? indexOf(across) : n;
        if (g == n || leftOut.count(g) != 0) {
          out.regions.mBorder.emplace_back(face, l);
          out.regions.mRegionOf.emplace(face, r);
        } else if (out.region[g] < 0) {
          out.region[g] = r;
          work.push_back(g);
        }
      }
    }
    out.regions.mBorderStart.push_back(static_cast<int>(out.regions.mBorder.size()));
  }
}

// Floods through side regions end as the face by face floods do: each
// case floods a 3 x 3 grid whose middle column (faces 2, 3, 8, 9, 14, 15)
// is left out of the regions, once plainly and once with the regions of
// the other faces open, and compares the sides and the error.
TEST_F(TopoTest, SideFloodsThroughRegionsEndAsFaceByFace) {
  enum Middle { kDrawn, kSideTwo, kNoSide };
  struct Flood {
    int face, bits;
  };
  struct Case {
    const char* name;
    Middle middle;
    std::vector<Flood> floods;
    std::vector<int> sides;  // per face, after the floods
    int error;
  };
  const std::vector<int> kLeftOneRightTwo = {1, 1, 0, 0, 2, 2, 1, 1, 0, 0, 2, 2, 1, 1, 0, 0, 2, 2};
  const std::vector<Case> cases = {
      {"drawn lines stop each flood", kDrawn, {{0, 1}, {5, 2}}, kLeftOneRightTwo, 0},
      {"a flood meets pieces of its side",
       kSideTwo,
       {{0, 2}},
       {2, 2, 2, 2, 0, 0, 2, 2, 2, 2, 0, 0, 2, 2, 2, 2, 0, 0},
       0},
      {"a flood meets pieces of the other side", kSideTwo, {{0, 1}}, {}, kCvErrTriangleSideTaken},
      {"a flood goes on over faces without a side", kNoSide, {{0, 1}}, std::vector<int>(18, 1), 0},
      {"a second flood with the other side", kDrawn, {{0, 1}, {13, 2}}, {}, kCvErrTriangleSideTaken},
      {"a flood with no side changes nothing",
       kDrawn,
       {{0, 1}, {5, 2}, {12, 0}, {17, 0}},
       kLeftOneRightTwo,
       0},
  };
  const std::set<int> middle = {2, 3, 8, 9, 14, 15};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> result[2];
    int error[2];
    for (int scoped = 0; scoped < 2; ++scoped) {
      CvClearError();
      Fixture f;
      auto mesh = BuildMesh(fixtures::Grid3x3, &f);
      ASSERT_EQ(f.f.size(), 18u);
      for (int i : middle) {
        CvMFace* face = f.f[i];
        if (c.middle == kSideTwo) face->mSideClass = 2;
        if (c.middle != kDrawn) continue;
        CvMVertex* corners[3];
        face->GetCorners(corners);
        CvMVertex* a = mesh->NewVertexAt(cvm::Scale(cvm::Add(corners[0]->mPos, corners[1]->mPos), 0.5));
        CvMVertex* b = mesh->NewVertexAt(cvm::Scale(cvm::Add(corners[0]->mPos, corners[2]->mPos), 0.5));
        ASSERT_TRUE(face->AddLineRef(mesh->NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr), nullptr));
      }
      FixtureRegions regions;
      GatherFixtureRegions(f, middle, regions);
      ASSERT_EQ(regions.regions.RegionCount(), 2);
      {
        std::optional<CvMSideRegionScope> scope;
        if (scoped) scope.emplace(mesh.get(), &regions.regions);
        for (const Flood& flood : c.floods) {
          mesh->SetFaceSide(f.f[flood.face], 0, flood.bits);
          if (CvPending()) break;
        }
      }
      error[scoped] = CvPending() ? gGlobals.mErrorCode.load() : 0;
      for (CvMFace* face : f.f) result[scoped].push_back(face->mSideClass);
    }
    EXPECT_EQ(error[1], c.error);
    EXPECT_EQ(error[0], c.error);
    if (c.error == 0) {
      EXPECT_EQ(result[1], c.sides);
      EXPECT_EQ(result[0], c.sides);
    }
  }
  CvClearError();
}

// Faces of the side go in list order, also runs of neighbours whose shared
// lines go with them while the walk runs on; the others stay in order.
TEST_F(TopoTest, DeletingASideTakesOnlyFacesWithExactlyThatSide) {
  struct Case {
    const char* name;
    int (*side)(int i);  // side of the i-th face in list order
  };
  const Case cases[] = {{"every third", [](int i) { return i % 3 + 1; }},
                        {"first half", [](int i) { return i < 9 ? 3 : 1; }},
                        {"last half", [](int i) { return i >= 9 ? 3 : 2; }},
                        {"all", [](int) { return 3; }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    std::vector<CvMFace*> kept, gone;
    int i = 0;
    for (CvMFace* face : *mesh->mFaces) {
      face->mSideClass = static_cast<int8_t>(c.side(i++));
      (face->mSideClass == 3 ? gone : kept).push_back(face);
    }
    mesh->BeginEdit();
    mesh->DeleteFacesOnSide(3);
    EXPECT_FALSE(CvFailed());
    std::vector<CvMFace*> left;
    for (CvMFace* face : *mesh->mFaces) left.push_back(face);
    EXPECT_EQ(left, kept);
    // Each deleted face went to the front of the undo list in turn.
    std::vector<CvMFace*> undone;
    for (CvMFace* face : *mesh->mUndoFaces) {
      if (face->IsDeleted()) undone.push_back(face);
    }
    EXPECT_EQ(undone, std::vector<CvMFace*>(gone.rbegin(), gone.rend()));
    EXPECT_EQ(CheckMesh(*mesh, 0), "");
  }
}

TEST_F(TopoTest, TouchedStateResetClearsCutMarks) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMLine* l = f.v[0]->LineTo(f.v[1]);
  l->mFlags |= 0x4 | 0x8;
  mesh->mCutInProgress = 1;
  mesh->BeginTouchedFaces();  // a fresh set starts from a clean slate, cut or not
  EXPECT_EQ(l->mFlags & 0xcu, 0u);
  EXPECT_EQ(mesh->mCutInProgress, 1);
  ASSERT_NE(mesh->mTouchedFaces, nullptr);
  l->mFlags |= 0x4 | 0x8;
  CvArray<CvMLine*> marked(2);
  mesh->CollectMarkedLines(marked);
  EXPECT_EQ(marked.mCount, 1);
  mesh->SetActiveMark(7);
  mesh->ResetTouchedState();  // while the cut runs its lines stay marked
  EXPECT_EQ(mesh->mTouchedFaces, nullptr);
  EXPECT_EQ(mesh->GetActiveMark(), -1);
  EXPECT_EQ(l->mFlags & 0xcu, 0x4u);
  mesh->mCutInProgress = 0;
  mesh->ResetTouchedState();
  EXPECT_EQ(l->mFlags & 0xcu, 0u);
}

// ---------------------------------------------------------------------------
// Re-triangulating cut faces

// The triangle (0,0) (1,0) (0,1) cut from P (0.5, 0) to Q (0, 0.5): the
// corner at the origin on side 1, the rest on side 2.
TEST_F(TopoTest, CutTriangleIsRebuiltOverItsTwoLoops) {
  struct Case {
    int kind;
    int faces;  // kind 0 keeps side 2 only, kind 2 side 1 only
  };
  for (const Case& c : {Case{1, 3}, Case{0, 2}, Case{2, 1}, Case{5, 3}}) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Triangle, &f);
    mesh->BeginEdit();
    CvMFace* face = f.f[0];
    CvMVertex* p = CutPoint(*mesh, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
    CvMVertex* q = CutPoint(*mesh, f.v[2]->LineTo(f.v[0]), {0, 0.5, 0});
    CvMVertex* pm = p->mPartner;
    CvMVertex* qm = q->mPartner;
    DrawCut(*mesh, face, p, q, 1);
    mesh->RetriangulateCutFace(face, c.kind);
    ASSERT_EQ(gGlobals.mErrorState, 0) << "kind " << c.kind;
    EXPECT_TRUE(face->IsDeleted());
    EXPECT_EQ(CountOf(mesh->mFaces), c.faces) << "kind " << c.kind;
    EXPECT_EQ(CountWorking(*mesh), 0);
    // Corners of a loop left unfilled keep no line; the clean-up removes them.
    mesh->RemoveIsolatedVertices();
    EXPECT_EQ(CheckMesh(*mesh, 1), "");
    double side1 = 0.0, side2 = 0.0;
    for (CvMFace* g : *mesh->mFaces) {
      EXPECT_GT(FaceArea(g), 0.0);
      (g->mSideClass == 1 ? side1 : side2) += FaceArea(g);
      if (g->mSideClass == 1) {
        EXPECT_EQ(CornersOf(g), (std::set<CvMVertex*>{f.v[0], pm, qm}));
      }
    }
    if (c.kind != 0) {
      EXPECT_NEAR(side1, 0.125, 1e-12);
    }
    if (c.kind != 2) {
      EXPECT_NEAR(side2, 0.375, 1e-12);
    }
    CvMLine* cut = pm->LineTo(qm);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->mFlags & 0xcu, 0xcu);  // drawn by this cut
    // A side that received cut points keeps the temporary mark for the
    // clean-up that follows.
    if (c.kind != 2) {
      EXPECT_TRUE(pm->LineTo(f.v[1])->mFlags & 0x200);
    }
  }
}

TEST_F(TopoTest, UncutSideHandsItsLoopSideToTheFaceBeyond) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::TwoTriangles, &f);  // (0,1,2) and (0,2,3) over the unit square
  mesh->BeginEdit();
  CvMFace* face = f.f[0];
  CvMVertex* p = CutPoint(*mesh, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
  CvMVertex* q = CutPoint(*mesh, f.v[1]->LineTo(f.v[2]), {1, 0.5, 0});
  // Left of P -> Q lies the part with the diagonal: side 2; the corner
  // (1, 0) is side 1.
  DrawCut(*mesh, face, p, q, 2);
  mesh->RetriangulateCutFace(face, 1);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(f.f[1]->mSideClass, 2);
  EXPECT_EQ(CountOf(mesh->mFaces), 4);
  EXPECT_EQ(CheckMesh(*mesh, 1), "");
  EXPECT_NEAR(TotalArea(*mesh), 1.0, 1e-12);
  // While a cut runs the side stays with the cut faces.
  auto again = BuildMesh(fixtures::TwoTriangles, &f);
  again->BeginEdit();
  again->mCutInProgress = 1;
  p = CutPoint(*again, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
  q = CutPoint(*again, f.v[1]->LineTo(f.v[2]), {1, 0.5, 0});
  DrawCut(*again, f.f[0], p, q, 2);
  again->RetriangulateCutFace(f.f[0], 4);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(f.f[1]->mSideClass, 0);
  EXPECT_EQ(CheckMesh(*again, 1), "");
}

TEST_F(TopoTest, CrossingCutsAreSplitAtTheirCrossing) {
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  CvMVertex* c0 = sink.AddVertex({0, 0, 0});
  CvMVertex* c1 = sink.AddVertex({2, 0, 0});
  CvMVertex* c2 = sink.AddVertex({0, 2, 0});
  CvMFace* face = sink.AddFace(c0, c1, c2);
  mesh.EndEdit(false);
  mesh.BeginEdit();
  CvMVertex* p = CutPoint(mesh, c0->LineTo(c1), {0.5, 0, 0});
  CvMVertex* r = CutPoint(mesh, c0->LineTo(c1), {1.5, 0, 0});
  CvMVertex* q = CutPoint(mesh, c1->LineTo(c2), {1, 1, 0});
  CvMVertex* s = CutPoint(mesh, c2->LineTo(c0), {0, 1, 0});
  const CvMVertex* ends[4] = {p->mPartner, q->mPartner, r->mPartner, s->mPartner};
  DrawCut(mesh, face, p, q, 0);
  DrawCut(mesh, face, r, s, 0);
  mesh.RetriangulateCutFace(face, 5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(mesh, 1), "");
  EXPECT_EQ(CountOf(mesh.mFaces), 7);  // a triangle and three quads
  EXPECT_NEAR(TotalArea(mesh), 2.0, 1e-12);
  for (CvMFace* g : *mesh.mFaces) EXPECT_GT(FaceArea(g), 0.0);
  CvMVertex* x = FindVertexAt(mesh, 0.75, 0.5);
  ASSERT_NE(x, nullptr);
  for (const CvMVertex* w : ends) EXPECT_NE(x->LineTo(w), nullptr);
  EXPECT_EQ(CountWorking(mesh), 0);
  EXPECT_EQ(CountOf(mesh.mVertices), 8);  // three corners, four cut points, the crossing
}

// A cut numbers the loops on its lines' sides in 16 bits: a face split into
// more loops than that is refused before any line takes a number it cannot
// hold.
// A lone triangle has two loops, inside and outside; earlier loops of the
// same face are stood in for by copies of its first line.
TEST_F(TopoTest, CutLoopNumbersStopAtTheLargestALineHolds) {
  struct Case {
    int before;  // loops already numbered
    bool refused;
  };
  for (const Case& c : {Case{kCvMMaxCutLoops - 1, false}, Case{kCvMMaxCutLoops, true}, Case{kCvMMaxCutLoops + 1, true}}) {
    CvClearError();
    Fixture f;
    auto mesh = BuildMesh(fixtures::Triangle, &f);
    CvMLine* first = f.f[0]->mFirstLine;
    CvArray<CvMLine*> loops(c.before + 2);
    CvArray<int> bits(c.before + 2);
    for (int i = 0; i < c.before; ++i) {
      ASSERT_TRUE(loops.Add(first));
      ASSERT_TRUE(bits.Add(0));
    }
    CvMMeshObj::CutLoopIndex index;
    mesh->ClassifyCutLoop(first, loops, bits, 1, &index);
    EXPECT_EQ(gGlobals.mErrorState != 0, c.refused) << c.before;
    // The highest loop number on either side of the triangle's lines, the
    // only lines the loops run along.
    CvMLine* sides[3];
    f.f[0]->GetLines(sides);
    int highest = -1;
    for (CvMLine* l : sides) highest = std::max({highest, index.Of(l, true), index.Of(l, false)});
    if (c.refused) {
      // The inside loop took the last number (or none was left); the
      // outside loop was refused.
      EXPECT_EQ(loops.mCount, c.before == kCvMMaxCutLoops ? c.before + 1 : c.before) << c.before;
      EXPECT_EQ(highest, c.before == kCvMMaxCutLoops ? kCvMMaxCutLoops : -1) << c.before;
    } else {
      EXPECT_EQ(loops.mCount, c.before + 2);
      EXPECT_EQ(highest, kCvMMaxCutLoops);
    }
  }
}

TEST_F(TopoTest, LoopWithBothSidesIsAConflictOutsideACut) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  mesh->BeginEdit();
  CvMVertex* p = CutPoint(*mesh, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
  CvMVertex* q = CutPoint(*mesh, f.v[2]->LineTo(f.v[0]), {0, 0.5, 0});
  DrawCut(*mesh, f.f[0], p, q, 3);
  mesh->RetriangulateCutFace(f.f[0], 0);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrFaceSideConflict);
}

// One cut through both triangles of the unit square, crossing their shared
// diagonal at M: each face is rebuilt in its turn, the first leaves its
// neighbour a copy of M on the diagonal, and the two halves meet at the
// mesh vertex M stands for.
TEST_F(TopoTest, CutThroughTwoFacesMeetsOnTheSharedSide) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::TwoTriangles, &f);  // (0,1,2) and (0,2,3)
  mesh->BeginEdit();
  CvMLine* diagonal = f.v[0]->LineTo(f.v[2]);
  CvMVertex* p = CutPoint(*mesh, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
  CvMVertex* m = CutPoint(*mesh, diagonal, {0.5, 0.5, 0});
  CvMVertex* q = CutPoint(*mesh, f.v[2]->LineTo(f.v[3]), {0.5, 1, 0});
  CvMVertex* pm = p->mPartner;
  CvMVertex* mm = m->mPartner;
  CvMVertex* qm = q->mPartner;
  // Walked upwards at x = 0.5: side 1 on the left, side 2 on the right.
  CvMLine* lower = DrawCut(*mesh, f.f[0], p, m, 1);
  mesh->NewLineWithEnds(m, q, lower, lower, nullptr, nullptr);
  CvMLine* upper = m->LineTo(q);
  f.f[1]->AddLineRef(upper, nullptr);
  upper->SetSideWord(1);

  mesh->RetriangulateCutFace(f.f[0], 1);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_NE(diagonal->Attached(), nullptr);  // the neighbour's copy of M
  EXPECT_NE(diagonal->Attached(), m);
  EXPECT_EQ(diagonal->Attached()->mPartner, mm);
  mesh->RetriangulateCutFace(f.f[1], 1);
  ASSERT_EQ(gGlobals.mErrorState, 0);

  EXPECT_TRUE(diagonal->IsDeleted());
  EXPECT_EQ(CountOf(mesh->mFaces), 6);
  EXPECT_EQ(CountWorking(*mesh), 0);
  EXPECT_EQ(CheckMesh(*mesh, 1), "");
  double side1 = 0.0, side2 = 0.0;
  for (CvMFace* g : *mesh->mFaces) {
    EXPECT_GT(FaceArea(g), 0.0);
    (g->mSideClass == 1 ? side1 : side2) += FaceArea(g);
  }
  EXPECT_NEAR(side1, 0.5, 1e-12);
  EXPECT_NEAR(side2, 0.5, 1e-12);
  for (auto [a, b] : {std::pair{pm, mm}, std::pair{mm, qm}}) {
    CvMLine* l = a->LineTo(b);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->mFaceA != nullptr && l->mFaceB != nullptr);
    EXPECT_EQ(l->mFlags & 0x4u, 0x4u);
  }
}

TEST_F(TopoTest, CutFacesTakeTextureCoordinatesFromTheOldFace) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  mesh->BeginEdit();
  CvMFace* face = f.f[0];
  CvMVertex* c[3];
  face->GetCorners(c);
  double uv[6];
  for (int i = 0; i < 3; ++i) {  // u = 2x + 0.1, v = 3y
    uv[2 * i] = 2 * c[i]->mPos.x + 0.1;
    uv[2 * i + 1] = 3 * c[i]->mPos.y;
  }
  ASSERT_TRUE(face->SetCornerUVs(uv));
  CvMVertex* p = CutPoint(*mesh, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
  CvMVertex* q = CutPoint(*mesh, f.v[2]->LineTo(f.v[0]), {0, 0.5, 0});
  DrawCut(*mesh, face, p, q, 1);
  mesh->RetriangulateCutFace(face, 1);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_EQ(CountOf(mesh->mFaces), 3);
  for (CvMFace* g : *mesh->mFaces) {
    CvMVertex* k[3];
    g->GetCorners(k);
    ASSERT_NE(g->GetCornerUV(), nullptr);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(g->GetCornerUV()->mUV[i][0], 2 * k[i]->mPos.x + 0.1, 1e-12);
      EXPECT_NEAR(g->GetCornerUV()->mUV[i][1], 3 * k[i]->mPos.y, 1e-12);
    }
  }
}

// A drawn line that ends on another one: with a collect array the touch is
// reported, the ends are nudged apart and no pair touches afterwards.
TEST_F(TopoTest, TouchingCutLinesAreNudgedApart) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  mesh->BeginEdit();
  CvMFace* face = f.f[0];
  CvMVertex* p = CutPoint(*mesh, f.v[0]->LineTo(f.v[1]), {0.5, 0, 0});
  CvMVertex* q = CutPoint(*mesh, f.v[2]->LineTo(f.v[0]), {0, 0.5, 0});
  CvMVertex* r = CutPoint(*mesh, f.v[1]->LineTo(f.v[2]), {0.5, 0.5, 0});
  CvMVertex* w = mesh->NewVertexAt({0.25, 0.25, 0});
  w->mFaceU = 0.25;
  w->mFaceV = 0.25;
  DrawCut(*mesh, face, p, q, 0);
  DrawCut(*mesh, face, r, w, 0);
  mesh->UpdateCutPointsOfFace(face, true);
  CvArray<CvMVertex*> made(4);
  EXPECT_TRUE(mesh->IntersectCutLines(face, false, &made));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (CvMFaceLineRef* a = face->LineRefs()->First(); a != nullptr; a = a->Next()) {
    for (CvMFaceLineRef* b = a->Next(); b != nullptr; b = b->Next()) {
      a->mLine->IntersectInFace(b->mLine, 1, nullptr, nullptr, nullptr);
      EXPECT_EQ(gGlobals.mErrorState, 0);
      CvClearError();
    }
  }
  for (CvMVertex* x : made) EXPECT_NE(x->mPartner, nullptr);
}

}  // namespace mesh_obj_cut_faces_test
