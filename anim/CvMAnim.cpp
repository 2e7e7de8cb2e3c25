// Keys, tracks, animation objects and animation data: construction,
// copies, key lists, matching and merging of imported tracks, evaluation of
// a track at a frame, and each key kind's capture, blend, apply and scale.
#include "anim/CvMAnim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/CvCamera.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"

namespace {

// Looks at the last four of the n characters and at nothing before them, so a longer run of digits
// also passes: "abc12345" answers true and the caller then cuts it to "abc1".
bool EndsInFourDigits(const char* s, size_t n) {
  if (n < 4) return false;
  for (size_t i = n - 4; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Key kinds are created through these so that a failed allocation reaches
// the error state instead of an exception.
template <typename T>
T* NewOrFail() {
  T* p = new (std::nothrow) T();
  if (p == nullptr) CvOutOfMemory();
  return p;
}

}  // namespace

// The number may be missing on one side: "/veltran/human/face/a0012" and "/veltran/human/face/a"
// are both cut to the same text and answer 2. The folder is searched for anywhere in the name, not
// only at its start. CvMAnimTrack::AdoptName renames a track on 2 alone, so 1 and 2 must stay
// distinct.
int CompareMorphLibraryNames(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return 1;
  if (std::strstr(a, kCvHumanLibraryFolder) == nullptr || std::strstr(b, kCvHumanLibraryFolder) == nullptr) return 0;
  size_t na = std::strlen(a);
  size_t nb = std::strlen(b);
  if (EndsInFourDigits(a, na)) na -= 4;
  if (EndsInFourDigits(b, nb)) nb -= 4;
  // The lengths are compared first, so memcmp never reads past the shorter name.
  return na == nb && std::memcmp(a, b, na) == 0 ? 2 : 0;
}

// ---------------------------------------------------------------------------
// Base key

CvMAnimKey* CvMAnimKey::Clone() const {
  CvMAnimKey* key = NewOrFail<CvMAnimKey>();
  if (key != nullptr) CopyHeadTo(key);
  return key;
}

// Evaluate stamps kCvNoFrame on the key it fills when the track is empty. Stopping here keeps that
// key's meaningless value out of the scene or the camera.
int CvMAnimKey::ApplyIfValid(CvAnimScene* scene, CvCameraHolder* camera) {
  if (mFrame == kCvNoFrame) return kCvNoFrame;
  Apply(scene, camera);
  return 0;
}

// ---------------------------------------------------------------------------
// Camera key

CvMAnimKey* CvMAnimCameraKey::Clone() const {
  CvMAnimCameraKey* key = NewOrFail<CvMAnimCameraKey>();
  if (key == nullptr) return nullptr;
  CopyHeadTo(key);
  std::memcpy(key->mAngles, mAngles, sizeof(mAngles));
  key->mProjectionKind = mProjectionKind;
  key->mLensAngle = mLensAngle;
  key->mTarget = mTarget;
  key->mDistance = mDistance;
  key->mScale = mScale;
  return key;
}

// Without a holder the key keeps the value it had.
void CvMAnimCameraKey::Capture(CvAnimScene* /*scene*/, CvCameraHolder* holder, const char* /*trackName*/) {
  if (holder == nullptr) return;
  const CvCamera& camera = holder->Camera();
  std::memcpy(mAngles, camera.mAngles, sizeof(mAngles));
  mProjectionKind = camera.mProjectionKind;
  mLensAngle = camera.mLensAngle;
  mTarget = camera.mTarget;
  mDistance = camera.mDistance;
  mScale = camera.mScale;
}

void CvMAnimCameraKey::Apply(CvAnimScene* scene, CvCameraHolder* holder) {
  if (holder == nullptr) return;
  // The key's values go into a local copy of the camera, and the holder gets the finished camera
  // in one TakeCamera call.
  CvCamera camera = holder->Camera();
  std::memcpy(camera.mAngles, mAngles, sizeof(mAngles));
  camera.ChangeProjectionKind(mProjectionKind);
  camera.ChangeLensAngle(mLensAngle);
  // Target, distance and scale are assigned after the two Change calls, so the key's values stand
  // whatever those calls do to the camera.
  camera.mTarget = mTarget;
  camera.mDistance = mDistance;
  camera.mScale = mScale;
  holder->TakeCamera(camera);
  // The camera is read back from the holder, so the camera object follows what the holder now has
  // and not the local copy.
  if (scene != nullptr) scene->CurrentObjectFromCamera(holder->Camera());
}

// Sums into locals and stores at the end, so this key may itself be among `keys`. Angles are
// summed as plain numbers: 10 and 30 at one half each give 20. The weights are not normalised
// here; those from CvMAnimTrack::Evaluate add up to 1.
void CvMAnimCameraKey::Blend(int n, CvMAnimKey* const* keys, const double* weights) {
  double angles[3] = {0, 0, 0};
  CvVec3 target{0, 0, 0};
  double distance = 0.0, scale = 0.0, lens = 0.0;
  int projection = 0;
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    if (keys[i] == nullptr || w == 0.0 || keys[i]->GetKind() != kCvAnimCamera) continue;
    const auto* k = static_cast<const CvMAnimCameraKey*>(keys[i]);
    for (int j = 0; j < 3; ++j) angles[j] += w * k->mAngles[j];
    target.x += w * k->mTarget.x;
    target.y += w * k->mTarget.y;
    target.z += w * k->mTarget.z;
    distance += w * k->mDistance;
    scale += w * k->mScale;
    lens += w * k->mLensAngle;
    // A projection kind cannot be averaged, so the last key that contributes decides it.
    projection = k->mProjectionKind;
  }
  std::memcpy(mAngles, angles, sizeof(mAngles));
  mTarget = target;
  mDistance = distance;
  mScale = scale;
  mProjectionKind = projection;
  // Lens angles from a file may be anything; the sum stays inside int.
  mLensAngle = static_cast<int>(std::clamp(lens + 0.5, -2147483648.0, 2147483647.0));
}

// Only the target and the distance are lengths that follow the unit; angles, lens angle and mScale
// stay. With factor 10 a distance of 2.5 becomes 25.
void CvMAnimCameraKey::Scale(double factor) {
  CvVec3Scale(&mTarget, factor, &mTarget);
  mDistance *= factor;
}

// ---------------------------------------------------------------------------
// Pose key

CvMAnimKey* CvMAnimPoseKey::Clone() const {
  CvMAnimPoseKey* key = NewOrFail<CvMAnimPoseKey>();
  if (key == nullptr) return nullptr;
  CopyHeadTo(key);
  key->mPose.CopyFrom(mPose);
  // The pose copy reports failure through the error state, so it is checked here and a half-filled
  // clone is never handed out.
  if (CvFailed()) {
    delete key;
    return nullptr;
  }
  return key;
}

// Takes the pose of the first bone object among the selected meshes, so the caller must have
// selected the animated objects first.
void CvMAnimPoseKey::Capture(CvAnimScene* scene, CvCameraHolder* /*camera*/, const char* /*trackName*/) {
  if (scene == nullptr) return;
  CvMBoneObj* bones = scene->FindBoneObject(1);
  if (CvFailed()) return;
  if (bones == nullptr) {
    // The row's objects hold no bone object any more: reported, and the
    // command rolls back.
    CvAnimReportInternal("CvMAnim", 591);
    return;
  }
  // The old pose is dropped only once a bone object is found; the early returns above leave it
  // intact.
  mPose.Clear();
  scene->CapturePose(bones, &mPose);
}

// Unlike Capture, a selection without a bone object is passed over silently. The answer of
// ApplyPoseToBones is dropped too, so a pose that fits no skeleton is not reported from here.
void CvMAnimPoseKey::Apply(CvAnimScene* scene, CvCameraHolder* /*camera*/) {
  if (scene == nullptr) return;
  CvMBoneObj* bones = scene->FindBoneObject(1);
  if (bones == nullptr || CvFailed()) return;
  CvMObject* parent = scene->GetBoneParent(bones);
  if (parent != nullptr) scene->ApplyPoseToBones(mPose, parent, 0);
}

// This key must not be among `keys`, because its own pose is reset before the sources are read.
void CvMAnimPoseKey::Blend(int n, CvMAnimKey* const* keys, const double* weights) {
  mPose.Reset();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    if (keys[i] == nullptr || w == 0.0 || keys[i]->GetKind() != kCvAnimPose) continue;
    // BlendIn gets the new weight and the sum of the weights already blended, so `sum` may grow
    // only after the call. Weights 0.25 and 0.75 arrive as (0.25, 0) and then (0.75, 0.25).
    mPose.BlendIn(static_cast<const CvMAnimPoseKey*>(keys[i])->mPose, w, sum);
    if (CvFailed()) return;
    sum += w;
  }
}

// Never answers 2, so AdoptName leaves the names of pose tracks alone.
int CvMAnimPoseKey::IsCompatible(const CvMAnimKey& other) const {
  if (other.GetKind() != kCvAnimPose) return 0;
  const auto& o = static_cast<const CvMAnimPoseKey&>(other);
  return CompareSkeletonSignatures(mPose.GetSignature(), o.mPose.GetSignature()) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Morph key

bool CvMAnimMorphKey::AddEntry(const char* name, double rate) {
  // The entry is built in a local before the list can grow, so `name` may point into this key's
  // own entries. Names are cut to 255 bytes.
  CvMAnimMorphEntry entry;
  CvCopyName256(entry.mName, name);
  entry.mRate = rate;
  if (!mEntries.Add(entry)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// Appends first, so that only AddEntry has to deal with memory, then rotates the new entry into
// place. Inserting X at 1 into A B C gives A B C X, then B and C move up one slot and X lands at
// 1: A X B C.
bool CvMAnimMorphKey::InsertEntry(int index, const char* name, double rate) {
  if (!AddEntry(name, rate)) return false;
  // The count already includes the new entry, so the highest index allowed is the old count, which
  // means append.
  index = std::clamp(index, 0, mEntries.mCount - 1);
  const int last = mEntries.mCount - 1;
  if (index < last) {
    // The memmove below overwrites the last slot, so the new entry is saved first.
    const CvMAnimMorphEntry entry = mEntries[last];
    std::memmove(static_cast<void*>(mEntries.mItems + index + 1), mEntries.mItems + index,
                 sizeof(CvMAnimMorphEntry) * (last - index));
    mEntries[index] = entry;
  }
  return true;
}

CvMAnimKey* CvMAnimMorphKey::Clone() const {
  CvMAnimMorphKey* key = NewOrFail<CvMAnimMorphKey>();
  if (key == nullptr) return nullptr;
  CopyHeadTo(key);
  std::memcpy(key->mLibrary, mLibrary, sizeof(mLibrary));
  for (const CvMAnimMorphEntry& e : mEntries) {
    if (!key->mEntries.Add(e)) {
      CvOutOfMemory();
      delete key;
      return nullptr;
    }
  }
  return key;
}

// For a morph track the track name is the library name. It is stored even without a scene, which
// leaves a key with a library and no entries.
void CvMAnimMorphKey::Capture(CvAnimScene* scene, CvCameraHolder* /*camera*/, const char* trackName) {
  SetLibraryName(trackName != nullptr ? trackName : "");
  ClearEntries();
  if (scene == nullptr) return;
  CvArray<CvMorphName> names(5);
  if (!scene->ListLibraryMorphs(mLibrary, names) || CvFailed()) return;
  for (const CvMorphName& name : names) {
    double rate = 0.0;
    // The names were just listed from this same library, so a target without a rate is an internal
    // inconsistency and not a user error.
    if (!scene->FindMorphRate(mLibrary, name.mName, &rate)) {
      CvAnimReportInternal("CvMAnim", 788);
      return;
    }
    if (!AddEntry(name.mName, rate)) return;
  }
}

void CvMAnimMorphKey::Apply(CvAnimScene* scene, CvCameraHolder* /*camera*/) {
  if (scene == nullptr) return;
  const int n = mEntries.mCount;
  // A key without entries stands for the base shape, so the library is reset; a library whose name
  // contains "/veltran/tool/" is left as it is.
  if (n == 0) {
    if (std::strstr(mLibrary, "/veltran/tool/") == nullptr) scene->ResetMorphLibrary(mLibrary);
    return;
  }
  CvArray<const char*> names(n);
  CvArray<double> rates(n);
  for (const CvMAnimMorphEntry& e : mEntries) {
    // The list holds pointers into mEntries, so the entries must not change until SetMorphRates
    // has returned.
    if (!names.Add(e.mName) || !rates.Add(e.mRate)) {
      CvOutOfMemory();
      return;
    }
  }
  scene->SetMorphRates(mLibrary, n, names.mItems, rates.mItems);
}

// Rates are summed per target name, and a target that a key lacks counts as rate 0 there. With
// weights 0.25 and 0.75, "a" at 0.8 and 0.4 gives 0.2 + 0.3 = 0.5, and "b" at 1.0 in the second
// key only gives 0.75.
void CvMAnimMorphKey::Blend(int n, CvMAnimKey* const* keys, const double* weights) {
  mLibrary[0] = '\0';
  mEntries.mCount = 0;
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    if (keys[i] == nullptr || w == 0.0 || keys[i]->GetKind() != kCvAnimMorph) continue;
    const auto* k = static_cast<const CvMAnimMorphKey*>(keys[i]);
    // This key's entries were emptied above, so it has nothing to give, and adding to the list
    // while walking it would be unsafe.
    if (k == this) continue;
    // The library name cannot be blended; the last contributing key supplies it.
    std::memcpy(mLibrary, k->mLibrary, sizeof(mLibrary));
    for (const CvMAnimMorphEntry& e : k->mEntries) {
      bool found = false;
      for (CvMAnimMorphEntry& mine : mEntries) {
        if (std::strcmp(mine.mName, e.mName) == 0) {
          mine.mRate += w * e.mRate;
          found = true;
          break;
        }
      }
      if (!found && !AddEntry(e.mName, w * e.mRate)) return;
    }
  }
}

// Passes the 2 of CompareMorphLibraryNames through, which is what makes AdoptName rename an
// imported track.
int CvMAnimMorphKey::IsCompatible(const CvMAnimKey& other) const {
  if (other.GetKind() != kCvAnimMorph) return 0;
  return CompareMorphLibraryNames(mLibrary, static_cast<const CvMAnimMorphKey&>(other).mLibrary);
}

// Completes `other`, not this key. It acts only when this key's library is a face library and
// every entry of `other` is an "eyemove_" one; an empty `other` passes as well. This key's
// remaining entries are then copied over: "skinbase_" to the front, "eyeball_" behind the first
// "skinbase_", the rest at the end. From skinbase_a, eyeball_b, c and an `other` of eyemove_x
// comes skinbase_a, eyeball_b, eyemove_x, c.
void CvMAnimMorphKey::OrderFaceEntries(CvMAnimKey* other) const {
  if (other == nullptr || other == this || other->GetKind() != kCvAnimMorph) return;
  auto* o = static_cast<CvMAnimMorphKey*>(other);
  if (std::strstr(mLibrary, "/veltran/human/face/") == nullptr) return;
  for (const CvMAnimMorphEntry& e : o->mEntries) {
    if (std::strstr(e.mName, "eyemove_") == nullptr) return;
  }
  for (const CvMAnimMorphEntry& e : mEntries) {
    // The eye movement entries of `other` are the ones to keep, so this key's own are not copied.
    if (std::strstr(e.mName, "eyemove_") != nullptr) continue;
    bool ok;
    if (std::strstr(e.mName, "skinbase_") != nullptr) {
      ok = o->InsertEntry(0, e.mName, e.mRate);
    } else if (std::strstr(e.mName, "eyeball_") != nullptr) {
      // Position 0 holds when `other` has no "skinbase_" entry yet.
      int at = 0;
      for (int i = 0; i < o->mEntries.mCount; ++i) {
        if (std::strstr(o->mEntries[i].mName, "skinbase_") != nullptr) {
          at = i + 1;
          break;
        }
      }
      ok = o->InsertEntry(at, e.mName, e.mRate);
    } else {
      ok = o->AddEntry(e.mName, e.mRate);
    }
    if (!ok) return;
  }
}

// ---------------------------------------------------------------------------
// Object key

CvMAnimObjectKey::CvMAnimObjectKey() { std::memset(&mTransform, 0, sizeof(mTransform)); }

CvMAnimKey* CvMAnimObjectKey::Clone() const {
  CvMAnimObjectKey* key = NewOrFail<CvMAnimObjectKey>();
  if (key == nullptr) return nullptr;
  CopyHeadTo(key);
  key->mTransform = mTransform;
  return key;
}

// Reads only the first selected top-level object; with none selected the key keeps its transform.
void CvMAnimObjectKey::Capture(CvAnimScene* scene, CvCameraHolder* /*camera*/, const char* /*trackName*/) {
  if (scene == nullptr) return;
  CvMObject* object = scene->FirstSelectedTopObject();
  if (object == nullptr) return;
  scene->GetObjectTransform(object, &mTransform);
}

void CvMAnimObjectKey::Apply(CvAnimScene* scene, CvCameraHolder* /*camera*/) {
  if (scene == nullptr) return;
  CvMObject* object = scene->FirstSelectedTopObject();
  if (object == nullptr) return;
  // With bit 0 clear the key's whole matrix replaces the object's, size included.
  if ((scene->GetObjectFlags(object) & 1) == 0) {
    scene->SetObjectTransform(object, mTransform);
    return;
  }
  // The object's size stays as it is: angles and position come from the
  // key, the scale from the object.
  CvMatrix current;
  scene->GetObjectTransform(object, &current);
  double ca, cb, cc, ka, kb, kc;
  CvVec3 cScale, cMove, kScale, kMove;
  CvMatrixDecompose(&current, &ca, &cb, &cc, &cScale, &cMove);
  CvMatrixDecompose(&mTransform, &ka, &kb, &kc, &kScale, &kMove);
  CvMatrix result;
  // An object of scale 2 with a key of scale 1 at (5, 0, 0) ends at (5, 0, 0), turned as the key
  // says and still at scale 2.
  CvMatrixCompose(ka, kb, kc, &cScale, &kMove, nullptr, &result);
  scene->SetObjectTransform(object, result);
}

// Blends angles, scale and position apart and composes a matrix from them, since a weighted sum of
// rotation matrices is in general no rotation. The sums are locals, so this key may be among
// `keys`. More than four keys is a programming error and fatal.
void CvMAnimObjectKey::Blend(int n, CvMAnimKey* const* keys, const double* weights) {
  if (n > 4) CvAnimFatal("CvMAnim", 376);
  double ra = 0.0, rb = 0.0, rc = 0.0, rw = 0.0;
  CvVec3 scale{0, 0, 0}, move{0, 0, 0};
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    if (keys[i] == nullptr || w == 0.0 || keys[i]->GetKind() != kCvAnimObject) continue;
    const auto* k = static_cast<const CvMAnimObjectKey*>(keys[i]);
    double a, b, c;
    CvVec3 s, t;
    CvMatrixDecompose(&k->mTransform, &a, &b, &c, &s, &t);
    // ra, rb, rc and rw carry the running rotation from one call to the next, so they must start
    // at zero and be touched by nothing else in the loop.
    CvAccumulateRotation(&ra, &rb, &rc, &rw, a, b, c, w);
    scale.x += w * s.x;
    scale.y += w * s.y;
    scale.z += w * s.z;
    move.x += w * t.x;
    move.y += w * t.y;
    move.z += w * t.z;
    any = true;
  }
  // When every key was skipped there is nothing to compose, and the transform becomes all zeros as
  // in a new key.
  if (!any) {
    std::memset(&mTransform, 0, sizeof(mTransform));
    return;
  }
  CvMatrixCompose(ra, rb, rc, &scale, &move, nullptr, &mTransform);
}

void CvMAnimObjectKey::Scale(double factor) { CvMatrixScaleAfter(&mTransform, factor, factor, factor, &mTransform); }

// ---------------------------------------------------------------------------
// Track

CvMAnimTrack::CvMAnimTrack() { mName[0] = '\0'; }

CvMAnimTrack::~CvMAnimTrack() { DeleteAllKeys(); }

void CvMAnimTrack::DeleteAllKeys() {
  for (CvMAnimKey* key : mKeys) delete key;
  mKeys.Clear();
}

void CvMAnimTrack::Set(int rowId, int kind, const char* name) {
  mRowId = rowId;
  mKind = kind;
  CvCopyName256(mName, name != nullptr ? name : "");
}

CvMAnimKey* CvMAnimTrack::NewKey() const {
  switch (mKind) {
    case kCvAnimCamera:
      return NewOrFail<CvMAnimCameraKey>();
    case kCvAnimPose:
      return NewOrFail<CvMAnimPoseKey>();
    case kCvAnimMorph:
      return NewOrFail<CvMAnimMorphKey>();
    default:
      return NewOrFail<CvMAnimObjectKey>();
  }
}

// For keys at 0, 10 and 20, frame 15 answers 2 and frame 25 answers 3, the key count. Callers must
// test the index against the count before using it.
int CvMAnimTrack::FirstKeyAtOrAfter(int frame) const {
  // Keys are in strictly ascending frame order, so a binary search finds
  // what a walk from the first key would.
  int lo = 0, hi = mKeys.mCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (mKeys[mid]->GetFrame() < frame) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// `outIndex` gets -1 when no key sits at the frame, so it is never left unset.
CvMAnimKey* CvMAnimTrack::FindKey(int frame, int* outIndex) const {
  const int i = FirstKeyAtOrAfter(frame);
  if (i < mKeys.mCount && mKeys[i]->GetFrame() == frame) {
    if (outIndex != nullptr) *outIndex = i;
    return mKeys[i];
  }
  if (outIndex != nullptr) *outIndex = -1;
  return nullptr;
}

// The key changes hands only on true; on false the caller still has to delete it.
bool CvMAnimTrack::InsertKey(int frame, CvMAnimKey* key) {
  if (key == nullptr) return false;
  // Just after the last key with a smaller frame.
  const int at = FirstKeyAtOrAfter(frame);
  // Two keys on one frame would make the frame differences in ControlWeights and Evaluate zero,
  // and those are divisors.
  if (at < mKeys.mCount && mKeys[at]->GetFrame() == frame) return false;
  // The frame is set before the list grows, so a key refused for lack of memory already carries
  // the new frame.
  key->SetFrame(frame);
  if (!mKeys.Add(key)) {
    CvOutOfMemory();
    return false;
  }
  const int last = mKeys.mCount - 1;
  // With keys at 0, 10 and 30, a key for 20 is appended at index 3, the pointer to 30 moves from 2
  // to 3 and the new key takes index 2.
  if (at < last) {
    std::memmove(static_cast<void*>(mKeys.mItems + at + 1), mKeys.mItems + at, sizeof(CvMAnimKey*) * (last - at));
    mKeys[at] = key;
  }
  return true;
}

void CvMAnimTrack::RemoveKey(int frame, CvMAnimKey** outKey) {
  int index;
  CvMAnimKey* key = FindKey(frame, &index);
  // The caller's pointer is written in either case and becomes null when the frame has no key.
  if (outKey != nullptr) *outKey = key;
  if (key == nullptr) return;
  mKeys.Remove(key);
  if (outKey == nullptr) delete key;
}

// Appends without clearing, so the frames of several tracks can be gathered in one list;
// duplicates stay in it.
void CvMAnimTrack::CollectFrames(CvArray<int>& outFrames) const {
  for (const CvMAnimKey* key : mKeys) {
    if (!outFrames.Add(key->GetFrame())) {
      CvOutOfMemory();
      return;
    }
  }
}

// An empty track answers 0, the same as a last key at frame 0, so MaxKeyFrame checks the key count
// first.
int CvMAnimTrack::LastKeyFrame() const {
  // Keys are in frame order.
  return mKeys.mCount == 0 ? 0 : mKeys[mKeys.mCount - 1]->GetFrame();
}

void CvMAnimTrack::ShiftKeysFrom(const CvMAnimTrack& source, int offset) {
  // Inserting into the list being walked would upset the loop.
  if (&source == this) return;
  for (const CvMAnimKey* key : source.mKeys) {
    // A frame pushed past the int range has no place on the track.
    const int64_t frame = int64_t{key->GetFrame()} + offset;
    // Skipped and not clamped, because clamping could push several keys onto the same frame.
    if (frame < INT32_MIN || frame > INT32_MAX) continue;
    CvMAnimKey* clone = key->Clone();
    if (clone == nullptr) return;
    clone->SetSelected(1);
    // A refusal means either a taken frame, which only drops this clone, or lack of memory, which
    // ends the loop; CvFailed tells them apart. Keys at 0 and 10 shifted by 30 onto a track with a
    // key at 40 add only the one at 30.
    if (!InsertKey(static_cast<int>(frame), clone)) {
      delete clone;
      if (CvFailed()) return;
    }
  }
}

// Despite being const this prepares `other` for merging: its first key gets the missing face
// entries, and when the libraries differ only in their trailing number the track and all its keys
// take this track's name. MatchTracks therefore passes a clone, never the imported track itself.
void CvMAnimTrack::AdoptName(CvMAnimTrack* other) const {
  if (other == nullptr || mKeys.mCount == 0 || other->mKeys.mCount == 0) return;
  mKeys[0]->OrderFaceEntries(other->mKeys[0]);
  if (CvFailed()) return;
  if (mKind != other->mKind) return;
  // A result of 1 means the names agree already or the kind has no library, so only 2 calls for
  // renaming.
  if (mKeys[0]->IsCompatible(*other->mKeys[0]) != 2) return;
  std::memcpy(other->mName, mName, sizeof(mName));
  for (CvMAnimKey* key : other->mKeys) key->SetLibraryName(mName);
}

CvMAnimTrack* CvMAnimTrack::Clone() const {
  CvMAnimTrack* track = NewOrFail<CvMAnimTrack>();
  if (track == nullptr) return nullptr;
  track->mKind = mKind;
  track->mRowId = mRowId;
  std::memcpy(track->mName, mName, sizeof(mName));
  for (const CvMAnimKey* key : mKeys) {
    CvMAnimKey* clone = key->Clone();
    // The source is already in frame order, so plain appending keeps the order without InsertKey.
    if (clone == nullptr || !track->mKeys.Add(clone)) {
      // A failed key clone has set the error state itself; only a failed Add still needs it set
      // here.
      if (clone != nullptr) CvOutOfMemory();
      delete clone;
      delete track;
      return nullptr;
    }
  }
  return track;
}

// ---------------------------------------------------------------------------
// Evaluation

CvMAnimKey* CvMAnimTrack::FindNeighbours(int frame, CvAnimNeighbours* out) const {
  *out = CvAnimNeighbours{};
  const int n = mKeys.mCount;
  if (n == 0) return nullptr;
  // c: the first key past the frame, or the last key when none is.
  int c = FirstKeyAtOrAfter(frame);
  // On an exact hit `out` stays empty, so callers must look at the returned key before they use
  // the neighbours.
  if (c < n && mKeys[c]->GetFrame() == frame) return mKeys[c];
  // Past the last key the search answers the count; one step back puts both walks below on a real
  // key.
  if (c == n) c = n - 1;
  CvMAnimKey* before[2] = {nullptr, nullptr};
  CvMAnimKey* after[2] = {nullptr, nullptr};
  int nb = 0, na = 0;
  // The key at c may lie after the frame, hence the test inside the walk. For keys at 0, 10, 20,
  // 30 and frame 12, c is 2 and the result is {0, 10, 20, 30}; for keys at 0 and 10 and frame 5 it
  // is {0, 0, 10, 10}.
  for (int i = c; i >= 0 && nb < 2; --i) {
    if (mKeys[i]->GetFrame() < frame) before[nb++] = mKeys[i];
  }
  for (int i = c; i < n && na < 2; ++i) {
    if (mKeys[i]->GetFrame() > frame) after[na++] = mKeys[i];
  }
  out->k[1] = before[0];
  out->k[0] = nb == 2 ? before[1] : before[0];
  out->k[2] = after[0];
  out->k[3] = na == 2 ? after[1] : after[0];
  if (nb > 0 && na > 0) return nullptr;
  if (nb > 0) return out->k[1];
  if (na > 0) return out->k[2];
  // The key at c lies either before or after the frame, so one of the returns above is taken
  // first.
  CvAnimFatal("CvMAnim", 1260);
}

// w[i][k] is the share of key k in control point i of the Bezier segment from K1 to K2. Each row
// adds up to 1, so the final weights do too. All four neighbours must be set, which holds when
// FindNeighbours answers null for a track with keys.
void CvMAnimTrack::ControlWeights(const CvAnimNeighbours& n, double w[4][4]) {
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) w[i][k] = 0.0;
  }
  // The outer control points are the keys themselves, so the curve passes through K1 and K2.
  w[0][1] = 1.0;
  w[3][2] = 1.0;
  // Frame differences in double: keys may sit anywhere in the int range.
  const double f0 = n.k[0]->GetFrame(), f1 = n.k[1]->GetFrame();
  const double f2 = n.k[2]->GetFrame(), f3 = n.k[3]->GetFrame();
  const double third = 0.3333333333333333;
  const double twoThirds = 0.6666666666666667;

  const int t1 = n.k[1]->GetTransition();
  if (t1 == kCvTransSlowSlow || t1 == kCvTransQuickSlow) {
    // A control point lying on K1 gives zero slope there: the value leaves the key slowly.
    w[1][1] = 1.0;
  } else if (n.k[0] == n.k[1] || t1 == kCvTransSudden || t1 == kCvTransSlowQuick) {
    // One third of the way towards K2, which is a straight departure. It also serves when K1 is
    // the first key, where f1 - f0 would be zero.
    w[1][1] = twoThirds;
    w[1][2] = third;
  } else {
    // Tangent at K1: the mean of the slopes on both sides, scaled by a third
    // of the segment.
    const double r1 = ((f2 - f1) * third) / (2.0 * (f1 - f0));
    const double sixth = ((f2 - f1) * third) / (2.0 * (f2 - f1));
    w[1][0] = -r1;
    w[1][1] = 1.0 - sixth + r1;
    w[1][2] = sixth;
  }

  const int t2 = n.k[2]->GetTransition();
  // Mirror of the K1 case for arriving at K2, so it is the slow stop that matters: the slow-quick
  // type belongs here, while above it was quick-slow.
  if (t2 == kCvTransSlowSlow || t2 == kCvTransSlowQuick) {
    w[2][2] = 1.0;
  } else if (n.k[3] == n.k[2] || t2 == kCvTransSudden || t2 == kCvTransQuickSlow) {
    w[2][1] = third;
    w[2][2] = twoThirds;
  } else {
    // The outer slope now comes from the segment after K2, so f3 - f2 is the divisor; it is not
    // zero because K3 is a different key.
    const double r2 = ((f2 - f1) * third) / (2.0 * (f3 - f2));
    const double sixth = ((f2 - f1) * third) / (2.0 * (f2 - f1));
    w[2][1] = sixth;
    w[2][2] = 1.0 - sixth + r2;
    w[2][3] = -r2;
  }
}

// `key` must be of the track's kind, since each kind's Blend skips keys of another kind. Its frame
// is changed only for an empty track; otherwise just the value is filled in.
void CvMAnimTrack::Evaluate(int frame, CvMAnimKey* key) const {
  if (key == nullptr) return;
  CvAnimNeighbours n;
  CvMAnimKey* held = FindNeighbours(frame, &n);
  if (held != nullptr) {
    const double one = 1.0;
    // Blending the one held key at weight 1 copies its value through the kind's own code.
    key->Blend(1, &held, &one);
    return;
  }
  // FindNeighbours answered null without neighbours, which happens only when the track has no
  // keys.
  if (n.k[1] == nullptr || n.k[2] == nullptr) {
    key->SetFrame(kCvNoFrame);
    return;
  }
  double w[4][4];
  ControlWeights(n, w);
  const double f1 = n.k[1]->GetFrame(), f2 = n.k[2]->GetFrame();
  // The frame lies strictly between K1 and K2 here, so t is above 0 and below 1.
  const double t = (static_cast<double>(frame) - f1) / (f2 - f1);
  const double s = 1.0 - t;
  const double b[4] = {s * s * s, 3.0 * t * s * s, 3.0 * t * t * s, t * t * t};
  double weights[4];
  for (int k = 0; k < 4; ++k) {
    weights[k] = 0.0;
    // Folds the Bezier basis into one weight per key. With only two keys, at 0 and 10, both
    // smooth, frame 2 has t = 0.2 and K1 gets 0.512 + 0.256 + 0.032 = 0.8, a straight line; with
    // both slow-slow it gets 0.512 + 0.384 = 0.896.
    for (int i = 0; i < 4; ++i) weights[k] += b[i] * w[i][k];
  }
  // A repeated outer pointer has weight 0, so no key counts twice. Smooth transitions can give the
  // outer keys negative weights, which Blend must accept.
  key->Blend(4, n.k, weights);
}

// ---------------------------------------------------------------------------
// Animation object

CvMAnimObj::CvMAnimObj() { mName[0] = '\0'; }

CvMAnimObj::~CvMAnimObj() { DeleteTracks(); }

void CvMAnimObj::DeleteTracks() {
  for (CvMAnimTrack* track : mTracks) delete track;
  mTracks.Clear();
}

int CvMAnimObj::MaxKeyFrame() const {
  bool any = false;
  int last = 0;
  for (const CvMAnimTrack* track : mTracks) {
    if (track->GetKeys().mCount == 0) continue;
    const int frame = track->LastKeyFrame();
    // The first track with keys sets the value instead of competing with 0, so last frames of -20
    // and -5 answer -5. Without any key the answer is 0.
    last = any ? std::max(last, frame) : frame;
    any = true;
  }
  return last;
}

void CvMAnimObj::ScaleKeys(double factor) {
  for (CvMAnimTrack* track : mTracks) {
    for (CvMAnimKey* key : track->GetKeys()) key->Scale(factor);
  }
}

// The partner is the first track of `other` with the same kind and a compatible first key.
// Partners are not used up, so one may serve several tracks, and a track without keys always
// counts as missing. With merge 1, a failure also answers 0, with tracks handled earlier already
// changed, so the error state has to be checked.
int CvMAnimObj::MatchTracks(CvMAnimObj* other, int merge, int offset) {
  if (other == nullptr) return 0;
  int found = 0, missing = 0;
  for (int i = 0; i < mTracks.mCount; ++i) {
    CvMAnimTrack* p = mTracks[i];
    CvMAnimTrack* partner = nullptr;
    if (p->GetKeys().mCount > 0) {
      for (CvMAnimTrack* q : other->mTracks) {
        if (q->GetKind() != p->GetKind() || q->GetKeys().mCount == 0) continue;
        if (p->GetKeys()[0]->IsCompatible(*q->GetKeys()[0]) > 0) {
          partner = q;
          break;
        }
      }
    }
    if (partner == nullptr) {
      ++missing;
      continue;
    }
    ++found;
    if (merge != 1) continue;
    // AdoptName edits the track it is given, so it gets a clone and `other` stays as it was.
    CvMAnimTrack* clone = partner->Clone();
    if (clone == nullptr) return 0;
    p->AdoptName(clone);
    if (CvFailed()) {
      delete clone;
      return 0;
    }
    // The clone takes over the old track's row id and slot, and the old track is deleted last
    // because AdoptName still read from it.
    if (offset < 0) {
      clone->SetRowId(p->GetRowId());
      mTracks[i] = clone;
      delete p;
    } else {
      // Runs after AdoptName, so the shifted keys already carry this track's library name.
      p->ShiftKeysFrom(*clone, offset);
      delete clone;
      if (CvFailed()) return 0;
    }
  }
  if (found == 0) return 0;
  return missing == 0 ? 2 : 1;
}

CvMAnimObj* CvMAnimObj::Clone() const {
  CvMAnimObj* copy = NewOrFail<CvMAnimObj>();
  if (copy == nullptr) return nullptr;
  std::memcpy(copy->mName, mName, sizeof(mName));
  // Only the pointers are copied; the copy lists the same scene objects and owns none of them.
  for (CvMObject* object : mObjects) {
    if (!copy->mObjects.Add(object)) {
      CvOutOfMemory();
      delete copy;
      return nullptr;
    }
  }
  for (const CvMAnimTrack* track : mTracks) {
    CvMAnimTrack* clone = track->Clone();
    if (clone == nullptr || !copy->mTracks.Add(clone)) {
      if (clone != nullptr) CvOutOfMemory();
      delete clone;
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Animation data

void CvMAnimData::Init() {
  mCameraView = -1;
  mFrameCount = 50;
  mCurrentFrame = 0;
  mFps = 15;
  mPlayMode = 0;
  mRangeFrom = 1;
  // Lies past the 50 frames set above, so GetPlayRange answers 1 to 50 until the frame count
  // grows.
  mRangeTo = 100;
}

// When memory runs out the target keeps the settings and the clones made so far, so the caller has
// to check the error state.
void CvMAnimData::CopyTo(CvMAnimData* target) const {
  if (target->mObjects.mCount != 0) CvAnimFatal("CvMAnim", 1812);
  target->mCameraView = mCameraView;
  target->mFrameCount = mFrameCount;
  target->mCurrentFrame = mCurrentFrame;
  target->mFps = mFps;
  target->mPlayMode = mPlayMode;
  target->mRangeFrom = mRangeFrom;
  target->mRangeTo = mRangeTo;
  for (const CvMAnimObj* object : mObjects) {
    CvMAnimObj* clone = object->Clone();
    if (clone == nullptr) return;
    if (!target->mObjects.Add(clone)) {
      delete clone;
      CvOutOfMemory();
      return;
    }
  }
}

void CvMAnimData::Clear() {
  for (CvMAnimObj* object : mObjects) delete object;
  mObjects.Clear();
}

void CvMAnimData::ScaleKeys(double factor) {
  for (CvMAnimObj* object : mObjects) object->ScaleKeys(factor);
}

void CvMAnimData::ClampSettings() {
  // The count comes first because it is the upper bound for the current frame below: a count of 0
  // with current frame 7 becomes 1 and 1.
  mFrameCount = std::max(mFrameCount, 1);
  mFps = std::max(mFps, 1);
  mCurrentFrame = std::clamp(mCurrentFrame, 0, mFrameCount);
  if (mPlayMode != 0 && mPlayMode != 1) mPlayMode = 0;
  // The play range is kept as the user set it (a new document's end lies
  // past its frames) and clipped to the frames where it is used.
}

// Shortening the animation also pulls the current frame in: with frame 35 current, a count of 20
// moves it to 20.
void CvMAnimData::SetFrameCount(int count) {
  mFrameCount = count;
  ClampSettings();
}

void CvMAnimData::SetCurrentFrame(int frame) {
  mCurrentFrame = frame;
  ClampSettings();
}

void CvMAnimData::SetFps(int fps) {
  mFps = fps;
  ClampSettings();
}

void CvMAnimData::SetPlayRange(int mode, int from, int to) {
  mPlayMode = mode;
  mRangeFrom = from;
  mRangeTo = to;
  ClampSettings();
}

void CvMAnimData::GetPlayRange(int* mode, int* from, int* to) const {
  // The fields are public and may be set raw, and std::clamp needs an upper bound that is not
  // below its lower one.
  const int count = std::max(mFrameCount, 1);
  const int f = std::clamp(mRangeFrom, 0, count);
  if (mode != nullptr) *mode = mPlayMode == 1 ? 1 : 0;
  if (from != nullptr) *from = f;
  // Clamped from the clipped start, so the range never runs backwards: 60 to 10 with 50 frames
  // answers 50 to 50.
  if (to != nullptr) *to = std::clamp(mRangeTo, f, count);
}
