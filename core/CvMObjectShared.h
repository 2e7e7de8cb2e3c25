// What the object classes' sources share: the display switches of the
// preferences that their drawing reads.
#pragma once

#include "core/CvGlobals.h"
#include "core/CvPrefs.h"

// Display switches the object drawing reads; off while no preferences are
// loaded.
inline bool CvPrefSymmetricDisplay() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mIsSymm != 0; }
inline bool CvPrefBlueHandle() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mBlueHandle != 0; }
