// Feature points of a body template and what the body fitting shares:
// the named joints of a human skeleton, the landmark kinds the joint
// placement and the outline fitting look up, the drawing class of a body
// outline line, the ring weights of a group move, and the body-shape
// profiles of a refit.
//
// Right and left are the figure's own: it faces the viewer of the front
// picture and its right side lies towards larger x; y is up.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"

class CvMLine;
class CvMMeshObj;
class CvMGroup;
class CvMVertex;

// The 21 named joints, in the order of CvMBoneObj::mHumanJoints.
enum CvHumanJoint : int {
  kHjHeadTop = 0,
  kHjNeck,
  kHjChest,
  kHjWaist,
  kHjPelvis,
  kHjRightHand,
  kHjRightWrist,
  kHjRightElbow,
  kHjRightShoulder,
  kHjLeftHand,
  kHjLeftWrist,
  kHjLeftElbow,
  kHjLeftShoulder,
  kHjRightHip,
  kHjRightKnee,
  kHjRightAnkle,
  kHjRightToe,
  kHjLeftHip,
  kHjLeftKnee,
  kHjLeftAnkle,
  kHjLeftToe,
  kHumanJointCount
};

// Landmark kinds (1..109) that the fitting names.
enum CvFeatureKind : int {
  kFkHeadTop = 1,
  kFkRightEye = 4,
  kFkLeftEye = 5,
  kFkNose = 6,
  kFkRightMouth = 7,
  kFkLeftMouth = 8,
  kFkChin = 9,
  kFkRightToe = 35,
  kFkLeftToe = 36,
  kFkRightSleeve = 50,
  kFkLeftSleeve = 52,
  kFkRightTrouser = 60,
  kFkLeftTrouser = 62,
  kFkRightSleeve2 = 70,
  kFkLeftSleeve2 = 72,
  kFkGarmentHem = 74,
  kFkSkirtHem = 90,
  kFkHairTip = 100,
};
// Kinds live in 1..kCvFeatureKindLimit - 1.
inline constexpr int kCvFeatureKindLimit = 110;

// Picture position word of a feature: x in the high half, y in the low half,
// each cut to a signed 16-bit value.
inline uint32_t CvPackFeaturePixel(int x, int y) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
}
inline int CvFeaturePixelX(uint32_t w) { return static_cast<int16_t>(w >> 16); }
inline int CvFeaturePixelY(uint32_t w) { return static_cast<int16_t>(w & 0xffff); }

// The decimal value at the start of a feature-file line: an optional sign
// and the leading digits, 0 when there are none; held inside int.
int CvFeatureLineValue(const char* text);

// The point of the line through p along u nearest to the line through r
// along w; false (nothing written) when either direction is zero or the two
// are nearly parallel (squared cosine above 0.992).
bool CvNearestPointBetweenLines(const CvVec3& p, const CvVec3& u, const CvVec3& r, const CvVec3& w, CvVec3* out);

// The drawing class (0 to 5) of a body outline line at a body stage:
// 0 not drawn, 1 thin in the symmetry colour, 2..5 wide in the three body
// colours and the sharp-line colour.
int OutlineLineKind(const CvMLine* line, int bodyStage);

// Weight of ring r of a group move with R rings: (R - r + 1) / (R + 1).
inline double CvRingWeight(int ring, int rings) {
  return static_cast<double>(rings - ring + 1) / static_cast<double>(rings + 1);
}
// Rings of a group: the display width of its first visible line in the
// mesh's line order; 1 when it has none.
int CvGroupRingCount(CvMMeshObj* mesh, CvMGroup* group);

class CvMObject;
// The transforms of the object and its groups up to the scene, combined,
// and the inverse.
void CvBodyWorldTransform(CvMObject* object, CvMatrix* world, CvMatrix* inverse);

// A body-shape profile: points (t, value) kept sorted by t; a new point goes
// after the last point whose t is smaller, so before equal ones.
class CvMBoneProfileList {
 public:
  struct Point {
    double mT;
    double mValue;
    Point* mPrev;
    Point* mNext;
  };
  CvMBoneProfileList() = default;
  ~CvMBoneProfileList();
  CvMBoneProfileList(const CvMBoneProfileList&) = delete;
  CvMBoneProfileList& operator=(const CvMBoneProfileList&) = delete;
  // False when out of memory (the list unchanged).
  bool Insert(double t, double value);
  void Clear();
  int mCount = 0;
  Point* mFirst = nullptr;
  Point* mLast = nullptr;
};

// The four profiles of one bone and family: start cap, the two sides, end
// cap (kinds 1 to 4).
struct CvMBoneProfileSet {
  CvMBoneProfileList mLists[4];
};

// Installs the body outline classes into the mesh drawing (bone display
// modes 4, 5 and 7). Later calls change nothing.
void CvMFeatureInstall();
