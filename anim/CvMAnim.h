// Key-frame animation: the document's settings and animation objects
// (CvMAnimData), the animation objects (CvMAnimObj), their tracks
// (CvMAnimTrack) and the keys of the four kinds.
//
// Ownership: the document owns its CvMAnimData; that owns its animation
// objects; they own their tracks; tracks own their keys; pose keys own their
// pose; morph keys own their entries. The scene objects an animation object
// lists belong to the scene.
//
// Invariant of every track: key frames strictly ascending, at most one key
// per frame. Evaluation divides by frame differences and relies on it, so
// every path that adds keys (InsertKey, the record reader) keeps it.
//
// A track's value between two keys is a cubic Bezier segment whose inner
// control points follow from the transition types of the two keys and from
// their neighbours. The curve is turned into one weight per neighbouring key
// and the key kind blends its keys with those weights, so transforms, poses
// and morph rates interpolate in their own way. Outside the keyed range the
// first or last key is held.
//
// Files: CvMAnim.cpp (keys, tracks, animation objects, data, evaluation),
// CvMAnimRec.cpp (key, track, animation-object and section records, and the
// pose and fix records).
#pragma once

#include <cstdint>

#include "anim/CvAnimServices.h"
#include "anim/CvMPose.h"
#include "core/CvArray.h"
#include "core/CvMUtils.h"

class CvQFile;
class CvCameraHolder;
class CvMObject;

// Track and key kinds.
enum : int {
  kCvAnimCamera = 0,
  kCvAnimPose = 1,
  kCvAnimMorph = 2,
  kCvAnimObject = 3,
};

// Transition types (bits 0-7 of a key's flags): how the curve leaves and
// reaches the key.
enum : int {
  kCvTransSmooth = 0,
  kCvTransSudden = 1,
  kCvTransSlowSlow = 2,   // slow stop, slow start
  kCvTransSlowQuick = 3,  // slow stop, quick start: reached slowly, left straight
  kCvTransQuickSlow = 4,  // quick stop, slow start: reached straight, left slowly
};

constexpr int kCvKeySelected = 0x100;
// The frame of a key that holds no value (an evaluated empty track).
constexpr int kCvNoFrame = -100;

// Readers refuse counts beyond these, whatever the record's size.
constexpr int kCvAnimMaxKeys = 1 << 20;
constexpr int kCvAnimMaxMorphEntries = 1 << 16;
constexpr int kCvAnimMaxObjects = 1 << 16;
constexpr int kCvAnimMaxObjectRefs = 1 << 20;

// Library names under this folder compare equal apart from a trailing
// four-digit number.
constexpr const char* kCvHumanLibraryFolder = "/veltran/human/";

// 1 when the names are equal byte for byte; 2 when both lie under
// "/veltran/human/" and are equal once a trailing four-digit number is cut
// from each; 0 otherwise.
int CompareMorphLibraryNames(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Keys

class CvMAnimKey {
 public:
  CvMAnimKey() = default;
  virtual ~CvMAnimKey() = default;
  CvMAnimKey(const CvMAnimKey&) = delete;
  CvMAnimKey& operator=(const CvMAnimKey&) = delete;

  // The track kind this key belongs to; -1 for the bare base.
  virtual int GetKind() const { return -1; }

  void SetTransition(int type) { mFlags = (mFlags & ~0xff) | (type & 0xff); }
  int GetTransition() const { return mFlags & 0xff; }
  void SetSelected(uint8_t on) {
    if (on != 0) {
      mFlags |= kCvKeySelected;
    } else {
      mFlags &= ~kCvKeySelected;
    }
  }
  int IsSelected() const { return (mFlags & kCvKeySelected) != 0 ? 1 : 0; }
  void SetFrame(int frame) { mFrame = frame; }
  int GetFrame() const { return mFrame; }
  int GetFlags() const { return mFlags; }

  // A new key of the same kind with the same flags, frame and value; null
  // (error state set) when out of memory.
  virtual CvMAnimKey* Clone() const;
  // -1 except for pose keys, which expose their pose's fix flag.
  virtual int GetPoseFlag() const { return -1; }
  virtual void SetPoseFlag(int /*value*/) {}
  // Sets the key's value from the scene (a camera key from the camera).
  virtual void Capture(CvAnimScene* /*scene*/, CvCameraHolder* /*camera*/, const char* /*trackName*/) {}
  // Nothing for a key without a value (answers -100); else Apply (answers 0).
  int ApplyIfValid(CvAnimScene* scene, CvCameraHolder* camera);
  // Puts the key's value into the scene (a camera key into the camera, which
  // takes it through CvCameraHolder::TakeCamera).
  virtual void Apply(CvAnimScene* /*scene*/, CvCameraHolder* /*camera*/) {}
  // Sets this key's value to the weighted blend of n keys of its kind;
  // null keys, keys of another kind and zero weights are skipped.
  virtual void Blend(int /*n*/, CvMAnimKey* const* /*keys*/, const double* /*weights*/) {}

  // Size query (outSize given: the whole record's size, nothing written) or
  // write of the key record with `size` as its first field.
  void Write(CvQFile* stream, int* outSize, int size, const int* overridePair) const;
  // Reads a key record within `limit` bytes (negative: no enclosing limit);
  // answers the key size read first. Damaged content throws CvFileError.
  int Read(CvQFile& stream, int64_t limit = -1);

  // > 0 when an imported key of `other` fits a track holding this key.
  virtual int IsCompatible(const CvMAnimKey& /*other*/) const { return 0; }
  virtual void OrderFaceEntries(CvMAnimKey* /*other*/) const {}
  virtual void SetLibraryName(const char* /*name*/) {}
  // Changes spatial values when lengths change unit.
  virtual void Scale(double /*factor*/) {}

 protected:
  // Kind data after the 20-byte head: its size, its writer and its reader.
  virtual int DataSize() const { return 0; }
  virtual void WriteData(CvQFile& /*stream*/, const int* /*overridePair*/) const {}
  virtual void ReadData(CvQFile& /*stream*/, CvRecordSpan& /*span*/) {}
  void CopyHeadTo(CvMAnimKey* key) const {
    key->mFlags = mFlags;
    key->mFrame = mFrame;
  }

 private:
  int mFlags = 0;  // bits 0-7 transition type, bit 8 selected
  int mFrame = 0;
};

class CvMAnimCameraKey final : public CvMAnimKey {
 public:
  int GetKind() const override { return kCvAnimCamera; }
  CvMAnimKey* Clone() const override;
  void Capture(CvAnimScene* scene, CvCameraHolder* camera, const char* trackName) override;
  void Apply(CvAnimScene* scene, CvCameraHolder* camera) override;
  void Blend(int n, CvMAnimKey* const* keys, const double* weights) override;
  int IsCompatible(const CvMAnimKey& other) const override { return other.GetKind() == kCvAnimCamera ? 1 : 0; }
  void Scale(double factor) override;

  double mAngles[3] = {0, 0, 0};
  int mProjectionKind = 0;
  int mLensAngle = 0;  // degrees
  CvVec3 mTarget{0, 0, 0};
  double mDistance = 0.0;
  double mScale = 0.0;

 protected:
  int DataSize() const override { return 76; }
  void WriteData(CvQFile& stream, const int* overridePair) const override;
  void ReadData(CvQFile& stream, CvRecordSpan& span) override;
};

class CvMAnimPoseKey final : public CvMAnimKey {
 public:
  int GetKind() const override { return kCvAnimPose; }
  CvMAnimKey* Clone() const override;
  int GetPoseFlag() const override { return mPose.GetFixes().GetFlag(); }
  void SetPoseFlag(int value) override { mPose.GetFixes().SetFlag(value == 1); }
  void Capture(CvAnimScene* scene, CvCameraHolder* camera, const char* trackName) override;
  void Apply(CvAnimScene* scene, CvCameraHolder* camera) override;
  void Blend(int n, CvMAnimKey* const* keys, const double* weights) override;
  int IsCompatible(const CvMAnimKey& other) const override;
  void Scale(double factor) override { mPose.Scale(factor); }

  CvMPose& GetPose() { return mPose; }
  const CvMPose& GetPose() const { return mPose; }

 protected:
  int DataSize() const override;
  void WriteData(CvQFile& stream, const int* overridePair) const override;
  void ReadData(CvQFile& stream, CvRecordSpan& span) override;

 private:
  CvMPose mPose;
};

struct CvMAnimMorphEntry {
  char mName[256];
  double mRate;
};

class CvMAnimMorphKey final : public CvMAnimKey {
 public:
  CvMAnimMorphKey() { mLibrary[0] = '\0'; }
  int GetKind() const override { return kCvAnimMorph; }
  CvMAnimKey* Clone() const override;
  void Capture(CvAnimScene* scene, CvCameraHolder* camera, const char* trackName) override;
  void Apply(CvAnimScene* scene, CvCameraHolder* camera) override;
  void Blend(int n, CvMAnimKey* const* keys, const double* weights) override;
  int IsCompatible(const CvMAnimKey& other) const override;
  void OrderFaceEntries(CvMAnimKey* other) const override;
  void SetLibraryName(const char* name) override { CvCopyName256(mLibrary, name); }
  void ClearEntries() { mEntries.Clear(); }

  // Appends an entry; false (error state (2, 1)) when out of memory.
  bool AddEntry(const char* name, double rate);
  // Inserts an entry before position `index` (0..count).
  bool InsertEntry(int index, const char* name, double rate);
  int GetEntryCount() const { return mEntries.mCount; }
  const CvMAnimMorphEntry& GetEntry(int i) const { return mEntries[i]; }
  const char* GetLibraryName() const { return mLibrary; }

 protected:
  int DataSize() const override { return 264 + 264 * mEntries.mCount; }
  void WriteData(CvQFile& stream, const int* overridePair) const override;
  void ReadData(CvQFile& stream, CvRecordSpan& span) override;

 private:
  char mLibrary[256];
  CvArray<CvMAnimMorphEntry> mEntries{5};
};

class CvMAnimObjectKey final : public CvMAnimKey {
 public:
  CvMAnimObjectKey();  // all sixteen elements and the flag byte zero
  int GetKind() const override { return kCvAnimObject; }
  CvMAnimKey* Clone() const override;
  void Capture(CvAnimScene* scene, CvCameraHolder* camera, const char* trackName) override;
  void Apply(CvAnimScene* scene, CvCameraHolder* camera) override;
  void Blend(int n, CvMAnimKey* const* keys, const double* weights) override;
  int IsCompatible(const CvMAnimKey& other) const override { return other.GetKind() == kCvAnimObject ? 1 : 0; }
  void Scale(double factor) override;

  CvMatrix mTransform;

 protected:
  int DataSize() const override { return 136; }
  void WriteData(CvQFile& stream, const int* overridePair) const override;
  void ReadData(CvQFile& stream, CvRecordSpan& span) override;
};

// ---------------------------------------------------------------------------
// Tracks

// K1 and K0 the nearest and second-nearest keys before a frame, K2 and K3 the
// nearest and second-nearest after it; with one key on a side the outer
// pointer repeats the inner one.
struct CvAnimNeighbours {
  CvMAnimKey* k[4] = {nullptr, nullptr, nullptr, nullptr};
};

class CvMAnimTrack {
 public:
  CvMAnimTrack();  // kind 0, row -1, empty name, no keys
  ~CvMAnimTrack();  // deletes every key
  CvMAnimTrack(const CvMAnimTrack&) = delete;
  CvMAnimTrack& operator=(const CvMAnimTrack&) = delete;

  void Set(int rowId, int kind, const char* name);
  int GetKind() const { return mKind; }
  int GetRowId() const { return mRowId; }
  void SetRowId(int rowId) { mRowId = rowId; }
  const char* GetName() const { return mName; }
  CvArray<CvMAnimKey*>& GetKeys() { return mKeys; }
  const CvArray<CvMAnimKey*>& GetKeys() const { return mKeys; }

  // A new empty key of the track's kind (kinds past 2 make object keys);
  // null (error state set) when out of memory.
  CvMAnimKey* NewKey() const;
  CvMAnimKey* FindKey(int frame, int* outIndex) const;
  // Puts the key at `frame` in frame order; false (the key stays the
  // caller's) when a key already has that frame or memory ran out.
  bool InsertKey(int frame, CvMAnimKey* key);
  // Removes the key at `frame`, handing it over through `outKey` or deleting
  // it; nothing when there is none.
  void RemoveKey(int frame, CvMAnimKey** outKey);
  void CollectFrames(CvArray<int>& outFrames) const;
  int LastKeyFrame() const;
  // Inserts a selected clone of every key of `source` at its frame +
  // offset; a clone whose frame is taken is discarded.
  void ShiftKeysFrom(const CvMAnimTrack& source, int offset);
  void AdoptName(CvMAnimTrack* other) const;
  CvMAnimTrack* Clone() const;
  void DeleteAllKeys();

  // The key whose value stands unchanged at `frame` (the key there, or the
  // first or last key held), or null when the value is interpolated from the
  // neighbours (or the track is empty).
  CvMAnimKey* FindNeighbours(int frame, CvAnimNeighbours* out) const;
  static void ControlWeights(const CvAnimNeighbours& n, double w[4][4]);
  // Fills `key` (a fresh key of the track's kind) with the value at `frame`;
  // an empty track gives frame -100.
  void Evaluate(int frame, CvMAnimKey* key) const;

  // Size query or write of the track record.
  void Write(CvQFile* stream, int* outSize, int size, const int* overridePair) const;
  // Reads a track record within `limit` bytes; answers the track size.
  int Read(CvQFile& stream, int64_t limit = -1);

 private:
  // Index of the first key whose frame is not below `frame` (the key count
  // when there is none).
  int FirstKeyAtOrAfter(int frame) const;

  int mKind = 0;
  int mRowId = -1;
  char mName[256];
  CvArray<CvMAnimKey*> mKeys{5};
};

// ---------------------------------------------------------------------------
// Animation objects

class CvMAnimObj {
 public:
  CvMAnimObj();
  ~CvMAnimObj();  // deletes the tracks
  CvMAnimObj(const CvMAnimObj&) = delete;
  CvMAnimObj& operator=(const CvMAnimObj&) = delete;

  CvArray<CvMObject*>& GetObjects() { return mObjects; }
  const CvArray<CvMObject*>& GetObjects() const { return mObjects; }
  CvArray<CvMAnimTrack*>& GetTracks() { return mTracks; }
  const CvArray<CvMAnimTrack*>& GetTracks() const { return mTracks; }
  const char* GetName() const { return mName; }
  void SetName(const char* name) { CvCopyName256(mName, name); }

  int MaxKeyFrame() const;
  void ScaleKeys(double factor);
  // 0 when no track of this object found a partner among the other's, 2
  // when every one did, 1 otherwise; with merge 1 the partners' keys come
  // in (offset < 0: the partner's clone replaces the track).
  int MatchTracks(CvMAnimObj* other, int merge, int offset);
  int CompareTracks(CvMAnimObj* other) { return MatchTracks(other, 0, -1); }
  int MergeTracks(CvMAnimObj* other, int offset) { return MatchTracks(other, 1, offset); }
  CvMAnimObj* Clone() const;
  void DeleteTracks();

 private:
  CvArray<CvMObject*> mObjects{5};
  CvArray<CvMAnimTrack*> mTracks{5};
  char mName[256];
};

// ---------------------------------------------------------------------------
// Animation data of a document

class CvMAnimData {
 public:
  CvMAnimData() { Init(); }
  ~CvMAnimData() { ClearOwned(); }
  CvMAnimData(const CvMAnimData&) = delete;
  CvMAnimData& operator=(const CvMAnimData&) = delete;

  // The default settings (the animation-object list is left alone).
  void Init();
  // The seven settings, and a clone of every animation object appended to
  // the target, whose list must be empty.
  void CopyTo(CvMAnimData* target) const;
  // Deletes every animation object; settings unchanged.
  void Clear();
  void ClearOwned() { Clear(); }
  void ScaleKeys(double factor);

  // Settings. Whether set by the user or read from a file, frames per
  // second and the frame count are at least 1, and the current frame and the
  // play range lie inside 0..frame count.
  void SetCameraViewIndex(int index) { mCameraView = index; }
  int GetCameraViewIndex() const { return mCameraView; }
  void SetFrameCount(int count);
  int GetFrameCount() const { return mFrameCount; }
  void SetCurrentFrame(int frame);
  int GetCurrentFrame() const { return mCurrentFrame; }
  void SetFps(int fps);
  int GetFps() const { return mFps; }
  void SetPlayRange(int mode, int from, int to);
  // The play range as stored, clipped to the frame count (the defaults name
  // frames past a short animation).
  void GetPlayRange(int* mode, int* from, int* to) const;
  // Every setting into its range (after a file read).
  void ClampSettings();

  CvArray<CvMAnimObj*>& GetObjects() { return mObjects; }
  const CvArray<CvMAnimObj*>& GetObjects() const { return mObjects; }

  // Raw stores used by the section reader before ClampSettings.
  int mCameraView = -1;
  int mFrameCount = 50;
  int mCurrentFrame = 0;
  int mFps = 15;
  int mPlayMode = 0;
  int mRangeFrom = 1;
  int mRangeTo = 100;

 private:
  CvArray<CvMAnimObj*> mObjects{5};
};

// ---------------------------------------------------------------------------
// Records of the document's animation section and of animation files (the
// document's WriteAnimation, ReadAnimation, WriteAnimObj and
// ReadAnimObjTracks call these).

// Size query (outSize given) or write of the animation section.
// `lengthUnit` goes into each animation-object record's count word.
void CvWriteAnimation(CvQFile* stream, int* outSize, int size, const CvMAnimData& anim, CvAnimScene& scene,
                      int lengthUnit, const int* overridePair);
// Reads the section into `anim` (its animation objects are discarded
// first); answers the section size read. `limit`: the bytes the enclosing
// record leaves (negative: none). Child indexes that name no top-level child
// are not taken as objects.
int CvReadAnimation(CvQFile& stream, CvMAnimData& anim, CvAnimScene& scene, int64_t limit = -1);
// Size query or write of an animation-object record: the count word (track
// count, and the writing document's length unit in bits 16-19), then the
// tracks.
void CvWriteAnimObj(CvQFile* stream, int* outSize, const CvMAnimObj& object, int lengthUnit,
                    const int* overridePair);
// Reads an animation-object record, appending its tracks; answers the
// length unit of its count word.
int CvReadAnimObjTracks(CvQFile& stream, CvMAnimObj& object, int64_t limit = -1);
