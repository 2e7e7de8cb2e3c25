// The table of the program's tools (see CvToolKinds.h).
#include "tools/CvToolKinds.h"

namespace {

constexpr uint16_t Elements = kToolElements;
// Carries no kToolElements bit, so a primitive tool does not ask for the objects to be deselected
// before it starts.
constexpr uint16_t Primitive = kToolPrimitive | kToolMakesObjects;
// Holds both bits of Primitive and adds kToolMirrored, so a test for kToolPrimitive matches plain
// and mirrored primitives alike. Code that must tell them apart has to test kToolMirrored.
constexpr uint16_t Mirrored = kToolPrimitive | kToolMirrored | kToolMakesObjects;
// Cutting works on elements yet leaves new objects behind, so these tools have both bits: 1 | 8 =
// 9.
constexpr uint16_t Cuts = kToolElements | kToolMakesObjects;
// The primitives use this value too, although they make objects: the table puts no animation limit
// on them.
constexpr CvToolEdit Free = CvToolEdit::kFree;
constexpr CvToolEdit Makes = CvToolEdit::kMakes;
constexpr CvToolEdit Shapes = CvToolEdit::kShapes;
constexpr CvToolEdit Region = CvToolEdit::kShapesUnlessBones;
// The count value stands for no class. Compare with it before using the primitive field to choose
// a drag class.
constexpr CvToolClass None = CvToolClass::kCount;

// clang-format off
const CvToolKind kTools[] = {
    // Object selection and move.
    {kCmdToolSelect, kToolCopiesWithCtrl | kToolRightDrag, Free, None, 0, 145},
    // Rotation.
    {kCmdToolRotate, kToolCopiesWithCtrl, Free, None, 1, 170},
    {kCmdToolRotateAtPoint, kToolCopiesWithCtrl, Free, None, 1, 171},
    // Soft region moves.
    {kCmdToolRegionSmall, Elements | kToolRightDrag, Region, None, 2, 159},
    {kCmdToolRegionMedium, Elements | kToolRightDrag, Region, None, 2, 160},
    {kCmdToolRegionLarge, Elements | kToolRightDrag, Region, None, 2, 161},
    {kCmdToolRegionHard, Elements | kToolRightDrag, Region, None, 2, 162},
    {kCmdToolVertexRotate, Elements, Region, None, 3, 438},
    {kCmdToolScale, Elements, Shapes, None, 4, 440},
    {kCmdToolScaleAxes, Elements, Shapes, None, 4, 441},
    // Region selections.
    {kCmdToolLasso, Elements, Region, None, 5, 175},
    {kCmdToolFence, Elements, Region, None, 5, 425},
    {kCmdToolMagicWand, Elements, Free, None, 5, 333},
    {kCmdToolStroke, Elements, Free, None, 5, 555},
    // Projection cuts.
    {kCmdToolPolyline, Cuts, Makes, None, 6, 168},
    {kCmdToolRectProject, Cuts, Makes, None, 6, 169},
    {kCmdToolCircleProject, Cuts, Makes, None, 6, 148},
    // Line cuts.
    {kCmdToolScissors, Cuts | kToolRightDrag, Makes, None, 7, 153},
    {kCmdToolKnife, Cuts, Makes, None, 7, 409},
    // Extrusion.
    {kCmdToolExtrude, Elements | kToolRightDrag, Makes, None, 8, 442},
    {kCmdToolExtend, Elements | kToolRightDrag, Makes, None, 8, 443},
    // Point matching and connecting.
    {kCmdToolMatchPos, 0, Free, None, 9, 444},
    {kCmdToolConnect, Elements, Makes, None, 9, 445},
    // Plane primitives.
    {kCmdToolRect, Primitive, Free, CvToolClass::kRect, 10, 166},
    {kCmdToolCircle, Primitive, Free, CvToolClass::kCircle, 10, 164},
    {kCmdToolSymRect, Mirrored, Free, CvToolClass::kSymRect, 10, 167},
    {kCmdToolSymCircle, Mirrored, Free, CvToolClass::kSymCircle, 10, 165},
    // Solid primitives.
    {kCmdToolCube, Primitive, Free, CvToolClass::kCube, 11, 151},
    {kCmdToolCylinder, Primitive, Free, CvToolClass::kCylinder, 11, 154},
    {kCmdToolSphere, Primitive, Free, CvToolClass::kSphere, 11, 173},
    {kCmdToolCone, Primitive, Free, CvToolClass::kCone, 11, 149},
    {kCmdToolSymCube, Mirrored, Free, CvToolClass::kSymCube, 11, 152},
    {kCmdToolSymCylinder, Mirrored, Free, CvToolClass::kSymCylinder, 11, 155},
    {kCmdToolSymSphere, Mirrored, Free, CvToolClass::kSymSphere, 11, 174},
    {kCmdToolSymCone, Mirrored, Free, CvToolClass::kSymCone, 11, 150},
    // Camera and paint.
    {kCmdToolHand, kToolNavigates | kToolPassesKept, Free, None, 12, 158},
    {kCmdToolMagnify, kToolPassesKept, Free, None, 13, 172},
    {kCmdToolEyedropper, 0, Free, None, 14, 157},
    {kCmdToolPaint, kToolPassesKept, Free, None, 15, 146},
    // The manga outline switch: a button of the palette, no tool.
    {kCmdMangaOutlineShown, 0, Free, None, 16, 334},
    {kCmdToolManga, Elements, Free, None, 17, 335},
    // Tools the held keys and buttons choose, and the older scale and
    // extrude ids, which build no tool.
    {kCmdToolOrbit, kToolNavigates, Free, None, -1, 0},
    {kCmdToolZoom, kToolNavigates, Free, None, -1, 0},
    {kCmdToolOldScale, 0, Shapes, None, -1, 0},
    {kCmdToolOldExtrude, 0, Shapes, None, -1, 0},
};
// clang-format on

}  // namespace

// A view of the constant table, not a copy, so it stays valid for the whole run. It also holds
// rows with button -1, which code that fills the palette has to skip.
std::span<const CvToolKind> CvToolKinds() { return kTools; }

// A linear search in which the first match wins, so an id must appear in one row only. The pointer
// leads into the constant table and must not be freed.
const CvToolKind* CvFindToolKind(int id) {
  // Iterating by reference matters here: the address returned has to be that of the table row, not
  // of a loop copy that dies with the loop.
  for (const CvToolKind& kind : kTools) {
    if (kind.id == id) return &kind;
  }
  return nullptr;
}

bool CvToolHas(int id, uint16_t traits) {
  const CvToolKind* kind = CvFindToolKind(id);
  // Comparing with traits itself demands all the bits, not just one. A knife has 9; asked for
  // kToolElements | kToolRightDrag, which is 65, it gives 9 & 65 = 1 and so false. With traits 0
  // the answer is true for each id in the table.
  return kind != nullptr && (kind->traits & traits) == traits;
}

CvToolEdit CvToolEditOf(int id) {
  const CvToolKind* kind = CvFindToolKind(id);
  // An unknown id gives the same answer as an unrestricted tool. Use CvFindToolKind where the
  // difference matters.
  return kind != nullptr ? kind->edit : CvToolEdit::kFree;
}
