// Mesh drawing: the renderer calls of each display mode seen by the recording
// renderer, line colours and widths, strips, the transparent-face queue,
// overlay segments, bounds; and a few headless frames probed by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameCapture.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvPrefs.h"
#include "core/MeshObjTestUtil.h"
#include "core/CvMClipboard.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"
#include "support/FramePixels.h"
#include "tests/mesh/GridTestUtil.h"
#include "MangaDrawing.h"
#include "platform/CvGLContext.h"
#include "platform/CvGLWrap.h"
#include "view/CvQViewTestSupport.h"

namespace mesh_obj_draw_test {

// The calls that tell a mode's drawing apart: state switches with their
// arguments, primitives by name; runs of one primitive are counted.
std::string Summary(const std::vector<std::string>& calls) {
  static const char* kWithArgs[] = {"SetShadeModel", "SetRenderMode", "SetCullMode", "EnableTexture", "LineWidth"};
  static const char* kNames[] = {"SetMaterial",  "DrawTriangle", "DrawQuad",  "DrawTonePolygon", "DrawLine",
                                 "DrawLineStrip", "DrawPoint",    "LightingOff", "LightingOn",    "SetColor",
                                 "SetFacePass",  "BeginObjectDraw"};
  std::vector<std::string> out;
  std::vector<int> counts;
  for (const std::string& c : calls) {
    const std::string name = c.substr(0, c.find('('));
    std::string item;
    for (const char* n : kWithArgs) {
      if (name == n) item = c;
    }
    for (const char* n : kNames) {
      if (name == n) item = name;
    }
    if (item.empty()) continue;
    if (!out.empty() && out.back() == item) {
      ++counts.back();
      continue;
    }
    out.push_back(item);
    counts.push_back(1);
  }
  std::string s;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) s += " ";
    s += out[i];
    if (counts[i] > 1) s += "x" + std::to_string(counts[i]);
  }
  return s;
}

class MeshDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    gGlobals.mPrefs = &prefs;
    prefs.mShowAttrCol = 0;
    prefs.mShowVert = 0;
    prefs.mIsSymm = 0;
    prefs.mColPoly = {10, 20, 30};
    prefs.mColSharp = {255, 0, 0};
    prefs.mColGroup = {0, 255, 0};
    prefs.mColVert = {0, 0, 255};
  }
  void TearDown() override {
    gGlobals.mPrefs = nullptr;
    CvClearError();
  }
  void Make(Fixture (*build)(MeshSink&)) { mesh = MakeCommittedMesh(build, &fx); }
  std::string DrawSummary(int mode) {
    fix.view.SetDisplayMode(mode);
    fix.imp->Clear();
    mesh->DrawDispatch(&fix.view, context);
    return Summary(fix.imp->mCalls);
  }
  int Count(const std::string& prefix) const { return CvRecordingImp::CountStarting(fix.imp->mCalls, prefix); }
  // The diffuse and later arguments of the last material colours set.
  std::string MaterialColours() const {
    std::string last;
    for (const std::string& c : fix.imp->mCalls)
      if (c.rfind("SetMaterialColours(", 0) == 0) last = c.substr(c.find(' ') + 1);
    return last;
  }

  CvPrefs prefs;
  CvViewFixture fix;
  CvDrawContext context{{0, 0, 10}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  std::unique_ptr<CvMMeshObj> mesh;
  Fixture fx;
};

// One quad of one opaque material, own line colours, no vertex shown (none
// starts a wire).
// The normals of a rippled grid with sharp lines, a corner-marked vertex and
// open borders are the same bits, with the same corner marks, whether the
// smooth fans are done on one thread or on four, and the same as each
// vertex working out its faces' normals by itself; the faces keep their
// marks.
TEST(MeshNormals, TheSameOnOneThreadAndOnFour) {
  std::vector<CvMVertex*> v;
  auto mesh = BuildGridMesh(40, 30, 0.2, &v);
  for (size_t k = 0; k < v.size(); ++k) v[k]->mPos.z = std::sin(0.37 * static_cast<double>(k));
  int n = 0;
  for (CvMLine* l : *mesh->mLines) {
    if (++n % 7 == 0 && !(l->mFlags & kCvLineDiagonal)) l->mFlags |= kCvLineSharp;
  }
  v[200]->mFlags |= kCvVtxCorner;
  struct Result {
    std::vector<CvVec3> normals;
    std::vector<uint8_t> corners;
  };
  int64_t mark = 5;
  for (CvMFace* f : *mesh->mFaces) f->mMark = (mark += 3);
  // workers 0: vertex by vertex, without the mesh's pass.
  auto run = [&](int workers) {
    gCvFixedWorkerCount = workers;
    for (CvMVertex* x : v) x->mNormal = CvVec3{9, 9, 9};
    for (CvMFace* f : *mesh->mFaces) std::fill(std::begin(f->mCornerFlags), std::end(f->mCornerFlags), 0xee);
    if (workers == 0) {
      for (CvMVertex* x : v) x->UpdateNormal();
    } else {
      mesh->UpdateNormals();
    }
    gCvFixedWorkerCount = 0;
    Result r;
    for (CvMVertex* x : v) r.normals.push_back(x->mNormal);
    for (CvMFace* f : *mesh->mFaces) {
      r.corners.insert(r.corners.end(), std::begin(f->mCornerFlags), std::end(f->mCornerFlags));
      if (f->CornerNormals() != nullptr) {
        for (const CvVec3& c : f->CornerNormals()->mNormal) r.normals.push_back(c);
      }
    }
    return r;
  };
  const Result alone = run(0);
  const Result one = run(1);
  const Result four = run(4);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  ASSERT_EQ(one.normals.size(), four.normals.size());
  ASSERT_EQ(one.normals.size(), alone.normals.size());
  size_t smooth = 0;
  for (size_t i = 0; i < one.normals.size(); ++i) {
    EXPECT_EQ(std::memcmp(&one.normals[i], &four.normals[i], sizeof(CvVec3)), 0) << i;
    EXPECT_EQ(std::memcmp(&one.normals[i], &alone.normals[i], sizeof(CvVec3)), 0) << i;
    if (i < v.size() && one.normals[i].x != 9.0) ++smooth;
  }
  EXPECT_GT(smooth, v.size() / 2);
  EXPECT_GT(one.normals.size(), v.size());  // corner normals of the sharp sectors
  EXPECT_EQ(one.corners, four.corners);
  EXPECT_EQ(one.corners, alone.corners);
  mark = 5;
  for (CvMFace* f : *mesh->mFaces) EXPECT_EQ(f->mMark, mark += 3);
}

TEST_F(MeshDraw, RendererCallsPerDisplayMode) {
  Make(fixtures::QuadWithDiagonal);
  const std::string lines =
      "SetRenderMode(4) SetColor LineWidth(1) DrawLine SetColor DrawLine SetColor DrawLine SetColor DrawLine "
      "LineWidth(1)";
  // An untextured material turns texturing off itself (SetMaterial), the
  // face pass again after its faces.
  const std::string flat = "SetShadeModel(0) SetRenderMode(0) SetCullMode(0) SetMaterial EnableTexture(0) DrawQuad "
                           "EnableTexture(0) SetCullMode(0)";
  const std::string smooth = "SetShadeModel(1) SetRenderMode(0) SetCullMode(0) SetMaterial EnableTexture(0) "
                             "DrawTrianglex2 EnableTexture(0) SetCullMode(0)";
  const std::string tones = "SetShadeModel(0) SetRenderMode(0) SetCullMode(0) LightingOff SetMaterial "
                            "EnableTexture(0) DrawTonePolygonx2 EnableTexture(0) LightingOn SetCullMode(0)";
  // The manga outlines, drawn after the tones.
  const std::string outlines = "SetRenderMode(0) LightingOff SetColorx8 LineWidth(1) LightingOn";
  struct Case {
    int mode;
    std::string expected;
  } cases[] = {
      {0, lines},
      {1, flat + " " + lines},
      {2, smooth + " " + lines},
      {3, smooth},
      {4, flat + " " + lines},
      {5, flat},
      {6, tones + " " + outlines},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawSummary(c.mode), c.expected) << "mode " << c.mode;

  // Manga with plain smooth faces and own-colour outlines.
  fix.view.mMangaToneStyle = 1;
  fix.view.mMangaOutlineStyle = 6;
  EXPECT_EQ(DrawSummary(6), smooth + " " + lines);
  // The override material of mode 1 is drawn in place of the mesh's.
  fix.view.SetDisplayMode(1);
  fix.imp->Clear();
  mesh->DrawFaces(&fix.view, context, false);
  ASSERT_EQ(Count("SetMaterial(ptr null 0 0)"), 1);
}

TEST_F(MeshDraw, OtherRenderersBracketTheFacePass) {
  Make(fixtures::QuadWithDiagonal);
  fix.imp->mKind = 3;
  EXPECT_EQ(DrawSummary(5),
            "BeginObjectDraw SetFacePass SetShadeModel(0) SetRenderMode(0) SetCullMode(0) SetMaterial "
            "EnableTexture(0) DrawQuad EnableTexture(0) SetCullMode(0) SetFacePass");
  fix.imp->mObjectCached = true;
  EXPECT_EQ(DrawSummary(5), "BeginObjectDraw");
}

TEST_F(MeshDraw, BoneModesAndSlowRedraw) {
  Make(fixtures::QuadWithDiagonal);
  fix.view.SetBoneDisplayMode(2);
  EXPECT_EQ(DrawSummary(2), "");
  // Body lines without a body code: every class 0, nothing drawn.
  fix.view.SetBoneDisplayMode(4);
  EXPECT_EQ(DrawSummary(2), "SetRenderMode(4) LineWidth(1)");
  gCvMeshDrawHooks.mBodyLineClass = [](CvMMeshObj*, CvMLine* l, int) { return l->mFaceB == nullptr ? 2 : 1; };
  EXPECT_EQ(Count("LineWidth(2)") + Count("LineWidth(1)"), 1);
  DrawSummary(2);
  EXPECT_EQ(Count("DrawLine("), 4);
  EXPECT_EQ(Count("LineWidth(2)"), 4);  // the body classes are wide
  gCvMeshDrawHooks.mBodyLineClass = nullptr;
}

TEST_F(MeshDraw, TransparentFacesGoToTheQueue) {
  Make(fixtures::QuadWithDiagonal);
  mesh->GetShaderList()->First()->mOpacity = 0.5;
  fix.view.ClearFaceQueue(true);
  DrawSummary(4);  // flat: the quad is queued once, its partner skipped
  EXPECT_EQ(fix.view.GetFaceQueue()->mCount, 1);
  EXPECT_EQ(Count("DrawQuad"), 0);
  fix.view.ClearFaceQueue(true);
  DrawSummary(2);  // smooth: each triangle
  ASSERT_EQ(fix.view.GetFaceQueue()->mCount, 2);
  const CvFaceQueueEntry e = (*fix.view.GetFaceQueue())[0];
  EXPECT_EQ(e.mObject, mesh.get());
  EXPECT_EQ(e.mValue, 0);
  EXPECT_EQ(e.mDepth, 0.0);
  // Drawn later, one by one.
  fix.imp->Clear();
  CvMShader* previous = nullptr;
  DrawMeshFace(mesh.get(), &fix.view, static_cast<CvMFace*>(e.mFace), &previous, false, 0, context);
  EXPECT_EQ(Count("DrawTriangle"), 1);
  fix.view.SetDisplayMode(4);
  fix.imp->Clear();
  previous = nullptr;
  mesh->NextMark();
  DrawMeshFace(mesh.get(), &fix.view, static_cast<CvMFace*>(e.mFace), &previous, false, mesh->GetMarkCounter(),
               context);
  EXPECT_EQ(Count("DrawQuad"), 1);
  // The code of a faceted mode with the mirrored pass reverses the normal.
  fix.imp->Clear();
  DrawMeshFace(mesh.get(), &fix.view, static_cast<CvMFace*>(e.mFace), &previous, true, 0, context);
  ASSERT_EQ(Count("DrawQuad"), 1);
  EXPECT_NE(fix.imp->mCalls.back().find("-0,-0,-1"), std::string::npos) << fix.imp->mCalls.back();
}

// The smooth pass is kept between frames: the next frame gives the renderer
// the same calls, and a geometry change or a material turning transparent
// is seen at once.
TEST_F(MeshDraw, KeptSmoothPassFollowsTheMesh) {
  Make(fixtures::QuadWithDiagonal);
  DrawSummary(3);
  const std::vector<std::string> first = fix.imp->mCalls;
  DrawSummary(3);
  EXPECT_EQ(fix.imp->mCalls, first);
  auto drawn = [&](const std::string& text) {
    for (const std::string& c : fix.imp->mCalls) {
      if (c.rfind("DrawTriangle", 0) == 0 && c.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(drawn("7,8,9"));
  fx.v[0]->mPos = {7, 8, 9};
  mesh->InvalidateGeometry();
  DrawSummary(3);
  EXPECT_TRUE(drawn("7,8,9"));
  EXPECT_EQ(Count("DrawTriangle"), 2);
  // Normals brought up to date are drawn too.
  const std::vector<std::string> moved = fix.imp->mCalls;
  mesh->UpdateNormals();
  DrawSummary(3);
  EXPECT_NE(fix.imp->mCalls, moved);
  // A material made transparent sends its faces to the queue instead.
  mesh->GetShaderList()->First()->mOpacity = 0.5;
  fix.view.ClearFaceQueue(true);
  DrawSummary(3);
  EXPECT_EQ(Count("DrawTriangle"), 0);
  EXPECT_EQ(fix.view.GetFaceQueue()->mCount, 2);
  fix.view.ClearFaceQueue(true);
  DrawSummary(3);  // and the kept pass queues them again
  EXPECT_EQ(fix.view.GetFaceQueue()->mCount, 2);
  fix.view.ClearFaceQueue(true);
}

TEST_F(MeshDraw, OwnColoursAndWidths) {
  Make(fixtures::Triangle);
  CvMLine* l[3];
  fx.f[0]->GetLines(l);
  for (CvMLine* x : l) {
    x->mColor[0] = x->mColor[1] = x->mColor[2] = 255;
  }
  l[1]->mFlags &= ~0x00ff0000u;  // width 0
  l[2]->mFlags = (l[2]->mFlags & ~0x00ff0000u) | (3u << 16);
  fix.view.SetDisplayMode(0);
  fix.imp->Clear();
  mesh->DrawLinesInOwnColor(&fix.view);
  EXPECT_EQ(Count("DrawLine("), 2);
  EXPECT_EQ(Count("SetColor(0.9945 0.9945 0.9945)"), 2);
  EXPECT_EQ(Count("LineWidth(3)"), 1);
  // All lines thin: every line at width 1, the width-0 line too.
  fix.view.SetAllLinesThin(1);
  fix.imp->Clear();
  mesh->DrawLinesInOwnColor(&fix.view);
  EXPECT_EQ(Count("DrawLine("), 3);
  EXPECT_EQ(Count("LineWidth(3)"), 0);
  fix.view.SetAllLinesThin(0);
  // The uniform colour of the view (0x00BBGGRR).
  fix.view.SetUniformLineColourOn(true);
  fix.view.SetUniformLineColour(0x000000FF);
  fix.imp->Clear();
  mesh->DrawLinesInOwnColor(&fix.view);
  EXPECT_EQ(Count("SetColor(1 0 0)"), 2);
}

// The view's line-width scale of the frame reaches the drawn widths: the
// own-colour pass rounds width times scale down, the thin view keeps 1.
TEST_F(MeshDraw, ViewLineWidthScaleWidensTheDrawnLines) {
  Make(fixtures::Triangle);
  CvMLine* l[3];
  fx.f[0]->GetLines(l);
  l[2]->mFlags = (l[2]->mFlags & ~0x00ff0000u) | (3u << 16);
  struct Case {
    double scale;
    int thin;
    const char* wide;  // the width-3 line
    int wideCount;
  };
  const Case cases[] = {
      {1.0, 0, "LineWidth(3)", 1},
      {2.0, 0, "LineWidth(6)", 1},
      {2.5, 0, "LineWidth(7)", 1},
      {2.0, 1, "LineWidth(6)", 0},
  };
  fix.view.SetDisplayMode(0);
  for (const Case& c : cases) {
    fix.view.SetLineWidthScale(c.scale);
    fix.view.SetAllLinesThin(c.thin);
    fix.imp->Clear();
    mesh->DrawLinesInOwnColor(&fix.view);
    EXPECT_EQ(Count(c.wide), c.wideCount) << c.scale << " " << c.thin;
  }
  fix.view.SetAllLinesThin(0);
  fix.view.SetLineWidthScale(1.0);
}

TEST_F(MeshDraw, CategoriesChainOrdinaryLinesIntoStrips) {
  Make(fixtures::Grid3x3);
  prefs.mShowAttrCol = 1;
  CvMLine* sharp = fx.v[5]->LineTo(fx.v[6]);
  ASSERT_NE(sharp, nullptr);
  sharp->mFlags |= kCvLineSharp;
  fix.view.SetDisplayMode(0);
  fix.imp->Clear();
  mesh->DrawLinesByCategory(&fix.view);
  EXPECT_EQ(Count("SetColor(1 0 0)"), 1);  // the sharp line
  EXPECT_EQ(Count("DrawLine("), 1);
  // Every other visible line lies in exactly one strip: 24 grid lines less
  // the sharp one.
  int segments = 0;
  int strips = 0;
  for (const std::string& c : fix.imp->mCalls) {
    if (c.rfind("DrawLineStrip(", 0) != 0) continue;
    segments += std::stoi(c.substr(14)) - 1;
    ++strips;
  }
  EXPECT_EQ(segments, 23);
  EXPECT_LT(strips, 23);  // chained, not one strip per line
  // Modes 3 and 5 draw no lines.
  fix.view.SetDisplayMode(3);
  fix.imp->Clear();
  mesh->DrawLinesByCategory(&fix.view);
  EXPECT_TRUE(fix.imp->mCalls.empty());
}

TEST_F(MeshDraw, CurvedLineEndsAndVertices) {
  Make(fixtures::Triangle);
  CvMLine* l[3];
  fx.f[0]->GetLines(l);
  fix.imp->Clear();
  const CvVec3 a{0, 0, 0}, b{1, 0, 0}, c{2, 1, 0};
  mesh->DrawCurvedLine(&fix.view, l[0], a, a, b, b);
  ASSERT_EQ(Count("DrawLine("), 8);
  std::vector<std::string> segs;
  for (const std::string& s : fix.imp->mCalls) {
    if (s.rfind("DrawLine(", 0) == 0) segs.push_back(s);
  }
  EXPECT_EQ(segs.front().rfind("DrawLine(0,0,0 ", 0), 0u) << segs.front();
  EXPECT_NE(segs.back().find(" 1,0,0)"), std::string::npos) << segs.back();
  fix.imp->Clear();
  mesh->DrawCurvedLine(&fix.view, l[0], a, b, c, c);
  segs.clear();
  for (const std::string& s : fix.imp->mCalls) {
    if (s.rfind("DrawLine(", 0) == 0) segs.push_back(s);
  }
  // Without a repeated end the curve starts at (P0 + 4 P1 + P2) / 6.
  EXPECT_EQ(segs.front().rfind("DrawLine(1,0.166667,0 ", 0), 0u) << segs.front();

  // Vertices: all shown, with direct dots for vertices without a partner.
  prefs.mShowVert = 3;
  fix.view.SetDrawsVertexDots(true);
  fix.view.SetDisplayMode(2);
  fix.imp->Clear();
  mesh->DrawVertices(&fix.view);
  EXPECT_EQ(Count("DrawPoint("), 6);
  EXPECT_EQ(Count("PointSize(3)"), 3);
  prefs.mIsSymm = 1;
  fix.imp->Clear();
  mesh->DrawVertices(&fix.view);
  EXPECT_EQ(Count("DrawPoint("), 0);
}

// Vertex marks in window pixels. The drawing: the triangle's corners (not
// wire starts), a wire p-q whose end q has a partner, a hidden wire end h,
// a lone vertex without lines, and a line m-n drawn inside the face (its
// ends' first line is referenced by the face). The projection scales by 50
// with y down about the window point (300, 200).
TEST_F(MeshDraw, SelectionMarksInWindowPixels) {
  Make(fixtures::Triangle);
  CvMVertex* p = mesh->NewVertexAt({2, 0, 0});
  CvMVertex* q = mesh->NewVertexAt({3, 0, 0});
  CvMVertex* h = mesh->NewVertexAt({2, 1, 0});
  mesh->NewVertexAt({4, 0, 0});
  CvMVertex* m = mesh->NewVertexAt({0.2, 0.2, 0});
  CvMVertex* n = mesh->NewVertexAt({0.3, 0.2, 0});
  ASSERT_NE(manga::AddWire(*mesh, p, q), nullptr);
  ASSERT_NE(manga::AddWire(*mesh, h, p), nullptr);
  ASSERT_NE(mesh->NewLineInFace(m, n, nullptr, nullptr, nullptr, nullptr, fx.f[0]), nullptr);
  mesh->EndEdit(false);
  h->mFlags |= kCvVtxHidden;
  q->mPartner = q;
  prefs.mColVert = {51, 102, 255};

  CvMatrix toWindow;
  CvMatrixIdentity(&toWindow);
  toWindow.m[0] = 50.0;
  toWindow.m[5] = -50.0;
  toWindow.m[12] = 300.0;
  toWindow.m[13] = 200.0;
  auto marks = [&](const CvMatrix& matrix) {
    fix.imp->Clear();
    mesh->DrawSelectionMarks(&fix.view, matrix);
    std::vector<std::string> drawn;
    for (const std::string& c : fix.imp->mCalls) {
      if (c.rfind("DrawPoint(", 0) == 0 || c.rfind("DrawLineStrip(", 0) == 0) drawn.push_back(c);
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
  };
  auto square = [](int x, int y) {
    auto corner = [](int cx, int cy) { return std::to_string(cx) + "," + std::to_string(cy) + ",0"; };
    return "DrawLineStrip(5 " + corner(x - 2, y - 2) + " " + corner(x + 2, y - 2) + " " + corner(x + 2, y + 2) +
           " " + corner(x - 2, y + 2) + " " + corner(x - 2, y - 2) + ")";
  };

  // Wire starts only: p a square, q (with a partner) a point.
  prefs.mShowVert = 2;
  EXPECT_EQ(marks(toWindow), (std::vector<std::string>{square(400, 200), "DrawPoint(450 200 0)"}));
  // The marks are drawn over the viewport's pixels, y down, and the 3D
  // matrices come back afterwards.
  const std::vector<std::string>& calls = fix.imp->mCalls;
  const std::vector<std::string> opening = {"GetViewport",   "SetRenderMode(4)",   "MatrixMode(1)",
                                            "PushMatrix()",  "Ortho(0 600 400 0 -1 1)", "MatrixMode(0)",
                                            "PushMatrix()",  "LoadIdentity()",     "SetColor(0.2 0.4 1)",
                                            "LineWidth(1)",  "PointSize(4)"};
  ASSERT_GE(calls.size(), opening.size() + 4);
  for (size_t i = 0; i < opening.size(); ++i) EXPECT_EQ(calls[i].rfind(opening[i], 0), 0u) << calls[i];
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"PopMatrix()", "MatrixMode(1)", "PopMatrix()", "MatrixMode(0)"}));

  // Every vertex with lines: the triangle's corners join as squares; the
  // hidden end, the lone vertex and the ends of the line inside the face
  // stay unmarked.
  prefs.mShowVert = 3;
  EXPECT_EQ(marks(toWindow), (std::vector<std::string>{square(300, 150), square(300, 200), square(350, 200),
                                                       square(400, 200), "DrawPoint(450 200 0)"}));

  // A projection that puts every vertex behind the eye marks nothing.
  CvMatrix behind = toWindow;
  behind.m[15] = -1.0;
  EXPECT_TRUE(marks(behind).empty());

  // Nothing at all with the symmetric display or with vertices not shown.
  prefs.mIsSymm = 1;
  marks(toWindow);
  EXPECT_TRUE(fix.imp->mCalls.empty());
  prefs.mIsSymm = 0;
  prefs.mShowVert = 1;
  marks(toWindow);
  EXPECT_TRUE(fix.imp->mCalls.empty());
}

TEST_F(MeshDraw, ContourSlices) {
  const CvVec3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 3.5}};
  CvDrawContext axis{{0, 10, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  fix.imp->Clear();
  const CvVec3 zero{0, 0, 0};
  CvDrawTriangleSlices(&fix.view, axis, 0.0, zero, tri);
  // Planes z = 0 (through the lower edge), 1, 2 and 3 cut the triangle;
  // z = 2 runs from (0, 0, 2) to (1 - 2 / 3.5, 0, 2).
  ASSERT_EQ(Count("DrawLine("), 4);
  EXPECT_EQ(fix.imp->mCalls[2], "DrawLine(0.428571,0,2 0,0,2)");
}

TEST_F(MeshDraw, LineSegmentsThinPastAThousand) {
  Make(fixtures::Grid3x3);
  CvArray<CvOverlaySegment> list(2000);
  CvMatrix id;
  CvMatrixIdentity(&id);
  mesh->EmitLineSegments(list, id, &fix.view);
  EXPECT_EQ(list.mCount, 24);
  list.Clear();
  for (int i = 0; i < 1001; ++i) list.Add(CvOverlaySegment{});
  mesh->EmitLineSegments(list, id, &fix.view);
  // 12 border lines always; of the 12 inner ones only every 13th: none.
  EXPECT_EQ(list.mCount, 1001 + 12);
}

TEST_F(MeshDraw, OutlineSegmentsOfTheSelection) {
  Make(fixtures::QuadWithDiagonal);
  CvMLine* bottom = fx.v[0]->LineTo(fx.v[1]);
  bottom->mFlags |= kCvLineSelected;
  fx.v[3]->mFlags |= kCvVtxSelected;
  CvArray<CvOverlaySegment> list;
  CvMatrix id;
  CvMatrixIdentity(&id);
  fix.view.SetOverlayMode(0);
  mesh->EmitSegments(list, id, &fix.view);
  ASSERT_EQ(list.mCount, 2);
  EXPECT_EQ(list[1].mKind, 2);  // the lone selected vertex
  EXPECT_EQ(list[1].mA.y, 1.0);
  EXPECT_TRUE(list[0].mKind == 0 || list[0].mKind == 1);
}

TEST_F(MeshDraw, BoundsAndTransforms) {
  Make(fixtures::Cube);
  CvBox box;
  mesh->GetBoundingBox(box);
  EXPECT_EQ(box.mEmpty, 0);
  EXPECT_EQ(box.mMax.z, 1.0);
  CvBox e;
  e.mEmpty = 1;
  CvMMeshObj::ExtendBoundsByPoint({2, -1, 0}, e);
  EXPECT_EQ(e.mEmpty, 0);
  EXPECT_EQ(e.mMin.x, 2.0);
  CvMMeshObj::ExtendBoundsByPoint({-1, 3, 0}, e);
  EXPECT_EQ(e.mMin.x, -1.0);
  EXPECT_EQ(e.mMax.y, 3.0);
  // A translation in x keeps centre-plane vertices at x = 0.
  fx.v[0]->mFlags |= kCvVtxCentre;
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.m[12] = 5.0;
  mesh->TransformVertices(t);
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
  EXPECT_EQ(fx.v[1]->mPos.x, 6.0);
  CvVec3 out;
  LerpPoint({2, 2, 2}, {0, 0, 0}, 0.25, &out);
  EXPECT_EQ(out.x, 0.5);
}

TEST_F(MeshDraw, TextureCoordinatesGoOneUp) {
  Make(fixtures::Triangle);
  CvMShader* material = mesh->GetShaderList()->First();
  material->mTexture.mWidth = material->mTexture.mHeight = 64;
  material->mTexture.mPixels = CvImageAllocPixels(64, 64);
  ASSERT_NE(material->mTexture.mPixels, nullptr);
  const double uv[6] = {0, 0, 1, 0, 0, 0.5};
  ASSERT_TRUE(fx.f[0]->SetCornerUVs(uv));
  CvCardSwitches card;
  fix.view.SetCardSwitches(&card);
  for (int mode : {2, 4}) {
    fix.view.SetDisplayMode(mode);
    // The upload keeps the texture's colours as the view's card switch says.
    card.mTexture = mode == 2 ? 1 : 0;
    fix.imp->Clear();
    mesh->DrawFaces(&fix.view, context, false);
    EXPECT_EQ(Count("SetMaterial(ptr null 1 1)"), 1) << mode;
    // The material's texture goes up through the renderer, and a plain
    // texture shows its own colours (white diffuse and specular).
    EXPECT_EQ(Count("LoadTexture(64 64 ptr 0 " + std::to_string(card.mTexture) + ")"), 1) << mode;
    EXPECT_EQ(MaterialColours().substr(0, 16), "1,1,1,1 1,1,1,1 ") << mode;
    bool seen = false;
    for (const std::string& c : fix.imp->mCalls) {
      if (c.rfind("DrawTexturedTriangle(", 0) != 0) continue;
      seen = true;
      EXPECT_NE(c.find(" 0,1 "), std::string::npos) << c;
      EXPECT_NE(c.find(" 1,1 "), std::string::npos) << c;
      EXPECT_NE(c.find(" 0,1.5)"), std::string::npos) << c;
    }
    EXPECT_TRUE(seen) << mode;
  }
  // The exact texture mode, handed to the renderer as the view's drawing
  // does, filters the upload smoothly.
  fix.view.SetTextureMode(2);
  fix.imp->SetTextureMode(2);
  fix.imp->Clear();
  mesh->DrawFaces(&fix.view, context, false);
  EXPECT_EQ(Count("LoadTexture(64 64 ptr 1 "), 1);
  EXPECT_EQ(Count("DrawTexturedTriangle("), 1);
  // The view's texture display off: plain triangles, no texture bound.
  fix.view.SetTextureMode(0);
  fix.imp->SetTextureMode(0);
  fix.view.SetDisplayMode(2);
  fix.imp->Clear();
  mesh->DrawFaces(&fix.view, context, false);
  EXPECT_EQ(Count("DrawTexturedTriangle("), 0);
  EXPECT_EQ(Count("DrawTriangle("), 1);
  EXPECT_EQ(Count("LoadTexture("), 0);
  EXPECT_EQ(Count("LoadSphereMapTexture("), 0);
  EXPECT_EQ(Count("SetMaterial(ptr null 0 1)"), 1);
  fix.imp->SetTextureMode(1);
  // A reflection texture goes up as a sphere map, under the material's own
  // colours.
  fix.view.SetTextureMode(1);
  material->mTexKind = 1;
  fix.view.SetDisplayMode(2);
  fix.imp->Clear();
  mesh->DrawFaces(&fix.view, context, false);
  EXPECT_EQ(Count("LoadSphereMapTexture(64 64 ptr)"), 1);
  EXPECT_EQ(Count("LoadTexture("), 0);
  const std::string diffuse = CvRecordingImp::D(material->mDiffuse.x) + "," +
                              CvRecordingImp::D(material->mDiffuse.y) + "," + CvRecordingImp::D(material->mDiffuse.z);
  EXPECT_EQ(MaterialColours().rfind(diffuse + ",", 0), 0u) << MaterialColours();
  // A reflection texture is not put on tone polygons.
  fix.view.SetDisplayMode(6);
  fix.imp->Clear();
  mesh->DrawFaces(&fix.view, context, true);
  EXPECT_EQ(Count("DrawTonePolygon(3 0 "), 1);
  // The smooth surface: a cache built for a view without textures is built
  // again, with texture coordinates, for a view that shows them, and serves
  // both from then on.
  material->mTexKind = 0;
  fix.view.SetDisplayMode(2);
  auto drawSurface = [&](int textureMode) {
    fix.view.SetTextureMode(textureMode);
    fix.imp->Clear();
    CvMDrawSurfaceFaces(mesh.get(), &fix.view, context, false);
    return Count("DrawTexturedTriangle(") + Count("DrawTexturedQuad(");
  };
  EXPECT_EQ(drawSurface(0), 0);
  ASSERT_TRUE(mesh->mMetaSurf->IsBuilt());
  EXPECT_FALSE(mesh->mMetaSurf->Textured());
  EXPECT_GT(drawSurface(1), 0);
  EXPECT_TRUE(mesh->mMetaSurf->Textured());
  EXPECT_EQ(drawSurface(0), 0);
  EXPECT_TRUE(mesh->mMetaSurf->Textured());
  fix.view.SetTextureMode(1);
}

TEST_F(MeshDraw, ContourLinesOverTheFaces) {
  Make(fixtures::Cube);
  fix.view.SetContourShown(1);
  const std::string summary = DrawSummary(5);
  // Faces, then the contour slices; no wire in mode 5.
  EXPECT_EQ(summary.rfind("SetShadeModel(0) SetRenderMode(0)", 0), 0u) << summary;
  EXPECT_NE(summary.find("DrawQuadx6 EnableTexture(0) SetCullMode(0) SetRenderMode(4) SetColor DrawLinex8"), std::string::npos)
      << summary;
  // The axis runs along z with spacing 1: each of the eight side triangles
  // is cut once, at z = 0; the flat bottom and top spans hold no plane.
  EXPECT_EQ(Count("DrawLine("), 8);
}

TEST_F(MeshDraw, CurrentMaterialIsReusedWhileItStaysInTheMesh) {
  Make(fixtures::Triangle);
  CvMClipboard& clipboard = CvMClipboard::Get();
  clipboard.ForgetMaterialSource();
  ASSERT_NE(clipboard.mMaterial, nullptr);
  clipboard.mMaterial->SetDiffuse(0.25, 0.5, 0.75);
  const int before = mesh->GetShaderList()->CountElements();
  CvMShader* a = mesh->CurrentMaterial(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mesh->GetShaderList()->CountElements(), before + 1);
  EXPECT_EQ(a->mDiffuse.y, 0.5);
  EXPECT_EQ(a->mMark, 0);
  EXPECT_EQ(a->mOwner, mesh->mUndoShaders);
  EXPECT_EQ(mesh->CurrentMaterial(0), a);
  // Another texture kind, or another mesh: a new material.
  CvMShader* b = mesh->CurrentMaterial(1);
  EXPECT_NE(b, a);
  EXPECT_EQ(mesh->GetShaderList()->CountElements(), before + 2);
  clipboard.ForgetMaterialSource();
}

// ---------------------------------------------------------------------------
// Headless frames

using testsupport::At;
using testsupport::Pixel;

CvMMeshObj* gFrameMesh = nullptr;

class MeshFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    gGlobals.mPrefs = &prefs;
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
    view->SetBackgroundColour(255, 255, 255);
    scene.mDraw = [](CvObjectView* v) {
      CvDrawContext c;
      gFrameMesh->Render(v, c);
    };
  }
  void TearDown() override {
    view.reset();
    gGlobals.mPrefs = nullptr;
    gFrameMesh = nullptr;
    CvClearError();
  }
  const CvImage* Frame() { return DrawAndCaptureFrame(*view, rect, scene); }
  Pixel Probe(const CvImage& frame, const CvVec3& world) {
    CvVec3 s;
    view->ProjectPoint(world, &s);
    return At(frame, static_cast<int>(s.x), static_cast<int>(s.y));
  }

  CvPrefs prefs;
  CvRect rect{0, 0, 96, 96};
  std::unique_ptr<CvQView> view;
  CvFakeScene scene;
};

TEST_F(MeshFrame, FacesShowInShadedModesAndNotInWire) {
  auto mesh = MakeCommittedMesh(fixtures::Cube);
  gFrameMesh = mesh.get();
  view->SetTarget({0.5, 0.5, 0.5});
  view->SetDistance(4.0);
  const CvVec3 faceCentre{0.5, 0.5, 0.0};
  view->SetDisplayMode(0);
  const CvImage* wire = Frame();
  ASSERT_NE(wire, nullptr);
  Pixel p = Probe(*wire, faceCentre);
  EXPECT_EQ(p.r + p.g + p.b, 3 * 255) << "no face in wire mode";
  for (int mode : {2, 5}) {
    view->SetDisplayMode(mode);
    const CvImage* frame = Frame();
    ASSERT_NE(frame, nullptr);
    p = Probe(*frame, {0.5, 0.5, 0.5});  // the box centre lies behind a face from every side
    EXPECT_LT(p.r + p.g + p.b, 3 * 255) << "mode " << mode;
  }
}

TEST_F(MeshFrame, SharpnessColoursTheLine) {
  auto mesh = MakeCommittedMesh(fixtures::Triangle);
  gFrameMesh = mesh.get();
  prefs.mShowAttrCol = 2;
  CvMLine* l[3];
  mesh->GetFaceList()->First()->GetLines(l);
  for (CvMLine* x : l) {
    x->SetSharpness(200);
    x->mFlags = (x->mFlags & ~0x00ff0000u) | (5u << 16);
  }
  ASSERT_EQ(l[0]->GetSharpness(), 200);
  view->SetTarget({0.3, 0.3, 0});
  view->SetAngles(0, 0, 0);
  view->SetDistance(3.0);
  view->SetDisplayMode(0);
  const CvImage* frame = Frame();
  ASSERT_NE(frame, nullptr);
  const Pixel p = Probe(*frame, l[0]->PointAt(0.5));
  EXPECT_NEAR(p.r, 0, 1);
  EXPECT_NEAR(p.g, 55, 1);
  EXPECT_NEAR(p.b, 200, 1);
}

// The marks on a real frame: a square outline around the end without a
// partner (its centre left clear), a filled 4-pixel point on the end with one.
TEST_F(MeshFrame, SelectionMarksSitOnTheirVertices) {
  auto mesh = std::make_unique<CvMMeshObj>();
  const std::vector<CvMVertex*> v = manga::Draw(*mesh, {{0, 0, 0}, {0.6, 0, 0}}, {{0, 1}});
  v[1]->mPartner = v[1];
  gFrameMesh = mesh.get();
  prefs.mShowVert = 2;
  prefs.mColVert = {255, 0, 0};
  view->SetTarget({0.3, 0.4, 0});  // the marks sit below the window's middle
  view->SetAngles(0, 0, 0);
  view->SetDistance(3.0);
  view->SetDisplayMode(0);
  scene.mDraw = [](CvObjectView* target) {
    CvMatrix screen;
    target->GetScreenMatrix(&screen);
    gFrameMesh->DrawSelectionMarks(target, screen);
  };
  const CvImage* frame = Frame();
  ASSERT_NE(frame, nullptr);
  auto red = [](const Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; };
  CvVec3 s;
  view->ProjectPoint(v[0]->mPos, &s);
  const int x = static_cast<int>(s.x);
  const int y = static_cast<int>(s.y);
  const Pixel centre = At(*frame, x, y);
  EXPECT_EQ(centre.r + centre.g + centre.b, 3 * 255) << "the square's inside stays clear";
  int ring = 0;
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) ring += red(At(*frame, x + dx, y + dy)) ? 1 : 0;
  }
  EXPECT_GE(ring, 12) << "the square's outline";
  EXPECT_LE(ring, 25);
  view->ProjectPoint(v[1]->mPos, &s);
  EXPECT_TRUE(red(At(*frame, static_cast<int>(s.x), static_cast<int>(s.y)))) << "the partner's point";
}

}  // namespace mesh_obj_draw_test
