/*
 * Exercises the mesh object from the outside: making and splitting elements, cloning, pivot and
 * freeze operations, undo exchange, save numbering, ring repair and the clipboard that shares its
 * shaders. Most tests build a small mesh, either bare through the factories or as a committed
 * fixture, run one operation and then read the linked vertices, lines and faces directly.
 * Operations that must not move anything are checked by comparing world positions before and
 * after. The failure hooks are static and outlive a test, so each test that sets one puts it back
 * right after the call it is meant for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "MeshObjTestUtil.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMMorph.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"
#include "scene/CvMSceneServices.h"
#include "support/VecExpect.h"

namespace mesh_obj_test {

using MeshObjTest = DeepUndoTest;

// Takes the scale and move by value so that tests can write them as brace lists; the addresses
// handed on stay valid for the length of the call.
CvMatrix Compose(double a, double b, double c, CvVec3 s, CvVec3 t) {
  CvMatrix m;
  CvMatrixCompose(a, b, c, &s, &t, nullptr, &m);
  return m;
}

// Applies the mesh's current transform to each vertex and answers the points in list order. Two
// results can be compared point by point only if the operation between them neither adds, removes
// nor reorders vertices.
std::vector<CvVec3> WorldPositions(CvMMeshObj& m) {
  std::vector<CvVec3> out;
  CvMatrix t;
  m.GetTransform(t);
  for (CvMVertex* v : *m.mVertices) {
    CvVec3 w;
    CvMatrixTransformPoint(&t, &v->mPos, &w);
    out.push_back(w);
  }
  return out;
}

using testsupport::ExpectPoints;

TEST_F(MeshObjTest, ConstructionDefaults) {
  CvMMeshObj m;
  EXPECT_EQ(m.GetKind(), kCvObjMesh);
  EXPECT_EQ(m.GetUndoState(), kCvObjCreated);
  EXPECT_EQ(m.GetTolerance(), 1e-8);
  EXPECT_EQ(m.GetMarkCounter(), 1);
  EXPECT_EQ(m.GetActiveMark(), -1);
  EXPECT_EQ(m.mHasSelVertices, -1);
  EXPECT_EQ(m.mHasSelLines, -1);
  EXPECT_EQ(m.mHasSelFaces, -1);
  EXPECT_EQ(m.mBevelRadius, -1.0);
  ASSERT_NE(m.mMetaSurf, nullptr);
  // The surface points back at its mesh, so the two must be wired together during construction.
  EXPECT_EQ(m.mMetaSurf->mOwner, &m);
  ASSERT_NE(m.mMorphBases, nullptr);
  // One step until a document gives the mesh its depth.
  EXPECT_EQ(m.GetUndoCapacity(), 1);
  // With a capacity of 1 the head is slot 0, the same capacity - 1 rule that the next test checks
  // for larger rings.
  EXPECT_EQ(m.mUndoRing.mHead, 0);
  EXPECT_FALSE(m.HasFaces());
  EXPECT_FALSE(m.IsSymmetric());
  m.SetSymmetric(1);
  EXPECT_TRUE(m.IsSymmetric());
}

TEST_F(MeshObjTest, UndoCapacityIsClampedToTheRing) {
  // Depth 0 is raised to 1 and 40 is cut to 11, while 1, 10 and 11 pass unchanged, so both limits
  // are tried on the spot and beyond it.
  for (auto [depth, capacity] : {std::pair{0, 1}, {1, 1}, {10, 10}, {11, 11}, {40, 11}}) {
    CvMMeshObj m;
    m.SetUndoDepth(depth);
    EXPECT_EQ(m.GetUndoCapacity(), capacity) << depth;
    // The head starts at the last usable slot: a depth of 40 gives capacity 11 and head 10.
    EXPECT_EQ(m.mUndoRing.mHead, capacity - 1);
    // Each step within the capacity must already have its line list, not just the one at the head.
    for (int i = 0; i < capacity; ++i) EXPECT_NE(m.mUndoRing.mSteps[i].mLines, nullptr) << depth << " " << i;
  }
}

TEST_F(MeshObjTest, FactoriesListElementsOwnedByTheUndoLists) {
  CvMMeshObj m;
  CvMVertex* a = m.NewVertexAt({1, 2, 3});
  CvMVertex* b = m.NewVertex();
  CvMLine* l = m.NewLine();
  CvMGroup* g = m.NewGroup();
  CvMShader* s = m.NewShader();
  ASSERT_TRUE(a && b && l && g && s);
  EXPECT_EQ(a->mPos.y, 2.0);
  EXPECT_EQ(b->mPos.x, 0.0);
  // An element's owner is the undo list of its kind, not the live list it is linked into. Live
  // membership is checked separately through First().
  EXPECT_EQ(a->mOwner, m.mUndoVertices);
  EXPECT_EQ(l->mOwner, m.mUndoLines);
  EXPECT_EQ(g->mOwner, m.mUndoGroups);
  EXPECT_EQ(s->mOwner, m.mUndoShaders);
  EXPECT_EQ(m.mVertices->First(), b);  // new elements go to the front
  EXPECT_EQ(a->mUndoState, kCvMNew);

  // Give the vertex a flag of its own first, so that equal flags on the linked vertex show a copy
  // and not two untouched defaults.
  a->mFlags = kCvVtxSelected;
  CvMVertex* c = m.NewLinkedVertex(a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mPos.z, 3.0);
  EXPECT_EQ(c->mFlags, a->mFlags);
  // The linked vertex gets the same position and flags but stays a separate element, tied to the
  // first one through the ring.
  EXPECT_TRUE(a->RingContains(c));
}

TEST_F(MeshObjTest, FaceFromThreeLooseVerticesMakesThreeOwnedLines) {
  CvMMeshObj m;
  CvMShader* s = m.NewShader();
  CvMVertex* a = m.NewVertexAt({0, 0, 0});
  CvMVertex* b = m.NewVertexAt({1, 0, 0});
  CvMVertex* c = m.NewVertexAt({0, 1, 0});
  // The factories above may have set the flag already; clearing it makes the check below speak for
  // the face alone.
  m.mChanged = false;
  CvMFace* f = m.NewFaceFromVertices(a, b, c, s);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(m.mChanged);
  // The fourth count is the references that faces hold to lines lying inside them. A plain
  // triangle has none, while the line-in-face test below expects one.
  int nv, nl, nf, nr;
  m.CountElements(&nv, &nl, &nf, &nr);
  EXPECT_EQ(nv, 3);
  EXPECT_EQ(nl, 3);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(nr, 0);
  for (CvMLine* l : *m.mLines) EXPECT_EQ(l->mOwner, m.mUndoLines);
  EXPECT_EQ(f->mOwner, m.mUndoFaces);
  EXPECT_EQ(f->mShader, s);
  EXPECT_TRUE(m.HasFaces());

  // The same winding again: the sides are taken, code 8, nothing added.
  EXPECT_EQ(m.NewFaceFromVertices(a, b, c, s), nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTriangleSideTaken);
  // The refusal leaves its code in global state, so it is cleared before the factory is asked
  // again.
  CvClearError();
  m.CountElements(&nv, &nl, &nf, &nr);
  EXPECT_EQ(nl, 3);
  EXPECT_EQ(nf, 1);
  // The other winding fills the free sides without new lines.
  ASSERT_NE(m.NewFaceFromVertices(a, c, b, s), nullptr);
  m.CountElements(&nv, &nl, &nf, &nr);
  EXPECT_EQ(nl, 3);
  EXPECT_EQ(nf, 2);
}

// The mesh's question agrees with what the factory then does.
TEST_F(MeshObjTest, CanMakeFaceForetellsTheFactory) {
  CvMMeshObj m;
  CvMShader* s = m.NewShader();
  CvMVertex* a = m.NewVertexAt({0, 0, 0});
  CvMVertex* b = m.NewVertexAt({1, 0, 0});
  CvMVertex* c = m.NewVertexAt({0, 1, 0});
  // Three corners in winding order, and whether a face can be made of them at the moment the row
  // is reached.
  struct Row {
    CvMVertex* q[3];
    bool can;
  };
  // The rows run in order on one mesh and each accepted row adds its face, so the answers depend
  // on the rows above. The corners a, b, c are fine in the second row and refused in the third;
  // reordering the rows would change the expected values.
  const Row rows[] = {
      {{a, a, b}, false},  // a repeated corner
      {{a, b, c}, true},   // loose vertices
      {{a, b, c}, false},  // the same winding again: its sides are taken
      {{a, c, b}, true},   // the other winding fills the free sides
      {{b, a, c}, false},  // every wedge of the closed pair is filled
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.q[0]->mPos.x << r.q[1]->mPos.x << r.q[2]->mPos.y);
    EXPECT_EQ(CvMMeshObj::CanMakeFace(r.q[0], r.q[1], r.q[2]), r.can);
    // For a repeated corner only the question is asked; the factory is not called.
    if (r.q[0] == r.q[1]) continue;
    CvMFace* f = m.NewFaceFromVertices(r.q[0], r.q[1], r.q[2], s);
    EXPECT_EQ(f != nullptr, r.can);
    // A refused row leaves an error code behind, which must not be pending when the next row runs.
    CvClearError();
  }
}

TEST_F(MeshObjTest, LineInFaceIsReferencedByTheFace) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Triangle, &fx);
  CvMVertex* p = m->NewVertexAt({0.2, 0.2, 0});
  CvMVertex* q = m->NewVertexAt({0.3, 0.2, 0});
  // Both ends are loose, so there are no neighbouring lines to name and the four neighbour
  // arguments are null.
  CvMLine* l = m->NewLineInFace(p, q, nullptr, nullptr, nullptr, nullptr, fx.f[0]);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(fx.f[0]->LineRefs(), nullptr);
  // The link runs both ways: the face lists the reference, and the line reaches the face through
  // its reference item.
  EXPECT_EQ(l->RefItem()->mFace, fx.f[0]);
  int nv, nl, nf, nr;
  m->CountElements(&nv, &nl, &nf, &nr);
  EXPECT_EQ(nr, 1);
}

TEST_F(MeshObjTest, SplitLineAtALooseVertex) {
  CvMMeshObj m;
  CvMVertex* a = m.NewVertexAt({0, 0, 0});
  CvMVertex* b = m.NewVertexAt({2, 0, 0});
  CvMVertex* q = m.NewVertexAt({1, 0, 0});
  CvMLine* ab = m.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  // The old line keeps its first end and is shortened to a-q, while the new line takes over q-b.
  // Callers holding ab therefore still have a valid line, but one that no longer reaches b.
  CvMLine* qb = m.SplitLineAt(q, ab);
  ASSERT_NE(qb, nullptr);
  EXPECT_EQ(qb->mV0, q);
  EXPECT_EQ(qb->mV1, b);
  EXPECT_EQ(ab->mV1, q);
  EXPECT_EQ(qb->mOwner, m.mUndoLines);
  EXPECT_EQ(m.mLines->First(), qb);
  // The loose vertex now sits between the two halves and counts both of them.
  EXPECT_EQ(q->mLineCount, 2);
  for (CvMVertex* v : {a, b, q}) EXPECT_TRUE(v->CheckTopology(0));
  EXPECT_TRUE(ab->CheckTopology(0) && qb->CheckTopology(0));
}

TEST_F(MeshObjTest, SplittingALineInAFaceWithoutMemoryLeavesTheMeshAsItWas) {
  // The new line needs a slot and a record for the face's reference: each
  // failing in turn refuses the split and leaves every link as it was.
  int failures = 0;
  // A countdown of n lets n pool requests through and fails the next. Round 0 fails the first
  // request, round 1 the second, and round 2 has none left to fail, so the split succeeds and the
  // loop ends with two failures counted.
  for (int failAfter = 0;; ++failAfter) {
    // Stops the loop should the split fail in every round; without a bound it would never end.
    ASSERT_LT(failAfter, 8) << "the split never went through";
    SCOPED_TRACE(failAfter);
    CvClearError();
    // Each round builds a fresh mesh, so one round's refused split cannot influence the next.
    Fixture fx;
    auto m = MakeCommittedMesh(fixtures::Triangle, &fx);
    CvMVertex* p = m->NewVertexAt({0.2, 0.2, 0});
    CvMVertex* r = m->NewVertexAt({0.4, 0.2, 0});
    CvMVertex* q = m->NewVertexAt({0.3, 0.2, 0});
    CvMLine* l = m->NewLineInFace(p, r, nullptr, nullptr, nullptr, nullptr, fx.f[0]);
    ASSERT_NE(l, nullptr);
    const int lines = m->mLines->CountElements();
    CvMBlockPool::sFailCountdown = failAfter;
    CvMLine* made = m->SplitLineAt(q, l);
    // Switch the countdown off before looking at the result, so that nothing later in the round,
    // such as the next fixture, runs into it.
    CvMBlockPool::sFailCountdown = -1;
    if (made != nullptr) {
      // Both halves hang on the same reference item, so the face needs no second one for the new
      // line.
      EXPECT_EQ(made->RefItem(), l->RefItem());
      EXPECT_EQ(q->mLineCount, 2);
      break;
    }
    ++failures;
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
    CvClearError();
    EXPECT_EQ(m->mLines->CountElements(), lines);
    EXPECT_EQ(l->mV0, p);
    EXPECT_EQ(l->mV1, r);
    // The vertex meant for the split must still be loose, and the old end must still start from
    // the unsplit line.
    EXPECT_EQ(q->mLine, nullptr);
    EXPECT_EQ(r->mLine, l);
    CvMCheckReport report;
    EXPECT_TRUE(m->CheckConsistency(0, &report)) << report.mText;
  }
  EXPECT_EQ(failures, 2);
}

TEST_F(MeshObjTest, CollectFacesAndItsFailure) {
  auto m = MakeCommittedMesh(fixtures::Cube);
  CvArray<CvMFace*> faces;
  m->CollectFaces(faces);
  // Six sides of two triangles each make twelve faces.
  EXPECT_EQ(faces.mCount, 12);
  CvArray<CvMFace*> none;
  // With each allocation answering null, the empty array cannot take in even its first face. The
  // failure is then read from the global error code.
  CvArray<CvMFace*>::sAllocHook = [](size_t) -> void* { return nullptr; };
  m->CollectFaces(none);
  CvArray<CvMFace*>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
}

// ---------------------------------------------------------------------------
// Copy

TEST_F(MeshObjTest, CopyHasTheSameElementsLinkedIntoItself) {
  Fixture fx;
  auto src = MakeCommittedMesh(fixtures::SymmetricPair, &fx);
  // Add links of kinds that must also be remapped: a group under a parent, a vertex in a group and
  // a ring of two vertices.
  CvMGroup* parent = src->NewGroup();
  CvMGroup* child = src->NewGroup();
  child->mParentGroup = parent;
  fx.v[2]->SetGroup(child);
  src->NewLinkedVertex(fx.v[3]);
  src->SetSymmetric(1);
  // The tolerance and counter differ from the constructed 1e-8 and 1, so a copy that merely kept
  // its constructor's values would fail.
  src->SetTolerance(1e-6);
  src->SetMarkCounter(77);
  src->SetMangaOutline(3);
  src->SetSurfaceMode(1);
  src->SetTransform(Compose(0.1, 0.2, 0.3, {1, 2, 3}, {4, 5, 6}));

  std::unique_ptr<CvMMeshObj> copy(static_cast<CvMMeshObj*>(src->Clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetUndoState(), kCvObjClean);
  EXPECT_EQ(copy->GetSymmetric(), 1);
  EXPECT_EQ(copy->GetTolerance(), 1e-6);
  EXPECT_EQ(copy->GetMarkCounter(), 77);
  EXPECT_EQ(copy->GetMangaOutline(), 3);
  EXPECT_EQ(copy->IsSurfaceMode(), 1);
  EXPECT_TRUE(CvMatrixEqual(&copy->mTransform, &src->mTransform));

  // Element by element in the same order, each source linked to its copy.
  std::map<const void*, const void*> map;
  // Walks both lists in step and records each source with its copy. Requiring both walks to reach
  // null together shows that the lists are equally long, since the loop itself stops at the
  // shorter one.
  auto pair = [&](auto* a, auto* b) {
    int n = 0;
    CvMElement* x = a->First();
    CvMElement* y = b->First();
    for (; x != nullptr && y != nullptr; x = x->mNext, y = y->mNext, ++n) {
      EXPECT_EQ(x->mCopy, y);
      EXPECT_NE(x, y);
      map[x] = y;
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    return n;
  };
  int nv, nl, nf, nr;
  src->CountElements(&nv, &nl, &nf, &nr);
  // The vertex linked to fx.v[3] above is the seventh; the fixture brings the other six.
  EXPECT_EQ(nv, 7);
  EXPECT_EQ(pair(src->mVertices, copy->mVertices), nv);
  EXPECT_EQ(pair(src->mLines, copy->mLines), nl);
  EXPECT_EQ(pair(src->mFaces, copy->mFaces), nf);
  EXPECT_EQ(pair(src->mShaders, copy->mShaders), 1);
  EXPECT_EQ(pair(src->mGroups, copy->mGroups), 2);
  // A null link must stay null in the copy. A pointer missing from the map would also look up as
  // null, because operator[] inserts a null for an unknown key.
  map[nullptr] = nullptr;

  // Each link in the copy is compared with the mapped source link. The map's values are the copy's
  // own elements, so a link still pointing into the source mesh shows up as a mismatch.
  for (CvMVertex* v : *src->mVertices) {
    auto* c = static_cast<CvMVertex*>(v->mCopy);
    EXPECT_EQ(c->mLine, map[v->mLine]);
    EXPECT_EQ(c->mRingNext, map[v->mRingNext]);
    EXPECT_EQ(c->mPartner, map[v->mPartner]);
    EXPECT_EQ(c->Group(), map[v->Group()]);
    EXPECT_EQ(c->mOwner, copy->mUndoVertices);
    EXPECT_EQ(c->mPos.x, v->mPos.x);
  }
  for (CvMLine* l : *src->mLines) {
    auto* c = static_cast<CvMLine*>(l->mCopy);
    EXPECT_EQ(c->mV0, map[l->mV0]);
    EXPECT_EQ(c->mV1, map[l->mV1]);
    EXPECT_EQ(c->mNextAtV0, map[l->mNextAtV0]);
    EXPECT_EQ(c->mPrevAtV1, map[l->mPrevAtV1]);
    EXPECT_EQ(c->mFaceA, map[l->mFaceA]);
    EXPECT_EQ(c->mFaceB, map[l->mFaceB]);
    EXPECT_EQ(c->mOwner, copy->mUndoLines);
  }
  for (CvMFace* f : *src->mFaces) {
    auto* c = static_cast<CvMFace*>(f->mCopy);
    EXPECT_EQ(c->mFirstLine, map[f->mFirstLine]);
    EXPECT_EQ(c->mOwner, copy->mUndoFaces);
  }
  for (CvMGroup* g : *src->mGroups) {
    auto* c = static_cast<CvMGroup*>(g->mCopy);
    EXPECT_EQ(c->mParentGroup, map[g->mParentGroup]);
    EXPECT_EQ(c->mOwner, copy->mUndoGroups);
  }
  EXPECT_EQ(copy->mShaders->First()->mOwner, copy->mUndoShaders);
}

// A morph entry holds a vertex pointer, which would lead back into the source mesh if copied as it
// stands. The clone has to follow the vertex's copy link, while the index and offset carry over as
// plain values.
TEST_F(MeshObjTest, CopyCarriesMorphBasesRemappedToTheCopy) {
  Fixture fx;
  auto src = MakeCommittedMesh(fixtures::Triangle, &fx);
  auto* base = new CvMMorphBase();
  base->AddEntry(0, fx.v[1], {1, 0, 0});
  src->AddMorphBase(base);
  std::unique_ptr<CvMMeshObj> copy(static_cast<CvMMeshObj*>(src->Clone()));
  ASSERT_NE(copy, nullptr);
  CvMMorphBase* cb = copy->mMorphBases->First();
  ASSERT_NE(cb, nullptr);
  ASSERT_NE(cb, base);
  int index;
  CvMVertex* v;
  CvVec3 p;
  cb->GetEntry(0, &index, &v, &p);
  EXPECT_EQ(v, fx.v[1]->mCopy);
  EXPECT_EQ(p.x, 1.0);
}

TEST_F(MeshObjTest, MorphTargetCloneIsNamedByTheSourcesCopyLink) {
  auto target = std::make_unique<CvMMorph>();
  target->SetName("face");
  target->SetTargetName("smile");
  ASSERT_TRUE(target->ResizeDisplacements(2));
  target->SetDisplacement(1, {0, 2, 0});
  target->SetRate(0.5);
  std::unique_ptr<CvMMorph> copy(target->Clone());
  ASSERT_NE(copy, nullptr);
  // The source remembers its latest clone here, which is how an owner of pointers to the target
  // can find the matching one in a copied scene.
  EXPECT_EQ(target->mCopy, copy.get());
  EXPECT_STREQ(copy->GetLibraryName(), "face");
  EXPECT_STREQ(copy->GetTargetName(), "smile");
  ASSERT_EQ(copy->GetDisplacementCount(), 2);
  CvVec3 d;
  copy->GetDisplacement(&d, 1);
  EXPECT_EQ(d.y, 2.0);
  EXPECT_EQ(copy->GetRate(), 0.5);
  // With an error pending nothing is made and the link stays.
  CvSetError(kCvErrOutOfMemory);
  EXPECT_EQ(target->Clone(), nullptr);
  EXPECT_EQ(target->mCopy, copy.get());
  CvClearError();
}

// The cube has eight vertices alone, so a countdown of 5 is sure to strike while elements are
// still being copied. Clone must then answer null and not a partly linked mesh.
TEST_F(MeshObjTest, FailedCopyAnswersNullAndLeavesNothing) {
  auto src = MakeCommittedMesh(fixtures::Cube);
  CvMBlockPool::sFailCountdown = 5;  // the sixth pooled element fails
  CvMObject* copy = src->Clone();
  CvMBlockPool::sFailCountdown = -1;
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
}

// ---------------------------------------------------------------------------
// Pivot and freezes

TEST_F(MeshObjTest, SetPivotKeepsWorldPositionsAndTheCentrePlane) {
  auto m = MakeCommittedMesh(fixtures::SymmetricPair);
  // A turn about x and a pivot at the same x keep the centre plane in place.
  m->SetTransform(Compose(0.0, 0.4, 0.0, {2, 1, 0.5}, {1, 2, 3}));
  const auto before = WorldPositions(*m);
  // The pivot changes the transform's origin, so the vertices have to move the opposite way in
  // local space to stay where they are in the world.
  m->SetPivot({1, -1, 2});
  EXPECT_EQ(m->GetUndoState(), kCvObjContentsSaved);
  // This element is the y of the move: it was 2 and takes the pivot's -1.
  EXPECT_NEAR(m->mTransform.m[13], -1.0, 1e-12);
  ExpectPoints(WorldPositions(*m), before);
  for (CvMVertex* v : *m->mVertices) {
    if ((v->mFlags & kCvVtxCentre) != 0) {
      // Compared exactly and not within a tolerance, because a centre vertex has to lie on the
      // plane x = 0 itself. Rounding left over from the local shift would fail here.
      EXPECT_EQ(v->mPos.x, 0.0);
    }
  }
}

// The turns, scale and move of a tetrahedron's transform after `change`
// ran on it under a turned, scaled and moved transform, which must leave
// its world positions where they were.
struct TransformParts {
  double a = 0.0, b = 0.0, c = 0.0;
  CvVec3 s{}, t{};
};
// Runs the change under a transform with three turns, uneven scale and a move, so that no part can
// be skipped unnoticed. The world positions are checked here and the decomposed parts go back to
// the caller, which states what the change should have left in the transform.
TransformParts PartsAfterKeepingWorld(const std::function<void(CvMMeshObj&)>& change) {
  auto m = MakeCommittedMesh(fixtures::Tetrahedron);
  m->SetTransform(Compose(0.3, -0.2, 0.5, {2, 3, 0.5}, {1, 2, 3}));
  const auto before = WorldPositions(*m);
  change(*m);
  TransformParts p;
  CvMatrixDecompose(&m->mTransform, &p.a, &p.b, &p.c, &p.s, &p.t);
  ExpectPoints(WorldPositions(*m), before);
  return p;
}

TEST_F(MeshObjTest, FreezeScaleLeavesUnitScale) {
  // The scale goes in as (2, 3, 0.5) and comes out as 1 on each axis, its factors having passed
  // into the vertices. The move keeps its z of 3.
  const TransformParts p = PartsAfterKeepingWorld([](CvMMeshObj& m) { m.FreezeScale(); });
  EXPECT_NEAR(p.s.x, 1.0, 1e-12);
  EXPECT_NEAR(p.s.y, 1.0, 1e-12);
  EXPECT_NEAR(p.s.z, 1.0, 1e-12);
  EXPECT_NEAR(p.t.z, 3.0, 1e-12);
}

TEST_F(MeshObjTest, UndoAndRedoSwapEveryNarrowFieldOfVertexLineAndFace) {
  // The exchange swaps plain elements word by word: the narrow fields that
  // share the header's last word must travel with the rest.
  auto m = MakeCommittedMesh(fixtures::Cube);
  CvMVertex* v = m->mVertices->First();
  CvMLine* l = m->mLines->First();
  CvMFace* f = m->mFaces->First();
  // Reads the live fields anew on each call. Widening them all to int64_t lets signed words and
  // unsigned flags be compared as one list.
  auto fields = [&] {
    return std::vector<int64_t>{v->mFlags,          v->mLineCount,      l->mColor[0],      l->mColor[1],  l->mColor[2],
                                l->mFlags,          l->SideWord(),      f->mColourKind,    f->mSideClass, f->mFaceFlags,
                                f->mCornerFlags[0], f->mCornerFlags[1], f->mCornerFlags[2]};
  };
  const std::vector<int64_t> before = fields();
  // The copies must be taken before the fields change: the exchange swaps an element with its
  // saved copy, and a copy taken later would already hold the new values.
  v->SaveUndoCopy();
  l->SaveUndoCopy();
  f->SaveUndoCopy();
  v->mFlags |= kCvVtxSelected;
  l->mColor[0] = 11;
  l->mColor[1] = 22;
  l->mColor[2] = 33;
  l->mFlags |= kCvLineSelected;
  // A negative value makes sure that the sign survives the swap as well.
  ASSERT_TRUE(l->SetSideWord(-123456));
  f->mColourKind = 24;
  f->mSideClass = 3;
  f->mFaceFlags = kCvFaceHidden | kCvFaceUVSecondMark2;
  f->mCornerFlags[0] = kCvCornerVertex;
  f->mCornerFlags[2] = kCvCornerStored;
  const std::vector<int64_t> after = fields();
  // Guards the test itself: if the new values equalled the old ones, the checks below would pass
  // without anything being swapped.
  ASSERT_NE(before, after);
  // False steps back and true, further down, steps forward again. Both directions swap, so the
  // element stays marked as backed up after the undo.
  m->ExchangeUndo(false);
  EXPECT_EQ(fields(), before);
  EXPECT_EQ(v->mUndoState, kCvMBackedUp);
  m->ExchangeUndo(true);
  EXPECT_EQ(fields(), after);
}

TEST_F(MeshObjTest, FreezeTransformLeavesIdentityAndTransformsMorphBases) {
  auto m = MakeCommittedMesh(fixtures::Cube);
  auto* base = new CvMMorphBase();
  m->AddMorphBase(base);
  m->SetTransform(Compose(0.3, -0.2, 0.5, {2, 3, 0.5}, {1, 2, 3}));
  // A copy and not a reference, since the freeze overwrites the mesh's transform with the
  // identity.
  const CvMatrix t = m->mTransform;
  const auto before = WorldPositions(*m);
  m->FreezeTransform();
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  EXPECT_TRUE(CvMatrixEqual(&m->mTransform, &identity));
  ExpectPoints(WorldPositions(*m), before);
  // The base's frame started as the identity and takes on the very transform that went into the
  // vertices, so the base still fits them. The undo below must restore the frame together with the
  // mesh.
  EXPECT_TRUE(CvMatrixEqual(&base->mFrame, &t));
  // One backup per vertex, and undo brings the transform and positions back.
  EXPECT_EQ(m->mUndoVertices->CountElements(), 8);
  m->ExchangeUndo(false);
  EXPECT_TRUE(CvMatrixEqual(&m->mTransform, &t));
  ExpectPoints(WorldPositions(*m), before);
  EXPECT_TRUE(CvMatrixEqual(&base->mFrame, &identity));
}

// ---------------------------------------------------------------------------
// Save numbering

TEST_F(MeshObjTest, SaveNumbering) {
  CvMMeshObj m;
  for (int i = 0; i < 5; ++i) m.NewVertex();
  for (int i = 0; i < 9; ++i) m.NewLine();
  for (int i = 0; i < 4; ++i) m.NewFace();
  m.NewShader();
  int counter = 3;
  // The mesh takes the counter's value, 3, as its own number and moves the counter on to 4 for the
  // next object.
  m.AssignSaveNumbers(counter);
  EXPECT_EQ(m.GetSaveNumber(), 3);
  EXPECT_EQ(counter, 4);
  // The numbers are written into the elements' marks, of which the highest here is 8. A counter of
  // 20 lies above them all, so later stamping cannot mistake a save number for a current mark.
  EXPECT_EQ(m.GetMarkCounter(), 20);
  EXPECT_EQ(m.mSaveCounts[kCvKindVertex], 5);
  EXPECT_EQ(m.mSaveCounts[kCvKindLine], 9);
  EXPECT_EQ(m.mSaveCounts[kCvKindFace], 4);
  EXPECT_EQ(m.mSaveCounts[kCvKindShader], 1);
  EXPECT_EQ(m.mSaveCounts[kCvKindGroup], 0);
  // Numbers run from 0 within each kind in list order, so a line and a face may carry the same
  // one.
  int n = 0;
  for (CvMLine* l : *m.mLines) EXPECT_EQ(l->mMark, n++);
  n = 0;
  for (CvMFace* f : *m.mFaces) EXPECT_EQ(f->mMark, n++);

  // Taking the number away resets the element marks to 0 and the counter to 1, the value a new
  // mesh starts with.
  m.SetSaveNumber(-1);
  EXPECT_EQ(m.GetSaveNumber(), -1);
  EXPECT_EQ(m.GetMarkCounter(), 1);
  for (CvMVertex* v : *m.mVertices) EXPECT_EQ(v->mMark, 0);
  for (CvMLine* l : *m.mLines) EXPECT_EQ(l->mMark, 0);
  for (CvMFace* f : *m.mFaces) EXPECT_EQ(f->mMark, 0);
  for (CvMShader* s : *m.mShaders) EXPECT_EQ(s->mMark, 0);
}

// ---------------------------------------------------------------------------
// Services of the modelling operations

TEST_F(MeshObjTest, ConnectedPartStampsOnePieceAndFollowsRings) {
  CvMMeshObj m;
  // Both fixtures go into one mesh as separate pieces with no line or ring between them.
  MeshObjSink sink(&m);
  Fixture a = fixtures::Triangle(sink);
  Fixture b = fixtures::Tetrahedron(sink);
  // The walk stamps what it reaches with the current mark, so a fresh mark is needed first.
  // Elements still carrying the current one from an earlier walk would pass for visited.
  m.NextMark();
  CvArray<CvMVertex*> vs;
  CvArray<CvMLine*> ls;
  CvArray<CvMFace*> fs;
  m.ConnectedPart(a.v[0], &vs, &ls, &fs);
  EXPECT_EQ(vs.mCount, 3);
  EXPECT_EQ(ls.mCount, 3);
  EXPECT_EQ(fs.mCount, 1);
  EXPECT_EQ(vs[0], a.v[0]);
  for (CvMVertex* v : b.v) EXPECT_NE(v->mMark, m.GetMarkCounter());

  // Linking a triangle corner to a tetrahedron corner joins the pieces.
  a.v[2]->JoinRing(b.v[0]);
  m.NextMark();
  // Reset the counts to reuse the arrays; the second walk would otherwise append to the first
  // result.
  vs.mCount = ls.mCount = fs.mCount = 0;
  m.ConnectedPart(a.v[0], &vs, nullptr, &fs);
  // The triangle's 3 vertices and the tetrahedron's 4 make 7, and 1 face and 4 make 5. The ring
  // does not merge the linked corners, so both are counted.
  EXPECT_EQ(vs.mCount, 7);
  EXPECT_EQ(fs.mCount, 5);
}

TEST_F(MeshObjTest, MoveLineEndMovesAWireEnd) {
  CvMMeshObj m;
  CvMVertex* a = m.NewVertexAt({0, 0, 0});
  CvMVertex* b = m.NewVertexAt({1, 0, 0});
  CvMVertex* c = m.NewVertexAt({2, 0, 0});
  CvMVertex* d = m.NewVertexAt({3, 0, 0});
  CvMVertex* e = m.NewVertexAt({4, 0, 0});
  CvMLine* ab = m.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  // The two arguments after the ends are the neighbours at b. Since b holds ab alone, ab is the
  // neighbour on both sides; c is still loose and gets nulls.
  CvMLine* bc = m.NewLineWithEnds(b, c, ab, ab, nullptr, nullptr);
  CvMLine* cd = m.NewLineWithEnds(c, d, bc, bc, nullptr, nullptr);
  ASSERT_TRUE(ab && bc && cd);
  // bc's end at b goes over to the loose vertex e: b keeps ab alone.
  m.MoveLineEnd(b, bc, e);
  EXPECT_EQ(bc->OtherEnd(c), e);
  EXPECT_EQ(b->mLineCount, 1);
  EXPECT_EQ(b->mLine, ab);
  EXPECT_EQ(e->mLineCount, 1);
  EXPECT_EQ(e->mLine, bc);
  for (CvMVertex* v : {a, b, c, d, e}) EXPECT_TRUE(v->CheckTopology(0));
  for (CvMLine* l : {ab, bc, cd}) EXPECT_TRUE(l->CheckTopology(0));

  // Moving it on to d would duplicate cd (c and d are joined): bc goes, and
  // e, left without lines, goes with it.
  m.MoveLineEnd(e, bc, d);
  EXPECT_TRUE(bc->IsDeleted());
  EXPECT_TRUE(e->IsDeleted());
  EXPECT_EQ(c->mLineCount, 1);
  EXPECT_EQ(d->mLineCount, 1);
  EXPECT_TRUE(c->CheckTopology(0) && d->CheckTopology(0));
}

// Two triangles that share nothing but the corner c form two separate fans around it. Splitting
// leaves one fan at c and gives the other a new vertex at the same place, joined to c by the ring.
TEST_F(MeshObjTest, SplitVertexFansSeparatesABowtie) {
  CvMMeshObj m;
  CvMShader* s = m.NewShader();
  CvMVertex* c = m.NewVertexAt({0, 0, 0});
  CvMVertex* a1 = m.NewVertexAt({1, 0, 0});
  CvMVertex* b1 = m.NewVertexAt({1, 1, 0});
  CvMVertex* a2 = m.NewVertexAt({-1, 0, 0});
  CvMVertex* b2 = m.NewVertexAt({-1, -1, 0});
  ASSERT_NE(m.NewFaceFromVertices(c, a1, b1, s), nullptr);
  ASSERT_NE(m.NewFaceFromVertices(c, a2, b2, s), nullptr);
  // Each triangle brings two lines to the shared corner; after the split each vertex keeps two.
  EXPECT_EQ(c->mLineCount, 4);
  CvArray<CvMVertex*> made;
  m.SplitVertexFans(c, &made);
  ASSERT_EQ(made.mCount, 1);
  CvMVertex* w = made[0];
  EXPECT_EQ(c->mLineCount, 2);
  EXPECT_EQ(w->mLineCount, 2);
  EXPECT_TRUE(c->RingContains(w));
  EXPECT_EQ(w->mPos.x, 0.0);
  EXPECT_TRUE(c->CheckTopology(1) && w->CheckTopology(1));
  for (CvMFace* f : *m.mFaces) EXPECT_TRUE(f->CheckTopology(1));
  // A fan with one gap stays as it is.
  made.mCount = 0;
  m.SplitVertexFans(c, &made);
  EXPECT_EQ(made.mCount, 0);
}

TEST_F(MeshObjTest, TidyRingAfterCollapseSortsTheMembersOut) {
  auto m = MakeCommittedMesh(fixtures::Triangle);
  CvMMeshObj& mesh = *m;
  mesh.BeginEdit();
  CvMVertex* faced = mesh.mVertices->First();  // a triangle corner
  const CvVec3 at = faced->mPos;
  // Builds a ring of four: the triangle corner, one member without lines and two that get a single
  // wire line each below.
  CvMVertex* loose = mesh.NewLinkedVertex(faced);
  CvMVertex* wire1 = mesh.NewLinkedVertex(faced);
  CvMVertex* wire2 = mesh.NewLinkedVertex(faced);
  CvMVertex* p = mesh.NewVertexAt({at.x + 5, at.y, 0});
  CvMVertex* q = mesh.NewVertexAt({at.x + 6, at.y, 0});
  CvMVertex* t = mesh.NewVertexAt({at.x - 5, at.y, 0});
  mesh.NewLineWithEnds(wire1, p, nullptr, nullptr, nullptr, nullptr);
  mesh.NewLineWithEnds(wire2, q, nullptr, nullptr, nullptr, nullptr);
  // A wire line hanging off the faced corner, put into an open wedge.
  BackupAround({faced});
  CvMLine* after = nullptr;
  CvMLine* before = nullptr;
  // The wire line has to go into a gap between the corner's lines that no face fills, and it needs
  // the lines on either side of that gap as its neighbours.
  ASSERT_TRUE(faced->FindOpenWedge(t, &after, &before));
  mesh.NewLineWithEnds(faced, t, after, before, nullptr, nullptr);
  ASSERT_EQ(faced->FaceSideState(), kCvSidesMixed);

  // The vertex passed in is deleted by the tidy-up, so a caller must carry on with the returned
  // one and drop its own pointer.
  CvMVertex* live = mesh.TidyRingAfterCollapse(loose);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->IsDeleted());
  EXPECT_TRUE(loose->IsDeleted());
  // One wire member is left, holding every wire line; the faced one keeps
  // only its faced lines.
  EXPECT_NE(wire1->IsDeleted(), wire2->IsDeleted());
  // Either of the two wire members may be the one kept, so the test finds out which before
  // checking it.
  CvMVertex* wire = wire1->IsDeleted() ? wire2 : wire1;
  EXPECT_EQ(live, wire);
  // The lines to p, q and t, the last one moved over from the triangle corner, which is left with
  // its two sides.
  EXPECT_EQ(wire->mLineCount, 3);
  EXPECT_EQ(wire->FaceSideState(), kCvSidesNoneFaced);
  EXPECT_EQ(faced->mLineCount, 2);
  EXPECT_EQ(faced->FaceSideState(), kCvSidesAllFaced);
  EXPECT_TRUE(faced->RingContains(wire));
  for (CvMVertex* v : *mesh.mVertices) EXPECT_TRUE(v->CheckTopology(0));
  for (CvMLine* l : *mesh.mLines) EXPECT_TRUE(l->CheckTopology(0));
  // And the whole tidy-up undoes.
  const MeshSnapshot tidy = MeshSnapshot::Of(mesh);
  // Going back and forward again must reproduce the tidied mesh exactly, deleted members and moved
  // lines included.
  mesh.ExchangeUndo(false);
  mesh.ExchangeUndo(true);
  EXPECT_TRUE(MeshSnapshot::SameExactly(MeshSnapshot::Of(mesh), tidy));
}

TEST_F(MeshObjTest, FlipAllFacesTurnsEveryFaceAround) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Cube, &fx);
  std::map<CvMFace*, CvVec3> normals;
  std::map<CvMFace*, std::vector<CvMVertex*>> corners;
  for (CvMFace* f : *m->mFaces) {
    normals[f] = f->GetNormal();
    CvMVertex* c[3];
    f->GetCorners(c);
    corners[f] = {c[0], c[1], c[2]};
  }
  CvMFace* f0 = m->mFaces->First();
  // Mark one corner and set face flags before the snapshot, so that the flip has something to
  // carry along and the undo something to bring back.
  f0->mCornerFlags[0] = 1;
  f0->mFaceFlags = 0x4 | 0x40;
  const MeshSnapshot before = MeshSnapshot::Of(*m);

  m->FlipAllFaces();
  CvMCheckReport report;
  for (CvMVertex* v : *m->mVertices) EXPECT_TRUE(v->CheckTopology(1, &report)) << report.mText;
  for (CvMLine* l : *m->mLines) EXPECT_TRUE(l->CheckTopology(1, &report)) << report.mText;
  for (CvMFace* f : *m->mFaces) {
    EXPECT_TRUE(f->CheckTopology(1, &report)) << report.mText;
    const CvVec3 n = f->GetNormal();
    EXPECT_NEAR(n.x, -normals[f].x, 1e-12);
    EXPECT_NEAR(n.y, -normals[f].y, 1e-12);
    EXPECT_NEAR(n.z, -normals[f].z, 1e-12);
    CvMVertex* c[3];
    f->GetCorners(c);
    // The first two corners change places and the third stays. That alone reverses the winding and
    // so negates the normal.
    EXPECT_EQ(c[0], corners[f][1]);
    EXPECT_EQ(c[1], corners[f][0]);
    EXPECT_EQ(c[2], corners[f][2]);
  }
  // Data kept per corner must follow the swap: the flag of corner 0 is now at corner 1.
  EXPECT_EQ(f0->mCornerFlags[1], 1);
  // The face flags swap in pairs in the same way: 0x4 has become 0x8, and 0x40 has become 0x20.
  EXPECT_EQ(f0->mFaceFlags, 0x8 | 0x20);
  m->ExchangeUndo(false);
  EXPECT_TRUE(MeshSnapshot::SameSet(MeshSnapshot::Of(*m), before));
}

TEST_F(MeshObjTest, NormalizeTransformMovesTheRotationIntoTheVertices) {
  // The three turns go to zero and the move's x drops from 1 to 0, while the y scale of 3 and the
  // y move of 2 stay as they were. The vertices take up the difference.
  const TransformParts p = PartsAfterKeepingWorld([](CvMMeshObj& m) { m.ResetAxes(); });
  EXPECT_NEAR(p.a, 0.0, 1e-12);
  EXPECT_NEAR(p.b, 0.0, 1e-12);
  EXPECT_NEAR(p.c, 0.0, 1e-12);
  EXPECT_NEAR(p.s.y, 3.0, 1e-12);
  EXPECT_NEAR(p.t.x, 0.0, 1e-12);
  EXPECT_NEAR(p.t.y, 2.0, 1e-12);
}

TEST_F(MeshObjTest, RepairAfterReadDropsLoneDiagonalFlags) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::QuadWithDiagonal, &fx);
  CvMLine* diagonal = fx.v[0]->LineTo(fx.v[2]);
  CvMLine* border = fx.v[0]->LineTo(fx.v[1]);
  // Put the flag by hand on an outer side, which has no second half across it. The repair must
  // take it off there and leave it on the line between the two halves.
  border->mFlags |= kCvLineDiagonal;
  m->RepairAfterRead(true);
  EXPECT_NE(diagonal->mFlags & kCvLineDiagonal, 0u);
  EXPECT_EQ(border->mFlags & kCvLineDiagonal, 0u);
}

TEST_F(MeshObjTest, RepairAfterReadSplitsARingOverAJoinedPair) {
  CvMMeshObj m;
  CvMVertex* a = m.NewVertexAt({0, 0, 0});
  CvMVertex* b = m.NewVertexAt({1, 0, 0});
  CvMVertex* nearA = m.NewVertexAt({0.1, 0, 0});
  CvMVertex* nearB = m.NewVertexAt({0.9, 0, 0});
  // The vertices a and b are joined by a line and then put into one ring as well, which the repair
  // does not let stand. It splits the ring by distance: nearA is 0.1 from a and 0.9 from b, so it
  // stays with a, and nearB goes with b for the same reason.
  m.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  a->JoinRing(b);
  a->JoinRing(nearA);
  a->JoinRing(nearB);
  m.RepairAfterRead(true);
  EXPECT_FALSE(a->RingContains(b));
  EXPECT_TRUE(a->RingContains(nearA));
  EXPECT_TRUE(b->RingContains(nearB));
  EXPECT_FALSE(a->RingContains(nearB));
}

TEST_F(MeshObjTest, TexturedQuadHalvesAgreeAtTheirDiagonal) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::QuadWithDiagonal, &fx);
  CvMShader* s = m->GetShaderList()->First();
  s->mTexture.mWidth = 64;
  s->mTexture.mHeight = 64;
  s->mTexture.mPixels = CvImageAllocPixels(64, 64);
  // u, v from x, y; the second half is shifted by (0.5, -0.25).
  auto setUVs = [](CvMFace* f, double du, double dv) {
    CvMVertex* c[3];
    f->GetCorners(c);
    const double uv[6] = {c[0]->mPos.x + du, c[0]->mPos.y + dv, c[1]->mPos.x + du,
                          c[1]->mPos.y + dv, c[2]->mPos.x + du, c[2]->mPos.y + dv};
    f->SetCornerUVs(uv);
  };
  setUVs(fx.f[0], 0, 0);
  setUVs(fx.f[1], 0.5, -0.25);
  m->RepairAfterRead(true);
  // Whichever half comes first in the list is kept; the other follows it,
  // so all six corners carry one and the same offset.
  const CvMFace* first = m->mFaces->First();
  const double du = first == fx.f[0] ? 0.0 : 0.5;
  const double dv = first == fx.f[0] ? 0.0 : -0.25;
  for (CvMFace* f : {fx.f[0], fx.f[1]}) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      // If the shifted half came first, a corner at (1, 0) must read (1.5, -0.25) in both faces.
      EXPECT_NEAR(f->mCornerUV->mUV[i][0], c[i]->mPos.x + du, 1e-12);
      EXPECT_NEAR(f->mCornerUV->mUV[i][1], c[i]->mPos.y + dv, 1e-12);
    }
  }
}

TEST_F(MeshObjTest, RepairAfterReadLeavesAQuadWithOneUntexturedHalf) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::QuadWithDiagonal, &fx);
  CvMShader* s = m->GetShaderList()->First();
  s->mTexture.mWidth = 8;
  s->mTexture.mHeight = 8;
  s->mTexture.mPixels = CvImageAllocPixels(8, 8);
  const double uv[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  fx.f[0]->SetCornerUVs(uv);
  // The second half has no texture coordinates at all, so there is nothing to line up along the
  // diagonal. The repair must neither create a record for it nor change the first half.
  ASSERT_EQ(fx.f[1]->mCornerUV, nullptr);
  m->RepairAfterRead(true);
  EXPECT_FALSE(CvFailed());
  EXPECT_EQ(fx.f[0]->mCornerUV->mUV[0][0], 0.1);
  EXPECT_EQ(fx.f[1]->mCornerUV, nullptr);
}

TEST_F(MeshObjTest, ReselectMarkAndUVMarks) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Triangle, &fx);
  fx.v[0]->mFlags |= kCvVtxSelected;
  // Remembers the selection in a second flag, so that it can be brought back after the selected
  // flag itself has been cleared.
  m->FlagSelectedVertices(true);
  EXPECT_NE(fx.v[0]->mFlags & kCvVtxReselect, 0u);
  EXPECT_EQ(fx.v[1]->mFlags & kCvVtxReselect, 0u);
  fx.v[0]->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
  m->SelectFlaggedVertices();
  EXPECT_NE(fx.v[0]->mFlags & kCvVtxSelected, 0u);
  // Restoring the selection is an undoable change, so the vertex must have been backed up first.
  EXPECT_EQ(fx.v[0]->mUndoState, kCvMBackedUp);
  m->FlagSelectedVertices(false);
  EXPECT_EQ(fx.v[0]->mFlags & kCvVtxReselect, 0u);

  fx.f[0]->mFaceFlags = 0x4 | 0x40 | 0x1;
  m->ClearUVMarks();
  // Only the two UV marks go; the unrelated bit 0x1 stays. The undo then restores the whole word,
  // which shows that the face was saved before it was changed.
  EXPECT_EQ(fx.f[0]->mFaceFlags, 0x1);
  m->ExchangeUndo(false);
  EXPECT_EQ(fx.f[0]->mFaceFlags, 0x4 | 0x40 | 0x1);
}

TEST_F(MeshObjTest, RateReductionVertices) {
  Fixture fx;
  auto m = MakeCommittedMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMLine*> lines;
  for (CvMLine* l : *m->mLines) lines.Add(l);
  // Rated vertices are stamped with the current mark, as checked at the end, so a new mark is
  // drawn first to tell them from earlier ones.
  m->NextMark();
  m->RateReductionVertices(lines);
  // An inner vertex of the flat grid rates 1 and is no feature; a border
  // vertex is one.
  EXPECT_NEAR(fx.v[5]->mFaceU, 1.0, 1e-12);
  EXPECT_EQ(fx.v[5]->mFlags & kCvVtxFeature, 0u);
  EXPECT_NE(fx.v[1]->mFlags & kCvVtxFeature, 0u);
  EXPECT_EQ(fx.v[1]->mMark, m->GetMarkCounter());
}

TEST_F(MeshObjTest, ClipboardMaterialIsPickedAndAppliedKeepingOwners) {
  CvMMeshObj m;
  CvMShader* source = m.NewShader();
  CvMShader* target = m.NewShader();
  source->mOpacity = 0.25;
  CvMClipboard& clip = CvMClipboard::Get();
  clip.PickMaterialFrom(&m, source);
  EXPECT_EQ(clip.mMaterial->mOpacity, 0.25);
  // The clipboard keeps a shader of its own that belongs to no mesh, hence no undo list as its
  // owner.
  EXPECT_EQ(clip.mMaterial->mOwner, nullptr);
  // Closes the step in which the shaders were made. The target then counts as an existing element
  // that can be backed up, and the undo below reverts its material and not its creation.
  m.EndEdit(false);
  m.BeginEdit();
  // The state must be saved before the material is applied, or the undo would have nothing older
  // to return to.
  target->SaveState();
  clip.ApplyMaterialTo(&m, target);
  EXPECT_EQ(target->mOpacity, 0.25);
  EXPECT_EQ(target->mUndoState, kCvMBackedUp);
  m.ExchangeUndo(false);
  EXPECT_NE(target->mOpacity, 0.25);
  // The owner must still be the mesh's list, although the material came from a shader without one.
  // Copying the owner along would cut the target off from its undo list.
  EXPECT_EQ(target->mOwner, m.mUndoShaders);
  EXPECT_EQ(clip.mMaterialSource, target);
  // The clipboard outlives this mesh, so its pointer to the target is dropped before the mesh
  // goes.
  clip.ForgetMaterialSource();
}

TEST_F(MeshObjTest, DestroyingAMeshMakesTheClipboardForgetIt) {
  auto* m = new CvMMeshObj();
  CvMShader* s = m->NewShader();
  CvMClipboard& clip = CvMClipboard::Get();
  // Applying a material makes the clipboard remember both the mesh and the shader. Deleting the
  // mesh must clear both, or they would point at freed memory.
  clip.ApplyMaterialTo(m, s);
  EXPECT_EQ(clip.mMaterialTag, m);
  delete m;
  EXPECT_EQ(clip.mMaterialTag, nullptr);
  EXPECT_EQ(clip.mMaterialSource, nullptr);
}

using MeshPools = DeepUndoTest;

// A small mesh destroyed leaves the pools as they are; a large one gives the
// blocks it emptied back at once.
TEST_F(MeshPools, ALargeMeshDestroyedCompactsThePools) {
  CvMBlockPool& pool = CvMBlockPool::VertexPool();
  // Give back blocks emptied by earlier tests first, so that the starting count does not include
  // them.
  CompactElementPools();
  const int before = pool.CountBlocks();
  auto fill = [](CvMMeshObj* m, int64_t n) {
    // The assertion leaves only this lambda when it fails, not the test that calls it.
    for (int64_t i = 0; i < n; ++i) ASSERT_NE(m->NewVertexAt({static_cast<double>(i), 0, 0}), nullptr);
  };
  auto* small = new CvMMeshObj();
  fill(small, 5000);
  const int withSmall = pool.CountBlocks();
  EXPECT_GT(withSmall, before);
  delete small;
  // The vertices are gone but their blocks stay with the pool, since the small mesh frees too few
  // elements to set off a compaction.
  EXPECT_EQ(pool.CountBlocks(), withSmall);

  // Drops the blocks left by the small mesh, so that the large one is measured against the same
  // starting count.
  CompactElementPools();
  auto* large = new CvMMeshObj();
  // Exactly the threshold number of vertices, the smallest count that must make the destructor
  // compact the pools.
  fill(large, kCvCompactAfterFreed);
  EXPECT_GE(pool.CountBlocks(), before + kCvCompactAfterFreed / CvMBlockPool::kSlotsPerBlock);
  delete large;
  EXPECT_LE(pool.CountBlocks(), before);
}

}  // namespace mesh_obj_test
