// Helpers of the topology tests: fixtures built through the mesh's own
// factories, the consistency check over every element in report mode, and a
// snapshot of what an undo must give back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "support/MeshFixtures.h"
#include "support/MeshObjHelpers.h"

// A mesh as left by the command that made it: built and committed.
inline std::unique_ptr<CvMMeshObj> BuildMesh(Fixture (*build)(MeshSink&), Fixture* out = nullptr) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink sink(mesh.get());
  Fixture f = build(sink);
  if (out != nullptr) *out = f;
  mesh->EndEdit(false);
  return mesh;
}

using testsupport::CheckMesh;

inline int CountOf(const CvMVertexList* l) { return l->CountElements(); }
inline int CountOf(const CvMLineList* l) { return l->CountElements(); }
inline int CountOf(const CvMFaceList* l) { return l->CountElements(); }

// Element identities and contents, compared as sets.
struct TopoSnapshot {
  using V = std::tuple<const void*, double, double, double, uint32_t, const void*, int, const void*, const void*>;
  using L = std::tuple<const void*, const void*, const void*, const void*, const void*, const void*, const void*,
                       const void*, const void*, uint32_t, const void*>;
  using F = std::tuple<const void*, const void*, const void*>;
  std::vector<V> v;
  std::vector<L> l;
  std::vector<F> f;
  std::vector<std::tuple<const void*, const void*>> g;

  static TopoSnapshot Of(const CvMMeshObj& m) {
    TopoSnapshot s;
    for (CvMVertex* e : *m.mVertices) {
      s.v.emplace_back(e, e->mPos.x, e->mPos.y, e->mPos.z, e->mFlags, e->mLine, e->mLineCount, e->mRingNext,
                       e->Group());
    }
    for (CvMLine* e : *m.mLines) {
      s.l.emplace_back(e, e->mV0, e->mV1, e->mNextAtV0, e->mPrevAtV0, e->mPrevAtV1, e->mNextAtV1, e->mFaceA, e->mFaceB,
                       e->mFlags, e->Group());
    }
    for (CvMFace* e : *m.mFaces) s.f.emplace_back(e, e->mFirstLine, e->mShader);
    for (CvMGroup* e : *m.mGroups) s.g.emplace_back(e, e->mParentGroup);
    std::sort(s.v.begin(), s.v.end());
    std::sort(s.l.begin(), s.l.end());
    std::sort(s.f.begin(), s.f.end());
    std::sort(s.g.begin(), s.g.end());
    return s;
  }
  bool operator==(const TopoSnapshot& o) const { return v == o.v && l == o.l && f == o.f && g == o.g; }
};

// Clears the error state before and after each test.
class TopoTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
};
