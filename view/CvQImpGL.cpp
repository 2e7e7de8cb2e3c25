/*
 * Carries out a view's drawing operations through fixed-function OpenGL. Many methods hand their
 * arguments straight to a Gl wrapper or a gl call, so they act on whichever context is current;
 * CreateContext and MakeCurrent have to come first. The longer ones render a picture in tiles,
 * measure a segment in screen space, or keep a finished frame in a texture and draw or read it
 * back. GL state is shared by all of them, which is why several methods put back what they changed
 * before returning.
 */
#include "view/CvQImpGL.h"

#include <GL/gl.h>

#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMObject.h"
#include "core/CvMShader.h"
#include "core/CvMUtils.h"
#include "platform/CvGLContext.h"
#include "platform/CvGLWrap.h"

int CvQImpGL::GetKind() { return 0; }

void CvQImpGL::SetCullMode(int mode) { GlSetCullMode(mode); }

void CvQImpGL::SetMaterialColours(const float ambient[4], const float diffuse[4], const float specular[4],
                                  float shininess, const float emission[4]) {
  // The colour-tracked specular colour may have been left non-white by
  // colour-material drawing; reset it before the material takes over.
  glEnable(GL_COLOR_MATERIAL);
  // While colour tracking is on, the glColor3f call below writes white into the specular material
  // of both faces.
  glColorMaterial(GL_FRONT_AND_BACK, GL_SPECULAR);
  glColor3f(1.0f, 1.0f, 1.0f);
  // Tracking has to be off before GlSetMaterial runs, otherwise later glColor calls would keep
  // overwriting the specular colour set there.
  glDisable(GL_COLOR_MATERIAL);
  GlSetMaterial(2, ambient, diffuse, specular, shininess, emission);
}

// Gives the view a new context, for the window surface or off screen as DrawsToWindow() decides.
// The result is read back from the view, so both branches report failure the same way.
bool CvQImpGL::CreateContext(CvQImpHost& view, const CvRect& viewRect, CvGLWindowSurface* surface) {
  // Dropping the old pointer first keeps an earlier context from passing for a new one in the
  // check at the end.
  view.SetGLContext(nullptr);
  if (DrawsToWindow()) view.SetGLContext(GlCreateContext(surface));
  else view.CreateOffscreenContext(viewRect);
  return view.GetGLContext() != nullptr;
}

// The kind of context decides the path, not DrawsToWindow() alone: an off-screen context is
// switched through its own methods even when drawing normally goes to a window. With a window,
// makeCurrent false passes a null context to release the surface.
void CvQImpGL::MakeCurrent(CvQImpHost& view, CvGLWindowSurface* surface, bool makeCurrent) {
  CvGLContext* context = view.GetGLContext();
  // The null test comes first, so a view without a context counts as not off-screen and is not
  // dereferenced.
  const bool offscreen = context && context->IsOffscreen();
  if (DrawsToWindow() && !offscreen) {
    GlMakeCurrent(surface, makeCurrent ? context : nullptr);
    return;
  }
  // Off-screen drawing without an off-screen context means the view was
  // used after its context failed: its owner must not draw with it.
  CV_ASSERT(offscreen);
  if (makeCurrent) context->MakeCurrent();
  else context->ReleaseCurrent();
}

void CvQImpGL::GetMaxViewport(int& width, int& height) { GlGetMaxViewport(&width, &height); }

// While on, filled polygons are pushed slightly deeper, so lines drawn at the same depth show on
// top of them. Only fills are offset; lines and points keep their depth.
void CvQImpGL::SetPolygonOffset(bool on) {
  if (on) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
}

// Without a tile bitmap the scene is drawn once. With one, count × count tiles are drawn one after
// the other, each over its own part of the background, and copied into their place in the bitmap.
void CvQImpGL::RenderFrame(CvViewScene* scene, CvQImpHost& view) {
  if (!view.HasTileBitmap()) {
    view.DrawScene(scene, 0, 0, 0, true);
    return;
  }
  const CvRect tile = view.GetTileRect();
  const CvRect bitmap = view.GetTileBitmapRect();
  const int tileW = tile.Width();
  const int tileH = tile.Height();
  const int count = view.GetTileCount();
  const int scale = view.GetRenderScale();
  for (int column = 0; column < count; ++column) {
    for (int row = 0; row < count; ++row) {
      // Rows count from the bottom; the bitmap's y grows downwards.
      view.Invalidate();
      view.DrawScene(scene, 0, 0, 0, false);
      // Leaving here or after the second DrawScene abandons the remaining tiles and also skips the
      // closing redraw; tiles already copied stay in the bitmap.
      if (CvPending()) return;
      view.PlaceBackgroundPicture(scene);
      // The background pass starts from a known state: 2D coordinates of one tile, no XOR and
      // one-pixel lines, whatever the scene drawing left behind.
      GlBegin2D(tileW, tileH);
      GlSetRenderMode(3);
      GlSetXorMode(false);
      GlLineWidth(1.0f);
      GlClear();
      view.Invalidate();
      const int dx = column * tileW;
      // Turns the row around for a y that grows downwards. With 2 × 2 tiles 600 high, row 0 gets
      // dy = (2 - 1 - 0) * 600 = 600, the lower half, and row 1 gets 0.
      const int dy = (count - 1 - row) * tileH;
      const CvRect moved{tile.left + dx, tile.top + dy, tile.right + dx, tile.bottom + dy};
      CvRect target = moved;
      // Tiles are drawn scale times larger than they land in the bitmap; a scale of 0 means no
      // reduction. At scale 2, a moved tile from 800 to 1600 lands at 400 to 800. The background
      // below still gets the unreduced rectangle.
      if (scale) {
        target.left /= scale;
        target.top /= scale;
        target.right /= scale;
        target.bottom /= scale;
      }
      view.DrawBackgroundPicture(moved, scene);
      glFinish();
      view.UpdateViewport(bitmap, true);
      view.DrawScene(scene, column, row, tileW, true);
      if (CvPending()) return;
      // Waits until the tile is completely drawn before it is copied.
      glFinish();
      // The last column and row reach past the bitmap (tiles are rounded
      // up): cut the source by the same share instead of squeezing the
      // whole tile into what is left.
      CvRect source = tile;
      // Converts bitmap pixels back to tile pixels. With scale 2, a bitmap 1000 wide and a target
      // from 800 to 1200, 200 pixels are too many: a source of 0 to 800 shrinks by 400 to 0 to
      // 400, and the target ends at 1000. The ratio stays 2 to 1.
      const int factor = scale ? scale : 1;
      if (target.right > bitmap.right) {
        source.right -= (target.right - bitmap.right) * factor;
        target.right = bitmap.right;
      }
      if (target.bottom > bitmap.bottom) {
        source.bottom -= (target.bottom - bitmap.bottom) * factor;
        target.bottom = bitmap.bottom;
      }
      // A tile that lies wholly beyond the bitmap has a width or height of 0 or less after the cut
      // and is not copied.
      if (target.Width() > 0 && target.Height() > 0 && source.Width() > 0 && source.Height() > 0)
        view.CopyTileToBitmap(source, target);
    }
  }
  // The last tile's column and row were the latest arguments used, so the scene is run once more
  // with the untiled ones.
  view.Invalidate();
  view.DrawScene(scene, 0, 0, 0, false);
}

// Draws two triangles, not quads: a red one in the plane z = 0 and a blue one in the plane x = 0.
// They cut through each other along the y axis from -50 to 0, so the depth order is visible.
// Lighting stays off and shading flat afterwards.
void CvQImpGL::DrawTestQuads(int) {
  glShadeModel(GL_FLAT);
  glDisable(GL_LIGHTING);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glBegin(GL_TRIANGLES);
  glColor3f(1.0f, 0.1f, 0.1f);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex3f(50.0f, 50.0f, 0.0f);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex3f(50.0f, -50.0f, 0.0f);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex3f(-50.0f, -50.0f, 0.0f);
  glColor3f(0.1f, 0.1f, 1.0f);
  glNormal3f(1.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 50.0f, 50.0f);
  glNormal3f(1.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, -50.0f, 50.0f);
  glNormal3f(1.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, -50.0f, -50.0f);
  glEnd();
  glDisable(GL_COLOR_MATERIAL);
}

void CvQImpGL::LookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
                      double upX, double upY, double upZ) {
  GlLookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
}

void CvQImpGL::Frustum(double left, double right, double bottom, double top, double zNear, double zFar) {
  GlFrustum(left, right, bottom, top, zNear, zFar);
}

void CvQImpGL::Ortho(double left, double right, double bottom, double top, double zNear, double zFar) {
  GlOrtho(left, right, bottom, top, zNear, zFar);
}

void CvQImpGL::Viewport(int x, int y, int width, int height) { GlViewport(x, y, width, height); }
void CvQImpGL::EnableLighting(bool on) { GlEnableLighting(on); }
void CvQImpGL::SetLightModel(const float ambient[4], float localViewer, float twoSide) {
  GlSetLightModel(ambient, localViewer, twoSide);
}
void CvQImpGL::SetLight(int light, const float* ambient, const float* diffuse, const float* specular,
                        const float* position, const float* spotDirection) {
  GlSetLight(light, ambient, diffuse, specular, position, spotDirection);
}
void CvQImpGL::GetViewport(int& x, int& y, int& width, int& height) { GlGetViewport(&x, &y, &width, &height); }
void CvQImpGL::SetRenderMode(int mode) { GlSetRenderMode(mode); }
void CvQImpGL::SetClearColor(const float colour[3]) { GlClearColor(colour); }
void CvQImpGL::MultMatrix(const double m[16]) { GlMultMatrix(m); }
void CvQImpGL::MatrixMode(int code) { GlMatrixMode(code); }
void CvQImpGL::GetMatrix(double out[16]) { GlGetMatrix(out); }
void CvQImpGL::SetShadeModel(int mode) { GlSetShadeModel(mode); }
void CvQImpGL::EnableTexture(bool on) { GlEnableTexture(on); }

// Points are x, y, z triples and texture coordinates are pairs, one per point; texCoords may be
// null. The colour is set once and holds for the whole fan.
void CvQImpGL::DrawColouredFan(int count, const double* points, const float* texCoords, const float colour[4]) {
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(colour[0], colour[1], colour[2], colour[3]);
  for (int i = 0; i < count; ++i) {
    if (texCoords != nullptr) glTexCoord2f(texCoords[2 * i], texCoords[2 * i + 1]);
    glVertex3f(static_cast<float>(points[3 * i]), static_cast<float>(points[3 * i + 1]),
               static_cast<float>(points[3 * i + 2]));
  }
  glEnd();
}

void CvQImpGL::SetFlatMaterial(const float colour[4], const float specular[4], const float emission[4]) {
  SetMaterialColours(colour, colour, specular, 0.0f, emission);
}

void CvQImpGL::LoadTexture(int width, int height, const void* pixels, bool smooth, bool keepColour) {
  // One flag feeds both filter arguments, so the two cannot differ.
  const int filter = smooth ? 1 : 0;
  GlLoadTexture(width, height, 4, 6, 0, pixels, 1, 1, filter, filter, 0, keepColour);
}

void CvQImpGL::LoadSphereMapTexture(int width, int height, const void* pixels) {
  GlLoadSphereMapTexture(width, height, 4, 6, 0, pixels);
}

void CvQImpGL::DrawTriangle(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                            const float* n2) {
  GlDrawTriangleN(p0, n0, p1, n1, p2, n2);
}

// Takes 9 floats per triangle in each array, three corners of x, y, z, packed without gaps.
void CvQImpGL::DrawTriangles(int count, const float* points, const float* normals) {
  // The closing glNormal3fv needs at least one triangle: its index 9 * (count - 1) + 6 would be -3
  // for a count of 0. For 2 triangles it is 15, the start of the sixth and last normal.
  if (count <= 0) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, points);
  glNormalPointer(GL_FLOAT, 0, normals);
  glDrawArrays(GL_TRIANGLES, 0, 3 * count);
  // The arrays belong to the caller; left enabled, a later array draw could read them after they
  // are gone.
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Immediate-mode drawing leaves the last normal current; so does this.
  glNormal3fv(normals + 9 * (count - 1) + 6);
}

void CvQImpGL::DrawTexturedTriangle(const float* p0, const float* n0, const float* t0, const float* p1,
                                    const float* n1, const float* t1, const float* p2, const float* n2,
                                    const float* t2) {
  GlDrawTriangleNT(p0, n0, t0, p1, n1, t1, p2, n2, t2);
}

void CvQImpGL::PushMatrix() { glPushMatrix(); }
void CvQImpGL::PopMatrix() { glPopMatrix(); }
void CvQImpGL::LoadIdentity() { glLoadIdentity(); }
void CvQImpGL::LightingOn() { glEnable(GL_LIGHTING); }
void CvQImpGL::LightingOff() { glDisable(GL_LIGHTING); }

void CvQImpGL::DrawQuad(const float* p0, const float* n0, const float* p1, const float* n1, const float* p2,
                        const float* n2, const float* p3, const float* n3) {
  GlBeginQuads();
  // A null pointer takes the place of each corner's texture coordinates; DrawTexturedQuad fills
  // the same slots.
  GlQuadVertices(p0, n0, nullptr, p1, n1, nullptr, p2, n2, nullptr, p3, n3, nullptr);
  GlEnd();
}

void CvQImpGL::DrawTexturedQuad(const float* p0, const float* n0, const float* t0, const float* p1,
                                const float* n1, const float* t1, const float* p2, const float* n2,
                                const float* t2, const float* p3, const float* n3, const float* t3) {
  GlBeginQuads();
  GlQuadVertices(p0, n0, t0, p1, n1, t1, p2, n2, t2, p3, n3, t3);
  GlEnd();
}

void CvQImpGL::LineWidth(float width) { GlLineWidth(width); }
void CvQImpGL::SetColor(float r, float g, float b) { glColor3f(r, g, b); }

// Sends positions only, so the current colour and normal apply to all three corners.
void CvQImpGL::DrawTrianglePlain(const float* p0, const float* p1, const float* p2) {
  glBegin(GL_POLYGON);
  glVertex3fv(p0);
  glVertex3fv(p1);
  glVertex3fv(p2);
  glEnd();
}

void CvQImpGL::DrawQuadPlain(const float* p0, const float* p1, const float* p2, const float* p3) {
  glBegin(GL_QUADS);
  glVertex3fv(p0);
  glVertex3fv(p1);
  glVertex3fv(p2);
  glVertex3fv(p3);
  glEnd();
}

void CvQImpGL::DrawLine(const float* a, const float* b) { GlDrawLine(a, b); }
void CvQImpGL::DrawLineStrip(int count, const float* points) { GlDrawLineStrip(count, points); }
void CvQImpGL::PointSize(float size) { GlPointSize(size); }
void CvQImpGL::DrawPoint(float x, float y, float z) { GlDrawPoint(x, y, z); }

// Finds the segment's direction on screen and, for each end, how many world units one pixel covers
// along offsetDir. It does so by projecting each end twice, once moved by a tiny step. The scale
// is right only if offsetDir has length 1, because the step is taken to be kNudge long.
bool CvQImpGL::ProjectSegment(const CvMatrix& screen, const CvVec3& a, const CvVec3& b, const CvVec3& offsetDir,
                              double outWorldPerPixel[2], CvVec3& outScreenDir, CvQImpHost& view) {
  constexpr double kNudge = 1e-7;
  const CvVec3* ends[2] = {&a, &b};
  CvVec3 projected[2];
  for (int i = 0; i < 2; ++i) {
    const CvVec3& end = *ends[i];
    const CvVec3 moved{end.x + kNudge * offsetDir.x, end.y + kNudge * offsetDir.y, end.z + kNudge * offsetDir.z};
    CvVec3 nudged;
    ProjectPoint(screen, end, projected[i]);
    ProjectPoint(screen, moved, nudged);
    double perPixel = 0.0;
    // If either projected point has a negative z, the end keeps a scale of 0.
    if (projected[i].z >= 0.0 && nudged.z >= 0.0) {
      const double distance = std::hypot(nudged.x - projected[i].x, nudged.y - projected[i].y);
      // World step divided by pixel step: if 1e-7 units move the point by 1e-6 pixels, one pixel
      // covers 0.1 units. A direction that hardly moves on screen, such as one pointing along the
      // line of sight, gives 0 instead of a division by nearly zero.
      perPixel = distance < 1e-16 ? 0.0 : kNudge / distance;
    }
    outWorldPerPixel[i] = perPixel;
  }
  const int tiles = view.GetTileCount();
  // Scales the result by the tile count, so 0.1 becomes 0.3 with 3 tiles. The test keeps a count
  // of 0 from wiping out both values.
  if (tiles > 0) {
    outWorldPerPixel[0] *= tiles;
    outWorldPerPixel[1] *= tiles;
  }
  outScreenDir = {projected[1].x - projected[0].x, projected[1].y - projected[0].y, 0.0};
  // The limit is on the squared length, so a segment shorter than 0.1 on screen has no usable
  // direction. The scales are already filled in then, but outScreenDir is left without being
  // normalised.
  if (CvVec3LengthSquared(&outScreenDir) < 0.01) return false;
  CvVec3Normalize(&outScreenDir);
  return true;
}

// ---------------------------------------------------------------------------
// The frame, window pixels and the window

namespace {

// A projection and model view in window pixels for a flat pass, pushed
// and popped around it.
void PushPixelProjection(int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel, with the origin at the bottom left and y growing upwards.
  glOrtho(0, width, 0, height, -1, 1);
  // Model view is selected last and stays selected, which PopPixelProjection relies on.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

// Undoes PushPixelProjection in reverse order. The first pop assumes the model view matrix is
// still selected, so drawing in between must not change the matrix mode. Model view is the
// selected matrix afterwards, whatever it was before the push.
void PopPixelProjection() {
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

void CvQImpGL::ClearFrame() { GlClear(); }
void CvQImpGL::SetXorMode(bool on) { GlSetXorMode(on); }
void CvQImpGL::EnableDepthTest(bool on) { GlEnableDepthTest(on); }
void CvQImpGL::Begin2D(int width, int height) { GlBegin2D(width, height); }

void CvQImpGL::DrawPoints2D(int count, const int16_t* xy) {
  GlBeginPoints();
  // The wrapper is given the number of values, two per point, not the number of points.
  GlVertices2D(2 * count, xy);
  GlEnd();
}

// Here count is the number of points, and every two of them make a separate line.
void CvQImpGL::DrawLines2D(int count, const int16_t* xy, bool fromTop) {
  if (!fromTop) {
    GlBeginLines();
    GlVertices2D(2 * count, xy);
    GlEnd();
    return;
  }
  for (int i = 0; i + 1 < count; i += 2) {
    int16_t a[2] = {xy[2 * i], xy[2 * i + 1]};
    int16_t b[2] = {xy[2 * i + 2], xy[2 * i + 3]};
    GlDrawLine2D(a, b);
  }
}

void CvQImpGL::DrawLineLoops2D(int width, int height, int loops, int corners, const float* xy,
                               const uint8_t colour[3]) {
  // These bits cover the switches, the colour and the line width changed below. The matrices are
  // not among them and are saved by PushPixelProjection.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_COLOR_LOGIC_OP);
  glLineWidth(1.0f);
  glColor3ub(colour[0], colour[1], colour[2]);
  PushPixelProjection(width, height);
  for (int k = 0; k < loops; ++k) {
    glBegin(GL_LINE_LOOP);
    // xy moves on through all loops without being reset, so the corners must lie one loop after
    // the other: 3 loops of 4 corners use 24 floats.
    for (int i = 0; i < corners; ++i, xy += 2) glVertex2f(xy[0], xy[1]);
    glEnd();
  }
  PopPixelProjection();
  glPopAttrib();
}

void CvQImpGL::DrawPixels(int x, int y, int width, int rows, const uint8_t* rgba, int rowLength, int skipPixels,
                          int skipRows, float zoomX, float zoomY) {
  GlPixelZoom(zoomX, zoomY);
  // These three settings cut a rectangle out of a larger picture. With a rowLength of 100,
  // skipPixels 10 and skipRows 2, reading starts at pixel 2 * 100 + 10 = 210 and steps 100 pixels
  // per row.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
  // Position and size are narrowed to 16 bits, so each must lie between -32768 and 32767.
  GlDrawPixels(6, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
               static_cast<int16_t>(rows), rgba);
  // Unpack settings stay in the context; left as they are, they would shift the rows of the next
  // picture or texture upload.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  GlPixelZoom(1.0f, 1.0f);
}

// Copies the lower left width × height pixels of the back buffer into the frame's texture,
// creating it on first use. It has to run before the buffers are swapped, since the back buffer's
// content is undefined after that.
void CvQImpGL::StoreFrame(CvStoredFrame& frame, int width, int height) {
  if (frame.mTexture == 0) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    frame.mTexture = texture;
    // A size of 0 makes the comparison below fail, so a new texture gets its storage.
    frame.mWidth = frame.mHeight = 0;
  }
  glBindTexture(GL_TEXTURE_2D, frame.mTexture);
  if (frame.mWidth != width || frame.mHeight != height) {
    // The default minifying filter expects mipmaps, and without them the texture would count as
    // incomplete. Nearest also keeps each pixel exact.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The null pointer only reserves storage; the copy below fills it. A frame of unchanged size
    // reuses that storage.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    frame.mWidth = width;
    frame.mHeight = height;
  }
  glReadBuffer(GL_BACK);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Returns false and draws nothing if no frame is stored or its size differs, so the caller has to
// render the scene again.
bool CvQImpGL::DrawStoredFrame(const CvStoredFrame& frame, int width, int height) {
  if (frame.mTexture == 0 || frame.mWidth != width || frame.mHeight != height) return false;
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT);
  glViewport(0, 0, width, height);
  PushPixelProjection(width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_LOGIC_OP);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, frame.mTexture);
  // Replace takes the stored colours as they are, untouched by the current colour.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  // Texture corner (0, 0) goes to the bottom left, where StoreFrame's copy began, so the frame
  // comes back upright with one texel per pixel.
  glTexCoord2f(0, 0);
  glVertex2i(0, 0);
  glTexCoord2f(1, 0);
  glVertex2i(width, 0);
  glTexCoord2f(1, 1);
  glVertex2i(width, height);
  glTexCoord2f(0, 1);
  glVertex2i(0, height);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  PopPixelProjection();
  glPopAttrib();
  return true;
}

// Fills rgba with the stored frame, bottom row first, at 4 bytes per pixel; 800 × 600 gives
// 1,920,000 bytes. Without a stored frame it returns false and leaves rgba alone.
bool CvQImpGL::ReadStoredFrame(const CvStoredFrame& frame, std::vector<uint8_t>& rgba) {
  if (frame.mTexture == 0) return false;
  rgba.assign(static_cast<size_t>(frame.mWidth) * frame.mHeight * 4, 0);
  glBindTexture(GL_TEXTURE_2D, frame.mTexture);
  // Rows are written without padding, so the data fills the vector exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void CvQImpGL::SwapBuffers(CvGLWindowSurface* surface) { GlSwapBuffers(surface); }
// Only hands the pending commands over for execution; Finish also waits until they are done.
void CvQImpGL::Flush() { glFlush(); }
void CvQImpGL::Finish() { glFinish(); }
