// The intersection phase of the boolean engine: tolerances, the grid of
// candidate pairs, triangle pairs, nudges and the curves they make.
#include "mesh/CvMBoolean.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Cross;
using cvm::Dot;
using cvm::Len2;
using cvm::Scale;
using cvm::Sub;
using cvwalk::FaceAcross;
using cvwalk::NextInFace;

namespace {

// A face of the running pass carries its list (0 or 1) in mSideClass
// (1 or 2) and its index in mMark until the marks are cleared.
constexpr int kWidening = 18;  // face boxes grow by this many tolerances

// The corners are pointers, so positions are read live, but the normal is worked out once. After a
// vertex moves, a Tri built earlier holds a stale normal and must be made again, which is why the
// functions below build their own on each call.
struct Tri {
  CvMVertex* c[3];
  CvMLine* l[3];
  CvVec3 n;  // unit normal
  bool ok;
};

Tri TriOf(CvMFace* f) {
  Tri t;
  f->GetCorners(t.c);
  f->GetLines(t.l);
  const CvVec3 raw = TriangleNormal(t.c[0]->mPos, t.c[1]->mPos, t.c[2]->mPos);
  const double len = std::sqrt(Len2(raw));
  // A triangle with no area, or with a coordinate that is infinite or not a number, has no usable
  // normal. It gets a placeholder direction along z and ok = false, so callers have to look at ok
  // before trusting a plane distance.
  t.ok = len > 0.0 && std::isfinite(len);
  t.n = t.ok ? Scale(raw, 1.0 / len) : CvVec3{0.0, 0.0, 1.0};
  return t;
}

// (s, t) of p in the triangle's frame: p - c0 = s e1 + t e2, from the
// normal equations.
void Barycentric(const Tri& tri, const CvVec3& p, double* s, double* t) {
  const CvVec3 e1 = Sub(tri.c[1]->mPos, tri.c[0]->mPos);
  const CvVec3 e2 = Sub(tri.c[2]->mPos, tri.c[0]->mPos);
  const CvVec3 w = Sub(p, tri.c[0]->mPos);
  // Dotting p - c0 = s e1 + t e2 with e1 and e2 gives s a + t b = d and s b + t c = e, solved by
  // Cramer's rule. With e1 = (2,0,0), e2 = (0,4,0) and w = (1,1,0): a = 4, b = 0, c = 16, d = 2, e
  // = 4, det = 64, so s = 32/64 = 0.5 and t = 16/64 = 0.25.
  const double a = Dot(e1, e1), b = Dot(e1, e2), c = Dot(e2, e2);
  const double d = Dot(e1, w), e = Dot(e2, w);
  const double det = a * c - b * b;
  // Parallel or zero edges leave no unique answer. The pair (-1, -1) lies outside the unit
  // triangle and avoids a division by zero.
  if (det == 0.0) {
    *s = *t = -1.0;
    return;
  }
  *s = (d * c - b * e) / det;
  *t = (a * e - b * d) / det;
}

// Signed distance of p from the triangle's plane.
double PlaneDistance(const Tri& tri, const CvVec3& p) { return Dot(Sub(p, tri.c[0]->mPos), tri.n); }

// Whether a corner of `g` lies strictly within `band` of f's plane.
bool CornersInBand(const Tri& f, const Tri& g, double band) {
  for (int i = 0; i < 3; ++i) {
    const double d = PlaneDistance(f, g.c[i]->mPos);
    if (d > -band && d < band) return true;
  }
  return false;
}

// Where the segment a-b crosses the plane of `tri`: false when both ends lie
// on one side; otherwise the point x = a + k (b - a), its (s, t) in the
// triangle and the triangle's code for it (1 inside, 0 on the border with
// the edge number, -1 outside).
struct Crossing {
  int code;
  int edge;
  double k, s, t;
  CvVec3 x;
};

bool CrossingOf(CvMBoolean& engine, const Tri& tri, const CvVec3& a, const CvVec3& b, Crossing* out) {
  const double da = PlaneDistance(tri, a);
  const double db = PlaneDistance(tri, b);
  // A distance of exactly zero counts as the positive side. An end on the plane therefore makes a
  // crossing only with an end strictly below it, and past this test da - db cannot be zero.
  if ((da >= 0.0) == (db >= 0.0)) return false;
  // The distance changes linearly along the segment: da = 3 and db = -1 give k = 3/4, three
  // quarters of the way from a to b.
  out->k = da / (da - db);
  out->x = cvm::Add(a, Scale(Sub(b, a), out->k));
  Barycentric(tri, out->x, &out->s, &out->t);
  const double ea = std::sqrt(Len2(Sub(tri.c[1]->mPos, tri.c[0]->mPos)));
  const double eb = std::sqrt(Len2(Sub(tri.c[2]->mPos, tri.c[0]->mPos)));
  out->edge = 0;
  out->code = engine.ClassifyBarycentric(out->s, out->t, ea, eb, &out->edge);
  return true;
}

// Joins box b into `into`, taking b itself when `into` is empty. Of two
// numbers the first is kept unless the second is smaller (larger).
void JoinBox(CvBox& into, const CvBox& b) {
  if (into.mEmpty) {
    into = b;
    return;
  }
  // The order of the arguments matters when a coordinate is not a number: std::min and std::max
  // return the first one if the comparison fails. A NaN already in the box stays, and a NaN in b
  // is ignored, so the result depends on the order of joining.
  into.mMin.x = std::min(into.mMin.x, b.mMin.x);
  into.mMin.y = std::min(into.mMin.y, b.mMin.y);
  into.mMin.z = std::min(into.mMin.z, b.mMin.z);
  into.mMax.x = std::max(into.mMax.x, b.mMax.x);
  into.mMax.y = std::max(into.mMax.y, b.mMax.y);
  into.mMax.z = std::max(into.mMax.z, b.mMax.z);
}

// Starts loading, a few faces ahead of a pass over a face array, what the
// pass reads of each face: the face itself far ahead; nearer, its first
// line; then the lines after it, their corners and the faces across them
// (each stage reads only what an earlier one brought in).
void LoadAhead(const CvArray<CvMFace*>& faces, size_t i, size_t end, bool neighbours) {
  // The distances count faces and must keep this descending order, since each stage follows
  // pointers that an earlier stage asked for. The checks against `end` keep the look-ahead inside
  // the caller's own chunk.
  constexpr size_t kFace = 24, kFirstLine = 16, kNextLines = 9, kAcross = 4;
  if (i + kFace < end) __builtin_prefetch(faces[static_cast<int>(i + kFace)]);
  if (i + kFirstLine < end) __builtin_prefetch(faces[static_cast<int>(i + kFirstLine)]->mFirstLine);
  if (i + kNextLines < end) {
    const CvMFace* g = faces[static_cast<int>(i + kNextLines)];
    const CvMLine* l0 = g->mFirstLine;
    __builtin_prefetch(NextInFace(l0, g));
    __builtin_prefetch(l0->mV0);
    __builtin_prefetch(l0->mV1);
  }
  if (i + kAcross < end) {
    const CvMFace* g = faces[static_cast<int>(i + kAcross)];
    const CvMLine* l0 = g->mFirstLine;
    const CvMLine* l1 = NextInFace(l0, g);
    __builtin_prefetch(NextInFace(l1, g));
    // The stage before asked for both ends of the first line. What remains is the far end of the
    // second line, the third corner, and which end that is depends on whether g is the line's A or
    // B face.
    __builtin_prefetch(l1->mFaceA == g ? l1->mV1 : l1->mV0);
    if (neighbours) {
      __builtin_prefetch(FaceAcross(l0, g));
      __builtin_prefetch(FaceAcross(l1, g));
    }
  }
}

// The passes over both face lists run as one: chunks of a few thousand
// faces, each within one list, that the parts take in turn (a single part
// takes each list whole).
class ListChunks {
 public:
  ListChunks(const CvArray<CvMFace*>* const lists[2], int parts) {
    for (int s = 0; s < 2; ++s) {
      mCount[s] = lists[s] != nullptr ? static_cast<size_t>(std::max(0, lists[s]->mCount)) : 0;
      // The chunk count is one per 4096 faces, at least 1 and at most four per part. With 4 parts,
      // 100000 faces give 24, cut to 16 chunks, while 5000 faces give 1. An empty or null list
      // still counts as one chunk with nothing in it.
      mChunks[s] = parts <= 1 ? 1 : static_cast<int>(std::clamp<size_t>(mCount[s] / kFaces, 1, static_cast<size_t>(4 * parts)));
    }
  }
  int Count() const { return mChunks[0] + mChunks[1]; }
  // The list of chunk c and its range of faces.
  int List(int c) const { return c < mChunks[0] ? 0 : 1; }
  size_t Begin(int c) const { return Bound(c, 0); }
  size_t End(int c) const { return Bound(c, 1); }

 private:
  static constexpr size_t kFaces = 4096;
  // The end of a chunk and the beginning of the next one in the same list come from the same
  // CvSlice call, so the ranges join without a gap or an overlap. Chunks of the second list are
  // renumbered from 0 first.
  size_t Bound(int c, int after) const {
    const int s = List(c);
    const int k = s == 0 ? c : c - mChunks[0];
    return CvSlice(mCount[s], k + after, mChunks[s]);
  }
  size_t mCount[2];
  int mChunks[2];
};

}  // namespace

CvMBoolean::CvMBoolean() : mEngine(20261215u) {
  CvMatrixIdentity(&mTransform);
  // The fixed seed makes runs repeatable, and the mask keeps the number non-negative as an int.
  // The function holds the address of this object, so it is valid only while the object stays
  // where it is.
  mRandom = [this]() { return static_cast<int>(mEngine() & 0x7fffffff); };
}

CvMBoolean::~CvMBoolean() { FreeLists(); }

void CvMBoolean::SetRandomSeed(unsigned seed) { mEngine.seed(seed); }

void CvMBoolean::FreeLists() {
  delete mFacesA;
  delete mFacesB;
  delete mKeyVertices;
  // The pointers are cleared after the delete, so a second call, such as the one from the
  // destructor, does nothing harmful. The pass lists are merely forgotten here, not deleted
  // through mPassFaces.
  mFacesA = mFacesB = nullptr;
  mPassFaces[0] = mPassFaces[1] = nullptr;
  mKeyVertices = nullptr;
  mCandStart.clear();
  mCandidates.clear();
  mSavedCandidates.clear();
  // Clearing the flag lets SaveCandidates run again for the next pass; it asserts that nothing is
  // saved yet.
  mSaved = false;
}

// ---------------------------------------------------------------------------
// Tolerance, numbering, boxes

void CvMBoolean::SetToleranceFromBox(const CvBox& box) {
  // The tolerance follows the size of the model: a box of 1 x 1 x 1 has the sum 3, hence a
  // tolerance of 3e-9 and a near-plane band of 9e-9 on either side.
  const double sum = (box.mMax.x - box.mMin.x) + (box.mMax.y - box.mMin.y) + (box.mMax.z - box.mMin.z);
  mTolerance = 1e-9 * sum;
  // The negated test also catches NaN, so a flat, point-like or damaged box still leaves a
  // positive tolerance.
  if (!(mTolerance > 0.0)) mTolerance = 1e-12;
  mTolerance3 = 3.0 * mTolerance;
}

// Gives each face the mark and side that SideOfFace, GatherFaceBoxes and IntersectTriangles rely
// on, so it has to run before them. The side is stored plus one, which leaves 0 to mean "not in
// this pass".
void CvMBoolean::NumberFaces() {
  const int parts = CvIdleWorkerCount(TotalFaces());
  const ListChunks chunks(mPassFaces, parts);
  // Each chunk writes only its own faces.
  CvForkJoinChunks(parts, chunks.Count(), [&](int c, int) {
    const int s = chunks.List(c);
    const CvArray<CvMFace*>& faces = *mPassFaces[s];
    const size_t end = chunks.End(c);
    for (size_t i = chunks.Begin(c); i < end; ++i) {
      if (i + 16 < end) __builtin_prefetch(faces[static_cast<int>(i + 16)], 1);
      CvMFace* f = faces[static_cast<int>(i)];
      f->mMark = static_cast<int64_t>(i);
      f->mSideClass = static_cast<decltype(f->mSideClass)>(s + 1);
    }
  });
}

void CvMBoolean::ClearFaceMarks() {
  const int parts = CvIdleWorkerCount(TotalFaces());
  const ListChunks chunks(mPassFaces, parts);
  for (int s = 0; s < 2; ++s) {
    // Sized before the threads start, because the chunks write into it by index and may not resize
    // it. An entry ends as 0 for an untouched face, 1 for a face with lines drawn in it and 2 for
    // a deleted face.
    mDrawnIn[s].assign(mPassFaces[s] != nullptr ? static_cast<size_t>(std::max(0, mPassFaces[s]->mCount)) : 0, 0);
  }
  // Each chunk writes only its own faces.
  CvForkJoinChunks(parts, chunks.Count(), [&](int c, int) {
    const int s = chunks.List(c);
    const CvArray<CvMFace*>& faces = *mPassFaces[s];
    std::vector<uint8_t>& drawn = mDrawnIn[s];
    const size_t end = chunks.End(c);
    for (size_t i = chunks.Begin(c); i < end; ++i) {
      if (i + 16 < end) __builtin_prefetch(faces[static_cast<int>(i + 16)], 1);
      CvMFace* f = faces[static_cast<int>(i)];
      // Deletion is tested first: a deleted face is recorded as such without a look at its line
      // references, and its mark and side stay as they are.
      if (f->IsDeleted()) {
        drawn[i] = 2;
        continue;
      }
      if (f->LineRefs() != nullptr && !f->LineRefs()->IsEmpty()) drawn[i] = 1;
      f->mSideClass = 0;
      f->mMark = 0;
    }
  });
}

size_t CvMBoolean::TotalFaces() const {
  size_t n = 0;
  for (const CvArray<CvMFace*>* faces : mPassFaces) {
    if (faces != nullptr) n += static_cast<size_t>(std::max(0, faces->mCount));
  }
  return n;
}

// Turns the stored 1 or 2 back into list 0 or 1. A face without a mark gives -1, so check the
// result before using it as an index wherever the face may lie outside the pass.
int CvMBoolean::SideOfFace(const CvMFace* f) const { return f->mSideClass - 1; }

int CvMBoolean::SideOfLine(const CvMLine* l) const {
  // Either face of a line tells its side, as both belong to the same mesh; a line without faces
  // gives -1.
  const CvMFace* f = l->mFaceA != nullptr ? l->mFaceA : l->mFaceB;
  return f != nullptr ? SideOfFace(f) : -1;
}

void CvMBoolean::FaceBounds(CvMFace* face, CvBox& out) {
  CvMVertex* c[3];
  face->GetCorners(c);
  out.mMin = out.mMax = c[0]->mPos;
  out.mEmpty = 0;
  for (int i = 1; i < 3; ++i) {
    const CvVec3& p = c[i]->mPos;
    out.mMin.x = std::min(out.mMin.x, p.x);
    out.mMin.y = std::min(out.mMin.y, p.y);
    out.mMin.z = std::min(out.mMin.z, p.z);
    out.mMax.x = std::max(out.mMax.x, p.x);
    out.mMax.y = std::max(out.mMax.y, p.y);
    out.mMax.z = std::max(out.mMax.z, p.z);
  }
}

bool CvMBoolean::FaceBoxesOverlap(const CvBox& a, const CvBox& b) {
  // The gap allowed between the boxes equals the near-plane band, so a pair that the band checks
  // would still nudge is not thrown out here.
  const double w = mTolerance3;
  return !(a.mMax.x + w < b.mMin.x || b.mMax.x + w < a.mMin.x || a.mMax.y + w < b.mMin.y ||
           b.mMax.y + w < a.mMin.y || a.mMax.z + w < b.mMin.z || b.mMax.z + w < a.mMin.z);
}

// Needs the marks of NumberFaces when neighbours are wanted, and both pass lists set. It fills one
// box per face and, on request, three neighbour indices per face, then joins the chunk boxes into
// one box per list.
void CvMBoolean::GatherFaceBoxes(bool neighbours) {
  const int parts = CvIdleWorkerCount(TotalFaces());
  const ListChunks chunks(mPassFaces, parts);
  for (int s = 0; s < 2; ++s) {
    const size_t n = static_cast<size_t>(mPassFaces[s]->mCount);
    mFaceBoxes[s].resize(n);
    if (neighbours) mFaceNeighbours[s].resize(3 * n);
  }
  // The faces are only read here, each chunk on the part that takes it;
  // each chunk also joins its boxes.
  std::vector<CvBox> joined(static_cast<size_t>(chunks.Count()));
  // Bytes rather than bools: neighbouring elements of a std::vector<bool> share storage, so
  // threads that write different entries would race.
  std::vector<uint8_t> numbers(static_cast<size_t>(chunks.Count()), 1);
  CvForkJoinChunks(parts, chunks.Count(), [&](int c, int) {
    const int s = chunks.List(c);
    const CvArray<CvMFace*>& faces = *mPassFaces[s];
    const size_t n = static_cast<size_t>(faces.mCount);
    CvBox box{};
    box.mEmpty = 1;
    bool allNumbers = true;
    const size_t end = chunks.End(c);
    for (size_t i = chunks.Begin(c); i < end; ++i) {
      LoadAhead(faces, i, end, neighbours);
      CvMFace* f = faces[static_cast<int>(i)];
      CvBox& b = mFaceBoxes[s][i];
      FaceBounds(f, b);
      // One sum checks six coordinates at once, since an infinity or a NaN in any of them makes
      // the sum non-finite. An overflowing sum of huge but finite values also lands here, which
      // merely picks the slower path in OverlapBox.
      allNumbers = allNumbers && std::isfinite(b.mMin.x + b.mMin.y + b.mMin.z + b.mMax.x + b.mMax.y + b.mMax.z);
      JoinBox(box, b);
      if (!neighbours) continue;
      CvMLine* lines[3];
      f->GetLines(lines);
      for (int k = 0; k < 3; ++k) {
        const CvMLine* l = lines[k];
        const CvMFace* other = FaceAcross(l, f);
        // The neighbour across line k goes to entry 3 i + k. It stays -1 on an open border, for a
        // line with this same face on both sides, and for a face of the other list or without a
        // valid index.
        int across = -1;
        if (other != nullptr && other != f && SideOfFace(other) == s && other->mMark >= 0 &&
            other->mMark < static_cast<int64_t>(n)) {
          across = static_cast<int>(other->mMark);
        }
        mFaceNeighbours[s][3 * i + static_cast<size_t>(k)] = across;
      }
    }
    joined[static_cast<size_t>(c)] = box;
    numbers[static_cast<size_t>(c)] = allNumbers ? 1 : 0;
  });
  mListBoxesSet = true;
  for (int s = 0; s < 2; ++s) mListBoxes[s].mEmpty = 1;
  for (int c = 0; c < chunks.Count(); ++c) {
    // A single chunk with a non-finite coordinate makes the joined boxes unusable, because JoinBox
    // then depends on the order and the chunks depend on the number of threads.
    mListBoxesSet = mListBoxesSet && numbers[static_cast<size_t>(c)] != 0;
    if (!joined[static_cast<size_t>(c)].mEmpty) JoinBox(mListBoxes[chunks.List(c)], joined[static_cast<size_t>(c)]);
  }
}

void CvMBoolean::OverlapBox(CvBox& out) {
  CvBox boxes[2];
  for (int s = 0; s < 2; ++s) {
    if (mListBoxesSet) {
      boxes[s] = mListBoxes[s];
      continue;
    }
    boxes[s].mEmpty = 1;
    // The fallback for non-finite coordinates joins the boxes one by one in list order, so the
    // result is the same for any number of threads.
    for (const CvBox& b : mFaceBoxes[s]) JoinBox(boxes[s], b);
  }
  out.mEmpty = boxes[0].mEmpty || boxes[1].mEmpty;
  if (out.mEmpty) {
    out.mMin = out.mMax = CvVec3{0.0, 0.0, 0.0};
    return;
  }
  out.mMin.x = std::max(boxes[0].mMin.x, boxes[1].mMin.x);
  out.mMin.y = std::max(boxes[0].mMin.y, boxes[1].mMin.y);
  out.mMin.z = std::max(boxes[0].mMin.z, boxes[1].mMin.z);
  out.mMax.x = std::min(boxes[0].mMax.x, boxes[1].mMax.x);
  out.mMax.y = std::min(boxes[0].mMax.y, boxes[1].mMax.y);
  out.mMax.z = std::min(boxes[0].mMax.z, boxes[1].mMax.z);
  // Boxes that merely touch have equal limits and still count as overlapping. When this line sets
  // mEmpty, the limits stay inverted, so callers have to test mEmpty before they use them.
  if (out.mMin.x > out.mMax.x || out.mMin.y > out.mMax.y || out.mMin.z > out.mMax.z) out.mEmpty = 1;
}

void CvMBoolean::GridDimensions(const CvBox& box, int* nx, int* ny, int* nz) {
  const double dx = box.mMax.x - box.mMin.x, dy = box.mMax.y - box.mMin.y, dz = box.mMax.z - box.mMin.z;
  const double big = std::max({dx, dy, dz});
  const long long n = static_cast<long long>(mPassFaces[0]->mCount) + mPassFaces[1]->mCount;
  // Caps each axis at the total face count; the loop at the end holds the product to four cells
  // per face. Together they bound the memory of the grid for long, thin boxes.
  const long long limit = std::max<long long>(1, n);
  auto clamp = [&](double cells) -> int {
    if (!(cells >= 1.0)) return 1;  // also NaN
    return static_cast<int>(std::min<double>(static_cast<double>(limit), std::trunc(cells)));
  };
  if (!(big > 0.0)) {
    *nx = *ny = *nz = 1;
    return;
  }
  // Thin axes count as at least a twentieth of the longest one, so the volume below cannot be
  // zero. The factor k aims at about one cell per face: 2000 faces in a unit cube give k = 12.6,
  // so 12 cells along each axis and 1728 in all.
  const double ex = std::max(dx, 0.05 * big), ey = std::max(dy, 0.05 * big), ez = std::max(dz, 0.05 * big);
  const double k = std::cbrt(static_cast<double>(n) / (ex * ey * ez));
  // An axis thinner than the tolerance is one cell.
  *nx = dx <= mTolerance ? 1 : clamp(ex * k);
  *ny = dy <= mTolerance ? 1 : clamp(ey * k);
  *nz = dz <= mTolerance ? 1 : clamp(ez * k);
  // Keep the cell count itself within the face count.
  while (static_cast<long long>(*nx) * *ny * *nz > 4 * limit) {
    // Halves the axis with the most cells, rounding up, so an axis does not fall below 1 and each
    // turn makes the product smaller.
    if (*nx >= *ny && *nx >= *nz && *nx > 1) {
      *nx = (*nx + 1) / 2;
    } else if (*ny >= *nz && *ny > 1) {
      *ny = (*ny + 1) / 2;
    } else if (*nz > 1) {
      *nz = (*nz + 1) / 2;
    } else {
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Candidate pairs

bool CvMBoolean::BucketFaces() {
  CvBox box;
  OverlapBox(box);
  const int n0 = mPassFaces[0]->mCount;
  const int n1 = mPassFaces[1]->mCount;
  // The candidates of first-list face i lie in mCandidates from mCandStart[i] up to mCandStart[i +
  // 1], hence one entry more than there are faces. With all zeros every range is empty, which is
  // the right answer for the early return below.
  mCandStart.assign(static_cast<size_t>(n0) + 1, 0);
  mCandidates.clear();
  mOverlapEmpty = box.mEmpty != 0;
  if (mOverlapEmpty) return true;  // nothing can meet
  SetToleranceFromBox(box);
  int nx, ny, nz;
  GridDimensions(box, &nx, &ny, &nz);
  const double sx = (box.mMax.x - box.mMin.x) / nx;
  const double sy = (box.mMax.y - box.mMin.y) / ny;
  const double sz = (box.mMax.z - box.mMin.z) / nz;
  // Must follow SetToleranceFromBox, since the tolerance belongs to this overlap box. Eighteen
  // tolerances are four times the 4.5 that one near-plane nudge moves a vertex, so slightly moved
  // faces still fall into the cells they need.
  const double widen = kWidening * mTolerance;

  struct Range {
    int lo[3], hi[3];
  };
  auto cellRange = [&](const CvBox& b, Range& r) -> bool {
    const double mins[3] = {b.mMin.x - widen, b.mMin.y - widen, b.mMin.z - widen};
    const double maxs[3] = {b.mMax.x + widen, b.mMax.y + widen, b.mMax.z + widen};
    const double bmin[3] = {box.mMin.x, box.mMin.y, box.mMin.z};
    const double bmax[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
    const double size[3] = {sx, sy, sz};
    const int cells[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a) {
      // A face whose widened box misses the overlap box cannot meet the other list, so it gets no
      // cells. This test also ensures that the limits below do not go negative.
      if (maxs[a] < bmin[a] || mins[a] > bmax[a]) return false;
      int lo = 0, hi = cells[a] - 1;
      if (size[a] > 0.0) {
        // Limits beyond the overlap box are cut to its first or last cell. With an overlap from 0
        // to 10 in 5 cells of size 2, a widened box from 3 to 6.5 gets lo = floor(1.5) = 1 and hi
        // = floor(3.25) = 3.
        if (mins[a] > bmin[a]) lo = std::min(cells[a] - 1, static_cast<int>(std::floor((mins[a] - bmin[a]) / size[a])));
        if (maxs[a] < bmax[a]) hi = std::min(cells[a] - 1, static_cast<int>(std::floor((maxs[a] - bmin[a]) / size[a])));
      }
      CV_ASSERT(lo >= 0 && lo <= hi && hi < cells[a]);
      r.lo[a] = lo;
      r.hi[a] = hi;
    }
    return true;
  };

  // Pass 1: the second list's faces into their cells (counting sort).
  const size_t cellCount = static_cast<size_t>(nx) * ny * nz;
  HugeVector<int> start(cellCount + 1, 0);
  // An entry has a meaning only where `inside` is 1, because cellRange can return early with the
  // range half written. Each reader therefore checks `inside` first.
  std::vector<Range, cvbool::LeftUnset<Range>> ranges(static_cast<size_t>(n1));
  std::vector<uint8_t, cvbool::LeftUnset<uint8_t>> inside(static_cast<size_t>(n1));
  // The cells of each face first, in chunks on a few threads.
  const int rangeParts = CvIdleWorkerCount(static_cast<size_t>(n1));
  const CvArray<CvMFace*>* const secondOnly[2] = {nullptr, mPassFaces[1]};
  const ListChunks rangeChunks(secondOnly, rangeParts);
  CvForkJoinChunks(rangeParts, rangeChunks.Count(), [&](int chunk, int) {
    const int end = static_cast<int>(rangeChunks.End(chunk));
    for (int j = static_cast<int>(rangeChunks.Begin(chunk)); j < end; ++j) {
      inside[static_cast<size_t>(j)] = cellRange(mFaceBoxes[1][static_cast<size_t>(j)], ranges[static_cast<size_t>(j)]) ? 1 : 0;
    }
  });
  // Each part counts and then fills the cells of its own slab of layers
  // (z), going over the faces in order: a cell's faces stay in list order.
  const int slabs = std::min(rangeParts, nz);
  // Calls visit(cell, face) for the cells of one slab. The counting and the filling run must use
  // the same number of slabs and the same order, and since no two slabs share a cell, the parts
  // write to separate counters without locks.
  auto eachCell = [&](int part, int parts, auto&& visit) {
    const int z0 = static_cast<int>(CvSlice(static_cast<size_t>(nz), part, parts));
    const int z1 = static_cast<int>(CvSlice(static_cast<size_t>(nz), part + 1, parts));
    for (int j = 0; j < n1; ++j) {
      if (!inside[static_cast<size_t>(j)]) continue;
      const Range& r = ranges[static_cast<size_t>(j)];
      const int zLo = std::max(r.lo[2], z0), zHi = std::min(r.hi[2], z1 - 1);
      for (int z = zLo; z <= zHi; ++z)
        for (int y = r.lo[1]; y <= r.hi[1]; ++y)
          for (int x = r.lo[0]; x <= r.hi[0]; ++x) visit((static_cast<size_t>(z) * ny + y) * nx + x, j);
    }
  };
  // Counts go one entry up so that the running sum turns them into start positions: counts of 2, 0
  // and 1 become 0, 2, 2, 3, and cell 1 is empty because its start equals the next one.
  CvForkJoin(slabs, [&](int part, int parts) { eachCell(part, parts, [&](size_t c, int) { ++start[c + 1]; }); });
  for (size_t c = 0; c < cellCount; ++c) start[c + 1] += start[c];
  std::vector<int, cvbool::LeftUnset<int>> cells(static_cast<size_t>(start[cellCount]));
  // A second copy of the starts moves forward while the cells fill, so `start` itself stays intact
  // for the lookups of pass 0.
  HugeVector<int> fill(start.begin(), start.end() - 1);
  CvForkJoin(slabs, [&](int part, int parts) {
    eachCell(part, parts, [&](size_t c, int j) { cells[static_cast<size_t>(fill[c]++)] = j; });
  });

  // Pass 0: every first-list face gathers the second-list faces of its cells,
  // each once, in second-list order. Chunks of the first list run on a few
  // threads, each into a list of its own; the lists join in face order.
  const int parts = CvIdleWorkerCount(static_cast<size_t>(n0));
  const CvArray<CvMFace*>* const firstOnly[2] = {mPassFaces[0], nullptr};
  const ListChunks chunks(firstOnly, parts);
  std::vector<HugeVector<int>> lists(static_cast<size_t>(chunks.Count()));
  std::vector<std::vector<int>> stamps(static_cast<size_t>(parts));
  CvForkJoinChunks(parts, chunks.Count(), [&](int chunk, int part) {
    HugeVector<int>& out = lists[static_cast<size_t>(chunk)];
    std::vector<int>& stamp = stamps[static_cast<size_t>(part)];
    // stamp[j] holds the last first-list face that took face j, so a face found in several cells
    // is taken once. Face numbers differ across all chunks, so a part can reuse its stamps without
    // resetting them.
    if (stamp.empty()) stamp.assign(static_cast<size_t>(n1), -1);
    const int end = static_cast<int>(chunks.End(chunk));
    for (int i = static_cast<int>(chunks.Begin(chunk)); i < end; ++i) {
      mCandStart[static_cast<size_t>(i)] = static_cast<int>(out.size());  // within the chunk for now
      Range r;
      if (!cellRange(mFaceBoxes[0][static_cast<size_t>(i)], r)) continue;
      const size_t from = out.size();
      for (int z = r.lo[2]; z <= r.hi[2]; ++z)
        for (int y = r.lo[1]; y <= r.hi[1]; ++y)
          for (int x = r.lo[0]; x <= r.hi[0]; ++x) {
            const size_t c = (static_cast<size_t>(z) * ny + y) * nx + x;
            for (int k = start[c]; k < start[c + 1]; ++k) {
              const int j = cells[static_cast<size_t>(k)];
              if (stamp[static_cast<size_t>(j)] != i) {
                stamp[static_cast<size_t>(j)] = i;
                out.push_back(j);
              }
            }
          }
      // The faces were found cell by cell, so they have to be sorted to make the order independent
      // of the grid. Only the part added for face i is sorted.
      std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    }
  });
  size_t total = 0;
  for (const HugeVector<int>& l : lists) total += l.size();
  mCandidates.reserve(total);
  for (int chunk = 0; chunk < chunks.Count(); ++chunk) {
    // The starts were counted within each chunk. Adding the number of candidates already joined
    // makes them positions in the whole list: after chunks of 5 and 3 candidates, the third chunk
    // gets a base of 8.
    const int base = static_cast<int>(mCandidates.size());
    const int end = static_cast<int>(chunks.End(chunk));
    for (int i = static_cast<int>(chunks.Begin(chunk)); i < end; ++i) mCandStart[static_cast<size_t>(i)] += base;
    const HugeVector<int>& l = lists[static_cast<size_t>(chunk)];
    mCandidates.insert(mCandidates.end(), l.begin(), l.end());
  }
  mCandStart[static_cast<size_t>(n0)] = static_cast<int>(mCandidates.size());
  return true;
}

bool CvMBoolean::BuildCandidatePairs() {
  GatherFaceBoxes(true);
  return BucketFaces();
}

// Keeps the full list, since IntersectTriangles and DropPairsThatCannotMeet overwrite entries with
// -1. RestoreCandidates copies it back in place, and mCandStart remains valid because the
// positions do not change.
void CvMBoolean::SaveCandidates() {
  CV_ASSERT(!mSaved);
  mSavedCandidates = mCandidates;
  mSaved = true;
}

void CvMBoolean::RestoreCandidates() {
  for (size_t k = 0; k < mCandidates.size() && k < mSavedCandidates.size(); ++k) mCandidates[k] = mSavedCandidates[k];
}

// The entry is overwritten and not erased, so the ranges of the other faces keep their positions.
// A result of false means the pair was not a candidate or was already taken.
bool CvMBoolean::RemoveCandidate(int first, int second) {
  if (first < 0 || first + 1 >= static_cast<int>(mCandStart.size())) return false;
  for (int k = mCandStart[first]; k < mCandStart[first + 1]; ++k) {
    if (mCandidates[k] == second) {
      mCandidates[k] = -1;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Classification and nudges

int CvMBoolean::ClassifyBarycentric(double s, double t, double a, double b, int* outEdge) {
  // Multiplying by the edge lengths turns the unitless s and t into lengths that can be compared
  // with the tolerance. With a = 2, b = 4, s = 0.5 and t = 0.25: p = 1, q = 1 and r = -0.25 * 6 =
  // -1.5, which is inside.
  const double p = a * s, q = b * t, r = (s + t - 1.0) * (a + b);
  const double tol = mTolerance;
  if (p > -tol && q > -tol && r < tol) {
    if (p < tol || q < tol || r > -tol) {
      // Edge 0 is t = 0 (c0 to c1), edge 1 is s + t = 1 (c1 to c2) and edge 2 is s = 0. Near a
      // corner two of them match and the first in this order wins, so the answer is unambiguous.
      if (outEdge != nullptr) *outEdge = q < tol ? 0 : (r > -tol ? 1 : 2);
      return 0;
    }
    return 1;
  }
  return -1;
}

bool CvMBoolean::SegmentCrossesEdge(double s0, double t0, double s1, double t1, double* outS, double* outT) {
  const double ds = s1 - s0, dt = t1 - t0;
  CV_ASSERT(ds != 0.0 || dt != 0.0);
  // The start must lie inside the triangle. Each edge that the end lies beyond limits the
  // fraction, and the smallest one is the way out: from (0.25, 0.25) to (0.75, -0.25) the edge t =
  // 0 gives 0.5, hence the point (0.5, 0). An end inside leaves 1.0 and comes back itself.
  double best = 1.0;
  if (t1 < 0.0 && dt != 0.0) best = std::min(best, -t0 / dt);
  if (s1 < 0.0 && ds != 0.0) best = std::min(best, -s0 / ds);
  if (s1 + t1 > 1.0 && ds + dt != 0.0) best = std::min(best, (1.0 - s0 - t0) / (ds + dt));
  *outS = s0 + best * ds;
  *outT = t0 + best * dt;
  CV_ASSERT(*outS > -0.01 && *outS < 1.01 && *outT > -0.01 && *outT < 1.01);
  return true;
}

int CvMBoolean::TriangleHitsRegion(const double s[3], const double t[3], double a, double b) {
  for (int i = 0; i < 3; ++i) {
    if (ClassifyBarycentric(s[i], t[i], a, b, nullptr) >= 0) return 1;
  }
  // The slanted edge s + t = 1 needs no test. With no corner of G inside, an edge of G that passes
  // through the unit triangle enters and leaves through two different sides, and at least one of
  // them lies on an axis.
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // Crossing of the s axis (t = 0) or the t axis (s = 0) within 0..1.
    if ((t[i] < 0.0) != (t[j] < 0.0)) {
      const double x = s[i] + (s[j] - s[i]) * (-t[i]) / (t[j] - t[i]);
      if (x >= 0.0 && x <= 1.0) return 1;
    }
    if ((s[i] < 0.0) != (s[j] < 0.0)) {
      const double y = t[i] + (t[j] - t[i]) * (-s[i]) / (s[j] - s[i]);
      if (y >= 0.0 && y <= 1.0) return 1;
    }
  }
  // The unit triangle inside G: every corner of it on the inner side of G.
  const double us[3] = {0.0, 1.0, 0.0}, vs[3] = {0.0, 0.0, 1.0};
  int positive = 0, negative = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // Testing the corner (0, 0) is enough: as no edges cross by now, the unit triangle is either
    // wholly inside G or wholly outside. Equal signs for all three edges mean inside, for either
    // winding of G.
    const double cross = (s[j] - s[i]) * (vs[0] - t[i]) - (t[j] - t[i]) * (us[0] - s[i]);
    (cross >= 0.0 ? positive : negative)++;
  }
  if (positive == 3 || negative == 3) return 1;
  return -1;
}

void CvMBoolean::NudgeNearPlaneVertices(CvMVertex* const corners[3], const double d[3], const CvVec3& normal) {
  // A step of 4.5 tolerances takes a corner out of the band of 3 wherever it started, ending 4.5
  // to 7.5 from the plane. Each corner moves on to the side it is already on; one exactly on the
  // plane goes to the negative side.
  const double step = 1.5 * mTolerance3;
  for (int i = 0; i < 3; ++i) {
    if (d[i] < -mTolerance3 || d[i] > mTolerance3) continue;
    CvMVertex* v = corners[i];
    // The undo copy must be taken before the move, and a failure to take it stops the loop with
    // that vertex unmoved.
    v->SaveUndoCopy();
    if (CvPending()) return;
    const double sign = d[i] > 0.0 ? 1.0 : -1.0;
    v->SetPosition(cvm::Add(v->mPos, Scale(normal, sign * step)));
  }
}

void CvMBoolean::NudgeEdgeVertices(CvMVertex* a, CvMVertex* b, const CvVec3& edge, const CvVec3& normal) {
  // The direction lies in the face's plane, at right angles to the edge: edge (1,0,0) with normal
  // (0,0,1) gives (0,-1,0). Both ends move by the same vector, so the line keeps its direction and
  // length while it leaves the border.
  const CvVec3 w = cvm::Unit(Cross(edge, normal));
  const double len = std::sqrt(Len2(w));
  CV_ASSERT(len > 0.99 && len < 1.01);
  for (CvMVertex* v : {a, b}) {
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->SetPosition(cvm::Add(v->mPos, Scale(w, 3.0 * mTolerance)));
  }
}

// ---------------------------------------------------------------------------
// Triangle pairs

bool CvMBoolean::IntersectFacePair(int first, int second) {
  return IntersectTriangles((*mPassFaces[0])[first], (*mPassFaces[1])[second], false, true);
}

// Corners of `g` in the near band of f's plane: nothing when they all lie
// clearly outside f (or, for coplanar triangles, when the two do not
// overlap); otherwise they move off the plane and the attempt restarts.
bool CvMBoolean::NearPlaneCheck(CvMFace* f, CvMFace* g) {
  const Tri tf = TriOf(f);
  const Tri tg = TriOf(g);
  // Only f needs a plane here. IntersectTriangles calls this check a second time with the faces
  // exchanged, and that call tests g.
  if (!tf.ok) {
    CvSetError(kCvErrTooComplex);
    return false;
  }
  double d[3];
  int inBand = 0;
  for (int i = 0; i < 3; ++i) {
    d[i] = PlaneDistance(tf, tg.c[i]->mPos);
    if (d[i] > -mTolerance3 && d[i] < mTolerance3) ++inBand;
  }
  if (inBand == 0) return true;
  const double a = std::sqrt(Len2(Sub(tf.c[1]->mPos, tf.c[0]->mPos)));
  const double b = std::sqrt(Len2(Sub(tf.c[2]->mPos, tf.c[0]->mPos)));
  double s[3], t[3];
  for (int i = 0; i < 3; ++i) Barycentric(tf, tg.c[i]->mPos, &s[i], &t[i]);
  bool touches = false;
  if (inBand == 3) {
    // With all corners in the band the triangles are practically coplanar and can overlap without
    // a corner of g inside f, so the full overlap test is needed. Otherwise it is enough to look
    // at the corners that are near the plane.
    touches = TriangleHitsRegion(s, t, a, b) >= 0;
  } else {
    for (int i = 0; i < 3; ++i) {
      if (d[i] > -mTolerance3 && d[i] < mTolerance3 && ClassifyBarycentric(s[i], t[i], a, b, nullptr) >= 0) {
        touches = true;
      }
    }
  }
  if (!touches) return true;
  NudgeNearPlaneVertices(tg.c, d, tf.n);
  // False with the restart error means positions have changed, so points found earlier in this
  // attempt are no longer valid. An error already raised by the nudge is kept instead.
  if (!CvPending()) CvSetError(kCvErrBooleanRestart);
  return false;
}

// Returns 1 with the index of the point, -1 when there is no crossing, and 0 after a nudge or an
// error, when the attempt must stop. outIndex is meaningful only for 1.
int CvMBoolean::LineCrossesFace(CvMLine* l, CvMFace* face, int* outIndex) {
  // The two faces that share a line ask about it separately. The cache gives both the same point,
  // which is what links their segments into a curve, and misses are kept too. It is valid only
  // while no vertex moves.
  const PairKey key{l, face};
  auto it = mPointIndex.find(key);
  if (it != mPointIndex.end()) {
    *outIndex = it->second;
    return it->second >= 0 ? 1 : -1;
  }
  const Tri tf = TriOf(face);
  Crossing c;
  if (!CrossingOf(*this, tf, l->mV0->mPos, l->mV1->mPos, &c) || c.code < 0) {
    mPointIndex.emplace(key, -1);
    return -1;
  }
  if (c.code == 0) {
    const CvVec3 e = Sub(tf.c[(c.edge + 1) % 3]->mPos, tf.c[c.edge]->mPos);
    NudgeEdgeVertices(l->mV0, l->mV1, e, tf.n);
    if (!CvPending()) CvSetError(kCvErrBooleanRestart);
    return 0;
  }
  Point p{};
  p.line = l;
  p.face = face;
  p.lineSide = SideOfLine(l);
  p.pos = c.x;
  p.param = c.k;
  p.u = c.s;
  p.v = c.t;
  p.count = 0;
  p.segments[0] = p.segments[1] = -1;
  mPoints.push_back(p);
  *outIndex = static_cast<int>(mPoints.size()) - 1;
  mPointIndex.emplace(key, *outIndex);
  return 1;
}

// Errs on the side of keeping a pair: a degenerate triangle, a corner in the band or a hit on the
// border all count as a possible meeting. It changes nothing, so several threads may call it at
// once.
bool CvMBoolean::PairMayMeet(CvMFace* f, CvMFace* g) {
  const Tri tf = TriOf(f);
  const Tri tg = TriOf(g);
  if (!tf.ok || !tg.ok) return true;  // the pair's own test reports it
  if (CornersInBand(tf, tg, mTolerance3) || CornersInBand(tg, tf, mTolerance3)) return true;
  Crossing c;
  for (int k = 0; k < 3; ++k) {
    if (CrossingOf(*this, tf, tg.l[k]->mV0->mPos, tg.l[k]->mV1->mPos, &c) && c.code >= 0) return true;
    if (CrossingOf(*this, tg, tf.l[k]->mV0->mPos, tf.l[k]->mV1->mPos, &c) && c.code >= 0) return true;
  }
  return false;
}

void CvMBoolean::DropPairsThatCannotMeet() {
  if (mCandStart.empty()) return;
  const size_t n0 = mCandStart.size() - 1;
  const CvArray<CvMFace*>& first = *mPassFaces[0];
  const CvArray<CvMFace*>& second = *mPassFaces[1];
  // Pure tests of positions that no one moves meanwhile; each chunk writes
  // only the candidate entries of its own faces.
  const int parts = CvIdleWorkerCount(mCandidates.size());
  const CvArray<CvMFace*>* const firstOnly[2] = {mPassFaces[0], nullptr};
  const ListChunks chunks(firstOnly, parts);
  CvForkJoinChunks(parts, chunks.Count(), [&](int chunk, int) {
    const size_t end = std::min(n0, chunks.End(chunk));
    for (size_t i = chunks.Begin(chunk); i < end; ++i) {
      for (int k = mCandStart[i]; k < mCandStart[i + 1]; ++k) {
        const int j = mCandidates[static_cast<size_t>(k)];
        // Entries already removed are -1 and must be skipped before j is used as an index.
        if (j < 0) continue;
        if (!FaceBoxesOverlap(mFaceBoxes[0][i], mFaceBoxes[1][static_cast<size_t>(j)]) ||
            !PairMayMeet(first[static_cast<int>(i)], second[j])) {
          mCandidates[static_cast<size_t>(k)] = -1;
        }
      }
    }
  });
}

bool CvMBoolean::IntersectTriangles(CvMFace* f, CvMFace* g, bool exchanged, bool firstCall) {
  (void)exchanged;
  // Taking the pair off the list first ensures it is handled once per attempt. The marks serve as
  // indices, so NumberFaces must have run; a pair that is not listed is reported as an error.
  if (firstCall && !RemoveCandidate(static_cast<int>(f->mMark), static_cast<int>(g->mMark))) {
    CvSetError(kCvErrTooComplex);
    return false;
  }
  if (!NearPlaneCheck(f, g) || !NearPlaneCheck(g, f)) return false;
  CvMLine* lf[3];
  CvMLine* lg[3];
  f->GetLines(lf);
  g->GetLines(lg);
  // Three lines of each triangle against the other give at most six points. In a clean crossing
  // exactly two of them are hit, and these become the ends of the segment.
  int ends[6];
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    int index;
    const int r = LineCrossesFace(lg[k], f, &index);
    if (r == 0) return false;
    if (r > 0) ends[n++] = index;
  }
  for (int k = 0; k < 3; ++k) {
    int index;
    const int r = LineCrossesFace(lf[k], g, &index);
    if (r == 0) return false;
    if (r > 0) ends[n++] = index;
  }
  if (n == 0) return true;
  if (n != 2) {
    // A contact the band checks did not catch: lift g off f's plane.
    const Tri tf = TriOf(f);
    const Tri tg = TriOf(g);
    double d[3];
    // NudgeNearPlaneVertices skips corners outside the band. Setting their distance to just under
    // the limit, with the sign kept, makes it move all three corners, each away from the plane on
    // its own side.
    for (int i = 0; i < 3; ++i) {
      d[i] = Dot(Sub(tg.c[i]->mPos, tf.c[0]->mPos), tf.n);
      if (d[i] > -mTolerance3 && d[i] < mTolerance3) continue;
      d[i] = d[i] > 0.0 ? mTolerance3 * 0.999 : -mTolerance3 * 0.999;
    }
    NudgeNearPlaneVertices(tg.c, d, tf.n);
    if (!CvPending()) CvSetError(kCvErrBooleanRestart);
    return false;
  }
  Segment seg{};
  // Stored by list and not by argument order, so face[0] belongs to the first list even if the
  // caller exchanged the two faces.
  seg.face[SideOfFace(f)] = f;
  seg.face[SideOfFace(g)] = g;
  seg.p = ends[0];
  seg.q = ends[1];
  seg.curve = -1;
  const int index = static_cast<int>(mSegments.size());
  for (int e : {ends[0], ends[1]}) {
    Point& p = mPoints[e];
    // A point lies on one line, and a line borders two faces, so at most two segments can meet
    // there. A third would make the curve branch, which TraceIntersection cannot follow.
    if (p.count >= 2) {
      CvSetError(kCvErrTooComplex);
      return false;
    }
    p.segments[p.count++] = index;
  }
  mSegments.push_back(seg);
  return true;
}

// ---------------------------------------------------------------------------
// Curves

bool CvMBoolean::TraceIntersection() {
  mCurveStarts.clear();
  mCurveClosed.clear();
  const int total = static_cast<int>(mSegments.size());
  for (int start = 0; start < total; ++start) {
    if (mSegments[start].curve >= 0) continue;
    const int curve = static_cast<int>(mCurveStarts.size());
    mCurveStarts.push_back(start);
    // Stays true if the first walk returns to the start, and then the second direction is skipped.
    // On an open curve the first walk stops at a point with one segment, and the second covers the
    // other half.
    bool closed = true;
    // Walk both ways from the start segment; a closed curve comes back to it.
    for (int dir = 0; dir < 2; ++dir) {
      int seg = start;
      int at = dir == 0 ? mSegments[start].q : mSegments[start].p;
      mSegments[start].curve = curve;
      for (int steps = 0; steps <= total; ++steps) {
        CV_ASSERT(steps < total + 1);
        const Point& p = mPoints[at];
        if (p.count < 2) {
          closed = false;
          break;
        }
        const int next = p.segments[0] == seg ? p.segments[1] : p.segments[0];
        if (next == start) break;
        Segment& s = mSegments[next];
        s.curve = curve;
        // Segments have no common direction, since p and q come in the order they were found. The
        // walk therefore leaves each one by the end it did not enter.
        at = s.p == at ? s.q : s.p;
        seg = next;
      }
      if (closed) break;
    }
    mCurveClosed.push_back(closed ? 1 : 0);
    // The caller decides with mClosedOnly whether an open curve is acceptable; if not, tracing
    // stops at the first one.
    if (!closed && mClosedOnly) {
      CvSetError(kCvErrBoolean);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Elements

CvMLine* CvMBoolean::FaceLineByCode(CvMFace* face, int edge) {
  CvMLine* lines[3];
  face->GetLines(lines);
  if (edge < 0 || edge > 2 || lines[edge] == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  return lines[edge];
}

bool CvMBoolean::NewKeyAndWorkVertices(Point& p) {
  // Each point gets a key vertex in the first mesh and a work vertex in each mesh that is cut. The
  // work vertices name the key as their partner, which ties the two sides of the cut together.
  p.key = mPassMesh[0]->NewVertexAt(p.pos);
  if (p.key == nullptr || !mKeyVertices->Add(p.key)) {
    CvOutOfMemory();
    return false;
  }
  for (int s = 0; s < 2; ++s) {
    p.work[s] = nullptr;
    if (s == 1 && !mCutBoth) continue;
    CvMVertex* w = mPassMesh[s]->NewVertexAt(p.pos);
    if (w == nullptr) return false;
    w->mPartner = p.key;
    // In the mesh that owns the crossing line, the vertex is placed on that line by its parameter.
    // In the other mesh it lies within the face and keeps its coordinates in the triangle instead.
    if (p.lineSide == s) {
      if (!w->SetLineParam(p.param)) return false;
      if (!p.line->AttachVertex(w)) return false;
    } else {
      w->mFaceU = p.u;
      w->mFaceV = p.v;
    }
    p.work[s] = w;
  }
  return true;
}

CvMLine* CvMBoolean::DrawLine(CvMFace* face, CvMVertex* a, CvMVertex* b, const CvVec3& otherNormal, int side) {
  CvMMeshObj* mesh = mPassMesh[side];
  CvMLine* na = a->mLine;
  CvMLine* nb = b->mLine;
  CvMLine* l = mesh->NewLineWithEnds(a, b, na, na, nb, nb);
  if (l == nullptr) return nullptr;
  if (!face->AddLineRef(l, nullptr)) {
    CvOutOfMemory();
    return nullptr;
  }
  const CvVec3 n = TriOf(face).n;
  const CvVec3 left = Cross(n, Sub(b->mPos, a->mPos));
  // Face normals of a closed solid point out of it, so the left side lies
  // inside the other solid where it runs against the other face's normal.
  const bool inside = Dot(left, otherNormal) < 0.0;
  // Code 1 means the left side is inside the other solid, 2 that it is outside, and trimming swaps
  // them as 3 - code. With n = (0,0,1) and a line along (1,0,0), left is (0,1,0); another normal
  // of (0,-1,0) gives -1, so the code is 1.
  int code = inside ? 1 : 2;
  if (mTrim) code = 3 - code;
  if (!l->SetSideWord(code)) return nullptr;
  if (mKind != 4) l->mFlags |= kCvLineSharp;
  return l;
}

bool CvMBoolean::MakeIntersectionVertices() {
  // All vertices come first, because neighbouring segments share a point and DrawLine needs both
  // of its ends.
  for (Point& p : mPoints) {
    if (!NewKeyAndWorkVertices(p)) return false;
  }
  for (Segment& seg : mSegments) {
    const CvVec3 normals[2] = {TriOf(seg.face[0]).n, TriOf(seg.face[1]).n};
    for (int s = 0; s < 2; ++s) {
      seg.line[s] = nullptr;
      if (s == 1 && !mCutBoth) continue;
      // The line in one face is judged by the normal of the other face, hence normals[1 - s].
      seg.line[s] = DrawLine(seg.face[s], mPoints[seg.p].work[s], mPoints[seg.q].work[s], normals[1 - s], s);
      if (seg.line[s] == nullptr) return false;
    }
  }
  if (mKind == 4) {
    mCutLines.clear();
    // One line per curve is enough to find the rest of it again. TraceIntersection must have
    // filled mCurveStarts before.
    for (int start : mCurveStarts) mCutLines.push_back(mSegments[start].line[0]);
  }
  return true;
}

// Points, segments and curves refer to each other by index, so they are dropped together. The
// candidate list is left alone; RestoreCandidates brings its removed pairs back.
void CvMBoolean::ResetAttempt() {
  mPoints.clear();
  mSegments.clear();
  mPointIndex.clear();
  mCurveStarts.clear();
  mCurveClosed.clear();
}
