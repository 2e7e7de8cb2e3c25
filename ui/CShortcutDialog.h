// The shortcut-key dialog (345): the 23 one-letter tool shortcuts, each in
// an edit beside the button it selects. A letter is checked as it is
// typed (a Latin letter, and never X or S, which turn and scale the view);
// OK refuses an empty edit and a letter used twice (case ignored), then
// stores the letters into the preferences object the dialog was given.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/wx/CTableDialog.h"

class CvPrefs;

class CShortcutDialog : public CTableDialog {
 public:
  static constexpr int kLetterCount = 23;
  // The edit of each letter index.
  static constexpr std::array<int, kLetterCount> kEditIds = {1144, 1145, 1019, 1020, 1022, 1023, 1030, 1029,
                                                             1028, 1027, 1026, 1024, 1025, 1031, 1032, 1033,
                                                             1034, 1035, 1036, 1037, 1148, 1021, 1038};
  static constexpr const char* kDefaultLetters = "vapnhirlcmzkdeytfgbowju";

  explicit CShortcutDialog(wxWindow* parent = nullptr);

  // The preferences the letters are read from and stored into; must
  // precede DoModal.
  void SetPrefs(CvPrefs* prefs) { mPrefs = prefs; }
  void DoDataExchange(CDataExchange& dx) override;

  // An edit's text changed to `text` (the first character counts).
  void TakeLetter(int index, const std::string& text);
  // Button 3: the built-in letters, stored into the preferences at once.
  void OnDefaults();
  // The letter index of an edit id, or -1.
  static int IndexOfEdit(int id);

  std::array<std::string, kLetterCount> mLetters;
  // The accepted letters; 0 for an empty edit.
  std::array<char, kLetterCount> mWorkLetters{};

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;

 private:
  void ShowLetter(int index);

  CvPrefs* mPrefs = nullptr;
  bool mShowing = false;
};

// Runs the dialog on `prefs`; true after OK. The main frame's Ctrl+Alt+S
// and the preference sheet open it here.
bool CvEditShortcutLetters(wxWindow* parent, CvPrefs& prefs);
