// Loops in the line graph and the orientation of bone lines away from their
// root joints.
//
// A skeleton is a wire mesh whose lines are bones running from the parent
// joint (first end) to the child joint (second end); vertex bit 0x100 marks
// the root joint of a connected part.
#include <new>

#include "core/CvErrorState.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr uint32_t kRootJoint = 0x100;

}  // namespace

bool CvMMeshObj::ReachesMarked(int64_t mark, CvMVertex* vertex, CvMLine* skip) {
  // Depth first with an explicit stack, so a long chain of bones cannot
  // exhaust the call stack. Each entry: the vertex and the line it came by.
  struct Step {
    CvMVertex* mVertex;
    CvMLine* mFrom;
  };
  CvArray<Step> stack(64);
  vertex->mMark = mark;
  if (!stack.Add(Step{vertex, skip})) {
    CvOutOfMemory();
    return false;
  }
  while (stack.mCount > 0) {
    const Step s = stack.mItems[--stack.mCount];
    auto fan = CvMLinesAround(s.mVertex);
    for (CvMLine* l : fan) {
      if (l == s.mFrom) continue;
      if (l->mMark == mark) return true;
      l->mMark = mark;
      CvMVertex* other = l->OtherEnd(s.mVertex);
      // A vertex reached a second time by another line closes a loop too.
      if (other->mMark == mark) return true;
      other->mMark = mark;
      if (!stack.Add(Step{other, l})) {
        CvOutOfMemory();
        return false;
      }
    }
    if (fan.Broken()) return false;
  }
  return false;
}

bool CvMMeshObj::HasLineLoop() {
  NextMark();
  const int64_t mark = mMarkCounter;
  NextMark();
  if (mVertices == nullptr) return false;
  for (CvMVertex* v : *mVertices) {
    if (v->mMark == mark) continue;
    if (ReachesMarked(mark, v, nullptr)) return true;
    if (CvPending()) return false;
  }
  return false;
}

void CvMMeshObj::OrientLinesFromRoot(CvMVertex* root) {
  root->SaveUndoCopy();
  if (CvPending()) return;
  NextMark();
  const int64_t mark = mMarkCounter;
  CvArray<CvMVertex*> queue(64);
  if (!queue.Add(root)) {
    CvOutOfMemory();
    return;
  }
  root->mMark = mark;
  for (int head = 0; head < queue.mCount; ++head) {
    CvMVertex* v = queue.mItems[head];
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->mFlags &= ~kRootJoint;
    auto fan = CvMLinesAround(v);
    for (CvMLine* l : fan) {
      CvMVertex* other = l->OtherEnd(v);
      if (other->mMark == mark) continue;
      if (l->mV1 == v) {
        l->SaveUndoCopy();
        if (CvPending()) return;
        l->Reverse();
      }
      other->mMark = mark;
      if (!queue.Add(other)) {
        CvOutOfMemory();
        return;
      }
    }
    if (fan.Broken()) return;
  }
  root->mFlags |= kRootJoint;
}

namespace {

// Breadth-first levels needed to reach every vertex of the part from
// `start`; the walk uses `mark` and leaves it on the part.
int LevelsFrom(CvMVertex* start, int64_t mark, CvArray<CvMVertex*>& queue) {
  queue.mCount = 0;
  start->mMark = mark;
  if (!queue.Add(start)) {
    CvOutOfMemory();
    return -1;
  }
  int levels = 0;
  int levelEnd = queue.mCount;
  for (int head = 0; head < queue.mCount; ++head) {
    if (head == levelEnd) {
      ++levels;
      levelEnd = queue.mCount;
    }
    CvMVertex* v = queue.mItems[head];
    auto fan = CvMLinesAround(v);
    for (CvMLine* l : fan) {
      CvMVertex* other = l->OtherEnd(v);
      if (other->mMark == mark) continue;
      other->mMark = mark;
      if (!queue.Add(other)) {
        CvOutOfMemory();
        return -1;
      }
    }
    if (fan.Broken()) return -1;
  }
  return levels;
}

}  // namespace

void CvMMeshObj::OrientBoneLines() {
  if (mVertices == nullptr) return;
  CvArray<CvArray<CvMVertex*>*> parts(8);
  auto freeParts = [&]() {
    for (CvArray<CvMVertex*>* p : parts) delete p;
    parts.Clear();
  };
  NextMark();
  const int64_t mark = mMarkCounter;
  int total = 0;
  int vertexCount = 0;
  for (CvMVertex* v : *mVertices) {
    ++vertexCount;
    if (v->mMark == mark) continue;
    auto* part = new (std::nothrow) CvArray<CvMVertex*>(16);
    if (part == nullptr || !parts.Add(part)) {
      delete part;
      freeParts();
      CvOutOfMemory();
      return;
    }
    CollectConnected(v, part, nullptr, nullptr, false);
    if (CvPending()) {
      freeParts();
      return;
    }
    total += part->mCount;
  }
  if (total != vertexCount) {
    freeParts();
    CvSetAssertText("CvMMeshObjSelect2", 1849);
    CvSetError(kCvErrUnknownFailure);
    return;
  }
  CvArray<CvMVertex*> queue(64);
  for (CvArray<CvMVertex*>* part : parts) {
    CvMVertex* root = nullptr;
    for (CvMVertex* v : *part) {
      if (v->mFlags & kRootJoint) {
        root = v;
        break;
      }
    }
    if (root == nullptr) {
      int best = 300000;
      for (CvMVertex* v : *part) {
        NextMark();
        const int levels = LevelsFrom(v, mMarkCounter, queue);
        if (levels < 0) {
          freeParts();
          return;
        }
        if (levels < best) {
          best = levels;
          root = v;
        }
      }
    }
    if (root != nullptr) OrientLinesFromRoot(root);
    if (CvPending()) break;
  }
  freeParts();
}
