// Start-up and shut-down of the application object, its idle pass, the hand-over
// to a running instance, the commands it answers and the main frame's place.
#include "app/CMorvexApp.h"

#include <unistd.h>

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexAppShared.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CSplashWnd.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "core/CvStrings.h"
#include "platform/wx/CMdiArea.h"
#include "platform/wx/CvSingleInstance.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxCursors.h"
#include "platform/wx/CvWxHost.h"
#include "platform/wx/CvWxKeys.h"
#include "platform/wx/HGetDlg.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackLine.h"
#include "ui/CNumInputDialog.h"
#include "ui/CAngleDialog.h"
#include "ui/CLightDialog.h"
#include "ui/CSegmentCombo.h"
#include "ui/CColorDialogs.h"
#include "ui/CColorGrid.h"
#include "ui/CShortcutDialog.h"
#include "ui/CPalettes.h"
#include "ui/CToolDialog.h"
#include "ui/CvDialogBridgeUi.h"
#include "platform/wx/CvWxPrint.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMSceneServices.h"

using morvexapp::kRecentCount;
using morvexapp::kRecentSection;

namespace {

// The progress dialog of the movie jobs.
CvWxJobDialog gJobDialog;

constexpr int kStrWindowClass = 229;
constexpr int kStrMutex = 230;
constexpr int kStrModelDocString = 129;
constexpr int kStrBodyFrameTitle = 61969;

// The window places the preferences keep, on this program's windows. A
// stored place that lies on no screen is not used: the window goes to the
// primary screen's corner instead.
class CvAppWindowPlacer : public CvWindowPlacer {
 public:
  void GetScreenSize(int& width, int& height) override {
    const wxRect r = wxDisplay(0u).GetGeometry();
    width = r.width;
    height = r.height;
  }
  bool GetWindowRect(CvPrefsWindow window, int& left, int& top, int& width, int& height) override {
    wxWindow* w = Find(window);
    if (w == nullptr) return false;
    const wxRect r = w->GetScreenRect();
    left = r.x;
    top = r.y;
    width = r.width;
    height = r.height;
    return true;
  }
  bool IsWindowVisible(CvPrefsWindow window) override {
    // The windows the body wizard hid while it is up count as the user
    // left them.
    if (gAppState.mBodyWizardActive != 0) {
      if (const int* shown = WizardHiddenFlag(window)) return *shown != 0;
    }
    wxWindow* w = Find(window);
    return w != nullptr && (w->IsShown() || std::find(mDeferred.begin(), mDeferred.end(), w) != mDeferred.end());
  }
  void MoveWindow(CvPrefsWindow window, int left, int top) override {
    wxWindow* w = Find(window);
    if (w == nullptr) return;
    wxRect target(wxPoint(left, top), w->GetSize());
    if (!OnSomeScreen(target)) target.SetPosition(wxDisplay(0u).GetClientArea().GetTopLeft());
    w->Move(target.GetPosition());
  }
  void ResizeWindow(CvPrefsWindow window, int width, int height) override {
    wxWindow* w = Find(window);
    if (w == nullptr || width < 50 || height < 50) return;
    w->SetSize(std::min(width, 8000), std::min(height, 8000));
  }
  void ShowWindow(CvPrefsWindow window) override {
    wxWindow* w = Find(window);
    if (w == nullptr) return;
    if (mDeferring) {
      if (std::find(mDeferred.begin(), mDeferred.end(), w) == mDeferred.end()) mDeferred.push_back(w);
      return;
    }
    w->Show();
  }
  // Until ShowDeferred, windows asked to show wait: the tool windows come
  // up after the main frame, above it.
  void DeferShowing() { mDeferring = true; }
  void ShowDeferred() {
    mDeferring = false;
    std::vector<wxWindow*> windows;
    windows.swap(mDeferred);
    for (wxWindow* w : windows) {
      w->Show();
      w->Raise();
    }
  }

  static bool OnSomeScreen(const wxRect& rect) {
    // At least a corner of the caption must be on a screen.
    const wxRect grip(rect.GetTopLeft(), wxSize(std::min(rect.width, 60), std::min(rect.height, 30)));
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
      if (wxDisplay(i).GetGeometry().Intersects(grip)) return true;
    }
    return false;
  }

 private:
  static const int* WizardHiddenFlag(CvPrefsWindow window) {
    switch (window) {
      case CvPrefsWindow::kToolPalette: return &gAppState.mShown.mPalette;
      case CvPrefsWindow::kNumeric: return &gAppState.mShown.mNumeric;
      case CvPrefsWindow::kLight: return &gAppState.mShown.mLight;
      case CvPrefsWindow::kKeyboard: return &gAppState.mShown.mKeyboard;
      case CvPrefsWindow::kLayer: return &gAppState.mShown.mLayer;
      case CvPrefsWindow::kLibrary: return &gAppState.mShown.mLibrary;
      default: return nullptr;
    }
  }
  static wxWindow* Find(CvPrefsWindow window) {
    // The tool windows join here as they are built.
    switch (window) {
      case CvPrefsWindow::kMainFrame: return reinterpret_cast<wxWindow*>(gAppState.mMainFrame);
      case CvPrefsWindow::kToolPalette: return gAppState.mToolPalette ? gAppState.mToolPalette->AsWindow() : nullptr;
      case CvPrefsWindow::kNumeric: return gAppState.mNumericWindow ? gAppState.mNumericWindow->AsWindow() : nullptr;
      case CvPrefsWindow::kAngle: return gAppState.mAngleWindow ? gAppState.mAngleWindow->AsWindow() : nullptr;
      case CvPrefsWindow::kLight: return gAppState.mLightWindow ? gAppState.mLightWindow->AsWindow() : nullptr;
      case CvPrefsWindow::kKeyboard: return dynamic_cast<wxWindow*>(gGlobals.mKeyboardWindow);
      case CvPrefsWindow::kLayer: return gAppState.mLayerWindow ? gAppState.mLayerWindow->AsWindow() : nullptr;
      case CvPrefsWindow::kMorph: return gAppState.mMorphWindow ? gAppState.mMorphWindow->AsWindow() : nullptr;
      case CvPrefsWindow::kAnim: return gAppState.mAnimWindow ? gAppState.mAnimWindow->AsWindow() : nullptr;
      case CvPrefsWindow::kLibrary: return gAppState.mLibraryWindow ? gAppState.mLibraryWindow->AsWindow() : nullptr;
      default: return nullptr;
    }
  }
  bool mDeferring = false;
  std::vector<wxWindow*> mDeferred;
};

CvAppWindowPlacer gWindowPlacer;

// The main frame as a wx window (it is one; the core only stores the
// pointer).
wxWindow* MainWindow() { return reinterpret_cast<wxWindow*>(gAppState.mMainFrame); }

// How long the end of the session waits for open dialogs to return before
// it writes the recovery copies and ends all the same.
constexpr auto kTerminationGrace = std::chrono::seconds(5);

// The second half of the end of the session, from the main loop: modified
// documents are kept as recovery copies, then the program closes without
// asking. While a dialog's loop still runs (one that the code behind a
// cancelled box opened), it is cancelled and this waits for its return:
// nothing is closed under a dialog that still uses it.
void FinishTermination(std::chrono::steady_clock::time_point since) {
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active != nullptr && !active->IsMain() && std::chrono::steady_clock::now() - since < kTerminationGrace) {
    CvWxEndModalDialogs();
    wxTheApp->CallAfter([since] { FinishTermination(since); });
    wxWakeUpIdle();
    return;
  }
  CMorvexApp::WriteRecoveryCopies();
  if (active != nullptr && !active->IsMain()) {
    // A loop that would not end: the copies are written, the program ends.
    std::_Exit(0);
  }
  if (auto* app = dynamic_cast<CMorvexApp*>(wxTheApp)) app->CloseAllDocuments();
  if (wxWindow* frame = MainWindow()) frame->Close(true);
  wxTheApp->ExitMainLoop();
}

void OnTerminateSignal(int) {
  // The session ends (or a test asks the program to quit): open questions
  // and message boxes are cancelled and no new one is shown, then the
  // documents are kept and closed from the main loop.
  if (wxTheApp == nullptr) return;
  CvWxBeginTermination();
  const auto since = std::chrono::steady_clock::now();
  wxTheApp->CallAfter([since] { FinishTermination(since); });
}

}  // namespace

// The application object, whichever program made it (the program's main
// or a test's).
CMorvexApp& wxGetApp() { return *static_cast<CMorvexApp*>(wxApp::GetInstance()); }

std::string CvLoadAppString(int id) {
  const char* text = CvLoadString(id);
  return text != nullptr ? text : "";
}
// ---------------------------------------------------------------------------
// The application object

CMorvexApp::CMorvexApp() = default;
CMorvexApp::~CMorvexApp() = default;

bool CMorvexApp::OnInit() {
  // Only file paths are taken from the command line: no switch is parsed.
  std::vector<std::string> args;
  const std::string standIn = kArgStandIn;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i].utf8_string();
    if (arg.rfind(standIn, 0) == 0) {
      const std::string index = arg.substr(standIn.size());
      const size_t n = index.empty() ? sRawArgs.size() : std::strtoul(index.c_str(), nullptr, 10);
      if (n < sRawArgs.size()) arg = sRawArgs[n];
    }
    args.push_back(std::move(arg));
  }
  SetAppName("Morvex5");
  SetVendorName("Veltran");
  return InitInstance(args);
}

int CMorvexApp::OnExit() { return ExitInstance(); }

void CMorvexApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                 const wxChar* msg) {
  std::fprintf(stderr, "morvex5: toolkit check failed: %s:%d %s: %s %s\n", wxString(file).utf8_str().data(), line,
               wxString(func).utf8_str().data(), wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
}

bool CMorvexApp::InitInstance(const std::vector<std::string>& args) {
  CvWxInstallHost();
  // The polyline's finishing double click follows the desktop's setting.
  CvSetDoubleClickTime(CvWxDoubleClickTime());

  // 1-2. The single instance: a second start hands its files over.
  mSingleInstance = std::make_unique<CvSingleInstance>(CvLoadAppString(kStrMutex));
  if (mSingleInstance->IsAnotherRunning()) {
    HandOffToRunningInstance(args);
    mSingleInstance.reset();
    return false;
  }
  mSingleInstance->Listen([this](const CvSingleInstance::Files& files) { OpenHandedFiles(files); });

  // 3. The splash is shown unless switched off (there is no switch).
  CSplashWnd::EnableSplashScreen(true);

  // 4. The executable's folder.
  mExeFolder = std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();

  // 5. The profile (vendor "Veltran") and the four recent files.
  {
    CvProfile& profile = CvAppProfile();
    mRecentFiles.clear();
    for (int i = 1; i <= kRecentCount; ++i) {
      const std::string p = profile.GetString(kRecentSection, "File" + std::to_string(i), "");
      if (!p.empty()) mRecentFiles.emplace_back(p);
    }
  }
  RemoveStaleTemporaries();

  // 6. The model template, then the body template.
  mModelTemplate = std::make_unique<CDocTemplate>(129, CvLoadAppString(kStrModelDocString));
  mBodyTemplate = std::make_unique<CDocTemplate>(365, "");
  // A human-body document shows the body-generation wizard.
  mBodyTemplate->mCreateClient = [](CChildFrame* frame, CMorvexDoc*) { return frame->OnCreateBodyClient(); };

  // 7. The preferences (built-in values; only the splash choice now).
  auto* prefs = new CvPrefs(nullptr, &gWindowPlacer);
  prefs->SetCardSwitches(&gAppState.mCardSwitches);
  gGlobals.mPrefs = prefs;
  prefs->LoadAboutChange();

  // Reports of the core go to real message boxes.
  mDialogSink = std::make_unique<CvWxDialogSink>();
  mPreviousSink = CvSetDialogSink(mDialogSink.get());
  // The core's value dialogs open as the program's own windows.
  CvInstallDialogBridge(*mDialogSink);
  // Ctrl+Alt+S edits the live letters; the last item of the segment list
  // asks for any count.
  CMainFrame::sShortcutDialog = [] {
    if (gGlobals.mPrefs != nullptr) CvEditShortcutLetters(nullptr, *gGlobals.mPrefs);
  };
  CSegmentCombo::sAskCount = [](int start) { return CSegmentsDialog::Ask(start); };
  CvSetJobDialog(&gJobDialog);
  // The fatal path keeps every modified document as a recovery copy.
  CvSetEmergencyHook(&CMorvexApp::WriteRecoveryCopies);
  // The one-time start-up of the modelling core.
  CvCoreStartup();

  // 8. The main frame, and the splash over it.
  mMainFrame = new CMainFrame();
  gAppState.mMainFrame = mMainFrame;
  SetTopWindow(mMainFrame);
  // Tools snap to the grid while the main frame's snap option is on.
  CvSetGridSnapQuery([] {
    auto* frame = static_cast<CMainFrame*>(gAppState.mMainFrame);
    return frame != nullptr && frame->GetOption() != 0;
  });
  CMorvexView::InstallCameraKeySurface(true);
  mMainFrame->GetMdiArea()->Bind(CV_EVT_MDI_CLOSE, &CMorvexApp::OnChildClose, this);
  CSplashWnd::ShowSplashScreen(mMainFrame);

  // 9. The emergency memory reserve.
  gGlobals.mMemReserve = new CvMemReserve();
  // 10. The small, medium and large soft-selection ranges.
  CvLoadRangeLevels(gAppState.mRangeLevels);
  // 11. The tool windows, in their order, as they are built (tool
  // palette, camera angle, keyboard, numeric input, light, layers,
  // material library, morph and animation windows); each starts hidden.
  CreatePalettes(mMainFrame);

  // 12. Key state, idle hook, progress indicator and the wait cursor that
  // commands show while they run.
  mCursors = std::make_unique<CvWxCursorPair>();
  mPreviousCursors = gAppState.mCursors;
  gAppState.mCursors = mCursors.get();
  gGlobals.mKeyState = new CvKeyState();
  mIdleHook = std::make_unique<CvIdleHook>();
  gGlobals.mProgress = new CvProgress();

  // 13. The stored preferences and window places; without them the main
  // frame goes to (63, 0). The tool windows show once the main frame is
  // up (step 18), so that they lie above it.
  gWindowPlacer.DeferShowing();
  if (!prefs->Load(&gAppState.mShown)) {
    gWindowPlacer.MoveWindow(CvPrefsWindow::kMainFrame, 63, 0);
    gWindowPlacer.MoveWindow(CvPrefsWindow::kToolPalette, 0, 0);
    gWindowPlacer.ShowWindow(CvPrefsWindow::kToolPalette);
    gAppState.mShown.mPalette = 1;
    mMainFrame->SetPaletteVisible(kCmdToolWindow, true);
    // The camera-angle window is shown too.
    gWindowPlacer.ShowWindow(CvPrefsWindow::kAngle);
    gAppState.mShown.mAngle = 1;
    mMainFrame->SetPaletteVisible(kCmdAngleWindow, true);
  }
  // The camera-angle and light windows open expanded when they were left so.
  if (auto* angle = dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow); angle != nullptr && prefs->mMapDisc == 1) {
    angle->ToggleCompact();
  }
  if (auto* light = dynamic_cast<CLightDialog*>(gAppState.mLightWindow); light != nullptr && prefs->mLightDisc == 1) {
    light->ToggleCompact();
  }
  PlaceMainFrameOnScreen();

  // 15. Values read only at start-up.
  TakeStartValues(*prefs);
  if (auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette)) palette->SyncSliders();

  // 16. Dropped files, and the document type.
  mMainFrame->DragAcceptFiles(true);
  RegisterFileType();

  // 18. The view's context menu, and the main window is shown.
  mMainFrame->LoadViewContextMenu();
  mMainFrame->Show();
  gWindowPlacer.ShowDeferred();
  // 19. The active view.
  for (const auto& doc : mDocs) {
    if (doc->GetDocTemplate() == mModelTemplate.get() && doc->GetFirstView() != nullptr) {
      gAppState.mActiveView = doc->GetFirstView();
      break;
    }
  }
  // 21. The numeric window opens expanded when it was left so.
  if (auto* numeric = CNumInputDialog::Get(); numeric != nullptr && prefs->mNumDisc == 1) numeric->ToggleCompact();
  // 20. The processor speed.
  gAppState.mSpeedFactor = CvMeasureSpeedFactor();
  // 22. The segment count of the preferences in the edit bar, and the bars
  // where the user left them (a stored layout that no longer fits the
  // screens or the bars is ignored).
  if (CSegmentCombo* segments = mMainFrame->GetSegmentCombo()) segments->SelectCurrent();
  mMainFrame->LoadBarState();

  Bind(wxEVT_IDLE, &CMorvexApp::OnIdleEvent, this);
  SetSignalHandler(SIGTERM, &OnTerminateSignal);
  mStarted = true;

  // 17. The command line: the first path is opened; without one, a new
  // document. The file is opened once the main window is up, so that the
  // report of a file that cannot be opened does not hold the start; the
  // program goes on with an empty frame.
  if (!args.empty()) {
    const std::filesystem::path path = std::filesystem::absolute(args.front());
    CallAfter([this, path] {
      if (OpenDocumentFile(path) != nullptr && gAppState.mActiveView == nullptr) {
        gAppState.mActiveView = GetActiveDocument() != nullptr ? GetActiveDocument()->GetFirstView() : nullptr;
      }
    });
  } else {
    OnFileNew();
  }
  WriteTestReport();
  return true;
}

int CMorvexApp::ExitInstance() {
  if (mSingleInstance) mSingleInstance->Stop();
  // Document windows still open (an exit without closing them, as at the
  // end of the window tests) go before their documents: a view never
  // outlives the document it shows.
  for (const auto& doc : mDocs) {
    for (CChildFrame* frame : doc->GetFrames()) frame->CloseChild(true);
  }
  mDocs.clear();
  gAppState.mActiveView = nullptr;
  gAppState.mMainFrame = nullptr;
  mMainFrame = nullptr;
  delete gGlobals.mPrefs;
  gGlobals.mPrefs = nullptr;
  delete gGlobals.mMemReserve;
  gGlobals.mMemReserve = nullptr;
  delete gGlobals.mProgress;
  gGlobals.mProgress = nullptr;
  delete gGlobals.mKeyState;
  gGlobals.mKeyState = nullptr;
  mIdleHook.reset();
  if (mCursors) {
    mCursors->SetArrow();
    gAppState.mCursors = mPreviousCursors;
    mCursors.reset();
  }
  CvSetEmergencyHook(nullptr);
  CMorvexView::InstallCameraKeySurface(false);
  CvSetGridSnapQuery(nullptr);
  CvSetJobDialog(nullptr);
  if (mDialogSink) {
    CvSetDialogSink(mPreviousSink);
    mDialogSink.reset();
  }
  mSingleInstance.reset();
  mStarted = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Idle pass and event pre-filter

void CMorvexApp::OnIdleEvent(wxIdleEvent& event) {
  if (mIdleHook != nullptr) {
    if (gGlobals.mKeyState != nullptr && gGlobals.mKeyState->HasPendingInput()) {
      gGlobals.mKeyState->HandlePendingInput(MainWindow(), 1);
    } else {
      mIdleHook->OnIdle();
    }
  }
  event.Skip();
}

int CMorvexApp::FilterEvent(wxEvent& event) {
  if (CSplashWnd::PreTranslateAppMessage(event)) return Event_Processed;
  if (CGridMenu::CloseOnEscape(event)) return Event_Processed;
  return Event_Skip;
}

// ---------------------------------------------------------------------------
// Single instance

bool CMorvexApp::HandOffToRunningInstance(const std::vector<std::string>& args) {
  CvSingleInstance* channel = mSingleInstance.get();
  if (channel == nullptr) return false;
  // Only arguments that name existing files travel; the channel drops the
  // rest and raises the running window when none is left.
  std::vector<std::string> files;
  for (const std::string& a : args) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(a, ec)) files.push_back(std::filesystem::absolute(a).string());
  }
  const bool taken = channel->HandOff(files);
  sHandedOff = taken;
  if (!taken) std::fprintf(stderr, "morvex5: the running instance did not answer\n");
  return taken;
}

void CMorvexApp::OpenHandedFiles(const std::vector<std::filesystem::path>& files) {
  if (mMainFrame == nullptr) return;
  if (mMainFrame->IsIconized()) mMainFrame->Iconize(false);
  mMainFrame->Raise();
  for (const std::filesystem::path& file : files) OpenDocumentFile(file);
  WriteTestReport();
}
// ---------------------------------------------------------------------------
// Commands

bool CMorvexApp::OnCommand(int id) {
  switch (id) {
    case kCmdFileNew:
      OnFileNew();
      return true;
    case kCmdNewStandard:
      OnFileNewMode(0);
      return true;
    case kCmdNewSymmetric:
      OnFileNewMode(1);
      return true;
    case kCmdNewManga:
      OnFileNewMode(2);
      return true;
    case kCmdNewBody:
      OnFileNewMode(3);
      return true;
    case kCmdFileOpen:
      OnFileOpen();
      return true;
    case kCmdFileClose:
      if (CMorvexDoc* doc = GetActiveDocument(); doc != nullptr && doc->SaveModified()) doc->OnCloseDocument();
      return true;
    case kCmdFileSave:
      if (CMorvexDoc* doc = GetActiveDocument()) doc->OnFileSave();
      return true;
    case kCmdFileSaveAs:
      if (CMorvexDoc* doc = GetActiveDocument()) doc->OnFileSaveAs();
      return true;
    case kCmdAppAbout:
      OnAppAbout();
      return true;
    case kCmdAppExit:
      if (mMainFrame != nullptr) mMainFrame->Close();
      return true;
    case kCmdFilePrintSetup:
      if (gCvPageSetup) gCvPageSetup(mMainFrame);
      return true;
    case kCmdHelpIndex:
    case kCmdHelpUsing:
    case kCmdHelpShortcuts1:
    case kCmdHelpShortcuts2:
      // Enabled, and without effect.
      return true;
    case kCmdManualBasic:
    case kCmdManualApplied:
    case kCmdDemo1:
    case kCmdDemo2:
    case kCmdDemo3:
    case kCmdDemo4:
    case kCmdDemo5:
    case kCmdDemoNotes:
    case kCmdBodyHelp: OnHelp(id); return true;
    default:
      if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
        OpenRecentFile(id - kCmdRecentFirst);
        return true;
      }
      return false;
  }
}

void CMorvexApp::OnAppAbout() {
  CAboutDialog about(mMainFrame);
  about.ShowModal();
}

int CMorvexApp::AskUser(const std::string& text, const std::string& caption, int buttons, bool warning) {
  long style = warning ? wxICON_WARNING : wxICON_QUESTION;
  if (buttons == 1) {
    style |= wxOK | wxCANCEL;
  } else if (buttons == 3) {
    style |= wxYES_NO | wxCANCEL;
  } else {
    style |= wxYES_NO;
  }
  switch (CvWxShowMessageBox(mMainFrame, text, caption, style)) {
    case wxID_OK:
      return kCvDocOk;
    case wxID_YES:
      return kCvDocYes;
    case wxID_NO:
      return kCvDocNo;
    default:
      return buttons == 4 ? kCvDocNo : kCvDocCancel;
  }
}

std::filesystem::path CMorvexApp::ChooseSavePath(const std::filesystem::path& proposal) {
  CvFileChoice choice;
  choice.mSave = true;
  choice.mOverwritePrompt = true;
  choice.mMustExist = false;
  choice.mDefaultExt = "qzt";
  choice.mFilter = "Morvex5 文件(*.QZT)|*.qzt;*.QZT|";
  choice.mFolder = proposal.parent_path();
  choice.mFileName = proposal.filename().string();
  const std::vector<std::filesystem::path> chosen = CvWxChooseFiles(choice, mMainFrame);
  return chosen.empty() ? std::filesystem::path() : chosen.front();
}

// ---------------------------------------------------------------------------
// Main frame placement

void CMorvexApp::PlaceMainFrameOnScreen() {
  if (mMainFrame == nullptr) return;
  const wxRect rect = mMainFrame->GetRect();
  if (!CvAppWindowPlacer::OnSomeScreen(rect)) mMainFrame->Move(wxDisplay(0u).GetClientArea().GetTopLeft());
}

void CMorvexApp::TakeStartValues(const CvPrefs& prefs) {
  gAppState.mUndoDepth = prefs.mUndoMax;
  gAppState.mUseHardView = static_cast<uint8_t>(prefs.mUseHardView != 0 ? 1 : 0);
}
