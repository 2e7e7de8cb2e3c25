// The command-state rules of the main view at one idle pass: every menu and
// tool-bar item of the view asked for its state, on a document of 1,000
// mesh objects, with nothing selected (every query walks the whole scene)
// and with one object selected; for comparison, a pass whose every item asks
// the scene afresh. Needs a display (run under xvfb-run -a).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/CCmdUI.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tests/core/MeshObjShapes.h"

namespace {

// Every item of the menus and tool bars the view decides.
std::vector<int> Items() {
  std::vector<int> ids;
  for (unsigned id : CmdExecutorIds()) {
    if (id >= 32000 || id < 1000) ids.push_back(static_cast<int>(id));
  }
  for (int id : {32898, 32899, 32900, 32901, 32998, 32999, 33000, 33229, 32831, 57648, 57603,
                 57604, 32782, 32967, 33313, 32979, 33138}) {
    ids.push_back(id);
  }
  return ids;
}

struct Scene {
  wxFrame* frame = nullptr;
  std::unique_ptr<CMorvexDoc> doc;
  CMorvexView* view = nullptr;
  std::vector<CvMMeshObj*> meshes;

  Scene() {
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(200, 200));
    doc = std::make_unique<CMorvexDoc>();
    doc->OnNewDocument();
    view = new CMorvexView(frame, doc.get());
    for (int i = 0; i < 1000; ++i) {
      CvMMeshObj* mesh = NewTetrahedron(20.0 * i);
      doc->GetDocObj()->AddChild(mesh);
      meshes.push_back(mesh);
    }
  }
  ~Scene() {
    delete view;
    delete frame;
  }
};

Scene* gScene = nullptr;

// `fresh`: every item asks the scene again, as without the per-pass
// answers.
void IdlePass(benchmark::State& state, bool selected, bool fresh = false) {
  gScene->meshes[500]->SetSelected(selected);
  const std::vector<int> items = Items();
  int enabled = 0;
  for (auto _ : state) {
    CmdInvalidateState();  // a new pass asks the scene again
    for (int id : items) {
      if (fresh) CmdInvalidateState();
      CCmdUI ui(id);
      gScene->view->OnUpdateCommand(ui);
      enabled += ui.IsEnabled() ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(enabled);
  state.counters["items"] = static_cast<double>(items.size());
  gScene->meshes[500]->SetSelected(false);
}

void BM_IdlePassNothingSelected(benchmark::State& state) { IdlePass(state, false); }
void BM_IdlePassOneObjectSelected(benchmark::State& state) { IdlePass(state, true); }
void BM_IdlePassEveryItemAsksAgain(benchmark::State& state) { IdlePass(state, false, true); }

BENCHMARK(BM_IdlePassNothingSelected)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdlePassOneObjectSelected)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdlePassEveryItemAsksAgain)->Unit(benchmark::kMicrosecond);

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the window system (run under xvfb-run -a)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  {
    Scene scene;
    gScene = &scene;
    benchmark::RunSpecifiedBenchmarks();
    gScene = nullptr;
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  benchmark::Shutdown();
  return 0;
}
