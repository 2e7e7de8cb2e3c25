/*
 * Wraps fixed-function OpenGL in calls that take small integer codes and act on the context bound
 * to the calling thread. Beside setting GL, they keep records in CvGlState(): matrix stack, render
 * mode, XOR drawing, 2D projection and window size. Some calls return early on these records, so
 * GL state changed past them goes unnoticed. GlFrustum and GlOrtho clear the 2D mark, after which
 * GlBegin2D sets the window projection again. Points, lines and rectangles in 2D flip y with the
 * recorded height, so GlBegin2D or GlPush2D has to run first.
 */
#include "platform/CvGLWrap.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/CvGLContext.h"

// ---------------------------------------------------------------------------
// Contexts and limits

CvGLContext* GlCreateContext(CvGLWindowSurface* surface) {
  if (!surface) return nullptr;
  CvGLContext* context = surface->CreateContext();
  if (!context) return nullptr;
  // The limits can be read only from a bound context, so it is bound at once. After a refusal it
  // is deleted here; otherwise the caller owns it.
  if (!surface->MakeCurrent(context)) {
    delete context;
    return nullptr;
  }
  CvGLContext::NoteCurrent(context);
  CvGlNoteContextLimits();
  return context;
}

void GlDeleteContext(CvGLContext* context) { delete context; }

void GlMakeCurrent(CvGLWindowSurface* surface, CvGLContext* context) {
  if (!surface) return;
  // After a refusal the old note stands. A null context that is accepted notes null, and
  // CvGlState() then gives the process-wide record.
  if (surface->MakeCurrent(context)) CvGLContext::NoteCurrent(context);
}

void GlSwapBuffers(CvGLWindowSurface* surface) {
  if (surface) surface->SwapBuffers();
}

void GlGetMaxViewport(int* width, int* height) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  *width = dims[0];
  *height = dims[1];
}

void CvGlNoteContextLimits() {
  CvGLState& state = CvGlState();
  GlGetMaxViewport(&state.mMaxViewport[0], &state.mMaxViewport[1]);
  // The viewport limits are kept per context, the texture limit once for the program. A size of 0
  // is not stored, so a later context can still supply it.
  if (!CvGlMaxTextureSizeKnown()) {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (size > 0) CvGlSetMaxTextureSize(size);
  }
}

// ---------------------------------------------------------------------------
// Frame, viewport and matrices

void GlClear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void GlClearColor(const float colour[3]) { glClearColor(colour[0], colour[1], colour[2], 1.0f); }

void GlViewport(int x, int y, int width, int height) {
  if (width > 0 && height > 0) glViewport(x, y, width, height);
}

void GlGetViewport(int* x, int* y, int* width, int* height) {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  *x = v[0];
  *y = v[1];
  *width = v[2];
  *height = v[3];
}

namespace {

GLenum StackOfCode(int code) {
  switch (code) {
    case 1: return GL_PROJECTION;
    case 2: return GL_TEXTURE;
    default: return GL_MODELVIEW;
  }
}

}  // namespace

void GlMatrixMode(int code) {
  CvGLState& state = CvGlState();
  // A code outside 0 to 2 selects the remembered stack again. With 1 remembered, GlMultMatrix
  // switches GL to the model-view stack without recording it, and GlMatrixMode(-1) then brings the
  // projection stack back.
  if (code >= 0 && code <= 2) state.mMatrixMode = code;
  glMatrixMode(StackOfCode(state.mMatrixMode));
}

void GlMultMatrix(const double m[16]) {
  glMatrixMode(GL_MODELVIEW);
  glMultMatrixd(m);
}

// Goes by the remembered stack, not by GL's own mode. With the texture stack (2) remembered, `out`
// is left as it was.
void GlGetMatrix(double out[16]) {
  switch (CvGlState().mMatrixMode) {
    case 0: glGetDoublev(GL_MODELVIEW_MATRIX, out); break;
    case 1: glGetDoublev(GL_PROJECTION_MATRIX, out); break;
    default: break;
  }
}

// glFrustum multiplies the current matrix, so the identity is loaded first. Ends on the model-view
// stack, in GL and in the record. Clearing mIn2D keeps the next GlBegin2D from returning early
// with this projection still in force.
void GlFrustum(double left, double right, double bottom, double top, double zNear, double zFar) {
  CvGLState& state = CvGlState();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(left, right, bottom, top, zNear, zFar);
  glMatrixMode(GL_MODELVIEW);
  state.mMatrixMode = 0;
  state.mIn2D = false;
}

void GlOrtho(double left, double right, double bottom, double top, double zNear, double zFar) {
  CvGLState& state = CvGlState();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(left, right, bottom, top, zNear, zFar);
  glMatrixMode(GL_MODELVIEW);
  state.mMatrixMode = 0;
  state.mIn2D = false;
}

// Replaces the model-view matrix; without the identity the new view would be multiplied onto the
// old one. The up vector must not be parallel to the line of sight.
void GlLookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
              double upX, double upY, double upZ) {
  glMatrixMode(GL_MODELVIEW);
  CvGlState().mMatrixMode = 0;
  glLoadIdentity();
  gluLookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
}

// ---------------------------------------------------------------------------
// State

void GlSetRenderMode(int mode) {
  CvGLState& state = CvGlState();
  if (mode == state.mRenderMode) {
    // Drawing code switches lighting back on between two requests for a
    // line mode; the line modes must stay unlit.
    if (mode > 2) glDisable(GL_LIGHTING);
    return;
  }
  // A mode without a case is recorded too, though it changes nothing in GL; the next known mode is
  // then applied in full.
  state.mRenderMode = mode;
  switch (mode) {
    case 0:
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      glDisable(GL_CULL_FACE);
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      glEnable(GL_LIGHT1);
      break;
    // Modes 1 and 2 set only how polygons are drawn. Lighting, culling and depth test carry over
    // from before: coming from mode 3 they are off, from mode 0 lighting and depth test are on.
    case 1:
      glPolygonMode(GL_FRONT, GL_LINE);
      glPolygonMode(GL_BACK, GL_POINT);
      break;
    case 2:
      glPolygonMode(GL_FRONT, GL_POINT);
      glPolygonMode(GL_BACK, GL_LINE);
      break;
    case 3:
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      glDisable(GL_CULL_FACE);
      glDisable(GL_LIGHTING);
      glDisable(GL_LIGHT0);
      glDisable(GL_LIGHT1);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      break;
    case 4:
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      glDisable(GL_LIGHTING);
      glEnable(GL_DEPTH_TEST);
      // Lets lines pass at the same depth as a surface already drawn, where GL's default GL_LESS
      // would drop them. The other modes do not set it back.
      glDepthFunc(GL_LEQUAL);
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glDisable(GL_BLEND);
      break;
    case 5:
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      glDisable(GL_CULL_FACE);
      glDisable(GL_LIGHTING);
      glDisable(GL_LIGHT0);
      glDisable(GL_LIGHT1);
      glEnable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      break;
    default:
      break;
  }
}

// Culling is not recorded, so asking GlSetRenderMode for the mode already set does not undo what
// is chosen here.
void GlSetCullMode(int mode) {
  switch (mode) {
    case 0: glDisable(GL_CULL_FACE); break;
    case 1:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    case 2:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    default: break;
  }
}

void GlSetShadeModel(int mode) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // Brings normals back to unit length after the model-view transform, so that a scaling matrix
  // does not change the brightness.
  glEnable(GL_NORMALIZE);
  if (mode == 0) glShadeModel(GL_FLAT);
  else if (mode == 1) glShadeModel(GL_SMOOTH);
}

// Switching off also ends the depth test, and switching on does not restore it; GlEnableDepthTest
// does.
void GlEnableLighting(bool on) {
  if (on) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
  } else {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
  }
}

void GlSetLight(int light, const float* ambient, const float* diffuse, const float* specular,
                const float* position, const float* spotDirection) {
  const GLenum id = light == 0 ? GL_LIGHT0 : GL_LIGHT1;
  if (ambient) glLightfv(id, GL_AMBIENT, ambient);
  if (diffuse) glLightfv(id, GL_DIFFUSE, diffuse);
  if (specular) glLightfv(id, GL_SPECULAR, specular);
  // GL transforms position and spot direction by the model-view matrix in force at this moment.
  // Set after GlLookAt, a light stays fixed in the scene; set under the identity, it moves with
  // the eye.
  if (position) glLightfv(id, GL_POSITION, position);
  if (spotDirection) glLightfv(id, GL_SPOT_DIRECTION, spotDirection);
}

void GlSetLightModel(const float ambient[4], float localViewer, float twoSide) {
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, localViewer);
  glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, twoSide);
}

void GlSetMaterial(int face, const float ambient[4], const float diffuse[4], const float specular[4],
                   float shininess, const float emission[4]) {
  GLenum id;
  switch (face) {
    case 0: id = GL_FRONT; break;
    case 1: id = GL_BACK; break;
    case 2: id = GL_FRONT_AND_BACK; break;
    default: id = static_cast<GLenum>(face); break;
  }
  glMaterialfv(id, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(id, GL_SPECULAR, specular);
  glMaterialf(id, GL_SHININESS, shininess);
  glMaterialfv(id, GL_EMISSION, emission);
  // Transparent materials are drawn last, far to near, over what is there.
  if (diffuse[3] < 1.0f) {
    // With alpha 0.25 a pixel becomes 0.25 of the new colour plus 0.75 of the old. Blending stays
    // on afterwards, but an alpha of 1 gives 1 and 0, so an opaque material still covers.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
}

void GlSetXorMode(bool on) {
  CvGLState& state = CvGlState();
  if (on) {
    // White flips the colour bits under XOR, so drawing the same shape twice restores the picture:
    // 0x30 becomes 0xCF, then 0x30 again. It is set even when the mode is already on, since
    // drawing may have changed the colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (state.mXorOn) return;
    // Keeps XOR shapes out of the depth buffer, where a second drawing could not undo them.
    glDepthMask(GL_FALSE);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
    state.mXorOn = true;
  } else {
    if (!state.mXorOn) return;
    glDepthMask(GL_TRUE);
    glDisable(GL_COLOR_LOGIC_OP);
    state.mXorOn = false;
  }
}

// GL refuses widths of 0 or less; those and fractions below 1 become 1.
void GlLineWidth(float width) { glLineWidth(width < 1.0f ? 1.0f : width); }

void GlPointSize(float size) { glPointSize(size); }

void GlColor(float r, float g, float b) { glColor3f(r, g, b); }

void GlColorV(const float colour[3]) { glColor3f(colour[0], colour[1], colour[2]); }

void GlEnableTexture(bool on) {
  if (on) glEnable(GL_TEXTURE_2D);
  else glDisable(GL_TEXTURE_2D);
}

void GlEnableDepthTest(bool on) {
  if (on) glEnable(GL_DEPTH_TEST);
  else glDisable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------
// Primitives

void GlBeginPoints() { glBegin(GL_POINTS); }
void GlBeginLines() { glBegin(GL_LINES); }
void GlBeginQuads() { glBegin(GL_QUADS); }
// Ends what GlBeginPoints, GlBeginLines or GlBeginQuads opened. The GlDraw calls open a glBegin of
// their own and must not stand in between.
void GlEnd() { glEnd(); }

void GlDrawPoint(float x, float y, float z) {
  glBegin(GL_POINTS);
  glVertex3f(x, y, z);
  glEnd();
}

void GlDrawLine(const float a[3], const float b[3]) {
  glBegin(GL_LINES);
  glVertex3fv(a);
  glVertex3fv(b);
  glEnd();
}

void GlDrawLineStrip(int count, const float* points) {
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < count; ++i) glVertex3fv(points + 3 * i);
  glEnd();
}

// The colours blend along the line under smooth shading; under flat shading GL uses the second
// end's colour throughout.
void GlDrawLineColored(const float a[3], const float b[3], float r1, float g1, float b1, float r2, float g2,
                       float b2) {
  glBegin(GL_LINES);
  glColor3f(r1, g1, b1);
  glVertex3fv(a);
  glColor3f(r2, g2, b2);
  glVertex3fv(b);
  glEnd();
}

void GlDrawTriangleN(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                     const float* n2) {
  glBegin(GL_TRIANGLES);
  // GL attaches the current normal to a vertex as it is issued, so the normal has to come first.
  glNormal3fv(n0);
  glVertex3fv(p0);
  glNormal3fv(n1);
  glVertex3fv(p1);
  glNormal3fv(n2);
  glVertex3fv(p2);
  glEnd();
}

void GlDrawTriangleNT(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                      const float* t1, const float* p2, const float* n2, const float* t2) {
  glBegin(GL_TRIANGLES);
  glNormal3fv(n0);
  glTexCoord2fv(t0);
  glVertex3fv(p0);
  glNormal3fv(n1);
  glTexCoord2fv(t1);
  glVertex3fv(p1);
  glNormal3fv(n2);
  glTexCoord2fv(t2);
  glVertex3fv(p2);
  glEnd();
}

// Issues vertices without glBegin, so it belongs between GlBeginQuads and GlEnd. A null normal or
// texture coordinate keeps the one before: with only n0 given, the four corners share it.
void GlQuadVertices(const float* p0, const float* n0, const float* t0, const float* p1, const float* n1,
                    const float* t1, const float* p2, const float* n2, const float* t2, const float* p3,
                    const float* n3, const float* t3) {
  const float* p[4] = {p0, p1, p2, p3};
  const float* n[4] = {n0, n1, n2, n3};
  const float* t[4] = {t0, t1, t2, t3};
  for (int i = 0; i < 4; ++i) {
    if (n[i]) glNormal3fv(n[i]);
    if (t[i]) glTexCoord2fv(t[i]);
    glVertex3fv(p[i]);
  }
}

void GlDrawPoint2D(int16_t x, int16_t y) {
  glBegin(GL_POINTS);
  // 2D callers count y from the top, GL from the bottom: at height 600, y 10 becomes 590.
  glVertex2s(x, static_cast<GLshort>(CvGlState().mWindowHeight - y));
  glEnd();
}

// Flips y in the caller's own arrays. Passing the same arrays again would turn 590 back into 10,
// so they must be filled anew for each call.
void GlDrawLine2D(int16_t a[2], int16_t b[2]) {
  const int16_t height = CvGlState().mWindowHeight;
  a[1] = static_cast<int16_t>(height - a[1]);
  b[1] = static_cast<int16_t>(height - b[1]);
  glBegin(GL_LINES);
  glVertex2s(a[0], a[1]);
  glVertex2s(b[0], b[1]);
  glEnd();
}

// Corners go round the outline; (i + 1) % 4 joins the last to the first. They are flipped in place
// as in GlDrawLine2D, so the four must be separate arrays.
void GlDrawRect2D(int16_t a[2], int16_t b[2], int16_t c[2], int16_t d[2]) {
  const int16_t height = CvGlState().mWindowHeight;
  int16_t* corners[4] = {a, b, c, d};
  for (int16_t* corner : corners) corner[1] = static_cast<int16_t>(height - corner[1]);
  glBegin(GL_LINES);
  for (int i = 0; i < 4; ++i) {
    glVertex2s(corners[i][0], corners[i][1]);
    glVertex2s(corners[(i + 1) % 4][0], corners[(i + 1) % 4][1]);
  }
  glEnd();
}

// `count` is the number of values, not of points: 5 values give 2 points and the last is ignored.
// No y flip is made, and the caller opens glBegin.
void GlVertices2D(int count, const int16_t* values) {
  for (int i = 0; i + 1 < count; i += 2) glVertex2s(values[i], values[i + 1]);
}

void GlBegin2D(int width, int height) {
  CvGLState& state = CvGlState();
  // While the mark is set, even a new window size is not taken; GlFrustum or GlOrtho clears it.
  if (state.mIn2D || width == 0 || height == 0) return;
  state.mIn2D = true;
  state.mWindowWidth = static_cast<int16_t>(width);
  state.mWindowHeight = static_cast<int16_t>(height);
  if (width > 0 && height > 0) glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Widens the 2D area to both sides of the window's corner, so that negative positions are not
// clipped. Projection and viewport have the same size and are centred on the corner, so a unit
// stays one pixel: with a limit of 16384 the viewport starts at -8192, and x = -5 lands on pixel
// -5.
void GlPush2D() {
  CvGLState& state = CvGlState();
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  state.mWindowWidth = static_cast<int16_t>(viewport[2]);
  state.mWindowHeight = static_cast<int16_t>(viewport[3]);
  // Returns before the mark is set, so the matching GlPop2D leaves the matrix stacks alone.
  if (state.mWindowWidth == 0 || state.mWindowHeight == 0) return;
  state.mPushed2D = true;
  const double w = state.mMaxViewport[0];
  const double h = state.mMaxViewport[1];
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(-w / 2, w / 2, -h / 2, h / 2);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const int halfW = state.mMaxViewport[0] / 2;
  const int halfH = state.mMaxViewport[1] / 2;
  if (2 * halfW > 0 && 2 * halfH > 0) glViewport(-halfW, -halfH, 2 * halfW, 2 * halfH);
}

// Pairs do not nest, as there is one mark and one recorded size. The viewport comes back with its
// corner at 0, 0.
void GlPop2D() {
  CvGLState& state = CvGlState();
  if (!state.mPushed2D) return;
  state.mPushed2D = false;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  if (state.mWindowWidth > 0 && state.mWindowHeight > 0) glViewport(0, 0, state.mWindowWidth, state.mWindowHeight);
}

void GlDrawPixels(int format, int16_t x, int16_t y, int16_t width, int16_t height, const void* pixels) {
  glDisable(GL_DEPTH_TEST);
  // GL drops the whole image when its raster position is clipped, so a negative corner needs the
  // wider area of GlPush2D. Other positions go through the caller's matrices.
  const bool pushed = x < 0 || y < 0;
  if (pushed) GlPush2D();
  glRasterPos2s(x, y);
  // GlLoadTexture can leave scales and colour mapping behind, which would change the colours of
  // this image.
  glPixelTransferf(GL_RED_SCALE, 1.0f);
  glPixelTransferf(GL_GREEN_SCALE, 1.0f);
  glPixelTransferf(GL_BLUE_SCALE, 1.0f);
  glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  glDisable(GL_TEXTURE_2D);
  const GLenum glFormat = format == 5 ? GL_RGB : format == 6 ? GL_RGBA : GL_COLOR_INDEX;
  glDrawPixels(width, height, glFormat, GL_UNSIGNED_BYTE, pixels);
  if (pushed) GlPop2D();
  glEnable(GL_DEPTH_TEST);
}

void GlPixelZoom(float x, float y) { glPixelZoom(x, y); }

// ---------------------------------------------------------------------------
// Textures

void GlLoadTexture(int width, int height, int components, int format, int type, const void* pixels, int wrapS,
                   int wrapT, int magFilter, int minFilter, int envMode, bool keepColour) {
  const GLenum glFormat = CvGlFormatFromCode(format);
  const GLenum glType = CvGlTypeFromCode(type);
  // The colour scale is 1/255, so a float component of 255 becomes 1.0. These settings outlast the
  // call; with keepColour, those already in force apply.
  if (!keepColour && (glFormat == GL_RGB || glFormat == GL_RGBA)) {
    glPixelTransferf(GL_RED_SCALE, 0.003921569f);
    glPixelTransferf(GL_GREEN_SCALE, 0.003921569f);
    glPixelTransferf(GL_BLUE_SCALE, 0.003921569f);
    glPixelTransferf(GL_ALPHA_SCALE, 0.00390625f);
    glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, glFormat, glType, pixels);
  auto wrap = [](GLenum which, int code) {
    if (code == 0) glTexParameteri(GL_TEXTURE_2D, which, GL_CLAMP);
    else if (code == 1) glTexParameteri(GL_TEXTURE_2D, which, GL_REPEAT);
  };
  wrap(GL_TEXTURE_WRAP_S, wrapS);
  wrap(GL_TEXTURE_WRAP_T, wrapT);
  if (magFilter == 0) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  else if (magFilter == 1) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Indexed by the filter code. Codes 2 to 5 read smaller mipmap levels too, while the upload
  // above fills level 0.
  static const GLenum kMinFilters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST,
                                       GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_NEAREST,
                                       GL_LINEAR_MIPMAP_LINEAR};
  if (minFilter >= 0 && minFilter <= 5)
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(kMinFilters[minFilter]));
  static const GLenum kEnvModes[] = {GL_MODULATE, GL_DECAL, GL_BLEND};
  if (envMode >= 0 && envMode <= 2)
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(kEnvModes[envMode]));
  // Generated coordinates, as GlLoadSphereMapTexture leaves them on, would override those given
  // with the vertices.
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_2D);
}

void GlLoadSphereMapTexture(int width, int height, int components, int format, int type, const void* pixels) {
  // Rows are read without padding: 3 RGB pixels take 9 bytes, where GL's default alignment of 4
  // would step 12.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Builds the smaller levels as well, which the GL_LINEAR_MIPMAP_LINEAR filter below needs.
  gluBuild2DMipmaps(GL_TEXTURE_2D, components, width, height, CvGlFormatFromCode(format), CvGlTypeFromCode(type),
                    pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  // S and T now come from the normal and the direction to the eye, so texture coordinates passed
  // with vertices have no effect until GlLoadTexture switches this off.
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
}
