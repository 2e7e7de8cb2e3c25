// CvMMeshData: the fields of a mesh, in order, with their plain accessors.
// CvMMeshObj derives from it, so every field and accessor is reached as the
// mesh's own.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshUndoTypes.h"

class CvMMetaSurf;
class CvMMorphBaseList;
class CvMPickCache;

class CvMMeshData {
 public:
  void SetTolerance(double t) { mTolerance = t; }
  double GetTolerance() const { return mTolerance; }
  void NextMark() { ++mMarkCounter; }
  void SetMarkCounter(int64_t m) { mMarkCounter = m; }
  int64_t GetMarkCounter() const { return mMarkCounter; }
  void SetActiveMark(int64_t m) { mActiveMark = m; }
  int64_t GetActiveMark() const { return mActiveMark; }
  void SetSymmetric(uint8_t s) { mSymmetric = s; }
  uint8_t GetSymmetric() const { return mSymmetric; }
  uint8_t IsSurfaceMode() const { return mSurfaceMode; }
  void SetSurfaceMode(uint8_t m) { mSurfaceMode = m; }
  void SetMangaOutline(int32_t m) { mMangaOutline = m; }
  int32_t GetMangaOutline() const { return mMangaOutline; }
  CvMVertexList* GetVertexList() const { return mVertices; }
  CvMFaceList* GetFaceList() const { return mFaces; }
  CvMShaderList* GetShaderList() const { return mShaders; }
  bool HasFaces() const { return mFaces != nullptr && !mFaces->IsEmpty(); }

  CvMMetaSurf* mMetaSurf = nullptr;
  uint8_t mSurfaceMode = 0;
  uint8_t mSavedSurfaceMode = 0;
  uint8_t mSymmetric = 0;
  CvMVertexList* mVertices = nullptr;
  CvMLineList* mLines = nullptr;
  CvMFaceList* mFaces = nullptr;
  CvMShaderList* mShaders = nullptr;
  CvMGroupList* mGroups = nullptr;
  int32_t mHasSelVertices = -1;
  int32_t mHasSelLines = -1;
  int32_t mHasSelFaces = -1;
  int64_t mMarkCounter = 1;
  // Switches the loop capping sets around its face filling.
  uint8_t mCapFillSwitch[2] = {0, 0};
  CvMVertexList* mUndoVertices = nullptr;
  CvMLineList* mUndoLines = nullptr;
  CvMFaceList* mUndoFaces = nullptr;
  CvMShaderList* mUndoShaders = nullptr;
  CvMGroupList* mUndoGroups = nullptr;
  uint8_t mSavedSymmetric = 0;
  int32_t mSavedHasSelVertices = -1;
  int32_t mSavedHasSelLines = -1;
  int32_t mSavedHasSelFaces = -1;
  int64_t mSavedMarkCounter = 1;
  double mTolerance = 1e-8;
  CvArray<CvMFace*>* mTouchedFaces = nullptr;
  int64_t mActiveMark = -1;
  // Vertices, lines, faces, materials, groups: numbered by AssignSaveNumbers.
  int32_t mSaveCounts[kCvKindCount] = {0, 0, 0, 0, 0};
  CvMUndoRing mUndoRing;
  uint8_t mExchanged = 0;
  // Working fields of the curved line split and of the bevel, owned by
  // their callers for the length of one operation: the lines whose split
  // vertex a caller wants (and, at the same index, the vertex made on each),
  // the bevel width (-1 outside a bevel), the lines being bevelled and the
  // single corners to round.
  CvArray<CvMLine*>* mTrackedLines = nullptr;
  CvArray<CvMVertex*>* mTrackedSplitVertices = nullptr;
  double mBevelRadius = -1.0;
  CvArray<CvMLine*>* mBevelLines = nullptr;
  CvArray<CvMVertex*>* mBevelCorners = nullptr;
  uint8_t mCutInProgress = 0;
  uint8_t mKeepCornerUVs = 0;
  int32_t mMangaOutline = 0;
  int32_t mSavedMangaOutline = 0;
  CvMMorphBaseList* mMorphBases = nullptr;
  int32_t mSavedMorphCount = 0;
  CvMPickCache* mPickCache = nullptr;  // owned; never copied
};
