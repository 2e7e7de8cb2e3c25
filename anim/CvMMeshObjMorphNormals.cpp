// The normals a morph slider move works out again: around the vertices it
// moved, or over the whole mesh, with undo copies of every vertex and face
// whose normals change, so that undo gives them back to the bit.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "anim/CvMMorphMove.h"
#include "core/CvErrorState.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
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
  if ((f->mCornerNormals != nullptr) != was.stored) return true;
  return was.stored && !SameBits(f->mCornerNormals->mNormal[was.corner], was.normal);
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
      const bool stored = f->mCornerNormals != nullptr;
      room.fan.push_back(
          CornerWas{f, c, f->mCornerFlags[c], stored, stored ? f->mCornerNormals->mNormal[c] : CvVec3{0.0, 0.0, 0.0}});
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
    CvMCornerNormals* const block = f->mCornerNormals;
    uint8_t flags[3];
    CvVec3 normals[3];
    std::copy(f->mCornerFlags, f->mCornerFlags + 3, flags);
    if (block != nullptr) std::copy(block->mNormal, block->mNormal + 3, normals);
    for (size_t k = i; k < end; ++k) {
      const CornerWas& was = changed[k];
      f->mCornerFlags[was.corner] = was.flag;
      if (block != nullptr && was.stored) block->mNormal[was.corner] = was.normal;
    }
    if (!changed[i].stored) f->mCornerNormals = nullptr;
    f->SaveUndoCopy();
    f->mCornerNormals = block;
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
      const CvMCornerNormals* block = f->mCornerNormals;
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
    CvMCornerNormals* const block = f->mCornerNormals;
    bool same = std::equal(f->mCornerFlags, f->mCornerFlags + 3, was.flags) && (block != nullptr) == was.stored;
    for (int c = 0; c < 3 && same && normals != nullptr; ++c) same = SameBits(block->mNormal[c], normals[c]);
    if (same || HasUndoCopy(f)) continue;
    uint8_t flags[3];
    CvVec3 now[3];
    std::copy(f->mCornerFlags, f->mCornerFlags + 3, flags);
    if (block != nullptr) std::copy(block->mNormal, block->mNormal + 3, now);
    std::copy(was.flags, was.flags + 3, f->mCornerFlags);
    if (normals == nullptr) {
      f->mCornerNormals = nullptr;
    } else {
      std::copy(normals, normals + 3, block->mNormal);
    }
    f->SaveUndoCopy();
    f->mCornerNormals = block;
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
