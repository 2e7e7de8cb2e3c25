// A button of the tool palette: a group of alternative tools with one icon
// each. A click makes the current alternative the current tool; pressing
// and holding a button with alternatives opens a popup that lists them
// (after 500 ms, or at once when the preference asks for it). The popup is
// drawn by CToolPopupMenu: item pictures from the group's icons, the
// current alternative framed.
#pragma once

#include <wx/control.h>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

class CToolFrame;
class CToolPopupMenu;

class CToolButton : public wxControl {
 public:
  static constexpr int kWidth = 28;
  static constexpr int kHeight = 26;
  static constexpr int kTimerId = 1000;

  // `commands` and `icons` hold one entry per alternative; `groupId` is
  // the id of the menu that lists them (its texts come from the string
  // table under that menu).
  CToolButton(CToolFrame* frame, const std::vector<int>& icons, const std::vector<int>& commands, int groupId);
  ~CToolButton() override;

  // Makes the window at (x, y) of `parent`; its id is the current
  // alternative's command.
  bool Create(int x, int y, wxWindow* parent);

  int GetCurrentCommand() const { return mCommands[mCurrent]; }
  int GetCurrentIndex() const { return mCurrent; }
  int GetAlternativeCount() const { return static_cast<int>(mCommands.size()); }
  const std::vector<int>& GetCommands() const { return mCommands; }
  int GetGroupId() const { return mGroupId; }
  bool IsChecked() const { return mChecked != 0; }
  bool IsHeld() const { return mHeld != 0; }
  CToolPopupMenu* GetPopup() const { return mPopup; }

  void SetChecked(bool checked);
  // Shows `icon` for the alternative at `index` from now on.
  void SetIcon(int index, int icon);
  int GetIcon(int index) const { return mIcons[index]; }
  // Switches to the alternative `command` (and reports it to the frame).
  void SelectCommand(int command);
  // The tool tip of a command: its string-table text after the first
  // line break, or the whole text.
  static wxString TipText(int command);

  // The frame went before the button: nothing is reported any more.
  void FrameGone() { mFrame = nullptr; }

  // Mouse handling, callable by tests as the window system calls it.
  void PressLeft();
  void ReleaseLeft();
  void OnHoldTimer();

 protected:
  wxSize DoGetBestSize() const override { return wxSize(kWidth, kHeight); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void ShowPopup();

  CToolFrame* mFrame;
  std::vector<int> mIcons;
  std::vector<int> mCommands;
  int mCurrent = 0;
  int mGroupId;
  int mChecked = 0;
  int mHeld = 0;
  CToolPopupMenu* mPopup = nullptr;  // a child window: destroyed with the button's parent
  wxTimer mTimer;
};

// The popup of a tool button's alternatives, drawn item by item: white
// cells, the selected row in the highlight colour right of its picture,
// the checked item's picture framed in 3-D, black text. A chosen item is
// sent as a menu command to the main frame.
class CToolPopupMenu : public wxPopupTransientWindow {
 public:
  CToolPopupMenu(wxWindow* owner, const std::vector<int>& commands, const std::vector<wxString>& texts,
                 const wxBitmap& strip);

  // The position of `command`, -1 when absent.
  int FindItemPosition(int command) const;
  void CheckRadioItem(int position) { mChecked = position; Refresh(); }
  int GetCheckedItem() const { return mChecked; }
  wxSize GetItemSize() const { return mItemSize; }
  // The fill colour of a selected row: the highlight colour, or a grey of
  // 100 when that colour is too dark to read black text on.
  static wxColour SelectionFill(const wxColour& highlight);
  // Chooses the item at `position`: dismisses the popup and sends its
  // command.
  void ChooseItem(int position);
  void Popup(const wxPoint& screenPoint);

 private:
  void MeasureItems();
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  int ItemAt(const wxPoint& p) const;

  wxWindow* mOwner;
  std::vector<int> mCommands;
  std::vector<wxString> mTexts;
  wxBitmap mStrip;
  wxFont mFont;
  wxSize mItemSize;
  int mChecked = -1;
  int mSelected = -1;
};
