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
  kStrObject = 172,
  kStrCamera = 161,
  kStrObjectMove = 190,
  kStrHumanBone = 160,
  kStrGeneralBone = 185,
  kHelpRuler = 167,
  kHelpName = 168,
  kHelpFrames = 169,
};

void Message(int id, CvBoxIcon icon = kCvIconWarning) { CvDialog::StringBox(id, icon); }

const wxColour kDark(100, 100, 100);
const wxColour kOutline(0, 0, 200);
const wxColour kSelectedKey(255, 80, 80);
const wxColour kSmooth(0, 30, 200);
const wxColour kSudden(250, 250, 0);
const wxColour kSlow(50, 250, 50);
const wxColour kCursor(200, 0, 0);

// The five points of a key's diamond (closed); `half` -1 the left half, 1
// the right half, 0 the whole diamond.
void BuildKeyShape(int x, int top, int bottom, int half, wxPoint out[5]) {
  const int mid = (top + bottom) / 2;
  out[0] = wxPoint(x, top + 3);
  out[1] = wxPoint(half > 0 ? x : x - 3, mid);
  out[2] = wxPoint(x, bottom - 3);
  out[3] = wxPoint(half < 0 ? x : x + 3, mid);
  out[4] = out[0];
}

void FillShape(wxDC& dc, int x, int top, int bottom, int half, const wxColour& fill) {
  wxPoint p[5];
  BuildKeyShape(x, top, bottom, half, p);
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(kOutline));
  dc.DrawPolygon(4, p);
}

void OutlineShape(wxDC& dc, int x, int top, int bottom) {
  wxPoint p[5];
  BuildKeyShape(x, top, bottom, 0, p);
  dc.SetPen(wxPen(kCursor));
  dc.DrawLines(5, p);
}

wxString Text(int id) { return CvWxLoadString(id); }

// A menu item's text: the main menus' text of the command.
wxString MenuText(int id) { return CvWxLoadString(CvMenuTextId(0, id)); }

}  // namespace

CAnimList::CAnimList(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN | wxWANTS_CHARS),
      mBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)) {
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
  AddRulerRow();
}

CAnimList::~CAnimList() {
  auto& lists = LiveLists();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
  if (gAppState.mAnimList == this) gAppState.mAnimList = nullptr;
}

void CAnimList::ForgetDocument(CMorvexDoc* doc) {
  for (CAnimList* list : LiveLists()) {
    if (list->GetDocument() == doc) list->SetDocument(nullptr, nullptr);
  }
}

CAnimList* CAnimList::Get() { return dynamic_cast<CAnimList*>(gAppState.mAnimList); }

CvMDocObj* CAnimList::Scene() const { return mDoc != nullptr ? mDoc->GetDocObj() : nullptr; }

bool CAnimList::IsUsable() const {
  CvMDocObj* scene = Scene();
  return scene != nullptr && !scene->IsMangaMode() && scene->IsBodyMode() == 0;
}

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
  mView = view;
  if (doc == mDoc) return;
  EndDrag();
  mDoc = doc;
  Rebuild(false);
}

void CAnimList::AddRulerRow() {
  mRows.clear();
  mRows.emplace_back();
  UpdateScrollBars();
}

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
  mRulerLength = std::max(mFrameCount, 100);
  if (scene != nullptr) {
    const int tracks = scene->GetTrackCount();
    for (int id = 0; id < tracks; ++id) {
      CAnimRowInfo info;
      CvArray<int> frames(5);
      char name[256] = {};
      scene->GetTrackInfo(id, &info.animObj, name, frames);
      if (CvPending()) break;
      info.name = name;
      try {
        info.frames.assign(frames.mItems, frames.mItems + frames.mCount);
        mRows.push_back(std::move(info));
      } catch (const std::bad_alloc&) {
        CvOutOfMemory();
        break;
      }
    }
  }
  if (keepScroll && top > 0) mTopRow = std::min(top, RowCount() - 1);
  mHScroll = std::clamp(mHScroll, 0, std::max(GetHExtent() - GetClientSize().x, 0));
  UpdateScrollBars();
  Redraw();
}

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
  if (x < kNameLimit) return -1;
  int k = (mHScroll + x - 218) / kFrameWidth;
  if (k < 0) k = 0;
  if (k > mRulerLength) k = mRulerLength;
  return k;
}

int CAnimList::ItemFromPoint(int /*x*/, int y) const {
  if (y < 0) return -1;
  const int row = mTopRow + y / kRowHeight;
  return row < RowCount() ? row : -1;
}

int CAnimList::NearestItem(int y) const {
  if (y < 0) return mTopRow;
  const int row = mTopRow + y / kRowHeight;
  return std::min(row, RowCount() - 1);
}

wxRect CAnimList::RowRect(int row) const {
  return wxRect(0, (row - mTopRow) * kRowHeight, std::max(GetClientSize().x, 1), kRowHeight);
}

wxRect CAnimList::GetBandRect() const {
  return wxRect(wxPoint(std::min(mBandX0, mBandX1), std::min(mBandY0, mBandY1)),
                wxPoint(std::max(mBandX0, mBandX1), std::max(mBandY0, mBandY1)));
}

// ---------------------------------------------------------------------------
// Drawing

std::string CAnimList::ObjectLabel(int animObj) const {
  if (CvMDocObj* scene = Scene()) {
    char name[256] = {};
    scene->GetAnimObjName(animObj, name);
    if (name[0] != '\0') return name;
  }
  return std::string(Text(kStrObject).utf8_str()) + std::to_string(animObj);
}

void CAnimList::DrawRowBackground(wxDC& dc, const wxRect& rect) {
  dc.SetBrush(wxBrush(mBackground));
  dc.SetPen(wxPen(mBackground));
  dc.DrawRectangle(rect);
  // The frame of the cell: white on the top and left, grey on the others.
  const int x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width - 1, y1 = rect.y + rect.height - 1;
  dc.SetPen(wxPen(*wxWHITE));
  dc.DrawLine(x0, y0, x1, y0);
  dc.DrawLine(x0, y0, x0, y1);
  dc.SetPen(wxPen(kDark));
  dc.DrawLine(x1, y0, x1, y1 + 1);
  dc.DrawLine(x0, y1, x1, y1);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
}

// Rows are drawn in list coordinates: x of the window plus the horizontal
// scroll position; `rect` is the row's rectangle in those coordinates.
void CAnimList::DrawRuler(wxDC& dc, const wxRect& rect) const {
  const int s = mHScroll;
  const int top = rect.y, bottom = rect.y + rect.height;
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawLine(s + kGridLeft, top + 12, rect.GetRight() + kGridLeft, top + 12);
  for (int n = 1; n <= mRulerLength; ++n) {
    const int x = kGridLeft + kFrameWidth * (n - 1);
    if (x < s + kGridLeft) continue;
    const int end = n % 10 == 0 ? bottom : n % 5 == 0 ? bottom - 2 : bottom - 4;
    dc.DrawLine(x, top + 12, x, end);
    if (n == 1 || n % 10 == 0) {
      const wxString label = wxString::Format("%d", n);
      const wxSize size = dc.GetTextExtent(label);
      dc.DrawText(label, x - size.x / 2, top - 1);
    }
  }
  const int x = kGridLeft + kFrameWidth * mCurrentFrame;
  if (x >= s + kGridLeft) {
    const wxPoint marker[3] = {wxPoint(x - 4, top + 2), wxPoint(x + 4, top + 2), wxPoint(x, top + 11)};
    dc.SetPen(wxPen(wxColour(200, 0, 0)));
    dc.SetBrush(wxBrush(wxColour(250, 150, 0)));
    dc.DrawPolygon(3, marker);
  }
}

void CAnimList::DrawTrackRow(wxDC& dc, int row, const wxRect& rect) {
  const CAnimRowInfo& info = mRows[static_cast<size_t>(row)];
  const int s = mHScroll;
  const int top = rect.y, bottom = rect.y + rect.height;
  // The names stay in place while the grid scrolls.
  dc.SetClippingRegion(wxRect(s, top, kGridLeft, rect.height));
  int x = s + 1;
  if (info.name != "camera") {
    const wxString label = wxString::FromUTF8(ObjectLabel(info.animObj));
    dc.DrawText(label, x, top + 3);
    x += dc.GetTextExtent(label).x + 6;
  }
  wxString kind;
  if (info.name == "camera") kind = Text(kStrCamera);
  else if (info.name == "object") kind = Text(kStrObjectMove);
  else if (info.name == "human_bone") kind = Text(kStrHumanBone);
  else if (info.name == "general_bone") kind = Text(kStrGeneralBone);
  else kind = wxString::FromUTF8(info.name);
  dc.DrawText(kind, x, top + 3);
  dc.DestroyClippingRegion();
  for (int k = 0; k < mFrameCount; ++k) {
    const int gx = kGridLeft + kFrameWidth * k;
    if (gx < s + kGridLeft) continue;
    if (gx > s + rect.width) break;
    dc.SetPen(wxPen((k + 1) % 5 == 0 ? wxColour(150, 150, 150) : wxColour(200, 200, 200)));
    dc.DrawLine(gx, top, gx, bottom);
  }
  const int cx = kGridLeft + kFrameWidth * mCurrentFrame;
  if (cx >= s + kGridLeft) {
    dc.SetPen(wxPen(wxColour(200, 90, 90)));
    dc.DrawLine(cx, top, cx, bottom);
  }
  DrawKeys(dc, row, rect);
}

void CAnimList::DrawKeys(wxDC& dc, int row, const wxRect& rect) {
  CvMDocObj* scene = Scene();
  const CAnimRowInfo& info = mRows[static_cast<size_t>(row)];
  const int s = mHScroll;
  const int top = rect.y, bottom = rect.y + rect.height;
  const int track = row - 1;
  const bool dragging = mCursorShown != 0 && mDragMode == kDragKeys;
  const int shift = (mCursorFrame - mPressFrame) * kFrameWidth;
  for (int f : info.frames) {
    const int x = kGridLeft + kFrameWidth * f;
    if (x < s + kGridLeft) continue;
    int transition = 0, pose = 0;
    const int state = scene != nullptr ? scene->GetAnimKeyInfo(f, track, &transition, &pose) : -1;
    const bool selected = state > 0;
    if (selected) {
      FillShape(dc, x, top, bottom, 0, kSelectedKey);
    } else {
      switch (transition) {
        case 1: FillShape(dc, x, top, bottom, 0, kSudden); break;
        case 2: FillShape(dc, x, top, bottom, 0, kSlow); break;
        case 3:
          FillShape(dc, x, top, bottom, -1, kSlow);
          FillShape(dc, x, top, bottom, 1, kSudden);
          break;
        case 4:
          FillShape(dc, x, top, bottom, -1, kSudden);
          FillShape(dc, x, top, bottom, 1, kSlow);
          break;
        default: FillShape(dc, x, top, bottom, 0, kSmooth); break;
      }
    }
    if (dragging && selected) OutlineShape(dc, x + shift, top, bottom);
  }
  if (mCursorShown != 0 && mCursorRow == row) OutlineShape(dc, kGridLeft + kFrameWidth * mCursorFrame, top, bottom);
}

void CAnimList::PaintTo(wxDC& dc) {
  const wxSize size = GetClientSize();
  dc.SetBrush(wxBrush(mBackground));
  dc.SetPen(wxPen(mBackground));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // Rows are drawn in list coordinates.
  dc.SetDeviceOrigin(-mHScroll, 0);
  for (int row = mTopRow; row < RowCount(); ++row) {
    wxRect rect = RowRect(row);
    if (rect.y >= size.y) break;
    rect.x = mHScroll;
    DrawRowBackground(dc, rect);
    if (row == 0) {
      if (mTopRow <= 0) DrawRuler(dc, rect);
    } else {
      DrawTrackRow(dc, row, rect);
    }
  }
  dc.SetDeviceOrigin(0, 0);
  if (mDropRow != kNoDrop) {
    const wxRect r = RowRect(mDropRow < 0 ? mTopRow : mDropRow);
    const int y = mDropRow < 0 ? r.y : r.GetBottom() - 1;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(r.x + 3, y, std::max(r.width - 6, 1), 3);
  }
  if (mDragMode == kDragBand) {
    dc.SetPen(wxPen(wxColour(10, 200, 200)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(GetBandRect());
  }
}

void CAnimList::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  PaintTo(dc);
}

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
  const int line = horizontal ? kFrameWidth * 5 : 1;
  int pos = horizontal ? mHScroll : mTopRow;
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
  Update();
}

void CAnimList::OnWheel(wxMouseEvent& event) {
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
  if (scene->IsCurrentObjectCamera() && scene->FindCurrentObject() != nullptr) {
    OnToggleCamera();
    cameraRemoved = true;
  }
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
  scene->ToggleCamera(view, mDoc->IndexOfQView(view), true);
  mDoc->AddCameraObject();
  Rebuild(true);
  mDoc->MarkNonAnimViews();
  RedrawViews();
}

void CAnimList::OnCameraView() {
  if (!IsUsable()) return;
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
  scene->ApplyAnimFrame(frame, mDoc->GetAnimQView(false));
  if (CvPending()) CvDialog::ReportAndClear();
  scene->SetCurrentFrame(frame);
  mCurrentFrame = frame;
}

void CAnimList::ScrubTo(int x, int y) {
  const int frame = FrameAtPoint(x, y);
  if (frame < 0 || frame == mCurrentFrame) return;
  GoToFrame(frame);
  Redraw();
  RedrawViews();
}

void CAnimList::ApplyShapeToKey(int frame, int track) {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  if (scene->FindAnimKey(frame, track) != nullptr) scene->SetKeyFromScene(frame, track, mDoc->GetAnimQView(false));
}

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
  scene->SetExportAnimObject(-1);
  scene->SetExportAnimFlag(0);
  scene->SelectTrackObjects(mCursorRow - 1);
  CMorvexView* view = mView != nullptr ? mView : mDoc->GetFirstView();
  if (view != nullptr) view->OnFileCommand(add ? kCmdImportAnimAdd : kCmdImportAnimReplace);
}

// ---------------------------------------------------------------------------
// Mouse

void CAnimList::LeftDown(int x, int y, bool shift, bool ctrl) {
  if (!IsUsable()) return;
  const int row = ItemFromPoint(x, y);
  if (row < 0) return;
  mShiftAtPress = shift ? 1 : 0;
  mCtrlAtPress = ctrl ? 1 : 0;
  const int frame = FrameAtPoint(x, y);
  CvMDocObj* scene = Scene();
  if (row == 0) {
    if (frame < 0) return;
    mDragMode = kDragScrub;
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
  mBandY0 = mBandY1 = r.y + r.height / 2;
  Redraw();
}

void CAnimList::MouseMove(int x, int y) {
  switch (mDragMode) {
    case kDragScrub: ScrubTo(x, y); return;
    case kDragTrack: ShowDropIndicator(true, x, y); return;
    case kDragKeys: {
      const int frame = FrameAtPoint(x, y);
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
  mDragMode = kDragNone;
  CvMDocObj* scene = Scene();
  if (scene == nullptr || mode == kDragNone) return;
  switch (mode) {
    case kDragScrub:
      mDragMode = kDragScrub;
      ScrubTo(x, y);
      mDragMode = kDragNone;
      RebuildMorphs();
      break;
    case kDragTrack: {
      ShowDropIndicator(false, x, y);
      const int target = y - 11 < 0 ? mTopRow : NearestItem(y - 11);
      scene->MoveAnimObjTracks(mPressRow - 1, target - 1);
      Rebuild(true);
      break;
    }
    case kDragKeys:
      mCursorShown = 0;
      scene->MoveSelectedKeys(mCursorFrame - mPressFrame, mCtrlAtPress != 0);
      Rebuild(true);
      break;
    case kDragBand: {
      const int release = NearestItem(y);
      int frame = FrameAtPoint(x, y);
      if (frame < 0) frame = 0;
      scene->SelectKeysInRange(mPressFrame, frame, mPressRow - 1, std::max(release, 1) - 1, mShiftAtPress != 0);
      Rebuild(true);
      break;
    }
    default: break;
  }
}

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
  Update();
  Snapshot();
  ApplyShapeToKey(frame, row - 1);
  CvDialog::ReportAndClear();
  // The cursor stays visible for half a second.
  const uint32_t passed = CvTickCount() - shown;
  if (passed < 500 && CvGetHost().sleep) CvGetHost().sleep(500 - passed);
  mCursorShown = 0;
  Redraw();
  RedrawViews();
}

void CAnimList::DoubleClick(int x, int y) {
  if (HasCapture() || !IsUsable()) return;
  const int row = ItemFromPoint(x, y);
  if (row < 1 || FrameAtPoint(x, y) >= 0) return;
  Scene()->SelectTrackObjects(row - 1);
  RedrawViews();
}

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

void CAnimList::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(); }

// ---------------------------------------------------------------------------
// Context menus

int CAnimList::PrepareContextAt(int x, int y) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || RowCount() <= 1) return 0;
  const int row = ItemFromPoint(x, y);
  if (row < 1) return 0;
  mCursorRow = row;
  mCursorFrame = FrameAtPoint(x, y);
  if (IsUsable() && mCursorFrame >= 0) {
    int transition = 0, pose = 0;
    if (scene->GetAnimKeyInfo(mCursorFrame, row - 1, &transition, &pose) <= 0)
      scene->SelectKeysInRange(mCursorFrame, mCursorFrame, row - 1, row - 1, false);
  }
  if (mCursorFrame >= 0) mCursorShown = 1;
  Redraw();
  return mCursorFrame >= 0 ? kKeyMenu : kNameMenu;
}

wxMenu* CAnimList::BuildContextMenu(int menuId) {
  auto* menu = new wxMenu;
  auto item = [menu](int id) { menu->Append(MenuItemId(id), MenuText(id)); };
  auto radio = [menu](int id) { menu->AppendRadioItem(MenuItemId(id), MenuText(id)); };
  auto check = [menu](int id) { menu->AppendCheckItem(MenuItemId(id), MenuText(id)); };
  if (menuId == kKeyMenu) {
    item(kCmdAnimAddKey);
    item(kCmdAnimApplyShape);
    item(kCmdAnimAddKeyAllTracks);
    item(kCmdAnimApplyShapeColumn);
    menu->AppendSeparator();
    for (int id = kCmdAnimMotionSmooth; id <= kCmdAnimMotionEaseOut; ++id) radio(id);
    menu->AppendSeparator();
    item(kCmdAnimDeleteKeys);
    item(kCmdAnimScaleKeys);
    item(kCmdAnimSelectAllKeys);
  } else {
    item(kCmdAnimExportComposition);
    item(kCmdAnimExportObjectComposition);
    item(kCmdAnimExportObject);
    menu->AppendSeparator();
    check(kCmdAnimPoseWhole);
    check(kCmdAnimPoseUpper);
    check(kCmdAnimPoseLower);
    check(kCmdAnimBodyShape);
    item(kCmdAnimResetSettings);
    menu->AppendSeparator();
    item(kCmdAnimImportReplace);
    item(kCmdAnimImportAdd);
    menu->AppendSeparator();
    item(kCmdAnimRename);
  }
  PrepareContextMenu(*menu, menuId);
  return menu;
}

void CAnimList::PrepareContextMenu(wxMenu& menu, int menuId) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  auto enable = [&menu](int id, bool on) {
    if (menu.FindItem(MenuItemId(id)) != nullptr) menu.Enable(MenuItemId(id), on);
  };
  auto check = [&menu](int id, bool on) {
    if (menu.FindItem(MenuItemId(id)) != nullptr) menu.Check(MenuItemId(id), on);
  };
  if (menuId == kNameMenu) {
    const int target = scene->GetExportPoseTarget();
    check(kCmdAnimPoseWhole, target == -1);
    check(kCmdAnimPoseUpper, target == 0);
    check(kCmdAnimPoseLower, target == 1);
    check(kCmdAnimBodyShape, scene->GetExportBodyShape() != 0);
    if (mDoc->mLocked) {
      enable(kCmdAnimExportComposition, false);
      enable(kCmdAnimExportObjectComposition, false);
      enable(kCmdAnimExportObject, false);
    }
    return;
  }
  const int track = mCursorRow - 1;
  if (scene->FindAnimKey(mCursorFrame, track) != nullptr) {
    enable(kCmdAnimAddKey, false);
    enable(kCmdAnimAddKeyAllTracks, false);
    const int transition = scene->GetKeyTransition(mCursorFrame, track);
    if (transition >= 0 && transition <= 4) check(kCmdAnimMotionSmooth + transition, true);
    // The pose flag has no item of its own in these menus.
  } else {
    enable(kCmdAnimApplyShape, false);
    enable(kCmdAnimApplyShapeColumn, false);
    // Radio items always show one mark; without a key none applies.
    for (int id = kCmdAnimMotionSmooth; id <= kCmdAnimMotionEaseOut; ++id) enable(id, false);
  }
}

void CAnimList::ContextMenuAt(int x, int y) {
  const int menuId = PrepareContextAt(x, y);
  if (menuId == 0) return;
  std::unique_ptr<wxMenu> menu(BuildContextMenu(menuId));
  int chosen = 0;
  if (sTrackPopup) {
    chosen = sTrackPopup(*this, *menu, wxPoint(x, y));
  } else {
    const int id = GetPopupMenuSelectionFromUser(*menu, wxPoint(x, y));
    chosen = id == wxID_NONE ? 0 : id;
  }
  mCursorShown = 0;
  Redraw();
  if (chosen > 0) RunMenuCommand(CommandOfMenuItem(chosen));
}

void CAnimList::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
  ContextMenuAt(at.x, at.y);
}

void CAnimList::RunMenuCommand(int id) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  const int frame = mCursorFrame;
  const int track = mCursorRow - 1;
  // The export settings of the names menu work in any mode.
  switch (id) {
    case kCmdAnimPoseWhole: scene->SetExportPoseTarget(-1); return;
    case kCmdAnimPoseUpper: scene->SetExportPoseTarget(0); return;
    case kCmdAnimPoseLower: scene->SetExportPoseTarget(1); return;
    case kCmdAnimBodyShape: scene->SetExportBodyShape(scene->GetExportBodyShape() == 0); return;
    case kCmdAnimResetSettings:
      scene->SetExportPoseTarget(0);
      scene->SetExportBodyShape(false);
      return;
    default: break;
  }
  if (!IsUsable()) return;
  CMorvexView* view = mView != nullptr ? mView : mDoc->GetFirstView();
  switch (id) {
    case kCmdAnimAddKey:
      Prune();
      Snapshot();
      scene->SetKeyFromScene(frame, track, mDoc->GetAnimQView(false));
      if (!CvPending()) Rebuild(true);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    case kCmdAnimApplyShape:
      Prune();
      Snapshot();
      ApplyShapeToKey(frame, track);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    case kCmdAnimAddKeyAllTracks: {
      Prune();
      Snapshot();
      const int count = scene->GetTrackCount();
      int t = 0;
      for (; t < count && !CvPending(); ++t) scene->SetKeyFromScene(frame, t, mDoc->GetAnimQView(false));
      if (t == count && !CvPending()) Rebuild(true);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    }
    case kCmdAnimApplyShapeColumn: {
      Prune();
      Snapshot();
      const int count = scene->GetTrackCount();
      for (int t = 0; t < count && !CvPending(); ++t) ApplyShapeToKey(frame, t);
      CvDialog::ReportAndClear();
      RedrawViews();
      break;
    }
    case kCmdAnimMotionSmooth:
    case kCmdAnimMotionSudden:
    case kCmdAnimMotionEaseBoth:
    case kCmdAnimMotionEaseIn:
    case kCmdAnimMotionEaseOut:
      Snapshot();
      scene->SetSelectedKeysTransition(id - kCmdAnimMotionSmooth);
      scene->SelectAllKeys(false);
      Rebuild(true);
      break;
    case kCmdAnimPoseKeysOn:
    case kCmdAnimPoseKeysOff:
      Snapshot();
      scene->SetSelectedKeysPoseFlag(id == kCmdAnimPoseKeysOn ? 1 : 0);
      scene->SelectAllKeys(false);
      Rebuild(true);
      break;
    case kCmdAnimDeleteKeys:
      Snapshot();
      scene->DeleteSelectedKeys();
      if (!CvPending()) Rebuild(true);
      CvDialog::ReportAndClear();
      break;
    case kCmdAnimScaleKeys: {
      double factor = 1.0;
      if (!CAnimWidthDialog::Ask(&factor)) break;
      Snapshot();
      scene->ScaleSelectedKeys(factor);
      Rebuild(true);
      break;
    }
    case kCmdAnimSelectAllKeys:
      Snapshot();
      scene->SelectAllKeys(true);
      Rebuild(true);
      break;
    case kCmdAnimExportComposition:
    case kCmdAnimExportObjectComposition:
      scene->SetExportAnimObject(track);
      scene->SetExportAnimFlag(id == kCmdAnimExportObjectComposition ? 1 : 0);
      scene->SetAnimListExport(true);
      if (view != nullptr) view->OnFileCommand(kCmdExportAnimation);
      scene->SetAnimListExport(false);
      scene->SetExportAnimObject(-1);
      if (id == kCmdAnimExportObjectComposition) scene->SetExportAnimFlag(0);
      break;
    case kCmdAnimExportObject:
      scene->SetExportAnimObject(-1);
      scene->SetExportAnimFlag(0);
      scene->SelectTrackObjects(track);
      scene->SetAnimListExport(true);
      if (view != nullptr) view->OnFileCommand(kCmdExportAnimation);
      scene->SetAnimListExport(false);
      break;
    case kCmdAnimImportReplace: ImportAnimForRow(false); break;
    case kCmdAnimImportAdd: ImportAnimForRow(true); break;
    case kCmdAnimRename: {
      if (track < 0 || track >= RowCount() - 1) break;
      const int animObj = mRows[static_cast<size_t>(mCursorRow)].animObj;
      char current[256] = {};
      scene->GetAnimObjName(animObj, current);
      std::string name = current;
      if (!CAnimObjNameDialog::Ask(&name)) break;
      Snapshot();
      scene->SetAnimObjName(animObj, name.c_str());
      Redraw();
      break;
    }
    default: break;
  }
}
