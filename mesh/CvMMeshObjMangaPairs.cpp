// Manga mirror pairing, mesh side: partner links kept through cloning, the
// pairing direction, the automatic pairing search, the 3D rebuild of a
// drawing from its pairs, the partner point on a line, and leaving manga
// mode towards symmetric editing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "mesh/CvMPairSearch.h"

using cvwalk::FreshMark;

// ---------------------------------------------------------------------------
// Copy and partner links

void CvMMeshObj::LinkCopiesBack() {
  // Turns the copy links round, so that each copy leads back to its source; ApplyPairingResult
  // needs that direction to reach the source vertices.
  for (CvMVertex* v : *mVertices) {
    if (v->mCopy != nullptr) v->mCopy->mCopy = v;
  }
}

// Moves partner links from source vertices to their copies. A partner that has no copy keeps its
// link.
void CvMMeshObj::RemapPartnersToCopies() {
  for (CvMVertex* v : *mVertices) {
    if (v->mPartner != nullptr && v->mPartner->mCopy != nullptr) v->mPartner = CvMCow::CopyOf(v->mPartner);
  }
}

// An empty mesh counts as fully paired, which makes RunPairingSearch return at once.
int CvMMeshObj::AllVerticesPaired() {
  for (CvMVertex* v : *mVertices) {
    if (v->mPartner == nullptr) return 0;
  }
  return 1;
}

// True as soon as one of the given elements is owned by this mesh's current undo lists; null
// arguments are skipped.
bool CvMMeshObj::HasCurrentEditStamp(const CvMFace* face, const CvMLine* line, const CvMVertex* vertex) const {
  return (face != nullptr && face->mOwner == mUndoFaces) || (line != nullptr && line->mOwner == mUndoLines) ||
         (vertex != nullptr && vertex->mOwner == mUndoVertices);
}

// With both set, the partner's own link is cleared too, even if the partner belongs to another
// mesh. Otherwise only this mesh's vertices change.
void CvMMeshObj::ClearPartners(bool both) {
  for (CvMVertex* v : *mVertices) {
    if (both && v->mPartner != nullptr) v->mPartner->mPartner = nullptr;
    v->mPartner = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Direction and rebuild

void CvMMeshObj::PairDirection(CvVec3* outDirection, int* outQuality) {
  CvVec3 sum{0.0, 0.0, 0.0};
  int counted = 0;
  for (CvMVertex* v : *mVertices) {
    CvMVertex* p = v->mPartner;
    // A vertex that is its own partner lies on the centre and gives no direction.
    if (p == nullptr || p == v) continue;
    CvVec3 d{v->mPos.x - p->mPos.x, v->mPos.y - p->mPos.y, v->mPos.z - p->mPos.z};
    // A mutual pair is met from both ends with opposite differences. Turning each to x >= 0 makes
    // them add up: x of -2 and 2 yields 4 both times instead of 4 and -4.
    if (d.x < 0.0) d = CvVec3{-d.x, -d.y, -d.z};
    sum.x += d.x;
    sum.y += d.y;
    sum.z += d.z;
    ++counted;
  }
  // Counts vertices, not pairs, so four mutual pairs are enough for quality 2, the only level at
  // which RunPairingSearch uses the direction.
  if (outQuality != nullptr) *outQuality = counted == 0 ? 0 : (counted < 8 ? 1 : 2);
  if (counted == 0) sum = CvVec3{1.0, 0.0, 0.0};
  const double len2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
  if (len2 <= 1e-16) {
    *outDirection = CvVec3{0.0, 0.0, 1.0};
    return;
  }
  const double len = std::sqrt(len2);
  *outDirection = CvVec3{sum.x / len, sum.y / len, sum.z / len};
}

// Treats the drawing as a symmetric object turned by theta about its upright axis and solves each
// pair for its 3D position. Only the x and y of direction are used.
void CvMMeshObj::RebuildFromPairs(const CvVec3& direction) {
  const CvMClipboard& clip = CvMClipboard::Get();
  // The shared width is a slider fraction, up to 1.08 from a file; a width
  // far beyond would turn the drawing past the side view (at 1.08 the turn
  // is 76 degrees).
  const double w = std::clamp(clip.mMangaOutlineWidth, 0.0, 1.08);
  // The turn runs from 18 degrees at w = 0 to 72 at w = 1, so neither the sine nor the cosine
  // below comes near zero.
  double theta = (w * 0.6 + 0.2) * 1.570796326794895;
  if (clip.mMangaOutlineFlag != 0) theta = -theta;
  const double c2 = 2.0 * std::cos(theta);
  const double s2 = 2.0 * std::sin(theta);
  const double a = direction.x;
  const double b = direction.y;
  const int64_t mark = FreshMark(this);
  for (CvMVertex* v : *mVertices) {
    CvMVertex* p = v->mPartner;
    if (p == nullptr || v->mMark == mark) continue;
    // Marking the partner is enough to handle each mutual pair once. A second visit would take the
    // rebuilt positions for drawing coordinates.
    p->mMark = mark;
    const double x = v->mPos.x, y = v->mPos.y;
    const double x2 = p->mPos.x, y2 = p->mPos.y;
    // t and u are the distances of the two points along the pairing direction. Half their
    // difference gives X, half their sum gives depth. With direction (1, 0), w = 0.5 (45 degrees)
    // and points (3, 2) and (-1, 2), t = 3 and u = -1, so X = 2.83, Z = 1.41 and Y = 2.
    const double t = a * x + b * y;
    const double u = a * x2 + b * y2;
    const double X = (t - u) / c2;
    const double Z = (t + u) / s2;
    const double Y = ((-b * x + a * y) + (-b * x2 + a * y2)) / 2.0;
    p->mPos = CvVec3{-X, Y, Z};
    v->mPos = CvVec3{X, Y, Z};
    if (v->mFlags & kCvVtxCentre) v->mPos.x = 0.0;
    if (p->mFlags & kCvVtxCentre) p->mPos.x = 0.0;
  }
  InvalidateGeometry();
}

void CvMMeshObj::RebuildFromPairsAuto() {
  CvVec3 direction;
  int quality = 0;
  PairDirection(&direction, &quality);
  RebuildFromPairs(direction);
}

// ---------------------------------------------------------------------------
// Partner point

void CvMMeshObj::PartnerPointOnLine(CvMLine* line, const CvVec3& point, CvMLine** outLine, CvVec3* outPoint,
                                    double* outT) {
  *outLine = nullptr;
  // When no partner line is found, outLine is null and outPoint and outT are left as they were.
  CvMVertex* a = line->mV0->mPartner;
  CvMVertex* b = line->mV1->mPartner;
  if (a == nullptr || b == nullptr) return;
  CvMLine* m = a->LineTo(b);
  if (m == nullptr) return;
  // A line can be its own partner only if its ends are each other's partners, so that it crosses
  // the centre. One whose ends are both self-paired lies on the centre and gives no result.
  if (m == line && b != a->mPartner) return;
  // Keeps the point off the ends: 0.02 becomes 0.05. If the partner line runs the other way, the
  // next line mirrors the value, 0.2 to 0.8.
  double t = std::clamp(line->ParamOfPoint(point), 0.05, 0.95);
  if (a != m->mV0 || m == line) t = 1.0 - t;
  *outLine = m;
  if (outT != nullptr) *outT = t;
  if (outPoint != nullptr) *outPoint = m->PointAt(t);
}

// ---------------------------------------------------------------------------
// Automatic pairing

void CvMMeshObj::BuildPairingGraph(CvMPairGraph& out) {
  int counts[6];
  CountForInfo(counts, false);
  const int n = counts[1];
  out.mEntries.clear();
  out.mComponents.clear();
  try {
    out.mEntries.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return;
  }
  int index = 0;
  for (CvMVertex* v : *mVertices) {
    if (index >= n) {
      cvwalk::Refuse(__FILE__, __LINE__);
      return;
    }
    // The mark is the vertex's place in mEntries, which turns partner and neighbour pointers into
    // indices below.
    v->mMark = index++;
  }
  // Later walks must not meet the numbers as their own marks.
  if (GetMarkCounter() < index + 1) SetMarkCounter(index + 1);
  index = 0;
  for (CvMVertex* v : *mVertices) {
    CvMPairGraph::Entry& e = out.mEntries[static_cast<size_t>(index++)];
    e.mPos = v->mPos;
    e.mVertex = v;
  }
  try {
    for (CvMPairGraph::Entry& e : out.mEntries) {
      CvMVertex* v = e.mVertex;
      if (v->mPartner != nullptr) {
        // A partner outside this mesh carries no number of ours.
        const int64_t p = v->mPartner->mMark;
        // The range check must precede the table lookup; the lookup then proves that the number
        // really belongs to this partner.
        if (!HasCurrentEditStamp(nullptr, nullptr, v->mPartner) || p < 0 || p >= n ||
            out.mEntries[static_cast<size_t>(p)].mVertex != v->mPartner) {
          cvwalk::Refuse(__FILE__, __LINE__);
          return;
        }
        e.mFixed = static_cast<int>(p);
      }
      if (v->mLine == nullptr) continue;
      auto fan = CvMLinesAround(v);
      for (CvMLine* l : fan) e.mNeighbours.insert(e.mNeighbours.begin(), static_cast<int>(l->OtherEnd(v)->mMark));
      if (fan.Broken()) return;
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
  }
}

void CvMMeshObj::ApplyPairingResult(CvMPairGraph& graph) {
  // Every link back to the source vertices is checked before anything
  // changes.
  for (const CvMPairGraph::Entry& e : graph.mEntries) {
    // A negative result means the search found no partner for this vertex.
    if (e.mResult < 0) continue;
    const CvMPairGraph::Entry& r = graph.mEntries[static_cast<size_t>(e.mResult)];
    if (e.mVertex->mCopy == nullptr || r.mVertex->mCopy == nullptr) {
      cvwalk::Refuse(__FILE__, __LINE__);
      return;
    }
  }
  for (const CvMPairGraph::Entry& e : graph.mEntries) {
    if (e.mResult < 0) continue;
    CvMVertex* y = graph.mEntries[static_cast<size_t>(e.mResult)].mVertex;
    CvMVertex* sourceX = static_cast<CvMVertex*>(e.mVertex->mCopy);
    CvMVertex* sourceY = static_cast<CvMVertex*>(y->mCopy);
    e.mVertex->mPartner = y;
    // The source vertex is saved for undo before its link changes. If that fails, the loop stops
    // and the pairs already linked remain.
    sourceX->SaveUndoCopy();
    if (CvPending()) return;
    sourceX->mPartner = sourceY;
  }
}

void CvMMeshObj::RunPairingSearch(int64_t stepBudget) {
  if (AllVerticesPaired() == 1) return;
  CvVec3 direction;
  int quality = 0;
  PairDirection(&direction, &quality);
  std::unique_ptr<CvMPairGraph> graph(new (std::nothrow) CvMPairGraph());
  std::unique_ptr<CvMPairSearch> search(new (std::nothrow) CvMPairSearch(stepBudget));
  if (graph == nullptr || search == nullptr) {
    CvOutOfMemory();
    return;
  }
  BuildPairingGraph(*graph);
  // BuildPairingGraph returns nothing, so a failure shows only as a pending error; searching a
  // half-built graph must be avoided.
  if (CvPending()) return;
  bool done = false;
  try {
    // A direction from fewer than 8 vertices is too weak a hint and is withheld.
    done = search->Run(*graph, quality == 2 ? &direction : nullptr);
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return;
  }
  if (!done) {
    // The drawing is too large to search in reasonable time: nothing is
    // paired and the user is told.
    CvSetError(kCvErrTooComplex);
    return;
  }
  ApplyPairingResult(*graph);
}

// ---------------------------------------------------------------------------
// Leaving manga mode

void CvMMeshObj::MangaToSymmetric() {
  BackupAllForEdit();
  if (CvPending()) return;
  for (CvMVertex* v : *mVertices) {
    if (v->mPartner == v) v->mFlags |= kCvVtxCentre;
  }
  // Lines that join a vertex to its own partner cross the centre. They are gathered first because
  // splitting them changes the list being walked.
  CvArray<CvMLine*> joining(16);
  for (CvMLine* l : *mLines) {
    if (l->mV0->mPartner != nullptr && l->mV0->mPartner == l->mV1 && !joining.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  for (CvMLine* l : joining) {
    if (l->IsDeleted()) continue;
    CvMVertex* middle = nullptr;
    InsertVertexOnLine(l, l->PointAt(0.5), &middle);
    if (CvPending()) return;
    if (middle == nullptr) continue;
    middle->SaveUndoCopy();
    if (CvPending()) return;
    // Being its own partner makes the new vertex count as a centre vertex in the half test below.
    middle->mPartner = middle;
    middle->mFlags |= kCvVtxCentre;
    middle->mPos.x = 0.0;
  }
  // The lines of the x >= 0 half: at least one end off the centre line, and
  // every such end at x >= 0.
  CvArray<CvMLine*> doomed(64);
  for (CvMLine* l : *mLines) {
    bool offCentre = false;
    bool allRight = true;
    for (CvMVertex* e : {l->mV0, l->mV1}) {
      // A line from the centre to x = 3 is doomed. One from the centre to x = -2 stays, and so
      // does one with both ends on the centre.
      if (e->mPartner == e) continue;
      offCentre = true;
      if (e->mPos.x < 0.0) allRight = false;
    }
    if (offCentre && allRight && !doomed.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  // Has to wait until the doomed lines are known, since that test reads the partner links.
  ClearPartners(false);
  for (CvMLine* l : doomed) {
    if (l->IsDeleted()) continue;
    for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
      // Two doomed lines can share a face, so it may already be gone when the second line is
      // reached.
      if (f != nullptr && !f->IsDeleted()) f->Delete(2);
    }
    l->Delete(0);
    if (CvPending()) return;
  }
  // Switched on only after the x >= 0 half is removed, since the mirrored half now takes its
  // place.
  SetSymmetric(1);
  InvalidateGeometry();
}
