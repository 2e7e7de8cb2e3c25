// OpenGL contexts of the views.
//
// A view draws either off-screen (the default) or straight into its window.
// Off-screen drawing uses an EGL context on the Mesa surfaceless platform (or
// the default display when that platform is missing) with a framebuffer
// object of the view's size; the frame is read back with glReadPixels. It
// needs no display, so it runs headless in tests and CI.
//
// On-screen drawing belongs to the window side, which implements
// CvGLWindowSurface (a wxGLCanvas with a wxGLContext); the core only sees the
// interfaces below.
//
// Every context carries the wrapper caches of CvGLWrap (render mode, XOR
// mode, remembered matrix stack, 2D projection flags, window size): a state
// change skipped because "it is already so" is only skipped for the context
// that has really seen it.
#pragma once

#include <cstdint>
#include <string>

// The wrapper caches of one context (see CvGLWrap.h for their meaning).
struct CvGLState {
  int mMaxViewport[2] = {0, 0};  // GL_MAX_VIEWPORT_DIMS, read when the context is made
  int mMatrixMode = 0;           // remembered stack: 0 model-view, 1 projection, 2 texture
  int mRenderMode = -1;          // last render mode set, -1 none
  bool mXorOn = true;            // XOR drawing mode
  bool mIn2D = false;            // window projection set since the last 3D projection
  bool mPushed2D = false;        // GlPush2D active
  int16_t mWindowWidth = 0;      // window size for the y flips of the 2D drawing
  int16_t mWindowHeight = 0;
};

class CvGLContext {
 public:
  CvGLContext() = default;
  virtual ~CvGLContext();
  CvGLContext(const CvGLContext&) = delete;
  CvGLContext& operator=(const CvGLContext&) = delete;

  // Binds the context (and its framebuffer, for off-screen contexts) to the
  // calling thread; answers false when the system refuses.
  virtual bool MakeCurrent() = 0;
  // Leaves the calling thread without a current context when this one is
  // current.
  virtual void ReleaseCurrent() = 0;
  virtual bool IsOffscreen() const { return false; }

  CvGLState& State() { return mState; }

  // The context made current last on this thread through MakeCurrent or
  // GlMakeCurrent, or null. Implementations call NoteCurrent.
  static CvGLContext* Current();
  static void NoteCurrent(CvGLContext* context);

 private:
  CvGLState mState;
};

// The wrapper caches of the current context; a process-wide record stands in
// while no context is current (tests that only watch the calls).
CvGLState& CvGlState();

// What the window side provides for drawing into a window (it stands where
// a window's device context stood).
class CvGLWindowSurface {
 public:
  virtual ~CvGLWindowSurface() = default;
  // A new context for the window (24-bit depth, double-buffered RGBA), not
  // yet current; null when the window cannot take one.
  virtual CvGLContext* CreateContext() = 0;
  // Makes the context current on the window; null releases the current one.
  virtual bool MakeCurrent(CvGLContext* context) = 0;
  virtual void SwapBuffers() = 0;
};

// EGL context with a framebuffer object of a given size (RGBA8 colour and
// 24-bit depth renderbuffers).
class CvGLOffscreenContext final : public CvGLContext {
 public:
  // A new context of that size (sizes below 1 become 1), made current with
  // its framebuffer bound. Null on failure; the reason is written to the
  // error output and kept for CvGlContextError().
  static CvGLOffscreenContext* Create(int width, int height);
  ~CvGLOffscreenContext() override;

  bool MakeCurrent() override;
  void ReleaseCurrent() override;
  bool IsOffscreen() const override { return true; }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  // Gives the framebuffer a new size (the contents are lost); the context is
  // current afterwards. False when the framebuffer cannot be completed.
  bool Resize(int width, int height);
  // Copies the framebuffer into `rgba`: Width() x Height() pixels of 4 bytes
  // (R, G, B, A), rows without padding, row 0 at the bottom as in CvImage.
  // The context must be current.
  void ReadPixels(uint8_t* rgba) const;

 private:
  CvGLOffscreenContext() = default;
  bool BuildFramebuffer();
  void DeleteFramebuffer();

  void* mDisplay = nullptr;  // EGLDisplay
  void* mContext = nullptr;  // EGLContext
  void* mSurface = nullptr;  // EGLSurface: a 1 x 1 pbuffer when surfaceless binding is refused
  unsigned mFramebuffer = 0;
  unsigned mColourBuffer = 0;
  unsigned mDepthBuffer = 0;
  int mWidth = 0;
  int mHeight = 0;
};

// The text of the last context failure ("" when none happened).
const std::string& CvGlContextError();
