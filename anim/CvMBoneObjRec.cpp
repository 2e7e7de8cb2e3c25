// The bone object's record, copies and undo, and its registration with the
// object factory.
//
// Stored bone part (native versions below -4, after the mesh record):
// binding mode, bound, N bindings {count n (0..4), n x (bone, weight,
// parameter), kept}, M rest positions, K bone records {rest start, rest end,
// start range, end range, radius, twist, pose rotation (16 doubles),
// locked}, then the fix-set length L and the fix-set record.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "core/CvArraySwap.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObjectClone.h"
#include "core/CvMObjectRec.h"
#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "core/CvRecordSpan.h"
#include "mesh/CvMMeshObjRecord.h"

namespace {

// Exchanges two fix sets without taking memory.
void SwapFixes(CvMPoseFix& a, CvMPoseFix& b) {
  std::swap(a.mKind, b.mKind);
  std::swap(a.mFlags, b.mFlags);
  std::swap(a.mAnchorIndex, b.mAnchorIndex);
  std::swap(a.mAnchorPosition, b.mAnchorPosition);
  CvSwapArrays(a.mIds, b.mIds);
  CvSwapArrays(a.mReferences, b.mReferences);
  CvSwapArrays(a.mOffsets, b.mOffsets);
  CvSwapArrays(a.mWeights, b.mWeights);
  CvSwapArrays(a.mRatios, b.mRatios);
  std::swap(a.mPartSelector, b.mPartSelector);
  std::swap(a.mLengthUnit, b.mLengthUnit);
}

// Smallest stored sizes, used to bound counts by the bytes left.
constexpr int kBindingMinBytes = 8;        // count and kept
constexpr int kInfluenceBytes = 4 + 8 + 8;  // bone, weight, parameter
constexpr int kRestBytes = 24;
constexpr int kBoneBytes = 10 * 8 + 16 * 8 + 4;

void WriteVec(CvQFile& file, const CvVec3& v) {
  file.WriteDouble(v.x);
  file.WriteDouble(v.y);
  file.WriteDouble(v.z);
}

void ReadVec(CvQFile& file, CvVec3& v) {
  file.ReadDouble(v.x);
  file.ReadDouble(v.y);
  file.ReadDouble(v.z);
}

// Copies a list whole, with this list's count as the new capacity.
template <class T>
CvArray<T>* CopyList(const CvArray<T>* from) {
  auto* to = new (std::nothrow) CvArray<T>(from->mCount > 0 ? from->mCount : 5);
  if (to == nullptr) return nullptr;
  for (const T& item : *from) {
    if (!to->Add(item)) {
      delete to;
      return nullptr;
    }
  }
  return to;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing and reading

void CvMBoneObj::Write(CvQFile& file) {
  CvMMeshObjWrite(file, *this);
  if (file.mVersion >= -4) return;
  // The stored part always holds one bone per line, so the file reads back
  // even when lines were added or removed since the skeleton was set up:
  // lines beyond the records get a default record at their joints, and
  // influences of bones that are not stored are left out.
  const int k = mLines != nullptr ? mLines->CountElements() : 0;
  const int n = mBindings != nullptr ? mBindings->mCount : 0;
  const int m = mRest != nullptr ? mRest->mCount : 0;
  file.WriteInt(mBindingMode);
  file.WriteInt(mBound ? 1 : 0);
  file.WriteInt(n);
  for (int i = 0; i < n; ++i) {
    const CvMSkinInfluences& b = mBindings->mItems[i].mLive;
    const int count = std::clamp(static_cast<int>(b.mCount), 0, 4);
    int stored = 0;
    for (int j = 0; j < count; ++j) stored += (b.mBone[j] >= 0 && b.mBone[j] < k) ? 1 : 0;
    file.WriteInt(stored);
    for (int j = 0; j < count; ++j) {
      if (b.mBone[j] < 0 || b.mBone[j] >= k) continue;
      file.WriteInt(b.mBone[j]);
      file.WriteDouble(b.mWeight[j]);
      file.WriteDouble(b.mParam[j]);
    }
    file.WriteInt(b.mKept ? 1 : 0);
  }
  file.WriteInt(m);
  for (int i = 0; i < m; ++i) WriteVec(file, mRest->mItems[i]);
  file.WriteInt(k);
  int i = 0;
  for (CvMLine* line : *mLines) {
    CvMBoneRecord r;
    if (mBones != nullptr && i < mBones->mCount) {
      r = mBones->mItems[i];
    } else {
      r = CvMBoneRecord::Default();
      r.mRestStart = line->mV0->mPos;
      r.mRestEnd = line->mV1->mPos;
    }
    ++i;
    WriteVec(file, r.mRestStart);
    WriteVec(file, r.mRestEnd);
    file.WriteDouble(r.mStartRange);
    file.WriteDouble(r.mEndRange);
    file.WriteDouble(r.mRadius);
    file.WriteDouble(r.mTwist);
    file.WriteMatrix(r.mPoseRotation);
    file.WriteInt(r.mLocked ? 1 : 0);
  }
  int size = 0;
  mFixes.Write(nullptr, &size, 0, nullptr);
  file.WriteInt(size);
  mFixes.Write(&file, nullptr, size, nullptr);
}

void CvMBoneObj::Read(CvQFile& file) {
  FreeLists();
  mRest = new (std::nothrow) CvArray<CvVec3>(5);
  mRestUndo = new (std::nothrow) CvArray<CvVec3>(5);
  mBindings = new (std::nothrow) CvArray<CvMSkinBinding>(5);
  mBones = new (std::nothrow) CvArray<CvMBoneRecord>(5);
  if (mRest == nullptr || mRestUndo == nullptr || mBindings == nullptr || mBones == nullptr) {
    FreeLists();
    CvMThrowOutOfMemory();
  }
  CvMMeshObjRead(file, *this, file.mTexturesDrawn);
  // The bone part exists only in the newer native versions.
  if (file.mVersion >= -4) CvThrowDamaged();
  int mode, bound;
  file.ReadInt(mode);
  file.ReadInt(bound);
  if (mode < 0 || mode > 2) CvThrowDamaged();
  mBindingMode = mode;
  mBound = bound != 0 ? 1 : 0;
  mBoundUndo = mBound;

  const int n = CvMReadCount(file, kBindingMinBytes);
  for (int i = 0; i < n; ++i) {
    CvMSkinBinding b{};
    int count;
    file.ReadInt(count);
    if (count < 0 || count > 4) CvThrowDamaged();
    if (!file.Holds(static_cast<int64_t>(count) * kInfluenceBytes + 4)) CvThrowDamaged();
    b.mLive.mCount = count;
    for (int j = 0; j < count; ++j) {
      file.ReadInt(b.mLive.mBone[j]);
      file.ReadDouble(b.mLive.mWeight[j]);
      file.ReadDouble(b.mLive.mParam[j]);
    }
    int kept;
    file.ReadInt(kept);
    b.mLive.mKept = kept % 2 == 1 ? 1 : 0;
    b.mUndo = b.mLive;
    if (!mBindings->Add(b)) CvMThrowOutOfMemory();
  }

  const int m = CvMReadCount(file, kRestBytes);
  for (int i = 0; i < m; ++i) {
    CvVec3 p;
    ReadVec(file, p);
    if (!mRest->Add(p) || !mRestUndo->Add(p)) CvMThrowOutOfMemory();
  }

  const int k = CvMReadCount(file, kBoneBytes);
  CvMBoneRecord fresh = CvMBoneRecord::Default();
  for (int i = 0; i < k; ++i) {
    CvMBoneRecord r = fresh;
    ReadVec(file, r.mRestStart);
    ReadVec(file, r.mRestEnd);
    file.ReadDouble(r.mStartRange);
    file.ReadDouble(r.mEndRange);
    file.ReadDouble(r.mRadius);
    file.ReadDouble(r.mTwist);
    file.ReadMatrix(r.mPoseRotation);
    r.mPoseRotation.mFlag = 0;
    int locked;
    file.ReadInt(locked);
    r.mLocked = locked % 2 == 1 ? 1 : 0;
    r.mChanged = 1;
    BackupBone(&r);
    if (!mBones->Add(r)) CvMThrowOutOfMemory();
  }

  // Every stored influence must name a stored bone.
  for (const CvMSkinBinding& b : *mBindings) {
    for (int j = 0; j < b.mLive.mCount; ++j) {
      if (b.mLive.mBone[j] < 0 || b.mLive.mBone[j] >= k) CvThrowDamaged();
    }
  }
  // One bone per line.
  if (k != (mLines != nullptr ? mLines->CountElements() : 0)) CvThrowDamaged();

  const int length = CvRecordSpan(file).ReadLength();
  if (length == 0) {
    mFixes.Clear(true);
  } else {
    CvRecordSpan fixes(file, length);
    mFixes.Read(file, length);
    if (fixes.Used() > length) CvThrowDamaged();
    fixes.SkipRest();
  }
  KeepFixesForUndo();

  int i = 0;
  for (CvMLine* line : *mLines) mBones->mItems[i++].mLine = line;
}

void CvMBoneObj::CheckSkinCountsAfterRead() {
  if (mBindings == nullptr || mRest == nullptr) return;
  int lines = 0, skin = 0;
  CountSkinVertices(&lines, &skin);
  if (CvPending()) return;
  if (mBindings->mCount == skin && mRest->mCount == skin) return;
  // The skins changed since the bindings were made: nothing may follow the
  // stale bindings; the object is unbound and ready to be bound anew.
  mBound = 0;
  mBoundUndo = 0;
  MakeSkinLists(skin);
}

// ---------------------------------------------------------------------------
// Copies

void CvMBoneObj::CopyTo(CvMObject* targetObject) {
  CvMMeshObj::CopyTo(targetObject);
  if (CvPending()) return;
  if (targetObject == nullptr || !targetObject->IsBoneObj()) return;
  auto* target = static_cast<CvMBoneObj*>(targetObject);
  target->mBindingMode = mBindingMode;
  target->mBound = mBound;
  target->mBoundUndo = mBound;
  if (mBindings == nullptr || mRest == nullptr || mBones == nullptr) {
    CvAnimReportInternal("CvMBoneObj", 202);
    return;
  }
  CvArray<CvMSkinBinding>* bindings = CopyList(mBindings);
  CvArray<CvVec3>* rest = CopyList(mRest);
  CvArray<CvVec3>* restUndo = CopyList(mRest);
  CvArray<CvMBoneRecord>* bones = CopyList(mBones);
  if (bindings == nullptr || rest == nullptr || restUndo == nullptr || bones == nullptr) {
    delete bindings;
    delete rest;
    delete restUndo;
    delete bones;
    CvOutOfMemory();
    return;
  }
  target->FreeLists();
  target->mBindings = bindings;
  target->mRest = rest;
  target->mRestUndo = restUndo;
  target->mBones = bones;
  int i = 0;
  for (CvMLine* line : *target->mLines) {
    if (i >= bones->mCount) break;
    bones->mItems[i++].mLine = line;
  }
  target->mFixes.CopyFrom(mFixes);
  target->KeepFixesForUndo();
  // The feature tables, like the stored pose and the ratio lists, belong to
  // the figure being built: they are neither copied nor stored, and the
  // destination keeps its own (a clone's are empty).
}

CvMObject* CvMBoneObj::Clone() { return CvCloneObject(this); }

// ---------------------------------------------------------------------------
// Undo

void CvMBoneObj::EndEdit(bool /*keep*/) {
  CvMMeshObj::EndEdit(false);
  DropReplacedLists();
  mBoundUndo = mBound;
  if (mBones != nullptr) {
    for (CvMBoneRecord& r : *mBones) BackupBone(&r);
  }
  if (mBindings != nullptr) {
    for (CvMSkinBinding& b : *mBindings) BackupSkinBinding(&b);
  }
  if (mRest != nullptr && mRestUndo != nullptr) {
    const int n = std::min(mRest->mCount, mRestUndo->mCount);
    for (int i = 0; i < n; ++i) mRestUndo->mItems[i] = mRest->mItems[i];
  }
  mFeatureCursorUndo[0] = mFeatureCursor[0];
  mFeatureCursorUndo[1] = mFeatureCursor[1];
  KeepFixesForUndo();
}

void CvMBoneObj::KeepFixesForUndo() {
  mFixesUndo.CopyFrom(mFixes);
  mFixesUndo.SetLengthUnit(mFixes.GetLengthUnit());
}

void CvMBoneObj::ExchangeUndo(bool redo) {
  CvMMeshObj::ExchangeUndo(redo);
  std::swap(mBound, mBoundUndo);
  SwapFixes(mFixes, mFixesUndo);
  if (mBones != nullptr) {
    for (CvMBoneRecord& r : *mBones) SwapBoneBackup(&r);
  }
  if (mReplacedBindings != nullptr) {
    // Rebuilt lists: the whole lists change places.
    std::swap(mBindings, mReplacedBindings);
    std::swap(mRest, mReplacedRest);
    std::swap(mRestUndo, mReplacedRestUndo);
  } else {
    if (mBindings != nullptr) {
      for (CvMSkinBinding& b : *mBindings) SwapSkinBinding(&b);
    }
    if (mRest != nullptr && mRestUndo != nullptr) {
      const int n = std::min(mRest->mCount, mRestUndo->mCount);
      for (int i = 0; i < n; ++i) std::swap(mRest->mItems[i], mRestUndo->mItems[i]);
    }
  }
  if (mFeatureInput[mFeatureRow] == 1) std::swap(mFeatureCursor[mFeatureRow], mFeatureCursorUndo[mFeatureRow]);
  bool anyLine = false;
  for (CvMLine* l : *mLines) {
    if (l->mFlags & kCvLineSelected) {
      anyLine = true;
      break;
    }
  }
  if (!anyLine) {
    for (CvMVertex* v : *mVertices) v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
    InvalidateSelectionCache();
  }
}

// ---------------------------------------------------------------------------
// Registration

namespace {

CvMObject* MakeBone() { return new (std::nothrow) CvMBoneObj(); }
void ReadBone(CvQFile& file, CvMObject& o) { static_cast<CvMBoneObj&>(o).Read(file); }
void WriteBone(CvQFile& file, CvMObject& o) { static_cast<CvMBoneObj&>(o).Write(file); }

CvMObject* MakeGroup() { return new (std::nothrow) CvMGroupObj(); }
void WriteGroup(CvQFile& file, CvMObject& o) { static_cast<CvMGroupObj&>(o).Write(file); }
// A group is complete once read: its bone objects can count their skins.
void ReadGroup(CvQFile& file, CvMObject& o) {
  auto& group = static_cast<CvMGroupObj&>(o);
  group.Read(file);
  for (CvMObject* child : group.mChildren) {
    if (child->IsBoneObj()) static_cast<CvMBoneObj*>(child)->CheckSkinCountsAfterRead();
    if (CvPending()) return;
  }
}

}  // namespace

void CvMBoneObjInstall() {
  CvMObjectRecordClass bone;
  bone.mCreate = MakeBone;
  bone.mRead = ReadBone;
  bone.mWrite = WriteBone;
  CvMSetObjectRecordClass(kCvObjBone, bone);
  CvMObjectRecordClass group;
  group.mCreate = MakeGroup;
  group.mRead = ReadGroup;
  group.mWrite = WriteGroup;
  CvMSetObjectRecordClass(kCvObjGroup, group);
  CvMFeatureInstall();
}
