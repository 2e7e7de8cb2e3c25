// The main frame's colour and line-width menus: building the three colour
// grids and the width list, their status texts, and what their items do:
// the material colour and texture of the shared material, the line width
// and colour of the selection or of new lines, and the background colour
// or picture of the display-settings sheet, the new-document page or the
// active view.
//
// The toolkit's menus cannot draw their items, so the menu bar's items
// "線條色", "背景顏色" and "線條寬" (and the swatch of the tool palette)
// open the grids as popups at the mouse.
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/CCommandIds.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "core/CvMClipboard.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CColorDialogs.h"
#include "ui/CToolDialog.h"
#include "ui/CValueDialogs.h"
#include "view/CvQView.h"

namespace {

// Size in pixels of the material thumbnail made by ApplyTextureFile and ShowPickedMaterial.
constexpr int kSwatchWidth = 55;
constexpr int kSwatchHeight = 35;
// Side in pixels of the square thumbnail for the new-document page's background picture.
constexpr int kNewDocThumb = 51;

// The picture cell number of an id: 1..29 in the material grid, 1..9 in
// the others; -1 for any other id.
int CellNumber(int id) {
  constexpr int kMaterialCells = kCmdMaterialGridFirst + kCmdGridCellBase;
  constexpr int kLineCells = kCmdLineColorGridFirst + kCmdGridCellBase;
  constexpr int kBackgroundCells = kCmdBackgroundGridFirst + kCmdGridCellBase;
  if (id >= kMaterialCells + 1 && id <= kMaterialCells + 29) return id - kMaterialCells;
  if (id >= kLineCells + 1 && id <= kLineCells + 9) return id - kLineCells;
  if (id >= kBackgroundCells + 1 && id <= kBackgroundCells + 9) return id - kBackgroundCells;
  // The same number can come from any of the three grids, so callers that care which grid it was
  // must also compare the id with the grids' first ids.
  return -1;
}

// A colour cell (j, k) of a grid: the id's colour.
bool CellColour(int id, int base, uint32_t* colour) {
  // The offset is 10 * j + k, the scheme BuildColorMenus uses. Offset 47 is j 4, k 7, and 88 is
  // the last cell; 49 would be k 9, which no cell has, and is refused.
  const int offset = id - base;
  if (offset < 0 || offset > 88) return false;
  const int j = offset / 10, k = offset % 10;
  if (k > 8) return false;
  *colour = CvMenuColor(j, k);
  return true;
}

// Each handler is looked up first so that repeated calls add it only once. wxImage takes over the
// handlers, and its BMP handler is there from the start.
void EnsurePictureReaders() {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_GIF) == nullptr) wxImage::AddHandler(new wxGIFHandler);
}

// Reads a picture: 4 when it has an alpha channel of its own, 3 without
// one, 0 when it cannot be read.
int ReadPicture(const std::string& path, CvImage& out) {
  EnsurePictureReaders();
  // Keeps wxWidgets from showing its own message for an unreadable file; the 0 returned leaves the
  // report to the caller.
  wxLogNull quiet;
  wxImage image;
  const wxString name = wxString::FromUTF8(path);
  if (path.empty() || !wxFileExists(name) || !image.LoadFile(name) || !image.IsOk()) return 0;
  if (!CvWxImageToCvImage(image, out) || !out.HasPixels()) return 0;
  // ApplyTextureFile passes this value on to SetMaterial as the image's kind.
  return image.HasAlpha() ? 4 : 3;
}

// Null when there is no palette or the window is of another class, so callers test the result.
CToolDialog* Palette() { return dynamic_cast<CToolDialog*>(gAppState.mToolPalette); }

void RefreshSwatch() {
  if (CToolDialog* palette = Palette()) {
    if (CMaterialSwatch* swatch = palette->GetSwatch()) {
      swatch->Rebuild();
      swatch->Update();
    }
  }
}

// Refresh only marks the window for painting; Update paints it before the function returns. A null
// window is allowed, as a target may have no button.
void RedrawNow(wxWindow* window) {
  if (window == nullptr) return;
  window->Refresh(true);
  window->Update();
}

// The hook, when set, replaces the dialog. Otherwise the colour passed in goes to the chooser and
// is overwritten only when the user picks one; false means cancelled.
bool ChooseColor(uint32_t& colour) {
  if (CMainFrame::sChooseColor) return CMainFrame::sChooseColor(colour);
  const std::optional<uint32_t> chosen = CvWxChooseColor(colour);
  if (!chosen) return false;
  colour = *chosen;
  return true;
}

uint32_t RefOf(const wxColour& c) { return CvRgb(c.Red(), c.Green(), c.Blue()); }
wxColour ColourOf(uint32_t c) { return wxColour(CvRedOf(c), CvGreenOf(c), CvBlueOf(c)); }

}  // namespace

// The numbers are those ShowColorMenu takes: 0 material, 1 line, 2 background, 3 width. The frame
// keeps ownership, and the pointers are null until BuildColorMenus has run.
CGridMenu* CMainFrame::GetColorMenu(int which) const {
  switch (which) {
    case 0: return mMaterialMenu.get();
    case 1: return mLineMenu.get();
    case 2: return mBackgroundMenu.get();
    case 3: return mWidthMenu.get();
    default: return nullptr;
  }
}

// Builds the menus once, on first use. The three grids are filled side by side with the same 81
// colours and differ only in their base ids and in the cells after some columns.
void CMainFrame::BuildColorMenus() {
  if (mColorMenusBuilt) return;
  mMaterialMenu = std::make_unique<CColorMenu>(0);
  mLineMenu = std::make_unique<CColorMenu>(1);
  mBackgroundMenu = std::make_unique<CColorMenu>(2);
  mWidthMenu = std::make_unique<CLineWidthMenu>();
  CColorMenu* grids[3] = {mMaterialMenu.get(), mLineMenu.get(), mBackgroundMenu.get()};
  for (int j = 0; j < 9; ++j) {
    for (int k = 0; k < 9; ++k) {
      // The id encodes the cell as CellColour decodes it: j 4, k 7 gives base + 47. The last
      // argument is true for the top cell of each column but the first.
      for (CColorMenu* grid : grids) grid->AppendColorItem(grid->BaseId() + 10 * j + k, CvMenuColor(j, k), k == 0 && j > 0);
      if (k < 8) {
        for (CColorMenu* grid : grids) grid->AppendGap();
        continue;
      }
      // After the column's last cell: the picture cells.
      if (j == 2 || j == 3) {
        // Column 2 gets cells 2 and 3, column 3 gets cells 4 and 5. In all three grids these open
        // the colour dialog.
        const int first = j == 2 ? 2 : 4;
        for (CColorMenu* grid : grids) {
          grid->AppendGap();
          grid->AppendCellItem(grid->BaseId() + kCmdGridCellBase + first);
          grid->AppendCellItem(grid->BaseId() + kCmdGridCellBase + 1 + first);
        }
      } else if (j == 5 || j == 6) {
        // Cells 6 and 7 follow column 5, cells 8 and 9 column 6. They choose a picture file, which
        // a line colour has no use for, so the line grid is left out.
        const int first = j == 5 ? 6 : 8;
        for (CColorMenu* grid : {mMaterialMenu.get(), mBackgroundMenu.get()}) {
          grid->AppendGap();
          grid->AppendCellItem(grid->BaseId() + kCmdGridCellBase + first);
          grid->AppendCellItem(grid->BaseId() + kCmdGridCellBase + 1 + first);
        }
      } else if (j == 8) {
        // Only the material grid has the manga cell, set apart by five gaps after the last column.
        for (int gap = 0; gap < 5; ++gap) mMaterialMenu->AppendGap();
        mMaterialMenu->AppendCellItem(kCmdMaterialMangaCell);
      }
    }
  }
  for (CColorMenu* grid : grids) {
    // The hovered colour is stored first because ShowMenuItemHelp prints it. The captured grid
    // pointer stays valid as long as the frame keeps its menus.
    grid->mOnSelect = [this, grid](int id) {
      mHoverColor = grid->FindItem(id) != nullptr ? grid->FindItem(id)->value : 0;
      ShowMenuItemHelp(id);
    };
  }
  mWidthMenu->mOnSelect = [this](int id) { ShowMenuItemHelp(id); };
  mColorMenusBuilt = 1;
}

// Needs no earlier setup, as the menus are built here when missing. A number outside 0 to 3 opens
// nothing.
void CMainFrame::ShowColorMenu(int which, const wxPoint& screenPoint) {
  BuildColorMenus();
  if (CGridMenu* menu = GetColorMenu(which)) menu->Track(this, screenPoint);
}

// The order of the tests matters: the numbered cells and the base cells must be taken out first,
// because the wide inGrid ranges would otherwise give them a colour text.
void CMainFrame::ShowMenuItemHelp(int id) {
  if (id == 0 || id == 1) {
    SetStatusText("  ");
    return;
  }
  const int b = CellNumber(id);
  if (b >= 2 && b <= 5) return ShowCommandHelp(33463);
  if (b >= 6 && b <= 9) return ShowCommandHelp(33464);
  if (id == kCmdMaterialGridFirst + kCmdGridCellBase || id == kCmdLineColorGridFirst + kCmdGridCellBase ||
      id == kCmdBackgroundGridFirst + kCmdGridCellBase) {
    SetStatusText(" ");
    mLastHelpId = id;
    return;
  }
  // The colour cells and the first picture cells of each grid.
  const auto inGrid = [id](int first) { return id >= first && id <= first + kCmdGridCellBase + 9; };
  // String id of the grid's text, with the hovered colour's components appended below. 0 means the
  // id is in none of the grids.
  const int text = inGrid(kCmdMaterialGridFirst)     ? 33721
                   : inGrid(kCmdLineColorGridFirst)  ? 33722
                   : inGrid(kCmdBackgroundGridFirst) ? 33723
                                                     : 0;
  if (text != 0) {
    SetStatusText(CvWxLoadString(text) + wxString::Format("  R:%d  G:%d  B:%d", CvRedOf(mHoverColor),
                                                          CvGreenOf(mHoverColor), CvBlueOf(mHoverColor)));
    mLastHelpId = id;
    return;
  }
  // Ids in the span of the grids that matched nothing above get a blank text instead of a command
  // lookup.
  if (id >= kCmdMaterialGridFirst && id <= kCmdBackgroundGridFirst + kCmdGridCellBase + 10) {
    SetStatusText("  ");
    mLastHelpId = id;
    return;
  }
  ShowCommandHelp(id);
}

// ---- Commands --------------------------------------------------------------------------

bool CMainFrame::HandleColorCommand(int id) {
  const bool menuItem = id == kCmdLineColorMenu || id == kCmdBackgroundColorMenu || id == kCmdLineWidthMenu ||
                        id == kCmdMaterialColorMenu;
  const bool ranged = CIsColorGridCommand(id);
  if (!menuItem && !ranged) return false;
  CMorvexView* view = GetActiveView();
  if (view == nullptr || view->GetDocument() == nullptr || view->GetDocument()->GetDocObj() == nullptr) return true;
  // A pending error is shown to the user and cleared; a refusal is cleared without a message.
  // Either would otherwise still be set when the next command runs.
  auto report = [] {
    if (CvPending()) CvDialog::ReportAndClear();
    if (CvRefused()) CvClearError();
  };
  if (menuItem) {
    ShowColorMenu(id == kCmdMaterialColorMenu     ? 0
                  : id == kCmdLineColorMenu       ? 1
                  : id == kCmdBackgroundColorMenu ? 2
                                                  : 3,
                  ::wxGetMousePosition());
    return true;
  }
  // Line widths.
  if (id >= kCmdLineWidthFirst && id < kCmdLineWidthLast) {
    // The ids below kCmdLineWidthLast are consecutive and index kWidths directly, so the table
    // needs one entry for each of them.
    view->ApplyLineWidth(CLineWidthMenu::kWidths[id - kCmdLineWidthFirst]);
    report();
    return true;
  }
  if (id == kCmdLineWidthLast) {
    int width = 10;  // the dialog always opens on 10
    const bool ok = sAskLineWidth ? sAskLineWidth(width) : CvAskLineWidth(width);
    if (ok) {
      view->ApplyLineWidth(width);
      report();
    }
    return true;
  }
  uint32_t colour = 0;
  // The branches below combine this number with an id range, since cell 3, say, exists in every
  // grid. The material ids come first, then line, then background.
  const int b = CellNumber(id);
  // Material.
  if (CellColour(id, kCmdMaterialGridFirst, &colour)) {
    MaterialColor(colour);
    return true;
  }
  if (b >= 2 && b <= 5 && id < kCmdLineColorGridFirst) {
    colour = RefOf(mMaterialColor);
    if (ChooseColor(colour)) MaterialColor(colour);
    return true;
  }
  // Cells 6 to 9 put a picture file on the material. The hook, when set, supplies the path and the
  // transparency choice in place of the dialog.
  if (b >= 6 && b <= 9 && id < kCmdLineColorGridFirst) {
    std::string path;
    bool transparent = false;
    bool ok = false;
    if (sChooseTexture) {
      ok = sChooseTexture(path, transparent);
    } else {
      CColorFileDialog dialog(true, "bmp", "", wxFD_OPEN, CvWxLoadString(182), this);
      dialog.SetTitle(CvWxLoadString(61963));
      ok = dialog.ShowModal() == wxID_OK;
      if (ok) {
        path = dialog.GetChosenPath().utf8_string();
        transparent = dialog.IsTransparent() != 0;
      }
    }
    if (ok) {
      ApplyTextureFile(path, transparent);
      RefreshSwatch();
    }
    return true;
  }
  if (id == kCmdMaterialMangaCell) {
    // record holds the manga colours: element 0 the flag, 1 to 3 the dark colour, 4 to 6 the
    // highlight.
    double a[3], base[3], gloss = 0, opacity = 1, record[7];
    CvMClipboard& clip = CvMClipboard::Get();
    // All parameters are read, the base and manga colours are edited, and the whole set is written
    // back, so that gloss, opacity and the a values keep their state.
    clip.GetMaterialParams(&a[0], &a[1], &a[2], &base[0], &base[1], &base[2], &gloss, &opacity, record);
    CCelColorRecord manga;
    manga.mFlag = record[0];
    std::copy(record + 1, record + 4, manga.mDark);
    std::copy(record + 4, record + 7, manga.mHighlight);
    CCelColDialog dialog(this);
    // The dialog gets pointers to these locals, so they must outlive DoModal; what they hold
    // afterwards goes back to the clipboard.
    dialog.SetColorTargets(&base[0], &base[1], &base[2], &manga);
    dialog.DoModal();
    record[0] = manga.mFlag;
    std::copy(manga.mDark, manga.mDark + 3, record + 1);
    std::copy(manga.mHighlight, manga.mHighlight + 3, record + 4);
    clip.SetMaterialParams(a[0], a[1], a[2], base[0], base[1], base[2], gloss, opacity, record);
    RefreshSwatch();
    return true;
  }
  // Line colour.
  if (CellColour(id, kCmdLineColorGridFirst, &colour)) {
    view->ApplyLineColor(colour);
    report();
    return true;
  }
  if (b >= 2 && b <= 5 && id >= kCmdLineColorGridFirst && id < kCmdBackgroundGridFirst) {
    colour = RefOf(mBackgroundColor);
    if (ChooseColor(colour)) {
      view->ApplyLineColor(colour);
      report();
    }
    return true;
  }
  // Background.
  if (CellColour(id, kCmdBackgroundGridFirst, &colour)) {
    // true tells BackgroundByTarget that the colour came from a grid cell; the colour dialog's
    // branch below passes false.
    BackgroundByTarget(colour, true);
    return true;
  }
  if (b >= 2 && b <= 5 && id >= kCmdBackgroundGridFirst) {
    colour = RefOf(mBackgroundColor);
    if (ChooseColor(colour)) BackgroundByTarget(colour, false);
    return true;
  }
  if (b >= 6 && b <= 9 && id >= kCmdBackgroundGridFirst) {
    std::string path;
    bool ok = false;
    if (sChoosePicture) {
      ok = sChoosePicture(path);
    } else {
      wxFileDialog dialog(this, CvWxLoadString(61963), wxEmptyString, wxEmptyString,
                          wxString::FromUTF8(CvWxFilterToWildcard(CvWxLoadString(62047).utf8_string())),
                          wxFD_OPEN | wxFD_FILE_MUST_EXIST);
      ok = dialog.ShowModal() == wxID_OK;
      if (ok) path = dialog.GetPath().utf8_string();
    }
    // The limit counts UTF-8 bytes, not characters: 85 three-byte characters fit, 86 make 258
    // bytes and the picture is ignored without a message.
    if (ok && path.size() <= 255) PictureByTarget(path);
    return true;
  }
  // Any other id of the ranges names no item.
  return true;
}

// Gives the shared material a plain colour and remembers it as the starting colour of the next
// colour dialog. The other parameters are read first and written back with the new base colour.
void CMainFrame::MaterialColor(uint32_t colour) {
  mMaterialColor = ColourOf(colour);
  CvMClipboard& clip = CvMClipboard::Get();
  double a[3], base[3], gloss = 0, opacity = 1, record[7];
  clip.GetMaterialParams(&a[0], &a[1], &a[2], &base[0], &base[1], &base[2], &gloss, &opacity, record);
  // A plain colour: no texture and no manga colours.
  clip.SetMaterial(nullptr, 3);
  // The material takes components from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
  clip.SetMaterialParams(a[0], a[1], a[2], CvRedOf(colour) / 255.0, CvGreenOf(colour) / 255.0,
                         CvBlueOf(colour) / 255.0, gloss, opacity, nullptr);
  RefreshSwatch();
}

// Names the page and button that colour and picture choices go to while the display-settings sheet
// is open. A null page ends this, and the choices then reach the next target or the view.
void CMainFrame::SetViewSheetTarget(wxWindow* page, wxWindow* button) {
  mViewSheetPage = page;
  mViewSheetBgButton = button;
  mViewSheetOpen = page != nullptr ? 1 : 0;
}

void CMainFrame::SetNewDocTarget(wxWindow* page, wxWindow* button) {
  mNewDocBgPage = page;
  mNewDocBgButton = button;
  mNewDocBgOpen = page != nullptr ? 1 : 0;
  // The page's thumbnail lives while the page does.
  if (page == nullptr) mNewDocBgThumb.reset();
}

// Mode 0 is a plain colour, 1 a picture. The old thumbnail may show another picture, so it is
// dropped; no new one is loaded here.
void CMainFrame::SetNewDocBackground(int mode, const std::string& path) {
  mNewDocBgMode = mode;
  mNewDocBgPath = path;
  mNewDocBgThumb.reset();
}

// Exactly one target takes the colour: the open settings sheet first, then the new-document page,
// then the active view. The colour is remembered in each case, even when there is no view.
void CMainFrame::BackgroundByTarget(uint32_t colour, bool fromGrid) {
  mBackgroundColor = ColourOf(colour);
  CMorvexView* view = GetActiveView();
  if (mViewSheetOpen) {
    // The sheet applies the colour; the view's picture copy goes now, the
    // picture itself only when the colour came from the colour dialog.
    if (view != nullptr) {
      if (fromGrid) {
        view->DropBackgroundCopy();
      } else {
        view->ClearBackgroundPicture();
      }
    }
    RedrawNow(mViewSheetBgButton);
    // The grid popup was opened from the page, so the focus is handed back to it.
    if (fromGrid && mViewSheetPage != nullptr) mViewSheetPage->SetFocus();
    return;
  }
  if (mNewDocBgOpen) {
    // Back to a plain colour: path and thumbnail go together with the mode, so that no picture
    // remains behind it.
    mNewDocBgMode = 0;
    mNewDocBgPath.clear();
    mNewDocBgThumb.reset();
    RedrawNow(mNewDocBgButton);
    if (fromGrid && mNewDocBgPage != nullptr) mNewDocBgPage->SetFocus();
    return;
  }
  if (view == nullptr) return;
  view->ClearBackgroundPicture();
  view->SetBackgroundColor(colour);
}

// Here the new-document page is asked before the settings sheet, the reverse of
// BackgroundByTarget.
void CMainFrame::PictureByTarget(const std::string& path) {
  if (mNewDocBgOpen) {
    mNewDocBgMode = 1;
    mNewDocBgPath = path;
    mBackgroundColor = *wxWHITE;
    // The result is not needed: on failure the thumbnail is empty, while mode and path stay set.
    LoadTextureThumb();
    RedrawNow(mNewDocBgButton);
    return;
  }
  CMorvexView* view = GetActiveView();
  if (view == nullptr) return;
  const int loaded = view->LoadBackgroundPicture(path);
  // With the sheet open only its button is repainted. Without it, a picture that loaded is applied
  // to the view at once.
  if (mViewSheetOpen) {
    RedrawNow(mViewSheetBgButton);
  } else if (loaded) {
    view->ApplyBackgroundPicture();
  }
  // The path is kept even when the picture did not load.
  if (view->GetQView() != nullptr) view->GetQView()->SetBackgroundPicturePath(path);
}

// ---- Texture and thumbnails ---------------------------------------------------------

void CMainFrame::ApplyTextureFile(const std::string& path, bool transparent) {
  ::wxBeginBusyCursor();
  CvImage image;
  const int kind = ReadPicture(path, image);
  // An unreadable file leaves material and thumbnail as they were. The busy cursor ends before the
  // message box so that the user gets a normal pointer there.
  if (kind <= 0) {
    ::wxEndBusyCursor();
    CvDialog::StringBox(33769);
    return;
  }
  auto thumb = std::make_unique<CvBitmap>();
  CvDC dc;
  // The thumbnail is replaced only when the conversion worked; otherwise the previous one stays.
  if (CvImageToBitmap(&dc, image, kSwatchWidth, kSwatchHeight, thumb.get()) != 0) mMaterialThumb = std::move(thumb);
  CMorvexView* view = GetActiveView();
  // EndGL below runs only if BeginGL succeeded, so the two calls stay paired. Without a view the
  // material is still set.
  const bool taken = view != nullptr && view->BeginGL();
  CvMClipboard& clip = CvMClipboard::Get();
  if (transparent) {
    clip.SetMaterialAlphaFromImage(&image);
    if (CToolDialog* palette = Palette()) palette->SetOpacity(99);
  } else {
    clip.SetMaterial(&image, kind);
  }
  // The palette's sliders are synchronised after the material has changed, so that they pick up
  // the new values.
  if (CToolDialog* palette = Palette()) palette->SyncSliders();
  if (taken) view->EndGL();
  if (CvPending()) CvDialog::ReportAndClear();
  CvClearError();
  ::wxEndBusyCursor();
}

// Brings the thumbnail and the palette's sliders in line with the clipboard's current material,
// which itself is not changed.
void CMainFrame::ShowPickedMaterial() {
  CvMClipTexture texture;
  const double opacity = CvMClipboard::Get().GetMaterialTransparencyAndTexture(texture);
  CMorvexView* view = GetActiveView();
  if (view == nullptr) view = gAppState.mActiveView;
  const bool taken = view != nullptr && view->BeginGL();
  if (texture.mPixels != nullptr && texture.mWidth > 0 && texture.mHeight > 0) {
    // A borrowed view of the material's texels.
    CvImage image;
    image.mWidth = texture.mWidth;
    image.mHeight = texture.mHeight;
    image.mPixels = const_cast<uint8_t*>(texture.mPixels);
    auto thumb = std::make_unique<CvBitmap>();
    CvDC dc;
    // A see-through material shows blended by its opacity.
    const int made = opacity > 0.99
                         ? CvImageToBitmap(&dc, image, kSwatchWidth, kSwatchHeight, thumb.get())
                         : CvImageToBitmapChecker(&dc, image, kSwatchWidth, kSwatchHeight, thumb.get(), opacity);
    // The texels belong to the material, so the image must let go of them before it is destroyed
    // at the end of this block.
    image.mPixels = nullptr;
    if (made != 0) mMaterialThumb = std::move(thumb);
  } else {
    // A material without a texture has no thumbnail.
    mMaterialThumb.reset();
  }
  if (CToolDialog* palette = Palette()) palette->SyncSliders();
  if (taken) view->EndGL();
}

// Makes the thumbnail from mNewDocBgPath and returns 1, or returns 0. Without an active view it
// returns 0 and leaves the old thumbnail alone.
int CMainFrame::LoadTextureThumb() {
  CMorvexView* view = GetActiveView();
  if (view == nullptr) return 0;
  auto thumb = std::make_unique<CvBitmap>();
  CvImage image;
  CvDC dc;
  // The last three characters decide the reader: "photo.BMP" gives "bmp" after lowering. A shorter
  // path is used whole, so substr never starts out of range.
  std::string tail = mNewDocBgPath.size() >= 3 ? mNewDocBgPath.substr(mNewDocBgPath.size() - 3) : mNewDocBgPath;
  // tolower is undefined for negative values, which the bytes of a UTF-8 path can be as plain
  // char; hence the cast.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int ok = 0;
  if (tail == "bmp") {
    ok = CvLoadPictureFile(mNewDocBgPath, image, &dc, kNewDocThumb, kNewDocThumb, thumb.get());
  } else {
    int w = 0, h = 0;
    uint8_t* pixels = nullptr;
    // Every ending other than "bmp" is tried as JPEG. The image is filled in only when the reader
    // reports 1 and delivers pixels.
    if (LoadJpegToRgba(mNewDocBgPath, &w, &h, &pixels) == 1 && pixels != nullptr) {
      image.mWidth = w;
      image.mHeight = h;
      image.mPixels = pixels;
      ok = CvImageToBitmap(&dc, image, kNewDocThumb, kNewDocThumb, thumb.get());
    }
  }
  // Errors raised while reading are dropped here; the caller learns of a failure only from the
  // return value.
  CvClearError();
  if (ok != 0 && image.HasPixels() && !thumb->IsNull()) {
    mNewDocBgThumb = std::move(thumb);
    return 1;
  }
  // A failed load must not leave the previous picture's thumbnail beside the new path.
  mNewDocBgThumb.reset();
  return 0;
}
