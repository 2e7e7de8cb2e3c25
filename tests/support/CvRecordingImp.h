// A renderer for tests that logs every call with its arguments
// ("DrawLine(0,0,0 1,0,0)"). On its own it draws nothing, so drawing code
// can be checked without a context; answers can be set where the interface
// has them. Given another renderer (the OpenGL one) it passes every call on
// after logging it and answers what that renderer answers, so a window test
// sees the calls of a frame that is really drawn.
//
// The material and the tone polygons run the interface's own bodies, so the
// texture uploads and colours a material makes are logged as calls of their
// own (and passed on).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CvQImp.h"

// As a rule an override writes its line first and then hands the same arguments to mForward, so
// lines logged by nested calls stand after the line of the call that made them. Where a value must
// come back, it is the forward's answer if there is one, else a fixed value or one of the public
// fields below, which a test sets beforehand. Views, scenes and surfaces are passed on but do not
// appear in the log.
class CvRecordingImp : public CvQImp {
 public:
  // One line per logged call, oldest first. It grows until Clear is called, so a test that checks
  // a single step clears it just before.
  std::vector<std::string> mCalls;
  // This field and the next four answer GetKind, KeepsFaceQueue, UsesIndexedVertices,
  // IsObjectCached and NextVertexIndex while no renderer is given; with one, its answers are
  // returned and these are ignored.
  int mKind = 0;
  bool mKeepsFaceQueue = false;
  bool mIndexed = false;
  bool mObjectCached = false;
  int mNextVertexIndex = 0;
  // x, y, width and height of the last Viewport call with a positive size; zeros until there is
  // one or a test fills it.
  int mViewport[4] = {0, 0, 0, 0};
  // GetMatrix returns this as it stands. MultMatrix, LoadIdentity, Frustum and the other matrix
  // calls do not change it, so it is all zeros, not the identity, until a test writes it.
  double mMatrix[16] = {};

  CvRecordingImp() = default;
  // Takes ownership of the renderer; a null pointer gives the same recorder as the default
  // constructor.
  explicit CvRecordingImp(std::unique_ptr<CvQImp> forward) : mForward(std::move(forward)) {}

  // Forgets the calls logged so far.
  void Clear() { mCalls.clear(); }

  int GetKind() override {
    Log("GetKind");
    return mForward ? mForward->GetKind() : mKind;
  }
  void SetCullMode(int mode) override {
    Log("SetCullMode", {I(mode)});
    Pass([&](CvQImp& i) { i.SetCullMode(mode); });
  }
  void SetMaterial(CvMShader* material, CvMShader* previous, bool textured, bool own) override {
    Log("SetMaterial", {P(material), P(previous), I(textured), I(own)});
    // The qualified call runs the inherited body instead of this override again. The forward does
    // not receive SetMaterial itself, just the smaller calls that body makes on this object;
    // passing SetMaterial on as well would apply the material twice.
    CvQImp::SetMaterial(material, previous, textured, own);
  }
  void SetMaterialColours(const float a[4], const float d[4], const float s[4], float shininess,
                          const float e[4]) override {
    Log("SetMaterialColours", {V4(a), V4(d), V4(s), D(shininess), V4(e)});
    Pass([&](CvQImp& i) { i.SetMaterialColours(a, d, s, shininess, e); });
  }
  bool CreateContext(CvQImpHost& view, const CvRect& r, CvGLWindowSurface* surface) override {
    Log("CreateContext", {I(r.left), I(r.top), I(r.right), I(r.bottom)});
    // Alone, success is reported without a context, so code that goes on to draw takes its normal
    // path.
    if (!mForward) return true;
    mForward->SetDrawToWindow(DrawsToWindow());  // the switch its owner set on this one
    return mForward->CreateContext(view, r, surface);
  }
  void MakeCurrent(CvQImpHost& view, CvGLWindowSurface* surface, bool on) override {
    Log("MakeCurrent", {I(on)});
    Pass([&](CvQImp& i) {
      // The switch is set on this object and may have changed since the context was made, so it is
      // copied again before the forward sees the call. Only CreateContext and MakeCurrent carry it
      // over; a change made between them reaches the forward at the next of these calls.
      i.SetDrawToWindow(DrawsToWindow());
      i.MakeCurrent(view, surface, on);
    });
  }
  void GetMaxViewport(int& w, int& h) override {
    Log("GetMaxViewport");
    // The defaults are written first so that they stand when there is no forward; with one, its
    // values are written over them.
    w = 4096;
    h = 4096;
    Pass([&](CvQImp& i) { i.GetMaxViewport(w, h); });
  }
  void SetPolygonOffset(bool on) override {
    Log("SetPolygonOffset", {I(on)});
    Pass([&](CvQImp& i) { i.SetPolygonOffset(on); });
  }
  void RenderFrame(CvViewScene* scene, CvQImpHost& view) override {
    Log("RenderFrame");
    Pass([&](CvQImp& i) { i.RenderFrame(scene, view); });
  }
  void DrawTestQuads(int n) override {
    // The count is not part of the line, which reads "DrawTestQuads()" whatever n is.
    Log("DrawTestQuads");
    Pass([&](CvQImp& i) { i.DrawTestQuads(n); });
  }
  bool KeepsFaceQueue() override {
    Log("KeepsFaceQueue");
    return mForward ? mForward->KeepsFaceQueue() : mKeepsFaceQueue;
  }
  void ReleaseViewState() override {
    Log("ReleaseViewState");
    Pass([&](CvQImp& i) { i.ReleaseViewState(); });
  }
  bool UsesIndexedVertices() override {
    Log("UsesIndexedVertices");
    return mForward ? mForward->UsesIndexedVertices() : mIndexed;
  }
  void BeginVertexBatch(int n) override {
    Log("BeginVertexBatch", {I(n)});
    Pass([&](CvQImp& i) { i.BeginVertexBatch(n); });
  }
  void AddBatchVertex(const float* p, const float* n, const float* t) override {
    // The position alone is logged; the normal and texture coordinates go to the forward but a
    // test cannot see them in the line.
    Log("AddBatchVertex", {V3(p)});
    Pass([&](CvQImp& i) { i.AddBatchVertex(p, n, t); });
  }
  int NextVertexIndex() override {
    Log("NextVertexIndex");
    // Alone, AddBatchVertex does not advance this number. A test that needs indices to move on
    // between batches changes mNextVertexIndex itself.
    return mForward ? mForward->NextVertexIndex() : mNextVertexIndex;
  }
  void BeginFaceBatch(int n) override {
    Log("BeginFaceBatch", {I(n)});
    Pass([&](CvQImp& i) { i.BeginFaceBatch(n); });
  }
  void AddBatchFace(int n, const int* indices) override {
    // Logs how many corners the face has, not which indices they are.
    Log("AddBatchFace", {I(n)});
    Pass([&](CvQImp& i) { i.AddBatchFace(n, indices); });
  }
  void SetFacePass(bool on) override {
    Log("SetFacePass", {I(on)});
    Pass([&](CvQImp& i) { i.SetFacePass(on); });
  }
  void LookAt(double ex, double ey, double ez, double cx, double cy, double cz, double ux, double uy,
              double uz) override {
    Log("LookAt", {D(ex), D(ey), D(ez), D(cx), D(cy), D(cz), D(ux), D(uy), D(uz)});
    Pass([&](CvQImp& i) { i.LookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz); });
  }
  void Frustum(double l, double r, double b, double t, double n, double f) override {
    Log("Frustum", {D(l), D(r), D(b), D(t), D(n), D(f)});
    Pass([&](CvQImp& i) { i.Frustum(l, r, b, t, n, f); });
  }
  void Ortho(double l, double r, double b, double t, double n, double f) override {
    Log("Ortho", {D(l), D(r), D(b), D(t), D(n), D(f)});
    Pass([&](CvQImp& i) { i.Ortho(l, r, b, t, n, f); });
  }
  void Viewport(int x, int y, int w, int h) override {
    Log("Viewport", {I(x), I(y), I(w), I(h)});
    // An empty or negative size is logged and passed on but does not replace the remembered
    // viewport. After Viewport(0,0,640,480) and Viewport(0,0,0,100), a lone recorder still answers
    // 0, 0, 640, 480.
    if (w > 0 && h > 0) {
      mViewport[0] = x;
      mViewport[1] = y;
      mViewport[2] = w;
      mViewport[3] = h;
    }
    Pass([&](CvQImp& i) { i.Viewport(x, y, w, h); });
  }
  void EnableLighting(bool on) override {
    Log("EnableLighting", {I(on)});
    Pass([&](CvQImp& i) { i.EnableLighting(on); });
  }
  void SetLightModel(const float a[4], float local, float two) override {
    Log("SetLightModel", {V4(a), D(local), D(two)});
    Pass([&](CvQImp& i) { i.SetLightModel(a, local, two); });
  }
  void SetLight(int light, const float* a, const float* d, const float* s, const float* p,
                const float* spot) override {
    // Five four-component vectors in the order of the parameters; a null one is logged as "null",
    // so the later ones keep their place in the line.
    Log("SetLight", {I(light), V4(a), V4(d), V4(s), V4(p), V4(spot)});
    Pass([&](CvQImp& i) { i.SetLight(light, a, d, s, p, spot); });
  }
  void GetViewport(int& x, int& y, int& w, int& h) override {
    Log("GetViewport");
    x = mViewport[0];
    y = mViewport[1];
    w = mViewport[2];
    h = mViewport[3];
    // Runs last so that the forward's viewport wins over the remembered one.
    Pass([&](CvQImp& i) { i.GetViewport(x, y, w, h); });
  }
  void SetRenderMode(int mode) override {
    Log("SetRenderMode", {I(mode)});
    Pass([&](CvQImp& i) { i.SetRenderMode(mode); });
  }
  void SetClearColor(const float c[3]) override {
    Log("SetClearColor", {V3(c)});
    Pass([&](CvQImp& i) { i.SetClearColor(c); });
  }
  void MultMatrix(const double m[16]) override {
    std::string text;
    // The sixteen numbers become one argument, joined by commas in memory order, because Log puts
    // a space between arguments.
    for (int i = 0; i < 16; ++i) text += (i ? "," : "") + D(m[i]);
    Log("MultMatrix", {text});
    Pass([&](CvQImp& i) { i.MultMatrix(m); });
  }
  void MatrixMode(int code) override {
    Log("MatrixMode", {I(code)});
    Pass([&](CvQImp& i) { i.MatrixMode(code); });
  }
  void GetMatrix(double out[16]) override {
    Log("GetMatrix");
    // Alone, this copy is the whole answer; the forward, if there is one, writes over it.
    for (int i = 0; i < 16; ++i) out[i] = mMatrix[i];
    Pass([&](CvQImp& i) { i.GetMatrix(out); });
  }
  void SetShadeModel(int mode) override {
    Log("SetShadeModel", {I(mode)});
    Pass([&](CvQImp& i) { i.SetShadeModel(mode); });
  }
  void EnableTexture(bool on) override {
    Log("EnableTexture", {I(on)});
    Pass([&](CvQImp& i) { i.EnableTexture(on); });
  }
  void DrawTriangle(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                    const float* n2) override {
    Log("DrawTriangle", {V3(p0), V3(n0), V3(p1), V3(n1), V3(p2), V3(n2)});
    Pass([&](CvQImp& i) { i.DrawTriangle(p0, n0, p1, n1, p2, n2); });
  }
  // Alone, one DrawTriangle each (the interface's body); passed on, one call
  // as the renderer draws them.
  void DrawTriangles(int count, const float* points, const float* normals) override {
    // Returns before logging, so a lone recorder has no DrawTriangles line, just the DrawTriangle
    // lines. With a forward it is the other way round: one line with the count, and the single
    // triangles do not appear. Tests that count triangles must know which of the two they run.
    if (!mForward) {
      CvQImp::DrawTriangles(count, points, normals);
      return;
    }
    Log("DrawTriangles", {I(count)});
    mForward->DrawTriangles(count, points, normals);
  }
  void DrawTexturedTriangle(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                            const float* t1, const float* p2, const float* n2, const float* t2) override {
    // Corner by corner: position, normal, then the two texture coordinates, nine arguments in all.
    Log("DrawTexturedTriangle", {V3(p0), V3(n0), V2(t0), V3(p1), V3(n1), V2(t1), V3(p2), V3(n2), V2(t2)});
    Pass([&](CvQImp& i) { i.DrawTexturedTriangle(p0, n0, t0, p1, n1, t1, p2, n2, t2); });
  }
  void PushMatrix() override {
    Log("PushMatrix");
    Pass([&](CvQImp& i) { i.PushMatrix(); });
  }
  void PopMatrix() override {
    Log("PopMatrix");
    Pass([&](CvQImp& i) { i.PopMatrix(); });
  }
  void LoadIdentity() override {
    Log("LoadIdentity");
    Pass([&](CvQImp& i) { i.LoadIdentity(); });
  }
  // Alone, logged only; passed on, the tone routine draws through this
  // renderer.
  void DrawTonePolygon(int count, const double* points, const double* normals, bool textured,
                       const float* texCoords, const float c[4], const double* lightDir, CvMShader* material,
                       const int* vertexNumbers) override {
    // The line gives the corner count, the textured flag, the colour and whether there is a
    // material; points, normals and the light direction are left out.
    Log("DrawTonePolygon", {I(count), I(textured), V4(c), P(material)});
    // The inherited body runs on this object, so what it draws is logged after this line and
    // reaches the forward call by call. The forward's own DrawTonePolygon is not used.
    if (mForward)
      CvQImp::DrawTonePolygon(count, points, normals, textured, texCoords, c, lightDir, material, vertexNumbers);
  }
  void ReservedOp(int n) override {
    // The argument is passed on but left out of the line.
    Log("ReservedOp");
    Pass([&](CvQImp& i) { i.ReservedOp(n); });
  }
  void BeginObjectDraw(CvQImpHost* view) override {
    Log("BeginObjectDraw");
    Pass([&](CvQImp& i) { i.BeginObjectDraw(view); });
  }
  void LightingOn() override {
    Log("LightingOn");
    Pass([&](CvQImp& i) { i.LightingOn(); });
  }
  void LightingOff() override {
    Log("LightingOff");
    Pass([&](CvQImp& i) { i.LightingOff(); });
  }
  void DrawQuad(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                const float* n2, const float* p3, const float* n3) override {
    Log("DrawQuad", {V3(p0), V3(n0), V3(p1), V3(n1), V3(p2), V3(n2), V3(p3), V3(n3)});
    Pass([&](CvQImp& i) { i.DrawQuad(p0, n0, p1, n1, p2, n2, p3, n3); });
  }
  void DrawTexturedQuad(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                        const float* t1, const float* p2, const float* n2, const float* t2, const float* p3,
                        const float* n3, const float* t3) override {
    Log("DrawTexturedQuad", {V3(p0), V3(n0), V2(t0), V3(p1), V3(n1), V2(t1), V3(p2), V3(n2), V2(t2), V3(p3),
                             V3(n3), V2(t3)});
    Pass([&](CvQImp& i) { i.DrawTexturedQuad(p0, n0, t0, p1, n1, t1, p2, n2, t2, p3, n3, t3); });
  }
  void DrawColouredFan(int count, const double* points, const float* texCoords, const float c[4]) override {
    std::vector<std::string> args = {I(count), V4(c)};
    for (int i = 0; i < count; ++i) {
      // The points are doubles, three to a corner, so they are formatted here one by one; V3 takes
      // floats.
      args.push_back(D(points[3 * i]) + "," + D(points[3 * i + 1]) + "," + D(points[3 * i + 2]));
    }
    // Texture coordinates are noted by presence, not value, as the last argument. A plain red
    // triangle reads "DrawColouredFan(3 1,0,0,1 0,0,0 1,0,0 0,1,0 untextured)".
    args.push_back(texCoords ? "tex" : "untextured");
    Log("DrawColouredFan", args);
    Pass([&](CvQImp& i) { i.DrawColouredFan(count, points, texCoords, c); });
  }
  void SetFlatMaterial(const float c[4], const float specular[4], const float emission[4]) override {
    Log("SetFlatMaterial", {V4(c), V4(specular), V4(emission)});
    Pass([&](CvQImp& i) { i.SetFlatMaterial(c, specular, emission); });
  }
  void LoadTexture(int w, int h, const void* pixels, bool smooth, bool keepColour) override {
    // Size, then "ptr" or "null" for the pixels, then the two flags as 0 or 1; the pixel contents
    // are not logged.
    Log("LoadTexture", {I(w), I(h), P(pixels), I(smooth), I(keepColour)});
    Pass([&](CvQImp& i) { i.LoadTexture(w, h, pixels, smooth, keepColour); });
  }
  void LoadSphereMapTexture(int w, int h, const void* pixels) override {
    Log("LoadSphereMapTexture", {I(w), I(h), P(pixels)});
    Pass([&](CvQImp& i) { i.LoadSphereMapTexture(w, h, pixels); });
  }
  void LineWidth(float w) override {
    Log("LineWidth", {D(w)});
    Pass([&](CvQImp& i) { i.LineWidth(w); });
  }
  void SetColor(float r, float g, float b) override {
    Log("SetColor", {D(r), D(g), D(b)});
    Pass([&](CvQImp& i) { i.SetColor(r, g, b); });
  }
  void DrawTrianglePlain(const float* p0, const float* p1, const float* p2) override {
    Log("DrawTrianglePlain", {V3(p0), V3(p1), V3(p2)});
    Pass([&](CvQImp& i) { i.DrawTrianglePlain(p0, p1, p2); });
  }
  void DrawQuadPlain(const float* p0, const float* p1, const float* p2, const float* p3) override {
    Log("DrawQuadPlain", {V3(p0), V3(p1), V3(p2), V3(p3)});
    Pass([&](CvQImp& i) { i.DrawQuadPlain(p0, p1, p2, p3); });
  }
  void DrawLine(const float* a, const float* b) override {
    Log("DrawLine", {V3(a), V3(b)});
    Pass([&](CvQImp& i) { i.DrawLine(a, b); });
  }
  void DrawLineStrip(int count, const float* points) override {
    std::vector<std::string> args{I(count)};
    // Each point takes three floats, so point i starts at 3 * i; `points` must hold 3 * count of
    // them.
    for (int i = 0; i < count; ++i) args.push_back(V3(points + 3 * i));
    Log("DrawLineStrip", args);
    Pass([&](CvQImp& i) { i.DrawLineStrip(count, points); });
  }
  void PointSize(float s) override {
    Log("PointSize", {D(s)});
    Pass([&](CvQImp& i) { i.PointSize(s); });
  }
  void DrawPoint(float x, float y, float z) override {
    Log("DrawPoint", {D(x), D(y), D(z)});
    Pass([&](CvQImp& i) { i.DrawPoint(x, y, z); });
  }
  bool ProjectSegment(const CvMatrix& screen, const CvVec3& a, const CvVec3& b, const CvVec3& offsetDir,
                      double out[2], CvVec3& dir, CvQImpHost& view) override {
    Log("ProjectSegment");
    if (mForward) return mForward->ProjectSegment(screen, a, b, offsetDir, out, dir, view);
    // Alone, the segment counts as projected to (0, 0). `dir` is left as the caller had it, so a
    // caller that reads it must have set it.
    out[0] = out[1] = 0.0;
    return true;
  }
  void SetToneLighting(float intensity, float ambient) override {
    Log("SetToneLighting", {D(intensity), D(ambient)});
    Pass([&](CvQImp& i) { i.SetToneLighting(intensity, ambient); });
  }
  void EndViewTransform() override {
    Log("EndViewTransform");
    Pass([&](CvQImp& i) { i.EndViewTransform(); });
  }
  bool IsObjectCached() override {
    Log("IsObjectCached");
    return mForward ? mForward->IsObjectCached() : mObjectCached;
  }

  void ClearFrame() override {
    Log("ClearFrame");
    Pass([&](CvQImp& i) { i.ClearFrame(); });
  }
  void SetXorMode(bool on) override {
    Log("SetXorMode", {I(on)});
    Pass([&](CvQImp& i) { i.SetXorMode(on); });
  }
  void EnableDepthTest(bool on) override {
    Log("EnableDepthTest", {I(on)});
    Pass([&](CvQImp& i) { i.EnableDepthTest(on); });
  }
  void Begin2D(int w, int h) override {
    Log("Begin2D", {I(w), I(h)});
    Pass([&](CvQImp& i) { i.Begin2D(w, h); });
  }
  void DrawPoints2D(int count, const int16_t* xy) override {
    std::vector<std::string> args{I(count)};
    // Coordinates come in pairs: point k is xy[2k], xy[2k + 1], so the array must hold 2 * count
    // numbers.
    for (int k = 0; k < count; ++k) args.push_back(I(xy[2 * k]) + "," + I(xy[2 * k + 1]));
    Log("DrawPoints2D", args);
    Pass([&](CvQImp& i) { i.DrawPoints2D(count, xy); });
  }
  // "DrawLines2D(4 top 0,0 5,5 …)": the count, "top" when y counts from the
  // top, then the points.
  void DrawLines2D(int count, const int16_t* xy, bool fromTop) override {
    // `count` is the number of points, not of lines.
    std::vector<std::string> args{I(count), fromTop ? "top" : "bottom"};
    for (int k = 0; k < count; ++k) args.push_back(I(xy[2 * k]) + "," + I(xy[2 * k + 1]));
    Log("DrawLines2D", args);
    Pass([&](CvQImp& i) { i.DrawLines2D(count, xy, fromTop); });
  }
  void DrawLineLoops2D(int w, int h, int loops, int corners, const float* xy, const uint8_t c[3]) override {
    // The colour is one argument of three byte values, after the window size and the two counts.
    std::vector<std::string> args{I(w), I(h), I(loops), I(corners), I(c[0]) + "," + I(c[1]) + "," + I(c[2])};
    // The loops lie one after another in a single run: 2 loops of 4 corners read 8 points, 16
    // floats. The line does not mark where one loop ends, so a reader divides by the corner count.
    for (int k = 0; k < loops * corners; ++k) args.push_back(D(xy[2 * k]) + "," + D(xy[2 * k + 1]));
    Log("DrawLineLoops2D", args);
    Pass([&](CvQImp& i) { i.DrawLineLoops2D(w, h, loops, corners, xy, c); });
  }
  void DrawPixels(int x, int y, int w, int rows, const uint8_t* rgba, int rowLength, int skipPixels, int skipRows,
                  float zoomX, float zoomY) override {
    Log("DrawPixels",
        {I(x), I(y), I(w), I(rows), P(rgba), I(rowLength), I(skipPixels), I(skipRows), D(zoomX), D(zoomY)});
    Pass([&](CvQImp& i) { i.DrawPixels(x, y, w, rows, rgba, rowLength, skipPixels, skipRows, zoomX, zoomY); });
  }
  // Alone, the frame record says a frame of that size is kept (texture 1).
  void StoreFrame(CvStoredFrame& frame, int w, int h) override {
    Log("StoreFrame", {I(w), I(h)});
    if (mForward) {
      mForward->StoreFrame(frame, w, h);
      return;
    }
    // An existing texture number is kept, and 1 is given just to a record without one. Being
    // non-zero is what makes DrawStoredFrame and ReadStoredFrame treat the record as holding a
    // frame.
    if (frame.mTexture == 0) frame.mTexture = 1;
    frame.mWidth = w;
    frame.mHeight = h;
  }
  bool DrawStoredFrame(const CvStoredFrame& frame, int w, int h) override {
    Log("DrawStoredFrame", {I(w), I(h)});
    if (mForward) return mForward->DrawStoredFrame(frame, w, h);
    // Alone, the answer is true for a kept frame of exactly the asked size: a frame stored at 640
    // by 480 is refused at 640 by 481.
    return frame.mTexture != 0 && frame.mWidth == w && frame.mHeight == h;
  }
  // Alone, a kept frame reads as black.
  bool ReadStoredFrame(const CvStoredFrame& frame, std::vector<uint8_t>& rgba) override {
    Log("ReadStoredFrame");
    if (mForward) return mForward->ReadStoredFrame(frame, rgba);
    // With nothing kept, `rgba` is left untouched, so the caller must look at the answer before
    // the bytes.
    if (frame.mTexture == 0) return false;
    // Four bytes per pixel, alpha also 0: a 2 by 3 frame gives 24 zeros. The cast makes the
    // product size_t from the first factor on, so large frames do not overflow int. assign drops
    // what the vector held before.
    rgba.assign(static_cast<size_t>(frame.mWidth) * frame.mHeight * 4, 0);
    return true;
  }
  void SwapBuffers(CvGLWindowSurface* surface) override {
    Log("SwapBuffers");
    Pass([&](CvQImp& i) { i.SwapBuffers(surface); });
  }
  void Flush() override {
    Log("Flush");
    Pass([&](CvQImp& i) { i.Flush(); });
  }
  void Finish() override {
    Log("Finish");
    Pass([&](CvQImp& i) { i.Finish(); });
  }

  // How many of `calls` begin with `prefix`.
  static int CountStarting(const std::vector<std::string>& calls, const std::string& prefix) {
    int n = 0;
    // rfind with start position 0 can match at the front alone, so this tests a prefix without
    // searching the whole line. "DrawLine" also counts DrawLineStrip and DrawLines2D lines; add
    // the bracket, "DrawLine(", to count the one call.
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // Number formatting shared with tests that build expected lines.
  static std::string D(double v) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 1.0 gives "1", 0.1f widened to
    // double gives "0.1", 1234567 gives "1.23457e+06". Values that differ beyond the sixth digit
    // log alike, and a negative zero shows as "-0".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  // Flags come through here too: a bool converts to int and logs as 0 or 1.
  static std::string I(int v) { return std::to_string(v); }
  // Addresses change from run to run, so a pointer is reduced to whether it is set; expected lines
  // can then be fixed text.
  static std::string P(const void* p) { return p ? "ptr" : "null"; }
  static std::string V2(const float* v) { return v ? D(v[0]) + "," + D(v[1]) : "null"; }
  // Components are joined by commas without spaces, which keeps a vector one argument; null gives
  // "null" instead of being read.
  static std::string V3(const float* v) { return v ? D(v[0]) + "," + D(v[1]) + "," + D(v[2]) : "null"; }
  static std::string V4(const float* v) {
    return v ? D(v[0]) + "," + D(v[1]) + "," + D(v[2]) + "," + D(v[3]) : "null";
  }

 private:
  // Runs the call on the forward, or does nothing without one. It returns nothing, so overrides
  // that owe the caller an answer test mForward themselves.
  template <class Call>
  void Pass(Call call) {
    if (mForward) call(*mForward);
  }
  void Log(const char* name, const std::vector<std::string>& args = {}) {
    std::string line = name;
    line += "(";
    // A space goes before each argument but the first: LineWidth(2) is logged as "LineWidth(2)",
    // DrawLine as "DrawLine(0,0,0 1,0,0)", and a call without arguments as "Flush()".
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    line += ")";
    mCalls.push_back(line);
  }

  // Set at construction and not replaced by the code here; null means the recorder works alone. It
  // is destroyed with the recorder.
  std::unique_ptr<CvQImp> mForward;
};
