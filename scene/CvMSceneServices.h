// What the scene root offers the mesh and object code without a whole scene:
// the layer new objects go on (core/CvMObject.h), the object clipboard
// (core/CvMClipboard.h), and the one-time start-up of the modelling core.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMShader.h"
#include "core/CvMClipboard.h"
#include "core/CvMObject.h"

class CvMMeshObj;

// The one-time initialisation of the modelling core; the application calls
// it at start-up, every scene document on construction (later calls do
// nothing). It fills the part-flag table of pose copies, installs the manga
// tone and outline drawing, the mesh reader's post-read refresh of vertex
// flags and of the symmetry flag, and the shadow pass's questions of the
// scene document.
void CvCoreStartup();
