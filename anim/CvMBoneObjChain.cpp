// The geometric layer of the body operations on a bound skeleton: the
// smooth centreline through a chain of bones, the foot point of a skin
// vertex on it, the colour marks of body templates, scaling the body about
// its bones, the axis frame of a bone, and the selection and rebinding of
// marked or edited body regions.
//
// Everything works in the bone object's own space, where the skin's rest
// positions and the bone records live.
#include <cmath>
#include <limits>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMGeom.h"
#include "core/CvMShader.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"

using cvm::Add;
using cvm::Cross;
using cvm::Dot;
using cvm::Length;
using cvm::Scale;
using cvm::Sub;
using cvm::Unit;

namespace {

constexpr const char* kBodySource = "CvMBoneObjBody";

// A colour byte is on above half, off below it (the factor is 0.0039, so
// 128 is off and 129 on).
bool ByteOn(uint8_t b) { return b * 0.0039 > 0.5; }

// The parameter is not clamped. Red bones rely on this, since SkinFootPoint can pass values down
// to -0.5 for them.
CvVec3 Lerp(const CvVec3& a, const CvVec3& b, double t) { return Add(a, Scale(Sub(b, a), t)); }


// The joint curve from A to B around joint J at u.
CvVec3 JointCurve(const CvVec3& a, const CvVec3& joint, const CvVec3& b, double u) {
  CvVec3 out;
  CvBezierPoint(&a, &joint, &b, u, &out);
  return out;
}

// Sets flags only, so the caller has to invalidate the selection cache once its marking is done.
void SelectLine(CvMLine* line) {
  line->mFlags |= kCvLineSelected;
  line->mV0->mFlags |= kCvVtxSelected;
  line->mV1->mFlags |= kCvVtxSelected;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour classes of lines

bool IsLineOfColour(const CvMLine* line, int colourClass) {
  if (line == nullptr) return false;
  const bool r = ByteOn(line->mColor[0]);
  const bool g = ByteOn(line->mColor[1]);
  const bool b = ByteOn(line->mColor[2]);
  // The classes are 1 red, 3 blue, 4 magenta, 6 cyan, 7 green and 8 yellow. Black, white and any
  // other class number match nothing.
  switch (colourClass) {
    case 1: return r && !g && !b;
    case 3: return !r && !g && b;
    case 4: return r && !g && b;
    case 6: return !r && g && b;
    case 7: return !r && g && !b;
    case 8: return r && g && !b;
    default: return false;
  }
}

bool IsGroupedLine(const CvMLine* line) {
  return line != nullptr && (line->mFlags & kCvLineHidden) == 0 && line->Group() != nullptr;
}

// Reports only whether a visible line with a group meets the vertex, not which one. A vertex
// without a line is answered before the walk starts.
bool FirstGroupedLineAt(const CvMVertex* vertex) {
  if (vertex == nullptr || vertex->mLine == nullptr) return false;
  for (CvMLine* l : CvMLinesAround(const_cast<CvMVertex*>(vertex))) {
    if (IsGroupedLine(l)) return true;
  }
  return false;
}

bool HasLineOfColour(const CvMVertex* vertex, int colourClass) {
  if (vertex == nullptr || vertex->mLine == nullptr) return false;
  for (CvMLine* l : CvMLinesAround(const_cast<CvMVertex*>(vertex))) {
    if (IsLineOfColour(l, colourClass)) return true;
  }
  return false;
}

int CvMBoneObj::FaceColourKind(const CvMFace* face) {
  if (face == nullptr || face->mShader == nullptr) return -1;
  const CvVec3& c = face->mShader->mDiffuse;
  // A component of exactly 0.5 is neither on nor off, so such a face gets -1, as do black and
  // white ones. The kinds are 21 red, 22 blue, 23 magenta, 24 cyan, 25 green and 26 yellow.
  const bool r = c.x > 0.5, rOff = c.x < 0.5;
  const bool g = c.y > 0.5, gOff = c.y < 0.5;
  const bool b = c.z > 0.5, bOff = c.z < 0.5;
  if (r && gOff && bOff) return 21;
  if (rOff && gOff && b) return 22;
  if (r && gOff && b) return 23;
  if (rOff && g && b) return 24;
  if (rOff && g && bOff) return 25;
  if (r && g && bOff) return 26;
  return -1;
}

// ---------------------------------------------------------------------------
// Chains and skin indices

CvMBoneRecord* CvMBoneObj::LastBoneOfChain(CvMLine* line) {
  // Leaves each line through its mV1, so it runs down a chain whose bones point the same way. It
  // ends where no other line follows, and the step limit ends it on a ring.
  if (line == nullptr) return nullptr;
  CvMLine* current = line;
  for (int step = 0; step < 2001; ++step) {
    CvMLine* next = current->NextAroundVertex(current->mV1);
    if (next == nullptr || next == current) break;
    current = next;
  }
  return FindBoneRecord(current);
}

// The vertex carries its rest index in mFaceU, counted from one: 1.0 means item 0. Zero, NaN and
// values beyond the array give the origin, which a caller cannot tell from a real rest position
// there.
CvVec3 CvMBoneObj::GetSkinRestPosition(const CvMVertex* v) const {
  if (mRest == nullptr || v == nullptr) return CvVec3{0.0, 0.0, 0.0};
  const double index = v->mFaceU;
  if (!(index >= 1.0 && index <= static_cast<double>(mRest->mCount))) return CvVec3{0.0, 0.0, 0.0};
  return mRest->mItems[static_cast<int>(index) - 1];
}

// Uses the same one-based index as GetSkinRestPosition, and an invalid index leaves the array
// unchanged without a report.
void CvMBoneObj::SetSkinRestPosition(const CvMVertex* v, const CvVec3& p) {
  if (mRest == nullptr || v == nullptr) return;
  const double index = v->mFaceU;
  if (!(index >= 1.0 && index <= static_cast<double>(mRest->mCount))) return;
  mRest->mItems[static_cast<int>(index) - 1] = p;
}

CvMBoneRecord* CvMBoneObj::NeighbourBoneAtJoint(const CvMBoneRecord& r, bool start) {
  CvMLine* line = r.mLine;
  if (line == nullptr) return nullptr;
  CvMVertex* joint = start ? line->mV0 : line->mV1;
  // At a fork there is no single neighbour and at a free end there is none, so both give null.
  if (joint->mLineCount != 2) return nullptr;
  return FindBoneRecord(line->NextAroundVertex(joint));
}

// ---------------------------------------------------------------------------
// The centreline

void CvMBoneObj::PointOnBoneChain(const CvMBoneRecord& r, double t, CvVec3* out) {
  CvMLine* line = r.mLine;
  // With a line the current joint positions are used, so the centreline follows the pose. Without
  // one, the rest positions give a straight bone.
  const CvVec3 p0 = line != nullptr ? line->mV0->mPos : r.mRestStart;
  const CvVec3 p1 = line != nullptr ? line->mV1->mPos : r.mRestEnd;
  const CvVec3 straight = Lerp(p0, p1, t);
  *out = straight;
  if (line == nullptr) return;
  const double a = r.mStartRange;
  const double e = r.mEndRange;
  // The lower limit keeps the division by a below away from zero. A bone without a start range
  // stays straight up to its joint.
  if (a > 1e-8 && t < a) {
    CvMVertex* joint = line->mV0;
    CvMLine* n = line->PrevAroundVertex(joint);
    if (n == line) {
      CvAnimReportInternal(kBodySource, 156);
      return;
    }
    CvMVertex* far;
    // The neighbour may point either way, so its far end is whichever end is not the shared joint.
    if (n->mV0 == joint) {
      far = n->mV1;
    } else if (n->mV1 == joint) {
      far = n->mV0;
    } else {
      CvAnimReportInternal(kBodySource, 161);
      return;
    }
    // The curve starts on the neighbour and ends on this bone, each at the fraction a from the
    // joint. This bone covers its second half: with a = 0.2, t = 0, 0.1 and 0.2 give u = 0.5, 0.75
    // and 1, so the curve joins the straight part without a jump.
    const CvVec3 from = Lerp(p0, far->mPos, a);
    const CvVec3 to = Lerp(p0, p1, a);
    *out = JointCurve(from, p0, to, (t / a + 1.0) / 2.0);
  } else if (e < 0.99999999 && t > e) {
    CvMVertex* joint = line->mV1;
    CvMLine* n = line->PrevAroundVertex(joint);
    if (n == line) {
      CvAnimReportInternal(kBodySource, 182);
      return;
    }
    CvMVertex* far = n->mV0 == joint ? n->mV1 : n->mV0;
    // The mirror image at the end joint, covering the first half of the curve: with e = 0.8, t =
    // 0.8, 0.9 and 1 give u = 0, 0.25 and 0.5. For bones pointing the same way, the two halves
    // meet when the neighbour's start range equals 1 - e.
    const CvVec3 from = Lerp(p0, p1, e);
    const CvVec3 to = Lerp(p1, far->mPos, 1.0 - e);
    *out = JointCurve(from, p1, to, 0.5 - (1.0 - t) * 0.5 / (1.0 - e));
  }
}

// Corrects the displacement of a bone end so the bone roughly keeps its length instead of
// stretching. It acts only while the bone points clearly against the given direction and the moved
// end has not passed behind the joint. Otherwise the displacement stays as it came.
void CvMBoneObj::ClampDisplacementToBone(const CvVec3& joint, const CvVec3& direction, const CvVec3& boneEnd,
                                         CvVec3* displacement) {
  CvVec3& d = *displacement;
  if (Length(d) < 1e-8) return;
  const CvVec3 n = Scale(Unit(direction), -1.0);
  const CvVec3 e = Sub(boneEnd, joint);
  const double length = Length(e);
  if (!(Dot(Unit(e), n) > 0.2)) return;
  const CvVec3 f = Sub(Add(boneEnd, d), joint);
  if (!(Dot(Unit(f), n) >= 0.0)) return;
  // c is how far the moved end reaches along the displacement, and r the height that restores the
  // length. For a bone of length 10 along n, moved sideways by 6, c = 6 and r = 8, so the end
  // drops by 2. Near full reach r is held at 0.2 of the length, the value the root has at the
  // limit, so both branches meet there.
  const double c = Dot(Unit(d), f);
  const double r = c <= std::sqrt(0.96) * length ? std::sqrt(length * length - c * c) : 0.2 * length;
  d = Add(d, Scale(n, r - Dot(e, n)));
}

// Adds up the centreline points of the influences by weight and returns the parameter of the
// first, or 0.5 if there is none. Without influences the point is the origin, so callers should
// check the count first. A bone index out of range is skipped and its weight is not shared out
// among the others.
double CvMBoneObj::SkinFootPoint(const CvMSkinBinding* binding, const CvVec3* /*point*/, CvVec3* out) {
  *out = CvVec3{0.0, 0.0, 0.0};
  double first = 0.5;
  if (binding == nullptr || mBones == nullptr) return first;
  const CvMSkinInfluences& in = binding->mLive;
  const int count = in.mCount < 0 ? 0 : (in.mCount > 4 ? 4 : in.mCount);
  for (int i = 0; i < count; ++i) {
    const int bone = in.mBone[i];
    if (bone < 0 || bone >= mBones->mCount) continue;
    const CvMBoneRecord& r = mBones->mItems[bone];
    double t = in.mParam[i];
    // Reverses the red mapping of FindInfluences. With a start range of 0.1, a stored 0.4 becomes
    // 0 at the bone's start, a stored 1 stays 1, and a stored 0.1 becomes -0.5, half a bone length
    // before the start.
    if (IsLineOfColour(r.mLine, 1)) {
      const double s = r.mStartRange;
      t = ((t - s) / (1.0 - s) - 1.0 / 3.0) * 1.5;
    }
    CvVec3 p;
    PointOnBoneChain(r, t, &p);
    *out = Add(*out, Scale(p, in.mWeight[i]));
    if (i == 0) first = t;
  }
  return first;
}

// A factor of 1 leaves the point alone and 0 puts it on the centreline. An unbound point is left
// unchanged, since its foot point would be the origin.
void CvMBoneObj::LerpTowardsBone(const CvMSkinBinding* binding, double factor, CvVec3* point) {
  if (binding == nullptr || binding->mLive.mCount <= 0) return;
  CvVec3 foot;
  SkinFootPoint(binding, point, &foot);
  *point = Add(foot, Scale(Sub(*point, foot), factor));
}

// ---------------------------------------------------------------------------
// Body scaling

double CvMBoneObj::BodyScaleWeight(const CvMSkinBinding* binding) {
  // The result says how much of a body scaling reaches the vertex: 1 is all of it, 0 none. An
  // unbound vertex gets 1.
  if (binding == nullptr || mBones == nullptr) return 1.0;
  const CvMSkinInfluences& in = binding->mLive;
  auto lineOf = [&](int i) -> CvMLine* {
    const int bone = in.mBone[i];
    return bone >= 0 && bone < mBones->mCount ? mBones->mItems[bone].mLine : nullptr;
  };
  // A vertex held by exactly two bones without a common joint lies between separate parts and is
  // not scaled.
  if (in.mCount == 2) {
    CvMLine* a = lineOf(0);
    CvMLine* b = lineOf(1);
    if (a != nullptr && b != nullptr && !b->HasEnd(a->mV0) && !b->HasEnd(a->mV1)) return 0.0;
  }
  if (in.mCount <= 0) return 1.0;
  const int count = in.mCount > 4 ? 4 : in.mCount;
  for (int i = 0; i < count; ++i) {
    CvMLine* line = lineOf(i);
    if (line == nullptr) continue;
    // Detects a fork at the start joint, where the next line around it begins as well.
    CvMLine* after = line->NextAroundVertex(line->mV0);
    const bool beginsAnother = after != nullptr && after != line && after->mV0 == line->mV0;
    if (IsLineOfColour(line, 1) || HasLineOfColour(line->mV0, 1) || HasLineOfColour(line->mV1, 1) ||
        beginsAnother) {
      // The first influence on a red bone, beside one, or at such a fork decides, and later ones
      // are not looked at. Its weight is taken off: 0.3 leaves 0.7, and a vertex held wholly by
      // that bone is not scaled.
      return 1.0 - in.mWeight[i];
    }
  }
  return 1.0;
}

// Moves the skin vertices towards or away from the centreline of their bones. Each one starts from
// its rest position, and mRest is only read, so repeated calls do not add up while it stays the
// same.
void CvMBoneObj::ScaleBodyAboutBones(double factor) {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  // The index runs on across the meshes, because mRest and mBindings hold the vertices of all of
  // them in one sequence.
  int j = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    s.mMesh->BeginEdit();
    if (CvPending()) return;
    CvMatrix toSkin;
    RestToSkin(s, &toSkin);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      if (j >= mRest->mCount || j >= mBindings->mCount) {
        CvAnimReportInternal(kBodySource, 5120);
        return;
      }
      const CvMSkinBinding* b = &mBindings->mItems[j];
      CvVec3 p = mRest->mItems[j++];
      const double k = BodyScaleWeight(b);
      // The weight scales the change, not the factor itself: factor 1.5 with weight 0.4 gives 1.2,
      // and weight 0 gives 1, which leaves the vertex at its rest position.
      LerpTowardsBone(b, (factor - 1.0) * k + 1.0, &p);
      if (CvPending()) return;
      CvVec3 q;
      CvMatrixTransformPoint(&toSkin, &p, &q);
      v->SaveUndoCopy();
      if (CvPending()) return;
      v->SetPosition(q);
    }
    s.mMesh->InvalidateGeometry();
  }
}

// ---------------------------------------------------------------------------
// Axis frame and extents

void CvMBoneObj::AxisCoordinates(const CvVec3& s, const CvVec3& u, const CvVec3& v, const CvVec3& point,
                                 double* across, double* along) {
  const CvVec3 d = Sub(point, s);
  *across = Dot(d, v);
  *along = Dot(d, u);
}

// Builds an axis frame with its origin at the end point if another line meets the start joint,
// otherwise at the start, and returns the bone's length. The v axis is z cross u, so a bone along
// x has v along y, and widths are measured in the drawing plane.
double CvMBoneObj::BoneAxisFrame(const CvMBoneRecord& r, CvVec3* s, CvVec3* u, CvVec3* v) {
  CvVec3 start = r.mRestStart, end = r.mRestEnd;
  bool flip = false;
  if (r.mLine != nullptr) {
    start = r.mLine->mV0->mPos;
    end = r.mLine->mV1->mPos;
    flip = r.mLine->mV0->mLineCount > 1;
  }
  *s = flip ? end : start;
  const CvVec3 other = flip ? start : end;
  *u = Unit(Sub(other, *s));
  *v = Unit(Cross(CvVec3{0.0, 0.0, 1.0}, *u));
  return Length(Sub(other, *s));
}

void CvMBoneObj::OutlineExtentAlongBone(const CvMBoneRecord& r, const CvArray<CvVec3>& points, double* minAlong,
                                        double* maxAlong, double* leftWidth, double* rightWidth) {
  CvVec3 s, u, v;
  // The widths are taken from the outline points closest to 40 percent of the length from the
  // origin, at 4 for a bone of length 10. They are signed: the left one is negative or zero, the
  // right one positive or zero. Points exactly on the axis count for neither side, and an empty
  // outline leaves infinite extents and zero widths.
  const double h = 0.4 * BoneAxisFrame(r, &s, &u, &v);
  *minAlong = HUGE_VAL;
  *maxAlong = -HUGE_VAL;
  *leftWidth = 0.0;
  *rightWidth = 0.0;
  double bestLeft = std::numeric_limits<double>::infinity();
  double bestRight = std::numeric_limits<double>::infinity();
  for (const CvVec3& p : points) {
    double across = 0.0, along = 0.0;
    AxisCoordinates(s, u, v, p, &across, &along);
    if (along < *minAlong) *minAlong = along;
    if (along > *maxAlong) *maxAlong = along;
    const double gap = std::fabs(along - h);
    if (across < 0.0 && gap < bestLeft) {
      bestLeft = gap;
      *leftWidth = across;
    } else if (across > 0.0 && gap < bestRight) {
      bestRight = gap;
      *rightWidth = across;
    }
  }
}

// Gives the middle of the bounding box after the transform, not the mean of the vertices, so dense
// areas do not pull it over. A negative zFlag leaves z out and returns it as zero.
void CvMBoneObj::BoundsCentre(const CvArray<CvMVertex*>& vertices, const CvMatrix& m, int zFlag, CvVec3* out) {
  CvVec3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL};
  CvVec3 hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const CvMVertex* vertex : vertices) {
    CvVec3 p;
    CvMatrixTransformPoint(&m, &vertex->mPos, &p);
    lo.x = std::fmin(lo.x, p.x);
    lo.y = std::fmin(lo.y, p.y);
    hi.x = std::fmax(hi.x, p.x);
    hi.y = std::fmax(hi.y, p.y);
    if (zFlag >= 0) {
      lo.z = std::fmin(lo.z, p.z);
      hi.z = std::fmax(hi.z, p.z);
    }
  }
  // Without vertices the bounds are still infinite, and their midpoint would be NaN.
  if (vertices.mCount == 0) {
    *out = CvVec3{0.0, 0.0, 0.0};
    return;
  }
  *out = CvVec3{0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), zFlag >= 0 ? 0.5 * (lo.z + hi.z) : 0.0};
}

// ---------------------------------------------------------------------------
// Body regions: selection and rebinding

void CvMBoneObj::DeselectGroupMeshes() {
  if (mBones == nullptr || mRest == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  // Bone objects are not skipped here, unlike in the other loops over the skins.
  for (const CvMSkinEntry& s : skins) s.mMesh->DeselectAll();
}

// Selects the bones around a line that belong to an unbranched run, walking out from both of its
// ends.
void CvMBoneObj::MarkSimpleChain(CvMLine* line) {
  if (line == nullptr) return;
  // Each walk stops after as many steps as there are lines, so a ring of
  // bones cannot hold it.
  const int limit = mLines != nullptr ? mLines->CountElements() + 1 : 1;
  for (int walk = 0; walk < 2; ++walk) {
    CvMLine* current = line;
    CvMVertex* leaving = walk == 0 ? line->mV1 : line->mV0;
    for (int step = 0; step <= limit; ++step) {
      // A bone touching a fork is passed over without being selected. If C of a chain A-B-C ends
      // at a fork, A and B are marked and C is not.
      if (current->mV0->mLineCount <= 2 && current->mV1->mLineCount <= 2) SelectLine(current);
      if (leaving->mLineCount != 2) break;
      CvMLine* next = current->PrevAroundVertex(leaving);
      if (next == nullptr || next == current) break;
      current = next;
      leaving = current->OtherEnd(leaving);
    }
  }
  InvalidateSelectionCache();
}

void CvMBoneObj::SelectLinesOfColour(int colourClass) {
  for (CvMLine* l : *mLines) {
    if (IsLineOfColour(l, colourClass)) SelectLine(l);
  }
  InvalidateSelectionCache();
}

// Prepares the selection for a rebinding of kind 2: edited vertices are selected, and the bones
// that hold them are selected and unlocked. False means that there was nothing to work on, and the
// selection is then unchanged.
bool CvMBoneObj::SelectBonesOfEditedVertices(bool chain) {
  if (mBones == nullptr || mRest == nullptr) return false;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return false;
  DeselectAll();
  bool magentaDone = false;
  bool redDone = false;
  int k = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    s.mMesh->DeselectAll();
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      CvMSkinBinding* b = mBindings != nullptr && k < mBindings->mCount ? &mBindings->mItems[k] : nullptr;
      // Counts every skin vertex, also those without a binding, to stay in step with mBindings.
      ++k;
      if (b == nullptr) continue;
      CvMSkinInfluences& in = b->mLive;
      const int count = in.mCount < 0 ? 0 : (in.mCount > 4 ? 4 : in.mCount);
      // A vertex with a backed-up undo state counts as edited. Its kept mark and the locks of its
      // bones must go, because the pass of kind 2 skips kept bindings and locked bones.
      if (v->mUndoState == kCvMBackedUp) {
        v->mFlags |= kCvVtxSelected;
        in.mKept = 0;
        for (int i = 0; i < count; ++i) {
          if (in.mBone[i] < 0 || in.mBone[i] >= mBones->mCount) continue;
          CvMBoneRecord& r = mBones->mItems[in.mBone[i]];
          if (r.mLine != nullptr) SelectLine(r.mLine);
          r.mLocked = 0;
        }
      }
      if (count == 0) continue;
      auto lineOf = [&](int i) -> CvMLine* {
        return in.mBone[i] >= 0 && in.mBone[i] < mBones->mCount ? mBones->mItems[in.mBone[i]].mLine : nullptr;
      };
      if (chain) {
        MarkSimpleChain(lineOf(count - 1));
      } else if (IsLineOfColour(lineOf(0), 4)) {
        // The two flags save scanning all lines again for each vertex. Red brings magenta along,
        // but magenta does not bring red.
        if (!magentaDone) SelectLinesOfColour(4);
        magentaDone = true;
      } else if (IsLineOfColour(lineOf(0), 1)) {
        if (!redDone) {
          SelectLinesOfColour(1);
          if (!magentaDone) SelectLinesOfColour(4);
        }
        redDone = magentaDone = true;
      }
    }
    s.mMesh->InvalidateSelectionCache();
  }
  InvalidateSelectionCache();
  return true;
}

int CvMBoneObj::RebindWithMode2(bool chain) {
  PrepareSkin(false);
  if (CvFailed()) return CvErrorNow();
  // Kind 2 works on the selection made just before it, so the skin is deselected only after the
  // binding has run.
  if (SelectBonesOfEditedVertices(chain)) BindSkinWeighted(2);
  if (CvFailed()) return CvErrorNow();
  DeselectGroupMeshes();
  return CvErrorNow();
}

// SelectFacesOfKind reads the stored kind, so this has to run again after face colours change.
void CvMBoneObj::SetFaceColourKinds() {
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    for (CvMFace* f : *s.mMesh->GetFaceList()) f->mColourKind = FaceColourKind(f);
  }
}

void CvMBoneObj::SelectHairOutline() {
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    for (CvMLine* l : *s.mMesh->mLines) {
      // A line with a face on either side is an edge of the surface and not part of the traced
      // outline.
      if (l->mFaceA != nullptr || l->mFaceB != nullptr) continue;
      if (!IsLineOfColour(l, 6) && !IsLineOfColour(l, 8)) continue;
      l->mV0->SelectRing();
      l->mV1->SelectRing();
    }
    s.mMesh->InvalidateSelectionCache();
  }
}

// Adds to the selection without clearing it, so that several kinds can be gathered by successive
// calls.
void CvMBoneObj::SelectFacesOfKind(int kind) {
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    for (CvMFace* f : *s.mMesh->GetFaceList()) {
      if (f->mColourKind != kind) continue;
      CvMLine* lines[3];
      CvMVertex* corners[3];
      f->GetLines(lines);
      f->GetCorners(corners);
      for (CvMLine* l : lines) {
        if (l != nullptr) l->mFlags |= kCvLineSelected;
      }
      for (CvMVertex* c : corners) {
        if (c != nullptr) c->SelectRing();
      }
    }
    s.mMesh->InvalidateSelectionCache();
  }
}

void CvMBoneObj::BindColourRegions(bool red, bool magenta) {
  if (red) SelectFacesOfKind(21);
  if (magenta) SelectFacesOfKind(23);
  if (CvPending()) return;
  // The traced hair outline (cyan and yellow lines without faces) belongs
  // to the red region it is drawn around: lines alone are no face of it,
  // and the nearest free bones (the neck, a shoulder) would take them.
  if (red) SelectHairOutline();
  // Kind 3 considers selected lines only, so the red bones must be selected before the call. It
  // marks the bindings as kept and locks the bones, which protects the regions from later passes
  // of kind 0.
  SelectLinesOfColour(1);
  BindToSelectedBones(3, false);
  if (CvPending()) return;
  DeselectGroupMeshes();
}

void CvMBoneObj::Rebuild() {
  // The order matters: FindInfluences reads the radius and ranges of each record, so they come
  // first. The colour regions are bound before the general pass, which then leaves their kept
  // bindings alone. The object is marked as bound only when no step has left an error pending.
  RadiiFromLines();
  ComputeBlendRanges();
  if (CvPending()) return;
  BindColourRegions(true, true);
  if (CvPending()) return;
  PrepareSkin(false);
  if (CvPending()) return;
  BindSkin();
  if (CvPending()) return;
  SetBound(1);
}
