// Manga mode at scene level: one merged world-space copy of every shown
// mesh, linked back to its sources, swapped in as the only object beside
// the grid while it is shown, paired and rebuilt, dropped again; the manga
// clipboard copy and the children part of a manga document's record.
#include <memory>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "core/CvMObjectRec.h"
#include "core/CvMVertex.h"
#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

// Error state 2 deletes the merged mesh; answers whether it did.
bool DropOnPending(CvMMeshObj*& mesh) {
  if (!CvPending()) return false;
  delete mesh;
  mesh = nullptr;
  return true;
}

// A world-space copy of the meshes in one new mesh, its partner links
// pointing into itself; each source vertex's copy link names its copy.
// Null on failure (the error state tells why).
CvMMeshObj* MergeMeshes(CvMDocObj& doc, const CvArray<CvMObject*>& meshes) {
  CvMMeshObj* merged = new (std::nothrow) CvMMeshObj();
  if (merged == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  merged->SetNewLineStyle(doc.NewLineStyle());
  merged->SetParent(&doc);
  for (CvMObject* m : meshes) static_cast<CvMMeshObj*>(m)->ClearCopyLinks();
  for (CvMObject* m : meshes) {
    CvMMeshObj* source = static_cast<CvMMeshObj*>(m);
    CvMatrix world;
    CvMatrix inverse;
    doc.GetWorldTransform(source, &world, &inverse);
    CvMMeshObj* clone = static_cast<CvMMeshObj*>(source->Clone());
    if (clone == nullptr && !CvPending()) CvOutOfMemory();
    if (clone != nullptr) merged->MergeMesh(clone, world, nullptr, nullptr);
    delete clone;
    if (DropOnPending(merged)) return nullptr;
  }
  // A partner in a mesh that was not merged (a hidden layer) has no copy
  // here: its link is left out rather than followed.
  for (CvMVertex* v : *merged->mVertices) {
    CvMVertex* p = v->mPartner;
    if (p == nullptr || merged->HasCurrentEditStamp(nullptr, nullptr, p)) continue;
    bool merges = false;
    for (CvMObject* m : meshes) merges = merges || static_cast<CvMMeshObj*>(m)->HasCurrentEditStamp(nullptr, nullptr, p);
    if (!merges) v->mPartner = nullptr;
  }
  merged->RemapPartnersToCopies();
  return merged;
}

}  // namespace

void CvMDocObj::BuildMangaMesh() {
  // An earlier merged mesh (shown or not) goes first; the real children
  // are the ones merged.
  if (mMangaSwapped != 0 || mMangaMesh != nullptr) DropMangaMesh();
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  mMangaMesh = MergeMeshes(*this, meshes);
  if (mMangaMesh == nullptr) return;
  for (CvMObject* m : meshes) {
    CvMMeshObj* source = static_cast<CvMMeshObj*>(m);
    source->LinkCopiesBack();
    source->BeginEdit();
    if (CvPending()) return;
  }
}

void CvMDocObj::BuildMangaMeshChecked() {
  BuildMangaMesh();
  DropOnPending(mMangaMesh);
}

bool CvMDocObj::MangaMeshHasUnpaired() { return mMangaMesh != nullptr && mMangaMesh->AllVerticesPaired() != 1; }

void CvMDocObj::PairMangaMesh() {
  LoadMangaOutline();
  if (mMangaMesh != nullptr) {
    mMangaMesh->RunPairingSearch();
    if (!CvFailed()) mMangaMesh->RebuildFromPairsAuto();
    DropOnPending(mMangaMesh);
  }
  mMangaPrepared = 1;
}

void CvMDocObj::EnterMangaMesh() {
  BuildMangaMeshChecked();
  if (!CvPending()) PairMangaMesh();
}

void CvMDocObj::SwapInMangaMesh() {
  mMangaChildren.mCount = 0;
  for (CvMObject* child : mChildren) {
    if (!mMangaChildren.Add(child)) {
      mMangaChildren.mCount = 0;
      CvOutOfMemory();
      return;
    }
  }
  mMangaSwapped = 1;
  mChildren.mCount = 0;
  if (mMangaChildren.mCount > 0) AddChild(mMangaChildren[0]);
  if (mMangaMesh != nullptr) AddChild(mMangaMesh);
  InvalidateGeometry();
}

void CvMDocObj::DropMangaMesh() {
  if (mMangaSwapped != 0) {
    mChildren.mCount = 0;
    for (CvMObject* child : mMangaChildren) {
      // Room for the kept children was there before the swap; a failure
      // here would lose objects, so the list grows however it must.
      if (!mChildren.Add(child)) {
        CvOutOfMemory();
        return;
      }
      child->SetParent(this);
    }
    mMangaChildren.mCount = 0;
    mMangaSwapped = 0;
  }
  delete mMangaMesh;
  mMangaMesh = nullptr;
  mMangaPrepared = 0;
  InvalidateGeometry();
}

void CvMDocObj::SaveMangaChildren(CvQFile& file) {
  CvMObjectWriteHeader(file, *this);
  const int count = mChildren.mCount < 2 ? mChildren.mCount : 2;
  file.WriteInt(count);
  if (count > 0) CvMObjectWrite(file, *mChildren[0]);
  if (count == 2) {
    // A merged copy of its own: the document's meshes are neither swapped
    // nor opened for editing by a save.
    CvArray<CvMObject*> meshes(16);
    CollectMeshes(this, meshes);
    if (CvPending()) CvMThrowOutOfMemory();
    std::unique_ptr<CvMMeshObj> merged(MergeMeshes(*this, meshes));
    for (CvMObject* m : meshes) static_cast<CvMMeshObj*>(m)->ClearCopyLinks();
    if (merged == nullptr) CvMThrowOutOfMemory();
    int counter = 1;
    merged->AssignSaveNumbers(counter);
    CvMObjectWrite(file, *merged);
  }
  if (CvMHasExtensions(file)) file.WriteInt(0);
}

void CvMDocObj::CopyMangaMeshToClipboard() {
  if (!IsMangaMode()) return;
  CvMClipboard& clip = CvMClipboard::Get();
  EnterMangaMesh();
  // A scene with nothing drawn copies nothing (no empty models).
  if (!CvPending() && mMangaMesh != nullptr && mMangaMesh->mVertices->CountElements() == 0) {
    DropMangaMesh();
    return;
  }
  if (!CvPending() && mMangaMesh != nullptr) {
    CvMMeshObj* drawing = static_cast<CvMMeshObj*>(mMangaMesh->Clone());
    if (drawing == nullptr) {
      if (!CvPending()) CvOutOfMemory();
    } else {
      drawing->ClearPartners(false);
      drawing->DeselectAll();
      if (!clip.AddObject(drawing)) delete drawing;
    }
  }
  if (!CvPending() && mMangaMesh != nullptr) {
    mMangaMesh->MangaToSymmetric();
    if (!CvPending()) {
      mMangaMesh->DeselectAll();
      mMangaMesh->SetParent(nullptr);
      if (clip.AddObject(mMangaMesh)) mMangaMesh = nullptr;
    }
  }
  DropMangaMesh();
  if (CvPending()) {
    clip.Clear();
    return;
  }
  // The partners the search handed to the scene's meshes go again.
  UndoRedo(false);
  CommitUndoPoint(false);
}
