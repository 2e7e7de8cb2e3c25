// The list of the morph window: one 20-pixel row per morph library of the
// bound document with the rows of its targets below it. A library row
// carries the library picture, a reset picture (back to the base shape)
// and the name; a target row a picture (morph to this target alone), a
// slider of the rate from -100 % to 100 %, the rate as a number and the
// name. Rows are selected as in any list (Shift adds), renamed by a double
// click on the name and reordered by dragging the name.
#pragma once

#include <wx/bitmap.h>

#include <string>
#include <vector>

#include "ui/COwnerList.h"
#include "ui/CvListControl.h"

class CMorvexDoc;
class CvMDocObj;

// What a row holds; a rate of -1000 marks a library row.
struct CMorphRowInfo {
  int rate = 0;
  std::string library;
  std::string target;
  bool selected = false;
  bool IsLibrary() const { return rate == kLibraryRate; }
  static constexpr int kLibraryRate = -1000;
};

class CMorphList : public COwnerList, public CvListControl {
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kNoDrop = -1000;
  // Zones of HitZone.
  enum Zone : int {
    kZoneNone = 0,
    kZoneReset = 1,
    kZoneLibraryName = 2,
    kZoneTargetIcon = 3,
    kZoneSlider = 4,
    kZoneTargetName = 5,
    kZoneLibraryIcon = 6,
    kZoneRate = 7,
  };

  CMorphList(wxWindow* parent, wxWindowID id);
  ~CMorphList() override;

  // The list of the program's morph window, or none.
  static CMorphList* Get();
  // Every list showing `doc` lets it go (the document is going away).
  static void ForgetDocument(CMorvexDoc* doc);

  // A document is bound and its scene is in neither the manga nor the body
  // mode.
  bool IsUsable() const;
  void NewLibrary(const std::string& name, int textureFlag);
  void NewTarget(const std::string& name, int textureShift, double du, double dv);
  void DeleteSelected();
  // 0 nothing selected, 1 target rows only, 2 a library row among them.
  int GetSelectionKind() const;
  void SetDocument(CMorvexDoc* doc);
  CMorvexDoc* GetDocument() const { return mDoc; }
  // The library row at or above the first selected row, -1 when none.
  int GetSelectedLibraryRow() const;
  bool RowExists(const std::string& library, const std::string& target) const;
  static bool CompareRows(const CMorphRowInfo& a, const CMorphRowInfo& b, bool libraryOnly);
  // Answers the new row, -1 when it could not be added.
  int AddRow(const std::string& library, const std::string& target, bool select);
  int HitZone(int row, int x) const;
  void SelectLibraryRegion(int row, bool keep);
  void ResetLibrary(int row);
  void SetTargetFull(int row, bool apply, bool zero);
  void SetRateFromX(int row, int x);
  void SetSliderRect(int row);
  void ApplyLibraryRates(int row);
  void EditRate(int row);
  void RenameLibrary(int row);
  void RenameTarget(int row);
  void ShowDropIndicator(bool show, int x, int y);
  void DropRows(int x, int y);
  void SelectAllRows(bool select);
  void Rebuild(bool keepScroll);
  int CountSelectedTargets() const;
  void CopySelectedTargets();

  // ---- The window's buttons (each asks its dialog or question first)
  void PressNewLibrary();
  void PressNewTarget();
  void PressDelete();

  // ---- Input (the events call these; so can tests)
  // `shift`: Shift held at the press.
  void LeftDown(int x, int y, bool shift);
  void MouseMove(int x, int y);
  void LeftUp(int x, int y);
  void DoubleClick(int x, int y);
  static int ZoneHelp(int zone);

  // ---- State (readable by tests)
  int RowCount() const { return static_cast<int>(mRows.size()); }
  const CMorphRowInfo& GetRow(int row) const { return mRows[static_cast<size_t>(row)]; }
  bool IsSelected(int row) const { return mRows[static_cast<size_t>(row)].selected; }
  void SelectRow(int row, bool on) { mRows[static_cast<size_t>(row)].selected = on; }
  int GetSliderRow() const { return mSliderRow; }
  bool IsRowDragging() const { return mRowDrag; }
  int GetDropRow() const { return mDropRow; }
  const wxRect& GetSliderRect() const { return mSliderRect; }

 protected:
  void DrawRow(wxDC& dc, int row, const wxRect& rect) override;
  void DrawOver(wxDC& dc) override;

 private:
  CvMDocObj* Scene() const;
  void RedrawViews();
  void MarkModified();
  // A change of the morph data from this window: the document marked and an
  // undo point set, so that one undo takes the change back. False when the
  // undo point failed (reported).
  bool BeginChange();
  void SyncCount();
  // The row at (x, y) for a drop: -1 above the rows, the last row below them.
  int DropRowAt(int y) const;
  // Ends every drag and releases the mouse; ForgetDrags only ends them
  // (after the capture is lost).
  void EndDrags();
  void ForgetDrags();

  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnDoubleClick(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  CMorvexDoc* mDoc = nullptr;
  wxBitmap mResetPicture, mTargetPicture, mLibraryPicture;
  std::vector<CMorphRowInfo> mRows;
  int mSliderRow = -1;
  wxRect mSliderRect;
  bool mRowDrag = false;
  int mPressedRow = -1;
  int mDropRow = kNoDrop;
};
