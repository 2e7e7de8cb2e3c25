#pragma once
// The main window: menus, the five tool bars, the status bar with its help
// texts and progress gauge, the MDI area with the document windows, the
// current tool with its shortcut letters, and the frame's own commands
// (tool-window visibility, one and four views, numbered save).

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/CCommandIds.h"
#include "core/CvImage.h"
#include "ui/CColorGrid.h"
#include "ui/CToolFrame.h"

class CMdiArea;
class CChildFrame;
class CMorvexView;
class CToolButton;
class CSegmentCombo;
class CvProfile;
class wxAuiToolBar;
class wxGauge;
class wxStaticText;
class wxKeyEvent;
class wxMenu;
struct CvKeyInput;

class CMainFrame : public wxFrame, public CToolFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  CMdiArea* GetMdiArea() const { return mMdiArea; }
  CChildFrame* GetActiveChild() const;
  CMorvexView* GetActiveView() const;

  // ---- Options and the current tool ---------------------------------------
  int GetOption() const { return mGridSnap; }
  void SetOption(int snap) { mGridSnap = snap; }
  // The current tool's command id (-1: none); the view's tool factory
  // reads it at every press.
  int GetCurrentTool() const { return mCurrentTool; }
  // Makes `tool` current; a soft-selection tool is also remembered as the
  // last soft-selection level. Answers the id.
  int SetCurrentTool(int tool);
  int GetSoftSelectTool() const { return mSoftSelectTool; }
  // A held view key (Space, X, S) went down or up: the views' press tool
  // changed without a tool change of the frame. The view that sees the
  // mouse next shows its camera in the camera windows again and clears
  // the mark.
  bool IsTempToolPending() const { return mTempToolPending; }
  void ClearTempTool() { mTempToolPending = false; }
  // After the eyedropper: the picked material (now the shared one) shows
  // in the swatch and in the palette's sliders.
  void ShowPickedMaterial();
  // A tool-palette button was pressed, released or given an alternative.
  void ActivateToolButton(CToolButton* button, int id) override;
  void SetPopupButton(CToolButton* button) override { mPopupButton = button; }
  void ForgetToolButton(CToolButton* button) override;
  CToolButton* GetActiveToolButton() const { return mActiveToolButton; }
  // Selects a tool from anywhere: its palette button switches to it and
  // shows pressed. Without a tool palette nothing happens.
  void SelectTool(int id);
  // The frame's key pre-filter: true when the key was a shortcut and is
  // consumed. Letters come from character events only.
  // `event`, when given, is the toolkit event, which keys that go on to
  // the view are forwarded as.
  bool HandleShortcutKey(const CvKeyInput& key, wxKeyEvent* event = nullptr);
  // The wheel over the document windows zooms the active view (the event
  // then goes on as usual). Answers whether it zoomed.
  bool WheelZoom(wxMouseEvent& event);
  // The 23 shortcut letters: the preference, or the defaults when the
  // stored table does not fit (it is then replaced by them).
  static std::string ShortcutLetters();
  static constexpr const char* kDefaultLetters = "vapnhirlcmzkdeytfgbowju";
  // Runs the shortcut-key dialog on the preferences (installed by the
  // dialog; without it Ctrl+Alt+S is consumed without effect).
  static inline std::function<void()> sShortcutDialog;

  // ---- Status bar ------------------------------------------------------------
  // Pane 0 shows `text` while status help is on, else an empty text.
  void SetStatusText(const wxString& text, int number = 0) override;
  // Pane 1 shows the document mode (0 standard, 1 symmetric, 2 manga,
  // 3 human body).
  void SetModeText(int mode);
  int GetDocMode() const { return mDocMode; }
  void ShowCommandHelp(int id) override;
  void ShowToolHelp();
  void ShowMenuItemHelp(int id);
  int GetLastHelpId() const { return mLastHelpId; }
  // Counts the status-bar redraws that help texts caused (for tests).
  int GetHelpRedrawCount() const { return mHelpRedraws; }
  // The progress gauge beside the status text.
  void ShowFrameProgress(double fraction);
  void HideFrameProgress();
  void ShowProgressBar(const wxString& text);
  wxGauge* GetProgressBar() const { return mProgress; }

  // ---- Tool windows and layouts ---------------------------------------------
  // Stores a tool window's shown flag by its show command (others ignored).
  void SetPaletteVisible(int command, bool shown);
  // The shown flag of a show command (-1 for an id that is none).
  int GetPaletteVisible(int command) const;
  void OnFourViews();
  void OnOneView();
  void OnGroupWideLinesView();
  // Set while the display-settings sheet is open.
  void SetViewSheetOpen(int open) { mViewSheetOpen = open; }
  int IsViewSheetOpen() const { return mViewSheetOpen; }

  // ---- Tool bars -------------------------------------------------------------
  enum Bar { kMainBar, kDisplayBar, kSharpBar, kBoneBar, kEditBar, kBarCount };
  static constexpr std::array<int, kBarCount> kBarIds = {128, 373, 371, 399, 407};
  // 0 on success, -1 when a bar could not be made.
  int CreateToolBars();
  wxAuiToolBar* GetToolBar(int bar) const { return mBars[bar]; }
  bool IsBarShown(int bar) const;
  void ShowControlBar(int bar, bool show);
  // The help id of the button at `position` of `bar` (0: none).
  static int BarHelpId(int bar, int position);
  // Status help for a mouse move at `point` (bar client coordinates).
  void ShowBarHelpAt(int bar, const wxPoint& point);
  CSegmentCombo* GetSegmentCombo() const { return mSegmentCombo; }
  // The bar layout and visibility under "ToolBarInfo"; a stored state that
  // does not fit the five bars is ignored and the first-start layout kept.
  void SaveBarState();
  bool LoadBarState();
  // The profile the bar state goes to (the application's by default).
  void SetProfile(CvProfile* profile) { mProfile = profile; }

  // ---- Buttons of the display, sharpness, bone and edit bars -----------------
  // (CMainFrameCmds.cpp) True when `id` is one of them: it ran, or was
  // ignored without an active main view.
  bool HandleBarCommand(int id);
  // True when `id` is one of them; its state is set on `event`.
  bool UpdateBarCommand(wxUpdateUIEvent& event);

  // ---- Colour and line-width menus (CMainFrameColors.cpp) --------------------
  // The three colour grids (0 material, 1 line colour, 2 background) and
  // the line-width menu (3).
  CGridMenu* GetColorMenu(int which) const;
  // Fills the four menus once.
  void BuildColorMenus();
  int IsColorMenusBuilt() const { return mColorMenusBuilt; }
  // Opens menu `which` at a screen point (built first when needed).
  void ShowColorMenu(int which, const wxPoint& screenPoint);
  // The colour, width and image commands of the menus; true when `id` is
  // one of them (it ran, or was ignored without an active main view).
  bool HandleColorCommand(int id);
  // The image file becomes the shared material's texture, or with
  // `transparent` its transparency map; a file that cannot be read is
  // reported and changes nothing.
  void ApplyTextureFile(const std::string& path, bool transparent);
  // A 51 x 51 thumbnail of the new-document background picture: 1 when
  // made.
  int LoadTextureThumb();
  // The background targets: the display-settings sheet's page and swatch
  // while it is open, the new-document page and its swatch while it is.
  void SetViewSheetTarget(wxWindow* page, wxWindow* button);
  void SetNewDocTarget(wxWindow* page, wxWindow* button);
  wxColour GetBackgroundColor() const { return mBackgroundColor; }
  void SetBackgroundColor(const wxColour& colour) { mBackgroundColor = colour; }
  wxColour GetMaterialColor() const { return mMaterialColor; }
  uint32_t GetHoverColor() const { return mHoverColor; }
  // The start background the new-document page edits: mode (0 colour,
  // 1 picture) and picture path; the thumbnail goes with them.
  void SetNewDocBackground(int mode, const std::string& path);
  int GetNewDocBgMode() const { return mNewDocBgMode; }
  const std::string& GetNewDocBgPath() const { return mNewDocBgPath; }
  const CvBitmap* GetNewDocBgThumb() const { return mNewDocBgThumb.get(); }
  const CvBitmap* GetMaterialThumb() const { return mMaterialThumb.get(); }
  // What the menus' dialogs answer; tests replace them. A colour chooser
  // opened on a colour (0x00BBGGRR), a texture file with its transparency
  // check, a picture file, the custom line width.
  static inline std::function<bool(uint32_t& colour)> sChooseColor;
  static inline std::function<bool(std::string& path, bool& transparent)> sChooseTexture;
  static inline std::function<bool(std::string& path)> sChoosePicture;
  static inline std::function<bool(int& width)> sAskLineWidth;

  // ---- The view's context menu (CMainFrameContext.cpp) -----------------------
  // Builds the menu once (start-up; a later call does nothing).
  void LoadViewContextMenu();
  wxMenu* GetViewContextMenu() const { return mViewContextMenu.get(); }
  // Opens the menu at a screen point, its items' states from the active
  // view; the colour menus are built first when they were not.
  void TrackViewContextMenu(const wxPoint& screenPoint);
  // Shows the menu instead of the toolkit (tests): the menu and the point
  // in the frame's client coordinates.
  static inline std::function<void(wxMenu& menu, const wxPoint& clientPoint)> sTrackContextMenu;

  // The menu bar shown with and without a document window.
  bool HasDocumentMenu() const { return mDocumentMenuShown; }

  // Visibility commands and their windows.
  static constexpr std::array<int, 9> kPaletteCommands = {kCmdToolWindow,    kCmdAngleWindow,    kCmdNumericWindow,
                                                          kCmdLightWindow,   kCmdKeyboardWindow, kCmdLayerWindow,
                                                          kCmdLibraryWindow, kCmdMorphWindow,    kCmdAnimWindow};

 private:
  void BuildMenus();
  void ShowMenuFor(bool document);
  void OnMenu(wxCommandEvent& event);
  bool HandleOwnCommand(int id);
  void OnUpdateUI(wxUpdateUIEvent& event);
  bool UpdateOwnCommand(wxUpdateUIEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnMenuHighlight(wxMenuEvent& event);
  void OnMenuClose(wxMenuEvent& event);
  void OnMdiActivate(wxCommandEvent& event);
  void TogglePalette(int command);
  wxWindow* PaletteWindow(int command) const;
  void AddBarControls();
  void PlaceHiddenBars();
  CvProfile& Profile();
  void InstallKeyFilter();
  void RemoveKeyFilter();
  void RedrawStatusNow();

  CMdiArea* mMdiArea = nullptr;
  wxAuiManager mAui;
  std::array<wxAuiToolBar*, kBarCount> mBars{};
  CToolButton* mPopupButton = nullptr;
  wxColour mMaterialColor{191, 191, 191};
  std::array<int, 9> mShown = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  int mViewSheetOpen = 0;
  wxStaticText* mSegmentLabel = nullptr;
  CSegmentCombo* mSegmentCombo = nullptr;
  wxStaticText* mDivisionLabel = nullptr;
  CToolButton* mActiveToolButton = nullptr;
  wxGauge* mProgress = nullptr;
  int mCurrentTool = -1;
  int mSoftSelectTool = kCmdToolRegionSmall;
  bool mTempToolPending = false;
  int mGridSnap = 0;
  int mDocMode = 0;
  int mLastHelpId = -1;
  int mHelpRedraws = 0;
  wxTimer mTimer;
  wxMenuBar* mFrameMenu = nullptr;
  wxMenuBar* mDocumentMenu = nullptr;
  bool mDocumentMenuShown = false;
  CvProfile* mProfile = nullptr;
  class CMainFrameKeyFilter* mKeyFilter = nullptr;  // owned
  // The colour and width menus and what they work on.
  void BackgroundByTarget(uint32_t colour, bool fromGrid);
  void PictureByTarget(const std::string& path);
  void MaterialColor(uint32_t colour);
  std::unique_ptr<CColorMenu> mMaterialMenu;
  std::unique_ptr<CColorMenu> mLineMenu;
  std::unique_ptr<CColorMenu> mBackgroundMenu;
  std::unique_ptr<CLineWidthMenu> mWidthMenu;
  std::unique_ptr<wxMenu> mViewContextMenu;
  int mColorMenusBuilt = 0;
  wxColour mBackgroundColor{255, 255, 255};
  uint32_t mHoverColor = 0;
  std::unique_ptr<CvBitmap> mMaterialThumb;
  wxWindow* mViewSheetPage = nullptr;
  wxWindow* mViewSheetBgButton = nullptr;
  int mNewDocBgOpen = 0;
  int mNewDocBgMode = 0;
  std::string mNewDocBgPath;
  std::unique_ptr<CvBitmap> mNewDocBgThumb;
  wxWindow* mNewDocBgPage = nullptr;
  wxWindow* mNewDocBgButton = nullptr;
};
