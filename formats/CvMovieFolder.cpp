#include "formats/CvMovieFolder.h"

#include <cctype>
#include <system_error>

#include "core/CvOSUtils.h"
#include "formats/CvGifEncoder.h"

int MovieCodeOfErrno(int e) { return e == ENOMEM ? kMovieNoMemory : GifCodeOfErrno(e); }

std::vector<std::filesystem::path> CvListMovieFrames(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 4) continue;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".png") continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    out.push_back(it->path());
  }
  CvSortNumberedNames(out);
  return out;
}

int CvMovieThreads(int wanted) {
  if (wanted > 0) return wanted;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
