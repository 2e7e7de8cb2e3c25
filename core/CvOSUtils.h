// Small services between the modelling core and the operating system: file
// names, numbered frame names, the folder scan, the cursor
// pair, drawing helpers on a CvDC, the polygon region of lasso selections
// and the display kinds that colour overlays and markers.
//
// Names may come from files written on other systems, so both `\` and `/`
// count as folder separators in every name operation. The extension of a
// name is looked for in its last component only: a dot in a folder name is
// not an extension.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/CvArray.h"
#include "core/CvImage.h"
#include "core/CvMUtils.h"

class CvQImp;

// Replaces what follows the last dot of the name (a dot that starts the name
// does not count) by `extension` (given without its dot); a name without a
// dot gets "." and the extension appended.
void CvReplaceExtension(std::string& path, std::string_view extension);
// The text after the last dot, lower-cased; empty when there is none.
std::string CvGetExtensionLower(std::string_view path);
// The text with its ASCII letters in upper case.
std::string CvUpperAscii(std::string text);
// The text before the last dot; the whole path when there is none.
std::string CvStripExtension(std::string_view path);
// Removes everything up to and including the last separator; a name without
// one is left as it is.
void CvStripDirectory(std::string& path);
// Whether the parts before the last separator (each whole when it has none)
// are equal. File names on this system are case-sensitive, and so is this.
bool CvSameDirectory(std::string_view a, std::string_view b);
// Sets a path from a text; any length is accepted.
void CvCopyToPathBuffer(std::string_view text, std::filesystem::path& out);

// The number of a name: the leading decimal digits of its last component
// with the extension removed (0 when it does not start with a digit).
long long CvNumberOfName(std::string_view name);
// Whether a's number is greater than b's.
bool CvCompareNumberedNames(std::string_view a, std::string_view b);
// Sorts ascending by number; names with equal numbers keep their order.
void CvSortNumberedNames(std::vector<std::filesystem::path>& names);
void CvSortNumberedNames(std::vector<std::string>& names);

// Appends the full paths of the regular files in the folder and, breadth
// first, in all its subfolders whose extension equals `extension` (compared
// lower-cased; an empty extension takes every file). Folders that cannot be
// read are skipped; symbolic links to folders are not followed. Files come
// in the order the system lists them.
void CvFindFilesByExtension(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                            std::string_view extension);

// The arrow and the wait cursor. This base shows nothing; the user
// interface installs a pair that switches the real cursors.
class CvCursorPair {
 public:
  virtual ~CvCursorPair() = default;
  virtual void SetWait() {}
  virtual void SetArrow() {}
};

// The frame of the rectangle spanned by two points (x and y truncated) in
// the colour.
void CvFrameRect(CvDC* dc, const CvVec3& a, const CvVec3& b, CvColorRef colour);
// A line from a to b with the device context's pen (x and y truncated).
void CvDrawLine(CvDC* dc, const CvVec3& a, const CvVec3& b);

// Draws the window-pixel line a-b (x and y truncated to 16-bit integers, y
// counted from the top) through the renderer, in its 2D projection.
void CvLine2D(CvQImp& imp, const CvVec3& a, const CvVec3& b);

// Divides the colour by its largest component; (1, 1, 1) when that is below
// 0.0001.
void CvNormalizeColor(double colour[3]);
// The colour of a display kind (1 to 11) as 0x00BBGGRR; black for any other.
CvColorRef CvGetDisplayColor(int kind);
// Makes the kind's colour the renderer's current colour.
void CvSetDisplayColor(CvQImp& imp, int kind);
// For a width (taken as a 16-bit value) above 0: that line width; black for
// kind 1, white for kinds 2 and 3, the colour unchanged for others; XOR
// drawing off when solid, on otherwise. A width of 0 or less changes nothing.
void CvSetLineStyle(CvQImp& imp, int kind, bool solid, int width);

// A region filled from a polygon with the winding rule. A pixel (x, y)
// belongs to it as the platform fills polygons: the interior and the left
// and top edges count, the right and bottom edges do not, so a rectangle
// from (0, 0) to (10, 10) holds pixels 0 to 9 on both axes.
class CvRegion {
 public:
  CvRegion() = default;
  CvRegion(const CvRegion&) = delete;
  CvRegion& operator=(const CvRegion&) = delete;

  // The polygon through the points' x and y, truncated. Fewer than three
  // points make an empty region.
  void SetPolygon(const CvArray<CvVec3>& points);
  bool IsEmpty() const { return mX.empty(); }
  // Whether the pixel at x and y, truncated, lies in the region.
  bool Contains(double x, double y) const;

 private:
  std::vector<int> mX;
  std::vector<int> mY;
  int mLeft = 0;
  int mTop = 0;
  int mRight = 0;
  int mBottom = 0;
};
