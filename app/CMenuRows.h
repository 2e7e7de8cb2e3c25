#pragma once
// Menus built from rows, for the menu bars (CMainFrameMenus.cpp) and the
// main view's context menu (CMainFrameContext.cpp): one walk makes the items,
// separators and popups of both.

#include <wx/menu.h>

#include <functional>
#include <span>

// A row: kMenuPopup opens a popup (its title's number in `title`),
// kMenuEnd closes it, kMenuSep is a separator, any other kind is a command
// id.
struct CMenuRow {
  int kind;
  int title;
};
constexpr int kMenuPopup = -1;
constexpr int kMenuEnd = -2;
constexpr int kMenuSep = -3;

constexpr CMenuRow MenuPopup(int title) { return {kMenuPopup, title}; }
constexpr CMenuRow MenuItem(int id) { return {id, 0}; }
constexpr CMenuRow kMenuEndRow = {kMenuEnd, 0};
constexpr CMenuRow kMenuSepRow = {kMenuSep, 0};

// What a menu makes of its rows: an item's text and whether it carries a
// check mark, a popup's title.
struct CMenuLook {
  std::function<wxString(int id)> itemText;
  std::function<bool(int id)> isCheck;
  std::function<wxString(int title)> popupTitle;
};

// The main menus' text of command `id` with its shortcut after a tab.
wxString CvMenuTextWithShortcut(int id);

// Walks `rows`: items and separators go into the innermost open popup, or
// into `top` when none is open; a closed popup goes into the popup around
// it, or into `top`, or, without a `top`, to `addTop` (a menu of the bar).
void AddMenuRows(std::span<const CMenuRow> rows, const CMenuLook& look, wxMenu* top,
                 const std::function<void(wxMenu* menu, const wxString& title)>& addTop = {});
