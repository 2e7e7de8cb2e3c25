// The main view's context menu, opened by a right click on a view that no
// tool took: clipboard commands, duplicate and delete, the display modes,
// the display settings, the background colour (its item opens the
// background grid), the hide commands and the reference plane. Its items
// are the view's commands and take their states from the active view, as
// the menu bar's do.
#include <wx/menu.h>

#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMenuRows.h"
#include "platform/wx/CvWxStrings.h"

namespace {

// Menu 296 and the title of its reference-plane popup.
constexpr int kContextMenu = 296;
constexpr int kReferenceTitle = 99001;

// clang-format off
const CMenuRow kRows[] = {
    MenuItem(kCmdCut), MenuItem(kCmdCopy), MenuItem(kCmdPaste), kMenuSepRow,
    MenuItem(kCmdDuplicate), MenuItem(kCmdDelete), kMenuSepRow,
    MenuItem(kCmdDisplayWire), MenuItem(kCmdDisplayPlainFaces), MenuItem(kCmdDisplayMeshFaces),
    MenuItem(kCmdDisplaySurfaceWire), MenuItem(kCmdDisplaySurface), MenuItem(kCmdDisplayFacets),
    MenuItem(kCmdDisplayManga), kMenuSepRow,
    MenuItem(kCmdCelSettings), MenuItem(kCmdDisplaySettings), MenuItem(kCmdBackgroundColorMenu), kMenuSepRow,
    MenuItem(kCmdHideSelected), MenuItem(kCmdHidePointsAndLines), MenuItem(kCmdHideMirror), MenuItem(kCmdUnhideAll),
    kMenuSepRow,
    MenuPopup(kReferenceTitle), MenuItem(kCmdPlaneBottom), MenuItem(kCmdPlaneRight), MenuItem(kCmdPlaneLeft),
    MenuItem(kCmdPlaneScreen), kMenuEndRow,
};
// clang-format on

// The menu's own text of an item, else the text the main menus give it.
// The shortcut part is shown as text only: the menu registers no keys.
wxString ItemText(int id) {
  wxString text = CvWxLoadString(CvMenuTextId(kContextMenu, id));
  if (text.empty()) text = CvMenuTextWithShortcut(id);
  text.Replace("\t", "    ");
  return text;
}

const CMenuLook kContextLook = {
    ItemText,
    CmdIsCheckItem,
    [](int title) { return CvWxLoadString(CvMenuTextId(kContextMenu, title)); },
};

}  // namespace

void CMainFrame::LoadViewContextMenu() {
  if (mViewContextMenu) return;
  auto menu = std::make_unique<wxMenu>();
  AddMenuRows(kRows, kContextLook, menu.get());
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
