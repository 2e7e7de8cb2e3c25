#pragma once
// The view's picture output beside the view's own members (declared in
// CMorvexView.h): the writers of the three picture kinds and the windows
// the output opens, which tests replace.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class CvImage;

enum class CvPictureKind : uint8_t { kBmp, kGif, kJpeg };

// Writes a picture (bottom row first) as a 24-bit BMP, a GIF (every pixel
// made opaque first) or a JPEG of the quality at 72 dots per inch, through a
// temporary file beside the target: 0, or the errno of the failure (the
// previous file then stays as it was).
int CvWriteViewPicture(const std::filesystem::path& path, CvImage& picture, CvPictureKind kind, int quality);

// A picture as JPEG rows: top row first, R G B, each row padded to 4 bytes.
bool CvPackJpegRows(const CvImage& picture, std::vector<uint8_t>& rows, size_t& stride);

// The JPEG settings dialog (358): width, height and quality in and, on OK,
// out. The default opens the dialog.
std::function<bool(int& width, int& height, int& quality)>& CvJpegSettingsDialog();
// Where the clipboard copy goes: true when the picture was handed over. The
// default puts it on the system clipboard as a bitmap.
std::function<bool(const CvImage&)>& CvClipboardPictureSink();
