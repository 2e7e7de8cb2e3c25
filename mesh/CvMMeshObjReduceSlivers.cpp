// The sliver repair of polygon reduction: the needle triangles the collapses
// left beside the reduced lines are split, the faces found by slices of the
// lines on the worker threads.
#include <atomic>
#include <cstdint>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvHugeMem.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMReduceParts.h"

namespace cvreduce {

// The faces on both sides of the live lines are visited each once, at the
// first line side that has it (lines in order, side A before side B), and
// every sliver among them is split, in that order.
//
// Finding the faces and the first sliver only reads the mesh, so it goes by
// slices of the lines: side `s` of line `i` offers its face the mark
// base + 2 i + s, a face keeps the smallest offer, and so belongs to the
// side whose offer it kept. The marks are numbers no walk has handed out
// before. Each slice keeps its faces in order (from twice its first line on
// in `gathered`) and where its first sliver lies. The splits then start at
// the first sliver of all: from there on every face is tested again, on
// the mesh as the splits before it left it.
void RemoveSlivers(CvMMeshObj* mesh, CvMLine* const* lines, int n, double threshold, CvArray<CvMFace*>* faces,
                   int threads, CvMFace** gathered) {
  const int slices = CvReduceSlices(n);
  const int64_t base = mesh->GetMarkCounter() + 1;
  mesh->SetMarkCounter(mesh->GetMarkCounter() + 2 * int64_t{n} + 1);
  auto offer = [base](CvMFace* f, int64_t mine) {
    std::atomic_ref<int64_t> word(f->mMark);
    int64_t seen = word.load(std::memory_order_relaxed);
    while (!(seen >= base && seen <= mine)) {
      if (word.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) return;
    }
  };
  CvForkJoinChunks(threads, slices, [&](int slice, int) {
    const int to = SliceStart(n, slice + 1, slices);
    for (int i = SliceStart(n, slice, slices); i < to; ++i) {
      const CvMLine* l = lines[i];
      if (!IsLive(l)) continue;
      if (l->mFaceA != nullptr) offer(l->mFaceA, base + 2 * int64_t{i});
      if (l->mFaceB != nullptr) offer(l->mFaceB, base + 2 * int64_t{i} + 1);
    }
  });
  auto isSliver = [&](const CvMFace* f) {
    if (f->IsDeleted()) return false;
    CvMVertex* c[3];
    f->GetCorners(c);
    return mesh->IsSliverFace(c[0], c[1], c[2], 1, threshold);
  };
  int counts[kCvMaxReduceSlices] = {};
  int firstSliver[kCvMaxReduceSlices] = {};
  CvForkJoinChunks(threads, slices, [&](int slice, int) {
    const int from = SliceStart(n, slice, slices);
    const int to = SliceStart(n, slice + 1, slices);
    CvMFace** out = gathered + 2 * static_cast<size_t>(from);
    int count = 0;
    int sliver = -1;
    for (int i = from; i < to; ++i) {
      const CvMLine* l = lines[i];
      if (!IsLive(l)) continue;
      for (int side = 0; side < 2; ++side) {
        CvMFace* f = side == 0 ? l->mFaceA : l->mFaceB;
        if (f == nullptr || f->mMark != base + 2 * int64_t{i} + side) continue;
        if (sliver < 0 && isSliver(f)) sliver = count;
        out[count++] = f;
      }
    }
    counts[slice] = count;
    firstSliver[slice] = sliver;
  });
  int slice = 0;
  while (slice < slices && firstSliver[slice] < 0) ++slice;
  for (int k = slice < slices ? firstSliver[slice] : 0; slice < slices; ++slice, k = 0) {
    CvMFace** in = gathered + 2 * static_cast<size_t>(SliceStart(n, slice, slices));
    for (; k < counts[slice]; ++k) {
      CvMFace* f = in[k];
      if (!isSliver(f)) continue;
      CvMFace* made[4] = {nullptr, nullptr, nullptr, nullptr};
      mesh->SplitSliverFace(f, made);
      if (CvPending()) return;
      if (faces == nullptr) continue;
      for (CvMFace* m : made) {
        if (m != nullptr && !faces->Add(m)) {
          CvOutOfMemory();
          return;
        }
      }
    }
  }
}

}  // namespace cvreduce

using cvreduce::RemoveSlivers;

void CvMMeshObj::RemoveSliverFaces(const CvArray<CvMLine*>& lines, double threshold, CvArray<CvMFace*>* faces) {
  CvHugeArray<CvMFace*> gathered(2 * static_cast<size_t>(lines.mCount) + 1, CvPageKind::kPlain);
  if (gathered.get() == nullptr) {
    CvOutOfMemory();
    return;
  }
  RemoveSlivers(this, lines.mItems, lines.mCount, threshold, faces, CvReduceParts(lines.mCount), gathered.get());
}
