// The normals a morph slider move works out again: around the vertices it
// moved, or over the whole mesh, with undo copies of every vertex and face
// whose normals change, so that undo gives them back to the bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "anim/CvMMorphMove.h"
#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"

namespace cvmorph {

namespace {

// A corner of a face as it stood before the normal of its vertex was
// worked out again.
struct CornerWas {
  CvMFace* face;
  int corner;
  uint8_t flag;
  bool stored;  // the face held its block of corner normals
  CvVec3 normal;
};

bool HasUndoCopy(const CvMElement* e) { return e->mUndoState == kCvMNew || e->mUndoState == kCvMBackedUp; }

bool CornerChanged(const CornerWas& was) {
  const CvMFace* f = was.face;
  if (f->mCornerFlags[was.corner] != was.flag) return true;
  if ((f->CornerNormals() != nullptr) != was.stored) return true;
  return was.stored && !SameBits(f->CornerNormals()->mNormal[was.corner], was.normal);
}

// A face's corners before a refresh of the whole mesh: their flags and
// whether the face held its block of corner normals (whose normals are
// kept apart, three for each face that has them).
struct FaceWas {
  uint8_t flags[3];
  bool stored;
};

// The room the refresh works in, kept from move to move.
struct RefreshRoom {
  std::vector<CornerWas> fan;     // the corners around one vertex
  MoveVector<CornerWas> changed;  // corners of faces without a copy yet
  MoveVector<CvVec3> vertexNormals;
  MoveVector<FaceWas> faces;
  MoveVector<CvVec3> faceNormals;
};

RefreshRoom& Room() {
  static thread_local RefreshRoom room;
  return room;
}

// v's normal and its corners worked out again, as UpdateNormal does. When
// the vertex normal changes, the vertex takes its undo copy holding the
// normal before; the corners that change, of faces that have no copy yet,
// go to the room's `changed` as they were. False when a failure is pending.
bool RefreshVertex(CvMVertex* v, const CvMFaceNormalTable* faces, RefreshRoom& room) {
  room.fan.clear();
  if (v->mLine != nullptr) {
    for (CvMLine* l : CvMLinesAroundQuiet(v)) {
      CvMFace* f = l->FaceFrom(v);
      if (f == nullptr) continue;
      const int c = f->CornerIndex(v);
      if (c < 0) continue;
      const bool stored = f->CornerNormals() != nullptr;
      room.fan.push_back(
          CornerWas{f, c, f->mCornerFlags[c], stored, stored ? f->CornerNormals()->mNormal[c] : CvVec3{0.0, 0.0, 0.0}});
    }
  }
  const CvVec3 normal = v->mNormal;
  v->UpdateNormal(faces);
  if (!SameBits(v->mNormal, normal) && !HasUndoCopy(v)) {
    const CvVec3 now = v->mNormal;
    v->mNormal = normal;
    v->SaveUndoCopy();
    v->mNormal = now;
    if (CvPending()) return false;
  }
  for (const CornerWas& was : room.fan) {
    if (!HasUndoCopy(was.face) && CornerChanged(was)) room.changed.push_back(was);
  }
  return true;
}

// Each face of the room's `changed` takes its undo copy holding its
// corners as they were before the refresh, and keeps the new ones. Out of
// the face table's reach: a copy takes the face's mark, which the table
// borrows. False when a failure is pending.
bool CopyChangedFaces(RefreshRoom& room) {
  MoveVector<CornerWas>& changed = room.changed;
  // A face's corners together, each in the order it changed: the first
  // tells whether the face held its block before.
  std::stable_sort(changed.begin(), changed.end(),
                   [](const CornerWas& a, const CornerWas& b) { return a.face < b.face; });
  for (size_t i = 0; i < changed.size();) {
    size_t end = i + 1;
    while (end < changed.size() && changed[end].face == changed[i].face) ++end;
    CvMFace* f = changed[i].face;
    CvMCornerNormals* const block = f->CornerNormals();
    uint8_t flags[3];
    CvVec3 normals[3];
    std::copy(f->mCornerFlags, f->mCornerFlags + 3, flags);
    if (block != nullptr) std::copy(block->mNormal, block->mNormal + 3, normals);
    for (size_t k = i; k < end; ++k) {
      const CornerWas& was = changed[k];
      f->mCornerFlags[was.corner] = was.flag;
      if (block != nullptr && was.stored) block->mNormal[was.corner] = was.normal;
    }
    // The face keeps its side record, so the block goes back without a
    // failure.
    if (!changed[i].stored) f->SetCornerNormals(nullptr);
    f->SaveUndoCopy();
    f->SetCornerNormals(block);
    std::copy(flags, flags + 3, f->mCornerFlags);
    if (block != nullptr) std::copy(normals, normals + 3, block->mNormal);
    if (CvPending()) return false;
    i = end;
  }
  return true;
}

// Every normal of the mesh worked out again by UpdateNormals (on the
// workers where it can), the vertices and faces whose normals it changes
// found by what they held before and given undo copies of that. False
// when a failure is pending.
bool RefreshWholeMesh(CvMMeshObj* mesh, RefreshRoom& room) {
  room.vertexNormals.clear();
  room.faces.clear();
  room.faceNormals.clear();
  try {
    room.vertexNormals.reserve(static_cast<size_t>(std::max(mesh->mVertices->mCount, 0)));
    room.faces.reserve(static_cast<size_t>(std::max(mesh->mFaces->mCount, 0)));
    for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) room.vertexNormals.push_back(v->mNormal);
    for (CvMFace* f = mesh->mFaces->First(); f != nullptr; f = f->Next()) {
      const CvMCornerNormals* block = f->CornerNormals();
      room.faces.push_back(FaceWas{{f->mCornerFlags[0], f->mCornerFlags[1], f->mCornerFlags[2]}, block != nullptr});
      if (block != nullptr) room.faceNormals.insert(room.faceNormals.end(), block->mNormal, block->mNormal + 3);
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return false;
  }
  mesh->UpdateNormals();
  // A fault UpdateNormals reported stands for the command; no copy can be
  // taken while it is pending.
  if (CvPending()) return true;
  // UpdateNormals adds and removes no vertex or face: the lists stand in
  // the same order.
  size_t i = 0;
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr && i < room.vertexNormals.size(); v = v->Next(), ++i) {
    const CvVec3 normal = room.vertexNormals[i];
    if (SameBits(v->mNormal, normal) || HasUndoCopy(v)) continue;
    const CvVec3 now = v->mNormal;
    v->mNormal = normal;
    v->SaveUndoCopy();
    v->mNormal = now;
    if (CvPending()) return false;
  }
  size_t k = 0;
  i = 0;
  for (CvMFace* f = mesh->mFaces->First(); f != nullptr && i < room.faces.size(); f = f->Next(), ++i) {
    const FaceWas& was = room.faces[i];
    const CvVec3* normals = was.stored ? &room.faceNormals[k] : nullptr;
    if (was.stored) k += 3;
    CvMCornerNormals* const block = f->CornerNormals();
    bool same = std::equal(f->mCornerFlags, f->mCornerFlags + 3, was.flags) && (block != nullptr) == was.stored;
    for (int c = 0; c < 3 && same && normals != nullptr; ++c) same = SameBits(block->mNormal[c], normals[c]);
    if (same || HasUndoCopy(f)) continue;
    uint8_t flags[3];
    CvVec3 now[3];
    std::copy(f->mCornerFlags, f->mCornerFlags + 3, flags);
    if (block != nullptr) std::copy(block->mNormal, block->mNormal + 3, now);
    std::copy(was.flags, was.flags + 3, f->mCornerFlags);
    if (normals == nullptr) {
      f->SetCornerNormals(nullptr);
    } else {
      std::copy(normals, normals + 3, block->mNormal);
    }
    f->SaveUndoCopy();
    f->SetCornerNormals(block);
    std::copy(flags, flags + 3, f->mCornerFlags);
    if (block != nullptr) std::copy(now, now + 3, block->mNormal);
    if (CvPending()) return false;
  }
  return true;
}

}  // namespace

bool GatherAround(const CvMMorphEntry* items) {
  MoveScratch& scratch = Scratch();
  MoveVector<CvMVertex*>& around = scratch.around;
  MoveVector<int64_t>& marks = scratch.aroundMarks;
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

namespace {

// What UpdateNormal does with a vertex, and for a smooth closed fan its
// faces (by number, as the marks hold them) into `fan`. A broken fan,
// whose walk UpdateNormal would report, is kBroken: the layout is not
// made, and the move takes UpdateNormals with its reports.
enum class FanKind { kNothing, kSmooth, kOther, kBroken };

bool FanBroken(const CvMVertex* v) {
  auto walk = CvMLinesAroundQuiet(v);
  for (CvMLine* l : walk) static_cast<void>(l);
  return walk.Broken();
}

FanKind LayOutFan(const CvMVertex* v, const MoveVector<CvMFace*>& faces, MoveVector<int32_t>& fan) {
  if (v->mLine == nullptr) return FanKind::kNothing;
  if (v->mFlags & kCvVtxCorner) return FanBroken(v) ? FanKind::kBroken : FanKind::kOther;
  CvMLine* room[kCvMFanRoom];
  const int count = CvMGatherFan(v, room);
  if (count == 0) return FanBroken(v) ? FanKind::kBroken : FanKind::kOther;
  int faceBefore = 0;
  bool open = false;
  for (int i = 0; i < count; ++i) {
    const CvMLine* l = room[i];
    if (l->FaceTo(v) != nullptr) ++faceBefore;
    if (l->IsEffectivelySharp() || l->FaceTo(v) == nullptr) open = true;
  }
  if (faceBefore == 0) return FanKind::kNothing;
  if (open) return FanKind::kOther;
  const size_t at = fan.size();
  for (int i = 0; i < count; ++i) {
    const CvMLine* l = room[i];
    const CvMLine* next = room[i + 1 < count ? i + 1 : 0];
    const CvMFace* f = l->FaceFrom(v);
    if (f == nullptr) continue;
    const uint64_t k = static_cast<uint64_t>(f->mMark);
    const int c = f->CornerIndex(v);
    // A corner that does not use the vertex normal yet would be written.
    if (k >= faces.size() || faces[k] != f || c < 0 || f->mCornerFlags[c] != kCvCornerVertex) {
      fan.resize(at);
      return FanKind::kOther;
    }
    const bool halved = (l->mFlags & kCvLineDiagonal) || (next->mFlags & kCvLineDiagonal);
    fan.push_back(static_cast<int32_t>(k * 2 + (halved ? 1 : 0)));
  }
  return FanKind::kSmooth;
}

}  // namespace

bool LayoutFits(const NormalsLayout& layout, const CvMMeshObj* mesh, uint64_t tickBefore) {
  return layout.tick != UINT64_MAX && (layout.tick == tickBefore || layout.tick + 1 == tickBefore) &&
         layout.vertexCount == mesh->mVertices->mCount && layout.lineCount == mesh->mLines->mCount &&
         layout.faceCount == mesh->mFaces->mCount;
}

bool BuildLayout(CvMMeshObj* mesh, NormalsLayout& layout) {
  NormalsLayout& L = layout;
  L.tick = UINT64_MAX;
  L.vertexCount = L.lineCount = L.faceCount = -1;
  const size_t nv = static_cast<size_t>(std::max(mesh->mVertices->mCount, 0));
  const size_t nf = static_cast<size_t>(std::max(mesh->mFaces->mCount, 0));
  const size_t nl = static_cast<size_t>(std::max(mesh->mLines->mCount, 0));
  if (nv >= static_cast<size_t>(INT32_MAX / 2) || nf >= static_cast<size_t>(INT32_MAX / 2)) return false;
  MoveVector<CvMFace*> faces;
  MoveVector<int64_t> vertexMarks, faceMarks;
  try {
    L.vertices.clear();
    L.lines.clear();
    L.corners.clear();
    L.fanStart.clear();
    L.fan.clear();
    L.others.clear();
    L.vertices.reserve(nv);
    L.lines.reserve(nl);
    L.corners.reserve(3 * nf);
    L.fanStart.reserve(nv + 1);
    L.fan.reserve(3 * nf);
    faces.reserve(nf);
    vertexMarks.reserve(nv);
    faceMarks.reserve(nf);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The vertices and faces carry their numbers in their marks meanwhile;
  // the marks are given back whatever happens.
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr && L.vertices.size() < nv; v = v->Next()) {
    vertexMarks.push_back(v->mMark);
    v->mMark = static_cast<int64_t>(L.vertices.size());
    L.vertices.push_back(v);
  }
  for (CvMFace* f = mesh->mFaces->First(); f != nullptr && faces.size() < nf; f = f->Next()) {
    faceMarks.push_back(f->mMark);
    f->mMark = static_cast<int64_t>(faces.size());
    faces.push_back(f);
  }
  for (CvMLine* l = mesh->mLines->First(); l != nullptr && L.lines.size() < nl; l = l->Next()) L.lines.push_back(l);
  bool ok = L.vertices.size() == nv && faces.size() == nf && L.lines.size() == nl;
  for (size_t j = 0; ok && j < nf; ++j) {
    const CvMFace* f = faces[j];
    if (f->mFirstLine == nullptr) {
      ok = false;
      break;
    }
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      const uint64_t k = v != nullptr ? static_cast<uint64_t>(v->mMark) : UINT64_MAX;
      if (k >= nv || L.vertices[k] != v) {
        ok = false;
        break;
      }
      L.corners.push_back(static_cast<int32_t>(k));
    }
  }
  try {
    for (size_t i = 0; ok && i < nv; ++i) {
      L.fanStart.push_back(static_cast<int32_t>(L.fan.size()));
      if (L.fan.size() >= static_cast<size_t>(INT32_MAX / 2)) ok = false;
      const FanKind kind = LayOutFan(L.vertices[i], faces, L.fan);
      if (kind == FanKind::kBroken) ok = false;
      if (kind == FanKind::kOther) L.others.push_back(static_cast<int32_t>(i));
    }
    if (ok) L.fanStart.push_back(static_cast<int32_t>(L.fan.size()));
    if (ok) {
      L.positions.resize(nv);
      L.normals.resize(nv);
      L.faceNormals.resize(nf);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  for (size_t i = 0; i < L.vertices.size(); ++i) L.vertices[i]->mMark = vertexMarks[i];
  for (size_t j = 0; j < faces.size(); ++j) faces[j]->mMark = faceMarks[j];
  if (!ok) return false;
  L.vertexCount = mesh->mVertices->mCount;
  L.lineCount = mesh->mLines->mCount;
  L.faceCount = mesh->mFaces->mCount;
  return true;
}

bool RefreshNormalsByLayout(CvMMeshObj* mesh, NormalsLayout& layout) {
  NormalsLayout& L = layout;
  RefreshRoom& room = Room();
  room.changed.clear();
  ++mesh->mGeometryTick;
  const size_t nv = L.vertices.size();
  const size_t nf = L.corners.size() / 3;
  const int parts = CvIdleWorkerCount(nv, 20000);
  // The vertices whose normal changes and that have no undo copy yet, each
  // part's in order: they take their copies here, before the new normal.
  std::vector<MoveVector<int32_t>> pending;
  try {
    pending.resize(static_cast<size_t>(parts));
    for (MoveVector<int32_t>& p : pending) p.reserve(CvSlice(nv, 1, parts) + 1);
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return false;
  }
  CvMVertex* const* vertices = L.vertices.data();
  CvVec3* positions = L.positions.data();
  CvVec3* faceNormals = L.faceNormals.data();
  CvVec3* normals = L.normals.data();
  const int32_t* corners = L.corners.data();
  const int32_t* fanStart = L.fanStart.data();
  const int32_t* fan = L.fan.data();
  CvForkJoin(parts, [&](int part, int n) {
    const size_t end = CvSlice(nv, part + 1, n);
    for (size_t i = CvSlice(nv, part, n); i < end; ++i) positions[i] = vertices[i]->mPos;
  });
  CvForkJoin(parts, [&](int part, int n) {
    const size_t end = CvSlice(nf, part + 1, n);
    for (size_t j = CvSlice(nf, part, n); j < end; ++j) {
      const int32_t* c = corners + 3 * j;
      faceNormals[j] = cvm::Unit(TriangleNormal(positions[c[0]], positions[c[1]], positions[c[2]]));
    }
  });
  // Each smooth fan's faces summed in UpdateNormal's order, halved where it
  // halves them: the same normal to the bit.
  CvForkJoin(parts, [&](int part, int n) {
    const size_t end = CvSlice(nv, part + 1, n);
    MoveVector<int32_t>& mine = pending[static_cast<size_t>(part)];
    for (size_t i = CvSlice(nv, part, n); i < end; ++i) {
      const int32_t first = fanStart[i], last = fanStart[i + 1];
      if (first == last) continue;
      CvVec3 sum{0.0, 0.0, 0.0};
      for (int32_t k = first; k < last; ++k) {
        CvVec3 fn = faceNormals[fan[k] >> 1];
        if (fan[k] & 1) fn = cvm::Scale(fn, 0.5);
        sum = cvm::Add(sum, fn);
      }
      const double l2 = cvm::Len2(sum);
      const CvVec3 normal = l2 > 1e-16 ? cvm::Scale(sum, 1.0 / std::sqrt(l2)) : CvVec3{0.0, 1.0, 0.0};
      CvMVertex* v = vertices[i];
      if (SameBits(v->mNormal, normal)) continue;
      if (HasUndoCopy(v)) {
        v->mNormal = normal;
      } else {
        normals[i] = normal;
        mine.push_back(static_cast<int32_t>(i));  // within the room reserved
      }
    }
  });
  // The copies in the order of the list, the vertices worked out one by one
  // among them.
  size_t o = 0;
  auto refreshOthersBefore = [&](size_t limit) {
    for (; o < L.others.size() && static_cast<size_t>(L.others[o]) < limit; ++o) {
      if (!RefreshVertex(vertices[L.others[o]], nullptr, room)) return false;
    }
    return true;
  };
  try {
    for (const MoveVector<int32_t>& p : pending) {
      for (int32_t i : p) {
        if (!refreshOthersBefore(static_cast<size_t>(i))) return false;
        CvMVertex* v = vertices[i];
        v->SaveUndoCopy();
        if (CvPending()) return false;
        v->mNormal = normals[i];
      }
    }
    if (!refreshOthersBefore(nv)) return false;
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return false;
  }
  return CopyChangedFaces(room);
}

bool RefreshNormalsForUndo(CvMMeshObj* mesh, const MoveVector<CvMVertex*>* vertices) {
  RefreshRoom& room = Room();
  if (vertices == nullptr) return RefreshWholeMesh(mesh, room);
  room.changed.clear();
  ++mesh->mGeometryTick;
  // The faces around the vertices each worked out once: their normals are
  // met at every corner.
  static thread_local CvMFaceNormalTable table;
  const bool ready = table.Open(static_cast<size_t>(std::max(mesh->mFaces->mCount, 0)));
  const CvMFaceNormalTable* faces = ready ? &table : nullptr;
  bool ok = true;
  try {
    for (CvMVertex* v : *vertices) {
      if (!(ok = RefreshVertex(v, faces, room))) break;
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    ok = false;
  }
  if (ready) table.Release();
  return ok && CopyChangedFaces(room);
}

}  // namespace cvmorph
