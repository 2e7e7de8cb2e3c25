// The bone object's skin lists after the skins changed: poses put back
// after a reshaping, the skin index of every skin vertex, merging a second
// body's skins, and rebuilding the lists after skin vertices were deleted.
#include <algorithm>
#include <cmath>
#include <new>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMMorph.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"

namespace {

constexpr const char* kSource = "CvMBoneObj";

}  // namespace

void CvMBoneObj::ApplyPose(const CvMPose& pose, const std::vector<double>* twists) {
  if (mBones == nullptr) return;
  int signature[kCvSignatureInts];
  BuildSignature(signature);
  if (!CompareSkeletonSignatures(signature, pose.GetSignature())) {
    CvSetSoftError();
    return;
  }
  BeginEdit();
  if (CvPending()) return;
  const CvArray<CvMPoseBone>& list = pose.GetBoneList();
  const int n = std::min(list.mCount, mBones->mCount);
  for (int i = 0; i < n; ++i) {
    CvMBoneRecord& r = mBones->mItems[i];
    if (r.mLine == nullptr) continue;
    for (CvMVertex* joint : {r.mLine->mV0, r.mLine->mV1}) {
      joint->SaveUndoCopy();
      if (CvPending()) return;
    }
    r.mLine->mV0->SetPosition(list[i].mHead);
    r.mLine->mV1->SetPosition(list[i].mTail);
    if (twists != nullptr && i < static_cast<int>(twists->size())) r.mTwist = (*twists)[static_cast<size_t>(i)];
  }
  Deform(2);
  if (!CvPending()) RefreshSkin();
}
