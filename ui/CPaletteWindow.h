// The frame every small palette of the program shares (tool palette,
// numeric input, keyboard): a floating tool window over the main frame,
// with a client panel that places its controls in pixels. Its whole
// background drags the window; its close box only hides it, clears the
// shown flag and tells the main frame; showing and hiding it is reported
// to the main frame as well.
#pragma once

#include <wx/minifram.h>
#include <wx/panel.h>

#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "ui/CvToolWindow.h"

class CPaletteWindow : public wxMiniFrame, public CvToolWindow {
 public:
  // `shownFlag` is the program-wide shown flag of the window (in gGlobals).
  // `extraStyle` adds to the frame's style (wxRESIZE_BORDER for the windows
  // the user sizes).
  CPaletteWindow(wxWindow* parent, int showCommand, int* shownFlag, const wxString& title, const wxSize& client,
                 long extraStyle = 0);

  wxPanel* GetPanel() const { return mPanel; }
  // Shows or hides the window and remembers which (IsOpen).
  bool Show(bool show = true) override;
  // Whether the program last showed the window (and has not hidden it
  // since). Unlike the toolkit's IsShown, a map notice the window system
  // delivers late (after a quick show and hide) never turns it back on.
  bool IsOpen() const { return mOpen; }
  // The palette font: the panel's font at 9 points, given to every child.
  void ApplyPaletteFont();
  // What the close box does.
  void CloseToHidden();
  // A press at (x, y) of the panel starts a drag of the window; moves and
  // the release carry it on (callable by tests).
  void PressBackground(const wxPoint& screen);
  void DragBackground(const wxPoint& screen);
  void ReleaseBackground();

 protected:
  // The client area's size in pixels.
  void SetClientPixels(const wxSize& size);
  // Lays the panel out as a row of `buttons` over `list`, which takes the
  // rest of the client area; each button is at least as large as its text
  // needs (and as `least`), and the window never becomes narrower or lower
  // than the row and `minList` need.
  void LayOutButtonsOverList(std::initializer_list<wxWindow*> buttons, wxWindow* list, const wxSize& least,
                             const wxSize& minList);
  // The button of `id` among a window's buttons; null when none has it.
  template <class Buttons>
  static auto FindButton(const Buttons& buttons, int id) {
    for (auto* b : buttons) {
      if (b != nullptr && b->GetId() == id) return b;
    }
    return static_cast<std::remove_cvref_t<decltype(*std::begin(buttons))>>(nullptr);
  }

 private:
  void OnClose(wxCloseEvent& event);
  void OnShow(wxShowEvent& event);
  void OnPanelDown(wxMouseEvent& event);
  void OnPanelMotion(wxMouseEvent& event);
  void OnPanelUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  wxPanel* mPanel;
  int* mShownFlag;
  bool mOpen = false;
  bool mDragging = false;
  wxPoint mDragOffset;
};
