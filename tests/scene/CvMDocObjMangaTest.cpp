// Manga mode at scene level: the merged mesh built from every mesh in world
// space with its partner links, swapped in and dropped again, paired with
// the partners handed back to the source meshes; a manga document saved as
// the grid plus one merged mesh that reads back; the manga clipboard copy.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "SceneTestUtil.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"
#include "tests/core/RecordBytes.h"
#include "tests/mesh/MangaDrawing.h"

namespace doc_obj_manga_test {

using recordbytes::Bytes;
using recordbytes::ReadBytesWith;
using recordbytes::WriteBytes;

// The face drawing split in two meshes: the outline and the left eye in
// one, the right eye in the other (inside a group), each moved by a shift
// and back by its transform, so that world positions are the drawn ones.
struct SplitFace {
  CvMMeshObj* left = nullptr;
  CvMMeshObj* right = nullptr;
  std::vector<CvMVertex*> v;  // by drawing index, in their own meshes
};

CvMMeshObj* AddDrawing(CvMGroupObj* parent, const std::vector<CvVec3>& points,
                       const std::vector<std::pair<int, int>>& lines, CvVec3 shift, std::vector<CvMVertex*>* out) {
  auto* mesh = new SceneMesh();
  std::vector<CvVec3> moved;
  for (const CvVec3& p : points) moved.push_back({p.x - shift.x, p.y - shift.y, p.z - shift.z});
  *out = manga::Draw(*mesh, moved, lines);
  mesh->SetTransform(Shift(shift));
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

SplitFace AddSplitFace(CvMDocObj& doc) {
  SplitFace f;
  std::vector<CvMVertex*> l;
  std::vector<CvMVertex*> r;
  f.left = AddDrawing(&doc,
                      {{0, 2, 0}, {-1, 1.5, 0}, {1, 1.5, 0}, {-1.2, 0, 0}, {1.2, 0, 0}, {0, -1, 0}, {-0.7, 0.8, 0},
                       {-0.3, 0.8, 0}},
                      {{0, 1}, {1, 3}, {3, 5}, {0, 2}, {2, 4}, {4, 5}, {6, 7}}, {-3, 1, 0}, &l);
  CvMGroupObj* group = AddGroup(&doc);
  f.right = AddDrawing(group, {{0.3, 0.8, 0}, {0.7, 0.8, 0}}, {{0, 1}}, {4, 0, 2}, &r);
  f.v = l;
  f.v.push_back(r[0]);
  f.v.push_back(r[1]);
  return f;
}

int CountVertices(CvMMeshObj* m) { return m->mVertices->CountElements(); }

class MangaSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    mSavedVersion = recordbytes::StreamVersion();
    recordbytes::StreamVersion() = -5;
    CvMClipboard::Get().mMangaOutlineFlag = 0;
    CvMClipboard::Get().mMangaOutlineWidth = 0.5;
    mDoc.SetMangaMode(true);
  }
  void TearDown() override {
    recordbytes::StreamVersion() = mSavedVersion;
    SceneTest::TearDown();
  }
  int mSavedVersion = 0;
  CvMDocObj mDoc;
};

TEST_F(MangaSceneTest, TheMergedMeshIsAWorldCopyLinkedToItsSources) {
  SplitFace f = AddSplitFace(mDoc);
  // A partner pair across the two meshes.
  f.v[6]->mPartner = f.v[9];
  f.v[9]->mPartner = f.v[6];
  std::vector<CvMObject*> before(mDoc.mChildren.begin(), mDoc.mChildren.end());

  mDoc.BuildMangaMeshChecked();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  CvMMeshObj* merged = mDoc.GetMangaMesh();
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(CountVertices(merged), 10);
  EXPECT_TRUE(mDoc.MangaMeshHasUnpaired());
  // Each source vertex names its copy and the copy names it back, at the
  // world position of the drawing.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    CvMVertex* copy = static_cast<CvMVertex*>(f.v[i]->mCopy);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(merged->HasCurrentEditStamp(nullptr, nullptr, copy));
    EXPECT_EQ(copy->mCopy, f.v[i]);
    CvMObject* owner = i >= 8 ? f.right : f.left;
    const CvVec3 world = WorldPoint(mDoc, owner, f.v[i]->mPos);
    EXPECT_NEAR(copy->mPos.x, world.x, 1e-12);
    EXPECT_NEAR(copy->mPos.y, world.y, 1e-12);
    EXPECT_NEAR(copy->mPos.z, world.z, 1e-12);
  }
  // The cross-mesh pair is a pair inside the merged mesh.
  CvMVertex* c1 = static_cast<CvMVertex*>(f.v[6]->mCopy);
  CvMVertex* c2 = static_cast<CvMVertex*>(f.v[9]->mCopy);
  EXPECT_EQ(c1->mPartner, c2);
  EXPECT_EQ(c2->mPartner, c1);
  EXPECT_EQ(f.v[6]->mPartner, f.v[9]) << "the sources keep their links";

  mDoc.SwapInMangaMesh();
  ASSERT_EQ(mDoc.GetChildCount(), 2);
  EXPECT_EQ(mDoc.mChildren[0], before[0]) << "the grid stays";
  EXPECT_EQ(mDoc.mChildren[1], merged);
  EXPECT_TRUE(mDoc.IsMangaMeshSwappedIn());
  EXPECT_EQ(mDoc.FindMeshOfElement(nullptr, nullptr, c1), merged);

  mDoc.DropMangaMesh();
  EXPECT_EQ(mDoc.GetMangaMesh(), nullptr);
  EXPECT_FALSE(mDoc.IsMangaMeshSwappedIn());
  EXPECT_FALSE(mDoc.MangaMeshHasUnpaired());
  std::vector<CvMObject*> after(mDoc.mChildren.begin(), mDoc.mChildren.end());
  EXPECT_EQ(after, before);
  for (CvMObject* child : after) EXPECT_EQ(child->GetParent(), &mDoc);
}

TEST_F(MangaSceneTest, PairingHandsThePartnersBackToTheSourceMeshes) {
  SplitFace f = AddSplitFace(mDoc);
  ASSERT_TRUE(RunCommand(mDoc, [&] {
    mDoc.EnterMangaMesh();
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }));
  CvMMeshObj* merged = mDoc.GetMangaMesh();
  ASSERT_NE(merged, nullptr);
  EXPECT_FALSE(mDoc.MangaMeshHasUnpaired());
  for (auto [a, b] : manga::FacePairs()) {
    SCOPED_TRACE(testing::Message() << a << " and " << b);
    EXPECT_EQ(f.v[a]->mPartner, f.v[b]);
    EXPECT_EQ(f.v[b]->mPartner, f.v[a]);
  }
  // The merged mesh is rebuilt symmetric: each pair at (+-X, Y, Z).
  for (CvMVertex* v : *merged->mVertices) {
    ASSERT_NE(v->mPartner, nullptr);
    EXPECT_NEAR(v->mPos.x, -v->mPartner->mPos.x, 1e-9);
    EXPECT_NEAR(v->mPos.y, v->mPartner->mPos.y, 1e-9);
    EXPECT_NEAR(v->mPos.z, v->mPartner->mPos.z, 1e-9);
  }
  mDoc.DropMangaMesh();
  // The partners are part of the command: undo takes them back.
  mDoc.UndoRedo(false);
  for (CvMVertex* v : f.v) EXPECT_EQ(v->mPartner, nullptr);
}

TEST_F(MangaSceneTest, AMangaDocumentSavesTheGridAndOneMergedMesh) {
  SplitFace f = AddSplitFace(mDoc);
  for (auto [a, b] : manga::FacePairs()) {
    f.v[a]->mPartner = f.v[b];
    f.v[b]->mPartner = f.v[a];
  }
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "while the merged mesh is shown" : "plain");
    if (swapped) {
      mDoc.BuildMangaMeshChecked();
      mDoc.SwapInMangaMesh();
      ASSERT_EQ(mDoc.GetChildCount(), 2);
    }
    const Bytes written = WriteBytes([&](CvQFile& file) { mDoc.Write(file); });
    ASSERT_EQ(gGlobals.mErrorState, 0);
    // The document keeps its own meshes; nothing stays swapped in.
    EXPECT_EQ(mDoc.GetChildCount(), 3);
    EXPECT_EQ(mDoc.GetMangaMesh(), nullptr);
    EXPECT_FALSE(mDoc.IsMangaMeshSwappedIn());
    EXPECT_EQ(f.v[6]->mPartner, f.v[9]);

    CvMDocObj back;
    ASSERT_EQ(ReadBytesWith(written, [&](CvQFile& file) { back.Read(file); }), 0);
    EXPECT_TRUE(back.IsMangaMode());
    ASSERT_EQ(back.GetChildCount(), 2);
    CvMMeshObj* mesh = dynamic_cast<CvMMeshObj*>(back.mChildren[1]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(CountVertices(mesh), 10);
    EXPECT_EQ(mesh->mLines->CountElements(), 8);
    EXPECT_EQ(mesh->AllVerticesPaired(), 1);
    // Partners read back as pairs at the drawing's mirror points.
    int centre = 0;
    for (CvMVertex* v : *mesh->mVertices) {
      CvMVertex* p = v->mPartner;
      EXPECT_EQ(p->mPartner, v);
      EXPECT_NEAR(v->mPos.x, -p->mPos.x, 1e-9);
      if (p == v) ++centre;
    }
    EXPECT_EQ(centre, 2);
  }
}

TEST_F(MangaSceneTest, ClipboardCopyCarriesTheDrawingAndItsSymmetricForm) {
  SplitFace f = AddSplitFace(mDoc);
  const std::vector<CvMObject*> before(mDoc.mChildren.begin(), mDoc.mChildren.end());
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.CopyMangaMeshToClipboard(); }));
  CvArray<CvMObject*> copied(4);
  CvMClipboard::Get().GetObjects(copied);
  ASSERT_EQ(copied.mCount, 2);
  CvMMeshObj* drawing = dynamic_cast<CvMMeshObj*>(copied[0]);
  CvMMeshObj* symmetric = dynamic_cast<CvMMeshObj*>(copied[1]);
  ASSERT_TRUE(drawing != nullptr && symmetric != nullptr);
  EXPECT_EQ(CountVertices(drawing), 10);
  for (CvMVertex* v : *drawing->mVertices) EXPECT_EQ(v->mPartner, nullptr);
  EXPECT_EQ(symmetric->GetSymmetric(), 1);
  for (CvMVertex* v : *symmetric->mVertices) {
    EXPECT_EQ(v->mPartner, nullptr);
    EXPECT_LE(v->mPos.x, 1e-12);
    EXPECT_EQ((v->mFlags & kCvVtxSelected) != 0, false);
  }
  // The scene is as it was: its own children, no partners, no merged mesh.
  EXPECT_EQ(std::vector<CvMObject*>(mDoc.mChildren.begin(), mDoc.mChildren.end()), before);
  EXPECT_EQ(mDoc.GetMangaMesh(), nullptr);
  for (CvMVertex* v : f.v) EXPECT_EQ(v->mPartner, nullptr);

  // Outside manga mode nothing is copied.
  CvMClipboard::Get().Clear();
  mDoc.SetMangaMode(false);
  mDoc.CopyMangaMeshToClipboard();
  CvArray<CvMObject*> none(4);
  CvMClipboard::Get().GetObjects(none);
  EXPECT_EQ(none.mCount, 0);
}

TEST_F(MangaSceneTest, AnEmptyDrawingCopiesNothing) {
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.CopyMangaMeshToClipboard(); }));
  CvArray<CvMObject*> copied(4);
  CvMClipboard::Get().GetObjects(copied);
  EXPECT_EQ(copied.mCount, 0);
  EXPECT_EQ(mDoc.GetMangaMesh(), nullptr);
  EXPECT_EQ(mDoc.GetChildCount(), 1);
}

TEST_F(MangaSceneTest, ADocumentDeletedWhileSwappedInDeletesEachObjectOnce) {
  auto doc = std::make_unique<CvMDocObj>();
  doc->SetMangaMode(true);
  AddSplitFace(*doc);
  doc->BuildMangaMeshChecked();
  doc->SwapInMangaMesh();
  ASSERT_EQ(doc->GetChildCount(), 2);
  doc.reset();  // the real children come back first and go with the document
  SUCCEED();
}

}  // namespace doc_obj_manga_test
