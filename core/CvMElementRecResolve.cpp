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
#include "core/CvMWingedRules.h"
#include "core/CvOwned.h"

namespace {

using cvm_read::LineLinks;
using cvm_read::Links;

// The checks below follow the links by table number: every number in the
// links resolved, so it is in its table, and two elements are the same
// exactly when their numbers are.
struct NumberLinks {
  using Vertex = int32_t;
  using Line = int32_t;
  using Face = int32_t;
  static constexpr Face kNoFace = -1;
  const Links& links;
  const LineLinks& L(Line l) const { return links.Line(static_cast<size_t>(l)); }
  Vertex V0(Line l) const { return L(l).v0; }
  Vertex V1(Line l) const { return L(l).v1; }
  Line NextAtV0(Line l) const { return L(l).nextAtV0; }
  Line PrevAtV0(Line l) const { return L(l).prevAtV0; }
  Line PrevAtV1(Line l) const { return L(l).prevAtV1; }
  Line NextAtV1(Line l) const { return L(l).nextAtV1; }
  Face FaceA(Line l) const { return L(l).faceA; }
  Face FaceB(Line l) const { return L(l).faceB; }
  Line LineOf(Vertex v) const { return links.Vertex(static_cast<size_t>(v)).line; }
  int LineCount(Vertex v) const { return links.Vertex(static_cast<size_t>(v)).lineCount; }
  Line FirstLine(Face f) const { return links.Face(static_cast<size_t>(f)).firstLine; }
  static bool Live(Line) { return true; }
  static bool Null(Line) { return false; }
};

// The rules of each line (core/CvMWingedRules.h): so "next around the end"
// is a permutation of the (line, end) pairs whose inverse is "previous".
// Answers whether the slice holds a diagonal between two faces, one of them
// textured, where a face lacks corner coordinates (while textures are drawn).
bool CheckLines(const Links& links, size_t begin, size_t end, bool textureMode) {
  const NumberLinks view{links};
  bool unjoinable = false;
  for (size_t i = begin; i < end; ++i) {
    const auto self = static_cast<int32_t>(i);
    if (!cvm_rules::EndsDiffer(view, self) || !cvm_rules::SidesDiffer(view, self) ||
        !cvm_rules::AloneAtEndsAlike(view, self)) {
      CvThrowDamaged();
    }
    for (const cvm_rules::Wing<NumberLinks>& w : cvm_rules::Wings(view, self)) {
      if (!cvm_rules::WingSharesEnd(view, self, w) || !cvm_rules::WingPointsBack(view, self, w)) CvThrowDamaged();
    }
    const LineLinks& l = links.Line(i);
    if (textureMode && links.Diagonal(i) && l.faceA >= 0 && l.faceB >= 0) {
      const cvm_read::FaceLinks& a = links.Face(static_cast<size_t>(l.faceA));
      const cvm_read::FaceLinks& b = links.Face(static_cast<size_t>(l.faceB));
      unjoinable |= (a.textured || b.textured) && (!a.cornerUVs || !b.cornerUVs);
    }
  }
  return unjoinable;
}

// Every fan closes after the vertex's line count, through lines that have
// the vertex as an end. Since the walks follow the permutation CheckLines
// proved, a fan that closes visits each of its (line, end) pairs once and
// no pair belongs to two fans (each pair names its vertex): with the total
// the caller checks (EndsAccounted) every line lies in the fan of both its
// ends exactly once.
void CheckFans(const Links& links, size_t begin, size_t end) {
  const NumberLinks view{links};
  for (size_t i = begin; i < end; ++i) {
    if (links.Vertex(i).line < 0) continue;
    if (cvm_rules::WalkFan(view, static_cast<int32_t>(i)) != cvm_rules::FanWalk::kClosed) CvThrowDamaged();
  }
}

// Each face winds through three lines that all name it, with three distinct
// corners, each line ending where the next starts. That no other line
// names a face is checked by the caller (SidesAccounted).
void CheckFaces(const Links& links, size_t begin, size_t end) {
  const NumberLinks view{links};
  for (size_t i = begin; i < end; ++i) {
    cvm_rules::Winding<NumberLinks> w;
    if (cvm_rules::WalkWinding(view, static_cast<int32_t>(i), w) != cvm_rules::WindingWalk::kClosed ||
        !cvm_rules::CornersDistinct(w) || !cvm_rules::ChainsEndToEnd(w)) {
      CvThrowDamaged();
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
  for (const CvMVertex* v : t.mVertices) n += v->OnLine() != nullptr;
  if (n == 0) return;
  CvMallocPtr<Attachment[]> block = CvMallocArray<Attachment>(static_cast<size_t>(n));
  if (block == nullptr) CvMThrowOutOfMemory();
  Attachment* list = block.get();
  int k = 0;
  for (int i = 0; i < t.mVertices.mCount; ++i) {
    CvMVertex* v = t.mVertices.mItems[i];
    if (v->OnLine() == nullptr) continue;
    const double p = v->LineParam();
    list[k++] = {v->OnLine(), std::isnan(p) ? std::numeric_limits<double>::infinity() : p, i, v};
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
    if (first && !v->OnLine()->SetAttached(v)) CvMThrowOutOfMemory();
    v->Side()->mNextOnLine = last ? nullptr : list[i + 1].mVertex;  // on a line: it has its record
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
  if (!cvm_rules::EndsAccounted(all.lineEnds, static_cast<int64_t>(nl))) CvThrowDamaged();
  if (!cvm_rules::SidesAccounted(all.sides, static_cast<int64_t>(nf))) CvThrowDamaged();
  // A face with a textured material has its corner coordinates.
  if (all.textured) {
    InSlices(nf, [&](int, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const CvMFace* f = t.mFaces.mItems[i];
        if (CvMShaderHasTexturePixels(f->mShader) && f->mCornerUV == nullptr) CvThrowDamaged();
      }
    });
  }
  // The topology: these checks only read, so each part takes its slice of
  // the lines, then of the vertices, then of the faces, in one go.
  const bool textureMode = t.mTexturesDrawn;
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
      const bool textured = t.mTexturesDrawn && CvMShaderHasTexturePixels(face.mShader);
      links.SetFace(static_cast<size_t>(k), ix[0], textured, face.mCornerUV != nullptr);
      f.textured |= textured;
    }
    found[part].Add(f);
  });
  Found all;
  for (const Found& f : found) all.Add(f);
  FinishReadTables(t, all, links);
}
