// The main view's context menu, opened by a right click on a view that no
// tool took: clipboard commands, duplicate and delete, the display modes,
// the display settings, the background colour (its item opens the
// background grid), the hide commands and the reference plane. Its items
// are the view's commands and take their states from the active view, as
// the menu bar's do.
#include <wx/menu.h>

#include "app/CMainFrame.h"
#include "platform/wx/CvWxStrings.h"

namespace {

// Menu 296 and the title of its reference-plane popup.
constexpr int kContextMenu = 296;
constexpr int kReferenceTitle = 99001;

constexpr int kSep = 0;
constexpr int kReferencePopup = -1;

constexpr int kRows[] = {
    57635, 57634, 57637, kSep,
    32784, 32785, kSep,
    32840, 32841, 32842, 32843, 32844, 32845, 32965, kSep,
    33153, 32848, 32847, kSep,
    32849, 32953, 32850, 32851, kSep,
    kReferencePopup,
};
constexpr int kReferenceRows[] = {32898, 32899, 32900, 32901};

// The menu's own text of an item, else the text the main menus give it.
// The shortcut part is shown as text only: the menu registers no keys.
wxString ItemText(int id) {
  wxString text = CvWxLoadString(CvMenuTextId(kContextMenu, id));
  if (text.empty()) text = CvWxLoadString(CvMenuTextId(0, id));
  text.Replace("\t", "    ");
  return text;
}

bool IsCheckRow(int id) { return (id >= 32840 && id <= 32845) || id == 32965 || (id >= 32898 && id <= 32901); }

void Append(wxMenu* menu, int id) {
  if (id == kSep) {
    menu->AppendSeparator();
    return;
  }
  menu->Append(id, ItemText(id), wxEmptyString, IsCheckRow(id) ? wxITEM_CHECK : wxITEM_NORMAL);
}

}  // namespace

void CMainFrame::LoadViewContextMenu() {
  if (mViewContextMenu) return;
  auto menu = std::make_unique<wxMenu>();
  for (int id : kRows) {
    if (id != kReferencePopup) {
      Append(menu.get(), id);
      continue;
    }
    auto* reference = new wxMenu;
    for (int row : kReferenceRows) Append(reference, row);
    menu->AppendSubMenu(reference, CvWxLoadString(CvMenuTextId(kContextMenu, kReferenceTitle)));
  }
  mViewContextMenu = std::move(menu);
}

void CMainFrame::TrackViewContextMenu(const wxPoint& screenPoint) {
  LoadViewContextMenu();
  // The background item opens the background grid: complete from the
  // first time on.
  if (!mColorMenusBuilt) BuildColorMenus();
  const wxPoint client = ScreenToClient(screenPoint);
  if (sTrackContextMenu) {
    mViewContextMenu->UpdateUI(GetEventHandler());
    sTrackContextMenu(*mViewContextMenu, client);
    return;
  }
  // The toolkit asks the frame for the items' states before it shows the
  // menu; a chosen item comes back to the frame as a menu command.
  PopupMenu(mViewContextMenu.get(), client);
}
