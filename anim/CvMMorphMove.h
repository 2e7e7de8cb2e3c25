// The parts of a morph slider move shared by its files: the steps as the
// lanes read them (CvMMeshObjMorphLanes.cpp), the record of a base's last
// move that the base keeps (CvMMeshObjMorphRecord.cpp), the normals worked
// out again around the moved vertices (CvMMeshObjMorphNormals.cpp) and the
// move itself (CvMMeshObjMorphSteps.cpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CvHugeMem.h"
#include "core/CvMMorph.h"
#include "core/CvMUtils.h"
#include "core/CvMVertex.h"

class CvMLine;
class CvMMeshObj;
class CvMVertex;
struct CvMMorphStep;

namespace cvmorph {

inline bool IsLiveVertex(const CvMVertex* v) { return v != nullptr && !v->IsDeleted(); }

// The large arrays of a move come from the huge-page store
// (core/CvHugeMem.h): a first move over a large library fills pages another
// record or scratch room gave back, or a few huge ones, instead of faulting
// in fresh small pages one by one, which costs more than the move itself.
template <class T>
using MoveVector = std::vector<T, CvHugeAllocator<T>>;

inline bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

inline bool SameBits(const CvVec3& a, const CvVec3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// The vertices of the base moved by rate x the target's displacements,
// from the base shape or (accumulate) from where they stand, each taking
// its undo copy; false when a failure is pending.
bool MoveMorphVertices(CvMMorphBase* base, const CvMMorph* target, double rate, int accumulate);

// One step of a run over a base: the target's displacements read straight
// from its list, their number, the rate, whether the step adds to the
// shape or starts from the base, and whether every number of the list is
// known finite.
struct StepView {
  const CvVec3* displacements;
  int count;
  double rate;
  bool accumulate;
  bool finite;
};

// The moving entries [first, end) of a base (`moves` marks them) taken
// through every step in turn, as MoveMorphVertices step after step would
// move them, to the bit. The new position of entry i goes to out[i]; the
// vertices themselves are not written. With a list, the entries are
// list[first .. end) instead of first .. end.
void MoveEntrySlice(const CvMatrix& frame, const StepView* views, int count, int fewestCount,
                    const CvMMorphEntry* items, const uint8_t* moves, CvVec3* out, const int* list, size_t first,
                    size_t end);

// The faces and fans of a mesh laid out flat for the slider moves that
// work out every normal again: each face's corners as vertex numbers, and
// for each vertex whose fan is smooth and closed (and whose corners already
// use the vertex normal) its faces in the order UpdateNormal sums them,
// each with whether it is halved beside a hidden diagonal. The other
// vertices with faces are worked out one by one. It depends only on the
// links and flags of the mesh, never on the positions, and holds while the
// mesh has not changed but by the moves that note it (`tick`).
struct NormalsLayout {
  uint64_t tick = UINT64_MAX;  // the geometry count it was last known to match at
  int vertexCount = -1, lineCount = -1, faceCount = -1;
  MoveVector<CvMVertex*> vertices;  // list order
  MoveVector<CvMLine*> lines;       // list order
  MoveVector<int32_t> corners;      // 3 per face, GetCorners order
  MoveVector<int32_t> fanStart;     // per vertex and one more: its stretch of `fan`
  MoveVector<int32_t> fan;          // face number x 2, plus 1 where halved
  MoveVector<int32_t> others;       // vertex numbers, ascending
  // Room for the passes.
  MoveVector<CvVec3> positions, faceNormals, normals;
};

// What the last move of a base worked out: every input of its positions,
// and the positions. A move that differs from it only in the rates of
// some steps has the same positions but at the entries those steps'
// targets displace, which alone are worked out again.
struct AppliedMove {
  struct Step {
    CvMMorph* target = nullptr;
    // Held, so that the target's displacements stay what they were: a
    // target writes to a list it shares only after copying it.
    std::shared_ptr<std::vector<CvVec3>> displacements;
    double rate = 0.0;
    int accumulate = 0;
    // The rows that are not zero, found when first needed.
    std::vector<int> rows;
    bool rowsFound = false;
    // Whether every number of the list is finite (-1: not looked at yet).
    int8_t finite = -1;
  };
  CvMMorphBase* base = nullptr;
  bool usable = false;
  MoveVector<CvMMorphEntry> entries;  // as the move found them
  CvMatrix frame{};
  std::vector<Step> steps;
  MoveVector<CvVec3> positions;  // per entry the steps reach
  MoveVector<uint8_t> moves;     // 1 where the steps reach the entry
  bool distinct = false;         // the entries `moves` marks name distinct vertices
  MoveVector<uint8_t> vertexState;
  MoveVector<int> entryOf;  // the entry of each library index, -1 for none
  // The base's layout of its mesh's faces and fans, kept by the base apart
  // from the rest of the record, which a new move may start afresh.
  NormalsLayout* layout = nullptr;
};

// The state of an entry's vertex a record compares: live, on the centre
// plane.
uint8_t VertexState(const CvMVertex* v);

// The record of `base`, kept by the base (and gone with it). A record
// whose lists only it still holds (their targets deleted or rewritten)
// lets them go first. Null when there is no room for one.
AppliedMove* AppliedMoveOf(CvMMorphBase* base);

// Whether two entries name the same vertex, index and base position.
bool SameEntry(const CvMMorphEntry& a, const CvMMorphEntry& b);

// Whether this move differs from the record only in rates, every vertex
// standing where the record left it; the steps whose rate changed go to
// `changedSteps`.
bool MoveFollowsRecord(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count,
                       std::vector<int>& changedSteps);
// The rows of the step's target that are not zero.
const std::vector<int>& NonZeroRows(AppliedMove::Step& s);
// Whether every number of the step's list is finite, looked at once.
bool ListFinite(AppliedMove::Step& s);
// The record made anew after a move worked out whole; its entries, their
// vertices' states and its positions were kept on the way (`entriesChanged`
// when the entries differ from the record's).
void KeepRecord(AppliedMove& r, const CvMMorphBase* base, const CvMMorphStep* steps, int count, bool entriesChanged);

// Room a slider move works in, kept from move to move: a library of 100K
// vertices would otherwise take and clear a few MB of fresh pages at each
// move. The document's own thread only.
struct MoveScratch {
  MoveVector<int64_t> marks;
  MoveVector<int> changed;  // entries whose position changes
  MoveVector<int> listed;   // entries worked out again
  MoveVector<uint32_t> seen;
  uint32_t seenStamp = 0;
  MoveVector<CvMVertex*> around;
  MoveVector<int64_t> aroundMarks;
  MoveVector<CvMVertex*> copied;  // vertices taking undo copies
  MoveVector<void*> slots;        // their copies' pool slots
};

MoveScratch& Scratch();

// The vertices whose normals a move of the changed entries touches: the
// moved ones and their neighbours, into the scratch room's `around`, each
// once. False when a fan around a moved vertex is broken or there is no
// room.
bool GatherAround(const CvMMorphEntry* items);

// The normals of the vertices worked out again as UpdateNormal works each
// out, or (`vertices` null) every normal of the mesh by UpdateNormals.
// Every vertex whose normal changes and every face whose corner normals
// or flags change takes its undo copy holding what it had before, so that
// undo gives back the normals before the move to the bit. False when a
// copy cannot be taken.
bool RefreshNormalsForUndo(CvMMeshObj* mesh, const MoveVector<CvMVertex*>* vertices);

// Whether the layout still matches the mesh, whose geometry count stood at
// `tickBefore` before the move opened its edit: the last move noted it at
// that count, or one before it, the count the closing of that move's edit
// took.
bool LayoutFits(const NormalsLayout& layout, const CvMMeshObj* mesh, uint64_t tickBefore);
// The layout made anew from the mesh; false (and the layout unusable) when
// there is no room or the links are not whole.
bool BuildLayout(CvMMeshObj* mesh, NormalsLayout& layout);
// Every normal of the mesh worked out again as UpdateNormals gives them,
// through the fitting layout and on the workers, with undo copies as
// RefreshNormalsForUndo takes them. False when a copy cannot be taken.
bool RefreshNormalsByLayout(CvMMeshObj* mesh, NormalsLayout& layout);

}  // namespace cvmorph
