// libFuzzer target of the single-instance messages: any byte string is read
// as a message from another instance. What is accepted must be "raise" or a
// bounded list of absolute paths of existing regular files, and must be
// what the message writer makes of that list.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wx/CvSingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  CvSingleInstance::Files files;
  std::string why;
  if (!CvSingleInstance::ParseMessage(message, files, why)) {
    if (why.empty() || !files.empty()) std::abort();
    return 0;
  }
  if (files.size() > CvSingleInstance::kMaxFiles) std::abort();
  for (const auto& f : files) {
    struct stat st {};
    if (!f.is_absolute() || ::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
  }
  // An accepted message is exactly what the writer makes of its list.
  if (CvSingleInstance::BuildMessage(files) != message) std::abort();
  return 0;
}
