// The skeleton fixture of the bone tests: a group owning one bone object,
// with joints and bones made on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"

class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvInitPartFlagTable();
    CvMBoneObjInstall();
    mGroup = std::make_unique<CvMGroupObj>();
    mBone = new CvMBoneObj();
    mGroup->AddChild(mBone);
  }
  void TearDown() override { CvClearError(); }

  CvMVertex* Joint(double x, double y, double z = 0) { return mBone->NewVertexAt(CvVec3{x, y, z}); }
  CvMLine* Bone(CvMVertex* a, CvMVertex* b) { return mBone->ConnectVertices(a, b); }
  // The place of the line's bone record in the bone list; -1 for none.
  int Index(CvMLine* line) {
    CvMBoneRecord* r = mBone->FindBoneRecord(line);
    return r == nullptr ? -1 : static_cast<int>(r - mBone->GetBones()->mItems);
  }

  std::unique_ptr<CvMGroupObj> mGroup;
  CvMBoneObj* mBone = nullptr;
};
