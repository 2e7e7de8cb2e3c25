// Body-shape profiles: after part of a bound body has been reshaped, the
// ratios of the edited skin's distances from the bones to their rest
// distances are measured along every bone, on each side as seen in the
// view, and every skin vertex is rebuilt from its rest position with the
// profile value at its place; the result becomes the new rest shape.
#include <cmath>
#include <new>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvObjectView.h"

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

using cvfeature::Point;

namespace {

// A family outside 1..3 falls back to 0, so the result can index the four-entry line tables and a
// record's profile slots without a further check.
int FamilyIndex(int family) { return family >= 1 && family <= 3 ? family : 0; }

// Lines of the internal errors of a bad kind, by family index 0..3.
constexpr int kEvalLines[4] = {881, 857, 865, 873};
constexpr int kAddLines[4] = {800, 776, 784, 792};

}  // namespace

// ---------------------------------------------------------------------------
// Lists and sets

CvMBoneProfileList::~CvMBoneProfileList() { Clear(); }

// The list can be filled again afterwards, because both ends and the count are reset.
void CvMBoneProfileList::Clear() {
  for (Point* p = mFirst; p != nullptr;) {
    Point* next = p->mNext;
    delete p;
    p = next;
  }
  mFirst = mLast = nullptr;
  mCount = 0;
}

// Keeps the points in ascending t, which EvalProfile relies on when it stops at the first point
// not below x. Equal t values are kept, the newer in front of the older: a second 0.5 put between
// 0.2 and 0.8 gives 0.2, new 0.5, old 0.5, 0.8. Answers false with the list unchanged when memory
// runs out.
bool CvMBoneProfileList::Insert(double t, double value) {
  auto* point = new (std::nothrow) Point{t, value, nullptr, nullptr};
  if (point == nullptr) return false;
  // After the last point whose t is smaller.
  Point* after = nullptr;
  for (Point* p = mFirst; p != nullptr && p->mT < t; p = p->mNext) after = p;
  point->mPrev = after;
  point->mNext = after != nullptr ? after->mNext : mFirst;
  if (point->mNext != nullptr) {
    point->mNext->mPrev = point;
  } else {
    mLast = point;
  }
  if (after != nullptr) {
    after->mNext = point;
  } else {
    mFirst = point;
  }
  ++mCount;
  return true;
}

// Sets left from an earlier run are freed first, so the slots start as null and nothing leaks.
// When an allocation fails, the sets made so far stay attached, so the caller has to run
// FreeProfileSets after a false answer too.
bool CvMBoneObj::MakeProfileSets() {
  FreeProfileSets();
  if (mBones == nullptr) return true;
  for (CvMBoneRecord& r : *mBones) {
    for (void*& slot : r.mProfiles) {
      slot = new (std::nothrow) CvMBoneProfileSet();
      if (slot == nullptr) return false;
    }
  }
  return true;
}

void CvMBoneObj::FreeProfileSets() {
  if (mBones == nullptr) return;
  for (CvMBoneRecord& r : *mBones) {
    for (void*& slot : r.mProfiles) {
      // The slots are void pointers; the cast is needed for the destructors that free the points
      // to run.
      delete static_cast<CvMBoneProfileSet*>(slot);
      slot = nullptr;
    }
  }
}

// A bone without sets is passed over silently, while a failed insert raises the out-of-memory
// error, which MeasureProfilePoint looks for right after the call.
void CvMBoneObj::AddProfilePoint(CvMBoneRecord* record, int family, int kind, double t, double value) {
  const int f = FamilyIndex(family);
  if (kind < 1 || kind > 4) {
    CvAnimReportInternal("CvMBoneObjBody", kAddLines[f]);
    return;
  }
  auto* set = static_cast<CvMBoneProfileSet*>(record->mProfiles[f]);
  if (set == nullptr) return;
  if (!set->mLists[kind - 1].Insert(t, value)) CvOutOfMemory();
}

// Interpolates linearly between the two points around x; 1.0 stands for an unchanged distance. The
// endpoint is written only when x lies outside the points or the list is empty, so a caller that
// wants an end point passes -10 or 10, well outside the parameters ProfileKindAt hands out. An
// empty list answers 1.0 at 0.5, like an unreshaped point halfway along the bone.
double CvMBoneObj::EvalProfile(CvMBoneRecord* record, int family, int kind, double x, double* endpoint) {
  const int f = FamilyIndex(family);
  if (kind < 1 || kind > 4) {
    CvAnimReportInternal("CvMBoneObjBody", kEvalLines[f]);
    return 1.0;
  }
  auto* set = static_cast<CvMBoneProfileSet*>(record->mProfiles[f]);
  const CvMBoneProfileList* list = set != nullptr ? &set->mLists[kind - 1] : nullptr;
  if (list == nullptr || list->mFirst == nullptr) {
    if (endpoint != nullptr) *endpoint = 0.5;
    return 1.0;
  }
  const CvMBoneProfileList::Point* s = nullptr;
  for (const CvMBoneProfileList::Point* p = list->mFirst; p != nullptr && p->mT < x; p = p->mNext) s = p;
  const CvMBoneProfileList::Point* r = s != nullptr ? s->mNext : list->mFirst;
  if (s != nullptr && r != nullptr) {
    const double gap = r->mT - s->mT;
    // Dividing by so small a gap would be unstable, so two nearly coinciding points answer their
    // mean.
    if (gap < 1e-8) return (s->mValue + r->mValue) / 2.0;
    return s->mValue + (r->mValue - s->mValue) * (x - s->mT) / gap;
  }
  // Beyond the last point (after) or at or before the first: on towards the
  // nearest point of the bone beyond that end of the side profiles.
  const bool after = s != nullptr;
  const CvMBoneProfileList::Point* end = after ? s : r;
  // A caller that asks for the endpoint gets the bare end value. This also ends the recursion: the
  // call on the neighbour below passes an endpoint, so the search goes no further than one joint.
  if (endpoint != nullptr) {
    *endpoint = end->mT;
    return end->mValue;
  }
  double value = end->mValue;
  CvMBoneRecord* other = kind == 2 || kind == 3 ? NeighbourBoneAtJoint(*record, !after) : nullptr;
  if (other != nullptr) {
    double ot = 0.0;
    const double ov = EvalProfile(other, family, kind, after ? -10.0 : 10.0, &ot);
    // d1 is the distance back to this bone's end point, d2 the distance on across the joint to the
    // neighbour's nearest point, counting each bone as length 1. With the last point at 0.8 worth
    // 1.2, x at 0.9 and the neighbour's first point at 0.3 worth 1.0, d1 is 0.1 and d2 is 0.4,
    // giving (0.4 * 1.2 + 0.1 * 1.0) / 0.5 = 1.16.
    const double d1 = after ? x - end->mT : end->mT - x;
    const double d2 = after ? 1.0 - x + ot : x + 1.0 - ot;
    if (std::fabs(d1 + d2) > 1e-8) value = (d2 * end->mValue + d1 * ov) / (d1 + d2);
  }
  return value;
}

void CvMBoneObj::ProfileAt(CvMBoneRecord* record, int family, int kind, double x, double* value, double* factor) {
  *value = EvalProfile(record, family, kind, x);
  // The value scales the offset across the view and the factor scales the depth along it, which
  // the view does not show, so the factor is an average: of the first and last points for an end
  // cap, of both sides for a side, where 5 - kind swaps 2 and 3.
  if (kind == 1 || kind == 4) {
    *factor = (EvalProfile(record, family, kind, -10.0) + EvalProfile(record, family, kind, 10.0)) / 2.0;
  } else {
    *factor = (*value + EvalProfile(record, family, 5 - kind, x)) / 2.0;
  }
  CvMLine* line = record->mLine;
  if (line == nullptr) return;
  if (IsLineOfColour(line, 1)) {
    *factor = 1.0;
  } else if (kind == 2 || kind == 3) {
    // When the line before this one at its mV1 end is red, the depth change fades out towards that
    // joint, to meet the factor 1.0 used on red lines. A factor of 1.4 stays 1.4 at x = 0, becomes
    // 0.75 + 0.25 * 1.4 = 1.1 at x = 0.75 and reaches 1.0 at x = 1.
    CvMLine* before = line->PrevAroundVertex(line->mV1);
    if (before != nullptr && before != line && IsLineOfColour(before, 1)) *factor = x + (1.0 - x) * *factor;
  }
}

// Chooses the list a point belongs to. Kinds 1 and 4 are caps, used only at a bone end where no
// other line meets; kinds 2 and 3 are the two sides of the bone as seen along vd, with a point
// exactly on the bone counted as 3. vd must have unit length, or the projection in cap is wrong.
void CvMBoneObj::ProfileKindAt(const CvMBoneRecord* record, double t, const CvVec3& p, const CvVec3& foot,
                               const CvVec3& vd, int* kind, double* parameter) {
  const CvMLine* line = record->mLine;
  const CvVec3 p0 = line != nullptr ? line->mV0->mPos : record->mRestStart;
  const CvVec3 p1 = line != nullptr ? line->mV1->mPos : record->mRestEnd;
  const CvVec3 side = cvm::Cross(vd, Sub(p1, p0));
  auto cap = [&](const CvVec3& joint) {
    // The point seen along the view, on the plane through the joint.
    const CvVec3 x = Sub(p, Scale(vd, cvm::Dot(Sub(p, joint), vd)));
    const CvVec3 e = Sub(x, joint);
    const double len = std::sqrt(cvm::Len2(side) * cvm::Len2(e));
    // The cosine of the angle to the side direction: 0 straight off the end of the bone, 1 or -1
    // fully out to a side. It is also 0 when the point coincides with the joint in the view or the
    // bone runs along the view.
    return len > 0.0 ? cvm::Dot(side, e) / len : 0.0;
  };
  if (t < 1e-8 && line != nullptr && line->mV0->CountLines() == 1) {
    *kind = 1;
    *parameter = cap(p0);
  } else if (t > 0.99999999 && line != nullptr && line->mV1->CountLines() == 1) {
    *kind = 4;
    *parameter = cap(p1);
  } else {
    *kind = cvm::Dot(Sub(p, foot), side) < 0.0 ? 2 : 3;
    *parameter = t;
  }
}

// ---------------------------------------------------------------------------
// Measuring and applying

void CvMBoneObj::MeasureProfilePoint(const CvMSkinBinding* binding, int family, const CvVec3& current,
                                     const CvVec3& rest, const CvVec3& vd) {
  if (binding == nullptr || binding->mLive.mCount <= 0 || mBones == nullptr) return;
  CvVec3 foot;
  SkinFootPoint(binding, nullptr, &foot);
  const int count = binding->mLive.mCount > 4 ? 4 : binding->mLive.mCount;
  for (int i = 0; i < count; ++i) {
    const int bone = binding->mLive.mBone[i];
    if (bone < 0 || bone >= mBones->mCount) continue;
    CvMBoneRecord* record = &mBones->mItems[bone];
    int kind = 0;
    double parameter = 0.0;
    ProfileKindAt(record, binding->mLive.mParam[i], rest, foot, vd, &kind, &parameter);
    const CvVec3 out = Sub(rest, foot);
    const double outLength = std::sqrt(cvm::Len2(out));
    // Returns instead of trying the next bone, because foot, rest and current are the same for all
    // influences.
    if (outLength < 1e-8) return;
    const CvVec3 moved = Sub(current, rest);
    const double w = cvm::Dot(cvm::Unit(out), cvm::Unit(moved));
    if (std::fabs(w) < 1e-8) return;
    // Dividing by the cosine w turns the displacement into a length along the foot-to-rest line. A
    // point 2 from the foot moved 1 straight out gives 1 + 1 / 2 = 1.5, moved 1 straight in gives
    // 0.5, and moved 1 at 60 degrees gives 1 + 1 / (0.5 * 2) = 2. A move at right angles has no
    // such length and was dropped above.
    AddProfilePoint(record, family, kind, parameter, 1.0 + std::sqrt(cvm::Len2(moved)) / (w * outLength));
    if (CvFailed() || family == 3) return;
  }
}

void CvMBoneObj::MeasureProfiles(const CvVec3& vd) {
  if (mBones == nullptr || mRest == nullptr) return;
  cvfeature::ForEachSkinVertex(this, [&](CvMVertex* v, const CvMatrix& toBone) {
    if (v->mFlags & kCvVtxHidden) return true;
    const bool grouped = FirstGroupedLineAt(v);
    const bool red = HasLineOfColour(v, 1), magenta = HasLineOfColour(v, 4), green = HasLineOfColour(v, 7);
    // These vertices give no samples; answering true just moves the walk on. ApplyProfiles still
    // rebuilds them from what the others measured, except those on a line of colour 3.
    if ((red && grouped) || HasLineOfColour(v, 3) || (magenta && grouped) || HasLineOfColour(v, 6) ||
        (green && grouped) || HasLineOfColour(v, 8))
      return true;
    const int family = red ? 1 : (magenta ? 2 : (green ? 3 : 0));
    MeasureProfilePoint(GetSkinBinding(v), family, Point(toBone, v->mPos), GetSkinRestPosition(v), vd);
    return !CvFailed();
  });
}

void CvMBoneObj::ApplyProfileToPoint(const CvMSkinBinding* binding, int family, CvVec3* p, const CvVec3& vd) {
  if (binding == nullptr || binding->mLive.mCount <= 0 || mBones == nullptr) return;
  CvVec3 foot;
  SkinFootPoint(binding, nullptr, &foot);
  CvVec3 sum{0, 0, 0};
  const int count = binding->mLive.mCount > 4 ? 4 : binding->mLive.mCount;
  for (int i = 0; i < count; ++i) {
    const int bone = binding->mLive.mBone[i];
    if (bone < 0 || bone >= mBones->mCount) continue;
    CvMBoneRecord* record = &mBones->mItems[bone];
    int kind = 0;
    double parameter = 0.0;
    ProfileKindAt(record, binding->mLive.mParam[i], *p, foot, vd, &kind, &parameter);
    double value = 1.0, factor = 1.0;
    ProfileAt(record, family, kind, parameter, &value, &factor);
    const CvVec3 d = Sub(*p, foot);
    const double h = cvm::Dot(d, vd);
    // The offset is split into a depth h along vd, scaled by factor, and the remainder across the
    // view, scaled by value. With vd along z, an offset of (3, 0, 4), value 1.5 and factor 1.2
    // become (4.5, 0, 4.8). The weights are not normalised, so a profile of 1.0 keeps the point in
    // place only if they add up to one.
    const CvVec3 q = Add(Add(foot, Scale(Sub(d, Scale(vd, h)), value)), Scale(vd, h * factor));
    sum = Add(sum, Scale(q, binding->mLive.mWeight[i]));
  }
  *p = sum;
}

void CvMBoneObj::ApplyProfiles(const CvVec3& vd) {
  if (mBones == nullptr || mRest == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toSkin;
    RestToSkin(s, &toSkin);
    s.mMesh->BeginEdit();
    if (CvPending()) return;
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      if (HasLineOfColour(v, 3)) continue;
      const int family = HasLineOfColour(v, 1) ? 1
                         : (HasLineOfColour(v, 4) || HasLineOfColour(v, 6)) ? 2
                         : (HasLineOfColour(v, 7) || HasLineOfColour(v, 8)) ? 3
                                                                             : 0;
      // Starts from the rest position, not the edited one, so the edit enters through the profiles
      // alone and is not applied twice.
      CvVec3 p = GetSkinRestPosition(v);
      ApplyProfileToPoint(GetSkinBinding(v), family, &p, vd);
      if (CvFailed()) return;
      v->SaveUndoCopy();
      if (CvPending()) return;
      v->SetPosition(Point(toSkin, p));
    }
    s.mMesh->InvalidateGeometry();
  }
}

CvVec3 CvMBoneObj::ProfileViewDirection(CvObjectView* view, CvAnimScene* document) {
  CvVec3 eye, target;
  view->GetEyeAndTarget(&eye, &target);
  CvMatrix world, inverse;
  if (document != nullptr) {
    document->GetBodyWorldTransform(this, &world, &inverse);
  } else {
    CvBodyWorldTransform(this, &world, &inverse);
  }
  const CvVec3 d = Sub(target, eye);
  CvVec3 out;
  CvMatrixTransformVector(&inverse, &d, &out);
  // The inverse may scale, and the projections onto vd in the measuring and applying steps need a
  // unit vector.
  CvVec3Normalize(&out);
  return out;
}

void CvMBoneObj::RefitBodyShape(CvObjectView* view, CvAnimScene* document) {
  if (mBones == nullptr) return;
  RefitBodyShapeAlong(ProfileViewDirection(view, document));
}

// vd must be a unit vector in the bone frame. Measuring has to finish for the whole skin before
// applying starts, since applying overwrites the positions that are measured. The sets live only
// for this call and are freed on failure as well, which also clears a half-built group of sets.
void CvMBoneObj::RefitBodyShapeAlong(const CvVec3& vd) {
  if (mBones == nullptr) return;
  if (!MakeProfileSets()) {
    CvOutOfMemory();
  } else {
    NumberSkinVertices();
    MeasureProfiles(vd);
    if (!CvFailed()) {
      ApplyProfiles(vd);
      PrepareSkin(false);
    }
  }
  FreeProfileSets();
}
