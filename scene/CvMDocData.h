// CvMDocData: the fields of a document, in declaration order, with their
// plain accessors. CvMDocObj derives from it, so every field and accessor
// is reached as the document's own.
#pragma once

#include <cstdint>
#include <string>

#include "core/CvArray.h"
#include "core/CvImage.h"
#include "core/CvMTexMapping.h"
#include "scene/CvMDocObjTypes.h"

class CvMAnimData;
class CvMLine;
class CvMMeshObj;
class CvMMorphList;
class CvMObject;
class CvMVertex;
class CvQView;
struct CvMMorphSnapshot;

class CvMDocData {
 public:
  void SetLayerCount(int count) { mLayerCount = count; }
  int GetLayerCount() const { return mLayerCount; }
  int GetCurrentLayer() const { return mCurrentLayer; }
  void SetShownLayersOnly(bool on) { mShownLayersOnly = on ? 1 : 0; }
  bool GetShownLayersOnly() const { return mShownLayersOnly != 0; }
  // The view the user works in, kept for the windows and file writers above
  // the scene; the scene itself never uses it.
  void SetActiveView(CvQView* view) { mActiveView = view; }
  CvQView* GetActiveView() const { return mActiveView; }
  void UseMirrorFollowMode(const int* mode) { mMirrorFollowMode = mode; }
  bool IsMirrorFollowOn() const { return mMirrorFollowMode != nullptr && *mMirrorFollowMode == 1; }
  bool IsMirrorShown() const { return mMirrorShown != 0; }
  void SetMirrorShown(bool on) { mMirrorShown = on ? 1 : 0; }
  bool IsOperationOpen() const { return mOperationOpen != 0; }
  void SetOperationOpen(bool on) { mOperationOpen = on ? 1 : 0; }
  bool IsPristine() const { return mPristine != 0; }
  bool IsMangaMode() const { return mMangaMode != 0; }
  void SetMangaMode(bool on) { mMangaMode = on ? 1 : 0; }
  int IsBodyMode() const { return mBodyMode; }
  void SetBodyMode(int mode) { mBodyMode = mode; }
  bool IsUndone() const { return mUndone != 0; }
  void SetUndone(bool on) { mUndone = on ? 1 : 0; }
  int GetExportAnimObject() const { return mExportAnimObject; }
  void SetExportAnimObject(int n) { mExportAnimObject = n; }
  int GetExportAnimFlag() const { return mExportAnimFlag; }
  bool IsAnimListExport() const { return mAnimListExport != 0; }
  void SetAnimListExport(bool on) { mAnimListExport = on ? 1 : 0; }
  int GetExportPoseTarget() const { return mExportPoseTarget; }
  void SetExportPoseTarget(int n) { mExportPoseTarget = n; }
  int GetExportBodyShape() const { return mExportBodyShape & 1; }
  int GetLengthUnit() const { return mLengthUnit; }

  CvArray<CvMObject*> mDetached{5};
  CvQView* mActiveView = nullptr;
  uint8_t mSymmetricMode = 0;
  uint8_t mPrevSymmetric = 0;
  uint8_t mMirrorShown = 1;
  // Left-right follow: a vertex moved off the centre plane takes the
  // vertices at its mirror place along (the move of the selection and the
  // region tools read it). The mode is the program's, one for every
  // document: the document reads it through the value its owner hands over
  // (UseMirrorFollowMode); without one the mode is off.
  const int* mMirrorFollowMode = nullptr;
  uint8_t mOperationOpen = 0;
  uint8_t mPristine = 1;
  uint8_t mDisplayCacheValid[3] = {0, 0, 0};
  int32_t mLayerCount = 1;
  int32_t mCurrentLayer = 0;
  uint8_t mLayerShown[kCvLayerMax];
  uint8_t mLayerEditable[kCvLayerMax];
  uint8_t mShownLayersOnly = 0;
  char mLayerNames[kCvLayerMax][kCvLayerNameSize];
  char (*mLayerSnapshot)[kCvLayerNameSize] = nullptr;
  uint8_t mLayerSnapshotTaken = 0;
  int32_t mSavedLayerCount = 0;
  int32_t mSavedCurrentLayer = 0;
  std::string mTitle;
  std::string mDescription;
  CvImage mThumbnail;
  uint8_t mCompressedSave = 1;
  CvMMeshObj* mMangaMesh = nullptr;
  uint8_t mMangaPrepared = 0;
  uint8_t mMangaMode = 0;
  CvArray<CvMObject*> mMangaChildren{5};
  uint8_t mMangaSwapped = 0;
  uint8_t mMangaOutlineFlag = 1;
  double mMangaOutlineWidth = 0.5;
  int32_t mBodyMode = 0;
  uint8_t mUndone = 0;
  int32_t mLengthUnit = 0;
  // The unit at the last commit: undo exchanges the two.
  int32_t mPrevLengthUnit = 0;
  CvMMorphList* mMorphs = nullptr;
  CvMMorphSnapshot* mMorphSnapshot = nullptr;
  CvMAnimData* mAnim = nullptr;
  CvMAnimData* mAnimUndo = nullptr;
  CvMAnimData* mAnimBackup = nullptr;
  int32_t mAnimUndoState = 0;
  int32_t mExportAnimObject = -1;
  uint8_t mExportAnimFlag = 0;
  uint8_t mAnimListExport = 0;
  int32_t mExportPoseTarget = -1;
  int32_t mExportBodyShape = 0;
  int32_t mMappingSnapshotState = 0;
  CvArray<CvMTexMapping*> mMappingSnapshot{5};
  int32_t mMappingViewState = 0;
  double mMappingViewValues[4] = {0.0, 0.0, 0.0, 0.0};
  uint8_t mMappingViewFlag = 0;
  // Moves between groups made since the last commit, in order.
  CvArray<CvMReparent> mReparents{5};
  CvArray<CvMObject*> mOrderSnapshot{4};
  uint8_t mOrderSnapshotTaken = 0;
  // Beside each detached object, its place among its parent's children, so
  // that undo puts it back where it was.
  CvArray<int32_t> mDetachedIndex{5};
  // Objects made and taken out again by the same command (a tool's
  // temporary group): neither undo nor redo brings them back, the next
  // commit deletes them.
  CvArray<CvMObject*> mDropped{4};
  // The selection an open press cleared: per mesh, how many of the kept
  // vertices and lines are its own, in the order kept.
  struct CvMPressSelection {
    CvMMeshObj* mMesh;
    int32_t mVertexCount;
    int32_t mLineCount;
  };
  uint8_t mPressOpen = 0;
  CvArray<CvMPressSelection> mPressMeshes{4};
  CvArray<CvMVertex*> mPressVertices{5};
  CvArray<CvMLine*> mPressLines{5};
};
