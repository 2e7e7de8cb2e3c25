// The document's view section: how a document stores the panes of its main
// view. An int view count (4 in the four-view layout), then per view the
// pane's window data (a frame word and four ints of window placement) and
// the view's view block.
//
// The pane's view direction type (1050-1056) travels inside the view block
// as the view-type index: it is set just before the block is written and the
// pane's type is taken back from it after the block is read.
#pragma once

#include <cstdint>

class CvQFile;
class CvQView;

// One pane of the main view as the section stores it.
struct CvViewPaneRecord {
  int32_t mFrameWord = 0;
  int32_t mPlacement[4] = {0, 0, 0, 0};
  int mPaneType = 1050;
  CvQView* mView = nullptr;
};

inline constexpr int kCvViewTypeFirst = 1050;

void CvWriteViewSection(CvQFile& file, CvViewPaneRecord* panes, int count);
// Reads the section into the first `paneCount` panes (their views must
// exist); views stored beyond them are skipped. Answers the number of views
// the section holds. Throws the damaged-file error for a count or block
// length the stream cannot hold.
int CvReadViewSection(CvQFile& file, CvViewPaneRecord* panes, int paneCount);
