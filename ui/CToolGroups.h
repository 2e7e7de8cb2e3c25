// The tool palette's buttons: the alternatives that share one button, their
// icons (both from the tool table, tools/CvToolKinds.h) and the popup menu
// that lists them. The main frame finds a group's button by the group's
// first command (the button's control id).
#pragma once

#include <span>

// One button of the tool palette: its alternatives in popup order, one icon
// per alternative, the id of the menu that lists them (0 for a button with
// a single tool) and the picture strip of that popup.
struct CToolGroup {
  std::span<const int> commands;
  std::span<const int> icons;
  int menuId;
  int popupPicture;
};

// The eighteen buttons in palette order.
std::span<const CToolGroup> CToolGroups();

// The first command of the group that holds `command` (itself when no
// group holds it).
int ToolGroupOf(int command);

// The group that holds `command`, or nullptr.
const CToolGroup* FindToolGroup(int command);
