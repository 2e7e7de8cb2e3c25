// Helpers shared by the mesh object tests: the fixture builders over a mesh
// object, a snapshot of everything an undo must restore, and the backups an
// edit takes before it changes topology.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "mesh/CvMMeshObj.h"
#include "support/MeshFixtures.h"
#include "MeshObjShapes.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGroupObj.h"
#include "support/MeshObjHelpers.h"

// The mesh's first material, made when it has none.
inline CvMShader* FirstShader(CvMMeshObj* mesh) {
  if (mesh->GetShaderList()->IsEmpty()) mesh->NewShader();
  return mesh->GetShaderList()->First();
}
// The fixture builders, making elements through the mesh's factories; new
// faces take the first material.
class MeshObjSink : public testsupport::MeshFactorySink {
 public:
  explicit MeshObjSink(CvMMeshObj* mesh) : MeshFactorySink(mesh, FirstShader(mesh)) {}
};

// The tetrahedron of NewTetrahedron(x), added to `parent`.
inline CvMMeshObj* AddTetrahedron(CvMGroupObj* parent, double x) {
  CvMMeshObj* mesh = NewTetrahedron(x);
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

// A mesh that starts clean, as after the commit of the command that made it,
// its ring holding `depth` steps.
inline std::unique_ptr<CvMMeshObj> MakeCommittedMesh(Fixture (*build)(MeshSink&), Fixture* out = nullptr,
                                                     int depth = 1) {
  auto mesh = std::make_unique<CvMMeshObj>();
  mesh->SetUndoDepth(depth);
  MeshObjSink sink(mesh.get());
  Fixture f = build(sink);
  if (out != nullptr) *out = f;
  mesh->EndEdit(depth > 1);
  return mesh;
}

// The undo depth of the deep tests' meshes and documents.
inline constexpr int kDeepUndoDepth = 9;

// Clean error state around a test whose meshes keep 9 undo steps, as a
// document of that depth gives them; the host comes back to its defaults.
class DeepUndoTest : public ::testing::Test {
 protected:
  static constexpr int kDepth = kDeepUndoDepth;
  void SetUp() override { CvClearError(); }
  void TearDown() override {
    CvClearError();
    CvResetHost();
  }
  // A new mesh of this depth.
  static std::unique_ptr<CvMMeshObj> NewDeepMesh() {
    auto mesh = std::make_unique<CvMMeshObj>();
    mesh->SetUndoDepth(kDepth);
    return mesh;
  }
  static std::unique_ptr<CvMMeshObj> MakeCommittedMesh(Fixture (*build)(MeshSink&), Fixture* out = nullptr) {
    return ::MakeCommittedMesh(build, out, kDepth);
  }
};

// Everything an undo must give back, element by element. Links are kept as
// pointers: undo keeps element identities (backups swap contents).
struct MeshSnapshot {
  struct V {
    const void* self;
    double x, y, z;
    uint32_t flags;
    const void* line;
    int count;
    const void* ring;
    const void* partner;
    const void* group;
    int state;
    auto Key() const { return std::tie(self, x, y, z, flags, line, count, ring, partner, group); }
  };
  struct L {
    const void* self;
    const void* v0;
    const void* v1;
    const void* w[4];
    const void* fa;
    const void* fb;
    uint32_t flags;
    const void* group;
    int state;
    auto Key() const { return std::tie(self, v0, v1, w[0], w[1], w[2], w[3], fa, fb, flags, group); }
  };
  struct F {
    const void* self;
    const void* first;
    const void* shader;
    uint16_t flags;
    int state;
    auto Key() const { return std::tie(self, first, shader, flags); }
  };
  std::vector<V> v;
  std::vector<L> l;
  std::vector<F> f;
  std::vector<const void*> s, g;
  uint8_t symmetric = 0;
  double t12 = 0;

  static MeshSnapshot Of(const CvMMeshObj& m) {
    MeshSnapshot s;
    for (CvMVertex* e : *m.mVertices) {
      s.v.push_back({e, e->mPos.x, e->mPos.y, e->mPos.z, e->mFlags, e->mLine, e->mLineCount, e->mRingNext, e->mPartner,
                     e->Group(), e->mUndoState});
    }
    for (CvMLine* e : *m.mLines) {
      s.l.push_back({e, e->mV0, e->mV1, {e->mNextAtV0, e->mPrevAtV0, e->mPrevAtV1, e->mNextAtV1}, e->mFaceA,
                     e->mFaceB, e->mFlags, e->Group(), e->mUndoState});
    }
    for (CvMFace* e : *m.mFaces) s.f.push_back({e, e->mFirstLine, e->mShader, e->mFaceFlags, e->mUndoState});
    for (CvMShader* e : *m.mShaders) s.s.push_back(e);
    for (CvMGroup* e : *m.mGroups) s.g.push_back(e);
    s.symmetric = m.mSymmetric;
    s.t12 = m.mTransform.m[12];
    return s;
  }

  // Same elements with the same contents, in any order.
  static bool SameSet(MeshSnapshot a, MeshSnapshot b) {
    auto byKey = [](const auto& x, const auto& y) { return x.Key() < y.Key(); };
    std::sort(a.v.begin(), a.v.end(), byKey);
    std::sort(b.v.begin(), b.v.end(), byKey);
    std::sort(a.l.begin(), a.l.end(), byKey);
    std::sort(b.l.begin(), b.l.end(), byKey);
    std::sort(a.f.begin(), a.f.end(), byKey);
    std::sort(b.f.begin(), b.f.end(), byKey);
    std::sort(a.s.begin(), a.s.end());
    std::sort(b.s.begin(), b.s.end());
    std::sort(a.g.begin(), a.g.end());
    std::sort(b.g.begin(), b.g.end());
    auto eq = [](const auto& x, const auto& y) {
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
               return p.Key() == q.Key();
             });
    };
    return eq(a.v, b.v) && eq(a.l, b.l) && eq(a.f, b.f) && a.s == b.s && a.g == b.g &&
           a.symmetric == b.symmetric && a.t12 == b.t12;
  }

  // Same elements, contents and undo states, in the same list order.
  // Same elements with the same contents in the same list order; the undo
  // states aside.
  static bool SameOrder(const MeshSnapshot& a, const MeshSnapshot& b) {
    auto eq = [](const auto& x, const auto& y) {
      return x.size() == y.size() &&
             std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) { return p.Key() == q.Key(); });
    };
    return eq(a.v, b.v) && eq(a.l, b.l) && eq(a.f, b.f) && a.s == b.s && a.g == b.g &&
           a.symmetric == b.symmetric && a.t12 == b.t12;
  }
  static bool SameExactly(const MeshSnapshot& a, const MeshSnapshot& b) {
    auto eq = [](const auto& x, const auto& y) {
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
               return p.Key() == q.Key() && p.state == q.state;
             });
    };
    return eq(a.v, b.v) && eq(a.l, b.l) && eq(a.f, b.f) && a.s == b.s && a.g == b.g &&
           a.symmetric == b.symmetric && a.t12 == b.t12;
  }
};

// Backs up everything a topology change at these vertices may touch: the
// vertices, their rings and every line around them with its far end.
inline void BackupAround(std::initializer_list<CvMVertex*> vertices) {
  for (CvMVertex* v : vertices) {
    v->SaveUndoCopy();
    if (v->mLine == nullptr) continue;
    CvMLine* l = v->mLine;
    int n = 0;
    do {
      l->SaveUndoCopy();
      l->OtherEnd(v)->SaveUndoCopy();
      l = l->NextAroundVertex(v);
    } while (l != v->mLine && ++n <= v->mLineCount);
  }
}

// Backs up a face and everything its deletion (mode 0) may change.
inline void BackupFaceForDelete(CvMFace* f) {
  CvMVertex* c[3];
  f->GetCorners(c);
  f->SaveUndoCopy();
  BackupAround({c[0], c[1], c[2]});
}
