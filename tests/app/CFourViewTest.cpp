// The four-view layout on a real document: pane order and geometry, the
// splitter's clamps and ratios, collapsed panes, the pane header combos, the
// flat panes kept in step, the change test of the split ratios, and the view
// records that reopen a four-view document with its split.
#include <sys/mman.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "app/CSplitterSub.h"
#include "app/CViewTypeCombo.h"
#include "core/CvQFile.h"
#include "view/CvQView.h"

namespace four_view_test {

using apptest::AppWindowTest;

constexpr int kCells[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};  // pane order

class FourViewTest : public AppWindowTest {
 protected:
  CMorvexDoc* FourViewDocument(wxSize content = wxSize(600, 400)) {
    gAppState.mUseHardView = 0;
    CMorvexDoc* doc = NewDocument(true, true, content);
    mFrame = doc->GetFrames().front();
    CMorvexView* four[4];
    EXPECT_TRUE(doc->GetFourViews(nullptr, four));
    for (int i = 0; i < 4; ++i) mPanes[i] = four[i];
    doc->ResetFourViews(nullptr, nullptr, false);
    return doc;
  }
  CChildFrame* mFrame = nullptr;
  CMorvexView* mPanes[4] = {};
};

// A memory file with what `write` wrote, rewound.
int WrittenFile(const std::function<void(CvQFile&)>& write) {
  const int fd = memfd_create("views", 0);
  {
    CvQFile f(fd);
    write(f);
    f.FlushBuffer();
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST_F(FourViewTest, PanesFollowThePaneOrderAndTheRatios) {
  CMorvexDoc* doc = FourViewDocument();
  EXPECT_EQ(mFrame->mFourViewFrame, 1);
  ASSERT_EQ(doc->GetViews().size(), 4u);
  // The document lists the views in the order they were made: (0, 0),
  // (1, 0), (0, 1), (1, 1).
  EXPECT_EQ(doc->GetViews()[0], mFrame->GetPaneView(0, 0));
  EXPECT_EQ(doc->GetViews()[1], mFrame->GetPaneView(1, 0));
  EXPECT_EQ(doc->GetViews()[2], mFrame->GetPaneView(0, 1));
  EXPECT_EQ(doc->GetViews()[3], mFrame->GetPaneView(1, 1));
  // After the reset: perspective top right, top, front, right.
  const int types[4] = {1056, 1054, 1050, 1051};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mPanes[i], mFrame->GetPaneView(kCells[i][0], kCells[i][1]));
    EXPECT_EQ(doc->IndexInFourViews(mPanes[i]), i);
    EXPECT_EQ(mPanes[i]->mViewType, types[i]);
    ASSERT_NE(mPanes[i]->GetViewCombo(), nullptr);
    EXPECT_EQ(mPanes[i]->GetViewCombo()->GetCount(), 7u);
    EXPECT_EQ(mPanes[i]->GetViewCombo()->GetSelection(), types[i] - 1050);
    EXPECT_EQ(mPanes[i]->HeaderOffset(), 30);
  }
  EXPECT_EQ(doc->FindPerspectiveView(mPanes[2]), mPanes[0]);
  EXPECT_EQ(doc->PaneForView(mPanes[1]), 2);

  // Split from the ratios: trunc(600 x 0.5 - 3 + 0.499) and trunc(400 x 0.5
  // - 3 + 0.499); panes in (left, top, right, bottom).
  int x = 0, y = 0;
  wxRect rects[4];
  mFrame->ComputePaneRects(&x, &y, rects);
  EXPECT_EQ(x, 297);
  EXPECT_EQ(y, 197);
  const wxRect want[4] = {wxRect(304, 0, 296, 197), wxRect(0, 0, 297, 197), wxRect(0, 204, 297, 196),
                          wxRect(304, 204, 296, 196)};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rects[i], want[i]);
    EXPECT_EQ(mPanes[i]->GetRect(), want[i]);
  }
}

TEST_F(FourViewTest, BarsStayInsideTheirClampsAndTheRatiosFollowTheRelease) {
  FourViewDocument();
  CSplitterSub* splitter = mFrame->GetSplitter();
  struct Case {
    wxPoint to;
    double ratioX, ratioY;
    int splitX, splitY;
  };
  // Client 600 x 400; both bars dragged at their crossing.
  const Case cases[] = {
      {{30, 20}, 125.0 / 600, 100.0 / 400, 122, 97},     // stops at (125, 100)
      {{590, 390}, 475.0 / 600, 350.0 / 400, 472, 347},  // stops at (W - 125, H - 50)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y);
    const wxPoint from(splitter->GetSplitX() + 3, splitter->GetSplitY() + 3);
    CvGuiTest::Drag(splitter, from, c.to, 1);
    EXPECT_NEAR(mFrame->mRatioX, c.ratioX, 1e-12);
    EXPECT_NEAR(mFrame->mRatioY, c.ratioY, 1e-12);
    EXPECT_EQ(splitter->GetSplitX(), c.splitX);
    EXPECT_EQ(splitter->GetSplitY(), c.splitY);
    EXPECT_EQ(mFrame->mSplitX, c.splitX);
    EXPECT_EQ(mFrame->mSplitY, c.splitY);
  }
  // The clamp itself, and the cursor put on the clamped point.
  wxPoint p(30, 420);
  EXPECT_TRUE(splitter->ClampPoint(p, CSplitter4::kBarBoth));
  EXPECT_EQ(p, wxPoint(125, 350));
  p = wxPoint(200, 200);
  EXPECT_FALSE(splitter->ClampPoint(p, CSplitter4::kBarBoth));

  // A bigger frame keeps the proportion: the split follows the ratio.
  mFrame->SetContentSize(wxSize(900, 400));
  CvGuiTest::Pump();
  EXPECT_EQ(splitter->GetSplitX(), static_cast<int>(900 * (475.0 / 600) - 3 + 0.499));
  EXPECT_EQ(splitter->GetSplitY(), 347);
}

TEST_F(FourViewTest, NarrowColumnsAndRowsCollapse) {
  FourViewDocument();
  struct Case {
    int splitX, splitY;
    bool col0Shown, row0Shown;
    int layoutX, layoutY;
  };
  const Case cases[] = {{7, 200, false, true, 0, 200},  // ideal 5: collapsed
                        {8, 200, true, true, 8, 200},   // ideal 6: kept
                        {300, 6, true, false, 300, 0}, {300, 150, true, true, 300, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.splitX << "," << c.splitY);
    mFrame->mFollowRatios = 0;
    mFrame->mSplitX = c.splitX;
    mFrame->mSplitY = c.splitY;
    mFrame->ApplyPaneLayout();
    mFrame->mFollowRatios = 1;
    EXPECT_EQ(mFrame->GetSplitter()->GetSplitX(), c.layoutX);
    EXPECT_EQ(mFrame->GetSplitter()->GetSplitY(), c.layoutY);
    EXPECT_EQ(mPanes[1]->IsShown(), c.col0Shown && c.row0Shown);
    EXPECT_EQ(mPanes[3]->IsShown(), true);
  }
}

TEST_F(FourViewTest, SizingTheFrameForAPaneGivesThatPaneItsSize) {
  FourViewDocument();
  for (int pane : {0, 1, 2, 3}) {
    SCOPED_TRACE(pane);
    mFrame->SizeFrameForPanes(320, 240, pane);
    CvGuiTest::Pump();
    EXPECT_EQ(mFrame->mFollowRatios, 1);
    EXPECT_EQ(mPanes[pane]->GetClientSize(), wxSize(322, 242));
  }
}

TEST_F(FourViewTest, TheHeaderComboTurnsAPaneAndKeepsTheFlatPanesInStep) {
  CMorvexDoc* doc = FourViewDocument();
  // Choosing top in the bottom-left pane (front).
  doc->mModified = 0;
  CViewTypeCombo* combo = mPanes[2]->GetViewCombo();
  combo->SetSelection(4);
  combo->OnSelectionChanged();
  EXPECT_EQ(mPanes[2]->mViewType, 1054);
  EXPECT_EQ(mPanes[2]->GetQView()->GetProjectionKind(), kCvProjOrthographic);
  EXPECT_EQ(doc->mModified, 1);
  // The entry already chosen does nothing.
  doc->mModified = 0;
  combo->OnSelectionChanged();
  EXPECT_EQ(doc->mModified, 0);

  // The perspective pane becomes the front view: every flat pane takes the
  // zoom, distance and target of the first flat pane.
  mPanes[1]->SetScale(2.5);
  mPanes[1]->SetDistance(17.0);
  mPanes[1]->SetTarget(CvVec3{1, 2, 3});
  CViewTypeCombo* perspective = mPanes[0]->GetViewCombo();
  perspective->SetSelection(0);
  perspective->OnSelectionChanged();
  EXPECT_EQ(mPanes[0]->mViewType, 1050);
  for (int i : {0, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(mPanes[i]->GetScale(), 2.5);
    EXPECT_DOUBLE_EQ(mPanes[i]->GetDistance(), 17.0);
    EXPECT_DOUBLE_EQ(mPanes[i]->GetTarget().y, 2.0);
  }
  EXPECT_EQ(doc->FindPerspectiveView(nullptr), nullptr);
  EXPECT_EQ(doc->PaneForView(mPanes[0]), 2);
  EXPECT_EQ(doc->mModified, 1);
}

TEST_F(FourViewTest, EachFlatViewTypeLooksAlongItsAxisOnItsPlane) {
  FourViewDocument();
  constexpr double kPi = 3.14159265358979323846;
  struct Case {
    int type;
    double a, b;
    int plane;
  };
  const Case cases[] = {{1050, 0, 0, 2},         {1051, kPi / 2, 0, 3},  {1052, -kPi / 2, 0, 3},
                        {1053, kPi, 0, 2},       {1054, 0, -kPi / 2, 1}, {1055, 0, kPi / 2, 1}};
  CMorvexView* view = mPanes[3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const int drawn = view->mFramesDrawn;
    view->ApplyViewType(c.type, false);
    double a = 0, b = 0, z = 0;
    view->GetAngles(&a, &b, &z);
    EXPECT_DOUBLE_EQ(a, c.a);
    EXPECT_DOUBLE_EQ(b, c.b);
    EXPECT_EQ(view->mReferencePlane, c.plane);
    EXPECT_EQ(view->GetQView()->GetProjectionKind(), kCvProjOrthographic);
    // Turning the pane draws nothing by itself.
    EXPECT_EQ(view->mFramesDrawn, drawn);
  }
  view->ApplyViewType(1056, true);
  EXPECT_EQ(view->GetQView()->GetProjectionKind(), kCvProjLens);
}

TEST_F(FourViewTest, OnlyARealChangeOfTheSplitRatiosRebuildsTheProjection) {
  FourViewDocument();
  CMorvexView* view = mPanes[1];
  ASSERT_TRUE(view->Render());
  const double stored = view->mLastSplitRatios[0];
  EXPECT_DOUBLE_EQ(stored, 0.5);
  // A change of at most 1e-8 in sum: the stored ratios stay.
  mFrame->mRatioX += 4e-9;
  mFrame->mRatioY += 4e-9;
  view->Render();
  EXPECT_DOUBLE_EQ(view->mLastSplitRatios[0], stored);
  // A larger one is taken.
  mFrame->mRatioX = 0.52;
  view->Render();
  EXPECT_DOUBLE_EQ(view->mLastSplitRatios[0], 0.52);
  // Flat panes other than the reference take the reference's scale.
  double ex = 0, ey = 0;
  EXPECT_TRUE(mPanes[1]->GetSharedOrthoExtent(&ex, &ey));
  EXPECT_GT(ex, 0.0);
  EXPECT_FALSE(mPanes[2]->GetSharedOrthoExtent(&ex, &ey));  // the reference pane
  EXPECT_FALSE(mPanes[0]->GetSharedOrthoExtent(&ex, &ey));  // perspective
}

TEST_F(FourViewTest, AFourViewDocumentReopensWithItsStoredSplit) {
  CMorvexDoc* doc = FourViewDocument(wxSize(700, 500));
  mFrame->mFollowRatios = 0;
  mFrame->mSplitX = 300;
  mFrame->mSplitY = 200;
  mFrame->ApplyPaneLayout();
  mFrame->mFollowRatios = 1;
  mFrame->SetFrameRect(wxRect(40, 30, 700 + 2 * CMdiChild::BorderWidth(), 500 + 2 * CMdiChild::BorderWidth() +
                                                                                CMdiChild::CaptionHeight()));
  mPanes[2]->ApplyViewType(1053, false);
  const int fd = WrittenFile([&](CvQFile& f) { doc->WriteViews(f); });

  // A new document, shown in one view, reads the records.
  CMorvexDoc* reopened = NewDocument(true, false);
  CChildFrame* single = reopened->GetFrames().front();
  {
    CvQFile f(fd);
    reopened->ReadViews(f);
  }
  EXPECT_EQ(reopened->mFourViews, 1);
  EXPECT_EQ(reopened->mFrameToDiscard, single);
  EXPECT_FALSE(single->IsShown());
  CChildFrame* four = nullptr;
  for (CChildFrame* f : reopened->GetFrames()) {
    if (f->GetSplitter() != nullptr) four = f;
  }
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->GetNormalRect().GetPosition(), wxPoint(40, 30));
  EXPECT_EQ(four->GetSplitter()->GetSplitX(), 300);
  EXPECT_EQ(four->GetSplitter()->GetSplitY(), 200);
  EXPECT_EQ(four->GetPaneView(1, 0)->mViewType, 1053);
  EXPECT_EQ(four->GetPaneView(1, 0)->GetViewCombo()->GetSelection(), 3);
  EXPECT_EQ(reopened->mViewToActivate, four->GetPaneView(0, 0));
}

TEST_F(FourViewTest, RecordsOfAnOlderLayoutOrADamagedCountAreRefused) {
  CMorvexDoc* doc = NewDocument(true, false);
  // An older four-view layout: single views and message 62088.
  const int old = WrittenFile([&](CvQFile& f) {
    f.WriteInt(1);
    for (int v : {1, 10, 10, 300, 400}) f.WriteInt(v);
    doc->GetFirstView()->WriteViewBlock(f);
  });
  {
    CvQFile f(old);
    doc->ReadViews(f);
  }
  EXPECT_EQ(doc->mFourViews, 0);
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_NE(mBoxes.texts[0].find("4視圖"), std::string::npos);

  // A count no document has: a damaged file, no window made.
  const size_t frames = doc->GetFrames().size();
  const int damaged = WrittenFile([&](CvQFile& f) { f.WriteInt(100000); });
  CvQFile f(damaged);
  EXPECT_THROW(doc->ReadViews(f), CvFileError);
  EXPECT_EQ(doc->GetFrames().size(), frames);
}

}  // namespace four_view_test
