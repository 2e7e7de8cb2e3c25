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
// one-by-one code. W vertices that every step moves go together; any other
// vertex, and the last few of the slice, go alone, filling all the lanes
// and written back from the first, so that the steps too short for it
// leave it alone. The new position of entry i goes to out[i]; the
// vertices themselves are not written. With a list, the entries are
// list[first .. end) instead of first .. end.
template <int W>
inline __attribute__((always_inline)) void MoveEntrySliceIn(const CvMatrix& frame, const StepView* views, int count,
                                                            int fewestCount, const CvMMorphEntry* items,
                                                            const uint8_t* moves, CvVec3* out, const int* list,
                                                            size_t first, size_t end) {
  typedef typename LaneTypes<W>::Lanes Lanes;
  typedef typename LaneTypes<W>::Bits Bits;
  Lanes f[16];
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < W; ++i) f[j][i] = frame.m[j];
  }
  auto lanes = [&](const CvMMorphEntry* const* e, int distinct) {
    CvMVertex* v[W];
    Bits keep;  // all ones where x may change, zero on the centre plane
    Lanes px, py, pz;
    bool centre = false;
    for (int i = 0; i < W; ++i) {
      v[i] = e[i]->mVertex;
      keep[i] = (v[i]->mFlags & kCvVtxCentre) != 0 ? 0 : -1;
      centre = centre || keep[i] == 0;
      px[i] = v[i]->mPos.x;
      py[i] = v[i]->mPos.y;
      pz[i] = v[i]->mPos.z;
    }
    int k[W];
    for (int i = 0; i < W; ++i) k[i] = e[i]->mVertexIndex;
    for (int si = 0; si < count; ++si) {
      const StepView& s = views[si];
      if (k[0] >= s.count) continue;
      if (!s.accumulate) {
        // A step that does not add starts from the base position.
        for (int i = 0; i < W; ++i) {
          CvVec3 h;
          CvMatrixTransformPoint(&frame, &e[i]->mBasePosition, &h);
          px[i] = h.x;
          py[i] = h.y;
          pz[i] = h.z;
        }
      }
      Lanes dx, dy, dz, rate;
      for (int i = 0; i < W; ++i) {
        const CvVec3& d = s.displacements[k[i]];
        dx[i] = d.x;
        dy[i] = d.y;
        dz[i] = d.z;
        rate[i] = s.rate;
      }
      px = px + rate * ((((dx * f[0] + dy * f[4]) + dz * f[8]) + f[12]) - f[12]);
      py = py + rate * ((((dx * f[1] + dy * f[5]) + dz * f[9]) + f[13]) - f[13]);
      pz = pz + rate * ((((dx * f[2] + dy * f[6]) + dz * f[10]) + f[14]) - f[14]);
      if (centre) px = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(px) & keep);
    }
    for (int i = 0; i < distinct; ++i) out[e[i] - items] = CvVec3{px[i], py[i], pz[i]};
  };
  auto alone = [&](const CvMMorphEntry* e) {
    const CvMMorphEntry* same[W];
    for (int i = 0; i < W; ++i) same[i] = e;
    lanes(same, 1);
  };
  const CvMMorphEntry* held[W];
  int n = 0;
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
      lanes(held, W);
      n = 0;
    }
  }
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
