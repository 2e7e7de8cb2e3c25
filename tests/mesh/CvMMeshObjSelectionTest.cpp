#include <set>
#include <vector>

#include "SelectionSets.h"
#include "TopologyTestUtil.h"

namespace mesh_obj_selection_test {

using Lines = CvArray<CvMLine*>;
using Verts = CvArray<CvMVertex*>;
using Faces = CvArray<CvMFace*>;

template <class T>
void Fill(CvArray<T*>& a, std::initializer_list<T*> items) {
  for (T* e : items) a.Add(e);
}

// Two unit quads side by side that share no vertex: the copies at x = 1 are
// linked into rings, so the quads meet only through the rings. A separate
// triangle has its first two corners linked to the right quad's hidden
// diagonal ends, making that diagonal a twin of the triangle's line.
struct RingMesh {
  std::unique_ptr<CvMMeshObj> mesh;
  CvMVertex* a[4];  // left quad: (0,0) (1,0) (1,1) (0,1)
  CvMVertex* b[4];  // right quad: (1,0) (2,0) (2,1) (1,1)
  CvMVertex* t[3];  // triangle over b[0] and b[2]'s copies
};

RingMesh BuildRingMesh() {
  RingMesh r;
  r.mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink sink(r.mesh.get());
  Fixture f;
  const double ax[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) r.a[i] = sink.AddVertex({ax[i][0], ax[i][1], 0});
  for (int i = 0; i < 4; ++i) r.b[i] = sink.AddVertex({ax[i][0] + 1, ax[i][1], 0});
  r.t[0] = sink.AddVertex({1, 0, 1});
  r.t[1] = sink.AddVertex({2, 1, 1});
  r.t[2] = sink.AddVertex({2, 0, 1});
  fixtures::AddQuad(sink, f, r.a[0], r.a[1], r.a[2], r.a[3]);
  fixtures::AddQuad(sink, f, r.b[0], r.b[1], r.b[2], r.b[3]);
  sink.AddFace(r.t[0], r.t[2], r.t[1]);
  r.a[1]->JoinRing(r.b[0]);
  r.a[2]->JoinRing(r.b[3]);
  r.b[0]->JoinRing(r.t[0]);
  r.b[2]->JoinRing(r.t[1]);
  r.mesh->EndEdit(false);
  return r;
}

class SelectionTest : public TopoTest {};

// ---------------------------------------------------------------------------
// Quad diagonal, line-end and cache rules

TEST_F(SelectionTest, OneFaceOfAQuadSelectsItsOuterLinesAndCorners) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  CvMLine* diagonal = f.v[0]->LineTo(f.v[2]);
  Faces faces;
  Fill(faces, {f.f[0]});
  mesh->SelectElements(&faces, nullptr, nullptr);
  EXPECT_FALSE(Sel(diagonal));
  EXPECT_TRUE(Sel(f.v[0]->LineTo(f.v[1])));
  EXPECT_TRUE(Sel(f.v[1]->LineTo(f.v[2])));
  EXPECT_EQ(SelectedLines(*mesh).size(), 2u);
  EXPECT_EQ(SelectedVertices(*mesh), (std::set<CvMVertex*>{f.v[0], f.v[1], f.v[2]}));
  EXPECT_EQ(mesh->mHasSelFaces, -1);
  EXPECT_TRUE(mesh->HasSelectedVertices());
  EXPECT_TRUE(mesh->HasSelectedLines());
  EXPECT_FALSE(mesh->HasSelectedFaces());

  Faces other;
  Fill(other, {f.f[1]});
  mesh->SelectElements(&other, nullptr, nullptr);
  EXPECT_TRUE(Sel(diagonal));
  EXPECT_EQ(SelectedLines(*mesh).size(), 5u);
  EXPECT_TRUE(mesh->HasSelectedFaces());
}

TEST_F(SelectionTest, TheCacheCountsFacesByPolygonNotByTriangle) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  // The four outer lines without the diagonal: no triangle has its three
  // lines selected, but the quad they bound is selected.
  for (int i = 0; i < 4; ++i) f.v[i]->LineTo(f.v[(i + 1) % 4])->mFlags |= kCvLineSelected;
  mesh->InvalidateSelectionCache();
  EXPECT_FALSE(f.f[0]->AllLinesSelected());
  EXPECT_FALSE(f.f[1]->AllLinesSelected());
  EXPECT_TRUE(mesh->HasSelectedFaces());
  Faces faces;
  mesh->CollectSelected(0, &faces, nullptr, nullptr);
  EXPECT_EQ(faces.mCount, 0);  // collections count by triangle

  // Two plain triangles: each one counts by its own three lines.
  Fixture t;
  auto pair = BuildMesh(fixtures::TwoTriangles, &t);
  Faces one;
  Fill(one, {t.f[0]});
  pair->SelectElements(&one, nullptr, nullptr);
  EXPECT_TRUE(pair->HasSelectedFaces());
}

TEST_F(SelectionTest, TouchedFacesBecomeTheSelection) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  Verts other;
  Fill(other, {f.v[15]});
  mesh->SelectElements(nullptr, nullptr, &other);
  mesh->mTouchedFaces = new CvArray<CvMFace*>(4);
  mesh->mTouchedFaces->Add(f.f[8]);
  mesh->mTouchedFaces->Add(f.f[9]);
  mesh->SelectTouchedFaces();
  EXPECT_FALSE(Sel(f.v[15]));
  EXPECT_EQ(SelectedLines(*mesh).size(), 5u);
  EXPECT_EQ(SelectedVertices(*mesh), (std::set<CvMVertex*>{f.v[5], f.v[6], f.v[9], f.v[10]}));
  EXPECT_TRUE(mesh->HasSelectedFaces());
}

TEST_F(SelectionTest, DiagonalRuleTable) {
  // Which outer lines are selected beforehand, and whether the hidden
  // diagonal ends selected after the rule ran (selected or not before).
  struct Case {
    int outer;  // bit i: outer line i selected
    bool diagonalBefore;
    bool diagonalAfter;
  };
  const Case cases[] = {{0xf, false, true}, {0xf, true, true}, {0x7, true, false},
                        {0x7, false, false}, {0x0, true, false}, {0xb, true, false}};
  for (const Case& c : cases) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
    CvMLine* outer[4] = {f.v[0]->LineTo(f.v[1]), f.v[1]->LineTo(f.v[2]), f.v[2]->LineTo(f.v[3]),
                         f.v[3]->LineTo(f.v[0])};
    CvMLine* diagonal = f.v[0]->LineTo(f.v[2]);
    for (int i = 0; i < 4; ++i) {
      if (c.outer & (1 << i)) outer[i]->mFlags |= kCvLineSelected;
    }
    if (c.diagonalBefore) diagonal->mFlags |= kCvLineSelected;
    mesh->SyncQuadDiagonalSelection();
    EXPECT_EQ(Sel(diagonal), c.diagonalAfter) << "outer " << c.outer << " before " << c.diagonalBefore;
  }
}

TEST_F(SelectionTest, ALineWithoutSelectedVerticesCountsForTheVertexQuery) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  f.v[0]->LineTo(f.v[1])->mFlags |= kCvLineSelected;
  mesh->InvalidateSelectionCache();
  EXPECT_TRUE(mesh->HasSelectedVertices());
  EXPECT_EQ(mesh->mHasSelVertices, 1);
  EXPECT_EQ(mesh->mHasSelLines, 1);
  EXPECT_EQ(mesh->mHasSelFaces, 0);
  EXPECT_FALSE(mesh->HasSelectedFaces());

  mesh->DeselectAll();
  EXPECT_EQ(mesh->mHasSelVertices, 0);
  EXPECT_EQ(mesh->mHasSelLines, 0);
  EXPECT_EQ(mesh->mHasSelFaces, 0);
  EXPECT_TRUE(SelectedLines(*mesh).empty());
}

TEST_F(SelectionTest, QueriesRecomputeOnlyTheirOwnUnknownFlag) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  f.v[0]->mFlags |= kCvVtxSelected;
  mesh->mHasSelVertices = 0;  // a stale answer is kept until invalidated
  mesh->mHasSelLines = -1;
  EXPECT_FALSE(mesh->HasSelectedLines());
  EXPECT_TRUE(mesh->HasSelectedVertices());  // recomputed with the lines
  mesh->InvalidateSelectionCache();
  EXPECT_TRUE(mesh->HasSelectedVertices());
  EXPECT_FALSE(mesh->HasSelectedLines());
}

// ---------------------------------------------------------------------------
// Deselecting and toggling

TEST_F(SelectionTest, DeselectingOneOfTwoLinesKeepsTheSharedVertex) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMLine* l01 = f.v[0]->LineTo(f.v[1]);
  CvMLine* l12 = f.v[1]->LineTo(f.v[2]);
  Lines both;
  Fill(both, {l01, l12});
  mesh->SelectElements(nullptr, &both, nullptr);
  Lines one;
  Fill(one, {l01});
  mesh->DeselectElements(nullptr, &one, nullptr);
  EXPECT_FALSE(Sel(l01));
  EXPECT_TRUE(Sel(l12));
  EXPECT_FALSE(Sel(f.v[0]));
  EXPECT_TRUE(Sel(f.v[1]));
  EXPECT_TRUE(Sel(f.v[2]));
}

TEST_F(SelectionTest, ToggleTable) {
  // Lines of the triangle given to the toggle, which of them are selected
  // beforehand, and the selection of each afterwards.
  struct Case {
    int given;     // bit i: line i given
    int selected;  // bit i: line i selected before
    int after;     // bit i: line i selected after
  };
  const Case cases[] = {
      {0x3, 0x1, 0x3},  // one of two selected: equal counts select
      {0x7, 0x3, 0x0},  // two of three selected: deselect all three
      {0x1, 0x0, 0x1},
      {0x1, 0x1, 0x0},
      {0x7, 0x1, 0x7},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Triangle, &f);
    CvMLine* l[3] = {f.v[0]->LineTo(f.v[1]), f.v[1]->LineTo(f.v[2]), f.v[2]->LineTo(f.v[0])};
    Lines given;
    for (int i = 0; i < 3; ++i) {
      if (c.selected & (1 << i)) l[i]->mFlags |= kCvLineSelected;
      if (c.given & (1 << i)) given.Add(l[i]);
    }
    mesh->SelectLineEnds();
    mesh->ToggleSelection(nullptr, &given, nullptr);
    int after = 0;
    for (int i = 0; i < 3; ++i) after |= Sel(l[i]) ? (1 << i) : 0;
    EXPECT_EQ(after, c.after) << "given " << c.given << " selected " << c.selected;
  }
}

TEST_F(SelectionTest, ToggleCountsVerticesOnlyWithoutFacesOrLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  f.v[0]->mFlags |= kCvVtxSelected;
  f.v[1]->mFlags |= kCvVtxSelected;
  Verts vertices;
  Fill(vertices, {f.v[0], f.v[1], f.v[2]});
  mesh->ToggleSelection(nullptr, nullptr, &vertices);  // 2 of 3: deselect
  EXPECT_TRUE(SelectedVertices(*mesh).empty());

  // With a line given, its single unselected count decides: select.
  f.v[0]->mFlags |= kCvVtxSelected;
  f.v[1]->mFlags |= kCvVtxSelected;
  Lines lines;
  Fill(lines, {f.v[1]->LineTo(f.v[2])});
  mesh->ToggleSelection(nullptr, &lines, &vertices);
  EXPECT_EQ(SelectedVertices(*mesh).size(), 3u);
  EXPECT_TRUE(Sel(lines[0]));
}

TEST_F(SelectionTest, ToggleCountsFacesByTheirThreeLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  Faces both;
  Fill(both, {f.f[0], f.f[1]});
  Faces first;
  Fill(first, {f.f[0]});
  mesh->SelectElements(&both, nullptr, nullptr);
  mesh->ToggleSelection(&first, nullptr, nullptr);  // selected by triangle: deselect
  EXPECT_FALSE(f.f[0]->AllLinesSelected());
  EXPECT_FALSE(Sel(f.v[0]->LineTo(f.v[2])));
  EXPECT_TRUE(Sel(f.v[2]->LineTo(f.v[3])));
}

// ---------------------------------------------------------------------------
// Rings

TEST_F(SelectionTest, SelectingALineSelectsItsTwinsBetweenRingMembers) {
  RingMesh r = BuildRingMesh();
  CvMLine* left = r.a[1]->LineTo(r.a[2]);
  CvMLine* right = r.b[0]->LineTo(r.b[3]);
  Lines lines;
  Fill(lines, {left});
  r.mesh->SelectElements(nullptr, &lines, nullptr);
  EXPECT_TRUE(Sel(left));
  EXPECT_TRUE(Sel(right));
  // Every member of the two rings is selected; nothing beyond.
  EXPECT_EQ(SelectedVertices(*r.mesh), (std::set<CvMVertex*>{r.a[1], r.a[2], r.b[0], r.b[3], r.t[0]}));
  EXPECT_EQ(SelectedLines(*r.mesh), (std::set<CvMLine*>{left, right}));
}

TEST_F(SelectionTest, ATwinThatWasAHiddenDiagonalBecomesVisible) {
  RingMesh r = BuildRingMesh();
  CvMLine* diagonal = r.b[0]->LineTo(r.b[2]);
  ASSERT_TRUE(diagonal->mFlags & kCvLineDiagonal);
  Lines lines;
  Fill(lines, {r.t[0]->LineTo(r.t[1])});
  r.mesh->SelectElements(nullptr, &lines, nullptr);
  EXPECT_TRUE(Sel(diagonal));
  EXPECT_FALSE(diagonal->mFlags & kCvLineDiagonal);
  EXPECT_TRUE(Sel(r.a[1]));  // in b[0]'s ring
}

TEST_F(SelectionTest, SelectingAVertexSelectsItsRing) {
  RingMesh r = BuildRingMesh();
  Verts vertices;
  Fill(vertices, {r.t[0]});
  r.mesh->SelectElements(nullptr, nullptr, &vertices);
  EXPECT_EQ(SelectedVertices(*r.mesh), (std::set<CvMVertex*>{r.a[1], r.b[0], r.t[0]}));
  EXPECT_TRUE(SelectedLines(*r.mesh).empty());
}

TEST_F(SelectionTest, VertexRingsAnswerOneVertexPerRing) {
  RingMesh r = BuildRingMesh();
  r.a[1]->mFlags |= kCvVtxSelected;
  r.b[0]->mFlags |= kCvVtxSelected;
  r.a[0]->mFlags |= kCvVtxSelected;
  r.mesh->InvalidateSelectionCache();
  Verts out;
  r.mesh->CollectSelectedVertexRings(&out);
  ASSERT_EQ(out.mCount, 2);
  std::set<CvMVertex*> got = AsSet(out);
  EXPECT_TRUE(got.count(r.a[0]));
  EXPECT_TRUE(got.count(r.a[1]) + got.count(r.b[0]) == 1);
}

// ---------------------------------------------------------------------------
// Inversion

TEST_F(SelectionTest, InvertingTwiceRestoresAConsistentSelection) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  Faces faces;
  Fill(faces, {f.f[0], f.f[1], f.f[4]});
  mesh->SelectElements(&faces, nullptr, nullptr);
  const auto lines = SelectedLines(*mesh);
  const auto vertices = SelectedVertices(*mesh);
  mesh->InvertVertexLineSelection();
  EXPECT_EQ(mesh->mHasSelVertices, -1);
  for (CvMLine* l : *mesh->mLines) {
    if (Sel(l)) {
      EXPECT_TRUE(Sel(l->mV0));
      EXPECT_TRUE(Sel(l->mV1));
    }
  }
  mesh->InvertVertexLineSelection();
  // Every line of the first selection comes back; an end that the
  // line-ends rule selected while inverted stays selected.
  for (CvMLine* l : lines) EXPECT_TRUE(Sel(l));
  for (CvMVertex* v : vertices) EXPECT_TRUE(Sel(v));
}

TEST_F(SelectionTest, InvertingAQuadOutlineLeavesItsDiagonalByTheRule) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  Lines outline;
  Fill(outline, {f.v[0]->LineTo(f.v[1]), f.v[1]->LineTo(f.v[2])});
  mesh->SelectElements(nullptr, &outline, nullptr);
  mesh->InvertVertexLineSelection();
  // Two outer lines are selected now, so the diagonal must not be.
  EXPECT_FALSE(Sel(f.v[0]->LineTo(f.v[2])));
  EXPECT_TRUE(Sel(f.v[2]->LineTo(f.v[3])));
  // Vertices 0 and 2 flipped off, then came back as ends of selected lines.
  EXPECT_EQ(SelectedVertices(*mesh).size(), 3u);
  EXPECT_FALSE(Sel(f.v[1]));
}

// ---------------------------------------------------------------------------
// Collecting

TEST_F(SelectionTest, NothingSelectedCollectsNothingInEitherMode) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  for (int mode : {0, 1, 2}) {
    Faces faces;
    Lines lines;
    Verts vertices;
    mesh->CollectSelected(mode, &faces, &lines, &vertices);
    EXPECT_EQ(faces.mCount + lines.mCount + vertices.mCount, 0) << mode;
  }
}

TEST_F(SelectionTest, PlainCollectionFollowsListOrder) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  Faces picked;
  Fill(picked, {f.f[8], f.f[9]});  // the centre quad
  mesh->SelectElements(&picked, nullptr, nullptr);
  Faces faces;
  Lines lines;
  Verts vertices;
  mesh->CollectSelected(0, &faces, &lines, &vertices);
  EXPECT_EQ(AsSet(faces), (std::set<CvMFace*>{f.f[8], f.f[9]}));
  EXPECT_EQ(lines.mCount, 5);
  EXPECT_EQ(vertices.mCount, 4);
  // List order: new elements go to the front, so the later face comes first.
  EXPECT_EQ(faces[0], f.f[9]);
}

TEST_F(SelectionTest, GrownCollectionAddsTheRingAroundTheSelection) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  // Select the centre vertex (1,1) only.
  Verts seed;
  Fill(seed, {f.v[5]});
  mesh->SelectElements(nullptr, nullptr, &seed);
  Faces faces;
  Lines lines;
  Verts vertices;
  mesh->CollectSelected(1, &faces, &lines, &vertices);
  // Its neighbours across every line, the hidden diagonals included.
  EXPECT_EQ(AsSet(vertices), (std::set<CvMVertex*>{f.v[5], f.v[4], f.v[6], f.v[1], f.v[9], f.v[0], f.v[10]}));
  EXPECT_EQ(vertices[0], f.v[5]);
  EXPECT_EQ(lines.mCount, 0);
  EXPECT_EQ(faces.mCount, 0);

  // A selected line grows by the lines around both its ends.
  mesh->DeselectAll();
  Lines line;
  Fill(line, {f.v[5]->LineTo(f.v[6])});
  mesh->SelectElements(nullptr, &line, nullptr);
  Lines grownLines;
  Faces grownFaces;
  mesh->CollectSelected(1, &grownFaces, &grownLines, nullptr);
  std::set<CvMLine*> expected;
  for (CvMVertex* end : {f.v[5], f.v[6]}) {
    CvArray<CvMLine*> around;
    end->CollectLines(around);
    for (CvMLine* l : around) expected.insert(l);
  }
  EXPECT_EQ(AsSet(grownLines), expected);
  EXPECT_EQ(grownLines.mCount, static_cast<int>(expected.size()));
  // Faces whose three lines are all in the grown set: the six triangles
  // around the two ends that have both their other lines there too.
  for (CvMFace* face : grownFaces) {
    CvMLine* fl[3];
    face->GetLines(fl);
    for (CvMLine* l : fl) EXPECT_TRUE(expected.count(l));
  }
  EXPECT_GT(grownFaces.mCount, 0);
}

TEST_F(SelectionTest, FacesOfLinesNeedAllThreeLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  Lines lines;
  Fill(lines, {f.v[0]->LineTo(f.v[1]), f.v[1]->LineTo(f.v[2]), f.v[0]->LineTo(f.v[2]), f.v[2]->LineTo(f.v[3])});
  Faces out;
  mesh->CollectFacesOfLines(&lines, &out);
  ASSERT_EQ(out.mCount, 1);
  EXPECT_EQ(out[0], f.f[0]);
}

TEST_F(SelectionTest, CollectAllElementsInListOrder) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  Faces faces;
  Lines lines;
  Verts vertices;
  mesh->CollectAllElements(&faces, &lines, &vertices);
  EXPECT_EQ(faces.mCount, 12);
  EXPECT_EQ(lines.mCount, 18);
  EXPECT_EQ(vertices.mCount, 8);
  EXPECT_EQ(faces[0], mesh->mFaces->First());
  EXPECT_EQ(vertices[7], f.v[0]);
}

// ---------------------------------------------------------------------------
// Face regions

TEST_F(SelectionTest, FacesSharingOnlyACornerFormOneRegion) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink sink(mesh.get());
  CvMVertex* c = sink.AddVertex({0, 0, 0});
  CvMVertex* p1 = sink.AddVertex({1, 0, 0});
  CvMVertex* p2 = sink.AddVertex({1, 1, 0});
  CvMVertex* q1 = sink.AddVertex({-1, 0, 0});
  CvMVertex* q2 = sink.AddVertex({-1, -1, 0});
  CvMFace* f1 = sink.AddFace(c, p1, p2);
  CvMFace* f2 = sink.AddFace(c, q1, q2);
  mesh->EndEdit(false);
  Faces given;
  Fill(given, {f1, f2});
  Faces out;
  mesh->CollectFacesAndNeighbours(&given, &out);
  // One flood took both: the second face was met through the shared corner.
  ASSERT_EQ(out.mCount, 2);
  EXPECT_EQ(out[0], f1);
  EXPECT_EQ(out[1], f2);
}

TEST_F(SelectionTest, RegionOutputHoldsTheFacesAroundIt) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  Faces given;
  Fill(given, {f.f[0]});  // one triangle of the corner quad (0,0)
  Faces out;
  mesh->CollectFacesAndNeighbours(&given, &out);
  // The triangle (0,0) (1,0) (1,1) touches at a corner every face around
  // (0,0), (1,0) and (1,1): its partner, both triangles of quads (1,0) and
  // (1,1), and the one triangle of quad (0,1) that reaches (1,1).
  std::set<CvMFace*> expected = {f.f[0], f.f[1], f.f[2], f.f[3], f.f[6], f.f[8], f.f[9]};
  for (CvMVertex* corner : {f.v[0], f.v[1], f.v[5]}) {
    CvArray<CvMFace*> around;
    corner->CollectFaces(around);
    for (CvMFace* face : around) EXPECT_TRUE(expected.count(face));
  }
  EXPECT_EQ(AsSet(out), expected);
  EXPECT_EQ(out.mCount, 7);
  EXPECT_EQ(out[0], f.f[0]);
}

TEST_F(SelectionTest, FloodOfAFaceWithoutTheOldMarkIsFatal) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  f.f[0]->mMark = 3;
  EXPECT_TRUE(EndsFatally([&] { mesh->FloodFaceRegion(f.f[0], 4, 5, nullptr); }));
}

TEST_F(SelectionTest, FloodCoversALargeRegionWithoutDeepRecursion) {
  // A long strip of quads: one region of 2 x 4000 faces.
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink sink(mesh.get());
  Fixture f;
  const int n = 4000;
  std::vector<CvMVertex*> bottom, top;
  for (int i = 0; i <= n; ++i) {
    bottom.push_back(sink.AddVertex({double(i), 0, 0}));
    top.push_back(sink.AddVertex({double(i), 1, 0}));
  }
  for (int i = 0; i < n; ++i) fixtures::AddQuad(sink, f, bottom[i], bottom[i + 1], top[i + 1], top[i]);
  mesh->EndEdit(false);
  Faces given;
  for (CvMFace* face : f.f) given.Add(face);
  Faces out;
  mesh->CollectFacesAndNeighbours(&given, &out);
  EXPECT_EQ(out.mCount, 2 * n);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

// ---------------------------------------------------------------------------
// Backups

TEST_F(SelectionTest, SelectionBackupCopiesTheGrownSelectionAndUndoRestoresIt) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  Lines line;
  Fill(line, {f.v[5]->LineTo(f.v[6])});
  mesh->SelectElements(nullptr, &line, nullptr);
  mesh->EndEdit(false);
  mesh->BackupSelectionForEdit();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // Both ends and their neighbours' rings are backed up with their lines
  // and faces.
  for (CvMVertex* v : {f.v[5], f.v[6], f.v[1], f.v[10], f.v[4], f.v[7]}) EXPECT_EQ(v->mUndoState, kCvMBackedUp);
  EXPECT_EQ(f.v[12]->mUndoState, kCvMUnchanged);
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  f.v[5]->mPos = {7, 7, 7};
  f.v[6]->mPos = {8, 8, 8};
  mesh->RevertEdit();
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
}

TEST_F(SelectionTest, ExplicitBackupCopiesExactlyTheGivenElements) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  Verts vertices;
  Fill(vertices, {f.v[1]});
  Lines lines;
  Fill(lines, {f.v[0]->LineTo(f.v[1])});
  mesh->BackupElementsForEdit(nullptr, &lines, &vertices);
  EXPECT_EQ(f.v[1]->mUndoState, kCvMBackedUp);
  EXPECT_EQ(lines[0]->mUndoState, kCvMBackedUp);
  EXPECT_EQ(f.v[0]->mUndoState, kCvMUnchanged);
  EXPECT_EQ(f.f[0]->mUndoState, kCvMUnchanged);
}

TEST_F(SelectionTest, WholeBackupCopiesEveryElement) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  mesh->BackupAllForEdit();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (CvMVertex* v : *mesh->mVertices) EXPECT_EQ(v->mUndoState, kCvMBackedUp);
  for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mUndoState, kCvMBackedUp);
  for (CvMFace* face : *mesh->mFaces) EXPECT_EQ(face->mUndoState, kCvMBackedUp);
}

TEST_F(SelectionTest, ANullFaceInADeepBackupIsFatal) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  Faces faces;
  faces.Add(nullptr);
  EXPECT_TRUE(EndsFatally([&] { mesh->BackupElementsDeep(&faces, nullptr, nullptr); }));
}

// ---------------------------------------------------------------------------
// Out of memory

TEST_F(SelectionTest, FailedAppendStopsTheCollectionWithTheError) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  Faces all;
  for (CvMFace* face : f.f) all.Add(face);
  mesh->SelectElements(&all, nullptr, nullptr);
  Lines lines;
  CvArray<CvMLine*>::sAllocHook = [](size_t) -> void* { return nullptr; };
  mesh->CollectSelected(0, nullptr, &lines, nullptr);
  CvArray<CvMLine*>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, 1);
  EXPECT_EQ(lines.mCount, 0);
}

}  // namespace mesh_obj_selection_test
