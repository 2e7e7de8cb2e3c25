// Free functions of the mesh code: point and triangle geometry, the polygon
// of a face, and the face drawing passes shared with the scene.
#pragma once

#include <cstdint>

#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMObject.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"

class CvMMeshObj;

// Squared distance of two points.
double SquaredDistance(const CvVec3& a, const CvVec3& b);
// ((p - a) . (b - a)) / |b - a|^2: where p projects onto a-b.
double SegmentParameter(const CvVec3& a, const CvVec3& b, const CvVec3& p);
// A projected triangle (x, y, depth per corner) against a rectangle given by
// its minimum and maximum corners: 0 strictly inside, 2 behind the eye or
// wholly on or beyond one side, 1 otherwise.
int ClassifyTriangleInRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3 projected[3]);
// Linear blend out = b + t (a - b), per axis.
void LerpPoint(const CvVec3& a, const CvVec3& b, double t, CvVec3* out);
// Sets the scalar and the three vector components to 0.
void ZeroScalarAndVector(const void* ignored1, const void* ignored2, double* outScalar, CvVec3* outVector);
// One queued transparent face of `mesh`, drawn after all objects. `mirrored`
// is the pass over the mirrored half; `mark` stamps flat quads once drawn.
void DrawMeshFace(CvMMeshObj* mesh, CvObjectView* view, CvMFace* face, CvMShader** previous, bool mirrored, int64_t mark,
                  const CvDrawContext& context);
// A face with per-corner normals (codes 0, 1) or as a tone polygon (codes
// above 1); the material goes to the renderer only when it differs from
// *previous.
void EmitSmoothFace(CvObjectView* view, CvMFace* face, CvMShader* material, CvMShader** previous, int code,
                    const CvDrawContext& context, bool ownMaterial);
// The face's polygon (a quad over a hidden diagonal is drawn once) with the
// face normal; stamps the face and its quad partner with `mark`.
void EmitFlatFace(CvObjectView* view, CvMFace* face, CvMShader* material, CvMShader** previous, int code, int64_t mark,
                  bool ownMaterial);
// Contour lines of one triangle: planes across the axis from the context's
// contour start to its end, spaced by the axis length; each cut is pulled
// toward the eye by `pull` (or moved by `offset` in an orthographic view).
void CvDrawTriangleSlices(CvObjectView* view, const CvDrawContext& axis, double pull, const CvVec3& offset,
                          const CvVec3 triangle[3]);

// The polygon a face belongs to: the triangle itself (answer 3) or the quad
// it forms with the partner face across its hidden diagonal (answer 4).
// outLines takes 5 lines (a triangle's three, then none; a quad's four in
// loop order, then the diagonal), outCorners 4 vertices; the optional
// arrays take 4 entries each (3 written for a triangle).
int GetFacePolygon(CvMFace* face, CvMFace** outPartner, CvMLine* outLines[5], CvMVertex* outCorners[4],
                   double (*outUV)[2] = nullptr, uint8_t* outCornerFlags = nullptr, CvVec3* outNormals = nullptr);

// The angle in radians at v between the far ends of l1 and l2; v that is no
// end of both lines is an internal consistency failure.
double AngleBetweenLines(const CvMVertex* v, const CvMLine* l1, const CvMLine* l2);
