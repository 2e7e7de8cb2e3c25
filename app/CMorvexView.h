#pragma once
// The main 3D view of a document: owns one view object with its renderer,
// draws the scene, turns mouse and keyboard input into tools and runs every
// command through the command executor.
//
// Frames are drawn off-screen (an EGL framebuffer read back and shown as a
// bitmap) or, with the hard-view preference, straight into an OpenGL canvas
// that fills the drawing area. Every redraw of the view is Render.

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CvImage.h"
#include "core/CvMUtils.h"
#include "core/CvQImp.h"
#include "ui/CViewKeyHandler.h"

class CCmdUI;
class CChildFrame;
class CMorvexDoc;
class CViewTypeCombo;
class CvGLWindowSurface;
class CvMObject;
class CvQFile;
class CvQView;
class CvWxGLCanvas;
class wxDC;
class wxPrintout;
struct CvDisplaySettings;
struct CvLightSet;
class CvQTrack;
class CvQTrackDriver;
class CvToolViewHost;
class CvViewScene;
class wxMouseEvent;
class wxContextMenuEvent;
class wxMouseCaptureLostEvent;
class wxKeyEvent;

// The cel (manga-style) display record of a view: face style, line style
// and whether faces are drawn as the V4 files did (0/1).
struct CvCelSettings {
  int mFaceStyle = 0;
  int mLineStyle = 0;
  int mV4Faces = 0;
};

class CMorvexView : public wxWindow, public CViewKeyHandler {
 public:
  // Creates the window and its view object (the creation handler of the
  // view); `size` is the pane size a four-view frame gives it.
  CMorvexView(wxWindow* parent, CMorvexDoc* doc, const wxSize& size = wxDefaultSize);
  ~CMorvexView() override;

  CMorvexDoc* GetDocument() const { return mDocument; }
  CvQView* GetQView() const { return mQView.get(); }
  // The child frame that holds the view (directly or through its splitter).
  CChildFrame* GetParentFrame() const;

  // ---- Life cycle and frame drawing --------------------------------------
  // The pane header of the four-view layout: 30 pixels above the drawing
  // area (the bar itself is 28 high).
  static constexpr int kHeaderHeight = 30;
  static constexpr int kHeaderBarHeight = 28;
  int HeaderOffset() const;

  // First update: the select/move tool, this view active, the autosave
  // timer.
  void OnInitialUpdate();
  // Activation and deactivation by the child frame.
  void OnActivateView(bool activate, CMorvexView* activated = nullptr, CMorvexView* deactivated = nullptr);
  // Draws one complete frame. With a paint DC the frame goes there;
  // without one the view shows it itself. Answers whether the scene was
  // drawn (false when skipped, reused from the stored frame, or failed).
  bool Render(wxDC* dc = nullptr);
  // Shows the stored frame with the overlay segments (rubber bands) drawn
  // over it, without drawing the scene again when the camera is unchanged.
  void RedrawOverlay();
  // The context bracket around every change of the camera, lights or
  // display settings.
  bool BeginGL();
  void EndGL();
  void RedrawWithWaitCursor();
  // Frames the active pane of a four-view frame (teal) and the others
  // (white).
  void DrawActiveFrame();
  // The two inputs of the change test (four-view documents only).
  bool GetSplitRatios(double* x, double* y) const;
  bool GetSharedOrthoExtent(double* x, double* y);
  void FitToScene();
  void WriteViewBlock(CvQFile& stream);
  void ReadViewBlock(CvQFile& stream);
  // Replaces the view's background thumbnail and picture by copies of the
  // given ones; a null image does nothing.
  void SetBackgroundCopy(const CvBitmap* thumb, const CvImage* image);
  CViewTypeCombo* GetViewCombo() const { return mViewCombo; }
  wxWindow* GetHeaderBar() const { return mHeaderBar; }
  // The canvas of the hard-view path (null when drawing off-screen).
  CvWxGLCanvas* GetCanvas() const { return mCanvas; }
  // The frame as last shown (off-screen path), top row first.
  const wxBitmap& GetShownFrame() const { return mShownBitmap; }
  // The stored frame (without overlays) as bottom-up RGBA rows: the
  // read-back framebuffer, or on the hard-view path the frame texture.
  // False when no frame is stored.
  bool ReadStoredFrame(std::vector<uint8_t>& rgba, int& width, int& height);
  // Whether the view frames itself as the active pane.
  bool IsFramedActive() const { return mFramedActive; }

  // Printing: the printing framework's preview and print of this view.
  bool OnPreparePrinting();
  void OnFilePrint();
  void OnFilePrintPreview();
  // Draws the view at printer resolution into `dc`: the scene rendered in
  // tiles at the window size with the overlays of the active view, scaled
  // by printer pixels per inch over screen pixels per inch.
  void PrintTo(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi);
  // A printout of this view for the printing framework (the caller owns it).
  wxPrintout* CreatePrintout();

  // The view's set-up reset under its context: the camera fitted to
  // `target` when given, the lights reset, the cartoon look.
  void ResetViewSetup(CvMObject* target, bool resetLights, bool cartoonLook);
  // Renders the scene off-screen into a 70 x 70 picture with the overlays;
  // thinLines draws every line of non-zero width one pixel wide. False
  // when nothing could be rendered (a hard error is reported and cleared).
  bool RenderThumbnail(CvImage& out, bool thinLines);
  static constexpr int kThumbnailSize = 70;

  // Set while the application opens a file and while the main frame
  // re-creates a document's views for a switch between the one-view and
  // four-view layouts: views made then load no start picture.
  static inline int sNoStartPicture = 0;

  int mReferencePlane = 1;
  int mDisplayModeIndex = 4;
  int mProjectionDirty = 0;
  int mDrawingDisabled = 0;
  unsigned char mFirstActivation = 1;
  unsigned char mRenderBusy = 0;
  int mRenderErrorCount = 0;
  unsigned char mOverlayHidden = 0;
  CvRect mLastViewRect{0, 0, 0, 0};
  int mRepaintAll = 0;
  int mRepaintFromFrame = 0;
  int mForceTiles = 0;
  double mLastSplitRatios[2] = {0.5, 0.5};
  int mViewType = 1056;
  // Frames whose scene was drawn since the view was made (a partial repaint
  // or an overlay redraw does not count).
  int mFramesDrawn = 0;
  // Frames shown on screen (drawn or taken from the stored frame).
  int mFramesShown = 0;

  // ---- Camera, projection and display settings (pass-throughs) ----------
  void GetAngles(double* a, double* b, double* c) const;
  void SetAngles(double a, double b, double c);
  void SetGridVisible(bool on);
  void ScaleCamera(double factor);
  int GetLensAngle() const;
  void SetLensAngle(int degrees);
  void SetViewType(int type) { mViewType = type; }
  int GetViewType() const { return mViewType; }
  void SetScale(double s);
  double GetScale() const;
  void SetDistance(double d);
  double GetDistance() const;
  void SetTarget(const CvVec3& t);
  CvVec3 GetTarget() const;
  void PushViewHistory();
  void UndoView();
  void RedoView();
  void FitToObject(CvMObject* object);
  void SetViewModified(bool on);
  void ResetViewHistory();
  // Type 1050-1056 (or -1: keep the type); for 1056 with `preset` the
  // camera also goes back to preset 0.
  void ApplyViewType(int type, bool preset);
  void ForceProjectionKind(int kind);
  void SetDisplaySettings(const CvDisplaySettings& record, const int* background, CvImage* picture);
  void GetDisplaySettings(CvDisplaySettings* record, int* background, CvImage** picture) const;

  // ---- Display-settings services (CMorvexViewDisplay.cpp) ------------------
  // Removes the background picture from the view object and drops the
  // view's thumbnail of it.
  void ClearBackgroundPicture();
  // The scene's display caches are built again at the next frame.
  void ResetDisplayCaches();
  // Redraws for 120 ms (at most 120 times); answers redraws per 60 ms.
  double MeasureRedrawRate();
  // The view's thumbnail of its background picture (null without one).
  const CvBitmap* GetBackgroundThumb() const { return mBackgroundThumb; }

  // ---- Line attributes, background and small view services ---------------
  // (CMorvexViewLines.cpp) The selected objects' lines, or else the selected
  // lines, take the width; with nothing selected it becomes the width of
  // new lines. Undo point and redraw; answers the error state.
  int ApplyLineWidth(int width);
  // The same for the colour (0x00BBGGRR); the colour of new lines follows
  // in every case.
  int ApplyLineColor(CvColorRef colour);
  void SetBackgroundColor(CvColorRef colour);
  // Reads a picture file into the view's background copy and thumbnail
  // (the view object is not changed): 1 when read, else 0 with nothing
  // changed.
  int LoadBackgroundPicture(const std::string& path);
  // The copy goes to the view object, shown over white.
  void ApplyBackgroundPicture();
  // Drops the view's thumbnail and copy; the view object keeps its picture.
  void DropBackgroundCopy();
  // The view's background copy (empty without one).
  const CvImage& GetBackgroundImage() const { return mBackgroundImage; }
  // The numeric window's unit box and the unit label of the dialogs follow
  // the scene's length unit; answers the label's length plus 1.
  int SyncUnitLabel();
  // The mouse lies over the numeric input window.
  bool IsCursorOverNumInput() const;
  // The kept tool that typed points go to while the mouse is over the
  // numeric window (null: none; the window then refreshes live values).
  CvQTrack* NumInputTarget();
  // A typed point for the polyline tool (command kCmdNumericApply with the polyline
  // current): 2 when the polyline was finished, else 0.
  int ApplyNumericPoint(const double* record);
  bool GetSceneMode() const;
  void LoadMangaOutline();
  void EndDraftRedraw();
  // Takes the four-view pane header off a window point: false when the
  // point lies on the header.
  bool ExcludeHeader(int* x, int* y);
  void ExchangeOverlayList(CMorvexView* other);
  void SetOverlayMode(int mode);
  int GetOverlayMode() const;
  // The size of the background swatch button of the display settings
  // (0 before its page opened); thumbnails are made at that size.
  static inline int sBgSwatchWidth = 0;
  static inline int sBgSwatchHeight = 0;

  // ---- Mouse input and the tool factory ----------------------------------
  // (CMorvexViewMouse.cpp) The buttons, moves and the tool of a press go
  // through the view's tool driver; the view is its host.
  void BindMouseInput();
  CvQTrackDriver* GetToolDriver();
  // The view, its document and the main frame as the driver sees them.
  CvToolViewHost* GetToolHost() { return mToolHost.get(); }
  void StartTool(int x, int y);
  void FinishTool(int x, int y);
  bool IsToolRefused(int tool) const;
  int ToolForHeldKeys(int tool);
  void ApplySoftSelectionRange(CvQTrack* tool);
  // Ends the kept multi-click tools (before a command, on a cancelling key).
  void EndKeptTools();
  void OnMouseButton(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  std::shared_ptr<CvToolViewHost> mToolHost;
  std::shared_ptr<CvQTrackDriver> mToolDriver;
  long mMoveClockOffset = 0;  // the system's event clock to the tick clock
  bool mMoveClockSet = false;

  // ---- Keyboard (CMorvexViewKeys.cpp) --------------------------------------
  void BindKeys();
  void OnViewKeyDown(wxKeyEvent& event);
  // A key of the view's own with the modifiers held; true when it was taken.
  bool HandleViewKey(short virtualKey, bool shift, bool ctrl, bool alt);

  // The keys the main frame hands on directly.
  bool IsTrackingMouse() const override;
  void RefreshHover() override;
  void ShowAxisView(int kind) override;
  void SetLineSharpnessByDigit(char digit) override;
  void OnViewKeyUp(wxKeyEvent& event);
  // A key release of the view's own: Ctrl for the paint bucket, Alt.
  void HandleViewKeyUp(short virtualKey);

  // ---- Hover feedback (CMorvexViewHover.cpp) -------------------------------
  // Cursor, status help and numeric readout for the mouse at a window
  // point of the drawing area (render scaling is applied here) and at a
  // point already in render pixels.
  void HoverAt(int x, int y);
  void HoverAtPoint(int32_t point);
  // The outline of the element the current tool would act on.
  void UpdatePreHighlight(int32_t point);
  void DrawPreHighlight();
  // The follow tool's line between a vertex and its mirror partner.
  void HighlightMirrorPick(int32_t point);
  void EraseMirrorHighlight();
  // The rubber bands of the kept multi-click tools after the mouse.
  void TrackManipulator(int32_t point);
  void TrackPolylineRubber(int32_t point);
  void OnMouseEnterView();
  void OnMouseLeaveView();
  // The last mouse point of the drawing area (window pixels).
  void GetLastMousePoint(int* x, int* y) const;
  // Shows the stored frame again with the held outlines, without drawing
  // the scene.
  void RedrawHeldOverlay();

  int mHoverCursor = 0;
  // The last status help the hover showed (a string id; 0 the tool's own).
  int mHoverHelp = 0;
  const void* mPreHighlight = nullptr;
  int mPreHighlightCount = 0;
  CvVec3 mPreHighlightPoints[4]{};
  uint8_t mMirrorShown = 0;
  CvVec3 mMirrorSegment[2]{};
  const void* mMirrorPick = nullptr;
  uint8_t mHoverPointChanged = 0;
  CvVec3 mHoverPoint{};

  // ---- Camera and projection (CMorvexViewCamera.cpp) ----------------------
  void ApplyProjection(int kind);
  void RestoreProjection();
  void SyncReferencePlane();
  static void GetDefaultDisplaySettings(CvDisplaySettings* record, int* background);
  void GetLights(CvLightSet* out) const;
  // The lights of a set under the context bracket.
  void SetLights(const CvLightSet& lights);
  void SetCelSettings(const CvCelSettings& record);
  void GetCelSettings(CvCelSettings* record) const;
  // Reference mode 10 (axis plane) or 12 (screen plane); -1 applies the
  // current one again. mReferencePlane follows.
  void SetReferenceMode(int mode);
  // The main frame's mode pane: 1 symmetric, 2 manga, 0 standard.
  void ShowModeText();
  // Projection radios of the camera-angle window (1600-1603).
  void SetProjection(int kind);
  // The camera-angle window's record: three angles, then the projection
  // request (1603.1 parallel, 0.1 the remembered one).
  void ApplyCameraFromPalette(const double record[4]);
  void ChangeScale(double scale);
  void SetLensAngleAndRedraw(const int* degrees);
  // The light window's record of fourteen values.
  void ApplyLightPalette(const double record[14]);
  void ResetLights();
  // The light-indicator option (1 draws the light directions).
  void SetViewOption(const int* option);
  // The camera-angle and light windows from this view.
  void UpdatePalettes();
  // Back from manga mode to the symmetric (flag set) or standard scene;
  // `code` gets 5 or 6. Stops with the error state set on a scene error.
  void LeaveMangaMode(bool symmetric, int* code);
  // The orbit of a manga-mode scene: the merged manga mesh is swapped in,
  // paired and rebuilt in 3D, and the camera turns about the centre of what
  // the view shows; the end drops it and puts the target back.
  void BeginMangaOrbit();
  void EndMangaOrbit();
  // After such an orbit: seen from the front in parallel projection.
  void ResetMangaView();
  // Command kCmdViewSize: the work-area size dialog for this view.
  void OnViewSize();
  void ResizeForView(int width, int height);
  // Command kCmdNewWindow: another window on the document with this view's
  // camera and settings.
  void OnWindowNew();

  // ---- Numeric input window (CMorvexViewNumeric.cpp) ----------------------
  // Asks the window for a refresh (when it is shown).
  void RequestNumericRefresh();
  // When the window asked for them, the scene's numeric values go there.
  void RefreshNumericWindow();

  // ---- Autosave and file properties (CMorvexDocAutosave.cpp) ---------------
  // Starts the view's autosave timer (every 2000 ms) once.
  void StartAutoSaveTimer();
  // One tick of the document's autosave (nothing without a view object).
  void OnAutoSaveTimer();
  // The additional-information dialog over the values: true on OK (the
  // values written back, the picture again a 70 x 70 image; bottom row
  // first, as pictures are).
  bool EditThumbInfo(std::string& title, std::string& description, CvImage& picture, bool& compress,
                     bool fileMode, bool animCaption);
  // Edits and rewrites the information of a package file: false when the
  // file holds none.
  bool EditFileProperties(const char* path);
  void OnFileProperties();          // kCmdFileProperties
  void OnBatchFileProperties();     // kCmdBatchFileProperties
  void OnEditDocumentProperties();  // kCmdDocumentProperties

  // ---- View picture output (CMorvexViewPicture.cpp) ------------------------
  // Command kCmdCopyImage: the view's picture onto the system clipboard.
  bool CopyImageToClipboard();
  // With a thumbnail: a 70 x 70 picture into it (bottom row first), no
  // dialog. Otherwise the BMP (gif false) or GIF export with its dialogs.
  bool ExportViewImage(CvImage* thumbnail, bool gif, bool thinLines);
  // Command kCmdExportViewJpeg: the JPEG export.
  void OnExportJpeg();
  // Renders the scene off-screen at width x height (tiled when larger than
  // the window) with the overlay pass and without the header: bottom row
  // first. False (nothing in `out`) when no picture could be made; a hard
  // error stays in the error state for the caller.
  bool RenderPicture(int width, int height, bool thinLines, CvImage& out);
  // The picture size of the view: the drawing area without the header.
  wxSize PictureSize() const;
  std::unique_ptr<wxTimer> mAutoSaveTimer;
  // Set while a picture renders.
  int mDragging = 0;

  // ---- Library drops, return to the saved state, texture application ------
  // (CMorvexViewDrop.cpp) The file of the library window's drop record
  // placed into the scene, applied to the figure under the pointer, or
  // used as a texture or the background picture: true when handled.
  bool DropLibraryItem();
  // (CMorvexDocRevert.cpp) Command kCmdRevertToSaved: asks, then RevertToSaved.
  void OnRevertToSaved();
  // The scene's objects replaced by those of the document's file.
  void RevertToSaved();
  // (CMorvexViewTexApply.cpp) The current material with its texture given
  // to the selection. Type 0 asks whether to swap textures or project;
  // type 2 projects the part of the texture between the corners (u, v, 0)
  // first and second; type 1 does nothing.
  void ApplyTexture(int type, const double* first, const double* second);

  // ---- Command executor and command routing --------------------------------
  // Runs one command inside the undo and error bracket (app/CMorvexViewCmd*).
  // `arg`: the path of an import or export, the numeric record of kCmdNumericApply, a
  // pointer to the unit code of kCmdLengthUnit or to the button id of 10716.
  void ExecuteCommand(unsigned id, void* arg = nullptr);
  // Routing from the main frame: true when the view handles `id`.
  bool OnCommand(int id);
  // The file dialog of an import or export command, then the executor with
  // the chosen path (CMorvexViewFile.cpp); false for any other id.
  bool OnFileCommand(int id);
  // Update rule of `ui`'s command: true when the view decided the item's
  // state (app/CMorvexViewRoute.cpp).
  bool OnUpdateCommand(CCmdUI& ui);
  // Wheel zoom forwarded by the frame windows.
  void OnMouseWheelZoom(short delta);
  // Ends the view's tools; id >= 1 also becomes the reference plane
  // (kCmdPlaneBottom bottom, kCmdPlaneRight right, kCmdPlaneLeft left, anything else screen).
  void SetReferencePlaneCommand(int id);
  void EnsureProjection(int kind, bool render);
  static void MakeActiveView(CMorvexView* view);
  void MarkNonAnimView(int flag);
  // The align window (command kCmdAlign).
  void OnAlign();
  // Remembered starting values of this view's dialogs.
  int mLastSharpEdgeAngle = 1;
  int mLastSubdivisions = 5;
  int mLastOptimizeValue = 1;
  int mLastLatheSegments = 3;
  int mLastSharpRatePercent = 50;
  int mNonAnimView = 0;
  // Camera keys set the camera with the active view window's surface taken,
  // so the projection they set up goes to a context on that window; with no
  // active view, or one drawn off-screen, they go without one.
  static void InstallCameraKeySurface(bool on);

 private:
  friend class CMorvexViewCanvas;

  CvGLWindowSurface* Surface() const;
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  // The paint of either path: the clip box against the drawing area
  // decides whether the stored frame is enough.
  void PaintWith(wxDC& dc, const wxRect& clipBox);
  void PaintCanvas(wxDC& dc);
  // Off-screen path: the stored frame with the overlays into the shown
  // bitmap.
  bool ComposeShown(bool lightIndicators);
  // Hard-view path: the stored frame kept in a texture of the window's
  // context, and drawn back.
  void DrawActiveFrameGl(int width, int height);
  // Sets up the tiled target of rect and, when `ready` then allows, draws
  // the scene into it, with one-pixel lines when asked. The context is
  // current.
  void RenderTiles(CvViewScene* scene, const CvRect& rect, bool thinLines, bool (*ready)(CvQView&));
  // The tiled target's pixels copied into out with the overlays over them
  // (and the light indicators when asked); false when there is no memory
  // for the copy.
  bool TakeTiledPicture(CvViewScene* scene, const CvImage& tiles, bool lightIndicators, CvImage& out);
  // Marks the view object hovered or not and draws the bones again.
  void SetHoveredAndRedraw(bool hovered);
  void DrawFrameBorder(wxDC& dc);
  void CreateHeader();
  void LoadStartPicture();
  void LayoutChildren();
  void OnDestroyView();

  CMorvexDoc* mDocument;
  std::unique_ptr<CvQView> mQView;
  CvBitmap* mBackgroundThumb = nullptr;
  CvImage mBackgroundImage;
  CvWxGLCanvas* mCanvas = nullptr;
  wxWindow* mHeaderBar = nullptr;
  CViewTypeCombo* mViewCombo = nullptr;
  wxBitmap mShownBitmap;
  bool mFramedActive = false;
  bool mShowStoredOnly = false;  // the next paint shows the shown bitmap only
  bool mHasFrame = false;      // a frame was drawn into the current target
  bool mGLTaken = false;       // BeginGL made the context current
  CvVec3 mSavedOrbitTarget{};  // the camera target before a manga orbit
  CvStoredFrame mStoredFrame;  // hard-view path: the stored frame, kept by the renderer
};
