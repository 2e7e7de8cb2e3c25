#pragma once
// A document window inside the main frame's MDI area: one main view, or the
// 2 x 2 four-view layout whose panes are main views, each with a header
// that chooses its view direction.
//
// Pane order (the order every four-view operation names): 0 = row 0
// column 1, 1 = row 0 column 0, 2 = row 1 column 0, 3 = row 1 column 1.

#include <wx/string.h>

#include "platform/wx/CMdiArea.h"

class CBody;
class CMorvexDoc;
class CMorvexView;
class CSplitterSub;

class CChildFrame : public CMdiChild {
 public:
  CChildFrame(CMdiArea* area, CMorvexDoc* doc, const wxString& title, const wxRect& rect);
  ~CChildFrame() override;

  // The frame rectangle a new document window gets: the preference window
  // size (the body-generation size in human-body mode) plus the borders and
  // the caption, at `origin`.
  static wxRect DefaultFrameRect(const wxPoint& origin);

  CMorvexDoc* GetDocument() const { return mDocument; }
  // The view that has (or last had) the focus in this frame.
  CMorvexView* GetActiveView() const { return mActiveView; }
  // Makes `view` the frame's active view: the previous one is deactivated
  // and `view` activated.
  void SetActiveView(CMorvexView* view);
  // A view that goes away hands the frame's active view to `next` without
  // any activation.
  void ForgetActiveView(CMorvexView* next) { mActiveView = next; }

  // Builds the content: one view, or for a four-view document the splitter
  // with four views made in the order (0, 0), (1, 0), (0, 1), (1, 1).
  // False when a view could not be made.
  bool OnCreateClient();
  // Builds the content of a human-body document: the body-generation
  // wizard's view, set up at once. False when it could not be made.
  bool OnCreateBodyClient();
  // The wizard's view of a human-body document (null otherwise).
  CBody* GetBodyView() const { return mBody; }
  CSplitterSub* GetSplitter() const { return mSplitter; }
  // The view of a splitter cell (null outside the four-view layout).
  CMorvexView* GetPaneView(int row, int col) const;
  // Title: the document title, ":" and the suffix or the window number.
  void OnUpdateFrameTitle(bool addToTitle = true);
  void SetTitleSuffix(const wxString& text);
  int GetMovedFlag() const { return mMoved; }
  void SetMovedFlag(int value) { mMoved = value; }
  // Split position and pane rectangles (pane order) of the client size.
  void ComputePaneRects(int* splitX, int* splitY, wxRect rects[4]);
  // Resizes the frame so that pane `pane` gets a client of w x h.
  void SizeFrameForPanes(int w, int h, int pane);
  // Gives the splitter the computed split and lays the panes out.
  void ApplyPaneLayout();
  // The client size the pane geometry works with.
  wxSize GetPaneClientSize() const;

  CSplitterSub* mSplitter = nullptr;
  int mFourViewFrame = 0;
  int mMoved = 0;
  int mBarWidth = 7;
  double mRatioX = 0.5;
  double mRatioY = 0.5;
  int mSplitX = 330;
  int mSplitY = 238;
  unsigned char mFollowRatios = 1;
  wxString mTitleSuffix;

 private:
  void OnMdiActivate(CMdiEvent& event);
  void OnMdiMove(CMdiEvent& event);
  void OnMdiSize(CMdiEvent& event);

  CMorvexDoc* mDocument;
  CMorvexView* mActiveView = nullptr;
  CBody* mBody = nullptr;
};
