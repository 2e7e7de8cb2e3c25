// CvMDocWork: the document's work that needs its own fields and the meshes handed to it, never the object tree.
//
// CvMDocObj derives from it, so each operation here is reached as the
// document's own. The families, each in the file of its kind:
//   - the current layer, the display-cache flags, the manga outline and the
//     export flags (scene/CvMDocObj.cpp);
//   - layer names, flags and their undo copy (scene/CvMDocObj.cpp);
//   - the animation data as the animation window edits it: playback
//     settings, rows, keys and the one-step undo copy
//     (scene/CvMDocObjAnimEdit.cpp);
//   - per-mesh steps of the scene commands (scene/CvMDocObj.cpp);
//   - the texture editor's edits over its work lists
//     (scene/CvMDocObjUv.cpp).
// Anything that walks the children, selects objects or opens the undo
// bracket stays with CvMDocObj.
#pragma once

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "scene/CvMDocData.h"
#include "scene/CvMDocObjTypes.h"

class CvMAnimKey;
class CvMAnimTrack;
class CvMMeshObj;
class CvMObject;
class CvMShader;
class CvMVertex;
struct CvMUVRef;

class CvMDocWork : public CvMDocData {
 public:
  // ---- accessors
  // Makes this document's current layer the one new objects take (every
  // command does so when it commits its undo point; the application also
  // calls it when the document's window is activated).
  void MakeLayerCurrent();
  // Also the layer every new object takes.
  void SetCurrentLayer(int layer);
  void SetDisplayCacheFlags(bool polygon, bool surface, bool subdivision);
  void GetDisplayCacheFlags(bool* polygon, bool* surface, bool* subdivision) const;
  // The clipboard's shared current outline setting into this document's
  // setting, and back.
  void LoadMangaOutline();
  void StoreMangaOutline();
  int SetExportAnimFlag(int on);
  int SetExportBodyShape(bool on);

  // ---- layers: names, flags and the undo snapshot
  // Copies at most 255 bytes, cut on a character boundary.
  void SetLayerName(int layer, const char* name);
  const char* GetLayerName(int layer) const;
  bool IsLayerShown(int layer) const;
  bool IsLayerEditable(int layer) const;
  // The undo copy of the layer names, count and current layer: taken once
  // per command before they change, swapped by undo, dropped at commit.
  void SnapshotLayers();
  void DropLayerSnapshot();
  void SwapLayerSnapshot();

  // ---- animation settings, rows, keys and the undo copy
  // Rows number the tracks of all animation objects 0..n-1; the tracks of
  // one animation object occupy consecutive rows. A row and a frame name a
  // key.
  void SetFrameCount(int count);
  // The stored count; with `fromKeys` the largest key frame, at least 1.
  int GetFrameCount(bool fromKeys);
  int GetCurrentFrame() const;
  void SetCurrentFrame(int frame);
  int GetFps() const;
  void SetFps(int fps);
  void SetPlayRange(int mode, int from, int to);
  void GetPlayRange(int* mode, int* from, int* to) const;
  // The index of the view the camera animation plays in; -1 without one.
  int GetCurrentAnimObj() const;
  void SetCurrentAnimObj(int index);
  int GetTrackCount() const;
  CvMAnimTrack* FindTrack(int row, int* outAnimObj);
  // Closes the gaps deleting left in the rows 0..oldCount-1.
  void RenumberTracks(int oldCount);
  CvMAnimKey* FindAnimKey(int frame, int row);
  // -1 without a key; else its selected bit, transition and pose flag.
  int GetAnimKeyInfo(int frame, int row, int* outTransition, int* outPoseFlag);
  int GetKeyTransition(int frame, int row);
  int GetKeyPoseFlag(int frame, int row);
  void SelectAllKeys(bool selected);
  void SelectKeysInRange(int frameA, int frameB, int rowA, int rowB, bool toggle);
  void CollectSelectedKeys(CvArray<CvMAnimKey*>& out);
  void SetSelectedKeysTransition(int type);
  void SetSelectedKeysPoseFlag(int value);
  void DeleteSelectedKeys();
  // False (bell, nothing changed) when a key would leave frame 0..or land
  // on a key that stays.
  bool MoveSelectedKeys(int offset, bool copy);
  void ScaleSelectedKeys(double factor);
  // Animation undo: one copy of the animation data before the last edit of
  // the animation window.
  void SaveAnimUndo();
  void BackupAnimData();
  void RestoreAnimBackup();
  void ClearAnimUndo();
  // With an undo copy the animation and the copy change places: 1 or -1
  // for the state now; 0 without a copy.
  int SwapAnimUndo();

  // ---- per-mesh steps of the scene commands: parts, information counts,
  // line widths and selections, mirror moves
  // The connected parts of a mesh after the first as new meshes.
  void SplitIntoParts(CvMMeshObj* mesh, CvArray<CvMObject*>& outParts);
  // A mesh's figures for the information dialog.
  void CountMeshForInfo(CvMMeshObj* mesh, CvMSelectionInfo& record, bool selectedOnly);
  // Line widths of whole meshes or of the selection; hidden lines to 0.
  void SetMeshLineWidth(CvMMeshObj* mesh, int width, bool wholeMesh);
  void ScaleMeshLineWidths(CvMMeshObj* mesh, double factor, bool wholeMesh);
  void ZeroMeshHiddenLineWidths(CvMMeshObj* mesh);
  // The line selections of SelectLinesByWidth (type 0..6); another type
  // is refused.
  void SelectMeshLines(CvMMeshObj* mesh, int type, double a, double b);
  // Number of textured materials of a mesh.
  int CountTexturedMaterials(CvMMeshObj* mesh);
  // Left-right follow of a moved vertex.
  void MoveMirrorVertex(CvMMeshObj* mesh, CvMVertex* vertex, const CvVec3& position);

  // ---- the texture editor's work lists
  // A work list is two arrays of equal length: meshes, and beside each its
  // own material equal to the one the editor shows
  // (CvMDocObj::CollectMeshesWithMaterial makes them). The operations work
  // on the entries whose mesh lies on a shown and editable layer; every
  // loop stops at the first error.
  void ClearUVMarks(const CvArray<CvMMeshObj*>& meshes);
  void MarkUVFromSelection(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void SelectFromUVMarks(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void SetUVMarksConnected(CvMMeshObj* mesh, const CvArray<CvMUVRef>& list, bool mark);
  // The rectangle between corners a and b ((u, v) each). With `toggle` it
  // unmarks when what is inside is mostly marked (corners weigh 1, sides
  // 5), else marks; without, it applies `mark`. Marks spread to what is
  // texture-connected to marked sides.
  void MarkUVInRect(const double a[2], const double b[2], const CvArray<CvMMeshObj*>& meshes,
                    const CvArray<CvMShader*>& materials, bool mark, bool toggle);
  // The nearest texture corner or side of all editable meshes around the
  // point (u, v); *outMesh stays null when nothing is near.
  void PickUV(const double point[2], double radius, const CvArray<CvMMeshObj*>& meshes,
              const CvArray<CvMShader*>& materials, CvMMeshObj** outMesh, CvArray<CvMUVRef>& outHits);
  // With `mesh`: its referenced corners move; else every marked corner.
  void TranslateMarkedUV(double du, double dv, CvMMeshObj* mesh, const CvArray<CvMUVRef>* hits,
                         const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void RotateMarkedUV(double angle, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void ScaleMarkedUV(double su, double sv, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  // out: (u, v, count). Mode < 0 the mean of the marked corners; 0 the
  // largest v, 1 the smallest u, 2 the smallest v, 3 the largest u;
  // (0, 0, 0) when nothing is marked.
  void GetMarkedUVExtent(double out[3], const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials,
                         int mode);
  void SetMarkedUVToCentre(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void SeparateMarkedUV(const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void MirrorMarkedUV(int axis, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
  void AlignMarkedUV(int mode, const CvArray<CvMMeshObj*>& meshes, const CvArray<CvMShader*>& materials);
};
