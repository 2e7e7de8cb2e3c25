// The soft move of the region tools: the press prepares one record per mesh
// (core, ring, boundaries, hardness, weights), each mouse move places every
// moved vertex at its press position plus its share of the displacement, and
// the release deforms bound skins again.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

#include "anim/CvMAnim.h"
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackRegion.h"
#include "tools/CvQTrackSc.h"
#include "view/CvQView.h"

using cvm::Add;
using cvm::Scale;

namespace {

// A line cut at a point with the undo copies of what the cut changes: the
// line's ends and the neighbourhood of it and its linked twins.
void SplitLineAt(CvMMeshObj* mesh, CvMLine* line, const CvVec3& point, CvMVertex** outVertex) {
  *outVertex = nullptr;
  // The copies must precede the split, which changes the ends and neighbours they record. On a
  // failed backup the mesh stays uncut and the out vertex null, so callers test both CvPending and
  // the pointer.
  mesh->BeginEdit();
  if (mesh->BackupLineEnds(line) == kCvErrPending) return;
  if (mesh->BackupTwinLinesNeighbourhood(line) == kCvErrPending) return;
  mesh->SplitLineWithTwins(line, point, outVertex);
}

// A new position of a moved vertex: the press position, held on the centre
// plane for centre vertices, plus the offset, held there again.
CvVec3 Placed(const CvMVertex* v, CvVec3 base, const CvVec3& offset) {
  // Centre vertices must stay at x = 0 or a symmetric mesh would open along its middle. A base of
  // (0.001,2,0) with an offset of (0.5,1,0) gives (0,3,0): y and z follow the drag, x does not.
  const bool centre = (v->mFlags & kCvVtxCentre) != 0;
  if (centre) base.x = 0.0;
  CvVec3 p = Add(base, offset);
  if (centre) p.x = 0.0;
  return p;
}

// The scene's animation restricts shape edits of the picked mesh: it is
// edited under animation and the preference does not allow vertex tools.
bool ShapeEditRestricted(CvMDocObj* scene, CvMMeshObj* mesh) {
  return scene != nullptr && scene->IsMeshEditUnderAnimation(mesh) && scene->IsEditRestrictedByAnimation(1);
}

}  // namespace

double CvSoftFalloff(double t, double hi, double ho) {
  const double soft = (1.0 + std::cos((1.0 - t) * kCvPi)) / 2.0;
  const double hardInner = t * t;
  const double hardBoth = t;
  const double hardOuter = 1.0 - (1.0 - t) * (1.0 - t);
  return (1.0 - hi) * (1.0 - ho) * soft + hi * (1.0 - ho) * hardInner + hi * ho * hardBoth +
         ho * (1.0 - hi) * hardOuter;
}

double CvQTrackRegion::HardnessOf(const CvMVertex* v) const {
  const auto it = mHardness.find(v);
  return it == mHardness.end() ? 0.0 : it->second;
}

// ---------------------------------------------------------------------------
// Hardness

void CvQTrackRegion::SetVertexHardness(const CvArray<CvMVertex*>& vertices) {
  // This is the starting value for single boundary vertices. PrepareMeshRecord runs
  // SetChainHardness afterwards, which overwrites the entry of any vertex that also ends a
  // boundary line.
  for (CvMVertex* v : vertices) mHardness[v] = (v->mFlags & kCvVtxCorner) != 0 ? 1.0 : 0.0;
}

int CvQTrackRegion::WalkSharpChain(CvMLine* line, CvMVertex* vertex, int64_t setMark, int64_t visitMark,
                                   CvArray<CvMVertex*>* out, CvMLine** outEndLine, CvMVertex** outEndVertex) {
  // Follows sharp lines of the marked set from line through vertex until the chain ends. It
  // answers 0 at a free end, where no further sharp line of the set continues, and 1 at a branch
  // or when the chain closes on itself. The out line and vertex name the last place reached, so a
  // second walk can start there and run back.
  CV_ASSERT(line->mMark == setMark);
  CvMLine* const start = line;
  CvMLine* current = line;
  CvMVertex* at = vertex;
  // Every step moves to a line of the set not visited before, so a walk
  // takes at most as many steps as there are lines around; the bound only
  // guards against a broken ring of lines.
  for (int guard = 0; guard < kCvMWalkLimit; ++guard) {
    // With visitMark 0 the walk is a dry run that leaves the marks alone. The walk back passes a
    // real mark, so SetChainHardness skips these lines later.
    if (visitMark != 0) current->mMark = visitMark;
    if (out != nullptr && !out->Add(at)) {
      CvOutOfMemory();
      return 0;
    }
    // Lines already visited still count, so a branch or a closed ring is noticed on the way back,
    // but only an unvisited line is remembered as the next step. A count of 1 with nothing
    // remembered means the chain has met its own visited part.
    int count = 0;
    CvMLine* remembered = nullptr;
    for (CvMLine* l : CvMLinesAroundQuiet(at)) {
      if (l == current) continue;
      if (!l->IsEffectivelySharp()) continue;
      if (l->mMark != setMark && (visitMark == 0 || l->mMark != visitMark)) continue;
      ++count;
      if (l->mMark == setMark) remembered = l;
    }
    *outEndLine = current;
    *outEndVertex = at;
    if (count == 0) return 0;
    if (count > 1 || remembered == start || remembered == nullptr) return 1;
    current = remembered;
    at = current->OtherEnd(at);
  }
  return 1;
}

// Gives the ends of boundary lines a hardness between 0 and 1. A wholly sharp boundary is hard
// throughout and a smooth one soft throughout. In a mixed one each sharp chain is hard in its
// middle and fades towards its free ends, so a crease runs out gradually in the falloff.
void CvQTrackRegion::SetChainHardness(CvMMeshObj* mesh, const CvArray<CvMLine*>& lines) {
  mesh->NextMark();
  const int64_t setMark = mesh->GetMarkCounter();
  mesh->NextMark();
  bool allSharp = true;
  for (CvMLine* l : lines) {
    l->mMark = setMark;
    mHardness[l->mV0] = 0.0;
    mHardness[l->mV1] = 0.0;
    allSharp = allSharp && l->IsEffectivelySharp();
  }
  if (lines.mCount == 0) return;
  if (allSharp) {
    for (CvMLine* l : lines) {
      mHardness[l->mV0] = 1.0;
      mHardness[l->mV1] = 1.0;
    }
    return;
  }
  mesh->NextMark();
  const int64_t visitMark = mesh->GetMarkCounter();
  mesh->NextMark();
  CvArray<CvMVertex*> chain(16);
  for (CvMLine* l : lines) {
    if (!l->IsEffectivelySharp() || l->mMark == visitMark) continue;
    CvMLine* endLine = nullptr;
    CvMVertex* endVertex = nullptr;
    // The first walk only finds one end of the chain, since l may lie anywhere in it. The second
    // runs from that end to the other and gathers the vertices in order. c tells how the first end
    // stops and b the far one.
    const int c = WalkSharpChain(l, l->mV0, setMark, 0, nullptr, &endLine, &endVertex);
    if (CvPending()) return;
    chain.mCount = 0;
    CvMLine* farLine = nullptr;
    CvMVertex* farVertex = nullptr;
    // Back from the end: the walk starts at the end line's other end, so the
    // end vertex comes first.
    if (!chain.Add(endVertex)) {
      CvOutOfMemory();
      return;
    }
    const int b = WalkSharpChain(endLine, endLine->OtherEnd(endVertex), setMark, visitMark, &chain, &farLine,
                                 &farVertex);
    if (CvPending()) return;
    CV_ASSERT(chain.mCount >= 2);
    if (chain.mCount < 2) return;
    // Arc length along the chain.
    CvArray<double> g(chain.mCount);
    // Positions along the chain are measured by length, not by vertex count, so unevenly spaced
    // vertices still get an even fade.
    double total = 0.0;
    for (int i = 0; i < chain.mCount; ++i) {
      if (i > 0) total += std::sqrt(SquaredDistance(chain[i]->mPos, chain[i - 1]->mPos));
      if (!g.Add(total)) {
        CvOutOfMemory();
        return;
      }
    }
    for (int i = 0; i < chain.mCount; ++i) {
      const double x = total > 0.0 ? g[i] / total : 0.0;
      double h;
      if (c == 1 && b == 1) {
        // Both ends stop at a branch or the chain is closed, so there is no free end to fade to.
        h = 1.0;
      } else if (c == 1) {
        // x is 0 at the end found first, which is held, and 1 at the free end. The hardness stays
        // 1 for the first third and then falls to 0: x = 0.5 gives 0.5 / 0.66667 = 0.75.
        h = x < 0.33333 ? 1.0 : (1.0 - x) / 0.66667;
      } else if (b == 0) {
        // Both ends are free: the hardness rises over the first third, holds, and falls over the
        // last. x = 0.1 gives 0.3.
        h = x < 0.33333 ? x / 0.33333 : (x < 0.66667 ? 1.0 : (1.0 - x) / 0.33333);
      } else {
        // The mirror image of the case with only the first end held: it rises from the free end to
        // 1 at two thirds of the length.
        h = x < 0.66667 ? x / 0.66667 : 1.0;
      }
      mHardness[chain[i]] = h;
    }
  }
}

// Entry i belongs to core vertex i. The copies must be taken before the first mouse move, because
// each move places the vertices from them again.
void CvQTrackRegion::SaveCorePositions(CvQTrackRegionMesh* record) {
  record->mCorePositions.mCount = 0;
  for (CvMVertex* v : record->mCoreVertices) {
    if (!record->mCorePositions.Add(v->mPos)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Weights

bool CvQTrackRegion::CollectDistanceSources(const CvQTrackRegionMesh* h, const CvQTrackRegionMesh* f, bool inner,
                                            CvQTrackSources* out) {
  CvMatrix m;
  // Takes points of h through the world into the space of f, where the ring vertices being
  // measured live. For the same mesh the matrix is skipped, so positions pass through without
  // rounding.
  CvMatrixMultiply(&f->mWorldInv, &h->mWorld, &m);  // h's world first
  const bool same = h == f;
  auto into = [&](const CvVec3& p) {
    if (same) return p;
    CvVec3 q;
    CvMatrixTransformPoint(&m, &p, &q);
    return q;
  };
  const CvArray<CvMVertex*>& vertices = inner ? h->mInnerVertices : h->mOuterVertices;
  const CvArray<CvMLine*>& lines = inner ? h->mInnerLines : h->mOuterLines;
  for (CvMVertex* v : vertices) {
    if (!out->mPoints.Add(into(v->mPos)) || !out->mPointVertices.Add(v)) return false;
  }
  for (CvMLine* l : lines) {
    if (!out->mSegmentA.Add(into(l->mV0->mPos)) || !out->mSegmentB.Add(into(l->mV1->mPos)) ||
        !out->mSegmentLines.Add(l)) {
      return false;
    }
  }
  return true;
}

// Gives the squared distance to the nearest point or segment, and -1 when there are no sources at
// all.
double CvQTrackRegion::MinDistanceSq(const CvVec3& p, const CvQTrackSources& sources) {
  double best = -1.0;
  for (const CvVec3& q : sources.mPoints) {
    const double d = SquaredDistance(p, q);
    if (best < 0.0 || d < best) best = d;
  }
  for (int i = 0; i < sources.mSegmentA.mCount; ++i) {
    const double d = CvDistSqPointSegment(&p, &sources.mSegmentA[i], &sources.mSegmentB[i], nullptr);
    if (best < 0.0 || d < best) best = d;
  }
  return best;
}

void CvQTrackRegion::NearestInnerOuter(CvQTrackRegionMesh* f, bool inner,
                                       const CvQTrackSources& sources) {
  // Runs once per source mesh and side, keeping the best result so far in the soft vertex. A
  // negative stored distance means nothing found yet.
  for (CvQTrackSoftVertex& s : f->mSoftVertices) {
    double& stored = inner ? s.mInnerDist2 : s.mOuterDist2;
    for (int i = 0; i < sources.mPoints.mCount; ++i) {
      const double d = SquaredDistance(s.mOrigin, sources.mPoints[i]);
      // Only a strictly smaller distance replaces the stored one. Points are tried before
      // segments, so at equal distance a boundary vertex wins and its own hardness is used rather
      // than one interpolated along a line.
      if (stored >= 0.0 && !(d < stored)) continue;
      stored = d;
      if (inner) {
        s.mInnerVertex = sources.mPointVertices[i];
        s.mInnerLine = nullptr;
      } else {
        s.mOuterVertex = sources.mPointVertices[i];
        s.mOuterLine = nullptr;
      }
    }
    for (int i = 0; i < sources.mSegmentA.mCount; ++i) {
      double t = 0.0;
      const double d = CvDistSqPointSegment(&s.mOrigin, &sources.mSegmentA[i], &sources.mSegmentB[i], &t);
      if (stored >= 0.0 && !(d < stored)) continue;
      stored = d;
      if (inner) {
        // Just one of vertex and line stays set, as SoftWeight tests the vertex first and would
        // otherwise read a stale one.
        s.mInnerVertex = nullptr;
        s.mInnerLine = sources.mSegmentLines[i];
        s.mInnerT = t;
      } else {
        s.mOuterVertex = nullptr;
        s.mOuterLine = sources.mSegmentLines[i];
        s.mOuterT = t;
      }
    }
  }
}

void CvQTrackRegion::SoftWeight(double r2, CvQTrackSoftVertex* s,
                                const std::unordered_map<const CvMVertex*, double>& hardness) {
  auto hard = [&](const CvMVertex* v) {
    const auto it = hardness.find(v);
    return it == hardness.end() ? 0.0 : it->second;
  };
  const double di2 = s->mInnerDist2;
  // Without an outer boundary a distance is made up from the range. As r2 is the largest inner
  // distance squared, the result is at least 0.1 r2: for r2 = 4 and a farthest vertex with di2 = 4
  // it is 0.4, which gives t = 0.63 / 2.63, about 0.24. Even the farthest vertex then still
  // follows a little.
  const double do2 = s->mOuterDist2 >= 0.0 ? s->mOuterDist2 : 1.1 * r2 - di2;
  const double so = std::sqrt(std::max(do2, 0.0));
  const double si = std::sqrt(std::max(di2, 0.0));
  // A ring vertex standing on both boundaries at once (a degenerate ring)
  // keeps its place rather than dividing zero by zero.
  const double t = so + si > 0.0 ? so / (so + si) : 0.0;
  double hi;
  if (s->mInnerVertex != nullptr) {
    hi = hard(s->mInnerVertex);
  } else if (s->mInnerLine != nullptr) {
    // The hardness on a line is interpolated between its ends by where the nearest point lies: at
    // t = 0.25 between ends of 0 and 1 it is 0.25.
    hi = (1.0 - s->mInnerT) * hard(s->mInnerLine->mV0) + s->mInnerT * hard(s->mInnerLine->mV1);
  } else {
    CV_ASSERT(false);
    return;
  }
  double ho = 1.0;
  if (s->mOuterVertex != nullptr) {
    ho = hard(s->mOuterVertex);
  } else if (s->mOuterLine != nullptr) {
    ho = (1.0 - s->mOuterT) * hard(s->mOuterLine->mV0) + s->mOuterT * hard(s->mOuterLine->mV1);
  }
  s->mWeight = CvSoftFalloff(t, hi, ho);
}

void CvQTrackRegion::ComputeSoftWeights() {
  // The weights need two passes. The first measures each ring vertex against the boundaries of all
  // records, since a mesh may have a ring but no core of its own and then depends on the picked
  // mesh. Only when all distances are known can the common range r2 be found and the weights
  // computed.
  for (CvQTrackRegionMesh* f : mMeshMoves) {
    f->mSoftVertices.mCount = 0;
    for (CvMVertex* v : f->mRingVertices) {
      CvQTrackSoftVertex s;
      s.mVertex = v;
      // The press position serves twice: the distances are measured from it, and each mouse move
      // places the vertex from it.
      s.mOrigin = v->mPos;
      if (!f->mSoftVertices.Add(s)) {
        CvOutOfMemory();
        return;
      }
    }
    for (CvQTrackRegionMesh* m : mMeshMoves) {
      for (bool inner : {true, false}) {
        CvQTrackSources sources;
        if (!CollectDistanceSources(m, f, inner, &sources)) {
          CvOutOfMemory();
          return;
        }
        NearestInnerOuter(f, inner, sources);
      }
    }
  }
  // The range: the farthest any ring vertex stands from the inner sources.
  double r2 = 0.0;
  for (CvQTrackRegionMesh* f : mMeshMoves) {
    for (const CvQTrackSoftVertex& s : f->mSoftVertices) {
      if (s.mInnerDist2 < 0.0) {
        // A ring without any inner source to measure from.
        CV_ASSERT(false);
        return;
      }
      if (s.mInnerDist2 > r2) r2 = s.mInnerDist2;
    }
  }
  for (CvQTrackRegionMesh* f : mMeshMoves) {
    for (CvQTrackSoftVertex& s : f->mSoftVertices) {
      SoftWeight(r2, &s, mHardness);
      if (CvPending()) return;
    }
  }
}

void CvQTrackRegion::ComputeCentres() {
  CvVec3 outer{0, 0, 0}, core{0, 0, 0}, inner{0, 0, 0};
  int outerCount = 0, coreCount = 0, innerCount = 0;
  bool centreVertex = false;
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    auto world = [&](const CvVec3& p) {
      CvVec3 w;
      CvMatrixTransformPoint(&r->mWorld, &p, &w);
      return w;
    };
    for (CvMVertex* v : r->mOuterVertices) outer = Add(outer, world(v->mPos)), ++outerCount;
    // Each line adds both its ends, so a vertex shared by two boundary lines counts twice in the
    // average.
    for (CvMLine* l : r->mOuterLines) {
      outer = Add(Add(outer, world(l->mV0->mPos)), world(l->mV1->mPos));
      outerCount += 2;
    }
    for (CvMVertex* v : r->mCoreVertices) {
      core = Add(core, world(v->mPos));
      ++coreCount;
      centreVertex = centreVertex || (v->mFlags & kCvVtxCentre) != 0;
    }
    for (CvMVertex* v : r->mInnerVertices) inner = Add(inner, world(v->mPos)), ++innerCount;
    for (CvMLine* l : r->mInnerLines) {
      inner = Add(Add(inner, world(l->mV0->mPos)), world(l->mV1->mPos));
      innerCount += 2;
    }
  }
  // The fallbacks build on one another: a missing inner boundary takes the core centre, and a
  // missing outer one takes the inner centre. The order of these lines must therefore stay.
  mCentreCore = coreCount > 0 ? Scale(core, 1.0 / coreCount) : CvVec3{0, 0, 0};
  // One centre vertex in the core is enough to hold the centre on the plane x = 0.
  if (centreVertex) mCentreCore.x = 0.0;
  mCentreInner = innerCount > 0 ? Scale(inner, 1.0 / innerCount) : mCentreCore;
  mCentreOuter = outerCount > 0 ? Scale(outer, 1.0 / outerCount) : mCentreInner;
  CvVec3 d{mCentreCore.x - mCentreOuter.x, mCentreCore.y - mCentreOuter.y, mCentreCore.z - mCentreOuter.z};
  const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // The direction runs from the outer centre to the core centre. When they coincide, for instance
  // because there is no boundary and the fallbacks made them equal, it has no length to divide by
  // and the z axis is used.
  if (std::sqrt(len2) >= 1e-8 && len2 > 1e-16) {
    mPivotDir = Scale(d, 1.0 / std::sqrt(len2));
  } else {
    mPivotDir = CvVec3{0, 0, 1};
  }
}

// ---------------------------------------------------------------------------
// Preparation

void CvQTrackRegion::FindMirrorPartners(CvQTrackRegionMesh* record) {
  record->mCoreMirrors.mCount = 0;
  record->mSoftMirrors.mCount = 0;
  CvMMeshObj* mesh = record->mMesh;
  // This is compared with squared distances. A tolerance of 0.0001 gives 0.01, so partners may lie
  // 0.1 away from the exact mirror point, and the cells become 0.2 wide. Since the reach is
  // smaller than a cell, the 27 cells around the mirror point cover every candidate.
  const double reach2 = 100.0 * mesh->GetTolerance();
  const double cell = std::max(std::sqrt(reach2) * 2.0, 1e-9);
  // Vertices by the cell of their position.
  struct CellHash {
    size_t operator()(const std::array<int64_t, 3>& k) const {
      // Different cells may share a hash value; the map still tells them apart by comparing the
      // three indices.
      return static_cast<size_t>(k[0] * 73856093LL ^ k[1] * 19349663LL ^ k[2] * 83492791LL);
    }
  };
  std::unordered_map<std::array<int64_t, 3>, std::vector<CvMVertex*>, CellHash> cells;
  auto key = [&](const CvVec3& p) {
    return std::array<int64_t, 3>{static_cast<int64_t>(std::floor(p.x / cell)),
                                  static_cast<int64_t>(std::floor(p.y / cell)),
                                  static_cast<int64_t>(std::floor(p.z / cell))};
  };
  for (CvMVertex* v : *mesh->mVertices) cells[key(v->mPos)].push_back(v);
  auto partnerOf = [&](const CvMVertex* v) -> CvMVertex* {
    // A vertex on the mirror plane is its own mirror image and gets no partner.
    if (std::fabs(v->mPos.x) < 1e-8) return nullptr;
    const CvVec3 m{-v->mPos.x, v->mPos.y, v->mPos.z};
    const auto k = key(m);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dz = -1; dz <= 1; ++dz) {
          const auto it = cells.find({k[0] + dx, k[1] + dy, k[2] + dz});
          if (it == cells.end()) continue;
          for (CvMVertex* w : it->second) {
            // Takes the first vertex within reach, not the nearest.
            if (w != v && SquaredDistance(w->mPos, m) <= reach2) return w;
          }
        }
      }
    }
    return nullptr;
  };
  for (CvMVertex* v : record->mCoreVertices) {
    // Null entries are stored too, so that entry i of the mirrors always belongs to core vertex i;
    // the soft list below follows the same rule.
    if (!record->mCoreMirrors.Add(partnerOf(v))) {
      CvOutOfMemory();
      return;
    }
  }
  for (const CvQTrackSoftVertex& s : record->mSoftVertices) {
    if (!record->mSoftMirrors.Add(partnerOf(s.mVertex))) {
      CvOutOfMemory();
      return;
    }
  }
}

bool CvQTrackRegion::PrepareMeshRecord(CvQTrackRegionMesh* r, CvMVertex* pickV, CvMLine* pickL, CvMFace* pickF,
                                       CvMGroup* pickGroup) {
  CvMMeshObj* mesh = r->mMesh;
  // 1. The core.
  if (mMoveTarget == kCvMoveSelection && mSoftOutside) {
    // Three cases: the whole selection is the core when the falloff lies outside it; otherwise
    // only the picked mesh gets a core, from the clicked element or its group. Any other mesh
    // keeps an empty core and takes part through its selected vertices alone.
    mesh->CollectSelected(0, nullptr, &r->mCoreLines, &r->mCoreVertices);
  } else if (mesh == mPickMesh) {
    if (pickGroup != nullptr) {
      mesh->CollectGroupTreeElements(pickGroup, nullptr, &r->mCoreLines, &r->mCoreVertices);
    } else {
      mesh->CollectElementRings(pickV, pickL, pickF, &r->mCoreLines, &r->mCoreVertices);
    }
  }
  if (CvPending()) return false;
  // 2. Sharp lines near the core count as smooth for this move.
  mesh->SpreadFromVertices(mSoftRange + 1, &r->mCoreVertices);
  if (CvPending()) return false;
  // 3.-4. The grown set.
  CvArray<CvMVertex*> grown(64);
  // A moved selection is the start of the grown set. For a picked element the set starts empty and
  // grows from the core.
  if (mMoveTarget == kCvMoveSelection) mesh->CollectSelected(0, nullptr, nullptr, &grown);
  if (CvPending()) return false;
  // Inside a selection a single wave is enough, because the selected vertices are already in the
  // set. Outside it the soft range decides how far the falloff reaches, with at least one wave.
  const int waves = (mMoveTarget != kCvMoveSelection || mSoftOutside) ? mSoftRange : 1;
  int lastWave = 0;
  mesh->GrowVertexSet(waves < 1 ? 1 : waves, &grown, &lastWave, &r->mCoreLines, &r->mCoreVertices);
  if (CvPending()) return false;
  // 5. Ring and outer boundary.
  mesh->SplitGrownSet(&grown, lastWave, &r->mCoreVertices, &r->mCoreLines, &r->mRingVertices, &r->mOuterVertices,
                      &r->mOuterLines);
  if (CvPending()) return false;
  // 6. Inner boundary.
  mesh->CollectSelectionBorder(&r->mCoreVertices, &r->mCoreLines, &r->mInnerLines, &r->mInnerVertices,
                               mSoftOutside == 0);
  if (CvPending()) return false;
  // 7. The wire of the grown set.
  mesh->CollectInnerLines(&grown, &r->mWireLines);
  if (CvPending()) return false;
  // 8. Undo copies of what moves.
  mesh->BackupElementsForEdit(nullptr, nullptr, &r->mCoreVertices);
  if (CvPending()) return false;
  mesh->BackupElementsForEdit(nullptr, nullptr, &r->mRingVertices);
  if (CvPending()) return false;
  // 9. Hardness of the boundaries.
  SetVertexHardness(r->mInnerVertices);
  // The order counts: the chain pass resets and refines the ends of lines that SetVertexHardness
  // may just have set. The outer boundary follows the inner, so a vertex on both keeps the outer
  // value.
  SetChainHardness(mesh, r->mInnerLines);
  if (CvPending()) return false;
  SetVertexHardness(r->mOuterVertices);
  SetChainHardness(mesh, r->mOuterLines);
  if (CvPending()) return false;
  // 10.-11.
  SaveCorePositions(r);
  mesh->ClearLineVisited();
  mesh->InvalidateGeometry();
  return !CvPending();
}

bool CvQTrackRegion::PrepareMove() {
  // Prepares everything MoveSelection needs, from the pick to the weights. The steps depend on
  // each other: the records need the move target from PickAnchor, the weights need the boundaries
  // of all records, and the mirror partners need the soft vertices. False sends OnButtonDown to
  // the selecting phase instead.
  CvVec3 world{0, 0, 0};
  CvVec3 local{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMGroup* group = nullptr;
  const bool picked = PickAnchor(&world, &local, &v, &l, &f, &group);
  if (CvPending()) return false;
  // 1. Animated meshes keep their shape while the animation forbids it.
  if (mPickMesh != nullptr && ShapeEditRestricted(mDocObj, mPickMesh)) return false;
  // 2.-3.
  if (mTransformKind == 1) return picked;
  if (!picked && !mMoveSelection) return false;
  // 4. The undo point.
  mWorldPerPixel = mView->WorldPerPixel(mStartPoint, mStart3D);
  // The undo point has to be set before the first BeginEdit, so that the Ctrl cut and the move
  // fall into the same undo step.
  if (!gNoMoveCommit) mDocObj->CommitUndoPoint(false);
  if (CvPending()) return false;
  if (mDocObj->IsMangaMode()) {
    // All meshes are opened for editing here, because a cut in this mode may also split a partner
    // line that belongs to another mesh.
    CvArray<CvMObject*> all(16);
    mDocObj->CollectMeshes(mDocObj, all);
    for (CvMObject* o : all) {
      if (CvMMeshObj* m = dynamic_cast<CvMMeshObj*>(o)) m->BeginEdit();
    }
  }
  // 5. Ctrl on a line cuts it and drags the new vertex.
  const int currentTool = mDocObj->CurrentTool();
  if (mCtrlCuts && mCtrlAtPress && mPickMesh != nullptr && mPickMesh->GetKind() != kCvObjBone &&
      currentTool != 33447 && currentTool != 33100 && currentTool != 33383 &&
      mTransformKind != 3 && v == nullptr && l != nullptr) {
    CvMVertex* made = nullptr;
    mPickMesh->BeginEdit();
    // PickAnchor left the point unsnapped for a Ctrl press on a line, so the cut falls where the
    // mouse hit it and not on an end.
    CutLineAtPoint(l, local, &made);
    if (CvPending() || made == nullptr) return false;
    v = made;
    l = nullptr;
    f = nullptr;
    group = nullptr;
    // The cut is already made, so a release without travel must not go on to change the selection
    // as a click would.
    mNoClickSelect = 1;
  }
  // 6. The meshes that take part.
  CvArray<CvMObject*> meshes(8);
  if (mMoveTarget == kCvMoveSelection || mMoveTarget == kCvMoveNothing) {
    mDocObj->CollectMeshesWithSelection(0, meshes);
  } else if (mPickMesh != nullptr && !meshes.Add(mPickMesh)) {
    CvOutOfMemory();
    return false;
  }
  if (CvPending()) return false;
  // 7. One record per mesh.
  for (CvMObject* o : meshes) {
    CvMMeshObj* mesh = dynamic_cast<CvMMeshObj*>(o);
    if (mesh == nullptr) continue;
    auto* r = new (std::nothrow) CvQTrackRegionMesh();
    // Once added, the record belongs to mMeshMoves and DeleteMoveRecords frees it. If adding fails
    // it has no owner yet and is deleted here; deleting null after a failed allocation does
    // nothing.
    if (r == nullptr || !mMeshMoves.Add(r)) {
      delete r;
      CvOutOfMemory();
      return false;
    }
    r->mMesh = mesh;
    r->mMirrorFollow = mDocObj->IsMirrorFollowOn();
    mDocObj->GetWorldTransform(mesh, &r->mWorld, &r->mWorldInv);
    mesh->BeginEdit();
    if (!PrepareMeshRecord(r, v, l, f, group)) return false;
  }
  // 8. Weights and centres.
  ComputeSoftWeights();
  if (CvPending()) return false;
  // Partners are sought after the weights, because the list of soft vertices is only filled there,
  // and before anything has moved, while the two sides still match.
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    if (!r->mMirrorFollow) continue;
    FindMirrorPartners(r);
    if (CvPending()) return false;
  }
  ComputeCentres();
  return true;
}

bool CvQTrackRegion::PrepareMoveAgain() {
  CvPickSettings& pick = mDocObj->mPickSettings;
  // The destructor lowers both settings on each way out of PrepareMove, including its early
  // returns. Left raised, the flag would keep later presses from committing their undo point.
  struct Restore {
    CvPickSettings& pick;
    ~Restore() {
      pick.mSelectedOnly = false;
      gNoMoveCommit = 0;
    }
  } restore{pick};
  gNoMoveCommit = 1;
  pick.mSelectedOnly = true;
  return PrepareMove();
}

// ---------------------------------------------------------------------------
// The Ctrl cut

void CvQTrackRegion::CutLineAtPoint(CvMLine* line, const CvVec3& point, CvMVertex** outVertex) {
  *outVertex = nullptr;
  // Cuts the picked line and, when its ends have partners, also the partner line at the matching
  // place, then links the two new vertices. The partner is cut first, since in the self-partnered
  // case that cut replaces the line the pick was on.
  CvMMeshObj* mesh = mPickMesh;
  CvMVertex* partnerVertex = nullptr;
  bool ownPartner = false;
  CvMLine* target = line;
  CvVec3 at = point;
  CvMVertex* a = line->mV0;
  CvMVertex* b = line->mV1;
  if (mDocObj->IsMangaMode() && a->mPartner != nullptr && b->mPartner != nullptr) {
    // The partner line joins the partners of the ends; the partner point sits
    // at the same parameter, kept off the ends.
    CvMLine* partnerLine = FindLineBetweenRings(a->mPartner, b->mPartner);
    if (partnerLine != nullptr) {
      double u = SegmentParameter(a->mPos, b->mPos, point);
      // Keeps the partner cut at least 5 percent of the length away from either end, so it makes
      // no tiny segment there: a pick at 0.01 cuts the partner at 0.05.
      u = std::min(0.95, std::max(0.05, u));
      const CvVec3 pa = a->mPartner->mPos;
      const CvVec3 pb = b->mPartner->mPos;
      const CvVec3 partnerPoint{pa.x + u * (pb.x - pa.x), pa.y + u * (pb.y - pa.y), pa.z + u * (pb.z - pa.z)};
      // The parameter along the partner line's own direction.
      const double partnerT = partnerLine->mV0->RingContains(a->mPartner) ? u : 1.0 - u;
      // The line is its own partner here, so both cuts fall on it. With ends that are each other's
      // partners, a pick at u = 0.2 puts the partner point at 0.8, and partnerT is 1 - u = 0.8.
      if (partnerLine == line && a->mPartner == b) {
        // The line crosses the centre of the drawing.
        if (partnerT > 0.44 && partnerT < 0.56) {
          // So close to the middle the two cuts would almost coincide. One vertex is made instead
          // and becomes its own partner.
          ownPartner = true;
        } else {
          SplitLineAt(mesh, line, partnerPoint, &partnerVertex);
          if (CvPending() || partnerVertex == nullptr) return;
          // The half on the pick's side is cut again.
          CvMVertex* side = partnerT < 0.5 ? b : a;
          // After the first cut the line has two halves, and the second cut must hit the one
          // holding the pick. With partnerT = 0.8 that is the half towards a, where the pick at
          // 0.2 lies.
          target = partnerVertex->LineTo(side);
          CV_ASSERT(target != nullptr);
          if (target == nullptr) return;
        }
      } else {
        CvMMeshObj* partnerMesh = mDocObj->FindMeshOfElement(nullptr, partnerLine, nullptr);
        if (partnerMesh != nullptr) {
          SplitLineAt(partnerMesh, partnerLine, partnerPoint, &partnerVertex);
          if (CvPending()) return;
        }
      }
    }
  }
  // Reached in all cases, also when no partner line was found; the new vertex then simply stays
  // without a partner.
  SplitLineAt(mesh, target, at, outVertex);
  if (CvPending() || *outVertex == nullptr) return;
  if (ownPartner) {
    (*outVertex)->SetPartner(*outVertex);
  } else if (partnerVertex != nullptr) {
    (*outVertex)->SetPartner(partnerVertex);
  }
}

// ---------------------------------------------------------------------------
// Moves

void CvQTrackRegion::AddLinesOverlay(const CvMatrix& matrix, const CvArray<CvMLine*>& lines) {
  for (CvMLine* l : lines) {
    // Hidden lines move with the mesh but are left out of the wire.
    if ((l->mFlags & kCvLineHidden) != 0) continue;
    CvVec3 a, b;
    CvMatrixTransformPoint(&matrix, &l->mV0->mPos, &a);
    CvMatrixTransformPoint(&matrix, &l->mV1->mPos, &b);
    mView->AddOverlaySegment(a, b, kCvOverlayWire);
    if (CvPending()) return;
  }
}

void CvQTrackRegion::DrawMoveOverlay() {
  // Every step draws the wire anew where it now stands.
  mView->ClearOverlayList();
  if (!mDocObj->IsMangaMode()) {
    mView->AddOverlaySegment(mCur3D, CvVec3{mCur3D.x, 0.0, mCur3D.z}, kCvOverlayGuide);
    if (CvPending()) return;
  }
  const bool mirrored = mDocObj->IsSymmetric() && mView->GetAxisView() != 1;
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    AddLinesOverlay(r->mWorld, r->mWireLines);
    if (CvPending()) return;
    if (mirrored) {
      CvMatrix m;
      // The scaling comes after the world matrix, so the copy is mirrored at the world plane x = 0
      // and not at the mesh's own.
      CvMatrixScaleAfter(&r->mWorld, -1.0, 1.0, 1.0, &m);
      AddLinesOverlay(m, r->mWireLines);
      if (CvPending()) return;
    }
  }
}

bool CvQTrackRegion::MoveSelection(int32_t point, int32_t tick) {
  if (mPickMesh == nullptr || point == mCurPoint) return false;
  if (!mMoved) {
    const int dx = CvPackedX(point) - CvPackedX(mCurPoint);
    const int dy = CvPackedY(point) - CvPackedY(mCurPoint);
    // A drag starts after 3 pixels of travel, counted as the sum of both directions: (2,0) is
    // ignored, (2,1) starts it. Until then mCurPoint stays at the press, so slow small movements
    // add up.
    if (std::abs(dx) + std::abs(dy) < 3) return false;
    mMoved = 1;
  }
  CvVec3 d{0, 0, 0};
  DragDelta(point, &d, false);
  if (CvFailed()) return false;
  CvVec3 p{0, 0, 0};
  SnapPoint(&d, &p);
  mStepDelta = d;
  // The displacement covers the whole drag, including legs closed by Reset. Vertices are placed
  // from their press positions each time, so rounding does not build up over many mouse moves.
  const CvVec3 total = Add(d, mTotalDelta);
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    CvMMeshObj* mesh = r->mMesh;
    mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    CvVec3 local;
    // Converted per mesh, because one world displacement means different local ones for meshes
    // that are turned or scaled differently. As a vector it ignores the mesh's position.
    CvMatrixTransformVector(&r->mWorldInv, &total, &local);
    for (int i = 0; i < r->mCoreVertices.mCount; ++i) {
      CvPlaceMoveVertex(r, i, false, Placed(r->mCoreVertices[i], r->mCorePositions[i], local));
    }
    for (int i = 0; i < r->mSoftVertices.mCount; ++i) {
      const CvQTrackSoftVertex& s = r->mSoftVertices[i];
      // A soft vertex takes its share of the displacement: with (0,2,0) and a weight of 0.25 it
      // rises by 0.5. The core above takes all of it.
      CvPlaceMoveVertex(r, i, true, Placed(s.mVertex, s.mOrigin, Scale(local, s.mWeight)));
    }
    mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    mesh->InvalidateGeometry();
    if (CvPending()) return false;
  }
  // Set before drawing, as the guide line in DrawMoveOverlay drops from this point.
  mCur3D = p;
  DrawMoveOverlay();
  CvNumericInputShow(1, Add(mStart3D, d));
  mCurPoint = point;
  mTick = tick;
  return !CvPending();
}

bool CvQTrackRegion::FinishMove(int32_t /*point*/, int32_t /*tick*/) {
  mView->ClearOverlayList();
  if (mPickMesh == nullptr || mDocObj == nullptr) {
    if (mMoveTarget != kCvMoveSelection && mDocObj != nullptr) mDocObj->ClearElementSelection();
    return true;
  }
  // Bone objects among the moved meshes: bound skins follow the new joints,
  // unbound bones are bound when the settings ask for it.
  CvArray<CvMObject*> meshes(8);
  // The picked mesh is added by hand because a drag of an unselected element may leave it without
  // any selection, and the collection below would then miss it.
  if (!meshes.Add(mPickMesh)) {
    CvOutOfMemory();
    return false;
  }
  mDocObj->CollectMeshesWithSelection(0, meshes);
  for (CvMObject* o : meshes) {
    auto* bones = o->IsBoneObj() ? dynamic_cast<CvMBoneObj*>(o) : nullptr;
    if (bones == nullptr) continue;
    if (bones->IsBound()) {
      bones->Deform(1);
      // The skin is refreshed only after a deformation without error; a pending error ends the
      // loop just below.
      if (!CvPending()) bones->RefreshSkin();
    } else {
      bones->AutoBind();
    }
    if (CvPending()) return false;
  }
  return true;
}
