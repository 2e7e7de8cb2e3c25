// Morph bases, morph targets and the document's list of targets.
//
// A morph library is a named region of one or more meshes with a remembered
// base shape. Each mesh of the library holds one base (CvMMorphBase) in its
// list of bases, newest first; the document holds the library's targets
// (CvMMorph) in its target list, each with one displacement per entry of
// the whole library. Both are elements (mark, undo state, copy link, list
// links) and leave the destroyed mark behind.
//
// A base's entries name the vertices of the region with their base
// positions in the base's frame; the frame follows every transform the mesh
// applies to its vertices, and the saved frame is the frame before the
// mesh's running edit, exchanged on undo.
//
// Records (big-endian ints and doubles, names 256 raw bytes):
//   base:   name, box max, box min, empty flag, n, n x (index, vertex number,
//           3 reserved doubles, base position), entry total, has material,
//           [material], frame, trailing count 20, texture offset, order;
//           472 + 56 n bytes plus the material record.
//   target: library, name, n, n displacements, has material, [material],
//           rate, trailing count 20, has texture shift, shift;
//           552 + 24 n bytes plus the material record.
// Readers throw CvFileError on damage: every count is bounded by the bytes
// the stream still holds, trailing blocks by what they announce.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CvArray.h"
#include "core/CvMElement.h"
#include "core/CvMUtils.h"

class CvMShader;
class CvMVertex;
class CvQFile;

inline constexpr int kCvMorphNameSize = 256;
inline constexpr int kCvMorphBaseFixedSize = 472;
inline constexpr int kCvMorphEntrySize = 56;
inline constexpr int kCvMorphTargetFixedSize = 552;
inline constexpr int kCvMorphDisplacementSize = 24;
// An entry total past this is not one a file of this system holds.
inline constexpr int kCvMorphMaxEntryTotal = 1 << 26;

// Copies a name into a 256-byte field, cut so that it ends with a zero.
void CvMorphCopyName(char* field, const char* name);

// What a slider move of the morph window (anim/) keeps of a base's last
// move for the next one; it goes with the base.
class CvMMorphMoveMemo {
 public:
  virtual ~CvMMorphMoveMemo() = default;
};

// One vertex of a base (64 bytes).
struct CvMMorphEntry {
  int32_t mVertexIndex = 0;       // index within the whole library
  CvMVertex* mVertex = nullptr;   // null once the vertex was removed
  CvVec3 mReserved{0, 0, 0};
  CvVec3 mBasePosition{0, 0, 0};  // in the base's frame
  int32_t mVertexNumber = 0;      // only while reading
  int32_t mReservedInt = 0;
};

class CvMMorphBase : public CvMElement {
 public:
  CvMMorphBase();
  ~CvMMorphBase();

  void SetOrder(int order) { mOrder = order; }
  int GetOrder() const { return mOrder; }
  void SetEntryTotal(int total) { mEntryTotal = total; }
  int GetEntryTotal() const { return mEntryTotal; }
  void SetName(const char* name) { CvMorphCopyName(mName, name); }
  const char* GetName() const { return mName; }
  void SetBox(const CvBox& box) { mBox = box; }
  // Exact, case-sensitive.
  bool IsNamed(const char* name) const;

  int GetEntryCount() const { return mEntries.mCount; }
  // False (out of memory set) when the entry list cannot grow.
  bool AddEntry(int vertexIndex, CvMVertex* vertex, const CvVec3& position);
  void GetEntry(int i, int* outIndex, CvMVertex** outVertex, CvVec3* outPosition) const;
  void SetEntry(int i, int index, CvMVertex* vertex, const CvVec3& position);
  // Keeps a copy of the material (none clears it).
  void SetMaterial(const CvMShader* material);
  CvMShader* GetMaterial() const { return mMaterial; }

  // Names, entries, entry total, a clone of the material copy, the three
  // frames and the texture offset; the library order is not copied.
  void CopyTo(CvMMorphBase* target) const;
  // A new base with the same contents; this base's copy link names it.
  CvMMorphBase* Clone();
  // After a mesh copy: each entry's vertex becomes that vertex's copy.
  void RemapVertices();
  // The frame is followed by m.
  void Transform(const CvMatrix& m);
  void UpdateInverse();
  // Through the frame (stored to mesh coordinates) or its inverse; vectors
  // ignore the translation. The inverse is the one UpdateInverse made.
  CvVec3 PointToWorld(const CvVec3& p) const;
  CvVec3 PointToLocal(const CvVec3& p) const;
  CvVec3 VectorToWorld(const CvVec3& v) const;
  CvVec3 VectorToLocal(const CvVec3& v) const;
  void SaveTransform() { mSavedFrame = mFrame; }
  void SwapTransform();
  void GetTextureOffset(double* du, double* dv) const {
    *du = mTextureOffset[0];
    *dv = mTextureOffset[1];
  }
  void SetTextureOffset(double du, double dv) {
    mTextureOffset[0] = du;
    mTextureOffset[1] = dv;
  }

  // With sizeOut the record's byte count in `file` goes there and nothing
  // is written (file may then be null for a base without material).
  // Entry vertices are written as their running numbers (-1 without one).
  void Write(CvQFile* file, int* sizeOut) const;
  void Read(CvQFile& file);
  // Each entry's vertex becomes the vertex with its stored number, or none
  // when the number is outside the array.
  void ResolveVertices(const CvArray<CvMVertex*>& vertices);

  char mName[kCvMorphNameSize] = {};
  CvBox mBox{{0, 0, 0}, {0, 0, 0}, 1};
  CvArray<CvMMorphEntry> mEntries{5};
  int32_t mEntryTotal = 0;
  CvMShader* mMaterial = nullptr;  // owned copy
  CvMatrix mFrame;
  CvMatrix mInverseFrame;
  CvMatrix mSavedFrame;
  double mTextureOffset[2] = {0.0, 0.0};
  int32_t mOrder = -1;
  // The mesh's geometry count (mGeometryTick) at which every normal of the
  // mesh was last worked out as UpdateNormals gives it: while the two are
  // equal, no vertex, line or face of the mesh changed since. Neither
  // copied nor stored.
  uint64_t mNormalsTick = UINT64_MAX;
  CvMMorphMoveMemo* mMoveMemo = nullptr;  // owned; not copied
};

// The mesh's list of bases: a count, the sentinel base and a trailing int.
class CvMMorphBaseList final : public CvMElementList<CvMMorphBase> {
 public:
  int32_t mSpare = 0;
};

// One target of a library.
class CvMMorph : public CvMElement {
 public:
  CvMMorph() = default;
  ~CvMMorph();

  void SetTargetName(const char* name) { CvMorphCopyName(mTargetName, name); }
  void SetName(const char* library) { CvMorphCopyName(mLibraryName, library); }
  const char* GetTargetName() const { return mTargetName; }
  const char* GetLibraryName() const { return mLibraryName; }
  // n zero vectors; false (out of memory set) when they cannot be had.
  bool ResizeDisplacements(int n);
  int GetDisplacementCount() const { return mDisplacements ? static_cast<int>(mDisplacements->size()) : 0; }
  // An index outside the list is an internal consistency failure (error
  // state set, nothing stored).
  void SetDisplacement(int i, const CvVec3& v);
  // Zero outside the list.
  void GetDisplacement(CvVec3* out, int i) const;
  // Keeps a copy of the material (none clears it).
  void SetMaterial(const CvMShader* material);
  CvMShader* GetMaterial() const { return mMaterial; }
  void SetRate(double rate) { mRate = rate; }
  double GetRate() const { return mRate; }
  void SetHasTextureShift(int on) { mHasTextureShift = on != 0 ? 1 : 0; }
  int HasTextureShift() const { return mHasTextureShift; }
  void SetTextureShift(double du, double dv) {
    mTextureShift[0] = du;
    mTextureShift[1] = dv;
  }
  void GetTextureShift(double* du, double* dv) const {
    *du = mTextureShift[0];
    *dv = mTextureShift[1];
  }

  // With sizeOut the record's byte count in `file` goes there and nothing
  // is written (file may then be null for a target without material).
  void Write(CvQFile* file, int* sizeOut) const;
  void Read(CvQFile& file);
  // Names, displacements, a clone of the material, rate and texture shift.
  void CopyTo(CvMMorph* target) const;
  // A new target with the same contents; this target's copy link names it.
  CvMMorph* Clone();

  char mLibraryName[kCvMorphNameSize] = {};
  char mTargetName[kCvMorphNameSize] = {};
  // Shared with the copies the undo snapshots keep (a slider move copies
  // every target of the document); the first write after a copy makes this
  // target's own.
  std::shared_ptr<std::vector<CvVec3>> mDisplacements;
  CvMShader* mMaterial = nullptr;  // owned copy
  double mRate = 0.0;
  int32_t mHasTextureShift = 0;
  double mTextureShift[2] = {0.0, 0.0};
};

// Targets doubly linked through their element links, in list order, after
// an embedded head node. The list owns its targets.
class CvMMorphList {
 public:
  CvMMorphList() = default;
  CvMMorphList(const CvMMorphList&) = delete;
  CvMMorphList& operator=(const CvMMorphList&) = delete;
  ~CvMMorphList() { Clear(); }

  CvMMorph* First() const { return static_cast<CvMMorph*>(mHead.mNext); }
  static CvMMorph* Next(const CvMMorph* m) { return static_cast<CvMMorph*>(m->mNext); }
  CvMMorph* Last() const;
  // The number of targets, by walking.
  int Count() const;
  void PushFront(CvMMorph* m);
  void Append(CvMMorph* m);
  // Links m in after `after` (the head when null).
  void InsertAfter(CvMMorph* after, CvMMorph* m);
  // Unlinks m; the caller owns it then.
  void Unlink(CvMMorph* m);
  // Deletes every target.
  void Clear();

  // Range-for over the targets; the list must not change during the walk.
  using Iterator = CvMElementIterator<CvMMorph>;
  Iterator begin() const { return Iterator(mHead.mNext); }
  Iterator end() const { return Iterator(nullptr); }

  int32_t mCount = 0;
  CvMMorph mHead;
  int32_t mSpare = 0;
};
