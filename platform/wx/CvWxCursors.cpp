#include "platform/wx/CvWxCursors.h"

#include <wx/cursor.h>
#include <wx/utils.h>

void CvWxCursorPair::SetWait() {
  ::wxSetCursor(*wxHOURGLASS_CURSOR);
  mWaiting = true;
}

void CvWxCursorPair::SetArrow() {
  ::wxSetCursor(wxNullCursor);
  mWaiting = false;
}
