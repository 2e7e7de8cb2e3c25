// The resolution of element records: numbers to links, then the checks of
// the whole mesh (wings, fans, faces, rings, group parents) and the
// attachments of vertices to lines, each pass split over a few threads.
#include "core/CvMElementRecResolve.h"

#include <cstdlib>
#include <vector>

#include "core/CvHugeMem.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvOwned.h"

namespace {

using cvm_read::LineLinks;
using cvm_read::Links;

bool HasEnd(const LineLinks& l, int32_t v) { return l.v0 == v || l.v1 == v; }

// The wing of `w` at `end` that should lead back to the line that names w as
// its next (next = true) or previous wing there.
int32_t BackWing(const LineLinks& w, int32_t end, bool next) {
  if (w.v0 == end) return next ? w.prevAtV0 : w.nextAtV0;
  return next ? w.prevAtV1 : w.nextAtV1;
}

// The checks below follow the links by table number: every number in the
// links resolved, so it is in its table, and two elements are the same
// exactly when their numbers are.

// Every wing of a line at an end leads to a line with that end whose
// opposite wing there leads back, and a line is its own next wing at an end
// exactly when it is its own previous one. So "next around the end" is a
// permutation of the (line, end) pairs whose inverse is "previous".
// Answers whether the slice holds a diagonal between two faces, one of them
// textured, where a face lacks corner coordinates (while textures are drawn).
bool CheckLines(const Links& links, size_t begin, size_t end, bool textureMode) {
  bool unjoinable = false;
  for (size_t i = begin; i < end; ++i) {
    const LineLinks& l = links.Line(i);
    const auto self = static_cast<int32_t>(i);
    if (l.v0 == l.v1) CvThrowDamaged();
    if (l.faceA >= 0 && l.faceA == l.faceB) CvThrowDamaged();
    if ((l.nextAtV0 == self) != (l.prevAtV0 == self) || (l.nextAtV1 == self) != (l.prevAtV1 == self)) CvThrowDamaged();
    struct Wing {
      int32_t line;
      int32_t end;
      bool next;
    };
    const Wing wings[4] = {{l.nextAtV0, l.v0, true}, {l.prevAtV0, l.v0, false}, {l.prevAtV1, l.v1, false}, {l.nextAtV1, l.v1, true}};
    for (const Wing& w : wings) {
      if (w.line == self) continue;
      const LineLinks& other = links.Line(static_cast<size_t>(w.line));
      if (!HasEnd(other, w.end) || BackWing(other, w.end, w.next) != self) CvThrowDamaged();
    }
    if (textureMode && links.Diagonal(i) && l.faceA >= 0 && l.faceB >= 0) {
      const cvm_read::FaceLinks& a = links.Face(static_cast<size_t>(l.faceA));
      const cvm_read::FaceLinks& b = links.Face(static_cast<size_t>(l.faceB));
      unjoinable |= (a.textured || b.textured) && (!a.cornerUVs || !b.cornerUVs);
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
void CheckFans(const Links& links, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const cvm_read::VertexLinks& v = links.Vertex(i);
    if (v.line < 0) continue;
    const auto self = static_cast<int32_t>(i);
    int32_t l = v.line;
    int n = 0;
    do {
      const LineLinks& line = links.Line(static_cast<size_t>(l));
      if (!HasEnd(line, self)) CvThrowDamaged();
      l = line.v0 == self ? line.nextAtV0 : line.nextAtV1;
      ++n;
    } while (l != v.line && n < v.lineCount);
    if (l != v.line || n != v.lineCount) CvThrowDamaged();
  }
}

// Each face winds through three lines that all name it, with three distinct
// corners. That no other line names a face is checked by the caller, by
// the count of faced sides.
void CheckFaces(const Links& links, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const auto self = static_cast<int32_t>(i);
    const int32_t first = links.Face(i).firstLine;
    int32_t corners[3];
    int32_t farEnds[3];
    int32_t l = first;
    for (int k = 0; k < 3; ++k) {
      const LineLinks& line = links.Line(static_cast<size_t>(l));
      if (line.faceA == self) {
        corners[k] = line.v0;
        farEnds[k] = line.v1;
        l = line.prevAtV1;
      } else if (line.faceB == self) {
        corners[k] = line.v1;
        farEnds[k] = line.v0;
        l = line.prevAtV0;
      } else {
        CvThrowDamaged();
      }
    }
    if (l != first) CvThrowDamaged();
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

namespace {

// The bytes of the links of a mesh of these counts: the line links, the
// vertex links, the face links, then a byte per line, each part starting on
// a multiple of 8 bytes.
size_t LinkBytes(size_t vertices, size_t lines, size_t faces) {
  return lines * sizeof(LineLinks) + vertices * sizeof(VertexLinks) + faces * sizeof(FaceLinks) + lines + 8;
}

}  // namespace

// One block for all of them, from the store of large blocks: the next read
// finds its pages in place.
Links::Links(size_t vertices, size_t lines, size_t faces)
    : mBlock(LinkBytes(vertices, lines, faces) / sizeof(uint64_t) + 1, CvPageKind::kHuge) {
  if (mBlock.get() == nullptr) CvMThrowOutOfMemory();
  const size_t lineBytes = lines * sizeof(LineLinks);
  const size_t vertexBytes = vertices * sizeof(VertexLinks);
  const size_t faceBytes = faces * sizeof(FaceLinks);
  char* at = reinterpret_cast<char*>(mBlock.get());
  mLines = reinterpret_cast<LineLinks*>(at);
  mVertices = reinterpret_cast<VertexLinks*>(at + lineBytes);
  mFaces = reinterpret_cast<FaceLinks*>(at + lineBytes + vertexBytes);
  mDiagonals = reinterpret_cast<uint8_t*>(at + lineBytes + vertexBytes + faceBytes);
}

void ResolveLine(CvMLine& l, const CvMReadIndices* ix, const CvMReadTables& t, Found& f) {
  CvMLineResolveIndices(l, ix, t);
  l.mMark = ix[9] < 0 ? 0 : int64_t{ix[9]} + 1;
  f.lineRef |= ix[9] >= 0;
  f.sides += (l.mFaceA != nullptr) + (l.mFaceB != nullptr);
  f.looseDiagonal |= (l.mFlags & kCvLineDiagonal) != 0 && (l.mFaceA == nullptr || l.mFaceB == nullptr);
}

void FinishReadTables(CvMReadTables& t, const Found& all, const Links& links) {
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
    if (begin < nl && CheckLines(links, begin, std::min(end, nl), textureMode)) unjoinable[part] = 1;
    if (begin < nl + nv && end > nl) CheckFans(links, std::max(begin, nl) - nl, std::min(end, nl + nv) - nl);
    if (end > nl + nv) CheckFaces(links, std::max(begin, nl + nv) - nl - nv, end - nl - nv);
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
  Links links(nv, nl, nf);
  InSlices(nv + nl + nf, [&](int part, size_t begin, size_t end) {
    // Counted apart from the other parts' (no shared cache line), handed
    // over at the end.
    Found f;
    for (size_t i = begin; i < std::min(end, nv); ++i) {
      CvMVertex& v = *t.mVertices.mItems[i];
      const CvMReadIndices* ix = t.Indices(K::kVertices, static_cast<int>(i));
      CvMVertexResolveIndices(v, ix, t);
      links.SetVertex(i, v, ix);
      NoteVertex(v, f);
    }
    for (size_t i = std::max(begin, nv); i < std::min(end, nv + nl); ++i) {
      const int k = static_cast<int>(i - nv);
      const CvMReadIndices* ix = t.Indices(K::kLines, k);
      CvMLine& l = *t.mLines.mItems[k];
      ResolveLine(l, ix, t, f);
      links.SetLine(static_cast<size_t>(k), l, ix);
    }
    for (size_t i = std::max(begin, nv + nl); i < end; ++i) {
      const int k = static_cast<int>(i - nv - nl);
      CvMFace& face = *t.mFaces.mItems[k];
      const CvMReadIndices* ix = t.Indices(K::kFaces, k);
      CvMFaceResolveIndices(face, ix, t);
      const bool textured = CvMShaderIsTextured(face.mShader);
      links.SetFace(static_cast<size_t>(k), ix[0], textured, face.mCornerUV != nullptr);
      f.textured |= textured;
    }
    found[part].Add(f);
  });
  Found all;
  for (const Found& f : found) all.Add(f);
  FinishReadTables(t, all, links);
}
