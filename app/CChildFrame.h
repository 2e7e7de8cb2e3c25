#pragma once
// A document window inside the main frame's MDI area: one main view, or the
// 2 x 2 four-view layout.

#include "platform/wx/CMdiArea.h"

class CMorvexDoc;
class CMorvexView;

class CChildFrame : public CMdiChild {
 public:
  CChildFrame(CMdiArea* area, CMorvexDoc* doc, const wxString& title, const wxRect& rect);
  ~CChildFrame() override;

  CMorvexDoc* GetDocument() const { return mDocument; }
  // The view that has (or last had) the focus in this frame.
  CMorvexView* GetActiveView() const { return mActiveView; }
  void SetActiveView(CMorvexView* view) { mActiveView = view; }

  int mFourViewFrame = 0;
  int mMoved = 0;
  int mBarWidth = 7;
  double mRatioX = 0.5;
  double mRatioY = 0.5;

 private:
  CMorvexDoc* mDocument;
  CMorvexView* mActiveView = nullptr;
};
