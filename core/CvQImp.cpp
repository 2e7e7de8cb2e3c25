/*
 * Supplies the default behaviour of a renderer, so that a back end overrides only the operations
 * it supports. Most defaults are empty or return a fixed answer, while a few are written in terms
 * of other virtual operations and so work in a derived renderer as soon as it overrides those.
 * SetMaterial breaks a material down into colour and texture calls, DrawTriangles splits an array
 * into single triangles, and the colour helpers end in SetColor. DrawTonePolygon instead hands
 * over to a routine kept in one pointer that all renderers share.
 */
#include "core/CvQImp.h"

#include "core/CvGlobals.h"
#include "core/CvMShader.h"

namespace {

// Null until a routine is registered; a later registration replaces the earlier one for every
// renderer, and registering null turns tone polygons off again.
CvTonePolygonRoutine gTonePolygonRoutine = nullptr;

}  // namespace

void CvSetTonePolygonRoutine(CvTonePolygonRoutine routine) { gTonePolygonRoutine = routine; }

CvTonePolygonRoutine CvGetTonePolygonRoutine() { return gTonePolygonRoutine; }

CvQImp::~CvQImp() = default;

int CvQImp::GetKind() { return -1; }
void CvQImp::SetCullMode(int) {}

// `material` must not be null, since it is read at once; `previous` may be null, which forces the
// upload of a textured material. The order is fixed here: colours first, then the texture, so the
// colours must be final before SetMaterialColours is called.
void CvQImp::SetMaterial(CvMShader* material, CvMShader* previous, bool textured, bool) {
  float ambient[4], diffuse[4], specular[4], shininess, emission[4];
  material->ToGlMaterial(ambient, diffuse, specular, &shininess, emission);
  // Pixel buffers are compared by address, not by content, so a material sharing the previous
  // one's pixels skips the upload. With no `previous` the upload happens even in texture mode 0;
  // with one, mode 0 never uploads.
  const bool upload =
      textured && (!previous || (mTextureMode != 0 && previous->mTexture.mPixels != material->mTexture.mPixels));
  const bool plain = material->mTexKind == 0;
  if (upload && plain) {
    // A plain texture shows its own colours: white light on it.
    diffuse[0] = diffuse[1] = diffuse[2] = 1.0f;
    // Only r, g and b are whitened. The alpha from ToGlMaterial stays, so a see-through textured
    // material with a diffuse alpha of 0.5 still reaches SetMaterialColours with 0.5.
    specular[0] = specular[1] = specular[2] = 1.0f;
  }
  SetMaterialColours(ambient, diffuse, specular, shininess, emission);
  if (upload) {
    const CvImage& texture = material->mTexture;
    if (plain) LoadTexture(texture.mWidth, texture.mHeight, texture.mPixels, mTextureMode == 2, KeepsTextureColours());
    else
      LoadSphereMapTexture(texture.mWidth, texture.mHeight, texture.mPixels);
  }
  // `upload` is false whenever `textured` is, so a call never both loads a texture and switches
  // texturing off.
  if (!textured) EnableTexture(false);
}

void CvQImp::SetMaterialColours(const float*, const float*, const float*, float, const float*) {}
// Reports success although no context is made, so a renderer that needs one must override this.
bool CvQImp::CreateContext(CvQImpHost&, const CvRect&, CvGLWindowSurface*) { return true; }
void CvQImp::MakeCurrent(CvQImpHost&, CvGLWindowSurface*, bool) {}
// The outputs are left untouched, as in GetViewport and GetMatrix below; a caller that may meet
// this default has to set them beforehand.
void CvQImp::GetMaxViewport(int&, int&) {}
void CvQImp::SetPolygonOffset(bool) {}
void CvQImp::RenderFrame(CvViewScene*, CvQImpHost&) {}
void CvQImp::DrawTestQuads(int) {}
bool CvQImp::KeepsFaceQueue() { return false; }
void CvQImp::ReleaseViewState() {}
bool CvQImp::UsesIndexedVertices() { return false; }
void CvQImp::BeginVertexBatch(int) {}
void CvQImp::AddBatchVertex(const float*, const float*, const float*) {}
int CvQImp::NextVertexIndex() { return 0; }
void CvQImp::BeginFaceBatch(int) {}
void CvQImp::AddBatchFace(int, const int*) {}
void CvQImp::SetFacePass(bool) {}
void CvQImp::LookAt(double, double, double, double, double, double, double, double, double) {}
void CvQImp::Frustum(double, double, double, double, double, double) {}
void CvQImp::Ortho(double, double, double, double, double, double) {}
void CvQImp::Viewport(int, int, int, int) {}
void CvQImp::EnableLighting(bool) {}
void CvQImp::SetLightModel(const float*, float, float) {}
void CvQImp::SetLight(int, const float*, const float*, const float*, const float*, const float*) {}
void CvQImp::GetViewport(int&, int&, int&, int&) {}
void CvQImp::SetRenderMode(int) {}
void CvQImp::SetClearColor(const float*) {}
void CvQImp::MultMatrix(const double*) {}
void CvQImp::MatrixMode(int) {}
void CvQImp::GetMatrix(double*) {}
void CvQImp::SetShadeModel(int) {}
void CvQImp::EnableTexture(bool) {}
void CvQImp::DrawTriangle(const float*, const float*, const float*, const float*, const float*, const float*) {}
// Both pointers advance nine floats per triangle, three corners of three, so with a count of 2 the
// second triangle reads floats 9 to 17 of each array. A count of 0 or less draws nothing.
void CvQImp::DrawTriangles(int count, const float* points, const float* normals) {
  for (int i = 0; i < count; ++i, points += 9, normals += 9) {
    DrawTriangle(points, normals, points + 3, normals + 3, points + 6, normals + 6);
  }
}
void CvQImp::DrawTexturedTriangle(const float*, const float*, const float*, const float*, const float*,
                                  const float*, const float*, const float*, const float*) {}
void CvQImp::PushMatrix() {}
void CvQImp::PopMatrix() {}
void CvQImp::LoadIdentity() {}

void CvQImp::DrawTonePolygon(int count, const double* points, const double* normals, bool textured,
                             const float* texCoords, const float colour[4], const double lightDir[3],
                             CvMShader* material, const int* vertexNumbers) {
  // Without a registered routine the polygon is silently left out. Passing *this lets the routine
  // draw through the operations of the actual derived renderer.
  if (gTonePolygonRoutine)
    gTonePolygonRoutine(*this, count, points, normals, textured, texCoords, colour, lightDir, material,
                        vertexNumbers);
}

void CvQImp::DrawColouredFan(int, const double*, const float*, const float*) {}
void CvQImp::SetFlatMaterial(const float*, const float*, const float*) {}
void CvQImp::LoadTexture(int, int, const void*, bool, bool) {}
void CvQImp::LoadSphereMapTexture(int, int, const void*) {}
void CvQImp::ReservedOp(int) {}
void CvQImp::BeginObjectDraw(CvQImpHost*) {}
void CvQImp::LightingOn() {}
void CvQImp::LightingOff() {}
void CvQImp::DrawQuad(const float*, const float*, const float*, const float*, const float*, const float*,
                      const float*, const float*) {}
void CvQImp::DrawTexturedQuad(const float*, const float*, const float*, const float*, const float*, const float*,
                              const float*, const float*, const float*, const float*, const float*,
                              const float*) {}
void CvQImp::LineWidth(float) {}
void CvQImp::SetColor(float, float, float) {}
// Not virtual, like SetColor3: both go through SetColor, so overriding that one operation covers
// all three ways of setting a colour.
void CvQImp::SetColorV(const float* colour) { SetColor(colour[0], colour[1], colour[2]); }
void CvQImp::SetColor3(float r, float g, float b) { SetColor(r, g, b); }
void CvQImp::DrawTrianglePlain(const float*, const float*, const float*) {}
void CvQImp::DrawQuadPlain(const float*, const float*, const float*, const float*) {}
void CvQImp::DrawLine(const float*, const float*) {}
void CvQImp::DrawLineStrip(int, const float*) {}
void CvQImp::PointSize(float) {}
void CvQImp::DrawPoint(float, float, float) {}
// Answers true without writing the two measures or the direction, so true from this default does
// not mean that the outputs hold values.
bool CvQImp::ProjectSegment(const CvMatrix&, const CvVec3&, const CvVec3&, const CvVec3&, double*, CvVec3&,
                            CvQImpHost&) {
  return true;
}
void CvQImp::SetToneLighting(float, float) {}
void CvQImp::EndViewTransform() {}
bool CvQImp::IsObjectCached() { return false; }

void CvQImp::ClearFrame() {}
void CvQImp::SetXorMode(bool) {}
void CvQImp::EnableDepthTest(bool) {}
void CvQImp::Begin2D(int, int) {}
void CvQImp::DrawPoints2D(int, const int16_t*) {}
void CvQImp::DrawLines2D(int, const int16_t*, bool) {}
void CvQImp::DrawLineLoops2D(int, int, int, int, const float*, const uint8_t*) {}
void CvQImp::DrawPixels(int, int, int, int, const uint8_t*, int, int, int, float, float) {}
void CvQImp::StoreFrame(CvStoredFrame&, int, int) {}
// False tells the caller that nothing was drawn, which fits StoreFrame above keeping nothing.
bool CvQImp::DrawStoredFrame(const CvStoredFrame&, int, int) { return false; }
bool CvQImp::ReadStoredFrame(const CvStoredFrame&, std::vector<uint8_t>&) { return false; }
void CvQImp::SwapBuffers(CvGLWindowSurface*) {}
void CvQImp::Flush() {}
void CvQImp::Finish() {}
