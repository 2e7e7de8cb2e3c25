// Construction and destruction of the view, its plain display state, the
// overlay segment lists, markers, the transparent-face queue and the
// background picture it owns.
#include "view/CvQView.h"

#include <algorithm>
#include <cmath>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMObject.h"
#include "core/CvPrefs.h"
#include "platform/CvGLContext.h"
#include "view/CvQImpGL.h"

// The view owns the renderer it makes here but not the surface: the destructor leaves mSurface
// alone, so the caller keeps ownership of it.
CvQView::CvQView(CvGLWindowSurface* surface, const CvRect& clientRect, int rendererKind) {
  // Only the OpenGL renderer exists.
  CV_ASSERT(rendererKind == 0);
  mImp = new CvQImpGL();
  Construct(surface, clientRect);
}

CvQView::CvQView(CvGLWindowSurface* surface, const CvRect& clientRect, CvQImp* renderer) {
  CV_ASSERT(renderer != nullptr);
  mImp = renderer;
  Construct(surface, clientRect);
}

// Works in two stages. Plain state comes first; the limits, lights, history and lists follow only
// once a context exists. An early return leaves later pointers null, which is why the list methods
// below test for null.
void CvQView::Construct(CvGLWindowSurface* surface, const CvRect& clientRect) {
  mSurface = surface;
  Invalidate();
  mDisplayMode = 2;
  mRenderOption = 1;
  mCamera.mProjectionKind = kCvProjLens;
  mOverlayDivisor = 1;
  mFitPending = 1;
  ApplyPreset(0);
  mReferenceAxis = 2;
  mReferenceMode = kCvRefAxisPlane;
  mGridShown = 1;
  if (gGlobals.mPrefs != nullptr) {
    const CvPrefsColor& c = gGlobals.mPrefs->mStartBkCol;
    // Preferences are clamped on the way in, so a stored 300 becomes 255 and -5 becomes 0.
    mBackground[0] = std::clamp(c.red, 0, 255);
    mBackground[1] = std::clamp(c.green, 0, 255);
    mBackground[2] = std::clamp(c.blue, 0, 255);
  }
  // Fallback limits, which stay in force when no context can be made.
  mTileLimitX = 2000;
  mTileLimitY = 2000;
  mCamera.mLensAngle = DefaultLensAngle();
  mLineWidthFactor = 1.0;

  if (!mImp->CreateContext(*this, clientRect, surface)) return;
  mContextMade = true;
  // The limits are read from the current context, so this must come before GetMaxViewport.
  mImp->MakeCurrent(*this, surface, true);
  mImp->GetMaxViewport(mTileLimitX, mTileLimitY);

  mCamera.mDepthRange = 100.0;
  CvLightSet lights;
  GetDefaultLights(&lights);
  SetLights(lights.mAngleA, lights.mAngleB, lights.mIntensities, lights.mColours, lights.mFixedToGrid, false);
  ResetHistory();
  mMarkerSize = 8;
  // Marker colours are kept as 0 to 255 integers and divided by 255 when drawn, so 229 reaches the
  // renderer as about 0.898.
  mMarkerColour[0] = 229;
  mMarkerColour[1] = 25;
  mMarkerColour[2] = 25;
  mSecondaryMarkerSize = 4;
  mSecondaryMarkerColour[0] = 25;
  mSecondaryMarkerColour[1] = 25;
  mSecondaryMarkerColour[2] = 25;

  // The nothrow form answers null when the allocation fails, which the test below relies on; plain
  // new would throw past it.
  mOverlay = new (std::nothrow) CvArray<CvOverlaySegment>(5);
  if (mOverlay == nullptr) {
    CvOutOfMemory();
    return;
  }
  SetOverlayModeAndClear(0);
  mPreviousOverlay = new (std::nothrow) CvArray<CvOverlaySegment>(5);
  if (mPreviousOverlay == nullptr) {
    CvOutOfMemory();
    return;
  }
  mFaceQueue = new (std::nothrow) CvArray<CvFaceQueueEntry>(5);
  if (mFaceQueue == nullptr) {
    CvOutOfMemory();
    return;
  }

  mContourInterval = 5;
  mContourDirection = 0;
  mContourShown = 0;
  mSurfaceShown = 1;
  mTextureMode = 1;
  mMangaToneOn = 1;
  mMangaToneStyle = 2;
  mMangaOutlineStyle = 1;
  mAllLinesThin = 0;
  mUniformLineWidthOn = 0;
  mUniformLineColourOn = 0;
  mOverrideFacesOn = 0;
  mUniformLineWidth = 1;
  mOverrideColour = CvRgb(255, 255, 255);
  MakeOverrideMaterial();
}

CvQView::~CvQView() {
  // Must come first, since it calls through mImp and empties mFaceQueue, both deleted further
  // down.
  ReleaseRendererState();
  // No display list is ever built (mDisplayList stays 0).
  DestroyRenderTarget();
  // Deleting null does nothing, so a view whose construction stopped early goes through the same
  // steps.
  delete mContext;
  mContext = nullptr;
  DeleteOverrideMaterial();
  delete mOverlay;
  delete mPreviousOverlay;
  delete mFaceQueue;
  delete mPicture;
  delete mThumbnail;
  // The renderer goes last because the teardown above still calls it.
  delete mImp;
}

// ---------------------------------------------------------------------------
// Renderer host

void CvQView::SetGLContext(CvGLContext* context) {
  // The view owns its context. Without this test, setting the same pointer again would delete the
  // context and keep a dangling pointer. Null is accepted and just drops the old context.
  if (context == mContext) return;
  delete mContext;
  mContext = context;
}

void CvQView::SetRenderer(CvQImp* renderer) {
  CV_ASSERT(renderer != nullptr);
  // Passing the renderer already in use must not delete it.
  if (renderer == mImp) return;
  // The view draws into its window or off-screen whatever renderer it uses.
  renderer->SetDrawToWindow(mImp->DrawsToWindow());
  // Both settings are read from the old renderer, so they have to be carried over before it is
  // deleted.
  renderer->SetCardSwitches(mImp->GetCardSwitches());
  delete mImp;
  mImp = renderer;
}

void CvQView::MakeCurrent(CvGLWindowSurface* surface, bool on) { mImp->MakeCurrent(*this, surface, on); }

// ---------------------------------------------------------------------------
// Display state

void CvQView::SetDisplayMode(int mode) {
  // Out-of-range modes go to the nearest end: -1 becomes 0 and 9 becomes 6.
  mDisplayMode = std::clamp(mode, 0, 6);
  ApplyRenderMode();
}

// Depends on mDisplayMode alone, so a call from SetRenderOption sends the renderer the same mode
// again.
void CvQView::ApplyRenderMode() { mImp->SetRenderMode(mDisplayMode == 0 ? 4 : 0); }

void CvQView::SetRenderOption(int option) {
  mRenderOption = option;
  ApplyRenderMode();
}

void CvQView::GetBackgroundColour(int* r, int* g, int* b) const {
  *r = mBackground[0];
  *g = mBackground[1];
  *b = mBackground[2];
}

void CvQView::SetBackgroundColour(int r, int g, int b) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  // This is 1/255, so 255 maps to 1.0 and 51 to 0.2. Clamping beforehand keeps the colour within 0
  // to 1.
  const float k = 0.00392156862745098f;
  const float colour[3] = {r * k, g * k, b * k};
  mImp->SetClearColor(colour);
  mBackground[0] = r;
  mBackground[1] = g;
  mBackground[2] = b;
}

void CvQView::ApplyCullMode(bool reversed) {
  if (!mFrontFacesOnly) {
    mImp->SetCullMode(0);
    return;
  }
  const bool mirrored = mCamera.mMirrored != 0;
  // Reversal and mirroring each flip which side counts as the front, so together they cancel:
  // neither or both gives 1, exactly one gives 2.
  mImp->SetCullMode((!reversed && !mirrored) || (reversed && mirrored) ? 1 : 2);
}

void CvQView::AddTopBarOffset(int* x, int* y) const {
  // Adjusts the caller's point in place, by 30 in x and y, and leaves it unchanged without a top
  // bar.
  if (!mTopBar) return;
  *x += 30;
  *y += 30;
}

void CvQView::GetDefaultDisplaySettings(CvDisplaySettings* record, int* background, int* further) {
  *record = CvDisplaySettings{};
  // The caller must supply room for three integers here; no view is read or changed.
  background[0] = 255;
  background[1] = 255;
  background[2] = 255;
  *further = 0;
}

// Copies only these fields, not the display mode or texture mode. The background is stored in the
// other view, but its renderer is not called here.
void CvQView::CopyDisplaySettingsTo(CvQView* other) const {
  other->mSurfaceShown = mSurfaceShown;
  other->mGridShown = mGridShown;
  other->mContourColour = mContourColour;
  other->mContourInterval = mContourInterval;
  other->mContourDirection = mContourDirection;
  other->mContourShown = mContourShown;
  for (int i = 0; i < 3; ++i) other->mBackground[i] = mBackground[i];
}

void CvQView::ResetViewSetup(CvMObject* object, bool resetLights, bool cartoonLook) {
  CvBox box;
  box.mEmpty = 1;
  if (object != nullptr) object->GetWorldBounds(box);
  // A null object is passed on as a null box, which leaves the camera as it is while the light and
  // cartoon steps can still run.
  ResetViewSetupToBox(object != nullptr ? &box : nullptr, resetLights, cartoonLook);
}

void CvQView::ResetViewSetupToBox(const CvBox* objectBox, bool resetLights, bool cartoonLook) {
  if (objectBox != nullptr) {
    // The preset comes before the fit, so that the fit works with the preset's camera and is not
    // undone by it.
    ApplyPreset(0);
    FitToBox(*objectBox);
  }
  if (resetLights) {
    CvLightSet d;
    GetDefaultLights(&d);
    // Sums how far both lights' angles are from the defaults. Below 4e-8, which allows for
    // rounding, the lights count as unmoved and the first one gets a new direction. One angle off
    // by 0.01 is enough to keep the directions, but the first intensity becomes 35 either way.
    double diff = std::fabs(mLightAngleA[0] - d.mAngleA[0]) + std::fabs(mLightAngleB[0] - d.mAngleB[0]) +
                  std::fabs(mLightAngleA[1] - d.mAngleA[1]) + std::fabs(mLightAngleB[1] - d.mAngleB[1]);
    if (diff < 4e-8) {
      mLightAngleA[0] = 0.866;
      mLightAngleB[0] = -0.314;
    }
    mLightIntensity[0] = 35.0;
  }
  if (cartoonLook) {
    mBackground[0] = 255;
    mBackground[1] = 255;
    mBackground[2] = 255;
    mDisplayMode = 6;
    mMangaOutlineStyle = 1;
    mMangaToneOn = 1;
    mMangaToneStyle = 2;
    mGridShown = 0;
    mTextureMode = 2;
    // Marker sizes are multiplied by this too: a default marker of 8 is drawn at 16.
    mRenderScale = 2;
  }
}

bool CvQView::IsSlowRedraw() const {
  if (!CameraDragging()) return false;
  int voidWire = 1;
  int dragWire = 72;
  if (gGlobals.mPrefs != nullptr) {
    voidWire = gGlobals.mPrefs->mVoidWire;
    dragWire = gGlobals.mPrefs->mViewDragWire;
  }
  // Without preferences the limit is 10 * 72 = 720 ms: a last frame of 720 is not slow, one of 721
  // is. A zero mVoidWire turns the test off.
  return voidWire != 0 && mLastFrameMs > 10 * dragWire;
}

// ---------------------------------------------------------------------------
// Overlay lists

void CvQView::SetOverlayModeAndClear(int mode) {
  mOverlayMode = mode;
  ClearOverlayList();
}

bool CvQView::HasPreviousOverlay() const { return mPreviousOverlay != nullptr && mPreviousOverlay->mCount > 0; }

// Exchanges only the pointers, so no segment is copied and the list that becomes current still
// holds its old segments until it is cleared.
void CvQView::SwapOverlayLists() { std::swap(mOverlay, mPreviousOverlay); }

void CvQView::ClearOverlayList() {
  if (mOverlay != nullptr) mOverlay->mCount = 0;
}

void CvQView::ExchangeOverlayList(CvQView* other) {
  // Ownership moves with the pointers, as each view deletes the list it holds at the end. Only
  // this view's keep flag flips, so a second call with the same view undoes both changes.
  std::swap(mOverlay, other->mOverlay);
  mKeepOverlay = mKeepOverlay ? 0 : 1;
}

void CvQView::AddOverlaySegment(const CvVec3& a, const CvVec3& b, int kind) {
  CvOverlaySegment s;
  s.mA = a;
  s.mB = b;
  s.mKind = kind;
  // A list missing after a failed construction is reported the same way as a failed Add.
  if (mOverlay == nullptr || !mOverlay->Add(s)) CvOutOfMemory();
}

void CvQView::ToggleHeldSegment(const CvVec3& a, const CvVec3& b, int kind) {
  // Compares exactly, without tolerance, and in order: the same segment given from b to a, or with
  // another kind, counts as different.
  auto same = [&](const CvOverlaySegment& s) {
    return s.mKind == kind && s.mA.x == a.x && s.mA.y == a.y && s.mA.z == a.z && s.mB.x == b.x && s.mB.y == b.y &&
           s.mB.z == b.z;
  };
  for (auto it = mHeldOverlay.begin(); it != mHeldOverlay.end(); ++it) {
    if (same(*it)) {
      mHeldOverlay.erase(it);
      // Leaves at once because erase invalidates the iterator. One removal is enough, since a
      // segment is added below only when no equal one is held.
      return;
    }
  }
  CvOverlaySegment s;
  s.mA = a;
  s.mB = b;
  s.mKind = kind;
  mHeldOverlay.push_back(s);
}

// ---------------------------------------------------------------------------
// Markers

void CvQView::DrawMarker(const CvVec3& p, int size) {
  mImp->SetColor3(mMarkerColour[0] / 255.0f, mMarkerColour[1] / 255.0f, mMarkerColour[2] / 255.0f);
  // Size 0 asks for the default. With mMarkerSize 8 and a render scale of 2 the point is drawn at
  // 16; a scale of 0 means no scaling.
  int s = size != 0 ? size : mMarkerSize;
  if (mRenderScale != 0) s *= mRenderScale;
  mImp->PointSize(static_cast<float>(s));
  mImp->DrawPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

void CvQView::SetMarkerColour(float r, float g, float b) {
  // The cast truncates: 0.9 gives 229.5 and is stored as 229, so GetMarkerColour answers about
  // 0.898. Nothing is clamped, so callers should pass 0 to 1.
  mMarkerColour[0] = static_cast<int>(r * 255.0f);
  mMarkerColour[1] = static_cast<int>(g * 255.0f);
  mMarkerColour[2] = static_cast<int>(b * 255.0f);
}

void CvQView::GetMarkerColour(float* r, float* g, float* b) const {
  *r = mMarkerColour[0] / 255.0f;
  *g = mMarkerColour[1] / 255.0f;
  *b = mMarkerColour[2] / 255.0f;
}

void CvQView::DrawSecondaryMarker(const CvVec3& p) {
  // Through the renderer, like the primary marker.
  mImp->SetColor3(mSecondaryMarkerColour[0] / 255.0f, mSecondaryMarkerColour[1] / 255.0f,
                  mSecondaryMarkerColour[2] / 255.0f);
  int s = mSecondaryMarkerSize;
  if (mRenderScale != 0) s *= mRenderScale;
  mImp->PointSize(static_cast<float>(s));
  mImp->DrawPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

void CvQView::SetSecondaryMarkerColour(double r, double g, double b) {
  mSecondaryMarkerColour[0] = static_cast<int>(r * 255.0);
  mSecondaryMarkerColour[1] = static_cast<int>(g * 255.0);
  mSecondaryMarkerColour[2] = static_cast<int>(b * 255.0);
}

void CvQView::GetSecondaryMarkerColour(int out[3]) const {
  // Answers the stored 0 to 255 integers, unlike GetMarkerColour, which answers fractions.
  for (int i = 0; i < 3; ++i) out[i] = mSecondaryMarkerColour[i];
}

// ---------------------------------------------------------------------------
// Transparent-face queue

void CvQView::ClearFaceQueue(bool force) {
  // The renderer can ask for the queue to outlive a normal clear; force overrides that, as
  // ReleaseRendererState does.
  if (!force && mImp->KeepsFaceQueue()) return;
  // The storage is kept for the next frame.
  if (mFaceQueue != nullptr) mFaceQueue->mCount = 0;
}

// Entries are appended in call order, not sorted by depth. They hold plain pointers that the queue
// does not own, so it has to be cleared before the objects or faces are freed.
void CvQView::QueueTransparentFace(void* object, void* face, int value, double depth) {
  CvFaceQueueEntry e;
  e.mObject = object;
  e.mFace = face;
  e.mValue = value;
  e.mDepth = depth;
  if (mFaceQueue == nullptr || !mFaceQueue->Add(e)) CvOutOfMemory();
}

void CvQView::ReleaseRendererState() {
  mImp->ReleaseViewState();
  ClearFaceQueue(true);
}

// ---------------------------------------------------------------------------
// Background picture

void CvQView::SetBackgroundPicture(CvImage* picture) {
  // The view takes ownership of the picture. Setting the same one again must not delete it, and
  // null removes the current one.
  if (picture != mPicture) delete mPicture;
  mPicture = picture;
  if (picture != nullptr) UpdateAxisViewFlag();
}

void CvQView::DeleteBackgroundPicture() {
  // The path and placement are kept; only the picture itself goes.
  delete mPicture;
  mPicture = nullptr;
}

void CvQView::SetBackgroundPicturePath(const std::string& path) {
  // The path is stored behind one length byte in files.
  mPicturePath = path.size() > 255 ? path.substr(0, 255) : path;
}

void CvQView::GetPicturePlacement(int out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = mPicturePlacement[i];
}

void CvQView::SetPicturePlacement(const int p[4]) {
  // Stored unchecked and in the order GetPicturePlacement answers, so its output can be passed
  // straight back.
  for (int i = 0; i < 4; ++i) mPicturePlacement[i] = p[i];
}
