// The document's views: walking them in the four-view order, redrawing
// them, keeping the flat panes of the four-view layout in step, making and
// re-making the child frames, and the view records of the document stream.
#include <algorithm>
#include <cmath>

#include "app/CChildFrame.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CSplitterSub.h"
#include "app/CViewTypeCombo.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "view/CvQView.h"

namespace {

// The view type treated as not flat by the code that keeps the panes in step. In a pane's combo it
// is entry 6 (1056 - 1050).
constexpr int kPerspective = 1056;
// Splitter cells of the panes in pane order.
constexpr int kPaneCells[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
// Cells of the four views in the order they are made and listed.
constexpr int kCreateCells[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// More view records than this cannot come from a real document.
constexpr int kMaxViewRecords = 64;

// Fields stand in stream order. layout packs three values: the low 4 bits are the kind, the next
// 12 bits the splitter x, and from bit 16 on the splitter y. WriteViews packs them and ReadViews
// takes them apart.
struct ViewRecord {
  int layout = 0;
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// Reads just the five integers. The view block behind them is still in the stream and has to be
// consumed by ReadViewBlock before the next record can be read.
ViewRecord ReadRecord(CvQFile& stream) {
  ViewRecord r;
  stream.ReadInt(r.layout);
  stream.ReadInt(r.top);
  stream.ReadInt(r.left);
  stream.ReadInt(r.bottom);
  stream.ReadInt(r.right);
  if (gGlobals.mPrefs != nullptr) r.bottom += gGlobals.mPrefs->mTestWndAdd;
  return r;
}

// A stored placement as a frame rectangle that a window can take: sizes of
// at least 100 and at most 8000 pixels, the corner inside the same range.
wxRect PlacementRect(const ViewRecord& r) {
  // The size comes from the stored edges, not from the clamped corner: left -50 and right 30 give
  // x 0 and width 80, raised to 100.
  const int left = std::clamp(r.left, 0, 8000);
  const int top = std::clamp(r.top, 0, 8000);
  const int w = std::clamp(r.right - r.left, 100, 8000);
  const int h = std::clamp(r.bottom - r.top, 100, 8000);
  return wxRect(left, top, w, h);
}

// Without a frame the main frame's area is used; the result is null when there is no main frame
// either, and OpenNewFrame then gives up.
CMdiArea* AreaFor(CChildFrame* frame) {
  if (frame != nullptr) return frame->GetArea();
  return gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetMdiArea() : nullptr;
}

CChildFrame* FrameOf(CMorvexView* view) { return view != nullptr ? view->GetParentFrame() : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Walking the views

std::vector<CChildFrame*> CMorvexDoc::GetFrames() const {
  // The four panes share one frame, so a frame is added once, at the place of its first view in
  // mViews. Frames holding a wizard's view follow after these.
  std::vector<CChildFrame*> frames;
  for (CMorvexView* view : mViews) {
    CChildFrame* frame = view->GetParentFrame();
    if (frame != nullptr && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  // A human-body document's window holds the wizard's view, not a main view.
  if (gAppState.mMainFrame != nullptr && gAppState.mMainFrame->GetMdiArea() != nullptr) {
    for (CMdiChild* child : gAppState.mMainFrame->GetMdiArea()->GetChildrenInOrder()) {
      auto* frame = dynamic_cast<CChildFrame*>(child);
      if (frame != nullptr && frame->GetDocument() == this && frame->GetBodyView() != nullptr &&
          std::find(frames.begin(), frames.end(), frame) == frames.end())
        frames.push_back(frame);
    }
  }
  return frames;
}

// Fills out in pane order (kPaneCells), not in the order of mViews. A view outside a splitter
// frame, or null, stands for the first splitter frame of the document. When a cell has no view the
// result is false and out may be partly filled, so callers must not read it then.
bool CMorvexDoc::GetFourViews(CMorvexView* view, CMorvexView* out[4]) const {
  if (!mFourViews) return false;
  CChildFrame* frame = FrameOf(view);
  if (frame == nullptr || frame->GetSplitter() == nullptr) {
    // Without a view of the four-view frame: the document's four-view frame.
    frame = nullptr;
    for (CChildFrame* f : GetFrames()) {
      if (f->GetSplitter() != nullptr) {
        frame = f;
        break;
      }
    }
    if (frame == nullptr) return false;
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = frame->GetPaneView(kPaneCells[i][0], kPaneCells[i][1]);
    if (out[i] == nullptr) return false;
  }
  return true;
}

// 0 means pane 0 as well as "not found"; the result alone cannot tell these apart.
int CMorvexDoc::IndexInFourViews(CMorvexView* view) const {
  CMorvexView* four[4];
  if (!GetFourViews(view, four)) return 0;
  for (int i = 0; i < 4; ++i) {
    if (four[i] == view) return i;
  }
  return 0;
}

// The given view wins when it is itself a perspective pane; otherwise the first perspective pane
// in pane order is returned, or null when all four are flat.
CMorvexView* CMorvexDoc::FindPerspectiveView(CMorvexView* view) const {
  if (!mFourViews) return nullptr;
  CMorvexView* four[4];
  if (!GetFourViews(view, four)) return nullptr;
  if (view != nullptr && view->mViewType == kPerspective && std::find(four, four + 4, view) != four + 4) return view;
  for (CMorvexView* v : four) {
    if (v->mViewType == kPerspective) return v;
  }
  return nullptr;
}

// With one perspective pane this is the pane two further on: pane 0 gives 2, pane 3 gives (3 + 2)
// % 4 = 1. With several it is the last flat pane. The fallback 2 also covers no perspective pane,
// four of them, and no four-view layout.
int CMorvexDoc::PaneForView(CMorvexView* view) const {
  CMorvexView* four[4];
  if (!mFourViews || !GetFourViews(view, four)) return 2;
  int perspective = 0;
  int at = -1;
  int lastFlat = 2;
  for (int i = 0; i < 4; ++i) {
    if (four[i]->mViewType == kPerspective) {
      ++perspective;
      at = i;
    } else {
      lastFlat = i;
    }
  }
  if (perspective == 0) return 2;
  if (perspective == 1) return (at + 2) % 4;
  return lastFlat;
}

// An unknown view gives the size of the list, one past the end. ViewAt clamps that to the last
// view, so the pair never indexes outside mViews.
int CMorvexDoc::IndexOfQView(const CvQView* qview) const {
  if (mViews.empty()) return 0;
  for (size_t i = 0; i < mViews.size(); ++i) {
    if (mViews[i]->GetQView() == qview) return static_cast<int>(i);
  }
  return static_cast<int>(mViews.size());
}

CMorvexView* CMorvexDoc::ViewAt(int index) const {
  if (mViews.empty()) return nullptr;
  if (index < 0) index = 0;
  if (index >= static_cast<int>(mViews.size())) return mViews.back();
  return mViews[static_cast<size_t>(index)];
}

CvQView* CMorvexDoc::QViewAt(int index) const {
  CMorvexView* view = ViewAt(index);
  return view != nullptr ? view->GetQView() : nullptr;
}

// ---------------------------------------------------------------------------
// Redrawing

void CMorvexDoc::RefreshViews(CMorvexView* view) {
  // The main frame's mode pane belongs to the main frame; each view is
  // redrawn so that the document's mode shows in it.
  const std::vector<CMorvexView*> views = mViews;
  // The loop runs over a copy, so it stays valid should a redraw change mViews. The given view is
  // drawn last.
  for (CMorvexView* v : views) {
    if (v != view) v->Render();
  }
  if (view != nullptr) view->Render();
}

// With skipGiven set, the given view is left out altogether; otherwise it is drawn after the
// others.
void CMorvexDoc::RedrawAllViews(CMorvexView* view, bool skipGiven) {
  const std::vector<CMorvexView*> views = mViews;
  for (CMorvexView* v : views) {
    if (v != view) v->Render();
  }
  if (view != nullptr && !skipGiven) view->Render();
}

void CMorvexDoc::RedrawAllViewsLike(CMorvexView* view) {
  if (view == nullptr || view->GetQView() == nullptr) return;
  CvQView* model = view->GetQView();
  const std::vector<CMorvexView*> views = mViews;
  for (CMorvexView* v : views) {
    if (v == view || v->GetQView() == nullptr) continue;
    CvQView* q = v->GetQView();
    // Each view borrows the model's overlay mode and list for one redraw. The two
    // ExchangeOverlayList calls must stay paired around Render, and the view's own mode is put
    // back last.
    const int mode = q->GetOverlayMode();
    q->SetOverlayMode(model->GetOverlayMode());
    q->ExchangeOverlayList(model);
    v->Render();
    q->ExchangeOverlayList(model);
    q->SetOverlayMode(mode);
  }
  view->Render();
}

bool CMorvexDoc::RedrawOtherFourViews(CMorvexView* view) {
  if (!mFourViews) return false;
  if (view == nullptr && !mViews.empty()) {
    view = mViews.front();
    if ((FrameOf(view) == nullptr || FrameOf(view)->GetSplitter() == nullptr) && mViews.size() > 1) view = mViews[1];
  }
  CMorvexView* four[4];
  // True reports that the document is in four-view mode, not that something was drawn.
  if (!GetFourViews(view, four)) return true;
  for (CMorvexView* v : four) {
    if (v != view && v->mViewType != kPerspective) v->Render();
  }
  return true;
}

void CMorvexDoc::ScaleAllCameras(double factor) {
  for (CMorvexView* v : mViews) v->ScaleCamera(factor);
}

namespace {

// The mode is changed for the one redraw only; each view gets its own mode back before the next is
// drawn.
void RenderAllInMode(const std::vector<CMorvexView*>& views, int mode) {
  for (CMorvexView* v : views) {
    CvQView* q = v->GetQView();
    if (q == nullptr) continue;
    const int own = q->GetOverlayMode();
    q->SetOverlayMode(mode);
    v->Render();
    q->SetOverlayMode(own);
  }
}

}  // namespace

void CMorvexDoc::BeginDraftRedraw() {
  // Only a setting of 0 is switched to 2, and EndDraftRedraw acts only on 2. Another nonzero
  // setting therefore passes through both calls untouched, and a second Begin does nothing.
  if (gGlobals.mPrefs == nullptr || gGlobals.mPrefs->mDrawAxis != 0) return;
  gGlobals.mPrefs->mDrawAxis = 2;
  RenderAllInMode(std::vector<CMorvexView*>(mViews), 3);
}

void CMorvexDoc::EndDraftRedraw() {
  if (gGlobals.mPrefs == nullptr || gGlobals.mPrefs->mDrawAxis != 2) return;
  gGlobals.mPrefs->mDrawAxis = 0;
  RenderAllInMode(std::vector<CMorvexView*>(mViews), 3);
}

// ---------------------------------------------------------------------------
// Keeping the panes in step

void CMorvexDoc::SetViewType(CMorvexView* view, int type) {
  if (view == nullptr) return;
  const bool wasPerspective = view->mViewType == kPerspective;
  const bool changed = view->mViewType != type;
  // When a perspective view turns flat, this is the flat pane whose scale, distance and target it
  // will take over.
  CMorvexView* firstFlat = nullptr;
  if (wasPerspective && changed) {
    CMorvexView* four[4];
    if (GetFourViews(view, four)) {
      for (CMorvexView* v : four) {
        if (v != view && v->mViewType != kPerspective) {
          firstFlat = v;
          break;
        }
      }
    }
  }
  view->ApplyViewType(type, false);
  // Operation 4 clears the view histories of all four panes. ApplyToFourViews tests the type just
  // applied, so a change to perspective clears none.
  ApplyToFourViews(view, 4, nullptr);
  if (!wasPerspective || !changed) {
    view->Render();
  } else {
    // The view is flat by now, so the sync reaches it too. The sync does not draw, hence the full
    // redraw behind it.
    if (firstFlat != nullptr) SyncPlaneViews(firstFlat);
    RedrawAllViews(view, false);
  }
  mModified = 1;
}

// Copies scale, distance and target from one flat pane to the other flat panes. A pane within 1e-8
// of all three is not touched and so not marked modified. Nothing is redrawn here, and true does
// not mean that a pane changed.
bool CMorvexDoc::SyncPlaneViews(CMorvexView* view) {
  if (!mFourViews || view == nullptr || view->mViewType == kPerspective) return false;
  CMorvexView* four[4];
  if (!GetFourViews(view, four)) return false;
  const double scale = view->GetScale();
  const double distance = view->GetDistance();
  const CvVec3 target = view->GetTarget();
  for (CMorvexView* v : four) {
    if (v == view || v->mViewType == kPerspective) continue;
    const CvVec3 t = v->GetTarget();
    const double dx = t.x - target.x;
    const double dy = t.y - target.y;
    const double dz = t.z - target.z;
    if (std::fabs(v->GetScale() - scale) >= 1e-8 || std::fabs(v->GetDistance() - distance) >= 1e-8 ||
        std::sqrt(dx * dx + dy * dy + dz * dz) >= 1e-8) {
      v->SetScale(scale);
      v->SetDistance(distance);
      v->SetTarget(target);
      v->SetViewModified(true);
    }
  }
  return true;
}

bool CMorvexDoc::SyncDisplaySettings(CMorvexView* view) {
  if (!mFourViews || view == nullptr || view->mViewType == kPerspective) return false;
  CMorvexView* four[4];
  if (!GetFourViews(view, four)) return false;
  CvDisplaySettings record;
  int colour[3];
  CvImage* picture = nullptr;
  view->GetDisplaySettings(&record, colour, &picture);
  for (CMorvexView* v : four) {
    if (v == view || v->mViewType == kPerspective) continue;
    CvDisplaySettings own;
    int ownColour[3];
    CvImage* ownPicture = nullptr;
    // Each pane's own colours and picture are fetched and handed back, so only the settings record
    // is taken over.
    v->GetDisplaySettings(&own, ownColour, &ownPicture);
    v->SetDisplaySettings(record, ownColour, ownPicture);
  }
  return true;
}

// Runs one operation on the panes, the given view included: 0 to 3 leave out perspective panes, 4
// to 6 reach all four. A perspective view may start only 5 and 6, which is the sole difference
// between 4 and 6. The argument is used by 3 and 5, where 3 also saves the view to the history
// before fitting.
bool CMorvexDoc::ApplyToFourViews(CMorvexView* view, int operation, CvMObject* argument) {
  if (!mFourViews || view == nullptr) return false;
  if (view->mViewType == kPerspective && operation != 5 && operation != 6) return false;
  CMorvexView* four[4];
  if (!GetFourViews(view, four)) return false;
  for (CMorvexView* v : four) {
    if (operation <= 3 && v->mViewType == kPerspective) continue;
    // A pane whose BeginGL fails is passed over without an EndGL; the others still get the
    // operation.
    if (!v->BeginGL()) continue;
    switch (operation) {
      case 0:
        v->PushViewHistory();
        break;
      case 1:
        v->UndoView();
        break;
      case 2:
        v->RedoView();
        break;
      case 3:
        v->PushViewHistory();
        v->FitToObject(argument);
        break;
      case 4:
      case 6:
        v->ResetViewHistory();
        break;
      case 5:
        v->FitToObject(argument);
        break;
      default:
        break;
    }
    v->EndGL();
  }
  return true;
}

uint8_t CMorvexDoc::ResetFourViews(const CvDisplaySettings* record, const int* colour, bool flag) {
  if (!mFourViews) return 0;
  CMorvexView* four[4];
  if (!GetFourViews(nullptr, four)) return 0;
  // Settings go to pane 0 only, and only when both record and colour are given. The flag is
  // likewise for pane 0 alone.
  if (record != nullptr && colour != nullptr) four[0]->SetDisplaySettings(*record, colour, nullptr);
  four[0]->ApplyViewType(kPerspective, flag);
  four[1]->ApplyViewType(1054, false);
  four[2]->ApplyViewType(1050, false);
  four[3]->ApplyViewType(1051, false);
  UpdatePaneCombos();
  return 1;
}

void CMorvexDoc::UpdatePaneCombos() {
  if (!mFourViews) return;
  CMorvexView* four[4];
  if (!GetFourViews(nullptr, four)) return;
  for (CMorvexView* v : four) {
    // Types map to entries by their distance from 1050: 1054 is entry 4, 1050 entry 0. Types
    // outside the range land on the nearest end.
    if (CViewTypeCombo* combo = v->GetViewCombo())
      combo->SetSelectionQuietly(std::clamp(v->mViewType - 1050, 0, 6));
  }
}

// ---------------------------------------------------------------------------
// Frames

CChildFrame* CMorvexDoc::OpenNewFrame(CChildFrame* frame) {
  CMdiArea* area = AreaFor(frame);
  if (area == nullptr) return nullptr;
  // The index is read but not advanced here; CascadeFrame does that. Index 3 places the frame at
  // (136, 102).
  const int k = sCascadeIndex;
  const wxRect rect = CChildFrame::DefaultFrameRect(wxPoint(76 + 20 * k, 42 + 20 * k));
  auto* created = new CChildFrame(area, this, wxString::FromUTF8(GetTitle()), rect);
  if (!created->OnCreateClient()) {
    created->CloseChild(true);
    return nullptr;
  }
  // The initial update of the new frame: its views, then the frame shown
  // and activated.
  for (CMorvexView* v : std::vector<CMorvexView*>(mViews)) {
    // Only the new frame's views get the initial update; the document's other views have had
    // theirs.
    if (v->GetParentFrame() == created) v->OnInitialUpdate();
  }
  for (CChildFrame* f : GetFrames()) f->OnUpdateFrameTitle(true);
  created->Show();
  created->Activate();
  return created;
}

CChildFrame* CMorvexDoc::OpenFourViewFrame(CChildFrame* frame) {
  // Must be set before ResetFourViews below, which does nothing while it is 0.
  mFourViews = 1;
  CChildFrame* created = OpenNewFrame(frame);
  if (created == nullptr) return nullptr;
  CMorvexView* old = frame != nullptr ? frame->GetActiveView() : nullptr;
  if (old != nullptr && old->GetQView() != nullptr) {
    CvDisplaySettings record;
    int colour[3];
    CvImage* picture = nullptr;
    old->GetDisplaySettings(&record, colour, &picture);
    ResetFourViews(&record, colour, false);
  }
  // Cell (0, 1) is pane 0 in kPaneCells, the pane ResetFourViews makes the perspective one.
  if (CMorvexView* pane0 = created->GetPaneView(0, 1)) {
    created->SetActiveView(pane0);
    pane0->SetFocus();
    gAppState.mActiveView = pane0;
  }
  return created;
}

CChildFrame* CMorvexDoc::OpenSingleViewFrame(CChildFrame* frame) {
  mFourViews = 0;
  return OpenNewFrame(frame);
}

void CMorvexDoc::LeaveFourViews(CMorvexView* view) {
  mFourViews = 0;
  // A null view has no frame to keep, so all of the document's frames would be closed.
  CChildFrame* keep = FrameOf(view);
  std::vector<CChildFrame*> others;
  for (CChildFrame* f : GetFrames()) {
    if (f != keep) others.push_back(f);
  }
  for (CChildFrame* f : others) f->CloseChild(true);
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->Layout();
}

void CMorvexDoc::CascadeFrame(CChildFrame* frame) {
  if (frame == nullptr) return;
  const int k = sCascadeIndex;
  const wxRect r = frame->GetNormalRect();
  // Keeps the frame's size and moves only its corner. The index runs from 0 to 4, so the sixth
  // frame lands on the first position again.
  frame->SetFrameRect(wxRect(wxPoint(76 + 20 * k, 42 + 20 * k), r.GetSize()));
  sCascadeIndex = (k + 1) % 5;
}

// ---------------------------------------------------------------------------
// View records

void CMorvexDoc::WriteViews(CvQFile& stream) {
  stream.WriteInt(static_cast<int>(mViews.size()));
  // One record per view, not per frame: the panes of a four-view frame write the same layout and
  // placement four times, each followed by its own view block.
  for (CMorvexView* view : mViews) {
    CChildFrame* frame = view->GetParentFrame();
    int layout = 0;
    if (mFourViews && frame != nullptr && frame->GetSplitter() != nullptr) {
      const int a = std::clamp(frame->GetSplitter()->GetSplitX(), 0, 4000);
      const int b = std::clamp(frame->GetSplitter()->GetSplitY(), 0, 4000);
      // Kind 2 with the splitter position: x 300 and y 200 give (200 * 4096 + 300) * 16 + 2 =
      // 13112002. The clamp to 4000 keeps x inside its 12 bits.
      layout = ((b * 4096) + a) * 16 + 2;
    }
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (frame != nullptr) {
      // That the frame was maximized is not stored; its record is the whole area from (0, 0).
      if (frame->IsMaximized()) {
        const wxSize area = frame->GetArea()->GetClientSize();
        bottom = area.y;
        right = area.x;
      } else {
        const wxRect r = frame->GetNormalRect();
        top = r.y;
        left = r.x;
        bottom = r.y + r.height;
        right = r.x + r.width;
      }
    }
    // Keeps the record at the least size PlacementRect accepts. A view without a frame is written
    // as 0, 0, 100, 100.
    bottom = std::max(bottom, top + 100);
    right = std::max(right, left + 100);
    stream.WriteInt(layout);
    stream.WriteInt(top);
    stream.WriteInt(left);
    stream.WriteInt(bottom);
    stream.WriteInt(right);
    view->WriteViewBlock(stream);
  }
}

void CMorvexDoc::ReadViews(CvQFile& stream) {
  int count = 0;
  stream.ReadInt(count);
  // Checked before any frame is opened, as the loop below opens one for each record beyond the
  // existing views.
  if (count < 0 || count > kMaxViewRecords) CvThrowDamaged();
  if (count == 0) return;
  // Read ahead because its layout decides which branch runs; both loops therefore read a record
  // only from i = 1 on.
  ViewRecord record = ReadRecord(stream);
  bool builtFour = false;

  // Four-view records with another count, or without an existing view, go through the single-view
  // branch instead.
  if ((record.layout & 15) == 2 && count == 4 && !mViews.empty()) {
    CChildFrame* old = mViews.front()->GetParentFrame();
    CChildFrame* created = OpenFourViewFrame(old);
    if (created == nullptr) {
      CvOutOfMemory();
      return;
    }
    builtFour = true;
    for (int i = 0; i < 4; ++i) {
      if (i > 0) record = ReadRecord(stream);
      if (i == 0) {
        created->SetFrameRect(PlacementRect(record));
        // Undoes the packing of WriteViews: 13112002 / 16 = 819500, and 819500 % 4096 = 300;
        // 13112002 / 65536 = 200.
        created->mSplitX = std::clamp((record.layout / 16) % 4096, 0, 4000);
        created->mSplitY = std::clamp(record.layout / 65536, 0, 4000);
        created->mFollowRatios = 0;
        created->ApplyPaneLayout();
        created->mFollowRatios = 1;
      }
      CMorvexView* view = created->GetPaneView(kCreateCells[i][0], kCreateCells[i][1]);
      // The fit comes first so that what the view block sets has the last word. The block is read
      // even when BeginGL fails, since the next record starts behind it.
      if (view->BeginGL()) {
        view->FitToScene();
        view->EndGL();
      }
      view->ReadViewBlock(stream);
    }
    if (old != nullptr) {
      // The old frame is only hidden and noted in mFrameToDiscard; it is not closed here, and its
      // view is still in mViews.
      old->Hide();
      mFrameToDiscard = old;
    }
  } else {
    size_t next = 0;
    CChildFrame* lastFrame = nullptr;
    for (int i = 0; i < count; ++i) {
      if (i > 0) record = ReadRecord(stream);
      CMorvexView* view = nullptr;
      // Existing views take the first records in list order; further records each open a frame in
      // the area of the previous one.
      if (next < mViews.size()) {
        view = mViews[next++];
      } else {
        CChildFrame* created = OpenNewFrame(lastFrame);
        if (created == nullptr) {
          CvOutOfMemory();
          return;
        }
        view = created->GetActiveView();
        // Steps past the views the new frame has added, so the next record opens its own frame
        // rather than reusing one of them.
        next = mViews.size();
      }
      if (view->BeginGL()) {
        view->FitToScene();
        view->EndGL();
      }
      view->ReadViewBlock(stream);
      lastFrame = view->GetParentFrame();
      if (lastFrame != nullptr) lastFrame->SetFrameRect(PlacementRect(record));
      view->Render();
    }
  }

  // Taken from the last record read, not the first.
  const int kind = record.layout & 15;
  if (kind == 1) {
    CvDialog::StringBox(62088, kCvIconError);
  } else if (kind == 2 && builtFour) {
    mFourViews = 1;
    UpdatePaneCombos();
    CMorvexView* four[4];
    if (GetFourViews(nullptr, four)) mViewToActivate = four[1];
  }
}
