// libFuzzer target of the QVK text model reader.
#include "FuzzImport.h"
#include "formats/CvQFileQVK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzimport::ImportOne<CvQFileQVK>("fuzz_qvk", data, size);
}
