// JPEG reading and writing for textures, background pictures and exported
// texture files (libjpeg, 6b interface).
//
// Decoded pictures come out as CvImage pixel blocks: 4 bytes per pixel (R, G,
// B, A = 255), rows without padding, row 0 the bottom row of the picture;
// grey pictures are expanded to equal R, G and B. Blocks are allocated with
// std::malloc so that a CvImage can own them.
//
// A damaged file is refused, never half-decoded: data that ends early, any
// damage libjpeg reports (even the kinds it would paper over with grey), a
// size beyond 32767 pixels a side or 2^27 pixels in all, a size far beyond
// what the file's bytes can code (more than 65536 + 1024 pixels per byte),
// and colour models other than grey, RGB and YCbCr answer 0 and leave the
// outputs untouched. Only a regular file is read from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// Reads a JPEG file. Answers 1 with the outputs set, or 0 with the outputs
// untouched; a file that cannot be opened also writes "can't open <path>" to
// the error output (followed by ": not a regular file" for a FIFO, a device
// or a folder, which are never read).
int LoadJpegToRgba(const std::filesystem::path& path, int* width, int* height, uint8_t** pixels);
// The same for a JPEG file's bytes held in memory.
int LoadJpegToRgbaFromMemory(const uint8_t* data, size_t size, int* width, int* height, uint8_t** pixels);

// Writes `height` rows of `width` pixels, 3 bytes each (R, G, B), the first
// row at the top of the picture, `rowStride` bytes from one row's start to
// the next (at least 3 x width), as a JPEG of the given quality (0-100) with
// the density in dots per inch in both directions. The file is written under
// a temporary name in the target's folder and renamed over the target only
// when complete, so a failure leaves the previous file as it was. Answers
// false on failure.
bool SaveJpegFromDib(const std::filesystem::path& path, int width, int height, const uint8_t* rows,
                     size_t rowStride, int quality, int density);

// The same picture compressed into memory: `out` holds the whole JPEG
// stream (start to end marker). False, with `out` empty, when libjpeg fails
// or memory runs out.
bool EncodeJpegToMemory(int width, int height, const uint8_t* rows, size_t rowStride, int quality, int density,
                        std::vector<uint8_t>& out);

// Row length of 24-bit rows packed as CvImagePackRgb24 leaves them: 3 x width
// bytes, plus 3 when the 4-byte alignment of the row would add exactly 3.
size_t CvJpegPackedRowStride(int width);
