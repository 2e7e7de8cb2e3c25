// Reading a body template's feature list into a bone object.
#include "formats/CvQFileFeature.h"

#include <new>

#include "anim/CvMBoneObj.h"
#include "core/CvQFile.h"

std::filesystem::path CvFeatureFileFor(const std::filesystem::path& document) {
  std::filesystem::path p = document;
  // Only the last extension is swapped, so "a.b.doc" gives "a.b.qzf"; a name without one gains it.
  p.replace_extension(".qzf");
  return p;
}

int CvReadFeatureFile(const std::filesystem::path& path, CvMBoneObj* bone) {
  if (bone == nullptr) return kCvFeatureFileMissing;
  std::error_code ec;
  // With the error_code a failed lookup answers false instead of throwing, which matters as this
  // test stands outside the try; a directory counts as missing too.
  if (!std::filesystem::is_regular_file(path, ec)) return kCvFeatureFileMissing;
  try {
    CvQFile file(path, CvQFile::kModeRead | CvQFile::kShareDenyWrite);
    return bone->ReadFeatureList(file) ? kCvFeatureFileWhole : kCvFeatureFileDamaged;
  } catch (const CvFileError&) {
    return kCvFeatureFileMissing;
  } catch (const std::bad_alloc&) {
    return kCvFeatureFileMissing;
  }
}
