// CvQFile3DS: every mesh of the scene as one chunked 3D Studio mesh file.
//
// The file is a tree of chunks, each a little-endian 2-byte identifier and a
// 4-byte length that counts the 6-byte header, the chunk's own data and
// every chunk nested in it: 0x4D4D holds the editor chunk 0x3D3D, which
// holds one material chunk 0xAFFF per material of every mesh (named
// "MATERIAL<n>", numbered across the file) and one named object 0x4000 per
// mesh with its triangle mesh 0x4100 (vertices 0x4110, faces 0x4120 with
// their material lists 0x4130, smoothing 0x4150).
//
// A world point (x, y, z) is written as (s x, -s z, s y), s the stream's
// export scale: the scene's up axis y becomes the file's z.
//
// Faces and vertices are numbered with 16 bits, so a mesh with more than
// 65000 faces, or more than 65000 vertices that faces use, refuses the
// export with -108. The file is assembled in memory and written once it is
// whole: a refused export writes nothing, and the stream's temporary file
// keeps the previous file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvArray.h"
#include "core/CvByteOut.h"
#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMMeshObj;
class CvMShader;

class CvQFile3DS : public CvQFile {
 public:
  // The most faces of one mesh, and the most vertices faces of one mesh use.
  static constexpr int kMaxElements = 65000;

  CvQFile3DS(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFile3DS() override = default;

  // Writes the file; the scene is as it was afterwards. Throws CvFileError
  // (-108 for a failed scene step or a mesh too large for the format).
  void Export(CvMDocObj* document) override;

  // Little-endian values appended to the file being assembled.
  void WriteShort(int16_t v) { cvbytes::PutLe16(mOut, static_cast<uint16_t>(v)); }
  void WriteUShort(uint16_t v) { cvbytes::PutLe16(mOut, v); }
  void WriteLong(int32_t v) { cvbytes::PutLe32(mOut, static_cast<uint32_t>(v)); }
  void WriteULong(uint32_t v) { cvbytes::PutLe32(mOut, v); }
  void WriteChar(char c) { mOut.push_back(static_cast<uint8_t>(c)); }
  void WriteUChar(uint8_t c) { mOut.push_back(c); }
  void WriteFloat(float f) { cvbytes::PutLeFloat(mOut, f); }

  // The object name from the file's title: up to 8 ASCII letters, digits
  // or underscores, ended early by a dot. False for an empty name or any
  // other character among the first 8.
  bool MakeObjectName(std::string& out) const;

  // Chunk writers; each answers the bytes it wrote.
  int WriteEditorChunk();
  int WriteMaterials();
  int WriteObjects();
  int WriteTriMesh(CvMMeshObj* mesh, const CvMatrix& world);
  int WriteVertices(CvMMeshObj* mesh, const CvMatrix& world);
  int WriteFaces(CvMMeshObj* mesh);
  // The faces of `material`, named by its file-wide number.
  int WriteFaceMaterials(CvMMeshObj* mesh, CvMShader* material, int number);
  // 0x0011: three bytes, each channel x 255 + 0.5 truncated; answers 9.
  int WriteColorChunk(float red, float green, float blue);

  // The meshes being written and their world matrices, in the same order.
  CvArray<CvMMeshObj*> mMeshes{16};
  CvArray<CvMatrix> mWorldMatrices{16};

 private:
  // Starts a chunk; answers where it starts.
  size_t BeginChunk(uint16_t id);
  // Patches the chunk's length; answers it.
  int EndChunk(size_t start);
  int WriteMaterial(CvMShader* material, int number);
  int WritePercentChunk(uint16_t id, int value);

  cvbytes::Buffer mOut;
  // The file numbers of the mesh being written, by vertex list place.
  std::vector<int> mVertexNumbers;
  // The file-wide number of the first material of the mesh being written.
  int mMaterialBase = 0;
};
