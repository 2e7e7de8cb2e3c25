// Native records of scene objects and mesh elements.
//
// Every int is 4 bytes through CvQFile::WriteInt (big-endian, or the old byte
// order of the stream), every double 8 bytes big-endian. The version being
// read or written is gGlobals.mFileVersion (negative); documents of version
// -5 and below end every object, group, mesh and element record with an int
// L and an extension block of L bytes that a reader skips where it does not
// know the fields, so older readers can skip what newer writers add.
//
// References between records are running numbers: before saving, a mesh
// numbers its elements per list (the number is kept in the element's mark
// word) and the scene numbers its objects; -1 names nothing.
//
// Reading follows one rule: every count, size and number taken from the file
// is checked before it is used. A value out of its range throws the damaged-
// file error (CvThrowDamaged, code -109); memory that runs out sets the error
// state (2, 1) and throws code -108. Either way the object being read is
// deleted whole by the factory and nothing reaches the scene; the document's
// reader catches the error. No check of a reader ends the program.
//
// Reading a mesh is done in passes: the records are read into fresh elements
// that keep their numbers (mReadIndices); then every number is checked
// against its table and turned into a pointer; then the resulting topology is
// checked (fans close with the counts the vertices claim, wings point back,
// faces wind in three lines, rings of linked copies are cycles, group parents
// have no cycle) with walks bounded by the table sizes; only then are the
// element operations that trust the topology (attachment to lines, face line
// references) run.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMElement.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"

class CvMElement;
class CvMVertex;
class CvMLine;
class CvMFace;
class CvMGroup;
class CvMShader;

// Whether records of the current version carry extension blocks.
inline bool CvMHasExtensions() { return gGlobals.mFileVersion < -4; }

// Smallest sizes of the element records (without extension), used to bound
// the counts a mesh record claims by the bytes the stream still holds.
inline constexpr int kCvMVertexRecordSize = 4 + 24 + 7 * 4 + 24;
inline constexpr int kCvMLineRecordSize = 13 * 4;
inline constexpr int kCvMFaceRecordSize = 10 * 4;
inline constexpr int kCvMShaderRecordSize = 4 + 88 + 4;
inline constexpr int kCvMGroupRecordSize = 8;

// The running number of an element in the stream being written, -1 for none.
int CvMSaveNumber(const CvMElement* e);

// ---------------------------------------------------------------------------
// Checked reading helpers

// Reads an extension length: 0 <= L <= the bytes left, else damaged.
int CvMReadExtensionLength(CvQFile& file);
// Skips n bytes; n must be 0 or more and within the bytes left.
void CvMSkipBytes(CvQFile& file, int64_t n);
// Reads a count of records of at least `recordSize` bytes each: 0 or more,
// and no more than the stream can still hold.
int CvMReadCount(CvQFile& file, int recordSize);
// Sets (2, 1) unless an error is pending and throws the out-of-memory code.
[[noreturn]] void CvMThrowOutOfMemory();

// ---------------------------------------------------------------------------
// The five index tables of a mesh being read, in file order.

// A mesh reader keeps the index records of one list in one block
// (ReserveIndices, then TakeIndices per element); elements read one by one
// get records of their own. The blocks outlive the read: the next document
// reuses their memory. Tables dropped by a failed read take their elements'
// links into the blocks back, so the elements can be destroyed.
struct CvMReadTables {
  CvMReadTables() = default;
  CvMReadTables(const CvMReadTables&) = delete;
  CvMReadTables& operator=(const CvMReadTables&) = delete;
  ~CvMReadTables();

  // A block of n records for the next n elements; out of memory throws.
  void ReserveIndices(int n);
  // The next record of the block (all numbers -1), null when it is used up.
  CvMReadIndices* TakeIndices() {
    if (mStoreUsed == mStoreSize) return nullptr;
    CvMReadIndices* r = &mStore[mStoreUsed++];
    *r = CvMReadIndices{};
    return r;
  }
  bool OwnsIndices(const CvMReadIndices* r) const;
  // Unlinks the elements' records and frees them: one by one where the
  // element made its own; blocks are kept for the next read.
  void ReleaseIndices();

  CvArray<CvMVertex*> mVertices{64};
  CvArray<CvMLine*> mLines{64};
  CvArray<CvMFace*> mFaces{64};
  CvArray<CvMShader*> mShaders{8};
  CvArray<CvMGroup*> mGroups{8};

 private:
  static constexpr int kMaxBlocks = 3;
  CvMReadIndices* mBlocks[kMaxBlocks] = {nullptr, nullptr, nullptr};
  size_t mBlockCapacity[kMaxBlocks] = {0, 0, 0};
  int mBlockCount = 0;
  CvMReadIndices* mStore = nullptr;
  int mStoreSize = 0;
  int mStoreUsed = 0;
};

// ---------------------------------------------------------------------------
// Element records. Writers take the element numbered for saving; readers
// fill an element that its mesh has just made and keep its numbers in
// mReadIndices until the resolution.

void CvMVertexWrite(CvQFile& file, const CvMVertex& v);
void CvMVertexRead(CvQFile& file, CvMVertex& v);
void CvMLineWrite(CvQFile& file, const CvMLine& l);
void CvMLineRead(CvQFile& file, CvMLine& l);
void CvMFaceWrite(CvQFile& file, const CvMFace& f);
void CvMFaceRead(CvQFile& file, CvMFace& f);
void CvMGroupWrite(CvQFile& file, const CvMGroup& g);
void CvMGroupRead(CvQFile& file, CvMGroup& g);

// Materials. The size query answers the bytes the record would take: 96
// without texture, 112 + 4 w h inline, 1136 with external files, each plus
// 64 and the raw file sizes where records carry extensions. Writing with
// external files (gGlobals.mTextureFileMode above 0) writes the JPEG files
// of the texture beside the document, once per class of equal materials.
int CvMShaderWriteSize(const CvMShader& s);
void CvMShaderWrite(CvQFile& file, CvMShader& s);
void CvMShaderRead(CvQFile& file, CvMShader& s);
void CvMShaderWriteExternalTextures(CvQFile& file, CvMShader& s);
void CvMShaderReadExternalTextures(CvQFile& file, CvMShader& s);

// Number to pointer, each against the five tables; damaged on a number out
// of its range. Only fields are set: nothing is walked yet.
void CvMVertexResolveIndices(CvMVertex& v, const CvMReadTables& t);
void CvMLineResolveIndices(CvMLine& l, const CvMReadTables& t);
void CvMFaceResolveIndices(CvMFace& f, const CvMReadTables& t);
void CvMGroupResolveIndices(CvMGroup& g, const CvMReadTables& t);

// Every element of the tables: resolution, the topology checks, then the
// attachments of vertices to lines (sorted by parameter) and the face line
// references; the index records are freed. Damaged on the first failure.
void CvMResolveReadTables(CvMReadTables& t);
