// The file and output dialogs as real windows: the sizes each accepts, the
// ratio the other side follows, the JPEG quality range, the limits of the
// information texts, the batch dialog's start values and view size, and the
// scale text of the export choosers.
#include <gtest/gtest.h>

#include <wx/slider.h>

#include "DialogTestSupport.h"
#include "core/CvStrings.h"
#include "support/Strings.h"
#include "ui/CFileDialogs.h"
#include "ui/CThumbDialogs.h"

namespace file_dialogs_test {

using dlgtest::OnDialog;
using dlgtest::PressOk;
using dlgtest::Type;

// The base fixture supplies `refusals`, `lastRefusal` and the preferences that the tests rely on.
class FileDialogs : public dlgtest::DialogTest {};

using testsupport::Str;

// Types width and height in turn, pressing OK after each pair, until the
// dialog closes.
template <class D>
int RunSizes(D& dialog, const std::vector<std::pair<std::string, std::string>>& sizes) {
  // The action is registered before DoModal, which blocks until the dialog closes; the sizes are
  // copied into it.
  OnDialog([sizes](CTableDialog* d) {
    // The keep-ratio box has id 1179 in some of these dialogs and 1014 in others. It is switched
    // off because typing a width would otherwise rewrite the height.
    const int keep = d->FindItem(1179) != nullptr ? 1179 : 1014;
    d->Check(keep, false);
    for (const auto& [w, h] : sizes) {
      d->UpdateData(true);
      Type(d, CSizeDialog::kWidthEdit, w);
      Type(d, CSizeDialog::kHeightEdit, h);
      PressOk(d);
      // An accepted pair closes the dialog and ends the loop. If a pair meant to be refused got
      // through, both the refusal count and the final size would show it.
      if (!d->IsModal()) return;
    }
  });
  // Tests that build a dialog themselves must announce it before DoModal so that the registered
  // action reaches it; those that go through CvDialog calls do not do this.
  CvNotifyBridgeDialog(&dialog);
  return dialog.DoModal();
}

TEST_F(FileDialogs, EachSizeDialogAcceptsItsOwnRange) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CSizeDialog>()> make;
    std::vector<std::pair<std::string, std::string>> sizes;  // the last one accepted
    int refused;
  };
  // Each dialog is tried on both sides of a limit. The first refuses 4001 but takes 513 by 385,
  // the very numbers the second refuses, as its limits are 512 by 384; the third takes 4000 and
  // refuses 4001. Zero, negative, empty and non-numeric entries are refused too.
  const std::vector<Case> cases = {
      {"228", [] { return std::make_unique<COutputSizeDialog>(); },
       {{"0", "10"}, {"4001", "10"}, {"abc", "10"}, {"10", ""}, {"513", "385"}}, 4},
      {"349", [] { return std::make_unique<COutputSizeRatioDialog>(); },
       {{"513", "10"}, {"10", "385"}, {"-1", "5"}, {"512", "384"}}, 3},
      {"358", [] { return std::make_unique<CJpegDialog>(); }, {{"4000", "4001"}, {"4000", "4000"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count belongs to the whole test, so it is cleared for each dialog.
    refusals = 0;
    auto dialog = c.make();
    dialog->mWidthText = "100";
    dialog->mHeightText = "50";
    EXPECT_EQ(RunSizes(*dialog, c.sizes), kIdOk);
    EXPECT_EQ(refusals, c.refused);
    // The same message, string 62061, is expected from every dialog, whatever limit was broken.
    EXPECT_EQ(lastRefusal, Str(62061));
    EXPECT_EQ(std::to_string(dialog->Width()), c.sizes.back().first);
    EXPECT_EQ(std::to_string(dialog->Height()), c.sizes.back().second);
  }
}

TEST_F(FileDialogs, TheOtherSideFollowsTheStartingRatioOnlyWhileKeepRatioIsOn) {
  struct Case {
    const char* start[2];
    int edit;
    const char* typed;
    bool keep;
    const char* other;
  };
  // The other side is scaled by the starting ratio and cut to a whole number: 400 * 600 / 800
  // gives 300, and 401 gives 300.75, again shown as 300. From the height, 300 * 800 / 600 gives
  // 400.
  const Case cases[] = {
      {{"800", "600"}, CSizeDialog::kWidthEdit, "400", true, "300"},
      {{"800", "600"}, CSizeDialog::kWidthEdit, "401", true, "300"},
      {{"800", "600"}, CSizeDialog::kHeightEdit, "300", true, "400"},
      {{"800", "600"}, CSizeDialog::kWidthEdit, "400", false, "600"},
      // A starting side of 0 has no ratio: the other side is left alone.
      {{"0", "600"}, CSizeDialog::kWidthEdit, "400", true, "600"},
      {{"800", "0"}, CSizeDialog::kHeightEdit, "400", true, "800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start[0]) + "x" + c.start[1] + " typed " + c.typed);
    COutputSizeDialog dialog;
    dialog.mWidthText = c.start[0];
    dialog.mHeightText = c.start[1];
    std::string other;
    OnDialog([&](CTableDialog* d) {
      // Keep ratio is on when the dialog opens; each case then sets its own state before typing,
      // since the other side changes as the text is typed.
      EXPECT_TRUE(d->IsChecked(1179));
      d->Check(1179, c.keep);
      Type(d, c.edit, c.typed);
      other = d->GetItemText(c.edit == CSizeDialog::kWidthEdit ? CSizeDialog::kHeightEdit : CSizeDialog::kWidthEdit);
    });
    CvNotifyBridgeDialog(&dialog);
    // The action never presses OK, so the dialog ends as cancelled; the text of the other side was
    // read while it was still open.
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_EQ(other, c.other);
  }
}

TEST_F(FileDialogs, TheJpegQualityStaysUntilTheTrackbarMovesWithinEightyToHundred) {
  CJpegDialog dialog;
  dialog.mWidthText = "320";
  dialog.mHeightText = "240";
  dialog.mQuality = 98;
  int min = 0, max = 0, shown = 0;
  OnDialog([&](CTableDialog* d) {
    auto* slider = d->Item<wxSlider>(CJpegDialog::kQualitySlider);
    ASSERT_NE(slider, nullptr);
    min = slider->GetMin();
    max = slider->GetMax();
    shown = slider->GetValue();
    // OK without touching the trackbar must hand back the starting 98.
    PressOk(d);
  });
  CvNotifyBridgeDialog(&dialog);
  ASSERT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(min, 80);
  EXPECT_EQ(max, 100);
  EXPECT_EQ(shown, 98);
  EXPECT_EQ(dialog.mQuality, 98);
  EXPECT_EQ(dialog.Width(), 320);

  CJpegDialog moved;
  moved.mWidthText = "320";
  moved.mHeightText = "240";
  moved.mQuality = 98;
  OnDialog([](CTableDialog* d) {
    auto* slider = d->Item<wxSlider>(CJpegDialog::kQualitySlider);
    slider->SetValue(60);  // below the range: the trackbar keeps 80
    // Setting a slider's value from code sends no event, so one is sent by hand to make the dialog
    // take the new position, which the slider has already limited to 80.
    wxCommandEvent event(wxEVT_SLIDER, CJpegDialog::kQualitySlider);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
    PressOk(d);
  });
  CvNotifyBridgeDialog(&moved);
  ASSERT_EQ(moved.DoModal(), kIdOk);
  EXPECT_EQ(moved.mQuality, 80);
}

TEST_F(FileDialogs, TheInformationTextsHaveTheirLimitsAndCompressionMayBeOutOfReach) {
  CThumbDialog dialog;
  dialog.mTitle = "題";
  dialog.mDescription = "說";
  dialog.mCompress = 1;
  // The box is out of reach, yet the value 1 set above must still come back after OK.
  dialog.mCompressDisabled = 1;
  dialog.mCaption = "動畫文件附加信息的設置";
  bool enabled = true;
  bool descriptionRefused = false;
  size_t longTitle = 0;
  std::string caption;
  int renders = 0;
  // Stands in for drawing the view: it supplies a 70 by 70 picture and counts its calls, so one
  // press of the use-view button must give exactly one render.
  dialog.mRender = [&renders](CvImage& out) {
    ++renders;
    out.mPixels = CvImageAllocPixels(70, 70);
    out.mWidth = out.mHeight = 70;
    return true;
  };
  OnDialog([&](CTableDialog* d) {
    enabled = d->FindItem(CThumbDialog::kCompressCheck)->IsEnabled();
    caption = d->GetTitle().utf8_string();
    dlgtest::Press(d, CThumbDialog::kUseViewButton);
    Type(d, CThumbDialog::kDescriptionEdit, std::string(255, 'b'));
    PressOk(d);
    // A refusal leaves the dialog running and raises the count to 1; 255 characters is one more
    // than allowed.
    descriptionRefused = d->IsModal() && refusals == 1;
    std::string chars;
    // Each of these characters takes three bytes in UTF-8, so 254 of them make 762 bytes.
    // Accepting them shows that the limit counts characters, not bytes.
    for (int i = 0; i < 254; ++i) chars += "字";
    Type(d, CThumbDialog::kDescriptionEdit, chars);
    // The edit takes no title over 60 characters.
    Type(d, CThumbDialog::kTitleEdit, std::string(61, 'a'));
    longTitle = d->GetItemText(CThumbDialog::kTitleEdit).size();
    Type(d, CThumbDialog::kTitleEdit, std::string(60, 'a'));
    PressOk(d);
  });
  CvNotifyBridgeDialog(&dialog);
  ASSERT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(caption, "動畫文件附加信息的設置");
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(dialog.mPicture.mWidth, 70);
  EXPECT_TRUE(descriptionRefused) << "a description of 255 characters";
  // The check allows the edit either to cut the long title or to refuse it, as long as no more
  // than 60 characters remain.
  EXPECT_LE(longTitle, 60u);
  EXPECT_EQ(dialog.mTitle, std::string(60, 'a'));
  EXPECT_EQ(dialog.mDescription.size(), 254u * 3) << "254 characters, whatever their bytes";
  EXPECT_EQ(dialog.mCompress, 1);
}

TEST_F(FileDialogs, TheBatchDialogStartsEmptyAndRefusesViewSizesOutsideItsRange) {
  CManyThumbDialog dialog;
  bool betaShown = true;
  OnDialog([&](CTableDialog* d) {
    betaShown = d->FindItem(CManyThumbDialog::kBetaMark)->IsShown();
    // 2001 and -1 are refused and 0 is accepted; the second dialog below accepts 2000, so the
    // range runs from 0 to 2000 with both ends included.
    Type(d, CManyThumbDialog::kViewSize, "2001");
    PressOk(d);
    Type(d, CManyThumbDialog::kViewSize, "-1");
    PressOk(d);
    Type(d, CManyThumbDialog::kViewSize, "0");
    PressOk(d);
  });
  CvNotifyBridgeDialog(&dialog);
  ASSERT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_FALSE(betaShown);
  EXPECT_EQ(refusals, 2);
  const CBatchThumbValues& v = dialog.Values();
  EXPECT_EQ(v.titleMode, 0);
  EXPECT_EQ(v.descriptionMode, 0);
  EXPECT_EQ(v.newThumbnails, 0);
  EXPECT_EQ(v.compress, 0);
  EXPECT_EQ(v.viewSize, 0);
  EXPECT_EQ(v.adjustDisplay + v.lightFront + v.betaMark, 0);
  EXPECT_TRUE(v.title.empty() && v.description.empty());

  CManyThumbDialog chosen;
  OnDialog([](CTableDialog* d) {
    // Radio 1009 stands for title mode 3 and radio 1011 for description mode 1, as the values read
    // back below show.
    dlgtest::ChooseRadio(d, 1009);
    dlgtest::ChooseRadio(d, 1011);
    Type(d, CManyThumbDialog::kTitleEdit, "x");
    Type(d, CManyThumbDialog::kViewSize, "2000");
    d->Check(CManyThumbDialog::kNewThumbnails, true);
    PressOk(d);
  });
  CvNotifyBridgeDialog(&chosen);
  ASSERT_EQ(chosen.DoModal(), kIdOk);
  EXPECT_EQ(chosen.Values().titleMode, 3);
  EXPECT_EQ(chosen.Values().descriptionMode, 1);
  EXPECT_EQ(chosen.Values().viewSize, 2000);
  EXPECT_EQ(chosen.Values().newThumbnails, 1);
  EXPECT_EQ(chosen.Values().title, "x");
}

TEST_F(FileDialogs, TheNumberedSaveQuestionsAnswerOkOrCancel) {
  for (int id : {kCvDlgFileNameError, kCvDlgSeqNumError}) {
    SCOPED_TRACE(id);
    // Each OnDialog call serves one dialog, so it is repeated before each question. The empty
    // action further down leaves the question open, and it is then cancelled and answers false.
    OnDialog([](CTableDialog* d) { PressOk(d); });
    EXPECT_EQ(id == kCvDlgFileNameError ? CvDialog::ShowFileNameError() : CvDialog::ShowSeqNumError(), true);
    OnDialog([](CTableDialog*) {});
    EXPECT_EQ(id == kCvDlgFileNameError ? CvDialog::ShowFileNameError() : CvDialog::ShowSeqNumError(), false);
  }
}

TEST_F(FileDialogs, AScaleTextMustBeAPositiveNumber) {
  struct Case {
    const char* text;
    bool accepted;
    double value;
  };
  // Spaces around the number and exponents are fine, but the whole text must be used, so "2x"
  // fails. "inf" and "nan" are refused although common number parsers read them.
  const Case cases[] = {{"2.5", true, 2.5},  {" 0.01 ", true, 0.01}, {"1e2", true, 100.0}, {"0", false, 0},
                        {"-1", false, 0},    {"abc", false, 0},      {"", false, 0},        {"2x", false, 0},
                        {"inf", false, 0},   {"nan", false, 0}};
  for (const Case& c : cases) {
    // 7.0 is a marker: a refused text must leave the caller's scale untouched.
    double scale = 7.0;
    EXPECT_EQ(CvParseScaleText(c.text, scale), c.accepted) << c.text;
    EXPECT_DOUBLE_EQ(scale, c.accepted ? c.value : 7.0) << c.text;
  }
  // A signed scale field takes zero and negative values, never text or
  // non-finite ones.
  const Case signedCases[] = {{"-0.01", true, -0.01}, {"0", true, 0.0}, {"2", true, 2.0}, {"-inf", false, 0},
                              {"x", false, 0}};
  for (const Case& c : signedCases) {
    double scale = 7.0;
    // The third argument lifts the rule that a scale must be above zero; everything else is still
    // refused.
    EXPECT_EQ(CvParseScaleText(c.text, scale, true), c.accepted) << c.text;
    EXPECT_DOUBLE_EQ(scale, c.accepted ? c.value : 7.0) << c.text;
  }
  // The text form has six decimals, even for a whole number.
  EXPECT_EQ(CvScaleText(2.5), "2.500000");
  EXPECT_EQ(CvScaleText(1.0), "1.000000");
}

}  // namespace file_dialogs_test
