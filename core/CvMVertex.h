// CvMVertex: the point element of a mesh.
//
// Besides its position a vertex keeps one incident line (`mLine`), the start
// of every walk around it: NextAroundVertex from mLine comes back to mLine
// after exactly mLineCount steps, turning counter-clockwise seen from the
// side the face normals point to. The face *after* a line in that walk is
// CvMLine::FaceFrom, the face whose winding leaves the vertex along the line.
//
// Ring of linked copies: vertices that stand for one point are chained
// through mRingNext into a cycle (a vertex alone points at itself).
// Partner: the mirror vertex of manga mode. Attachment: a vertex placed on a
// line (OnLine, LineParam) sits in that line's attached list, sorted by
// parameter; few vertices are, so those fields live in a side record. A vertex with flag 0x2 lies on the centre plane: every position
// setter holds its x at 0.
#pragma once

#include <bit>
#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMElement.h"
#include "core/CvMUtils.h"

class CvMLine;
class CvMFace;
class CvMFaceNormalTable;
class CvMGroup;
class CvMVertex;

class CvMVertexList;

// The fields few vertices set, kept apart so the others go without the room:
// the line the vertex is attached to, the next vertex attached to it and the
// vertex's parameter along it (0 at the line's mV0, 1 at its mV1). A vertex
// makes its record when it first sets a field to other than its default and
// keeps it until it is destroyed, so a pointer into the record stays good
// while the vertex lives. The vertex's group moves into the record while it
// has one: the word that holds the group of a vertex without record holds
// the record's address (low bit set) otherwise.
struct CvMVertexSide {
  CvMLine* mOnLine = nullptr;
  CvMVertex* mNextOnLine = nullptr;
  CvMGroup* mGroup = nullptr;
  double mLineParam = 0.0;
};

enum CvMVertexFlag : uint32_t {
  kCvVtxCorner = 0x1,
  kCvVtxCentre = 0x2,
  kCvVtxHidden = 0x8,
  kCvVtxFeature = 0x10,
  kCvVtxPartnerMark = 0x20,  // passed on to the lines of a split vertex
  kCvVtxSelected = 0x80,
  kCvVtxFollowed = 0x200,
  kCvVtxReselect = 0x400,
};

// Answers of CvMVertex::FaceSideState.
enum CvMFaceSides { kCvSidesAllFaced = 0, kCvSidesNoneFaced = 1, kCvSidesMixed = 2 };

class CvMVertex final : public CvMElement {
 public:
  // An empty vertex at the origin without owner (list sentinels, temporaries).
  CvMVertex();
  CvMVertex(const CvVec3& position, CvMVertexList* owner);
  ~CvMVertex() { delete Side(); }

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void CompactPool();

  void InitWithOwner(CvMVertexList* owner);
  void InitAtOrigin();
  void ClearFields(const CvVec3& position, CvMVertexList* owner);

  CvMVertex* Next() const { return static_cast<CvMVertex*>(mNext); }

  // --- setters
  void SetPosition(const CvVec3& p);
  void SetNormal(const CvVec3& n) { mNormal = n; }
  void SetSharpness(int rate);
  int GetSharpness() const;
  void MergeAttributes(CvMVertex* other);
  void CopyAttributesTo(CvMVertex* other) const;

  // --- walks and queries
  void FirstLines(CvMLine** outFirst, CvMLine** outSecond) const;
  CvMLine* LineTo(const CvMVertex* other) const;
  int CountLines() const;
  CvMLine* FirstVisibleLine() const;
  bool IsWireStart() const;
  int FaceSideState() const;
  void ClassifyLines(bool* outHasOpenWedge, bool* outHasSharpLine) const;
  bool HasUngroupedLine() const;
  // Collectors: false (and out of memory) when the array cannot grow.
  bool CollectNeighbours(CvArray<CvMVertex*>& out) const;
  bool CollectLines(CvArray<CvMLine*>& out) const;
  bool CollectFaces(CvArray<CvMFace*>& out) const;

  // --- rings of linked copies
  void JoinRing(CvMVertex* other);
  void LeaveRing();
  bool RingContains(const CvMVertex* other) const;
  void MarkRing(int64_t mark);
  void SelectRing();
  void SpreadCentreFlag();
  void SyncCentreFlag();
  void SetRingPosition(const CvVec3& p);
  void AverageRingPosition();
  CvMVertex* FirstFacelessRingMember();
  CvMVertex* FirstWireRingMember();
  bool CollectFacedRingMembers(CvArray<CvMVertex*>& out);
  bool CollectRing(CvArray<CvMVertex*>& out);
  bool MarkAndCollectRing(int64_t mark, CvArray<CvMVertex*>& out);
  void SaveRingUndoCopies();

  // --- partner
  // Answers the error state after the pairing (0 when it went through).
  int SetPartner(CvMVertex* other);
  void DeleteWithPartner();

  // --- the group and the side record
  CvMVertexSide* Side() const {
    return (mGroupOrSide & 1) != 0 ? reinterpret_cast<CvMVertexSide*>(mGroupOrSide - 1) : nullptr;
  }
  CvMGroup* Group() const {
    return (mGroupOrSide & 1) != 0 ? Side()->mGroup : reinterpret_cast<CvMGroup*>(mGroupOrSide);
  }
  void SetGroup(CvMGroup* group) {
    if (CvMVertexSide* side = Side()) {
      side->mGroup = group;
    } else {
      mGroupOrSide = reinterpret_cast<uintptr_t>(group);
    }
  }
  CvMLine* OnLine() const { return Side() != nullptr ? Side()->mOnLine : nullptr; }
  CvMVertex* NextOnLine() const { return Side() != nullptr ? Side()->mNextOnLine : nullptr; }
  double LineParam() const { return Side() != nullptr ? Side()->mLineParam : 0.0; }
  // False (and out of memory) when the record is missing and cannot be
  // made; setting a default (null, +0.0) always goes through.
  bool SetOnLine(CvMLine* line);
  bool SetNextOnLine(CvMVertex* v);
  bool SetLineParam(double t);
  bool MakeSide();
  // Whether the record holds any value other than its default (a parameter
  // of -0.0 counts as set). A copy treats a record without one as no
  // record.
  bool HasSideFields() const {
    const CvMVertexSide* side = Side();
    return side != nullptr &&
           (side->mOnLine != nullptr || side->mNextOnLine != nullptr || std::bit_cast<uint64_t>(side->mLineParam) != 0);
  }
  // The record handed over whole, the group staying with the vertex (null
  // when it has none), and a record taken in place of the vertex's own.
  CvMVertexSide* TakeSide();
  void AdoptSide(CvMVertexSide* side);

  // --- attachment to a line
  // `lines` and `corners` of a face in winding order (Li joins Ci to Ci+1).
  void UpdateFaceCoords(CvMLine* const lines[3], CvMVertex* const corners[3]);
  void NudgeInward(CvMFace* face);

  // --- normals, flatness, wedges
  CvVec3 ComputeNormal() const;
  // With `faces`, the face normals are read from the table where it lists
  // the face (the same values, without working them out again).
  void UpdateNormal(const CvMFaceNormalTable* faces = nullptr);
  // The common case of UpdateNormal alone, safe beside other vertices doing
  // the same on other threads: a vertex without a corner mark whose closed
  // fan has no sharp line gets its normal and true; any other vertex (and a
  // broken fan, left to UpdateNormal to report) false, its normal to be
  // made by UpdateNormal.
  bool UpdateSmoothFanNormal(const CvMFaceNormalTable* faces = nullptr);
  double Flatness() const;
  // The wedge around this vertex that holds the direction to `other`,
  // measured in face coordinates: the line after and the line before it.
  // False (nothing answered) when a work array cannot grow.
  bool FindWedgeInFace(const CvMVertex* other, CvMLine** outAfter, CvMLine** outBefore) const;
  // The open wedge where a new face towards `target` fits.
  bool FindOpenWedge(const CvMVertex* target, CvMLine** outAfter, CvMLine** outBefore) const;

  // --- corner texture coordinates of the surrounding faces
  void GetCornerUV(const CvMFace* face, double* outU, double* outV) const;
  void SetCornerUV(CvMFace* face, double u, double v);
  void SetUVOnAllFaces(double u, double v);
  void GetFirstCornerUV(double* outU, double* outV) const;
  bool HasUniformUV(bool strict, double* outU = nullptr, double* outV = nullptr) const;

  // --- topology and lifetime
  // A line leaves the vertex. Mode 0: a vertex left without lines is
  // deleted; 2: deleted with its partner; otherwise it stays, line-less.
  void DetachLine(CvMLine* line, int mode);
  void Delete();
  // True when consistent. Without a report a broken rule is fatal.
  bool CheckTopology(int level, CvMCheckReport* report = nullptr) const;

  // --- copy-on-write
  void SaveUndoCopy();
  // What SaveUndoCopy does to each of `n` distinct vertices, in the list's
  // order, on the workers: the pool's slots taken first one after the
  // other (a take that fails stops there, as the one-by-one copies would),
  // each copy made and joined to its vertex on a worker, and the copies
  // then standing first in the undo list in the order the one-by-one
  // pushes give. `list` is scratch room the call reorders; `slots` room
  // for `n` pointers, or null to copy one by one. A vertex already copied,
  // or made in the edit, is left alone; with a failure pending, nothing is
  // done.
  static void SaveUndoCopies(CvMVertex** list, size_t n, void** slots);
  CvMVertex* Clone();
  // False (and out of memory) when the target's side record cannot be made.
  bool CopyTo(CvMVertex* target) const;
  void RemapLinks();

  // Fields. The two 4-byte ones come first, next to the header's undo state.
  int32_t mLineCount;
  uint32_t mFlags;
  CvVec3 mPos;
  CvMLine* mLine;
  CvMVertex* mRingNext;
  // The group (low bit clear), or the side record holding it (low bit set).
  uintptr_t mGroupOrSide;
  CvMVertex* mPartner;
  double mFaceU;
  double mFaceV;
  CvVec3 mNormal;
  CvVec3 mScreenPos;
  CvMVertexList* mOwner;
};

class CvMVertexList final : public CvMElementList<CvMVertex> {};

// The first line joining a member p of a's ring to a member q of b's ring
// (p != q), members taken in ring order from a and from b; null when none.
CvMLine* FindLineBetweenRings(CvMVertex* a, CvMVertex* b);
// The same, over members without a line or whose mLine has no face.
CvMLine* FindWireLineBetweenRings(CvMVertex* a, CvMVertex* b);
