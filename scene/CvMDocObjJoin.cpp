// Meshes made one: joining several meshes into the one that receives them,
// merging an object's meshes into a new mesh, the lines of a polyline whose
// points lie on several meshes, connecting two vertices (of one mesh or of
// two) and welding nearby open vertices across meshes.
//
// The operations that replace whole objects keep the earlier state by
// clones: each top-level object concerned is cloned into the document
// before the join, the join consumes the originals, and the clones are
// detached at the end, so undo brings them back and removes the joined
// mesh, which is marked new.
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;

namespace {

constexpr int kPointOnCentre = -2;
constexpr int kPointVertex = -3;
constexpr int kPointOnLine = -4;

bool Contains(const CvArray<CvMObject*>& list, const CvMObject* object) {
  for (CvMObject* o : list) {
    if (o == object) return true;
  }
  return false;
}

// Appends once; false (out of memory) when the array cannot grow.
bool AddOnce(CvArray<CvMObject*>& list, CvMObject* object) {
  if (Contains(list, object)) return true;
  return AddOrFail(list, object);
}

// The box centre of the mesh's own vertices; x = 0 when it is symmetric.
bool LocalCentre(CvMMeshObj* mesh, CvVec3* out) {
  CvBox box;
  box.mEmpty = 1;
  for (CvMVertex* v : *mesh->mVertices) ExtendBox(box, v->mPos);
  if (box.mEmpty != 0) return false;
  *out = CvVec3{(box.mMin.x + box.mMax.x) / 2.0, (box.mMin.y + box.mMax.y) / 2.0,
                (box.mMin.z + box.mMax.z) / 2.0};
  if (mesh->IsSymmetric()) out->x = 0.0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Joining

CvMMeshObj* CvMDocObj::JoinMeshes(CvArray<CvMObject*>& meshes) {
  CV_ASSERT(meshes.mCount >= 2);
  CvMMeshObj* receiver = static_cast<CvMMeshObj*>(meshes[0]);
  CvMatrix inverse;
  GetWorldTransform(receiver, nullptr, &inverse);
  bool symmetric = false;
  for (int i = 1; i < meshes.mCount; ++i) {
    CvMMeshObj* other = static_cast<CvMMeshObj*>(meshes[i]);
    if (other->IsSymmetric() || receiver->IsSymmetric()) symmetric = true;
    // The symmetric mesh always receives.
    if (other->IsSymmetric() && !receiver->IsSymmetric()) {
      std::swap(receiver, other);
      GetWorldTransform(receiver, nullptr, &inverse);
    }
    CvMatrix world;
    GetWorldTransform(other, &world, nullptr);
    CvMatrix toReceiver;
    CvMatrixMultiply(&inverse, &world, &toReceiver);  // other's world first, then the receiver's inverse
    RemoveObjectAndEmptyParents(other);
    receiver->MergeMesh(other, toReceiver, nullptr, nullptr);
    receiver->SetSymmetric(symmetric ? 1 : 0);
    delete other;
    if (CvPending()) return nullptr;
  }
  receiver->PurgeMaterials(true);
  if (CvPending()) return nullptr;
  return receiver;
}

CvMMeshObj* CvMDocObj::MergeObjectIntoMesh(CvMObject* object, bool detach) {
  CvMMeshObj* merged = new (std::nothrow) CvMMeshObj();
  if (merged == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  merged->SetNewLineStyle(mNewLineStyle);
  if (CvPending()) {
    delete merged;
    return nullptr;
  }
  CvMGroupObj* parent = object->GetParent();
  if (parent != nullptr && !parent->AddChild(merged)) {
    delete merged;
    CvOutOfMemory();
    return nullptr;
  }
  auto fail = [&]() -> CvMMeshObj* {
    if (merged->GetParent() != nullptr) merged->GetParent()->RemoveChild(merged);
    delete merged;
    return nullptr;
  };
  CvMatrix transform;
  object->GetTransform(transform);
  merged->SetTransform(transform);

  // Every mesh under the object with its transform relative to the object.
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(object, meshes);
  if (CvPending()) return fail();
  for (CvMObject* m : meshes) {
    CvMatrix relative;
    CvMatrixIdentity(&relative);
    for (CvMObject* at = m; at != object && at != nullptr; at = at->GetParent()) {
      CvMatrix own;
      at->GetTransform(own);
      CvMatrixMultiply(&own, &relative, &relative);  // relative first, then the next ancestor's own
    }
    CvMObject* copy = m->Clone();
    if (copy == nullptr) {
      CvOutOfMemory();
      return fail();
    }
    merged->MergeMesh(static_cast<CvMMeshObj*>(copy), relative, nullptr, nullptr);
    delete copy;
    if (CvPending()) return fail();
  }
  merged->SetUndoState(kCvObjCreated);
  if (detach && parent != nullptr) {
    DetachObject(object);
    if (CvPending()) return fail();
  }
  merged->InvalidateGeometry();
  return merged;
}

// ---------------------------------------------------------------------------
// Polylines across meshes and connected vertices

void CvMDocObj::MarkKeptOriginals(const CvArray<CvMObject*>& tops, const CvArray<CvMObject*>& clones) {
  // A top the join consumed is gone: only pointers still among the
  // document's children are followed.
  for (CvMObject* t : tops) {
    if (Contains(clones, t)) continue;
    for (int i = 1; i < mChildren.mCount; ++i) {
      if (mChildren[i] == t) {
        t->SetUndoState(kCvObjCreated);
        break;
      }
    }
  }
}

CvMMeshObj* CvMDocObj::BuildLinesBetweenMeshes(CvArray<CvMPolylinePoint>& points) {
  CvArray<CvMObject*> all(16);
  CollectMeshes(this, all);
  if (CvPending()) return nullptr;
  for (CvMObject* m : all) static_cast<CvMMeshObj*>(m)->ClearCopyLinks();

  const bool polyFace = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mPolyFace != 0;
  bool symmetric = false;
  bool direct = true;
  CvArray<CvMVertex*> chainVertices(16);
  CvArray<CvMLine*> chainLines(16);
  CvArray<CvVec3> chainPoints(16);
  CvArray<CvMFace*> chainFaces(16);
  CvArray<CvMObject*> distinct(4);
  CvArray<CvMObject*> tops(4);
  for (int i = 0; i < points.mCount; ++i) {
    const CvMPolylinePoint& p = points[i];
    if (p.mKind == kPointOnCentre) symmetric = true;
    if (!polyFace && direct) {
      if (p.mMesh == nullptr || (p.mKind != kPointVertex && p.mKind != kPointOnLine)) {
        direct = false;
      } else {
        CvMVertex* v = p.mKind == kPointVertex ? static_cast<CvMVertex*>(p.mElement) : nullptr;
        CvMLine* l = p.mKind == kPointOnLine ? static_cast<CvMLine*>(p.mElement) : nullptr;
        if (!chainVertices.Add(v) || !chainLines.Add(l) || !chainPoints.Add(p.mPos)) {
          CvOutOfMemory();
          return nullptr;
        }
        if (i + 1 < points.mCount) {
          const CvMPolylinePoint& q = points[i + 1];
          CvMFace* face = nullptr;
          if (q.mMesh == p.mMesh && (q.mKind == kPointVertex || q.mKind == kPointOnLine)) {
            CvMVertex* corner = nullptr;
            face = p.mMesh->FindCommonFace(v, l, q.mKind == kPointVertex ? static_cast<CvMVertex*>(q.mElement) : nullptr,
                                           q.mKind == kPointOnLine ? static_cast<CvMLine*>(q.mElement) : nullptr,
                                           &corner);
            if (CvPending()) return nullptr;
          }
          bool seen = false;
          for (CvMFace* f : chainFaces) seen = seen || f == face;
          if (face == nullptr || seen) {
            direct = false;
          } else if (!chainFaces.Add(face)) {
            CvOutOfMemory();
            return nullptr;
          }
        }
      }
    }
    if (p.mMesh != nullptr) {
      if (!AddOnce(distinct, p.mMesh) || !AddOnce(tops, GetTopLevelObject(p.mMesh))) return nullptr;
    }
  }

  // One mesh and a chain through its faces: the mesh cuts it itself.
  if (distinct.mCount == 1 && !polyFace && direct) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(distinct[0]);
    CvMatrix inverse;
    GetWorldTransform(mesh, nullptr, &inverse);
    for (CvVec3& p : chainPoints) CvMatrixTransformPoint(&inverse, &p, &p);
    mesh->BeginEdit();
    if (CvPending()) return nullptr;
    mesh->CutChainThroughFaces(chainVertices, chainLines, chainPoints);
    return CvFailed() ? nullptr : mesh;
  }

  CvMMeshObj* receiver = nullptr;
  CvMMeshObj* single = nullptr;  // the one pre-existing mesh that receives
  bool fresh = false;
  CvArray<CvMObject*> clones(4);
  // A single mesh that a centre-plane point hands to a new symmetric mesh
  // is consumed by the join: its object is kept by a clone, as when
  // several meshes are joined.
  const bool cloneTops =
      distinct.mCount >= 2 || (distinct.mCount == 1 && symmetric && !distinct[0]->IsSymmetric());

  // What a failure after the originals were touched leaves: the joined
  // mesh goes, the clones are detached so that the roll-back returns them
  // and the originals still in the tree are marked new so that it removes
  // them.
  auto fail = [&]() -> CvMMeshObj* {
    const CvErrorAside aside;
    if (receiver != nullptr && receiver != single) {
      if (receiver->GetParent() != nullptr) RemoveObjectAndEmptyParents(receiver);
      delete receiver;
    }
    MarkKeptOriginals(tops, clones);
    for (CvMObject* c : clones) DetachObject(c);
    aside.PutBack(kCvErrUnknownFailure);
    return nullptr;
  };

  if (cloneTops) {
    for (CvMObject* top : tops) {
      // An object made earlier in this command needs no clone: undo simply
      // takes it away.
      if (top->GetUndoState() == kCvObjCreated) continue;
      // The clone stands in the original's place, so that undo puts it
      // back where the original was.
      int index = 0;
      while (index < mChildren.mCount && mChildren[index] != top) ++index;
      CvMObject* clone = top->Clone();
      if (clone == nullptr || !InsertChildAt(this, clone, index) || !AddOrFail(clones, clone)) {
        if (clone != nullptr && clone->GetParent() == this) RemoveChild(clone);
        delete clone;
        for (CvMObject* c : clones) {
          RemoveChild(c);
          delete c;
        }
        CvOutOfMemory();
        return nullptr;
      }
      clone->SetUndoState(kCvObjCreated);
    }
    if (distinct.mCount >= 2) {
      receiver = JoinMeshes(distinct);
    } else {
      receiver = static_cast<CvMMeshObj*>(distinct[0]);
    }
    if (receiver == nullptr || CvPending()) return fail();
    receiver->BeginEdit();
    if (CvPending()) return fail();
  } else if (distinct.mCount == 1) {
    receiver = single = static_cast<CvMMeshObj*>(distinct[0]);
    receiver->BackupForPoints(points);
    if (CvPending()) return nullptr;
  } else {
    receiver = new (std::nothrow) CvMMeshObj();
    if (receiver == nullptr) {
      CvOutOfMemory();
      return nullptr;
    }
    receiver->SetNewLineStyle(mNewLineStyle);
    if (CvPending() || !AddChild(receiver)) {
      delete receiver;
      if (!CvPending()) CvOutOfMemory();
      return nullptr;
    }
    fresh = true;
    if (symmetric) receiver->SetSymmetric(1);
    if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mPolyIsSurf != 0) receiver->SetSurfaceMode(1);
    receiver->BeginEdit();
    if (CvPending()) return fail();
  }

  if (symmetric && !receiver->IsSymmetric()) {
    CvMMeshObj* half = new (std::nothrow) CvMMeshObj();
    if (half == nullptr) {
      CvOutOfMemory();
      return fail();
    }
    half->SetNewLineStyle(mNewLineStyle);
    if (CvPending() || !AddChild(half)) {
      delete half;
      if (!CvPending()) CvOutOfMemory();
      return fail();
    }
    half->SetSymmetric(1);
    CvArray<CvMObject*> pair(2);
    if (!AddOrFail(pair, half) || !AddOrFail(pair, receiver)) {
      RemoveChild(half);
      delete half;
      return fail();
    }
    // The earlier receiver is consumed whatever happens next.
    receiver = JoinMeshes(pair);
    if (receiver == nullptr || CvPending()) {
      receiver = nullptr;
      return fail();
    }
    receiver->BeginEdit();
    if (CvPending()) return fail();
  }

  CvMatrix inverse;
  GetWorldTransform(receiver, nullptr, &inverse);
  for (CvMPolylinePoint& p : points) CvMatrixTransformPoint(&inverse, &p.mPos, &p.mPos);
  receiver->ApplyPolylinePoints(points);
  if (CvPending()) return fail();
  if (CvFailed()) {
    // A refusal of the polyline itself.
    return fail();
  }

  for (CvMObject* c : clones) {
    DetachObject(c);
    if (CvPending()) return nullptr;
  }
  // Originals that the join left in the tree (a group that kept other
  // children) give way to their clones on undo.
  if (cloneTops) MarkKeptOriginals(tops, clones);
  if (fresh) {
    CvVec3 centre;
    if (LocalCentre(receiver, &centre)) receiver->SetPivot(centre);
    if (CvPending()) return nullptr;
  }
  if (receiver != single) {
    receiver->EndEdit(false);
    receiver->SetUndoState(kCvObjCreated);
    CvMObject* top = GetTopLevelObject(receiver);
    CV_ASSERT(top->GetSaveNumber() >= 0);
    top->SetUndoState(kCvObjCreated);
  }
  receiver->InvalidateGeometry();
  return receiver;
}

CvMMeshObj* CvMDocObj::ConnectVertices(CvMMeshObj* meshA, CvMMeshObj* meshB, CvMVertex* a, CvMVertex* b) {
  // Opposite corners of one quad: nothing to join.
  if (meshA == meshB && meshA->ConnectAcrossQuad(a, b, true)) return nullptr;
  if (CvPending()) return nullptr;
  CvArray<CvMPolylinePoint> points(2);
  CvMPolylinePoint p;
  p.mKind = kPointVertex;
  p.mElement = a;
  p.mMesh = meshA;
  CvMPolylinePoint q = p;
  q.mElement = b;
  q.mMesh = meshB;
  if (!points.Add(p) || !points.Add(q)) {
    CvOutOfMemory();
    return nullptr;
  }
  CvMMeshObj* receiver = BuildLinesBetweenMeshes(points);
  if (receiver == nullptr || CvFailed()) return nullptr;
  receiver->MergeVertexPair(a, b);
  if (CvPending()) return nullptr;
  return receiver;
}

void CvMDocObj::ConnectTwoSelectedVertices() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  CvArray<CvMVertex*> vertices(4);
  CvArray<CvMObject*> owners(4);
  CvArray<CvMVertex*> rings(8);
  for (CvMObject* m : meshes) {
    rings.mCount = 0;
    CollectSelectedVertexRings(static_cast<CvMMeshObj*>(m), rings);
    if (CvPending()) return;
    for (CvMVertex* v : rings) {
      if (vertices.mCount >= 3) break;
      if (!vertices.Add(v) || !AddOrFail(owners, m)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  if (meshes.mCount == 0 || vertices.mCount != 2) {
    CvBeep();
    return;
  }
  ConnectVertices(static_cast<CvMMeshObj*>(owners[0]), static_cast<CvMMeshObj*>(owners[1]), vertices[0],
                  vertices[1]);
  if (CvPending()) return;
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Weld

namespace {

// Some line around the vertex's ring lacks a face on the vertex's side.
bool OnOpenBorder(CvMVertex* v) {
  for (CvMVertex* m : CvMRing(v)) {
    bool open = false;
    bool sharp = false;
    m->ClassifyLines(&open, &sharp);
    if (open) return true;
  }
  return false;
}

// A hidden face touches both rings: welding them would pull that face
// together unseen.
bool ShareHiddenFace(CvMVertex* a, CvMVertex* b) {
  for (CvMVertex* m : CvMRing(a)) {
    if (m->mLine == nullptr) continue;
    for (CvMLine* l : CvMLinesAround(m)) {
      CvMFace* f = l->FaceFrom(m);
      if (f == nullptr || (f->mFaceFlags & kCvFaceHidden) == 0) continue;
      CvMVertex* corners[3];
      f->GetCorners(corners);
      for (CvMVertex* c : corners) {
        if (c->RingContains(b)) return true;
      }
    }
  }
  return false;
}

}  // namespace

void CvMDocObj::WeldVertices() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  CvArray<CvMVertex*> vertices(32);
  CvArray<CvVec3> positions(32);
  CvArray<CvMObject*> owners(32);
  CvArray<CvMVertex*> rings(32);
  for (CvMObject* m : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    rings.mCount = 0;
    CollectSelectedVertexRings(mesh, rings);
    if (CvPending()) return;
    CvMatrix world;
    GetWorldTransform(mesh, &world, nullptr);
    for (CvMVertex* v : rings) {
      CvVec3 p;
      CvMatrixTransformPoint(&world, &v->mPos, &p);
      if (!vertices.Add(v) || !positions.Add(p) || !AddOrFail(owners, m)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  CV_ASSERT(vertices.mCount == positions.mCount && vertices.mCount == owners.mCount);
  const int n = vertices.mCount;
  if (n < 2) return;
  // Two or three vertices weld whatever their distance; more weld only
  // within a fifth of the diagonal of their box.
  double tolerance2 = -1.0;
  if (n >= 4) {
    CvBox box;
    box.mEmpty = 1;
    for (const CvVec3& p : positions) ExtendBox(box, p);
    const double t = 0.2 * std::sqrt(cvm::Len2(cvm::Sub(box.mMax, box.mMin)));
    tolerance2 = t * t;
  }
  CvArray<uint8_t> done(n);
  for (int i = 0; i < n; ++i) {
    if (!done.Add(0)) {
      CvOutOfMemory();
      return;
    }
  }
  bool changed = false;
  for (int i = 0; i + 1 < n; ++i) {
    int nearest = -1;
    double best = 0.0;
    for (int j = i + 1; j < n; ++j) {
      if (done[j] != 0) continue;
      const double d2 = cvm::Len2(cvm::Sub(positions[j], positions[i]));
      if (nearest < 0 || d2 < best) {
        nearest = j;
        best = d2;
      }
    }
    if (nearest < 0) continue;
    if (tolerance2 >= 0.0 && best > tolerance2) continue;
    CvMVertex* a = vertices[i];
    CvMVertex* b = vertices[nearest];
    if (!IsLiveElement(a) || !IsLiveElement(b)) continue;
    if (FindLineBetweenRings(a, b) != nullptr) continue;
    if (!OnOpenBorder(a) || !OnOpenBorder(b)) continue;
    CvMObject* meshA = owners[i];
    CvMObject* meshB = owners[nearest];
    if (meshA == meshB && ShareHiddenFace(a, b)) continue;
    CvMMeshObj* joined =
        ConnectVertices(static_cast<CvMMeshObj*>(meshA), static_cast<CvMMeshObj*>(meshB), a, b);
    if (CvFailed()) return;
    if (joined == nullptr) continue;
    done[nearest] = 1;
    changed = true;
    if (joined != meshA || joined != meshB) {
      for (int k = i + 1; k < n; ++k) {
        if (owners[k] == meshA || owners[k] == meshB) owners[k] = joined;
      }
    }
  }
  if (changed) InvalidateGeometry();
}
