// CvMFace: the triangle of a mesh, and the references to lines drawn inside
// it (CvMFaceLineRef).
//
// A face holds one of its lines (mFirstLine, L0) and finds the rest through
// the winged-edge links. When the face is L0's mFaceA, corner 0 is L0's mV0,
// corner 1 its mV1 and L1 is L0's mPrevAtV1; as L0's mFaceB, corner 0 is
// L0's mV1, corner 1 its mV0 and L1 is L0's mPrevAtV0; L2 follows from L1
// by the same rule. Li joins corner i to corner i + 1. The normal is
// (C1 - C0) x (C2 - C0); seen from where it points the corners run
// counter-clockwise. A quad is two faces sharing a line with flag 0x20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CvMElement.h"
#include "core/CvMLine.h"
#include "core/CvMUtils.h"
#include "core/CvMVertex.h"

class CvMShader;
class CvMFace;
class CvMFaceLineRef;

class CvMFaceList;

// Texture coordinates (u, v) of corners 0, 1, 2, in winding order.
struct CvMCornerUV {
  double mUV[3][2];
};
// Stored normals of corners 0, 1, 2.
struct CvMCornerNormals {
  CvVec3 mNormal[3];
};

class CvMFaceLineRefList;

// The fields few faces set, kept apart so the others go without the room:
// the reference items of the lines drawn inside the face and the stored
// corner normals, both owned by the face. A face makes its record when it
// first sets either and keeps it until it is destroyed, so a block can be
// set aside and put back without a failure in between.
struct CvMFaceSide {
  CvMFaceLineRefList* mLineRefs = nullptr;
  CvMCornerNormals* mCornerNormals = nullptr;
};

// Whether a material holds texture pixels, as a face asks it. The materials
// module installs the real answer; until then no material counts as
// textured (tests put in answers of their own).
struct CvMShaderHooks {
  bool (*mHasTexturePixels)(const CvMShader*) = nullptr;
};
inline CvMShaderHooks gCvMShaderHooks;

// Whether the material has texture pixels. The model keeps corner texture
// coordinates on the faces of such materials; a view that draws without
// textures, or a stream that reads or exports without them, leaves them
// aside itself.
bool CvMShaderHasTexturePixels(const CvMShader* shader);

class CvMFaceLineRef final : public CvMElement {
 public:
  CvMFaceLineRef() = default;
  CvMFaceLineRef(CvMLine* line, CvMFace* face) : mLine(line), mFace(face) {}
  CvMFaceLineRef* Next() const { return static_cast<CvMFaceLineRef*>(mNext); }
  // A new item with the same line and face, linked as the copy; null (and
  // out of memory) on failure.
  CvMFaceLineRef* Clone();

  CvMLine* mLine = nullptr;
  CvMFace* mFace = nullptr;
};

class CvMFaceLineRefList final : public CvMElementList<CvMFaceLineRef> {
 public:
  bool InsertAfter(CvMFaceLineRef* p, CvMFaceLineRef* q) {
    CvMListOps::InsertAfter(p, q);
    ++mCount;
    return true;
  }
};

enum CvMFaceFlag : uint8_t {
  kCvFaceHidden = 0x1,
  // The first and the second texture mark of corners 0, 1 and 2.
  kCvFaceUVMark0 = 0x4,
  kCvFaceUVMark1 = 0x8,
  kCvFaceUVMark2 = 0x10,
  kCvFaceUVSecondMark0 = 0x20,
  kCvFaceUVSecondMark1 = 0x40,
  kCvFaceUVSecondMark2 = 0x80,
};

// Which normal a corner uses when drawn smooth.
enum CvMCornerFlag : uint8_t { kCvCornerFaceNormal = 0, kCvCornerStored = 1, kCvCornerVertex = 2 };

class CvMFace final : public CvMElement {
 public:
  // Element header and empty fields, no owner.
  CvMFace();
  ~CvMFace();

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  // Compacts the face, corner-normal and corner-UV pools, in that order.
  static void CompactPools();

  void InitWithOwner(CvMFaceList* owner);
  void ClearFields();
  void InitFromLines(CvMLine* l0, CvMLine* l1, CvMLine* l2, CvMShader* shader, CvMFaceList* owner);
  // Face over three corners in winding order; finds the joining lines and
  // makes the missing ones (without owner, answered in `outNewLines`, the
  // rest null). On failure (2, 8) for a side already taken or (2, 1) the
  // construction is taken back: no side it set keeps the face and every line
  // it made is unlinked and destroyed; `outNewLines` is then all null.
  void InitFromVertices(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2, CvMLine* outNewLines[3], CvMShader* shader,
                        CvMFaceList* owner);
  static bool CanMakeFace(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2);

  CvMFace* Next() const { return static_cast<CvMFace*>(mNext); }

  // --- material and corner blocks
  void SetShader(CvMShader* shader);
  bool SetCornerUVs(const double uv[6]);
  CvMCornerUV* GetCornerUV() const;
  void SetCornerFlag(const CvMVertex* v, int value);
  void SetCornerNormal(const CvMVertex* v, int flag, const CvVec3& normal);
  // 0, 1 or 2 for a corner, -1 when the vertex is none.
  int CornerIndex(const CvMVertex* v) const;

  // --- texture marks: side i is bit 0x4 << i, corner i bit 0x20 << i
  void SetUVSideMark(int i) { mFaceFlags = static_cast<uint8_t>(mFaceFlags | (kCvFaceUVMark0 << i)); }
  void ClearUVSideMark(int i) { mFaceFlags = static_cast<uint8_t>(mFaceFlags & ~(kCvFaceUVMark0 << i)); }
  bool HasUVSideMark(int i) const { return (mFaceFlags & (kCvFaceUVMark0 << i)) != 0; }
  void SetUVCornerMark(int i) { mFaceFlags = static_cast<uint8_t>(mFaceFlags | (kCvFaceUVSecondMark0 << i)); }
  void ClearUVCornerMark(int i) { mFaceFlags = static_cast<uint8_t>(mFaceFlags & ~(kCvFaceUVSecondMark0 << i)); }
  bool HasUVCornerMark(int i) const { return (mFaceFlags & (kCvFaceUVSecondMark0 << i)) != 0; }

  // --- queries
  void GetCorners(CvMVertex* out[3]) const;
  void GetLines(CvMLine* out[3]) const;
  CvVec3 GetNormal() const;
  int CountHiddenLines() const;
  bool AllLinesSelected() const;
  bool AllCornersOnCentrePlane() const;
  CvMGroup* GetCommonGroup() const;
  void SetGroup(CvMGroup* group);
  void PointCoords(const CvVec3& p, double* outS, double* outT) const;
  CvVec3 NormalAtPoint(const CvVec3& p);
  int ScreenOrientation() const;

  // --- the side record
  CvMFaceLineRefList* LineRefs() const { return mSide != nullptr ? mSide->mLineRefs : nullptr; }
  CvMCornerNormals* CornerNormals() const { return mSide != nullptr ? mSide->mCornerNormals : nullptr; }
  // The face takes the block, and lets the one it held go without freeing
  // it. False (and out of memory) when the record is missing and cannot be
  // made; setting null always goes through.
  bool SetCornerNormals(CvMCornerNormals* normals);
  bool MakeSide();
  // Whether the record holds anything (a list or a block).
  bool HasSideFields() const { return LineRefs() != nullptr || CornerNormals() != nullptr; }

  // --- line references
  bool AddLineRef(CvMLine* line, CvMFaceLineRef* after);
  CvMFaceLineRefList* TakeLineRefs();
  void SaveLineRefsForUndo();

  // --- lifetime
  CvMFaceList* Delete(int mode);
  // `tags`: what the check's vertex rules found in the fans (CvMFanTags).
  bool CheckTopology(int level, CvMCheckReport* report = nullptr, const CvMFanTags* tags = nullptr) const;

  // --- copy-on-write
  void SaveUndoCopy();
  CvMFace* Clone();
  // Deep copy; false (out of memory) when a block or item cannot be made.
  bool CopyTo(CvMFace* target) const;
  void RemapLinks();

  // Fields. The narrow ones come first, in the room behind the header's
  // undo state: all six fit there.
  // The colour kind of the face's material (21-26, -1 none) that the body
  // operations of a bound skin write and test.
  int8_t mColourKind;
  // The side a cut or a boolean pass gave the face (side bits 0-3, or the
  // pass's list number plus one).
  int8_t mSideClass;
  uint8_t mFaceFlags;
  uint8_t mCornerFlags[3];
  CvMLine* mFirstLine;
  CvMShader* mShader;
  CvMCornerUV* mCornerUV;
  CvMFaceSide* mSide;  // null until the face sets a field of the record
  CvMFaceList* mOwner;
};

class CvMFaceList final : public CvMElementList<CvMFace> {};

// The corners and normals of a mesh's faces worked out once for a pass that
// meets each face at every corner (the vertex normals), on one thread. While
// the table is in use each face in it carries its row number in its mark;
// Release puts the marks back. The normals are those GetNormal answers, to
// the bit.
class CvMFaceNormalTable {
 public:
  struct Row {
    CvMFace* mFace;
    CvMVertex* mCorners[3];
    CvVec3 mNormal;
  };

  // Room for `faces` faces, each numbered and worked out when Find first
  // meets it, while its lines and corners are at hand. False when the table
  // cannot grow.
  bool Open(size_t faces);
  size_t Size() const { return mCount; }
  // Gives the faces their marks back and empties the table.
  void Release();
  // The row of f, worked out when first met; null when the table is full.
  const Row* Find(const CvMFace* f) const {
    const uint64_t i = static_cast<uint64_t>(f->mMark);
    if (i < mCount && mFirst[i].mFace == f) return mFirst + i;
    return mCount < mRoom ? Add(const_cast<CvMFace*>(f)) : nullptr;
  }

 private:
  bool Reset(size_t room);
  const Row* Add(CvMFace* f) const;

  mutable std::vector<Row> mRows;
  mutable std::vector<int64_t> mMarks;
  // mRows' items and number, as Find reads them, and the rows an opened
  // table may add (its number while taken).
  mutable Row* mFirst = nullptr;
  mutable uint64_t mCount = 0;
  uint64_t mRoom = 0;
};

// (b - a) x (c - a), not normalised.
CvVec3 TriangleNormal(const CvVec3& a, const CvVec3& b, const CvVec3& c);
// (s, t) with point - origin = s * edge1 + t * edge2, least squares.
void SolveEdgeCoords(const CvVec3& edge1, const CvVec3& edge2, const CvVec3& origin, const CvVec3& point,
                     double* outS, double* outT);
