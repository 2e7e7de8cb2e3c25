/*
 * Runs the parameter dialogs for the helix, the sine curve and the pipe. A static table describes
 * each dialog's controls, and OnInitDialog then moves them to pixel positions, loads the picture
 * and sizes the window. The helix and the sine curve differ only in the table and the numbers
 * their constructors hand to CCurveDialog, which does the layout and the data exchange for both.
 * Results are left in the public members, and no range is checked here.
 */
#include "ui/CCurveDialogs.h"

#include <wx/radiobut.h>

#include "app/CAppState.h"
#include "core/CvGlobals.h"
#include "ui/CvDialogLayout.h"

namespace {

// The dialog units of these tables only matter until OnInitDialog places
// every control in pixels.
#define CV_CURVE_TABLE(name, id, bitmap, u0)                      \
  const CDlgItem name##Items[] = {                                \
      {bitmap, kDlgPicture, nullptr, 2, 2, 140, 80, 0},           \
      {9001, kDlgStatic, nullptr, 4, 90, 60, 10, 0},              \
      {1141, kDlgEdit, nullptr, 70, 90, 40, 12, kDsRight},        \
      {u0, kDlgStatic, nullptr, 112, 90, 16, 10, 0},              \
      {9002, kDlgStatic, nullptr, 4, 104, 60, 10, 0},             \
      {1142, kDlgEdit, nullptr, 70, 104, 40, 12, kDsRight},       \
      {u0 + 1, kDlgStatic, nullptr, 112, 104, 16, 10, 0},         \
      {9003, kDlgStatic, nullptr, 4, 118, 60, 10, 0},             \
      {1143, kDlgEdit, nullptr, 70, 118, 40, 12, kDsRight},       \
      {u0 + 2, kDlgStatic, nullptr, 112, 118, 16, 10, kDsHidden}, \
      {9004, kDlgStatic, nullptr, 4, 132, 60, 10, 0},             \
      {1144, kDlgEdit, nullptr, 70, 132, 40, 12, kDsRight},       \
      {u0 + 3, kDlgStatic, nullptr, 112, 132, 16, 10, kDsHidden}, \
      {1, kDlgDefButton, nullptr, 6, 150, 50, 14, 0},             \
      {2, kDlgButton, nullptr, 70, 150, 50, 14, 0},               \
  };                                                              \
  const CDlgTemplate name{id, nullptr, 146, 170, name##Items, static_cast<int>(std::size(name##Items))};

// The last argument is the first of four consecutive unit labels: 1305 gives 1305 to 1308 here,
// and 1306 gives 1306 to 1309 for the sine curve. The dialog's constructor must pass the same
// number as firstUnit, or the labels are not found.
CV_CURVE_TABLE(kHelixTable, 314, 1154, 1305)
CV_CURVE_TABLE(kSineTable, 315, 1155, 1306)

const CDlgItem kPipeItems[] = {
    {1156, kDlgPicture, nullptr, 4, 4, 150, 180, 0},
    {1006, kDlgRadio, nullptr, 12, 196, 10, 14, kDsGroup},
    {1007, kDlgRadio, nullptr, 92, 196, 10, 14, 0},
    {1157, kDlgStatic, nullptr, 24, 196, 52, 20, 0},
    {1158, kDlgStatic, nullptr, 104, 196, 46, 20, 0},
    {1, kDlgDefButton, nullptr, 18, 220, 58, 14, 0},
    {2, kDlgButton, nullptr, 92, 220, 58, 14, 0},
};
const CDlgTemplate kPipeTable{317, nullptr, 166, 256, kPipeItems, static_cast<int>(std::size(kPipeItems))};

}  // namespace

CCurveDialog::CCurveDialog(wxWindow* parent, const CDlgTemplate& table, int firstUnit, int bitmapId, int pictureId,
                           wxSize window, int bitmapW, int bitmapH, int firstRowY, int buttonsY)
    : CTableDialog(parent, table),
      mFirstUnit(firstUnit),
      mBitmapId(bitmapId),
      mPictureId(pictureId),
      mWindow(window),
      mBitmapW(bitmapW),
      mBitmapH(bitmapH),
      mFirstRowY(firstRowY),
      mButtonsY(buttonsY) {}

void CCurveDialog::DoDataExchange(CDataExchange& dx) {
  dx.UInt(1144, mSegments);
  dx.UInt(1143, mCount);
  dx.Float(1141, mLength);
  dx.Float(1142, mRadius);
  // Labels 2 and 3 belong to the count and segment rows. The table creates them hidden, and
  // OnInitDialog fills only the first two strings.
  for (int i = 0; i < 4; ++i) dx.Text(mFirstUnit + i, mUnit[i]);
}

void CCurveDialog::OnInitDialog() {
  // Set before the base call, so the strings are ready for any exchange it makes.
  mUnit[0] = mUnit[1] = gAppState.mUnitLabel;
  CTableDialog::OnInitDialog();
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, mBitmapId, 4, 3, mBitmapW, mBitmapH);
  SetPicture(*this, mBitmapId, CvDialogPicture(mPictureId, wxSize(mBitmapW, mBitmapH)));
  // Rows: length, radius, count, segments; the first two rows are 22
  // pixels apart, the others 23 and 24, as the pictures above them leave.
  const int rowY[4] = {mFirstRowY, mFirstRowY + 22, mFirstRowY + 45, mFirstRowY + 69};
  const int labels[4] = {9001, 9002, 9003, 9004};
  const int edits[4] = {1141, 1142, 1143, 1144};
  // With the helix's first row at 140 the rows land at 140, 162, 185 and 209; with the sine
  // curve's 165 they land at 165, 187, 210 and 234.
  for (int i = 0; i < 4; ++i) {
    Place(*this, labels[i], 9, rowY[i] + 2, 104, 18);
    // Edits in even rows end at x 184 and those in odd rows at 185, where the unit label begins.
    Place(*this, edits[i], i % 2 == 0 ? 116 : 117, rowY[i], 68, 18);
    Place(*this, mFirstUnit + i, 185, rowY[i] + 2, 26, 18);
  }
  Place(*this, 1, 9, mButtonsY, 88, 21);
  Place(*this, 2, 114, mButtonsY, 88, 21);
  SetWindowSize(this, mWindow.x, mWindow.y);
}

CHelixDialog::CHelixDialog(wxWindow* parent)
    : CCurveDialog(parent, kHelixTable, 1305, 1154, 313, wxSize(220, 300), 210, 125, 140, 242) {}

CSineCurveDialog::CSineCurveDialog(wxWindow* parent)
    : CCurveDialog(parent, kSineTable, 1306, 1155, 316, wxSize(215, 325), 200, 150, 165, 267) {}

// ---------------------------------------------------------------------------

CPipeDialog::CPipeDialog(wxWindow* parent) : CTableDialog(parent, kPipeTable) {}

// The value is the position in the group that starts at 1006, so 1006 gives 0 and 1007 gives 1.
void CPipeDialog::DoDataExchange(CDataExchange& dx) { dx.Radio(1006, mMode); }

void CPipeDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, 1156, 7, 6, 232, 280);
  SetPicture(*this, 1156, CvDialogPicture(318, wxSize(232, 280)));
  Place(*this, 1006, 19, 303, 14, 21);
  Place(*this, 1007, 140, 303, 14, 21);
  Place(*this, 1157, 35, 303, 79, 30);
  Place(*this, 1158, 159, 302, 70, 30);
  Place(*this, 1, 28, 339, 88, 21);
  Place(*this, 2, 140, 339, 88, 21);
  SetWindowSize(this, 251, 390);
  const int ids[2] = {1006, 1007};
  for (int k = 0; k < 2; ++k) {
    // mMode follows each click at once. k is captured by value because the loop variable is gone
    // when the event arrives.
    FindItem(ids[k])->Bind(wxEVT_RADIOBUTTON, [this, k](wxCommandEvent&) { mMode = k; });
  }
}
