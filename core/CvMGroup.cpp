/*
 * Finds the top of a vertex group's parent chain and supplies its copying steps: CopyTo takes the
 * parent pointer as it stands, and RemapLinks redirects it to the parent's copy.
 */
#include "core/CvMGroup.h"

#include <new>

#include "core/CvGlobals.h"
#include "core/CvMWalk.h"

CvMGroup* CvMGroup::FindRoot() {
  CvMGroup* root = this;
  for (CvMGroup* g : CvMGroupAndParents(this)) root = g;
  return root;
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
