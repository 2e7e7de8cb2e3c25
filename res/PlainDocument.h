// The plain native document the build's generators write: the version word,
// the scene's record, no views, the settings.
#pragma once

#include <cstdio>
#include <filesystem>

#include "core/CvErrorState.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"

namespace res {

constexpr int kPlainDocumentVersion = -5;

// Writes `doc` to `path`; when it cannot, says so on stderr in the name of
// `program` and answers false.
inline bool WritePlainDocument(CvMDocObj& doc, const std::filesystem::path& path, const char* program) {
  try {
    CvQFile out(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.mVersion = kPlainDocumentVersion;
    out.WriteInt(kPlainDocumentVersion);
    doc.Write(out);
    out.WriteInt(0);  // no views
    doc.WriteSettings(out);
    if (CvFailed()) throw 1;
    out.CloseFile();
  } catch (...) {
    std::fprintf(stderr, "%s: %s could not be written\n", program, path.string().c_str());
    return false;
  }
  return true;
}

}  // namespace res
