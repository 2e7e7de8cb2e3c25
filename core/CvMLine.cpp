/*
 * Keeps each line of a mesh in two fans at once: at either end it knows the next and previous line
 * around that vertex, and those neighbours point back to it. Construction, splitting, joining and
 * deletion rewrite these four wings together with the vertices' line counts, so links and counts
 * must agree when an operation ends. The group and the side values share one tagged word, which
 * the side record functions switch between two forms. Twin queries walk the rings of linked
 * vertices, while the geometry part works from end positions, face normals and per-face
 * coordinates.
 */
#include "core/CvMLine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvMWingedRules.h"

using cvm::Add;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

namespace {

// The wing of line l around v, for writing.
CvMLine*& NextRef(CvMLine* l, const CvMVertex* v) {
  // The slot is chosen by comparing ends at the moment of the call, so a line whose end is being
  // replaced must already name the new vertex when its wing is asked for.
  if (l->mV0 == v) return l->mNextAtV0;
  CV_ASSERT(l->mV1 == v);
  return l->mNextAtV1;
}

CvMLine*& PrevRef(CvMLine* l, const CvMVertex* v) {
  if (l->mV0 == v) return l->mPrevAtV0;
  CV_ASSERT(l->mV1 == v);
  return l->mPrevAtV1;
}

// A ring that leads straight back to v has one member, so v has no linked vertices.
bool Alone(const CvMVertex* v) { return v->mRingNext == v; }

// Calls f(line) for every line other than `except` that joins p and q.
template <class F>
void ForLinesBetween(CvMVertex* p, CvMVertex* q, const CvMLine* except, F f) {
  // MarkLinkedTwins does not rule out that both ends stand in one ring, so its pairs can meet in
  // the same vertex; no line joins a vertex to itself.
  if (p == q) return;
  for (CvMLine* l : CvMLinesAround(p)) {
    if (l != except && l->OtherEnd(p) == q) f(l);
  }
}

// Calls f(p, q) for every member p of a's ring and q of b's ring.
template <class F>
void ForRingPairs(CvMVertex* a, CvMVertex* b, F f) {
  for (CvMVertex* p : CvMRing(a)) {
    for (CvMVertex* q : CvMRing(b)) f(p, q);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory and construction

void* CvMLine::operator new(size_t size) noexcept {
  // The pool hands out blocks for exactly one CvMLine, so a larger derived class cannot use this
  // operator. Being noexcept, a null answer makes the new expression yield null without running
  // the constructor.
  CV_ASSERT(size == sizeof(CvMLine));
  return CvMBlockPool::AllocLine();
}

void CvMLine::operator delete(void* p) noexcept { CvMBlockPool::LinePool().Release(p); }

void CvMLine::CompactPool() { CvMBlockPool::CompactLines(); }

// The tagged word must be zero before any other set-up, because ClearFields asks Side() whether a
// record exists.
CvMLine::CvMLine() : mGroupOrSide(0) { InitDefault(); }

CvMLine::CvMLine(CvMLineList* owner) : mGroupOrSide(0) {
  mV0 = mV1 = nullptr;
  mNextAtV0 = mPrevAtV0 = mPrevAtV1 = mNextAtV1 = nullptr;
  ClearFields(owner);
}

void CvMLine::InitDefault() {
  mV0 = mV1 = nullptr;
  mNextAtV0 = mPrevAtV0 = mPrevAtV1 = mNextAtV1 = nullptr;
  ClearFields(nullptr);
}

// Resets everything but the ends, the wings and the mark. An existing side record stays allocated
// and goes back to its defaults, its group included; without one, zeroing the word drops the
// group. A null owner means the default line style.
void CvMLine::ClearFields(CvMLineList* owner) {
  const CvMLineStyle& style = owner != nullptr ? *owner->mNewLineStyle : kCvDefaultLineStyle;
  mFaceA = mFaceB = nullptr;
  mFlags = WidthBits(style.mWidth);
  mColor[0] = style.mColor[0];
  mColor[1] = style.mColor[1];
  mColor[2] = style.mColor[2];
  if (CvMLineSide* side = Side()) {
    *side = CvMLineSide{};
  } else {
    mGroupOrSide = 0;
  }
  mOwner = owner;
}

// Replaces only bits 16 to 23 of the flags, the width, so sharpness and the other marks survive a
// change of style.
void CvMLine::TakeStyle(const CvMLineStyle& style) {
  mFlags = (mFlags & ~0xff0000u) | WidthBits(style.mWidth);
  mColor[0] = style.mColor[0];
  mColor[1] = style.mColor[1];
  mColor[2] = style.mColor[2];
}

// Puts the line between pa and na around a, and between pb and nb around b. A null neighbour
// stands for the line itself, the form of a line alone at that end. If a has one line L, passing L
// as both na and pa gives a fan of two in which each is the other's next and previous.
void CvMLine::InitWithEnds(CvMVertex* a, CvMVertex* b, CvMLine* na, CvMLine* pa, CvMLine* pb, CvMLine* nb,
                           CvMLineList* owner) {
  CV_ASSERT(a != b);
  ClearFields(owner);
  mV0 = a;
  mV1 = b;
  mNextAtV0 = na != nullptr ? na : this;
  mPrevAtV0 = pa != nullptr ? pa : this;
  mPrevAtV1 = pb != nullptr ? pb : this;
  mNextAtV1 = nb != nullptr ? nb : this;
  ++a->mLineCount;
  a->mLine = this;
  ++b->mLineCount;
  b->mLine = this;
  // The back links complete the insertion: without them a walk in one direction would skip this
  // line, and SpliceOutAt would refuse to take it out later.
  if (na != nullptr) PrevRef(na, a) = this;
  if (pa != nullptr) NextRef(pa, a) = this;
  if (pb != nullptr) NextRef(pb, b) = this;
  if (nb != nullptr) PrevRef(nb, b) = this;
}

// Cuts p at q: p keeps its first end and now stops at q, while this line runs from q to p's old
// second end s. The result is void, so a refusal shows only in the pending error and in this line
// not being linked.
void CvMLine::ConstructBySplit(CvMVertex* q, CvMLine* p, CvMLineList* owner) {
  CvMVertex* const first = p->mV0;
  CvMVertex* const s = p->mV1;
  // Neither half may repeat a line that q already has, as two vertices would then be joined twice.
  CV_ASSERT(q->LineTo(first) == nullptr && q->LineTo(s) == nullptr);
  // A line alone at s has both wings there on itself, and the new line then keeps the self links
  // set below.
  const bool aloneAtS = p->mPrevAtV1 == p;
  if (aloneAtS) CV_ASSERT(p->mNextAtV1 == p);

  ClearFields(owner);
  mV0 = q;
  mV1 = s;
  mNextAtV0 = mPrevAtV0 = mPrevAtV1 = mNextAtV1 = this;
  // A record that cannot be made refuses the split (out of memory) before
  // any link changes.
  if (!SetRefItem(p->RefItem()) || !SetSideWord(p->SideWord())) return;
  mColor[0] = p->mColor[0];
  mColor[1] = p->mColor[1];
  mColor[2] = p->mColor[2];
  mMark = p->mMark;

  // Both wedges are taken among q's lines as they are before the split, and
  // the refusal comes before any link changes, so a refused split leaves p
  // and q as they were.
  const bool qHadLines = q->mLine != nullptr;
  CvMLine* newAfter = nullptr;
  CvMLine* newBefore = nullptr;
  CvMLine* pAfter = nullptr;
  CvMLine* pBefore = nullptr;
  if (qHadLines) {
    if (!q->FindWedgeInFace(s, &newAfter, &newBefore)) return;
    if (!q->FindWedgeInFace(first, &pAfter, &pBefore)) return;
    // Both halves in one wedge would claim the same neighbours, and the second relinking would
    // overwrite the first.
    if (newAfter == pAfter || newBefore == pBefore) {
      CvSetError(kCvErrTriangleSideTaken);
      return;
    }
  }

  // At s the new line takes p's place.
  if (!aloneAtS) {
    mPrevAtV1 = p->mPrevAtV1;
    mNextAtV1 = p->mNextAtV1;
    NextRef(mPrevAtV1, s) = this;
    PrevRef(mNextAtV1, s) = this;
  }
  // Takes the flags of p over the width that ClearFields set from the owner's style, so both
  // halves look alike.
  mFlags = p->mFlags;
  SetGroup(p->Group());
  // s may have named p as its line, and p is about to leave it. The line count of s stays, since
  // one line goes and one comes.
  s->mLine = this;

  // p now ends at q.
  p->mV1 = q;
  if (qHadLines) {
    // With q between lines A and B, this line may go after B and p after A. The four links then
    // give the round A, p, B, this, and back to A.
    mNextAtV0 = newAfter;
    mPrevAtV0 = newBefore;
    PrevRef(newAfter, q) = this;
    NextRef(newBefore, q) = this;
    p->mNextAtV1 = pAfter;
    p->mPrevAtV1 = pBefore;
    PrevRef(pAfter, q) = p;
    NextRef(pBefore, q) = p;
  } else {
    // q had no lines, so the two halves are each other's only neighbours there.
    mNextAtV0 = mPrevAtV0 = p;
    p->mNextAtV1 = p->mPrevAtV1 = this;
  }
  q->mLine = this;
  q->mLineCount += 2;
}

// ---------------------------------------------------------------------------
// Links and attributes

namespace {

// The first line from `first` on, turning by `step` around v, that is not a
// hidden diagonal; null when every line around v is one.
CvMLine* FirstVisibleAround(CvMLine* first, const CvMVertex* v,
                            CvMLine* (CvMLine::*step)(const CvMVertex*) const) {
  // `step` is only compared, never called: it selects the direction, and the ranges do the
  // walking.
  if (step == &CvMLine::NextAroundVertex) {
    for (CvMLine* l : CvMLinesAroundFrom(v, first)) {
      if (!(l->mFlags & kCvLineDiagonal)) return l;
    }
  } else {
    for (CvMLine* l : CvMLinesAroundBack(v, first)) {
      if (!(l->mFlags & kCvLineDiagonal)) return l;
    }
  }
  return nullptr;
}

}  // namespace

// The walk starts at the neighbour and comes to this line last, so the answer can be this line
// itself when no other visible one ends at v.
CvMLine* CvMLine::NextVisibleAroundVertex(const CvMVertex* v) const {
  return FirstVisibleAround(NextAroundVertex(v), v, &CvMLine::NextAroundVertex);
}

CvMLine* CvMLine::PrevVisibleAroundVertex(const CvMVertex* v) const {
  return FirstVisibleAround(PrevAroundVertex(v), v, &CvMLine::PrevAroundVertex);
}

bool CvMLine::BothEndsOnCentrePlane() const {
  return (mV0->mFlags & kCvVtxCentre) && (mV1->mFlags & kCvVtxCentre);
}

// Packs a rate of 0 to 255 into seven bits: sixteenths in bits 24 to 27, half the remainder in
// bits 28 to 30. 200 becomes 12 and 4, which GetSharpness reads back as 2 * (8 * 12 + 4) = 200.
// Odd rates lose one, so 201 also reads back as 200.
void CvMLine::SetSharpness(int rate) {
  CV_ASSERT(rate >= 0 && rate <= 255);
  const uint32_t high = static_cast<uint32_t>(rate / 16);
  const uint32_t low = static_cast<uint32_t>(std::min((rate % 16) / 2, 7));
  mFlags = (mFlags & ~0x7f000000u) | (high << 24) | (low << 28);
}

// The packed bits reach 254 at most (15 and 7), so 255 comes only from a line that counts as fully
// sharp.
int CvMLine::GetSharpness() const {
  if (IsEffectivelySharp()) return 255;
  return 2 * (8 * static_cast<int>((mFlags >> 24) & 0xf) + static_cast<int>((mFlags >> 28) & 0x7));
}

// Of the side record only the group goes over; the reference item, attached vertices and side word
// of `other` stay its own.
void CvMLine::CopyAttributesTo(CvMLine* other) const {
  other->mFlags = mFlags;
  other->SetGroup(Group());
  other->mColor[0] = mColor[0];
  other->mColor[1] = mColor[1];
  other->mColor[2] = mColor[2];
}

// Gives both lines the union of their flags, so it does not matter which of them survives. A sharp
// line without the grow mark stops being a hidden diagonal. This line's group wins over the
// other's; colours are left alone.
void CvMLine::MergeAttributes(CvMLine* other) {
  uint32_t flags = mFlags | other->mFlags;
  if ((flags & (kCvLineSharp | kCvLineGrowMark)) == kCvLineSharp) flags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  mFlags = flags;
  other->mFlags = flags;
  CvMGroup* g = Group() != nullptr ? Group() : other->Group();
  SetGroup(g);
  other->SetGroup(g);
}

// Turning the direction swaps which end each wing belongs to and which side each face is on, so
// all four pairs change together. The neighbours need no update, as they name the line and not its
// slots.
void CvMLine::Reverse() {
  std::swap(mV0, mV1);
  std::swap(mNextAtV0, mNextAtV1);
  std::swap(mPrevAtV0, mPrevAtV1);
  std::swap(mFaceA, mFaceB);
}

// ---------------------------------------------------------------------------
// Linked twins

bool CvMLine::HasLinkedTwin() const {
  // Twins join some member of one end's ring to some member of the other's. With both ends alone
  // there is no other pair to look at, and a line that runs inside one ring is taken to have no
  // twins.
  if ((Alone(mV0) && Alone(mV1)) || mV0->RingContains(mV1)) return false;
  bool found = false;
  ForRingPairs(mV0, mV1, [&](CvMVertex* p, CvMVertex* q) {
    // The pair walk cannot be left early, so `found` just spares the remaining searches.
    if (!found) ForLinesBetween(p, q, this, [&](CvMLine*) { found = true; });
  });
  return found;
}

// Counts joined pairs rather than lines, starting at 1 for this line. With ring {a, a'} at one end
// and {b, b'} at the other, this line a-b and a twin a'-b' give 2; a second line between a' and b'
// would not raise it.
int CvMLine::CountLinkedTwins() const {
  if ((Alone(mV0) && Alone(mV1)) || mV0->RingContains(mV1)) return 1;
  int n = 1;
  ForRingPairs(mV0, mV1, [&](CvMVertex* p, CvMVertex* q) {
    bool joined = false;
    ForLinesBetween(p, q, this, [&](CvMLine*) { joined = true; });
    if (joined) ++n;
  });
  return n;
}

// The line's own sides are tested first, so a line without linked ends still answers for its own
// faces.
bool CvMLine::TouchesFaceViaTwins(const CvMFace* face) const {
  if (mFaceA == face || mFaceB == face) return true;
  if ((Alone(mV0) && Alone(mV1)) || mV0->RingContains(mV1)) return false;
  bool found = false;
  ForRingPairs(mV0, mV1, [&](CvMVertex* p, CvMVertex* q) {
    ForLinesBetween(p, q, this, [&](CvMLine* l) {
      if (l->mFaceA == face || l->mFaceB == face) found = true;
    });
  });
  return found;
}

// This line comes first, then its twins in ring order. When the array cannot grow, the entries
// added so far stay in `out`.
bool CvMLine::CollectLinkedTwins(CvArray<CvMLine*>& out) {
  bool ok = out.Add(this);
  if (ok && !((Alone(mV0) && Alone(mV1)) || mV0->RingContains(mV1))) {
    ForRingPairs(mV0, mV1, [&](CvMVertex* p, CvMVertex* q) {
      ForLinesBetween(p, q, this, [&](CvMLine* l) {
        if (ok) ok = out.Add(l);
      });
    });
  }
  if (!ok) CvOutOfMemory();
  return ok;
}

// Marks and appends what does not carry the mark yet, so repeated calls with one mark and one
// array never add a line twice. Twins are searched even if this line was already marked.
bool CvMLine::MarkLinkedTwins(int64_t mark, CvArray<CvMLine*>& out) {
  if (mMark != mark) {
    mMark = mark;
    if (!out.Add(this)) {
      CvOutOfMemory();
      return false;
    }
  }
  // Stricter than the other twin queries: both ends must be linked, and the loops skip v0 and v1
  // themselves, so a line sharing an end with this one is not taken.
  if (Alone(mV0) || Alone(mV1)) return true;
  bool ok = true;
  CvMVertex* const v0 = mV0;
  CvMVertex* const v1 = mV1;
  for (CvMVertex* p : CvMRing(v0)) {
    if (p == v0) continue;
    for (CvMVertex* q : CvMRing(v1)) {
      if (q == v1) continue;
      ForLinesBetween(p, q, nullptr, [&](CvMLine* l) {
        CV_ASSERT(l != this);
        if (ok && l->mMark != mark) {
          l->mMark = mark;
          ok = out.Add(l);
        }
      });
      if (!ok) break;
    }
    if (!ok) break;
  }
  if (!ok) CvOutOfMemory();
  return ok;
}

void CvMLine::SetTwinsMark(int64_t mark) {
  mMark = mark;
  if ((Alone(mV0) && Alone(mV1)) || mV0->RingContains(mV1)) return;
  ForRingPairs(mV0, mV1, [&](CvMVertex* p, CvMVertex* q) {
    ForLinesBetween(p, q, this, [&](CvMLine* l) { l->mMark = mark; });
  });
}

// Counts the lines from mV0 to mV1 with this one among them, so 1 means no duplicate and 2 means
// the other one is the answer.
CvMLine* CvMLine::FindDuplicate() const {
  CV_ASSERT(mV0->mLine != nullptr);
  int n = 0;
  CvMLine* other = nullptr;
  for (CvMLine* l : CvMLinesAround(mV0)) {
    if (l->OtherEnd(mV0) == mV1) {
      ++n;
      if (l != this) other = l;
    }
  }
  CV_ASSERT(n <= 2);  // more than two lines between two vertices
  return n == 2 ? other : nullptr;
}

// ---------------------------------------------------------------------------
// The side record

bool CvMLine::MakeSide() {
  // The word holds either the plain group pointer or the record's address with the low bit set,
  // which requires records at even addresses. The group moves into the record before the word is
  // replaced, or it would be lost. A failed allocation leaves the word as it was.
  if (Side() != nullptr) return true;
  CvMLineSide* side = nullptr;
  if (!CvMMakeSideRecord(side)) return false;
  side->mGroup = reinterpret_cast<CvMGroup*>(mGroupOrSide);
  mGroupOrSide = reinterpret_cast<uintptr_t>(side) | 1;
  return true;
}

// The caller becomes the owner of the record; the line falls back to the plain form and keeps its
// group. Null when there was no record.
CvMLineSide* CvMLine::TakeSide() {
  CvMLineSide* const side = Side();
  if (side != nullptr) mGroupOrSide = reinterpret_cast<uintptr_t>(side->mGroup);
  return side;
}

// The line takes ownership and its own group overrides the one in `side`. Group() has to be read
// before the old record is deleted, since the group may live there. `side` must not be null or the
// record already held.
void CvMLine::AdoptSide(CvMLineSide* side) {
  side->mGroup = Group();
  delete Side();
  mGroupOrSide = reinterpret_cast<uintptr_t>(side) | 1;
}

// Clearing a value on a line without a record is already done, so nothing is allocated. Setting
// null therefore cannot fail, which lets Delete ignore the result. The two setters below follow
// the same pattern.
bool CvMLine::SetRefItem(CvMFaceLineRef* item) {
  if (item == nullptr && Side() == nullptr) return true;
  if (!MakeSide()) return false;
  Side()->mRefItem = item;
  return true;
}

bool CvMLine::SetAttached(CvMVertex* v) {
  if (v == nullptr && Side() == nullptr) return true;
  if (!MakeSide()) return false;
  Side()->mAttached = v;
  return true;
}

bool CvMLine::SetSideWord(int32_t word) {
  if (word == 0 && Side() == nullptr) return true;
  if (!MakeSide()) return false;
  Side()->mSideWord = word;
  return true;
}

// ---------------------------------------------------------------------------
// Attached vertices

bool CvMLine::AttachVertex(CvMVertex* v) {
  // SetOnLine comes first because it gives v the side record read below. The position is taken
  // from v's line parameter, which must be set before the call.
  if (!v->SetOnLine(this)) return false;
  CvMVertex* prev = nullptr;
  auto chain = CvMAttached(this);
  for (CvMVertex* a : chain) {
    // Keeps the chain in rising parameter order: a vertex at 0.5 joining 0.2 and 0.8 stops at 0.8
    // with `prev` on 0.2.
    if (a->LineParam() > v->Side()->mLineParam) break;
    prev = a;
  }
  // The line needs a record of its own only when v becomes the head, as the head is stored there;
  // with a `prev` the record already exists. On failure v is released again and the chain is
  // unchanged.
  if (chain.Broken() || (prev == nullptr && !MakeSide())) {
    v->SetOnLine(nullptr);
    return false;
  }
  // Attached vertices hold their records.
  v->Side()->mNextOnLine = prev != nullptr ? prev->Side()->mNextOnLine : Side()->mAttached;
  if (prev != nullptr) {
    prev->Side()->mNextOnLine = v;
  } else {
    Side()->mAttached = v;
  }
  return true;
}

// v must be attached to this line, which PrevAttached asserts; a null answer means v is the head.
// Its successor is linked past it before v's own link is cleared.
void CvMLine::DetachVertex(CvMVertex* v) {
  CvMVertex* prev = PrevAttached(v);
  if (prev != nullptr) {
    prev->SetNextOnLine(v->NextOnLine());
  } else {
    SetAttached(v->NextOnLine());
  }
  v->SetNextOnLine(nullptr);
  v->SetOnLine(nullptr);
}

// The chain is singly linked, so the last vertex is found by walking it. Both answers are null
// when nothing is attached.
void CvMLine::AttachedRange(CvMVertex** outFirst, CvMVertex** outLast) const {
  *outFirst = Attached();
  CvMVertex* last = nullptr;
  for (CvMVertex* a : CvMAttached(this)) last = a;
  *outLast = last;
}

CvMVertex* CvMLine::NextAttached(const CvMVertex* v) const { return v->NextOnLine(); }

CvMVertex* CvMLine::PrevAttached(const CvMVertex* v) const {
  CvMVertex* prev = nullptr;
  for (CvMVertex* a : CvMAttached(this)) {
    if (a == v) return prev;
    prev = a;
  }
  CV_ASSERT(false);  // v is not attached to this line
  return nullptr;
}

// ---------------------------------------------------------------------------
// Geometry

CvVec3 CvMLine::PointAt(double t) const { return Add(mV0->mPos, Scale(Sub(mV1->mPos, mV0->mPos), t)); }

// Measures the distance from mV0 as a share of the length, without projecting p. On a line of
// length 10, a point 4 away gives 0.4 and one 12 away is capped at 1. A line shorter than 1e-8 has
// no usable direction and answers its middle.
double CvMLine::ParamOfPoint(const CvVec3& p) const {
  const double len = std::sqrt(cvm::Len2(Sub(mV1->mPos, mV0->mPos)));
  if (len < 1e-8) return 0.5;
  return std::min(std::sqrt(cvm::Len2(Sub(p, mV0->mPos))) / len, 1.0);
}

// Projects p on the line and falls back to the nearer end outside it. For ends (0,0,0) and
// (10,0,0), the point (13,4,0) projects at 1.3, so the closest point is mV1 and the distance 5.
double CvMLine::DistanceToPoint(const CvVec3& p, CvVec3* outClosest) const {
  const CvVec3 d = Sub(mV1->mPos, mV0->mPos);
  const double len2 = cvm::Len2(d);
  // A line of zero length: the closest point is its first end.
  const double t = len2 > 0.0 ? Dot(Sub(p, mV0->mPos), d) / len2 : 0.0;
  CvVec3 c;
  if (t > 1.0) {
    c = mV1->mPos;
  } else if (t < 0.0) {
    c = mV0->mPos;
  } else {
    c = Add(mV0->mPos, Scale(d, t));
  }
  if (outClosest != nullptr) *outClosest = c;
  return std::sqrt(cvm::Len2(Sub(p, c)));
}

// Works like DistanceToPoint but saves the square root, for callers that only compare; the clamped
// parameter replaces the closest point.
double CvMLine::SquaredDistanceToPoint(const CvVec3& p, double* outParam) const {
  const CvVec3 d = Sub(mV1->mPos, mV0->mPos);
  const double len2 = cvm::Len2(d);
  double t = len2 > 0.0 ? Dot(Sub(p, mV0->mPos), d) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  if (outParam != nullptr) *outParam = t;
  return cvm::Len2(Sub(p, Add(mV0->mPos, Scale(d, t))));
}

// Adds the normals of the faces present and scales the sum to unit length. A line without faces
// answers the z axis.
CvVec3 CvMLine::NormalAtPoint(const CvVec3& p) const {
  CvVec3 sum{0.0, 0.0, 0.0};
  if (mFaceA == nullptr && mFaceB == nullptr) return CvVec3{0.0, 0.0, 1.0};
  if (mFaceA != nullptr) sum = Add(sum, mFaceA->NormalAtPoint(p));
  if (mFaceB != nullptr) sum = Add(sum, mFaceB->NormalAtPoint(p));
  return cvm::Unit(sum);
}

// False leaves `outCos` unset, so the result has to be tested first. An open line has an angle
// only when it lies on the centre plane, where its mirrored half supplies the second face; this is
// checked before the normal is computed.
bool CvMLine::FaceNormalDot(double* outCos) const {
  if (mFaceA == nullptr && mFaceB == nullptr) return false;
  if (mFaceA == nullptr || mFaceB == nullptr) {
    if (!BothEndsOnCentrePlane()) return false;
    const CvVec3 n = (mFaceA != nullptr ? mFaceA : mFaceB)->GetNormal();
    return FaceNormalDotFrom(mFaceA != nullptr ? &n : nullptr, mFaceB != nullptr ? &n : nullptr, outCos);
  }
  const CvVec3 a = mFaceA->GetNormal();
  const CvVec3 b = mFaceB->GetNormal();
  return FaceNormalDotFrom(&a, &b, outCos);
}

// Takes normals the caller already has; null stands for a missing face. Mirroring only flips x: a
// normal (0.6, 0.8, 0) meets (-0.6, 0.8, 0), giving -0.36 + 0.64 = 0.28, while (0, 1, 0) gives 1,
// a flat join.
bool CvMLine::FaceNormalDotFrom(const CvVec3* normalA, const CvVec3* normalB, double* outCos) const {
  if (normalA != nullptr && normalB != nullptr) {
    *outCos = Dot(*normalA, *normalB);
    return true;
  }
  if ((normalA != nullptr || normalB != nullptr) && BothEndsOnCentrePlane()) {
    // The missing face is the mirror image of the present one across x = 0.
    const CvVec3& n = normalA != nullptr ? *normalA : *normalB;
    *outCos = -n.x * n.x + n.y * n.y + n.z * n.z;
    return true;
  }
  return false;
}

// The threshold is a cosine, so a smaller value means a sharper bend; the default 0.34 is about 70
// degrees between the normals. Hidden diagonals and lines without a defined angle are not sharp.
bool CvMLine::IsSharpAngle(double threshold, bool thresholdGiven) const {
  if (mFlags & kCvLineDiagonal) return false;
  double c;
  if (!FaceNormalDot(&c)) return false;
  return c < (thresholdGiven ? threshold : 0.34);
}

// Only sets the mark: a line already sharp stays so when its angle is flat.
void CvMLine::MarkSharpIfAngle(double threshold, bool thresholdGiven) {
  if (IsSharpAngle(threshold, thresholdGiven)) mFlags |= kCvLineSharp;
}

void CvMLine::MarkSharpIfAngleFromNormals(double threshold, const CvVec3* normalA, const CvVec3* normalB) {
  if (mFlags & kCvLineDiagonal) return;
  double c;
  if (FaceNormalDotFrom(normalA, normalB, &c) && c < threshold) mFlags |= kCvLineSharp;
}

// Delivers four points for a curve through a free line: the middle two are its ends, the outer two
// lie on the lines that continue it. Lines with a face, hidden lines and diagonals have no such
// curve.
bool CvMLine::GetCurvePoints(CvVec3 outPoints[4]) const {
  if ((mFlags & (kCvLineHidden | kCvLineDiagonal)) || mFaceA != nullptr || mFaceB != nullptr) return false;
  const bool onPlane = BothEndsOnCentrePlane();
  auto continuation = [&](CvMVertex* v) -> CvMLine* {
    if (v->mFlags & kCvVtxCorner) return nullptr;
    CvMLine* c = nullptr;
    if (!IsEffectivelySharp()) {
      CvMLine* n = NextAroundVertex(v);
      // Next and previous being the same other line means exactly two lines meet at v, so the
      // continuation is unambiguous.
      if (n != this && n == PrevAroundVertex(v)) c = n;
    } else {
      int count = 0;
      for (CvMLine* l : CvMLinesAroundFrom(v, const_cast<CvMLine*>(this))) {
        if (l != this && l->IsEffectivelySharp()) {
          c = l;
          ++count;
        }
      }
      // A sharp line continues only into a single other sharp one; with two or more the curve ends
      // here.
      if (count != 1) c = nullptr;
    }
    if (c != nullptr && onPlane && c->BothEndsOnCentrePlane()) c = nullptr;
    return c;
  };
  CvMLine* c0 = continuation(mV0);
  CvMLine* c1 = continuation(mV1);
  if (c0 == nullptr && c1 == nullptr) return false;
  // An end without a continuation repeats its own position as the outer point.
  outPoints[0] = c0 != nullptr ? c0->OtherEnd(mV0)->mPos : mV0->mPos;
  outPoints[1] = mV0->mPos;
  outPoints[2] = mV1->mPos;
  outPoints[3] = c1 != nullptr ? c1->OtherEnd(mV1)->mPos : mV1->mPos;
  if (!onPlane) {
    // At an end on the centre plane the curve goes on into its mirror image, which replaces any
    // continuation found. With mV0 at (0,0,0) and mV1 at (2,1,0), the first point becomes
    // (-2,1,0).
    if (mV0->mFlags & kCvVtxCentre) outPoints[0] = CvVec3{-outPoints[2].x, outPoints[2].y, outPoints[2].z};
    if (mV1->mFlags & kCvVtxCentre) outPoints[3] = CvVec3{-outPoints[1].x, outPoints[1].y, outPoints[1].z};
  }
  return true;
}

// Intersects P from (a,b) to (c,d) with Q from (e,f) to (g,h). `outS` is the position along P and
// is written only on true. Mode 0 accepts crossings at the ends; in mode 1 a touch raises a soft
// error and answers false, so callers must look at the error to tell it from a miss.
bool SegmentsIntersect2D(double a, double b, double c, double d, double e, double f, double g, double h, int mode,
                         double* outS) {
  constexpr double kEps = 1e-8;
  const double minX = std::min(a, c), maxX = std::max(a, c);
  const double minY = std::min(b, d), maxY = std::max(b, d);
  auto near = [&](double x, double y, double px, double py) {
    return std::fabs(x - px) < kEps && std::fabs(y - py) < kEps;
  };
  auto touch = [] {
    CvSetSoftError(kCvErrFaceSideConflict);
    return false;
  };
  if (mode == 1) {
    if (near(e, f, minX, minY) || near(g, h, minX, minY) || near(e, f, maxX, maxY) || near(g, h, maxX, maxY)) {
      return touch();
    }
  }
  if ((e < minX && g < minX) || (e > maxX && g > maxX) || (f < minY && h < minY) || (f > maxY && h > maxY)) {
    return false;
  }
  // The cross product of the two directions; near zero they are parallel and the divisions below
  // would be meaningless.
  const double den = (c - a) * (h - f) - (d - b) * (g - e);
  if (den > -kEps && den < kEps) {
    if (mode != 0) {
      // Squared distance of each end of Q to the line through the corners.
      const double dx = maxX - minX, dy = maxY - minY;
      const double len2 = dx * dx + dy * dy;
      auto dist2 = [&](double x, double y) {
        if (len2 <= 0.0) return (x - minX) * (x - minX) + (y - minY) * (y - minY);
        const double cr = (x - minX) * dy - (y - minY) * dx;
        return cr * cr / len2;
      };
      if (dist2(e, f) <= kEps * kEps || dist2(g, h) <= kEps * kEps) return touch();
    }
    return false;
  }
  // For P (0,0)-(4,0) and Q (1,-1)-(1,3), `den` is 16 and both s and t are 4 / 16 = 0.25, the
  // point (1,0).
  const double s = ((g - e) * (b - f) - (h - f) * (a - e)) / den;
  const double t = ((c - a) * (b - f) - (d - b) * (a - e)) / den;
  if (mode == 1) {
    auto close = [&](double x) { return std::fabs(x) < kEps || std::fabs(x - 1.0) < kEps; };
    if (close(s) || close(t)) return touch();
  }
  if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) {
    if (outS != nullptr) *outS = s;
    return true;
  }
  return false;
}

// Works in the face coordinates stored on the vertices, so all four ends must hold coordinates of
// the same face. Lines sharing an end never count as crossing.
bool CvMLine::IntersectInFace(const CvMLine* other, int mode, double* outU, double* outV, CvVec3* outPoint) const {
  if (HasEnd(other->mV0) || HasEnd(other->mV1)) return false;
  double s;
  if (!SegmentsIntersect2D(other->mV0->mFaceU, other->mV0->mFaceV, other->mV1->mFaceU, other->mV1->mFaceV,
                           mV0->mFaceU, mV0->mFaceV, mV1->mFaceU, mV1->mFaceV, mode, &s)) {
    return false;
  }
  // `other` was passed as the first segment, so s runs along it and the point in space lies on
  // `other`, even where the two lines pass at different depths.
  if (outPoint != nullptr) *outPoint = other->PointAt(s);
  if (outU != nullptr) *outU = other->mV0->mFaceU + s * (other->mV1->mFaceU - other->mV0->mFaceU);
  if (outV != nullptr) *outV = other->mV0->mFaceV + s * (other->mV1->mFaceV - other->mV0->mFaceV);
  return true;
}

// ---------------------------------------------------------------------------
// Topology

bool CvMLine::SpliceOutAt(const CvMVertex* v) {
  // Joins the two neighbours around v past this line. Both are verified before the first write, so
  // false means nothing changed. The line's own wings, the vertex's line and its count stay as
  // they were; callers follow up with DetachLine.
  CvMLine* next = NextAroundVertex(v);
  CvMLine* prev = PrevAroundVertex(v);
  if (next == this && prev == this) return true;
  if (!next->HasEnd(v) || !prev->HasEnd(v)) return false;
  if (next->PrevAroundVertex(v) != this || prev->NextAroundVertex(v) != this) return false;
  PrevRef(next, v) = prev;
  NextRef(prev, v) = next;
  return true;
}

// Moves the w end of `other` to v, where this line must be the only one so far. Afterwards the two
// form a fan of two at v.
void CvMLine::ConnectEnd(CvMVertex* v, CvMVertex* w, CvMLine* other) {
  CV_ASSERT(HasEnd(v));
  CV_ASSERT(other->HasEnd(w));
  CV_ASSERT(v->mLineCount == 1 && v->mLine == this);
  // Take the other line out of w's fan first, so lines still at w do not
  // keep pointing at it.
  CV_ASSERT(other->SpliceOutAt(w));
  w->DetachLine(other, 2);
  // Only the slot that held w is rewritten, so `other` keeps its direction and its faces their
  // sides.
  if (other->mV0 == w) {
    other->mV0 = v;
    other->mNextAtV0 = other->mPrevAtV0 = this;
  } else {
    other->mV1 = v;
    other->mNextAtV1 = other->mPrevAtV1 = this;
  }
  NextRef(this, v) = other;
  PrevRef(this, v) = other;
  v->mLine = other;
  ++v->mLineCount;
}

// Gives `other` a vertex of its own at the place of the shared one; this line stays at the old
// vertex. Null means out of memory or a record that could not be made.
CvMVertex* CvMLine::UnshareEnd(CvMLine* other) {
  CvMVertex* q = HasEnd(other->mV0) ? other->mV0 : other->mV1;
  CV_ASSERT(HasEnd(q));
  // The new vertex and its record are made before anything changes, so a
  // failed allocation leaves both lines as they were.
  CvMVertex* nv = new CvMVertex(q->mPos, nullptr);
  if (nv == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  if (!nv->SetLineParam(q->LineParam()) || !nv->SetOnLine(q->OnLine())) {
    delete nv;
    return nullptr;
  }
  CV_ASSERT(other->SpliceOutAt(q));
  q->DetachLine(other, 1);
  if (q->mLineCount <= 1) {
    NextRef(this, q) = this;
    PrevRef(this, q) = this;
  }
  if (other->mV0 == q) {
    other->mV0 = nv;
    other->mNextAtV0 = other->mPrevAtV0 = other;
  } else {
    other->mV1 = nv;
    other->mNextAtV1 = other->mPrevAtV1 = other;
  }
  nv->mLine = other;
  nv->mLineCount = 1;
  // The new vertex stands in for q in every respect `other` may read: face coordinates, partner,
  // flags and group.
  nv->mFaceU = q->mFaceU;
  nv->mFaceV = q->mFaceV;
  nv->mPartner = q->mPartner;
  nv->mFlags = q->mFlags;
  nv->SetGroup(q->Group());
  return nv;
}

// `face` must be on one of the sides. When the last face goes, mode 2 keeps the bare line; with
// other modes it is deleted, and the caller must not go on using it.
void CvMLine::RemoveFace(CvMFace* face, int mode) {
  if (mFaceA == face) {
    mFaceA = nullptr;
  } else {
    CV_ASSERT(mFaceB == face);
    mFaceB = nullptr;
  }
  if (mFaceA == nullptr && mFaceB == nullptr && mode != 2) Delete(mode == 0 ? 0 : 1);
}

// Closes the gap between two lines joining the same vertices: this line takes over the face on the
// far side of `other`, which is then deleted. False, with nothing changed, when they are not
// neighbours or a face lies between them.
bool CvMLine::MergeCoincident(CvMLine* other) {
  const bool same = other->mV0 == mV0 && other->mV1 == mV1;
  const bool reversed = other->mV0 == mV1 && other->mV1 == mV0;
  CV_ASSERT(same || reversed);
  bool facingA;
  // Side A lies between the next wing at mV0 and the previous wing at mV1, side B between the
  // other two, so the wing that holds `other` tells which side faces it.
  if (mNextAtV0 == other || mPrevAtV1 == other) {
    facingA = true;
  } else if (mPrevAtV0 == other || mNextAtV1 == other) {
    facingA = false;
  } else {
    return false;
  }
  if ((facingA ? mFaceA : mFaceB) != nullptr) return false;
  // The other line's side facing this one.
  const bool otherFacingA = same ? !facingA : facingA;
  // Lines of equal direction face each other with opposite sides, A to B; reversed ones with the
  // same side.
  const bool neighbour = otherFacingA ? (other->mNextAtV0 == this || other->mPrevAtV1 == this)
                                      : (other->mPrevAtV0 == this || other->mNextAtV1 == this);
  if (!neighbour || (otherFacingA ? other->mFaceA : other->mFaceB) != nullptr) return false;

  CvMFace* far = otherFacingA ? other->mFaceB : other->mFaceA;
  if (facingA) {
    mFaceA = far;
  } else {
    mFaceB = far;
  }
  // The face must not keep starting its walk at a line about to be removed.
  if (far != nullptr && far->mFirstLine == other) far->mFirstLine = this;

  if (facingA) {
    mNextAtV0 = other;
    mPrevAtV1 = other;
  } else {
    mPrevAtV0 = other;
    mNextAtV1 = other;
  }
  if (otherFacingA) {
    other->mNextAtV0 = this;
    other->mPrevAtV1 = this;
  } else {
    other->mPrevAtV0 = this;
    other->mNextAtV1 = this;
  }
  MergeAttributes(other);
  // The far face now belongs to this line, and Delete asserts that a line has no faces left.
  other->mFaceA = nullptr;
  other->mFaceB = nullptr;
  other->Delete(1);
  return true;
}

// Both faces must be gone already. Attached vertices are released rather than deleted; the
// look-ahead walk is needed because each step clears the link it would otherwise follow.
CvMLineList* CvMLine::Delete(int mode) {
  CV_ASSERT(mFaceA == nullptr && mFaceB == nullptr);
  for (CvMVertex* v : CvMAttachedAhead(this)) {
    v->SetOnLine(nullptr);
    v->SetNextOnLine(nullptr);
  }
  SetAttached(nullptr);
  // The splice happens inside the assertion, so CV_ASSERT has to evaluate its argument in every
  // build. It must precede DetachLine, while both fans are still whole.
  CV_ASSERT(SpliceOutAt(mV0));
  CV_ASSERT(SpliceOutAt(mV1));
  mV0->DetachLine(this, mode);
  mV1->DetachLine(this, mode);
  if (CvMFaceLineRef* item = RefItem(); item != nullptr) {
    // The line forgets the item before it is unlinked and freed, so the record handed to the undo
    // list holds no dangling pointer.
    SetRefItem(nullptr);
    item->UnlinkFromList();
    delete item;
  }
  CvMCow::MoveToUndoList(this, __FILE__, __LINE__);
  return mOwner;
}

// Tests run from cheap to deep: a pointer is checked for null and for a destroyed target before
// anything is read through it, so damaged data is reported instead of followed.
bool CvMLine::CheckTopology(int level, CvMCheckReport* report, const CvMFanTags* tags) const {
  const CvMFaceLineRef* const refItem = RefItem();
  if (level <= 0 && refItem != nullptr) return true;  // checked with its face
  CV_MCHECK(report, mMark >= 0, "line: destroyed (negative mark)");
  CV_MCHECK(report, Attached() == nullptr || Attached()->mMark >= 0, "line: destroyed first attached vertex");
  CV_MCHECK(report, mV0 != nullptr && mV1 != nullptr, "line: missing end");
  const CvMPointerLinks view;
  CV_MCHECK(report, cvm_rules::EndsDiffer(view, this), "line: equal ends");
  for (const cvm_rules::Wing<CvMPointerLinks>& w : cvm_rules::Wings(view, this)) {
    CV_MCHECK(report, w.line != nullptr, "line: null wing");
    // A wing on the line itself is the normal form of a line alone at that end.
    if (w.line == this) continue;
    CV_MCHECK(report, !w.line->IsDestroyed(), "line: wing is a destroyed line");
    CV_MCHECK(report, cvm_rules::WingSharesEnd(view, this, w), "line: wing does not share the end");
    CV_MCHECK(report, cvm_rules::WingPointsBack(view, this, w), "line: wing does not point back");
  }
  CV_MCHECK(report, cvm_rules::AloneAtEndsAlike(view, this), "line: alone at an end on one wing only");
  CV_MCHECK(report, cvm_rules::SidesDiffer(view, this), "line: same face on both sides");
  // The search for a second line between the same ends walks the whole fan of mV0, so it is kept
  // for higher levels. The step limit ends the walk when a damaged fan never returns to its start.
  if (level > 0 && !(tags != nullptr && tags->OnlyAtV0(this))) {
    int n = 0;
    const CvMLine* l = mV0->mLine;
    int steps = 0;
    if (l != nullptr) {
      do {
        if (l->OtherEnd(mV0) == mV1 && l != this) ++n;
        l = l->mV0 == mV0 ? l->mNextAtV0 : l->mNextAtV1;
        ++steps;
      } while (l != nullptr && l != mV0->mLine && steps <= mV0->mLineCount);
    }
    CV_MCHECK(report, n == 0, "line: duplicate line");
  }
  if (refItem != nullptr) {
    const CvMFace* f = refItem->mFace;
    bool held = false;
    if (f != nullptr && f->LineRefs() != nullptr) {
      for (CvMFaceLineRef* r : *f->LineRefs()) {
        if (r == refItem) {
          held = true;
          break;
        }
      }
    }
    CV_MCHECK(report, held, "line: reference item not held by its face");
  }
  // Starting below zero lets a first vertex at parameter 0 pass; after it the parameters must rise
  // strictly.
  double last = -1.0;
  for (const CvMVertex* v : CvMAttachedQuiet(this)) {
    CV_MCHECK(report, v->mMark >= 0, "line: destroyed attached vertex");
    CV_MCHECK(report, v->OnLine() == this, "line: attached vertex names another line");
    CV_MCHECK(report, v->LineParam() > last, "line: attached vertices out of order");
    last = v->LineParam();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Copy-on-write

void CvMLine::SaveUndoCopy() {
  CvMCow::SaveUndoCopy(this, __FILE__, __LINE__, [] {});
}

CvMLine* CvMLine::Clone() { return CvMCow::CloneElement(this); }

// Copies the links as they are, so the target still points at the source's neighbours until
// RemapLinks runs on it. False means the side record could not be made, with the other fields
// already copied.
bool CvMLine::CopyTo(CvMLine* t) const {
  t->CopyHeaderFrom(*this);
  t->mV0 = mV0;
  t->mV1 = mV1;
  t->mNextAtV0 = mNextAtV0;
  t->mPrevAtV0 = mPrevAtV0;
  t->mPrevAtV1 = mPrevAtV1;
  t->mNextAtV1 = mNextAtV1;
  t->mFaceA = mFaceA;
  t->mFaceB = mFaceB;
  t->mFlags = mFlags;
  t->SetGroup(Group());
  t->mColor[0] = mColor[0];
  t->mColor[1] = mColor[1];
  t->mColor[2] = mColor[2];
  t->mOwner = mOwner;
  // The side record is owned: the target gets its own where the source's
  // holds values, and a record of defaults otherwise.
  if (!HasSideFields()) {
    if (CvMLineSide* side = t->Side()) {
      // SetGroup above may have stored the group in this very record, so it is saved across the
      // reset.
      CvMGroup* const group = side->mGroup;
      *side = CvMLineSide{};
      side->mGroup = group;
    }
    return true;
  }
  if (!t->MakeSide()) return false;
  *t->Side() = *Side();
  return true;
}

// Turns each link from the original element to its copy, so the linked elements must have their
// copies by then. Ends and wings are taken to be set, while faces, group and record values may be
// null. The owner is not remapped.
void CvMLine::RemapLinks() {
  using CvMCow::CopyOf;
  mV0 = CopyOf(mV0);
  mV1 = CopyOf(mV1);
  mNextAtV0 = CopyOf(mNextAtV0);
  mPrevAtV0 = CopyOf(mPrevAtV0);
  mPrevAtV1 = CopyOf(mPrevAtV1);
  mNextAtV1 = CopyOf(mNextAtV1);
  if (mFaceA != nullptr) mFaceA = CopyOf(mFaceA);
  if (mFaceB != nullptr) mFaceB = CopyOf(mFaceB);
  if (Group() != nullptr) SetGroup(CopyOf(Group()));
  CvMLineSide* const side = Side();
  if (side == nullptr) return;
  if (side->mRefItem != nullptr) side->mRefItem = CopyOf(side->mRefItem);
  if (side->mAttached != nullptr) {
    CV_ASSERT(side->mAttached->mMark >= 0);
    side->mAttached = CopyOf(side->mAttached);
  }
}
