/*
 * Shows a short modal hint with a button that opens a longer explanation, whose example pictures
 * are drawn at run time. The hint stays open under the explanation and ends as soon as that
 * closes, so CvShowMatchAngle returns with both gone. Captions and texts are looked up by dialog
 * number and control id.
 */
#include "ui/CMatchAngleDialog.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

#include "platform/wx/CvWxStrings.h"

namespace {

// A width of 0 leaves the character width to the system; the height is fixed in pixels, as are the
// positions and sizes of the controls below.
wxFont DialogFont() { return wxFont(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS)); }

// The icon of the explanation button: a small page with a question mark.
wxBitmap HelpIcon() {
  wxBitmap bitmap(16, 16, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(40, 90, 200)));
  dc.SetBrush(wxBrush(wxColour(220, 230, 250)));
  dc.DrawRectangle(2, 1, 12, 14);
  dc.SetTextForeground(wxColour(40, 90, 200));
  dc.SetFont(wxFont(wxFontInfo(wxSize(0, 11)).Bold()));
  dc.DrawText("?", 5, 2);
  // The bitmap must leave the memory DC before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// An example picture: a grid seen level with the view, a selected edge in
// red and, for the face examples, the face shaded.
wxBitmap ExamplePicture(int width, int height, int kind) {
  wxBitmap bitmap(width, height, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(250, 250, 250)));
  dc.Clear();
  dc.SetPen(wxPen(wxColour(120, 120, 120)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // These are the last column and row, since pixels run from 0 to width - 1.
  const int w = width - 1, h = height - 1;
  switch (kind) {
    case 0:  // a line turned level
      dc.DrawLine(4, h - 6, w / 2 - 6, 6);
      dc.SetPen(wxPen(wxColour(200, 40, 40), 2));
      dc.DrawLine(w / 2 + 6, h / 2, w - 4, h / 2);
      break;
    case 1:  // a face turned to the view
      // The temporary array lives until this call ends, so the pointer to its four points stays
      // valid.
      dc.DrawPolygon(4, std::array<wxPoint, 4>{wxPoint(6, h - 8), wxPoint(w / 2 - 20, h - 18), wxPoint(w / 2 - 8, 8),
                                               wxPoint(18, 14)}.data());
      dc.SetBrush(wxBrush(wxColour(200, 220, 250)));
      dc.DrawRectangle(w / 2 + 8, 8, w / 2 - 16, h - 16);
      break;
    case 2:  // a rotation level with the face
      dc.SetBrush(wxBrush(wxColour(200, 220, 250)));
      dc.DrawRectangle(8, h / 2 - 14, 60, 28);
      dc.DrawEllipticArc(w / 2, 6, w / 2 - 10, h - 12, 0, 300);
      break;
    case 3:  // a texture fitted to the corners
      dc.SetBrush(wxBrush(wxColour(240, 210, 160)));
      dc.DrawRectangle(8, 6, w / 2 - 16, h - 12);
      dc.DrawLine(8, 6, w / 2 - 8, h - 6);
      dc.DrawLine(w / 2 - 8, 6, 8, h - 6);
      break;
    default:  // tool buttons
      // At 84 x 26, w is 83 and w / 3 is 27, so the boxes start at x 2, 29 and 56 and are 25 wide.
      for (int i = 0; i < 3; ++i) dc.DrawRectangle(2 + i * (w / 3), 2, w / 3 - 2, h - 4);
      break;
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

CMatchAngleDialog::CMatchAngleDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, CvWxLoadString(CvDialogTextId(450, 0)), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  SetFont(DialogFont());
  new wxStaticText(this, 1000, CvWxLoadString(CvDialogTextId(450, 1000)), wxPoint(12, 12), wxSize(300, 36));
  // The id wxID_OK makes wxDialog close the hint by itself, so no handler is bound.
  new wxButton(this, wxID_OK, CvWxLoadString(CvDialogTextId(450, 1)), wxPoint(60, 56), wxSize(80, 24));
  auto* help = new wxButton(this, kHelpButton, CvWxLoadString(CvDialogTextId(450, kHelpButton)), wxPoint(170, 56),
                            wxSize(100, 24));
  help->SetBitmap(HelpIcon());
  help->Bind(wxEVT_BUTTON, &CMatchAngleDialog::OnHelp, this);
  SetClientSize(324, 90);
}

void CMatchAngleDialog::OnHelp(wxCommandEvent&) {
  {
    // ShowModal waits here until the explanation is closed, and the inner block destroys it before
    // the hint ends. The 0 given to EndModal is not used by CvShowMatchAngle.
    CMatchAngleHelpDialog help(nullptr);
    help.ShowModal();
  }
  EndModal(0);
}

CMatchAngleHelpDialog::CMatchAngleHelpDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, CvWxLoadString(CvDialogTextId(489, 0)), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  SetFont(DialogFont());
  struct Place {
    int id, x, y, w, h;
  };
  // The id serves as both control id and text key, so a new entry needs a text of dialog 489 under
  // that number.
  auto text = [&](const Place& p) {
    new wxStaticText(this, p.id, CvWxLoadString(CvDialogTextId(489, p.id)), wxPoint(p.x, p.y), wxSize(p.w, p.h));
  };
  auto group = [&](const Place& p) {
    new wxStaticBox(this, p.id, CvWxLoadString(CvDialogTextId(489, p.id)), wxPoint(p.x, p.y), wxSize(p.w, p.h));
  };
  auto picture = [&](const Place& p, int kind) {
    new wxStaticBitmap(this, p.id, ExamplePicture(p.w, p.h, kind), wxPoint(p.x, p.y), wxSize(p.w, p.h));
  };
  // A wxStaticBox must be created before the sibling controls that lie inside it, so the groups
  // come first.
  group({1350, 5, 5, 470, 175});
  group({1351, 5, 190, 470, 135});
  group({1352, 5, 335, 470, 120});
  text({1160, 16, 25, 350, 12});
  text({1353, 16, 38, 350, 24});
  text({1354, 20, 152, 150, 12});
  text({1355, 20, 163, 150, 12});
  text({1356, 250, 155, 230, 12});
  picture({1362, 24, 70, 175, 80}, 0);
  picture({1363, 250, 70, 174, 82}, 1);
  text({1357, 100, 225, 60, 12});
  text({1358, 16, 240, 110, 70});
  text({1359, 150, 300, 290, 12});
  picture({1364, 14, 210, 84, 26}, 4);
  picture({1365, 160, 215, 301, 79}, 2);
  text({1360, 16, 355, 120, 70});
  text({1361, 150, 420, 280, 25});
  picture({1366, 152, 350, 249, 68}, 3);
  new wxButton(this, wxID_OK, CvWxLoadString(CvDialogTextId(489, 1)), wxPoint(180, 470), wxSize(80, 26));
  SetClientSize(484, 504);
}

// Blocks until the hint is closed; the result does not depend on which button closed it.
bool CvShowMatchAngle() {
  CMatchAngleDialog dialog(nullptr);
  dialog.ShowModal();
  return true;
}
