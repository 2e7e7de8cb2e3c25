// A human skeleton of 20 bones in a T pose (y up, the figure's right side
// towards +x), built into a bone object of a group, with helpers that fill
// the feature row directly.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"
#include "support/GeomValues.h"
#include "support/MeshObjHelpers.h"

namespace humanbody {

struct JointSpot {
  CvHumanJoint joint;
  CvVec3 at;
};

// Rest places of the named joints.
inline const std::vector<JointSpot>& RestJoints() {
  static const std::vector<JointSpot> spots = {
      {kHjHeadTop, {0, 1.8, 0}},        {kHjNeck, {0, 1.55, 0}},          {kHjChest, {0, 1.4, 0}},
      {kHjWaist, {0, 1.1, 0}},          {kHjPelvis, {0, 0.95, 0}},        {kHjRightHand, {0.9, 1.45, 0}},
      {kHjRightWrist, {0.75, 1.45, 0}}, {kHjRightElbow, {0.5, 1.45, 0}},  {kHjRightShoulder, {0.2, 1.45, 0}},
      {kHjLeftHand, {-0.9, 1.45, 0}},   {kHjLeftWrist, {-0.75, 1.45, 0}}, {kHjLeftElbow, {-0.5, 1.45, 0}},
      {kHjLeftShoulder, {-0.2, 1.45, 0}}, {kHjRightHip, {0.1, 0.9, 0}},   {kHjRightKnee, {0.1, 0.5, 0}},
      {kHjRightAnkle, {0.1, 0.1, 0}},   {kHjRightToe, {0.1, 0.0, 0.15}},  {kHjLeftHip, {-0.1, 0.9, 0}},
      {kHjLeftKnee, {-0.1, 0.5, 0}},    {kHjLeftAnkle, {-0.1, 0.1, 0}},   {kHjLeftToe, {-0.1, 0.0, 0.15}},
  };
  return spots;
}

// The bones as pairs of named joints, parent first.
inline const std::vector<std::pair<CvHumanJoint, CvHumanJoint>>& Bones() {
  static const std::vector<std::pair<CvHumanJoint, CvHumanJoint>> bones = {
      {kHjNeck, kHjHeadTop},          {kHjChest, kHjNeck},           {kHjWaist, kHjChest},
      {kHjPelvis, kHjWaist},          {kHjChest, kHjRightShoulder},  {kHjRightShoulder, kHjRightElbow},
      {kHjRightElbow, kHjRightWrist}, {kHjRightWrist, kHjRightHand}, {kHjChest, kHjLeftShoulder},
      {kHjLeftShoulder, kHjLeftElbow}, {kHjLeftElbow, kHjLeftWrist}, {kHjLeftWrist, kHjLeftHand},
      {kHjPelvis, kHjRightHip},       {kHjRightHip, kHjRightKnee},   {kHjRightKnee, kHjRightAnkle},
      {kHjRightAnkle, kHjRightToe},   {kHjPelvis, kHjLeftHip},       {kHjLeftHip, kHjLeftKnee},
      {kHjLeftKnee, kHjLeftAnkle},    {kHjLeftAnkle, kHjLeftToe},
  };
  return bones;
}

using testsupport::Colour;
inline void SetWidth(CvMLine* l, int width) {
  l->mFlags = (l->mFlags & ~0xff0000u) | (static_cast<uint32_t>(width) << 16);
}
using testsupport::Identity;

// The planar box centre, in the bone frame, of the vertex group that
// carries the outline of a feature kind; false when the figure has none.
inline bool OutlineCentre(CvMBoneObj* bone, CvAnimScene* scene, int kind, CvVec3* out) {
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  bone->NumberSkinVertices();
  bone->FindFeatureGroup(kind, scene, &group, &mesh, &t);
  if (group == nullptr) return false;
  CvArray<CvMVertex*> vertices(16);
  mesh->CollectGroupTreeElements(group, nullptr, nullptr, &vertices);
  CvMatrix toBone;
  CvMatrixInverse(&t, &toBone);
  CvMBoneObj::BoundsCentre(vertices, toBone, -1, out);
  return true;
}

// Binds the skeleton to the meshes of its group, as a body template's is.
inline void BindToSkin(CvMBoneObj* bone) {
  bone->Setup(1);
  bone->PrepareSkin(true);
  bone->BindSkin();
  bone->SetBound(1);
}

// A bone object added to the group, holding one upright bone from
// (0, 0, 0) to (0, 4, 0); answers the bone object and its line.
inline CvMBoneObj* AddUprightBone(CvMGroupObj* group, CvMLine** line = nullptr) {
  CvMBoneObjInstall();
  auto* bone = new CvMBoneObj();
  group->AddChild(bone);
  CvMLine* l = bone->ConnectVertices(bone->NewVertexAt({0, 0, 0}), bone->NewVertexAt({0, 4, 0}));
  if (line != nullptr) *line = l;
  return bone;
}

// Reads a native document (the human template the build writes) into the
// scene; answers its first bone object, null when the read failed.
inline CvMBoneObj* ReadBodyDocument(const std::filesystem::path& path, CvMDocObj& doc) {
  CvMBoneObjInstall();
  CvQFile in(path, CvQFile::kModeRead);
  int version = 0;
  in.ReadInt(version);
  in.mVersion = version;
  doc.Read(in);
  return CvFailed() ? nullptr : FindBoneObject(&doc);
}

// A group holding a human skeleton; joints[] names its joints.
struct HumanSkeleton {
  std::unique_ptr<CvMGroupObj> group = std::make_unique<CvMGroupObj>();
  CvMBoneObj* bone = nullptr;
  CvMVertex* joints[kHumanJointCount] = {};
  CvMLine* lines[20] = {};

  HumanSkeleton() {
    CvMBoneObjInstall();
    bone = new CvMBoneObj();
    group->AddChild(bone);
    for (const JointSpot& s : RestJoints()) joints[s.joint] = bone->NewVertexAt(s.at);
    int i = 0;
    for (const auto& b : Bones()) lines[i++] = bone->ConnectVertices(joints[b.first], joints[b.second]);
  }
  // Empties the feature tables, then adds the kinds with their positions.
  void Features(const std::vector<std::pair<int, CvVec3>>& list) {
    bone->ResetFeatures();
    for (const auto& [kind, at] : list) {
      const int n = bone->mFeatureCount[0];
      ASSERT_TRUE(bone->AppendFeature(kind, 0, 0));
      bone->mFeaturePos[0][n] = at;
    }
  }
};

}  // namespace humanbody
