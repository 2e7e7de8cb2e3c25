// The key-frame list of the animation window: its life, the rows, scrolling,
// the buttons, the edits and the mouse.
#include "ui/CAnimList.h"

#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>
#include <new>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"
#include "ui/CAnimDialogs.h"
#include "ui/CToolFrame.h"
#include "ui/CvToolLists.h"

namespace {

// Every list of this kind alive (the program's own, and any a test or a
// second window makes), so that a document that goes away is taken out of
// each of them.
std::vector<CAnimList*>& LiveLists() {
  // A static inside the function is made at the first call, so it exists before the first list
  // registers, whatever the order in which the program's globals are set up.
  static std::vector<CAnimList*> lists;
  return lists;
}

// Messages of the window (string ids).
enum : int {
  kMsgNoSelection = 166,
  kMsgNotAnimated = 170,
  kMsgCameraView = 174,
  kMsgBoneEdit = 193,
  kMsgNoPerspective = 207,
  kMsgNoCamera = 214,
  kHelpRuler = 167,
  kHelpName = 168,
  kHelpFrames = 169,
};

void Message(int id, CvBoxIcon icon = kCvIconWarning) { CvDialog::StringBox(id, icon); }

}  // namespace

CAnimList::CAnimList(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN | wxWANTS_CHARS),
      mBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)) {
  // Tells wxWidgets not to erase the background before a paint event, which avoids flicker; the
  // paint handler has to cover the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  LiveLists().push_back(this);
  Bind(wxEVT_PAINT, &CAnimList::OnPaint, this);
  Bind(wxEVT_SIZE, &CAnimList::OnSize, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CAnimList::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CAnimList::OnScroll, this);
  Bind(wxEVT_LEFT_DOWN, &CAnimList::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CAnimList::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CAnimList::OnMotion, this);
  Bind(wxEVT_MIDDLE_DOWN, &CAnimList::OnMiddleDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CAnimList::OnDoubleClick, this);
  Bind(wxEVT_CONTEXT_MENU, &CAnimList::OnContextMenu, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CAnimList::OnCaptureLost, this);
  Bind(wxEVT_MOUSEWHEEL, &CAnimList::OnWheel, this);
  // Row 0 is the ruler and has to exist from the start: Rebuild keeps it, and the row arithmetic
  // counts on it.
  AddRulerRow();
}

// Leaving the live lists keeps ForgetDocument from calling into a destroyed window.
CAnimList::~CAnimList() {
  auto& lists = LiveLists();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
  if (gAppState.mAnimList == this) gAppState.mAnimList = nullptr;
}

// Has to run while the document still exists, since SetDocument ends a running drag and rebuilds
// the rows before the pointer is forgotten for good.
void CAnimList::ForgetDocument(CMorvexDoc* doc) {
  for (CAnimList* list : LiveLists()) {
    if (list->GetDocument() == doc) list->SetDocument(nullptr, nullptr);
  }
}

// Null when no list is registered or the registered window is of another type.
CAnimList* CAnimList::Get() { return dynamic_cast<CAnimList*>(gAppState.mAnimList); }

CvMDocObj* CAnimList::Scene() const { return mDoc != nullptr ? mDoc->GetDocObj() : nullptr; }

// The editing methods ask this first. True also means that mDoc and Scene() are not null, which is
// why they go on to use both without a test.
bool CAnimList::IsUsable() const {
  CvMDocObj* scene = Scene();
  return scene != nullptr && !scene->IsMangaMode() && scene->IsBodyMode() == 0;
}

// Call this before changing the scene: the undo point has to hold the state from before the edit.
// It marks the document as modified too.
void CAnimList::Snapshot() {
  if (CvMDocObj* scene = Scene()) scene->SnapshotAnimForUndo();
  if (mDoc != nullptr) mDoc->SetModifiedFlag(true);
}

void CAnimList::Prune() {
  if (CvMDocObj* scene = Scene()) scene->PruneAnimObjects();
}

void CAnimList::RedrawViews() {
  if (mDoc == nullptr) return;
  mDoc->RedrawAllViews(nullptr, false);
}

void CAnimList::RebuildMorphs() { CvMorphListRebuild(mDoc, true); }

void CAnimList::Redraw() { Refresh(false); }

// ---------------------------------------------------------------------------
// Binding and rows

void CAnimList::SetDocument(CMorvexDoc* doc, CMorvexView* view) {
  // The view is taken over even when the document is the same, because playback and import look
  // for their view through mView; the rows depend on the document alone.
  mView = view;
  if (doc == mDoc) return;
  // A drag holds rows and frames of the old document, so it is dropped before mDoc changes.
  EndDrag();
  mDoc = doc;
  Rebuild(false);
}

void CAnimList::AddRulerRow() {
  mRows.clear();
  mRows.emplace_back();
  UpdateScrollBars();
}

// Reads the rows anew from the scene, leaving just the ruler when there is none. Row r shows track
// r - 1, an offset used throughout the mouse code. keepScroll concerns the rows; the horizontal
// position is kept in both cases as far as the new extent allows.
void CAnimList::Rebuild(bool keepScroll) {
  const int top = mTopRow;
  mRows.resize(1);
  mTopRow = 0;
  CvMDocObj* scene = Scene();
  if (scene != nullptr) {
    mCurrentFrame = scene->GetCurrentFrame();
    mFrameCount = scene->GetFrameCount(false);
  } else {
    mCurrentFrame = 0;
    mFrameCount = 0;
  }
  // The ruler covers at least 100 frames, so an animation of 30 frames can still be scrubbed, and
  // have its keys dragged, beyond its end.
  mRulerLength = std::max(mFrameCount, 100);
  if (scene != nullptr) {
    const int tracks = scene->GetTrackCount();
    for (int id = 0; id < tracks; ++id) {
      CAnimRowInfo info;
      CvArray<int> frames(5);
      char name[256] = {};
      scene->GetTrackInfo(id, &info.animObj, name, frames);
      // On an error the rows read so far stay and the error stays pending for the caller to
      // report.
      if (CvPending()) break;
      info.name = name;
      // Running out of memory is turned into the program's own error state, so no exception leaves
      // through the event handler.
      try {
        info.frames.assign(frames.mItems, frames.mItems + frames.mCount);
        mRows.push_back(std::move(info));
      } catch (const std::bad_alloc&) {
        CvOutOfMemory();
        break;
      }
    }
  }
  // Fewer rows may be left than before: an old top row of 8 in a list that now has 5 rows becomes
  // 4.
  if (keepScroll && top > 0) mTopRow = std::min(top, RowCount() - 1);
  mHScroll = std::clamp(mHScroll, 0, std::max(GetHExtent() - GetClientSize().x, 0));
  UpdateScrollBars();
  Redraw();
}

// Brings both scroll positions into range and then sets the bars, so callers may store any value
// first. The horizontal bar counts pixels, the vertical one rows.
void CAnimList::UpdateScrollBars() {
  const wxSize client = GetClientSize();
  const int extent = GetHExtent();
  mHScroll = std::clamp(mHScroll, 0, std::max(extent - client.x, 0));
  SetScrollbar(wxHORIZONTAL, mHScroll, std::max(client.x, 1), extent);
  const int visible = std::max(client.y / kRowHeight, 1);
  mTopRow = std::clamp(mTopRow, 0, std::max(RowCount() - 1, 0));
  SetScrollbar(wxVERTICAL, mTopRow, visible, RowCount());
}

void CAnimList::SetHScroll(int pixels) {
  mHScroll = std::max(pixels, 0);
  UpdateScrollBars();
  Redraw();
}

void CAnimList::SetTopIndex(int row) {
  mTopRow = row;
  UpdateScrollBars();
  Redraw();
}

// ---------------------------------------------------------------------------
// Geometry

int CAnimList::FrameAtPoint(int x, int /*y*/) const {
  // Left of kNameLimit lies the name column, which has no frame; callers read -1 as "on the name".
  if (x < kNameLimit) return -1;
  // Unscrolled, frame 0 begins at x = 218. Scrolled by ten frame widths, the same x gives frame
  // 10. Points a little to the left of it and points past the ruler's end are taken as the first
  // and last frame.
  int k = (mHScroll + x - 218) / kFrameWidth;
  if (k < 0) k = 0;
  if (k > mRulerLength) k = mRulerLength;
  return k;
}

int CAnimList::ItemFromPoint(int /*x*/, int y) const {
  // Tested apart because the integer division below would round a small negative y to 0 and report
  // the top row.
  if (y < 0) return -1;
  const int row = mTopRow + y / kRowHeight;
  return row < RowCount() ? row : -1;
}

// Unlike ItemFromPoint this gives a row for points outside the rows too, as the release of a
// captured drag needs.
int CAnimList::NearestItem(int y) const {
  if (y < 0) return mTopRow;
  const int row = mTopRow + y / kRowHeight;
  return std::min(row, RowCount() - 1);
}

wxRect CAnimList::RowRect(int row) const {
  return wxRect(0, (row - mTopRow) * kRowHeight, std::max(GetClientSize().x, 1), kRowHeight);
}

// The band may be dragged in any direction; sorting the corners keeps width and height positive.
wxRect CAnimList::GetBandRect() const {
  return wxRect(wxPoint(std::min(mBandX0, mBandX1), std::min(mBandY0, mBandY1)),
                wxPoint(std::max(mBandX0, mBandX1), std::max(mBandY0, mBandY1)));
}

// ---------------------------------------------------------------------------
// Scrolling

void CAnimList::OnSize(wxSizeEvent& event) {
  event.Skip();
  UpdateScrollBars();
  Redraw();
}

void CAnimList::OnScroll(wxScrollWinEvent& event) {
  const bool horizontal = event.GetOrientation() == wxHORIZONTAL;
  const wxEventType type = event.GetEventType();
  const int page = horizontal ? std::max(GetClientSize().x - kGridLeft, kFrameWidth)
                              : std::max(GetClientSize().y / kRowHeight, 1);
  // One arrow step is five frames sideways or one row up or down.
  const int line = horizontal ? kFrameWidth * 5 : 1;
  int pos = horizontal ? mHScroll : mTopRow;
  // The computed position may lie outside the range, as with the full extent for the bottom;
  // SetHScroll and SetTopIndex bring it back.
  if (type == wxEVT_SCROLLWIN_TOP) pos = 0;
  else if (type == wxEVT_SCROLLWIN_BOTTOM) pos = horizontal ? GetHExtent() : RowCount();
  else if (type == wxEVT_SCROLLWIN_LINEUP) pos -= line;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN) pos += line;
  else if (type == wxEVT_SCROLLWIN_PAGEUP) pos -= page;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN) pos += page;
  else pos = event.GetPosition();
  if (horizontal) {
    SetHScroll(pos);
  } else {
    SetTopIndex(pos);
  }
  // Repaints at once, so the rows follow the thumb while it is being dragged.
  Update();
}

void CAnimList::OnWheel(wxMouseEvent& event) {
  // A rotation of 240 with a delta of 120 makes two steps: two rows up, or with Shift ten frames
  // to the left.
  const int steps = event.GetWheelRotation() / std::max(event.GetWheelDelta(), 1);
  if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL || event.ShiftDown()) {
    SetHScroll(mHScroll - steps * kFrameWidth * 5);
  } else {
    SetTopIndex(mTopRow - steps);
  }
}

// ---------------------------------------------------------------------------
// Buttons

CvQView* CAnimList::GetPlaybackQView() {
  if (mDoc == nullptr) return nullptr;
  CMorvexView* view = mView;
  // With four views shown, playback needs a perspective view and gives up with a message if there
  // is none. Otherwise the list's own view serves, or the document's first. The result can be
  // null.
  if (mDoc->mFourViews) {
    view = mDoc->FindPerspectiveView(mView);
    if (view == nullptr) {
      Message(kMsgNoPerspective);
      return nullptr;
    }
  }
  if (view == nullptr) view = mDoc->GetFirstView();
  return view != nullptr ? view->GetQView() : nullptr;
}

void CAnimList::OnCreateAnimObject() {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  Prune();
  CvQView* view = mDoc->GetAnimQView(false);
  // Left before Snapshot, so that no undo point is made for an edit that does not happen.
  if (view == nullptr) return;
  Snapshot();
  if (!scene->AnimateSelected(view)) Message(kMsgNoSelection);
  CvDialog::ReportAndClear();
  Rebuild(true);
  const int boneMod = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mBoneMod : 0;
  if (boneMod != 1 && scene->IsEditRestrictedByAnimation(1)) Message(kMsgBoneEdit, kCvIconInfo);
  RedrawViews();
}

void CAnimList::OnDeleteAnimObject() {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  Prune();
  Snapshot();
  bool cameraRemoved = false;
  // A camera that is the current object is removed by the camera toggle. cameraRemoved then holds
  // back the "not animated" message if the selection has no other animation to delete.
  if (scene->IsCurrentObjectCamera() && scene->FindCurrentObject() != nullptr) {
    OnToggleCamera();
    cameraRemoved = true;
  }
  // The delete call stands first in the condition so that it also runs after a camera was removed.
  if (!scene->DeleteAnimOfSelected() && !cameraRemoved) Message(kMsgNotAnimated);
  CvDialog::ReportAndClear();
  Rebuild(false);
  if (scene->GetTrackCount() == 0) RedrawViews();
}

void CAnimList::OnToggleCamera() {
  if (!IsUsable()) return;
  CvQView* view = GetPlaybackQView();
  if (view == nullptr) return;
  CvMDocObj* scene = Scene();
  Prune();
  Snapshot();
  // The scene is told both the view and its index in the document; the rows are rebuilt afterwards
  // because the camera's track may have come or gone.
  scene->ToggleCamera(view, mDoc->IndexOfQView(view), true);
  mDoc->AddCameraObject();
  Rebuild(true);
  mDoc->MarkNonAnimViews();
  RedrawViews();
}

void CAnimList::OnCameraView() {
  if (!IsUsable()) return;
  // With Control held the button records the view's screen rectangle as the output area and beeps.
  // The scene is not touched, so there is no undo point.
  if (CvIsKeyDown(VK_CONTROL)) {
    if (CMorvexView* view = mDoc->GetAnimView(false)) {
      mOutputRect = view->GetScreenRect();
      mOutputFixed = 1;
      CvBeep();
    }
    return;
  }
  CvMDocObj* scene = Scene();
  if (scene->GetCurrentAnimObj() < 0 || gAppState.mActiveView == nullptr) {
    Message(kMsgNoCamera);
    return;
  }
  CvQView* view = GetPlaybackQView();
  if (view == nullptr) return;
  const int index = mDoc->IndexOfQView(view);
  Prune();
  Snapshot();
  if (index >= 0) scene->ToggleCamera(nullptr, index, false);
  Message(kMsgCameraView, kCvIconInfo);
  mDoc->MarkNonAnimViews();
  RedrawViews();
}

// ---------------------------------------------------------------------------
// Editing

void CAnimList::GoToFrame(int frame) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  // An error is reported here, and the frame becomes current all the same, so the scene and the
  // list's mark agree.
  scene->ApplyAnimFrame(frame, mDoc->GetAnimQView(false));
  if (CvPending()) CvDialog::ReportAndClear();
  scene->SetCurrentFrame(frame);
  mCurrentFrame = frame;
}

void CAnimList::ScrubTo(int x, int y) {
  const int frame = FrameAtPoint(x, y);
  // Motion events within one frame's width are dropped, which spares posing the scene and
  // redrawing the views for each pixel.
  if (frame < 0 || frame == mCurrentFrame) return;
  GoToFrame(frame);
  Redraw();
  RedrawViews();
}

void CAnimList::ApplyShapeToKey(int frame, int track) {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  // Only an existing key is overwritten; an empty cell stays empty.
  if (scene->FindAnimKey(frame, track) != nullptr) scene->SetKeyFromScene(frame, track, mDoc->GetAnimQView(false));
}

// Shows or hides the mark for where a dragged track would land. The point is taken 11 pixels
// higher, as in LeftUp, and the two have to stay in step. For y = 5 that is -6, which gives row
// -1, above the rows in sight; below the last row it gives the last one. As long as the row is the
// same nothing is redrawn.
void CAnimList::ShowDropIndicator(bool show, int x, int y) {
  int row = y - 11 < 0 ? -1 : ItemFromPoint(x, y - 11);
  if (y - 11 >= 0 && row < 0) row = RowCount() - 1;
  if (show && row == mDropRow) return;
  if (mDropRow != kNoDrop) {
    mDropRow = kNoDrop;
    Redraw();
  }
  if (show) {
    mDropRow = row;
    Redraw();
  }
}

void CAnimList::ImportAnimForRow(bool add) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  // The import command carries no row, so the target is set up beforehand: the export object and
  // flag are reset and the objects of the cursor row's track are selected. mCursorRow has to be
  // set before the call.
  scene->SetExportAnimObject(-1);
  scene->SetExportAnimFlag(0);
  scene->SelectTrackObjects(mCursorRow - 1);
  CMorvexView* view = mView != nullptr ? mView : mDoc->GetFirstView();
  if (view != nullptr) view->OnFileCommand(add ? kCmdImportAnimAdd : kCmdImportAnimReplace);
}

// ---------------------------------------------------------------------------
// Mouse

void CAnimList::LeftDown(int x, int y, bool shift, bool ctrl) {
  // The place of the press chooses the drag: the ruler scrubs, a name moves the track, a key moves
  // the selected keys, and an empty cell opens a selection band. Track and key drags take their
  // undo point here, since LeftUp changes the scene without taking one.
  if (!IsUsable()) return;
  const int row = ItemFromPoint(x, y);
  if (row < 0) return;
  // LeftUp uses the modifiers from the press, so letting go of Shift or Control during the drag
  // makes no difference.
  mShiftAtPress = shift ? 1 : 0;
  mCtrlAtPress = ctrl ? 1 : 0;
  const int frame = FrameAtPoint(x, y);
  CvMDocObj* scene = Scene();
  if (row == 0) {
    if (frame < 0) return;
    mDragMode = kDragScrub;
    // For a scrub this field holds the frame before the press, not a row.
    mPressRow = mCurrentFrame;
    ScrubTo(x, y);
    return;
  }
  if (frame < 0) {
    mDragMode = kDragTrack;
    mPressRow = row;
    Snapshot();
    return;
  }
  if (scene->FindAnimKey(frame, row - 1) != nullptr) {
    mDragMode = kDragKeys;
    mPressRow = row;
    mPressFrame = frame;
    mCursorFrame = frame;
    mCursorRow = row;
    mCursorShown = 1;
    int transition = 0, pose = 0;
    // The selection is set to the pressed key only when the call gives 0 or less; above that it
    // stays, and the drag moves the keys selected before.
    if (scene->GetAnimKeyInfo(frame, row - 1, &transition, &pose) <= 0)
      scene->SelectKeysInRange(frame, frame, row - 1, row - 1, shift);
    Snapshot();
    Redraw();
    return;
  }
  mDragMode = kDragBand;
  mPressRow = row;
  mPressFrame = frame;
  const wxRect r = RowRect(row);
  mBandX0 = mBandX1 = x;
  // The band starts at the middle of the pressed row's height, wherever in the row the press was.
  mBandY0 = mBandY1 = r.y + r.height / 2;
  Redraw();
}

void CAnimList::MouseMove(int x, int y) {
  switch (mDragMode) {
    case kDragScrub: ScrubTo(x, y); return;
    case kDragTrack: ShowDropIndicator(true, x, y); return;
    case kDragKeys: {
      const int frame = FrameAtPoint(x, y);
      // Key drags move just the cursor; the keys follow on release. Over the name column the last
      // valid frame is kept.
      if (frame >= 0 && frame != mCursorFrame) {
        mCursorFrame = frame;
        Redraw();
      }
      return;
    }
    case kDragBand:
      mBandX1 = x;
      mBandY1 = y;
      Redraw();
      return;
    default: break;
  }
  if (RowCount() < 1) return;
  const int row = ItemFromPoint(x, y);
  if (row == 0) CvShowCommandHelp(kHelpRuler);
  else if (row > 0) CvShowCommandHelp(FrameAtPoint(x, y) < 0 ? kHelpName : kHelpFrames);
}

void CAnimList::LeftUp(int x, int y) {
  if (HasCapture()) ReleaseMouse();
  const int mode = mDragMode;
  // Cleared before the scene is looked up, so that the early return below leaves no drag behind
  // either.
  mDragMode = kDragNone;
  CvMDocObj* scene = Scene();
  if (scene == nullptr || mode == kDragNone) return;
  switch (mode) {
    case kDragScrub:
      mDragMode = kDragScrub;
      ScrubTo(x, y);
      mDragMode = kDragNone;
      // Done once on release instead of at each scrub step.
      RebuildMorphs();
      break;
    case kDragTrack: {
      ShowDropIndicator(false, x, y);
      // A release at y = 5 gives the top row. With the list scrolled to its start that is row 0,
      // so the scene receives track -1.
      const int target = y - 11 < 0 ? mTopRow : NearestItem(y - 11);
      scene->MoveAnimObjTracks(mPressRow - 1, target - 1);
      Rebuild(true);
      break;
    }
    case kDragKeys:
      mCursorShown = 0;
      // The keys move by the distance dragged: pressed at frame 12 and released at 20 gives 8, and
      // a drag to the left gives a negative number.
      scene->MoveSelectedKeys(mCursorFrame - mPressFrame, mCtrlAtPress != 0);
      Rebuild(true);
      break;
    case kDragBand: {
      const int release = NearestItem(y);
      int frame = FrameAtPoint(x, y);
      if (frame < 0) frame = 0;
      // A release on the ruler counts as the first track: pressed in row 3 and released on row 0,
      // the tracks passed are 2 and 0. Frames and tracks go out in the order of the drag,
      // unsorted.
      scene->SelectKeysInRange(mPressFrame, frame, mPressRow - 1, std::max(release, 1) - 1, mShiftAtPress != 0);
      Rebuild(true);
      break;
    }
    default: break;
  }
}

// Stores the scene's present shape in the key under the pointer; other places are ignored.
void CAnimList::MiddleDown(int x, int y) {
  if (!IsUsable()) return;
  const int row = ItemFromPoint(x, y);
  const int frame = FrameAtPoint(x, y);
  if (row < 1 || frame < 0) return;
  CvMDocObj* scene = Scene();
  if (scene->FindAnimKey(frame, row - 1) == nullptr) return;
  Prune();
  mCursorFrame = frame;
  mCursorRow = row;
  mCursorShown = 1;
  const uint32_t shown = CvTickCount();
  Redraw();
  // The cursor has to be painted now, because the handler works and sleeps before it returns to
  // the event loop.
  Update();
  Snapshot();
  ApplyShapeToKey(frame, row - 1);
  CvDialog::ReportAndClear();
  // The cursor stays visible for half a second.
  const uint32_t passed = CvTickCount() - shown;
  // Sleeps for the rest of the half second: after 120 ms of work, 380 ms. The unsigned difference
  // stays right when the tick count wraps around.
  if (passed < 500 && CvGetHost().sleep) CvGetHost().sleep(500 - passed);
  mCursorShown = 0;
  Redraw();
  RedrawViews();
}

void CAnimList::DoubleClick(int x, int y) {
  if (HasCapture() || !IsUsable()) return;
  const int row = ItemFromPoint(x, y);
  // Only the name column reacts; it is where FrameAtPoint gives -1.
  if (row < 1 || FrameAtPoint(x, y) >= 0) return;
  Scene()->SelectTrackObjects(row - 1);
  RedrawViews();
}

// Drops a drag without carrying it out, unlike LeftUp. wxWidgets objects to releasing a mouse that
// is not captured, hence the test.
void CAnimList::EndDrag() {
  if (HasCapture()) ReleaseMouse();
  mDragMode = kDragNone;
  mCursorShown = 0;
  if (mDropRow != kNoDrop) {
    mDropRow = kNoDrop;
    Redraw();
  }
}

void CAnimList::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  LeftDown(event.GetX(), event.GetY(), event.ShiftDown() || CvIsKeyDown(VK_SHIFT),
           event.ControlDown() || CvIsKeyDown(VK_CONTROL));
  // LeftDown may have started no drag, and then no capture is wanted. With it, a release outside
  // the list still arrives here.
  if (mDragMode != kDragNone && !HasCapture()) CaptureMouse();
}

void CAnimList::OnLeftUp(wxMouseEvent& event) { LeftUp(event.GetX(), event.GetY()); }

void CAnimList::OnMotion(wxMouseEvent& event) { MouseMove(event.GetX(), event.GetY()); }

void CAnimList::OnMiddleDown(wxMouseEvent& event) { MiddleDown(event.GetX(), event.GetY()); }

void CAnimList::OnDoubleClick(wxMouseEvent& event) {
  // The second press of a double click may come as a press first: the drag
  // it started is over.
  if (mDragMode != kDragNone) LeftUp(event.GetX(), event.GetY());
  DoubleClick(event.GetX(), event.GetY());
}

// wxWidgets requires a window that captures the mouse to handle this event; the interrupted drag
// is given up.
void CAnimList::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(); }
