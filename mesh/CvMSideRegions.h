// Side regions: the faces that the side floods of a classification fill
// (SetFaceSide from the loops of cut faces), gathered beforehand by a caller
// that knows the faces and their neighbours by index. A region is a set of
// faces without drawn lines, joined across their lines; its border lines
// are the lines of its faces that have a face with drawn lines, or no face
// of the region, across them.
//
// While a CvMSideRegionScope is open on a mesh, a flood that starts at a
// border face gives the whole region its side at once and looks only at
// the faces across the region's border lines, as the face by face flood
// would at the end; the region's faces take their sides when the scope
// closes. A flood that would leave the known regions (a face without a
// side and without drawn lines across a border line) first gives every
// region's faces their sides and then walks face by face, as do all the
// floods after it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/CvArray.h"

class CvMFace;
class CvMLine;
class CvMMeshObj;

struct CvMSideRegions {
  // Up to two face arrays of the mesh, each with the region of every face
  // by index (-1 none).
  struct List {
    const CvArray<CvMFace*>* faces = nullptr;
    const std::vector<int>* region = nullptr;
  };
  List mLists[2];
  // Region r: a face of it, and its border lines with their faces in the
  // region, mBorder[mBorderStart[r] .. mBorderStart[r + 1]).
  std::vector<CvMFace*> mFirst;
  std::vector<std::pair<CvMFace*, CvMLine*>> mBorder;
  std::vector<int> mBorderStart{0};
  // The region of every face with a border line (floods start next to
  // drawn lines, so at those faces).
  std::unordered_map<const CvMFace*, int> mRegionOf;
  // The side each region has so far (0 none), and the side its faces carry.
  std::vector<int8_t> mSide;
  std::vector<int8_t> mWritten;

  int RegionCount() const { return static_cast<int>(mFirst.size()); }
};

// Opens the regions on `mesh` for the floods of this thread; closing gives
// the faces their regions' sides.
class CvMSideRegionScope {
 public:
  CvMSideRegionScope(const CvMMeshObj* mesh, CvMSideRegions* regions);
  ~CvMSideRegionScope();
  CvMSideRegionScope(const CvMSideRegionScope&) = delete;
  CvMSideRegionScope& operator=(const CvMSideRegionScope&) = delete;
};
