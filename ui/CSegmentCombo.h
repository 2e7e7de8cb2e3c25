// The circle segment-count list of the edit tool bar: "3" to "24", counts
// added later, and a last item that asks for any count. It edits the
// preference mFlagDivNum.
#pragma once

#include <wx/choice.h>

#include <functional>

class CSegmentCombo : public wxChoice {
 public:
  static constexpr int kControlId = 62059;

  CSegmentCombo(wxWindow* parent, const wxPoint& pos, const wxSize& size);

  // Selects the item that shows mFlagDivNum; a count that no item shows is
  // inserted before the last item first.
  void SelectCurrent();
  // What choosing item `index` does (the selection-change handling).
  void OnSelected(int index);
  // The index of the item showing `count`, or -1.
  int FindCount(int count) const;

  // Asks for a count starting at `start`; answers the count, or -1 when
  // cancelled. The segment-count dialog installs itself here; without it
  // the last item is refused with a beep and the selection goes back.
  static inline std::function<int(int start)> sAskCount;

 private:
  void OnChoice(wxCommandEvent& event);
  void InsertCount(int count);
};
