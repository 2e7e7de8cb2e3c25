// libFuzzer target of the DXF reader.
#include "FuzzImport.h"
#include "formats/CvQFileDXF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzimport::ImportOne<CvQFileDXF>("fuzz_dxf", data, size);
}
