// Manga tones and outlines: the threshold and factor table, banding and
// cutting, band colours, stroke widths and pen styles, joints, the outline
// pass seen by the recording renderer, and a headless manga frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FrameCapture.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMObject.h"
#include "core/CvPrefs.h"
#include "core/MeshObjTestUtil.h"
#include "mesh/CvMManga.h"
#include "mesh/CvMMeshObj.h"
#include "platform/CvGLContext.h"
#include "platform/CvGLWrap.h"
#include "support/FramePixels.h"
#include "support/VecExpect.h"
#include "view/CvQViewTestSupport.h"

namespace manga_test {

// Measures segments as the OpenGL renderer does: world units per pixel
// fixed, the screen direction from the projected ends.
class MeasuringImp : public CvViewTestImp {
 public:
  double mPerPixel[2] = {0.01, 0.01};
  bool mAnswer = true;
  int mMeasured = 0;
  CvMatrix mLastScreen{};
  bool ProjectSegment(const CvMatrix& screen, const CvVec3& a, const CvVec3& b, const CvVec3&, double out[2],
                      CvVec3& dir, CvQImpHost&) override {
    ++mMeasured;
    mLastScreen = screen;
    if (!mAnswer) return false;
    CvVec3 pa, pb;
    ProjectPoint(screen, a, pa);
    ProjectPoint(screen, b, pb);
    dir = CvVec3{pb.x - pa.x, pb.y - pa.y, 0.0};
    CvVec3Normalize(&dir);
    out[0] = mPerPixel[0];
    out[1] = mPerPixel[1];
    return true;
  }
};

struct MangaFixture {
  MeasuringImp* imp = new MeasuringImp();
  CvQView view{nullptr, CvRect{0, 0, 600, 400}, imp};
  MangaFixture() {
    imp->mViewport[2] = 600;
    imp->mViewport[3] = 400;
    view.SetViewRect(CvRect{0, 0, 600, 400});
  }
};

using testsupport::ExpectVec;

class Manga : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    gGlobals.mPrefs = &prefs;
    savedHooks = gCvMeshDrawHooks;
    savedRoutine = CvGetTonePolygonRoutine();
    CvMInstallMangaDrawing();
  }
  void TearDown() override {
    gCvMeshDrawHooks = savedHooks;
    CvSetTonePolygonRoutine(savedRoutine);
    gCvMangaTone = CvMangaToneState{};
    gGlobals.mPrefs = nullptr;
    CvClearError();
  }
  CvPrefs prefs;
  CvMMeshDrawHooks savedHooks;
  CvTonePolygonRoutine savedRoutine = nullptr;
};

// ---------------------------------------------------------------------------
// Tones

TEST_F(Manga, ToneThresholdAndFactorTable) {
  struct Case {
    int on, style;
    float ambient, intensity;
    int level;
    float t[3];
    float f[4];
  };
  const Case cases[] = {
      // Tones off: the multiplicative defaults at the middle light levels.
      {0, 2, 50, 35, 0, {0.4f, 0.85f, 0.85f}, {0.6f, 0.9f, 0.9f, 0.95f}},
      // Dim light 1 pushes the thresholds up to 0.98, bright light down.
      {0, 2, 50, 0, 0, {0.98f, 0.98f, 0.98f}, {0.6f, 0.9f, 0.9f, 0.95f}},
      {0, 2, 50, 70, 0, {0.05f, 0.4f, 0.85f}, {0.6f, 0.9f, 0.9f, 0.95f}},
      // Ambient above and below the middle.
      {0, 2, 100, 35, 0, {0.4f, 0.85f, 0.85f}, {0.24f, 1.2f, 1.2f, 1.2f}},
      {0, 2, 0, 35, 0, {0.4f, 0.85f, 0.85f}, {0.6f, 0.6f, 0.6f, 0.6f}},
      // Additive styles: offsets around 0.
      {1, 2, 50, 35, 2, {-0.1f, 0.8f, 0.8f}, {-0.15f, 0.0f, 0.0f, 0.15f}},
      {1, 2, 80, 35, 2, {-0.1f, 0.8f, 0.8f}, {-0.75f, 0.0f, 0.0f, 0.75f}},
      {1, 2, 0, 35, 2, {-0.1f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {1, 2, 50, 15, 2, {0.4f, 1.3f, 1.3f}, {-0.15f, 0.0f, 0.0f, 0.15f}},
      {1, 3, 50, 35, 3, {-100.0f, 0.8f, 0.8f}, {-0.15f, 0.0f, 0.0f, 0.15f}},
      {1, 4, 50, 35, 4, {-100.0f, 100.0f, 100.0f}, {-0.15f, 0.0f, 0.0f, 0.15f}},
  };
  for (const Case& c : cases) {
    CvMangaToneState s;
    CvComputeMangaToneLevels(c.on, c.style, c.ambient, c.intensity, 7.0f, &s);
    SCOPED_TRACE(testing::Message() << "on " << c.on << " style " << c.style << " A " << c.ambient << " I1 "
                                    << c.intensity);
    EXPECT_EQ(s.mStyleLevel, c.level);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.mThresholds[k], c.t[k], 1e-5) << "t" << k;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.mFactors[k], c.f[k], 1e-5) << "f" << k;
    EXPECT_EQ(s.mIntensities[1], 7.0f);
  }
}

TEST_F(Manga, SetLevelsReadsTheViewAndTellsTheRenderer) {
  CvViewFixture f;
  f.view.mMangaToneOn = 1;
  f.view.mMangaToneStyle = 4;
  auto mesh = std::make_unique<CvMMeshObj>();
  f.imp->Clear();
  mesh->SetMangaToneLevels(&f.view);
  EXPECT_EQ(gCvMangaTone.mStyleLevel, 4);
  double i1, i2;
  f.view.GetAppliedIntensities(&i1, &i2);
  CvMangaToneState expected;
  CvComputeMangaToneLevels(1, 4, static_cast<float>(f.view.GetAppliedAmbient()), static_cast<float>(i1),
                           static_cast<float>(i2), &expected);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(gCvMangaTone.mThresholds[k], expected.mThresholds[k]);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(gCvMangaTone.mFactors[k], expected.mFactors[k]);
  EXPECT_GT(gCvMangaTone.mThresholds[1], 99.0f);
  ASSERT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "SetToneLighting("), 1);
  EXPECT_NE(CvGetTonePolygonRoutine(), nullptr);
}

TEST_F(Manga, BandsAndCutsAtTheThresholds) {
  CvMangaToneState s;  // tones off, middle light: t = (0.4, 0.85, 0.85)
  EXPECT_EQ(CvMangaBand(s, 0.39), 0);
  EXPECT_EQ(CvMangaBand(s, 0.41), 1);
  EXPECT_EQ(CvMangaBand(s, 0.85), 1);  // band 2 is empty while t1 = t2
  EXPECT_EQ(CvMangaBand(s, 0.86), 3);

  const double points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float tex[6] = {0, 0, 1, 0, 0, 1};
  CvMangaBandPolygons bands;
  const double uniform[3] = {0.5, 0.6, 0.7};
  EXPECT_EQ(CvMangaCutPolygon(s, 3, points, tex, uniform, &bands), 1);

  const double mixed[3] = {0.3, 0.5, 0.9};
  ASSERT_EQ(CvMangaCutPolygon(s, 3, points, tex, mixed, &bands), -1);
  EXPECT_EQ(bands.mCount[0], 3);
  EXPECT_EQ(bands.mCount[1], 5);
  EXPECT_EQ(bands.mCount[2], 4);  // no area: its crossings coincide in pairs
  EXPECT_EQ(bands.mCount[3], 3);
  // Band 0 around the first corner: the corner, t0 on edge 0-1 (halfway),
  // t0 on edge 2-0 (a sixth of the way from corner 0).
  const auto& b0 = bands.mPoints[0];
  EXPECT_NEAR(b0[0][0], 0.0, 1e-6);
  EXPECT_NEAR(b0[1][0], 0.5, 1e-6);
  EXPECT_NEAR(b0[1][1], 0.0, 1e-6);
  EXPECT_NEAR(b0[2][0], 0.0, 1e-6);
  EXPECT_NEAR(b0[2][1], 1.0 / 6.0, 1e-6);
  EXPECT_NEAR(bands.mTexCoords[0][2][1], 1.0 / 6.0, 1e-6);
  // Band 3 around the third corner, t2 an eighth of the way along 2-1.
  const auto& b3 = bands.mPoints[3];
  EXPECT_NEAR(b3[0][0], 0.125, 1e-6);
  EXPECT_NEAR(b3[0][1], 0.875, 1e-6);
  EXPECT_NEAR(b3[1][1], 1.0, 1e-6);
  // Band 2's four points are two pairs of equal points.
  const auto& b2 = bands.mPoints[2];
  EXPECT_NEAR(b2[0][0], b2[1][0], 1e-6);
  EXPECT_NEAR(b2[2][1], b2[3][1], 1e-6);

  // Callers pass 3 or 4 corners; anything else is refused, not overrun.
  const double five[15] = {};
  const double fiveI[5] = {0.1, 0.9, 0.1, 0.9, 0.1};
  EXPECT_EQ(CvMangaCutPolygon(s, 5, five, nullptr, fiveI, &bands), -2);
}

// The tone routine draws each band polygon through the renderer it is
// handed: a uniform face is one fan in its band's colour, a face across the
// thresholds one fan per band that has area, textured only when asked.
TEST_F(Manga, TonePolygonsAreFansOfTheRenderer) {
  CvRecordingImp imp;
  const double points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float tex[6] = {0, 0, 1, 0, 0, 1};
  const float colour[4] = {0.5f, 0.2f, 0.9f, 0.7f};
  const double light[3] = {0, 0, 1};
  const double up[9] = {0, 0, 0.5, 0, 0, 0.6, 0, 0, 0.7};  // intensities 0.5 0.6 0.7: band 1
  DrawMangaTonePolygon(imp, 3, points, up, false, tex, colour, light, nullptr, nullptr);
  float band1[4];
  CvMangaBandColour(gCvMangaTone, 1, colour, nullptr, band1);
  EXPECT_EQ(imp.mCalls, (std::vector<std::string>{"DrawColouredFan(3 " + CvRecordingImp::V4(band1) +
                                                  " 0,0,0 1,0,0 0,1,0 untextured)"}));
  imp.Clear();
  const double mixed[9] = {0, 0, 0.3, 0, 0, 0.5, 0, 0, 0.9};
  DrawMangaTonePolygon(imp, 3, points, mixed, true, tex, colour, light, nullptr, nullptr);
  ASSERT_EQ(imp.mCalls.size(), 4u);  // bands 0 to 3; band 2 has four points but draws
  for (const std::string& call : imp.mCalls) {
    EXPECT_EQ(call.rfind("DrawColouredFan(", 0), 0u) << call;
    EXPECT_NE(call.find(" tex)"), std::string::npos) << call;
  }
}

TEST_F(Manga, BandColours) {
  const float c[4] = {0.5f, 0.2f, 0.9f, 0.7f};
  float out[4];
  CvMangaToneState mult;  // factors (0.6, 0.9, 0.9, 0.95)
  CvMangaBandColour(mult, 0, c, nullptr, out);
  EXPECT_NEAR(out[0], 0.3f, 1e-6);
  EXPECT_NEAR(out[2], 0.54f, 1e-6);
  EXPECT_EQ(out[3], 0.7f);

  CvMangaToneState add;
  CvComputeMangaToneLevels(1, 2, 80, 35, 0, &add);  // offsets (-0.75, 0, 0, 0.75)
  CvMangaBandColour(add, 0, c, nullptr, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_NEAR(out[2], 0.15f, 1e-6);
  CvMangaBandColour(add, 3, c, nullptr, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[1], 0.95f, 1e-6);
  CvMangaBandColour(add, 1, c, nullptr, out);
  EXPECT_EQ(out[1], 0.2f);

  CvMShader own;
  own.mOwnToneColours = 1;
  own.mToneDark = {0.1, 0.2, 0.3};
  own.mToneHighlight = {0.9, 0.8, 0.7};
  CvMangaBandColour(add, 0, c, &own, out);
  EXPECT_NEAR(out[2], 0.3f, 1e-6);
  EXPECT_EQ(out[3], 0.7f);
  CvMangaBandColour(add, 3, c, &own, out);
  EXPECT_NEAR(out[0], 0.9f, 1e-6);
  CvMangaBandColour(add, 2, c, &own, out);
  EXPECT_EQ(out[0], 0.5f);
}

TEST_F(Manga, QueuedMangaFaceIsATonePolygonWithLightingOff) {
  CvViewFixture f;
  auto mesh = MakeCommittedMesh(fixtures::Triangle);
  CvMShader* material = mesh->NewShader();
  ASSERT_NE(material, nullptr);
  material->SetDiffuse(0.5, 0.25, 1.0);
  material->mOpacity = 1.0;
  CvMFace* face = mesh->GetFaceList()->First();
  face->mShader = material;
  CvMShader* previous = material;
  const CvDrawContext context{{0.3, 0.3, 10}, {0.3, 0.3, 0}, {0, 0, 0}, {0, 0, 1}};
  f.imp->Clear();
  DrawMeshFaceManga(mesh.get(), &f.view, face, &previous, false, 1, context);
  const auto& calls = f.imp->mCalls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "LightingOff()");
  EXPECT_EQ(calls.back(), "LightingOn()");
  // The material is set again even though the caller's previous one is it.
  EXPECT_EQ(CvRecordingImp::CountStarting(calls, "SetMaterial(ptr null"), 1);
  EXPECT_EQ(CvRecordingImp::CountStarting(calls, "DrawTonePolygon(3 0 0.5,0.25,1,1 ptr)"), 1);

  // The mirrored pass skips a face lying in the centre plane.
  for (CvMVertex* v : *mesh->GetVertexList()) v->mFlags |= kCvVtxCentre;
  f.imp->Clear();
  DrawMeshFaceManga(mesh.get(), &f.view, face, &previous, true, 1, context);
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawTonePolygon("), 0);
  EXPECT_EQ(f.imp->mCalls.back(), "LightingOn()");
  // A hidden face is not drawn either.
  for (CvMVertex* v : *mesh->GetVertexList()) v->mFlags &= ~kCvVtxCentre;
  face->mFaceFlags |= kCvFaceHidden;
  f.imp->Clear();
  DrawMeshFaceManga(mesh.get(), &f.view, face, &previous, false, 1, context);
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawTonePolygon("), 0);
}

// ---------------------------------------------------------------------------
// Strokes

TEST_F(Manga, StrokeHalfWidthTableAndPenStyles) {
  const double widths[][2] = {{0, 0}, {1, 0.25}, {2, 0.5}, {3, 1}, {4, 2}, {5, 3}};
  for (const auto& w : widths) EXPECT_EQ(CvOutlineBaseWidth(w[0]), w[1]) << w[0];

  const CvVec3 vertical{0, 1, 0}, horizontal{1, 0, 0}, slant{0.6, 0.8, 0};
  struct Case {
    int style;
    CvVec3 dir;
    double factor;
  };
  const Case cases[] = {
      {0, vertical, 1.0},   {1, horizontal, 1.0}, {2, vertical, 1.3}, {2, horizontal, 0.3},
      {3, vertical, 0.3},   {3, horizontal, 1.3}, {4, slant, 1.28},   {5, slant, 0.44},
      {9, slant, 0.44},
  };
  for (const Case& c : cases) EXPECT_NEAR(CvOutlinePenFactor(c.style, c.dir), c.factor, 1e-12) << c.style;
}

TEST_F(Manga, StrokeRecordKeepsItsScreenWidth) {
  MangaFixture f;
  f.imp->mPerPixel[0] = 0.01;
  f.imp->mPerPixel[1] = 0.02;
  CvMatrix screen;
  CvMatrixIdentity(&screen);
  const CvVec3 eye{0, 0, 10}, p0{0, 0, 0}, p1{0, 1, 0};
  CvOutlineStroke r;
  ASSERT_TRUE(ComputeOutlineStroke(&f.view, eye, p0, p1, 3.0, screen, false, &r, 1));
  // Offsets across the line and the line of sight: along x.
  ExpectVec(r.mItems[0], 0.01, 0, 0);
  ExpectVec(r.mItems[1], -0.01, 0, 0);
  ExpectVec(r.mItems[2], 0, 1, 0);
  ExpectVec(r.mItems[3], 0, 1, 0);
  ExpectVec(r.mItems[4], -0.02, 1, 0);
  ExpectVec(r.mItems[5], 0.02, 1, 0);
  ExpectVec(r.mItems[6], 0, -1, 0);
  ExpectVec(r.mItems[7], 0, -1, 0);

  struct Case {
    double width;
    bool half;
    int style;
    double scale;
    double h0;
  };
  const Case cases[] = {
      {5, false, 1, 1.0, 0.03}, {5, true, 1, 1.0, 0.015}, {1, false, 0, 2.0, 0.005},
      {3, false, 3, 1.0, 0.003},  // a vertical stroke in style 3
      {3, false, 2, 1.0, 0.013},
  };
  for (const Case& c : cases) {
    f.view.SetLineWidthScale(c.scale);
    ASSERT_TRUE(ComputeOutlineStroke(&f.view, eye, p0, p1, c.width, screen, c.half, &r, c.style));
    EXPECT_NEAR(r.mItems[0].x, c.h0, 1e-12) << c.width << " " << c.half << " " << c.style;
  }
  f.view.SetLineWidthScale(1.0);

  f.imp->mAnswer = false;
  r.mItems[0] = {7, 7, 7};
  EXPECT_FALSE(ComputeOutlineStroke(&f.view, eye, p0, p1, 3.0, screen, false, &r, 1));
  ExpectVec(r.mItems[0], 7, 7, 7);
}

TEST_F(Manga, JointsWeldWedgeOrMerge) {
  const double black[3] = {0, 0, 0};
  struct Case {
    CvVec3 s1;
    int style;
    int triangles;
  };
  // Stroke 0 leaves the vertex along -x; stroke 1 along the case's direction.
  const Case cases[] = {
      {{1, 0, 0}, 1, 0},     // straight on: welded
      {{0, 1, 0}, 1, 1},     // right angle, plain style: a wedge
      {{0, 1, 0}, 2, 0},     // right angle, pen style: merged
      {{0.8, 0.6, 0}, 1, 0}, // a gentle bend: merged
  };
  for (const Case& c : cases) {
    CvViewFixture f;
    CvVec3 a0{0, 0.1, 0}, a1{0, -0.1, 0};
    CvVec3 b0{-0.1 * c.s1.y, 0.1 * c.s1.x, 0}, b1{0.1 * c.s1.y, -0.1 * c.s1.x, 0};
    CvOutlineJointEnd ends[2];
    ends[0] = {{&a0, &a1}, {-1, 0, 0}, {-1, 0, 0}};
    ends[1] = {{&b0, &b1}, c.s1, c.s1};
    const CvVec3 a0Before = a0;
    f.imp->Clear();
    JoinOutlineStrokes(&f.view, black, 2, ends, c.style);
    SCOPED_TRACE(testing::Message() << c.s1.x << "," << c.s1.y << " style " << c.style);
    EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawTrianglePlain("), c.triangles);
    if (c.triangles > 0) {
      ExpectVec(a0, a0Before.x, a0Before.y, a0Before.z);
    } else {
      // Every side point now shares its place with one of the other stroke.
      const bool a0Shared = (a0.x == b0.x && a0.y == b0.y) || (a0.x == b1.x && a0.y == b1.y);
      const bool a1Shared = (a1.x == b0.x && a1.y == b0.y) || (a1.x == b1.x && a1.y == b1.y);
      EXPECT_TRUE(a0Shared);
      EXPECT_TRUE(a1Shared);
    }
  }
}

TEST_F(Manga, JointOfOtherThanTwoStrokesIsAnInternalFailure) {
  CvViewFixture f;
  const double black[3] = {0, 0, 0};
  CvVec3 p[4] = {};
  CvOutlineJointEnd ends[2];
  ends[0] = {{&p[0], &p[1]}, {1, 0, 0}, {1, 0, 0}};
  ends[1] = {{&p[2], &p[3]}, {0, 1, 0}, {0, 1, 0}};
  EXPECT_DEATH(JoinOutlineStrokes(&f.view, black, 3, ends, 1), "");
}

TEST_F(Manga, RidgeStrokesAreRoofsOfFourQuads) {
  CvViewFixture f;
  const double red[3] = {1, 0, 0};
  const CvVec3 p0{0, 0.1, 0}, p1{0, -0.1, 0}, p2{1, -0.1, 0}, p3{1, 0.1, 0}, eyeDir{0, 0, -1};
  DrawOutlineStroke(&f.view, red, false, p0, p1, p2, p3, eyeDir);
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawQuadPlain("), 1);
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "SetColor(1 0 0)"), 1);
  f.imp->Clear();
  DrawOutlineStroke(&f.view, red, true, p0, p1, p2, p3, eyeDir);
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawQuadPlain("), 4);
  // The roof's ridge stands half the width towards the eye.
  EXPECT_EQ(f.imp->mCalls[1], "DrawQuadPlain(0,0.1,0 1,0.1,0 1,0,0.1 0,0,0.1)");
}

class MangaOutlines : public Manga {
 protected:
  std::unique_ptr<CvMMeshObj> Make(Fixture (*build)(MeshSink&)) {
    auto mesh = MakeCommittedMesh(build);
    for (CvMLine* l : *mesh->mLines) l->mFlags = (l->mFlags & ~0x00ff0000u) | (3u << 16);
    return mesh;
  }
  MangaFixture f;
  CvDrawContext context{{0.3, 0.3, 10}, {0.3, 0.3, 0}, {0, 0, 0}, {0, 0, 1}};
};

TEST_F(MangaOutlines, BorderStrokesJointsAndRendererState) {
  auto mesh = Make(fixtures::Triangle);
  std::vector<int64_t> marks;
  for (CvMLine* l : *mesh->mLines) {
    l->mMark = 4242;
    marks.push_back(l->mMark);
  }
  f.view.mMangaOutlineStyle = 1;
  f.imp->Clear();
  mesh->DrawMangaOutlines(&f.view, context);
  const auto& calls = f.imp->mCalls;
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[0], "SetRenderMode(0)");
  EXPECT_EQ(calls[1], "LightingOff()");
  EXPECT_EQ(calls[2], "SetPolygonOffset(0)");
  EXPECT_EQ(calls[calls.size() - 3], "LineWidth(1)");
  EXPECT_EQ(calls[calls.size() - 2], "SetPolygonOffset(1)");
  EXPECT_EQ(calls.back(), "LightingOn()");
  // Three border lines, each a ridge of four quads; every corner of the
  // triangle (cosines 0 and 0.7 between the strokes leaving it) gets a
  // wedge in the plain style.
  EXPECT_EQ(f.imp->mMeasured, 3);
  EXPECT_EQ(CvRecordingImp::CountStarting(calls, "DrawQuadPlain("), 12);
  EXPECT_EQ(CvRecordingImp::CountStarting(calls, "DrawTrianglePlain("), 3);
  // In a pen style the corners are merged instead.
  f.view.mMangaOutlineStyle = 3;
  f.imp->Clear();
  mesh->DrawMangaOutlines(&f.view, context);
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawTrianglePlain("), 0);
  // The pass leaves the lines' marks as they were.
  int i = 0;
  for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mMark, marks[i++]);
}

TEST_F(MangaOutlines, WhichLinesGetStrokes) {
  struct Case {
    const char* what;
    uint32_t diagonalFlags;  // set on the shared line
    int width;               // of the shared line
    int hiddenBorder;        // border lines hidden by the Hide command
    int strokes;
  };
  const Case cases[] = {
      {"smooth line between faces facing the camera", 0, 3, 0, 4},
      {"sharp line there: a ridge", kCvLineSharp, 3, 0, 5},
      {"sharp but released (0x100)", kCvLineSharp | kCvLineGrowMark, 3, 0, 4},
      {"sharp of width 0", kCvLineSharp, 0, 0, 4},
      {"hidden border lines", 0, 3, 2, 2},
  };
  for (const Case& c : cases) {
    auto mesh = Make(fixtures::TwoTriangles);
    int hidden = c.hiddenBorder;
    for (CvMLine* l : *mesh->mLines) {
      const bool shared = l->mFaceA != nullptr && l->mFaceB != nullptr;
      if (shared) {
        l->mFlags = (l->mFlags & ~0x00ff0000u) | (static_cast<uint32_t>(c.width) << 16) | c.diagonalFlags;
      } else if (hidden > 0) {
        l->mFlags |= kCvLineHidden;
        --hidden;
      }
    }
    f.imp->mMeasured = 0;
    mesh->DrawMangaOutlines(&f.view, context);
    EXPECT_EQ(f.imp->mMeasured, c.strokes) << c.what;
  }
}

TEST_F(MangaOutlines, UniformWidthAndColourOfTheView) {
  auto mesh = Make(fixtures::Triangle);
  f.view.SetUniformLineWidthOn(true);
  f.view.SetUniformLineWidth(0);
  mesh->DrawMangaOutlines(&f.view, context);
  // Width 0 counts only on the line itself: the uniform 0 gives strokes of
  // no width, still measured and drawn.
  EXPECT_EQ(f.imp->mMeasured, 3);
  f.view.SetUniformLineWidth(5);
  f.view.SetUniformLineColourOn(true);
  f.view.SetUniformLineColour(CvRgb(255, 0, 51));
  f.imp->Clear();
  mesh->DrawMangaOutlines(&f.view, context);
  EXPECT_GE(CvRecordingImp::CountStarting(f.imp->mCalls, "SetColor(1 0 0.2)"), 3);
}

TEST_F(MangaOutlines, MirroredDisplayMeasuresTheMirroredObject) {
  auto mesh = Make(fixtures::Triangle);
  mesh->mTransform.m[12] = 2.0;
  mesh->DrawMangaOutlines(&f.view, context);
  const CvMatrix plain = f.imp->mLastScreen;
  prefs.mIsSymm = 1;
  mesh->DrawMangaOutlines(&f.view, context);
  const CvMatrix mirrored = f.imp->mLastScreen;
  // x of the object is negated before the object's own transform.
  for (int k : {0, 1, 2, 3}) EXPECT_DOUBLE_EQ(mirrored.m[k], -plain.m[k]);
  for (int k = 4; k < 16; ++k) EXPECT_DOUBLE_EQ(mirrored.m[k], plain.m[k]);
}

// ---------------------------------------------------------------------------
// A headless manga frame

CvMMeshObj* gMangaMesh = nullptr;

struct Rgb {
  int r, g, b;
};

class MangaFrame : public Manga {
 protected:
  void SetUp() override {
    Manga::SetUp();
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
    view->SetBackgroundColour(255, 255, 255);
    scene.mDraw = [](CvObjectView* v) {
      CvDrawContext c;
      static_cast<CvQView*>(v)->GetEyeAndTarget(&c.mEye, &c.mTarget);
      gMangaMesh->Render(v, c);
    };
  }
  void TearDown() override {
    view.reset();
    gMangaMesh = nullptr;
    Manga::TearDown();
  }
  const CvImage* Frame() { return DrawAndCaptureFrame(*view, rect, scene); }
  Rgb Probe(const CvImage& frame, const CvVec3& world) {
    CvVec3 s;
    view->ProjectPoint(world, &s);
    const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    const uint8_t* p = testsupport::PixelFromTop(frame, x, y);
    return {p[0], p[1], p[2]};
  }

  CvRect rect{0, 0, 96, 96};
  std::unique_ptr<CvQView> view;
  CvFakeScene scene;
};

TEST_F(MangaFrame, FlatToneInsideInkOnTheBorder) {
  auto mesh = MakeCommittedMesh(fixtures::Triangle);
  gMangaMesh = mesh.get();
  CvMShader* material = mesh->NewShader();
  ASSERT_NE(material, nullptr);
  material->SetDiffuse(0.2, 0.6, 0.4);
  material->mOpacity = 1.0;
  for (CvMFace* face : *mesh->GetFaceList()) face->mShader = material;
  for (CvMLine* l : *mesh->mLines) {
    l->mFlags = (l->mFlags & ~0x00ff0000u) | (5u << 16);
    l->mColor[0] = l->mColor[1] = l->mColor[2] = 0;
  }
  view->SetTarget({0.3, 0.3, 0});
  view->SetAngles(0, 0, 0);
  view->SetDistance(3.0);
  view->SetDisplayMode(6);
  view->mMangaToneOn = 1;
  view->mMangaToneStyle = 4;  // one band, drawn in the face colour itself
  view->mMangaOutlineStyle = 2;
  const CvImage* frame = Frame();
  ASSERT_NE(frame, nullptr);
  const Rgb inside = Probe(*frame, {0.25, 0.25, 0});
  EXPECT_NEAR(inside.r, 51, 3);
  EXPECT_NEAR(inside.g, 153, 3);
  EXPECT_NEAR(inside.b, 102, 3);
  // The hypotenuse carries a black stroke; outside is the background.
  const Rgb ink = Probe(*frame, {0.5, 0.5, 0});
  EXPECT_LT(ink.r + ink.g + ink.b, 60);
  const Rgb outside = Probe(*frame, {0.9, 0.9, 0});
  EXPECT_EQ(outside.r + outside.g + outside.b, 3 * 255);

  // Multiplicative tones: the face takes its band's factor, the band of
  // its normal against the cartoon light.
  view->mMangaToneOn = 0;
  view->mMangaToneStyle = 2;
  view->mMangaOutlineStyle = 0;
  frame = Frame();
  ASSERT_NE(frame, nullptr);
  const CvVec3 light = view->GetCartoonLightDir();
  const int band = CvMangaBand(gCvMangaTone, std::fabs(light.z));
  const float c[4] = {0.2f, 0.6f, 0.4f, 1.0f};
  float expected[4];
  CvMangaBandColour(gCvMangaTone, band, c, nullptr, expected);
  const Rgb toned = Probe(*frame, {0.25, 0.25, 0});
  EXPECT_NEAR(toned.r, expected[0] * 255, 3) << "band " << band;
  EXPECT_NEAR(toned.g, expected[1] * 255, 3);
  EXPECT_NEAR(toned.b, expected[2] * 255, 3);
}

}  // namespace manga_test
