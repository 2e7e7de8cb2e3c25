// The constants and records of the document's interface: layer limits, the
// selection information figures, group moves kept for undo and the numeric
// transform's record.
#pragma once

#include <cstdint>

class CvMObject;
class CvMGroupObj;

inline constexpr int kCvLayerMax = 99;
inline constexpr int kCvLayerNameSize = 256;
// String of the default layer name.
inline constexpr int kCvStrLayerName = 33712;

// The figures of the selection information dialog.
struct CvMSelectionInfo {
  int32_t mKind = 0;      // 1 several objects, 2 one mesh, 3 one other object, 4 elements
  int32_t mSymmetry = 0;  // 6 one object, 8 otherwise; +1 when no vertex is on the centre plane
  int32_t mVertices = 0;
  int32_t mLines = 0;
  int32_t mPolygons = 0;
  int32_t mTriangles = 0;
  int32_t mQuads = 0;
  int32_t mMeshes = 0;
  int32_t mGroups = 0;
  int32_t mLayer = -2;  // -1 when the counted meshes differ, -2 when there is none
};

// One move of an object between groups inside a command, kept until the
// next commit so that undo and redo can move it back and forth.
struct CvMReparent {
  CvMObject* mObject = nullptr;
  CvMGroupObj* mFrom = nullptr;
  int32_t mFromIndex = 0;
  CvMGroupObj* mTo = nullptr;
  int32_t mToIndex = 0;
};

// The sixteen values the numeric transform reads of the selection and the
// precise-transform dialog edits: position, angles in degrees, size (in
// the apply: percent per axis), the selection box (minimum, maximum) and
// the length unit code.
struct CvMNumericTransform {
  double mPosition[3] = {0.0, 0.0, 0.0};
  double mAngles[3] = {0.0, 0.0, 0.0};
  double mSize[3] = {0.0, 0.0, 0.0};
  double mBox[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double mUnit = 0.0;
};
static_assert(sizeof(CvMNumericTransform) == 128);

// The nine values of the precise transform (position, angles, size) in and
// out of the record.
inline CvMNumericTransform CvNumericFromValues(const double values[9]) {
  CvMNumericTransform record;
  for (int i = 0; i < 3; ++i) {
    record.mPosition[i] = values[i];
    record.mAngles[i] = values[3 + i];
    record.mSize[i] = values[6 + i];
  }
  return record;
}
inline void CvNumericToValues(const CvMNumericTransform& record, double values[9]) {
  for (int i = 0; i < 3; ++i) {
    values[i] = record.mPosition[i];
    values[3 + i] = record.mAngles[i];
    values[6 + i] = record.mSize[i];
  }
}

// The numeric input window's apply record: move (3), rotation in radians
// (3), scale factors (3), seven values not read here, the pivot (3), the
// previous rotation in radians (3), the mode (not negative: the rotation
// turns the objects by itself; negative: it replaces the previous one).
inline constexpr int kCvTransformRecordSize = 23;
