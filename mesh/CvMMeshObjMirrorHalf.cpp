// The mirror half of a symmetric mesh made into real elements, and removed
// again.
//
// The stored half's elements are walked in list order; new elements go to
// the front of the lists, so a walk that starts at the old first element
// meets stored ones only. Mirror elements are found through maps from the
// stored elements, kept for the run alone.
// Mirroring reverses the turning order around every vertex, so the wings of
// a mirror line are its source's wings with next and previous exchanged.
#include <new>
#include <unordered_map>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroup.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

namespace {

constexpr uint32_t kTempCentre = kCvVtxPartnerMark;     // 0x20
constexpr uint32_t kTempCentreLine = kCvLinePartnerMark;  // 0x40

template <class T, class L>
std::vector<T*> Stored(L* list) {
  std::vector<T*> out;
  for (T* e : *list) out.push_back(e);
  return out;
}

}  // namespace

void CvMMeshObj::CollectGroupFamily(CvMGroup* group, CvArray<CvMGroup*>* out) {
  const int64_t mark = mMarkCounter;
  auto stamp = [&](CvMGroup* g) {
    if (g->mMark == mark) return true;
    g->mMark = mark;
    return out == nullptr || out->Add(g);
  };
  for (CvMGroup* g : CvMGroupAndParents(group)) {
    if (!stamp(g)) {
      CvOutOfMemory();
      return;
    }
  }
  if (CvPending()) return;
  // Every group with a stamped group in its ancestor chain, until no more
  // join (the list order need not put parents first).
  for (bool grew = true; grew;) {
    grew = false;
    for (CvMGroup* g : *mGroups) {
      if (g->mMark == mark) continue;
      for (CvMGroup* p : CvMGroupAndParents(g->mParentGroup)) {
        if (p->mMark == mark) {
          if (!stamp(g)) {
            CvOutOfMemory();
            return;
          }
          grew = true;
          break;
        }
      }
    }
  }
}

void CvMMeshObj::BuildMirrorHalf(CvMShader* marker) {
  // The lists of stored elements and the maps to their mirrors are working
  // tables: when one cannot be had, memory has run out, as for an element.
  try {
    BuildMirrorHalfSteps(marker);
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
  }
}

void CvMMeshObj::BuildMirrorHalfSteps(CvMShader* marker) {
  BeginEdit();
  UpdateSymmetryFlag();
  FlipCentrePlaneDiagonals();
  if (CvPending()) return;
  for (CvMVertex* v : Stored<CvMVertex>(mVertices)) {
    if ((v->mFlags & kCvVtxCentre) || v->mRingNext != v) {
      if (BackupVertexNeighbourhood(v) == kCvErrPending) return;
    }
  }
  RefreshVertexFlags();
  SetSymmetric(0);

  NextMark();
  const int64_t S = mMarkCounter;
  NextMark();
  const int64_t C = mMarkCounter;
  NextMark();
  const int64_t P = mMarkCounter;
  NextMark();
  const int64_t N = mMarkCounter;

  const std::vector<CvMVertex*> vertices = Stored<CvMVertex>(mVertices);
  const std::vector<CvMLine*> lines = Stored<CvMLine>(mLines);
  const std::vector<CvMFace*> faces = Stored<CvMFace>(mFaces);
  const std::vector<CvMGroup*> groups = Stored<CvMGroup>(mGroups);
  std::unordered_map<CvMGroup*, CvMGroup*> mirrorGroup;
  std::unordered_map<const CvMVertex*, CvMVertex*> mirrorVertex;
  std::unordered_map<const CvMLine*, CvMLine*> mirrorLine;
  mirrorVertex.reserve(vertices.size());
  mirrorLine.reserve(lines.size());
  // The mirror of a stored vertex or line; null for one that has none.
  auto mirrorOf = [](const auto& map, const auto* e) {
    const auto it = map.find(e);
    return it != map.end() ? it->second : nullptr;
  };
  auto vm = [&](const CvMVertex* v) { return mirrorOf(mirrorVertex, v); };
  auto lm = [&](const CvMLine* l) { return mirrorOf(mirrorLine, l); };

  for (CvMFace* f : faces) {
    if (f->AllCornersOnCentrePlane()) f->mMark = S;
  }
  for (CvMLine* l : lines) l->mMark = S;
  for (CvMVertex* v : vertices) v->mMark = S;
  for (CvMGroup* g : groups) {
    g->SaveUndoCopy();
    if (CvPending()) return;
    g->mMark = S;
  }
  // Groups of the centre plane are shared by both halves, with their family.
  std::vector<CvMGroup*> shared;
  for (CvMVertex* v : vertices) {
    if ((v->mFlags & kCvVtxCentre) && v->Group() != nullptr) shared.push_back(v->Group());
  }
  for (CvMLine* l : lines) {
    if (l->Group() != nullptr && (l->mV0->mFlags & kCvVtxCentre) && (l->mV1->mFlags & kCvVtxCentre)) {
      shared.push_back(l->Group());
    }
  }
  for (CvMGroup* g : shared) {
    if (g->mMark == P) continue;
    NextMark();
    CvArray<CvMGroup*> family(8);
    CollectGroupFamily(g, &family);
    if (CvPending()) return;
    for (CvMGroup* m : family) m->mMark = P;
  }

  auto groupFor = [&](CvMGroup* g, int line) -> CvMGroup* {
    if (g == nullptr) return nullptr;
    if (g->mMark == P) return g;
    if (g->mMark == C) return mirrorGroup[g];
    if (g->mMark != S) {
      CvSetAssertText("CvMMeshObjOp", line);
      CvRaiseError();
    }
    CvMGroup* m = NewGroup();
    if (m == nullptr) return nullptr;
    g->mMark = C;
    mirrorGroup[g] = m;
    m->mMark = N;
    m->mParentGroup = g->mParentGroup;
    m->mGroupValue = g->mGroupValue;
    return m;
  };

  // Vertices.
  for (CvMVertex* v : vertices) {
    CvMVertex* m = NewVertexAt({-v->mPos.x, v->mPos.y, v->mPos.z});
    if (m == nullptr) return;
    v->CopyAttributesTo(m);
    m->mNormal = {-v->mNormal.x, v->mNormal.y, v->mNormal.z};
    mirrorVertex[v] = m;
    if (v->mFlags & kCvVtxCentre) v->JoinRing(m);
    m->SetGroup(groupFor(v->Group(), 1081));
    if (CvPending()) return;
  }
  // Lines, with provisional wings (replaced below).
  for (CvMLine* l : lines) {
    CvMVertex* a = vm(l->mV0);
    CvMVertex* b = vm(l->mV1);
    CvMLine *a0, *a1, *b0, *b1;
    a->FirstLines(&a0, &a1);
    b->FirstLines(&b0, &b1);
    CvMLine* m = NewLineWithEnds(a, b, a0, a0, b0, b0);
    if (m == nullptr) return;
    l->CopyAttributesTo(m);
    mirrorLine[l] = m;
    m->SetGroup(groupFor(l->Group(), 1126));
    if (CvPending()) return;
  }
  // Groups no mirrored element used, then the parents of new groups.
  for (CvMGroup* g : groups) {
    if (g->mMark == S) {
      groupFor(g, 1081);
      if (CvPending()) return;
    }
  }
  for (auto& [source, m] : mirrorGroup) {
    CvMGroup* parent = source->mParentGroup;
    if (parent != nullptr && parent->mMark != P) {
      auto it = mirrorGroup.find(parent);
      if (it != mirrorGroup.end()) m->mParentGroup = it->second;
    }
  }
  // Wings: next and previous exchange around both ends.
  for (CvMLine* l : lines) {
    CvMLine* m = lm(l);
    if (m == nullptr) {
      CvSetAssertText("CvMMeshObjOp", 1191);
      CvRaiseError();
    }
    m->mNextAtV0 = lm(l->mPrevAtV0);
    m->mPrevAtV0 = lm(l->mNextAtV0);
    m->mPrevAtV1 = lm(l->mNextAtV1);
    m->mNextAtV1 = lm(l->mPrevAtV1);
  }
  for (CvMVertex* v : vertices) {
    CvMVertex* m = vm(v);
    if (v->mLine != nullptr) m->mLine = lm(v->mLine);
    m->mLineCount = v->mLineCount;
  }
  // Faces, wound the other way.
  for (CvMFace* f : faces) {
    if (f->mMark == S) continue;
    CvMLine* fl[3];
    f->GetLines(fl);
    CvMFace* m = NewFaceFromLines(lm(fl[0]), lm(fl[2]), lm(fl[1]),
                                  marker != nullptr ? marker : f->mShader);
    if (m == nullptr) return;
    m->mFaceFlags = f->mFaceFlags;
    if (f->mCornerUV != nullptr) {
      const double(*uv)[2] = f->mCornerUV->mUV;
      const double swapped[6] = {uv[1][0], uv[1][1], uv[0][0], uv[0][1], uv[2][0], uv[2][1]};
      if (!m->SetCornerUVs(swapped)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  // Rings are mirrored as a whole.
  for (CvMVertex* v : vertices) {
    if (!(v->mFlags & kCvVtxCentre)) vm(v)->mRingNext = vm(v->mRingNext);
  }

  CvArray<CvMVertex*> allVertices(static_cast<int>(2 * vertices.size() + 1));
  CvArray<CvMLine*> allLines(static_cast<int>(2 * lines.size() + 1));
  for (CvMVertex* v : vertices) {
    for (CvMVertex* e : {v, vm(v)}) {
      if (!allVertices.Add(e)) {
        CvOutOfMemory();
        return;
      }
      if (e->mFlags & kCvVtxCentre) {
        e->mFlags &= ~kCvVtxCentre;
        if (marker != nullptr) e->mFlags |= kTempCentre;
      }
    }
  }
  for (CvMLine* l : lines) {
    if (!allLines.Add(l) || !allLines.Add(lm(l))) {
      CvOutOfMemory();
      return;
    }
  }
  MergeLinkedCopies(&allLines, &allVertices);
  InvalidateGeometry();
}

void CvMMeshObj::DeleteMirrorHalf(CvMShader* marker) {
  CvArray<CvMFace*> marked(64);
  for (CvMFace* f : *mFaces) {
    if (f->mShader == marker && !marked.Add(f)) {
      CvOutOfMemory();
      return;
    }
  }
  BackupElementsDeep(&marked, nullptr, nullptr);
  if (CvPending()) return;
  for (CvMFace* f : marked) {
    if (!f->IsDeleted()) f->Delete(0);
    if (CvPending()) return;
  }
  for (CvMVertex* v : *mVertices) {
    if (!(v->mFlags & kTempCentre)) continue;
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->mFlags = (v->mFlags & ~kTempCentre) | kCvVtxCentre;
    v->SetPosition(v->mPos);  // holds x at 0 now that it is on the plane
  }
  for (CvMLine* l : *mLines) {
    if (!(l->mFlags & kTempCentreLine)) continue;
    l->SaveUndoCopy();
    if (CvPending()) return;
    l->mFlags &= ~kTempCentreLine;
  }
  InvalidateGeometry();
}
