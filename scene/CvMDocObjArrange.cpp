// Arrangement of the selection: step and circular copies, lining objects
// or vertices up along a direction, placing on a point, the length unit,
// dropping objects against the grid and their neighbours, the pivot at the
// centre of the selection, the rotation reset of the selection box, and the
// ground grid's settings, and moves by picked points and elements.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/CvMAnim.h"
#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "core/CvMGridObj.h"
#include "core/CvMVecOps.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;
using cvm::Add;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

namespace {

// Degrees in one radian. Decomposed matrix angles are in radians while the numeric transform takes
// degrees, so 0.5 becomes about 28.65.
constexpr double kDegPerRad = 57.29577951308239;

bool BoxesMeet(const CvBox& a, const CvBox& b) {
  // The comparisons include equality, so boxes that share just a face meet. The empty flag is not
  // looked at, so callers must leave out empty boxes first.
  return a.mMin.x <= b.mMax.x && b.mMin.x <= a.mMax.x && a.mMin.y <= b.mMax.y && b.mMin.y <= a.mMax.y &&
         a.mMin.z <= b.mMax.z && b.mMin.z <= a.mMax.z;
}

// A record that only moves.
CvMNumericTransform MoveRecord(const CvVec3& move) {
  CvMNumericTransform r;
  r.mPosition[0] = move.x;
  r.mPosition[1] = move.y;
  r.mPosition[2] = move.z;
  // Sizes are percentages, so 100 leaves the object's size as it is, where 0 would collapse it.
  r.mSize[0] = r.mSize[1] = r.mSize[2] = 100.0;
  return r;
}

// What one arranged item offers: its points along the direction (the
// lowest and highest) and its reference point.
struct ArrangeItem {
  // low and high are distances along the arrangement direction and serve the two edge alignments.
  // The other types work from the reference point, which is an object's origin or a vertex
  // position in world space.
  double low = 0.0;
  double high = 0.0;
  CvVec3 reference{};
};

// The move of every item for an arrangement type along the unit direction
// v (see Arrange). Fewer than two items move nowhere.
std::vector<CvVec3> ArrangeMoves(int type, const CvVec3& v, const std::vector<ArrangeItem>& items) {
  // Types 0 and 2 line up the low or high ends, 1 brings the reference points level with their
  // mean, 3 spaces them evenly, 4 gathers them on the line through the mean along v, and 5 on the
  // line through the two farthest points. v must have unit length, or the moves come out wrongly
  // scaled.
  const size_t n = items.size();
  std::vector<CvVec3> moves(n, CvVec3{0.0, 0.0, 0.0});
  if (n < 2) return moves;
  double lowest = items[0].low, highest = items[0].high;
  CvVec3 mean{0.0, 0.0, 0.0};
  for (const ArrangeItem& it : items) {
    lowest = std::min(lowest, it.low);
    highest = std::max(highest, it.high);
    mean = Add(mean, it.reference);
  }
  mean = Scale(mean, 1.0 / static_cast<double>(n));
  // Type 5: the first pair of reference points lying farthest apart.
  size_t farA = 0, farB = 1;
  if (type == 5) {
    // Starting below zero lets even coincident points form a pair, since their squared distance of
    // 0 still beats -1. The strict comparison keeps the first pair among equals.
    double best = -1.0;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        const double d = cvm::Len2(Sub(items[j].reference, items[i].reference));
        if (d > best) {
          best = d;
          farA = i;
          farB = j;
        }
      }
    }
  }
  // Type 3: ranks along v, ascending (a stable sort keeps ties in order).
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  if (type == 3) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return Dot(items[a].reference, v) < Dot(items[b].reference, v);
    });
  }
  // For type 3 these are the lowest and highest items along v, and they fix the ends of the
  // spacing. For the other types the order is unsorted and the two values go unused.
  const CvVec3 firstOrigin = items[order.front()].reference;
  const CvVec3 lastOrigin = items[order.back()].reference;
  for (size_t rank = 0; rank < n; ++rank) {
    const size_t i = order[rank];
    const ArrangeItem& it = items[i];
    switch (type) {
      // With low ends at 2 and 5, the lowest is 2, so the moves along v are 0 and -3.
      case 0: moves[i] = Scale(v, lowest - it.low); break;
      case 1: moves[i] = Scale(v, Dot(Sub(mean, it.reference), v)); break;
      case 2: moves[i] = Scale(v, highest - it.high); break;
      case 3: {
        // Five items get the fractions 0, 0.25, 0.5, 0.75 and 1, so the two end items stay put.
        // The early return for fewer than two items keeps n - 1 from being zero. Only the part
        // along v is applied, which leaves sideways positions alone.
        const double t = static_cast<double>(rank) / static_cast<double>(n - 1);
        const CvVec3 target = Add(firstOrigin, Scale(Sub(lastOrigin, firstOrigin), t));
        moves[i] = Scale(v, Dot(Sub(target, it.reference), v));
        break;
      }
      case 4: {
        const CvVec3 d = Sub(mean, it.reference);
        // Taking away the part along v leaves a purely sideways move, so items keep their distance
        // along the direction.
        moves[i] = Sub(d, Scale(v, Dot(d, v)));
        break;
      }
      case 5: {
        const CvVec3 u = cvm::Unit(Sub(items[farB].reference, items[farA].reference));
        const CvVec3 w = Sub(items[farA].reference, it.reference);
        // The part along the line is removed, so each point goes to it by the shortest way. With
        // farthest points (0,0,0) and (10,0,0), a point at (4,3,0) moves by (0,-3,0). The given
        // direction v plays no part in this type.
        moves[i] = Sub(w, Scale(u, Dot(w, u)));
        break;
      }
      default: break;
    }
  }
  return moves;
}

}  // namespace

// ---------------------------------------------------------------------------
// The ground grid

void CvMDocObj::SetGridSettings(int type, double size, int divisions, int subdivisions, const CvVec3& colour,
                                const CvVec3& planeColour) {
  GetGridObject()->Rebuild(type, size, divisions, subdivisions, colour, planeColour);
  InvalidateGeometry();
}

void CvMDocObj::GetGridHalfSize(CvVec3& out) {
  double size = 0.0;
  GetGridSettings(nullptr, &size, nullptr, nullptr, nullptr, nullptr);
  // The grid lies in the plane of x and z, so its height is zero. A size of 200 gives 100, 0, 100.
  out = {0.5 * size, 0.0, 0.5 * size};
}

double CvMDocObj::GetGridStep() {
  double size = 0.0;
  int divisions = 1, subdivisions = 1;
  GetGridSettings(nullptr, &size, &divisions, &subdivisions, nullptr, nullptr);
  // Width of the smallest grid cell: a size of 200 with 10 divisions of 5 subdivisions gives 4.
  // Counts below one are treated as one, which avoids a division by zero.
  return size / std::max(divisions, 1) / std::max(subdivisions, 1);
}

// ---------------------------------------------------------------------------
// Transformed copies

void CvMDocObj::GetCopyStepTransform(int n, const CvMNumericTransform& base, CvMNumericTransform& out) {
  // n starts at 0, so the first copy gets one full step. Size grows by adding rather than
  // compounding: with a step of 110 percent, the second copy is k = 2 times 10 plus 100, which is
  // 120 and not 121.
  const double k = n + 1;
  out = CvMNumericTransform{};
  for (int i = 0; i < 3; ++i) {
    out.mPosition[i] = k * base.mPosition[i];
    out.mAngles[i] = k * base.mAngles[i];
    out.mSize[i] = k * (base.mSize[i] - 100.0) + 100.0;
  }
}

void CvMDocObj::GetCircularCopyTransform(int n, int count, bool rotateCopies, const CvVec3& axis, CvMObject* object,
                                         CvMNumericTransform& out) {
  out = CvMNumericTransform{};
  out.mSize[0] = out.mSize[1] = out.mSize[2] = 100.0;
  CvMatrix t;
  object->GetTransform(t);
  CvMatrix turn;
  CvMatrixIdentity(&turn);
  // The original takes one place on the circle, so the copies share it with count + 1 places.
  // Three copies turn by 90, 180 and 270 degrees. The axis runs through the coordinate origin.
  CvMatrixRotateAxis(&turn, (n + 1) * 2.0 * kCvPi / (count + 1), &axis, &turn);
  const CvVec3 origin{t.m[12], t.m[13], t.m[14]};
  CvVec3 turned;
  CvMatrixTransformPoint(&turn, &origin, &turned);
  out.mPosition[0] = turned.x - origin.x;
  out.mPosition[1] = turned.y - origin.y;
  out.mPosition[2] = turned.z - origin.z;
  // Without rotateCopies the object is carried round the axis but keeps facing the same way, so
  // only the position offset is needed.
  if (!rotateCopies) return;
  CvMatrix moved;
  CvMatrixMultiply(&turn, &t, &moved);  // the object's transform, then the turn
  double a0, b0, c0, a1, b1, c1;
  CvVec3 s, p;
  CvMatrixDecompose(&t, &a0, &b0, &c0, &s, &p);
  CvMatrixDecompose(&moved, &a1, &b1, &c1, &s, &p);
  // The record holds changes, not final angles, so the angles before the turn are subtracted from
  // those after it. The scales and positions from the two decompositions are not used.
  out.mAngles[0] = (a1 - a0) * kDegPerRad;
  out.mAngles[1] = (b1 - b0) * kDegPerRad;
  out.mAngles[2] = (c1 - c0) * kDegPerRad;
}

void CvMDocObj::TransformCopy(bool circular, int count, const CvMNumericTransform* stepRecord, bool rotateCopies,
                              const CvVec3* axis) {
  // Starts with the objects selected now and gains each clone, so that the originals and the
  // copies can be selected together at the end.
  CvArray<CvMObject*> kept(8);
  GetSelectedObjects(kept);
  if (CvPending()) return;
  CvArray<CvMObject*> source(8);
  CvMClipboard::Get().GetObjects(source);
  if (CvPending()) return;
  SetAllObjectsSelected(false);
  int from = 0, to = 0;
  ClipboardPasteRange(source.mCount, &from, &to);
  const CvVec3 noAxis{0.0, 1.0, 0.0};
  for (int i = from; i < to; ++i) {
    for (int j = 0; j < count; ++j) {
      // Each copy is cloned from the clipboard object, not from the copy before it. That is why
      // the step functions give the full distance from the source for copy j.
      CvMObject* clone = source[i]->Clone();
      if (clone == nullptr) {
        CvOutOfMemory();
        return;
      }
      // ApplyNumericTransform works on the selection, so the new clone has to be the only selected
      // object. Otherwise earlier copies would be moved again with each pass.
      SetAllObjectsSelected(false);
      clone->SetSelected(true);
      if (!AddChild(clone)) {
        // A clone the document did not take still belongs to this function.
        delete clone;
        return;
      }
      clone->SetUndoState(kCvObjCreated);
      if (!AddOrFail(kept, clone)) return;
      CvMNumericTransform record;
      if (circular) {
        GetCircularCopyTransform(j, count, rotateCopies, axis != nullptr ? *axis : noAxis, clone, record);
      } else if (stepRecord != nullptr) {
        GetCopyStepTransform(j, *stepRecord, record);
      } else {
        record = MoveRecord({0.0, 0.0, 0.0});
      }
      ApplyNumericTransform(record);
      clone->SetLayer(mCurrentLayer);
      // Marked once more because transforming the clone saves it for undo, which changes the state
      // set above. Undo must remove the copy, not merely return it to its place.
      clone->SetUndoState(kCvObjCreated);
      if (CvPending()) return;
    }
  }
  SetAllObjectsSelected(false);
  for (CvMObject* object : kept) object->SetSelected(true);
}

// ---------------------------------------------------------------------------
// Arrangement along a direction

void CvMDocObj::Arrange(int type, const CvVec3& direction) {
  // Selected objects take precedence. Vertices inside meshes are arranged only if no whole object
  // is selected.
  if (HasSelectedObject()) {
    ArrangeSelectedObjects(type, direction);
    return;
  }
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  if (meshes.mCount > 0) ArrangeSelectedVertices(type, direction);
}

void CvMDocObj::ArrangeSelectedObjects(int type, const CvVec3& direction) {
  CvArray<CvMObject*> objects(8);
  GetSelectedObjects(objects);
  if (CvPending() || objects.mCount < 2) return;
  const CvVec3 v = direction;
  std::vector<ArrangeItem> items;
  items.reserve(static_cast<size_t>(objects.mCount));
  for (CvMObject* object : objects) {
    CvMatrix world;
    GetWorldTransform(object, &world, nullptr);
    CvBox local;
    object->GetBoundingBox(local);
    ArrangeItem item;
    const CvVec3 origin{0.0, 0.0, 0.0};
    CvMatrixTransformPoint(&world, &origin, &item.reference);
    // An object with an empty box, such as one without geometry, takes part as a single point at
    // its origin.
    item.low = item.high = Dot(item.reference, v);
    if (local.mEmpty == 0) {
      CvVec3 corners[8];
      CvBoxCorners(&local, corners);
      for (int k = 0; k < 8; ++k) {
        CvVec3 w;
        CvMatrixTransformPoint(&world, &corners[k], &w);
        const double along = Dot(w, v);
        // The first corner overwrites the origin's value instead of being compared with it, so an
        // origin outside the object does not widen its extent. The corners are projected in world
        // space, so the object's rotation counts.
        if (k == 0 || along < item.low) item.low = along;
        if (k == 0 || along > item.high) item.high = along;
      }
    }
    items.push_back(item);
  }
  // The moves are worked out from the starting positions before one of them is applied. Moving
  // objects in between would change the mean and the outer edges for those that follow.
  const std::vector<CvVec3> moves = ArrangeMoves(type, v, items);
  for (int i = 0; i < objects.mCount; ++i) {
    // The transform acts on the selection, so objects are selected one at a time. The original
    // selection is put back after the loop, even when it stopped on an error.
    SetAllObjectsSelected(false);
    objects[i]->SetSelected(true);
    ApplyNumericTransform(MoveRecord(moves[static_cast<size_t>(i)]));
    if (CvPending()) break;
  }
  for (CvMObject* object : objects) object->SetSelected(true);
}

void CvMDocObj::ArrangeSelectedVertices(int type, const CvVec3& direction) {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  struct Ring {
    CvMMeshObj* mesh;
    CvMVertex* vertex;
  };
  std::vector<Ring> rings;
  std::vector<ArrangeItem> items;
  // Gathers one item for each ring that ForSelectedRings reports, kept in step with rings so that
  // the same index gives the vertex and its move. Positions are taken to world space, letting
  // vertices from different meshes be arranged together.
  const bool gathered = ForSelectedRings(meshes, [&](CvMMeshObj* mesh, CvArray<CvMVertex*>& found) {
    CvMatrix world;
    GetWorldTransform(mesh, &world, nullptr);
    for (CvMVertex* vertex : found) {
      ArrangeItem item;
      CvMatrixTransformPoint(&world, &vertex->mPos, &item.reference);
      item.low = item.high = Dot(item.reference, direction);
      items.push_back(item);
      rings.push_back({mesh, vertex});
    }
    return true;
  });
  if (!gathered) return;
  const std::vector<CvVec3> moves = ArrangeMoves(type, direction, items);
  for (size_t i = 0; i < rings.size(); ++i) {
    CvMatrix inverse;
    GetWorldTransform(rings[i].mesh, nullptr, &inverse);
    CvVec3 local;
    // The move is a world direction but vertices are stored in mesh space. It is converted as a
    // vector, so the mesh's position does not enter into it, while its rotation and scale do.
    CvMatrixTransformVector(&inverse, &moves[i], &local);
    CvMVertex* vertex = rings[i].vertex;
    // The undo copies must be taken while the ring still has its old position.
    vertex->SaveRingUndoCopies();
    if (CvPending()) return;
    vertex->SetRingPosition(Add(vertex->mPos, local));
    rings[i].mesh->InvalidateGeometry();
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Placing, units, the symmetric constraint

void CvMDocObj::PlaceSelectedOnPoint(const CvVec3& point) {
  CvBox box;
  GetSelectedObjectsBox(box);
  if (CvFailed() || box.mEmpty != 0) return;
  // The middle of the box's underside goes to the point. A box from (0,2,0) to (4,6,2) has it at
  // (2,2,1), so the objects stand on the point instead of being centred on it.
  const CvVec3 bottom{0.5 * (box.mMin.x + box.mMax.x), box.mMin.y, 0.5 * (box.mMin.z + box.mMax.z)};
  MoveSelectedObjectsBy(Sub(point, bottom), nullptr);
  if (CvPending()) return;
  for (int i = 1; i < mChildren.mCount; ++i) {
    // Marks the selected objects as created by this command, so undo takes them away rather than
    // moving them back. The selection is therefore expected to consist of newly made objects.
    if (mChildren[i]->IsSelected()) mChildren[i]->SetUndoState(kCvObjCreated);
  }
}

double CvMDocObj::SetLengthUnit(int unit) {
  // The factor compares the new unit with the current one, so it must be computed before
  // mLengthUnit changes. Going from a unit factor of 1 to one of 0.1 scales the objects by 0.1.
  const double factor = GetUnitFactor(unit) / GetUnitFactor(mLengthUnit);
  // The unit is part of the command's undo step: no commit of its own.
  mLengthUnit = unit;
  ScaleObjects(factor, false, false, true);
  return factor;
}

// Kind 1 limits the rotation, 2 the position and 0 both. Turning through b and moving in y and z
// keep a symmetric object symmetric about x = 0, so only a, c and position.x are cleared.
bool CvMDocObj::ConstrainSymmetricTransform(CvMatrix& matrix, int kind) {
  double a, b, c;
  CvVec3 scale, position;
  CvMatrixDecompose(&matrix, &a, &b, &c, &scale, &position);
  bool cleared = false;
  if ((kind == 0 || kind == 1) && (std::fabs(a) > 1e-8 || std::fabs(c) > 1e-8)) {
    a = c = 0.0;
    cleared = true;
  }
  if ((kind == 0 || kind == 2) && std::fabs(position.x) > 1e-8) {
    position.x = 0.0;
    cleared = true;
  }
  // The matrix is rebuilt only when something was cleared, so one that already complies keeps its
  // exact values. The result tells the caller whether the transform was limited.
  if (cleared) CvMatrixCompose(a, b, c, &scale, &position, nullptr, &matrix);
  return cleared;
}

// ---------------------------------------------------------------------------
// Dropping against the grid and the neighbours

void CvMDocObj::AlignSelectedObjects(int axis) {
  // Axis 2 drops the objects downward, while 1 and 3 push them toward the positive edge of the
  // grid along x and z. Other values do nothing.
  if (axis < 1 || axis > 3) return;
  SaveChildTransforms();
  if (CvPending()) return;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  std::vector<CvBox> selectedBoxes;
  for (CvMObject* object : selected) {
    CvBox b;
    GetObjectWorldBox(object, b);
    // Empty boxes are stored as well, because the index links each box to the object at the same
    // place in selected.
    selectedBoxes.push_back(b);
  }
  // Obstacles: the other meshes, unless already touching the selection.
  std::vector<CvBox> obstacles;
  for (CvMObject* object : meshes) {
    if (GetTopLevelObject(object)->IsSelected()) continue;
    CvBox b;
    GetObjectWorldBox(object, b);
    if (b.mEmpty != 0) continue;
    bool touching = false;
    // Something already touching the selection cannot stop it. With those left out, an obstacle
    // that meets the stretched box below must lie in the path ahead of the object and not beside
    // it.
    for (const CvBox& s : selectedBoxes) touching = touching || (s.mEmpty == 0 && BoxesMeet(s, b));
    if (!touching) obstacles.push_back(b);
  }
  CvVec3 half;
  GetGridHalfSize(half);
  for (size_t i = 0; i < selectedBoxes.size(); ++i) {
    const CvBox& box = selectedBoxes[i];
    if (box.mEmpty != 0) continue;
    CvVec3 move{0.0, 0.0, 0.0};
    if (axis == 2) {
      // The box is stretched down to the ground to find what lies under it, and the highest top
      // wins. With its underside at 50 and an obstacle top at 20 the move is -30. An object
      // reaching below the ground is raised to 0 without looking for obstacles.
      double target = 0.0;
      if (box.mMin.y >= 0.0) {
        CvBox stretched = box;
        stretched.mMin.y = 0.0;
        for (const CvBox& o : obstacles) {
          if (BoxesMeet(stretched, o) && o.mMax.y > target) target = o.mMax.y;
        }
      }
      move.y = target - box.mMin.y;
    } else {
      const bool alongX = axis == 1;
      const double limit = alongX ? half.x : half.z;
      const double high = alongX ? box.mMax.x : box.mMax.z;
      // Works toward the positive edge in the same way, stopping at the nearest obstacle face.
      // With the edge at 100, the object's high side at 30 and an obstacle starting at 70, the
      // move is 40. An object beyond the edge, at 120, is pulled back by 20.
      double target = limit;
      if (high <= limit) {
        CvBox stretched = box;
        (alongX ? stretched.mMax.x : stretched.mMax.z) = limit;
        for (const CvBox& o : obstacles) {
          const double low = alongX ? o.mMin.x : o.mMin.z;
          if (BoxesMeet(stretched, o) && low < target) target = low;
        }
      }
      (alongX ? move.x : move.z) = target - high;
    }
    CvMatrix t;
    selected[static_cast<int>(i)]->GetTransform(t);
    CvMatrixTranslateAfter(&t, &move, &t);
    selected[static_cast<int>(i)]->SetTransform(t);
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Pivots and the selection box

void CvMDocObj::SymmetricPaste() {
  const CvVec3 inPlace{0.0, 0.0, 0.0};
  // A zero offset pastes the objects where they were copied from, so mirroring afterwards reflects
  // them from their true position.
  PasteObjects(&inPlace);
  if (CvFailed()) return;
  MaterializeMirror(true);
  if (CvFailed()) return;
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  CvBox all;
  all.mEmpty = 1;
  for (CvMObject* object : selected) {
    CvBox b;
    object->GetWorldBounds(b);
    CvBoxUnion(&all, &b, &all);
  }
  if (all.mEmpty != 0) return;
  int style = 0, divisions = 1, subdivisions = 0;
  double size = 0.0;
  GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  // Half of one main grid division, used as the gap to x = 0. With size 200 and 10 divisions it is
  // 10, so objects whose right edge is at 35 move by -45 and end at -10. Subdivisions do not count
  // here.
  const double half = size * 0.5 / std::max(divisions, 1);
  MoveSelectedObjects(CvVec3{-all.mMax.x - half, 0.0, 0.0});
  // Every selected object was made by this command; moving saved them for
  // undo, and undo must take them away again.
  for (CvMObject* object : selected) object->SetUndoState(kCvObjCreated);
}

void CvMDocObj::CentreObjectAxis() {
  // Collects one box over the whole selection, so that its targets receive a common pivot.
  // Selected objects contribute their box corners; selected mesh parts contribute the centre of
  // each mesh's selected region, and the pivot then goes to the top-level object that holds the
  // mesh.
  CvBox box;
  box.mEmpty = 1;
  CvArray<CvMObject*> targets(8);
  if (HasSelectedObject()) {
    GetSelectedObjects(targets);
    if (CvPending()) return;
    for (CvMObject* object : targets) {
      CvBox b;
      GetObjectWorldBox(object, b);
      if (b.mEmpty != 0) continue;
      CvVec3 corners[8];
      CvBoxCorners(&b, corners);
      for (const CvVec3& c : corners) ExtendBox(box, c);
    }
  } else {
    CvArray<CvMObject*> meshes(8);
    CollectMeshesWithSelection(0, meshes);
    if (CvPending()) return;
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      CvVec3 centre;
      mesh->RegionCentre(&centre);
      CvMatrix world;
      GetWorldTransform(mesh, &world, nullptr);
      CvVec3 w;
      CvMatrixTransformPoint(&world, &centre, &w);
      ExtendBox(box, w);
      if (!AddOrFail(targets, GetTopLevelObject(mesh))) return;
    }
  }
  if (box.mEmpty != 0) return;
  CvVec3 centre{0.5 * (box.mMin.x + box.mMax.x), 0.5 * (box.mMin.y + box.mMax.y), 0.5 * (box.mMin.z + box.mMax.z)};
  if (IsSymmetric()) {
    for (CvMObject* object : targets) {
      // A single symmetric target puts the pivot on the plane x = 0 for all of them, because they
      // share one centre.
      if (object->IsSymmetric()) centre.x = 0.0;
    }
  }
  for (CvMObject* object : targets) {
    object->SetPivot(centre);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMDocObj::ResetSelectionBoxAngle() {
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    child->SaveForUndo();
    // The world transform is read before the child changes. It is then worked into the vertices or
    // the group's members and the child's own transform becomes identity, so the shape stays in
    // place while its box lines up with the axes.
    CvMatrix world;
    GetWorldTransform(child, &world, nullptr);
    if (CvMMeshObj* mesh = AsMesh(child)) {
      mesh->BeginEdit();
      if (CvPending()) return;
      mesh->BackupAllForEdit();
      if (CvPending()) return;
      mesh->TransformVertices(world);
      mesh->InvalidateGeometry();
    } else if (IsGroupKind(child)) {
      CvMGroupObj* group = static_cast<CvMGroupObj*>(child);
      for (CvMObject* inner : group->mChildren) {
        inner->SaveForUndo();
        CvMatrix t;
        inner->GetTransform(t);
        // Each member takes over the group's transform on top of its own, which makes up for the
        // group's becoming identity below.
        CvMatrixMultiply(&world, &t, &t);  // its own transform, then W
        inner->SetTransform(t);
      }
    }
    if (CvPending()) return;
    CvMatrix identity;
    CvMatrixIdentity(&identity);
    child->SetTransform(identity);
    CvBox local;
    child->GetBoundingBox(local);
    if (local.mEmpty != 0) continue;
    // The child's transform is now identity, so the centre of its local box can be passed on as
    // the pivot without converting it.
    CvVec3 centre{0.5 * (local.mMin.x + local.mMax.x), 0.5 * (local.mMin.y + local.mMax.y),
                  0.5 * (local.mMin.z + local.mMax.z)};
    if (child->IsSymmetric()) centre.x = 0.0;
    child->SetPivot(centre);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Moving and turning by picked points and elements

namespace {

// A picked line's direction or face's normal in world space, unit length.
CvVec3 PickedDirection(CvMDocObj* scene, CvMObject* object, CvMLine* line, CvMFace* face) {
  CvVec3 d{0.0, 0.0, 0.0};
  // A line takes precedence over a face. Converting as a vector leaves out the object's position,
  // and the scale it may bring in is removed by Unit.
  if (line != nullptr) {
    d = Sub(line->mV1->mPos, line->mV0->mPos);
  } else if (face != nullptr) {
    d = face->GetNormal();
  }
  CvMatrix world;
  scene->GetWorldTransform(object, &world, nullptr);
  CvVec3 w;
  CvMatrixTransformVector(&world, &d, &w);
  return cvm::Unit(w);
}

// For a face: the direction in the plane of both picks, across its normal.
CvVec3 AcrossDirection(const CvVec3& d, const CvVec3& other) {
  // Crossing twice gives a direction at right angles to d in the plane that d and other span.
  // Parallel picks span no plane, so a substitute vector is used: for d = (0,1,0) it is (2,1,0),
  // and the result is (0,0,-1).
  CvVec3 c = cvm::Cross(d, other);
  if (std::sqrt(cvm::Len2(c)) < 1e-8) c = {2.0 - d.x, 2.0 - d.y, d.z};
  return cvm::Unit(cvm::Cross(d, c));
}

}  // namespace

void CvMDocObj::AlignObjectToElement(CvMObject* objectA, CvMLine* lineA, CvMFace* faceA, int /*ignored*/,
                                     CvMObject* objectB, CvMLine* lineB, CvMFace* faceB, const CvVec3& pivot,
                                     CvMatrix& matrix) {
  const CvVec3 dA = PickedDirection(this, objectA, lineA, faceA);
  const CvVec3 dB = PickedDirection(this, objectB, lineB, faceB);
  // A line is represented by its own direction and a face by one lying in its plane. Turning qA
  // onto qB therefore makes two lines parallel, two faces parallel, or a line parallel to a face.
  CvVec3 qA = lineA != nullptr ? dA : AcrossDirection(dA, dB);
  const CvVec3 qB = lineB != nullptr ? dB : AcrossDirection(dB, dA);
  // Reversing qA when the two point apart keeps the turn at 90 degrees or less, which is also the
  // range in which the arcsine below gives the right angle.
  if (Dot(qA, qB) < 0.0) qA = Scale(qA, -1.0);
  const CvVec3 axis = cvm::Cross(qA, qB);
  const double s = std::sqrt(cvm::Len2(axis));
  // The length of the cross product is the sine of the angle. Up to 0.01, about 0.57 degrees, the
  // picks count as aligned and the matrix is left alone, which also avoids an axis of almost no
  // length.
  if (s <= 0.01) return;
  const CvVec3 unitAxis = cvm::Unit(axis);
  const CvVec3 back{-pivot.x, -pivot.y, -pivot.z};
  // Built backwards, each step acting before the ones so far: to the
  // pivot, the turn, back.
  CvMatrix m;
  CvMatrixIdentity(&m);
  CvMatrixTranslateBefore(&m, &pivot, &m);
  CvMatrixRotateAxis(&m, std::fabs(std::asin(std::min(s, 1.0))), &unitAxis, &m);
  CvMatrixTranslateBefore(&m, &back, &m);
  CvMatrixMultiply(&m, &matrix, &matrix);  // the matrix, then the turn
}

void CvMDocObj::MoveObjectByPoints(CvMObject* objectA, bool noAlign, CvMLine* lineA, CvMFace* faceA,
                                   const CvVec3& pointA, CvMObject* objectB, bool noAlign2, CvMLine* lineB,
                                   CvMFace* faceB, const CvVec3& pointB) {
  CvMObject* top = GetTopLevelObject(objectA);
  top->SaveForUndo();
  CvMatrix t;
  top->GetTransform(t);
  const CvVec3 move = Sub(pointB, pointA);
  // The move comes first and brings pointA onto pointB. The turn then uses pointB as its pivot, so
  // the two points remain together.
  CvMatrixTranslateAfter(&t, &move, &t);
  const bool pickedA = lineA != nullptr || faceA != nullptr;
  const bool pickedB = lineB != nullptr || faceB != nullptr;
  if (!noAlign && !noAlign2 && pickedA && pickedB) {
    AlignObjectToElement(objectA, lineA, faceA, 0, objectB, lineB, faceB, pointB, t);
  }
  // A symmetric object in a symmetric document may not leave its plane or tilt out of it. The beep
  // tells the user that the picked points were not fully met.
  if (IsSymmetric() && top->IsSymmetric() && ConstrainSymmetricTransform(t, 0)) CvBeep();
  top->SetTransform(t);
  InvalidateGeometry();
}

void CvMDocObj::AlignWithinObject(CvMMeshObj* mesh, CvMVertex* vertex, CvMLine* line, CvMFace* face,
                                  const CvVec3& pointA, CvMObject* objectB, bool noAlign, CvMLine* lineB,
                                  CvMFace* faceB, const CvVec3& pointB) {
  mesh->BeginEdit();
  if (CvPending()) return;
  // m describes the change in world space, as the picked points are given there. It is brought
  // into the mesh's own space further down.
  CvMatrix m;
  CvMatrixIdentity(&m);
  const CvVec3 move = Sub(pointB, pointA);
  CvMatrixTranslateAfter(&m, &move, &m);
  CvMVertex* moving[4] = {};
  int count = 0;
  if (vertex != nullptr) {
    moving[count++] = vertex;
  } else if (line != nullptr) {
    moving[count++] = line->mV0;
    moving[count++] = line->mV1;
  } else {
    CV_ASSERT(face != nullptr);
    CvMLine* lines[5];
    count = GetFacePolygon(face, nullptr, lines, moving);
  }
  // A single vertex has no direction to align, so it is only moved.
  if (vertex == nullptr && !noAlign) {
    AlignObjectToElement(mesh, line, face, 0, objectB, lineB, faceB, pointB, m);
  }
  // Vertices of a vertex group take their whole group along.
  std::vector<CvMGroup*> roots;
  for (int i = 0; i < count; ++i) {
    if (moving[i]->Group() != nullptr) roots.push_back(moving[i]->Group()->FindRoot());
  }
  CvArray<CvMVertex*> vertices(8);
  if (roots.empty()) {
    for (int i = 0; i < count; ++i) {
      if (!vertices.Add(moving[i])) return CvOutOfMemory();
    }
  } else {
    // One pass over the mesh's vertices adds each at most once, even if it is both picked and in a
    // group. Groups are compared by root, so picking a member of a nested group brings in
    // everything under the outermost one.
    for (CvMVertex* v : *mesh->mVertices) {
      const bool inGroup =
          v->Group() != nullptr && std::find(roots.begin(), roots.end(), v->Group()->FindRoot()) != roots.end();
      const bool picked = std::find(moving, moving + count, v) != moving + count;
      if ((inGroup || picked) && !vertices.Add(v)) return CvOutOfMemory();
    }
  }
  CvMatrix world, inverse, whole;
  GetWorldTransform(mesh, &world, &inverse);
  CvMatrixMultiply(&m, &world, &whole);     // to the world, then the move
  CvMatrixMultiply(&inverse, &whole, &whole);  // and back into the mesh
  mesh->NextMark();
  const int64_t mark = mesh->mMarkCounter;
  for (CvMVertex* v : vertices) {
    // Setting a position moves the whole ring, and the list may hold several vertices of one ring.
    // The mark keeps the second from transforming the already moved position again.
    if (v->mMark == mark) continue;
    CvVec3 p;
    CvMatrixTransformPoint(&whole, &v->mPos, &p);
    v->SaveRingUndoCopies();
    if (CvPending()) return;
    v->SetRingPosition(p);
    v->MarkRing(mark);
  }
  mesh->InvalidateGeometry();
  InvalidateGeometry();
}

void CvMDocObj::MoveOrAlignByPoints(CvMObject* objectA, CvMVertex* vertexA, CvMLine* lineA, CvMFace* faceA,
                                    const CvVec3& pointA, CvMObject* objectB, bool noAlign, CvMLine* lineB,
                                    CvMFace* faceB, const CvVec3& pointB) {
  CvMMeshObj* mesh = AsMesh(objectA);
  // Picks inside the same top-level object move only the picked part of the mesh, since moving the
  // whole object would carry the target along. In other cases the whole top-level object moves.
  if (mesh != nullptr && GetTopLevelObject(objectA) == GetTopLevelObject(objectB)) {
    AlignWithinObject(mesh, vertexA, lineA, faceA, pointA, objectB, noAlign, lineB, faceB, pointB);
    return;
  }
  // Here a picked vertex matters only through pointA. The second switch is passed as false, so
  // noAlign alone decides whether the object is turned.
  MoveObjectByPoints(objectA, noAlign, lineA, faceA, pointA, objectB, false, lineB, faceB, pointB);
}
