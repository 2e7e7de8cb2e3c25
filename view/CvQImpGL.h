// The OpenGL renderer: the renderer interface over the Gl* wrappers. It has
// no state of its own; contexts belong to the views (CvQImpHost) and the
// cached render state to each context (CvGLState).
#pragma once

#include "core/CvQImp.h"

// Holds no fields, so a method that needs the view, its rectangle or its window surface takes them
// as arguments. OpenGL calls act on the context current on the calling thread, so the right view's
// context must be current before the drawing and state methods run.
class CvQImpGL final : public CvQImp {
 public:
  int GetKind() override;
  // CvQView passes 0 when both sides of a face are to be drawn, otherwise 1 or 2. It swaps these
  // two when drawing is reversed or the camera is mirrored, but not when both hold.
  void SetCullMode(int mode) override;
  void SetMaterialColours(const float ambient[4], const float diffuse[4], const float specular[4], float shininess,
                          const float emission[4]) override;
  // Window drawing (DrawsToWindow) gets a context on the window,
  // otherwise the view makes its off-screen context; answers whether the
  // view has a context now.
  bool CreateContext(CvQImpHost& view, const CvRect& viewRect, CvGLWindowSurface* surface) override;
  // CvQView calls this with true as soon as CreateContext succeeds, before its first query.
  void MakeCurrent(CvQImpHost& view, CvGLWindowSurface* surface, bool makeCurrent) override;
  // A query of the current context, so MakeCurrent has to come first. CvQView passes its tile
  // limits, which hold 2000 by 2000 until this call.
  void GetMaxViewport(int& width, int& height) override;
  void SetPolygonOffset(bool on) override;
  // Draws the scene once, or tile by tile into the view's tile bitmap.
  void RenderFrame(CvViewScene* scene, CvQImpHost& view) override;
  void DrawTestQuads(int ignored) override;
  void LookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ, double upX,
              double upY, double upZ) override;
  // OpenGL accepts a perspective volume only with zNear and zFar both above zero and with
  // differing left/right and bottom/top. Ortho has no such sign rule for its depths.
  void Frustum(double left, double right, double bottom, double top, double zNear, double zFar) override;
  void Ortho(double left, double right, double bottom, double top, double zNear, double zFar) override;
  void Viewport(int x, int y, int width, int height) override;
  void EnableLighting(bool on) override;
  void SetLightModel(const float ambient[4], float localViewer, float twoSide) override;
  void SetLight(int light, const float* ambient, const float* diffuse, const float* specular,
                const float* position, const float* spotDirection) override;
  void GetViewport(int& x, int& y, int& width, int& height) override;
  // CvQView sends 4 for display mode 0 and 0 for its other display modes.
  void SetRenderMode(int mode) override;
  // Components run from 0 to 1, so CvQView divides its 0 to 255 values by 255 first. The colour is
  // context state that the next clear uses; pixels already drawn stay as they are.
  void SetClearColor(const float colour[3]) override;
  // Multiplies onto the current matrix of the selected matrix mode, so the order of calls matters
  // and LoadIdentity is needed for a fresh start.
  void MultMatrix(const double m[16]) override;
  void MatrixMode(int code) override;
  void GetMatrix(double out[16]) override;
  void SetShadeModel(int mode) override;
  void EnableTexture(bool on) override;
  void DrawTriangle(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                    const float* n2) override;
  // One array draw from client-side vertex and normal arrays.
  void DrawTriangles(int count, const float* points, const float* normals) override;
  void DrawTexturedTriangle(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                            const float* t1, const float* p2, const float* n2, const float* t2) override;
  // Each push needs a matching PopMatrix under the same matrix mode, as OpenGL keeps a separate
  // stack of limited depth for each mode.
  void PushMatrix() override;
  void PopMatrix() override;
  void LoadIdentity() override;
  void LightingOn() override;
  void LightingOff() override;
  void DrawQuad(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                const float* n2, const float* p3, const float* n3) override;
  void DrawTexturedQuad(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                        const float* t1, const float* p2, const float* n2, const float* t2, const float* p3,
                        const float* n3, const float* t3) override;
  void DrawColouredFan(int count, const double* points, const float* texCoords, const float colour[4]) override;
  void SetFlatMaterial(const float colour[4], const float specular[4], const float emission[4]) override;
  void LoadTexture(int width, int height, const void* pixels, bool smooth, bool keepColour) override;
  void LoadSphereMapTexture(int width, int height, const void* pixels) override;
  void LineWidth(float width) override;
  void SetColor(float r, float g, float b) override;
  void DrawTrianglePlain(const float* p0, const float* p1, const float* p2) override;
  void DrawQuadPlain(const float* p0, const float* p1, const float* p2, const float* p3) override;
  void DrawLine(const float* a, const float* b) override;
  void DrawLineStrip(int count, const float* points) override;
  // The size stays in the context until it is changed, so CvQView's marker methods set it, already
  // multiplied by the render scale, right before each DrawPoint.
  void PointSize(float size) override;
  void DrawPoint(float x, float y, float z) override;
  bool ProjectSegment(const CvMatrix& screen, const CvVec3& a, const CvVec3& b, const CvVec3& offsetDir,
                      double outWorldPerPixel[2], CvVec3& outScreenDir, CvQImpHost& view) override;

  void ClearFrame() override;
  // XOR drawing stays on until it is turned off. The same stroke drawn twice restores the pixels
  // beneath it.
  void SetXorMode(bool on) override;
  void EnableDepthTest(bool on) override;
  void Begin2D(int width, int height) override;
  void DrawPoints2D(int count, const int16_t* xy) override;
  // Points are 16-bit, so a coordinate outside -32768 to 32767 has to be dealt with before it is
  // stored.
  void DrawLines2D(int count, const int16_t* xy, bool fromTop) override;
  void DrawLineLoops2D(int width, int height, int loops, int corners, const float* xy,
                       const uint8_t colour[3]) override;
  void DrawPixels(int x, int y, int width, int rows, const uint8_t* rgba, int rowLength, int skipPixels, int skipRows,
                  float zoomX, float zoomY) override;
  // The frame lives in a texture of the current (window) context.
  void StoreFrame(CvStoredFrame& frame, int width, int height) override;
  // A texture name means something only in the context that made it or one sharing with it, so the
  // context used for StoreFrame has to be current again here and in ReadStoredFrame.
  bool DrawStoredFrame(const CvStoredFrame& frame, int width, int height) override;
  bool ReadStoredFrame(const CvStoredFrame& frame, std::vector<uint8_t>& rgba) override;
  void SwapBuffers(CvGLWindowSurface* surface) override;
  void Flush() override;
  void Finish() override;
};
