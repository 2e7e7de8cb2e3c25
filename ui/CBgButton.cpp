/*
 * Paints a swatch button's face and turns a press into a request for the main frame's colour grid.
 * Render composes the whole face in a memory bitmap and OnPaint copies it to the window, so a
 * caller of Render gets the same face as the screen. The two derived classes differ just in
 * Thumbnail; a null or empty thumbnail makes Render fall back to the colour. That colour is held
 * by the main frame, reached through gAppState, and each use checks that the frame exists.
 */
#include "ui/CBgButton.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>

#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "platform/wx/CvWxImage.h"

namespace {

const wxColour kOuterFrame(4, 0, 0);

// A one-pixel frame along the inside of `r`, filled so that it covers
// whole pixels.
void FrameRect(wxDC& dc, const wxRect& r, const wxColour& colour) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(r.x, r.y, r.width, 1);
  // GetBottom and GetRight give the last row and column inside the rectangle, so a height of 20 at
  // y 0 puts this strip at 19.
  dc.DrawRectangle(r.x, r.GetBottom(), r.width, 1);
  dc.DrawRectangle(r.x, r.y, 1, r.height);
  dc.DrawRectangle(r.GetRight(), r.y, 1, r.height);
}

}  // namespace

CBgButton::CBgButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
  // wxAutoBufferedPaintDC in OnPaint requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CBgButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CBgButton::OnLeftDown, this);
}

void CBgButton::SetColorSource(int* rgb) {
  // The pointer is kept without copying, so the array of three ints must outlive the binding; null
  // unbinds it and leaves the frame's colour as it was.
  mSource = rgb;
  if (rgb != nullptr && gAppState.mMainFrame != nullptr) {
    gAppState.mMainFrame->SetBackgroundColor(wxColour(static_cast<unsigned char>(rgb[0]),
                                                     static_cast<unsigned char>(rgb[1]),
                                                     static_cast<unsigned char>(rgb[2])));
  }
  Refresh();
}

void CBgButton::GetBackgroundColor(int* rgb) const {
  if (gAppState.mMainFrame == nullptr) {
    // Without a main frame the bound colour stands as it is.
    for (int i = 0; i < 3; ++i) rgb[i] = mSource != nullptr ? mSource[i] : 255;
    return;
  }
  const wxColour c = gAppState.mMainFrame->GetBackgroundColor();
  rgb[0] = c.Red();
  rgb[1] = c.Green();
  rgb[2] = c.Blue();
}

const CvImage* CBgButton::GetBackgroundImage() const {
  const CMorvexView* view = gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetActiveView() : nullptr;
  if (view == nullptr || !view->GetBackgroundImage().HasPixels()) return nullptr;
  return &view->GetBackgroundImage();
}

wxBitmap CBgButton::Render() const {
  const wxSize size = GetClientSize();
  // A bitmap with a zero side is invalid and could not be drawn on, hence the minimum of one
  // pixel.
  wxBitmap face(std::max(size.x, 1), std::max(size.y, 1), 24);
  wxMemoryDC dc(face);
  const wxRect rect(wxPoint(0, 0), face.GetSize());
  const CvBitmap* thumb = Thumbnail();
  if (thumb != nullptr && !thumb->IsNull()) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // The thumbnail is drawn unscaled from the top left corner; the white shows where it is
    // smaller than the button.
    dc.DrawBitmap(wxBitmap(CvWxImageFromCvBitmap(*thumb)), 0, 0);
  } else {
    int rgb[3];
    GetBackgroundColor(rgb);
    dc.SetBackground(wxBrush(wxColour(static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                                      static_cast<unsigned char>(rgb[2]))));
    dc.Clear();
  }
  FrameRect(dc, rect, kOuterFrame);
  wxRect inner(rect);
  inner.Deflate(1);
  FrameRect(dc, inner, *wxWHITE);
  // The bitmap must be out of the DC before the caller draws with it.
  dc.SelectObject(wxNullBitmap);
  return face;
}

void CBgButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(Render(), 0, 0);
}

void CBgButton::OnLeftDown(wxMouseEvent& event) {
  event.Skip();
  CMainFrame* frame = gAppState.mMainFrame;
  if (frame == nullptr || !GetClientRect().Contains(event.GetPosition())) return;
  // The grid takes the mouse while it is open; its choice goes to the
  // frame, which sends it on to this button's page.
  frame->ShowColorMenu(2, ClientToScreen(event.GetPosition()));
}

const CvBitmap* CDisplayBgButton::Thumbnail() const {
  const CMorvexView* view = gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetActiveView() : nullptr;
  return view != nullptr ? view->GetBackgroundThumb() : nullptr;
}

const CvBitmap* CNewDocBgButton::Thumbnail() const {
  return gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetNewDocBgThumb() : nullptr;
}
