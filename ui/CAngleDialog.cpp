/*
 * Steers a camera's direction, roll, zoom, lens and projection from a small palette window.
 * Heading, pitch and roll are kept in radians, and the pad maps them to and from a point whose x
 * is the heading and y the pitch. Input goes to the active view or, while the body wizard runs, to
 * its preview; the setters carry a camera's values back into the controls. A pad drag runs press,
 * moves, release, and the release does the snapping and the final redraw. Drags and zooming raise
 * a program-wide flag that has to be lowered again when they end.
 */
#include "ui/CAngleDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/CAppState.h"
#include "app/CBody.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxKeys.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "ui/CBitmapToggleButton.h"
#include "ui/CClickSlider.h"
#include "ui/CPadInput.h"
#include "ui/CToolFrame.h"
#include "view/CvQView.h"

namespace {

// The control ids here and in the constructor are also lookup keys: GetText finds the readouts by
// number, and OnButton, OnRadio and OnCheck choose by id. A changed id must be changed in those
// places too.
constexpr int kToggleId = 1311;
constexpr int kPadId = 1074;
constexpr int kWidth = 180;
constexpr int kStartHeight = 177;
constexpr int kCompactHeight = 176;
constexpr int kExpandedHeight = 252;
constexpr int kMarkerRadius = 12;
// A tenth of pi, or 18 degrees, to each side of the marker's arrow shaft.
constexpr double kBarbAngle = 0.31415926535897903;
constexpr double kDegPerRad = 57.29577951308239;
// Indexed by radio button. SetProjection goes the other way by subtracting kCvProjWide, so the
// codes have to stay consecutive and in this order.
constexpr int kProjectionCodes[4] = {kCvProjWide, kCvProjLens, kCvProjNarrow, kCvProjOrthographic};

// A value rounded to the nearest multiple of step, halves away from zero.
double RoundToStep(double v, double step) {
  return v > 0 ? step * std::trunc(v / step + 0.5) : step * std::trunc(v / step - 0.5);
}

// Rounded half away from zero.
int RoundAway(double v) { return static_cast<int>(v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5)); }

// The zoom formulas multiply and divide by this value, so it is held to at least 1. Without
// preferences it is 20.
double DistMin() {
  const int m = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->GetDistMin() : 20;
  return std::max(m, 1);
}

// The program's camera-drag flag, which the camera tools raise too and every
// view reads.
void SetCameraDragging(bool on) { gViewNavigating = on ? 1 : 0; }

}  // namespace

CAngleDialog::CAngleDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdAngleWindow, &gAppState.mShown.mAngle, CvWxLoadString(CvDialogTextId(179, 0)),
                     wxSize(kWidth, kStartHeight)) {
  wxPanel* p = GetPanel();
  mPadWindow = new wxWindow(p, kPadId, wxPoint(0, 1), wxSize(kWidth, 90), wxBORDER_NONE);
  mPadWindow->SetBackgroundStyle(wxBG_STYLE_PAINT);
  mSnapCheck = new wxCheckBox(p, 1005, CvWxUtf8("吸附"), wxPoint(73, 105), wxSize(50, 14));
  mSnapCheck->SetValue(true);
  new wxStaticText(p, 1112, CvWxUtf8("近"), wxPoint(2, 125), wxSize(14, 12));
  mZoomBar = new CClickScrollBar(p, 1003, wxPoint(18, 125), wxSize(140, 14));
  new wxStaticText(p, 1113, CvWxUtf8("遠"), wxPoint(160, 125), wxSize(14, 12));
  new wxStaticText(p, 1114, CvWxUtf8("鏡頭"), wxPoint(5, 150), wxSize(35, 12));
  const char* radios[4] = {"廣角", "標準", "長焦", "平行"};
  for (int k = 0; k < 4; ++k) {
    mRadios[k] = new wxRadioButton(p, 1006 + k, CvWxUtf8(radios[k]), wxPoint(35 + 32 * k, 146), wxSize(32, 20),
                                   k == 0 ? wxRB_GROUP : 0);
  }
  // The standard lens is the starting choice, which matches the lens controls being enabled at the
  // end of the constructor.
  mRadios[1]->SetValue(true);
  mLensSlider = new CClickSlider(p, 1232, wxPoint(5, 170), wxSize(170, 18));
  mLensSlider->SetRange(0, 100);
  // The slider starts at y 170, inside the compact height of 176 and behind the toggle strip, so
  // it has to be hidden. The lens texts from y 190 down need no hiding, because they lie below the
  // compact window's edge.
  mLensSlider->Hide();
  new wxStaticText(p, 1233, CvWxUtf8("標準鏡頭景深"), wxPoint(1, 190), wxSize(86, 16));
  new wxStaticText(p, 1234, wxEmptyString, wxPoint(87, 190), wxSize(22, 16));
  new wxStaticText(p, 1235, CvWxUtf8("焦點"), wxPoint(109, 190), wxSize(27, 16));
  new wxStaticText(p, 1236, wxEmptyString, wxPoint(135, 190), wxSize(45, 16));
  mDefaultLens = new wxButton(p, 1237, CvWxUtf8("還原到默認景深"), wxPoint(30, 206), wxSize(120, 20));
  new wxStaticText(p, 1238, CvWxUtf8("角度"), wxPoint(1, 230), wxSize(25, 16));
  new wxStaticText(p, 1239, CvWxUtf8("X軸"), wxPoint(30, 230), wxSize(20, 16));
  new wxStaticText(p, 1240, "0", wxPoint(50, 230), wxSize(23, 14));
  new wxStaticText(p, 1241, CvWxUtf8("Y軸"), wxPoint(76, 230), wxSize(20, 16));
  new wxStaticText(p, 1242, "0", wxPoint(96, 230), wxSize(24, 14));
  new wxStaticText(p, 1243, CvWxUtf8("Z軸"), wxPoint(122, 230), wxSize(20, 16));
  new wxStaticText(p, 1244, "0", wxPoint(142, 230), wxSize(23, 14));
  mToggle = new CBitmapToggleButton(p, kToggleId, wxPoint(1, 168), wxSize(172, 9), 0);
  // State 1 means compact, as IsCompact reads it.
  mToggle->SetState(1);
  ApplyPaletteFont();

  // With a thumb of 1 in a range of 101 the bar can reach 0 to 100; SetZoomPosition then keeps the
  // position within 1 to 100.
  mZoomBar->SetScrollbar(mZoomPosition, 1, 101, 10);
  // The pad spans the client area's width and the pad frame's height.
  mPadLeft = 0;
  // These bounds are in panel coordinates, so the top is 1 because the pad window sits at y 1.
  // Drawing and hit tests both use them.
  mPadRight = kWidth;
  mPadTop = 1;
  mPadBottom = 91;
  MakeBackground();

  mPadWindow->Bind(wxEVT_PAINT, &CAngleDialog::OnPadPaint, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION}) {
    mPadWindow->Bind(type, &CAngleDialog::OnPadMouse, this);
  }
  mPadWindow->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CAngleDialog::OnPadCaptureLost, this);
  p->Bind(wxEVT_PAINT, &CAngleDialog::OnPanelPaint, this);
  mZoomBar->Bind(wxEVT_SCROLL_LINEUP, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_LINEDOWN, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_PAGEUP, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_PAGEDOWN, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_THUMBTRACK, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_THUMBRELEASE, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_CHANGED, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_TOP, &CAngleDialog::OnScroll, this);
  mZoomBar->Bind(wxEVT_SCROLL_BOTTOM, &CAngleDialog::OnScroll, this);
  mLensSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { LensScroll(mLensSlider->GetValue()); });
  p->Bind(wxEVT_BUTTON, &CAngleDialog::OnButton, this);
  p->Bind(wxEVT_RADIOBUTTON, &CAngleDialog::OnRadio, this);
  p->Bind(wxEVT_CHECKBOX, &CAngleDialog::OnCheck, this);
  Bind(wxEVT_MOUSEWHEEL, &CAngleDialog::OnWheel, this);
  Bind(wxEVT_CHAR_HOOK, &CAngleDialog::OnCharHook, this);
  // This needs the readout texts and the slider with its range, so it comes after they are built.
  // Setting a wxSlider's value sends no slider event, so LensScroll does not run here.
  SetLensAngle(DefaultLensAngle());
  EnableLensControls(true);
}

CAngleDialog::~CAngleDialog() {
  // The global pointer is cleared only if it still names this window, so a newer window registered
  // there is kept.
  if (gAppState.mAngleWindow == this) gAppState.mAngleWindow = nullptr;
}

wxStaticText* CAngleDialog::GetText(int id) const {
  // The result is null when the id is missing or belongs to another kind of control, and callers
  // test for that.
  return dynamic_cast<wxStaticText*>(GetPanel()->FindWindow(id));
}

CMorvexView* CAngleDialog::ActiveView() const { return gAppState.mActiveView; }

bool CAngleDialog::InWizard() const { return gAppState.mBodyWizardActive != 0; }

CGLPreviewCtrl* CAngleDialog::WizardPreview() const {
  // Any missing link from the main frame down to the preview gives null, as does being outside the
  // wizard. A null result alone therefore does not tell the two cases apart, which is why callers
  // also ask InWizard.
  if (!InWizard() || gAppState.mMainFrame == nullptr) return nullptr;
  CChildFrame* child = gAppState.mMainFrame->GetActiveChild();
  CBody* body = child != nullptr ? child->GetBodyView() : nullptr;
  return body != nullptr ? body->GetPreview() : nullptr;
}

bool CAngleDialog::PadEnabled() const { return mPadWindow->IsEnabled(); }

void CAngleDialog::RedrawActiveView() {
  if (CGLPreviewCtrl* preview = WizardPreview()) {
    preview->Render();
    return;
  }
  if (CMorvexView* view = ActiveView()) view->Render();
}

void CAngleDialog::SyncAnimationCamera() {
  CMorvexView* view = ActiveView();
  if (InWizard() || view == nullptr) return;
  CMorvexDoc* doc = view->GetDocument();
  // Only the document's animation view drives the animation camera; turning or zooming another
  // view must leave it alone.
  if (doc->GetAnimView(false) != view) return;
  doc->SyncAnimCamera(true);
  doc->RedrawAllViews(view, false);
}

// ---------------------------------------------------------------------------
// What the view pushes

void CAngleDialog::SetAngles(const double angles[4]) {
  // Only the first three values are used. Nothing is sent back to the view, so a view can call
  // this after its own camera change without starting a loop.
  mHeading = angles[0];
  mPitch = angles[1];
  mRoll = angles[2];
  mPadWindow->Refresh(false);
  ShowAngleReadouts();
}

void CAngleDialog::SetZoomBar(double scale) {
  mZoom = scale;
  SetZoomPosition(PositionOfScale(scale, DistMin()));
  mZoomBar->Refresh();
}

void CAngleDialog::SetLensAngle(int degrees) {
  ShowLensTexts(degrees);
  mLensSlider->SetValue(PositionOfLensAngle(degrees));
}

void CAngleDialog::SetProjection(int code, CvQView* camera) {
  // The clamp keeps the radio index below within 0..3.
  code = std::clamp(code, static_cast<int>(kCvProjWide), static_cast<int>(kCvProjOrthographic));
  mProjectionCode = code;
  mProjectionIndex = code - kCvProjWide;
  mRadios[mProjectionIndex]->SetValue(true);
  EnableLensControls(code == kCvProjLens);
  if (camera == nullptr && ActiveView() != nullptr) camera = ActiveView()->GetQView();
  // The camera is touched only when its kind differs. Checking a wxRadioButton from code sends no
  // event, so PressProjection is not run from here.
  if (camera != nullptr && camera->GetProjectionKind() != code) camera->SetProjectionKind(code, true);
}

void CAngleDialog::EnableSnap(bool on) {
  mSnapCheck->Enable(on);
  mPadWindow->Refresh(false);
}

void CAngleDialog::SnapCurrentAngles() {
  int x = 0;
  int y = 0;
  // SnapToAxisView works from a pad point, so the current angles are first turned into one.
  AnglesToPad(mHeading, mPitch, &x, &y);
  SnapToAxisView(x, y);
}

// ---------------------------------------------------------------------------
// Pad geometry

void CAngleDialog::PadToAngles(int x, int y, double* heading, double* pitch) const {
  PadPointToAngles(mPadLeft, mPadTop, mPadRight, mPadBottom, x, y, heading, pitch);
}

// The pad's width stands for a full turn and its height for half a turn, with angle zero at the
// centre; the factors are 1/(2 pi) and 1/pi. Subtracting the truncated negative half-sum adds the
// centre. On the 180 by 90 pad, a heading of pi/2 gives 45 + 90 = 135 and a pitch of pi/2 gives 45
// + 46 = 91, the bottom edge.
void CAngleDialog::AnglesToPad(double heading, double pitch, int* x, int* y) const {
  const double w = mPadRight - mPadLeft;
  const double h = mPadBottom - mPadTop;
  const double px = std::trunc(w * heading * 0.1591549430918955 + 0.5) - std::trunc((mPadLeft + mPadRight) * -0.5);
  const double py = std::trunc(h * pitch * 0.318309886183791 + 0.5) - std::trunc((mPadTop + mPadBottom) * -0.5);
  // Pad pixels are 16-bit values.
  *x = static_cast<int16_t>(static_cast<int>(px));
  *y = static_cast<int16_t>(static_cast<int>(py));
}

// Returns 0 when the drag should move the marker, or 1 or 2 for the shaft end nearer to the press,
// which then steers the roll. Distance is the sum of the x and y offsets, has no upper limit, and
// a tie gives 2. With roll 0 and the marker at (90, 46), a press at (90, 20) is 38 from end 1 and
// 14 from end 2, so it takes end 2.
int CAngleDialog::HitRollHandle(int x, int y) const {
  if (!CvIsKeyDown(VK_MENU) && !mRightDown) return 0;
  int px = 0;
  int py = 0;
  AnglesToPad(mHeading, mPitch, &px, &py);
  const int ox = static_cast<int>(kMarkerRadius * std::sin(mRoll));
  const int oy = static_cast<int>(kMarkerRadius * std::cos(mRoll));
  const int d1 = std::abs(x - (px + ox)) + std::abs(y - (py + oy));
  const int d2 = std::abs(x - (px - ox)) + std::abs(y - (py - oy));
  return d1 < d2 ? 1 : 2;
}

// Finds the roll that makes the chosen shaft end point from the marker's centre towards the mouse.
// It inverts the sine and cosine offsets that DrawMarker uses, so the two must agree on signs. For
// end 2, a point 10 pixels to the left gives dx = -10, dy = 0 and so a roll of +kQuarterTurn.
double CAngleDialog::RollFromPoint(int x, int y, int handle) const {
  int px = 0;
  int py = 0;
  AnglesToPad(mHeading, mPitch, &px, &py);
  const int dx = static_cast<int16_t>(x - px);
  const int dy = static_cast<int16_t>(y - py);
  const bool flag = handle != 1;
  if (dx != 0) {
    const double a = -std::atan(static_cast<double>(dy) / dx);
    return (dx >= 0) == flag ? a - kQuarterTurn : a + kQuarterTurn;
  }
  // With dx zero there is no slope to divide by, so straight up and straight down are answered
  // directly. A point on the centre itself gives 0.
  if (dy == 0) return 0.0;
  if (dy < 0) return flag ? 0.0 : kPi;
  return flag ? kPi : 0.0;
}

void CAngleDialog::SetFromPad(int x, int y, int kind, double step, bool axisSnap) {
  // The pitch is held at the pad's upper and lower edges when the mouse leaves it; x is passed on
  // unclamped. A roll drag uses the raw point, because only its direction from the marker counts.
  if (kind == 0) y = std::clamp(y, mPadTop, mPadBottom);
  if (kind == 0) {
    PadToAngles(x, y, &mHeading, &mPitch);
  } else {
    mRoll = RollFromPoint(x, y, kind);
  }
  // A step of zero or less means no rounding; free drags pass -1.
  if (step > 0) {
    if (kind == 0) {
      mHeading = RoundToStep(mHeading, step);
      mPitch = RoundToStep(mPitch, step);
    } else {
      mRoll = RoundToStep(mRoll, step);
    }
  }
  mPadWindow->Refresh(false);
  // The camera receives heading, pitch and roll in that order, and the fourth value differs when
  // the change comes from an axis snap.
  const double record[4] = {mHeading, mPitch, mRoll, axisSnap ? 1603.1 : 0.1};
  if (!InWizard()) {
    if (CMorvexView* view = ActiveView()) view->ApplyCameraFromPalette(record);
  } else if (CGLPreviewCtrl* preview = WizardPreview()) {
    preview->ApplyCamera(record);
  }
  ShowAngleReadouts();
}

void CAngleDialog::SnapToAxisView(int x, int y) {
  // A roll drag never snaps, so mGrabbed must still hold the grabbed end when this runs.
  if (mSnap == 0 || mGrabbed != 0) return;
  const int i = RoundAway(mHeading / kQuarterTurn);
  const int j = RoundAway(mPitch / kQuarterTurn);
  if (std::abs(i) > 2 || std::abs(j) > 1) return;
  // One close angle is enough, and then both are rounded to quarter turns. With the heading near
  // 0, a pitch of 40 degrees becomes 0 and one of 50 degrees becomes 90. A pitch near level does
  // not trigger the snap by itself, hence the test on j.
  if (std::fabs(mHeading - i * kQuarterTurn) < kSnapReach ||
      (j != 0 && std::fabs(mPitch - j * kQuarterTurn) < kSnapReach)) {
    SetFromPad(x, y, 0, kQuarterTurn, true);
  }
}

void CAngleDialog::ShowAngleReadouts() {
  // The X, Y and Z readouts take pitch, heading and roll, so the order differs from the camera
  // record. Degrees are cut, not rounded: 1.55 radians is 88.8 and shows as 88.
  const double values[3] = {mPitch, mHeading, mRoll};
  const int ids[3] = {1240, 1242, 1244};
  for (int k = 0; k < 3; ++k) {
    if (wxStaticText* t = GetText(ids[k])) {
      t->SetLabel(wxString::Format("%d", static_cast<int>(values[k] * kDegPerRad)));
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing

void CAngleDialog::MakeBackground() {
  // The pad's picture: the four views of a turn around the model, each a
  // small box seen from its side, over a band that is lighter where the
  // camera looks level.
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour light(std::min(face.Red() + 17, 255), std::min(face.Green() + 17, 255),
                       std::min(face.Blue() + 17, 255));
  wxBitmap bitmap(172, 90);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(face));
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(light));
  // The band is the middle third of the height. At 2 degrees a pixel it covers pitches of about 30
  // degrees either way.
  dc.DrawRectangle(0, 30, 172, 30);
  const wxColour ink(110, 110, 110);
  dc.SetPen(wxPen(ink, 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // The first and last boxes sit on the picture's edges and are cut in half there, since both
  // edges stand for the same view from behind.
  for (int k = 0; k < 5; ++k) {
    const int cx = k * 43;
    // Front (centre), sides and back: a square with its depth edge.
    dc.DrawRectangle(cx - 5, 40, 10, 10);
    if (k == 1) dc.DrawLine(cx + 5, 40, cx + 8, 37);
    if (k == 3) dc.DrawLine(cx - 5, 40, cx - 8, 37);
  }
  // Top and bottom views: a square with a cross above and below.
  for (int cy : {8, 80}) {
    dc.DrawRectangle(81, cy - 4, 10, 8);
    dc.DrawLine(81, cy - 4, 91, cy + 4);
    dc.DrawLine(91, cy - 4, 81, cy + 4);
  }
  dc.SelectObject(wxNullBitmap);
  mBackground = bitmap;
}

void CAngleDialog::DrawPad(wxDC& dc) {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const int L = mPadLeft;
  const int T = mPadTop;
  const int R = mPadRight;
  const int B = mPadBottom;
  if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mShowRotateHelp != 0 && mBackground.IsOk()) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(face));
    // The picture is 172 pixels wide and the pad 180, and the window's paint background style
    // leaves erasing to this code, so the whole pad is filled first.
    dc.DrawRectangle(L, T, R - L, B - T);
    dc.DrawBitmap(mBackground, 0, 1, false);
  } else {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(face));
    dc.DrawRectangle(L, T, R - L, B - T);
  }
  dc.SetPen(wxPen(*wxBLACK, 1));
  for (int k = 1; k <= 3; ++k) {
    const int x = L + (R - L) * k / 4;
    dc.DrawLine(x, T, x, B);
  }
  dc.DrawLine(L, T + (B - T) / 2, R - 1, T + (B - T) / 2);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(L, T, R - L, B - T);
  if (mSnap != 0 && mSnapCheck->IsEnabled()) {
    // The areas where a release does not snap.
    dc.SetPen(wxPen(wxColour(90, 90, 90), 1, wxPENSTYLE_DOT));
    // Both fractions stand for the same angle, about 15 degrees: 0.0416 of a full turn across and
    // 0.0833 of a half turn down. On this pad each gives an inset of 7 pixels, so the first box
    // runs from x 7 to 38.
    const int dx = static_cast<int>((R - L) * 0.041631973355537054);
    const int dy = static_cast<int>((B - T) * 0.08326394671107411);
    for (int k = 0; k < 4; ++k) {
      const int x0 = L + k * (R - L) / 4 + dx;
      const int x1 = L + (k + 1) * (R - L) / 4 - dx;
      dc.DrawRectangle(x0, T + dy, x1 - x0, B - dy - (T + dy));
    }
  }
}

void CAngleDialog::DrawMarker(wxDC& dc, bool visible) {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  wxColour colour = face;
  // Drawing with visible off uses the face colour, which wipes the marker out; a disabled pad
  // shows it in grey.
  if (visible) colour = PadEnabled() ? wxColour(0, 0, 255) : wxColour(128, 128, 128);
  dc.SetPen(wxPen(colour, 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  int px = 0;
  int py = 0;
  AnglesToPad(mHeading, mPitch, &px, &py);
  if (py < mPadTop || py > mPadBottom) return;
  dc.DrawCircle(px, py, kMarkerRadius);
  dc.DrawRectangle(px - 1, py - 1, 3, 3);
  const double r = mRoll;
  const int ox = static_cast<int>(kMarkerRadius * std::sin(r));
  const int oy = static_cast<int>(kMarkerRadius * std::cos(r));
  const wxPoint end1(px + ox, py + oy);
  const wxPoint end2(px - ox, py - oy);
  dc.DrawLine(end1, end2);
  // The barbs run from end 2 back to points 7 pixels from the centre, which makes end 2 the arrow
  // head. At roll 0 the arrow points up, since the end lies at py - 12.
  for (double barb : {r + kBarbAngle, r - kBarbAngle}) {
    dc.DrawLine(end2, wxPoint(static_cast<int>(px - 7 * std::sin(barb)), static_cast<int>(py - 7 * std::cos(barb))));
  }
}

void CAngleDialog::OnPadPaint(wxPaintEvent&) {
  wxPaintDC dc(mPadWindow);
  // The pad draws in the window's client pixels.
  const wxPoint at = mPadWindow->GetPosition();
  // Shifting the origin lets the drawing code use panel coordinates, so a point at y 1 lands on
  // the window's first row.
  dc.SetDeviceOrigin(-at.x, -at.y);
  DrawPad(dc);
  DrawMarker(dc, true);
}

void CAngleDialog::OnPanelPaint(wxPaintEvent&) {
  wxPaintDC dc(GetPanel());
  // Two ticks at the middle of the zoom bar.
  const wxRect bar = mZoomBar->GetRect();
  const int cx = bar.x + bar.width / 2;
  dc.SetPen(wxPen(*wxBLACK, 2));
  dc.DrawLine(cx, bar.y - 5, cx, bar.y);
  dc.DrawLine(cx, bar.GetBottom() + 1, cx, bar.GetBottom() + 5);
}

// ---------------------------------------------------------------------------
// Mouse on the pad

void CAngleDialog::PadButtonDown(int x, int y, bool right) {
  if (right) {
    // The flag is set before HitRollHandle runs below, because that test treats a held right
    // button like Alt.
    mRightDown = true;
    if (CvIsKeyDown(VK_SHIFT)) mRollReset = true;
  } else {
    mLeftDown = true;
  }
  if (!mPadWindow->HasCapture() && mPadWindow->IsShownOnScreen()) mPadWindow->CaptureMouse();
  if (!PadEnabled()) return;
  if (x < mPadLeft || x >= mPadRight || y < mPadTop || y >= mPadBottom) {
    mDragging = false;
    return;
  }
  // Shift with the right button levels the roll at once, keeping the view's own heading and pitch.
  // This path does not set mDragging, so if no drag was running the release only clears the button
  // state and the capture.
  if (mRollReset) {
    CMorvexView* view = InWizard() ? nullptr : ActiveView();
    if (view != nullptr) {
      double a = 0.0;
      double b = 0.0;
      double c = 0.0;
      view->GetAngles(&a, &b, &c);
      view->BeginGL();
      view->SetAngles(a, b, 0.0);
      view->EndGL();
      view->Render();
      mKeptHeading = a;
      mKeptPitch = b;
    } else {
      mKeptHeading = mHeading;
      mKeptPitch = mPitch;
    }
    mRoll = 0.0;
    mPadWindow->Refresh(false);
    ShowAngleReadouts();
    return;
  }
  mDragging = true;
  // The reset keeps a stale point from an earlier drag from making PadMove drop the first move as
  // a repeat.
  mLastX = -1;
  mLastY = -1;
  mGrabbed = HitRollHandle(x, y);
  // A manga scene turns as its merged 3D form while the pad is held.
  CMorvexView* view = InWizard() ? nullptr : ActiveView();
  CvMDocObj* scene = view != nullptr ? view->GetDocument()->GetDocObj() : nullptr;
  if (scene != nullptr && scene->IsMangaMode()) {
    view->BeginGL();
    view->BeginMangaOrbit();
    view->EndGL();
  }
}

void CAngleDialog::PadMove(int x, int y) {
  CvShowCommandHelp(33459);
  if (!mDragging || !(mLeftDown || mRightDown) || (x == mLastX && y == mLastY) || mRollReset || !PadEnabled()) {
    return;
  }
  // Holding Ctrl keeps the flag down during the drag.
  SetCameraDragging(!CvIsKeyDown(VK_CONTROL));
  mLastX = x;
  mLastY = y;
  if (CvIsKeyDown(VK_SHIFT)) {
    // Shift moves the marker in steps of kShiftStep even if a shaft end was grabbed, because the
    // kind passed is 0.
    SetFromPad(x, y, 0, kShiftStep, false);
  } else {
    SetFromPad(x, y, mGrabbed, -1.0, false);
  }
}

void CAngleDialog::PadButtonUp(int x, int y, bool right) {
  // Copied first, because a right release clears the flag before the code below needs it.
  const bool rollReset = mRollReset;
  if (right) {
    mRightDown = false;
    mRollReset = false;
  } else {
    mLeftDown = false;
  }
  if (mPadWindow->HasCapture()) mPadWindow->ReleaseMouse();
  // Releasing either button ends the drag, so a later release of the other one stops here.
  if (!mDragging) return;
  mDragging = false;
  if (PadEnabled()) {
    if (rollReset) {
      mHeading = mKeptHeading;
      mPitch = mKeptPitch;
      mRoll = 0.0;
      mGrabbed = 0;
    } else {
      if (CvIsKeyDown(VK_SHIFT)) {
        SetFromPad(x, y, 0, kShiftStep, false);
      } else {
        SetFromPad(x, y, mGrabbed, -1.0, false);
      }
      if (CvFailed()) {
        SetCameraDragging(false);
        RedrawActiveView();
        return;
      }
    }
  }
  SetCameraDragging(false);
  CMorvexView* view = InWizard() ? nullptr : ActiveView();
  CvMDocObj* scene = view != nullptr ? view->GetDocument()->GetDocObj() : nullptr;
  if (scene != nullptr && scene->IsMangaMode()) {
    // A manga scene is always seen from the front in parallel projection.
    const unsigned char busy = view->mRenderBusy;
    view->mRenderBusy = 1;
    // A step of 1000 rounds every pad angle to zero: 1.5 gives 1000 * trunc(0.5015) = 0. The busy
    // mark is raised around the call and put back to its earlier value, not simply cleared.
    SetFromPad(x, y, 0, 1000.0, true);
    view->mRenderBusy = busy;
    mGrabbed = 0;
    view->EndMangaOrbit();
    return;
  }
  // The order matters: the snap still reads mGrabbed, and the animation camera and the redraw then
  // take the snapped angles.
  SnapToAxisView(x, y);
  mGrabbed = 0;
  SyncAnimationCamera();
  RedrawActiveView();
}

void CAngleDialog::OnPadMouse(wxMouseEvent& event) {
  RoutePadMouse(*this, mPadWindow, event, [&](const wxPoint& at) {
    // A move that waited longer than 200 ms while newer input is queued
    // is skipped.
    const long stamp = event.GetTimestamp();
    const long now = static_cast<long>(CvTickCount());
    // The offset between the event clock and the tick clock is kept at the smallest difference
    // seen, which stands for no delay. If stamp 1000 arrives at tick 5000, the offset is 4000;
    // stamp 1100 handled at 5350 is then 250 ms late and is dropped if more input waits.
    if (!mMoveClockSet || stamp + mMoveClockOffset > now) {
      mMoveClockOffset = now - stamp;
      mMoveClockSet = true;
    }
    const bool queued = wxTheApp != nullptr && wxTheApp->Pending();
    if (queued && now - (stamp + mMoveClockOffset) > 200) return;
    PadMove(at.x, at.y);
  });
}

void CAngleDialog::OnPadCaptureLost(wxMouseCaptureLostEvent&) {
  // Losing the capture ends the drag as a release would, using the last move's point because this
  // event carries no position.
  if (mLeftDown) PadButtonUp(mLastX, mLastY, false);
  if (mRightDown) PadButtonUp(mLastX, mLastY, true);
}

// ---------------------------------------------------------------------------
// Zoom bar and lens

double CAngleDialog::ScaleOfPosition(int position, double distMin) {
  // Up to 0.5 the scale follows the position; above that it grows with distMin. With distMin 20,
  // position 30 gives 0.301 and position 75 gives 20 * 0.251 * 0.1 + 0.5 = 1.002. The added 0.1
  // lets PositionOfScale truncate back to the same position.
  double z = (position + 0.1) * 0.01;
  if (z > 0.5) z = distMin * (z - 0.5) * 0.1 + 0.5;
  return z;
}

int CAngleDialog::PositionOfScale(double scale, double distMin) {
  // The inverse of ScaleOfPosition: 1.002 with distMin 20 gives 75.1, cut to 75. Large scales go
  // past 100 and are clamped by SetZoomPosition.
  if (scale > 0.5) return static_cast<int>(((scale - 0.5) * 10.0 / std::max(distMin, 1.0) + 0.5) * 100.0);
  return static_cast<int>(scale * 100.0);
}

int CAngleDialog::LensAngleOfPosition(int position) {
  // Wide angles lie at the low end: position 50 gives 86 degrees and position 100 gives 1.
  // Position 0 would give 171 and is held to 170.
  return std::clamp(static_cast<int>((101 - position) * 1.7), 1, 170);
}

int CAngleDialog::PositionOfLensAngle(int degrees) { return 100 - static_cast<int>(degrees * 0.5882353); }

void CAngleDialog::SetZoomPosition(int position) {
  mZoomPosition = std::clamp(position, 1, 100);
  mZoomBar->SetThumbPosition(mZoomPosition);
}

void CAngleDialog::ZoomScroll(ZoomRequest request, int thumb) {
  // The end request changes no scale; it lowers the drag flag first and then redraws, so the final
  // picture is drawn with the flag down.
  if (request == kEndScroll) {
    SetCameraDragging(false);
    if (InWizard()) return;
    CMorvexView* view = ActiveView();
    if (view == nullptr) return;
    CMorvexDoc* doc = view->GetDocument();
    if (doc->mFourViews == 0 || view->GetViewType() == 1056) {
      view->Render();
    } else {
      CMorvexView* panes[4] = {};
      if (doc->GetFourViews(view, panes)) {
        for (CMorvexView* pane : panes) {
          if (pane != nullptr && pane->GetViewType() != 1056) pane->Render();
        }
      }
    }
    SyncAnimationCamera();
    return;
  }
  SetCameraDragging(!CvIsKeyDown(VK_CONTROL));
  int position = mZoomPosition;
  switch (request) {
    case kLineLeft: position = mZoomPosition - 1; break;
    case kLineRight: position = mZoomPosition + 1; break;
    // Page requests leave the position alone; OnScroll applies the place where the press landed
    // when the scroll ends.
    case kPageLeft:
    case kPageRight: break;
    default: position = thumb; break;
  }
  position = std::clamp(position, 1, 100);
  mZoom = ScaleOfPosition(position, DistMin());
  if (!InWizard()) {
    if (CMorvexView* view = ActiveView()) view->ChangeScale(mZoom);
  } else if (CGLPreviewCtrl* preview = WizardPreview()) {
    preview->ChangeScale(mZoom);
  }
  SetZoomPosition(position);
}

void CAngleDialog::OnScroll(wxScrollEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_SCROLL_LINEUP) {
    ZoomScroll(kLineLeft);
  } else if (type == wxEVT_SCROLL_LINEDOWN) {
    ZoomScroll(kLineRight);
  } else if (type == wxEVT_SCROLL_PAGEUP) {
    ZoomScroll(kPageLeft);
  } else if (type == wxEVT_SCROLL_PAGEDOWN) {
    ZoomScroll(kPageRight);
  } else if (type == wxEVT_SCROLL_THUMBTRACK) {
    ZoomScroll(kThumb, event.GetPosition());
  } else {
    // The end of a scroll: a press that jumped puts the bar where it
    // landed first.
    if (event.GetPosition() != mZoomPosition && type != wxEVT_SCROLL_CHANGED) ZoomScroll(kThumb, event.GetPosition());
    // Every event type not matched above ends here, so a line step's raised drag flag comes down
    // with the closing event.
    ZoomScroll(kEndScroll);
  }
}

void CAngleDialog::ShowLensTexts(int degrees) {
  if (wxStaticText* t = GetText(1234)) t->SetLabel(wxString::Format("%d", degrees) + CvWxLoadString(234));
  if (wxStaticText* t = GetText(1236)) t->SetLabel(wxString::Format("%dmm", LensFocalLength35(degrees)));
}

void CAngleDialog::LensScroll(int position) {
  // The thumb is not set back from the angle, since the mapping loses detail: position 1 gives 170
  // degrees, which maps back to position 0, and the thumb would slip during the drag.
  const int angle = LensAngleOfPosition(position);
  if (wxStaticText* t = GetText(1234)) t->SetLabel(wxString::Format("%d", angle) + CvWxLoadString(234));
  CMorvexView* view = InWizard() ? nullptr : ActiveView();
  if (view != nullptr) {
    view->SetLensAngleAndRedraw(&angle);
    if (wxStaticText* t = GetText(1236)) t->SetLabel(wxString::Format("%dmm", LensFocalLength35(angle)));
  } else if (CGLPreviewCtrl* preview = WizardPreview()) {
    preview->SetRenderValue(angle);
    if (wxStaticText* t = GetText(1236)) t->SetLabel(wxString::Format("%dmm", LensFocalLength35(angle)));
  }
}

void CAngleDialog::PressDefaultLens() {
  const int angle = DefaultLensAngle();
  SetLensAngle(angle);
  if (InWizard()) {
    if (CGLPreviewCtrl* preview = WizardPreview()) preview->SetRenderValue(angle);
    return;
  }
  if (CMorvexView* view = ActiveView()) view->SetLensAngleAndRedraw(&angle);
}

void CAngleDialog::EnableLensControls(bool on) {
  mLensSlider->Enable(on);
  for (int id : {1233, 1234, 1235, 1236}) {
    if (wxStaticText* t = GetText(id)) t->Enable(on);
  }
  mDefaultLens->Enable(on);
}

// ---------------------------------------------------------------------------
// Buttons and keys

void CAngleDialog::PressProjection(int index) {
  if (index < 0 || index > 3) return;
  const int code = kProjectionCodes[index];
  mProjectionIndex = index;
  mProjectionCode = code;
  mRadios[index]->SetValue(true);
  if (CGLPreviewCtrl* preview = WizardPreview()) preview->SetProjection(code);
  CMorvexView* view = ActiveView();
  if (view != nullptr && !InWizard()) {
    view->SetProjection(code);
    CvMDocObj* scene = view->GetDocument()->GetDocObj();
    if (scene != nullptr && scene->IsMangaMode()) {
      // A manga scene stays in parallel projection.
      view->ApplyProjection(kCvProjOrthographic);
      if (code != kCvProjOrthographic && view->GetQView() != nullptr) {
        view->BeginGL();
        view->GetQView()->SaveProjectionKind();
        view->EndGL();
        view->Render();
      }
    }
  }
  EnableLensControls(mProjectionCode == kCvProjLens);
}

void CAngleDialog::ToggleSnap() {
  // mSnap decides and the box is set from it. A click has already flipped the box, so both must
  // start in the same state.
  mSnap = mSnap != 0 ? 0 : 1;
  mSnapCheck->SetValue(mSnap != 0);
  Refresh();
  mPadWindow->Refresh(false);
  SetFocus();
}

bool CAngleDialog::IsCompact() const { return mToggle->GetState() == 1; }

void CAngleDialog::ToggleCompact() {
  const int state = mToggle->GetState() == 1 ? 0 : 1;
  mToggle->SetState(state);
  const bool compact = state == 1;
  // The preference holds 1 for the expanded window and 0 for the compact one.
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mMapDisc = compact ? 0 : 1;
  mLensSlider->Show(!compact);
  // The strip stays 8 pixels above the window's bottom edge in both sizes: 168 of 176 and 244 of
  // 252.
  mToggle->SetSize(1, compact ? 168 : 244, 172, 9);
  SetClientPixels(wxSize(kWidth, compact ? kCompactHeight : kExpandedHeight));
  mToggle->Refresh();
  Refresh();
}

void CAngleDialog::OnButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case 1237: PressDefaultLens(); break;
    case kToggleId: ToggleCompact(); break;
    default: event.Skip(); break;
  }
}

void CAngleDialog::OnRadio(wxCommandEvent& event) {
  const int index = event.GetId() - 1006;
  // Ids 1006 to 1009 become 0 to 3, and only the button that is now checked acts.
  if (index >= 0 && index <= 3 && mRadios[index]->GetValue()) PressProjection(index);
}

void CAngleDialog::OnCheck(wxCommandEvent& event) {
  if (event.GetId() == 1005) ToggleSnap();
}

void CAngleDialog::OnWheel(wxMouseEvent& event) {
  if (!InWizard()) {
    if (CMorvexView* view = ActiveView()) view->OnMouseWheelZoom(static_cast<short>(event.GetWheelRotation()));
  } else if (CGLPreviewCtrl* preview = WizardPreview()) {
    preview->OnMouseWheelZoom(static_cast<short>(event.GetWheelRotation()));
  }
  // The event is passed on even after the zoom has used it.
  event.Skip();
}

void CAngleDialog::OnCharHook(wxKeyEvent& event) {
  // The main frame's shortcut keys work over the window; the window has no
  // dialog keys of its own.
  if (gAppState.mMainFrame != nullptr && gAppState.mMainFrame->HandleShortcutKey(CvWxKeyInput(event), &event)) return;
  event.Skip();
}
