// The body wizard's last steps on a bound tube around one upright bone: the
// outline fit onto traced face-less lines (body and hair), the smoothing of
// the fitted skin, the profile scaling across the view and the back hair
// mirrored from the front.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/CvMWalk.h"
#include "tests/anim/HumanBodySupport.h"

namespace body_final_test {

using humanbody::Colour;

constexpr int kSegments = 12;
constexpr int kRings = 5;
constexpr double kPi = 3.14159265358979323846;

// One bone from (0, 0, 0) to (0, 4, 0) and a skin: a tube of radius 1 of
// five rings (y = 0.5 .. 3.5) and twelve columns, column 0 at +x, column 3
// at +z; its faces turn outwards. The bone frame is the skin's frame.
class BodyFinal : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    traced.clear();
    group = std::make_unique<CvMGroupObj>();
    bone = humanbody::AddUprightBone(group.get());
    skin = new CvMMeshObj();
    group->AddChild(skin);
    material = skin->NewShader();
    material->mDiffuse = {0.85, 0.7, 0.6};
  }
  void TearDown() override { CvClearError(); }

  void MakeTube(double noise = 0.0) {
    for (int r = 0; r < kRings; ++r) {
      for (int s = 0; s < kSegments; ++s) {
        const double a = 2 * kPi * s / kSegments;
        // A fixed pattern of bumps on the inner rings.
        const double radius = 1.0 + ((r > 0 && r < kRings - 1) ? noise * (((r * 7 + s * 5) % 3) - 1) : 0.0);
        tube[r][s] = skin->NewVertexAt({radius * std::cos(a), 0.5 + 0.75 * r, radius * std::sin(a)});
      }
    }
    for (int r = 0; r + 1 < kRings; ++r) {
      for (int s = 0; s < kSegments; ++s) {
        CvMVertex* a = tube[r][s];
        CvMVertex* b = tube[r][(s + 1) % kSegments];
        CvMVertex* c = tube[r + 1][(s + 1) % kSegments];
        CvMVertex* d = tube[r + 1][s];
        ASSERT_NE(skin->NewFaceFromVertices(a, c, b, material), nullptr);
        ASSERT_NE(skin->NewFaceFromVertices(a, d, c, material), nullptr);
      }
    }
  }
  // A face-less polyline at x from y = 0 to 4, in the colour given.
  void Trace(double x, uint8_t r, uint8_t g, uint8_t b) {
    CvMVertex* last = nullptr;
    for (int i = 0; i <= 4; ++i) {
      CvMVertex* v = skin->NewVertexAt({x, static_cast<double>(i), 0});
      traced.push_back(v);
      if (last != nullptr) Colour(skin->ConnectVertices(last, v), r, g, b);
      last = v;
    }
  }
  void Bind() {
    for (CvMVertex* v : *skin->GetVertexList()) v->UpdateNormal();
    humanbody::BindToSkin(bone);
    bone->NumberSkinVertices();
    ASSERT_FALSE(CvFailed());
    for (CvMVertex* v : *skin->GetVertexList()) ASSERT_GT(bone->GetSkinBinding(v)->mLive.mCount, 0);
  }
  std::vector<CvVec3> Positions() {
    std::vector<CvVec3> out;
    for (CvMVertex* v : *skin->GetVertexList()) out.push_back(v->mPos);
    return out;
  }
  // The mean distance of the silhouette columns (0 and 6) from the traced
  // lines at x = +-1.5.
  double SilhouetteGap() {
    double sum = 0.0;
    for (int r = 0; r < kRings; ++r) sum += std::fabs(tube[r][0]->mPos.x - 1.5) + std::fabs(tube[r][6]->mPos.x + 1.5);
    return sum / (2 * kRings);
  }
  // Sum over the inner vertices of the distance to the mean of the
  // neighbours.
  double Roughness() {
    double sum = 0.0;
    for (int r = 1; r + 1 < kRings; ++r) {
      for (int s = 0; s < kSegments; ++s) {
        CvMVertex* v = tube[r][s];
        CvVec3 mean{0, 0, 0};
        int n = 0;
        for (CvMLine* l : CvMLinesAround(v)) {
          const CvVec3& p = l->OtherEnd(v)->mPos;
          mean = {mean.x + p.x, mean.y + p.y, mean.z + p.z};
          ++n;
        }
        sum += std::sqrt(std::pow(v->mPos.x - mean.x / n, 2) + std::pow(v->mPos.y - mean.y / n, 2) +
                         std::pow(v->mPos.z - mean.z / n, 2));
      }
    }
    return sum;
  }

  std::unique_ptr<CvMGroupObj> group;
  CvMBoneObj* bone = nullptr;
  CvMMeshObj* skin = nullptr;
  CvMShader* material = nullptr;
  CvMVertex* tube[kRings][kSegments] = {};
  std::vector<CvMVertex*> traced;
};

TEST_F(BodyFinal, TheOutlineFitMovesTheSilhouetteOntoTheTracedLinesOfItsRegion) {
  struct Case {
    const char* name;
    bool hairFaces;
    uint8_t colour[3];  // of the traced lines
    bool fitHair;       // FitHairOutline, else FitBodyOutline
    bool moves;
  };
  const Case cases[] = {
      {"body lines, body fit", false, {0, 0, 0}, false, true},
      {"body lines, hair fit", false, {0, 0, 0}, true, false},
      {"hair lines on hair, hair fit", true, {0, 255, 255}, true, true},
      {"hair lines on hair, body fit", true, {0, 255, 255}, false, false},
      {"hair lines on the body, body fit", false, {255, 255, 0}, false, false},
      {"blue lines, body fit", false, {0, 0, 255}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.hairFaces) material->mDiffuse = {0.9, 0.1, 0.1};
    MakeTube();
    Trace(1.5, c.colour[0], c.colour[1], c.colour[2]);
    Trace(-1.5, c.colour[0], c.colour[1], c.colour[2]);
    Bind();
    const double before = SilhouetteGap();
    const int count = skin->GetVertexList()->CountElements();
    const CvVec3 side = tube[2][3]->mPos;  // column 3 faces the viewer
    if (c.fitHair) {
      bone->FitHairOutline(nullptr);
    } else {
      bone->FitBodyOutline(nullptr);
    }
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(skin->GetVertexList()->CountElements(), count);
    if (!c.moves) {
      EXPECT_DOUBLE_EQ(SilhouetteGap(), before);
      continue;
    }
    EXPECT_NEAR(before, 0.5, 1e-12);
    EXPECT_LT(SilhouetteGap(), 1e-9);
    // The neighbours follow part of the way, the front stays, the traced
    // lines stay, and the fitted shape is the new rest shape.
    EXPECT_GT(tube[2][1]->mPos.x, std::cos(2 * kPi / kSegments) + 0.05);
    EXPECT_NEAR(tube[2][3]->mPos.x, side.x, 1e-12);
    for (size_t i = 0; i < traced.size(); ++i) EXPECT_NEAR(std::fabs(traced[i]->mPos.x), 1.5, 1e-12);
    const CvVec3 rest = bone->GetSkinRestPosition(tube[2][0]);
    EXPECT_NEAR(rest.x, tube[2][0]->mPos.x, 1e-12);
    TearDown();
  }
}

TEST_F(BodyFinal, AFigureWithoutTracedLinesOrWithoutHairIsLeftAsItIs) {
  MakeTube();
  Bind();
  const std::vector<CvVec3> before = Positions();
  bone->FitHairOutline(nullptr);
  bone->FitBodyOutline(nullptr);
  bone->BuildBackHair(nullptr, humanbody::Identity());
  ASSERT_FALSE(CvFailed());
  const std::vector<CvVec3> after = Positions();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].x, before[i].x) << i;
}

TEST_F(BodyFinal, SmoothingKeepsTheVerticesAndTheSizeAndLessensTheBumps) {
  MakeTube(0.15);
  Trace(1.5, 0, 0, 0);
  Bind();
  const int count = skin->GetVertexList()->CountElements();
  const double rough = Roughness();
  const CvVec3 end = tube[0][2]->mPos;
  double radius = 0.0;
  for (int s = 0; s < kSegments; ++s) radius += std::hypot(tube[2][s]->mPos.x, tube[2][s]->mPos.z);
  bone->SmoothFittedSkin(nullptr);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(skin->GetVertexList()->CountElements(), count);
  EXPECT_LT(Roughness(), 0.8 * rough);
  double after = 0.0;
  for (int s = 0; s < kSegments; ++s) after += std::hypot(tube[2][s]->mPos.x, tube[2][s]->mPos.z);
  EXPECT_NEAR(after / radius, 1.0, 0.05);
  // The open ends and the face-less traced line stay.
  EXPECT_EQ(tube[0][2]->mPos.y, end.y);
  EXPECT_EQ(tube[0][2]->mPos.x, end.x);
  for (CvMVertex* v : traced) EXPECT_EQ(v->mPos.x, 1.5);
  const CvVec3 rest = bone->GetSkinRestPosition(tube[2][1]);
  EXPECT_NEAR(rest.x, tube[2][1]->mPos.x, 1e-12);
}

TEST_F(BodyFinal, ProfileScalingActsAcrossTheViewAndItsInverseGivesTheShapeBack) {
  MakeTube();
  Bind();
  const CvVec3 vd{0, 0, -1};
  struct Case {
    double factor;
  };
  for (const Case& c : {Case{0.8}, Case{0.5}, Case{1.6}}) {
    SCOPED_TRACE(c.factor);
    const std::vector<CvVec3> before = Positions();
    std::vector<CvVec3> rest;
    for (CvMVertex* v : *skin->GetVertexList()) rest.push_back(bone->GetSkinRestPosition(v));
    bone->ScaleBodyProfilesAlong(vd, c.factor);
    ASSERT_FALSE(CvFailed());
    // Across the view (x) by the factor; the depth along the view stays.
    EXPECT_NEAR(tube[2][0]->mPos.x, c.factor, 1e-12);
    EXPECT_NEAR(tube[2][3]->mPos.z, 1.0, 1e-12);
    EXPECT_NEAR(bone->GetSkinRestPosition(tube[2][0]).x, c.factor, 1e-12);
    bone->ScaleBodyProfilesAlong(vd, 1.0 / c.factor);
    ASSERT_FALSE(CvFailed());
    const std::vector<CvVec3> after = Positions();
    int i = 0;
    for (CvMVertex* v : *skin->GetVertexList()) {
      EXPECT_NEAR(after[i].x, before[i].x, 1e-12);
      EXPECT_NEAR(after[i].y, before[i].y, 1e-12);
      EXPECT_NEAR(after[i].z, before[i].z, 1e-12);
      EXPECT_NEAR(bone->GetSkinRestPosition(v).x, rest[i].x, 1e-12);
      ++i;
    }
  }
  // A factor that is no size is refused.
  bone->ScaleBodyProfilesAlong(vd, 0.0);
  EXPECT_TRUE(CvFailed());
  CvClearError();
  EXPECT_NEAR(tube[2][0]->mPos.x, 1.0, 1e-12);
}

TEST_F(BodyFinal, TheBackHairMirrorsTheFrontBehindTheFigureOnce) {
  // A red quad in front of the bone (z = 1), turned to the viewer, with
  // texture coordinates; a grey triangle beside it is no hair.
  material->mDiffuse = {0.9, 0.1, 0.1};
  CvMVertex* q[4] = {skin->NewVertexAt({-0.5, 1.5, 1}), skin->NewVertexAt({0.5, 1.5, 1}),
                     skin->NewVertexAt({0.5, 2.5, 1}), skin->NewVertexAt({-0.5, 2.5, 1})};
  CvMFace* f1 = skin->NewFaceFromVertices(q[0], q[1], q[2], material);
  CvMFace* f2 = skin->NewFaceFromVertices(q[0], q[2], q[3], material);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  const double uv1[6] = {0, 0, 1, 0, 1, 1};
  const double uv2[6] = {0, 0, 1, 1, 0, 1};
  ASSERT_TRUE(f1->SetCornerUVs(uv1));
  ASSERT_TRUE(f2->SetCornerUVs(uv2));
  CvMShader* grey = skin->NewShader();
  grey->mDiffuse = {0.5, 0.5, 0.5};
  ASSERT_NE(skin->NewFaceFromVertices(skin->NewVertexAt({1, 1, 1}), skin->NewVertexAt({1.5, 1, 1}),
                                      skin->NewVertexAt({1.5, 1.5, 1}), grey),
            nullptr);
  Bind();
  const int vertices = skin->GetVertexList()->CountElements();
  const int faces = skin->GetFaceList()->CountElements();
  // The eye looks along -z.
  bone->BuildBackHair(nullptr, humanbody::Identity());
  ASSERT_FALSE(CvFailed());
  ASSERT_EQ(skin->GetVertexList()->CountElements(), vertices + 4);
  ASSERT_EQ(skin->GetFaceList()->CountElements(), faces + 2);
  int backFaces = 0;
  for (CvMFace* f : *skin->GetFaceList()) {
    CvMVertex* c[3];
    f->GetCorners(c);
    if (c[0]->mPos.z > -0.5) continue;
    ++backFaces;
    EXPECT_LT(f->GetNormal().z, 0.0);  // turned away from the viewer
    EXPECT_EQ(f->mShader, material);
    // Each corner shows the picture where its front twin does.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c[i]->mPos.z, -1.0, 1e-12);
      const double u = f->mCornerUV->mUV[i][0], v = f->mCornerUV->mUV[i][1];
      EXPECT_NEAR(u, c[i]->mPos.x + 0.5, 1e-12);
      EXPECT_NEAR(v, c[i]->mPos.y - 1.5, 1e-12);
    }
  }
  EXPECT_EQ(backFaces, 2);
  // The new vertices are bound like their front twins.
  CvArray<CvMBoneRecord>* records = bone->GetBones();
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(bone->GetBindings()->mCount, vertices + 4);
  for (CvMVertex* v : *skin->GetVertexList()) EXPECT_GT(bone->GetSkinBinding(v)->mLive.mCount, 0);
  // Built once.
  bone->BuildBackHair(nullptr, humanbody::Identity());
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(skin->GetVertexList()->CountElements(), vertices + 4);
  EXPECT_EQ(skin->GetFaceList()->CountElements(), faces + 2);
}

// The last steps on our human template, which carries traced hair and
// body outlines: each fit moves the skin towards its lines, the smoothing
// keeps it whole and bound, and the profiles narrowed and widened again
// give its shape back.
TEST(BodyFinalTemplate, TheLastStepsKeepTheTemplateWhole) {
  CvClearError();
  CvMDocObj doc;
  CvMBoneObj* bone = humanbody::ReadBodyDocument(MORVEX_BODY_TEMPLATE, doc);
  ASSERT_NE(bone, nullptr);
  CvMMeshObj* skin = nullptr;
  for (CvMObject* child : bone->GetParent()->mChildren) {
    if (!child->IsBoneObj()) skin = static_cast<CvMMeshObj*>(child);
  }
  ASSERT_NE(skin, nullptr);
  auto positions = [&] {
    std::vector<CvVec3> out;
    for (CvMVertex* v : *skin->GetVertexList()) out.push_back(v->mPos);
    return out;
  };
  auto expectSame = [](const std::vector<CvVec3>& a, const std::vector<CvVec3>& b, double tol) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].x, b[i].x, tol) << i;
      EXPECT_NEAR(a[i].y, b[i].y, tol) << i;
      EXPECT_NEAR(a[i].z, b[i].z, tol) << i;
    }
  };
  auto moved = [](const std::vector<CvVec3>& a, const std::vector<CvVec3>& b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      d += std::fabs(a[i].x - b[i].x) + std::fabs(a[i].y - b[i].y) + std::fabs(a[i].z - b[i].z);
    return d;
  };
  const std::vector<CvVec3> start = positions();
  bone->FitHairOutline(&doc);
  ASSERT_FALSE(CvFailed());
  const std::vector<CvVec3> hair = positions();
  bone->FitBodyOutline(&doc);
  ASSERT_FALSE(CvFailed());
  ASSERT_EQ(positions().size(), start.size());
  EXPECT_GT(moved(start, hair), 1e-3);
  EXPECT_GT(moved(hair, positions()), 1e-3);

  bone->SmoothFittedSkin(&doc);
  ASSERT_FALSE(CvFailed());
  const std::vector<CvVec3> smooth = positions();
  ASSERT_EQ(smooth.size(), start.size());
  EXPECT_TRUE(bone->IsBound());
  EXPECT_EQ(bone->GetBindings()->mCount, static_cast<int>(start.size()));
  double lowest = 1e300, highest = -1e300;
  for (const CvVec3& p : smooth) {
    lowest = std::min(lowest, p.y);
    highest = std::max(highest, p.y);
  }
  // From the foot of the traced leg lines (0.05) to the top of the hair
  // cap (1.82).
  EXPECT_NEAR(highest - lowest, 1.77, 0.05);

  bone->ScaleBodyProfilesAlong(CvVec3{0, 0, -1}, 0.8);
  ASSERT_FALSE(CvFailed());
  double narrow = 0.0, wide = 0.0;
  const std::vector<CvVec3> scaled = positions();
  for (size_t i = 0; i < smooth.size(); ++i) {
    narrow = std::max(narrow, std::fabs(scaled[i].x));
    wide = std::max(wide, std::fabs(smooth[i].x));
  }
  EXPECT_LT(narrow, wide);
  bone->ScaleBodyProfilesAlong(CvVec3{0, 0, -1}, 1.25);
  ASSERT_FALSE(CvFailed());
  expectSame(positions(), smooth, 1e-9);
}

}  // namespace body_final_test
