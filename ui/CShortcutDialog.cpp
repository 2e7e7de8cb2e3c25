/*
 * Edits the tool shortcut letters held as one string in the preferences. OnInitDialog splits that
 * string into mWorkLetters, the accepted letters, and mLetters, the text that DoDataExchange moves
 * to the edits. Typed changes go through TakeLetter, and OnOK checks mWorkLetters as a whole
 * before writing it back. One letter index links kEditIds, kEditPlaces, kDefaultLetters, both
 * arrays and the stored string, so their orders must stay in step. mShowing is raised while the
 * dialog itself sets text, so that this is not taken for typing.
 */
#include "ui/CShortcutDialog.h"

#include <wx/dcmemory.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <cctype>

#include "core/CvDialog.h"
#include "core/CvPrefs.h"
#include "ui/CvDialogBridgeUi.h"
#include "ui/CvDialogLayout.h"

namespace {

constexpr int kPalettePicture = 1146;
constexpr int kMangaPicture = 1147;

// The places of the 23 edits (client pixels), by letter index.
constexpr int kEditPlaces[CShortcutDialog::kLetterCount][2] = {
    {20, 30},   {20, 57},   {20, 115},  {20, 169},  {20, 200},  {20, 227},  {110, 30},  {110, 84},
    {110, 115}, {110, 169}, {110, 200}, {110, 227}, {110, 274}, {235, 125}, {216, 247}, {216, 222},
    {176, 247}, {266, 247}, {216, 272}, {110, 57},  {20, 84},   {20, 142},  {110, 142}};

// The edits are not listed in letter order: the third one here, 1148, is letter 20 in kEditIds,
// with the default w. The coordinates are starting places; OnInitDialog moves the controls to
// pixel positions.
const CDlgItem kItems[] = {
    {kPalettePicture, kDlgCustom, "", 26, 3, 48, 196, 0},
    {kMangaPicture, kDlgCustom, "", 110, 77, 40, 24, 0},
    {1144, kDlgEdit, "", 13, 20, 13, 13, 0},
    {1145, kDlgEdit, "", 13, 38, 13, 13, 0},
    {1148, kDlgEdit, "", 13, 56, 13, 13, 0},
    {1019, kDlgEdit, "", 13, 77, 13, 13, 0},
    {1021, kDlgEdit, "", 13, 95, 13, 13, 0},
    {1020, kDlgEdit, "", 13, 113, 13, 13, 0},
    {1022, kDlgEdit, "", 13, 133, 13, 13, 0},
    {1023, kDlgEdit, "", 13, 151, 13, 13, 0},
    {1030, kDlgEdit, "", 73, 20, 13, 13, 0},
    {1037, kDlgEdit, "", 73, 38, 13, 13, 0},
    {1029, kDlgEdit, "", 73, 56, 13, 13, 0},
    {1028, kDlgEdit, "", 73, 77, 13, 13, 0},
    {1038, kDlgEdit, "", 73, 95, 13, 13, 0},
    {1027, kDlgEdit, "", 73, 113, 13, 13, 0},
    {1026, kDlgEdit, "", 73, 133, 13, 13, 0},
    {1024, kDlgEdit, "", 73, 151, 13, 13, 0},
    {1025, kDlgEdit, "", 73, 183, 13, 13, 0},
    {1031, kDlgEdit, "", 157, 83, 13, 13, 0},
    {1180, kDlgGroupBox, "視線角度", 107, 137, 97, 67, 0},
    {1181, kDlgStatic, "上", 157, 149, 11, 13, 0},
    {1033, kDlgEdit, "", 144, 148, 13, 13, 0},
    {1182, kDlgStatic, "左", 131, 166, 11, 13, 0},
    {1034, kDlgEdit, "", 117, 165, 13, 13, 0},
    {1183, kDlgStatic, "正面", 157, 166, 21, 13, 0},
    {1032, kDlgEdit, "", 144, 165, 13, 13, 0},
    {1185, kDlgStatic, "右", 191, 166, 11, 13, 0},
    {1035, kDlgEdit, "", 177, 165, 13, 13, 0},
    {1184, kDlgStatic, "下", 157, 183, 11, 13, 0},
    {1036, kDlgEdit, "", 144, 181, 13, 13, 0},
    {1203, kDlgGroupBox, "以下的視角操作快捷鍵不能更改。", 20, 269, 187, 33, 0},
    {1204, kDlgStatic, "x ：旋轉    s ：縮放", 23, 283, 100, 13, 0},
    {1205, kDlgStatic, "Space ：移動", 133, 283, 70, 13, 0},
    {1, kDlgDefButton, "OK", 160, 7, 59, 14, 0},
    {2, kDlgButton, "取消", 160, 27, 59, 14, 0},
    {3, kDlgButton, "默認", 160, 47, 59, 14, 0},
};
const CDlgTemplate kTable{345, nullptr, 226, 310, kItems, static_cast<int>(std::size(kItems))};

// Cells of the palette picture: a framed button for every letter beside
// it, rows at the heights of the edits.
constexpr int kPaletteRows[] = {30, 57, 84, 115, 142, 169, 200, 227};

void DrawCell(wxDC& dc, int x, int y, int w, int h, bool pressed) {
  dc.SetPen(wxPen(wxColour(4, 0, 0)));
  dc.SetBrush(wxBrush(pressed ? wxColour(200, 208, 220) : wxColour(232, 232, 232)));
  dc.DrawRectangle(x, y, w, h);
  dc.SetPen(*wxWHITE_PEN);
  dc.DrawLine(x + 1, y + 1, x + w - 1, y + 1);
  dc.DrawLine(x + 1, y + 1, x + 1, y + h - 1);
}

// A small sign in each cell, so the two columns read as tool buttons.
void DrawGlyph(wxDC& dc, int kind, int cx, int cy) {
  dc.SetPen(wxPen(wxColour(31, 42, 54), 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // PalettePicture counts kind from 0 to 15, left cell before right, so the left column alternates
  // signs 0 and 2 and the right column signs 1 and 3.
  switch (kind % 4) {
    case 0: dc.DrawLine(cx - 5, cy - 5, cx + 4, cy + 4); dc.DrawLine(cx - 5, cy - 5, cx - 5, cy + 1); break;
    case 1: dc.DrawCircle(cx, cy, 5); break;
    case 2: dc.DrawRectangle(cx - 5, cy - 4, 10, 8); break;
    default: dc.DrawLine(cx - 5, cy + 4, cx, cy - 5); dc.DrawLine(cx, cy - 5, cx + 5, cy + 4); break;
  }
}

// The cells line up with the edits once OnInitDialog moves the picture to (40, 5). For row 30 the
// cell spans 22 to 48 in the picture and 27 to 53 in the window. Its middle is at 40, as is that
// of the 20-pixel edit placed at 30.
wxBitmap PalettePicture() {
  const int w = 70, h = 300;
  wxBitmap bitmap(w, h, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(212, 208, 200)));
  dc.Clear();
  int kind = 0;
  for (int row : kPaletteRows) {
    DrawCell(dc, 1, row - 8, 33, 26, false);
    DrawGlyph(dc, kind++, 17, row + 5);
    DrawCell(dc, 36, row - 8, 33, 26, false);
    DrawGlyph(dc, kind++, 52, row + 5);
  }
  // The material swatch beside the last letter of the right column.
  dc.SetPen(wxPen(wxColour(4, 0, 0)));
  dc.SetBrush(wxBrush(wxColour(191, 191, 191)));
  dc.DrawRectangle(12, 262, 46, 30);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// Placed at x 165 and 70 wide, this picture ends at 235, where the edit of letter 13 begins.
wxBitmap MangaPicture() {
  const int w = 70, h = 40;
  wxBitmap bitmap(w, h, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(212, 208, 200)));
  dc.Clear();
  DrawCell(dc, 1, 1, 33, 26, false);
  DrawGlyph(dc, 3, 17, 14);
  DrawCell(dc, 36, 1, 33, 26, false);
  DrawGlyph(dc, 1, 52, 14);
  // The outline-width slider under the two buttons.
  dc.SetPen(wxPen(wxColour(4, 0, 0)));
  dc.DrawLine(4, 33, 66, 33);
  dc.SetBrush(wxBrush(wxColour(232, 232, 232)));
  dc.DrawRectangle(28, 29, 6, 9);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

char SwapCase(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
}

}  // namespace

CShortcutDialog::CShortcutDialog(wxWindow* parent) : CTableDialog(parent, kTable) {}

int CShortcutDialog::IndexOfEdit(int id) {
  for (int i = 0; i < kLetterCount; ++i) {
    if (kEditIds[i] == id) return i;
  }
  return -1;
}

// The control takes the picture's own pixel size instead of the size in rect, since the drawings
// are laid out in fixed pixels. A custom item other than kPalettePicture gets the manga picture.
wxWindow* CShortcutDialog::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  const wxBitmap picture = item.id == kPalettePicture ? PalettePicture() : MangaPicture();
  return new wxStaticBitmap(host, item.id, picture, rect.GetPosition(), picture.GetSize());
}

void CShortcutDialog::DoDataExchange(CDataExchange& dx) {
  for (int i = 0; i < kLetterCount; ++i) dx.Text(kEditIds[i], mLetters[i], 1);
}

void CShortcutDialog::OnInitDialog() {
  CvDialogLayout::UseWindowFont(this);
  std::string letters = mPrefs != nullptr ? mPrefs->mToolShortCut : std::string(kDefaultLetters);
  // A stored string that is too short is filled with zeros, which show as empty edits that OnOK
  // refuses until they are filled.
  if (letters.size() < kLetterCount) letters.resize(kLetterCount, '\0');
  for (int i = 0; i < kLetterCount; ++i) {
    mWorkLetters[i] = letters[i];
    mLetters[i] = letters[i] != 0 ? std::string(1, letters[i]) : std::string();
  }
  mShowing = true;
  UpdateData(false);
  mShowing = false;

  for (int i = 0; i < kLetterCount; ++i) {
    CvDialogLayout::Place(*this, kEditIds[i], kEditPlaces[i][0], kEditPlaces[i][1], 20, 20);
    if (auto* edit = Item<wxTextCtrl>(kEditIds[i])) {
      edit->SetMaxLength(1);
      edit->Bind(wxEVT_TEXT, [this, i](wxCommandEvent& event) {
        if (mShowing) return;
        TakeLetter(i, event.GetString().utf8_string());
      });
    }
  }
  if (wxWindow* picture = FindItem(kPalettePicture)) picture->Move(40, 5);
  if (wxWindow* picture = FindItem(kMangaPicture)) picture->Move(165, 115);
  CvDialogLayout::Place(*this, 1180, 160, 205, 145, 100);
  CvDialogLayout::Place(*this, 1181, 236, 224, 16, 20);
  CvDialogLayout::Place(*this, 1182, 196, 249, 16, 20);
  CvDialogLayout::Place(*this, 1183, 236, 249, 32, 20);
  CvDialogLayout::Place(*this, 1185, 286, 249, 16, 20);
  CvDialogLayout::Place(*this, 1184, 236, 274, 16, 20);
  CvDialogLayout::Place(*this, 1203, 30, 404, 280, 50);
  CvDialogLayout::Place(*this, 1204, 35, 424, 160, 20);
  CvDialogLayout::Place(*this, 1205, 200, 424, 100, 20);
  CvDialogLayout::Place(*this, 1, 240, 10, 88, 21);
  CvDialogLayout::Place(*this, 2, 240, 40, 88, 21);
  CvDialogLayout::Place(*this, 3, 240, 70, 88, 21);
  CvDialogLayout::SetWindowSize(this, 345, 494);
  FindItem(3)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
}

// Puts the last accepted letter back into one edit after TakeLetter has refused what was typed.
// ChangeValue sends no text event, so the refusal does not lead into TakeLetter again.
void CShortcutDialog::ShowLetter(int index) {
  mLetters[index] = mWorkLetters[index] != 0 ? std::string(1, mWorkLetters[index]) : std::string();
  if (auto* edit = Item<wxTextCtrl>(kEditIds[index])) {
    mShowing = true;
    edit->ChangeValue(wxString::FromUTF8(mLetters[index]));
    edit->SetInsertionPointEnd();
    mShowing = false;
  }
}

// Accepts, clears or refuses. With v in the edit, typing 3 brings up a message and ShowLetter
// restores v. A letter used in another edit is still accepted here, because swapping two letters
// passes through a state where both edits hold the same one; OnOK makes that check.
void CShortcutDialog::TakeLetter(int index, const std::string& text) {
  if (index < 0 || index >= kLetterCount) return;
  if (text.empty()) {
    mWorkLetters[index] = 0;
    mLetters[index].clear();
    return;
  }
  // This is the first byte of UTF-8 text, not a whole character. A full-width A starts with 0xEF
  // and fails the 0x80 test below; the unsigned type keeps that test and isalpha valid.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  // These four would pass the general letter test, so they are caught first and get a message of
  // their own.
  if (first == 'S' || first == 's' || first == 'X' || first == 'x') {
    CvDialog::StringBox(33761, kCvIconError);
    ShowLetter(index);
    return;
  }
  // Only a half-width Latin letter: a space would take Space away from
  // moving the view, and a character outside ASCII is no key of its own.
  if (first >= 0x80 || !std::isalpha(first)) {
    CvDialog::StringBox(33760, kCvIconError);
    ShowLetter(index);
    return;
  }
  mWorkLetters[index] = static_cast<char>(first);
  mLetters[index] = std::string(1, static_cast<char>(first));
}

void CShortcutDialog::OnDefaults() {
  if (mPrefs != nullptr) {
    std::string& stored = mPrefs->mToolShortCut;
    if (stored.size() < kLetterCount) stored.resize(kLetterCount, ' ');
    // Exactly kLetterCount characters are replaced, so text stored after them keeps its place as
    // long as kDefaultLetters has that same length.
    stored.replace(0, kLetterCount, kDefaultLetters);
  }
  for (int i = 0; i < kLetterCount; ++i) {
    mWorkLetters[i] = kDefaultLetters[i];
    mLetters[i] = std::string(1, kDefaultLetters[i]);
  }
  // The edits have their handlers by now, and mShowing keeps this refill from running TakeLetter.
  mShowing = true;
  UpdateData(false);
  mShowing = false;
}

// Both checks finish before anything is stored, and a failed one returns without EndDialog, so the
// dialog stays open and this call leaves the preferences alone. Empty edits are looked for first,
// so the pair test does not report two of them as duplicates.
void CShortcutDialog::OnOK() {
  for (char c : mWorkLetters) {
    if (c == 0) {
      CvDialog::StringBox(33763, kCvIconError);
      return;
    }
  }
  for (int i = 0; i < kLetterCount; ++i) {
    const char c = mWorkLetters[i];
    const char twin = SwapCase(c);
    for (int j = 0; j < kLetterCount; ++j) {
      // Comparing with both c and its twin makes a and A clash, while j != i keeps a letter from
      // clashing with itself.
      if (j != i && (mWorkLetters[j] == c || mWorkLetters[j] == twin)) {
        CvDialog::StringBox(33762, kCvIconError);
        return;
      }
    }
  }
  if (mPrefs != nullptr) {
    std::string& stored = mPrefs->mToolShortCut;
    if (stored.size() < kLetterCount) stored.resize(kLetterCount, ' ');
    for (int i = 0; i < kLetterCount; ++i) stored[i] = mWorkLetters[i];
  }
  EndDialog(kIdOk);
}

// False means that the dialog did not end with OK, not that prefs is unchanged: OnDefaults may
// already have stored the built-in letters.
bool CvEditShortcutLetters(wxWindow* parent, CvPrefs& prefs) {
  CShortcutDialog dialog(parent != nullptr ? parent : CvDialogParent());
  dialog.SetPrefs(&prefs);
  CvNotifyBridgeDialog(&dialog);
  return dialog.DoModal() == kIdOk;
}
