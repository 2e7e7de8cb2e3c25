// Numeric transform of the selection: the values the numeric windows show
// (position, angles, size, box, unit), their apply to whole objects or to
// selected vertices, and the record of the numeric input window (move,
// rotation about a pivot, scale) with the operations it is made of.
#include <cmath>

#include "anim/CvMAnim.h"
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvPrefs.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;

namespace {

// Decomposed angles are in radians, while CvMNumericTransform holds degrees; these factors convert
// between the two.
constexpr double kDegPerRad = 57.29577951308239;
constexpr double kRadPerDeg = 0.017453292519943278;

// Whether the scene's animation forbids edits of the class (0 creating or
// deleting, 1 shaping, 2 posing): only while animation objects exist, and
// as the preference mAnimToolLevel allows (3 every class, 2 classes 1 and
// 2, 1 class 2 only, otherwise none).
bool EditRestricted(CvMDocObj* scene, int kind) {
  if (scene->mAnim == nullptr || scene->mAnim->GetObjects().mCount == 0) return false;
  // Without preferences the level is 0, which forbids each class as soon as animation objects
  // exist.
  const int level = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mAnimToolLevel : 0;
  switch (level) {
    case 3: return false;
    case 2: return kind < 1;
    case 1: return kind < 2;
    default: return true;
  }
}

double Length(const CvVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Gives `child` the transform t, saved for undo first; with `freeze` its
// scale then goes into its shape. False when that leaves an error pending.
bool SetTransformForUndo(CvMObject* child, const CvMatrix& t, bool freeze) {
  child->SaveForUndo();
  child->SetTransform(t);
  if (!freeze) return true;
  child->FreezeScale();
  return !CvPending();
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading and applying the numeric values

void CvMDocObj::GetNumericTransform(CvMNumericTransform& out, int* outFlag) {
  // With an object selected the values describe whole objects, otherwise the selected vertices.
  // outFlag ends as 0 for objects and on the early returns, and as 1 for vertices.
  const bool objectMode = HasSelectedObject();
  CvArray<CvMObject*> meshes(8);
  if (objectMode) {
    CollectSelectedMeshes(meshes);
  } else {
    CollectMeshesWithSelection(0, meshes);
  }
  // Reset before the error check, so a caller that gets an early return still finds defaults and
  // the unit, not values from an earlier call.
  out = CvMNumericTransform{};
  *outFlag = 0;
  out.mUnit = static_cast<double>(mLengthUnit);
  if (CvPending()) return;

  CvBox box;
  box.mEmpty = 1;
  bool anyVertices = false;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    if (mesh->mVertices == nullptr || mesh->mVertices->mCount == 0) continue;
    anyVertices = true;
    CvMatrix world;
    GetWorldTransform(mesh, &world, nullptr);
    for (CvMVertex* v : *mesh->mVertices) {
      // Whole objects measure all their vertices; in vertex mode only the selected ones count. Box
      // and size are in world space, so a turned mesh is measured along the world axes.
      if (!objectMode && (v->mFlags & kCvVtxSelected) == 0) continue;
      CvVec3 w;
      CvMatrixTransformPoint(&world, &v->mPos, &w);
      ExtendBox(box, w);
    }
  }
  if (!anyVertices) return;
  // The box can still be empty here, when the meshes have vertices but none passed the selection
  // test; size and box then keep their defaults.
  if (box.mEmpty == 0) {
    out.mSize[0] = box.mMax.x - box.mMin.x;
    out.mSize[1] = box.mMax.y - box.mMin.y;
    out.mSize[2] = box.mMax.z - box.mMin.z;
    const double values[6] = {box.mMin.x, box.mMin.y, box.mMin.z, box.mMax.x, box.mMax.y, box.mMax.z};
    for (int i = 0; i < 6; ++i) out.mBox[i] = values[i];
  }

  if (objectMode) {
    // The reference object: the one selected first.
    CvMObject* reference = nullptr;
    // Child 0 is passed over, here as in the other loops over mChildren.
    for (int i = 1; i < mChildren.mCount; ++i) {
      CvMObject* child = mChildren[i];
      if (!child->IsSelected()) continue;
      // A smaller select time means selected earlier; on a tie the child that comes first in
      // mChildren stays the reference.
      if (reference == nullptr || child->GetSelectTime() < reference->GetSelectTime()) reference = child;
    }
    CV_ASSERT(reference != nullptr);
    CvMatrix t;
    reference->GetTransform(t);
    double a, b, c;
    CvVec3 scale, translation;
    CvMatrixDecompose(&t, &a, &b, &c, &scale, &translation);
    out.mPosition[0] = translation.x;
    out.mPosition[1] = translation.y;
    out.mPosition[2] = translation.z;
    out.mAngles[0] = a * kDegPerRad;
    out.mAngles[1] = b * kDegPerRad;
    out.mAngles[2] = c * kDegPerRad;
    *outFlag = 0;
    return;
  }
  CvVec3 centre;
  GetSelectedVerticesCentre(centre);
  out.mPosition[0] = centre.x;
  out.mPosition[1] = centre.y;
  out.mPosition[2] = centre.z;
  *outFlag = 1;
}

// Reads the record as changes, not as the absolute values GetNumericTransform fills in: the
// position is added, the angles are added in degrees, and the sizes are percentages of the current
// scale. With only vertices selected, just the position is used, as a world space offset.
void CvMDocObj::ApplyNumericTransform(const CvMNumericTransform& record) {
  if (!HasSelectedObject()) {
    MoveSelectedVertices({record.mPosition[0], record.mPosition[1], record.mPosition[2]}, true);
    return;
  }
  const bool restricted = EditRestricted(this, 0);
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    CvMatrix m;
    child->GetTransform(m);
    double a, b, c;
    CvVec3 s, t;
    CvMatrixDecompose(&m, &a, &b, &c, &s, &t);
    const bool symmetric = child->IsSymmetric();
    // A symmetric child keeps its x position and the angles a and c; of the angles only b may
    // change.
    if (!symmetric) {
      t.x += record.mPosition[0];
      // In a symmetric document the other children must not cross to positive x: one at -2 moved
      // by 3 stops at 0, not 1.
      if (IsSymmetric() && t.x > 0.0) t.x = 0.0;
    }
    t.y += record.mPosition[1];
    t.z += record.mPosition[2];
    if (!symmetric) {
      a += record.mAngles[0] * kRadPerDeg;
      c += record.mAngles[2] * kRadPerDeg;
    }
    b += record.mAngles[1] * kRadPerDeg;
    // A size of 100 keeps the scale and 150 turns a scale of 2 into 3.
    s = {s.x * record.mSize[0] * 0.01, s.y * record.mSize[1] * 0.01, s.z * record.mSize[2] * 0.01};
    // Catches only a scale that vanishes on all three axes together; a single zero component
    // passes. An all zero scale would make a matrix without an inverse and lose the orientation.
    if (Length(s) < 1e-8) s = {1e-8, 1e-8, 1e-8};
    CvMatrix rebuilt;
    CvMatrixCompose(a, b, c, &s, &t, nullptr, &rebuilt);
    // Under an animation restriction the scale stays in the transform and the shape is untouched.
    // An error ends the loop with the earlier children already changed.
    if (!SetTransformForUndo(child, rebuilt, !restricted)) return;
  }
  InvalidateGeometry();
}

namespace {

// Deforms a bound bone object again after its vertices moved, so that its
// skin follows the joints.
void RebindBone(CvMMeshObj* mesh) {
  if (!mesh->IsBoneObj()) return;
  auto* bone = static_cast<CvMBoneObj*>(mesh);
  if (!bone->IsBound()) return;
  // Deform has to succeed before the skin is refreshed, hence the check for an error between the
  // two.
  bone->Deform(1);
  if (CvPending()) return;
  bone->RefreshSkin();
}

}  // namespace

// Moves by a world space vector. `rebind` also deforms bound bone objects again, once all the
// rings of the mesh are in place.
void CvMDocObj::MoveSelectedVertices(const CvVec3& vector, bool rebind) {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  const bool done = ForSelectedRings(meshes, [&](CvMMeshObj* mesh, CvArray<CvMVertex*>& rings) {
    CvMatrix inverse;
    GetWorldTransform(mesh, nullptr, &inverse);
    CvVec3 local;
    // Converted as a direction, so the mesh's own position does not enter: only its rotation and
    // scale change the vector.
    CvMatrixTransformVector(&inverse, &vector, &local);
    for (CvMVertex* v : rings) {
      // The undo copies must hold the old position, so they are made before SetRingPosition, and
      // an error there stops the edit before this ring moves.
      v->SaveRingUndoCopies();
      if (CvPending()) return false;
      v->SetRingPosition({v->mPos.x + local.x, v->mPos.y + local.y, v->mPos.z + local.z});
    }
    mesh->InvalidateGeometry();
    if (rebind) RebindBone(mesh);
    return !CvPending();
  });
  if (!done) return;
  InvalidateGeometry();
}

void CvMDocObj::ScaleSelectedObjects(double sx, double sy, double sz) {
  const bool restricted = EditRestricted(this, 0);
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    child->SaveForUndo();
    CvMatrix t;
    child->GetTransform(t);
    // The scale acts before the existing transform, so it runs along the object's own axes and
    // leaves its position alone, unlike ScaleSelectedObjectsAbout, which scales afterwards and
    // about a centre.
    CvMatrixScaleBefore(&t, sx, sy, sz, &t);
    child->SetTransform(t);
    if (!restricted) {
      child->FreezeScale();
      if (CvPending()) return;
    }
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// The numeric input window's record

int CvMDocObj::ApplyTransformRecord(const double* r) {
  // The array needs at least 23 values: move at 0 to 2, angles at 3 to 5, scale factors at 6 to 8,
  // pivot at 16 to 18, previous angles at 19 to 21 and the mode at 22. Entries 9 to 15 are not
  // read.
  const CvVec3 move{r[0], r[1], r[2]};
  const CvVec3 angles{r[3], r[4], r[5]};
  CvVec3 scale{r[6], r[7], r[8]};
  const CvVec3 pivot{r[16], r[17], r[18]};
  const CvVec3 previous{r[19], r[20], r[21]};
  // Zero counts as absolute; only a negative value makes the previous angles be undone.
  const bool absolute = r[22] >= 0.0;
  if (Length(scale) < 1e-8) scale = {1e-8, 1e-8, 1e-8};
  // Checked before anything is changed, so -1 means the scene is as it was.
  if (!CanTransformWithGroups(scale)) return -1;
  if (HasSelectedObject()) {
    TransformObjectsAndCopy(move, scale, pivot, angles, previous, absolute);
  } else {
    TransformElementsAndCopy(move, scale, pivot, angles);
  }
  return 0;
}

// Refuses a scale whose x and y differ while a selected group contains bones. Factors (2, 2, 1)
// pass without a look at the groups; (1, 2, 2) fail if such a group is selected. With no object
// selected the answer is true.
bool CvMDocObj::CanTransformWithGroups(const CvVec3& scale) {
  if (std::fabs(scale.x - scale.y) < 1e-8) return true;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected() || !IsGroupKind(child)) continue;
    if (static_cast<CvMGroupObj*>(child)->ContainsBones(false)) return false;
  }
  return true;
}

// Rotation and scaling share one pivot, given for the objects where they stand now, so the move
// comes last; moving first would shift them away from that pivot. Each step starts only if the one
// before left no error pending.
void CvMDocObj::TransformObjectsAndCopy(const CvVec3& move, const CvVec3& scale, const CvVec3& pivot,
                                        const CvVec3& angles, const CvVec3& previous, bool absolute) {
  TransformSelectedObjects(pivot, angles.x, angles.y, angles.z, previous.x, previous.y, previous.z, absolute);
  if (CvPending()) return;
  TransformSelectedVerticesEx(pivot, scale, false, true, nullptr);
  if (CvPending()) return;
  MoveSelectedObjectsBy(move, nullptr);
}

// The same order for selected vertices. There are no previous angles here: the rotation is applied
// in full to where the vertices are now.
void CvMDocObj::TransformElementsAndCopy(const CvVec3& move, const CvVec3& scale, const CvVec3& pivot,
                                         const CvVec3& angles) {
  TransformSelectedVertices(pivot, angles.x, angles.y, angles.z, true);
  if (CvPending()) return;
  TransformSelectedVerticesEx(pivot, scale, true, true, nullptr);
  if (CvPending()) return;
  MoveSelectedVertices(move, true);
}

void CvMDocObj::TransformSelectedObjects(const CvVec3& pivot, double a, double b, double c, double d, double e,
                                         double f, bool absolute) {
  const bool restricted = EditRestricted(this, 0);
  bool corrected = false;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    CvMatrix t;
    child->GetTransform(t);
    double oa, ob, oc;
    CvVec3 scale, position;
    CvMatrixDecompose(&t, &oa, &ob, &oc, &scale, &position);
    // Each step acts on the point before the ones built so far: the
    // object's frame is carried to the pivot, the old angles are undone
    // (unless absolute), the new ones turn it, and it is carried back.
    const CvVec3 toPivot{position.x - pivot.x, position.y - pivot.y, position.z - pivot.z};
    // Example: an object at x = 5 with the pivot at x = 2 has an offset of 3. A half turn about a
    // perpendicular axis takes it to -3, carrying back gives -6, and with the position 5 the
    // object lands at -1, as far from the pivot on the other side.
    const CvVec3 back{-toPivot.x, -toPivot.y, -toPivot.z};
    CvMatrix m;
    CvMatrixIdentity(&m);
    CvMatrixTranslateBefore(&m, &back, &m);
    CvMatrixRotateZ(&m, c, &m);
    CvMatrixRotateX(&m, b, &m);
    CvMatrixRotateY(&m, a, &m);
    // With a previous angle of 0.2 and a new one of 0.5 about a single axis, the object turns by
    // 0.3; in absolute mode it turns by the full 0.5. The undoing runs in the reverse order of the
    // turns, as rotations do not commute.
    if (!absolute) {
      CvMatrixRotateY(&m, -d, &m);
      CvMatrixRotateX(&m, -e, &m);
      CvMatrixRotateZ(&m, -f, &m);
    }
    CvMatrixTranslateBefore(&m, &toPivot, &m);
    CvMatrix rebuilt;
    CvMatrixCompose(oa, ob, oc, &scale, &position, &m, &rebuilt);
    if (IsSymmetric() && child->IsSymmetric()) {
      double na, nb, nc;
      CvVec3 ns, np;
      CvMatrixDecompose(&rebuilt, &na, &nb, &nc, &ns, &np);
      // A symmetric child of a symmetric document may turn only by the angle b, so a and c are
      // dropped. The position is kept even if x is no longer 0; in TransformObjectsAndCopy the
      // move that follows sets it back.
      if (std::fabs(na) > 1e-8 || std::fabs(nc) > 1e-8) {
        CvMatrixCompose(0.0, nb, 0.0, &ns, &np, nullptr, &rebuilt);
        corrected = true;
      }
    }
    if (!SetTransformForUndo(child, rebuilt, !restricted && IsGroupKind(child))) return;
  }
  // One beep after the loop, however many children were corrected.
  if (corrected) CvBeep();
  InvalidateGeometry();
}

// Turns the selected vertices about a world space pivot. One matrix serves all meshes, so each
// vertex goes to world space, is turned, and returns through its own mesh's inverse.
void CvMDocObj::TransformSelectedVertices(const CvVec3& pivot, double a, double b, double c, bool rebind) {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  CvMatrix r;
  CvMatrixIdentity(&r);
  const CvVec3 back{-pivot.x, -pivot.y, -pivot.z};
  // Built backwards, each step acting before the previous ones.
  CvMatrixTranslateBefore(&r, &pivot, &r);
  CvMatrixRotateZ(&r, c, &r);
  CvMatrixRotateX(&r, b, &r);
  CvMatrixRotateY(&r, a, &r);
  CvMatrixTranslateBefore(&r, &back, &r);
  const bool done = ForSelectedRings(meshes, [&](CvMMeshObj* mesh, CvArray<CvMVertex*>& rings) {
    CvMatrix world, inverse;
    GetWorldTransform(mesh, &world, &inverse);
    for (CvMVertex* v : rings) {
      CvVec3 w, turned, local;
      CvMatrixTransformPoint(&world, &v->mPos, &w);
      CvMatrixTransformPoint(&r, &w, &turned);
      CvMatrixTransformPoint(&inverse, &turned, &local);
      v->SaveRingUndoCopies();
      if (CvPending()) return false;
      v->SetRingPosition(local);
    }
    mesh->InvalidateGeometry();
    if (rebind) RebindBone(mesh);
    return !CvPending();
  });
  if (!done) return;
  InvalidateGeometry();
}

// Scales about a world space centre. With elementsOnly the selected rings move; otherwise whole
// selected objects are scaled, through their transforms if the factors are equal and through their
// vertices if not. A given axis makes the vertex path stretch along that axis only, by factors.x.
void CvMDocObj::TransformSelectedVerticesEx(const CvVec3& centre, const CvVec3& factors, bool elementsOnly,
                                            bool rebind, const CvVec3* axis) {
  CvArray<CvMObject*> meshes(8);
  if (elementsOnly) {
    CollectMeshesWithSelection(0, meshes);
  } else {
    // Equal factors fit into an object's transform. Unequal ones along world axes would shear a
    // turned object, which angles, scale and position cannot express, so those go into the
    // vertices.
    if (std::fabs(factors.x - factors.y) < 1e-8 && std::fabs(factors.y - factors.z) < 1e-8 &&
        std::fabs(factors.x - factors.z) < 1e-8) {
      ScaleSelectedObjectsAbout(centre, factors);
      return;
    }
    CollectSelectedMeshes(meshes);
  }
  if (CvPending()) return;
  CvVec3 unitAxis{0.0, 0.0, 0.0};
  if (axis != nullptr) {
    const double n = Length(*axis);
    // An axis of zero length leaves unitAxis at zero, which avoids the division and makes the
    // stretch below leave the vertices where they are.
    if (n > 0.0) unitAxis = {axis->x / n, axis->y / n, axis->z / n};
  }
  CvArray<CvMVertex*> vertices(64);
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BeginEdit();
    if (CvPending()) return;
    vertices.mCount = 0;
    if (elementsOnly) {
      CollectSelectedVertexRings(mesh, vertices);
    } else {
      // One entry per ring: a ring moves as one.
      mesh->NextMark();
      // A new mark value makes marks from earlier passes count as unset. The first vertex met
      // marks its whole ring, so a ring of three gives one entry; a second entry would scale the
      // ring twice.
      const int64_t mark = mesh->mMarkCounter;
      for (CvMVertex* v : *mesh->mVertices) {
        if (v->mMark == mark) continue;
        v->MarkRing(mark);
        if (!vertices.Add(v)) {
          CvOutOfMemory();
          return;
        }
      }
    }
    if (CvPending()) return;
    CvMatrix world, inverse;
    GetWorldTransform(mesh, &world, &inverse);
    for (CvMVertex* v : vertices) {
      CvVec3 w;
      CvMatrixTransformPoint(&world, &v->mPos, &w);
      CvVec3 d{w.x - centre.x, w.y - centre.y, w.z - centre.z};
      if (axis != nullptr) {
        // Only the part of d along the axis grows: with d = (3, 4, 0), the x axis and a factor of
        // 2, `along` is 3 and d becomes (6, 4, 0).
        const double along = (d.x * unitAxis.x + d.y * unitAxis.y + d.z * unitAxis.z) * (factors.x - 1.0);
        d = {d.x + along * unitAxis.x, d.y + along * unitAxis.y, d.z + along * unitAxis.z};
      } else {
        d = {d.x * factors.x, d.y * factors.y, d.z * factors.z};
      }
      const CvVec3 target{centre.x + d.x, centre.y + d.y, centre.z + d.z};
      CvVec3 local;
      CvMatrixTransformPoint(&inverse, &target, &local);
      v->SaveRingUndoCopies();
      if (CvPending()) return;
      v->SetRingPosition(local);
    }
    mesh->InvalidateGeometry();
    if (rebind) {
      RebindBone(mesh);
      if (CvPending()) return;
    }
  }
  InvalidateGeometry();
}

// With `object` given, that child alone moves, selected or not; with null, the selected children
// do.
void CvMDocObj::MoveSelectedObjectsBy(const CvVec3& vector, CvMObject* object) {
  const bool restricted = EditRestricted(this, 0);
  bool corrected = false;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (object != nullptr ? child != object : !child->IsSelected()) continue;
    CvMatrix t;
    child->GetTransform(t);
    double a, b, c;
    CvVec3 scale, position;
    CvMatrixDecompose(&t, &a, &b, &c, &scale, &position);
    position = {position.x + vector.x, position.y + vector.y, position.z + vector.z};
    // A symmetric child of a symmetric document is held at x = 0: moved by (2, 1, 0) from the
    // origin it ends at (0, 1, 0), and a beep reports the correction.
    if (IsSymmetric() && child->IsSymmetric() && position.x != 0.0) {
      position.x = 0.0;
      corrected = true;
    }
    CvMatrix rebuilt;
    CvMatrixCompose(a, b, c, &scale, &position, nullptr, &rebuilt);
    // Only groups have their scale frozen; other children keep it in the transform.
    if (!SetTransformForUndo(child, rebuilt, !restricted && IsGroupKind(child))) return;
  }
  if (corrected) CvBeep();
  InvalidateGeometry();
}

void CvMDocObj::ScaleSelectedObjectsAbout(const CvVec3& centre, const CvVec3& factors) {
  const CvVec3 back{-centre.x, -centre.y, -centre.z};
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    CvMatrix t;
    child->GetTransform(t);
    // These steps act after the object's transform, so position and size change together: with the
    // centre at 10 and a factor of 2, a point at 13 goes to 3, then 6, then 16.
    CvMatrixTranslateAfter(&t, &back, &t);
    CvMatrixScaleAfter(&t, factors.x, factors.y, factors.z, &t);
    CvMatrixTranslateAfter(&t, &centre, &t);
    // Nothing is frozen, so the scale stays in the transform and the result, true without a
    // freeze, needs no check.
    SetTransformForUndo(child, t, false);
  }
  InvalidateGeometry();
}
