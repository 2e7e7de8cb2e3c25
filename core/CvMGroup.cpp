#include "core/CvMGroup.h"

#include <new>

#include "core/CvGlobals.h"

CvMGroup* CvMGroup::FindRoot() {
  CvMGroup* g = this;
  while (g->mParentGroup != nullptr) g = g->mParentGroup;
  return g;
}

CvMGroup* CvMGroup::Clone() { return CvMCow::CloneElement(this); }

void CvMGroup::CopyTo(CvMGroup* target) const {
  target->CopyHeaderFrom(*this);
  target->mGroupValue = mGroupValue;
  target->mParentGroup = mParentGroup;
  target->mOwner = mOwner;
}

void CvMGroup::RemapLinks() {
  if (mParentGroup != nullptr) mParentGroup = CvMCow::CopyOf(mParentGroup);
}
