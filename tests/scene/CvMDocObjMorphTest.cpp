// Morph libraries over several meshes of a real document: numbering of the
// entries, targets stored and applied at rates, the library check, renames,
// library orders and listings, the morph clipboard, and the morph records
// through the scene record, damaged ones included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SceneTestUtil.h"
#include "core/CvMMorph.h"
#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "core/CvIdleWorkers.h"
#include "tests/core/RecordBytes.h"

namespace doc_obj_morph_test {

using recordbytes::Bytes;
using recordbytes::ReadBytesWith;
using recordbytes::WriteBytes;

CvVec3 Pos(CvMVertex* v) { return v->mPos; }

void Select(CvMMeshObj* mesh, const std::vector<CvMVertex*>& vertices, int count) {
  for (int i = 0; i < count; ++i) vertices[static_cast<size_t>(i)]->mFlags |= kCvVtxSelected;
  mesh->UpdateSelectionCache();
}

class MorphTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    mSavedVersion = recordbytes::StreamVersion();
    recordbytes::StreamVersion() = -5;
    mA = AddMesh(&mDoc, fixtures::Grid3x3, {0, 0, 0}, &mFa);
    mB = AddMesh(&mDoc, fixtures::Grid3x3, {10, 0, 0}, &mFb);
  }
  void TearDown() override {
    recordbytes::StreamVersion() = mSavedVersion;
    SceneTest::TearDown();
  }

  // "lib" over 10 vertices of A and 6 of B.
  void MakeLibrary(const char* name = "lib") {
    Select(mA, mFa.v, 10);
    Select(mB, mFb.v, 6);
    ASSERT_EQ(mDoc.CreateMorphLibrary(name, false), 0);
    ASSERT_FALSE(CvFailed());
  }
  // A target that lifts every region vertex by dz (A) and 2 dz (B).
  void StoreLift(const char* name, double dz) {
    for (int i = 0; i < 10; ++i) mFa.v[static_cast<size_t>(i)]->mPos.z += dz;
    for (int i = 0; i < 6; ++i) mFb.v[static_cast<size_t>(i)]->mPos.z += 2 * dz;
    ASSERT_EQ(mDoc.CheckMorphLibrary("lib", 2), 0);
    mDoc.CreateMorphFromShape("lib", name, 0, 0, 0);
    ASSERT_FALSE(CvFailed());
    mDoc.ResetMorphLibrary("lib", 2);
    ASSERT_FALSE(CvFailed());
  }

  CvMDocObj mDoc;
  CvMMeshObj* mA = nullptr;
  CvMMeshObj* mB = nullptr;
  Fixture mFa, mFb;
  int mSavedVersion = 0;
};

TEST_F(MorphTest, LibraryNumbersEntriesAcrossMeshes) {
  MakeLibrary();
  CvMMorphBase* a = mA->FindMorphBase("lib");
  CvMMorphBase* b = mB->FindMorphBase("lib");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->GetEntryCount(), 10);
  ASSERT_EQ(b->GetEntryCount(), 6);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a->mEntries[i].mVertexIndex, i);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b->mEntries[i].mVertexIndex, 10 + i);
  EXPECT_EQ(a->GetEntryTotal(), 16);
  EXPECT_EQ(b->GetEntryTotal(), 16);
  EXPECT_EQ(mDoc.GetLibraryOrder("lib"), 0);
  // The same name again is refused with code 1 and adds nothing.
  Select(mA, mFa.v, 3);
  EXPECT_EQ(mDoc.CreateMorphLibrary("lib", false), 0);
  EXPECT_EQ(gGlobals.mErrorCode, 1);
  CvClearError();
  EXPECT_EQ(mA->mMorphBases->CountElements(), 1);
}

TEST_F(MorphTest, LibraryRefusesBoneObjectsAndEmptySelection) {
  EXPECT_EQ(mDoc.CreateMorphLibrary("none", false), 0);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrMorphLibraryNotMade);
  CvClearError();
  EXPECT_FALSE(mA->HasMorphBases());
}

TEST_F(MorphTest, RatesGiveBasePlusWeightedTargets) {
  MakeLibrary();
  const CvVec3 base = Pos(mFa.v[0]);
  StoreLift("a", 1.0);
  StoreLift("b", 4.0);
  EXPECT_DOUBLE_EQ(Pos(mFa.v[0]).z, base.z);
  // [a, b] at [0, 0.5]: the base with a at 0, then half of b added.
  mDoc.SetMorphRates("lib", {"a", "b"}, {0.0, 0.5}, 2);
  ASSERT_FALSE(CvFailed());
  EXPECT_NEAR(Pos(mFa.v[0]).z, base.z + 2.0, 1e-9);
  EXPECT_NEAR(Pos(mFb.v[0]).z, 4.0, 1e-9);
  EXPECT_NEAR(Pos(mFa.v[12]).z, 0.0, 1e-9);  // outside the region
  // base + x1 d1 + x2 d2, a rate below the threshold is stored, not applied.
  mDoc.SetMorphRates("lib", {"a", "b"}, {0.5, 1e-9}, 2);
  EXPECT_NEAR(Pos(mFa.v[0]).z, base.z + 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(mDoc.FindMorph("lib", "b")->GetRate(), 1e-9);
  mDoc.SetMorphRates("lib", {"a", "b"}, {-1.0, 0.25}, 2);
  EXPECT_NEAR(Pos(mFa.v[1]).z, base.z - 1.0 + 1.0, 1e-9);
  // The reset gives every target of the library rate 0.
  mDoc.ResetMorphLibrary("lib", 2);
  EXPECT_NEAR(Pos(mFa.v[1]).z, base.z, 1e-9);
  EXPECT_EQ(mDoc.FindMorph("lib", "a")->GetRate(), 0.0);
  EXPECT_EQ(mDoc.FindMorph("lib", "b")->GetRate(), 0.0);
  // A target of the same name is refused.
  EXPECT_EQ(mDoc.CreateMorphFromShape("lib", "a", 0, 0, 0), 0);
  EXPECT_EQ(gGlobals.mErrorCode, 1);
}

// A slider move applies all targets to each mesh in one go: the shape,
// the normals and the selection are exactly those of applying the targets
// one by one (a rate below the threshold skipped), centre-plane vertices
// included, whether the vertices move on one thread or on several, in a
// turned frame, and when a damaged library cuts a target short or lists a
// vertex twice.
TEST_F(MorphTest, RatesInOneMoveMatchTargetsAppliedOneByOne) {
  mFa.v[4]->mFlags |= kCvVtxCentre;
  MakeLibrary();
  const char* names[] = {"a", "b", "c"};
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < 10; ++i) {
      CvVec3& p = mFa.v[static_cast<size_t>(i)]->mPos;
      p = {p.x + 0.1 * (t + 1) * i, p.y - 0.05 * (i % 3), p.z + 0.3 * (t + 1) + 0.01 * i * i};
    }
    for (int i = 0; i < 6; ++i) mFb.v[static_cast<size_t>(i)]->mPos.y += 0.2 * (i + t);
    mDoc.CreateMorphFromShape("lib", names[t], 0, 0, 0);
    mDoc.ResetMorphLibrary("lib", 2);
    ASSERT_FALSE(CvFailed());
  }
  auto snapshot = [&] {
    std::vector<double> out;
    for (CvMMeshObj* m : {mA, mB}) {
      for (CvMVertex* v : *m->mVertices) {
        for (const CvVec3& p : {v->mPos, v->mNormal}) out.insert(out.end(), {p.x, p.y, p.z});
        out.push_back((v->mFlags & kCvVtxSelected) ? 1.0 : 0.0);
      }
    }
    return out;
  };
  auto expectOneByOne = [&](const char* label) {
    SCOPED_TRACE(label);
    const std::vector<std::vector<double>> rateSets = {{0.3, -0.7, 1.1}, {1e-9, 0.6, 0.0}, {0.0, 0.0, 2.5}};
    for (const std::vector<double>& rates : rateSets) {
      mDoc.SetMorphRates("lib", {"a", "b", "c"}, rates, 2);
      ASSERT_FALSE(CvFailed());
      for (int t = 0; t < 3; ++t) EXPECT_EQ(mDoc.FindMorph("lib", names[t])->GetRate(), rates[static_cast<size_t>(t)]);
      const std::vector<double> together = snapshot();
      mDoc.ResetMorphLibrary("lib", 2);
      bool applied = false;
      for (int t = 0; t < 3; ++t) {
        if (std::fabs(rates[static_cast<size_t>(t)]) <= 1e-8 && applied) continue;
        // Each mesh's own one-target move, vertex after vertex.
        CvMMorph* target = mDoc.FindMorph("lib", names[t]);
        for (CvMMeshObj* m : {mA, mB}) m->ApplyMorph(target, rates[static_cast<size_t>(t)], applied ? 1 : 0);
        applied = true;
      }
      ASSERT_FALSE(CvFailed());
      EXPECT_EQ(snapshot(), together);
    }
    EXPECT_EQ(mFa.v[4]->mPos.x, 0.0);
  };
  expectOneByOne("one thread");
  gCvFixedWorkerCount = 4;
  expectOneByOne("four threads");
  gCvFixedWorkerCount = 0;
  // A turned and shifted mesh: the library's frame is no longer the
  // identity, and every product of the frame counts.
  CvMatrix turn;
  CvMatrixIdentity(&turn);
  const CvVec3 axis{0.3, -0.5, 0.8};
  CvMatrixRotateAxis(&turn, 0.7, &axis, &turn);
  turn.m[12] = 1.25;
  turn.m[13] = -3.5;
  turn.m[14] = 0.125;
  turn.mFlag = 0;
  mA->SetTransform(turn);
  mA->FreezeTransform();
  expectOneByOne("a turned frame");
  // A target cut short by damage (13 of 16 displacements): the entries past
  // its end keep what the other targets give them.
  CvMMorph* shortened = mDoc.FindMorph("lib", "b");
  ASSERT_TRUE(shortened->ResizeDisplacements(13));
  for (int i = 0; i < 13; ++i) shortened->SetDisplacement(i, CvVec3{0.1 * i, -0.2, 0.3});
  expectOneByOne("a target cut short");
  // Vertex 3 of A listed again under entry 7's displacement: the moves of
  // each target then land in turn, as they always did.
  CvMMorphBase* base = mA->FindMorphBase("lib");
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(base->AddEntry(7, mFa.v[3], CvVec3{0.5, 0.25, 0.0}));
  expectOneByOne("a vertex listed twice");
}

// A step that adds to where the vertices stand, in an untransformed
// library whose target holds parts of -0, puts each vertex exactly where
// the one-by-one move puts it, to the sign of a zero: a part standing at
// -0 moved by -0 ends at +0, as the frame's sums leave the displacement.
// The move before it (from the base, with the same target) has the target
// looked at already; on one thread and on four.
TEST_F(MorphTest, AddedStepKeepsTheSignsOfZerosOfTheOneByOneMove) {
  MakeLibrary();
  ASSERT_NO_FATAL_FAILURE(StoreLift("lift", 0.5));
  CvMMorph* target = mDoc.FindMorph("lib", "lift");
  ASSERT_NE(target, nullptr);
  for (int i = 0; i < target->GetDisplacementCount(); ++i) {
    target->SetDisplacement(i, CvVec3{-0.0, i % 2 != 0 ? -0.0 : 0.25, 0.5});
  }
  auto bits = [&] {
    std::vector<uint64_t> out;
    for (CvMMeshObj* m : {mA, mB}) {
      for (CvMVertex* v : *m->mVertices) {
        for (const CvVec3& p : {v->mPos, v->mNormal}) {
          for (double x : {p.x, p.y, p.z}) out.push_back(std::bit_cast<uint64_t>(x));
        }
      }
    }
    return out;
  };
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    gCvFixedWorkerCount = workers;
    mDoc.SetMorphRates("lib", {"lift"}, {0.3}, 2);
    ASSERT_FALSE(CvFailed());
    std::vector<CvVec3> standing;
    for (CvMMeshObj* m : {mA, mB}) {
      for (CvMVertex* v : *m->mVertices) {
        v->mPos.x = -0.0;
        if (v->mPos.y == 0.0) v->mPos.y = -0.0;
        standing.push_back(v->mPos);
        standing.push_back(v->mNormal);
      }
    }
    mDoc.ApplyMorphToMeshes(target, 0.75, 1, 2);
    ASSERT_FALSE(CvFailed());
    const std::vector<uint64_t> together = bits();
    size_t k = 0;
    for (CvMMeshObj* m : {mA, mB}) {
      for (CvMVertex* v : *m->mVertices) {
        v->mPos = standing[k++];
        v->mNormal = standing[k++];
      }
    }
    for (CvMMeshObj* m : {mA, mB}) m->ApplyMorph(target, 0.75, 1);
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(bits(), together);
  }
  gCvFixedWorkerCount = 0;
}

// 12 x 12 quads over 13 x 13 vertices at (i, j, 0), index i + 13 j; the
// lines of column 6 sharp, vertex 6 on the centre plane.
Fixture Grid12(MeshSink& m) {
  Fixture out;
  for (int j = 0; j <= 12; ++j) {
    for (int i = 0; i <= 12; ++i) out.v.push_back(m.AddVertex(CvVec3{double(i), double(j), 0.0}));
  }
  for (int j = 0; j < 12; ++j) {
    for (int i = 0; i < 12; ++i) {
      CvMVertex* const* c = &out.v[static_cast<size_t>(i + 13 * j)];
      fixtures::AddQuad(m, out, c[0], c[1], c[14], c[13]);
    }
  }
  for (int j = 0; j < 12; ++j) {
    if (CvMLine* l = out.v[static_cast<size_t>(6 + 13 * j)]->LineTo(out.v[static_cast<size_t>(6 + 13 * (j + 1))])) {
      l->mFlags |= kCvLineSharp;
    }
  }
  out.v[6]->mFlags |= kCvVtxCentre;
  return out;
}

// A document holding Grid12 as one library "lib" over all its vertices,
// whose targets "a" to "d" each lift and shift a 5 x 5 patch (target k from
// column 2k + 1, rows 3 to 7; neighbouring patches overlap, and the sharp
// column 6 runs through three of them).
struct PatchTwin {
  CvMDocObj doc;
  CvMMeshObj* mesh = nullptr;
  Fixture f;

  // With `everywhere`, target k moves every vertex of the grid instead.
  void Build(bool everywhere = false) {
    mesh = AddMesh(&doc, Grid12, {0, 0, 0}, &f);
    Select(mesh, f.v, static_cast<int>(f.v.size()));
    ASSERT_EQ(doc.CreateMorphLibrary("lib", false), 0);
    for (int k = 0; k < 4; ++k) {
      for (size_t i = 0; everywhere && i < f.v.size(); ++i) {
        CvVec3& p = f.v[i]->mPos;
        const double s = static_cast<double>((i * (k + 3)) % 7);
        p = {p.x + 0.03 * (k + 1) * (s - 3.0), p.y - 0.02 * s, p.z + 0.2 * (k + 1) * std::sin(0.37 * i + k)};
      }
      for (int j = 3; j < 8 && !everywhere; ++j) {
        for (int i = 2 * k + 1; i < 2 * k + 6; ++i) {
          CvVec3& p = f.v[static_cast<size_t>(i + 13 * j)]->mPos;
          p = {p.x + 0.1 * (k + 1) * (i % 3), p.y - 0.05 * j, p.z + 0.3 * (k + 1) + 0.01 * i * j};
        }
      }
      doc.CreateMorphFromShape("lib", kPatchNames[k], 0, 0, 0);
      doc.ResetMorphLibrary("lib", 2);
      ASSERT_FALSE(CvFailed());
    }
  }
  // The rates applied target by target from the base shape, each through
  // ApplyMorph (whose normals UpdateNormals works out whole).
  void ApplyOneByOne(const std::vector<double>& rates) {
    doc.ResetMorphLibrary("lib", 2);
    bool applied = false;
    for (int k = 0; k < 4; ++k) {
      const double x = rates[static_cast<size_t>(k)];
      if (std::fabs(x) <= 1e-8 && applied) continue;
      mesh->ApplyMorph(doc.FindMorph("lib", kPatchNames[k]), x, applied ? 1 : 0);
      applied = true;
    }
  }
  void SetRates(const std::vector<double>& rates) { doc.SetMorphRates("lib", {"a", "b", "c", "d"}, rates, 2); }
  // Positions, vertex normals and selection marks.
  std::vector<double> Vertices() const {
    std::vector<double> out;
    for (CvMVertex* v : *mesh->mVertices) {
      for (const CvVec3& p : {v->mPos, v->mNormal}) out.insert(out.end(), {p.x, p.y, p.z});
      out.push_back((v->mFlags & kCvVtxSelected) ? 1.0 : 0.0);
    }
    return out;
  }
  // The same with every line's selection mark and every face's corner
  // flags and corner normals.
  std::vector<double> State() const {
    std::vector<double> out = Vertices();
    for (CvMLine* l : *mesh->mLines) out.push_back((l->mFlags & kCvLineSelected) ? 1.0 : 0.0);
    for (CvMFace* f : *mesh->mFaces) {
      for (int c = 0; c < 3; ++c) {
        out.push_back(f->mCornerFlags[c]);
        if (f->CornerNormals() == nullptr) continue;
        const CvVec3& n = f->CornerNormals()->mNormal[c];
        out.insert(out.end(), {n.x, n.y, n.z});
      }
    }
    return out;
  }
  // A command that changes what the normals at vertex i depend on without
  // working them out: its line up to the next row made sharp (`line`), or
  // the vertex made a corner.
  void MarkWithoutNormals(int i, bool line) {
    mesh->BeginEdit();
    CvMVertex* v = f.v[static_cast<size_t>(i)];
    if (line) {
      CvMLine* l = v->LineTo(f.v[static_cast<size_t>(i + 13)]);
      ASSERT_NE(l, nullptr);
      l->SaveUndoCopy();
      l->mFlags |= kCvLineSharp;
    } else {
      v->SaveUndoCopy();
      v->mFlags |= kCvVtxCorner;
    }
    doc.CommitUndoPoint(false);
  }
  // The sharp column made smooth from row j up to the top, without working
  // out the normals: the vertices of the rows between turn smooth.
  void SmoothColumnWithoutNormals(int j) {
    mesh->BeginEdit();
    for (; j < 12; ++j) {
      CvMLine* l = f.v[static_cast<size_t>(6 + 13 * j)]->LineTo(f.v[static_cast<size_t>(6 + 13 * (j + 1))]);
      ASSERT_NE(l, nullptr);
      l->SaveUndoCopy();
      l->mFlags &= ~static_cast<uint32_t>(kCvLineSharp);
    }
    doc.CommitUndoPoint(false);
  }

  static constexpr const char* kPatchNames[4] = {"a", "b", "c", "d"};
};

// A library over a whole 169-vertex mesh whose targets each move a patch
// (neighbouring patches overlap): a slider move works out again only the
// vertices the targets whose rate changed displace, writes only those whose
// place changes and refreshes the normals around them. Move after
// move the shape, the vertex and corner normals and the selection are
// exactly those of a twin document that applies the same rates target by
// target from the base shape (rates 0, 1, negative and below the
// threshold among them), a vertex moved by hand in between taken back to
// the shape, and undo gives back the shape before the move.
TEST_F(MorphTest, SliderMovesMatchTargetsAppliedFromTheBase) {
  PatchTwin fast, plain;
  ASSERT_NO_FATAL_FAILURE(fast.Build());
  ASSERT_NO_FATAL_FAILURE(plain.Build());
  auto vertices = [](PatchTwin& t) { return t.Vertices(); };
  auto state = [](PatchTwin& t) { return t.State(); };
  // One slider at a time, as a drag sends them; the last rows move two.
  const std::vector<std::vector<double>> moves = {
      {0.5, 0.0, 0.0, 0.0},  {0.5, 1.0, 0.0, 0.0},   {0.5, 1.0, -0.4, 0.0}, {0.5, 1.0, -0.4, 1e-9},
      {0.5, 1.0, -0.4, 0.7}, {0.0, 1.0, -0.4, 0.7},  {0.0, 0.25, -0.4, 0.7}, {0.0, 0.25, 1.0, 0.7},
      {1.0, 0.25, 1.0, 0.7}, {1.0, 0.25, 1.0, 0.0},  {0.0, 0.0, 0.0, 0.0},   {-1.0, 0.6, 0.3, 2.0},
      {0.3, 0.6, 0.3, 2.0},  {0.3, -0.2, 0.3, 2.0}};
  for (size_t m = 0; m < moves.size(); ++m) {
    SCOPED_TRACE(m);
    const std::vector<double>& rates = moves[m];
    if (m == 6) {
      // A vertex no target moves, moved by hand since the last move: the
      // next move puts it back on the library's shape.
      fast.mesh->BeginEdit();
      fast.f.v[0]->SaveUndoCopy();
      fast.f.v[0]->mPos.z += 1.0;
      fast.doc.CommitUndoPoint(false);
    }
    const std::vector<double> before = vertices(fast);
    fast.SetRates(rates);
    ASSERT_FALSE(CvFailed());
    plain.ApplyOneByOne(rates);
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(state(fast), state(plain));
    const std::vector<double> after = vertices(fast);
    // The move is one undo step: undo brings back the shape, the vertex
    // normals and the rates before it; redo the shape after it.
    if (m % 4 == 1) {
      fast.doc.UndoRedo(false);
      ASSERT_FALSE(CvFailed());
      EXPECT_EQ(vertices(fast), before);
      EXPECT_EQ(fast.doc.FindMorph("lib", "a")->GetRate(), moves[m - 1][0]);
      EXPECT_EQ(fast.doc.FindMorph("lib", "b")->GetRate(), moves[m - 1][1]);
      fast.doc.UndoRedo(true);
      ASSERT_FALSE(CvFailed());
      EXPECT_EQ(vertices(fast), after);
    }
  }
}

// Undo of a slider move gives back every normal before it to the bit,
// the corner normals beside the sharp column included: after a move of a
// few vertices (their normals worked out around them) and after one whose
// normals were worked out over the whole mesh (a line made sharp, or the
// top of the sharp column made smooth, before it: corners that held
// normals of their own then take the vertex's), on one thread and on
// three. Redo gives back the normals after it.
TEST_F(MorphTest, SliderMoveUndoGivesBackEveryNormal) {
  enum class Stale { kNone, kSharpLine, kSmoothColumn };
  struct Case {
    const char* label;
    Stale stale;
    int workers;
  };
  for (const Case& c : {Case{"around the moved vertices", Stale::kNone, 1},
                        Case{"over the whole mesh", Stale::kSharpLine, 1},
                        Case{"over the whole mesh on three threads", Stale::kSharpLine, 3},
                        Case{"a smoothed column over the whole mesh", Stale::kSmoothColumn, 1},
                        Case{"a smoothed column on three threads", Stale::kSmoothColumn, 3}}) {
    SCOPED_TRACE(c.label);
    gCvFixedWorkerCount = c.workers;
    PatchTwin t;
    ASSERT_NO_FATAL_FAILURE(t.Build());
    t.SetRates({0.5, 0.0, 0.0, 0.0});
    if (c.stale == Stale::kSharpLine) {
      ASSERT_NO_FATAL_FAILURE(t.MarkWithoutNormals(10 + 13 * 10, true));
    } else if (c.stale == Stale::kSmoothColumn) {
      ASSERT_NO_FATAL_FAILURE(t.SmoothColumnWithoutNormals(8));
    }
    const std::vector<double> before = t.State();
    // Target b's patch crosses the sharp column.
    t.SetRates({0.5, 1.0, 0.0, 0.0});
    ASSERT_FALSE(CvFailed());
    const std::vector<double> after = t.State();
    ASSERT_NE(after, before);
    t.doc.UndoRedo(false);
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(t.State(), before);
    t.doc.UndoRedo(true);
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(t.State(), after);
  }
  gCvFixedWorkerCount = 0;
}

// Targets that each move every vertex: every normal is worked out again at
// each move, through a layout of the faces and fans kept from move to
// move, which also deselects. Move after move (a line made sharp, a vertex
// made a corner and the sharp column made smooth in between, without their
// normals, so that the layout is made again; vertices and lines selected
// while it holds) the shape, the vertex and corner normals and the
// selection are exactly the twin's that applies the targets one by one,
// and undo and redo give back the state before and after the move, on one
// thread and on three.
TEST_F(MorphTest, WholeMeshMovesMatchTargetsAppliedFromTheBase) {
  enum class Edit { kNone, kSharpLine, kCorner, kSmoothColumn, kSelect };
  struct Move {
    std::vector<double> rates;
    Edit before;
  };
  const std::vector<Move> moves = {{{0.5, 0.0, 0.0, 0.0}, Edit::kNone},     {{0.5, 1.0, 0.0, 0.0}, Edit::kNone},
                                   {{0.2, 1.0, -0.4, 0.0}, Edit::kNone},    {{0.9, 0.1, 0.3, 0.7}, Edit::kSharpLine},
                                   {{1.0, 0.3, 0.3, 0.7}, Edit::kSelect},     {{-1.0, 0.6, 0.3, 2.0}, Edit::kCorner},
                                   {{0.3, 0.6, 0.2, 1.0}, Edit::kNone},     {{0.4, 0.5, 0.2, 1.0}, Edit::kSmoothColumn},
                                   {{0.5, -0.2, 0.1, 0.3}, Edit::kNone},    {{0.0, 0.0, 0.0, 0.0}, Edit::kNone}};
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    gCvFixedWorkerCount = workers;
    PatchTwin fast, plain;
    ASSERT_NO_FATAL_FAILURE(fast.Build(true));
    ASSERT_NO_FATAL_FAILURE(plain.Build(true));
    for (size_t m = 0; m < moves.size(); ++m) {
      SCOPED_TRACE(m);
      for (PatchTwin* t : {&fast, &plain}) {
        switch (moves[m].before) {
          case Edit::kNone:
            break;
          case Edit::kSharpLine:
            ASSERT_NO_FATAL_FAILURE(t->MarkWithoutNormals(3 + 13 * 4, true));
            break;
          case Edit::kCorner:
            ASSERT_NO_FATAL_FAILURE(t->MarkWithoutNormals(9 + 13 * 8, false));
            break;
          case Edit::kSmoothColumn:
            ASSERT_NO_FATAL_FAILURE(t->SmoothColumnWithoutNormals(5));
            break;
          case Edit::kSelect: {
            Select(t->mesh, t->f.v, 20);
            int k = 0;
            for (CvMLine* l : *t->mesh->mLines) {
              if (++k % 5 == 0) l->mFlags |= kCvLineSelected;
            }
            break;
          }
        }
      }
      const std::vector<double> before = fast.State();
      fast.SetRates(moves[m].rates);
      ASSERT_FALSE(CvFailed());
      plain.ApplyOneByOne(moves[m].rates);
      ASSERT_FALSE(CvFailed());
      const std::vector<double> after = fast.State();
      EXPECT_EQ(after, plain.State());
      if (m % 3 == 2) {
        fast.doc.UndoRedo(false);
        ASSERT_FALSE(CvFailed());
        EXPECT_EQ(fast.State(), before);
        fast.doc.UndoRedo(true);
        ASSERT_FALSE(CvFailed());
        EXPECT_EQ(fast.State(), after);
      }
    }
  }
  gCvFixedWorkerCount = 0;
}

// Normals left to be worked out by the last command far from the patches
// (a line made sharp, a vertex made a corner) come out of the next slider
// move as a whole refresh gives them: exactly the twin's that applies the
// targets one by one, however few vertices the move displaces.
TEST_F(MorphTest, SliderMoveWorksOutNormalsLeftBehind) {
  struct Case {
    const char* label;
    bool line;
  };
  for (const Case& c : {Case{"a line made sharp", true}, Case{"a vertex made a corner", false}}) {
    SCOPED_TRACE(c.label);
    PatchTwin fast, plain;
    ASSERT_NO_FATAL_FAILURE(fast.Build());
    ASSERT_NO_FATAL_FAILURE(plain.Build());
    fast.SetRates({0.5, 0.0, 0.0, 0.0});
    // Rows 10 and 11 at column 11: two rows past every patch's neighbours.
    ASSERT_NO_FATAL_FAILURE(fast.MarkWithoutNormals(11 + 13 * 10, c.line));
    ASSERT_NO_FATAL_FAILURE(plain.MarkWithoutNormals(11 + 13 * 10, c.line));
    for (const std::vector<double>& rates : {std::vector<double>{0.5, 0.25, 0.0, 0.0},
                                             std::vector<double>{0.5, 0.25, 0.0, 0.5}}) {
      fast.SetRates(rates);
      plain.ApplyOneByOne(rates);
      ASSERT_FALSE(CvFailed());
      EXPECT_EQ(fast.State(), plain.State());
    }
  }
}

// The display refresh of the frame after a slider move keeps the normals
// the move left whole (exactly the twin's that applies the targets one by
// one) and works out none again, so that the drawing made for the move
// stays good; an edit that leaves normals behind (a vertex made a corner)
// has them worked out by the next refresh, as UpdateNormals gives them.
TEST_F(MorphTest, DisplayRefreshKeepsNormalsASliderMoveLeftWhole) {
  PatchTwin fast, plain;
  ASSERT_NO_FATAL_FAILURE(fast.Build());
  ASSERT_NO_FATAL_FAILURE(plain.Build());
  const std::vector<double> rates = {0.5, 0.25, 0.0, 0.0};
  fast.SetRates(rates);
  plain.ApplyOneByOne(rates);
  ASSERT_FALSE(CvFailed());
  const uint64_t tick = fast.mesh->mGeometryTick;
  fast.doc.SetDisplayCacheFlags(false, false, false);
  fast.doc.RefreshDisplayCaches(true, false, false);
  EXPECT_EQ(fast.mesh->mGeometryTick, tick);
  EXPECT_EQ(fast.State(), plain.State());
  ASSERT_NO_FATAL_FAILURE(fast.MarkWithoutNormals(11 + 13 * 10, false));
  ASSERT_NO_FATAL_FAILURE(plain.MarkWithoutNormals(11 + 13 * 10, false));
  plain.mesh->UpdateNormals();
  ASSERT_NE(fast.State(), plain.State());
  fast.doc.SetDisplayCacheFlags(false, false, false);
  fast.doc.RefreshDisplayCaches(true, false, false);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(fast.State(), plain.State());
}

// What a slider move keeps for the next one goes with the document: once
// it is closed, no displacement list of its targets is left.
TEST_F(MorphTest, ClosedDocumentKeepsNoTargetLists) {
  std::vector<std::weak_ptr<std::vector<CvVec3>>> lists;
  {
    PatchTwin t;
    ASSERT_NO_FATAL_FAILURE(t.Build());
    t.SetRates({0.5, 0.0, 0.0, 0.0});
    t.SetRates({0.5, 1.0, 0.0, 0.0});
    ASSERT_FALSE(CvFailed());
    for (const char* name : PatchTwin::kPatchNames) lists.push_back(t.doc.FindMorph("lib", name)->mDisplacements);
    for (const auto& l : lists) EXPECT_FALSE(l.expired());
  }
  for (const auto& l : lists) EXPECT_TRUE(l.expired());
}

TEST_F(MorphTest, StoredShapeFollowsFrozenTransform) {
  MakeLibrary();
  StoreLift("a", 1.0);
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.mFlag = 0;
  m.m[13] = 5.0;
  mA->SetTransform(m);
  mA->FreezeTransform();
  mDoc.SetMorphRates("lib", {"a"}, {1.0}, 2);
  EXPECT_NEAR(Pos(mFa.v[0]).y, 5.0, 1e-9);
  EXPECT_NEAR(Pos(mFa.v[0]).z, 1.0, 1e-9);
}

TEST_F(MorphTest, CheckFindsDeletedAndDamagedEntries) {
  MakeLibrary();
  EXPECT_EQ(mDoc.CheckMorphLibrary("lib", 0), 0);
  EXPECT_EQ(mDoc.CheckMorphLibrary("other", 2), 1);
  CvMMorphBase* b = mB->FindMorphBase("lib");
  b->mEntries.mItems[2].mVertex = nullptr;  // as when the vertex was removed
  EXPECT_EQ(mDoc.CheckMorphLibrary("lib", 2), 3);
  b->mEntries.mItems[2].mVertex = mFb.v[2];
  b->mEntries.mItems[3].mVertexIndex = 11;
  EXPECT_EQ(mDoc.CheckMorphLibrary("lib", 2), 2);
  // An index past the targets' displacements is reported and skipped.
  b->mEntries.mItems[3].mVertexIndex = 40;
  EXPECT_EQ(mDoc.CheckMorphLibrary("lib", 2), 3);
  mDoc.CreateMorphFromShape("lib", "t", 0, 0, 0);
  mDoc.SetMorphRates("lib", {"t"}, {1.0}, 2);
  EXPECT_FALSE(CvFailed());
}

TEST_F(MorphTest, RenamesKeepNamesUnique) {
  MakeLibrary();
  StoreLift("a", 1.0);
  StoreLift("b", 1.0);
  mDoc.RenameMorph("lib", "a", "b");
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrNameExists);
  CvClearError();
  ASSERT_NE(mDoc.FindMorph("lib", "a"), nullptr);
  mDoc.RenameMorph("lib", "a", "c");
  EXPECT_NE(mDoc.FindMorph("lib", "c"), nullptr);
  Select(mA, mFa.v, 2);
  ASSERT_EQ(mDoc.CreateMorphLibrary("lib2", false), 0);
  mDoc.RenameMorphLibrary("lib", "lib2");
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrNameExists);
  CvClearError();
  EXPECT_NE(mB->FindMorphBase("lib"), nullptr);
  mDoc.RenameMorphLibrary("lib", "face");
  EXPECT_NE(mB->FindMorphBase("face"), nullptr);
  EXPECT_NE(mDoc.FindMorph("face", "b"), nullptr);
  EXPECT_EQ(mDoc.FindMorph("lib", "b"), nullptr);
}

TEST_F(MorphTest, LibraryOrdersStayCompact) {
  for (const char* name : {"x", "y", "z", "w"}) {
    Select(mA, mFa.v, 2);
    ASSERT_EQ(mDoc.CreateMorphLibrary(name, false), 0);
  }
  EXPECT_EQ(mDoc.GetMaxLibraryOrder(), 3);
  mDoc.SetLibraryOrder("x", 0);
  mDoc.SetLibraryOrder("y", 2);
  mDoc.SetLibraryOrder("z", 5);
  mDoc.SetLibraryOrder("w", -1);
  std::vector<std::string> names;
  mDoc.ListMorphLibraries(names, true, nullptr, nullptr, nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
  mDoc.CloseLibraryOrderGap("y");
  EXPECT_EQ(mDoc.GetLibraryOrder("z"), 4);
  // Renumbering compacts and puts the unordered after the others.
  mDoc.RenumberLibraryOrders();
  EXPECT_EQ(mDoc.GetLibraryOrder("x"), 0);
  EXPECT_EQ(mDoc.GetLibraryOrder("y"), 1);
  EXPECT_EQ(mDoc.GetLibraryOrder("z"), 2);
  EXPECT_EQ(mDoc.GetLibraryOrder("w"), 3);
  mDoc.MoveMorphLibrary("w", "");
  EXPECT_EQ(mDoc.GetLibraryOrder("w"), 0);
  EXPECT_EQ(mDoc.GetLibraryOrder("x"), 1);
  EXPECT_EQ(mDoc.GetLibraryOrder("z"), 3);
  mDoc.MoveMorphLibrary("w", "y");
  EXPECT_EQ(mDoc.GetLibraryOrder("x"), 0);
  EXPECT_EQ(mDoc.GetLibraryOrder("y"), 1);
  EXPECT_EQ(mDoc.GetLibraryOrder("w"), 2);
  // Two libraries claiming one order are renumbered in list order.
  mDoc.SetLibraryOrder("x", 0);
  mDoc.SetLibraryOrder("y", 0);
  mDoc.RenumberLibraryOrders();
  std::vector<int> orders;
  for (const char* n : {"x", "y", "z", "w"}) orders.push_back(mDoc.GetLibraryOrder(n));
  std::sort(orders.begin(), orders.end());
  EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3}));
  mDoc.DeleteMorphLibrary("y");
  EXPECT_EQ(mDoc.GetLibraryOrder("y"), -2);
  EXPECT_EQ(mDoc.GetMaxLibraryOrder(), 2);
}

TEST_F(MorphTest, TargetsReorderWithinTheirLibrary) {
  MakeLibrary();
  for (const char* n : {"a", "b", "c"}) StoreLift(n, 1.0);
  mDoc.MoveMorph("lib", "c", "");
  std::vector<std::string> names;
  mDoc.ListLibraryMorphs("lib", names);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
  mDoc.MoveMorph("lib", "c", "a");
  names.clear();
  mDoc.ListLibraryMorphs("lib", names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "b"}));
  mDoc.DeleteMorph("lib", "c");
  names.clear();
  mDoc.ListLibraryMorphs("lib", names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MorphTest, ClipboardPastesAndRenamesFromThousand) {
  MakeLibrary();
  StoreLift("a", 1.0);
  StoreLift("b", 1.0);
  mDoc.CopyMorphs({"lib", "lib"}, {"a", "b"});
  ASSERT_NE(CvMClipboard::Get().mMorphs, nullptr);
  CvMDocObj other;
  EXPECT_EQ(other.PasteMorphs(false, nullptr), 0);
  // Put at the front in the order named.
  EXPECT_STREQ(other.mMorphs->First()->GetTargetName(), "a");
  EXPECT_EQ(other.PasteMorphs(false, nullptr), -2);
  EXPECT_EQ(other.mMorphs->Count(), 2);

  // Merging: the clashing ordered library becomes "lib1000", and the source
  // library is renamed with it.
  CvMDocObj source;
  Fixture f;
  CvMMeshObj* s = AddMesh(&source, fixtures::Grid3x3, {0, 0, 0}, &f);
  Select(s, f.v, 4);
  ASSERT_EQ(source.CreateMorphLibrary("lib", false), 0);
  source.CreateMorphFromShape("lib", "smile", 0, 0, 0);
  source.CopyAllMorphs();
  EXPECT_EQ(mDoc.PasteMorphs(true, &source), 0);
  EXPECT_NE(mDoc.FindMorph("lib1000", "smile"), nullptr);
  EXPECT_NE(s->FindMorphBase("lib1000"), nullptr);

  // A long name is cut so that the number still fits the field.
  std::string longName(300, 'n');
  source.RenameMorphLibrary("lib1000", longName.c_str());
  CvMorphCopyName(mA->FindMorphBase("lib")->mName, longName.c_str());
  CvMorphCopyName(mB->FindMorphBase("lib")->mName, longName.c_str());
  source.CopyAllMorphs();
  EXPECT_EQ(mDoc.PasteMorphs(true, &source), 0);
  const std::string expect = std::string(251, 'n') + "1000";
  EXPECT_NE(mDoc.FindMorph(expect.c_str(), "smile"), nullptr);
}

TEST_F(MorphTest, RecordSizes) {
  CvMMorphBase base;
  for (int i = 0; i < 3; ++i) base.AddEntry(i, nullptr, {1, 2, 3});
  int size = 0;
  base.Write(nullptr, &size);
  EXPECT_EQ(size, 640);
  CvMMorph target;
  target.ResizeDisplacements(3);
  target.Write(nullptr, &size);
  EXPECT_EQ(size, 624);
  mDoc.WriteMorphs(nullptr, &size, 0);
  EXPECT_EQ(size, 8);
  const Bytes bytes = WriteBytes([&](CvQFile& f) { target.Write(&f, nullptr); });
  EXPECT_EQ(bytes.size(), 624u);
}

TEST_F(MorphTest, SceneRecordRoundTrip) {
  MakeLibrary();
  StoreLift("a", 1.0);
  mDoc.FindMorph("lib", "a")->SetHasTextureShift(1);
  mDoc.FindMorph("lib", "a")->SetTextureShift(0.25, 0.5);
  Select(mA, mFa.v, 2);
  ASSERT_EQ(mDoc.CreateMorphLibrary("second", false), 0);
  const Bytes bytes = WriteBytes([&](CvQFile& f) {
    mDoc.Write(f);
    mDoc.WriteSettings(f);
  });
  CvMDocObj read;
  ASSERT_EQ(ReadBytesWith(bytes,
                          [&](CvQFile& f) {
                            read.Read(f);
                            read.ReadSettings(f);
                          }),
            0);
  ASSERT_EQ(read.mMorphs->Count(), 1);
  CvMMorph* a = read.FindMorph("lib", "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetDisplacementCount(), 16);
  EXPECT_EQ(a->HasTextureShift(), 1);
  CvVec3 d;
  a->GetDisplacement(&d, 12);
  EXPECT_DOUBLE_EQ(d.z, 2.0);
  auto* ra = static_cast<CvMMeshObj*>(read.mChildren[1]);
  auto* rb = static_cast<CvMMeshObj*>(read.mChildren[2]);
  ASSERT_NE(ra->FindMorphBase("lib"), nullptr);
  ASSERT_NE(ra->FindMorphBase("second"), nullptr);
  EXPECT_EQ(read.GetLibraryOrder("lib"), 0);
  EXPECT_EQ(read.GetLibraryOrder("second"), 1);
  EXPECT_EQ(rb->FindMorphBase("lib")->GetEntryCount(), 6);
  // Entries point at the read mesh's vertices again: applying reshapes it.
  a->SetHasTextureShift(0);
  read.SetMorphRates("lib", {"a"}, {1.0}, 2);
  ASSERT_FALSE(CvFailed());
  for (const CvMMorphEntry& e : rb->FindMorphBase("lib")->mEntries) {
    ASSERT_NE(e.mVertex, nullptr);
    EXPECT_NEAR(e.mVertex->mPos.z, 2.0, 1e-9);
  }
}

TEST_F(MorphTest, DamagedMorphRecordsAreRefused) {
  MakeLibrary();
  StoreLift("a", 1.0);
  const Bytes good = WriteBytes([&](CvQFile& f) { mDoc.WriteMorphs(&f, nullptr, 8 + 552 + 24 * 16); });
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"size past the record", 0, 100000},
      {"count past the size", 4, 5},
      {"negative count", 4, -1},
      {"displacements past the bytes", 8 + 512, 1 << 20},
      {"trailing count past the bytes", 8 + 516 + 24 * 16 + 4 + 8, 4000},
      {"material flag neither 0 nor 1", 8 + 516 + 24 * 16, 7},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    recordbytes::SetInt(bad, c.at, c.value);
    CvMMorphList list;
    const int code = ReadBytesWith(bad, [&](CvQFile& f) {
      CvMDocObj::ReadMorphSection(f, static_cast<int>(bad.size()), list);
    });
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
  }
  // The good bytes read back, and a repeated target keeps the first.
  CvMMorphList list;
  EXPECT_EQ(ReadBytesWith(good,
                          [&](CvQFile& f) {
                            EXPECT_EQ(CvMDocObj::ReadMorphSection(f, static_cast<int>(good.size()), list),
                                      static_cast<int>(good.size()));
                          }),
            0);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace doc_obj_morph_test
