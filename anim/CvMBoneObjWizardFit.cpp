// The body wizard's fitting steps on the bone object: what the wizard runs
// when it has read the templates and when it leaves the feature-point page.
// Each step is built on the feature, fitting and region operations of the
// bone object; what it adds is the check that the figure has what the step
// needs, so that a template without skins, a skeleton that is not human or
// a figure without its lists is refused (kCvErrTemplateMismatch) instead
// of fitted halfway. Every failure leaves the error state set.
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"

namespace {

// The lists the fitting reads and writes: bone records, rest positions and
// bindings. A figure without them was never set up: refused.
bool WizardFitReady(const CvMBoneObj* bone, int line) {
  if (CvPending()) return false;
  if (bone->GetBones() != nullptr && bone->GetRestPositions() != nullptr && bone->GetBindings() != nullptr) {
    return true;
  }
  cvfeature::Refuse(line);
  return false;
}

}  // namespace

void CvMBoneObj::ClassifyTemplateLines(CvAnimScene* /*document*/) {
  if (CvPending()) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  bool skin = false;
  for (const CvMSkinEntry& s : skins) skin = skin || !s.mMesh->IsBoneObj();
  // A skeleton without a skin is no body template.
  if (!skin) {
    cvfeature::Refuse(__LINE__);
    return;
  }
  SetFaceColourKinds();
}

bool CvMBoneObj::FindTopJoints(int headOnly) {
  if (CvPending()) return false;
  return IdentifyHumanJoints(headOnly != 0);
}

void CvMBoneObj::PrepareFeatureFit(CvAnimScene* document) {
  if (CvPending()) return;
  // The points' places are known only once every one has been entered, and
  // the figure scales through its group.
  if (IsFeaturePointSet() || GetParent() == nullptr) {
    cvfeature::Refuse(__LINE__);
    return;
  }
  FitScaleToFeatures(document);
}

void CvMBoneObj::FitSecondaryFeatures(CvAnimScene* document) {
  if (!WizardFitReady(this, __LINE__)) return;
  FitOutlinesToFeatures(document);
}

void CvMBoneObj::FitSkinToFeatures(CvAnimScene* document) {
  if (!WizardFitReady(this, __LINE__)) return;
  StoreFacePartShapes(document);
}

void CvMBoneObj::FitOutlineToFeatures(CvAnimScene* document) {
  if (!WizardFitReady(this, __LINE__)) return;
  BeginEdit();
  if (CvPending()) return;
  FitRedRegion(document);
}

void CvMBoneObj::RebuildOutlineKinds(bool red, bool magenta) {
  if (!WizardFitReady(this, __LINE__)) return;
  // The faces' colour kinds are read again first: the regions follow the
  // materials as they are now.
  SetFaceColourKinds();
  if (CvPending()) return;
  BindColourRegions(red, magenta);
}
