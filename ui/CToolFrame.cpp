#include "ui/CToolFrame.h"

CToolFrame::~CToolFrame() {
  if (sMain == this) sMain = nullptr;
}
