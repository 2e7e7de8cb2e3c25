// CvMGroup: the vertex-group element. Vertices and lines name a group;
// groups nest under a parent group. Groups live on the ordinary heap.
#pragma once

#include <cstdint>

#include "core/CvMElement.h"

class CvMGroup;

class CvMGroupList;

class CvMGroup final : public CvMElement {
 public:
  // An empty group without owner (list sentinels).
  CvMGroup() { ClearFields(nullptr); }
  explicit CvMGroup(CvMGroupList* owner) { ClearFields(owner); }

  void InitDefault() { ClearFields(nullptr); }
  void ClearFields(CvMGroupList* owner) {
    mGroupValue = 0;
    mParentGroup = nullptr;
    mOwner = owner;
  }

  CvMGroup* Next() const { return static_cast<CvMGroup*>(mNext); }
  CvMGroup* FindRoot();
  // The group operations first take the group off its elements.
  CvMGroupList* Delete() {
    CvMCow::MoveToUndoList(this, __FILE__, __LINE__);
    return mOwner;
  }

  void SaveUndoCopy() { CvMCow::SaveUndoCopy(this, __FILE__, __LINE__, [] {}); }
  CvMGroup* Clone();
  void CopyTo(CvMGroup* target) const;
  void RemapLinks();

  int32_t mGroupValue;
  CvMGroup* mParentGroup;
  CvMGroupList* mOwner;
};

class CvMGroupList final : public CvMElementList<CvMGroup> {};
