// The resolution of element records: numbers to links, then the checks of
// the whole mesh (wings, fans, faces, rings, group parents) and the
// attachments of vertices to lines, each pass split over a few threads.
#include "core/CvMElementRecResolve.h"

#include <vector>

#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvOwned.h"

namespace {

bool HasEnd(const CvMLine* l, const CvMVertex* v) { return l->mV0 == v || l->mV1 == v; }

// The wing of `w` at `end` that should lead back to the line that names w as
// its next (next = true) or previous wing there.
const CvMLine* BackWing(const CvMLine* w, const CvMVertex* end, bool next) {
  if (w->mV0 == end) return next ? w->mPrevAtV0 : w->mNextAtV0;
  return next ? w->mPrevAtV1 : w->mNextAtV1;
}

// Every wing of a line at an end leads to a line with that end whose
// opposite wing there leads back, and a line is its own next wing at an end
// exactly when it is its own previous one. So "next around the end" is a
// permutation of the (line, end) pairs whose inverse is "previous".
// Answers whether the slice holds a diagonal between two faces, one of them
// textured, where a face lacks corner coordinates (while textures are drawn).
bool CheckLines(const CvMReadTables& t, size_t begin, size_t end, bool textureMode) {
  bool unjoinable = false;
  for (size_t i = begin; i < end; ++i) {
    const CvMLine* l = t.mLines.mItems[i];
    if (l->mV0 == l->mV1) CvThrowDamaged();
    if (l->mFaceA != nullptr && l->mFaceA == l->mFaceB) CvThrowDamaged();
    if ((l->mNextAtV0 == l) != (l->mPrevAtV0 == l) || (l->mNextAtV1 == l) != (l->mPrevAtV1 == l)) CvThrowDamaged();
    struct Wing {
      const CvMLine* line;
      const CvMVertex* end;
      bool next;
    };
    const Wing wings[4] = {
        {l->mNextAtV0, l->mV0, true}, {l->mPrevAtV0, l->mV0, false}, {l->mPrevAtV1, l->mV1, false},
        {l->mNextAtV1, l->mV1, true}};
    for (const Wing& w : wings) {
      if (w.line == l) continue;
      if (!HasEnd(w.line, w.end) || BackWing(w.line, w.end, w.next) != l) CvThrowDamaged();
    }
    if (textureMode && (l->mFlags & kCvLineDiagonal) && l->mFaceA != nullptr && l->mFaceB != nullptr) {
      const bool textured = CvMShaderIsTextured(l->mFaceA->mShader) || CvMShaderIsTextured(l->mFaceB->mShader);
      unjoinable |= textured && (l->mFaceA->mCornerUV == nullptr || l->mFaceB->mCornerUV == nullptr);
    }
  }
  return unjoinable;
}

// Every fan closes after the vertex's line count, through lines that have
// the vertex as an end, and the counts add up to two per line. Since the
// walks follow the permutation CheckLines proved, a fan that closes visits
// each of its (line, end) pairs once and no pair belongs to two fans (each
// pair names its vertex): every line lies in the fan of both its ends
// exactly once. The total is checked by the caller.
void CheckFans(const CvMReadTables& t, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const CvMVertex* v = t.mVertices.mItems[i];
    if (v->mLine == nullptr) continue;
    const CvMLine* l = v->mLine;
    int n = 0;
    do {
      if (!HasEnd(l, v)) CvThrowDamaged();
      l = l->mV0 == v ? l->mNextAtV0 : l->mNextAtV1;
      ++n;
    } while (l != v->mLine && n < v->mLineCount);
    if (l != v->mLine || n != v->mLineCount) CvThrowDamaged();
  }
}

// Each face winds through three lines that all name it, with three distinct
// corners. That no other line names a face is checked by the caller, by
// the count of faced sides.
void CheckFaces(const CvMReadTables& t, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const CvMFace* f = t.mFaces.mItems[i];
    const CvMVertex* corners[3];
    const CvMVertex* farEnds[3];
    const CvMLine* l = f->mFirstLine;
    for (int k = 0; k < 3; ++k) {
      if (l->mFaceA == f) {
        corners[k] = l->mV0;
        farEnds[k] = l->mV1;
        l = l->mPrevAtV1;
      } else if (l->mFaceB == f) {
        corners[k] = l->mV1;
        farEnds[k] = l->mV0;
        l = l->mPrevAtV0;
      } else {
        CvThrowDamaged();
      }
    }
    if (l != f->mFirstLine) CvThrowDamaged();
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) CvThrowDamaged();
    // Each line of the winding ends where the next one starts.
    for (int k = 0; k < 3; ++k) {
      if (farEnds[k] != corners[(k + 1) % 3]) CvThrowDamaged();
    }
  }
}

// Rings of linked copies are cycles: every vertex is the ring successor of
// exactly one vertex (scratch mark: the number of predecessors). A ring of
// more than kCvMRingLimit members is refused like a broken one.

bool CheckRings(const CvMReadTables& t) {
  bool shared = false;
  for (CvMVertex* v : t.mVertices) {
    v->mMark = 0;
    shared |= v->mRingNext != v;
  }
  // A ring of one points to itself: nothing more to check.
  if (!shared) return false;
  for (const CvMVertex* v : t.mVertices) ++v->mRingNext->mMark;
  for (CvMVertex* v : t.mVertices) {
    if (v->mMark != 1) CvThrowDamaged();
  }
  // Each cycle once: mark 2 on its members after the walk.
  for (CvMVertex* v : t.mVertices) {
    if (v->mMark == 2) continue;
    auto ring = CvMRingQuiet(v, kCvMRingLimit);
    for (CvMVertex* m : ring) m->mMark = 2;
    if (ring.Broken()) CvThrowDamaged();
  }
  for (CvMVertex* v : t.mVertices) v->mMark = 0;
  return true;
}

// Parent chains of group elements end: marks 1 on the chain being walked,
// 2 when known to end.
void CheckGroupParents(const CvMReadTables& t) {
  for (CvMGroup* g : t.mGroups) g->mMark = 0;
  for (CvMGroup* g : t.mGroups) {
    CvMGroup* p = g;
    while (p != nullptr && p->mMark == 0) {
      p->mMark = 1;
      p = p->mParentGroup;
    }
    if (p != nullptr && p->mMark == 1) CvThrowDamaged();
    for (p = g; p != nullptr && p->mMark == 1; p = p->mParentGroup) p->mMark = 2;
  }
  for (CvMGroup* g : t.mGroups) g->mMark = 0;
}

struct Attachment {
  const CvMLine* mLine;
  double mKey;
  int mOrder;
  CvMVertex* mVertex;
};

// The same order as attaching one vertex after the other in file order: by
// parameter, equal parameters in file order. A parameter that is not a
// number sorts last, so the order stays strict. Lines are told apart by
// address: the vertices of one line only need to come together.
void AttachVertices(const CvMReadTables& t) {
  int n = 0;
  for (const CvMVertex* v : t.mVertices) n += v->mOnLine != nullptr;
  if (n == 0) return;
  CvMallocPtr<Attachment[]> block = CvMallocArray<Attachment>(static_cast<size_t>(n));
  if (block == nullptr) CvMThrowOutOfMemory();
  Attachment* list = block.get();
  int k = 0;
  for (int i = 0; i < t.mVertices.mCount; ++i) {
    CvMVertex* v = t.mVertices.mItems[i];
    if (v->mOnLine == nullptr) continue;
    const double p = v->mLineParam;
    list[k++] = {v->mOnLine, std::isnan(p) ? std::numeric_limits<double>::infinity() : p, i, v};
  }
  std::sort(list, list + n, [](const Attachment& a, const Attachment& b) {
    if (a.mLine != b.mLine) return std::less<const CvMLine*>()(a.mLine, b.mLine);
    if (a.mKey != b.mKey) return a.mKey < b.mKey;
    return a.mOrder < b.mOrder;
  });
  for (int i = 0; i < n; ++i) {
    CvMVertex* v = list[i].mVertex;
    const bool first = i == 0 || list[i - 1].mLine != list[i].mLine;
    const bool last = i + 1 == n || list[i + 1].mLine != list[i].mLine;
    if (first) v->mOnLine->mAttached = v;
    v->mNextOnLine = last ? nullptr : list[i + 1].mVertex;
  }
}

}  // namespace

namespace cvm_read {

void ResolveLine(CvMLine& l, const CvMReadIndices* ix, const CvMReadTables& t, Found& f) {
  CvMLineResolveIndices(l, ix, t);
  l.mMark = ix[9] < 0 ? 0 : int64_t{ix[9]} + 1;
  f.lineRef |= ix[9] >= 0;
  f.sides += (l.mFaceA != nullptr) + (l.mFaceB != nullptr);
  f.looseDiagonal |= (l.mFlags & kCvLineDiagonal) != 0 && (l.mFaceA == nullptr || l.mFaceB == nullptr);
}

void FinishReadTables(CvMReadTables& t, const Found& all) {
  for (CvMGroup* g : t.mGroups) CvMGroupResolveIndices(*g, t);
  const size_t nv = static_cast<size_t>(t.mVertices.mCount);
  const size_t nl = static_cast<size_t>(t.mLines.mCount);
  const size_t nf = static_cast<size_t>(t.mFaces.mCount);
  if (all.lineEnds != 2 * static_cast<int64_t>(nl)) CvThrowDamaged();
  if (all.sides != 3 * static_cast<int64_t>(nf)) CvThrowDamaged();
  // A face with a textured material has its corner coordinates.
  if (all.textured) {
    InSlices(nf, [&](int, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const CvMFace* f = t.mFaces.mItems[i];
        if (CvMShaderIsTextured(f->mShader) && f->mCornerUV == nullptr) CvThrowDamaged();
      }
    });
  }
  // The topology: these checks only read, so each part takes its slice of
  // the lines, then of the vertices, then of the faces, in one go.
  const bool textureMode = gGlobals.mDrawTextureMode != 0;
  std::vector<char> unjoinable(static_cast<size_t>(CvWorkerCount()), 0);
  InSlices(nl + nv + nf, [&](int part, size_t begin, size_t end) {
    if (begin < nl && CheckLines(t, begin, std::min(end, nl), textureMode)) unjoinable[part] = 1;
    if (begin < nl + nv && end > nl) CheckFans(t, std::max(begin, nl) - nl, std::min(end, nl + nv) - nl);
    if (end > nl + nv) CheckFaces(t, std::max(begin, nl + nv) - nl - nv, end - nl - nv);
  });
  // A ring of one points to itself: nothing more to check.
  t.mSharedRings = all.sharedRing && CheckRings(t);
  CheckGroupParents(t);
  t.mLooseDiagonals = all.looseDiagonal;
  t.mTexturedFaces = all.textured;
  t.mUnjoinableDiagonals = std::find(unjoinable.begin(), unjoinable.end(), 1) != unjoinable.end();

  if (all.attached) AttachVertices(t);
  if (!all.lineRef) {
    t.ReleaseIndices();
    return;
  }
  for (CvMLine* l : t.mLines) {
    if (l->mMark == 0) continue;
    const int64_t face = l->mMark - 1;
    l->mMark = 0;
    if (!t.mFaces.mItems[face]->AddLineRef(l, nullptr)) CvMThrowOutOfMemory();
  }
  t.ReleaseIndices();
}

}  // namespace cvm_read

using namespace cvm_read;

void CvMResolveReadTables(CvMReadTables& t) {
  using K = CvMReadTables::Kind;
  // Numbers to links: each element's own fields, so the slices of one
  // table never meet. Every link is resolved before any is followed.
  const size_t nv = static_cast<size_t>(t.mVertices.mCount);
  const size_t nl = static_cast<size_t>(t.mLines.mCount);
  const size_t nf = static_cast<size_t>(t.mFaces.mCount);
  std::vector<Found> found(static_cast<size_t>(CvWorkerCount()));
  InSlices(nv + nl + nf, [&](int part, size_t begin, size_t end) {
    // Counted apart from the other parts' (no shared cache line), handed
    // over at the end.
    Found f;
    for (size_t i = begin; i < std::min(end, nv); ++i) {
      CvMVertex& v = *t.mVertices.mItems[i];
      CvMVertexResolveIndices(v, t.Indices(K::kVertices, static_cast<int>(i)), t);
      NoteVertex(v, f);
    }
    for (size_t i = std::max(begin, nv); i < std::min(end, nv + nl); ++i) {
      const int k = static_cast<int>(i - nv);
      ResolveLine(*t.mLines.mItems[k], t.Indices(K::kLines, k), t, f);
    }
    for (size_t i = std::max(begin, nv + nl); i < end; ++i) {
      const int k = static_cast<int>(i - nv - nl);
      CvMFace& face = *t.mFaces.mItems[k];
      CvMFaceResolveIndices(face, t.Indices(K::kFaces, k), t);
      f.textured |= CvMShaderIsTextured(face.mShader);
    }
    found[part].Add(f);
  });
  Found all;
  for (const Found& f : found) all.Add(f);
  FinishReadTables(t, all);
}
