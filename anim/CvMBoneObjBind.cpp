// The bone object's binding: the bone records of its lines (red bones,
// locks, neighbours), the bones that influence a point, binding the skin
// (simple, weighted, to the selected bones), releasing and validating the
// bindings, and the automatic binding.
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

double Clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// Parameter of p's projection on a-b, clamped to 0..1 (0 for a point
// segment).
double ClampedParam(const CvVec3& a, const CvVec3& b, const CvVec3& p) {
  const CvVec3 d = Sub(b, a);
  const double l2 = Dot(d, d);
  // The negated test also catches a NaN length, so the division below is reached only with a
  // positive squared length.
  if (!(l2 > 0.0)) return 0.0;
  return Clamp01(Dot(Sub(p, a), d) / l2);
}

// Measures to the foot point q, which is an end of the segment when p lies beyond it. The result
// stays squared, and FindInfluences takes the root itself.
double SquaredDistanceToSegment(const CvVec3& a, const CvVec3& b, const CvVec3& p) {
  const double t = ClampedParam(a, b, p);
  const CvVec3 q = Add(a, Scale(Sub(b, a), t));
  const CvVec3 d = Sub(p, q);
  return Dot(d, d);
}

bool LineSelected(const CvMLine* l) { return (l->mFlags & kCvLineSelected) != 0; }
bool JointSelected(const CvMVertex* v) { return (v->mFlags & kCvVtxSelected) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Binding

bool CvMBoneObj::IsRedBone(const CvMLine* line) {
  if (line == nullptr) return false;
  // With this factor 255, 0, 0 gives 0.99, 0, 0 and is red, while 255, 129, 0 is not, since 129
  // gives 0.503. IsLineOfColour draws the same limit for class 1. The two must stay in step,
  // because FindInfluences stores red parameters by this test and SkinFootPoint converts them back
  // by the other.
  const double k = 0.0039, half = 0.5;
  return line->mColor[0] * k > half && line->mColor[1] * k < half && line->mColor[2] * k < half;
}

// Linear search by line pointer, null when nothing matches. The result points into mBones, so it
// must not be held while that array is resized.
CvMBoneRecord* CvMBoneObj::FindBoneRecord(const CvMLine* line) {
  if (mBones == nullptr || line == nullptr) return nullptr;
  for (CvMBoneRecord& r : *mBones) {
    if (r.mLine == line) return &r;
  }
  return nullptr;
}

// A bone counts as locked when its own record or that of a bone sharing one of its joints is
// locked. The test goes one joint far: in a chain A-B-C-D with A locked, B is locked too, but C is
// not. The record itself must not be null.
bool CvMBoneObj::IsBoneLocked(const CvMBoneRecord* record) {
  if (record->mLocked) return true;
  const CvMLine* line = record->mLine;
  if (line == nullptr) return false;
  for (CvMVertex* joint : {line->mV0, line->mV1}) {
    for (CvMLine* l : CvMLinesAround(joint)) {
      if (l == line) continue;
      const CvMBoneRecord* other = FindBoneRecord(l);
      if (other != nullptr && other->mLocked) return true;
    }
  }
  return false;
}

// True when two bones meet at a simple joint or are separated by a single bone. In an unbranched
// chain A-B-C-D, A is adjacent to B and to C, but not to D. The two parameters have no effect, and
// a bad index or a missing line gives false.
bool CvMBoneObj::BonesAdjacent(int a, double /*ta*/, int b, double /*tb*/) {
  if (mBones == nullptr || a < 0 || b < 0 || a >= mBones->mCount || b >= mBones->mCount) return false;
  CvMLine* la = mBones->mItems[a].mLine;
  CvMLine* lb = mBones->mItems[b].mLine;
  if (la == nullptr || lb == nullptr || la == lb) return false;
  // The first shared joint decides at once, so two bones meeting at a fork of three or more lines
  // are not adjacent and both can keep an influence there.
  for (CvMVertex* j : {la->mV0, la->mV1}) {
    // A simple joint shared by both.
    if (lb->HasEnd(j)) return j->mLineCount == 2;
  }
  for (CvMVertex* j : {la->mV0, la->mV1}) {
    for (CvMLine* c : CvMLinesAround(j)) {
      if (c == la || c == lb) continue;
      if (lb->HasEnd(c->OtherEnd(j))) return true;
    }
  }
  return false;
}

// Ranks the bones by distance from a rest position and writes up to four influences to mLive,
// nearest first, with weights that add up to one. Kind 0 takes unlocked bones, 1 selected lines or
// lines with a selected joint, 2 selected lines that are unlocked, 3 selected lines even if
// locked. Without a candidate mCount stays 0. The mKept mark is not touched, so callers can set it
// beforehand.
void CvMBoneObj::FindInfluences(const CvVec3& point, CvMSkinBinding* binding, int kind) {
  CvMSkinInfluences& out = binding->mLive;
  out.mCount = 0;
  if (mBones == nullptr) return;
  struct Slot {
    double mKey;
    int mBone;
    double mParam;
  };
  const double inf = std::numeric_limits<double>::infinity();
  Slot slots[4] = {{inf, -1, -1.0}, {inf, -1, -1.0}, {inf, -1, -1.0}, {inf, -1, -1.0}};
  int filled = 0;
  for (int i = 0; i < mBones->mCount; ++i) {
    const CvMBoneRecord& r = mBones->mItems[i];
    // Kinds 1 to 3 read flags through the line and cannot go on without it. Kind 0 needs only the
    // record.
    if (kind >= 1 && kind <= 3 && r.mLine == nullptr) {
      Internal(1198);
      return;
    }
    bool considered = false;
    switch (kind) {
      case 0: considered = !r.mLocked; break;
      case 1:
        considered = LineSelected(r.mLine) || JointSelected(r.mLine->mV0) || JointSelected(r.mLine->mV1);
        break;
      case 2: considered = !r.mLocked && LineSelected(r.mLine); break;
      case 3: considered = LineSelected(r.mLine); break;
      default: break;
    }
    if (!considered) continue;
    const double radius = r.mRadius;
    const CvVec3 d = Sub(r.mRestEnd, r.mRestStart);
    const double length = std::sqrt(Dot(d, d));
    double d2;
    // The core is the bone shortened by its radius at both ends: length 10 with radius 2 leaves
    // the stretch from 2 to 8. A bone too short for that is measured from its midpoint, which also
    // keeps a zero length out of the division below.
    if (length <= 2.0 * radius) {
      const CvVec3 mid = Scale(Add(r.mRestStart, r.mRestEnd), 0.5);
      const CvVec3 e = Sub(point, mid);
      d2 = Dot(e, e);
    } else {
      const CvVec3 u = Scale(d, radius / length);
      d2 = SquaredDistanceToSegment(Add(r.mRestStart, u), Sub(r.mRestEnd, u), point);
    }
    // Unlike the distance, the parameter refers to the whole bone from rest start to rest end.
    double t = ClampedParam(r.mRestStart, r.mRestEnd, point);
    const bool red = IsRedBone(r.mLine);
    // Keeps the foot point on the straight middle part of the bone, outside the ranges where
    // PointOnBoneChain bends towards a neighbour.
    if (kind == 3 && !red) {
      t = std::min(t, r.mEndRange);
      t = std::max(t, r.mStartRange);
    }
    // Red bones are measured on a segment that begins half a bone length before the start. For a
    // bone from 0 to 10 it runs from -5 to 10, so a point at 0 has t2 = 1/3, and a start range of
    // 0.1 stores 0.4. SkinFootPoint reverses this mapping, so both must change together.
    if (red && (kind == 3 || (kind == 2 && mRedInfluence))) {
      const CvVec3 e = Add(r.mRestEnd, Scale(Sub(r.mRestStart, r.mRestEnd), 1.5));
      const double t2 = ClampedParam(e, r.mRestEnd, point);
      t = r.mStartRange + (1.0 - r.mStartRange) * t2;
    }
    const double dist = std::sqrt(d2);
    // Inside the radius the distance is relative, outside it grows by plain length, and both forms
    // give 1 at the surface. With radius 2, distances 1, 2 and 5 give 0.5, 1 and 4, hence keys
    // 0.25, 1 and 16.
    const double e = dist < radius ? dist / radius : dist + 1.0 - radius;
    const double key = e * e;
    int at = 0;
    while (at < 4 && !(slots[at].mKey > key)) ++at;
    if (at >= 4) continue;
    // The slots stay sorted by rising key and the fourth drops out when a nearer bone arrives. On
    // equal keys the earlier record stays in front.
    for (int k = 3; k > at; --k) slots[k] = slots[k - 1];
    slots[at] = Slot{key, i, t};
    if (filled < 4) ++filled;
  }
  if (filled == 0) return;
  // A point on a bone's core belongs to that bone alone.
  if (slots[0].mKey <= 0.0) {
    out.mCount = 1;
    out.mBone[0] = slots[0].mBone;
    out.mWeight[0] = 1.0;
    out.mParam[0] = slots[0].mParam;
    return;
  }
  int k = filled - 1;
  double w[4];
  for (int j = 0; j <= k; ++j) w[j] = 1.0 / slots[j].mKey;
  // Drops a farther bone that is adjacent to a nearer one, closing the gap in slots and w together
  // so their indices still match. The break limits each nearer bone to one removal.
  for (int b = 1; b <= k; ++b) {
    for (int l = b; l <= k; ++l) {
      if (BonesAdjacent(slots[b - 1].mBone, slots[b - 1].mParam, slots[l].mBone, slots[l].mParam)) {
        for (int m = l; m < k; ++m) {
          slots[m] = slots[m + 1];
          w[m] = w[m + 1];
        }
        --k;
        break;
      }
    }
  }
  double sum = 0.0;
  for (int j = 0; j <= k; ++j) sum += w[j];
  double kept[4];
  int count = 0;
  double keptSum = 0.0;
  // Weights fall from slot to slot, so the first one under 0.2 ends the list. Subtracting the
  // cutoff lets an influence fade to zero instead of jumping: shares of 0.5, 0.35 and 0.15 keep
  // 0.3 and 0.15, which become 2/3 and 1/3.
  for (int j = 0; j <= k; ++j) {
    const double x = w[j] / sum;
    if (x < 0.2) break;
    kept[j] = x - 0.2;
    keptSum += kept[j];
    count = j + 1;
  }
  if (count == 0) {
    // Cannot happen with four candidates at most; kept for safety.
    count = 1;
    kept[0] = 1.0;
    keptSum = 1.0;
  }
  out.mCount = count;
  for (int j = 0; j < count; ++j) {
    out.mBone[j] = slots[j].mBone;
    out.mWeight[j] = keptSum > 0.0 ? kept[j] / keptSum : 1.0 / count;
    out.mParam[j] = slots[j].mParam;
  }
}

void CvMBoneObj::BindSkin() {
  if (mBindingMode == 0) {
    BindSkinSimple();
  } else {
    BindSkinWeighted(0);
  }
}

// Binds each child of the parent group rigidly to the bone nearest to the mean of its rest
// positions. The running base indexes mRest and mBindings, so the meshes must be walked in the
// order in which those arrays were filled.
void CvMBoneObj::BindSkinSimple() {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  CvMGroupObj* group = GetParent();
  if (group == nullptr || group->GetKind() != kCvObjGroup) return;
  int base = 0;
  for (CvMObject* child : group->mChildren) {
    if (child->IsBoneObj()) continue;
    CvArray<CvMSkinEntry> meshes(4);
    if (!CollectUnder(group, child, meshes)) return;
    int n = 0;
    CvVec3 sum{0, 0, 0};
    for (const CvMSkinEntry& s : meshes) {
      if (s.mMesh->IsBoneObj()) continue;
      const int count = CountVertices(s.mMesh);
      for (int j = 0; j < count; ++j) {
        if (base + n >= mRest->mCount) {
          Internal(741);
          return;
        }
        sum = Add(sum, mRest->mItems[base + n]);
        ++n;
      }
    }
    if (n > 0) {
      // Zeroed because the first bone and parameter are copied below even when no bone was found.
      CvMSkinBinding found{};
      FindInfluences(Scale(sum, 1.0 / n), &found, 0);
      if (CvPending()) return;
      for (int j = 0; j < n; ++j) {
        if (base + j >= mBindings->mCount) {
          Internal(769);
          return;
        }
        CvMSkinInfluences& live = mBindings->mItems[base + j].mLive;
        // Only the nearest influence survives, at full weight, so the child moves as one piece.
        live.mCount = found.mLive.mCount > 0 ? 1 : 0;
        live.mBone[0] = found.mLive.mBone[0];
        live.mWeight[0] = 1.0;
        live.mParam[0] = found.mLive.mParam[0];
      }
    }
    base += n;
  }
}

// Recomputes the bindings vertex by vertex. Kinds 0 and 2 leave kept bindings alone, kinds 1 to 3
// handle selected vertices only, and kinds 1 and 3 mark what they bind as kept so that later
// passes of kind 0 or 2 respect it.
void CvMBoneObj::BindSkinWeighted(int kind) {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  // All meshes are opened for editing first, so a failure here leaves the bindings as they were.
  for (const CvMSkinEntry& s : skins) {
    s.mMesh->BeginEdit();
    if (CvPending()) return;
  }
  const int limit = std::min(mRest->mCount, mBindings->mCount);
  int j = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      if (j >= limit) {
        Internal(847);
        return;
      }
      CvMSkinBinding& b = mBindings->mItems[j];
      // The index advances before the skip tests, since a skipped vertex still occupies its entry.
      const CvVec3 rest = mRest->mItems[j++];
      if ((kind == 0 || kind == 2) && b.mLive.mKept) continue;
      if (kind >= 1 && kind <= 3 && !(v->mFlags & kCvVtxSelected)) continue;
      if (kind == 1 || kind == 3) b.mLive.mKept = 1;
      FindInfluences(rest, &b, kind);
      if (CvPending()) return;
    }
  }
  if (j != mRest->mCount) Internal(847);
}

// Puts joints and skin back to their rest positions and resets the pose matrices, while the
// bindings and rest positions are kept.
void CvMBoneObj::ReleaseSkin() {
  if (mBones == nullptr || mRest == nullptr) return;
  BeginEdit();
  if (CvPending()) return;
  const CvMatrix id = Identity();
  int i = 0;
  // Records and lines are paired purely by order, and mLine is linked anew from it, so the line
  // list must still have the order of the records.
  for (CvMLine* line : *mLines) {
    if (i >= mBones->mCount) {
      Internal(1005);
      return;
    }
    CvMBoneRecord& r = mBones->mItems[i++];
    r.mLine = line;
    line->mV0->SaveUndoCopy();
    line->mV1->SaveUndoCopy();
    if (CvPending()) return;
    line->mV0->SetPosition(r.mRestStart);
    line->mV1->SetPosition(r.mRestEnd);
    // The pose rotation is saved before the identity overwrites it.
    r.mBackupPoseRotation = r.mPoseRotation;
    r.mCurrent = id;
    r.mPoseRotation = id;
  }
  if (i != mBones->mCount) {
    Internal(1005);
    return;
  }
  InvalidateGeometry();
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  int j = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    s.mMesh->BeginEdit();
    if (CvPending()) return;
    CvMatrix toSkin;
    RestToSkin(s, &toSkin);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      // Skin added after binding has no rest position and stays.
      if (j >= mRest->mCount) break;
      CvVec3 p;
      CvMatrixTransformPoint(&toSkin, &mRest->mItems[j++], &p);
      v->SaveUndoCopy();
      if (CvPending()) return;
      v->SetPosition(p);
    }
    s.mMesh->InvalidateGeometry();
  }
  if (j < mRest->mCount) Internal(1048);
}

// Binds the selected skin vertices to the selected bones and then locks those bones. It does
// nothing in binding mode 0, which has no weighted bindings.
void CvMBoneObj::BindToSelectedBones(int kind, bool linesOnly) {
  if (mBindingMode == 0 || mBones == nullptr) return;
  BeginEdit();
  if (CvPending()) return;
  if (kind == 3) {
    CvMLine* first = nullptr;
    for (CvMLine* l : *mLines) {
      if (LineSelected(l)) {
        first = l;
        break;
      }
    }
    if (first == nullptr) return;
    if (!IsRedBone(first)) {
      first->SaveUndoCopy();
      if (CvPending()) return;
      first->mColor[0] = 255;
      first->mColor[1] = 0;
      first->mColor[2] = 0;
    }
    // Red bones touching the chosen one turn black, so it is the only red bone at its two joints.
    for (CvMVertex* joint : {first->mV0, first->mV1}) {
      for (CvMLine* l : CvMLinesAround(joint)) {
        if (l == first || !IsRedBone(l)) continue;
        l->SaveUndoCopy();
        if (CvPending()) return;
        l->mColor[0] = l->mColor[1] = l->mColor[2] = 0;
      }
    }
  }
  // A joint selected without any selected line would bring its bones into a kind 1 search, so it
  // is deselected first.
  for (CvMVertex* v : *mVertices) {
    if (!JointSelected(v)) continue;
    bool lineSelected = false;
    for (CvMLine* l : CvMLinesAround(v)) lineSelected = lineSelected || LineSelected(l);
    if (lineSelected) continue;
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
  }
  InvalidateSelectionCache();
  // The switch from 1 to 3 comes after the colouring step, so linesOnly narrows the search without
  // recolouring a bone.
  BindSkinWeighted(kind == 1 && linesOnly ? 3 : kind);
  if (CvPending()) return;
  for (CvMBoneRecord& r : *mBones) {
    if (r.mLine == nullptr) {
      Internal(2248);
      return;
    }
    if (LineSelected(r.mLine)) r.mLocked = 1;
  }
  AutoBind();
}

// Unlocks the selected bones and releases kept bindings that no longer have a locked bone, or a
// neighbour of one, among their influences. The unlocking must finish first, because IsBoneLocked
// also looks at neighbouring records.
void CvMBoneObj::ValidateBindings() {
  if (mBones == nullptr) return;
  for (CvMBoneRecord& r : *mBones) {
    if (r.mLine == nullptr) {
      Internal(2272);
      return;
    }
    if (LineSelected(r.mLine)) r.mLocked = 0;
  }
  if (mBindings != nullptr) {
    for (CvMSkinBinding& b : *mBindings) {
      if (!b.mLive.mKept) continue;
      bool protectedByLock = false;
      for (int j = 0; j < b.mLive.mCount && !protectedByLock; ++j) {
        const int bone = b.mLive.mBone[j];
        if (bone >= 0 && bone < mBones->mCount) protectedByLock = IsBoneLocked(&mBones->mItems[bone]);
      }
      if (!protectedByLock) b.mLive.mKept = 0;
    }
  }
  AutoBind();
}

// Runs only when the preference has the value 2 and the object is not bound yet. Otherwise the
// callers' changes to locks and marks simply stay in place.
void CvMBoneObj::AutoBind() {
  const CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs == nullptr || prefs->mShowAttrCol != 2 || IsBound()) return;
  PrepareSkin(false);
  if (CvPending()) return;
  BindSkin();
}
