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
#include <cmath>
#include <utility>
#include <cstdlib>
#include <limits>
#include <new>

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

void CvMVertexWrite(CvQFile& file, const CvMVertex& v) {
  file.WriteInt(CvMSaveNumber(&v));
  file.WriteDouble(v.mPos.x);
  file.WriteDouble(v.mPos.y);
  file.WriteDouble(v.mPos.z);
  file.WriteInt(CvMSaveNumber(v.mLine));
  file.WriteInt(CvMSaveNumber(v.mGroup));
  file.WriteInt(v.mLineCount);
  file.WriteInt(static_cast<int>(v.mFlags));
  file.WriteInt(CvMSaveNumber(v.mOnLine));
  file.WriteInt(CvMSaveNumber(v.mPartner));
  file.WriteInt(v.mRingNext == nullptr ? CvMSaveNumber(&v) : CvMSaveNumber(v.mRingNext));
  file.WriteDouble(v.mFaceU);
  file.WriteDouble(v.mFaceV);
  file.WriteDouble(v.mLineParam);
  WriteEmptyExtension(file);
}

void CvMVertexRead(CvQFile& file, CvMVertex& v, CvMReadIndices* ix) {
  int number, flags;
  file.ReadInt(number);
  file.ReadDouble(v.mPos.x);
  file.ReadDouble(v.mPos.y);
  file.ReadDouble(v.mPos.z);
  file.ReadInt(ix[0]);
  file.ReadInt(ix[1]);
  file.ReadInt(v.mLineCount);
  file.ReadInt(flags);
  v.mFlags = static_cast<uint32_t>(flags);
  file.ReadInt(ix[2]);
  file.ReadInt(ix[3]);
  file.ReadInt(ix[4]);
  file.ReadDouble(v.mFaceU);
  file.ReadDouble(v.mFaceV);
  file.ReadDouble(v.mLineParam);
  SkipExtension(file);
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

void CvMLineWrite(CvQFile& file, const CvMLine& l) {
  file.WriteInt(CvMSaveNumber(&l));
  file.WriteInt(CvMSaveNumber(l.mV0));
  file.WriteInt(CvMSaveNumber(l.mV1));
  file.WriteInt(CvMSaveNumber(l.mNextAtV0));
  file.WriteInt(CvMSaveNumber(l.mPrevAtV0));
  file.WriteInt(CvMSaveNumber(l.mPrevAtV1));
  file.WriteInt(CvMSaveNumber(l.mNextAtV1));
  file.WriteInt(CvMSaveNumber(l.mFaceA));
  file.WriteInt(CvMSaveNumber(l.mFaceB));
  file.WriteInt(CvMSaveNumber(l.mGroup));
  // The temporary mark of the tools is never stored: a reader takes it for
  // a damaged file.
  file.WriteInt(static_cast<int>(l.mFlags & ~static_cast<uint32_t>(kCvLineTempMark)));
  file.WriteInt(l.mRefItem == nullptr ? -1 : CvMSaveNumber(l.mRefItem->mFace));
  file.WriteInt(l.mSideWord);
  if (gGlobals.mFileVersion < 0) file.WriteInt((l.mColor[0] << 16) | (l.mColor[1] << 8) | l.mColor[2]);
  WriteEmptyExtension(file);
}

void CvMLineRead(CvQFile& file, CvMLine& l, CvMReadIndices* ix) {
  int number, flags;
  file.ReadInt(number);
  for (int i = 0; i < 9; ++i) file.ReadInt(ix[i]);
  file.ReadInt(flags);
  l.mFlags = static_cast<uint32_t>(flags);
  file.ReadInt(ix[9]);
  file.ReadInt(l.mSideWord);
  if (l.mFlags & kCvLineTempMark) CvThrowDamaged();
  if (gGlobals.mFileVersion < 0) {
    int colour;
    file.ReadInt(colour);
    const uint32_t c = static_cast<uint32_t>(colour);
    l.mColor[0] = static_cast<uint8_t>(c >> 16);
    l.mColor[1] = static_cast<uint8_t>(c >> 8);
    l.mColor[2] = static_cast<uint8_t>(c);
  } else {
    l.mColor[0] = l.mColor[1] = l.mColor[2] = 0;
  }
  // Older versions had no display width: every line was drawn one pixel wide.
  if (gGlobals.mFileVersion >= -1 && l.GetWidth() == 0) l.mFlags |= 1u << 16;
  SkipExtension(file);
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

void CvMFaceWrite(CvQFile& file, const CvMFace& f) {
  CvMVertex* corners[3];
  CvMLine* lines[3];
  f.GetCorners(corners);
  f.GetLines(lines);
  file.WriteInt(CvMSaveNumber(&f));
  for (CvMVertex* c : corners) file.WriteInt(CvMSaveNumber(c));
  for (CvMLine* l : lines) file.WriteInt(CvMSaveNumber(l));
  file.WriteInt(f.mShader == nullptr ? 0 : CvMSaveNumber(f.mShader));
  const bool textured = CvMShaderIsTextured(f.mShader);
  file.WriteInt(textured ? 1 : 0);
  if (textured) {
    // A textured face without its block still gets one, so that the file
    // reads back: every corner at (0, 0).
    for (int i = 0; i < 3; ++i) {
      file.WriteDouble(f.mCornerUV == nullptr ? 0.0 : f.mCornerUV->mUV[i][0]);
      file.WriteDouble(f.mCornerUV == nullptr ? 0.0 : f.mCornerUV->mUV[i][1]);
    }
  }
  file.WriteInt(0);
  WriteEmptyExtension(file);
}

void CvMFaceRead(CvQFile& file, CvMFace& f, CvMReadIndices* ix) {
  int ignored, hasUV;
  file.ReadInt(ignored);
  for (int i = 0; i < 3; ++i) file.ReadInt(ignored);
  file.ReadInt(ix[0]);
  file.ReadInt(ignored);
  file.ReadInt(ignored);
  file.ReadInt(ix[1]);
  file.ReadInt(hasUV);
  if (hasUV != 0) {
    double uv[6];
    for (double& d : uv) file.ReadDouble(d);
    if (!f.SetCornerUVs(uv)) CvMThrowOutOfMemory();
  }
  file.ReadInt(ignored);
  SkipExtension(file);
}

void CvMFaceResolveIndices(CvMFace& f, const CvMReadIndices* ix, const CvMReadTables& t) {
  if (t.mShaders.mCount == 0) CvThrowDamaged();
  f.mFirstLine = Required(t.mLines, ix[0]);
  const int m = std::clamp(ix[1], 0, t.mShaders.mCount - 1);
  f.mShader = t.mShaders.mItems[m];
  if (CvMShaderIsTextured(f.mShader) && f.mCornerUV == nullptr) CvThrowDamaged();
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

void CheckLines(const CvMReadTables& t) {
  for (const CvMLine* l : t.mLines) {
    if (l->mV0 == l->mV1) CvThrowDamaged();
    if (l->mFaceA != nullptr && l->mFaceA == l->mFaceB) CvThrowDamaged();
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
  }
}

// Every line lies in the fan of both its ends exactly once, and every fan
// closes after the vertex's line count. Bit 0 of a line's scratch mark is
// its visit from its start, bit 1 from its end.
void CheckFans(const CvMReadTables& t) {
  int64_t total = 0;
  for (const CvMVertex* v : t.mVertices) total += v->mLineCount;
  if (total != 2 * static_cast<int64_t>(t.mLines.mCount)) CvThrowDamaged();
  for (CvMLine* l : t.mLines) l->mMark = 0;
  for (const CvMVertex* v : t.mVertices) {
    if (v->mLine == nullptr) continue;
    CvMLine* l = v->mLine;
    int n = 0;
    do {
      if (!HasEnd(l, v)) CvThrowDamaged();
      const int64_t bit = l->mV0 == v ? 1 : 2;
      if (l->mMark & bit) CvThrowDamaged();
      l->mMark |= bit;
      l = l->mV0 == v ? l->mNextAtV0 : l->mNextAtV1;
      ++n;
    } while (l != v->mLine && n < v->mLineCount);
    if (l != v->mLine || n != v->mLineCount) CvThrowDamaged();
  }
  for (CvMLine* l : t.mLines) l->mMark = 0;
}

// Each face winds through three lines that all name it, with three distinct
// corners, and no other line names a face.
void CheckFaces(const CvMReadTables& t) {
  int64_t sides = 0;
  for (const CvMLine* l : t.mLines) sides += (l->mFaceA != nullptr) + (l->mFaceB != nullptr);
  if (sides != 3 * static_cast<int64_t>(t.mFaces.mCount)) CvThrowDamaged();
  for (const CvMFace* f : t.mFaces) {
    const CvMVertex* corners[3];
    const CvMVertex* farEnds[3];
    const CvMLine* l = f->mFirstLine;
    for (int i = 0; i < 3; ++i) {
      if (l->mFaceA == f) {
        corners[i] = l->mV0;
        farEnds[i] = l->mV1;
        l = l->mPrevAtV1;
      } else if (l->mFaceB == f) {
        corners[i] = l->mV1;
        farEnds[i] = l->mV0;
        l = l->mPrevAtV0;
      } else {
        CvThrowDamaged();
      }
    }
    if (l != f->mFirstLine) CvThrowDamaged();
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) CvThrowDamaged();
    // Each line of the winding ends where the next one starts.
    for (int i = 0; i < 3; ++i) {
      if (farEnds[i] != corners[(i + 1) % 3]) CvThrowDamaged();
    }
  }
}

// Rings of linked copies are cycles: every vertex is the ring successor of
// exactly one vertex (scratch mark: the number of predecessors). Copies of
// one point are few; the ring walks of the mesh code take a ring of more
// than kMaxRing members for a broken one, and so does the reader.
constexpr int kMaxRing = 1000;

void CheckRings(const CvMReadTables& t) {
  for (CvMVertex* v : t.mVertices) v->mMark = 0;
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

void CvMResolveReadTables(CvMReadTables& t) {
  using K = CvMReadTables::Kind;
  for (int i = 0; i < t.mVertices.mCount; ++i) {
    CvMVertexResolveIndices(*t.mVertices.mItems[i], t.Indices(K::kVertices, i), t);
  }
  for (int i = 0; i < t.mLines.mCount; ++i) CvMLineResolveIndices(*t.mLines.mItems[i], t.Indices(K::kLines, i), t);
  for (int i = 0; i < t.mFaces.mCount; ++i) CvMFaceResolveIndices(*t.mFaces.mItems[i], t.Indices(K::kFaces, i), t);
  for (CvMGroup* g : t.mGroups) CvMGroupResolveIndices(*g, t);

  CheckLines(t);
  CheckFans(t);
  CheckFaces(t);
  CheckRings(t);
  CheckGroupParents(t);

  AttachVertices(t);
  for (int i = 0; i < t.mLines.mCount; ++i) {
    const int face = t.Indices(CvMReadTables::kLines, i)[9];
    if (face >= 0 && !t.mFaces.mItems[face]->AddLineRef(t.mLines.mItems[i], nullptr)) CvMThrowOutOfMemory();
  }
  t.ReleaseIndices();
}
