// The table of the program's tools: for each tool command what kind of tool
// it is to the tool driver (whether it works on elements, makes objects,
// only navigates, what an animated scene forbids of it, the primitive it
// builds) and where the tool palette shows it (its button and icon). The
// driver (tools/CvQTrackDriver.cpp), the tool palette's groups
// (ui/CToolGroups.cpp) and the main frame's tool letters all read it.
#pragma once

#include <cstdint>
#include <span>

#include "tools/CvQTrackFactory.h"
#include "tools/CvToolIds.h"

// What a tool is to the driver, one bit each.
enum CvToolTrait : uint16_t {
  // The objects are deselected before it starts: it works on the elements.
  kToolElements = 1 << 0,
  // It builds a primitive; afterwards the current tool returns to object
  // selection.
  kToolPrimitive = 1 << 1,
  // Its primitive is built mirrored: only in a symmetric scene.
  kToolMirrored = 1 << 2,
  // It makes objects on the current layer, which must be usable.
  kToolMakesObjects = 1 << 3,
  // With Ctrl it copies what it moves, and so makes objects too.
  kToolCopiesWithCtrl = 1 << 4,
  // It only moves the camera: the scene needs no redraw of its own.
  kToolNavigates = 1 << 5,
  // A right drag starts it perpendicular to the reference plane.
  kToolRightDrag = 1 << 6,
  // It runs between the clicks of a kept point-matching or connecting tool
  // without ending it.
  kToolPassesKept = 1 << 7,
};

// What an animated scene forbids of a tool (CvMDocObj::
// IsEditRestrictedByAnimation): nothing, making or deleting (class 0),
// shaping (class 1), or shaping unless bone lengths are kept.
enum class CvToolEdit : uint8_t { kFree, kMakes, kShapes, kShapesUnlessBones };

struct CvToolKind {
  int id;
  uint16_t traits;
  CvToolEdit edit;
  // The class of a primitive tool's drag; kCount for the others.
  CvToolClass primitive;
  // The tool palette's button that holds it (0-17; -1 for a tool the
  // palette does not show) and its icon there ("tool/<icon>").
  int button;
  int icon;
};

// Every tool, in the palette's order (a button's alternatives in the order
// of its popup).
std::span<const CvToolKind> CvToolKinds();
// The kind of tool `id`, or null for a command that is no tool.
const CvToolKind* CvFindToolKind(int id);
// Whether tool `id` has every bit of `traits` (false for a command that is
// no tool).
bool CvToolHas(int id, uint16_t traits);
// What an animated scene forbids of tool `id` (kFree for a command that is
// no tool).
CvToolEdit CvToolEditOf(int id);
