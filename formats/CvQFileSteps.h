// Small steps every exchange-format reader and writer takes: a pending
// failure of the core becomes a file error, and the progress bar is shown
// and hidden when the program has one.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/CvArray.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace cvfilesteps {

// A scene step failed or memory ran out: -108 without a cause.
[[noreturn]] inline void Fail() { CvThrowFileClassError(kCvFileClassCoreFailure); }

// A file whose content its format does not allow: -108 with the cause that
// tells it from memory running out (CvIsOutOfMemory).
[[noreturn]] inline void Damaged() {
  CvClearError();
  throw CvFileError{kCvFileDamaged, kCvFileCauseInvalidFile};
}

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

// A new T for an import to fill; when memory runs out the progress bar is
// hidden and the import fails.
template <class T>
std::unique_ptr<T> NewImportObject() {
  std::unique_ptr<T> owned(new (std::nothrow) T());
  if (owned == nullptr) {
    HideProgress();
    Fail();
  }
  return owned;
}

// One polygon of a mesh as GetFacePolygon gives it: a triangle, or the quad
// a face makes with its partner, with its corners' texture coordinates,
// normal kinds and stored normals.
struct MeshPolygon {
  CvMFace* face = nullptr;
  CvMFace* partner = nullptr;
  int count = 0;
  CvMLine* lines[5] = {};
  CvMVertex* corners[4] = {};
  double uv[4][2] = {};
  uint8_t flags[4] = {};
  CvVec3 normals[4] = {};
};

// Visits every polygon of `mesh` once, in face order: all face marks are
// cleared first, and a face and its quad partner are marked 1 before the
// visit.
template <class F>
void ForEachMeshPolygon(CvMMeshObj* mesh, F&& visit) {
  for (CvMFace* f : *mesh->GetFaceList()) f->mMark = 0;
  for (CvMFace* f : *mesh->GetFaceList()) {
    if (f->mMark != 0) continue;
    f->mMark = 1;
    MeshPolygon p;
    p.face = f;
    p.count = GetFacePolygon(f, &p.partner, p.lines, p.corners, p.uv, p.flags, p.normals);
    if (p.partner != nullptr) p.partner->mMark = 1;
    visit(p);
  }
}

// Text written as it stands, without its terminating zero.
inline void WriteText(CvQFile* file, const char* text) { file->WriteBytes(text, static_cast<int>(std::strlen(text))); }

// The base colour of a face's material; `fallback` in every channel for a
// face without one.
inline void FaceBaseColour(const CvMFace* face, double rgb[3], double fallback) {
  const CvMShader* shader = face->mShader;
  rgb[0] = shader != nullptr ? shader->mDiffuse.x : fallback;
  rgb[1] = shader != nullptr ? shader->mDiffuse.y : fallback;
  rgb[2] = shader != nullptr ? shader->mDiffuse.z : fallback;
}

// printf-style text written to `file`, cut to 1199 bytes; the va_list form
// for writers that add to it.
void WriteFormatted(CvQFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteFormattedV(CvQFile* file, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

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

// An export that changes the document only while it writes (mirror halves
// made real, surfaces converted, ...): the document is committed first and
// every change `write` made is taken back afterwards, whether it finished or
// threw, with the save number back at 0; a failure left pending throws.
template <class Write>
void WriteInsideEdit(CvMDocObj* document, Write&& write) {
  document->CommitUndoPoint(false);
  try {
    write();
  } catch (...) {
    CvClearError();
    document->RevertToCommit();
    document->SetSaveNumber(0);
    CvClearError();
    throw;
  }
  document->RevertToCommit();
  document->SetSaveNumber(0);
  ThrowIfFailed();
}

// A mesh's world transform followed by the export's scale.
inline CvMatrix ScaledWorldTransform(CvMDocObj* document, CvMMeshObj* mesh, double scale) {
  CvMatrix world, transform;
  document->GetWorldTransform(mesh, &world, nullptr);
  CvMatrixScaleAfter(&world, scale, scale, scale, &transform);
  return transform;
}

// What the user chose for a model just read: the angle (degrees) above
// which its edges are sharp, the scale mode and the scale.
struct ImportChoice {
  int angle = 0;
  int mode = 0;
  double scale = 1.0;
};

// Offers the import settings for a model whose box is `box`, with the
// document's grid. The scale offered is 1, or half the grid size where
// `halfGrid` (1 when the grid has no size); `fixed` and `mode` are passed to
// the dialog as they stand. A cancelled dialog keeps what was offered.
ImportChoice AskImportSettings(CvMDocObj* document, const CvBox& box, bool fixed, int mode, bool halfGrid);

// The end of reading one mesh: its vertices scaled, its sharp edges marked
// by the chosen angle, the identity transform, and the mesh added to the
// document; throws when any of it fails (the caller still owns the mesh
// then).
void AddImportedMesh(CvMDocObj* document, CvMMeshObj* mesh, const ImportChoice& choice);

}  // namespace cvfilesteps
