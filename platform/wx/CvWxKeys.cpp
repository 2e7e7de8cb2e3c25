/*
 * Translates key codes between the toolkit and the program's virtual keys, in both directions.
 * Contiguous ranges such as letters, digits and function keys are computed, and the remaining keys
 * are looked up in the tables below. CvWxKeyInput uses the forward direction to describe an event,
 * while CvWxSystemKeyDown uses the reverse one to ask for the current state of a key. The
 * double-click time is independent of this: it reads a system metric and replaces implausible
 * values.
 */
#include "platform/wx/CvWxKeys.h"

#include <wx/defs.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {

// Both directions scan the table from the top and stop at the first match. A virtual key listed
// twice, such as VK_HOME, therefore converts back to its earlier row, so a further alias belongs
// below the existing row.
struct KeyPair {
  int wx;
  short vk;
};

// Keys whose codes differ between the toolkit and our table. The keypad
// keys that move the caret map onto the same keys as the main block, as
// the system does with Num Lock off.
constexpr KeyPair kSpecialKeys[] = {
    {WXK_BACK, VK_BACK},
    {WXK_TAB, VK_TAB},
    {WXK_RETURN, VK_RETURN},
    {WXK_ESCAPE, VK_ESCAPE},
    {WXK_SPACE, VK_SPACE},
    {WXK_DELETE, VK_DELETE},
    {WXK_LBUTTON, VK_LBUTTON},
    {WXK_RBUTTON, VK_RBUTTON},
    {WXK_MBUTTON, VK_MBUTTON},
    {WXK_CLEAR, VK_CLEAR},
    {WXK_SHIFT, VK_SHIFT},
    {WXK_ALT, VK_MENU},
    {WXK_CONTROL, VK_CONTROL},
    {WXK_MENU, VK_APPS},
    {WXK_PAUSE, VK_PAUSE},
    {WXK_CAPITAL, VK_CAPITAL},
    {WXK_END, VK_END},
    {WXK_HOME, VK_HOME},
    {WXK_LEFT, VK_LEFT},
    {WXK_UP, VK_UP},
    {WXK_RIGHT, VK_RIGHT},
    {WXK_DOWN, VK_DOWN},
    {WXK_SELECT, VK_SELECT},
    {WXK_PRINT, VK_PRINT},
    {WXK_EXECUTE, VK_EXECUTE},
    {WXK_SNAPSHOT, VK_SNAPSHOT},
    {WXK_INSERT, VK_INSERT},
    {WXK_HELP, VK_HELP},
    {WXK_MULTIPLY, VK_MULTIPLY},
    {WXK_ADD, VK_ADD},
    {WXK_SEPARATOR, VK_SEPARATOR},
    {WXK_SUBTRACT, VK_SUBTRACT},
    {WXK_DECIMAL, VK_DECIMAL},
    {WXK_DIVIDE, VK_DIVIDE},
    {WXK_NUMLOCK, VK_NUMLOCK},
    {WXK_SCROLL, VK_SCROLL},
    {WXK_PAGEUP, VK_PRIOR},
    {WXK_PAGEDOWN, VK_NEXT},
    {WXK_NUMPAD_SPACE, VK_SPACE},
    {WXK_NUMPAD_TAB, VK_TAB},
    {WXK_NUMPAD_ENTER, VK_RETURN},
    {WXK_NUMPAD_HOME, VK_HOME},
    {WXK_NUMPAD_LEFT, VK_LEFT},
    {WXK_NUMPAD_UP, VK_UP},
    {WXK_NUMPAD_RIGHT, VK_RIGHT},
    {WXK_NUMPAD_DOWN, VK_DOWN},
    {WXK_NUMPAD_PAGEUP, VK_PRIOR},
    {WXK_NUMPAD_PAGEDOWN, VK_NEXT},
    {WXK_NUMPAD_END, VK_END},
    {WXK_NUMPAD_BEGIN, VK_CLEAR},
    {WXK_NUMPAD_INSERT, VK_INSERT},
    {WXK_NUMPAD_DELETE, VK_DELETE},
    {WXK_NUMPAD_EQUAL, VK_OEM_PLUS},
    {WXK_NUMPAD_MULTIPLY, VK_MULTIPLY},
    {WXK_NUMPAD_ADD, VK_ADD},
    {WXK_NUMPAD_SEPARATOR, VK_SEPARATOR},
    {WXK_NUMPAD_SUBTRACT, VK_SUBTRACT},
    {WXK_NUMPAD_DECIMAL, VK_DECIMAL},
    {WXK_NUMPAD_DIVIDE, VK_DIVIDE},
    {WXK_WINDOWS_LEFT, VK_LWIN},
    {WXK_WINDOWS_RIGHT, VK_RWIN},
    {WXK_WINDOWS_MENU, VK_APPS},
};

// Punctuation: both characters of each key of the US layout, since key
// events may carry either one.
struct CharKey {
  // The unshifted character comes first, because the reverse lookup answers with this one.
  char a, b;
  short vk;
};
constexpr CharKey kPunctuation[] = {
    {';', ':', VK_OEM_1},     {'=', '+', VK_OEM_PLUS},  {',', '<', VK_OEM_COMMA},
    {'-', '_', VK_OEM_MINUS}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
    {'`', '~', VK_OEM_3},     {'[', '{', VK_OEM_4},     {'\\', '|', VK_OEM_5},
    {']', '}', VK_OEM_6},     {'\'', '"', VK_OEM_7},
};

// Shifted digits of the US layout: a key-down code may be the character.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

}  // namespace

short CvWxVirtualKey(int code) {
  if (code >= 'A' && code <= 'Z') return static_cast<short>(code);
  // Lower case folds onto the upper-case code, which is the virtual key: 'c' is 99, and 99 - 97 +
  // 65 gives 67, 'C'.
  if (code >= 'a' && code <= 'z') return static_cast<short>(code - 'a' + 'A');
  if (code >= '0' && code <= '9') return static_cast<short>(code);
  // Both sides number these keys consecutively, so the offset carries over: WXK_F5 is 4 past
  // WXK_F1 and gives VK_F1 + 4.
  if (code >= WXK_F1 && code <= WXK_F24) return static_cast<short>(VK_F1 + (code - WXK_F1));
  if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return static_cast<short>(VK_NUMPAD0 + (code - WXK_NUMPAD0));
  // The keypad's function keys share the codes of F1 to F4, so the reverse lookup answers with the
  // main keys.
  if (code >= WXK_NUMPAD_F1 && code <= WXK_NUMPAD_F4) return static_cast<short>(VK_F1 + (code - WXK_NUMPAD_F1));
  for (const KeyPair& k : kSpecialKeys) {
    if (k.wx == code) return k.vk;
  }
  // The character tables hold only ASCII, so larger toolkit codes skip them.
  if (code > 0 && code < 128) {
    for (const CharKey& k : kPunctuation) {
      if (code == k.a || code == k.b) return k.vk;
    }
    for (int d = 0; d < 10; ++d) {
      // The position in the string is the digit: '@' stands at index 2 and gives '2'.
      if (code == kShiftedDigits[d]) return static_cast<short>('0' + d);
    }
  }
  return 0;
}

// The reverse of CvWxVirtualKey, though not an exact one: several toolkit codes can share a
// virtual key, and one of them has to be chosen. Letters and digits have the same code on both
// sides.
int CvWxKeyCodeOf(short vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= VK_F1 && vk <= VK_F24) return WXK_F1 + (vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return WXK_NUMPAD0 + (vk - VK_NUMPAD0);
  // The first entry for a key is the main-block one.
  for (const KeyPair& k : kSpecialKeys) {
    if (k.vk == vk) return k.wx;
  }
  for (const CharKey& k : kPunctuation) {
    if (k.vk == vk) return k.a;
  }
  return WXK_NONE;
}

CvKeyInput CvWxKeyInput(const wxKeyEvent& event) {
  CvKeyInput in;
  const wxEventType type = event.GetEventType();
  // An event type other than key-up or char counts as key-down.
  in.mKind = type == wxEVT_KEY_UP ? CvKeyInput::kKeyUp
             : type == wxEVT_CHAR        ? CvKeyInput::kChar
                                         : CvKeyInput::kKeyDown;
  in.mKey = CvWxVirtualKey(event.GetKeyCode());
  if (in.mKind == CvKeyInput::kChar) {
    const wxChar uc = event.GetUnicodeKey();
    // A key that types no character leaves mChar at 0.
    in.mChar = uc != WXK_NONE ? static_cast<wchar_t>(uc) : 0;
  }
  in.mShift = event.ShiftDown();
  // The raw state is the physical Ctrl key on each platform; on macOS the plain control query
  // means the Command key.
  in.mCtrl = event.RawControlDown();
  in.mAlt = event.AltDown();
  // Null when the event's source is not a window.
  in.mWindow = wxDynamicCast(event.GetEventObject(), wxWindow);
  return in;
}

bool CvWxSystemKeyDown(short vk) {
  switch (vk) {
    // Mouse buttons are answered from the mouse state, because wxGetKeyState must not be asked
    // about them.
    case VK_LBUTTON: return wxGetMouseState().LeftIsDown();
    case VK_RBUTTON: return wxGetMouseState().RightIsDown();
    case VK_MBUTTON: return wxGetMouseState().MiddleIsDown();
    case VK_SHIFT: return wxGetKeyState(WXK_SHIFT);
    // Handled before the table, which would give WXK_CONTROL, so that the state agrees with the
    // raw control flag in CvWxKeyInput.
    case VK_CONTROL: return wxGetKeyState(WXK_RAW_CONTROL);
    case VK_MENU: return wxGetKeyState(WXK_ALT);
    default: break;
  }
  const int code = CvWxKeyCodeOf(vk);
  if (code == WXK_NONE) return false;
  // The toolkit asks for upper-case letters and plain key codes.
  return wxGetKeyState(static_cast<wxKeyCode>(code));
}

uint32_t CvWxDoubleClickTimeFrom(int reported) {
  constexpr int kFallback = 500;
  constexpr int kLongest = 5000;
  // The toolkit reports -1 for a metric it does not have. So -1, 0 and 6000 all give 500, while
  // 250 is kept.
  if (reported < 1 || reported > kLongest) return kFallback;
  return static_cast<uint32_t>(reported);
}

uint32_t CvWxDoubleClickTime() {
  return CvWxDoubleClickTimeFrom(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC));
}
