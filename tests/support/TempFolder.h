// A temporary folder for the files a test writes, and reading a file back whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh folder in the system's temporary folder, made when the object is
// and removed with all it holds when it ends. A folder that cannot be made
// throws, which fails the test that wanted it.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "morvex-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return mPath / name; }
  // Writes a file into the folder; answers its path.
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::filesystem::path Write(const std::string& name, std::string_view text) const;

 private:
  std::filesystem::path mPath;
};

// Points TMPDIR (the program's temporary folder) at `folder` while the
// object lives; the value before, or its absence, comes back when it goes.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::filesystem::path& folder);
  ~TmpdirOverride();
  TmpdirOverride(const TmpdirOverride&) = delete;
  TmpdirOverride& operator=(const TmpdirOverride&) = delete;

 private:
  std::string mSaved;
  bool mHad = false;
};

// The bytes of a file, none when it cannot be read; as `char` where the
// test compares them with text it wrote.
template <class Byte = uint8_t>
std::vector<Byte> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<Byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The same as text.
std::string ReadText(const std::filesystem::path& path);

}  // namespace testsupport
