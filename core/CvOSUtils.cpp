/*
 * Handles file names as plain text, scans folders, draws simple overlays and tests pixels against
 * a polygon. The name functions build on two searches, for the last separator and for the
 * extension dot, so they agree on where a name splits. Sorting and comparing share one number
 * parser, and the folder scan matches extensions through the same lower-casing as the extension
 * getter. Screen coordinates pass through a single truncation before they reach a device context,
 * the renderer or the region. A region must be given its polygon before it can contain a pixel.
 */
#include "core/CvOSUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <system_error>

#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the last separator, or npos.
size_t LastSeparator(std::string_view s) {
  // Counting i down from size to 1 and reading s[i - 1] keeps the unsigned index from wrapping
  // below zero; an empty text skips the loop.
  for (size_t i = s.size(); i > 0; --i) {
    if (IsSeparator(s[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// Index of the dot that starts the extension of the last component, or npos.
// A dot that starts the component (".profile") is not one.
size_t ExtensionDot(std::string_view s) {
  const size_t sep = LastSeparator(s);
  const size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  const size_t dot = s.rfind('.');
  // One comparison covers two cases: in "a.b/c" the dot at 1 lies before the component start at 4,
  // and in ".profile" the dot sits on the start itself at 0.
  if (dot == std::string_view::npos || dot <= start) return std::string_view::npos;
  return dot;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

int Truncate(double v) {
  // Coordinates far outside any screen are held to a range that cannot
  // overflow the region's integer arithmetic.
  constexpr double kLimit = 1 << 27;
  // NaN is the one value unequal to itself. It must be caught here because clamp would let it
  // through and converting it to int is undefined.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

template <typename Name>
void SortByNumber(std::vector<Name>& names, std::string_view (*view)(const Name&)) {
  // Each number is parsed once up front and paired with its index, so the sort moves small keys
  // instead of names. The stable sort on the number alone keeps equal numbers in their given
  // order, and since each index occurs once, no name is moved from twice.
  std::vector<std::pair<long long, size_t>> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys[i] = {CvNumberOfName(view(names[i])), i};
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Name> sorted;
  sorted.reserve(names.size());
  for (const auto& key : keys) sorted.push_back(std::move(names[key.second]));
  names = std::move(sorted);
}

std::string_view ViewOfString(const std::string& s) { return s; }
std::string_view ViewOfPath(const std::filesystem::path& p) { return p.native(); }

}  // namespace

// ---------------------------------------------------------------------------
// Names

void CvReplaceExtension(std::string& path, std::string_view extension) {
  // Extension must not view into path, because path is edited before extension is read.
  const size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) {
    path += '.';
  } else {
    path.erase(dot + 1);
  }
  path += extension;
}

std::string CvGetExtensionLower(std::string_view path) {
  const size_t dot = ExtensionDot(path);
  // A name ending in a dot also yields an empty text, so the result does not tell "a." from "a".
  if (dot == std::string_view::npos) return {};
  return Lower(path.substr(dot + 1));
}

std::string CvUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string CvStripExtension(std::string_view path) {
  const size_t dot = ExtensionDot(path);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

void CvStripDirectory(std::string& path) {
  const size_t sep = LastSeparator(path);
  if (sep != std::string::npos) path.erase(0, sep + 1);
}

bool CvSameDirectory(std::string_view a, std::string_view b) {
  const size_t sa = LastSeparator(a);
  const size_t sb = LastSeparator(b);
  // A name without a separator is compared whole, so "shots" and "shots/a.png" count as the same
  // directory.
  const std::string_view da = sa == std::string_view::npos ? a : a.substr(0, sa);
  const std::string_view db = sb == std::string_view::npos ? b : b.substr(0, sb);
  return da == db;
}

void CvCopyToPathBuffer(std::string_view text, std::filesystem::path& out) { out = std::filesystem::path(text); }

long long CvNumberOfName(std::string_view name) {
  // For "shots/0012.png" the extension goes first, then the folder, leaving "0012" and the number
  // 12. In "12-3" the dash ends the digits, which also gives 12.
  const size_t dot = ExtensionDot(name);
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  const size_t sep = LastSeparator(name);
  if (sep != std::string_view::npos) name = name.substr(sep + 1);
  long long number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    // The limit leaves room for a digit of 9, so the multiplication cannot overflow. Once the
    // number is held at LLONG_MAX it stays above the limit, and further digits leave it there.
    number = number > (LLONG_MAX - 9) / 10 ? LLONG_MAX : number * 10 + (c - '0');
  }
  return number;
}

// Greater-than makes this a descending order when used as a sort predicate, the opposite of
// CvSortNumberedNames.
bool CvCompareNumberedNames(std::string_view a, std::string_view b) { return CvNumberOfName(a) > CvNumberOfName(b); }

void CvSortNumberedNames(std::vector<std::filesystem::path>& names) { SortByNumber(names, &ViewOfPath); }

void CvSortNumberedNames(std::vector<std::string>& names) { SortByNumber(names, &ViewOfString); }

void CvFindFilesByExtension(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                            std::string_view extension) {
  namespace fs = std::filesystem;
  const std::string wanted = Lower(extension);
  // Taking folders from the front and adding subfolders at the back gives the breadth-first order
  // without recursion.
  std::deque<fs::path> work{folder};
  while (!work.empty()) {
    const fs::path entry = std::move(work.front());
    work.pop_front();
    std::error_code ec;
    fs::directory_iterator it(entry, ec);
    if (ec) continue;  // a folder that cannot be read is skipped
    // If advancing fails, the iterator becomes the end iterator, so the scan of this folder stops
    // quietly and the files already found are kept.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      const fs::path path = entry / it->path().filename();
      std::error_code statError;
      // The entry's own status is read without following a link; a followed status would make a
      // link to a folder look like a folder and queue it.
      const fs::file_status own = it->symlink_status(statError);
      if (statError) continue;
      if (fs::is_directory(own)) {
        work.push_back(path);
        continue;
      }
      // A link is followed only to see whether it names a regular file; a
      // link to a folder is not entered, so cycles cannot form.
      const fs::file_status target = fs::is_symlink(own) ? it->status(statError) : own;
      if (statError || !fs::is_regular_file(target)) continue;
      if (wanted.empty() || CvGetExtensionLower(path.native()) == wanted) out.push_back(path);
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing helpers and display kinds

void CvFrameRect(CvDC* dc, const CvVec3& a, const CvVec3& b, CvColorRef colour) {
  if (dc == nullptr) return;
  const int ax = Truncate(a.x);
  const int ay = Truncate(a.y);
  const int bx = Truncate(b.x);
  const int by = Truncate(b.y);
  // Sorting the coordinates lets a and b be opposite corners in either order, as when a selection
  // is dragged up or left.
  dc->FrameRect(CvRect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)}, colour);
}

void CvDrawLine(CvDC* dc, const CvVec3& a, const CvVec3& b) {
  if (dc == nullptr) return;
  dc->MoveTo(Truncate(a.x), Truncate(a.y));
  dc->LineTo(Truncate(b.x), Truncate(b.y));
}

void CvLine2D(CvQImp& imp, const CvVec3& a, const CvVec3& b) {
  const int16_t line[4] = {static_cast<int16_t>(Truncate(a.x)), static_cast<int16_t>(Truncate(a.y)),
                           static_cast<int16_t>(Truncate(b.x)), static_cast<int16_t>(Truncate(b.y))};
  imp.DrawLines2D(2, line, true);
}

void CvNormalizeColor(double colour[3]) {
  const double largest = std::max({colour[0], colour[1], colour[2]});
  // Testing before dividing avoids a division by zero, and black turns white. Otherwise the ratios
  // are kept: (0.2, 0.4, 0.1) becomes (0.5, 1, 0.25).
  if (largest < 0.0001) {
    colour[0] = colour[1] = colour[2] = 1.0;
    return;
  }
  for (int i = 0; i < 3; ++i) colour[i] /= largest;
}

CvColorRef CvGetDisplayColor(int kind) {
  const CvPrefs* prefs = gGlobals.mPrefs;
  auto pref = [prefs](const CvPrefsColor CvPrefsData::*field) {
    // Without preferences the configurable kinds fall back to black.
    if (prefs == nullptr) return CvRgb(0, 0, 0);
    const CvPrefsColor& c = prefs->*field;
    return CvRgb(c.red, c.green, c.blue);
  };
  switch (kind) {
    case 1:
    case 2: return pref(&CvPrefsData::mColSelect);
    case 3: return CvRgb(0, 0, 0);
    case 4: return CvRgb(0, 0, 233);
    case 5: return CvRgb(233, 0, 0);
    case 6: return pref(&CvPrefsData::mColBone);
    case 7: return pref(&CvPrefsData::mColBoneCyl);
    case 8: return CvRgb(233, 38, 38);
    case 9: return CvRgb(38, 233, 38);
    case 10: return CvRgb(38, 38, 233);
    case 11: return CvRgb(38, 38, 38);
    default: return CvRgb(0, 0, 0);
  }
}

void CvSetDisplayColor(CvQImp& imp, int kind) {
  const CvColorRef c = CvGetDisplayColor(kind);
  imp.SetColor(CvRedOf(c) / 255.0f, CvGreenOf(c) / 255.0f, CvBlueOf(c) / 255.0f);
}

void CvSetLineStyle(CvQImp& imp, int kind, bool solid, int width) {
  // Narrowing comes before the test, so a width of 65536 becomes 0 and changes nothing.
  const auto w = static_cast<int16_t>(width);
  if (w <= 0) return;
  imp.LineWidth(w);
  if (kind == 1) {
    imp.SetColor(0, 0, 0);
  } else if (kind == 2 || kind == 3) {
    imp.SetColor(1, 1, 1);
  }
  imp.SetXorMode(!solid);
}

// ---------------------------------------------------------------------------
// Polygon region

void CvRegion::SetPolygon(const CvArray<CvVec3>& points) {
  mX.clear();
  mY.clear();
  // The old bounds stay behind on this return, which is why Contains asks for an empty mX before
  // it reads them.
  if (points.mCount < 3) return;
  mX.reserve(static_cast<size_t>(points.mCount));
  mY.reserve(static_cast<size_t>(points.mCount));
  for (const CvVec3& p : points) {
    mX.push_back(Truncate(p.x));
    mY.push_back(Truncate(p.y));
  }
  mLeft = *std::min_element(mX.begin(), mX.end());
  mRight = *std::max_element(mX.begin(), mX.end());
  mTop = *std::min_element(mY.begin(), mY.end());
  mBottom = *std::max_element(mY.begin(), mY.end());
}

bool CvRegion::Contains(double x, double y) const {
  if (mX.empty()) return false;
  const int px = Truncate(x);
  const int py = Truncate(y);
  // The half-open bounds follow the same edge rule as the winding test below and reject distant
  // pixels before the walk over the edges.
  if (px < mLeft || px >= mRight || py < mTop || py >= mBottom) return false;
  // Winding number of the pixel's corner point: an edge counts when it
  // crosses the scan line y = py on the half-open span [min y, max y) and
  // passes strictly right of px. So top and left edges are inside, bottom
  // and right edges outside, exactly in integer arithmetic.
  int winding = 0;
  const size_t n = mX.size();
  // Starting j at the last point adds the closing edge, so the polygon need not repeat its first
  // point.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const int64_t x1 = mX[j];
    const int64_t y1 = mY[j];
    const int64_t x2 = mX[i];
    const int64_t y2 = mY[i];
    // An edge with both ends on the same side of the scan line is skipped, horizontal ones
    // included. The half-open span also stops a corner shared by two edges from being counted
    // twice.
    if ((y1 <= py) == (y2 <= py)) continue;
    // The sign tells on which side of the edge the pixel lies, and zero means the edge passes
    // exactly through it. For the square (0, 0), (10, 0), (10, 10), (0, 10) and pixel (5, 5), the
    // right edge gives 50 going down and counts; the left edge gives 50 going up and does not, so
    // the winding is 1. Coordinates are held to 2^27, so each product stays within 2^56 and fits
    // 64 bits.
    const int64_t cross = (x2 - x1) * (py - y1) - (px - x1) * (y2 - y1);
    if (y2 > y1) {
      if (cross > 0) ++winding;
    } else {
      if (cross < 0) --winding;
    }
  }
  // Nonzero rather than odd keeps a part that a lasso circles twice in the same direction inside
  // the region.
  return winding != 0;
}
