// The bone object: construction, skins, the rest state and bending (the
// binding is in CvMBoneObjBind.cpp).
#include "anim/CvMBoneObj.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvPrefs.h"
#include "anim/CvMBoneObjShared.h"

using cvm::Add;
using cvm::Cross;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;
using namespace cvboneobj;

namespace {

// Exactly the identity, bit for bit.
bool IsIdentity(const CvMatrix& m) {
  // No tolerance is used, so a matrix that is off by rounding alone does not count as the
  // identity. The entry at 4 * r + c is row r, column c.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (m.m[4 * r + c] != (r == c ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

bool SameBits(const CvMatrix& a, const CvMatrix& b) {
  // An exact comparison: the smallest rounding difference counts as a change, and so does a NaN
  // entry, which is unequal even to itself. The flag has to agree too.
  for (int k = 0; k < 16; ++k) {
    if (a.m[k] != b.m[k]) return false;
  }
  return a.mFlag == b.mFlag;
}

}  // namespace


// ---------------------------------------------------------------------------
// Records

CvMBoneRecord CvMBoneRecord::Default() {
  // A fresh record has no line; ComputeBlendRanges and Deform pass over it until PrepareSkin
  // assigns one.
  CvMBoneRecord r;
  const CvMatrix id = Identity();
  r.mLine = nullptr;
  r.mRestStart = CvVec3{0, 0, 0};
  r.mRestEnd = CvVec3{0, 0, 0};
  r.mCurrent = id;
  for (CvMatrix& m : r.mStartSteps) m = id;
  for (CvMatrix& m : r.mEndSteps) m = id;
  r.mPoseRotation = id;
  // Ranges are fractions of the bone's length. 0 at the start and 1 at the end mean that neither
  // end has a blend zone and the whole bone uses mCurrent.
  r.mStartRange = 0.0;
  r.mEndRange = 1.0;
  r.mRadius = 1.0;
  r.mTwist = 0.0;
  r.mChanged = 0;
  r.mLocked = 0;
  r.mBackupCurrent = id;
  r.mBackupPoseRotation = id;
  r.mBackupRadius = 1.0;
  r.mBackupTwist = 0.0;
  r.mBackupLocked = 0;
  r.mBackupRestStart = r.mRestStart;
  r.mBackupRestEnd = r.mRestEnd;
  for (void*& p : r.mProfiles) p = nullptr;
  return r;
}

void CvMBoneObj::BackupBone(CvMBoneRecord* r) {
  // Setup and PrepareSkin call this on a fresh record because Default does not assign the two
  // backup ranges. The sub-step matrices are not backed up; Deform builds them again from the
  // lines and rotations.
  r->mBackupCurrent = r->mCurrent;
  r->mBackupPoseRotation = r->mPoseRotation;
  r->mBackupRadius = r->mRadius;
  r->mBackupTwist = r->mTwist;
  r->mBackupLocked = r->mLocked;
  r->mBackupRestStart = r->mRestStart;
  r->mBackupRestEnd = r->mRestEnd;
  r->mBackupStartRange = r->mStartRange;
  r->mBackupEndRange = r->mEndRange;
}

void CvMBoneObj::SwapBoneBackup(CvMBoneRecord* r) {
  // Live and backup values change places, so a second call brings the first state back. The fields
  // must stay the same set as in BackupBone, or a swap would mix two states.
  std::swap(r->mCurrent, r->mBackupCurrent);
  std::swap(r->mPoseRotation, r->mBackupPoseRotation);
  std::swap(r->mRadius, r->mBackupRadius);
  std::swap(r->mTwist, r->mBackupTwist);
  std::swap(r->mLocked, r->mBackupLocked);
  std::swap(r->mRestStart, r->mBackupRestStart);
  std::swap(r->mRestEnd, r->mBackupRestEnd);
  std::swap(r->mStartRange, r->mBackupStartRange);
  std::swap(r->mEndRange, r->mBackupEndRange);
}

// The same exchange for one skin vertex: calling it twice restores the binding.
void CvMBoneObj::SwapSkinBinding(CvMSkinBinding* b) { std::swap(b->mLive, b->mUndo); }

// ---------------------------------------------------------------------------
// Construction

CvMBoneObj::CvMBoneObj() { mFixes.Clear(true); }

CvMBoneObj::~CvMBoneObj() {
  FreeLists();
  delete mStoredPose;
  mStoredPose = nullptr;
}

void CvMBoneObj::FreeLists() {
  // Lists that were replaced earlier are held by separate pointers, so they have to be freed as
  // well as the current ones. Clearing the pointers makes a repeated call harmless.
  DropReplacedLists();
  delete mBindings;
  delete mRest;
  delete mRestUndo;
  delete mBones;
  mBindings = nullptr;
  mRest = nullptr;
  mRestUndo = nullptr;
  mBones = nullptr;
}

void CvMBoneObj::DropReplacedLists() {
  delete mReplacedRest;
  delete mReplacedRestUndo;
  delete mReplacedBindings;
  mReplacedRest = nullptr;
  mReplacedRestUndo = nullptr;
  mReplacedBindings = nullptr;
}

// Builds the three lists with one entry per skin vertex and swaps them in only when complete; if
// memory runs out, the old lists stay in use. A count of 0 gives empty lists, with room reserved
// for 5.
bool CvMBoneObj::MakeSkinLists(int count) {
  const int capacity = count > 0 ? count : 5;
  auto* rest = new (std::nothrow) CvArray<CvVec3>(capacity);
  auto* restUndo = new (std::nothrow) CvArray<CvVec3>(capacity);
  auto* bindings = new (std::nothrow) CvArray<CvMSkinBinding>(capacity);
  bool ok = rest != nullptr && restUndo != nullptr && bindings != nullptr;
  // A cleared binding has no influences, so RefreshSkin leaves its vertex alone until the skin is
  // bound.
  CvMSkinBinding cleared{};
  for (int i = 0; ok && i < count; ++i) {
    ok = rest->Add(CvVec3{0, 0, 0}) && restUndo->Add(CvVec3{0, 0, 0}) && bindings->Add(cleared);
  }
  if (!ok) {
    delete rest;
    delete restUndo;
    delete bindings;
    CvOutOfMemory();
    return false;
  }
  delete mRest;
  delete mRestUndo;
  delete mBindings;
  mRest = rest;
  mRestUndo = restUndo;
  mBindings = bindings;
  return true;
}

CvMBoneObj* FindBoneObject(CvMObject* object) {
  if (object == nullptr) return nullptr;
  switch (object->GetKind()) {
    case kCvObjGroup:
    case kCvObjScene: {
      auto* group = static_cast<CvMGroupObj*>(object);
      // The search goes depth first and stops at the first bone object in child order. The pending
      // check keeps an error raised inside a child from being taken for a plain miss.
      for (CvMObject* child : group->mChildren) {
        if (CvMBoneObj* found = FindBoneObject(child)) return found;
        if (CvPending()) return nullptr;
      }
      return nullptr;
    }
    case kCvObjGrid:
      return nullptr;
    case kCvObjMesh:
      // A bone object reports the mesh kind, so the kind alone cannot tell it from a skin.
      return object->IsBoneObj() ? static_cast<CvMBoneObj*>(object) : nullptr;
    default:
      Internal(596);
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Skins


bool CvMBoneObj::CollectSkins(CvArray<CvMSkinEntry>& out) {
  // True with an empty list means there is no body to bend; false comes only from a failure while
  // collecting.
  CvMGroupObj* group = GetParent();
  // Only a group gathers a body: a bone object elsewhere bends nothing.
  if (group == nullptr || group->GetKind() != kCvObjGroup) return true;
  // The child order fixes the order of the entries. PrepareSkin fills mRest by walking them and
  // RefreshSkin reads it back the same way, so both must see the same sequence.
  for (CvMObject* child : group->mChildren) {
    if (!CollectUnder(group, child, out)) return false;
  }
  return true;
}

// Adds to *count rather than setting it, so the caller has to start it at 0. Bone objects are left
// out just as in the walks that fill and read the skin lists; otherwise the counts would not
// match.
void CvMBoneObj::CountGroupSkinVertices(CvMObject* group, int* count) {
  if (group == nullptr) return;
  switch (group->GetKind()) {
    case kCvObjGroup:
      for (CvMObject* child : static_cast<CvMGroupObj*>(group)->mChildren) {
        CountGroupSkinVertices(child, count);
        if (CvPending()) return;
      }
      return;
    case kCvObjGrid:
      return;
    case kCvObjMesh:
      if (!group->IsBoneObj()) *count += CountVertices(static_cast<CvMMeshObj*>(group));
      return;
    default:
      Internal(562);
      return;
  }
}

void CvMBoneObj::CountSkinVertices(int* outLines, int* outSkinVertices) {
  int lines = 0;
  if (mLines != nullptr) lines = mLines->CountElements();
  int skin = 0;
  CvMGroupObj* group = GetParent();
  if (group != nullptr && group->GetKind() == kCvObjGroup) CountGroupSkinVertices(group, &skin);
  // Either pointer may be null when the caller wants just one number. After an error the skin
  // count can be partial, which is why callers test CvPending before using it.
  if (outLines != nullptr) *outLines = lines;
  if (outSkinVertices != nullptr) *outSkinVertices = skin;
}

void CvMBoneObj::SkinToRest(const CvMSkinEntry& skin, CvMatrix* out) {
  CvMatrix inverse;
  GetInverseTransform(inverse);
  // The skin's own transforms up to the group first, then into the bone
  // object's space.
  CvMatrixMultiply(&inverse, &skin.mToGroup, out);
}

void CvMBoneObj::RestToSkin(const CvMSkinEntry& skin, CvMatrix* out) {
  CvMatrix own;
  GetTransform(own);
  // The reverse path of SkinToRest: out of the bone object's space into the group first, then down
  // into the skin's own space.
  CvMatrixMultiply(&skin.mFromGroup, &own, out);
}

// ---------------------------------------------------------------------------
// Setup and the rest state

void CvMBoneObj::Setup(int mode) {
  BeginEdit();
  if (CvPending()) return;
  mBindingMode = mode;
  int lines = 0, skin = 0;
  CountSkinVertices(&lines, &skin);
  if (CvPending()) return;
  auto* bones = new (std::nothrow) CvArray<CvMBoneRecord>(lines > 0 ? lines : 5);
  if (bones == nullptr) {
    CvOutOfMemory();
    return;
  }
  CvMBoneRecord fresh = CvMBoneRecord::Default();
  BackupBone(&fresh);
  for (int i = 0; i < lines; ++i) {
    if (!bones->Add(fresh)) {
      delete bones;
      CvOutOfMemory();
      return;
    }
  }
  // The new list is complete before the old one is deleted, so a failed allocation above leaves
  // the object with its former records.
  delete mBones;
  mBones = bones;
  if (!MakeSkinLists(skin)) return;
  if (mode == 0 || mode == 1) {
    for (CvMVertex* v : *mVertices) {
      // Joints that already carry the flag are passed over, which saves them a needless undo copy.
      // In mode 1 the flag makes ComputeBlendRanges size the blend zone from the radii instead of
      // using half the bone.
      if (v->mFlags & kCvJointTight) continue;
      v->SaveUndoCopy();
      if (CvPending()) return;
      v->mFlags |= kCvJointTight;
    }
  }
  OrientBoneLines();
}

// Takes the present shape as the new rest shape: line ends and skin positions are copied into the
// records and lists, and the bones' turns are cleared.
void CvMBoneObj::PrepareSkin(bool setRadii) {
  if (mBones == nullptr || mRest == nullptr) return;
  // Bone lines or skin meshes added to (or taken from) the group since the
  // lists were made: the records follow the lines, the existing ones kept
  // in order and new ones fresh, and the skin lists are made anew for the
  // present skin, which is then bound again when the skeleton is bound.
  int lines = 0, skin = 0;
  CountSkinVertices(&lines, &skin);
  if (CvPending()) return;
  // This has to be noted before the lists are adjusted, because afterwards the counts agree.
  const bool resized = lines != mBones->mCount || skin != mRest->mCount;
  const int firstNew = std::min(lines, mBones->mCount);
  if (lines != mBones->mCount) {
    CvMBoneRecord fresh = CvMBoneRecord::Default();
    BackupBone(&fresh);
    // Shortening drops records from the end; the ones that remain keep their index but are given
    // their line anew below.
    if (lines < mBones->mCount) mBones->mCount = lines;
    while (mBones->mCount < lines) {
      if (!mBones->Add(fresh)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  if (skin != mRest->mCount && !MakeSkinLists(skin)) return;
  const CvMatrix id = Identity();
  int i = 0;
  for (CvMLine* line : *mLines) {
    if (i >= mBones->mCount) {
      Internal(914);
      return;
    }
    CvMBoneRecord& r = mBones->mItems[i++];
    r.mLine = line;
    r.mRestStart = line->mV0->mPos;
    r.mRestEnd = line->mV1->mPos;
    r.mCurrent = id;
    r.mPoseRotation = id;
    r.mBackupPoseRotation = id;
    r.mTwist = 0.0;
    r.mBackupTwist = 0.0;
    // The index i has already moved on, so i > firstNew picks the added records. With 3 old
    // records and 5 lines, those at index 3 and 4 are seen with i at 4 and 5 and get a radius; the
    // one at index 2 is seen with i at 3 and keeps its own. A bone of length 10 gets radius 3.
    if (setRadii || i > firstNew) r.mRadius = 0.3 * CvPointDistance(&r.mRestStart, &r.mRestEnd);
  }
  if (i != mBones->mCount) {
    Internal(914);
    return;
  }
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  // One running index spans all skin meshes. It is the only link between a vertex and its rest
  // position here, so meshes and vertices must be walked in the same order as in RefreshSkin.
  int j = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toRest;
    SkinToRest(s, &toRest);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      if (j >= mRest->mCount) {
        Internal(953);
        return;
      }
      CvMatrixTransformPoint(&toRest, &v->mPos, &mRest->mItems[j++]);
    }
  }
  if (j != mRest->mCount) {
    Internal(953);
    return;
  }
  // Binding comes last because the rest positions it belongs to are only now complete. New skin
  // lists start with cleared bindings, and a changed number of bones can leave old bone indices
  // wrong.
  if (resized && IsBound()) BindSkin();
}

// ---------------------------------------------------------------------------
// Bending

CvMLine* CvMBoneObj::OtherLineAt(CvMLine* line, CvMVertex* joint) {
  // Gives the next line around the joint, which is the other line only where exactly two meet.
  // Callers compare the result with the line itself before using it.
  return joint == line->mV0 ? line->mNextAtV0 : line->mNextAtV1;
}

// Sets how far each bend reaches into a bone from its joints, as a fraction of its rest length.
// Only joints where exactly two lines meet get a zone, and in binding mode 0 none do.
void CvMBoneObj::ComputeBlendRanges() {
  if (mBones == nullptr) return;
  for (CvMBoneRecord& r : *mBones) {
    CvMLine* line = r.mLine;
    if (line == nullptr) continue;
    const double length = CvPointDistance(&r.mRestStart, &r.mRestEnd);
    for (int side = 0; side < 2; ++side) {
      CvMVertex* joint = side == 0 ? line->mV0 : line->mV1;
      const int valence = joint->mLineCount;
      const bool tight = (joint->mFlags & kCvJointTight) != 0;
      double range;
      if (mBindingMode == 0 && valence == 2) {
        range = 0.0;
      } else if (!tight) {
        // A joint without the tight flag blends over half the bone, so with two such joints the
        // zones meet in the middle.
        range = valence == 2 ? 0.5 : 0.0;
      } else if (valence == 2) {
        CvMLine* other = OtherLineAt(line, joint);
        const CvMBoneRecord* n = other != line ? FindBoneRecord(other) : nullptr;
        if (n == nullptr) {
          Internal(side == 0 ? 1678 : 1699);
          return;
        }
        // The thinner of the two bones sets the reach: with radii 3 and 2 and a length of 10, the
        // range is 0.2, stored as 0.2 at the start or 0.8 at the end. The cap of 0.5 keeps the
        // zones of both ends from overlapping.
        range = std::min(std::min(r.mRadius, n->mRadius) / length, 0.5);
        // Written as a negated test so that it also catches NaN, which a bone with zero length and
        // zero radius produces.
        if (!(range >= 0.0)) range = 0.0;
      } else {
        range = 0.0;
      }
      if (side == 0) {
        r.mStartRange = range;
      } else {
        r.mEndRange = 1.0 - range;
      }
    }
  }
}

void CvMBoneObj::RotationBetween(int /*flag*/, const CvVec3& restStart, const CvVec3& restEnd, const CvVec3& start,
                                 const CvVec3& end, double /*twist*/, CvMatrix* rotation) {
  CvVec3 p = Sub(restEnd, restStart);
  CvVec3 q = Sub(end, start);
  CvVec3Normalize(&p);
  CvVec3Normalize(&q);
  CvVec3 turned;
  // The rotation passed in is tried first. If it already turns the rest direction onto the present
  // one, to a sine of about 1e-4, it is kept as it is, so a bone that has not turned keeps exactly
  // the same matrix.
  CvMatrixTransformVector(rotation, &p, &turned);
  const CvVec3 c = Cross(turned, q);
  if (Dot(c, c) <= 1e-8) return;
  // The angle from its sine and cosine: rounding can push the dot product of
  // two unit vectors past 1, where the arc cosine has no value and would keep
  // the old turn, and near 1 the arc cosine of a direction and itself is
  // not 0. Two directions that are the same give the turn 0 exactly.
  const CvVec3 axis = Cross(p, q);
  const double angle = std::atan2(std::sqrt(Dot(axis, axis)), Dot(p, q));
  if (std::isnan(angle)) return;
  const CvMatrix id = Identity();
  // The new turn starts from the identity and leads straight from the rest direction to the
  // present one, so repeated bending does not pile up rounding.
  CvMatrixRotateAxis(&id, angle, &axis, rotation);
}

// Builds the matrix that carries the rest bone onto the present one: turn, then stretch, then
// shift. Flag 0 scales equally in all directions; any other flag stretches only along the bone and
// keeps its thickness.
void CvMBoneObj::BoneFrame(int flag, const CvVec3& restStart, const CvVec3& restEnd, const CvVec3& start,
                           const CvVec3& end, double /*twist*/, const CvMatrix& rotation, CvMatrix* out) {
  CvMatrix m = Identity();
  const CvVec3 rest = Sub(restEnd, restStart);
  const double r2 = Dot(rest, rest);
  const CvVec3 d = Sub(end, start);
  // A rest bone shorter than 1e-8 gets no stretch, since the ratio would divide by almost nothing.
  if (r2 > 1e-16) {
    const double ratio = std::sqrt(Dot(d, d)) / std::sqrt(r2);
    if (flag == 0) {
      CvMatrixScaleBefore(&m, ratio, ratio, ratio, &m);
      // Recording is on only while Deform computes the main matrix of a red bone, so the sub-steps
      // cannot overwrite the value.
      if (mStretchRecording) mRedStretch = ratio;
    } else if (ratio == 1.0) {
      // No stretch along the bone: the turns there and back would only add
      // rounding.
    } else {
      const CvVec3 xAxis{1, 0, 0};
      // The scaling works along the x axis. A bone already lying on it, where this product
      // vanishes, is scaled directly; otherwise the bone is turned to the axis, scaled and turned
      // back by the opposite angle about the same line.
      const CvVec3 a = Cross(d, xAxis);
      if (Dot(a, a) <= 1e-16) {
        CvMatrixScaleBefore(&m, ratio, 1.0, 1.0, &m);
      } else {
        const CvVec3 origin{0, 0, 0};
        const double c = SegmentTurnCosine(&d, &origin, &xAxis);
        const double angle = -std::acos(c) - kCvPi;
        CvMatrixRotateAxis(&m, -angle, &a, &m);
        CvMatrixScaleBefore(&m, ratio, 1.0, 1.0, &m);
        CvMatrixRotateAxis(&m, angle, &a, &m);
      }
    }
  }
  CvMatrixMultiply(&m, &rotation, &m);
  CvVec3 q;
  CvMatrixTransformPoint(&m, &restStart, &q);
  // Turn and stretch act about the origin and carry the rest start away. It is first put back and
  // then moved to the present start. With rest start x = 2, ratio 1.5 and no turn, it lands on 3,
  // goes back by 1, and with a present start of 5 moves on by 3 to reach 5.
  const CvVec3 back = Sub(restStart, q);
  CvMatrixTranslateAfter(&m, &back, &m);
  const CvVec3 move = Sub(start, restStart);
  CvMatrixTranslateAfter(&m, &move, &m);
  *out = m;
}

// Splits the blend zone at one joint into short segments along a curve round the joint, once in
// the rest shape and once in the present one. Each sub-step matrix carries a rest segment onto its
// present counterpart, so the skin follows a bend rather than a corner.
void CvMBoneObj::BuildSubSteps(CvMBoneRecord& r, int flag, bool start) {
  CvMLine* line = r.mLine;
  CvMVertex* joint = start ? line->mV0 : line->mV1;
  CvMLine* other = OtherLineAt(line, joint);
  const CvMBoneRecord* n = other != line ? FindBoneRecord(other) : nullptr;
  if (n == nullptr) {
    Internal(start ? 1506 : 1553);
    return;
  }
  CvVec3 farRest;
  // Lines may run either way, so the neighbour's far end is whichever of its ends is not at the
  // joint.
  if (other->mV0 == joint) {
    farRest = n->mRestEnd;
  } else if (other->mV1 == joint) {
    farRest = n->mRestStart;
  } else {
    Internal(start ? 1511 : 1553);
    return;
  }
  // The neighbour's position comes from the present vertices, but its rotation comes from its
  // record, which still holds the earlier turn if Deform has not reached that bone yet.
  const CvVec3 farNow = other->OtherEnd(joint)->mPos;
  const CvVec3 s0 = line->mV0->mPos, s1 = line->mV1->mPos;
  CvVec3 rest[kCvBoneSubSteps + 1], now[kCvBoneSubSteps + 1];
  if (start) {
    const double s = r.mStartRange;
    const CvVec3 ra = Add(r.mRestStart, Scale(Sub(farRest, r.mRestStart), s));
    const CvVec3 rb = Add(r.mRestStart, Scale(Sub(r.mRestEnd, r.mRestStart), s));
    // The curve runs from the neighbour through the bend to this bone. Only its second half lies
    // on this bone's side, hence the parameters 0.5 to 1.0; at the end joint it is the first half.
    CvBezierSamples(&ra, &r.mRestStart, &rb, 0.5, 1.0, kCvBoneSubSteps, rest);
    const CvVec3 ca = Add(s0, Scale(Sub(farNow, s0), s));
    const CvVec3 cb = Add(s0, Scale(Sub(s1, s0), s));
    CvBezierSamples(&ca, &s0, &cb, 0.5, 1.0, kCvBoneSubSteps, now);
    for (int k = 0; k < kCvBoneSubSteps; ++k) {
      CvMatrix rk;
      // The neighbour's share falls from 0.475 next to the joint to 0.025 at step 9. At the end
      // joint the steps run towards the joint, so there the share rises from 0.025 to 0.475.
      CvMatrixInterpolate(&r.mPoseRotation, &n->mPoseRotation, 0.475 - 0.05 * k, &rk);
      BoneFrame(flag, rest[k], rest[k + 1], now[k], now[k + 1], 0.0, rk, &r.mStartSteps[k]);
    }
  } else {
    const double e = r.mEndRange;
    const CvVec3 ra = Add(r.mRestStart, Scale(Sub(r.mRestEnd, r.mRestStart), e));
    const CvVec3 rb = Add(r.mRestEnd, Scale(Sub(farRest, r.mRestEnd), 1.0 - e));
    CvBezierSamples(&ra, &r.mRestEnd, &rb, 0.0, 0.5, kCvBoneSubSteps, rest);
    const CvVec3 ca = Add(s0, Scale(Sub(s1, s0), e));
    const CvVec3 cb = Add(s1, Scale(Sub(farNow, s1), 1.0 - e));
    CvBezierSamples(&ca, &s1, &cb, 0.0, 0.5, kCvBoneSubSteps, now);
    for (int k = 0; k < kCvBoneSubSteps; ++k) {
      CvMatrix rk;
      CvMatrixInterpolate(&r.mPoseRotation, &n->mPoseRotation, 0.025 + 0.05 * k, &rk);
      BoneFrame(flag, rest[k], rest[k + 1], now[k], now[k + 1], 0.0, rk, &r.mEndSteps[k]);
    }
  }
}

bool CvMBoneObj::RebuildSubSteps(CvMBoneRecord& r, int flag, bool start) {
  CvMatrix* steps = start ? r.mStartSteps : r.mEndSteps;
  CvMatrix kept[kCvBoneSubSteps];
  // The old steps are copied because BuildSubSteps overwrites them in place. If it stops early on
  // an error nothing differs and the result is false, so the caller must check CvPending.
  std::copy(steps, steps + kCvBoneSubSteps, kept);
  BuildSubSteps(r, flag, start);
  for (int k = 0; k < kCvBoneSubSteps; ++k) {
    if (!SameBits(kept[k], steps[k])) return true;
  }
  return false;
}

// Updates the bone matrices and the changed flags but moves no skin; RefreshSkin does that from
// the flags. With how 0 the bones scale evenly, as red ones do in any case, and with how 2 each
// bone that has a line is flagged as changed.
void CvMBoneObj::Deform(int how) {
  if (mBones == nullptr) return;
  ComputeBlendRanges();
  if (CvPending()) return;
  for (CvMBoneRecord& r : *mBones) {
    CvMLine* line = r.mLine;
    if (line == nullptr) continue;
    const bool red = IsRedBone(line);
    const int flag = (how == 0 || red) ? 0 : 1;
    const CvVec3 start = line->mV0->mPos, end = line->mV1->mPos;
    RotationBetween(flag, r.mRestStart, r.mRestEnd, start, end, r.mTwist, &r.mPoseRotation);
    const CvMatrix before = r.mCurrent;
    if (red) mStretchRecording = 1;
    BoneFrame(flag, r.mRestStart, r.mRestEnd, start, end, r.mTwist, r.mPoseRotation, &r.mCurrent);
    mStretchRecording = 0;
    // Changed since the last undo point, or since the skin was last moved
    // (the transform or a sub-step differs from the last run's): a bone
    // that moves away and back between two undo points takes its skin back
    // with it, also where the second run of a pair mends the sub-steps the
    // first run made with a neighbour's old turn.
    bool moved = !SameBits(r.mCurrent, before);
    for (const bool start : {true, false}) {
      // These limits match those in SkinTransform, so the sub-steps of a zone too small to be
      // built here are not read there either.
      if (start ? r.mStartRange <= 1e-8 : r.mEndRange >= 0.99999999) continue;
      const bool stepped = RebuildSubSteps(r, flag, start);
      if (CvPending()) return;
      moved = moved || stepped;
    }
    r.mChanged = (how == 2 || !CvMatrixEqual(&r.mCurrent, &r.mBackupCurrent) || moved) ? 1 : 0;
  }
  MarkNeighbourBones();
}

void CvMBoneObj::MarkNeighbourBones() {
  if (mBones == nullptr) return;
  // The changed bones are listed before any flag is added, so the mark travels one joint and no
  // further. In a chain A, B, C with only A changed, B is flagged and C is not.
  CvArray<CvMLine*> changed(16);
  for (CvMBoneRecord& r : *mBones) {
    if (r.mChanged && r.mLine != nullptr && !changed.Add(r.mLine)) {
      CvOutOfMemory();
      return;
    }
  }
  if (changed.mCount == 0) return;
  // Stamp the lines meeting a changed bone, then pass the stamp on.
  NextMark();
  const int64_t mark = mMarkCounter;
  for (CvMLine* l : changed) {
    for (CvMVertex* joint : {l->mV0, l->mV1}) {
      for (CvMLine* n : CvMLinesAround(joint)) n->mMark = mark;
    }
  }
  for (CvMBoneRecord& r : *mBones) {
    if (r.mLine != nullptr && r.mLine->mMark == mark) r.mChanged = 1;
  }
}

// Moves a rest point by the weighted sum of its bones' matrices. An empty binding would give the
// origin; RefreshSkin does not call it then, because without influences it finds no changed bone.
void CvMBoneObj::SkinTransform(const CvMSkinBinding* binding, CvVec3* point) const {
  CvVec3 result{0, 0, 0};
  const CvMSkinInfluences& in = binding->mLive;
  const int count = std::clamp(static_cast<int>(in.mCount), 0, 4);
  const CvMatrix* chosen[4] = {nullptr, nullptr, nullptr, nullptr};
  bool still = count > 0;
  for (int j = 0; j < count; ++j) {
    const int bone = in.mBone[j];
    // An influence with an invalid bone adds nothing to the sum. It also clears still, so the
    // point is then summed from the remaining influences and not simply left alone.
    if (bone < 0 || bone >= mBones->mCount) {
      still = false;
      continue;
    }
    const CvMBoneRecord& b = mBones->mItems[bone];
    const double t = in.mParam[j];
    const double s = b.mStartRange, e = b.mEndRange;
    const CvMatrix* m = &b.mCurrent;
    if (t <= 0.5) {
      if (s > 1e-8 && t < s) {
        // Picks the sub-step by the position within the zone, with step 0 nearest the joint. For s
        // = 0.2 and t = 0.1, 0.5 * 9.5 is 4.75 and gives step 4. A negative t is held at step 0.
        const int k = std::min(static_cast<int>(t / s * 9.5), 9);
        m = &b.mStartSteps[k < 0 ? 0 : k];
      }
    } else if (e < 0.99999999 && t > e) {
      // At this end step 0 is the one farthest from the joint. With e = 0.8, t = 0.9 gives step 4
      // and t = 1 gives step 9; larger values are held at 9.
      const int k = std::min(static_cast<int>((t - e) * 9.5 / (1.0 - e)), 9);
      m = &b.mEndSteps[k < 0 ? 0 : k];
    }
    chosen[j] = m;
    still = still && IsIdentity(*m);
  }
  // Bones at rest leave the point where it is: the weights add up to one,
  // and summing the weighted copies would only round it.
  if (still) return;
  for (int j = 0; j < count; ++j) {
    if (chosen[j] == nullptr) continue;
    CvVec3 p;
    CvMatrixTransformPoint(chosen[j], point, &p);
    result.x += in.mWeight[j] * p.x;
    result.y += in.mWeight[j] * p.y;
    result.z += in.mWeight[j] * p.z;
  }
  *point = result;
}

// Moves just those skin vertices that have at least one influence flagged by Deform, so it has to
// run after it. The others keep their positions and need no undo copy.
void CvMBoneObj::RefreshSkin() {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  const int limit = std::min(mRest->mCount, mBindings->mCount);
  int j = 0;
  for (const CvMSkinEntry& s : skins) {
    s.mMesh->BeginEdit();
    if (CvPending()) return;
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toSkin;
    RestToSkin(s, &toSkin);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      // Skin added after binding is not bound and does not follow.
      if (j >= limit) break;
      const CvMSkinBinding& b = mBindings->mItems[j];
      // The index advances even for a vertex that is then passed over; otherwise all later
      // vertices would read another vertex's rest position and binding.
      const CvVec3 rest = mRest->mItems[j++];
      const int count = std::clamp(static_cast<int>(b.mLive.mCount), 0, 4);
      bool moved = false;
      for (int k = 0; k < count && !moved; ++k) {
        const int bone = b.mLive.mBone[k];
        moved = bone >= 0 && bone < mBones->mCount && mBones->mItems[bone].mChanged;
      }
      if (!moved) continue;
      // The start is the stored rest position, not the present one, so bending again and again
      // does not add up errors.
      CvVec3 p = rest;
      SkinTransform(&b, &p);
      CvVec3 q;
      CvMatrixTransformPoint(&toSkin, &p, &q);
      v->SaveUndoCopy();
      if (CvPending()) return;
      v->SetPosition(q);
    }
    s.mMesh->InvalidateGeometry();
  }
  // Entries left over mean the group now has fewer skin vertices than the lists were made for.
  // Extra vertices are not an error; the loop above just stops at the limit.
  if (j < limit) Internal(1841);
}
