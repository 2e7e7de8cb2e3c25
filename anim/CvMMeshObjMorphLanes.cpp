// The positions a slider move gives the entries of a morph base, worked
// out several vertices at a time in the lanes of the vector registers, each
// lane rounding as the one-by-one code does.
#include <cstddef>
#include <cstdint>

#include "anim/CvMMorphMove.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"

namespace cvmorph {

namespace {

// Whether the parts of the frame a displacement goes through are those of
// the identity (a zero of either sign): its products and sums then give
// every finite displacement back, each zero part as +0, whatever the signs
// of the frame's zeros (a zero sum plus a zero, less that zero, is +0).
bool IdentityFrame(const CvMatrix& frame) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (frame.m[4 * r + c] != (r == c ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

// W doubles worked on lane by lane, each lane rounding as a double does.
template <int W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double Lanes __attribute__((vector_size(16)));
  typedef int64_t Bits __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<4> {
  typedef double Lanes __attribute__((vector_size(32)));
  typedef int64_t Bits __attribute__((vector_size(32)));
};

// The moving entries [first, end) of a base (`moves` marks them) taken
// through every step in turn, W vertices at a time, one in each lane.
// Lanes do the products and sums of CvMatrixTransformVector in its order,
// each rounding as a double does, so the values are those of the
// one-by-one code. W vertices that every step moves go together, a block
// of kGroups such groups at once: the block's positions stay in the cache
// while each step's displacements are read for the whole block, one list
// after the other instead of every list at each vertex. Each vertex still
// takes the steps in their order, so the order of its sums is unchanged.
// Any other vertex, and the last few of the slice, go alone, filling all
// the lanes and written back from the first, so that the steps too short
// for it leave it alone. The new position of entry i goes to out[i]; the
// vertices themselves are not written. With a list, the entries are
// list[first .. end) instead of first .. end.
template <int W>
inline __attribute__((always_inline)) void MoveEntrySliceIn(const CvMatrix& frame, const StepView* views, int count,
                                                            int fewestCount, const CvMMorphEntry* items,
                                                            const uint8_t* moves, CvVec3* out, const int* list,
                                                            size_t first, size_t end) {
  typedef typename LaneTypes<W>::Lanes Lanes;
  typedef typename LaneTypes<W>::Bits Bits;
  constexpr int kGroups = 32;
  Lanes f[16];
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < W; ++i) f[j][i] = frame.m[j];
  }
  const bool identity = IdentityFrame(frame);
  // A block of groups: each group's entries, library indices, positions
  // and the bits x keeps (all ones where x may change, zero on the
  // centre plane).
  struct Block {
    const CvMMorphEntry* e[kGroups][W];
    int k[kGroups][W];
    Lanes px[kGroups], py[kGroups], pz[kGroups];
    Bits keep[kGroups];
    bool centre[kGroups];
  };
  Block b;
  // A first step that starts from the base replaces the positions the
  // vertices stand at in every full group: they are read only when it adds
  // (a vertex alone may be too far down the list for it, and reads them).
  const bool readPositions = count == 0 || views[0].accumulate;
  auto load = [&](int g, const CvMMorphEntry* const* e, bool positions) {
    bool centre = false;
    for (int i = 0; i < W; ++i) {
      const CvMVertex* v = e[i]->mVertex;
      b.e[g][i] = e[i];
      b.k[g][i] = e[i]->mVertexIndex;
      b.keep[g][i] = (v->mFlags & kCvVtxCentre) != 0 ? 0 : -1;
      centre = centre || b.keep[g][i] == 0;
      if (positions) {
        b.px[g][i] = v->mPos.x;
        b.py[g][i] = v->mPos.y;
        b.pz[g][i] = v->mPos.z;
      } else {
        b.px[g][i] = b.py[g][i] = b.pz[g][i] = 0.0;
      }
    }
    b.centre[g] = centre;
  };
  // Groups [0, groups) of the block through every step. With `checked`
  // each step tests the first lane's index against its length (the lanes
  // of a group alone share one entry); without, every step moves them all.
  auto run = [&](int groups, bool checked) {
    for (int si = 0; si < count; ++si) {
      const StepView& s = views[si];
      Lanes rate;
      for (int i = 0; i < W; ++i) rate[i] = s.rate;
      const bool plain = identity && s.finite;
      for (int g = 0; g < groups; ++g) {
        const int* k = b.k[g];
        if (checked && k[0] >= s.count) continue;
        Lanes px = b.px[g], py = b.py[g], pz = b.pz[g];
        if (!s.accumulate) {
          // A step that does not add starts from the base position.
          for (int i = 0; i < W; ++i) {
            CvVec3 h;
            CvMatrixTransformPoint(&frame, &b.e[g][i]->mBasePosition, &h);
            px[i] = h.x;
            py[i] = h.y;
            pz[i] = h.z;
          }
        }
        Lanes dx = {}, dy = {}, dz = {};
        if (!checked) {
          // The list is read a block's length ahead of the lanes: a block
          // takes each step's rows in turn, too many lists at once for the
          // processor to see each as a stream of its own.
          const char* ahead = reinterpret_cast<const char*>(s.displacements + k[0] + kGroups * W);
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + 64);
        }
        for (int i = 0; i < W; ++i) {
          const CvVec3& d = s.displacements[k[i]];
          dx[i] = d.x;
          dy[i] = d.y;
          dz[i] = d.z;
        }
        if (plain) {
          // The frame's products and sums in an identity frame give each
          // finite displacement back, a zero as +0.
          px = px + rate * (dx + 0.0);
          py = py + rate * (dy + 0.0);
          pz = pz + rate * (dz + 0.0);
        } else {
          px = px + rate * ((((dx * f[0] + dy * f[4]) + dz * f[8]) + f[12]) - f[12]);
          py = py + rate * ((((dx * f[1] + dy * f[5]) + dz * f[9]) + f[13]) - f[13]);
          pz = pz + rate * ((((dx * f[2] + dy * f[6]) + dz * f[10]) + f[14]) - f[14]);
        }
        if (b.centre[g]) px = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(px) & b.keep[g]);
        b.px[g] = px;
        b.py[g] = py;
        b.pz[g] = pz;
      }
    }
  };
  auto store = [&](int g, int distinct) {
    for (int i = 0; i < distinct; ++i) out[b.e[g][i] - items] = CvVec3{b.px[g][i], b.py[g][i], b.pz[g][i]};
  };
  auto alone = [&](const CvMMorphEntry* e) {
    const CvMMorphEntry* same[W];
    for (int i = 0; i < W; ++i) same[i] = e;
    load(0, same, true);
    run(1, true);
    store(0, 1);
  };
  const CvMMorphEntry* held[W];
  int n = 0;
  // The full groups met so far, kept as entries until a block is full.
  const CvMMorphEntry* pending[kGroups][W];
  int groups = 0;
  auto flush = [&] {
    for (int g = 0; g < groups; ++g) load(g, pending[g], readPositions);
    run(groups, false);
    for (int g = 0; g < groups; ++g) store(g, W);
    groups = 0;
  };
  for (size_t j = first; j < end; ++j) {
    const size_t i = list != nullptr ? static_cast<size_t>(list[j]) : j;
    if (moves[i] == 0) continue;
    const CvMMorphEntry* e = &items[i];
    if (e->mVertexIndex >= fewestCount) {
      alone(e);
      continue;
    }
    held[n++] = e;
    if (n == W) {
      for (int w = 0; w < W; ++w) pending[groups][w] = held[w];
      n = 0;
      if (++groups == kGroups) flush();
    }
  }
  flush();
  for (int i = 0; i < n; ++i) alone(held[i]);
}

// Two lanes in the registers every x86-64 has; four in the wide registers
// of a processor that has them.
void MoveEntrySliceNarrow(const CvMatrix& frame, const StepView* views, int count, int fewestCount,
                          const CvMMorphEntry* items, const uint8_t* moves, CvVec3* out, const int* list, size_t first,
                          size_t end) {
  MoveEntrySliceIn<2>(frame, views, count, fewestCount, items, moves, out, list, first, end);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) void MoveEntrySliceWide(const CvMatrix& frame, const StepView* views, int count,
                                                       int fewestCount, const CvMMorphEntry* items,
                                                       const uint8_t* moves, CvVec3* out, const int* list, size_t first,
                                                       size_t end) {
  MoveEntrySliceIn<4>(frame, views, count, fewestCount, items, moves, out, list, first, end);
}
#endif

}  // namespace

void MoveEntrySlice(const CvMatrix& frame, const StepView* views, int count, int fewestCount,
                    const CvMMorphEntry* items, const uint8_t* moves, CvVec3* out, const int* list, size_t first,
                    size_t end) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = __builtin_cpu_supports("avx");
  if (wide) {
    MoveEntrySliceWide(frame, views, count, fewestCount, items, moves, out, list, first, end);
    return;
  }
#endif
  MoveEntrySliceNarrow(frame, views, count, fewestCount, items, moves, out, list, first, end);
}

}  // namespace cvmorph
