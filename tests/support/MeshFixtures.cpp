/*
 * Builds small meshes for tests and gives them an undo exchange of their own. TestMesh keeps a
 * current and an undo list for each kind of element; the Add methods put new elements in the
 * current list, CloseEdit makes the present state the new baseline, and ExchangeUndo swaps the two
 * states. The shape functions work through a MeshSink and return a Fixture whose v and f hold
 * vertices and faces in the order they were made, so tests can name them by index.
 */
#include "MeshFixtures.h"

#include <cmath>
#include <utility>

#include "core/CvMWalk.h"

// ---------------------------------------------------------------------------
// TestMesh

TestMesh::~TestMesh() {
  // Lines and faces first: nothing walks links while the lists are freed,
  // but this keeps the order the mesh object uses.
  mLines.Clear();
  mVertices.Clear();
  mFaces.Clear();
  mGroups.Clear();
  mUndoLines.Clear();
  mUndoVertices.Clear();
  mUndoFaces.Clear();
  mUndoGroups.Clear();
}

CvMVertex* TestMesh::AddVertex(const CvVec3& p) {
  CvMVertex* v = new CvMVertex(p, &mUndoVertices);
  if (v == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  // Pushed at the front, so walking the list meets the newest vertex first.
  mVertices.PushFront(v);
  return v;
}

CvMLine* TestMesh::AddLine(CvMVertex* a, CvMVertex* b, CvMLine* na, CvMLine* pa, CvMLine* pb, CvMLine* nb) {
  CvMLine* l = new CvMLine();
  if (l == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  l->InitWithEnds(a, b, na, pa, pb, nb, &mUndoLines);
  mLines.PushFront(l);
  return l;
}

CvMFace* TestMesh::AddFace(CvMVertex* a, CvMVertex* b, CvMVertex* c) {
  CvMFace* f = new CvMFace();
  if (f == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  CvMLine* made[3];
  f->InitFromVertices(a, b, c, made, mShader, &mUndoFaces);
  if (gGlobals.mErrorState == kCvErrPending) {
    delete f;  // the construction took itself back; the face is in no list
    return nullptr;
  }
  mFaces.PushFront(f);
  for (CvMLine* l : made) {
    // Relies on InitFromVertices putting the lines it made at the front of the array and a null
    // after the last when there are fewer than three.
    if (l == nullptr) break;
    // AddLine hands the undo list to InitWithEnds; lines made inside the face get it here.
    l->mOwner = &mUndoLines;
    mLines.PushFront(l);
  }
  return f;
}

CvMGroup* TestMesh::AddGroup() {
  CvMGroup* g = new (std::nothrow) CvMGroup(&mUndoGroups);
  if (g == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  mGroups.PushFront(g);
  return g;
}

namespace {

template <class List>
void CloseList(List& current, List& undo) {
  // The elements that stay become the baseline; with the undo list emptied, the next exchange has
  // nothing older to bring back.
  for (auto* e : current) e->mUndoState = kCvMUnchanged;
  undo.Clear();
}

// The exchange of one kind: see the element states in CvMElement.h.
template <class T, class List>
void ExchangeList(List& current, List& undo) {
  // Both lists are copied before the passes unlink and delete elements. The copy of the current
  // list also keeps an element brought back below, now marked kCvMNew, from being sent straight to
  // the undo list.
  std::vector<T*> undoItems;
  for (T* e : undo) undoItems.push_back(e);
  std::vector<T*> currentItems;
  for (T* e : current) currentItems.push_back(e);

  std::vector<T*> toCurrent;
  std::vector<T*> toUndo;
  // An element deleted here leaves a null in undoItems, so the second pass
  // never reads it.
  for (T*& e : undoItems) {
    if (e->mUndoState == kCvMNewDeleted) {
      e->UnlinkFromList();
      delete e;
      e = nullptr;
    } else if (e->mUndoState == kCvMBackedUp) {
      T* original = static_cast<T*>(e->mCopy);
      if (original->mUndoState == kCvMDeleted) {
        // The element was backed up and then deleted: it takes back its
        // old contents and stays deleted; the backup goes.
        CvMElement* prev = original->mPrev;
        CvMElement* next = original->mNext;
        // The links are saved and restored around CopyTo so that the original keeps its place in
        // its own list, whatever the copy writes.
        e->CopyTo(original);
        original->mPrev = prev;
        original->mNext = next;
        // Staying kCvMDeleted lets the next pass return the element to the current list, now with
        // its earlier contents.
        original->mUndoState = kCvMDeleted;
        original->mCopy = nullptr;
        e->UnlinkFromList();
        delete e;
        e = nullptr;
      } else {
        // Swap contents; both stay backed up and joined.
        T tmp;
        // A swap by three copies. Contents move but addresses do not, so pointers to the original
        // stay valid; mCopy and the state are set afterwards because the copies may have
        // overwritten them.
        original->CopyTo(&tmp);
        e->CopyTo(original);
        tmp.CopyTo(e);
        original->mCopy = e;
        e->mCopy = original;
        original->mUndoState = kCvMBackedUp;
        e->mUndoState = kCvMBackedUp;
      }
    }
  }
  for (T* e : undoItems) {
    // Deleted elements with a negative mMark stay in the undo list.
    if (e != nullptr && e->mMark >= 0 && e->mUndoState == kCvMDeleted) toCurrent.push_back(e);
  }
  for (T* e : currentItems) {
    if (e->mUndoState == kCvMNew) toUndo.push_back(e);
  }
  for (T* e : toCurrent) {
    e->UnlinkFromList();
    // The states mirror each other, which makes a second exchange reverse the first: a new vertex
    // goes to the undo list as kCvMDeleted, then comes back as kCvMNew.
    e->mUndoState = kCvMNew;
    current.PushFront(e);
  }
  for (T* e : toUndo) {
    e->UnlinkFromList();
    e->mUndoState = kCvMDeleted;
    undo.PushFront(e);
  }
}

}  // namespace

void TestMesh::CloseEdit() {
  CloseList(mVertices, mUndoVertices);
  CloseList(mLines, mUndoLines);
  CloseList(mFaces, mUndoFaces);
  CloseList(mGroups, mUndoGroups);
}

void TestMesh::ExchangeUndo() {
  ExchangeList<CvMVertex>(mVertices, mUndoVertices);
  ExchangeList<CvMLine>(mLines, mUndoLines);
  ExchangeList<CvMFace>(mFaces, mUndoFaces);
  ExchangeList<CvMGroup>(mGroups, mUndoGroups);
}

bool TestMesh::CheckAll(int level, CvMCheckReport* report) const {
  bool ok = true;
  // The check stands left of &&, so it runs and reports even after an earlier element failed.
  // Groups are not checked.
  for (CvMVertex* v : mVertices) ok = v->CheckTopology(level, report) && ok;
  for (CvMLine* l : mLines) ok = l->CheckTopology(level, report) && ok;
  for (CvMFace* f : mFaces) ok = f->CheckTopology(level, report) && ok;
  return ok;
}

// ---------------------------------------------------------------------------
// Shapes

namespace fixtures {

namespace {

CvMVertex* V(MeshSink& m, Fixture& out, double x, double y, double z) {
  CvMVertex* v = m.AddVertex(CvVec3{x, y, z});
  out.v.push_back(v);
  return v;
}

void Tri(MeshSink& m, Fixture& out, CvMVertex* a, CvMVertex* b, CvMVertex* c) { out.f.push_back(m.AddFace(a, b, c)); }

}  // namespace

// Corners go round the boundary. The quad is split from a to c, and that line alone is flagged as
// the diagonal.
void AddQuad(MeshSink& m, Fixture& out, CvMVertex* a, CvMVertex* b, CvMVertex* c, CvMVertex* d) {
  Tri(m, out, a, b, c);
  Tri(m, out, a, c, d);
  if (CvMLine* diag = a->LineTo(c)) diag->mFlags |= kCvLineDiagonal;
}

Fixture Triangle(MeshSink& m) {
  Fixture out;
  V(m, out, 0, 0, 0);
  V(m, out, 1, 0, 0);
  V(m, out, 0, 1, 0);
  Tri(m, out, out.v[0], out.v[1], out.v[2]);
  return out;
}

// The same split as QuadWithDiagonal, but the shared line stays unflagged.
Fixture TwoTriangles(MeshSink& m) {
  Fixture out;
  V(m, out, 0, 0, 0);
  V(m, out, 1, 0, 0);
  V(m, out, 1, 1, 0);
  V(m, out, 0, 1, 0);
  Tri(m, out, out.v[0], out.v[1], out.v[2]);
  Tri(m, out, out.v[0], out.v[2], out.v[3]);
  return out;
}

Fixture QuadWithDiagonal(MeshSink& m) {
  Fixture out;
  V(m, out, 0, 0, 0);
  V(m, out, 1, 0, 0);
  V(m, out, 1, 1, 0);
  V(m, out, 0, 1, 0);
  AddQuad(m, out, out.v[0], out.v[1], out.v[2], out.v[3]);
  return out;
}

Fixture Tetrahedron(MeshSink& m) {
  Fixture out;
  CvMVertex* a = V(m, out, 0, 0, 0);
  CvMVertex* b = V(m, out, 1, 0, 0);
  CvMVertex* c = V(m, out, 0, 1, 0);
  CvMVertex* d = V(m, out, 0, 0, 1);
  // Each face is wound counterclockwise seen from outside.
  Tri(m, out, a, c, b);
  Tri(m, out, a, b, d);
  Tri(m, out, a, d, c);
  Tri(m, out, b, c, d);
  return out;
}

Fixture Cube(MeshSink& m) {
  Fixture out;
  // The bits of the index are the coordinates: vertex 5, binary 101, stands at (1, 0, 1).
  for (int i = 0; i < 8; ++i) V(m, out, i & 1, (i >> 1) & 1, (i >> 2) & 1);
  auto q = [&](int a, int b, int c, int d) { AddQuad(m, out, out.v[a], out.v[b], out.v[c], out.v[d]); };
  q(0, 2, 3, 1);  // z = 0, facing -z
  q(4, 5, 7, 6);  // z = 1
  q(0, 1, 5, 4);  // y = 0
  q(2, 6, 7, 3);  // y = 1
  q(0, 4, 6, 2);  // x = 0
  q(1, 3, 7, 5);  // x = 1
  return out;
}

Fixture Grid3x3(MeshSink& m) {
  Fixture out;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) V(m, out, i, j, 0);
  }
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      // Rows hold four vertices, so the one above a is a + 4. Cell i = 2, j = 1 has a = 6 and
      // corners 6, 7, 11, 10.
      const int a = i + 4 * j;
      AddQuad(m, out, out.v[a], out.v[a + 1], out.v[a + 5], out.v[a + 4]);
    }
  }
  return out;
}

Fixture HighValence(MeshSink& m) {
  constexpr int kRim = 24;
  Fixture out;
  V(m, out, 0, 0, 0);
  for (int i = 0; i < kRim; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / kRim;
    V(m, out, std::cos(a), std::sin(a), 0);
  }
  // The remainder closes the fan: the last triangle, i = 23, joins rim vertices 24 and 1.
  for (int i = 0; i < kRim; ++i) Tri(m, out, out.v[0], out.v[1 + i], out.v[1 + (i + 1) % kRim]);
  return out;
}

Fixture TwinFan(MeshSink& m) {
  Fixture out;
  CvMVertex* a0 = V(m, out, 0, 0, 0);
  CvMVertex* b0 = V(m, out, 0, 1, 0);
  CvMVertex* right = V(m, out, 1, 0.5, 0);
  CvMVertex* left = V(m, out, -1, 0.5, 0);
  CvMVertex* a1 = V(m, out, 0, 0, 0);
  CvMVertex* b1 = V(m, out, 0, 1, 0);
  CvMVertex* up = V(m, out, 0, 0.5, 1);
  Tri(m, out, a0, right, b0);
  Tri(m, out, a0, b0, left);
  Tri(m, out, a1, up, b1);
  // a0 and a1 share a position but are separate vertices; joining them, and b0 with b1, links the
  // third triangle to the pair.
  a0->JoinRing(a1);
  b0->JoinRing(b1);
  return out;
}

Fixture CreasedCube(MeshSink& m) {
  Fixture out = Cube(m);
  for (CvMVertex* v : out.v) {
    for (CvMLine* l : CvMLinesAround(v)) {
      // An edge is met from both ends; setting the flag twice does no harm.
      if (!(l->mFlags & kCvLineDiagonal)) l->mFlags |= kCvLineSharp;
    }
  }
  return out;
}

Fixture SymmetricPair(MeshSink& m) {
  Fixture out;
  CvMVertex* c0 = V(m, out, 0, 0, 0);
  CvMVertex* c1 = V(m, out, 0, 1, 0);
  CvMVertex* r0 = V(m, out, 1, 0, 0);
  CvMVertex* r1 = V(m, out, 1, 1, 0);
  CvMVertex* l0 = V(m, out, -1, 0, 0);
  CvMVertex* l1 = V(m, out, -1, 1, 0);
  c0->mFlags |= kCvVtxCentre;
  c1->mFlags |= kCvVtxCentre;
  AddQuad(m, out, c0, r0, r1, c1);
  AddQuad(m, out, l0, c0, c1, l1);
  // Partners point at each other across x = 0; the vertices on that plane carry the centre flag
  // instead.
  r0->mPartner = l0;
  l0->mPartner = r0;
  r1->mPartner = l1;
  l1->mPartner = r1;
  return out;
}

}  // namespace fixtures
