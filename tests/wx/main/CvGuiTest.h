// Helpers for window tests: pumping the event loop until a condition holds,
// and real input (mouse drags, clicks, keys) through wxUIActionSimulator.
// Simulated input travels through the X server, so every helper waits for
// the effect instead of sleeping for a fixed time.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include <functional>

class wxPrintout;

namespace CvGuiTest {

// Handles pending events until `done` answers true or `timeoutMs` passed;
// answers `done()`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Handles the events that are pending now (and a few rounds more).
void Pump(int rounds = 5);
// Shows a top-level window and waits until it is mapped and has the size
// it was given.
bool ShowAndWait(wxWindow* top);

// Real input. Points are in the client coordinates of `w`.
void MoveTo(wxWindow* w, wxPoint p);
void Click(wxWindow* w, wxPoint p, int button = wxMOUSE_BTN_LEFT);
// Press at `from`, move in `steps` steps to `to`, release (points taken in
// the client coordinates `w` has at the start); waits for each
// step to be delivered (an event count from the caller is not needed).
void Drag(wxWindow* w, wxPoint from, wxPoint to, int steps = 4);
// A key press and release with modifiers (wxMOD_SHIFT, wxMOD_CONTROL,
// wxMOD_ALT) on the window that has the focus.
void Key(int keyCode, int modifiers = 0);
void Text(const char* text);

// Runs `run` (which shows a modal dialog and answers its result) while
// `actions` run inside the dialog's event loop; a dialog still open after
// `timeoutMs` is ended with -1 so that a test never hangs.
int RunModal(wxDialog* dialog, const std::function<int()>& run, const std::function<void()>& actions,
             int timeoutMs = 5000);

// Prints page 1 of `printout` into a black `width` x `height` bitmap as a
// printer at twice the screen resolution (192 against 96 dots per inch);
// answers the page, or an empty image when the page was not printed.
wxImage PrintFirstPage(wxPrintout& printout, int width, int height);

}  // namespace CvGuiTest
