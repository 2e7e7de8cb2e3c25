/*
 * Keeps the wizard's rules as constant tables and small functions that hold no state between
 * calls. A page index picks a row of the Next or the Back table, and that row names the check, the
 * dialogs to swap, the step and the page that follows. The template reader turns an index file
 * into paths with their labels, and the sample picture and feature list of a template are found by
 * swapping the path's extension. The remaining functions are plain calculations for names, height,
 * zoom, fit and point picking.
 */
#include "formats/CvBodyWizardData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/CvStrings.h"

namespace {

// Resources of the pages and the strings the moves use.
constexpr int kImagePage = 368, kTypePage = 375, kPointPage = 376, kTrace1Page = 377, kTrace2Page = 378,
              kHairPage = 459, kDonePage = 379;
constexpr int kStrNextCaption = 62045;
constexpr int kStrStandardCaption = 62046;

// The row number is the page index, but the mode is a value of its own: the hair page at index 5
// has mode 7 and the done page at index 6 has mode 6.
const CvBodyPage kPages[kBodyPageCount] = {
    {kImagePage, 1, "導入素材圖像"},       {kTypePage, 2, "角色類型設置"},
    {kPointPage, 3, "輸入特徵點"},         {kTrace1Page, 4, "描出輪廓（第一步）"},
    {kTrace2Page, 5, "描出輪廓（第二步）"}, {kHairPage, 7, "背後頭髮圖像和身高設置"},
    {kDonePage, 6, "完成"},
};

using G = CvBodyGuard;
using S = CvBodyStep;

// Rows are fetched by position, so they must stay in page order with `from` equal to the row
// number.
const CvBodyMove kNext[kBodyPageCount] = {
    {0, G::kImagePictures, kImagePage, kTypePage, 1, -1, S::kEnterTypePage, 1, 0, 0},
    {1, G::kNone, kTypePage, kPointPage, 0, kBodyToolWizard, S::kLoadFigure, 2, 0, 0},
    {2, G::kFeaturesDone, kPointPage, kTrace1Page, 0, kBodyToolWizard, S::kNone, 3, 0, 0},
    {3, G::kNone, kTrace1Page, kTrace2Page, 0, kBodyToolWizard, S::kEnterTrace2Page, 4, 0, 0},
    {4, G::kNone, kTrace2Page, kHairPage, 0, -1, S::kEnterHairPage, 5, 0, 0},
    {5, G::kNone, kHairPage, kDonePage, 0, 0, S::kBuildFinalFigure, 6, kStrStandardCaption, 98},
    {6, G::kConfirmLeave, 0, 0, 0, -1, S::kTransfer, -1, 0, 0},
};

// Row 0 is a placeholder that keeps row numbers equal to page indexes; CvBodyBackMove answers null
// for page 0. Row 6 sets the Next caption and width because row 5 of kNext changed both.
const CvBodyMove kBack[kBodyPageCount] = {
    {0, G::kNone, 0, 0, 0, -1, S::kNone, 0, 0, 0},
    {1, G::kNone, kTypePage, kImagePage, -1, -1, S::kReturnToImagePage, 0, 0, 0},
    {2, G::kLeaveFeatures, kPointPage, kTypePage, 0, -1, S::kNone, 1, 0, 0},
    {3, G::kNone, kTrace1Page, kPointPage, 0, -1, S::kReturnToFeaturePoints, 2, 0, 0},
    {4, G::kNone, kTrace2Page, kTrace1Page, 0, -1, S::kReturnToTrace1Page, 3, 0, 0},
    {5, G::kNone, kHairPage, kTrace2Page, 0, -1, S::kReturnToTrace2Page, 4, 0, 0},
    {6, G::kNone, kDonePage, kHairPage, 0, -1, S::kReturnToHairPage, 5, kStrNextCaption, 85},
};

struct NameRange {
  int firstId, lastId, firstString;
};
// String ids run in step with feature ids inside a range only. Feature 82 lies in 80-87 and gets
// 62121 + 82 - 80 = 62123.
const NameRange kNames[] = {
    {1, 36, 61985},   {50, 53, 62021},  {60, 63, 62025},  {70, 73, 62029},
    {74, 75, 62033},  {80, 87, 62121},  {90, 91, 62035},  {100, 101, 62037},
};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const CvBodyPage& CvBodyPageAt(int page) { return kPages[std::clamp(page, 0, kBodyPageCount - 1)]; }

int CvBodyPageOfResource(int resource) {
  for (int i = 0; i < kBodyPageCount; ++i)
    if (kPages[i].resource == resource) return i;
  return -1;
}

const CvBodyMove* CvBodyNextMove(int page) {
  if (page < 0 || page >= kBodyPageCount) return nullptr;
  return &kNext[page];
}

const CvBodyMove* CvBodyBackMove(int page) {
  if (page <= 0 || page >= kBodyPageCount) return nullptr;
  return &kBack[page];
}

std::string CvBodySectionName(int characterType, bool flag) {
  static const int kWords[3] = {61983, 61984, 62111};
  const int type = std::clamp(characterType, 0, 2);
  std::string name;
  if (flag) name = CvLoadString(type == 2 ? 62112 : 61982);
  name += CvLoadString(kWords[type]);
  return name;
}

bool CvReadBodyTemplateIndex(const std::filesystem::path& folder, const std::string& section, bool skipEmptyLines,
                             CvBodyTemplateList& list) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen((folder / "index.txt").c_str(), "r"), &std::fclose);
  if (!file) return false;
  char buffer[256];
  bool matching = false;
  bool nameLine = true;
  bool keep = true;  // whether the pending name's template exists
  while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
    size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') buffer[--n] = '\0';
    if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';  // files edited elsewhere
    if (n == 0 && skipEmptyLines) continue;
    if (buffer[0] == '*') {
      const std::string header(buffer + 1);
      // Only the header's own length is compared, so a short header matches longer section names,
      // and an empty one matches them all.
      matching = header.size() <= section.size() && section.compare(0, header.size(), header) == 0;
      continue;
    }
    if (!matching) continue;
    if (nameLine) {
      // A name is a plain file name: nothing of a folder is taken from it.
      const std::filesystem::path name = std::filesystem::path(buffer).filename();
      // The extension is appended, not replaced, so a name with a dot keeps its whole text: "a.b"
      // becomes "a.b.qzs".
      const std::filesystem::path path = folder / (name.string() + ".qzs");
      std::error_code ec;
      keep = !name.empty() && std::filesystem::is_regular_file(path, ec);
      if (keep)
        list.paths.push_back(path);
      else
        list.skipped.push_back(buffer);
    } else if (keep) {
      // `keep` still holds the verdict on the name line before, so a label is stored only when its
      // path was, which keeps both lists in step.
      list.labels.emplace_back(buffer);
    }
    nameLine = !nameLine;
  }
  return true;
}

std::filesystem::path CvBodySamplePicturePath(const std::filesystem::path& templatePath) {
  return std::filesystem::path(templatePath).replace_extension("qzp");
}

std::filesystem::path CvBodyFeatureListPath(const std::filesystem::path& templatePath) {
  return std::filesystem::path(templatePath).replace_extension("qzf");
}

int CvFeatureNameId(int featureId) {
  for (const NameRange& r : kNames)
    if (featureId >= r.firstId && featureId <= r.lastId) return r.firstString + featureId - r.firstId;
  return 0;
}

std::string CvFeatureName(int featureId) {
  const int id = CvFeatureNameId(featureId);
  if (id == 0) return {};
  const char* text = CvLoadString(id);
  return text != nullptr ? text : "";
}

std::vector<int> CvNamedFeatureIds() {
  std::vector<int> ids;
  for (const NameRange& r : kNames)
    for (int id = r.firstId; id <= r.lastId; ++id) ids.push_back(id);
  return ids;
}

double CvBodyHeightFromText(const std::string& text) {
  const double height = std::atof(text.substr(0, 32).c_str());
  // The negated test also catches NaN, which would pass a plain "less than 10" check. Text without
  // a number reads as 0 and gives 10.
  if (!(height >= 10.0)) return 10.0;
  return std::min(height, 3000.0);
}

std::string CvBodyExportFileName(const std::string& title, const std::string& ext) {
  std::string base = title;
  if (base.size() >= 4 && Lower(base.substr(base.size() - 4)) == ".qzs") base.resize(base.size() - 4);
  return base + "." + ext;
}

double CvPreviewWheelScale(double s, int delta, double k) {
  if (s > 0.5) {
    // Just above 0.5 a step down is a fixed 0.1, whatever k is, so 0.55 goes to 0.45 and on into
    // the range of 0.05 steps. A delta of 0 counts as a step up.
    if (s < 0.61)
      s = delta < 0 ? s - 0.1 : s + 0.005 * k;
    else
      s = delta < 0 ? s - 0.005 * k : s + 0.005 * k;
  } else {
    s = delta < 0 ? s - 0.05 : s + 0.05;
  }
  // The upper end grows with k: for k = 20 the large step is 0.1 and the limit 1.5.
  return std::clamp(s, 0.001, 0.5 + 0.05 * k);
}

CvPictRect CvFitPictureRect(int pw, int ph, int cw, int ch) {
  CvPictRect r{0, 0, cw, ch};
  if (pw <= 0 || ph <= 0 || cw <= 0) return r;
  const double control = static_cast<double>(ch) / cw;
  const double picture = static_cast<double>(ph) / pw;
  if (control > picture) {
    const int h = static_cast<int>(cw * picture);
    const int d = (ch - h) / 2;
    // Both edges move by the same whole number. A 200 x 100 picture in a 100 x 100 control gets h
    // = 50 and d = 25, so it spans 25 to 75; an odd remainder leaves the rectangle one pixel
    // larger.
    r.top += d;
    r.bottom -= d;
  } else {
    const int w = static_cast<int>(ch / picture);
    const int d = (cw - w) / 2;
    r.left += d;
    r.right -= d;
  }
  return r;
}

int CvNearestScreenPoint(const int* xs, const int* ys, int n, int x, int y) {
  int best = -1;
  int bestD = 0;
  for (int i = 0; i < n; ++i) {
    const int d = std::abs(x - xs[i]) + std::abs(y - ys[i]);
    // The strict comparison keeps the earlier point on a tie.
    if (best < 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best >= 0 && bestD <= 5 ? best : -1;
}
