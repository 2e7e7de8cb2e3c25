// Small steps every exchange-format reader and writer takes: a pending
// failure of the core becomes a file error, and the progress bar is shown
// and hidden when the program has one.
#pragma once

#include "core/CvArray.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "scene/CvMDocObj.h"

namespace cvfilesteps {

[[noreturn]] inline void Fail() { CvThrowFileClassError(kCvFileClassCoreFailure); }

inline void ThrowIfFailed() {
  if (CvPending()) Fail();
}

inline void ShowProgress(double fraction) {
  if (gGlobals.mProgress != nullptr) gGlobals.mProgress->Show(fraction);
}

inline void HideProgress() {
  if (gGlobals.mProgress != nullptr) gGlobals.mProgress->Hide();
}

// Meshes shown as subdivision surfaces are written as the polygons of their
// surface at the preferences' export level. Convert turns one mesh into
// those polygons; RestoreAll gives every converted mesh its cage back, and
// also runs (without throwing) when writing failed, so no mesh is left
// converted. A conversion or restore that fails throws the file error
// kCvFileOutOfMemory, as every writer does.
class SurfaceExport {
 public:
  SurfaceExport() = default;
  SurfaceExport(const SurfaceExport&) = delete;
  SurfaceExport& operator=(const SurfaceExport&) = delete;
  ~SurfaceExport() { RestoreAllQuietly(); }

  void Convert(CvMMeshObj* mesh) {
    const int level = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mExportSurfLevel : 0;
    if (!mesh->IsSurfaceMode() || level <= 0) return;
    if (!mConverted.Add(mesh)) {
      CvOutOfMemory();
      CvClearError();
      throw CvFileError{kCvFileOutOfMemory};
    }
    mesh->ConvertSurfaceForExport(level);
    if (CvPending()) {
      CvClearError();
      throw CvFileError{kCvFileOutOfMemory};
    }
  }
  void RestoreAll() {
    while (mConverted.mCount > 0) {
      CvMMeshObj* mesh = mConverted[--mConverted.mCount];
      mesh->RestoreAfterSurfaceExport();
    }
  }
  void RestoreAllQuietly() {
    try {
      RestoreAll();
    } catch (...) {
      CvClearError();
      mConverted.mCount = 0;
    }
  }

 private:
  CvArray<CvMMeshObj*> mConverted{8};
};

// The start of a scene export inside its own edit: the mirror halves made
// real and the meshes collected; throws when either fails.
inline void CollectExportMeshes(CvMDocObj* document, CvArray<CvMObject*>& meshes) {
  ThrowIfFailed();
  if (document->IsSymmetric()) {
    document->SetSymmetricMode(false);
    ThrowIfFailed();
  }
  document->CollectMeshes(document, meshes);
  ThrowIfFailed();
}

// A mesh's world transform followed by the export's scale.
inline CvMatrix ScaledWorldTransform(CvMDocObj* document, CvMMeshObj* mesh, double scale) {
  CvMatrix world, transform;
  document->GetWorldTransform(mesh, &world, nullptr);
  CvMatrixScaleAfter(&world, scale, scale, scale, &transform);
  return transform;
}

}  // namespace cvfilesteps
