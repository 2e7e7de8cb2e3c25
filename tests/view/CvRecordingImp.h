// A renderer for tests: it draws nothing and logs every call with its
// arguments ("DrawLine(0,0,0 1,0,0)"), so drawing code can be checked
// without a context. Answers can be set where the interface has them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/CvQImp.h"

// Each override turns its arguments into text and hands them to Log, which appends one line to
// mCalls. Queries are logged as well, so code that merely asks for the kind or the viewport adds
// lines that an exact comparison must expect. The public fields below are the answers a test can
// set beforehand.
class CvRecordingImp : public CvQImp {
 public:
  // One line per call, in call order, so tests can check the sequence as well as the arguments.
  std::vector<std::string> mCalls;
  int mKind = 0;
  bool mKeepsFaceQueue = false;
  bool mIndexed = false;
  bool mObjectCached = false;
  int mNextVertexIndex = 0;
  // Left, bottom, width and height as GetViewport answers them. Viewport updates them, and a test
  // or derived class may also write them directly to avoid a log line.
  int mViewport[4] = {0, 0, 0, 0};
  // All zeros by default, not the identity. The matrix calls are only logged and never change it,
  // so GetMatrix answers whatever the test put here.
  double mMatrix[16] = {};

  // Empties the log only. The set answers and the remembered viewport survive, so a test can clear
  // after its set-up and check just the calls that follow.
  void Clear() { mCalls.clear(); }

  int GetKind() override {
    Log("GetKind");
    return mKind;
  }
  void SetCullMode(int mode) override { Log("SetCullMode", {I(mode)}); }
  // The shaders are logged as "ptr" or "null", never as addresses, which would differ from run to
  // run and break comparisons of expected lines.
  void SetMaterial(CvMShader* material, CvMShader* previous, bool textured, bool own) override {
    Log("SetMaterial", {P(material), P(previous), I(textured), I(own)});
  }
  // Reports success without creating anything. The surface argument is left out of the line.
  bool CreateContext(CvQImpHost&, const CvRect& r, CvGLWindowSurface*) override {
    Log("CreateContext", {I(r.left), I(r.top), I(r.right), I(r.bottom)});
    return true;
  }
  void MakeCurrent(CvQImpHost&, CvGLWindowSurface*, bool on) override { Log("MakeCurrent", {I(on)}); }
  void GetMaxViewport(int& w, int& h) override {
    Log("GetMaxViewport");
    w = 4096;
    h = 4096;
  }
  void SetPolygonOffset(bool on) override { Log("SetPolygonOffset", {I(on)}); }
  void RenderFrame(CvViewScene*, CvQImpHost&) override { Log("RenderFrame"); }
  void DrawTestQuads(int) override { Log("DrawTestQuads"); }
  bool KeepsFaceQueue() override {
    Log("KeepsFaceQueue");
    return mKeepsFaceQueue;
  }
  void ReleaseViewState() override { Log("ReleaseViewState"); }
  bool UsesIndexedVertices() override {
    Log("UsesIndexedVertices");
    return mIndexed;
  }
  void BeginVertexBatch(int n) override { Log("BeginVertexBatch", {I(n)}); }
  // Only the position goes into the log; the other two arrays are not read, so they may be null.
  void AddBatchVertex(const float* p, const float*, const float*) override { Log("AddBatchVertex", {V3(p)}); }
  // Answers the fixed field: AddBatchVertex does not advance it, so a test that needs moving
  // indices must change mNextVertexIndex itself.
  int NextVertexIndex() override {
    Log("NextVertexIndex");
    return mNextVertexIndex;
  }
  void BeginFaceBatch(int n) override { Log("BeginFaceBatch", {I(n)}); }
  // Logs how many corners the face has but not which indices it uses.
  void AddBatchFace(int n, const int*) override { Log("AddBatchFace", {I(n)}); }
  void SetFacePass(bool on) override { Log("SetFacePass", {I(on)}); }
  void LookAt(double ex, double ey, double ez, double cx, double cy, double cz, double ux, double uy,
              double uz) override {
    Log("LookAt", {D(ex), D(ey), D(ez), D(cx), D(cy), D(cz), D(ux), D(uy), D(uz)});
  }
  void Frustum(double l, double r, double b, double t, double n, double f) override {
    Log("Frustum", {D(l), D(r), D(b), D(t), D(n), D(f)});
  }
  void Ortho(double l, double r, double b, double t, double n, double f) override {
    Log("Ortho", {D(l), D(r), D(b), D(t), D(n), D(f)});
  }
  void Viewport(int x, int y, int w, int h) override {
    Log("Viewport", {I(x), I(y), I(w), I(h)});
    // An empty size is logged but not remembered. After Viewport(0, 0, 600, 400), a call with
    // width 0 adds its line while GetViewport still answers 600 × 400.
    if (w > 0 && h > 0) {
      mViewport[0] = x;
      mViewport[1] = y;
      mViewport[2] = w;
      mViewport[3] = h;
    }
  }
  void EnableLighting(bool on) override { Log("EnableLighting", {I(on)}); }
  void SetLightModel(const float a[4], float local, float two) override {
    Log("SetLightModel", {V4(a), D(local), D(two)});
  }
  void SetLight(int light, const float* a, const float* d, const float* s, const float* p,
                const float* spot) override {
    // V4 writes "null" for a missing array, so parameters the caller leaves out show up in the
    // line instead of crashing it.
    Log("SetLight", {I(light), V4(a), V4(d), V4(s), V4(p), V4(spot)});
  }
  void GetViewport(int& x, int& y, int& w, int& h) override {
    Log("GetViewport");
    x = mViewport[0];
    y = mViewport[1];
    w = mViewport[2];
    h = mViewport[3];
  }
  void SetRenderMode(int mode) override { Log("SetRenderMode", {I(mode)}); }
  void SetClearColor(const float c[3]) override { Log("SetClearColor", {V3(c)}); }
  void MultMatrix(const double m[16]) override {
    std::string text;
    // Joins the 16 numbers with commas into a single argument, in the order they are stored. The
    // comma goes before every number but the first, so there is none at the end.
    for (int i = 0; i < 16; ++i) text += (i ? "," : "") + D(m[i]);
    Log("MultMatrix", {text});
  }
  void MatrixMode(int code) override { Log("MatrixMode", {I(code)}); }
  void GetMatrix(double out[16]) override {
    Log("GetMatrix");
    for (int i = 0; i < 16; ++i) out[i] = mMatrix[i];
  }
  void SetShadeModel(int mode) override { Log("SetShadeModel", {I(mode)}); }
  void EnableTexture(bool on) override { Log("EnableTexture", {I(on)}); }
  void DrawTriangle(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                    const float* n2) override {
    Log("DrawTriangle", {V3(p0), V3(n0), V3(p1), V3(n1), V3(p2), V3(n2)});
  }
  void DrawTexturedTriangle(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                            const float* t1, const float* p2, const float* n2, const float* t2) override {
    // Positions and normals are read as three floats each and texture coordinates as two, matching
    // the order of the parameters.
    Log("DrawTexturedTriangle", {V3(p0), V3(n0), V2(t0), V3(p1), V3(n1), V2(t1), V3(p2), V3(n2), V2(t2)});
  }
  void PushMatrix() override { Log("PushMatrix"); }
  void PopMatrix() override { Log("PopMatrix"); }
  void LoadIdentity() override { Log("LoadIdentity"); }
  void DrawTonePolygon(int count, const double*, const double*, bool textured, const float*, const float c[4],
                       const double*, CvMShader* material, const int*) override {
    // Leaves out the polygon's points and the other arrays, so tests can check the count,
    // texturing, colour and material but not the geometry.
    Log("DrawTonePolygon", {I(count), I(textured), V4(c), P(material)});
  }
  void ReservedOp(int) override { Log("ReservedOp"); }
  void BeginObjectDraw(CvQImpHost*) override { Log("BeginObjectDraw"); }
  void LightingOn() override { Log("LightingOn"); }
  void LightingOff() override { Log("LightingOff"); }
  void DrawQuad(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                const float* n2, const float* p3, const float* n3) override {
    Log("DrawQuad", {V3(p0), V3(n0), V3(p1), V3(n1), V3(p2), V3(n2), V3(p3), V3(n3)});
  }
  void DrawTexturedQuad(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                        const float* t1, const float* p2, const float* n2, const float* t2, const float* p3,
                        const float* n3, const float* t3) override {
    Log("DrawTexturedQuad", {V3(p0), V3(n0), V2(t0), V3(p1), V3(n1), V2(t1), V3(p2), V3(n2), V2(t2), V3(p3),
                             V3(n3), V2(t3)});
  }
  // The points are doubles, three per corner, so V3, which takes floats, can't format them. Three
  // corners in opaque red give a line such as "DrawColouredFan(3 1,0,0,1 0,0,0 1,0,0 0,1,0
  // untextured)".
  void DrawColouredFan(int count, const double* points, const float* texCoords, const float c[4]) override {
    std::vector<std::string> args = {I(count), V4(c)};
    for (int i = 0; i < count; ++i) {
      args.push_back(D(points[3 * i]) + "," + D(points[3 * i + 1]) + "," + D(points[3 * i + 2]));
    }
    // Records only whether texture coordinates were passed, not their values.
    args.push_back(texCoords ? "tex" : "untextured");
    Log("DrawColouredFan", args);
  }
  void SetFlatMaterial(const float c[4], const float specular[4], const float emission[4]) override {
    Log("SetFlatMaterial", {V4(c), V4(specular), V4(emission)});
  }
  void LoadTexture(int w, int h, const void* pixels, bool smooth, bool fit) override {
    Log("LoadTexture", {I(w), I(h), P(pixels), I(smooth), I(fit)});
  }
  void LineWidth(float w) override { Log("LineWidth", {D(w)}); }
  void SetColor(float r, float g, float b) override { Log("SetColor", {D(r), D(g), D(b)}); }
  void DrawTrianglePlain(const float* p0, const float* p1, const float* p2) override {
    Log("DrawTrianglePlain", {V3(p0), V3(p1), V3(p2)});
  }
  void DrawQuadPlain(const float* p0, const float* p1, const float* p2, const float* p3) override {
    Log("DrawQuadPlain", {V3(p0), V3(p1), V3(p2), V3(p3)});
  }
  void DrawLine(const float* a, const float* b) override { Log("DrawLine", {V3(a), V3(b)}); }
  void DrawLineStrip(int count, const float* points) override {
    std::vector<std::string> args{I(count)};
    // Steps three floats per point. With a count of 0 the array is never read and the line is
    // "DrawLineStrip(0)".
    for (int i = 0; i < count; ++i) args.push_back(V3(points + 3 * i));
    Log("DrawLineStrip", args);
  }
  void PointSize(float s) override { Log("PointSize", {D(s)}); }
  void DrawPoint(float x, float y, float z) override { Log("DrawPoint", {D(x), D(y), D(z)}); }
  // Succeeds for every segment and puts the projected point at (0, 0). The other output vector is
  // not written, so callers see whatever it held before.
  bool ProjectSegment(const CvMatrix&, const CvVec3&, const CvVec3&, const CvVec3&, double out[2], CvVec3&,
                      CvQImpHost&) override {
    Log("ProjectSegment");
    out[0] = out[1] = 0.0;
    return true;
  }
  void SetToneLighting(float intensity, float ambient) override {
    Log("SetToneLighting", {D(intensity), D(ambient)});
  }
  void EndViewTransform() override { Log("EndViewTransform"); }
  bool IsObjectCached() override {
    Log("IsObjectCached");
    return mObjectCached;
  }

  // Number formatting shared with tests that build expected lines.
  static std::string D(double v) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 1.0 becomes "1" and the float 0.1f
    // becomes "0.1". Values that differ only beyond the sixth digit look alike in the log, and
    // 1234567 becomes "1.23457e+06". The longest such text fits well within 32 characters.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  // Also used for bools, which convert to int and appear as 1 or 0.
  static std::string I(int v) { return std::to_string(v); }
  static std::string P(const void* p) { return p ? "ptr" : "null"; }
  // V2, V3 and V4 read exactly as many floats as their names say and put commas without spaces
  // between them, which keeps a vector together as one argument.
  static std::string V2(const float* v) { return v ? D(v[0]) + "," + D(v[1]) : "null"; }
  static std::string V3(const float* v) { return v ? D(v[0]) + "," + D(v[1]) + "," + D(v[2]) : "null"; }
  static std::string V4(const float* v) {
    return v ? D(v[0]) + "," + D(v[1]) + "," + D(v[2]) + "," + D(v[3]) : "null";
  }

 private:
  // Called without arguments it still writes the brackets, as in "PushMatrix()".
  void Log(const char* name, const std::vector<std::string>& args = {}) {
    std::string line = name;
    line += "(";
    // Spaces separate the arguments while commas stay inside vectors, so a line splits cleanly:
    // "SetColor(1 0 0)" has three arguments, "DrawPoint(1 0 0)" likewise, but "DrawLine(0,0,0
    // 1,0,0)" has two.
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    line += ")";
    mCalls.push_back(line);
  }
};
