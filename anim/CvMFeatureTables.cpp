// Feature tables of the bone object, the feature-list reader, drawing at
// body stage 3, identification of the 21 named joints of a human skeleton,
// scaling the figure to the feature height and placing the joints at the
// features.
//
// A skeleton that is not the human topology and a feature list without a
// landmark the step needs refuse the step: the error code
// kCvErrTemplateMismatch with "CvMBoneObjFeat <line>" as the assertion
// text; nothing has moved then.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMVecOps.h"
#include "core/CvObjectView.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"

using cvm::Add;
using cvm::Mid;
using cvm::Scale;
using cvm::Sub;

using cvfeature::Refuse;

namespace {

CvVec3 Mix(double wa, const CvVec3& a, double wb, const CvVec3& b) { return Add(Scale(a, wa), Scale(b, wb)); }

// The other line at a joint with exactly two lines.
CvMLine* OtherLine(CvMVertex* joint, CvMLine* line) {
  // A walk may only pass through a joint with exactly two lines, because with three or more "the
  // other line" is not defined. The callers test CountLines() before they step on from a joint.
  CvMLine* first = nullptr;
  CvMLine* second = nullptr;
  joint->FirstLines(&first, &second);
  return first == line ? second : first;
}

// The joint after `joint` when walking away from `from` along the joint's
// other line; null when there is none.
CvMVertex* StepInward(CvMVertex* joint, CvMLine* from, CvMLine** via) {
  // A null `from` starts the walk at a tip, whose single line is the joint's own mLine. The line
  // comes in by value, so a caller may pass the same variable as `from` and `via`; `via` is
  // written only when the step succeeds.
  CvMLine* next = from == nullptr ? joint->mLine : OtherLine(joint, from);
  if (next == nullptr || next == from) return nullptr;
  *via = next;
  return next->OtherEnd(joint);
}

// Groups of feature-file lines read before the reader gives up: a list of
// the row's capacity with every kind out of range is far below this.
constexpr int kMaxFeatureGroups = 4096;

}  // namespace

// Reads an optional sign and the digits after it, and stops at the first other character: "12abc"
// gives 12, while an empty text or a lone "-" gives 0. Leading blanks are not skipped, so " 5"
// gives 0 too.
int CvFeatureLineValue(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    // The held value is one above INT32_MAX, so that a negated overlong number still reaches
    // INT32_MIN exactly, while a positive one is clamped to INT32_MAX below. One more digit on top
    // of the held value fits easily into 64 bits.
    if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;  // held, never overflows
    ++p;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Gives the point on the first line, p + s*u, that lies nearest to the second line r + t*w. With p
// = (0,0,0), u = (1,0,0), r = (3,-2,0) and w = (0,1,0), ud is -3 and uw is 0, so s = 3 and the
// point is (3,0,0). On false `out` is not written.
bool CvNearestPointBetweenLines(const CvVec3& p, const CvVec3& u, const CvVec3& r, const CvVec3& w, CvVec3* out) {
  const double uu = cvm::Dot(u, u);
  const double ww = cvm::Dot(w, w);
  if (uu < 1e-16 || ww < 1e-16) return false;
  const double uw = cvm::Dot(u, w);
  // The quotient is the squared cosine of the angle between the lines. Above 0.992, an angle of
  // about 5 degrees or less, denom gets so small that s would run far off.
  if (uw * uw / (uu * ww) > 0.992) return false;
  const CvVec3 d = Sub(p, r);
  const double ud = cvm::Dot(u, d);
  const double wd = cvm::Dot(w, d);
  const double denom = uu * ww - uw * uw;
  const double s = (uw * wd - ww * ud) / denom;
  *out = Add(p, Scale(u, s));
  return true;
}

void CvAnimScene::CommitBodyUndoPoint() {}

void CvAnimScene::GetBodyWorldTransform(CvMObject* object, CvMatrix* outWorld, CvMatrix* outInverse) {
  CvBodyWorldTransform(object, outWorld, outInverse);
}

void CvBodyWorldTransform(CvMObject* object, CvMatrix* outWorld, CvMatrix* outInverse) {
  CvMatrix world;
  CvMatrix inverse;
  object->GetTransform(world);
  object->GetInverseTransform(inverse);
  // The scene itself ends the climb, so its own transform is not part of the result.
  for (CvMGroupObj* p = object->GetParent(); p != nullptr && p->GetKind() != kCvObjScene; p = p->GetParent()) {
    CvMatrix m;
    CvMatrix mi;
    p->GetTransform(m);
    p->GetInverseTransform(mi);
    CvMatrixMultiply(&m, &world, &world);
    // The factors stand the other way round than for the world matrix, because the inverse of a
    // product is the product of the inverses in reverse order. Swapping them breaks the pair as
    // soon as one parent is rotated or scaled.
    CvMatrixMultiply(&inverse, &mi, &inverse);
  }
  if (outWorld != nullptr) *outWorld = world;
  if (outInverse != nullptr) *outInverse = inverse;
}

// ---------------------------------------------------------------------------
// Tables

int CvMBoneObj::ResetFeatures() {
  // Kinds, pixels and positions keep their old contents. The zero count and the -1 index entries
  // are what make them unreachable, so readers must go by those.
  for (int row = 0; row < 2; ++row) {
    std::fill(std::begin(mFeatureOfKind[row]), std::end(mFeatureOfKind[row]), -1);
    mFeatureCount[row] = 0;
    mFeatureInput[row] = 1;
    mFeatureCursor[row] = 0;
  }
  mFeatureRow = 0;
  return -1;
}

// Adds to the current row only and leaves the entry's position unset. A kind given twice keeps
// both entries, but the index names the later one: kind 10 stored as entry 4 and again as entry 7
// is looked up as 7.
bool CvMBoneObj::AppendFeature(int kind, int x, int y) {
  const int row = mFeatureRow;
  if (kind < 1 || kind >= kCvFeatureKindLimit) return false;
  const int n = mFeatureCount[row];
  if (n < 0 || n >= kCvFeaturePoints) return false;
  mFeatureKind[row][n] = kind;
  mFeaturePixel[row][n] = CvPackFeaturePixel(x, y);
  mFeatureOfKind[row][kind] = n;
  mFeatureCount[row] = n + 1;
  return true;
}

bool CvMBoneObj::ReadFeatureList(CvQFile& stream) {
  // A group is three lines: kind, x, y. The lines "1", "100", "200" and then an empty one store
  // one feature and return true. Entries are added behind those already in the row, and they stay
  // there when the answer is false.
  int position = 0;
  stream.GetPos(position);
  bool whole = true;
  std::string text;
  for (int group = 0;; ++group) {
    if (group == kMaxFeatureGroups) return false;
    int value[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      bool atEnd = false;
      // The empty text alone ends the list, so a blank line in the middle of a file ends it as
      // well.
      position = stream.ReadLine(position, text, &atEnd);
      // A part of a group is a cut list: what came before it stays.
      if (text.empty()) return whole && i == 0;
      value[i] = CvFeatureLineValue(text.c_str());
    }
    // All three lines of the group have been read by now, so skipping an unknown kind keeps the
    // reader in step with the next group. The list still counts as not whole, and the final answer
    // is false.
    if (value[0] < 1 || value[0] >= kCvFeatureKindLimit) {
      whole = false;
      continue;
    }
    // AppendFeature would refuse a full row too, but its answer is not looked at here. This test
    // is what turns a list that is too long into a false result.
    if (mFeatureCount[mFeatureRow] >= kCvFeaturePoints) return false;
    AppendFeature(value[0], value[1], value[2]);
  }
}

void CvMBoneObj::GetFeatureTables(int* count, int* cursor, uint8_t* input, int32_t** kinds, uint32_t** pixels,
                                  CvVec3** positions) {
  // The pointers lead into the live tables of the current row, so a caller's writes change the
  // object. A kind changed that way does not update the index by kind; HasFeatureKind compares
  // both and then reports the kind as missing.
  const int row = mFeatureRow;
  if (count != nullptr) *count = mFeatureCount[row];
  if (cursor != nullptr) *cursor = mFeatureCursor[row];
  if (input != nullptr) *input = mFeatureInput[row];
  if (kinds != nullptr) *kinds = mFeatureKind[row];
  if (pixels != nullptr) *pixels = mFeaturePixel[row];
  if (positions != nullptr) *positions = mFeaturePos[row];
}

void CvMBoneObj::DrawFeaturePoints(CvObjectView* view) {
  const int row = mFeatureRow;
  // While input is on, only the entries before the cursor are drawn: with the cursor at 3 of 10
  // these are entries 0 to 2. Once input has ended the whole row is drawn.
  int n = mFeatureInput[row] != 0 ? mFeatureCursor[row] : mFeatureCount[row];
  n = std::clamp(n, 0, kCvFeaturePoints);
  CvPrefsColor colour{0, 255, 0};
  if (gGlobals.mPrefs != nullptr) colour = gGlobals.mPrefs->mColBody1;
  view->SetSecondaryMarkerColour(colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  for (int i = 0; i < n; ++i) view->DrawSecondaryMarker(mFeaturePos[row][i]);
}

void CvMBoneObj::NextFeature() {
  const int row = mFeatureRow;
  // With three features the cursor goes 0, 1, 2. The next call ends the input and leaves the
  // cursor on 2, the last valid entry. An empty row ends input at once with the cursor at 0.
  const int next = mFeatureCursor[row] + 1;
  if (next >= mFeatureCount[row]) {
    mFeatureInput[row] = 0;
    mFeatureCursor[row] = std::max(mFeatureCount[row] - 1, 0);
  } else {
    mFeatureCursor[row] = next;
  }
}

void CvMBoneObj::PickNearestFeature(const CvVec3& p) {
  const int row = mFeatureRow;
  // Squared distances are enough for a comparison. The strict test lets the lower index win a tie,
  // and an empty row leaves the cursor where it was.
  const int n = std::clamp(mFeatureCount[row], 0, kCvFeaturePoints);
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = cvm::Len2(Sub(mFeaturePos[row][i], p));
    if (i == 0 || d < best) {
      best = d;
      mFeatureCursor[row] = i;
    }
  }
}

bool CvMBoneObj::HasFeatureKind(int kind) const {
  if (kind < 0 || kind >= kCvFeaturePoints) return false;
  const int row = mFeatureRow;
  const int n = mFeatureOfKind[row][kind];
  // The index entry counts only if it lies inside the filled part of the row and the entry there
  // still carries this kind.
  return n >= 0 && n < mFeatureCount[row] && n < kCvFeaturePoints && mFeatureKind[row][n] == kind;
}

bool CvMBoneObj::FeatureOfKind(int kind, CvVec3* out) const {
  // On failure `out` keeps its old value; the placing code relies on the answer to fall back to
  // another landmark.
  if (!HasFeatureKind(kind)) return false;
  *out = mFeaturePos[mFeatureRow][mFeatureOfKind[mFeatureRow][kind]];
  return true;
}

// ---------------------------------------------------------------------------
// The named joints

bool CvMBoneObj::IdentifyHumanJoints(bool headOnly) {
  // Finding the head alone leaves the other joints as the last whole
  // search found them: measuring the head in the middle of the wizard must
  // not take the arms and legs from the ones who read them afterwards.
  if (headOnly) {
    mHumanJoints[kHjHeadTop] = nullptr;
    mHumanJoints[kHjNeck] = nullptr;
  } else {
    std::fill(std::begin(mHumanJoints), std::end(mHumanJoints), nullptr);
  }
  CvMVertex* head = nullptr;
  // The head is the highest joint with a single line, so the figure has to stand upright along y
  // with no hand raised above the head.
  for (CvMVertex* v : *mVertices) {
    if (v->CountLines() == 1 && (head == nullptr || v->mPos.y > head->mPos.y)) head = v;
  }
  if (head == nullptr) return Refuse(192), false;
  CvMLine* via = nullptr;
  CvMVertex* neck = StepInward(head, nullptr, &via);
  if (neck == nullptr || neck->CountLines() != 2) return Refuse(198), false;
  // Head and neck are stored as soon as they are known. The other joints are stored together at
  // the very end, so a whole search that is refused further down leaves those null and never half
  // filled.
  mHumanJoints[kHjHeadTop] = head;
  mHumanJoints[kHjNeck] = neck;
  if (headOnly) return true;

  CvMVertex* chest = StepInward(neck, via, &via);
  // Four lines meet at the chest: the neck, the waist and one to each arm.
  if (chest == nullptr || chest->CountLines() != 4) return Refuse(213), false;
  CvMVertex* waist = nullptr;
  CvMLine* waistLine = nullptr;
  {
    // The lowest neighbour of the chest is taken as the waist. This holds only while the arms'
    // inner ends lie above the waist joint.
    CvMLine* l = chest->mLine;
    for (int i = 0; i < 4 && l != nullptr; ++i, l = l->NextAroundVertex(chest)) {
      CvMVertex* other = l->OtherEnd(chest);
      if (waist == nullptr || other->mPos.y < waist->mPos.y) {
        waist = other;
        waistLine = l;
      }
    }
  }
  if (waist == nullptr || waist->CountLines() != 2) return Refuse(234), false;
  CvMVertex* pelvis = StepInward(waist, waistLine, &via);
  if (pelvis == nullptr || pelvis->CountLines() != 3) return Refuse(245), false;

  // Arms: the outermost tips, then three joints of two lines inward.
  CvMVertex* tips[2] = {nullptr, nullptr};
  // The largest x is side 0, stored as right, and the smallest is side 1. Every tip competes, head
  // and toes included, so the hands must reach further out than the feet.
  for (CvMVertex* v : *mVertices) {
    if (v->CountLines() != 1) continue;
    if (tips[0] == nullptr || v->mPos.x > tips[0]->mPos.x) tips[0] = v;
    if (tips[1] == nullptr || v->mPos.x < tips[1]->mPos.x) tips[1] = v;
  }
  // Each step of the walk reports its own number, which tells how far in the chain broke: 278 for
  // the first joint after the tip, 307 for the third.
  static const int kArmLines[3] = {278, 292, 307};
  CvMVertex* arm[2][4] = {};
  for (int side = 0; side < 2; ++side) {
    if (tips[side] == nullptr) return Refuse(268), false;
    arm[side][0] = tips[side];
    CvMLine* from = nullptr;
    CvMVertex* j = tips[side];
    for (int k = 1; k < 4; ++k) {
      j = StepInward(j, from, &from);
      if (j == nullptr || j->CountLines() != 2) return Refuse(kArmLines[k - 1]), false;
      arm[side][k] = j;
    }
  }
  // Toes: the two remaining tips.
  CvMVertex* toes[2] = {nullptr, nullptr};
  int toeCount = 0;
  for (CvMVertex* v : *mVertices) {
    if (v->CountLines() != 1 || v == head || v == tips[0] || v == tips[1]) continue;
    if (toeCount < 2) toes[toeCount] = v;
    ++toeCount;
  }
  // Five tips less head and hands leave two. If the head was also the outermost tip on one side,
  // three are left and the skeleton is refused here.
  if (toeCount != 2) return Refuse(330), false;
  // Puts the toe with the larger x first, so that side 0 means the same side for legs as for arms.
  if (toes[1]->mPos.x > toes[0]->mPos.x) std::swap(toes[0], toes[1]);
  static const int kLegLines[3] = {351, 365, 380};
  CvMVertex* leg[2][4] = {};
  for (int side = 0; side < 2; ++side) {
    leg[side][0] = toes[side];
    CvMLine* from = nullptr;
    CvMVertex* j = toes[side];
    for (int k = 1; k < 4; ++k) {
      j = StepInward(j, from, &from);
      if (j == nullptr || j->CountLines() != 2) return Refuse(kLegLines[k - 1]), false;
      leg[side][k] = j;
    }
  }
  mHumanJoints[kHjChest] = chest;
  mHumanJoints[kHjWaist] = waist;
  mHumanJoints[kHjPelvis] = pelvis;
  for (int side = 0; side < 2; ++side) {
    const int a = side == 0 ? kHjRightHand : kHjLeftHand;
    const int l = side == 0 ? kHjRightHip : kHjLeftHip;
    // Relies on the four ids of an arm being consecutive and running from the hand inwards.
    for (int k = 0; k < 4; ++k) mHumanJoints[a + k] = arm[side][k];
    // Hip, knee, ankle, toe tip: the walk from the toe runs backwards.
    for (int k = 0; k < 4; ++k) mHumanJoints[l + k] = leg[side][3 - k];
  }
  return true;
}

bool CvMBoneObj::GetJointPair(CvVec3* headTop, CvVec3* neck) {
  if (!IdentifyHumanJoints(true)) return false;
  if (headTop != nullptr) *headTop = mHumanJoints[kHjHeadTop]->mPos;
  if (neck != nullptr) *neck = mHumanJoints[kHjNeck]->mPos;
  return true;
}

CvMLine* CvMBoneObj::MarkJointPairLine() {
  if (!IdentifyHumanJoints(true)) return nullptr;
  CvMVertex* head = mHumanJoints[kHjHeadTop];
  CvMVertex* neck = mHumanJoints[kHjNeck];
  CvMLine* line = head->LineTo(neck);
  // Nothing is flagged before the line is known to exist, so a failure leaves the selection
  // unchanged.
  if (line == nullptr) return nullptr;
  line->mFlags |= kCvLineSelected;
  head->mFlags |= kCvVtxSelected;
  neck->mFlags |= kCvVtxSelected;
  // The flags were set directly, so a cached selection would no longer match them.
  InvalidateSelectionCache();
  return line;
}

void CvMBoneObj::SetJointPosition(CvMVertex* joint, const CvVec3& p) {
  CvVec3 q = p;
  // A joint flagged as centre must stay on the plane x = 0, whatever x the caller asks for.
  if (joint->mFlags & kCvVtxCentre) q.x = 0.0;
  joint->SaveUndoCopy();
  // If the undo copy failed the joint is not moved, since the move could not be taken back.
  if (CvPending()) return;
  joint->SetPosition(q);
}

// ---------------------------------------------------------------------------
// Scaling to the feature height

void CvMBoneObj::FitScaleToFeatures(CvAnimScene* document) {
  if (!IdentifyHumanJoints(false)) return;
  // Height is measured from the head top to the point midway between the toes, here for the
  // skeleton and below for the features, so the two can be compared.
  const CvVec3 toes = Mid(mHumanJoints[kHjRightToe]->mPos, mHumanJoints[kHjLeftToe]->mPos);
  const double hs = std::sqrt(cvm::Len2(Sub(mHumanJoints[kHjHeadTop]->mPos, toes)));
  CvVec3 top, right, left;
  if (!FeatureOfKind(kFkHeadTop, &top) || !FeatureOfKind(kFkRightToe, &right) || !FeatureOfKind(kFkLeftToe, &left)) {
    Refuse(408);
    return;
  }
  const double hf = std::sqrt(cvm::Len2(Sub(top, Mid(right, left))));
  // A skeleton or a feature list without height gives no scale.
  if (!(hs > 1e-12) || !(hf > 1e-12) || !std::isfinite(hf / hs)) {
    Refuse(408);
    return;
  }
  const double r = hf / hs;
  CvMGroupObj* parent = GetParent();
  if (parent == nullptr) return;
  CvMatrix world, inverse;
  auto worldOf = [&] {
    if (document != nullptr) {
      document->GetBodyWorldTransform(this, &world, &inverse);
    } else {
      CvBodyWorldTransform(this, &world, &inverse);
    }
  };
  // The features are carried to world space before the parent is scaled and brought back with the
  // new inverse, so they stay put in the world while the skeleton grows. With identity matrices, a
  // skeleton of height 2 and features of height 3, r is 1.5, and a feature at 3 ends up at local
  // 2, level with the skeleton.
  worldOf();
  for (auto& row : mFeaturePos) {
    for (CvVec3& p : row) CvMatrixTransformPoint(&world, &p, &p);
  }
  CvMatrix m;
  parent->GetTransform(m);
  CvMatrixScaleBefore(&m, r, r, r, &m);
  if (parent->GetUndoState() != kCvObjCreated) parent->SaveForUndo();
  parent->SetTransform(m);
  // The matrices from before the scaling are stale; the old inverse would undo the first loop and
  // leave the features unscaled.
  worldOf();
  for (auto& row : mFeaturePos) {
    for (CvVec3& p : row) CvMatrixTransformPoint(&inverse, &p, &p);
  }
}

// ---------------------------------------------------------------------------
// Placing the joints

namespace {

// The ankle: 60 % of the way from the ankle's middle to the sole line
// through the toe.
bool AnkleFromFeatures(const CvMBoneObj& bone, int outer, int inner, int centre, const CvVec3& axis,
                       const CvVec3& toeFeature, CvVec3* out) {
  // The pair outer and inner gives the middle m and the direction n across the ankle; without the
  // pair the centre landmark and the given axis serve. For m = (2,1,0), n = (1,0,0) and a toe at
  // (3,0,0), the perpendicular through m meets the sole line at (2,0,0), and the ankle becomes
  // (2,0.4,0).
  CvVec3 a, b, m, n;
  if (bone.FeatureOfKind(outer, &a) && bone.FeatureOfKind(inner, &b)) {
    a.z = 0.0;
    b.z = 0.0;
    m = Mid(a, b);
    n = Sub(b, a);
    CvVec3Normalize(&n);
  } else if (bone.FeatureOfKind(centre, &m)) {
    n = axis;
  } else {
    return false;
  }
  CvVec3 t = toeFeature;
  t.z = 0.0;
  const CvVec3 p{-n.y, n.x, 0.0};
  CvVec3 x;
  if (!CvNearestPointBetweenLines(m, p, t, n, &x)) x = t;
  *out = Mix(0.6, x, 0.4, m);
  return true;
}

}  // namespace

void CvMBoneObj::PlaceJointsFromFeatures() {
  if (!IdentifyHumanJoints(false)) return;
  // All targets are worked out here before the first joint moves, so a missing landmark can still
  // refuse the step with the figure unchanged.
  CvVec3 target[kHumanJointCount];
  auto f = [&](int k, CvVec3* out) { return FeatureOfKind(k, out); };
  CvVec3 a, b, c;
  auto mixOf = [&](int ka, double wa, int kb, double wb, int joint, int line) {
    if (!f(ka, &a) || !f(kb, &b)) return Refuse(line), false;
    target[joint] = Mix(wa, a, wb, b);
    return true;
  };
  // Prefers the middle of the two edge landmarks; the centre landmark counts only when one of the
  // pair is missing.
  auto midOr = [&](int ka, int kb, int centre, int joint, int line) {
    if (f(ka, &a) && f(kb, &b)) {
      target[joint] = Mid(a, b);
    } else if (f(centre, &c)) {
      target[joint] = c;
    } else {
      return Refuse(line), false;
    }
    return true;
  };
  auto single = [&](int k, int joint, int line) {
    if (!f(k, &a)) return Refuse(line), false;
    target[joint] = a;
    return true;
  };
  // With landmark 1 at y = 10 and landmark 9 at y = 6, the head top goes to 9 and the neck to
  // 6.08.
  if (!mixOf(1, 0.75, 9, 0.25, kHjHeadTop, 468) || !mixOf(1, 0.02, 9, 0.98, kHjNeck, 468)) return;
  if (!single(10, kHjRightHand, 482) || !midOr(12, 13, 80, kHjRightWrist, 488) ||
      !mixOf(20, 0.7, 21, 0.3, kHjRightShoulder, 504) || !midOr(16, 17, 82, kHjRightElbow, 514))
    return;
  if (!single(11, kHjLeftHand, 531) || !midOr(14, 15, 81, kHjLeftWrist, 537) ||
      !mixOf(22, 0.7, 23, 0.3, kHjLeftShoulder, 552) || !midOr(18, 19, 83, kHjLeftElbow, 562))
    return;
  if (!single(35, kHjRightToe, 579)) return;
  // Needs the toe target, so the toe must have been set before this call.
  if (!AnkleFromFeatures(*this, 31, 32, 86, CvVec3{1, 0, 0}, target[kHjRightToe], &target[kHjRightAnkle]))
    return Refuse(585);
  if (!mixOf(24, 0.6, 26, 0.4, kHjRightHip, 615) || !midOr(27, 28, 84, kHjRightKnee, 625)) return;
  if (!single(36, kHjLeftToe, 640)) return;
  if (!AnkleFromFeatures(*this, 33, 34, 87, CvVec3{-1, 0, 0}, target[kHjLeftToe], &target[kHjLeftAnkle]))
    return Refuse(646);
  if (!mixOf(25, 0.6, 26, 0.4, kHjLeftHip, 676) || !midOr(29, 30, 85, kHjLeftKnee, 686)) return;

  // Every landmark is there: move the joints, the trunk last from the
  // shoulders and hips as placed.
  BeginEdit();
  if (CvPending()) return;
  static const int kOrder[] = {kHjHeadTop,   kHjNeck,      kHjRightHand,  kHjRightWrist, kHjRightShoulder,
                               kHjRightElbow, kHjLeftHand,  kHjLeftWrist,  kHjLeftShoulder, kHjLeftElbow,
                               kHjRightToe,  kHjRightAnkle, kHjRightHip,   kHjRightKnee,  kHjLeftToe,
                               kHjLeftAnkle, kHjLeftHip,    kHjLeftKnee};
  for (int j : kOrder) {
    SetJointPosition(mHumanJoints[j], target[j]);
    if (CvPending()) return;
  }
  // Read back from the joints rather than from the targets, because SetJointPosition may have
  // changed x.
  const CvVec3 rs = mHumanJoints[kHjRightShoulder]->mPos;
  const CvVec3 ls = mHumanJoints[kHjLeftShoulder]->mPos;
  // The offset is the shoulder line turned by a right angle and points downwards. Shoulders at
  // (2,10) and (-2,10) give (0,-4) * 0.05, so the chest lies at (0,9.8).
  const CvVec3 chest = Add(Mid(rs, ls), Scale(CvVec3{rs.y - ls.y, ls.x - rs.x, 0.0}, 0.05));
  SetJointPosition(mHumanJoints[kHjChest], chest);
  if (CvPending()) return;
  const CvVec3 rh = mHumanJoints[kHjRightHip]->mPos;
  const CvVec3 lh = mHumanJoints[kHjLeftHip]->mPos;
  // Turned the other way, so it points up from the hips: hips at (1,5) and (-1,5) give (0,2) * 0.6
  // and a pelvis at (0,6.2). The waist below then lands at y = 7.64 with the chest at 9.8.
  const CvVec3 pelvis = Add(Mid(rh, lh), Scale(CvVec3{lh.y - rh.y, rh.x - lh.x, 0.0}, 0.6));
  SetJointPosition(mHumanJoints[kHjPelvis], pelvis);
  if (CvPending()) return;
  SetJointPosition(mHumanJoints[kHjWaist],
                   Mix(0.6, mHumanJoints[kHjPelvis]->mPos, 0.4, mHumanJoints[kHjChest]->mPos));
}
