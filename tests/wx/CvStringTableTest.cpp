#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/CvGlobals.h"
#include "core/CvStrings.h"

namespace string_table_test {

// Every string id that the windows, dialogs, messages and menus of the
// program cite with a text.
const int kCitedIds[] = {
    129, 130, 132, 133, 134, 135, 136, 137, 138, 139,
    140, 141, 142, 143, 144, 145, 146, 147, 148, 149,
    150, 151, 152, 153, 154, 155, 156, 157, 158, 160,
    161, 162, 163, 164, 165, 166, 167, 168, 169, 170,
    171, 172, 174, 175, 176, 177, 178, 179, 180, 181,
    182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201,
    202, 203, 204, 205, 207, 208, 209, 210, 211, 212,
    213, 214, 215, 216, 217, 219, 220, 221, 222, 223,
    226, 227, 228, 229, 230, 231, 232, 235, 236, 237,
    238, 32995, 32996, 33001, 33002, 33003, 33013, 33014, 33015, 33016,
    33017, 33018, 33019, 33020, 33021, 33022, 33023, 33024, 33025, 33026,
    33027, 33030, 33032, 33038, 33039, 33040, 33041, 33042, 33043, 33044,
    33045, 33046, 33047, 33048, 33061, 33064, 33065, 33067, 33069, 33070,
    33072, 33073, 33074, 33075, 33076, 33077, 33086, 33091, 33097, 33118,
    33122, 33124, 33126, 33127, 33133, 33134, 33135, 33136, 33137, 33140,
    33456, 33460, 33462, 33463, 33464, 33467, 33704, 33705, 33706, 33707,
    33708, 33709, 33710, 33711, 33712, 33720, 33721, 33722, 33723, 33724,
    33725, 33726, 33727, 33728, 33729, 33730, 33731, 33732, 33733, 33734,
    33735, 33736, 33737, 33738, 33739, 33740, 33741, 33742, 33743, 33744,
    33745, 33746, 33748, 33749, 33752, 33753, 33754, 33755, 33756, 33760,
    33761, 33762, 33763, 33764, 33766, 33767, 33769, 33771, 33772, 33773,
    33774, 33778, 33781, 33782, 33783, 33784, 33785, 33789, 33790, 33791,
    33792, 33793, 33797, 33798, 33799, 33800, 33801, 33803, 33805, 33810,
    33811, 33820, 33887, 33888, 33889, 33890, 33891, 33893, 33894, 33895,
    33896, 33908, 33909, 33910, 33918, 33943, 33944, 33945, 33946, 33947,
    33948, 33949, 59392, 61950, 61951, 61952, 61953, 61954, 61955, 61956,
    61957, 61958, 61959, 61960, 61961, 61962, 61963, 61964, 61965, 61966,
    61967, 61969, 61970, 61971, 61972, 61973, 61974, 61975, 61976, 61977,
    61979, 61980, 61981, 61982, 61983, 61984, 62039, 62040, 62041, 62042,
    62043, 62044, 62045, 62046, 62047, 62048, 62051, 62052, 62053, 62057,
    62058, 62060, 62061, 62062, 62063, 62064, 62065, 62066, 62067, 62068,
    62069, 62070, 62071, 62072, 62073, 62074, 62075, 62076, 62077, 62078,
    62079, 62080, 62088, 62090, 62091, 62092, 62093, 62094, 62095, 62096,
    62097, 62098, 62111, 62112, 62113, 62114, 62115, 62116, 62117, 62118,
    62119, 62137, 62138, 62139, 62140, 62141, 62142, 62143, 62144, 62145,
    62146, 62147, 62148,
};

TEST(StringTable, EveryCitedIdResolves) {
  for (int id : kCitedIds) {
    const char* text = CvLoadString(id);
    EXPECT_NE(text, nullptr) << id;
  }
  EXPECT_EQ(CvLoadString(1), nullptr);
}

TEST(StringTable, TextsAreStoredWordForWord) {
  struct Case {
    int id;
    const char* text;
  };
  const Case cases[] = {
      {229, "Morvex5 Window Class"},
      {230, "Morvex5Mutex"},
      {33456, "Idle..."},
      {33727, "請選擇菜單"},
      {33908, "1"},
      {33910, "5"},
      {62113, "正視圖"},
      {62119, "透視圖"},
      {33820, " "},
      {33801, "當鏡頭選擇『平行』時，無法以該形式導出文件。\n在角度設置窗口中請將鏡頭設為『廣角』『標準』『長焦』中的任意一個。"},
      {61974, "恢復到最後保存的狀態嗎？這個操作無法被撤消。#l繼續嗎？"},
      {62091, " 由於導入了姿勢，骨骼對像的骨組件發生異常，在一部分骨骼對像身上無法應用姿勢"},
      {61971, "Morvex文件 (*.qzt, *.qzs,*.qzh)|*.qzt;*.qzs;*.qzh|所有格式的文件 (*.*)|*.*|"},
      {129, "\nMorvex5\nMorvex5\nMorvex5 文件(*.QZT)\n.QZT\nMorvex5.Document\nMorvex5 文檔\nMorvex5\n\nMorvex5 Files"},
  };
  for (const Case& c : cases) {
    const char* text = CvLoadString(c.id);
    ASSERT_NE(text, nullptr) << c.id;
    EXPECT_STREQ(text, c.text) << c.id;
  }
}

TEST(StringTable, MessageGroupsReachTheirTexts) {
  std::string out;
  ASSERT_TRUE(CvLoadIndexedString(out, kCvMsgCore, 45));
  EXPECT_EQ(out, "由於文件的版本過於太新無法打開。請使用最新的Morvex或較新版本的軟件打開。");
  ASSERT_TRUE(CvLoadIndexedString(out, kCvMsgSelectionKind, 9));
  EXPECT_EQ(out, "對稱中央點無");
  ASSERT_TRUE(CvLoadIndexedString(out, kCvMsgUntitled, 1));
  EXPECT_EQ(out, "未命名");
}

}  // namespace string_table_test

#include "platform/wx/CvWxStrings.h"

namespace string_table_test {

TEST(StringTable, MenuAndDialogTextsHaveIdsOfTheirOwn) {
  // The same command shows different texts in the main menus, the body
  // wizard's menu and the view's context menu.
  EXPECT_STREQ(CvLoadString(CvMenuTextId(0, 32784)), "再制(&D)");
  EXPECT_STREQ(CvLoadString(CvMenuTextId(296, 32784)), "複製");
  EXPECT_STREQ(CvLoadString(CvMenuTextId(365, 57643)), "撤消(&U)#tCtrl+Z");
  EXPECT_STREQ(CvLoadString(CvMenuTextId(130, 32859)), "軟選範圍 小");
  EXPECT_STREQ(CvLoadString(CvMenuTextId(0, 32854)), "工具窗口(&T)");
  EXPECT_STREQ(CvLoadString(CvMenuTextId(0, 33340)), "1-1");
  EXPECT_STREQ(CvLoadString(CvDialogTextId(222, 0)), "網格細分");
  EXPECT_STREQ(CvLoadString(CvDialogTextId(192, 0)), "全般設置");
  EXPECT_STREQ(CvLoadString(CvDialogTextId(415, 0)), "設置圓和還球體的分段數");
  // String 215 and dialog 215 are different texts.
  EXPECT_STRNE(CvLoadString(215), CvLoadString(CvDialogTextId(215, 0)));
  EXPECT_EQ(CvWxLoadString(CvDialogTextId(999, 0)), wxString());
}

}  // namespace string_table_test
