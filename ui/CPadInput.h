// What the angle and light palettes' pads share: the angles a pad point
// stands for, and the routing of the pad window's mouse events to the
// palette's button and move handlers.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <algorithm>

// The heading (a full turn across the pad's width) and the pitch (a half
// turn down its height) of a pad point, both 0 at the pad's centre.
inline void PadPointToAngles(int left, int top, int right, int bottom, int x, int y, double* heading,
                             double* pitch) {
  const int w = std::max(right - left, 1);
  const int h = std::max(bottom - top, 1);
  *heading = (x - (left + right) / 2) * 6.28318530717958 / w;
  *pitch = (y - (top + bottom) / 2) * 3.14159265358979 / h;
}

// Sends a button event of the pad window to the palette's PadButtonDown or
// PadButtonUp, and a move to `move`, at the point in the palette's client
// pixels.
template <class Palette, class Move>
void RoutePadMouse(Palette& palette, wxWindow* pad, wxMouseEvent& event, Move&& move) {
  const wxPoint at = pad->GetPosition() + event.GetPosition();
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_LEFT_DOWN) {
    palette.PadButtonDown(at.x, at.y, false);
  } else if (type == wxEVT_RIGHT_DOWN) {
    palette.PadButtonDown(at.x, at.y, true);
  } else if (type == wxEVT_LEFT_UP) {
    palette.PadButtonUp(at.x, at.y, false);
  } else if (type == wxEVT_RIGHT_UP) {
    palette.PadButtonUp(at.x, at.y, true);
  } else if (type == wxEVT_MOTION) {
    move(at);
  }
}
