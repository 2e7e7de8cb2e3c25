/*
 * Keeps two lights' angles, levels, colours and follow mode, and sends the whole set to the view
 * when the user changes one. Input handlers alter the window's own fields and then call
 * ApplyToViews, which packs them with GetRecord into one array of 14 numbers for each target view.
 * SetLights goes the other way, from such an array to the fields and controls, and sends nothing.
 * The default button and the show-lights check act on the view directly, outside the record.
 */
#include "ui/CLightDialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvObjectView.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxKeys.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CBitmapToggleButton.h"
#include "ui/CClickSlider.h"
#include "ui/CPadInput.h"
#include "ui/CColorButton.h"
#include "ui/CToolFrame.h"
#include "view/CvQView.h"

namespace {

constexpr int kToggleId = 1311;
constexpr int kPadId = 1075;
constexpr int kWidth = 180;
constexpr int kCompactHeight = 207;
constexpr int kExpandedHeight = 252;
constexpr int kSliderIds[3] = {1003, 1004, 1005};
constexpr int kValueTextIds[3] = {1010, 1011, 1012};
// The light pictures are 15 x 18 pixels, placed by their centre.
constexpr int kPictureWidth = 15;
constexpr int kPictureHeight = 18;

// Rounds to the nearest multiple of step, halves away from zero, since trunc cuts towards zero.
// With a step of 0.2618, 0.40 gives 1.53 + 0.5 = 2.03, so two steps or 0.5236. The step must not
// be zero; SetLightFromPad calls this only with a positive one.
double RoundToStep(double v, double step) {
  return v > 0 ? step * std::trunc(v / step + 0.5) : step * std::trunc(v / step - 0.5);
}

// A light's picture: a small bulb with its number.
wxBitmap MakeLightPicture(int number) {
  wxBitmap bitmap(kPictureWidth, kPictureHeight);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  const wxColour glass = number == 1 ? wxColour(255, 230, 60) : wxColour(120, 200, 255);
  dc.SetPen(wxPen(*wxBLACK, 1));
  dc.SetBrush(wxBrush(glass));
  dc.DrawEllipse(1, 0, 13, 12);
  dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
  dc.DrawRectangle(4, 11, 7, 6);
  dc.SetPen(wxPen(*wxBLACK, 1));
  // The number as strokes: "1" a vertical bar, "2" a zigzag.
  if (number == 1) {
    dc.DrawLine(7, 3, 7, 10);
    dc.DrawLine(6, 4, 7, 3);
  } else {
    dc.DrawLine(5, 3, 9, 3);
    dc.DrawLine(9, 3, 9, 6);
    dc.DrawLine(9, 6, 5, 9);
    dc.DrawLine(5, 9, 10, 9);
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

// The window starts compact: the client height, the hidden colour button and toggle state 1 must
// agree, because IsCompact reads only the toggle.
CLightDialog::CLightDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdLightWindow, &gAppState.mShown.mLight, CvWxLoadString(CvDialogTextId(180, 0)),
                     wxSize(kWidth, kCompactHeight)) {
  wxPanel* p = GetPanel();
  mPadWindow = new wxWindow(p, kPadId, wxPoint(0, 0), wxSize(kWidth, 90), wxBORDER_NONE);
  mPadWindow->SetBackgroundStyle(wxBG_STYLE_PAINT);
  mShowCheck = new wxCheckBox(p, 1007, CvWxUtf8("顯示光源"), wxPoint(73, 101), wxSize(80, 14));
  const char* labels[3] = {"光源1強度", "光源2強度", "光無法照亮部分的明亮"};
  const int labelIds[3] = {1115, 1116, 1117};
  const int labelY[3] = {115, 132, 149};
  const int sliderY[3] = {115, 132, 152};
  for (int k = 0; k < 3; ++k) {
    new wxStaticText(p, labelIds[k], CvWxUtf8(labels[k]), wxPoint(0, labelY[k]), wxSize(78, k == 2 ? 24 : 12));
    mSliders[k] = new CClickSlider(p, kSliderIds[k], wxPoint(76, sliderY[k]), wxSize(84, 18));
    mSliders[k]->SetRange(0, 100);
    new wxStaticText(p, kValueTextIds[k], "0", wxPoint(156, sliderY[k]), wxSize(20, 12));
  }
  new wxButton(p, 1008, CvWxUtf8("默認"), wxPoint(30, 174), wxSize(126, 21));
  new wxStaticText(p, 1225, CvWxUtf8("光源1顏色"), wxPoint(1, 204), wxSize(58, 16));
  mColourButtons[0] = new CColorButton(p, 1227, wxPoint(59, 200), wxSize(34, 20));
  mColourButtons[0]->Hide();
  new wxStaticText(p, 1226, CvWxUtf8("光源2顏色"), wxPoint(1, 224), wxSize(58, 16));
  mColourButtons[1] = new CColorButton(p, 1228, wxPoint(59, 221), wxSize(34, 20));
  mFollowRadios[0] = new wxRadioButton(p, 1229, CvWxUtf8("畫面固定"), wxPoint(97, 204), wxSize(100, 16), wxRB_GROUP);
  mFollowRadios[1] = new wxRadioButton(p, 1230, CvWxUtf8("柵格固定"), wxPoint(97, 222), wxSize(100, 16));
  mToggle = new CBitmapToggleButton(p, kToggleId, wxPoint(1, 198), wxSize(172, 14), 0);
  mToggle->SetState(1);
  ApplyPaletteFont();
  for (int k = 0; k < 2; ++k) {
    mColourButtons[k]->Link(true, mColour[k]);
    mColourButtons[k]->mOnLinkedChange = [this] { ApplyToViews(); };
  }
  mPictures[0] = MakeLightPicture(1);
  mPictures[1] = MakeLightPicture(2);
  // These bounds are in panel coordinates and must match the position and size given to the pad
  // window above; OnPadPaint shifts its origin by the window's position for the same reason.
  mPadLeft = 0;
  mPadRight = kWidth;
  mPadTop = 0;
  mPadBottom = 90;

  mPadWindow->Bind(wxEVT_PAINT, &CLightDialog::OnPadPaint, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION}) {
    mPadWindow->Bind(type, &CLightDialog::OnPadMouse, this);
  }
  mPadWindow->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CLightDialog::OnPadCaptureLost, this);
  // Command events climb from a child to its parent, so one handler on the panel serves each kind.
  // Paint and mouse events do not, hence the bindings on the pad itself.
  p->Bind(wxEVT_SLIDER, &CLightDialog::OnSlider, this);
  p->Bind(wxEVT_BUTTON, &CLightDialog::OnButton, this);
  p->Bind(wxEVT_RADIOBUTTON, &CLightDialog::OnRadio, this);
  p->Bind(wxEVT_CHECKBOX, &CLightDialog::OnCheck, this);
  Bind(wxEVT_CHAR_HOOK, &CLightDialog::OnCharHook, this);
}

CLightDialog::~CLightDialog() {
  if (gAppState.mLightWindow == this) gAppState.mLightWindow = nullptr;
}

wxStaticText* CLightDialog::GetText(int id) const { return dynamic_cast<wxStaticText*>(GetPanel()->FindWindow(id)); }

CMorvexView* CLightDialog::ActiveView() const { return gAppState.mActiveView; }

// Without an active view nothing is called. In the four-view layout each pane whose type is not
// 1056 gets the call, but an active 1056 view gets it alone, as does the active view when
// GetFourViews fails.
template <typename F>
void CLightDialog::ForTargetViews(F&& apply) {
  CMorvexView* view = ActiveView();
  if (view == nullptr) return;
  CMorvexDoc* doc = view->GetDocument();
  CMorvexView* panes[4] = {};
  if (doc->mFourViews != 0 && view->GetViewType() != 1056 && doc->GetFourViews(view, panes)) {
    for (CMorvexView* pane : panes) {
      if (pane != nullptr && pane->GetViewType() != 1056) apply(pane);
    }
    return;
  }
  apply(view);
}

// ---------------------------------------------------------------------------
// The light record

std::array<double, CLightDialog::kRecordSize> CLightDialog::RecordOf(const CvLightSet& lights) {
  // Index layout: 0-1 headings, 2-3 pitches, 4-6 levels, 7-9 first colour, 10-12 second colour, 13
  // follow mode. GetRecord and SetLights use the same one, so the three must change together.
  std::array<double, kRecordSize> r{};
  r[0] = lights.mAngleA[0];
  r[1] = lights.mAngleA[1];
  r[2] = lights.mAngleB[0];
  r[3] = lights.mAngleB[1];
  r[4] = lights.mIntensities.x;
  r[5] = lights.mIntensities.y;
  r[6] = lights.mIntensities.z;
  for (int c = 0; c < 3; ++c) {
    r[7 + c] = lights.mColours[0][c];
    r[10 + c] = lights.mColours[1][c];
  }
  r[13] = lights.mFixedToGrid;
  return r;
}

std::array<double, CLightDialog::kRecordSize> CLightDialog::GetRecord() const {
  std::array<double, kRecordSize> r{};
  r[0] = mHeading[0];
  r[1] = mHeading[1];
  r[2] = mPitch[0];
  r[3] = mPitch[1];
  for (int k = 0; k < 3; ++k) r[4 + k] = mLevel[k];
  for (int c = 0; c < 3; ++c) {
    r[7 + c] = mColour[0][c];
    r[10 + c] = mColour[1][c];
  }
  r[13] = mFollow;
  return r;
}

// The record must hold 14 numbers, as the array parameter is really a pointer. Whether the lights
// are shown is not part of it, so the check is set from the window's own flag.
void CLightDialog::SetLights(const double record[kRecordSize]) {
  mHeading[0] = record[0];
  mHeading[1] = record[1];
  mPitch[0] = record[2];
  mPitch[1] = record[3];
  for (int k = 0; k < 3; ++k) mLevel[k] = record[4 + k];
  for (int c = 0; c < 3; ++c) {
    mColour[0][c] = record[7 + c];
    mColour[1][c] = record[10 + c];
  }
  // A follow mode outside 0-1 is taken as the nearer one.
  mFollow = std::clamp(static_cast<int>(record[13]), 0, 1);
  mFollowIndex = mFollow;
  ShowLevels();
  for (int k = 0; k < 2; ++k) {
    auto channel = [&](int c) { return static_cast<unsigned char>(std::clamp(mColour[k][c], 0.0, 1.0) * 255.0); };
    mColourButtons[k]->SetColor(wxColour(channel(0), channel(1), channel(2)));
    mColourButtons[k]->Refresh();
  }
  mFollowRadios[mFollowIndex]->SetValue(true);
  mShowCheck->SetValue(mShowLights != 0);
  LayoutPictures();
  mPadWindow->Refresh(false);
}

// The slider is limited to 0-100 but the text is not: a level of 130.7 shows the slider at 100 and
// the text 130.
void CLightDialog::ShowLevels() {
  for (int k = 0; k < 3; ++k) {
    const int value = static_cast<int>(mLevel[k]);
    mSliders[k]->SetValue(std::clamp(value, 0, 100));
    if (wxStaticText* t = GetText(kValueTextIds[k])) t->SetLabel(wxString::Format("%d", value));
  }
}

// The record is taken once before the loop, so each pane gets the same values even if a view calls
// SetLights in between.
void CLightDialog::ApplyToViews() {
  const std::array<double, kRecordSize> record = GetRecord();
  ForTargetViews([&](CMorvexView* view) { view->ApplyLightPalette(record.data()); });
}

// ---------------------------------------------------------------------------
// Pad

void CLightDialog::PadToAngles(int x, int y, double* heading, double* pitch) const {
  PadPointToAngles(mPadLeft, mPadTop, mPadRight, mPadBottom, x, y, heading, pitch);
}

// The pad's width stands for a full turn and its height for half a turn, with zero angles at the
// centre. On the 180 x 90 pad a heading of pi/2 gives 45 + 90 = 135, and a pitch of pi/6 gives 15
// + 45 = 60.
void CLightDialog::AnglesToPad(double heading, double pitch, int* x, int* y) const {
  const double w = mPadRight - mPadLeft;
  const double h = mPadBottom - mPadTop;
  *x = static_cast<int>(std::trunc(w * heading * 0.1591549430918955 + 0.5)) + (mPadLeft + mPadRight) / 2;
  *y = static_cast<int>(std::trunc(h * pitch * 0.318309886183791 + 0.5)) + (mPadTop + mPadBottom) / 2;
}

// Only the second light's rectangle is tested, so a press on empty pad takes the first light.
// Where the pictures overlap the second wins, which fits DrawLights painting it on top.
int CLightDialog::HitLightPicture(int x, int y) const { return mPictureRect[1].Contains(x, y) ? 1 : 0; }

void CLightDialog::DrawPad(wxDC& dc) const {
  const int L = mPadLeft;
  const int T = mPadTop;
  const int R = mPadRight;
  const int B = mPadBottom;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(L - 2, T - 3, R - L + 4, B - T + 13);
  dc.SetPen(wxPen(*wxBLACK, 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(L, T, R - L, B - T);
  for (int k = 1; k <= 3; ++k) {
    const int x = L + (R - L) * k / 4;
    dc.DrawLine(x, T, x, B + 1);
  }
  dc.DrawLine(L, T + (B - T) / 2, R - 1, T + (B - T) / 2);
}

void CLightDialog::LayoutPictures() {
  for (int k = 0; k < 2; ++k) {
    int x = 0;
    int y = 0;
    AnglesToPad(mHeading[k], mPitch[k], &x, &y);
    mPictureRect[k] = wxRect(x - kPictureWidth / 2, y - kPictureHeight / 2, kPictureWidth, kPictureHeight);
  }
}

void CLightDialog::DrawLights(wxDC& dc) {
  LayoutPictures();
  for (int k = 0; k < 2; ++k) {
    if (mPictures[k].IsOk()) dc.DrawBitmap(mPictures[k], mPictureRect[k].GetPosition(), false);
  }
}

// The point is held to the pad, so a drag beyond the edge keeps the light at the border. A step of
// zero or less means no snapping. The rectangles are laid out again here because the next press is
// tested against them.
void CLightDialog::SetLightFromPad(int x, int y, int light, double step) {
  light = std::clamp(light, 0, 1);
  x = std::clamp(x, mPadLeft, mPadRight);
  y = std::clamp(y, mPadTop, mPadBottom);
  PadToAngles(x, y, &mHeading[light], &mPitch[light]);
  if (step > 0) {
    mHeading[light] = RoundToStep(mHeading[light], step);
    mPitch[light] = RoundToStep(mPitch[light], step);
  }
  LayoutPictures();
  mPadWindow->Refresh(false);
  ApplyToViews();
}

void CLightDialog::OnPadPaint(wxPaintEvent&) {
  wxPaintDC dc(mPadWindow);
  const wxPoint at = mPadWindow->GetPosition();
  dc.SetDeviceOrigin(-at.x, -at.y);
  DrawPad(dc);
  DrawLights(dc);
}

void CLightDialog::PadButtonDown(int x, int y, bool right) {
  // The capture keeps moves and the release coming when the pointer leaves the pad. A second
  // button pressed during a drag finds it already held, and a window that is not on screen does
  // not take it.
  if (!mPadWindow->HasCapture() && mPadWindow->IsShownOnScreen()) mPadWindow->CaptureMouse();
  (right ? mRightDown : mLeftDown) = true;
  if (x >= mPadLeft && x < mPadRight && y >= mPadTop && y < mPadBottom) {
    mDragging = true;
    mFirstMoveDone = false;
    // No point inside the pad equals -1, so the PadMove below is not dropped as a repeat and the
    // press itself moves the light.
    mLastX = -1;
    mLastY = -1;
    PadMove(x, y);
  } else {
    mDragging = false;
  }
}

void CLightDialog::PadMove(int x, int y) {
  CvShowCommandHelp(33461);
  if (!mDragging || !(mLeftDown || mRightDown) || (x == mLastX && y == mLastY)) return;
  mLastX = x;
  mLastY = y;
  // The light is picked once per drag; passing over the other picture does not switch to it.
  if (!mFirstMoveDone) {
    mLight = HitLightPicture(x, y);
    mFirstMoveDone = true;
  }
  // Keys override the pick for this move only: Ctrl takes the first light, Alt or the right button
  // the second, which wins when both are held. mLight is kept, so letting go of the key returns to
  // it.
  int light = mLight;
  if (CvIsKeyDown(VK_CONTROL)) light = 0;
  if (CvIsKeyDown(VK_MENU) || mRightDown) light = 1;
  SetLightFromPad(x, y, light, CvIsKeyDown(VK_SHIFT) ? kShiftStep : -1.0);
}

void CLightDialog::PadButtonUp(int, int, bool right) {
  if (mPadWindow->HasCapture()) mPadWindow->ReleaseMouse();
  (right ? mRightDown : mLeftDown) = false;
  if (!mLeftDown && !mRightDown) mDragging = false;
  if (CMorvexView* view = ActiveView()) {
    if (view->BeginGL()) {
      view->GetQView()->GetRenderer()->EnableDepthTest(false);
      view->EndGL();
    }
  }
}

void CLightDialog::OnPadMouse(wxMouseEvent& event) {
  RoutePadMouse(*this, mPadWindow, event, [this](const wxPoint& at) { PadMove(at.x, at.y); });
}

// wxWidgets requires this handler in a window that captures the mouse. The button-up may never
// arrive after this, so the pressed state is dropped here.
void CLightDialog::OnPadCaptureLost(wxMouseCaptureLostEvent&) {
  mLeftDown = false;
  mRightDown = false;
  mDragging = false;
}

// ---------------------------------------------------------------------------
// Levels, buttons, compact toggle

void CLightDialog::LevelScroll(int id, int position) {
  for (int k = 0; k < 3; ++k) {
    if (kSliderIds[k] != id) continue;
    mLevel[k] = std::clamp(position, 0, 100);
    mSliders[k]->SetValue(static_cast<int>(mLevel[k]));
    if (wxStaticText* t = GetText(kValueTextIds[k])) t->SetLabel(wxString::Format("%d", static_cast<int>(mLevel[k])));
    ApplyToViews();
    return;
  }
}

void CLightDialog::ToggleShowLights() {
  mShowLights = mShowLights != 0 ? 0 : 1;
  mShowCheck->SetValue(mShowLights != 0);
  if (CMorvexView* view = ActiveView()) view->SetViewOption(&mShowLights);
}

// The window's own fields stay as they are until a view loads its lights back through SetLights.
void CLightDialog::PressDefault() {
  ForTargetViews([](CMorvexView* view) { view->ResetLights(); });
}

void CLightDialog::ChooseFollow(int mode) {
  mFollow = std::clamp(mode, 0, 1);
  mFollowIndex = mFollow;
  mFollowRadios[mFollow]->SetValue(true);
  ApplyToViews();
}

bool CLightDialog::IsCompact() const { return mToggle->GetState() == 1; }

// Toggle state 1 is compact, while the preference holds the reverse, 1 for expanded. Expanded, the
// toggle moves to y 243, just under the last row.
void CLightDialog::ToggleCompact() {
  const int state = mToggle->GetState() == 1 ? 0 : 1;
  mToggle->SetState(state);
  const bool compact = state == 1;
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mLightDisc = compact ? 0 : 1;
  // This button begins at y 200, inside the compact height of 207 and over the toggle, so it has
  // to be hidden there; the second one begins at 221 and is cut off anyway.
  mColourButtons[0]->Show(!compact);
  if (compact) {
    mToggle->SetSize(1, 198, 172, 14);
  } else {
    mToggle->SetSize(1, 243, 172, 9);
  }
  SetClientPixels(wxSize(kWidth, compact ? kCompactHeight : kExpandedHeight));
  mToggle->Refresh();
  Refresh();
}

void CLightDialog::OnSlider(wxCommandEvent& event) {
  for (int k = 0; k < 3; ++k) {
    if (event.GetId() == kSliderIds[k]) LevelScroll(kSliderIds[k], mSliders[k]->GetValue());
  }
}

void CLightDialog::OnButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case 1008: PressDefault(); break;
    case kToggleId: ToggleCompact(); break;
    default: event.Skip(); break;
  }
}

void CLightDialog::OnRadio(wxCommandEvent& event) { ChooseFollow(event.GetId() == 1230 ? 1 : 0); }

void CLightDialog::OnCheck(wxCommandEvent& event) {
  if (event.GetId() == 1007) ToggleShowLights();
}

// The main frame is tried first so its shortcuts work while this window has the focus; Skip passes
// other keys on to the focused control.
void CLightDialog::OnCharHook(wxKeyEvent& event) {
  if (gAppState.mMainFrame != nullptr && gAppState.mMainFrame->HandleShortcutKey(CvWxKeyInput(event), &event)) return;
  event.Skip();
}
