// CvQFileLWO: polygon meshes to and from LightWave in the older LWOB object
// format (an IFF file of type "LWOB", every number big-endian).
//
// The writer puts every mesh of the scene into one point list and one
// polygon list: linked copies of a vertex share one point, x is mirrored
// (written negated) and the corners of every polygon are written in the
// reverse order to keep the winding; a quad over a hidden diagonal is one
// four-corner polygon. Every distinct base colour is one surface
// "Surface<n>" with its colour, smoothing and, unless the active view culls
// back faces and the user keeps single-sided surfaces, the double-sided flag.
// The whole file is assembled in memory and written in one piece through the
// stream's replacing writer, so a failed export keeps the previous file.
//
// The reader takes "PNTS", "SRFS", "POLS" and "SURF" (with its "COLR"), drops
// repeated and unusable polygons, builds triangles (quads as two triangles
// over a hidden diagonal, larger polygons by cutting corners) and welds the
// edges polygons share, turning regions over where two neighbours disagree
// in winding. It stops at the end of the file, at the end of the FORM, or at
// a chunk that would run past either; every count is checked against the
// bytes that are left before anything is allocated. A damaged file throws
// -108 and adds nothing to the scene; a file without a usable polygon adds
// nothing and says nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvByteOut.h"
#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMMeshObj;
class CvMShader;
class CvQFaceWelder;

// Faces made by the last LWOB import.
inline int64_t gLwoFaceCount = 0;

class CvQFileLWO : public CvQFile {
 public:
  // The longest surface name kept; longer names are cut to it, in the
  // surface list and in the surface descriptions alike.
  static constexpr int kNameLimit = 63;
  // The surface colour of surfaces the file does not describe.
  static constexpr double kDefaultGrey = 0.78125;

  // One surface of the file as the reader collects it.
  struct LwoSurface {
    std::string mName;
    bool mDescribed = false;  // a "SURF" chunk named it
    bool mHasColour = false;  // its "COLR" was read
    CvVec3 mColour{kDefaultGrey, kDefaultGrey, kDefaultGrey};
  };
  // One stored polygon: its point indices in the reader's index list.
  struct LwoPolygon {
    int32_t mFirst = 0;    // first entry in mIndices
    int32_t mCount = 0;    // corners
    int32_t mSurface = 0;  // 1-based
  };

  CvQFileLWO(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  explicit CvQFileLWO(int fd) : CvQFile(fd) {}
  ~CvQFileLWO() override = default;

  // Writes the scene; the scene is as it was afterwards. Throws CvFileError
  // (-108 when a scene step fails or a point index would not fit in 16 bits,
  // the stream's own codes when writing fails).
  void Export(CvMDocObj* document) override;
  // Reads the file into one new mesh of the scene. Throws CvFileError -108
  // for a damaged file or a failed scene step; the scene is then unchanged.
  void Import(CvMDocObj* document) override;

  // The points Export writes of the scene: its meshes as the export sees
  // them (a symmetric scene made standard, subdivision surfaces at the
  // export level), linked copies once. The scene is as it was afterwards.
  // Throws CvFileError -108 when a scene step fails.
  static int64_t CountPoints(CvMDocObj* document);

  // "FORM", a zero size and "LWOB".
  void WriteHeader();
  // The whole file for the scene's meshes (already made plain and
  // collected), with or without double-sided surfaces.
  void BuildFile(CvMDocObj* document, const std::vector<CvMMeshObj*>& meshes, bool doubleSided,
                 cvbytes::Buffer& out);

  // Index of the first triple exactly equal to `triple`, or -1.
  static int FindPoint(const double triple[3], const std::vector<CvVec3>& list);
  static int FindColor(const double triple[3], const std::vector<CvVec3>& list);

  // Whether two polygons hold the same points in the same cyclic order,
  // in either direction.
  static bool SamePolygon(int countA, const int32_t* a, int countB, const int32_t* b);
  // Whether two positions of the polygon hold the same point.
  static bool HasRepeatedIndex(int count, const int32_t* indices);
  // Whether at most one pair of the polygon's corners sit at exactly the
  // same position.
  static bool CheckPolygonPoints(int count, const int32_t* indices, const std::vector<CvVec3>& points);
  // The triangles that fill a polygon of more than three corners, cutting
  // off one convex corner at a time (the sharpest first, among those whose
  // triangle holds no other corner); three positions into `indices` per
  // triangle, wound as the polygon.
  static void FillPolygon(int count, const int32_t* indices, const std::vector<CvVec3>& points,
                          std::vector<int32_t>& triangles);

  // Reads the chunks into the working records. Throws -108 for a damaged
  // file. An "LWO2" file shows the "Error" box and leaves the records empty.
  void ReadBody();
  // Hands the usable polygons to the welder as triangles over the points,
  // their material index the surface number less one.
  void MakeTriangles(CvQFaceWelder* welder);

  // Reader records.
  std::vector<CvVec3> mPoints;
  std::vector<LwoSurface> mSurfaces;
  std::vector<LwoPolygon> mPolygons;
  std::vector<int32_t> mIndices;
};
