// What the bone object's files share: the internal-failure report with its
// source name, the identity matrix, and the skins collected under a group.
#pragma once

#include <new>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"

namespace cvboneobj {

constexpr const char* kSource = "CvMBoneObj";

inline void Internal(int line) { CvAnimReportInternal(kSource, line); }

inline CvMatrix Identity() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.mFlag = 0;
  return m;
}

// Depth first through nested groups; grids are skipped.
inline bool CollectUnder(CvMObject* root, CvMObject* object, CvArray<CvMSkinEntry>& out) {
  switch (object->GetKind()) {
    case kCvObjGroup:
      for (CvMObject* child : static_cast<CvMGroupObj*>(object)->mChildren) {
        if (!CollectUnder(root, child, out)) return false;
      }
      return true;
    case kCvObjGrid:
      return true;
    case kCvObjMesh: {
      CvMSkinEntry e;
      e.mMesh = static_cast<CvMMeshObj*>(object);
      AccumulateObjectTransforms(object, root, &e.mToGroup, &e.mFromGroup);
      if (!out.Add(e)) {
        CvOutOfMemory();
        return false;
      }
      return true;
    }
    default:
      Internal(562);
      return false;
  }
}

inline int CountVertices(CvMMeshObj* mesh) {
  return mesh->GetVertexList() != nullptr ? mesh->GetVertexList()->CountElements() : 0;
}

}  // namespace cvboneobj
