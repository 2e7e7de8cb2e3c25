// The arrow and wait cursors of the core (core/CvOSUtils.h) on the toolkit:
// the wait cursor is shown over every window of the program; the arrow
// gives each window its own cursor back.
#pragma once

#include "core/CvOSUtils.h"

class CvWxCursorPair : public CvCursorPair {
 public:
  void SetWait() override;
  void SetArrow() override;
  bool IsWaiting() const { return mWaiting; }

 private:
  bool mWaiting = false;
};

// ---- The main view's hover cursors -------------------------------------
// Every cursor id of the hover table has a 32 x 32 picture drawn here in
// code: a base shape (arrow, cross hair, hand, magnifier, ...) with the
// hot spot where the shape points, and a badge in the lower right corner
// that says what a press would act on (vertex, line, face, axis handle,
// plus or minus, ...).
#include <wx/cursor.h>
#include <wx/image.h>

#include <span>

// The ids that have a picture, ascending.
std::span<const int> CvWxCursorIds();
bool CvWxHasCursorPicture(int id);
// The picture with its hot spot (wxIMAGE_OPTION_CUR_HOTSPOT_X/Y); an
// invalid image for an id without one.
wxImage CvWxCursorImage(int id);
// The cursor of an id, made once and kept; 0 and unknown ids give the
// standard arrow.
const wxCursor& CvWxLoadCursor(int id);
