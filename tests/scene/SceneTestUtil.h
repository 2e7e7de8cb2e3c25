// Helpers of the scene tests: scenes built in code, the command bracket as
// the executor runs it, and a snapshot of everything undo must give back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMGridObj.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "support/GeomValues.h"
#include "support/MeshFixtures.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMSceneServices.h"
#include "support/MeshObjHelpers.h"

// A mesh whose box is that of its vertices, whatever the drawing code of
// this build answers for meshes.
class SceneMesh : public CvMMeshObj {
 public:
  void GetBoundingBox(CvBox& out) override {
    out.mEmpty = 1;
    for (CvMVertex* v : *mVertices) {
      if (out.mEmpty != 0) {
        out.mMin = out.mMax = v->mPos;
        out.mEmpty = 0;
        continue;
      }
      out.mMin = {std::min(out.mMin.x, v->mPos.x), std::min(out.mMin.y, v->mPos.y), std::min(out.mMin.z, v->mPos.z)};
      out.mMax = {std::max(out.mMax.x, v->mPos.x), std::max(out.mMax.y, v->mPos.y), std::max(out.mMax.z, v->mPos.z)};
    }
  }
};

// A transform that only moves to `at`.
inline CvMatrix Shift(const CvVec3& at) {
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.mFlag = 0;
  t.m[12] = at.x;
  t.m[13] = at.y;
  t.m[14] = at.z;
  return t;
}

// A new mesh of a fixture shape placed at `at`, added to `parent`.
inline CvMMeshObj* AddMesh(CvMGroupObj* parent, Fixture (*build)(MeshSink&), CvVec3 at = {0, 0, 0},
                           Fixture* out = nullptr) {
  auto* mesh = new SceneMesh();
  testsupport::MeshFactorySink sink(mesh, mesh->NewShader());
  Fixture f = build(sink);
  if (out != nullptr) *out = f;
  mesh->SetTransform(Shift(at));
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

// An open tube of radius 0.3 around the y axis from y = 0 to y = 2: five
// rings of four vertices, triangulated; in no group yet.
inline CvMMeshObj* NewTube() {
  auto* mesh = new SceneMesh();
  CvMShader* shader = mesh->NewShader();
  CvMVertex* ring[5][4];
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 4; ++k) {
      const double a = k * M_PI / 2.0;
      ring[i][k] = mesh->NewVertexAt(CvVec3{0.3 * std::cos(a), 0.5 * i, 0.3 * std::sin(a)});
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      CvMVertex* a = ring[i][k];
      CvMVertex* b = ring[i][(k + 1) % 4];
      CvMVertex* c = ring[i + 1][(k + 1) % 4];
      CvMVertex* d = ring[i + 1][k];
      mesh->NewFaceFromVertices(a, c, b, shader);
      mesh->NewFaceFromVertices(a, d, c, shader);
    }
  }
  return mesh;
}

inline CvMGroupObj* AddGroup(CvMGroupObj* parent) {
  auto* g = new CvMGroupObj();
  EXPECT_TRUE(parent->AddChild(g));
  return g;
}

using testsupport::Translation;

inline CvVec3 WorldPoint(CvMDocObj& doc, CvMObject* o, CvVec3 p) {
  CvMatrix w;
  doc.GetWorldTransform(o, &w, nullptr);
  CvVec3 out;
  CvMatrixTransformPoint(&w, &p, &out);
  return out;
}

// One command as the executor runs it; answers whether it succeeded.
template <class Op>
bool RunCommand(CvMDocObj& doc, Op op) {
  doc.CommitUndoPoint(false);
  op();
  const bool failed = gGlobals.mErrorState == kCvErrPending;
  if (failed) {
    CvClearError();
    doc.RevertToCommit();
  }
  doc.SetOperationOpen(false);
  return !failed;
}

// Everything undo must restore: the tree (identity, parent, order), each
// object's transform and layer, each mesh's vertex positions and
// element counts, the modes and the layer names in use.
struct SceneSnapshot {
  struct Node {
    const void* self;
    const void* parent;
    int depth;
    double m[16];
    int layer;
    bool selected;
    std::vector<double> positions;
    int lines;
    int faces;
    // Object selection is not part of what undo keeps.
    auto Key() const { return std::tie(self, parent, depth, layer, positions, lines, faces); }
  };
  std::vector<Node> nodes;
  int symmetric = 0;
  int layerCount = 0;
  std::vector<std::string> names;

  static void Walk(CvMObject* o, int depth, std::vector<Node>& out) {
    Node n{};
    n.self = o;
    n.parent = o->GetParent();
    n.depth = depth;
    CvMatrix t;
    o->GetTransform(t);
    for (int i = 0; i < 16; ++i) n.m[i] = t.m[i];
    n.layer = o->GetLayer();
    n.selected = o->IsSelected();
    if (o->GetKind() == kCvObjMesh) {
      auto* mesh = static_cast<CvMMeshObj*>(o);
      for (CvMVertex* v : *mesh->mVertices) {
        n.positions.push_back(v->mPos.x);
        n.positions.push_back(v->mPos.y);
        n.positions.push_back(v->mPos.z);
      }
      n.lines = mesh->mLines->CountElements();
      n.faces = mesh->mFaces->CountElements();
    }
    out.push_back(n);
    if (o->GetKind() == kCvObjGroup || o->GetKind() == kCvObjScene) {
      auto* g = static_cast<CvMGroupObj*>(o);
      for (CvMObject* c : g->mChildren) Walk(c, depth + 1, out);
    }
  }

  static SceneSnapshot Take(CvMDocObj& doc) {
    SceneSnapshot s;
    Walk(&doc, 0, s.nodes);
    s.symmetric = doc.mSymmetricMode;
    s.layerCount = doc.GetLayerCount();
    for (int i = 0; i < doc.GetLayerCount(); ++i) s.names.emplace_back(doc.GetLayerName(i));
    return s;
  }
};

inline void ExpectSameScene(const SceneSnapshot& a, const SceneSnapshot& b) {
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const auto& x = a.nodes[i];
    const auto& y = b.nodes[i];
    EXPECT_TRUE(x.Key() == y.Key()) << "object " << i << ": self " << (x.self == y.self) << " parent "
                                    << (x.parent == y.parent) << " layer " << x.layer << "/" << y.layer
                                    << " selected " << x.selected << "/" << y.selected << " shape "
                                    << (x.positions == y.positions) << " " << x.lines << "/" << y.lines << " "
                                    << x.faces << "/" << y.faces;
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.nodes[i].m[k], b.nodes[i].m[k], 1e-9) << "object " << i;
  }
  EXPECT_EQ(a.symmetric, b.symmetric);
  EXPECT_EQ(a.layerCount, b.layerCount);
  EXPECT_EQ(a.names, b.names);
}

// Clean error state and clipboard around every scene test.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    gGlobals.mPrefs = nullptr;
    CvMClipboard::Get().Clear();
  }
  void TearDown() override {
    CvMClipboard::Get().Clear();
    CvMClipboard::Get().ClearBackup();
    gGlobals.mPrefs = nullptr;
    gCvCurrentLayer = 0;
    CvClearError();
    CvResetHost();
  }
};
