#include "ui/CToolGroups.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kSelect[] = {33446};
constexpr int kSelectIcons[] = {145};
constexpr int kRotate[] = {32871, 32873};
constexpr int kRotateIcons[] = {170, 171};
constexpr int kSoft[] = {32859, 32860, 32861, 32863};
constexpr int kSoftIcons[] = {159, 160, 161, 162};
constexpr int kVertexRotate[] = {62100};
constexpr int kVertexRotateIcons[] = {438};
constexpr int kScale[] = {33120, 33121};
constexpr int kScaleIcons[] = {440, 441};
constexpr int kLasso[] = {33447, 33100, 32958, 33383};
constexpr int kLassoIcons[] = {175, 425, 333, 555};
constexpr int kProject[] = {32868, 32869, 32870};
constexpr int kProjectIcons[] = {168, 169, 148};
constexpr int kCut[] = {33448, 33094};
constexpr int kCutIcons[] = {153, 409};
constexpr int kLift[] = {429, 430};
constexpr int kLiftIcons[] = {442, 443};
constexpr int kMatch[] = {432, 433};
constexpr int kMatchIcons[] = {444, 445};
constexpr int kPlane[] = {131, 32864, 32865, 32867};
constexpr int kPlaneIcons[] = {166, 164, 167, 165};
constexpr int kSolid[] = {32874, 32875, 32876, 32877, 32878, 32879, 32880, 32881};
constexpr int kSolidIcons[] = {151, 154, 173, 149, 152, 155, 174, 150};
constexpr int kHand[] = {33449};
constexpr int kHandIcons[] = {158};
constexpr int kZoom[] = {33450};
constexpr int kZoomIcons[] = {172};
constexpr int kPick[] = {33451};
constexpr int kPickIcons[] = {157};
constexpr int kPaint[] = {33452};
constexpr int kPaintIcons[] = {146};
constexpr int kOutline[] = {32882};
constexpr int kOutlineIcons[] = {334};
constexpr int kFollow[] = {32883};
constexpr int kFollowIcons[] = {335};

const std::array<CToolGroup, 18> kGroups = {{
    {kSelect, kSelectIcons, 0, 0},
    {kRotate, kRotateIcons, 141, 563},
    {kSoft, kSoftIcons, 130, 564},
    {kVertexRotate, kVertexRotateIcons, 0, 0},
    {kScale, kScaleIcons, 403, 572},
    {kLasso, kLassoIcons, 330, 568},
    {kProject, kProjectIcons, 132, 565},
    {kCut, kCutIcons, 410, 569},
    {kLift, kLiftIcons, 428, 570},
    {kMatch, kMatchIcons, 431, 571},
    {kPlane, kPlaneIcons, 131, 566},
    {kSolid, kSolidIcons, 143, 567},
    {kHand, kHandIcons, 0, 0},
    {kZoom, kZoomIcons, 0, 0},
    {kPick, kPickIcons, 0, 0},
    {kPaint, kPaintIcons, 0, 0},
    {kOutline, kOutlineIcons, 0, 0},
    {kFollow, kFollowIcons, 0, 0},
}};

}  // namespace

std::span<const CToolGroup> CToolGroups() { return kGroups; }

const CToolGroup* FindToolGroup(int command) {
  for (const CToolGroup& group : kGroups) {
    if (std::find(group.commands.begin(), group.commands.end(), command) != group.commands.end()) return &group;
  }
  return nullptr;
}

int ToolGroupOf(int command) {
  const CToolGroup* group = FindToolGroup(command);
  return group != nullptr ? group->commands.front() : command;
}

int ToolPopupPicture(int menuId) {
  switch (menuId) {
    case 130: return 564;
    case 131: return 566;
    case 132: return 565;
    case 141: return 563;
    case 330: return 568;
    case 403: return 572;
    case 410: return 569;
    case 428: return 570;
    case 431: return 571;
    default: return 567;
  }
}
