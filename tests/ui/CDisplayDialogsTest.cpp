// The display settings of a view: the page the sheet opens on and the
// page it remembers, the values shown, Apply and OK on the view, pages
// never shown left alone, the background picture and the white colour,
// the category colours, the hardware switches across a restart, and the
// manga display dialog.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CvGuiTest.h"
#include "DialogTestSupport.h"
#include "app/CAppState.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "platform/wx/CvWxGLCanvas.h"
#include "support/RecordingDialogs.h"
#include "ui/CBgButton.h"
#include "ui/CColorButton.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CHardwareDialog.h"
#include "support/KeepValue.h"
#include "ui/CvDialogBridgeUi.h"
#include "view/CvQView.h"

namespace display_dialogs_test {

// Runs `actions` on the next dialog once it is on screen; a sheet or
// dialog still open afterwards is cancelled.
template <class D>
void OnNext(std::function<void(D*)> actions) {
  // Replacing the observer may destroy this very lambda along with its captured `actions`, so a
  // copy is taken first. Taking the observer down here means one call serves one dialog; a nested
  // dialog needs its own OnNext.
  CvSetBridgeDialogObserver([actions](wxDialog* dialog) {
    std::function<void(D*)> run = actions;
    CvSetBridgeDialogObserver(nullptr);
    // The call that opens the dialog blocks until it closes, so the work is queued and runs inside
    // the dialog's own event loop.
    wxTheApp->CallAfter([dialog, run] {
      CvGuiTest::PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
      auto* d = dynamic_cast<D*>(dialog);
      ASSERT_NE(d, nullptr);
      run(d);
      // Actions that ended the dialog themselves, with OK for instance, leave nothing to cancel.
      // Otherwise the modal loop would never return to the test, and sheets and plain dialogs are
      // closed by different calls.
      if (!dialog->IsModal()) return;
      if (auto* sheet = dynamic_cast<CTableSheet*>(dialog)) {
        sheet->PressCancel();
      } else if (auto* table = dynamic_cast<CTableDialog*>(dialog)) {
        table->EndDialog(kIdCancel);
      }
    });
  });
}

// SetValue on a wx check box sends no event, so the click event is built by hand; without it the
// page's handler would not learn of the change.
void Tick(CDlgControls* page, int id) {
  auto* box = dynamic_cast<wxCheckBox*>(page->FindItem(id));
  ASSERT_NE(box, nullptr) << id;
  box->SetValue(!box->GetValue());
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(box);
  event.SetInt(box->GetValue() ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// ProcessEvent runs the handler before it returns, so a button that opens a modal dialog returns
// here once that dialog has closed. The pump then lets queued events finish before the caller
// looks at the result.
void Push(CDlgControls* page, int id) {
  wxWindow* w = page->FindItem(id);
  ASSERT_NE(w, nullptr) << id;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(event);
  CvGuiTest::Pump();
}

class DisplaySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global points into the fixture, so TearDown has to clear it before the fixture goes
    // away.
    gGlobals.mPrefs = &prefs;
    gAppState.mUseHardView = 0;
    gAppState.mCardSwitches = CvCardSwitches{};
    prefs.SetCardSwitches(&gAppState.mCardSwitches);
    // A refused entry is counted here instead of being shown, so tests can tell how often a page
    // turned its values down.
    CDataExchange::sShowFailure = [this](const std::string&) { ++refusals; };
    frame = new wxFrame(nullptr, wxID_ANY, "display", wxDefaultPosition, wxSize(320, 260));
    doc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    view = new CMorvexView(frame, doc.get());
    frame->Show();
    CvGuiTest::Pump();
  }
  void TearDown() override {
    CvSetBridgeDialogObserver(nullptr);
    // The view was built on both the frame and the document, so it goes before either of them.
    delete view;
    delete frame;
    doc.reset();
    CDataExchange::sShowFailure = nullptr;
    gGlobals.mPrefs = nullptr;
    // Running the sheet makes the test's view the active one; the pointer must not outlive the
    // view deleted above.
    gAppState.mActiveView = nullptr;
  }
  // The start values a test may take (TakeStartValues) go back as found.
  const KeepValue<uint8_t> keepHardView{gAppState.mUseHardView};
  // Members are built before SetUp runs, so these hold the values from before its resets, and they
  // are destroyed after TearDown.
  const KeepValue<CvCardSwitches> keepCardSwitches{gAppState.mCardSwitches};
  const KeepValue<int> keepUndoDepth{gAppState.mUndoDepth};
  // Gives the view a background picture with its thumbnail.
  void GivePicture() {
    // An 8 by 8 picture with every byte 90, a value a test can look for later to tell that this
    // picture came back. It is handed to the view's CvQView and not deleted here.
    auto* picture = new CvImage();
    picture->mPixels = CvImageAllocPixels(8, 8);
    ASSERT_NE(picture->mPixels, nullptr);
    picture->mWidth = picture->mHeight = 8;
    std::memset(picture->mPixels, 90, picture->ByteCount());
    view->GetQView()->SetBackgroundPicture(picture);
    CvBitmap thumb;
    ASSERT_TRUE(thumb.Create(4, 4));
    view->SetBackgroundCopy(&thumb, picture);
  }
  // Reads the view's present record. The background colour goes to the caller's three ints when
  // given, else to a local array that is dropped.
  CvDisplaySettings Settings(int* colour = nullptr) {
    CvDisplaySettings record;
    int c[3];
    view->GetDisplaySettings(&record, colour != nullptr ? colour : c, nullptr);
    return record;
  }

  testsupport::RecordingDialogs sink;
  CvPrefs prefs;
  int refusals = 0;
  wxFrame* frame = nullptr;
  std::unique_ptr<CMorvexDoc> doc;
  CMorvexView* view = nullptr;
};

TEST_F(DisplaySettings, TheSheetOpensOnTheRememberedPageAndRemembersTheLast) {
  // The remembered tag counts pages from 1 and the sheet's index from 0: tag 2 opens index 1, and
  // leaving on index 2 stores tag 3.
  prefs.mViewTag = 2;
  int opened = -1;
  // Capturing locals by reference works because CvRunDisplaySheet does not return until the sheet
  // has closed.
  OnNext<CViewDialog>([&](CViewDialog* s) {
    opened = s->GetActiveIndex();
    s->SetActivePage(2);
    s->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(view));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(prefs.mViewTag, 3);
  EXPECT_EQ(gAppState.mActiveView, view);
}

TEST_F(DisplaySettings, EachPageShowsTheViewAndThePreferences) {
  // The record starts as a copy of the view's own, so just the fields named below differ.
  CvDisplaySettings record = Settings();
  record.mDisplayMode = 4;  // polygon faces with lines: the third radio
  // With contours off the interval edit 1135 still shows its 7 but is disabled.
  record.mContourShown = 0;
  record.mContourInterval = 7;
  record.mTextureMode = 2;
  int white[3] = {255, 255, 255};
  view->SetDisplaySettings(record, white, nullptr);
  prefs.mShowAttrCol = 1;  // by category: the third radio
  prefs.mSurfDivNum = 3;
  prefs.mColVert = {10, 20, 30};
  prefs.mDistMin = 45;
  prefs.mVoidWire = 0;
  std::vector<int> seen;
  std::string interval, minimum;
  // Both flags start at the opposite of what is expected, so the test fails if the actions never
  // run.
  bool contourEnabled = true, sliderEnabled = true;
  wxColour vertex;
  OnNext<CViewDialog>([&](CViewDialog* s) {
    CTablePage* d = s->GetPage(0);
    seen.push_back(d->GetRadioIndex(1066));
    seen.push_back(d->GetRadioIndex(1171));
    interval = d->GetItemText(1135);
    contourEnabled = d->FindItem(1135)->IsEnabled();
    // Each later page is made active before its controls are read.
    s->SetActivePage(1);
    CTablePage* e = s->GetPage(1);
    seen.push_back(e->GetRadioIndex(1067));
    seen.push_back(e->GetRadioIndex(1006));
    vertex = dynamic_cast<CColorButton*>(e->FindItem(1021))->GetColor();
    s->SetActivePage(2);
    CTablePage* o = s->GetPage(2);
    minimum = o->GetItemText(1017);
    sliderEnabled = o->FindItem(1003)->IsEnabled();
  });
  // The actions leave the sheet open, so OnNext cancels it and the run answers false.
  EXPECT_FALSE(CvRunDisplaySheet(view));
  // Radio indexes count from 0 and need not equal the stored value: display mode 4, texture mode
  // 2, attribute colouring 1 and division number 3 all land on index 2.
  EXPECT_EQ(seen, (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(interval, "7");
  EXPECT_FALSE(contourEnabled);
  EXPECT_EQ(vertex, wxColour(10, 20, 30));
  EXPECT_EQ(minimum, "45");
  EXPECT_FALSE(sliderEnabled);
}

TEST_F(DisplaySettings, ApplyChangesTheViewAtOnceAndOkStoresThePages) {
  // If the view already started in mode 3, the checks after Apply would prove nothing.
  ASSERT_NE(Settings().mDisplayMode, 3);
  bool applyEnabled = false;
  int modeAfterApply = -1;
  OnNext<CViewDialog>([&](CViewDialog* s) {
    CTablePage* d = s->GetPage(0);
    dlgtest::ChooseRadio(d, 1011);  // smooth faces: mode 3
    applyEnabled = s->GetApplyButton()->IsEnabled();
    s->PressApply();
    // Read while the sheet is still open, which shows that Apply reaches the view without waiting
    // for OK.
    modeAfterApply = Settings().mDisplayMode;
    // The third page has to be shown before its value counts, since OK leaves pages that were
    // never shown alone.
    s->SetActivePage(2);
    dynamic_cast<wxTextCtrl*>(s->GetPage(2)->FindItem(1017))->SetValue("120");
    s->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(view));
  EXPECT_TRUE(applyEnabled);
  EXPECT_EQ(modeAfterApply, 3);
  EXPECT_EQ(Settings().mDisplayMode, 3);
  EXPECT_EQ(prefs.mDistMin, 120);
}

TEST_F(DisplaySettings, APageNeverShownStoresNothing) {
  // Texture starts at 0, not at its default of 1, and mShowVert at 3. OK is pressed without
  // turning to another page, so a hidden page that wrote its controls back could disturb these
  // values.
  gAppState.mCardSwitches.mTexture = 0;
  prefs.mShowVert = 3;
  OnNext<CViewDialog>([](CViewDialog* s) { s->PressOK(); });
  EXPECT_TRUE(CvRunDisplaySheet(view));
  EXPECT_EQ(gAppState.mCardSwitches.mTexture, 0);
  EXPECT_EQ(prefs.mShowVert, 3);
}

TEST_F(DisplaySettings, OutOfRangeValuesKeepTheSheetOpen) {
  bool openAfterInterval = false, openAfterMinimum = false;
  OnNext<CViewDialog>([&](CViewDialog* s) {
    CTablePage* d = s->GetPage(0);
    // Contours start off in a new view; ticking the box turns them on, as the check of
    // mContourShown at the end confirms.
    Tick(d, 1133);
    dynamic_cast<wxTextCtrl*>(d->FindItem(1135))->SetValue("17");
    // Refusal means two things together: PressOK answers false and the sheet is still running.
    openAfterInterval = !s->PressOK() && s->IsModal();
    // 16 is the highest interval accepted and 17 is refused. Correcting it first makes the next
    // refusal the work of the 201 on the third page, where 200 passes.
    dynamic_cast<wxTextCtrl*>(d->FindItem(1135))->SetValue("16");
    s->SetActivePage(2);
    dynamic_cast<wxTextCtrl*>(s->GetPage(2)->FindItem(1017))->SetValue("201");
    openAfterMinimum = !s->PressOK() && s->IsModal();
    dynamic_cast<wxTextCtrl*>(s->GetPage(2)->FindItem(1017))->SetValue("200");
    s->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(view));
  EXPECT_TRUE(openAfterInterval);
  EXPECT_TRUE(openAfterMinimum);
  // One refusal for the interval 17 and one for the minimum 201; the final OK adds none.
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(Settings().mContourShown, 1);
  EXPECT_EQ(Settings().mContourInterval, 16);
  EXPECT_EQ(prefs.mDistMin, 200);
}

TEST_F(DisplaySettings, WithABackgroundPictureTheAppliedColourIsWhite) {
  GivePicture();
  OnNext<CViewDialog>([](CViewDialog* s) {
    EXPECT_NE(dynamic_cast<CDisplayBgButton*>(s->GetPage(0)->FindItem(1083)), nullptr);
    s->PressOK();
  });
  int colour[3] = {0, 0, 0};
  int before[3] = {0, 0, 0};
  CvDisplaySettings record = Settings(before);
  // The view is made grey before the sheet runs, so white afterwards must come from the sheet and
  // not from the starting colour. The actions registered above wait until the sheet opens.
  int grey[3] = {40, 40, 40};
  view->SetDisplaySettings(record, grey, nullptr);
  EXPECT_TRUE(CvRunDisplaySheet(view));
  Settings(colour);
  // The sum 765 is reached just when all three parts are 255, given that no part exceeds 255.
  EXPECT_EQ(colour[0] + colour[1] + colour[2], 3 * 255);
  EXPECT_NE(view->GetQView()->GetBackgroundPicture(), nullptr);
}

TEST_F(DisplaySettings, DefaultsRemoveThePictureAndCancelPutsItBack) {
  GivePicture();
  CvDisplaySettings record = Settings();
  // Mode 0, no grid and grey all differ from the defaults, which are mode 2, grid shown and white,
  // so the second half can see each one change.
  record.mDisplayMode = 0;
  record.mGridShown = 0;
  int grey[3] = {40, 40, 40};
  view->SetDisplaySettings(record, grey, nullptr);
  bool removedAtOnce = false;
  OnNext<CViewDialog>([&](CViewDialog* s) {
    Push(s->GetPage(0), 1008);
    // Button 1008 acts on the view straight away, before OK or Apply; Cancel therefore has to
    // restore the picture, not merely skip a change.
    removedAtOnce = view->GetQView()->GetBackgroundPicture() == nullptr;
  });
  EXPECT_FALSE(CvRunDisplaySheet(view));
  EXPECT_TRUE(removedAtOnce);
  ASSERT_NE(view->GetQView()->GetBackgroundPicture(), nullptr);
  // The byte 90 written by GivePicture shows that the picture's contents are back, not just some
  // picture.
  EXPECT_EQ(view->GetQView()->GetBackgroundPicture()->mPixels[0], 90);
  EXPECT_NE(view->GetBackgroundThumb(), nullptr);

  // The same button followed by OK makes the removal final and keeps the default settings.
  OnNext<CViewDialog>([](CViewDialog* s) {
    Push(s->GetPage(0), 1008);
    s->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(view));
  int colour[3];
  const CvDisplaySettings after = Settings(colour);
  EXPECT_EQ(view->GetQView()->GetBackgroundPicture(), nullptr);
  EXPECT_EQ(after.mDisplayMode, 2);
  EXPECT_EQ(after.mGridShown, 1);
  EXPECT_EQ(colour[0] + colour[1] + colour[2], 3 * 255);
}

TEST_F(DisplaySettings, CategoryColouringEnablesElevenColourButtons) {
  prefs.mShowAttrCol = 0;
  std::vector<int> enabledBefore, enabledAfter;
  OnNext<CViewDialog>([&](CViewDialog* s) {
    s->SetActivePage(1);
    CTablePage* e = s->GetPage(1);
    // The ids 1016 to 1027 are twelve buttons. Before the choice just 1021 is enabled, at position
    // 1021 - 1016 = 5; radio 1071 enables the other eleven.
    for (int id = 1016; id <= 1027; ++id) enabledBefore.push_back(e->FindItem(id)->IsEnabled() ? 1 : 0);
    dlgtest::ChooseRadio(e, 1071);
    for (int id = 1016; id <= 1027; ++id) enabledAfter.push_back(e->FindItem(id)->IsEnabled() ? 1 : 0);
    s->PressOK();
  });
  EXPECT_TRUE(CvRunDisplaySheet(view));
  EXPECT_EQ(enabledBefore, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(enabledAfter, std::vector<int>(12, 1));
  EXPECT_EQ(prefs.mShowAttrCol, 1);
}

TEST_F(DisplaySettings, HardwareSwitchesAreReadBackAfterARestart) {
  // The process id in the name keeps test runs going on at the same time from sharing a file, and
  // a leftover file is removed so that the profile starts empty.
  const auto path = std::filesystem::temp_directory_path() / ("morvex_hw_" + std::to_string(::getpid()) + ".conf");
  std::filesystem::remove(path);
  CvFileProfile profile(path);
  prefs.SetProfile(&profile);
  prefs.mUseHardView = 0;
  int handedTrails = -1;
  OnNext<CViewDialog>([&](CViewDialog* s) {
    s->SetActivePage(1);
    CTablePage* e = s->GetPage(1);
    // The inner observer must be in place before button 1127 is pushed, because that push opens
    // the hardware dialog and returns after it closes. The outer observer has already removed
    // itself, so the slot is free.
    OnNext<CHwAccelDialog>([&](CHwAccelDialog* hw) {
      handedTrails = hw->mClearDragTrails;
      Tick(hw, 1015);  // textures off
      Tick(hw, 1069);  // exact parallel projection off
      Push(hw, kIdOk);
    });
    Push(e, 1127);
    // The id 1015 is used twice: here it is the hardware drawing box on the sheet's page, above it
    // is the texture box in the hardware dialog.
    Tick(e, 1015);  // hardware drawing on
    s->PressOK();
  });
  ASSERT_TRUE(CvRunDisplaySheet(view));
  EXPECT_EQ(handedTrails, 1);
  EXPECT_EQ(gAppState.mCardSwitches.mTexture, 0);
  EXPECT_EQ(gAppState.mCardSwitches.mParallel, 0);
  EXPECT_EQ(prefs.mUseHardView, 1);
  // The drawing path of this run stays as it started.
  EXPECT_EQ(gAppState.mUseHardView, 0);
  ASSERT_TRUE(prefs.Save());

  // The next start: the switches come from the profile, and a new view
  // takes the drawing path they choose.
  gAppState.mCardSwitches = CvCardSwitches{};
  // A second CvPrefs on the same profile plays the next start. The switches were just reset to
  // their defaults and are attached before Load, so the zeros checked below can come from the
  // saved profile alone.
  CvPrefs next(&profile);
  next.SetCardSwitches(&gAppState.mCardSwitches);
  next.Load();
  EXPECT_EQ(gAppState.mCardSwitches.mTexture, 0);
  EXPECT_EQ(gAppState.mCardSwitches.mParallel, 0);
  // This step carries the stored choice into gAppState, where a new view looks for its drawing
  // path.
  CMorvexApp::TakeStartValues(next);
  EXPECT_EQ(gAppState.mUseHardView, 1);
  // A machine without a usable GL canvas skips the hardware view; the checks of the stored values
  // still run there.
  if (CvWxGLCanvas::IsAvailable()) {
    auto* hardView = new CMorvexView(frame, doc.get());
    EXPECT_NE(hardView->GetCanvas(), nullptr);
    delete hardView;
  }
  gAppState.mUseHardView = 0;
  auto* softView = new CMorvexView(frame, doc.get());
  EXPECT_EQ(softView->GetCanvas(), nullptr);
  // The new view's renderer uploads and projects by the loaded switches.
  if (CvQView* q = softView->GetQView(); q != nullptr) {
    EXPECT_FALSE(q->GetRenderer()->KeepsTextureColours());
    EXPECT_EQ(q->CardSwitches().mParallel, 0);
  }
  delete softView;
  std::filesystem::remove(path);
}

TEST_F(DisplaySettings, MangaDialogV4FacesFixTheFaceStyle) {
  CvCelSettings start;
  start.mFaceStyle = 4;
  start.mLineStyle = 3;
  view->SetCelSettings(start);
  int shownFace = -1, faceAfterV4 = -1, faceAfterUntick = -1;
  bool enabledWithV4 = true, enabledWithout = false;
  CvCelSettings applied;
  OnNext<CViewCelDialog>([&](CViewCelDialog* d) {
    shownFace = d->GetRadioIndex(1393);
    // Turning V4 faces on moves the face style from 4 to 2 and disables control 1397.
    Tick(d, 1402);
    faceAfterV4 = d->GetRadioIndex(1393);
    enabledWithV4 = d->FindItem(1397)->IsEnabled();
    Push(d, 1392);  // Apply
    view->GetCelSettings(&applied);
    // Turning V4 faces off enables control 1397 again, but the face style stays at 2 and does not
    // return to the earlier 4.
    Tick(d, 1402);
    faceAfterUntick = d->GetRadioIndex(1393);
    enabledWithout = d->FindItem(1397)->IsEnabled();
    // This line style is chosen after Apply and then cancelled, so the view must keep line style
    // 3. The second dialog picks the same radio with OK and gets 6.
    dlgtest::ChooseRadio(d, 1406);
    d->EndDialog(kIdCancel);
  });
  EXPECT_FALSE(CvRunCelDialog(view));
  EXPECT_EQ(shownFace, 4);
  EXPECT_EQ(faceAfterV4, 2);
  EXPECT_FALSE(enabledWithV4);
  EXPECT_EQ(faceAfterUntick, 2);
  EXPECT_TRUE(enabledWithout);
  EXPECT_EQ(applied.mFaceStyle, 2);
  EXPECT_EQ(applied.mV4Faces, 1);
  // Cancel keeps what Apply gave.
  CvCelSettings now;
  view->GetCelSettings(&now);
  EXPECT_EQ(now.mFaceStyle, 2);
  EXPECT_EQ(now.mLineStyle, 3);

  // The applied V4 setting survived Cancel, so the dialog opens with the box ticked and a single
  // Tick clears it.
  OnNext<CViewCelDialog>([](CViewCelDialog* d) {
    Tick(d, 1402);  // V4 faces off again
    dlgtest::ChooseRadio(d, 1406);
    Push(d, kIdOk);
  });
  EXPECT_TRUE(CvRunCelDialog(view));
  view->GetCelSettings(&now);
  EXPECT_EQ(now.mLineStyle, 6);
  EXPECT_EQ(now.mV4Faces, 0);
}

}  // namespace display_dialogs_test
