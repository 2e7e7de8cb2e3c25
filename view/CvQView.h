// CvQView: the view and camera object.
//
// One view per pane of the main view, one in the body wizard's preview; the
// main view's view also draws still pictures and movie frames into an
// off-screen target of the output size. The view owns its renderer, its
// rendering context, the camera (target, three angles, distance, scale,
// projection kind), the lights, the background colour and picture, the
// overlay segment lists, the transparent-face queue, tiled rendering and a
// ten-entry view history.
//
// Files: CvQView.cpp (construction, plain state, display state, overlay and
// face lists), CvQViewCam.cpp (camera, projections, presets, reference
// plane, history, fit, zoom, pan), CvQViewDraw.cpp (contexts, frames, lights,
// contours, background picture, overlay pass), CvQViewPick.cpp (screen
// mapping and rays), CvQViewRec.cpp (view block, camera record, background
// picture reference).
//
// The camera is a CvCamera value (core/CvCamera.h, which says its
// conventions); the view hands it out through Camera() and CvCameraHolder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/CvArray.h"
#include "core/CvCamera.h"
#include "core/CvImage.h"
#include "core/CvMUtils.h"
#include "core/CvObjectView.h"
#include "core/CvQImp.h"
#include "core/CvViewScene.h"

class CvMShader;
class CvOverlayRaster;
class CvMObject;
class CvMVertex;
class CvMLine;
class CvMFace;
class CvRegion;
class CvQFile;
class CvGLContext;
class CvGLWindowSurface;

// View direction types of the main view's panes.
enum : int {
  kCvViewTypeFront = 1050,
  kCvViewTypeLeft = 1051,
  kCvViewTypeRight = 1052,
  kCvViewTypeBack = 1053,
  kCvViewTypeTop = 1054,
  kCvViewTypeBottom = 1055,
  kCvViewTypePerspective = 1056,
};

// One entry of the view history.
struct CvViewHistoryEntry {
  uint8_t mEmpty = 1;
  int mProjectionKind = 0;
  int mSavedProjectionKind = 0;
  CvVec3 mTarget{};
  double mAngles[3] = {0, 0, 0};
  double mDistance = 0.0;
  double mScale = 0.0;
  double mDepthRange = 0.0;
  int mReferenceAxis = 0;
  int mSavedReferenceAxis = 0;
  int mReferenceMode = 0;
};

// The display settings a new view starts with.
struct CvDisplaySettings {
  int mDisplayMode = 2;
  int mGridShown = 1;
  int mContourShown = 0;
  int mContourDirection = 0;
  int mContourInterval = 5;
  int mSurfaceShown = 1;
  int mTextureMode = 1;
  int mFrontFacesOnly = 0;
  int mRenderScale = 0;
  int mSpare = 0;
};

class CvQView final : public CvObjectView, public CvCameraHolder {
 public:
  // Renderer kind 0 is the OpenGL renderer; any other kind is an internal
  // consistency failure. When the renderer cannot make a context the view
  // is left without context, lists and override material: HasContext()
  // answers false and the owner must not draw with it.
  CvQView(CvGLWindowSurface* surface, const CvRect& clientRect, int rendererKind);
  // Builds a view on a renderer made by the caller (tests pass recording
  // renderers); the view owns it.
  CvQView(CvGLWindowSurface* surface, const CvRect& clientRect, CvQImp* renderer);
  ~CvQView() override;
  CvQView(const CvQView&) = delete;
  CvQView& operator=(const CvQView&) = delete;

  bool HasContext() const { return mContextMade; }
  CvQImp* GetRenderer() override { return mImp; }
  // Draws through `renderer` from now on (the view owns it; the one before
  // is deleted). Renderers hold no state, so the view's contexts, frames and
  // caches stay as they are (tests put a recording renderer in this way).
  void SetRenderer(CvQImp* renderer);
  // The display card switches the program installed (the built-in set until
  // then): the projection reads them, and the renderer keeps them for its
  // texture uploads, a renderer put in later too.
  void SetCardSwitches(const CvCardSwitches* switches) { mImp->SetCardSwitches(switches); }
  const CvCardSwitches& CardSwitches() const { return *mImp->GetCardSwitches(); }

  // ---- Camera (CvQViewCam.cpp) ------------------------------------------
  const CvCamera& Camera() const override { return mCamera; }
  // Puts the camera in as it is (no rendering context is touched).
  void SetCamera(const CvCamera& camera);
  // Puts the camera in with its projection set up in the view's context,
  // made current on the surface sCameraSurface answers (the window's, or
  // none) around the change and released after it (camera keys of an
  // animation apply their camera this way).
  void TakeCamera(const CvCamera& camera) override;
  // Installed by the main view while its window shows.
  static inline CvGLWindowSurface* (*sCameraSurface)(CvQView* view) = nullptr;
  void SetTarget(const CvVec3& target);
  CvVec3 GetTarget() const { return mCamera.mTarget; }
  void SetAngles(double a, double b, double c);
  void GetAngles(double* a, double* b, double* c) const;
  void SetDistance(double d) { mCamera.mDistance = d; }
  double GetDistance() const { return mCamera.mDistance; }
  void SetScale(double s);
  void SetScaleOnly(double s) { mCamera.mScale = s; }
  double GetScale() const { return mCamera.mScale; }
  void SetSpareValue(double v);
  double GetSpareValue() const { return mSpareValue; }
  void SetDepthRange(double d) { mCamera.mDepthRange = d; }
  double GetDepthRange() const { return mCamera.mDepthRange; }
  void SetProjectionKind(int kind, bool apply);
  void SetProjectionKindRaw(int kind) { mCamera.mProjectionKind = kind; }
  void GetProjectionKind(int* out) const { *out = mCamera.mProjectionKind; }
  int GetProjectionKind() const override { return mCamera.mProjectionKind; }
  void SaveProjectionKind() { mSavedProjectionKind = mCamera.mProjectionKind; }
  void ForgetProjectionKind() { mSavedProjectionKind = 0; }
  bool RestoreProjectionKind(bool apply);
  void SetLensAngle(int degrees, bool apply);
  int GetLensAngle() const { return mCamera.mLensAngle; }
  double GetLensFactor() const;
  // Size factor of a projection kind; 0 for a kind outside 1600-1603.
  double SizeFactor(int kind) const;
  void SetMirrored(bool on) { mCamera.mMirrored = on ? 1 : 0; }
  bool IsMirrored() const override { return mCamera.mMirrored != 0; }
  // Set while an orbit of a manga-mode scene runs (the merged manga mesh is
  // swapped in for that time).
  void SetMangaOrbitFlag(bool on) { mMangaOrbit = on ? 1 : 0; }
  bool IsMangaOrbit() const { return mMangaOrbit != 0; }
  void SetReferenceAxis(int axis) { mReferenceAxis = axis; }
  void SetReferenceMode(int mode) { mReferenceMode = mode; }
  int GetReferenceAxis() const override;
  int GetReferenceMode() const override;
  void SaveReferencePlane();
  void ForgetReferencePlane();
  bool RestoreReferencePlane();
  void SnapReferencePlaneToView();
  int GetAxisView() const override;
  void UpdateAxisViewFlag();
  bool IsAxisView() const { return mAxisView != 0; }
  void ApplyPreset(int preset);
  // Applies a pane's view direction type 1050-1056 (angles, reference plane,
  // projection kind); for 1056 `reset` also applies preset 0 and axis 2.
  void ApplyViewType(int type, bool reset);
  void CopyCameraTo(CvQView* other) const;
  const CvMatrix& GetViewMatrix() override;
  const CvMatrix& GetInverseViewMatrix() override;
  void SetupProjection(const CvRect& rect, bool apply, int column, int row, bool tiled);
  void Invalidate() override;
  void SetFitPending(bool on) { mFitPending = on ? 1 : 0; }
  bool IsFitPending() const { return mFitPending != 0; }
  void SetViewModified(bool on) { mCameraChanged = on ? 1 : 0; }
  bool IsViewModified() const { return mCameraChanged != 0; }
  void SetFixedOrthoExtent(double x, double y, bool on);
  void DefaultOrthoExtent(const CvRect& rect, double* x, double* y) const;
  void RotateBy(double da, double db, double dc);
  void ScaleCamera(double f);
  void CentreOnSelection(CvViewScene* scene);
  // Fits the camera to an object: its world box.
  void FitToObject(CvMObject* object);
  void FitToBox(const CvBox& worldBox);
  void ZoomToRect(CvViewScene* scene, double px, double py, const double* q, bool zoomIn);
  void PanByDrag(double ax, double ay, double bx, double by);
  bool LookAlongNormal(int mode, CvViewScene* scene);
  void GetViewDirection(CvVec3* out);
  void GetCameraTransform(CvMatrix* inOut);
  void SetCameraFromTransform(const CvMatrix& m);
  void ResetHistory();
  void StoreHistoryEntry(int i);
  void LoadHistoryEntry(int i);
  void PushHistory();
  void UndoView();
  void RedoView();
  bool CanUndoView() const;
  bool CanRedoView() const;
  const CvViewHistoryEntry& HistoryEntry(int i) const { return mHistory[i]; }
  int HistoryNewest() const { return mHistoryNewest; }
  int HistoryOldest() const { return mHistoryOldest; }
  int HistoryCurrent() const { return mHistoryCurrent; }

  // Plain values kept for callers.
  void SetCallerTag(int v) { mCallerTag = v; }
  int GetCallerTag() const { return mCallerTag; }
  void ClearAuxFlag() { mAuxFlag = 0; }
  void SetTargetMovedFlag(bool on) { mTargetMoved = on ? 1 : 0; }
  bool GetTargetMovedFlag() const override { return mTargetMoved != 0; }
  void SetDrawsVertexDots(bool on) override { mDrawVertexDots = on ? 1 : 0; }
  bool DrawsVertexDots() const override { return mDrawVertexDots != 0; }
  void SetAuxByte3(uint8_t v) { mAuxByte3 = v; }
  uint8_t GetAuxByte3() const { return mAuxByte3; }
  void SetAuxPair(int a, int b) {
    mAuxPair[0] = a;
    mAuxPair[1] = b;
  }
  void GetAuxPair(int* a, int* b) const {
    *a = mAuxPair[0];
    *b = mAuxPair[1];
  }

  // ---- Display state (CvQView.cpp) --------------------------------------
  int GetDisplayMode() const override { return mDisplayMode; }
  void SetDisplayMode(int mode);
  void ApplyRenderMode();
  int GetRenderOption() const { return mRenderOption; }
  void SetRenderOption(int option);
  bool IsSurfaceOrMangaMode() const { return mDisplayMode == 3 || mDisplayMode == 6; }
  bool IsGridVisible() const override { return mGridShown != 0; }
  void SetGridVisible(bool on) { mGridShown = on ? 1 : 0; }
  void GetBackgroundColour(int* r, int* g, int* b) const;
  void SetBackgroundColour(int r, int g, int b);
  void SetFrontFacesOnly(bool on) { mFrontFacesOnly = on ? 1 : 0; }
  bool IsFrontFacesOnly() const { return mFrontFacesOnly != 0; }
  void ApplyCullMode(bool reversed) override;
  void SetTextureMode(int mode) { mTextureMode = mode; }
  int GetTextureMode() const override { return mTextureMode; }
  void SetRenderScale(int s) { mRenderScale = s; }
  int GetRenderScale() override { return mRenderScale; }
  void SetThinLines(int on) { mThinLines = on; }
  int GetThinLines() const { return mThinLines; }
  void SetLineWidthFactor(double f) { mLineWidthFactor = f; }
  double GetLineWidthFactor() const { return mLineWidthFactor; }
  // Set at the start of every frame (RenderTimed): the render scale unless
  // lines stay thin, times the line-width factor.
  void SetLineWidthScale(double scale) { mLineWidthScale = scale; }
  double GetLineWidthScale() const override { return mLineWidthScale; }
  void SetAllLinesThin(int on) { mAllLinesThin = on; }
  int GetAllLinesThin() const override { return mAllLinesThin; }
  void SetUniformLineWidthOn(bool on) { mUniformLineWidthOn = on ? 1 : 0; }
  bool UsesUniformLineWidth() const override { return mUniformLineWidthOn != 0; }
  void SetUniformLineWidth(int w) { mUniformLineWidth = w; }
  int GetUniformLineWidth() const override { return mUniformLineWidth; }
  void SetUniformLineColourOn(bool on) { mUniformLineColourOn = on ? 1 : 0; }
  bool UsesUniformLineColour() const override { return mUniformLineColourOn != 0; }
  void SetUniformLineColour(uint32_t colorRef) { mUniformLineColour = colorRef; }
  uint32_t GetUniformLineColour() const override { return mUniformLineColour; }
  void SetUseOverrideColour(bool on) { mOverrideFacesOn = on ? 1 : 0; }
  bool UsesOverrideColour() const { return mOverrideFacesOn != 0; }
  uint32_t GetOverrideColour() const { return mOverrideColour; }
  void SetOverrideColour(uint32_t colorRef);
  CvMShader* GetOverrideMaterial() { return mOverrideMaterial; }
  CvMShader* OverrideMaterial() override;
  void SetContourShown(int on) { mContourShown = on; }
  int IsContourShown() const override { return mContourShown; }
  void SetContourDirection(int d) { mContourDirection = d; }
  int GetContourDirection() const { return mContourDirection; }
  void SetContourInterval(int n) { mContourInterval = n; }
  int GetContourInterval() const { return mContourInterval; }
  CvVec3 GetContourColour() const override { return mContourColour; }
  void SetContourColourFromGrid(CvViewScene* scene);
  double ContourSpacing(CvViewScene* scene);
  void ContourAxis(CvViewScene* scene, CvVec3* start, CvVec3* end);
  void SetSurfaceShown(bool on) { mSurfaceShown = on ? 1 : 0; }
  bool IsSurfaceShown() const override { return mSurfaceShown != 0; }
  void SetCartoonLightDir(const CvVec3& d) override { mCartoonLightDir = d; }
  CvVec3 GetCartoonLightDir() const override { return mCartoonLightDir; }
  double GetAppliedAmbient() const override { return mAppliedAmbient; }
  void GetAppliedIntensities(double* a, double* b) const override {
    *a = mAppliedIntensity[0];
    *b = mAppliedIntensity[1];
  }
  bool IsHovered() const { return mHovered != 0; }
  void SetHovered(bool on) { mHovered = on ? 1 : 0; }
  void SetBoneDisplayMode(int mode) { mBoneDisplayMode = mode; }
  int GetBoneDisplayMode() const override { return mBoneDisplayMode; }
  // The body-generator stage the wizard shows in this view (0 outside it).
  int GetBodyStage() const { return mBodyStage; }
  void SetBodyStage(int stage) { mBodyStage = stage; }
  int GetWizardStep() const override { return mBodyStage; }
  void SetShowCurrentObject(bool on) { mShowCurrentObject = on ? 1 : 0; }
  bool GetShowCurrentObject() const override { return mShowCurrentObject != 0; }
  void SetTopBar(bool on) { mTopBar = on ? 1 : 0; }
  bool HasTopBar() const { return mTopBar != 0; }
  void AddTopBarOffset(int* x, int* y) const;
  void SetViewTypeIndex(int i) { mViewTypeIndex = i; }
  int GetViewTypeIndex() const { return mViewTypeIndex; }
  void SetKeepOverlay(bool on) { mKeepOverlay = on ? 1 : 0; }
  static void GetDefaultDisplaySettings(CvDisplaySettings* record, int* background, int* further);
  void CopyDisplaySettingsTo(CvQView* other) const;
  // With an object: preset 0 and a fit to it (the box form takes its world
  // box).
  void ResetViewSetup(CvMObject* object, bool resetLights, bool cartoonLook);
  void ResetViewSetupToBox(const CvBox* objectBox, bool resetLights, bool cartoonLook);
  bool IsSlowRedraw() const override;
  // The program-wide values every view draws by, read through the pointers
  // their owner hands over once (a view without them reads 0): the
  // processor speed factor measured at start-up, by which the segments of a
  // drag overlay past its budget are sampled (OverlayDragThinning), and the
  // camera-drag flag, raised while a camera tool or window drags the camera:
  // frames drawn meanwhile are not timed, and a slow last frame makes the
  // objects draw the quick way.
  void ShareProgramState(const int* speedFactor, const uint8_t* cameraDragging) {
    mSpeedFactor = speedFactor;
    mCameraDragging = cameraDragging;
  }
  // Set while the right button is down as a modifier of the tool the mouse
  // drives in this view (the tool driver keeps it): the tools then move
  // along the reference plane's normal, as with Alt.
  void SetRightDrag(bool on) { mRightDrag = on ? 1 : 0; }
  bool IsRightDrag() const { return mRightDrag != 0; }
  double GetPixelSize() const override { return mPixelSize; }
  int GetLastFrameMs() const { return mLastFrameMs; }

  // ---- Lights (CvQViewDraw.cpp) -----------------------------------------
  void SetLights(const double* angleA, const double* angleB, const CvVec3& values, const double colours[2][3],
                 int fixedToGrid, bool apply);
  void ApplyLights() { SetLights(nullptr, nullptr, CvVec3{}, nullptr, 0, true); }
  void GetLights(CvLightSet* out) const override;
  static void GetDefaultLights(CvLightSet* out);
  void LightDirection(double a, double b, double c, CvVec3* out);

  // ---- Overlays, markers and the face queue (CvQView.cpp) ---------------
  int GetOverlayMode() const override { return mOverlayMode; }
  void SetOverlayModeAndClear(int mode);
  void SetOverlayMode(int mode) { mOverlayMode = mode; }
  CvArray<CvOverlaySegment>* GetOverlayList() { return mOverlay; }
  bool HasPreviousOverlay() const;
  void SwapOverlayLists();
  void ClearOverlayList();
  void ExchangeOverlayList(CvQView* other);
  void AddOverlaySegment(const CvVec3& a, const CvVec3& b, int kind);
  // Held segments (the main view's hover outlines): drawn over every frame
  // shown, after the overlay pass, until taken away. Toggling a segment
  // equal to a held one takes it away, as a second XOR stroke erases the
  // first.
  void ToggleHeldSegment(const CvVec3& a, const CvVec3& b, int kind);
  void ClearHeldSegments() { mHeldOverlay.clear(); }
  const std::vector<CvOverlaySegment>& GetHeldSegments() const { return mHeldOverlay; }
  void SetOverlayDivisor(int q) { mOverlayDivisor = q; }
  int GetOverlayDivisor() const { return mOverlayDivisor; }
  // Rubber bands drawn as XOR strokes (always on in the program; off, the
  // tools redraw their marks instead).
  void SetXorDrawing(bool on) { mXorDrawing = on ? 1 : 0; }
  bool UsesXorDrawing() const { return mXorDrawing != 0; }
  void DrawMarker(const CvVec3& p, int size) override;
  void SetMarkerColour(float r, float g, float b) override;
  void GetMarkerColour(float* r, float* g, float* b) const override;
  void DrawSecondaryMarker(const CvVec3& p) override;
  void SetSecondaryMarkerColour(double r, double g, double b) override;
  void GetSecondaryMarkerColour(int out[3]) const;
  int GetMarkerSize() const { return mSecondaryMarkerSize; }
  void ClearFaceQueue(bool force) override;
  void QueueTransparentFace(void* object, void* face, int value, double depth) override;
  CvArray<CvFaceQueueEntry>* GetFaceQueue() override { return mFaceQueue; }
  void ReleaseRendererState();

  // ---- Records (CvQViewRec.cpp) -------------------------------------------
  void WriteViewBlock(CvQFile& stream);
  void ReadViewBlock(CvQFile& stream);
  // The reference kind (0 none, 1 a name in the document's folder, 3 a full
  // path) and the size of its record.
  int BackgroundPictureRecordKind(int* kind, const CvQFile& stream) const;
  void WriteBackgroundPicturePath(int kind, CvQFile& stream);
  // Answers the bytes it consumed.
  int ReadBackgroundPicturePath(CvQFile& stream);
  // Reads a JPEG or BMP picture (recognised by its bytes, then by its
  // extension) and makes its thumbnail; false leaves the image empty.
  bool LoadPicture(const std::string& path, CvImage* out);
  const CvBitmap* GetThumbnail() const { return mThumbnailValid ? mThumbnail : nullptr; }
  void WriteCameraRecord(CvQFile& stream, double unitFactor);
  // 0, or -1 for a record version other than 0 (nothing more is read).
  int ReadCameraRecord(CvQFile& stream, double currentUnitFactor);

  // ---- Background picture -------------------------------------------------
  CvImage* GetBackgroundPicture() { return mPicture; }
  void SetBackgroundPicture(CvImage* picture);
  void DeleteBackgroundPicture();
  void SetBackgroundPicturePath(const std::string& path);
  const std::string& GetBackgroundPicturePath() const { return mPicturePath; }
  void GetPicturePlacement(int out[4]) const;
  void SetPicturePlacement(const int p[4]);

  // ---- Contexts, render target and frames (CvQViewDraw.cpp) --------------
  CvGLContext* GetGLContext() override { return mContext; }
  void SetGLContext(CvGLContext* context) override;
  void MakeCurrent(CvGLWindowSurface* surface, bool on);
  // An off-screen context of the rectangle's size (sizes below 1 become 40),
  // made current; an existing off-screen context is resized.
  void CreateOffscreenContext(const CvRect& rect) override;
  void DestroyOffscreenContext();
  void DestroyRenderTarget();
  void SetupRenderTarget(CvGLWindowSurface* surface, const CvRect& rect, bool forceTiles);
  void SetupTiledTarget(const CvRect& rect);
  void SetupTilingOnly(CvGLWindowSurface* surface, const CvRect& rect, bool forceTiles);
  bool HasTileBitmap() override { return mTileBitmap != nullptr; }
  int GetTileCount() override { return mTilesX; }
  CvRect GetTileRect() override { return mTileRect; }
  CvRect GetTileBitmapRect() override;
  void CopyTileToBitmap(const CvRect& from, const CvRect& to) override;
  CvImage* GetTileBitmap() { return mTileBitmap; }
  void SetViewRect(const CvRect& rect);
  const CvRect& GetViewRect() const { return mViewRect; }
  void UpdateViewport(const CvRect& rect, bool apply) override;
  // One frame: the scene once, or tile by tile into the tile bitmap.
  void RenderTimed(CvViewScene* scene);
  void RenderTimedThunk(CvViewScene* scene) { RenderTimed(scene); }
  void DrawScene(CvViewScene* scene, int column, int row, int tiled, bool drawObjects) override;
  void PlaceBackgroundPicture(CvViewScene* scene) override;
  void DrawBackgroundPicture(const CvRect& rect, CvViewScene* scene) override;
  // The frame as drawn: the tile bitmap, or the off-screen frame read back
  // (row 0 at the bottom). Null without an off-screen frame.
  const CvImage* CaptureFrame();
  // The frame to show: a copy of the captured frame with the overlay pass
  // (unless the overlay mode is 4) and, when asked, the light indicators
  // drawn over it. The stored frame itself stays clean.
  const CvImage* ComposeShownFrame(CvViewScene* scene, bool lightIndicators);
  void DrawOverlayPassGdi(CvViewScene* scene, CvOverlayRaster& raster);
  // The first `count` segments (all when count < 0) with their kinds' pens.
  void DrawOverlayGdi(int count, CvOverlayRaster& raster);
  void DrawOverlayLinesGdi(CvOverlayRaster& raster);
  void DrawLightIndicatorsGdi(CvOverlayRaster& raster);
  // The same passes drawn with OpenGL into the current frame.
  void DrawOverlayPassGl(CvViewScene* scene);
  void DrawOverlayGl(int count);
  void DrawOverlayLinesGl();
  void DrawLightIndicatorsGl();

  // ---- Screen mapping (CvQViewPick.cpp) ---------------------------------
  void GetViewportRect(CvRect* out) const;
  int ComputeScreenMatrix(CvMatrix* out);
  void GetScreenMatrix(CvMatrix* out) override;
  void GetProjectionMatrix(CvMatrix* out) const;
  void ProjectPoint(const CvVec3& p, CvVec3* out);
  void GetEyePosition(CvVec3* out);
  void GetEyeAndTarget(CvVec3* eye, CvVec3* target) override;
  bool ScreenToRay(double x, double y, CvVec3* first, CvVec3* second);
  bool ScreenToRayXY(int32_t packed, CvVec3* first, CvVec3* second);
  double WorldPerPixel(int32_t packed, const CvVec3& world);
  void ProjectPoint2D(const CvVec3& p, int32_t* packed);
  // With a window point asked for, -1 when no ray can be formed there.
  int PreparePick(CvViewScene* scene, int32_t packed, CvVec3* windowPoint, CvVec3* first, CvVec3* second,
                  bool force);
  int PickPointInRect(CvViewScene* scene, const CvVec3& cornerA, const CvVec3& cornerB, CvVec3* out,
                      short pair[2]);
  int PickSurfacePoint(CvViewScene* scene, int32_t packed, CvVec3* out);
  // The ray through the point cut with the reference plane; the answer of
  // the line-plane intersection (-1 parallel), 0 when no ray is formed.
  int MouseRayOnAxisPlane(int32_t packed, CvViewScene* scene, CvVec3* out);
  CvMObject* PickObject(CvViewScene* scene, int32_t packed, CvVec3* out, void* handle);
  // Outputs passed as null are not picked.
  CvMObject* PickWithFilter(CvViewScene* scene, int32_t packed, CvVec3* out, CvMVertex** vertex, CvMLine** line,
                            CvMFace** face);
  void ElementWorldPosition(CvViewScene* scene, CvMObject* object, CvMVertex* vertex, CvMLine* line, CvMFace* face,
                            CvVec3* point, CvVec3* local);
  CvMObject* PickNearest(CvViewScene* scene, int32_t packed, CvVec3* out, CvVec3* local, CvMVertex** vertex,
                         CvMLine** line, CvMFace** face, uint8_t* selected);
  // Pick modes in and out through `mode`: 0 anything, 1 vertex, 2 line,
  // 3 face, 4 a bone's middle, 5 the width of a picked line follows, 6 pick
  // a line and answer its width, 10 a body-outline pick.
  CvMObject* PickElement(CvViewScene* scene, int32_t packed, int* mode, uint8_t* selected, CvVec3* out,
                         int* elementFlag);
  // The face under the point: its mesh's index among the scene's meshes,
  // its index in the mesh and its manga colour; false when no face is hit
  // or it has no manga colour.
  bool PickFaceIndices(CvViewScene* scene, int32_t packed, int* meshIndex, int* faceIndex, int* colour);
  void PickVertexWithPartner(CvViewScene* scene, int32_t packed, CvMVertex** vertex, CvVec3* at, CvVec3* partnerAt);
  int PickSurfaceAlongPolygon(CvViewScene* scene, const CvVec3* polygon, int count, int depth, bool closed,
                              int32_t* outPacked);
  int CollectInRegion(CvViewScene* scene, const CvRegion& region, void* resultList, int* count);
  // Everything inside the view rectangle; the records go to `resultList`
  // (a CvArray<CvMRegionHits*>) when one is given.
  int CollectInWholeView(CvViewScene* scene, int* count, void* resultList = nullptr);
  void CollectObjectsInRect(CvViewScene* scene, const CvVec3& cornerA, const CvVec3& cornerB,
                            CvArray<CvMObject*>* out);
  // The centre of the vertices one collection record holds; the target when
  // there is no such record.
  void CentreOfCollectedPoints(CvVec3* out, int recordCount, const CvArray<CvMVertex*>* vertices);
  int HitAxisHandle(int32_t packed) const;
  bool HandlesDrawn() const { return mHandlesDrawn != 0; }
  const CvVec3& HandlePos(int i) const { return mHandlePos[i]; }

  // Tile state read by the renderer's tiled frame.
  int GetTilesX() const { return mTilesX; }
  int GetTilesY() const { return mTilesY; }
  int GetTileLimitX() const { return mTileLimitX; }
  int GetTileLimitY() const { return mTileLimitY; }

 private:
  friend class CvQViewTestAccess;

  void Construct(CvGLWindowSurface* surface, const CvRect& clientRect);
  // The override material (CvQViewMaterial.cpp).
  void MakeOverrideMaterial();
  void DeleteOverrideMaterial();
  bool ComputeTiling(const CvRect& rect, bool forceTiles);
  bool ReadBackFrame();
  bool PictureDestination(const CvRect& rect, CvRect* dest);
  // Scaled window position of one end of a segment, before the top bar and
  // the frame's y direction are applied.
  bool OverlayScaledPoint(const CvVec3& p, int kind, bool depthTest, double* px, double* py);
  bool OverlayPoint(const CvVec3& p, int kind, int* x, int* y, bool depthTest);
  void SetPickMagnification(CvViewScene* scene) const;
  bool OverlayPointGl(const CvVec3& p, int kind, int16_t out[2], bool depthTest);
  // How much of the overlay a drag draws: the segments from 3 up to `full`
  // in full, every `step`th one after that.
  void OverlayDragThinning(int* full, int* step) const;
  static void DrawHandleLetter(CvOverlayRaster& raster, int handle, int x, int y);
  // The renderer's current viewport as a rectangle.
  CvRect CurrentViewport();
  // Sets up the projection on the renderer's current viewport with apply;
  // false when that left an error.
  bool SetupProjectionOnViewport();
  // The frustum or box of the projection on `rect` with the current camera.
  struct ProjectionBounds {
    double l, r, b, t, n, f;
    bool ortho;
  };
  ProjectionBounds ComputeProjectionBounds(const CvRect& rect, int column, int row, bool tiled) const;
  static void BuildProjectionMatrix(const ProjectionBounds& pb, CvMatrix* out);
  // Screen matrices from the camera: camera (after the look-at) and world to
  // window pixels.
  void ComputeCameraToScreen(CvMatrix* out);

  // Fields in the order of the object.
  CvGLContext* mContext = nullptr;
  int mCallerTag = 0;
  CvMatrix mViewMatrix{};
  CvMatrix mInverseViewMatrix{};
  CvMatrix mWorldToScreen{};
  CvMatrix mCameraToScreen{};
  int mSavedProjectionKind = 0;
  CvCamera mCamera;
  int mReferenceAxis = 2;
  int mSavedReferenceAxis = 0;
  int mReferenceMode = kCvRefAxisPlane;
  int mSavedReferenceMode = 0;
  double mSpareValue = 1.0;
  int mRenderOption = 1;
  // Cache flags: view matrix, inverse view matrix, world-to-screen,
  // camera-to-screen, projection and lights set up.
  uint8_t mValid[5] = {0, 0, 0, 0, 0};
  int mDisplayMode = 2;
  uint8_t mGridShown = 1;
  int mBackground[3] = {255, 255, 255};
  CvImage* mPicture = nullptr;
  void* mOwnerWindow = nullptr;
  int mAuxFlag = 0;
  int mHistoryNewest = 0;
  int mHistoryOldest = 0;
  int mHistoryCurrent = 0;
  uint8_t mCameraChanged = 1;
  CvViewHistoryEntry mHistory[10];
  int mMarkerSize = 8;
  int mMarkerColour[3] = {229, 25, 25};
  int mSecondaryMarkerSize = 4;
  int mSecondaryMarkerColour[3] = {25, 25, 25};
  int mOverlayMode = 0;
  CvArray<CvOverlaySegment>* mOverlay = nullptr;
  CvArray<CvOverlaySegment>* mPreviousOverlay = nullptr;
  uint8_t mFitPending = 1;
  std::vector<CvOverlaySegment> mHeldOverlay;
  void DrawHeldSegmentsGdi(CvOverlayRaster& raster);
  void DrawHeldSegmentsGl();
  double mLightAngleA[2] = {0, 0};
  double mLightAngleB[2] = {0, 0};
  double mLightIntensity[2] = {35, 0};
  double mAmbient = 50;
  uint8_t mKeepOverlay = 0;
  int mOverlayDivisor = 1;
  uint8_t mXorDrawing = 1;
  const int* mSpeedFactor = nullptr;
  int SpeedFactor() const { return mSpeedFactor != nullptr ? *mSpeedFactor : 0; }
  uint8_t mMangaOrbit = 0;
  uint8_t mAxisView = 0;
  int mPicturePlacement[4] = {0, 0, 10, 10};
  CvVec3 mContourColour{};
  int mContourInterval = 5;
  int mContourDirection = 0;
  int mContourShown = 0;
  uint8_t mSurfaceShown = 1;
  int mFrontFacesOnly = 0;
  CvVec3 mCartoonLightDir{};
  double mAppliedAmbient = 0.0;
  double mAppliedIntensity[2] = {0, 0};
  CvRect mViewRect{};
  CvArray<CvFaceQueueEntry>* mFaceQueue = nullptr;
  uint8_t mTargetMoved = 0;
  uint8_t mDrawVertexDots = 0;
  uint8_t mAuxByte3 = 0;
  int mTextureMode = 1;
  uint8_t mHovered = 0;
  int mBoneDisplayMode = 0;
  int mBodyStage = 0;
  std::string mPicturePath;  // at most 255 bytes, as the length byte allows
  CvBitmap* mThumbnail = nullptr;
  uint8_t mThumbnailValid = 0;
  double mLightColour[2][3] = {{1, 1, 1}, {1, 1, 1}};
  int mLightsFixedToGrid = 0;
  uint8_t mFixedOrtho = 0;
  double mFixedOrthoX = 0.0;
  double mFixedOrthoY = 0.0;
  int mViewTypeIndex = 0;
  int mTopBar = 0;
  int mAuxPair[2] = {0, 0};
  int mLastFrameMs = 0;
  const uint8_t* mCameraDragging = nullptr;
  bool CameraDragging() const { return mCameraDragging != nullptr && *mCameraDragging != 0; }
  uint8_t mRightDrag = 0;
  double mPixelSize = 1.0;
  int mDibWidth = 0;  // size of the off-screen frame
  int mDibHeight = 0;
  CvImage* mTileBitmap = nullptr;
  int mTilesX = 1;
  int mTilesY = 1;
  int mRenderScale = 0;
  CvRect mTileRect{};
  int mThinLines = 0;
  int mDisplayList = 0;
  int mTileLimitX = 2000;
  int mTileLimitY = 2000;
  double mLineWidthFactor = 1.0;
  double mLineWidthScale = 1.0;
  int mAllLinesThin = 0;
  uint8_t mUniformLineWidthOn = 0;
  uint8_t mUniformLineColourOn = 0;
  uint8_t mOverrideFacesOn = 0;
  int mUniformLineWidth = 1;
  uint32_t mUniformLineColour = 0;
  uint32_t mOverrideColour = 0x00FFFFFF;
  CvMShader* mOverrideMaterial = nullptr;
  int mHandlesDrawn = 0;
  CvVec3 mHandlePos[3]{};
  CvQImp* mImp = nullptr;
  uint8_t mShowCurrentObject = 0;

  bool mContextMade = false;
  CvImage mFrameImage;  // the off-screen frame read back, reused
  CvImage mShownImage;  // the frame with the overlays drawn over it
  std::vector<int16_t> mGlVertices;  // reused vertex array of the OpenGL overlay
  CvGLWindowSurface* mSurface = nullptr;
};

// Packed window point: x in the upper and y in the lower 16 bits, each a
// signed 16-bit value; y grows downwards from the top of the view.
inline int32_t CvPackWindowPoint(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) |
                              static_cast<uint32_t>(static_cast<uint16_t>(y)));
}
inline int CvPackedX(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) >> 16); }
inline int CvPackedY(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) & 0xFFFFu); }

// Free functions.
int DefaultLensAngle();
int LensFocalLength35(int degrees);
// The shared material of display mode 1 (dark grey ambient, blue-grey base).
CvMShader* DefaultDrawMaterial();
void MatrixFromArray(CvMatrix* out, const double values[16]);
