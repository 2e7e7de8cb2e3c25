#include <gtest/gtest.h>

#include <vector>

#include "support/MeshFixtures.h"
#include "core/CvMVecOps.h"
#include "support/VecExpect.h"

namespace face_test {

int gTexture;  // its address stands for a material with texture pixels
int gPlain;    // and this one for a material without
CvMShader* Textured() { return reinterpret_cast<CvMShader*>(&gTexture); }
CvMShader* Plain() { return reinterpret_cast<CvMShader*>(&gPlain); }

class FaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    mSavedHooks = gCvMShaderHooks;
    gCvMShaderHooks.mHasTexturePixels = [](const CvMShader* s) { return s == Textured(); };
  }
  // The material hooks are process-wide: later suites rely on the real ones.
  void TearDown() override {
    CvClearError();
    gCvMShaderHooks = mSavedHooks;
    CvMBlockPool::sFailCountdown = -1;
  }
  CvMShaderHooks mSavedHooks;
};

using testsupport::ExpectVec;

TEST_F(FaceTest, WindingCornersAndLines) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  CvMVertex* c[3];
  CvMLine* l[3];
  f->GetCorners(c);
  f->GetLines(l);
  // Counted from the first line, in the order the face was given.
  int start = 0;
  while (c[0] != fx.v[start]) ++start;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c[i], fx.v[(start + i) % 3]);
    EXPECT_TRUE(l[i]->HasEnd(c[i]) && l[i]->HasEnd(c[(i + 1) % 3]));
    EXPECT_EQ(f->CornerIndex(c[i]), i);
  }
  ExpectVec(f->GetNormal(), CvVec3{0, 0, 1}, 1e-12);
  CvMVertex stranger;
  EXPECT_EQ(f->CornerIndex(&stranger), -1);
}

TEST_F(FaceTest, DegenerateTriangleNormal) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 1, 1});
  CvMVertex* c = m.AddVertex(CvVec3{2, 2, 2});
  CvMFace* f = m.AddFace(a, b, c);
  ExpectVec(f->GetNormal(), CvVec3{0, 0, 1}, 1e-12);
  ExpectVec(TriangleNormal(a->mPos, b->mPos, c->mPos), CvVec3{0, 0, 0}, 1e-12);
}

TEST_F(FaceTest, ScreenOrientation) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  CvMVertex* c[3];
  f->GetCorners(c);
  struct Row {
    double p[3][3];
    int answer;
  };
  const Row rows[] = {
      {{{0, 0, 1}, {10, 0, 1}, {0, 10, 1}}, 2},
      {{{0, 0, 1}, {0, 10, 1}, {10, 0, 1}}, 1},
      {{{0, 0, 1}, {10, 0, 0}, {0, 10, 1}}, -1},   // one corner at the eye
      {{{0, 0, 1}, {1, 0, 1}, {0, 0.05, 1}}, 0},   // signed area 0.05
      {{{0, 0, -1}, {10, 0, 1}, {0, 10, 1}}, -1},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < 3; ++i) c[i]->mScreenPos = CvVec3{r.p[i][0], r.p[i][1], r.p[i][2]};
    EXPECT_EQ(f->ScreenOrientation(), r.answer);
  }
}

TEST_F(FaceTest, TextureBlockFollowsTheMaterial) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  EXPECT_EQ(f->mCornerUV, nullptr);
  f->SetShader(Textured());
  ASSERT_NE(f->mCornerUV, nullptr);
  const double want[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f->mCornerUV->mUV[i][0], want[i][0]);
    EXPECT_EQ(f->mCornerUV->mUV[i][1], want[i][1]);
  }
  f->mCornerUV->mUV[2][0] = 0.75;
  f->SetShader(Textured());  // a second textured material keeps them
  EXPECT_EQ(f->mCornerUV->mUV[2][0], 0.75);
  f->SetShader(Plain());
  EXPECT_EQ(f->mCornerUV, nullptr);
  // Texturing with the block missing is an internal consistency failure.
  f->mShader = Textured();
  EXPECT_TRUE(EndsFatally([&] { f->GetCornerUV(); }));
}

TEST_F(FaceTest, BuildingFromVerticesFindsOrMakesLines) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{0, 1, 0});
  CvMFace f1;
  CvMLine* made[3];
  f1.InitFromVertices(a, b, c, made, nullptr, nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_NE(made[0], nullptr);
  EXPECT_NE(made[1], nullptr);
  EXPECT_NE(made[2], nullptr);
  for (CvMLine* l : made) {
    l->mOwner = &m.mUndoLines;
    m.mLines.PushFront(l);
  }
  // The other winding over the same, already joined, vertices.
  CvMFace* f2 = new CvMFace();
  f2->InitFromVertices(a, c, b, made, nullptr, &m.mUndoFaces);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(made[0], nullptr);
  m.mFaces.PushFront(f2);
  for (CvMLine* l : m.mLines) EXPECT_TRUE(l->mFaceA != nullptr && l->mFaceB != nullptr);
  // The same winding a second time: every side is taken.
  CvMFace f3;
  f3.InitFromVertices(a, b, c, made, nullptr, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTriangleSideTaken);
  EXPECT_FALSE(CvMFace::CanMakeFace(a, b, c));
  CvClearError();
  // f1 is not in a list; take it off its lines before the lists go.
  for (CvMLine* l : m.mLines) {
    if (l->mFaceA == &f1) l->mFaceA = nullptr;
    if (l->mFaceB == &f1) l->mFaceB = nullptr;
  }
}

TEST_F(FaceTest, CanMakeFace) {
  TestMesh m;
  Fixture fx = fixtures::Tetrahedron(m);
  TestMesh o;
  Fixture open = fixtures::TwoTriangles(o);
  CvMVertex* lone = o.AddVertex(CvVec3{5, 5, 5});
  EXPECT_FALSE(CvMFace::CanMakeFace(open.v[0], open.v[0], open.v[1]));
  EXPECT_FALSE(CvMFace::CanMakeFace(fx.v[0], fx.v[1], fx.v[2]));  // closed fans
  EXPECT_FALSE(CvMFace::CanMakeFace(open.v[0], open.v[1], open.v[2]));  // taken side
  EXPECT_TRUE(CvMFace::CanMakeFace(open.v[1], open.v[0], lone));
  // The back of the first triangle: 0-2 runs from 0 to 2 in the second one.
  EXPECT_FALSE(CvMFace::CanMakeFace(open.v[2], open.v[1], open.v[0]));
  EXPECT_TRUE(CvMFace::CanMakeFace(open.v[3], open.v[2], lone));
}

// A construction that fails part-way leaves the mesh as it was: the lines
// it made are out of every fan and freed, and no side keeps the face.
TEST_F(FaceTest, FailedConstructionTakesItselfBack) {
  struct Row {
    const char* name;
    int failAfter;  // -1: no allocation failure
    int code;
  };
  const Row rows[] = {
      {"side taken after a new line", -1, kCvErrTriangleSideTaken},
      {"second new line cannot be allocated", 1, kCvErrOutOfMemory},
      {"first new line cannot be allocated", 0, kCvErrOutOfMemory},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvClearError();
    TestMesh m;
    Fixture fx = fixtures::Triangle(m);
    CvMVertex* d = m.AddVertex(CvVec3{1, 1, 0});
    CvMVertex* e = m.AddVertex(CvVec3{2, 2, 0});
    std::vector<std::pair<CvMLine*, int>> before;
    for (CvMVertex* v : m.mVertices) before.push_back({v->mLine, v->mLineCount});
    const int lines = m.CountLines();
    CvMFace* f = new CvMFace();
    CvMLine* made[3] = {};
    if (r.code == kCvErrTriangleSideTaken) {
      // d-a is new, then a-b's side from a to b is already taken.
      f->InitFromVertices(d, fx.v[0], fx.v[1], made, nullptr, &m.mUndoFaces);
    } else {
      CvMBlockPool::sFailCountdown = r.failAfter;
      f->InitFromVertices(d, e, fx.v[0], made, nullptr, &m.mUndoFaces);
      CvMBlockPool::sFailCountdown = -1;
    }
    EXPECT_EQ(gGlobals.mErrorState, 2);
    EXPECT_EQ(gGlobals.mErrorCode, r.code);
    EXPECT_EQ(made[0], nullptr);
    EXPECT_EQ(made[1], nullptr);
    EXPECT_EQ(made[2], nullptr);
    delete f;
    CvClearError();
    size_t i = 0;
    for (CvMVertex* v : m.mVertices) {
      EXPECT_EQ(v->mLine, before[i].first);
      EXPECT_EQ(v->mLineCount, before[i].second);
      ++i;
    }
    EXPECT_EQ(m.CountLines(), lines);
    CvMCheckReport report;
    EXPECT_TRUE(m.CheckAll(1 - (d->mLine == nullptr), &report)) << report.mText;
    for (CvMLine* l : m.mLines) EXPECT_TRUE(l->mFaceA != f && l->mFaceB != f);
    // And the mesh still takes the face afterwards.
    EXPECT_NE(m.AddFace(fx.v[1], fx.v[0], d), nullptr);
    EXPECT_TRUE(m.CheckAll(0));
  }
}

TEST_F(FaceTest, BuildingFromLinesChecksTheWinding) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMLine* l[3];
  fx.f[0]->GetLines(l);
  CvMFace back;
  back.InitFromLines(l[0], l[2], l[1], nullptr, nullptr);
  for (CvMLine* x : l) EXPECT_TRUE(x->mFaceA == &back || x->mFaceB == &back);
  CvMCheckReport report;
  EXPECT_TRUE(back.CheckTopology(1, &report)) << report.mText;
  CvMFace again;
  EXPECT_TRUE(EndsFatally([&] { again.InitFromLines(l[0], l[1], l[2], nullptr, nullptr); }));
  for (CvMLine* x : l) {
    if (x->mFaceA == &back) x->mFaceA = nullptr;
    if (x->mFaceB == &back) x->mFaceB = nullptr;
  }
}

TEST_F(FaceTest, NormalAtPointOfASmoothClosedMesh) {
  TestMesh m;
  Fixture fx = fixtures::Tetrahedron(m);
  CvMFace* f = fx.f[3];
  CvMVertex* c[3];
  f->GetCorners(c);
  const CvVec3 n = f->NormalAtPoint(c[1]->mPos);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->mCornerFlags[i], kCvCornerVertex);
  ExpectVec(n, c[1]->mNormal, 1e-9);
  double s, t;
  f->PointCoords(c[2]->mPos, &s, &t);
  EXPECT_NEAR(s, 0.0, 1e-12);
  EXPECT_NEAR(t, 1.0, 1e-12);
  // Along a line between two faces the normals of both faces are summed.
  CvMLine* l = c[0]->LineTo(c[1]);
  const CvVec3 mid = l->PointAt(0.5);
  const CvVec3 want =
      cvm::Unit(cvm::Add(l->mFaceA->NormalAtPoint(mid), l->mFaceB->NormalAtPoint(mid)));
  ExpectVec(l->NormalAtPoint(mid), want, 1e-12);
}

TEST_F(FaceTest, DeepCopyAndLineReferences) {
  TestMesh m;
  m.mShader = Textured();
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  CvMVertex* p = m.AddVertex(CvVec3{0.2, 0.2, 0});
  CvMVertex* q = m.AddVertex(CvVec3{0.3, 0.3, 0});
  CvMLine* inner = m.AddLine(p, q);
  CvMLine* inner2 = m.AddLine(q, m.AddVertex(CvVec3{0.1, 0.3, 0}), inner, inner);
  ASSERT_TRUE(f->AddLineRef(inner, nullptr));
  ASSERT_TRUE(f->AddLineRef(inner2, inner->RefItem()));
  f->SetCornerNormal(f->mFirstLine->mV0, kCvCornerStored, CvVec3{0, 1, 0});
  EXPECT_TRUE(inner->CheckTopology(1));
  EXPECT_TRUE(f->CheckTopology(1));
  CvMFace* c = f->Clone();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(f->mCopy, c);
  EXPECT_NE(c->mCornerUV, f->mCornerUV);
  EXPECT_EQ(c->mCornerUV->mUV[1][0], 1.0);
  EXPECT_NE(c->CornerNormals(), f->CornerNormals());
  ASSERT_NE(c->LineRefs(), nullptr);
  // Clones of the items, pushed to the front: in reverse order.
  CvMFaceLineRef* first = c->LineRefs()->First();
  EXPECT_EQ(first->mLine, inner2);
  EXPECT_EQ(first->Next()->mLine, inner);
  EXPECT_EQ(inner->RefItem()->mCopy, first->Next());
  delete c;
}

// The side record: a face makes it with its first stored normals or line
// reference and keeps it. A record that cannot be made, or a block or list
// that cannot be had, leaves the face without them and memory run out; a
// copy from a face whose record holds nothing gives the target none, and a
// target keeps its stored normals where the source has none.
TEST_F(FaceTest, SideRecordHoldsNormalsAndLineReferences) {
  struct Row {
    const char* name;
    bool normals;                          // set a corner normal, otherwise add a line reference
    int failAfter;                         // -1: nothing fails
    bool record, holdsNormals, holdsList;  // what the face has afterwards
  };
  const Row rows[] = {
      {"normals", true, -1, true, true, false},
      {"normals, record fails", true, 0, false, false, false},
      {"normals, block fails", true, 1, true, false, false},
      {"reference", false, -1, true, false, true},
      {"reference, record fails", false, 0, false, false, false},
      {"reference, line's record fails", false, 1, true, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvClearError();
    TestMesh m;
    Fixture fx = fixtures::Triangle(m);
    CvMFace* f = fx.f[0];
    EXPECT_EQ(f->mSide, nullptr);
    CvMLine* inner = m.AddLine(m.AddVertex(CvVec3{0.2, 0.2, 0}), m.AddVertex(CvVec3{0.3, 0.3, 0}));
    CvMBlockPool::sFailCountdown = r.failAfter;
    if (r.normals) {
      f->SetCornerNormal(f->mFirstLine->mV0, kCvCornerStored, CvVec3{0, 1, 0});
    } else {
      EXPECT_EQ(f->AddLineRef(inner, nullptr), r.failAfter < 0);
    }
    CvMBlockPool::sFailCountdown = -1;
    EXPECT_EQ(CvFailed(), r.failAfter >= 0);
    CvClearError();
    EXPECT_EQ(f->mSide != nullptr, r.record);
    EXPECT_EQ(f->CornerNormals() != nullptr, r.holdsNormals);
    EXPECT_EQ(f->LineRefs() != nullptr, r.holdsList);
    EXPECT_EQ(f->HasSideFields(), r.holdsNormals || r.holdsList);

    // A copy onto a face with normals of its own.
    CvMFace target;
    auto* block = static_cast<CvMCornerNormals*>(CvMBlockPool::AllocFaceNormals());
    ASSERT_NE(block, nullptr);
    *block = CvMCornerNormals{};
    block->mNormal[2] = CvVec3{1, 0, 0};
    ASSERT_TRUE(target.SetCornerNormals(block));
    ASSERT_TRUE(f->CopyTo(&target));
    ASSERT_NE(target.CornerNormals(), nullptr);
    ExpectVec(target.CornerNormals()->mNormal[2], r.holdsNormals ? CvVec3{0, 0, 0} : CvVec3{1, 0, 0}, 0.0);
    EXPECT_EQ(target.LineRefs() != nullptr, r.holdsList);

    // Given back, the record stays and holds nothing: a copy makes none.
    if (r.holdsList) {
      delete f->TakeLineRefs();
      ASSERT_TRUE(inner->SetRefItem(nullptr));
    }
    if (CvMCornerNormals* held = f->CornerNormals()) {
      ASSERT_TRUE(f->SetCornerNormals(nullptr));
      CvMBlockPool::FaceNormalPool().Release(held);
    }
    EXPECT_EQ(f->mSide != nullptr, r.record);
    EXPECT_FALSE(f->HasSideFields());
    CvMFace plain;
    ASSERT_TRUE(f->CopyTo(&plain));
    EXPECT_EQ(plain.mSide, nullptr);
    EXPECT_TRUE(m.CheckAll(0));
  }
  EXPECT_FALSE(CvFailed());
}

TEST_F(FaceTest, DeleteRemovesReferencedLines) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  CvMVertex* p = m.AddVertex(CvVec3{0.2, 0.2, 0});
  CvMVertex* q = m.AddVertex(CvVec3{0.3, 0.3, 0});
  CvMLine* inner = m.AddLine(p, q);
  ASSERT_TRUE(f->AddLineRef(inner, nullptr));
  EXPECT_EQ(f->Delete(2), &m.mUndoFaces);
  EXPECT_TRUE(inner->IsDeleted());
  EXPECT_EQ(inner->RefItem(), nullptr);
  EXPECT_TRUE(p->IsDeleted());
  EXPECT_EQ(f->LineRefs()->CountElements(), 0);
  EXPECT_EQ(m.CountLines(), 3);
  EXPECT_TRUE(m.CheckAll(0));
}

TEST_F(FaceTest, BackupCopiesWhatLineReferencesTouch) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  CvMVertex* p = m.AddVertex(CvVec3{0.2, 0.2, 0});
  CvMVertex* q = m.AddVertex(CvVec3{0.3, 0.3, 0});
  CvMVertex* partner = m.AddVertex(CvVec3{-0.2, 0.2, 0});
  p->mPartner = partner;
  CvMLine* inner = m.AddLine(p, q);
  ASSERT_TRUE(f->AddLineRef(inner, nullptr));
  m.CloseEdit();
  f->SaveUndoCopy();
  EXPECT_EQ(m.mUndoFaces.CountElements(), 1);
  EXPECT_EQ(m.mUndoLines.CountElements(), 1);
  EXPECT_EQ(m.mUndoVertices.CountElements(), 3);  // both ends and the partner
  EXPECT_EQ(inner->mUndoState, kCvMBackedUp);
}

TEST_F(FaceTest, GroupsAndFaceQueries) {
  TestMesh m;
  Fixture fx = fixtures::QuadWithDiagonal(m);
  CvMGroup* g = m.AddGroup();
  CvMGroup* root = m.AddGroup();
  EXPECT_EQ(g->FindRoot(), g);
  g->mParentGroup = root;
  EXPECT_EQ(g->FindRoot(), root);
  CvMFace* f = fx.f[0];
  EXPECT_EQ(f->GetCommonGroup(), nullptr);
  f->SetGroup(g);
  EXPECT_EQ(f->GetCommonGroup(), g);
  EXPECT_EQ(f->CountHiddenLines(), 1);
  EXPECT_FALSE(f->AllLinesSelected());
  EXPECT_FALSE(f->AllCornersOnCentrePlane());
  m.CloseEdit();
  g->SaveUndoCopy();
  g->SaveUndoCopy();
  EXPECT_EQ(m.mUndoGroups.CountElements(), 1);
  root->Delete();
  EXPECT_EQ(root->mUndoState, kCvMDeleted);
  CvMGroup loose;
  loose.mUndoState = kCvMUnchanged;
  EXPECT_TRUE(EndsFatally([&] { loose.SaveUndoCopy(); }));
}

TEST_F(FaceTest, CheckReportsBrokenWinding) {
  TestMesh m;
  Fixture fx = fixtures::TwoTriangles(m);
  CvMFace* f = fx.f[0];
  CvMLine* l[3];
  f->GetLines(l);
  CvMFace* saved = l[1]->mFaceA == f ? l[1]->mFaceA : l[1]->mFaceB;
  CvMFace** side = l[1]->mFaceA == f ? &l[1]->mFaceA : &l[1]->mFaceB;
  *side = nullptr;
  CvMCheckReport report;
  EXPECT_FALSE(f->CheckTopology(1, &report));
  EXPECT_NE(report.mText.find("face"), std::string::npos);
  *side = saved;
  EXPECT_TRUE(f->CheckTopology(1));
}

}  // namespace face_test
