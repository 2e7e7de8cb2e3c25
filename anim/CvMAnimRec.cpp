// Records of animation: the pose and fix records, the key records of the
// four kinds, track records, the animation-object record (the whole content
// of an animation file) and the document's animation section.
//
// Every writer answers a size query (stream null, size pointer given) with
// the exact bytes of its record, leading size field included, and is then
// called with that size. Readers use the leading sizes and trailing byte
// counts to skip what later versions add, and they bound every count by the
// bytes its record can hold and by a sane maximum: damaged content throws
// CvFileError, it never reaches an allocation or an index unchecked.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "anim/CvMAnim.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMPose.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "core/CvRecordText.h"

// ---------------------------------------------------------------------------
// Shared services

CvMBoneObj* CvAnimScene::FindBoneObject(int /*mode*/) { return nullptr; }

CvMObject* CvAnimScene::GetBoneParent(CvMBoneObj* bones) { return bones != nullptr ? bones->GetParent() : nullptr; }

void CvAnimScene::CapturePose(CvMBoneObj* bones, CvMPose* pose) {
  if (bones == nullptr || pose == nullptr) {
    CvSetSoftError();
    return;
  }
  bones->CapturePose(pose);
}

// Applying a pose needs the document's bone groups: a plain scene refuses.
int CvAnimScene::ApplyPoseToBones(const CvMPose& /*pose*/, CvMObject* /*parent*/, int /*flag*/) {
  CvSetSoftError();
  return 0;
}

bool CvAnimScene::IsHumanSkeleton(CvMObject* boneObject) {
  return boneObject != nullptr && boneObject->IsBoneObj() && static_cast<CvMBoneObj*>(boneObject)->IsHumanSkeleton();
}

void CvAnimScene::SolvePose(CvMBoneObj* bones, const CvMPose& pose) {
  if (bones == nullptr) {
    CvSetSoftError();
    return;
  }
  bones->SolvePose(pose);
}

void CvAnimScene::BuildSignature(CvMBoneObj* bones, int out[kCvSignatureInts]) {
  if (bones != nullptr) {
    bones->BuildSignature(out);
    return;
  }
  for (int i = 0; i < kCvSignatureInts; ++i) out[i] = 0;
  CvSetSoftError();
}

void CvAnimReportInternal(const char* source, int line) {
  CvSetAssertText(source, line);
  CvSetError(kCvErrUnknownFailure);
}

void CvAnimFatal(const char* source, int line) {
  CvSetAssertText(source, line);
  CvRaiseError();
}

namespace {

// Names of older files are in the legacy code page; inside the program they
// are UTF-8, cut to the field without splitting a character.
void LegacyNameToUtf8(char name[256]) {
  const std::string_view stored(name, std::strlen(name));
  if (CvIsValidUtf8(stored)) return;
  const std::string text = CvNameFromFile(stored);
  const size_t length = CvUtf8CutLength(text, 255);
  std::memcpy(name, text.data(), length);
  name[length] = '\0';
}

// The bytes a record that gave its own size (its first word, read) may use
// of the enclosing span: the size less that word when it is plausible (at
// least `least`), else all the enclosing span has left.
int64_t OwnBytes(int size, int least, CvRecordSpan& outer) {
  return size >= least ? std::min<int64_t>(size - 4, outer.Left()) : outer.Left();
}

}  // namespace

void CvReadName256(CvQFile& stream, char out[256]) {
  stream.ReadBytes(out, 256);
  out[255] = '\0';
  LegacyNameToUtf8(out);
}

void CvWriteName256(CvQFile& stream, const char* name) {
  char field[256];
  CvCopyName256(field, name);
  // Bytes after the terminator are written as zeros, so a record never
  // carries stale memory.
  const size_t n = std::strlen(field);
  std::memset(field + n, 0, sizeof(field) - n);
  stream.WriteBytes(field, 256);
}

void CvCopyName256(char out[256], const char* name) {
  if (name == nullptr) name = "";
  if (out == name) {
    out[255] = '\0';
    return;
  }
  size_t n = std::strlen(name);
  if (n > 255) n = 255;
  std::memmove(out, name, n);
  out[n] = '\0';
}

namespace {

[[noreturn]] void ThrowOutOfMemory() { throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone}; }

}  // namespace

// ---------------------------------------------------------------------------
// Fix record

void CvMPoseFix::Write(CvQFile* stream, int* outSize, int sizeValue, const int* overridePair) const {
  const int c = mIds.mCount;
  const int m = mRatios.mCount;
  if (outSize != nullptr) {
    *outSize = 60 + 40 * c + 8 * m;
    return;
  }
  if (stream == nullptr) return;
  CvQFile& s = *stream;
  s.WriteInt(sizeValue);
  s.WriteInt(mKind);
  s.WriteInt(overridePair != nullptr ? overridePair[1] : mFlags);
  s.WriteInt(mAnchorIndex);
  s.WriteDouble(mAnchorPosition.x);
  s.WriteDouble(mAnchorPosition.y);
  s.WriteDouble(mAnchorPosition.z);
  s.WriteInt(c);
  for (int i = 0; i < c; ++i) {
    s.WriteInt(mIds[i]);
    s.WriteInt(mReferences[i]);
    s.WriteDouble(mOffsets[i].x);
    s.WriteDouble(mOffsets[i].y);
    s.WriteDouble(mOffsets[i].z);
    s.WriteDouble(mWeights[i]);
  }
  s.WriteInt(8 * m + 12);
  s.WriteInt(m);
  for (int i = 0; i < m; ++i) s.WriteDouble(mRatios[i]);
  s.WriteInt(overridePair != nullptr ? overridePair[0] : mPartSelector);
  s.WriteInt(mLengthUnit);
}

int CvMPoseFix::Read(CvQFile& s, int64_t limit) {
  CvRecordSpan span(s, limit);
  Clear(true);
  span.Need(44);
  int size = 0;
  s.ReadInt(size);
  s.ReadInt(mKind);
  s.ReadInt(mFlags);
  s.ReadInt(mAnchorIndex);
  s.ReadDouble(mAnchorPosition.x);
  s.ReadDouble(mAnchorPosition.y);
  s.ReadDouble(mAnchorPosition.z);
  int c = 0;
  s.ReadInt(c);
  c = span.Count(c, 40, kCvPoseMaxFixes);
  for (int i = 0; i < c; ++i) {
    int id, reference;
    CvVec3 offset;
    double weight;
    s.ReadInt(id);
    s.ReadInt(reference);
    s.ReadDouble(offset.x);
    s.ReadDouble(offset.y);
    s.ReadDouble(offset.z);
    s.ReadDouble(weight);
    if (!AppendEntry(id, reference, offset, weight)) ThrowOutOfMemory();
  }
  span.Need(4);
  int blockBytes = 0;
  s.ReadInt(blockBytes);
  if (blockBytes > 0) {
    // The block must hold its own count.
    if (blockBytes < 4) CvThrowDamaged();
    span.Need(blockBytes);
    int m = 0;
    s.ReadInt(m);
    if (m < 0 || m > kCvPoseMaxRatios || 8LL * m > blockBytes - 4) CvThrowDamaged();
    for (int i = 0; i < m; ++i) {
      double ratio;
      s.ReadDouble(ratio);
      if (!mRatios.Add(ratio)) ThrowOutOfMemory();
    }
    int rest = blockBytes - 8 * m - 4;
    // Fields are only taken whole: a rest of one to three bytes is skipped.
    if (rest >= 4) {
      s.ReadInt(mPartSelector);
      rest -= 4;
      if (rest >= 4) {
        s.ReadInt(mLengthUnit);
        rest -= 4;
      }
    }
    span.Skip(rest);
  }
  return size;
}

// ---------------------------------------------------------------------------
// Pose record

void CvMPose::Write(CvQFile* stream, int* outSize, int sizeValue, const int* overridePair) const {
  const int n = mBones.mCount;
  int fixSize = 0;
  mFixes.Write(nullptr, &fixSize, 0, nullptr);
  if (outSize != nullptr) {
    if (mSignature[0] != n) CvAnimFatal("CvMPose", 872);
    *outSize = 88 + 72 * n + 4 + fixSize;
    return;
  }
  if (mSignature[0] != n) CvAnimFatal("CvMPose", 822);
  if (stream == nullptr) return;
  CvQFile& s = *stream;
  s.WriteInt(3);
  s.WriteInt(3);
  s.WriteInt(sizeValue);
  for (int i = 0; i < kCvSignatureInts; ++i) s.WriteInt(mSignature[i]);
  for (const CvMPoseBone& bone : mBones) {
    s.WriteDouble(bone.mHead.x);
    s.WriteDouble(bone.mHead.y);
    s.WriteDouble(bone.mHead.z);
    s.WriteDouble(bone.mTail.x);
    s.WriteDouble(bone.mTail.y);
    s.WriteDouble(bone.mTail.z);
  }
  s.WriteInt(0);
  s.WriteInt(0);
  s.WriteInt(0);
  for (const CvMPoseBone& bone : mBones) {
    for (double angle : bone.mAngles) s.WriteDouble(angle);
  }
  s.WriteInt(fixSize);
  mFixes.Write(stream, nullptr, fixSize, overridePair);
}

int CvMPose::Read(CvQFile& s, int64_t limit) {
  CvRecordSpan span(s, limit);
  Clear();
  span.Need(8);
  int version = 0, second = 0, size = 0;
  s.ReadInt(version);
  s.ReadInt(second);
  if (version != 1) {
    span.Need(4);
    s.ReadInt(size);
  }
  span.Need(4 * kCvSignatureInts);
  for (int i = 0; i < kCvSignatureInts; ++i) s.ReadInt(mSignature[i]);
  // Each bone takes 72 bytes: 48 of end points here and 24 of angles after
  // the reserved ints.
  const int n = span.Count(mSignature[0], 72, kCvPoseMaxBones);
  for (int i = 0; i < n; ++i) {
    CvMPoseBone bone{};
    s.ReadDouble(bone.mHead.x);
    s.ReadDouble(bone.mHead.y);
    s.ReadDouble(bone.mHead.z);
    s.ReadDouble(bone.mTail.x);
    s.ReadDouble(bone.mTail.y);
    s.ReadDouble(bone.mTail.z);
    if (!mBones.Add(bone)) ThrowOutOfMemory();
  }
  span.Need(12);
  int reserved;
  for (int i = 0; i < 3; ++i) s.ReadInt(reserved);
  for (CvMPoseBone& bone : mBones) {
    for (double& angle : bone.mAngles) s.ReadDouble(angle);
  }
  if (version == 1) return 0;
  span.Need(4);
  int fixBytes = 0;
  s.ReadInt(fixBytes);
  if (fixBytes < 0) CvThrowDamaged();
  if (fixBytes > 0) {
    span.Need(fixBytes);
    CvRecordSpan fixSpan(s, fixBytes);
    mFixes.Read(s, fixBytes);
    // What a later version adds after the fields this reader knows.
    fixSpan.Skip(static_cast<int>(fixBytes - fixSpan.Used()));
  }
  return size;
}

// ---------------------------------------------------------------------------
// Key records

void CvMAnimKey::Write(CvQFile* stream, int* outSize, int size, const int* overridePair) const {
  if (outSize != nullptr) {
    *outSize = 4 + 16 + DataSize();
    return;
  }
  if (stream == nullptr) return;
  stream->WriteInt(size);
  stream->WriteInt(16);
  stream->WriteInt(mFlags);
  stream->WriteInt(mFrame);
  stream->WriteInt(0);
  WriteData(*stream, overridePair);
}

int CvMAnimKey::Read(CvQFile& s, int64_t limit) {
  CvRecordSpan outer(s, limit);
  outer.Need(20);
  int size = 0;
  s.ReadInt(size);
  // The key's own size bounds its contents when it is plausible; a file
  // that wrote none (0) is bounded by the enclosing record alone.
  const int64_t own = OwnBytes(size, 20, outer);
  CvRecordSpan span(s, own);
  int headerBytes, extra;
  s.ReadInt(headerBytes);
  s.ReadInt(mFlags);
  s.ReadInt(mFrame);
  s.ReadInt(extra);
  span.Skip(extra);
  ReadData(s, span);
  return size;
}

void CvMAnimCameraKey::WriteData(CvQFile& s, const int* /*overridePair*/) const {
  for (double angle : mAngles) s.WriteDouble(angle);
  s.WriteInt(mProjectionKind);
  s.WriteInt(mLensAngle);
  s.WriteDouble(mTarget.x);
  s.WriteDouble(mTarget.y);
  s.WriteDouble(mTarget.z);
  s.WriteDouble(mDistance);
  s.WriteInt(8);
  s.WriteDouble(mScale);
}

void CvMAnimCameraKey::ReadData(CvQFile& s, CvRecordSpan& span) {
  span.Need(68);
  for (double& angle : mAngles) s.ReadDouble(angle);
  s.ReadInt(mProjectionKind);
  s.ReadInt(mLensAngle);
  s.ReadDouble(mTarget.x);
  s.ReadDouble(mTarget.y);
  s.ReadDouble(mTarget.z);
  s.ReadDouble(mDistance);
  mScale = 1.0;
  int trailing = 0;
  s.ReadInt(trailing);
  if (trailing >= 8) {
    span.Need(8);
    s.ReadDouble(mScale);
    trailing -= 8;
  }
  span.Skip(trailing);
}

void CvMAnimObjectKey::WriteData(CvQFile& s, const int* /*overridePair*/) const {
  s.WriteMatrix(mTransform);
  s.WriteInt(4);
  s.WriteInt(0);
}

void CvMAnimObjectKey::ReadData(CvQFile& s, CvRecordSpan& span) {
  span.Need(132);
  s.ReadMatrix(mTransform);
  mTransform.mFlag = 0;
  int trailing = 0;
  s.ReadInt(trailing);
  if (trailing >= 4) {
    span.Need(4);
    int dropped;
    s.ReadInt(dropped);
    trailing -= 4;
  }
  span.Skip(trailing);
}

int CvMAnimPoseKey::DataSize() const {
  int size = 0;
  mPose.Write(nullptr, &size, 0, nullptr);
  return size + 4;
}

void CvMAnimPoseKey::WriteData(CvQFile& s, const int* overridePair) const {
  int size = 0;
  mPose.Write(nullptr, &size, 0, nullptr);
  mPose.Write(&s, nullptr, size, overridePair);
  s.WriteInt(0);
}

void CvMAnimPoseKey::ReadData(CvQFile& s, CvRecordSpan& span) {
  mPose.Read(s, span.Left());
  span.Need(4);
  int trailing = 0;
  s.ReadInt(trailing);
  span.Skip(trailing);
}

void CvMAnimMorphKey::WriteData(CvQFile& s, const int* /*overridePair*/) const {
  CvWriteName256(s, mLibrary);
  s.WriteInt(mEntries.mCount);
  for (const CvMAnimMorphEntry& e : mEntries) {
    CvWriteName256(s, e.mName);
    s.WriteDouble(e.mRate);
  }
  s.WriteInt(0);
}

void CvMAnimMorphKey::ReadData(CvQFile& s, CvRecordSpan& span) {
  mEntries.Clear();
  span.Need(260);
  CvReadName256(s, mLibrary);
  int n = 0;
  s.ReadInt(n);
  n = span.Count(n, 264, kCvAnimMaxMorphEntries);
  for (int i = 0; i < n; ++i) {
    CvMAnimMorphEntry e;
    CvReadName256(s, e.mName);
    s.ReadDouble(e.mRate);
    if (!mEntries.Add(e)) ThrowOutOfMemory();
  }
  span.Need(4);
  int trailing = 0;
  s.ReadInt(trailing);
  span.Skip(trailing);
}

namespace {

// The bytes of a list of records, each answering its own size query.
template <class List>
int RecordsSize(const List& records, const int* overridePair) {
  int total = 0;
  for (const auto* record : records) {
    int size = 0;
    record->Write(nullptr, &size, 0, overridePair);
    total += size;
  }
  return total;
}

// Writes each record of a list with the size it answers.
template <class List>
void WriteRecords(CvQFile* stream, const List& records, const int* overridePair) {
  for (const auto* record : records) {
    int size = 0;
    record->Write(nullptr, &size, 0, overridePair);
    record->Write(stream, nullptr, size, overridePair);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Track record

void CvMAnimTrack::Write(CvQFile* stream, int* outSize, int size, const int* overridePair) const {
  if (outSize != nullptr) {
    *outSize = 272 + RecordsSize(mKeys, overridePair) + 4;
    return;
  }
  if (stream == nullptr) return;
  CvQFile& s = *stream;
  s.WriteInt(size);
  s.WriteInt(mKind);
  s.WriteInt(mRowId);
  CvWriteName256(s, mName);
  s.WriteInt(mKeys.mCount);
  WriteRecords(stream, mKeys, overridePair);
  s.WriteInt(0);
}

int CvMAnimTrack::Read(CvQFile& s, int64_t limit) {
  CvRecordSpan outer(s, limit);
  outer.Need(272);
  int size = 0;
  s.ReadInt(size);
  const int64_t own = OwnBytes(size, 276, outer);
  CvRecordSpan span(s, own);
  s.ReadInt(mKind);
  s.ReadInt(mRowId);
  CvReadName256(s, mName);
  int count = 0;
  s.ReadInt(count);
  // A key record takes at least its 20-byte head.
  count = span.Count(count, 20, kCvAnimMaxKeys);
  DeleteAllKeys();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<CvMAnimKey> read(NewKey());
    if (read == nullptr) return 0;
    read->Read(s, span.Left());
    CvMAnimKey* key = read.release();
    // Keys stay sorted with one per frame whatever the file holds: a key
    // out of order moves to its place, a second key at a frame is dropped.
    if (!InsertKey(key->GetFrame(), key)) {
      delete key;
      if (CvFailed()) return 0;
    }
  }
  span.Need(4);
  int trailing = 0;
  s.ReadInt(trailing);
  span.Skip(trailing);
  return size;
}

// ---------------------------------------------------------------------------
// Animation-object record

void CvWriteAnimObj(CvQFile* stream, int* outSize, const CvMAnimObj& object, int lengthUnit,
                    const int* overridePair) {
  const CvArray<CvMAnimTrack*>& tracks = object.GetTracks();
  if (outSize != nullptr) {
    *outSize = 4 + RecordsSize(tracks, overridePair);
    return;
  }
  if (stream == nullptr) return;
  stream->WriteInt((tracks.mCount & 0xffff) | ((lengthUnit & 0xf) << 16));
  WriteRecords(stream, tracks, overridePair);
}

int CvReadAnimObjTracks(CvQFile& s, CvMAnimObj& object, int64_t limit) {
  CvRecordSpan span(s, limit);
  span.Need(4);
  int word = 0;
  s.ReadInt(word);
  // A track record takes at least 276 bytes.
  const int count = span.Count(word & 0xffff, 276, 0xffff);
  const int unit = (word >> 16) & 0xf;
  for (int i = 0; i < count; ++i) {
    CvMAnimTrack* track = new (std::nothrow) CvMAnimTrack();
    if (track == nullptr || !object.GetTracks().Add(track)) {
      delete track;
      CvOutOfMemory();
      return 0;
    }
    track->Read(s, span.Left());
    if (CvFailed()) return 0;
  }
  return unit;
}

// ---------------------------------------------------------------------------
// Animation section

void CvWriteAnimation(CvQFile* stream, int* outSize, int size, const CvMAnimData& anim, CvAnimScene& scene,
                      int lengthUnit, const int* overridePair) {
  const CvArray<CvMAnimObj*>& objects = anim.GetObjects();
  if (outSize != nullptr) {
    int total = 40 + 256 * objects.mCount;
    for (const CvMAnimObj* object : objects) {
      int record = 0;
      CvWriteAnimObj(nullptr, &record, *object, 0, overridePair);
      // The record's count word is counted in the 8 with the object count.
      total += 8 + 4 * object->GetObjects().mCount + record - 4;
    }
    *outSize = total;
    return;
  }
  if (stream == nullptr) return;
  CvQFile& s = *stream;
  s.WriteInt(size);
  s.WriteInt(objects.mCount);
  for (const CvMAnimObj* object : objects) {
    s.WriteInt(object->GetObjects().mCount);
    for (const CvMObject* child : object->GetObjects()) s.WriteInt(scene.FindTopChild(child));
    CvWriteAnimObj(stream, nullptr, *object, lengthUnit, overridePair);
  }
  s.WriteInt(anim.mCameraView);
  s.WriteInt(anim.mFrameCount);
  s.WriteInt(anim.mCurrentFrame);
  s.WriteInt(anim.mFps);
  s.WriteInt(256 * objects.mCount + 12);
  for (const CvMAnimObj* object : objects) CvWriteName256(s, object->GetName());
  s.WriteInt(anim.mPlayMode);
  s.WriteInt(anim.mRangeFrom);
  s.WriteInt(anim.mRangeTo);
}

int CvReadAnimation(CvQFile& s, CvMAnimData& anim, CvAnimScene& scene, int64_t limit) {
  CvRecordSpan outer(s, limit);
  outer.Need(8);
  int size = 0, n = 0;
  s.ReadInt(size);
  const int64_t own = OwnBytes(size, 40, outer);
  CvRecordSpan span(s, own);
  s.ReadInt(n);
  anim.Clear();
  // An animation-object block takes at least its object count and count word.
  n = span.Count(n, 8, kCvAnimMaxObjects);
  const int children = scene.GetTopChildCount();
  for (int i = 0; i < n; ++i) {
    CvMAnimObj* object = new (std::nothrow) CvMAnimObj();
    if (object == nullptr || !anim.GetObjects().Add(object)) {
      delete object;
      CvOutOfMemory();
      return 0;
    }
    span.Need(4);
    int m = 0;
    s.ReadInt(m);
    m = span.Count(m, 4, kCvAnimMaxObjectRefs);
    for (int j = 0; j < m; ++j) {
      int index = 0;
      s.ReadInt(index);
      // An object deleted before the save was written as the child count:
      // it names no object and is left out.
      if (index < 0 || index >= children) continue;
      CvMObject* child = scene.GetTopChild(index);
      if (child == nullptr) continue;
      if (!object->GetObjects().Add(child)) {
        CvOutOfMemory();
        return 0;
      }
    }
    CvReadAnimObjTracks(s, *object, span.Left());
    if (CvFailed()) return 0;
  }
  span.Need(20);
  s.ReadInt(anim.mCameraView);
  s.ReadInt(anim.mFrameCount);
  s.ReadInt(anim.mCurrentFrame);
  s.ReadInt(anim.mFps);
  int rest = 0;
  s.ReadInt(rest);
  if (rest > 0) {
    span.Need(rest);
    // The names are taken only when the block holds all of them.
    if (rest >= 256LL * n) {
      for (CvMAnimObj* object : anim.GetObjects()) {
        char name[256];
        CvReadName256(s, name);
        object->SetName(name);
      }
      rest -= 256 * n;
      if (rest >= 12) {
        s.ReadInt(anim.mPlayMode);
        s.ReadInt(anim.mRangeFrom);
        s.ReadInt(anim.mRangeTo);
        rest -= 12;
      }
    }
    span.Skip(rest);
  }
  anim.ClampSettings();
  return size;
}
