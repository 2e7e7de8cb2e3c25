// What the object classes' sources share: the display switches of the
// preferences that their drawing reads, and a pick ray brought into an
// object's own coordinates.
#pragma once

#include "core/CvGlobals.h"
#include "core/CvMObject.h"
#include "core/CvPrefs.h"

// Display switches the object drawing reads; off while no preferences are
// loaded.
inline bool CvPrefSymmetricDisplay() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mIsSymm != 0; }
inline bool CvPrefBlueHandle() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mBlueHandle != 0; }

// The ray through p0 and p1 brought into the object's own coordinates.
inline void CvMRayToObject(CvMObject* object, const CvVec3& p0, const CvVec3& p1, CvVec3* q0, CvVec3* q1) {
  CvMatrix inverse;
  object->GetInverseTransform(inverse);
  CvMatrixTransformPoint(&inverse, &p0, q0);
  CvMatrixTransformPoint(&inverse, &p1, q1);
}
