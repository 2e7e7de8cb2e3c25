// Native records of scene objects and mesh elements.
//
// Every int is 4 bytes through CvQFile::WriteInt (big-endian, or the old byte
// order of the stream), every double 8 bytes big-endian. The version being
// read or written is the stream's mVersion (negative); documents of version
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
// file error (CvThrowDamaged: code -108, cause end of file); memory that runs
// out sets the error state (2, 1) and throws code -108 with no cause. Either
// way the object being read is deleted whole by the factory and nothing
// reaches the scene; the document's reader catches the error. No check of a reader ends the program.
//
// Reading a mesh is done in passes: the records are read into fresh elements
// whose numbers wait in the reader's index records; then every number is checked
// against its table and turned into a pointer; then the resulting topology is
// checked (fans close with the counts the vertices claim, wings point back,
// faces wind in three lines, rings of linked copies are cycles, group parents
// have no cycle) with walks bounded by the table sizes; only then are the
// element operations that trust the topology (attachment to lines, face line
// references) run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
class CvMVertexList;
class CvMLineList;
class CvMFaceList;

// Whether records of the version carry extension blocks.
inline bool CvMHasExtensions(int version) { return version < -4; }
inline bool CvMHasExtensions(const CvQFile& file) { return CvMHasExtensions(file.mVersion); }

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

// The element numbers a mesh reader keeps for one vertex, line or face
// until it turns them into links (see CvMElementRec.cpp for the slots): 5
// for a vertex, 10 for a line, 2 for a face.
using CvMReadIndices = int32_t;
inline constexpr int kCvMReadNumbers[3] = {5, 10, 2};

// Beside each table of vertices, lines and faces the reader keeps their
// index records, record i for element i, in one block per kind. The blocks
// outlive the read: the next document reuses their memory.
struct CvMReadTables {
  CvMReadTables() = default;
  CvMReadTables(const CvMReadTables&) = delete;
  CvMReadTables& operator=(const CvMReadTables&) = delete;
  ~CvMReadTables() { ReleaseIndices(); }

  enum Kind { kVertices, kLines, kFaces, kKinds };

  // Room for n elements of a kind in its table and its records; out of
  // memory throws.
  void Reserve(Kind kind, int n);
  // The element enters its table and gets the next record (all -1).
  CvMReadIndices* Enter(CvMVertex* v) { return Enter(kVertices, mVertices, v); }
  CvMReadIndices* Enter(CvMLine* l) { return Enter(kLines, mLines, l); }
  CvMReadIndices* Enter(CvMFace* f) { return Enter(kFaces, mFaces, f); }
  // The record of element i of a kind's table.
  const CvMReadIndices* Indices(Kind kind, int i) const {
    return mRecords[kind].mAt + static_cast<size_t>(i) * kCvMReadNumbers[kind];
  }
  // Gives the record blocks back; the tables stay.
  void ReleaseIndices();

  CvArray<CvMVertex*> mVertices{64};
  CvArray<CvMLine*> mLines{64};
  CvArray<CvMFace*> mFaces{64};
  CvArray<CvMShader*> mShaders{8};
  CvArray<CvMGroup*> mGroups{8};
  // What the resolution found, for the mending after it: a ring of linked
  // copies with more than one member, a diagonal line without a face on
  // both sides, a face with a textured material, a diagonal between two
  // faces (one textured) where a face lacks corner coordinates.
  bool mSharedRings = false;
  bool mLooseDiagonals = false;
  // Set before the resolution: whether textures are drawn (the read's
  // setting, CvQFile::mTexturesDrawn); without, no face counts as textured.
  bool mTexturesDrawn = true;
  bool mTexturedFaces = false;
  bool mUnjoinableDiagonals = false;

 private:
  struct Records {
    CvMReadIndices* mAt = nullptr;
    size_t mCapacity = 0;  // in records
  };
  template <class T>
  CvMReadIndices* Enter(Kind kind, CvArray<T*>& table, T* e) {
    if (e == nullptr) CvMThrowOutOfMemory();
    const int i = table.mCount;
    if (static_cast<size_t>(i) >= mRecords[kind].mCapacity) Grow(kind, static_cast<size_t>(i) + 1);
    if (!table.Add(e)) CvMThrowOutOfMemory();
    CvMReadIndices* r = mRecords[kind].mAt + static_cast<size_t>(i) * kCvMReadNumbers[kind];
    for (int k = 0; k < kCvMReadNumbers[kind]; ++k) r[k] = -1;
    return r;
  }
  void Grow(Kind kind, size_t atLeast);

  Records mRecords[kKinds];
};

// ---------------------------------------------------------------------------
// Element records. Writers take the element numbered for saving; readers
// fill an element that its mesh has just made and keep its numbers in its
// index record until the resolution.

// The largest vertex, line or face record (a textured face with its
// extension length).
inline constexpr int kCvMLargestElementRecord = 96;

void CvMVertexWrite(CvQFile& file, const CvMVertex& v);
void CvMVertexRead(CvQFile& file, CvMVertex& v, CvMReadIndices* ix);
void CvMLineWrite(CvQFile& file, const CvMLine& l);
void CvMLineRead(CvQFile& file, CvMLine& l, CvMReadIndices* ix);
void CvMFaceWrite(CvQFile& file, const CvMFace& f);
void CvMFaceRead(CvQFile& file, CvMFace& f, CvMReadIndices* ix);
void CvMGroupWrite(CvQFile& file, const CvMGroup& g);
// The bytes the writers write, put together at `out` (room for
// kCvMLargestElementRecord bytes) in the stream's byte order; a face
// carries its corner coordinates when the stream draws textures
// (CvQFile::mTexturesDrawn) and its material has texture pixels. Answers
// how many bytes. They only read the element, the numbers of its neighbours
// and the stream's settings.
size_t CvMVertexEncode(const CvMVertex& v, const CvQFile& file, uint8_t* out);
size_t CvMLineEncode(const CvMLine& l, const CvQFile& file, uint8_t* out);
size_t CvMFaceEncode(const CvMFace& f, const CvQFile& file, uint8_t* out);
// The records of a whole list in list order, the same bytes as writing
// them one by one; large lists are put together in runs on a few threads.
// Answers how many were written.
int CvMWriteVertexRecords(CvQFile& file, const CvMElementList<CvMVertex>& list);
int CvMWriteLineRecords(CvQFile& file, const CvMElementList<CvMLine>& list);
int CvMWriteFaceRecords(CvQFile& file, const CvMElementList<CvMFace>& list);
void CvMGroupRead(CvQFile& file, CvMGroup& g);

// Materials. The size query answers the bytes the record would take: 96
// without texture, 112 + 4 w h inline, 1136 with external files, each plus
// 64 and the raw file sizes where records carry extensions. Writing with
// external files (the stream's mTextureFileMode above 0) writes the JPEG
// files of the texture beside the document, once per class of equal
// materials. The size is for the record as `file` would take it.
int CvMShaderWriteSize(const CvMShader& s, const CvQFile& file);
void CvMShaderWrite(CvQFile& file, CvMShader& s);
void CvMShaderRead(CvQFile& file, CvMShader& s);
void CvMShaderWriteExternalTextures(CvQFile& file, CvMShader& s);
void CvMShaderReadExternalTextures(CvQFile& file, CvMShader& s);

// Number to pointer, each against the five tables; damaged on a number out
// of its range. Only fields are set: nothing is walked yet.
void CvMVertexResolveIndices(CvMVertex& v, const CvMReadIndices* ix, const CvMReadTables& t);
void CvMLineResolveIndices(CvMLine& l, const CvMReadIndices* ix, const CvMReadTables& t);
void CvMFaceResolveIndices(CvMFace& f, const CvMReadIndices* ix, const CvMReadTables& t);
void CvMGroupResolveIndices(CvMGroup& g, const CvMReadTables& t);

// Every element of the tables: resolution, the topology checks, then the
// attachments of vertices to lines (sorted by parameter) and the face line
// references; the index records are freed. Damaged on the first failure.
// The resolution and the checks run in slices on a few threads: they touch
// only the elements of the tables, which nothing else sees yet.
void CvMResolveReadTables(CvMReadTables& t);

// ---------------------------------------------------------------------------
// The vertex, line and face records of a whole mesh read in bulk.
//
// Read takes each kind's count and records from the stream in one piece
// (the counts bounded as CvMReadCount bounds them, every extension length
// checked against the bytes left) and enters pool slots for the elements in
// the tables, for a large mesh on a helper thread while the records are
// read; it also counts the faces that hold corner coordinates. Build takes
// the corner blocks of those faces in one step, makes the elements in their
// slots, in file order, and resolves their links (and fills the corner
// blocks) in slices on a few threads, then checks the topology and makes
// the attachments as CvMResolveReadTables does. The elements, their fields
// and the errors are those of reading record after record.
class CvMBulkRecords {
 public:
  CvMBulkRecords();
  CvMBulkRecords(const CvMBulkRecords&) = delete;
  CvMBulkRecords& operator=(const CvMBulkRecords&) = delete;
  // Gives back the record blocks, the slots no element was made in and the
  // corner blocks no face took.
  ~CvMBulkRecords();

  // The count and records of the vertices, then the lines, then the faces;
  // the tables of `t` get the slots.
  void Read(CvQFile& file, CvMReadTables& t);
  // Fills the empty lists, the elements owned by the undo lists given; the
  // tables must hold the mesh's materials and groups. On a damaged file
  // every element made is in its list already, for the mesh to delete.
  void Build(CvMReadTables& t, CvMElementList<CvMVertex>& vertices, CvMVertexList* vertexOwner,
             CvMElementList<CvMLine>& lines, CvMLineList* lineOwner, CvMElementList<CvMFace>& faces,
             CvMFaceList* faceOwner);

 private:
  // The records of one kind as they lie in the stream, and where every
  // kRunChunk-th record starts.
  struct Run {
    uint8_t* mAt = nullptr;
    size_t mCapacity = 0;
    size_t mFilled = 0;
    int mCount = 0;
    std::vector<size_t> mStarts;
    // Faces: how many records hold corner coordinates, in all and before
    // each kRunChunk-th record.
    size_t mCornerUVs = 0;
    std::vector<size_t> mCornerUVsBefore;
  };
  static constexpr size_t kRunChunk = 4096;
  // The thread that takes the slots while the records are read.
  struct Helper;

  // The first `bytes` of the run read (the stream must hold them), and
  // room for them.
  void Ensure(CvQFile& file, Run& run, size_t bytes);
  void Reserve(Run& run, size_t bytes);
  template <class SizeAt>
  void ReadRun(CvQFile& file, Run& run, int kind, int recordSize, SizeAt sizeAt);
  // Slots for the elements of a kind once its count is known: on the
  // helper, which takes them kind after kind, or at once.
  void Counted(int kind, int n);
  bool TakeKind(int kind);
  void StopHelper();
  void ReleaseSlots();
  // A corner block for every face record that holds corner coordinates,
  // all or none; out of memory throws.
  void TakeCornerBlocks();
  void ReleaseCornerBlocks();

  Run mRuns[3];
  bool mOld = false;
  int mVersion = 0;  // the stream's
  CvMReadTables* mTables = nullptr;
  unsigned mSlotsTaken = 0;  // a bit per kind whose slots are in its table
  bool mSlotsFailed = false;
  // Whether the slots are elements of the lists now.
  bool mAdopted = false;
  std::unique_ptr<Helper> mHelper;
  // The corner blocks in face order, each set to null once its face holds it.
  void** mCorners = nullptr;
  size_t mCornersHeld = 0;  // bytes of the array
  size_t mCornerCount = 0;  // blocks in the array
};
