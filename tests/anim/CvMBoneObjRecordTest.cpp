// Bone object records in every version, damaged bone parts, and copies.
#include <gtest/gtest.h>

#include "tests/anim/BoneObjTestSupport.h"

namespace bone_obj_record_test {

using namespace bonetest;

// ---------------------------------------------------------------------------
// Records

class BoneRecords : public Arm {
 protected:
  // The global file version decides the record format, so the scope object must outlive the write.
  // The return value is built before the destructor puts the old version back. Save numbers
  // restart from 0 on each call and are assigned before anything is written.
  Bytes WriteGroup(int version) {
    VersionScope v(version);
    int counter = 0;
    mGroup->AssignSaveNumbers(counter);
    return WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, *mGroup); });
  }
  // Returns the reader's error code, 0 on success. When the creating call throws, the reset is not
  // reached, so `out` still holds the object from an earlier read. Callers must check the code
  // before they use `out`.
  int ReadGroup(const Bytes& bytes, int version, std::unique_ptr<CvMObject>& out) {
    VersionScope v(version);
    return ReadBytesWith(bytes, [&](CvQFile& f) { out.reset(CvMObjectCreateFromStream(f)); });
  }
  Bytes WriteBone() {
    VersionScope v(-5);
    int counter = 0;
    mBone->AssignSaveNumbers(counter);
    return WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, *mBone); });
  }
};

TEST_F(BoneRecords, RoundTripBelowMinusFour) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  // The lock and the twist are set on one bone alone, so the field comparison below would notice
  // records that were swapped as well as values that were lost.
  mBone->FindBoneRecord(mLower)->mLocked = 1;
  mBone->FindBoneRecord(mLower)->mTwist = 0.25;
  mBone->GetFixes().AddFix(1, -1, 0);
  const Bytes bytes = WriteGroup(-5);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -5, back), 0);
  CvMBoneObj* bone = FindBoneObject(back.get());
  ASSERT_NE(bone, nullptr);
  EXPECT_TRUE(bone->IsBound());
  EXPECT_EQ(bone->GetBindingMode(), 1);
  ASSERT_EQ(bone->GetBones()->mCount, 2);
  CvMatrix id;
  CvMatrixIdentity(&id);
  for (int i = 0; i < 2; ++i) {
    const CvMBoneRecord& a = mBone->GetBones()->mItems[i];
    const CvMBoneRecord& b = bone->GetBones()->mItems[i];
    // A tolerance of 0 makes the near-comparison an equality test: the rest positions must come
    // back without any rounding.
    ExpectVec(a.mRestStart, b.mRestStart, 0);
    ExpectVec(a.mRestEnd, b.mRestEnd, 0);
    EXPECT_EQ(a.mRadius, b.mRadius);
    EXPECT_EQ(a.mTwist, b.mTwist);
    EXPECT_EQ(a.mLocked, b.mLocked);
    // A bone read back starts with an identity transform and is marked as changed, whatever the
    // source was doing. Its line pointer must lead to a line of the new object. No joint moved
    // after binding, so that line still starts at the rest start.
    EXPECT_TRUE(CvMatrixEqual(&b.mCurrent, &id));
    EXPECT_EQ(b.mChanged, 1);
    ASSERT_NE(b.mLine, nullptr);
    ExpectVec(b.mLine->mV0->mPos, b.mRestStart, 0);
  }
  ASSERT_EQ(bone->GetBindings()->mCount, 2);
  for (int i = 0; i < 2; ++i) {
    const CvMSkinInfluences& a = mBone->GetBindings()->mItems[i].mLive;
    const CvMSkinInfluences& b = bone->GetBindings()->mItems[i].mLive;
    EXPECT_EQ(a.mCount, b.mCount);
    EXPECT_EQ(a.mBone[0], b.mBone[0]);
    EXPECT_EQ(a.mWeight[0], b.mWeight[0]);
    EXPECT_EQ(a.mParam[0], b.mParam[0]);
    ExpectVec(mBone->GetRestPositions()->mItems[i], bone->GetRestPositions()->mItems[i], 0);
  }
  EXPECT_EQ(bone->GetFixes().GetFixCount(), 1);
}

// At this version the bone part is lost, but the child itself must survive: the group still has
// two children and the skeleton has turned into an ordinary mesh.
TEST_F(BoneRecords, AtMinusFourItComesBackAsAPlainMesh) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  const Bytes bytes = WriteGroup(-4);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -4, back), 0);
  EXPECT_EQ(FindBoneObject(back.get()), nullptr);
  auto* group = static_cast<CvMGroupObj*>(back.get());
  ASSERT_EQ(group->mChildren.mCount, 2);
  EXPECT_EQ(group->mChildren.mItems[0]->GetKind(), kCvObjMesh);
}

TEST_F(BoneRecords, AChangedSkinLeavesTheObjectUnbound) {
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}});
  Place(1);
  // The vertex is added after binding, so one binding meets two skin vertices. The object must
  // come back unbound, with both lists sized for the two vertices found.
  skin->NewVertexAt(CvVec3{0.1, 1.5, 0});
  const Bytes bytes = WriteGroup(-5);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -5, back), 0);
  CvMBoneObj* bone = FindBoneObject(back.get());
  ASSERT_NE(bone, nullptr);
  EXPECT_FALSE(bone->IsBound());
  EXPECT_EQ(bone->GetBindings()->mCount, 2);
  EXPECT_EQ(bone->GetRestPositions()->mCount, 2);
  // And it binds again.
  bone->PrepareSkin(false);
  bone->BindSkin();
  EXPECT_FALSE(CvFailed());
}

TEST_F(BoneRecords, ALineAddedAfterSetupStillReadsBack) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  // Setup ran with two lines, and this third one has no record from it. The object read back must
  // have one record per line, so three.
  Bone(mHand, Joint(0, 3));
  const Bytes bytes = WriteGroup(-5);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -5, back), 0);
  CvMBoneObj* bone = FindBoneObject(back.get());
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->GetBones()->mCount, 3);
}

// Offsets into the stored bone part, counted from its end.
TEST_F(BoneRecords, DamagedBonePartsAreRefused) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  const Bytes good = WriteBone();
  std::unique_ptr<CvMObject> back;
  // ReadGroup creates whatever object the stream starts with, so it also reads a bone object
  // written without its group.
  ASSERT_EQ(ReadGroup(good, -5, back), 0);
  // Layout after the mesh record: mode, bound, N = 1, binding {count,
  // bone, weight, parameter, kept}, M = 1, rest, K = 2, 2 bones, L, fixes.
  int fixSize = 0;
  // With a null buffer, Write is used here just to learn the size of the fix record.
  mBone->GetFixes().Write(nullptr, &fixSize, 0, nullptr);
  // One bone takes 80 + 128 + 4 = 212 bytes. The tail from M to the end is then 460 + fixSize
  // bytes, and the single binding before it takes 28. That puts the influence count 488 + fixSize
  // bytes before the end, and the bone count 432 + fixSize.
  const size_t boneBytes = 10 * 8 + 16 * 8 + 4;
  const size_t tail = 4 + fixSize + 2 * boneBytes + 4 + 24 + 4;
  const size_t bindingAt = good.size() - tail - (4 + 4 + 8 + 8 + 4);
  const size_t bindingCountAt = bindingAt - 4;
  const size_t boneCountAt = good.size() - 4 - fixSize - 2 * boneBytes - 4;
  auto patched = [&](size_t at, int32_t value) {
    Bytes b = good;
    // Integers are stored with the high byte first: 7 becomes 00 00 00 07. A small count therefore
    // shows in the byte at offset 3, which the checks below rely on.
    for (int s = 0; s < 4; ++s) b[at + s] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * s));
    return b;
  };
  // The unpatched values, so the offsets are right.
  ASSERT_EQ(good[bindingAt + 3], 1);
  ASSERT_EQ(good[bindingCountAt + 3], 1);
  ASSERT_EQ(good[boneCountAt + 3], 2);
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  // With two bones the valid indexes are 0 and 1, so 7 lies outside. 1 << 28 asks for 268435456
  // entries, far more than the remaining bytes can hold, and must be refused as damage, not
  // reported as a failed allocation.
  const Case cases[] = {
      {"influence count 5", bindingAt, 5},
      {"negative influence count", bindingAt, -1},
      {"bone index outside", bindingAt + 4, 7},
      {"bone count differs from lines", boneCountAt, 1},
      {"binding count beyond the bytes", bindingCountAt, 1 << 28},
      {"bone count beyond the bytes", boneCountAt, 1 << 28},
  };
  for (const Case& c : cases) {
    CvClearError();
    // -108 as every reader answers for a damaged file, and told apart from
    // memory running out by its cause.
    EXPECT_EQ(ReadGroup(patched(c.at, c.value), -5, back), -108) << c.what;
    const Bytes bad = patched(c.at, c.value);
    VersionScope v(-5);
    // ReadGroup gives back a bare code, so the bytes are read a second time from a memory file to
    // catch the exception itself. Writing leaves the offset at the end, hence the seek back to 0.
    const int fd = memfd_create("bones", 0);
    ASSERT_EQ(write(fd, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    lseek(fd, 0, SEEK_SET);
    try {
      CvQFile f(fd);
      f.mVersion = recordbytes::StreamVersion();
      back.reset(CvMObjectCreateFromStream(f));
      ADD_FAILURE() << c.what << " was read";
    } catch (const CvFileError& e) {
      EXPECT_FALSE(CvIsOutOfMemory(e)) << c.what;
    }
    close(fd);
  }
  // Cut short anywhere in the bone part: refused, never a crash.
  for (size_t cut = good.size() - tail - 40; cut < good.size(); cut += 7) {
    CvClearError();
    Bytes b(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_NE(ReadGroup(b, -5, back), 0) << cut;
  }
}

TEST_F(BoneRecords, AnEmptyFixSetClearsAndALongOneIsSkipped) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  const Bytes good = WriteBone();
  int fixSize = 0;
  mBone->GetFixes().Write(nullptr, &fixSize, 0, nullptr);
  // L = fix size + 8 with eight more bytes after the record.
  Bytes longer(good.begin(), good.end() - fixSize - 4);
  // The stored length L covers the fix record plus the filler, so a reader that trusts L steps
  // over the eight unknown bytes instead of failing on them.
  PutInt(longer, fixSize + 8);
  longer.insert(longer.end(), good.end() - fixSize, good.end());
  for (int i = 0; i < 8; ++i) longer.push_back(0xAB);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(longer, -5, back), 0);
  // L = 0: no record follows.
  Bytes empty(good.begin(), good.end() - fixSize - 4);
  PutInt(empty, 0);
  ASSERT_EQ(ReadGroup(empty, -5, back), 0);
  EXPECT_EQ(static_cast<CvMBoneObj*>(back.get())->GetFixes().GetFixCount(), 0);
}

TEST_F(Arm, CloneCopiesBonesAndBindingsButNoStoredPose) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  mBone->StorePose();
  ASSERT_NE(mBone->GetStoredPose(), nullptr);
  mBone->ResetFeatures();
  ASSERT_TRUE(mBone->AppendFeature(1, 3, 4));
  std::unique_ptr<CvMObject> copy(mBone->Clone());
  ASSERT_NE(copy, nullptr);
  auto* c = static_cast<CvMBoneObj*>(copy.get());
  EXPECT_TRUE(c->IsBoneObj());
  EXPECT_EQ(c->GetStoredPose(), nullptr);
  // The feature tables belong to the figure being built: the clone has none,
  // and a copy onto another skeleton leaves that one's own.
  EXPECT_EQ(c->mFeatureCount[0], 0);
  EXPECT_FALSE(c->HasFeatureKind(1));
  // The target already has a feature of its own kind, so the checks can tell "left alone" from
  // both "cleared" and "overwritten with the source's kind 1".
  CvMBoneObj other;
  other.ResetFeatures();
  ASSERT_TRUE(other.AppendFeature(2, 0, 0));
  mBone->CopyTo(&other);
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(other.HasFeatureKind(2));
  EXPECT_FALSE(other.HasFeatureKind(1));
  EXPECT_EQ(c->GetUndoState(), kCvObjClean);
  ASSERT_EQ(c->GetBones()->mCount, 2);
  EXPECT_EQ(c->GetBindings()->mCount, 2);
  int i = 0;
  for (CvMLine* l : *c->mLines) {
    const CvMBoneRecord& r = c->GetBones()->mItems[i];
    // Records follow the order of the line list, and their pointers must lead to the clone's own
    // lines. A pointer into the source would dangle once the source is deleted.
    EXPECT_EQ(r.mLine, l);
    ExpectVec(l->mV0->mPos, r.mRestStart, 0);
    ExpectVec(l->mV1->mPos, r.mRestEnd, 0);
    ++i;
  }
}

// No Setup has run, so the source has no lists to copy. The failure shows as a pending error,
// since the call itself returns nothing that is checked.
TEST_F(Arm, CopyingWithoutListsIsAnInternalFailure) {
  CvMBoneObj target;
  mBone->CopyTo(&target);
  EXPECT_TRUE(CvPending());
}

}  // namespace bone_obj_record_test
