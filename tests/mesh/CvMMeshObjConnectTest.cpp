/*
 * Exercises joining and grouping on small meshes: flipping or revealing the line between two
 * triangles, reading two triangles as one quad, nesting groups, and backing up or deleting lines
 * drawn inside a face. A typical case builds a mesh, closes the build with EndEdit so that a later
 * undo takes back only the operation under test, runs that operation and inspects the mesh.
 * CheckMesh returns an empty string for a consistent mesh, and TopoSnapshot compares whole states
 * before and after undo or redo. Failures within mesh calls are read from the global
 * gGlobals.mErrorState.
 */
#include "TopologyTestUtil.h"

namespace mesh_obj_connect_test {

// Faces F (0, 1, 2) and P (2, 1, 3) sharing line 1-2, first lines 0-1 and
// 2-1 (each face's first line runs from its first corner).
struct Pair {
  // The mesh sits on the heap so that its address survives returning a Pair by value. The raw
  // pointers below refer to elements of this mesh and must not outlive it.
  std::unique_ptr<CvMMeshObj> mesh = std::make_unique<CvMMeshObj>();
  std::vector<CvMVertex*> v;
  CvMFace* f = nullptr;
  CvMFace* p = nullptr;
};

Pair MakePair(bool hidden) {
  Pair t;
  testsupport::MeshFactorySink sink(t.mesh.get());
  t.v = {sink.AddVertex({0, 0, 0}), sink.AddVertex({1, 0, 0}), sink.AddVertex({0, 1, 0}), sink.AddVertex({1, 1, 0})};
  t.f = sink.AddFace(t.v[0], t.v[1], t.v[2]);
  // F runs along the shared line from 1 to 2 and P from 2 to 1, so the two triangles have the same
  // winding.
  t.p = sink.AddFace(t.v[2], t.v[1], t.v[3]);
  // Flagging before EndEdit makes the hidden line part of the starting state, not of the edit that
  // a case examines.
  if (hidden) t.v[1]->LineTo(t.v[2])->mFlags |= kCvLineDiagonal;
  t.mesh->EndEdit(false);
  return t;
}

std::vector<int> Indices(const std::vector<CvMVertex*>& vs, CvMVertex* const* c, int n) {
  std::vector<int> out;
  // A vertex missing from vs comes out as vs.size(), for example 4 for a Pair, so a wrong pointer
  // shows up as a mismatch.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<int>(std::find(vs.begin(), vs.end(), c[i]) - vs.begin()));
  return out;
}

// A line as its two end indices, smaller first.
std::pair<int, int> Ends(const std::vector<CvMVertex*>& vs, CvMLine* l) {
  int a = static_cast<int>(std::find(vs.begin(), vs.end(), l->mV0) - vs.begin());
  int b = static_cast<int>(std::find(vs.begin(), vs.end(), l->mV1) - vs.begin());
  // Ordering the ends makes the comparison independent of the line's direction: lines stored as 2
  // to 0 and as 0 to 2 both give {0, 2}.
  return {std::min(a, b), std::max(a, b)};
}

TEST_F(TopoTest, ConnectByFlipFlipsOrRefuses) {
  Pair t = MakePair(false);
  EXPECT_EQ(t.mesh->ConnectByFlip(t.v[1], t.v[2]), nullptr);  // visible line: nothing to do
  CvMLine* joined = t.mesh->ConnectByFlip(t.v[0], t.v[3]);
  ASSERT_NE(joined, nullptr);
  EXPECT_TRUE(joined->HasEnd(t.v[0]) && joined->HasEnd(t.v[3]));
  EXPECT_EQ(t.v[1]->LineTo(t.v[2]), nullptr);
  EXPECT_EQ(CheckMesh(*t.mesh), "");
  // Undo gives the old diagonal back.
  const TopoSnapshot after = TopoSnapshot::Of(*t.mesh);
  t.mesh->ExchangeUndo(false);
  EXPECT_NE(t.v[1]->LineTo(t.v[2]), nullptr);
  EXPECT_EQ(CheckMesh(*t.mesh), "");
  // Passing true redoes the flip, and the result must equal the snapshot taken before the undo.
  t.mesh->ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(*t.mesh) == after);
}

TEST_F(TopoTest, ConnectByFlipRevealsAHiddenLine) {
  Pair t = MakePair(true);
  // The same two vertices gave null while their line was visible; with the diagonal flag set the
  // call returns a line whose flag is cleared.
  CvMLine* l = t.mesh->ConnectByFlip(t.v[1], t.v[2]);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->mFlags & kCvLineDiagonal, 0u);
}

TEST_F(TopoTest, FacePolygonCornerAndLineOrder) {
  struct Case {
    bool hidden;
    bool fromPartner;
    int result;
    std::vector<int> corners;
    std::vector<std::pair<int, int>> lines;
  };
  const Case cases[] = {
      {true, false, 4, {2, 0, 1, 3}, {{0, 2}, {0, 1}, {1, 3}, {2, 3}, {1, 2}}},
      {true, true, 4, {1, 3, 2, 0}, {{1, 3}, {2, 3}, {0, 2}, {0, 1}, {1, 2}}},
      {false, false, 3, {0, 1, 2}, {{0, 1}, {1, 2}, {0, 2}}},
  };
  for (const Case& c : cases) {
    Pair t = MakePair(c.hidden);
    // A non-null start value, never dereferenced, proves that the call itself writes null when
    // there is no partner.
    CvMFace* partner = reinterpret_cast<CvMFace*>(1);
    CvMLine* lines[5];
    CvMVertex* corners[4];
    double uv[4][2];
    uint8_t flags[4];
    CvVec3 normals[4];
    const int n = GetFacePolygon(c.fromPartner ? t.p : t.f, &partner, lines, corners, uv, flags, normals);
    ASSERT_EQ(n, c.result);
    EXPECT_EQ(partner, c.result == 4 ? (c.fromPartner ? t.f : t.p) : nullptr);
    EXPECT_EQ(Indices(t.v, corners, n), c.corners);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < (n == 4 ? 5 : 3); ++i) got.push_back(Ends(t.v, lines[i]));
    EXPECT_EQ(got, c.lines);
    if (n == 3) {
      EXPECT_EQ(lines[3], nullptr);
    }
    // No texture coordinates or normals are set on the pair, so these are fallback values.
    // Triangles in the plane z = 0 would have a geometric normal along z, not y.
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(uv[i][0], 0.0);
      EXPECT_EQ(normals[i].y, 1.0);
    }
  }
}

TEST_F(TopoTest, HiddenBorderLineMakesNoQuad) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  // The flag alone does not make a quad: this line has a face on one side only, so the result
  // stays a triangle with a null partner.
  f.v[0]->LineTo(f.v[1])->mFlags |= kCvLineDiagonal;
  CvMFace* partner;
  CvMLine* lines[5];
  CvMVertex* corners[4];
  EXPECT_EQ(GetFacePolygon(f.f[0], &partner, lines, corners), 3);
  EXPECT_EQ(partner, nullptr);
  EXPECT_EQ(mesh->QuadPartner(f.f[0]), nullptr);
}

TEST_F(TopoTest, JoinToQuad) {
  {
    Fixture f;
    auto mesh = BuildMesh(fixtures::TwoTriangles, &f);
    CvMLine* d = f.v[0]->LineTo(f.v[2]);
    d->mFlags |= kCvLineSharp | 0x05000000u;
    EXPECT_TRUE(mesh->JoinToQuad(d));
    // Joining must set the diagonal flag and clear both the sharp flag and the whole 0x0f000000
    // field. The line starts with 0x05000000 in that field so that leftover bits would show.
    EXPECT_EQ(d->mFlags & (kCvLineDiagonal | kCvLineSharp | 0x0f000000u), static_cast<uint32_t>(kCvLineDiagonal));
    EXPECT_EQ(mesh->QuadPartner(f.f[0]), f.f[1]);
    EXPECT_FALSE(mesh->JoinToQuad(f.v[0]->LineTo(f.v[1])));  // one face only
  }
  {
    // Between two quads of the grid: both faces already hold a diagonal.
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    EXPECT_FALSE(mesh->CanJoinToQuad(f.v[1]->LineTo(f.v[5])));
    EXPECT_FALSE(mesh->JoinToQuad(f.v[1]->LineTo(f.v[5])));
  }
}

// ---------------------------------------------------------------------------
// Groups

void GroupLine(CvMLine* l, CvMGroup* g) {
  // The line's two ends join the group with it, matching what GroupSelection leaves on a line and
  // its end vertex in the nesting case below.
  l->SetGroup(g);
  l->mV0->SetGroup(g);
  l->mV1->SetGroup(g);
}

void SelectOnly(CvMMeshObj& mesh, std::initializer_list<CvMLine*> lines) {
  for (CvMLine* l : *mesh.mLines) l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
  for (CvMLine* l : lines) {
    l->mFlags |= kCvLineSelected;
    l->mV0->mFlags |= kCvVtxSelected;
    l->mV1->mFlags |= kCvVtxSelected;
  }
}

TEST_F(TopoTest, GroupingTwoGroupsMakesACommonRootAndUngroupingRemovesIt) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMGroup* g1 = mesh->NewGroup();
  CvMGroup* g2 = mesh->NewGroup();
  CvMLine* a = f.v[0]->LineTo(f.v[1]);
  CvMLine* b = f.v[14]->LineTo(f.v[15]);
  GroupLine(a, g1);
  GroupLine(b, g2);
  mesh->EndEdit(false);

  SelectOnly(*mesh, {a, b});
  mesh->GroupSelection();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  CvMGroup* root = g1->mParentGroup;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(g2->mParentGroup, root);
  EXPECT_EQ(root->mParentGroup, nullptr);
  // The grid has 12 + 12 side lines and 9 diagonals, 33 in all; grouping must not add or remove
  // any.
  EXPECT_EQ(CountOf(mesh->mLines), 33);
  // Closes the grouping as a step of its own, so the undo further down reverses only the
  // ungrouping and brings the root back.
  mesh->EndEdit(false);

  // Selecting inside one child: the root level goes, both children stay.
  SelectOnly(*mesh, {a});
  uint8_t changed = 0;
  mesh->UngroupSelection(&changed);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(changed, 1);
  // A deleted group stays allocated for undo, which is why the old pointer can still be read here.
  EXPECT_TRUE(root->IsDeleted());
  EXPECT_EQ(g1->mParentGroup, nullptr);
  EXPECT_EQ(g2->mParentGroup, nullptr);
  EXPECT_EQ(a->Group(), g1);

  // Undo brings the root back, and nothing names a dead group.
  mesh->ExchangeUndo(false);
  EXPECT_FALSE(root->IsDeleted());
  EXPECT_EQ(g1->mParentGroup, root);
}

TEST_F(TopoTest, GroupingUngroupedElementsWithOneGroupNestsIt) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMGroup* g1 = mesh->NewGroup();
  CvMLine* a = f.v[0]->LineTo(f.v[1]);
  CvMLine* b = f.v[14]->LineTo(f.v[15]);
  GroupLine(a, g1);
  mesh->EndEdit(false);
  SelectOnly(*mesh, {a, b});
  mesh->GroupSelection();
  ASSERT_NE(b->Group(), nullptr);
  // The ungrouped line goes directly into the new group, while g1 keeps its own elements and is
  // hung below that group.
  EXPECT_EQ(g1->mParentGroup, b->Group());
  EXPECT_EQ(b->mV0->Group(), b->Group());
  // Undo leaves no element naming the group it removes.
  CvMGroup* made = b->Group();
  // The new group's pointer has to be read from b beforehand, because after the undo b names no
  // group.
  mesh->ExchangeUndo(false);
  EXPECT_TRUE(made->IsDeleted());
  EXPECT_EQ(b->Group(), nullptr);
  EXPECT_EQ(b->mV0->Group(), nullptr);
  EXPECT_EQ(g1->mParentGroup, nullptr);
}

TEST_F(TopoTest, GroupingOneGroupOnlyChangesNothing) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMGroup* g1 = mesh->NewGroup();
  CvMLine* a = f.v[0]->LineTo(f.v[1]);
  GroupLine(a, g1);
  mesh->EndEdit(false);
  // The whole selection already lies in g1, so another level would contain nothing but that one
  // group.
  SelectOnly(*mesh, {a});
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  mesh->GroupSelection();
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
}

TEST_F(TopoTest, DeleteOrphanGroupsKeepsParentsOfUsedGroups) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMGroup* parent = mesh->NewGroup();
  CvMGroup* child = mesh->NewGroup();
  CvMGroup* orphan = mesh->NewGroup();
  child->mParentGroup = parent;
  GroupLine(f.v[0]->LineTo(f.v[1]), child);
  mesh->EndEdit(false);
  // The parent holds no elements itself and survives only through its used child; the orphan has
  // neither elements nor children.
  mesh->DeleteOrphanGroups();
  EXPECT_FALSE(parent->IsDeleted());
  EXPECT_FALSE(child->IsDeleted());
  EXPECT_TRUE(orphan->IsDeleted());
}

TEST_F(TopoTest, GroupTreeAndItsElements) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMGroup* root = mesh->NewGroup();
  CvMGroup* child = mesh->NewGroup();
  CvMGroup* other = mesh->NewGroup();
  child->mParentGroup = root;
  // The first quad's lines in the child group.
  for (CvMVertex* v : {f.v[0], f.v[1], f.v[5], f.v[4]}) {
    for (CvMVertex* w : {f.v[0], f.v[1], f.v[5], f.v[4]}) {
      // Trying all ordered pairs finds the four sides and the diagonal, each twice, which does no
      // harm. LineTo gives null for pairs that no line joins.
      if (CvMLine* l = v->LineTo(w)) GroupLine(l, child);
    }
  }
  CvArray<CvMGroup*> tree(4);
  mesh->NextMark();
  mesh->CollectGroupTree(child, &tree);
  // Starting from the child yields the child and its root, but not the unrelated third group.
  EXPECT_EQ(tree.mCount, 2);
  CvArray<CvMFace*> faces(4);
  CvArray<CvMLine*> lines(8);
  CvArray<CvMVertex*> vertices(8);
  EXPECT_EQ(mesh->CollectGroupTreeElements(root, &faces, &lines, &vertices), 0);
  // The root owns nothing directly, so everything comes from the child: 5 lines and 4 vertices. No
  // face was given a group; the two found are the triangles bounded by the grouped lines.
  EXPECT_EQ(faces.mCount, 2);
  EXPECT_EQ(lines.mCount, 5);
  EXPECT_EQ(vertices.mCount, 4);
  for (CvMGroup* g : {root, child, other}) EXPECT_EQ(g->mGroupValue, 0);
}

TEST_F(TopoTest, RegionCentre) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvVec3 c{9, 9, 9};
  // With nothing selected the call must overwrite the 9s with zeros, not leave the output
  // untouched.
  mesh->RegionCentre(&c);
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.y, 0.0);
  EXPECT_EQ(c.z, 0.0);
  f.v[0]->mFlags |= kCvVtxSelected;
  f.v[6]->mFlags |= kCvVtxSelected;
  mesh->RegionCentre(&c);
  // Vertex 6 lies two columns and one row from vertex 0, so the midpoint is (1, 0.5). For two
  // points the average and the middle of their bounds agree, so this does not tell them apart.
  EXPECT_DOUBLE_EQ(c.x, 1.0);
  EXPECT_DOUBLE_EQ(c.y, 0.5);
}

TEST_F(TopoTest, DrawnLineBackupTakesEveryFaceTouchingACorner) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMFace* const drawnIn = f.f[0];
  CvMVertex* c[3];
  drawnIn->GetCorners(c);
  const CvVec3 centre{(c[0]->mPos.x + c[1]->mPos.x + c[2]->mPos.x) / 3.0,
                      (c[0]->mPos.y + c[1]->mPos.y + c[2]->mPos.y) / 3.0, 0.0};
  CvMVertex* a = mesh->NewVertexAt(centre);
  CvMVertex* b = mesh->NewVertexAt({centre.x + 0.01, centre.y, 0.0});
  ASSERT_NE(mesh->NewLineInFace(a, b, nullptr, nullptr, nullptr, nullptr, drawnIn), nullptr);
  mesh->EndEdit(false);
  mesh->BackupFacesWithDrawnLines();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // The faces touching it at a corner are taken with the rings of their own
  // corners, so every face that touches one of those corners is saved too.
  auto touches = [](CvMFace* face, const std::vector<CvMVertex*>& corners) {
    CvMVertex* fc[3];
    face->GetCorners(fc);
    for (CvMVertex* x : fc) {
      if (std::find(corners.begin(), corners.end(), x) != corners.end()) return true;
    }
    return false;
  };
  // Collects the drawn-in face's corners plus those of its corner neighbours. Duplicates are
  // harmless, as the list is only searched.
  std::vector<CvMVertex*> reached(c, c + 3);
  for (CvMFace* face : *mesh->mFaces) {
    if (!touches(face, {c[0], c[1], c[2]})) continue;
    CvMVertex* fc[3];
    face->GetCorners(fc);
    reached.insert(reached.end(), fc, fc + 3);
  }
  int saved = 0;
  for (CvMFace* face : *mesh->mFaces) {
    if (!touches(face, reached)) continue;
    ++saved;
    EXPECT_EQ(face->mUndoState, kCvMBackedUp);
  }
  // Without a minimum count the loop above would also pass if it had matched no face at all.
  EXPECT_GT(saved, 6);
}

TEST_F(TopoTest, DrawnLinesAreBackedUpAndDeleted) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMVertex* a = mesh->NewVertexAt({0.2, 0.2, 0});
  CvMVertex* b = mesh->NewVertexAt({0.4, 0.2, 0});
  ASSERT_NE(mesh->NewLineInFace(a, b, nullptr, nullptr, nullptr, nullptr, f.f[0]), nullptr);
  mesh->EndEdit(false);
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  // The backup has to come before the deletion, so that undo can restore the face together with
  // its drawn line.
  mesh->BackupFacesWithDrawnLines();
  EXPECT_EQ(f.f[0]->mUndoState, kCvMBackedUp);
  mesh->DeleteDrawnLines();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // The drawn line and both its end vertices are gone, leaving the triangle's own three lines and
  // three corners.
  EXPECT_EQ(CountOf(mesh->mLines), 3);
  EXPECT_EQ(CountOf(mesh->mVertices), 3);
  EXPECT_TRUE(f.f[0]->LineRefs() == nullptr || f.f[0]->LineRefs()->IsEmpty());
  mesh->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
}

TEST_F(TopoTest, PieceMarkingFollowsALongPathWithoutDeepCalls) {
  // A path of 200,000 wire lines: marking from one end reaches every line
  // and vertex; nested calls this deep would exhaust the stack.
  CvMMeshObj mesh;
  constexpr int kLines = 200000;
  CvMVertex* prev = mesh.NewVertexAt({0, 0, 0});
  CvMVertex* first = prev;
  CvMLine* firstLine = nullptr;
  CvMLine* last = nullptr;
  for (int i = 1; i <= kLines; ++i) {
    CvMVertex* v = mesh.NewVertexAt({double(i), 0, 0});
    // The previous line is handed over as the neighbour at the shared vertex; it is null for the
    // first line, whose start vertex has no lines yet.
    last = mesh.NewLineWithEnds(prev, v, last, last, nullptr, nullptr);
    if (firstLine == nullptr) firstLine = last;
    prev = v;
  }
  ASSERT_EQ(CheckMesh(mesh, 0), "");
  mesh.NextMark();
  const int64_t mark = mesh.GetMarkCounter();
  // The walk enters at the second vertex, having come along the first line. It therefore marks all
  // 200,000 lines but only 200,000 of the 200,001 vertices.
  mesh.MarkPieceFromLineEnd(firstLine->OtherEnd(first), firstLine, mark);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  int lines = 0;
  int vertices = 0;
  for (CvMLine* l : *mesh.mLines) lines += l->mMark == mark;
  for (CvMVertex* v : *mesh.mVertices) vertices += v->mMark == mark;
  EXPECT_EQ(lines, kLines);
  // The start vertex is the one end the walk never enters.
  EXPECT_EQ(vertices, kLines);
}

}  // namespace mesh_obj_connect_test
