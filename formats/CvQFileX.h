// CvQFileX: the scene's meshes as one DirectX text file ("xof 0302txt
// 0064"): the standard templates, a Header, one Material per distinct
// material, and one Mesh per mesh (inside one Frame when there are two or
// more) with its material list, normals and texture coordinates.
//
// Points take the mesh's world transform and the export scale (a scale not
// above 0 counts as 1) and are mirrored in x; every face therefore lists
// its corners first, third, second, so it still faces outwards. Hidden
// faces, and vertices only they use, are left out.
//
// The file keeps one texture coordinate per vertex: a corner of a textured
// face whose vertex has different coordinates in its faces gets a copy of
// the vertex of its own, listed after the used vertices.
//
// Each textured material's texture is written as a 24-bit BMP beside the
// .x file, named after the file ("<title><n>.bmp", n counting the textured
// materials of the export), and the Material names it without folder. A
// texture that cannot be written is reported and the export goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMFace;
class CvMMeshObj;
class CvMShader;
class CvMVertex;

class CvQFileX : public CvQFile {
 public:
  // Takes the flip setting of the export dialog.
  CvQFileX(const std::filesystem::path& path, unsigned flags);
  ~CvQFileX() override = default;

  // Writes the file; the scene is as it was afterwards. Throws CvFileError.
  void Export(CvMDocObj* document) override;

  // The format line, the templates and the Header object.
  void WriteTemplates();
  // One mesh: its faces that are not hidden, then WriteMesh.
  void WriteMeshObject(CvMMeshObj* mesh, const CvMatrix& transform);
  void WriteMaterialList(const CvArray<CvMFace*>& faces);
  void WriteNormals(const CvArray<CvMFace*>& faces, const CvMatrix& transform);
  // "%.6f;%.6f;%.6f;" of a point, x negated, then "," or ";" for the last.
  void WriteVertex(const CvVec3& position, const CvMatrix& transform, bool last);
  // "%.6f;%.6f;" of a texture entry (u, v + 1), then "," or ";".
  void WriteTexCoord(double u, double s, bool last);
  void WriteMesh(CvMMeshObj* mesh, const CvMatrix& transform, const CvArray<CvMFace*>& faces);

  // The texture file name of the n-th textured material: the file's title
  // (cut before a two-character ending ".?") followed by n and ".bmp".
  std::string TextureFileName(int n) const;

  // Set by the caller before Export: texture coordinates are written v + 1
  // instead of -v.
  bool mFlipTextureV = false;

 private:
  void WriteMaterials();

  // The distinct materials of the export, in first-seen order.
  CvArray<CvMShader*> mMaterials{16};
};
