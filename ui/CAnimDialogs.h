// The small dialogs of the animation window: the animation settings (528),
// the animation object's name (534), the key scaling factor (545), the
// question asked when an animation from the material library is dropped on
// an animated object (544), and the live preview (553) that plays the
// animation in the document's view on a timer.
//
// The value dialogs run through the dialog bridge (CvDialog::RunValueDialog)
// with the fields named below, so that tests answer them by script.
#pragma once

#include <wx/timer.h>

#include <functional>
#include <string>

#include "core/CvDialog.h"
#include "platform/wx/CTableDialog.h"

class CMorvexView;
class CvMDocObj;

enum : int {
  // "frames", "current", "fps", "mode", "from", "to"
  kCvDlgAnimSettings = 528,
  // "name"
  kCvDlgAnimObjName = 534,
  kCvDlgAnimApplyCheck = 544,
  // "factor"
  kCvDlgAnimWidth = 545,
};

class CAnimSetDialog : public CTableDialog {
 public:
  enum : int { kAll = 1006, kRange = 1007, kFrames = 1017, kFps = 1018, kCurrent = 1019, kFrom = 1447, kTo = 1448 };
  explicit CAnimSetDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;

  int mFrames = 0;
  int mCurrent = 0;
  int mFps = 0;
  int mMode = 0;
  int mFrom = 0;
  int mTo = 0;
};

class CAnimObjNameDialog : public CTableDialog {
 public:
  enum : int { kName = 1438 };
  static constexpr int kMaxChars = 10;
  explicit CAnimObjNameDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  // Asks for a name through the bridge; false on Cancel.
  static bool Ask(std::string* name);

  std::string mName;

 protected:
  void OnOK() override;
};

class CAnimWidthDialog : public CTableDialog {
 public:
  enum : int { kFactor = 1017 };
  explicit CAnimWidthDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  // Asks for the factor (starting at *factor) through the bridge.
  static bool Ask(double* factor);

  double mFactor = 0.0;
};

class CAnimApplyChkDialog : public CTableDialog {
 public:
  explicit CAnimApplyChkDialog(wxWindow* parent);
  // True for "replace", false for "add".
  static bool AskReplace();
};

// The live preview: plays frames start .. end - 1 in a loop on timer 1002
// every 1000 / fps ms, applying each to the scene without undo points and
// without touching the user's selection.
class CAnimPlayEasyDialog : public CTableDialog {
 public:
  static constexpr int kTimerId = 1002;
  explicit CAnimPlayEasyDialog(wxWindow* parent);
  ~CAnimPlayEasyDialog() override;

  // The timer period for a rate (a rate below 1 counts as 1).
  static int PeriodFor(int fps);
  // One tick of the timer (public for the tests).
  void OnTimer();
  // Runs the dialog; tests replace it (the default is DoModal).
  static inline std::function<int(CAnimPlayEasyDialog&)> sRun;

  unsigned char mStopped = 0;
  int mFps = 0;
  int mEnd = 0;
  int mCurrent = -1;
  int mStart = 0;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;

 protected:
  void OnInitDialog() override;

 private:
  wxTimer mTimer;
};

// The bridge's runner of the dialogs above.
int CvRunAnimDialog(int dialogId, CvDialogData& data, wxWindow* parent, void (*notify)(wxDialog*));
