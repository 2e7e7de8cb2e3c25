// The bone object's skin lists after the skins changed: poses put back
// after a reshaping, the skin index of every skin vertex, merging a second
// body's skins, and rebuilding the lists after skin vertices were deleted.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMBoneObjShared.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMMorph.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"

using cvboneobj::Internal;

// ---------------------------------------------------------------------------
// Skin indices

void CvMBoneObj::NumberSkinVertices() {
  // Gives each skin vertex its place in one run over all skins, counted from 1 and kept in mFaceU.
  // mBindings and mRest follow the same run, so this number leads GetSkinBinding to a vertex's
  // entry. Number the vertices before an edit deletes any: RebuildSkinLists finds the survivors'
  // old entries by it.
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  int index = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    for (CvMVertex* v : *s.mMesh->GetVertexList()) v->mFaceU = static_cast<double>(++index);
  }
}

// The number counts from 1, so 1.0 gives mItems[0]. Zero, a number past the list and NaN all fail
// the negated range test and give null. The pointer leads into mBindings and must not be kept
// across RebuildSkinLists, which replaces that list.
CvMSkinBinding* CvMBoneObj::GetSkinBinding(const CvMVertex* v) const {
  if (mBindings == nullptr || v == nullptr) return nullptr;
  const double index = v->mFaceU;
  if (!(index >= 1.0 && index <= static_cast<double>(mBindings->mCount))) return nullptr;
  return &mBindings->mItems[static_cast<int>(index) - 1];
}

// ---------------------------------------------------------------------------
// Flagged skin centres and the merge of a second body

int CvMBoneObj::FlaggedSkinCentres(double factor, bool scale, CvArray<int>* bones,
                                   std::vector<std::string>* libraries) {
  // Works library by library: averages the rest places of the flagged vertices on skins that hold
  // it, and returns how many libraries had such vertices. With scale set, those skins are also
  // resized by factor about that centre; without it, factor is not used.
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return 0;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return 0;
  // The libraries of the skins, once each, in the order met.
  std::vector<std::string> names;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj() || s.mMesh->mMorphBases == nullptr) continue;
    for (CvMMorphBase* b : *s.mMesh->mMorphBases) {
      if (std::find(names.begin(), names.end(), b->mName) == names.end()) names.emplace_back(b->mName);
    }
  }
  int found = 0;
  for (const std::string& library : names) {
    CvVec3 sum{0, 0, 0};
    int count = 0;
    int bone = -1;
    // Counts through the vertices of every skin, also those without this library, because j must
    // stay equal to the vertex's index in mBindings. For the same reason it advances before the
    // tests below can skip a vertex.
    int j = 0;
    for (const CvMSkinEntry& s : skins) {
      if (s.mMesh->IsBoneObj()) continue;
      const bool holds = s.mMesh->FindMorphBase(library.c_str()) != nullptr;
      CvMatrix toRest;
      SkinToRest(s, &toRest);
      for (CvMVertex* v : *s.mMesh->GetVertexList()) {
        const int own = j++;
        if (!holds || !(v->mFlags & kCvVtxReselect) || own >= mBindings->mCount) continue;
        const CvMSkinInfluences& in = mBindings->mItems[own].mLive;
        if (in.mCount <= 0) continue;
        CvVec3 p;
        // Skins can have different transforms, so the places are summed in the common rest frame.
        // RestToSkin takes the mean back into each skin's frame before scaling.
        CvMatrixTransformPoint(&toRest, &v->mPos, &p);
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        ++count;
        // The last flagged vertex counted decides the bone reported for the library, through its
        // first influence.
        bone = in.mBone[0];
      }
    }
    if (count == 0) continue;
    ++found;
    if (bones != nullptr && !bones->Add(bone)) {
      CvOutOfMemory();
      return found;
    }
    if (libraries != nullptr) libraries->push_back(library);
    if (!scale) continue;
    const CvVec3 c{sum.x / count, sum.y / count, sum.z / count};
    for (const CvMSkinEntry& s : skins) {
      if (s.mMesh->IsBoneObj() || s.mMesh->FindMorphBase(library.c_str()) == nullptr) continue;
      CvMatrix toSkin;
      RestToSkin(s, &toSkin);
      CvVec3 cs;
      CvMatrixTransformPoint(&toSkin, &c, &cs);
      for (CvMVertex* v : *s.mMesh->GetVertexList()) {
        // Moves all vertices of the skin, not just the flagged ones. With factor 1.5, a centre at
        // x = 10 and a vertex at x = 14, the vertex goes to 10 + 1.5 * 4 = 16.
        v->SetPosition({cs.x + factor * (v->mPos.x - cs.x), cs.y + factor * (v->mPos.y - cs.y),
                        cs.z + factor * (v->mPos.z - cs.z)});
      }
      s.mMesh->InvalidateGeometry();
    }
  }
  return found;
}

namespace {

// Mean of the absolute per-axis scales of the object's top-level ancestor.
double TopLevelScale(CvMObject* object) {
  // Climbs until the parent is the scene or there is none. Absolute values keep a mirrored axis
  // from cancelling the others: scales 2, -2, 2 give 2.
  CvMObject* top = object;
  while (top->GetParent() != nullptr && top->GetParent()->GetKind() != kCvObjScene) top = top->GetParent();
  CvMatrix t;
  top->GetTransform(t);
  double a, b, c;
  CvVec3 s, move;
  CvMatrixDecompose(&t, &a, &b, &c, &s, &move);
  return (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) / 3.0;
}

// Measured in the bone object's own frame, so lengths from two bodies compare only after
// TopLevelScale is applied to each. A record without a line counts as length 0.
double BoneLength(const CvMBoneRecord& r) {
  if (r.mLine == nullptr) return 0.0;
  return CvPointDistance(&r.mLine->mV0->mPos, &r.mLine->mV1->mPos);
}

}  // namespace

// Puts the other body's joints where this body's are, and returns how much larger the other body
// was at the first flagged bone, or -1.0 when nothing is flagged there. Failures show in the error
// state, so callers check that before they use the ratio.
double CvMBoneObj::CopyJointsTo(CvMBoneObj* other) {
  CvArray<int> flagged(4);
  other->FlaggedSkinCentres(0.0, false, &flagged, nullptr);
  if (CvPending()) return -1.0;
  double ratio = -1.0;
  if (flagged.mCount > 0) {
    const int b = flagged[0];
    if (b < 0 || mBones == nullptr || other->mBones == nullptr || b >= other->mBones->mCount ||
        b >= mBones->mCount) {
      Internal(3012);
      return -1.0;
    }
    // The floor keeps a bone of zero length from dividing by zero below.
    const double lenA = std::max(BoneLength(mBones->mItems[b]), 1e-8);
    const double lenB = BoneLength(other->mBones->mItems[b]);
    // Must be taken before the joints are copied, since afterwards both bones have the same
    // length. Example: their bone is 3 long at scale 2 and this one 4 at scale 1, so the ratio is
    // 6 / 4 = 1.5.
    ratio = (TopLevelScale(other) * lenB) / (TopLevelScale(this) * lenA);
  }
  if (mBones == nullptr) return ratio;
  other->BeginEdit();
  if (CvPending()) return ratio;
  // Bones are paired by index alone, which relies on both skeletons having the same layout;
  // MergeSkin compares the signatures before it calls this.
  for (int i = 0; i < mBones->mCount; ++i) {
    if (other->mBones == nullptr || i >= other->mBones->mCount) {
      Internal(3054);
      return ratio;
    }
    const CvMLine* mine = mBones->mItems[i].mLine;
    CvMLine* theirs = other->mBones->mItems[i].mLine;
    if (mine == nullptr || theirs == nullptr) continue;
    // Both ends get their undo copy before either moves, so an error here leaves this bone's
    // joints unmoved.
    for (CvMVertex* joint : {theirs->mV0, theirs->mV1}) {
      joint->SaveUndoCopy();
      if (CvPending()) return ratio;
    }
    theirs->mV0->SetPosition(mine->mV0->mPos);
    theirs->mV1->SetPosition(mine->mV1->mPos);
  }
  other->InvalidateGeometry();
  return ratio;
}

// Takes the skins of the other body into this body's group and joins the lists. Both bodies are
// first brought to their stored poses and the same joints, since bindings and rest places can be
// shared only on a matching skeleton. Each step runs only while no error is pending.
void CvMBoneObj::MergeSkin(CvMBoneObj* other, bool (*move)(void* context, CvMObject* child, CvMGroupObj* to),
                           void* context) {
  CvMGroupObj* g1 = GetParent();
  CvMGroupObj* g2 = other != nullptr ? other->GetParent() : nullptr;
  // Filled only when other is not null. The condition below tests that first, so the arrays are
  // not compared unfilled.
  int mine[kCvSignatureInts], theirs[kCvSignatureInts];
  if (other != nullptr) {
    BuildSignature(mine);
    other->BuildSignature(theirs);
  }
  if (other == nullptr || other == this || g1 == nullptr || g2 == nullptr || g1 == g2 ||
      !CompareSkeletonSignatures(mine, theirs) || !IsBound() || !other->IsBound() || mBindings == nullptr ||
      other->mBindings == nullptr || mRest == nullptr || other->mRest == nullptr) {
    CvSetError(kCvErrSkinMergeFailed);
    return;
  }
  CvMPose pose;
  // Captured before the stored pose is restored, so that the last step can return this body to the
  // pose it had.
  CapturePose(&pose);
  if (!CvPending()) RestoreStoredPose();
  if (!CvPending()) other->RestoreStoredPose();
  double ratio = -1.0;
  if (!CvPending()) ratio = CopyJointsTo(other);
  if (!CvPending()) other->Deform(1);
  if (!CvPending()) other->RefreshSkin();
  if (!CvPending()) other->PrepareSkin(false);
  // A ratio of -1.0 means no flagged vertices, so there is nothing to scale. After scaling, the
  // skin is prepared a second time because its vertices have moved.
  if (!CvPending() && ratio > 0.0) {
    other->FlaggedSkinCentres(ratio, true, nullptr, nullptr);
    if (!CvPending()) other->PrepareSkin(false);
  }
  if (!CvPending()) {
    // The children are listed first because moving one changes g2->mChildren, which must not
    // happen while it is being walked. Bone objects stay in their old group.
    CvArray<CvMObject*> children(8);
    for (CvMObject* child : g2->mChildren) {
      if (!child->IsBoneObj() && !children.Add(child)) CvOutOfMemory();
    }
    for (int i = 0; i < children.mCount && !CvPending(); ++i) {
      if (move != nullptr) {
        if (!move(context, children[i], g1)) CvOutOfMemory();
      } else {
        g2->RemoveChild(children[i]);
        if (!g1->AddChild(children[i])) CvOutOfMemory();
      }
    }
  }
  // The other body's entries go behind this body's own, in their old order, so the lists fit only
  // if CollectSkins meets the moved skins last and in that order. Bone indices are copied
  // unchanged, which the matching signatures allow. mRestUndo grows together with mRest to keep
  // their indices equal.
  if (!CvPending()) {
    for (const CvMSkinBinding& b : *other->mBindings) {
      if (!mBindings->Add(b)) CvOutOfMemory();
    }
    for (const CvVec3& p : *other->mRest) {
      if (!mRest->Add(p) || (mRestUndo != nullptr && !mRestUndo->Add(p))) CvOutOfMemory();
    }
  }
  if (!CvPending()) ApplyPose(pose);
}

// ---------------------------------------------------------------------------
// Rebuilding the lists after skin vertices were deleted

bool CvMBoneObj::BoundaryBinding(CvMVertex* v, CvMSkinBinding* out) {
  // Makes a binding for a new vertex on the skin's open edge from its two neighbours along that
  // edge. On false an internal error is set, which RebuildSkinLists clears before it tries the
  // nearby bones. A vertex without lines keeps open false and is refused.
  bool open = false, sharp = false;
  if (v->mLine != nullptr) v->ClassifyLines(&open, &sharp);
  if (!open) {
    Internal(3197);
    return false;
  }
  if (v->FirstVisibleLine() == nullptr) {
    Internal(3204);
    return false;
  }
  CvMVertex* ends[2] = {nullptr, nullptr};
  int n = 0;
  for (CvMLine* l : CvMLinesAround(v)) {
    // A line with faces on both sides is inside the skin. The remaining lines must number exactly
    // two, one towards each neighbour on the edge.
    if (l->mFaceA != nullptr && l->mFaceB != nullptr) continue;
    if (n >= 2) {
      Internal(3209);
      return false;
    }
    ends[n++] = l->OtherEnd(v);
  }
  if (n != 2) {
    Internal(3218);
    return false;
  }
  const CvMSkinBinding* b1 = GetSkinBinding(ends[0]);
  const CvMSkinBinding* b2 = GetSkinBinding(ends[1]);
  if (b1 == nullptr && b2 == nullptr) {
    Internal(3291);
    return false;
  }
  // With one known neighbour its influences are taken whole, for the live and the undo half; only
  // the live mKept of the new entry survives.
  if (b1 == nullptr || b2 == nullptr) {
    const CvMSkinBinding* one = b1 != nullptr ? b1 : b2;
    const uint8_t kept = out->mLive.mKept;
    out->mLive = one->mLive;
    out->mUndo = one->mUndo;
    out->mLive.mKept = kept;
    return true;
  }
  int count = 0;
  // Eight slots are enough: each neighbour gives at most four influences, even if none of their
  // bones match.
  int bone[8];
  double weight[8], param[8];
  for (const CvMSkinInfluences* in : {&b1->mLive, &b2->mLive}) {
    const int k = std::clamp(static_cast<int>(in->mCount), 0, 4);
    for (int i = 0; i < k; ++i) {
      int at = 0;
      while (at < count && bone[at] != in->mBone[i]) ++at;
      if (at == count) {
        bone[count] = in->mBone[i];
        weight[count] = 0.0;
        param[count] = 0.0;
        ++count;
      }
      // Sums by bone and halves later, so a bone known to one neighbour keeps half its weight.
      // Bone 2 at 1.0 against bones 2 and 5 at 0.5 each gives 0.75 and 0.25.
      weight[at] += in->mWeight[i];
      param[at] += in->mParam[i];
    }
  }
  for (int i = 0; i < count; ++i) {
    weight[i] *= 0.5;
    param[i] *= 0.5;
  }
  // Heaviest first; the first of equal weights stays ahead.
  for (int i = 0; i < count; ++i) {
    int best = i;
    for (int j = i + 1; j < count; ++j) {
      if (weight[j] > weight[best]) best = j;
    }
    std::swap(bone[i], bone[best]);
    std::swap(weight[i], weight[best]);
    std::swap(param[i], param[best]);
  }
  // Only the three heaviest influences stay, and their weights are not rescaled after the cut.
  const int keep = std::min(count, 3);
  // The vertex has no earlier state of its own, so the undo half starts equal to the live one.
  for (CvMSkinInfluences* half : {&out->mLive, &out->mUndo}) {
    half->mCount = keep;
    for (int i = 0; i < 4; ++i) {
      half->mBone[i] = i < keep ? bone[i] : 0;
      half->mWeight[i] = i < keep ? weight[i] : 0.0;
      half->mParam[i] = i < keep ? param[i] : 0.0;
    }
  }
  return true;
}

// Builds three new lists beside the old ones and swaps them in only when all entries are made, so
// a failure before that leaves the members as they were. GetSkinBinding meanwhile still reads the
// old mBindings through the old numbers.
bool CvMBoneObj::RebuildSkinLists() {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return false;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return false;
  auto* rest = new (std::nothrow) CvArray<CvVec3>(64);
  auto* restUndo = new (std::nothrow) CvArray<CvVec3>(64);
  auto* bindings = new (std::nothrow) CvArray<CvMSkinBinding>(64);
  // Deleting null does nothing, so this also serves when only some of the lists were allocated.
  auto discard = [&]() {
    delete rest;
    delete restUndo;
    delete bindings;
  };
  if (rest == nullptr || restUndo == nullptr || bindings == nullptr) {
    discard();
    CvOutOfMemory();
    return false;
  }
  bool warned = false;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toRest;
    SkinToRest(s, &toRest);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      CvMSkinBinding b{};
      CvVec3 p;
      // The vertex's present position becomes its rest place, so the skin must stand in its rest
      // pose when this runs.
      CvMatrixTransformPoint(&toRest, &v->mPos, &p);
      if (const CvMSkinBinding* known = GetSkinBinding(v)) {
        b = *known;
      } else if (!BoundaryBinding(v, &b)) {
        // A vertex the edit made inside the skin (a subdivision's midpoint)
        // or left without neighbours to learn from: bound to the bones near
        // its rest place, instead of losing the whole rebuild; one that no
        // bone reaches stays where it is, with a soft warning.
        CvClearError();
        // BoundaryBinding may have been handed this entry before it failed, so the bone search
        // starts from an empty one.
        b = CvMSkinBinding{};
        FindInfluences(p, &b, 0);
        if (CvPending()) {
          discard();
          return false;
        }
        b.mUndo = b.mLive;
        warned = warned || b.mLive.mCount == 0;
      }
      // One entry goes into each list per vertex, which keeps the three index for index alike.
      if (!rest->Add(p) || !restUndo->Add(p) || !bindings->Add(b)) {
        discard();
        CvOutOfMemory();
        return false;
      }
    }
  }
  if (CvPending()) {
    discard();
    return false;
  }
  if (mReplacedBindings == nullptr) {
    // The first rebuild of this edit keeps the lists as the undo point left
    // them (the undo halves of the entries), for undo to put back whole.
    for (CvMSkinBinding& b : *mBindings) SwapSkinBinding(&b);
    // The undo list may be absent or shorter, so only the shared part is copied back.
    const int n = std::min(mRest->mCount, mRestUndo != nullptr ? mRestUndo->mCount : 0);
    for (int i = 0; i < n; ++i) mRest->mItems[i] = mRestUndo->mItems[i];
    mReplacedRest = mRest;
    mReplacedRestUndo = mRestUndo;
    mReplacedBindings = mBindings;
  } else {
    // A later rebuild in the same edit replaces lists that an earlier rebuild made; the ones undo
    // needs are already held in the mReplaced members.
    delete mRest;
    delete mRestUndo;
    delete mBindings;
  }
  mRest = rest;
  mRestUndo = restUndo;
  mBindings = bindings;
  if (mStoredPose != nullptr) {
    // The member is cleared before the pose is applied; the local pointer keeps the pose alive
    // until ApplyPose has read it.
    CvMPose* stored = mStoredPose;
    mStoredPose = nullptr;
    ApplyPose(*stored);
    delete stored;
  }
  // Comes last and only when no error is pending, so the warning does not replace a real one.
  if (warned && !CvPending()) CvSetSoftError(kCvErrUnknownFailure);
  return true;
}
