// VRML writers: the scene's meshes as a VRML 1.0 ASCII file (CvQFileVRML1)
// or a VRML 2.0 (VRML97) file (CvQFileVRML2).
//
// Faces are written as polygons (triangles, and quads across hidden
// diagonals) in groups of consecutive faces with the same colour or the
// same texture; each group is one IndexedFaceSet with its own point list
// (a corner that exactly equals a point of the group reuses it). Textured
// groups carry their texture inline as a pixel image, top row first, each
// texel "0x" and the lower-case hexadecimal of red, green, blue and alpha.
//
// A world point (x, y, z), the export scale s applied (a scale not above 0
// counts as 1), is written as (0.25 x, -0.25 y, -0.25 z); a texture
// coordinate (u, v) as (u, -v). Lines end with CR LF, reals have six
// decimals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMFace;
class CvMMeshObj;
class CvMShader;

namespace cvvrml {

// The point list of one group, with a lookup of exact positions.
struct PointList {
  struct Key {
    double x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  std::vector<CvVec3> points;
  std::unordered_map<Key, int, KeyHash> index;
  void Clear() {
    points.clear();
    index.clear();
  }
};

// One polygon of a group: 3 or 4 corners, the corners' point indices and
// texture coordinates.
struct Polygon {
  int count = 0;
  int point[4] = {};
  double uv[4][2] = {};
};

// The group being gathered and how the faces are keyed.
struct Group {
  PointList points;
  std::vector<Polygon> polygons;
  bool textured = false;
  CvMShader* material = nullptr;  // textured groups: their material
  CvVec3 colour{};                // untextured groups: the base colour
};

}  // namespace cvvrml

class CvQFileVRML1 : public CvQFile {
 public:
  CvQFileVRML1(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFileVRML1() override = default;

  // Writes the file; the scene is as it was afterwards. Throws CvFileError.
  void Export(CvMDocObj* document) override;

  // The text and CR LF; the line writer of the text exchange formats.
  static void WriteLine(CvQFile* file, const char* text);
  // The text without a line end.
  static void WriteText(CvQFile* file, const char* text);

  // The index of a point equal to `point` in the list, or -1.
  static int FindPoint(const CvVec3& point, const cvvrml::PointList& list);

  // All groups of one mesh; `transform` is its world transform followed by
  // the export scale.
  void WriteMeshShapes(CvMMeshObj* mesh, const CvMatrix& transform);
  void WriteShape(const cvvrml::Group& group);
  void WriteTexture2(CvMShader* material);

 private:
  void WriteGroup(const cvvrml::Group& group, bool first);
};

class CvQFileVRML2 : public CvQFile {
 public:
  CvQFileVRML2(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFileVRML2() override = default;

  void Export(CvMDocObj* document) override;

  void WriteMeshShapes(CvMMeshObj* mesh, const CvMatrix& transform);
  static int FindPoint(const CvVec3& point, const cvvrml::PointList& list) {
    return CvQFileVRML1::FindPoint(point, list);
  }
  void WriteGeometry(const cvvrml::Group& group);
  void WritePixelTexture(CvMShader* material);

 private:
  void WriteGroup(const cvvrml::Group& group, bool first);
};

// The texel lines of a pixel image: top row first, three texels a line,
// each line starting with `indent`, then one more line end.
void CvWriteVrmlTexels(CvQFile* file, const CvMShader* material, const char* indent);
