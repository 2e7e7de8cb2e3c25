#include "platform/wx/CvWxPrint.h"

#include <wx/toplevel.h>

#include <algorithm>
#include <utility>

#include "platform/wx/CvWxImage.h"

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
  if (px <= 0 || py <= 0) px = py = 72;
  if (sx <= 0 || sy <= 0) sx = sy = 72;
  mDraw(*dc, wxSize(px, py), wxSize(sx, sy));
  return true;
}

void CvPrintPage(wxWindow* parent, const CvPageDrawer& draw, bool ask) {
  wxPrinter printer;
  CvOnePagePrintout printout(draw);
  printer.Print(parent, &printout, ask);
}

void CvPreviewPage(wxWindow* parent, const CvPageDrawer& draw) {
  auto* preview = new wxPrintPreview(new CvOnePagePrintout(draw), new CvOnePagePrintout(draw));
  if (!preview->IsOk()) {
    delete preview;
    return;
  }
  auto* frame = new wxPreviewFrame(preview, wxGetTopLevelParent(parent), "Morvex5");
  frame->Initialize();
  frame->Show();
}

void CvDrawPictureAtScreenSize(wxDC& dc, const CvImage& picture, const wxSize& printerPpi, const wxSize& screenPpi) {
  wxImage image = CvWxImageFromCvImage(picture);
  if (!image.IsOk()) return;
  const int w = std::max(1, image.GetWidth() * printerPpi.x / std::max(screenPpi.x, 1));
  const int h = std::max(1, image.GetHeight() * printerPpi.y / std::max(screenPpi.y, 1));
  if (w != image.GetWidth() || h != image.GetHeight()) image.Rescale(w, h, wxIMAGE_QUALITY_NORMAL);
  dc.DrawBitmap(wxBitmap(image), 0, 0, false);
}
