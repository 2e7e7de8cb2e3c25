// Writes the small human body template of the body wizard: a group holding
// a skeleton of 20 bones in a T pose and a bound skin of simple pieces
// (trunk, head, arms, legs) with the vertex groups the fitting looks for
// (sleeve and trouser-leg ends, the garment hem, four face parts, the hair
// tip), saved as a plain native document, and its feature list beside it.
// Before writing, the template is checked the way the wizard uses it: the
// list is read back, the named joints found, the figure scaled and the
// joints placed, and every listed group looked up.
// Run at build time: make_body_template OUT.qzt [human|slender] (the list
// goes to OUT.qzf); the two shapes differ in the widths of trunk and limbs.
// make_body_template OUT.qzt hair writes the hair template (no list).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "core/CvQFile.h"
#include "formats/CvQFileFeature.h"
#include "mesh/CvMMeshObj.h"
#include "res/PlainDocument.h"
#include "res/body/BodyShapes.h"
#include "scene/CvMDocObj.h"

namespace {


struct Spot {
  CvHumanJoint joint;
  CvVec3 at;
};

// The skeleton: y up, the figure's right side towards +x, 1.8 tall.
const Spot kJoints[] = {
    {kHjHeadTop, {0, 1.8, 0}},          {kHjNeck, {0, 1.55, 0}},          {kHjChest, {0, 1.4, 0}},
    {kHjWaist, {0, 1.1, 0}},            {kHjPelvis, {0, 0.95, 0}},        {kHjRightHand, {0.9, 1.45, 0}},
    {kHjRightWrist, {0.75, 1.45, 0}},   {kHjRightElbow, {0.5, 1.45, 0}},  {kHjRightShoulder, {0.2, 1.45, 0}},
    {kHjLeftHand, {-0.9, 1.45, 0}},     {kHjLeftWrist, {-0.75, 1.45, 0}}, {kHjLeftElbow, {-0.5, 1.45, 0}},
    {kHjLeftShoulder, {-0.2, 1.45, 0}}, {kHjRightHip, {0.1, 0.9, 0}},     {kHjRightKnee, {0.1, 0.5, 0}},
    {kHjRightAnkle, {0.1, 0.1, 0}},     {kHjRightToe, {0.1, 0.0, 0.15}},  {kHjLeftHip, {-0.1, 0.9, 0}},
    {kHjLeftKnee, {-0.1, 0.5, 0}},      {kHjLeftAnkle, {-0.1, 0.1, 0}},   {kHjLeftToe, {-0.1, 0.0, 0.15}},
};
const CvHumanJoint kBones[][2] = {
    {kHjNeck, kHjHeadTop},          {kHjChest, kHjNeck},           {kHjWaist, kHjChest},
    {kHjPelvis, kHjWaist},          {kHjChest, kHjRightShoulder},  {kHjRightShoulder, kHjRightElbow},
    {kHjRightElbow, kHjRightWrist}, {kHjRightWrist, kHjRightHand}, {kHjChest, kHjLeftShoulder},
    {kHjLeftShoulder, kHjLeftElbow}, {kHjLeftElbow, kHjLeftWrist}, {kHjLeftWrist, kHjLeftHand},
    {kHjPelvis, kHjRightHip},       {kHjRightHip, kHjRightKnee},   {kHjRightKnee, kHjRightAnkle},
    {kHjRightAnkle, kHjRightToe},   {kHjPelvis, kHjLeftHip},       {kHjLeftHip, kHjLeftKnee},
    {kHjLeftKnee, kHjLeftAnkle},    {kHjLeftAnkle, kHjLeftToe},
};

using res::BodyPixelX;
using res::BodyPixelY;
using res::BodyShape;
CvVec3 FromPixels(int px, int py) { return CvVec3{(px - 300) / 300.0, (570 - py) / 300.0, 0.0}; }

// Runs `make`, then moves every vertex it added through `place`; answers
// the added vertices.
std::vector<CvMVertex*> AddPart(CvMMeshObj& mesh, const std::function<void()>& make,
                                const std::function<CvVec3(const CvVec3&)>& place) {
  const int before = mesh.GetVertexList()->CountElements();
  make();
  const int added = mesh.GetVertexList()->CountElements() - before;
  std::vector<CvMVertex*> out;
  int k = 0;
  for (CvMVertex* v : *mesh.GetVertexList()) {
    if (k++ >= added) break;
    v->mPos = place(v->mPos);
    out.push_back(v);
  }
  return out;
}

// A group of the lines joining the given vertices (display width 1).
CvMGroup* GroupOf(CvMMeshObj& mesh, const std::vector<CvMVertex*>& vertices) {
  CvMGroup* g = mesh.NewGroup();
  if (g == nullptr) return nullptr;
  for (CvMVertex* v : vertices) v->SetGroup(g);
  for (CvMLine* l : *mesh.mLines) {
    bool a = false, b = false;
    for (CvMVertex* v : vertices) {
      a = a || l->mV0 == v;
      b = b || l->mV1 == v;
    }
    if (a && b) {
      l->SetGroup(g);
      l->mFlags = (l->mFlags & ~0xff0000u) | (1u << 16);
    }
  }
  return g;
}

// The vertices of a piece whose coordinate `axis` is extreme (the cap ring
// at one end of a cylinder), cap centres left out.
std::vector<CvMVertex*> EndRing(const std::vector<CvMVertex*>& piece, const std::function<double(const CvVec3&)>& key,
                                bool largest) {
  double best = largest ? -HUGE_VAL : HUGE_VAL;
  for (CvMVertex* v : piece) best = largest ? std::fmax(best, key(v->mPos)) : std::fmin(best, key(v->mPos));
  std::vector<CvMVertex*> ring;
  for (CvMVertex* v : piece) {
    if (std::fabs(key(v->mPos) - best) < 1e-9 && v->CountLines() > 3) ring.push_back(v);
  }
  if (ring.size() < 3) {
    ring.clear();
    for (CvMVertex* v : piece) {
      if (std::fabs(key(v->mPos) - best) < 1e-9) ring.push_back(v);
    }
  }
  return ring;
}

// A small flat triangle of the given material on the face plane, grouped.
CvMGroup* FacePart(CvMMeshObj& mesh, CvMShader* material, const CvVec3& c, double size) {
  CvMVertex* a = mesh.NewVertexAt({c.x - size, c.y - size * 0.6, c.z});
  CvMVertex* b = mesh.NewVertexAt({c.x + size, c.y - size * 0.6, c.z});
  CvMVertex* t = mesh.NewVertexAt({c.x, c.y + size * 0.6, c.z});
  if (mesh.NewFaceFromVertices(a, b, t, material) == nullptr) return nullptr;
  return GroupOf(mesh, {a, b, t});
}

// A face-less polyline through the points in the picture plane, of one
// colour: the outline the user traces over the picture.
bool TracedLine(CvMMeshObj& mesh, const std::vector<CvVec3>& points, uint8_t r, uint8_t g, uint8_t b) {
  CvMVertex* previous = nullptr;
  for (const CvVec3& p : points) {
    CvMVertex* v = mesh.NewVertexAt(p);
    if (v == nullptr) return false;
    if (previous != nullptr) {
      CvMLine* l = mesh.ConnectVertices(previous, v);
      if (l == nullptr) return false;
      l->mColor[0] = r;
      l->mColor[1] = g;
      l->mColor[2] = b;
    }
    previous = v;
  }
  return true;
}

// Points from a to b in `steps` equal steps.
std::vector<CvVec3> Straight(const CvVec3& a, const CvVec3& b, int steps) {
  std::vector<CvVec3> out;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
  }
  return out;
}

bool Fail(const char* what) {
  std::fprintf(stderr, "make_body_template: %s\n", what);
  return false;
}

bool Build(CvMGroupObj* body, const BodyShape& shape, CvMBoneObj** outBone) {
  auto* bone = new CvMBoneObj();
  body->AddChild(bone);
  CvMVertex* joints[kHumanJointCount] = {};
  for (const Spot& s : kJoints) joints[s.joint] = bone->NewVertexAt(s.at);
  for (const auto& b : kBones) bone->ConnectVertices(joints[b[0]], joints[b[1]]);
  // The head bone is the red one: the face region and the hair belong to
  // it, and the picture above the hair's hem is laid along it.
  if (CvMLine* head = joints[kHjNeck]->LineTo(joints[kHjHeadTop])) {
    head->mColor[0] = 255;
    head->mColor[1] = 0;
    head->mColor[2] = 0;
  }
  for (CvMVertex* j : joints) {
    if (j->mPos.x == 0.0) j->mFlags |= kCvVtxCentre;
  }

  auto* skin = new CvMMeshObj();
  body->AddChild(skin);
  CvMShader* skinColour = skin->NewShader();
  CvMShader* magenta = skin->NewShader();
  CvMShader* red = skin->NewShader();
  if (skinColour == nullptr || magenta == nullptr || red == nullptr) return Fail("out of memory");
  skinColour->mDiffuse = {0.85, 0.7, 0.6};
  magenta->mDiffuse = {0.9, 0.1, 0.9};
  red->mDiffuse = {0.9, 0.1, 0.1};
  auto same = [](const CvVec3& p) { return p; };
  const double tw = shape.trunk, ar = shape.arm, lr = shape.leg;
  const auto trunk = AddPart(*skin, [&] { skin->MakeCylinder({-tw, 0.9, -0.12}, {tw, 1.5, 0.12}, false, 12); },
                             same);
  const auto head =
      AddPart(*skin, [&] { skin->MakeSphere({-0.11, 1.55, -0.11}, {0.11, 1.8, 0.11}, false, 8); }, same);
  std::vector<CvMVertex*> arms[2], legs[2];
  for (int side = 0; side < 2; ++side) {
    const double sx = side == 0 ? 1.0 : -1.0;
    arms[side] = AddPart(*skin, [&] { skin->MakeCylinder({-ar, 0.0, -ar}, {ar, 0.7, ar}, false, 8); },
                         [sx](const CvVec3& p) { return CvVec3{sx * (0.2 + p.y), 1.45 + p.x, p.z}; });
    legs[side] = AddPart(*skin, [&] { skin->MakeCylinder({-lr, 0.1, -lr}, {lr, 0.88, lr}, false, 8); },
                         [sx](const CvVec3& p) { return CvVec3{sx * 0.1 + p.x, p.y, p.z}; });
  }
  // The head's faces are red: a red bone is bound to its red and magenta
  // regions alone and then locked, so a head of plain skin would be bound to
  // the neck and the shoulders instead of the head bone.
  for (CvMFace* f : *skin->GetFaceList()) {
    CvMVertex* corners[3];
    f->GetCorners(corners);
    f->mShader = std::find(head.begin(), head.end(), corners[0]) != head.end() ? red : skinColour;
  }
  // The hair: a red cap over the back and top of the head.
  const int beforeHair = skin->GetFaceList()->CountElements();
  skin->MakeSphere({-0.125, 1.56, -0.16}, {0.125, 1.82, 0.09}, false, 8);
  int hairFaces = 0;
  for (CvMFace* f : *skin->GetFaceList()) {
    if (hairFaces++ < skin->GetFaceList()->CountElements() - beforeHair) f->mShader = red;
  }
  // The outlines the tracing pages fit the figure to, a little outside the
  // figure's own: cyan around the hair, yellow down the sides of the head,
  // white along the trunk, the arms and the legs.
  std::vector<CvVec3> hairLine;
  for (int i = 0; i <= 12; ++i) {
    const double a = 3.14159265358979 * (-0.1 + 1.2 * i / 12.0);
    hairLine.push_back({0.15 * std::cos(a), 1.69 + 0.15 * std::sin(a), 0.0});
  }
  bool traced = TracedLine(*skin, hairLine, 0, 255, 255);
  // Yellow down each side of the head from the arc's ends to the shoulders:
  // the hair falling behind the face, whose depth the wizard sets behind
  // the head once the skeleton is placed.
  for (int side = 0; side < 2 && traced; ++side) {
    const double sx = side == 0 ? 1.0 : -1.0;
    traced = TracedLine(*skin, Straight({sx * 0.14, 1.66, 0}, {sx * 0.14, 1.42, 0}, 6), 255, 255, 0);
  }
  for (int side = 0; side < 2 && traced; ++side) {
    const double sx = side == 0 ? 1.0 : -1.0;
    const double t = tw * 1.1, a = ar * 1.2, l = lr * 1.15;
    // Each reaches a little past its piece's ends, so that the rings there
    // meet it.
    traced = TracedLine(*skin, Straight({sx * t, 0.88, 0}, {sx * t, 1.52, 0}, 8), 255, 255, 255) &&
             TracedLine(*skin, Straight({sx * 0.18, 1.45 + a, 0}, {sx * 0.95, 1.45 + a, 0}, 8), 255, 255, 255) &&
             TracedLine(*skin, Straight({sx * 0.18, 1.45 - a, 0}, {sx * 0.95, 1.45 - a, 0}, 8), 255, 255, 255) &&
             TracedLine(*skin, Straight({sx * (0.1 + l), 0.05, 0}, {sx * (0.1 + l), 0.92, 0}, 8), 255, 255, 255);
  }
  if (!traced) return Fail("the traced outlines could not be made");
  // The outlines the fitting moves.
  for (int side = 0; side < 2; ++side) {
    if (GroupOf(*skin, EndRing(arms[side], [](const CvVec3& p) { return std::fabs(p.x); }, true)) == nullptr ||
        GroupOf(*skin, EndRing(legs[side], [](const CvVec3& p) { return p.y; }, false)) == nullptr)
      return Fail("a limb end could not be grouped");
  }
  if (GroupOf(*skin, EndRing(trunk, [](const CvVec3& p) { return p.y; }, false)) == nullptr)
    return Fail("the hem could not be grouped");
  const CvVec3 parts[4] = {{0.04, 1.7, 0.12}, {-0.04, 1.7, 0.12}, {0, 1.66, 0.125}, {0, 1.62, 0.12}};
  for (const CvVec3& p : parts) {
    if (FacePart(*skin, magenta, p, 0.015) == nullptr) return Fail("a face part could not be made");
  }
  if (FacePart(*skin, red, {0, 1.6, -0.12}, 0.05) == nullptr) return Fail("the hair tip could not be made");
  for (CvMVertex* v : *skin->GetVertexList()) v->UpdateNormal();
  skin->InvalidateGeometry();

  bone->Setup(1);
  bone->PrepareSkin(true);
  bone->BindSkin();
  bone->SetBound(1);
  // The head bone takes its red and magenta regions and the hair outline
  // drawn around them, so that the outline follows the head.
  bone->SetFaceColourKinds();
  bone->BindColourRegions(true, true);
  bone->EndEdit(false);
  skin->EndEdit(false);
  if (CvFailed()) return Fail("the skeleton could not be bound");
  *outBone = bone;
  return true;
}

// The hair template: a group of its own holding a head skeleton (chest,
// neck and head top, the head being twice the body template's, its neck at
// the origin) and a hair mesh made for that head: a red cap over the back
// and top and a fringe of four rows hanging over the forehead. The fringe's
// top row is a wide green hem; below it the fringe takes the colours of the
// row after the hem. The skeleton is placed but not bound: the wizard binds
// the hair to the head and fits it onto the body's head by the two heads'
// lengths.
constexpr double kHairScale = 2.0;

bool BuildHair(CvMGroupObj* group) {
  auto* bone = new CvMBoneObj();
  group->AddChild(bone);
  CvMVertex* chest = bone->NewVertexAt({0, -0.15 * kHairScale, 0});
  CvMVertex* neck = bone->NewVertexAt({0, 0, 0});
  CvMVertex* top = bone->NewVertexAt({0, 0.25 * kHairScale, 0});
  bone->ConnectVertices(chest, neck);
  bone->ConnectVertices(neck, top);
  for (CvMVertex* j : {chest, neck, top}) j->mFlags |= kCvVtxCentre;

  auto* hair = new CvMMeshObj();
  group->AddChild(hair);
  CvMShader* red = hair->NewShader();
  if (red == nullptr) return Fail("out of memory");
  red->mDiffuse = {0.9, 0.1, 0.1};
  const double k = kHairScale;
  // Head coordinates: the body's neck at y = 0, its head top at 0.25.
  hair->MakeSphere({-0.125 * k, 0.01 * k, -0.16 * k}, {0.125 * k, 0.27 * k, 0.07 * k}, false, 8);
  // The fringe: rows from the crown forwards and down, five columns.
  const double rowY[4] = {0.245, 0.24, 0.22, 0.19};
  const double rowZ[4] = {0.05, 0.09, 0.12, 0.135};
  CvMVertex* grid[4][5] = {};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      grid[r][c] = hair->NewVertexAt({(-0.08 + 0.04 * c) * k, rowY[r] * k, rowZ[r] * k});
      if (grid[r][c] == nullptr) return Fail("out of memory");
    }
  }
  for (int r = 0; r + 1 < 4; ++r) {
    for (int c = 0; c + 1 < 5; ++c) {
      if (hair->NewFaceFromVertices(grid[r][c], grid[r + 1][c], grid[r + 1][c + 1], nullptr) == nullptr ||
          hair->NewFaceFromVertices(grid[r][c], grid[r + 1][c + 1], grid[r][c + 1], nullptr) == nullptr)
        return Fail("the fringe could not be made");
    }
  }
  for (CvMFace* f : *hair->GetFaceList()) f->mShader = red;
  // The hem: the top row's lines green and two pixels wide.
  for (int c = 0; c + 1 < 5; ++c) {
    CvMLine* l = grid[0][c]->LineTo(grid[0][c + 1]);
    if (l == nullptr) return Fail("the hem could not be drawn");
    l->mColor[0] = 0;
    l->mColor[1] = 255;
    l->mColor[2] = 0;
    l->mFlags = (l->mFlags & ~0xff0000u) | (2u << 16);
  }
  for (CvMVertex* v : *hair->GetVertexList()) v->UpdateNormal();
  hair->InvalidateGeometry();

  bone->Setup(1);
  bone->PrepareSkin(true);
  bone->BindSkin();
  bone->EndEdit(false);
  hair->EndEdit(false);
  if (CvFailed()) return Fail("the hair's skeleton could not be placed");
  // What the wizard measures: a head of its own that is human at the top.
  if (!bone->IdentifyHumanJoints(true)) return Fail("the hair's skeleton has no head");
  return true;
}

bool WriteDocument(CvMDocObj& doc, const std::filesystem::path& document) {
  return res::WritePlainDocument(doc, document, "make_body_template");
}

std::string FeatureList(const BodyShape& shape) {
  std::string text;
  for (const auto& [kind, at] : res::BodyLandmarks(shape)) {
    text += std::to_string(kind) + "\r\n" + std::to_string(BodyPixelX(at.x)) + "\r\n" +
            std::to_string(BodyPixelY(at.y)) + "\r\n";
  }
  return text + "\r\n";
}

// The wizard's use of the template, on a copy of the tables.
bool Check(CvMBoneObj* bone, const std::filesystem::path& list) {
  bone->ResetFeatures();
  if (CvReadFeatureFile(list, bone) != kCvFeatureFileWhole) return Fail("the feature list does not read back whole");
  for (int i = 0; i < bone->mFeatureCount[0]; ++i) {
    const uint32_t w = bone->mFeaturePixel[0][i];
    bone->mFeaturePos[0][i] = FromPixels(CvFeaturePixelX(w), CvFeaturePixelY(w));
  }
  bone->mFeatureInput[0] = 0;
  if (!bone->IdentifyHumanJoints(false)) return Fail("the skeleton is not a human one");
  bone->FitScaleToFeatures(nullptr);
  bone->PlaceJointsFromFeatures();
  if (CvFailed()) return Fail("the feature list does not fit the skeleton");
  bone->NumberSkinVertices();
  for (int kind : {4, 5, 6, 7, 50, 52, 60, 62, 74, 100}) {
    CvMGroup* g = nullptr;
    CvMMeshObj* m = nullptr;
    CvMatrix t;
    bone->FindFeatureGroup(kind, nullptr, &g, &m, &t);
    if (CvFailed() || g == nullptr) {
      std::fprintf(stderr, "make_body_template: no group for kind %d\n", kind);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_body_template OUT.qzt [human|slender|hair]\n");
    return 2;
  }
  const BodyShape* shape = &res::kBodyShapes[0];
  if (argc == 3 && std::string(argv[2]) == "hair") {
    CvMBoneObjInstall();
    CvMDocObj doc;
    auto* group = new CvMGroupObj();
    if (!doc.AddChild(group)) return Fail("the hair group could not be made"), 1;
    return BuildHair(group) && WriteDocument(doc, argv[1]) ? 0 : 1;
  }
  if (argc == 3) {
    shape = nullptr;
    for (const BodyShape& s : res::kBodyShapes) {
      if (std::string(argv[2]) == s.name) shape = &s;
    }
    if (shape == nullptr) {
      std::fprintf(stderr, "make_body_template: no body shape \"%s\"\n", argv[2]);
      return 2;
    }
  }
  CvMBoneObjInstall();
  const std::filesystem::path document(argv[1]);
  const std::filesystem::path list = CvFeatureFileFor(document);
  CvMDocObj doc;
  auto* body = new CvMGroupObj();
  if (!doc.AddChild(body)) return Fail("the body group could not be made"), 1;
  CvMBoneObj* bone = nullptr;
  if (!Build(body, *shape, &bone)) return 1;
  try {
    const std::string text = FeatureList(*shape);
    CvQFile features(list, CvQFile::kModeCreate | CvQFile::kModeWrite);
    features.WriteBytes(text.data(), static_cast<int>(text.size()));
    features.CloseFile();
  } catch (...) {
    std::fprintf(stderr, "make_body_template: %s could not be written\n", list.string().c_str());
    return 1;
  }
  if (!WriteDocument(doc, document)) return 1;
  // Checked after writing, on the tables the check changes; a template that
  // does not fit is not left behind.
  if (!Check(bone, list)) {
    std::error_code ec;
    std::filesystem::remove(document, ec);
    std::filesystem::remove(list, ec);
    return 1;
  }
  return 0;
}
