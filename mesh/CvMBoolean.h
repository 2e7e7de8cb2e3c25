// CvMBoolean: the boolean and cutting engine, one object per operation.
//
// An operation has two phases. The intersection phase brings both operands
// into one space, finds the pairs of triangles that may touch (a uniform
// grid over the overlap of the two face lists), intersects each pair and
// draws the intersection curves into the faces they cross: a key vertex in
// the first list's mesh for every point, working vertices that stand for it
// (attached to the line the point lies on, or inside the face it pierces)
// and working lines inside the faces, each with a side code telling which
// side lies inside the other solid. Degenerate contacts are not resolved
// geometrically: the vertices involved move by a few tolerances and the
// phase starts again (error 11, at most five retries). The second phase
// lets the mesh re-triangulate every face along its drawn lines, classify
// the pieces and delete the discarded ones.
//
// Every intersection point is an edge of one operand crossing a face of the
// other, so a point is known by that (line, face) pair: both faces of the
// line meet the same point, which is how the segments of one curve join.
//
// Operation kinds of Operate: 0 union, 1 difference (A minus B),
// 2 intersection, 6 trim (A's part outside B, left open), 7 reversed
// difference (B minus A). Kinds handed to the mesh's classification: 0 union,
// 2 intersection/difference/trim, 4 cut (no classification).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/CvArray.h"
#include "core/CvHugeMem.h"
#include "core/CvMUtils.h"

class CvMMeshObj;
class CvMFace;
class CvMLine;
class CvMVertex;
struct CvMSideRegions;

namespace cvbool {

// Storage whose new elements are left as they are (no zeroing): for
// arrays whose every element is written before it is read. Arrays of a
// megabyte and more come from the huge-page store: a first operation takes
// fewer page faults, and the next one takes the same blocks again.
template <class T>
struct LeftUnset : CvHugeAllocator<T> {
  template <class U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  LeftUnset() = default;
  template <class U>
  explicit LeftUnset(const LeftUnset<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace cvbool

class CvMBoolean {
 public:
  // A source of non-negative integers for the random shift of operand B.
  // The default is a fixed-seed generator, so an operation repeats exactly.
  using RandomSource = std::function<int()>;

  CvMBoolean();
  virtual ~CvMBoolean();
  CvMBoolean(const CvMBoolean&) = delete;
  CvMBoolean& operator=(const CvMBoolean&) = delete;

  void SetRandomSource(RandomSource source) { mRandom = std::move(source); }
  void SetRandomSeed(unsigned seed);

  // ---- intersection geometry
  // The pair's own test; the pairs whose boxes do not overlap were dropped
  // before (DropPairsThatCannotMeet).
  virtual bool IntersectFacePair(int first, int second);
  virtual void FaceBounds(CvMFace* face, CvBox& out);
  virtual bool FaceBoxesOverlap(const CvBox& a, const CvBox& b);
  virtual bool TraceIntersection();
  virtual bool IntersectTriangles(CvMFace* f, CvMFace* g, bool exchanged, bool firstCall);
  virtual bool BucketFaces();
  virtual void OverlapBox(CvBox& out);
  virtual void GridDimensions(const CvBox& box, int* nx, int* ny, int* nz);
  virtual bool RemoveCandidate(int first, int second);
  virtual bool BuildCandidatePairs();
  virtual void SaveCandidates();
  virtual void RestoreCandidates();
  virtual void SetToleranceFromBox(const CvBox& box);
  virtual void ClearFaceMarks();
  virtual void NumberFaces();
  virtual void NudgeEdgeVertices(CvMVertex* a, CvMVertex* b, const CvVec3& edge, const CvVec3& normal);
  virtual void NudgeNearPlaneVertices(CvMVertex* const corners[3], const double d[3], const CvVec3& normal);
  virtual int TriangleHitsRegion(const double s[3], const double t[3], double a, double b);
  // 1 inside, 0 on the border (edge number in *outEdge: 0 the side from
  // corner 0 to 1, 1 from 1 to 2, 2 from 2 to 0), -1 outside.
  virtual int ClassifyBarycentric(double s, double t, double a, double b, int* outEdge);
  virtual bool MakeIntersectionVertices();
  virtual CvMLine* FaceLineByCode(CvMFace* face, int edge);
  virtual bool SegmentCrossesEdge(double s0, double t0, double s1, double t1, double* outS, double* outT);

  // ---- operations
  virtual void Run();
  virtual CvMMeshObj* Operate(CvMMeshObj* a, CvMMeshObj* b, const CvMatrix& matrixA, const CvMatrix& matrixB,
                              int kind);
  // Near and far points are the world-space ends of the view rays through
  // the stroke points; the stroke closes on itself when `closed` is set.
  // The object's edit is begun here; `viewDirection` is in world space.
  // The cut keeps only the lowest piece; with the knife (the object's cut in
  // progress) it only splits the faces, unless `knifeTrims` (Ctrl in the
  // knife tool) asks for the trim too.
  virtual void CutByStroke(CvMMeshObj* object, const CvArray<CvVec3>& nearPoints, const CvArray<CvVec3>& farPoints,
                           bool closed, const CvVec3& viewDirection, bool compareByParts, bool reversedWinding,
                           const CvMatrix& worldToObject, bool perspective, bool knifeTrims);
  virtual CvVec3 StrokeDirectionInObject(CvArray<CvVec3>& nearPoints, CvArray<CvVec3>& farPoints,
                                         const CvVec3& viewDirection, const CvMatrix& worldToObject);
  virtual bool BuildCutterSheet(const CvBox& box, const CvVec3& d, const CvArray<CvVec3>& nearPoints,
                                const CvArray<CvVec3>& farPoints, bool closed, bool reversedWinding, bool perspective,
                                bool knife);
  virtual double LowestProjection(CvMLine* first, const CvVec3& d);
  virtual int LowestPiece(const CvVec3& d);
  virtual void KeepLowestPiece(int kept);
  virtual void DeleteMarkedPieces(int kept);
  virtual void ReclassifyAfterCut();

  // ---- results and state seen by callers and tests
  double GetTolerance() const { return mTolerance; }
  const CvVec3& GetShift() const { return mShift; }
  int GetAttempts() const { return mAttempts; }
  int CurveCount() const { return static_cast<int>(mCurveStarts.size()); }
  // The first cut line of every curve kept by the last stroke cut.
  const std::vector<CvMLine*>& CutLines() const { return mCutLines; }

  // Fields (see the operation notes above).
  CvMMeshObj* mMeshA = nullptr;
  CvMMeshObj* mMeshB = nullptr;
  CvMMeshObj* mPassMesh[2] = {nullptr, nullptr};
  CvArray<CvMFace*>* mFacesA = nullptr;
  CvArray<CvMFace*>* mFacesB = nullptr;
  CvArray<CvMFace*>* mPassFaces[2] = {nullptr, nullptr};
  CvMatrix mTransform;
  double mTolerance = 1e-8;
  double mTolerance3 = 3e-8;
  CvArray<CvMVertex*>* mKeyVertices = nullptr;
  int mKind = 0;
  uint8_t mTrim = 0;
  uint8_t mCutBoth = 0;
  uint8_t mClosedOnly = 0;

 private:
  // One intersection point: `line` (of the operand `lineSide`, 0 or 1)
  // crosses `face` of the other operand at `pos`.
  struct Point {
    CvMLine* line;
    CvMFace* face;
    int lineSide;
    CvVec3 pos;
    double param;  // along line, from mV0
    double u, v;   // in face, corners (0,0) (1,0) (0,1)
    int segments[2];
    int count;
    CvMVertex* key;
    CvMVertex* work[2];  // working vertex per operand side
  };
  struct Segment {
    CvMFace* face[2];  // per operand side
    int p, q;
    CvMLine* line[2];
    int curve;
  };
  struct PairKey {
    const void* a;
    const void* b;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
  };
  struct PairHash {
    size_t operator()(const PairKey& k) const {
      const auto x = reinterpret_cast<uintptr_t>(k.a);
      const auto y = reinterpret_cast<uintptr_t>(k.b);
      return static_cast<size_t>(x * 0x9E3779B97F4A7C15ull ^ (y + 0x7F4A7C15ull + (x << 6) + (x >> 2)));
    }
  };

  // The boxes of both face lists, by index, gathered once per attempt
  // (nudges move vertices only between attempts); with `neighbours` also
  // the faces across each face's lines, which no attempt changes.
  void GatherFaceBoxes(bool neighbours);
  int SideOfFace(const CvMFace* f) const;
  int SideOfLine(const CvMLine* l) const;
  // The crossing of line `l` with the plane of `face`; -1 no crossing or
  // outside, 1 a point (index in *outIndex), 0 degenerate (nudged, error 11).
  int LineCrossesFace(CvMLine* l, CvMFace* face, int* outIndex);
  bool NearPlaneCheck(CvMFace* f, CvMFace* g);
  // Whether the pair's own test could do anything: make a point, or nudge
  // a corner near the other's plane or a crossing near its border.
  bool PairMayMeet(CvMFace* f, CvMFace* g);
  // Nulls, on a few threads, the candidate pairs whose test would do
  // nothing, so that the pairs left are tested one by one in order.
  void DropPairsThatCannotMeet();
  void ResetAttempt();
  void RemoveLooseElements();
  bool NewKeyAndWorkVertices(Point& p);
  CvMLine* DrawLine(CvMFace* face, CvMVertex* a, CvMVertex* b, const CvVec3& otherNormal, int side);
  void FreeLists();
  void Classify();
  // Parts of an operand that no curve crosses lie wholly inside or outside
  // the other operand: a ray from one of their corners decides, and their
  // faces get the side that the classification then keeps or deletes.
  void ClassifyUntouchedParts();
  bool InsideOther(const CvVec3& p, int otherSide);
  void ShiftOperandB();

  RandomSource mRandom;
  std::minstd_rand mEngine;
  CvVec3 mShift{0.0, 0.0, 0.0};
  int mAttempts = 0;
  // Candidate pairs: for the first list's face i, the second list's faces
  // mCandidates[mCandStart[i] .. mCandStart[i + 1]), -1 once processed.
  // These and the grid's arrays come from the huge-page store.
  template <class T>
  using HugeVector = std::vector<T, CvHugeAllocator<T>>;
  HugeVector<int> mCandStart;
  HugeVector<int> mCandidates;
  HugeVector<int> mSavedCandidates;
  bool mSaved = false;
  std::vector<Point> mPoints;
  std::vector<Segment> mSegments;
  std::unordered_map<PairKey, int, PairHash> mPointIndex;
  std::vector<int> mCurveStarts;  // first segment of every curve
  std::vector<uint8_t> mCurveClosed;
  std::vector<CvMLine*> mCutLines;
  bool mOverlapEmpty = false;
  bool mKnife = false;
  uint8_t mFlipped[2] = {0, 0};  // the operand's faces were turned over
  std::vector<std::pair<CvMFace*, int>> mPartSides;
  std::vector<CvBox, cvbool::LeftUnset<CvBox>> mFaceBoxes[2];
  // Faces of both lists.
  size_t TotalFaces() const;
  // The box around each list's face boxes, taken while they are gathered;
  // unset (the boxes are joined again) when a coordinate is not a number,
  // where the order of joining would matter.
  CvBox mListBoxes[2];
  bool mListBoxesSet = false;
  // Per face, the index of the face of the same list across each of its
  // three lines, or -1.
  std::vector<int, cvbool::LeftUnset<int>> mFaceNeighbours[2];
  // Per face, as the marks were last cleared: 1 a face with drawn lines,
  // 2 a deleted one, 0 any other.
  std::vector<uint8_t> mDrawnIn[2];
  // Regions: the faces of a list joined by the neighbours above, without
  // the faces left out (1 in mLeftOut: cut faces), numbered over both
  // lists; per region a face (list, index) and its border sides (a
  // neighbour left out or none).
  struct RegionBorder {
    int region;
    int list;
    int face;
    int side;
  };
  std::vector<uint8_t> mLeftOut[2];
  std::vector<int> mRegionIn[2];
  std::vector<std::pair<int, int>> mRegionFirst;
  std::vector<RegionBorder> mRegionBorders;
  // Numbers the regions of the lists that are cut, leaving out the faces
  // marked in mLeftOut, in the order of their lowest faces;
  // part(list, faces, false) sees the faces of every region that borders
  // on no face left out (a whole part), lowest first.
  template <class Part>
  void LabelRegions(Part part);
  // The regions of the classification's side floods, with the faces that
  // carry drawn lines left out.
  bool GatherSideRegions(CvMSideRegions& out);
};
