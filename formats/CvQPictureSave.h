// Saving pictures by file extension, quietly (no message box), from any
// thread: "png" as an 8-bit RGB PNG, "bmp" as a 24-bit BMP. Every file goes
// through a temporary file beside the target and replaces it only when
// complete, so a failed or cancelled save leaves no partial file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

class CvImage;

// The PNG bytes of a picture (row 0 the bottom row; alpha dropped), deflated
// at `level` (1 is fastest). False when libpng fails or memory runs out.
bool CvEncodePng(const CvImage& picture, int level, std::vector<uint8_t>& out);

// Reads a PNG file into RGBA (row 0 the bottom row); *hasAlpha tells
// whether the file itself carries an alpha channel. False leaves the image
// as it was.
bool CvLoadPngFile(const std::filesystem::path& path, CvImage& image, bool* hasAlpha);

// 0, or the errno of the failure (EINVAL for an extension other than png
// and bmp or a picture without pixels, ENOMEM when encoding fails).
int CvSavePictureFile(const std::filesystem::path& path, const CvImage& picture, int pngLevel = 1);
