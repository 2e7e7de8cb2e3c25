// A multi-document client area of our own: child panels with a caption,
// moved by the caption, resized by their borders, brought to the front and
// activated by a click anywhere inside, maximised and restored, closed.
// Child rectangles are exact (documents store and restore them), and the
// owner hears of activation, closing, moves and resizes through CMdiEvent,
// which travels from the child up through the area to its parents.
//
// Geometry of a child (all in the area's client coordinates):
//
//   +------------------------------------+  <- frame rectangle
//   | border                             |
//   |  +------------------------------+  |
//   |  | caption: title      [ ][x]   |  |  CaptionHeight()
//   |  +------------------------------+  |
//   |  | content                      |  |
//   |  +------------------------------+  |
//   +------------------------------------+
//      BorderWidth() on every side
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <vector>

class CMdiArea;
class CMdiChild;

class CMdiEvent : public wxCommandEvent {
 public:
  CMdiEvent(wxEventType type = wxEVT_NULL, CMdiChild* child = nullptr, CMdiChild* other = nullptr);
  wxEvent* Clone() const override { return new CMdiEvent(*this); }

  // The child concerned: the newly active one (null when none is left),
  // the one asked to close, moved or resized.
  CMdiChild* GetChild() const { return mChild; }
  // For activation: the child that was active before (or null).
  CMdiChild* GetOther() const { return mOther; }
  // A close request that is vetoed keeps the child.
  void Veto() { mVetoed = true; }
  bool IsVetoed() const { return mVetoed; }

 private:
  CMdiChild* mChild;
  CMdiChild* mOther;
  bool mVetoed = false;
};

wxDECLARE_EVENT(CV_EVT_MDI_ACTIVATE, CMdiEvent);
wxDECLARE_EVENT(CV_EVT_MDI_CLOSE, CMdiEvent);
wxDECLARE_EVENT(CV_EVT_MDI_MOVE, CMdiEvent);
wxDECLARE_EVENT(CV_EVT_MDI_SIZE, CMdiEvent);

class CMdiChild : public wxWindow {
 public:
  // Creates the child inside `area` with the given frame rectangle; it is
  // put in front but not activated.
  CMdiChild(CMdiArea* area, const wxString& title, const wxRect& frameRect);
  ~CMdiChild() override;

  static int BorderWidth();
  static int CaptionHeight();

  CMdiArea* GetArea() const { return mArea; }
  void SetTitle(const wxString& title);
  wxString GetTitle() const { return mTitle; }

  // The window that fills the content rectangle (a view, a splitter); it
  // must be a child of this panel. The panel keeps it sized.
  void SetContent(wxWindow* content);
  wxWindow* GetContent() const { return mContent; }

  // The frame rectangle now (while maximised: the whole area).
  wxRect GetFrameRect() const { return GetRect(); }
  // The rectangle the child has when not maximised. Setting it while
  // maximised only changes where a restore puts the child.
  wxRect GetNormalRect() const;
  void SetFrameRect(const wxRect& rect);
  // The content rectangle in this panel's coordinates, and its size.
  wxRect GetContentRect() const;
  // Resizes the frame (keeping its top-left corner) so that the content
  // gets exactly this size.
  void SetContentSize(const wxSize& size);

  void Maximize();
  void Restore();
  bool IsMaximized() const { return mMaximized; }
  bool IsActive() const;
  void Activate();
  // Asks the owner (CV_EVT_MDI_CLOSE) and closes unless vetoed; `force`
  // skips the question. Answers whether the child is gone.
  bool CloseChild(bool force = false);

 private:
  friend class CMdiArea;
  enum Hit { kHitNone = 0, kHitLeft = 1, kHitRight = 2, kHitTop = 4, kHitBottom = 8, kHitCaption = 16,
             kHitMaxButton = 32, kHitCloseButton = 64 };

  int HitAt(wxPoint p) const;
  wxRect ButtonRect(int which) const;
  void ApplyRect(const wxRect& rect);
  void LayoutContent();
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void EndDrag();
  wxPoint MouseInArea() const;

  CMdiArea* mArea;
  wxString mTitle;
  wxWindow* mContent = nullptr;
  bool mMaximized = false;
  wxRect mNormalRect;
  // Dragging: the edges being moved (kHitCaption moves the whole frame),
  // the rectangle and mouse point (area coordinates) at the press.
  int mDrag = kHitNone;
  int mPressedButton = kHitNone;
  wxRect mDragStartRect;
  wxPoint mDragStartMouse;
};

class CMdiArea : public wxWindow {
 public:
  CMdiArea(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CMdiArea() override;

  // Children front to back.
  const std::vector<CMdiChild*>& GetChildrenInOrder() const { return mOrder; }
  CMdiChild* GetActiveChild() const { return mActive; }
  // Brings the child to the front, makes it the active child and tells the
  // owner; `focus` also gives the content the keyboard focus.
  void ActivateChild(CMdiChild* child, bool focus = true);
  // The least size a child can be given.
  wxSize MinChildSize() const;

 private:
  friend class CMdiChild;
  class ClickFilter;

  void RegisterChild(CMdiChild* child);
  void UnregisterChild(CMdiChild* child);
  void OnSize(wxSizeEvent& event);
  // A button press on a window inside one of our children activates it.
  void OnPressInside(wxWindow* target);

  std::vector<CMdiChild*> mOrder;
  CMdiChild* mActive = nullptr;
  ClickFilter* mFilter;
  bool mClosing = false;
};
