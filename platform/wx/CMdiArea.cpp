/*
 * Runs movable child frames inside one workspace window, drawing the frames and handling their
 * mouse input here instead of leaving them to the platform. Changes of a child's rectangle go
 * through ApplyRect, which enforces the least size, lays out the content and sends move and size
 * events; a mouse drag takes the same path from OnLeftDown through OnMotion. The area keeps its
 * children in mOrder, front first, and mActive is one of them or null. A child registers on
 * construction and unregisters on closing or destruction, so its area must outlive it. Events are
 * processed synchronously: handlers run before the sending method returns.
 */
#include "platform/wx/CMdiArea.h"

#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/settings.h>

#include <algorithm>

wxDEFINE_EVENT(CV_EVT_MDI_ACTIVATE, CMdiEvent);
wxDEFINE_EVENT(CV_EVT_MDI_CLOSE, CMdiEvent);
wxDEFINE_EVENT(CV_EVT_MDI_MOVE, CMdiEvent);
wxDEFINE_EVENT(CV_EVT_MDI_SIZE, CMdiEvent);

namespace {

constexpr int kBorder = 4;
constexpr int kCaption = 20;
// Must not exceed kCaption: ButtonRect centres the button in the caption, here with (20 - 16) / 2
// = 2 pixels above and below.
constexpr int kButton = 16;  // caption buttons are square
const wxColour kActiveCaption(10, 36, 106);
const wxColour kInactiveCaption(128, 128, 128);
const wxColour kWorkspace(128, 128, 128);

}  // namespace

CMdiEvent::CMdiEvent(wxEventType type, CMdiChild* child, CMdiChild* other)
    : wxCommandEvent(type), mChild(child), mOther(other) {
  // Null when no child is left; UnregisterChild then names the area as the sender instead.
  SetEventObject(child);
}

// ---------------------------------------------------------------------------
// CMdiChild

CMdiChild::CMdiChild(CMdiArea* area, const wxString& title, const wxRect& frameRect)
    : wxWindow(area, wxID_ANY, frameRect.GetPosition(), frameRect.GetSize(), wxFULL_REPAINT_ON_RESIZE | wxCLIP_CHILDREN),
      mArea(area),
      mTitle(title),
      mNormalRect(frameRect) {
  // OnPaint fills the whole client area itself, so no separate background erase is wanted; that
  // would flicker during drags.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CMdiChild::OnPaint, this);
  Bind(wxEVT_SIZE, &CMdiChild::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CMdiChild::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CMdiChild::OnLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CMdiChild::OnLeftDClick, this);
  Bind(wxEVT_MOTION, &CMdiChild::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMdiChild::OnCaptureLost, this);
  area->RegisterChild(this);
}

CMdiChild::~CMdiChild() {
  // wxWidgets does not allow a window to be destroyed while it holds the mouse capture, which
  // happens if the child goes away in the middle of a drag.
  if (HasCapture()) ReleaseMouse();
  mArea->UnregisterChild(this);
}

int CMdiChild::BorderWidth() { return kBorder; }
int CMdiChild::CaptionHeight() { return kCaption; }

void CMdiChild::SetTitle(const wxString& title) {
  mTitle = title;
  RefreshRect(wxRect(0, 0, GetSize().x, kBorder + kCaption));
}

void CMdiChild::SetContent(wxWindow* content) {
  // The previous content is neither hidden nor destroyed; that is up to the caller. Null leaves
  // the panel empty.
  mContent = content;
  LayoutContent();
}

wxRect CMdiChild::GetNormalRect() const { return mMaximized ? mNormalRect : GetRect(); }

void CMdiChild::SetFrameRect(const wxRect& rect) {
  if (mMaximized) {
    // Stored as given; the least size is applied when Restore passes it to ApplyRect.
    mNormalRect = rect;
    return;
  }
  ApplyRect(rect);
}

wxRect CMdiChild::GetContentRect() const {
  const wxSize s = GetSize();
  // A frame of 300 by 200 gives content at (4, 24) with size 292 by 172. SetContentSize does the
  // reverse sum, so the two must change together.
  return wxRect(kBorder, kBorder + kCaption, std::max(0, s.x - 2 * kBorder), std::max(0, s.y - 2 * kBorder - kCaption));
}

void CMdiChild::SetContentSize(const wxSize& size) {
  const wxRect r = GetNormalRect();
  SetFrameRect(wxRect(r.GetPosition(), wxSize(size.x + 2 * kBorder, size.y + 2 * kBorder + kCaption)));
}

void CMdiChild::Maximize() {
  if (mMaximized) return;
  // Must be saved before ApplyRect overwrites the current rectangle. The flag is also set first,
  // so that handlers of the move and size events already get the saved rectangle from
  // GetNormalRect.
  mNormalRect = GetRect();
  mMaximized = true;
  ApplyRect(wxRect(wxPoint(0, 0), mArea->GetClientSize()));
  // ApplyRect does nothing when the rectangle is unchanged, yet the maximise button still needs
  // its other symbol.
  Refresh();
}

void CMdiChild::Restore() {
  if (!mMaximized) return;
  mMaximized = false;
  ApplyRect(mNormalRect);
  Refresh();
}

bool CMdiChild::IsActive() const { return mArea->GetActiveChild() == this; }

void CMdiChild::Activate() { mArea->ActivateChild(this); }

bool CMdiChild::CloseChild(bool force) {
  if (!force) {
    CMdiEvent ask(CV_EVT_MDI_CLOSE, this);
    // The answer is read from this very object right after the call, so a handler has to veto
    // during processing; a veto on a queued copy would come too late.
    ProcessWindowEvent(ask);
    if (ask.IsVetoed()) return false;
  }
  // Unregister now (not when the window is finally deleted) so that the
  // area activates the next child at once.
  mArea->UnregisterChild(this);
  Hide();
  // The destructor unregisters again, which finds nothing and does no harm. Callers must not use
  // the child after a true result.
  Destroy();
  return true;
}

void CMdiChild::ApplyRect(const wxRect& rect) {
  const wxRect old = GetRect();
  wxRect r = rect;
  const wxSize min = mArea->MinChildSize();
  r.width = std::max(r.width, min.x);
  r.height = std::max(r.height, min.y);
  // Compared after the size is raised to the minimum, so dragging against the limit sends no
  // events.
  if (r == old) return;
  SetSize(r);
  LayoutContent();
  // Both events go out after the window and its content have the new geometry; when both change,
  // the move comes before the size.
  if (r.GetPosition() != old.GetPosition()) {
    CMdiEvent moved(CV_EVT_MDI_MOVE, this);
    ProcessWindowEvent(moved);
  }
  if (r.GetSize() != old.GetSize()) {
    CMdiEvent sized(CV_EVT_MDI_SIZE, this);
    ProcessWindowEvent(sized);
  }
}

void CMdiChild::LayoutContent() {
  if (mContent != nullptr) mContent->SetSize(GetContentRect());
}

wxRect CMdiChild::ButtonRect(int which) const {
  const int w = GetSize().x;
  const int top = kBorder + (kCaption - kButton) / 2;
  const int right = w - kBorder - 2;
  // In a frame 300 wide, right is 294: the close button starts at x = 278 and the maximise button
  // at x = 260, with 2 pixels between them.
  if (which == kHitCloseButton) return wxRect(right - kButton, top, kButton, kButton);
  return wxRect(right - 2 * kButton - 2, top, kButton, kButton);
}

int CMdiChild::HitAt(wxPoint p) const {
  const wxSize s = GetSize();
  if (p.x < 0 || p.y < 0 || p.x >= s.x || p.y >= s.y) return kHitNone;
  // The buttons lie inside the caption strip, so they must be tested before it or they would act
  // as caption.
  if (ButtonRect(kHitCloseButton).Contains(p)) return kHitCloseButton;
  if (ButtonRect(kHitMaxButton).Contains(p)) return kHitMaxButton;
  if (!mMaximized) {
    // Corners reach a little further along the edges, as on the system's
    // frames, so that they are easy to grab.
    const int corner = kBorder + kCaption;
    int hit = kHitNone;
    // Edge bits combine into corners. The point (10, 2) lies in the top border and within 24
    // pixels of the left side, so it yields kHitLeft | kHitTop = 5 and resizes both edges.
    if (p.x < kBorder || (p.x < corner && (p.y < kBorder || p.y >= s.y - kBorder))) hit |= kHitLeft;
    if (p.x >= s.x - kBorder || (p.x >= s.x - corner && (p.y < kBorder || p.y >= s.y - kBorder))) hit |= kHitRight;
    if (p.y < kBorder || (p.y < corner && (p.x < kBorder || p.x >= s.x - kBorder))) hit |= kHitTop;
    if (p.y >= s.y - kBorder || (p.y >= s.y - corner && (p.x < kBorder || p.x >= s.x - kBorder))) hit |= kHitBottom;
    if (hit != kHitNone) return hit;
  }
  if (p.y < kBorder + kCaption) return kHitCaption;
  return kHitNone;
}

wxPoint CMdiChild::MouseInArea() const { return mArea->ScreenToClient(wxGetMousePosition()); }

void CMdiChild::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize s = GetSize();
  const bool active = IsActive();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(0, 0, s.x, s.y);
  // Raised frame: light top-left, dark bottom-right.
  dc.SetPen(*wxWHITE_PEN);
  dc.DrawLine(0, 0, s.x - 1, 0);
  dc.DrawLine(0, 0, 0, s.y - 1);
  dc.SetPen(wxPen(wxColour(64, 64, 64)));
  dc.DrawLine(s.x - 1, 0, s.x - 1, s.y);
  dc.DrawLine(0, s.y - 1, s.x, s.y - 1);
  const wxRect caption(kBorder, kBorder, s.x - 2 * kBorder, kCaption);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(active ? kActiveCaption : kInactiveCaption));
  dc.DrawRectangle(caption);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
  dc.SetTextForeground(active ? *wxWHITE : wxColour(212, 208, 200));
  // A long title is clipped 4 pixels short of the maximise button.
  const int textRight = ButtonRect(kHitMaxButton).GetLeft() - 4;
  dc.SetClippingRegion(wxRect(caption.x, caption.y, std::max(0, textRight - caption.x), caption.height));
  const wxSize ts = dc.GetTextExtent(mTitle);
  dc.DrawText(mTitle, caption.x + 4, caption.y + (caption.height - ts.y) / 2);
  dc.DestroyClippingRegion();
  for (int which : {kHitMaxButton, kHitCloseButton}) {
    const wxRect b = ButtonRect(which);
    const bool pressed = mPressedButton == which && mDrag == which;
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(pressed ? wxPen(wxColour(64, 64, 64)) : *wxWHITE_PEN);
    dc.DrawRectangle(b);
    dc.SetPen(wxPen(*wxBLACK, 1));
    const wxRect g = wxRect(b).Deflate(4);
    if (which == kHitCloseButton) {
      // DrawLine leaves out its end point, hence the extra pixel at the far end.
      dc.DrawLine(g.GetLeft(), g.GetTop(), g.GetRight() + 1, g.GetBottom() + 1);
      dc.DrawLine(g.GetRight(), g.GetTop(), g.GetLeft() - 1, g.GetBottom() + 1);
    } else if (mMaximized) {
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(g.x + 2, g.y, g.width - 2, g.height - 2);
      dc.DrawRectangle(g.x, g.y + 2, g.width - 2, g.height - 2);
    } else {
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(g);
      dc.DrawLine(g.GetLeft(), g.GetTop() + 1, g.GetRight() + 1, g.GetTop() + 1);
    }
  }
}

void CMdiChild::OnSize(wxSizeEvent& event) {
  LayoutContent();
  Refresh();
  event.Skip();
}

void CMdiChild::OnLeftDown(wxMouseEvent& event) {
  mArea->ActivateChild(this);
  const int hit = HitAt(event.GetPosition());
  if (hit == kHitNone) return;
  mDrag = hit;
  // Hit values are separate bits, so the mask leaves zero for edges and caption. A nonzero value
  // keeps OnMotion from moving the frame while a button is held.
  mPressedButton = hit & (kHitMaxButton | kHitCloseButton);
  mDragStartRect = GetRect();
  mDragStartMouse = MouseInArea();
  if (mMaximized && hit == kHitCaption) mDrag = kHitNone;  // a maximised child stays put
  if (mDrag != kHitNone && !HasCapture()) CaptureMouse();
  if (mPressedButton != kHitNone) RefreshRect(ButtonRect(mPressedButton));
}

void CMdiChild::OnLeftUp(wxMouseEvent& event) {
  // Copied first because EndDrag clears both fields. A button acts only if the release is over the
  // same button as the press; sliding off cancels it.
  const int drag = mDrag;
  const int pressed = mPressedButton;
  EndDrag();
  if (pressed != kHitNone && drag == pressed && HitAt(event.GetPosition()) == pressed) {
    if (pressed == kHitCloseButton) {
      CloseChild();
      return;
    }
    if (mMaximized)
      Restore();
    else
      Maximize();
  }
}

void CMdiChild::OnLeftDClick(wxMouseEvent& event) {
  // The second press of a double click arrives as this event, not as OnLeftDown, so no drag starts
  // from it.
  if (HitAt(event.GetPosition()) != kHitCaption) return;
  if (mMaximized)
    Restore();
  else
    Maximize();
}

void CMdiChild::OnMotion(wxMouseEvent& event) {
  // Without an active frame drag, only the cursor is updated. Button and caption hits carry no
  // edge bits and get the arrow.
  if (mDrag == kHitNone || mPressedButton != kHitNone || !event.LeftIsDown()) {
    const int hit = mDrag == kHitNone ? HitAt(event.GetPosition()) : kHitNone;
    const bool horizontal = (hit & (kHitLeft | kHitRight)) != 0;
    const bool vertical = (hit & (kHitTop | kHitBottom)) != 0;
    const bool falling = (hit == (kHitLeft | kHitTop)) || (hit == (kHitRight | kHitBottom));
    wxStockCursor c = wxCURSOR_ARROW;
    if (horizontal && vertical)
      c = falling ? wxCURSOR_SIZENWSE : wxCURSOR_SIZENESW;
    else if (horizontal)
      c = wxCURSOR_SIZEWE;
    else if (vertical)
      c = wxCURSOR_SIZENS;
    SetCursor(wxCursor(c));
    return;
  }
  // Measured in area coordinates because the child itself moves under the mouse. Each step starts
  // again from the rectangle at the press, so clamping in one step does not add up into later
  // ones.
  const wxPoint now = MouseInArea();
  const int dx = now.x - mDragStartMouse.x;
  const int dy = now.y - mDragStartMouse.y;
  wxRect r = mDragStartRect;
  if (mDrag == kHitCaption) {
    r.Offset(dx, dy);
  } else {
    const wxSize min = mArea->MinChildSize();
    if (mDrag & kHitLeft) {
      // The right edge stays fixed. With x = 100, width 200 and a minimum of 80, dx = 150 gives
      // min(250, 220) = 220 and width 80. Leaving the clamp to ApplyRect would push the whole
      // frame to the right.
      const int left = std::min(r.GetLeft() + dx, r.GetRight() + 1 - min.x);
      r.width = r.GetRight() + 1 - left;
      r.x = left;
    }
    if (mDrag & kHitRight) r.width = std::max(min.x, r.width + dx);
    if (mDrag & kHitTop) {
      const int top = std::min(r.GetTop() + dy, r.GetBottom() + 1 - min.y);
      r.height = r.GetBottom() + 1 - top;
      r.y = top;
    }
    if (mDrag & kHitBottom) r.height = std::max(min.y, r.height + dy);
  }
  ApplyRect(r);
  mArea->Update();
}

void CMdiChild::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The capture is already gone, so it must not be released here. The frame stays where the last
  // motion put it.
  mDrag = kHitNone;
  mPressedButton = kHitNone;
  Refresh();
}

void CMdiChild::EndDrag() {
  if (HasCapture()) ReleaseMouse();
  const int pressed = mPressedButton;
  mDrag = kHitNone;
  mPressedButton = kHitNone;
  if (pressed != kHitNone) RefreshRect(ButtonRect(pressed));
}

// ---------------------------------------------------------------------------
// CMdiArea

class CMdiArea::ClickFilter : public wxEventFilter {
 public:
  // The filter sees events before their handlers do. It is needed because mouse events do not
  // propagate to parents, so a press in the content would not reach the child.
  explicit ClickFilter(CMdiArea* area) : mArea(area) { wxEvtHandler::AddFilter(this); }
  ~ClickFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_MIDDLE_DOWN) {
      if (auto* w = wxDynamicCast(event.GetEventObject(), wxWindow)) mArea->OnPressInside(w);
    }
    // Lets the event go on to its normal handlers.
    return Event_Skip;
  }

 private:
  CMdiArea* mArea;
};

CMdiArea::CMdiArea(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN), mFilter(new ClickFilter(this)) {
  SetBackgroundColour(kWorkspace);
  Bind(wxEVT_SIZE, &CMdiArea::OnSize, this);
}

CMdiArea::~CMdiArea() {
  // Removed first, so that no event during the teardown reaches the area through the filter.
  delete mFilter;
  mFilter = nullptr;
  // The children unregister from their destructors: destroy them while
  // this object is still whole, and without activating one another.
  mClosing = true;
  DestroyChildren();
}

wxSize CMdiArea::MinChildSize() const {
  // Room for both buttons and 40 pixels more, with no content height: 80 by 28 pixels.
  return wxSize(2 * kBorder + 2 * kButton + 40, 2 * kBorder + kCaption);
}

void CMdiArea::RegisterChild(CMdiChild* child) {
  mOrder.insert(mOrder.begin(), child);
}

void CMdiArea::UnregisterChild(CMdiChild* child) {
  auto it = std::find(mOrder.begin(), mOrder.end(), child);
  if (it == mOrder.end()) return;
  mOrder.erase(it);
  if (mActive == child) {
    // Cleared before the next child is activated, so that event reports null as the former child.
    // Only when no child is left does the event name the closed one.
    mActive = nullptr;
    if (mClosing) return;
    CMdiChild* next = mOrder.empty() ? nullptr : mOrder.front();
    if (next != nullptr) {
      ActivateChild(next);
    } else if (!IsBeingDeleted()) {
      CMdiEvent none(CV_EVT_MDI_ACTIVATE, nullptr, child);
      none.SetEventObject(this);
      ProcessWindowEvent(none);
    }
  }
}

void CMdiArea::ActivateChild(CMdiChild* child, bool focus) {
  if (child == nullptr) return;
  auto it = std::find(mOrder.begin(), mOrder.end(), child);
  if (it == mOrder.end()) return;
  if (it != mOrder.begin()) {
    // Activating C in the order A, B, C gives C, A, B. This order also decides which child follows
    // when the active one closes.
    mOrder.erase(it);
    mOrder.insert(mOrder.begin(), child);
  }
  child->Raise();
  if (focus) {
    if (child->GetContent() != nullptr)
      child->GetContent()->SetFocus();
    else
      child->SetFocus();
  }
  // An already active child is still raised and given focus above, but the owner gets no second
  // event.
  if (mActive == child) return;
  CMdiChild* previous = mActive;
  // Set before the event and the repaints, since handlers and OnPaint ask for the active child.
  mActive = child;
  if (previous != nullptr) previous->Refresh();
  child->Refresh();
  CMdiEvent activated(CV_EVT_MDI_ACTIVATE, child, previous);
  child->ProcessWindowEvent(activated);
}

void CMdiArea::OnPressInside(wxWindow* target) {
  for (wxWindow* w = target; w != nullptr && w != this; w = w->GetParent()) {
    auto* child = dynamic_cast<CMdiChild*>(w);
    // The parent test passes over children of another area nested inside this one, so the walk
    // goes on to our own child.
    if (child != nullptr && child->GetParent() == this) {
      // The press itself gives the focus to whatever was clicked.
      if (mActive != child) ActivateChild(child, false);
      return;
    }
    // A dialog may have a window in a child as its parent; a press in the dialog does not count as
    // a press in that child.
    if (w->IsTopLevel()) return;
  }
}

void CMdiArea::OnSize(wxSizeEvent& event) {
  for (CMdiChild* c : mOrder) {
    // Each child has its own maximised flag, so several may need to follow the new size.
    if (c->IsMaximized()) c->ApplyRect(wxRect(wxPoint(0, 0), GetClientSize()));
  }
  event.Skip();
}
