// Records of vertices, lines, faces and vertex-group elements, and the
// resolution of the numbers they refer to each other by.
//
// Slots of the index record while an element waits for its resolution:
//   vertex: 0 first line, 1 group, 2 attached line, 3 partner, 4 ring next
//   line:   0 start, 1 end, 2-5 the wings in field order, 6 face A,
//           7 face B, 8 group, 9 referencing face
//   face:   0 first line, 1 material
// A group element has no index record; its parent number waits in its mark
// word, which nothing else reads between its record and the resolution.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <condition_variable>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <new>

#include "core/CvBackgroundTask.h"
#include "core/CvHugeMem.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMPoolReserve.h"
#include "core/CvOwned.h"
#include "core/CvMRecords.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvMElementRecResolve.h"

using namespace cvm_read;

int CvMSaveNumber(const CvMElement* e) { return e == nullptr ? -1 : static_cast<int>(e->mMark); }

void CvMThrowOutOfMemory() {
  CvOutOfMemory();
  throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
}

void CvMSkipBytes(CvQFile& file, int64_t n) {
  if (n == 0) return;
  if (!file.Holds(n)) CvThrowDamaged();
  file.SkipBytes(n);
}

int CvMReadExtensionLength(CvQFile& file) {
  int length;
  file.ReadInt(length);
  if (!file.Holds(length)) CvThrowDamaged();
  return length;
}

int CvMReadCount(CvQFile& file, int recordSize) {
  int count;
  file.ReadInt(count);
  if (count < 0 || !file.Holds(static_cast<int64_t>(count) * recordSize)) CvThrowDamaged();
  return count;
}

// ---------------------------------------------------------------------------
// Index record blocks
//
// Blocks are mapped memory asked for with huge pages. The last few blocks a
// read gave back are kept, so reading the next document writes its records
// over pages that are already there instead of faulting in fresh ones.

namespace {

size_t RecordBytes(int kind) { return sizeof(CvMReadIndices) * static_cast<size_t>(kCvMReadNumbers[kind]); }

// A kept block of at least n records of a kind, else a new one; null when
// none can be mapped. The records are written before they are read.
CvMReadIndices* TakeIndexBlock(int kind, size_t n, size_t* capacity) {
  size_t bytes = 0;
  void* p = CvHugeTake(n * RecordBytes(kind), &bytes);
  *capacity = bytes / RecordBytes(kind);
  return static_cast<CvMReadIndices*>(p);
}

void GiveBackIndexBlock(int kind, CvMReadIndices* at, size_t capacity) {
  CvHugeGiveBack(at, capacity * RecordBytes(kind));
}

}  // namespace

void CvMReadTables::Grow(Kind kind, size_t atLeast) {
  Records& r = mRecords[kind];
  size_t capacity = 0;
  CvMReadIndices* block = TakeIndexBlock(kind, std::max(atLeast, 2 * r.mCapacity), &capacity);
  if (block == nullptr) CvMThrowOutOfMemory();
  if (r.mAt != nullptr) {
    std::copy(r.mAt, r.mAt + r.mCapacity * kCvMReadNumbers[kind], block);
    GiveBackIndexBlock(kind, r.mAt, r.mCapacity);
  }
  r.mAt = block;
  r.mCapacity = capacity;
}

void CvMReadTables::Reserve(Kind kind, int n) {
  if (n <= 0) return;
  const size_t want = static_cast<size_t>(n);
  if (want > mRecords[kind].mCapacity) Grow(kind, want);
  auto room = [n](auto& table) {
    // An empty table's first growth doubles its capacity.
    if (table.mItems == nullptr && n > 2 * table.mCapacity) table.mCapacity = n / 2 + 1;
  };
  if (kind == kVertices) room(mVertices);
  if (kind == kLines) room(mLines);
  if (kind == kFaces) room(mFaces);
}

void CvMReadTables::ReleaseIndices() {
  for (int kind = 0; kind < kKinds; ++kind) {
    Records& r = mRecords[kind];
    if (r.mAt != nullptr) GiveBackIndexBlock(kind, r.mAt, r.mCapacity);
    r = Records{};
  }
}

namespace {

void WriteEmptyExtension(CvQFile& file) {
  if (CvMHasExtensions(file)) file.WriteInt(0);
}

void SkipExtension(CvQFile& file) {
  if (CvMHasExtensions(file)) CvMSkipBytes(file, CvMReadExtensionLength(file));
}

// One element record put together in memory, in the byte order and the
// version of the stream it is for.
class RecordOut {
 public:
  RecordOut(uint8_t* at, const CvQFile& file)
      : mBytes(at), mOld(file.mOldByteOrder != 0), mExtended(CvMHasExtensions(file)) {}
  void Int(int value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b3 = static_cast<uint8_t>(v >> 24), b2 = static_cast<uint8_t>(v >> 16),
                  b1 = static_cast<uint8_t>(v >> 8), b0 = static_cast<uint8_t>(v);
    uint8_t* b = mBytes + mAt;
    b[0] = mOld ? b0 : b3;
    b[1] = b2;
    b[2] = b1;
    b[3] = mOld ? b3 : b0;
    mAt += 4;
  }
  void Double(double d) {
    CvStoreBeDouble(mBytes + mAt, d);
    mAt += 8;
  }
  // The empty extension block of versions that have them.
  void EmptyExtension() {
    if (mExtended) Int(0);
  }
  size_t Size() const { return mAt; }

 private:
  uint8_t* mBytes;
  size_t mAt = 0;
  bool mOld;
  bool mExtended;
};

// Writes one record that `encode` puts together.
template <class T>
void WriteRecord(CvQFile& file, const T& e, size_t (*encode)(const T&, const CvQFile&, uint8_t*)) {
  uint8_t bytes[kCvMLargestElementRecord];
  file.WriteBytes(bytes, static_cast<int>(encode(e, file, bytes)));
}

// The fixed bytes of one element record, decoded in the stream's byte order
// from where they lie in memory.
class RecordIn {
 public:
  RecordIn(const uint8_t* at, bool oldByteOrder) : mBytes(at), mOld(oldByteOrder) {}
  int Int() {
    const uint8_t* b = mBytes + mAt;
    mAt += 4;
    const uint32_t v = mOld ? (uint32_t{b[3]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[0]
                            : CvLoadBe32(b);
    return static_cast<int32_t>(v);
  }
  double Double() {
    const double d = CvLoadBeDouble(mBytes + mAt);
    mAt += 8;
    return d;
  }
  void Skip(int n) { mAt += n; }
  int At() const { return mAt; }

 private:
  const uint8_t* mBytes;
  int mAt = 0;
  bool mOld;
};

// The int at byte `at` of a record, in the stream's byte order.
int IntAt(const uint8_t* record, size_t at, bool oldByteOrder) {
  RecordIn r(record + at, oldByteOrder);
  return r.Int();
}

// Record sizes of the version being read: the fixed bytes of each kind
// (with the trailing extension length where records have one), and where
// a face record keeps its corner coordinates flag.
struct RecordLayout {
  explicit RecordLayout(int version)
      : extended(CvMHasExtensions(version)), coloured(version < 0), widthless(version >= -1) {}
  bool extended;
  bool coloured;
  // Versions without a display width: every line was drawn one pixel wide.
  bool widthless;
  int Vertex() const { return kCvMVertexRecordSize + (extended ? 4 : 0); }
  int Line() const { return kCvMLineRecordSize + (coloured ? 4 : 0) + (extended ? 4 : 0); }
  // The 36 bytes before a face's corner coordinates, and what follows them.
  static constexpr int kFaceHead = 36;
  static constexpr int kFaceUVBytes = 48;
  static constexpr int kFaceHasUV = 32;
  int FaceTail() const { return 4 + (extended ? 4 : 0); }
  int Face() const { return kFaceHead + FaceTail(); }
  // The fixed bytes of the face record at `record`, read from its first
  // kFaceHead bytes: with the corner coordinates where its flag says so.
  size_t FaceFixed(const uint8_t* record, bool oldByteOrder) const {
    const bool hasUV = IntAt(record, kFaceHasUV, oldByteOrder) != 0;
    return static_cast<size_t>(Face() + (hasUV ? kFaceUVBytes : 0));
  }
  // The length of the extension block that the `fixed` bytes at `record`
  // end with, 0 where records have none; damaged when negative.
  size_t Extension(const uint8_t* record, size_t fixed, bool oldByteOrder) const {
    if (!extended) return 0;
    const int length = IntAt(record, fixed - 4, oldByteOrder);
    if (length < 0) CvThrowDamaged();
    return static_cast<size_t>(length);
  }
  // The whole face record at `record`, extension block included.
  size_t FaceSize(const uint8_t* record, bool oldByteOrder) const {
    const size_t fixed = FaceFixed(record, oldByteOrder);
    return fixed + Extension(record, fixed, oldByteOrder);
  }
};


// The fields of each kind's fixed bytes; numbers go to the index record.
void DecodeVertex(RecordIn& r, CvMVertex& v, CvMReadIndices* ix) {
  r.Int();  // its own number
  v.mPos.x = r.Double();
  v.mPos.y = r.Double();
  v.mPos.z = r.Double();
  ix[0] = r.Int();
  ix[1] = r.Int();
  v.mLineCount = r.Int();
  v.mFlags = static_cast<uint32_t>(r.Int());
  ix[2] = r.Int();
  ix[3] = r.Int();
  ix[4] = r.Int();
  v.mFaceU = r.Double();
  v.mFaceV = r.Double();
  if (!v.SetLineParam(r.Double())) CvMThrowOutOfMemory();
}

void DecodeLine(RecordIn& r, CvMLine& l, CvMReadIndices* ix, const RecordLayout& layout) {
  r.Int();  // its own number
  for (int i = 0; i < 9; ++i) ix[i] = r.Int();
  l.mFlags = static_cast<uint32_t>(r.Int());
  ix[9] = r.Int();
  if (!l.SetSideWord(r.Int())) CvMThrowOutOfMemory();
  if (l.mFlags & kCvLineTempMark) CvThrowDamaged();
  if (layout.coloured) {
    const uint32_t c = static_cast<uint32_t>(r.Int());
    l.mColor[0] = static_cast<uint8_t>(c >> 16);
    l.mColor[1] = static_cast<uint8_t>(c >> 8);
    l.mColor[2] = static_cast<uint8_t>(c);
  } else {
    l.mColor[0] = l.mColor[1] = l.mColor[2] = 0;
  }
  if (layout.widthless && l.GetWidth() == 0) l.mFlags |= 1u << 16;
}

// Its own number, its corners and its second and third lines are not kept:
// the first line and the winding give them. Answers whether the corner
// coordinates follow.
bool DecodeFaceHead(RecordIn& r, CvMReadIndices* ix) {
  for (int i = 0; i < 4; ++i) r.Int();
  ix[0] = r.Int();
  r.Int();
  r.Int();
  ix[1] = r.Int();
  return r.Int() != 0;
}

// A number that must name an element of the table.
template <class T>
T* Required(const CvArray<T*>& table, int n) {
  if (n < 0 || n >= table.mCount) CvThrowDamaged();
  return table.mItems[n];
}

// A number that names an element or, when negative, none.
template <class T>
T* Optional(const CvArray<T*>& table, int n) {
  if (n < 0) return nullptr;
  return Required(table, n);
}

// Group numbers of vertices and lines: too large means the last group.
CvMGroup* ClampedGroup(const CvArray<CvMGroup*>& groups, int n) {
  if (n < 0 || groups.mCount == 0) return nullptr;
  return groups.mItems[n >= groups.mCount ? groups.mCount - 1 : n];
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertex

size_t CvMVertexEncode(const CvMVertex& v, const CvQFile& file, uint8_t* out) {
  RecordOut r(out, file);
  r.Int(CvMSaveNumber(&v));
  r.Double(v.mPos.x);
  r.Double(v.mPos.y);
  r.Double(v.mPos.z);
  r.Int(CvMSaveNumber(v.mLine));
  r.Int(CvMSaveNumber(v.Group()));
  r.Int(v.mLineCount);
  r.Int(static_cast<int>(v.mFlags));
  r.Int(CvMSaveNumber(v.OnLine()));
  r.Int(CvMSaveNumber(v.mPartner));
  r.Int(v.mRingNext == nullptr ? CvMSaveNumber(&v) : CvMSaveNumber(v.mRingNext));
  r.Double(v.mFaceU);
  r.Double(v.mFaceV);
  r.Double(v.LineParam());
  r.EmptyExtension();
  return r.Size();
}

void CvMVertexWrite(CvQFile& file, const CvMVertex& v) { WriteRecord(file, v, CvMVertexEncode); }

void CvMVertexRead(CvQFile& file, CvMVertex& v, CvMReadIndices* ix) {
  const RecordLayout layout(file.mVersion);
  uint8_t bytes[kCvMLargestElementRecord];
  file.ReadBytes(bytes, layout.Vertex());
  RecordIn r(bytes, file.mOldByteOrder != 0);
  DecodeVertex(r, v, ix);
  if (layout.extended) CvMSkipBytes(file, r.Int());
}

void CvMVertexResolveIndices(CvMVertex& v, const CvMReadIndices* ix, const CvMReadTables& t) {
  if (v.mLineCount < 0) CvThrowDamaged();
  // Only a vertex without lines may lack its first line.
  v.mLine = v.mLineCount == 0 ? Optional(t.mLines, ix[0]) : Required(t.mLines, ix[0]);
  v.SetGroup(ClampedGroup(t.mGroups, ix[1]));
  // The attachment itself is made once the lines are known to be sound.
  if (!v.SetOnLine(Optional(t.mLines, ix[2]))) CvMThrowOutOfMemory();
  v.SetNextOnLine(nullptr);
  v.mPartner = Optional(t.mVertices, ix[3]);
  v.mRingNext = ix[4] < 0 ? &v : Required(t.mVertices, ix[4]);
}

// ---------------------------------------------------------------------------
// Line

size_t CvMLineEncode(const CvMLine& l, const CvQFile& file, uint8_t* out) {
  RecordOut r(out, file);
  r.Int(CvMSaveNumber(&l));
  r.Int(CvMSaveNumber(l.mV0));
  r.Int(CvMSaveNumber(l.mV1));
  r.Int(CvMSaveNumber(l.mNextAtV0));
  r.Int(CvMSaveNumber(l.mPrevAtV0));
  r.Int(CvMSaveNumber(l.mPrevAtV1));
  r.Int(CvMSaveNumber(l.mNextAtV1));
  r.Int(CvMSaveNumber(l.mFaceA));
  r.Int(CvMSaveNumber(l.mFaceB));
  r.Int(CvMSaveNumber(l.Group()));
  // The temporary mark of the tools is never stored: a reader takes it for
  // a damaged file.
  r.Int(static_cast<int>(l.mFlags & ~static_cast<uint32_t>(kCvLineTempMark)));
  r.Int(l.RefItem() == nullptr ? -1 : CvMSaveNumber(l.RefItem()->mFace));
  r.Int(l.SideWord());
  if (file.mVersion < 0) r.Int((l.mColor[0] << 16) | (l.mColor[1] << 8) | l.mColor[2]);
  r.EmptyExtension();
  return r.Size();
}

void CvMLineWrite(CvQFile& file, const CvMLine& l) { WriteRecord(file, l, CvMLineEncode); }

void CvMLineRead(CvQFile& file, CvMLine& l, CvMReadIndices* ix) {
  const RecordLayout layout(file.mVersion);
  uint8_t bytes[kCvMLargestElementRecord];
  file.ReadBytes(bytes, layout.Line());
  RecordIn r(bytes, file.mOldByteOrder != 0);
  DecodeLine(r, l, ix, layout);
  if (layout.extended) CvMSkipBytes(file, r.Int());
}

void CvMLineResolveIndices(CvMLine& l, const CvMReadIndices* ix, const CvMReadTables& t) {
  l.mV0 = Required(t.mVertices, ix[0]);
  l.mV1 = Required(t.mVertices, ix[1]);
  l.mNextAtV0 = Required(t.mLines, ix[2]);
  l.mPrevAtV0 = Required(t.mLines, ix[3]);
  l.mPrevAtV1 = Required(t.mLines, ix[4]);
  l.mNextAtV1 = Required(t.mLines, ix[5]);
  l.mFaceA = Optional(t.mFaces, ix[6]);
  l.mFaceB = Optional(t.mFaces, ix[7]);
  l.SetGroup(ClampedGroup(t.mGroups, ix[8]));
  // The reference item itself is made after the checks.
  Optional(t.mFaces, ix[9]);
  l.SetRefItem(nullptr);
  l.SetAttached(nullptr);
}

// ---------------------------------------------------------------------------
// Face

size_t CvMFaceEncode(const CvMFace& f, const CvQFile& file, uint8_t* out) {
  CvMVertex* corners[3];
  CvMLine* lines[3];
  f.GetCorners(corners);
  f.GetLines(lines);
  RecordOut r(out, file);
  r.Int(CvMSaveNumber(&f));
  for (CvMVertex* c : corners) r.Int(CvMSaveNumber(c));
  for (CvMLine* l : lines) r.Int(CvMSaveNumber(l));
  r.Int(f.mShader == nullptr ? 0 : CvMSaveNumber(f.mShader));
  const bool textured = file.mTexturesDrawn && CvMShaderHasTexturePixels(f.mShader);
  r.Int(textured ? 1 : 0);
  if (textured) {
    // A textured face without its block still gets one, so that the file
    // reads back: every corner at (0, 0).
    for (int i = 0; i < 3; ++i) {
      r.Double(f.mCornerUV == nullptr ? 0.0 : f.mCornerUV->mUV[i][0]);
      r.Double(f.mCornerUV == nullptr ? 0.0 : f.mCornerUV->mUV[i][1]);
    }
  }
  r.Int(0);
  r.EmptyExtension();
  return r.Size();
}

void CvMFaceWrite(CvQFile& file, const CvMFace& f) { WriteRecord(file, f, CvMFaceEncode); }

void CvMFaceRead(CvQFile& file, CvMFace& f, CvMReadIndices* ix) {
  const RecordLayout layout(file.mVersion);
  uint8_t bytes[kCvMLargestElementRecord];
  file.ReadBytes(bytes, RecordLayout::kFaceHead);
  RecordIn r(bytes, file.mOldByteOrder != 0);
  const bool hasUV = DecodeFaceHead(r, ix);
  const int more = (hasUV ? RecordLayout::kFaceUVBytes : 0) + layout.FaceTail();
  file.ReadBytes(bytes + RecordLayout::kFaceHead, more);
  if (hasUV) {
    double uv[6];
    for (double& d : uv) d = r.Double();
    if (!f.SetCornerUVs(uv)) CvMThrowOutOfMemory();
  }
  r.Int();
  if (layout.extended) CvMSkipBytes(file, r.Int());
}

void CvMFaceResolveIndices(CvMFace& f, const CvMReadIndices* ix, const CvMReadTables& t) {
  if (t.mShaders.mCount == 0) CvThrowDamaged();
  f.mFirstLine = Required(t.mLines, ix[0]);
  const int m = std::clamp(ix[1], 0, t.mShaders.mCount - 1);
  f.mShader = t.mShaders.mItems[m];
}

// ---------------------------------------------------------------------------
// Runs of records

namespace {

// Elements per run, and below how many a run is put together on the
// calling thread alone.
constexpr size_t kRunLength = 32768;
constexpr size_t kRunSplitFrom = 4096;

// Each part of a run puts its slice of records together where the slice
// would start if every record took the largest size, then the parts are
// written in order.
template <class T>
int WriteRecordsInRuns(CvQFile& file, const CvMElementList<T>& list, size_t (*encode)(const T&, const CvQFile&, uint8_t*)) {
  // Blocks of the huge-page store: the next list written finds them kept.
  CvHugeArray<const T*> runBlock(kRunLength);
  CvHugeArray<uint8_t> bytesBlock(kRunLength * kCvMLargestElementRecord);
  const T** const run = runBlock.get();
  uint8_t* const bytes = bytesBlock.get();
  if (run == nullptr || bytes == nullptr) {
    // Without the room, one record after the other.
    int n = 0;
    for (const T* e : list) {
      WriteRecord(file, *e, encode);
      ++n;
    }
    return n;
  }
  constexpr int kMaxParts = 8;
  size_t used[kMaxParts] = {};
  auto flush = [&](size_t count) {
    const int parts = count < kRunSplitFrom ? 1 : std::min(kMaxParts, CvIdleWorkerParts(CvWorkerCount()));
    CvForkJoin(parts, [&](int part, int of) {
      const size_t begin = CvSlice(count, part, of), end = CvSlice(count, part + 1, of);
      uint8_t* out = bytes + begin * kCvMLargestElementRecord;
      size_t at = 0;
      for (size_t i = begin; i < end; ++i) at += encode(*run[i], file, out + at);
      used[part] = at;
    });
    for (int part = 0; part < parts; ++part) {
      const size_t begin = CvSlice(count, part, parts);
      file.WriteBytes(bytes + begin * kCvMLargestElementRecord, static_cast<int>(used[part]));
    }
  };
  int n = 0;
  size_t count = 0;
  for (const T* e : list) {
    run[count++] = e;
    ++n;
    if (count == kRunLength) {
      flush(count);
      count = 0;
    }
  }
  if (count > 0) flush(count);
  return n;
}

}  // namespace

int CvMWriteVertexRecords(CvQFile& file, const CvMElementList<CvMVertex>& list) {
  return WriteRecordsInRuns(file, list, CvMVertexEncode);
}
int CvMWriteLineRecords(CvQFile& file, const CvMElementList<CvMLine>& list) {
  return WriteRecordsInRuns(file, list, CvMLineEncode);
}
int CvMWriteFaceRecords(CvQFile& file, const CvMElementList<CvMFace>& list) {
  return WriteRecordsInRuns(file, list, CvMFaceEncode);
}

// ---------------------------------------------------------------------------
// Vertex-group element

void CvMGroupWrite(CvQFile& file, const CvMGroup& g) {
  file.WriteInt(CvMSaveNumber(&g));
  file.WriteInt(CvMSaveNumber(g.mParentGroup));
  WriteEmptyExtension(file);
}

void CvMGroupRead(CvQFile& file, CvMGroup& g) {
  int number, parent;
  file.ReadInt(number);
  file.ReadInt(parent);
  g.mMark = parent;
  SkipExtension(file);
}

void CvMGroupResolveIndices(CvMGroup& g, const CvMReadTables& t) {
  const int64_t n = g.mMark;
  g.mParentGroup = n >= 0 && n < t.mGroups.mCount ? t.mGroups.mItems[n] : nullptr;
  g.mMark = 0;
}



// ---------------------------------------------------------------------------
// Records in bulk

struct CvMBulkRecords::Helper {
  CvBackgroundTask mTask;
  std::mutex mLock;
  std::condition_variable mWake;
  int mCounted = 0;  // kinds whose count the helper may act on
  bool mStop = false;
};

CvMBulkRecords::CvMBulkRecords() = default;

CvMBulkRecords::~CvMBulkRecords() {
  StopHelper();
  if (!mAdopted) ReleaseSlots();
  ReleaseCornerBlocks();
  for (Run& run : mRuns) CvHugeGiveBack(run.mAt, run.mCapacity);
}

void CvMBulkRecords::Ensure(CvQFile& file, Run& run, size_t bytes) {
  if (bytes <= run.mFilled) return;
  // Nothing is asked for that the stream cannot hold.
  if (!file.Holds(static_cast<int64_t>(bytes - run.mFilled))) CvThrowDamaged();
  Reserve(run, bytes);
  constexpr size_t kLargestRead = size_t{1} << 30;
  while (run.mFilled < bytes) {
    const size_t step = std::min(bytes - run.mFilled, kLargestRead);
    file.ReadBytes(run.mAt + run.mFilled, static_cast<int>(step));
    run.mFilled += step;
  }
}

void CvMBulkRecords::Reserve(Run& run, size_t bytes) {
  if (bytes <= run.mCapacity) return;
  size_t capacity = 0;
  void* at = CvHugeTake(std::max(bytes, 2 * run.mCapacity), &capacity);
  if (at == nullptr) CvMThrowOutOfMemory();
  if (run.mFilled > 0) std::memcpy(at, run.mAt, run.mFilled);
  CvHugeGiveBack(run.mAt, run.mCapacity);
  run.mAt = static_cast<uint8_t*>(at);
  run.mCapacity = capacity;
}

// Every record takes at least recordSize bytes; sizeAt(at) answers the
// size of the record at `at` and may ask for more of its own bytes. The records are taken
// from the stream a piece at a time and sized while the piece is fresh in
// the cache.
template <class SizeAt>
void CvMBulkRecords::ReadRun(CvQFile& file, Run& run, int kind, int recordSize, SizeAt sizeAt) {
  const int n = CvMReadCount(file, recordSize);
  run.mCount = n;
  Counted(kind, n);
  run.mFilled = 0;
  run.mStarts.clear();
  run.mCornerUVs = 0;
  run.mCornerUVsBefore.clear();
  if (n == 0) return;
  constexpr size_t kPiece = size_t{1} << 20;
  const size_t base = static_cast<size_t>(recordSize);
  run.mStarts.reserve(static_cast<size_t>(n) / kRunChunk + 1);
  run.mCornerUVsBefore.reserve(static_cast<size_t>(n) / kRunChunk + 1);
  Reserve(run, static_cast<size_t>(n) * base);
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    if (static_cast<size_t>(i) % kRunChunk == 0) {
      run.mStarts.push_back(at);
      run.mCornerUVsBefore.push_back(run.mCornerUVs);
    }
    const size_t rest = static_cast<size_t>(n - 1 - i) * base;
    if (at + base > run.mFilled) Ensure(file, run, at + base + std::min(rest, kPiece));
    at += sizeAt(at);
  }
  Ensure(file, run, at);
}

void CvMBulkRecords::Read(CvQFile& file, CvMReadTables& t) {
  const RecordLayout layout(file.mVersion);
  mTables = &t;
  mOld = file.mOldByteOrder != 0;
  mVersion = file.mVersion;
  Run& vertices = mRuns[CvMReadTables::kVertices];
  ReadRun(file, vertices, CvMReadTables::kVertices, layout.Vertex(), [&](size_t at) {
    const size_t size = static_cast<size_t>(layout.Vertex());
    return size + layout.Extension(vertices.mAt + at, size, mOld);
  });
  Run& lines = mRuns[CvMReadTables::kLines];
  ReadRun(file, lines, CvMReadTables::kLines, layout.Line(), [&](size_t at) {
    const size_t size = static_cast<size_t>(layout.Line());
    return size + layout.Extension(lines.mAt + at, size, mOld);
  });
  Run& faces = mRuns[CvMReadTables::kFaces];
  ReadRun(file, faces, CvMReadTables::kFaces, layout.Face(), [&](size_t at) {
    const size_t size = layout.FaceFixed(faces.mAt + at, mOld);
    if (size > static_cast<size_t>(layout.Face())) {
      ++faces.mCornerUVs;
      Ensure(file, faces, at + size);
    }
    return size + layout.Extension(faces.mAt + at, size, mOld);
  });
  StopHelper();
}

namespace {

// Below this many vertices the slots are taken without a helper.
constexpr int kHelperFrom = 20000;

}  // namespace

void CvMBulkRecords::Counted(int kind, int n) {
  if (kind == CvMReadTables::kVertices && n >= kHelperFrom && mHelper == nullptr) {
    try {
      mHelper = std::make_unique<Helper>();
      // The reader only reads the file until it stops the helper: the
      // pools are the helper's meanwhile.
      const bool started = mHelper->mTask.Start([this, h = mHelper.get()] {
        const CvPoolsLent lent;
        for (int k = 0; k < CvMReadTables::kKinds; ++k) {
          {
            std::unique_lock<std::mutex> hold(h->mLock);
            h->mWake.wait(hold, [&] { return h->mStop || h->mCounted > k; });
            if (h->mCounted <= k) return;
          }
          if (!TakeKind(k)) return;
        }
      });
      // No helper: the slots are taken as the counts come.
      if (!started) mHelper.reset();
    } catch (const std::bad_alloc&) {
      mHelper.reset();
    }
  }
  if (mHelper != nullptr) {
    {
      std::lock_guard<std::mutex> hold(mHelper->mLock);
      mHelper->mCounted = kind + 1;
    }
    mHelper->mWake.notify_one();
  } else if (!mSlotsFailed) {
    TakeKind(kind);
  }
}

// Pool slots for every element of the kind, entered in its table; false
// when memory ran out (the slots of this kind are then given back).
bool CvMBulkRecords::TakeKind(int kind) {
  auto take = [&](auto& table, int n) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(*table.mItems)>>;
    // The table grows once to hold them all.
    if (!table.Reserve(n)) return false;
    for (int i = 0; i < n; ++i) {
      void* slot = T::operator new(sizeof(T));
      if (slot != nullptr && table.Add(static_cast<T*>(slot))) continue;
      T::operator delete(slot);
      for (T* taken : table) T::operator delete(taken);
      table.Clear();
      return false;
    }
    return true;
  };
  const int n = mRuns[kind].mCount;
  bool ok = false;
  if (kind == CvMReadTables::kVertices) ok = take(mTables->mVertices, n);
  if (kind == CvMReadTables::kLines) ok = take(mTables->mLines, n);
  if (kind == CvMReadTables::kFaces) ok = take(mTables->mFaces, n);
  if (ok) mSlotsTaken |= 1u << kind;
  if (!ok) mSlotsFailed = true;
  return ok;
}

void CvMBulkRecords::StopHelper() {
  if (mHelper == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(mHelper->mLock);
    mHelper->mStop = true;
  }
  mHelper->mWake.notify_one();
  mHelper->mTask.Join();
  mHelper.reset();
}

void CvMBulkRecords::ReleaseSlots() {
  if (mTables == nullptr) return;
  auto release = [](auto& table) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(*table.mItems)>>;
    for (T* slot : table) T::operator delete(slot);
    table.Clear();
  };
  if (mSlotsTaken & (1u << CvMReadTables::kVertices)) release(mTables->mVertices);
  if (mSlotsTaken & (1u << CvMReadTables::kLines)) release(mTables->mLines);
  if (mSlotsTaken & (1u << CvMReadTables::kFaces)) release(mTables->mFaces);
  mSlotsTaken = 0;
}

void CvMBulkRecords::TakeCornerBlocks() {
  const size_t n = mRuns[CvMReadTables::kFaces].mCornerUVs;
  if (n == 0) return;
  mCorners = static_cast<void**>(CvHugeTake(n * sizeof(void*), &mCornersHeld));
  if (mCorners == nullptr) CvMThrowOutOfMemory();
  CvMBlockPool& pool = CvMBlockPool::FaceUVPool();
  CvMReserveSlots({{&pool, static_cast<int>(n)}});
  if (!pool.TakeMany(mCorners, n)) CvMThrowOutOfMemory();
  mCornerCount = n;
}

void CvMBulkRecords::ReleaseCornerBlocks() {
  for (size_t i = 0; i < mCornerCount; ++i) CvMBlockPool::FaceUVPool().Release(mCorners[i]);
  mCornerCount = 0;
  CvHugeGiveBack(mCorners, mCornersHeld);
  mCorners = nullptr;
  mCornersHeld = 0;
}

namespace {

// Makes element i of the table in its slot and links it into the list in
// table order.
template <class T, class Make>
T* MakeInList(const CvArray<T*>& table, CvMElementList<T>& list, size_t i, Make&& make) {
  T* e = make(table.mItems[i]);
  e->mPrev = i == 0 ? static_cast<CvMElement*>(&list.mSentinel) : table.mItems[i - 1];
  e->mNext = i + 1 < static_cast<size_t>(table.mCount) ? table.mItems[i + 1] : nullptr;
  return e;
}

}  // namespace

void CvMBulkRecords::Build(CvMReadTables& t, CvMElementList<CvMVertex>& vertices, CvMVertexList* vertexOwner,
                           CvMElementList<CvMLine>& lines, CvMLineList* lineOwner, CvMElementList<CvMFace>& faces,
                           CvMFaceList* faceOwner) {
  const Run& vr = mRuns[CvMReadTables::kVertices];
  const Run& lr = mRuns[CvMReadTables::kLines];
  const Run& fr = mRuns[CvMReadTables::kFaces];
  // Slots for every kind and corner blocks for every face that holds
  // corner coordinates, or none.
  if (mSlotsFailed) {
    ReleaseSlots();
    CvMThrowOutOfMemory();
  }
  // The links for the topology checks, taken while the slots are still the
  // reader's: a failure gives them back with the reader.
  Links links(static_cast<size_t>(vr.mCount), static_cast<size_t>(lr.mCount), static_cast<size_t>(fr.mCount));
  try {
    TakeCornerBlocks();
  } catch (const CvFileError&) {
    ReleaseSlots();
    throw;
  }
  // The lists hold every slot from here on; each slot is made into its
  // element by the pass below, also after a damaged record.
  auto head = [](auto& list, auto& table) {
    list.mSentinel.mNext = table.mCount > 0 ? table.mItems[0] : nullptr;
    list.mCount = table.mCount;
  };
  head(vertices, t.mVertices);
  head(lines, t.mLines);
  head(faces, t.mFaces);
  mAdopted = true;

  const RecordLayout layout(mVersion);
  const bool old = mOld;
  const size_t vc = vr.mStarts.size(), lc = lr.mStarts.size(), fc = fr.mStarts.size();
  const int parts = PartsFor(static_cast<size_t>(vr.mCount) + lr.mCount + fr.mCount);
  std::vector<Found> found(static_cast<size_t>(parts));
  std::atomic<bool> damaged{false};
  // A record a part could not make memory for is no damage of the file.
  std::atomic<bool> outOfMemory{false};
  // Each part takes the next chunk of the three runs no part has taken, so
  // a part whose core is busy with other work takes fewer.
  const size_t chunks = vc + lc + fc;
  std::atomic<size_t> nextChunk{0};
  CvForkJoin(parts, [&](int part, int) {
    // Counted apart from the other parts' (no shared cache line), handed
    // over at the end.
    Found f;
    for (size_t c = nextChunk.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = nextChunk.fetch_add(1, std::memory_order_relaxed)) {
      // Elements [begin, end) of one table, their records from `at` on.
      bool failed = false;
      auto each = [&](const Run& run, size_t chunk, auto&& make, auto&& fill) {
        const size_t begin = chunk * kRunChunk;
        const size_t end = std::min(begin + kRunChunk, static_cast<size_t>(run.mCount));
        size_t at = run.mStarts[chunk];
        size_t i = begin;
        try {
          for (; i < end; ++i) {
            make(i);
            if (!failed) at += fill(i, run.mAt + at);
          }
        } catch (const CvFileError& e) {
          failed = true;
          if (CvIsOutOfMemory(e)) outOfMemory.store(true, std::memory_order_relaxed);
          for (++i; i < end; ++i) make(i);
        }
      };
      if (c < vc) {
        each(
            vr, c,
            [&](size_t i) {
              MakeInList(t.mVertices, vertices, i,
                         [&](CvMVertex* slot) { return ::new (slot) CvMVertex(CvVec3{0.0, 0.0, 0.0}, vertexOwner); });
            },
            [&](size_t i, const uint8_t* bytes) -> size_t {
              CvMVertex& v = *t.mVertices.mItems[i];
              CvMReadIndices ix[5];
              RecordIn r(bytes, old);
              DecodeVertex(r, v, ix);
              CvMVertexResolveIndices(v, ix, t);
              links.SetVertex(i, v, ix);
              NoteVertex(v, f);
              return static_cast<size_t>(layout.Vertex()) + (layout.extended ? r.Int() : 0);
            });
      } else if (c < vc + lc) {
        each(
            lr, c - vc,
            [&](size_t i) {
              MakeInList(t.mLines, lines, i, [&](CvMLine* slot) { return ::new (slot) CvMLine(lineOwner); });
            },
            [&](size_t i, const uint8_t* bytes) -> size_t {
              CvMLine& l = *t.mLines.mItems[i];
              CvMReadIndices ix[10];
              RecordIn r(bytes, old);
              DecodeLine(r, l, ix, layout);
              ResolveLine(l, ix, t, f);
              links.SetLine(i, l, ix);
              return static_cast<size_t>(layout.Line()) + (layout.extended ? r.Int() : 0);
            });
      } else {
        // The corner blocks of this chunk's faces follow those of the
        // chunks before it.
        size_t corner = fr.mCornerUVsBefore[c - vc - lc];
        each(
            fr, c - vc - lc,
            [&](size_t i) {
              MakeInList(t.mFaces, faces, i, [&](CvMFace* slot) {
                CvMFace* face = ::new (slot) CvMFace();
                face->InitWithOwner(faceOwner);
                return face;
              });
            },
            [&](size_t i, const uint8_t* bytes) -> size_t {
              CvMFace& face = *t.mFaces.mItems[i];
              CvMReadIndices ix[2];
              RecordIn r(bytes, old);
              if (DecodeFaceHead(r, ix)) {
                auto* uv = static_cast<CvMCornerUV*>(std::exchange(mCorners[corner++], nullptr));
                for (double(&point)[2] : uv->mUV) {
                  point[0] = r.Double();
                  point[1] = r.Double();
                }
                face.mCornerUV = uv;
              }
              CvMFaceResolveIndices(face, ix, t);
              const bool textured = t.mTexturesDrawn && CvMShaderHasTexturePixels(face.mShader);
              links.SetFace(i, ix[0], textured, face.mCornerUV != nullptr);
              f.textured |= textured;
              return layout.FaceSize(bytes, old);
            });
      }
      if (failed) damaged.store(true, std::memory_order_relaxed);
    }
    found[part] = f;
  });
  // Every corner block is a face's now, unless a damaged record stopped
  // its chunk: the rest go back with the reader.
  if (outOfMemory.load()) CvMThrowOutOfMemory();
  if (damaged.load()) CvThrowDamaged();
  mCornerCount = 0;
  Found all;
  for (const Found& f : found) all.Add(f);
  FinishReadTables(t, all, links);
}
