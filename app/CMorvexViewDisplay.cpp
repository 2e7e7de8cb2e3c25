// The services the display settings need of the view: the scene's display
// caches dropped, the redraw rate.
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvHost.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

void CMorvexView::ResetDisplayCaches() {
  if (mDocument != nullptr && mDocument->GetDocObj() != nullptr) {
    mDocument->GetDocObj()->SetDisplayCacheFlags(false, false, false);
  }
}

double CMorvexView::MeasureRedrawRate() {
  const uint32_t start = CvTickCount();
  int count = 0;
  do {
    if (mQView) mQView->Invalidate();
    Render();
    ++count;
  } while (CvTickCount() - start < 120 && count < 120);
  uint32_t elapsed = CvTickCount() - start;
  if (elapsed == 0) elapsed = 1;
  return count * 60.0 / elapsed;
}
