// The tool palette's buttons, made from the tool table (see CToolGroups.h).
#include "ui/CToolGroups.h"

#include <array>
#include <vector>

#include "tools/CvToolKinds.h"

namespace {

constexpr int kButtonCount = 18;

// Each button's popup menu (0 for a button with a single tool) and the
// picture strip of that popup, in palette order; the buttons' tools and
// icons come from the tool table (tools/CvToolKinds.cpp).
struct ButtonMenu {
  int menuId;
  int popupPicture;
};
// clang-format off
constexpr ButtonMenu kMenus[kButtonCount] = {
    {0, 0},     {141, 563}, {130, 564},          {0, 0},     {403, 572}, {330, 568},
    {132, 565}, {410, 569}, {428, 570},          {431, 571}, {kCmdToolRect, 566}, {143, 567},
    {0, 0},     {0, 0},     {0, 0},              {0, 0},     {0, 0},     {0, 0},
};
// clang-format on

// The buttons made once from the tool table.
struct Palette {
  std::array<std::vector<int>, kButtonCount> commands;
  std::array<std::vector<int>, kButtonCount> icons;
  std::array<CToolGroup, kButtonCount> groups;

  Palette() {
    for (const CvToolKind& kind : CvToolKinds()) {
      if (kind.button < 0 || kind.button >= kButtonCount) continue;
      commands[kind.button].push_back(kind.id);
      icons[kind.button].push_back(kind.icon);
    }
    for (int button = 0; button < kButtonCount; ++button) {
      groups[button] = {commands[button], icons[button], kMenus[button].menuId, kMenus[button].popupPicture};
    }
  }
};

const Palette& ThePalette() {
  static const Palette palette;
  return palette;
}

}  // namespace

std::span<const CToolGroup> CToolGroups() { return ThePalette().groups; }

const CToolGroup* FindToolGroup(int command) {
  const CvToolKind* kind = CvFindToolKind(command);
  if (kind == nullptr || kind->button < 0 || kind->button >= kButtonCount) return nullptr;
  return &ThePalette().groups[kind->button];
}

int ToolGroupOf(int command) {
  const CToolGroup* group = FindToolGroup(command);
  return group != nullptr ? group->commands.front() : command;
}
