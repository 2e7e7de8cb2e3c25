#pragma once
// What the main view's sources (CMorvexView*.cpp) share: the scene a
// document shows to its views and whether the light indicators are drawn.
#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "scene/CvMDocObj.h"

namespace morvexview {

inline CvViewScene* SceneOf(CMorvexDoc* doc) {
  return doc != nullptr && doc->GetDocObj() != nullptr ? doc->GetDocObj()->GetViewScene() : nullptr;
}

inline bool LightIndicatorsOn() { return gAppState.mDisplayOption == 1; }

}  // namespace morvexview
