// The mesh's side of its morph libraries: finding a base by library,
// building a base from the selection, storing the region's shape into a
// target, reshaping the region by targets and rates, its material and
// texture switches. The list of bases itself and its record block are kept
// in mesh/CvMMeshObjMorphBases.cpp.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMAnim.h"
#include "anim/CvMMorphSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMMorph.h"
#include "core/CvMRecords.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvQFile.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr const char* kSource = "CvMMeshObjMorph";
constexpr const char* kFaceLibrary = "/veltran/human/face/";

bool IsLive(const CvMVertex* v) { return v != nullptr && !v->IsDeleted(); }

// The entry's displacement in the target, false when its index lies outside
// the target's displacements (a library damaged since the target was made).
bool EntryDisplacement(const CvMMorph* target, const CvMMorphEntry& e, CvVec3* out) {
  if (e.mVertexIndex < 0 || e.mVertexIndex >= target->GetDisplacementCount()) return false;
  target->GetDisplacement(out, e.mVertexIndex);
  return true;
}

bool HasPixels(const CvMShader* s) { return s != nullptr && s->mTexture.mPixels != nullptr; }

// Subtracts (du, dv) from the texture coordinates at every selected vertex
// in the textured faces around it.
void ShiftRegionUV(CvMMeshObj* mesh, double du, double dv) {
  mesh->BeginEdit();
  if (CvPending()) return;
  for (CvMVertex* v : *mesh->GetVertexList()) {
    if (!(v->mFlags & kCvVtxSelected) || v->mLine == nullptr) continue;
    for (CvMLine* l : CvMLinesAround(v)) {
      CvMFace* f = l->FaceFrom(v);
      if (f == nullptr || f->GetCornerUV() == nullptr) continue;
      double u = 0.0, w = 0.0;
      v->GetCornerUV(f, &u, &w);
      f->SaveUndoCopy();
      if (CvPending()) return;
      v->SetCornerUV(f, u - du, w - dv);
    }
  }
}

}  // namespace

CvMMorphBase* CvMMeshObj::FindMorphBaseByLibrary(const char* name) const {
  if (mMorphBases == nullptr || name == nullptr) return nullptr;
  for (CvMMorphBase* b : *mMorphBases) {
    if (CompareMorphLibraryNames(b->mName, name) != 0) return b;
  }
  return nullptr;
}

CvMMorphBase* CvMMeshObj::FindFaceMorphBase(CvMFace* face) {
  CvMMorphBase* base = FindMorphBaseByLibrary(kFaceLibrary);
  if (base == nullptr) return nullptr;
  DeselectAll();
  MarkMorphBaseVertices(base->mName);
  const bool inside = face != nullptr && face->AllLinesSelected();
  DeselectAll();
  return inside ? base : nullptr;
}

int CvMMeshObj::GetMorphBaseOrder(const char* library) const {
  const CvMMorphBase* base = FindMorphBase(library);
  return base != nullptr ? base->GetOrder() : -2;
}

void CvMMeshObj::SetMorphBaseOrder(const char* library, int order) {
  if (CvMMorphBase* base = FindMorphBase(library)) base->SetOrder(order);
}

void CvMMeshObj::RenameMorphBase(const char* oldName, const char* newName) {
  if (CvMMorphBase* base = FindMorphBase(oldName)) base->SetName(newName);
}

void CvMMeshObj::CollectMorphBaseNames(CvArray<const char*>* out) const {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) {
    if (!out->Add(b->mName)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Selection marks and materials of the region

void CvMMeshObj::MarkMorphBaseVertices(const char* library) {
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) return;
  for (CvMMorphEntry& e : base->mEntries) {
    if (IsLive(e.mVertex)) e.mVertex->mFlags |= kCvVtxSelected;
  }
  SelectLinkedVertices();
  for (CvMLine* l : *mLines) {
    if ((l->mV0->mFlags & kCvVtxSelected) && (l->mV1->mFlags & kCvVtxSelected)) l->mFlags |= kCvLineSelected;
  }
  UpdateSelectionCache();
}

CvMShader* CvMMeshObj::MostUsedMarkedMaterial(int* count) {
  std::vector<std::pair<CvMShader*, int>> tally;
  for (CvMFace* f : *mFaces) {
    if (!f->AllLinesSelected()) continue;
    bool found = false;
    for (auto& t : tally) {
      if (t.first == f->mShader) {
        ++t.second;
        found = true;
        break;
      }
    }
    if (!found) tally.emplace_back(f->mShader, 1);
  }
  if (count != nullptr) *count = static_cast<int>(tally.size());
  CvMShader* best = nullptr;
  int most = 0;
  for (CvMShader* s : *mShaders) {
    for (const auto& t : tally) {
      if (t.first == s && t.second > most) {
        best = s;
        most = t.second;
      }
    }
  }
  return best;
}

void CvMMeshObj::CollectMarkedFacesWithMaterial(CvMShader* material, CvArray<CvMFace*>* out) {
  mMarkCounter += 2;
  const int64_t mark = mMarkCounter;
  for (CvMFace* f : *mFaces) {
    if (f->mMark == mark || f->mShader != material || !f->AllLinesSelected()) continue;
    CvMFace* partner = QuadPartner(f);
    if (partner != nullptr && !partner->AllLinesSelected()) continue;
    f->mMark = mark;
    if (!out->Add(f)) {
      CvOutOfMemory();
      return;
    }
    if (partner != nullptr && partner->mMark != mark) {
      partner->mMark = mark;
      if (!out->Add(partner)) {
        CvOutOfMemory();
        return;
      }
    }
  }
}

void CvMMeshObj::ApplyMorphMaterial(const char* library, const CvMShader* material) {
  if (material == nullptr) return;
  DeselectAll();
  MarkMorphBaseVertices(library);
  CvMShader* m = MostUsedMarkedMaterial(nullptr);
  if (m == nullptr || m->Equals(*material, false)) {
    DeselectAll();
    return;
  }
  CvArray<CvMFace*> faces(32);
  CollectMarkedFacesWithMaterial(m, &faces);
  DeselectAll();
  if (CvPending()) return;
  CvMShader* fresh = NewShader();
  if (fresh == nullptr) {
    CvOutOfMemory();
    return;
  }
  material->CopyToKeepOwner(fresh);
  fresh->mCopy = nullptr;
  fresh->mUndoState = kCvMNew;
  SetFacesMaterial(faces, fresh);
  if (CvPending()) return;
  PurgeMaterials(false);
}

// ---------------------------------------------------------------------------
// Building, storing and applying

void CvMMeshObj::BuildMorphBase(const char* library, int* counter, int* materialRequest, CvMShader** outMaterial) {
  if (outMaterial != nullptr) *outMaterial = nullptr;
  CvMMorphBase* base = CreateMorphBase();
  if (base == nullptr) return;
  base->SetName(library);
  CvArray<CvMVertex*> selected(64);
  CollectSelected(0, nullptr, nullptr, &selected);
  if (CvPending()) return;
  CvArray<CvVec3> points(selected.mCount > 0 ? selected.mCount : 5);
  for (CvMVertex* v : selected) {
    if (!base->AddEntry(*counter, v, v->mPos) || !points.Add(v->mPos)) {
      CvOutOfMemory();
      return;
    }
    ++*counter;
  }
  CvBox box;
  CvBoxOfPoints(points.mCount, points.mItems, &box);
  base->SetBox(box);
  if (materialRequest != nullptr && *materialRequest != 0) {
    int count = 0;
    CvMShader* m = MostUsedMarkedMaterial(&count);
    if (count > 1) *materialRequest = -count;
    if (m != nullptr) base->SetMaterial(m);
    if (outMaterial != nullptr) *outMaterial = m;
  }
}

int CvMMeshObj::StoreShapeAsMorph(CvMMorph* target, int meshIndex) {
  CvMMorphBase* base = FindMorphBase(target->GetLibraryName());
  if (base == nullptr) {
    CvAnimReportInternal(kSource, 233);
    return 0;
  }
  base->UpdateInverse();
  for (const CvMMorphEntry& e : base->mEntries) {
    if (!IsLive(e.mVertex)) continue;
    if (e.mVertexIndex < 0 || e.mVertexIndex >= target->GetDisplacementCount()) continue;
    const CvVec3 local = base->PointToLocal(e.mVertex->mPos);
    target->SetDisplacement(e.mVertexIndex, cvm::Sub(local, e.mBasePosition));
  }
  int answer = 0;
  if (base->GetMaterial() != nullptr && meshIndex == 0 && target->HasTextureShift() == 0) {
    DeselectAll();
    MarkMorphBaseVertices(base->mName);
    CvMShader* m = MostUsedMarkedMaterial(nullptr);
    DeselectAll();
    if (m != nullptr) {
      target->SetMaterial(m);
      const CvMShader* b = base->GetMaterial();
      if (gGlobals.mDrawTextureMode != 0 && HasPixels(b) && HasPixels(m) &&
          (b->mTexture.mWidth != m->mTexture.mWidth || b->mTexture.mHeight != m->mTexture.mHeight)) {
        answer = 1;
      }
    }
  }
  if (target->HasTextureShift() != 0) {
    double du = 0.0, dv = 0.0;
    target->GetTextureShift(&du, &dv);
    ShiftMorphTexture(base->mName, du, dv, 0);
  }
  return answer;
}

namespace {

// W doubles worked on lane by lane, each lane rounding as a double does.
template <int W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double Lanes __attribute__((vector_size(16)));
  typedef int64_t Bits __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<4> {
  typedef double Lanes __attribute__((vector_size(32)));
  typedef int64_t Bits __attribute__((vector_size(32)));
};

// One step of a run over a base: the target's displacements read straight
// from its list, their number, the rate and whether the step adds to the
// shape or starts from the base.
struct StepView {
  const CvVec3* displacements;
  int count;
  double rate;
  bool accumulate;
};

// The moving entries [first, end) of a base (`moves` marks them) taken
// through every step in turn, W vertices at a time, one in each lane.
// Lanes do the products and sums of CvMatrixTransformVector in its order,
// each rounding as a double does, so the values are those of the
// one-by-one code. W vertices that every step moves go together; any other
// vertex, and the last few of the slice, go alone, filling all the lanes
// and written back from the first, so that the steps too short for it
// leave it alone. The new position of entry i goes to out[i]; the
// vertices themselves are not written. With a list, the entries are
// list[first .. end) instead of first .. end.
template <int W>
inline __attribute__((always_inline)) void MoveEntrySliceIn(const CvMatrix& frame, const StepView* views, int count,
                                                            int fewestCount, const CvMMorphEntry* items,
                                                            const uint8_t* moves, CvVec3* out, const int* list,
                                                            size_t first, size_t end) {
  typedef typename LaneTypes<W>::Lanes Lanes;
  typedef typename LaneTypes<W>::Bits Bits;
  Lanes f[16];
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < W; ++i) f[j][i] = frame.m[j];
  }
  auto lanes = [&](const CvMMorphEntry* const* e, int distinct) {
    CvMVertex* v[W];
    Bits keep;  // all ones where x may change, zero on the centre plane
    Lanes px, py, pz;
    bool centre = false;
    for (int i = 0; i < W; ++i) {
      v[i] = e[i]->mVertex;
      keep[i] = (v[i]->mFlags & kCvVtxCentre) != 0 ? 0 : -1;
      centre = centre || keep[i] == 0;
      px[i] = v[i]->mPos.x;
      py[i] = v[i]->mPos.y;
      pz[i] = v[i]->mPos.z;
    }
    int k[W];
    for (int i = 0; i < W; ++i) k[i] = e[i]->mVertexIndex;
    for (int si = 0; si < count; ++si) {
      const StepView& s = views[si];
      if (k[0] >= s.count) continue;
      if (!s.accumulate) {
        // A step that does not add starts from the base position.
        for (int i = 0; i < W; ++i) {
          CvVec3 h;
          CvMatrixTransformPoint(&frame, &e[i]->mBasePosition, &h);
          px[i] = h.x;
          py[i] = h.y;
          pz[i] = h.z;
        }
      }
      Lanes dx, dy, dz, rate;
      for (int i = 0; i < W; ++i) {
        const CvVec3& d = s.displacements[k[i]];
        dx[i] = d.x;
        dy[i] = d.y;
        dz[i] = d.z;
        rate[i] = s.rate;
      }
      px = px + rate * ((((dx * f[0] + dy * f[4]) + dz * f[8]) + f[12]) - f[12]);
      py = py + rate * ((((dx * f[1] + dy * f[5]) + dz * f[9]) + f[13]) - f[13]);
      pz = pz + rate * ((((dx * f[2] + dy * f[6]) + dz * f[10]) + f[14]) - f[14]);
      if (centre) px = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(px) & keep);
    }
    for (int i = 0; i < distinct; ++i) out[e[i] - items] = CvVec3{px[i], py[i], pz[i]};
  };
  auto alone = [&](const CvMMorphEntry* e) {
    const CvMMorphEntry* same[W];
    for (int i = 0; i < W; ++i) same[i] = e;
    lanes(same, 1);
  };
  const CvMMorphEntry* held[W];
  int n = 0;
  for (size_t j = first; j < end; ++j) {
    const size_t i = list != nullptr ? static_cast<size_t>(list[j]) : j;
    if (moves[i] == 0) continue;
    const CvMMorphEntry* e = &items[i];
    if (e->mVertexIndex >= fewestCount) {
      alone(e);
      continue;
    }
    held[n++] = e;
    if (n == W) {
      lanes(held, W);
      n = 0;
    }
  }
  for (int i = 0; i < n; ++i) alone(held[i]);
}

// Two lanes in the registers every x86-64 has; four in the wide registers
// of a processor that has them.
void MoveEntrySliceNarrow(const CvMatrix& frame, const StepView* views, int count, int fewestCount,
                          const CvMMorphEntry* items, const uint8_t* moves, CvVec3* out, const int* list,
                          size_t first, size_t end) {
  MoveEntrySliceIn<2>(frame, views, count, fewestCount, items, moves, out, list, first, end);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) void MoveEntrySliceWide(const CvMatrix& frame, const StepView* views, int count,
                                                       int fewestCount, const CvMMorphEntry* items,
                                                       const uint8_t* moves, CvVec3* out, const int* list,
                                                       size_t first, size_t end) {
  MoveEntrySliceIn<4>(frame, views, count, fewestCount, items, moves, out, list, first, end);
}
#endif

void MoveEntrySlice(const CvMatrix& frame, const StepView* views, int count, int fewestCount,
                    const CvMMorphEntry* items, const uint8_t* moves, CvVec3* out, const int* list, size_t first,
                    size_t end) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = __builtin_cpu_supports("avx");
  if (wide) {
    MoveEntrySliceWide(frame, views, count, fewestCount, items, moves, out, list, first, end);
    return;
  }
#endif
  MoveEntrySliceNarrow(frame, views, count, fewestCount, items, moves, out, list, first, end);
}

// The vertices of the base moved by rate x the target's displacements,
// from the base shape or (accumulate) from where they stand; false when a
// failure is pending.
bool MoveMorphVertices(CvMMorphBase* base, const CvMMorph* target, double rate, int accumulate) {
  for (const CvMMorphEntry& e : base->mEntries) {
    CvMVertex* v = e.mVertex;
    if (!IsLive(v)) continue;
    CvVec3 d;
    if (!EntryDisplacement(target, e, &d)) continue;
    const CvVec3 start = accumulate != 0 ? v->mPos : base->PointToWorld(e.mBasePosition);
    const CvVec3 w = base->VectorToWorld(d);
    CvVec3 p{start.x + rate * w.x, start.y + rate * w.y, start.z + rate * w.z};
    if (v->mFlags & kCvVtxCentre) p.x = 0.0;
    v->SaveUndoCopy();
    if (CvPending()) return false;
    v->mPos = p;
  }
  return true;
}

// Room a slider move works in, kept from move to move: a library of 100K
// vertices would otherwise take and clear a few MB of fresh pages at each
// move. The document's own thread only.
struct MoveScratch {
  std::vector<int64_t> marks;
  std::vector<int> changed;  // entries whose position changes
  std::vector<int> listed;   // entries worked out again
  std::vector<uint32_t> seen;
  uint32_t seenStamp = 0;
  std::vector<CvMVertex*> around;
  std::vector<int64_t> aroundMarks;
};

MoveScratch& Scratch() {
  static thread_local MoveScratch scratch;
  return scratch;
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool SameBits(const CvVec3& a, const CvVec3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// What the last move of a base worked out: every input of its positions,
// and the positions. A move that differs from it only in the rates of
// some steps has the same positions but at the entries those steps'
// targets displace, which alone are worked out again.
struct AppliedMove {
  struct Step {
    CvMMorph* target = nullptr;
    // Held, so that the target's displacements stay what they were: a
    // target writes to a list it shares only after copying it.
    std::shared_ptr<std::vector<CvVec3>> displacements;
    double rate = 0.0;
    int accumulate = 0;
    // The rows that are not zero, found when first needed.
    std::vector<int> rows;
    bool rowsFound = false;
  };
  CvMMorphBase* base = nullptr;
  bool usable = false;
  std::vector<CvMMorphEntry> entries;
  CvMatrix frame{};
  std::vector<Step> steps;
  std::vector<CvVec3> positions;  // per entry the steps reach
  std::vector<uint8_t> moves;     // 1 where the steps reach the entry
  std::vector<uint8_t> vertexState;
  std::vector<int> entryOf;  // the entry of each library index, -1 for none
};

constexpr uint8_t kStateLive = 1;
constexpr uint8_t kStateCentre = 2;

uint8_t VertexState(const CvMVertex* v) {
  if (!IsLive(v)) return 0;
  return static_cast<uint8_t>(kStateLive | ((v->mFlags & kCvVtxCentre) != 0 ? kStateCentre : 0));
}

// The record of `base`, the oldest one taken over for a base not met yet.
// A record whose lists only it still holds (their targets deleted or
// rewritten) lets them go.
AppliedMove& AppliedMoveOf(CvMMorphBase* base) {
  static thread_local AppliedMove records[4];
  static thread_local unsigned next = 0;
  for (AppliedMove& r : records) {
    bool held = false;
    for (const AppliedMove::Step& s : r.steps) held = held || s.displacements.use_count() > 1;
    if (!held && !r.steps.empty()) {
      r = AppliedMove();
    }
  }
  for (AppliedMove& r : records) {
    if (r.base == base) return r;
  }
  AppliedMove& r = records[next++ % 4];
  r.base = base;
  r.usable = false;
  return r;
}

bool SameEntry(const CvMMorphEntry& a, const CvMMorphEntry& b) {
  return a.mVertex == b.mVertex && a.mVertexIndex == b.mVertexIndex && SameBits(a.mBasePosition, b.mBasePosition);
}

bool FiniteFrame(const CvMatrix& m) {
  for (double x : m.m) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The rows of the step's target that are not zero. A zero row (each part
// +0 or -0) moves by rate x +0 in a finite frame, whichever its signs.
const std::vector<int>& NonZeroRows(AppliedMove::Step& s) {
  if (!s.rowsFound) {
    s.rows.clear();
    const std::vector<CvVec3>& d = *s.displacements;
    for (size_t k = 0; k < d.size(); ++k) {
      if (d[k].x != 0.0 || d[k].y != 0.0 || d[k].z != 0.0) s.rows.push_back(static_cast<int>(k));
    }
    s.rowsFound = true;
  }
  return s.rows;
}

// Whether this move differs from the record only in rates, every vertex
// standing where the record left it; the steps whose rate changed go to
// `changedSteps`. A changed rate whose sign flips (or that is not a
// number) is refused: the zero rows would then add -0 instead of +0 or the
// reverse, which can turn a -0 coordinate.
bool MoveFollowsRecord(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count,
                       std::vector<int>& changedSteps) {
  changedSteps.clear();
  const int entries = base->mEntries.mCount;
  if (!r.usable || static_cast<size_t>(entries) != r.entries.size() || static_cast<size_t>(count) != r.steps.size()) {
    return false;
  }
  if (std::memcmp(base->mFrame.m, r.frame.m, sizeof(r.frame.m)) != 0 || base->mFrame.mFlag != r.frame.mFlag) {
    return false;
  }
  for (int s = 0; s < count; ++s) {
    const AppliedMove::Step& old = r.steps[static_cast<size_t>(s)];
    const CvMMorph* t = steps[s].mTarget;
    if (t != old.target || t->mDisplacements != old.displacements || steps[s].mAccumulate != old.accumulate) {
      return false;
    }
    if (SameBits(steps[s].mRate, old.rate)) continue;
    const double was = old.rate * 0.0, now = steps[s].mRate * 0.0;
    if (std::isnan(was) || std::isnan(now) || !SameBits(was, now)) return false;
    changedSteps.push_back(s);
  }
  // When the changed targets displace much of the library, the whole way
  // costs less.
  size_t rows = 0;
  try {
    for (int s : changedSteps) rows += NonZeroRows(r.steps[static_cast<size_t>(s)]).size();
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (rows * 4 > static_cast<size_t>(entries)) return false;
  const CvMMorphEntry* items = base->mEntries.mItems;
  for (int i = 0; i < entries; ++i) {
    const CvMMorphEntry& e = items[i];
    if (!SameEntry(e, r.entries[static_cast<size_t>(i)])) return false;
    if (VertexState(e.mVertex) != r.vertexState[static_cast<size_t>(i)]) return false;
    if (r.moves[static_cast<size_t>(i)] != 0 && !SameBits(e.mVertex->mPos, r.positions[static_cast<size_t>(i)])) {
      return false;
    }
  }
  return true;
}

// The record made anew after a move worked out whole; its entries, their
// vertices' states and its positions were kept on the way (`entriesChanged`
// when the entries differ from the record's).
void KeepRecord(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count,
                bool entriesChanged) {
  r.usable = false;
  const int entries = base->mEntries.mCount;
  const CvMMorphEntry* items = base->mEntries.mItems;
  if (steps[0].mAccumulate != 0 || !FiniteFrame(base->mFrame)) return;
  try {
    bool sameLists = r.steps.size() == static_cast<size_t>(count);
    for (int s = 0; s < count && sameLists; ++s) {
      const AppliedMove::Step& old = r.steps[static_cast<size_t>(s)];
      sameLists = old.target == steps[s].mTarget && old.displacements == steps[s].mTarget->mDisplacements;
    }
    if (!sameLists) {
      std::vector<AppliedMove::Step> kept(static_cast<size_t>(count));
      for (int s = 0; s < count; ++s) {
        AppliedMove::Step& step = kept[static_cast<size_t>(s)];
        step.target = steps[s].mTarget;
        step.displacements = steps[s].mTarget->mDisplacements;
        if (step.displacements == nullptr) return;
        // The rows found before stay good while the list is the same.
        for (AppliedMove::Step& old : r.steps) {
          if (old.displacements == step.displacements && old.rowsFound) {
            step.rows = std::move(old.rows);
            step.rowsFound = true;
            old.rowsFound = false;
            break;
          }
        }
      }
      r.steps = std::move(kept);
    }
    for (int s = 0; s < count; ++s) {
      r.steps[static_cast<size_t>(s)].rate = steps[s].mRate;
      r.steps[static_cast<size_t>(s)].accumulate = steps[s].mAccumulate;
    }
    if (entriesChanged || r.entryOf.empty()) {
      int most = -1;
      for (int i = 0; i < entries; ++i) most = std::max(most, items[i].mVertexIndex);
      r.entryOf.assign(static_cast<size_t>(most + 1), -1);
      for (int i = 0; i < entries; ++i) {
        const int k = items[i].mVertexIndex;
        if (k < 0) continue;
        // An index listed twice: the record cannot say which entry a row
        // moves.
        if (r.entryOf[static_cast<size_t>(k)] != -1) {
          r.entryOf.clear();
          return;
        }
        r.entryOf[static_cast<size_t>(k)] = i;
      }
    }
  } catch (const std::bad_alloc&) {
    r.steps.clear();
    return;
  }
  r.frame = base->mFrame;
  r.usable = true;
}

// The steps as the lanes read them.
bool StepViews(const CvMMorphStep* steps, int count, std::vector<StepView>& views, int* fewestCount) {
  try {
    views.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  *fewestCount = INT32_MAX;
  for (int s = 0; s < count; ++s) {
    const CvMMorph* t = steps[s].mTarget;
    views.push_back({t->mDisplacements ? t->mDisplacements->data() : nullptr, t->GetDisplacementCount(),
                     steps[s].mRate, steps[s].mAccumulate != 0});
    *fewestCount = std::min(*fewestCount, views.back().count);
  }
  return true;
}

// The entries the changed steps' targets displace worked out again into
// the record (the rest come out as they stand); those whose position
// changes go to the scratch room's `changed`.
bool WorkOutChangedRows(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count,
                        const std::vector<int>& changedSteps) {
  MoveScratch& scratch = Scratch();
  const int entries = base->mEntries.mCount;
  std::vector<int>& listed = scratch.listed;
  listed.clear();
  try {
    if (scratch.seen.size() < static_cast<size_t>(entries)) scratch.seen.resize(static_cast<size_t>(entries), 0);
    if (++scratch.seenStamp == 0) {
      std::fill(scratch.seen.begin(), scratch.seen.end(), 0);
      scratch.seenStamp = 1;
    }
    for (int s : changedSteps) {
      for (int k : NonZeroRows(r.steps[static_cast<size_t>(s)])) {
        if (static_cast<size_t>(k) >= r.entryOf.size()) continue;
        const int i = r.entryOf[static_cast<size_t>(k)];
        if (i < 0 || r.moves[static_cast<size_t>(i)] == 0 || scratch.seen[static_cast<size_t>(i)] == scratch.seenStamp) {
          continue;
        }
        scratch.seen[static_cast<size_t>(i)] = scratch.seenStamp;
        listed.push_back(i);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<StepView> views;
  int fewestCount = INT32_MAX;
  if (!StepViews(steps, count, views, &fewestCount)) return false;
  const CvMMorphEntry* items = base->mEntries.mItems;
  MoveEntrySlice(base->mFrame, views.data(), count, fewestCount, items, r.moves.data(), r.positions.data(),
                 listed.data(), 0, listed.size());
  for (int s : changedSteps) r.steps[static_cast<size_t>(s)].rate = steps[s].mRate;
  for (int i : listed) {
    if (!SameBits(items[i].mVertex->mPos, r.positions[static_cast<size_t>(i)])) scratch.changed.push_back(i);
  }
  return true;
}

// The steps of one base worked out vertex by vertex: each vertex takes
// every step in turn, as MoveMorphVertices step after step would move it,
// so the positions are the same to the bit. The new positions go to the
// base's record, on the workers; the entries whose position changes are
// listed in the scratch room's `changed`, the entries the steps reach
// marked in the record's `moves`. Nothing is written. A move that only
// changes rates since the last one works out only the entries the changed
// targets displace. False when a vertex is listed twice, where the order
// of the moves would matter, or when there is no room.
bool WorkOutMorphMoves(AppliedMove& r, CvMMorphBase* base, const CvMMorphStep* steps, int count) {
  const int entries = base->mEntries.mCount;
  MoveScratch& scratch = Scratch();
  std::vector<int>& changed = scratch.changed;
  changed.clear();
  try {
    changed.reserve(static_cast<size_t>(entries));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<int> changedSteps;
  if (MoveFollowsRecord(r, base, steps, count, changedSteps)) {
    if (WorkOutChangedRows(r, base, steps, count, changedSteps)) return true;
    changed.clear();
  }
  r.usable = false;
  int fewest = INT32_MAX, most = 0;
  for (int i = 0; i < count; ++i) {
    fewest = std::min(fewest, steps[i].mTarget->GetDisplacementCount());
    most = std::max(most, steps[i].mTarget->GetDisplacementCount());
  }
  auto movedByAny = [&](const CvMMorphEntry& e) {
    if (e.mVertexIndex < 0 || e.mVertexIndex >= most) return false;
    if (e.mVertexIndex < fewest) return true;
    for (int i = 0; i < count; ++i) {
      if (e.mVertexIndex < steps[i].mTarget->GetDisplacementCount()) return true;
    }
    return false;
  };
  // A vertex listed twice is found by a stamp in its mark, which is put
  // back before anything moves.
  constexpr int64_t kStamp = INT64_MIN + 0x5eed;
  std::vector<int64_t>& marks = scratch.marks;
  std::vector<uint8_t>& moves = r.moves;
  std::vector<CvVec3>& positions = r.positions;
  bool entriesChanged = r.entries.size() != static_cast<size_t>(entries);
  try {
    marks.resize(static_cast<size_t>(entries));
    moves.resize(static_cast<size_t>(entries));
    positions.resize(static_cast<size_t>(entries));
    r.entries.resize(static_cast<size_t>(entries));
    r.vertexState.resize(static_cast<size_t>(entries));
  } catch (const std::bad_alloc&) {
    r.entries.clear();
    return false;
  }
  int stamped = 0;
  bool twice = false;
  for (; stamped < entries; ++stamped) {
    const CvMMorphEntry& e = base->mEntries[stamped];
    // The record's copy of the entry and its vertex's state, on the way.
    CvMMorphEntry& kept = r.entries[static_cast<size_t>(stamped)];
    if (!SameEntry(e, kept)) {
      kept = e;
      entriesChanged = true;
    }
    r.vertexState[static_cast<size_t>(stamped)] = VertexState(e.mVertex);
    const bool move = IsLive(e.mVertex) && movedByAny(e);
    moves[static_cast<size_t>(stamped)] = move ? 1 : 0;
    if (!move) continue;
    if (e.mVertex->mMark == kStamp) {
      twice = true;
      break;
    }
    marks[static_cast<size_t>(stamped)] = e.mVertex->mMark;
    e.mVertex->mMark = kStamp;
  }
  for (int i = stamped - 1; i >= 0; --i) {
    if (moves[static_cast<size_t>(i)] != 0) base->mEntries[i].mVertex->mMark = marks[static_cast<size_t>(i)];
  }
  if (twice) {
    r.entries.clear();
    return false;
  }
  // Each step's displacements read straight from its list, and the frame
  // applied inline: the same operations in the same order as
  // MoveMorphVertices, without a call per vertex and step.
  std::vector<StepView> views;
  int fewestCount = INT32_MAX;
  if (!StepViews(steps, count, views, &fewestCount)) return false;
  const CvMatrix frame = base->mFrame;
  const CvMMorphEntry* items = base->mEntries.mItems;
  const int parts = CvIdleWorkerCount(static_cast<size_t>(entries), 20000);
  CvVec3* out = positions.data();
  CvForkJoin(parts, [&](int part, int n) {
    MoveEntrySlice(frame, views.data(), count, fewestCount, items, moves.data(), out, nullptr,
                   CvSlice(static_cast<size_t>(entries), part, n), CvSlice(static_cast<size_t>(entries), part + 1, n));
  });
  for (int i = 0; i < entries; ++i) {
    if (moves[static_cast<size_t>(i)] != 0 && !SameBits(items[i].mVertex->mPos, out[i])) changed.push_back(i);
  }
  KeepRecord(r, base, steps, count, entriesChanged);
  return true;
}

// The vertices whose normals a move of the changed entries touches: the
// moved ones and their neighbours, whose faces they share, into the
// scratch room's `around`, each once. False when a fan around a moved
// vertex is broken or there is no room.
bool GatherAround(const CvMMorphEntry* items) {
  MoveScratch& scratch = Scratch();
  std::vector<CvMVertex*>& around = scratch.around;
  std::vector<int64_t>& marks = scratch.aroundMarks;
  constexpr int64_t kStamp = INT64_MIN + 0x5eee;
  around.clear();
  marks.clear();
  bool whole = true;
  try {
    auto take = [&](CvMVertex* w) {
      if (w->mMark == kStamp) return;
      marks.push_back(w->mMark);
      around.push_back(w);
      w->mMark = kStamp;
    };
    for (int i : scratch.changed) {
      CvMVertex* v = items[i].mVertex;
      take(v);
      auto fan = CvMLinesAroundQuiet(v);
      for (CvMLine* l : fan) take(l->OtherEnd(v));
      if (fan.Broken()) {
        whole = false;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    whole = false;
  }
  // The marks are given back whatever happened.
  for (size_t i = 0; i < around.size(); ++i) around[i]->mMark = marks[i];
  return whole;
}

// The steps of one base applied to the mesh: the positions worked out at
// once, then written where they change. When a small part of the mesh
// moves, the moved vertices and their neighbours take undo copies (so that
// undo gives back their normals too) and only their normals are worked out
// again, as UpdateNormals works each out; otherwise every entry the steps
// reach takes its copy and the whole mesh's normals follow. False (nothing
// moved) where WorkOutMorphMoves refuses, or when a failure is pending.
bool MoveMorphVerticesAtOnce(CvMMeshObj* mesh, CvMMorphBase* base, const CvMMorphStep* steps, int count) {
  AppliedMove& record = AppliedMoveOf(base);
  if (!WorkOutMorphMoves(record, base, steps, count)) return false;
  MoveScratch& scratch = Scratch();
  const CvMMorphEntry* items = base->mEntries.mItems;
  const size_t vertices = static_cast<size_t>(std::max(mesh->mVertices->mCount, 0));
  const bool local = scratch.changed.size() * 4 <= vertices && GatherAround(items);
  if (local) {
    for (CvMVertex* w : scratch.around) {
      w->SaveUndoCopy();
      if (CvPending()) {
        record.usable = false;
        return false;
      }
    }
  } else {
    for (int i = 0; i < base->mEntries.mCount; ++i) {
      if (record.moves[static_cast<size_t>(i)] == 0) continue;
      items[i].mVertex->SaveUndoCopy();
      if (CvPending()) {
        record.usable = false;
        return false;
      }
    }
  }
  for (int i : scratch.changed) items[i].mVertex->mPos = record.positions[static_cast<size_t>(i)];
  if (!local) {
    mesh->UpdateNormals();
    return true;
  }
  ++mesh->mGeometryTick;
  static thread_local CvMFaceNormalTable table;
  const bool ready = table.Open(static_cast<size_t>(std::max(mesh->mFaces->mCount, 0)));
  const CvMFaceNormalTable* faces = ready ? &table : nullptr;
  for (CvMVertex* w : scratch.around) w->UpdateNormal(faces);
  if (ready) table.Release();
  return true;
}

}  // namespace

void CvApplyMorphSteps(CvMMeshObj* mesh, const CvMMorphStep* steps, int count) {
  if (count <= 0) return;
  // A step that changes materials or textures reads the selection and the
  // shape the steps before it left: such runs go step by step.
  for (int i = 0; i < count; ++i) {
    const CvMMorph* target = steps[i].mTarget;
    const CvMMorphBase* base = mesh->FindMorphBase(target->GetLibraryName());
    const bool material = base != nullptr && base->GetMaterial() != nullptr && target->GetMaterial() != nullptr &&
                          (steps[i].mAccumulate == 0 || steps[i].mRate >= 0.5);
    if (base == nullptr || material || target->HasTextureShift() != 0) {
      for (int j = 0; j < count && !CvPending(); ++j) {
        mesh->ApplyMorph(steps[j].mTarget, steps[j].mRate, steps[j].mAccumulate);
      }
      return;
    }
  }
  // Otherwise the normals and the selection depend only on the last
  // shape: the vertices move step by step, the rest follows once.
  mesh->BeginEdit();
  if (CvPending()) return;
  CvMMorphBase* shared = mesh->FindMorphBase(steps[0].mTarget->GetLibraryName());
  for (int i = 1; i < count && shared != nullptr; ++i) {
    if (mesh->FindMorphBase(steps[i].mTarget->GetLibraryName()) != shared) shared = nullptr;
  }
  if (shared == nullptr || !MoveMorphVerticesAtOnce(mesh, shared, steps, count)) {
    if (CvPending()) return;
    for (int i = 0; i < count; ++i) {
      const CvMMorphStep& s = steps[i];
      if (!MoveMorphVertices(mesh->FindMorphBase(s.mTarget->GetLibraryName()), s.mTarget, s.mRate, s.mAccumulate)) {
        return;
      }
    }
    mesh->UpdateNormals();
  }
  mesh->DeselectAll();
  mesh->InvalidateGeometry();
}

void CvMMeshObj::ApplyMorph(CvMMorph* target, double rate, int accumulate) {
  BeginEdit();
  if (CvPending()) return;
  CvMMorphBase* base = FindMorphBase(target->GetLibraryName());
  if (base == nullptr) {
    CvAnimReportInternal(kSource, 305);
    return;
  }
  if (!MoveMorphVertices(base, target, rate, accumulate)) return;
  UpdateNormals();
  const CvMShader* targetMaterial = target->GetMaterial();
  if (base->GetMaterial() != nullptr && targetMaterial != nullptr && (accumulate == 0 || rate >= 0.5)) {
    target->GetMaterial()->DecodeRawTextures();
    const CvMShader* chosen = rate >= 0.5 ? targetMaterial : base->GetMaterial();
    if (accumulate == 0) {
      ApplyMorphMaterial(base->mName, chosen);
    } else {
      MarkMorphBaseVertices(base->mName);
      CvMShader* m = MostUsedMarkedMaterial(nullptr);
      if (m != nullptr) {
        if (gGlobals.mDrawTextureMode != 0 && HasPixels(m)) {
          m->SaveState();
          CvImageBlend(m->mTexture, chosen->mTexture);
        } else {
          ApplyMorphMaterial(base->mName, chosen);
        }
      }
    }
    if (CvPending()) return;
  }
  if (target->HasTextureShift() != 0) {
    double du = 0.0, dv = 0.0;
    target->GetTextureShift(&du, &dv);
    ShiftMorphTexture(base->mName, rate * du, rate * dv, accumulate);
    if (CvPending()) return;
  }
  DeselectAll();
  InvalidateGeometry();
}

void CvMMeshObj::ResetToMorphBase(const char* library) {
  BeginEdit();
  if (CvPending()) return;
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) {
    CvAnimReportInternal(kSource, 385);
    return;
  }
  for (const CvMMorphEntry& e : base->mEntries) {
    CvMVertex* v = e.mVertex;
    if (!IsLive(v)) continue;
    CvVec3 p = base->PointToWorld(e.mBasePosition);
    if (v->mFlags & kCvVtxCentre) p.x = 0.0;
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->mPos = p;
  }
  UpdateNormals();
  if (base->GetMaterial() != nullptr) {
    ApplyMorphMaterial(base->mName, base->GetMaterial());
    if (CvPending()) return;
  }
  ShiftMorphTexture(base->mName, 0.0, 0.0, 0);
  InvalidateGeometry();
}

void CvMMeshObj::ShiftMorphTexture(const char* library, double du, double dv, int accumulate) {
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) {
    CvAnimReportInternal(kSource, 427);
    return;
  }
  if (base->GetMaterial() != nullptr) {
    // The texture image moves instead of the coordinates.
    if (accumulate == 0) {
      MarkMorphBaseVertices(base->mName);
      ApplyMorphMaterial(base->mName, base->GetMaterial());
      DeselectAll();
      if (CvPending()) return;
    }
    MarkMorphBaseVertices(base->mName);
    CvMShader* m = MostUsedMarkedMaterial(nullptr);
    if (m != nullptr && gGlobals.mDrawTextureMode != 0 && HasPixels(m)) {
      m->SaveState();
      CvImageShift(m->mTexture, du, dv);
    }
    DeselectAll();
    return;
  }
  double ou = 0.0, ov = 0.0;
  base->GetTextureOffset(&ou, &ov);
  if (accumulate == 0 && std::fabs(ou) + std::fabs(ov) > 1e-8) {
    base->SetTextureOffset(0.0, 0.0);
    MarkMorphBaseVertices(base->mName);
    ShiftRegionUV(this, -ou, -ov);
    DeselectAll();
    if (CvPending()) return;
  }
  if (std::fabs(du) + std::fabs(dv) > 1e-8) {
    base->GetTextureOffset(&ou, &ov);
    base->SetTextureOffset(ou + du, ov + dv);
    MarkMorphBaseVertices(base->mName);
    ShiftRegionUV(this, du, dv);
    DeselectAll();
  }
}
