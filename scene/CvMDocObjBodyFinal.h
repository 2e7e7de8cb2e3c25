// The scene's part of the body wizard's last steps.
#pragma once

class CvMDocObj;

// After a copy of a figure in body mode: the copied meshes lose the
// wizard's marks (everything shown, lines of width 1, skin lines black) and
// every copied skeleton takes its present pose as its rest pose, bound to
// its skin, as a standard scene expects. Works on the object clipboard;
// nothing happens when it holds no object.
void CvCopyWithPose(CvMDocObj& scene);
