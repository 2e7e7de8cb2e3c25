/*
 * Passes a newly chosen entry to the document as a view type, entry 2 as 1052, with mLastSelection
 * filtering out repeats.
 */
#include "app/CViewTypeCombo.h"

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "platform/wx/CvWxStrings.h"

CViewTypeCombo::CViewTypeCombo(wxWindow* parent, CMorvexView* view, const wxPoint& pos, const wxSize& size)
    : wxChoice(parent, wxID_ANY, pos, size), mView(view) {
  for (int i = 0; i < kEntryCount; ++i) Append(CvWxLoadString(62113 + i));
  SetSelection(0);
  Bind(wxEVT_CHOICE, &CViewTypeCombo::OnChoice, this);
}

void CViewTypeCombo::OnChoice(wxCommandEvent&) { OnSelectionChanged(); }

void CViewTypeCombo::OnSelectionChanged() {
  const int selection = GetSelection();
  if (selection == wxNOT_FOUND || selection == mLastSelection) return;
  mLastSelection = selection;
  if (mView != nullptr && mView->GetDocument() != nullptr)
    mView->GetDocument()->SetViewType(mView, selection + kFirstType);
}

// SetSelection sends no wxEVT_CHOICE, so mLastSelection is set by hand; left stale, it would make
// a later pick of the old entry look like a repeat.
void CViewTypeCombo::SetSelectionQuietly(int selection) {
  SetSelection(selection);
  mLastSelection = selection;
}
