// The mesh's side of its morph bases: what copies, transforms, the edit
// bracket and the undo ring do to them.
#include "core/CvMMorph.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"

namespace {
// A vertex state no live element carries: marks the vertices about to be
// destroyed so each entry is tested in constant time.
constexpr int32_t kCvVertexLeaving = 11;
}  // namespace

void CvMMeshObj::AddMorphBase(CvMMorphBase* base) { mMorphBases->PushFront(base); }

void CvMMeshObj::TransformMorphBases(const CvMatrix& m) {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) b->Transform(m);
}

void CvMMeshObj::DetachMorphVertices(CvMVertexList* list) {
  if (mMorphBases == nullptr || mMorphBases->IsEmpty()) return;
  for (CvMVertex* v : *list) v->mUndoState = kCvVertexLeaving;
  for (CvMMorphBase* b : *mMorphBases) {
    for (CvMMorphEntry& e : b->mEntries) {
      if (e.mVertex != nullptr && e.mVertex->mUndoState == kCvVertexLeaving) e.mVertex = nullptr;
    }
  }
}

void CvMMeshObj::SaveMorphTransforms() {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) {
    b->SaveTransform();
    if (CvPending()) return;
  }
}

void CvMMeshObj::SwapMorphTransforms() {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) b->SwapTransform();
}
