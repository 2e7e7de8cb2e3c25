// The mesh's side of its morph libraries: finding a base by library,
// building a base from the selection, storing the region's shape into a
// target, reshaping the region by one target at a rate, its material and
// texture switches. The list of bases itself and its record block are kept
// in mesh/CvMMeshObjMorphBases.cpp; a slider move's steps applied at once
// in CvMMeshObjMorphSteps.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMAnim.h"
#include "anim/CvMMorphMove.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMMorph.h"
#include "core/CvMRecords.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr const char* kMeshMorphSource = "CvMMeshObjMorph";
constexpr const char* kFaceLibrary = "/veltran/human/face/";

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
    // A vertex without a line has no faces around it to walk.
    if (!(v->mFlags & kCvVtxSelected) || v->mLine == nullptr) continue;
    for (CvMLine* l : CvMLinesAround(v)) {
      CvMFace* f = l->FaceFrom(v);
      if (f == nullptr || f->GetCornerUV() == nullptr) continue;
      double u = 0.0, w = 0.0;
      v->GetCornerUV(f, &u, &w);
      // Texture coordinates belong to the face's corners, so it is the face, not the vertex, that
      // is saved for undo before the write.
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
    // Here a non-zero answer means the names match, unlike strcmp. The first matching base in the
    // list wins.
    if (CompareMorphLibraryNames(b->mName, name) != 0) return b;
  }
  return nullptr;
}

CvMMorphBase* CvMMeshObj::FindFaceMorphBase(CvMFace* face) {
  CvMMorphBase* base = FindMorphBaseByLibrary(kFaceLibrary);
  if (base == nullptr) return nullptr;
  // The selection is used as a scratch pad for the test, so once a base is found the caller's own
  // selection is lost. A face belongs to the region when all its lines get selected.
  DeselectAll();
  MarkMorphBaseVertices(base->mName);
  const bool inside = face != nullptr && face->AllLinesSelected();
  DeselectAll();
  return inside ? base : nullptr;
}

int CvMMeshObj::GetMorphBaseOrder(const char* library) const {
  const CvMMorphBase* base = FindMorphBase(library);
  // -2 stands for "no such base".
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
    // The array receives the bases' own strings, not copies; an entry is good only as long as its
    // base keeps that name.
    if (!out->Add(b->mName)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Selection marks and materials of the region

void CvMMeshObj::MarkMorphBaseVertices(const char* library) {
  // Adds to the current selection and clears nothing. Callers that want the region alone must call
  // DeselectAll first.
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) return;
  for (CvMMorphEntry& e : base->mEntries) {
    // The entry may name a vertex that has since been deleted, so it is tested before it is
    // touched.
    if (IsLiveElement(e.mVertex)) e.mVertex->mFlags |= kCvVtxSelected;
  }
  SelectLinkedVertices();
  // The tests on faces go by AllLinesSelected, so without this pass no face would count as part of
  // the region.
  for (CvMLine* l : *mLines) {
    if ((l->mV0->mFlags & kCvVtxSelected) && (l->mV1->mFlags & kCvVtxSelected)) l->mFlags |= kCvLineSelected;
  }
  UpdateSelectionCache();
}

// Counts the fully selected faces per material; `count` receives the number of different
// materials, not of faces. With 3 faces of one and 5 of another, it is 2 and the second is
// returned.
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
  // Going through the mesh's own material list settles ties in favour of the earlier material, and
  // faces without a material can never win.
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
  // A fresh mark value makes all older marks stale without a pass to clear them.
  mMarkCounter += 2;
  const int64_t mark = mMarkCounter;
  for (CvMFace* f : *mFaces) {
    if (f->mMark == mark || f->mShader != material || !f->AllLinesSelected()) continue;
    CvMFace* partner = QuadPartner(f);
    // Both halves of a quad are taken or neither, so a quad half inside the selection keeps its
    // material.
    if (partner != nullptr && !partner->AllLinesSelected()) continue;
    f->mMark = mark;
    if (!out->Add(f)) {
      CvOutOfMemory();
      return;
    }
    if (partner != nullptr && partner->mMark != mark) {
      // The mark keeps the partner from being added again when the loop reaches it.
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
  // The faces must be collected before DeselectAll, because the collection reads the line
  // selection.
  CvArray<CvMFace*> faces(32);
  CollectMarkedFacesWithMaterial(m, &faces);
  DeselectAll();
  if (CvPending()) return;
  // A new material is made instead of changing the old one in place, which faces outside the
  // region may still use.
  CvMShader* fresh = NewShader();
  if (fresh == nullptr) {
    CvOutOfMemory();
    return;
  }
  material->CopyToKeepOwner(fresh);
  // The new material starts its own undo record: created in this step, with no earlier copy to go
  // back to.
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
    // The counter runs on from the caller's value and numbers the displacement slots in the
    // targets. Starting at 10 with three selected vertices, the entries get 10, 11 and 12, and the
    // caller gets 13 back for the next base.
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
    // The request doubles as an answer: a region with three materials turns it into -3. The most
    // used one is still stored in the base.
    if (count > 1) *materialRequest = -count;
    if (m != nullptr) base->SetMaterial(m);
    if (outMaterial != nullptr) *outMaterial = m;
  }
}

int CvMMeshObj::StoreShapeAsMorph(CvMMorph* target, int meshIndex) {
  CvMMorphBase* base = FindMorphBase(target->GetLibraryName());
  if (base == nullptr) {
    CvAnimReportInternal(kMeshMorphSource, 233);
    return 0;
  }
  // Must come before PointToLocal, which needs the inverse of the base's current transform.
  base->UpdateInverse();
  for (const CvMMorphEntry& e : base->mEntries) {
    if (!IsLiveElement(e.mVertex)) continue;
    if (e.mVertexIndex < 0 || e.mVertexIndex >= target->GetDisplacementCount()) continue;
    const CvVec3 local = base->PointToLocal(e.mVertex->mPos);
    // Stored as the difference from the base position in the base's local space: local (1,2,0)
    // against base (1,1.5,0) gives (0,0.5,0). MoveMorphVertices adds it back, scaled by the rate.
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
      if (HasPixels(b) && HasPixels(m) &&
          (b->mTexture.mWidth != m->mTexture.mWidth || b->mTexture.mHeight != m->mTexture.mHeight)) {
        // 1 tells the caller that base and target textures differ in size.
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

bool cvmorph::MoveMorphVertices(CvMMorphBase* base, const CvMMorph* target, double rate, int accumulate) {
  for (const CvMMorphEntry& e : base->mEntries) {
    CvMVertex* v = e.mVertex;
    if (!IsLiveElement(v)) continue;
    CvVec3 d;
    if (!EntryDisplacement(target, e, &d)) continue;
    // Without accumulation each call starts from the base shape, so repeating it gives the same
    // result: base y 1, displacement 0.4 and rate 0.5 give 1.2 every time. With accumulation it
    // adds to where the vertex is now, so several targets can be combined.
    const CvVec3 start = accumulate != 0 ? v->mPos : base->PointToWorld(e.mBasePosition);
    const CvVec3 w = base->VectorToWorld(d);
    CvVec3 p{start.x + rate * w.x, start.y + rate * w.y, start.z + rate * w.z};
    if (v->mFlags & kCvVtxCentre) p.x = 0.0;
    v->SaveUndoCopy();
    // False means the undo copy failed; vertices handled before this one have already moved.
    if (CvPending()) return false;
    v->mPos = p;
  }
  return true;
}

void CvMMeshObj::ApplyMorph(CvMMorph* target, double rate, int accumulate) {
  BeginEdit();
  if (CvPending()) return;
  CvMMorphBase* base = FindMorphBase(target->GetLibraryName());
  if (base == nullptr) {
    CvAnimReportInternal(kMeshMorphSource, 305);
    return;
  }
  if (!cvmorph::MoveMorphVertices(base, target, rate, accumulate)) return;
  UpdateNormals();
  const CvMShader* targetMaterial = target->GetMaterial();
  // When accumulating, a rate below 0.5 leaves the material alone, so a weak target does not
  // replace what an earlier one set. Without accumulation a material is always chosen: the
  // target's from 0.5 upwards, otherwise the base's.
  if (base->GetMaterial() != nullptr && targetMaterial != nullptr && (accumulate == 0 || rate >= 0.5)) {
    target->GetMaterial()->DecodeRawTextures();
    const CvMShader* chosen = rate >= 0.5 ? targetMaterial : base->GetMaterial();
    if (accumulate == 0) {
      ApplyMorphMaterial(base->mName, chosen);
    } else {
      MarkMorphBaseVertices(base->mName);
      CvMShader* m = MostUsedMarkedMaterial(nullptr);
      if (m != nullptr) {
        if (HasPixels(m)) {
          // The blend writes into the material's own image, so its state has to be saved first.
          m->SaveState();
          CvImageBlend(m->mTexture, chosen->mTexture);
        } else {
          // Without an image there is nothing to blend into, so the material is replaced as a
          // whole.
          ApplyMorphMaterial(base->mName, chosen);
        }
      }
    }
    if (CvPending()) return;
  }
  if (target->HasTextureShift() != 0) {
    double du = 0.0, dv = 0.0;
    target->GetTextureShift(&du, &dv);
    // The shift follows the rate like the vertices do: 0.2 at rate 0.5 moves the texture by 0.1.
    ShiftMorphTexture(base->mName, rate * du, rate * dv, accumulate);
    if (CvPending()) return;
  }
  DeselectAll();
  // Materials, texture and selection move nothing: normals whole after
  // UpdateNormals stay whole.
  const bool whole = NormalsWhole();
  // The state of the normals has to be read before this call and noted again after it.
  InvalidateGeometry();
  if (whole) NoteNormalsWhole();
}

void CvMMeshObj::ResetToMorphBase(const char* library) {
  BeginEdit();
  if (CvPending()) return;
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) {
    CvAnimReportInternal(kMeshMorphSource, 385);
    return;
  }
  // Puts every live entry back on its base position, which needs no target and no rate.
  for (const CvMMorphEntry& e : base->mEntries) {
    CvMVertex* v = e.mVertex;
    if (!IsLiveElement(v)) continue;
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
  // A zero shift without accumulation takes off what earlier targets had shifted.
  ShiftMorphTexture(base->mName, 0.0, 0.0, 0);
  // Materials, texture and selection move nothing: normals whole after
  // UpdateNormals stay whole.
  const bool whole = NormalsWhole();
  InvalidateGeometry();
  if (whole) NoteNormalsWhole();
}

void CvMMeshObj::ShiftMorphTexture(const char* library, double du, double dv, int accumulate) {
  CvMMorphBase* base = FindMorphBase(library);
  if (base == nullptr) {
    CvAnimReportInternal(kMeshMorphSource, 427);
    return;
  }
  if (base->GetMaterial() != nullptr) {
    // The texture image moves instead of the coordinates.
    if (accumulate == 0) {
      // Without accumulation the region first gets the base's material back, so the shift below
      // does not add to an earlier one. ApplyMorphMaterial makes its own selection, and the region
      // is marked again afterwards.
      MarkMorphBaseVertices(base->mName);
      ApplyMorphMaterial(base->mName, base->GetMaterial());
      DeselectAll();
      if (CvPending()) return;
    }
    MarkMorphBaseVertices(base->mName);
    CvMShader* m = MostUsedMarkedMaterial(nullptr);
    if (m != nullptr && HasPixels(m)) {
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
    // ShiftRegionUV subtracts, so the negated offset adds the old shift back: with an offset of
    // 0.1, u goes from 0.4 to 0.5.
    ShiftRegionUV(this, -ou, -ov);
    DeselectAll();
    if (CvPending()) return;
  }
  if (std::fabs(du) + std::fabs(dv) > 1e-8) {
    base->GetTextureOffset(&ou, &ov);
    // The stored offset must equal the sum of what has been subtracted from the coordinates, or
    // the next reset would not lead back to the base. A shift of 0.1 followed by 0.05 is kept as
    // 0.15.
    base->SetTextureOffset(ou + du, ov + dv);
    MarkMorphBaseVertices(base->mName);
    ShiftRegionUV(this, du, dv);
    DeselectAll();
  }
}
