// Deselecting every vertex and line of a mesh whose lists the caller holds
// as arrays, on the workers.
#pragma once

#include <cstddef>

class CvMLine;
class CvMMeshObj;
class CvMVertex;

// DeselectAll, the vertex and line lists given whole as arrays (in any
// order): each slice written by one worker, only the selected elements
// written, and the mesh's has-selection answers as DeselectAll leaves them.
void CvDeselectAllListed(CvMMeshObj* mesh, CvMVertex* const* vertices, size_t vertexCount, CvMLine* const* lines,
                         size_t lineCount);
