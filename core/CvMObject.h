// CvMObject: the base of every scene object (group, ground grid, mesh, bone
// object, scene root).
//
// What every object has: a local-to-parent transform in the row-vector
// convention (translation in m[12..14], last column always (0, 0, 0, 1)) with
// a cached inverse, cached local and world boxes, the screen projection of
// its box for the interactive box handles, a layer, a selection flag with the
// sequence number of its selection, its parent group, the undo copy of
// transform, layer and flags, and its shadow settings.
//
// Caches are guarded by dirty flags rather than initialised: every change of
// transform goes through InvalidateTransform and every change of geometry
// through InvalidateGeometry; both also drop the projection view, so the next
// pick or overlay projects again.
//
// Undo of an object's placement (the scene drives it):
//   0 clean, 1 created in the running command, 2 detached (deleted, kept for
//   undo), 3 transform, layer and flags saved, 4 mesh contents saved.
// SaveForUndo keeps the first copy of a command; undo and redo are the same
// call (SwapUndoCopy); at each commit the scene resets the state to 0 and
// takes a fresh copy with SaveTransform.
//
// Box corners n = 0..7 of the handles use bit 2 for x, bit 1 for y and bit 0
// for z (set: maximum). Face handles are ordered -x, +x, -y, +y, -z, +z.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMTexMapping.h"
#include "core/CvMUtils.h"
#include "core/CvObjectView.h"

class CvImage;
class CvMGroupObj;
class CvRegion;
class CvMVertex;
class CvMLine;
class CvMFace;
struct CvMRegionHits;

// The layer (0 to 98) every object made takes: the current layer of the
// document whose command runs (CvMDocObj::MakeLayerCurrent), so that each
// document's objects land on its own current layer.
extern int gCvCurrentLayer;
inline int CvCurrentLayer() { return gCvCurrentLayer; }

enum CvMObjectKind : int32_t {
  kCvObjBase = 1,
  kCvObjGroup = 2,
  kCvObjGrid = 3,
  kCvObjMesh = 4,
  kCvObjScene = 5,
  kCvObjBone = 6,
};

enum CvMObjectUndoState : int32_t {
  kCvObjClean = 0,
  kCvObjCreated = 1,
  kCvObjDetached = 2,
  kCvObjTransformSaved = 3,
  kCvObjContentsSaved = 4,
};

// Overlay segment kinds the object emits.
inline constexpr int kCvSegBoxEdge = 6;
inline constexpr int kCvSegOrigin = 7;

// Projects a point through a matrix into (screen x, screen y, depth). With
// the matrix's flag set (orthographic view) there is no division and the
// depth z' + 2 is folded to stay positive and growing; otherwise the depth is
// w' and a point at or behind the eye gets depth -1. A negative depth always
// means "not visible".
void ProjectPoint(const CvMatrix& matrix, const CvVec3& point, CvVec3& result);

// The object's transform combined with those of its parents up to, not
// including, `stop` (every parent when null): from the object's space into
// the stop's, and back. The object's own transform acts first; the inverse
// undoes the parents first. Either output may be null.
void AccumulateObjectTransforms(CvMObject* object, CvMObject* stop, CvMatrix* outTransform, CvMatrix* outInverse);

// Appends one overlay segment whose ends go through `toParent` (an object's
// own transform) and then through `matrix`; false, with the error state set,
// when the list cannot grow.
bool CvAppendObjectSegment(CvArray<CvOverlaySegment>& list, const CvMatrix& toParent, const CvMatrix& matrix,
                           const CvVec3& a, const CvVec3& b, int kind);

// The next number of the process-wide selection sequence: an object
// selected later always carries a larger number.
uint32_t CvNextSelectSequence();

// Packed window point: x in the upper, y in the lower 16 bits (signed).
inline int CvWindowPointX(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) >> 16); }
inline int CvWindowPointY(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) & 0xffffu); }
inline int32_t CvMakeWindowPoint(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) |
                              static_cast<uint16_t>(y));
}

class CvMObject {
 public:
  CvMObject();
  virtual ~CvMObject();
  CvMObject(const CvMObject&) = delete;
  CvMObject& operator=(const CvMObject&) = delete;

  int GetLayer() const { return mLayer; }
  virtual void SetLayer(int layer);
  bool InvalidateTransform();
  bool InvalidateGeometry();
  virtual void CopyTo(CvMObject* target);
  virtual CvMObject* Clone();
  void SetUndoState(int state) { mUndoState = state; }
  int GetUndoState() const { return mUndoState; }
  void SaveTransform();
  bool IsTransformUnchanged() const;
  void SaveForUndo();
  void SwapUndoCopy();
  virtual int GetKind() { return mKind; }
  virtual void GetBoundingBox(CvBox& out);
  virtual void GetWorldBounds(CvBox& out);
  virtual bool IsBoundsDirty() { return mBoundsDirty; }
  virtual bool IsChanged() { return mChanged; }
  virtual void FreezeScale() {}
  void GetTransform(CvMatrix& out);
  void SetTransform(const CvMatrix& m);
  void GetInverseTransform(CvMatrix& out);
  void SetParent(CvMGroupObj* group) { mParent = group; }
  CvMGroupObj* GetParent() const { return mParent; }
  virtual void AssignSaveNumbers(int& counter);
  int GetSaveNumber() const { return mSaveNumber; }
  virtual void SetSaveNumber(int n) { mSaveNumber = n; }
  // `refs` are the world reference points of the drawing (eye, target,
  // contour axis); DrawDispatch gets them in local coordinates.
  virtual void Render(CvObjectView* view, const CvDrawContext& refs);
  virtual void DrawDispatch(CvObjectView* /*view*/, const CvDrawContext& /*localRefs*/) {}
  void DrawBoundingBox(CvObjectView* view);
  virtual void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* target);
  void EmitBoundsSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix);
  virtual void SetProjectionView(CvObjectView* view) { mProjectionView = view; }
  virtual CvObjectView* GetProjectionView() { return mProjectionView; }
  virtual void ProjectToScreen(const CvMatrix& screen, bool project);
  virtual CvMObject* HitTestRect(const CvVec3& /*minCorner*/, const CvVec3& /*maxCorner*/, const CvVec3& /*p0*/,
                                 const CvVec3& /*p1*/, double* /*outDepth*/, int /*allInside*/) {
    return nullptr;
  }
  // sides[0..2]: side of the winning corner per axis (1 maximum); sides[3..5]:
  // the axis of a winning face handle; sides[6]: that handle's side.
  virtual CvMObject* HitTestBoundsHandles(int32_t windowPoint, const CvVec3& a, const CvVec3& b, double* outT,
                                          int sides[7]);
  virtual CvMObject* HitTestPoint(int32_t /*windowPoint*/, const CvVec3& /*p0*/, const CvVec3& /*p1*/,
                                  double* /*outDepth*/, bool /*wireframe*/) {
    return nullptr;
  }
  virtual CvMObject* PickInObject(int32_t /*windowPoint*/, const CvVec3& /*p0*/, const CvVec3& /*p1*/,
                                  double* /*outDepth*/, CvMVertex** /*outVertex*/, CvMLine** /*outLine*/,
                                  CvMFace** /*outFace*/) {
    return nullptr;
  }
  virtual void CollectInRegion(const CvRegion* /*region*/, CvMObject* /*onlyObject*/,
                               CvArray<CvMRegionHits*>* /*out*/) {}
  bool DragBoundsHandle(const CvBox& startBox, const CvMatrix& startTransform, const CvVec3& d,
                        int sides[3], bool uniform);
  virtual void SetPivot(const CvVec3& /*point*/) {}
  virtual void ResetAxes() {}
  virtual void SetSelected(bool on);
  void SetSelectedFlag(bool on) { mSelected = on; }
  virtual bool IsSelected() { return mSelected; }
  uint32_t GetSelectTime() const { return mSelectTime; }
  virtual bool IsSymmetric() { return false; }
  // The scene is mirrored as a whole: an object turns its faces over to keep
  // them facing out, or answers true when it should go instead (a symmetric
  // mesh, whose mirror half the mirroring makes real). Others stay as they are.
  virtual bool FlipForSceneMirror() { return false; }
  virtual bool IsBoneObj() { return false; }
  virtual void DrawChildTexMappings(CvObjectView* /*view*/, CvMObject* /*scene*/) {}
  virtual void FitPlaneFrameToBounds(CvMObject* /*scene*/) {}
  virtual void DrawProjectedFaces(CvMObject* /*scene*/, CvImage* /*image*/, int /*colour*/) {}
  virtual void CollectIfMappingMode(int /*mode*/, CvArray<CvMObject*>& /*list*/) {}

  // ---- shadows (core/CvMTexMapping.cpp) -----------------------------------
  // Draws this object's shadow (a group in mode 0 draws its children's).
  void DrawTexMapping(CvObjectView* view, CvMObject* scene);
  // Sets the shadow direction and the two half-axes across it.
  void ComputeTexMappingFrame(CvObjectView* view);
  // Frees the shadow image's pixels and makes `image` a 128 x 128 picture
  // of the key colour with alpha 0. Out of memory: error state (2, 1).
  void ClearTexMappingImage(CvImage* image);
  // Keys, blurs and keeps the painted picture as the shadow image (the
  // painted pixels are released) and sets the corners.
  void BuildTexMappingImage(CvImage* image);
  // The textured quad projected along the direction onto the plane.
  void DrawTexMappingQuad(CvObjectView* view, const CvVec3& planeNormal, const CvVec3& planePoint);
  // Whether a shadow setting of the object or of a group around it hides
  // the object's own polygons (the outermost setting counts).
  bool ResolveTexMappingFlag();

  int32_t mSaveNumber = 0;
  int32_t mKind = kCvObjBase;
  CvMatrix mTransform;
  int32_t mUndoState = kCvObjCreated;
  bool mSelected = false;
  uint32_t mSelectTime = 0;
  bool mInverseDirty = true;
  bool mBoundsDirty = true;
  bool mChanged = true;
  bool mDisplayDirty = true;
  // Counts geometry changes (every InvalidateGeometry, and the mesh's own
  // edits and normal updates): drawing caches remember the count they were
  // made at.
  uint64_t mGeometryTick = 0;
  CvBox mLocalBox;
  CvBox mWorldBox;
  CvVec3 mBoxScreen[8];
  CvMatrix mInverseTransform;
  CvMGroupObj* mParent = nullptr;
  CvObjectView* mProjectionView = nullptr;
  CvVec3 mHandleScreen[6];
  CvMatrix mSavedTransform;
  int32_t mLayer = 0;
  int32_t mSavedLayer = 0;
  int32_t mObjectFlags = 0;
  int32_t mSavedObjectFlags = 0;
  CvMTexMapping mTexMapping;
  bool mIsCurrent = false;
  bool mPickCurrent = false;

 protected:
  // Corner n of a box: maximum on x, y, z where bits 2, 1, 0 of n are set.
  static CvVec3 HandleCorner(const CvBox& box, int n);
  // The twelve edges of a box, axis by axis; for each axis the other two
  // axes' sides go max then min, the first of them outermost; every edge
  // runs from max to min.
  static void BoxEdges(const CvBox& box, CvVec3 from[12], CvVec3 to[12]);
};
