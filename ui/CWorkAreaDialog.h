// The work-area size dialog: the width and height a view should get, with
// an optional fixed proportion that keeps the other side in step.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>

class CWorkAreaDialog : public wxDialog {
 public:
  explicit CWorkAreaDialog(wxWindow* parent);

  // Shows the dialog with the sizes; on OK they take the entered values
  // and the answer is true.
  static bool Ask(wxWindow* parent, unsigned* width, unsigned* height);
  // Replaces the modal run (tests): the same contract as Ask.
  static inline std::function<bool(unsigned* width, unsigned* height)> sAsk;

  void SetSize2(unsigned width, unsigned height);
  // The keep-proportion check (1014) clicked.
  void ToggleProportion();
  // The width or height edit changed to a text.
  void TypeWidth(const wxString& text);
  void TypeHeight(const wxString& text);

  unsigned mWidth = 0;
  unsigned mHeight = 0;
  int mKeepProportion = 0;
  unsigned mProportionWidth = 0;
  unsigned mProportionHeight = 0;

  wxTextCtrl* GetWidthEdit() const { return mWidthEdit; }
  wxTextCtrl* GetHeightEdit() const { return mHeightEdit; }

 private:
  // The edits into the values (a text that is not a number counts as 0).
  void ReadEdits();
  void WriteEdits();
  void OnEdit(wxCommandEvent& event);

  wxTextCtrl* mWidthEdit = nullptr;
  wxTextCtrl* mHeightEdit = nullptr;
  wxCheckBox* mProportionCheck = nullptr;
  bool mWriting = false;
};
