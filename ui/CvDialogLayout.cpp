/*
 * Places dialog controls in pixels and draws the explanatory pictures shown in them. The layout
 * helpers work on a finished dialog; those that find a control by id leave everything alone when
 * it is not there. CvDialogPicture clears a new bitmap to the paper colour and hands it to
 * DrawPicture, which picks the drawing by id and builds it from Curve, Arrow and Cube. The shape
 * helpers draw with the pen and brush of the device context, and Cube and Frame leave their own
 * selected, so the order of pen, brush and shape calls decides the colours.
 */
#include "ui/CvDialogLayout.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/statbmp.h>

#include <array>
#include <cmath>
#include <vector>

namespace CvDialogLayout {

// Reaches the dialog and its direct children only; controls inside a nested panel are not visited.
void UseWindowFont(wxWindow* dialog) {
  const wxFont font = CvWindowFont();
  dialog->SetFont(font);
  for (wxWindow* child : dialog->GetChildren()) child->SetFont(font);
}

void Place(CDlgControls& controls, int id, int x, int y, int w, int h) {
  if (wxWindow* item = controls.FindItem(id)) {
    // The size the table gave is the control's minimum; the pixel layout
    // replaces it.
    item->SetMinSize(wxSize(w, h));
    item->SetSize(x, y, w, h);
  }
}

void SetWindowSize(wxWindow* dialog, int w, int h) { dialog->SetSize(w, h); }

void SetWidthAndClientHeight(wxWindow* dialog, int w, int clientH) {
  // Outer size minus client size is what caption and frames take. With an outer size of 400 x 300
  // and a client size of 384 x 261 the frame is 16 x 39, so w = 500 and clientH = 200 ask for a
  // client area of 484 x 200.
  const wxSize frame = dialog->GetSize() - dialog->GetClientSize();
  dialog->SetClientSize(std::max(1, w - frame.x), clientH);
}

void SetPicture(CDlgControls& controls, int id, const wxBitmap& bitmap) {
  if (auto* picture = controls.Item<wxStaticBitmap>(id)) {
    // Setting a bitmap can resize the control to fit it, so the place is read first and put back
    // afterwards.
    const wxRect place = picture->GetRect();
    picture->SetBitmap(bitmap);
    picture->SetSize(place);
  }
}

}  // namespace CvDialogLayout

namespace {

const wxColour kPaper(252, 252, 248);
const wxColour kInk(40, 48, 60);
const wxColour kBlue(59, 120, 200);
const wxColour kRed(200, 60, 50);
const wxColour kShade(205, 220, 245);

void Frame(wxDC& dc, int w, int h) {
  dc.SetPen(wxPen(wxColour(160, 160, 160)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, w, h);
}

// A curve of `n` points from f(t), t in 0..1.
template <class F>
void Curve(wxDC& dc, int n, F f) {
  std::vector<wxPoint> points;
  // Both ends are included, so n steps give n + 1 points; n must be above zero because it divides.
  for (int i = 0; i <= n; ++i) points.push_back(f(static_cast<double>(i) / n));
  dc.DrawLines(static_cast<int>(points.size()), points.data());
}

// The head is two strokes of 6 pixels from b, each turned half a radian away from the direction
// back to a. An arrow from (0, 0) to (20, 0) gets strokes ending at (15, 2) and (15, -2), the
// fractions being cut off.
void Arrow(wxDC& dc, wxPoint a, wxPoint b) {
  dc.DrawLine(a, b);
  const double angle = std::atan2(b.y - a.y, b.x - a.x);
  for (double side : {-0.5, 0.5}) {
    const double t = angle + M_PI + side;
    dc.DrawLine(b, wxPoint(b.x + static_cast<int>(6 * std::cos(t)), b.y + static_cast<int>(6 * std::sin(t))));
  }
}

// The front face is an s x s square set d lower than y; the top and right faces slant by d = s /
// 3. The whole cube so takes s + d pixels each way: s = 36 gives d = 12 and 48 x 48.
void Cube(wxDC& dc, int x, int y, int s, const wxColour& fill) {
  const int d = s / 3;
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(kInk));
  dc.DrawRectangle(x, y + d, s, s);
  const wxPoint top[4] = {{x, y + d}, {x + d, y}, {x + s + d, y}, {x + s, y + d}};
  dc.DrawPolygon(4, top);
  const wxPoint side[4] = {{x + s, y + d}, {x + s + d, y}, {x + s + d, y + s}, {x + s, y + s + d}};
  dc.DrawPolygon(4, side);
}

// A case that ends with break gets the grey frame at the bottom; one that returns stays without
// it. An unknown id gives an empty framed picture.
void DrawPicture(wxDC& dc, int id, int w, int h) {
  dc.SetPen(wxPen(kInk));
  switch (id) {
    case 313:  // helix: the coil with its length and radius
    case 1154: {
      dc.SetPen(wxPen(kBlue, 2));
      const int cx = w / 2, r = std::min(w, h) / 5;
      Curve(dc, 240, [&](double t) {
        // Four full turns over 240 steps, 60 to a turn; the flattened sine added to y makes the
        // turns look like rings seen from slightly above.
        const double a = t * 2 * M_PI * 4;
        return wxPoint(cx + static_cast<int>(r * std::cos(a)), 12 + static_cast<int>(t * (h - 30)) +
                                                                   static_cast<int>(r * 0.3 * std::sin(a)));
      });
      dc.SetPen(wxPen(kRed));
      Arrow(dc, wxPoint(cx + r + 16, h - 16), wxPoint(cx + r + 16, 12));
      Arrow(dc, wxPoint(cx, h / 2), wxPoint(cx + r, h / 2));
      break;
    }
    case 316:  // sine curve: waves along the length, amplitude the radius
    case 1155: {
      dc.SetPen(wxPen(kBlue, 2));
      Curve(dc, 200, [&](double t) {
        // Device y grows downwards, so the sine is subtracted to make the wave rise first. The
        // amplitude h / 4 matches the red arrow from h / 2 up to h / 4.
        return wxPoint(10 + static_cast<int>(t * (w - 20)), h / 2 - static_cast<int>(std::sin(t * 2 * M_PI * 3) * h / 4));
      });
      dc.SetPen(wxPen(kRed));
      Arrow(dc, wxPoint(10, h - 10), wxPoint(w - 10, h - 10));
      Arrow(dc, wxPoint(w / 2, h / 2), wxPoint(w / 2, h / 4));
      break;
    }
    case 318:  // pipe: a section carried along a path
    case 1156:
    case 325: {
      dc.SetPen(wxPen(kBlue, 2));
      Curve(dc, 100, [&](double t) {
        return wxPoint(20 + static_cast<int>(t * (w - 40)), h - 30 - static_cast<int>(std::sin(t * M_PI) * (h - 60)));
      });
      dc.SetPen(wxPen(kInk));
      dc.SetBrush(wxBrush(kShade));
      for (int i = 0; i < 5; ++i) {
        // The sections stand at t = 0, 0.25, 0.5, 0.75 and 1 and repeat the path's formula above;
        // a change to one must be made in the other or the ellipses leave the curve.
        const double t = i / 4.0;
        const int x = 20 + static_cast<int>(t * (w - 40));
        const int y = h - 30 - static_cast<int>(std::sin(t * M_PI) * (h - 60));
        dc.DrawEllipse(x - 6, y - 12, 12, 24);
      }
      break;
    }
    case 475:  // sequential copy: a row of growing, turning copies
    case 1328:
      // The cubes grow from 14 to 26 pixels in steps of 3, and each sits 4 pixels higher than the
      // one before.
      for (int i = 0; i < 5; ++i) Cube(dc, 10 + i * (w - 40) / 5, h / 2 - 10 - i * 4, 14 + i * 3, kShade);
      break;
    case 474:  // circular array: copies around a centre
    case 1345:
      for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees. A cube of size 10 is 13 pixels wide with its slant, so the offset
        // of 6 centres it on its spot.
        const double a = i * M_PI / 4;
        Cube(dc, w / 2 - 6 + static_cast<int>(std::cos(a) * w / 4), h / 2 - 6 + static_cast<int>(std::sin(a) * h / 3), 10,
             kShade);
      }
      break;
    case 190:  // standard mode: two independent halves
      Cube(dc, w / 2 - 50, h / 2 - 20, 36, kShade);
      Cube(dc, w / 2 + 10, h / 2 - 20, 36, kShade);
      break;
    case 191:  // symmetric mode: the left half a mirror image
      dc.SetPen(wxPen(kRed, 1, wxPENSTYLE_SHORT_DASH));
      // The dashed line has to come before the cubes, which replace the pen with the ink one.
      dc.DrawLine(w / 2, 4, w / 2, h - 4);
      Cube(dc, w / 2 - 46, h / 2 - 20, 36, wxColour(225, 225, 225));
      Cube(dc, w / 2 + 10, h / 2 - 20, 36, kShade);
      break;
    case 188:  // boolean error: a face outline crossing the other object's face
    case 189:
    case 211:
      dc.SetBrush(wxBrush(kShade));
      dc.DrawRectangle(w / 4, h / 4, w / 3, h / 3);
      dc.SetBrush(wxBrush(wxColour(245, 215, 200)));
      dc.DrawRectangle(w / 4 + w / 6, h / 4 + h / 6, w / 3, h / 3);
      dc.SetPen(wxPen(kRed, 2));
      // The second rectangle is shifted by half its size, so this line is the diagonal of the
      // overlap: from the second one's top left corner to the first one's bottom right.
      dc.DrawLine(w / 4 + w / 6, h / 4 + h / 6, w / 4 + w / 3, h / 4 + h / 3);
      break;
    case 320:  // sharpness: a smooth surface with one sharp edge
    case 1168:
      dc.SetPen(wxPen(kBlue, 2));
      Curve(dc, 100, [&](double t) {
        // The square root makes the hump steep at both ends and flat on top. Its peak is at y =
        // 20, where the red line starts.
        return wxPoint(10 + static_cast<int>(t * (w - 20)), h - 20 - static_cast<int>(std::sqrt(std::sin(t * M_PI)) * (h - 40)));
      });
      dc.SetPen(wxPen(kRed, 2));
      dc.DrawLine(w / 2, 20, w / 2, h - 20);
      break;
    case 382:  // bevel: a cut corner
      dc.SetBrush(wxBrush(kShade));
      {
        // The top right corner is replaced by two points, (w - 30, 10) and (w - 10, 30), which
        // make the slanted cut.
        const wxPoint p[5] = {{10, h - 10}, {10, 10}, {w - 30, 10}, {w - 10, 30}, {w - 10, h - 10}};
        dc.DrawPolygon(5, p);
      }
      break;
    case 392:  // skeleton flow: bones, skin, pose
    case 393:
    case 394:
    case 395:
    case 396: {
      dc.SetPen(wxPen(kBlue, 2));
      // Picture 392 shows three figures side by side, the others one. With w = 120 the three run
      // from x = 8 to 32, 48 to 72 and 88 to 112.
      const int n = id == 392 ? 3 : 1;
      for (int k = 0; k < n; ++k) {
        const int x0 = k * w / n + 8, x1 = (k + 1) * w / n - 8;
        dc.DrawLine(x0, h - 10, (x0 + x1) / 2, h / 2);
        // The id sets the height of the right end: 393 and 396 end at y = 10, 394 at 16, 392 and
        // 395 at 22.
        dc.DrawLine((x0 + x1) / 2, h / 2, x1, 10 + (id % 3) * 6);
        dc.SetBrush(wxBrush(kRed));
        dc.DrawCircle((x0 + x1) / 2, h / 2, 3);
      }
      break;
    }
    case 1216:  // plane mapping: a picture laid flat on a face
    case 1166:
      dc.SetBrush(wxBrush(kShade));
      dc.DrawRectangle(w / 6, h / 6, w * 2 / 3, h * 2 / 3);
      dc.SetPen(wxPen(kBlue, 2));
      dc.DrawLine(w / 6, h * 5 / 6, w / 2, h / 3);
      dc.DrawLine(w / 2, h / 3, w * 5 / 6, h * 5 / 6);
      break;
    case 1215:  // cylinder mapping: a picture wrapped round
    case 1167:
      dc.SetBrush(wxBrush(kShade));
      dc.DrawRectangle(w / 4, h / 5, w / 2, h * 3 / 5);
      // The cap is h / 5 high and starts h / 10 above the body, so its middle lies on the body's
      // top edge.
      dc.DrawEllipse(w / 4, h / 5 - h / 10, w / 2, h / 5);
      dc.SetPen(wxPen(kBlue, 2));
      for (int k = 1; k < 4; ++k) dc.DrawLine(w / 4 + k * w / 8, h / 5 + 2, w / 4 + k * w / 8, h * 4 / 5);
      break;
    case 471:  // environment map: a shiny ball
      dc.SetBrush(wxBrush(kShade));
      dc.DrawCircle(w / 2, h / 2, std::min(w, h) / 2 - 2);
      dc.SetBrush(wxBrush(*wxWHITE));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawCircle(w / 2 - std::min(w, h) / 6, h / 2 - std::min(w, h) / 6, std::max(2, std::min(w, h) / 8));
      return;
    case 1217:  // tiles: a picture repeated in a grid
      dc.SetBrush(wxBrush(kShade));
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) dc.DrawRectangle(2 + c * (w - 4) / 3, 2 + r * (h - 4) / 2, (w - 4) / 3, (h - 4) / 2);
      }
      return;
    case 1218:  // non-uniform scaling: stretched to the target
    case 1219:  // proportional scaling: the picture keeps its shape
      dc.SetBrush(wxBrush(kShade));
      if (id == 1218) {
        dc.DrawRectangle(2, h / 4, w - 4, h / 2);
      } else {
        // A square of side h / 2 around the centre, whatever the width, where 1218 fills the
        // width.
        dc.DrawRectangle(w / 2 - h / 4, h / 4, h / 2, h / 2);
      }
      return;
    case 1159: {  // texture layout: a mesh unfolded into a picture
      dc.SetBrush(wxBrush(kShade));
      Cube(dc, w / 10, h / 3, std::min(w, h) / 3, kShade);
      dc.SetPen(wxPen(kRed, 2));
      Arrow(dc, wxPoint(w * 2 / 5, h / 2), wxPoint(w * 11 / 20, h / 2));
      dc.SetPen(wxPen(kInk));
      dc.SetBrush(*wxWHITE_BRUSH);
      // The side is limited by both directions, so the square ends by 19/20 of the width and 5/6
      // of the height.
      const int x0 = w * 3 / 5, y0 = h / 6, side = std::min(w * 7 / 20, h * 2 / 3);
      dc.DrawRectangle(x0, y0, side, side);
      dc.SetPen(wxPen(kBlue));
      for (int k = 1; k < 3; ++k) {
        dc.DrawLine(x0 + k * side / 3, y0, x0 + k * side / 3, y0 + side);
        dc.DrawLine(x0, y0 + k * side / 3, x0 + side, y0 + k * side / 3);
      }
      dc.DrawLine(x0, y0 + side, x0 + side, y0);
      break;
    }
    case 216:  // warning sign
    case 217:  // question sign
    case 219: {  // information sign
      const wxString art = id == 216 ? wxART_WARNING : id == 217 ? wxART_QUESTION : wxART_INFORMATION;
      const wxBitmap icon = wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX, wxSize(w, h));
      // If the art provider has no such icon, the picture stays plain paper.
      if (icon.IsOk()) dc.DrawBitmap(icon, 0, 0, true);
      return;
    }
    default:
      break;
  }
  Frame(dc, w, h);
}

}  // namespace

wxBitmap CvDialogPicture(int id, wxSize size) {
  // A bitmap needs at least one pixel each way, so a zero or negative size is raised to 1.
  const int w = std::max(1, size.x), h = std::max(1, size.y);
  wxBitmap bitmap(w, h, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(kPaper));
  dc.Clear();
  DrawPicture(dc, id, w, h);
  // The bitmap must be released from the memory context before others use it.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}
