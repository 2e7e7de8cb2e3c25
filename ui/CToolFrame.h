// What the shared controls need of the main frame: status help, and the
// tool buttons' report that they were pressed or given an alternative.
// The main frame registers itself as the one instance at creation; a second
// one made while it is open (and gone again) gives the role back to it.
#pragma once

#include <vector>

class CToolButton;

class CToolFrame {
 public:
  virtual ~CToolFrame();

  // The main frame (the last registered that is still open), or nullptr
  // before it exists.
  static CToolFrame* Main() { return sMains.empty() ? nullptr : sMains.back(); }

  // Shows the help text of string `id` in the status bar.
  virtual void ShowCommandHelp(int id) = 0;
  // A tool button was clicked, released or given the alternative `id`.
  virtual void ActivateToolButton(CToolButton* button, int id) = 0;
  // The button whose alternatives popup is open; the command chosen there
  // goes back to it.
  virtual void SetPopupButton(CToolButton* button) = 0;
  // A button is going away: the frame forgets it.
  virtual void ForgetToolButton(CToolButton* button) = 0;

  // The buttons made for this frame. A frame that goes before its buttons
  // leaves them without a frame, so that none reports to a frame that is
  // gone (a window frame's own part is destroyed before its child windows).
  void AttachButton(CToolButton* button) { mButtons.push_back(button); }
  void DetachButton(CToolButton* button);

 protected:
  void RegisterAsMain() { sMains.push_back(this); }

 private:
  static inline std::vector<CToolFrame*> sMains;
  std::vector<CToolButton*> mButtons;
};

// Status help through the main frame (nothing when there is none).
inline void CvShowCommandHelp(int id) {
  if (CToolFrame* frame = CToolFrame::Main()) frame->ShowCommandHelp(id);
}
