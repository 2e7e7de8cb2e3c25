// CvQTrackDriver: the main view's mouse input, from the buttons to the tool.
//
// It keeps the button state of one view (left, middle, right as a modifier
// or as the orbit drag, presses that arrive during another drag and whose
// releases are swallowed), builds the tool of a press from the main frame's
// current tool command as held keys and buttons change it (the tool
// factory), prepares the scene (usable layer, undo point, overlay mode),
// thins the mouse moves, honours the tools' redraw answers, keeps the
// multi-click tools between presses in their slots, and after the release
// reports a hard error once and rolls the scene back to the committed undo
// point (a soft error is cleared silently).
//
// Everything that belongs to windows (capture, redraws, palettes, the main
// frame, the document) goes through CvToolViewHost, which the main view
// implements; tests drive the protocol through a recording host with a
// real scene and a real off-screen view.
#pragma once

#include <cstdint>

#include "tools/CvQTrackFactory.h"
#include "tools/CvToolIds.h"

class CvQTrack;
class CvQView;
class CvMDocObj;

// What the driver needs of the windows around it. Every operation has a
// harmless default so that a host implements only what it has.
class CvToolViewHost {
 public:
  virtual ~CvToolViewHost() = default;

  // The view object and the scene the view shows.
  virtual CvQView* GetQView() = 0;
  virtual CvMDocObj* GetScene() = 0;

  // Mouse capture of the view window.
  virtual void SetCapture() {}
  virtual void ReleaseCapture() {}
  // Removes the four-view pane header from a window point; false when the
  // point lies inside the header.
  virtual bool ExcludeHeader(int* /*x*/, int* /*y*/) { return true; }
  // The bell, and the refusal cursor of a tool that cannot start.
  virtual void Beep() {}
  virtual void ShowRefusalCursor() {}
  virtual void BeginGL() {}
  virtual void EndGL() {}

  // The main frame.
  virtual int GetCurrentTool() const = 0;
  // The remembered soft-selection tool (kCmdToolRegionSmall to
  // kCmdToolRegionLarge, kCmdToolRegionHard).
  virtual int GetRegionTool() const { return kCmdToolRegionSmall; }
  // The range level of the small, medium or large soft-selection tool
  // (index 0, 1, 2), as the program keeps it.
  virtual int GetSoftRangeLevel(int index) const = 0;
  virtual void SetCurrentTool(int /*tool*/) {}
  virtual bool IsTempToolPending() const { return false; }
  virtual void ClearTempTool() {}
  virtual void ShowContextMenu(int /*x*/, int /*y*/) {}

  // The document and its views.
  virtual void BecomeActiveView() {}
  virtual void SetModified() {}
  virtual void SetLastActivity(uint32_t /*tick*/) {}
  virtual bool IsLocked() const { return false; }
  virtual bool IsFourViews() const { return false; }
  virtual bool IsPerspectivePane() const { return true; }
  // True when the document applies a hand or magnifier step to the flat
  // panes of the four-view layout itself.
  virtual bool ApplyToFourViews() { return false; }
  // True when the document brought the other flat panes in step.
  virtual bool SyncPlaneViews() { return false; }
  // 0: the view camera from the animation camera; 1: the other way.
  virtual void SyncAnimCamera(int /*direction*/) {}
  virtual void RenderView() {}
  virtual void RedrawOverlay() {}
  virtual void RedrawAllViews() {}
  virtual void RedrawAllViewsLike() {}
  virtual void RedrawOtherFourViews() {}

  // The tool windows.
  virtual void UpdatePalettes() {}
  virtual void RefreshLayerWindow() {}
  virtual void RequestNumericRefresh() {}
  // The numeric-input window's live values after every mouse move.
  virtual void UpdateNumericInput() {}
  // After the eyedropper: the picked material becomes the palette's swatch.
  virtual void ShowEyedropperSwatch() {}

  // Services of the view's other parts: hover feedback, pre-highlight and
  // the kept tools' rubber bands; the manga orbit; the reference plane
  // mode; the magnifier's new scale.
  virtual bool HoverCursorShown() const { return false; }
  virtual void HoverAt(int32_t /*point*/) {}
  virtual void TrackPolylineRubber(int32_t /*point*/) {}
  virtual void UpdatePreHighlight(int32_t /*point*/) {}
  virtual void TrackManipulator(int32_t /*point*/) {}
  virtual void HighlightMirrorPick(int32_t /*point*/) {}
  virtual void EraseMirrorHighlight() {}
  virtual void BeginMangaOrbit() {}
  virtual void EndMangaOrbit() {}
  // Angles (0, 0, 0) in parallel projection after an orbit in manga mode.
  virtual void ResetMangaView() {}
  virtual void SetReferenceMode(int /*mode*/) {}
  virtual void ChangeScale() {}
  // Whether the scene holds groups with bones (the attribute colours then
  // clear the overlay after a drag).
  virtual bool HasBoneGroups() const { return false; }
};

class CvQTrackDriver {
 public:
  explicit CvQTrackDriver(CvToolViewHost* host) : mHost(host) {}
  ~CvQTrackDriver();
  CvQTrackDriver(const CvQTrackDriver&) = delete;
  CvQTrackDriver& operator=(const CvQTrackDriver&) = delete;

  // Button and move messages, in window coordinates. `messageTime` is the
  // tick the move was posted at; `moreMovesQueued` whether another move for
  // the window waits in the queue.
  void OnLButtonDown(int x, int y);
  void OnMButtonDown(int x, int y);
  void OnRButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);
  void OnMButtonUp(int x, int y);
  void OnRButtonUp(int x, int y);
  void OnMouseMove(int x, int y, uint32_t messageTime, bool moreMovesQueued);
  void OnLButtonDblClk(int x, int y);
  void OnContextMenu(int x, int y);

  // Builds and starts the tool of a press; ends the running tool at a
  // release.
  void StartTool(int x, int y);
  void FinishTool(int x, int y);

  // True when the scene's animation settings forbid the tool.
  bool IsToolRefused(int tool) const;
  // The temporary tool of a held key: Space the hand, X the orbit (only in
  // the perspective pane of the four-view layout), S the zoom.
  int ToolForHeldKeys(int tool);
  // The tool command of a press after the held keys and buttons.
  int SubstituteTool(int tool, bool middle, bool rightTool);
  // A region tool's soft-selection range from the remembered region tool.
  void ApplySoftSelectionRange(CvQTrack* tool);
  // Deselects the objects before an element tool; out[1] = 1 when it did.
  void PrepareToolSelection(int tool, uint8_t out[2]);
  // A window point in render pixels.
  int32_t ScaleToRender(int x, int y);

  // Ends every kept tool (marks erased first); the command executor calls
  // it before a command, a key may call it to cancel.
  void EndKeptTools();
  // The tool class a press builds for a command, from the picks at the
  // point; kCount when the command builds no tool. Fills the preparation:
  // whether the view commits an undo point first, the overlay mode (-1
  // unchanged; 3 only when the key-flags byte is 0), whether the tool takes
  // the soft-selection range, and which kept slot it reuses.
  struct Plan {
    CvToolClass cls = CvToolClass::kCount;
    bool commit = false;
    int overlay = -1;
    bool softRange = false;
    CvQTrack** reuse = nullptr;
    bool refused = false;   // refused with a message or a beep already
  };
  Plan PlanTool(int tool, int32_t point, bool ctrl, uint8_t keyFlags);

  CvQTrack* GetDragTool() const { return mDragTool; }
  int GetDragToolId() const { return mDragToolId; }
  bool IsDragging() const { return mDragging != 0; }
  CvQTrack* KeptTool() const { return mKeptTool; }
  CvQTrack* KeptFence() const { return mKeptFence; }
  CvQTrack* KeptMatch() const { return mKeptMatch; }
  CvQTrack* KeptConnect() const { return mKeptConnect; }
  CvQTrack* KeptFollow() const { return mKeptFollow; }
  // Ends one kept tool (its marks erased first) and clears its slot.
  void EndKeptTool(CvQTrack* tool);
  // Deletes a kept tool that has finished (its marks are gone) and clears
  // its slot.
  void ForgetKeptTool(CvQTrack* tool) { DeleteTool(tool); }
  // Keeps a polyline tool made outside a press (typed points); any kept
  // polyline before it ends first.
  void KeepTool(CvQTrack* tool) {
    if (mKeptTool != nullptr && mKeptTool != tool) EndKeptTool(mKeptTool);
    mKeptTool = tool;
  }
  // The last mouse point of the drawing area, in window pixels.
  int LastMouseX() const { return mLastMousePoint[0]; }
  int LastMouseY() const { return mLastMousePoint[1]; }
  bool AnyButtonDown() const { return ButtonDown(); }

  int mLeftDown = 0;
  int mRightDown = 0;
  uint8_t mMiddleDown = 0;
  uint8_t mMiddleRefused = 0;
  uint8_t mLeftIgnored = 0;
  uint8_t mRightIgnored = 0;
  uint8_t mRightTool = 0;
  int mSuppressContextMenu = 0;
  int mDoubleClicked = 0;

 private:
  bool ButtonDown() const { return mLeftDown || mMiddleDown || mRightTool || mRightDown; }
  // Deletes a tool and clears every slot that holds it.
  void DeleteTool(CvQTrack* tool);
  // Ends a kept tool: its marks erased (polyline family), deleted.
  void EndKept(CvQTrack** slot, bool eraseMarks);
  void DeleteDragTool();
  // The right button's modifier state, kept on the host's view where the
  // tools read it.
  void SetViewRightDrag(bool on);

  CvToolViewHost* mHost;
  CvQTrack* mDragTool = nullptr;
  int mDragToolId = -1;
  int32_t mDragTick = 0;
  int mLastMousePoint[2] = {-1, -1};
  int mDragging = 0;
  int mRightDownPoint[2] = {0, 0};
  int mOverlayResetCode = 0;
  CvQTrack* mKeptTool = nullptr;
  CvQTrack* mKeptFence = nullptr;
  CvQTrack* mKeptMatch = nullptr;
  CvQTrack* mKeptConnect = nullptr;
  CvQTrack* mKeptFollow = nullptr;
};
