// What the shared controls need of the main frame: status help, and the
// tool buttons' report that they were pressed or given an alternative.
// The main frame registers itself as the one instance at creation.
#pragma once

#include <vector>

class CToolButton;

class CToolFrame {
 public:
  virtual ~CToolFrame();

  // The main frame, or nullptr before it exists.
  static CToolFrame* Main() { return sMain; }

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
  void RegisterAsMain() { sMain = this; }

 private:
  static inline CToolFrame* sMain = nullptr;
  std::vector<CToolButton*> mButtons;
};

// Status help through the main frame (nothing when there is none).
inline void CvShowCommandHelp(int id) {
  if (CToolFrame* frame = CToolFrame::Main()) frame->ShowCommandHelp(id);
}
