// The mesh's list of morph bases: adding, finding and deleting bases, what
// a transform, the removal of vertices and the undo ring do to them, and
// their block in the mesh record. Building and applying the bases is the
// animation code's (anim/CvMMeshObjMorph.cpp).
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMMorph.h"
#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"

namespace {

// A vertex state no live element carries: marks the vertices about to be
// destroyed so each entry is tested in constant time.
constexpr int32_t kCvVertexLeaving = 11;

}  // namespace

void CvMMeshObj::AddMorphBase(CvMMorphBase* base) { mMorphBases->PushFront(base); }

bool CvMMeshObj::HasMorphBases() const { return mMorphBases != nullptr && !mMorphBases->IsEmpty(); }

CvMMorphBase* CvMMeshObj::CreateMorphBase() {
  if (mMorphBases == nullptr) return nullptr;
  auto* base = new (std::nothrow) CvMMorphBase();
  if (base == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  AddMorphBase(base);
  return base;
}

CvMMorphBase* CvMMeshObj::FindMorphBase(const char* library) const {
  if (mMorphBases == nullptr || library == nullptr) return nullptr;
  for (CvMMorphBase* b : *mMorphBases) {
    if (b->IsNamed(library)) return b;
  }
  return nullptr;
}

void CvMMeshObj::DeleteMorphBase(const char* library) {
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) return;
  base->UnlinkFromList();
  if (mMorphBases->mCount > 0) --mMorphBases->mCount;
  delete base;
}

void CvMMeshObj::RemoveMorphBasesOf(CvMMeshObj* other) {
  if (other == nullptr || other == this || mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) other->DeleteMorphBase(b->mName);
}

void CvMMeshObj::TransformMorphBases(const CvMatrix& m) {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) b->Transform(m);
}

void CvMMeshObj::DetachMorphVertices(CvMVertexList* list) {
  if (mMorphBases == nullptr || mMorphBases->IsEmpty()) return;
  // A backup is a copy made for undo, which no entry ever names: only the
  // vertices deleted or made in a step can be. A list of backups alone (a
  // slider move's) leaves the entries as they are, unread.
  bool named = false;
  for (CvMVertex* v : *list) {
    if (v->mUndoState == kCvMBackedUp) continue;
    v->mUndoState = kCvVertexLeaving;
    named = true;
  }
  if (!named) return;
  for (CvMMorphBase* b : *mMorphBases) {
    for (CvMMorphEntry& e : b->mEntries) {
      if (e.mVertex != nullptr && e.mVertex->mUndoState == kCvVertexLeaving) e.mVertex = nullptr;
    }
  }
}

void CvMMeshObj::SaveMorphTransforms() {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) {
    b->SaveTransform();
    if (CvPending()) return;
  }
}

void CvMMeshObj::SwapMorphTransforms() {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) b->SwapTransform();
}

// ---------------------------------------------------------------------------
// The morph-base block of the mesh record

void CvMMeshObj::WriteMorphBases(CvQFile* file, int* sizeOut, int size) {
  if (sizeOut != nullptr) {
    int total = 8;
    if (mMorphBases != nullptr) {
      for (CvMMorphBase* b : *mMorphBases) {
        int n = 0;
        b->Write(file, &n);
        total += n;
      }
    }
    *sizeOut = total;
    return;
  }
  file->WriteInt(size);
  file->WriteInt(mSavedMorphCount);
  int written = 0;
  if (mMorphBases != nullptr) {
    for (CvMMorphBase* b : *mMorphBases) {
      b->Write(file, nullptr);
      ++written;
    }
  }
  // A list that changed since the numbering would make a file that cannot
  // be read: the save fails instead and the previous file stays.
  if (written != mSavedMorphCount) throw CvFileError{kCvFileIOError, kCvFileCauseNone};
}

int CvMMeshObj::ReadMorphBases(CvQFile& file, int64_t room) {
  const int64_t before = file.BytesLeft();
  int size = 0, count = 0;
  file.ReadInt(size);
  file.ReadInt(count);
  if (size < 8 || size > room || count < 0 || count > (size - 8) / kCvMorphBaseFixedSize) CvThrowDamaged();
  for (int i = 0; i < count; ++i) {
    CvMMorphBase* base = CreateMorphBase();
    if (base == nullptr) CvMThrowOutOfMemory();
    base->Read(file);
    if (before - file.BytesLeft() > size) CvThrowDamaged();
  }
  CvMSkipBytes(file, size - (before - file.BytesLeft()));
  return size;
}
