// CvMGroupObj: the object that holds other objects (kind 2), and through
// derivation the scene root (kind 5).
//
// A group owns its children: it deletes them when it is deleted. A child's
// transform is relative to the group (a point goes through the child's
// transform, then the group's), and each child's parent is the group while
// it is in mChildren.
//
// Most object operations pass down to the children in child order and stop
// at the first child that leaves an error pending; what earlier children
// did stays and the scene's roll-back undoes it. Bounds are the union of the
// children's boxes, cached until the group or a child reports a change; hit
// tests answer the nearest child (the first one on equal depth). Moving the
// group's axes (pivot, axes reset, scale freeze) compensates every child so
// that nothing moves in the world.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMObject.h"

class CvQFile;

// Tool command ids the bone query and the hit tests compare with the
// program's current tool (CvPickSettings).
namespace CvToolId {
inline constexpr int kBodyOutlineFeaturePoint = 61968;
// With Ctrl up, bones stay pickable for these tools only.
inline constexpr int kBonesWithoutCtrl[] = {429, 430, 433, 32868, 32869, 32870, 33094, 33448};
// With Ctrl held, these tools never pick bones.
inline constexpr int kNoBonesWithCtrl[] = {33447, 33452, 33383, 32958, 33100};
}  // namespace CvToolId

// What the windows tell a tree of objects about the picks made in it: the
// program's current tool (a command id, handed over by reference so that it
// follows the tool bar; none while null), whether the main view picks for
// the mouse now (a hover, a double click, a tool's drag) and Ctrl as the
// windows read it for that pick, the picking view's magnification of the
// pick reach (its render scale, 1 without one; the view sets it before each
// pick) and whether only selected elements can be picked. The top group of
// a tree keeps them (for a scene, the document); every object of the tree
// reads the top one's.
struct CvPickSettings {
  const int* mCurrentTool = nullptr;
  bool mMouse = false;
  bool mCtrl = false;
  double mMagnification = 1.0;
  bool mSelectedOnly = false;
};

// The pick settings of the tree an object is in (its top group's); the
// defaults for an object without a parent.
const CvPickSettings& CvTreePickSettingsOf(const CvMObject& object);

class CvMGroupObj : public CvMObject {
 public:
  CvMGroupObj();
  // Deletes every child; the scene root (kind 5) also compacts the element
  // pools.
  ~CvMGroupObj() override;

  // ---- object operations
  void SetLayer(int layer) override;
  // `target` must be a group.
  void CopyTo(CvMObject* target) override;
  CvMObject* Clone() override;
  void GetBoundingBox(CvBox& out) override;
  bool IsBoundsDirty() override;
  bool IsChanged() override;
  void FreezeScale() override;
  void AssignSaveNumbers(int& counter) override;
  void SetSaveNumber(int n) override;
  void DrawDispatch(CvObjectView* view, const CvDrawContext& localRefs) override;
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* target) override;
  void ProjectToScreen(const CvMatrix& screen, bool project) override;
  CvMObject* HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0, const CvVec3& p1,
                         double* outDepth, int allInside) override;
  CvMObject* HitTestPoint(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                          bool wireframe) override;
  CvMObject* PickInObject(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                          CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) override;
  void CollectInRegion(const CvRegion* region, CvMObject* onlyObject, CvArray<CvMRegionHits*>* out) override;
  void SetPivot(const CvVec3& point) override;
  void ResetAxes() override;
  bool IsSymmetric() override;
  void DrawChildTexMappings(CvObjectView* view, CvMObject* scene) override;
  void FitPlaneFrameToBounds(CvMObject* scene) override;
  void DrawProjectedFaces(CvMObject* scene, CvImage* image, int colour) override;
  void CollectIfMappingMode(int mode, CvArray<CvMObject*>& list) override;

  // ---- children
  // False (out of memory, the object not added) when the array cannot grow.
  bool AddChild(CvMObject* object);
  // The object is not deleted.
  void RemoveChild(CvMObject* object);
  // Appends every child in order; stops with out of memory when `out`
  // cannot grow.
  void CollectChildren(CvArray<CvMObject*>& out) const;
  virtual int GetChildCount() { return mChildren.mCount; }
  // Turns the mirrored half of symmetric editing into real geometry: meshes
  // that are not symmetric are flipped, symmetric ones and groups left
  // empty are removed and deleted (from `list` too when it is given; null
  // means the group's own children); other objects stay. True when the
  // group has no children left; false on an error.
  bool FlipChildrenForMirror(CvArray<CvMObject*>* list);
  // Whether a direct child is a bone object; unless `plain`, while the
  // main view picks for the mouse with the bone preference 3 the current
  // tool and Ctrl decide first. Both come from the tree's pick settings
  // (Ctrl as the windows read it for the pick), never the keyboard itself.
  bool ContainsBones(bool plain) const;
  // The pick settings of the tree this group stands in: its top group's.
  const CvPickSettings& TreePickSettings() const;
  // The tree's current tool, 0 when it has none.
  int CurrentTool() const;
  bool ContainsCurrent() const;

  // The shadow frame fit with the answer of its plane intersection (0 when
  // the group has no children).
  int FitPlaneFrameToBoundsCode(CvMObject* scene);

  // ---- records: the header, the child count, every child's record and,
  // in versions below -4, an empty extension.
  void Write(CvQFile& file);
  // After the kind; throws the file error, children read so far stay owned.
  void Read(CvQFile& file);

  CvArray<CvMObject*> mChildren{5};
  // Read only on the top group of a tree (see CvPickSettings).
  CvPickSettings mPickSettings;

 private:
  bool IsEligibleChild(CvMObject* child, bool bones);
  // The nearest hit among the eligible children, the ray taken into the
  // group's frame: `hitOf(child, q0, q1, &depth)` tests one child and
  // `keep()` runs whenever its hit becomes the nearest so far. Null when
  // nothing is hit or a failure is pending.
  template <class HitOf, class Keep>
  CvMObject* NearestChildHit(const CvVec3& p0, const CvVec3& p1, double* outDepth, HitOf hitOf, Keep keep);
  // Moves the axes to T' (the children keep their world places).
  void MoveAxesTo(const CvMatrix& newTransform, bool freeze);
};
