/*
 * Drives the texture edit and unwrap export dialogs as real modal windows. A test seeds `prefs`,
 * queues a script with `OnDialog`, then calls the `CvDialog` function, which blocks while the
 * script runs inside the dialog's loop. The script copies what it sees into locals captured by
 * reference, and the expectations check those, the returned values and the stored preferences
 * afterwards. The script must be queued before the call, and one queued script serves one dialog.
 */
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "ui/CTextureDialogs.h"

namespace texture_dialogs_test {

using namespace dlgtest;

class TextureDialogs : public DialogTest {};

TEST_F(TextureDialogs, TextureEditAnswersTheChoiceAndRemembersIt) {
  // The stored projection and scaling count from 1 while `GetRadioIndex` counts from 0, so a
  // stored 2 is expected to show as index 1.
  prefs.mTexMap = 2;
  prefs.mTexStr = 2;
  prefs.mTexH = 3;
  prefs.mTexW = 4;
  int shownProjection = -1, shownScaling = -1;
  std::string shownH, shownV;
  OnDialog([&](CTableDialog* d) {
    shownProjection = d->GetRadioIndex(1055);
    shownScaling = d->GetRadioIndex(1057);
    shownH = d->GetItemText(1060);
    shownV = d->GetItemText(1059);
    // 1055 is the first radio of its group and 1058 the second of the group starting at 1057,
    // hence mapping 1 and scaling 2 below.
    ChooseRadio(d, 1055);
    ChooseRadio(d, 1058);
    Type(d, 1060, "7");
    // 900 is the highest count accepted, so this also covers the upper edge.
    Type(d, 1059, "900");
    PressOk(d);
  });
  int environment = 0, mapping = 0, scaling = 0, h = 0, v = 0;
  ASSERT_TRUE(CvDialog::AskTextureEdit(&environment, 0, &mapping, &scaling, &h, &v));
  EXPECT_EQ(shownProjection, 1);
  EXPECT_EQ(shownScaling, 1);
  EXPECT_EQ(shownH, "3");
  EXPECT_EQ(shownV, "4");
  EXPECT_EQ(mapping, 1);
  EXPECT_EQ(scaling, 2);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(v, 900);
  EXPECT_EQ(environment, 0);
  EXPECT_EQ(prefs.mTexMap, 1);
  EXPECT_EQ(prefs.mTexH, 7);
  EXPECT_EQ(prefs.mTexW, 900);
}

TEST_F(TextureDialogs, TileCountsOutsideOneTo900AreRefused) {
  for (const char* typed : {"0", "901"}) {
    int environment = 0, mapping = 0, scaling = 0, h = 0, v = 0;
    // The refused value keeps the dialog open, the script's end cancels it, and so the inner call
    // answers false while `OpenAfterOk` answers true.
    EXPECT_TRUE(OpenAfterOk(1060, typed, [&] {
      EXPECT_FALSE(CvDialog::AskTextureEdit(&environment, 0, &mapping, &scaling, &h, &v)) << typed;
    })) << typed;
    EXPECT_EQ(refusals, 1) << typed;
  }
}

TEST_F(TextureDialogs, EnvironmentGreysTilesAndScalingAndFixedPlaneKeepsOneTile) {
  prefs.mTexMap = 1;
  // Each flag starts at the opposite of what is expected, so a script that never ran fails the
  // test.
  bool tilesWhilePlane = false, tilesWhileEnv = true, tilesBack = false, projectionRadio = false;
  OnDialog([&](CTableDialog* d) {
    tilesWhilePlane = d->FindItem(1060)->IsEnabled();
    ChooseRadio(d, 1061);
    // Joined with "or": a single control left enabled is enough to fail the check.
    tilesWhileEnv = d->FindItem(1060)->IsEnabled() || d->FindItem(1057)->IsEnabled();
    projectionRadio = d->FindItem(1055)->IsEnabled();
    ChooseRadio(d, 1055);
    tilesBack = d->FindItem(1060)->IsEnabled() && d->FindItem(1058)->IsEnabled();
  });
  int environment = 0, mapping = 0, scaling = 0, h = 0, v = 0;
  // The answer is ignored because the script presses no OK and the dialog ends cancelled.
  CvDialog::AskTextureEdit(&environment, 0, &mapping, &scaling, &h, &v);
  EXPECT_TRUE(tilesWhilePlane);
  EXPECT_FALSE(tilesWhileEnv);
  EXPECT_TRUE(projectionRadio);
  EXPECT_TRUE(tilesBack);

  // Only the plane (or cylinder) with 1 x 1 tiles for a fixed plane.
  prefs.mTexH = prefs.mTexW = 5;
  prefs.mTexStr = 2;
  // Starts at 1 so that the 0 expected at the end shows that the call wrote it.
  environment = 1;
  bool envRadio = true, tiles = true;
  std::string shownH;
  OnDialog([&](CTableDialog* d) {
    envRadio = d->FindItem(1061)->IsEnabled();
    tiles = d->FindItem(1060)->IsEnabled();
    shownH = d->GetItemText(1060);
    ChooseRadio(d, 1056);
    // Keeps an earlier true, so the tiles must be grey both at the start and after the second
    // projection is chosen.
    tiles = tiles || d->FindItem(1060)->IsEnabled();
    PressOk(d);
  });
  // The second argument, 1 here and 0 elsewhere, asks for the fixed plane; the stored 5 x 5 tiles
  // and scaling 2 then give way to 1.
  ASSERT_TRUE(CvDialog::AskTextureEdit(&environment, 1, &mapping, &scaling, &h, &v));
  EXPECT_FALSE(envRadio);
  EXPECT_FALSE(tiles);
  EXPECT_EQ(shownH, "1");
  EXPECT_EQ(mapping, 2);
  EXPECT_EQ(scaling, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(environment, 0);
}

TEST_F(TextureDialogs, DefaultResetsTheStoredSettingsEvenWhenCancelled) {
  prefs.mTexMap = 2;
  prefs.mTexStr = 2;
  prefs.mTexH = prefs.mTexW = 9;
  std::string shown;
  int projection = -1;
  OnDialog([&](CTableDialog* d) {
    // The button writes the preferences at once, so the Cancel that follows does not bring back 2,
    // 2, 9 and 9.
    Press(d, 1016);
    shown = d->GetItemText(1059);
    projection = d->GetRadioIndex(1055);
    Press(d, kIdCancel);
  });
  int environment = 0, mapping = 0, scaling = 0, h = 0, v = 0;
  EXPECT_FALSE(CvDialog::AskTextureEdit(&environment, 0, &mapping, &scaling, &h, &v));
  EXPECT_EQ(shown, "1");
  EXPECT_EQ(projection, 0);
  EXPECT_EQ(prefs.mTexMap, 1);
  EXPECT_EQ(prefs.mTexStr, 1);
  EXPECT_EQ(prefs.mTexH, 1);
  EXPECT_EQ(prefs.mTexW, 1);
}

TEST_F(TextureDialogs, UnwrapExportStartsFromTheLastExportAndStoresTheNewOne) {
  // These values count from 0, unlike the texture settings: a stored 1 shows as radio index 1, and
  // choosing the first radio gives display 0.
  prefs.mTenkaiVal_0 = 1;
  prefs.mTenkaiVal_1 = 0;
  prefs.mTenkaiVal_2 = 320;
  prefs.mTenkaiVal_3 = 240;
  std::string width;
  int display = -1;
  wxRect picture;
  OnDialog([&](CTableDialog* d) {
    width = d->GetItemText(1017);
    display = d->GetRadioIndex(1142);
    picture = d->ItemRect(1159);
    Type(d, 1017, "5000");
    Type(d, 1018, "64");
    ChooseRadio(d, 1142);
    ChooseRadio(d, 1056);
    PressOk(d);
  });
  CvUnfoldSettings s;
  ASSERT_TRUE(CvDialog::AskUnwrapExport(&s));
  EXPECT_EQ(width, "320");
  EXPECT_EQ(display, 1);
  EXPECT_EQ(picture, wxRect(12, 11, 340, 231));
  // The dialog takes any size; the exporter limits it.
  EXPECT_EQ(s.mWidth, 5000);
  EXPECT_EQ(s.mHeight, 64);
  EXPECT_EQ(s.mDisplay, 0);
  EXPECT_EQ(s.mProjection, 1);
  EXPECT_EQ(prefs.mTenkaiVal_2, 5000);
  EXPECT_EQ(prefs.mTenkaiVal_1, 1);

  // Typed without OK, so the dialog is cancelled and the stored width stays 5000.
  OnDialog([](CTableDialog* d) { Type(d, 1017, "9"); });
  CvUnfoldSettings untouched;
  EXPECT_FALSE(CvDialog::AskUnwrapExport(&untouched));
  EXPECT_EQ(prefs.mTenkaiVal_2, 5000);
}

}  // namespace texture_dialogs_test
