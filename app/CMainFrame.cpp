/*
 * Builds the main window, routes its commands and switches the document between one and four
 * views. A menu command is offered in turn to the human-body wizard, the active view, the frame's
 * own handlers and the application object; the update-UI pass sets item states in a similar chain,
 * but asks the view before the wizard. Layout switches open the new child frame before closing the
 * old one, so child and view pointers must be fetched again afterwards. Tool-window visibility is
 * held in mShown, indexed like kPaletteCommands, and mirrored in gAppState.mShown. Status texts
 * follow the help switch unless they are written through wxFrame::SetStatusText directly.
 */
#include "app/CMainFrame.h"

#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/CAppState.h"
#include "app/CBody.h"
#include "app/CCmdUI.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "platform/wx/CMdiArea.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CvArt.h"
#include "view/CvQView.h"
#include "ui/CToolButton.h"
#include "ui/CvCommandIds.h"
#include "ui/CvToolWindow.h"

namespace {

// The timer and the wxEVT_TIMER binding must both use this id, since the binding filters on it.
constexpr int kFrameTimerId = 1005;
constexpr int kStatusId = 33456;  // pane 0's first text, "Idle..."

// Tool commands that the tool buttons' popups send.
bool IsPopupToolCommand(int id) {
  // OnMenu passes an id to the popup's button only when it is listed here; an id left out takes
  // the rest of the command route without switching the button.
  switch (id) {
    case kCmdToolRect:
    case kCmdToolExtrude:
    case kCmdToolExtend:
    case kCmdToolMatchPos:
    case kCmdToolConnect:
    case kCmdToolRegionSmall:
    case kCmdToolRegionMedium:
    case kCmdToolRegionLarge:
    case kCmdToolRegionHard:
    case kCmdToolCircle:
    case kCmdToolSymRect:
    case kCmdToolSymCircle:
    case kCmdToolPolyline:
    case kCmdToolRectProject:
    case kCmdToolCircleProject:
    case kCmdToolRotate:
    case kCmdToolRotateAtPoint:
    case kCmdToolCube:
    case kCmdToolCylinder:
    case kCmdToolSphere:
    case kCmdToolCone:
    case kCmdToolSymCube:
    case kCmdToolSymCylinder:
    case kCmdToolSymSphere:
    case kCmdToolSymCone:
    case kCmdToolMagicWand:
    case kCmdToolKnife:
    case kCmdToolFence:
    case kCmdToolScale:
    case kCmdToolScaleAxes:
    case kCmdToolStroke:
    case kCmdToolLasso:
    case kCmdToolScissors:
    case kCmdToolVertexRotate: return true;
    default:
      return false;
  }
}

// The help switch: status help is on when no preferences exist yet.
bool HelpOn() { return gGlobals.mPrefs == nullptr || gGlobals.mPrefs->mDispHelpMess != 0; }

// Gives the gAppState copy of a tool window's visibility, so that TogglePalette can write it
// together with mShown. Null means the id is no tool-window command.
int* ShownFlagOf(int command) {
  switch (command) {
    case kCmdToolWindow: return &gAppState.mShown.mPalette;
    case kCmdAngleWindow: return &gAppState.mShown.mAngle;
    case kCmdNumericWindow: return &gAppState.mShown.mNumeric;
    case kCmdLightWindow: return &gAppState.mShown.mLight;
    case kCmdKeyboardWindow: return &gAppState.mShown.mKeyboard;
    case kCmdLayerWindow: return &gAppState.mShown.mLayer;
    case kCmdLibraryWindow: return &gAppState.mShown.mLibrary;
    case kCmdMorphWindow: return &gAppState.mShown.mMorph;
    case kCmdAnimWindow: return &gAppState.mShown.mAnim;
    default: return nullptr;
  }
}

// The result also indexes mShown, so both arrays must keep the same order and length:
// kCmdLightWindow, for example, gives 3. The answer -1 doubles as the test for "not a tool-window
// command" in the routing below.
int PaletteIndex(int command) {
  const auto& commands = CMainFrame::kPaletteCommands;
  auto it = std::find(commands.begin(), commands.end(), command);
  return it == commands.end() ? -1 : static_cast<int>(it - commands.begin());
}

// Files dropped on the frame open one after the other as File > Open opens
// them; the frame comes to the front first.
void OpenDroppedFiles(wxFrame* frame, wxDropFilesEvent& event) {
  auto* app = dynamic_cast<CMorvexApp*>(wxTheApp);
  // Without the application object nothing could open the files, so the frame is not even raised.
  if (app == nullptr) return;
  if (frame->IsIconized()) frame->Iconize(false);
  frame->Raise();
  const wxString* files = event.GetFiles();
  for (int i = 0; i < event.GetNumberOfFiles(); ++i) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::path(files[i].utf8_string());
    // The error_code overload answers false instead of throwing, so a folder or a file that has
    // vanished is passed over and the loop goes on with the next one.
    if (std::filesystem::is_regular_file(path, ec)) app->OpenDocumentFile(std::filesystem::absolute(path, ec));
  }
}

}  // namespace

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, "Morvex5", wxPoint(63, 0), wxSize(1024, 768)), mTimer(this, kFrameTimerId) {
  CvAcceptCommandIds();
  RegisterAsMain();
  SetIcons(CvAppIcon());
  mMdiArea = new CMdiArea(this);
  mAui.SetManagedWindow(this);
  // AddPane only records the pane; the layout takes effect with mAui.Update() further down, after
  // the bars, the status bar and the menus have been set up.
  mAui.AddPane(mMdiArea, wxAuiPaneInfo().Name("center").CenterPane().PaneBorder(false));
  CreateToolBars();

  // Status bar: the help pane and the document mode; the gauge lies over
  // the help pane while a long operation runs.
  wxStatusBar* status = CreateStatusBar(2);
  {
    wxClientDC dc(status);
    // Pane 1 gets the width of string 33454 plus 16 pixels, so a text 80 pixels wide makes it 96.
    // The width -1 lets pane 0 take whatever remains.
    const int modeWidth = dc.GetTextExtent(CvWxLoadString(33454)).x + 16;
    const int widths[2] = {-1, modeWidth};
    status->SetStatusWidths(2, widths);
  }
  SetStatusBarPane(-1);  // menu help goes through ShowMenuItemHelp
  // The qualified call goes past this class's SetStatusText, which would blank pane 0 while status
  // help is off.
  wxFrame::SetStatusText(CvWxLoadString(kStatusId), 0);
  // The range of 100 matches the percentages that ShowFrameProgress sets. The position and size
  // are provisional, because ShowProgressBar sets them again from the width of its text. As a
  // child of the status bar, the gauge can only be made after it.
  mProgress = new wxGauge(status, wxID_ANY, 100, wxPoint(300, 2), wxSize(200, 16), wxGA_HORIZONTAL | wxGA_SMOOTH);
  mProgress->Hide();

  BuildMenus();
  mAui.Update();

  Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_MENU_HIGHLIGHT, &CMainFrame::OnMenuHighlight, this);
  Bind(wxEVT_MENU_CLOSE, &CMainFrame::OnMenuClose, this);
  Bind(CV_EVT_MDI_ACTIVATE, &CMainFrame::OnMdiActivate, this);
  Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& event) { OpenDroppedFiles(this, event); });
  // The frame's timer keeps the idle processing alive; it has no work.
  Bind(wxEVT_TIMER, [](wxTimerEvent&) {}, kFrameTimerId);
  // The interval is in milliseconds, so an event arrives every ten seconds even when the user does
  // nothing.
  mTimer.Start(10000);
  InstallKeyFilter();
}

// Undoes what the constructor set up while the frame's members still exist: the timer stops, the
// key filter goes, and the AUI manager lets go of the window, which wxAuiManager requires before
// its managed frame is destroyed.
CMainFrame::~CMainFrame() {
  mTimer.Stop();
  RemoveKeyFilter();
  mAui.UnInit();
  // The global is cleared only while it still points here, so a frame registered later keeps its
  // entry.
  if (gAppState.mMainFrame == this) gAppState.mMainFrame = nullptr;
  // The menu bar not shown is ours to delete.
  if (mDocumentMenuShown) {
    // The menu bar attached to the frame is destroyed by wxFrame itself; deleting that one here as
    // well would free it twice.
    delete mFrameMenu;
  } else {
    delete mDocumentMenu;
  }
}

// Null both when no document window is open and when the active child is not a CChildFrame, so
// callers have to test it.
CChildFrame* CMainFrame::GetActiveChild() const { return dynamic_cast<CChildFrame*>(mMdiArea->GetActiveChild()); }

CMorvexView* CMainFrame::GetActiveView() const {
  CChildFrame* child = GetActiveChild();
  return child ? child->GetActiveView() : nullptr;
}

// ---- Status bar -------------------------------------------------------------

void CMainFrame::SetStatusText(const wxString& text, int number) {
  if (number == 0 && !HelpOn()) {
    wxFrame::SetStatusText(wxString(), 0);
    return;
  }
  wxFrame::SetStatusText(text, number);
}

// The mode is stored even when no text can be shown for it. A mode of 5 leaves pane 1 as it was
// but still sets mDocMode to 5, which ShowToolHelp then reads.
void CMainFrame::SetModeText(int mode) {
  static constexpr int kModeText[4] = {33724, 33725, 33726, 62048};
  if (GetStatusBar() != nullptr && mode >= 0 && mode <= 3) wxFrame::SetStatusText(CvWxLoadString(kModeText[mode]), 1);
  mDocMode = mode;
}

void CMainFrame::RedrawStatusNow() {
  ++mHelpRedraws;
  if (wxStatusBar* status = GetStatusBar()) {
    status->Refresh();
    // Update paints at once; Refresh alone would wait until the event loop runs again.
    status->Update();
  }
}

void CMainFrame::ShowCommandHelp(int id) {
  if (!HelpOn()) {
    wxFrame::SetStatusText("   ", 0);
    return;
  }
  // Repeating the id shown last ends here, which spares the bar a forced redraw each time the same
  // item is reported again.
  if (id == mLastHelpId) return;
  mLastHelpId = id;
  wxString text = CvWxLoadString(id);
  // Only the first line of the string is shown: "Draw a box\nBox" becomes "Draw a box". Without a
  // newline Find gives -1 and the text stays whole.
  const int cut = text.Find('\n');
  if (cut > 0) text.Truncate(cut);
  wxFrame::SetStatusText(text.empty() ? wxString("   ") : text, 0);
  RedrawStatusNow();
}

// Restores the pane's resting text after a menu or similar help. The current tool comes first;
// without one (-1) the document mode chooses the text, and modes other than 0 to 2 leave the pane
// unchanged.
void CMainFrame::ShowToolHelp() {
  if (!HelpOn()) return;
  if (mCurrentTool != -1) {
    ShowCommandHelp(mCurrentTool);
    return;
  }
  switch (mDocMode) {
    case 0: ShowCommandHelp(33458); break;
    case 1: ShowCommandHelp(33457); break;
    case 2: ShowCommandHelp(33472); break;
    default: break;
  }
}

void CMainFrame::OnMenuHighlight(wxMenuEvent& event) {
  // These ids stand for no command, so the tool's text returns instead of a lookup for a string
  // that belongs to no item.
  if (event.GetMenuId() == wxID_NONE || event.GetMenuId() == wxID_SEPARATOR) {
    ShowToolHelp();
  } else {
    ShowMenuItemHelp(event.GetMenuId());
  }
}

void CMainFrame::OnMenuClose(wxMenuEvent& event) {
  ShowToolHelp();
  event.Skip();
}

void CMainFrame::ShowProgressBar(const wxString& text) {
  ::wxSetCursor(*wxHOURGLASS_CURSOR);
  int width = 0;
  {
    wxClientDC dc(this);
    width = dc.GetTextExtent(text).x;
  }
  // The gauge begins where the text ends: a text 120 pixels wide puts it at x = 120, with a width
  // of 300 and a height of 16.
  mProgress->SetSize(width, 4, 300, 16);
  mProgress->SetValue(0);
  wxFrame::SetStatusText(text, 0);
  mProgress->Show();
  if (wxStatusBar* status = GetStatusBar()) {
    status->Refresh();
    // Painted immediately, because a long operation may not return to the event loop before it
    // ends.
    status->Update();
  }
}

void CMainFrame::ShowFrameProgress(double fraction) {
  // The cast cuts off decimals, so 0.429 gives 42, and 1.5 gives 150, which the clamp below turns
  // into 100.
  const int position = static_cast<int>(fraction * 100.0);
  if (!mProgress->IsShown()) ShowProgressBar(CvWxLoadString(33728));
  // The gauge takes only its range; a fraction outside 0-1 shows its end.
  mProgress->SetValue(std::clamp(position, 0, 100));
  mProgress->Update();
}

// Counterpart of ShowProgressBar: it must run when the operation ends, or the hourglass cursor and
// the gauge stay.
void CMainFrame::HideFrameProgress() {
  mProgress->Hide();
  wxFrame::SetStatusText(CvWxLoadString(33727), 0);
  ::wxSetCursor(wxNullCursor);
}

// ---- Tool windows --------------------------------------------------------------

wxWindow* CMainFrame::PaletteWindow(int command) const {
  // Null means that the window does not exist yet; TogglePalette then refuses the command and
  // UpdateOwnCommand greys its item. The keyboard window is kept in gGlobals and is reached by
  // dynamic_cast, which also gives null for a null pointer.
  switch (command) {
    case kCmdToolWindow: return gAppState.mToolPalette ? gAppState.mToolPalette->AsWindow() : nullptr;
    case kCmdAngleWindow: return gAppState.mAngleWindow ? gAppState.mAngleWindow->AsWindow() : nullptr;
    case kCmdNumericWindow: return gAppState.mNumericWindow ? gAppState.mNumericWindow->AsWindow() : nullptr;
    case kCmdLightWindow: return gAppState.mLightWindow ? gAppState.mLightWindow->AsWindow() : nullptr;
    case kCmdKeyboardWindow: return dynamic_cast<wxWindow*>(gGlobals.mKeyboardWindow);
    case kCmdLayerWindow: return gAppState.mLayerWindow ? gAppState.mLayerWindow->AsWindow() : nullptr;
    case kCmdLibraryWindow: return gAppState.mLibraryWindow ? gAppState.mLibraryWindow->AsWindow() : nullptr;
    case kCmdMorphWindow: return gAppState.mMorphWindow ? gAppState.mMorphWindow->AsWindow() : nullptr;
    case kCmdAnimWindow: return gAppState.mAnimWindow ? gAppState.mAnimWindow->AsWindow() : nullptr;
    default: return nullptr;
  }
}

// Records the flag only. The window itself is not shown or hidden here, and the copy in gAppState
// is not written; TogglePalette does all three.
void CMainFrame::SetPaletteVisible(int command, bool shown) {
  const int index = PaletteIndex(command);
  if (index < 0) return;
  mShown[index] = shown ? 1 : 0;
}

int CMainFrame::GetPaletteVisible(int command) const {
  const int index = PaletteIndex(command);
  return index < 0 ? -1 : mShown[index];
}

void CMainFrame::TogglePalette(int command) {
  const int index = PaletteIndex(command);
  wxWindow* window = PaletteWindow(command);
  if (index < 0 || window == nullptr) {
    // The window does not exist (yet): the command is refused.
    CvBeep();
    return;
  }
  // The new state is derived from mShown, not from the window, so whoever shows or hides a window
  // by another way has to report it through SetPaletteVisible, or the next toggle goes the wrong
  // way.
  const int show = mShown[index] ? 0 : 1;
  window->Show(show != 0);
  mShown[index] = show;
  if (int* flag = ShownFlagOf(command)) *flag = show;
}

// ---- Layouts ------------------------------------------------------------------

void CMainFrame::OnFourViews() {
  // The message appears only while m4WinBegin is 0; setting it to 1 keeps it from coming back at
  // the next switch.
  if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->m4WinBegin == 0) {
    CvDialog::StringBox(62087, kCvIconInfo);
    gGlobals.mPrefs->m4WinBegin = 1;
  }
  // The tool is noted before any window is activated or closed and selected again at the end, so
  // it survives the switch. The final SelectTool runs even when no switch took place.
  const int tool = mCurrentTool;
  CChildFrame* child = GetActiveChild();
  CMorvexDoc* doc = child != nullptr ? child->GetDocument() : nullptr;
  if (doc != nullptr && !doc->mFourViews) {
    // Read while the old frame still exists; the new frame takes over this rectangle first.
    const wxRect placement = child->GetNormalRect();
    // A document shown in several windows keeps only its first one.
    if (doc->GetViews().size() > 1 && doc->GetFirstView()->GetParentFrame() != nullptr) {
      CChildFrame* first = doc->GetFirstView()->GetParentFrame();
      first->Activate();
      for (CChildFrame* frame : doc->GetFrames()) {
        if (frame != first) frame->CloseChild(true);
      }
      child = first;
    }
    // The new frame is opened before the old one closes, so the document keeps a frame throughout,
    // and if opening fails the old window simply stays.
    CChildFrame* created = doc->OpenFourViewFrame(child);
    if (created != nullptr) {
      created->SetFrameRect(placement);
      created->Activate();
      child->CloseChild(true);
      // Once the old frame has been told to close, the four-view frame is enlarged to fill the
      // whole document area.
      created->SetFrameRect(wxRect(wxPoint(0, 0), mMdiArea->GetClientSize()));
      if (CMorvexView* view = created->GetActiveView()) {
        gAppState.mActiveView = view;
        view->SetFocus();
        view->OnActivateView(true);
      }
    }
  }
  SelectTool(tool);
}

void CMainFrame::OnOneView() {
  const int tool = mCurrentTool;
  CChildFrame* child = GetActiveChild();
  CMorvexDoc* doc = child != nullptr ? child->GetDocument() : nullptr;
  // Must be fetched before the new frame is activated, since GetActiveView would then answer the
  // new view and the settings would be copied from the wrong one.
  CMorvexView* old = GetActiveView();
  if (doc != nullptr && doc->mFourViews && old != nullptr) {
    CvDisplaySettings record;
    int background[3] = {0, 0, 0};
    CvImage* picture = nullptr;
    // The picture pointer comes from the old view, so its pixels are copied before child is closed
    // at the end of this block.
    old->GetDisplaySettings(&record, background, &picture);
    const wxRect placement = child->GetNormalRect();
    CChildFrame* created = doc->OpenSingleViewFrame(child);
    if (created != nullptr) {
      created->SetFrameRect(placement);
      created->Activate();
      if (CMorvexView* view = created->GetActiveView()) {
        // The new view takes a copy of the background picture, the display
        // settings and the camera of the view that was active.
        CvImage* copy = nullptr;
        if (picture != nullptr && picture->HasPixels()) {
          copy = new CvImage;
          copy->mWidth = picture->mWidth;
          copy->mHeight = picture->mHeight;
          copy->mPixels = CvImageAllocPixels(picture->mWidth, picture->mHeight);
          if (copy->mPixels != nullptr) {
            std::memcpy(copy->mPixels, picture->mPixels, picture->ByteCount());
          } else {
            // When no pixel memory can be had, the new view goes without a background picture and
            // the switch still completes.
            delete copy;
            copy = nullptr;
          }
        }
        view->SetDisplaySettings(record, background, copy);
        // The camera is copied between BeginGL and EndGL, and EndGL is called only after a BeginGL
        // that succeeded. If it fails, the new view keeps its own camera.
        if (view->BeginGL()) {
          old->GetQView()->CopyCameraTo(view->GetQView());
          view->EndGL();
        }
        view->Render();
        gAppState.mActiveView = view;
      }
      child->CloseChild(true);
    }
  }
  SelectTool(tool);
}

// Reaches a newly opened single view by passing through the four-view layout, then resets that
// view and lets the scene group and select. Each stage can fail, so the results are tested before
// the next one starts.
void CMainFrame::OnGroupWideLinesView() {
  CChildFrame* child = GetActiveChild();
  if (child == nullptr) return;
  if (child->GetDocument() == nullptr || !child->GetDocument()->mFourViews) OnFourViews();
  // OnFourViews may have closed the frame held in child, so the pointer is fetched again before it
  // is used; the view is likewise fetched only after OnOneView.
  child = GetActiveChild();
  if (child == nullptr || child->GetDocument() == nullptr || !child->GetDocument()->mFourViews) return;
  OnOneView();
  CMorvexView* view = GetActiveView();
  if (view == nullptr || view->GetDocument() == nullptr || view->GetDocument()->GetDocObj() == nullptr) return;
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  if (view->BeginGL()) {
    view->GetQView()->ResetViewSetup(scene, true, true);
    view->EndGL();
  }
  scene->GroupAllAndSelectWideLines();
  if (CChildFrame* frame = GetActiveChild()) {
    const wxRect r = frame->GetNormalRect();
    // Only the size changes, to 300 by 300; the frame keeps its top-left position.
    frame->SetFrameRect(wxRect(r.GetPosition(), wxSize(300, 300)));
  }
}

// ---- Command routing -------------------------------------------------------------

void CMainFrame::OnMenu(wxCommandEvent& event) {
  const int id = event.GetId();
  // This only switches the button to the chosen tool; the command then continues along the route
  // below.
  if (IsPopupToolCommand(id) && mPopupButton != nullptr) mPopupButton->SelectCommand(id);
  CMorvexView* view = GetActiveView();
  // A human-body document's wizard takes its own commands.
  if (CChildFrame* child = GetActiveChild(); child != nullptr && child->GetBodyView() != nullptr &&
                                             child->GetBodyView()->OnCommand(id))
    return;
  // Returning without Skip consumes the event, so the grid command does not travel on to
  // HandleOwnCommand or the application.
  if (CIsColorGridCommand(id) && view == nullptr) return;  // not handled without a view
  if (view != nullptr && view->OnCommand(id)) return;
  if (HandleOwnCommand(id)) return;
  event.Skip();  // the application's commands
}

// True means that the command is finished and OnMenu stops; false lets OnMenu skip the event so
// that wxWidgets looks for another handler.
bool CMainFrame::HandleOwnCommand(int id) {
  if (HandleBarCommand(id)) return true;
  if (HandleColorCommand(id)) return true;
  if (PaletteIndex(id) >= 0) {
    TogglePalette(id);
    return true;
  }
  for (int bar = 0; bar < kBarCount; ++bar) {
    // The entries must stand in the order of enum Bar, because the loop index is passed on as the
    // bar number: kCmdSharpBar at index 2 toggles kSharpBar. UpdateOwnCommand has the same table,
    // and both must change together.
    static constexpr int kToggle[kBarCount] = {kCmdMainBar, kCmdDisplayBar, kCmdSharpBar, kCmdBoneBar, kCmdEditBar};
    if (id == kToggle[bar]) {
      ShowControlBar(bar, !IsBarShown(bar));
      return true;
    }
  }
  switch (id) {
    case kCmdNumberedBackup:
      // Turns 0 into 1 and any other value into 0, so a stored 2 becomes 0.
      if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mFlagBackup = gGlobals.mPrefs->mFlagBackup == 0 ? 1 : 0;
      return true;
    case kCmdFourViews: OnFourViews(); return true;
    case kCmdOneView: OnOneView(); return true;
    case kCmdGroupWideLinesView: OnGroupWideLinesView(); return true;
    default:
      // File, Help and the other commands of the application object.
      if (auto* app = dynamic_cast<CMorvexApp*>(wxTheApp)) return app->OnCommand(id);
      return false;
  }
}

void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event) {
  // The view or the wizard records its decisions in ui, and they reach the toolkit only through
  // Apply. The frame's own commands write to the event directly.
  CCmdUI ui(event.GetId());
  if (CMorvexView* view = GetActiveView(); view != nullptr && view->OnUpdateCommand(ui)) {
    ui.Apply(event);
    return;
  }
  if (CChildFrame* child = GetActiveChild(); child != nullptr && child->GetBodyView() != nullptr) {
    // The wizard decides its own commands; the main view's others do
    // nothing there.
    const bool decided = child->GetBodyView()->OnUpdateCommand(ui);
    if (!decided && CmdIsViewCommand(ui.GetId())) ui.Enable(false);
    if (decided || ui.WasHandled()) {
      ui.Apply(event);
      return;
    }
  }
  if (UpdateOwnCommand(event)) return;
  event.Skip();
}

bool CMainFrame::UpdateOwnCommand(wxUpdateUIEvent& event) {
  const int id = event.GetId();
  if (UpdateBarCommand(event)) return true;
  if (const int index = PaletteIndex(id); index >= 0) {
    // Greyed for as long as TogglePalette would refuse the command for lack of a window.
    event.Enable(PaletteWindow(id) != nullptr);
    event.Check(mShown[index] != 0);
    return true;
  }
  static constexpr int kToggle[kBarCount] = {kCmdMainBar, kCmdDisplayBar, kCmdSharpBar, kCmdBoneBar, kCmdEditBar};
  for (int bar = 0; bar < kBarCount; ++bar) {
    if (id == kToggle[bar]) {
      event.Check(IsBarShown(bar));
      return true;
    }
  }
  switch (id) {
    case kCmdNumberedBackup: event.Check(gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mFlagBackup == 1); return true;
    case kCmdFourViews: {
      CChildFrame* child = GetActiveChild();
      CMorvexView* view = GetActiveView();
      const CvMDocObj* scene = view != nullptr && view->GetDocument() ? view->GetDocument()->GetDocObj() : nullptr;
      // Four views need an active view whose frame is not already a four-view one, and a scene
      // outside manga mode. A view without a scene does not block the command.
      event.Enable(view != nullptr && child != nullptr && !child->mFourViewFrame &&
                   (scene == nullptr || !scene->IsMangaMode()));
      return true;
    }
    case kCmdOneView: {
      CChildFrame* child = GetActiveChild();
      event.Enable(child != nullptr && child->mFourViewFrame);
      return true;
    }
    default:
      return false;
  }
}

bool CMainFrame::WheelZoom(wxMouseEvent& event) {
  auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
  // Wheel events from windows outside the frame and its document area, such as a floating tool
  // window, answer false and leave the view alone.
  if (window == nullptr || (window != this && !mMdiArea->IsDescendant(window) && window != mMdiArea)) return false;
  if (gAppState.mBodyWizardActive != 0) {
    // The wizard's preview zooms instead of a main view.
    CChildFrame* child = GetActiveChild();
    // While the wizard is active, a child without a body view zooms nothing; the wheel does not
    // fall through to the main view.
    if (child == nullptr || child->GetBodyView() == nullptr) return false;
    child->GetBodyView()->GetPreview()->OnMouseWheelZoom(static_cast<short>(event.GetWheelRotation()));
    return true;
  }
  CMorvexView* view = GetActiveView();
  if (view == nullptr) return false;
  view->OnMouseWheelZoom(static_cast<short>(event.GetWheelRotation()));
  return true;
}

void CMainFrame::OnMdiActivate(wxCommandEvent& event) {
  // Asks the area itself and not GetActiveChild, so a child of any class brings up the document
  // menu bar.
  ShowMenuFor(mMdiArea->GetActiveChild() != nullptr);
  event.Skip();
}

// ---- Close ----------------------------------------------------------------------

void CMainFrame::OnClose(wxCloseEvent& event) {
  auto* app = dynamic_cast<CMorvexApp*>(wxTheApp);
  // The documents are asked first; then the preferences and the bar state
  // are kept and the documents closed.
  if (event.CanVeto() && app != nullptr && !app->SaveAllModified()) {
    // Reached when SaveAllModified answers false. Nothing has been saved or closed by this handler
    // yet, so the window stays usable. A close that cannot be vetoed skips the question
    // altogether.
    event.Veto();
    return;
  }
  if (HasCapture()) ReleaseMouse();
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->Save();
  // Has to run while the tool bars still exist, thus before the skipped event leads to the frame's
  // destruction.
  SaveBarState();
  if (app != nullptr) app->CloseAllDocuments();
  // Skipping hands the event to the default close handler, which destroys the frame; without it
  // the window would stay open.
  event.Skip();
}

// A profile given by SetProfile takes precedence over the application's. It is borrowed: the
// destructor does not delete it, so it must outlive its use here, including SaveBarState at
// closing.
CvProfile& CMainFrame::Profile() { return mProfile != nullptr ? *mProfile : CvAppProfile(); }
