// The scene's boolean of two selected objects (operand order, symmetric
// operands, groups, refusals, undo) and the element delete, copy and cut
// into the object clipboard.
#include <cmath>

#include "SceneTestUtil.h"
#include "mesh/MeshMeasures.h"
#include "core/CvHost.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "support/DocSteps.h"

namespace doc_obj_bool_test {

using DocBoolTest = SceneTest;

using testsupport::Meshes;
using testsupport::Settle;

// A box with outward faces, at `at` in the parent.
CvMMeshObj* AddBox(CvMGroupObj* parent, CvVec3 lo, CvVec3 hi, CvVec3 at = {0, 0, 0}) {
  auto* mesh = new SceneMesh();
  mesh->MakeBox(lo, hi, false);
  if (SignedVolume(*mesh) < 0) mesh->FlipAllFaces();
  mesh->EndEdit(false);
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.m[12] = at.x;
  t.m[13] = at.y;
  t.m[14] = at.z;
  mesh->SetTransform(t);
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

TEST_F(DocBoolTest, DifferenceTakesTheLaterObjectFromTheEarlierAndUndoBringsBothBack) {
  CvMDocObj doc;
  CvMMeshObj* a = AddBox(&doc, {0, 0, 0}, {2, 2, 2});
  CvMMeshObj* b = AddBox(&doc, {0, 0, 0}, {2, 1, 1}, {1, 0.5, 0.5});  // placed by its transform
  Settle(doc);
  b->SetSelected(true);
  a->SetSelected(true);  // a later: b minus a
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.BooleanSelected(1); }));
  std::vector<CvMMeshObj*> meshes = Meshes(doc);
  ASSERT_EQ(meshes.size(), 1u);
  // b covers x 1..3, y 0.5..1.5, z 0.5..1.5; a takes away x 1..2.
  EXPECT_NEAR(SignedVolume(*meshes[0]), 1.0, 1e-5);
  EXPECT_EQ(meshes[0]->GetUndoState(), 1);

  // The objects come back as they were (their clones take their places).
  doc.UndoRedo(false);
  const SceneSnapshot after = SceneSnapshot::Take(doc);
  ASSERT_EQ(after.nodes.size(), before.nodes.size());
  for (size_t i = 0; i < before.nodes.size(); ++i) {
    EXPECT_EQ(after.nodes[i].depth, before.nodes[i].depth);
    EXPECT_EQ(after.nodes[i].positions, before.nodes[i].positions);
    EXPECT_EQ(after.nodes[i].faces, before.nodes[i].faces);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(after.nodes[i].m[k], before.nodes[i].m[k], 1e-12);
  }
}

TEST_F(DocBoolTest, TheRandomShiftComesFromTheHost) {
  // The host's source decides the shift; the result does not depend on it.
  for (int seed : {0, 7, 32767}) {
    int asked = 0;
    CvGetHost().random = [&] {
      ++asked;
      return (seed + 97 * asked) & 0x7fff;
    };
    CvMDocObj doc;
    CvMMeshObj* a = AddBox(&doc, {0, 0, 0}, {2, 2, 2});
    CvMMeshObj* b = AddBox(&doc, {0, 0, 0}, {2, 2, 2}, {1, 0, 0});  // faces touching in two planes
    Settle(doc);
    a->SetSelected(true);
    b->SetSelected(true);
    ASSERT_TRUE(RunCommand(doc, [&] { doc.BooleanSelected(0); }));
    EXPECT_GE(asked, 3) << seed;
    std::vector<CvMMeshObj*> meshes = Meshes(doc);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_NEAR(SignedVolume(*meshes[0]), 12.0, 1e-3) << seed;
  }
  CvResetHost();
}

TEST_F(DocBoolTest, UnionOfAGroupMergesItsMeshesAndDropsTheGroup) {
  CvMDocObj doc;
  CvMGroupObj* group = AddGroup(&doc);
  AddBox(group, {0, 0, 0}, {1, 1, 1});
  AddBox(group, {3, 0, 0}, {4, 1, 1});
  AddBox(group, {6, 0, 0}, {7, 1, 1});
  CvMMeshObj* bar = AddBox(&doc, {0.5, 0.25, 0.25}, {6.5, 0.75, 0.75});
  Settle(doc);
  group->SetSelected(true);
  bar->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.BooleanSelected(0); }));
  std::vector<CvMMeshObj*> meshes = Meshes(doc);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0]->GetParent(), &doc);
  // Three unit boxes and the bar's 6 x 0.25, less its 2 x 0.25 inside them.
  EXPECT_NEAR(SignedVolume(*meshes[0]), 3.0 + 1.5 - 0.5, 1e-5);
  for (CvMObject* c : doc.mChildren) EXPECT_NE(c->GetKind(), kCvObjGroup);
}

TEST_F(DocBoolTest, NotTwoUsableObjectsIsRefusedBeforeAnythingChanges) {
  CvMDocObj doc;
  CvMMeshObj* a = AddBox(&doc, {0, 0, 0}, {1, 1, 1});
  CvMMeshObj* b = AddBox(&doc, {0.5, 0, 0}, {1.5, 1, 1});
  CvMMeshObj* c = AddBox(&doc, {0.5, 0.5, 0}, {1.5, 1, 1});
  Settle(doc);
  CvMObject* const one[] = {a, nullptr, nullptr};
  CvMObject* const three[] = {a, b, c};
  for (CvMObject* const* selection : {one, three}) {
    doc.SetAllObjectsSelected(false);
    for (int i = 0; i < 3; ++i) {
      if (selection[i] != nullptr) selection[i]->SetSelected(true);
    }
    const SceneSnapshot before = SceneSnapshot::Take(doc);
    doc.CommitUndoPoint(false);
    doc.BooleanSelected(0);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrBooleanHelp);
    CvClearError();
    doc.SetOperationOpen(false);
    ExpectSameScene(before, SceneSnapshot::Take(doc));
  }
}

TEST_F(DocBoolTest, SymmetricLaterOperandGoesFirstWithTheReversedDifference) {
  CvMDocObj doc;
  CvMMeshObj* box = AddBox(&doc, {-2, -2, 0}, {2, 2, 4});
  auto* sphere = new SceneMesh();
  sphere->MakeSphere({-1, -1, -1}, {0, 1, 1}, true, 12);
  sphere->EndEdit(false);
  ASSERT_TRUE(doc.AddChild(sphere));
  Settle(doc);
  box->SetSelected(true);
  sphere->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.BooleanSelected(1); }));
  std::vector<CvMMeshObj*> meshes = Meshes(doc);
  ASSERT_EQ(meshes.size(), 1u);
  // The result is built from the sphere's operand and keeps its stored
  // half: the marked faces of its mirror half are gone again, its centre
  // vertices are back on the plane.
  EXPECT_EQ(meshes[0], sphere);
  EXPECT_EQ(sphere->GetSymmetric(), 1);
  int centre = 0, temporary = 0;
  for (CvMVertex* v : *sphere->mVertices) {
    centre += (v->mFlags & kCvVtxCentre) ? 1 : 0;
    temporary += (v->mFlags & 0x20) ? 1 : 0;
    if (v->mFlags & kCvVtxCentre) {
      EXPECT_EQ(v->mPos.x, 0.0);
    }
  }
  EXPECT_GT(centre, 0);
  EXPECT_EQ(temporary, 0);
}

TEST_F(DocBoolTest, ElementCopyCutAndDelete) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    CvMDocObj doc;
    CvMMeshObj* a = AddBox(&doc, {0, 0, 0}, {1, 1, 1}, {5, 0, 0});
    CvMMeshObj* b = AddBox(&doc, {0, 0, 0}, {1, 1, 1}, {0, 7, 0});
    Settle(doc);
    // Select the faces of the side x = 1 of both boxes.
    for (CvMMeshObj* m : {a, b}) {
      for (CvMVertex* v : *m->mVertices) {
        if (v->mPos.x == 1.0) v->mFlags |= kCvVtxSelected;
      }
      for (CvMLine* l : *m->mLines) {
        if (l->mV0->mPos.x == 1.0 && l->mV1->mPos.x == 1.0) l->mFlags |= kCvLineSelected;
      }
      m->InvalidateSelectionCache();
    }
    const int faces = a->mFaces->CountElements();
    ASSERT_TRUE(RunCommand(doc, [&] { doc.EditSelectedElements(mode); }));
    CvMClipboard& clip = CvMClipboard::Get();
    if (mode == 0) {
      EXPECT_EQ(clip.GetObjectCount(), 0);
    } else {
      ASSERT_EQ(clip.GetObjectCount(), 2);
      CvArray<CvMObject*> copies(2);
      clip.GetObjects(copies);
      for (int i = 0; i < 2; ++i) {
        auto* copy = static_cast<CvMMeshObj*>(copies[i]);
        EXPECT_EQ(copy->mFaces->CountElements(), 2);
        EXPECT_FALSE(copy->HasSelectedVertices());
        CvMObject* source = i == 0 ? static_cast<CvMObject*>(a) : b;
        EXPECT_NEAR(Translation(copy).x, Translation(source).x, 1e-12);
        EXPECT_NEAR(Translation(copy).y, Translation(source).y, 1e-12);
      }
    }
    const int expected = mode == 1 ? faces : faces - 2;
    EXPECT_EQ(a->mFaces->CountElements(), expected);
    EXPECT_EQ(b->mFaces->CountElements(), expected);
    CvMClipboard::Get().Clear();
  }
}

TEST_F(DocBoolTest, ClearingPartnersOfAnObjectAndOfItsCopy) {
  CvMDocObj doc;
  CvMMeshObj* a = AddBox(&doc, {0, 0, 0}, {1, 1, 1});
  CvMMeshObj* b = AddBox(&doc, {2, 0, 0}, {3, 1, 1});
  Settle(doc);
  // Each corner of a paired with the corner of b in the same place in the
  // list; one corner of b paired with itself.
  auto pairUp = [&] {
    std::vector<CvMVertex*> va, vb;
    for (CvMVertex* v : *a->mVertices) va.push_back(v);
    for (CvMVertex* v : *b->mVertices) vb.push_back(v);
    for (size_t i = 0; i + 1 < va.size(); ++i) {
      va[i]->mPartner = vb[i];
      vb[i]->mPartner = va[i];
    }
    vb.back()->mPartner = vb.back();
  };
  auto linked = [](CvMMeshObj* m) {
    int n = 0;
    for (CvMVertex* v : *m->mVertices) n += v->mPartner != nullptr ? 1 : 0;
    return n;
  };
  pairUp();
  const int pairs = linked(a);
  ASSERT_EQ(pairs, 7);

  // A copy leaves its source's partners alone.
  CvMObject* copy = a->Clone();
  ASSERT_NE(copy, nullptr);
  doc.ClearPartnersRec(copy, false);
  EXPECT_EQ(linked(static_cast<CvMMeshObj*>(copy)), 0);
  EXPECT_EQ(linked(a), pairs);
  EXPECT_EQ(linked(b), pairs + 1);
  delete copy;

  // An object of the scene takes its partners' links with it, and undo
  // gives them back.
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ClearPartnersRec(a, true); }));
  EXPECT_EQ(linked(a), 0);
  EXPECT_EQ(linked(b), 1);  // the one paired with itself
  doc.UndoRedo(false);
  EXPECT_EQ(linked(a), pairs);
  EXPECT_EQ(linked(b), pairs + 1);
  for (CvMVertex* v : *a->mVertices) {
    if (v->mPartner != nullptr) {
      EXPECT_EQ(v->mPartner->mPartner, v);
    }
  }
}

}  // namespace doc_obj_bool_test
