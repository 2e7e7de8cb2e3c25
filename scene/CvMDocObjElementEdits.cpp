// Scene-level element edits: each picks its target meshes and applies one
// mesh operation to each of them.
//
// Targets: with some direct child selected, the meshes of the selected
// objects get the whole-object variant; otherwise every mesh with selected
// vertices or lines gets the selection variant. The loop stops at the first
// mesh that leaves the error state set (the command's roll-back undoes the
// meshes already changed); only when every target went through does the
// document take the geometry mark.
//
// Smoothing a bone object moves its skin afterwards (or binds it first).
#include <algorithm>
#include <cmath>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"


namespace {

// The meshes of an operation and whether they get the whole-object variant.
struct Targets {
  CvArray<CvMObject*> mMeshes{16};
  bool mWhole = false;
};

void CollectTargets(CvMDocObj* doc, Targets& out) {
  out.mWhole = doc->HasSelectedObject();
  if (out.mWhole) {
    doc->CollectSelectedMeshes(out.mMeshes);
  } else {
    doc->CollectMeshesWithSelection(0, out.mMeshes);
  }
}

// Each closed loop of the mesh's selected border lines (lines with one
// face) gets a polygon of the material beside it; open chains stay.
void CapBorderLoopsOf(CvMMeshObj* mesh) {
  CvArray<CvMLine*> selected(64);
  mesh->CollectSelected(0, nullptr, &selected, nullptr);
  if (CvPending()) return;
  // The border lines carry `border` until a loop takes them.
  const int64_t border = cvwalk::FreshMark(mesh);
  const int64_t taken = cvwalk::FreshMark(mesh);
  for (CvMLine* l : selected) {
    const int faces = (l->mFaceA != nullptr) + (l->mFaceB != nullptr);
    if (!l->IsDeleted() && faces == 1) l->mMark = border;
  }
  // The other border line at v, or null unless v joins exactly two.
  auto otherAt = [&](CvMLine* from, CvMVertex* v) -> CvMLine* {
    CvMLine* other = nullptr;
    int count = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l->mMark != border) continue;
      ++count;
      if (l != from) other = l;
    }
    return count == 2 ? other : nullptr;
  };
  CvArray<CvMVertex*> loop(16);
  CvArray<CvMLine*> lines(16);
  for (CvMLine* start : selected) {
    if (start->mMark != border) continue;
    loop.mCount = 0;
    lines.mCount = 0;
    CvMVertex* v = start->mV0;
    CvMLine* l = start;
    bool closed = false;
    // Each step takes one marked line, so the walk ends within the count.
    for (int step = 0; step < selected.mCount; ++step) {
      if (!loop.Add(v) || !lines.Add(l)) {
        CvOutOfMemory();
        return;
      }
      CvMVertex* w = l->OtherEnd(v);
      CvMLine* next = otherAt(l, w);
      if (CvPending()) return;
      l->mMark = taken;
      if (w == start->mV0) {
        closed = true;
        break;
      }
      if (next == nullptr) break;
      v = w;
      l = next;
    }
    if (!closed || loop.mCount < 3) continue;
    // The new face lies on the open side of the loop's lines.
    if (!mesh->IsValidPolygonLoop(loop.mCount, loop.mItems)) {
      std::reverse(loop.mItems, loop.mItems + loop.mCount);
      if (!mesh->IsValidPolygonLoop(loop.mCount, loop.mItems)) continue;
    }
    CvMFace* beside = start->mFaceA != nullptr ? start->mFaceA : start->mFaceB;
    mesh->BackupElementsDeep(nullptr, &lines, &loop);
    if (CvPending()) return;
    mesh->MakePolygon(loop.mCount, loop.mItems, beside->mShader, false);
    if (CvFailed()) return;
  }
  mesh->InvalidateGeometry();
}


// Runs `whole` or `selection` on each target in order; answers false when
// one left the error state set. `begin` opens each mesh's edit first.
template <class Whole, class Selection>
bool ForEachTarget(const Targets& t, bool begin, Whole whole, Selection selection) {
  for (CvMObject* object : t.mMeshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    if (begin) {
      mesh->BeginEdit();
      if (CvFailed()) return false;
    }
    if (t.mWhole) {
      whole(mesh);
    } else {
      selection(mesh);
    }
    if (CvFailed()) return false;
  }
  return true;
}

// A world point or direction carried into the mesh's own frame.
CvVec3 ToMeshFrame(CvMDocObj* doc, CvMObject* mesh, const CvVec3& p, bool direction) {
  CvMatrix world;
  CvMatrix inverse;
  doc->GetWorldTransform(mesh, &world, &inverse);
  CvVec3 out;
  if (direction) {
    CvMatrixTransformVector(&inverse, &p, &out);
  } else {
    CvMatrixTransformPoint(&inverse, &p, &out);
  }
  return out;
}

// The mesh's selection of vertices and lines inverted, whole rings of
// linked copies following a selected member.
void InvertMeshSelection(CvMMeshObj* mesh) {
  mesh->InvertVertexLineSelection();
  mesh->SelectLinkedVertices();
  mesh->InvalidateSelectionCache();
}

// A selection command's change of one mesh: inside a command an undo step
// of its own, as the other selection commands are.
void ChangeMeshSelection(CvMDocObj* doc, CvMMeshObj* mesh, void (*change)(CvMMeshObj*, int), int arg) {
  if (doc->IsOperationOpen()) {
    mesh->ChangeSelectionInEdit(change, arg);
  } else {
    change(mesh, arg);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows built on existing mesh operations

void CvMDocObj::SmoothSurface(int strength) {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  if (!ForEachTarget(
          t, false, [&](CvMMeshObj* m) { m->SmoothAll(strength); },
          [&](CvMMeshObj* m) { m->SmoothSelected(strength); })) {
    return;
  }
  InvalidateGeometry();
  // A smoothed bone object moves its skin again, or binds it when it was
  // not bound yet.
  for (CvMObject* m : t.mMeshes) {
    auto* bone = m->IsBoneObj() ? dynamic_cast<CvMBoneObj*>(m) : nullptr;
    if (bone == nullptr) continue;
    if (bone->IsBound()) {
      bone->Deform(1);
      if (CvFailed()) return;
      bone->RefreshSkin();
    } else {
      bone->AutoBind();
    }
    if (CvFailed()) return;
  }
}

void CvMDocObj::ReducePolygons(double ratio) {
  if (ratio < 0.0) return;
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  if (!ForEachTarget(
          t, false, [&](CvMMeshObj* m) { m->ReduceAll(ratio); }, [&](CvMMeshObj* m) { m->ReduceSelected(ratio); })) {
    return;
  }
  InvalidateGeometry();
}

void CvMDocObj::UnifyNormals(const CvVec3* eye) {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  auto oriented = [&](CvMMeshObj* m, bool selectedOnly) {
    const CvVec3 local = ToMeshFrame(this, m, *eye, false);
    m->OrientRegionsTowardEye(selectedOnly, local);
  };
  if (!ForEachTarget(
          t, true,
          [&](CvMMeshObj* m) {
            if (eye == nullptr) {
              m->FlipAllFaces();
            } else {
              oriented(m, false);
            }
          },
          [&](CvMMeshObj* m) {
            if (eye == nullptr) {
              m->FlipSelectedRegions();
            } else {
              oriented(m, true);
            }
          })) {
    return;
  }
  InvalidateGeometry();
}

namespace {

// Sharp (or smooth) lines: the meshes of the selected objects whole, then
// the selected lines of every mesh that has some; with only vertices
// selected anywhere the selected vertices become corners (or lose the
// corner bit and the coarse part of their sharpness rate).
void SetLinesSharpOrSmooth(CvMDocObj* doc, bool sharp) {
  CvArray<CvMObject*> selectedMeshes(16);
  doc->CollectSelectedMeshes(selectedMeshes);
  if (CvPending()) return;
  CvArray<CvMObject*> withSelection(16);
  doc->CollectMeshesWithSelection(0, withSelection);
  if (CvPending()) return;
  int counted = 0;
  for (CvMObject* object : selectedMeshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BeginEdit();
    if (CvFailed()) return;
    if (sharp) {
      mesh->MakeAllLinesSharp();
    } else {
      mesh->MakeAllLinesSmooth();
    }
    if (CvFailed()) return;
    ++counted;
  }
  for (CvMObject* object : withSelection) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    CvArray<CvMLine*> lines(16);
    mesh->CollectSelected(0, nullptr, &lines, nullptr);
    if (CvPending()) return;
    if (lines.mCount == 0) continue;
    ++counted;
    mesh->BeginEdit();
    if (CvFailed()) return;
    if (sharp) {
      mesh->MakeSelectedLinesSharp();
    } else {
      mesh->MakeSelectedLinesSmooth();
    }
    if (CvFailed()) return;
  }
  if (counted > 0) return;
  for (CvMObject* object : withSelection) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    CvArray<CvMVertex*> vertices(16);
    mesh->CollectSelected(0, nullptr, nullptr, &vertices);
    if (CvFailed()) return;
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->BackupSelectionForEdit();
    if (CvFailed()) return;
    for (CvMVertex* v : vertices) {
      if (sharp) {
        v->mFlags |= kCvVtxCorner;
      } else {
        v->mFlags &= ~static_cast<uint32_t>(kCvVtxCorner | 0xF0000u);
      }
    }
  }
}

}  // namespace

void CvMDocObj::MakeLinesSharp() { SetLinesSharpOrSmooth(this, true); }

void CvMDocObj::MakeLinesSmooth() { SetLinesSharpOrSmooth(this, false); }

void CvMDocObj::HideMirror() { SetMirrorShown(false); }

void CvMDocObj::InvertSelection(CvMObject* root) {
  int first = 0;
  int count = 0;
  CountMeshesWithSelection(&first, &count);
  if (CvPending()) return;
  if (count > 0) {
    CvArray<CvMObject*> meshes(16);
    CollectMeshes(root != nullptr ? root : this, meshes);
    if (CvPending()) return;
    for (CvMObject* m : meshes) {
      if (!IsLayerEditable(m->GetLayer())) continue;
      ChangeMeshSelection(this, static_cast<CvMMeshObj*>(m), [](CvMMeshObj* mesh, int) { InvertMeshSelection(mesh); }, 0);
      if (CvFailed()) return;
    }
    return;
  }
  CV_ASSERT(root == nullptr);
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (IsLayerEditable(child->GetLayer())) child->SetSelected(!child->IsSelected());
  }
}

void CvMDocObj::ClearElementSelection(CvMMeshObj* keep) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (m == keep) continue;
    DeselectForUndo(static_cast<CvMMeshObj*>(m));
    if (CvPending()) return;
  }
}

void CvMDocObj::BooleanStub() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  InvalidateGeometry();
}

void CvMDocObj::DumpStatistics(int* outVertices, int* outLines, int* outFaces, int* outLineRefs) {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  int sums[4] = {0, 0, 0, 0};
  for (CvMObject* m : meshes) {
    int n[4] = {0, 0, 0, 0};
    static_cast<CvMMeshObj*>(m)->CountElements(&n[0], &n[1], &n[2], &n[3]);
    for (int i = 0; i < 4; ++i) sums[i] += n[i];
  }
  // The trace has no reader; the figures go to the caller instead.
  if (outVertices != nullptr) *outVertices = sums[0];
  if (outLines != nullptr) *outLines = sums[1];
  if (outFaces != nullptr) *outFaces = sums[2];
  if (outLineRefs != nullptr) *outLineRefs = sums[3];
}

void CvMDocObj::SubdivideMesh(int n) {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  if (!ForEachTarget(
          t, false, [&](CvMMeshObj* m) { m->SubdivideAll(n); }, [&](CvMMeshObj* m) { m->SubdivideSelected(n); })) {
    return;
  }
  InvalidateGeometry();
}

int CvMDocObj::BevelCheck() {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return 0;
  for (CvMObject* object : t.mMeshes) {
    int textured = 0;
    static_cast<CvMMeshObj*>(object)->CountTexturedMaterials(&textured);
    if (textured > 0) return 1;
  }
  for (CvMObject* object : t.mMeshes) {
    if (static_cast<CvMMeshObj*>(object)->AnyBevelLine(t.mWhole)) return 2;
  }
  return 0;
}

void CvMDocObj::Bevel(double width) {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  for (CvMObject* object : t.mMeshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    // A whole object bevels every line: with nothing selected the inverted
    // selection is all of it.
    if (t.mWhole) {
      // The inverted selection is part of the edit: undo gives the old one
      // back.
      mesh->BackupAllForEdit();
      if (CvFailed()) return;
      InvertMeshSelection(mesh);
    }
    const CvVec3 local = ToMeshFrame(this, mesh, CvVec3{width, 0.0, 0.0}, true);
    mesh->Bevel(std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z));
    if (CvFailed()) return;
  }
  InvalidateGeometry();
}

void CvMDocObj::SelectLineRingOrLoop(int mode) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  for (CvMObject* object : meshes) {
    ChangeMeshSelection(this, static_cast<CvMMeshObj*>(object), [](CvMMeshObj* mesh, int m) { mesh->SelectLoopOrRing(m); },
                        mode);
    if (CvFailed()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Rows whose mesh operations are still to come

void CvMDocObj::Flatten(int axis) {
  CV_ASSERT(axis == 1 || axis == 2 || axis == 3 || axis == 11 || axis == 12);
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  const bool ownPlane = axis == 11 || axis == 12;
  const CvVec3 world{axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0, axis == 3 ? 1.0 : 0.0};
  auto direction = [&](CvMMeshObj* m) {
    if (ownPlane) return CvVec3{0.0, 0.0, 0.0};
    CvVec3 d = ToMeshFrame(this, m, world, true);
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0) d = CvVec3{d.x / len, d.y / len, d.z / len};
    return d;
  };
  if (!ForEachTarget(
          t, false, [&](CvMMeshObj* m) { m->FlattenVertices(ownPlane, direction(m)); },
          [&](CvMMeshObj* m) { m->FlattenFaces(ownPlane, direction(m)); })) {
    return;
  }
  InvalidateGeometry();
}

void CvMDocObj::FillFacesInSelection() {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  if (!ForEachTarget(
          t, true, [](CvMMeshObj* m) { m->FillAllLoops(); }, [](CvMMeshObj* m) { m->FillSelectedLoops(); })) {
    return;
  }
  InvalidateGeometry();
}

void CvMDocObj::DeleteFaces() {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  if (!ForEachTarget(
          t, true, [](CvMMeshObj* m) { m->DeleteAllFaces(); }, [](CvMMeshObj* m) { m->DeleteSelectedFaces(); })) {
    return;
  }
  InvalidateGeometry();
}

void CvMDocObj::SetLineColour(const CvVec3& colour) {
  Targets t;
  CollectTargets(this, t);
  if (CvPending()) return;
  if (!ForEachTarget(
          t, true, [&](CvMMeshObj* m) { m->SetAllLinesColour(colour); },
          [&](CvMMeshObj* m) { m->SetSelectedLinesColour(colour); })) {
    return;
  }
  InvalidateGeometry();
}

void CvMDocObj::FillAllFaces() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (!IsLayerEditable(m->GetLayer())) continue;
    CvMObject* top = GetTopLevelObject(m);
    if (top->GetKind() == kCvObjGroup && static_cast<CvMGroupObj*>(top)->ContainsBones(false)) continue;
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->FillAllLoops();
    if (CvFailed()) return;
  }
  InvalidateGeometry();
}

void CvMDocObj::Lathe(int divisions) {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    int vertices = 0, lines = 0, faces = 0, refs = 0;
    static_cast<CvMMeshObj*>(m)->CountElements(&vertices, &lines, &faces, &refs);
    if (m->GetParent() != this || faces > 0) {
      CvSetError(kCvErrLatheRefused);
      return;
    }
  }
  for (CvMObject* m : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->FreezeTransform();
    if (CvFailed()) return;
    mesh->LatheAll(divisions, IsSymmetric());
    if (CvFailed()) return;
  }
}

void CvMDocObj::HideElements(int mode) {
  CvArray<CvMObject*> meshes(16);
  const bool whole = HasSelectedObject();
  if (whole) {
    if (mode == 2) {
      InvertSelection(nullptr);
      if (CvFailed()) return;
    }
    CollectSelectedMeshes(meshes);
  } else {
    CollectMeshes(this, meshes);
  }
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    if (whole) {
      // Mode 2 has turned the selection round: what is selected now hides.
      mesh->HideAll(mode == 1 ? 1 : 0);
    } else {
      mesh->HideSelectedElements(mode);
    }
    if (CvFailed()) return;
  }
  SetAllObjectsSelected(false);
}

void CvMDocObj::UnhideAll() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (!IsLayerEditable(m->GetLayer())) continue;
    static_cast<CvMMeshObj*>(m)->UnhideAll();
    if (CvFailed()) return;
  }
  SetMirrorShown(true);
}

void CvMDocObj::ExtendOrExtrude(int type, double distance) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BackupSelectionForEdit();
    if (CvFailed()) return;
    CvArray<CvMFace*> faces(64);
    CvArray<CvMLine*> lines(64);
    mesh->CollectSelected(0, &faces, type == 2 || type == 3 ? nullptr : &lines, nullptr);
    if (CvFailed()) return;
    CvMMeshObj* copy = mesh->CopySelectionToNewMesh(faces, lines);
    if (copy == nullptr) return;
    bool adopted = false;
    auto failed = [&] {
      if (!CvFailed()) return false;
      if (!adopted) delete copy;
      return true;
    };
    // The distance and the paste offset in the mesh's own frame.
    CvMatrix world, inverse;
    GetWorldTransform(mesh, &world, &inverse);
    const CvVec3 along{0.0, 0.0, distance};
    CvVec3 local;
    CvMatrixTransformVector(&inverse, &along, &local);
    double d = std::sqrt(cvm::Len2(local));
    if (distance < 0.0) d = -d;
    CvVec3 offset;
    GetDefaultPasteOffset(offset);
    CvVec3 g;
    CvMatrixTransformVector(&inverse, &offset, &g);
    if (type >= 1 && type <= 3) {
      copy->OffsetVertices(type, d, CvVec3{0.0, 0.0, 0.0});
    } else {
      copy->OffsetVertices(type, 0.0, distance < -0.5 ? CvVec3{0.0, 0.0, 0.0} : g);
    }
    if (failed()) return;
    CvArray<CvMLine*> top(64);
    copy->CollectSelected(0, nullptr, &top, nullptr);
    if (failed()) return;
    CvArray<CvMLine*> base(64);
    if (type == 1 || type == 2) {
      mesh->DeleteSelectedRegionFaces();
      if (failed()) return;
      mesh->CollectSelected(0, nullptr, &base, nullptr);
      if (failed()) return;
    }
    if (type != 3) {
      CvMatrix identity;
      CvMatrixIdentity(&identity);
      mesh->MergeMesh(copy, identity, nullptr, nullptr);
      delete copy;
      copy = nullptr;
      adopted = true;
      if (CvFailed()) return;
      CvArray<CvMLine*> joining(64);
      mesh->ConnectVerticesToCopies(&joining);
      if (CvFailed()) return;
      if (type == 1 || type == 2) {
        mesh->CapLoops(joining, base, top, false);
      } else {
        mesh->SelectOnly(nullptr, &top, nullptr);
      }
      if (CvFailed()) return;
      mesh->GroupSelection();
    } else {
      mesh->DeselectAll();
      if (failed()) return;
      copy->SelectOnly(nullptr, &top, nullptr);
      if (failed()) return;
      copy->GroupSelection();
      if (failed()) return;
      CvMGroupObj* parent = static_cast<CvMGroupObj*>(mesh->GetParent());
      if (parent == nullptr || !parent->AddChild(copy)) {
        delete copy;
        CvOutOfMemory();
        return;
      }
      adopted = true;
    }
    if (CvFailed()) return;
    mesh->PurgeMaterials(true);
    if (CvFailed()) return;
    mesh->DeleteOrphanGroups();
    if (CvFailed()) return;
  }
  InvalidateGeometry();
}

void CvMDocObj::CapSelectedBorderLoops() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BackupSelectionForEdit();
    if (CvFailed()) return;
    CapBorderLoopsOf(mesh);
    if (CvFailed()) return;
  }
  InvalidateGeometry();
}
