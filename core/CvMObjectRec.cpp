// Object records: the kind codes and the factory, the object header with the
// shadow settings, and the group record.
#include <memory>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvMGridObj.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObject.h"
#include "core/CvMObjectRec.h"
#include "core/CvMRecords.h"

namespace {

// Smallest object record: kind, number and layer, the transform.
constexpr int kObjectRecordSize = 4 + 4 + 16 * 8;
// Groups inside groups: deeper trees are taken for damaged files, so a
// crafted file cannot exhaust the stack.
constexpr int kMaxGroupDepth = 200;
thread_local int tDepth = 0;

CvMObject* MakeBase() { return new (std::nothrow) CvMObject(); }
CvMObject* MakeGroup() { return new (std::nothrow) CvMGroupObj(); }
// The ground grid is stored as a bare object record; the scene's record
// carries its settings.
CvMObject* MakeGrid() { return new (std::nothrow) CvMGridObj(); }
void ReadHeaderOnly(CvQFile& file, CvMObject& o) { CvMObjectReadHeader(file, o); }
void WriteHeaderOnly(CvQFile& file, CvMObject& o) { CvMObjectWriteHeader(file, o); }
void ReadGroup(CvQFile& file, CvMObject& o) { static_cast<CvMGroupObj&>(o).Read(file); }
void WriteGroup(CvQFile& file, CvMObject& o) { static_cast<CvMGroupObj&>(o).Write(file); }

constexpr int kKindSlots = 8;

CvMObjectRecordClass* Classes() {
  static CvMObjectRecordClass table[kKindSlots] = {
      {},
      {MakeBase, ReadHeaderOnly, WriteHeaderOnly},
      {MakeGroup, ReadGroup, WriteGroup},
      {MakeGrid, ReadHeaderOnly, WriteHeaderOnly},
      {},  // the mesh registers its class (mesh/CvMMeshObjRecord.h)
      // The scene root is written as a group; the factory never makes one.
      {nullptr, ReadGroup, WriteGroup},
      {},
      {},
  };
  return table;
}

const CvMObjectRecordClass* FindClass(int kind) {
  if (kind < 0 || kind >= kKindSlots) return nullptr;
  return &Classes()[kind];
}

}  // namespace

void CvMSetObjectRecordClass(int kind, const CvMObjectRecordClass& c) {
  if (kind > 0 && kind < kKindSlots) Classes()[kind] = c;
}

// ---------------------------------------------------------------------------
// Shadow settings

void CvMTexMappingWrite(CvQFile& file, const CvMTexMapping& m) {
  file.WriteInt(kCvMTexMappingRecordSize);
  file.WriteInt(m.mShadowMode);
  file.WriteInt(m.mDirectionKind);
  file.WriteInt(m.mHideObject);
  file.WriteInt(m.mTarget);
  file.WriteInt(m.mFeather);
  file.WriteInt(m.mShadowColour);
  file.WriteDouble(m.mShadowOpacity);
  file.WriteDouble(m.mSpare);
}

int CvMTexMappingRead(CvQFile& file, CvMTexMapping& m) {
  int length;
  file.ReadInt(length);
  file.ReadInt(m.mShadowMode);
  file.ReadInt(m.mDirectionKind);
  file.ReadInt(m.mHideObject);
  file.ReadInt(m.mTarget);
  file.ReadInt(m.mFeather);
  file.ReadInt(m.mShadowColour);
  file.ReadDouble(m.mShadowOpacity);
  file.ReadDouble(m.mSpare);
  return length;
}

// ---------------------------------------------------------------------------
// Object header

int CvMObjectKindToWrite(CvMObject& o, int version, bool batchMeshKind) {
  int kind = o.GetKind();
  if (o.IsBoneObj()) kind = version < -4 ? kCvObjBone : kCvObjMesh;
  if (kind == kCvObjMesh && batchMeshKind) kind = kCvMKindBatchMesh;
  return kind;
}

void CvMObjectWriteHeader(CvQFile& file, CvMObject& o) {
  file.WriteInt(CvMObjectKindToWrite(o, file.mVersion, file.mWriteBatchMeshKind));
  const uint32_t word = static_cast<uint32_t>(o.GetSaveNumber()) * 65536u + static_cast<uint32_t>(o.GetLayer() + 2);
  file.WriteInt(static_cast<int>(word));
  file.WriteMatrix(o.mTransform);
  if (!CvMHasExtensions(file)) return;
  file.WriteInt(kCvMTexMappingRecordSize + 8);
  CvMTexMappingWrite(file, o.mTexMapping);
  file.WriteInt(o.mObjectFlags);
  file.WriteInt(o.mIsCurrent ? 1 : 0);
}

void CvMObjectReadHeader(CvQFile& file, CvMObject& o) {
  int word;
  file.ReadInt(word);
  o.CvMObject::SetSaveNumber(word / 65536);
  int layer = word % 65536 - 2;
  layer = layer < 0 ? 0 : (layer > 98 ? 98 : layer);
  o.CvMObject::SetLayer(layer);
  file.ReadMatrix(o.mTransform);
  o.mTransform.m[15] = 1.0;
  o.InvalidateTransform();
  if (!CvMHasExtensions(file)) return;
  int64_t left = CvMReadExtensionLength(file);
  if (left > 0) {
    if (left < kCvMTexMappingRecordSize) CvThrowDamaged();
    const int stored = CvMTexMappingRead(file, o.mTexMapping);
    // A longer record of a newer writer keeps its extra fields to itself.
    if (stored < kCvMTexMappingRecordSize || stored > left) CvThrowDamaged();
    CvMSkipBytes(file, stored - kCvMTexMappingRecordSize);
    left -= stored;
  }
  if (left > 0) {
    if (left < 4) CvThrowDamaged();
    file.ReadInt(o.mObjectFlags);
    left -= 4;
  }
  if (left > 0) {
    if (left < 4) CvThrowDamaged();
    int current;
    file.ReadInt(current);
    o.mIsCurrent = current == 1;
    left -= 4;
  }
  CvMSkipBytes(file, left);
}

// ---------------------------------------------------------------------------
// Whole records and the factory

void CvMObjectWrite(CvQFile& file, CvMObject& o) {
  const int kind = o.IsBoneObj() ? kCvObjBone : o.GetKind();
  const CvMObjectRecordClass* c = FindClass(kind);
  // An object without a writer cannot be stored: the save fails and the
  // previous file stays.
  if (c == nullptr || c->mWrite == nullptr) throw CvFileError{kCvFileIOError, kCvFileCauseNone};
  c->mWrite(file, o);
}

CvMObject* CvMObjectCreateFromStream(CvQFile& file) {
  int kind;
  file.ReadInt(kind);
  // Kind 123 only marks meshes written by the batch path.
  const CvMObjectRecordClass* c = FindClass(kind == kCvMKindBatchMesh ? kCvObjMesh : kind);
  if (c == nullptr || c->mCreate == nullptr || c->mRead == nullptr) CvThrowDamaged();
  if (tDepth >= kMaxGroupDepth) CvThrowDamaged();
  std::unique_ptr<CvMObject> object(c->mCreate());
  if (object == nullptr || CvPending()) CvMThrowOutOfMemory();
  struct DepthScope {
    DepthScope() { ++tDepth; }
    ~DepthScope() { --tDepth; }
  } depth;
  c->mRead(file, *object);
  if (CvPending()) {
    if (gGlobals.mErrorCode == kCvErrOutOfMemory) CvMThrowOutOfMemory();
    CvThrowDamaged();
  }
  return object.release();
}

// ---------------------------------------------------------------------------
// Group record

void CvMGroupObj::Write(CvQFile& file) {
  CvMObjectWriteHeader(file, *this);
  file.WriteInt(mChildren.mCount);
  for (CvMObject* child : mChildren) CvMObjectWrite(file, *child);
  if (CvMHasExtensions(file)) file.WriteInt(0);
}

void CvMGroupObj::Read(CvQFile& file) {
  CvMObjectReadHeader(file, *this);
  const int count = CvMReadCount(file, kObjectRecordSize);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<CvMObject> child(CvMObjectCreateFromStream(file));
    if (!AddChild(child.get())) CvMThrowOutOfMemory();
    child.release();
  }
  if (CvMHasExtensions(file)) CvMSkipBytes(file, CvMReadExtensionLength(file));
}
