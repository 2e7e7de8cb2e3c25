// Face sides: after a boolean or a stroke cut, the faces on each side of
// the cut take their side class by floods across lines that are not cut,
// through side regions when a pass keeps them; and the faces of one side
// are deleted.
#include <algorithm>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMLoadAhead.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "mesh/CvMSideRegions.h"

using cvwalk::FaceAcross;
using cvwalk::NextInFace;

namespace {

// One face a side flood reaches with `bits`: the side it ends with (its own
// joined with bits); 0 when the flood stops there (a face with line
// references, or one that has that side already); -1 when the join holds
// both sides and `bothAllowed` is not set.
int FloodedSide(const CvMFace* f, int bits, bool bothAllowed) {
  if (f->LineRefs() != nullptr && !f->LineRefs()->IsEmpty()) return 0;
  if (bits == f->mSideClass) return 0;
  const int d = bits | f->mSideClass;
  return d == 3 && !bothAllowed ? -1 : d;
}

// The side flood of SetFaceSide for a caller without a touched-face list
// and without the mixed side: every face it reaches ends with the same side
// whatever the order, so it goes breadth first through a ring of pending
// faces and loads a face, its first line and that line's neighbour a few
// steps before it is taken.
class SideFlood {
 public:
  bool Push(CvMFace* f, int bits) {
    if (mCount == mCapacity && !Grow()) return false;
    mItems[(mHead + mCount) & (mCapacity - 1)] = Item{f, bits};
    ++mCount;
    return true;
  }
  bool Empty() const { return mCount == 0; }
  // Takes the oldest item after starting the loads of the ones behind it.
  void Take(CvMFace** f, int* bits) {
    Ahead(kFace, [](const CvMFace* g) { __builtin_prefetch(g); });
    Ahead(kLine, [](const CvMFace* g) { __builtin_prefetch(g->mFirstLine); });
    Ahead(kNext, [](const CvMFace* g) { __builtin_prefetch(NextInFace(g->mFirstLine, g)); });
    Ahead(kLast, [](const CvMFace* g) { __builtin_prefetch(NextInFace(NextInFace(g->mFirstLine, g), g)); });
    const Item& it = mItems[mHead];
    *f = it.face;
    *bits = it.bits;
    mHead = (mHead + 1) & (mCapacity - 1);
    --mCount;
  }

 private:
  struct Item {
    CvMFace* face;
    int bits;
  };
  static constexpr int kFace = 16, kLine = 10, kNext = 6, kLast = 3;
  template <class F>
  void Ahead(int k, F load) const {
    if (k < mCount) load(mItems[(mHead + k) & (mCapacity - 1)].face);
  }
  bool Grow() {
    const int capacity = mCapacity == 0 ? 256 : 2 * mCapacity;
    std::unique_ptr<Item[]> items(new (std::nothrow) Item[static_cast<size_t>(capacity)]);
    if (items == nullptr) return false;
    for (int i = 0; i < mCount; ++i) items[i] = mItems[(mHead + i) & (mCapacity - 1)];
    mItems = std::move(items);
    mCapacity = capacity;
    mHead = 0;
    return true;
  }
  std::unique_ptr<Item[]> mItems;
  int mCapacity = 0;
  int mHead = 0;
  int mCount = 0;
};

// The regions open on this thread, and their mesh.
thread_local CvMSideRegions* tRegions = nullptr;
thread_local const CvMMeshObj* tRegionMesh = nullptr;

// Gives the faces of every region whose side changed that side, except
// region `except`'s.
void WriteRegionSides(CvMSideRegions& regions, int except) {
  const std::vector<int8_t>& side = regions.mSide;
  std::vector<int8_t>& written = regions.mWritten;
  bool any = false;
  for (size_t r = 0; r < side.size(); ++r) any = any || (side[r] != written[r] && static_cast<int>(r) != except);
  if (!any) return;
  // Chunks of a few thousand faces, each writing only its own.
  constexpr int kChunk = 8192;
  for (const CvMSideRegions::List& list : regions.mLists) {
    if (list.faces == nullptr) continue;
    const CvArray<CvMFace*>& faces = *list.faces;
    const std::vector<int>& region = *list.region;
    const int n = std::min(faces.mCount, static_cast<int>(region.size()));
    CvForkJoinChunks(CvIdleWorkerCount(static_cast<size_t>(std::max(0, n))), (n + kChunk - 1) / kChunk,
                     [&](int chunk, int) {
                       const int end = std::min(n, (chunk + 1) * kChunk);
                       for (int i = chunk * kChunk; i < end; ++i) {
                         const int r = region[static_cast<size_t>(i)];
                         if (r < 0 || r == except || side[static_cast<size_t>(r)] == written[static_cast<size_t>(r)]) {
                           continue;
                         }
                         if (i + 16 < end) __builtin_prefetch(faces[i + 16], 1);
                         faces[i]->mSideClass = side[static_cast<size_t>(r)];
                       }
                     });
  }
  for (size_t r = 0; r < side.size(); ++r) {
    if (static_cast<int>(r) != except) written[r] = side[r];
  }
}

// Closes the regions: the faces get their sides (but region `except`'s);
// every flood after this walks face by face.
void LeaveRegions(int except) {
  if (tRegions != nullptr) WriteRegionSides(*tRegions, except);
  tRegions = nullptr;
  tRegionMesh = nullptr;
}

// FloodedSide of a face a flood reaches next to a region: a face of a
// region has that region's side.
int FloodedSideNear(const CvMSideRegions& regions, const CvMFace* f, int bits) {
  const auto it = regions.mRegionOf.find(f);
  if (it == regions.mRegionOf.end()) return FloodedSide(f, bits, false);
  const int side = regions.mSide[static_cast<size_t>(it->second)];
  if (bits == side) return 0;
  const int d = bits | side;
  return d == 3 ? -1 : d;
}

// The side flood of SetFaceSide (no touched-face list, no mixed side) from
// `face` through the open regions of `mesh`. True when it is done; false
// when the flood must walk face by face (the regions are closed then).
bool FloodThroughRegions(const CvMMeshObj* mesh, CvMFace* face, int bits) {
  CvMSideRegions* const regions = tRegions;
  if (regions == nullptr || tRegionMesh != mesh) return false;
  const auto it = regions->mRegionOf.find(face);
  if (it == regions->mRegionOf.end()) {
    // A face of no region stops the flood at once, or has no side: then
    // the flood goes on face by face. (A region face inside the region
    // reached with no side would change nothing: all around it have its
    // side.)
    const int d = FloodedSide(face, bits, false);
    if (d == 0) return true;
    if (d < 0) {
      CvSetError(kCvErrTriangleSideTaken);
      return true;
    }
    LeaveRegions(-1);
    return false;
  }
  const int r = it->second;
  const int side = regions->mSide[static_cast<size_t>(r)];
  if (bits == side) return true;
  if ((bits | side) == 3) {
    CvSetError(kCvErrTriangleSideTaken);
    return true;
  }
  if (side != 0) {
    // No new side, only the faces around this one to check: face by face.
    LeaveRegions(-1);
    return false;
  }
  // The whole region takes `bits`; the flood ends at the faces across the
  // border, which must stop it (drawn lines, or this side already).
  bool taken = false;
  const int end = regions->mBorderStart[static_cast<size_t>(r) + 1];
  for (int i = regions->mBorderStart[static_cast<size_t>(r)]; i < end; ++i) {
    const auto [f, l] = regions->mBorder[static_cast<size_t>(i)];
    const CvMFace* across = FaceAcross(l, f);
    if (across == nullptr || across == f) continue;
    const int d = FloodedSideNear(*regions, across, bits);
    if (d < 0) taken = true;
    if (d > 0) {
      LeaveRegions(r);
      return false;
    }
  }
  if (taken) {
    CvSetError(kCvErrTriangleSideTaken);
    return true;
  }
  regions->mSide[static_cast<size_t>(r)] = static_cast<int8_t>(bits);
  return true;
}

}  // namespace

CvMSideRegionScope::CvMSideRegionScope(const CvMMeshObj* mesh, CvMSideRegions* regions) {
  // A region's faces share one side: none, or the side of a part that no
  // drawn line crosses.
  const int count = regions->RegionCount();
  regions->mSide.resize(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) regions->mSide[static_cast<size_t>(r)] = regions->mFirst[static_cast<size_t>(r)]->mSideClass;
  regions->mWritten = regions->mSide;
  tRegions = regions;
  tRegionMesh = mesh;
}

CvMSideRegionScope::~CvMSideRegionScope() { LeaveRegions(-1); }

void CvMMeshObj::SetFaceSide(CvMFace* face, int allowed, int bits) {
  if (mTouchedFaces == nullptr && allowed != 3) {
    if (FloodThroughRegions(this, face, bits)) return;
    SideFlood work;
    if (!work.Push(face, bits)) {
      CvOutOfMemory();
      return;
    }
    while (!work.Empty()) {
      CvMFace* f;
      int itBits;
      work.Take(&f, &itBits);
      const int d = FloodedSide(f, itBits, false);
      if (d == 0) continue;
      if (d < 0) {
        CvSetError(kCvErrTriangleSideTaken);
        return;
      }
      f->mSideClass = static_cast<decltype(f->mSideClass)>(d);
      CvMLine* lines[3];
      f->GetLines(lines);
      for (CvMLine* l : lines) {
        CvMFace* n = FaceAcross(l, f);
        if (n != nullptr && !work.Push(n, d)) {
          CvOutOfMemory();
          return;
        }
      }
    }
    return;
  }
  struct Item {
    CvMFace* face;
    int bits;
  };
  CvArray<Item> work(32);
  if (!work.Add(Item{face, bits})) {
    CvOutOfMemory();
    return;
  }
  while (work.mCount > 0) {
    const Item it = work[--work.mCount];
    CvMFace* f = it.face;
    const int d = FloodedSide(f, it.bits, allowed == 3);
    if (d == 0) continue;
    if (d < 0) {
      CvSetError(kCvErrTriangleSideTaken);
      return;
    }
    // Only a face that already had side 1 can have entered the set before:
    // the set is searched for those alone, so a large flood stays linear.
    const bool hadSide1 = (f->mSideClass & 1) != 0;
    f->mSideClass = static_cast<int8_t>(d);
    if (it.bits == 1 && mTouchedFaces != nullptr) {
      if (hadSide1) {
        for (CvMFace* g : *mTouchedFaces) {
          if (g == f) {
            CV_REFUSE();
            return;
          }
        }
      }
      if (!mTouchedFaces->Add(f)) {
        CvOutOfMemory();
        return;
      }
    }
    CvMLine* lines[3];
    f->GetLines(lines);
    // Pushed last to first, so the neighbour across line 0 is flooded first.
    for (int i = 2; i >= 0; --i) {
      CvMFace* n = FaceAcross(lines[i], f);
      if (n != nullptr && !work.Add(Item{n, d})) {
        CvOutOfMemory();
        return;
      }
    }
  }
}

void CvMMeshObj::DeleteFacesOnSide(int side) {
  // One walk deletes as it goes: deleting a face takes it (and lines) out
  // of their lists but no other face, so the walk goes on from the next
  // face, read before. Two faces further on start loading what a deletion
  // reads: the far one its first line, the near one the rest of its lines
  // and their ends.
  constexpr int kFar = 8, kNear = 4;
  CvMFace* far = mFaces->First();
  CvMFace* near = far;
  for (int i = 0; i < kFar && far != nullptr; ++i) {
    if (i == kNear) near = far;
    far = far->Next();
  }
  // A deletion reads and writes a line's fields up to its faces, which may
  // span three cache lines (a line lies at any offset from a cache line's
  // start): every one of them is asked for.
  auto loadLine = [](const CvMLine* l) { cvload::LoadLines<1>(l, &l->mFaceB + 1); };
  for (CvMFace* f = mFaces->First(); f != nullptr;) {
    if (far != nullptr) {
      if (far->mSideClass == side && far->mFirstLine != nullptr) loadLine(far->mFirstLine);
      far = far->Next();
    }
    if (near != nullptr) {
      if (near->mSideClass == side && near->mFirstLine != nullptr) {
        const CvMLine* l0 = near->mFirstLine;
        const CvMLine* l1 = NextInFace(l0, near);
        if (l1 != nullptr) loadLine(l1);
        __builtin_prefetch(l0->mV0, 1);
        __builtin_prefetch(l0->mV1, 1);
      }
      near = near->Next();
    }
    CvMFace* const next = f->Next();
    if (f->mSideClass == side && !f->IsDeleted()) f->Delete(0);
    f = next;
  }
}
