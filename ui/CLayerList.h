// The list of the layer window: one 23-pixel row per layer of the bound
// scene (at most 99) with the layer's number, a shown/hidden switch, an
// editable/locked switch, its name and how many objects it holds. The
// list keeps a copy of the layers for drawing and writes the names back
// before other operations. A press on a switch flips it and a drag over
// further rows gives them the same value (a swipe); a press elsewhere
// makes the row current and a drag moves the layer. Double clicks select
// the layer's objects, flip a switch once more or rename the layer.
#pragma once

#include <wx/bitmap.h>

#include <array>
#include <cstdint>
#include <string>

#include "ui/COwnerList.h"
#include "ui/CvListControl.h"

class CvMDocObj;

class CLayerList : public COwnerList, public CvListControl {
 public:
  static constexpr int kRowHeight = 23;
  // Zones of a row, by x.
  enum Zone { kZoneNumber, kZoneShown, kZoneEditable, kZoneName, kZoneCount };
  // Context menu commands.
  enum : int {
    kCmdSelectObjects = 33304,
    kCmdRename = 33305,
    kCmdShowAll = 33306,
    kCmdHideAll = 33307,
    kCmdUnlockAll = 33308,
    kCmdLockAll = 33309,
  };

  struct Row {
    int objects = 0;
    uint8_t shown = 1;
    uint8_t editable = 1;
    std::string name;
  };

  CLayerList(wxWindow* parent, wxWindowID id);
  ~CLayerList() override;

  // The list of the program's layer window, or none.
  static CLayerList* Get();

  // ---- Used by the document, the views and the command executor
  // Binds a scene (or none); a different scene is read at once.
  void SetScene(CvMDocObj* scene);
  CvMDocObj* GetScene() const { return mScene; }
  // The scene changed: read again before the next redraw.
  void Invalidate() { mDirty = true; }
  // Reads the scene again when it changed, then redraws.
  void RefreshLayers();
  void Rebuild();
  // The names of the list into the scene.
  void StoreNames();

  // ---- The window's buttons
  void AddLayer();
  void DeleteLayer();
  void MoveSelectedHere();
  void OneLayerPerObject();

  void RenameLayer(int row);
  // Every row's shown flag (shown true) or editable flag to `on`.
  void SetAllFlags(bool shown, bool on);

  // ---- Input (the events call these; so can tests)
  Zone ZoneAt(int x) const;
  // The status help string of a zone.
  static int ZoneHelp(Zone zone);
  void LeftDown(int x, int y);
  void MouseMove(int x, int y, bool leftDown);
  void LeftUp(int x, int y);
  // `secondPressSeen`: the toolkit already delivered the second press of
  // the double click as a press (the switch was flipped by it).
  void DoubleClick(int x, int y, bool shift, bool secondPressSeen = false);
  // Remembers the row under the point; false when there is none (no menu).
  bool PrepareContextMenu(int y);
  void MenuCommand(int id);

  // ---- State (readable by tests)
  int GetLayerCount() const { return mCount; }
  int GetCurrentLayer() const { return mCurrent; }
  const Row& GetRow(int layer) const { return mRows[static_cast<size_t>(layer)]; }
  Row& EditRow(int layer) { return mRows[static_cast<size_t>(layer)]; }
  bool IsDirty() const { return mDirty; }
  bool IsDragging() const { return mDragging; }
  int GetDragTarget() const { return mDragTarget; }
  int GetSwipeRow() const { return mSwipeRow; }
  int GetMenuRow() const { return mMenuRow; }

 protected:
  void DrawRow(wxDC& dc, int row, const wxRect& rect) override;
  void DrawOver(wxDC& dc) override;

 private:
  // After a button: stop on a failure, otherwise read the scene again and
  // redraw the list and the views.
  void AfterOperation();
  void RedrawViews();
  void MarkModified();
  // A switch flipped: the flags written, the objects of a layer that is
  // now hidden or locked deselected.
  void WriteFlags(int row, bool deselectWhenOff);
  void SelectOrDeselect(int row, bool keepOthers);
  void MakePictures();

  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnDoubleClick(wxMouseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnMenu(wxCommandEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  CvMDocObj* mScene = nullptr;
  int mCount = 0;
  int mCurrent = 0;
  std::array<Row, 99> mRows{};
  bool mDirty = false;

  bool mFlagChanged = false;
  int mSwipeRow = -1;
  uint8_t mSwipeShown = 0;
  uint8_t mSwipeEditable = 0;
  bool mDragging = false;
  int mDragSource = -1;
  int mDragTarget = -1;
  int mMenuRow = -1;
  bool mPressedSinceUp = false;

  // Locked, editable, hidden, shown, separator.
  wxBitmap mLocked, mEditable, mHidden, mShown, mSeparator;
};
