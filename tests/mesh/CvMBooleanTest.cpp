// Mesh booleans: the kinds on cubes and on a cube and a sphere, measured by
// volume against the exact value; touching, shared-face and disjoint
// operands; the grid and classification helpers; stroke cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <thread>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMBoolean.h"
#include "core/CvIdleWorkers.h"
#include "GridTestUtil.h"
#include "MeshMeasures.h"
#include "mesh/CvMMeshObj.h"
#include "support/CleanState.h"
#include "support/GeomValues.h"
#include "support/HeldKeys.h"

namespace boolean_test {

std::unique_ptr<CvMMeshObj> Box(const CvVec3& a, const CvVec3& b) {
  auto m = std::make_unique<CvMMeshObj>();
  m->MakeBox(a, b, false);
  if (SignedVolume(*m) < 0.0) m->FlipAllFaces();  // corners in this order wind it inside out
  m->EndEdit(false);
  return m;
}

std::unique_ptr<CvMMeshObj> Sphere(const CvVec3& centre, double r, int n) {
  auto m = std::make_unique<CvMMeshObj>();
  m->MakeSphere({centre.x - r, centre.y - r, centre.z - r}, {centre.x + r, centre.y + r, centre.z + r}, false, n);
  m->EndEdit(false);
  return m;
}

using testsupport::Identity;

struct Range3 {
  CvVec3 lo, hi;
};

double BoxVolume(const Range3& r) { return (r.hi.x - r.lo.x) * (r.hi.y - r.lo.y) * (r.hi.z - r.lo.z); }

Range3 Shifted(const Range3& r, const CvVec3& d) {
  return {{r.lo.x + d.x, r.lo.y + d.y, r.lo.z + d.z}, {r.hi.x + d.x, r.hi.y + d.y, r.hi.z + d.z}};
}

double OverlapVolume(const Range3& a, const Range3& b) {
  const double x = std::min(a.hi.x, b.hi.x) - std::max(a.lo.x, b.lo.x);
  const double y = std::min(a.hi.y, b.hi.y) - std::max(a.lo.y, b.lo.y);
  const double z = std::min(a.hi.z, b.hi.z) - std::max(a.lo.z, b.lo.z);
  return x > 0 && y > 0 && z > 0 ? x * y * z : 0.0;
}

// The exact result of each kind from the two volumes and their overlap.
double Expected(int kind, double va, double vb, double common) {
  switch (kind) {
    case 0: return va + vb - common;
    case 1: return va - common;
    case 2: return common;
    case 7: return vb - common;
    default: return va - common;
  }
}

// Volume of the mesh's part with z >= h: each triangle is clipped to the
// half-space and measured from a point on the plane, where the cap adds
// nothing.
double VolumeAbove(const CvMMeshObj& m, double h) {
  double v = 0.0;
  const CvVec3 o{0.0, 0.0, h};
  for (CvMFace* f : *m.mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    std::vector<CvVec3> in = {c[0]->mPos, c[1]->mPos, c[2]->mPos};
    std::vector<CvVec3> out;
    for (size_t i = 0; i < in.size(); ++i) {
      const CvVec3& p = in[i];
      const CvVec3& q = in[(i + 1) % in.size()];
      const bool pin = p.z >= h, qin = q.z >= h;
      if (pin) out.push_back(p);
      if (pin != qin) {
        const double t = (h - p.z) / (q.z - p.z);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), h});
      }
    }
    for (size_t i = 1; i + 1 < out.size(); ++i) {
      const CvVec3 a{out[0].x - o.x, out[0].y - o.y, out[0].z - o.z};
      const CvVec3 b{out[i].x - o.x, out[i].y - o.y, out[i].z - o.z};
      const CvVec3 d{out[i + 1].x - o.x, out[i + 1].y - o.y, out[i + 1].z - o.z};
      v += a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
    }
  }
  return v / 6.0;
}

struct Outcome {
  std::unique_ptr<CvMMeshObj> mesh;
  CvVec3 shift;
  int error;
};

Outcome Apply(std::unique_ptr<CvMMeshObj> a, std::unique_ptr<CvMMeshObj> b, int kind, unsigned seed = 1) {
  CvMBoolean engine;
  engine.SetRandomSeed(seed);
  CvMMeshObj* r = engine.Operate(a.release(), b.release(), Identity(), Identity(), kind);
  Outcome o{std::unique_ptr<CvMMeshObj>(r), engine.GetShift(), gGlobals.mErrorCode};
  return o;
}

using BooleanTest = testsupport::ClipboardTest;

TEST_F(BooleanTest, BoxesOfEveryKindMatchTheExactVolume) {
  struct Pair {
    const char* name;
    Range3 a, b;
  };
  const Pair pairs[] = {
      {"overlapping", {{0, 0, 0}, {2, 2, 2}}, {{1, 0.5, 0.25}, {3, 1.5, 1.75}}},
      {"shared face", {{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}},
      {"touching edge", {{0, 0, 0}, {1, 1, 1}}, {{1, 1, 0}, {2, 2, 1}}},
      {"disjoint", {{0, 0, 0}, {1, 1, 1}}, {{3, 0, 0}, {4, 1, 1}}},
      {"nested", {{0, 0, 0}, {4, 4, 4}}, {{1, 1, 1}, {2, 3, 2}}},
  };
  for (const Pair& p : pairs) {
    for (int kind : {0, 1, 2, 7}) {
      SCOPED_TRACE(std::string(p.name) + " kind " + std::to_string(kind));
      Outcome o = Apply(Box(p.a.lo, p.a.hi), Box(p.b.lo, p.b.hi), kind);
      ASSERT_EQ(gGlobals.mErrorState, 0) << o.error;
      ASSERT_NE(o.mesh, nullptr);
      EXPECT_EQ(ConsistencyReport(*o.mesh), "");
      EXPECT_EQ(OpenLines(*o.mesh), 0);
      const Range3 b = Shifted(p.b, o.shift);
      const double want = Expected(kind, BoxVolume(p.a), BoxVolume(b), OverlapVolume(p.a, b));
      EXPECT_NEAR(SignedVolume(*o.mesh), want, 1e-6 * std::max(1.0, want));
      CvClearError();
    }
  }
}

TEST_F(BooleanTest, TrimLeavesTheFirstOperandOpenAlongTheCut) {
  const Range3 a{{0, 0, 0}, {2, 2, 2}};
  const Range3 b0{{1, 0.5, 0.25}, {3, 1.5, 1.75}};
  Outcome o = Apply(Box(a.lo, a.hi), Box(b0.lo, b0.hi), 6);
  ASSERT_EQ(gGlobals.mErrorState, 0) << o.error;
  ASSERT_NE(o.mesh, nullptr);
  EXPECT_EQ(ConsistencyReport(*o.mesh), "");
  EXPECT_GT(OpenLines(*o.mesh), 0);
  // Only A's surface remains: every corner on A's box, and the hole in the
  // face x = 2 is the part of that face inside B.
  double area = 0.0;
  for (CvMFace* f : *o.mesh->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      const bool onBox = std::fabs(v->mPos.x) < 1e-9 || std::fabs(v->mPos.x - 2) < 1e-9 ||
                         std::fabs(v->mPos.y) < 1e-9 || std::fabs(v->mPos.y - 2) < 1e-9 ||
                         std::fabs(v->mPos.z) < 1e-9 || std::fabs(v->mPos.z - 2) < 1e-9;
      EXPECT_TRUE(onBox);
    }
    const CvVec3 n = TriangleNormal(c[0]->mPos, c[1]->mPos, c[2]->mPos);
    area += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  }
  const Range3 b = Shifted(b0, o.shift);
  const double hole = (b.hi.y - b.lo.y) * (b.hi.z - b.lo.z);
  EXPECT_NEAR(area, 24.0 - hole, 1e-6 * 24.0);
}

TEST_F(BooleanTest, BoxAndSphereMatchTheExactVolume) {
  // The box meets the sphere only in its plane z = 0, so the common part is
  // the sphere's part above that plane, measured on the shifted sphere.
  for (int kind : {0, 1, 2, 7}) {
    SCOPED_TRACE(kind);
    auto sphere = Sphere({0, 0, 0}, 1.0, 16);
    const double whole = SignedVolume(*sphere);
    auto probe = Sphere({0, 0, 0}, 1.0, 16);
    Outcome o = Apply(Box({-2, -2, 0}, {2, 2, 4}), std::move(sphere), kind, 7);
    ASSERT_EQ(gGlobals.mErrorState, 0) << o.error;
    ASSERT_NE(o.mesh, nullptr);
    EXPECT_EQ(ConsistencyReport(*o.mesh), "");
    EXPECT_EQ(OpenLines(*o.mesh), 0);
    const double common = VolumeAbove(*probe, -o.shift.z);
    const double want = Expected(kind, 64.0, whole, common);
    EXPECT_NEAR(SignedVolume(*o.mesh), want, 1e-6 * want);
    CvClearError();
  }
}

TEST_F(BooleanTest, TheSeededShiftRepeatsAndStaysWithinItsRange) {
  CvVec3 first{};
  for (int run = 0; run < 2; ++run) {
    Outcome o = Apply(Box({0, 0, 0}, {1, 1, 1}), Box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}), 0, 42);
    ASSERT_NE(o.mesh, nullptr);
    if (run == 0) {
      first = o.shift;
    } else {
      EXPECT_EQ(o.shift.x, first.x);
      EXPECT_EQ(o.shift.y, first.y);
      EXPECT_EQ(o.shift.z, first.z);
    }
  }
  const double s = 3e-9 * 3.0;  // three tolerances of the unit boxes
  for (double c : {first.x, first.y, first.z}) {
    EXPECT_GE(std::fabs(c), 50 * s * (1 - 1e-12));
    EXPECT_LE(std::fabs(c), 99 * s * (1 + 1e-12));
  }
  // An injected source decides the shift: 7 -> 57 steps, odd -> positive.
  CvMBoolean engine;
  engine.SetRandomSource([]() { return 7; });
  std::unique_ptr<CvMMeshObj> r(engine.Operate(Box({0, 0, 0}, {1, 1, 1}).release(),
                                               Box({2, 0, 0}, {3, 1, 1}).release(), Identity(), Identity(), 0));
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(engine.GetShift().x, 57 * s, 1e-18);
  EXPECT_NEAR(engine.GetShift().z, 57 * s, 1e-18);
}

TEST_F(BooleanTest, GridCellsAndBarycentricCodes) {
  CvMBoolean engine;
  CvArray<CvMFace*> a(4), b(4);
  for (int i = 0; i < 3; ++i) a.Add(nullptr);
  for (int i = 0; i < 5; ++i) b.Add(nullptr);
  engine.mPassFaces[0] = &a;
  engine.mPassFaces[1] = &b;
  engine.mTolerance = 1e-9;
  struct Case {
    CvBox box;
    int nx, ny, nz;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {2, 2, 2}, 0}, 2, 2, 2},      // 8 faces, 8 cells
      {{{0, 0, 0}, {8, 1, 1}, 0}, 8, 1, 1},      // long in x
      {{{0, 0, 0}, {2, 2, 1e-12}, 0}, 5, 5, 1},  // thinner than the tolerance: one cell
      {{{1, 1, 1}, {1, 1, 1}, 0}, 1, 1, 1},      // a point
  };
  for (const Case& c : cases) {
    int nx, ny, nz;
    engine.GridDimensions(c.box, &nx, &ny, &nz);
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    EXPECT_EQ(nz, c.nz);
    EXPECT_LE(static_cast<long long>(nx) * ny * nz, 4 * 8);
  }
  engine.mPassFaces[0] = engine.mPassFaces[1] = nullptr;

  struct Code {
    double s, t;
    int code, edge;
  };
  const Code codes[] = {{0.25, 0.25, 1, -1}, {0.5, 0.0, 0, 0}, {0.5, 0.5, 0, 1}, {0.0, 0.5, 0, 2},
                        {-0.1, 0.5, -1, -1}, {0.7, 0.7, -1, -1}};
  for (const Code& c : codes) {
    int edge = -1;
    EXPECT_EQ(engine.ClassifyBarycentric(c.s, c.t, 1.0, 1.0, &edge), c.code) << c.s << " " << c.t;
    if (c.code == 0) {
      EXPECT_EQ(edge, c.edge);
    }
  }
}

TEST_F(BooleanTest, OperandsThatCrossThemselvesAreReported) {
  // Two boxes in one operand, crossing each other, against a third.
  auto a = Box({0, 0, 0}, {2, 2, 2});
  auto extra = Box({1, 1, 1}, {3, 3, 3});
  a->BeginEdit();
  a->MergeMesh(extra.get(), Identity(), nullptr, nullptr);
  a->EndEdit(false);
  Outcome o = Apply(std::move(a), Box({1.5, -1, 0.5}, {2.5, 4, 1.5}), 0);
  EXPECT_EQ(o.mesh, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_TRUE(o.error == kCvErrFaceSideConflict || o.error == kCvErrTriangleSideTaken || o.error == kCvErrTooComplex)
      << o.error;
}

double Area(const CvMMeshObj& m) {
  double a = 0.0;
  for (CvMFace* f : *m.mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    const CvVec3 n = TriangleNormal(c[0]->mPos, c[1]->mPos, c[2]->mPos);
    a += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  }
  return a;
}

// A straight stroke seen from above (+z towards the viewer, looking down):
// the view rays through (x0, y0) and (x1, y1).
void StrokeFromAbove(CvMBoolean& engine, CvMMeshObj* mesh, double x0, double y0, double x1, double y1,
                     bool knifeTrims = false) {
  CvArray<CvVec3> nearPoints(2), farPoints(2);
  nearPoints.Add({x0, y0, 10});
  nearPoints.Add({x1, y1, 10});
  farPoints.Add({x0, y0, -10});
  farPoints.Add({x1, y1, -10});
  engine.CutByStroke(mesh, nearPoints, farPoints, false, {0, 0, -1}, false, false, Identity(), false, knifeTrims);
}

TEST_F(BooleanTest, StrokeCutSplitsEveryFaceItCrosses) {
  auto grid = BuildGridMesh(4, 3, 0.05);
  const double before = Area(*grid);
  CvMBoolean engine;
  StrokeFromAbove(engine, grid.get(), 1.37, -1.0, 2.61, 4.0);
  ASSERT_EQ(gGlobals.mErrorState, 0) << gGlobals.mErrorCode;
  EXPECT_EQ(engine.CurveCount(), 1);
  EXPECT_EQ(ConsistencyReport(*grid), "");
  EXPECT_NEAR(Area(*grid), before, 1e-9);
  // No face straddles the cut: every face lies on one side of the line.
  const double dx = 2.61 - 1.37, dy = 5.0;
  int onLine = 0;
  for (CvMFace* f : *grid->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    int pos = 0, neg = 0;
    for (CvMVertex* v : c) {
      const double side = (v->mPos.x - 1.37) * dy - (v->mPos.y + 1.0) * dx;
      if (side > 1e-9) ++pos;
      if (side < -1e-9) ++neg;
    }
    EXPECT_FALSE(pos > 0 && neg > 0);
  }
  for (CvMVertex* v : *grid->mVertices) {
    if (std::fabs((v->mPos.x - 1.37) * dy - (v->mPos.y + 1.0) * dx) < 1e-9) ++onLine;
  }
  EXPECT_GE(onLine, 5);  // where the line crosses the grid's lines
  // The stroke misses: nothing changes, no error.
  auto other = BuildGridMesh(2, 2);
  const int faces = other->mFaces->CountElements();
  CvMBoolean miss;
  StrokeFromAbove(miss, other.get(), 5.0, -1.0, 6.0, 4.0);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(other->mFaces->CountElements(), faces);
}

TEST_F(BooleanTest, StrokeCutKeepsTheCurveNearestTheViewer) {
  // Two stacked sheets; seen from above, only the upper one is cut.
  auto grid = BuildGridMesh(3, 3);
  auto upper = BuildGridMesh(3, 3);
  CvMatrix up;
  CvMatrixIdentity(&up);
  up.m[14] = 1.0;
  grid->BeginEdit();
  grid->MergeMesh(upper.get(), up, nullptr, nullptr);
  grid->EndEdit(false);
  CvMBoolean engine;
  StrokeFromAbove(engine, grid.get(), 1.5, -1.0, 1.5, 4.0);
  ASSERT_EQ(gGlobals.mErrorState, 0) << gGlobals.mErrorCode;
  EXPECT_EQ(engine.CurveCount(), 2);
  ASSERT_EQ(engine.CutLines().size(), 1u);
  EXPECT_EQ(ConsistencyReport(*grid), "");
  int lower = 0, higher = 0;
  for (CvMVertex* v : *grid->mVertices) {
    if (std::fabs(v->mPos.x - 1.5) < 1e-9) (v->mPos.z > 0.5 ? higher : lower)++;
  }
  EXPECT_EQ(lower, 0);
  EXPECT_GE(higher, 4);
}

// Two stacked sheets cut from above: a plain stroke cut, and the knife when
// it trims, cut the upper sheet only; the knife alone cuts through both.
// The flag decides; Ctrl is held the other way round and must not matter.
TEST_F(BooleanTest, TheKnifeCutsThroughEverySheetUnlessItTrims) {
  struct Case {
    bool knife;
    bool trims;
    size_t cutLines;
    bool lowerCut;
  } cases[] = {
      {false, false, 1, false},
      {false, true, 1, false},
      {true, false, 2, true},
      {true, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.knife ? "knife" : "stroke cut") << (c.trims ? ", trims" : ""));
    auto grid = BuildGridMesh(3, 3);
    auto upper = BuildGridMesh(3, 3);
    CvMatrix up;
    CvMatrixIdentity(&up);
    up.m[14] = 1.0;
    grid->BeginEdit();
    grid->MergeMesh(upper.get(), up, nullptr, nullptr);
    grid->EndEdit(false);
    testsupport::HeldKeys keys(c.trims ? std::set<short>{} : std::set<short>{VK_CONTROL});
    grid->mCutInProgress = c.knife ? 1 : 0;
    CvMBoolean engine;
    StrokeFromAbove(engine, grid.get(), 1.5, -1.0, 1.5, 4.0, c.trims);
    grid->mCutInProgress = 0;
    ASSERT_EQ(gGlobals.mErrorState, 0) << gGlobals.mErrorCode;
    EXPECT_EQ(engine.CurveCount(), 2);
    EXPECT_EQ(engine.CutLines().size(), c.cutLines);
    EXPECT_EQ(ConsistencyReport(*grid), "");
    int lower = 0, higher = 0;
    for (CvMVertex* v : *grid->mVertices) {
      if (std::fabs(v->mPos.x - 1.5) < 1e-9) (v->mPos.z > 0.5 ? higher : lower)++;
    }
    EXPECT_EQ(lower > 0, c.lowerCut);
    EXPECT_GE(higher, 4);
  }
}

// The geodesic sphere of the benchmark inputs at a lower frequency: every
// face of the icosahedron split into freq x freq triangles, the points
// pushed out to the unit sphere; then turned by `angle` about `axis` and
// moved to `centre`. 20 freq^2 triangles, wound outwards.
std::unique_ptr<CvMMeshObj> GeodesicSphere(int freq, const CvVec3& axis, double angle, const CvVec3& centre) {
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  const CvVec3 base[12] = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                           {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  const int tris[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                           {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                           {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  const double ax = axis.x / n, ay = axis.y / n, az = axis.z / n;
  const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
  const double r[3][3] = {{c + ax * ax * k, ax * ay * k - az * s, ax * az * k + ay * s},
                          {ay * ax * k + az * s, c + ay * ay * k, ay * az * k - ax * s},
                          {az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k}};
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMShader* shader = mesh->NewShader();
  // A point is known by its integer weights on the base corners, so points
  // on shared icosahedron edges are made once.
  std::map<std::vector<std::pair<int, int>>, CvMVertex*> points;
  auto point = [&](int A, int B, int C, int i, int j) {
    std::vector<std::pair<int, int>> key;
    for (auto [corner, w] : {std::pair{A, freq - i - j}, std::pair{B, i}, std::pair{C, j}}) {
      if (w != 0) key.emplace_back(corner, w);
    }
    std::sort(key.begin(), key.end());
    CvMVertex*& v = points[key];
    if (v == nullptr) {
      CvVec3 p{0, 0, 0};
      for (auto [corner, w] : key) {
        p.x += base[corner].x * w / freq;
        p.y += base[corner].y * w / freq;
        p.z += base[corner].z * w / freq;
      }
      const double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      p = {p.x / len, p.y / len, p.z / len};
      v = mesh->NewVertexAt({r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + centre.x,
                             r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + centre.y,
                             r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + centre.z});
    }
    return v;
  };
  for (const auto& t : tris) {
    for (int j = 0; j < freq; ++j) {
      for (int i = 0; i < freq - j; ++i) {
        mesh->NewFaceFromVertices(point(t[0], t[1], t[2], i, j), point(t[0], t[1], t[2], i + 1, j),
                                  point(t[0], t[1], t[2], i, j + 1), shader);
        if (i + j + 1 < freq) {
          mesh->NewFaceFromVertices(point(t[0], t[1], t[2], i + 1, j), point(t[0], t[1], t[2], i + 1, j + 1),
                                    point(t[0], t[1], t[2], i, j + 1), shader);
        }
      }
    }
  }
  mesh->EndEdit(false);
  return mesh;
}

using Triangle = std::array<CvVec3, 3>;

std::vector<Triangle> Triangles(const CvMMeshObj& m) {
  std::vector<Triangle> out;
  for (CvMFace* f : *m.mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    Triangle t;
    for (int i = 0; i < 3; ++i) t[i] = c[i]->mPos;
    out.push_back(t);
  }
  return out;
}

// The part of surface `s` inside the convex solid bounded by the triangles
// `solid` (each triangle clipped by every face plane), measured as a volume
// from the origin. The two parts of two convex solids' surfaces together
// bound their common part, so their sum is its volume.
double VolumeInsideConvex(const std::vector<Triangle>& s, const std::vector<Triangle>& solid) {
  struct Plane {
    CvVec3 n;
    double d;
  };
  std::vector<Plane> planes;
  for (const Triangle& t : solid) {
    const CvVec3 n = TriangleNormal(t[0], t[1], t[2]);
    planes.push_back({n, n.x * t[0].x + n.y * t[0].y + n.z * t[0].z});
  }
  double v = 0.0;
  std::vector<CvVec3> poly, next;
  for (const Triangle& t : s) {
    poly.assign(t.begin(), t.end());
    for (const Plane& p : planes) {
      next.clear();
      for (size_t i = 0; i < poly.size(); ++i) {
        const CvVec3& a = poly[i];
        const CvVec3& b = poly[(i + 1) % poly.size()];
        const double da = p.n.x * a.x + p.n.y * a.y + p.n.z * a.z - p.d;
        const double db = p.n.x * b.x + p.n.y * b.y + p.n.z * b.z - p.d;
        if (da <= 0) next.push_back(a);
        if ((da <= 0) != (db <= 0)) {
          const double k = da / (da - db);
          next.push_back({a.x + k * (b.x - a.x), a.y + k * (b.y - a.y), a.z + k * (b.z - a.z)});
        }
      }
      poly.swap(next);
      if (poly.empty()) break;
    }
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
      const CvVec3& a = poly[0];
      const CvVec3& b = poly[i];
      const CvVec3& d = poly[i + 1];
      v += a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
    }
  }
  return v / 6.0;
}

TEST_F(BooleanTest, GeodesicSpheresInGeneralPositionMatchTheirExactOverlap) {
  // The benchmark's pair of spheres at 980 triangles each: the second turned
  // about a skew axis and moved by half a radius, so that thousands of
  // triangle pairs meet at every angle. Both are convex, so the exact
  // common volume comes from clipping each surface by the other's planes.
  for (int kind : {0, 1, 2, 7}) {
    SCOPED_TRACE(kind);
    auto a = GeodesicSphere(7, {1, 0, 0}, 0.0, {0, 0, 0});
    auto b = GeodesicSphere(7, {1, 2, 3}, 0.3, {0.5, 0, 0});
    const std::vector<Triangle> ta = Triangles(*a);
    const std::vector<Triangle> tb0 = Triangles(*b);
    const double va = SignedVolume(*a), vb = SignedVolume(*b);
    Outcome o = Apply(std::move(a), std::move(b), kind, 3);
    ASSERT_EQ(gGlobals.mErrorState, 0) << o.error;
    ASSERT_NE(o.mesh, nullptr);
    EXPECT_EQ(ConsistencyReport(*o.mesh), "");
    EXPECT_EQ(OpenLines(*o.mesh), 0);
    std::vector<Triangle> tb = tb0;  // B as the engine placed it
    for (Triangle& t : tb) {
      for (CvVec3& p : t) p = {p.x + o.shift.x, p.y + o.shift.y, p.z + o.shift.z};
    }
    const double common = VolumeInsideConvex(ta, tb) + VolumeInsideConvex(tb, ta);
    const double want = Expected(kind, va, vb, common);
    EXPECT_NEAR(SignedVolume(*o.mesh), want, 1e-6 * want);
    CvClearError();
  }
}

TEST_F(BooleanTest, OffsetSpheresGiveTheSameResultMeshAsBefore) {
  // Two 3,920-triangle geodesic spheres, the second turned and moved off
  // every axis. The figures were taken from the engine before its clean-up
  // and candidate search were made faster: the same meshes must come out,
  // element for element (the weighted sum of all vertex positions stands
  // for where they are).
  struct Case {
    int kind;
    int vertices, lines, faces;
    double volume, positions;
  };
  const Case cases[] = {
      {0, 2836, 8502, 5668, 5.9239437896592042, 1952.2241315718288},
      {1, 2274, 6816, 4544, 1.7469927947418535, -976.29985232531362},
  };
  // The passes that split over threads give the same meshes on one thread
  // and in three slices.
  for (const auto& [c, workers] : {std::pair{cases[0], 1}, std::pair{cases[0], 3}, std::pair{cases[1], 1},
                                   std::pair{cases[1], 3}}) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(workers);
    gCvFixedWorkerCount = workers;
    Outcome o = Apply(GeodesicSphere(14, {1, 0, 0}, 0.0, {0, 0, 0}),
                      GeodesicSphere(14, {1, 2, 3}, 0.3, {0.5, 0.25, 0.125}), c.kind, 1);
    gCvFixedWorkerCount = 0;
    ASSERT_EQ(gGlobals.mErrorState, 0) << o.error;
    ASSERT_NE(o.mesh, nullptr);
    EXPECT_EQ(o.mesh->mVertices->CountElements(), c.vertices);
    EXPECT_EQ(o.mesh->mLines->CountElements(), c.lines);
    EXPECT_EQ(o.mesh->mFaces->CountElements(), c.faces);
    EXPECT_EQ(OpenLines(*o.mesh), 0);
    EXPECT_EQ(ConsistencyReport(*o.mesh), "");
    EXPECT_NEAR(SignedVolume(*o.mesh), c.volume, 1e-12 * c.volume);
    double positions = 0.0;
    for (CvMVertex* v : *o.mesh->mVertices) positions += v->mPos.x + 2.0 * v->mPos.y + 3.0 * v->mPos.z;
    EXPECT_NEAR(positions, c.positions, 1e-9);
  }
}

TEST_F(BooleanTest, LargeSpheresGiveTheSameMeshOnOneThreadAndOnThree) {
  // 11,520 triangles a sphere: enough for the candidate search and the
  // passes after it to split each list into several chunks that run at once
  // (the smaller spheres above fit one chunk a list). The meshes must still
  // match vertex for vertex.
  std::vector<std::vector<CvVec3>> positions;
  std::vector<int> faces;
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    gCvFixedWorkerCount = workers;
    Outcome o = Apply(GeodesicSphere(24, {1, 0, 0}, 0.0, {0, 0, 0}),
                      GeodesicSphere(24, {1, 2, 3}, 0.3, {0.5, 0.25, 0.125}), 0, 1);
    gCvFixedWorkerCount = 0;
    ASSERT_EQ(gGlobals.mErrorState, 0) << o.error;
    ASSERT_NE(o.mesh, nullptr);
    EXPECT_EQ(OpenLines(*o.mesh), 0);
    faces.push_back(o.mesh->mFaces->CountElements());
    positions.emplace_back();
    for (CvMVertex* v : *o.mesh->mVertices) positions.back().push_back(v->mPos);
  }
  ASSERT_EQ(positions[0].size(), positions[1].size());
  EXPECT_EQ(faces[0], faces[1]);
  for (size_t i = 0; i < positions[0].size(); ++i) {
    ASSERT_EQ(positions[0][i].x, positions[1][i].x) << i;
    ASSERT_EQ(positions[0][i].y, positions[1][i].y) << i;
    ASSERT_EQ(positions[0][i].z, positions[1][i].z) << i;
  }
}

TEST(IdleWorkers, SmallPassesStayOnTheCallingThreadAndLargeOnesShareTheCores) {
  gCvFixedWorkerCount = 3;  // a fixed count holds whatever the load, within the items and the cores
  EXPECT_EQ(CvIdleWorkerCount(0), 1);
  EXPECT_EQ(CvIdleWorkerCount(2), std::min(2, CvWorkerCount()));
  EXPECT_EQ(CvIdleWorkerCount(1000000), std::min(3, CvWorkerCount()));
  gCvFixedWorkerCount = 0;
  EXPECT_EQ(CvIdleWorkerCount(0), 1);
  EXPECT_EQ(CvIdleWorkerCount(19999), 1);
  EXPECT_LE(CvIdleWorkerCount(45000), 3);  // one slice per 20,000 items at most
  const int parts = CvIdleWorkerCount(1000000);
  EXPECT_GE(parts, std::min(2, CvWorkerCount()));  // however busy the machine
  EXPECT_LE(parts, CvWorkerCount());
  // The rule by load: {allowed slices, cores, load, slices}.
  struct Case {
    int parts, cores;
    double load;
    int want;
  };
  const Case cases[] = {
      {8, 8, 0.0, 8},   {8, 8, -1.0, 8}, {8, 8, 1.0, 8},  {8, 8, 4.0, 6}, {8, 8, 8.0, 4},
      {8, 8, 16.0, 3},  {8, 8, 24.0, 2}, {8, 8, 60.0, 2}, {3, 8, 0.0, 3}, {1, 8, 0.0, 1},
      {8, 1, 0.0, 1},   {8, 4, 4.0, 2},  {8, 16, 0.0, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CvWorkersForLoad(c.parts, c.cores, c.load), c.want) << c.parts << " " << c.cores << " " << c.load;
  }
}

}  // namespace boolean_test
