// CvQFilePOV, CvQFilePOV35: the scene as a POV-Ray scene file.
//
// CvQFilePOV35 writes a scene for POV-Ray 3.5 with one mesh2 object per
// mesh; CvQFilePOV (chosen while Shift is held as the export starts) writes
// one for POV-Ray 3.0 with one smooth_triangle per face. Both write the
// camera and the two lights of the active view, its background colour and
// one texture per material; texture images go beside the scene as TGA
// files. A document without an active view gets a camera on +z looking at
// the origin and no lights.
//
// The scene is mirrored in x: every position and direction of the model is
// written with its x negated. Reals are "%.4f" (a value that is not a
// number is written as 1), vectors "<x,y,z>" without blanks, lines end
// with CR LF.
#pragma once

#include <filesystem>

#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMFace;
class CvMMeshObj;
class CvMShader;
class CvMVertex;
struct CvQSceneCamera;

class CvQFilePOV : public CvQFile {
 public:
  CvQFilePOV(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFilePOV() override = default;

  // Writes the scene; the scene is as it was afterwards. Throws CvFileError
  // (-108 for a failed scene step).
  void Export(CvMDocObj* document) override;

  static bool IsNaN(double x);
  void WriteText(const char* text, int n);
  void WriteText(const char* text);
  void WriteReal(double x);
  void WriteComma();
  void WriteNewline();
  void WriteVector(const CvVec3& v);
  virtual void WriteHeader();
  void WriteCamera(const CvQSceneCamera& camera);
  // The background, then a light block for each light that shines, placed
  // 10 grid steps away from the origin against its direction.
  void WriteLights(const CvQSceneCamera& camera, double gridSize);
  void WriteMappedTexture(CvMShader* material, CvMFace* face, const CvMatrix& world);
  void WriteFaceTexture(CvMShader* material, CvMFace* face, const CvMatrix& world);
  // One "#declare txN" texture; N is the material's number (mExportIndex),
  // which must be the next one.
  virtual void WriteTextures(CvMShader* material);
  void WriteSmoothCorners(CvMFace* face, const CvMatrix& world);
  virtual void WriteObjects(CvMDocObj* document);

  // The normal of a face corner by the face's corner normal mode (face
  // normal, stored corner normal or vertex normal), turned by the world
  // transform; (0, 0, 1) when the vertex is no corner of the face.
  static CvVec3 CornerNormal(CvMFace* face, CvMVertex* vertex, const CvMatrix& world);

  int mTextureCount = 0;
  double mAmbient = 0.0;
  // Set by the caller before Export: the layer comments give the layer's
  // number instead of its name.
  bool mLayerNumbers = false;

 protected:
  // The layer's comment line.
  void WriteLayerComment(CvMDocObj* document, int layer);
  // Layer by layer, the layer's comment and then `write` for each of its
  // meshes.
  template <class Write>
  void WriteMeshesByLayer(CvMDocObj* document, Write write);
  // The pigment lines of a material: an image map, "color rgbt" or
  // "color rgb"; an image map's inner lines take the second indentation.
  void WritePigment(CvMShader* material, const char* indent, const char* inner);
  void WriteFinish(CvMShader* material, const char* indent);
};

class CvQFilePOV35 : public CvQFilePOV {
 public:
  CvQFilePOV35(const std::filesystem::path& path, unsigned flags) : CvQFilePOV(path, flags) {}

  void WriteHeader() override;
  // One texture block of a texture_list (no number check).
  void WriteTextures(CvMShader* material) override;
  void WriteObjects(CvMDocObj* document) override;
  // Writes one mesh2 object; its materials are numbered from `textureBase`,
  // which then moves past them.
  void WriteMesh2(CvMDocObj* document, CvMMeshObj* mesh, int& textureBase);
  void WriteUV(double u, double v);
  // A vertex written once for all its faces: no sharp point, no sharp line
  // and the same texture coordinates in every face.
  static bool IsSharedVertex(const CvMVertex* vertex);
};
