// libFuzzer target of the Wavefront OBJ reader.
#include "FuzzImport.h"
#include "formats/CvQFileOBJ.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzimport::ImportOne<CvQFileOBJ>("fuzz_obj", data, size);
}
