// Writing a document with an exchange-format writer in tests: opened on a path, set up, written, closed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/CvQFile.h"
#include "support/TempFolder.h"

class CvMDocObj;

namespace testsupport {

// Writes `doc` with a `Writer` opened on `path` for writing (the file
// created); `configure` sets the writer's options first. The file is closed
// before the answer, its bytes.
template <class Writer>
std::string ExportBytes(CvMDocObj& doc, const std::filesystem::path& path,
                        const std::function<void(Writer&)>& configure = nullptr) {
  Writer file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
  if (configure) configure(file);
  file.Export(&doc);
  file.CloseFile();
  return ReadText(path);
}

}  // namespace testsupport
