// libFuzzer target of the profile file: any byte string is read as the
// profile, written back and read again, which must give the same text (what
// the reader kept survives the writer). The same bytes, put as a value, must
// come back unchanged through a written file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/CvProfile.h"

namespace {

std::filesystem::path gFolder;

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzzprofileXXXXXX";
  if (!mkdtemp(dir)) std::abort();
  gFolder = dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path first = gFolder / "first.conf";
  const std::filesystem::path second = gFolder / "second.conf";
  WriteFile(first, bytes);
  std::string text;
  {
    CvFileProfile profile(first);
    text = profile.Format();
    profile.GetInt("Morvex5", "Version", 0);
    profile.GetString("Morvex5", "mLiftValue", "");
  }
  WriteFile(second, text);
  {
    CvFileProfile again(second);
    if (again.Format() != text) std::abort();
  }

  // The bytes as a value of a fresh profile.
  std::filesystem::remove(second);
  {
    CvFileProfile profile(second);
    profile.PutString("Morvex5", "mValue", bytes);
    if (!profile.Flush()) std::abort();
  }
  {
    CvFileProfile back(second);
    if (back.GetString("Morvex5", "mValue", "\x01missing") != bytes) std::abort();
  }
  return 0;
}
