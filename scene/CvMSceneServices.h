// What the scene root offers the mesh and object code without a whole scene:
// the layer new objects go on, the object clipboard (scene/CvMClipboard.h),
// and committing, undoing, redoing and rolling back several meshes together
// so that their undo rings step as one.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMShader.h"
#include "scene/CvMClipboard.h"

class CvMMeshObj;

// The layer (0 to 98) every object made takes: the current layer of the
// document whose command runs (CvMDocObj::MakeLayerCurrent), so that each
// document's objects land on its own current layer.
extern int gCvCurrentLayer;
inline int CvCurrentLayer() { return gCvCurrentLayer; }

// The one-time initialisation of the modelling core; the application calls
// it at start-up, every scene document on construction (later calls do
// nothing). It fills the part-flag table of pose copies, installs the manga
// tone and outline drawing, the mesh reader's post-read refresh of vertex
// flags and of the symmetry flag, and the shadow pass's questions of the
// scene document.
void CvCoreStartup();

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
