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
#include <utility>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "core/CvForkJoin.h"
#include "core/CvHugeMem.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvOwned.h"
#include "core/CvMRecords.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"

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
  if (CvMHasExtensions()) file.WriteInt(0);
}

void SkipExtension(CvQFile& file) {
  if (CvMHasExtensions()) CvMSkipBytes(file, CvMReadExtensionLength(file));
}

// One element record put together in memory, in the byte order of the
// stream it is for.
class RecordOut {
 public:
  RecordOut(uint8_t* at, bool oldByteOrder) : mBytes(at), mOld(oldByteOrder) {}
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
    if (CvMHasExtensions()) Int(0);
  }
  size_t Size() const { return mAt; }

 private:
  uint8_t* mBytes;
  size_t mAt = 0;
  bool mOld;
};

// Writes one record that `encode` puts together.
template <class T>
void WriteRecord(CvQFile& file, const T& e, size_t (*encode)(const T&, bool, uint8_t*)) {
  uint8_t bytes[kCvMLargestElementRecord];
  file.WriteBytes(bytes, static_cast<int>(encode(e, file.mOldByteOrder != 0, bytes)));
}

// The fixed bytes of one element record, taken from the stream at once and
// decoded in the stream's byte order.
class RecordIn {
 public:
  RecordIn(CvQFile& file, int n) : mOld(file.mOldByteOrder != 0) { file.ReadBytes(mBytes, n); }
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
  // Reads n more bytes behind those decoded so far (96 in all at most).
  void More(CvQFile& file, int n) { file.ReadBytes(mBytes + mAt, n); }

 private:
  uint8_t mBytes[96];
  int mAt = 0;
  bool mOld;
};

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

size_t CvMVertexEncode(const CvMVertex& v, bool oldByteOrder, uint8_t* out) {
  RecordOut r(out, oldByteOrder);
  r.Int(CvMSaveNumber(&v));
  r.Double(v.mPos.x);
  r.Double(v.mPos.y);
  r.Double(v.mPos.z);
  r.Int(CvMSaveNumber(v.mLine));
  r.Int(CvMSaveNumber(v.mGroup));
  r.Int(v.mLineCount);
  r.Int(static_cast<int>(v.mFlags));
  r.Int(CvMSaveNumber(v.mOnLine));
  r.Int(CvMSaveNumber(v.mPartner));
  r.Int(v.mRingNext == nullptr ? CvMSaveNumber(&v) : CvMSaveNumber(v.mRingNext));
  r.Double(v.mFaceU);
  r.Double(v.mFaceV);
  r.Double(v.mLineParam);
  r.EmptyExtension();
  return r.Size();
}

void CvMVertexWrite(CvQFile& file, const CvMVertex& v) { WriteRecord(file, v, CvMVertexEncode); }

void CvMVertexRead(CvQFile& file, CvMVertex& v, CvMReadIndices* ix) {
  const bool extended = CvMHasExtensions();
  RecordIn r(file, kCvMVertexRecordSize + (extended ? 4 : 0));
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
  v.mLineParam = r.Double();
  if (extended) CvMSkipBytes(file, r.Int());
}

void CvMVertexResolveIndices(CvMVertex& v, const CvMReadIndices* ix, const CvMReadTables& t) {
  if (v.mLineCount < 0) CvThrowDamaged();
  // Only a vertex without lines may lack its first line.
  v.mLine = v.mLineCount == 0 ? Optional(t.mLines, ix[0]) : Required(t.mLines, ix[0]);
  v.mGroup = ClampedGroup(t.mGroups, ix[1]);
  // The attachment itself is made once the lines are known to be sound.
  v.mOnLine = Optional(t.mLines, ix[2]);
  v.mNextOnLine = nullptr;
  v.mPartner = Optional(t.mVertices, ix[3]);
  v.mRingNext = ix[4] < 0 ? &v : Required(t.mVertices, ix[4]);
}

// ---------------------------------------------------------------------------
// Line

size_t CvMLineEncode(const CvMLine& l, bool oldByteOrder, uint8_t* out) {
  RecordOut r(out, oldByteOrder);
  r.Int(CvMSaveNumber(&l));
  r.Int(CvMSaveNumber(l.mV0));
  r.Int(CvMSaveNumber(l.mV1));
  r.Int(CvMSaveNumber(l.mNextAtV0));
  r.Int(CvMSaveNumber(l.mPrevAtV0));
  r.Int(CvMSaveNumber(l.mPrevAtV1));
  r.Int(CvMSaveNumber(l.mNextAtV1));
  r.Int(CvMSaveNumber(l.mFaceA));
  r.Int(CvMSaveNumber(l.mFaceB));
  r.Int(CvMSaveNumber(l.mGroup));
  // The temporary mark of the tools is never stored: a reader takes it for
  // a damaged file.
  r.Int(static_cast<int>(l.mFlags & ~static_cast<uint32_t>(kCvLineTempMark)));
  r.Int(l.mRefItem == nullptr ? -1 : CvMSaveNumber(l.mRefItem->mFace));
  r.Int(l.mSideWord);
  if (gGlobals.mFileVersion < 0) r.Int((l.mColor[0] << 16) | (l.mColor[1] << 8) | l.mColor[2]);
  r.EmptyExtension();
  return r.Size();
}

void CvMLineWrite(CvQFile& file, const CvMLine& l) { WriteRecord(file, l, CvMLineEncode); }

void CvMLineRead(CvQFile& file, CvMLine& l, CvMReadIndices* ix) {
  const bool extended = CvMHasExtensions();
  const bool coloured = gGlobals.mFileVersion < 0;
  RecordIn r(file, kCvMLineRecordSize + (coloured ? 4 : 0) + (extended ? 4 : 0));
  r.Int();  // its own number
  for (int i = 0; i < 9; ++i) ix[i] = r.Int();
  l.mFlags = static_cast<uint32_t>(r.Int());
  ix[9] = r.Int();
  l.mSideWord = r.Int();
  if (l.mFlags & kCvLineTempMark) CvThrowDamaged();
  if (coloured) {
    const uint32_t c = static_cast<uint32_t>(r.Int());
    l.mColor[0] = static_cast<uint8_t>(c >> 16);
    l.mColor[1] = static_cast<uint8_t>(c >> 8);
    l.mColor[2] = static_cast<uint8_t>(c);
  } else {
    l.mColor[0] = l.mColor[1] = l.mColor[2] = 0;
  }
  // Older versions had no display width: every line was drawn one pixel wide.
  if (gGlobals.mFileVersion >= -1 && l.GetWidth() == 0) l.mFlags |= 1u << 16;
  if (extended) CvMSkipBytes(file, r.Int());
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
  l.mGroup = ClampedGroup(t.mGroups, ix[8]);
  // The reference item itself is made after the checks.
  Optional(t.mFaces, ix[9]);
  l.mRefItem = nullptr;
  l.mAttached = nullptr;
}

// ---------------------------------------------------------------------------
// Face

size_t CvMFaceEncode(const CvMFace& f, bool oldByteOrder, uint8_t* out) {
  CvMVertex* corners[3];
  CvMLine* lines[3];
  f.GetCorners(corners);
  f.GetLines(lines);
  RecordOut r(out, oldByteOrder);
  r.Int(CvMSaveNumber(&f));
  for (CvMVertex* c : corners) r.Int(CvMSaveNumber(c));
  for (CvMLine* l : lines) r.Int(CvMSaveNumber(l));
  r.Int(f.mShader == nullptr ? 0 : CvMSaveNumber(f.mShader));
  const bool textured = CvMShaderIsTextured(f.mShader);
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
  // Its own number, its corners and its second and third lines are not
  // kept: the first line and the winding give them.
  const int tail = 4 + (CvMHasExtensions() ? 4 : 0);
  RecordIn r(file, 36);
  for (int i = 0; i < 4; ++i) r.Int();
  ix[0] = r.Int();
  r.Int();
  r.Int();
  ix[1] = r.Int();
  const int hasUV = r.Int();
  if (hasUV != 0) {
    r.More(file, 48 + tail);
    double uv[6];
    for (double& d : uv) d = r.Double();
    if (!f.SetCornerUVs(uv)) CvMThrowOutOfMemory();
  } else {
    r.More(file, tail);
  }
  r.Int();
  if (tail == 8) CvMSkipBytes(file, r.Int());
}

void CvMFaceResolveIndices(CvMFace& f, const CvMReadIndices* ix, const CvMReadTables& t) {
  if (t.mShaders.mCount == 0) CvThrowDamaged();
  f.mFirstLine = Required(t.mLines, ix[0]);
  const int m = std::clamp(ix[1], 0, t.mShaders.mCount - 1);
  f.mShader = t.mShaders.mItems[m];
  if (CvMShaderIsTextured(f.mShader) && f.mCornerUV == nullptr) CvThrowDamaged();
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
int WriteRecordsInRuns(CvQFile& file, const CvMElementList<T>& list, size_t (*encode)(const T&, bool, uint8_t*)) {
  const bool old = file.mOldByteOrder != 0;
  std::unique_ptr<const T*[]> run(new (std::nothrow) const T*[kRunLength]);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kRunLength * kCvMLargestElementRecord]);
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
    const int parts = count < kRunSplitFrom ? 1 : std::min(kMaxParts, CvWorkerCount());
    CvForkJoin(parts, [&](int part, int of) {
      const size_t begin = CvSlice(count, part, of), end = CvSlice(count, part + 1, of);
      uint8_t* out = bytes.get() + begin * kCvMLargestElementRecord;
      size_t at = 0;
      for (size_t i = begin; i < end; ++i) at += encode(*run[i], old, out + at);
      used[part] = at;
    });
    for (int part = 0; part < parts; ++part) {
      const size_t begin = CvSlice(count, part, parts);
      file.WriteBytes(bytes.get() + begin * kCvMLargestElementRecord, static_cast<int>(used[part]));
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
// The whole mesh

namespace {

bool HasEnd(const CvMLine* l, const CvMVertex* v) { return l->mV0 == v || l->mV1 == v; }

// The wing of `w` at `end` that should lead back to the line that names w as
// its next (next = true) or previous wing there.
const CvMLine* BackWing(const CvMLine* w, const CvMVertex* end, bool next) {
  if (w->mV0 == end) return next ? w->mPrevAtV0 : w->mNextAtV0;
  return next ? w->mPrevAtV1 : w->mNextAtV1;
}

// Every wing of a line at an end leads to a line with that end whose
// opposite wing there leads back, and a line is its own next wing at an end
// exactly when it is its own previous one. So "next around the end" is a
// permutation of the (line, end) pairs whose inverse is "previous".
// Answers whether the slice holds a diagonal between two faces, one of them
// textured, where a face lacks corner coordinates (while textures are drawn).
bool CheckLines(const CvMReadTables& t, size_t begin, size_t end, bool textureMode) {
  bool unjoinable = false;
  for (size_t i = begin; i < end; ++i) {
    const CvMLine* l = t.mLines.mItems[i];
    if (l->mV0 == l->mV1) CvThrowDamaged();
    if (l->mFaceA != nullptr && l->mFaceA == l->mFaceB) CvThrowDamaged();
    if ((l->mNextAtV0 == l) != (l->mPrevAtV0 == l) || (l->mNextAtV1 == l) != (l->mPrevAtV1 == l)) CvThrowDamaged();
    struct Wing {
      const CvMLine* line;
      const CvMVertex* end;
      bool next;
    };
    const Wing wings[4] = {
        {l->mNextAtV0, l->mV0, true}, {l->mPrevAtV0, l->mV0, false}, {l->mPrevAtV1, l->mV1, false},
        {l->mNextAtV1, l->mV1, true}};
    for (const Wing& w : wings) {
      if (w.line == l) continue;
      if (!HasEnd(w.line, w.end) || BackWing(w.line, w.end, w.next) != l) CvThrowDamaged();
    }
    if (textureMode && (l->mFlags & kCvLineDiagonal) && l->mFaceA != nullptr && l->mFaceB != nullptr) {
      const bool textured = CvMShaderIsTextured(l->mFaceA->mShader) || CvMShaderIsTextured(l->mFaceB->mShader);
      unjoinable |= textured && (l->mFaceA->mCornerUV == nullptr || l->mFaceB->mCornerUV == nullptr);
    }
  }
  return unjoinable;
}

// Every fan closes after the vertex's line count, through lines that have
// the vertex as an end, and the counts add up to two per line. Since the
// walks follow the permutation CheckLines proved, a fan that closes visits
// each of its (line, end) pairs once and no pair belongs to two fans (each
// pair names its vertex): every line lies in the fan of both its ends
// exactly once. The total is checked by the caller.
void CheckFans(const CvMReadTables& t, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const CvMVertex* v = t.mVertices.mItems[i];
    if (v->mLine == nullptr) continue;
    const CvMLine* l = v->mLine;
    int n = 0;
    do {
      if (!HasEnd(l, v)) CvThrowDamaged();
      l = l->mV0 == v ? l->mNextAtV0 : l->mNextAtV1;
      ++n;
    } while (l != v->mLine && n < v->mLineCount);
    if (l != v->mLine || n != v->mLineCount) CvThrowDamaged();
  }
}

// Each face winds through three lines that all name it, with three distinct
// corners. That no other line names a face is checked by the caller, by
// the count of faced sides.
void CheckFaces(const CvMReadTables& t, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const CvMFace* f = t.mFaces.mItems[i];
    const CvMVertex* corners[3];
    const CvMVertex* farEnds[3];
    const CvMLine* l = f->mFirstLine;
    for (int k = 0; k < 3; ++k) {
      if (l->mFaceA == f) {
        corners[k] = l->mV0;
        farEnds[k] = l->mV1;
        l = l->mPrevAtV1;
      } else if (l->mFaceB == f) {
        corners[k] = l->mV1;
        farEnds[k] = l->mV0;
        l = l->mPrevAtV0;
      } else {
        CvThrowDamaged();
      }
    }
    if (l != f->mFirstLine) CvThrowDamaged();
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) CvThrowDamaged();
    // Each line of the winding ends where the next one starts.
    for (int k = 0; k < 3; ++k) {
      if (farEnds[k] != corners[(k + 1) % 3]) CvThrowDamaged();
    }
  }
}

// Rings of linked copies are cycles: every vertex is the ring successor of
// exactly one vertex (scratch mark: the number of predecessors). Copies of
// one point are few; the ring walks of the mesh code take a ring of more
// than kMaxRing members for a broken one, and so does the reader.
constexpr int kMaxRing = 1000;

bool CheckRings(const CvMReadTables& t) {
  bool shared = false;
  for (CvMVertex* v : t.mVertices) {
    v->mMark = 0;
    shared |= v->mRingNext != v;
  }
  // A ring of one points to itself: nothing more to check.
  if (!shared) return false;
  for (const CvMVertex* v : t.mVertices) ++v->mRingNext->mMark;
  for (CvMVertex* v : t.mVertices) {
    if (v->mMark != 1) CvThrowDamaged();
  }
  // Each cycle once: mark 2 on its members after the walk.
  for (CvMVertex* v : t.mVertices) {
    if (v->mMark == 2) continue;
    int n = 0;
    CvMVertex* m = v;
    do {
      m->mMark = 2;
      m = m->mRingNext;
      if (++n > kMaxRing) CvThrowDamaged();
    } while (m != v);
  }
  for (CvMVertex* v : t.mVertices) v->mMark = 0;
  return true;
}

// Parent chains of group elements end: marks 1 on the chain being walked,
// 2 when known to end.
void CheckGroupParents(const CvMReadTables& t) {
  for (CvMGroup* g : t.mGroups) g->mMark = 0;
  for (CvMGroup* g : t.mGroups) {
    CvMGroup* p = g;
    while (p != nullptr && p->mMark == 0) {
      p->mMark = 1;
      p = p->mParentGroup;
    }
    if (p != nullptr && p->mMark == 1) CvThrowDamaged();
    for (p = g; p != nullptr && p->mMark == 1; p = p->mParentGroup) p->mMark = 2;
  }
  for (CvMGroup* g : t.mGroups) g->mMark = 0;
}

struct Attachment {
  int mLine;
  double mKey;
  int mOrder;
  CvMVertex* mVertex;
};

// The same order as attaching one vertex after the other in file order: by
// parameter, equal parameters in file order. A parameter that is not a
// number sorts last, so the order stays strict.
void AttachVertices(const CvMReadTables& t) {
  int n = 0;
  for (const CvMVertex* v : t.mVertices) n += v->mOnLine != nullptr;
  if (n == 0) return;
  CvMallocPtr<Attachment[]> block = CvMallocArray<Attachment>(static_cast<size_t>(n));
  if (block == nullptr) CvMThrowOutOfMemory();
  Attachment* list = block.get();
  for (int i = 0; i < t.mLines.mCount; ++i) t.mLines.mItems[i]->mMark = i;
  int k = 0;
  for (int i = 0; i < t.mVertices.mCount; ++i) {
    CvMVertex* v = t.mVertices.mItems[i];
    if (v->mOnLine == nullptr) continue;
    const double p = v->mLineParam;
    list[k++] = {static_cast<int>(v->mOnLine->mMark), std::isnan(p) ? std::numeric_limits<double>::infinity() : p, i,
                 v};
  }
  std::sort(list, list + n, [](const Attachment& a, const Attachment& b) {
    if (a.mLine != b.mLine) return a.mLine < b.mLine;
    if (a.mKey != b.mKey) return a.mKey < b.mKey;
    return a.mOrder < b.mOrder;
  });
  for (int i = 0; i < n; ++i) {
    CvMVertex* v = list[i].mVertex;
    const bool first = i == 0 || list[i - 1].mLine != list[i].mLine;
    const bool last = i + 1 == n || list[i + 1].mLine != list[i].mLine;
    if (first) v->mOnLine->mAttached = v;
    v->mNextOnLine = last ? nullptr : list[i + 1].mVertex;
  }
  for (CvMLine* l : t.mLines) l->mMark = 0;
}

}  // namespace

namespace {

// Below this many elements a mesh is read on the calling thread alone.
constexpr size_t kSplitFrom = 50000;

// Runs check(part, begin, end) over slices of [0, n) on a few threads; a
// damaged file that any slice finds is thrown once all are done.
template <class Check>
void InSlices(size_t n, Check&& check) {
  const int parts = n < kSplitFrom ? 1 : CvWorkerCount();
  std::atomic<bool> damaged{false};
  CvForkJoin(parts, [&](int part, int count) {
    try {
      check(part, CvSlice(n, part, count), CvSlice(n, part + 1, count));
    } catch (const CvFileError&) {
      damaged.store(true, std::memory_order_relaxed);
    }
  });
  if (damaged.load()) CvThrowDamaged();
}

}  // namespace

void CvMResolveReadTables(CvMReadTables& t) {
  using K = CvMReadTables::Kind;
  // Numbers to links: each element's own fields, so the slices of one
  // table never meet. Every link is resolved before any is followed.
  const size_t nv = static_cast<size_t>(t.mVertices.mCount);
  const size_t nl = static_cast<size_t>(t.mLines.mCount);
  const size_t nf = static_cast<size_t>(t.mFaces.mCount);
  // Per slice: the line ends the vertices claim, the faced sides of the
  // lines, a textured face, a diagonal line without two faces.
  struct Found {
    int64_t lineEnds = 0;
    int64_t sides = 0;
    bool textured = false;
    bool looseDiagonal = false;
  };
  Found found[4];
  InSlices(nv + nl + nf, [&](int part, size_t begin, size_t end) {
    Found& f = found[part];
    for (size_t i = begin; i < std::min(end, nv); ++i) {
      CvMVertex& v = *t.mVertices.mItems[i];
      CvMVertexResolveIndices(v, t.Indices(K::kVertices, static_cast<int>(i)), t);
      f.lineEnds += v.mLineCount;
    }
    for (size_t i = std::max(begin, nv); i < std::min(end, nv + nl); ++i) {
      const int k = static_cast<int>(i - nv);
      CvMLine& l = *t.mLines.mItems[k];
      CvMLineResolveIndices(l, t.Indices(K::kLines, k), t);
      f.sides += (l.mFaceA != nullptr) + (l.mFaceB != nullptr);
      f.looseDiagonal |= (l.mFlags & kCvLineDiagonal) != 0 && (l.mFaceA == nullptr || l.mFaceB == nullptr);
    }
    for (size_t i = std::max(begin, nv + nl); i < end; ++i) {
      const int k = static_cast<int>(i - nv - nl);
      CvMFace& face = *t.mFaces.mItems[k];
      CvMFaceResolveIndices(face, t.Indices(K::kFaces, k), t);
      f.textured |= CvMShaderIsTextured(face.mShader);
    }
  });
  for (CvMGroup* g : t.mGroups) CvMGroupResolveIndices(*g, t);

  // The topology: these checks only read, so they share the slices too.
  Found all;
  for (const Found& f : found) {
    all.lineEnds += f.lineEnds;
    all.sides += f.sides;
    all.textured |= f.textured;
    all.looseDiagonal |= f.looseDiagonal;
  }
  if (all.lineEnds != 2 * static_cast<int64_t>(nl)) CvThrowDamaged();
  if (all.sides != 3 * static_cast<int64_t>(nf)) CvThrowDamaged();
  const bool textureMode = gGlobals.mDrawTextureMode != 0;
  bool unjoinable[4] = {};
  InSlices(nl, [&](int part, size_t begin, size_t end) { unjoinable[part] = CheckLines(t, begin, end, textureMode); });
  InSlices(nv, [&](int, size_t begin, size_t end) { CheckFans(t, begin, end); });
  InSlices(nf, [&](int, size_t begin, size_t end) { CheckFaces(t, begin, end); });
  t.mSharedRings = CheckRings(t);
  CheckGroupParents(t);
  t.mLooseDiagonals = all.looseDiagonal;
  t.mTexturedFaces = all.textured;
  t.mUnjoinableDiagonals = std::find(std::begin(unjoinable), std::end(unjoinable), true) != std::end(unjoinable);

  AttachVertices(t);
  for (int i = 0; i < t.mLines.mCount; ++i) {
    const int face = t.Indices(CvMReadTables::kLines, i)[9];
    if (face >= 0 && !t.mFaces.mItems[face]->AddLineRef(t.mLines.mItems[i], nullptr)) CvMThrowOutOfMemory();
  }
  t.ReleaseIndices();
}
