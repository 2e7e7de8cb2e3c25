// Texture coordinates across the scene: the texture editor's edits of every
// mesh that uses one material, the undo copy of the objects' texture
// mappings, the texture-layout export's projection, the texture-move
// tool and a view's background picture projected onto the meshes.
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvCamera.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjBoneWalk.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;
using namespace CvMDocBones;

namespace {

// Calls f(mesh, material) on every entry whose mesh is on an editable
// layer; false as soon as an error is pending.
template <class F>
bool ForEditable(const CvMDocWork* doc, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials,
                 F&& f) {
  // The two arrays are read with one index: materials[i] is the material that belongs to
  // meshes[i]. Lists of different lengths would pair wrongly or read past the end.
  CV_ASSERT(meshes.mCount == materials.mCount);
  for (int i = 0; i < meshes.mCount; ++i) {
    // A mesh on a locked layer is passed over without counting as a failure, so the lists may hold
    // meshes that are shown but must not change.
    if (!doc->IsLayerEditable(meshes[i]->GetLayer())) continue;
    f(meshes[i], materials[i]);
    // The error is tested after each entry, so a callback can simply return on a pending error. A
    // plain return inside `f` ends only that entry, not the loop.
    if (CvPending()) return false;
  }
  return true;
}

// The world box of a local box: its eight corners carried by `world`.
CvBox WorldBox(const CvBox& local, const CvMatrix& world) {
  // The box starts out empty and grows by each corner, so an empty local box comes back empty
  // instead of as a point at the mesh's origin.
  CvBox out;
  out.mEmpty = 1;
  if (local.mEmpty != 0) return out;
  // The three bits of k choose max or min for x, y and z: k = 5 (binary 101) gives max x, min y,
  // max z. All eight corners are needed, because after a rotation any of them can be the outermost
  // one.
  for (int k = 0; k < 8; ++k) {
    const CvVec3 p{(k & 1) != 0 ? local.mMax.x : local.mMin.x, (k & 2) != 0 ? local.mMax.y : local.mMin.y,
                   (k & 4) != 0 ? local.mMax.z : local.mMin.z};
    CvVec3 q;
    CvMatrixTransformPoint(&world, &p, &q);
    ExtendBox(out, q);
  }
  return out;
}

}  // namespace

// Appends pairs to the two lists without clearing them first. After an error the lists may be
// partly filled, even to different lengths, so a caller tests CvPending() before using them.
void CvMDocObj::CollectMeshesWithMaterial(const CvMShader* material, CvArray<CvMMeshObj*>& outMeshes,
                                          CvArray<CvMShader*>& outMaterials) {
  CvArray<CvMObject*> all(16);
  CollectMeshes(this, all);
  if (CvPending()) return;
  for (CvMObject* object : all) {
    // Shown is enough here; whether the layer may be edited is tested later, by the operations
    // that walk the lists.
    if (!IsLayerShown(object->GetLayer())) continue;
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    // The purge comes before the lookup, so the pointer put on the list is taken from the
    // materials as the purge left them.
    mesh->PurgeMaterials(true);
    if (CvPending()) return;
    // The match is by equality, not by address. The mesh's own material goes on the list, since
    // the per-mesh calls are given that pointer and not the caller's `material`.
    CvMShader* own = mesh->FindEqualMaterial(material);
    if (own == nullptr) continue;
    if (!outMeshes.Add(mesh) || !outMaterials.Add(own)) {
      CvOutOfMemory();
      return;
    }
  }
}

// Stops at the first editable mesh that reports such a coordinate. False is also the answer when
// collecting failed, so only CvPending() tells the two apart.
bool CvMDocObj::HasUVOutsideRange(const CvMShader* material) {
  CvArray<CvMMeshObj*> meshes(8);
  CvArray<CvMShader*> materials(8);
  CollectMeshesWithMaterial(material, meshes, materials);
  if (CvPending()) return false;
  for (int i = 0; i < meshes.mCount; ++i) {
    if (IsLayerEditable(meshes[i]->GetLayer()) && meshes[i]->HasUVOutsideRange(materials[i])) return true;
  }
  return false;
}

// Takes no material list: the call on each mesh names no material, unlike the marking operations
// below.
void CvMDocWork::ClearUVMarks(const CvArray<CvMMeshObj*>& meshes) {
  for (CvMMeshObj* mesh : meshes) {
    if (!IsLayerEditable(mesh->GetLayer())) continue;
    mesh->ClearUVMarks();
    if (CvPending()) return;
  }
}

void CvMDocWork::MarkUVFromSelection(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  ForEditable(this, meshes, materials, [](CvMMeshObj* m, CvMShader* s) { m->MarkUVFromSelection(s); });
}

void CvMDocWork::SelectFromUVMarks(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  ForEditable(this, meshes, materials, [](CvMMeshObj* m, CvMShader* s) { m->SelectFromUVMarks(s); });
}

void CvMDocWork::SetUVMarksConnected(CvMMeshObj* mesh, const CvArray<CvMUVRef>& list, bool mark) {
  // The marks are set first because the spreading step starts from the sides marked at that
  // moment. The layer is not tested here, so the choice of mesh is the caller's.
  mesh->SetUVMarks(list, mark);
  if (CvPending()) return;
  mesh->MarkUVConnectedToMarkedSides();
}

void CvMDocWork::MarkUVInRect(const double a[2], const double b[2], const CvArray<CvMMeshObj*>& meshes,
                              const CvArray<CvMShader*>& materials, bool mark, bool toggle) {
  // The corners may come in any order, as a drag can run in any direction: a = (0.8, 0.1) and b =
  // (0.2, 0.6) give lo = (0.2, 0.1) and hi = (0.8, 0.6).
  const double lo[2] = {std::fmin(a[0], b[0]), std::fmin(a[1], b[1])};
  const double hi[2] = {std::fmax(a[0], b[0]), std::fmax(a[1], b[1])};
  // The weights are summed over all the meshes before anything is decided, so one rectangle marks
  // or unmarks everywhere alike instead of mesh by mesh.
  if (toggle) {
    int markedWeight = 0;
    int unmarkedWeight = 0;
    ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) {
      int markedSides = 0, markedCorners = 0, unmarkedSides = 0, unmarkedCorners = 0;
      m->MarkUVInRect(lo[0], lo[1], hi[0], hi[1], s, false, &markedSides, &markedCorners, &unmarkedSides,
                      &unmarkedCorners);
      markedWeight += markedCorners + 5 * markedSides;
      unmarkedWeight += unmarkedCorners + 5 * unmarkedSides;
    });
    if (CvPending()) return;
    // Replaces the caller's `mark`. One marked side and two marked corners weigh 7, six unmarked
    // corners weigh 6, so the rectangle unmarks. A tie marks, and so does an empty rectangle with
    // 0 against 0.
    mark = !(unmarkedWeight < markedWeight);
  }
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) {
    m->MarkUVInRect(lo[0], lo[1], hi[0], hi[1], s, mark);
    if (CvPending()) return;
    // Runs after the rectangle is applied to this mesh, so that it also sees the sides just
    // marked.
    m->MarkUVConnectedToMarkedSides();
  });
}

void CvMDocWork::PickUV(const double point[2], double radius, const CvArray<CvMMeshObj*>& meshes,
                        const CvArray<CvMShader*>& materials, CvMMeshObj** outMesh, CvArray<CvMUVRef>& outHits) {
  *outMesh = nullptr;
  double best = 0.0;
  CvArray<CvMUVRef> hits(16);
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) {
    // The list is shared by all the calls, so the hits of the previous mesh have to go before the
    // next pick.
    hits.mCount = 0;
    double distance = 0.0;
    m->PickUV(point[0], point[1], radius, s, &hits, &distance);
    if (CvPending() || hits.mCount == 0) return;
    // Only a strictly smaller distance replaces the best so far. With distances 0.03, 0.01 and
    // 0.01 the second mesh wins and the third is ignored.
    if (*outMesh != nullptr && !(distance < best)) return;
    // The caller's list is cleared only once there is a better hit. When nothing is hit it keeps
    // what it held, so *outMesh is the value to test.
    outHits.mCount = 0;
    for (const CvMUVRef& r : hits) {
      if (!outHits.Add(r)) {
        CvOutOfMemory();
        return;
      }
    }
    best = distance;
    *outMesh = m;
  });
}

void CvMDocWork::TranslateMarkedUV(double du, double dv, CvMMeshObj* mesh, const CvArray<CvMUVRef>* hits,
                                   const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  // A given mesh takes the whole call: the work lists and their layer test are not used, and with
  // null `hits` nothing moves.
  if (mesh != nullptr) {
    if (hits != nullptr) mesh->MoveUVCorners(du, dv, *hits);
    return;
  }
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) { m->TranslateMarkedUV(du, dv, s); });
}

void CvMDocWork::GetMarkedUVExtent(double out[3], const CvArray<CvMMeshObj*>& meshes,
                                   const CvArray<CvMShader*>& materials, int mode) {
  // The result is zeroed before any work, so a caller reads (0, 0, 0) after an error as well as
  // when no corner is marked.
  out[0] = out[1] = out[2] = 0.0;
  double sum[2] = {0.0, 0.0};
  int total = 0;
  bool have = false;
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) {
    double acc[2] = {0.0, 0.0};
    int count = 0;
    m->MarkedUVExtent(s, acc, &count, mode);
    // A mesh without marked corners must not take part: its untouched (0, 0) could pass for the
    // smallest u or v.
    if (count == 0) return;
    total += count;
    // For the mean each mesh delivers a sum, divided at the end by the total count. Sums (1.0,
    // 2.0) of 4 corners and (2.0, 1.0) of 2 give (3.0 / 6, 3.0 / 6) = (0.5, 0.5), so each corner
    // weighs the same whichever mesh it is in.
    if (mode < 0) {
      sum[0] += acc[0];
      sum[1] += acc[1];
      return;
    }
    // The first mesh with marks is taken unconditionally, because the initial (0, 0) is no real
    // extreme. After that only the coordinate named by the mode is compared, but both are taken
    // over, so the pair stays that of one mesh. On a tie the later mesh wins.
    bool replace = !have;
    switch (mode) {
      case 0: replace = replace || acc[1] >= sum[1]; break;
      case 1: replace = replace || acc[0] <= sum[0]; break;
      case 2: replace = replace || acc[1] <= sum[1]; break;
      default: replace = replace || acc[0] >= sum[0]; break;
    }
    if (replace) {
      sum[0] = acc[0];
      sum[1] = acc[1];
    }
    have = true;
  });
  if (CvPending() || total == 0) return;
  if (mode < 0) {
    out[0] = sum[0] / total;
    out[1] = sum[1] / total;
  } else {
    out[0] = sum[0];
    out[1] = sum[1];
  }
  out[2] = total;
}

void CvMDocWork::RotateMarkedUV(double angle, const CvArray<CvMMeshObj*>& meshes,
                                const CvArray<CvMShader*>& materials) {
  double c[3];
  // The pivot is measured over all the meshes before any of them turns. Measuring inside the loop
  // would give each mesh its own centre and pull apart a layout that spans several.
  GetMarkedUVExtent(c, meshes, materials, -1);
  if (CvPending()) return;
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) { m->RotateMarkedUV(c[0], c[1], angle, s); });
}

void CvMDocWork::ScaleMarkedUV(double su, double sv, const CvArray<CvMMeshObj*>& meshes,
                               const CvArray<CvMShader*>& materials) {
  double c[3];
  // As in the rotation, one centre serves all the meshes and is fixed before the first corner
  // moves.
  GetMarkedUVExtent(c, meshes, materials, -1);
  if (CvPending()) return;
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) { m->ScaleMarkedUV(c[0], c[1], su, sv, s); });
}

void CvMDocWork::SetMarkedUVToCentre(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  double c[3];
  GetMarkedUVExtent(c, meshes, materials, -1);
  if (CvPending()) return;
  // Every marked corner gets the same point, the mean, so the marked corners of all the editable
  // meshes collapse onto it.
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) { m->SetMarkedUV(s, c[0], c[1]); });
}

void CvMDocWork::SeparateMarkedUV(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  ForEditable(this, meshes, materials, [](CvMMeshObj* m, CvMShader* s) {
    m->SeparateMarkedUV(s);
    if (CvPending()) return;
    // The copy follows the separation because it has to work on the coordinates the separation
    // leaves behind.
    m->CopyUVAcrossQuadDiagonals(s);
  });
}

void CvMDocWork::MirrorMarkedUV(int axis, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  double c[3];
  // The mirror line runs through the common mean of all the meshes, so marks spread over several
  // meshes are mirrored as one figure.
  GetMarkedUVExtent(c, meshes, materials, -1);
  if (CvPending()) return;
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) { m->MirrorMarkedUV(axis, s, c[0], c[1]); });
}

void CvMDocWork::AlignMarkedUV(int mode, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials) {
  double e[3];
  // The same mode picks the extreme and directs the alignment. With mode 1 and smallest u values
  // of 0.4 and 0.25 in two meshes, both are aligned to 0.25, not each to its own edge.
  GetMarkedUVExtent(e, meshes, materials, mode);
  if (CvPending()) return;
  ForEditable(this, meshes, materials, [&](CvMMeshObj* m, CvMShader* s) { m->AlignMarkedUV(mode, s, e[0], e[1]); });
}

// ---------------------------------------------------------------------------
// The mapping snapshot

void CvMDocObj::SnapshotMappings() {
  // The first copy of a command is the one undo goes back to.
  if (mMappingSnapshotState == 1) return;
  // The state is 0 or -1 here. At -1 undo has already swapped the copies, and a new command
  // replaces them.
  DropMappingSnapshot();
  for (CvMObject* child : mChildren) {
    CvMTexMapping* copy = new (std::nothrow) CvMTexMapping(child->mTexMapping);
    // The copies are stored in the order of mChildren, and the swap finds them again by that
    // index. A copy that could not be added belongs to nobody yet and is deleted here; the stored
    // ones go with DropMappingSnapshot().
    if (copy == nullptr || !mMappingSnapshot.Add(copy)) {
      delete copy;
      DropMappingSnapshot();
      CvOutOfMemory();
      return;
    }
  }
  // Set only when every child has its copy, so an incomplete snapshot is never swapped in.
  mMappingSnapshotState = 1;
}

// The list owns its copies, so they are deleted before the count is reset. State 0 then turns
// SwapMappingSnapshot() into a no-op.
void CvMDocObj::DropMappingSnapshot() {
  for (CvMTexMapping* mapping : mMappingSnapshot) delete mapping;
  mMappingSnapshot.mCount = 0;
  mMappingSnapshotState = 0;
}

void CvMDocObj::SwapMappingSnapshot() {
  if (mMappingSnapshotState == 0) return;
  // Copies and children are matched by index alone, so both lists must have the same length and
  // the order must not have changed since the snapshot.
  if (mMappingSnapshot.mCount != mChildren.mCount) {
    CvSetAssertText("CvMDocObjUV", 535);
    CvRaiseError();
  }
  // Each child and its copy change places, so nothing is lost and a second call brings the first
  // state back.
  for (int i = 0; i < mChildren.mCount; ++i) {
    CvMTexMapping held(mChildren[i]->mTexMapping);
    mChildren[i]->mTexMapping = *mMappingSnapshot[i];
    *mMappingSnapshot[i] = held;
  }
  // 1 means the copies hold the mappings from before the command, -1 that they hold those from
  // after it. The sign flips with each swap, so undo and redo share this one method.
  mMappingSnapshotState = -mMappingSnapshotState;
  mMappingViewState = 0;
}

bool CvMDocObj::GetSelectedMapping(CvMTexMapping& out) {
  CvMObject* first = nullptr;
  // Starts at 1, so child 0 never supplies the mapping, though the snapshot covers it. The lowest
  // select time wins, and at equal times the child that comes first.
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    if (first == nullptr || child->GetSelectTime() < first->GetSelectTime()) first = child;
  }
  // `out` is left as it was when nothing is selected.
  if (first == nullptr) return false;
  out = first->mTexMapping;
  return true;
}

void CvMDocObj::ApplyMapping(const CvMTexMapping& mapping) {
  // The commit comes before the snapshot so that the copies belong to this command, and the
  // snapshot before the loop because it must hold the mappings as they were.
  CommitUndoPoint(true);
  SnapshotMappings();
  if (CvPending()) return;
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  for (CvMObject* object : selected) object->mTexMapping = mapping;
  mMappingViewState = 0;
}

// ---------------------------------------------------------------------------
// The texture-layout export

bool CvMDocObj::ProjectSelection(bool cylindrical, CvArray<CvMFace*>& outFaces, const CvCamera* camera) {
  CommitUndoPoint(false);
  CvArray<CvMObject*> candidates(8);
  CollectSelectedMeshes(candidates);
  if (CvPending()) return false;
  // Whole selected objects come first; meshes with selected elements are considered only when
  // there are none. The flag also decides below what is measured.
  const bool wholeObjects = candidates.mCount > 0;
  if (!wholeObjects) {
    CollectMeshesWithSelection(0, candidates);
    if (CvPending()) return false;
  }
  CvMMeshObj* winner = nullptr;
  double largest = 0.0;
  CvArray<CvMFace*> faces(16);
  CvArray<CvMLine*> lines(16);
  CvArray<CvMVertex*> vertices(16);
  for (CvMObject* object : candidates) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    CvBox local;
    if (wholeObjects) {
      mesh->GetBoundingBox(local);
    } else {
      // The three lists are reused for each mesh, so they are emptied first; otherwise the bounds
      // would include elements of the mesh before.
      faces.mCount = lines.mCount = vertices.mCount = 0;
      mesh->CollectSelected(0, &faces, &lines, &vertices);
      if (CvPending()) return false;
      CvMMeshObj::BoundsOfElements(&faces, &lines, &vertices, local);
    }
    CvMatrix world;
    GetWorldTransform(mesh, &world, nullptr);
    const CvBox box = WorldBox(local, world);
    // The size is the sum of the three edges, not the volume, so flat meshes can be compared too:
    // a 4 x 3 x 0 box counts as 7, while its volume would be 0.
    const double size = box.mEmpty != 0 ? 0.0
                                         : (box.mMax.x - box.mMin.x) + (box.mMax.y - box.mMin.y) +
                                               (box.mMax.z - box.mMin.z);
    // The first candidate is taken even with size 0, so any candidate at all yields a winner. On
    // equal sizes the earlier one stays.
    if (winner == nullptr || size > largest) {
      winner = mesh;
      largest = size;
    }
  }
  if (winner == nullptr) {
    // Nothing to lay out: a failure the exporter reports, not the end of
    // the program.
    CvSetError(kCvErrNothingHit);
    return false;
  }
  outFaces.mCount = 0;
  // All faces of the winner are laid out, even if only some were selected; the selection merely
  // helped to choose the mesh.
  winner->CollectAllElements(&outFaces, nullptr, nullptr);
  if (CvPending()) return false;
  // The backup has to precede the projection, which overwrites the texture coordinates of these
  // faces.
  winner->BackupElementsForEdit(&outFaces, nullptr, nullptr);
  if (CvPending()) return false;
  CvMatrix world;
  GetWorldTransform(winner, &world, nullptr);
  // Without a camera the projection is taken along the world axes; with one, the view follows the
  // mesh's world transform.
  CvMatrix projection = world;
  if (camera != nullptr) {
    const CvMatrix viewMatrix = camera->ViewMatrix();
    CvMatrixMultiply(&viewMatrix, &world, &projection);
  }
  winner->ProjectTextureCoordinatesDefault(&outFaces, nullptr, projection, cylindrical ? 2 : 1, 1, 1, 1);
  // True tells the caller that other candidates were left out. The early exits also return false,
  // so a failure shows only in CvPending().
  return candidates.mCount > 1;
}

// ---------------------------------------------------------------------------
// The texture-move tool and separate textures

void CvMDocObj::BeginTextureMove() {
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  // Selected objects are backed up with all their faces and the method ends there; partial
  // selections matter only when no whole mesh is selected.
  if (meshes.mCount > 0) {
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      CvArray<CvMFace*> faces(64);
      mesh->CollectAllElements(&faces, nullptr, nullptr);
      if (CvPending()) return;
      mesh->BackupElementsForEdit(&faces, nullptr, nullptr);
      if (CvPending()) return;
    }
    return;
  }
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BeginEdit();
    if (CvPending()) return;
    CvArray<CvMFace*> faces(32);
    CvArray<CvMLine*> lines(32);
    CvArray<CvMVertex*> vertices(32);
    mesh->CollectSelected(1, &faces, &lines, &vertices);
    if (CvPending()) return;
    CvArray<CvMFace*> around(64);
    // The backup takes in the neighbours of the selected faces, not just those faces themselves.
    mesh->CollectFacesAndNeighbours(&faces, &around);
    if (CvPending()) return;
    mesh->BackupElementsForEdit(&around, nullptr, nullptr);
    if (CvPending()) return;
  }
}

void CvMDocObj::GetSelectionTextureAxes(CvVec3* outU, CvVec3* outV) {
  CvVec3 sumU{0.0, 0.0, 0.0};
  CvVec3 sumV{0.0, 0.0, 0.0};
  int count = 0;
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  const bool wholeObjects = meshes.mCount > 0;
  if (!wholeObjects) {
    CollectMeshesWithSelection(0, meshes);
    if (CvPending()) return;
  }
  CvArray<CvMVertex*> rings(32);
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BeginEdit();
    if (CvPending()) return;
    rings.mCount = 0;
    if (wholeObjects) {
      mesh->CollectRingRepresentatives(&rings);
    } else {
      mesh->CollectSelectedVertexRings(&rings);
    }
    if (CvPending()) return;
    // Sums run over the vertices of all the meshes, so a mesh with many vertices weighs more than
    // one with few. Gradients (1, 0, 0) and (0, 1, 0) average to (0.5, 0.5, 0).
    for (CvMVertex* v : rings) {
      CvVec3 gu;
      CvVec3 gv;
      mesh->UVGradientAtVertex(v, nullptr, &gu, &gv);
      if (CvPending()) return;
      sumU = {sumU.x + gu.x, sumU.y + gu.y, sumU.z + gu.z};
      sumV = {sumV.x + gv.x, sumV.y + gv.y, sumV.z + gv.z};
      ++count;
    }
  }
  // Also keeps the division below from dividing by zero. The error exits above leave both outputs
  // unwritten.
  if (count == 0) {
    // No vertex to average over: both axes answer the centre (0.5, 0.5)
    // of the texture in the screen plane.
    *outU = CvVec3{0.5, 0.5, 0.0};
    *outV = CvVec3{0.5, 0.5, 0.0};
    return;
  }
  *outU = CvVec3{sumU.x / count, sumU.y / count, sumU.z / count};
  *outV = CvVec3{sumV.x / count, sumV.y / count, sumV.z / count};
}

void CvMDocObj::ShiftTextureAtVertices(double du, double dv) {
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  // Whole meshes are shifted vertex by vertex over the same representatives that
  // GetSelectionTextureAxes() averages; a partial selection is left to the mesh's own
  // ShiftSelectedUV().
  if (meshes.mCount > 0) {
    CvArray<CvMVertex*> rings(64);
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      mesh->BeginEdit();
      if (CvPending()) return;
      rings.mCount = 0;
      mesh->CollectRingRepresentatives(&rings);
      if (CvPending()) return;
      for (CvMVertex* v : rings) {
        mesh->ShiftUVAtVertex(v, nullptr, du, dv);
        if (CvPending()) return;
      }
    }
    InvalidateGeometry();
    return;
  }
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    static_cast<CvMMeshObj*>(object)->ShiftSelectedUV(du, dv);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMDocObj::SeparateTexturesInRegion() {
  CvArray<CvMObject*> meshes(8);
  // Only meshes with selected elements count here; there is no second attempt with whole selected
  // objects.
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BeginEdit();
    if (CvPending()) return;
    mesh->FitSelectedUVToUnit();
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// The background picture as a texture

void CvMDocObj::ProjectBackgroundPicture(const CvCamera* camera, const CvImage* picture, int referenceAxis, int mode) {
  if (camera == nullptr) return;
  CvMDocObj& doc = *this;
  CvArray<CvMObject*> meshes(8);
  doc.CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  // The order is the reverse of the methods above: selected elements come first, whole objects
  // only when there are none.
  const bool selection = meshes.mCount > 0;
  if (!selection) {
    doc.CollectSelectedMeshes(meshes);
    if (CvPending()) return;
  }
  // The bones are prepared before the picture is tested, so this step happens even when there is
  // nothing to project.
  if (!EditEachBone(meshes, [](CvMBoneObj* bone) { bone->PrepareSkin(false); })) return;
  if (picture == nullptr || !picture->HasPixels()) return;
  const double w = picture->mWidth;
  const double h = picture->mHeight;
  if (!(w > 0.0 && h > 0.0)) return;
  int style = 0, divisions = 0, subdivisions = 0;
  double size = 0.0;
  doc.GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  const double g = 0.5 * size;
  if (referenceAxis != 3) return;

  // The picture's rectangle on the plane z = 0, fitted into x -g..g and
  // y 0..2g keeping its aspect.
  double x0 = -g, x1 = g, y0 = 0.0, y1 = 2.0 * g;
  // The longer side fills the square and the shorter one is centred. With g = 10, a 400 x 200
  // picture gets y from 5 to 15 and keeps x from -10 to 10; a 200 x 400 one gets x from -5 to 5
  // and y from 0 to 20. A square picture takes the second branch and fills it all.
  if (w > h) {
    y0 = g * (1.0 - h / w);
    y1 = g * (1.0 + h / w);
  } else {
    x0 = -g * w / h;
    x1 = g * w / h;
  }
  const CvMatrix viewMatrix = camera->ViewMatrix();
  CvArray<CvVec3> corners(4);
  for (const CvVec3& c : {CvVec3{x1, y1, 0.0}, CvVec3{x0, y1, 0.0}, CvVec3{x1, y0, 0.0}, CvVec3{x0, y0, 0.0}}) {
    CvVec3 p;
    // The corners are carried into view space because the projection matrix below takes the mesh
    // there too; picture and faces must be compared in one space.
    CvMatrixTransformPoint(&viewMatrix, &c, &p);
    if (!corners.Add(p)) {
      CvOutOfMemory();
      return;
    }
  }

  CvMShader material;
  material.SetTexture(*picture);
  if (CvPending()) return;
  CvVec3 eye, target;
  camera->EyeAndTarget(&eye, &target);
  const CvVec3 direction{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  CvArray<CvMFace*> faces(64);
  for (CvMObject* m : meshes) {
    // Bone objects can be among the collected meshes, but they get no picture.
    if (m->IsBoneObj()) continue;
    auto* mesh = static_cast<CvMMeshObj*>(m);
    mesh->BeginEdit();
    if (CvPending()) return;
    CvMShader* own = mesh->NewShader();
    if (own == nullptr || CvPending()) return;
    // The picture is set up once in `material` and copied into a new shader for each mesh, so
    // every mesh has its own to keep.
    material.CopyToKeepOwner(own);
    if (CvPending()) return;
    CvImageFitTextureLimit(own->mTexture);
    CvMatrix world, inverse;
    doc.GetWorldTransform(mesh, &world, &inverse);
    faces.mCount = 0;
    // A nonzero mode takes precedence over the selection: the faces are then chosen by the viewing
    // direction alone.
    if (mode != 0) {
      CvVec3 local;
      // The faces are tested in the mesh's own space, so the world direction goes through the
      // inverse. It is transformed as a vector, since the mesh's position must not change a
      // direction.
      CvMatrixTransformVector(&inverse, &direction, &local);
      mesh->CollectFacesFacingAway(mode, faces, local);
    } else if (selection) {
      mesh->CollectSelected(0, &faces, nullptr, nullptr);
    } else {
      mesh->CollectAllElements(&faces, nullptr, nullptr);
    }
    if (CvPending()) return;
    if (faces.mCount == 0) continue;
    // Faces are backed up before their coordinates and material are replaced.
    mesh->BackupElementsForEdit(&faces, nullptr, nullptr);
    if (CvPending()) return;
    CvMatrix projection;
    CvMatrixMultiply(&viewMatrix, &world, &projection);  // the mesh's world first, then the view
    mesh->ProjectTextureCoordinates(&faces, own, projection, 1, 1, 1, 1, &corners, nullptr, nullptr);
    if (CvPending()) return;
    mesh->InvalidateGeometry();
  }
  doc.InvalidateGeometry();
}
