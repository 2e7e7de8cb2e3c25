#include "formats/CvQFileWeld.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHugeMem.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMPoolReserve.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr int32_t kOpen = -1;  // an edge that stays open

inline int Next3(int k) { return k == 2 ? 0 : k + 1; }
inline int Prev3(int k) { return k == 0 ? 2 : k - 1; }

using cvwalk::NextAt;
using cvwalk::PrevAt;

// A working array of the welder, its items set to `fill` (on a few threads
// when it is large), or left as they come for an array whose every item is
// written before it is read. Arrays of 256 KiB and more come from the store
// of huge-page blocks: one page fault per 2 MiB (a fresh heap page costs a
// fault per 4 KiB, so 64 of them cost about what one fresh huge page
// does), and the blocks of the last import are taken again; smaller ones
// from the heap.
template <class T>
class WorkArray {
 public:
  WorkArray(size_t count, T fill) : WorkArray(count) {
    if (mHuge.has_value()) {
      CvForkJoin(CvIdleWorkerCount(count * sizeof(T), size_t{4} << 20), [&](int part, int parts) {
        std::fill(mAt + CvSlice(count, part, parts), mAt + CvSlice(count, part + 1, parts), fill);
      });
    } else {
      std::fill(mAt, mAt + count, fill);
    }
  }
  // Items left unset.
  explicit WorkArray(size_t count) : mCount(count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (count * sizeof(T) >= kCvHugePage / 8) {
      mHuge.emplace(count);
      mAt = mHuge->get();
      if (mAt == nullptr) throw std::bad_alloc();
    } else {
      mSmall.reset(new T[count > 0 ? count : 1]);
      mAt = mSmall.get();
    }
  }
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;

  T& operator[](size_t i) { return mAt[i]; }
  const T& operator[](size_t i) const { return mAt[i]; }
  T* begin() { return mAt; }
  T* end() { return mAt + mCount; }
  // Gives the memory back early.
  void Free() {
    mHuge.reset();
    mSmall.reset();
    mAt = nullptr;
    mCount = 0;
  }

 private:
  size_t mCount;
  T* mAt = nullptr;
  std::unique_ptr<T[]> mSmall;
  std::optional<CvHugeArray<T>> mHuge;
};

int32_t FindRoot(WorkArray<int32_t>& parent, int32_t c) {
  int32_t r = c;
  while (parent[r] != r) r = parent[r];
  while (parent[c] != r) {
    const int32_t up = parent[c];
    parent[c] = r;
    c = up;
  }
  return r;
}

void Unite(WorkArray<int32_t>& parent, int32_t a, int32_t b) {
  a = FindRoot(parent, a);
  b = FindRoot(parent, b);
  if (a == b) return;
  // The lower corner stays the root, so vertices come in corner order.
  if (a < b) {
    parent[b] = a;
  } else {
    parent[a] = b;
  }
}

}  // namespace

// The tables of a build: per triangle whether it was made (bit 0) and, once
// its face is made, its hidden diagonals (bits 1-3); per edge (triangle * 3
// + corner) its mate, the vertex at its start (-1 - its place in mVertices)
// and its line; the vertices in the order they were made.
struct CvQFaceWelder::Tables {
  std::optional<WorkArray<uint8_t>> mUsable;
  std::optional<WorkArray<int32_t>> mMate;
  std::optional<WorkArray<int32_t>> mCornerVertex;
  std::optional<WorkArray<CvMVertex*>> mVertices;
  std::optional<WorkArray<CvMLine*>> mLineOf;

  CvMVertex* VertexAt(int32_t corner) const { return (*mVertices)[static_cast<size_t>(-1 - (*mCornerVertex)[corner])]; }
};

// What a build keeps for MarkSharpByAngle: the mesh it made and, per line
// in the order the lines were made, the cosine of the angle between its
// faces (as CvMLine::FaceNormalDotFrom gives it), infinity for a line no
// angle marks (a hidden diagonal, an open line off the centre plane). Each
// such line holds mFirstMark + the place of its cosine in its mark, so that
// a line finds its own cosine wherever it stands in the list; the mesh's
// mark counter is moved past them.
struct CvQFaceWelder::Angles {
  CvMMeshObj* mMesh = nullptr;
  int64_t mLines = 0;
  int64_t mFirstMark = 0;
  std::optional<WorkArray<double>> mCos;
};

CvQFaceWelder::CvQFaceWelder() = default;
CvQFaceWelder::~CvQFaceWelder() = default;

bool CvQFaceWelder::Reserve(size_t points, size_t triangles) {
  try {
    mPoints.reserve(points);
    mTriangles.reserve(triangles);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CvQFaceWelder::AddTriangle(int32_t p0, int32_t p1, int32_t p2, int32_t material, uint8_t diagonal, int32_t uv) {
  try {
    mTriangles.push_back(Triangle{{p0, p1, p2}, material, uv, diagonal});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CvQFaceWelder::Build(CvMMeshObj* mesh, CvMShader* const* materials, int materialCount, bool linkCopies) {
  mFacesMade = mEdgesWelded = mTrianglesTurned = 0;
  mAngles.reset();
  mTables.reset();
  mTablesMesh = nullptr;
  const int64_t pointCount = static_cast<int64_t>(mPoints.size());
  const int64_t triCount = static_cast<int64_t>(mTriangles.size());
  if (triCount == 0) return true;
  if (triCount > (int64_t{1} << 29) || pointCount > (int64_t{1} << 31) - 2) {
    CvOutOfMemory();
    return false;
  }
  // Every triangle a face, every point about one vertex, and about three
  // lines for each two triangles (each welded edge is one line for two of
  // them): the pools' pages are faulted in on other cores from now on,
  // while the edges are matched.
  CvMReserveElementSlots(static_cast<int>(pointCount), static_cast<int>(triCount + triCount / 2),
                         static_cast<int>(triCount));
  try {
    auto tables = std::make_unique<Tables>();
    const int32_t corners = static_cast<int32_t>(triCount * 3);
    // Usable triangles: points in range and three different ones.
    WorkArray<uint8_t>& usable = tables->mUsable.emplace(static_cast<size_t>(triCount), 0);
    for (int64_t f = 0; f < triCount; ++f) {
      const int32_t* p = mTriangles[f].mPoint;
      bool ok = true;
      for (int k = 0; k < 3; ++k) ok = ok && p[k] >= 0 && p[k] < pointCount;
      usable[f] = ok && p[0] != p[1] && p[1] != p[2] && p[2] != p[0];
    }
    auto pointOf = [&](int32_t corner) { return mTriangles[corner / 3].mPoint[corner % 3]; };

    // The corners of every point (counting sort by point): point p's count
    // goes to start[p + 2], so that after the sums start[p + 1] is where
    // its corners begin, and placing them moves it on to where they end,
    // which is where point p + 1's begin.
    WorkArray<int32_t> start(static_cast<size_t>(pointCount) + 2, 0);
    for (int32_t c = 0; c < corners; ++c) {
      if (usable[c / 3]) ++start[pointOf(c) + 2];
    }
    for (int64_t p = 0; p < pointCount; ++p) start[p + 2] += start[p + 1];
    WorkArray<int32_t> cornersAt(static_cast<size_t>(start[pointCount + 1]), 0);
    for (int32_t c = 0; c < corners; ++c) {
      if (usable[c / 3]) cornersAt[start[pointOf(c) + 1]++] = c;
    }

    // Each edge e (triangle e / 3, from corner e % 3 to the next) finds the
    // other edges over the same two points among the corners of its start.
    // Every edge over two points sees the same others, so each edge is
    // looked at by itself and sets only its own entry: welded to the one
    // other edge, or open (no other, or three or more faces on the edge:
    // every one of them stays open). The edges are taken point by point, on
    // a few threads: the two edges of each corner around a point are read
    // once into a list that every edge leaving the point then looks through.
    WorkArray<int32_t>& mate = tables->mMate.emplace(static_cast<size_t>(corners), kOpen);
    WorkArray<uint8_t> sameWay(static_cast<size_t>(corners), 0);
    struct Around {
      int32_t mCorner;    // the edge leaving the point
      int32_t mNext;      // its other end
      int32_t mPrev;      // the start of the edge arriving at the point
      int32_t mArriving;  // that edge
      uint8_t mNextBit;   // whether the leaving edge is a hidden diagonal
      uint8_t mPrevBit;   // whether the arriving one is
    };
    // A list that cannot grow ends the part; the build then fails here, on
    // this thread.
    std::atomic<bool> listsFailed{false};
    CvForkJoin(CvIdleWorkerCount(static_cast<size_t>(corners), 60000), [&](int part, int parts) {
      try {
        const int64_t from = static_cast<int64_t>(CvSlice(static_cast<size_t>(pointCount), part, parts));
        const int64_t to = static_cast<int64_t>(CvSlice(static_cast<size_t>(pointCount), part + 1, parts));
        std::vector<Around> around;
        for (int64_t a = from; a < to; ++a) {
          around.clear();
          for (int32_t i = start[a]; i < start[a + 1]; ++i) {
            const int32_t c = cornersAt[i];
            const int32_t g = c / 3;
            const int j = c % 3;
            const int32_t* q = mTriangles[g].mPoint;
            const uint8_t d = mTriangles[g].mDiagonal;
            around.push_back({c, q[Next3(j)], q[Prev3(j)], g * 3 + Prev3(j), static_cast<uint8_t>((d >> j) & 1),
                              static_cast<uint8_t>((d >> Prev3(j)) & 1)});
          }
          for (const Around& leaving : around) {
            const int32_t e = leaving.mCorner;
            const int32_t b = leaving.mNext;
            // A quad's hidden diagonal pairs only with a diagonal, an outer
            // edge only with an outer edge.
            const uint8_t bit = leaving.mNextBit;
            int32_t found = -1;
            int count = 0;
            bool same = false;
            for (size_t k = 0; k < around.size() && count < 2; ++k) {
              const Around& o = around[k];
              if (o.mCorner != e && o.mNext == b && o.mNextBit == bit) {
                found = o.mCorner;
                same = true;
                ++count;
              }
              if (o.mPrev == b && o.mPrevBit == bit) {
                found = o.mArriving;
                same = false;
                ++count;
              }
            }
            if (count == 1) {
              mate[e] = found;
              sameWay[e] = same;
            }
          }
        }
      } catch (const std::bad_alloc&) {
        listsFailed.store(true, std::memory_order_relaxed);
      }
    });
    if (listsFailed.load(std::memory_order_relaxed)) throw std::bad_alloc();
    cornersAt.Free();
    start.Free();

    // Orientation: every region keeps the winding of its first triangle;
    // a neighbour across a welded edge that runs the edge the same way is
    // turned. An edge whose two sides cannot agree stays open.
    // A triangle goes on the stack once, when its turn is set.
    WorkArray<int8_t> turn(static_cast<size_t>(triCount), -1);
    WorkArray<int32_t> stack(static_cast<size_t>(triCount));
    for (int64_t root = 0; root < triCount; ++root) {
      if (turn[root] >= 0 || !usable[root]) continue;
      turn[root] = 0;
      size_t depth = 0;
      stack[depth++] = static_cast<int32_t>(root);
      while (depth > 0) {
        const int32_t f = stack[--depth];
        for (int k = 0; k < 3; ++k) {
          const int32_t e = f * 3 + k;
          const int32_t m = mate[e];
          if (m < 0) continue;
          const int32_t g = m / 3;
          const int8_t want = static_cast<int8_t>(turn[f] ^ sameWay[e]);
          if (turn[g] < 0) {
            turn[g] = want;
            stack[depth++] = g;
          } else if (turn[g] != want) {
            mate[e] = mate[m] = kOpen;
          }
        }
      }
    }
    stack.Free();
    sameWay.Free();

    // Turning a triangle swaps corners 1 and 2: its edges 0 and 2 trade
    // places (both reversed) and edge 1 is reversed in place.
    auto newEdge = [&](int32_t e) {
      if (turn[e / 3] != 1) return e;
      const int k = e % 3;
      return k == 1 ? e : e - k + (2 - k);
    };
    // With no triangle turned (the common case) every edge keeps its place.
    if (std::find(turn.begin(), turn.end(), int8_t{1}) != turn.end()) {
      WorkArray<int32_t> moved(static_cast<size_t>(corners), kOpen);
      for (int32_t e = 0; e < corners; ++e) {
        if (mate[e] >= 0) moved[newEdge(e)] = newEdge(mate[e]);
      }
      std::copy(moved.begin(), moved.end(), mate.begin());
    }
    for (int64_t f = 0; f < triCount; ++f) {
      if (turn[f] != 1) continue;
      Triangle& t = mTriangles[f];
      std::swap(t.mPoint[1], t.mPoint[2]);
      const uint8_t d = t.mDiagonal;
      t.mDiagonal = static_cast<uint8_t>((d & 0x2) | ((d & 0x1) << 2) | ((d & 0x4) >> 2));
      if (t.mUV >= 0 && static_cast<size_t>(t.mUV) + 6 <= mUVs.size()) {
        std::swap(mUVs[t.mUV + 2], mUVs[t.mUV + 4]);
        std::swap(mUVs[t.mUV + 3], mUVs[t.mUV + 5]);
      }
      ++mTrianglesTurned;
    }
    turn.Free();

    // One vertex per fan: the corners on the two sides of a welded edge are
    // one vertex at each end.
    WorkArray<int32_t>& parent = tables->mCornerVertex.emplace(static_cast<size_t>(corners), 0);
    for (int32_t c = 0; c < corners; ++c) parent[c] = c;
    for (int32_t e = 0; e < corners; ++e) {
      const int32_t m = mate[e];
      if (m <= e) continue;
      ++mEdgesWelded;
      const int32_t f = e / 3, g = m / 3;
      Unite(parent, e, g * 3 + Next3(m % 3));
      Unite(parent, f * 3 + Next3(e % 3), m);
    }

    // A corner's parent is never above it, so one pass upwards leaves every
    // corner naming its root.
    for (int32_t c = 0; c < corners; ++c) parent[c] = parent[parent[c]];

    // The vertices are made in corner order on this thread (the element
    // stores are not shared), each root corner then naming its vertex in
    // place of itself (as -1 - its place in the order), then the other
    // corners take their root's on a few threads.
    int32_t vertexCount = 0;
    for (int32_t c = 0; c < corners; ++c) vertexCount += parent[c] == c && usable[c / 3];
    WorkArray<CvMVertex*>& vertices = tables->mVertices.emplace(static_cast<size_t>(vertexCount), nullptr);
    WorkArray<CvMVertex*> firstCopy(linkCopies ? static_cast<size_t>(pointCount) : 0, nullptr);
    const bool flags = mPointFlags.size() == mPoints.size();
    int32_t made = 0;
    for (int32_t c = 0; c < corners; ++c) {
      if (parent[c] == c && usable[c / 3]) {
        const int32_t p = pointOf(c);
        CvMVertex* v = mesh->NewVertexAt(mPoints[p]);
        if (v == nullptr) return false;
        if (flags) v->mFlags |= mPointFlags[p];
        vertices[static_cast<size_t>(made)] = v;
        parent[c] = -1 - made++;
        if (linkCopies) {
          if (firstCopy[p] == nullptr) {
            firstCopy[p] = v;
          } else {
            firstCopy[p]->JoinRing(v);
          }
        }
      }
    }
    CvForkJoin(CvIdleWorkerCount(static_cast<size_t>(corners), 60000), [&](int part, int parts) {
      const int32_t to = static_cast<int32_t>(CvSlice(static_cast<size_t>(corners), part + 1, parts));
      for (int32_t c = static_cast<int32_t>(CvSlice(static_cast<size_t>(corners), part, parts)); c < to; ++c) {
        if (parent[c] >= 0 && usable[c / 3]) parent[c] = parent[parent[c]];
      }
    });
    firstCopy.Free();
    const Tables& kept = *tables;
    auto vertexOf = [&kept](int32_t corner) { return kept.VertexAt(corner); };
    // The points are in their vertices now.
    decltype(mPoints)().swap(mPoints);
    std::vector<uint32_t>().swap(mPointFlags);

    // Faces first (the lines name them), then one line per edge.
    WorkArray<CvMFace*> faceOf(static_cast<size_t>(triCount), nullptr);
    for (int64_t f = 0; f < triCount; ++f) {
      if (!usable[f]) continue;
      CvMFace* face = new CvMFace();
      if (face == nullptr) {
        CvOutOfMemory();
        return false;
      }
      face->InitWithOwner(mesh->mUndoFaces);
      mesh->AddFace(face);
      const Triangle& t = mTriangles[f];
      CvMShader* shader = t.mMaterial >= 0 && t.mMaterial < materialCount ? materials[t.mMaterial] : nullptr;
      face->SetShader(shader);
      if (CvPending()) return false;
      if (t.mUV >= 0 && static_cast<size_t>(t.mUV) + 6 <= mUVs.size()) {
        if (!face->SetCornerUVs(&mUVs[t.mUV])) return false;
      }
      faceOf[f] = face;
      ++mFacesMade;
      usable[f] = static_cast<uint8_t>(usable[f] | (t.mDiagonal & 0x7) << 1);
    }
    // The lines need no more of the triangles than their diagonals.
    decltype(mTriangles)().swap(mTriangles);
    std::vector<double>().swap(mUVs);
    auto diagonalAt = [&usable](int32_t e) { return (usable[e / 3] >> 1 >> (e % 3)) & 1; };

    // Each vertex counts its lines and keeps the first one made at it.
    WorkArray<CvMLine*>& lineOf = tables->mLineOf.emplace(static_cast<size_t>(corners), nullptr);
    for (int32_t e = 0; e < corners; ++e) {
      if (lineOf[e] != nullptr || !usable[e / 3]) continue;
      const int32_t f = e / 3;
      CvMLine* line = new CvMLine(mesh->mUndoLines);
      if (line == nullptr) {
        CvOutOfMemory();
        return false;
      }
      line->mV0 = vertexOf(e);
      line->mV1 = vertexOf(f * 3 + Next3(e % 3));
      line->mFaceA = faceOf[f];
      int diagonal = diagonalAt(e);
      const int32_t m = mate[e];
      if (m >= 0) {
        line->mFaceB = faceOf[m / 3];
        lineOf[m] = line;
        diagonal |= diagonalAt(m);
      }
      if (diagonal != 0) line->mFlags |= kCvLineDiagonal;
      lineOf[e] = line;
      mesh->mLines->PushFront(line);
      for (CvMVertex* v : {line->mV0, line->mV1}) {
        if (v->mLine == nullptr) v->mLine = line;
        ++v->mLineCount;
      }
    }

    // Wings: at corner k the face leaves along line k and arrives along
    // line k-1, so line k-1 follows line k around the corner's vertex. An
    // edge sets the wing at its start and the one at its end of its line,
    // and the other side of the line runs it the other way, so every wing
    // is set by one triangle: the triangles are linked on a few threads.
    CvForkJoin(CvIdleWorkerCount(static_cast<size_t>(triCount), 20000), [&](int part, int parts) {
      const int64_t to = static_cast<int64_t>(CvSlice(static_cast<size_t>(triCount), part + 1, parts));
      for (int64_t f = static_cast<int64_t>(CvSlice(static_cast<size_t>(triCount), part, parts)); f < to; ++f) {
        if (!usable[f]) continue;
        CvMLine* const* l = &lineOf[f * 3];
        for (int k = 0; k < 3; ++k) {
          CvMVertex* v = vertexOf(static_cast<int32_t>(f * 3 + k));
          NextAt(l[k], v) = l[Prev3(k)];
          PrevAt(l[Prev3(k)], v) = l[k];
        }
        faceOf[f]->mFirstLine = l[0];
      }
    });
    // Open fans: the line with no face after it at a vertex is followed by
    // the line with no face before it (one of each per fan). Lines whose
    // wing at an end is still unset belong to open fans.
    for (int32_t e = 0; e < corners; ++e) {
      if (mate[e] >= 0 || !usable[e / 3]) continue;
      CvMLine* line = lineOf[e];
      for (CvMVertex* v : {line->mV0, line->mV1}) {
        if (NextAt(line, v) != nullptr) continue;
        // Walk back around v through the faces to the line with no face
        // before it.
        CvMLine* m = line;
        int64_t guard = v->mLineCount;
        while (PrevAt(m, v) != nullptr && guard-- > 0) m = PrevAt(m, v);
        if (PrevAt(m, v) != nullptr) {
          CvOutOfMemory();
          return false;
        }
        NextAt(line, v) = m;
        PrevAt(m, v) = line;
      }
    }
    if (mKeepAngles) {
      mTables = std::move(tables);
      mTablesMesh = mesh;
      mTableTriangles = triCount;
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void CvQFaceWelder::KeepAngles(CvMMeshObj* mesh) {
  const std::unique_ptr<Tables> kept = std::move(mTables);
  if (kept == nullptr || mesh != mTablesMesh) return;
  Tables& tables = *kept;
  const int64_t triCount = mTableTriangles;
  const WorkArray<uint8_t>& usable = *tables.mUsable;
  const WorkArray<int32_t>& mate = *tables.mMate;
  const WorkArray<CvMLine*>& lineOf = *tables.mLineOf;
  // A triangle's face starts at its corner 0, so its normal is the one
  // CvMFace::GetNormal works out over the vertices of corners 0, 1, 2.
  auto normalOf = [&](int64_t f) {
    const int32_t c = static_cast<int32_t>(f * 3);
    return cvm::Unit(
        TriangleNormal(tables.VertexAt(c)->mPos, tables.VertexAt(c + 1)->mPos, tables.VertexAt(c + 2)->mPos));
  };
  // A line was made for the first of its edges (its face A there), in edge
  // order: each slice of triangles counts its lines, then writes their
  // cosines from the sum of the counts before it. The slices are fixed by
  // `slices` alone, however many parts run them.
  auto madeAt = [&](int32_t e) { return mate[e] < 0 || mate[e] > e; };
  constexpr double kNever = std::numeric_limits<double>::infinity();
  try {
    const int slices = CvIdleWorkerCount(static_cast<size_t>(triCount), 20000);
    auto eachSlice = [&](auto&& work) {
      CvForkJoin(slices, [&](int part, int parts) {
        for (int s = part; s < slices; s += parts) {
          work(s, static_cast<int64_t>(CvSlice(static_cast<size_t>(triCount), s, slices)),
               static_cast<int64_t>(CvSlice(static_cast<size_t>(triCount), s + 1, slices)));
        }
      });
    };
    std::vector<int64_t> firstOf(static_cast<size_t>(slices) + 1, 0);
    eachSlice([&](int s, int64_t from, int64_t to) {
      int64_t count = 0;
      for (int64_t f = from; f < to; ++f) {
        if (!usable[static_cast<size_t>(f)]) continue;
        for (int k = 0; k < 3; ++k) count += madeAt(static_cast<int32_t>(f * 3 + k)) ? 1 : 0;
      }
      firstOf[static_cast<size_t>(s) + 1] = count;
    });
    for (size_t p = 0; p < static_cast<size_t>(slices); ++p) firstOf[p + 1] += firstOf[p];
    // Each face's normal once; a line reads its two faces' from here (a
    // triangle left out has no lines, so its entry stays unset). The vertex
    // tables are given up before the cosines take their room.
    WorkArray<CvVec3> normals(static_cast<size_t>(triCount));
    eachSlice([&](int, int64_t from, int64_t to) {
      for (int64_t f = from; f < to; ++f) {
        if (usable[static_cast<size_t>(f)]) normals[static_cast<size_t>(f)] = normalOf(f);
      }
    });
    tables.mCornerVertex.reset();
    tables.mVertices.reset();
    auto angles = std::make_unique<Angles>();
    angles->mMesh = mesh;
    angles->mLines = firstOf.back();
    WorkArray<double>& cosines = angles->mCos.emplace(static_cast<size_t>(angles->mLines));
    mesh->NextMark();
    const int64_t firstMark = angles->mFirstMark = mesh->GetMarkCounter();
    mesh->SetMarkCounter(firstMark + angles->mLines);
    eachSlice([&](int s, int64_t from, int64_t to) {
      int64_t at = firstOf[static_cast<size_t>(s)];
      for (int64_t f = from; f < to; ++f) {
        if (!usable[static_cast<size_t>(f)]) continue;
        const CvVec3& own = normals[static_cast<size_t>(f)];
        for (int k = 0; k < 3; ++k) {
          const int32_t e = static_cast<int32_t>(f * 3 + k);
          if (!madeAt(e)) continue;
          CvMLine* line = lineOf[static_cast<size_t>(e)];
          const int32_t m = mate[static_cast<size_t>(e)];
          double c = kNever;
          if ((line->mFlags & kCvLineDiagonal) == 0) {
            const CvVec3* other = m < 0 ? nullptr : &normals[static_cast<size_t>(m / 3)];
            if (!line->FaceNormalDotFrom(&own, other, &c)) c = kNever;
          }
          line->mMark = firstMark + at;
          cosines[static_cast<size_t>(at++)] = c;
        }
      }
    });
    mAngles = std::move(angles);
  } catch (const std::bad_alloc&) {
    // MarkSharpByAngle has the mesh work them out.
  }
}

bool CvQFaceWelder::MarkSharpByAngle(CvMMeshObj* mesh, double angle) {
  std::unique_ptr<Angles> angles = std::move(mAngles);
  if (angles == nullptr || angles->mMesh != mesh || mesh->mLines->mCount != angles->mLines) {
    return mesh->SetSharpByAngle(angle);
  }
  // Each line takes the cosine its mark names. A cosine below the limit
  // marks its line, as CvMLine::MarkSharpIfAngleFromNormals. A line whose
  // mark names none (a line made or marked since) has the mesh work every
  // line out instead: the lines marked before it were marked by their own
  // cosines, which that pass answers alike.
  const double limit = std::cos(angle);
  const WorkArray<double>& cosines = *angles->mCos;
  const int64_t first = angles->mFirstMark;
  const uint64_t count = static_cast<uint64_t>(angles->mLines);
  for (CvMLine* l : *mesh->mLines) {
    const uint64_t at = static_cast<uint64_t>(l->mMark - first);
    if (at >= count) return mesh->SetSharpByAngle(angle);
    if (cosines[at] < limit) l->mFlags |= kCvLineSharp;
  }
  return mesh->InvalidateGeometry();
}

void CvQScaleImportedVertices(CvMMeshObj* mesh, double scale) {
  for (CvMVertex* v : *mesh->GetVertexList()) {
    v->mPos.x *= scale;
    v->mPos.y *= scale;
    v->mPos.z *= scale;
    if (v->mFlags & kCvVtxCentre) v->mPos.x = 0.0;
  }
  mesh->InvalidateGeometry();
}
