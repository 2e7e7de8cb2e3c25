// Sliders and a scroll bar that jump to the clicked point instead of
// paging: the light and camera-angle windows' sliders, the zoom bar of the
// camera-angle window, and the tool palette's sliders (which only refuse
// the focus).
#pragma once

#include <wx/scrolbar.h>
#include <wx/slider.h>

class CClickSlider : public wxSlider {
 public:
  CClickSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

  // The position a click at (x, y) jumps to, or -1 when the click does not
  // jump (x at most 5 or y at least 82).
  static int ClickPosition(int x, int y, int clientWidth);
  // What a left press at (x, y) does before the slider's own drag.
  void PressAt(int x, int y);

 private:
  void OnLeftDown(wxMouseEvent& event);
};

class CClickScrollBar : public wxScrollBar {
 public:
  CClickScrollBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

  // The position a press at x jumps to (0-100).
  static int ClickPosition(int x, int windowWidth, int arrowWidth);
  void PressAt(int x);

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
};

class CPaletteSlider : public wxSlider {
 public:
  CPaletteSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
};
