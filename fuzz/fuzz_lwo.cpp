// libFuzzer target of the LightWave LWOB reader.
#include "FuzzImport.h"
#include "formats/CvQFileLWO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzimport::ImportOne<CvQFileLWO>("fuzz_lwo", data, size);
}
