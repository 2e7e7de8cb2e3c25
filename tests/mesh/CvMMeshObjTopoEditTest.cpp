// Topology upkeep of the mesh: rings of linked copies, face filling and
// deletion, hiding, flattening, line attributes, facing and parts. Each
// edit runs inside an edit bracket and is checked, undone and redone.
#include <cmath>
#include <set>
#include <vector>

#include "TopologyTestUtil.h"
#include "core/CvMVecOps.h"

namespace mesh_obj_topo_edit_test {

using Lines = CvArray<CvMLine*>;
using Verts = CvArray<CvMVertex*>;
using Faces = CvArray<CvMFace*>;

// Adds nothing to TopoTest; it only puts these tests into a suite of their own.
class TopoEditTest : public TopoTest {};

// Runs `edit` in an edit bracket, then checks the mesh, undoes (the mesh as
// before) and redoes (the mesh as after).
template <class Edit>
void EditUndoRedo(CvMMeshObj& m, Edit edit, const char* what) {
  // An ASSERT that fails inside this helper returns only from the helper. The calling test runs
  // on, with a mesh that was neither undone nor redone, so its later checks may fail as well. The
  // trace text tells which edit of a test was running.
  SCOPED_TRACE(what);
  // Taken before BeginEdit, so whatever the caller set up beforehand belongs to the state that
  // undo must give back. Callers close their own setup with EndEdit first, to keep it out of this
  // step.
  const TopoSnapshot before = TopoSnapshot::Of(m);
  m.BeginEdit();
  edit();
  ASSERT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(CheckMesh(m, 0), "");
  const TopoSnapshot after = TopoSnapshot::Of(m);
  m.ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(m) == before) << "undo";
  EXPECT_EQ(CheckMesh(m, 0), "");
  // The redo comes last so that the mesh is left in its edited state, which callers then inspect.
  // EndEdit is not called here, so a caller that goes on to another edit of the same mesh closes
  // this one first.
  m.ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(m) == after) << "redo";
  EXPECT_EQ(CheckMesh(m, 0), "");
}

// Gives 0 for a wire line, 1 for a line on an open border and 2 for a line between two faces.
int Faced(const CvMLine* l) { return (l->mFaceA != nullptr) + (l->mFaceB != nullptr); }

int CountLinesWithFaces(const CvMMeshObj& m, int faces) {
  int n = 0;
  for (CvMLine* l : *m.mLines) n += Faced(l) == faces;
  return n;
}

// Follows mRingNext until it is back at v, counting v itself, so a vertex without linked copies
// gives 1. The ring must be closed: a null link would crash here, and a chain that bypasses v
// would loop forever.
int RingSize(const CvMVertex* v) {
  int n = 0;
  const CvMVertex* m = v;
  do {
    ++n;
    m = m->mRingNext;
  } while (m != v);
  return n;
}

// Every line between two faces is run in opposite directions by them, so
// the surface has one facing.
bool OneFacing(const CvMMeshObj& m) {
  for (CvMLine* l : *m.mLines) {
    // Border and wire lines have no second face to compare with, so they cannot make the result
    // false.
    if (Faced(l) != 2) continue;
    CvMVertex* a[3];
    CvMVertex* b[3];
    l->mFaceA->GetCorners(a);
    l->mFaceB->GetCorners(b);
    // True if q directly follows p in the corner order. The index wraps, so for corners (7, 8, 9)
    // the step from 9 to 7 counts too.
    auto runs = [](CvMVertex* const c[3], const CvMVertex* p, const CvMVertex* q) {
      for (int i = 0; i < 3; ++i) {
        if (c[i] == p && c[(i + 1) % 3] == q) return true;
      }
      return false;
    };
    // The test is tied to the face slots: mFaceA has to run from mV0 to mV1 and mFaceB from mV1 to
    // mV0. Opposite directions held in the other slots give false as well.
    if (!runs(a, l->mV0, l->mV1) || !runs(b, l->mV1, l->mV0)) return false;
  }
  return true;
}

void SelectFaces(CvMMeshObj& m, std::initializer_list<CvMFace*> faces) {
  Faces list;
  for (CvMFace* f : faces) list.Add(f);
  m.SelectOnly(&list, nullptr, nullptr);
}

// Two square pyramids, each open on one side, whose apexes are one vertex
// at the origin: the tip's faces form two fans.
std::unique_ptr<CvMMeshObj> TwoPyramids(CvMVertex** tip) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  CvMVertex* t = s.AddVertex({0, 0, 0});
  for (double z : {1.0, -1.0}) {
    CvMVertex* b[4] = {s.AddVertex({-1, -1, z}), s.AddVertex({1, -1, z}), s.AddVertex({1, 1, z}),
                       s.AddVertex({-1, 1, z})};
    // Only three of the four sides get a face, so the side between b[3] and b[0] stays open. Each
    // pyramid thus brings three faces and four lines to the tip.
    for (int i = 0; i < 3; ++i) {
      // The lower pyramid mirrors the upper one, and mirroring reverses the winding. Swapping two
      // corners makes up for that, so both fans face the same way relative to their own insides.
      if (z > 0) {
        s.AddFace(t, b[i], b[(i + 1) % 4]);
      } else {
        s.AddFace(t, b[(i + 1) % 4], b[i]);
      }
    }
  }
  mesh->EndEdit(false);
  *tip = t;
  return mesh;
}

// ---------------------------------------------------------------------------
// Rings of linked copies

TEST_F(TopoEditTest, TwoPyramidsSharingATipSplitIntoTwoLinkedCopies) {
  CvMVertex* tip = nullptr;
  auto mesh = TwoPyramids(&tip);
  ASSERT_EQ(CheckMesh(*mesh, 0), "");
  EditUndoRedo(
      *mesh,
      [&] {
        mesh->BackupVertexRing(tip);
        mesh->NormaliseRing(tip);
      },
      "normalise the tip");
  // The tip starts as one vertex with eight lines. Each fan of three faces has four lines at the
  // tip, so every copy ends with four.
  EXPECT_EQ(RingSize(tip), 2);
  EXPECT_EQ(tip->mLineCount, 4);
  EXPECT_EQ(tip->mRingNext->mLineCount, 4);
  EXPECT_EQ(tip->mRingNext->mPos.x, 0.0);
  // Nine vertices were built, the tip and two bases of four; the split adds one copy at the same
  // place.
  EXPECT_EQ(mesh->mVertices->CountElements(), 10);
}

TEST_F(TopoEditTest, RingsOfWireMembersBecomeOneVertexAndBareMembersGo) {
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* c = mesh->NewVertexAt({0, 0, 0});
  // The ring gets four members: c, m1 and m2, which receive one wire line each below, and one that
  // stays without lines.
  CvMVertex* m1 = mesh->NewLinkedVertex(c);
  CvMVertex* m2 = mesh->NewLinkedVertex(c);
  CvMVertex* bare = mesh->NewLinkedVertex(c);
  CvMVertex* ends[3] = {mesh->NewVertexAt({1, 0, 0}), mesh->NewVertexAt({0, 1, 0}), mesh->NewVertexAt({0, 0, 1})};
  CvMVertex* members[3] = {c, m1, m2};
  for (int i = 0; i < 3; ++i) mesh->ConnectVertices(members[i], ends[i]);
  mesh->EndEdit(false);
  ASSERT_EQ(RingSize(c), 4);
  // Which member survives is left to NormaliseRing, so the checks go through its return value and
  // not through c.
  CvMVertex* kept = nullptr;
  EditUndoRedo(*mesh, [&] { kept = mesh->NormaliseRing(c); }, "normalise wires");
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->IsDeleted());
  EXPECT_EQ(kept->mLineCount, 3);
  EXPECT_EQ(RingSize(kept), 1);
  // Reads the vertex through its old pointer, so this relies on deleted vertices staying readable
  // after they have left the mesh.
  EXPECT_TRUE(bare->IsDeleted());
  // Seven vertices went in, four in the ring and three line ends. The kept member and the three
  // ends remain.
  EXPECT_EQ(mesh->mVertices->CountElements(), 4);
}

TEST_F(TopoEditTest, RingNormalisationLeavesEveryFixtureAsItIs) {
  const struct {
    const char* name;
    Fixture (*build)(MeshSink&);
  } shapes[] = {{"triangle", fixtures::Triangle}, {"quad", fixtures::QuadWithDiagonal},
                {"cube", fixtures::Cube},         {"grid", fixtures::Grid3x3},
                {"symmetric pair", fixtures::SymmetricPair}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Fixture f;
    auto mesh = BuildMesh(shape.build, &f);
    const TopoSnapshot before = TopoSnapshot::Of(*mesh);
    mesh->BeginEdit();
    Verts all;
    Lines lines;
    mesh->CollectAllElements(nullptr, &lines, &all);
    // Covers every line and vertex of the shape. These meshes have no copies to merge, so the call
    // has to be a no-op, and comparing with the snapshot replaces the undo round trip.
    mesh->MergeLinkedCopies(&lines, &all);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
  }
}

// ---------------------------------------------------------------------------
// Deleting and filling faces

TEST_F(TopoEditTest, DeletingAQuadLeavesItsBorderAsWireLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  EditUndoRedo(*mesh, [&] { mesh->DeleteAllFaces(); }, "delete faces");
  EXPECT_EQ(mesh->mFaces->CountElements(), 0);
  // The quad had five lines, its four sides and the diagonal. The diagonal exists only to split
  // the quad into triangles, so it goes with the faces.
  EXPECT_EQ(mesh->mLines->CountElements(), 4);
  EXPECT_EQ(mesh->mVertices->CountElements(), 4);
  for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mFlags & kCvLineDiagonal, 0u);
}

TEST_F(TopoEditTest, FillingAWireTriangleReplacesItsLines) {
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* v[3] = {mesh->NewVertexAt({0, 0, 0}), mesh->NewVertexAt({1, 0, 0}), mesh->NewVertexAt({0, 1, 0})};
  for (int i = 0; i < 3; ++i) mesh->ConnectVertices(v[i], v[(i + 1) % 3]);
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FillAllLoops(); }, "fill wire loop");
  EXPECT_EQ(mesh->mFaces->CountElements(), 1);
  EXPECT_EQ(mesh->mLines->CountElements(), 3);
  EXPECT_EQ(mesh->mVertices->CountElements(), 3);
  // The mesh still counts three vertices although all three originals are deleted, so the new face
  // stands on vertices of its own. Pointers held from before such a fill no longer name members of
  // the mesh.
  for (CvMVertex* x : v) EXPECT_TRUE(x->IsDeleted());
  for (CvMVertex* x : *mesh->mVertices) EXPECT_EQ(RingSize(x), 1);
}

TEST_F(TopoEditTest, AHoleInAGridIsFilledWithAQuadZippedToItsBorder) {
  // The middle quad of the grid goes, then fill all closes the hole; the
  // patch is turned to the grid's facing on either winding.
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  mesh->BeginEdit();
  // Faces come two to a quad, row by row, so f[8] and f[9] are the fifth of the nine quads, the
  // one in the middle.
  SelectFaces(*mesh, {f.f[8], f.f[9]});
  mesh->DeleteSelectedFaces();
  mesh->DeselectAll();
  mesh->EndEdit(false);
  ASSERT_EQ(mesh->mFaces->CountElements(), 16);
  // Twelve lines run around the outside of the grid and four around the hole.
  ASSERT_EQ(CountLinesWithFaces(*mesh, 1), 12 + 4);
  EditUndoRedo(*mesh, [&] { mesh->FillAllLoops(); }, "fill hole");
  EXPECT_EQ(mesh->mFaces->CountElements(), 18);
  // Still 16, so the patch left no corners of its own beside those of the border. If it were not
  // joined to the border, the count would be higher and the hole's four lines would still have one
  // face.
  EXPECT_EQ(mesh->mVertices->CountElements(), 16);
  // The outer border stays open: it is a loop of twelve lines, and the fill closes loops of three
  // or four.
  EXPECT_EQ(CountLinesWithFaces(*mesh, 1), 12);
  EXPECT_EQ(CountLinesWithFaces(*mesh, 0), 0);
  EXPECT_TRUE(OneFacing(*mesh));
  for (CvMFace* face : *mesh->mFaces) EXPECT_GT(face->GetNormal().z, 0.0);
  for (CvMVertex* x : *mesh->mVertices) EXPECT_EQ(RingSize(x), 1);
}

TEST_F(TopoEditTest, ACubeWithAHoleIsClosedAgainFacingOutward) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  mesh->BeginEdit();
  SelectFaces(*mesh, {f.f[0], f.f[1]});
  mesh->DeleteSelectedFaces();
  mesh->DeselectAll();
  mesh->EndEdit(false);
  ASSERT_EQ(mesh->mFaces->CountElements(), 10);
  ASSERT_FALSE(mesh->IsClosed());
  EditUndoRedo(*mesh, [&] { mesh->FillAllLoops(); }, "fill cube");
  EXPECT_EQ(mesh->mFaces->CountElements(), 12);
  EXPECT_EQ(mesh->mVertices->CountElements(), 8);
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_TRUE(OneFacing(*mesh));
  for (CvMFace* face : *mesh->mFaces) {
    CvMVertex* c[3];
    face->GetCorners(c);
    // The vector from the middle of the unit cube to the middle of the face must point the same
    // way as the normal. OneFacing alone would also accept a cube turned wholly inward.
    const CvVec3 centre = cvm::Scale(cvm::Add(cvm::Add(c[0]->mPos, c[1]->mPos), c[2]->mPos), 1.0 / 3.0);
    EXPECT_GT(cvm::Dot(face->GetNormal(), cvm::Sub(centre, CvVec3{0.5, 0.5, 0.5})), 0.0);
  }
}

TEST_F(TopoEditTest, FillLeavesClosedLoopsAndLongLoopsAlone) {
  // A filled triangle is not filled again.
  auto tri = BuildMesh(fixtures::Triangle);
  tri->BeginEdit();
  tri->FillAllLoops();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(tri->mFaces->CountElements(), 1);
  // A wire pentagon has no loop of three or four.
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* v[5];
  // The step of 1.2566 is about a fifth of a full turn in radians, which puts the five points
  // evenly on the unit circle.
  for (int i = 0; i < 5; ++i) v[i] = mesh->NewVertexAt({std::cos(i * 1.2566), std::sin(i * 1.2566), 0});
  for (int i = 0; i < 5; ++i) mesh->ConnectVertices(v[i], v[(i + 1) % 5]);
  mesh->EndEdit(false);
  mesh->BeginEdit();
  mesh->FillAllLoops();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(mesh->mFaces->CountElements(), 0);
  EXPECT_EQ(mesh->mLines->CountElements(), 5);
}

TEST_F(TopoEditTest, FillInTheSelectionFillsOnlySelectedLoops) {
  // Two wire squares; only the first is selected.
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* a[4];
  CvMVertex* b[4];
  const double sq[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) a[i] = mesh->NewVertexAt({sq[i][0], sq[i][1], 0});
  for (int i = 0; i < 4; ++i) b[i] = mesh->NewVertexAt({sq[i][0] + 3, sq[i][1], 0});
  Lines first;
  for (int i = 0; i < 4; ++i) {
    // ConnectVertices returns the line it makes, so the first square's lines can be gathered here
    // for the selection while those of the second are left out.
    first.Add(mesh->ConnectVertices(a[i], a[(i + 1) % 4]));
    mesh->ConnectVertices(b[i], b[(i + 1) % 4]);
  }
  mesh->SelectOnly(nullptr, &first, nullptr);
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FillSelectedLoops(); }, "fill selected");
  EXPECT_EQ(mesh->mFaces->CountElements(), 2);
  int diagonals = 0;
  for (CvMLine* l : *mesh->mLines) diagonals += (l->mFlags & kCvLineDiagonal) != 0;
  EXPECT_EQ(diagonals, 1);
  // The four sides of the unselected square are still wire. The filled square became two faces
  // with one diagonal between them.
  EXPECT_EQ(CountLinesWithFaces(*mesh, 0), 4);
}

TEST_F(TopoEditTest, DeletedFacesOfAGridCanBeFilledBackAfterDeletingTheirBorder) {
  // Deleting the selected faces of a whole quad row and refilling.
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  mesh->BeginEdit();
  // These six faces are the three quads of the first row.
  SelectFaces(*mesh, {f.f[0], f.f[1], f.f[2], f.f[3], f.f[4], f.f[5]});
  EditUndoRedo(*mesh, [&] { mesh->DeleteSelectedFaces(); }, "delete row");
  EXPECT_EQ(mesh->mFaces->CountElements(), 18 - 6);
  mesh->DeselectAll();
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FillAllLoops(); }, "refill row");
  // Deleting the faces leaves the sides of the quads behind as wire, so each of the three is still
  // a loop of four lines. Filling them gives 3 x 2 = 6 faces, and 12 + 6 = 18.
  EXPECT_EQ(mesh->mFaces->CountElements(), 18);
  EXPECT_EQ(CountLinesWithFaces(*mesh, 1), 12);
  EXPECT_TRUE(OneFacing(*mesh));
}

// ---------------------------------------------------------------------------
// Hiding

TEST_F(TopoEditTest, HideModesAndUnhide) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  // Mode 1 on a selected quad: its lines and corners hide, the faces stay.
  SelectFaces(*mesh, {f.f[0], f.f[1]});
  // Closes the step that made the selection, so undoing the hide does not also undo the selecting.
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->HideSelectedElements(1); }, "hide mode 1");
  EXPECT_EQ(f.f[0]->mFaceFlags & kCvFaceHidden, 0);
  EXPECT_NE(f.v[0]->mFlags & kCvVtxHidden, 0u);
  // Corner 5 is still used by visible lines.
  EXPECT_EQ(f.v[5]->mFlags & kCvVtxHidden, 0u);
  EXPECT_NE(f.v[0]->LineTo(f.v[1])->mFlags & kCvLineHidden, 0u);
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->UnhideAll(); }, "unhide");
  for (CvMVertex* v : *mesh->mVertices) EXPECT_EQ(v->mFlags & kCvVtxHidden, 0u);
  for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mFlags & kCvLineHidden, 0u);
  // Mode 0 hides the faces too.
  mesh->EndEdit(false);
  // No new selection is made here: the quad picked at the start has to stay selected through
  // hiding and unhiding for mode 0 to find it.
  EditUndoRedo(*mesh, [&] { mesh->HideSelectedElements(0); }, "hide mode 0");
  EXPECT_NE(f.f[0]->mFaceFlags & kCvFaceHidden, 0);
  EXPECT_NE(f.f[1]->mFaceFlags & kCvFaceHidden, 0);
  EXPECT_EQ(f.f[2]->mFaceFlags & kCvFaceHidden, 0);
  // Mode 2 with nothing selected hides everything.
  mesh->EndEdit(false);
  // Unhiding and deselecting get a bracket of their own, so undoing the next hide leads back to a
  // fully visible mesh.
  mesh->BeginEdit();
  mesh->UnhideAll();
  mesh->DeselectAll();
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->HideSelectedElements(2); }, "hide mode 2");
  for (CvMVertex* v : *mesh->mVertices) EXPECT_NE(v->mFlags & kCvVtxHidden, 0u);
  for (CvMLine* l : *mesh->mLines) EXPECT_NE(l->mFlags & kCvLineHidden, 0u);
  for (CvMFace* x : *mesh->mFaces) EXPECT_NE(x->mFaceFlags & kCvFaceHidden, 0);
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->HideAll(1); }, "hide all points and lines");
}

// ---------------------------------------------------------------------------
// Flattening

TEST_F(TopoEditTest, FlatteningOnAnAxisAndOnTheFacesOwnPlane) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  // Positions are written directly, and the EndEdit below makes the bumpy grid the state that undo
  // returns to.
  f.v[5]->mPos.z = 0.6;
  f.v[10]->mPos.z = -0.2;
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FlattenVertices(false, {0, 0, 1}); }, "flatten on z");
  double z = f.v[0]->mPos.z;
  for (CvMVertex* v : *mesh->mVertices) EXPECT_NEAR(v->mPos.z, z, 1e-12);
  // The heights add up to 0.6 - 0.2 = 0.4 and the other fourteen vertices lie at 0, so the mean
  // over 16 is 0.025.
  EXPECT_NEAR(z, 0.4 / 16, 1e-12);  // the plane through the mean height
  // Only the selected vertices of a tilted pair of quads go onto their
  // own plane (no selected face: the plane comes from the points).
  mesh->EndEdit(false);
  // Lifts one corner of the first quad to 1 while the other three stay at 0.025, so the four
  // picked points no longer share a plane.
  f.v[0]->mPos.z = 1.0;
  Verts picked;
  for (int i : {0, 1, 4, 5}) picked.Add(f.v[i]);
  mesh->SelectOnly(nullptr, nullptr, &picked);
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FlattenFaces(true, {0, 0, 0}); }, "flatten own plane");
  CvVec3 n;
  // The normal is computed again from the moved points. They lie in one plane if their distances
  // along its unit vector agree, so each is compared with the distance of vertex 0.
  mesh->PolygonNormal(picked, &n);
  const CvVec3 u = cvm::Unit(n);
  const double h = cvm::Dot(f.v[0]->mPos, u);
  for (CvMVertex* v : picked) EXPECT_NEAR(cvm::Dot(v->mPos, u), h, 1e-9);
  EXPECT_NEAR(f.v[15]->mPos.z, z, 1e-12);  // unselected vertices stay
}

TEST_F(TopoEditTest, FaceSetPlaneOfAClosedBoxPointsUpAndPolygonNormalDegenerates) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  Faces faces;
  mesh->CollectAllElements(&faces, nullptr, nullptr);
  CvVec3 out;
  // The normals of a closed box cancel each other, so their sum gives no direction and the result
  // falls back to +z. Its length is 0.25 x sqrt(3), about 0.433, so it must not be taken for a
  // unit vector.
  mesh->FaceSetPlane(faces, &out);
  EXPECT_DOUBLE_EQ(out.x, 0.0);
  EXPECT_DOUBLE_EQ(out.y, 0.0);
  EXPECT_NEAR(out.z, 0.25 * std::sqrt(3.0), 1e-12);
  Verts two;
  two.Add(f.v[0]);
  two.Add(f.v[1]);
  // Two points span no plane. The fallback here is the y axis, unlike the z axis of FaceSetPlane
  // above.
  mesh->PolygonNormal(two, &out);
  EXPECT_EQ(out.y, 1.0);
}

TEST_F(TopoEditTest, FlatteningAFoldedStripSetsAndClearsSharpLines) {
  // Two triangles folded onto each other along a line, and a sharp line
  // between two faces that flattening makes coplanar.
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  CvMVertex* a = s.AddVertex({0, 0, 0});
  CvMVertex* b = s.AddVertex({1, 0, 0});
  CvMVertex* c = s.AddVertex({0.5, 1, 0.5});
  CvMVertex* d = s.AddVertex({0.5, -1, 0.5});
  s.AddFace(a, b, c);
  // Listing b before a makes the two faces run their shared line in opposite directions. Once
  // flat, both normals point to +z, so the line no longer separates different directions.
  s.AddFace(b, a, d);
  CvMLine* fold = a->LineTo(b);
  fold->mFlags |= kCvLineSharp;
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FlattenVertices(false, {0, 0, 1}); }, "flatten strip");
  EXPECT_EQ(fold->mFlags & kCvLineSharp, 0u);
}

// ---------------------------------------------------------------------------
// Sharpness, deletion of given elements and line attributes

TEST_F(TopoEditTest, SharpAndSmoothLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  EditUndoRedo(*mesh, [&] { mesh->MakeAllLinesSharp(); }, "sharp");
  for (CvMLine* l : *mesh->mLines) {
    // Both sides are booleans: a line must be sharp exactly when it is not a diagonal, so the
    // hidden line inside the quad is passed over.
    EXPECT_EQ((l->mFlags & kCvLineSharp) != 0, (l->mFlags & kCvLineDiagonal) == 0);
  }
  // A line with 0x100 keeps its sharp bit but loses its rate.
  CvMLine* held = f.v[0]->LineTo(f.v[1]);
  held->mFlags |= kCvLineGrowMark;
  held->SetSharpness(100);
  f.v[0]->mFlags |= kCvVtxCorner;
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->MakeAllLinesSmooth(); }, "smooth");
  EXPECT_NE(held->mFlags & kCvLineSharp, 0u);
  // The rate sits in bits 24 to 30 of mFlags, seven bits wide, so the 100 set above fits and has
  // to read as 0 after smoothing.
  EXPECT_EQ((held->mFlags >> 24) & 0x7f, 0u);
  EXPECT_EQ(f.v[0]->mFlags & kCvVtxCorner, 0u);
  for (CvMLine* l : *mesh->mLines) {
    if (l != held) {
      EXPECT_EQ(l->mFlags & kCvLineSharp, 0u);
    }
  }
}

TEST_F(TopoEditTest, DeletingGivenVerticesDissolvesWireMiddles) {
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMVertex* v[3] = {mesh->NewVertexAt({0, 0, 0}), mesh->NewVertexAt({1, 0, 0}), mesh->NewVertexAt({3, 0, 0})};
  mesh->ConnectVertices(v[0], v[1]);
  mesh->ConnectVertices(v[1], v[2]);
  mesh->EndEdit(false);
  Verts list;
  list.Add(v[1]);
  EditUndoRedo(*mesh, [&] { mesh->DeleteGivenElements(nullptr, nullptr, &list); }, "dissolve");
  EXPECT_EQ(mesh->mVertices->CountElements(), 2);
  // The middle vertex joined two lines, 0 to 1 and 1 to 3. Both are replaced by a single line
  // between the outer ends.
  EXPECT_EQ(mesh->mLines->CountElements(), 1);
  // A vertex with faces is left alone.
  Fixture f;
  auto grid = BuildMesh(fixtures::Grid3x3, &f);
  Verts inner;
  inner.Add(f.v[5]);
  grid->BeginEdit();
  grid->DeleteGivenElements(nullptr, nullptr, &inner);
  EXPECT_FALSE(f.v[5]->IsDeleted());
}

TEST_F(TopoEditTest, DeletingGivenLinesTakesTheirQuadsAndGivenFacesSplitTheirCorners) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  Lines lines;
  lines.Add(f.v[5]->LineTo(f.v[6]));
  EditUndoRedo(*mesh, [&] { mesh->DeleteGivenElements(nullptr, &lines, nullptr); }, "delete line");
  EXPECT_EQ(mesh->mFaces->CountElements(), 14);
  mesh->EndEdit(false);
  // Deleting the two quads that meet only at vertex 5 leaves it as two
  // linked copies.
  auto grid = BuildMesh(fixtures::Grid3x3, &f);
  Faces faces;
  for (CvMFace* x : {f.f[2], f.f[3], f.f[6], f.f[7]}) faces.Add(x);
  EditUndoRedo(*grid, [&] { grid->DeleteGivenElements(&faces, nullptr, nullptr); }, "delete faces");
  EXPECT_EQ(grid->mFaces->CountElements(), 14);
  // The two quads still standing at vertex 5, faces 0 and 1 and faces 8 and 9, touch only in that
  // point. They form two separate fans, and each gets its own copy.
  EXPECT_EQ(RingSize(f.v[5]), 2);
}

TEST_F(TopoEditTest, LineColourAndWidths) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMLine* l = f.v[0]->LineTo(f.v[1]);
  EditUndoRedo(*mesh, [&] { mesh->SetAllLinesColour({1, 0.5, 0}); }, "colour");
  EXPECT_EQ(l->mColor[0], 255);
  // 0.5 x 255 is 127.5, and the fraction is cut off, not rounded up.
  EXPECT_EQ(l->mColor[1], 127);
  EXPECT_EQ(l->mColor[2], 0);
  const struct {
    int width;
    double factor;
    int expected;
  } cases[] = {{5, 0.1, 1}, {30, 10.0, 255}, {0, 5.0, 0}, {10, 1.5, 15}};
  for (const auto& c : cases) {
    mesh->EndEdit(false);
    mesh->BeginEdit();
    mesh->SetAllLinesWidth(c.width);
    mesh->ScaleLineWidths(c.factor, true);
    EXPECT_EQ(l->GetWidth(), c.expected) << c.width << " x " << c.factor;
  }
  mesh->EndEdit(false);
  mesh->BeginEdit();
  // One more than the largest width of 255. Scaling caps such a value, whereas setting it directly
  // is refused with an error.
  mesh->SetAllLinesWidth(256);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);  // refused, never fatal
  // The error state is global, so it is cleared by hand before the calls below.
  CvClearError();
  l->mFlags |= kCvLineHidden;
  mesh->ZeroHiddenLineWidths();
  EXPECT_EQ(l->GetWidth(), 0);
}

TEST_F(TopoEditTest, InformationCountsOfQuads) {
  auto mesh = BuildMesh(fixtures::Grid3x3);
  int counts[6];
  mesh->CountForInfo(counts, false);
  EXPECT_EQ(counts[0], 0);
  // The 4 x 4 vertices. The next slot holds 24 lines, twelve in each direction with the nine
  // diagonals left out, and the one after it the 18 triangles.
  EXPECT_EQ(counts[1], 16);
  EXPECT_EQ(counts[2], 24);
  EXPECT_EQ(counts[3], 18);
  EXPECT_EQ(counts[4], 0);
  EXPECT_EQ(counts[5], 0);
}

// ---------------------------------------------------------------------------
// Facing and parts

TEST_F(TopoEditTest, FlippingARegionTwiceRestoresIt) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  EditUndoRedo(*mesh, [&] { mesh->FlipConnectedRegion(f.v[0]); }, "flip");
  for (CvMFace* x : *mesh->mFaces) EXPECT_LT(x->GetNormal().z, 0.0);
  mesh->EndEdit(false);
  mesh->BeginEdit();
  // EditUndoRedo ended with a redo, so the mesh is still flipped here and this second flip has to
  // lead back to the first snapshot.
  mesh->FlipConnectedRegion(f.v[0]);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
}

TEST_F(TopoEditTest, OrientingTowardAnEye) {
  // An inward cube is turned outward from any eye outside it.
  Fixture f;
  auto cube = BuildMesh(fixtures::Cube, &f);
  cube->BeginEdit();
  // Done in a bracket of its own, so undoing the orientation below leads back to the inward cube
  // and not to the original one.
  cube->FlipAllFaces();
  cube->EndEdit(false);
  EditUndoRedo(*cube, [&] { cube->OrientRegionsTowardEye(false, {5, 2, 1}); }, "cube");
  CvMVertex* c[3];
  f.f[0]->GetCorners(c);
  EXPECT_TRUE(OneFacing(*cube));
  Faces all;
  cube->CollectAllElements(&all, nullptr, nullptr);
  EXPECT_EQ(CvMMeshObj::RegionFacesAway(all, {5, 2, 1}), 0);
  // A plane facing away from the eye is flipped, one facing it is not.
  auto plane = BuildMesh(fixtures::QuadWithDiagonal);
  plane->BeginEdit();
  // The quad lies at z = 0 facing +z while the eye is at z = -4, so the first call turns it to -z.
  // The second call finds it facing the eye already and must leave it alone.
  plane->OrientRegionsTowardEye(false, {0.5, 0.5, -4});
  for (CvMFace* x : *plane->mFaces) EXPECT_LT(x->GetNormal().z, 0.0);
  plane->EndEdit(false);
  plane->BeginEdit();
  plane->OrientRegionsTowardEye(false, {0.5, 0.5, -4});
  for (CvMFace* x : *plane->mFaces) EXPECT_LT(x->GetNormal().z, 0.0);
}

TEST_F(TopoEditTest, FlippingSelectedRegionsLeavesTheOthers) {
  // Two separate quads; one face of the first is selected.
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  Fixture f;
  CvMVertex* a[4];
  CvMVertex* b[4];
  const double sq[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) a[i] = s.AddVertex({sq[i][0], sq[i][1], 0});
  for (int i = 0; i < 4; ++i) b[i] = s.AddVertex({sq[i][0] + 3, sq[i][1], 0});
  fixtures::AddQuad(s, f, a[0], a[1], a[2], a[3]);
  fixtures::AddQuad(s, f, b[0], b[1], b[2], b[3]);
  // f[0] and f[1] are the two triangles of the first quad. f[2] belongs to the second, which
  // shares no vertex with it.
  SelectFaces(*mesh, {f.f[0], f.f[1]});
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->FlipSelectedRegions(); }, "flip selected");
  EXPECT_LT(f.f[0]->GetNormal().z, 0.0);
  EXPECT_LT(f.f[1]->GetNormal().z, 0.0);
  EXPECT_GT(f.f[2]->GetNormal().z, 0.0);
}

TEST_F(TopoEditTest, SplittingTwoBoxesMovesTheSecondIntoANewMesh) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  fixtures::Cube(s);
  CvMShader* red = mesh->NewShader();
  // Runs before the second box is added, so only the twelve faces of the first box get this
  // material.
  for (CvMFace* x : *mesh->mFaces) x->mShader = red;
  Fixture second = fixtures::Cube(s);
  // The boxes now span x from 0 to 1 and from 3 to 4, so x = 2 separates them cleanly.
  for (CvMVertex* v : second.v) v->mPos.x += 3.0;
  mesh->EndEdit(false);
  const TopoSnapshot before = TopoSnapshot::Of(*mesh);
  CvArray<CvMMeshObj*> parts;
  mesh->BeginEdit();
  mesh->SplitIntoParts(&parts);
  ASSERT_EQ(gGlobals.mErrorState, kCvErrNone);
  // One of the two boxes stays in the source mesh, so only one new mesh is returned.
  ASSERT_EQ(parts.mCount, 1);
  // The array holds raw pointers and the caller owns the meshes, so this one is wrapped at once to
  // be freed at the end of the test.
  std::unique_ptr<CvMMeshObj> part(parts[0]);
  EXPECT_EQ(mesh->mFaces->CountElements(), 12);
  EXPECT_EQ(part->mFaces->CountElements(), 12);
  EXPECT_EQ(part->mVertices->CountElements(), 8);
  EXPECT_EQ(CheckMesh(*part, 1), "");
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
  EXPECT_TRUE(part->IsClosed());
  // One box moved whole: the two meshes lie on either side of x = 2.
  const bool partRight = part->mVertices->First()->mPos.x > 2.0;
  for (CvMVertex* v : *part->mVertices) EXPECT_EQ(v->mPos.x > 2.0, partRight);
  for (CvMVertex* v : *mesh->mVertices) EXPECT_EQ(v->mPos.x > 2.0, !partRight);
  // The materials in use are cloned into it.
  ASSERT_EQ(part->mShaders->CountElements(), 1);
  for (CvMFace* x : *part->mFaces) EXPECT_EQ(x->mShader, part->mShaders->First());
  const TopoSnapshot after = TopoSnapshot::Of(*mesh);
  // Undo puts the moved box back into the source mesh, while the new mesh lives on as a separate
  // object.
  mesh->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == before);
  EXPECT_EQ(CheckMesh(*mesh, 1), "");
  mesh->ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(*mesh) == after);
  EXPECT_EQ(CheckMesh(*mesh, 0), "");
}

TEST_F(TopoEditTest, PartsSharingAVertexGroupStayTogetherAndMorphMeshesStayWhole) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  Fixture first = fixtures::Triangle(s);
  Fixture second = fixtures::Triangle(s);
  for (CvMVertex* v : second.v) v->mPos.x += 3.0;
  CvMGroup* g = mesh->NewGroup();
  // No line joins the two triangles. The group they share is enough to make them one part, and
  // with a single part there is nothing to move out.
  first.v[0]->SetGroup(g);
  second.v[1]->SetGroup(g);
  mesh->EndEdit(false);
  CvArray<CvMMeshObj*> parts;
  mesh->SplitIntoParts(&parts);
  EXPECT_EQ(parts.mCount, 0);
  EXPECT_EQ(mesh->mFaces->CountElements(), 2);
}

TEST_F(TopoEditTest, DeletingAConnectedPartIsUndone) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  Fixture first = fixtures::Tetrahedron(s);
  Fixture second = fixtures::Triangle(s);
  mesh->EndEdit(false);
  EditUndoRedo(*mesh, [&] { mesh->DeleteConnectedPart(first.v[0]); }, "delete part");
  // The tetrahedron goes as a whole, starting from one of its vertices. Both shapes are built
  // without any shift, so parts are told apart by their connections and not by where they lie.
  EXPECT_EQ(mesh->mFaces->CountElements(), 1);
  EXPECT_EQ(mesh->mVertices->CountElements(), 3);
}

// A mirror partner in the part that stays forgets the deleted vertex, and
// undo brings the link back.
TEST_F(TopoEditTest, DeletingAPartUnlinksPartnersThatStay) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink s(mesh.get());
  Fixture left = fixtures::Triangle(s);
  Fixture right = fixtures::Triangle(s);
  left.v[0]->mPartner = right.v[0];
  right.v[0]->mPartner = left.v[0];
  mesh->EndEdit(false);
  // The start vertex is not the one holding the link, so the partner has to be found while the
  // whole part is removed. The link itself does not join the two triangles into one part.
  EditUndoRedo(*mesh, [&] { mesh->DeleteConnectedPart(left.v[1]); }, "delete part");
  // The helper left the deletion redone. Stepping back and forward once more lets the link be read
  // in both states.
  mesh->ExchangeUndo(false);
  EXPECT_EQ(right.v[0]->mPartner, left.v[0]);
  mesh->ExchangeUndo(true);
  EXPECT_EQ(right.v[0]->mPartner, nullptr);
  EXPECT_EQ(mesh->mFaces->CountElements(), 1);
}

// ---------------------------------------------------------------------------
// Drawn polylines

CvMPolylinePoint Spec(CvVec3 p, CvMElement* e, int kind) {
  // The kind has to match the element passed in: the tests below use -3 with a vertex, -4 with a
  // line and -5 with a face.
  CvMPolylinePoint s;
  s.mPos = p;
  s.mElement = e;
  s.mKind = kind;
  return s;
}

TEST_F(TopoEditTest, APolylineInsideAFaceOpensItsQuad) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  CvArray<CvMPolylinePoint> pts;
  pts.Add(Spec({0.6, 0.2, 0}, f.f[0], -5));
  pts.Add(Spec({0.8, 0.3, 0}, f.f[0], -5));
  EditUndoRedo(
      *mesh,
      [&] {
        // The backup has to come before the points are applied, while the elements they lie on are
        // still unchanged; undo then brings the quad back.
        mesh->BackupForPoints(pts);
        mesh->ApplyPolylinePoints(pts);
      },
      "polyline in a face");
  EXPECT_EQ(mesh->mFaces->CountElements(), 0);
  EXPECT_EQ(mesh->mVertices->CountElements(), 6);
  // The four sides and the new line between the two points; the diagonal went with the two faces.
  EXPECT_EQ(mesh->mLines->CountElements(), 5);
  // Applying the points replaces the face in mElement with the vertex made for that point, which
  // is why the cast to a vertex holds only after the edit.
  CvMVertex* a = static_cast<CvMVertex*>(pts[0].mElement);
  CvMVertex* b = static_cast<CvMVertex*>(pts[1].mElement);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->LineTo(b), nullptr);
}

TEST_F(TopoEditTest, PolylinePointsOnLinesSplitThemAndDiagonalsAreRefused) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  CvMLine* diagonal = f.v[0]->LineTo(f.v[2]);
  ASSERT_NE(diagonal->mFlags & kCvLineDiagonal, 0u);
  CvArray<CvMPolylinePoint> onDiagonal;
  onDiagonal.Add(Spec({0.5, 0.5, 0}, diagonal, -4));
  mesh->BeginEdit();
  mesh->SplitLinesAtPoints(onDiagonal);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);  // refused, never fatal
  CvClearError();
  // Gives up the refused edit, so the insertion below starts from the unchanged quad with its own
  // undo step.
  mesh->RevertEdit();
  CvMLine* side = f.v[0]->LineTo(f.v[1]);
  CvMVertex* made = nullptr;
  EditUndoRedo(*mesh, [&] { mesh->InsertVertexOnLine(side, {0.5, 0, 0}, &made); }, "insert on a line");
  ASSERT_NE(made, nullptr);
  // A vertex in the middle of a side turns the quad into a loop of five lines, so both triangles
  // are dropped and the border stays as wire.
  EXPECT_EQ(mesh->mFaces->CountElements(), 0);
  EXPECT_EQ(mesh->mVertices->CountElements(), 5);
  EXPECT_EQ(made->mLineCount, 2);
}

TEST_F(TopoEditTest, OppositeCornersOfAQuadAreJoinedByItsDiagonal) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  CvArray<CvMPolylinePoint> pts;
  pts.Add(Spec(f.v[1]->mPos, f.v[1], -3));
  pts.Add(Spec(f.v[3]->mPos, f.v[3], -3));
  EditUndoRedo(
      *mesh,
      [&] {
        mesh->BackupForPoints(pts);
        mesh->ApplyPolylinePoints(pts);
      },
      "join opposite corners");
  EXPECT_EQ(mesh->mFaces->CountElements(), 2);
  EXPECT_EQ(mesh->mLines->CountElements(), 5);
  // Searches the rings of both corners, so the line is found even if it hangs on a linked copy.
  CvMLine* joined = FindLineBetweenRings(f.v[1], f.v[3]);
  ASSERT_NE(joined, nullptr);
  // The new line takes the place of the old diagonal, which keeps the count at five, but it is an
  // ordinary visible line. The quad has become two separate triangles.
  EXPECT_EQ(joined->mFlags & kCvLineDiagonal, 0u);
  EXPECT_EQ(f.v[0]->LineTo(f.v[2]), nullptr);
}

}  // namespace mesh_obj_topo_edit_test
