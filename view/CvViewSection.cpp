#include "view/CvViewSection.h"

#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "view/CvQView.h"

namespace {

// Window data and the fixed part of a view block.
constexpr int kPaneRecordSize = 5 * 4 + 164;

// A view block of a pane the main view does not have: the fixed part, and
// below version -4 its extension by its length.
void SkipViewBlock(CvQFile& file) {
  CvMSkipBytes(file, 164);
  if (CvMHasExtensions(file)) CvMSkipBytes(file, CvMReadExtensionLength(file));
}

}  // namespace

void CvWriteViewSection(CvQFile& file, CvViewPaneRecord* panes, int count) {
  file.WriteInt(count);
  for (int i = 0; i < count; ++i) {
    CvViewPaneRecord& pane = panes[i];
    file.WriteInt(pane.mFrameWord);
    for (int32_t v : pane.mPlacement) file.WriteInt(v);
    pane.mView->SetViewTypeIndex(pane.mPaneType - kCvViewTypeFirst);
    pane.mView->WriteViewBlock(file);
  }
}

int CvReadViewSection(CvQFile& file, CvViewPaneRecord* panes, int paneCount) {
  const int count = CvMReadCount(file, kPaneRecordSize);
  for (int i = 0; i < count; ++i) {
    int32_t frame;
    int32_t placement[4];
    file.ReadInt(frame);
    for (int32_t& v : placement) file.ReadInt(v);
    if (i >= paneCount) {
      SkipViewBlock(file);
      continue;
    }
    CvViewPaneRecord& pane = panes[i];
    pane.mFrameWord = frame;
    for (int k = 0; k < 4; ++k) pane.mPlacement[k] = placement[k];
    pane.mView->ReadViewBlock(file);
    pane.mPaneType = kCvViewTypeFirst + pane.mView->GetViewTypeIndex();
  }
  return count;
}
