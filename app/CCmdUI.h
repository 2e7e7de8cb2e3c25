#pragma once
// The state a command handler gives one menu item or tool-bar button at an
// idle pass: enabled, checked (or radio-checked) and, for some items, a new
// label. Handlers set what they decide; Apply hands it to the window system.

#include <wx/event.h>
#include <wx/string.h>

class CCmdUI {
 public:
  explicit CCmdUI(int id) : mId(id) {}

  int GetId() const { return mId; }
  void Enable(bool on = true) { mEnabled = on; mEnableSet = true; }
  // 0 unchecked, 1 checked (2, indeterminate, shows as checked).
  void SetCheck(int check = 1) { mChecked = check != 0; mCheckSet = true; }
  void SetRadio(bool on = true) { SetCheck(on ? 1 : 0); }
  void SetText(const wxString& text) { mText = text; mTextSet = true; }

  bool IsEnabled() const { return mEnabled; }
  bool IsChecked() const { return mChecked; }
  bool WasHandled() const { return mEnableSet || mCheckSet || mTextSet; }
  const wxString& GetText() const { return mText; }

  void Apply(wxUpdateUIEvent& event) const {
    if (mEnableSet) event.Enable(mEnabled);
    if (mCheckSet) event.Check(mChecked);
    if (mTextSet) event.SetText(mText);
  }

 private:
  int mId;
  bool mEnabled = true;
  bool mChecked = false;
  bool mEnableSet = false;
  bool mCheckSet = false;
  bool mTextSet = false;
  wxString mText;
};
