/*
 * Implements the mesh vertex: its storage, its links to lines, faces, linked copies and a partner,
 * its normals and texture coordinates, and its undo copies. A vertex names one line in mLine and
 * reaches the others by stepping with NextAroundVertex; FaceFrom gives the face in the wedge after
 * a line, FaceTo the one before it. Linked copies form a singly linked ring through mRingNext,
 * which closes on the vertex itself when it stands alone. The attachment to a line lives in a side
 * record that shares one tagged word with the group pointer, so setting it can fail for want of
 * memory. Plain setters and ring edits take no undo copy, so their callers save one first;
 * SetPartner and Delete back up the other vertices whose partner or ring links they rewrite.
 */
#include "core/CvMVertex.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvMWingedRules.h"

using cvm::Add;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

namespace {

// Two four-bit fields of mFlags: bits 16-19 hold the rate divided by 16, bits 20-23 half of the
// remainder. SetSharpness and GetSharpness must agree on this split.
constexpr uint32_t kSharpnessBits = 0x00ff0000u;

// Whether `f` is a textured face and `v` one of its corners; the corner
// index goes to `outCorner`.
bool TexturedCorner(const CvMFace* f, const CvMVertex* v, int* outCorner) {
  // The null test comes first because the shader is read through f. On this early exit outCorner
  // is not written, so callers may read it only after a true answer.
  if (f == nullptr || !CvMShaderHasTexturePixels(f->mShader)) return false;
  *outCorner = f->CornerIndex(v);
  return *outCorner >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory and construction

void* CvMVertex::operator new(size_t size) noexcept {
  CV_ASSERT(size == sizeof(CvMVertex));
  // Being noexcept, this may answer null, and the new expression then yields null without running
  // the constructor. Callers test the pointer instead of catching an exception.
  return CvMBlockPool::AllocVertex();
}

void CvMVertex::operator delete(void* p) noexcept { CvMBlockPool::VertexPool().Release(p); }

void CvMVertex::CompactPool() { CvMBlockPool::CompactVertices(); }

// The tagged word must be zero before InitAtOrigin runs, since that asks Side() and would
// otherwise take random bits for a record.
CvMVertex::CvMVertex() : mGroupOrSide(0) { InitAtOrigin(); }

CvMVertex::CvMVertex(const CvVec3& position, CvMVertexList* owner) : mGroupOrSide(0) {
  mNormal = CvVec3{0.0, 0.0, 0.0};
  mScreenPos = CvVec3{0.0, 0.0, 0.0};
  ClearFields(position, owner);
}

// Unlike InitAtOrigin this leaves the normal, the screen position and a side record's line
// parameter as they were.
void CvMVertex::InitWithOwner(CvMVertexList* owner) { ClearFields(CvVec3{0.0, 0.0, 0.0}, owner); }

void CvMVertex::InitAtOrigin() {
  if (CvMVertexSide* side = Side()) *side = CvMVertexSide{};
  mNormal = CvVec3{0.0, 0.0, 0.0};
  mScreenPos = CvVec3{0.0, 0.0, 0.0};
  ClearFields(CvVec3{0.0, 0.0, 0.0}, nullptr);
}

// Shared by the constructors and the Init methods. An existing side record is emptied but kept, so
// no later setter has to allocate it again.
void CvMVertex::ClearFields(const CvVec3& position, CvMVertexList* owner) {
  mPos = position;
  mOwner = owner;
  mLine = nullptr;
  mLineCount = 0;
  mFlags = 0;
  // A ring of one, never null: the ring walks and JoinRing rely on the link always closing.
  mRingNext = this;
  // The parameter along a line stays.
  if (CvMVertexSide* side = Side()) {
    side->mOnLine = nullptr;
    side->mNextOnLine = nullptr;
    side->mGroup = nullptr;
  } else {
    mGroupOrSide = 0;
  }
  mPartner = nullptr;
  mFaceU = 0.0;
  mFaceV = 0.0;
}

// ---------------------------------------------------------------------------
// The side record

bool CvMVertex::MakeSide() {
  // Turns the word from a plain group pointer into a record pointer marked by its low bit, with
  // the group moved into the record. On failure the word is untouched, so the group survives.
  if (Side() != nullptr) return true;
  CvMVertexSide* side = nullptr;
  if (!CvMMakeSideRecord(side)) return false;
  side->mGroup = reinterpret_cast<CvMGroup*>(mGroupOrSide);
  mGroupOrSide = reinterpret_cast<uintptr_t>(side) | 1;
  return true;
}

// Hands the record to the caller, who then owns it, and puts the group back as a plain pointer.
// Null means there was no record and nothing changed.
CvMVertexSide* CvMVertex::TakeSide() {
  CvMVertexSide* const side = Side();
  if (side != nullptr) mGroupOrSide = reinterpret_cast<uintptr_t>(side->mGroup);
  return side;
}

// Takes ownership of the given record and frees the present one. The vertex keeps its own group;
// whatever group the incoming record named is overwritten.
void CvMVertex::AdoptSide(CvMVertexSide* side) {
  // Has to precede the delete, because Group() may read from the record about to be freed.
  side->mGroup = Group();
  delete Side();
  mGroupOrSide = reinterpret_cast<uintptr_t>(side) | 1;
}

bool CvMVertex::SetOnLine(CvMLine* line) {
  // Clearing a link that was never set needs no record, so this path cannot run out of memory.
  // SetNextOnLine and SetLineParam take the same shortcut for their empty values.
  if (line == nullptr && Side() == nullptr) return true;
  if (!MakeSide()) return false;
  Side()->mOnLine = line;
  return true;
}

bool CvMVertex::SetNextOnLine(CvMVertex* v) {
  if (v == nullptr && Side() == nullptr) return true;
  if (!MakeSide()) return false;
  Side()->mNextOnLine = v;
  return true;
}

bool CvMVertex::SetLineParam(double t) {
  // -0.0 and NaNs are kept as they come (records store the bits).
  if (std::bit_cast<uint64_t>(t) == 0 && Side() == nullptr) return true;
  if (!MakeSide()) return false;
  Side()->mLineParam = t;
  return true;
}

// ---------------------------------------------------------------------------
// Setters

void CvMVertex::SetPosition(const CvVec3& p) {
  mPos = p;
  // Vertices flagged as centre are pinned to the plane x = 0, whatever x the caller passes.
  if (mFlags & kCvVtxCentre) mPos.x = 0.0;
}

// Stores the rate in steps of two. A rate of 100 gives high 6 and low 2, which reads back as 2 *
// (8 * 6 + 2) = 100; 101 also reads back as 100, and 255 gives 15 and 7, which reads back as 254.
void CvMVertex::SetSharpness(int rate) {
  CV_ASSERT(rate >= 0 && rate <= 255);
  const uint32_t high = static_cast<uint32_t>(rate / 16);
  const uint32_t low = static_cast<uint32_t>(std::min((rate % 16) / 2, 7));
  mFlags = (mFlags & ~kSharpnessBits) | (high << 16) | (low << 20);
}

int CvMVertex::GetSharpness() const {
  // The corner flag overrides the stored bits, which SetSharpness can bring to 254 at most, so 255
  // marks a corner.
  if (mFlags & kCvVtxCorner) return 255;
  return 2 * (8 * static_cast<int>((mFlags >> 16) & 0xf) + static_cast<int>((mFlags >> 20) & 0xf));
}

// Both vertices end with the same flags, the union of the two sets, and the same group. Positions
// and links are not merged.
void CvMVertex::MergeAttributes(CvMVertex* other) {
  const uint32_t flags = mFlags | other->mFlags;
  mFlags = flags;
  other->mFlags = flags;
  // This vertex's group wins when both have one; the other's is used only when this one has none.
  CvMGroup* g = Group() != nullptr ? Group() : other->Group();
  SetGroup(g);
  other->SetGroup(g);
}

void CvMVertex::CopyAttributesTo(CvMVertex* other) const {
  other->mFlags = mFlags;
  other->SetGroup(Group());
  other->mFaceU = mFaceU;
  other->mFaceV = mFaceV;
}

// ---------------------------------------------------------------------------
// Walks and queries

void CvMVertex::FirstLines(CvMLine** outFirst, CvMLine** outSecond) const {
  *outFirst = mLine;
  *outSecond = mLine != nullptr ? mLine->NextAroundVertex(this) : nullptr;
}

// Looks only at lines that end at these two vertices themselves, not at their linked copies;
// FindLineBetweenRings covers those.
CvMLine* CvMVertex::LineTo(const CvMVertex* other) const {
  if (other == this || mLine == nullptr) return nullptr;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (l->OtherEnd(this) == other) return l;
  }
  return nullptr;
}

// Counts by walking the links and does not consult mLineCount.
int CvMVertex::CountLines() const {
  if (mLine == nullptr) return 0;
  int n = 0;
  for ([[maybe_unused]] CvMLine* l : CvMLinesAround(this)) ++n;
  return n;
}

CvMLine* CvMVertex::FirstVisibleLine() const {
  if (mLine == nullptr) return nullptr;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (!(l->mFlags & kCvLineDiagonal)) return l;
  }
  return nullptr;
}

// Judges by the first line alone, which is cheap but says nothing about the other lines.
// FaceSideState looks at the whole fan.
bool CvMVertex::IsWireStart() const {
  return mLine == nullptr || (mLine->mFaceA == nullptr && mLine->mFaceB == nullptr);
}

// A vertex without lines counts as having none faced, the same answer as one with bare lines only.
int CvMVertex::FaceSideState() const {
  if (mLine == nullptr) return kCvSidesNoneFaced;
  bool faced = false;
  bool bare = false;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (l->mFaceA != nullptr || l->mFaceB != nullptr) {
      faced = true;
    } else {
      bare = true;
    }
  }
  if (faced && bare) return kCvSidesMixed;
  return faced ? kCvSidesAllFaced : kCvSidesNoneFaced;
}

void CvMVertex::ClassifyLines(bool* outHasOpenWedge, bool* outHasSharpLine) const {
  *outHasOpenWedge = false;
  *outHasSharpLine = false;
  if (mLine == nullptr) return;
  for (CvMLine* l : CvMLinesAround(this)) {
    // A null face here means that the wedge between this line and the next one around the vertex
    // is open.
    if (l->FaceFrom(this) == nullptr) *outHasOpenWedge = true;
    if (l->IsEffectivelySharp()) *outHasSharpLine = true;
  }
}

bool CvMVertex::HasUngroupedLine() const {
  // A vertex that has no group itself answers false, even if its lines have none either.
  if (Group() == nullptr || mLine == nullptr) return false;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (l->Group() == nullptr) return true;
  }
  return false;
}

namespace {

// Walks the lines around v once, handing each to `add`; a failed add is a
// failed allocation and ends the walk.
template <class F>
bool CollectAround(const CvMVertex* v, F add) {
  auto fan = CvMLinesAround(v);
  for (CvMLine* l : fan) {
    if (!add(l)) {
      CvOutOfMemory();
      return false;
    }
  }
  // A walk over damaged links stops early without a failed add, so the loop's end alone does not
  // prove that every line was seen. What was added before a failure stays in the caller's array.
  return !fan.Broken();
}

// The member of v's ring whose link names v; null, with the walk's failure
// pending, when the ring is broken.
CvMVertex* RingMemberBefore(CvMVertex* v) {
  // The ring has forward links only, so the predecessor is the last member met on a full turn. For
  // a ring of one that is v itself.
  CvMVertex* before = nullptr;
  for (CvMVertex* m : CvMRing(v)) before = m;
  // The link is checked because a walk cut short would end on some other member, and rewriting
  // that one's link would damage the ring.
  return before != nullptr && before->mRingNext == v ? before : nullptr;
}

}  // namespace

// None of the collecting methods empties the array first.
bool CvMVertex::CollectNeighbours(CvArray<CvMVertex*>& out) const {
  return CollectAround(this, [&](CvMLine* l) { return out.Add(l->OtherEnd(this)); });
}

bool CvMVertex::CollectLines(CvArray<CvMLine*>& out) const {
  return CollectAround(this, [&](CvMLine* l) { return out.Add(l); });
}

bool CvMVertex::CollectFaces(CvArray<CvMFace*>& out) const {
  return CollectAround(this, [&](CvMLine* l) {
    CvMFace* f = l->FaceFrom(this);
    // An open wedge answers true to keep the walk going; false would be taken for a failed
    // allocation.
    return f == nullptr || out.Add(f);
  });
}

// ---------------------------------------------------------------------------
// Rings of linked copies

void CvMVertex::JoinRing(CvMVertex* other) {
  // Swapping the next links of members of two different rings joins them: a-b and c-d, swapped at
  // a and c, become a-d-c-b. Within one ring the same swap would split it in two, so members
  // already linked are left alone.
  if (RingContains(other)) return;
  std::swap(mRingNext, other->mRingNext);
}

// For a vertex that stands alone the predecessor is the vertex itself, and both assignments leave
// the link as it was.
void CvMVertex::LeaveRing() {
  CvMVertex* p = RingMemberBefore(this);
  if (p == nullptr) return;
  p->mRingNext = mRingNext;
  mRingNext = this;
}

bool CvMVertex::RingContains(const CvMVertex* other) const {
  for (const CvMVertex* m : CvMRing(this)) {
    if (m == other) return true;
  }
  return false;
}

void CvMVertex::MarkRing(int64_t mark) {
  for (CvMVertex* m : CvMRing(this)) {
    m->mMark = mark;
  }
}

void CvMVertex::SelectRing() {
  for (CvMVertex* m : CvMRing(this)) {
    m->mFlags |= kCvVtxSelected;
  }
}

// Needs two passes, since the flagged member may come after unflagged ones. Only the flag is
// spread; a member's x is not moved to 0 here.
void CvMVertex::SpreadCentreFlag() {
  bool any = false;
  for (CvMVertex* m : CvMRing(this)) {
    if (m->mFlags & kCvVtxCentre) any = true;
  }
  if (!any) return;
  for (CvMVertex* m : CvMRing(this)) m->mFlags |= kCvVtxCentre;
}

void CvMVertex::SyncCentreFlag() { SpreadCentreFlag(); }

// Each member applies its own centre flag, so with a nonzero p.x the ring stays at one position
// only if the flag agrees all around. SpreadCentreFlag brings that about.
void CvMVertex::SetRingPosition(const CvVec3& p) {
  for (CvMVertex* m : CvMRing(this)) {
    m->SetPosition(p);
  }
}

// Members at x = 2 and x = 4 both move to x = 3, or to x = 0 as soon as one of them carries the
// centre flag. The walk includes this vertex, so the divisor is at least 1.
void CvMVertex::AverageRingPosition() {
  CvVec3 sum{0.0, 0.0, 0.0};
  int n = 0;
  bool centre = false;
  for (CvMVertex* m : CvMRing(this)) {
    sum = Add(sum, m->mPos);
    ++n;
    if (m->mFlags & kCvVtxCentre) centre = true;
  }
  CvVec3 mean = Scale(sum, 1.0 / n);
  if (centre) mean.x = 0.0;
  for (CvMVertex* m : CvMRing(this)) m->mPos = mean;
}

// Tests only each member's first line, whereas FirstWireRingMember demands that no line of the
// member has a face.
CvMVertex* CvMVertex::FirstFacelessRingMember() {
  for (CvMVertex* m : CvMRing(this)) {
    if (m->mLine == nullptr || (m->mLine->mFaceA == nullptr && m->mLine->mFaceB == nullptr)) return m;
  }
  return nullptr;
}

CvMVertex* CvMVertex::FirstWireRingMember() {
  for (CvMVertex* m : CvMRing(this)) {
    if (m->FaceSideState() == kCvSidesNoneFaced) return m;
  }
  return nullptr;
}

namespace {

// Walks the ring of linked copies from v once, handing each member to
// `add`; a failed add is a failed allocation and ends the walk.
template <class F>
bool CollectRingWith(CvMVertex* v, F add) {
  auto ring = CvMRing(v);
  for (CvMVertex* m : ring) {
    if (!add(m)) {
      CvOutOfMemory();
      return false;
    }
  }
  return !ring.Broken();
}

}  // namespace

bool CvMVertex::CollectFacedRingMembers(CvArray<CvMVertex*>& out) {
  // Members without any faced line are skipped by answering true; one with both faced and bare
  // lines is collected.
  return CollectRingWith(this, [&](CvMVertex* m) { return m->FaceSideState() == kCvSidesNoneFaced || out.Add(m); });
}

bool CvMVertex::CollectRing(CvArray<CvMVertex*>& out) {
  return CollectRingWith(this, [&](CvMVertex* m) { return out.Add(m); });
}

bool CvMVertex::MarkAndCollectRing(int64_t mark, CvArray<CvMVertex*>& out) {
  return CollectRingWith(this, [&](CvMVertex* m) {
    // A member that already carries the mark was collected earlier, so calling this for several
    // vertices of one ring with the same mark lists each member once.
    if (m->mMark == mark) return true;
    m->mMark = mark;
    return out.Add(m);
  });
}

void CvMVertex::SaveRingUndoCopies() {
  for (CvMVertex* m : CvMRing(this)) {
    m->SaveUndoCopy();
    // Stops at the first failure; the copies already made for earlier members remain.
    if (CvPending()) return;
  }
}

namespace {

template <class Accept>
CvMLine* LineBetweenRings(CvMVertex* a, CvMVertex* b, Accept accept) {
  // Tries each accepted pair in ring order and answers the first line found, so with several
  // candidates the result depends on which members a and b are.
  for (CvMVertex* p : CvMRing(a)) {
    if (!accept(p)) continue;
    for (CvMVertex* q : CvMRing(b)) {
      if (q != p && accept(q)) {
        if (CvMLine* l = p->LineTo(q)) return l;
      }
    }
  }
  return nullptr;
}

}  // namespace

CvMLine* FindLineBetweenRings(CvMVertex* a, CvMVertex* b) {
  return LineBetweenRings(a, b, [](CvMVertex*) { return true; });
}

CvMLine* FindWireLineBetweenRings(CvMVertex* a, CvMVertex* b) {
  // The test is applied to the two end vertices through their first line, not to the faces of the
  // line that is found.
  return LineBetweenRings(a, b, [](CvMVertex* m) {
    return m->mLine == nullptr || (m->mLine->mFaceA == nullptr && m->mLine->mFaceB == nullptr);
  });
}

// ---------------------------------------------------------------------------
// Partner

int CvMVertex::SetPartner(CvMVertex* other) {
  // Keeps partner links mutual. Up to four vertices change: both old partners are released, then
  // the new pair is linked, each vertex being saved just before its link is rewritten. If `other`
  // is already the partner, it is released first and linked again below. An error returns midway
  // with the earlier links already changed.
  if (mPartner != nullptr) {
    mPartner->SaveUndoCopy();
    if (CvPending()) return CvErrorNow();
    mPartner->mPartner = nullptr;
  }
  if (other != nullptr) {
    if (other->mPartner != nullptr) {
      other->mPartner->SaveUndoCopy();
      if (CvPending()) return CvErrorNow();
      other->mPartner->mPartner = nullptr;
    }
    other->SaveUndoCopy();
    if (CvPending()) return CvErrorNow();
    other->mPartner = this;
  }
  SaveUndoCopy();
  if (CvPending()) return CvErrorNow();
  mPartner = other;
  return CvErrorNow();
}

void CvMVertex::DeleteWithPartner() {
  // The partner goes first: its Delete clears the link back to this vertex, so the call below
  // finds no partner left to repair. Both vertices must be free of lines, which Delete asserts.
  if (mPartner != nullptr && !mPartner->IsDeleted()) mPartner->Delete();
  Delete();
}

// ---------------------------------------------------------------------------
// Attachment to a line

void CvMVertex::UpdateFaceCoords(CvMLine* const lines[3], CvMVertex* const corners[3]) {
  // In face coordinates the corners are (0, 0), (1, 0) and (0, 1), and lines[i] leaves corners[i]
  // for the next corner. The vertex must be attached to one of the three lines.
  const CvMLine* const on = OnLine();
  for (int i = 0; i < 3; ++i) {
    if (on != lines[i]) continue;
    double s;
    if (on->mV0 == corners[i]) {
      s = Side()->mLineParam;
    } else {
      CV_ASSERT(on->mV1 == corners[i]);
      // The parameter counts from mV0, but the face may run along the line the other way. With
      // parameter 0.25 on lines[1] and mV1 at corners[1], s is 0.75 and the coordinates become
      // (0.25, 0.75).
      s = 1.0 - Side()->mLineParam;
    }
    switch (i) {
      case 0: mFaceU = s; mFaceV = 0.0; break;
      case 1: mFaceU = 1.0 - s; mFaceV = s; break;
      default: mFaceU = 0.0; mFaceV = 1.0 - s; break;
    }
    return;
  }
  CV_ASSERT(false);  // the line it is attached to is none of the face's lines
}

// Moves the coordinates by 5e-8 towards the middle, away from a corner or edge. The position in
// space is not touched.
void CvMVertex::NudgeInward(CvMFace* face) {
  constexpr double kStep = 5 * 1e-8;
  if (OnLine() != nullptr) {
    // An attached vertex may only slide along its line, so the parameter moves and the face
    // coordinates are derived from it again; changing them directly would take the vertex off the
    // line.
    Side()->mLineParam += Side()->mLineParam > 0.5 ? -kStep : kStep;
    CvMLine* lines[3];
    CvMVertex* corners[3];
    face->GetLines(lines);
    face->GetCorners(corners);
    UpdateFaceCoords(lines, corners);
    return;
  }
  mFaceU += mFaceU > 0.5 ? -kStep : kStep;
  mFaceV += mFaceV > 0.5 ? -kStep : kStep;
}

// ---------------------------------------------------------------------------
// Normals, flatness and wedges

CvVec3 CvMVertex::ComputeNormal() const {
  // Adds unit normals without weighting them by area or angle. With no face the answer is (0, 0,
  // 1). If the normals cancel out, the tiny sum is returned as it is, so the result is not always
  // of unit length.
  CvVec3 sum{0.0, 0.0, 0.0};
  bool any = false;
  for (CvMLine* l : CvMLinesAround(this)) {
    CvMLine* next = l->NextAroundVertex(this);
    if (CvMFace* f = l->FaceFrom(this)) {
      CvVec3 n = f->GetNormal();
      // A quad's two triangles share the hidden diagonal; halving them
      // makes the quad count like one triangle.
      if ((l->mFlags & kCvLineDiagonal) || (next->mFlags & kCvLineDiagonal)) n = Scale(n, 0.5);
      sum = Add(sum, n);
      any = true;
    }
  }
  if (!any) return CvVec3{0.0, 0.0, 1.0};
  const double l2 = cvm::Len2(sum);
  if (l2 > 1e-16) return Scale(sum, 1.0 / std::sqrt(l2));
  return sum;
}

namespace {

// Falls back to +y, unlike ComputeNormal and CvVec3Normalize, which use +z.
CvVec3 NormalOrUp(const CvVec3& sum) {
  const double l2 = cvm::Len2(sum);
  if (l2 > 1e-16) return Scale(sum, 1.0 / std::sqrt(l2));
  return CvVec3{0.0, 1.0, 0.0};
}

// f's normal (GetNormal) and f's corner flag at v set to value
// (SetCornerFlag), with one look at the corners.
CvVec3 NormalMarkingCornerOf(CvMFace* f, const CvMVertex* v, int value) {
  CvMVertex* c[3];
  f->GetCorners(c);
  for (int i = 0; i < 3; ++i) {
    if (c[i] == v) {
      f->mCornerFlags[i] = static_cast<uint8_t>(value);
      break;
    }
  }
  return cvm::Unit(TriangleNormal(c[0]->mPos, c[1]->mPos, c[2]->mPos));
}

// The same, read from the table where it lists f.
inline CvVec3 NormalMarkingCorner(CvMFace* f, const CvMVertex* v, int value, const CvMFaceNormalTable* faces) {
  // A listed face takes its corners and normal from the table without recomputing, so the table
  // must match the present positions. Faces it does not list are computed on the spot.
  const CvMFaceNormalTable::Row* row = faces != nullptr ? faces->Find(f) : nullptr;
  if (row == nullptr) return NormalMarkingCornerOf(f, v, value);
  const int i = row->mCorners[0] == v ? 0 : row->mCorners[1] == v ? 1 : row->mCorners[2] == v ? 2 : -1;
  if (i >= 0) f->mCornerFlags[i] = static_cast<uint8_t>(value);
  return row->mNormal;
}

CvVec3 FaceNormal(const CvMFace* f, const CvMFaceNormalTable* faces) {
  if (faces != nullptr) {
    if (const CvMFaceNormalTable::Row* row = faces->Find(f)) return row->mNormal;
  }
  return f->GetNormal();
}

// The normal of a smooth closed fan: the faces' normals summed (halved
// beside a hidden diagonal, whose quad counts once), each corner marked as
// using the vertex normal.
template <class Fan>
CvVec3 SmoothFanNormal(CvMVertex* v, Fan&& fan, const CvMFaceNormalTable* faces) {
  CvVec3 sum{0.0, 0.0, 0.0};
  for (auto at = fan.begin(); at != fan.end(); ++at) {
    CvMLine* l = *at;
    CvMLine* next;
    if constexpr (std::is_same_v<std::remove_cvref_t<Fan>, std::span<CvMLine* const>>) {
      // The last gathered line wraps round to the first, because the fan is closed and the wedge
      // between them holds a face too.
      next = at + 1 != fan.end() ? at[1] : fan.front();  // a gathered fan: the line after l
    } else {
      next = l->NextAroundVertex(v);
    }
    if (CvMFace* f = l->FaceFrom(v)) {
      CvVec3 n = NormalMarkingCorner(f, v, kCvCornerVertex, faces);
      if ((l->mFlags & kCvLineDiagonal) || (next->mFlags & kCvLineDiagonal)) n = Scale(n, 0.5);
      sum = Add(sum, n);
    }
  }
  return NormalOrUp(sum);
}

}  // namespace

// The quick case of UpdateNormal. True means the normal is up to date, or that there is no line to
// derive it from; false means UpdateNormal has to do the work. The whole fan is checked before
// anything is written, so a false answer leaves the normal and the corner flags as they were.
bool CvMVertex::UpdateSmoothFanNormal(const CvMFaceNormalTable* faces) {
  if (mLine == nullptr) return true;
  if (mFlags & kCvVtxCorner) return false;
  CvMLine* room[kCvMFanRoom];
  const int count = CvMGatherFan(this, room);
  if (count > 0) {
    const std::span<CvMLine* const> fan(room, static_cast<size_t>(count));
    for (CvMLine* l : fan) {
      if (l->IsEffectivelySharp() || l->FaceTo(this) == nullptr) return false;
    }
    mNormal = SmoothFanNormal(this, fan, faces);
    return true;
  }
  {
    auto fan = CvMLinesAroundQuiet(this);
    for (CvMLine* l : fan) {
      if (l->IsEffectivelySharp() || l->FaceTo(this) == nullptr) return false;
    }
    // A broken walk may have passed the test on only part of the fan, so it cannot count as
    // smooth.
    if (fan.Broken()) return false;
  }
  mNormal = SmoothFanNormal(this, CvMLinesAroundQuiet(this), faces);
  return true;
}

// Chooses between three cases: at a corner vertex each face uses its own normal, in a smooth
// closed fan all corners share mNormal, and otherwise the fan is split into sectors. mNormal is
// written only in the second case.
void CvMVertex::UpdateNormal(const CvMFaceNormalTable* faces) {
  if (mLine == nullptr) return;
  if (mFlags & kCvVtxCorner) {
    for (CvMLine* l : CvMLinesAround(this)) {
      if (CvMFace* f = l->FaceFrom(this)) f->SetCornerFlag(this, kCvCornerFaceNormal);
    }
    return;
  }
  CvMLine* room[kCvMFanRoom];
  const int count = CvMGatherFan(this, room);
  const std::span<CvMLine* const> gathered(room, static_cast<size_t>(count));
  int faceBefore = 0;
  CvMLine* start = nullptr;  // last line that is sharp or has no face before it
  // Counts the faces and finds a place where a sector begins. Starting the sector walk anywhere
  // else could cut a smooth run of faces in two.
  auto look = [&](CvMLine* l) {
    if (l->FaceTo(this) != nullptr) ++faceBefore;
    if (l->IsEffectivelySharp() || l->FaceTo(this) == nullptr) start = l;
  };
  if (count > 0) {
    for (CvMLine* l : gathered) look(l);
  } else {
    for (CvMLine* l : CvMLinesAround(this)) look(l);
  }
  // Without any face there is no corner to hold a normal, and mNormal keeps its value.
  if (faceBefore == 0) return;

  if (start == nullptr) {
    // A smooth closed fan: every corner uses the vertex normal.
    mNormal = count > 0 ? SmoothFanNormal(this, gathered, faces) : SmoothFanNormal(this, CvMLinesAround(this), faces);
    return;
  }

  // Sectors between sharp lines and open wedges, each with its own normal.
  CvMLine* first = start;
  // Each turn takes one sector and moves on to the line that ended it, until the walk is back at
  // start. At a cube corner with three sharp lines and one face between each pair, that makes
  // three sectors of one face.
  do {
    CvVec3 sum{0.0, 0.0, 0.0};
    CvMLine* n = nullptr;
    bool sectorEnds = false;
    for (CvMLine* l : CvMLinesAroundFrom(this, first)) {
      // An open wedge adds nothing to the sum.
      if (CvMFace* f = l->FaceFrom(this)) sum = Add(sum, FaceNormal(f, faces));
      n = l->NextAroundVertex(this);
      // Back at the start the walk is over; otherwise the sector goes on
      // across smooth lines into the next face.
      sectorEnds = n == start || n->IsEffectivelySharp() || n->FaceFrom(this) == nullptr;
      if (sectorEnds) break;
    }
    if (!sectorEnds) return;  // a broken fan, reported by the walk
    const bool firstOnPlane = first->BothEndsOnCentrePlane() && !first->IsEffectivelySharp();
    const bool endOnPlane = n->BothEndsOnCentrePlane() && !n->IsEffectivelySharp();
    // A sector bordered by a smooth line in the centre plane gets a normal lying in that plane: a
    // sum of (0.3, 0.4, 0) becomes (0, 0.4, 0) and then (0, 1, 0). If y and z are almost nothing,
    // x is kept, since dropping it would leave no direction to normalise.
    if ((firstOnPlane || endOnPlane) && sum.y * sum.y + sum.z * sum.z > 0.001) sum.x = 0.0;
    const CvVec3 normal = NormalOrUp(sum);
    for (CvMLine* s : CvMLinesAroundFrom(this, first)) {
      if (s == n) break;
      if (CvMFace* f = s->FaceFrom(this)) f->SetCornerNormal(this, kCvCornerStored, normal);
    }
    first = n;
  } while (first != start);
}

// 1 means flat. The first part is the smallest cosine between the averaged normal and a face's
// normal; the second lowers it where the open border bends.
double CvMVertex::Flatness() const {
  if (mLine == nullptr) return 1.0;
  const CvVec3 avg = ComputeNormal();
  double m = 1.0;
  CvMLine* open = nullptr;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (CvMFace* f = l->FaceFrom(this)) {
      m = std::min(m, Dot(avg, f->GetNormal()));
    } else {
      open = l;
    }
  }
  double b = 0.0;
  if (open != nullptr) {
    const CvVec3 a = cvm::Unit(Sub(mPos, open->OtherEnd(this)->mPos));
    CvMLine* after = open->NextAroundVertex(this);
    const CvVec3 c = cvm::Unit(Sub(after->OtherEnd(this)->mPos, mPos));
    // 0 when the border runs straight through the vertex, -1 at a right angle, -2 when it folds
    // back. The corner of a flat square sheet therefore scores 1 - 1 = 0.
    b = Dot(a, c) - 1.0;
  }
  return m + b;
}

// Finds the two neighbouring lines between which the direction to `other` falls, measured in face
// coordinates. This vertex, `other` and the far ends of all lines here must hold coordinates of
// the same face.
bool CvMVertex::FindWedgeInFace(const CvMVertex* other, CvMLine** outAfter, CvMLine** outBefore) const {
  if (mLine == nullptr) {
    *outAfter = *outBefore = nullptr;
    return true;
  }
  // With a single line there is one wedge all the way round, bordered by that line on both sides.
  if (mLineCount == 1 || mLine->NextAroundVertex(this) == mLine) {
    *outAfter = *outBefore = mLine;
    return true;
  }
  const double wu = other->mFaceU - mFaceU;
  const double wv = other->mFaceV - mFaceV;
  auto cross = [](double xu, double xv, double yu, double yv) { return xu * yv - xv * yu; };
  auto fan = CvMLinesAround(this);
  for (CvMLine* l : fan) {
    CvMLine* n = l->NextAroundVertex(this);
    const CvMVertex* a = l->OtherEnd(this);
    const CvMVertex* b = n->OtherEnd(this);
    const double du = a->mFaceU - mFaceU, dv = a->mFaceV - mFaceV;
    const double eu = b->mFaceU - mFaceU, ev = b->mFaceV - mFaceV;
    const double h = cross(du, dv, wu, wv);
    const double k = cross(wu, wv, eu, ev);
    const double m = cross(du, dv, eu, ev);
    // The first test holds when the direction lies between the two lines, borders included: lines
    // (1, 0) and (0, 1) with direction (1, 1) give h = 1 and k = 1. The second covers wedges wider
    // than 180 degrees, where m is negative and only a direction with both h and k negative falls
    // outside: lines (0, 1) and (1, 0) with direction (-1, 1) give h = 1 and k = -1, which is
    // inside.
    if ((h >= 0.0 && k >= 0.0) || (m < 0.0 && h * k <= 0.0)) {
      *outAfter = n;
      *outBefore = l;
      return true;
    }
  }
  // Asked before the assertion, because a walk cut short may not have reached the right wedge.
  if (fan.Broken()) return false;
  CV_ASSERT(false);  // no wedge holds the direction
  return false;
}

// Among the wedges without a face, picks the one with a border line pointing most nearly towards
// the target. At least one open wedge must exist once there are two or more lines.
bool CvMVertex::FindOpenWedge(const CvMVertex* target, CvMLine** outAfter, CvMLine** outBefore) const {
  if (mLine == nullptr || mLine->NextAroundVertex(this) == mLine) {
    *outAfter = *outBefore = mLine;
    return true;
  }
  const CvVec3 w = Sub(target->mPos, mPos);
  CvMLine* best = nullptr;
  double bestScore = 0.0;
  int candidates = 0;
  auto fan = CvMLinesAround(this);
  for (CvMLine* l : fan) {
    CvMLine* n = l->NextAroundVertex(this);
    if (l->FaceFrom(this) == nullptr) {
      ++candidates;
      const double s0 = Dot(w, cvm::Unit(Sub(l->OtherEnd(this)->mPos, mPos)));
      const double s1 = Dot(w, cvm::Unit(Sub(n->OtherEnd(this)->mPos, mPos)));
      // w is not normalised, but its length scales every score alike, so the comparison still
      // ranks by angle.
      const double score = std::max(s0, s1);
      // The null test lets the first candidate in even with a negative score, as happens when the
      // border lines point away from the target.
      if (best == nullptr || score > bestScore) {
        best = l;
        bestScore = score;
      }
    }
  }
  if (fan.Broken()) return false;
  CV_ASSERT(candidates > 0);  // every wedge already holds a face
  *outAfter = best->NextAroundVertex(this);
  *outBefore = best;
  return true;
}

// ---------------------------------------------------------------------------
// Corner texture coordinates

void CvMVertex::GetCornerUV(const CvMFace* face, double* outU, double* outV) const {
  int c;
  if (!TexturedCorner(face, this, &c)) {
    *outU = 0.0;
    *outV = 0.0;
    return;
  }
  const CvMCornerUV* uv = face->GetCornerUV();
  *outU = uv->mUV[c][0];
  *outV = uv->mUV[c][1];
}

void CvMVertex::SetCornerUV(CvMFace* face, double u, double v) {
  int c;
  // Faces without texture, or without this vertex as a corner, are skipped silently;
  // SetUVOnAllFaces relies on that.
  if (!TexturedCorner(face, this, &c)) return;
  CvMCornerUV* uv = face->GetCornerUV();
  uv->mUV[c][0] = u;
  uv->mUV[c][1] = v;
}

void CvMVertex::SetUVOnAllFaces(double u, double v) {
  if (mLine == nullptr) return;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (CvMFace* f = l->FaceFrom(this)) SetCornerUV(f, u, v);
  }
}

// Answers the first textured corner met around the vertex. The outputs can stay unwritten, without
// lines for instance, so callers must set them beforehand.
void CvMVertex::GetFirstCornerUV(double* outU, double* outV) const {
  if (mLine == nullptr) return;
  CvMLine* last = mLine;
  for (CvMLine* l : CvMLinesAround(this)) {
    CvMFace* f = l->FaceFrom(this);
    int c;
    if (TexturedCorner(f, this, &c)) {
      const CvMCornerUV* uv = f->GetCornerUV();
      *outU = uv->mUV[c][0];
      *outV = uv->mUV[c][1];
      return;
    }
    last = l;
  }
  // With no textured corner, zeros are written only if the last line walked has a face after it.
  if (last->FaceFrom(this) != nullptr) {
    *outU = 0.0;
    *outV = 0.0;
  }
}

// True when all textured corners agree within 1e-8 of the first one met; corners are not compared
// with each other. With `strict`, a mix of textured and untextured faces also answers false. The
// outputs receive the first pair even then, and stay untouched when nothing is textured.
bool CvMVertex::HasUniformUV(bool strict, double* outU, double* outV) const {
  if (mLine == nullptr) return true;
  bool textured = false;
  bool untextured = false;
  double u0 = 0.0, v0 = 0.0;
  bool uniform = true;
  for (CvMLine* l : CvMLinesAround(this)) {
    if (CvMFace* f = l->FaceFrom(this)) {
      int c;
      if (TexturedCorner(f, this, &c)) {
        const CvMCornerUV* uv = f->GetCornerUV();
        const double u = uv->mUV[c][0], v = uv->mUV[c][1];
        if (!textured) {
          textured = true;
          u0 = u;
          v0 = v;
        } else if (std::fabs(u - u0) > 1e-8 || std::fabs(v - v0) > 1e-8) {
          uniform = false;
        }
      } else {
        untextured = true;
      }
    }
  }
  if (textured) {
    if (outU != nullptr) *outU = u0;
    if (outV != nullptr) *outV = v0;
  }
  if (strict && textured && untextured) return false;
  return uniform;
}

// ---------------------------------------------------------------------------
// Topology and lifetime

void CvMVertex::DetachLine(CvMLine* line, int mode) {
  // Must run while the line's own links are still intact, since the next line around the vertex is
  // read from it.
  --mLineCount;
  if (mLineCount > 0) {
    if (mLine == line) {
      mLine = line->NextAroundVertex(this);
      CV_ASSERT(mLine != line);
    }
    return;
  }
  // The last line is gone: mode 0 deletes the vertex, mode 2 its partner as well, and other modes
  // keep it as a vertex without lines.
  if (mode == 0) {
    Delete();
  } else if (mode == 2) {
    DeleteWithPartner();
  } else {
    mLine = nullptr;
  }
}

void CvMVertex::Delete() {
  // The lines must be detached first; DetachLine gets here only once the count has dropped to
  // zero.
  CV_ASSERT(mLineCount <= 0);
  if (OnLine() != nullptr) OnLine()->DetachVertex(this);
  // Leaving the ring rewrites the link of the member before this one: that
  // member may lie outside what the caller backed up, so it is saved here.
  if (mRingNext != this) {
    CvMVertex* before = RingMemberBefore(this);
    if (before == nullptr) return;
    before->SaveUndoCopy();
    if (CvPending()) return;
  }
  LeaveRing();
  // A live partner must not keep naming a vertex that has left the mesh:
  // the writer would store a stale number for it, and once the undo step
  // is dropped the link would dangle. Its backup brings the link back on
  // undo.
  if (mPartner != nullptr && mPartner->mPartner == this && !mPartner->IsDeleted()) {
    mPartner->SaveUndoCopy();
    if (!CvPending()) mPartner->mPartner = nullptr;
  }
  // The vertex goes to the undo list instead of being freed, so undoing can bring it back.
  CvMCow::MoveToUndoList(this, __FILE__, __LINE__);
}

bool CvMVertex::CheckTopology(int level, CvMCheckReport* report) const {
  CV_MCHECK(report, mMark >= 0, "vertex: destroyed (negative mark)");
  // Levels above 0 are stricter: a vertex without lines, or one with both faced and bare lines, is
  // accepted at level 0.
  if (level > 0) CV_MCHECK(report, mLine != nullptr && mLineCount != 0, "vertex: no line");
  if (mLine == nullptr) {
    CV_MCHECK(report, mLineCount == 0, "vertex: no line but a line count");
  } else {
    // Walk with raw wings so a broken fan is reported, not fatal.
    using cvm_rules::FanWalk;
    const FanWalk walk = cvm_rules::WalkFan(CvMPointerLinks{}, this);
    CV_MCHECK(report, walk != FanWalk::kMissingLine, "vertex: walk meets a destroyed line");
    CV_MCHECK(report, walk != FanWalk::kNotAnEnd, "vertex: walk meets a line that does not end here");
    CV_MCHECK(report, walk != FanWalk::kNullWing, "vertex: walk meets a null wing");
    CV_MCHECK(report, walk == FanWalk::kClosed, "vertex: walk length differs from the line count");
    if (level > 0) CV_MCHECK(report, FaceSideState() != kCvSidesMixed, "vertex: both faced and bare lines");
  }
  if (OnLine() != nullptr) {
    bool found = false;
    for (const CvMVertex* a : CvMAttachedQuiet(OnLine())) {
      if (a == this) {
        found = true;
        break;
      }
    }
    CV_MCHECK(report, found, "vertex: missing from its line's attached list");
  }
  auto ring = CvMRingQuiet(this, kCvMRingLimit);
  // The empty loop is needed: running the walk to its end is what lets Broken() tell whether the
  // ring closes.
  for ([[maybe_unused]] const CvMVertex* m : ring) {
  }
  CV_MCHECK(report, !ring.Broken(), "vertex: ring does not close within 1000 steps");
  return true;
}

// ---------------------------------------------------------------------------
// Copy-on-write

void CvMVertex::SaveUndoCopy() {
  CvMCow::SaveUndoCopy(this, __FILE__, __LINE__, [] {});
}

// Kept in step with CvMCow::SaveUndoCopy and CloneElement.
void CvMVertex::SaveUndoCopies(CvMVertex** list, size_t n, void** slots) {
  // Does for a whole list what SaveUndoCopy does for one vertex, leaving the undo list in the same
  // order. `list` is overwritten as it is closed up. `slots` is working space with room for each
  // vertex that takes a copy, or null to go one by one.
  if (CvPending()) return;
  // The vertices that take a copy closed up in order, on the workers, each
  // part noting the undo list its vertices push to (mixed: more than one,
  // or none).
  const int parts = CvIdleWorkerCount(n, 20000);
  struct Part {
    size_t kept = 0;
    CvMVertexList* owner = nullptr;
    bool mixed = false;
  };
  std::vector<Part> found;
  try {
    found.resize(static_cast<size_t>(parts));
  } catch (const std::bad_alloc&) {
    // Nothing has been changed yet, so the plain loop can take over completely.
    for (size_t i = 0; i < n; ++i) list[i]->SaveUndoCopy();
    return;
  }
  CvForkJoin(parts, [&](int part, int count) {
    // Each part closes up its own slice only, so no two workers write the same entry, and k never
    // passes i, so no unread entry is lost.
    const size_t first = CvSlice(n, part, count), end = CvSlice(n, part + 1, count);
    Part& p = found[static_cast<size_t>(part)];
    size_t k = first;
    for (size_t i = first; i < end; ++i) {
      CvMVertex* v = list[i];
      // New and already backed-up vertices need no further copy.
      if (v->mUndoState == kCvMNew || v->mUndoState == kCvMBackedUp) continue;
      // A side record holding values is copied one by one, where running
      // out of memory for it is handled.
      if (v->mOwner == nullptr || v->HasSideFields() || (p.owner != nullptr && v->mOwner != p.owner)) {
        p.mixed = true;
      }
      if (p.owner == nullptr) p.owner = v->mOwner;
      list[k++] = v;
    }
    p.kept = k - first;
  });
  size_t m = 0;
  CvMVertexList* owner = nullptr;
  bool mixed = false;
  for (int part = 0; part < parts; ++part) {
    const Part& p = found[static_cast<size_t>(part)];
    const size_t first = CvSlice(n, part, parts);
    // Joins the slices. The target never passes the source, so moving in place is enough: if
    // slices 0-4 and 5-9 keep 3 and 2 entries, entries 5 and 6 move to 3 and 4.
    for (size_t k = 0; k < p.kept; ++k) list[m++] = list[first + k];
    if (p.kept == 0) continue;
    if (p.mixed || (owner != nullptr && p.owner != owner)) mixed = true;
    owner = p.owner;
  }
  if (m == 0) return;
  if (slots == nullptr) mixed = true;
  // Copies into other lists, or without a list (which SaveUndoCopy
  // refuses), go one by one.
  if (mixed) {
    for (size_t i = 0; i < m; ++i) list[i]->SaveUndoCopy();
    return;
  }
  // The slots SaveUndoCopy would take, in its order; where one cannot be
  // had, the copies before it are made and memory runs out, as there.
  CvMBlockPool& pool = CvMBlockPool::VertexPool();
  size_t taken = 0;
  // Slots are taken before the workers start, so the pool is used by one thread only and the order
  // of the copies is fixed.
  for (; taken < m; ++taken) {
    slots[taken] = pool.Take();
    if (slots[taken] == nullptr) break;
  }
  CvMElement& head = *owner->Sentinel();
  CvMElement* const oldFirst = head.mNext;
  // Copy j is pushed after copy j - 1: it stands before it.
  auto copyAt = [&](size_t j) { return static_cast<CvMElement*>(static_cast<CvMVertex*>(slots[j])); };
  CvForkJoin(CvIdleWorkerCount(taken, 20000), [&](int part, int count) {
    const size_t end = CvSlice(taken, part + 1, count);
    for (size_t j = CvSlice(taken, part, count); j < end; ++j) {
      CvMVertex* v = list[j];
      CvMVertex* c = ::new (slots[j]) CvMVertex();
      // Copies the header as well, so the copy links, states and list links have to be set after
      // it. The result needs no test: vertices with side values went the other way, so no record
      // has to be allocated here.
      v->CopyTo(c);
      v->mCopy = c;
      c->mCopy = v;
      v->mUndoState = kCvMBackedUp;
      c->mUndoState = kCvMBackedUp;
      // Links are worked out from the slot addresses alone, so a worker never waits for a
      // neighbour's copy. With three copies the list reads head, copy 2, copy 1, copy 0, then the
      // old first element.
      c->mPrev = j + 1 < taken ? copyAt(j + 1) : &head;
      c->mNext = j > 0 ? copyAt(j - 1) : oldFirst;
    }
  });
  // Joins the finished chain to the list once all workers are done. With no slot taken there is no
  // chain, and the list must stay as it is.
  if (taken > 0) {
    head.mNext = copyAt(taken - 1);
    if (oldFirst != nullptr) oldFirst->mPrev = copyAt(0);
    owner->mCount += static_cast<int32_t>(taken);
  }
  if (taken < m) CvOutOfMemory();
}

CvMVertex* CvMVertex::Clone() { return CvMCow::CloneElement(this); }

bool CvMVertex::CopyTo(CvMVertex* t) const {
  t->CopyHeaderFrom(*this);
  t->mPos = mPos;
  t->mLine = mLine;
  t->mLineCount = mLineCount;
  t->mFlags = mFlags;
  t->SetGroup(Group());
  t->mRingNext = mRingNext;
  t->mPartner = mPartner;
  t->mFaceU = mFaceU;
  t->mFaceV = mFaceV;
  t->mNormal = mNormal;
  t->mScreenPos = mScreenPos;
  t->mOwner = mOwner;
  // The side record is owned: the target gets its own where the source's
  // holds values, and a record of defaults otherwise.
  if (!HasSideFields()) {
    if (CvMVertexSide* side = t->Side()) {
      // Resetting the record would also wipe the group set above, so it is held aside and put
      // back.
      CvMGroup* const group = side->mGroup;
      *side = CvMVertexSide{};
      side->mGroup = group;
    }
    return true;
  }
  // On failure the other fields have already been copied, so the target is incomplete and the
  // caller must heed the false answer.
  if (!t->MakeSide()) return false;
  *t->Side() = *Side();
  return true;
}

// Redirects a vertex's links from the original elements to their copies, which must exist by then.
void CvMVertex::RemapLinks() {
  using CvMCow::CopyOf;
  if (mLine != nullptr) mLine = CopyOf(mLine);
  if (mRingNext != nullptr) mRingNext = CopyOf(mRingNext);
  if (CvMVertexSide* const side = Side()) {
    if (side->mOnLine != nullptr) side->mOnLine = CopyOf(side->mOnLine);
    if (side->mNextOnLine != nullptr) side->mNextOnLine = CopyOf(side->mNextOnLine);
  }
  if (Group() != nullptr) SetGroup(CopyOf(Group()));
  // The partner may lie outside the copied set. Without a copy the link stays on the original
  // partner, while the other links go to CopyOf without this test.
  if (mPartner != nullptr && mPartner->mCopy != nullptr) mPartner = CopyOf(mPartner);
}
