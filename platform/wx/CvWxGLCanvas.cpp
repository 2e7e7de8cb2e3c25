#include "platform/wx/CvWxGLCanvas.h"

#include <GL/glx.h>

namespace {

// GLX's "no drawable"; X11's None is not taken in, it clashes with names
// of ours.
constexpr GLXDrawable kNoDrawable = 0;

void ReleaseGlx() {
  if (glXGetCurrentContext() != nullptr) glXMakeCurrent(glXGetCurrentDisplay(), kNoDrawable, nullptr);
}

}  // namespace

CvWxGLContext::CvWxGLContext(CvWxGLCanvas* canvas) : mCanvas(canvas), mContext(new wxGLContext(canvas)) {}

CvWxGLContext::~CvWxGLContext() {
  // wx destroys the GLX context, which GLX keeps alive while it is current;
  // let go of it first so nothing is left pointing at it.
  if (Current() == this) ReleaseCurrent();
}

bool CvWxGLContext::MakeCurrent() {
  if (!mContext->IsOK() || !mCanvas->IsShownOnScreen()) return false;
  // A thread holds one current context across GLX and EGL: an off-screen
  // view's context goes first.
  if (CvGLContext* other = Current(); other != nullptr && other != this) other->ReleaseCurrent();
  if (!mContext->SetCurrent(*mCanvas)) return false;
  NoteCurrent(this);
  return true;
}

void CvWxGLContext::ReleaseCurrent() {
  if (Current() != this) return;
  ReleaseGlx();
  NoteCurrent(nullptr);
}

CvWxGLCanvas::CvWxGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxGLCanvas(parent, Attributes(), id, pos, size, wxFULL_REPAINT_ON_RESIZE) {}

const wxGLAttributes& CvWxGLCanvas::Attributes() {
  static const wxGLAttributes attributes = [] {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 0).DoubleBuffer().Depth(24).EndList();
    return a;
  }();
  return attributes;
}

bool CvWxGLCanvas::IsAvailable() { return wxGLCanvas::IsDisplaySupported(Attributes()); }

CvGLContext* CvWxGLCanvas::WindowSurface::CreateContext() {
  if (!mCanvas->IsShownOnScreen()) return nullptr;
  auto context = std::make_unique<CvWxGLContext>(mCanvas);
  if (!context->Native()->IsOK()) return nullptr;
  return context.release();
}

bool CvWxGLCanvas::WindowSurface::MakeCurrent(CvGLContext* context) {
  if (context == nullptr) {
    if (CvGLContext* current = CvGLContext::Current()) current->ReleaseCurrent();
    else ReleaseGlx();
    return true;
  }
  return context->MakeCurrent();
}

void CvWxGLCanvas::WindowSurface::SwapBuffers() { mCanvas->wxGLCanvas::SwapBuffers(); }
