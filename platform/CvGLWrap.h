// Thin wrappers over OpenGL 1.1 and GLU, called by the OpenGL renderer
// (view/CvQImpGL) and nothing else of the program (scripts/check_one_way.sh
// fails on another caller). They act on the context current on the calling
// thread (all drawing happens on the user-interface thread).
//
// Cached state. Each context remembers its last render mode, XOR mode,
// selected matrix stack, 2D projection flags and window size (CvGLState), so
// repeated requests for the state already set cost nothing. While no context
// is current a process-wide record stands in.
//
// Codes. Format codes: 0 colour index, 1 red, 2 green, 3 blue, 4 alpha,
// 5 RGB, 6 RGBA, 7 BGR, 8 BGRA, 9 luminance, 10 luminance-alpha, any other
// value is taken as an OpenGL enum. Type codes: 0 unsigned byte, 1 byte,
// 2 bitmap, 3 unsigned short, 4 short, 5 unsigned int, 6 int, 7 float.
//
// Points are float[3], normals float[3], texture coordinates float[2]; 2D
// points are two int16_t in window pixels with y growing downwards, flipped
// to OpenGL's upward y with the remembered window height.
#pragma once

#include <cstdint>

#include "platform/CvTextureFit.h"

class CvGLContext;
class CvGLWindowSurface;

// ---------------------------------------------------------------------------
// Contexts and limits

// A new context on a window, made current; the maximum viewport is read into
// it. Null when the window cannot take one.
CvGLContext* GlCreateContext(CvGLWindowSurface* surface);
void GlDeleteContext(CvGLContext* context);
// Makes `context` current on the window (null releases it).
void GlMakeCurrent(CvGLWindowSurface* surface, CvGLContext* context);
void GlSwapBuffers(CvGLWindowSurface* surface);
// GL_MAX_VIEWPORT_DIMS of the current context.
void GlGetMaxViewport(int* width, int* height);

// Called by every context right after it is created and made current: keeps
// the maximum viewport in the context's caches and, for the first context of
// the program, the driver's maximum texture size.
void CvGlNoteContextLimits();
// ---------------------------------------------------------------------------
// Frame, viewport and matrices

void GlClear();
void GlClearColor(const float colour[3]);
// Ignored unless width and height are both positive.
void GlViewport(int x, int y, int width, int height);
void GlGetViewport(int* x, int* y, int* width, int* height);
// 0 model-view, 1 projection, 2 texture: selected and remembered; any other
// code selects the remembered stack again.
void GlMatrixMode(int code);
// Multiplies onto the model-view stack (the remembered stack is not changed).
void GlMultMatrix(const double m[16]);
// The model-view or projection matrix by the remembered stack; nothing for
// the texture stack.
void GlGetMatrix(double out[16]);
void GlFrustum(double left, double right, double bottom, double top, double zNear, double zFar);
void GlOrtho(double left, double right, double bottom, double top, double zNear, double zFar);
void GlLookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
              double upX, double upY, double upZ);

// ---------------------------------------------------------------------------
// State

// 0 filled; 1 front lines, back points; 2 front points, back lines; 3 lines
// without depth; 4 lines with hidden-line culling; 5 lines with depth.
void GlSetRenderMode(int mode);
// 0 no culling, 1 cull back faces, 2 cull front faces.
void GlSetCullMode(int mode);
// Filled polygons, normalisation on; 0 flat, 1 smooth.
void GlSetShadeModel(int mode);
// On: lighting and both lights; off: lighting and depth test off.
void GlEnableLighting(bool on);
// Light 0, or light 1 for any other value; null pointers leave a parameter.
void GlSetLight(int light, const float* ambient, const float* diffuse, const float* specular,
                const float* position, const float* spotDirection);
void GlSetLightModel(const float ambient[4], float localViewer, float twoSide);
// Face code 0 front, 1 back, 2 both (others used as they are); the diffuse
// colour always goes to both faces; a diffuse alpha below 1 turns blending on.
void GlSetMaterial(int face, const float ambient[4], const float diffuse[4], const float specular[4],
                   float shininess, const float emission[4]);
// XOR drawing in white for rubber bands that erase themselves.
void GlSetXorMode(bool on);
void GlLineWidth(float width);  // below 1 becomes 1
void GlPointSize(float size);
void GlColor(float r, float g, float b);
void GlColorV(const float colour[3]);
void GlEnableTexture(bool on);
void GlEnableDepthTest(bool on);

// ---------------------------------------------------------------------------
// Primitives

void GlBeginPoints();
void GlBeginLines();
void GlBeginQuads();
// Closes the primitive opened by one of the three above.
void GlEnd();
void GlDrawPoint(float x, float y, float z);
void GlDrawLine(const float a[3], const float b[3]);
void GlDrawLineStrip(int count, const float* points);  // count points of 3 floats
void GlDrawLineColored(const float a[3], const float b[3], float r1, float g1, float b1, float r2,
                       float g2, float b2);
void GlDrawTriangleN(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                     const float* n2);
void GlDrawTriangleNT(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                      const float* t1, const float* p2, const float* n2, const float* t2);
// Four corners into the open primitive; a null normal or texture coordinate
// is skipped.
void GlQuadVertices(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                    const float* t1, const float* p2, const float* n2, const float* t2, const float* p3,
                    const float* n3, const float* t3);

// 2D drawing in window pixels (after GlBegin2D).
void GlDrawPoint2D(int16_t x, int16_t y);
// The points' y values are flipped in the caller's storage before drawing.
void GlDrawLine2D(int16_t a[2], int16_t b[2]);
// Closed outline a-b-c-d; the y values are flipped in place as above.
void GlDrawRect2D(int16_t a[2], int16_t b[2], int16_t c[2], int16_t d[2]);
// count / 2 points from `values` into the open primitive, without a y flip.
void GlVertices2D(int count, const int16_t* values);
// Window-pixel projection of width x height, set at most once between two
// 3D projections; ignored when either size is 0.
void GlBegin2D(int width, int height);
// Centred projection over the maximum viewport, so that raster positions
// left of or below the window stay valid; GlPop2D undoes it.
void GlPush2D();
void GlPop2D();

// Pixels at window position (x, y) (lower left); format 5 RGB, 6 RGBA, any
// other code colour indexes; unsigned bytes.
void GlDrawPixels(int format, int16_t x, int16_t y, int16_t width, int16_t height, const void* pixels);
void GlPixelZoom(float x, float y);

// ---------------------------------------------------------------------------
// Textures

// Wrap 0 clamp, 1 repeat; filters 0 nearest, 1 linear, 2-5 the mipmap
// filters; environment 0 modulate, 1 decal, 2 blend. Without keepColour, RGB
// and RGBA uploads pass through the colour-mapping pixel transfer (a
// display-card workaround; GlDrawPixels resets it).
void GlLoadTexture(int width, int height, int components, int format, int type, const void* pixels, int wrapS,
                   int wrapT, int magFilter, int minFilter, int envMode, bool keepColour);
// Mipmapped texture with sphere-map coordinate generation (reflections).
void GlLoadSphereMapTexture(int width, int height, int components, int format, int type, const void* pixels);
