/*
 * Prints or previews a single page whose content comes from a drawing function. CvPrintPage and
 * CvPreviewPage both start from the print data in CvPageSetupData and wrap the drawer in a
 * CvOnePagePrintout, whose OnPrintPage sets the scale and calls it. CvDrawPictureAtScreenSize can
 * be called from such a drawer to place a picture on the page.
 */
#include "platform/wx/CvWxPrint.h"

#include <wx/display.h>
#include <wx/paper.h>
#include <wx/printdlg.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <utility>

#include "platform/wx/CvWxImage.h"

// The printout keeps its own copy of the drawer. A preview may call it after CvPreviewPage has
// returned, so whatever the drawer captures by reference must live as long as the preview window.
CvOnePagePrintout::CvOnePagePrintout(CvPageDrawer draw) : wxPrintout("Morvex5"), mDraw(std::move(draw)) {}

void CvOnePagePrintout::GetPageInfo(int* minPage, int* maxPage, int* from, int* to) {
  *minPage = *maxPage = *from = *to = 1;
}

bool CvOnePagePrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (page != 1 || dc == nullptr) return false;
  int px = 0, py = 0, sx = 0, sy = 0;
  GetPPIPrinter(&px, &py);
  GetPPIScreen(&sx, &sy);
  // If either resolution is unknown, both are replaced, so the drawer gets positive values.
  if (px <= 0 || py <= 0) px = py = 72;
  if (sx <= 0 || sy <= 0) sx = sy = 72;
  // The drawing is in the printer's pixels. The preview's page is a
  // smaller picture of the page: its scale maps printer pixels onto it.
  int pageW = 0, pageH = 0, dcW = 0, dcH = 0;
  GetPageSizePixels(&pageW, &pageH);
  dc->GetSize(&dcW, &dcH);
  if (pageW > 0 && pageH > 0 && dcW > 0 && dcH > 0 && (pageW != dcW || pageH != dcH)) {
    // With a page 4960 pixels wide and a preview DC of 620, the scale is 0.125, so the drawer can
    // use printer pixels in both cases.
    dc->SetUserScale(static_cast<double>(dcW) / pageW, static_cast<double>(dcH) / pageH);
  }
  mDraw(*dc, wxSize(px, py), wxSize(sx, sy));
  return true;
}

wxPageSetupDialogData& CvPageSetupData() {
  // Built on the first call and kept for the run, so changes made by one print or dialog reach the
  // next.
  static wxPageSetupDialogData data;
  return data;
}

std::function<void(wxWindow* parent)> gCvPageSetup = [](wxWindow* parent) {
  wxPageSetupDialog dialog(parent, &CvPageSetupData());
  if (dialog.ShowModal() == wxID_OK) CvPageSetupData() = dialog.GetPageSetupDialogData();
};

void CvPrintPage(wxWindow* parent, const CvPageDrawer& draw, bool ask) {
  wxPrintDialogData data(CvPageSetupData().GetPrintData());
  wxPrinter printer(&data);
  CvOnePagePrintout printout(draw);
  // The settings chosen in the print dialog are kept only when printing succeeded; a cancelled job
  // leaves the old ones.
  if (printer.Print(parent, &printout, ask)) CvPageSetupData().SetPrintData(printer.GetPrintDialogData().GetPrintData());
}

void CvPreviewPage(wxWindow* parent, const CvPageDrawer& draw) {
  wxPrintDialogData data(CvPageSetupData().GetPrintData());
  // The first printout draws the preview and the second prints from it. The preview owns both, so
  // deleting it frees them too.
  auto* preview = new wxPrintPreview(new CvOnePagePrintout(draw), new CvOnePagePrintout(draw), &data);
  if (!preview->IsOk()) {
    delete preview;
    return;
  }
  wxWindow* top = wxGetTopLevelParent(parent);
  auto* frame = new wxPreviewFrame(preview, top, "Morvex5");
  // Four fifths of the screen the window is on, and the whole page in it.
  const int screen = wxDisplay::GetFromWindow(top != nullptr ? top : parent);
  // Falls back to the first display when the window is on none.
  const wxRect area = wxDisplay(screen != wxNOT_FOUND ? static_cast<unsigned>(screen) : 0u).GetClientArea();
  const wxSize size(area.width * 4 / 5, area.height * 4 / 5);
  frame->SetInitialSize(size);
  frame->Initialize();
  // Centres the frame: an area of 1920 x 1080 gives 1536 x 864, placed 192 and 108 pixels in.
  frame->SetSize(wxRect(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x, size.y));
  // The canvas is created by Initialize, and its client size is useful only once the frame has its
  // final size, so the zoom is worked out last.
  if (wxPreviewCanvas* canvas = preview->GetCanvas()) {
    // The paper's height on the screen at 100 %.
    wxSize paper = CvPageSetupData().GetPaperSize();
    if (paper.x <= 0 || paper.y <= 0) {
      const wxPrintPaperType* type = wxThePrintPaperDatabase != nullptr
                                         ? wxThePrintPaperDatabase->FindPaperType(data.GetPrintData().GetPaperId())
                                         : nullptr;
      // The paper database counts in tenths of a millimetre; an unknown paper is taken as A4.
      paper = type != nullptr ? type->GetSize() / 10 : wxSize(210, 297);
    }
    if (data.GetPrintData().GetOrientation() == wxLANDSCAPE) paper = wxSize(paper.y, paper.x);
    const wxSize ppi = canvas->FromDIP(wxSize(96, 96));
    const double pageW = paper.x / 25.4 * ppi.x, pageH = paper.y / 25.4 * ppi.y;
    const wxSize room = canvas->GetClientSize();
    if (pageW > 0 && pageH > 0 && room.x > 40 && room.y > 40) {
      // Leaves 20 pixels free each way. A4 at 96 dots per inch is about 794 x 1123 pixels, so a
      // room of 1516 x 820 is limited by its height: 800 / 1123 gives a zoom of 71.
      const double fit = std::min((room.x - 20) / pageW, (room.y - 20) / pageH);
      preview->SetZoom(std::clamp(static_cast<int>(fit * 100), 10, 100));
    }
  }
  frame->Show();
}

void CvDrawPictureAtScreenSize(wxDC& dc, const CvImage& picture, const wxSize& printerPpi, const wxSize& screenPpi) {
  wxImage image = CvWxImageFromCvImage(picture);
  if (!image.IsOk()) return;
  // Keeps the size in inches: 600 pixels at 96 per inch become 3750 at 600 per inch, 6.25 inches
  // in both cases.
  double w = static_cast<double>(image.GetWidth()) * printerPpi.x / std::max(screenPpi.x, 1);
  double h = static_cast<double>(image.GetHeight()) * printerPpi.y / std::max(screenPpi.y, 1);
  // The page in the DC's own units: a picture larger than the page is
  // made smaller to fit it whole.
  int dcW = 0, dcH = 0;
  dc.GetSize(&dcW, &dcH);
  double scaleX = 1.0, scaleY = 1.0;
  dc.GetUserScale(&scaleX, &scaleY);
  if (dcW > 0 && dcH > 0 && scaleX > 0 && scaleY > 0) {
    // Dividing by the user scale turns the DC's size into drawing units. The 1.0 keeps small
    // pictures from being enlarged.
    const double fit = std::min({1.0, dcW / scaleX / w, dcH / scaleY / h});
    w *= fit;
    h *= fit;
  }
  // A very thin picture could round down to 0, which Rescale does not accept.
  const int iw = std::max(1, static_cast<int>(w)), ih = std::max(1, static_cast<int>(h));
  if (iw != image.GetWidth() || ih != image.GetHeight()) image.Rescale(iw, ih, wxIMAGE_QUALITY_NORMAL);
  dc.DrawBitmap(wxBitmap(image), 0, 0, false);
}
