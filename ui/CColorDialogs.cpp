/*
 * Runs three small dialogs: manga colours, a segment count and a texture file chooser with an
 * extra check box. The first two are built from item tables and move values through
 * DoDataExchange, while the colour buttons are read and written directly. The manga dialog edits
 * through pointers given to SetColorTargets, which must stay valid until it closes, and writes to
 * them only in OnOK. The file chooser keeps its check box state in the dialog through a hook
 * object.
 */
#include "ui/CColorDialogs.h"

#include <wx/checkbox.h>
#include <wx/filedlgcustomize.h>
#include <wx/filename.h>

#include <algorithm>
#include <cmath>

#include "ui/CColorButton.h"
#include "ui/CvDialogBridgeUi.h"

namespace {

constexpr int kDarkButton = 1404, kDiffuseButton = 1405, kHighlightButton = 1406, kUseCheck = 1407;
// The three swatches and their captions, which EnableColors switches together. The check 1407 is
// left out because it has to stay usable to turn them on again.
constexpr int kColorControls[] = {1404, 1405, 1406, 1408, 1409, 1410};

const CDlgItem kCelItems[] = {
    {kUseCheck, kDlgCheck, "一直採用下面所設置的顏色", 7, 7, 150, 12, 0},
    {1408, kDlgStatic, "暗部", 20, 26, 50, 10, 0},
    {kDarkButton, kDlgCustom, nullptr, 74, 24, 30, 14, 0},
    {1409, kDlgStatic, "漫反射", 20, 44, 50, 10, 0},
    {kDiffuseButton, kDlgCustom, nullptr, 74, 42, 30, 14, 0},
    {1410, kDlgStatic, "高光", 20, 62, 50, 10, 0},
    {kHighlightButton, kDlgCustom, nullptr, 74, 60, 30, 14, 0},
    {1, kDlgDefButton, "OK", 118, 24, 50, 14, 0},
    {2, kDlgButton, "取消", 118, 42, 50, 14, 0},
};
const CDlgTemplate kCelTable{521, "以漫畫風格顯示的顏色設置", 176, 82, kCelItems,
                             static_cast<int>(std::size(kCelItems))};

const CDlgItem kSegmentItems[] = {
    {9001, kDlgStatic, "分段數(3～360)", 7, 12, 70, 10, kDsRight},
    {1017, kDlgEdit, nullptr, 80, 10, 36, 12, 0},
    {1, kDlgDefButton, "OK", 12, 34, 50, 14, 0},
    {2, kDlgButton, "取消", 70, 34, 50, 14, 0},
};
const CDlgTemplate kSegmentTable{415, nullptr, 132, 56, kSegmentItems, static_cast<int>(std::size(kSegmentItems))};

// A channel 0-1 as a byte (truncated; out-of-range values are held in).
unsigned char Byte(double channel) {
  // NaN would pass through clamp and make the cast undefined, so anything not finite becomes 0;
  // infinity thus gives 0, not 255.
  if (!std::isfinite(channel)) return 0;
  return static_cast<unsigned char>(std::clamp(channel * 255.0, 0.0, 255.0));
}

wxColour Colour(const double rgb[3]) { return wxColour(Byte(rgb[0]), Byte(rgb[1]), Byte(rgb[2])); }

// Turns bytes back into channels. Byte truncates, so 0.5 goes out as 127 and comes back as about
// 0.498.
void Store(const wxColour& colour, double out[3]) {
  out[0] = colour.Red() / 255.0;
  out[1] = colour.Green() / 255.0;
  out[2] = colour.Blue() / 255.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Manga colours

CCelColDialog::CCelColDialog(wxWindow* parent) : CTableDialog(parent, kCelTable) {}

void CCelColDialog::SetColorTargets(double* red, double* green, double* blue, CCelColorRecord* record) {
  mBase[0] = red;
  mBase[1] = green;
  mBase[2] = blue;
  mRecord = record;
}

wxWindow* CCelColDialog::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  return new CColorButton(host, item.id, rect.GetPosition(), rect.GetSize());
}

void CCelColDialog::DoDataExchange(CDataExchange& dx) { dx.Check(kUseCheck, mUseColors); }

// Without a record, or with a negative mFlag, all three swatches start on the base colour.
// mUseColors is set before UpdateData(false) and EnableColors, since both read it.
void CCelColDialog::OnInitDialog() {
  mUseColors = mRecord != nullptr && mRecord->mFlag >= 0.0 ? 1 : 0;
  double base[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) base[i] = mBase[i] != nullptr ? *mBase[i] : 0.0;
  const wxColour baseColour = Colour(base);
  if (auto* b = Item<CColorButton>(kDiffuseButton)) b->SetColor(baseColour);
  const bool own = mUseColors != 0 && mRecord != nullptr;
  if (auto* b = Item<CColorButton>(kDarkButton)) b->SetColor(own ? Colour(mRecord->mDark) : baseColour);
  if (auto* b = Item<CColorButton>(kHighlightButton)) b->SetColor(own ? Colour(mRecord->mHighlight) : baseColour);
  UpdateData(false);
  EnableColors();
  FindItem(kUseCheck)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseColors(); });
}

void CCelColDialog::EnableColors() {
  for (int id : kColorControls) EnableItem(id, mUseColors != 0);
}

void CCelColDialog::OnUseColors() {
  // EnableColors reads mUseColors, which still holds the old state until the box is read back.
  UpdateData(true);
  EnableColors();
}

void CCelColDialog::OnOK() {
  UpdateData(true);
  if (mRecord != nullptr) {
    // Unticking stores only -1: the record's dark and highlight colours and the base colour keep
    // their former values. With no record nothing is written, not even the base.
    mRecord->mFlag = mUseColors != 0 ? 1.0 : -1.0;
    if (mUseColors != 0) {
      Store(Item<CColorButton>(kDarkButton)->GetColor(), mRecord->mDark);
      Store(Item<CColorButton>(kHighlightButton)->GetColor(), mRecord->mHighlight);
      double base[3];
      Store(Item<CColorButton>(kDiffuseButton)->GetColor(), base);
      for (int i = 0; i < 3; ++i) {
        if (mBase[i] != nullptr) *mBase[i] = base[i];
      }
    }
  }
  EndDialog(kIdOk);
}

// ---------------------------------------------------------------------------
// Segment count

CSegmentsDialog::CSegmentsDialog(wxWindow* parent) : CTableDialog(parent, kSegmentTable) {}

void CSegmentsDialog::DoDataExchange(CDataExchange& dx) { dx.UInt(1017, mCount, 3, 360); }

int CSegmentsDialog::Ask(int start, wxWindow* parent) {
  CSegmentsDialog dialog(parent != nullptr ? parent : CvDialogParent());
  // Clamped so that the field opens on an allowed count: 1 starts as 3 and 500 as 360. The result
  // -1 cannot be mistaken for a count.
  dialog.mCount = static_cast<unsigned>(std::clamp(start, 3, 360));
  CvNotifyBridgeDialog(&dialog);
  if (dialog.DoModal() != kIdOk) return -1;
  return static_cast<int>(dialog.mCount);
}

// ---------------------------------------------------------------------------
// Texture image chooser

class CColorFileDialog::Hook : public wxFileDialogCustomizeHook {
 public:
  explicit Hook(CColorFileDialog& owner) : mOwner(owner) {}
  void AddCustomControls(wxFileDialogCustomize& customizer) override {
    mCheck = customizer.AddCheckBox(wxString::FromUTF8("做為透明貼圖導入"));
    mCheck->SetValue(false);
    // Each click flips the owner's flag instead of reading the box; the two agree because the box
    // starts unticked and the flag at 0.
    mCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mOwner.ToggleTransparent(); });
  }

 private:
  CColorFileDialog& mOwner;
  wxFileDialogCheckBox* mCheck = nullptr;
};

CColorFileDialog::CColorFileDialog(bool open, const wxString& defaultExtension, const wxString& fileName, long flags,
                                   const wxString& filter, wxWindow* parent)
    : wxFileDialog(parent, wxFileSelectorPromptStr, wxEmptyString, fileName, filter,
                   flags | (open ? wxFD_OPEN : wxFD_SAVE)),
      mHook(std::make_unique<Hook>(*this)),
      mDefaultExtension(defaultExtension) {
  SetCustomizeHook(*mHook);
}

wxString CColorFileDialog::GetChosenPath() const {
  wxString path = GetPath();
  if (path.empty() || mDefaultExtension.empty()) return path;
  const wxFileName name(path);
  // With the default extension "bmp", "wood" becomes "wood.bmp" and "wood.png" stays; the default
  // is given without its dot.
  if (!name.HasExt()) path += "." + mDefaultExtension;
  return path;
}

// Defined here, where Hook is complete, because unique_ptr needs the full type to delete it.
CColorFileDialog::~CColorFileDialog() = default;
