// The scene's side of the body-fitting steps of the bone object: its undo
// point and the world transforms it works in.
#include "scene/CvMDocObj.h"

void CvMDocObj::CommitBodyUndoPoint() { CommitUndoPoint(false); }

void CvMDocObj::GetBodyWorldTransform(CvMObject* object, CvMatrix* world, CvMatrix* inverse) {
  GetWorldTransform(object, world, inverse);
}
