// Poses and pose fixes: clearing, copying, fix entries, blending, copying
// unlocked bones and scaling. The records are in CvMAnimRec.cpp.
#include "anim/CvMPose.h"

#include <cstring>

#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"

// ---------------------------------------------------------------------------
// CvMPoseFix

CvMPoseFix::CvMPoseFix() { Clear(true); }

// CvMPose::Reset uses the partial form: the anchor position, entries and ratios are what BlendIn
// adds into, so they must start empty, while kind, flags, anchor index, part selector and length
// unit survive.
void CvMPoseFix::Clear(bool full) {
  mAnchorPosition = CvVec3{0, 0, 0};
  mIds.Clear();
  mReferences.Clear();
  mOffsets.Clear();
  mWeights.Clear();
  mRatios.Clear();
  if (!full) return;
  mKind = 1;
  mFlags = 0;
  mAnchorIndex = -1;
  mPartSelector = -1;
  mLengthUnit = -1;
}

bool CvMPoseFix::AppendEntry(int id, int reference, const CvVec3& offset, double weight) {
  // The four arrays stay parallel: a failed append takes back the ones
  // that succeeded.
  if (!mIds.Add(id)) return false;
  if (!mReferences.Add(reference)) {
    // Lowering the count is the whole undo, as the loops here run to the count and no longer reach
    // the item left behind.
    --mIds.mCount;
    return false;
  }
  if (!mOffsets.Add(offset)) {
    --mIds.mCount;
    --mReferences.mCount;
    return false;
  }
  if (!mWeights.Add(weight)) {
    --mIds.mCount;
    --mReferences.mCount;
    --mOffsets.mCount;
    return false;
  }
  return true;
}

void CvMPoseFix::CopyFrom(const CvMPoseFix& other) {
  // Without this test the Clear below would empty the source before it is read.
  if (&other == this) return;
  Clear(true);
  mKind = other.mKind;
  mFlags = other.mFlags;
  mAnchorIndex = other.mAnchorIndex;
  mPartSelector = other.mPartSelector;
  mAnchorPosition = other.mAnchorPosition;
  // The id count stands for all four entry arrays, which is why they must never differ in length.
  for (int i = 0; i < other.mIds.mCount; ++i) {
    if (!AppendEntry(other.mIds[i], other.mReferences[i], other.mOffsets[i], other.mWeights[i])) {
      CvOutOfMemory();
      return;
    }
  }
  for (int i = 0; i < other.mRatios.mCount; ++i) {
    if (!mRatios.Add(other.mRatios[i])) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMPoseFix::GetAnchor(int* outFlags, int* outIndex, CvVec3* outPosition) const {
  if (outFlags != nullptr) *outFlags = mFlags;
  if (outIndex != nullptr) *outIndex = mAnchorIndex;
  if (outPosition != nullptr) *outPosition = mAnchorPosition;
}

void CvMPoseFix::SetAnchor(int flags, int index, const CvVec3& position) {
  mFlags = flags;
  mAnchorIndex = index;
  mAnchorPosition = position;
}

int CvMPoseFix::SetFlag(bool on) {
  if (on) {
    mFlags |= 1;
  } else {
    mFlags &= ~1;
  }
  return mFlags & 1;
}

// The answered reference is the live array, so later changes to the ratios show through it.
// Passing that same array as `out` is harmless, since it is then neither emptied nor refilled.
const CvArray<double>& CvMPoseFix::GetShapeRatios(CvArray<double>* out) const {
  if (out != nullptr && out != &mRatios) {
    out->mCount = 0;
    for (int i = 0; i < mRatios.mCount; ++i) {
      if (!out->Add(mRatios[i])) {
        CvOutOfMemory();
        break;
      }
    }
  }
  return mRatios;
}

void CvMPoseFix::SetShapeRatios(const CvArray<double>& ratios) {
  // Copying the array onto itself would set its count to 0 first and lose the ratios.
  if (&ratios == &mRatios) return;
  mRatios.mCount = 0;
  for (int i = 0; i < ratios.mCount; ++i) {
    if (!mRatios.Add(ratios[i])) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMPoseFix::ResetShapeRatios(int count) {
  if (count < 0) count = 0;
  // Only the number of ratios is compared, not their values: three ratios of 0.5 stay as they are
  // for a count of 3, but a count of 4 replaces them with four of 1.0.
  if (mRatios.mCount == count) return;
  mRatios.mCount = 0;
  for (int i = 0; i < count; ++i) {
    if (!mRatios.Add(1.0)) {
      CvOutOfMemory();
      return;
    }
  }
}

int CvMPoseFix::AddFix(int vertex, int bone, int reference) {
  // A joint takes precedence over a bone when both are given. Vertex 12 is stored as 200012,
  // vertex -1 with bone 7 as 7.
  const int id = vertex >= 0 ? vertex + kCvPoseFixJointBase : bone;
  for (int i = 0; i < mIds.mCount; ++i) {
    // The id alone decides, so a second fix of the same joint or bone is refused even with another
    // reference. BlendIn is finer and tells entries apart by id and reference together.
    if (mIds[i] == id) return 1;
  }
  if (!AppendEntry(id, reference, CvVec3{0, 0, 0}, 1.0)) {
    CvOutOfMemory();
    return 1;
  }
  return 0;
}

int CvMPoseFix::RemoveFix(int index) {
  const int n = mIds.mCount;
  if (index < 0 || index >= n) return n;
  // With five entries and index 1 the tail is 3: entries 2 to 4 move down to 1 to 3. The two
  // ranges overlap, hence memmove and not memcpy.
  const int tail = n - index - 1;
  if (tail > 0) {
    std::memmove(mIds.mItems + index, mIds.mItems + index + 1, sizeof(int) * tail);
    std::memmove(mReferences.mItems + index, mReferences.mItems + index + 1, sizeof(int) * tail);
    std::memmove(mOffsets.mItems + index, mOffsets.mItems + index + 1, sizeof(CvVec3) * tail);
    std::memmove(mWeights.mItems + index, mWeights.mItems + index + 1, sizeof(double) * tail);
  }
  --mIds.mCount;
  --mReferences.mCount;
  --mOffsets.mCount;
  --mWeights.mCount;
  return mIds.mCount;
}

void CvMPoseFix::GetFix(int index, int* outVertex, int* outBone, int* outReference, CvVec3* outOffset,
                        double* outWeight) const {
  int vertex = -1, bone = -1, reference = -1;
  CvVec3 offset{0, 0, 0};
  double weight = 0.0;
  if (index >= 0 && index < mIds.mCount) {
    const int id = mIds[index];
    // Reverses the sum made in AddFix: 200012 gives vertex 12 with bone -1, while 7 gives bone 7
    // with vertex -1.
    if (id >= kCvPoseFixJointBase) {
      vertex = id - kCvPoseFixJointBase;
    } else {
      bone = id;
    }
    reference = mReferences[index];
    offset = mOffsets[index];
    weight = mWeights[index];
  }
  if (outVertex != nullptr) *outVertex = vertex;
  if (outBone != nullptr) *outBone = bone;
  if (outReference != nullptr) *outReference = reference;
  if (outOffset != nullptr) *outOffset = offset;
  if (outWeight != nullptr) *outWeight = weight;
}

int CvMPoseFix::SetFix(int index, int vertex, int bone, int reference, const CvVec3& offset, double weight) {
  if (index < 0 || index >= mIds.mCount) return -1;
  // Unlike AddFix, this doesn't look for another entry with the same id; keeping ids unique is up
  // to the caller.
  mIds[index] = vertex >= 0 ? vertex + kCvPoseFixJointBase : bone;
  mReferences[index] = reference;
  mOffsets[index] = offset;
  mWeights[index] = weight;
  return index;
}

void CvMPoseFix::Scale(double k) {
  // Without an anchor joint the stored position is the root's displacement
  // from rest: a length as well.
  CvVec3Scale(&mAnchorPosition, k, &mAnchorPosition);
  // Weights and ratios are not lengths and keep their values.
  for (CvVec3& offset : mOffsets) CvVec3Scale(&offset, k, &offset);
}

// ---------------------------------------------------------------------------
// CvMPose

bool CompareSkeletonSignatures(const int* a, const int* b) {
  // Slot 0 is the bone count in a written pose, so skeletons of different size part here. The two
  // loops then cover the other slots, and a single differing int refuses the match.
  if (a[0] != b[0]) return false;
  for (int i = 1; i <= 10; ++i) {
    if (a[i] != b[i]) return false;
  }
  for (int i = 11; i < kCvSignatureInts; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

namespace {
// The clipboard, below the animation code, deletes the poses it holds
// through this.
[[maybe_unused]] const bool kClipboardDeletesPoses = (CvMClipboard::sDeletePose = [](CvMPose* pose) { delete pose; }, true);
}  // namespace

CvMPose::CvMPose() = default;

// The signature and the blend weight stay; it is Reset that zeroes the weight.
void CvMPose::Clear() {
  mBones.Clear();
  mFixes.Clear(true);
}

// The blend weight is not copied, so this pose keeps its own.
void CvMPose::CopyFrom(const CvMPose& other) {
  if (&other == this) return;
  std::memcpy(mSignature, other.mSignature, sizeof(mSignature));
  mBones.mCount = 0;
  for (int i = 0; i < other.mBones.mCount; ++i) {
    if (!mBones.Add(other.mBones[i])) {
      CvOutOfMemory();
      return;
    }
  }
  mFixes.CopyFrom(other.mFixes);
}

void CvMPose::Reset() {
  // The records stay in number and only their contents become zero, so a pose still fits its
  // skeleton after a reset. This relies on the record being plain numbers.
  if (mBones.mCount > 0) std::memset(static_cast<void*>(mBones.mItems), 0, sizeof(CvMPoseBone) * mBones.mCount);
  mFixes.Clear(false);
  mBlendWeight = 0.0;
}

void CvMPose::InterpolateBone(CvMPoseBone* a, const CvMPoseBone* b, double t, CvMPoseBone* out) {
  CvInterpolateRotation(a, b, t, out);
  // A separate output record takes its end points from `a` as it stands after the call. BlendIn
  // passes the same record for both, and they are already in place.
  if (out != a) {
    out->mHead = a->mHead;
    out->mTail = a->mTail;
  }
}

// Bones are kept as a running average, but anchor position, offsets, weights and ratios are plain
// sums of a times the value. Those sums are averages only when the weights passed over a whole
// blend add up to 1.
void CvMPose::BlendIn(const CvMPose& pose, double a, double b) {
  if (&pose == this) return;
  // A different bone count makes this pose take over the signature and record count of the other
  // one, then start from zero. Whatever was blended in before is lost.
  if (pose.mBones.mCount != mBones.mCount) {
    CopyFrom(pose);
    if (CvFailed()) return;
    Reset();
  }
  for (int i = 0; i < pose.mBones.mCount; ++i) {
    // With no weight before it, the first pose is taken whole. Later ones get the fraction a / (a
    // + b): weights 1, 1 and 2 give 1/2 and then 2/4, so the three end up at 1/4, 1/4 and 1/2.
    if (b < 1e-8) {
      mBones[i] = pose.mBones[i];
    } else {
      InterpolateBone(&mBones[i], &pose.mBones[i], a / (b + a), &mBones[i]);
    }
  }

  CvMPoseFix& fix = mFixes;
  const CvMPoseFix& src = pose.mFixes;
  fix.mKind = src.mKind;
  // Flag bits gather over the blended poses, whereas kind and anchor index are those of the last
  // pose blended.
  fix.mFlags |= src.mFlags;
  fix.mAnchorIndex = src.mAnchorIndex;
  fix.mAnchorPosition.x += a * src.mAnchorPosition.x;
  fix.mAnchorPosition.y += a * src.mAnchorPosition.y;
  fix.mAnchorPosition.z += a * src.mAnchorPosition.z;

  for (int e = 0; e < src.mIds.mCount; ++e) {
    const int id = src.mIds[e];
    const int reference = src.mReferences[e];
    const CvVec3& offset = src.mOffsets[e];
    int found = -1;
    for (int k = 0; k < fix.mIds.mCount; ++k) {
      if (fix.mIds[k] == id && fix.mReferences[k] == reference) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      CvVec3& mine = fix.mOffsets[found];
      mine.x += a * offset.x;
      mine.y += a * offset.y;
      mine.z += a * offset.z;
      fix.mWeights[found] += a * src.mWeights[e];
    } else {
      // An entry new to the sum counts as zero for the poses before, so it starts with just its
      // weighted share.
      const CvVec3 scaled{a * offset.x, a * offset.y, a * offset.z};
      if (!fix.AppendEntry(id, reference, scaled, a * src.mWeights[e])) {
        CvOutOfMemory();
        return;
      }
    }
  }

  if (src.mRatios.mCount > 0 && src.GetFlag() != 0) {
    for (int j = 0; j < src.mRatios.mCount; ++j) {
      // With 0.25 blended so far, a = 0.75 and a ratio of 2.0, h is 1.5. A ratio appended below
      // then becomes 1.75, which is 0.25 * 1.0 + 0.75 * 2.0.
      const double h = a * src.mRatios[j];
      if (j < fix.mRatios.mCount) {
        fix.mRatios[j] += h;
      } else if (!fix.mRatios.Add(h + mBlendWeight)) {
        // The missing ratio counts as 1.0 for the weight blended so far.
        CvOutOfMemory();
        return;
      }
    }
  } else {
    // A pose without a body-shape fix counts as ratios of 1.0.
    for (double& ratio : fix.mRatios) ratio += a;
  }
  // Raised last, because the ratios appended above need the weight as it was before this pose.
  mBlendWeight += a;
}

void CvMPose::CopyUnlockedBones(const CvMPose& pose) {
  // The selector comes from the pose being copied, not from the one receiving the bones.
  const int row = pose.mFixes.mPartSelector;
  // Only rows 0 and 1 exist; any other selector keeps nothing and copies
  // nothing, like "none".
  if (row != 0 && row != 1) return;
  // Both lists are indexed by the same i, so the counts must agree. The signatures are not
  // compared here.
  if (pose.mBones.mCount != mBones.mCount || mBones.mCount == 0) return;
  for (int i = 0; i < mBones.mCount; ++i) {
    // Bones past the table's 20 columns are unflagged and so copied.
    if (!CvPartFlagTest(row, i)) mBones[i] = pose.mBones[i];
  }
}
