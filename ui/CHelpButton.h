// A push button that shows a status help text while the mouse is over it
// and leaves the keyboard focus where it was.
#pragma once

#include <wx/button.h>

class CHelpButton : public wxButton {
 public:
  CHelpButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, int helpId = 0);

  int GetHelpId() const { return mHelpId; }
  void SetHelpId(int id) { mHelpId = id; }

 private:
  void OnMotion(wxMouseEvent& event);

  int mHelpId = 0;
};
