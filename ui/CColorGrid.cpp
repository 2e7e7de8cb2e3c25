/*
 * Lays out, draws and tracks small popup menus of colour cells and line widths. Track measures the
 * items through Layout and opens a CGridMenuPopup, which calls back into the menu to find the item
 * under the mouse and to draw. A click closes the popup first and then sends the item's id to the
 * owner window as a menu command. Menu and popup point at each other, so Close, OnDismiss and the
 * popup's destructor each cut the links before the other side can use them. sOpen remembers the
 * open menu so that Esc can close it from anywhere.
 */
#include "ui/CColorGrid.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform/wx/CvWxStrings.h"

namespace {

// The grid colours as RRGGBB, rows k down, columns j across.
constexpr uint32_t kRows[9][9] = {
    {0xFFFFFF, 0x000000, 0x212121, 0x424242, 0x525252, 0x737373, 0xBDBDBD, 0xDEDEDE, 0xEFEFEF},
    {0x420000, 0x633100, 0x9C6300, 0x002100, 0x003131, 0x00319C, 0x000052, 0x310063, 0x630063},
    {0x730000, 0x9C3100, 0xCE9C00, 0x004200, 0x316363, 0x0031FF, 0x000073, 0x63009C, 0x63009C},
    {0xAD0000, 0xCE3100, 0xFFCE00, 0x006300, 0x006363, 0x0063FF, 0x0000AD, 0x63319C, 0xCE009C},
    {0xDE0000, 0xFF3100, 0xFFFF00, 0x008C00, 0x009C9C, 0x009CFF, 0x0000DE, 0x9C00CE, 0xFF009C},
    {0xFF0000, 0xFF6300, 0xFFFF31, 0x00EF00, 0x00CECE, 0x00CEFF, 0x3163FF, 0x9C31FF, 0xFF31CE},
    {0xFF6363, 0xFF6331, 0xFFFF63, 0x63FF63, 0x63CECE, 0x63FFFF, 0x319CFF, 0x9C63FF, 0xFF63FF},
    {0xFF9C9C, 0xFF9C63, 0xFFFF9C, 0x9CFF9C, 0x63FFCE, 0x9CFFFF, 0x63CEFF, 0x9C9CFF, 0xFF9CFF},
    {0xFFCECE, 0xFFCE9C, 0xFFFFCE, 0xCEFFCE, 0x9CFFCE, 0xCEFFFF, 0x9CCEFF, 0xCECEFF, 0xFFCEFF},
};

// Takes red in the low byte, the order CvMenuColor returns, not the RRGGBB order of kRows.
wxColour ColourOf(uint32_t bgr) { return wxColour(bgr & 255, (bgr >> 8) & 255, (bgr >> 16) & 255); }

const wxColour kFrameColour(4, 0, 0);

void Frame(wxDC& dc, const wxRect& r, const wxColour& colour) {
  dc.SetPen(wxPen(colour));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(r);
}

void Fill(wxDC& dc, const wxRect& r, const wxColour& colour) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(r);
}

// The colour-dialog picture: four colour patches.
void DrawDialogIcon(wxDC& dc, const wxRect& r) {
  Fill(dc, r, wxColour(236, 236, 236));
  const wxColour patches[4] = {wxColour(222, 0, 0), wxColour(0, 140, 0), wxColour(0, 99, 255), wxColour(255, 206, 0)};
  // Of the 6 pixels taken off, 2 go to each side and 2 between the patches: a 28 pixel picture
  // gives patches of 11, at offsets 2 and 15.
  const int w = (r.width - 6) / 2, h = (r.height - 6) / 2;
  for (int i = 0; i < 4; ++i) {
    Fill(dc, wxRect(r.x + 2 + (i % 2) * (w + 2), r.y + 2 + (i / 2) * (h + 2), w, h), patches[i]);
  }
}

// The image-file picture: a small landscape.
void DrawImageIcon(wxDC& dc, const wxRect& r) {
  Fill(dc, r, wxColour(156, 206, 255));
  const wxPoint hill[3] = {wxPoint(r.x + 2, r.GetBottom() - 1), wxPoint(r.x + r.width / 2, r.y + r.height / 3),
                           wxPoint(r.GetRight() - 1, r.GetBottom() - 1)};
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(0, 140, 0)));
  dc.DrawPolygon(3, hill);
  dc.SetBrush(wxBrush(wxColour(255, 255, 0)));
  dc.DrawCircle(r.GetRight() - 6, r.y + 6, 3);
}

}  // namespace

uint32_t CvMenuColor(int j, int k) {
  // Row k comes first in the index. Red and blue then change places: j = 5, k = 1 reads 0x00319C
  // and returns 0x9C3100. Indexes outside 0 to 8 take the nearest edge cell.
  const uint32_t rgb = kRows[std::clamp(k, 0, 8)][std::clamp(j, 0, 8)];
  return (rgb >> 16 & 255) | (rgb & 0xFF00) | (rgb & 255) << 16;
}

// ---- The menu -------------------------------------------------------------------

CGridMenu::~CGridMenu() { Close(); }

const CGridMenu::Item* CGridMenu::FindItem(int id) const {
  for (const Item& item : mItems) {
    if (item.id == id && item.kind != kSeparator) return &item;
  }
  return nullptr;
}

// Stacks items downward and moves right by the widest item of the finished column at each menu
// break; a break on the first item is ignored. One pixel is kept free on every side: nine columns
// of nine colour cells give 1 + 9 * 15 + 1 = 137 by 1 + 9 * 14 + 1 = 128.
wxSize CGridMenu::Layout() {
  int x = 1, y = 1, columnWidth = 0, height = 0;
  for (size_t i = 0; i < mItems.size(); ++i) {
    Item& item = mItems[i];
    if (item.menuBreak && i > 0) {
      x += columnWidth;
      y = 1;
      columnWidth = 0;
    }
    const wxSize size = MeasureItem(item);
    item.rect = wxRect(x, y, size.x, size.y);
    y += size.y;
    columnWidth = std::max(columnWidth, size.x);
    height = std::max(height, y);
  }
  return wxSize(x + columnWidth + 1, height + 1);
}

const CGridMenu::Item* CGridMenu::ItemAt(const wxPoint& point) const {
  for (const Item& item : mItems) {
    if (item.enabled && item.kind != kSeparator && item.rect.Contains(point)) return &item;
  }
  return nullptr;
}

void CGridMenu::SetSelected(int id) {
  if (id == mSelected) return;
  mSelected = id;
  // Leaving all items sets 0 without a call, so a listener hears only of items entered.
  if (id != 0 && mOnSelect) mOnSelect(id);
}

void CGridMenu::Track(wxWindow* owner, const wxPoint& screenPoint) {
  Close();
  mSelected = 0;
  const wxSize size = Layout();
  mPopup = new CGridMenuPopup(owner, this);
  mPopup->SetClientSize(size);
  mPopup->Position(screenPoint, wxSize(0, 0));
  mPopup->Popup();
  sOpen = this;
}

bool CGridMenu::CloseOnEscape(const wxEvent& event) {
  if (sOpen == nullptr || sOpen->mPopup == nullptr) return false;
  const wxEventType type = event.GetEventType();
  if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_DOWN) return false;
  if (static_cast<const wxKeyEvent&>(event).GetKeyCode() != WXK_ESCAPE) return false;
  sOpen->Close();
  return true;
}

// mPopup is cleared and the popup detached before Hide, so a dismissal caused by hiding finds no
// menu and does nothing. With no popup open, only sOpen is cleared.
void CGridMenu::Close() {
  if (sOpen == this) sOpen = nullptr;
  if (mPopup == nullptr) return;
  CGridMenuPopup* popup = mPopup;
  mPopup = nullptr;
  popup->Detach();
  popup->Hide();
  // The popup may be the window whose event is running.
  if (wxTheApp != nullptr) {
    wxTheApp->ScheduleForDestruction(popup);
  } else {
    delete popup;
  }
}

// ---- Colour grids ------------------------------------------------------------------

CColorMenu::CColorMenu(int grid) : mGrid(grid) {}

void CColorMenu::AppendColorItem(int id, uint32_t colour, bool menuBreak) {
  Item item;
  item.id = id;
  item.kind = kColorItem;
  item.value = colour;
  item.menuBreak = menuBreak;
  Append(item);
}

// Gaps share the id of cell number 0, by which MeasureItem makes them 3 pixels high and DrawItem
// skips them. Being disabled, they cannot be selected or clicked.
void CColorMenu::AppendGap() {
  Item item;
  item.id = BaseId() + kCmdGridCellBase;
  item.kind = kColorItem;
  item.enabled = false;
  Append(item);
}

void CColorMenu::AppendCellItem(int id) {
  Item item;
  item.id = id;
  item.kind = kColorItem;
  Append(item);
}

int CColorMenu::CellOf(int id) const {
  constexpr int kMaterialCells = kCmdMaterialGridFirst + kCmdGridCellBase;
  for (int base :
       {kMaterialCells, kCmdLineColorGridFirst + kCmdGridCellBase, kCmdBackgroundGridFirst + kCmdGridCellBase}) {
    // Cell numbers start at 1, so the gap id gives -1. The material grid has numbers up to 29, the
    // other two only up to 9.
    if (id >= base + 1 && id <= base + 29 && !(base != kMaterialCells && id > base + 9)) return id - base;
  }
  return -1;
}

wxSize CColorMenu::MeasureItem(const Item& item) const {
  const bool gap = item.id == BaseId() + kCmdGridCellBase;
  return wxSize(kCellWidth, gap ? kGapHeight : kCellHeight);
}

void CColorMenu::DrawCell(wxDC& dc, const Item& item) {
  const int b = CellOf(item.id);
  if (b < 0) {
    const wxRect cell(item.rect.x + 1, item.rect.y, item.rect.width - 2, item.rect.height);
    Fill(dc, cell, ColourOf(item.value));
    Frame(dc, cell, kFrameColour);
  } else if (b == 2 || b == 6) {
    // The picture covers two columns and two rows, 28 by 28 pixels, starting at cell 2 or 6. Its
    // rectangle is kept in a member because DrawItem frames the whole picture when one of the
    // other three cells is selected.
    wxRect& picture = b == 2 ? mDialogCell : mImageCell;
    picture = wxRect(item.rect.x + 1, item.rect.y, 2 * kCellWidth - 2, 2 * kCellHeight);
    if (b == 2) {
      DrawDialogIcon(dc, picture);
    } else {
      DrawImageIcon(dc, picture);
    }
    Frame(dc, picture, kFrameColour);
  } else if (b == 15) {
    const wxRect r(item.rect.x + 1, item.rect.y, item.rect.width - 2, item.rect.height);
    Fill(dc, wxRect(r.x, r.y, 5, r.height), wxColour(255, 170, 170));
    Fill(dc, wxRect(r.x + 5, r.y, 5, r.height), wxColour(255, 220, 220));
    Fill(dc, wxRect(r.x + 10, r.y, std::max(r.width - 10, 0), r.height), wxColour(255, 250, 250));
    Frame(dc, r, kFrameColour);
  }
  // b = 3, 4, 5, 7, 8, 9: covered by the picture of 2 or 6.
}

void CColorMenu::DrawItem(wxDC& dc, const Item& item, bool selected) {
  if (item.id == BaseId() + kCmdGridCellBase) return;  // a gap
  // OnPaint draws the selected item last, so its colour is the one left here. Picture cells carry
  // no colour and leave 0.
  mHoverColor = item.value;
  DrawCell(dc, item);
  if (!selected) return;
  const int b = CellOf(item.id);
  wxRect r(item.rect.x + 1, item.rect.y, item.rect.width - 2, item.rect.height);
  // Cells 3 to 5 and 7 to 9 draw nothing themselves and borrow the rectangle stored when cell 2 or
  // 6 was drawn, so those must be drawn before.
  if (b >= 2 && b <= 5) r = mDialogCell;
  if (b >= 6 && b <= 9) r = mImageCell;
  Frame(dc, r, kFrameColour);
  Frame(dc, r.Deflate(1), kFrameColour);
}

// ---- Line widths ---------------------------------------------------------------------

CLineWidthMenu::CLineWidthMenu() {
  for (int i = 0; i < 13; ++i) {
    Item item;
    // Ids follow the index, not the width: 6 points is at index 5 and has id kFirstId + 5.
    item.id = kFirstId + i;
    item.kind = kWidthItem;
    item.value = static_cast<uint32_t>(kWidths[i]);
    Append(item);
  }
  Item separator;
  separator.kind = kSeparator;
  separator.enabled = false;
  Append(separator);
  Item custom;
  custom.id = kCustomId;
  custom.kind = kTextItem;
  custom.text = CvWxLoadString(kCustomId);
  Append(custom);
}

wxSize CLineWidthMenu::MeasureItem(const Item& item) const {
  switch (item.kind) {
    case kSeparator: return wxSize(80, 7);
    case kTextItem: return wxSize(80, 20);
    default: return wxSize(80, 15);
  }
}

void CLineWidthMenu::BarExtent(const wxRect& item, int width, int* top, int* bottom) {
  // Bars stop at 10 pixels to fit the 15 pixel item. With the item top at 1, the middle is 8:
  // width 3 gives 7 to 10, width 24 gives 3 to 13, and width 0 gives an empty bar.
  const int t = std::min(width, 10);
  *top = (item.GetTop() + item.GetTop() + item.height) / 2 - t / 2;
  *bottom = *top + t;
}

void CLineWidthMenu::DrawItem(wxDC& dc, const Item& item, bool selected) {
  const wxColour fill = wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_MENU);
  const wxColour text = wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_MENUTEXT);
  if (item.kind == kSeparator) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
    const int y = item.rect.y + item.rect.height / 2;
    dc.DrawLine(item.rect.x + 2, y, item.rect.GetRight() - 1, y);
    return;
  }
  Fill(dc, item.rect, fill);
  dc.SetTextForeground(text);
  dc.SetTextBackground(fill);
  if (item.kind == kTextItem) {
    dc.DrawText(item.text, item.rect.x + 4, item.rect.y + 2);
    return;
  }
  const int width = static_cast<int>(item.value);
  dc.DrawText(wxString::Format("%d pt", width), item.rect.x, item.rect.y);
  int top = 0, bottom = 0;
  BarExtent(item.rect, width, &top, &bottom);
  if (bottom > top) {
    // Every bar starts after the width of "10 pt", whatever its own label, so the bars line up.
    // The second corner belongs to the rectangle, hence bottom - 1.
    const int left = item.rect.x + dc.GetTextExtent("10 pt").x + 2;
    Fill(dc, wxRect(wxPoint(left, top), wxPoint(item.rect.GetRight() - 2, bottom - 1)), text);
  }
}

// ---- The popup --------------------------------------------------------------------------

CGridMenuPopup::CGridMenuPopup(wxWindow* owner, CGridMenu* menu)
    : wxPopupTransientWindow(owner, wxBORDER_SIMPLE), mOwner(owner), mMenu(menu) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CGridMenuPopup::OnPaint, this);
  Bind(wxEVT_MOTION, &CGridMenuPopup::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CGridMenuPopup::OnLeftUp, this);
  // Keys that reach the popup itself.
  auto escape = [](wxKeyEvent& event) {
    if (!CGridMenu::CloseOnEscape(event)) event.Skip();
  };
  Bind(wxEVT_CHAR_HOOK, escape);
  Bind(wxEVT_KEY_DOWN, escape);
}

CGridMenuPopup::~CGridMenuPopup() {
  // The owner may destroy its child windows while the menu lives on; without this the menu's later
  // Close would use a destroyed popup.
  if (mMenu != nullptr && mMenu->mPopup == this) mMenu->mPopup = nullptr;
}

void CGridMenuPopup::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU)));
  dc.Clear();
  if (mMenu == nullptr) return;
  dc.SetFont(GetFont());
  // The picture cells are remembered while the items are drawn: the
  // selected item's frames go on last.
  const CGridMenu::Item* selected = nullptr;
  for (int i = 0; i < mMenu->GetItemCount(); ++i) {
    const CGridMenu::Item& item = mMenu->GetItem(i);
    if (item.id != 0 && item.id == mMenu->GetSelected() && item.enabled) {
      selected = &item;
      continue;
    }
    mMenu->DrawItem(dc, item, false);
  }
  if (selected != nullptr) mMenu->DrawItem(dc, *selected, true);
}

void CGridMenuPopup::MoveTo(const wxPoint& point) {
  if (mMenu == nullptr) return;
  const CGridMenu::Item* item = mMenu->ItemAt(point);
  const int id = item != nullptr ? item->id : 0;
  if (id == mMenu->GetSelected()) return;
  mMenu->SetSelected(id);
  Refresh(false);
}

void CGridMenuPopup::ClickAt(const wxPoint& point) {
  if (mMenu == nullptr) return;
  const CGridMenu::Item* item = mMenu->ItemAt(point);
  if (item == nullptr) return;
  // Copied to locals because Close detaches the popup and the command's handler may delete the
  // menu or its items. The event therefore goes last, with no member read after it.
  const int id = item->id;
  CGridMenu* menu = mMenu;
  wxWindow* owner = mOwner;
  menu->Close();  // this popup goes away
  wxCommandEvent command(wxEVT_MENU, id);
  command.SetEventObject(owner);
  owner->GetEventHandler()->ProcessEvent(command);
}

void CGridMenuPopup::OnMotion(wxMouseEvent& event) { MoveTo(event.GetPosition()); }

void CGridMenuPopup::OnLeftUp(wxMouseEvent& event) { ClickAt(event.GetPosition()); }

// Runs when the popup is dismissed from outside, such as by a click elsewhere. After Close has
// detached it, mMenu is null and the popup is not scheduled for destruction a second time.
void CGridMenuPopup::OnDismiss() {
  if (mMenu != nullptr && mMenu->mPopup == this) {
    if (CGridMenu::sOpen == mMenu) CGridMenu::sOpen = nullptr;
    mMenu->mPopup = nullptr;
    mMenu->SetSelected(0);
    mMenu = nullptr;
    if (wxTheApp != nullptr) wxTheApp->ScheduleForDestruction(this);
  }
}
