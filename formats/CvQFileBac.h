// CvQFileBac: the scene as one compact model for mobile phones, with its
// 128 x 128 texture atlas beside it as an 8-bit BMP (the model's name with
// ".bmp") and a fixed 60-frame turntable motion (the model's name with
// ".tra", CvQFileBacTra).
//
// Little-endian throughout; reals are IEEE single precision:
//   header      int32 5, 2, 0, 0
//   vertices    int32 V, then V records of x, y, z, nx, ny, nz
//   segments    int16 1; bytes 0 0 97 0; nine floats 0 0 0 0 1 0 1 0 0;
//               int16 V; int16 0 .. V-1
//   polygons    int16 P, then P records: int32 attribute word and four
//               corners of int16 vertex index, u, v (a triangle repeats its
//               third vertex with u = v = 0)
// Positions are world positions times the export scale, times 2 per
// centimetre of the document's length unit. A smooth vertex (no sharp
// point, no sharp line) is written once; any other once per polygon corner.
//
// Corner texture coordinates point into the atlas: column 0 holds one
// colour per untextured material (row i for colour i), the textured
// materials share the other columns side by side. At most 127 colours and
// 10 textures fit (more throw -5002). Vertex indices and the polygon count
// are 16-bit: a model above 32767 vertices or polygons is refused with a
// message before any file is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/CvByteOut.h"
#include "core/CvImage.h"
#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMMeshObj;
class CvMShader;

// Thrown (after the message is shown) for a model above the 16-bit limits.
inline constexpr int kCvBacTooLarge = -5010;
// The message of that refusal.
inline constexpr int kCvBacTooLargeString = 40210;

class CvQFileBac : public CvQFile {
 public:
  static constexpr int kAtlasSize = 128;
  static constexpr int kMaxColours = 127;
  static constexpr int kMaxTextures = 10;
  static constexpr int kMaxElements = 32767;
  // Material numbers of untextured materials start here.
  static constexpr int kColourBase = 10000;

  CvQFileBac(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFileBac() override = default;

  // Writes the model, the atlas and the motion file; the scene is as it was
  // afterwards. Throws CvFileError: -108 for a failed scene step, -5002
  // when the atlas cannot place the materials, kCvBacTooLarge above the
  // limits. Nothing is written when it throws.
  void Export(CvMDocObj* document) override;

  // Little-endian values into the model's bytes.
  void WriteShort(int16_t v);
  void WriteUShort(uint16_t v);
  void WriteLong(int32_t v);
  void WriteULong(uint32_t v);
  void WriteChar(int8_t v);
  void WriteUChar(uint8_t v);
  void WriteFloat(float v);

  // The vertex records of one mesh; `counter` runs across meshes.
  void WriteVertices(CvMMeshObj* mesh, const CvMatrix& world, int& counter);
  void WriteSegmentTable(int vertexCount);
  static uint32_t AttributeWord(const CvMShader* material);
  void WriteAttributeWord(const CvMShader* material);
  // The polygon records of one mesh; both counters run across meshes.
  void WritePolygons(CvMMeshObj* mesh, int& counter, int& polygons);
  // The atlas columns lo..hi of texture i of n (with the colour column
  // when withColours).
  static void AtlasColumns(int i, int n, bool withColours, int* lo, int* hi);
  // Classifies the materials of every mesh, numbers them and paints the
  // atlas (mAtlas). Throws -5002 for too many colours or textures.
  void WriteTextureAtlas();
  void WriteBody();
  // The motion file beside the model.
  void WriteTraFile();

  std::vector<CvMMeshObj*> mMeshes;
  std::vector<CvMatrix> mWorldMatrices;
  int mAtlasColourCount = 0;
  int mAtlasTextureCount = 0;
  bool mUVClamped = false;
  double mUnitFactor = 1.0;
  // The model's bytes and the atlas, written out when both are complete.
  cvbytes::Buffer mBytes;
  CvImage mAtlas;

 private:
  std::vector<CvMShader*> mTextureList;
  std::vector<CvMShader*> mColourList;
};

class CvQFileBacTra : public CvQFileBac {
 public:
  static constexpr int kFrames = 60;
  // The motion file's length: 4 + 2 + 2 + 50 + 10 channels x (2 + 60 x 6).
  static constexpr int kFileSize = 3678;

  CvQFileBacTra(const std::filesystem::path& path, unsigned flags) : CvQFileBac(path, flags) {}
  // Writes the turntable: ten channels of 60 frames, the last turning one
  // full turn from 180 degrees.
  void WriteMotion();
};
