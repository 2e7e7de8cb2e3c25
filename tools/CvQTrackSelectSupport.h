// Small services the object, primitive and view tools share: the bone mode held for one step, the
// mouse pick state, the numeric-input window's values and the object pick under the mouse.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"

class CvMDocObj;
class CvMObject;
class CvQView;

namespace cvtool {

// Sets the preference mBoneMod for the life of the scope (nothing without
// preferences).
class BoneModScope {
 public:
  explicit BoneModScope(int value);
  ~BoneModScope();
  BoneModScope(const BoneModScope&) = delete;
  BoneModScope& operator=(const BoneModScope&) = delete;

 private:
  int mSaved = 0;
  bool mSet = false;
};

// Marks the main view as picking for the mouse for the life of the scope,
// with Ctrl as it is held now (gGlobals.mUi.mHoverPick and mHoverPickCtrl:
// the bone query of a group reads them); both are put back after.
class MousePickScope {
 public:
  MousePickScope();
  ~MousePickScope();
  MousePickScope(const MousePickScope&) = delete;
  MousePickScope& operator=(const MousePickScope&) = delete;

 private:
  uint8_t mSavedPick;
  uint8_t mSavedCtrl;
};

// Ctrl as held now, for the pick of the main view (gGlobals.mUi.mHoverPickCtrl).
void NoteMousePickCtrl();

// The numeric-input window: a value of a group (1 position, 2
// displacement, 7 the start of an object drag), then a refresh.
void ShowNumeric(int group, const CvVec3& v);
void RefreshNumeric();

// The object whose surface the mouse ray meets first (on shown, editable
// layers) and the hit point; null when the ray meets none.
CvMObject* PickSurfaceObject(CvQView* view, CvMDocObj* scene, int32_t point, CvVec3* hit);

}  // namespace cvtool
