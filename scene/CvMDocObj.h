// CvMDocObj: the root of one document's object tree (object kind 5).
//
// A group whose child 0 is always the ground grid for the whole life of the
// object; every other child is a top-level object of the document (mesh,
// bone object, group) on a layer 0..98. On top of the group it keeps the
// state of the whole scene: the modelling modes (standard, symmetric,
// manga, body), the 99 layers, the length unit, the undo bracket, the morph
// and animation data, the texture-mapping snapshot and the file's
// additional information.
//
// Every command reaches the models through this object, inside the undo
// bracket (CvMDocObjUndo.cpp):
//   EnsureCurrentLayerUsable, CommitUndoPoint(false), the operation;
//   on error state 2: report, clear, RevertToCommit; always
//   SetOperationOpen(false).
// Inside the bracket an operation calls BeginEdit on a mesh before changing
// its elements, SaveForUndo on an object before changing its transform,
// layer or flags, gives a new object state 1, moves objects between groups
// only through ReparentObject, and never deletes an object: it detaches it
// (DetachObject), and the next commit deletes it.
//
// Fan-out of scene operations: with objects selected an operation works on
// the meshes of the selected objects (whole-object variant); otherwise on
// every mesh with selected vertices or lines (selection variant). Loops over
// meshes stop at the first one that leaves the error state set.
//
// Failures: no exceptions. Allocation failures set out of memory and release
// the emergency reserve; the failing operation returns and the caller tests
// the error state. Internal consistency failures name this family's files.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "core/CvArray.h"
#include "core/CvCamera.h"
#include "core/CvImage.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLineStyle.h"
#include "core/CvMTexMapping.h"
#include "core/CvViewScene.h"
#include "anim/CvAnimServices.h"
#include "scene/CvMDocObjTypes.h"
#include "scene/CvMDocObjView.h"
#include "scene/CvMDocWork.h"

class CvMGridObj;
class CvMFace;
class CvMMeshObj;
class CvMShader;
class CvMVertex;
struct CvMUVRef;
struct CvMPolylinePoint;
class CvMMorphList;
class CvMMorph;
struct CvMMorphSnapshot;
class CvMBoneObj;
struct CvMorphBoneState;
class CvMAnimData;
class CvMAnimObj;
class CvMAnimTrack;
class CvMAnimKey;
class CvQView;
class CvQFile;
class CvMDocObj;

// The document is also the scene the animation keys and the animation
// section work on (CvAnimScene): top-level children by index, object
// transforms without undo traces, the camera object and the morph targets.
class CvMDocObj : public CvMGroupObj, public CvAnimScene, public CvMDocWork {
 public:
  // A new scene in the modelling mode of the preference mNewMode. When the
  // grid cannot be made the error state is (2, 1); the caller tests it and
  // deletes the half-made scene.
  CvMDocObj();
  ~CvMDocObj() override;

  CvViewScene* GetViewScene() { return &mViewScene; }
  // The body-fitting services of the bone object (scene/CvMDocObjFeature.cpp).
  void CommitBodyUndoPoint() override;
  void GetBodyWorldTransform(CvMObject* object, CvMatrix* world, CvMatrix* inverse) override;
  // The layers window forgets a scene through this when the scene goes.
  static inline void (*sForgetScene)(CvMDocObj* scene) = nullptr;

  // ---- accessors
  // The document's symmetric mode (not whether a child is symmetric).
  bool IsSymmetric() override { return mSymmetricMode != 0; }

  // ---- queries
  // A child besides the grid.
  bool HasObjects() const { return mChildren.mCount > 1; }
  bool HasSelectedObject();
  // Appends every selected direct child; answers how many were appended
  // (out of memory set when `out` cannot grow).
  int GetSelectedObjects(CvArray<CvMObject*>& out);
  // The ancestor that is a direct child of the document (the object itself
  // when it is one; the document for the document).
  CvMObject* GetTopLevelObject(CvMObject* object);
  // The object's transform followed by those of its ancestors below the
  // document, and the inverse; either output may be null.
  void GetWorldTransform(CvMObject* object, CvMatrix* outWorld, CvMatrix* outInverse);
  // Units per centimetre of a length unit index; 1 outside 1..8.
  static double GetUnitFactor(int index);
  // Child 0; anything else there is an internal consistency failure.
  CvMGridObj* GetGridObject();
  void GetGridSettings(int* outStyle, double* outSize, int* outDivisions, int* outSubdivisions,
                       CvVec3* outColour, CvVec3* outPlaneColour);

  // ---- drawing passes and overlay segments (CvMDocObjDraw.cpp). `frame`
  // holds the eye, the target and the contour axis in the document's frame.
  void DrawDispatch(CvObjectView* view, const CvDrawContext& frame) override;
  // The grid always, every other child on a shown layer; children on frozen
  // layers in the plain line colours.
  void RenderChildren(CvObjectView* view, const CvDrawContext& frame);
  // Display modes 3 and 6: every shown child's shadow, pictures rebuilt
  // when the view's lights changed since they were made.
  void DrawTexMappingPlanes(CvObjectView* view, const CvDrawContext& frame);
  // The transparent faces queued on the view, farthest first, each through
  // its owner's world matrix (mirrored for the mirrored half).
  void DrawSortedItems(CvObjectView* view, const CvDrawContext& frame);
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) override;
  void EmitChildBoundsSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& t, CvObjectView* view);
  void EmitChildSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& t, CvObjectView* view);
  // The axis tripod: kinds 24-26 the shafts, 27-29 the letter points; at
  // the selected vertices' centre when `atSelection`, else at the origin.
  void EmitAxisSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& t, CvObjectView* view, bool atSelection);
  // Objects of shadow mode `mode` among the children on editable layers.
  void CollectIfLayer(int mode, CvArray<CvMObject*>& out);
  // The first surface (shadow mode 3) the ray meets: its unit normal facing
  // the ray and the hit point moved `distance` along it; false when none.
  bool RayHitMappingSurface(const CvVec3& rayPoint, const CvVec3& rayDirection, CvVec3* outNormal,
                            CvVec3* outPoint, double distance);
  // Normals (and flags) of the meshes on shown layers whose display data is
  // stale: plain meshes, surface-mode meshes, subdivision surfaces.
  void RefreshDisplayCaches(bool plain, bool surface, bool build);
  // Surface mode and sharpness rates (CvMDocObjSurf.cpp).
  void SetSurfaceMode(bool on);
  void ConvertSurfaceToPolygons(int level);
  void SetLineSharpness(double rate);
  void SetVertexSharpness(double rate);
  bool AnySurfaceMesh();
  // 0 nothing selected, 1 only plain meshes, 2 only surface meshes, 3 both.
  int GetSelectedSurfaceState();
  bool AnySelectedSurfaceMesh();
  void FixBlackMaterials();
  // True when some mesh of the scene has a material that lets light through
  // (opacity below 0.99999999).
  bool HasTransparentMaterial();

  // ---- materials across the scene (CvMDocObjMaterial.cpp)
  // Exports that write texture files beside the document number the
  // textured materials: equal materials share an export index, and the
  // export's texture-number list (which the writing stream carries as its
  // mExportTextureNumbers) gets one entry -1 per class for the material
  // writer to fill with file numbers.
  // Null when `material` joins the list as a new class (or is untextured);
  // else the equal material already listed.
  CvMShader* FindOrAddExportMaterial(CvMShader* material, CvArray<CvMShader*>& list);
  void CollectMaterials(CvArray<int>& numbers);
  // The manga colour of a face (0xBBGGRR): its own display colour, else the
  // first texel of the first textured manga target of its morph base. With
  // `apply`, every textured manga target of the base takes *colour instead.
  bool GetMangaMaterial(CvMMeshObj* mesh, CvMFace* face, int* colour);
  bool FindMangaMaterial(CvMMeshObj* mesh, CvMFace* face, int* colour, bool apply);
  // 0 the view's style, 1 even width, 2-5 hand-drawn styles, 6 none; on
  // the selected objects' meshes, else on the meshes with selected elements.
  void SetMangaOutline(int setting);
  // Begins an edit of the selection's meshes; true when one of the faces
  // concerned (the selected ones of a mesh with selected vertices, else
  // all) shows a texture.
  bool PrepareSelectedVertices();

  // Centre of the selected objects' world boxes; origin when none.
  void GetSelectedObjectsCentre(CvVec3& out);
  void GetObjectWorldBox(CvMObject* object, CvBox& out);
  // The union of the selected direct children's world boxes (empty when none).
  void GetSelectedObjectsBox(CvBox& out);
  // World centre of the selected vertices (one per linked ring); origin
  // when none.
  void GetSelectedVerticesCentre(CvVec3& out);
  // Kind 2 and the face normal for one or two faces, kind 1 and the line's
  // direction for one line, of the one mesh concerned; -1 otherwise.
  void GetSelectionFrame(int& outKind, CvVec3& outDirection);
  // Mesh lookups of the view: the mesh holding an element, the index among
  // the meshes in collection order (-1 when absent).
  CvMMeshObj* FindMeshOfElement(CvMFace* face, CvMLine* line, CvMVertex* vertex);
  int IndexOfMesh(CvMObject* mesh);

  // ---- the animation scene (CvMDocObjAnim.cpp)
  int GetTopChildCount() override;
  CvMObject* GetTopChild(int index) override;
  int FindTopChild(const CvMObject* object) override;
  CvMObject* FirstSelectedTopObject() override;
  void GetObjectTransform(CvMObject* object, CvMatrix* out) override;
  void SetObjectTransform(CvMObject* object, const CvMatrix& transform) override;
  int GetObjectFlags(CvMObject* object) override;
  void CurrentObjectFromCamera(const CvCamera& camera) override;
  // The camera takes the current camera object's placement; false (nothing
  // changed) without a current object.
  bool CameraFromCurrentObject(CvCamera* camera);
  // The first top-level child marked as the camera object, or null.
  CvMObject* FindCurrentObject();
  bool ListLibraryMorphs(const char* library, CvArray<CvMorphName>& outNames) override;
  bool FindMorphRate(const char* library, const char* name, double* outRate) override;
  void SetMorphRates(const char* library, int count, const char* const* names, const double* rates) override;
  void ResetMorphLibrary(const char* library) override;
  // The first bone object among all meshes (0), the meshes of the selected
  // objects (1) or the meshes with selected elements (2).
  CvMBoneObj* FindBoneObject(int mode) override;
  // Puts the scene into the state of `frame`: every row's key is evaluated
  // and applied with the row's objects selected (the camera's into
  // `camera`, which may be null); nothing is selected afterwards. With
  // `playback` (the player and movie output) the user's object and element
  // selection is left as it was and the objects' committed transforms follow
  // the frame, so the undo history stays usable.
  void ApplyAnimFrame(int frame, CvCameraHolder* camera, bool playback = false);
  // The document has animation objects.
  bool HasAnimation() const;

  // ---- animation rows, keys and undo over the objects (CvMDocObjAnimEdit.cpp;
  // the settings, rows and keys alone are CvMDocWork's)
  // Only the objects of the row's animation object selected.
  void SelectTrackObjects(int row);
  // camera: the first animation object with a camera track; otherwise the
  // one listing `object` (null: the first one without objects); -1 none.
  int FindAnimObjOf(CvMObject* object, bool camera);
  bool CanAnimate(CvMObject* object, int* outHasBone, int* outHasMorph);
  void AddObjectTrack(CvMAnimObj* animObj);
  void AddBoneTrack(CvMAnimObj* animObj);
  void AddMorphTrack(CvMAnimObj* animObj, const char* library);
  void AddCameraTrack(CvMAnimObj* animObj, CvCameraHolder* camera);
  // 1 when an animation object was made for the object, else 0.
  int AnimateObject(CvMObject* object);
  bool AnimateSelected(CvCameraHolder* camera);
  bool DeleteAnimObj(int index);
  void DeleteEmptyAnimObjs();
  int DeleteAnimOfSelected();
  void SetAnimObjName(int index, const char* name);
  void GetAnimObjName(int index, char out[256]);
  // The track's name (empty without the row) and key frames.
  void GetTrackInfo(int row, int* outAnimObj, char outName[256], CvArray<int>& outFrames);
  // Row reordering; a target is the row after which the dragged row goes,
  // -1 for the top.
  void AdjustTrackDropIndex(int row, int* target);
  void MoveTrack(int row, int* target);
  void MoveAnimObjTracks(int row, int target);
  bool IsSelectionAnimated();
  bool IsMeshEditUnderAnimation(CvMObject* object);
  // Edit classes: 0 structural edits, 1 vertex-level edits, 2 arranging
  // whole objects; the preference mAnimToolLevel says which are allowed
  // while the document has animation.
  bool IsEditRestrictedByAnimation(int editClass);
  int SelectHumanBoneObjects();
  void ClearAnimIfObjectsGone(CvArray<CvMObject*>& objects);
  void SetKeyFromScene(int frame, int row, CvCameraHolder* camera);
  // Animation undo: one copy of the animation data before the last edit of
  // the animation window.
  void SnapshotAnimForUndo();
  // 0 nothing selected, 1 every selected object keeps its size in
  // animation, 2 none does, 3 mixed.
  int GetSizeFixedInAnimation();
  void SetSizeFixedInAnimation(bool on);

  // ---- animation files, camera object, replacement (CvMDocObjAnim.cpp)
  // An animation-object record: of `animObj`, or (null) of the row's track,
  // or with the export flag of the row's and its followers of the same
  // animation object.
  void WriteAnimObj(CvQFile& stream, CvMAnimObj* animObj, int row);
  // 0 written; -5006 nothing unambiguous to write.
  int ExportAnimation(CvQFile& stream);
  // A new animation object read from an animation file, with its length
  // unit; null (error state set) when the record is damaged or memory ran
  // out.
  static CvMAnimObj* NewAnimObjFromFile(CvQFile& stream, int* outUnit);
  // 0 merged; -1 nothing read or nothing matched.
  int ImportAnimation(CvQFile& stream, bool append);
  int CollectAnimObjsOfSelection(CvArray<CvMAnimObj*>& out, CvArray<int>& outChildIndex);
  int CompareAnimObj(CvMAnimObj* animObj);
  int MergeAnimObj(CvMAnimObj* animObj, int childIndex, int offset);
  int ImportAnimObj(CvMAnimObj* animObj, bool append);
  int GetChildIndexPair(CvMObject* object, CvMObject** outAncestor);
  CvMObject* GetChild(int index);
  void SelectOnlyChild(int index);
  void SelectLastChild();
  // The new object takes the old one's place, rotation and position (and
  // its animation); answers the old object's animation object index or -1.
  int ReplaceObject(CvMObject* oldObject, CvMObject* newObject, bool deleteOld);
  void RebindAnimatedObjects(CvArray<CvMObject*>& objects);
  void ScaleObjectAlongAxis(CvMObject* object, double factor, const CvVec3& direction);
  bool IsCurrentObjectCamera();
  void DetachCurrentObject();
  bool FindCameraAnimObj(CvMAnimObj** out);
  void AttachCameraObject();
  void ToggleCamera(CvCameraHolder* camera, int viewIndex, bool remove);

  // ---- modes
  void SetSymmetricMode(bool on);
  // Moves the model (all objects, or the selected ones) onto the negative-x
  // side of the symmetry plane.
  void MoveObjectsBesideMirror(bool all);
  void CompactPools();

  // The undo copy of the morph targets (names, rates, order, displacements)
  // and of every mesh's morph bases: taken once per command before the
  // first morph change, swapped by undo, dropped at commit.
  void SnapshotMorphs();
  void DropMorphSnapshot();
  void SwapMorphSnapshot();

  // ---- undo bracket (CvMDocObjUndo.cpp)
  void CommitUndoPoint(bool singleStep);
  void UndoRedo(bool redo);
  void RevertToCommit();
  bool CanUndoRedo(bool redo);
  bool OnlyMeshesChanged();
  // How many steps each mesh's undo ring holds (1 to 11; 1 at the start):
  // the program gives every document the depth it read at start-up, the
  // commit gives it to every mesh it closes, and multi-level mesh undo is
  // used only while it is above 1.
  void SetUndoDepth(int depth);
  int GetUndoDepth() const { return mUndoDepth; }
  // The style new lines take (the default until the program points the
  // document at its current one, which the line menus set): every mesh the
  // document makes takes it, and the commit gives it to every mesh it closes.
  void SetNewLineStyle(const CvMLineStyle* style) { mNewLineStyle = style != nullptr ? style : &kCvDefaultLineStyle; }
  const CvMLineStyle* NewLineStyle() const { return mNewLineStyle; }
  void DetachObject(CvMObject* object);
  void ReattachObject(CvMObject* object);
  void GetDetachedObjects(CvArray<CvMObject*>& out);
  void SaveChildTransforms();
  void RemoveEmptyGroups();
  // Moves the object from its parent to the end of `to`, recording the move
  // for undo and redo. False (out of memory, nothing moved) on failure.
  bool ReparentObject(CvMObject* object, CvMGroupObj* to);
  // Keeps the order of the document's direct children as the last commit
  // left it, once per command, before a command reorders them in place;
  // undo and redo give each side its order back.
  void SnapshotChildOrder();

  // ---- collection and counting (CvMDocObjOp.cpp)
  void CollectMeshes(CvMObject* root, CvArray<CvMObject*>& out);
  void CollectAllObjects(CvMObject* root, CvArray<CvMObject*>& out);
  void CollectSelectedMeshes(CvArray<CvMObject*>& out);
  void CollectMeshesOfTwoSelected(CvArray<CvMObject*>& first, CvArray<CvMObject*>& second);
  void CollectMeshesWithSelection(int ignored, CvArray<CvMObject*>& out);
  void CollectMeshesWithSelectionRec(CvMObject* root, int ignored, CvArray<CvMObject*>& out);
  void CountMeshesWithSelection(int* outFirst, int* outCount);
  void CountMeshesWithSelectionRec(CvMObject* root, int* outFirst, int* outCount);
  void CountMeshesWithFaceSel(int* outFirst, int* outCount);
  void CountMeshesWithFaceSelRec(CvMObject* root, int* outFirst, int* outCount);
  void CountMeshesWithLineSel(int* outFirst, int* outCount);
  void CountMeshesWithLineSelRec(CvMObject* root, int* outFirst, int* outCount);
  bool CountTexturedMeshes(int* outCount);

  // ---- object selection
  void SelectAllObjects(bool selected);
  void SetAllObjectsSelected(bool selected);
  void InvertObjectSelection();
  void SelectLinesByWidth(bool keepElementSelection, int type, double a, double b);
  void GetSelectionInfo(CvMSelectionInfo& out);
  // Deselects every element of every mesh.
  void ClearElementSelection();
  // Every mesh's consistency check, but for meshes known whole (see
  // CvMMeshObj::LinksKnownWhole).
  void CheckAllMeshes();

  // ---- object-level edits (inside the undo bracket)
  void MoveSelectedObjects(const CvVec3& vector);
  // ======== boolean and element delete/copy/cut (CvMDocObjBool.cpp) ========
  // Kinds: 0 union, 1 difference, 2 intersection, 6 trim; the result is in
  // the error state (12 not two usable objects, 9, 10, 7, 8, 1).
  void BooleanSelected(int kind);
  // Mode 0 delete, 1 copy, 2 cut of the selected elements of every mesh;
  // copies go to the object clipboard as new meshes.
  void EditSelectedElements(int mode);
  void DeleteSelectedElements();
  void CopySelectedElements();
  void CutSelectedElements();
  // Mirrored halves of the selected meshes into real geometry; the
  // selected objects also get mirrored clones of their other meshes.
  void MaterializeMirror(bool keepNew);
  void DeleteSelectedObjects();
  void CopySelectedObjects();
  void CutSelectedObjects();
  void GetDefaultPasteOffset(CvVec3& out);
  // The clipboard's objects, placed at `position` (or offset from where
  // they were); each goes onto the current layer, or keeps its own with
  // `keepLayers` (a file merged into the document).
  void PasteObjects(const CvVec3* position, bool keepLayers = false);
  // Pastes the clipboard in place, makes mirror halves real and moves the
  // pasted objects to end half a grid division on the negative side of
  // x = 0.
  void SymmetricPaste();
  void DuplicateSelectedObjects(const CvVec3* position, CvMObject** keyObject);
  CvMGroupObj* GroupSelectedObjects(CvMObject* keyObject) { return GroupSelectedObjectsEx(keyObject, 0); }
  CvMGroupObj* GroupSelectedObjectsEx(CvMObject* keyObject, int mode);
  void UngroupSelectedObjects();
  void JoinObjects(int mode);
  void UngroupSelectedElements();
  bool SetLineWidth(int width);
  void ScaleLineWidths(double factor);
  void ZeroHiddenLineWidths();
  void GroupAllAndSelectWideLines();
  // Takes the object out of its parent; parents left empty are taken out
  // of theirs and deleted, upwards. Answers the child count of the first
  // ancestor that kept children.
  int RemoveObjectAndEmptyParents(CvMObject* object);
  // Scales the transforms of the clipboard's objects, or of the selected
  // direct children (every direct child with allObjects), saved for undo
  // first; the animation's keys too unless keepAnimation.
  void ScaleObjects(double factor, bool clipboardObjects, bool keepAnimation, bool allObjects = false);

  // The clipboard objects a paste takes, by the clipboard's manga flag and
  // the document's modes: indexes from..to-1 of `count`.
  void ClipboardPasteRange(int count, int* from, int* to);

  // ---- arrangement of the selection (CvMDocObjArrange.cpp)
  // The record of the n-th step copy (n from 0): moves and angles n+1 times
  // the base, sizes n+1 times the base's change from 100 percent.
  static void GetCopyStepTransform(int n, const CvMNumericTransform& base, CvMNumericTransform& out);
  // The n-th of `count` copies around the axis through the world origin.
  static void GetCircularCopyTransform(int n, int count, bool rotateCopies, const CvVec3& axis, CvMObject* object,
                                       CvMNumericTransform& out);
  // Copies of the clipboard's objects, each moved by its record; the former
  // selection and every copy end selected.
  void TransformCopy(bool circular, int count, const CvMNumericTransform* stepRecord, bool rotateCopies,
                     const CvVec3* axis);
  // Types along the unit direction: 0 low ends, 1 centres, 2 high ends,
  // 3 distribute, 4 gather on a line, 5 line up; objects when some are
  // selected, else the selected vertices.
  void Arrange(int type, const CvVec3& direction);
  void ArrangeSelectedObjects(int type, const CvVec3& direction);
  void ArrangeSelectedVertices(int type, const CvVec3& direction);
  // The middle of the bottom of the selected objects' box onto the point.
  void PlaceSelectedOnPoint(const CvVec3& point);
  // Scales every object and the animation to the new unit, as one undo step
  // with the unit; answers the factor.
  double SetLengthUnit(int unit);
  // Kind 0 or 1 clears the turns about y and z, kind 0 or 2 the x move;
  // true when something was cleared.
  static bool ConstrainSymmetricTransform(CvMatrix& matrix, int kind);
  // Moves the selected objects along +x (1), -y (2) or +z (3) until they
  // touch another mesh or the grid's edge or floor.
  void AlignSelectedObjects(int axis);
  // The pivot of the selected objects (or of the objects with selected
  // elements) to the centre of the selection.
  void CentreObjectAxis();
  // The selected objects lose their rotation; their geometry stays.
  void ResetSelectionBoxAngle();
  void SetGridSettings(int type, double size, int divisions, int subdivisions, const CvVec3& colour,
                       const CvVec3& planeColour);
  // Turns `matrix` (about the pivot) so that picked line or face A lines
  // up with picked line or face B; nearly parallel picks turn nothing.
  void AlignObjectToElement(CvMObject* objectA, CvMLine* lineA, CvMFace* faceA, int ignored, CvMObject* objectB,
                            CvMLine* lineB, CvMFace* faceB, const CvVec3& pivot, CvMatrix& matrix);
  // Moves A's top-level object from point A to point B, lined up with B's
  // element unless either flag is set.
  void MoveObjectByPoints(CvMObject* objectA, bool noAlign, CvMLine* lineA, CvMFace* faceA, const CvVec3& pointA,
                          CvMObject* objectB, bool noAlign2, CvMLine* lineB, CvMFace* faceB, const CvVec3& pointB);
  // The same for the picked vertex, line ends or face corners inside one
  // mesh (with their vertex groups).
  void AlignWithinObject(CvMMeshObj* mesh, CvMVertex* vertex, CvMLine* line, CvMFace* face, const CvVec3& pointA,
                         CvMObject* objectB, bool noAlign, CvMLine* lineB, CvMFace* faceB, const CvVec3& pointB);
  // Inside one object when both picks are in the same top-level object,
  // else the whole object.
  void MoveOrAlignByPoints(CvMObject* objectA, CvMVertex* vertexA, CvMLine* lineA, CvMFace* faceA,
                           const CvVec3& pointA, CvMObject* objectB, bool noAlign, CvMLine* lineB, CvMFace* faceB,
                           const CvVec3& pointB);
  // (size/2, 0, size/2).
  void GetGridHalfSize(CvVec3& out);
  // size / divisions / subdivisions.
  double GetGridStep();

  // ---- primitive creation (CvMDocObjPrim.cpp). Types: 1 rectangle, 2 box,
  // 3 half rectangle, 4 half box, 5 cone, 6 half cone, 7 cylinder, 8 half
  // cylinder, 9 sphere, 10 half sphere, 11 disc, 12 half disc.
  // A new mesh (not in the tree yet, undo state 1) of a flat type (1, 3,
  // 11, 12), or of a solid type (2-10), sized by the corners when both are
  // given and by `size` otherwise; null on failure.
  CvMMeshObj* CreatePrimitiveMesh(int type, double size, int divisions, const CvVec3* cornerA, const CvVec3* cornerB);
  CvMMeshObj* CreateSolidPrimitive(int type, double size, int divisions, const CvVec3* cornerA, const CvVec3* cornerB);
  // Creates, orients (by the reference axis `kind` 1-3), places and adopts
  // a primitive: the box dragged from pointA to pointB, or a default-sized
  // one resting at pointA. Half types become whole ones outside symmetric
  // documents.
  CvMMeshObj* CreatePrimitiveAt(const CvVec3& pointA, int type, int kind, int divisions, const CvVec3* pointB,
                                bool downward);

  // ---- joining, connecting and welding (CvMDocObjJoin.cpp)
  // Merges the meshes (at least two) into one: the first receives unless a
  // later one is symmetric and it is not. The others leave the tree (empty
  // parents go with them) and are deleted. No edit is begun and no
  // geometry mark set: the caller does both.
  CvMMeshObj* JoinMeshes(CvArray<CvMObject*>& meshes);
  // A new mesh beside the object (same parent and transform) holding
  // copies of every mesh under it; `detach` detaches the object. Null on
  // failure.
  CvMMeshObj* MergeObjectIntoMesh(CvMObject* object, bool detach);
  // The lines of a polyline whose points (world positions; kinds -1 free,
  // -2 on the centre plane, -3 a vertex, -4 on a line) may lie on several
  // meshes, joining those meshes first (their objects come back on undo).
  // Answers the mesh that received the lines, or null.
  CvMMeshObj* BuildLinesBetweenMeshes(CvArray<CvMPolylinePoint>& points);
  // Joins the two vertices by a line and collapses it: b's place is kept.
  // Null (nothing changed) for opposite corners of one quad.
  CvMMeshObj* ConnectVertices(CvMMeshObj* meshA, CvMMeshObj* meshB, CvMVertex* a, CvMVertex* b);
  // Exactly two selected vertices over all meshes connected; else the bell.
  void ConnectTwoSelectedVertices();
  // Each selected open-border vertex welds to its nearest later one: any
  // distance among two or three, within a fifth of the selection box's
  // diagonal among more; never two corners of one hidden face.
  void WeldVertices();

  // ---- curves, pipe and centre plane (CvMDocObjCurve.cpp)
  // dims: length and radius; counts: turns (waves) and segments per turn.
  // The new object sits on the negative side of the centre plane in a
  // symmetric document.
  void CreateHelix(const double dims[2], const int counts[2]);
  void CreateSineCurve(const double dims[2], const int counts[2]);
  // The earlier-selected object's mesh (a wire section) swept along the
  // later-selected one's (an open polyline), turning with the path when
  // `turn` is non-zero; the path leaves the scene. Error 17 for a wrong
  // selection, 18 for meshes of the wrong kind.
  void CreatePipe(int turn);
  // Symmetric documents only: the meshes of the selected objects (whole)
  // and the selected vertices onto the centre plane (on) or off it.
  void SymmetrizeToCentre(bool on);
  // A mesh of the object (a mesh or a group) has a closed loop of lines.
  bool HasLineLoop(CvMObject* object);
  // Undo of the running command followed by a commit.
  void RevertOperation();
  bool AnySelectedMeshHasFaces();

  // ---- numeric transform of the selection (CvMDocObjNumeric.cpp)
  // Object mode (some object selected; `outFlag` 0) or element mode (1).
  void GetNumericTransform(CvMNumericTransform& out, int* outFlag);
  // Objects: offsets, angle changes in degrees and sizes in percent;
  // elements: the offset only.
  void ApplyNumericTransform(const CvMNumericTransform& record);
  // Moves every selected vertex ring by the world vector; `rebind` lets
  // bound bone objects deform again.
  void MoveSelectedVertices(const CvVec3& vector, bool rebind);
  // Scales each selected object in its own axes and bakes the scale in.
  void ScaleSelectedObjects(double sx, double sy, double sz);
  // The numeric input window's record (kCvTransformRecordSize doubles):
  // -1 when a group with a bone object would be scaled unevenly, else 0.
  int ApplyTransformRecord(const double* record);
  bool CanTransformWithGroups(const CvVec3& scale);
  void TransformObjectsAndCopy(const CvVec3& move, const CvVec3& scale, const CvVec3& pivot, const CvVec3& angles,
                               const CvVec3& previous, bool absolute);
  void TransformElementsAndCopy(const CvVec3& move, const CvVec3& scale, const CvVec3& pivot, const CvVec3& angles);
  // Angles (a about y, b about x, c about z) about the world pivot; unless
  // `absolute` the previous angles (d, e, f) are undone first.
  void TransformSelectedObjects(const CvVec3& pivot, double a, double b, double c, double d, double e, double f,
                                bool absolute);
  void TransformSelectedVertices(const CvVec3& pivot, double a, double b, double c, bool rebind);
  // Scales about `centre` by per-axis factors: the selected vertex rings
  // (elementsOnly) or every vertex of the selected objects; with `axis`
  // along that direction only, by the first factor.
  void TransformSelectedVerticesEx(const CvVec3& centre, const CvVec3& factors, bool elementsOnly, bool rebind,
                                   const CvVec3* axis);
  void MoveSelectedObjectsBy(const CvVec3& vector, CvMObject* object);
  void ScaleSelectedObjectsAbout(const CvVec3& centre, const CvVec3& factors);

  // ---- morph libraries and targets (CvMDocObjMorph.cpp)
  // Mesh modes: 0 the meshes on shown layers, 1 the selected meshes or,
  // when none is selected, the meshes with selected elements, 2 every mesh.
  // Error codes: 1 (a name exists, no mesh holds the library), 21 (no
  // mesh with selected elements), 22 (the new name is taken), 23 (a bone
  // object among the meshes).
  void AppendMorph(CvMMorph* target);
  CvMMorph* FindMorph(const char* library, const char* target) const;
  void DeleteMorph(const char* library, const char* target);
  void RenameMorph(const char* library, const char* oldName, const char* newName);
  void CollectModeMeshes(int mode, CvArray<CvMObject*>& out);
  void CollectLibraryMeshes(const char* library, int mode, CvArray<CvMObject*>& out, int* outEntryTotal);
  // 0 done, 1 done with a warning that the material switch may not work;
  // 0 with the error state set on failure.
  int CreateMorphLibrary(const char* library, bool keepMaterial);
  // 0 fit for a new target; 1 no mesh, 2 an index held twice, 3 an index
  // missing (a region vertex was deleted, or the entries are damaged), 4
  // bones not at rest.
  int CheckMorphLibrary(const char* library, int mode);
  int CreateMorphFromShape(const char* library, const char* target, int hasTextureShift, double du, double dv);
  // base + the sum of rate x displacement over the named targets, in list
  // order, in every mesh of the library; bound bones follow.
  void SetMorphRates(const char* library, const std::vector<std::string>& names, const std::vector<double>& rates,
                     int mode);
  void ApplyMorphToMeshes(CvMMorph* target, double rate, int accumulate, int mode);
  void ResetMorphLibrary(const char* library, int mode);
  void DeleteMorphLibrary(const char* library);
  void RenameMorphLibrary(const char* oldName, const char* newName);
  void SelectLibraryMeshes(const char* library, int mode, bool keep);
  void SelectMorphsByPattern(const char* pattern, bool fromSelection);
  void CollectLibraryBoneObjects(const char* library, int mode, CvArray<CvMBoneObj*>& out);
  // Bone objects around a reshaping: their poses are kept and they go to
  // rest; afterwards their skins are prepared from the new shapes and the
  // poses put back.
  void SaveBoneStates(std::vector<std::unique_ptr<CvMorphBoneState>>& out, CvArray<CvMBoneObj*>& bones);
  void RebindBoneObjects(std::vector<std::unique_ptr<CvMorphBoneState>>& states, CvArray<CvMBoneObj*>& bones);
  void PrepareBoneObjects(CvArray<CvMBoneObj*>& bones);
  bool AllBonesRest(CvArray<CvMBoneObj*>& bones);
  // Library order: 0, 1, 2 ... display positions; -1 unordered; -2 no mesh
  // holds the library.
  int GetLibraryOrder(const char* library);
  void SetLibraryOrder(const char* library, int order);
  int GetMaxLibraryOrder();
  void RenumberLibraryOrders();
  void CloseLibraryOrderGap(const char* library);
  void MoveMorphLibrary(const char* library, const char* follow);
  void ClearLibraryOrders(CvArray<CvMObject*>& objects);
  // Library names mesh by mesh (unordered, repeats kept) or once each in
  // order; with the further lists every target's library, name and rate.
  void ListMorphLibraries(std::vector<std::string>& names, bool ordered, std::vector<std::string>* libraries,
                          std::vector<std::string>* targets, std::vector<double>* rates);
  void ListLibraryMorphs(const char* library, std::vector<std::string>& names);
  void MoveMorph(const char* library, const char* target, const char* follow);
  void DeleteOrphanMorphs();
  // The morph clipboard.
  void CopyAllMorphs();
  void CopyMorphsOfSelection();
  void CopyMorphs(const std::vector<std::string>& libraries, const std::vector<std::string>& targets);
  // -1 without a morph clipboard, -2 when a target was already there.
  int PasteMorphs(bool rename, CvMDocObj* source);
  // The morph section of the scene record: the size query (sizeOut) for
  // the stream `file` or the section itself, `size` being the query's
  // answer.
  void WriteMorphs(CvQFile* file, int* sizeOut, int size);
  // Reads a section into the document's list; answers its size.
  int ReadMorphs(CvQFile& file, int room);
  // Reads a section into `list`, keeping the first of repeated names;
  // damaged sections throw CvFileError.
  static int ReadMorphSection(CvQFile& file, int room, CvMMorphList& list);
  // The bone object's skin lists rebuilt after skin vertices were deleted.
  void DeleteSkinMesh(CvMBoneObj* bones);

  // ---- texture coordinates across the scene (CvMDocObjUv.cpp)
  // The work lists: the meshes on shown layers holding a material equal to
  // `material` (after merging their equal materials), and beside each its
  // own equal material. CvMDocWork's texture operations take both lists.
  void CollectMeshesWithMaterial(const CvMShader* material, CvArray<CvMMeshObj*>& outMeshes,
                                 CvArray<CvMShader*>& outMaterials);
  bool HasUVOutsideRange(const CvMShader* material);
  // The undo copy of every child's texture mapping (state 1 taken, -1
  // swapped, 0 none); undo and redo swap it, the next commit drops it.
  void SnapshotMappings();
  // The mapping of the earliest-selected object; false (nothing written)
  // without a selected object.
  bool GetSelectedMapping(CvMTexMapping& out);
  // Commits an undo point, snapshots the mappings and gives every selected
  // object a copy of `mapping`.
  void ApplyMapping(const CvMTexMapping& mapping);
  // The texture-layout export's projection: commits an undo point, picks
  // the largest candidate (the meshes of the selected objects, else the
  // meshes with selected elements), gives all its faces (in `outFaces`)
  // coordinates projected from the camera (the active view's; none projects
  // with the world transform alone; cylindrical with `cylindrical`, planar
  // otherwise). True when there was more than one
  // candidate. Without a candidate the error state is (2, 6) and nothing
  // changes: the exporter reports the failure.
  bool ProjectSelection(bool cylindrical, CvArray<CvMFace*>& outFaces, const CvCamera* camera);
  // The texture-move tool: backups on button-down, the mean texture
  // gradients of the selection, and the shift of each move.
  void BeginTextureMove();
  void GetSelectionTextureAxes(CvVec3* outU, CvVec3* outV);
  void ShiftTextureAtVertices(double du, double dv);
  // Command 427: the selected faces of every mesh with selected elements
  // get textures of their own with coordinates 0..1.
  void SeparateTexturesInRegion();

  // Manga partner links of every mesh under the object become none; with
  // `both` the partners' links back are cleared too (backed up for undo).
  void ClearPartnersRec(CvMObject* object, bool both);

  // BeginEdit on every mesh under the object.
  void BeginEditRec(CvMObject* object);
  // Spreads a hand-made pairing from the vertex and its partner to their
  // neighbours (every mesh's edit begun first).
  void PropagatePairing(CvMMeshObj* mesh, CvMVertex* vertex);

  // ---- manga mode: the merged mesh (scene/CvMDocObjManga.cpp)
  // A world-space copy of every shown mesh, its vertices linked both ways
  // to their sources and partner links kept; the sources begin their edit.
  void BuildMangaMesh();
  // The same; on a pending error the merged mesh is deleted.
  void BuildMangaMeshChecked();
  // A merged mesh exists and not all its vertices are paired.
  bool MangaMeshHasUnpaired();
  // Outline settings, partner search (partners handed back to the sources)
  // and the 3D rebuild of the merged mesh; a failure deletes it.
  void PairMangaMesh();
  void EnterMangaMesh();
  // The grid and the merged mesh become the only children; the real ones
  // are kept aside until DropMangaMesh.
  void SwapInMangaMesh();
  // The real children back and the merged mesh deleted.
  void DropMangaMesh();
  CvMMeshObj* GetMangaMesh() const { return mMangaMesh; }
  bool IsMangaMeshSwappedIn() const { return mMangaSwapped != 0; }
  // The children part of a manga document's record: the grid and one
  // merged mesh carrying the partner links.
  void SaveMangaChildren(CvQFile& file);
  // The merged manga mesh into the object clipboard (manga mode only): the
  // partner-free drawing and its symmetric form; the scene is left as it was.
  void CopyMangaMeshToClipboard();

  // ---- bone objects of a mesh, and the animation and texture-mapping undo
  // copies (the other per-mesh steps are CvMDocWork's)
  // A bone object beside the mesh (same parent, transform and layer)
  // holding a copy of it, selected and made in this command; the mesh is
  // detached. Null on failure (grouping with a key object, mode 1).
  CvMObject* MakeBoneObject(CvMMeshObj* mesh);
  // Animation and texture-mapping undo copies.
  void PruneAnimObjects();
  void DropMappingSnapshot();
  void SwapMappingSnapshot();

  // ======== element edits, record, layers and picking (CvMDocObjElementEdits.cpp,
  // CvMDocObjRec.cpp, CvMDocObjLayer.cpp, CvMDocObjPick.cpp) ========
  // Element edits. With an object selected the meshes of the selected
  // objects get the whole-object operation, otherwise the meshes with
  // selected elements the selection one; the first mesh that leaves the
  // error state set ends the loop. A row that cannot take one of its
  // targets refuses (bell, soft error) before any mesh changes.
  void SubdivideMesh(int n);
  // What a bevel of the selection would meet: 1 when a target has a
  // textured material, else 2 when a line to bevel lacks a face or has a
  // linked twin, else 0.
  int BevelCheck();
  // Bevels the selected lines (of whole objects: every line) by the world
  // width.
  void Bevel(double width);
  // Mode below 10: the rings of lines across quads through the selected
  // lines; 10 and above: the loops along them.
  void SelectLineRingOrLoop(int mode);
  void SmoothSurface(int strength);
  // A negative ratio cancels.
  void ReducePolygons(double ratio);
  void Flatten(int axis);
  // Null: flip every face (whole) or the selected regions; else orient the
  // regions toward the world eye point.
  void UnifyNormals(const CvVec3* eye);
  void FillAllFaces();
  void FillFacesInSelection();
  void DeleteFaces();
  void MakeLinesSharp();
  void MakeLinesSmooth();
  void Lathe(int divisions);
  void SetLineColour(const CvVec3& colour);
  void HideElements(int mode);
  void HideMirror();
  void UnhideAll();
  void InvertSelection(CvMObject* root);
  // Deselects the elements of every mesh with a selection except `keep`.
  void ClearElementSelection(CvMMeshObj* keep);
  // Clears a mesh's selection: inside a command saving the selected
  // elements for undo first, during a tool's press keeping them aside.
  void DeselectForUndo(CvMMeshObj* mesh);
  // A tool's press (CvMDocObjUndo.cpp). While it is open, a clear of the
  // element selection keeps what it took away; the press's undo point (the
  // next commit) puts it back under the commit and clears it again with
  // undo copies, so that the drag's one step gives the selection back. A
  // press that commits nothing (a click) leaves the selection cleared and
  // no step, like a selection command.
  void OpenPress();
  void ClosePress();
  void ExtendOrExtrude(int type, double distance);
  // Bone queries of the selection (CvMDocObjBoneQuery.cpp).
  // A mesh of the selected objects (mode 3: of the whole scene) is a bone
  // object; mode 1 counts bound ones only, mode 2 unbound ones only.
  bool SelectedMeshesIncludeBones(int mode);
  // A mesh with selected elements is a bone object (mode 2), an unbound one
  // (mode 1), or (mode 0) a bone object or a mesh inside a group, up to the
  // scene, that holds bones.
  bool SelectionTouchesBones(int mode);

  // ---- bone groups and the bone menu (CvMDocObjBoneMenu.cpp)
  // A bone group is a top-level group holding a bone object, on a shown and
  // editable layer. The selected bone groups whose bone object passes the
  // filter (1 bound, 2 unbound, other values either); without one selected,
  // the scene's bone groups, but none as soon as two or more exist (unless
  // the filter is 3). Answers the count; `out` (optional) gets the groups.
  int CollectBoneGroups(int filter, CvArray<CvMGroupObj*>* out);
  // The skeleton source among two or more selected objects: the one mesh
  // with lines and no face, or the one group whose meshes all are so;
  // null otherwise and in symmetric mode.
  CvMObject* FindBoneSource();
  // A closed loop among the source's lines.
  bool HasBoneLineLoop(CvMObject* source);
  // The bone object of the one selected object when it is a bone group.
  CvMBoneObj* FirstSelectedBoneGroup();
  // Flag 0: a bound bone group is found, else as flag 1; flag 1: a mesh with
  // selected elements is a bound bone object.
  bool HasBoundBoneInSelection(int flag);
  // Some mesh has selected elements, none is a bound bone object and none
  // has more than one selected vertex ring.
  bool CanSetBoneRoot();
  // A mesh of a bound bone group carries morph bases.
  bool NeedsMorphBoneWarning();
  // The selection grouped around a new bone object made from the source,
  // set up with the skeleton kind (0 robot, 1 human, 2 octopus) and left
  // unbound; null when there is no source (error 24 for a source with
  // morph bases).
  CvMGroupObj* PlaceBones(int kind);
  void BindBones();
  void AdjustBones();
  // Skeletons back to plain line meshes (radii kept in the lines) and their
  // groups dissolved.
  void RemoveBones();
  void StoreBonePose();
  void RestoreStoredPose();

  // ---- pose transfer (CvMDocObjPose.cpp). Result codes of applying a pose:
  // 0 every listed bone group took it, -5004 none did (no matching
  // skeleton), -5005 only some.
  // The pose of the single bound bone group into the pose clipboard (the
  // object clipboard is emptied first); nothing without exactly one.
  void CopyBonePose();
  // The clipboard pose onto the bound bone groups; the result code, or 0
  // after an error.
  int PastePose();
  // The pose rescaled to the document's length unit, its body shape
  // imposed when it carries one, applied to `target` (a bone group) or to
  // the bound bone groups. Mode 1 keeps each group's lowest point.
  int ApplyPoseToBones(const CvMPose& pose, CvMObject* target, int mode) override;
  int ApplyPoseToBoneGroups(const CvMPose& pose, CvMObject* target, int mode);
  // Writes the pose of the single bound bone group (part -1 whole, 0
  // upper body, 1 lower body); -1 without exactly one group. Errors throw
  // CvFileError -108.
  int ExportBonePose(CvQFile& stream, bool withBodyShape, int part);
  // Reads a pose record and applies it; the result code. Damaged records
  // throw CvFileError, other errors CvFileError -108.
  int ImportBonePose(CvQFile& stream, CvMObject* target, int mode);
  // Body-shape fixes of the bound bone groups' skeletons: 0, or 1 when an
  // error stopped the loop.
  int FixBodyShape();
  int CancelBodyShapeFix();
  // Flag true: some skeleton of the bound bone groups has a body-shape
  // fix; flag false: some has none.
  bool IsBodyShapeFixed(bool flag);
  // The first bone object among every mesh of the scene (scope 0), the
  // meshes of the selected objects (1) or the meshes with selected
  // elements (any other scope); null when none.
  CvMBoneObj* FindBoneObjectIn(int scope);
  // Mode 0 selects the anchor joint, other modes the joints and bones of
  // the relation fixes, on the skeletons of the bound bone groups.
  void SelectFixed(int mode);
  // Position fixes from the selected joints and bones of the first
  // skeleton with selected elements: nonzero when the selection does not
  // fit (or there is no such skeleton).
  int FixAbsolutePosition();
  int FixRelativePosition();
  // Removes the fixes the selection touches; answers how many.
  int CancelPositionFixes();
  // Body-generation steps on every bone object of the scene
  // (scene/CvMDocObjBody.cpp); each marks the scene changed when it edits
  // and leaves an error in the error state.
  void RebindBoneObjectsMode2();
  void RefitBodyShapes(CvObjectView* view);
  // A view's background picture as a texture projected through its camera
  // when its reference axis is the front plane (3) onto the meshes with
  // selected elements (else
  // the meshes of the selected objects): mode 0 the selected faces (or all
  // of them), other modes the faces turned to the view
  // (scene/CvMDocObjUv.cpp).
  void ProjectBackgroundPicture(const CvCamera* camera, const CvImage* picture, int referenceAxis, int mode);
  void WrapAllBodyLayers();
  void FitAllRedRegions();
  // With the one selected bone group: the world distance from its head-top
  // joint to its neck joint and the neck's world position; 0, or -1 without
  // such a group (or a skeleton without those joints).
  int MeasureHeadJoints(double* distance, CvVec3* neck);
  // With the one selected bone group: binds its skin with the head region
  // (the head-top-to-neck bone) left out of the influence; 0, or -1 when
  // there is no such group or the influence step refuses.
  int BindWithHeadRegion();
  // The one selected joint of each mesh becomes the root of its tree.
  void BoneVertexAsCentre();
  // The selected skin vertices of each skeleton bound to its selected bones
  // (CvMBoneObj::BindToSelectedBones, kind 1, with `linesOnly`).
  void InfluenceOnlySelected(bool linesOnly);
  // False (nothing changed) when a bone object holds two selected bones.
  bool InfluenceNotSelected();
  void InfluenceOnlyEnvelope();
  // The two selected bone groups: the later-selected one's skin into the
  // earlier-selected one (error 25 otherwise).
  void MergeSelectedSkins();
  // Edits of bound skin meshes with the pose kept: 0 delete the selected
  // elements, 1 subdivide, 2 weld, 3 join the two selected skin meshes
  // (more than two: an internal failure, taken back before any change).
  void EditSkinMeshes(int mode);
  // Marks (or unmarks) the selected vertices as tool centre; commits the
  // undo point itself.
  void SetToolCentre(bool flag);
  void SelectToolCentreVertices();
  // Flag true: only the bound bone groups selected; false: all but them.
  void SelectBoundBoneGroups(bool flag);
  void RadiiFromLinesOfSelection();
  // Every mesh under `root` (CvMDocObjBody.cpp) with its transform relative to the root and
  // its inverse, in the same order.
  void CollectMeshesWithTransforms(CvMObject* root, CvArray<CvMObject*>& meshes, CvArray<CvMatrix>& transforms,
                                   CvArray<CvMatrix>& inverses);
  void JoinSelectedMeshes();
  // Every shown mesh's silhouette lines (CvMMeshObj::SelectSilhouetteLines).
  void SelectSilhouetteLines(bool toggle);
  void NormaliseCopiedBodyMeshes();
  // The union of the world boxes of the listed meshes with vertices;
  // answers the number of listed meshes.
  int UnionWorldBounds(const CvArray<CvMObject*>& meshes, CvBox& out);
  void CapSelectedBorderLoops();
  void BooleanStub();
  // Element, line, face and line-reference counts of the target meshes.
  void DumpStatistics(int* outVertices, int* outLines, int* outFaces, int* outLineRefs);

  // Native record (the object tree, grid, modes, unit, layer flags and the
  // sized morph and animation sections) and the settings block (compression
  // flag, layer names). Readers throw CvFileError: a damaged record leaves
  // this document as it was. With `layersFromTopObjects` (Shift held as the
  // user opens the file) everything under a top-level object is put on that
  // object's layer after the read.
  void Write(CvQFile& file);
  void Read(CvQFile& file, bool layersFromTopObjects = false);
  void WriteSettings(CvQFile& file);
  void ReadSettings(CvQFile& file);

  // Layers. Layer numbers above 98 are internal consistency failures;
  // negative ones mean the current layer where stated.
  static inline void (*sLayerListChanged)(CvMDocObj* scene) = nullptr;
  void EnsureCurrentLayerUsable();
  void SetLayerFlags(int layer, bool shown, bool editable);
  void SetAllLayerFlags(bool shown, bool editable);
  // Each output may be null; the arrays take 99 entries.
  void GetLayerInfo(int* outCount, int* outCurrent, int* outObjects, uint8_t* outShown, uint8_t* outEditable);
  void MoveSelectedToLayer(int layer);
  void OneLayerPerObject();
  void DeleteLayer(int layer);
  void MoveLayer(int from, int to);
  void SelectObjectsOnLayer(int layer, bool select, bool keepOthers);
  void SelectAllEditableObjects(bool select);
  void CopyLayersTo(CvMDocObj* other);
  void CollectMeshesOnLayer(int layer, CvArray<CvMObject*>& out);

  // Hit tests over the direct children on shown and editable layers (the
  // camera model only while mPickCurrent is set), nearest answer kept.
  CvMObject* HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0, const CvVec3& p1,
                         double* outDepth, int allInside) override;
  CvMObject* HitTestBoundsHandles(int32_t windowPoint, const CvVec3& a, const CvVec3& b, double* outT,
                                  int sides[7]) override;
  CvMObject* HitTestPoint(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                          bool wireframe) override;
  CvMObject* PickInObject(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                          CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) override;
  void CollectInRegion(const CvRegion* region, CvMObject* onlyObject, CvArray<CvMRegionHits*>* out) override;
  // ======== end of element edits, record, layers and picking ========

 private:
  // Collection walks with the recursion kept apart from the public entry.
  void CollectMeshesInto(CvMObject* root, CvArray<CvMObject*>& out);
  void CollectAllInto(CvMObject* root, CvArray<CvMObject*>& out);
  // Copy and cut share everything but the detaching.
  void CopyOrCut(bool cut);
  // Offset, mirror halves, symmetry flags and unit scale of pasted objects.
  void PlacePastedObjects(const CvVec3& offset);
  // Replays the recorded moves: forward (redo) or backward (undo).
  void ReplayReparents(bool forward);
  // The children listed in `order` take its order among themselves.
  void ApplyChildOrder(const CvArray<CvMObject*>& order);
  // Puts the object into the group's children at `index` (clamped), as
  // AddChild does at the end. False (out of memory) when the array cannot
  // grow.
  bool InsertChildAt(CvMGroupObj* group, CvMObject* object, int index);
  // The tops of a join that are still among the children, marked new so
  // that undo takes them away for their clones.
  void MarkKeptOriginals(const CvArray<CvMObject*>& tops, const CvArray<CvMObject*>& clones);
  // The helix (or sine curve) object of CreateHelix and CreateSineCurve.
  void CreateCurveObject(const double dims[2], const int counts[2], bool helix);

  CvMDocObjView mViewScene{this};
  int mUndoDepth = 1;
  const CvMLineStyle* mNewLineStyle = &kCvDefaultLineStyle;
};
