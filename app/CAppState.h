// What the program's windows share: the tool windows made at start-up and
// the main frame, and working values only the windows read and write. The
// model layers never see this record; what they need is passed to them.
#pragma once

#include <cstdint>
#include <string>

#include "core/CvCardSwitches.h"
#include "core/CvMLineStyle.h"
#include "core/CvPrefs.h"

class CMainFrame;
class CMorvexView;
class CvToolWindow;
class CvListControl;
class CvCursorPair;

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
  // Which of those windows are up (the preferences load them; a window
  // clears its flag when the user closes it).
  CvPrefsShown mShown;

  // The arrow and wait cursors commands show; null before start-up and
  // after the end (then no cursor changes).
  CvCursorPair* mCursors = nullptr;

  // The soft-selection range levels of the small, medium and large region
  // tools: read at start-up, the third also set by Ctrl with a digit.
  int mRangeLevels[3] = {1, 3, 5};

  // Text of the document's length unit, empty without one; the option
  // dialogs show it.
  std::string mUnitLabel;
  // Set while the main frame forwards a key to the view.
  int mKeyFromFrame = 0;
  // The processor speed factor measured at start-up (CvMeasureSpeedFactor);
  // the views thin their drag overlays by it, reading it here (each is
  // handed it when it is made, with the camera-drag flag gViewNavigating).
  int mSpeedFactor = 0;
  // The display card switches: the preferences load and save them, the
  // display dialog edits them, and every view made reads them through its
  // renderer.
  CvCardSwitches mCardSwitches;
  // The colour and width of new lines, which the line menus set; every
  // document points at it.
  CvMLineStyle mNewLineStyle;
  // The undo depth the preferences gave at start-up; every document made
  // takes it.
  int mUndoDepth = 1;
  // On-screen rendering as the preferences asked at start-up; each view's
  // renderer takes it when the view is made.
  uint8_t mUseHardView = 0;
  // The main view's display option word.
  int mDisplayOption = 0;
  // The exporters' scale.
  float mExportScale = 1.0f;
  // The DirectX export's "flip textures" box as last answered: texture v
  // written as v + 1 (the writer's option, set from this).
  uint8_t mFlipTextureV = 0;
  // The active main view, null while none (or the body wizard) has the
  // focus.
  CMorvexView* mActiveView = nullptr;
  // Set while the body wizard runs.
  int mBodyWizardActive = 0;
  // The current tool (a command id) as the main frame last set it, or as a
  // view set it without a main frame; every document's scene reads it
  // through its pick settings.
  int mCurrentTool = 0;
};

extern CAppState gAppState;
