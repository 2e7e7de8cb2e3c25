// Scene operations of the body tools that reach a view.
#pragma once

#include <functional>

class CvMBoneObj;
class CvMDocObj;
class CvMGroupObj;
class CvQView;

// Calls `visit` with every bone group that CollectBoneGroups(filter) names
// (taken before the first call) and its bone object, in order, until an
// error is pending.
void ForEachBoneGroup(CvMDocObj& doc, int filter, const std::function<void(CvMGroupObj*, CvMBoneObj*)>& visit);

// The view's background picture as a texture projected from the front plane
// (reference axis 3) onto the meshes with selected elements (else the meshes
// of the selected objects): mode 0 the selected faces (or all of them),
// other modes the faces turned to the view (CollectFacesFacingAway).
void CvProjectBackgroundPicture(CvMDocObj* scene, CvQView* view, int mode);
