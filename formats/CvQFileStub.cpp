// The stub export.
#include "formats/CvQFileStub.h"

void CvQFileStub::Export(CvMDocObj*) {
  WriteInt(4);
  FlushBuffer();
}
