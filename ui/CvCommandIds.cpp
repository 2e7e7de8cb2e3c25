/*
 * Puts a filter in front of the wx assert handler: two id checks, recognised by their exact
 * message texts, are dropped, and the others go on to the previous handler.
 */
#include "ui/CvCommandIds.h"

#include <wx/debug.h>
#include <wx/string.h>

namespace {

wxAssertHandler_t gPrevious = nullptr;
bool gInstalled = false;

void FilterAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  if (msg == "invalid id value" || msg == "invalid itemid value") return;
  if (gPrevious != nullptr) gPrevious(file, line, func, cond, msg);
}

}  // namespace

void CvAcceptCommandIds() {
  // A second install would store FilterAssert as its own predecessor, and it would then call
  // itself without end.
  if (gInstalled) return;
  gInstalled = true;
  gPrevious = wxSetAssertHandler(FilterAssert);
}
