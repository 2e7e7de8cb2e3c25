// Several morph targets applied to a mesh in one go, as a slider move of the
// morph window applies a whole library.
#pragma once

class CvMMeshObj;
class CvMMorph;

// One target at one rate, from the base shape (mAccumulate 0) or added to
// the shape the steps before it left.
struct CvMMorphStep {
  CvMMorph* mTarget;
  double mRate;
  int mAccumulate;
};

// ApplyMorph of each step in turn on the mesh: the same shape, normals,
// materials and selection. Steps that change no material or texture move
// the vertices one after the other and update the normals once.
void CvApplyMorphSteps(CvMMeshObj* mesh, const CvMMorphStep* steps, int count);
