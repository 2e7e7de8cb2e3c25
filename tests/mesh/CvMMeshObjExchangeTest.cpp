// The exchange of a whole-mesh step: a reduction backs up every element, so
// undo restores deleted elements from their backups, swaps the contents of
// every surviving pair and takes out what the step made. Faces with texture
// corners, stored corner normals and a line drawn inside them take the
// long copy; the rest swap word by word. Undo gives back every field of
// every element, redo the reduced ones, also when the step is reloaded from
// the undo ring after a later command.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/wait.h>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvGlobals.h"
#include "core/CvMElement.h"
#include "core/CvMVecOps.h"

namespace mesh_obj_exchange_test {

// Every field an undo must restore, per element address.
struct FullSnapshot {
  using V = std::tuple<double, double, double, uint32_t, const void*, int, double, double>;
  using L = std::tuple<const void*, const void*, const void*, const void*, const void*, const void*, const void*,
                       const void*, uint32_t, int, const void*>;
  using F = std::tuple<const void*, const void*, uint16_t, int, int, int, std::vector<double>, std::vector<double>,
                       std::vector<const void*>>;
  std::map<const void*, V> v;
  std::map<const void*, L> l;
  std::map<const void*, F> f;

  static FullSnapshot Of(const CvMMeshObj& m) {
    FullSnapshot s;
    for (CvMVertex* e : *m.mVertices) {
      s.v[e] = {e->mPos.x, e->mPos.y, e->mPos.z, e->mFlags, e->mLine, e->mLineCount, e->mFaceU, e->mFaceV};
    }
    for (CvMLine* e : *m.mLines) {
      const void* refFace = e->RefItem() != nullptr ? e->RefItem()->mFace : nullptr;
      s.l[e] = {e->mV0,    e->mV1,    e->mNextAtV0, e->mPrevAtV0, e->mPrevAtV1, e->mNextAtV1,
                e->mFaceA, e->mFaceB, e->mFlags,    e->mColor[1], refFace};
    }
    for (CvMFace* e : *m.mFaces) {
      std::vector<double> uv;
      if (e->mCornerUV != nullptr) {
        for (auto& c : e->mCornerUV->mUV) uv.insert(uv.end(), {c[0], c[1]});
      }
      std::vector<double> normals;
      if (e->CornerNormals() != nullptr) {
        for (const CvVec3& n : e->CornerNormals()->mNormal) normals.insert(normals.end(), {n.x, n.y, n.z});
      }
      std::vector<const void*> refs;
      if (e->LineRefs() != nullptr) {
        for (CvMFaceLineRef* item : *e->LineRefs()) refs.push_back(item->mLine);
      }
      s.f[e] = {
          e->mFirstLine, e->mShader, e->mFaceFlags, e->mCornerFlags[0], e->mCornerFlags[1], e->mCornerFlags[2], uv,
          normals,       refs};
    }
    return s;
  }
  bool operator==(const FullSnapshot& o) const { return v == o.v && l == o.l && f == o.f; }
};

// A rippled grid whose faces carry texture corners (every second one),
// stored corner normals (every third one) and, in one face, a drawn line.
std::unique_ptr<CvMMeshObj> DecoratedGrid(int nx = 14, int ny = 11) {
  auto m = BuildGridMesh(nx, ny, 0.15);
  for (CvMVertex* v : *m->mVertices) v->mPos.z = 0.3 * std::sin(v->mPos.x) * std::cos(0.7 * v->mPos.y);
  int i = 0;
  CvMFace* drawnIn = nullptr;
  for (CvMFace* f : *m->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    if (i % 2 == 0) {
      const double uv[6] = {c[0]->mPos.x * 0.1, c[0]->mPos.y * 0.1, c[1]->mPos.x * 0.1,
                            c[1]->mPos.y * 0.1, c[2]->mPos.x * 0.1, c[2]->mPos.y * 0.1};
      f->SetCornerUVs(uv);
    }
    if (i % 3 == 0) f->SetCornerNormal(c[1], kCvCornerStored, {0.0, 0.6, 0.8});
    if (i == 40) drawnIn = f;
    ++i;
  }
  CvMVertex* c[3];
  drawnIn->GetCorners(c);
  auto inside = [&](double a, double b) {
    return cvm::Add(cvm::Scale(c[0]->mPos, 1.0 - a - b),
                    cvm::Add(cvm::Scale(c[1]->mPos, a), cvm::Scale(c[2]->mPos, b)));
  };
  CvMVertex* p = m->NewVertexAt(inside(0.2, 0.2));
  CvMVertex* q = m->NewVertexAt(inside(0.3, 0.3));
  m->NewLineInFace(p, q, nullptr, nullptr, nullptr, nullptr, drawnIn);
  m->EndEdit(false);
  return m;
}

using ExchangeTest = TopoTest;

TEST_F(ExchangeTest, UndoOfAReductionGivesBackEveryField) {
  auto m = DecoratedGrid();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot before = FullSnapshot::Of(*m);
  ASSERT_EQ(before.l.size(), static_cast<size_t>(CountOf(m->mLines)));
  m->ReduceAll(0.6);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot reduced = FullSnapshot::Of(*m);
  ASSERT_LT(reduced.v.size(), before.v.size());
  for (int round = 0; round < 2; ++round) {
    m->ExchangeUndo(false);
    EXPECT_EQ(CheckMesh(*m), "");
    EXPECT_TRUE(FullSnapshot::Of(*m) == before) << "undo " << round;
    m->ExchangeUndo(true);
    EXPECT_EQ(CheckMesh(*m), "");
    EXPECT_TRUE(FullSnapshot::Of(*m) == reduced) << "redo " << round;
  }
}

// The reduction is committed and another command follows: undoing both
// reloads the reduction's step from the ring.
TEST_F(ExchangeTest, ReductionReloadedFromTheRingIsUndoneAndRedone) {
  auto m = DecoratedGrid();
  m->SetUndoDepth(3);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot before = FullSnapshot::Of(*m);
  m->ReduceAll(0.6);
  m->EndEdit(true);
  const FullSnapshot reduced = FullSnapshot::Of(*m);
  m->ReduceAll(0.7);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot twice = FullSnapshot::Of(*m);
  ASSERT_LT(twice.v.size(), reduced.v.size());

  m->ExchangeUndo(false);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == reduced);
  ASSERT_TRUE(m->CanStep(0));
  m->ExchangeUndo(false);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == before);
  m->ExchangeUndo(true);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == reduced);
  m->ExchangeUndo(true);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == twice);
}

// Every field an undo must restore, in list order, links as list
// positions: equal for two meshes built the same way.
std::vector<double> Fields(const CvMMeshObj& m) {
  std::unordered_map<const void*, double> at{{nullptr, -1.0}};
  auto number = [&](const auto* list) {
    double i = 0;
    for (const auto* e : *list) at[e] = i++;
  };
  number(m.mVertices);
  number(m.mLines);
  number(m.mFaces);
  std::vector<double> out;
  auto put = [&](std::initializer_list<double> values) { out.insert(out.end(), values); };
  for (const CvMVertex* e : *m.mVertices) {
    put({e->mPos.x, e->mPos.y, e->mPos.z, double(e->mFlags), at[e->mLine], double(e->mLineCount), e->mFaceU,
         e->mFaceV});
  }
  for (const CvMLine* e : *m.mLines) {
    put({at[e->mV0], at[e->mV1], at[e->mNextAtV0], at[e->mPrevAtV0], at[e->mPrevAtV1], at[e->mNextAtV1],
         at[e->mFaceA], at[e->mFaceB], double(e->mFlags), at[e->RefItem() != nullptr ? e->RefItem()->mFace : nullptr]});
  }
  for (const CvMFace* e : *m.mFaces) {
    put({at[e->mFirstLine], double(e->mFaceFlags), double(e->mCornerFlags[0]), double(e->mCornerFlags[1]),
         double(e->mCornerFlags[2])});
    put({e->mCornerUV != nullptr ? 1.0 : 0.0});
    if (e->mCornerUV != nullptr) {
      for (auto& c : e->mCornerUV->mUV) put({c[0], c[1]});
    }
    put({e->CornerNormals() != nullptr ? 1.0 : 0.0});
    if (e->CornerNormals() != nullptr) {
      for (const CvVec3& n : e->CornerNormals()->mNormal) put({n.x, n.y, n.z});
    }
    if (e->LineRefs() != nullptr) {
      for (CvMFaceLineRef* item : *e->LineRefs()) put({at[item->mLine]});
    }
  }
  return out;
}

// An undo large enough for the three kinds to exchange on threads of their
// own, with faces whose texture corners and stored normals come and go in
// the step: the same mesh as the exchange one kind after the other gives
// (normal blocks that cannot be taken beforehand make it run that way),
// and undo and redo give back every texture corner.
TEST_F(ExchangeTest, LargeUndoOfDecoratedFacesOnThreadsMatchesTheSerialExchange) {
  auto edit = [](CvMMeshObj& m) {
    m.BeginEdit();
    int i = 0;
    for (CvMFace* f : *m.mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      if (i % 5 == 1) {
        f->SaveUndoCopy();
        f->SetCornerNormal(c[0], kCvCornerStored, {0.0, 0.0, 1.0});
      }
      if (i % 4 == 3) {
        f->SaveUndoCopy();
        const double uv[6] = {0.5, 0.25 * (i % 7), 1.0, 0.5, 0.0, 0.75};
        f->SetCornerUVs(uv);
      }
      ++i;
    }
    m.ReduceAll(0.6);
  };
  auto serial = DecoratedGrid(80, 75);
  auto threaded = DecoratedGrid(80, 75);
  const std::vector<double> before = Fields(*threaded);
  ASSERT_TRUE(Fields(*serial) == before);
  edit(*serial);
  edit(*threaded);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const std::vector<double> edited = Fields(*threaded);
  ASSERT_TRUE(Fields(*serial) == edited);
  ASSERT_GT(threaded->mUndoVertices->mCount + threaded->mUndoLines->mCount + threaded->mUndoFaces->mCount, 30000);
  // The texture corners of the faces, whatever their list order.
  auto texture = [](const CvMMeshObj& m) {
    std::vector<std::vector<double>> uv;
    for (const CvMFace* f : *m.mFaces) {
      if (f->mCornerUV == nullptr) continue;
      uv.emplace_back();
      for (auto& c : f->mCornerUV->mUV) uv.back().insert(uv.back().end(), {c[0], c[1]});
    }
    std::sort(uv.begin(), uv.end());
    return uv;
  };
  const auto textureBefore = texture(*DecoratedGrid(80, 75));
  const auto textureEdited = texture(*threaded);
  // The reference: the normal blocks cannot be taken, so the serial
  // exchange runs.
  CvMBlockPool::sFailCountdown = 0;
  serial->ExchangeUndo(false);
  EXPECT_EQ(CvMBlockPool::sFailCountdown, -1);
  CvMBlockPool::sFailCountdown = -1;
  threaded->ExchangeUndo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(*threaded), "");
  const std::vector<double> undone = Fields(*threaded);
  EXPECT_TRUE(undone == Fields(*serial));
  EXPECT_TRUE(texture(*threaded) == textureBefore);
  // Redo and undo again, on threads: the exchange restores list order.
  threaded->ExchangeUndo(true);
  EXPECT_EQ(CheckMesh(*threaded), "");
  EXPECT_TRUE(Fields(*threaded) == edited);
  EXPECT_TRUE(texture(*threaded) == textureEdited);
  threaded->ExchangeUndo(false);
  EXPECT_EQ(CheckMesh(*threaded), "");
  EXPECT_TRUE(Fields(*threaded) == undone);
}

// A broken undo list found while the kinds exchange on threads of their own:
// the part stops, and the program ends through the fatal path on the
// thread that asked for the undo, after the join, naming the check.
std::thread::id gAskingThread;
void SayWhereTheFatalPathRan() {
  std::fprintf(stderr, "fatal path on the %s thread: %s\n",
               std::this_thread::get_id() == gAskingThread ? "asking" : "other", gGlobals.mAssertText);
}

TEST_F(ExchangeTest, ABrokenUndoListInAThreadedExchangeEndsTheProgramFromTheAskingThread) {
  auto m = DecoratedGrid(80, 75);
  m->ReduceAll(0.6);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_GT(m->mUndoVertices->mCount + m->mUndoLines->mCount + m->mUndoFaces->mCount, 30000);
  // A line in the undo list that is neither deleted nor a backup.
  CvMLine* stray = nullptr;
  for (CvMLine* l : *m->mUndoLines) {
    if (l->mUndoState == kCvMDeleted) stray = l;
  }
  ASSERT_NE(stray, nullptr);
  stray->mUndoState = kCvMUnchanged;
  auto run = [&] {
    gAskingThread = std::this_thread::get_id();
    CvSetEmergencyHook(SayWhereTheFatalPathRan);
    m->ExchangeUndo(false);
  };
  // The process has threads of its own: the dying child starts afresh
  // instead of from a fork of them (which the thread checker cannot follow).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
  // The child ends on purpose with the mesh still held: the leak check
  // would make its end an abort.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string saved = options != nullptr ? options : "";
  ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
#endif
  EXPECT_EXIT(run(), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
              "fatal path on the asking thread: .*CvMMeshObjUndo\\.cpp [0-9]+");
#if defined(__SANITIZE_ADDRESS__)
  if (options != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
#endif
  stray->mUndoState = kCvMDeleted;
}

}  // namespace mesh_obj_exchange_test
