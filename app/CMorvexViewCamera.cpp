// The main view's camera: its projection kind and reference plane (the
// parallel projection of the axis views remembers the kind and plane it
// replaced, and gives them back; the reference-plane code follows the view
// object), the camera's accessors, the view type and the display settings.
#include <wx/app.h>

#include <algorithm>
#include <functional>

#include "app/CChildFrame.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CMdiArea.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CAngleDialog.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CLightDialog.h"
#include "ui/CToolDialog.h"
#include "ui/CWorkAreaDialog.h"
#include "view/CvQView.h"

namespace {

// Sets a flag for the length of a scope.
class FlagScope {
 public:
  // The old value is copied before the body sets the flag to 1, so nested scopes unwind properly:
  // an inner scope puts back the 1 of the outer one, not 0. The flag is held by reference and must
  // outlive the scope.
  explicit FlagScope(unsigned char& flag) : mFlag(flag), mSaved(flag) { mFlag = 1; }
  ~FlagScope() { mFlag = mSaved; }

 private:
  unsigned char& mFlag;
  unsigned char mSaved;
};

void RedrawMainWindow() {
  if (wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr) top->Refresh(false);
}

// A dynamic_cast of a null pointer gives null, so a window that is not open and one of another
// type look the same to callers. One test of the result covers both.
CAngleDialog* AngleWindow() { return dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow); }
CLightDialog* LightWindow() { return dynamic_cast<CLightDialog*>(gAppState.mLightWindow); }

// A reference mode as stored: 10 (axis plane) or 12 (screen plane); any
// other value is taken as the nearer of the two.
int ClampReferenceMode(int mode) { return mode == kCvRefAxisPlane || mode < 11 ? kCvRefAxisPlane : kCvRefScreenPlane; }

// The plane code of an axis of the axis-plane mode: axis 1 (X) the left
// plane, 3 (Z) the right plane, 2 (Y) the bottom plane. An axis outside
// 1-3 is taken as the nearest.
int PlaneCodeOfAxis(int axis) {
  // An axis of 7 is clamped to 3 and gives code 2, and an axis of 0 is clamped to 1 and gives code
  // 3. After the clamp only axis 2 reaches the default.
  switch (std::clamp(axis, 1, 3)) {
    case 1: return 3;
    case 3: return 2;
    default: return 1;
  }
}

// The running tool, the kept follow tool and the kept fence end before the
// camera changes.
void EndCameraTools(CMorvexView* view) {
  // Each slot is read again just before its own call, because ending one tool may change what the
  // driver keeps.
  CvQTrackDriver* d = view->GetToolDriver();
  if (d == nullptr) return;
  if (d->KeptTool() != nullptr) d->EndKeptTool(d->KeptTool());
  if (d->KeptFollow() != nullptr) d->EndKeptTool(d->KeptFollow());
  if (d->KeptFence() != nullptr) d->EndKeptTool(d->KeptFence());
}

// In the four-view layout a flat pane hands camera requests to the
// perspective pane, which becomes the active one. False when the view
// takes the request itself.
bool HandToPerspectivePane(CMorvexView* view, bool needSize) {
  // The document is used without a test, so callers must check it first, as SetProjection and
  // ApplyCameraFromPalette do. True tells the caller to stop; it is also the answer when no usable
  // perspective pane is found, and then the active view stays as it was.
  CMorvexDoc* doc = view->GetDocument();
  if (doc->mFourViews == 0 || view->GetViewType() == 1056) return false;
  CMorvexView* target = doc->FindPerspectiveView(view);
  if (target == nullptr || target == view || target->GetViewType() != 1056) return true;
  const wxSize size = target->GetClientSize();
  if (needSize && (size.x < 2 || size.y < 30)) return true;
  if (CChildFrame* frame = target->GetParentFrame()) frame->SetActiveView(target);
  gAppState.mActiveView = target;
  return true;
}

}  // namespace

// Both saves come before the snap and the new kind. In another order the state kept for
// RestoreProjection would already be the replaced one.
void CMorvexView::ApplyProjection(int kind) {
  if (!mQView) return;
  FlagScope busy(mRenderBusy);
  mQView->SaveProjectionKind();
  mQView->SaveReferencePlane();
  mQView->SnapReferencePlaneToView();
  if (CAngleDialog* angle = AngleWindow()) {
    // The GL context is taken only if this view does not hold it yet, and `taken` remembers
    // whether this call did so. Without it the EndGL below would take the context away from a
    // caller that still needs it, such as ShowAxisView. The same pattern is used throughout these
    // methods.
    const bool taken = !mGLTaken && BeginGL();
    angle->SetProjection(kind);
    if (taken) EndGL();
  }
  EnsureProjection(kind, false);
  SyncReferencePlane();
}

// Kind and plane are given back separately, and each reports whether it was restored. Only what
// really came back is passed on, so a call with nothing to restore leaves the angle window and
// mReferencePlane alone.
void CMorvexView::RestoreProjection() {
  if (!mQView) return;
  FlagScope busy(mRenderBusy);
  const bool taken = !mGLTaken && BeginGL();
  const bool kindRestored = mQView->RestoreProjectionKind(true);
  if (taken) EndGL();
  const bool planeRestored = mQView->RestoreReferencePlane();
  if (kindRestored) {
    const int kind = mQView->GetProjectionKind();
    if (CAngleDialog* angle = AngleWindow()) angle->SetProjection(kind);
    EnsureProjection(kind, false);
  }
  if (planeRestored) SyncReferencePlane();
}

// Derives the view's plane code from the mode and axis of the view object: screen mode gives 4,
// axis mode with axis 2 gives 1. It must run after a change made directly on the view object, or
// mReferencePlane keeps the old code.
void CMorvexView::SyncReferencePlane() {
  if (!mQView) return;
  if (ClampReferenceMode(mQView->GetReferenceMode()) == kCvRefScreenPlane) {
    mReferencePlane = 4;
  } else {
    mReferencePlane = PlaneCodeOfAxis(mQView->GetReferenceAxis());
  }
  RedrawMainWindow();
}

void CMorvexView::ShowAxisView(int kind) {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || !mQView || scene->IsMangaMode()) return;
  // In the four-view layout only the perspective pane turns.
  if (mDocument->mFourViews && GetViewType() != 1056) return;
  constexpr double kHalfPi = 1.5707963267948966;
  // One row of three angles for each kind from 0 to 4; kind 4, for example, turns the second angle
  // by a positive quarter turn. Other kinds leave the camera alone, and the view is only rendered.
  static const double kAngles[5][3] = {
      {0, 0, 0}, {0, -kHalfPi, 0}, {-kHalfPi, 0, 0}, {kHalfPi, 0, 0}, {0, kHalfPi, 0}};
  const bool taken = BeginGL();
  if (kind >= 0 && kind <= 4) {
    // The angles come first because ApplyProjection snaps the reference plane to the view as it
    // then stands. RestoreProjection runs before ApplyProjection so that going from one axis view
    // straight to another saves the kind and plane from before the first, not those of the axis
    // view being left.
    SetAngles(kAngles[kind][0], kAngles[kind][1], kAngles[kind][2]);
    RestoreProjection();
    ApplyProjection(kCvProjOrthographic);
  }
  if (taken) EndGL();
  Render();
}

// ---------------------------------------------------------------------------
// Pass-throughs of the view object

void CMorvexView::GetDefaultDisplaySettings(CvDisplaySettings* record, int* background) {
  // The view object's function wants a third output, which callers of this one do not get.
  int further = 0;
  CvQView::GetDefaultDisplaySettings(record, background, &further);
}

void CMorvexView::GetLights(CvLightSet* out) const {
  if (mQView) mQView->GetLights(out);
}

void CMorvexView::SetLights(const CvLightSet& lights) {
  if (!mQView) return;
  const bool taken = !mGLTaken && BeginGL();
  mQView->SetLights(lights.mAngleA, lights.mAngleB, lights.mIntensities, lights.mColours, lights.mFixedToGrid, true);
  if (taken) EndGL();
}

void CMorvexView::SetCelSettings(const CvCelSettings& record) {
  // This only stores the three values; it neither marks the document as modified nor draws, so
  // both are up to the caller.
  if (!mQView) return;
  mQView->mMangaToneStyle = record.mFaceStyle;
  mQView->mMangaOutlineStyle = record.mLineStyle;
  // The view object keeps the tone switch, the inverse of the V4 look.
  mQView->mMangaToneOn = 1 - (record.mV4Faces != 0 ? 1 : 0);
}

void CMorvexView::GetCelSettings(CvCelSettings* record) const {
  if (!mQView || record == nullptr) return;
  record->mFaceStyle = mQView->mMangaToneStyle;
  record->mLineStyle = mQView->mMangaOutlineStyle;
  // Any nonzero switch counts as on, so the round trip normalises the value: mV4Faces 5 is stored
  // as tone switch 0 and read back as 1.
  record->mV4Faces = 1 - (mQView->mMangaToneOn != 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Reference plane and the mode pane

void CMorvexView::SetReferenceMode(int mode) {
  if (!mQView) return;
  if (mode == mQView->GetReferenceMode()) return;
  // A negative mode means the current one: the mode stays, but the plane code is worked out again
  // and the main window redrawn. The equality test above compares the raw request, so with mode 10
  // set, a request for 5 passes it and is then clamped to 10.
  mode = ClampReferenceMode(mode < 0 ? mQView->GetReferenceMode() : mode);
  const int code = mode == kCvRefScreenPlane ? 4 : PlaneCodeOfAxis(mQView->GetReferenceAxis());
  mQView->SetReferenceMode(mode);
  mReferencePlane = code;
  RedrawMainWindow();
}

void CMorvexView::ShowModeText() {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || gAppState.mMainFrame == nullptr) return;
  // Symmetric is tested first, so a scene that reports both states shows text 1.
  gAppState.mMainFrame->SetModeText(scene->IsSymmetric() ? 1 : scene->IsMangaMode() ? 2 : 0);
}

// ---------------------------------------------------------------------------
// The camera-angle window's requests

void CMorvexView::SetProjection(int kind) {
  // Kept tools end even if the request is then dropped or goes to another pane.
  EndCameraTools(this);
  if (mDocument == nullptr || !mQView) return;
  kind = std::clamp(kind, static_cast<int>(kCvProjWide), static_cast<int>(kCvProjOrthographic));
  // A flat pane takes the orthographic kind itself; other kinds belong to the perspective pane.
  if (kind != kCvProjOrthographic && HandToPerspectivePane(this, false)) return;
  mDocument->SetModifiedFlag(true);
  if (kind != mQView->GetProjectionKind()) {
    const bool taken = !mGLTaken && BeginGL();
    // During an axis view the current kind is only a temporary one, so the saved kind is given
    // back before the new one is set. This happens only when the request differs from the current
    // kind: asking for orthographic in an orthographic axis view leaves the saved kind in place.
    if (mQView->GetAxisView() != -1) mQView->RestoreProjectionKind(true);
    mQView->SetProjectionKind(kind, true);
    if (taken) EndGL();
  }
  Render();
}

void CMorvexView::ApplyCameraFromPalette(const double record[4]) {
  EndCameraTools(this);
  if (mDocument == nullptr || !mQView) return;
  if (mDocument->mFourViews != 0 && GetViewType() != 1056) {
    HandToPerspectivePane(this, true);
    return;
  }
  mDocument->SetModifiedFlag(true);
  // As in ShowAxisView, the angles must be set before ApplyProjection snaps the plane to them.
  mQView->SetAngles(record[0], record[1], record[2]);
  // The fourth number is the projection kind, cut to a whole number: 0.9 becomes 0 and gives back
  // the saved projection, while 1.0 applies kind 1.
  const int k = static_cast<int>(record[3]);
  if (k <= 0) {
    RestoreProjection();
  } else {
    ApplyProjection(k);
  }
  // This comes after the projection step because that step may itself change the reference plane;
  // done earlier, the mode set here could be overwritten.
  if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mMVMode == 0) SetReferenceMode(kCvRefAxisPlane);
  Render();
}

void CMorvexView::ChangeScale(double scale) {
  EndCameraTools(this);
  if (mDocument == nullptr || !mQView) return;
  mDocument->SetModifiedFlag(true);
  mQView->SetScale(scale);
  // When the document reports that it brought the plane views into step, it does the redrawing;
  // Render is called here only otherwise.
  if (mDocument->SyncPlaneViews(this)) {
    mDocument->RedrawOtherFourViews(this);
  } else {
    Render();
  }
}

void CMorvexView::SetLensAngleAndRedraw(const int* degrees) {
  if (!mQView || degrees == nullptr) return;
  const bool taken = !mGLTaken && BeginGL();
  SetLensAngle(*degrees);
  if (taken) EndGL();
  Render();
}

// ---------------------------------------------------------------------------
// The light window's requests

void CMorvexView::ApplyLightPalette(const double record[14]) {
  if (!mQView || mDocument == nullptr) return;
  CvLightSet lights;
  lights.mAngleA[0] = record[0];
  lights.mAngleA[1] = record[1];
  lights.mAngleB[0] = record[2];
  lights.mAngleB[1] = record[3];
  lights.mIntensities = CvVec3{record[4], record[5], record[6]};
  // The record holds two angle pairs at 0 to 3, the intensities at 4 to 6, the first colour at 7
  // to 9, the second at 10 to 12 and the follow mode at 13. For c = 2 the loop reads entries 9 and
  // 12.
  for (int c = 0; c < 3; ++c) {
    lights.mColours[0][c] = record[7 + c];
    lights.mColours[1][c] = record[10 + c];
  }
  // The follow mode is 0 (screen) or 1 (grid); anything else is the nearer.
  lights.mFixedToGrid = std::clamp(static_cast<int>(record[13]), 0, 1);
  SetLights(lights);
  mDocument->SetModifiedFlag(true);
  Render();
}

void CMorvexView::ResetLights() {
  if (!mQView) return;
  CvLightSet lights;
  CvQView::GetDefaultLights(&lights);
  SetLights(lights);
  // SetLights changes only the view object, so an open light window would go on showing the old
  // values without this call.
  UpdatePalettes();
  Render();
}

void CMorvexView::SetViewOption(const int* option) {
  if (option == nullptr) return;
  // The option is kept in the application state, not in this view, but only this view is rendered
  // here.
  gAppState.mDisplayOption = *option;
  Render();
}

void CMorvexView::UpdatePalettes() {
  if (!mQView) return;
  if (CAngleDialog* angle = AngleWindow()) {
    // GetAngles fills the first three entries; the fourth goes to the window as the 1.0 set here.
    double a[4] = {0.0, 0.0, 0.0, 1.0};
    mQView->GetAngles(&a[0], &a[1], &a[2]);
    angle->SetAngles(a);
    angle->SetZoomBar(mQView->GetScale());
    angle->SetLensAngle(mQView->GetLensAngle());
    const bool taken = !mGLTaken && BeginGL();
    angle->SetProjection(mQView->GetProjectionKind());
    if (taken) EndGL();
  }
  EnsureProjection(mQView->GetProjectionKind(), false);
  if (CLightDialog* light = LightWindow()) {
    CvLightSet lights;
    mQView->GetLights(&lights);
    // The record is a temporary that lives only until this call returns, so the pointer must not
    // be kept beyond it.
    light->SetLights(CLightDialog::RecordOf(lights).data());
  }
  SyncReferencePlane();
  ShowModeText();
}

// ---------------------------------------------------------------------------
// Leaving manga mode

void CMorvexView::LeaveMangaMode(bool symmetric, int* code) {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || !mQView) return;
  // The order matters here: the undo point comes before any change, the copy before the deletion,
  // and both mode switches before the paste, so that the objects arrive in a scene already in its
  // new mode. A failure returns at once, so the caller must check the error state afterwards.
  mDocument->SetModifiedFlag(true);
  scene->CommitUndoPoint(false);
  // The manga model goes through the object clipboard (a manga scene
  // copies its model there, in its standard and symmetric forms): out of
  // the manga scene, back in at the origin of the new one.
  scene->SetAllObjectsSelected(false);
  scene->CopySelectedObjects();
  if (CvFailed()) return;
  scene->SetAllObjectsSelected(true);
  scene->DeleteSelectedObjects();
  if (CvFailed()) return;
  // The code is 5 for symmetric and 6 for standard. It is written only after the copy and the
  // deletion succeeded; on an earlier return the caller's value is untouched.
  if (code != nullptr) *code = symmetric ? 5 : 6;
  scene->SetSymmetricMode(symmetric);
  scene->SetMangaMode(false);
  const CvVec3 origin{0.0, 0.0, 0.0};
  scene->PasteObjects(&origin);
  if (CvFailed()) return;
  scene->CommitUndoPoint(false);
  mQView->SetGridVisible(true);
  const bool taken = !mGLTaken && BeginGL();
  mQView->ApplyPreset(0);
  if (CvMObject* grid = scene->GetGridObject()) mQView->FitToObject(grid);
  if (taken) EndGL();
  // The axis is written straight to the view object, so SyncReferencePlane must follow to bring
  // mReferencePlane into line.
  mQView->SetReferenceAxis(2);
  SyncReferencePlane();
  if (CAngleDialog* angle = AngleWindow()) angle->EnableSnap(true);
  UpdatePalettes();
  if (auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette)) palette->SetMangaLayout(false);
  SetFocus();
  gAppState.mActiveView = this;
}

// ---------------------------------------------------------------------------
// Orbit in a manga-mode scene

void CMorvexView::BeginMangaOrbit() {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || !mQView) return;
  CvArray<CvMRegionHits*> hits(4);
  // Each step below runs only while no error is pending, so the first failure skips the rest and
  // leads to the drop of the manga mesh at the end. On success the mesh stays swapped in until
  // EndMangaOrbit drops it.
  scene->BuildMangaMeshChecked();
  if (!CvPending() && scene->MangaMeshHasUnpaired()) {
    // The pairing hands partners to the scene's meshes: a step of its own.
    scene->CommitUndoPoint(false);
    if (!CvPending()) scene->BeginEditRec(scene);
  }
  if (!CvPending()) scene->SwapInMangaMesh();
  int count = 0;
  if (!CvPending()) mQView->CollectInWholeView(scene->GetViewScene(), &count, &hits);
  if (!CvPending()) scene->PairMangaMesh();
  if (!CvPending()) {
    CvVec3 centre;
    // With no hits a null pointer is passed, so that the first element of an empty array is not
    // read.
    mQView->CentreOfCollectedPoints(&centre, hits.mCount, hits.mCount > 0 ? &hits[0]->mHitVertices : nullptr);
    // The target must be read before the new centre replaces it; EndMangaOrbit puts it back from
    // here.
    mSavedOrbitTarget = mQView->GetTarget();
    mQView->SetTarget(centre);
    mQView->SetMangaOrbitFlag(true);
  }
  if (CvPending()) scene->DropMangaMesh();
  // The array holds plain pointers and this method owns the records, so they are deleted on
  // success and failure alike.
  for (CvMRegionHits* record : hits) delete record;
}

void CMorvexView::EndMangaOrbit() {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || !mQView) return;
  // Read before the flag is cleared. If BeginMangaOrbit failed, the orbit never ran and
  // mSavedOrbitTarget may be left from an earlier one, so the target must then stay as it is.
  const bool running = mQView->IsMangaOrbit();
  mQView->SetMangaOrbitFlag(false);
  scene->DropMangaMesh();
  if (CvPending()) return;
  if (running) mQView->SetTarget(mSavedOrbitTarget);
  mQView->Invalidate();
  Render();
}

void CMorvexView::ResetMangaView() {
  if (!mQView) return;
  const bool taken = !mGLTaken && BeginGL();
  SetAngles(0.0, 0.0, 0.0);
  ForceProjectionKind(1603);
  if (taken) EndGL();
}

// ---------------------------------------------------------------------------
// View size and new window

void CMorvexView::OnViewSize() {
  CChildFrame* frame = GetParentFrame();
  CMorvexView* active = gAppState.mActiveView;
  if (frame == nullptr || active == nullptr) return;
  // The request goes to the active view. There the test is false, so the call is passed on only
  // once.
  if (active != this) {
    active->OnViewSize();
    return;
  }
  const bool four = mDocument->mFourViews != 0;
  const wxSize client = GetClientSize();
  const unsigned shownWidth = static_cast<unsigned>(std::max(client.x, 0));
  // In the four-view layout the pane's header is not part of the shown height. A pane lower than
  // its header would give a negative number, which would wrap to a huge unsigned value without the
  // lower limit of 0.
  const unsigned shownHeight = static_cast<unsigned>(std::max(four ? client.y - kHeaderHeight : client.y, 0));
  unsigned width = shownWidth;
  unsigned height = shownHeight;
  if (!CWorkAreaDialog::Ask(this, &width, &height)) return;
  if (width == shownWidth && height == shownHeight) return;
  ResizeForView(static_cast<int>(width), static_cast<int>(height));
}

void CMorvexView::ResizeForView(int width, int height) {
  CChildFrame* frame = GetParentFrame();
  if (frame == nullptr || width < 0 || height < 0) return;
  if (mDocument->mFourViews != 0) {
    // Adds back the header that OnViewSize took off, so an accepted size comes out as the size of
    // the picture area.
    frame->SizeFrameForPanes(width, height + kHeaderHeight, mDocument->IndexInFourViews(this));
    return;
  }
  const wxRect rect = frame->GetFrameRect();
  // The outer frame needs a border on both sides and one caption. With a border of 4 and a caption
  // of 20, for example, a view of 800 by 600 needs a frame of 808 by 628.
  frame->SetFrameRect(wxRect(rect.GetPosition(),
                             wxSize(width + 2 * CMdiChild::BorderWidth(),
                                    height + 2 * CMdiChild::BorderWidth() + CMdiChild::CaptionHeight())));
}

void CMorvexView::OnWindowNew() {
  if (!mQView || mDocument == nullptr) return;
  CvDisplaySettings record;
  int background[3] = {0, 0, 0};
  GetDisplaySettings(&record, background, nullptr);
  const int axis = mQView->GetReferenceAxis();
  const int mode = mQView->GetReferenceMode();
  const int plane = mReferencePlane;
  CChildFrame* created = mDocument->OpenNewFrame(GetParentFrame());
  if (created == nullptr) return;
  CMorvexView* view = created->GetActiveView();
  if (view == nullptr) {
    // If the new frame has no active view yet, its view is found through its parent frame.
    for (CMorvexView* v : mDocument->GetViews()) {
      if (v->GetParentFrame() == created) view = v;
    }
  }
  if (view == nullptr || view->GetQView() == nullptr) return;
  view->SetDisplaySettings(record, background, nullptr);
  const bool taken = !mGLTaken && BeginGL();
  mQView->CopyCameraTo(view->GetQView());
  if (taken) EndGL();
  // The camera has just been copied, and a fit still pending would replace it.
  view->GetQView()->SetFitPending(false);
  view->UpdatePalettes();
  // Plane, axis and mode are written after UpdatePalettes, because that calls SyncReferencePlane,
  // which overwrites mReferencePlane from the new view's own state.
  view->mReferencePlane = plane;
  view->GetQView()->SetReferenceAxis(axis);
  view->GetQView()->SetReferenceMode(mode);
  RedrawMainWindow();
  view->Render();
}

// ---------------------------------------------------------------------------
// Camera, projection and display settings

void CMorvexView::GetAngles(double* a, double* b, double* c) const {
  // Without a view object the outputs are left untouched, so callers should set them beforehand.
  // The getters below that return a value give zero in that case.
  if (mQView) mQView->GetAngles(a, b, c);
}
void CMorvexView::SetAngles(double a, double b, double c) {
  if (mQView) mQView->SetAngles(a, b, c);
}
void CMorvexView::SetGridVisible(bool on) {
  if (mQView) mQView->SetGridVisible(on);
}
void CMorvexView::ScaleCamera(double factor) {
  if (!mQView) return;
  mQView->ScaleCamera(factor);
  // Earlier history entries hold the camera in the old scale, so they are dropped with the change.
  ResetViewHistory();
}
int CMorvexView::GetLensAngle() const { return mQView ? mQView->GetLensAngle() : 0; }
void CMorvexView::SetLensAngle(int degrees) {
  if (mQView) mQView->SetLensAngle(degrees, true);
}
void CMorvexView::SetScale(double s) {
  if (mQView) mQView->SetScale(s);
}
double CMorvexView::GetScale() const { return mQView ? mQView->GetScale() : 0.0; }
void CMorvexView::SetDistance(double d) {
  if (mQView) mQView->SetDistance(d);
}
double CMorvexView::GetDistance() const { return mQView ? mQView->GetDistance() : 0.0; }
void CMorvexView::SetTarget(const CvVec3& t) {
  if (mQView) mQView->SetTarget(t);
}
CvVec3 CMorvexView::GetTarget() const { return mQView ? mQView->GetTarget() : CvVec3{}; }
void CMorvexView::PushViewHistory() {
  if (mQView) mQView->PushHistory();
}
void CMorvexView::UndoView() {
  if (mQView) mQView->UndoView();
}
void CMorvexView::RedoView() {
  if (mQView) mQView->RedoView();
}
void CMorvexView::FitToObject(CvMObject* object) {
  if (mQView && object != nullptr) mQView->FitToObject(object);
}
void CMorvexView::SetViewModified(bool on) {
  if (mQView) mQView->SetViewModified(on);
}
void CMorvexView::ResetViewHistory() {
  if (mQView) mQView->ResetHistory();
}

void CMorvexView::ForceProjectionKind(int kind) {
  if (!mQView) return;
  // An axis view is ended first, so that no saved kind is left to come back later over the forced
  // one. The angle window is not told of the new kind.
  if (mQView->GetAxisView() != -1) {
    const bool taken = !mGLTaken && BeginGL();
    mQView->RestoreProjectionKind(true);
    if (taken) EndGL();
  }
  mQView->SetProjectionKindRaw(kind);
}

void CMorvexView::ApplyViewType(int type, bool preset) {
  if (!mQView) return;
  // A negative type keeps the current one and applies its settings again.
  if (type >= 0) mViewType = type;
  if (mViewType == kCvViewTypePerspective) {
    ForceProjectionKind(kCvProjLens);
    if (preset) {
      mQView->ApplyPreset(0);
      mQView->SetReferenceAxis(2);
    }
  } else {
    constexpr double kPi = 3.14159265358979323846;
    // The reference-plane command and the angles of each flat view.
    struct Flat {
      int command;
      double a, b;
    };
    static const Flat kFlat[6] = {{kCmdPlaneRight, 0, 0},         {kCmdPlaneLeft, kPi / 2, 0},
                                  {kCmdPlaneLeft, -kPi / 2, 0},   {kCmdPlaneRight, kPi, 0},
                                  {kCmdPlaneBottom, 0, -kPi / 2}, {kCmdPlaneBottom, 0, kPi / 2}};
    // Flat types start at 1050: type 1052 takes row 2, the left plane with a first angle of minus
    // a quarter turn. Types outside the table use its first or last row, though mViewType keeps
    // the number given.
    const Flat& f = kFlat[std::clamp(mViewType - 1050, 0, 5)];
    // The plane command redraws; the new angles come first.
    const unsigned char busy = mRenderBusy;
    mRenderBusy = 1;
    SetReferencePlaneCommand(f.command);
    mRenderBusy = busy;
    SetAngles(f.a, f.b, 0.0);
    ForceProjectionKind(kCvProjOrthographic);
  }
  mProjectionDirty = 1;
}

void CMorvexView::SetDisplaySettings(const CvDisplaySettings& record, const int* background, CvImage* picture) {
  if (!mQView) return;
  const bool taken = BeginGL();
  // The projection is marked only when the call reports a need for it. Nothing is drawn here, so
  // the caller renders afterwards, as OnWindowNew does.
  if (CvApplyViewDisplay(mQView.get(), record, background, picture)) mProjectionDirty = 1;
  if (taken) EndGL();
}

void CMorvexView::GetDisplaySettings(CvDisplaySettings* record, int* background, CvImage** picture) const {
  if (!mQView) return;
  CvReadViewDisplay(mQView.get(), record, background, picture);
}
