#include "ui/CToolGroups.h"
#include "app/CCommandIds.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kSelect[] = {kCmdToolSelect};
constexpr int kSelectIcons[] = {145};
constexpr int kRotate[] = {kCmdToolRotate, kCmdToolRotateAtPoint};
constexpr int kRotateIcons[] = {170, 171};
constexpr int kSoft[] = {kCmdToolRegionSmall, kCmdToolRegionMedium, kCmdToolRegionLarge, kCmdToolRegionHard};
constexpr int kSoftIcons[] = {159, 160, 161, 162};
constexpr int kVertexRotate[] = {kCmdToolVertexRotate};
constexpr int kVertexRotateIcons[] = {438};
constexpr int kScale[] = {kCmdToolScale, kCmdToolScaleAxes};
constexpr int kScaleIcons[] = {440, 441};
constexpr int kLasso[] = {kCmdToolLasso, kCmdToolFence, kCmdToolMagicWand, kCmdToolStroke};
constexpr int kLassoIcons[] = {175, 425, 333, 555};
constexpr int kProject[] = {kCmdToolPolyline, kCmdToolRectProject, kCmdToolCircleProject};
constexpr int kProjectIcons[] = {168, 169, 148};
constexpr int kCut[] = {kCmdToolScissors, kCmdToolKnife};
constexpr int kCutIcons[] = {153, 409};
constexpr int kLift[] = {kCmdToolExtrude, kCmdToolExtend};
constexpr int kLiftIcons[] = {442, 443};
constexpr int kMatch[] = {kCmdToolMatchPos, kCmdToolConnect};
constexpr int kMatchIcons[] = {444, 445};
constexpr int kPlane[] = {kCmdToolRect, kCmdToolCircle, kCmdToolSymRect, kCmdToolSymCircle};
constexpr int kPlaneIcons[] = {166, 164, 167, 165};
constexpr int kSolid[] = {kCmdToolCube,    kCmdToolCylinder,    kCmdToolSphere,    kCmdToolCone,
                          kCmdToolSymCube, kCmdToolSymCylinder, kCmdToolSymSphere, kCmdToolSymCone};
constexpr int kSolidIcons[] = {151, 154, 173, 149, 152, 155, 174, 150};
constexpr int kHand[] = {kCmdToolHand};
constexpr int kHandIcons[] = {158};
constexpr int kZoom[] = {kCmdToolMagnify};
constexpr int kZoomIcons[] = {172};
constexpr int kPick[] = {kCmdToolEyedropper};
constexpr int kPickIcons[] = {157};
constexpr int kPaint[] = {kCmdToolPaint};
constexpr int kPaintIcons[] = {146};
constexpr int kOutline[] = {kCmdMangaOutlineShown};
constexpr int kOutlineIcons[] = {334};
constexpr int kFollow[] = {kCmdToolManga};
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
    {kPlane, kPlaneIcons, kCmdToolRect, 566},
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
    case kCmdToolRect: return 566;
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
