// The renderer interface: everything the view and the model classes draw
// goes through a CvQImp. Its own bodies do nothing and answer neutral values;
// the OpenGL back end CvQImpGL overrides what it supports. A renderer holds
// no state: what it needs between calls belongs to the view that owns it
// (CvQImpHost) or to the per-context caches of the GL wrappers.
//
// A frame calls, in order: MakeCurrent(on), SetPolygonOffset(true),
// RenderFrame (which has the view draw its scene once, or once per tile:
// LookAt / Frustum or Ortho / Viewport, the lights, MultMatrix with the view
// matrix and EndViewTransform, then per object PushMatrix, MultMatrix, its
// drawing, PopMatrix, then the queued transparent faces),
// SetPolygonOffset(false), and MakeCurrent(off) once the frame is shown.
//
// After the frame: the overlay pass in window pixels (Begin2D, then
// DrawLines2D and DrawPoints2D with the pens of SetColor, LineWidth,
// PointSize and SetXorMode), and on a window the stored frame (StoreFrame,
// DrawStoredFrame), the outline of the active pane (DrawLineLoops2D) and
// SwapBuffers. Nothing else reaches OpenGL: every draw of the view, the
// model, the windows and the tool windows goes through these operations.
//
// Colours are floats 0..1; points, normals and texture coordinates are
// float[3], float[3] and float[2]; matrices are sixteen doubles in the
// row-vector order of CvMatrix, handed to OpenGL as they are. Window pixels
// are x, y pairs of int16_t (or floats) with y growing upwards from the
// lower left corner unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CvCardSwitches.h"
#include "core/CvImage.h"  // CvRect

class CvGLContext;
class CvGLWindowSurface;
class CvMShader;
class CvQImp;
class CvViewScene;
struct CvMatrix;
struct CvVec3;

// What the renderer needs of the view that owns it. The view object
// implements it; tests implement it with fakes.
class CvQImpHost {
 public:
  virtual ~CvQImpHost() = default;

  // The view's OpenGL context (its off-screen context or its window
  // context), or null.
  virtual CvGLContext* GetGLContext() = 0;
  // Replaces the view's context, deleting the one it held.
  virtual void SetGLContext(CvGLContext* context) = 0;
  // Makes the view's off-screen context of the rectangle's size (sizes below
  // 1 become 40) and makes it current; on failure the view has no context.
  virtual void CreateOffscreenContext(const CvRect& rect) = 0;

  // Tiled rendering: present when every frame is drawn tile by tile into the
  // view's tile bitmap.
  virtual bool HasTileBitmap() = 0;
  virtual int GetTileCount() = 0;    // tiles per axis
  virtual int GetRenderScale() = 0;  // 0 off, else 2 or 4
  virtual CvRect GetTileRect() = 0;  // (0, 0, tile width, tile height)
  virtual CvRect GetTileBitmapRect() = 0;
  // Stretches `from` of the off-screen frame (window coordinates, y down)
  // into `to` of the tile bitmap.
  virtual void CopyTileToBitmap(const CvRect& from, const CvRect& to) = 0;

  // Forgets the cached projection, lights and matrices.
  virtual void Invalidate() = 0;
  // One drawing of the scene into the current context; `tiled` is 0 or the
  // tile width.
  virtual void DrawScene(CvViewScene* scene, int column, int row, int tiled, bool drawObjects) = 0;
  virtual void PlaceBackgroundPicture(CvViewScene* scene) = 0;
  virtual void DrawBackgroundPicture(const CvRect& rect, CvViewScene* scene) = 0;
  virtual void UpdateViewport(const CvRect& rect, bool apply) = 0;
};

// Draws one polygon in manga tone bands through the renderer's operations;
// the tone drawing registers it (the renderer layer does not depend on it).
// Arguments as CvQImp::DrawTonePolygon.
using CvTonePolygonRoutine = void (*)(CvQImp& imp, int count, const double* points, const double* normals,
                                      bool textured, const float* texCoords, const float colour[4],
                                      const double lightDir[3], CvMShader* material, const int* vertexNumbers);
void CvSetTonePolygonRoutine(CvTonePolygonRoutine routine);
CvTonePolygonRoutine CvGetTonePolygonRoutine();

// A frame the renderer keeps between redraws (a texture of the window's
// context), so that overlay redraws and partial repaints need not draw the
// scene again. Its owner keeps the record and forgets it (a new, empty one)
// when the context goes: the texture goes with the context.
struct CvStoredFrame {
  unsigned mTexture = 0;  // 0: none made yet
  int mWidth = 0;
  int mHeight = 0;
};

class CvQImp {
 public:
  CvQImp() = default;
  virtual ~CvQImp();
  CvQImp(const CvQImp&) = delete;
  CvQImp& operator=(const CvQImp&) = delete;

  // 0 OpenGL; -1 for the interface itself.
  virtual int GetKind();
  // 0 no culling, 1 cull back faces, 2 cull front faces.
  virtual void SetCullMode(int mode);
  // The texture mode of the view drawing through this renderer (0 none,
  // 1 normal, 2 exact): the view sets it before it draws its objects.
  void SetTextureMode(int mode) { mTextureMode = mode; }
  int GetTextureMode() const { return mTextureMode; }
  // The material of the faces that follow, the same for every renderer:
  // its texture is uploaded (LoadTexture for a plain texture, smooth in
  // texture mode 2 and kept in its colours when the display card asks for
  // it; LoadSphereMapTexture for a reflection) when `textured` and either
  // there is no `previous` or, while the texture mode is not 0, its texture
  // pixels differ; a plain texture shows its own colours (white diffuse and
  // specular). Then its colours (SetMaterialColours), and texturing off when
  // not `textured`. `ownMaterial` is not used.
  virtual void SetMaterial(CvMShader* material, CvMShader* previous, bool textured, bool ownMaterial);
  // Ambient, diffuse, specular and emission colours (r, g, b, a) and
  // shininess for both faces; a diffuse alpha below 1 turns blending on. The
  // specular colour a colour-tracked draw left behind is reset to white
  // first.
  virtual void SetMaterialColours(const float ambient[4], const float diffuse[4], const float specular[4],
                                  float shininess, const float emission[4]);
  // The display card switches the texture uploads follow; the view hands
  // on the set the program installed on it (the built-in set by default).
  void SetCardSwitches(const CvCardSwitches* switches) {
    mCardSwitches = switches != nullptr ? switches : &kCvDefaultCardSwitches;
  }
  const CvCardSwitches* GetCardSwitches() const { return mCardSwitches; }
  // Whether a plain texture upload keeps its own colours.
  bool KeepsTextureColours() const { return mCardSwitches->mTexture == 1; }
  // Whether the view draws into its window (the hard view) rather than
  // off-screen: its owner sets it; the window context is made and made
  // current by it.
  void SetDrawToWindow(bool on) { mDrawToWindow = on; }
  bool DrawsToWindow() const { return mDrawToWindow; }
  virtual bool CreateContext(CvQImpHost& view, const CvRect& viewRect, CvGLWindowSurface* surface);
  virtual void MakeCurrent(CvQImpHost& view, CvGLWindowSurface* surface, bool makeCurrent);
  virtual void GetMaxViewport(int& width, int& height);
  // Pushes filled faces back so that lines drawn over them win.
  virtual void SetPolygonOffset(bool on);
  virtual void RenderFrame(CvViewScene* scene, CvQImpHost& view);
  virtual void DrawTestQuads(int ignored);
  // True keeps the view's queued transparent faces when they are cleared
  // without force.
  virtual bool KeepsFaceQueue();
  virtual void ReleaseViewState();
  // Indexed-vertex protocol: when true the face drawing numbers the vertices
  // first and reports the counts through the batch operations.
  virtual bool UsesIndexedVertices();
  virtual void BeginVertexBatch(int vertexCount);
  virtual void AddBatchVertex(const float* point, const float* normal, const float* texCoord);
  virtual int NextVertexIndex();
  virtual void BeginFaceBatch(int faceCount);
  virtual void AddBatchFace(int count, const int* indices);
  // True before a mesh's face pass, false after it.
  virtual void SetFacePass(bool on);
  virtual void LookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
                      double upX, double upY, double upZ);
  virtual void Frustum(double left, double right, double bottom, double top, double zNear, double zFar);
  virtual void Ortho(double left, double right, double bottom, double top, double zNear, double zFar);
  virtual void Viewport(int x, int y, int width, int height);
  virtual void EnableLighting(bool on);
  virtual void SetLightModel(const float ambient[4], float localViewer, float twoSide);
  // Light 0 or 1; null leaves a parameter unchanged.
  virtual void SetLight(int light, const float* ambient, const float* diffuse, const float* specular,
                        const float* position, const float* spotDirection);
  virtual void GetViewport(int& x, int& y, int& width, int& height);
  // 0-5, see GlSetRenderMode.
  virtual void SetRenderMode(int mode);
  virtual void SetClearColor(const float colour[3]);
  virtual void MultMatrix(const double m[16]);
  // 0 model-view, 1 projection, 2 texture.
  virtual void MatrixMode(int code);
  virtual void GetMatrix(double out[16]);
  // 0 flat, 1 smooth.
  virtual void SetShadeModel(int mode);
  virtual void EnableTexture(bool on);
  virtual void DrawTriangle(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                            const float* n2);
  // `count` triangles at once: three corners of x, y, z in `points` and a
  // normal for each in `normals`, the same as DrawTriangle on each in turn
  // (which is what this does unless a renderer draws them as one array).
  virtual void DrawTriangles(int count, const float* points, const float* normals);
  virtual void DrawTexturedTriangle(const float* p0, const float* n0, const float* t0, const float* p1,
                                    const float* n1, const float* t1, const float* p2, const float* n2,
                                    const float* t2);
  virtual void PushMatrix();
  virtual void PopMatrix();
  // The selected matrix (MatrixMode) becomes the identity; with Ortho over
  // the viewport's pixels this gives drawing in window coordinates.
  virtual void LoadIdentity();
  // One polygon in manga tones: corner count (3 or 4), corner points and
  // normals (three doubles each), textured flag, texture coordinates (two
  // floats per corner), colour (r, g, b, opacity), cartoon light direction,
  // material, and the corners' vertex numbers of the indexed protocol (or
  // null). Forwards to the registered tone routine.
  virtual void DrawTonePolygon(int count, const double* points, const double* normals, bool textured,
                               const float* texCoords, const float colour[4], const double lightDir[3],
                               CvMShader* material, const int* vertexNumbers);
  virtual void ReservedOp(int ignored);
  // First thing a mesh's Draw does.
  virtual void BeginObjectDraw(CvQImpHost* view);
  virtual void LightingOn();
  virtual void LightingOff();
  virtual void DrawQuad(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                        const float* n2, const float* p3, const float* n3);
  virtual void DrawTexturedQuad(const float* p0, const float* n0, const float* t0, const float* p1,
                                const float* n1, const float* t1, const float* p2, const float* n2,
                                const float* t2, const float* p3, const float* n3, const float* t3);
  // A convex polygon of `count` corners (three doubles each) as a triangle
  // fan in one colour (r, g, b, alpha), with two texture coordinates per
  // corner when `texCoords` is not null.
  virtual void DrawColouredFan(int count, const double* points, const float* texCoords, const float colour[4]);
  // The flat material of a picture laid over the scene: ambient and diffuse
  // `colour`, the given specular and emission colours, no shininess, both
  // faces. The specular colour a colour-tracked draw left behind is reset
  // to white first.
  virtual void SetFlatMaterial(const float colour[4], const float specular[4], const float emission[4]);
  // RGBA pixels become the texture of the next draws, repeated, filtered
  // linearly when `smooth`. Without `keepColour` they pass through the
  // colour-mapping pixel transfer on the way (a display-card workaround).
  virtual void LoadTexture(int width, int height, const void* pixels, bool smooth, bool keepColour);
  // RGBA pixels become a mipmapped reflection texture with sphere-map
  // coordinates generated for the next draws.
  virtual void LoadSphereMapTexture(int width, int height, const void* pixels);
  virtual void LineWidth(float width);
  virtual void SetColor(float r, float g, float b);
  // Reads three floats (a fourth is ignored); calls SetColor.
  void SetColorV(const float* colour);
  void SetColor3(float r, float g, float b);
  virtual void DrawTrianglePlain(const float* p0, const float* p1, const float* p2);
  virtual void DrawQuadPlain(const float* p0, const float* p1, const float* p2, const float* p3);
  virtual void DrawLine(const float* a, const float* b);
  virtual void DrawLineStrip(int count, const float* points);
  virtual void PointSize(float size);
  virtual void DrawPoint(float x, float y, float z);
  // Screen measure of a segment: world units per pixel at each end (moving
  // the end 1e-7 along `offsetDir`) and the unit screen direction from the
  // first end to the second; false when the ends are less than 0.1 pixel
  // apart on the screen.
  virtual bool ProjectSegment(const CvMatrix& screen, const CvVec3& a, const CvVec3& b, const CvVec3& offsetDir,
                              double outWorldPerPixel[2], CvVec3& outScreenDir, CvQImpHost& view);
  virtual void SetToneLighting(float firstLightIntensity, float ambient);
  // After the view matrix has been multiplied in.
  virtual void EndViewTransform();
  // True skips the mesh's face pass.
  virtual bool IsObjectCached();

  // ---- The frame, window pixels and the window --------------------------
  // Clears colour and depth.
  virtual void ClearFrame();
  // XOR drawing in white (depth writes off) for rubber bands that erase
  // themselves; off draws solid again.
  virtual void SetXorMode(bool on);
  virtual void EnableDepthTest(bool on);
  // A projection in window pixels of width x height, set at most once
  // between two 3D projections and ignored when a size is 0; it also sets
  // the height DrawLines2D turns y over by.
  virtual void Begin2D(int width, int height);
  // `count` points of window pixels (x, y pairs).
  virtual void DrawPoints2D(int count, const int16_t* xy);
  // count / 2 segments between pairs of points of window pixels. With
  // `fromTop` the y values count down from the top of the window Begin2D set
  // up and are turned over first.
  virtual void DrawLines2D(int count, const int16_t* xy, bool fromTop);
  // `loops` closed outlines of `corners` float x, y points each, one pixel
  // wide in a solid colour over everything, in a window-pixel projection of
  // width x height pushed for them; the render state is put back after.
  virtual void DrawLineLoops2D(int width, int height, int loops, int corners, const float* xy,
                               const uint8_t colour[3]);
  // RGBA pixels of a picture `rowLength` pixels wide: `width` x `rows` of
  // them from column `skipPixels` and row `skipRows` (rows from the bottom),
  // drawn at window pixel (x, y) from the lower left, zoomed by zoomX and
  // zoomY, over the depth buffer and untextured.
  virtual void DrawPixels(int x, int y, int width, int rows, const uint8_t* rgba, int rowLength, int skipPixels,
                          int skipRows, float zoomX, float zoomY);
  // Keeps the drawn back buffer's width x height pixels from the lower left
  // in `frame` (made, or remade at a new size, as needed).
  virtual void StoreFrame(CvStoredFrame& frame, int width, int height);
  // Covers the window with the stored frame; false (nothing drawn) when
  // none is kept at that size.
  virtual bool DrawStoredFrame(const CvStoredFrame& frame, int width, int height);
  // The stored frame's RGBA pixels, rows from the bottom, resized to fit;
  // false when none is kept.
  virtual bool ReadStoredFrame(const CvStoredFrame& frame, std::vector<uint8_t>& rgba);
  // Shows the drawn back buffer on the window.
  virtual void SwapBuffers(CvGLWindowSurface* surface);
  // Hands what was drawn to the card; Finish also waits until it is done.
  virtual void Flush();
  virtual void Finish();

 private:
  int mTextureMode = 1;
  bool mDrawToWindow = false;
  const CvCardSwitches* mCardSwitches = &kCvDefaultCardSwitches;
};
