// The materials the view hands to the face drawing: its own override
// material (the colour of the "override faces" display setting) and the
// shared material of display mode 1.
#include <new>

#include "core/CvGlobals.h"
#include "core/CvMShader.h"
#include "view/CvQView.h"

namespace {

CvMShader* MakeDefaultDrawMaterial() {
  CvMShader* m = new (std::nothrow) CvMShader();
  if (m == nullptr) return nullptr;
  m->mAmbient = CvVec3{0.2, 0.2, 0.2};
  m->mDiffuse = CvVec3{0.6, 0.6, 0.7};
  m->mSpecular = 0.0;
  return m;
}

}  // namespace

CvMShader* DefaultDrawMaterial() {
  // Built once for the whole program, on first use.
  static CvMShader* material = MakeDefaultDrawMaterial();
  return material;
}

void CvQView::MakeOverrideMaterial() {
  mOverrideMaterial = new (std::nothrow) CvMShader();
  if (mOverrideMaterial == nullptr) CvOutOfMemory();
}

void CvQView::DeleteOverrideMaterial() {
  delete mOverrideMaterial;
  mOverrideMaterial = nullptr;
}

void CvQView::SetOverrideColour(uint32_t colorRef) {
  mOverrideColour = colorRef;
  if (mOverrideMaterial == nullptr) return;
  mOverrideMaterial->mDiffuse =
      CvVec3{CvRedOf(colorRef) / 255.0, CvGreenOf(colorRef) / 255.0, CvBlueOf(colorRef) / 255.0};
}

CvMShader* CvQView::OverrideMaterial() {
  if (UsesOverrideColour()) return mOverrideMaterial;
  if (mDisplayMode == 1) return DefaultDrawMaterial();
  return nullptr;
}
