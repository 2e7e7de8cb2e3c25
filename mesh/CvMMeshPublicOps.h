// CvMMeshPublicOps: mesh operation families written against the mesh's fields and public operations alone.
//
// CvMMeshObj derives from it, so each operation here is reached as the
// mesh's own; the families reach the rest of the mesh through Mesh() and
// never its private bookkeeping: the primitive shapes, the helix, sine curve
// and pipe sweep, and the texture-coordinate editing.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "mesh/CvMMeshData.h"
#include "mesh/CvMMeshObjTypes.h"

class CvMMeshObj;
class CvMShader;

class CvMMeshPublicOps : public CvMMeshData {
 public:
  // ======== primitive shapes (mesh/CvMMeshObjPrimitives.cpp) ========
  // Fill the mesh with a shape fitted into the box of corners a and b: ring
  // shapes turn about y (bottom at a.y, top at b.y) with n segments. The
  // symmetric variant builds the half from x = a.x up to the centre plane
  // x = b.x, marks its plane vertices (0x2) and the mesh symmetric. All
  // faces take the mesh's current material. Failures go to the error state
  // and leave a half-built mesh for the caller to delete.
  void MakeRectanglePlane(const CvVec3& a, const CvVec3& b, bool symmetric);
  void MakeDisc(const CvVec3& a, const CvVec3& b, bool symmetric, int n);
  void MakeBox(const CvVec3& a, const CvVec3& b, bool symmetric);
  void MakeCone(const CvVec3& a, const CvVec3& b, bool symmetric, int n);
  void MakeCylinder(const CvVec3& a, const CvVec3& b, bool symmetric, int n);
  void MakeSphere(const CvVec3& a, const CvVec3& b, bool symmetric, int n);

  // ======== helix, sine curve and the pipe's sweep (mesh/CvMMeshObjCurves.cpp) ========
  // dims: total length and radius; counts: turns (or wavelengths) and
  // segments per turn. A helix turns about y from (0, 0, r) toward x; the
  // sine curve runs along y with its width r along x. A count below one is
  // refused (soft error, nothing added); other failures stop the curve and
  // leave what was added to the caller's roll-back.
  void MakeHelix(const double dims[2], const int counts[2]);
  void MakeSineCurve(const double dims[2], const int counts[2]);
  // pathTest 0: a section (no faces); otherwise a path (no faces, an
  // unbranched polyline with exactly two ends).
  bool IsOpenPolyline(int pathTest);
  // The path's points through m, in order from the end nearer to ref (a
  // tie starts at the second end). Only for meshes that pass the path test.
  void PipePathEnds(const CvMatrix& m, const CvVec3& ref, CvArray<CvVec3>& out);
  // Moves the selected vertex rings by points[i] - points[i-1]; with turn
  // non-zero they are then turned about their centre by half the path's
  // turn at each end of the segment.
  void SweepSection(int turn, int i, const CvArray<CvVec3>& points);

  // ======== texture-coordinate editing (mesh/CvMMeshObjTexCoords.cpp) ========
  // The texture corners of one material: a corner's coordinates live in its
  // face's corner block; corners at one vertex ring with coordinates within
  // 1e-8 (|du| + |dv|) of each other count as one layout point. "Marked
  // corners" are the corner marks of the visible faces of the material that
  // have a corner block. Operations that change marks or coordinates begin
  // the edit and take face undo copies, except where said.
  bool HasUVOutsideRange(CvMShader* material);
  CvMShader* FindEqualMaterial(const CvMShader* material);
  // Marks from the model selection and back; bits only, no undo copies.
  void MarkUVFromSelection(CvMShader* material);
  void SelectFromUVMarks(CvMShader* material);
  // The sides (thin lines, or each line's width plus one when marked) and,
  // for an editable mesh without outlineOnly, the corner squares.
  void DrawUVLayout(CvUVPane* pane, CvMShader* material, bool editable, bool outlineOnly, bool thinLines);
  // The nearest corner within the radius, else the nearest side, with what
  // is connected to it; nothing changes when nothing is near.
  void PickUV(double u, double v, double radius, CvMShader* material, CvArray<CvMUVRef>* out, double* outDistance);
  void CollectUVConnected(const CvMUVRef& start, CvArray<CvMUVRef>* out);
  void SetUVMarks(const CvArray<CvMUVRef>& list, bool set);
  void MarkUVConnectedToMarkedSides();
  // Corners and sides strictly inside the rectangle: marked (or unmarked)
  // when no counter is given, else counted into the four counters (all
  // zeroed first): marked sides, marked corners, unmarked sides, unmarked
  // corners.
  void MarkUVInRect(double loU, double loV, double hiU, double hiV, CvMShader* material, bool set,
                    int* markedSides = nullptr, int* markedCorners = nullptr, int* unmarkedSides = nullptr,
                    int* unmarkedCorners = nullptr);
  void MoveUVCorners(double du, double dv, const CvArray<CvMUVRef>& list);
  void TranslateMarkedUV(double du, double dv, CvMShader* material);
  void RotateMarkedUV(double cu, double cv, double angle, CvMShader* material);
  void ScaleMarkedUV(double cu, double cv, double su, double sv, CvMShader* material);
  // Mode < 0: (u, v) of every marked corner added into acc; else the
  // extreme: 0 largest v, 1 smallest u, 2 smallest v, 3 largest u (the first
  // corner sets acc). *count grows by one per marked corner.
  void MarkedUVExtent(CvMShader* material, double acc[2], int* count, int mode);
  void SeparateMarkedUV(CvMShader* material);
  // The two halves of every visible quad (of the material; of any material
  // for null) agree on their shared corners; the caller has begun the edit.
  void CopyUVAcrossQuadDiagonals(CvMShader* material);
  void SetMarkedUV(CvMShader* material, double u, double v);
  // Axis 0 about u = u0, any other axis about v = v0.
  void MirrorMarkedUV(int axis, CvMShader* material, double u0, double v0);
  // Modes 1 and 3 set u = u0, the others v = v0.
  void AlignMarkedUV(int mode, CvMShader* material, double u0, double v0);

 protected:
  // Only the mesh derives from this class.
  CvMMeshPublicOps() = default;
  ~CvMMeshPublicOps() = default;
  CvMMeshPublicOps(const CvMMeshPublicOps&) = default;
  CvMMeshPublicOps& operator=(const CvMMeshPublicOps&) = default;

 private:
  // The mesh this is part of (defined after CvMMeshObj, in its header).
  CvMMeshObj* Mesh();
};
