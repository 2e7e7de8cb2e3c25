/*
 * Implements a tool button that can hold several alternative commands, and the popup list that
 * offers them. Pressing the button activates its current command and, with more than one command,
 * starts a timer; letting go first ends the press, while the timer running out hands it over to
 * the popup. A choice in the popup is sent as a menu event to the main frame or the owner and does
 * not itself change the button: SelectCommand does that. Commands and icons are parallel lists,
 * and mCurrent indexes both.
 */
#include "ui/CToolButton.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/CCommandIds.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CToolFrame.h"
#include "ui/CToolGroups.h"
#include "ui/CvArt.h"
#include "ui/CvCommandIds.h"

namespace {

constexpr int kIconSize = 16;

wxBitmap ToolIcon(int icon) { return CvArtBitmap("tool/" + std::to_string(icon), wxSize(kIconSize, kIconSize)); }

}  // namespace

// The command list never stays empty, and the icon list is cut or padded with 0 to the same
// length, so one index serves both. Commands {10, 11, 12} with icons {5} give icons {5, 0, 0}. The
// padding must follow the check for an empty list, as it uses the final size. The frame learns of
// the button here, before Create makes its window.
CToolButton::CToolButton(CToolFrame* frame, const std::vector<int>& icons, const std::vector<int>& commands,
                         int groupId)
    : mFrame(frame), mIcons(icons), mCommands(commands), mGroupId(groupId), mTimer(this, kTimerId) {
  if (mCommands.empty()) mCommands.push_back(0);
  mIcons.resize(mCommands.size(), 0);
  if (mFrame != nullptr) mFrame->AttachButton(this);
}

// The frame holds pointers to this button, so it must drop them before the object is gone. A frame
// that is not null therefore has to be still alive here.
CToolButton::~CToolButton() {
  mTimer.Stop();
  if (mFrame != nullptr) {
    mFrame->ForgetToolButton(this);
    mFrame->DetachButton(this);
  }
}

// The command current at this moment becomes the window id, and SelectCommand does not alter it
// later. No handlers are bound if the window cannot be made.
bool CToolButton::Create(int x, int y, wxWindow* parent) {
  CvAcceptCommandIds();
  if (!wxControl::Create(parent, GetCurrentCommand(), wxPoint(x, y), wxSize(kWidth, kHeight),
                         wxBORDER_NONE | wxTAB_TRAVERSAL)) {
    return false;
  }
  // With this style the system does not erase the background, so OnPaint has to fill the whole
  // area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetToolTip(TipText(GetCurrentCommand()));
  Bind(wxEVT_PAINT, &CToolButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CToolButton::OnLeftDown, this);
  // The second press of a quick pair arrives as a double click instead of a button-down. Without
  // this binding it would be lost, and its release ignored, because mHeld would be 0.
  Bind(wxEVT_LEFT_DCLICK, &CToolButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CToolButton::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CToolButton::OnMotion, this);
  Bind(wxEVT_TIMER, &CToolButton::OnTimer, this, kTimerId);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CToolButton::OnCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &CToolButton::OnKeyDown, this);
  return true;
}

// Takes what follows the first line break: "Draw a line\nLine" gives "Line". A text without a
// break is used whole.
wxString CToolButton::TipText(int command) {
  const wxString text = CvWxLoadString(command);
  const int cut = text.Find('\n');
  return cut == wxNOT_FOUND ? text : text.Mid(cut + 1);
}

void CToolButton::SetIcon(int index, int icon) {
  if (index < 0 || index >= static_cast<int>(mIcons.size()) || mIcons[index] == icon) return;
  mIcons[index] = icon;
  Refresh();
}

void CToolButton::SetChecked(bool checked) {
  mChecked = checked ? 1 : 0;
  Refresh();
  // Update paints at once instead of waiting for the next paint event.
  Update();
}

// A command the button does not hold only clears the pressed look and leaves the current one in
// place. On a match, the index and tip change before the frame is told; with duplicates the first
// position wins.
void CToolButton::SelectCommand(int command) {
  mChecked = 0;
  for (size_t i = 0; i < mCommands.size(); ++i) {
    if (mCommands[i] != command) continue;
    mCurrent = static_cast<int>(i);
    SetToolTip(TipText(command));
    if (mFrame != nullptr) mFrame->ActivateToolButton(this, command);
    break;
  }
  Refresh();
  Update();
}

// The current command is activated on the press already, not just on release. For a button with
// alternatives the popup then waits 500 ms if mFlagPopup is 1, otherwise 1 ms, which opens it
// practically at once. With the long delay, a release after 200 ms stops the timer and no popup
// appears.
void CToolButton::PressLeft() {
  if (!HasCapture()) CaptureMouse();
  if (mFrame != nullptr) mFrame->ActivateToolButton(this, GetCurrentCommand());
  mHeld = 1;
  if (mCommands.size() > 1) {
    const int delay = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mFlagPopup == 1 ? 500 : 1;
    mTimer.StartOnce(delay);
  }
  mChecked = 1;
  Refresh();
  Update();
}

void CToolButton::ReleaseLeft() {
  // mHeld is 0 when the popup took over the press or the capture was lost; the release then has
  // nothing left to do.
  if (!mHeld) return;
  if (HasCapture()) ReleaseMouse();
  mTimer.Stop();
  mChecked = 0;
  mHeld = 0;
  // This command is activated by the press alone; the others are activated a second time here.
  if (GetCurrentCommand() != kCmdMangaOutlineShown) {
    if (mFrame != nullptr) mFrame->ActivateToolButton(this, GetCurrentCommand());
  }
  Refresh();
  Update();
}

void CToolButton::OnHoldTimer() {
  mTimer.Stop();
  // A timer event already queued can still arrive after the release, hence the test of mHeld.
  if (!mHeld || mCommands.size() < 2) return;
  ShowPopup();
  Refresh();
}

void CToolButton::ShowPopup() {
  // The popup is built on first use and kept, so its texts and pictures are those of that moment.
  if (mPopup == nullptr) {
    std::vector<wxString> texts;
    for (int command : mCommands) texts.push_back(CvWxLoadString(CvMenuTextId(mGroupId, command)));
    // The picture strip of the group's popup: the alternatives' icons side
    // by side; made from the icons when the group has no strip of its own.
    const int count = static_cast<int>(mCommands.size());
    // The group is looked up by the first command. Its strip is asked for with one 16-pixel cell
    // per command, so three commands need 48 x 16.
    const CToolGroup* group = FindToolGroup(mCommands.front());
    wxBitmap strip;
    if (group != nullptr && group->popupPicture != 0)
      strip = CvArtBitmap("bmp/" + std::to_string(group->popupPicture), wxSize(kIconSize * count, kIconSize));
    if (!strip.IsOk()) {
      strip = wxBitmap(kIconSize * count, kIconSize, 32);
      strip.UseAlpha();
      wxMemoryDC dc(strip);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      for (int i = 0; i < count; ++i) {
        const wxBitmap icon = ToolIcon(mIcons[i]);
        // An icon that cannot be loaded is skipped, while the others keep their cells.
        if (icon.IsOk()) dc.DrawBitmap(icon, i * kIconSize, 0, true);
      }
    }
    wxWindow* owner = wxGetTopLevelParent(this);
    mPopup = new CToolPopupMenu(owner != nullptr ? owner : this, mCommands, texts, strip);
  }
  // The later menu event carries the popup as its source, not the button, so the frame is told
  // here which button opened it.
  if (mFrame != nullptr) mFrame->SetPopupButton(this);
  mPopup->CheckRadioItem(mCurrent);
  // The press now belongs to the popup.
  if (HasCapture()) ReleaseMouse();
  // With this cleared, ReleaseLeft ignores the coming button-up and does not activate the current
  // command again. mChecked stays 1, so the button keeps its pressed look.
  mHeld = 0;
  mPopup->Popup(ClientToScreen(wxPoint(0, GetClientSize().y)));
}

void CToolButton::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxRect rect(GetClientSize());
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  int flags = mChecked ? static_cast<int>(wxCONTROL_PRESSED) : 0;
  if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
  wxRendererNative::Get().DrawPushButton(this, dc, rect, flags);
  const wxBitmap icon = ToolIcon(mIcons[mCurrent]);
  if (icon.IsOk()) {
    // A pressed button draws its icon one pixel right and down. In a width of 24 the icon starts
    // at 4, or at 5 when pressed.
    const int shift = mChecked ? 1 : 0;
    dc.DrawBitmap(icon, (rect.width - kIconSize) / 2 + shift, (rect.height - kIconSize) / 2 + shift, true);
  }
  if (mCommands.size() > 1) {
    // A small corner mark says the button holds alternatives.
    const wxPoint corner[] = {{rect.width - 3, rect.height - 7}, {rect.width - 3, rect.height - 3},
                              {rect.width - 7, rect.height - 3}};
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawPolygon(3, corner);
  }
}

void CToolButton::OnLeftDown(wxMouseEvent&) {
  // The event is not skipped, so the default handling that would give focus does not run and focus
  // is set by hand.
  SetFocus();
  PressLeft();
}

void CToolButton::OnLeftUp(wxMouseEvent& event) {
  ReleaseLeft();
  event.Skip();
}

void CToolButton::OnMotion(wxMouseEvent& event) {
  CvShowCommandHelp(GetCurrentCommand());
  event.Skip();
}

void CToolButton::OnTimer(wxTimerEvent&) { OnHoldTimer(); }

// wxWidgets requires a window that captures the mouse to handle this event. The capture is already
// gone, so it is not released here.
void CToolButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
  mHeld = 0;
  mTimer.Stop();
}

void CToolButton::OnKeyDown(wxKeyEvent& event) {
  // Space or Enter on the focused button clicks it.
  if (event.GetKeyCode() == WXK_SPACE || event.GetKeyCode() == WXK_RETURN) {
    if (mFrame != nullptr) mFrame->ActivateToolButton(this, GetCurrentCommand());
    return;
  }
  event.Skip();
}

// ---------------------------------------------------------------------------

CToolPopupMenu::CToolPopupMenu(wxWindow* owner, const std::vector<int>& commands, const std::vector<wxString>& texts,
                               const wxBitmap& strip)
    : wxPopupTransientWindow(owner, wxBORDER_SIMPLE), mOwner(owner), mCommands(commands), mTexts(texts),
      mStrip(strip) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Measuring comes first because the window size below is built from mItemSize.
  MeasureItems();
  SetClientSize(mItemSize.x, mItemSize.y * static_cast<int>(mCommands.size()));
  Bind(wxEVT_PAINT, &CToolPopupMenu::OnPaint, this);
  Bind(wxEVT_MOTION, &CToolPopupMenu::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CToolPopupMenu::OnLeftUp, this);
}

int CToolPopupMenu::FindItemPosition(int command) const {
  auto it = std::find(mCommands.begin(), mCommands.end(), command);
  return it == mCommands.end() ? -1 : static_cast<int>(it - mCommands.begin());
}

// Item text is drawn in black, so a very dark highlight is replaced by grey. (0, 0, 80) sums to 80
// and becomes grey; (0, 0, 128) is kept.
wxColour CToolPopupMenu::SelectionFill(const wxColour& highlight) {
  if (highlight.Red() + highlight.Green() + highlight.Blue() < 100) return wxColour(100, 100, 100);
  return highlight;
}

void CToolPopupMenu::MeasureItems() {
  mFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  wxClientDC dc(this);
  dc.SetFont(mFont);
  int width = 0;
  int height = 0;
  for (const wxString& text : mTexts) {
    const wxSize extent = dc.GetTextExtent(text);
    width = std::max(width, extent.x);
    height = std::max(height, extent.y);
  }
  // Room for the picture column beside the text.
  const int picture = mStrip.IsOk() ? mStrip.GetHeight() : 0;
  // The strip's height stands in for the width of one cell, the cells being square. A text of 80 x
  // 15 with a strip 16 high gives a width of max(110, 108) = 110 and a height of max(21, 20) = 21.
  mItemSize = wxSize(std::max(width + 30, width + picture + 12), std::max(height + 6, std::max(16, picture + 4)));
}

int CToolPopupMenu::ItemAt(const wxPoint& p) const {
  // Negative y must be caught before dividing: -5 / 21 is 0 and would hit the first item. The
  // height test avoids dividing by zero.
  if (p.x < 0 || p.y < 0 || p.x >= mItemSize.x || mItemSize.y <= 0) return -1;
  const int index = p.y / mItemSize.y;
  return index < static_cast<int>(mCommands.size()) ? index : -1;
}

void CToolPopupMenu::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetFont(mFont);
  const int count = static_cast<int>(mCommands.size());
  // A strip 48 wide for three commands gives cells of 16. Without a strip the width is 0, which
  // skips the picture part and moves the text left.
  const int cellWidth = mStrip.IsOk() && count > 0 ? mStrip.GetWidth() / count : 0;
  const int cellHeight = mStrip.IsOk() ? mStrip.GetHeight() : 0;
  const wxColour fill = SelectionFill(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
  for (int i = 0; i < count; ++i) {
    const wxRect item(0, i * mItemSize.y, mItemSize.x, mItemSize.y);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(item);
    const bool selected = i == mSelected;
    const bool checked = i == mChecked;
    if (selected) {
      dc.SetBrush(wxBrush(fill));
      // The highlight starts right of the picture, which keeps its white ground. With a cell of 16
      // and an item 110 wide it covers x from 21 to 109.
      const int left = item.x + cellWidth + 5;
      dc.DrawRectangle(left, item.y, item.GetRight() - left + 1, item.height);
    }
    if (cellWidth > 0) {
      const int shift = selected || checked ? 1 : 0;
      const int x = item.x + 2 + shift;
      const int y = item.y + (item.height - cellHeight) / 2 + shift;
      dc.DrawBitmap(mStrip.GetSubBitmap(wxRect(i * cellWidth, 0, cellWidth, cellHeight)), x, y, true);
      if (checked) {
        const wxRect frame(item.x + 2 - 2, y - 1, cellWidth + 4, cellHeight + 2);
        // Dark lines at the left and top and light ones at the right and bottom make the checked
        // picture look sunken.
        dc.SetPen(wxPen(wxColour(50, 50, 50)));
        dc.DrawLine(frame.GetLeft(), frame.GetBottom(), frame.GetLeft(), frame.GetTop());
        dc.DrawLine(frame.GetLeft(), frame.GetTop(), frame.GetRight(), frame.GetTop());
        dc.SetPen(wxPen(wxColour(150, 150, 150)));
        dc.DrawLine(frame.GetRight(), frame.GetTop(), frame.GetRight(), frame.GetBottom());
        dc.DrawLine(frame.GetRight(), frame.GetBottom(), frame.GetLeft(), frame.GetBottom());
      }
    }
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(mTexts[i], item.x + cellWidth + 6, item.y + 2);
  }
}

void CToolPopupMenu::OnMotion(wxMouseEvent& event) {
  const int index = ItemAt(event.GetPosition());
  // Repaints only when the pointer enters another item or leaves them all, where the index is -1.
  if (index != mSelected) {
    mSelected = index;
    Refresh();
  }
}

void CToolPopupMenu::OnLeftUp(wxMouseEvent& event) {
  const int index = ItemAt(event.GetPosition());
  if (index >= 0) ChooseItem(index);
}

// The popup closes before the command runs, since ProcessEvent returns only after the handler has
// finished. The main frame is preferred as target; the owner serves when there is none or it is
// not a window.
void CToolPopupMenu::ChooseItem(int position) {
  if (position < 0 || position >= static_cast<int>(mCommands.size())) return;
  Dismiss();
  wxCommandEvent command(wxEVT_MENU, mCommands[position]);
  command.SetEventObject(this);
  wxWindow* target = mOwner;
  if (wxWindow* frame = dynamic_cast<wxWindow*>(CToolFrame::Main())) target = frame;
  target->GetEventHandler()->ProcessEvent(command);
}

void CToolPopupMenu::Popup(const wxPoint& screenPoint) {
  // The same popup window is shown again and again, so the highlight from the last time has to be
  // cleared.
  mSelected = -1;
  Position(screenPoint, wxSize(0, 0));
  wxPopupTransientWindow::Popup();
}
