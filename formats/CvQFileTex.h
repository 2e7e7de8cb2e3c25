// Texture and picture writers.
//
// Scene writers that reference textures write each material's texture as a
// picture file beside the exported model (CvQFileWriteTextureFile) and put
// the file's bare name into their script: PPM (kind 18), 32-bit TGA (25) or
// an 8-bit BMP with a fixed 256-colour table (27). The current painting
// texture (kind 28) and the active view's picture (kind 10) are exported as
// 24-bit BMP files.
//
// Texture images are RGBA texel arrays whose row 0 is the bottom row. The
// PPM and TGA writers write the top row first and never write the byte
// values 32 and 255 (they become 33 and 254), so the files survive tools
// that treat those bytes specially.
//
// Every writer writes through its stream's temporary file: the target is
// replaced only when the whole file was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvImage;
class CvMDocObj;
class CvMFace;
class CvMShader;

// PPM "P6" texture (kind 18).
class CvQFileTexPPM : public CvQFile {
 public:
  CvQFileTexPPM(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  // A material without a drawn texture is an internal consistency failure
  // (callers pass textured materials only).
  void WriteTexture(CvMShader* material) override;
};

// Uncompressed 32-bit TGA texture, origin top-left (kind 25).
class CvQFileTexTGA : public CvQFile {
 public:
  CvQFileTexTGA(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  void WriteTexture(CvMShader* material) override;
};

// 8-bit BMP texture with the fixed 256-entry colour table (kind 27). It
// closes its own file.
class CvQFileTexBMP128 : public CvQFile {
 public:
  CvQFileTexBMP128(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  void WriteTexture(CvMShader* material) override;
};

// The fixed colour table of 8-bit texture files: 6 x 7 x 6 levels of red,
// green and blue (252 entries) and four greys; entry i as B, G, R, 0.
const uint8_t* CvTexturePalette();
// The entry nearest to a colour (squared distance, first on ties).
int CvTexturePaletteIndex(int r, int g, int b);

// The current painting texture as a 24-bit BMP (kind 28). Not a stream.
class CvQFileTexBMP {
 public:
  explicit CvQFileTexBMP(const std::filesystem::path& path) : mPath(path) {}
  virtual ~CvQFileTexBMP() = default;
  // Writes the clipboard material's texture while textures are drawn
  // (mTexturesDrawn) and it has one; otherwise writes nothing. A write
  // failure shows "Write Error\n" and is not passed on. True when the file
  // was written.
  virtual bool Write(CvMDocObj* document);

  // Whether textures are drawn, as CvQFile::mTexturesDrawn for the streams:
  // set by the caller that starts the export.
  bool mTexturesDrawn = true;

 private:
  std::filesystem::path mPath;
};

// The active view's picture as a 24-bit BMP (kind 10).
class CvQFileViewBMP : public CvQFile {
 public:
  CvQFileViewBMP(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  // The active view's picture with its overlay pass (the rendered frame
  // alone with mFrameOnly). Without a view or a picture: a beep, nothing
  // written.
  void Export(CvMDocObj* document) override;
  // Writes the picture (row 0 the bottom row) as a 24-bit BMP through the
  // stream and flushes; answers 1.
  int WriteBitmap(const CvImage& picture);

  // Set by the caller before Export: the frame without the overlay pass (the
  // program sets it while the body wizard runs).
  bool mFrameOnly = false;
};

// The bytes of the formats, for writers that hold a picture in memory.
// 24-bit BMP: 54-byte header, rows bottom-up of B, G, R padded to 4 bytes.
void CvEncodeBmp24(const CvImage& picture, std::vector<uint8_t>& out);
// 8-bit BMP with the fixed colour table.
void CvEncodeTexBmp8(const CvImage& texture, std::vector<uint8_t>& out);
void CvEncodeTexPpm(const CvImage& texture, std::vector<uint8_t>& out);
void CvEncodeTexTga(const CvImage& texture, std::vector<uint8_t>& out);

// The texture services of the scene writers.
struct CvQFileKind {
  // The texture writer switch: writes the material's texture beside the
  // stream's file (its mPath cut at the last '.'): kind 18 as base + number
  // + ".ppm", 25 as base + number + ".tga" (number: the material's export
  // index), 27 as base + ".bmp". The file's name without folder goes into
  // nameOut. Another kind is an internal consistency failure. A write
  // failure passes its CvFileError on.
  static void WriteTextureFile(const CvQFile& stream, CvMShader* material, int kind, std::string& nameOut);

  // The texture plane of one triangle from its corners' texture coordinates
  // (uv: u0, v0, u1, v1, u2, v2) and positions: one unit step of u and of v
  // in space turned into an orthonormal frame (axisX, axisY, axisZ) with the
  // scale of each axis and the plane's origin (the point of u = v = 0).
  static void TexturePlaneMapping(const double uv[6], const CvVec3 points[3], double* scaleU, double* scaleV,
                                  CvVec3* origin, CvVec3* axisZ, CvVec3* axisX, CvVec3* axisY);
  // The same for a triangle face, its corners' texture coordinates taken
  // from the face (0 where it has none) and their positions given in the
  // output's space, in the face's corner order.
  static void FaceTexturePlaneMapping(const CvMFace* face, const CvVec3 points[3], double* scaleU, double* scaleV,
                                      CvVec3* origin, CvVec3* axisZ, CvVec3* axisX, CvVec3* axisY);
};
