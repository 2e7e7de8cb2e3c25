// Whole boolean operations: preparing the operands, the intersection phase
// with its retries, classification and clean-up.
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvIdleWorkers.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMFaceFlip.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "mesh/CvMBoolean.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMSideRegions.h"

namespace {

constexpr int kAttempts = 6;  // the first try and five retries

// Turns every face of an operand over whose backups would go with it: the
// copy made for the operation that is merged and then deleted. Its lines and
// faces stand as backed up, as a flip inside the edit leaves them, but no
// backup is made.
void FlipDiscardedOperand(CvMMeshObj* mesh) {
  for (CvMLine* l : *mesh->mLines) {
    CvMFlip::ReverseLine(l);
    if (l->mUndoState != kCvMNew) l->mUndoState = kCvMBackedUp;
  }
  for (CvMFace* f : *mesh->mFaces) {
    CvMFlip::ReverseFaceCorners(f);
    if (f->mUndoState != kCvMNew) f->mUndoState = kCvMBackedUp;
  }
  mesh->InvalidateGeometry();
}

void MeshBox(CvMMeshObj* mesh, CvBox& out) {
  mesh->InvalidateGeometry();
  mesh->GetBoundingBox(out);
  if (out.mEmpty) out.mMin = out.mMax = CvVec3{0.0, 0.0, 0.0};
}

}  // namespace

void CvMBoolean::RemoveLooseElements() {
  if (mPassMesh[0] != nullptr) mPassMesh[0]->RemoveLooseCutElements();
  if (mPassMesh[1] != nullptr && mPassMesh[1] != mPassMesh[0] && !CvPending()) mPassMesh[1]->RemoveLooseCutElements();
}

void CvMBoolean::Run() {
  const int n0 = mPassFaces[0]->mCount;
  bool numbered = false;
  if (mCandStart.empty()) {
    NumberFaces();
    numbered = true;
    if (!BuildCandidatePairs()) return;
    SaveCandidates();
  }
  for (CvMMeshObj* m : mPassMesh) {
    if (m != nullptr) m->SetTolerance(mTolerance);
  }

  bool done = false;
  for (mAttempts = 1; mAttempts <= kAttempts && !done; ++mAttempts) {
    // Only a retry has an earlier attempt's elements to clear.
    if (mAttempts > 1) {
      RemoveLooseElements();
      if (CvPending()) return;
    }
    // The first attempt keeps the numbers and boxes of the candidate
    // search; any other numbers the faces afresh and gathers the boxes that
    // nudges may have moved.
    if (mAttempts > 1 || !numbered) {
      NumberFaces();
      GatherFaceBoxes(false);
    }
    ResetAttempt();
    // Most candidate pairs meet nothing: they are dropped on a few threads
    // first, and the rest are tested in order on this one.
    DropPairsThatCannotMeet();
    bool failed = false;
    for (int i = 0; i < n0 && !failed; ++i) {
      for (int k = mCandStart[i]; k < mCandStart[i + 1]; ++k) {
        const int j = mCandidates[k];
        if (j < 0) continue;
        if (!IntersectFacePair(i, j)) {
          failed = true;
          break;
        }
      }
    }
    if (!failed && !TraceIntersection()) failed = true;
    if (!failed) {
      done = true;
      break;
    }
    if (!(gGlobals.mErrorCode == kCvErrBooleanRestart && CvPending())) return;  // any other error ends it
    CvClearError();
    RestoreCandidates();
    mCutLines.clear();
  }
  if (!done) {
    RemoveLooseElements();
    ClearFaceMarks();
    CvSetError(kCvErrTooComplex);
    return;
  }

  // Working elements: faces and lines that change are backed up first.
  for (const Point& p : mPoints) {
    p.line->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (const Segment& s : mSegments) {
    for (CvMFace* f : s.face) {
      f->SaveUndoCopy();
      if (CvPending()) return;
    }
  }
  if (mKind != 4) ClassifyUntouchedParts();
  if (!MakeIntersectionVertices()) {
    if (!CvPending()) CvOutOfMemory();
    return;
  }
  ClearFaceMarks();
  if (mKind == 4) return;
  for (auto [face, side] : mPartSides) face->mSideClass = static_cast<decltype(face->mSideClass)>(side);
  Classify();
}

bool CvMBoolean::InsideOther(const CvVec3& p, int otherSide) {
  // Parity of the crossings of a ray in a direction no modelled edge is
  // likely to share; a hit too close to a triangle's border tries another.
  static const CvVec3 kDirections[3] = {
      {0.5773502691896257, 0.5773502691896258, 0.5773502691896259},
      {-0.2672612419124244, 0.8017837257372732, 0.5345224838248488},
      {0.7071067811865475, -0.1, 0.7}};
  for (const CvVec3& dir : kDirections) {
    int crossings = 0;
    bool unclear = false;
    for (CvMFace* f : *mPassFaces[otherSide]) {
      CvMVertex* c[3];
      f->GetCorners(c);
      const CvVec3 e1 = cvm::Sub(c[1]->mPos, c[0]->mPos);
      const CvVec3 e2 = cvm::Sub(c[2]->mPos, c[0]->mPos);
      const CvVec3 h = cvm::Cross(dir, e2);
      const double det = cvm::Dot(e1, h);
      if (std::fabs(det) < 1e-300) continue;
      const CvVec3 s = cvm::Sub(p, c[0]->mPos);
      const double u = cvm::Dot(s, h) / det;
      const CvVec3 q = cvm::Cross(s, e1);
      const double v = cvm::Dot(dir, q) / det;
      const double t = cvm::Dot(e2, q) / det;
      if (t <= 0.0) continue;
      const double eps = 1e-9;
      if (u < -eps || v < -eps || u + v > 1.0 + eps) continue;
      if (u < eps || v < eps || u + v > 1.0 - eps) {
        unclear = true;
        break;
      }
      ++crossings;
    }
    if (!unclear) return (crossings % 2) == 1;
  }
  return false;
}

template <class Part>
void CvMBoolean::LabelRegions(Part part) {
  mRegionFirst.clear();
  mRegionBorders.clear();
  const int sides = mCutBoth ? 2 : 1;
  if (!mCutBoth) mRegionIn[1].clear();
  auto neighboursListed = [&](int s) {
    return mFaceNeighbours[s].size() == 3 * static_cast<size_t>(mPassFaces[s]->mCount);
  };
  if (!neighboursListed(0)) GatherFaceBoxes(true);
  // What each side finds, with its regions numbered from 0; the second
  // side's numbers follow the first's once both are done.
  struct Found {
    std::vector<std::pair<int, int>> first;
    std::vector<RegionBorder> borders;
    std::vector<uint8_t> crossed;
    std::vector<std::vector<int>> whole;  // the faces of each region crossed by no border
  };
  Found found[2];
  // The sides read only their own lists and write only their own results:
  // they are labelled side by side.
  auto label = [&](int s) {
    Found& out = found[s];
    const size_t n = static_cast<size_t>(mPassFaces[s]->mCount);
    const std::vector<uint8_t>& leftOut = mLeftOut[s];
    const auto& neighbours = mFaceNeighbours[s];
    // Faces joined to their neighbours in index order: every face points
    // towards the lowest face of its region, the region's root.
    std::vector<int> root(n);
    auto find = [&](int f) {
      while (root[static_cast<size_t>(f)] != f) {
        const int up = root[static_cast<size_t>(root[static_cast<size_t>(f)])];
        root[static_cast<size_t>(f)] = up;
        f = up;
      }
      return f;
    };
    for (size_t i = 0; i < n; ++i) root[i] = static_cast<int>(i);
    for (size_t i = 0; i < n; ++i) {
      if (leftOut[i] != 0) continue;
      for (int k = 0; k < 3; ++k) {
        const int g = neighbours[3 * i + static_cast<size_t>(k)];
        if (g < 0 || leftOut[static_cast<size_t>(g)] != 0) continue;
        const int a = find(static_cast<int>(i));
        const int b = find(g);
        if (a != b) root[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
      }
    }
    // Regions numbered in the order of their lowest faces; their border
    // sides (a neighbour left out, or none).
    std::vector<int>& region = mRegionIn[s];
    region.assign(n, -1);
    int next = 0;
    for (size_t i = 0; i < n; ++i) {
      if (leftOut[i] != 0) continue;
      const int r0 = find(static_cast<int>(i));
      if (r0 == static_cast<int>(i)) {
        region[i] = next++;
        out.first.emplace_back(s, static_cast<int>(i));
        out.crossed.push_back(0);
      } else {
        region[i] = region[static_cast<size_t>(r0)];
      }
      const int r = region[i];
      for (int k = 0; k < 3; ++k) {
        const int g = neighbours[3 * i + static_cast<size_t>(k)];
        if (g >= 0 && leftOut[static_cast<size_t>(g)] == 0) continue;
        if (g >= 0) out.crossed[static_cast<size_t>(r)] = 1;
        out.borders.push_back(RegionBorder{r, s, static_cast<int>(i), k});
      }
    }
    // The faces of the regions that border on no face left out, each
    // region's from its lowest face on.
    bool any = false;
    for (uint8_t c : out.crossed) any = any || c == 0;
    if (!any) return;
    out.whole.resize(out.crossed.size());
    for (size_t i = 0; i < n; ++i) {
      const int r = region[i];
      if (r >= 0 && out.crossed[static_cast<size_t>(r)] == 0)
        out.whole[static_cast<size_t>(r)].push_back(static_cast<int>(i));
    }
  };
  if (sides == 2 && neighboursListed(1) && CvIdleWorkerCount(TotalFaces()) > 1) {
    CvForkJoin(2, [&](int s, int) { label(s); });
  } else {
    label(0);
    if (sides == 2) {
      if (!neighboursListed(1)) GatherFaceBoxes(true);
      label(1);
    }
  }
  // The second side's regions are numbered after the first's.
  const int offset = static_cast<int>(found[0].crossed.size());
  if (sides == 2 && offset > 0) {
    for (int& r : mRegionIn[1]) {
      if (r >= 0) r += offset;
    }
    for (RegionBorder& b : found[1].borders) b.region += offset;
  }
  for (int s = 0; s < sides; ++s) {
    mRegionFirst.insert(mRegionFirst.end(), found[s].first.begin(), found[s].first.end());
    mRegionBorders.insert(mRegionBorders.end(), found[s].borders.begin(), found[s].borders.end());
  }
  for (int s = 0; s < sides; ++s) {
    const Found& f = found[s];
    for (size_t r = 0; r < f.whole.size(); ++r) {
      if (f.crossed[r] == 0) part(s, f.whole[r], false);
    }
  }
}

void CvMBoolean::ClassifyUntouchedParts() {
  mPartSides.clear();
  for (int s = 0; s < 2; ++s) {
    if (s == 1 && !mCutBoth) break;
    mLeftOut[s].assign(static_cast<size_t>(mPassFaces[s]->mCount), 0);
    for (const Segment& seg : mSegments) mLeftOut[s][static_cast<size_t>(seg.face[s]->mMark)] = 1;
  }
  // A part that no curve crosses is a region that borders on no cut face.
  LabelRegions([&](int s, const std::vector<int>& part, bool crossed) {
    if (crossed) return;
    CvArray<CvMFace*>& faces = *mPassFaces[s];
    CvMVertex* c[3];
    faces[part.front()]->GetCorners(c);
    bool inside = InsideOther(c[0]->mPos, 1 - s);
    if (mFlipped[1 - s]) inside = !inside;
    const int insideCode = mTrim ? 2 : 1;
    const int side = inside ? insideCode : 3 - insideCode;
    for (int f : part) mPartSides.emplace_back(faces[f], side);
  });
}

bool CvMBoolean::GatherSideRegions(CvMSideRegions& out) {
  if (mCutBoth && mPassMesh[1] != mPassMesh[0]) return false;
  // The regions of the parts' classification serve when the faces with
  // drawn lines are the cut faces it left out.
  bool same = true;
  for (int s = 0; s < 2 && same; ++s) {
    if (s == 1 && !mCutBoth) break;
    const std::vector<uint8_t>& drawn = mDrawnIn[s];
    std::vector<uint8_t>& leftOut = mLeftOut[s];
    const size_t n = static_cast<size_t>(mPassFaces[s]->mCount);
    if (drawn.size() != n) return false;
    same = leftOut.size() == n && mRegionIn[s].size() == n;
    for (size_t i = 0; i < n && same; ++i) same = (drawn[i] != 0) == (leftOut[i] != 0);
  }
  if (!same) {
    for (int s = 0; s < 2; ++s) {
      if (s == 1 && !mCutBoth) break;
      mLeftOut[s].resize(mDrawnIn[s].size());
      for (size_t i = 0; i < mDrawnIn[s].size(); ++i) mLeftOut[s][i] = mDrawnIn[s][i] != 0 ? 1 : 0;
    }
    LabelRegions([](int, const std::vector<int>&, bool) {});
  }
  const int count = static_cast<int>(mRegionFirst.size());
  for (int s = 0; s < 2; ++s) {
    if (s == 1 && !mCutBoth) break;
    out.mLists[s] = CvMSideRegions::List{mPassFaces[s], &mRegionIn[s]};
  }
  out.mFirst.resize(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    const auto [s, i] = mRegionFirst[static_cast<size_t>(r)];
    out.mFirst[static_cast<size_t>(r)] = (*mPassFaces[s])[i];
  }
  // The border sides by region.
  out.mBorderStart.assign(static_cast<size_t>(count) + 1, 0);
  for (const RegionBorder& b : mRegionBorders) ++out.mBorderStart[static_cast<size_t>(b.region) + 1];
  for (int r = 0; r < count; ++r) out.mBorderStart[static_cast<size_t>(r) + 1] += out.mBorderStart[static_cast<size_t>(r)];
  out.mBorder.resize(mRegionBorders.size());
  std::vector<int> fill(out.mBorderStart.begin(), out.mBorderStart.end() - 1);
  out.mRegionOf.reserve(mRegionBorders.size());
  for (const RegionBorder& b : mRegionBorders) {
    CvMFace* face = (*mPassFaces[b.list])[b.face];
    CvMLine* lines[3];
    face->GetLines(lines);
    out.mBorder[static_cast<size_t>(fill[static_cast<size_t>(b.region)]++)] = {face, lines[b.side]};
    out.mRegionOf.emplace(face, b.region);
  }
  return true;
}

void CvMBoolean::Classify() {
  {
    // The side floods from the cut faces' loops fill whole regions of
    // faces without drawn lines: known beforehand, each takes its side at
    // once, and the faces get theirs as the scope closes.
    CvMSideRegions regions;
    std::optional<CvMSideRegionScope> scope;
    if (GatherSideRegions(regions)) scope.emplace(mPassMesh[0], &regions);
    // Only faces with drawn lines are re-triangulated: none gets lines
    // meanwhile.
    for (int s = 0; s < 2; ++s) {
      if (s == 1 && !mCutBoth) break;
      CvMMeshObj* mesh = mPassMesh[s];
      const CvArray<CvMFace*>& faces = *mPassFaces[s];
      const std::vector<uint8_t>& drawn = mDrawnIn[s];
      const bool listed = drawn.size() == static_cast<size_t>(faces.mCount);
      for (int i = 0; i < faces.mCount; ++i) {
        if (listed && drawn[static_cast<size_t>(i)] != 1) continue;
        CvMFace* f = faces[i];
        if (f->IsDeleted() || f->LineRefs() == nullptr || f->LineRefs()->IsEmpty()) continue;
        mesh->RetriangulateCutFace(f, mKind);
        if (CvPending()) return;
      }
    }
  }
  if (mKind == 0 || mKind == 2) {
    mPassMesh[0]->DeleteFacesOnSide(mKind == 0 ? 1 : 2);
    if (CvPending()) return;
    if (mCutBoth && mPassMesh[1] != mPassMesh[0]) mPassMesh[1]->DeleteFacesOnSide(mKind == 0 ? 1 : 2);
  }
  CvMMeshObj* a = mMeshA;
  a->RemoveIsolatedVertices();
  CvMCheckReport report;
  // The check lists the lines that may have twins, which the merge then
  // takes without searching the lines again.
  CvMTwinLines twins;
  if (!a->CheckConsistency(0, &report, &twins)) {
    CvClearError();
    CvSetError(kCvErrTooComplex);
    return;
  }
  a->MergeBoundaryLinePairsAll(&twins);
}

void CvMBoolean::ShiftOperandB() {
  CvBox box;
  MeshBox(mMeshA, box);
  SetToleranceFromBox(box);
  mMeshA->SetTolerance(mTolerance);
  double s = mTolerance3;
  if (mMeshB != nullptr && mMeshB != mMeshA) {
    CvBox boxB;
    MeshBox(mMeshB, boxB);
    // B's box in A's space decides its tolerance.
    CvBox moved;
    CvBoxTransform(&boxB, &mTransform, &moved);
    SetToleranceFromBox(moved);
    mMeshB->SetTolerance(mTolerance);
    if (mTolerance3 < s) s = mTolerance3;
  }
  double shift[3];
  for (double& c : shift) c = (50 + std::abs(mRandom()) % 50) * s;
  for (double& c : shift) {
    if (mRandom() % 2 == 0) c = -c;
  }
  mShift = CvVec3{shift[0], shift[1], shift[2]};
  CvMatrixTranslateBefore(&mTransform, &mShift, &mTransform);
}

CvMMeshObj* CvMBoolean::Operate(CvMMeshObj* a, CvMMeshObj* b, const CvMatrix& matrixA, const CvMatrix& matrixB,
                                int kind) {
  mMeshA = a;
  mMeshB = b;
  mFacesA = new (std::nothrow) CvArray<CvMFace*>(64);
  mFacesB = new (std::nothrow) CvArray<CvMFace*>(64);
  mKeyVertices = new (std::nothrow) CvArray<CvMVertex*>(64);
  auto fail = [&]() -> CvMMeshObj* {
    if (mMeshB != nullptr && mMeshB != mMeshA) delete mMeshB;
    delete mMeshA;
    mMeshA = mMeshB = nullptr;
    return nullptr;
  };
  if (mFacesA == nullptr || mFacesB == nullptr || mKeyVertices == nullptr) {
    CvOutOfMemory();
    return fail();
  }
  CvMatrix inverseA;
  CvMatrixInverse(&matrixA, &inverseA);
  CvMatrixMultiply(&inverseA, &matrixB, &mTransform);  // B's matrix first, then A's inverse
  ShiftOperandB();
  a->BeginEdit();
  b->BeginEdit();
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 7:
      if (kind == 1) FlipDiscardedOperand(b);
      if (kind == 7) a->FlipAllFaces();
      mFlipped[0] = kind == 7 ? 1 : 0;
      mFlipped[1] = kind == 1 ? 1 : 0;
      if (CvPending()) return fail();
      a->MergeMesh(b, mTransform, mFacesA, mFacesB);
      if (CvPending()) return fail();
      delete b;
      mMeshB = a;
      mKind = kind == 0 ? 0 : 2;
      mCutBoth = 1;
      mClosedOnly = 1;
      mTrim = 0;
      break;
    case 6:
      b->TransformVertices(mTransform);
      b->InvalidateGeometry();
      a->CollectFaces(*mFacesA);
      b->CollectFaces(*mFacesB);
      if (CvPending()) return fail();
      mKind = 2;
      mCutBoth = 0;
      mClosedOnly = 0;
      mTrim = 1;
      break;
    default:
      CvSetError(kCvErrInternal);
      return fail();
  }
  mPassMesh[0] = a;
  mPassMesh[1] = mMeshB;
  mPassFaces[0] = mFacesA;
  mPassFaces[1] = mFacesB;

  Run();
  if (!CvPending()) {
    a->MarkSetAndInnerLines(*mKeyVertices);
    if (!CvPending()) a->RemoveDegeneratesRepeatedly();
    if (!CvPending()) {
      CvMCheckReport report;
      if (!a->CheckConsistency(1, &report)) {
        CvClearError();
        CvSetError(kCvErrTooComplex);
      }
    }
  }
  if (mMeshB != nullptr && mMeshB != a) {
    delete mMeshB;
    mMeshB = nullptr;
  }
  if (CvPending()) {
    delete a;
    mMeshA = nullptr;
    return nullptr;
  }
  a->InvalidateGeometry();
  a->UpdateSymmetryFlag();
  return a;
}
