// The information, confirmation and mode dialogs: what each bridge entry
// answers for each way out, the information texts, and the report
// dialogs of the error reporter.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DialogTestSupport.h"
#include "ui/CNoticeDialogs.h"

namespace notice_dialogs_test {

using dlgtest::ChooseRadio;
using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;

// Runs each notice through its CvDialog function and compares the answer with the button a
// callback pressed. The callback is handed to OnDialog before every run, since the call comes back
// only when the dialog has ended. Texts, radio positions and rectangles are copied out while the
// dialog is open and compared afterwards. The mode tests also go through the fixture's prefs, and
// the reporter test through the error state in gGlobals.
class NoticeDialogs : public dlgtest::DialogTest {};

TEST_F(NoticeDialogs, ConfirmationsAnswerTheButtonPressed) {
  struct Case {
    const char* name;
    std::function<bool()> ask;
    int caption;
  };
  const std::vector<Case> cases = {
      {"query", CvDialog::AskQuery, 218},
      {"standard mode", CvDialog::AskStandardMode, 220},
      {"symmetric mode", CvDialog::AskSymmetricMode, 221},
      {"double side", CvDialog::AskDoubleSide, 350},
      {"texture change", CvDialog::AskTextureChange, 353},
      {"remove bones", CvDialog::AskRemoveBones, 361},
      {"restore bones", CvDialog::AskRestoreBones, 362},
      {"boolean help", CvDialog::ShowBooleanHelp, 213},
      {"boolean error", CvDialog::ShowBooleanError, 214},
      {"boolean error 2", CvDialog::ShowBooleanError2, 215},
  };
  for (const Case& c : cases) {
    std::string caption;
    OnDialog([&caption](CTableDialog* d) {
      caption = d->GetTitle().utf8_string();
      PressOk(d);
    });
    EXPECT_TRUE(c.ask()) << c.name;
    EXPECT_FALSE(caption.empty()) << c.name;
    // The three boolean notices are run with OK only. The other seven are asked a second time,
    // where cancel must give false.
    if (c.caption == 213 || c.caption == 214 || c.caption == 215) continue;
    OnDialog([](CTableDialog* d) { Press(d, kIdCancel); });
    EXPECT_FALSE(c.ask()) << c.name;
  }
}

TEST_F(NoticeDialogs, TheSecondButtonsNameTheirChoice) {
  std::string second;
  OnDialog([&second](CTableDialog* d) {
    // Id 2 serves both to read the button's text and to press it. The false answer therefore
    // stands for the choice named on that button, not just for a refusal.
    second = d->GetItemText(2);
    Press(d, 2);
  });
  EXPECT_FALSE(CvDialog::AskTextureChange());
  EXPECT_EQ(second, "修改貼圖");
  OnDialog([&second](CTableDialog* d) {
    second = d->GetItemText(2);
    Press(d, 2);
  });
  EXPECT_FALSE(CvDialog::AskDoubleSide());
  EXPECT_EQ(second, "應用DoubleSide");
}

TEST_F(NoticeDialogs, ModeChoicesStartFromTheStoredOne) {
  prefs.mMangaMode = 1;
  int shown = -1;
  OnDialog([&shown](CTableDialog* d) {
    // The radio index counts from item 1006, so 1006 is 0 and 1007 is 1. The stored 1 is shown
    // first, then choosing 1006 answers 0 and stores it.
    shown = d->GetRadioIndex(1006);
    ChooseRadio(d, 1006);
    PressOk(d);
  });
  EXPECT_EQ(CvDialog::AskMangaMode(), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(prefs.mMangaMode, 0);
  // A radio is chosen but no button is pressed: the answer is -1 and the stored mode stays 0,
  // although 1007 would have meant 1.
  OnDialog([](CTableDialog* d) { ChooseRadio(d, 1007); });
  EXPECT_EQ(CvDialog::AskMangaMode(), -1);
  EXPECT_EQ(prefs.mMangaMode, 0);

  prefs.mBoneMode = 2;
  OnDialog([&shown](CTableDialog* d) {
    shown = d->GetRadioIndex(1006);
    ChooseRadio(d, 1007);
    PressOk(d);
  });
  EXPECT_EQ(CvDialog::AskPlaceSkeleton(), 1);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(prefs.mBoneMode, 2);  // the choice is not remembered
}

TEST_F(NoticeDialogs, InformationShowsCountsKindsAndTheLayer) {
  struct Case {
    int layer;
    const char* shown;
  };
  // Layers are shown counted from one, so 0 gives "1" and 4 gives "5". Of the negative values, -2
  // gives "0", while -1 and -7 both give the text for several layers.
  for (const Case& c : {Case{-2, "0"}, Case{-1, "複數層"}, Case{-7, "複數層"}, Case{0, "1"}, Case{4, "5"}}) {
    std::vector<std::string> texts;
    OnDialog([&texts](CTableDialog* d) {
      // The order of kTexts fixes the indices used below: kind, symmetry, groups, objects,
      // vertices, lines, faces, triangles, quads, layer. Groups come before objects here, the
      // reverse of the assignments to info.
      for (int id : CInfoDialog::kTexts) texts.push_back(d->GetItemText(id));
      PressOk(d);
    });
    CvSelectionInfo info;
    info.mKind = 3;
    info.mSymmetry = 6;
    info.mVertices = 8;
    info.mLines = 12;
    info.mFaces = 6;
    info.mTriangles = 0;
    info.mQuads = 6;
    info.mObjects = 2;
    info.mGroups = 1;
    info.mLayer = c.layer;
    EXPECT_TRUE(CvDialog::ShowInfo(info));
    // An assertion that stops the test, because the lines below index up to texts[9].
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0], "對像群組");
    EXPECT_EQ(texts[1], "對稱對像");
    EXPECT_EQ(texts[2], "1");
    EXPECT_EQ(texts[3], "2");
    EXPECT_EQ(texts[4], "8");
    EXPECT_EQ(texts[5], "12");
    EXPECT_EQ(texts[6], "6");
    EXPECT_EQ(texts[7], "0");
    EXPECT_EQ(texts[8], "6");
    EXPECT_EQ(texts[9], c.shown) << c.layer;
  }
}

TEST_F(NoticeDialogs, TheErrorReporterShowsTheReportDialogs) {
  struct Case {
    int code;
    int dialog;
  };
  // Codes 7 and 8 share dialog 215; the other codes each have their own.
  for (const Case& c : {Case{10, 214}, Case{7, 215}, Case{8, 215}, Case{12, 213}, Case{17, 324}, Case{18, 326}}) {
    // Starts from 0 for every code, so a dialog that fails to open cannot pass on the previous id.
    int seen = 0;
    OnDialog([&seen](CTableDialog* d) {
      seen = d->GetTemplate()->id;
      PressOk(d);
    });
    // The state is set again for each code, because ReportAndClear leaves it at 0.
    gGlobals.mErrorState = kCvErrPending;
    gGlobals.mErrorCode = c.code;
    CvDialog::ReportAndClear();
    EXPECT_EQ(seen, c.dialog) << c.code;
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
}

TEST_F(NoticeDialogs, PixelLayoutsStayWhereTheyWerePut) {
  wxRect text, ok, picture;
  OnDialog([&](CTableDialog* d) {
    text = d->ItemRect(1160);
    ok = d->ItemRect(1);
    picture = d->ItemRect(1168);
    PressOk(d);
  });
  EXPECT_TRUE(CvDialog::ShowSharpRateInfo());
  EXPECT_EQ(text, wxRect(60, 309, 329, 38));
  EXPECT_EQ(ok, wxRect(187, 350, 88, 21));
  EXPECT_EQ(picture, wxRect(7, 6, 451, 293));
  // The mode dialogs put their buttons below the note.
  struct Case {
    std::function<bool()> ask;
    int message, note, noteHeight;
  };
  for (const Case& c : {Case{CvDialog::AskStandardMode, 190, 1122, 40}, Case{CvDialog::AskSymmetricMode, 191, 1121, 50}}) {
    wxRect message, cancel;
    int width = 0;
    OnDialog([&](CTableDialog* d) {
      picture = d->ItemRect(217);
      message = d->ItemRect(c.message);
      text = d->ItemRect(c.note);
      ok = d->ItemRect(1);
      cancel = d->ItemRect(2);
      width = d->GetSize().x;
      PressOk(d);
    });
    EXPECT_TRUE(c.ask());
    EXPECT_EQ(picture, wxRect(10, 10, 32, 32));
    EXPECT_EQ(message, wxRect(50, 8, 320, 124));
    EXPECT_EQ(text, wxRect(50, 140, 320, c.noteHeight));
    // The buttons start right at the note's lower edge: 140 + 40 = 180 for the standard mode and
    // 140 + 50 = 190 for the symmetric one. A change to a note's height must move both buttons
    // with it.
    EXPECT_EQ(ok, wxRect(90, 140 + c.noteHeight, 88, 21));
    EXPECT_EQ(cancel, wxRect(240, 140 + c.noteHeight, 88, 21));
    EXPECT_EQ(width, 410);
  }
}

}  // namespace notice_dialogs_test
