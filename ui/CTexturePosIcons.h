// The pictures of the texture-position dialog's buttons (icons 502 to 516),
// drawn here as 16 x 16 SVG.
#pragma once

#include <wx/bmpbndl.h>

// The picture of an icon id; an empty bundle for an id without one.
wxBitmapBundle CvTexturePosIcon(int id);
