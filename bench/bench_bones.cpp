// Bending a bound skin: a chain of 30 bones and a skin of 100K vertices
// around it. Each frame turns the upper half of the chain about its middle
// joint, recomputes the bone transforms and moves the skin.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMGroupObj.h"

namespace {

constexpr int kBones = 30;

struct BoundBody {
  std::unique_ptr<CvMGroupObj> mGroup;
  CvMBoneObj* mBones = nullptr;
  std::vector<CvMVertex*> mJoints;

  explicit BoundBody(int skinVertices, int mode) {
    CvClearError();
    mGroup = std::make_unique<CvMGroupObj>();
    mBones = new CvMBoneObj();
    mGroup->AddChild(mBones);
    // The inclusive bound gives 31 joints for 30 bones, since bone i runs from joint i to joint i
    // + 1.
    for (int i = 0; i <= kBones; ++i) mJoints.push_back(mBones->NewVertexAt(CvVec3{0, static_cast<double>(i), 0}));
    for (int i = 0; i < kBones; ++i) mBones->ConnectVertices(mJoints[i], mJoints[i + 1]);
    mJoints[0]->mFlags |= kCvJointRoot;
    auto* skin = new CvMMeshObj();
    // The fixed seed gives the same skin on every run, so timings stay comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> along(0.0, kBones);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    for (int i = 0; i < skinVertices; ++i) {
      const double a = angle(rng);
      skin->NewVertexAt(CvVec3{0.25 * std::cos(a), along(rng), 0.25 * std::sin(a)});
    }
    mGroup->AddChild(skin);
    mBones->Setup(mode);
    mBones->PrepareSkin(true);
    mBones->BindSkin();
    mBones->SetBound(1);
    mBones->EndEdit(false);
    skin->EndEdit(false);
  }

  // Turns every joint above the middle about the middle joint by `a`.
  void Pose(double a) {
    // Joint 15 is the pivot; the loop starts at joint 16, so the pivot never moves between frames.
    const CvVec3 pivot = mJoints[kBones / 2]->mPos;
    const double c = std::cos(a), s = std::sin(a);
    mBones->BeginEdit();
    for (int i = kBones / 2 + 1; i <= kBones; ++i) {
      CvMVertex* j = mJoints[i];
      j->SaveUndoCopy();
      // The offset comes from the joint's index, not its current position, so `a` is an absolute
      // angle and repeated calls don't accumulate. Joint 20 has dy = 5: at a = 0.1 it lands near x
      // = 0.499, y = 19.975, still 5 from the pivot.
      const double dx = 0.0, dy = i - kBones / 2;
      j->SetPosition(CvVec3{pivot.x + c * dx + s * dy, pivot.y - s * dx + c * dy, pivot.z});
    }
  }
};

void BM_DeformSkinFrame(benchmark::State& state) {
  BoundBody body(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double a = 0.0;
  for (auto _ : state) {
    // The angle climbs from 0.1 to about 1.1 and then restarts at 0.1, so successive frames always
    // differ in pose.
    a = a > 1.0 ? 0.1 : a + 0.1;
    body.Pose(a);
    body.mBones->Deform(1);
    body.mBones->RefreshSkin();
    benchmark::DoNotOptimize(body.mBones->GetBones()->mItems[0].mCurrent.m[0]);
  }
  // Items are skin vertices, so the reported rate is vertices per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The second argument is the mode handed to Setup.
BENCHMARK(BM_DeformSkinFrame)->Args({100000, 1})->Args({100000, 2})->Unit(benchmark::kMillisecond);

void BM_BindSkin(benchmark::State& state) {
  BoundBody body(static_cast<int>(state.range(0)), 1);
  // The constructor has already bound the skin once, so this times binding it again.
  for (auto _ : state) body.mBones->BindSkin();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BindSkin)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
