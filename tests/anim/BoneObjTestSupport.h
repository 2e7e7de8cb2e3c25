// What the bone object tests share: a group holding a skeleton and its
// skins, and an upright arm of two bones.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObjectRec.h"
#include "core/CvPrefs.h"
#include "support/VecExpect.h"
#include "tests/anim/SkeletonTestSupport.h"
#include "tests/core/RecordBytes.h"
#include "tests/view/CvQViewTestSupport.h"

namespace bonetest {

using namespace recordbytes;

using testsupport::ExpectVec;

inline CvMatrix Translation(double x, double y, double z) {
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.mFlag = 0;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

using recordbytes::VersionScope;

// A group holding a skeleton and skins. The group owns everything.
class Body : public SkeletonTest {
 protected:
  CvMMeshObj* Skin(const std::vector<CvVec3>& points) {
    auto* mesh = new CvMMeshObj();
    // New vertices go to the front of the list: add them backwards so the
    // list runs in the given order.
    for (auto it = points.rbegin(); it != points.rend(); ++it) mesh->NewVertexAt(*it);
    mGroup->AddChild(mesh);
    return mesh;
  }
  static std::vector<CvMVertex*> Vertices(CvMMeshObj* mesh) {
    std::vector<CvMVertex*> out;
    for (CvMVertex* v : *mesh->GetVertexList()) out.push_back(v);
    return out;
  }
  // Setup, rest state with radii 0.3 x length, binding.
  void Place(int mode) {
    mBone->Setup(mode);
    mBone->PrepareSkin(true);
    mBone->BindSkin();
    mBone->SetBound(1);
    ASSERT_FALSE(CvFailed());
  }
  void Commit() {
    mBone->EndEdit(false);
    for (CvMObject* c : mGroup->mChildren) {
      if (!c->IsBoneObj()) static_cast<CvMMeshObj*>(c)->EndEdit(false);
    }
  }
  void Undo() {
    mBone->ExchangeUndo(false);
    for (CvMObject* c : mGroup->mChildren) {
      if (!c->IsBoneObj()) static_cast<CvMMeshObj*>(c)->ExchangeUndo(false);
    }
  }
  void Move(CvMVertex* joint, const CvVec3& p) {
    mBone->BeginEdit();
    joint->SaveUndoCopy();
    joint->SetPosition(p);
  }
};

// An upright arm: shoulder (0,0,0), elbow (0,1,0), hand (0,2,0).
class Arm : public Body {
 protected:
  void SetUp() override {
    Body::SetUp();
    mShoulder = Joint(0, 0);
    mElbow = Joint(0, 1);
    mHand = Joint(0, 2);
    mUpper = Bone(mShoulder, mElbow);
    mLower = Bone(mElbow, mHand);
  }
  CvMVertex *mShoulder, *mElbow, *mHand;
  CvMLine *mUpper, *mLower;
};

}  // namespace bonetest
