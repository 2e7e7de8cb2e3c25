// Poses moving between the scene's skeletons: the pose clipboard, pose
// records in files, applying a pose to the bone groups (with the length
// unit and the body shape it carries), and the position and body-shape
// fixes of the skeletons.
#include <new>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"

namespace {

// Results of applying a pose: the first when no group took it, the second when some did and others
// were passed over; 0 means every group took it.
constexpr int kPoseNoneApplied = -5004;
constexpr int kPoseSomeApplied = -5005;

// The skeletons of the bound bone groups, in group order.
bool BoundSkeletons(CvMDocObj* doc, CvArray<CvMBoneObj*>& out) {
  CvArray<CvMGroupObj*> groups(4);
  doc->CollectBoneGroups(1, &groups);
  if (CvPending()) return false;
  for (CvMGroupObj* g : groups) {
    // A group without a skeleton is passed over, so the list can be shorter than the groups, or
    // empty with a true result.
    CvMBoneObj* bones = ::FindBoneObject(g);
    if (bones != nullptr && !out.Add(bones)) {
      CvOutOfMemory();
      return false;
    }
  }
  return true;
}

// Moves a failure from the pending error state to an exception, for the stream functions. The
// state is cleared first so the error is not reported twice; its own code is not carried over.
[[noreturn]] void ThrowFailed() {
  CvClearError();
  throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
}

}  // namespace

// The clipboard is cleared before anything is checked, so every early return leaves it without the
// old pose. Exactly one bound bone group is needed, since a pose describes a single skeleton.
void CvMDocObj::CopyBonePose() {
  CvMClipboard& clip = CvMClipboard::Get();
  clip.Clear();
  CvArray<CvMGroupObj*> groups(4);
  if (CollectBoneGroups(1, &groups) != 1 || CvPending()) return;
  CvMBoneObj* bones = ::FindBoneObject(groups[0]);
  if (bones == nullptr) return;
  auto* pose = new (std::nothrow) CvMPose();
  if (pose == nullptr) {
    CvOutOfMemory();
    return;
  }
  bones->CapturePose(pose);
  if (CvPending()) {
    delete pose;
    return;
  }
  // The unit travels with the pose so that a paste into a document of another unit can rescale it.
  pose->GetFixes().SetLengthUnit(mLengthUnit);
  clip.mPose = pose;
}

// An empty clipboard gives 0, the same result as a pose that every group took.
int CvMDocObj::PastePose() {
  const CvMPose* pose = CvMClipboard::Get().mPose;
  if (pose == nullptr) return 0;
  return ApplyPoseToBones(*pose, nullptr, 0);
}

// Works on a copy because the pose is rescaled and restamped with this document's unit, while the
// caller's, perhaps the clipboard's, must stay as it was.
int CvMDocObj::ApplyPoseToBones(const CvMPose& given, CvMObject* target, int mode) {
  CvMPose pose;
  pose.CopyFrom(given);
  if (CvPending()) return 0;
  const int unit = given.GetFixes().GetLengthUnit();
  // A unit of -1 means none was recorded, and the lengths are taken as they are. Otherwise, with a
  // factor of 10 here and 2 for the pose, lengths grow by 5.
  if (unit != -1 && unit != mLengthUnit) pose.Scale(GetUnitFactor(mLengthUnit) / GetUnitFactor(unit));
  pose.GetFixes().SetLengthUnit(mLengthUnit);
  const bool shaped = pose.GetFixes().GetFlag() != 0;
  // A pose that carries a body shape needs the current shape fix lifted before it is applied and
  // set again afterwards. Both steps cover all bound skeletons, even when a single target is
  // given.
  if (shaped) CancelBodyShapeFix();
  if (CvPending()) return 0;
  const int result = ApplyPoseToBoneGroups(pose, target, mode);
  if (CvPending()) return 0;
  if (shaped) FixBodyShape();
  return result;
}

// Applies the pose to the target alone, or to every bound bone group when it is null. With three
// groups of which two match, the result is kPoseSomeApplied; with no groups at all it is
// kPoseNoneApplied.
int CvMDocObj::ApplyPoseToBoneGroups(const CvMPose& pose, CvMObject* target, int mode) {
  CvArray<CvMObject*> groups(4);
  if (target != nullptr) {
    if (!groups.Add(target)) {
      CvOutOfMemory();
      return 0;
    }
  } else {
    CvArray<CvMGroupObj*> found(4);
    CollectBoneGroups(1, &found);
    if (CvPending()) return 0;
    for (CvMGroupObj* g : found) {
      if (!groups.Add(g)) {
        CvOutOfMemory();
        return 0;
      }
    }
  }
  int applied = 0;
  for (CvMObject* group : groups) {
    CvMBoneObj* bones = ::FindBoneObject(group);
    // The signature must match the skeleton's; a group that fails this is left untouched and
    // lowers the count.
    if (bones == nullptr || !bones->SignatureMatches(pose.GetSignature())) continue;
    CvBox before{}, after{};
    CvArray<CvMObject*> meshes(8);
    // Mode 1 keeps the figure's lowest point at its height, so the bounds must be taken before the
    // pose changes them. If the lowest y goes from 0 to -3, the group is moved up by 3.
    if (mode == 1) {
      CollectMeshes(group, meshes);
      if (CvPending()) return 0;
      UnionWorldBounds(meshes, before);
    }
    bones->ApplyPose(pose);
    if (CvPending()) return 0;
    if (mode == 1) {
      UnionWorldBounds(meshes, after);
      if (!before.mEmpty && !after.mEmpty) {
        MoveSelectedObjectsBy(CvVec3{0, before.mMin.y - after.mMin.y, 0}, group);
        if (CvPending()) return 0;
      }
    }
    ++applied;
  }
  SetDisplayCacheFlags(false, false, false);
  InvalidateGeometry();
  if (applied == 0) return kPoseNoneApplied;
  return applied < groups.mCount ? kPoseSomeApplied : 0;
}

// Returns -1 with nothing written unless there is exactly one bound group and it has a skeleton; a
// pending error is thrown instead.
int CvMDocObj::ExportBonePose(CvQFile& stream, bool withBodyShape, int part) {
  CvArray<CvMGroupObj*> groups(4);
  CollectBoneGroups(1, &groups);
  if (CvPending()) ThrowFailed();
  if (groups.mCount != 1) return -1;
  CvMBoneObj* bones = ::FindBoneObject(groups[0]);
  if (bones == nullptr) return -1;
  bones->ExportPose(stream, withBodyShape, part, mLengthUnit);
  return 0;
}

int CvMDocObj::ImportBonePose(CvQFile& stream, CvMObject* target, int mode) {
  CvMPose pose;
  // The pose is read in full before any skeleton is touched.
  ReadPoseFromStream(stream, &pose);
  const int result = ApplyPoseToBones(pose, target, mode);
  if (CvPending()) ThrowFailed();
  return result;
}

// Returns 0 on success, also when there are no skeletons, and 1 on failure. It stops at the first
// failure, and skeletons already done keep their fix.
int CvMDocObj::FixBodyShape() {
  CvArray<CvMBoneObj*> skeletons(4);
  if (!BoundSkeletons(this, skeletons)) return 1;
  for (CvMBoneObj* b : skeletons) {
    b->BeginEdit();
    if (CvPending()) return 1;
    b->FixBodyShape();
    if (CvPending()) return 1;
  }
  return 0;
}

int CvMDocObj::CancelBodyShapeFix() {
  CvArray<CvMBoneObj*> skeletons(4);
  if (!BoundSkeletons(this, skeletons)) return 1;
  for (CvMBoneObj* b : skeletons) {
    b->BeginEdit();
    if (CvPending()) return 1;
    b->CancelBodyShapeFix();
    // The anchor fix is applied again once the shape fix is gone, inside the same edit.
    b->ApplyAnchorFix();
    if (CvPending()) return 1;
  }
  return 0;
}

// True when at least one skeleton's state equals the flag. With one fixed and one free skeleton
// both questions answer true; with no skeletons both answer false.
bool CvMDocObj::IsBodyShapeFixed(bool flag) {
  CvArray<CvMBoneObj*> skeletons(4);
  if (!BoundSkeletons(this, skeletons)) return false;
  for (CvMBoneObj* b : skeletons) {
    if (b->IsBodyShapeFixed() == flag) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Position fixes

CvMBoneObj* CvMDocObj::FindBoneObjectIn(int scope) {
  CvArray<CvMObject*> meshes(8);
  // Scope 0 searches the whole scene, 1 what lies under the selected objects, and any other value
  // the meshes gathered by selection. The first skeleton in collection order wins.
  if (scope == 0) {
    CollectMeshes(this, meshes);
  } else if (scope == 1) {
    CvArray<CvMObject*> selected(8);
    GetSelectedObjects(selected);
    for (CvMObject* o : selected) {
      // Checked at the top of the loop so that a failure of the selection query also stops it.
      if (CvPending()) break;
      CollectMeshes(o, meshes);
    }
  } else {
    CollectMeshesWithSelection(0, meshes);
  }
  if (CvPending()) return nullptr;
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) return dynamic_cast<CvMBoneObj*>(m);
  }
  return nullptr;
}

void CvMDocObj::SelectFixed(int mode) {
  CvArray<CvMBoneObj*> skeletons(4);
  if (!BoundSkeletons(this, skeletons)) return;
  for (CvMBoneObj* b : skeletons) {
    b->SelectFixedVertices(mode);
    if (CvPending()) return;
  }
}

// Works on one skeleton only, the first found by selection. 1 means no skeleton or a failure;
// otherwise the skeleton's own result is returned, after the anchor fix has taken in the new
// positions.
int CvMDocObj::FixAbsolutePosition() {
  CvMBoneObj* bone = FindBoneObjectIn(2);
  if (bone == nullptr) return 1;
  bone->BeginEdit();
  if (CvPending()) return 1;
  const int result = bone->FixAbsolutePositions();
  if (CvPending()) return 1;
  bone->ApplyAnchorFix();
  return result;
}

int CvMDocObj::FixRelativePosition() {
  CvMBoneObj* bone = FindBoneObjectIn(2);
  if (bone == nullptr) return 1;
  bone->BeginEdit();
  if (CvPending()) return 1;
  const int result = bone->FixRelativePositions();
  if (CvPending()) return 1;
  bone->ApplyAnchorFix();
  return result;
}

int CvMDocObj::CancelPositionFixes() {
  CvMBoneObj* bone = FindBoneObjectIn(2);
  // No skeleton gives 0 here, not the 1 of the two fixing methods.
  if (bone == nullptr) return 0;
  bone->BeginEdit();
  if (CvPending()) return 0;
  return bone->CancelFixesOfSelected();
}
