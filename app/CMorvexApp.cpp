// Start-up, shut-down, the document templates and the documents' commands.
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

namespace {

// The progress dialog of the movie jobs.
CvWxJobDialog gJobDialog;

constexpr int kStrWindowClass = 229;
constexpr int kStrMutex = 230;
constexpr int kStrFileExt = 231;
constexpr int kStrDocType = 232;
constexpr int kStrModelDocString = 129;
constexpr int kStrOpenFilter = 61971;
constexpr int kStrNoProgram = 61699;
constexpr int kStrHelpMissing = 40710;
constexpr int kStrBodyFrameTitle = 61969;

constexpr int kRecentCount = 4;
constexpr const char* kRecentSection = "Recent File List";

// Child frames of new documents step down and right from the area's
// corner.
int gNextFrameIndex = 0;

const std::chrono::steady_clock::time_point gProcessStart = std::chrono::steady_clock::now();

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
      case CvPrefsWindow::kToolPalette: return &gGlobals.mShownPalette;
      case CvPrefsWindow::kNumeric: return &gGlobals.mShownNumeric;
      case CvPrefsWindow::kLight: return &gGlobals.mShownLight;
      case CvPrefsWindow::kKeyboard: return &gGlobals.mShownKeyboard;
      case CvPrefsWindow::kLayer: return &gGlobals.mShownLayer;
      case CvPrefsWindow::kLibrary: return &gGlobals.mShownLibrary;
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

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The whole path of a program found on PATH, or empty.
std::filesystem::path FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t end = std::min(all.find(':', start), all.size());
    const std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The XDG data folder: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::filesystem::path DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share";
}

// Writes a small text file through a temporary file and rename.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return CvWriteFileReplacing(path, text) == 0;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
// Document templates

CDocTemplate::CDocTemplate(int resource, std::string docString)
    : mResource(resource), mDocString(std::move(docString)) {
  mCreateClient = [](CChildFrame* frame, CMorvexDoc*) { return frame->OnCreateClient(); };
}

std::string CDocTemplate::GetFilterExt() const {
  // Fields of the document string, separated by '\n': window title, file
  // name, file type name, filter name, filter extension, ...
  size_t start = 0;
  for (int field = 0; field < 4; ++field) {
    start = mDocString.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = mDocString.find('\n', start);
  return mDocString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

CChildFrame* CDocTemplate::CreateNewFrame(CMorvexDoc* doc, CChildFrame* other) {
  CMainFrame* main = wxGetApp().GetMainFrame();
  if (main == nullptr) return nullptr;
  wxPoint at;
  if (other != nullptr) {
    at = other->GetNormalRect().GetPosition() + wxPoint(20, 20);
  } else {
    at = wxPoint(20 * gNextFrameIndex, 20 * gNextFrameIndex);
    gNextFrameIndex = (gNextFrameIndex + 1) % 5;
  }
  auto* frame = new CChildFrame(main->GetMdiArea(), doc, wxString::FromUTF8(doc->GetTitle()),
                                CChildFrame::DefaultFrameRect(at));
  frame->Hide();
  if (mCreateClient && !mCreateClient(frame, doc)) {
    frame->CloseChild(true);
    return nullptr;
  }
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CChildFrame* frame, CMorvexDoc* doc, bool makeVisible) {
  for (CMorvexView* view : std::vector<CMorvexView*>(doc->GetViews())) {
    if (view->GetParentFrame() == frame) view->OnInitialUpdate();
  }
  frame->OnUpdateFrameTitle(true);
  if (!makeVisible) return;
  frame->Show();
  frame->Activate();
  if (CMorvexView* view = frame->GetActiveView()) gAppState.mActiveView = view;
}

CMorvexDoc* CDocTemplate::OpenDocumentFile(const std::filesystem::path* path, bool makeVisible) {
  CMorvexApp& app = wxGetApp();
  auto owned = std::make_unique<CMorvexDoc>(this);
  CMorvexDoc* doc = owned.get();
  if (CvPending()) {
    // The scene could not be made.
    CvDialog::ReportAndClear();
    return nullptr;
  }
  CChildFrame* frame = CreateNewFrame(doc, nullptr);
  if (frame == nullptr) return nullptr;
  const bool ok = path == nullptr ? doc->OnNewDocument() : doc->OnOpenDocument(*path);
  if (!ok) {
    // Nothing of a refused document stays: its frames go with it.
    for (CChildFrame* f : doc->GetFrames()) f->CloseChild(true);
    return nullptr;
  }
  app.AddDocument(std::move(owned));
  // The view reader may have moved the views into a frame of its own.
  std::vector<CChildFrame*> frames = doc->GetFrames();
  if (std::find(frames.begin(), frames.end(), frame) == frames.end() && !frames.empty()) frame = frames.front();
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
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
  CvLoadRangeLevels();
  // 11. The tool windows, in their order, as they are built (tool
  // palette, camera angle, keyboard, numeric input, light, layers,
  // material library, morph and animation windows); each starts hidden.
  CreatePalettes(mMainFrame);

  // 12. Key state, idle hook, progress indicator and the wait cursor that
  // commands show while they run.
  mCursors = std::make_unique<CvWxCursorPair>();
  mPreviousCursors = gGlobals.mCursors;
  gGlobals.mCursors = mCursors.get();
  gGlobals.mKeyState = new CvKeyState();
  gGlobals.mIdleHook = new CvIdleHook();
  gGlobals.mProgress = new CvProgress();

  // 13. The stored preferences and window places; without them the main
  // frame goes to (63, 0). The tool windows show once the main frame is
  // up (step 18), so that they lie above it.
  gWindowPlacer.DeferShowing();
  if (!prefs->Load()) {
    gWindowPlacer.MoveWindow(CvPrefsWindow::kMainFrame, 63, 0);
    gWindowPlacer.MoveWindow(CvPrefsWindow::kToolPalette, 0, 0);
    gWindowPlacer.ShowWindow(CvPrefsWindow::kToolPalette);
    gGlobals.mShownPalette = 1;
    mMainFrame->SetPaletteVisible(kCmdToolWindow, true);
    // The camera-angle window is shown too.
    gWindowPlacer.ShowWindow(CvPrefsWindow::kAngle);
    gGlobals.mShownAngle = 1;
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
  CvMeasureSpeedFactor();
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
  delete gGlobals.mIdleHook;
  gGlobals.mIdleHook = nullptr;
  if (mCursors) {
    mCursors->SetArrow();
    gGlobals.mCursors = mPreviousCursors;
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
  if (gGlobals.mIdleHook != nullptr) {
    if (gGlobals.mKeyState != nullptr && gGlobals.mKeyState->HasPendingInput()) {
      gGlobals.mKeyState->HandlePendingInput(MainWindow(), 1);
    } else {
      gGlobals.mIdleHook->OnIdle();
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
// Documents

CMorvexDoc* CMorvexApp::OnFileNew() {
  CvPrefs* prefs = gGlobals.mPrefs;
  const bool body = prefs != nullptr && prefs->mNewMode == 3;
  for (CDocTemplate* t : {mModelTemplate.get(), mBodyTemplate.get()}) {
    if (t == nullptr) continue;
    const bool model = Upper(t->GetFilterExt()) == ".QZT";
    if (body != model) return t->OpenDocumentFile(nullptr, true);
  }
  return nullptr;
}

void CMorvexApp::OnFileNewMode(int mode) {
  CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs == nullptr) return;
  const int saved = prefs->mNewMode;
  prefs->mNewMode = mode;
  OnFileNew();
  prefs->mNewMode = saved;
}

CMorvexDoc* CMorvexApp::NewStandardDocument() {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int saved = prefs != nullptr ? prefs->mNewMode : 0;
  if (prefs != nullptr) prefs->mNewMode = 0;
  CMorvexDoc* doc = mModelTemplate ? mModelTemplate->OpenDocumentFile(nullptr, true) : nullptr;
  if (prefs != nullptr) prefs->mNewMode = saved;
  return doc;
}

void CMorvexApp::OnFileOpen() {
  CvFileChoice choice;
  choice.mDefaultExt = "qzt";
  choice.mFilter = CvLoadAppString(kStrOpenFilter);
  if (gGlobals.mPrefs != nullptr && !gGlobals.mPrefs->mTestFolder.empty()) {
    choice.mFolder = gGlobals.mPrefs->mTestFolder;
  }
  const std::vector<std::filesystem::path> chosen = CvWxChooseFiles(choice, mMainFrame);
  if (!chosen.empty()) OpenDocumentFile(chosen.front());
}

CMorvexDoc* CMorvexApp::OpenDocumentFile(const std::filesystem::path& path) {
  // A document that is open already is only activated.
  std::error_code ec;
  for (const auto& doc : mDocs) {
    if (!doc->GetPathName().empty() && std::filesystem::equivalent(doc->GetPathName(), path, ec)) {
      std::vector<CChildFrame*> frames = doc->GetFrames();
      if (!frames.empty()) frames.front()->Activate();
      return doc.get();
    }
  }
  CvPrefs* prefs = gGlobals.mPrefs;
  const int saved = prefs != nullptr ? prefs->mNewMode : 0;
  if (prefs != nullptr) prefs->mNewMode = 0;
  mOpening = 1;
  CMorvexDoc* doc = mModelTemplate ? mModelTemplate->OpenDocumentFile(&path, true) : nullptr;
  if (prefs != nullptr) prefs->mNewMode = saved;
  mOpening = 0;
  if (doc == nullptr) return nullptr;
  if (doc->mFrameToDiscard != nullptr) doc->mFrameToDiscard->CloseChild(true);
  if (doc->mViewToActivate != nullptr) {
    gAppState.mActiveView = doc->mViewToActivate;
    doc->mViewToActivate->SetFocus();
  }
  doc->mFrameToDiscard = nullptr;
  doc->mViewToActivate = nullptr;
  // A model file of another program opens as an untitled import: it is
  // still the file the user opened, and opens again from the list.
  AddToRecentFiles(doc->GetPathName().empty() ? path : doc->GetPathName());
  return doc;
}

CMorvexDoc* CMorvexApp::OpenDocumentStandard(const std::filesystem::path& path) {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int saved = prefs != nullptr ? prefs->mNewMode : 0;
  if (prefs != nullptr) prefs->mNewMode = 0;
  CMorvexDoc* doc = OpenDocumentFile(path);
  if (prefs != nullptr) prefs->mNewMode = saved;
  return doc;
}

void CMorvexApp::OnChildClose(CMdiEvent& event) {
  event.Skip();
  auto* frame = dynamic_cast<CChildFrame*>(event.GetChild());
  if (frame == nullptr || frame->GetDocument() == nullptr) return;
  CMorvexDoc* doc = frame->GetDocument();
  if (doc->GetFrames().size() > 1) return;
  // The document's last window: ask, and let the document go with it.
  if (!doc->SaveModified()) {
    event.Veto();
    return;
  }
  CallAfter([this, doc] {
    for (const auto& d : mDocs) {
      if (d.get() == doc) {
        if (doc->GetFrames().empty()) RemoveDocument(doc);
        return;
      }
    }
  });
}

void CMorvexApp::CloseDocument(CMorvexDoc* doc) {
  if (doc != nullptr) doc->OnCloseDocument();
}

void CMorvexApp::AddDocument(std::unique_ptr<CMorvexDoc> doc) {
  mDocs.push_back(std::move(doc));
  WriteTestReport();
}

void CMorvexApp::RemoveDocument(CMorvexDoc* doc) {
  if (doc == nullptr) return;
  for (auto it = mDocs.begin(); it != mDocs.end(); ++it) {
    if (it->get() == doc) {
      std::unique_ptr<CMorvexDoc> gone = std::move(*it);
      mDocs.erase(it);
      gone.reset();
      WriteTestReport();
      return;
    }
  }
}

bool CMorvexApp::SaveAllModified() {
  for (const auto& doc : mDocs) {
    if (!doc->SaveModified()) return false;
  }
  return true;
}

void CMorvexApp::CloseAllDocuments() {
  while (!mDocs.empty()) mDocs.back()->OnCloseDocument();
}

CMorvexDoc* CMorvexApp::GetActiveDocument() const {
  if (mMainFrame == nullptr) return nullptr;
  CChildFrame* child = mMainFrame->GetActiveChild();
  return child != nullptr ? child->GetDocument() : nullptr;
}

void CMorvexApp::AddToRecentFiles(const std::filesystem::path& path) {
  if (path.empty()) return;
  mRecentFiles.erase(std::remove(mRecentFiles.begin(), mRecentFiles.end(), path), mRecentFiles.end());
  mRecentFiles.insert(mRecentFiles.begin(), path);
  if (mRecentFiles.size() > static_cast<size_t>(kRecentCount)) mRecentFiles.resize(kRecentCount);
  CvProfile& profile = CvAppProfile();
  for (int i = 0; i < kRecentCount; ++i) {
    profile.PutString(kRecentSection, "File" + std::to_string(i + 1),
                      i < static_cast<int>(mRecentFiles.size()) ? mRecentFiles[i].string() : "");
  }
  profile.Flush();
}

void CMorvexApp::RemoveStaleTemporaries() const {
  std::vector<std::filesystem::path> folders{CvTemporaryFolder()};
  for (const std::filesystem::path& file : mRecentFiles) {
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Not a background task the program joins: the removal touches only
  // files, and a slow or unanswering folder must not hold up the end of
  // the program. Without a thread the temporaries wait for the next start.
  try {
    std::thread([folders = std::move(folders)] {
      for (const std::filesystem::path& folder : folders) CvRemoveStaleTemporaries(folder);
    }).detach();
  } catch (const std::system_error&) {
  }
}

void CMorvexApp::OpenRecentFile(int index) {
  if (index < 0 || index >= static_cast<int>(mRecentFiles.size())) return;
  OpenDocumentFile(mRecentFiles[index]);
}

bool CMorvexApp::OpenAndRender(const std::filesystem::path& path, bool makeThumbnail, CvImage* picture,
                               bool forceCompress, int viewSize, bool cartoonLook, bool resetLights,
                               bool writeFlag) {
  CMorvexDoc* doc = OpenDocumentStandard(path);
  if (doc == nullptr) return false;
  if (forceCompress) doc->GetDocObj()->mCompressedSave = 1;
  CMorvexView* view = doc->GetFirstView();
  if (view == nullptr) {
    doc->OnCloseDocument();
    return false;
  }
  if (viewSize > 10) {
    wxSize size = view->GetSize();
    if (size.x >= size.y && size.x > 0) {
      size = wxSize(viewSize, viewSize * size.y / size.x);
    } else if (size.y > 0) {
      size = wxSize(viewSize * size.x / size.y, viewSize);
    }
    std::vector<CChildFrame*> frames = doc->GetFrames();
    if (!frames.empty()) frames.front()->SetContentSize(size);
  }
  if (cartoonLook) view->ResetViewSetup(nullptr, false, true);
  if (resetLights) view->ResetViewSetup(nullptr, true, false);
  if (forceCompress || viewSize > 10 || cartoonLook || resetLights || writeFlag) {
    gGlobals.mWriteKind123 = writeFlag ? 1 : 0;
    doc->DoFileSave();
    gGlobals.mWriteKind123 = 0;
  }
  bool rendered = true;
  if (makeThumbnail && picture != nullptr) rendered = view->RenderThumbnail(*picture, true);
  doc->OnCloseDocument();
  return rendered;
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

std::filesystem::path CMorvexApp::HelpFolderOf(const std::filesystem::path& exeFolder) {
  const std::filesystem::path beside = exeFolder / "Morvex_HELP";
  std::error_code ec;
  if (std::filesystem::is_directory(beside, ec)) return beside;
  const std::filesystem::path installed = exeFolder.parent_path() / "share" / "morvex5" / "Morvex_HELP";
  return std::filesystem::is_directory(installed, ec) ? installed : beside;
}

std::filesystem::path CMorvexApp::HelpFolder() const {
  return !sHelpFolder.empty() ? sHelpFolder : HelpFolderOf(mExeFolder);
}

const char* CMorvexApp::HelpPageOf(int id) {
  switch (id) {
    case kCmdManualBasic: return "basic.html";
    case kCmdManualApplied: return "manual.html";
    case kCmdDemoNotes: return "demo.html";
    case kCmdDemo1: return "demo-1.html";
    case kCmdDemo2: return "demo-2.html";
    case kCmdDemo3: return "demo-3.html";
    case kCmdDemo4: return "demo-4.html";
    case kCmdDemo5: return "demo-5.html";
    case kCmdBodyHelp: return "body.html";
    default: return nullptr;
  }
}

void CMorvexApp::OnHelp(int id) {
  const char* page = HelpPageOf(id);
  if (page == nullptr) return;
  const std::filesystem::path file = HelpFolder() / page;
  // Message `stringId` with the page's path for its "%1".
  auto tell = [&file](int stringId) {
    std::string text = CvLoadAppString(stringId);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, file.string());
    CvDialog::TextBox(text, kCvIconInfo);
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    tell(kStrHelpMissing);
    return;
  }
  if (sOpenHelpPage) {
    sOpenHelpPage(file);
    return;
  }
  const std::filesystem::path opener = FindOnPath("xdg-open");
  if (opener.empty()) {
    tell(kStrNoProgram);
    return;
  }
  // The path travels as one argument: no shell sees it.
  const std::string openerText = opener.string();
  const std::string fileText = file.string();
  const char* argvList[] = {openerText.c_str(), fileText.c_str(), nullptr};
  wxExecute(argvList, wxEXEC_ASYNC);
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

// ---------------------------------------------------------------------------
// File type, recovery copies, test report

std::string CMorvexApp::DesktopExecLine(const std::filesystem::path& executable) {
  // The program's path as one quoted argument: inside the quotes '"', '`',
  // '$' and '\' take a backslash; then, as the entry's string value, every
  // backslash is doubled, and '%' is written "%%" (field codes).
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else if (c == '\n' || c == '\r') {
      value += ' ';
    } else {
      value += c;
    }
  }
  return value + " %f";
}

std::filesystem::path CMorvexApp::DesktopProgramPath(const std::filesystem::path& running) {
  constexpr std::string_view kReplaced = " (deleted)";
  std::error_code error;
  if (std::filesystem::is_regular_file(running, error)) return running;
  const std::string text = running.string();
  if (text.size() > kReplaced.size() && text.ends_with(kReplaced)) {
    const std::filesystem::path file = text.substr(0, text.size() - kReplaced.size());
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return {};
}

bool CMorvexApp::RegisterFileType() {
  const std::string ext = CvLoadAppString(kStrFileExt);      // ".qzt"
  const std::string docType = CvLoadAppString(kStrDocType);  // "Morvex5.Document"
  const std::filesystem::path exe =
      DesktopProgramPath(std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()));
  if (exe.empty()) {
    std::fprintf(stderr, "morvex5: the program file is gone; the document type is not registered\n");
    return false;
  }
  const std::string mime = "application/x-morvex5-document";
  const std::filesystem::path data = DataHome();
  const std::filesystem::path desktopFile = data / "applications" / "morvex5.desktop";
  const std::filesystem::path mimeFile = data / "mime" / "packages" / "morvex5.xml";

  const std::string desktop = "[Desktop Entry]\nType=Application\nName=Morvex5\nComment=" + docType +
                              "\nExec=" + DesktopExecLine(exe) + "\nTerminal=false\nMimeType=" + mime +
                              ";\nCategories=Graphics;3DGraphics;\n";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + mime + "\">\n"
      "    <comment>Morvex5 Files</comment>\n"
      "    <glob pattern=\"*" + ext + "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  // Once: nothing is written when both files already say this.
  if (ReadTextFile(desktopFile) == desktop && ReadTextFile(mimeFile) == xml) return true;
  const bool ok = WriteTextFile(mimeFile, xml) && WriteTextFile(desktopFile, desktop);
  if (!ok) {
    std::fprintf(stderr, "morvex5: the document type could not be registered under %s\n", data.c_str());
    return false;
  }
  // The desktop's caches learn of the new files when their tools exist.
  const std::filesystem::path updateMime = FindOnPath("update-mime-database");
  if (!updateMime.empty()) {
    const std::string tool = updateMime.string();
    const std::string folder = (data / "mime").string();
    const char* argvList[] = {tool.c_str(), folder.c_str(), nullptr};
    wxExecute(argvList, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
  }
  return true;
}

void CMorvexApp::TakeStartValues(const CvPrefs& prefs) {
  gGlobals.mUndoDepth = prefs.mUndoMax;
  gAppState.mUseHardView = static_cast<uint8_t>(prefs.mUseHardView != 0 ? 1 : 0);
  gGlobals.mDrawToWindow = gAppState.mUseHardView;
}

void CMorvexApp::WriteRecoveryCopies() {
  auto* app = wxTheApp != nullptr ? dynamic_cast<CMorvexApp*>(wxTheApp) : nullptr;
  if (app == nullptr) return;
  int untitled = 0;
  for (const auto& doc : app->mDocs) {
    if (!doc->IsModified()) continue;
    std::filesystem::path target = doc->GetPathName();
    if (target.empty()) {
      // A document without a file keeps its copy in the user's data folder.
      target = DataHome() / "Morvex5" / "recovery" / ("untitled-" + std::to_string(++untitled) + ".qzt");
      std::error_code ec;
      std::filesystem::create_directories(target.parent_path(), ec);
    }
    target += ".bak";
    if (doc->WriteCopy(target)) {
      std::fprintf(stderr, "morvex5: recovery copy written to %s\n", target.c_str());
    } else {
      std::fprintf(stderr, "morvex5: no recovery copy could be written to %s\n", target.c_str());
    }
  }
}

void CMorvexApp::WriteTestReport() {
  // A test or benchmark that starts the program names a file in
  // MORVEX5_TEST_REPORT: after start-up and after every change of the
  // open documents it holds the time to the first document window and one
  // line per open document.
  const char* path = std::getenv("MORVEX5_TEST_REPORT");
  if (path == nullptr || path[0] == '\0' || !mStarted) return;
  static long long firstWindowMs = -1;
  if (firstWindowMs < 0 && !mDocs.empty()) {
    firstWindowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          gProcessStart)
                        .count();
  }
  std::string text = "started " + std::to_string(firstWindowMs) + "\n";
  for (const auto& doc : mDocs) text += "document " + doc->GetPathName().string() + "\n";
  WriteTextFile(path, text);
}
