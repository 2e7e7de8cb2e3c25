// The mesh's element factories: new vertices, lines, faces, materials and
// groups made and listed in the mesh, and the material new faces take.
// With the topology primitives they are the floor the other mesh families
// stand on: this file calls only the element kernel and the core.
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvOwned.h"
#include "mesh/CvMMeshObj.h"

// ---------------------------------------------------------------------------
// Element factories

namespace {

// A factory's element is listed even when its construction left an error
// pending, so that the command's roll-back owns and removes it; the caller
// only sees null.
template <class T, class L>
T* ListOrFail(L* list, T* e) {
  list->PushFront(e);
  return CvPending() ? nullptr : e;
}

}  // namespace

CvMVertex* CvMMeshObj::NewVertex() { return NewVertexAt({0.0, 0.0, 0.0}); }

CvMVertex* CvMMeshObj::NewVertexAt(const CvVec3& position) {
  CvMVertex* v = new CvMVertex(position, mUndoVertices);
  if (v == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  return ListOrFail(mVertices, v);
}

CvMVertex* CvMMeshObj::NewLinkedVertex(CvMVertex* vertex) {
  CvMVertex* v = NewVertexAt(vertex->mPos);
  if (v == nullptr) return nullptr;
  vertex->CopyAttributesTo(v);
  vertex->JoinRing(v);
  return v;
}

CvMLine* CvMMeshObj::NewLine() {
  CvMLine* l = new CvMLine(mUndoLines);
  if (l == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  return ListOrFail(mLines, l);
}

CvMLine* CvMMeshObj::NewLineWithEnds(CvMVertex* start, CvMVertex* end, CvMLine* nextAtStart, CvMLine* prevAtStart,
                                     CvMLine* prevAtEnd, CvMLine* nextAtEnd) {
  CvMLine* l = new CvMLine();
  if (l == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  l->InitWithEnds(start, end, nextAtStart, prevAtStart, prevAtEnd, nextAtEnd, mUndoLines);
  return ListOrFail(mLines, l);
}

CvMLine* CvMMeshObj::NewLineInFace(CvMVertex* start, CvMVertex* end, CvMLine* nextAtStart, CvMLine* prevAtStart,
                                   CvMLine* prevAtEnd, CvMLine* nextAtEnd, CvMFace* face) {
  CvMLine* l = NewLineWithEnds(start, end, nextAtStart, prevAtStart, prevAtEnd, nextAtEnd);
  if (l == nullptr) return nullptr;
  face->AddLineRef(l, nullptr);
  return CvPending() ? nullptr : l;
}

CvMLine* CvMMeshObj::SplitLineAt(CvMVertex* vertex, CvMLine* line) {
  CvMLine* l = new CvMLine();
  if (l == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  l->ConstructBySplit(vertex, line, mUndoLines);
  if (CvPending()) {
    // A refused split links nothing: the new line is not in any fan.
    delete l;
    return nullptr;
  }
  mLines->PushFront(l);
  return l;
}

CvMFace* CvMMeshObj::NewFace() {
  CvMFace* f = new CvMFace();
  if (f == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  f->InitWithOwner(mUndoFaces);
  AddFace(f);
  return CvPending() ? nullptr : f;
}

CvMFace* CvMMeshObj::NewFaceFromVertices(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2, CvMShader* shader) {
  CvMFace* f = new CvMFace();
  if (f == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  CvMLine* made[3] = {nullptr, nullptr, nullptr};
  f->InitFromVertices(q0, q1, q2, made, shader, mUndoFaces);
  if (CvPending()) {
    // The construction took itself back: the face is on no side and the
    // lines it made are gone, so nothing else refers to the face.
    delete f;
    return nullptr;
  }
  AddFace(f);
  for (CvMLine* l : made) {
    if (l == nullptr) break;
    mLines->PushFront(l);
    l->mOwner = mUndoLines;
    l->TakeStyle(*mUndoLines->mNewLineStyle);
  }
  return f;
}

CvMFace* CvMMeshObj::NewFaceFromLines(CvMLine* l0, CvMLine* l1, CvMLine* l2, CvMShader* shader) {
  CvMFace* f = new CvMFace();
  if (f == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  f->InitFromLines(l0, l1, l2, shader, mUndoFaces);
  AddFace(f);
  return CvPending() ? nullptr : f;
}

CvMShader* CvMMeshObj::NewShader() {
  CvMShader* s = CvNewOrFail<CvMShader>(mUndoShaders);
  if (s == nullptr) return nullptr;
  return ListOrFail(mShaders, s);
}

CvMGroup* CvMMeshObj::NewGroup() {
  CvMGroup* g = CvNewOrFail<CvMGroup>(mUndoGroups);
  if (g == nullptr) return nullptr;
  return ListOrFail(mGroups, g);
}

void CvMMeshObj::AddFace(CvMFace* face) {
  mFaces->PushFront(face);
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// The material new faces take

CvMShader* CvMMeshObj::CurrentMaterial(int textureKind) {
  CvMClipboard& clipboard = CvMClipboard::Get();
  if (clipboard.mMaterialTag == this && clipboard.mMaterialSource != nullptr) {
    for (CvMShader* s = mShaders->First(); s != nullptr; s = s->Next()) {
      if (s == clipboard.mMaterialSource && s->mTexKind == textureKind) return s;
    }
  }
  CvMShader* made = NewShader();
  if (made == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  clipboard.ApplyMaterialTo(this, made);
  made->mMark = 0;
  return CvFailed() ? nullptr : made;
}
