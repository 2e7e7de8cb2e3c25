/*
 * Sends its help id on each mouse move, where zero means no help.
 */
#include "ui/CHelpButton.h"

#include "ui/CToolFrame.h"

CHelpButton::CHelpButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size, int helpId)
    : wxButton(parent, id, label, pos, size), mHelpId(helpId) {
  Bind(wxEVT_MOTION, &CHelpButton::OnMotion, this);
  // The event is not skipped, so default focus handling does not run.
  Bind(wxEVT_SET_FOCUS, [](wxFocusEvent&) {});
}

void CHelpButton::OnMotion(wxMouseEvent& event) {
  if (mHelpId != 0) CvShowCommandHelp(mHelpId);
  event.Skip();
}
