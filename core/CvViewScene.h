// What a view needs of the scene it shows.
//
// The scene document object implements this interface; the view calls it to
// draw the scene, to size its depth range, to place the background picture
// on the ground grid, to take the overlay segments of the scene, and to find
// the centres and frames of the selection for the camera commands. Tests
// implement it with small fakes.
#pragma once

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "core/CvObjectView.h"

class CvQView;
class CvMObject;
class CvMVertex;
class CvMLine;
class CvMFace;
class CvMShader;
class CvRegion;

// The ground grid settings the view reads.
struct CvViewGridSettings {
  int mType = 0;
  double mSize = 0.0;
  int mDivisions = 1;
  int mSubdivisions = 1;
  CvVec3 mGridColour{};
  CvVec3 mPlaneColour{};
};

class CvViewScene {
 public:
  virtual ~CvViewScene() = default;

  // Draws every object of the scene through the view's renderer, then the
  // queued transparent faces. Leaves the error state set on failure.
  virtual void Render(CvObjectView* view, const CvDrawContext& context) = 0;
  // Union of the children's world boxes (empty flag set when there are none).
  virtual void GetBoundingBox(CvBox& out) = 0;
  // The view whose projection the objects currently hold, or none.
  virtual CvObjectView* GetProjectionView() = 0;
  virtual void SetProjectionView(CvObjectView* view) = 0;
  // The body-modelling mode; 3 draws without lights.
  virtual int IsBodyMode() = 0;
  virtual void RefreshDisplayCaches(bool smooth, bool smoothWithoutSurface, bool surface) = 0;
  virtual void GetGridSettings(CvViewGridSettings& out) = 0;
  // The ground grid object's world box; false when the scene has no grid.
  virtual bool GetGridBox(CvBox& out) = 0;
  // Appends the scene's overlay segments for the view's overlay pass; sets
  // the error state on allocation failure.
  virtual void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) = 0;
  // While the merged manga mesh exists the view draws no overlay pass.
  virtual bool HasMangaMergedMesh() = 0;
  virtual bool HasSelectedObject() = 0;
  virtual void GetSelectedObjectsCentre(CvVec3& out) = 0;
  virtual void GetSelectedVerticesCentre(CvVec3& out) = 0;
  // The selection's frame: a kind (negative when nothing usable is
  // selected) and its normal.
  virtual void GetSelectionFrame(int& outKind, CvVec3& outNormal) = 0;
  // (size / 2, 0, size / 2) of the ground grid.
  virtual void GetGridHalfSize(CvVec3& out) = 0;

  // Picking. The ray runs from `first` to `second` (world points); a hit
  // answers a non-zero code and its parameter t along the ray.
  // Projects every object and vertex with the world-to-screen matrix.
  virtual int ProjectToScreen(const CvMatrix& worldToScreen, bool force) = 0;
  // While set, the scene's current object can be hit too.
  virtual void SetPickCurrent(bool on) = 0;
  // The reach of the picks that follow, magnified (the picking view's
  // render scale, 1 without one).
  virtual void SetPickMagnification(double /*magnification*/) {}
  virtual int HitTestPoint(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second, double* t,
                           bool wireframe) = 0;
  virtual int HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& first,
                          const CvVec3& second, double* t, int flags) = 0;
  // The picking and collection operations below answer "nothing" unless
  // the scene overrides them (the scene document answers them all).

  // The object whose box handle the ray hits (nearest), reporting the handle
  // through `handle` (null, or the object's int sides[7]: the winning
  // corner's side per axis, the axis of a face handle and its side); none
  // when no handle is hit.
  virtual CvMObject* HitTestBoundsHandles(const CvVec3& /*windowPoint*/, const CvVec3& /*first*/,
                                          const CvVec3& /*second*/, double* /*t*/, void* /*handle*/) {
    return nullptr;
  }
  // The element pick: the outputs passed as null are not picked.
  virtual CvMObject* PickInObject(const CvVec3& /*windowPoint*/, const CvVec3& /*first*/, const CvVec3& /*second*/,
                                  double* /*t*/, CvMVertex** /*vertex*/, CvMLine** /*line*/, CvMFace** /*face*/) {
    return nullptr;
  }
  // The region collection: answers non-zero when some object holds
  // elements in the region and counts those objects. `resultList` is null
  // or a CvArray<CvMRegionHits*> the records are appended to; the caller
  // owns them.
  virtual int CollectInRegion(const CvRegion& /*region*/, void* /*resultList*/, int* /*count*/) { return 0; }

  // Objects.
  virtual void GetObjectWorldBounds(CvMObject* /*object*/, CvBox& out) { out.mEmpty = 1; }
  // The object's transform with those of its parents, and its inverse.
  virtual void GetWorldTransform(CvMObject* /*object*/, CvMatrix& world, CvMatrix& inverse) {
    CvMatrixIdentity(&world);
    CvMatrixIdentity(&inverse);
  }
  virtual bool IsPickedElementSelected(CvMObject* /*object*/, CvMVertex* /*vertex*/, CvMLine* /*line*/,
                                       CvMFace* /*face*/) {
    return false;
  }
  virtual CvMObject* FindMeshOfElement(CvMFace* /*face*/, CvMLine* /*line*/, CvMVertex* /*vertex*/) {
    return nullptr;
  }
  // The colour a face shows in manga mode (0xBBGGRR), false when it has none.
  virtual bool GetMangaMaterial(CvMObject* /*mesh*/, CvMFace* /*face*/, int* /*colour*/) { return false; }
  // -1 when absent.
  virtual int IndexOfMesh(CvMObject* /*mesh*/) { return -1; }
  virtual int FaceIndex(CvMObject* /*mesh*/, CvMFace* /*face*/) { return -1; }
  virtual int GetChildCount() { return 0; }
  virtual CvMObject* GetChild(int /*index*/) { return nullptr; }
  // The object's layer is shown and not frozen.
  virtual bool IsLayerEditable(CvMObject* /*object*/) { return false; }
  virtual int ObjectHitTestRect(CvMObject* /*object*/, const CvVec3& /*cornerA*/, const CvVec3& /*cornerB*/,
                                const CvVec3& /*first*/, const CvVec3& /*second*/, double* /*t*/, int /*flags*/) {
    return 0;
  }

  // Bones and body outlines, for the element pick's modes.
  virtual bool IsBoneObject(CvMObject* /*object*/) { return false; }
  virtual bool IsBoneBound(CvMObject* /*object*/) { return false; }
  // The vertex has a grouped line of the colour class.
  virtual bool VertexHasGroupedLineOfClass(CvMObject* /*object*/, CvMVertex* /*vertex*/, int /*colourClass*/) {
    return false;
  }
  // The line is of the colour class and grouped.
  virtual bool IsGroupedLineOfClass(CvMObject* /*object*/, CvMLine* /*line*/, int /*colourClass*/) { return false; }
};
