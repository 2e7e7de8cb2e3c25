/*
 * Builds nested wxMenu trees from a flat list of rows, using a stack of the popups still open, and
 * makes item texts with their shortcuts.
 */
#include "app/CMenuRows.h"

#include <utility>
#include <vector>

#include "app/CCommandTable.h"
#include "platform/wx/CvWxStrings.h"

wxString CvMenuTextWithShortcut(int id) {
  wxString text = CvWxLoadString(CvMenuTextId(0, id));
  if (const char* keys = CmdShortcut(id)) text += wxString("\t") + keys;
  return text;
}

void AddMenuRows(std::span<const CMenuRow> rows, const CMenuLook& look, wxMenu* top,
                 const std::function<void(wxMenu* menu, const wxString& title)>& addTop) {
  // Each open popup waits here with its title number, because it is attached only at its end row.
  std::vector<std::pair<wxMenu*, int>> stack;
  for (const CMenuRow& row : rows) {
    if (row.kind == kMenuPopup) {
      stack.emplace_back(new wxMenu, row.title);
      continue;
    }
    if (row.kind == kMenuEnd) {
      auto [menu, title] = stack.back();
      // Popped before the parent is looked up, so that back() is then the enclosing popup; each
      // end row needs an open popup.
      stack.pop_back();
      const wxString text = look.popupTitle(title);
      if (!stack.empty()) {
        stack.back().first->AppendSubMenu(menu, text);
      } else if (top != nullptr) {
        top->AppendSubMenu(menu, text);
      } else {
        addTop(menu, text);
      }
      continue;
    }
    // With a null `top`, items and separators must lie inside a popup.
    wxMenu* menu = stack.empty() ? top : stack.back().first;
    if (row.kind == kMenuSep) {
      menu->AppendSeparator();
      continue;
    }
    menu->Append(row.kind, look.itemText(row.kind), wxEmptyString, look.isCheck(row.kind) ? wxITEM_CHECK : wxITEM_NORMAL);
  }
}
