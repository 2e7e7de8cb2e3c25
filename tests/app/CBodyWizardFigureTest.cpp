// The wizard from start to finished figure, once per body template: the
// figure looks like a body, its face parts, hair and traced lines stand where
// the points put them, and its skin is bound as the distances say.
#include <gtest/gtest.h>

#include "BodyWizardTestSupport.h"

namespace body_wizard_figure_test {

using namespace bodywizardtest;

// ---------------------------------------------------------------------------
// The wizard from start to finished figure, once per body template

// The part of the figure a skin vertex belongs to, by the bone that moves it
// most: 0 head, 1 right arm, 2 left arm, 3 right leg, 4 left leg, -1 trunk.
int PartOf(CvMBoneObj* bone, const CvMSkinBinding* b) {
  if (b == nullptr || b->mLive.mCount <= 0) return -1;
  int best = 0;
  for (int i = 1; i < b->mLive.mCount; ++i) best = b->mLive.mWeight[i] > b->mLive.mWeight[best] ? i : best;
  const CvMLine* line = (*bone->GetBones())[b->mLive.mBone[best]].mLine;
  auto has = [&](std::initializer_list<CvHumanJoint> joints) {
    for (CvHumanJoint j : joints) {
      if (line != nullptr && line->HasEnd(bone->mHumanJoints[j])) return true;
    }
    return false;
  };
  if (has({kHjHeadTop})) return 0;
  if (has({kHjRightElbow, kHjRightWrist, kHjRightHand})) return 1;
  if (has({kHjLeftElbow, kHjLeftWrist, kHjLeftHand})) return 2;
  if (has({kHjRightKnee, kHjRightAnkle, kHjRightToe})) return 3;
  if (has({kHjLeftKnee, kHjLeftAnkle, kHjLeftToe})) return 4;
  return -1;
}

// Every skin vertex of the figure in the bone frame, with its part.
struct FigurePoint {
  CvVec3 at;
  int part;
  bool surface;  // a corner of a face, not a vertex of lines alone
};
// Each skin vertex of the figure with its place in the bone frame.
void ForEachSkinVertex(CvMBoneObj* bone, const std::function<void(CvMVertex*, const CvVec3&)>& visit) {
  CvArray<CvMSkinEntry> skins(8);
  if (!bone->CollectSkins(skins)) return;
  bone->NumberSkinVertices();
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toBone;
    bone->SkinToRest(s, &toBone);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      CvVec3 p;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      visit(v, p);
    }
  }
}

std::vector<FigurePoint> FigurePoints(CvMBoneObj* bone) {
  std::vector<FigurePoint> out;
  ForEachSkinVertex(bone, [&](CvMVertex* v, const CvVec3& p) {
    bool surface = false;
    for (CvMLine* l : CvMLinesAround(v)) surface = surface || l->mFaceA != nullptr || l->mFaceB != nullptr;
    out.push_back({p, PartOf(bone, bone->GetSkinBinding(v)), surface});
  });
  return out;
}

struct Bounds {
  CvVec3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL};
  CvVec3 hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  int count = 0;
  void Add(const CvVec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    ++count;
  }
};

// The figure looks like a body: each limb on its own side, reaching its end
// point and no further, each leg with a knee as wide as its points, and the
// head ending at the head top. The surface is measured: the traced outlines
// are lines alone, and those beside the head are bound to the nearest bone
// that is not the red head bone (which takes only its own regions).
void ExpectBodyShape(CvMBoneObj* bone) {
  auto F = [bone](int kind) { return bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]]; };
  const double h = F(1).y - 0.5 * (F(35).y + F(36).y);
  const double m = 0.05 * h;
  Bounds part[5];
  Bounds all;
  std::vector<FigurePoint> points = FigurePoints(bone);
  for (const FigurePoint& p : points) {
    if (!p.surface) continue;
    all.Add(p.at);
    if (p.part >= 0) part[p.part].Add(p.at);
  }
  for (int i = 0; i < 5; ++i) ASSERT_GT(part[i].count, 0) << "part " << i;
  // The head: nothing stands above its top, it stays between the ears.
  EXPECT_LE(all.hi.y, F(1).y + m);
  EXPECT_LE(part[0].hi.x, F(2).x + m);
  EXPECT_GE(part[0].lo.x, F(3).x - m);
  // The arms: on their own sides, out to the hand tips, at shoulder height.
  EXPECT_GT(part[1].lo.x, 0.0);
  EXPECT_NEAR(part[1].hi.x, F(10).x, 2 * m);
  EXPECT_LT(part[2].hi.x, 0.0);
  EXPECT_NEAR(part[2].lo.x, F(11).x, 2 * m);
  for (int side : {1, 2}) {
    EXPECT_GT(part[side].lo.y, F(side == 1 ? 13 : 15).y - 2 * m);
    EXPECT_LT(part[side].hi.y, F(side == 1 ? 12 : 14).y + 2 * m);
  }
  // The legs: apart (each on its side of the crotch), down to the toes,
  // each about as wide as its knee points and as deep as it is wide.
  EXPECT_GT(part[3].lo.x, F(26).x - m);
  EXPECT_LT(part[4].hi.x, F(26).x + m);
  for (int side : {3, 4}) {
    const int outer = side == 3 ? 27 : 29;
    const double knee = std::fabs(F(outer).x - F(outer + 1).x);
    EXPECT_NEAR(part[side].lo.y, F(side == 3 ? 35 : 36).y, 2 * m) << side;
    EXPECT_GT(part[side].hi.x - part[side].lo.x, 0.6 * knee) << side;
    EXPECT_GT(part[side].hi.z - part[side].lo.z, 0.6 * knee) << side;
    EXPECT_LT(part[side].hi.x - part[side].lo.x, 3.0 * knee) << side;
  }
}

// The planar distance from the centre of the face part of `kind` to its
// point.
double FacePartOff(CvMBoneObj* bone, CvMDocObj* scene, int kind) {
  CvVec3 c;
  if (!humanbody::OutlineCentre(bone, scene, kind, &c)) return HUGE_VAL;
  const CvVec3& f = bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]];
  return std::hypot(c.x - f.x, c.y - f.y);
}

// Each face part (eyes, nose, mouth) pushed off its point and stretched,
// taken as the rest shape: only a fit back onto the points in the shapes
// the points page stored puts them back.
void SpoilFaceParts(CvMBoneObj* bone, CvMDocObj* scene) {
  for (int kind = 4; kind <= 7; ++kind) {
    CvMatrix toBone, toMesh;
    const std::vector<CvMVertex*> part = FeatureGroup(bone, scene, kind, &toBone);
    ASSERT_FALSE(part.empty()) << kind;
    CvMatrixInverse(&toBone, &toMesh);
    CvVec3 c{};
    for (CvMVertex* v : part) {
      CvVec3 p;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      c = {c.x + p.x / part.size(), c.y + p.y / part.size(), c.z + p.z / part.size()};
    }
    for (CvMVertex* v : part) {
      CvVec3 p, q;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      p = {c.x + 1.5 * (p.x - c.x) + 0.02, c.y + 1.5 * (p.y - c.y) - 0.015, p.z};
      CvMatrixTransformPoint(&toMesh, &p, &q);
      v->SetRingPosition(q);
    }
  }
  bone->PrepareSkin(false);
}

// The face parts stand on their points (the mouth between its corners) in
// the shapes the points page stored, each about the centre of its box.
void ExpectFacePartsOnTheirPoints(CvMBoneObj* bone, CvMDocObj* scene) {
  auto F = [bone](int kind) { return bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]]; };
  for (int kind = 4; kind <= 7; ++kind) {
    SCOPED_TRACE(kind);
    CvMatrix toBone;
    const std::vector<CvMVertex*> part = FeatureGroup(bone, scene, kind, &toBone);
    const CvArray<CvVec3>& shape = bone->mFacePartShapes[kind - 4];
    ASSERT_EQ(static_cast<int>(part.size()), shape.mCount);
    Bounds box;
    std::vector<CvVec3> at;
    for (CvMVertex* v : part) {
      CvVec3 p;
      CvMatrixTransformPoint(&toBone, &v->mPos, &p);
      at.push_back(p);
      box.Add(p);
    }
    const CvVec3 c{0.5 * (box.lo.x + box.hi.x), 0.5 * (box.lo.y + box.hi.y), 0.5 * (box.lo.z + box.hi.z)};
    const CvVec3 aim = kind == 7 ? CvVec3{0.5 * (F(7).x + F(8).x), 0.5 * (F(7).y + F(8).y), 0} : F(kind);
    EXPECT_NEAR(c.x, aim.x, 1e-6);
    EXPECT_NEAR(c.y, aim.y, 1e-6);
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_NEAR(at[i].x - c.x, shape[static_cast<int>(i)].x, 1e-6) << i;
      EXPECT_NEAR(at[i].y - c.y, shape[static_cast<int>(i)].y, 1e-6) << i;
      EXPECT_NEAR(at[i].z - c.z, shape[static_cast<int>(i)].z, 1e-6) << i;
    }
  }
}

// The hair tip's weights spoilt (they no longer add up to one): only
// binding the group again where it lies makes them whole.
std::vector<CvMVertex*> SpoilHairTipBinding(CvMBoneObj* bone, CvMDocObj* scene) {
  CvMatrix toBone;
  const std::vector<CvMVertex*> tip = FeatureGroup(bone, scene, kFkHairTip, &toBone);
  for (CvMVertex* v : tip) {
    CvMSkinInfluences& in = bone->GetSkinBinding(v)->mLive;
    for (int k = 0; k < in.mCount; ++k) in.mWeight[k] = 0.01;
  }
  return tip;
}

// The traced hair outline (the cyan lines without faces) in the bone
// frame, vertex by vertex.
std::vector<CvVec3> HairOutline(CvMBoneObj* bone, std::vector<const CvMSkinBinding*>* bindings = nullptr) {
  std::vector<CvVec3> out;
  ForEachSkinVertex(bone, [&](CvMVertex* v, const CvVec3& p) {
    bool arc = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      arc = arc || (l->mFaceA == nullptr && l->mFaceB == nullptr && l->mColor[0] == 0 && l->mColor[1] == 255 &&
                    l->mColor[2] == 255);
    }
    if (!arc) return;
    out.push_back(p);
    if (bindings != nullptr) bindings->push_back(bone->GetSkinBinding(v));
  });
  return out;
}

// The hair outline is bound to the head bone: turning the head moves it,
// lifting an arm leaves it where it is.
void ExpectHairOutlineOnTheHead(CvMBoneObj* bone) {
  ASSERT_TRUE(bone->IdentifyHumanJoints(false));
  std::vector<const CvMSkinBinding*> bindings;
  const std::vector<CvVec3> rest = HairOutline(bone, &bindings);
  ASSERT_GE(rest.size(), 10u);
  for (const CvMSkinBinding* b : bindings) EXPECT_EQ(PartOf(bone, b), 0);
  struct Move {
    CvHumanJoint joint;
    CvVec3 by;
    bool follows;
  };
  // The skin as the wizard left it.
  std::vector<std::pair<CvMVertex*, CvVec3>> kept;
  CvArray<CvMSkinEntry> skins(8);
  ASSERT_TRUE(bone->CollectSkins(skins));
  for (const CvMSkinEntry& s : skins) {
    for (CvMVertex* v : *s.mMesh->GetVertexList()) kept.emplace_back(v, v->mPos);
  }
  for (const Move& m : {Move{kHjRightWrist, {0, 0.2, 0}, false}, Move{kHjLeftElbow, {0, -0.1, 0.1}, false},
                        Move{kHjHeadTop, {0.1, 0, 0}, true}}) {
    SCOPED_TRACE(m.joint);
    bone->Deform(1);
    bone->RefreshSkin();
    const std::vector<CvVec3> posed = HairOutline(bone);
    CvMVertex* joint = bone->mHumanJoints[m.joint];
    const CvVec3 was = joint->mPos;
    joint->mPos = {was.x + m.by.x, was.y + m.by.y, was.z + m.by.z};
    bone->Deform(1);
    bone->RefreshSkin();
    const double moved = Distance(posed, HairOutline(bone));
    joint->mPos = was;
    if (m.follows) {
      EXPECT_GT(moved, 0.01);
    } else {
      EXPECT_LT(moved, 1e-9);
    }
  }
  // The joints back where they were: after the pair run twice, as the
  // wizard runs it (the second run mends the sub-steps the first made with
  // a neighbour's old turn), the skin is back with them to the bit, also
  // where an arm moved away and back since the last undo point.
  for (int run = 0; run < 2; ++run) {
    bone->Deform(1);
    bone->RefreshSkin();
  }
  int off = 0;
  double most = 0.0;
  for (auto& [v, at] : kept) {
    off += v->mPos.x != at.x || v->mPos.y != at.y || v->mPos.z != at.z ? 1 : 0;
    most = std::max({most, std::fabs(v->mPos.x - at.x), std::fabs(v->mPos.y - at.y), std::fabs(v->mPos.z - at.z)});
  }
  EXPECT_EQ(off, 0) << most;
}

// The traced yellow lines down the sides of the head stand behind it once
// the skeleton is placed: a vertex the red head bone holds at 0.3 of its
// length or more lies 0.22 of that length behind the bone's centreline
// (no magenta face lies under these lines), every other vertex at the
// largest depth of those on its side of the bone.
void ExpectYellowLinesBehindTheHead(CvMBoneObj* bone) {
  struct Spot {
    CvVec3 at;
    CvVec3 centre;
    double length;
    bool held;
  };
  std::vector<Spot> spots;
  ForEachSkinVertex(bone, [&](CvMVertex* v, const CvVec3& p) {
    bool yellow = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      yellow = yellow || (l->mFaceA == nullptr && l->mFaceB == nullptr && IsLineOfColour(l, 8));
    }
    if (!yellow) return;
    const CvMSkinBinding* b = bone->GetSkinBinding(v);
    ASSERT_NE(b, nullptr);
    ASSERT_GT(b->mLive.mCount, 0);
    const CvMBoneRecord& r = (*bone->GetBones())[b->mLive.mBone[0]];
    Spot s{p, {}, std::sqrt(cvm::Len2(cvm::Sub(r.mLine->mV1->mPos, r.mLine->mV0->mPos))),
           IsLineOfColour(r.mLine, 1) && b->mLive.mParam[0] >= 0.3};
    bone->PointOnBoneChain(r, b->mLive.mParam[0], &s.centre);
    spots.push_back(s);
  });
  ASSERT_EQ(spots.size(), 14u);
  double deepest[2] = {-HUGE_VAL, -HUGE_VAL};
  int held[2] = {0, 0}, other[2] = {0, 0};
  for (const Spot& s : spots) {
    const int side = s.at.x < s.centre.x ? 0 : 1;
    if (!s.held) continue;
    ++held[side];
    EXPECT_NEAR(s.at.z, s.centre.z - 0.22 * s.length, 1e-9);
    deepest[side] = std::max(deepest[side], s.at.z);
  }
  for (const Spot& s : spots) {
    const int side = s.at.x < s.centre.x ? 0 : 1;
    if (s.held) continue;
    ++other[side];
    EXPECT_NEAR(s.at.z, deepest[side], 1e-9);
  }
  for (int side : {0, 1}) {
    EXPECT_GE(held[side], 1) << side;
    EXPECT_GE(other[side], 1) << side;
  }
}

// The hair template's mesh inside the figure's group while the wizard
// runs: the skin mesh whose faces are all red hair.
CvMMeshObj* HairMesh(CvMBoneObj* bone) {
  for (CvMObject* child : bone->GetParent()->mChildren) {
    if (child->IsBoneObj()) continue;
    auto* mesh = static_cast<CvMMeshObj*>(child);
    bool hair = mesh->GetFaceList()->CountElements() > 0;
    for (CvMFace* f : *mesh->GetFaceList()) hair = hair && CvMBoneObj::FaceColourKind(f) == 21;
    if (hair) return mesh;
  }
  return nullptr;
}

// The hair stands on the body's head: its neck on the body's neck, as wide
// as the body's head is long, bound to the head bone alone, which is red.
void ExpectHairOnTheHead(CvMBoneObj* bone, CvMDocObj* scene) {
  CvMMeshObj* hair = HairMesh(bone);
  ASSERT_NE(hair, nullptr);
  ASSERT_TRUE(bone->IdentifyHumanJoints(true));
  const CvVec3 top = bone->mHumanJoints[kHjHeadTop]->mPos;
  const CvVec3 neck = bone->mHumanJoints[kHjNeck]->mPos;
  const double length = top.y - neck.y;
  CvMatrix world, inverse;
  scene->GetWorldTransform(hair, &world, &inverse);
  Bounds box;
  for (CvMVertex* v : *hair->GetVertexList()) {
    CvVec3 p;
    CvMatrixTransformPoint(&world, &v->mPos, &p);
    box.Add(p);
  }
  // Made for a head of 0.5 with its neck at the origin: a cap 0.5 wide
  // from 0.02 to 0.54 above the neck.
  EXPECT_NEAR(box.hi.x - box.lo.x, length, 1e-6);
  EXPECT_NEAR(box.lo.y - neck.y, 0.04 * length, 1e-6);
  EXPECT_NEAR(box.hi.y - neck.y, 1.08 * length, 1e-6);
  EXPECT_NEAR(0.5 * (box.lo.x + box.hi.x), neck.x, 1e-6);
  const CvMLine* head = bone->mHumanJoints[kHjHeadTop]->LineTo(bone->mHumanJoints[kHjNeck]);
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(head->mColor[0] == 255 && head->mColor[1] == 0 && head->mColor[2] == 0);
  bone->NumberSkinVertices();
  for (CvMVertex* v : *hair->GetVertexList()) {
    const CvMSkinBinding* b = bone->GetSkinBinding(v);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PartOf(bone, b), 0);
  }
}

// Above the hair's green hem the fringe has the texture coordinates of the
// band after the hem: that band lies level across the picture, so each
// vertex beyond it takes the band's height in the picture, where the
// projection alone gave it its own, lower one.
void ExpectTextureAboveTheHem(CvMBoneObj* bone, CvMDocObj* scene, CvMMeshObj* hair) {
  CvArray<CvMVertex*> band(8), beyond(8);
  CvMMeshObj* mesh = nullptr;
  CvMatrix m;
  bone->CollectHemBand(scene, &band, &mesh, &m);
  ASSERT_EQ(mesh, hair);
  ASSERT_EQ(band.mCount, 5);
  CvMBoneObj::CollectVerticesBeyondBand(band, mesh, m, &beyond);
  ASSERT_EQ(beyond.mCount, 10);
  double vLo = HUGE_VAL, vHi = -HUGE_VAL, uLo = HUGE_VAL, uHi = -HUGE_VAL;
  for (CvMVertex* a : band) {
    double u = 0, v = 0;
    a->GetFirstCornerUV(&u, &v);
    vLo = std::min(vLo, v);
    vHi = std::max(vHi, v);
    uLo = std::min(uLo, u);
    uHi = std::max(uHi, u);
  }
  // They keep the picture as the projection laid it across them: the
  // picture (square) is as wide as the grid, so their u values stand as far
  // apart as the band is wide in the scene, in grid widths.
  {
    CvMatrix world, inverse;
    scene->GetWorldTransform(mesh, &world, &inverse);
    double xLo = HUGE_VAL, xHi = -HUGE_VAL;
    for (CvMVertex* a : band) {
      CvVec3 p;
      CvMatrixTransformPoint(&world, &a->mPos, &p);
      xLo = std::min(xLo, p.x);
      xHi = std::max(xHi, p.x);
    }
    int style = 0, divisions = 0, subdivisions = 0;
    double grid = 0.0;
    scene->GetGridSettings(&style, &grid, &divisions, &subdivisions, nullptr, nullptr);
    ASSERT_GT(grid, 0.0);
    EXPECT_NEAR(uHi - uLo, (xHi - xLo) / grid, 1e-6 * (xHi - xLo) / grid);
  }
  // The band's vertices stand apart across the picture.
  EXPECT_GT(uHi - uLo, 1e-4);
  for (CvMVertex* w : beyond) {
    double u = 0, v = 0;
    w->GetFirstCornerUV(&u, &v);
    EXPECT_GE(v, vLo - 1e-9);
    EXPECT_LE(v, vHi + 1e-9);
    EXPECT_GE(u, uLo - 1e-9);
    EXPECT_LE(u, uHi + 1e-9);
  }
}

// Measuring the head of the figure (as the hair step does with each
// skeleton) finds the head top and the neck and leaves the arms and legs as
// the whole search found them.
TEST_F(BodyWizardTest, MeasuringTheHeadKeepsTheOtherNamedJoints) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  CvMBoneObj* bone = Bone(body);
  ASSERT_TRUE(bone->IdentifyHumanJoints(false));
  const std::vector<CvMVertex*> found(std::begin(bone->mHumanJoints), std::end(bone->mHumanJoints));
  scene->SetAllObjectsSelected(false);
  bone->GetParent()->SetSelected(true);
  double length = 0.0;
  CvVec3 neck{};
  ASSERT_EQ(scene->MeasureHeadJoints(&length, &neck), 0);
  scene->SetAllObjectsSelected(false);
  EXPECT_GT(length, 0.1);
  for (int j = 0; j < kHumanJointCount; ++j) EXPECT_EQ(bone->mHumanJoints[j], found[static_cast<size_t>(j)]) << j;
  // The figure's pieces are still told apart by their joints.
  EnterAllPoints(bone, 1.0);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 3) << (sink.mBoxes.empty() ? "" : sink.mBoxes.front());
  ASSERT_TRUE(bone->IdentifyHumanJoints(true));
  ExpectBodyShape(bone);
}

// On the figure the wizard built, a point in the strip between the two
// thighs is bound to both thighs with the weights their distances give:
// each key is e squared, e = d / r inside the envelope of radius r and
// d + 1 - r outside it (d the distance to the bone shortened by r at both
// ends); the bones meeting the thighs are pruned, the shares x = w / sum
// below 0.2 are dropped, the others keep x - 0.2, scaled to one.
TEST_F(BodyWizardTest, APointBetweenTheThighsIsBoundToBothAsTheirDistancesSay) {
  AnswerSink sink(true);
  CBody* body = OpenOnPointsPage();
  ASSERT_NE(body, nullptr);
  CvMBoneObj* bone = Bone(body);
  ASSERT_TRUE(bone->IdentifyHumanJoints(false));
  auto indexOf = [bone](CvHumanJoint a, CvHumanJoint b) {
    const CvMLine* line = bone->mHumanJoints[a]->LineTo(bone->mHumanJoints[b]);
    for (int i = 0; i < bone->GetBones()->mCount; ++i) {
      if (line != nullptr && (*bone->GetBones())[i].mLine == line) return i;
    }
    return -1;
  };
  const int right = indexOf(kHjRightHip, kHjRightKnee);
  const int left = indexOf(kHjLeftHip, kHjLeftKnee);
  ASSERT_GE(right, 0);
  ASSERT_GE(left, 0);
  const CvMBoneRecord& r = (*bone->GetBones())[right];
  const CvMBoneRecord& l = (*bone->GetBones())[left];
  auto key = [](const CvMBoneRecord& b, const CvVec3& p) {
    // The thighs stand upright: the distance to the shortened bone is the
    // distance across it at heights between its shortened ends.
    const double d = std::hypot(p.x - b.mRestStart.x, p.z - b.mRestStart.z);
    const double e = d < b.mRadius ? d / b.mRadius : d + 1.0 - b.mRadius;
    return e * e;
  };
  const double mid = 0.5 * (r.mRestStart.y + r.mRestEnd.y);
  const double gap = r.mRestStart.x - l.mRestStart.x;
  ASSERT_GT(gap, 0.0);
  for (double at : {0.45, 0.4, 0.35, 0.62}) {
    SCOPED_TRACE(at);
    const CvVec3 p{l.mRestStart.x + at * gap, mid, r.mRestStart.z};
    const double wr = 1.0 / key(r, p), wl = 1.0 / key(l, p);
    const double xr = wr / (wr + wl), xl = wl / (wr + wl);
    CvMSkinBinding b{};
    bone->FindInfluences(p, &b, 0);
    ASSERT_EQ(b.mLive.mCount, xl >= 0.2 && xr >= 0.2 ? 2 : 1);
    const int near = xr >= xl ? right : left;
    EXPECT_EQ(b.mLive.mBone[0], near);
    if (b.mLive.mCount == 2) {
      EXPECT_EQ(b.mLive.mBone[1], near == right ? left : right);
      const double keptNear = std::max(xr, xl) - 0.2, keptFar = std::min(xr, xl) - 0.2;
      EXPECT_NEAR(b.mLive.mWeight[0], keptNear / (keptNear + keptFar), 1e-12);
      EXPECT_NEAR(b.mLive.mWeight[1], keptFar / (keptNear + keptFar), 1e-12);
      EXPECT_NEAR(b.mLive.mParam[0], b.mLive.mParam[1], 1e-12);
    } else {
      EXPECT_EQ(b.mLive.mWeight[0], 1.0);
    }
  }
}

TEST_F(BodyWizardTest, EveryTemplateGoesFromStartToAFinishedBody) {
  AnswerSink sink(true);
  const int templates = TemplateCount();
  ASSERT_GE(templates, 2);
  for (int index = 1; index <= templates; ++index) {
    SCOPED_TRACE(index);
    CBody* body = OpenOnPointsPage(index);
    ASSERT_NE(body, nullptr);
    CvMDocObj* scene = body->GetDocument()->GetDocObj();
    CvMBoneObj* bone = Bone(body);
    EXPECT_TRUE(bone->IsBound());
    const int vertices = static_cast<int>(FigurePoints(bone).size());
    EXPECT_EQ(bone->GetBindings()->mCount, vertices);
    // The hair template's own skeleton is gone; its hair sits on the body's
    // head, bound to it.
    EXPECT_EQ(scene->CollectBoneGroups(3, nullptr), 1);
    ExpectHairOnTheHead(bone, scene);
    {
      SCOPED_TRACE("the hair outline, check 1");
      ExpectHairOutlineOnTheHead(bone);
    }
    CvMMeshObj* hair = HairMesh(bone);
    EnterAllPoints(bone, 1.1);

    // Points: the joints on their points, the ends and hems fitted, the face
    // parts' shapes kept.
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 3) << (sink.mBoxes.empty() ? "" : sink.mBoxes.front());
    EXPECT_LT(OutlineOffFromPoints(bone, scene, 50), 0.03);
    EXPECT_LT(OutlineOffFromPoints(bone, scene, 62), 0.03);
    for (const CvArray<CvVec3>& shape : bone->mFacePartShapes) EXPECT_GT(shape.mCount, 0);
    EXPECT_EQ(static_cast<int>(FigurePoints(bone).size()), vertices);

    // First outline page to the second: the face parts back on their
    // points in their stored shapes, the hair tip bound again to the head,
    // every skin vertex bound.
    SpoilFaceParts(bone, scene);
    const std::vector<CvMVertex*> tip = SpoilHairTipBinding(bone, scene);
    ASSERT_FALSE(tip.empty());
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 4);
    EXPECT_FALSE(CvFailed());
    for (int kind : {4, 5, 6}) EXPECT_LT(FacePartOff(bone, scene, kind), 0.01) << kind;
    ExpectFacePartsOnTheirPoints(bone, scene);
    {
      SCOPED_TRACE("the hair outline, check 2");
      ExpectHairOutlineOnTheHead(bone);
    }
    bone->NumberSkinVertices();
    for (CvMVertex* v : tip) {
      const CvMSkinInfluences& in = bone->GetSkinBinding(v)->mLive;
      double sum = 0;
      for (int k = 0; k < in.mCount; ++k) sum += in.mWeight[k];
      EXPECT_EQ(PartOf(bone, bone->GetSkinBinding(v)), 0);
      EXPECT_NEAR(sum, 1.0, 1e-9);
    }
    for (const CvMSkinBinding& b : *bone->GetBindings()) EXPECT_GE(b.mLive.mCount, 1);
    ExpectBodyShape(bone);
    ExpectYellowLinesBehindTheHead(bone);

    // The finished figure: scaled about the bones and back, textured, still
    // a body.
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 5);
    // The template's traced outlines give the last step's two fits
    // something to act on: each moves the skin (tried, then taken back).
    {
      const std::vector<CvVec3> was = Skin(scene);
      scene->CommitUndoPoint(false);
      bone->FitHairOutline(scene);
      const double hair = Distance(was, Skin(scene));
      bone->FitBodyOutline(scene);
      const double both = Distance(was, Skin(scene));
      EXPECT_FALSE(CvFailed());
      EXPECT_GT(hair, 1e-3);
      EXPECT_GT(both, hair + 1e-3);
      scene->RevertToCommit();
      EXPECT_LT(Distance(was, Skin(scene)), 1e-9);
    }
    Bounds before;
    for (const FigurePoint& p : FigurePoints(bone)) before.Add(p.at);
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 6);
    EXPECT_FALSE(CvFailed());
    EXPECT_TRUE(sink.mBoxes.empty()) << sink.mBoxes.front();
    Bounds after;
    for (const FigurePoint& p : FigurePoints(bone)) after.Add(p.at);
    EXPECT_NEAR(after.hi.x - after.lo.x, before.hi.x - before.lo.x, 0.03 * (before.hi.x - before.lo.x));
    EXPECT_NEAR(after.hi.y, before.hi.y, 0.03);
    EXPECT_TRUE(bone->IsBound());
    ExpectBodyShape(bone);
    {
      SCOPED_TRACE("the hair outline, check 3");
      ExpectHairOutlineOnTheHead(bone);
    }
    ExpectTextureAboveTheHem(bone, scene, hair);
    // Back and Next again build the last step anew without leaving a
    // material behind that no face uses.
    auto materials = [bone] {
      int n = 0;
      for (CvMObject* child : bone->GetParent()->mChildren) {
        if (child->IsBoneObj()) continue;
        for (CvMShader* m : *static_cast<CvMMeshObj*>(child)->mShaders) n += m != nullptr ? 1 : 0;
      }
      return n;
    };
    const int kept = materials();
    body->OnBack();
    ASSERT_EQ(body->GetPage(), 5);
    body->OnNext();
    ASSERT_EQ(body->GetPage(), 6);
    EXPECT_EQ(materials(), kept);
    App().CloseAllDocuments();
  }
}

}  // namespace body_wizard_figure_test
