// The body wizard's fitting steps on our human template (the build writes
// it with its feature list): colour kinds of the template's faces, the
// named joints, the figure scaled to the points' height, the ends and hems
// fitted to their points, the face parts' shapes kept, the regions bound
// again, and the refusal of figures that lack what a step needs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMVecOps.h"
#include "core/CvQFile.h"
#include "formats/CvQFileFeature.h"
#include "scene/CvMDocObj.h"
#include "tests/anim/HumanBodySupport.h"

namespace bone_obj_wizard_fit_test {

// The template's picture: 300 pixels per unit, feet at row 570, x = 0 at
// column 300.
CvVec3 FromPixels(uint32_t w) {
  return CvVec3{(CvFeaturePixelX(w) - 300) / 300.0, (570 - CvFeaturePixelY(w)) / 300.0, 0.0};
}

CvVec3 Mid(const CvVec3& a, const CvVec3& b) { return cvm::Scale(cvm::Add(a, b), 0.5); }

double Distance2D(const CvVec3& a, const CvVec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

class WizardFit : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvMBoneObjInstall();
    const std::filesystem::path path = MORVEX_BODY_TEMPLATE;
    CvQFile in(path, CvQFile::kModeRead);
    int version = 0;
    in.ReadInt(version);
    in.mVersion = version;
    doc.Read(in);
    ASSERT_FALSE(CvFailed());
    bone = FindBoneObject(&doc);
    ASSERT_NE(bone, nullptr);
    ASSERT_TRUE(bone->IsBound());
    // The list as the user would enter it: every point where the list
    // puts it on the picture.
    bone->ResetFeatures();
    ASSERT_EQ(CvReadFeatureFile(CvFeatureFileFor(path), bone), kCvFeatureFileWhole);
    for (int i = 0; i < bone->mFeatureCount[0]; ++i) bone->mFeaturePos[0][i] = FromPixels(bone->mFeaturePixel[0][i]);
    bone->mFeatureInput[0] = 0;
  }
  void TearDown() override { CvClearError(); }

  CvVec3& Feature(int kind) { return bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]]; }

  // The planar centre of the kind's outline group (bone frame).
  CvVec3 GroupCentre(int kind) {
    CvVec3 c{0, 0, 0};
    EXPECT_TRUE(humanbody::OutlineCentre(bone, &doc, kind, &c)) << kind;
    return c;
  }

  std::vector<CvMFace*> SkinFaces() {
    std::vector<CvMFace*> out;
    for (CvMObject* child : bone->GetParent()->mChildren) {
      if (child == bone) continue;
      for (CvMFace* f : *static_cast<CvMMeshObj*>(child)->GetFaceList()) out.push_back(f);
    }
    return out;
  }

  CvMDocObj doc;
  CvMBoneObj* bone = nullptr;
};

TEST_F(WizardFit, TheTemplatesFacesTakeTheColourKindsOfTheirMaterials) {
  // Read from the file, no face has a kind yet.
  int counts[2] = {0, 0};
  for (CvMFace* f : SkinFaces()) EXPECT_EQ(f->mColourKind, -1);
  bone->ClassifyTemplateLines(&doc);
  ASSERT_FALSE(CvFailed());
  int others = 0;
  for (CvMFace* f : SkinFaces()) {
    if (f->mColourKind == 23) {
      ++counts[0];
    } else if (f->mColourKind == 21) {
      ++counts[1];
    } else {
      ++others;
    }
  }
  // Four magenta face parts; the red hair tip, the 48 faces of the red
  // hair cap and the 48 of the head, which is red for the red head bone to
  // take it; the skin colour is no mark.
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[1], 97);
  EXPECT_GT(others, 100);
  // The region binding reads them again, from the materials as they are.
  for (CvMFace* f : SkinFaces()) f->mColourKind = -1;
  bone->RebuildOutlineKinds(false, true);
  ASSERT_FALSE(CvFailed());
  int magenta = 0;
  for (CvMFace* f : SkinFaces()) magenta += f->mColourKind == 23 ? 1 : 0;
  EXPECT_EQ(magenta, 4);
  // ... and leaves nothing of the skin selected.
  for (CvMObject* child : bone->GetParent()->mChildren) {
    for (CvMVertex* v : *static_cast<CvMMeshObj*>(child)->GetVertexList()) {
      EXPECT_EQ(v->mFlags & kCvVtxSelected, 0u);
    }
  }
}

TEST_F(WizardFit, TheTopJointsStartFromTheHighestTip) {
  ASSERT_TRUE(bone->FindTopJoints(1));
  ASSERT_NE(bone->mHumanJoints[kHjHeadTop], nullptr);
  EXPECT_DOUBLE_EQ(bone->mHumanJoints[kHjHeadTop]->mPos.y, 1.8);
  EXPECT_DOUBLE_EQ(bone->mHumanJoints[kHjNeck]->mPos.y, 1.55);
  // The head only: the rest is not looked for.
  EXPECT_EQ(bone->mHumanJoints[kHjChest], nullptr);
  ASSERT_TRUE(bone->FindTopJoints(0));
  for (int j = 0; j < kHumanJointCount; ++j) EXPECT_NE(bone->mHumanJoints[j], nullptr) << j;
  EXPECT_GT(bone->mHumanJoints[kHjRightHand]->mPos.x, 0.8);
  EXPECT_LT(bone->mHumanJoints[kHjLeftToe]->mPos.x, 0.0);
}

TEST_F(WizardFit, TheFigureTakesTheHeightOfThePointsWhichKeepTheirPlaces) {
  // The user's figure is 1.2 times the template's size.
  for (int i = 0; i < bone->mFeatureCount[0]; ++i) {
    CvVec3& p = bone->mFeaturePos[0][i];
    p = CvVec3{p.x * 1.2, p.y * 1.2, 0.0};
  }
  const CvVec3 head = Feature(kFkHeadTop);
  // Still entering: refused, nothing scaled.
  bone->mFeatureInput[0] = 1;
  bone->PrepareFeatureFit(&doc);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  CvClearError();
  CvMatrix m;
  bone->GetParent()->GetTransform(m);
  EXPECT_DOUBLE_EQ(m.m[0], 1.0);

  // The skeleton's height: head top to the middle of the toe tips.
  ASSERT_TRUE(bone->FindTopJoints(0));
  const CvVec3 toes = Mid(bone->mHumanJoints[kHjRightToe]->mPos, bone->mHumanJoints[kHjLeftToe]->mPos);
  const CvVec3 top = bone->mHumanJoints[kHjHeadTop]->mPos;
  const double hs = std::sqrt(cvm::Len2(cvm::Sub(top, toes)));
  const double hf = std::sqrt(cvm::Len2(cvm::Sub(head, Mid(Feature(kFkRightToe), Feature(kFkLeftToe)))));
  bone->mFeatureInput[0] = 0;
  bone->PrepareFeatureFit(&doc);
  ASSERT_FALSE(CvFailed());
  bone->GetParent()->GetTransform(m);
  EXPECT_NEAR(m.m[0], hf / hs, 1e-12);
  EXPECT_NEAR(m.m[5], hf / hs, 1e-12);
  // The points keep their places in the world: in the grown figure's frame
  // they lie nearer its origin by the same ratio.
  EXPECT_NEAR(Feature(kFkHeadTop).y, head.y * hs / hf, 1e-9);
}

TEST_F(WizardFit, EndsHemsAndHairMoveOntoTheirPoints) {
  // The user's points lie off the template's outlines.
  const int kinds[] = {50, 52, 60, 62, 74, 100};
  for (int kind : kinds) {
    for (int k : {kind, kind + 1}) Feature(k) = CvVec3{Feature(k).x * 1.1, Feature(k).y - 0.04, 0.0};
  }
  std::vector<double> before;
  for (int kind : kinds) before.push_back(Distance2D(GroupCentre(kind), Mid(Feature(kind), Feature(kind + 1))));
  bone->SetRedInfluenceMode(1);
  bone->FitSecondaryFeatures(&doc);
  bone->SetRedInfluenceMode(0);
  ASSERT_FALSE(CvFailed());
  for (size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(kinds[i]);
    const double after = Distance2D(GroupCentre(kinds[i]), Mid(Feature(kinds[i]), Feature(kinds[i] + 1)));
    EXPECT_GT(before[i], 0.03);
    EXPECT_LT(after, before[i] * 0.25);
  }
}

TEST_F(WizardFit, TheFacePartsShapesAreKeptAboutTheirCentres) {
  bone->ClassifyTemplateLines(&doc);
  bone->FitSkinToFeatures(&doc);
  ASSERT_FALSE(CvFailed());
  // Each face part is one small triangle: three offsets about its box
  // centre, the eyes 0.015 wide on each side.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CvArray<CvVec3>& shape = bone->mFacePartShapes[i];
    ASSERT_EQ(shape.mCount, 3);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const CvVec3& p : shape) {
      lo = std::fmin(lo, p.x);
      hi = std::fmax(hi, p.x);
    }
    EXPECT_NEAR(lo, -hi, 1e-9);
    if (i < 3) {
      EXPECT_NEAR(hi, 0.015, 1e-9);
    }
  }
}

TEST_F(WizardFit, TheRegionFitLeavesAFaceWithoutARedOutlineWhereItIs) {
  // The face points off the template's face parts.
  for (int k = 4; k <= 8; ++k) Feature(k) = CvVec3{Feature(k).x * 1.3, Feature(k).y - 0.02, 0.0};
  ASSERT_TRUE(bone->FindTopJoints(0));
  CvMLine* head = bone->mHumanJoints[kHjHeadTop]->LineTo(bone->mHumanJoints[kHjNeck]);
  ASSERT_NE(head, nullptr);
  // Without a red bone there is no region; with the head bone red but no
  // red outline on the skin the region has no extent to remap.
  for (bool red : {false, true}) {
    SCOPED_TRACE(red);
    if (red) {
      humanbody::Colour(head, 255, 0, 0);
      bone->ClassifyTemplateLines(&doc);
      bone->Rebuild();
      ASSERT_FALSE(CvFailed());
    }
    std::vector<CvVec3> before;
    for (CvMFace* f : SkinFaces()) {
      CvMVertex* c[3];
      f->GetCorners(c);
      before.push_back(c[0]->mPos);
    }
    bone->ClassifyTemplateLines(&doc);
    bone->FitOutlineToFeatures(&doc);
    ASSERT_FALSE(CvFailed());
    size_t i = 0;
    for (CvMFace* f : SkinFaces()) {
      CvMVertex* c[3];
      f->GetCorners(c);
      ASSERT_TRUE(std::isfinite(c[0]->mPos.x) && std::isfinite(c[0]->mPos.y));
      EXPECT_NEAR(c[0]->mPos.x, before[i].x, 1e-12);
      EXPECT_NEAR(c[0]->mPos.y, before[i].y, 1e-12);
      ++i;
    }
  }
}

TEST(WizardFitRefusals, AFigureWithoutWhatAStepNeedsIsRefused) {
  CvClearError();
  // A human skeleton never set up: no skin, no lists.
  humanbody::HumanSkeleton bare;
  struct Step {
    const char* name;
    void (*run)(CvMBoneObj*);
  };
  const Step steps[] = {
      {"classify", [](CvMBoneObj* b) { b->ClassifyTemplateLines(nullptr); }},
      {"secondary", [](CvMBoneObj* b) { b->FitSecondaryFeatures(nullptr); }},
      {"skin", [](CvMBoneObj* b) { b->FitSkinToFeatures(nullptr); }},
      {"outline", [](CvMBoneObj* b) { b->FitOutlineToFeatures(nullptr); }},
      {"kinds", [](CvMBoneObj* b) { b->RebuildOutlineKinds(false, true); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.run(bare.bone);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
    CvClearError();
  }
  // A bone object outside a group cannot be scaled to the points.
  CvMBoneObj loose;
  loose.PrepareFeatureFit(nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  CvClearError();
  // A skeleton that is not human has no top joints.
  CvMVertex* a = loose.NewVertexAt({0, 0, 0});
  CvMVertex* b = loose.NewVertexAt({0, 1, 0});
  CvMVertex* c = loose.NewVertexAt({0, 2, 0});
  loose.ConnectVertices(a, b);
  loose.ConnectVertices(b, c);
  EXPECT_TRUE(loose.FindTopJoints(1));
  CvClearError();
  EXPECT_FALSE(loose.FindTopJoints(0));
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  CvClearError();
  // A pending failure is left alone: the step does nothing.
  CvOutOfMemory();
  EXPECT_FALSE(bare.bone->FindTopJoints(0));
  EXPECT_EQ(gGlobals.mErrorCode, 1);
  CvClearError();
}

}  // namespace bone_obj_wizard_fit_test
