// libFuzzer target of the body template's feature list: any byte string is
// read into a bone object's feature row, which must stay within its
// capacity and hold only kinds 1..109, each found again through its entry
// in the kind table.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "formats/CvQFileFeature.h"

namespace {

std::filesystem::path gFolder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzzqzfXXXXXX";
  if (!mkdtemp(dir)) std::abort();
  gFolder = dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = gFolder / "body.qzf";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  CvMBoneObj bone;
  bone.ResetFeatures();
  // Twice, as the wizard reads two lists into one row.
  for (int pass = 0; pass < 2; ++pass) {
    const int result = CvReadFeatureFile(path, &bone);
    if (result != kCvFeatureFileWhole && result != kCvFeatureFileDamaged) std::abort();
  }
  const int count = bone.mFeatureCount[0];
  if (count < 0 || count > kCvFeaturePoints) std::abort();
  for (int i = 0; i < count; ++i) {
    const int kind = bone.mFeatureKind[0][i];
    if (kind < 1 || kind >= kCvFeatureKindLimit) std::abort();
    const int latest = bone.mFeatureOfKind[0][kind];
    if (latest < i || latest >= count || bone.mFeatureKind[0][latest] != kind) std::abort();
  }
  return 0;
}
