/*
 * Shows a scene's layers as rows and turns mouse and menu input into changes of that scene. mRows
 * is a local copy: Rebuild reads it from the scene, StoreNames writes the names back, and flag
 * changes go to both sides at once. The layer operations store names, mark the document, commit an
 * undo point, change the scene and then refresh list and views. The On... event handlers only
 * translate wx events for methods such as LeftDown, MouseMove and LeftUp, which share the swipe
 * and drag state. Static hooks on CvMDocObj tell the lists about changed or vanishing scenes.
 */
#include "ui/CLayerList.h"

#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CToolFrame.h"

namespace {

// Row layout in list-client pixels.
constexpr int kShownLeft = 16;
// The pictures are 22 pixels wide, so the shown column covers 16..37 and this one starts right
// after it.
constexpr int kEditableLeft = 38;
constexpr int kNameLeft = 59;
// ZoneAt uses this width for clicks, and DrawRow places the number in the same 20 pixels.
constexpr int kCountWidth = 20;

const wxColour kEdgeDark(100, 100, 100);

std::string DefaultName() {
  const char* text = CvLoadString(kCvStrLayerName);
  return text != nullptr ? text : "";
}

// At most 255 bytes, cut at a character boundary.
std::string Cut255(const std::string& s) {
  if (s.size() <= 255) return s;
  // s[n] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut moves
  // back to the start of that character. One ASCII letter followed by 85 three-byte characters
  // makes 256 bytes; byte 255 ends the last character, so the cut falls at 253.
  size_t n = 255;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

wxBitmap LayerPicture(int w, int h, void (*draw)(wxDC&)) {
  wxBitmap bitmap(w, h);
  wxMemoryDC dc(bitmap);
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  dc.SetBackground(wxBrush(face));
  dc.Clear();
  draw(dc);
  // The bitmap has to leave the memory DC before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

void DrawButtonFrame(wxDC& dc) {
  COwnerList::Draw3dRect(dc, wxRect(0, 0, 22, 21), *wxWHITE, kEdgeDark);
}

void DrawEye(wxDC& dc, bool open) {
  DrawButtonFrame(dc);
  dc.SetPen(wxPen(open ? wxColour(20, 20, 20) : wxColour(140, 140, 140)));
  dc.SetBrush(open ? *wxWHITE_BRUSH : *wxTRANSPARENT_BRUSH);
  dc.DrawEllipse(4, 6, 14, 9);
  if (open) {
    dc.SetBrush(wxBrush(wxColour(40, 80, 160)));
    dc.DrawCircle(11, 10, 3);
  } else {
    dc.SetPen(wxPen(wxColour(160, 30, 30), 2));
    dc.DrawLine(4, 17, 18, 4);
  }
}

void DrawLock(wxDC& dc, bool locked) {
  DrawButtonFrame(dc);
  const wxColour body = locked ? wxColour(170, 120, 20) : wxColour(60, 140, 60);
  dc.SetPen(wxPen(wxColour(30, 30, 30)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // The shackle: closed over the body, or swung open to the right.
  if (locked) {
    // wxDC draws arcs counter-clockwise, so going from the right end to the left end gives the
    // upper half circle, with radius 4 here.
    dc.DrawArc(15, 10, 7, 10, 11, 10);
  } else {
    dc.DrawArc(19, 8, 11, 8, 15, 8);
  }
  dc.SetBrush(wxBrush(body));
  dc.DrawRectangle(5, 10, 12, 8);
}

void DrawSeparator(wxDC& dc) {
  dc.SetPen(wxPen(kEdgeDark));
  dc.DrawLine(0, 0, 0, 20);
  dc.SetPen(*wxWHITE_PEN);
  dc.DrawLine(1, 0, 1, 20);
}

// Every layer list alive (the program's own, and any a test or a second
// window makes): a scene that goes away or changes its layers is told to
// each of them, so that no list keeps a scene that is gone.
std::vector<CLayerList*>& LiveLayerLists() {
  // Created on first use and shared by the hooks, the constructor and the destructor.
  static std::vector<CLayerList*> lists;
  return lists;
}

}  // namespace

CLayerList::CLayerList(wxWindow* parent, wxWindowID id) : COwnerList(parent, id, kRowHeight) {
  MakePictures();
  LiveLayerLists().push_back(this);
  // The hooks capture nothing and walk the shared registry, so it does no harm that each new list
  // installs them again.
  CvMDocObj::sLayerListChanged = [](CvMDocObj* scene) {
    for (CLayerList* list : LiveLayerLists()) {
      if (list->GetScene() != scene) continue;
      list->Rebuild();
      list->Refresh();
    }
  };
  CvMDocObj::sForgetScene = [](CvMDocObj* scene) {
    for (CLayerList* list : LiveLayerLists()) {
      // Detaching the list here keeps mScene from pointing at a scene that no longer exists.
      if (list->GetScene() == scene) list->SetScene(nullptr);
    }
  };
  Bind(wxEVT_LEFT_DOWN, &CLayerList::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CLayerList::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CLayerList::OnMotion, this);
  Bind(wxEVT_LEFT_DCLICK, &CLayerList::OnDoubleClick, this);
  Bind(wxEVT_CONTEXT_MENU, &CLayerList::OnContextMenu, this);
  // Binds the whole id range, so the menu commands must have ids between these two.
  Bind(wxEVT_MENU, &CLayerList::OnMenu, this, kCmdSelectObjects, kCmdLockAll);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CLayerList::OnCaptureLost, this);
}

CLayerList::~CLayerList() {
  auto& lists = LiveLayerLists();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
  // The hooks stay as long as one list is alive. The last one to go removes them.
  if (lists.empty()) {
    CvMDocObj::sLayerListChanged = nullptr;
    CvMDocObj::sForgetScene = nullptr;
  }
  if (gAppState.mLayerList == this) gAppState.mLayerList = nullptr;
}

CLayerList* CLayerList::Get() { return dynamic_cast<CLayerList*>(gAppState.mLayerList); }

void CLayerList::MakePictures() {
  mShown = LayerPicture(22, 21, [](wxDC& dc) { DrawEye(dc, true); });
  mHidden = LayerPicture(22, 21, [](wxDC& dc) { DrawEye(dc, false); });
  mEditable = LayerPicture(22, 21, [](wxDC& dc) { DrawLock(dc, false); });
  mLocked = LayerPicture(22, 21, [](wxDC& dc) { DrawLock(dc, true); });
  mSeparator = LayerPicture(2, 20, DrawSeparator);
}

// ---------------------------------------------------------------------------
// The scene

void CLayerList::SetScene(CvMDocObj* scene) {
  // Setting the same scene again reads nothing. Changes inside it arrive through the hook or
  // RefreshLayers.
  if (scene == mScene) return;
  mScene = scene;
  Rebuild();
  Refresh();
}

void CLayerList::RefreshLayers() {
  if (mDirty) Rebuild();
  Refresh();
}

void CLayerList::Rebuild() {
  mDirty = false;
  if (mScene == nullptr) {
    mCurrent = 0;
    mCount = 0;
    SetCount(0);
    return;
  }
  // A current layer out of the layers' range (a damaged file, a scene
  // changed behind the list) is brought back into it, never fatal.
  mCurrent = std::clamp(mCurrent, -2, kCvLayerMax - 1);
  int count = 0;
  int current = 0;
  int objects[kCvLayerMax] = {};
  uint8_t shown[kCvLayerMax] = {};
  uint8_t editable[kCvLayerMax] = {};
  mScene->GetLayerInfo(&count, &current, objects, shown, editable);
  // The count is limited to the size of the arrays before it drives the loop.
  count = std::clamp(count, 0, kCvLayerMax);
  // A negative current layer matches no row, so DrawRow highlights none.
  mCurrent = std::clamp(current, -2, kCvLayerMax - 1);
  for (int i = 0; i < count; ++i) {
    Row& row = mRows[static_cast<size_t>(i)];
    const char* name = mScene->GetLayerName(i);
    // strnlen stops at the field size, so a name that fills its field without a terminator is not
    // read past its end.
    row.name = Cut255(name != nullptr ? std::string(name, strnlen(name, kCvLayerNameSize)) : std::string());
    row.objects = objects[i];
    // Flags are reduced to 0 or 1, which lets MouseMove compare them directly with the swipe
    // state.
    row.shown = shown[i] != 0 ? 1 : 0;
    row.editable = editable[i] != 0 ? 1 : 0;
  }
  mCount = count;
  SetCount(count);
}

void CLayerList::StoreNames() {
  if (mScene == nullptr) return;
  // A list that has not read the scene since it changed has nothing of its
  // own to give back: it reads first, so old names never overwrite new ones.
  if (mDirty) Rebuild();
  for (int i = 0; i < mCount; ++i) {
    const std::string& name = mRows[static_cast<size_t>(i)].name;
    // An empty row name is not written, so the scene keeps the name it has.
    if (!name.empty()) mScene->SetLayerName(i, Cut255(name).c_str());
  }
  const std::string fallback = DefaultName();
  // Slots behind the last layer get the default name. With 3 layers, that is slot 3 up to
  // kCvLayerMax - 1.
  for (int i = mCount; i < kCvLayerMax; ++i) mScene->SetLayerName(i, fallback.c_str());
}

// ---------------------------------------------------------------------------
// Buttons

void CLayerList::AddLayer() {
  StoreNames();
  if (mScene == nullptr) return;
  int count = 0;
  mScene->GetLayerInfo(&count, nullptr, nullptr, nullptr, nullptr);
  // The limit is checked before the document is marked and the undo point committed, so a refused
  // request leaves neither behind.
  if (count >= kCvLayerMax) {
    CvDialog::InfoBox(34);
    return;
  }
  MarkModified();
  // The undo point comes before the first change to the layers. If a failure is pending after it,
  // the scene is left alone.
  mScene->CommitUndoPoint(false);
  if (CvFailed()) return;
  mScene->SnapshotLayers();
  if (CvFailed()) return;
  // count is also the index of the first free layer: with layers 0..2 in use, the new one is 3.
  mScene->SetLayerFlags(count, true, true);
  mScene->SetCurrentLayer(count);
  mScene->SetLayerName(count, DefaultName().c_str());
  AfterOperation();
}

void CLayerList::DeleteLayer() {
  StoreNames();
  if (mScene == nullptr) return;
  MarkModified();
  mScene->CommitUndoPoint(false);
  if (CvFailed()) return;
  // The -1 stands for the current layer, so the scene's own idea of it counts and not the list's
  // copy.
  mScene->DeleteLayer(-1);
  AfterOperation();
}

void CLayerList::MoveSelectedHere() {
  StoreNames();
  if (mScene == nullptr) return;
  MarkModified();
  mScene->CommitUndoPoint(false);
  if (CvFailed()) return;
  mScene->MoveSelectedToLayer(-1);
  AfterOperation();
}

void CLayerList::OneLayerPerObject() {
  StoreNames();
  if (mScene == nullptr) return;
  MarkModified();
  mScene->CommitUndoPoint(false);
  if (CvFailed()) return;
  mScene->OneLayerPerObject();
  AfterOperation();
}

void CLayerList::AfterOperation() {
  // A failure stays pending: the next command reports it and rolls back.
  if (CvFailed()) return;
  Rebuild();
  Refresh();
  RedrawViews();
}

void CLayerList::RedrawViews() {
  // Without an active view there is nothing to redraw.
  if (CMorvexView* view = gAppState.mActiveView) view->RedrawWithWaitCursor();
}

void CLayerList::MarkModified() {
  CMorvexView* view = gAppState.mActiveView;
  if (view != nullptr && view->GetDocument() != nullptr) view->GetDocument()->SetModifiedFlag(true);
}

void CLayerList::RenameLayer(int row) {
  if (mScene == nullptr || row < 0 || row >= mCount) return;
  char buffer[kCvLayerNameSize] = {};
  const std::string name = Cut255(mRows[static_cast<size_t>(row)].name);
  // The copy adds no terminator and relies on the zeroed buffer. A name can have 255 bytes, so
  // kCvLayerNameSize must be at least 256.
  std::memcpy(buffer, name.data(), name.size());
  if (CvDialog::AskLayerName(buffer)) {
    buffer[kCvLayerNameSize - 1] = '\0';
    // Row and scene both get the new name. If the row kept the old one, the next StoreNames would
    // write it back.
    mRows[static_cast<size_t>(row)].name = buffer;
    mScene->SetLayerName(row, buffer);
  }
  Refresh();
}

// shown picks the flag to change and on gives its value, so (false, false) locks every layer.
// SetLayerFlags takes both flags, so the untouched one is passed along unchanged.
void CLayerList::SetAllFlags(bool shown, bool on) {
  if (mScene == nullptr) return;
  for (int i = 0; i < mCount; ++i) {
    Row& r = mRows[static_cast<size_t>(i)];
    (shown ? r.shown : r.editable) = on ? 1 : 0;
    mScene->SetLayerFlags(i, r.shown != 0, r.editable != 0);
  }
  RedrawViews();
  Rebuild();
  Refresh();
}

// ---------------------------------------------------------------------------
// Input

CLayerList::Zone CLayerList::ZoneAt(int x) const {
  // In a list 200 pixels wide, the number zone is 0..15, shown 16..37, editable 38..58, name
  // 59..180 and count from 181.
  const int right = GetClientSize().x;
  if (x < kShownLeft) return kZoneNumber;
  if (x < kEditableLeft) return kZoneShown;
  if (x < kNameLeft) return kZoneEditable;
  if (x <= right - kCountWidth) return kZoneName;
  return kZoneCount;
}

int CLayerList::ZoneHelp(Zone zone) {
  switch (zone) {
    case kZoneNumber: return 33710;
    case kZoneShown: return 33708;
    case kZoneEditable: return 33709;
    case kZoneName: return 33711;
    case kZoneCount: return 33720;
  }
  return 33710;
}

// Writes the row's flags to the scene. The caller must have checked the scene and the row, and
// passes true for deselectWhenOff when a flag has just gone off.
void CLayerList::WriteFlags(int row, bool deselectWhenOff) {
  const Row& r = mRows[static_cast<size_t>(row)];
  mScene->SetLayerFlags(row, r.shown != 0, r.editable != 0);
  if (deselectWhenOff) mScene->SelectObjectsOnLayer(row, true, true);
}

void CLayerList::SelectOrDeselect(int row, bool keepOthers) {
  mScene->SelectObjectsOnLayer(row, false, keepOthers);
  RedrawViews();
}

void CLayerList::LeftDown(int x, int y) {
  // Stays set until the button is released, so OnDoubleClick can tell whether the second press
  // came through here.
  mPressedSinceUp = true;
  // Names go to the scene first, because the Rebuild at the end reads them back from there.
  StoreNames();
  mFlagChanged = false;
  MarkModified();
  const int row = RowAt(y);
  if (row < 0 || mScene == nullptr) return;
  Row& r = mRows[static_cast<size_t>(row)];
  switch (ZoneAt(x)) {
    case kZoneShown:
      // The new state of this row becomes the state to paint. If the press hides row 2, swiping on
      // over rows 3 and 4 hides them too.
      mSwipeRow = row;
      r.shown = r.shown != 0 ? 0 : 1;
      mSwipeShown = r.shown;
      mSwipeEditable = r.editable;
      WriteFlags(row, r.shown == 0);
      mFlagChanged = true;
      break;
    case kZoneEditable:
      mSwipeRow = row;
      r.editable = r.editable != 0 ? 0 : 1;
      mSwipeShown = r.shown;
      mSwipeEditable = r.editable;
      WriteFlags(row, r.editable == 0);
      mFlagChanged = true;
      break;
    default:
      // A press outside the two flag columns makes the layer current. A hidden or locked layer is
      // first shown and unlocked.
      mScene->SetCurrentLayer(row);
      if (r.shown == 0 || r.editable == 0) {
        r.shown = r.editable = 1;
        WriteFlags(row, false);
        mFlagChanged = true;
      }
      mDragging = true;
      // Source and target start equal, so DrawOver paints no mark until the mouse reaches another
      // row.
      mDragSource = mDragTarget = row;
      SetCursor(wxCursor(wxCURSOR_SIZENS));
      break;
  }
  Rebuild();
  Refresh();
}

void CLayerList::MouseMove(int x, int y, bool leftDown) {
  const int row = RowAt(y);
  if (row < 0) return;
  if (mDragging) {
    // Repaints only when the target row changes, not on each mouse move.
    if (row != mDragTarget) {
      mDragTarget = row;
      Refresh();
    }
    return;
  }
  const Zone zone = ZoneAt(x);
  CvShowCommandHelp(ZoneHelp(zone));
  // The swipe skips its starting row, so small movements there do not touch the flag again.
  if (!leftDown || mSwipeRow < 0 || mSwipeRow == row || mScene == nullptr) return;
  Row& r = mRows[static_cast<size_t>(row)];
  // Rows already in the wanted state cause no scene write. Both flags of the starting row are
  // remembered, so a swipe that strays into the other column applies that column's value.
  if (zone == kZoneShown && r.shown != mSwipeShown) {
    r.shown = mSwipeShown;
    WriteFlags(row, r.shown == 0);
  } else if (zone == kZoneEditable && r.editable != mSwipeEditable) {
    r.editable = mSwipeEditable;
    WriteFlags(row, r.editable == 0);
  } else {
    return;
  }
  mFlagChanged = true;
  Rebuild();
  Refresh();
}

void CLayerList::LeftUp(int x, int y) {
  (void)x;
  mPressedSinceUp = false;
  if (HasCapture()) ReleaseMouse();
  // The views are redrawn once on release, not for each row a swipe passes.
  if (mFlagChanged) RedrawViews();
  mFlagChanged = false;
  mSwipeRow = -1;
  if (!mDragging) return;
  mDragging = false;
  const int row = RowAt(y);
  const int source = mDragSource;
  mDragSource = mDragTarget = -1;
  if (row >= 0 && row != source && mScene != nullptr) {
    // The target index counts the source as still in place. Layer 1 dropped on row 3 passes 4 and
    // lands behind it, while layer 3 dropped on row 1 passes 1 and lands before it.
    mScene->MoveLayer(source, source < row ? row + 1 : row);
    Rebuild();
  }
  Refresh();
  SetCursor(wxNullCursor);
}

void CLayerList::DoubleClick(int x, int y, bool shift, bool secondPressSeen) {
  const int row = RowAt(y);
  if (row < 0 || mScene == nullptr) return;
  Row& r = mRows[static_cast<size_t>(row)];
  switch (ZoneAt(x)) {
    case kZoneNumber:
    case kZoneCount:
      SelectOrDeselect(row, shift);
      break;
    case kZoneShown:
      // If the second press already went through LeftDown, the flag has been flipped twice.
      // Otherwise the second flip happens here. Either way a shown layer goes 1, 0, 1 and ends as
      // it began.
      if (!secondPressSeen) {
        r.shown = r.shown != 0 ? 0 : 1;
        WriteFlags(row, r.shown == 0);
      }
      RedrawViews();
      Rebuild();
      Refresh();
      break;
    case kZoneEditable:
      if (!secondPressSeen) {
        r.editable = r.editable != 0 ? 0 : 1;
        WriteFlags(row, r.editable == 0);
      }
      RedrawViews();
      Rebuild();
      Refresh();
      break;
    case kZoneName:
      RenameLayer(row);
      break;
  }
}

bool CLayerList::PrepareContextMenu(int y) {
  if (mScene == nullptr) return false;
  const int row = RowAt(y);
  if (row < 0) return false;
  // Kept for MenuCommand, which receives only the command id.
  mMenuRow = row;
  return true;
}

void CLayerList::MenuCommand(int id) {
  if (mScene == nullptr) return;
  const int row = mMenuRow;
  switch (id) {
    case kCmdSelectObjects:
      // The row is checked again, since the layer count may have changed after the menu row was
      // stored.
      if (row >= 0 && row < mCount) SelectOrDeselect(row, CvIsKeyDown(VK_SHIFT));
      Rebuild();
      Refresh();
      break;
    case kCmdRename: RenameLayer(row); break;
    case kCmdShowAll: SetAllFlags(true, true); break;
    case kCmdHideAll: SetAllFlags(true, false); break;
    case kCmdUnlockAll: SetAllFlags(false, true); break;
    case kCmdLockAll: SetAllFlags(false, false); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Drawing

void CLayerList::DrawRow(wxDC& dc, int row, const wxRect& rect) {
  // Guards the access to mRows against a row outside the array.
  if (row < 0 || row >= kCvLayerMax) return;
  const Row& r = mRows[static_cast<size_t>(row)];
  const bool current = row == mCurrent;
  const wxColour fill = wxSystemSettings::GetColour(current ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_BTNFACE);
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(fill));
  dc.DrawRectangle(rect);
  if (!current) Draw3dRect(dc, rect, *wxWHITE, kEdgeDark);
  dc.SetTextForeground(wxSystemSettings::GetColour(current ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_BTNTEXT));
  const int top = rect.y;
  // GetRight is the last pixel inside, so one is added to get the edge.
  const int right = rect.GetRight() + 1;
  dc.DrawText(wxString::Format("%d", row + 1), 2, top + 6);
  dc.DrawBitmap(r.shown != 0 ? mShown : mHidden, kShownLeft, top + 1);
  dc.DrawBitmap(r.editable != 0 ? mEditable : mLocked, kEditableLeft, top + 1);
  {
    // Keeps long names off the separator. At a right edge of 200 the name gets 68..177, the
    // separator starts at 178 and the count at 180. The max avoids a negative width in a narrow
    // list.
    wxDCClipper clip(dc, wxRect(68, top, std::max(right - 22 - 68, 0), rect.height));
    dc.DrawText(wxString::FromUTF8(r.name), 68, top + 6);
  }
  dc.DrawBitmap(mSeparator, right - 22, top + 1);
  const wxRect countRect(right - 20, top + 6, 20, rect.height - 6);
  dc.DrawLabel(wxString::Format("%d", r.objects), countRect, wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP);
}

void CLayerList::DrawOver(wxDC& dc) {
  if (!mDragging || mDragTarget < 0 || mDragTarget == mDragSource) return;
  const wxRect rect = RowRect(mDragTarget);
  // The mark shows where the layer would land: at the top of the target row when moving up, at its
  // bottom edge when moving down. For a row covering 40..59 it is drawn at 40..42 or 58..60.
  const int y = mDragTarget < mDragSource ? rect.y : rect.GetBottom() + 1 - 2;
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawRectangle(0, y, rect.width, 3);
}

// ---------------------------------------------------------------------------
// Events

void CLayerList::OnLeftDown(wxMouseEvent& event) {
  // Capture brings the release here even when it happens outside the list. The check avoids
  // capturing twice, since LeftUp releases once.
  if (!HasCapture()) CaptureMouse();
  LeftDown(event.GetX(), event.GetY());
}

void CLayerList::OnLeftUp(wxMouseEvent& event) { LeftUp(event.GetX(), event.GetY()); }

void CLayerList::OnMotion(wxMouseEvent& event) { MouseMove(event.GetX(), event.GetY(), event.LeftIsDown()); }

void CLayerList::OnDoubleClick(wxMouseEvent& event) {
  // Some toolkits deliver the second press of a double click as a press
  // before the double click itself.
  const bool secondPress = mPressedSinceUp;
  // The second press may have started a drag. It is ended before DoubleClick opens the name
  // dialog, so the later release moves no layer.
  if (mDragging) {
    mDragging = false;
    mDragSource = mDragTarget = -1;
    SetCursor(wxNullCursor);
  }
  DoubleClick(event.GetX(), event.GetY(), event.ShiftDown() || CvIsKeyDown(VK_SHIFT), secondPress);
}

void CLayerList::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  // A menu opened from the keyboard has no position. It is placed at the top left, so it applies
  // to the row there.
  at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
  if (!PrepareContextMenu(at.y)) return;
  wxMenu menu;
  // Menu 528 of the string table.
  auto text = [](int id) { return CvWxLoadString(CvMenuTextId(528, id)); };
  menu.Append(kCmdSelectObjects, text(kCmdSelectObjects));
  menu.Append(kCmdRename, text(kCmdRename));
  menu.AppendSeparator();
  // The ids from kCmdShowAll to kCmdLockAll must be consecutive, and their numeric order is the
  // menu order.
  for (int id = kCmdShowAll; id <= kCmdLockAll; ++id) menu.Append(id, text(id));
  // PopupMenu returns only when the menu closes, so the local menu lives long enough.
  PopupMenu(&menu, at);
  Refresh();
}

void CLayerList::OnMenu(wxCommandEvent& event) { MenuCommand(event.GetId()); }

// Drops the swipe or drag without moving a layer. The capture is already gone, so nothing is
// released here.
void CLayerList::OnCaptureLost(wxMouseCaptureLostEvent&) {
  mSwipeRow = -1;
  mDragging = false;
  mDragSource = mDragTarget = -1;
  mPressedSinceUp = false;
}
