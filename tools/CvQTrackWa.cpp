// The region tool base: press, moves and release by phase, the anchor pick
// with the axis-handle override, click selection, and the rectangle of the
// vertex select/move tool.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMUtils.h"
#include "core/CvOSUtils.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackGeom.h"
#include "tools/CvQTrackRegion.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

// Runs the shared press, drag and release of the region tools. A press stores its screen point and
// picks a phase: toggling with Shift, selecting when the tool only selects or PrepareMove refuses,
// otherwise moving. Later mouse moves and the release branch on that phase, and a press that never
// travelled usually ends in ClickSelect. PickAnchor, called from PrepareMove, settles the picked
// mesh, what the drag moves and the world start point that the move code relies on. The vertex
// tool adds the rectangle, whose hits go through the same select or toggle choice as a click.
uint8_t gAxisHandlePicking = 0;

namespace {

// Compares packed points whole, so a change in either coordinate counts as movement.
bool SamePoint(int32_t a, int32_t b) { return a == b; }

// The group an element belongs to (a face: the group its three lines share).
CvMGroup* GroupOf(CvMVertex* v, CvMLine* l, CvMFace* f) {
  // The order matters when several elements are given: a vertex decides before a line, and a line
  // before a face. A vertex without a group therefore gives null even if the face has one.
  if (v != nullptr) return v->Group();
  if (l != nullptr) return l->Group();
  if (f != nullptr) return f->GetCommonGroup();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CvQTrackRegion::CvQTrackRegion() = default;

// The axis-handle flags are globals that outlive the tool, so they are lowered here as well as at
// the release; otherwise a tool destroyed in mid-drag would leave them raised.
CvQTrackRegion::~CvQTrackRegion() {
  DeleteMoveRecords();
  ClearHandleOverride();
}

// The tool owns the records that PrepareMove allocates. Emptying the list after the deletes keeps
// a second call from freeing them again.
void CvQTrackRegion::DeleteMoveRecords() {
  for (CvQTrackRegionMesh* r : mMeshMoves) delete r;
  mMeshMoves.mCount = 0;
}

void CvQTrackRegion::ClearHandleOverride() {
  gAxisHandleDrag = 0;
  gAxisHandlePicking = 0;
}

// Starts a new leg of the drag at the current position. The finished step is folded into the
// total, because MoveSelection places vertices at step plus total: after a total of (2,0,0) and a
// step of (1,0,0), the next leg starts from (3,0,0).
void CvQTrackRegion::Reset() {
  mStart3D = mCur3D;
  mStartPoint = mCurPoint;
  mTotalDelta = CvVec3{mTotalDelta.x + mStepDelta.x, mTotalDelta.y + mStepDelta.y, mTotalDelta.z + mStepDelta.z};
}

// The three lists share one index: entry i holds a screen point and the near and far ends of its
// ray. Without a view the ray ends stay zero, but the entries are still added to keep the lists
// level.
bool CvQTrackRegion::AddScreenPoint(int32_t point) {
  CvVec3 nearPoint{0, 0, 0};
  CvVec3 farPoint{0, 0, 0};
  if (mView != nullptr) mView->ScreenToRayXY(point, &nearPoint, &farPoint);
  if (!mScreenPoints.Add(CvPackedPointVec(point)) || !mRayNear.Add(nearPoint) || !mRayFar.Add(farPoint)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Press, moves, release

bool CvQTrackRegion::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mStepDelta = CvVec3{0, 0, 0};
  mTotalDelta = CvVec3{0, 0, 0};
  // Idle holds until a phase is chosen. If storing the point fails, the press ends in this phase
  // and the release then does nothing except lower the handle flags.
  mPhase = kCvRegionIdle;
  mCtrlAtPress = CvIsKeyDown(VK_CONTROL) ? 1 : 0;
  mPickMesh = nullptr;
  if (!AddScreenPoint(point)) return false;

  // PrepareMove comes last because it commits an undo point and builds move records, which a pure
  // selection must not do. Shift therefore wins over everything, even in a tool that only selects.
  if (CvIsKeyDown(VK_SHIFT)) {
    mPhase = kCvRegionToggle;
  } else if (mRegionOnly) {
    mPhase = kCvRegionSelect;
  } else if (PrepareMove()) {
    mPhase = kCvRegionMove;
    Reset();
    mView->ClearOverlayList();
    mView->SetOverlayModeAndClear(1);
    CvNumericInputShow(1, mStart3D);
    const int16_t codes[6] = {2, 3, 4, 14, 15, 16};
    const double values[6] = {mStart3D.x, mStart3D.y, mStart3D.z, 0.0, 0.0, 0.0};
    SetFeedback(codes, values);
  } else {
    mPhase = kCvRegionSelect;
  }
  // The hook runs in each of the three phases, after the phase is settled, so an override can
  // branch on it.
  OnPressed(point, tick);
  return false;
}

void CvQTrackRegion::OnPressed(int32_t /*point*/, int32_t /*tick*/) {}

bool CvQTrackRegion::OnMouseMove(int32_t point, int32_t tick) {
  switch (mPhase) {
    case kCvRegionMove:
      return MoveSelection(point, tick);
    case kCvRegionSelect:
    case kCvRegionToggle:
      return RegionDrag(point, tick);
    default:
      CV_ASSERT(false);
      return false;
  }
}

bool CvQTrackRegion::OnButtonUp(int32_t point, int32_t tick) {
  bool answer = false;
  switch (mPhase) {
    case kCvRegionMove:
      // A click on an already selected element finishes as a move even without travel, so the
      // selection survives it. A click on an unselected one goes to ClickSelect and replaces the
      // selection.
      answer = (mMoved || mMoveTarget == kCvMoveSelection) ? FinishMove(point, tick) : ClickSelect(point, tick);
      break;
    case kCvRegionSelect:
    case kCvRegionToggle:
      answer = mMoved ? FinishRegion(point, tick) : ClickSelect(point, tick);
      break;
    default:
      break;
  }
  ClearHandleOverride();
  return answer;
}

bool CvQTrackRegion::RegionDrag(int32_t /*point*/, int32_t /*tick*/) { return true; }

bool CvQTrackRegion::FinishRegion(int32_t /*point*/, int32_t /*tick*/) { return true; }

// ---------------------------------------------------------------------------
// Paths

bool CvQTrackRegion::IsSmoothTurn(const CvVec3& a, const CvVec3& b, const CvVec3& c, const CvVec3* d) {
  // Answers false only when each given turn has a cosine above 0.95, that is, when the path runs
  // nearly straight. Cosines of 0.97 and 0.90 give true. With d null only the turn at b counts.
  if (SegmentTurnCosine(&a, &b, &c) > 0.95 && (d == nullptr || SegmentTurnCosine(&b, &c, d) > 0.95)) return false;
  return true;
}

// Tests each pair of segments that share no end point, hence j starting at i + 2. A closed path of
// four points has four segments and tests just 0 with 2 and 1 with 3. The cost grows with the
// square of the point count.
bool CvQTrackRegion::PathCrossesItself(bool closed) const {
  const int n = mScreenPoints.mCount;
  const int segments = closed ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    const CvVec3& a = mScreenPoints[i];
    const CvVec3& b = mScreenPoints[(i + 1) % n];
    for (int j = i + 2; j < segments; ++j) {
      // The closing segment is adjacent to the first.
      if (closed && i == 0 && j == n - 1) continue;
      const CvVec3& c = mScreenPoints[j];
      const CvVec3& d = mScreenPoints[(j + 1) % n];
      double s = 0.0;
      if (SegmentsIntersect2D(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, 0, &s)) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The anchor

bool CvQTrackRegion::PickAnchor(CvVec3* outWorld, CvVec3* outLocal, CvMVertex** outVertex, CvMLine** outLine,
                                CvMFace** outFace, CvMGroup** outGroup) {
  *outVertex = nullptr;
  *outLine = nullptr;
  *outFace = nullptr;
  *outGroup = nullptr;
  // A false answer is not always a failure: when the tool moves the selection, PrepareMove goes on
  // without an anchor. Callers must check CvPending to tell an error from a plain miss.
  CvViewScene* scene = mDocObj->GetViewScene();
  // 1. A press near a shown axis handle drags along that axis.
  if (CvMClipboard::Get().mShowAxisGizmo != 0) {
    const int axis = mView->HitAxisHandle(mStartPoint);
    if (axis >= 1 && axis <= 3) {
      gAxisHandleDragAxis = axis;
      gAxisHandleDrag = 1;
      gAxisHandlePicking = 1;
    }
  }
  // 2. The nearest element.
  auto [object, world, local, v, l, f, selected] = cvtrack::PickNearest(mView, scene, mStartPoint);
  // This flag is up only during the pick and is lowered before any return below. gAxisHandleDrag
  // stays up for the whole drag, until ClearHandleOverride.
  gAxisHandlePicking = 0;
  if (CvPending()) return false;
  mPickMesh = dynamic_cast<CvMMeshObj*>(object);
  if (mPickMesh == nullptr) v = nullptr, l = nullptr, f = nullptr;
  const bool hit = mPickMesh != nullptr && (v != nullptr || l != nullptr || f != nullptr);

  // 3. An extrusion before its first move.
  if (mTransformKind == 1) {
    if (!hit) return false;
    *outVertex = v;
    *outLine = l;
    *outFace = f;
    if (mPickMesh->HasSelectedVertices() && selected != 0) return true;
    // The phase is set before ClickSelect because that method reads it: in the move phase it
    // clears the old selection and selects just the clicked element, which the extrusion then
    // uses.
    mPhase = kCvRegionMove;
    ClickSelect(mStartPoint, mTick);
    return true;
  }
  // 4. What the move moves.
  if (mMoveSelection) {
    // The whole selection moves wherever the press landed, so this leaves before any anchor is
    // computed and the start point is not set here.
    mSoftOutside = 1;
    mMoveTarget = kCvMoveSelection;
    return false;
  }
  if (!hit) {
    mMoveTarget = kCvMoveNothing;
    return false;
  }
  mMoveTarget = (mPickMesh->HasSelectedVertices() && selected != 0) ? kCvMoveSelection : kCvMovePicked;
  // 5. The element's group.
  *outGroup = GroupOf(v, l, f);
  // 6. The anchor snaps to the nearest end or corner, except on a line that
  // a Ctrl press cuts.
  CvVec3 p = local;
  if (!(mCtrlCuts && mCtrlAtPress) && v == nullptr) {
    if (l != nullptr) {
      // Squared distances order the ends just as well as true ones. With 4 to mV0 and 1 to mV1 the
      // anchor is mV1, and a tie also goes to mV1.
      const double d0 = SquaredDistance(local, l->mV0->mPos);
      const double d1 = SquaredDistance(local, l->mV1->mPos);
      p = d0 < d1 ? l->mV0->mPos : l->mV1->mPos;
    } else if (f != nullptr) {
      CvMVertex* c[3];
      f->GetCorners(c);
      double best = SquaredDistance(local, c[0]->mPos);
      p = c[0]->mPos;
      for (int i = 1; i < 3; ++i) {
        const double d = SquaredDistance(local, c[i]->mPos);
        if (d < best) {
          best = d;
          p = c[i]->mPos;
        }
      }
    }
  } else if (v != nullptr) {
    p = v->mPos;
  }
  // 7. The anchor in the world.
  CvMatrix toWorld, toMesh;
  mDocObj->GetWorldTransform(mPickMesh, &toWorld, &toMesh);
  CvVec3 w;
  CvMatrixTransformPoint(&toWorld, &p, &w);
  mStart3D = w;
  mCur3D = w;
  // The scale is taken at the anchor, not at the raw hit, since the snap may have moved it to
  // another depth.
  mWorldPerPixel = mView->WorldPerPixel(mStartPoint, w);
  *outWorld = w;
  *outLocal = p;
  *outVertex = v;
  *outLine = l;
  *outFace = f;
  return true;
}

// ---------------------------------------------------------------------------
// Click selection

bool CvQTrackRegion::CollectClickLists(CvMMeshObj* mesh, CvMVertex* v, CvMLine* l, CvMFace* f,
                                       CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines,
                                       CvArray<CvMVertex*>* vertices) {
  // A group overrides the single element: its whole tree is collected, whichever member was
  // clicked.
  if (CvMGroup* g = GroupOf(v, l, f)) {
    mesh->CollectGroupTreeElements(g, faces, lines, vertices);
    return !CvPending();
  }
  bool ok = true;
  if (v != nullptr) {
    ok = vertices->Add(v);
  } else if (l != nullptr) {
    ok = lines->Add(l);
  } else if (f != nullptr) {
    CvMFace* partner = nullptr;
    CvMLine* polyLines[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    CvMVertex* corners[4] = {nullptr, nullptr, nullptr, nullptr};
    // A quad is stored as two triangles, so the partner face must be added too, or half of the
    // polygon would be missing from the backups and the box.
    const int n = GetFacePolygon(f, &partner, polyLines, corners);
    ok = faces->Add(f);
    if (ok && n == 4 && partner != nullptr) ok = faces->Add(partner);
    // A triangle's three lines; a quad's four sides, then its diagonal.
    const int lineCount = n == 4 ? 5 : 3;
    for (int i = 0; ok && i < lineCount; ++i) {
      if (polyLines[i] != nullptr) ok = lines->Add(polyLines[i]);
    }
  }
  if (!ok) CvOutOfMemory();
  return ok;
}

bool CvQTrackRegion::ClickSelect(int32_t /*point*/, int32_t /*tick*/) {
  if (mNoClickSelect) return true;
  // The old selection goes before the pick, so a click into empty space deselects everything. In
  // the toggle phase it is kept, and such a click changes nothing.
  if (mPhase == kCvRegionMove || mPhase == kCvRegionSelect) mDocObj->ClearElementSelection();
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvVec3 at;
  CvMObject* object = mView->PickWithFilter(mDocObj->GetViewScene(), mStartPoint, &at, &v, &l, &f);
  CvMMeshObj* mesh = dynamic_cast<CvMMeshObj*>(object);
  if (mesh == nullptr || CvPending()) {
    mView->SetOverlayModeAndClear(3);
    return true;
  }
  mPickMesh = mesh;
  mWorldPerPixel = mView->WorldPerPixel(mStartPoint, at);
  const bool grouped = GroupOf(v, l, f) != nullptr;
  CvArray<CvMFace*> faces(8);
  CvArray<CvMLine*> lines(8);
  CvArray<CvMVertex*> vertices(8);
  if (CollectClickLists(mesh, v, l, f, &faces, &lines, &vertices)) {
    // Undo copies and the tolerance of what the click touches.
    mesh->BeginEdit();
    // The copies are taken before the tolerance and the selection change, so they hold the state
    // before the click.
    mesh->BackupElementsDeep(&faces, &lines, &vertices);
    if (!CvPending()) {
      CvBox box;
      box.mEmpty = 1;
      CvMMeshObj::BoundsOfElements(&faces, &lines, &vertices, box);
      mesh->SetTolerance(CvBoxTolerance(&box));
      // A face selects through its lines: the polygon's lines served the
      // backups and the box only.
      if (f != nullptr && !grouped) lines.mCount = 0;
      if (mPhase == kCvRegionToggle) {
        mesh->ToggleSelection(&faces, &lines, &vertices);
      } else {
        mesh->SelectOnly(&faces, &lines, &vertices);
      }
    }
  }
  mView->SetOverlayModeAndClear(3);
  return true;
}

void CvQTrackRegion::ApplyRegionHits(CvArray<CvMRegionHits*>& hits) {
  for (CvMRegionHits* record : hits) {
    CvMMeshObj* mesh = dynamic_cast<CvMMeshObj*>(record->mHitObject);
    if (mesh != nullptr && !CvPending()) {
      if (mPhase == kCvRegionSelect) {
        mesh->SelectOnly(&record->mHitFaces, &record->mHitLines, &record->mHitVertices);
      } else {
        mesh->ToggleSelection(&record->mHitFaces, &record->mHitLines, &record->mHitVertices);
      }
    }
    // The records belong to this loop. Each is deleted even when its object is no mesh or an error
    // is pending, and the list is emptied so the caller keeps no dangling pointers.
    delete record;
  }
  hits.mCount = 0;
}

// ---------------------------------------------------------------------------
// The rectangle of the vertex select/move tool

CvQTrackVertexMove::CvQTrackVertexMove() { mCtrlCuts = 1; }

bool CvQTrackVertexMove::RegionDrag(int32_t point, int32_t tick) {
  // Entry 0 is the corner stored by the press and entry 1 follows the mouse, added by the first
  // move and overwritten afterwards.
  if (SamePoint(point, mCurPoint)) return false;
  mMoved = 1;
  const CvVec3 corner = CvPackedPointVec(point);
  const bool xorDrawing = XorDrawing();
  if (mScreenPoints.mCount < 2) {
    if (!mScreenPoints.Add(corner)) {
      CvOutOfMemory();
      return false;
    }
  } else {
    // Drawn again, the old rectangle disappears from the XOR frame.
    if (xorDrawing) AddRectOverlay(mScreenPoints[0], mScreenPoints[1]);
    mScreenPoints[1] = corner;
  }
  AddRectOverlay(mScreenPoints[0], mScreenPoints[1]);
  mCurPoint = point;
  mTick = tick;
  return false;
}

bool CvQTrackVertexMove::FinishRegion(int32_t /*point*/, int32_t /*tick*/) {
  if (XorDrawing() && mScreenPoints.mCount >= 2) {
    AddRectOverlay(mScreenPoints[0], mScreenPoints[1]);
    mView->SwapOverlayLists();
  }
  if (mScreenPoints.mCount < 1) return !CvPending();
  // Cleared for the whole scene, because ApplyRegionHits only reaches meshes that have a hit
  // record; the others would keep their old selection.
  if (mPhase == kCvRegionMove || mPhase == kCvRegionSelect) mDocObj->ClearElementSelection();
  const CvVec3 a = mScreenPoints[0];
  const CvVec3 b = mScreenPoints.mCount >= 2 ? mScreenPoints[1] : a;
  // Sorting makes the drag direction irrelevant: a press at (50,40) and a release at (10,90) give
  // x from 10 to 50 and y from 40 to 90.
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  // The points are reused for the four corners. The ray lists are emptied with them, as the
  // corners have no rays and the indices would no longer match.
  mScreenPoints.mCount = 0;
  mRayNear.mCount = 0;
  mRayFar.mCount = 0;
  const CvVec3 corners[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
  for (const CvVec3& c : corners) {
    if (!mScreenPoints.Add(c)) {
      CvOutOfMemory();
      return false;
    }
  }
  CvRegion region;
  region.SetPolygon(mScreenPoints);
  mView->PreparePick(mDocObj->GetViewScene(), 0, nullptr, nullptr, nullptr, false);
  CvArray<CvMRegionHits*> hits(4);
  if (!CvPending()) mDocObj->CollectInRegion(&region, nullptr, &hits);
  ApplyRegionHits(hits);
  return !CvPending();
}
