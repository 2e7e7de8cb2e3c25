// What the scene root offers the mesh and object code until the scene
// document object exists: the layer new objects go on, the object
// clipboard's current material and pick switch, and committing, undoing,
// redoing and rolling back several meshes together so that their undo rings
// step as one.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMShader.h"

class CvMMeshObj;

// The current layer of the layer list (0 to 98): every object made takes it.
extern int gCvCurrentLayer;
inline int CvCurrentLayer() { return gCvCurrentLayer; }

// The object clipboard's shared edit state: one object for the process.
class CvMClipboard {
 public:
  static CvMClipboard& Get();
  ~CvMClipboard();
  CvMClipboard(const CvMClipboard&) = delete;
  CvMClipboard& operator=(const CvMClipboard&) = delete;

  // Copies the current material into `material`, keeping that material's
  // owner, and remembers where it went.
  void ApplyMaterialTo(CvMMeshObj* mesh, CvMShader* material);
  void ForgetMaterialSource();
  // Fill the current material: a copy of another (without its owner), a
  // texture, an alpha channel from a picture, the manga tone colours.
  void PickMaterialFrom(const CvMShader& material);
  void SetMaterial(const CvImage& texture) { mMaterial.SetTexture(texture); }
  void SetMaterialAlphaFromImage(CvImage& image) { mMaterial.SetAlphaFromImage(image); }
  void SetMaterialParams(const CvVec3& dark, const CvVec3& highlight) { mMaterial.SetAuxVectors(dark, highlight); }

  CvMShader mMaterial;  // no owner
  CvMMeshObj* mMaterialMesh = nullptr;
  CvMShader* mMaterialTarget = nullptr;
  // While set, a mesh's element pick answers its first selected vertex
  // without a screen test (the region tool's axis-handle drag).
  uint8_t mPickFirstSelectedVertex = 0;

 private:
  CvMClipboard();
};

// The undo bracket over the meshes of one scene. The meshes are not owned.
class CvMSceneUndo {
 public:
  // False (out of memory set) when the list cannot grow.
  bool AddMesh(CvMMeshObj* mesh);
  void RemoveMesh(CvMMeshObj* mesh) { mMeshes.Remove(mesh); }

  // Multi-level mesh undo is in use.
  bool OnlyMeshesChanged() const;
  // At the start of every modifying command: every mesh closes its edit
  // (keeping the step unless the commit is forced to a single step) and its
  // surface cache is emptied.
  void CommitUndoPoint(bool forceSingleStep);
  // Whether the scene can step that way: asked of every mesh that steps.
  bool CanUndoRedo(bool redo);
  // Undo (false) or redo (true): every mesh edited by the command, and with
  // multi-level undo every other mesh too, so that all rings step together.
  void UndoRedo(bool redo);
  // After a failed command: every mesh it changed goes back to the last
  // commit and the partial changes are dropped; then the pools are compacted.
  void RevertToCommit();

  CvArray<CvMMeshObj*> mMeshes{8};
};
