/*
 * Makes OpenGL contexts without a window through EGL, gives each its own framebuffer object, and
 * notes per thread which context is current. Creation runs in a fixed order: open the shared
 * display, make the context, bind it, build the framebuffer, read the limits, since GL calls need
 * a bound context. CvGlState hands out the caches of the noted context, so the note has to follow
 * a successful bind. A reported failure goes to the error output and replaces the text of the one
 * before.
 */
#include "platform/CvGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to stand before the GL headers: with it glext.h declares framebuffer calls such as
// glGenFramebuffers, which are then linked directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/CvGLWrap.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace {

// Per thread, as EGL's own binding is. It does not own the context; ~CvGLContext clears it.
thread_local CvGLContext* tCurrent = nullptr;
CvGLState gNoContextState;
std::string gContextError;

const char* EglErrorName(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// eglGetError answers for this thread's last EGL call and resets the code, so this has to run
// straight after the failing call.
void ReportFailure(const char* what, bool withEglError) {
  char text[160];
  if (withEglError) {
    const EGLint code = eglGetError();
    std::snprintf(text, sizeof text, "OpenGL context: %s failed (0x%04X %s)", what,
                  static_cast<unsigned>(code), EglErrorName(code));
  } else {
    std::snprintf(text, sizeof text, "OpenGL context: %s failed", what);
  }
  gContextError = text;
  std::fprintf(stderr, "%s\n", text);
}

// Looks for a whole name in a space-separated list. A plain strstr would also accept a longer name
// that begins with the wanted one, so both neighbours of a hit must be a space or an end of the
// list.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    const bool startOk = p == list || p[-1] == ' ';
    const bool endOk = p[n] == '\0' || p[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// One EGL display for the whole program, opened with the first context.
struct Display {
  EGLDisplay mDisplay = EGL_NO_DISPLAY;
  EGLConfig mConfig = nullptr;
  bool mSurfaceless = false;  // contexts can be current without a surface
};

// The first call opens the display and later calls reuse the outcome, failure included: the lambda
// returns normally after an error, so call_once does not run it again. mDisplay is filled near the
// end, so an early return there makes this answer null.
const Display* OpenDisplay() {
  static Display display;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      // A surfaceless platform that does not initialise is dropped without a report, because the
      // default display is tried next.
      if (dpy != EGL_NO_DISPLAY && !eglInitialize(dpy, &major, &minor)) dpy = EGL_NO_DISPLAY;
    }
    if (dpy == EGL_NO_DISPLAY) {
      dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (dpy == EGL_NO_DISPLAY) {
        ReportFailure("eglGetDisplay", true);
        return;
      }
      if (!eglInitialize(dpy, &major, &minor)) {
        ReportFailure("eglInitialize", true);
        return;
      }
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
      ReportFailure("eglBindAPI(EGL_OPENGL_API)", true);
      return;
    }
    // The colour and depth buffers are our framebuffer's; the config only
    // has to support desktop OpenGL (and pbuffers for the fallback binding).
    const EGLint withPbuffer[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    // Surface type 0 asks for no kind of surface. Were the attribute left out, EGL would ask for
    // window support.
    const EGLint anySurface[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, withPbuffer, &config, 1, &count) || count < 1) {
      count = 0;
      if (!eglChooseConfig(dpy, anySurface, &config, 1, &count) || count < 1) {
        ReportFailure("eglChooseConfig", true);
        return;
      }
    }
    display.mDisplay = dpy;
    display.mConfig = config;
    display.mSurfaceless = HasExtension(eglQueryString(dpy, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  });
  return display.mDisplay == EGL_NO_DISPLAY ? nullptr : &display;
}

}  // namespace

CvGLContext::~CvGLContext() {
  if (tCurrent == this) tCurrent = nullptr;
}

CvGLContext* CvGLContext::Current() { return tCurrent; }

void CvGLContext::NoteCurrent(CvGLContext* context) { tCurrent = context; }

CvGLState& CvGlState() { return tCurrent ? tCurrent->State() : gNoContextState; }

const std::string& CvGlContextError() { return gContextError; }

// The caller owns the result. Once the object exists, a failure deletes it, and the destructor
// copes with whatever has been built by then.
CvGLOffscreenContext* CvGLOffscreenContext::Create(int width, int height) {
  const Display* display = OpenDisplay();
  if (!display) {
    if (gContextError.empty()) ReportFailure("opening an EGL display", false);
    return nullptr;
  }
  // Objects are not shared with another context. No version or profile is asked for; the wrappers
  // rely on fixed-function calls such as glBegin, which a core profile lacks.
  EGLContext context = eglCreateContext(display->mDisplay, display->mConfig, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    ReportFailure("eglCreateContext", true);
    return nullptr;
  }
  auto* result = new (std::nothrow) CvGLOffscreenContext();
  if (!result) {
    eglDestroyContext(display->mDisplay, context);
    return nullptr;
  }
  result->mDisplay = display->mDisplay;
  result->mContext = context;
  result->mWidth = width < 1 ? 1 : width;
  result->mHeight = height < 1 ? 1 : height;
  // Without EGL_KHR_surfaceless_context a bind needs a real surface. One pixel is enough, as
  // drawing goes to the framebuffer object.
  if (!display->mSurfaceless) {
    const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display->mDisplay, display->mConfig, attributes);
    if (surface == EGL_NO_SURFACE) {
      ReportFailure("eglCreatePbufferSurface", true);
      delete result;
      return nullptr;
    }
    result->mSurface = surface;
  }
  EGLSurface surface = result->mSurface ? static_cast<EGLSurface>(result->mSurface) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(display->mDisplay, surface, surface, context)) {
    ReportFailure("eglMakeCurrent", true);
    delete result;
    return nullptr;
  }
  NoteCurrent(result);
  if (!result->BuildFramebuffer()) {
    ReportFailure("completing the framebuffer object", false);
    delete result;
    return nullptr;
  }
  // Comes after NoteCurrent, because the limits are stored in the record of the noted context.
  CvGlNoteContextLimits();
  return result;
}

// Unbinds before destroying, since EGL keeps a context that is still current until it is released.
CvGLOffscreenContext::~CvGLOffscreenContext() {
  auto dpy = static_cast<EGLDisplay>(mDisplay);
  if (!dpy) return;
  if (mFramebuffer || mColourBuffer || mDepthBuffer) {
    // The framebuffer's names belong to this context: make it current to
    // delete them, then leave the thread without a context.
    EGLSurface surface = mSurface ? static_cast<EGLSurface>(mSurface) : EGL_NO_SURFACE;
    if (eglMakeCurrent(dpy, surface, surface, static_cast<EGLContext>(mContext))) {
      DeleteFramebuffer();
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (Current() == this) NoteCurrent(nullptr);
    }
  } else if (Current() == this) {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (mContext) eglDestroyContext(dpy, static_cast<EGLContext>(mContext));
  if (mSurface) eglDestroySurface(dpy, static_cast<EGLSurface>(mSurface));
}

bool CvGLOffscreenContext::MakeCurrent() {
  EGLSurface surface = mSurface ? static_cast<EGLSurface>(mSurface) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), surface, surface, static_cast<EGLContext>(mContext))) {
    ReportFailure("eglMakeCurrent", true);
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
  NoteCurrent(this);
  return true;
}

// eglMakeCurrent without a context drops whatever the thread has bound, so EGL is asked first
// whether that is this one.
void CvGLOffscreenContext::ReleaseCurrent() {
  if (eglGetCurrentContext() == static_cast<EGLContext>(mContext))
    eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (Current() == this) NoteCurrent(nullptr);
}

// Needs the context bound, the size set and earlier names deleted, since glGen overwrites them.
// When it answers false the names stay set, so that they can still be deleted.
bool CvGLOffscreenContext::BuildFramebuffer() {
  glGenFramebuffers(1, &mFramebuffer);
  glGenRenderbuffers(1, &mColourBuffer);
  glGenRenderbuffers(1, &mDepthBuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, mColourBuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, mWidth, mHeight);
  glBindRenderbuffer(GL_RENDERBUFFER, mDepthBuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, mWidth, mHeight);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColourBuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthBuffer);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // A context without a window starts with an empty viewport.
  glViewport(0, 0, mWidth, mHeight);
  return true;
}

// The context must be current. With the names back at 0, a second call deletes nothing.
void CvGLOffscreenContext::DeleteFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (mFramebuffer) glDeleteFramebuffers(1, &mFramebuffer);
  if (mColourBuffer) glDeleteRenderbuffers(1, &mColourBuffer);
  if (mDepthBuffer) glDeleteRenderbuffers(1, &mDepthBuffer);
  mFramebuffer = mColourBuffer = mDepthBuffer = 0;
}

// The buffers are made anew, so the old names go first. A size of 0 x 50 becomes 1 x 50. After a
// failed rebuild the new size stays recorded.
bool CvGLOffscreenContext::Resize(int width, int height) {
  if (!MakeCurrent()) return false;
  DeleteFramebuffer();
  mWidth = width < 1 ? 1 : width;
  mHeight = height < 1 ? 1 : height;
  if (!BuildFramebuffer()) {
    ReportFailure("completing the framebuffer object", false);
    return false;
  }
  return true;
}

// GL pads rows to the pack alignment: at 8, a row of 3 pixels would take 16 bytes instead of 12.
// The alignment found is put back afterwards.
void CvGLOffscreenContext::ReadPixels(uint8_t* rgba) const {
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
}
