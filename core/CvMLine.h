// CvMLine: the edge element of a mesh, kept as a winged edge. Seen from the
// side the face normals point to:
//
//      mPrevAtV1   mNextAtV1
//           `.       .'
//             `.   .'
//               mV1
//                ^
//     mFaceA     |     mFaceB
//   (V0 -> V1)   |   (V1 -> V0)
//                |
//               mV0
//             .'   `.
//           .'       `.
//      mNextAtV0   mPrevAtV0
//
// Around an end v the next line (NextAroundVertex) turns counter-clockwise
// seen from the side the face normals point to; next and previous are
// inverse, and a line alone at an end points to itself in both wings there.
// The wedge between a line L and the next line N around v is filled by
// FaceFrom(L, v) == FaceTo(N, v); a null face means an open wedge.
// A face's winding turns, at each corner, from the arriving line to the
// previous line around that corner: after mFaceA (walked V0->V1) comes
// mPrevAtV1, after mFaceB (walked V1->V0) comes mPrevAtV0.
//
// A line counts as sharp ("effectively sharp") when flag 0x1 is set and
// 0x100 is clear.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMElement.h"
#include "core/CvMLineStyle.h"
#include "core/CvMUtils.h"

class CvMVertex;
class CvMFace;
class CvMGroup;
class CvMFaceLineRef;
class CvMLine;
struct CvMFanTags;

class CvMLineList;

// The fields few lines set, kept apart so the others go without the room:
// the reference item of a line drawn inside a face, the first of the
// vertices attached to the line (sorted by parameter, through their NextOnLine)
// and the side word (the side bits of a boolean pass's lines, a bone line's
// radius ratio). A line makes its record when it first sets any of them to
// other than its default and keeps it until it is destroyed, so a pointer
// into the record stays good while the line lives. The line's group moves
// into the record while it has one: the word that holds the group of a line
// without record holds the record's address (low bit set) otherwise.
struct CvMLineSide {
  CvMFaceLineRef* mRefItem = nullptr;
  CvMVertex* mAttached = nullptr;
  CvMGroup* mGroup = nullptr;
  int32_t mSideWord = 0;
};

// The most loops a cut face may be split into: the cut numbers the loops on
// each side of its lines in 16 bits.
inline constexpr int kCvMMaxCutLoops = 32767;

enum CvMLineFlag : uint32_t {
  kCvLineSharp = 0x1,
  kCvLineCut = 0x4,           // drawn by a cut (kept until the touched state is reset)
  kCvLineDrawnNow = 0x8,      // drawn into a face by the running cut
  kCvLineHidden = 0x10,
  kCvLineDiagonal = 0x20,
  kCvLinePartnerMark = 0x40,  // made at a vertex carrying the partner mark
  kCvLineSelected = 0x80,
  kCvLineGrowMark = 0x100,
  kCvLineCutTemp = 0x200,     // temporary mark of a cut
  kCvLineTempMark = 0x400,
};

class CvMLine : public CvMElement {
 public:
  // An empty line without owner (list sentinels).
  CvMLine();
  explicit CvMLine(CvMLineList* owner);
  ~CvMLine() { delete Side(); }

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void CompactPool();

  void InitDefault();
  // Everything but the ends and wings: see the field list; colour and width
  // come from the owner's new-line style (the default without one).
  void ClearFields(CvMLineList* owner);
  // Colour and display width of a new line in `style`.
  void TakeStyle(const CvMLineStyle& style);
  // A line from a to b inserted into the cycles around both ends: at a
  // between pa and na, at b between pb and nb; null wings mean "alone".
  void InitWithEnds(CvMVertex* a, CvMVertex* b, CvMLine* na, CvMLine* pa, CvMLine* pb, CvMLine* nb,
                    CvMLineList* owner);
  // This new line runs from q to p's second end s, and p is shortened to end
  // at q. Refused (2, 8) when q's two wedges coincide; p is then unchanged
  // and this line is linked nowhere.
  void ConstructBySplit(CvMVertex* q, CvMLine* p, CvMLineList* owner);

  CvMLine* Next() const { return static_cast<CvMLine*>(mNext); }

  // --- links and attributes
  // A vertex that is no end of the line is an internal consistency failure.
  CvMLine* NextAroundVertex(const CvMVertex* v) const {
    if (v == mV0) return mNextAtV0;
    if (v == mV1) return mNextAtV1;
    CvMCow::Fail(__FILE__, __LINE__);
  }
  CvMLine* PrevAroundVertex(const CvMVertex* v) const {
    if (v == mV0) return mPrevAtV0;
    if (v == mV1) return mPrevAtV1;
    CvMCow::Fail(__FILE__, __LINE__);
  }
  CvMLine* NextVisibleAroundVertex(const CvMVertex* v) const;
  CvMLine* PrevVisibleAroundVertex(const CvMVertex* v) const;
  CvMFace* FaceFrom(const CvMVertex* v) const { return v == mV0 ? mFaceA : mFaceB; }
  CvMFace* FaceTo(const CvMVertex* v) const { return v == mV0 ? mFaceB : mFaceA; }
  CvMVertex* OtherEnd(const CvMVertex* v) const { return v == mV0 ? mV1 : mV0; }
  bool HasEnd(const CvMVertex* v) const { return v == mV0 || v == mV1; }
  bool IsEffectivelySharp() const { return (mFlags & (kCvLineSharp | kCvLineGrowMark)) == kCvLineSharp; }
  bool BothEndsOnCentrePlane() const;
  void SetSharpness(int rate);
  int GetSharpness() const;
  int GetWidth() const { return static_cast<int>((mFlags >> 16) & 0xff); }
  void CopyAttributesTo(CvMLine* other) const;
  void MergeAttributes(CvMLine* other);
  void Reverse();

  // --- linked twins
  bool HasLinkedTwin() const;
  int CountLinkedTwins() const;
  bool TouchesFaceViaTwins(const CvMFace* face) const;
  bool CollectLinkedTwins(CvArray<CvMLine*>& out);
  bool MarkLinkedTwins(int64_t mark, CvArray<CvMLine*>& out);
  void SetTwinsMark(int64_t mark);
  CvMLine* FindDuplicate() const;

  // --- the group and the side record
  CvMLineSide* Side() const {
    return (mGroupOrSide & 1) != 0 ? reinterpret_cast<CvMLineSide*>(mGroupOrSide - 1) : nullptr;
  }
  CvMGroup* Group() const {
    return (mGroupOrSide & 1) != 0 ? Side()->mGroup : reinterpret_cast<CvMGroup*>(mGroupOrSide);
  }
  void SetGroup(CvMGroup* group) {
    if (CvMLineSide* side = Side()) {
      side->mGroup = group;
    } else {
      mGroupOrSide = reinterpret_cast<uintptr_t>(group);
    }
  }
  CvMFaceLineRef* RefItem() const { return Side() != nullptr ? Side()->mRefItem : nullptr; }
  CvMVertex* Attached() const { return Side() != nullptr ? Side()->mAttached : nullptr; }
  int32_t SideWord() const { return Side() != nullptr ? Side()->mSideWord : 0; }
  // False (and out of memory) when the record is missing and cannot be
  // made; setting null (a side word of 0) always goes through.
  bool SetRefItem(CvMFaceLineRef* item);
  bool SetAttached(CvMVertex* v);
  bool SetSideWord(int32_t word);
  bool MakeSide();
  // Whether the record holds any value other than its default. A copy
  // treats a record without one as no record.
  bool HasSideFields() const {
    const CvMLineSide* side = Side();
    return side != nullptr && (side->mRefItem != nullptr || side->mAttached != nullptr || side->mSideWord != 0);
  }
  // The record handed over whole, the group staying with the line (null
  // when it has none), and a record taken in place of the line's own.
  CvMLineSide* TakeSide();
  void AdoptSide(CvMLineSide* side);

  // --- attached vertices
  // Puts `v` into the attached list at its parameter; false, with the error
  // state set and `v` left off the line, when a record cannot be made or
  // the list is broken.
  bool AttachVertex(CvMVertex* v);
  void DetachVertex(CvMVertex* v);
  void AttachedRange(CvMVertex** outFirst, CvMVertex** outLast) const;
  CvMVertex* NextAttached(const CvMVertex* v) const;
  CvMVertex* PrevAttached(const CvMVertex* v) const;

  // --- geometry
  CvVec3 PointAt(double t) const;
  double ParamOfPoint(const CvVec3& p) const;
  double DistanceToPoint(const CvVec3& p, CvVec3* outClosest = nullptr) const;
  double SquaredDistanceToPoint(const CvVec3& p, double* outParam = nullptr) const;
  CvVec3 NormalAtPoint(const CvVec3& p) const;
  bool FaceNormalDot(double* outCos) const;
  bool FaceNormalDotFrom(const CvVec3* normalA, const CvVec3* normalB, double* outCos) const;
  // Without a threshold the line is compared with 0.34.
  bool IsSharpAngle(double threshold = 0.34, bool thresholdGiven = false) const;
  void MarkSharpIfAngle(double threshold = 0.34, bool thresholdGiven = false);
  // The same with the normals of the two faces worked out already (null for
  // a missing face): a pass over all the lines computes each face's once.
  void MarkSharpIfAngleFromNormals(double threshold, const CvVec3* normalA, const CvVec3* normalB);
  bool GetCurvePoints(CvVec3 outPoints[4]) const;
  bool IntersectInFace(const CvMLine* other, int mode, double* outU, double* outV, CvVec3* outPoint) const;

  // --- topology
  void ConnectEnd(CvMVertex* v, CvMVertex* w, CvMLine* other);
  CvMVertex* UnshareEnd(CvMLine* other);
  void RemoveFace(CvMFace* face, int mode);
  bool MergeCoincident(CvMLine* other);
  CvMLineList* Delete(int mode);
  bool CheckTopology(int level, CvMCheckReport* report = nullptr, const CvMFanTags* tags = nullptr) const;

  // --- copy-on-write
  void SaveUndoCopy();
  CvMLine* Clone();
  // False (and out of memory) when the target's side record cannot be made.
  bool CopyTo(CvMLine* target) const;
  void RemapLinks();

  // Fields. The narrow ones come first, in the room behind the header's
  // undo state, so no padding sits between them.
  uint8_t mColor[3];
  uint32_t mFlags;
  CvMVertex* mV0;
  CvMVertex* mV1;
  CvMLine* mNextAtV0;
  CvMLine* mPrevAtV0;
  CvMLine* mPrevAtV1;
  CvMLine* mNextAtV1;
  CvMFace* mFaceA;
  CvMFace* mFaceB;
  // The group (low bit clear), or the side record holding it (low bit set).
  uintptr_t mGroupOrSide;
  CvMLineList* mOwner;

 private:
  // A new line's display width as flag bits 16 to 23; a width outside 0 to
  // 255 is an internal consistency failure.
  static uint32_t WidthBits(int width) {
    CV_ASSERT(width >= 0 && width <= 255);
    return static_cast<uint32_t>(width) << 16;
  }
  // Joins this line's neighbours around v so the cycle skips it; false when
  // a neighbour does not point back.
  bool SpliceOutAt(const CvMVertex* v);
  friend class CvMFace;
};

class CvMLineList final : public CvMElementList<CvMLine> {
 public:
  // The style of the lines made with this list as their owner (ClearFields).
  const CvMLineStyle* mNewLineStyle = &kCvDefaultLineStyle;
};

// What a whole-mesh check found walking its vertices' fans, left on the
// lines for its later rules: a line's mark holds the check's own tag (low
// four bits clear, a value no other mark takes) and per end whether the line
// is the first of that end's fan to its other end (as CvMVertex::LineTo finds
// it) and whether it is the only one. A line without the tag says nothing:
// the rules then walk the fans themselves.
struct CvMFanTags {
  static constexpr int64_t kFirstAtV0 = 1, kOnlyAtV0 = 2, kFirstAtV1 = 4, kOnlyAtV1 = 8;
  int64_t mTag;

  bool Tagged(const CvMLine* l) const { return (l->mMark & ~int64_t{15}) == mTag; }
  // l is the first line of v's fan to its other end (v one of its ends).
  bool FirstFrom(const CvMLine* l, const CvMVertex* v) const {
    if (!Tagged(l)) return false;
    if (v == l->mV0) return (l->mMark & kFirstAtV0) != 0;
    return v == l->mV1 && (l->mMark & kFirstAtV1) != 0;
  }
  // No other line of l's first end's fan joins its two ends.
  bool OnlyAtV0(const CvMLine* l) const { return Tagged(l) && (l->mMark & kOnlyAtV0) != 0; }
};

// Whether segment P (a, b)-(c, d) crosses segment Q (e, f)-(g, h), and the
// parameter s on P. Mode 1 treats a touch within 1e-8 as the soft error 7.
bool SegmentsIntersect2D(double a, double b, double c, double d, double e, double f, double g, double h,
                         int mode, double* outS);
