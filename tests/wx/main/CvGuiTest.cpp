/*
 * Drives windows for tests that run without a main loop: helpers send real input or show a window,
 * then pump events until the effect is seen or a limit is reached. The waiting is built on
 * PumpOnce, which handles what is pending and returns. RunModal works the other way round,
 * queueing the test's actions so that they run inside the dialog's own loop.
 */
#include "CvGuiTest.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/print.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

namespace CvGuiTest {

namespace {

void PumpOnce() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop != nullptr) {
    while (loop->Pending()) loop->Dispatch();
  }
  wxTheApp->ProcessPendingEvents();
  // The argument makes a nested Yield return quietly, which matters because helpers also run
  // inside event handlers, such as the actions RunModal queues.
  wxTheApp->Yield(true);
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PumpOnce();
    if (done()) return true;
    // The condition is asked once more at the deadline, so a change during the last check still
    // counts.
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    PumpOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ShowAndWait(wxWindow* top) {
  const wxSize wanted = top->GetSize();
  top->Show();
  top->Raise();
  bool ok = PumpUntil([&] { return top->IsShownOnScreen() && top->GetSize() == wanted; });
  Pump();
  return ok;
}

namespace {

void MoveToScreen(wxPoint screen) {
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
  PumpUntil([&] { return wxGetMousePosition() == screen; }, 1000);
  Pump(2);
}

}  // namespace

void MoveTo(wxWindow* w, wxPoint p) { MoveToScreen(w->ClientToScreen(p)); }

void Click(wxWindow* w, wxPoint p, int button) {
  MoveTo(w, p);
  wxUIActionSimulator sim;
  sim.MouseClick(button);
  Pump(10);
}

void Drag(wxWindow* w, wxPoint from, wxPoint to, int steps) {
  // The window may move while it is dragged: the path is fixed on screen.
  from = w->ClientToScreen(from);
  to = w->ClientToScreen(to);
  MoveToScreen(from);
  wxUIActionSimulator sim;
  sim.MouseDown();
  // The button must be seen down before the first move, or the motion would not count as a drag.
  PumpUntil([] { return wxGetMouseState().LeftIsDown(); }, 1000);
  Pump(3);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: 0 to 10 in 4
    // steps gives 2, 5, 7, 10.
    wxPoint p(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    MoveToScreen(p);
  }
  sim.MouseUp();
  PumpUntil([] { return !wxGetMouseState().LeftIsDown(); }, 1000);
  Pump(5);
}

void Key(int keyCode, int modifiers) {
  wxUIActionSimulator sim;
  sim.Char(keyCode, modifiers);
  Pump(10);
}

void Text(const char* text) {
  wxUIActionSimulator sim;
  sim.Text(text);
  Pump(10);
}

int RunModal(wxDialog* dialog, const std::function<int()>& run, const std::function<void()>& actions,
             int timeoutMs) {
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
    if (dialog->IsModal()) dialog->EndModal(-1);
  });
  guard.StartOnce(timeoutMs);
  // Queued before run() starts, so the dialog's modal loop picks it up and the actions run while
  // run() is still blocked. If they leave the dialog open, the guard timer fires in that loop and
  // ends it.
  wxTheApp->CallAfter([dialog, actions] {
    // Wait until the dialog is on screen and holds the pointer, so keys
    // reach it (there is no window manager to give it the focus).
    PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
    Pump();
    MoveTo(dialog, wxPoint(dialog->GetClientSize().x / 2, 2));
    actions();
  });
  const int result = run();
  guard.Stop();
  return result;
}

wxImage PrintFirstPage(wxPrintout& printout, int width, int height) {
  wxBitmap page(width, height, 24);
  wxMemoryDC dc(page);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  printout.SetDC(&dc);
  printout.SetPPIScreen(96, 96);
  printout.SetPPIPrinter(192, 192);
  const bool printed = printout.OnPrintPage(1);
  // The bitmap has to leave the DC before it is converted, as it should not be read while still
  // selected.
  dc.SelectObject(wxNullBitmap);
  return printed ? page.ConvertToImage() : wxImage();
}

}  // namespace CvGuiTest
