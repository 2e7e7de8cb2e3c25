// The main view's projection kind and reference plane: the parallel
// projection of the axis views remembers the kind and plane it replaced,
// and gives them back; the reference-plane code follows the view object.
#include <wx/app.h>

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

// Sets a flag for the length of a scope.
class FlagScope {
 public:
  explicit FlagScope(unsigned char& flag) : mFlag(flag), mSaved(flag) { mFlag = 1; }
  ~FlagScope() { mFlag = mSaved; }

 private:
  unsigned char& mFlag;
  unsigned char mSaved;
};

void RedrawMainWindow() {
  if (wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr) top->Refresh(false);
}

}  // namespace

void CMorvexView::ApplyProjection(int kind) {
  if (!mQView) return;
  FlagScope busy(mRenderBusy);
  mQView->SaveProjectionKind();
  mQView->SaveReferencePlane();
  mQView->SnapReferencePlaneToView();
  EnsureProjection(kind, false);
  SyncReferencePlane();
}

void CMorvexView::RestoreProjection() {
  if (!mQView) return;
  FlagScope busy(mRenderBusy);
  const bool taken = !mGLTaken && BeginGL();
  const bool kindRestored = mQView->RestoreProjectionKind(true);
  if (taken) EndGL();
  const bool planeRestored = mQView->RestoreReferencePlane();
  if (kindRestored) EnsureProjection(mQView->GetProjectionKind(), false);
  if (planeRestored) SyncReferencePlane();
}

void CMorvexView::SyncReferencePlane() {
  if (!mQView) return;
  if (mQView->GetReferenceMode() == kCvRefScreenPlane) {
    mReferencePlane = 4;
  } else {
    const int axis = mQView->GetReferenceAxis();
    CV_ASSERT(axis >= 1 && axis <= 3);
    mReferencePlane = axis == 1 ? 3 : axis == 2 ? 1 : 2;
  }
  RedrawMainWindow();
}

void CMorvexView::ShowAxisView(int kind) {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr || !mQView || scene->IsMangaMode()) return;
  // In the four-view layout only the perspective pane turns.
  if (mDocument->mFourViews && GetViewType() != 1056) return;
  constexpr double kHalfPi = 1.5707963267948966;
  static const double kAngles[5][3] = {
      {0, 0, 0}, {0, -kHalfPi, 0}, {-kHalfPi, 0, 0}, {kHalfPi, 0, 0}, {0, kHalfPi, 0}};
  const bool taken = BeginGL();
  if (kind >= 0 && kind <= 4) {
    SetAngles(kAngles[kind][0], kAngles[kind][1], kAngles[kind][2]);
    RestoreProjection();
    ApplyProjection(kCvProjOrthographic);
  }
  if (taken) EndGL();
  Render();
}
