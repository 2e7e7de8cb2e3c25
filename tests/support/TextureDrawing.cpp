#include "support/TextureDrawing.h"

#include "core/CvGlobals.h"
#include "core/CvMShader.h"

namespace testsupport {

TextureDrawing::TextureDrawing(PixelTest hasPixels)
    : mHooks(gCvMShaderHooks), mMode(gGlobals.mDrawTextureMode), mPrefs(gGlobals.mPrefs) {
  gCvMShaderHooks.mHasTexturePixels = hasPixels;
  gGlobals.mDrawTextureMode = 1;
}

TextureDrawing::~TextureDrawing() {
  gCvMShaderHooks = mHooks;
  gGlobals.mDrawTextureMode = mMode;
  gGlobals.mPrefs = mPrefs;
}

bool TextureDrawing::HoldsPixels(const CvMShader* shader) { return shader->mTexture.mPixels != nullptr; }

}  // namespace testsupport
