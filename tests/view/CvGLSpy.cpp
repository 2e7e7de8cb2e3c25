/*
 * Defines the watched gl* functions under their own names, so that the program's GL calls land
 * here before they reach the GL library. Each function turns its arguments into one line of text,
 * hands it to Record, and then passes the same arguments on to the next definition of that name,
 * found through Real. Forwarding does not depend on recording: Start and Stop only decide whether
 * the text is kept. The log and the flag are plain globals without a lock, so recording and
 * reading belong on one thread.
 */
#include "view/CvGLSpy.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>

namespace gl_spy {
namespace {

bool gRecording = false;
std::vector<std::string> gCalls;

// Values without a case come back as hex padded to four digits: 0x1200 gives "0x1200" and 1 gives
// "0x0001". That text sits in one buffer per thread and lasts only until the next such value,
// while the named values are literals that stay valid.
const char* EnumName(GLenum e) {
  switch (e) {
    case GL_LIGHTING: return "GL_LIGHTING";
    case GL_LIGHT0: return "GL_LIGHT0";
    case GL_LIGHT1: return "GL_LIGHT1";
    case GL_DEPTH_TEST: return "GL_DEPTH_TEST";
    case GL_CULL_FACE: return "GL_CULL_FACE";
    case GL_BLEND: return "GL_BLEND";
    case GL_COLOR_LOGIC_OP: return "GL_COLOR_LOGIC_OP";
    case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
    case GL_NORMALIZE: return "GL_NORMALIZE";
    case GL_FRONT: return "GL_FRONT";
    case GL_BACK: return "GL_BACK";
    case GL_FRONT_AND_BACK: return "GL_FRONT_AND_BACK";
    case GL_FILL: return "GL_FILL";
    case GL_LINE: return "GL_LINE";
    case GL_POINT: return "GL_POINT";
    case GL_LEQUAL: return "GL_LEQUAL";
    case GL_XOR: return "GL_XOR";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_POLYGON_OFFSET_FILL: return "GL_POLYGON_OFFSET_FILL";
    case GL_COLOR_MATERIAL: return "GL_COLOR_MATERIAL";
    case GL_SPECULAR: return "GL_SPECULAR";
    case GL_TEXTURE_GEN_S: return "GL_TEXTURE_GEN_S";
    case GL_TEXTURE_GEN_T: return "GL_TEXTURE_GEN_T";
    default: {
      static thread_local char text[16];
      std::snprintf(text, sizeof text, "0x%04X", e);
      return text;
    }
  }
}

// The text is already built when it arrives, so a stopped spy still formats each call and merely
// drops the result.
void Record(const std::string& call) {
  if (gRecording) gCalls.push_back(call);
}

template <typename Fn>
Fn Real(const char* name) {
  // RTLD_NEXT searches the objects loaded after this one and so skips the wrapper of the same
  // name; a default lookup could find the wrapper again and recurse without end. Fn has to match
  // the GL signature, because the cast checks nothing.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void Start() {
  gCalls.clear();
  gRecording = true;
}
// Keeps the log, so the calls can still be read after stopping.
void Stop() { gRecording = false; }
// Hands out the live log, not a copy: a reference held across another Start or more GL calls shows
// the changed list.
const std::vector<std::string>& Calls() { return gCalls; }

}  // namespace gl_spy

using gl_spy::EnumName;
using gl_spy::Real;
using gl_spy::Record;

extern "C" {

void glEnable(GLenum cap) {
  Record(std::string("glEnable(") + EnumName(cap) + ")");
  // The static is filled on the first call, so the symbol is looked up once and not on each draw.
  static auto real = Real<void (*)(GLenum)>("glEnable");
  real(cap);
}

void glDisable(GLenum cap) {
  Record(std::string("glDisable(") + EnumName(cap) + ")");
  static auto real = Real<void (*)(GLenum)>("glDisable");
  real(cap);
}

void glPolygonMode(GLenum face, GLenum mode) {
  Record(std::string("glPolygonMode(") + EnumName(face) + "," + EnumName(mode) + ")");
  static auto real = Real<void (*)(GLenum, GLenum)>("glPolygonMode");
  real(face, mode);
}

void glCullFace(GLenum mode) {
  Record(std::string("glCullFace(") + EnumName(mode) + ")");
  static auto real = Real<void (*)(GLenum)>("glCullFace");
  real(mode);
}

void glDepthFunc(GLenum func) {
  Record(std::string("glDepthFunc(") + EnumName(func) + ")");
  static auto real = Real<void (*)(GLenum)>("glDepthFunc");
  real(func);
}

void glDepthMask(GLboolean flag) {
  // Any nonzero flag is logged as 1, while the real function gets the original value.
  Record(std::string("glDepthMask(") + (flag ? "1" : "0") + ")");
  static auto real = Real<void (*)(GLboolean)>("glDepthMask");
  real(flag);
}

void glLogicOp(GLenum op) {
  Record(std::string("glLogicOp(") + EnumName(op) + ")");
  static auto real = Real<void (*)(GLenum)>("glLogicOp");
  real(op);
}

void glBlendFunc(GLenum s, GLenum d) {
  Record(std::string("glBlendFunc(") + EnumName(s) + "," + EnumName(d) + ")");
  static auto real = Real<void (*)(GLenum, GLenum)>("glBlendFunc");
  real(s, d);
}

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  char text[80];
  // %g drops trailing zeros and keeps six significant digits, so 1.0f is logged as "1" and 0.3f as
  // "0.3". Expected strings have to be spelt the same way.
  std::snprintf(text, sizeof text, "glColor4f(%g,%g,%g,%g)", r, g, b, a);
  Record(text);
  static auto real = Real<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  real(r, g, b, a);
}

void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
  char text[80];
  std::snprintf(text, sizeof text, "glColor3f(%g,%g,%g)", r, g, b);
  Record(text);
  static auto real = Real<void (*)(GLfloat, GLfloat, GLfloat)>("glColor3f");
  real(r, g, b);
}

void glLineWidth(GLfloat width) {
  char text[48];
  std::snprintf(text, sizeof text, "glLineWidth(%g)", width);
  Record(text);
  static auto real = Real<void (*)(GLfloat)>("glLineWidth");
  real(width);
}

void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  char text[80];
  std::snprintf(text, sizeof text, "glViewport(%d,%d,%d,%d)", x, y, w, h);
  Record(text);
  static auto real = Real<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  real(x, y, w, h);
}

void glColorMaterial(GLenum face, GLenum mode) {
  Record(std::string("glColorMaterial(") + EnumName(face) + "," + EnumName(mode) + ")");
  static auto real = Real<void (*)(GLenum, GLenum)>("glColorMaterial");
  real(face, mode);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
  char text[120];
  // Four floats are read only for the two colours known to have four; other parameters may point
  // to fewer, so just their code is logged.
  if (pname == GL_DIFFUSE || pname == GL_SPECULAR)
    std::snprintf(text, sizeof text, "glMaterialfv(%s,%s,%g,%g,%g,%g)", EnumName(face),
                  pname == GL_DIFFUSE ? "GL_DIFFUSE" : "GL_SPECULAR", v[0], v[1], v[2], v[3]);
  else
    std::snprintf(text, sizeof text, "glMaterialfv(%s,0x%04X)", EnumName(face), pname);
  Record(text);
  static auto real = Real<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv");
  real(face, pname, v);
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  char text[96];
  // The internal format is printed in decimal: GL_RGBA (0x1908) at level 0 and 64 by 32 gives
  // "glTexImage2D(0,6408,64x32)". Target, border, format, type and pixels are left out of the
  // text.
  std::snprintf(text, sizeof text, "glTexImage2D(%d,%d,%dx%d)", level, internalFormat, w, h);
  Record(text);
  static auto real =
      Real<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
  real(target, level, internalFormat, w, h, border, format, type, pixels);
}

}  // extern "C"
