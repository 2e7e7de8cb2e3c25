// Scene operations of the body tools that reach a view.
#pragma once

class CvMDocObj;
class CvQView;

// The view's background picture as a texture projected from the front plane
// (reference axis 3) onto the meshes with selected elements (else the meshes
// of the selected objects): mode 0 the selected faces (or all of them),
// other modes the faces turned to the view (CollectFacesFacingAway).
void CvProjectBackgroundPicture(CvMDocObj* scene, CvQView* view, int mode);
