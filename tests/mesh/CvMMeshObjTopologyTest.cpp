/*
 * Builds small triangle meshes, runs one topology edit on them (fill a loop, bridge two lines,
 * split, flip, delete) and compares what is left with counts worked out by hand. Vertices are
 * named by their index in the fixture's list, so expected faces and lines can be written as plain
 * numbers. The edits report failure through the shared error state in gGlobals, not a return
 * value, so tests read it after the call and clear it before the next case where a failure was
 * expected. Most tests end with CheckMesh, whose empty string means that it found no broken links.
 */
#include <cmath>

#include "TopologyTestUtil.h"
#include "core/CvDialog.h"
#include "core/CvMVecOps.h"
#include "core/CvMClipboard.h"

namespace mesh_obj_topology_test {

// Meant for a mesh already known to hold a face; the caller checks the count before using the
// result.
CvMFace* FirstFace(const CvMMeshObj& m) { return m.mFaces->First(); }

// The corners of a face as indices into the fixture's vertices, rotated so
// the smallest comes first (winding kept).
std::vector<int> CornerIndices(CvMFace* f, const std::vector<CvMVertex*>& vs) {
  // A vertex that is not in vs gets the index vs.size(), because std::find then returns the end.
  // Such a face cannot match an expected one.
  CvMVertex* c[3];
  f->GetCorners(c);
  std::vector<int> idx;
  for (CvMVertex* x : c) idx.push_back(static_cast<int>(std::find(vs.begin(), vs.end(), x) - vs.begin()));
  // Corners 3, 0, 1 become 0, 1, 3. The cyclic order survives, so a face wound the other way would
  // give 0, 3, 1 and still compare as different.
  std::rotate(idx.begin(), std::min_element(idx.begin(), idx.end()), idx.end());
  return idx;
}

// Sorting the faces makes the result independent of the order in which the mesh lists them, so
// tests can compare it with a literal.
std::vector<std::vector<int>> AllFaces(const CvMMeshObj& m, const std::vector<CvMVertex*>& vs) {
  std::vector<std::vector<int>> out;
  for (CvMFace* f : *m.mFaces) out.push_back(CornerIndices(f, vs));
  std::sort(out.begin(), out.end());
  return out;
}

// Adds vertices without lines or faces. They are stored in the order of the points, so v[i]
// belongs to points[i] and v.data() can be passed directly as a polygon loop.
Fixture LooseVertices(MeshSink& m, const std::vector<CvVec3>& points) {
  Fixture out;
  for (const CvVec3& p : points) out.v.push_back(m.AddVertex(p));
  return out;
}

// ---------------------------------------------------------------------------
// Faces over a loop

TEST_F(TopoTest, MakePolygonOnASquareCutsCornerZeroFirst) {
  // Cutting corner 0 takes it with its two neighbours, 3 and 1, and leaves the loop 1, 2, 3 for
  // the second face. The shared side is therefore 1-3.
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  Fixture f = LooseVertices(sink, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ASSERT_TRUE(mesh.IsValidPolygonLoop(4, f.v.data()));
  mesh.MakePolygon(4, f.v.data(), nullptr, false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // (3, 0, 1) and (3, 1, 2), rotated to start at the smallest index.
  EXPECT_EQ(AllFaces(mesh, f.v), (std::vector<std::vector<int>>{{0, 1, 3}, {1, 2, 3}}));
  EXPECT_NE(f.v[1]->LineTo(f.v[3]), nullptr);
  // A diagonal 0-2 would mean that corner 1 or 3 had been cut first.
  EXPECT_EQ(f.v[0]->LineTo(f.v[2]), nullptr);
  EXPECT_EQ(CheckMesh(mesh), "");
}

// The loop is an L whose inward corner is vertex 3 at (1, 1). Cutting there first would lay a
// triangle outside the outline.
TEST_F(TopoTest, MakePolygonNeverCutsTheReflexCornerFirst) {
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  Fixture f = LooseVertices(sink, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
  mesh.MakePolygon(6, f.v.data(), nullptr, false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // A loop of n corners without inner vertices gives n - 2 triangles, here 6 - 2.
  EXPECT_EQ(CountOf(mesh.mFaces), 4);
  // The first face made is the last in the list; its corner 1 was cut.
  CvMFace* first = nullptr;
  // Runs to the end of the list on purpose, keeping the last face visited.
  for (CvMFace* x : *mesh.mFaces) first = x;
  CvMVertex* c[3];
  first->GetCorners(c);
  EXPECT_NE(c[1], f.v[3]);
  // Corner 0 scores like the other convex corners and comes first.
  EXPECT_EQ(c[1], f.v[0]);
  EXPECT_EQ(CheckMesh(mesh), "");
}

TEST_F(TopoTest, MakePolygonWithUVStoresTheCornerCoordinates) {
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  Fixture f = LooseVertices(sink, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // All six numbers differ, so a swapped corner or an exchange of u and v shows up as a wrong
  // value.
  const double us[3] = {0.1, 0.2, 0.3};
  const double vs[3] = {0.4, 0.5, 0.6};
  mesh.MakePolygonWithUV(3, f.v.data(), us, vs, nullptr);
  ASSERT_EQ(CountOf(mesh.mFaces), 1);
  CvMFace* face = FirstFace(mesh);
  ASSERT_NE(face->mCornerUV, nullptr);
  CvMVertex* c[3];
  face->GetCorners(c);
  for (int i = 0; i < 3; ++i) {
    // The face may start at a different corner than the loop did, so each corner is traced back to
    // its loop position k before its coordinates are compared.
    const int k = static_cast<int>(std::find(f.v.begin(), f.v.end(), c[i]) - f.v.begin());
    EXPECT_DOUBLE_EQ(face->mCornerUV->mUV[i][0], us[k]);
    EXPECT_DOUBLE_EQ(face->mCornerUV->mUV[i][1], vs[k]);
  }
}

// Each loop is only tested for validity, not filled. The two cases with 0, 1 and 16 differ just in
// direction: a side that already has a face may take a second one only if the new face runs along
// it the opposite way.
TEST_F(TopoTest, ValidPolygonLoops) {
  struct Case {
    const char* name;
    std::vector<int> loop;  // indices into Grid3x3's vertices (extra 16 = a loose vertex)
    bool valid;
  };
  const Case cases[] = {
      {"vertex twice", {0, 1, 0}, false},
      {"interior vertex has no open wedge", {5, 16, 0}, false},
      {"chord between non-consecutive members", {0, 1, 2, 16, 5}, false},
      {"side already faced that way", {0, 1, 16}, false},
      {"side faced the other way round", {1, 0, 16}, true},
      {"loose vertices", {16, 17, 18}, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    // The grid has 4 x 4 vertices, numbered 0 to 15, so these three get the indices 16 to 18 used
    // in the cases.
    for (int i = 0; i < 3; ++i) f.v.push_back(mesh->NewVertexAt({10.0 + i, 10.0, 0.0}));
    std::vector<CvMVertex*> loop;
    for (int i : c.loop) loop.push_back(f.v[i]);
    EXPECT_EQ(mesh->IsValidPolygonLoop(static_cast<int>(loop.size()), loop.data()), c.valid) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Bridging

// Two triangles with facing boundary lines 1 long, `gap` apart: the lower
// one's top line runs (0,0)-(1,0), the upper one's bottom line (0,gap)-(1,gap).
struct TwoLines {
  // Held by pointer so that the mesh keeps its address when the struct is returned. p and q belong
  // to the mesh, and an edit that merges lines may remove them, so don't use them after a weld.
  std::unique_ptr<CvMMeshObj> mesh = std::make_unique<CvMMeshObj>();
  CvMLine* p = nullptr;
  CvMLine* q = nullptr;
};

TwoLines ParallelLines(double gap) {
  TwoLines t;
  testsupport::MeshFactorySink sink(t.mesh.get());
  CvMVertex* a0 = sink.AddVertex({0, 0, 0});
  CvMVertex* a1 = sink.AddVertex({1, 0, 0});
  CvMVertex* a2 = sink.AddVertex({0.5, -1, 0});
  CvMVertex* b0 = sink.AddVertex({0, gap, 0});
  CvMVertex* b1 = sink.AddVertex({1, gap, 0});
  CvMVertex* b2 = sink.AddVertex({0.5, gap + 1, 0});
  // Both triangles run counter-clockwise, so the facing lines are traversed in opposite
  // directions, a1 to a0 below and b0 to b1 above. A strip between them can then keep the same
  // winding.
  sink.AddFace(a0, a2, a1);
  sink.AddFace(b0, b1, b2);
  t.p = a0->LineTo(a1);
  t.q = b0->LineTo(b1);
  t.mesh->EndEdit(false);
  return t;
}

// Start from 6 vertices, 6 lines and 2 faces. Far apart, the bridge adds two side lines, a
// diagonal and two faces, which gives 9 lines and 4 faces. Close together, two vertex pairs merge
// and the two facing lines become one: 6 - 2 = 4 vertices and 6 - 1 = 5 lines, with no new face.
TEST_F(TopoTest, BridgeAndWeldParallelLines) {
  struct Case {
    double gap;
    int vertices, lines, faces, hidden;
  };
  const Case cases[] = {
      {10.0, 6, 9, 4, 1},  // far: a quad over the gap, its diagonal hidden
      {0.01, 4, 5, 2, 0},  // near: both sides welded, the lines zipped into one
  };
  for (const Case& c : cases) {
    TwoLines t = ParallelLines(c.gap);
    t.mesh->BridgeAndWeldLines(t.p, t.q, 0);
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.gap;
    EXPECT_EQ(CountOf(t.mesh->mVertices), c.vertices) << c.gap;
    EXPECT_EQ(CountOf(t.mesh->mLines), c.lines) << c.gap;
    EXPECT_EQ(CountOf(t.mesh->mFaces), c.faces) << c.gap;
    int hidden = 0;
    for (CvMLine* l : *t.mesh->mLines) hidden += (l->mFlags & kCvLineDiagonal) ? 1 : 0;
    EXPECT_EQ(hidden, c.hidden) << c.gap;
    EXPECT_EQ(CheckMesh(*t.mesh), "") << c.gap;
  }
}

// With the same gap of 10 that BridgeAndWeldLines fills with a quad, this call merges the lines
// instead, so the counts are those of the near case there.
TEST_F(TopoTest, BridgeLinesUnhiddenZipsTheLinesWhateverTheGap) {
  TwoLines t = ParallelLines(10.0);
  // Set beforehand so that the loop below can show that the flag does not survive on the merged
  // line.
  t.p->mFlags |= kCvLineDiagonal;
  t.mesh->BridgeLinesUnhidden(t.p, t.q);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(t.mesh->mVertices), 4);
  EXPECT_EQ(CountOf(t.mesh->mLines), 5);
  EXPECT_EQ(CountOf(t.mesh->mFaces), 2);
  for (CvMLine* l : *t.mesh->mLines) EXPECT_EQ(l->mFlags & kCvLineDiagonal, 0u);
  EXPECT_EQ(CheckMesh(*t.mesh), "");
}

TEST_F(TopoTest, BridgeFacesTakeTheCurrentMaterialNotTheNeighbours) {
  CvMClipboard& clipboard = CvMClipboard::Get();
  // The clipboard is one shared object, so its material source is dropped before and after the
  // test to keep other tests and this one from affecting each other.
  clipboard.ForgetMaterialSource();
  TwoLines t = ParallelLines(10.0);
  CvMShader* const beside = t.mesh->NewShader();
  ASSERT_NE(beside, nullptr);
  // Marks the two old faces, which lets the loop below tell them from the faces made by the
  // bridge.
  for (CvMFace* f : *t.mesh->mFaces) f->mShader = beside;
  CvMLine *g, *h, *d;
  t.mesh->BridgeLines(t.p, t.q, &g, &h, &d);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_NE(d, nullptr);
  CvMShader* const current = t.mesh->CurrentMaterial(0);
  // Without this the check would prove nothing, since a bridge face with the neighbours' shader
  // could not be told from one with the current material.
  ASSERT_NE(current, beside);
  int bridged = 0;
  for (CvMFace* f : *t.mesh->mFaces) {
    if (f->mShader == beside) continue;
    EXPECT_EQ(f->mShader, current);
    ++bridged;
  }
  EXPECT_EQ(bridged, 2);
  clipboard.ForgetMaterialSource();
}

TEST_F(TopoTest, BridgeLinesSharingOneEndMakesOneTriangle) {
  // Two triangles side by side sharing vertex s: their upper lines meet there.
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  CvMVertex* t = sink.AddVertex({0, 0, 0});
  CvMVertex* s = sink.AddVertex({1, 1, 0});
  CvMVertex* b = sink.AddVertex({2, 0, 0});
  CvMVertex* x = sink.AddVertex({0.5, -1, 0});
  CvMVertex* y = sink.AddVertex({1.5, -1, 0});
  sink.AddFace(t, x, s);
  sink.AddFace(s, y, b);
  CvMLine* p = t->LineTo(s);
  CvMLine* q = s->LineTo(b);
  // Left unset because BridgeLines is expected to write all three, including null for those it
  // does not make. With s shared, one side of the strip has no length, so just the line from t to
  // b is new and no diagonal is needed.
  CvMLine *g, *h, *d;
  mesh.BridgeLines(p, q, &g, &h, &d);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(d, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->HasEnd(t) && h->HasEnd(b));
  EXPECT_EQ(CountOf(mesh.mFaces), 3);
  EXPECT_EQ(CheckMesh(mesh), "");
}

// ---------------------------------------------------------------------------
// Splitting and flipping

TEST_F(TopoTest, SplitLineAtEndsAndBeyond) {
  struct Case {
    double t;  // along line 0-2 of the two triangles, 0 at vertex 0, 1 at vertex 2
    int state;
    int faces;
  };
  const Case cases[] = {{0.5, 0, 4}, {0.0, 0, 4}, {1.0, 0, 4}, {-0.1, 1, 2}, {1.1, 1, 2}};
  for (const Case& c : cases) {
    // The error state outlasts a call, so the refusal at -0.1 would otherwise carry over into the
    // next case.
    CvClearError();
    Fixture f;
    auto mesh = BuildMesh(fixtures::TwoTriangles, &f);
    CvMLine* line = f.v[0]->LineTo(f.v[2]);
    const TopoSnapshot before = TopoSnapshot::Of(*mesh);
    const CvVec3 p = cvm::Add(line->mV0->mPos, cvm::Scale(cvm::Sub(line->mV1->mPos, line->mV0->mPos), c.t));
    CvMVertex* nv = nullptr;
    CvMLine* half = nullptr;
    mesh->SplitLine(line, p, &nv, &half);
    EXPECT_EQ(gGlobals.mErrorState, c.state) << c.t;
    EXPECT_EQ(CountOf(mesh->mFaces), c.faces) << c.t;
    if (c.state != 0) {
      EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
      EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before) << c.t;
      continue;
    }
    ASSERT_NE(nv, nullptr);
    // The two halves of the old line plus one line to the apex of each neighbouring triangle.
    EXPECT_EQ(nv->mLineCount, 4);
    EXPECT_NEAR(nv->mPos.x, p.x, 1e-12);
    EXPECT_NEAR(nv->mPos.y, p.y, 1e-12);
    EXPECT_EQ(CheckMesh(*mesh, 0), "") << c.t;
  }
}

TEST_F(TopoTest, FlipCases) {
  {
    Fixture f;
    auto mesh = BuildMesh(fixtures::TwoTriangles, &f);
    mesh->FlipLine(f.v[0]->LineTo(f.v[2]));
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(f.v[0]->LineTo(f.v[2]), nullptr);
    EXPECT_NE(f.v[1]->LineTo(f.v[3]), nullptr);
    EXPECT_EQ(CountOf(mesh->mFaces), 2);
    // Both new triangles must still face up; a flip that got the winding wrong would turn at least
    // one normal down.
    for (CvMFace* x : *mesh->mFaces) EXPECT_GT(x->GetNormal().z, 0.0);
    EXPECT_EQ(CheckMesh(*mesh), "");
  }
  {
    // Every pair of apexes of a tetrahedron is joined already.
    Fixture f;
    auto mesh = BuildMesh(fixtures::Tetrahedron, &f);
    // Flipping would add a second line between two vertices that already have one, so the call
    // must refuse and change nothing.
    const TopoSnapshot before = TopoSnapshot::Of(*mesh);
    mesh->FlipLine(f.v[0]->LineTo(f.v[1]));
    EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
    EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
  }
  // Removes the soft error left by the tetrahedron, since the next block expects a state of 0.
  CvClearError();
  {
    // A boundary line: its face goes, and the corners left bare with it.
    Fixture f;
    auto mesh = BuildMesh(fixtures::Triangle, &f);
    mesh->FlipLine(f.v[0]->LineTo(f.v[1]));
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CountOf(mesh->mFaces), 0);
    EXPECT_EQ(CountOf(mesh->mLines), 0);
    EXPECT_EQ(CountOf(mesh->mVertices), 0);
  }
  {
    // A line without faces is a refused command, not the end of the program.
    CvMMeshObj mesh;
    CvMVertex* a = mesh.NewVertexAt({0, 0, 0});
    CvMVertex* b = mesh.NewVertexAt({1, 0, 0});
    CvMLine* wire = mesh.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(EndsFatally([&] { mesh.FlipLine(wire); }));
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
    // The reporter shows it and the program goes on.
    EXPECT_FALSE(EndsFatally([&] { CvDialog::ReportAndClear(); }));
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
}

// Lines p and q are doubled and a triangle opens along each, with k as their common side. That
// gives 2 faces and 3 lines: k and the second copies of p and q. Vertex v had 6 lines; the copies
// add 2 ends and k adds one at both v and u, hence 10 in total.
TEST_F(TopoTest, SplitVertexBetweenLinesOpensAnInteriorVertex) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMVertex* v = f.v[5];
  CvMLine* p = v->LineTo(f.v[6]);
  CvMLine* q = v->LineTo(f.v[4]);
  const int faces = CountOf(mesh->mFaces);
  const int lines = CountOf(mesh->mLines);
  CvMVertex* u = nullptr;
  CvMLine* k = nullptr;
  mesh->SplitVertexBetweenLines(v, p, q, &u, &k);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_NE(u, nullptr);
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(k->HasEnd(u) && k->HasEnd(v));
  EXPECT_EQ(CountOf(mesh->mFaces), faces + 2);
  EXPECT_EQ(CountOf(mesh->mLines), lines + 3);
  EXPECT_EQ(v->mLineCount + u->mLineCount, 6 + 4);
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
}

TEST_F(TopoTest, SplitVertexBetweenLinesAtABorder) {
  // Vertex 1 on the grid's bottom border: p = 1-0 is a plain boundary line,
  // q = 1-5 an inner line. The face new beside p goes again, so u takes
  // p's place on the border.
  struct Case {
    const char* name;
    int pFar, qFar;
    int faces, lines;
  };
  // Compared with the inner vertex, one face and one line fewer remain: 19 faces instead of 20 and
  // 35 lines instead of 36. The second case swaps the roles of p and q, so both orders are
  // covered.
  const Case cases[] = {
      {"border line and inner line", 0, 5, 18 + 1, 33 + 2},
      {"inner line and border line", 5, 2, 18 + 1, 33 + 2},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    CvMVertex* v = f.v[1];
    CvMVertex* u = nullptr;
    CvMLine* k = nullptr;
    mesh->SplitVertexBetweenLines(v, v->LineTo(f.v[c.pFar]), v->LineTo(f.v[c.qFar]), &u, &k);
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.name;
    ASSERT_NE(u, nullptr) << c.name;
    EXPECT_EQ(CountOf(mesh->mFaces), c.faces) << c.name;
    EXPECT_EQ(CountOf(mesh->mLines), c.lines) << c.name;
    EXPECT_EQ(CheckMesh(*mesh, 0), "") << c.name;
  }
  {
    // Two plain boundary lines: nothing changes.
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    const TopoSnapshot before = TopoSnapshot::Of(*mesh);
    // A non-null filler that is not dereferenced. It makes the null check below prove that the
    // call wrote the output even though it did nothing else.
    CvMVertex* u = reinterpret_cast<CvMVertex*>(1);
    CvMLine* k = nullptr;
    mesh->SplitVertexBetweenLines(f.v[0], f.v[0]->LineTo(f.v[1]), f.v[0]->LineTo(f.v[4]), &u, &k);
    EXPECT_EQ(u, nullptr);
    EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
  }
}

TEST_F(TopoTest, DeleteFaceSplitsFansThatComeApart) {
  // Deleting the middle face of the grid leaves vertices with two open
  // wedges only where faces still touch at a corner; fans stay one cycle.
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMFace* middle = nullptr;
  // Three shared corners identify one triangle, the half of the centre square on the side of
  // vertex 6. The other half stays, so 18 - 1 = 17 faces remain.
  for (CvMFace* x : *mesh->mFaces) {
    if (x->CornerIndex(f.v[5]) >= 0 && x->CornerIndex(f.v[10]) >= 0 && x->CornerIndex(f.v[6]) >= 0) middle = x;
  }
  ASSERT_NE(middle, nullptr);
  mesh->DeleteFace(middle);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(mesh->mFaces), 17);
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
}

}  // namespace mesh_obj_topology_test
