// The bone object's chains, envelope radii, rest poses, pose capture,
// feature points and drawing.
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"

using cvm::Add;
using cvm::Cross;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

namespace {


// Diagonal lines count as hidden too, so neither envelopes nor bones are drawn for them.
bool LineHidden(const CvMLine* l) { return (l->mFlags & (kCvLineHidden | kCvLineDiagonal)) != 0; }

// (1, 0, 0), or (0, 1, 0) when d runs nearly along x.
CvVec3 SideAxis(const CvVec3& d) {
  const CvVec3 x{1, 0, 0};
  const double l = std::sqrt(Dot(d, d));
  // The test on l keeps a zero-length d from dividing by zero, and fabs treats both directions
  // along x alike. For (-2, 0, 0) the ratio is -1, so the y axis is chosen. Callers cross the
  // result with d, which would give almost nothing if the two were parallel.
  if (l > 0.0 && std::fabs(Dot(d, x) / l) > 0.95) return CvVec3{0, 1, 0};
  return x;
}

// v turned by `angle` about `axis`.
CvVec3 TurnAbout(const CvVec3& v, const CvVec3& axis, double angle) {
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.mFlag = 0;
  CvMatrixRotateAxis(&m, angle, &axis, &m);
  CvVec3 out;
  CvMatrixTransformVector(&m, &v, &out);
  return out;
}

bool Append(CvArray<CvOverlaySegment>& list, const CvVec3& a, const CvVec3& b, int kind) {
  CvOverlaySegment s;
  s.mA = a;
  s.mB = b;
  s.mKind = kind;
  // A false answer means the out-of-memory error is already raised, so callers just return.
  if (list.Add(s)) return true;
  CvOutOfMemory();
  return false;
}

CvVec3 Map(const CvMatrix& w, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&w, &p, &out);
  return out;
}

// Visits `line` and every bone line below it once, marking each `mark`; a
// visit answering false ends the walk, and so does a stack that cannot grow
// (out of memory set).
template <class Visit>
void WalkChainBelow(int64_t mark, CvMLine* line, Visit visit) {
  CvArray<CvMLine*> stack(16);
  if (!stack.Add(line)) {
    CvOutOfMemory();
    return;
  }
  // Lines are marked when pushed, not when visited, so no line can be on the stack twice. The mark
  // must be one that no line carries yet, which is why callers take a new one from NextMark first.
  line->mMark = mark;
  while (stack.mCount > 0) {
    CvMLine* l = stack.mItems[--stack.mCount];
    if (!visit(l)) return;
    // Walking goes on from the end joint only, so the parent bone and the siblings at mV0 are not
    // reached. The line itself is found again here and dropped by its mark.
    for (CvMLine* n : CvMLinesAround(l->mV1)) {
      if (n->mMark == mark) continue;
      n->mMark = mark;
      if (!stack.Add(n)) {
        CvOutOfMemory();
        return;
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Chains

CvMVertex* CvMBoneObj::ParentJoint(CvMVertex* joint) {
  if (joint == nullptr || joint->mLine == nullptr) return nullptr;
  for (CvMLine* l : CvMLinesAround(joint)) {
    // Bones run from parent (mV0) to child (mV1), so the line that ends at the joint leads to its
    // parent. A root joint has no such line and gives null.
    if (l->mV1 == joint) return l->mV0;
  }
  return nullptr;
}

CvMVertex* CvMBoneObj::ChildJoint(CvMVertex* joint) {
  // A joint with fewer than two lines answers null before its lines are looked at. At a branch the
  // first outgoing line in walk order decides.
  if (joint == nullptr || joint->mLine == nullptr || joint->mLineCount < 2) return nullptr;
  for (CvMLine* l : CvMLinesAround(joint)) {
    if (l->mV0 == joint) return l->mV1;
  }
  return nullptr;
}

// Adds to the selection without clearing what was selected before. It sets the flag bits directly,
// so the caller has to refresh the selection cache afterwards, as MarkBonesBelow does.
void CvMBoneObj::MarkBoneChain(int64_t mark, CvMLine* line) {
  WalkChainBelow(mark, line, [](CvMLine* l) {
    l->mFlags |= kCvLineSelected;
    l->mV0->mFlags |= kCvVtxSelected;
    l->mV1->mFlags |= kCvVtxSelected;
    return true;
  });
}

// Selects the bone with its whole subtree and hands back the position of the joint it starts from.
CvVec3 CvMBoneObj::MarkBonesBelow(CvMLine* line) {
  const CvVec3 parent = line->mV0->mPos;
  NextMark();
  MarkBoneChain(mMarkCounter, line);
  UpdateSelectionCache();
  return parent;
}

// A bone is appended before the bones below it. If the list cannot grow, the walk stops and the
// list keeps what it has so far.
void CvMBoneObj::CollectChain(int64_t mark, CvMLine* line, CvArray<CvMLine*>* out) {
  WalkChainBelow(mark, line, [out](CvMLine* l) {
    if (out->Add(l)) return true;
    CvOutOfMemory();
    return false;
  });
}

// Appends to the list without emptying it first.
void CvMBoneObj::CollectBonesBelow(CvMLine* line, CvArray<CvMLine*>* out) {
  NextMark();
  CollectChain(mMarkCounter, line, out);
}

// The vertex list is ignored: each line that is neither hidden nor diagonal is appended.
void CvMBoneObj::CollectInnerLines(const CvArray<CvMVertex*>* /*vertices*/, CvArray<CvMLine*>* out) {
  for (CvMLine* l : *mLines) {
    if (l->mFlags & (kCvLineHidden | kCvLineDiagonal)) continue;
    if (!out->Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Radii

void CvMBoneObj::StoreRadiiInLines() {
  if (mBones == nullptr) return;
  for (CvMBoneRecord& r : *mBones) {
    if (r.mLine == nullptr) continue;
    const double length = CvPointDistance(&r.mLine->mV0->mPos, &r.mLine->mV1->mPos);
    // The radius is stored relative to the bone length, so it follows the bone when that is
    // scaled. Radius 2 on length 10 gives 2 * 30000 / 100 = 600, and RadiiFromLines turns it back
    // with 10 * 600 * 10 / 30000 = 2. The cast drops the fraction, so a round trip can lose a
    // little.
    const double ratio = r.mRadius * 30000.0 / (length * 10.0);
    // A bone without length has no ratio: 0 reads back as the default.
    const int32_t word = (std::isfinite(ratio) && std::fabs(ratio) < 2e9) ? static_cast<int32_t>(ratio) : 0;
    // An unchanged word is skipped, which spares the line an undo copy.
    if (r.mLine->SideWord() == word) continue;
    // The undo copy must hold the old word, so it is taken before SetSideWord.
    r.mLine->SaveUndoCopy();
    if (CvPending()) return;
    if (!r.mLine->SetSideWord(word)) return;
  }
}

void CvMBoneObj::RadiiFromLines() {
  if (mBones == nullptr) return;
  const int n = mBones->mCount;
  auto outside = [](int ratio) { return ratio < kCvEnvelopeRatioMin || ratio > kCvEnvelopeRatioMax; };
  int bad = 0;
  for (CvMBoneRecord& r : *mBones) {
    // A record without a line counts as bad as well.
    if (r.mLine == nullptr || outside(r.mLine->SideWord())) ++bad;
  }
  // When too many words are out of range, the lines are taken to hold no radii and the present
  // ones all stay. With 20 bones, 10 bad words are enough.
  if (n == 0 || bad >= n / 2) return;
  for (CvMBoneRecord& r : *mBones) {
    if (r.mLine == nullptr) continue;
    const double length = CvPointDistance(&r.mLine->mV0->mPos, &r.mLine->mV1->mPos);
    // Past the check above, a single bad word falls back to the default ratio and does not block
    // the others.
    const int ratio = outside(r.mLine->SideWord()) ? kCvEnvelopeRatioDefault : r.mLine->SideWord();
    r.mRadius = length * ratio * 10.0 / 30000.0;
  }
}

// ---------------------------------------------------------------------------
// Rest poses

void CvMBoneObj::ResetBoneSubtree(CvMLine* line) {
  NextMark();
  CvMatrix id;
  CvMatrixIdentity(&id);
  id.mFlag = 0;
  // The walk reaches a parent before its children, so l->mV0 already stands in its new place when
  // the child joint is set from it.
  WalkChainBelow(mMarkCounter, line, [&](CvMLine* l) {
    CvMBoneRecord* r = FindBoneRecord(l);
    // A line without a record keeps its joints, but the walk still goes on below it.
    if (r == nullptr) return true;
    // The rotation is backed up before identity replaces it; the other order would lose it.
    r->mBackupPoseRotation = r->mPoseRotation;
    r->mPoseRotation = id;
    CvMVertex* child = l->mV1;
    child->SaveUndoCopy();
    if (CvPending()) return false;
    // Only the rest offset is used, not the rest position. With the start joint now at (0, 5, 0)
    // and a rest bone from (0, 4, 0) to (0, 7, 0), the child goes to (0, 8, 0).
    child->SetPosition(Add(l->mV0->mPos, Sub(r->mRestEnd, r->mRestStart)));
    return true;
  });
}

void CvMBoneObj::ResetBoneAngles() {
  CvArray<CvMLine*> selected(16);
  // Without selected bones the whole skin is released, as in RestoreStoredPose; otherwise only the
  // selected subtrees are reset.
  CollectSelected(0, nullptr, &selected, nullptr);
  if (CvPending()) return;
  if (selected.mCount == 0) {
    ReleaseSkin();
  } else {
    BeginEdit();
    for (CvMLine* l : selected) {
      if (CvPending()) break;
      ResetBoneSubtree(l);
    }
  }
  // Runs even with an error pending, because some joints may have moved already. The steps after
  // it are each skipped once an error is set.
  InvalidateGeometry();
  if (!CvPending()) Deform(1);
  if (!CvPending()) ApplyFixesToPose();
  if (!CvPending()) RefreshSkin();
}

int CvMBoneObj::StorePose() {
  if (mBones == nullptr || mRest == nullptr) return 0;
  // The old pose goes first, so a failure below leaves no stored pose at all.
  delete mStoredPose;
  mStoredPose = new (std::nothrow) CvMPose();
  if (mStoredPose == nullptr) {
    CvOutOfMemory();
    return 0;
  }
  CapturePose(mStoredPose);
  // A capture that broke off may be half filled, so it is deleted and not kept.
  if (CvPending()) {
    delete mStoredPose;
    mStoredPose = nullptr;
    return 0;
  }
  RestoreStoredPose();
  if (!CvPending()) NumberSkinVertices();
  // The answer 1 means the pose was captured. An error from the restore or the numbering shows
  // only in the pending state.
  return 1;
}

void CvMBoneObj::RestoreStoredPose() {
  // mStoredPose is not read here. The skin is released, deformed and refreshed in that order, and
  // the first pending error ends the sequence.
  ReleaseSkin();
  if (CvPending()) return;
  Deform(1);
  if (!CvPending()) RefreshSkin();
}

void CvMBoneObj::ApplyFixesToPose() {
  // Body-shape ratios are applied by the pose solver, which the pose
  // operations bring; without ratios there is nothing to apply.
  if (mFixes.GetShapeRatios(nullptr).mCount == 0) return;
  Deform(2);
}

bool CvMBoneObj::IsBoneRest(const CvMLine* line) {
  const CvMBoneRecord* r = FindBoneRecord(line);
  // A line without a bone record is never at rest, so it also makes AllBonesRest answer false.
  if (r == nullptr) return false;
  CvMatrix id;
  CvMatrixIdentity(&id);
  id.mFlag = 0;
  if (!CvMatrixEqual(&r->mPoseRotation, &id)) return false;
  // Offsets are compared, not positions, so a bone that was only shifted still counts as at rest.
  // From (0, 4, 0)-(0, 7, 0) to (5, 4, 0)-(5, 7, 0) the offset stays (0, 3, 0).
  const CvVec3 now = Sub(line->mV1->mPos, line->mV0->mPos);
  const CvVec3 rest = Sub(r->mRestEnd, r->mRestStart);
  return std::fabs(now.x - rest.x) <= 1e-8 && std::fabs(now.y - rest.y) <= 1e-8 && std::fabs(now.z - rest.z) <= 1e-8;
}

// True for a skeleton without lines. Hidden lines are tested too.
bool CvMBoneObj::AllBonesRest() {
  for (CvMLine* l : *mLines) {
    if (!IsBoneRest(l)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Poses

// ---------------------------------------------------------------------------
// Feature points

void CvMBoneObj::SetFeaturePoint(const CvVec3& p) {
  const int cursor = mFeatureCursor[mFeatureRow];
  // A cursor outside the row's points drops the position without an error.
  if (cursor >= 0 && cursor < kCvFeaturePoints) mFeaturePos[mFeatureRow][cursor] = p;
}

void CvMBoneObj::SetCurrentFeature(int index) {
  // Each row keeps its own cursor, and an index out of range leaves it where it was.
  if (index >= 0 && index < kCvFeaturePoints) mFeatureCursor[mFeatureRow] = index;
}

int CvMBoneObj::GetFeatureVertex(int index) const {
  if (index < 0 || index >= kCvFeaturePoints) return -1;
  return mFeatureKind[mFeatureRow][index];
}

// ---------------------------------------------------------------------------
// Drawing

void CvMBoneObj::EmitEnvelopeSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& w, const CvMBoneRecord& r) {
  const CvMLine* line = r.mLine;
  if (line == nullptr || LineHidden(line) || r.mLocked) return;
  const CvVec3 a = line->mV0->mPos, b = line->mV1->mPos;
  const CvVec3 d = Sub(b, a);
  // A bone without length has no axis to turn the outline about.
  if (std::sqrt(Dot(d, d)) < 1e-8) return;
  // The cross product is perpendicular to the bone; scaled to the radius, it points from the axis
  // to the first edge of the outline.
  CvVec3 u = Cross(d, SideAxis(d));
  CvVec3Normalize(&u);
  u = Scale(u, r.mRadius);
  CvVec3 p0{}, q0{};
  // Draws a six-sided prism around the bone in steps of 60 degrees. Step 0 only fills p0 and q0;
  // steps 1 to 6 each add one long edge and one side of both end rings, 18 segments in all. Step 6
  // is back at the start and closes the rings.
  for (int i = 0; i <= 6; ++i) {
    // The radius is added in object space before mapping, so any scale in w applies to the
    // envelope as well.
    const CvVec3 p = Map(w, Add(a, u)), q = Map(w, Add(b, u));
    if (i >= 1) {
      if (!Append(list, p, q, kCvSegEnvelope) || !Append(list, p, p0, kCvSegEnvelope) ||
          !Append(list, q, q0, kCvSegEnvelope)) {
        return;
      }
    }
    p0 = p;
    q0 = q;
    u = TurnAbout(u, d, 1.0471975511965965);
  }
}

void CvMBoneObj::EmitBoneSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& w, const CvMBoneRecord& r,
                                  CvObjectView* view) {
  const CvMLine* line = r.mLine;
  if (line == nullptr || LineHidden(line)) return;
  const bool wizard = view != nullptr && view->GetWizardStep() != 0;
  const bool selected = (line->mFlags & kCvLineSelected) != 0;
  const CvVec3 a = Map(w, line->mV0->mPos), b = Map(w, line->mV1->mPos);
  // The wizard kind wins over the selected one.
  if (!Append(list, a, b, wizard ? kCvSegBoneWizard : (selected ? kCvSegBoneSelected : kCvSegBone))) return;
  // In the wizard the bone is a bare line. Before binding, a locked bone also goes without its
  // middle mark.
  if (wizard || (!mBound && r.mLocked)) return;
  const CvVec3 m = Scale(Add(a, b), 0.5);
  // A segment with equal ends stands for a point.
  if (!Append(list, m, m, kCvSegBoneMid)) return;
  const CvVec3 d = Sub(line->mV1->mPos, line->mV0->mPos);
  if (!mBound || Dot(d, d) < 1e-16) return;
  const CvVec3 q = Sub(r.mRestEnd, r.mRestStart);
  // The twist mark starts at right angles to both the present and the rest direction. When these
  // are parallel the product vanishes, and a side axis takes over.
  CvVec3 u = Cross(d, q);
  if (Dot(u, u) < 1e-16) u = Cross(d, SideAxis(d));
  CvVec3Normalize(&u);
  u = TurnAbout(u, d, r.mTwist);
  // A quarter of the bone length in object space: a bone of length 8 gets a mark of length 2.
  u = Scale(u, std::sqrt(Dot(d, d)) * 0.25);
  CvVec3 mapped;
  // u is an offset, not a place, so it goes through the vector transform and is added to the
  // mapped middle afterwards.
  CvMatrixTransformVector(&w, &u, &mapped);
  Append(list, m, Add(m, mapped), selected ? kCvSegBoneSelected : kCvSegTwist);
}

void CvMBoneObj::EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) {
  const int step = view != nullptr ? view->GetWizardStep() : 0;
  // In these steps even the base class segments are left out.
  if (step >= 1 && step <= 3) return;
  CvMObject::EmitSegments(list, matrix, view);
  if (CvPending()) return;
  CvMatrix own, w;
  GetTransform(own);
  // The object's own transform applies first, then the given matrix.
  CvMatrixMultiply(&matrix, &own, &w);
  if (mBones != nullptr) {
    // Envelopes are drawn only until the skeleton is bound.
    if (!mBound) {
      for (const CvMBoneRecord& r : *mBones) {
        EmitEnvelopeSegments(list, w, r);
        if (CvPending()) return;
      }
    }
    for (const CvMBoneRecord& r : *mBones) {
      EmitBoneSegments(list, w, r, view);
      if (CvPending()) return;
    }
  }
  for (CvMVertex* v : *mVertices) {
    if (v->mFlags & kCvVtxHidden) continue;
    int kind;
    // The first match wins: wizard, selected, root, plain. A selected root joint is therefore
    // drawn as selected.
    if (step != 0) {
      kind = kCvSegJointWizard;
    } else if (v->mFlags & kCvVtxSelected) {
      kind = kCvSegJointSelected;
    } else if (v->mFlags & kCvJointRoot) {
      kind = kCvSegRootJoint;
    } else {
      kind = kCvSegJoint;
    }
    const CvVec3 p = Map(w, v->mPos);
    if (!Append(list, p, p, kind)) return;
  }
}

void CvMBoneObj::DrawDispatch(CvObjectView* view, const CvDrawContext& /*context*/) {
  // The joints and bones come with the overlay segments; the feature points
  // appear while the view shows the wizard's feature stage.
  if (view->GetWizardStep() == 3) DrawFeaturePoints(view);
  const CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs == nullptr || prefs->mShowAttrCol != 2) return;
  CvMObject* doc = GetParent();
  while (doc != nullptr && doc->GetKind() != kCvObjScene) doc = doc->GetParent();
  // An object with no scene above it draws no influence colours.
  if (doc != nullptr && view->GetDisplayMode() != 6) OnChildChanged(view);
}

void CvMBoneObj::OnChildChanged(CvObjectView* view) {
  const int mode = view->GetDisplayMode();
  if (mode == 3 || mode == 5) return;
  // The values must be computed before drawing, since DrawInfluenceLines only reads them.
  ComputeSelectedInfluence();
  if (CvPending()) return;
  DrawInfluenceLines(view);
}

void CvMBoneObj::ComputeSelectedInfluence() {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  const int n = mBindings->mCount;
  // The list is refilled with one value per binding, in the same order, so index i means the same
  // point in both.
  mInfluenceValues.mCount = 0;
  for (int i = 0; i < n; ++i) {
    const CvMSkinInfluences& b = mBindings->mItems[i].mLive;
    double value = 0.0;
    // The clamp keeps j within the four influence slots.
    const int count = std::clamp(static_cast<int>(b.mCount), 0, 4);
    for (int j = 0; j < count; ++j) {
      const int bone = b.mBone[j];
      if (bone < 0 || bone >= mBones->mCount) continue;
      const CvMLine* l = mBones->mItems[bone].mLine;
      // The value is the sum of the selected bones' weights. With weights 0.5, 0.3 and 0.2, and
      // the first and last bone selected, it is 0.7.
      if (l != nullptr && (l->mFlags & kCvLineSelected)) value += b.mWeight[j];
    }
    if (!mInfluenceValues.Add(value)) {
      CvOutOfMemory();
      return;
    }
  }
}

double CvMBoneObj::GetInfluenceValue(int i) const {
  // An index past the list reads as no influence, so a list cut short by lack of memory can still
  // be drawn.
  return i >= 0 && i < mInfluenceValues.mCount ? mInfluenceValues.mItems[i] : 0.0;
}

void CvMBoneObj::DrawInfluenceLines(CvObjectView* view) {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const bool thin = view->GetAllLinesThin() != 0;
  // Runs on across all meshes, not per mesh. The bindings must follow the vertices of the skins in
  // CollectSkins order, leaving out bone objects: after a mesh of 100 vertices the next one starts
  // at value 100.
  int index = 0;
  std::unordered_map<const CvMVertex*, double> values;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    values.clear();
    for (CvMVertex* v : *s.mMesh->GetVertexList()) values[v] = GetInfluenceValue(index++);
    CvMatrix toRest;
    SkinToRest(s, &toRest);
    CvMLineList* lines = s.mMesh->mLines;
    for (CvMLine* l : *lines) {
      if (l->mFlags & (kCvLineHidden | kCvLineDiagonal)) continue;
      const int own = l->GetWidth();
      if (own == 0) continue;
      const int width = static_cast<int>((thin ? 1 : own) * view->GetLineWidthScale());
      imp->LineWidth(static_cast<float>(width));
      const CvVec3 a = Map(toRest, l->mV0->mPos), b = Map(toRest, l->mV1->mPos);
      const CvVec3 m = Scale(Add(a, b), 0.5);
      // Each half in the colour of its end.
      const float fa[3] = {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
      const float fm[3] = {static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.z)};
      const float fb[3] = {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z)};
      // The influence sets the green part, so an uninfluenced end is black and a full weight is
      // pure green.
      imp->SetColor(0.0f, static_cast<float>(values[l->mV0]), 0.0f);
      imp->DrawLine(fa, fm);
      imp->SetColor(0.0f, static_cast<float>(values[l->mV1]), 0.0f);
      imp->DrawLine(fm, fb);
    }
  }
  imp->LineWidth(1.0f);
}
