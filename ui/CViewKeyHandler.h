// What the main frame's key pre-filter asks of the active view beyond the
// key events it forwards: the view implements this beside its window
// class. A view that does not (yet) offer an operation leaves the key
// consumed without effect.
#pragma once

class CViewKeyHandler {
 public:
  virtual ~CViewKeyHandler() = default;
  // A mouse drag of a tool is running in the view.
  virtual bool IsTrackingMouse() const = 0;
  // Cursor and pre-highlight again at the last mouse point (a held tool
  // key changed).
  virtual void RefreshHover() = 0;
  // Sharpness of the selected lines from a digit key '0' to '9'.
  virtual void SetLineSharpnessByDigit(char digit) = 0;
  // One of the five standard orthographic directions (0-4).
  virtual void ShowAxisView(int kind) = 0;
};
