// The bone object's position and body-shape fixes: an anchor joint held at
// its position, relation fixes that keep a joint at its offset from a bone
// or from another joint, and the body shape (one length ratio per bone).
//
// Offsets are kept in world lengths (times the world scale s of the bone
// object) and divided by s again when they are enforced.
#include <cmath>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

namespace {

CvVec3 MapPoint(const CvMatrix& m, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}

CvVec3 MapVector(const CvMatrix& m, const CvVec3& v) {
  CvVec3 out;
  CvMatrixTransformVector(&m, &v, &out);
  return out;
}

// The joints in list order, so that indices resolve in one step.
std::vector<CvMVertex*> JointList(CvMVertexList* list) {
  std::vector<CvMVertex*> out;
  for (CvMVertex* v : *list) out.push_back(v);
  return out;
}

// Out-of-range indices, including the -1 that means no anchor, give null, so callers can test a
// stored index by looking it up.
CvMVertex* JointAt(const std::vector<CvMVertex*>& joints, int index) {
  return index >= 0 && index < static_cast<int>(joints.size()) ? joints[static_cast<size_t>(index)] : nullptr;
}

int IndexIn(const std::vector<CvMVertex*>& joints, const CvMVertex* v) {
  for (size_t i = 0; i < joints.size(); ++i) {
    if (joints[i] == v) return static_cast<int>(i);
  }
  return -1;
}

// What recording and enforcing the fixes both read, with the stale entries
// dropped first: the joints by index, the world transform and its inverse
// and the world scale.
struct FixFrame {
  // Building a frame changes the bone object: stale fixes are removed from mFixes first. That is
  // why the code using a frame follows fix indices without null checks. The joint pointers stay
  // live while joints move, but the transforms and scale are those of this moment.
  explicit FixFrame(CvMBoneObj& bones) : owner(bones) {
    bones.DropStaleFixes(&bones.mFixes);
    joints = JointList(bones.mVertices);
    bones.WorldTransform(&world, &inverse);
    scale = bones.WorldScale();
  }
  // The anchor as it stands: the world position of joint `anchor`, or
  // without one the root's displacement from its rest position.
  CvVec3 AnchorNow(int anchor) const {
    // With no anchor the result is a displacement, not a position, so a recorded value only makes
    // sense while the anchor index stays the same kind.
    if (anchor < 0) {
      CvVec3 rest, present;
      owner.FlaggedBoneEnds(&rest, &present);
      return Sub(present, rest);
    }
    return MapPoint(world, JointAt(joints, anchor)->mPos);
  }

  CvMBoneObj& owner;
  std::vector<CvMVertex*> joints;
  CvMatrix world{};
  CvMatrix inverse{};
  double scale = 1.0;
};

}  // namespace

// The scale is the length of the object's unit x axis after mapping to world; a transform that
// doubles sizes gives 2. Only x is measured, so the value stands for all directions only under
// uniform scaling.
double CvMBoneObj::WorldScale() {
  CvMatrix world, inverse;
  WorldTransform(&world, &inverse);
  const CvVec3 x = MapVector(world, CvVec3{1, 0, 0});
  return std::sqrt(cvm::Dot(x, x));
}

// Fixes hold plain indices into the joint and bone lists, which dangle when those lists shrink or
// when the fixes came from another pose. An invalid anchor falls back to -1, while an invalid
// relation is removed whole.
void CvMBoneObj::DropStaleFixes(CvMPoseFix* fixes) {
  const std::vector<CvMVertex*> joints = JointList(mVertices);
  const int bones = mBones != nullptr ? mBones->mCount : 0;
  if (fixes->mAnchorIndex >= 0 && JointAt(joints, fixes->mAnchorIndex) == nullptr) fixes->mAnchorIndex = -1;
  // Runs from the last entry down, so removing one does not shift the entries still to be checked.
  for (int e = fixes->GetFixCount() - 1; e >= 0; --e) {
    int vertex, bone, reference;
    CvVec3 offset;
    double weight;
    fixes->GetFix(e, &vertex, &bone, &reference, &offset, &weight);
    bool good = JointAt(joints, reference) != nullptr;
    // A vertex index of 0 or more marks a joint-to-joint relation; a negative one means the bone
    // index applies, and that bone must still have its line.
    if (vertex >= 0) {
      good = good && JointAt(joints, vertex) != nullptr;
    } else {
      good = good && bone >= 0 && bone < bones && mBones->mItems[bone].mLine != nullptr;
    }
    if (!good) fixes->RemoveFix(e);
  }
}

// ---------------------------------------------------------------------------
// Fixes from the selection

int CvMBoneObj::FixAbsolutePositions() {
  // Returns 0 only when exactly one joint is selected, otherwise 1 with the anchor unchanged. Only
  // the index is set here; ApplyAnchorFix records the position to hold.
  CvArray<CvMVertex*> selected(4);
  CollectSelected(0, nullptr, nullptr, &selected);
  if (CvPending() || selected.mCount != 1) return 1;
  const int index = IndexOfVertex(selected[0]);
  if (index < 0) return 1;
  mFixes.mAnchorIndex = index;
  return 0;
}

// Accepts two selections: bones plus one free joint, which ties each bone to that joint, or two
// free joints and no bone, which ties the first to the second. Anything else returns 1. Offsets
// are filled in later by ApplyAnchorFix.
int CvMBoneObj::FixRelativePositions() {
  CvArray<CvMLine*> lines(8);
  CvArray<CvMVertex*> vertices(8);
  CollectSelected(0, nullptr, &lines, &vertices);
  if (CvPending()) return 1;
  const std::vector<CvMVertex*> joints = JointList(mVertices);
  std::vector<CvMVertex*> free;
  for (CvMVertex* v : vertices) {
    bool boneEnd = false;
    // A joint at the end of a selected line counts as part of that bone, not as a free joint of
    // its own.
    for (CvMLine* l : CvMLinesAround(v)) boneEnd = boneEnd || (l->mFlags & kCvLineSelected) != 0;
    if (!boneEnd) free.push_back(v);
  }
  if (lines.mCount > 0 && free.size() == 1) {
    const int fixed = IndexIn(joints, free[0]);
    for (CvMLine* l : lines) {
      CvMBoneRecord* r = FindBoneRecord(l);
      if (r == nullptr) return 1;
      // The record lies inside the mBones array, so its distance from the first item is the bone
      // index.
      const int bone = static_cast<int>(r - mBones->mItems);
      mFixes.AddFix(-1, bone, fixed);
      if (CvPending()) return 1;
    }
    return 0;
  }
  if (lines.mCount == 0 && free.size() == 2) {
    mFixes.AddFix(IndexIn(joints, free[0]), -1, IndexIn(joints, free[1]));
    return CvPending() ? 1 : 0;
  }
  return 1;
}

// Returns how many fixes were removed, counting the anchor as one.
int CvMBoneObj::CancelFixesOfSelected() {
  const std::vector<CvMVertex*> joints = JointList(mVertices);
  auto selected = [&](int index) {
    CvMVertex* v = JointAt(joints, index);
    return v != nullptr && (v->mFlags & kCvVtxSelected) != 0;
  };
  int removed = 0;
  if (mFixes.mAnchorIndex >= 0 && selected(mFixes.mAnchorIndex)) {
    mFixes.mAnchorIndex = -1;
    ++removed;
  }
  const int bones = mBones != nullptr ? mBones->mCount : 0;
  for (int e = mFixes.GetFixCount() - 1; e >= 0; --e) {
    int vertex, bone, reference;
    CvVec3 offset;
    double weight;
    mFixes.GetFix(e, &vertex, &bone, &reference, &offset, &weight);
    bool goes = false;
    if (vertex >= 0) {
      // A joint relation needs both of its joints selected, whereas a bone relation goes as soon
      // as its line is selected, whatever the state of its reference joint.
      goes = selected(vertex) && selected(reference);
    } else if (bone >= 0 && bone < bones) {
      const CvMLine* l = mBones->mItems[bone].mLine;
      goes = l != nullptr && (l->mFlags & kCvLineSelected) != 0;
    }
    if (goes) {
      mFixes.RemoveFix(e);
      ++removed;
    }
  }
  return removed;
}

// Mode 0 shows the anchor joint; any other mode shows the joints and bones of all relation fixes.
// The previous selection is lost either way.
void CvMBoneObj::SelectFixedVertices(int mode) {
  DeselectAll();
  const std::vector<CvMVertex*> joints = JointList(mVertices);
  if (mode == 0) {
    if (CvMVertex* v = JointAt(joints, mFixes.mAnchorIndex)) v->mFlags |= kCvVtxSelected;
  } else {
    const int bones = mBones != nullptr ? mBones->mCount : 0;
    for (int e = 0; e < mFixes.GetFixCount(); ++e) {
      int vertex, bone, reference;
      CvVec3 offset;
      double weight;
      mFixes.GetFix(e, &vertex, &bone, &reference, &offset, &weight);
      if (CvMVertex* v = JointAt(joints, reference)) v->mFlags |= kCvVtxSelected;
      if (vertex >= 0) {
        if (CvMVertex* v = JointAt(joints, vertex)) v->mFlags |= kCvVtxSelected;
      } else if (bone >= 0 && bone < bones && mBones->mItems[bone].mLine != nullptr) {
        mBones->mItems[bone].mLine->mFlags |= kCvLineSelected;
      }
    }
  }
  // The flags above are set directly on joints and lines, so the cached selection has to be
  // brought up to date afterwards.
  UpdateSelectionCache();
}

// ---------------------------------------------------------------------------
// Recording and enforcing

void CvMBoneObj::ApplyAnchorFix() {
  // Records the present state as the one to hold: the anchor position and every relation's offset,
  // keeping the weights. ApplyFixes later restores what was stored here.
  const FixFrame frame(*this);
  mFixes.mAnchorPosition = frame.AnchorNow(mFixes.mAnchorIndex);
  for (int e = 0; e < mFixes.GetFixCount(); ++e) {
    int vertex, bone, reference;
    CvVec3 offset;
    double weight;
    mFixes.GetFix(e, &vertex, &bone, &reference, &offset, &weight);
    // A bone is measured at its line's mV0 joint, the same end that ApplyFixes moves.
    const CvVec3 from =
        vertex >= 0 ? JointAt(frame.joints, vertex)->mPos : mBones->mItems[bone].mLine->mV0->mPos;
    // With a joint at x = 3, its reference at x = 1 and a world scale of 2, the stored offset is
    // 4.
    offset = Scale(Sub(from, JointAt(frame.joints, reference)->mPos), frame.scale);
    mFixes.SetFix(e, vertex, bone, reference, offset, weight);
  }
}

int CvMBoneObj::ApplyFixes(const CvMPose& /*pose*/) {
  const FixFrame frame(*this);
  const std::vector<CvMVertex*>& joints = frame.joints;
  const CvMatrix& world = frame.world;
  const double s = frame.scale;
  // Every joint moves so that the anchor reads as recorded again.
  const int anchor = mFixes.mAnchorIndex;
  if (anchor < 0) {
    TranslateJoints(Sub(mFixes.mAnchorPosition, frame.AnchorNow(anchor)));
  } else {
    // The recorded anchor is a world position while joints are in object space, so it goes through
    // the inverse before subtracting.
    TranslateJoints(Sub(MapPoint(frame.inverse, mFixes.mAnchorPosition), JointAt(joints, anchor)->mPos));
  }
  for (int e = 0; e < mFixes.GetFixCount() && !CvPending(); ++e) {
    int vertex, bone, reference;
    CvVec3 offset;
    double weight;
    mFixes.GetFix(e, &vertex, &bone, &reference, &offset, &weight);
    // Weights below 0.5 switch the relation off, and the negated test skips NaN too. From 0.5 to 1
    // the strength f rises from 0 to 1, so 0.75 applies half of the correction.
    if (!(weight >= 0.5)) continue;
    const double f = (weight - 0.5) * 2.0;
    // Undoes the scaling done when recording: an offset of 4 at scale 2 becomes 2 again. A zero
    // scale cannot be divided by and leaves the offset as stored.
    const CvVec3 o = s > 0.0 ? Scale(offset, 1.0 / s) : offset;
    CvMVertex* fixed = JointAt(joints, reference);
    const CvVec3 j = fixed->mPos;
    if (vertex < 0) {
      CvMLine* line = mBones->mItems[bone].mLine;
      // Only the bone is dragged here; the reference joint is the target, and the start joint
      // should end at j + o.
      const CvVec3 move = Sub(Add(j, o), line->mV0->mPos);
      DragPose(line, Scale(MapVector(world, move), f));
    } else {
      // Each side goes half the way, from the positions before either drag.
      CvMVertex* first = JointAt(joints, vertex);
      const CvVec3 i = first->mPos;
      // With i = 0, j = 4 and a wanted offset of -2, the middle is 2 and half is -1, so the joints
      // aim for 1 and 3 and each moves by 1.
      const CvVec3 mid = Scale(Add(i, j), 0.5);
      const CvVec3 half = Scale(o, 0.5);
      const struct {
        CvMVertex* joint;
        CvVec3 move;
      } sides[2] = {{first, Sub(Add(mid, half), i)}, {fixed, Sub(Sub(mid, half), j)}};
      for (const auto& side : sides) {
        if (CvPending()) break;
        DragPose(LineEndingAt(side.joint), Scale(MapVector(world, side.move), f));
      }
    }
  }
  return CvErrorNow();
}

void CvMBoneObj::ApplyPoseFixes(const CvMPose& pose) {
  // The ratios in force must be saved before CopyFrom overwrites mFixes with the pose's set.
  mShapeRatios.Clear();
  for (double r : mFixes.mRatios) {
    if (!mShapeRatios.Add(r)) {
      CvOutOfMemory();
      return;
    }
  }
  mFixes.CopyFrom(pose.GetFixes());
  if (CvPending()) return;
  mFixes.mPartSelector = -1;
  DropStaleFixes(&mFixes);
  CvArray<double>& ratios = mFixes.mRatios;
  // Ratios combine per bone when both lists match in length: a pose ratio of 1.2 over an earlier
  // 0.5 gives 0.6.
  if (ratios.mCount != 0 && ratios.mCount == mShapeRatios.mCount) {
    for (int i = 0; i < ratios.mCount; ++i) ratios[i] *= mShapeRatios[i];
  }
  // A pose without ratios, or with its flag off, leaves the body shape as it was; this also
  // discards any product computed just above.
  if (ratios.mCount == 0 || mFixes.GetFlag() == 0) mFixes.SetShapeRatios(mShapeRatios);
}

void CvMBoneObj::StoreShapeRatiosFlagOff() {
  mFixes.SetShapeRatios(mShapeRatios);
  mFixes.SetFlag(false);
}

// ---------------------------------------------------------------------------
// Body shape

void CvMBoneObj::FixBodyShape() {
  if (mBones == nullptr) return;
  const int n = mBones->mCount;
  mFixes.ResetShapeRatios(n);
  // The list must really have n entries before it is indexed below.
  if (CvPending() || mFixes.mRatios.mCount != n) return;
  for (int i = 0; i < n; ++i) {
    const CvMBoneRecord& r = mBones->mItems[i];
    const double rest = CvPointDistance(&r.mRestStart, &r.mRestEnd);
    double ratio = 1.0;
    // Ratio of present to rest length: a bone of rest length 2 now 3 long gets 1.5. A bone with
    // almost no rest length, or without a line, keeps 1, which avoids dividing by zero.
    if (rest >= 1e-8 && r.mLine != nullptr) ratio = CvPointDistance(&r.mLine->mV0->mPos, &r.mLine->mV1->mPos) / rest;
    mFixes.mRatios[i] = ratio;
  }
}

// The old ratios are saved before FixBodyShape replaces them. If saving runs out of memory, the
// function returns early and the ratios in use stay untouched.
void CvMBoneObj::BackupBodyShapeFix() {
  mSavedShapeRatios.Clear();
  for (double r : mFixes.mRatios) {
    if (!mSavedShapeRatios.Add(r)) {
      CvOutOfMemory();
      return;
    }
  }
  FixBodyShape();
}

// Counterpart of BackupBodyShapeFix; it brings back the ratios only, not joint positions.
void CvMBoneObj::RestoreBodyShapeBackup() { mFixes.SetShapeRatios(mSavedShapeRatios); }
