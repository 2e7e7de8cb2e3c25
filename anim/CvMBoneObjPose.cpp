// The bone object's poses: the skeleton signature and the human test, the
// two-bone chain that drags a joint with its bones, and the small joint
// operations the pose code uses.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMObject.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvQFile.h"

using cvm::Add;
using cvm::Cross;
using cvm::Dot;
using cvm::Len2;
using cvm::Length;
using cvm::Scale;
using cvm::Sub;

namespace {

// Joints with this bit are held on the plane x = 0 by each routine below that moves them.
constexpr uint32_t kJointCentre = 0x2;
constexpr double kTiny = 1e-8;

CvVec3 ToWorld(const CvMatrix& m, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}


// A unit vector, or `fallback` when v has no length worth the name.
CvVec3 UnitOr(const CvVec3& v, const CvVec3& fallback) {
  const double l = Length(v);
  // Below kTiny the division would blow up rounding noise into a random direction.
  if (l < kTiny) return fallback;
  return Scale(v, 1.0 / l);
}

// Each part is 1 / sqrt(3), so the length is 1. Solve uses it where a direction from the root
// cannot be told.
const CvVec3 kDiagonal{0.5773502691896258, 0.5773502691896258, 0.5773502691896258};

}  // namespace

// ---------------------------------------------------------------------------
// Signature

void CvMBoneObj::BuildSignature(int out[kCvSignatureInts]) {
  // Slot 0 holds the bone count, slots 1 to 10 the number of joints by line count, and slots 11 to
  // 15 the indexes of the first bones that start at a root joint. Unused slots stay 0, which in
  // the last group looks the same as bone index 0.
  for (int i = 0; i < kCvSignatureInts; ++i) out[i] = 0;
  out[0] = mBones != nullptr ? mBones->mCount : 0;
  for (CvMVertex* v : *mVertices) {
    const int n = v->CountLines();
    // Joints with more than ten lines share slot 10, and joints without lines are not counted.
    if (n >= 1) out[std::min(n, 10)] += 1;
  }
  if (mBones == nullptr) return;
  int found = 0;
  for (int i = 0; i < mBones->mCount && found < 5; ++i) {
    const CvMLine* l = mBones->mItems[i].mLine;
    if (l != nullptr && (l->mV0->mFlags & kCvJointRoot)) out[11 + found++] = i;
  }
}

bool CvMBoneObj::IsHumanSkeleton() {
  int s[kCvSignatureInts];
  BuildSignature(s);
  return IsHumanSignature(s);
}

bool CvMBoneObj::IsHumanSignature(const int s[kCvSignatureInts]) {
  // Requires 20 bones, 5 joints with one line, 14 with two, one with three and one with four, and
  // bones 2 and 3 as the first to start at a root joint. The counts fit one connected tree: 21
  // joints for 20 bones, and 5 + 28 + 3 + 4 = 40 line ends. Since bone indexes take part, the same
  // shape with its bones in another order fails.
  return s[0] == 20 && s[1] == 5 && s[2] == 14 && s[3] == 1 && s[4] == 1 && s[11] == 2 && s[12] == 3;
}

bool CvMBoneObj::SignatureMatches(const int signature[kCvSignatureInts]) {
  int mine[kCvSignatureInts];
  BuildSignature(mine);
  return CompareSkeletonSignatures(mine, signature);
}

// ---------------------------------------------------------------------------
// Joints

CvMLine* CvMBoneObj::LineEndingAt(CvMVertex* joint) {
  if (joint == nullptr || joint->mLine == nullptr) return nullptr;
  CvMLine* last = nullptr;
  for (CvMLine* l : CvMLinesAround(joint)) {
    // A line ending at the joint is preferred. A root joint has none and gets the last line of the
    // walk, which starts at it, so callers must not assume the joint is mV1.
    if (l->mV1 == joint) return l;
    last = l;
  }
  return last;
}

// Counts through the vertex list, so the cost grows with the index. An index past the end gives
// null.
CvMVertex* CvMBoneObj::VertexAt(int index) {
  if (index < 0) return nullptr;
  int i = 0;
  for (CvMVertex* v : *mVertices) {
    if (i++ == index) return v;
  }
  return nullptr;
}

// The inverse of VertexAt; a vertex that is not in the list gives -1.
int CvMBoneObj::IndexOfVertex(const CvMVertex* vertex) {
  int i = 0;
  for (CvMVertex* v : *mVertices) {
    if (v == vertex) return i;
    ++i;
  }
  return -1;
}

void CvMBoneObj::TranslateJoints(const CvVec3& d) {
  for (CvMVertex* v : *mVertices) {
    v->SaveUndoCopy();
    if (CvPending()) return;
    CvVec3 p = Add(v->mPos, d);
    // A centre joint takes only the y and z of the shift: (0, 4, 0) moved by (3, 1, 0) ends at (0,
    // 5, 0).
    if (v->mFlags & kJointCentre) p.x = 0.0;
    v->SetPosition(p);
  }
  InvalidateGeometry();
}

// Gives the rest and present position of the root joint, taken from the first bone in list order
// that touches one. Both stay zero when no bone does.
void CvMBoneObj::FlaggedBoneEnds(CvVec3* rest, CvVec3* present) {
  *rest = CvVec3{0, 0, 0};
  *present = CvVec3{0, 0, 0};
  if (mBones == nullptr) return;
  for (const CvMBoneRecord& r : *mBones) {
    if (r.mLine == nullptr) continue;
    if (r.mLine->mV0->mFlags & kCvJointRoot) {
      *rest = r.mRestStart;
      *present = r.mLine->mV0->mPos;
      return;
    }
    if (r.mLine->mV1->mFlags & kCvJointRoot) {
      *rest = r.mRestEnd;
      *present = r.mLine->mV1->mPos;
      return;
    }
  }
}

void CvMBoneObj::WorldTransform(CvMatrix* world, CvMatrix* inverse) {
  AccumulateObjectTransforms(this, nullptr, world, inverse);
}

// ---------------------------------------------------------------------------
// The two-bone chain

void CvMBoneChain::Setup(CvMLine* line, const CvMatrix& objToWorld, const CvMatrix& worldToObj) {
  mObjToWorld = objToWorld;
  mWorldToObj = worldToObj;
  // The chain runs upwards from the start joint of the line: that joint is the end, its parent the
  // middle, its grandparent the root. ParentJoint passes null on, so a short chain just leaves the
  // upper joints null.
  mEndJoint = line->mV0;
  mMidJoint = CvMBoneObj::ParentJoint(mEndJoint);
  mRootJoint = CvMBoneObj::ParentJoint(mMidJoint);
  // A branching middle joint ends the chain.
  if (mRootJoint != nullptr && mMidJoint->CountLines() != 2) mRootJoint = nullptr;
  ReadPositions();
}

void CvMBoneChain::ReadPositions() {
  mEndPos = ToWorld(mObjToWorld, mEndJoint->mPos);
  // A missing joint takes the position of the one below it, so its bone gets length 0 and the
  // lengths need no special case. All positions are in world space.
  mMidPos = mMidJoint != nullptr ? ToWorld(mObjToWorld, mMidJoint->mPos) : mEndPos;
  mRootPos = mRootJoint != nullptr ? ToWorld(mObjToWorld, mRootJoint->mPos) : mMidPos;
  mUpperLength = Length(Sub(mRootPos, mMidPos));
  mLowerLength = Length(Sub(mEndPos, mMidPos));
}

// Pulls the target into reach and finds the middle joint that keeps both bone lengths. True means
// newMid was written. False means there is no middle joint to move, though with a single bone the
// target has still been changed.
bool CvMBoneChain::Solve(CvVec3* target, CvVec3* newMid) const {
  if (mMidJoint == nullptr) return false;
  const double l1 = mUpperLength, l2 = mLowerLength;
  CvVec3 t = *target;
  if (mRootJoint == nullptr) {
    // One bone: it swings about its start keeping its length.
    *target = Add(mMidPos, Scale(cvm::Unit(Sub(t, mMidPos)), l2));
    return false;
  }
  // Within reach: between |L1 - L2| and L1 + L2 from the root.
  const double reach = Length(Sub(t, mRootPos));
  // With lengths 3 and 4 the end can stand between 1 and 7 from the root; a target 10 away is
  // pulled in to 7 along the same direction.
  const double far = l1 + l2, near = std::fabs(l1 - l2);
  if (reach > far || reach < near) {
    const CvVec3 dir = UnitOr(Sub(t, mRootPos), kDiagonal);
    t = Add(mRootPos, Scale(dir, reach > far ? far : near));
  }
  *target = t;
  const double h = Length(Sub(mRootPos, t));
  // The target can fall on the root only when both bones are about equally long. No line then
  // fixes the bend, so the middle joint keeps its present direction from the root.
  if (h < kTiny) {
    const CvVec3 now = ToWorld(mObjToWorld, mMidJoint->mPos);
    *newMid = Add(mRootPos, Scale(UnitOr(Sub(now, mRootPos), kDiagonal), l1));
    return true;
  }
  const CvVec3 p = cvm::Unit(Sub(t, mRootPos));
  // By the law of cosines, a is the distance from the target back to the foot of the middle joint
  // on the root line. For lengths 3 and 4 and h = 5 it is (25 + 16 - 9) / 10 = 3.2, and the middle
  // joint then stands sqrt(16 - 10.24) = 2.4 off the line.
  const double a = (h * h + l2 * l2 - l1 * l1) / (2.0 * h);
  const CvVec3 foot = Sub(t, Scale(p, a));
  // The bend keeps the side the chain bends to now.
  CvVec3 q{1, 0, 0};
  const double o = Length(Sub(mEndPos, mRootPos));
  if (o >= kTiny) {
    const CvVec3 q0 = cvm::Unit(Sub(mEndPos, mRootPos));
    // The same foot for the chain as it stands now; from it to the middle joint is the present
    // bend direction.
    const CvVec3 g = Sub(mEndPos, Scale(q0, (o * o + l2 * l2 - l1 * l1) / (2.0 * o)));
    q = cvm::Unit(Sub(mMidPos, g));
  }
  // The double cross product keeps the part of q at right angles to p. If q runs along p nothing
  // is left, so the y axis is tried and then z; p cannot be parallel to both.
  CvVec3 bend = Cross(Cross(p, q), p);
  if (Length(bend) < kTiny) bend = Cross(Cross(p, CvVec3{0, 1, 0}), p);
  if (Length(bend) < kTiny) bend = Cross(Cross(p, CvVec3{0, 0, 1}), p);
  bend = cvm::Unit(bend);
  const double s = l2 * l2 - a * a;
  // With the chain stretched out, rounding can push s just below zero, where the square root would
  // give NaN.
  const double up = s < kTiny ? 0.0 : std::sqrt(s);
  *newMid = Add(foot, Scale(bend, up));
  return true;
}

bool CvMBoneObj::DragPose(CvMLine* line, const CvVec3& displacement) {
  if (line == nullptr) return !CvPending();
  CvMatrix world, inverse;
  WorldTransform(&world, &inverse);
  CvMBoneChain chain;
  // The chain reads the joint positions here, before anything moves. The displacement is later
  // added to this world position.
  chain.Setup(line, world, inverse);
  BeginEdit();
  if (CvPending()) return false;
  // The selection decides below which joints move, so earlier selected joints must be cleared
  // first.
  DeselectAll();
  // The dragged joint with every bone below it.
  for (CvMLine* l : CvMLinesAround(chain.mEndJoint)) {
    if (l->mV0 == chain.mEndJoint) MarkBonesBelow(l);
    if (CvPending()) return false;
  }
  chain.mEndJoint->mFlags |= kCvVtxSelected;
  CvVec3 target = Add(chain.mEndPos, displacement);
  CvVec3 mid;
  if (chain.Solve(&target, &mid)) {
    // Solve works in world space, while joints store object space.
    CvVec3 local = ToWorld(inverse, mid);
    if (chain.mMidJoint->mFlags & kJointCentre) local.x = 0.0;
    chain.mMidJoint->SaveUndoCopy();
    if (CvPending()) return false;
    chain.mMidJoint->SetPosition(local);
  }
  // Measured to the target as Solve left it, not by the displacement asked for, so the subtree
  // follows the end joint exactly even when the target was out of reach.
  const CvVec3 d = Sub(target, chain.mEndPos);
  CvVec3 move;
  CvMatrixTransformVector(&inverse, &d, &move);
  // Selected are the dragged joint and those below it. The middle joint is not among them, so it
  // is not shifted a second time after being placed above.
  for (CvMVertex* v : *mVertices) {
    if ((v->mFlags & kCvVtxSelected) == 0) continue;
    v->SaveUndoCopy();
    if (CvPending()) return false;
    CvVec3 p = Add(v->mPos, move);
    if (v->mFlags & kJointCentre) p.x = 0.0;
    v->SetPosition(p);
  }
  InvalidateGeometry();
  return !CvPending();
}

// ---------------------------------------------------------------------------
// Capture

void CvMBoneObj::GetBoneRotations(CvArray<CvMPoseBone>* out) {
  if (mBones == nullptr) return;
  for (const CvMBoneRecord& r : *mBones) {
    CvMPoseBone b{};
    b.mHead = r.mRestStart;
    b.mTail = r.mRestEnd;
    CvVec3 scale, move;
    // Only the three angles are kept; scale and translation are dropped.
    CvMatrixDecompose(&r.mPoseRotation, &b.mAngles[0], &b.mAngles[1], &b.mAngles[2], &scale, &move);
    // Each bone gets a record, even one without a line, so list indexes match those of mBones.
    // SolvePose relies on this.
    if (!out->Add(b)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMBoneObj::CapturePose(CvMPose* pose) {
  pose->Clear();
  // The anchor fix runs before the signature and the rotations are read, so they show its result.
  ApplyAnchorFix();
  if (CvPending()) return;
  BuildSignature(pose->GetSignature());
  GetBoneRotations(&pose->GetBoneList());
  if (CvPending()) return;
  // Copied last, so a capture that stops early has no fixes. Callers check the pending error
  // before using the pose.
  pose->GetFixes().CopyFrom(mFixes);
}

int ReadPoseFromStream(CvQFile& stream, CvMPose* pose) {
  pose->Read(stream);
  return 0;
}

int CvMBoneObj::ExportPose(CvQFile& stream, bool withBodyShape, int partRow, int lengthUnit) {
  CvMPose pose;
  CapturePose(&pose);
  if (CvPending()) {
    // The pending error is cleared and thrown as a file error instead, so it is not reported in
    // both ways.
    CvClearError();
    throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  }
  CvMPoseFix& fixes = pose.GetFixes();
  // The options go into the local pose's fixes; the object's own mFixes stay as they are.
  if (withBodyShape) fixes.SetFlag(true);
  fixes.mPartSelector = partRow;
  fixes.SetLengthUnit(lengthUnit);
  int size = 0;
  // The first call has no stream and only fills in the size, which the second call needs to write.
  pose.Write(nullptr, &size, 0, nullptr);
  pose.Write(&stream, nullptr, size, nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// Solve and apply

void CvMBoneObj::SolvePose(const CvMPose& pose) {
  const int n = mBones != nullptr ? mBones->mCount : 0;
  // Bones are paired by index, so the pose must have exactly as many as the skeleton.
  if (mBones == nullptr || pose.GetBoneCount() != n) {
    CvAnimReportInternal("CvMBoneObjPose", 217);
    return;
  }
  const CvArray<CvMPoseBone>& records = pose.GetBoneList();
  const CvArray<double>& ratios = mFixes.mRatios;
  // The ratios count only if there is one for each bone; otherwise the present lengths are kept.
  const bool shaped = ratios.mCount == n && n > 0;
  const int row = pose.GetFixes().mPartSelector;
  // Directions and lengths as the joints stand; root joints stamped.
  std::vector<CvVec3> lengths(static_cast<size_t>(n));
  NextMark();
  int64_t previous = mMarkCounter;
  for (int i = 0; i < n; ++i) {
    const CvMBoneRecord& r = mBones->mItems[i];
    CvVec3 d{0, 0, 0};
    if (r.mLine != nullptr) {
      d = Sub(r.mLine->mV1->mPos, r.mLine->mV0->mPos);
      // Keeps the present direction but sets the length from rest: rest length 4 with ratio 1.25
      // gives 5.
      if (shaped) d = Scale(cvm::Unit(d), Length(Sub(r.mRestStart, r.mRestEnd)) * ratios[i]);
      if (r.mLine->mV0->mFlags & kCvJointRoot) r.mLine->mV0->mMark = previous;
    }
    // Stored before any joint moves, since the passes below would otherwise measure bones whose
    // start has already shifted.
    lengths[static_cast<size_t>(i)] = d;
  }
  const CvVec3 one{1, 1, 1}, zero{0, 0, 0};
  // Each pass handles the bones whose start joint was stamped by the pass before, so the work goes
  // down the tree one level at a time. It ends when a pass finds no bone, and the limit stops it
  // if the bones form a loop.
  for (int pass = 0; pass < 2 * n; ++pass) {
    NextMark();
    const int64_t mark = mMarkCounter;
    int done = 0;
    for (int i = 0; i < n; ++i) {
      CvMBoneRecord& r = mBones->mItems[i];
      CvMLine* line = r.mLine;
      if (line == nullptr || line->mV0->mMark != previous) continue;
      ++done;
      CvMVertex* end = line->mV1;
      if (CvPartFlagTest(row, i)) {
        // A bone held by the part row keeps its rotation and end joint, but the end is stamped so
        // that the bones below still get their turn.
        end->mMark = mark;
        continue;
      }
      const CvMPoseBone& p = records[i];
      const CvVec3 up{0, 0, 1};
      const CvVec3 rest = Sub(p.mTail, p.mHead);
      const CvVec3 dir = cvm::Len2(rest) > 1e-16 ? cvm::Unit(rest) : up;
      const CvVec3 d = lengths[static_cast<size_t>(i)];
      const CvVec3 u = cvm::Len2(d) > 1e-16 ? cvm::Unit(d) : up;
      CvMatrix turn;
      CvMatrixCompose(p.mAngles[0], p.mAngles[1], p.mAngles[2], &one, &zero, nullptr, &turn);
      turn.mFlag = 0;
      // The end joint lies along the pose's rest direction turned by the
      // pose: with Q (below) that is Q applied to this skeleton's direction.
      // Q applied to the rest direction would turn it twice, by the angle
      // between the two directions once more.
      CvVec3 way;
      CvMatrixTransformVector(&turn, &dir, &way);
      // From this skeleton's direction onto the pose's rest direction, then
      // the pose's own turn.
      const double angle = std::acos(CvCosAngleAt(&u, &zero, &dir));
      // The cosine may leave the range of acos, which gives NaN. The pose's turn is then used
      // alone.
      if (!std::isnan(angle)) {
        CvMatrix onto;
        CvMatrixIdentity(&onto);
        onto.mFlag = 0;
        const CvVec3 axis = Cross(u, dir);
        CvMatrixRotateAxis(&onto, angle, &axis, &onto);
        // The right-hand matrix applies first. For a skeleton bone along (1, 0, 0) and a pose rest
        // direction (0, 1, 0), onto turns 90 degrees about z before the pose's turn follows.
        CvMatrixMultiply(&turn, &onto, &turn);
      }
      r.mPoseRotation = turn;
      end->SaveUndoCopy();
      if (CvPending()) return;
      // The start joint was placed in an earlier pass or is a root, so the end can be set from it
      // at the bone's own length.
      CvVec3 at = Add(line->mV0->mPos, Scale(way, Length(d)));
      if (end->mFlags & kJointCentre) at.x = 0.0;
      end->SetPosition(at);
      end->mMark = mark;
    }
    previous = mark;
    if (done == 0) break;
  }
  InvalidateGeometry();
}

void CvMBoneObj::ApplyPose(const CvMPose& given) {
  if (mBones == nullptr) return;
  // The selected bones and joints are saved before they lose their bits,
  // so undo gives the selection back with the pose.
  BackupSelectionForEdit();
  if (CvPending()) return;
  DeselectAll();
  const CvMPose* pose = &given;
  CvMPose part;
  if (given.GetFixes().mPartSelector >= 0) {
    // Only the bones the part row leaves free take the given pose.
    CapturePose(&part);
    if (CvPending()) return;
    // part holds the present pose, so bones that are not copied keep their rotation as it is now.
    part.CopyUnlockedBones(given);
    pose = &part;
  }
  RestoreStoredPose();
  if (CvPending()) return;
  // Comes before SolvePose, which takes its length ratios from this object's mFixes and not from
  // the pose.
  ApplyPoseFixes(*pose);
  if (CvPending()) return;
  SolvePose(*pose);
  if (CvPending()) return;
  ApplyFixes(*pose);
  // Deforms and refreshes twice, and a pending error ends the rounds early.
  for (int i = 0; i < 2 && !CvPending(); ++i) {
    Deform(2);
    if (!CvPending()) RefreshSkin();
  }
  if (!CvPending()) StoreShapeRatiosFlagOff();
}
