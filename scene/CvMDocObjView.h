// CvMDocObjView: the view's side of the document, forwarding to it.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvViewScene.h"

// Passes the calls a view makes on its scene to the document: drawing, display caches, bounds and
// grid, picking by point, rectangle or region, and questions about single objects and elements.
// The view works through the CvViewScene interface and names objects, faces, lines and vertices by
// pointer. The one field is the document pointer set at construction, so answers are not stored
// here. The forward declarations suffice because the header only handles pointers to these types.
class CvMDocObj;
class CvMFace;
class CvMLine;
class CvMObject;
class CvMVertex;

// The view's side of the scene. The document cannot be a CvViewScene
// itself (two operations share parameter lists with the object's and
// differ in their answers), so it holds one that forwards to it.
class CvMDocObjView final : public CvViewScene {
 public:
  // Explicit, so a document pointer is never turned into a view scene unnoticed.
  explicit CvMDocObjView(CvMDocObj* doc) : mDoc(doc) {}
  void Render(CvObjectView* view, const CvDrawContext& context) override;
  void GetBoundingBox(CvBox& out) override;
  CvObjectView* GetProjectionView() override;
  void SetProjectionView(CvObjectView* view) override;
  int IsBodyMode() override;
  void RefreshDisplayCaches(bool smooth, bool smoothWithoutSurface, bool surface) override;
  // Fills one record, where the document's own method of this name hands out the settings through
  // separate pointers.
  void GetGridSettings(CvViewGridSettings& out) override;
  bool GetGridBox(CvBox& out) override;
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) override;
  bool HasMangaMergedMesh() override;
  bool HasSelectedObject() override;
  void GetSelectedObjectsCentre(CvVec3& out) override;
  void GetSelectedVerticesCentre(CvVec3& out) override;
  void GetSelectionFrame(int& outKind, CvVec3& outNormal) override;
  void GetGridHalfSize(CvVec3& out) override;
  int ProjectToScreen(const CvMatrix& worldToScreen, bool force) override;
  void SetPickCurrent(bool on) override;
  void SetPickMagnification(double magnification) override;
  int HitTestPoint(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second, double* t,
                   bool wireframe) override;
  int HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& first, const CvVec3& second,
                  double* t, int flags) override;
  void GetObjectWorldBounds(CvMObject* object, CvBox& out) override;
  // Both matrices are references, so the inverse is part of every call; the document's method
  // takes pointers and accepts null for the inverse.
  void GetWorldTransform(CvMObject* object, CvMatrix& world, CvMatrix& inverse) override;
  // The handle record is the object's sides[7] (see CvMObject); the region
  // result list a CvArray<CvMRegionHits*> whose records the caller owns.
  CvMObject* HitTestBoundsHandles(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second, double* t,
                                  void* handle) override;
  CvMObject* PickInObject(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second, double* t,
                          CvMVertex** vertex, CvMLine** line, CvMFace** face) override;
  int CollectInRegion(const CvRegion& region, void* resultList, int* count) override;
  bool IsPickedElementSelected(CvMObject* object, CvMVertex* vertex, CvMLine* line, CvMFace* face) override;
  CvMObject* FindMeshOfElement(CvMFace* face, CvMLine* line, CvMVertex* vertex) override;
  int IndexOfMesh(CvMObject* mesh) override;
  bool GetMangaMaterial(CvMObject* mesh, CvMFace* face, int* colour) override;
  int FaceIndex(CvMObject* mesh, CvMFace* face) override;
  int GetChildCount() override;
  CvMObject* GetChild(int index) override;
  // Asks by object, while the document's method of the same name takes a layer number.
  bool IsLayerEditable(CvMObject* object) override;
  // Tests the one object given, unlike HitTestRect(), which names none.
  int ObjectHitTestRect(CvMObject* object, const CvVec3& cornerA, const CvVec3& cornerB, const CvVec3& first,
                        const CvVec3& second, double* t, int flags) override;
  bool IsBoneObject(CvMObject* object) override;
  bool IsBoneBound(CvMObject* object) override;
  bool VertexHasGroupedLineOfClass(CvMObject* object, CvMVertex* vertex, int colourClass) override;
  bool IsGroupedLineOfClass(CvMObject* object, CvMLine* line, int colourClass) override;

 private:
  // Not owned: the class declares no destructor that would delete it, so the document must outlive
  // this object.
  CvMDocObj* mDoc;
};
