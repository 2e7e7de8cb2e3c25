// What the program's windows share: the tool windows made at start-up and
// the main frame, and working values only the windows read and write. The
// model layers never see this record; what they need is passed to them.
#pragma once

#include <cstdint>
#include <string>

class CMainFrame;
class CvToolWindow;
class CvListControl;

struct CAppState {
  // Windows made at start-up, null before and after.
  CMainFrame* mMainFrame = nullptr;
  CvToolWindow* mToolPalette = nullptr;
  CvToolWindow* mAngleWindow = nullptr;
  CvToolWindow* mNumericWindow = nullptr;
  CvToolWindow* mLightWindow = nullptr;
  CvToolWindow* mLayerWindow = nullptr;
  CvListControl* mLayerList = nullptr;
  CvToolWindow* mLibraryWindow = nullptr;
  CvToolWindow* mMorphWindow = nullptr;
  CvListControl* mMorphList = nullptr;
  CvToolWindow* mAnimWindow = nullptr;
  CvListControl* mAnimList = nullptr;

  // Text of the document's length unit, empty without one; the option
  // dialogs show it.
  std::string mUnitLabel;
  // Set while the main frame forwards a key to the view.
  int mKeyFromFrame = 0;
  // On-screen rendering as the preferences asked at start-up.
  uint8_t mUseHardView = 0;
  // The main view's display option word.
  int mDisplayOption = 0;
  // The exporters' scale.
  float mExportScale = 1.0f;
};

extern CAppState gAppState;
