// The process-wide state that decides whether faces show texture pictures.
#pragma once

#include "core/CvMFace.h"

class CvPrefs;

namespace testsupport {

// Saves the shader hooks and the preferences pointer when made and puts them
// back when it ends. Between, a material counts as showing a picture when
// `hasPixels` says so (by default when it holds pixels of its own).
class TextureDrawing {
 public:
  using PixelTest = bool (*)(const CvMShader*);
  explicit TextureDrawing(PixelTest hasPixels = HoldsPixels);
  ~TextureDrawing();
  TextureDrawing(const TextureDrawing&) = delete;
  TextureDrawing& operator=(const TextureDrawing&) = delete;

  static bool HoldsPixels(const CvMShader* shader);

 private:
  CvMShaderHooks mHooks;
  CvPrefs* mPrefs;
};

}  // namespace testsupport
