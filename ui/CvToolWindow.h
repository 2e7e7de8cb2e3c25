// The part every modeless tool window shares (tool palette, camera angle,
// numeric input, light, layers, material library, morph, animation): the
// main-frame command that shows and hides it. Closing a tool window only
// hides it; it then tells the main frame, which keeps the shown flags.
// A tool window class derives from its window class and from this one.
#pragma once

class wxWindow;

class CvToolWindow {
 public:
  explicit CvToolWindow(int showCommand) : mShowCommand(showCommand) {}
  virtual ~CvToolWindow() = default;

  int GetShowCommand() const { return mShowCommand; }
  // The window itself (the tool window's own wx window).
  wxWindow* AsWindow();

 private:
  int mShowCommand;
};
