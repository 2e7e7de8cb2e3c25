/*
 * Checks how wx key codes become the program's virtual key codes, first as a plain table in both
 * directions, then with real key presses sent to a text control, whose key-down and character
 * events are recorded as CvKeyInput. The last test covers the rule that replaces an unusable
 * double-click time by 500 ms.
 */
#include "platform/wx/CvWxKeys.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <vector>

#include "CvGuiTest.h"

namespace wx_keys_test {

TEST(WxKeys, TableMapsArrowsFunctionKeysDigitsAndLetters) {
  struct Case {
    int wx;
    short vk;
  };
  // Shifted characters map to the key that carries them, so '!' gives '1' and '>' the same key as
  // '.'. Letters lose their case, the keypad 7 keeps a code of its own while keypad arrows do not,
  // and a code without a counterpart gives 0.
  const Case cases[] = {
      {WXK_LEFT, VK_LEFT},   {WXK_UP, VK_UP},       {WXK_RIGHT, VK_RIGHT},   {WXK_DOWN, VK_DOWN},
      {WXK_NUMPAD_LEFT, VK_LEFT}, {WXK_NUMPAD_DOWN, VK_DOWN},
      {WXK_F1, VK_F1},       {WXK_F6, 0x75},        {WXK_F12, VK_F12},       {WXK_F24, VK_F24},
      {'0', '0'},            {'5', '5'},            {'9', '9'},              {WXK_NUMPAD7, VK_NUMPAD0 + 7},
      {'A', 'A'},            {'z', 'Z'},            {'m', 'M'},              {'S', 'S'},
      {WXK_BACK, VK_BACK},   {WXK_DELETE, VK_DELETE}, {WXK_RETURN, VK_RETURN}, {WXK_NUMPAD_ENTER, VK_RETURN},
      {WXK_ESCAPE, VK_ESCAPE}, {WXK_SPACE, VK_SPACE}, {WXK_TAB, VK_TAB},
      {WXK_SHIFT, VK_SHIFT}, {WXK_CONTROL, VK_CONTROL}, {WXK_ALT, VK_MENU},
      {WXK_PAGEUP, VK_PRIOR}, {WXK_PAGEDOWN, VK_NEXT}, {WXK_HOME, VK_HOME}, {WXK_END, VK_END},
      {WXK_INSERT, VK_INSERT}, {WXK_NUMPAD_ADD, VK_ADD}, {WXK_NUMPAD_SUBTRACT, VK_SUBTRACT},
      {'.', VK_OEM_PERIOD},  {'>', VK_OEM_PERIOD},  {'/', VK_OEM_2},         {'?', VK_OEM_2},
      {',', VK_OEM_COMMA},   {'-', VK_OEM_MINUS},   {';', VK_OEM_1},         {'!', '1'},
      {WXK_NONE, 0},         {WXK_SPECIAL1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CvWxVirtualKey(c.wx), c.vk) << c.wx;
  // A key code that looks like a letter is never taken for a function key
  // and the other way round: F1 is 0x70 in our table, 'p' is 'P'.
  EXPECT_NE(CvWxVirtualKey(WXK_F1), CvWxVirtualKey('p'));
  // Back again for the keys the system's key state is asked about.
  for (short vk : std::vector<short>{VK_LEFT, VK_F5, (short)'7', (short)'Q', VK_SHIFT, VK_CONTROL, VK_MENU, VK_DELETE, VK_OEM_2}) {
    // Compared after a round trip, since several wx codes share one virtual key and the wx code
    // alone would be ambiguous.
    EXPECT_EQ(CvWxVirtualKey(CvWxKeyCodeOf(vk)), vk) << vk;
  }
  EXPECT_EQ(CvWxKeyCodeOf(0x07), WXK_NONE);
}

TEST(WxKeys, RealKeyEventsReachTheTable) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "keys", wxPoint(0, 0), wxSize(300, 200));
  auto* edit = new wxTextCtrl(frame, wxID_ANY);
  std::vector<CvKeyInput> seen;
  auto record = [&](wxKeyEvent& e) {
    seen.push_back(CvWxKeyInput(e));
    // Without Skip the handled key-down would suppress the character event, and no letter or digit
    // would be recorded as typed.
    e.Skip();
  };
  edit->Bind(wxEVT_KEY_DOWN, record);
  edit->Bind(wxEVT_CHAR, record);
  ASSERT_TRUE(CvGuiTest::ShowAndWait(frame));
  CvGuiTest::Click(edit, wxPoint(5, 5));
  // Simulated keys go to the window with the focus, so the control must have it before the first
  // press.
  edit->SetFocus();
  CvGuiTest::Pump();
  const struct {
    int key;
    int mods;
    short vk;
    wchar_t ch;
  } presses[] = {
      {WXK_LEFT, 0, VK_LEFT, 0},     {WXK_F5, 0, VK_F5, 0}, {'7', 0, '7', L'7'},
      {'c', 0, 'C', L'c'},           {'c', wxMOD_SHIFT, 'C', L'C'},
  };
  for (const auto& p : presses) {
    seen.clear();
    CvGuiTest::Key(p.key, p.mods);
    // Looks for the expected virtual key among the events, as a held Shift may report a key-down
    // of its own first.
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] {
      for (const CvKeyInput& k : seen)
        if (k.mKind == CvKeyInput::kKeyDown && k.mKey == p.vk) return true;
      return false;
    })) << p.key;
    wchar_t typed = 0;
    for (const CvKeyInput& k : seen) {
      if (k.mKind == CvKeyInput::kKeyDown && k.mKey == p.vk) {
        EXPECT_EQ(k.mShift, (p.mods & wxMOD_SHIFT) != 0);
        EXPECT_EQ(k.mWindow, edit);
      }
      if (k.mKind == CvKeyInput::kChar) typed = k.mChar;
    }
    // Function and arrow keys type no character, so they never act as
    // shortcut letters.
    EXPECT_EQ(typed, p.ch) << p.key;
  }
  frame->Destroy();
  CvGuiTest::Pump();
}

TEST(WxKeys, TheDoubleClickTimeIsTheDesktopsOrFiveHundredMilliseconds) {
  struct Case {
    int reported;
    uint32_t expected;
  };
  // Values from 1 to 5000 pass unchanged; 0, negative and larger ones, such as 5001, become 500.
  // wx reports -1 for a metric it does not know.
  const Case cases[] = {{400, 400}, {1, 1}, {250, 250}, {5000, 5000},
                        {-1, 500}, {0, 500}, {5001, 500}, {1 << 30, 500}};
  for (const Case& c : cases) EXPECT_EQ(CvWxDoubleClickTimeFrom(c.reported), c.expected) << c.reported;
  // What the desktop says now, through the same rule.
  const int desktop = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
  EXPECT_EQ(CvWxDoubleClickTime(), CvWxDoubleClickTimeFrom(desktop));
}

}  // namespace wx_keys_test
