// The main frame's owner-drawn popup menus: the three grids of 81 colours
// (material, line and background) with their colour-dialog, image-file and
// manga-colour cells, and the list of line widths. A menu is a list of
// items laid out in columns; shown, it is a small popup window that draws
// the items itself, reports the item under the mouse and sends the chosen
// item's id to its owner as a menu command.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/popupwin.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/CCommandIds.h"

class wxDC;
class CGridMenuPopup;

// The colour of cell (column j, row k) of the grids, j and k 0 to 8
// (0x00BBGGRR).
uint32_t CvMenuColor(int j, int k);

class CGridMenu {
 public:
  enum Kind : uint8_t { kColorItem, kWidthItem, kSeparator, kTextItem };
  struct Item {
    int id = 0;
    Kind kind = kColorItem;
    uint32_t value = 0;  // the cell's colour, or the width in points
    bool menuBreak = false;
    bool enabled = true;
    wxString text;
    wxRect rect;  // place in the popup, set by Layout
  };

  virtual ~CGridMenu();
  CGridMenu(const CGridMenu&) = delete;
  CGridMenu& operator=(const CGridMenu&) = delete;

  int GetItemCount() const { return static_cast<int>(mItems.size()); }
  const Item& GetItem(int index) const { return mItems[index]; }
  const Item* FindItem(int id) const;
  // Places the items (columns start at items with a menu break) and
  // answers the size of the whole menu.
  wxSize Layout();
  // The enabled item at a point of the popup (null: none).
  const Item* ItemAt(const wxPoint& point) const;
  // The item under the mouse (0: none).
  int GetSelected() const { return mSelected; }

  // Item size and drawing, as the menu's owner-drawn items do.
  virtual wxSize MeasureItem(const Item& item) const = 0;
  // `selected`: the item is the one under the mouse.
  virtual void DrawItem(wxDC& dc, const Item& item, bool selected) = 0;

  // Shows the menu at a screen point; a chosen item goes to `owner` as a
  // menu command with its id. The open popup (null when closed).
  void Track(wxWindow* owner, const wxPoint& screenPoint);
  CGridMenuPopup* GetPopup() const { return mPopup; }
  void Close();
  // Esc closes the open menu, wherever the key went (the popup takes no
  // keyboard focus of its own): true when `event` was that key and a menu
  // was closed.
  static bool CloseOnEscape(const wxEvent& event);

  // Called with the id of the item the mouse comes to (status texts).
  std::function<void(int id)> mOnSelect;

 protected:
  CGridMenu() = default;
  void Append(const Item& item) { mItems.push_back(item); }

 private:
  friend class CGridMenuPopup;
  void SetSelected(int id);
  std::vector<Item> mItems;
  int mSelected = 0;
  CGridMenuPopup* mPopup = nullptr;
  // The menu whose popup is open (one at a time).
  static inline CGridMenu* sOpen = nullptr;
};

// One of the three colour grids. Grid 0 material (ids from
// kCmdMaterialGridFirst), 1 line colour (kCmdLineColorGridFirst), 2
// background (kCmdBackgroundGridFirst).
class CColorMenu : public CGridMenu {
 public:
  explicit CColorMenu(int grid);
  int GetGrid() const { return mGrid; }
  int BaseId() const { return kCmdMaterialGridFirst + kCmdGridStride * mGrid; }

  // A colour cell, a gap between cells (disabled, draws nothing) and one
  // item of a picture cell (colour dialog, image file, manga colours).
  void AppendColorItem(int id, uint32_t colour, bool menuBreak);
  void AppendGap();
  void AppendCellItem(int id);
  // The picture cell number of an id (past its grid's first id +
  // kCmdGridCellBase), or -1 for a colour cell.
  int CellOf(int id) const;

  // The colour of the last item drawn or selected.
  uint32_t GetHoverColor() const { return mHoverColor; }

  wxSize MeasureItem(const Item& item) const override;
  void DrawItem(wxDC& dc, const Item& item, bool selected) override;

  static constexpr int kCellWidth = 15;
  static constexpr int kCellHeight = 14;
  static constexpr int kGapHeight = 3;

 private:
  void DrawCell(wxDC& dc, const Item& item);
  int mGrid;
  uint32_t mHoverColor = 0;
  wxRect mDialogCell;
  wxRect mImageCell;
};

// The line widths 0 to 24 points and the custom-width item.
class CLineWidthMenu : public CGridMenu {
 public:
  CLineWidthMenu();
  static constexpr int kWidths[13] = {0, 1, 2, 3, 4, 6, 8, 10, 12, 14, 16, 20, 24};
  static constexpr int kFirstId = kCmdLineWidthFirst;
  static constexpr int kCustomId = kCmdLineWidthLast;

  wxSize MeasureItem(const Item& item) const override;
  void DrawItem(wxDC& dc, const Item& item, bool selected) override;
  // The top and bottom of the bar of a width in an item rectangle
  // (bottom == top: no bar).
  static void BarExtent(const wxRect& item, int width, int* top, int* bottom);
};

// The popup window of a shown menu.
class CGridMenuPopup : public wxPopupTransientWindow {
 public:
  CGridMenuPopup(wxWindow* owner, CGridMenu* menu);
  ~CGridMenuPopup() override;
  // What the mouse does, at a point of the popup.
  void MoveTo(const wxPoint& point);
  void ClickAt(const wxPoint& point);
  void Detach() { mMenu = nullptr; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnDismiss() override;
  wxWindow* mOwner;
  CGridMenu* mMenu;
};
