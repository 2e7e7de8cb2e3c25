// The compact pick layout against the plain walk of the element lists: on
// random meshes, views, points and element states every pick must answer
// the same element, depth and flags (ties included), also while an edit is
// open, after later changes to elements already backed up, after edits that
// make and delete elements, after a commit and after undo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMPickCache.h"
#include "mesh/GridTestUtil.h"
#include "mesh/TopologyTestUtil.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"

namespace pick_cache_test {

// An orthographic screen of 600 x 600 pixels turned by random angles, or a
// perspective one, over a mesh in [0, n]^2.
CvMatrix RandomScreen(std::mt19937& rng, double n, bool perspective) {
  std::uniform_real_distribution<double> angle(-0.6, 0.6);
  CvMatrix m;
  CvMatrixIdentity(&m);
  const CvVec3 centre{-n / 2, -n / 2, 0};
  CvMatrixTranslateAfter(&m, &centre, &m);
  CvMatrixRotateX(&m, angle(rng), &m);
  CvMatrixRotateY(&m, angle(rng), &m);
  CvMatrixRotateZ(&m, angle(rng), &m);
  CvMatrix s;
  CvMatrixIdentity(&s);
  const double k = 500.0 / n;
  if (perspective) {
    // x_s = (600 x + 300 w) / w with w = z + 2n: the eye 2n in front.
    s.m[0] = 600.0;
    s.m[5] = -600.0;
    s.m[8] = 300.0;
    s.m[9] = 300.0;
    s.m[11] = 1.0;
    s.m[15] = 2.0 * n;
    s.m[12] = 600.0 * n;
    s.m[13] = 600.0 * n;
    s.mFlag = 0;
  } else {
    s.m[0] = k;
    s.m[5] = -k;
    s.m[10] = -1.0;
    s.m[12] = 300.0;
    s.m[13] = 300.0;
    s.m[14] = 5.0;
    s.mFlag = 1;
  }
  CvMatrix out;
  CvMatrixMultiply(&s, &m, &out);
  out.mFlag = s.mFlag;
  return out;
}

struct Answer {
  const void* element = nullptr;
  const void* second = nullptr;
  const void* third = nullptr;
  double t = 0.0;
  bool flag = false;
  bool operator==(const Answer& o) const {
    // Depths compare bit for bit (both infinite when nothing was hit).
    return element == o.element && second == o.second && third == o.third && flag == o.flag &&
           (t == o.t || (std::isnan(t) && std::isnan(o.t)));
  }
};

class PickCacheTest : public ::testing::Test {
 public:
  void SetUp() override {
    CvClearError();
    mSavedMin = CvMPickCache::sMinVertices;
    CvMPickCache::sMinVertices = 0;
    CvMPickCache::sWalkOnly = false;
    CvMClipboard::Get().mPickFirstSelectedVertex = 0;
  }
  void TearDown() override {
    CvMPickCache::sMinVertices = mSavedMin;
    CvMPickCache::sWalkOnly = false;
    CvMPickCache::sParallelElements = kDefaultParallel;
    if (mesh) mesh->SetParent(nullptr);
    CvClearError();
  }

  static inline const size_t kDefaultParallel = CvMPickCache::sParallelElements;

  // A jittered grid; with `flat` every vertex lies at z = 0, so that many
  // depths tie and the list order decides.
  void Make(int n, bool flat, uint32_t seed) {
    mN = n;
    mRng.seed(seed);
    if (mesh) mesh->SetParent(nullptr);
    mesh = BuildGridMesh(n, n, 0.3, &mVertices);
    mesh->SetParent(&top);
    std::uniform_real_distribution<double> h(-0.8, 0.8);
    if (!flat) {
      for (CvMVertex* v : mVertices) v->mPos.z = h(mRng);
    }
  }
  void Project(bool perspective) {
    screen = RandomScreen(mRng, mN, perspective);
    mesh->ProjectToScreen(screen, false);
  }
  void Ray(double sx, double sy, CvVec3* p0, CvVec3* p1) const {
    // Any two points do for comparing: the picks only carry the ray along.
    *p0 = CvVec3{sx / 100.0, sy / 100.0, 10.0};
    *p1 = CvVec3{sx / 100.0 + 0.01, sy / 100.0, 9.0};
  }

  template <class F>
  void Both(F pick, int* differences) {
    CvMPickCache::sWalkOnly = true;
    const Answer walk = pick();
    CvMPickCache::sWalkOnly = false;
    const Answer cached = pick();
    if (!(walk == cached)) ++*differences;
    EXPECT_EQ(walk.element, cached.element);
    EXPECT_EQ(walk.second, cached.second);
    EXPECT_EQ(walk.third, cached.third);
    EXPECT_EQ(walk.flag, cached.flag);
  }

  // Every pick kind at `count` random points, some on vertices and lines.
  int CompareAt(int count, const CvMLine* focus = nullptr) {
    int differences = 0;
    std::uniform_real_distribution<double> coord(-20.0, 620.0);
    std::uniform_int_distribution<int> any(0, 1 << 20);
    std::vector<CvMLine*> lines;
    for (CvMLine* l = mesh->mLines->First(); l != nullptr; l = l->Next()) lines.push_back(l);
    std::vector<CvMFace*> faces;
    for (CvMFace* f = mesh->mFaces->First(); f != nullptr; f = f->Next()) faces.push_back(f);
    std::vector<CvMVertex*> vertices;
    for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) vertices.push_back(v);
    for (int i = 0; i < count; ++i) {
      double x = coord(mRng), y = coord(mRng);
      const int kind = any(mRng) % 3;
      if (focus != nullptr && i % 2 == 0) {
        // Along the line as it stands now, and around its old place.
        const double u = (i % 8) / 8.0;
        const CvVec3& a = focus->mV0->mScreenPos;
        const CvVec3& b = focus->mV1->mScreenPos;
        x = a.x + u * (b.x - a.x) + 0.4;
        y = a.y + u * (b.y - a.y) - 0.2;
        if (i % 4 == 0) {
          x = mFocusOld.x + 0.5 * (i % 3);
          y = mFocusOld.y - 0.5;
        }
      } else if (kind == 1) {  // on a vertex, a little off
        const CvMVertex* v = vertices[any(mRng) % vertices.size()];
        x = v->mScreenPos.x + 0.5;
        y = v->mScreenPos.y - 0.25;
      } else if (kind == 2) {  // on a line's middle
        const CvMLine* l = lines[any(mRng) % lines.size()];
        x = (l->mV0->mScreenPos.x + l->mV1->mScreenPos.x) / 2.0 + 0.3;
        y = (l->mV0->mScreenPos.y + l->mV1->mScreenPos.y) / 2.0;
      }
      CvVec3 p0, p1;
      Ray(x, y, &p0, &p1);
      CvMFace* preferredFace = any(mRng) % 2 == 0 ? faces[any(mRng) % faces.size()] : nullptr;
      CvMLine* preferredLine = any(mRng) % 2 == 0 ? lines[any(mRng) % lines.size()] : nullptr;
      const bool anyLine = any(mRng) % 2 == 0;
      Both(
          [&] {
            Answer a;
            bool preferred = false;
            a.element = mesh->PickVertex(x, y, p0, p1, preferredFace, preferredLine, &a.t, &preferred, nullptr);
            a.flag = preferred;
            return a;
          },
          &differences);
      Both(
          [&] {
            Answer a;
            bool onFace = false;
            a.element = mesh->PickLine(x, y, p0, p1, preferredFace, &a.t, &onFace, nullptr, anyLine);
            a.flag = onFace;
            return a;
          },
          &differences);
      Both(
          [&] {
            Answer a;
            a.element = mesh->PickFace(x, y, p0, p1, &a.t, nullptr);
            return a;
          },
          &differences);
      Both(
          [&] {
            Answer a;
            CvMVertex* v = nullptr;
            CvMLine* l = nullptr;
            CvMFace* f = nullptr;
            const int32_t point = CvMakeWindowPoint(static_cast<int>(x), static_cast<int>(y));
            a.flag = mesh->PickElement(point, p0, p1, &a.t, &v, &l, &f) != nullptr;
            a.element = v;
            a.second = l;
            a.third = f;
            return a;
          },
          &differences);
      Both(
          [&] {
            Answer a;
            a.flag = mesh->PointNearProjection(x, y);
            return a;
          },
          &differences);
    }
    return differences;
  }

  // Random hidden and selected states, set the way commands set them: the
  // element is backed up first.
  void ScrambleStates(int count) {
    std::uniform_int_distribution<int> any(0, 1 << 20);
    std::vector<CvMLine*> lines;
    for (CvMLine* l = mesh->mLines->First(); l != nullptr; l = l->Next()) lines.push_back(l);
    std::vector<CvMFace*> faces;
    for (CvMFace* f = mesh->mFaces->First(); f != nullptr; f = f->Next()) faces.push_back(f);
    mesh->BeginEdit();
    for (int i = 0; i < count; ++i) {
      CvMLine* l = lines[any(mRng) % lines.size()];
      l->SaveUndoCopy();
      l->mFlags ^= (any(mRng) % 2 == 0) ? kCvLineSelected : kCvLineHidden;
      CvMFace* f = faces[any(mRng) % faces.size()];
      f->SaveUndoCopy();
      f->mFaceFlags ^= kCvFaceHidden;
      CvMVertex* v = mVertices[any(mRng) % mVertices.size()];
      v->SaveUndoCopy();
      v->mFlags ^= (any(mRng) % 2 == 0) ? kCvVtxSelected : kCvVtxHidden;
    }
  }

  // The tree the mesh picks in: its pick settings are the top group's.
  CvMGroupObj top;
  std::unique_ptr<CvMMeshObj> mesh;
  std::vector<CvMVertex*> mVertices;
  CvMatrix screen{};
  std::mt19937 mRng;
  int mN = 0;
  CvVec3 mFocusOld{};
  int32_t mSavedMin = 0;
};

TEST_F(PickCacheTest, RandomMeshesAndViewsAnswerAsTheWalk) {
  struct Case {
    int n;
    bool flat;
    bool perspective;
    double magnification;
    int selectedOnly;
    bool workers;  // the layout built in slices by several threads
  };
  const Case cases[] = {
      {24, false, false, 1.0, 0, false}, {24, true, false, 1.0, 0, false}, {30, false, true, 1.0, 0, false},
      {16, true, false, 2.0, 0, false},  {20, false, false, 1.0, 1, false}, {12, true, true, 3.0, 0, false},
      {31, false, false, 1.0, 0, true},  {17, true, true, 2.0, 0, true},
  };
  uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "grid " << c.n << (c.flat ? " flat" : "") << (c.perspective ? " persp" : ""));
    CvMPickCache::sParallelElements = c.workers ? 0 : kDefaultParallel;
    Make(c.n, c.flat, seed++);
    top.mPickSettings.mMagnification = c.magnification;
    top.mPickSettings.mSelectedOnly = c.selectedOnly != 0;
    for (int view = 0; view < 3; ++view) {
      Project(c.perspective);
      EXPECT_EQ(CompareAt(60), 0);
    }
    ASSERT_NE(mesh->mPickCache, nullptr);
    EXPECT_EQ(mesh->mPickCache->BuildCount(), 1) << "projections refill the layout; they do not rebuild it";
  }
}

TEST_F(PickCacheTest, BackupsInAnOpenEditAreTakenInWithoutARebuild) {
  Make(20, false, 11);
  Project(false);
  EXPECT_EQ(CompareAt(20), 0);
  const int builds = mesh->mPickCache->BuildCount();
  // A few state changes per pick, as a click or a stroke makes them.
  for (int round = 0; round < 5; ++round) {
    ScrambleStates(2);
    EXPECT_EQ(CompareAt(30), 0);
  }
  EXPECT_EQ(mesh->mPickCache->BuildCount(), builds);
  EXPECT_GT(mesh->mPickCache->LiveLineCount(), 0);
  EXPECT_GT(mesh->mPickCache->LiveFaceCount(), 0);
  // The commit keeps the layout; picks still agree afterwards.
  mesh->EndEdit(true);
  EXPECT_EQ(CompareAt(30), 0);
  EXPECT_EQ(mesh->mPickCache->BuildCount(), builds);
  // Undo swaps the backups back in; no element is made, deleted or
  // relinked, so the layout follows without a rebuild.
  mesh->ExchangeUndo(false);
  EXPECT_EQ(CompareAt(30), 0);
  EXPECT_EQ(mesh->mPickCache->BuildCount(), builds);
}

TEST_F(PickCacheTest, ChangesToAnElementAlreadyBackedUpAreSeen) {
  Make(16, false, 23);
  Project(false);
  EXPECT_EQ(CompareAt(10), 0);
  // Back a line up and pick once, so that the layout has taken the backup
  // in; then move its end twice without a further backup, as an operation
  // does that works on an element it already copied.
  CvMLine* line = nullptr;
  for (CvMLine* l = mesh->mLines->First(); l != nullptr; l = l->Next()) {
    if (l->mFaceA != nullptr && l->mFaceB != nullptr && (l->mFlags & kCvLineDiagonal) == 0) line = l;
  }
  ASSERT_NE(line, nullptr);
  mesh->BeginEdit();
  line->SaveUndoCopy();
  EXPECT_EQ(CompareAt(10), 0);
  CvMVertex* original = line->mV1;
  mFocusOld = original->mScreenPos;
  for (CvMVertex* target : {mVertices[0], mVertices[mVertices.size() - 1]}) {
    line->mV1 = target;
    EXPECT_EQ(CompareAt(80, line), 0);
  }
  line->mV1 = original;
  mesh->RevertEdit();
  EXPECT_EQ(CompareAt(10), 0);
}

// Splits up to `count` inner lines of the mesh (new vertices, lines and
// faces, with backups and deletions of their neighbours), picking after
// each as a hover between edits would.
int SplitInnerLines(PickCacheTest& t, int count, int picks) {
  int split = 0;
  int differences = 0;
  for (CvMLine* l = t.mesh->mLines->First(); l != nullptr && split < count; l = l->Next()) {
    if (l->mFaceA == nullptr || l->mFaceB == nullptr || (l->mFlags & kCvLineDiagonal) != 0) continue;
    const CvVec3 mid{(l->mV0->mPos.x + l->mV1->mPos.x) / 2 + 0.05, (l->mV0->mPos.y + l->mV1->mPos.y) / 2,
                     (l->mV0->mPos.z + l->mV1->mPos.z) / 2};
    t.mesh->SplitLine(l, mid);
    if (CvFailed()) return -1;
    ++split;
    if (picks > 0) differences += t.CompareAt(picks);
  }
  return differences;
}

// The k-th line between two faces (no diagonal) in list order; null when
// there are fewer.
CvMLine* InnerLine(CvMMeshObj& mesh, int k) {
  for (CvMLine* l = mesh.mLines->First(); l != nullptr; l = l->Next()) {
    if (l->mFaceA == nullptr || l->mFaceB == nullptr || (l->mFlags & kCvLineDiagonal) != 0) continue;
    if (k-- == 0) return l;
  }
  return nullptr;
}

// The k-th face in list order.
CvMFace* FaceAt(CvMMeshObj& mesh, int k) {
  CvMFace* f = mesh.mFaces->First();
  for (; f != nullptr && k > 0; f = f->Next()) --k;
  return f;
}

CvVec3 Middle(const CvMLine* l) {
  return CvVec3{(l->mV0->mPos.x + l->mV1->mPos.x) / 2 + 0.05, (l->mV0->mPos.y + l->mV1->mPos.y) / 2,
                (l->mV0->mPos.z + l->mV1->mPos.z) / 2};
}

// Cuts a line at its middle the way the cut command does (with the
// neighbourhood backed up first); the new vertex.
CvMVertex* CutLine(CvMMeshObj& mesh, CvMLine* line) {
  if (mesh.BackupLineEnds(line) == kCvErrPending || mesh.BackupTwinLinesNeighbourhood(line) == kCvErrPending) {
    return nullptr;
  }
  CvMVertex* made = nullptr;
  mesh.SplitLineWithTwins(line, Middle(line), &made);
  return made;
}

// Deletes faces the way the delete command does (with the rings of their
// corners backed up first).
void DeleteFaces(CvMMeshObj& mesh, std::initializer_list<CvMFace*> faces) {
  CvArray<CvMFace*> given(4);
  for (CvMFace* f : faces) ASSERT_TRUE(given.Add(f));
  mesh.DeleteGivenElements(&given, nullptr, nullptr);
}

// The edits of an open edit the layout takes in: each makes or deletes
// elements somewhere in the middle of the lists (or at a grid corner).
enum class Step {
  kSplit,         // a new vertex, lines and faces; backups around them
  kDeleteFace,    // an inner face goes, its lines stay
  kDeleteCorner,  // the face at a grid corner goes with the corner vertex
  kWeld,          // the two ends of a line become one vertex
  kRemakeFace,    // a face is deleted and made again from its corners
  kSplitAndWeld,  // a line is split and its new line welded at once
  kWeldNewest,    // the vertex made last is welded to a neighbour
};

void RunStep(PickCacheTest& t, Step step, int salt) {
  CvMMeshObj& mesh = *t.mesh;
  const int lines = mesh.mLines->CountElements();
  const int faces = mesh.mFaces->CountElements();
  switch (step) {
    case Step::kSplit: {
      CvMLine* l = InnerLine(mesh, (lines / 5 + 7 * salt) % (lines / 3));
      ASSERT_NE(l, nullptr);
      CutLine(mesh, l);
      break;
    }
    case Step::kDeleteFace: {
      CvMFace* f = FaceAt(mesh, (faces / 2 + 5 * salt) % faces);
      ASSERT_NE(f, nullptr);
      DeleteFaces(mesh, {f});
      break;
    }
    case Step::kDeleteCorner: {
      // The grid corner (n, 0) has one face; with it go the corner and the
      // two lines of the border.
      CvMVertex* corner = t.mVertices[static_cast<size_t>(t.mN)];
      ASSERT_FALSE(corner->IsDeleted());
      CvMLine* l = corner->mLine;
      DeleteFaces(mesh, {l->mFaceA != nullptr ? l->mFaceA : l->mFaceB});
      EXPECT_TRUE(corner->IsDeleted());
      break;
    }
    case Step::kWeld: {
      CvMLine* l = InnerLine(mesh, (lines / 4 + 11 * salt) % (lines / 3));
      ASSERT_NE(l, nullptr);
      CvMVertex* a = l->mV0;
      CvMVertex* b = l->mV1;
      mesh.MergeVertexPair(a, b);
      EXPECT_TRUE(a->IsDeleted() || b->IsDeleted());
      break;
    }
    case Step::kRemakeFace: {
      CvMFace* f = FaceAt(mesh, (faces / 3 + 3 * salt) % faces);
      ASSERT_NE(f, nullptr);
      CvArray<CvMVertex*> loop(3);
      CvMVertex* c[3];
      f->GetCorners(c);
      for (CvMVertex* v : c) ASSERT_TRUE(loop.Add(v));
      DeleteFaces(mesh, {f});
      // The lines the face leaves behind (a quad's diagonal goes with it).
      CvArray<CvMLine*> border(3);
      for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(c[i]->IsDeleted());
        CvMLine* l = c[i]->LineTo(c[(i + 1) % 3]);
        if (l != nullptr) {
          ASSERT_TRUE(border.Add(l));
        }
      }
      ASSERT_TRUE(mesh.IsValidPolygonLoop(3, loop.mItems));
      mesh.BackupElementsDeep(nullptr, &border, &loop);
      mesh.MakePolygon(3, loop.mItems, nullptr, false);
      break;
    }
    case Step::kSplitAndWeld: {
      CvMLine* l = InnerLine(mesh, (lines / 6 + 13 * salt) % (lines / 3));
      ASSERT_NE(l, nullptr);
      CvMVertex* const v1 = l->mV1;
      CvMVertex* made = CutLine(mesh, l);
      ASSERT_NE(made, nullptr);
      CvMLine* half = made->LineTo(v1);
      ASSERT_NE(half, nullptr);
      CvMVertex* other = half->OtherEnd(made);
      mesh.MergeVertexPair(made, other);
      EXPECT_TRUE(made->IsDeleted() || other->IsDeleted());
      break;
    }
    case Step::kWeldNewest: {
      CvMVertex* v = mesh.mVertices->First();
      ASSERT_EQ(v->mUndoState, kCvMNew);
      CvMVertex* w = v->mLine->OtherEnd(v);
      mesh.MergeVertexPair(v, w);
      EXPECT_TRUE(v->IsDeleted() || w->IsDeleted());
      break;
    }
  }
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(PickCacheTest, NewAndDeletedElementsAreTakenInWithoutARebuild) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool pickBetween;  // a pick after each step, or only after the last
  };
  const Case cases[] = {
      {"split", {Step::kSplit}, true},
      {"delete face", {Step::kDeleteFace}, true},
      {"delete corner", {Step::kDeleteCorner}, true},
      {"weld", {Step::kWeld}, true},
      {"remake face", {Step::kRemakeFace}, true},
      {"split and weld at once", {Step::kSplitAndWeld}, true},
      {"split, pick, weld the new vertex", {Step::kSplit, Step::kWeldNewest}, true},
      {"several, picked between",
       {Step::kSplit, Step::kWeld, Step::kDeleteCorner, Step::kSplit, Step::kRemakeFace, Step::kSplitAndWeld,
        Step::kDeleteFace, Step::kSplit},
       true},
      {"several, picked after",
       {Step::kSplit, Step::kSplit, Step::kWeld, Step::kRemakeFace, Step::kDeleteCorner, Step::kSplitAndWeld},
       false},
  };
  uint32_t seed = 31;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(18, seed % 2 == 0, seed);
    ++seed;
    Project(seed % 3 == 0);
    EXPECT_EQ(CompareAt(10), 0);
    const int builds = mesh->mPickCache->BuildCount();
    mesh->BeginEdit();
    int salt = 0;
    for (Step step : c.steps) {
      RunStep(*this, step, salt++);
      ASSERT_EQ(CheckMesh(*mesh), "");
      if (c.pickBetween) {
        EXPECT_EQ(CompareAt(15), 0);
      }
    }
    EXPECT_EQ(CompareAt(20), 0);  // new vertices still unprojected
    mesh->ProjectToScreen(screen, false);
    EXPECT_EQ(CompareAt(30), 0);
    EXPECT_EQ(mesh->mPickCache->BuildCount(), builds) << "the edit is taken into the layout";
    EXPECT_GT(mesh->mPickCache->FreedCount(), 0);
    mesh->EndEdit(true);
    EXPECT_EQ(CompareAt(20), 0);
    // A second edit after the commit, taken in as well.
    mesh->BeginEdit();
    RunStep(*this, Step::kSplit, salt++);
    mesh->EndEdit(true);
    mesh->ProjectToScreen(screen, false);
    EXPECT_EQ(CompareAt(20), 0);
    EXPECT_EQ(mesh->mPickCache->BuildCount(), builds);
    // Undo and redo: an exchange that changes nothing keeps the layout,
    // one after which the rules have not run drops it (the undo and redo
    // of a small move are checked below).
    mesh->ExchangeUndo(false);
    mesh->ProjectToScreen(screen, false);
    EXPECT_EQ(CompareAt(20), 0);
    mesh->ExchangeUndo(true);
    mesh->ProjectToScreen(screen, false);
    EXPECT_EQ(CompareAt(20), 0);
    EXPECT_EQ(mesh->mPickCache->BuildCount(), builds + 1);
  }
}

// An edit that makes more elements than the layout keeps room for, or
// deletes a large part of it, rebuilds it; the picks agree either way.
TEST_F(PickCacheTest, LargeEditsRebuildTheLayout) {
  CvMPickCache::sParallelElements = 0;  // rebuilt in slices, with elements read live
  Make(16, false, 41);
  Project(false);
  EXPECT_EQ(CompareAt(10), 0);
  int builds = mesh->mPickCache->BuildCount();
  mesh->BeginEdit();
  // 289 vertices keep room for 68 new ones in front.
  EXPECT_EQ(SplitInnerLines(*this, 80, 0), 0);
  EXPECT_EQ(CompareAt(20), 0);
  EXPECT_EQ(mesh->mPickCache->BuildCount(), builds + 1);
  mesh->ProjectToScreen(screen, false);
  EXPECT_EQ(CompareAt(30), 0);
  mesh->EndEdit(true);
  mesh->ExchangeUndo(false);
  mesh->ProjectToScreen(screen, false);
  EXPECT_EQ(CompareAt(30), 0);
  // 300 of the 512 faces go.
  builds = mesh->mPickCache->BuildCount();
  mesh->BeginEdit();
  CvArray<CvMFace*> faces(300);
  for (CvMFace* f = mesh->mFaces->First(); f != nullptr && faces.mCount < 300; f = f->Next()) {
    ASSERT_TRUE(faces.Add(f));
  }
  mesh->DeleteGivenElements(&faces, nullptr, nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CompareAt(30), 0);
  EXPECT_EQ(mesh->mPickCache->BuildCount(), builds + 1);
}

// Picks between edits of a mesh large enough for several threads to build
// its layout: the layout is built and brought up to date on the picking
// thread, which edits the mesh only between picks (a thread reading the
// elements while the mesh is edited would be reported by the thread
// sanitizer), and every pick answers as the walk at once.
TEST_F(PickCacheTest, PicksBetweenEditsAnswerAsTheWalkAtOnce) {
  CvMPickCache::sParallelElements = 0;
  Make(60, false, 9);
  Project(false);
  ASSERT_EQ(mesh->mPickCache, nullptr);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    mesh->InvalidatePickCache();
    EXPECT_EQ(CompareAt(5), 0);
    ASSERT_NE(mesh->mPickCache, nullptr);
    EXPECT_TRUE(mesh->mPickCache->IsValid());
    mesh->BeginEdit();
    EXPECT_EQ(SplitInnerLines(*this, 2, 5), 0);
    ScrambleStates(3);
    EXPECT_EQ(CompareAt(10), 0);
    for (CvMVertex* v : mVertices) {
      if (v->mUndoState == kCvMUnchanged && (v->mFlags & kCvVtxHidden) == 0) {
        v->SaveUndoCopy();
        v->mPos.z += 0.25;
      }
    }
    mesh->ProjectToScreen(screen, false);
    EXPECT_EQ(CompareAt(10), 0);
    mesh->EndEdit(true);
  }
}

// Undo and redo of a step, with picks right after each exchange
// and no projection between (a vertex's screen position swaps with its
// contents): the picks answer as the walk. A step that moved vertices or
// changed states keeps the layout; one that made, deleted or relinked
// elements has it built again.
TEST_F(PickCacheTest, UndoAndRedoOfASmallMoveKeepTheLayout) {
  struct Case {
    const char* name;
    int moved;     // vertices moved
    int scramble;  // state changes
    int splits;    // inner lines split
    bool kept;
  };
  const Case cases[] = {
      {"a 10-vertex move", 10, 0, 0, true},
      {"states", 0, 3, 0, true},
      {"a move and states", 4, 2, 0, true},
      {"a split", 0, 0, 1, false},
  };
  // Each exchange as the document makes it: the selection rules after it.
  auto exchange = [&](bool redo) {
    mesh->ExchangeUndo(redo);
    mesh->SyncSelectionAfterExchange();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(20, false, 31);
    Project(false);
    EXPECT_EQ(CompareAt(10), 0);
    const int builds = mesh->mPickCache->BuildCount();
    mesh->BeginEdit();
    for (int i = 0; i < c.moved; ++i) {
      CvMVertex* v = mVertices[(i * 37 + 11) % mVertices.size()];
      v->SaveUndoCopy();
      v->mPos.z += 0.3;
    }
    if (c.scramble > 0) ScrambleStates(c.scramble);
    if (c.splits > 0) {
      EXPECT_EQ(SplitInnerLines(*this, c.splits, 2), 0);
    }
    mesh->ProjectToScreen(screen, false);
    EXPECT_EQ(CompareAt(10), 0);
    // The step stays open, as a document leaves a command's edit until the
    // next command: undo and redo exchange it.
    for (int round = 0; round < 2; ++round) {
      exchange(false);
      EXPECT_EQ(CompareAt(30), 0);
      exchange(true);
      EXPECT_EQ(CompareAt(30), 0);
    }
    const int rebuilt = mesh->mPickCache->BuildCount() - builds;
    if (c.kept) {
      EXPECT_EQ(rebuilt, 0);
    } else {
      EXPECT_GT(rebuilt, 0);
    }
  }
}

}  // namespace pick_cache_test
