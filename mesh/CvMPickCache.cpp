// The compact pick layout of a mesh; see CvMPickCache.h for when it holds.
#include "mesh/CvMPickCache.h"

#include <algorithm>
#include <new>

#include "core/CvMMeshObj.h"

namespace {

// Vertex numbers are lent to the vertices' mark words while the layout is
// built (and given back afterwards): far below every mark a walk hands out
// and below the destroyed mark, so a corner outside the list is told apart.
constexpr int64_t kNumberBase = -(int64_t{1} << 40);

bool NumberOf(const CvMVertex* v, int32_t count, int32_t* out) {
  const int64_t k = kNumberBase - v->mMark;
  if (k < 0 || k >= count) return false;
  *out = static_cast<int32_t>(k);
  return true;
}

// The corners of a face as CvMFace::GetCorners finds them, with the two
// lines that walk goes through.
void CornersAndLines(const CvMFace* face, CvMVertex* out[3], const CvMLine** l0, const CvMLine** l1) {
  const CvMLine* a = face->mFirstLine;
  const CvMLine* b;
  if (a->mFaceA == face) {
    out[0] = a->mV0;
    out[1] = a->mV1;
    b = a->mPrevAtV1;
  } else {
    out[0] = a->mV1;
    out[1] = a->mV0;
    b = a->mPrevAtV0;
  }
  out[2] = b->mFaceA == face ? b->mV1 : b->mV0;
  *l0 = a;
  *l1 = b;
}

// More touched lines and faces than this since the last use: rebuilding
// costs less than finding each of them in the arrays.
constexpr int kMaxCatchLookups = 24;

}  // namespace

CvMPickCache::Key CvMPickCache::KeyOf(CvMMeshObj& mesh) {
  Key k;
  k.mLists[0] = mesh.mVertices;
  k.mLists[1] = mesh.mLines;
  k.mLists[2] = mesh.mFaces;
  k.mLists[3] = mesh.mUndoVertices;
  k.mLists[4] = mesh.mUndoLines;
  k.mLists[5] = mesh.mUndoFaces;
  k.mCounts[0] = mesh.mVertices->mCount;
  k.mCounts[1] = mesh.mLines->mCount;
  k.mCounts[2] = mesh.mFaces->mCount;
  k.mCounts[3] = mesh.mUndoVertices->mCount;
  k.mCounts[4] = mesh.mUndoLines->mCount;
  k.mCounts[5] = mesh.mUndoFaces->mCount;
  return k;
}

bool CvMPickCache::Prepare(CvMMeshObj& mesh) {
  if (mValid && Catch(mesh)) return true;
  mValid = false;
  return Build(mesh);
}

bool CvMPickCache::Build(CvMMeshObj& mesh) {
  mValid = false;
  ++mBuilds;
  mLiveLines = 0;
  mLiveFaces = 0;
  try {
    mVertices.clear();
    mX.clear();
    mY.clear();
    mZ.clear();
    const size_t vertexCount = static_cast<size_t>(std::max(mesh.mVertices->mCount, 0));
    mVertices.reserve(vertexCount);
    mX.reserve(vertexCount);
    mY.reserve(vertexCount);
    mZ.reserve(vertexCount);
    for (CvMVertex* v = mesh.mVertices->First(); v != nullptr; v = v->Next()) {
      mVertices.push_back(v);
      mX.push_back(v->mScreenPos.x);
      mY.push_back(v->mScreenPos.y);
      mZ.push_back(v->mScreenPos.z);
    }
    const int32_t n = static_cast<int32_t>(mVertices.size());
    mSavedMarks.resize(mVertices.size());
    // From here until the marks are given back nothing may throw.
    mLines.clear();
    mLineEnds.clear();
    mLineLive.clear();
    mFaces.clear();
    mFaceCorners.clear();
    mFaceLive.clear();
    // The kept counts are never below the number of elements.
    const size_t lineCount = static_cast<size_t>(std::max(mesh.mLines->mCount, 0));
    const size_t faceCount = static_cast<size_t>(std::max(mesh.mFaces->mCount, 0));
    mLines.reserve(lineCount);
    mLineEnds.reserve(2 * lineCount);
    mLineLive.reserve(lineCount);
    mFaces.reserve(faceCount);
    mFaceCorners.reserve(3 * faceCount);
    mFaceLive.reserve(faceCount);

    for (int32_t i = 0; i < n; ++i) {
      mSavedMarks[i] = mVertices[i]->mMark;
      mVertices[i]->mMark = kNumberBase - i;
    }
    for (CvMLine* l = mesh.mLines->First(); l != nullptr; l = l->Next()) {
      int32_t a = -1, b = -1;
      const bool live = l->mUndoState != kCvMUnchanged || !NumberOf(l->mV0, n, &a) || !NumberOf(l->mV1, n, &b);
      mLines.push_back(l);
      mLineEnds.push_back(live ? -1 : a);
      mLineEnds.push_back(live ? -1 : b);
      mLineLive.push_back(live ? 1 : 0);
      mLiveLines += live ? 1 : 0;
    }
    for (CvMFace* f = mesh.mFaces->First(); f != nullptr; f = f->Next()) {
      CvMVertex* c[3];
      const CvMLine* l0;
      const CvMLine* l1;
      CornersAndLines(f, c, &l0, &l1);
      int32_t k[3] = {-1, -1, -1};
      bool live = f->mUndoState != kCvMUnchanged || l0->mUndoState != kCvMUnchanged ||
                  l1->mUndoState != kCvMUnchanged;
      for (int j = 0; j < 3 && !live; ++j) live = !NumberOf(c[j], n, &k[j]);
      mFaces.push_back(f);
      for (int j = 0; j < 3; ++j) mFaceCorners.push_back(live ? -1 : k[j]);
      mFaceLive.push_back(live ? 1 : 0);
      mLiveFaces += live ? 1 : 0;
    }
    for (int32_t i = 0; i < n; ++i) mVertices[i]->mMark = mSavedMarks[i];
  } catch (const std::bad_alloc&) {
    // The element walks above cannot throw once the marks are lent: every
    // array was reserved before. A failure here leaves the marks alone.
    return false;
  }
  mKey = KeyOf(mesh);
  mValid = true;
  return true;
}

bool CvMPickCache::MarkLineLive(CvMLine* line) {
  if (line == nullptr) return true;
  const auto it = std::find(mLines.begin(), mLines.end(), line);
  if (it == mLines.end()) return false;
  const size_t i = static_cast<size_t>(it - mLines.begin());
  if (mLineLive[i] == 0) ++mLiveLines;
  mLineLive[i] = 1;
  return true;
}

bool CvMPickCache::MarkFaceLive(CvMFace* face) {
  if (face == nullptr) return true;
  const auto it = std::find(mFaces.begin(), mFaces.end(), face);
  if (it == mFaces.end()) return false;
  const size_t i = static_cast<size_t>(it - mFaces.begin());
  if (mFaceLive[i] == 0) ++mLiveFaces;
  mFaceLive[i] = 1;
  return true;
}

bool CvMPickCache::Catch(CvMMeshObj& mesh) {
  const Key now = KeyOf(mesh);
  for (int i = 0; i < 6; ++i) {
    if (now.mLists[i] != mKey.mLists[i]) return false;
  }
  // A new (or restored) element in a current list changes the shape.
  for (int i = 0; i < 3; ++i) {
    if (now.mCounts[i] != mKey.mCounts[i]) return false;
  }
  const int pushed[3] = {now.mCounts[3] - mKey.mCounts[3], now.mCounts[4] - mKey.mCounts[4],
                         now.mCounts[5] - mKey.mCounts[5]};
  if (pushed[0] < 0 || pushed[1] < 0 || pushed[2] < 0) return false;
  if (3 * pushed[1] + pushed[2] > kMaxCatchLookups) return false;
  auto deleted = [](const CvMElement* e) { return e->mUndoState != kCvMBackedUp; };
  int k = 0;
  for (CvMVertex* v = mesh.mUndoVertices->First(); v != nullptr && k < pushed[0]; v = v->Next(), ++k) {
    if (deleted(v)) return false;
  }
  k = 0;
  for (CvMLine* y = mesh.mUndoLines->First(); y != nullptr && k < pushed[1]; y = y->Next(), ++k) {
    if (deleted(y)) return false;
    // The copy holds the line as the layout saw it: its faces then.
    if (!MarkLineLive(static_cast<CvMLine*>(y->mCopy)) || !MarkFaceLive(y->mFaceA) || !MarkFaceLive(y->mFaceB)) {
      return false;
    }
  }
  k = 0;
  for (CvMFace* y = mesh.mUndoFaces->First(); y != nullptr && k < pushed[2]; y = y->Next(), ++k) {
    if (deleted(y) || !MarkFaceLive(static_cast<CvMFace*>(y->mCopy))) return false;
  }
  mKey = now;
  return true;
}

void CvMPickCache::BeforeCommit(CvMMeshObj& mesh) {
  if (mValid && !Catch(mesh)) mValid = false;
}

void CvMPickCache::AfterCommit(CvMMeshObj& mesh) {
  if (mValid) mKey = KeyOf(mesh);
}

bool CvMPickCache::BeginProjection(CvMMeshObj& mesh) {
  if (mValid && !Catch(mesh)) mValid = false;
  return mValid;
}

// ---------------------------------------------------------------------------
// The mesh's side

CvMPickCache* CvMMeshObj::PickCache() {
  if (mVertices == nullptr || mLines == nullptr || mFaces == nullptr || mUndoVertices == nullptr ||
      mUndoLines == nullptr || mUndoFaces == nullptr) {
    return nullptr;
  }
  if (CvMPickCache::sWalkOnly) return nullptr;
  if (mPickCache == nullptr) {
    // Small meshes are walked as they are: the layout pays off only where a
    // walk is long.
    if (mVertices->mCount < CvMPickCache::sMinVertices) return nullptr;
    mPickCache = new (std::nothrow) CvMPickCache();
    if (mPickCache == nullptr) return nullptr;
  }
  return mPickCache->Prepare(*this) ? mPickCache : nullptr;
}

void CvMMeshObj::InvalidatePickCache() {
  if (mPickCache != nullptr) mPickCache->Invalidate();
}

void CvMMeshObj::DeletePickCache() {
  delete mPickCache;
  mPickCache = nullptr;
}

void CvMMeshObj::PickCacheCommit(bool after) {
  if (mPickCache == nullptr) return;
  if (after) {
    mPickCache->AfterCommit(*this);
  } else {
    mPickCache->BeforeCommit(*this);
  }
}
