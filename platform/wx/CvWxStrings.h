// Texts of the string table for windows. String ids stay below 100000;
// menu item texts and dialog texts share the table under ids of their own
// (res/strings/ui_menus.tsv, res/strings/ui_dialogs.tsv).
#pragma once

#include <wx/string.h>

#include "core/CvStrings.h"

constexpr int kCvMenuTextBase = 100000000;
constexpr int kCvDialogTextBase = 200000000;

// The text of a command's item in a menu (menu 0: the main menus).
constexpr int CvMenuTextId(int menu, int command) { return kCvMenuTextBase + menu * 100000 + command; }
// The text of a dialog's control (control 0: the dialog's caption).
constexpr int CvDialogTextId(int dialog, int control) { return kCvDialogTextBase + dialog * 10000 + control; }

// UTF-8 text as a wx string.
inline wxString CvWxUtf8(const char* utf8) { return wxString::FromUTF8(utf8); }

// The text as a wx string; empty when the table has none.
inline wxString CvWxLoadString(int id) {
  const char* text = CvLoadString(id);
  return text != nullptr ? wxString::FromUTF8(text) : wxString();
}
