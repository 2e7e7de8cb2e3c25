// One-page printing through the toolkit's printing framework: a picture of
// a window drawn by its owner at the printer's resolution, printed with or
// without the print dialog, or shown in the print preview.
#pragma once

#include <wx/cmndata.h>
#include <wx/print.h>

#include <functional>

class CvImage;

// Draws the page into the printer's DC, given the printer's and the
// screen's dots per inch.
using CvPageDrawer = std::function<void(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi)>;

class CvOnePagePrintout final : public wxPrintout {
 public:
  explicit CvOnePagePrintout(CvPageDrawer draw);
  bool HasPage(int page) override { return page == 1; }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override;
  bool OnPrintPage(int page) override;

 private:
  CvPageDrawer mDraw;
};

// Draws a picture at the top left of the page, as large on paper as it is
// on the screen, or smaller, keeping its shape, where the page is smaller.
void CvDrawPictureAtScreenSize(wxDC& dc, const CvImage& picture, const wxSize& printerPpi, const wxSize& screenPpi);

// The paper, orientation and margins every print and preview of the run
// uses; the page set-up dialog edits them.
wxPageSetupDialogData& CvPageSetupData();
// The page set-up dialog (File > printer set-up); tests replace it.
extern std::function<void(wxWindow* parent)> gCvPageSetup;

// The page on the printer; `ask` shows the print dialog first.
void CvPrintPage(wxWindow* parent, const CvPageDrawer& draw, bool ask);
// The page in the print preview frame, sized to fit the screen, the whole
// page shown.
void CvPreviewPage(wxWindow* parent, const CvPageDrawer& draw);
