// Keys, tracks, animation objects and data: key lists, library names,
// matching and merging, evaluation through the transition types, blends,
// captures and applications of each key kind, settings.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/CvMBoneObj.h"
#include "support/CleanState.h"
#include "tests/anim/AnimTestSupport.h"
#include "tests/view/CvQViewTestSupport.h"

using namespace animtest;

namespace anim_test {

using Anim = testsupport::PartFlagTest;

// A camera key whose distance carries the value under test.
CvMAnimKey* CameraKey(double value, int type) {
  // Hands back a new key that nothing owns yet. A track takes it over when InsertKey succeeds, so
  // the callers here never delete it.
  auto* key = new CvMAnimCameraKey();
  key->mDistance = value;
  key->SetTransition(type);
  return key;
}

// Evaluates into a separate key on the stack, so the keys stored in the track stay as they were
// and one number stands for the whole blend.
double CameraValue(const CvMAnimTrack& track, int frame) {
  CvMAnimCameraKey out;
  track.Evaluate(frame, &out);
  return out.mDistance;
}

// The transition sits in the low byte of the flags and the selection in bit 0x100, so each can
// change without the other: 3 with selection reads 0x103.
TEST_F(Anim, KeyFlags) {
  CvMAnimObjectKey key;
  key.SetTransition(3);
  key.SetSelected(1);
  EXPECT_EQ(key.GetTransition(), 3);
  EXPECT_EQ(key.IsSelected(), 1);
  EXPECT_EQ(key.GetFlags(), 0x103);
  key.SetTransition(0x1204);  // only the low byte counts
  // 0x1204 is cut to 0x04 and the selection set earlier survives, which gives 0x104. The higher
  // bits of the argument must not leak into the flags.
  EXPECT_EQ(key.GetFlags(), 0x104);
  key.SetSelected(0);
  EXPECT_EQ(key.IsSelected(), 0);
  // An object key has no pose flag and answers -1, which keeps it apart from a pose key, where the
  // answer is 0 or 1.
  EXPECT_EQ(key.GetPoseFlag(), -1);
  // A new object key starts with an all-zero matrix, not the identity, so it has to be captured or
  // filled before its transform is of use.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(key.mTransform.m[i], 0.0);
  EXPECT_EQ(key.mTransform.mFlag, 0);
}

TEST_F(Anim, PoseKeyExposesTheFixFlag) {
  CvMAnimPoseKey key;
  EXPECT_EQ(key.GetPoseFlag(), 0);
  key.SetPoseFlag(1);
  EXPECT_EQ(key.GetPoseFlag(), 1);
  key.SetPoseFlag(2);  // only 1 sets it
  EXPECT_EQ(key.GetPoseFlag(), 0);
}

TEST_F(Anim, NewKeyFollowsTheTrackKind) {
  const int kinds[] = {0, 1, 2, 3, 9, -4};
  // Kinds 0 to 3 give a key of the same kind. The values outside that range, 9 and -4, both fall
  // back to kind 3 instead of giving null.
  const int expected[] = {0, 1, 2, 3, 3, 3};
  for (int i = 0; i < 6; ++i) {
    CvMAnimTrack track;
    track.Set(0, kinds[i], "t");
    CvMAnimKey* key = track.NewKey();
    EXPECT_EQ(key->GetKind(), expected[i]);
    delete key;
  }
}

TEST_F(Anim, InsertKeepsFramesSortedAndUnique) {
  CvMAnimTrack track;
  track.Set(0, kCvAnimObject, "object");
  // The frames arrive out of order, with a last one that belongs between two keys, so that
  // inserting at the front, in the middle and at the end are all exercised.
  const int frames[] = {30, 10, 20, 0, 25};
  for (int f : frames) EXPECT_TRUE(track.InsertKey(f, new CvMAnimObjectKey()));
  CvMAnimKey* extra = new CvMAnimObjectKey();
  // Frame 20 is already taken, so the insert is refused and ownership does not pass to the track.
  // Without the delete below, the key would leak.
  EXPECT_FALSE(track.InsertKey(20, extra));  // stays the caller's
  delete extra;
  CvArray<int> out;
  track.CollectFrames(out);
  ASSERT_EQ(out.mCount, 5);
  const int sorted[] = {0, 10, 20, 25, 30};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], sorted[i]);
  EXPECT_EQ(track.LastKeyFrame(), 30);
  int index;
  EXPECT_NE(track.FindKey(25, &index), nullptr);
  EXPECT_EQ(index, 3);
  // A miss returns null and also writes -1 to the index, so a position left from an earlier search
  // cannot be mistaken for a hit.
  EXPECT_EQ(track.FindKey(26, &index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST_F(Anim, RemoveKey) {
  CvMAnimTrack track;
  track.InsertKey(5, new CvMAnimCameraKey());
  track.InsertKey(7, new CvMAnimCameraKey());
  // The pointer starts out as a non-null dummy, so the check after the failed removal proves that
  // RemoveKey itself writes null.
  CvMAnimKey* out = reinterpret_cast<CvMAnimKey*>(1);
  track.RemoveKey(6, &out);  // no key there
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(track.GetKeys().mCount, 2);
  // With an out pointer the removed key passes to the caller, who must delete it. With null, as
  // for frame 7 below, the track deletes it.
  track.RemoveKey(5, &out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetFrame(), 5);
  delete out;
  track.RemoveKey(7, nullptr);  // deleted by the track
  EXPECT_EQ(track.GetKeys().mCount, 0);
  // An empty track reports 0 as its last key frame, the same answer as a track whose last key is
  // on frame 0. The key count tells them apart.
  EXPECT_EQ(track.LastKeyFrame(), 0);
  track.InsertKey(-8, new CvMAnimCameraKey());
  track.InsertKey(-20, new CvMAnimCameraKey());
  // With keys on -8 and -20 the answer is -8. A search for the largest frame that started from 0
  // would wrongly give 0 here.
  EXPECT_EQ(track.LastKeyFrame(), -8);
}

TEST_F(Anim, ShiftKeysKeepsExistingKeys) {
  CvMAnimTrack src, dst;
  src.InsertKey(0, CameraKey(1, 0));
  src.InsertKey(5, CameraKey(2, 0));
  dst.InsertKey(10, CameraKey(9, 0));
  // Each source key is offered at its frame plus 5. Frame 0 lands on the free frame 5 with
  // distance 1, while frame 5 lands on 10, where the existing key with distance 9 stays.
  dst.ShiftKeysFrom(src, 5);
  ASSERT_EQ(dst.GetKeys().mCount, 2);
  EXPECT_EQ(static_cast<CvMAnimCameraKey*>(dst.FindKey(5, nullptr))->mDistance, 1.0);
  // Keys that arrive by shifting are marked selected and the ones already there are not, so the
  // newcomers can be told from the old keys.
  EXPECT_EQ(dst.FindKey(5, nullptr)->IsSelected(), 1);
  EXPECT_EQ(static_cast<CvMAnimCameraKey*>(dst.FindKey(10, nullptr))->mDistance, 9.0);
  EXPECT_EQ(dst.FindKey(10, nullptr)->IsSelected(), 0);
}

TEST_F(Anim, ShiftPastTheFrameRangeIsDropped) {
  CvMAnimTrack src, dst;
  // 2147483640 + 10 would pass the largest 32-bit int, 2147483647, so this key is dropped instead
  // of wrapping to a negative frame. The other key still moves, from 3 to 13.
  src.InsertKey(2147483640, CameraKey(1, 0));
  src.InsertKey(3, CameraKey(2, 0));
  dst.ShiftKeysFrom(src, 10);
  ASSERT_EQ(dst.GetKeys().mCount, 1);
  EXPECT_EQ(dst.GetKeys()[0]->GetFrame(), 13);
}

TEST_F(Anim, MorphLibraryNames) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Equal names give 1. Names that differ only in a four-digit ending, or where one lacks it, give
  // 2. Three digits do not count as such an ending, and the /other names give 0 although they
  // differ only in their digits.
  const Case cases[] = {
      {"/veltran/human/face/smile0001", "/veltran/human/face/smile0001", 1},
      {"/veltran/human/face/smile0001", "/veltran/human/face/smile0002", 2},
      {"/veltran/human/face/smile", "/veltran/human/face/smile0002", 2},
      {"/other/face/smile0001", "/other/face/smile0002", 0},
      {"/veltran/human/face/smile001", "/veltran/human/face/smile002", 0},
      {"/veltran/human/face/smile0001", "/other/smile0001", 0},
      {"/veltran/human/a0001", "/veltran/human/b0001", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareMorphLibraryNames(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// Entries keep the order of the list, which matters to the tests that read them back by index. The
// caller owns the key until a track accepts it.
CvMAnimMorphKey* MorphKey(const char* library, std::initializer_list<std::pair<const char*, double>> entries) {
  auto* key = new CvMAnimMorphKey();
  key->SetLibraryName(library);
  for (auto& e : entries) key->AddEntry(e.first, e.second);
  return key;
}

TEST_F(Anim, OrderFaceEntriesCompletesEyeKeys) {
  std::unique_ptr<CvMAnimMorphKey> face(
      MorphKey("/veltran/human/face/base0001", {{"skinbase_a", 1}, {"eyeball_b", 2}, {"mouth_c", 3}}));
  std::unique_ptr<CvMAnimMorphKey> eyes(MorphKey("/veltran/human/face/base0002", {{"eyemove_x", 4}}));
  // The argument is the key that changes. It had just eyemove_x and takes the missing entries from
  // the face key: skinbase and eyeball go before its own entry, the mouth after it, with the face
  // key's rates.
  face->OrderFaceEntries(eyes.get());
  ASSERT_EQ(eyes->GetEntryCount(), 4);
  EXPECT_STREQ(eyes->GetEntry(0).mName, "skinbase_a");
  EXPECT_STREQ(eyes->GetEntry(1).mName, "eyeball_b");
  EXPECT_STREQ(eyes->GetEntry(2).mName, "eyemove_x");
  EXPECT_STREQ(eyes->GetEntry(3).mName, "mouth_c");
  EXPECT_EQ(eyes->GetEntry(3).mRate, 3.0);
  // A key with another name than eye moves is left alone.
  std::unique_ptr<CvMAnimMorphKey> other(MorphKey("x", {{"eyemove_x", 1}, {"brow", 1}}));
  // The brow entry means this key does not hold eye moves alone, so nothing is added and its two
  // entries remain.
  face->OrderFaceEntries(other.get());
  EXPECT_EQ(other->GetEntryCount(), 2);
}

// Set takes the row before the kind, while this helper takes the row last. Both are ints, so a
// mix-up would compile without complaint.
CvMAnimTrack* MakeTrack(int kind, const char* name, int row) {
  auto* t = new CvMAnimTrack();
  t->Set(row, kind, name);
  return t;
}

TEST_F(Anim, MatchTracksCountsPartners) {
  CvMAnimObj local, imported;
  CvMAnimTrack* cam = MakeTrack(kCvAnimCamera, "camera", 0);
  cam->InsertKey(0, CameraKey(1, 0));
  CvMAnimTrack* morph = MakeTrack(kCvAnimMorph, "/veltran/human/face/f0001", 1);
  morph->InsertKey(0, MorphKey("/veltran/human/face/f0001", {{"a", 1}}));
  local.GetTracks().Add(cam);
  local.GetTracks().Add(morph);

  CvMAnimTrack* icam = MakeTrack(kCvAnimCamera, "camera", 7);
  icam->InsertKey(0, CameraKey(5, 1));
  icam->InsertKey(3, CameraKey(6, 1));
  imported.GetTracks().Add(icam);
  // The cameras are partners by kind and name although their rows are 0 and 7, so the row plays no
  // part in matching. The local morph track has no partner yet.
  EXPECT_EQ(local.CompareTracks(&imported), 1);

  // This library name differs from the local one just in its number, f0002 against f0001, which is
  // enough for the two morph tracks to be paired.
  CvMAnimTrack* imorph = MakeTrack(kCvAnimMorph, "/veltran/human/face/f0002", 8);
  imorph->InsertKey(0, MorphKey("/veltran/human/face/f0002", {{"a", 2}}));
  imported.GetTracks().Add(imorph);
  CvMAnimTrack* extra = MakeTrack(kCvAnimObject, "object", 9);
  extra->InsertKey(0, new CvMAnimObjectKey());
  imported.GetTracks().Add(extra);
  EXPECT_EQ(local.CompareTracks(&imported), 2);  // the other has more tracks

  // Merging with a negative offset replaces the tracks, keeping their rows
  // and taking the local library name.
  EXPECT_EQ(local.MatchTracks(&imported, 1, -1), 2);
  ASSERT_EQ(local.GetTracks().mCount, 2);
  EXPECT_EQ(local.GetTracks()[0]->GetRowId(), 0);
  // Two keys show that the imported track's content took the place of the single local key.
  EXPECT_EQ(local.GetTracks()[0]->GetKeys().mCount, 2);
  EXPECT_EQ(local.GetTracks()[1]->GetRowId(), 1);
  EXPECT_STREQ(local.GetTracks()[1]->GetName(), "/veltran/human/face/f0001");
  auto* k = static_cast<CvMAnimMorphKey*>(local.GetTracks()[1]->GetKeys()[0]);
  EXPECT_STREQ(k->GetLibraryName(), "/veltran/human/face/f0001");
  // The rate 2 comes from the import while the library name above is the local one, so the
  // renaming reaches into the keys and leaves their values alone.
  EXPECT_EQ(k->GetEntry(0).mRate, 2.0);

  CvMAnimObj none;
  EXPECT_EQ(none.CompareTracks(&imported), 0);
}

TEST_F(Anim, MergeWithOffsetKeepsTakenFrames) {
  CvMAnimObj local, imported;
  CvMAnimTrack* cam = MakeTrack(kCvAnimCamera, "camera", 0);
  cam->InsertKey(0, CameraKey(1, 0));
  cam->InsertKey(5, CameraKey(2, 0));
  local.GetTracks().Add(cam);
  CvMAnimTrack* icam = MakeTrack(kCvAnimCamera, "camera", 3);
  icam->InsertKey(0, CameraKey(7, 0));
  icam->InsertKey(4, CameraKey(8, 0));
  imported.GetTracks().Add(icam);
  // With offset 5, the imported key at 0 meets the local key at 5 and gives way, so distance 2
  // stays. The one at 4 lands on the free frame 9 with distance 8, making three keys in total.
  EXPECT_EQ(local.MergeTracks(&imported, 5), 2);
  CvMAnimTrack* t = local.GetTracks()[0];
  ASSERT_EQ(t->GetKeys().mCount, 3);
  EXPECT_EQ(static_cast<CvMAnimCameraKey*>(t->FindKey(5, nullptr))->mDistance, 2.0);
  EXPECT_EQ(static_cast<CvMAnimCameraKey*>(t->FindKey(9, nullptr))->mDistance, 8.0);
  EXPECT_EQ(imported.GetTracks()[0]->GetKeys().mCount, 2);  // the import is not touched
}

TEST_F(Anim, ClonesAreDeep) {
  CvMAnimObj obj;
  obj.SetName("walker");
  FakeScene scene;
  obj.GetObjects().Add(scene.Obj(1));
  CvMAnimTrack* pose = MakeTrack(kCvAnimPose, "general_bone", 2);
  auto* pk = new CvMAnimPoseKey();
  FillPose(pk->GetPose(), 3, 1.0);
  pk->SetTransition(2);
  pose->InsertKey(4, pk);
  obj.GetTracks().Add(pose);
  std::unique_ptr<CvMAnimObj> copy(obj.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetName(), "walker");
  // The scene objects are the exception to the deep copy: the clone refers to the same ones, while
  // its tracks and keys are new.
  EXPECT_EQ(copy->GetObjects()[0], scene.Obj(1));
  CvMAnimTrack* t = copy->GetTracks()[0];
  EXPECT_NE(t, pose);
  EXPECT_EQ(t->GetRowId(), 2);
  EXPECT_STREQ(t->GetName(), "general_bone");
  auto* ck = static_cast<CvMAnimPoseKey*>(t->GetKeys()[0]);
  // Different addresses with equal frame, transition and bone count show that the key was copied,
  // so editing the clone cannot change the original.
  EXPECT_NE(ck, pk);
  EXPECT_EQ(ck->GetFrame(), 4);
  EXPECT_EQ(ck->GetTransition(), 2);
  EXPECT_EQ(ck->GetPose().GetBoneCount(), 3);
  EXPECT_EQ(obj.MaxKeyFrame(), 4);
}

// ---------------------------------------------------------------------------
// Evaluation

struct EvalCase {
  // The vectors run in parallel, one element per key, and types holds each key's own transition.
  // The name is printed when a case fails.
  const char* name;
  std::vector<int> frames;
  std::vector<double> values;
  std::vector<int> types;
  int frame;
  double expected;
};

TEST_F(Anim, TrackValuesBetweenKeysForEachTransition) {
  // Between two keys the value is a cubic Bezier curve. Slow ends repeat the key value: at a
  // quarter, 3 * 0.25^2 - 2 * 0.25^3 = 0.15625. Straight ends go a third of the way: leaving
  // straight and reaching slowly gives points 0, 10/3, 10, 10, and the middle is (0 + 10 + 30 +
  // 10) / 8 = 6.25.
  const EvalCase cases[] = {
      {"sudden middle", {0, 10}, {0, 10}, {1, 1}, 5, 5.0},
      {"sudden quarter", {0, 10}, {0, 10}, {1, 1}, 2, 2.0},
      {"smooth two keys is straight", {0, 10}, {0, 10}, {0, 0}, 3, 3.0},
      {"slow-slow quarter", {0, 8}, {0, 1}, {2, 2}, 2, 0.15625},
      {"slow-slow middle", {0, 10}, {0, 10}, {2, 2}, 5, 5.0},
      {"leave straight, reach slowly", {0, 10}, {0, 10}, {3, 3}, 5, 6.25},
      {"leave slowly, reach straight", {0, 10}, {0, 10}, {4, 4}, 5, 3.75},
      {"smooth three keys, second segment", {0, 10, 30}, {0, 10, 20}, {0, 0, 0}, 20, 15.625},
      {"smooth three keys, first segment", {0, 10, 30}, {0, 10, 20}, {0, 0, 0}, 5, 5.3125},
      {"sudden in the middle of smooth keys", {0, 10, 30}, {0, 10, 20}, {0, 1, 0}, 20, 15.0},
      {"on a key", {0, 10, 30}, {0, 10, 20}, {0, 0, 0}, 10, 10.0},
      {"before the first key", {5, 10}, {3, 10}, {0, 0}, -7, 3.0},
      {"after the last key", {5, 10}, {3, 10}, {0, 0}, 99, 10.0},
      {"one key everywhere", {4}, {6}, {2}, 100, 6.0},
  };
  for (const EvalCase& c : cases) {
    CvMAnimTrack track;
    // Keys of one track may have different transitions, and each key shapes the curve on its own
    // side. A sudden key at 10 therefore makes the next segment straight, giving 15 at frame 20
    // instead of 15.625.
    for (size_t i = 0; i < c.frames.size(); ++i) track.InsertKey(c.frames[i], CameraKey(c.values[i], c.types[i]));
    EXPECT_NEAR(CameraValue(track, c.frame), c.expected, 1e-12) << c.name;
  }
}

TEST_F(Anim, SmoothControlPointsFollowTheNeighbours) {
  CvMAnimTrack track;
  track.InsertKey(0, CameraKey(0, 0));
  track.InsertKey(10, CameraKey(10, 0));
  track.InsertKey(30, CameraKey(20, 0));
  CvAnimNeighbours n;
  // Null means the frame lies strictly between two keys and has to be blended from the neighbours.
  // On a key or beyond the ends, the key itself is returned.
  EXPECT_EQ(track.FindNeighbours(20, &n), nullptr);
  EXPECT_EQ(n.k[0]->GetFrame(), 0);
  EXPECT_EQ(n.k[1]->GetFrame(), 10);
  EXPECT_EQ(n.k[2]->GetFrame(), 30);
  // No key follows frame 30, so the outer neighbour repeats the inner one. Callers can read four
  // pointers without a special case at the ends.
  EXPECT_EQ(n.k[3], n.k[2]);
  double w[4][4];
  // Row i holds the weights that build control point i from the four neighbouring keys. Key values
  // are not needed, so the same weights can serve numbers, angles and poses.
  CvMAnimTrack::ControlWeights(n, w);
  // The last value appears twice because the third and fourth neighbours are the same key.
  const double values[4] = {0, 10, 20, 20};
  double c1 = 0, c2 = 0;
  for (int k = 0; k < 4; ++k) {
    c1 += w[1][k] * values[k];
    c2 += w[2][k] * values[k];
  }
  // The slopes around frame 10 are 10/10 = 1 and 10/20 = 0.5, with mean 0.75. A third of the
  // 20-frame segment is 20/3 frames, so the control point is 10 + 0.75 * 20/3 = 15.
  EXPECT_NEAR(c1, 15.0, 1e-12);
  // The last key has no slope beyond it, so the segment's own 0.5 is used: 20 - 0.5 * 20/3 =
  // 16.67.
  EXPECT_DOUBLE_EQ(c2, 16.666666666666668);
  // Weights of every control point sum to 1.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i][0] + w[i][1] + w[i][2] + w[i][3], 1.0, 1e-15);
}

// The neighbours by a plain walk over the keys, for comparison.
CvMAnimKey* WalkNeighbours(const CvMAnimTrack& t, int frame, CvAnimNeighbours* out) {
  *out = CvAnimNeighbours{};
  std::vector<CvMAnimKey*> before, after;
  for (CvMAnimKey* k : t.GetKeys()) {
    // A key exactly on the frame ends the walk. Both lists are still local at this point, so the
    // neighbours stay null.
    if (k->GetFrame() == frame) return k;
    // Inserting at the front leaves the nearest earlier key first. The later keys are appended,
    // which also puts the nearest first, since the track is sorted.
    if (k->GetFrame() < frame) before.insert(before.begin(), k);
    if (k->GetFrame() > frame) after.push_back(k);
  }
  if (!before.empty()) {
    out->k[1] = before[0];
    // With a single key on this side, it fills both the near and the far slot.
    out->k[0] = before.size() > 1 ? before[1] : before[0];
  }
  if (!after.empty()) {
    out->k[2] = after[0];
    out->k[3] = after.size() > 1 ? after[1] : after[0];
  }
  if (!before.empty() && !after.empty()) return nullptr;
  // Null stands for two cases: keys on both sides, or no keys at all. With keys on one side only,
  // the nearest one holds its value beyond the end.
  return !before.empty() ? out->k[1] : (!after.empty() ? out->k[2] : nullptr);
}

TEST_F(Anim, NeighboursMatchAWalkOverTheKeys) {
  const std::vector<std::vector<int>> tracks = {{0}, {0, 1}, {-5, 3, 4, 20}, {2, 4, 6, 8, 10, 12, 40}};
  for (const auto& frames : tracks) {
    CvMAnimTrack t;
    for (int f : frames) t.InsertKey(f, new CvMAnimCameraKey());
    // The keys run from -5 to 40, so this range goes past both ends of each track and also hits
    // each key's own frame.
    for (int frame = -8; frame <= 45; ++frame) {
      CvAnimNeighbours a, b;
      EXPECT_EQ(t.FindNeighbours(frame, &a), WalkNeighbours(t, frame, &b)) << frame;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(a.k[i], b.k[i]) << frame << " " << i;
    }
  }
}

TEST_F(Anim, EmptyTrackGivesNoValue) {
  CvMAnimTrack track;
  CvAnimNeighbours n;
  EXPECT_EQ(track.FindNeighbours(3, &n), nullptr);
  CvMAnimCameraKey out;
  track.Evaluate(3, &out);
  // With nothing to evaluate, the result is marked by its frame number. ApplyIfValid below checks
  // that mark and returns it without touching the view or the scene.
  EXPECT_EQ(out.GetFrame(), kCvNoFrame);
  CvViewFixture f;
  const double before = f.view.GetDistance();
  FakeScene scene;
  EXPECT_EQ(out.ApplyIfValid(&scene, &f.view), kCvNoFrame);
  EXPECT_EQ(f.view.GetDistance(), before);
  EXPECT_TRUE(scene.calls.empty());
}

TEST_F(Anim, CameraBlend) {
  CvMAnimCameraKey a, b;
  a.mAngles[0] = 0.2;
  a.mTarget = CvVec3{1, 2, 3};
  a.mDistance = 4;
  a.mScale = 1;
  a.mLensAngle = 10;
  a.mProjectionKind = 1600;
  b.mAngles[0] = 0.4;
  b.mTarget = CvVec3{3, 2, 1};
  b.mDistance = 8;
  b.mScale = 3;
  b.mLensAngle = 11;
  b.mProjectionKind = 1603;
  CvMAnimKey* keys[3] = {&a, nullptr, &b};
  // The weight 0.7 belongs to the null key and is skipped, so the distance is 0.5 * 4 + 0.5 * 8 =
  // 6.
  const double w[3] = {0.5, 0.7, 0.5};
  CvMAnimCameraKey out;
  out.Blend(3, keys, w);
  EXPECT_NEAR(out.mAngles[0], 0.3, 1e-15);
  EXPECT_EQ(out.mTarget.x, 2.0);
  EXPECT_EQ(out.mDistance, 6.0);
  EXPECT_EQ(out.mScale, 2.0);
  EXPECT_EQ(out.mLensAngle, 11);  // 10.5 + 0.5, truncated
  // A projection kind cannot be averaged, so it is taken whole from the last key that has a
  // nonzero weight.
  EXPECT_EQ(out.mProjectionKind, 1603);
  const double w2[3] = {0.5, 0.7, 0.0};  // a zero weight does not count
  out.Blend(3, keys, w2);
  EXPECT_EQ(out.mProjectionKind, 1600);
  // 0.5 * 4 = 2: the weights are not scaled up to sum to 1, and the 6 from the first blend is
  // gone, so each blend starts afresh.
  EXPECT_EQ(out.mDistance, 2.0);
}

// The three angles come first, then scale and position. Going through CvMatrixCompose keeps the
// test matrices in the same convention that CvMatrixDecompose reads back.
CvMatrix Transform(double a, double b, double c, CvVec3 scale, CvVec3 move) {
  CvMatrix m;
  CvMatrixCompose(a, b, c, &scale, &move, nullptr, &m);
  return m;
}

TEST_F(Anim, ObjectTrackBlendsRotationScaleAndPosition) {
  CvMAnimTrack track;
  track.Set(0, kCvAnimObject, "object");
  auto* k0 = new CvMAnimObjectKey();
  k0->mTransform = Transform(0.0, 0.0, 0.0, {1, 1, 1}, {0, 0, 0});
  k0->SetTransition(1);
  auto* k1 = new CvMAnimObjectKey();
  k1->mTransform = Transform(0.8, 0.0, 0.0, {3, 3, 3}, {10, 4, -2});
  k1->SetTransition(1);
  track.InsertKey(0, k0);
  track.InsertKey(10, k1);
  CvMAnimObjectKey out;
  track.Evaluate(5, &out);
  double a, b, c;
  CvVec3 s, t;
  // The result is checked by its parts because averaging matrix elements would not give half the
  // turn. Halfway, the angle is 0.8 / 2 = 0.4, the scale (1 + 3) / 2 = 2 and x is 5.
  CvMatrixDecompose(&out.mTransform, &a, &b, &c, &s, &t);
  EXPECT_NEAR(a, 0.4, 1e-9);
  EXPECT_NEAR(b, 0.0, 1e-9);
  EXPECT_NEAR(s.x, 2.0, 1e-9);
  EXPECT_NEAR(t.x, 5.0, 1e-12);
  EXPECT_NEAR(t.z, -1.0, 1e-12);
}

TEST_F(Anim, ObjectKeyOnItsFrameLosesShear) {
  CvMAnimTrack track;
  track.Set(0, kCvAnimObject, "object");
  auto* k = new CvMAnimObjectKey();
  CvMatrixIdentity(&k->mTransform);
  k->mTransform.m[4] = 0.5;  // shear
  k->mTransform.m[12] = 2.0;
  track.InsertKey(0, k);
  CvMAnimObjectKey out;
  // The frame hits the key exactly, yet the transform is still taken apart and rebuilt. Shear has
  // no place among the angles, scale and position, so it is lost.
  track.Evaluate(0, &out);
  double a, b, c;
  CvVec3 s, t;
  CvMatrixDecompose(&k->mTransform, &a, &b, &c, &s, &t);
  CvMatrix expected;
  CvMatrixCompose(a, b, c, &s, &t, nullptr, &expected);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.mTransform.m[i], expected.m[i], 1e-12) << i;
  // Without this check a plain copy might go unnoticed if the shear happened to survive
  // decomposition in the expected matrix too.
  EXPECT_FALSE(CvMatrixEqual(&out.mTransform, &k->mTransform));
}

TEST_F(Anim, PoseTrackBlendsPoses) {
  CvMAnimTrack track;
  track.Set(0, kCvAnimPose, "general_bone");
  auto* k0 = new CvMAnimPoseKey();
  auto* k1 = new CvMAnimPoseKey();
  FillPose(k0->GetPose(), 2, 0.0);
  FillPose(k1->GetPose(), 2, 4.0);
  k0->SetTransition(1);
  k1->SetTransition(1);
  track.InsertKey(0, k0);
  track.InsertKey(4, k1);
  CvMAnimPoseKey out;
  track.Evaluate(1, &out);
  ASSERT_EQ(out.GetPose().GetBoneCount(), 2);
  // Frame 1 of 4 gives the weights 0.75 and 0.25. The two heads are at x 1 and 5, so the blend is
  // 2.
  EXPECT_NEAR(out.GetPose().GetBoneList()[1].mHead.x, 0.75 * 1.0 + 0.25 * 5.0, 1e-12);
  EXPECT_NEAR(out.GetPose().GetBlendWeight(), 1.0, 1e-12);
}

TEST_F(Anim, MorphTrackBlendsToTheUnionOfNames) {
  CvMAnimTrack track;
  track.Set(0, kCvAnimMorph, "lib");
  CvMAnimMorphKey* k0 = MorphKey("lib", {{"smile", 1.0}, {"blink", 0.5}});
  CvMAnimMorphKey* k1 = MorphKey("lib", {{"frown", 1.0}, {"smile", 0.0}});
  k0->SetTransition(1);
  k1->SetTransition(1);
  track.InsertKey(0, k0);
  track.InsertKey(10, k1);
  CvMAnimMorphKey out;
  track.Evaluate(5, &out);
  // A name missing from one key counts as rate 0 there, so blink goes from 0.5 to 0.25. The names
  // come out in order of first appearance, with smile listed once.
  ASSERT_EQ(out.GetEntryCount(), 3);
  EXPECT_STREQ(out.GetLibraryName(), "lib");
  EXPECT_STREQ(out.GetEntry(0).mName, "smile");
  EXPECT_NEAR(out.GetEntry(0).mRate, 0.5, 1e-12);
  EXPECT_STREQ(out.GetEntry(1).mName, "blink");
  EXPECT_NEAR(out.GetEntry(1).mRate, 0.25, 1e-12);
  EXPECT_STREQ(out.GetEntry(2).mName, "frown");
  EXPECT_NEAR(out.GetEntry(2).mRate, 0.5, 1e-12);
}

TEST_F(Anim, KeysOfAnotherKindAreNotBlended) {
  CvMAnimCameraKey cam;
  cam.mDistance = 5;
  CvMAnimKey* keys[1] = {&cam};
  const double w[1] = {1.0};
  CvMAnimMorphKey morph;
  // A key of the wrong kind is passed over even at full weight, so the result stays empty and the
  // camera's data is never read as morph data.
  morph.Blend(1, keys, w);
  EXPECT_EQ(morph.GetEntryCount(), 0);
  CvMAnimObjectKey obj;
  EXPECT_EQ(obj.IsCompatible(cam), 0);
  EXPECT_EQ(cam.IsCompatible(cam), 1);
}

// ---------------------------------------------------------------------------
// Capture and apply

TEST_F(Anim, CameraKeyCapturesAndAppliesTheView) {
  CvViewFixture f;
  f.view.SetAngles(0.1, 0.2, 0.3);
  f.view.SetTarget(CvVec3{1, 2, 3});
  f.view.SetDistance(9);
  f.view.SetScaleOnly(0.25);
  CvMAnimCameraKey key;
  FakeScene scene;
  key.Capture(&scene, &f.view, "camera");
  EXPECT_EQ(key.mAngles[2], 0.3);
  EXPECT_EQ(key.mTarget.y, 2.0);
  EXPECT_EQ(key.mDistance, 9.0);
  EXPECT_EQ(key.mScale, 0.25);
  EXPECT_EQ(key.mProjectionKind, f.view.GetProjectionKind());
  EXPECT_EQ(key.mLensAngle, f.view.GetLensAngle());

  // The values now differ from what the view holds, so the checks after applying cannot pass on
  // leftovers from the capture.
  key.mAngles[0] = 1.0;
  key.mDistance = 3.0;
  key.mTarget = CvVec3{7, 7, 7};
  key.mScale = 2.0;
  EXPECT_EQ(key.ApplyIfValid(&scene, &f.view), 0);
  double a, b, c;
  f.view.GetAngles(&a, &b, &c);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(f.view.GetDistance(), 3.0);
  EXPECT_EQ(f.view.GetTarget().z, 7.0);
  EXPECT_EQ(f.view.GetScale(), 2.0);
  const std::vector<std::string> expected = {"CurrentObjectFromCamera"};
  EXPECT_EQ(scene.calls, expected);
  // The camera object follows the camera the view took.
  EXPECT_EQ(scene.followed.mAngles[0], 1.0);
  EXPECT_EQ(scene.followed.mDistance, 3.0);
  EXPECT_EQ(scene.followed.mTarget.z, 7.0);
}

TEST_F(Anim, ObjectKeyCapturesAndAppliesTheSelectedObject) {
  FakeScene scene;
  CvMAnimObjectKey key;
  // With no selection the capture leaves the key as it was, here still all zero. Object keys get
  // by without a view, hence the null.
  key.Capture(&scene, nullptr, "object");  // nothing selected
  EXPECT_EQ(key.mTransform.m[0], 0.0);
  scene.selected = 1;
  scene.objects[1].transform = Transform(0.3, 0, 0, {2, 2, 2}, {1, 0, 0});
  key.Capture(&scene, nullptr, "object");
  EXPECT_TRUE(CvMatrixEqual(&key.mTransform, &scene.objects[1].transform));

  key.mTransform = Transform(0.6, 0, 0, {5, 5, 5}, {0, 3, 0});
  key.Apply(&scene, nullptr);
  EXPECT_TRUE(CvMatrixEqual(&scene.objects[1].transform, &key.mTransform));

  // A size that stays fixed: the object's scale with the key's turn and place.
  scene.objects[1].transform = Transform(0.0, 0, 0, {2, 2, 2}, {0, 0, 0});
  // With this flag set on the object, applying keeps its scale of 2 and ignores the key's 5, while
  // the turn of 0.6 and the move to y 3 still come through.
  scene.objects[1].flags = 1;
  key.Apply(&scene, nullptr);
  const CvMatrix expected = Transform(0.6, 0, 0, {2, 2, 2}, {0, 3, 0});
  EXPECT_TRUE(CvMatrixEqual(&scene.objects[1].transform, &expected));
}

TEST_F(Anim, MorphKeyCapturesAndAppliesRatesWithoutUndo) {
  FakeScene scene;
  scene.morphs = {{"smile", 0.3}, {"blink", 0.9}};
  CvMAnimMorphKey key;
  key.Capture(&scene, nullptr, "/lib/face");
  EXPECT_STREQ(key.GetLibraryName(), "/lib/face");
  ASSERT_EQ(key.GetEntryCount(), 2);
  EXPECT_EQ(key.GetEntry(1).mRate, 0.9);
  key.Apply(&scene, nullptr);
  EXPECT_EQ(scene.lastLibrary, "/lib/face");
  ASSERT_EQ(scene.lastRates.size(), 2u);
  EXPECT_EQ(scene.lastRates[0].first, "smile");
  EXPECT_EQ(scene.lastRates[1].second, 0.9);

  CvMAnimMorphKey empty;
  empty.SetLibraryName("/lib/body");
  scene.calls.clear();
  empty.Apply(&scene, nullptr);
  // A key without entries resets its library instead of sending an empty list of rates. For the
  // tool library below, even the reset is left out.
  EXPECT_EQ(scene.calls, std::vector<std::string>{"ResetMorphLibrary"});
  empty.SetLibraryName("/veltran/tool/grip");
  scene.calls.clear();
  empty.Apply(&scene, nullptr);
  EXPECT_TRUE(scene.calls.empty());
}

TEST_F(Anim, MorphCaptureOfAMissingTargetIsReported) {
  FakeScene scene;
  scene.morphs = {{"smile", 0.3}, {"gone", 0.9}};
  scene.dropTarget = true;
  CvMAnimMorphKey key;
  key.Capture(&scene, nullptr, "/lib");
  EXPECT_EQ(gGlobals.mErrorState, 2);
  // Reported and rolled back by the executor, never the fatal path.
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
  // The text holds the source name and a number, so this test has to be updated if the number
  // passed at that check changes.
  EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMAnim 788"), std::string::npos);
}

TEST_F(Anim, PoseKeyWithoutBoneObjects) {
  FakeScene scene;
  CvMAnimPoseKey key;
  FillPose(key.GetPose(), 2, 1.0);
  // Applying and capturing differ here: applying without a bone object is quietly skipped, while
  // capturing below sets error state 2 and keeps the old pose.
  key.Apply(&scene, nullptr);  // no bone object: nothing
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(key.GetPose().GetBoneCount(), 2);
  key.Capture(&scene, nullptr, "general_bone");
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMAnim 591"), std::string::npos);
  EXPECT_EQ(key.GetPose().GetBoneCount(), 2);  // unchanged
}

// A scene with a bone object: a pose key captures its skeleton; applying
// needs the pose solver and refuses softly.
class BoneScene : public FakeScene {
 public:
  // Two vertices joined once give a skeleton of one bone. The connection is made before Setup and
  // PrepareSkin, which work on the finished structure.
  BoneScene() {
    CvMVertex* a = bones.NewVertexAt(CvVec3{0, 0, 0});
    CvMVertex* b = bones.NewVertexAt(CvVec3{0, 1, 0});
    bones.ConnectVertices(a, b);
    bones.Setup(1);
    bones.PrepareSkin(true);
  }
  // The scene keeps ownership of the bone object and hands out its address, so it must outlive
  // whatever uses the pointer.
  CvMBoneObj* FindBoneObject(int) override { return &bones; }
  CvMObject* GetBoneParent(CvMBoneObj*) override { return Obj(0); }
  CvMBoneObj bones;
};

TEST_F(Anim, PoseKeyCapturesTheSkeletonAndRefusesToApplyWithoutSolver) {
  BoneScene scene;
  CvMAnimPoseKey key;
  key.Capture(&scene, nullptr, "general_bone");
  // Checked before applying, so that the error state seen at the end can come only from Apply.
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(key.GetPose().GetBoneCount(), 1);
  EXPECT_EQ(key.GetPose().GetSignature()[0], 1);
  EXPECT_EQ(key.GetPose().GetSignature()[1], 2);  // two chain ends
  key.Apply(&scene, nullptr);
  // State 1 is the soft refusal, in contrast to state 2, which the failed captures above leave
  // behind.
  EXPECT_EQ(gGlobals.mErrorState, 1);
}

// Playback puts values into the scene through the setting services only:
// no key asks the scene for an undo point or an undo copy.
TEST_F(Anim, ApplyingEveryKindCallsOnlyTheSettingServices) {
  FakeScene scene;
  // An object key needs a selection to act on. Without one, SetObjectTransform would be missing
  // from the expected calls.
  scene.selected = 0;
  CvViewFixture f;
  CvMAnimCameraKey cam;
  cam.mProjectionKind = f.view.GetProjectionKind();
  CvMAnimObjectKey obj;
  CvMatrixIdentity(&obj.mTransform);
  CvMAnimPoseKey pose;
  CvMAnimMorphKey morph;
  morph.SetLibraryName("/lib");
  // One entry is enough to make the morph key set rates. An empty key would reset the library
  // instead.
  morph.AddEntry("a", 0.5);
  CvMAnimKey* keys[] = {&cam, &obj, &pose, &morph};
  for (CvMAnimKey* k : keys) EXPECT_EQ(k->ApplyIfValid(&scene, &f.view), 0);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // Four keys give three calls, because the pose key finds no bone object in this scene and still
  // returns 0.
  const std::vector<std::string> expected = {"CurrentObjectFromCamera", "SetObjectTransform", "SetMorphRates"};
  EXPECT_EQ(scene.calls, expected);
}

TEST_F(Anim, ScaleChangesSpatialValues) {
  CvMAnimCameraKey cam;
  cam.mTarget = CvVec3{1, 2, 3};
  cam.mDistance = 4;
  cam.mScale = 0.5;
  cam.mAngles[0] = 0.3;
  cam.Scale(2.0);
  EXPECT_EQ(cam.mTarget.z, 6.0);
  EXPECT_EQ(cam.mDistance, 8.0);
  // The view scale and the angles are not lengths, so they keep their values while target and
  // distance double.
  EXPECT_EQ(cam.mScale, 0.5);
  EXPECT_EQ(cam.mAngles[0], 0.3);
  CvMAnimObjectKey obj;
  obj.mTransform = Transform(0, 0, 0, {1, 1, 1}, {1, 2, 3});
  obj.Scale(10.0);
  // The matrix is scaled as a whole: both the size in m[0] and the position in m[13] grow tenfold,
  // the latter from 2 to 20.
  EXPECT_NEAR(obj.mTransform.m[0], 10.0, 1e-12);
  EXPECT_NEAR(obj.mTransform.m[13], 20.0, 1e-12);
  CvMAnimData data;
  auto* o = new CvMAnimObj();
  auto* t = MakeTrack(kCvAnimCamera, "camera", 0);
  t->InsertKey(0, CameraKey(3, 0));
  o->GetTracks().Add(t);
  data.GetObjects().Add(o);
  // The call reaches down through objects and tracks to the keys and changes them in place, so the
  // pointer t still shows the result: 3 * 2 = 6.
  data.ScaleKeys(2.0);
  EXPECT_EQ(static_cast<CvMAnimCameraKey*>(t->GetKeys()[0])->mDistance, 6.0);
}

// ---------------------------------------------------------------------------
// Animation data

TEST_F(Anim, DataDefaultsAndCopy) {
  CvMAnimData data;
  EXPECT_EQ(data.GetCameraViewIndex(), -1);
  EXPECT_EQ(data.GetFrameCount(), 50);
  EXPECT_EQ(data.GetCurrentFrame(), 0);
  EXPECT_EQ(data.GetFps(), 15);
  EXPECT_EQ(data.mRangeFrom, 1);
  // The stored range may go beyond the frame count, here 100 against 50. GetPlayRange clips what
  // it returns, so readers should use it instead of the fields.
  EXPECT_EQ(data.mRangeTo, 100);
  int mode, from, to;
  data.GetPlayRange(&mode, &from, &to);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 50);  // clipped to the frame count

  data.SetCameraViewIndex(2);
  data.SetFrameCount(80);
  data.SetPlayRange(1, 5, 60);
  auto* o = new CvMAnimObj();
  o->SetName("a");
  data.GetObjects().Add(o);
  // The target starts without objects, which CopyTo requires. A filled one is fatal, as the last
  // test shows.
  CvMAnimData copy;
  data.CopyTo(&copy);
  EXPECT_EQ(copy.GetCameraViewIndex(), 2);
  EXPECT_EQ(copy.GetFrameCount(), 80);
  copy.GetPlayRange(&mode, &from, &to);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 60);
  ASSERT_EQ(copy.GetObjects().mCount, 1);
  EXPECT_NE(copy.GetObjects()[0], o);
  EXPECT_STREQ(copy.GetObjects()[0]->GetName(), "a");
  copy.Clear();
  EXPECT_EQ(copy.GetObjects().mCount, 0);
  // Clear removes the objects but keeps settings such as the frame count, so it does not bring
  // back the defaults.
  EXPECT_EQ(copy.GetFrameCount(), 80);
}

TEST_F(Anim, SettingsStayInRange) {
  struct Case {
    int count, fps, current, mode, from, to;
    int eCount, eFps, eCurrent, eMode, eFrom, eTo;
  };
  // The count and rate are at least 1, the current frame runs from 0 to the count, and a mode of 3
  // becomes 0. The range end is raised to its start, so 20 to 10 reads 20 to 20, and both are cut
  // at the count, so 40 to 50 reads 30 to 30.
  const Case cases[] = {
      {0, 0, 5, 1, 1, 10, 1, 1, 1, 1, 1, 1},
      {-4, -2, -1, 3, -5, -9, 1, 1, 0, 0, 0, 0},
      {30, 24, 40, 1, 20, 10, 30, 24, 30, 1, 20, 20},
      {30, 24, 12, 1, 40, 50, 30, 24, 12, 1, 30, 30},
  };
  for (const Case& c : cases) {
    CvMAnimData d;
    // The count goes in first, so the case's own limit is in force for the current frame and the
    // range, not the default of 50.
    d.SetFrameCount(c.count);
    d.SetFps(c.fps);
    d.SetCurrentFrame(c.current);
    d.SetPlayRange(c.mode, c.from, c.to);
    EXPECT_EQ(d.GetFrameCount(), c.eCount);
    EXPECT_EQ(d.GetFps(), c.eFps);
    EXPECT_EQ(d.GetCurrentFrame(), c.eCurrent);
    int mode, from, to;
    d.GetPlayRange(&mode, &from, &to);
    EXPECT_EQ(mode, c.eMode);
    EXPECT_EQ(from, c.eFrom);
    EXPECT_EQ(to, c.eTo);
  }
}

// Kept as a function of its own so that the death test can run it as one statement. A single
// object in the target is enough to make the copy fatal.
void CopyIntoFilledTarget() {
  CvMAnimData a, b;
  b.GetObjects().Add(new CvMAnimObj());
  a.CopyTo(&b);
}

// EXPECT_DEATH runs the call in a child process, so the abort does not end the rest of the tests.
TEST_F(Anim, CopyIntoAFilledTargetIsFatal) { EXPECT_DEATH(CopyIntoFilledTarget(), ""); }

}  // namespace anim_test
