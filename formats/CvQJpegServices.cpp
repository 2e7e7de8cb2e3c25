// Numbered file names.
#include "formats/CvQJpegServices.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/CvQFile.h"

namespace {

// The longest title that still leaves room for "_dddd" in a 200-character
// name.
constexpr size_t kMaxTitleToNumber = 195;
// The largest number four digits can hold. A name such as "a_10000" would not be read back,
// because the character before its last four digits is '1', not '_'.
constexpr int kLastNumber = 9999;

std::string_view TitleOfPath(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the last dot counts: "a.b.jpg" gives "a.b", and ".jpg" gives an empty title.
std::string_view CutBeforeLastDot(std::string_view title) {
  const size_t dot = title.rfind('.');
  return dot == std::string_view::npos ? title : title.substr(0, dot);
}

// Extensions are matched as the system's folder listing matches a "*.ext"
// pattern: without regard to ASCII case.
bool EndsWithNoCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    char a = tail[i], b = ending[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

int ParseNumberedFileName(std::string_view title) {
  const size_t n = title.size();
  // Five characters is the shortest numbered title ("_0007" gives 7). The check also keeps the
  // unsigned n - 4 and n - 5 from wrapping.
  if (n < 5) return -1;
  int number = 0;
  for (size_t i = n - 4; i < n; ++i) {
    const char c = title[i];
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return title[n - 5] == '_' ? number : -1;
}

bool CanNumberFileName(std::string_view title) {
  // A numbered title passes at any length because its suffix is replaced, not lengthened. The
  // length test counts the extension too.
  return ParseNumberedFileName(CutBeforeLastDot(title)) >= 0 || title.size() <= kMaxTitleToNumber;
}

void NumberedFileBase(std::string_view title, std::string& base) {
  std::string_view rest = CutBeforeLastDot(title);
  // Just one suffix goes: "a_0001_0002.jpg" has the base "a_0001".
  if (ParseNumberedFileName(rest) >= 0) rest.remove_suffix(5);
  base.assign(rest);
}

int NextNumberedFileName(const std::filesystem::path& path, std::string& name) {
  const std::string full = path.string();
  // The title and the extension are views into `full`, which must stay alive and unchanged while
  // they are used.
  const std::string_view title = TitleOfPath(full);
  if (title.empty() || !CanNumberFileName(title)) return 1;
  const size_t dot = title.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : title.substr(dot);
  std::string base;
  NumberedFileBase(title, base);
  const size_t b = base.size();

  const std::string_view folderText = std::string_view(full).substr(0, full.size() - title.size());
  const std::string folder = folderText.empty() ? std::string(".") : std::string(folderText);
  // With no match this stays -1, so numbering starts at 0000.
  int last = -1;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view found(e->d_name);
      if (found == "." || found == "..") continue;
      // A title without an extension lets files of any extension count.
      if (!extension.empty() && !EndsWithNoCase(found, extension)) continue;
      const std::string_view stem = CutBeforeLastDot(found);
      // The exact length leaves room for "_dddd" alone. A stem that fits but holds no number
      // parses as -1 and changes nothing.
      if (stem.size() == b + 5 && stem.compare(0, b, base) == 0)
        last = std::max(last, ParseNumberedFileName(stem));
    }
    ::closedir(dir);
  }
  // Gaps are not filled: with 0000 and 0005 present the next is 0006.
  const int next = last + 1;
  if (next > kLastNumber) return 2;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%04d", next);
  name = base + suffix;
  return 0;
}

bool CanNumberFileName(const CvQFile& file) { return CanNumberFileName(TitleOfPath(file.GetFilePath())); }

void NumberedFileBase(const CvQFile& file, std::string& base) {
  NumberedFileBase(TitleOfPath(file.GetFilePath()), base);
}

// Nothing is created here, so the name is not reserved for the caller.
int NextNumberedFileName(const CvQFile& file, std::string& name) {
  return NextNumberedFileName(std::filesystem::path(file.GetFilePath()), name);
}
