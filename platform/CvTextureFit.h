// The driver's texture limit as cached, the format and type codes of the
// pixel operations, and the fitting of pictures to texture sides on the CPU.
// None of it needs a context: the materials and images fit their textures
// with it while files are read (the drawing wrappers are in CvGLWrap.h).
//
// Format codes: 0 colour index, 1 red, 2 green, 3 blue, 4 alpha, 5 RGB,
// 6 RGBA, 7 BGR, 8 BGRA, 9 luminance, 10 luminance-alpha, any other value is
// taken as an OpenGL enum. Type codes: 0 unsigned byte, 1 byte, 2 bitmap,
// 3 unsigned short, 4 short, 5 unsigned int, 6 int, 7 float.
#pragma once

// The driver's maximum texture size as cached: 2048 until a context has been
// made (texture fitting while a file is read never needs a context).
int CvGlMaxTextureSize();
// Whether a context or a test has fixed it.
bool CvGlMaxTextureSizeKnown();
// Fixes the cached maximum (the first context, tests); a later first context
// does not query it.
void CvGlSetMaxTextureSize(int size);
// Back to "not yet queried" (tests).
void CvGlResetMaxTextureSize();

// The OpenGL enum of a format or type code (table above).
unsigned CvGlFormatFromCode(int code);
unsigned CvGlTypeFromCode(int code);

// Box-filter rescale on the CPU (no context needed): every output pixel is
// the area-weighted mean of the input pixels it covers. Rows are tightly
// packed; the output has the input's type. Answers 0, or a GLU error code
// (GLU_INVALID_VALUE for negative sizes, GLU_INVALID_ENUM for an unknown
// format or type, GLU_OUT_OF_MEMORY).
int GlScaleImage(int format, int widthIn, int heightIn, int type, const void* in, int widthOut, int heightOut,
                 void* out);
// The texture side for `size`: at least 64, rounded up to a power of two, not
// above the maximum texture size (512 when the driver reports less than 64).
// Answers 1 when `size` already was that side (or below 64), 0 when rounded.
int GlTextureSize(int size, int* out);
