// The virtual-key table: toolkit key codes onto the program's own key codes
// (core/CvKeys.h), which the key logic of tools and views compares against.
// Key-down and key-up events give key codes; letters for shortcuts come from
// character events (CvKeyInput::mChar), so a function key never acts as a
// letter.
#pragma once

#include <wx/event.h>

#include <cstdint>

#include "core/CvKeys.h"

// One key event as the key logic sees it.
struct CvKeyInput {
  enum Kind { kKeyDown, kKeyUp, kChar };
  Kind mKind = kKeyDown;
  short mKey = 0;        // virtual key, 0 when the key has none
  wchar_t mChar = 0;     // the typed character (character events only)
  bool mShift = false;
  bool mCtrl = false;
  bool mAlt = false;
  wxWindow* mWindow = nullptr;  // the window the event was sent to
};

// The virtual key of a toolkit key code (WXK_* or a character as key-down
// events give it); 0 when there is none.
short CvWxVirtualKey(int wxKeyCode);
// The toolkit key code for a virtual key (for asking the system's key
// state); WXK_NONE when there is none.
int CvWxKeyCodeOf(short virtualKey);
// Converts a wx key event (key down, key up or char).
CvKeyInput CvWxKeyInput(const wxKeyEvent& event);
// Whether the system reports the key (or mouse button) as held now.
bool CvWxSystemKeyDown(short virtualKey);

// The desktop's double-click time in milliseconds (the GTK setting
// gtk-double-click-time through the toolkit), 500 when the desktop gives
// none.
uint32_t CvWxDoubleClickTime();
// The double-click time for a value the desktop reported: the value when it
// is a plausible time (1 to 5000 ms), else 500.
uint32_t CvWxDoubleClickTimeFrom(int reported);
