/*
 * Swaps the texture test among the global shader hooks and restores the saved state at the end.
 */
#include "support/TextureDrawing.h"

#include "core/CvGlobals.h"
#include "core/CvMShader.h"

namespace testsupport {

TextureDrawing::TextureDrawing(PixelTest hasPixels)
    : mHooks(gCvMShaderHooks), mPrefs(gGlobals.mPrefs) {
  // The preferences pointer is only saved here, so a test may repoint it.
  gCvMShaderHooks.mHasTexturePixels = hasPixels;
}

TextureDrawing::~TextureDrawing() {
  gCvMShaderHooks = mHooks;
  gGlobals.mPrefs = mPrefs;
}

bool TextureDrawing::HoldsPixels(const CvMShader* shader) { return shader->mTexture.mPixels != nullptr; }

}  // namespace testsupport
