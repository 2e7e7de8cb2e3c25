// A slider move of the morph window: the steps of a library applied to a
// mesh at once. The positions are worked out first (again only where the
// changed rates reach, when the move follows the last one), written where
// they change, and the normals follow, around the moved vertices when the
// rest are known whole.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "anim/CvMMorphMove.h"
#include "anim/CvMMorphSteps.h"
#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMMorph.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshDeselect.h"
#include "mesh/CvMMeshObj.h"

namespace cvmorph {

MoveScratch& Scratch() {
  static thread_local MoveScratch scratch;
  return scratch;
}

namespace {

// The steps as the lanes read them. A list the record holds for the same
// step is looked at once for numbers that are not finite; any other counts
// as holding some.
bool StepViews(AppliedMove& r, const CvMMorphStep* steps, int count, std::vector<StepView>& views,
               int* fewestCount) {
  try {
    views.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  *fewestCount = INT32_MAX;
  const bool kept = r.steps.size() == static_cast<size_t>(count);
  for (int s = 0; s < count; ++s) {
    const CvMMorph* t = steps[s].mTarget;
    AppliedMove::Step* held = kept ? &r.steps[static_cast<size_t>(s)] : nullptr;
    const bool finite = held != nullptr && held->displacements != nullptr &&
                        held->displacements == t->mDisplacements && ListFinite(*held);
    views.push_back({t->mDisplacements ? t->mDisplacements->data() : nullptr, t->GetDisplacementCount(), steps[s].mRate,
                     steps[s].mAccumulate != 0, finite});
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
  MoveVector<int>& listed = scratch.listed;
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
        if (i < 0 || r.moves[static_cast<size_t>(i)] == 0 ||
            scratch.seen[static_cast<size_t>(i)] == scratch.seenStamp) {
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
  if (!StepViews(r, steps, count, views, &fewestCount)) return false;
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
  MoveVector<int>& changed = scratch.changed;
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
  MoveVector<int64_t>& marks = scratch.marks;
  MoveVector<uint8_t>& moves = r.moves;
  MoveVector<CvVec3>& positions = r.positions;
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
  // The record's copy of each entry, its vertex's state and whether the
  // steps move it, on the workers; each part notes whether its entries, or
  // the entries that move, differ from the last move's.
  const size_t n = static_cast<size_t>(entries);
  const int passParts = CvIdleWorkerCount(n, 20000);
  std::vector<uint8_t> partChanged;
  try {
    partChanged.assign(static_cast<size_t>(passParts), 0);
  } catch (const std::bad_alloc&) {
    r.entries.clear();
    return false;
  }
  const CvMMorphEntry* const entryItems = base->mEntries.mItems;
  CvForkJoin(passParts, [&](int part, int parts) {
    const size_t end = CvSlice(n, part + 1, parts);
    uint8_t changedHere = 0;
    for (size_t i = CvSlice(n, part, parts); i < end; ++i) {
      const CvMMorphEntry& e = entryItems[i];
      CvMMorphEntry& kept = r.entries[i];
      if (!SameEntry(e, kept)) {
        kept = e;
        changedHere |= 1;
      }
      r.vertexState[i] = VertexState(e.mVertex);
      const uint8_t move = IsLiveVertex(e.mVertex) && movedByAny(e) ? 1 : 0;
      if (moves[i] != move) changedHere |= 2;
      moves[i] = move;
    }
    partChanged[static_cast<size_t>(part)] = changedHere;
  });
  bool movesChanged = false;
  for (uint8_t c : partChanged) {
    if (c & 1) entriesChanged = true;
    if (c & 2) movesChanged = true;
  }
  // The same vertices moving as at the last move, found distinct then,
  // are distinct still; otherwise each is stamped in turn.
  if (entriesChanged || movesChanged || !r.distinct) {
    r.distinct = false;
    int stamped = 0;
    bool twice = false;
    for (; stamped < entries; ++stamped) {
      if (moves[static_cast<size_t>(stamped)] == 0) continue;
      CvMVertex* v = entryItems[stamped].mVertex;
      if (v->mMark == kStamp) {
        twice = true;
        break;
      }
      marks[static_cast<size_t>(stamped)] = v->mMark;
      v->mMark = kStamp;
    }
    for (int i = stamped - 1; i >= 0; --i) {
      if (moves[static_cast<size_t>(i)] != 0) entryItems[i].mVertex->mMark = marks[static_cast<size_t>(i)];
    }
    if (twice) {
      r.entries.clear();
      return false;
    }
    r.distinct = true;
  }
  // The record is made anew before the positions are worked out, so that
  // the lists it keeps tell the lanes which hold only finite numbers; it
  // is usable once they are.
  KeepRecord(r, base, steps, count, entriesChanged);
  const bool usable = r.usable;
  r.usable = false;
  // Each step's displacements read straight from its list, and the frame
  // applied inline: the same operations in the same order as
  // MoveMorphVertices, without a call per vertex and step.
  std::vector<StepView> views;
  int fewestCount = INT32_MAX;
  if (!StepViews(r, steps, count, views, &fewestCount)) return false;
  const CvMatrix frame = base->mFrame;
  const CvMMorphEntry* items = base->mEntries.mItems;
  const int parts = CvIdleWorkerCount(static_cast<size_t>(entries), 20000);
  CvVec3* out = positions.data();
  // Each slice lists its changed entries in place, at the front of its own
  // stretch of `changed`; the stretches are then closed up in order.
  changed.resize(static_cast<size_t>(entries));  // within the room reserved
  std::vector<size_t> listed;
  try {
    listed.assign(static_cast<size_t>(parts), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  CvForkJoin(parts, [&](int part, int n) {
    const size_t first = CvSlice(static_cast<size_t>(entries), part, n);
    const size_t end = CvSlice(static_cast<size_t>(entries), part + 1, n);
    MoveEntrySlice(frame, views.data(), count, fewestCount, items, moves.data(), out, nullptr, first, end);
    size_t k = first;
    for (size_t i = first; i < end; ++i) {
      if (moves[i] != 0 && !SameBits(items[i].mVertex->mPos, out[i])) changed[k++] = static_cast<int>(i);
    }
    listed[static_cast<size_t>(part)] = k - first;
  });
  size_t kept = 0;
  for (int part = 0; part < parts; ++part) {
    const size_t first = CvSlice(static_cast<size_t>(entries), part, parts);
    for (size_t k = 0; k < listed[static_cast<size_t>(part)]; ++k) changed[kept++] = changed[first + k];
  }
  changed.resize(kept);
  r.usable = usable;
  return true;
}

// The steps of one base applied to the mesh: the positions worked out at
// once, then written where they change. When the normals elsewhere are
// whole (`normalsWhole`) and not most of the mesh moves, only the
// moved vertices and their neighbours have their normals worked out again,
// as UpdateNormals works each out, and take undo copies; otherwise every
// entry the steps reach takes its copy and every normal of the mesh is
// worked out again. Either way each vertex and face whose normals change
// takes its copy first, so that undo gives them back. False (nothing
// moved) where WorkOutMorphMoves refuses, or when a failure is pending.
bool MoveMorphVerticesAtOnce(CvMMeshObj* mesh, CvMMorphBase* base, const CvMMorphStep* steps, int count,
                             bool normalsWhole, uint64_t tickBefore, NormalsLayout** layoutOut) {
  *layoutOut = nullptr;
  AppliedMove* record = AppliedMoveOf(base);
  if (record == nullptr || !WorkOutMorphMoves(*record, base, steps, count)) return false;
  NormalsLayout* layout = record->layout;
  const bool fits = layout != nullptr && LayoutFits(*layout, mesh, tickBefore);
  if (layout != nullptr && !fits) layout->tick = UINT64_MAX;
  MoveScratch& scratch = Scratch();
  const CvMMorphEntry* items = base->mEntries.mItems;
  const size_t vertices = static_cast<size_t>(std::max(mesh->mVertices->mCount, 0));
  // Around most of the mesh, UpdateNormals on the workers costs less.
  const bool local = normalsWhole && scratch.changed.size() * 4 <= vertices * 3 && GatherAround(items);
  auto fail = [&] {
    record->usable = false;
    return false;
  };
  MoveVector<CvMVertex*>& copied = scratch.copied;
  try {
    if (local) {
      copied.assign(scratch.around.begin(), scratch.around.end());
    } else {
      copied.clear();
      copied.reserve(static_cast<size_t>(base->mEntries.mCount));
      for (int i = 0; i < base->mEntries.mCount; ++i) {
        if (record->moves[static_cast<size_t>(i)] != 0) copied.push_back(items[i].mVertex);
      }
    }
  } catch (const std::bad_alloc&) {
    // Without room for the list, one by one.
    copied.clear();
    for (int i = 0; i < base->mEntries.mCount && !local; ++i) {
      if (record->moves[static_cast<size_t>(i)] != 0) items[i].mVertex->SaveUndoCopy();
    }
    for (size_t k = 0; k < scratch.around.size() && local; ++k) scratch.around[k]->SaveUndoCopy();
  }
  try {
    scratch.slots.resize(copied.size());
  } catch (const std::bad_alloc&) {
    scratch.slots.clear();
  }
  CvMVertex::SaveUndoCopies(copied.data(), copied.size(), scratch.slots.empty() ? nullptr : scratch.slots.data());
  if (CvPending()) return fail();
  // The entries name distinct vertices: each part writes its own.
  const MoveVector<int>& changed = scratch.changed;
  const CvVec3* positions = record->positions.data();
  CvForkJoin(CvIdleWorkerCount(changed.size(), 20000), [&](int part, int parts) {
    const size_t end = CvSlice(changed.size(), part + 1, parts);
    for (size_t k = CvSlice(changed.size(), part, parts); k < end; ++k) {
      const int i = changed[k];
      items[i].mVertex->mPos = positions[i];
    }
  });
  // Every normal worked out again: through the layout of the faces and
  // fans when the normals were whole (the corners then already stand as
  // UpdateNormals leaves them), made first when it no longer fits.
  const bool byLayout = !local && normalsWhole && layout != nullptr && (fits || BuildLayout(mesh, *layout));
  if (byLayout) {
    if (!RefreshNormalsByLayout(mesh, *layout)) return fail();
  } else if (!RefreshNormalsForUndo(mesh, local ? &scratch.around : nullptr)) {
    return fail();
  }
  // The layout is kept when it fitted the mesh before the move, or was
  // made for it: the move changes no link or flag it depends on.
  if (fits || byLayout) *layoutOut = layout;
  // Worked out whole, or around every change since they were whole.
  mesh->NoteNormalsWhole();
  return true;
}

}  // namespace

}  // namespace cvmorph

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
  // shape: the vertices move step by step, the rest follows once. Whether
  // every normal is what UpdateNormals would give is read before the edit
  // opens (which counts as a change).
  const bool normalsWhole = mesh->NormalsWhole();
  const uint64_t tickBefore = mesh->mGeometryTick;
  mesh->BeginEdit();
  if (CvPending()) return;
  CvMMorphBase* shared = mesh->FindMorphBase(steps[0].mTarget->GetLibraryName());
  for (int i = 1; i < count && shared != nullptr; ++i) {
    if (mesh->FindMorphBase(steps[i].mTarget->GetLibraryName()) != shared) shared = nullptr;
  }
  cvmorph::NormalsLayout* layout = nullptr;
  if (shared == nullptr ||
      !cvmorph::MoveMorphVerticesAtOnce(mesh, shared, steps, count, normalsWhole, tickBefore, &layout)) {
    if (CvPending()) return;
    for (int i = 0; i < count; ++i) {
      const CvMMorphStep& s = steps[i];
      if (!cvmorph::MoveMorphVertices(mesh->FindMorphBase(s.mTarget->GetLibraryName()), s.mTarget, s.mRate,
                                      s.mAccumulate)) {
        return;
      }
    }
    if (!cvmorph::RefreshNormalsForUndo(mesh, nullptr)) return;
    mesh->NoteNormalsWhole();
  }
  // Neither moves anything: normals whole before stay whole.
  const bool whole = mesh->NormalsWhole();
  // The layout holds the vertex and line lists whole while it fits.
  if (layout != nullptr) {
    CvDeselectAllListed(mesh, layout->vertices.data(), layout->vertices.size(), layout->lines.data(),
                        layout->lines.size());
  } else {
    mesh->DeselectAll();
  }
  mesh->InvalidateGeometry();
  if (whole) mesh->NoteNormalsWhole();
  // Deselecting writes no flag the layout reads.
  if (layout != nullptr && whole) layout->tick = mesh->mGeometryTick;
}
