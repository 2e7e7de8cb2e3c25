// CvMClipboard: what the user copied inside the program, shared by every
// document, and the edit state that belongs to no single document.
//
// It holds cloned objects with the modes of the document they came from (so
// one copy pastes many times, into any document, even after the source
// closed), the copied pose and morph targets, and a one-step backup of all
// three so that a file merge can use the clipboard and give the user's
// contents back afterwards. Beside them: the current material (what the
// eyedropper picks up and the paint bucket and new faces receive), the
// current manga outline setting and a few switches of the interactive tools.
//
// Ownership: the clipboard owns the objects of both arrays, both poses, both
// morph lists and the current material. Nothing is ever exchanged with the
// system clipboard.
//
// Failures: array growth that fails sets out of memory and leaves the arrays
// consistent (the array being filled is emptied again, never half-filled).
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMShader.h"

class CvImage;
class CvMMeshObj;
class CvMObject;
class CvMPose;
class CvMMorphList;

// The texture of the current material as the paint tools read it.
struct CvMClipTexture {
  int mWidth = 0;
  int mHeight = 0;
  const uint8_t* mPixels = nullptr;
};

class CvMClipboard {
 public:
  // The one clipboard of the process, made on first use.
  static CvMClipboard& Get();
  ~CvMClipboard();
  CvMClipboard(const CvMClipboard&) = delete;
  CvMClipboard& operator=(const CvMClipboard&) = delete;

  // ---- copied objects
  // Deletes the copied objects, the copied pose and the copied morph list.
  void Clear();
  // The clipboard takes ownership; false (out of memory set, the object
  // not taken) when the array cannot grow.
  bool AddObject(CvMObject* object);
  // Appends the copied objects (the clipboard keeps them); out of memory
  // set when `out` cannot grow.
  void GetObjects(CvArray<CvMObject*>& out);
  int GetObjectCount() const { return mObjects.mCount; }

  // The current objects, pose and morph list move into the backup (the
  // backup's previous contents are deleted first) and the current ones
  // become empty.
  void SaveBackup();
  // Clear, then the backup moves back into the current contents.
  void RestoreBackup();
  // Deletes what the backup holds.
  void ClearBackup();
  // The end of a file merge that borrowed the clipboard (SaveBackup, copy,
  // paste): the merged objects go and the user's contents come back, also
  // when the merge failed. Answers false (out of memory set, the backup
  // kept) when they cannot be moved back.
  bool FinishMerge();

  // ---- current material
  // With an image: the material takes a copy as its texture; in mode 4 an
  // opaque material becomes slightly transparent (0.99) so the texture's
  // alpha shows. Without one the texture is released. The source is
  // forgotten either way.
  void SetMaterial(const CvImage* image, int mode);
  // The material's texture (empty without a material: false).
  bool GetMaterialTexture(CvMClipTexture& out) const;
  bool HasMaterialTexture() const;
  double GetMaterialTransparency() const;
  double GetMaterialTransparencyAndTexture(CvMClipTexture& out) const;
  // Components 0..2 (a), 3..5 (b), 6 (c) and the opacity; `projection` is a
  // switch (set when not negative) and two vectors, or null to clear it.
  void SetMaterialParams(double a0, double a1, double a2, double b0, double b1, double b2, double c,
                         double opacity, const double* projection);
  // The reverse; the projection answers 1.0 or -1.0, then the two vectors.
  void GetMaterialParams(double* a0, double* a1, double* a2, double* b0, double* b1, double* b2, double* c,
                         double* opacity, double* projection);
  // The colours and opacity of a fresh material; no texture; no source.
  void ResetMaterialParams();
  // Eyedropper: the current material becomes a copy of `material`, which
  // is remembered as the source (with the mesh owning it).
  void PickMaterialFrom(CvMMeshObj* tag, const CvMShader* material);
  // Paint bucket and new faces: `material` becomes a copy of the current
  // one (keeping its owner and its undo header) and is remembered.
  void ApplyMaterialTo(CvMMeshObj* tag, CvMShader* material);
  // A mesh deleting or merging the remembered material calls this.
  void ForgetMaterialSource();
  // The texture's alpha from the grey of the image; null does nothing.
  void SetMaterialAlphaFromImage(CvImage* image);

  // ---- fields, in declaration order
  CvMShader* mMaterial = nullptr;
  CvMMeshObj* mMaterialTag = nullptr;
  CvMShader* mMaterialSource = nullptr;
  uint8_t mCopiedSymmetric = 0;
  CvArray<CvMObject*> mObjects{5};
  double mToolAngle;
  double mToolDistance = 40.0;
  int32_t mCopiedUnit = 0;
  uint8_t mMangaOutlineFlag = 1;
  double mMangaOutlineWidth = 0.5;
  uint8_t mCopiedManga = 0;
  CvMPose* mPose = nullptr;
  CvMMorphList* mMorphs = nullptr;
  CvMMorphList* mMorphsBackup = nullptr;
  CvMPose* mPoseBackup = nullptr;
  CvArray<CvMObject*> mObjectsBackup{5};
  int32_t mMappingPlaneCount = 0;
  uint8_t mShowAxisGizmo = 0;
  uint8_t mRightButtonIsAlt = 0;
  uint8_t mPickVerticesOnly = 0;
  int32_t mReferenceOverride = 0;
  // While set, a mesh's element pick answers its first selected vertex
  // without a screen test (the region tool's axis-handle drag).
  uint8_t mPickFirstSelectedVertex = 0;

  // The pose type belongs to the animation code, which installs how a pose
  // is deleted before the first pose exists.
  static inline void (*sDeletePose)(CvMPose*) = nullptr;

 private:
  CvMClipboard();
  void DeleteObjects(CvArray<CvMObject*>& objects);
  void DeletePose(CvMPose*& pose);
  void DeleteMorphs(CvMMorphList*& morphs);
  // Moves every pointer of `from` into `to` (which must be empty); on
  // failure `to` is emptied again, `from` keeps its objects, out of memory
  // is set and the answer is false.
  static bool MoveObjects(CvArray<CvMObject*>& from, CvArray<CvMObject*>& to);
};
