// Small services the object, primitive and view tools share: the bone mode held for one step, the
// mouse pick state, the numeric-input window's values and the object pick under the mouse.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"

class CvMDocObj;
class CvMGroupObj;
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

// Marks the scene as picked for the mouse for the life of the scope, with
// Ctrl as it is held now (the pick settings the bone query of its groups
// reads); both are put back after. A null scene is left alone.
class MousePickScope {
 public:
  explicit MousePickScope(CvMGroupObj* scene);
  ~MousePickScope();
  MousePickScope(const MousePickScope&) = delete;
  MousePickScope& operator=(const MousePickScope&) = delete;

 private:
  CvMGroupObj* mScene;
  bool mSavedPick = false;
  bool mSavedCtrl = false;
};

// Ctrl as held now, for the mouse's pick in the scene (its pick settings).
void NoteMousePickCtrl(CvMGroupObj* scene);

// The numeric-input window: a value of a group (1 position, 2
// displacement, 7 the start of an object drag), then a refresh.
void ShowNumeric(int group, const CvVec3& v);
void RefreshNumeric();

// The object whose surface the mouse ray meets first (on shown, editable
// layers) and the hit point; null when the ray meets none.
CvMObject* PickSurfaceObject(CvQView* view, CvMDocObj* scene, int32_t point, CvVec3* hit);

}  // namespace cvtool
