// Steps a test takes on a document between commands, and what it reads back from it.
#pragma once

#include <vector>

#include "scene/CvMDocObj.h"

namespace testsupport {

// Ends the running command as the program does between two: commits its
// undo point and closes the operation.
void Settle(CvMDocObj& doc);

// The document's meshes, in the order it collects them.
std::vector<CvMMeshObj*> Meshes(CvMDocObj& doc);

}  // namespace testsupport
