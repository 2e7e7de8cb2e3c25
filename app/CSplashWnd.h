#pragma once
// The splash window shown over the main frame while it is first shown, and
// the About box. Both show the program's picture, drawn here: a fuller one
// on screens of more than 8 bits per pixel, a flat one otherwise (and a
// second pair chosen by the preference mAboutChange).

#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

class wxDC;

// Draws the program's picture into the rectangle (0, 0, size).
void CvDrawProgramPicture(wxDC& dc, const wxSize& size, bool lowColour, bool alternative);

class CSplashWnd : public wxFrame {
 public:
  // The picture's size.
  static constexpr int kWidth = 415;
  static constexpr int kHeight = 300;

  static void EnableSplashScreen(bool enable) { sEnabled = enable; }
  // Shows the splash over `parent` unless disabled or one is shown.
  static void ShowSplashScreen(wxWindow* parent);
  // A key or mouse press ends the splash and is swallowed.
  static bool PreTranslateAppMessage(const wxEvent& event);
  static CSplashWnd* GetInstance() { return sInstance; }
  // Ends the splash and redraws the main window.
  void HideSplashScreen();

 private:
  explicit CSplashWnd(wxWindow* parent);
  ~CSplashWnd() override;
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);

  static inline bool sEnabled = false;
  static inline CSplashWnd* sInstance = nullptr;
  wxTimer mTimer;
  bool mLowColour = false;
  bool mAlternative = false;
};

// The About box, captioned "版本信息(Morvex5)": the program's picture, under
// it the program's name, its maker and the toolkit it runs on, and OK
// centred below.
class CAboutDialog : public wxDialog {
 public:
  explicit CAboutDialog(wxWindow* parent);

  // The lines of text under the picture.
  static std::vector<wxString> TextLines();
};
