/*
 * Paints a program picture from plain drawing calls and shows it in two places: a borderless
 * startup window and the about box. The startup window repaints through the shared drawing
 * function, while the box renders it once into a bitmap. ShowSplashScreen lets one splash exist at
 * a time, tracked in sInstance. A timer tick or a key or mouse button press seen by
 * PreTranslateAppMessage leads to HideSplashScreen, which clears that pointer before the window is
 * destroyed.
 */
#include "app/CSplashWnd.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>

#include <cmath>

#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"

namespace {

constexpr int kSplashTimerMs = 750;
constexpr int kAboutDialog = 100;
constexpr int kAboutLowColourDialog = 306;

// At 8 bits or fewer the screen has at most 256 colours, so callers choose a flat fill with white
// lines over a gradient.
bool LowColourScreen() { return wxDisplayDepth() <= 8; }

bool AlternativePicture() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mAboutChange != 0; }

}  // namespace

void CvDrawProgramPicture(wxDC& dc, const wxSize& size, bool lowColour, bool alternative) {
  const wxColour top = alternative ? wxColour(40, 70, 60) : wxColour(28, 44, 84);
  const wxColour bottom = alternative ? wxColour(150, 190, 160) : wxColour(120, 160, 215);
  const wxRect all(wxPoint(0, 0), size);
  if (lowColour) {
    dc.SetBrush(wxBrush(top));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(all);
  } else {
    // The fill runs northward, so the first colour passed ends up at the lower edge.
    dc.GradientFillLinear(all, bottom, top, wxNORTH);
  }
  // A wireframe cube turned toward the viewer.
  const double cx = size.x * 0.27, cy = size.y * 0.48, r = size.y * 0.24;
  const double ax = 0.55, ay = 0.35;
  wxPoint p[8];
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks the sign of one axis: i = 5 (binary 101) gives x = 1, y = -1, z = 1.
    const double x = (i & 1) ? 1 : -1, y = (i & 2) ? 1 : -1, z = (i & 4) ? 1 : -1;
    const double x1 = x * std::cos(ax) + z * std::sin(ax);
    const double z1 = -x * std::sin(ax) + z * std::cos(ax);
    const double y1 = y * std::cos(ay) - z1 * std::sin(ay);
    // Depth is simply dropped, with no perspective. y1 is subtracted because device y grows
    // downward.
    p[i] = wxPoint(static_cast<int>(cx + r * 0.62 * x1), static_cast<int>(cy - r * 0.62 * y1));
  }
  dc.SetPen(wxPen(lowColour ? *wxWHITE : wxColour(235, 240, 255), 2));
  for (int i = 0; i < 8; ++i) {
    for (int bit : {1, 2, 4}) {
      // An edge joins two corners whose indices differ in one bit. Drawing only from the corner
      // with the bit clear gives each of the 12 edges once: corner 0 draws to 1, 2 and 4, corner 7
      // draws nothing.
      if ((i & bit) == 0) dc.DrawLine(p[i], p[i | bit]);
    }
  }
  dc.SetBrush(wxBrush(lowColour ? *wxWHITE : wxColour(255, 210, 90)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (const wxPoint& q : p) dc.DrawCircle(q, 4);
  // The program's name and maker.
  wxFont big(wxFontInfo(34).Bold().Family(wxFONTFAMILY_SWISS));
  dc.SetFont(big);
  dc.SetTextForeground(*wxWHITE);
  dc.DrawText("Morvex5", static_cast<int>(size.x * 0.50), static_cast<int>(size.y * 0.30));
  wxFont small(wxFontInfo(11).Family(wxFONTFAMILY_SWISS));
  dc.SetFont(small);
  // The 52 pixel drop is fixed while the rest scales: at a height of 400 the two lines start at
  // 120 and 172.
  dc.DrawText("Veltran", static_cast<int>(size.x * 0.52), static_cast<int>(size.y * 0.30) + 52);
}

// ---------------------------------------------------------------------------
// Splash window

CSplashWnd::CSplashWnd(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Morvex5", wxDefaultPosition, wxSize(kWidth, kHeight),
              wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_NONE),
      mTimer(this) {
  mLowColour = LowColourScreen();
  mAlternative = AlternativePicture();
  // wxAutoBufferedPaintDC in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetClientSize(kWidth, kHeight);
  SetCursor(wxCursor(wxCURSOR_ARROW));
  Bind(wxEVT_PAINT, &CSplashWnd::OnPaint, this);
  Bind(wxEVT_TIMER, &CSplashWnd::OnTimer, this);
  CentreOnScreen();
  mTimer.Start(kSplashTimerMs);
  sInstance = this;
}

CSplashWnd::~CSplashWnd() {
  // Deletion comes later than Hide, so a newer splash may already be registered; the comparison
  // keeps its pointer.
  if (sInstance == this) sInstance = nullptr;
}

void CSplashWnd::ShowSplashScreen(wxWindow* parent) {
  if (!sEnabled || sInstance != nullptr) return;
  auto* splash = new CSplashWnd(parent);
  splash->Show();
  // Paints at once, without waiting for the event loop to run.
  splash->Update();
}

void CSplashWnd::HideSplashScreen() {
  mTimer.Stop();
  wxWindow* parent = GetParent();
  if (sInstance == this) sInstance = nullptr;
  Hide();
  // Destroy defers the deletion of a top-level window, so the timer handler that called this can
  // still return into a live object.
  Destroy();
  if (parent != nullptr) parent->Update();
}

bool CSplashWnd::PreTranslateAppMessage(const wxEvent& event) {
  if (sInstance == nullptr) return false;
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_KEY_DOWN || type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN ||
      type == wxEVT_MIDDLE_DOWN || type == wxEVT_AUX1_DOWN || type == wxEVT_AUX2_DOWN) {
    sInstance->HideSplashScreen();
    return true;
  }
  return false;
}

void CSplashWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  CvDrawProgramPicture(dc, GetClientSize(), mLowColour, mAlternative);
}

void CSplashWnd::OnTimer(wxTimerEvent&) { HideSplashScreen(); }

// ---------------------------------------------------------------------------
// About box

CAboutDialog::CAboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY,
               CvWxLoadString(CvDialogTextId(LowColourScreen() ? kAboutLowColourDialog : kAboutDialog, 0))) {
  // The picture is drawn once into a bitmap the box shows.
  const wxSize pictureSize(415, 400);
  wxBitmap picture(pictureSize);
  {
    // The inner scope ends the memory DC, which releases the bitmap before the static control uses
    // it.
    wxMemoryDC dc(picture);
    CvDrawProgramPicture(dc, pictureSize, LowColourScreen(), AlternativePicture());
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticBitmap(this, wxID_ANY, picture), 0, wxALIGN_CENTER_HORIZONTAL);
  for (const wxString& line : TextLines()) {
    column->Add(new wxStaticText(this, wxID_ANY, line), 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 4);
  }
  column->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 8);
  SetSizerAndFit(column);
  SetEscapeId(wxID_OK);
  CentreOnParent();
}

std::vector<wxString> CAboutDialog::TextLines() {
  return {"Morvex5", "Veltran", wxGetLibraryVersionInfo().GetVersionString()};
}
