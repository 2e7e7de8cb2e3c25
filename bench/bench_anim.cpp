// Applying one frame of an animation: 100 animated objects with one object
// track each (three keys, the frame between two of them) over a scene of
// about a million triangles in 100 meshes. A frame sets 100 transforms; its
// cost should follow the number of tracks, not the triangles under them.
// Arg 0: the editing form (the selection is cleared once); arg 1: the
// playback form (selection and undo history kept).
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchMeshes.h"
#include "anim/CvMAnim.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

constexpr int kObjects = 100;
constexpr int kQuads = 71;  // 71 x 71 quads: about 10 thousand triangles per mesh

CvMDocObj* BuildScene() {
  static CvMDocObj* doc = nullptr;
  if (doc != nullptr) return doc;
  doc = new CvMDocObj();
  for (int o = 0; o < kObjects; ++o) {
    auto mesh = bench::JitteredGrid(kQuads, [](double, double) { return 0.0; });
    CvMatrix t;
    CvMatrixIdentity(&t);
    t.m[12] = 100.0 * o;
    mesh->SetTransform(t);
    doc->AddChild(mesh.release());
  }
  for (int i = 1; i < doc->GetTopChildCount(); ++i) doc->GetTopChild(i)->SetSelected(true);
  doc->AnimateSelected(nullptr);
  // Keys at 0, 50 and 100: each object rises and turns.
  for (int row = 0; row < doc->GetTrackCount(); ++row) {
    CvMAnimTrack* track = doc->FindTrack(row, nullptr);
    for (int frame : {50, 100}) {
      auto* key = static_cast<CvMAnimObjectKey*>(track->GetKeys()[0]->Clone());
      CvMatrixRotateZ(&key->mTransform, 0.01 * frame, &key->mTransform);
      key->mTransform.m[14] = frame * 0.1;
      track->InsertKey(frame, key);
    }
  }
  doc->CommitUndoPoint(false);
  return doc;
}

void BM_ApplyAnimFrame(benchmark::State& state) {
  CvMDocObj* doc = BuildScene();
  const bool playback = state.range(0) != 0;
  int frame = 0;
  for (auto _ : state) {
    frame = (frame + 7) % 100;
    doc->ApplyAnimFrame(frame, nullptr, playback);
  }
  if (CvFailed()) state.SkipWithError("error state set");
  int triangles = 0;
  for (int i = 1; i < doc->GetTopChildCount(); ++i) {
    int v = 0, l = 0, f = 0, r = 0;
    static_cast<CvMMeshObj*>(doc->GetTopChild(i))->CountElements(&v, &l, &f, &r);
    triangles += f;
  }
  state.counters["tracks"] = doc->GetTrackCount();
  state.counters["triangles"] = triangles;
}
BENCHMARK(BM_ApplyAnimFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
