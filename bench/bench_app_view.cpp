// Frames of the main view on a real document holding a 100K-triangle mesh,
// in a 1280 x 960 view, on both screen paths: off-screen (EGL framebuffer,
// read back, overlays composited, shown as a bitmap) and hard view (a GL
// canvas, frame kept in a texture, buffers swapped). Each is measured
// against a bare glClear + glDrawArrays + glFinish loop over the same
// triangles on the same context. Needs a display (xvfb-run -a).
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CMdiArea.h"
#include "platform/wx/CvWxGLCanvas.h"
#include "scene/CvMDocObj.h"
#include "platform/CvGLWrap.h"
#include "view/CvQView.h"

namespace {

// side x side quads over [-1, 1]^2 with a gentle wave.
CvMMeshObj* MakeGrid(int side) {
  auto mesh = bench::RippleGrid(side);
  mesh->UpdateNormals();
  return mesh.release();
}

void Pump() {
  for (int i = 0; i < 20; ++i) {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessIdle();
  }
}

// One document window with a 1280 x 960 view of a document holding the
// mesh, on the path chosen by `hard`.
struct Window {
  wxFrame* top = nullptr;
  std::unique_ptr<CMorvexDoc> doc;
  CMorvexView* view = nullptr;
  std::vector<float> points;   // the mesh's triangles, three corners each
  std::vector<float> normals;  // a face normal per corner
  int triangles = 0;

  explicit Window(bool hard) {
    gAppState.mUseHardView = hard ? 1 : 0;
    top = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1400, 1100));
    auto* area = new CMdiArea(top);
    area->SetSize(top->GetClientSize());
    top->Show();
    doc = std::make_unique<CMorvexDoc>();
    doc->OnNewDocument();
    CvMMeshObj* mesh = MakeGrid(224);  // 100,352 triangles
    doc->GetDocObj()->AddChild(mesh);
    for (CvMFace* f : *mesh->mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      const CvVec3 a = c[0]->mPos, b = c[1]->mPos, d = c[2]->mPos;
      CvVec3 n{(b.y - a.y) * (d.z - a.z) - (b.z - a.z) * (d.y - a.y), (b.z - a.z) * (d.x - a.x) - (b.x - a.x) * (d.z - a.z),
               (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)};
      CvVec3Normalize(&n);
      for (CvMVertex* v : c) {
        points.insert(points.end(), {float(v->mPos.x), float(v->mPos.y), float(v->mPos.z)});
        normals.insert(normals.end(), {float(n.x), float(n.y), float(n.z)});
      }
      ++triangles;
    }
    const wxRect rect(wxPoint(0, 0), wxSize(1280 + 2 * CMdiChild::BorderWidth(),
                                            960 + 2 * CMdiChild::BorderWidth() + CMdiChild::CaptionHeight()));
    auto* frame = new CChildFrame(area, doc.get(), "bench", rect);
    frame->OnCreateClient();
    view = frame->GetActiveView();
    frame->Show();
    frame->Activate();
    Pump();
    if (view == nullptr || view->GetQView() == nullptr) return;
    // Display mode 3: the surfaces alone, as the bare loop draws them.
    view->GetQView()->SetDisplayMode(3);
    view->GetQView()->SetGridVisible(false);
    if (view->BeginGL()) {
      view->GetQView()->ApplyPreset(2);
      view->GetQView()->SetFitPending(false);
      view->GetQView()->SetDistance(2.5);
      view->EndGL();
    }
    view->mProjectionDirty = 1;
    view->Render();
    Pump();
  }
  ~Window() {
    if (top != nullptr) top->Destroy();
    Pump();
  }
  bool Ok() const { return view != nullptr && view->GetQView() != nullptr && view->mFramesDrawn > 0; }
};

Window* gWindows[2] = {nullptr, nullptr};

Window* Get(bool hard) {
  Window*& w = gWindows[hard ? 1 : 0];
  if (w == nullptr) w = new Window(hard);
  return w;
}

// The window of the benchmark when its view can draw; null (the
// benchmark skipped with the reason) when it cannot.
Window* DrawingWindow(benchmark::State& state, bool hard) {
  if (hard && !CvWxGLCanvas::IsAvailable()) {
    state.SkipWithError("the display offers no GLX frame buffer");
    return nullptr;
  }
  Window* w = Get(hard);
  if (!w->Ok()) {
    state.SkipWithError("the view could not draw");
    return nullptr;
  }
  return w;
}

// Every frame through the view's render routine, shown on screen.
void ViewFrames(benchmark::State& state, bool hard) {
  Window* w = DrawingWindow(state, hard);
  if (w == nullptr) return;
  for (auto _ : state) {
    w->view->Render();
    // The off-screen path shows its bitmap in the paint that follows.
    w->view->Update();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = w->triangles;
}

// The bare loop over the same triangles on the view's own context, with
// the projection and lights the view's last frame left.
void BareLoop(benchmark::State& state, bool hard) {
  Window* w = DrawingWindow(state, hard);
  if (w == nullptr) return;
  if (!w->view->BeginGL()) {
    state.SkipWithError("the view could not draw");
    return;
  }
  glViewport(0, 0, 1280, 960);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, w->points.data());
  glNormalPointer(GL_FLOAT, 0, w->normals.data());
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, w->triangles * 3);
    glFinish();
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  w->view->EndGL();
  w->view->mProjectionDirty = 1;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The scene alone through the view object on the same context: what the
// view's frame costs beyond this is the view's own (target, overlays,
// showing); what this costs beyond the bare loop is the scene's drawing.
void SceneOnly(benchmark::State& state, bool hard) {
  Window* w = DrawingWindow(state, hard);
  if (w == nullptr) return;
  w->view->Render();
  CvQView* q = w->view->GetQView();
  CvViewScene* scene = w->doc->GetDocObj()->GetViewScene();
  const CvRect rect = q->GetViewRect();
  if (!w->view->BeginGL()) return;
  for (auto _ : state) {
    GlClear();
    q->UpdateViewport(rect, false);
    q->RenderTimed(scene);
    glFinish();
  }
  w->view->EndGL();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// An overlay redraw with an unchanged camera: the stored frame shown again
// with the rubber bands, no scene drawn.
void OverlayRedraws(benchmark::State& state, bool hard) {
  Window* w = DrawingWindow(state, hard);
  if (w == nullptr) return;
  w->view->Render();
  const int drawn = w->view->mFramesDrawn;
  for (auto _ : state) {
    w->view->GetQView()->AddOverlaySegment(CvVec3{100, 100, 0}, CvVec3{900, 700, 0}, 10);
    w->view->RedrawOverlay();
    w->view->Update();
  }
  if (w->view->mFramesDrawn != drawn) state.SkipWithError("an overlay redraw drew the scene");
}

void BM_ViewFrame_Offscreen(benchmark::State& state) { ViewFrames(state, false); }
void BM_SceneOnly_Offscreen(benchmark::State& state) { SceneOnly(state, false); }
void BM_BareDrawArrays_Offscreen(benchmark::State& state) { BareLoop(state, false); }
void BM_OverlayRedraw_Offscreen(benchmark::State& state) { OverlayRedraws(state, false); }
void BM_ViewFrame_HardView(benchmark::State& state) { ViewFrames(state, true); }
void BM_SceneOnly_HardView(benchmark::State& state) { SceneOnly(state, true); }
void BM_BareDrawArrays_HardView(benchmark::State& state) { BareLoop(state, true); }
void BM_OverlayRedraw_HardView(benchmark::State& state) { OverlayRedraws(state, true); }
BENCHMARK(BM_ViewFrame_Offscreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SceneOnly_Offscreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDrawArrays_Offscreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OverlayRedraw_Offscreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFrame_HardView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SceneOnly_HardView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDrawArrays_HardView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OverlayRedraw_HardView)->Unit(benchmark::kMillisecond);

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  // As the program does at start-up: glibc keeps the memory of big frames
  // instead of returning it to the system after every frame.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the window system (run under xvfb-run -a)\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  delete gWindows[0];
  delete gWindows[1];
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
