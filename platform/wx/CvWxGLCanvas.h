// The window side of on-screen OpenGL drawing: a wxGLCanvas that the view
// draws into straight away (the hard-view preference), with a wxGLContext
// over GLX for each view context.
#pragma once

#include "platform/CvGLContext.h"

#include <wx/glcanvas.h>

#include <memory>

class CvWxGLCanvas;

// A view's context on a canvas. Made current on the canvas it was created
// for; the canvas must outlive it.
class CvWxGLContext final : public CvGLContext {
 public:
  explicit CvWxGLContext(CvWxGLCanvas* canvas);
  ~CvWxGLContext() override;

  bool MakeCurrent() override;
  void ReleaseCurrent() override;

  wxGLContext* Native() const { return mContext.get(); }

 private:
  CvWxGLCanvas* mCanvas;
  std::unique_ptr<wxGLContext> mContext;
};

// The canvas is a wx window; the view reaches it through Surface(), the
// surface interface of the core (whose SwapBuffers differs from wx's).
class CvWxGLCanvas : public wxGLCanvas {
 public:
  CvWxGLCanvas(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

  // The frame-buffer attributes every canvas asks for: double-buffered RGBA
  // with 8 bits a channel and a 24-bit depth buffer (deeper is not offered).
  static const wxGLAttributes& Attributes();
  // Whether the display offers such a frame buffer at all.
  static bool IsAvailable();

  CvGLWindowSurface* Surface() { return &mSurface; }

 private:
  class WindowSurface final : public CvGLWindowSurface {
   public:
    explicit WindowSurface(CvWxGLCanvas* canvas) : mCanvas(canvas) {}
    // A context needs a canvas that is shown on screen (realised); before
    // that, and when GLX refuses, the answer is null.
    CvGLContext* CreateContext() override;
    // Null releases the context current on this thread.
    bool MakeCurrent(CvGLContext* context) override;
    void SwapBuffers() override;

   private:
    CvWxGLCanvas* mCanvas;
  };

  WindowSurface mSurface{this};
};
