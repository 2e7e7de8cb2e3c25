// CvMPose: the stored state of a skeleton, and CvMPoseFix: the fixes that
// travel with it.
//
// A pose holds one 72-byte record per bone in bone order (head, tail, three
// rotation angles), a 16-int skeleton signature that decides which skeletons
// it fits, an embedded set of fixes and the weight blended into it since the
// last reset. Poses are captured from and applied to bone objects (through
// CvAnimScene), held by pose keys, blended between keys and written into the
// animation section and pose files.
//
// Fix entries live in four parallel arrays. An entry's id names either a
// joint (vertex index + 200000) or a bone (below 200000).
//
// Record layouts (all ints 32-bit through CvQFile, doubles big-endian):
// pose record: version 3, 3, size value (absent in version 1), signature,
// n x (head, tail), three reserved 0 ints, n x angles, fix record length L
// and the fix record (both absent in version 1). Size 88 + 72 n + 4 + L.
// Fix record: size value, kind, flags, anchor index, anchor position, entry
// count c, c x (id, reference, offset, weight), ratio block length
// B = 8 m + 12, m, m ratios, part selector, length unit. Size 60 + 40 c + 8 m.
#pragma once

#include <cstdint>

#include "anim/CvAnimServices.h"
#include "core/CvArray.h"

class CvQFile;

// Joint fix ids start here; smaller ids are bone indices.
constexpr int kCvPoseFixJointBase = 200000;

// Readers refuse counts beyond these, whatever the record's size.
constexpr int kCvPoseMaxBones = 65536;
constexpr int kCvPoseMaxFixes = 1 << 20;
constexpr int kCvPoseMaxRatios = 65536;

class CvMPoseFix {
 public:
  CvMPoseFix();  // fully cleared

  // Always: anchor position 0, no entries, no ratios. Full also: kind 1,
  // flags 0, anchor index -1, part selector -1, length unit -1.
  void Clear(bool full);
  // Full clear, then everything but the length unit (which stays -1).
  // Error state (2, 1) when out of memory.
  void CopyFrom(const CvMPoseFix& other);

  void GetAnchor(int* outFlags, int* outIndex, CvVec3* outPosition) const;
  void SetAnchor(int flags, int index, const CvVec3& position);
  // Sets or clears flags bit 0 (the fix flag); answers the bit as it now is.
  int SetFlag(bool on);
  int GetFlag() const { return mFlags & 1; }

  // Copies the ratios into `out` (emptied first) when given; answers the
  // fix set's own ratio array.
  const CvArray<double>& GetShapeRatios(CvArray<double>* out) const;
  void SetShapeRatios(const CvArray<double>& ratios);
  void ClearShapeRatios() { mRatios.Clear(); }
  // Unless there are already `count` ratios, `count` ratios of 1.0.
  void ResetShapeRatios(int count);

  // Adds a fix of joint `vertex` (when not negative) or of `bone`, measured
  // from joint `reference`: 0 when added, 1 when that id has an entry
  // already (or memory ran out: error state (2, 1)).
  int AddFix(int vertex, int bone, int reference);
  // Removes entry `index` from all four arrays; answers the new count (an
  // index outside the entries changes nothing).
  int RemoveFix(int index);
  int GetFixCount() const { return mIds.mCount; }
  // Splits the entry's id back into (vertex, -1) or (-1, bone). An index
  // outside the entries answers vertex, bone and reference -1, a zero offset
  // and weight 0.
  void GetFix(int index, int* outVertex, int* outBone, int* outReference, CvVec3* outOffset,
              double* outWeight) const;
  // Overwrites entry `index`; answers the index, or -1 when there is no such
  // entry.
  int SetFix(int index, int vertex, int bone, int reference, const CvVec3& offset, double weight);

  // Size query (stream null, outSize given) or write. `sizeValue` goes into
  // the first field; `overridePair`, when given, replaces the part selector
  // (first int) and the flags (second int).
  void Write(CvQFile* stream, int* outSize, int sizeValue, const int* overridePair) const;
  // Reads a fix record within `limit` bytes (negative: no enclosing limit);
  // answers the stored size value. Damaged content throws CvFileError.
  int Read(CvQFile& stream, int64_t limit = -1);

  // The anchor position (with an anchor joint its world position, without
  // one the root's displacement from rest) and every entry offset are
  // multiplied by k.
  void Scale(double k);
  void SetLengthUnit(int unit) { mLengthUnit = unit; }
  int GetLengthUnit() const { return mLengthUnit; }

  int mKind = 1;
  int mFlags = 0;
  int mAnchorIndex = -1;
  CvVec3 mAnchorPosition{0, 0, 0};
  CvArray<int> mIds{5};
  CvArray<int> mReferences{5};
  CvArray<CvVec3> mOffsets{5};
  CvArray<double> mWeights{5};
  CvArray<double> mRatios{5};
  // -1 none; 0 or 1: the row of the part-flag table whose bones a pose
  // keeps when it is copied in. Other values count as none.
  int mPartSelector = -1;
  int mLengthUnit = -1;

  // Appends one entry to all four arrays; false (nothing appended) when out
  // of memory.
  bool AppendEntry(int id, int reference, const CvVec3& offset, double weight);
};

class CvMPose {
 public:
  CvMPose();  // no bones, fixes fully cleared, signature 0

  // No bone records; fixes fully cleared.
  void Clear();
  int* GetSignature() { return mSignature; }
  const int* GetSignature() const { return mSignature; }
  CvArray<CvMPoseBone>& GetBoneList() { return mBones; }
  const CvArray<CvMPoseBone>& GetBoneList() const { return mBones; }
  CvMPoseFix& GetFixes() { return mFixes; }
  const CvMPoseFix& GetFixes() const { return mFixes; }
  int GetBoneCount() const { return mBones.mCount; }

  // Signature, bone records and fixes. Error state (2, 1) when out of memory.
  void CopyFrom(const CvMPose& other);
  // The rest pose: every bone record zero, fixes partly cleared, blend
  // weight 0.
  void Reset();
  // Blends record b into record a with fraction t: end points linearly,
  // angles by turning (CvInterpolateRotation). out may be a.
  static void InterpolateBone(CvMPoseBone* a, const CvMPoseBone* b, double t, CvMPoseBone* out);
  // Accumulates `pose` with weight a into this pose, b being the sum of the
  // weights blended in before it.
  void BlendIn(const CvMPose& pose, double a, double b);

  // Size query (stream null, outSize given) or write of the pose record;
  // signature [0] must equal the bone count.
  void Write(CvQFile* stream, int* outSize, int sizeValue, const int* overridePair) const;
  // Reads a pose record within `limit` bytes (negative: no enclosing
  // limit); answers the stored size value (0 for version 1). Damaged
  // content throws CvFileError, running out of memory CvFileError -108.
  int Read(CvQFile& stream, int64_t limit = -1);

  void Scale(double k) { mFixes.Scale(k); }
  // Copies every bone record of `pose` except those its part selector keeps
  // (flagged in that row of the part-flag table).
  void CopyUnlockedBones(const CvMPose& pose);

  double GetBlendWeight() const { return mBlendWeight; }

 private:
  int mSignature[kCvSignatureInts] = {};
  CvArray<CvMPoseBone> mBones{5};
  CvMPoseFix mFixes;
  double mBlendWeight = 0.0;
};
