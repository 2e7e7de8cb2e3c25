// The current tool, its selection from the tool palette and the shortcut
// letters, and the frame's key pre-filter that every key event of the
// program passes first.
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/textentry.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <span>

#include "app/CBody.h"
#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxKeys.h"
#include "core/CvMClipboard.h"
#include "scene/CvMDocObj.h"
#include "ui/CToolButton.h"
#include "ui/CToolDialog.h"
#include "ui/CToolGroups.h"
#include "ui/CViewKeyHandler.h"
#include "ui/CvToolWindow.h"

namespace {

// The letters are tried in this order of their indices; the first match
// decides.
constexpr std::array<int, 23> kLetterOrder = {0, 6, 1, 19, 20, 7, 2, 8, 21, 22, 3, 9,
                                              4, 10, 5, 11, 12, 13, 14, 15, 16, 17, 18};

enum LetterKind { kTool, kGroup, kResetMaterial, kDirection };

struct LetterAction {
  LetterKind kind;
  // The tool, a tool of the group whose alternatives the letter cycles
  // through (the palette's button, ui/CToolGroups.h), or the direction.
  int value;
  bool needsView;
  bool notManga;
};

constexpr LetterAction kLetters[23] = {
    {kTool, kCmdToolSelect, false, false},
    {kGroup, kCmdToolRegionSmall, false, false},
    {kGroup, kCmdToolPolyline, false, false},
    {kGroup, kCmdToolRect, true, true},
    {kTool, kCmdToolHand, false, false},
    {kTool, kCmdToolEyedropper, true, true},
    {kGroup, kCmdToolRotate, false, false},
    {kGroup, kCmdToolLasso, false, false},
    {kGroup, kCmdToolScissors, false, false},
    {kGroup, kCmdToolCube, true, true},
    {kTool, kCmdToolMagnify, false, false},
    {kTool, kCmdToolPaint, true, true},
    {kResetMaterial, 0, false, false},
    {kTool, kCmdToolManga, true, false},  // manga mode only
    {kDirection, 0, false, false},
    {kDirection, 1, false, false},
    {kDirection, 2, false, false},
    {kDirection, 3, false, false},
    {kDirection, 4, false, false},
    {kTool, kCmdToolVertexRotate, false, false},
    {kGroup, kCmdToolScale, false, false},
    {kGroup, kCmdToolExtrude, true, true},
    {kGroup, kCmdToolMatchPos, true, true},
};

wchar_t SwapCase(wchar_t c) {
  if (std::iswlower(c)) return static_cast<wchar_t>(std::towupper(c));
  if (std::iswupper(c)) return static_cast<wchar_t>(std::towlower(c));
  return c;
}

// The index of the letter that `c` matches, or -1.
int MatchLetter(const std::string& letters, wchar_t c) {
  if (c == 0) return -1;
  for (int index : kLetterOrder) {
    const auto letter = static_cast<wchar_t>(static_cast<unsigned char>(letters[index]));
    if (letter == c || letter == SwapCase(c)) return index;
  }
  return -1;
}

// The character a key-down will type without Shift (letters, digits and
// the punctuation keys); 0 for keys that type none.
wchar_t KeyDownChar(short vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return static_cast<wchar_t>(vk);
  switch (vk) {
    case VK_OEM_1: return L';';
    case VK_OEM_PLUS: return L'=';
    case VK_OEM_COMMA: return L',';
    case VK_OEM_MINUS: return L'-';
    case VK_OEM_PERIOD: return L'.';
    case VK_OEM_2: return L'/';
    case VK_OEM_3: return L'`';
    case VK_OEM_4: return L'[';
    case VK_OEM_5: return L'\\';
    case VK_OEM_6: return L']';
    case VK_OEM_7: return L'\'';
    default: return 0;
  }
}

bool IsTextEntry(wxWindow* window) { return window != nullptr && dynamic_cast<wxTextEntry*>(window) != nullptr; }

bool IsMangaScene(CMorvexView* view) {
  if (view == nullptr || view->GetDocument() == nullptr || view->GetDocument()->GetDocObj() == nullptr) return false;
  return view->GetDocument()->GetDocObj()->IsMangaMode();
}

}  // namespace

// Passes every key event of the program to the frame's pre-filter first.
class CMainFrameKeyFilter : public wxEventFilter {
 public:
  explicit CMainFrameKeyFilter(CMainFrame* frame) : mFrame(frame) {}

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOUSEWHEEL && !mBusy) {
      mBusy = true;
      mFrame->WheelZoom(static_cast<wxMouseEvent&>(event));
      mBusy = false;
      return Event_Skip;
    }
    if (mBusy || (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP && type != wxEVT_CHAR)) return Event_Skip;
    auto& key = static_cast<wxKeyEvent&>(event);
    mBusy = true;
    const bool taken = mFrame->HandleShortcutKey(CvWxKeyInput(key), &key);
    mBusy = false;
    if (!taken || gAppState.mActiveView == nullptr) return Event_Skip;
    if (CMorvexView* view = mFrame->GetActiveView()) view->SetFocus();
    return Event_Processed;
  }

  // True while a key the filter forwards is being handled.
  bool mBusy = false;

 private:
  CMainFrame* mFrame;
};

void CMainFrame::InstallKeyFilter() {
  mKeyFilter = new CMainFrameKeyFilter(this);
  wxEvtHandler::AddFilter(mKeyFilter);
}

void CMainFrame::RemoveKeyFilter() {
  if (mKeyFilter == nullptr) return;
  wxEvtHandler::RemoveFilter(mKeyFilter);
  delete mKeyFilter;
  mKeyFilter = nullptr;
}

// ---- The current tool -------------------------------------------------------

int CMainFrame::SetCurrentTool(int tool) {
  mCurrentTool = tool;
  gAppState.mCurrentTool = tool;
  if (tool == kCmdToolRegionSmall || tool == kCmdToolRegionMedium || tool == kCmdToolRegionLarge ||
      tool == kCmdToolRegionHard)
    mSoftSelectTool = tool;
  return tool;
}

void CMainFrame::ForgetToolButton(CToolButton* button) {
  if (mActiveToolButton == button) mActiveToolButton = nullptr;
  if (mPopupButton == button) mPopupButton = nullptr;
}

void CMainFrame::ActivateToolButton(CToolButton* button, int id) {
  if (id == kCmdMangaOutlineShown) {
    // The manga outline switch is no tool: it flips the shared outline.
    CMorvexView* view = GetActiveView();
    if (view != nullptr) {
      CvMClipboard& clip = CvMClipboard::Get();
      clip.mMangaOutlineFlag = clip.mMangaOutlineFlag ? 0 : 1;
      if (view->GetDocument() != nullptr && view->GetDocument()->GetDocObj() != nullptr) {
        view->GetDocument()->GetDocObj()->LoadMangaOutline();
      }
    }
    // The switch's icon shows the new state.
    if (auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette)) palette->SetMangaLayout(true);
    return;
  }
  if (mActiveToolButton != nullptr) mActiveToolButton->SetChecked(false);
  mActiveToolButton = button;
  if (button != nullptr) button->SetChecked(true);
  SetCurrentTool(id);
  SetFocus();
}

namespace {

// The tool palette's button of the group that holds `id`.
CToolButton* PaletteButton(int id) {
  if (gAppState.mToolPalette == nullptr) return nullptr;
  wxWindow* palette = gAppState.mToolPalette->AsWindow();
  if (palette == nullptr) return nullptr;
  return dynamic_cast<CToolButton*>(palette->FindWindow(ToolGroupOf(id)));
}

}  // namespace

void CMainFrame::SelectTool(int id) {
  if (gAppState.mToolPalette == nullptr) return;
  CToolButton* button = PaletteButton(id);
  if (button == nullptr) return;
  button->SelectCommand(id);
  const int current = button->GetCurrentCommand();
  if (mActiveToolButton != nullptr) mActiveToolButton->SetChecked(false);
  mActiveToolButton = button;
  button->SetChecked(true);
  SetCurrentTool(current);
  ShowCommandHelp(current);
  if (auto* keys = dynamic_cast<CViewKeyHandler*>(GetActiveView())) keys->RefreshHover();
}

std::string CMainFrame::ShortcutLetters() {
  if (gGlobals.mPrefs == nullptr) return kDefaultLetters;
  std::string& letters = gGlobals.mPrefs->mToolShortCut;
  const bool fits = letters.size() >= 23 && std::all_of(letters.begin(), letters.begin() + 23, [](char c) {
                      return c > 0x20 && c < 0x7f;
                    });
  if (!fits) letters = kDefaultLetters;
  return letters.substr(0, 23);
}

// ---- The key pre-filter ---------------------------------------------------------

bool CMainFrame::HandleShortcutKey(const CvKeyInput& key, wxKeyEvent* event) {
  const bool wizard = gAppState.mBodyWizardActive != 0;
  const bool viewActive = gAppState.mActiveView != nullptr;
  // The main view (in the wizard the active view is its preview).
  CMorvexView* view = wizard ? nullptr : GetActiveView();
  if (view == nullptr && !wizard && viewActive) view = gAppState.mActiveView;
  auto* viewKeys = dynamic_cast<CViewKeyHandler*>(view);
  const bool ctrl = key.mCtrl || CvIsKeyDown(VK_CONTROL);
  const bool alt = key.mAlt || CvIsKeyDown(VK_MENU);
  const bool shift = key.mShift || CvIsKeyDown(VK_SHIFT);

  const short vk = key.mKey;
  const bool toolKey = vk == VK_SPACE || vk == 'S' || vk == 'X';
  // A held view key changes the tool of the next press, even when it goes
  // up during a drag.
  if (toolKey && (key.mKind == CvKeyInput::kKeyDown || key.mKind == CvKeyInput::kKeyUp) &&
      !IsTextEntry(key.mWindow))
    mTempToolPending = true;

  // 1. Drags and text fields keep their keys.
  if (view != nullptr && !wizard) {
    const bool tracking = viewKeys != nullptr ? viewKeys->IsTrackingMouse() : view->HasCapture();
    if (tracking) return false;
  }
  if (IsTextEntry(key.mWindow)) return false;

  // 2. Releasing a held tool key brings the cursor back.
  if (key.mKind == CvKeyInput::kKeyUp) {
    if (toolKey && viewActive && viewKeys != nullptr) viewKeys->RefreshHover();
    // In the wizard its preview takes the cursor back.
    if (toolKey && wizard) {
      if (CChildFrame* child = GetActiveChild(); child != nullptr && child->GetBodyView() != nullptr)
        child->GetBodyView()->GetPreview()->EndTemporaryTool();
    }
    return false;
  }

  // Letters come from character events.
  if (key.mKind == CvKeyInput::kChar) {
    const std::string letters = ShortcutLetters();
    const int index = MatchLetter(letters, key.mChar);
    if (index < 0) return false;
    if (wizard) return true;
    if (index == 13 ? ctrl : (ctrl || alt)) return false;
    const LetterAction& action = kLetters[index];
    if (action.needsView && view == nullptr) return false;
    const bool manga = IsMangaScene(view);
    if (action.notManga && manga) return false;
    switch (action.kind) {
      case kTool:
        if (index == 13 && !manga) return false;
        SelectTool(action.value);
        break;
      case kGroup: {
        const CToolGroup* group = FindToolGroup(action.value);
        if (group == nullptr) break;
        const std::span<const int> order = group->commands;
        CToolButton* button = PaletteButton(order.front());
        const int current = button != nullptr ? button->GetCurrentCommand() : 0;
        const auto at = std::find(order.begin(), order.end(), current);
        int next = order.front();
        if (at != order.end()) next = shift ? order[(at - order.begin() + 1) % order.size()] : *at;
        SelectTool(next);
        break;
      }
      case kResetMaterial:
        CvMClipboard::Get().ResetMaterialParams();
        Refresh();
        break;
      case kDirection:
        if (viewKeys != nullptr) viewKeys->ShowAxisView(action.value);
        break;
    }
    return true;
  }
  if (key.mKind != CvKeyInput::kKeyDown) return false;

  // 3. The wizard takes only its navigation keys.
  if (wizard && viewActive && !toolKey) return false;

  // 4. Scale tools on Ctrl+M and Ctrl+E.
  if (ctrl && !alt && !shift && (vk == 'M' || vk == 'E')) {
    if (!wizard) SelectTool(vk == 'M' ? kCmdToolScale : kCmdToolScaleAxes);
    return true;
  }

  // 5. A key that types one of the letters waits for its character.
  if (MatchLetter(ShortcutLetters(), KeyDownChar(vk)) >= 0) return false;

  // 6. Digits.
  if (vk >= '1' && vk <= '9') {
    if (wizard) return true;
    if (ctrl) {
      gAppState.mRangeLevels[2] = vk - '0';
      return true;
    }
    if (alt || shift || view == nullptr) return false;
    if (viewKeys != nullptr) viewKeys->SetLineSharpnessByDigit(static_cast<char>(vk));
    return true;
  }

  // 7. The shortcut-key dialog.
  if (vk == 'S' && ctrl && alt) {
    if (view != nullptr && sShortcutDialog) sShortcutDialog();
    return true;
  }
  if (vk == 'S' && ctrl) return false;

  // 8. Held tool keys.
  if (toolKey) {
    if (!viewActive || ctrl) return false;
    if (viewKeys != nullptr) viewKeys->RefreshHover();
    return true;
  }

  auto forward = [&]() {
    if (event == nullptr || view == nullptr) return false;
    wxKeyEvent copy(*event);
    copy.SetEventObject(view);
    copy.SetId(view->GetId());
    return view->GetEventHandler()->ProcessEvent(copy);
  };
  // 9. Period and slash go to the view.
  if (vk == VK_OEM_PERIOD || vk == VK_OEM_2) {
    if (!viewActive) return false;
    if (wizard) return true;
    if (view != nullptr) view->SetFocus();
    forward();
    return true;
  }

  // 10. Any other key: the view's own keys.
  if (wizard) return true;
  if (view == nullptr) return false;
  gAppState.mKeyFromFrame = 1;
  const bool taken = forward();
  gAppState.mKeyFromFrame = 0;
  return taken;
}
