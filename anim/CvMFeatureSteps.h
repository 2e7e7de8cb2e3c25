// Small steps the body-fitting files share: points and directions carried
// through a matrix, an inverse as a value, the refusal of a template that
// does not fit, and the walk over the skin vertices in the bone frame.
#pragma once

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMUtils.h"

namespace cvfeature {

inline CvVec3 Point(const CvMatrix& m, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}

inline CvVec3 Vector(const CvMatrix& m, const CvVec3& v) {
  CvVec3 out;
  CvMatrixTransformVector(&m, &v, &out);
  return out;
}

inline CvMatrix Inverse(const CvMatrix& m) {
  CvMatrix out;
  CvMatrixInverse(&m, &out);
  return out;
}

// The template does not fit: error 26, with the refusing line.
inline void Refuse(int line) {
  CvSetAssertText("CvMBoneObjFeat", line);
  CvSetError(kCvErrTemplateMismatch);
}

// Calls step(vertex, toBone) for every vertex of every skin mesh of the
// bone object (bone objects skipped), in skin order, with the mesh's
// skin-to-bone-frame transform; stops when step answers false or an error
// is pending.
template <class Step>
void ForEachSkinVertex(CvMBoneObj* bones, Step step) {
  CvArray<CvMSkinEntry> skins(8);
  if (!bones->CollectSkins(skins)) return;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMatrix toBone;
    bones->SkinToRest(s, &toBone);
    for (CvMVertex* v : *s.mMesh->GetVertexList()) {
      if (!step(v, toBone) || CvPending()) return;
    }
  }
}

}  // namespace cvfeature
