// Every topology operation on every fixture: the operation (with the
// backups its callers take), the consistency check in report mode, then
// undo (the mesh as before) and redo (the mesh as after).

#include "TopologyTestUtil.h"
#include "core/CvMVecOps.h"

namespace topology_harness_test {

// Stores the factory, not a finished mesh, so the test can build a new mesh for each operation and
// none works on what an earlier one left behind.
struct Shape {
  const char* name;
  Fixture (*build)(MeshSink&);
};

const Shape kShapes[] = {
    {"triangle", fixtures::Triangle},   {"two triangles", fixtures::TwoTriangles},
    {"quad", fixtures::QuadWithDiagonal}, {"tetrahedron", fixtures::Tetrahedron},
    {"cube", fixtures::Cube},           {"grid", fixtures::Grid3x3},
    {"symmetric pair", fixtures::SymmetricPair},
    {"high valence", fixtures::HighValence},
    // The hinge line's twin is split with it, and a face deleted beside it
    // takes lone corners out of rings whose other members lie elsewhere.
    {"twin fan", fixtures::TwinFan},
    {"creased cube", fixtures::CreasedCube},
};

// Gives the first line in list order with exactly `faces` adjoining faces: 2 for an inner line, 1
// for a boundary line, 0 for a bare one. Null means the mesh has none, and the operations then try
// another count or answer false.
CvMLine* LineWithFaces(CvMMeshObj& m, int faces) {
  for (CvMLine* l : *m.mLines) {
    // Either side of a boundary line may be the empty one, so both pointers are counted.
    const int n = (l->mFaceA != nullptr) + (l->mFaceB != nullptr);
    if (n == faces) return l;
  }
  return nullptr;
}

// Each operation answers false when the shape offers nothing to work on.
struct Op {
  const char* name;
  // Runs inside the edit the test has opened and takes the backups its call needs before changing
  // anything. On false the test moves on without checking or counting the pair.
  bool (*run)(CvMMeshObj& m, Fixture& f);
};

const Op kOps[] = {
    {"split line",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* l = LineWithFaces(m, 2);
       // An inner line is preferred because the split then has to divide a face on both sides; a
       // boundary line serves shapes that have no inner one.
       if (l == nullptr) l = LineWithFaces(m, 1);
       if (l == nullptr) return false;
       m.BackupLineEnds(l);
       // The new vertex goes to the midpoint: ends at (0, 0, 0) and (2, 0, 0) add up to (2, 0, 0),
       // and half of that is (1, 0, 0).
       m.SplitLineWithTwins(l, cvm::Scale(cvm::Add(l->mV0->mPos, l->mV1->mPos), 0.5));
       return true;
     }},
    {"flip line",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* l = LineWithFaces(m, 2);
       if (l == nullptr) return false;
       m.BackupLineEnds(l);
       m.FlipLine(l);
       // A flip that ends in a soft error still counts as a run, and the mesh it leaves has to
       // pass the same checks. A pending error is not cleared here, so the test's assertion sees
       // it.
       if (gGlobals.mErrorState == kCvErrSoft) CvClearError();
       return true;
     }},
    {"collapse line",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* l = LineWithFaces(m, 2);
       if (l == nullptr) l = LineWithFaces(m, 1);
       if (l == nullptr) return false;
       m.BackupLineNeighbourhood(l);
       m.CollapseLine(l, l->mV0);
       return true;
     }},
    {"collapse shortest line",
     [](CvMMeshObj& m, Fixture& f) {
       // No backup is taken here, so the undo comparison holds only if the call itself saves what
       // it changes.
       m.CollapseShortestLineAt(f.v[0]);
       return true;
     }},
    {"delete face",
     [](CvMMeshObj& m, Fixture&) {
       CvMFace* face = m.mFaces->First();
       CvMVertex* c[3];
       face->GetCorners(c);
       // The corners are read and backed up while the face still exists, since undo can give back
       // only what was saved before the deletion.
       for (CvMVertex* v : c) m.BackupVertexNeighbourhood(v);
       m.DeleteFace(face);
       return true;
     }},
    {"open vertex",
     [](CvMMeshObj& m, Fixture& f) {
       // The first vertex with two lines both with two faces.
       for (CvMVertex* v : f.v) {
         CvMLine* q = v->mLine;
         // Two steps around v from q. In a ring q, a, p, b this leaves a on one side and b on the
         // other, while a ring of three would leave one side with no line between them. Hence the
         // demand for four lines below.
         CvMLine* p = q->NextAroundVertex(v)->NextAroundVertex(v);
         if (v->mLineCount < 4 || q->mFaceA == nullptr || q->mFaceB == nullptr || p->mFaceA == nullptr ||
             p->mFaceB == nullptr) {
           continue;
         }
         m.BackupVertexNeighbourhood(v);
         CvMVertex* u;
         CvMLine* k;
         m.SplitVertexBetweenLines(v, p, q, &u, &k);
         return true;
       }
       return false;
     }},
    {"connect by flip",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* l = LineWithFaces(m, 2);
       if (l == nullptr) return false;
       CvMVertex* corners[2][3];
       l->mFaceA->GetCorners(corners[0]);
       l->mFaceB->GetCorners(corners[1]);
       CvMVertex* a = nullptr;
       CvMVertex* b = nullptr;
       // In each face the corner that is not an end of the line is the one opposite it. Faces
       // p-q-r and q-p-s on the line p-q give a = r and b = s, the two vertices a flip of that
       // line joins.
       for (int i = 0; i < 3; ++i) {
         if (!l->HasEnd(corners[0][i])) a = corners[0][i];
         if (!l->HasEnd(corners[1][i])) b = corners[1][i];
       }
       m.ConnectByFlip(a, b);
       return true;
     }},
    {"join to quad",
     [](CvMMeshObj& m, Fixture&) {
       for (CvMLine* l : *m.mLines) {
         if (m.CanJoinToQuad(l)) return m.JoinToQuad(l);
       }
       return false;
     }},
    {"bridge two boundary lines",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* p = LineWithFaces(m, 1);
       if (p == nullptr) return false;
       for (CvMLine* q : *m.mLines) {
         const bool boundary = (q->mFaceA == nullptr) != (q->mFaceB == nullptr);
         // The partner must be a boundary line that shares no vertex with p, which also rules out
         // p itself. On an open square a-b-c-d with p = a-b, only c-d qualifies.
         if (!boundary || q->HasEnd(p->mV0) || q->HasEnd(p->mV1)) continue;
         m.BridgeAndWeldLines(p, q, 2);
         return true;
       }
       return false;
     }},
    {"delete every face",
     [](CvMMeshObj& m, Fixture&) {
       m.DeleteAllFaces();
       return true;
     }},
    {"delete one face and fill the hole",
     [](CvMMeshObj& m, Fixture&) {
       CvArray<CvMFace*> one;
       one.Add(m.mFaces->First());
       m.BackupElementsDeep(&one, nullptr, nullptr);
       m.DeleteFaceSet(one);
       m.FillAllLoops();
       return true;
     }},
    {"flip the part of a vertex",
     [](CvMMeshObj& m, Fixture& f) {
       m.FlipConnectedRegion(f.v[0]);
       return true;
     }},
    {"normalise every ring",
     [](CvMMeshObj& m, Fixture&) {
       CvArray<CvMLine*> lines;
       CvArray<CvMVertex*> vertices;
       m.CollectAllElements(nullptr, &lines, &vertices);
       m.MergeLinkedCopies(&lines, &vertices);
       return true;
     }},
    {"subdivide by 3",
     [](CvMMeshObj& m, Fixture&) {
       m.SubdivideAll(3);
       return true;
     }},
    {"subdivide one line by 2",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* l = LineWithFaces(m, 2);
       if (l == nullptr) return false;
       // The snapshot includes the flags, so the line is saved before its selection bit changes;
       // otherwise undo could not bring the old flag back.
       l->SaveUndoCopy();
       l->mFlags |= kCvLineSelected;
       // The bit was written directly, so the cached selection state has to be dropped before a
       // call that works by the selection.
       m.InvalidateSelectionCache();
       m.SubdivideSelected(2);
       return true;
     }},
    {"group selection",
     [](CvMMeshObj& m, Fixture&) {
       CvMLine* l = m.mLines->First();
       l->SaveUndoCopy();
       l->mFlags |= kCvLineSelected;
       m.GroupSelection();
       return true;
     }},
};

TEST_F(TopoTest, EveryOperationOnEveryShapeChecksUndoesAndRedoes) {
  int ran = 0;
  for (const Shape& shape : kShapes) {
    for (const Op& op : kOps) {
      // The error state is global, so an error from the previous pair would otherwise be taken for
      // one of this pair.
      CvClearError();
      Fixture f;
      auto mesh = BuildMesh(shape.build, &f);
      // Taken after the build was committed and before the edit opens, so it is exactly the state
      // one undo has to reach.
      const TopoSnapshot before = TopoSnapshot::Of(*mesh);
      mesh->BeginEdit();
      if (!op.run(*mesh, f)) continue;
      ++ran;
      // A pending error ends the whole test, because the comparisons that follow mean nothing for
      // an operation that failed. Lesser errors are cleared on the next line.
      ASSERT_NE(gGlobals.mErrorState, kCvErrPending) << shape.name << ": " << op.name;
      CvClearError();
      EXPECT_EQ(CheckMesh(*mesh, 0), "") << shape.name << ": " << op.name;
      const TopoSnapshot after = TopoSnapshot::Of(*mesh);
      mesh->ExchangeUndo(false);
      // The snapshot holds element addresses and links as well as positions, so undo must bring
      // back the same elements, not equal copies.
      EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before) << shape.name << ": " << op.name << " (undo)";
      EXPECT_EQ(CheckMesh(*mesh, 0), "") << shape.name << ": " << op.name << " (undo)";
      mesh->ExchangeUndo(true);
      EXPECT_TRUE(TopoSnapshot::Of(*mesh) == after) << shape.name << ": " << op.name << " (redo)";
      EXPECT_EQ(CheckMesh(*mesh, 0), "") << shape.name << ": " << op.name << " (redo)";
    }
  }
  // Every operation finds work on most shapes.
  EXPECT_GE(ran, 55);
}

}  // namespace topology_harness_test
