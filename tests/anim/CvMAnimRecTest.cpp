// Records of poses, fixes, keys, tracks, animation objects and the
// animation section: sizes, bytes, round trips and crafted bad records.
#include <gtest/gtest.h>

#include "tests/anim/AnimTestSupport.h"

using namespace animtest;

namespace anim_rec_test {

// Shared fixture of the record tests. The error state is global, so it is cleared before and after
// a test; otherwise an error left by one test could show up in the next.
class AnimRec : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
  TempDir tmp;

  // Reads `bytes` with `read`; answers the CvFileError code (0 when none).
  int ReadBytes(const Bytes& bytes, const std::function<void(CvQFile&)>& read) {
    // The bytes go through a real file. Every call writes the same in.bin, so a case sees only its
    // own bytes.
    fs::path p = tmp.Store(bytes);
    CvQFile in(p, CvQFile::kModeRead);
    // Only CvFileError becomes a code. Any other exception, such as a failed allocation, leaves
    // this helper and fails the test instead of passing as a damaged file.
    try {
      read(in);
    } catch (const CvFileError& e) {
      return e.code;
    }
    return 0;
  }

  // Reads `bytes` with `read` and then the word after the record into
  // `after`; answers the CvFileError code (0 when none).
  int ReadAndNext(const Bytes& bytes, const std::function<void(CvQFile&)>& read, int& after) {
    // The extra word proves where the reader stopped. A reader that ends short or runs on puts
    // other bytes into `after`, even when every field it read was right. If `read` throws, `after`
    // keeps the caller's value.
    return ReadBytes(bytes, [&](CvQFile& s) {
      read(s);
      s.ReadInt(after);
    });
  }

  // A crafted record, and one word overwritten in a valid record.
  struct BadRecord {
    const char* name;
    // Called only when the case's turn comes, so building the table writes no records.
    std::function<Bytes()> make;
  };
  struct BadWord {
    const char* name;
    // Byte offset from the start of the record; PutInt stores the value there with the high byte
    // first.
    size_t at;
    uint32_t value;
  };

  // Every crafted record must make `read` fail as a damaged file.
  void ExpectDamaged(std::initializer_list<BadRecord> cases, const std::function<void(CvQFile&)>& read) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed
    // name tells which one failed.
    for (const BadRecord& c : cases) EXPECT_EQ(ReadBytes(c.make(), read), kCvFileDamaged) << c.name;
  }
  // Each word written alone over `valid` must make `read` fail the same way.
  void ExpectDamaged(const Bytes& valid, std::initializer_list<BadWord> cases,
                     const std::function<void(CvQFile&)>& read) {
    for (const BadWord& c : cases) {
      // A fresh copy for each case, so damage does not add up and one case cannot hide behind
      // another.
      Bytes b = valid;
      PutInt(b, c.at, c.value);
      EXPECT_EQ(ReadBytes(b, read), kCvFileDamaged) << c.name;
    }
  }
};

// Writing takes two passes: with no stream, Write only answers the size, and the second pass needs
// that size because the record stores it near its start. The override pair is given to the second
// pass alone, so it must not change the length.
void WritePose(CvQFile& s, const CvMPose& pose, const int* overridePair = nullptr) {
  int size = 0;
  pose.Write(nullptr, &size, 0, nullptr);
  pose.Write(&s, nullptr, size, overridePair);
}

// ---------------------------------------------------------------------------
// Pose and fix records

TEST_F(AnimRec, PoseAndFixSizes) {
  CvMPose pose;
  FillPose(pose, 20, 1.0);
  pose.GetFixes().AddFix(3, 0, 1);
  pose.GetFixes().AddFix(-1, 4, 1);
  int fixSize = 0, poseSize = 0;
  pose.GetFixes().Write(nullptr, &fixSize, 0, nullptr);
  pose.Write(nullptr, &poseSize, 0, nullptr);
  // 60 fixed bytes plus 40 for each of the two entries.
  EXPECT_EQ(fixSize, 140);
  // 12 head + 64 signature + 20 x 48 bone ends + 12 reserved + 20 x 24 angles + 4 for the length L
  // + 140 of fixes = 1672.
  EXPECT_EQ(poseSize, 1672);
  Bytes b = tmp.Capture([&](CvQFile& s) { WritePose(s, pose); });
  ASSERT_EQ(b.size(), 1672u);
  EXPECT_EQ(IntAt(b, 0), 3u);
  EXPECT_EQ(IntAt(b, 4), 3u);
  EXPECT_EQ(IntAt(b, 8), 1672u);  // the record's own size as size value
  EXPECT_EQ(IntAt(b, 12), 20u);   // signature [0]
  const size_t ends = 12 + 64;
  // FillPose gives bone i the head x base + i, here 1 + 2; a wrong stride would land on another
  // value.
  EXPECT_EQ(DoubleAt(b, ends + 48 * 2), 3.0);  // head x of bone 2
  const size_t reserved = ends + 48 * 20;
  EXPECT_EQ(IntAt(b, reserved), 0u);
  EXPECT_EQ(IntAt(b, reserved + 8), 0u);
  const size_t angles = reserved + 12;
  // The first angle of bone 1 is 0.01 x (1 + 1) x 1.
  EXPECT_EQ(DoubleAt(b, angles + 24 * 1), 0.02);
  const size_t fix = angles + 24 * 20;
  EXPECT_EQ(IntAt(b, fix), 140u);       // L
  EXPECT_EQ(IntAt(b, fix + 4), 140u);   // the fix record's own size
  // The + 4 steps over L. Inside the fix record the entry count sits at byte 40 and the entries
  // start at 44.
  EXPECT_EQ(IntAt(b, fix + 4 + 40), 2u);  // entry count
  // The first entry, added as (3, 0, 1), begins with this one word.
  EXPECT_EQ(IntAt(b, fix + 4 + 44), 200003u);
  // Two entries of 40 bytes lie between the entry count and the ratio block.
  const size_t block = fix + 4 + 44 + 80;
  EXPECT_EQ(IntAt(b, block), 12u);       // B = 8 m + 12
  EXPECT_EQ(IntAt(b, block + 4), 0u);    // m
  EXPECT_EQ(IntAt(b, block + 8), 0xffffffffu);   // part selector
  EXPECT_EQ(IntAt(b, block + 12), 0xffffffffu);  // length unit
}

TEST_F(AnimRec, FixSizeCountsRatios) {
  CvMPoseFix fix;
  fix.AddFix(1, 0, 0);
  fix.ResetShapeRatios(20);
  int size = 0;
  fix.Write(nullptr, &size, 0, nullptr);
  // One entry takes 40 bytes and 20 ratios take 8 each, on top of the fixed 60.
  EXPECT_EQ(size, 60 + 40 + 160);
  Bytes b = tmp.Capture([&](CvQFile& s) { fix.Write(&s, nullptr, size, nullptr); });
  EXPECT_EQ(b.size(), static_cast<size_t>(size));
}

TEST_F(AnimRec, OverridePairReplacesSelectorAndFlags) {
  CvMPose pose;
  FillPose(pose, 1, 1.0);
  pose.GetFixes().mFlags = 0;
  pose.GetFixes().mPartSelector = 1;
  // Both values differ from those in the pose, so reading them back shows the pair was written in
  // their place: the first value as selector, the second as flag.
  const int pair[2] = {0, 1};
  Bytes b = tmp.Capture([&](CvQFile& s) { WritePose(s, pose, pair); });
  CvMPose back;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { back.Read(s); }), 0);
  EXPECT_EQ(back.GetFixes().mPartSelector, 0);
  EXPECT_EQ(back.GetFixes().GetFlag(), 1);
}

TEST_F(AnimRec, PoseRoundTrip) {
  CvMPose pose;
  FillPose(pose, 5, 2.0);
  // A second nonzero signature word, so the comparison below covers more than the bone count.
  pose.GetSignature()[11] = 2;
  CvMPoseFix& f = pose.GetFixes();
  f.mKind = 3;
  f.SetAnchor(1, 7, CvVec3{1, 2, 3});
  f.AddFix(4, 0, 2);
  f.SetFix(0, 4, 0, 2, CvVec3{0.5, 0, 0}, 0.25);
  f.ResetShapeRatios(5);
  f.mRatios[4] = 1.5;
  f.mPartSelector = 1;
  f.SetLengthUnit(4);
  Bytes b = tmp.Capture([&](CvQFile& s) { WritePose(s, pose); });
  CvMPose back;
  int answered = -1;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { answered = back.Read(s); }), 0);
  EXPECT_EQ(answered, static_cast<int>(b.size()));
  EXPECT_TRUE(CompareSkeletonSignatures(back.GetSignature(), pose.GetSignature()));
  ASSERT_EQ(back.GetBoneCount(), 5);
  for (int i = 0; i < 5; ++i) {
    // Compares the bytes, so the doubles must come back bit for bit and not merely close.
    EXPECT_EQ(std::memcmp(&back.GetBoneList()[i], &pose.GetBoneList()[i], sizeof(CvMPoseBone)), 0);
  }
  const CvMPoseFix& g = back.GetFixes();
  EXPECT_EQ(g.mKind, 3);
  EXPECT_EQ(g.mAnchorIndex, 7);
  EXPECT_EQ(g.mAnchorPosition.z, 3.0);
  ASSERT_EQ(g.GetFixCount(), 1);
  EXPECT_EQ(g.mOffsets[0].x, 0.5);
  EXPECT_EQ(g.mWeights[0], 0.25);
  ASSERT_EQ(g.mRatios.mCount, 5);
  EXPECT_EQ(g.mRatios[4], 1.5);
  EXPECT_EQ(g.mPartSelector, 1);
  EXPECT_EQ(g.GetLengthUnit(), 4);
}

// A version 1 record: two version words, 16 signature words of which the first is the bone count
// (byte 8), six doubles per bone for its ends, three reserved words, then three angles per bone.
// Unlike version 3 it has neither a size word nor fixes.
Bytes VersionOnePose(int bones) {
  Bytes b;
  AddInt(b, 1);
  AddInt(b, 1);
  AddInt(b, bones);
  for (int i = 1; i < 16; ++i) AddInt(b, 0);
  // The values rise through the record, so each shows its own position: bone 1 holds 6 to 11,
  // which makes its tail z 11.
  for (int i = 0; i < bones * 6; ++i) AddDouble(b, i);
  for (int i = 0; i < 3; ++i) AddInt(b, 0);
  for (int i = 0; i < bones * 3; ++i) AddDouble(b, 0.5);
  return b;
}

TEST_F(AnimRec, VersionOnePoseHasNoSizeAndNoFixes) {
  Bytes b = VersionOnePose(2);
  AddInt(b, 0x5a5a5a5a);  // what follows the record
  CvMPose pose;
  // A value the record cannot supply. It must be back at 1 after the read, which shows that
  // reading version 1 resets the fixes and does not keep old ones.
  pose.GetFixes().mKind = 9;
  int answered = -1, after = 0;
  ASSERT_EQ(ReadAndNext(
                b, [&](CvQFile& s) { answered = pose.Read(s); }, after),
            0);
  // Version 1 stores no size, so the reader answers 0 instead of a length.
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(after, 0x5a5a5a5a);
  EXPECT_EQ(pose.GetBoneCount(), 2);
  EXPECT_EQ(pose.GetBoneList()[1].mTail.z, 11.0);
  EXPECT_EQ(pose.GetBoneList()[1].mAngles[2], 0.5);
  EXPECT_EQ(pose.GetFixes().mKind, 1);
  EXPECT_EQ(pose.GetFixes().mAnchorIndex, -1);
}

// A version 3 pose record without bones, up to the length of its fixes.
Bytes VersionThreePoseWithoutBones() {
  // The third word is the size value, left 0 here. With no bones, the next word a caller adds is
  // the fix length L, at byte 88.
  Bytes b;
  AddInt(b, 3);
  AddInt(b, 3);
  AddInt(b, 0);
  for (int i = 0; i < 16; ++i) AddInt(b, 0);
  for (int i = 0; i < 3; ++i) AddInt(b, 0);
  return b;
}

// A fix record with c entries, m ratios and a ratio block of `blockBytes`
// (its tail filled with the part selector, the length unit and then 0xEE).
Bytes FixRecord(int blockBytes, int m, int selector, int unit) {
  // No entries are written, so the offsets are fixed: entry count at 40, block length at 44 and
  // ratio count at 48. The tests that overwrite single words depend on these positions.
  Bytes b;
  AddInt(b, 0);  // size value, patched below
  AddInt(b, 2);
  AddInt(b, 1);
  AddInt(b, -1);
  for (int i = 0; i < 3; ++i) AddDouble(b, 0.0);
  AddInt(b, 0);
  AddInt(b, blockBytes);
  // Without a block the record ends right after the block length, 48 bytes in all.
  if (blockBytes <= 0) {
    PutInt(b, 0, static_cast<uint32_t>(b.size()));
    return b;
  }
  AddInt(b, m);
  for (int i = 0; i < m; ++i) AddDouble(b, 1.25);
  // What the block has left after the ratio count and the ratios. For a block of 28 with m = 2 it
  // is 28 - 16 - 4 = 8, room for both selector and unit; for 24 it is 4, room for the selector
  // only.
  int rest = blockBytes - 8 * m - 4;
  if (rest >= 4) {
    AddInt(b, selector);
    rest -= 4;
  }
  if (rest >= 4) {
    AddInt(b, unit);
    rest -= 4;
  }
  // Leftover bytes that fit no field: 9 for the block of 37, 2 for the block of 22. The reader has
  // to step over them.
  for (; rest > 0; --rest) b.push_back(0xEE);
  PutInt(b, 0, static_cast<uint32_t>(b.size()));
  return b;
}

TEST_F(AnimRec, FixRecordBlockLengths) {
  struct Case {
    const char* name;
    int block;
    int m;
    int selector;
    int unit;
  };
  const Case cases[] = {
      {"current", 8 * 2 + 12, 0, 1, 3},
      {"without length unit", 8 * 2 + 8, 1, -1, -1},
      {"without selector", 8 * 2 + 4, 0, -1, -1},
      {"later version adds bytes", 8 * 2 + 12 + 9, 1, 3, -1},
      {"odd tail", 8 * 2 + 6, 0, -1, -1},
      {"no block", 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    const int m = c.block > 0 ? 2 : 0;
    // Only the case named "current" starts with c. It gets selector 1 and unit 3, the others 0 and
    // 5, so a value really read differs from the default -1. Renaming a case can change what it
    // expects.
    Bytes b = FixRecord(c.block, m, c.name[0] == 'c' ? 1 : 0, c.name[0] == 'c' ? 3 : 5);
    const size_t size = b.size();
    AddInt(b, 0x11223344);
    CvMPoseFix fix;
    int answered = 0, after = 0;
    ASSERT_EQ(ReadAndNext(
                  b, [&](CvQFile& s) { answered = fix.Read(s); }, after),
              0)
        << c.name;
    EXPECT_EQ(answered, static_cast<int>(size)) << c.name;
    // The word after the record is reached whatever the block length, so the reader must go by
    // that length and not by the fields it knows.
    EXPECT_EQ(after, 0x11223344) << c.name;
    EXPECT_EQ(fix.mRatios.mCount, m) << c.name;
    // The same arithmetic as in FixRecord: a field counts as present only if its whole word fits.
    // The odd tail of 2 bytes therefore gives neither field, and both stay -1.
    const bool hasSelector = c.block - 8 * m - 4 >= 4;
    const bool hasUnit = c.block - 8 * m - 4 >= 8;
    EXPECT_EQ(fix.mPartSelector, hasSelector ? (c.name[0] == 'c' ? 1 : 0) : -1) << c.name;
    EXPECT_EQ(fix.GetLengthUnit(), hasUnit ? (c.name[0] == 'c' ? 3 : 5) : -1) << c.name;
  }
}

TEST_F(AnimRec, PoseSkipsWhatItsFixBlockAdds) {
  CvMPose pose;
  FillPose(pose, 1, 1.0);
  Bytes b = tmp.Capture([&](CvQFile& s) { WritePose(s, pose); });
  // Grow L by 6 unknown bytes after the fix record.
  const size_t at = 12 + 64 + 48 + 12 + 24;
  // With one bone, L sits at byte 160 and goes from 60 to 66. The fix record's own size stays 60,
  // so only L tells the reader about the six bytes. The pose's size word at byte 8 also keeps its
  // old value.
  PutInt(b, at, IntAt(b, at) + 6);
  for (int i = 0; i < 6; ++i) b.push_back(0xAB);
  AddInt(b, 77);
  CvMPose back;
  int after = 0;
  ASSERT_EQ(ReadAndNext(
                b, [&](CvQFile& s) { back.Read(s); }, after),
            0);
  EXPECT_EQ(after, 77);
}

// ---------------------------------------------------------------------------
// Key and track records

template <typename K>
int KeySize(const K& key) {
  // The measuring pass alone: a null stream makes Write answer the size and write nothing.
  int size = 0;
  key.Write(nullptr, &size, 0, nullptr);
  return size;
}

TEST_F(AnimRec, KeySizes) {
  CvMAnimCameraKey cam;
  CvMAnimObjectKey obj;
  CvMAnimMorphKey morph;
  morph.AddEntry("a", 1);
  morph.AddEntry("b", 2);
  CvMAnimPoseKey pose;
  FillPose(pose.GetPose(), 20, 1.0);
  pose.GetPose().GetFixes().AddFix(1, 0, 0);
  pose.GetPose().GetFixes().AddFix(2, 0, 0);
  EXPECT_EQ(KeySize(cam), 96);
  // 20 bytes of key head, 16 doubles of transform and two closing words.
  EXPECT_EQ(KeySize(obj), 156);
  // 20 head + 256 library name + 4 entry count + 2 x 264 entries + 4 closing = 812. An entry is a
  // 256-byte name and a double.
  EXPECT_EQ(KeySize(morph), 812);
  // The pose record from the size test, between the 20-byte head and one closing word.
  EXPECT_EQ(KeySize(pose), 24 + 1672);
  CvMAnimKey* keys[] = {&cam, &obj, &morph, &pose};
  for (CvMAnimKey* k : keys) {
    const int size = KeySize(*k);
    Bytes b = tmp.Capture([&](CvQFile& s) { k->Write(&s, nullptr, size, nullptr); });
    ASSERT_EQ(b.size(), static_cast<size_t>(size)) << k->GetKind();
    EXPECT_EQ(IntAt(b, 0), static_cast<uint32_t>(size));
    EXPECT_EQ(IntAt(b, 4), 16u);
    EXPECT_EQ(IntAt(b, 16), 0u);
  }
}

TEST_F(AnimRec, CameraKeyBytesAndRoundTrip) {
  CvMAnimCameraKey cam;
  cam.SetTransition(2);
  cam.SetSelected(1);
  cam.SetFrame(12);
  cam.mAngles[1] = -0.5;
  cam.mProjectionKind = 1601;
  cam.mLensAngle = 45;
  cam.mTarget = CvVec3{1, 2, 3};
  cam.mDistance = 9;
  cam.mScale = 0.75;
  Bytes b = tmp.Capture([&](CvQFile& s) { cam.Write(&s, nullptr, 96, nullptr); });
  // The transition takes the low bits and the selection is bit 0x100, so 2 and selected give
  // 0x102.
  EXPECT_EQ(IntAt(b, 8), 0x102u);
  EXPECT_EQ(IntAt(b, 12), 12u);
  EXPECT_EQ(DoubleAt(b, 28), -0.5);
  EXPECT_EQ(IntAt(b, 44), 1601u);
  EXPECT_EQ(IntAt(b, 48), 45u);
  EXPECT_EQ(DoubleAt(b, 68), 3.0);
  EXPECT_EQ(DoubleAt(b, 76), 9.0);
  // The length of the tail that follows, here the 8 bytes of the scale. It lets a reader tell a
  // key with a scale from one without.
  EXPECT_EQ(IntAt(b, 84), 8u);
  EXPECT_EQ(DoubleAt(b, 88), 0.75);
  CvMAnimCameraKey back;
  int size = 0;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { size = back.Read(s); }), 0);
  EXPECT_EQ(size, 96);
  EXPECT_EQ(back.GetFlags(), 0x102);
  EXPECT_EQ(back.GetFrame(), 12);
  EXPECT_EQ(back.mLensAngle, 45);
  EXPECT_EQ(back.mScale, 0.75);

  // An older camera key without the scale reads with scale 1.
  Bytes old(b.begin(), b.begin() + 84);
  // The copy stops just before the tail length at byte 84. A zero tail length is then added, so
  // the whole key is 84 + 4 = 88 bytes.
  PutInt(old, 0, 88);
  AddInt(old, 0);
  AddInt(old, 0x7e7e7e7e);
  CvMAnimCameraKey older;
  int after = 0;
  ASSERT_EQ(ReadAndNext(
                old, [&](CvQFile& s) { older.Read(s); }, after),
            0);
  EXPECT_EQ(older.mScale, 1.0);
  EXPECT_EQ(after, 0x7e7e7e7e);
}

TEST_F(AnimRec, KeyHeadSkipsExtraBytes) {
  Bytes b;
  // 20 bytes of head, 6 unknown ones, and 136 for the transform and the two closing words.
  AddInt(b, 20 + 6 + 136);
  // Normally 16; the six extra head bytes are counted in here and again in the fifth word.
  AddInt(b, 22);
  AddInt(b, 1);
  AddInt(b, 40);
  AddInt(b, 6);
  for (int i = 0; i < 6; ++i) b.push_back(0xCC);
  // Only element 12 is nonzero. If the six bytes were not skipped, every double would be read out
  // of step and the 5.0 would not turn up there.
  for (int i = 0; i < 16; ++i) AddDouble(b, i == 12 ? 5.0 : 0.0);
  AddInt(b, 4);
  AddInt(b, 0);
  CvMAnimObjectKey key;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { key.Read(s); }), 0);
  EXPECT_EQ(key.GetFrame(), 40);
  EXPECT_EQ(key.GetTransition(), 1);
  EXPECT_EQ(key.mTransform.m[12], 5.0);
}

TEST_F(AnimRec, TrackRoundTripAndSizes) {
  CvMAnimTrack empty;
  empty.Set(3, kCvAnimObject, "object");
  int size = 0;
  empty.Write(nullptr, &size, 0, nullptr);
  // Size, kind and row id take 12 bytes, the name 256, the key count 4 and the closing word 4.
  EXPECT_EQ(size, 276);

  CvMAnimTrack track;
  track.Set(4, kCvAnimMorph, "/lib/face");
  auto* k0 = new CvMAnimMorphKey();
  k0->SetLibraryName("/lib/face");
  k0->AddEntry("smile", 0.5);
  auto* k1 = new CvMAnimMorphKey();
  k1->SetLibraryName("/lib/face");
  // The later frame goes in first; the record must still hold frame 2 before frame 8.
  track.InsertKey(8, k1);
  track.InsertKey(2, k0);
  track.Write(nullptr, &size, 0, nullptr);
  // 272 bytes up to the first key, then the frame 2 key with its one entry of 264, the key without
  // entries, and the closing word.
  EXPECT_EQ(size, 272 + (284 + 264) + 284 + 4);
  Bytes b = tmp.Capture([&](CvQFile& s) { track.Write(&s, nullptr, size, nullptr); });
  ASSERT_EQ(b.size(), static_cast<size_t>(size));
  EXPECT_EQ(IntAt(b, 4), 2u);
  EXPECT_EQ(IntAt(b, 8), 4u);
  EXPECT_EQ(IntAt(b, 268), 2u);
  EXPECT_EQ(IntAt(b, b.size() - 4), 0u);
  CvMAnimTrack back;
  int answered = 0;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { answered = back.Read(s); }), 0);
  EXPECT_EQ(answered, size);
  EXPECT_EQ(back.GetKind(), kCvAnimMorph);
  EXPECT_EQ(back.GetRowId(), 4);
  EXPECT_STREQ(back.GetName(), "/lib/face");
  ASSERT_EQ(back.GetKeys().mCount, 2);
  EXPECT_EQ(back.GetKeys()[0]->GetFrame(), 2);
  auto* m = static_cast<CvMAnimMorphKey*>(back.GetKeys()[0]);
  ASSERT_EQ(m->GetEntryCount(), 1);
  EXPECT_STREQ(m->GetEntry(0).mName, "smile");
  EXPECT_EQ(m->GetEntry(0).mRate, 0.5);
}

// A complete object key of 156 bytes. The whole transform holds the frame number, so a key's
// content can be told by its frame.
Bytes ObjectKeyRecord(int frame) {
  Bytes b;
  AddInt(b, 156);
  AddInt(b, 16);
  AddInt(b, 0);
  AddInt(b, frame);
  AddInt(b, 0);
  for (int i = 0; i < 16; ++i) AddDouble(b, static_cast<double>(frame));
  AddInt(b, 4);
  AddInt(b, 0);
  return b;
}

// The declared count is separate from the keys given, so a test can claim more keys than there
// are. The size word is patched last and covers the closing word too.
Bytes TrackRecord(int kind, const std::vector<Bytes>& keys, int declaredCount) {
  Bytes b;
  AddInt(b, 0);
  AddInt(b, kind);
  AddInt(b, 0);
  AddName(b, "object");
  AddInt(b, declaredCount);
  for (const Bytes& k : keys) b.insert(b.end(), k.begin(), k.end());
  AddInt(b, 0);
  PutInt(b, 0, static_cast<uint32_t>(b.size()));
  return b;
}

TEST_F(AnimRec, KeysReadOutOfOrderStaySortedOnePerFrame) {
  // Frame 9 comes twice, so four records give three keys. Both copies are identical, so this pins
  // order and count, not which copy is kept.
  Bytes b = TrackRecord(kCvAnimObject, {ObjectKeyRecord(9), ObjectKeyRecord(3), ObjectKeyRecord(9), ObjectKeyRecord(5)}, 4);
  AddInt(b, 0x0badcafe);
  CvMAnimTrack track;
  int after = 0;
  ASSERT_EQ(ReadAndNext(
                b, [&](CvQFile& s) { track.Read(s); }, after),
            0);
  EXPECT_EQ(after, 0x0badcafe);
  ASSERT_EQ(track.GetKeys().mCount, 3);
  EXPECT_EQ(track.GetKeys()[0]->GetFrame(), 3);
  EXPECT_EQ(track.GetKeys()[1]->GetFrame(), 5);
  EXPECT_EQ(track.GetKeys()[2]->GetFrame(), 9);
}

TEST_F(AnimRec, NamesReadAreTerminated) {
  Bytes b;
  AddInt(b, 0);
  AddInt(b, kCvAnimObject);
  AddInt(b, 0);
  b.insert(b.end(), 256, 'x');  // no terminator in the field
  AddInt(b, 0);
  AddInt(b, 0);
  PutInt(b, 0, static_cast<uint32_t>(b.size()));
  CvMAnimTrack track;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { track.Read(s); }), 0);
  // The field has room for 256 bytes, and the last one must give way to the terminator.
  EXPECT_EQ(std::strlen(track.GetName()), 255u);
}

TEST_F(AnimRec, LegacyNamesBecomeUtf8) {
  Bytes b;
  AddInt(b, 0);
  AddInt(b, kCvAnimObject);
  AddInt(b, 0);
  // The hyphen has a job: it ends the hex escape. Directly after it, A and B would be taken as
  // further hex digits.
  AddName(b, "\xa4\xa4-AB");  // a legacy character
  AddInt(b, 0);
  AddInt(b, 0);
  PutInt(b, 0, static_cast<uint32_t>(b.size()));
  CvMAnimTrack track;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { track.Read(s); }), 0);
  EXPECT_STREQ(track.GetName(), "\xe4\xb8\xad-AB");
  // A UTF-8 name stays as it is.
  Bytes u = b;
  // Clears the whole name field, which starts at byte 12. Without this the old "AB" would remain
  // behind the three new bytes.
  std::memset(u.data() + 12, 0, 256);
  std::memcpy(u.data() + 12, "\xe4\xb8\xad", 3);
  CvMAnimTrack utf;
  ASSERT_EQ(ReadBytes(u, [&](CvQFile& s) { utf.Read(s); }), 0);
  EXPECT_STREQ(utf.GetName(), "\xe4\xb8\xad");
}

// ---------------------------------------------------------------------------
// Animation section and animation-object records

TEST_F(AnimRec, EmptySectionIsFortyBytes) {
  CvMAnimData anim;
  FakeScene scene;
  int size = 0;
  CvWriteAnimation(nullptr, &size, 0, anim, scene, 1, nullptr);
  EXPECT_EQ(size, 40);
  Bytes b = tmp.Capture([&](CvQFile& s) { CvWriteAnimation(&s, nullptr, size, anim, scene, 1, nullptr); });
  // In order: size, object count, camera view index -1, frame count 50, current frame 0, fps 15,
  // length of the rest 12, then play mode, from and to.
  const uint32_t expected[] = {40, 0, 0xffffffffu, 50, 0, 15, 12, 0, 1, 100};
  ASSERT_EQ(b.size(), 40u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(IntAt(b, 4 * i), expected[i]) << i;
}

TEST_F(AnimRec, SectionRoundTrip) {
  FakeScene scene;
  CvMAnimData anim;
  anim.SetFrameCount(120);
  anim.SetFps(24);
  anim.SetCurrentFrame(7);
  anim.SetPlayRange(1, 10, 90);
  anim.SetCameraViewIndex(1);
  auto* walker = new CvMAnimObj();
  walker->SetName("walker");
  walker->GetObjects().Add(scene.Obj(2));
  // Child 2 is added before child 0, so the test notices if the object order is lost or sorted.
  walker->GetObjects().Add(scene.Obj(0));
  CvMAnimTrack* t = new CvMAnimTrack();
  t->Set(0, kCvAnimObject, "object");
  t->InsertKey(0, new CvMAnimObjectKey());
  walker->GetTracks().Add(t);
  auto* camera = new CvMAnimObj();
  camera->SetName("camera");
  CvMAnimTrack* c = new CvMAnimTrack();
  c->Set(1, kCvAnimCamera, "camera");
  c->InsertKey(3, new CvMAnimCameraKey());
  camera->GetTracks().Add(c);
  anim.GetObjects().Add(walker);
  anim.GetObjects().Add(camera);

  int size = 0;
  CvWriteAnimation(nullptr, &size, 0, anim, scene, 2, nullptr);
  // 40 for an empty section and 256 for each of two names. The walker adds 8 for its two count
  // words, 4 for each child index, a track and an object key; the camera has no children.
  EXPECT_EQ(size, 40 + 512 + (8 + 8 + 276 + 156) + (8 + 276 + 96));
  Bytes b = tmp.Capture([&](CvQFile& s) { CvWriteAnimation(&s, nullptr, size, anim, scene, 2, nullptr); });
  ASSERT_EQ(b.size(), static_cast<size_t>(size));
  EXPECT_EQ(IntAt(b, 8), 2u);          // M
  EXPECT_EQ(IntAt(b, 12), 2u);         // child index of object 2
  EXPECT_EQ(IntAt(b, 16), 0u);
  EXPECT_EQ(IntAt(b, 20), 0x20001u);   // count word: unit 2, one track

  CvMAnimData back;
  back.GetObjects().Add(new CvMAnimObj());  // discarded by the reader
  int answered = 0;
  // Objects are stored as child indexes, so only reading against the same scene can give back the
  // same pointers.
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { answered = CvReadAnimation(s, back, scene); }), 0);
  EXPECT_EQ(answered, size);
  ASSERT_EQ(back.GetObjects().mCount, 2);
  CvMAnimObj* w = back.GetObjects()[0];
  EXPECT_STREQ(w->GetName(), "walker");
  ASSERT_EQ(w->GetObjects().mCount, 2);
  EXPECT_EQ(w->GetObjects()[0], scene.Obj(2));
  EXPECT_EQ(w->GetObjects()[1], scene.Obj(0));
  EXPECT_EQ(w->GetTracks()[0]->GetKind(), kCvAnimObject);
  EXPECT_EQ(back.GetObjects()[1]->GetTracks()[0]->GetKeys()[0]->GetFrame(), 3);
  EXPECT_EQ(back.GetCameraViewIndex(), 1);
  EXPECT_EQ(back.GetFrameCount(), 120);
  EXPECT_EQ(back.GetCurrentFrame(), 7);
  EXPECT_EQ(back.GetFps(), 24);
  int mode, from, to;
  back.GetPlayRange(&mode, &from, &to);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(from, 10);
  EXPECT_EQ(to, 90);
}

// A section of one animation object (objects by child index, no tracks)
// with the given settings tail.
Bytes Section(const std::vector<int>& children, int frames, int fps, int rest, bool names, bool play) {
  // With no children the words sit at fixed offsets: object count at 4, child count at 8, count
  // word at 12, camera view at 16 and the length of the rest at 32. Each child index moves what
  // follows its list by 4 bytes.
  Bytes b;
  AddInt(b, 0);
  AddInt(b, 1);
  AddInt(b, static_cast<int>(children.size()));
  for (int c : children) AddInt(b, c);
  AddInt(b, 0);  // count word: no tracks
  AddInt(b, -1);
  AddInt(b, frames);
  AddInt(b, 3);
  AddInt(b, fps);
  // Given by the caller, not worked out, and it must match the two switches: 256 for the name, 12
  // for the play settings, 268 for both.
  AddInt(b, rest);
  if (names) AddName(b, "walker");
  if (play) {
    AddInt(b, 1);
    AddInt(b, 4);
    AddInt(b, 8);
  }
  PutInt(b, 0, static_cast<uint32_t>(b.size()));
  return b;
}

TEST_F(AnimRec, SectionWithoutPlaySettingsKeepsThem) {
  FakeScene scene;
  CvMAnimData anim;
  anim.SetPlayRange(1, 2, 6);
  // A rest of 256 holds the name only, so the range set above must survive the read; 2 to 6 also
  // fits within the 20 frames.
  Bytes b = Section({1}, 20, 10, 256, true, false);
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { CvReadAnimation(s, anim, scene); }), 0);
  EXPECT_STREQ(anim.GetObjects()[0]->GetName(), "walker");
  int mode, from, to;
  anim.GetPlayRange(&mode, &from, &to);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 6);
}

TEST_F(AnimRec, SectionChildIndexesOutsideTheChildrenAreLeftOut) {
  FakeScene scene;
  CvMAnimData anim;
  // FakeScene has children 0 to 2, so 3 is the first index too high. The three bad ones are
  // dropped without failing the read, and child 1 remains.
  Bytes b = Section({3, 1, -2, 99}, 20, 10, 268, true, true);
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { CvReadAnimation(s, anim, scene); }), 0);
  ASSERT_EQ(anim.GetObjects().mCount, 1);
  ASSERT_EQ(anim.GetObjects()[0]->GetObjects().mCount, 1);
  EXPECT_EQ(anim.GetObjects()[0]->GetObjects()[0], scene.Obj(1));
}

TEST_F(AnimRec, SectionSettingsFromAFileAreKeptInRange) {
  FakeScene scene;
  CvMAnimData anim;
  // Section writes current frame 3 and play range 4 to 8. With the frame count raised from 0 to 1,
  // all of them have to come down to 1.
  Bytes b = Section({}, 0, -3, 268, true, true);
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { CvReadAnimation(s, anim, scene); }), 0);
  EXPECT_EQ(anim.GetFrameCount(), 1);
  EXPECT_EQ(anim.GetFps(), 1);
  EXPECT_EQ(anim.GetCurrentFrame(), 1);
  int mode, from, to;
  anim.GetPlayRange(&mode, &from, &to);
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 1);
}

TEST_F(AnimRec, AnimationObjectRecordCarriesTheUnit) {
  CvMAnimObj obj;
  CvMAnimTrack* t = new CvMAnimTrack();
  t->Set(0, kCvAnimCamera, "camera");
  obj.GetTracks().Add(t);
  int size = 0;
  CvWriteAnimObj(nullptr, &size, obj, 6, nullptr);
  EXPECT_EQ(size, 4 + 276);
  Bytes b = tmp.Capture([&](CvQFile& s) { CvWriteAnimObj(&s, nullptr, obj, 6, nullptr); });
  // The unit is in the upper 16 bits and the track count in the lower: 6 and 1.
  EXPECT_EQ(IntAt(b, 0), 0x60001u);
  CvMAnimObj back;
  int unit = 0;
  ASSERT_EQ(ReadBytes(b, [&](CvQFile& s) { unit = CvReadAnimObjTracks(s, back); }), 0);
  EXPECT_EQ(unit, 6);
  EXPECT_EQ(back.GetTracks().mCount, 1);
  EXPECT_STREQ(back.GetTracks()[0]->GetName(), "camera");
}

// ---------------------------------------------------------------------------
// Crafted bad records: every one fails as a damaged file, without a crash,
// a huge allocation or a read past its record.

TEST_F(AnimRec, BadPoseRecords) {
  ExpectDamaged(
      {
          {"negative bone count", [] { return VersionOnePose(-3); }},
          {"bone count past the record",
           [] {
             Bytes b = VersionOnePose(2);
             // Byte 8 is the first signature word, the bone count. 100000 bones would need 7.2
             // million bytes, while this record has 228.
             PutInt(b, 8, 100000);
             return b;
           }},
          {"bone count past the maximum",
           [] {
             Bytes b = VersionOnePose(1);
             // Times 48 this no longer fits in 32 bits, so the count has to be checked before it
             // is multiplied.
             PutInt(b, 8, 0x7fffffff);
             return b;
           }},
          {"truncated",
           [] {
             Bytes b = VersionOnePose(3);
             // Cuts into the last angle, so the read fails partway through a double.
             b.resize(b.size() - 5);
             return b;
           }},
          {"negative fix length",
           [] {
             Bytes b = VersionThreePoseWithoutBones();
             AddInt(b, -8);
             return b;
           }},
          {"fix record longer than its length",
           [] {
             Bytes b = VersionThreePoseWithoutBones();
             // 60 bytes long by its own size word, against the 20 that L allows below.
             Bytes fix = FixRecord(12, 0, 0, 1);
             AddInt(b, 20);  // shorter than the fix record
             b.insert(b.end(), fix.begin(), fix.end());
             return b;
           }},
      },
      [](CvQFile& s) {
        CvMPose pose;
        pose.Read(s);
      });
}

// Offsets are those of FixRecord: 40 entry count, 44 block length, 48 ratio count. Three ratios
// need 4 + 24 bytes and the block has 12; a block of 2 cannot even hold the ratio count.
TEST_F(AnimRec, BadFixRecords) {
  // Each case overwrites one word of a valid record of one entry.
  ExpectDamaged(FixRecord(12, 0, 0, 1),
                {
                    {"negative entry count", 40, static_cast<uint32_t>(-2)},
                    {"huge entry count", 40, 50000000},
                    {"ratio count past its block", 48, 3},
                    {"negative ratio count", 48, static_cast<uint32_t>(-1)},
                    {"block too short for its count", 44, 2},
                    {"block past the file", 44, 4000},
                },
                [](CvQFile& s) {
                  CvMPoseFix fix;
                  fix.Read(s);
                });
}

TEST_F(AnimRec, BadKeyAndTrackRecords) {
  // A morph key of one library name and the given entry count.
  static const auto morphKey = [](int32_t count) {
    // 284 bytes, the true length of a key without entries, whatever count is claimed.
    Bytes k;
    AddInt(k, 284);
    AddInt(k, 16);
    AddInt(k, 0);
    AddInt(k, 0);
    AddInt(k, 0);
    AddName(k, "lib");
    AddInt(k, count);
    AddInt(k, 0);
    return k;
  };
  ExpectDamaged(
      {
          {"negative key count", [] { return TrackRecord(kCvAnimObject, {}, -1); }},
          {"key count past the record", [] { return TrackRecord(kCvAnimObject, {ObjectKeyRecord(1)}, 5000); }},
          {"key past its track",
           [] {
             Bytes b = TrackRecord(kCvAnimObject, {ObjectKeyRecord(1)}, 1);
             // The track claims 376 bytes but needs 276 + 156 = 432, so the key would end beyond
             // it although the file still has the bytes.
             PutInt(b, 0, 276 + 100);  // the track claims less than its key needs
             return b;
           }},
          {"extra header bytes past the key",
           [] {
             Bytes k = ObjectKeyRecord(1);
             // Word 16 of a key is the number of extra head bytes. Adding the head size to this
             // value overflows a signed 32-bit int.
             PutInt(k, 16, 0x7fffffff);
             return TrackRecord(kCvAnimObject, {k}, 1);
           }},
          {"morph entry count past the key", [] { return TrackRecord(kCvAnimMorph, {morphKey(1000000)}, 1); }},
          {"negative morph entry count", [] { return TrackRecord(kCvAnimMorph, {morphKey(-4)}, 1); }},
          {"pose key with a huge bone count",
           [] {
             Bytes k;
             AddInt(k, 0);
             AddInt(k, 16);
             AddInt(k, 0);
             AddInt(k, 0);
             AddInt(k, 0);
             Bytes p = VersionOnePose(1);
             // The pose inside has one bone but claims 20000. The key and track sizes are true, so
             // the bone count alone is wrong.
             PutInt(p, 8, 20000);
             k.insert(k.end(), p.begin(), p.end());
             AddInt(k, 0);
             PutInt(k, 0, static_cast<uint32_t>(k.size()));
             return TrackRecord(kCvAnimPose, {k}, 1);
           }},
          {"truncated track",
           [] {
             Bytes b = TrackRecord(kCvAnimObject, {ObjectKeyRecord(1)}, 1);
             // Removes the closing word and 6 bytes of the key, while the track's size word still
             // claims the full length.
             b.resize(b.size() - 10);
             return b;
           }},
      },
      [](CvQFile& s) {
        CvMAnimTrack track;
        track.Read(s);
      });
}

// The valid section is 304 bytes, with one animation object that has no children. The value 0x50
// means 80 tracks of at least 276 bytes each.
TEST_F(AnimRec, BadSections) {
  // Each case overwrites one word of a valid section with no objects.
  ExpectDamaged(Section({}, 20, 10, 268, true, true),
                {
                    {"negative object count", 4, static_cast<uint32_t>(-1)},
                    {"huge object count", 4, 0x40000000},
                    {"negative child count", 8, static_cast<uint32_t>(-5)},
                    {"child count past the section", 8, 100000},
                    {"track count past the section", 12, 0x50},
                    {"settings length past the file", 32, 100000},
                },
                [](CvQFile& s) {
                  FakeScene scene;
                  CvMAnimData anim;
                  CvReadAnimation(s, anim, scene);
                });
}

}  // namespace anim_rec_test
