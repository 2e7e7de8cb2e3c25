// The key-frame list of the animation window: row 0 is the frame ruler with
// the current-frame marker, every further row one animation track of the
// bound document (camera, object movement, human or general bone pose, or
// a morph library) with its keys drawn as diamonds coloured by their
// transition. The grid scrolls horizontally by pixels while the names on
// the left stay in place.
//
// Mouse: a press on the ruler scrubs, on a track's name drags the track to
// another place, on a key drags the selected keys (Ctrl copies them), on an
// empty cell draws a rubber band that selects the keys inside it. The
// middle button captures the scene into a key; the right button opens the
// key menu (526) or, over the names, the track menu (527).
//
// Every edit goes through the scene's animation operations; the list only
// reads the tracks back and redraws.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/CvListControl.h"

class CMorvexDoc;
class CMorvexView;
class CvMDocObj;
class CvQView;
class wxDC;
class wxMenu;

// What a row shows: the animation object holding the track, the track's
// name and its key frames (row 0, the ruler, has an empty record).
struct CAnimRowInfo {
  int animObj = 0;
  std::string name;
  std::vector<int> frames;
};

class CAnimList : public wxWindow, public CvListControl {
 public:
  static constexpr int kRowHeight = 22;
  static constexpr int kGridLeft = 220;
  static constexpr int kFrameWidth = 6;
  static constexpr int kNameLimit = 214;
  static constexpr int kNoDrop = -1000;
  static constexpr int kKeyMenu = 526;
  static constexpr int kNameMenu = 527;
  enum DragMode : int { kDragNone = 0, kDragScrub = 1, kDragTrack = 2, kDragKeys = 3, kDragBand = 4 };

  CAnimList(wxWindow* parent, wxWindowID id);
  ~CAnimList() override;

  // The list of the program's animation window, or none.
  static CAnimList* Get();
  // Every list showing `doc` lets it go (the document is going away).
  static void ForgetDocument(CMorvexDoc* doc);

  // ---- Binding and reading
  CMorvexDoc* GetDocument() const { return mDoc; }
  CMorvexView* GetBoundView() const { return mView; }
  void SetDocument(CMorvexDoc* doc, CMorvexView* view);
  // Reads the tracks of the bound document again (the ruler row stays).
  void Rebuild(bool keepScroll);
  // The ruler row alone.
  void AddRulerRow();
  // The current frame without redrawing (the live preview calls it).
  void SetCurrentFrameMark(int frame) { mCurrentFrame = frame; }
  // A document is bound and its scene is in neither the manga nor the body
  // mode.
  bool IsUsable() const;
  // The view the animation plays in: the bound view, or in the four-view
  // layout its perspective pane (message 207 and null when there is none).
  CvQView* GetPlaybackQView();

  // ---- The window's buttons
  void OnCreateAnimObject();
  void OnDeleteAnimObject();
  void OnToggleCamera();
  void OnCameraView();
  void OnAnimSettings();
  void OnReplay();
  void OnPreview();

  // ---- Geometry (window pixels; the grid scrolls by the horizontal
  // position s)
  // -1 over the names; otherwise the frame column under x.
  int FrameAtPoint(int x, int y) const;
  // The row at y, -1 outside the rows.
  int ItemFromPoint(int x, int y) const;
  // The row at y, or the nearest row when y lies outside them.
  int NearestItem(int y) const;
  wxRect RowRect(int row) const;
  // Window x of frame column k.
  int FrameX(int frame) const { return kGridLeft + kFrameWidth * frame - mHScroll; }
  int GetHScroll() const { return mHScroll; }
  void SetHScroll(int pixels);
  int GetHExtent() const { return mRulerLength * kFrameWidth + 250; }
  int GetTopIndex() const { return mTopRow; }
  void SetTopIndex(int row);

  // ---- Editing
  void GoToFrame(int frame);
  void ScrubTo(int x, int y);
  void ApplyShapeToKey(int frame, int track);
  void ShowDropIndicator(bool show, int x, int y);
  void ImportAnimForRow(bool add);

  // ---- Input (the events call these; so can tests)
  void LeftDown(int x, int y, bool shift, bool ctrl);
  void MouseMove(int x, int y);
  void LeftUp(int x, int y);
  void MiddleDown(int x, int y);
  void DoubleClick(int x, int y);
  // The right button at (x, y): chooses the menu and the cursor; answers
  // the menu (526 or 527), 0 when none opens.
  int PrepareContextAt(int x, int y);
  // The menu of `menuId` with its states set.
  wxMenu* BuildContextMenu(int menuId);
  void PrepareContextMenu(wxMenu& menu, int menuId);
  // The whole right click: prepares, opens the menu, runs the command.
  void ContextMenuAt(int x, int y);
  // A command of the menus.
  void RunMenuCommand(int id);
  // The menus' item ids: the commands moved below the toolkit's limit for
  // item ids (and back).
  static constexpr int MenuItemId(int command) { return command - kMenuIdShift; }
  static constexpr int CommandOfMenuItem(int item) { return item + kMenuIdShift; }
  static constexpr int kMenuIdShift = 3000;
  // Hook that opens a menu and answers the chosen item (0 none); tests
  // replace it. The default pops the menu up at `at`.
  static inline std::function<int(CAnimList& list, wxMenu& menu, const wxPoint& at)> sTrackPopup;

  // ---- Drawing
  // Paints the whole list (the paint event, and tests into a bitmap).
  void PaintTo(wxDC& dc);

  // ---- State (readable by tests)
  int RowCount() const { return static_cast<int>(mRows.size()); }
  const CAnimRowInfo& GetRow(int row) const { return mRows[static_cast<size_t>(row)]; }
  int GetFrameCount() const { return mFrameCount; }
  int GetRulerLength() const { return mRulerLength; }
  int GetCurrentFrame() const { return mCurrentFrame; }
  int GetDragMode() const { return mDragMode; }
  int GetDropRow() const { return mDropRow; }
  int GetCursorFrame() const { return mCursorFrame; }
  int GetCursorRow() const { return mCursorRow; }
  bool IsCursorShown() const { return mCursorShown != 0; }
  bool IsOutputFixed() const { return mOutputFixed != 0; }
  const wxRect& GetOutputRect() const { return mOutputRect; }
  bool IsLargeFrameWarningArmed() const { return mLargeWarning != 0; }
  void DisarmLargeFrameWarning() { mLargeWarning = 0; }
  wxRect GetBandRect() const;

 private:
  CvMDocObj* Scene() const;
  void Snapshot();
  void Prune();
  void RedrawViews();
  void RebuildMorphs();
  void Redraw();
  void UpdateScrollBars();
  void DrawRuler(wxDC& dc, const wxRect& rect) const;
  void DrawTrackRow(wxDC& dc, int row, const wxRect& rect);
  void DrawKeys(wxDC& dc, int row, const wxRect& rect);
  void DrawRowBackground(wxDC& dc, const wxRect& rect);
  std::string ObjectLabel(int animObj) const;
  void EndDrag();

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnMiddleDown(wxMouseEvent& event);
  void OnDoubleClick(wxMouseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnWheel(wxMouseEvent& event);

  int mFrameCount = 0;
  int mRulerLength = 100;
  int mCurrentFrame = 0;
  wxColour mBackground;
  CMorvexDoc* mDoc = nullptr;
  CMorvexView* mView = nullptr;
  int mDragMode = kDragNone;
  int mPressRow = 0;
  int mPressFrame = 0;
  int mDropRow = kNoDrop;
  int mCursorFrame = 0;
  int mCursorRow = 0;
  unsigned char mCursorShown = 0;
  unsigned char mShiftAtPress = 0;
  unsigned char mCtrlAtPress = 0;
  int mBandX0 = 0, mBandY0 = 0, mBandX1 = 0, mBandY1 = 0;
  unsigned char mLargeWarning = 1;
  unsigned char mOutputFixed = 0;
  wxRect mOutputRect;
  std::vector<CAnimRowInfo> mRows;
  int mHScroll = 0;
  int mTopRow = 0;
};
