// Poses and pose fixes: fix entries, ratios, clearing, copying, blending,
// copying unlocked bones and scaling.
#include <gtest/gtest.h>

#include "support/CleanState.h"
#include "tests/anim/AnimTestSupport.h"

using namespace animtest;

namespace pose_test {

using Pose = testsupport::PartFlagTest;

// In a fresh fix set -1 means none for the anchor index, part selector and length unit, since 0 is
// a usable value there, while the kind starts at 1.
TEST_F(Pose, NewFixSetIsFullyCleared) {
  CvMPoseFix fix;
  EXPECT_EQ(fix.mKind, 1);
  EXPECT_EQ(fix.mFlags, 0);
  EXPECT_EQ(fix.mAnchorIndex, -1);
  EXPECT_EQ(fix.mPartSelector, -1);
  EXPECT_EQ(fix.GetLengthUnit(), -1);
  EXPECT_EQ(fix.GetFixCount(), 0);
  CvMPose pose;
  EXPECT_EQ(pose.GetBoneCount(), 0);
  EXPECT_EQ(pose.GetSignature()[0], 0);
}

// AddFix takes a joint id, a bone id and a reference. A joint id other than -1 wins and the bone
// id is then dropped, so the first call stores joint 5 and ignores bone 9. It answers 0 when an
// entry was added and 1 when none was; the third call is turned down although its bone and
// reference differ.
TEST_F(Pose, AddFixSplitsJointAndBoneIds) {
  CvMPoseFix fix;
  EXPECT_EQ(fix.AddFix(5, 9, 0), 0);
  EXPECT_EQ(fix.AddFix(-1, 9, 3), 0);
  EXPECT_EQ(fix.AddFix(5, 2, 7), 1);  // same joint id again
  ASSERT_EQ(fix.GetFixCount(), 2);
  // Joints and bones share one id array. A joint is stored as 200000 plus its id, so joint 5
  // becomes 200005, while bone 9 is stored as it is; GetFix splits them again and gives -1 for the
  // side not used.
  EXPECT_EQ(fix.mIds[0], 200005);
  EXPECT_EQ(fix.mIds[1], 9);
  int v, b, r;
  CvVec3 off;
  double w;
  fix.GetFix(0, &v, &b, &r, &off, &w);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(off.x, 0.0);
  EXPECT_EQ(w, 1.0);
  fix.GetFix(1, &v, &b, &r, &off, &w);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(r, 3);
  // Outside the entries: nothing read past the arrays.
  fix.GetFix(7, &v, &b, &r, &off, &w);
  // The variables still hold the values of entry 1 here, so these checks prove that GetFix writes
  // its outputs for a bad index too. The weight of 0.0 differs from the 1.0 of a new entry.
  EXPECT_EQ(v, -1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(w, 0.0);
}

// A fix entry is spread over separate arrays for id, reference, offset and weight, which must keep
// equal length and order, because one index addresses all of them.
TEST_F(Pose, SetAndRemoveFixKeepArraysParallel) {
  CvMPoseFix fix;
  fix.AddFix(1, 0, 10);
  fix.AddFix(2, 0, 20);
  fix.AddFix(-1, 4, 30);
  EXPECT_EQ(fix.SetFix(1, -1, 7, 21, CvVec3{1, 2, 3}, 0.5), 1);
  // Index 3 is one past the last of the three entries: SetFix answers -1 and does not append.
  EXPECT_EQ(fix.SetFix(3, -1, 7, 21, CvVec3{1, 2, 3}, 0.5), -1);
  // RemoveFix answers the number of entries left. Index 5 does not exist, so the second call
  // removes nothing and answers 2 again.
  EXPECT_EQ(fix.RemoveFix(0), 2);
  EXPECT_EQ(fix.RemoveFix(5), 2);
  int v, b, r;
  CvVec3 off;
  double w;
  fix.GetFix(0, &v, &b, &r, &off, &w);
  // The former entry 1 has moved down to index 0 with its reference, offset and weight. A caller
  // that holds indices must adjust them after a removal.
  EXPECT_EQ(b, 7);
  EXPECT_EQ(r, 21);
  EXPECT_EQ(off.z, 3.0);
  EXPECT_EQ(w, 0.5);
  fix.GetFix(1, &v, &b, &r, &off, &w);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(r, 30);
}

TEST_F(Pose, ShapeRatios) {
  CvMPoseFix fix;
  fix.ResetShapeRatios(20);
  ASSERT_EQ(fix.mRatios.mCount, 20);
  fix.mRatios[3] = 1.5;
  fix.ResetShapeRatios(20);  // count matches: unchanged
  EXPECT_EQ(fix.mRatios[3], 1.5);
  // A different count refills the whole array with 1.0. Index 3 exists in both sizes, yet its 1.5
  // is not carried over.
  fix.ResetShapeRatios(4);
  ASSERT_EQ(fix.mRatios.mCount, 4);
  EXPECT_EQ(fix.mRatios[3], 1.0);
  CvArray<double> copy;
  copy.Add(9.0);
  // The target is replaced, not extended: its own 9.0 is gone and the count is 4, not 5.
  fix.GetShapeRatios(&copy);
  EXPECT_EQ(copy.mCount, 4);
  CvArray<double> other;
  other.Add(2.0);
  other.Add(3.0);
  fix.SetShapeRatios(other);
  ASSERT_EQ(fix.mRatios.mCount, 2);
  EXPECT_EQ(fix.mRatios[1], 3.0);
  fix.ClearShapeRatios();
  EXPECT_EQ(fix.mRatios.mCount, 0);
  fix.ResetShapeRatios(-3);
  EXPECT_EQ(fix.mRatios.mCount, 0);
}

TEST_F(Pose, ClearPartialKeepsIdentityFullResetsIt) {
  CvMPoseFix fix;
  fix.mKind = 4;
  fix.SetAnchor(1, 6, CvVec3{1, 2, 3});
  fix.mPartSelector = 0;
  fix.SetLengthUnit(3);
  fix.AddFix(1, 0, 0);
  fix.ResetShapeRatios(2);
  // A partial clear drops the entries, the ratios and the anchor position, but keeps the kind, the
  // anchor index and the length unit. Only the full clear below brings back the values of a new
  // fix set.
  fix.Clear(false);
  EXPECT_EQ(fix.mKind, 4);
  EXPECT_EQ(fix.mAnchorIndex, 6);
  EXPECT_EQ(fix.mAnchorPosition.x, 0.0);
  EXPECT_EQ(fix.GetFixCount(), 0);
  EXPECT_EQ(fix.mRatios.mCount, 0);
  EXPECT_EQ(fix.GetLengthUnit(), 3);
  fix.Clear(true);
  EXPECT_EQ(fix.mKind, 1);
  EXPECT_EQ(fix.mAnchorIndex, -1);
  EXPECT_EQ(fix.mPartSelector, -1);
  EXPECT_EQ(fix.GetLengthUnit(), -1);
}

TEST_F(Pose, CopyFromCopiesAllButLengthUnit) {
  CvMPose a;
  FillPose(a, 3, 1.0);
  a.GetSignature()[11] = 2;
  CvMPoseFix& f = a.GetFixes();
  f.mKind = 2;
  f.SetAnchor(1, 4, CvVec3{1, 1, 1});
  f.mPartSelector = 1;
  f.SetLengthUnit(5);
  f.AddFix(3, 0, 1);
  f.ResetShapeRatios(3);
  CvMPose b;
  b.CopyFrom(a);
  EXPECT_EQ(b.GetBoneCount(), 3);
  EXPECT_EQ(b.GetSignature()[11], 2);
  EXPECT_EQ(std::memcmp(&b.GetBoneList()[2], &a.GetBoneList()[2], sizeof(CvMPoseBone)), 0);
  EXPECT_EQ(b.GetFixes().mKind, 2);
  EXPECT_EQ(b.GetFixes().GetFlag(), 1);
  EXPECT_EQ(b.GetFixes().mAnchorIndex, 4);
  EXPECT_EQ(b.GetFixes().mPartSelector, 1);
  EXPECT_EQ(b.GetFixes().GetFixCount(), 1);
  EXPECT_EQ(b.GetFixes().mRatios.mCount, 3);
  // The 5 set in the source stays behind, so the target keeps its own -1. Code that needs the unit
  // must set it after copying.
  EXPECT_EQ(b.GetFixes().GetLengthUnit(), -1);
}

TEST_F(Pose, ResetZeroesBonesAndClearAdoptsEmpty) {
  CvMPose a;
  FillPose(a, 2, 3.0);
  a.BlendIn(a, 1.0, 0.0);  // blending a pose into itself does nothing
  // Reset keeps the two bones and zeroes their values and the blend weight, which makes the pose
  // ready as an empty blend sum. Clear drops the bones themselves.
  a.Reset();
  EXPECT_EQ(a.GetBoneCount(), 2);
  EXPECT_EQ(a.GetBoneList()[1].mHead.x, 0.0);
  EXPECT_EQ(a.GetBoneList()[1].mAngles[0], 0.0);
  EXPECT_EQ(a.GetBlendWeight(), 0.0);
  a.Clear();
  EXPECT_EQ(a.GetBoneCount(), 0);
}

TEST_F(Pose, BlendWithWeightOneIntoEmptySumCopiesBones) {
  CvMPose src;
  FillPose(src, 4, 2.0);
  CvMPose dst;
  dst.Reset();
  // The arguments are the source, its weight and the weight already in the sum. The blend fraction
  // is 1.0 / (0.0 + 1.0) = 1, so the bones must match byte for byte.
  dst.BlendIn(src, 1.0, 0.0);
  ASSERT_EQ(dst.GetBoneCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::memcmp(&dst.GetBoneList()[i], &src.GetBoneList()[i], sizeof(CvMPoseBone)), 0) << i;
  }
  EXPECT_EQ(dst.GetBlendWeight(), 1.0);
}

TEST_F(Pose, BlendTwoPosesMovesEndPointsLinearly) {
  CvMPose a, b;
  FillPose(a, 2, 0.0);
  FillPose(b, 2, 4.0);
  CvMPose dst;
  dst.BlendIn(a, 0.25, 0.0);
  // The caller passes the weight blended so far, here the 0.25 of the first call. A wrong value
  // would shift the fraction and with it the result.
  dst.BlendIn(b, 0.75, 0.25);
  // Second blend fraction 0.75 / (0.25 + 0.75).
  const CvMPoseBone& r = dst.GetBoneList()[1];
  // FillPose gives bone i a head x of base + i, so bone 1 has 1.0 and 5.0, and the blend is 0.25 +
  // 3.75 = 4.0.
  EXPECT_NEAR(r.mHead.x, 0.25 * 1.0 + 0.75 * 5.0, 1e-12);
  EXPECT_NEAR(r.mTail.z, 0.75 * -4.0, 1e-12);
  EXPECT_NEAR(dst.GetBlendWeight(), 1.0, 1e-15);
}

TEST_F(Pose, BlendAccumulatesFixes) {
  CvMPose a, b;
  FillPose(a, 1, 0.0);
  FillPose(b, 1, 1.0);
  a.GetFixes().SetAnchor(1, 3, CvVec3{2, 0, 0});
  a.GetFixes().AddFix(1, 0, 5);
  a.GetFixes().SetFix(0, 1, 0, 5, CvVec3{1, 0, 0}, 1.0);
  a.GetFixes().mKind = 7;
  b.GetFixes().SetAnchor(2, 8, CvVec3{4, 0, 0});
  b.GetFixes().AddFix(1, 0, 5);  // same id and reference: summed
  b.GetFixes().SetFix(0, 1, 0, 5, CvVec3{3, 0, 0}, 1.0);
  CvMPose dst;
  dst.BlendIn(a, 0.5, 0.0);
  dst.BlendIn(b, 0.5, 0.5);
  const CvMPoseFix& f = dst.GetFixes();
  EXPECT_EQ(f.mKind, 1);             // the last pose's kind
  EXPECT_EQ(f.mFlags, 1 | 2);        // or of the flags
  EXPECT_EQ(f.mAnchorIndex, 8);      // the last anchor index
  // Fix values are added up as weight times value: 0.5 * 2 + 0.5 * 4 = 3. They become a true
  // average only once the weights reach 1.
  EXPECT_DOUBLE_EQ(f.mAnchorPosition.x, 0.5 * 2 + 0.5 * 4);
  ASSERT_EQ(f.GetFixCount(), 1);
  EXPECT_DOUBLE_EQ(f.mOffsets[0].x, 0.5 * 1 + 0.5 * 3);
  EXPECT_DOUBLE_EQ(f.mWeights[0], 1.0);
}

TEST_F(Pose, BlendAppendsEntriesOfOtherReferences) {
  CvMPose a, b;
  FillPose(a, 1, 0.0);
  FillPose(b, 1, 0.0);
  a.GetFixes().AddFix(1, 0, 5);
  b.GetFixes().AddFix(1, 0, 6);
  b.GetFixes().SetFix(0, 1, 0, 6, CvVec3{2, 0, 0}, 1.0);
  CvMPose dst;
  dst.BlendIn(a, 0.5, 0.0);
  dst.BlendIn(b, 0.5, 0.5);
  ASSERT_EQ(dst.GetFixes().GetFixCount(), 2);
  EXPECT_EQ(dst.GetFixes().mReferences[1], 6);
  EXPECT_DOUBLE_EQ(dst.GetFixes().mOffsets[1].x, 1.0);
  // An entry found in one pose only keeps that pose's share: the offset is 0.5 * 2 = 1.0 and the
  // weight stays 0.5, not raised to 1.
  EXPECT_DOUBLE_EQ(dst.GetFixes().mWeights[1], 0.5);
}

TEST_F(Pose, BlendShapeRatios) {
  CvMPose a, b, plain;
  FillPose(a, 1, 0.0);
  FillPose(b, 1, 0.0);
  FillPose(plain, 1, 0.0);
  a.GetFixes().SetFlag(true);
  a.GetFixes().ResetShapeRatios(2);
  a.GetFixes().mRatios[0] = 2.0;
  b.GetFixes().SetFlag(true);
  b.GetFixes().ResetShapeRatios(3);
  b.GetFixes().mRatios[2] = 3.0;
  CvMPose dst;
  dst.BlendIn(a, 0.5, 0.0);
  ASSERT_EQ(dst.GetFixes().mRatios.mCount, 2);
  // Ratios are running sums as well: 0.5 * 2.0 = 1.0 after half the weight. The next pose adds
  // 0.25 * 1.0, giving 1.25.
  EXPECT_DOUBLE_EQ(dst.GetFixes().mRatios[0], 1.0);
  dst.BlendIn(b, 0.25, 0.5);
  ASSERT_EQ(dst.GetFixes().mRatios.mCount, 3);
  EXPECT_DOUBLE_EQ(dst.GetFixes().mRatios[0], 1.25);
  // The missing ratio counts as 1.0 for the weight blended before.
  EXPECT_DOUBLE_EQ(dst.GetFixes().mRatios[2], 0.25 * 3.0 + 0.5);
  // A pose without the fix flag counts as ratios of 1.0.
  dst.BlendIn(plain, 0.25, 0.75);
  // The unflagged pose adds 0.25 * 1.0 to 1.25. With the total weight now 1, the sum 1.5 is the
  // finished ratio.
  EXPECT_DOUBLE_EQ(dst.GetFixes().mRatios[0], 1.5);
  EXPECT_DOUBLE_EQ(dst.GetBlendWeight(), 1.0);
}

TEST_F(Pose, BlendOfAnotherSkeletonStartsFromItsRestPose) {
  CvMPose src, dst;
  FillPose(src, 3, 1.0);
  FillPose(dst, 2, 9.0);
  dst.BlendIn(src, 1.0, 0.0);
  // The source's three bones and its signature replace the two bones of the sum, and at a blend
  // fraction of 1 nothing of the old 9.0 values remains.
  EXPECT_EQ(dst.GetBoneCount(), 3);
  EXPECT_EQ(dst.GetSignature()[0], 3);
  EXPECT_EQ(std::memcmp(&dst.GetBoneList()[2], &src.GetBoneList()[2], sizeof(CvMPoseBone)), 0);
}

// Part selectors: 0 and 1 choose a row of the flag table; every other value
// counts as none, and bones past the table count as unflagged.
TEST_F(Pose, CopyUnlockedBonesFollowsThePartRow) {
  struct Case {
    int selector;
    int bones;
  };
  // The 24-bone cases run four bones past the 20 entries of the table. Bones 20 to 23 count as
  // unflagged and are copied for both selectors.
  const Case cases[] = {{0, 20}, {1, 20}, {-1, 20}, {2, 20}, {7, 20}, {0, 24}, {1, 24}};
  for (const Case& c : cases) {
    CvMPose src, dst;
    FillPose(src, c.bones, 1.0);
    FillPose(dst, c.bones, 50.0);
    src.GetFixes().mPartSelector = c.selector;
    dst.CopyUnlockedBones(src);
    for (int i = 0; i < c.bones; ++i) {
      const bool none = c.selector != 0 && c.selector != 1;
      const bool copied = !none && !CvPartFlagTest(c.selector, i);
      // A set flag locks the bone, so the target keeps its own. The bases 1 and 50 show where a
      // value came from: bone 3 reads 4 when copied and 53 when kept.
      EXPECT_EQ(dst.GetBoneList()[i].mHead.x, copied ? 1.0 + i : 50.0 + i)
          << "selector " << c.selector << " bone " << i;
    }
  }
  // Rows 0 and 1 are complements over the table.
  int flagged0 = 0, flagged1 = 0;
  for (int i = 0; i < 20; ++i) {
    flagged0 += CvPartFlagTest(0, i);
    flagged1 += CvPartFlagTest(1, i);
    EXPECT_NE(CvPartFlagTest(0, i), CvPartFlagTest(1, i));
  }
  // Each of the 20 bones is flagged in exactly one row, so copying with selector 0 and then with
  // selector 1 covers every bone once.
  EXPECT_EQ(flagged0 + flagged1, 20);
}

TEST_F(Pose, CopyUnlockedBonesNeedsEqualCounts) {
  CvMPose src, dst;
  FillPose(src, 5, 1.0);
  FillPose(dst, 4, 50.0);
  src.GetFixes().mPartSelector = 0;
  dst.CopyUnlockedBones(src);
  // With five bones against four nothing is copied, not even the bones both poses have. Bone 1
  // keeps 50 + 1; a copy would read 2.0.
  EXPECT_EQ(dst.GetBoneList()[1].mHead.x, 51.0);
}

TEST_F(Pose, ScaleMovesAnchorAndOffsetsOnly) {
  CvMPose pose;
  FillPose(pose, 1, 2.0);
  CvMPoseFix& f = pose.GetFixes();
  f.SetAnchor(0, 0, CvVec3{1, 2, 3});
  f.AddFix(1, 0, 0);
  f.SetFix(0, 1, 0, 0, CvVec3{1, 1, 1}, 0.5);
  f.ResetShapeRatios(1);
  pose.Scale(2.0);
  EXPECT_EQ(f.mAnchorPosition.z, 6.0);
  EXPECT_EQ(f.mOffsets[0].y, 2.0);
  // Weights and ratios are plain factors without a length, so scaling leaves them alone. The bones
  // also stay as they were.
  EXPECT_EQ(f.mWeights[0], 0.5);
  EXPECT_EQ(f.mRatios[0], 1.0);
  EXPECT_EQ(pose.GetBoneList()[0].mHead.x, 2.0);
  // Without an anchor joint the root's displacement scales too.
  f.SetAnchor(0, -1, CvVec3{1, 1, 1});
  pose.Scale(3.0);
  EXPECT_EQ(f.mAnchorPosition.x, 3.0);
}

TEST_F(Pose, SignatureComparison) {
  int a[16] = {20, 5, 14, 1, 1, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0};
  int b[16];
  std::memcpy(b, a, sizeof(a));
  EXPECT_TRUE(CompareSkeletonSignatures(a, b));
  for (int i = 0; i < 16; ++i) {
    // One entry differs at a time and is restored afterwards, so each of the 16 entries is shown
    // to count by itself.
    b[i] += 1;
    EXPECT_FALSE(CompareSkeletonSignatures(a, b)) << i;
    b[i] -= 1;
  }
}

TEST_F(Pose, OutOfMemoryInAddFixSetsTheErrorState) {
  CvMPoseFix fix;
  CvArray<int>::sAllocHook = [](size_t) -> void* { return nullptr; };
  // A failed allocation answers 1, the same as a duplicate id, so only the error state tells the
  // two apart.
  EXPECT_EQ(fix.AddFix(1, 0, 0), 1);
  // The hook is static and would outlive this test, making later int arrays fail too.
  CvArray<int>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, 1);
  EXPECT_EQ(fix.GetFixCount(), 0);
  // The offsets stay empty along with the ids, so the parallel arrays still agree after the
  // failure.
  EXPECT_EQ(fix.mOffsets.mCount, 0);
}

TEST_F(Pose, BoneOperationsRefuseUntilTheSceneHasThem) {
  FakeScene scene;
  CvMPose pose;
  scene.CapturePose(nullptr, &pose);
  EXPECT_EQ(gGlobals.mErrorState, 1);
  // The error is cleared after each refusal; otherwise the next check would pass on the state left
  // by the call before.
  CvClearError();
  scene.SolvePose(nullptr, pose);
  EXPECT_EQ(gGlobals.mErrorState, 1);
  CvClearError();
  scene.ApplyPoseToBones(pose, nullptr, 0);
  EXPECT_EQ(gGlobals.mErrorState, 1);
  CvClearError();
  int sig[16];
  scene.BuildSignature(nullptr, sig);
  EXPECT_EQ(gGlobals.mErrorState, 1);
  // The array was not initialised, so the 0 shows that BuildSignature writes a bone count of zero
  // even when it refuses.
  EXPECT_EQ(sig[0], 0);
  EXPECT_EQ(scene.FindBoneObject(1), nullptr);
}

}  // namespace pose_test
