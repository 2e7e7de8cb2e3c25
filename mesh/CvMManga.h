// Manga display mode (display mode 6): tone bands on the faces
// (CvMMeshObjMangaTones.cpp) and ink strokes along the lines (CvMMeshObjMangaOutlines.cpp).
//
// Tones. Before each tone pass the view's manga settings and its applied
// light levels become three intensity thresholds and four band factors
// (CvMangaToneState, one copy for the process). A corner's intensity is its
// normal . the cartoon light direction; band 0 (darkest) below t0, 3 above
// t2, 1 up to t1, else 2. A polygon whose corners fall in different bands
// is cut along the threshold lines and every band's polygon is drawn flat,
// lighting off, in its band colour: below style level 1 the face colour
// times the band factor, from level 1 on the face colour plus the band
// offset, clamped. Materials with their own tone colours take them for
// bands 0 and 3.
//
// Strokes. Silhouettes, sharp creases, open borders and loose lines become
// filled quads of constant screen width; pen styles (2 and above) thin the
// stroke by its screen direction; strokes meeting at a vertex are joined
// (welded when nearly in line, a wedge in style 0 and 1 corners, merged
// back and front points otherwise).
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"

class CvMShader;
class CvMMeshObj;
class CvMObject;
class CvMFace;
class CvObjectView;
class CvQImp;
struct CvDrawContext;

// ---------------------------------------------------------------------------
// Tones

struct CvMangaToneState {
  // The view's tone style while tones are on, else 0; below 1 the band
  // colours are multiplicative, from 1 on additive.
  int mStyleLevel = 0;
  float mBaseFactors[4] = {0.6f, 0.9f, 0.9f, 0.95f};
  float mBaseThresholds[3] = {0.4f, 0.85f, 0.85f};
  float mThresholds[3] = {0.4f, 0.85f, 0.85f};
  float mFactors[4] = {0.6f, 0.9f, 0.9f, 0.95f};
  float mIntensities[2] = {35.0f, 0.0f};
};
inline CvMangaToneState gCvMangaTone;

// The tone state from the view's settings and light levels: tones on
// (above 0), style, applied ambient and the two applied intensities.
void CvComputeMangaToneLevels(int toneOn, int style, float ambient, float intensity1, float intensity2,
                              CvMangaToneState* out);
// The band of an intensity under the state's thresholds.
int CvMangaBand(const CvMangaToneState& state, double intensity);
// The colour of band k for a face colour (r, g, b, opacity).
void CvMangaBandColour(const CvMangaToneState& state, int band, const float colour[4], const CvMShader* material,
                       float out[4]);

// Band polygons of one polygon of at most kCvMangaMaxCorners corners.
inline constexpr int kCvMangaMaxCorners = 4;
inline constexpr int kCvMangaMaxBandPoints = 48;
struct CvMangaBandPolygons {
  int mCount[4] = {0, 0, 0, 0};
  double mPoints[4][kCvMangaMaxBandPoints][3];
  float mTexCoords[4][kCvMangaMaxBandPoints][2];
};
// Bands the corners by their intensities; answers the common band when all
// corners share the first one's (nothing is cut), else -1 with the polygons
// of every band in `out`. `texCoords` may be null. A count outside 3..4
// answers -2 and cuts nothing.
int CvMangaCutPolygon(const CvMangaToneState& state, int count, const double* points, const float* texCoords,
                      const double* intensities, CvMangaBandPolygons* out);

// The renderer's tone polygon (CvTonePolygonRoutine): bands, cuts and draws.
void DrawMangaTonePolygon(CvQImp& imp, int count, const double* points, const double* normals, bool textured,
                          const float* texCoords, const float colour[4], const double lightDir[3],
                          CvMShader* material, const int* vertexNumbers);
// One band polygon as a triangle fan in its band colour.
void DrawTexturedPolygon(CvQImp& imp, int count, const double* points, bool textured, const float* texCoords,
                         int band, const float colour[4], const CvMShader* material);
// A face's tone polygon through the view's renderer, lit from the view's
// cartoon light: white where the face is textured (the texture gives its
// colour), else the material's diffuse colour, with the material's opacity.
void DrawToneFace(CvObjectView* view, int count, const double* points, const double* normals, bool textured,
                  const float* texCoords, CvMShader* material, const int* vertexNumbers);
// One queued face of a manga view, drawn in tones with lighting off.
void DrawMeshFaceManga(CvMMeshObj* mesh, CvObjectView* view, CvMFace* face, CvMShader** previous, bool mirrored,
                       int64_t mark, const CvDrawContext& context);
// Registers the tone polygon routine with the renderer layer; the program
// calls it once at start-up.
void CvMInstallMangaDrawing();

// ---------------------------------------------------------------------------
// Strokes

// The stroke of one segment: both ends with their side points, the 3D
// direction into the stroke and the screen direction into the stroke.
// Items 0, 1, 4, 5 in this order form the stroke's quad.
struct CvOutlineStroke {
  CvVec3 mItems[8];
};

// A stroke pass draws in render mode 0 with lighting and the polygon offset
// off; its end gives back line width 1, the polygon offset and lighting.
void BeginOutlinePass(CvQImp* imp);
void EndOutlinePass(CvQImp* imp);

// The matrix that only measures the pixel sizes of an object's strokes: its
// world transform (in the mirrored display, of the object mirrored in x),
// then the view's screen matrix.
CvMatrix OutlineScreenMatrix(CvObjectView* view, CvMObject* object);

// Half-width in pixels of a line of display width w before the half flag,
// the line-width scale and the pen: 0.25, 0.5, then w - 2 above 2.5.
double CvOutlineBaseWidth(double w);
// The pen factor of style s for a unit screen direction (1 for styles 0
// and 1).
double CvOutlinePenFactor(int style, const CvVec3& screenDir);

// False (record untouched) when the segment is under 0.1 pixel on screen.
bool ComputeOutlineStroke(CvObjectView* view, const CvVec3& eye, const CvVec3& p0, const CvVec3& p1, double width,
                          const CvMatrix& screen, bool half, CvOutlineStroke* out, int style);

// One stroke end at a joint: references to its two side points, its 3D
// direction and screen direction into the stroke.
struct CvOutlineJointEnd {
  CvVec3* mSide[2];
  CvVec3 mDirection;
  CvVec3 mScreenDir;
};
// count must be 2 (internal consistency failure otherwise).
void JoinOutlineStrokes(CvObjectView* view, const double colour[3], int count, CvOutlineJointEnd ends[2], int style);
void DrawOutlineStroke(CvObjectView* view, const double colour[3], bool ridge, const CvVec3& p0, const CvVec3& p1,
                       const CvVec3& p2, const CvVec3& p3, const CvVec3& eyeDir);
