// The mesh's side of the booleans and cuts: clearing an unfinished
// intersection attempt, taking the faces a cut crossed, and stamping a
// connected part.
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

void CvMMeshObj::RemoveLooseCutElements() {
  CvArray<CvMLine*> drawn(64);
  for (CvMFace* f : *mFaces) {
    if (f->LineRefs() == nullptr) continue;
    CvMFaceLineRefList* list = f->TakeLineRefs();
    for (CvMFaceLineRef* r : *list) {
      if (r->mLine != nullptr && !drawn.Add(r->mLine)) {
        CvOutOfMemory();
        delete list;
        return;
      }
    }
    for (CvMFaceLineRef* r : *list) {
      if (r->mLine != nullptr) r->mLine->SetRefItem(nullptr);
    }
    delete list;
  }
  for (CvMLine* l : drawn) {
    if (l->IsDeleted() || l->mFaceA != nullptr || l->mFaceB != nullptr) continue;
    l->Delete(0);
    if (CvPending()) return;
  }
  // Working points still attached to the mesh's own lines.
  for (CvMLine* l : *mLines) {
    while (l->Attached() != nullptr) l->DetachVertex(l->Attached());
  }
  RemoveIsolatedVertices();
}

void CvMMeshObj::TakeCutFaces() {
  BeginEdit();
  for (CvMFace* f : *mFaces) {
    if (f->LineRefs() == nullptr || f->LineRefs()->IsEmpty()) continue;
    if (BackupFaceAndEdges(f) == kCvErrPending) return;
  }
}

void CvMMeshObj::StampConnectedPart(CvMVertex* vertex, int64_t mark) {
  CvArray<CvMVertex*> part(64);
  NextMark();
  ConnectedPart(vertex, &part, nullptr, nullptr);
  for (CvMVertex* v : part) v->mMark = mark;
}
