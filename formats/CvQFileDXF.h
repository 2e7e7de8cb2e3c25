// CvQFileDXF: polygon meshes to and from CAD programs in the text DXF format.
//
// The writer puts every mesh of the scene into one ENTITIES section as
// 3DFACE entities (a quad over a hidden diagonal is one four-corner face),
// each on the layer "body<ACI>" of its material's nearest AutoCAD colour
// index. Lines end with CR LF; coordinates are written with "%.9f" in the
// scene's own axes.
//
// The reader takes the 3DFACE entities and the polygon and polyface meshes
// of the ENTITIES section, merges corners that coincide within a millionth
// of the model's size, and builds one welded mesh (CvQFaceWelder) whose 151
// materials are the colour index palette. The file is read through one
// buffer; lines end with CR LF, LF or CR alone, and the file must end with
// the group 0 / EOF. A 3DFACE takes its corners by their group codes in any
// order and is made when the entity ends. A damaged file throws -108 and
// adds nothing to the scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/CvQFile.h"

class CvMDocObj;
class CvMMeshObj;
class CvMShader;
class CvQFaceWelder;
struct CvMatrix;

// One row of the colour index tables.
struct CvAciColour {
  int aci;
  double r, g, b;
};
inline constexpr int kAciPaletteSize = 151;
inline constexpr int kAciPreferredSize = 90;
// The colour index palette, sorted by index: the reader's material set and
// the writer's nearest-colour search space.
extern const CvAciColour kAciPalette[kAciPaletteSize];
// Rows the writer tries first, in order; the first match wins.
extern const CvAciColour kAciPreferred[kAciPreferredSize];

// Triangles made by the last DXF import.
inline int64_t gDxfTriangleCount = 0;

class CvQFileDXF : public CvQFile {
 public:
  CvQFileDXF(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  explicit CvQFileDXF(int fd) : CvQFile(fd) {}
  ~CvQFileDXF() override = default;

  // Writes the whole scene; the scene is as it was afterwards. Throws
  // CvFileError (-108 when a scene step fails, the stream's own codes when
  // writing fails).
  void Export(CvMDocObj* document) override;
  // Reads the file into one new mesh of the scene; a file without a usable
  // face adds nothing and says nothing. Throws CvFileError -108 for a
  // damaged file or a failed scene step; the scene is then unchanged.
  void Import(CvMDocObj* document) override;

  void WriteHeader();
  void WriteFooter();
  // The 3DFACE entities of one mesh, positions moved by `matrix`.
  void Write3DFace(CvMMeshObj* mesh, const CvMatrix* matrix);

  // RGB (0..1) to the nearest colour index.
  static int NearestColorIndex(const double rgb[3]);
  // A colour index to its palette position 0..150.
  static int ColorIndexToTable(int aci);
  // One material per palette row, in palette order, into out[151]; throws
  // -108 when a material cannot be made.
  static void CreateColorMaterials(CvMMeshObj* mesh, CvMShader* out[kAciPaletteSize]);

  // Reads the entities into `welder`: points merged, faces cleaned and
  // split into triangles with their palette positions. Throws -108 for a
  // damaged file.
  void Parse(CvQFaceWelder* welder);

  // Widens the box (min, max) to hold the point.
  static void GrowBounds(double min[3], double max[3], const double point[3]);

  // The longest line the reader takes; a longer one is a damaged file.
  static constexpr int kMaxLine = 1 << 16;
};
