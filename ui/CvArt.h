// The program's own pictures: tool-bar buttons ("bar/<command>"), tool
// icons ("tool/<icon>") and small bitmaps ("bmp/<id>"), drawn by
// res/art/make_art.py and built into the program as SVG text.
#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

#include <string>

// The SVG text of a picture; nullptr when there is none of that name.
const char* CvArtSvg(const char* name);

// The picture at its own size (`size`), as a bundle that scales for the
// screen; an empty bundle when there is none of that name.
wxBitmapBundle CvArtBundle(const std::string& name, wxSize size);
// The picture as a bitmap of `size` pixels; an invalid bitmap when there
// is none.
wxBitmap CvArtBitmap(const std::string& name, wxSize size);

// The program's own icon (a shaded cube) at 16, 32 and 48 pixels, for
// the main frame and the player.
wxIconBundle CvAppIcon();
