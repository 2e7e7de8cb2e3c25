#pragma once
// The view-direction combo box in the header of each pane of the four-view
// layout: front, right, left, back, top, bottom, perspective. Entry i stands
// for view type 1050 + i; choosing a new entry turns the pane into that
// view through its document.

#include <wx/choice.h>

class CMorvexView;

class CViewTypeCombo : public wxChoice {
 public:
  static constexpr int kEntryCount = 7;
  static constexpr int kFirstType = 1050;

  CViewTypeCombo(wxWindow* parent, CMorvexView* view, const wxPoint& pos, const wxSize& size);

  // What a selection change does: nothing when it is the selection already
  // reported, else the pane's document applies the new view type.
  void OnSelectionChanged();
  // Shows `selection` without reporting it back (the document's combo
  // update).
  void SetSelectionQuietly(int selection);

  int mLastSelection = 0;

 private:
  void OnChoice(wxCommandEvent& event);

  CMorvexView* mView;
};
