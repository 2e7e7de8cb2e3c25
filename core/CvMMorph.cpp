/*
 * Keeps the data of a mesh morph: a base with vertex entries, frames and an optional material,
 * targets with displacement arrays, and the list that links the targets. Bases and targets can
 * each be copied, written to a stream and read back. An entry refers to its vertex by pointer in
 * memory and by number in a stream, so reading must be followed by ResolveVertices, and copying by
 * RemapVertices once the vertices have their copies. Copying and editing report lack of memory
 * through the error state, while reading throws.
 */
#include "core/CvMMorph.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMObjectClone.h"
#include "core/CvMRecords.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFile.h"

namespace {

// A copy of `source` made by its CopyTo and remembered in its mCopy; null
// (the error state set) when memory runs out or the copy fails, and then a
// failed copy leaves mCopy null.
template <class T>
T* CloneByCopy(T* source) {
  // A null result clears mCopy only when no error was pending on entry; with one already pending,
  // the earlier mCopy stays.
  const bool wasPending = CvPending();
  T* copy = CvNewCopy(source);
  if (copy != nullptr || !wasPending) source->mCopy = copy;
  return copy;
}

// The material of a copy: a clone of the source's, owned by nobody.
void CloneMaterialInto(CvMShader*& target, CvMShader* source) {
  // The old material goes first and the pointer is nulled, so a failed Clone leaves no material
  // instead of a dangling pointer. The source must therefore not be the very material the target
  // holds.
  delete target;
  target = nullptr;
  if (source == nullptr) return;
  target = source->Clone();
  if (target != nullptr) target->mOwner = nullptr;
}

// Two doubles and an int, 16 + 4 bytes. The base puts the int last, the target puts it first.
constexpr int kTrailingBytes = 20;

// A material copy outside any mesh; null (out of memory set) on failure.
CvMShader* CopyMaterial(const CvMShader* material) {
  if (material == nullptr) return nullptr;
  auto* copy = new (std::nothrow) CvMShader();
  if (copy == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  material->CopyToKeepOwner(copy);
  copy->mCopy = nullptr;
  return copy;
}

// Writes the whole fixed-size field, including the bytes behind the terminator, so the name must
// lie in a buffer of that size.
void WriteName(CvQFile& file, const char* name) { file.WriteBytes(name, kCvMorphNameSize); }

void ReadName(CvQFile& file, char* name) {
  file.ReadBytes(name, kCvMorphNameSize);
  // The stream may fill the field to its last byte; the forced terminator keeps later string calls
  // inside it.
  name[kCvMorphNameSize - 1] = '\0';
}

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

// A material record into a fresh material; keepRaw leaves the texture file
// bytes undecoded until first use.
CvMShader* ReadMaterial(CvQFile& file, bool keepRaw) {
  auto* s = new (std::nothrow) CvMShader();
  if (s == nullptr) CvMThrowOutOfMemory();
  // The flag is on only while the record is read and is cleared again below, so it does not stay
  // with the material.
  s->mKeepRawTexture = keepRaw;
  try {
    CvMShaderRead(file, *s);
  } catch (...) {
    // No owner holds the material yet, so it has to be freed here before the exception goes on.
    delete s;
    throw;
  }
  s->mKeepRawTexture = false;
  return s;
}

// The trailing block's announced length: 0 or more, within the stream.
int ReadTrailingCount(CvQFile& file) {
  int n = 0;
  file.ReadInt(n);
  if (n < 0 || n > file.BytesLeft()) CvThrowDamaged();
  return n;
}

}  // namespace

// Clearing the field first leaves no remains of an older, longer name, which WriteName would
// otherwise store. At most size - 1 characters are copied, so the last byte stays zero. A null
// name gives an empty one.
void CvMorphCopyName(char* field, const char* name) {
  std::memset(field, 0, kCvMorphNameSize);
  if (name == nullptr) return;
  const size_t n = strnlen(name, kCvMorphNameSize - 1);
  std::memcpy(field, name, n);
}

// ---------------------------------------------------------------------------
// Base

CvMMorphBase::CvMMorphBase() {
  CvMatrixIdentity(&mFrame);
  CvMatrixIdentity(&mInverseFrame);
  CvMatrixIdentity(&mSavedFrame);
}

CvMMorphBase::~CvMMorphBase() {
  delete mMaterial;
  delete mMoveMemo;
  mMark = kCvMDestroyedMark;
}

bool CvMMorphBase::IsNamed(const char* name) const {
  return name != nullptr && std::strncmp(mName, name, kCvMorphNameSize) == 0;
}

bool CvMMorphBase::AddEntry(int vertexIndex, CvMVertex* vertex, const CvVec3& position) {
  CvMMorphEntry e;
  e.mVertexIndex = vertexIndex;
  e.mVertex = vertex;
  e.mBasePosition = position;
  if (!mEntries.Add(e)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void CvMMorphBase::GetEntry(int i, int* outIndex, CvMVertex** outVertex, CvVec3* outPosition) const {
  const CvMMorphEntry& e = mEntries[i];
  *outIndex = e.mVertexIndex;
  *outVertex = e.mVertex;
  *outPosition = e.mBasePosition;
}

// An index out of range is ignored without setting an error.
void CvMMorphBase::SetEntry(int i, int index, CvMVertex* vertex, const CvVec3& position) {
  if (i < 0 || i >= mEntries.mCount) return;
  CvMMorphEntry& e = mEntries.mItems[i];
  e.mVertexIndex = index;
  e.mVertex = vertex;
  e.mBasePosition = position;
}

void CvMMorphBase::SetMaterial(const CvMShader* material) {
  // The copy is made before the old material is deleted, so a failure keeps the old one and
  // passing the base's own material works. Null removes the material.
  CvMShader* copy = CopyMaterial(material);
  if (material != nullptr && copy == nullptr) return;
  delete mMaterial;
  mMaterial = copy;
}

void CvMMorphBase::CopyTo(CvMMorphBase* target) const {
  std::memcpy(target->mName, mName, sizeof(mName));
  target->mBox = mBox;
  // With the count at zero first, a failed Reserve leaves the target with no entries instead of
  // its old ones under the new name and box.
  target->mEntries.mCount = 0;
  if (!target->mEntries.Reserve(mEntries.mCount)) {
    CvOutOfMemory();
    return;
  }
  static_assert(std::is_trivially_copyable_v<CvMMorphEntry>);
  if (mEntries.mCount > 0) {
    // The copied entries still point to the source's vertices until RemapVertices runs on the
    // target.
    std::memcpy(static_cast<void*>(target->mEntries.mItems), mEntries.mItems,
                sizeof(CvMMorphEntry) * static_cast<size_t>(mEntries.mCount));
  }
  target->mEntries.mCount = mEntries.mCount;
  target->mEntryTotal = mEntryTotal;
  CloneMaterialInto(target->mMaterial, mMaterial);
  target->mFrame = mFrame;
  target->mInverseFrame = mInverseFrame;
  target->mSavedFrame = mSavedFrame;
  target->mTextureOffset[0] = mTextureOffset[0];
  target->mTextureOffset[1] = mTextureOffset[1];
}

CvMMorphBase* CvMMorphBase::Clone() { return CloneByCopy(this); }

// Follows the mCopy of each entry's vertex, so the vertices must have been copied before; a vertex
// without a copy leaves a null entry. Run it once per copied base, as a second run would follow
// the mCopy of the copies.
void CvMMorphBase::RemapVertices() {
  for (CvMMorphEntry& e : mEntries) {
    if (e.mVertex != nullptr) e.mVertex = static_cast<CvMVertex*>(e.mVertex->mCopy);
  }
}

// Changes mFrame only. PointToLocal and VectorToLocal use the stored inverse, so UpdateInverse
// must run before them.
void CvMMorphBase::Transform(const CvMatrix& m) { CvMatrixMultiply(&m, &mFrame, &mFrame); }

void CvMMorphBase::UpdateInverse() { CvMatrixInverse(&mFrame, &mInverseFrame); }

CvVec3 CvMMorphBase::PointToWorld(const CvVec3& p) const {
  CvVec3 out;
  CvMatrixTransformPoint(&mFrame, &p, &out);
  return out;
}

CvVec3 CvMMorphBase::PointToLocal(const CvVec3& p) const {
  CvVec3 out;
  CvMatrixTransformPoint(&mInverseFrame, &p, &out);
  return out;
}

CvVec3 CvMMorphBase::VectorToWorld(const CvVec3& v) const {
  CvVec3 out;
  CvMatrixTransformVector(&mFrame, &v, &out);
  return out;
}

CvVec3 CvMMorphBase::VectorToLocal(const CvVec3& v) const {
  CvVec3 out;
  CvMatrixTransformVector(&mInverseFrame, &v, &out);
  return out;
}

// A second call restores the first state. The inverse is not swapped along and still belongs to
// the frame used before.
void CvMMorphBase::SwapTransform() {
  const CvMatrix t = mFrame;
  mFrame = mSavedFrame;
  mSavedFrame = t;
}

void CvMMorphBase::Write(CvQFile* file, int* sizeOut) const {
  // With sizeOut given nothing is written, but the file is still needed to size a material. A
  // field added to the output below must be added to this sum too; an entry, for example, takes
  // two ints and six doubles, 8 + 48 = 56 bytes.
  if (sizeOut != nullptr) {
    *sizeOut = kCvMorphBaseFixedSize + kCvMorphEntrySize * mEntries.mCount +
               (mMaterial != nullptr ? CvMShaderWriteSize(*mMaterial, *file) : 0);
    return;
  }
  CvQFile& f = *file;
  WriteName(f, mName);
  WriteVec(f, mBox.mMax);
  WriteVec(f, mBox.mMin);
  f.WriteInt(mBox.mEmpty != 0 ? 1 : 0);
  f.WriteInt(mEntries.mCount);
  for (const CvMMorphEntry& e : mEntries) {
    f.WriteInt(e.mVertexIndex);
    // A missing vertex is stored as -1, which ResolveVertices turns back into null.
    f.WriteInt(e.mVertex != nullptr ? CvMSaveNumber(e.mVertex) : -1);
    // A reserved vector that Read consumes and drops; it must stay to keep the entry layout.
    WriteVec(f, CvVec3{0, 0, 0});
    WriteVec(f, e.mBasePosition);
  }
  f.WriteInt(mEntryTotal);
  f.WriteInt(mMaterial != nullptr ? 1 : 0);
  if (mMaterial != nullptr) CvMShaderWrite(f, *mMaterial);
  f.WriteMatrix(mFrame);
  f.WriteInt(kTrailingBytes);
  f.WriteDouble(mTextureOffset[0]);
  f.WriteDouble(mTextureOffset[1]);
  f.WriteInt(mOrder);
}

void CvMMorphBase::Read(CvQFile& file) {
  ReadName(file, mName);
  ReadVec(file, mBox.mMax);
  ReadVec(file, mBox.mMin);
  int empty = 0;
  file.ReadInt(empty);
  mBox.mEmpty = empty == 1 ? 1 : 0;
  const int n = CvMReadCount(file, kCvMorphEntrySize);
  mEntries.mCount = 0;
  for (int i = 0; i < n; ++i) {
    CvMMorphEntry e;
    file.ReadInt(e.mVertexIndex);
    // Only the number is known here; the pointer is filled in by ResolveVertices.
    file.ReadInt(e.mVertexNumber);
    CvVec3 reserved;
    ReadVec(file, reserved);
    ReadVec(file, e.mBasePosition);
    if (!mEntries.Add(e)) CvMThrowOutOfMemory();
  }
  int total = 0;
  file.ReadInt(total);
  if (total < 0 || total > kCvMorphMaxEntryTotal) CvThrowDamaged();
  mEntryTotal = total;
  int hasMaterial = 0;
  file.ReadInt(hasMaterial);
  delete mMaterial;
  // Nulled before the next read, since an exception there would otherwise leave a deleted pointer
  // for the destructor.
  mMaterial = nullptr;
  if (hasMaterial == 1) mMaterial = ReadMaterial(file, false);
  else if (hasMaterial != 0) CvThrowDamaged();
  file.ReadMatrix(mFrame);
  mFrame.mFlag = 0;
  // The saved frame is not in the stream, so it starts equal to the frame. The inverse is not
  // computed here and needs UpdateInverse.
  mSavedFrame = mFrame;
  int left = ReadTrailingCount(file);
  // Each part is taken only if the announced length covers it: 20 gives offsets and order, 16
  // gives the offsets and leaves mOrder alone, 12 gives neither. Whatever is left, as 4 bytes of
  // 24, is skipped.
  if (left >= 16) {
    file.ReadDouble(mTextureOffset[0]);
    file.ReadDouble(mTextureOffset[1]);
    left -= 16;
    if (left >= 4) {
      int order = -1;
      file.ReadInt(order);
      mOrder = order;
      left -= 4;
    }
  }
  CvMSkipBytes(file, left);
}

void CvMMorphBase::ResolveVertices(const CvArray<CvMVertex*>& vertices) {
  for (CvMMorphEntry& e : mEntries) {
    e.mVertex = e.mVertexNumber >= 0 && e.mVertexNumber < vertices.mCount ? vertices.mItems[e.mVertexNumber] : nullptr;
  }
}

// ---------------------------------------------------------------------------
// Target

CvMMorph::~CvMMorph() {
  delete mMaterial;
  mMark = kCvMDestroyedMark;
}

// Makes a new array of zeros and keeps no old values; a target sharing the old array still has it.
// A negative n counts as 0.
bool CvMMorph::ResizeDisplacements(int n) {
  try {
    mDisplacements = std::make_shared<std::vector<CvVec3>>(static_cast<size_t>(std::max(n, 0)), CvVec3{0, 0, 0});
  } catch (const std::bad_alloc&) {
    mDisplacements.reset();
    CvOutOfMemory();
    return false;
  }
  return true;
}

void CvMMorph::SetDisplacement(int i, const CvVec3& v) {
  if (i < 0 || i >= GetDisplacementCount()) {
    CvSetAssertText("CvMMorph", 401);
    CvSetError(kCvErrUnknownFailure);
    return;
  }
  // Copies share one array, so the first change to a shared one gives this target its own, and
  // later changes write in place. If that copy fails, the shared values stay as they were.
  if (mDisplacements.use_count() > 1) {
    try {
      mDisplacements = std::make_shared<std::vector<CvVec3>>(*mDisplacements);
    } catch (const std::bad_alloc&) {
      CvOutOfMemory();
      return;
    }
  }
  (*mDisplacements)[static_cast<size_t>(i)] = v;
}

// An index out of range gives the zero vector and, unlike in SetDisplacement, no error.
void CvMMorph::GetDisplacement(CvVec3* out, int i) const {
  *out = i >= 0 && i < GetDisplacementCount() ? (*mDisplacements)[static_cast<size_t>(i)] : CvVec3{0, 0, 0};
}

void CvMMorph::SetMaterial(const CvMShader* material) {
  CvMShader* copy = CopyMaterial(material);
  if (material != nullptr && copy == nullptr) return;
  delete mMaterial;
  mMaterial = copy;
}

void CvMMorph::Write(CvQFile* file, int* sizeOut) const {
  if (sizeOut != nullptr) {
    *sizeOut = kCvMorphTargetFixedSize + kCvMorphDisplacementSize * GetDisplacementCount() +
               (mMaterial != nullptr ? CvMShaderWriteSize(*mMaterial, *file) : 0);
    return;
  }
  CvQFile& f = *file;
  WriteName(f, mLibraryName);
  WriteName(f, mTargetName);
  f.WriteInt(GetDisplacementCount());
  if (mDisplacements) {
    for (const CvVec3& d : *mDisplacements) WriteVec(f, d);
  }
  f.WriteInt(mMaterial != nullptr ? 1 : 0);
  if (mMaterial != nullptr) CvMShaderWrite(f, *mMaterial);
  f.WriteDouble(mRate);
  f.WriteInt(kTrailingBytes);
  f.WriteInt(mHasTextureShift);
  f.WriteDouble(mTextureShift[0]);
  f.WriteDouble(mTextureShift[1]);
}

void CvMMorph::Read(CvQFile& file) {
  ReadName(file, mLibraryName);
  ReadName(file, mTargetName);
  const int n = CvMReadCount(file, kCvMorphDisplacementSize);
  // Filled apart and put in place only when complete, so an exception midway leaves the old
  // displacements, and copies sharing them are not touched.
  std::shared_ptr<std::vector<CvVec3>> read;
  try {
    read = std::make_shared<std::vector<CvVec3>>(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    CvMThrowOutOfMemory();
  }
  for (CvVec3& d : *read) ReadVec(file, d);
  mDisplacements = std::move(read);
  int hasMaterial = 0;
  file.ReadInt(hasMaterial);
  delete mMaterial;
  mMaterial = nullptr;
  // Unlike the base's material, a target's keeps its texture file bytes undecoded until first use.
  if (hasMaterial == 1) mMaterial = ReadMaterial(file, true);
  else if (hasMaterial != 0) CvThrowDamaged();
  file.ReadDouble(mRate);
  int left = ReadTrailingCount(file);
  // The texture shift is read whole or not at all: a shorter block is skipped and leaves the
  // fields as they are.
  if (left >= kTrailingBytes) {
    int shift = 0;
    file.ReadInt(shift);
    mHasTextureShift = shift != 0 ? 1 : 0;
    file.ReadDouble(mTextureShift[0]);
    file.ReadDouble(mTextureShift[1]);
    left -= kTrailingBytes;
  }
  CvMSkipBytes(file, left);
}

void CvMMorph::CopyTo(CvMMorph* target) const {
  std::memcpy(target->mLibraryName, mLibraryName, sizeof(mLibraryName));
  std::memcpy(target->mTargetName, mTargetName, sizeof(mTargetName));
  // Shares the array instead of copying it; SetDisplacement separates the two on the first change.
  target->mDisplacements = mDisplacements;
  CloneMaterialInto(target->mMaterial, mMaterial);
  target->mRate = mRate;
  target->mHasTextureShift = mHasTextureShift;
  target->mTextureShift[0] = mTextureShift[0];
  target->mTextureShift[1] = mTextureShift[1];
}

CvMMorph* CvMMorph::Clone() { return CloneByCopy(this); }

// ---------------------------------------------------------------------------
// List

CvMMorph* CvMMorphList::Last() const {
  CvMElement* e = mHead.mNext;
  if (e == nullptr) return nullptr;
  while (e->mNext != nullptr) e = e->mNext;
  return static_cast<CvMMorph*>(e);
}

int CvMMorphList::Count() const { return CvMListOps::CountAfter(mHead); }

void CvMMorphList::PushFront(CvMMorph* m) {
  CvMListOps::PushFront(mHead, m);
  ++mCount;
}

void CvMMorphList::Append(CvMMorph* m) {
  // Last walks the whole list and returns null for an empty one, which InsertAfter takes as
  // "behind the head".
  CvMMorph* last = Last();
  InsertAfter(last, m);
}

void CvMMorphList::InsertAfter(CvMMorph* after, CvMMorph* m) {
  CvMListOps::InsertAfter(after != nullptr ? static_cast<CvMElement*>(after) : &mHead, m);
  ++mCount;
}

// Takes the target out without deleting it, so the caller has to keep or free it. It must be in
// this list, as mCount goes down in any case. The links are cleared last because unlinking works
// through them.
void CvMMorphList::Unlink(CvMMorph* m) {
  m->UnlinkFromList();
  m->mPrev = nullptr;
  m->mNext = nullptr;
  if (mCount > 0) --mCount;
}

void CvMMorphList::Clear() {
  // Destroys the targets themselves, so pointers to them end here; the head's links are reset so
  // that they do not lead to freed elements.
  CvMListOps::DestroyAfter<CvMMorph>(mHead);
  mHead.mNext = nullptr;
  mHead.mPrev = nullptr;
  mCount = 0;
}
