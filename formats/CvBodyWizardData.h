// What the body-generation wizard knows without a window: its seven pages
// and the Next and Back rules between them, the template lists read from a
// folder's "index.txt", the names of the feature points, the height field,
// the export file name, the preview's wheel steps and the picture fit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Pages

// The wizard's own editing tool and the two navigation tools of its icon
// panels.
constexpr int kBodyToolWizard = 61968;
constexpr int kBodyToolHand = 33449;
constexpr int kBodyToolMagnify = 33450;
constexpr int kBodyToolZoom = 33471;

constexpr int kBodyPageCount = 7;

struct CvBodyPage {
  int resource;   // the page dialog's resource id
  int bodyMode;   // the scene's body mode while the page is shown
  const char* title;
};

// Page 0 (image) to page 6 (done).
const CvBodyPage& CvBodyPageAt(int page);
// The page index of a page resource; -1 for another id.
int CvBodyPageOfResource(int resource);

// What a press of Next or Back does on a page. The view checks `guard`
// first (a refusal keeps the page), then hides and shows the page dialogs,
// runs `step` and moves to `to`.
enum class CvBodyGuard { kNone, kImagePictures, kFeaturesDone, kLeaveFeatures, kConfirmLeave };
enum class CvBodyStep {
  kNone,
  kEnterTypePage,
  kLoadFigure,
  kEnterTrace2Page,
  kEnterHairPage,
  kBuildFinalFigure,
  kTransfer,
  kReturnToImagePage,
  kReturnToFeaturePoints,
  kReturnToTrace1Page,
  kReturnToTrace2Page,
  kReturnToHairPage,
};

struct CvBodyMove {
  int from;
  CvBodyGuard guard;
  int hide;        // page resource hidden, 0 none
  int show;        // page resource shown, 0 none
  int backButton;  // 1 show the Back button, -1 hide it, 0 leave it
  int tool;        // wizard tool after the move, -1 keeps it
  CvBodyStep step;
  int to;          // new page; -1 the wizard ends (the transfer)
  int nextCaption; // string id of the Next caption after the move, 0 leaves it
  int nextWidth;   // width of the Next button after the move, 0 leaves it
};

// The row of Next (or Back) for a page; null on a page without one (Back
// on page 0).
const CvBodyMove* CvBodyNextMove(int page);
const CvBodyMove* CvBodyBackMove(int page);

// ---------------------------------------------------------------------------
// Template lists

// The section a body list is read from: for character type 0 "男", 1 "女",
// 2 "插圖", with the prefix "稍微" (types 0, 1) or "童顏" (type 2) when
// `flag` is set. The hair list reads the empty section.
std::string CvBodySectionName(int characterType, bool flag);

struct CvBodyTemplateList {
  std::vector<std::filesystem::path> paths;  // full paths of ".qzs" templates
  std::vector<std::string> labels;           // the combo-box texts
  // Entries skipped because their template file does not exist.
  std::vector<std::string> skipped;
};

// Reads `folder`/index.txt into the list. A header line starts with '*'
// and matches when its text is a leading part of `section` ("*" alone
// matches every section). Entry lines of a matching section come in pairs,
// a template name (without folder and extension) and the text shown; the
// alternation runs on across headers. `skipEmptyLines` drops empty lines
// (the refill); otherwise an empty line counts as an entry line. An entry
// whose template does not resolve to a file is left out with its text and
// noted in `skipped`. False when there is no index file (the list is then
// left as it was).
bool CvReadBodyTemplateIndex(const std::filesystem::path& folder, const std::string& section,
                             bool skipEmptyLines, CvBodyTemplateList& list);

// The sample picture (".qzp") and the feature list (".qzf") of a template.
std::filesystem::path CvBodySamplePicturePath(const std::filesystem::path& templatePath);
std::filesystem::path CvBodyFeatureListPath(const std::filesystem::path& templatePath);

// ---------------------------------------------------------------------------
// Feature points

// The string id of a feature id's name; 0 for an id without a name.
int CvFeatureNameId(int featureId);
// The name itself; empty for an id without a name.
std::string CvFeatureName(int featureId);
// Every feature id that has a name, in table order (62 of them).
std::vector<int> CvNamedFeatureIds();

// ---------------------------------------------------------------------------
// Small rules

// The height field's text read as centimetres (as atof reads it) and held
// to 10-3000.
double CvBodyHeightFromText(const std::string& text);
// "<title without a trailing .qzs>.<ext>".
std::string CvBodyExportFileName(const std::string& title, const std::string& ext);
// The preview's new scale for a wheel turn (delta < 0 towards the user).
double CvPreviewWheelScale(double scale, int delta, double distMin);
// The rectangle a pw x ph picture takes in a cw x ch control, aspect kept
// and centred: left, top, right, bottom.
struct CvPictRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
CvPictRect CvFitPictureRect(int pw, int ph, int cw, int ch);
// A packed point: x in the high 16 bits, y in the low 16 (signed).
inline int CvPackPoint(int x, int y) {
  return static_cast<int>((static_cast<unsigned>(x) << 16) | (static_cast<unsigned>(y) & 0xFFFFu));
}
// The first of the n screen points nearest (|dx| + |dy|) to (x, y), when
// within 5 pixels; else -1.
int CvNearestScreenPoint(const int* xs, const int* ys, int n, int x, int y);
