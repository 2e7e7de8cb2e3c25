/*
 * Makes and removes temporary folders, writes and reads test files, and swaps TMPDIR for a while.
 * The system's temporary path follows TMPDIR, so a folder made during an override lands inside the
 * overriding one.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
  mPath = pattern;
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure there instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::filesystem::path path = mPath / name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::filesystem::path TempFolder::Write(const std::string& name, std::string_view text) const {
  const std::filesystem::path path = mPath / name;
  // The unnamed stream closes at the end of this statement, so the text is written out before the
  // path returns.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TmpdirOverride::TmpdirOverride(const std::filesystem::path& folder) {
  const char* saved = std::getenv("TMPDIR");
  // Remembered apart from the text, since an empty TMPDIR differs from an unset one.
  mHad = saved != nullptr;
  if (mHad) mSaved = saved;
  ::setenv("TMPDIR", folder.c_str(), 1);
}

TmpdirOverride::~TmpdirOverride() {
  if (mHad) {
    ::setenv("TMPDIR", mSaved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
