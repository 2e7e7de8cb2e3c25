// CvQFileOBJ: polygon models to and from other programs in the Wavefront OBJ
// text format.
//
// The writer puts every mesh of the scene into one file, a group per layer,
// with the positions ("v", one per ring of linked copies), the texture
// coordinates of textured polygons ("vt") and one normal per polygon corner
// ("vn"); a quad over a hidden diagonal is one four-corner face. Lines end
// with CR LF. With Shift held as the export starts, numbers have four
// decimals and the groups are named by layer number.
//
// The reader takes the "v", "vt" and "f" lines (negative numbers count back
// from the lines read so far) and builds one welded mesh inside a new group
// that carries the scale of the import settings. Fields of a line are
// separated by any run of blanks and tabs. A face of more than four corners
// is cut into quads (each over a hidden diagonal) fanning from its first
// corner, and a last triangle when the count is odd; faces with fewer than
// three corners, or a vertex number outside the "v" lines, are left out. A
// line is read whole up to 1 MiB; a longer line refuses the file as
// damaged, as does a number that is not finite (-108), and a file without a
// face refuses the import; the scene is then unchanged.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvHugeMem.h"
#include "core/CvQFile.h"

namespace cvfilesteps {
struct MeshPolygon;
}

class CvMDocObj;
class CvMFace;
class CvMGroupObj;
class CvMMeshObj;
class CvMShader;
struct CvMLineStyle;
class CvQFaceWelder;
struct CvMatrix;

class CvQFileOBJ : public CvQFile {
 public:
  // A vertex or texture number that was not given (no number of a file
  // can name it: it lies below every index counted back from the end).
  static constexpr int kAbsent = INT32_MIN;

  // A face of up to four corners: vertex numbers V0..V3 and texture
  // numbers T0..T3, 1-based as in the file, kAbsent where missing. A face
  // line of more corners becomes several such records.
  struct FaceRecord {
    int32_t v[4];
    int32_t t[4];
  };
  using FaceRun = std::vector<FaceRecord, CvHugeAllocator<FaceRecord>>;

  CvQFileOBJ(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  explicit CvQFileOBJ(int fd) : CvQFile(fd) {}
  ~CvQFileOBJ() override = default;

  // Writes the scene; the scene is as it was afterwards. Throws CvFileError.
  void Export(CvMDocObj* document) override;
  // Reads the file into a new group of the scene. Throws CvFileError -108
  // for a damaged file or a failed scene step; the scene is then unchanged.
  void Import(CvMDocObj* document) override;

  // ---- writer
  // "%.8f" (four decimals in low precision); a value that is not finite is
  // written as 1.
  void WriteNumber(double x);
  // " a b c" and CR LF.
  void WriteTriple(double a, double b, double c);
  void WriteHeader();
  void WriteVertex(const CvVec3& position, const CvMatrix* matrix);
  void WriteTexCoords(const cvfilesteps::MeshPolygon& polygon);
  void WriteNormals(const cvfilesteps::MeshPolygon& polygon, const CvMatrix* matrix);
  void WriteFace(const cvfilesteps::MeshPolygon& polygon);
  void WriteVertices(CvMDocObj* document);
  void WriteGroupsAndFaces(CvMDocObj* document);

  // ---- reader
  // The mesh in `group`, welded by `welder` (which keeps its tables when
  // asked to).
  // The mesh of the read faces; its new lines take `lineStyle` (null: the
  // default).
  void BuildMesh(CvMGroupObj* group, CvQFaceWelder& welder, const CvMLineStyle* lineStyle);
  // The mesh's two materials: A for faces without texture numbers, B for
  // faces with them (B carries the built-in picture as its texture when
  // mBuiltInPicture is set).
  void MakeMaterials(CvMMeshObj* mesh, CvMShader** outPlain, CvMShader** outTextured);
  void FillMesh(CvMMeshObj* mesh, CvQFaceWelder& welder);
  // Texture record t (1-based), or (0, 0) outside the records read.
  void GetTexCoord(int t, double* u, double* v) const;

  // Set by the caller before Export: four decimals and layers named by
  // number ("g MorvLayer0") instead of eight decimals and layer names.
  bool mLowPrecision = false;
  // Set by the caller before Import: the textured material gets the
  // built-in picture (the program sets it while a main view is active).
  bool mBuiltInPicture = false;
  bool mHasTextures = false;
  int mVnCounter = 0;
  int mVtCounter = 0;

  // Reader records.
  std::vector<CvVec3, CvHugeAllocator<CvVec3>> mVertexRecords;
  std::vector<double> mTexRecords;  // u, v pairs
  // The face records in runs, in file order (a run per slice of the file
  // its lines were read in).
  std::vector<FaceRun> mFaceRuns;
};

// Whether a material holds a texture image.
bool CvQIsTexturedMaterial(const CvMShader* shader);
// Whether a material's texture is written: the stream draws textures
// (CvQFile::mTexturesDrawn) and the material holds one.
bool CvQWritesTexture(const CvQFile& stream, const CvMShader* shader);
