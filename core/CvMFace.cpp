/*
 * Keeps one triangle of a winged mesh: a face stores just its first line and finds its other lines
 * and corners by stepping through the links that lines hold at their ends. Construction claims one
 * side of each of three lines, and the queries use those claims to tell which way a line runs for
 * the face. Corner coordinates, corner normals and line references sit in separate blocks that the
 * face owns. Copying duplicates these blocks but leaves links at the originals until RemapLinks
 * turns them to the copies. A normal table borrows the faces' mark words until it is released.
 */
#include "core/CvMFace.h"

#include <algorithm>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroup.h"
#include "core/CvMShader.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvMWingedRules.h"

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

// Without a shader or an installed hook the answer is false, so SetShader then treats the material
// as untextured and gives the corner coordinates back.
bool CvMShaderHasTexturePixels(const CvMShader* shader) {
  return shader != nullptr && gCvMShaderHooks.mHasTexturePixels != nullptr && gCvMShaderHooks.mHasTexturePixels(shader);
}

// ---------------------------------------------------------------------------
// Line references

CvMFaceLineRef* CvMFaceLineRef::Clone() {
  // The clone still names the original line and face. The link left in mCopy and a later
  // RemapLinks on the copied face complete the move to the copies.
  CvMFaceLineRef* c = new (std::nothrow) CvMFaceLineRef(mLine, mFace);
  if (c == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  c->CopyHeaderFrom(*this);
  mCopy = c;
  return c;
}

// ---------------------------------------------------------------------------
// Memory and construction

void* CvMFace::operator new(size_t size) noexcept {
  // The pool hands out blocks of exactly this size, so a derived class with further fields cannot
  // use this operator. Being noexcept, it may return null, and the new expression then yields null
  // without running the constructor.
  CV_ASSERT(size == sizeof(CvMFace));
  return CvMBlockPool::AllocFace();
}

void CvMFace::operator delete(void* p) noexcept { CvMBlockPool::FacePool().Release(p); }

void CvMFace::CompactPools() {
  CvMBlockPool::CompactFaces();
  CvMBlockPool::CompactFaceNormals();
  CvMBlockPool::CompactFaceUV();
}

// mSide has to be null before ClearFields runs, because ClearFields writes through it when it is
// set.
CvMFace::CvMFace() : mSide(nullptr) {
  mFirstLine = nullptr;
  ClearFields();
}

// The blocks hanging from the side record go before the record itself, which holds the only
// pointers used here to reach them. Coordinates and normals return to their pools, not to the
// heap.
CvMFace::~CvMFace() {
  CvMBlockPool::FaceUVPool().Release(mCornerUV);
  if (mSide != nullptr) {
    delete mSide->mLineRefs;
    CvMBlockPool::FaceNormalPool().Release(mSide->mCornerNormals);
    delete mSide;
  }
}

void CvMFace::InitWithOwner(CvMFaceList* owner) {
  ClearFields();
  mOwner = owner;
}

// The coordinate pointer and the contents of the side record are overwritten, not released, so the
// face must own no blocks at this point. The side record itself is kept for reuse, and mFirstLine
// is left alone.
void CvMFace::ClearFields() {
  mShader = nullptr;
  mCornerUV = nullptr;
  if (mSide != nullptr) *mSide = CvMFaceSide{};
  mSideClass = 0;
  mFaceFlags = 0;
  mCornerFlags[0] = mCornerFlags[1] = mCornerFlags[2] = 0;
  mColourKind = -1;
  mOwner = nullptr;
}

// The lines must already be linked in winding order. The end at which the next line comes right
// before this one gives the direction: at V0 the face runs from V1 to V0 and takes side B, at V1
// it runs from V0 to V1 and takes side A.
void CvMFace::InitFromLines(CvMLine* l0, CvMLine* l1, CvMLine* l2, CvMShader* shader, CvMFaceList* owner) {
  CvMLine* const lines[3] = {l0, l1, l2};
  for (int i = 0; i < 3; ++i) {
    CvMLine* l = lines[i];
    CvMLine* next = lines[(i + 1) % 3];
    if (l->mPrevAtV0 == next) {
      CV_ASSERT(l->mFaceB == nullptr);  // side already taken
      l->mFaceB = this;
    } else {
      CV_ASSERT(l->mPrevAtV1 == next);  // the line does not continue the winding
      CV_ASSERT(l->mFaceA == nullptr);
      l->mFaceA = this;
    }
  }
  mFirstLine = l0;
  SetShader(shader);
  mOwner = owner;
}

namespace {

// Takes a new line back out of the fans around its ends.
void UnlinkNewLine(CvMLine* l) {
  // Only the neighbours' links are mended here. The vertices' own line and count stay as they are,
  // and the caller restores them from saved values.
  CvMVertex* const ends[2] = {l->mV0, l->mV1};
  for (CvMVertex* v : ends) {
    CvMLine* next = l->NextAroundVertex(v);
    CvMLine* prev = l->PrevAroundVertex(v);
    // A line that is its own neighbour is alone at this end, so no other line points to it.
    if (next != l) {
      if (next->mV0 == v) next->mPrevAtV0 = prev; else next->mPrevAtV1 = prev;
      if (prev->mV0 == v) prev->mNextAtV0 = next; else prev->mNextAtV1 = next;
    }
  }
}

}  // namespace

// Builds the face on existing lines where they continue the winding and makes the missing ones. On
// failure the changes are rolled back, outNewLines holds only nulls, mFirstLine is not set and the
// error state tells why, so callers must look there.
void CvMFace::InitFromVertices(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2, CvMLine* outNewLines[3], CvMShader* shader,
                               CvMFaceList* owner) {
  CvMVertex* const q[3] = {q0, q1, q2};
  outNewLines[0] = outNewLines[1] = outNewLines[2] = nullptr;

  CvMLine* line[3];
  line[0] = q0->LineTo(q1);
  for (int i = 1; i < 3; ++i) {
    if (line[i - 1] != nullptr) {
      CvMLine* c = line[i - 1]->PrevAroundVertex(q[i]);
      line[i] = c->OtherEnd(q[i]) == q[(i + 1) % 3] && c->HasEnd(q[i]) ? c : nullptr;
    } else {
      line[i] = q[i]->LineTo(q[(i + 1) % 3]);
    }
  }
  // The winding must also close at q0: line 2 is used only when line 0
  // comes right before it around q0. Otherwise (the two lines meet q0 in
  // different wedges) a new line is made beside line 0, like any line that
  // does not continue the winding.
  if (line[0] != nullptr && line[2] != nullptr && line[2]->PrevAroundVertex(q0) != line[0]) line[2] = nullptr;

  // What the construction changes, so a failure can take it all back.
  struct VertexState {
    CvMLine* line;
    int32_t count;
  } saved[3];
  for (int i = 0; i < 3; ++i) saved[i] = {q[i]->mLine, q[i]->mLineCount};
  CvMFace** sidesSet[3] = {nullptr, nullptr, nullptr};
  int made = 0;

  // New lines are taken out newest first, because a later one may have been inserted beside an
  // earlier one. The saved line and count of each corner come last, as UnlinkNewLine does not
  // restore them.
  auto rollBack = [&] {
    for (CvMFace** side : sidesSet) {
      if (side != nullptr) *side = nullptr;
    }
    for (int i = made - 1; i >= 0; --i) {
      UnlinkNewLine(outNewLines[i]);
      delete outNewLines[i];
      outNewLines[i] = nullptr;
    }
    for (int i = 0; i < 3; ++i) {
      q[i]->mLine = saved[i].line;
      q[i]->mLineCount = saved[i].count;
    }
  };

  for (int k = 0; k < 3; ++k) {
    CvMVertex* a = q[k];
    CvMVertex* b = q[(k + 1) % 3];
    if (line[k] == nullptr) {
      CvMLine* p = line[(k + 2) % 3];
      CvMLine* n = line[(k + 1) % 3];
      CvMLine *na, *pa, *pb, *nb;
      bool found = true;
      if (p != nullptr) {
        na = p;
        pa = p->PrevAroundVertex(a);
      } else {
        found = a->FindOpenWedge(b, &na, &pa);
      }
      if (n != nullptr) {
        pb = n;
        nb = n->NextAroundVertex(b);
      } else if (found) {
        found = b->FindOpenWedge(a, &nb, &pb);
      }
      if (!found) {  // a broken fan, reported by the walk
        rollBack();
        return;
      }
      CvMLine* l = new CvMLine();
      if (l == nullptr) {
        rollBack();
        CvOutOfMemory();
        return;
      }
      l->InitWithEnds(a, b, na, pa, pb, nb, nullptr);
      line[k] = l;
      outNewLines[made++] = l;
    }
    CvMLine* l = line[k];
    // Side A belongs to the face that runs from V0 to V1, side B to the one that runs back.
    CvMFace** side = l->mV0 == a ? &l->mFaceA : &l->mFaceB;
    if (*side != nullptr) {
      rollBack();
      CvSetError(kCvErrTriangleSideTaken);
      return;
    }
    *side = this;
    // Noted only after the side was found free and claimed, so a rollback never clears a side that
    // belongs to another face.
    sidesSet[k] = side;
  }
  mFirstLine = line[0];
  SetShader(shader);
  mOwner = owner;
}

// Tests without changing anything. A corner that has lines needs at least one with a free side
// leaving it, otherwise faces surround it completely; a corner without lines is always open.
bool CvMFace::CanMakeFace(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2) {
  if (q0 == q1 || q1 == q2 || q0 == q2) return false;
  CvMVertex* const q[3] = {q0, q1, q2};
  for (CvMVertex* v : q) {
    if (v->mLine == nullptr) continue;
    bool open = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      open = l->FaceFrom(v) == nullptr;
      if (open) break;
    }
    if (!open) return false;
  }
  // Every line from a to b is looked at, duplicates included, and only the side running from a
  // matters. Beside a lone face 0, 1, 2 the same winding is refused at 0 to 1, while 0, 2, 1 uses
  // the free sides and is allowed.
  for (int j = 0; j < 3; ++j) {
    CvMVertex* a = q[j];
    CvMVertex* b = q[(j + 1) % 3];
    for (CvMLine* l : CvMLinesAround(a)) {
      if (l->OtherEnd(a) == b && l->FaceFrom(a) != nullptr) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Material and corner blocks

void CvMFace::SetShader(CvMShader* shader) {
  // A textured shader needs a coordinate block, which GetCornerUV asserts. An existing block is
  // kept, so changing between textured shaders preserves the coordinates; an untextured shader
  // gives the block back. Running out of memory shows only in the error state, with the shader
  // already set.
  mShader = shader;
  if (CvMShaderHasTexturePixels(shader)) {
    if (mCornerUV == nullptr) {
      mCornerUV = static_cast<CvMCornerUV*>(CvMBlockPool::AllocFaceUV());
      if (mCornerUV == nullptr) {
        CvOutOfMemory();
        return;
      }
      *mCornerUV = CvMCornerUV{{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}};
    }
  } else {
    CvMBlockPool::FaceUVPool().Release(mCornerUV);
    mCornerUV = nullptr;
  }
}

// Takes u and v of corner 0, then of corners 1 and 2, in GetCorners order. The block is made
// whatever the shader, so an untextured face can hold one until the next SetShader.
bool CvMFace::SetCornerUVs(const double uv[6]) {
  if (mCornerUV == nullptr) {
    mCornerUV = static_cast<CvMCornerUV*>(CvMBlockPool::AllocFaceUV());
    if (mCornerUV == nullptr) {
      CvOutOfMemory();
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    mCornerUV->mUV[i][0] = uv[2 * i];
    mCornerUV->mUV[i][1] = uv[2 * i + 1];
  }
  return true;
}

CvMCornerUV* CvMFace::GetCornerUV() const {
  if (mCornerUV == nullptr) CV_ASSERT(!CvMShaderHasTexturePixels(mShader));
  return mCornerUV;
}

void CvMFace::SetCornerFlag(const CvMVertex* v, int value) {
  const int c = CornerIndex(v);
  if (c >= 0) mCornerFlags[c] = static_cast<uint8_t>(value);
}

// The first stored normal brings a block with all three normals zeroed. The flag decides whether
// NormalAtPoint reads the stored one, so normal and flag are written together; a vertex that is
// not a corner changes neither.
void CvMFace::SetCornerNormal(const CvMVertex* v, int flag, const CvVec3& normal) {
  if (CornerNormals() == nullptr) {
    if (!MakeSide()) return;
    auto* block = static_cast<CvMCornerNormals*>(CvMBlockPool::AllocFaceNormals());
    if (block == nullptr) {
      CvOutOfMemory();
      return;
    }
    *block = CvMCornerNormals{};
    mSide->mCornerNormals = block;
  }
  const int c = CornerIndex(v);
  if (c < 0) return;
  mSide->mCornerNormals->mNormal[c] = normal;
  mCornerFlags[c] = static_cast<uint8_t>(flag);
}

int CvMFace::CornerIndex(const CvMVertex* v) const {
  CvMVertex* c[3];
  GetCorners(c);
  for (int i = 0; i < 3; ++i) {
    if (c[i] == v) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Queries

void CvMFace::GetCorners(CvMVertex* out[3]) const {
  const CvMLine* l0 = mFirstLine;
  const CvMLine* l1;
  if (l0->mFaceA == this) {
    out[0] = l0->mV0;
    out[1] = l0->mV1;
    l1 = l0->mPrevAtV1;
  } else {
    out[0] = l0->mV1;
    out[1] = l0->mV0;
    l1 = l0->mPrevAtV0;
  }
  out[2] = l1->mFaceA == this ? l1->mV1 : l1->mV0;
}

void CvMFace::GetLines(CvMLine* out[3]) const {
  CvMLine* l0 = mFirstLine;
  CvMLine* l1 = l0->mFaceA == this ? l0->mPrevAtV1 : l0->mPrevAtV0;
  CvMLine* l2 = l1->mFaceA == this ? l1->mPrevAtV1 : l1->mPrevAtV0;
  out[0] = l0;
  out[1] = l1;
  out[2] = l2;
}

// The length is twice the triangle's area, not 1: (0,0,0), (1,0,0), (0,1,0) give (0,0,1). Swapping
// two corners turns it round.
CvVec3 TriangleNormal(const CvVec3& a, const CvVec3& b, const CvVec3& c) {
  return cvm::Cross(Sub(b, a), Sub(c, a));
}

CvVec3 CvMFace::GetNormal() const {
  CvMVertex* c[3];
  GetCorners(c);
  return cvm::Unit(TriangleNormal(c[0]->mPos, c[1]->mPos, c[2]->mPos));
}

// Saved marks are dropped here without being put back, so a table in use must go through Release
// first.
bool CvMFaceNormalTable::Reset(size_t room) {
  mRows.clear();
  mMarks.clear();
  mFirst = nullptr;
  mCount = 0;
  mRoom = 0;
  // A table left much larger by a bigger mesh before gives its room back.
  if (mRows.capacity() > 4 * room + 4096) {
    std::vector<Row>().swap(mRows);
    std::vector<int64_t>().swap(mMarks);
  }
  try {
    mRows.reserve(room);
    mMarks.reserve(room);
  } catch (const std::bad_alloc&) {
    return false;
  }
  mFirst = mRows.data();
  return true;
}

bool CvMFaceNormalTable::Open(size_t faces) {
  if (!Reset(faces)) return false;
  mRoom = faces;
  return true;
}

namespace {

void WorkOut(CvMFaceNormalTable::Row* r) {
  r->mFace->GetCorners(r->mCorners);
  r->mNormal = cvm::Unit(TriangleNormal(r->mCorners[0]->mPos, r->mCorners[1]->mPos, r->mCorners[2]->mPos));
}

}  // namespace

// The face's mark becomes its row number, and the old mark waits in mMarks until Release. No more
// faces may be added than Open was told, or the vector would move and earlier row pointers would
// dangle. Each face may be added only once: a second time would save the row number as its old
// mark.
const CvMFaceNormalTable::Row* CvMFaceNormalTable::Add(CvMFace* f) const {
  // Within the room reserved: the rows found before stay where they are.
  mRows.push_back(Row{f, {nullptr, nullptr, nullptr}, CvVec3{0.0, 0.0, 0.0}});
  mMarks.push_back(f->mMark);
  f->mMark = static_cast<int64_t>(mCount++);
  Row* r = &mRows.back();
  WorkOut(r);
  return r;
}

// Must run while the faces still exist, since it writes their marks back through the row pointers.
void CvMFaceNormalTable::Release() {
  for (size_t i = 0; i < mRows.size(); ++i) mRows[i].mFace->mMark = mMarks[i];
  mRows.clear();
  mMarks.clear();
  mFirst = nullptr;
  mCount = 0;
  mRoom = 0;
}

int CvMFace::CountHiddenLines() const {
  CvMLine* l[3];
  GetLines(l);
  int n = 0;
  for (CvMLine* x : l) {
    if (x->mFlags & kCvLineDiagonal) ++n;
  }
  return n;
}

bool CvMFace::AllLinesSelected() const {
  // The flags are combined bit by bit, so the selected bit survives only if all three lines carry
  // it.
  CvMLine* l[3];
  GetLines(l);
  return (l[0]->mFlags & l[1]->mFlags & l[2]->mFlags & kCvLineSelected) != 0;
}

bool CvMFace::AllCornersOnCentrePlane() const {
  CvMVertex* c[3];
  GetCorners(c);
  return (c[0]->mFlags & c[1]->mFlags & c[2]->mFlags & kCvVtxCentre) != 0;
}

// Asks only that each of the three lines has a group and answers with the first line's; the groups
// are not compared.
CvMGroup* CvMFace::GetCommonGroup() const {
  CvMLine* l[3];
  GetLines(l);
  if (l[0]->Group() != nullptr && l[1]->Group() != nullptr && l[2]->Group() != nullptr) return l[0]->Group();
  return nullptr;
}

// Lines and corners are shared with neighbouring faces, so the change reaches those as well.
void CvMFace::SetGroup(CvMGroup* group) {
  CvMLine* l[3];
  CvMVertex* c[3];
  GetLines(l);
  GetCorners(c);
  for (int i = 0; i < 3; ++i) {
    l[i]->SetGroup(group);
    c[i]->SetGroup(group);
  }
}

void SolveEdgeCoords(const CvVec3& edge1, const CvVec3& edge2, const CvVec3& origin, const CvVec3& point,
                     double* outS, double* outT) {
  // Solves s * edge1 + t * edge2 = point - origin, three equations for two unknowns, with the
  // edges stored one after the other as columns. For edges (2,0,0) and (0,4,0) from the origin,
  // the point (1,1,0) gives s = 0.5 and t = 0.25.
  double columns[6] = {edge1.x, edge1.y, edge1.z, edge2.x, edge2.y, edge2.z};
  const double rhs[3] = {point.x - origin.x, point.y - origin.y, point.z - origin.z};
  double x[2] = {0.0, 0.0};
  CvSolveLinear(2, 3, columns, rhs, x);
  *outS = x[0];
  *outT = x[1];
}

void CvMFace::PointCoords(const CvVec3& p, double* outS, double* outT) const {
  CvMVertex* c[3];
  GetCorners(c);
  SolveEdgeCoords(Sub(c[1]->mPos, c[0]->mPos), Sub(c[2]->mPos, c[0]->mPos), c[0]->mPos, p, outS, outT);
}

CvVec3 CvMFace::NormalAtPoint(const CvVec3& p) {
  CvMVertex* c[3];
  GetCorners(c);
  // The corner normals are refreshed first because the switch below may read them.
  for (CvMVertex* v : c) v->UpdateNormal();
  const CvVec3 faceNormal = GetNormal();
  CvVec3 n[3];
  for (int i = 0; i < 3; ++i) {
    switch (mCornerFlags[i]) {
      case kCvCornerStored: n[i] = CornerNormals() != nullptr ? mSide->mCornerNormals->mNormal[i] : faceNormal; break;
      case kCvCornerVertex: n[i] = c[i]->mNormal; break;
      default: n[i] = faceNormal; break;
    }
  }
  double s, t;
  PointCoords(p, &s, &t);
  // Blends the corner normals with weights 1 - s - t, s and t: s = 0.5 and t = 0.25 weigh them
  // 0.25, 0.5 and 0.25. The sum is not brought back to unit length.
  return Add(n[0], Add(Scale(Sub(n[1], n[0]), s), Scale(Sub(n[2], n[0]), t)));
}

// Answers -1 if a corner has a screen depth of zero or less, 0 if the triangle is nearly edge-on,
// else 2 or 1 by its turning sense. The value a is twice the signed area: (0,0), (10,0), (0,10)
// give 100 and so 2, and the reverse order gives 1. The stored screen positions must be current.
int CvMFace::ScreenOrientation() const {
  CvMVertex* c[3];
  GetCorners(c);
  for (CvMVertex* v : c) {
    if (v->mScreenPos.z <= 0.0) return -1;
  }
  const CvVec3& p0 = c[0]->mScreenPos;
  const CvVec3& p1 = c[1]->mScreenPos;
  const CvVec3& p2 = c[2]->mScreenPos;
  const double a = (p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x);
  if (a > 0.1) return 2;
  if (a < -0.1) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The side record

bool CvMFace::MakeSide() { return CvMMakeSideRecord(mSide); }

// The face takes over the block, which must come from the normal pool because the destructor
// returns it there. A block held before is not released here. Setting null on a face without a
// side record avoids making one for nothing.
bool CvMFace::SetCornerNormals(CvMCornerNormals* normals) {
  if (normals == nullptr && mSide == nullptr) return true;
  if (!MakeSide()) return false;
  mSide->mCornerNormals = normals;
  return true;
}

// ---------------------------------------------------------------------------
// Line references

bool CvMFace::AddLineRef(CvMLine* line, CvMFaceLineRef* after) {
  if (LineRefs() == nullptr) {
    if (!MakeSide()) return false;
    mSide->mLineRefs = new (std::nothrow) CvMFaceLineRefList();
    if (mSide->mLineRefs == nullptr) {
      CvOutOfMemory();
      return false;
    }
  }
  CvMFaceLineRefList* const refs = mSide->mLineRefs;
  // The line's side record is secured before the item is made, so nothing can fail between linking
  // the item and naming it in the line.
  if (!line->MakeSide()) return false;
  CvMFaceLineRef* item = new (std::nothrow) CvMFaceLineRef(line, this);
  if (item == nullptr) {
    CvOutOfMemory();
    return false;
  }
  if (after != nullptr) {
    refs->InsertAfter(after, item);
  } else {
    refs->PushFront(item);
  }
  line->Side()->mRefItem = item;
  return true;
}

// Ownership of the list passes to the caller; the face's destructor no longer deletes it.
CvMFaceLineRefList* CvMFace::TakeLineRefs() {
  CvMFaceLineRefList* list = LineRefs();
  if (list != nullptr) mSide->mLineRefs = nullptr;
  return list;
}

// Saves each referenced line, its two ends and their partners, and stops at the first save that
// leaves an error pending.
void CvMFace::SaveLineRefsForUndo() {
  CvMFaceLineRefList* const refs = LineRefs();
  if (refs == nullptr) return;
  for (CvMFaceLineRef* item : *refs) {
    CvMLine* l = item->mLine;
    if (l == nullptr) continue;
    l->SaveUndoCopy();
    if (CvPending()) return;
    CvMVertex* const ends[2] = {l->mV0, l->mV1};
    for (CvMVertex* v : ends) {
      v->SaveUndoCopy();
      if (CvPending()) return;
      if (v->mPartner != nullptr) {
        v->mPartner->SaveUndoCopy();
        if (CvPending()) return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Lifetime

CvMFaceList* CvMFace::Delete(int mode) {
  if (CvMFaceLineRefList* const refs = LineRefs()) {
    // The next item is read before the current one is destroyed. A line that no longer names this
    // item is left alone, and only the item goes.
    for (CvMElement* e = refs->mSentinel.mNext; e != nullptr;) {
      CvMFaceLineRef* item = static_cast<CvMFaceLineRef*>(e);
      e = e->mNext;
      if (item->mLine != nullptr && item->mLine->RefItem() == item) {
        item->mLine->Delete(2);  // unlinks and destroys the item
      } else {
        item->UnlinkFromList();
        delete item;
      }
    }
  }
  CvMLine* lines[3];
  // All three lines are collected before any gives up the face, because the walk reads the very
  // side links that RemoveFace is there to undo.
  GetLines(lines);
  for (CvMLine* l : lines) l->RemoveFace(this, mode);
  CvMCow::MoveToUndoList(this, __FILE__, __LINE__);
  return mOwner;
}

bool CvMFace::CheckTopology(int level, CvMCheckReport* report, const CvMFanTags* tags) const {
  CV_MCHECK(report, mMark >= 0, "face: destroyed (negative mark)");
  CV_MCHECK(report, mFirstLine != nullptr && !mFirstLine->IsDestroyed(), "face: no first line");
  // Walk the winding with checks at each step, so a broken face is reported
  // rather than followed.
  using cvm_rules::WindingWalk;
  cvm_rules::Winding<CvMPointerLinks> w;
  const WindingWalk walk = cvm_rules::WalkWinding(CvMPointerLinks{}, this, w);
  CV_MCHECK(report, walk != WindingWalk::kMissingLine, "face: winding meets a missing line");
  CV_MCHECK(report, walk != WindingWalk::kNotHeld, "face: line does not hold the face");
  CV_MCHECK(report, walk == WindingWalk::kClosed, "face: winding does not close after three lines");
  CvMLine* lines[3];
  for (int i = 0; i < 3; ++i) lines[i] = const_cast<CvMLine*>(w.lines[i]);
  CV_MCHECK(report, cvm_rules::ChainsEndToEnd(w), "face: lines do not chain end to end");
  for (int i = 0; i < 3; ++i) {
    CvMVertex* a = const_cast<CvMVertex*>(w.corners[i]);
    CvMVertex* b = const_cast<CvMVertex*>(w.corners[(i + 1) % 3]);
    CV_MCHECK(report, a != nullptr && b != nullptr && cvm_rules::CornersDiffer(w, i), "face: bad corners");
    // If the tags already show this line as the first from a to b, the search around a is saved.
    const bool known = tags != nullptr && lines[i]->OtherEnd(a) == b && tags->FirstFrom(lines[i], a);
    CvMLine* joining = known ? lines[i] : a->LineTo(b);
    // Above level 0 the search must find the face's own line. At level 0 another line between the
    // same corners passes if its duplicate is the face's line, and so does finding none.
    if (level > 0) {
      CV_MCHECK(report, joining == lines[i], "face: line between corners is not the face's line");
    } else if (joining != nullptr && joining != lines[i]) {
      CV_MCHECK(report, joining->FindDuplicate() == lines[i], "face: line between corners is not the face's line");
    }
    CvMLine* next = lines[(i + 1) % 3];
    if (lines[i]->mV0 == a) {
      CV_MCHECK(report, lines[i]->mFaceA == this && lines[i]->mPrevAtV1 == next, "face: A side does not wind on");
    } else {
      CV_MCHECK(report, lines[i]->mV1 == a && lines[i]->mFaceB == this && lines[i]->mPrevAtV0 == next,
                "face: B side does not wind on");
    }
  }
  if (const CvMFaceLineRefList* const refs = LineRefs()) {
    for (const CvMFaceLineRef* item : *refs) {
      CV_MCHECK(report, item->mLine != nullptr && !item->mLine->IsDestroyed(), "face: referenced line destroyed");
      CV_MCHECK(report, item->mLine->RefItem() == item && item->mFace == this, "face: reference item not named back");
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Copy-on-write

void CvMFace::SaveUndoCopy() {
  // The callback brings the referenced lines and their ends into the undo state along with the
  // face; without references it does nothing.
  CvMCow::SaveUndoCopy(this, __FILE__, __LINE__, [this] {
    if (LineRefs() != nullptr) SaveLineRefsForUndo();
  });
}

CvMFace* CvMFace::Clone() { return CvMCow::CloneElement(this); }

// The target gets blocks of its own, since each face frees its blocks when destroyed. Lines,
// shader and owner are copied as plain pointers to the originals. On false the target is only
// partly filled.
bool CvMFace::CopyTo(CvMFace* t) const {
  t->CopyHeaderFrom(*this);
  t->mFirstLine = mFirstLine;
  t->mShader = mShader;
  t->mSideClass = mSideClass;
  t->mFaceFlags = mFaceFlags;
  t->mCornerFlags[0] = mCornerFlags[0];
  t->mCornerFlags[1] = mCornerFlags[1];
  t->mCornerFlags[2] = mCornerFlags[2];
  t->mColourKind = mColourKind;
  t->mOwner = mOwner;
  if (mCornerUV != nullptr) {
    if (t->mCornerUV == nullptr) {
      t->mCornerUV = static_cast<CvMCornerUV*>(CvMBlockPool::AllocFaceUV());
      if (t->mCornerUV == nullptr) {
        CvOutOfMemory();
        return false;
      }
    }
    *t->mCornerUV = *mCornerUV;
  } else if (t->mCornerUV != nullptr) {
    // A copy of a face without texture points has none either (an undone
    // projection leaves the face as it was).
    CvMBlockPool::FaceUVPool().Release(t->mCornerUV);
    t->mCornerUV = nullptr;
  }
  // The side record is owned: the target gets its own where the source
  // holds anything, and keeps its stored normals where the source has none.
  if (const CvMCornerNormals* const normals = CornerNormals()) {
    if (t->CornerNormals() == nullptr) {
      if (!t->MakeSide()) return false;
      t->mSide->mCornerNormals = static_cast<CvMCornerNormals*>(CvMBlockPool::AllocFaceNormals());
      if (t->mSide->mCornerNormals == nullptr) {
        CvOutOfMemory();
        return false;
      }
    }
    *t->mSide->mCornerNormals = *normals;
  }
  if (const CvMFaceLineRefList* const refs = LineRefs()) {
    if (!t->MakeSide()) return false;
    delete t->mSide->mLineRefs;
    t->mSide->mLineRefs = new (std::nothrow) CvMFaceLineRefList();
    if (t->mSide->mLineRefs == nullptr) {
      CvOutOfMemory();
      return false;
    }
    for (CvMFaceLineRef* item : *refs) {
      CvMFaceLineRef* c = item->Clone();
      if (c == nullptr) return false;
      t->mSide->mLineRefs->PushFront(c);
    }
  }
  return true;
}

void CvMFace::RemapLinks() {
  // Runs on a copied face once the elements it names have their copies. The shader is taken
  // straight from mCopy, so a shader without a copy would leave the face with none.
  mFirstLine = CvMCow::CopyOf(mFirstLine);
  if (mShader != nullptr) mShader = static_cast<CvMShader*>(mShader->mCopy);
  if (CvMFaceLineRefList* const refs = LineRefs()) {
    for (CvMFaceLineRef* item : *refs) {
      if (item->mLine != nullptr) item->mLine = CvMCow::CopyOf(item->mLine);
      if (item->mFace != nullptr) item->mFace = CvMCow::CopyOf(item->mFace);
    }
  }
}
