/*
 * Draws six button faces in code and turns a press on one into an arrangement number for the
 * active view. The constructor asks DrawFace for a normal and a pressed picture of each button,
 * and OnArrange works out the number from the button's id. Buttons, table rows and numbers share
 * one index, so their order must change together.
 */
#include "ui/CAlignDialog.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dcmemory.h>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "platform/wx/CvWxStrings.h"

namespace {

constexpr int kFaceWidth = 115;
constexpr int kFaceHeight = 100;

// The three boxes of a face: left, top, width, height.
struct FaceBox {
  int x, y, w, h;
};

void DrawBoxes(wxDC& dc, const FaceBox (&boxes)[3], int shift) {
  dc.SetPen(wxPen(wxColour(40, 40, 40)));
  dc.SetBrush(wxBrush(wxColour(230, 180, 90)));
  for (const FaceBox& b : boxes) dc.DrawRectangle(b.x + shift, b.y + shift, b.w, b.h);
}

// A face: the reference plane's line, whose ends a press moves by
// (pressX, pressY) pixels, and the three boxes.
struct FaceRow {
  int x0, y0, x1, y1;
  int pressX, pressY;
  FaceBox boxes[3];
};

constexpr FaceRow kFaces[6] = {
    {8, 20, 107, 20, 0, 1, {{15, 20, 22, 50}, {47, 20, 22, 30}, {79, 20, 22, 65}}},  // tops level
    {8, 50, 107, 50, 0, 1, {{15, 25, 22, 50}, {47, 35, 22, 30}, {79, 18, 22, 64}}},  // centres level
    {8, 82, 107, 82, 0, 1, {{15, 32, 22, 50}, {47, 52, 22, 30}, {79, 17, 22, 65}}},  // bottoms level
    {8, 82, 107, 82, 0, 1, {{10, 52, 22, 30}, {46, 52, 22, 30}, {82, 52, 22, 30}}},  // equal spacing
    {57, 6, 57, 94, 1, 0, {{46, 8, 22, 22}, {46, 39, 22, 22}, {46, 70, 22, 22}}},    // perpendicular
    {12, 88, 103, 12, 1, 1, {{8, 72, 18, 18}, {48, 39, 18, 18}, {89, 6, 18, 18}}},   // onto the line of the ends
};

}  // namespace

// An index outside 0..5 falls to the last row, so the table is not read out of bounds. The pressed
// face moves the boxes one pixel right and down.
wxBitmap CAlignDialog::DrawFace(int index, bool pressed) {
  wxBitmap bitmap(kFaceWidth, kFaceHeight, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(pressed ? wxColour(170, 180, 200) : wxColour(236, 238, 242)));
  dc.Clear();
  const int shift = pressed ? 1 : 0;
  // The reference plane, seen edge on.
  const FaceRow& f = kFaces[index >= 0 && index < 5 ? index : 5];
  dc.SetPen(wxPen(wxColour(40, 90, 200), 1, wxPENSTYLE_SHORT_DASH));
  // The plane shifts across its own direction: level lines move down and the upright one moves
  // right. The slanted one moves both ways.
  const int dx = shift * f.pressX, dy = shift * f.pressY;
  dc.DrawLine(f.x0 + dx, f.y0 + dy, f.x1 + dx, f.y1 + dy);
  DrawBoxes(dc, f.boxes, shift);
  if (index == 3) {  // the equal gaps marked
    dc.SetPen(wxPen(wxColour(200, 40, 40)));
    // The marks stand on the facing edges of the boxes: the first box ends at 10 + 22 = 32 and the
    // second starts at 46, so both gaps are 14 pixels.
    for (int x : {32, 46, 68, 82}) dc.DrawLine(x + shift, 40 + shift, x + shift, 48 + shift);
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

CAlignDialog::CAlignDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, CvWxLoadString(CvDialogTextId(448, 0)), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  SetFont(wxFont(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS)));
  for (int i = 0; i < kButtonCount; ++i) {
    const int id = kFirstButton + i;
    auto* button = new wxBitmapButton(this, id, DrawFace(i, false), wxPoint(5 + 121 * (i % 3), i < 3 ? 5 : 111),
                                      wxSize(kFaceWidth, kFaceHeight), wxBORDER_NONE);
    button->SetBitmapPressed(DrawFace(i, true));
    button->SetToolTip(CvWxLoadString(CvDialogTextId(448, id)));
    button->Bind(wxEVT_BUTTON, &CAlignDialog::OnArrange, this);
  }
  new wxButton(this, wxID_CANCEL, CvWxLoadString(CvDialogTextId(448, 2)), wxPoint(140, 217), wxSize(80, 20));
  SetEscapeId(wxID_CANCEL);
  SetClientSize(370, 243);
}

void CAlignDialog::OnArrange(wxCommandEvent& event) {
  // Button 1261 gives 1003. The view receives the address of this local, which is valid only until
  // the handler returns; without an active view the press does nothing.
  int value = 1001 + (event.GetId() - kFirstButton);
  if (CMorvexView* view = gAppState.mActiveView; view != nullptr) view->ExecuteCommand(kCmdArrange, &value);
}
