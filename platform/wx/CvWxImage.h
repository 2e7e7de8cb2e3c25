// Image bridge: RGBA pixel blocks whose row 0 is the bottom row (textures,
// frames, thumbnails) to and from wxImage and wxBitmap, whose row 0 is the
// top row.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

#include <cstdint>
#include <vector>

#include "core/CvImage.h"

// A copy of a bottom-up RGBA block as a wxImage with alpha; an invalid
// image for an empty block or non-positive sizes.
wxImage CvWxImageFromRgba(int width, int height, const uint8_t* pixels);
// The same without the alpha channel (what a window blit needs).
wxImage CvWxImageFromRgbaOpaque(int width, int height, const uint8_t* pixels);
wxBitmap CvWxBitmapFromRgba(int width, int height, const uint8_t* pixels);

// A bottom-up RGBA copy of an image; alpha 255 where the image has none.
// Answers false (and leaves the outputs empty) for an invalid image.
bool CvWxImageToRgba(const wxImage& image, int& outWidth, int& outHeight, std::vector<uint8_t>& outPixels);

// The same for the core's image: an invalid image when it has no pixels.
wxImage CvWxImageFromCvImage(const CvImage& image);
wxBitmap CvWxBitmapFromCvImage(const CvImage& image);
// Replaces `out` with a copy of the image; false (out left empty) for an
// invalid image or when memory runs out.
bool CvWxImageToCvImage(const wxImage& image, CvImage& out);
// A device bitmap (B, G, R, X, row 0 at the top) as an opaque image.
wxImage CvWxImageFromCvBitmap(const CvBitmap& bitmap);
