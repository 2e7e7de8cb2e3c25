// Fitting the template's outlines to the feature points: the vertex group
// that carries a landmark's outline (garment ends, hems, hair tip, face
// parts), moving or scaling a group with its rings of neighbours, the fits
// themselves, the stored shapes of the face parts, the hair re-binding and
// the drawing class of body outline lines.
//
// Centres, radii and feature positions are in the bone object's frame; T
// carries bone-frame points into the frame of the mesh that holds a group.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvArraySwap.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

using cvfeature::Point;
using cvfeature::Vector;
using cvfeature::Inverse;
using cvfeature::Refuse;

namespace {

// Gives whichever side has a face, mFaceA first, and null for a line without faces.
const CvMFace* FaceOf(const CvMLine* l) { return l->mFaceA != nullptr ? l->mFaceA : l->mFaceB; }

// The bounds start inverted, so the first point added sets both. Check empty before calling
// Centre: on an unused box it would add opposite infinities and give NaN.
struct Box {
  CvVec3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL};
  CvVec3 hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool empty = true;
  void Add(const CvVec3& p) {
    lo = CvVec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = CvVec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    empty = false;
  }
  CvVec3 Centre() const { return CvVec3{0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)}; }
  // The sum of the edge lengths, not a volume, so that a flat ring still has a size: 4 by 0 by 3
  // gives 7.
  double Extent() const { return (hi.x - lo.x) + (hi.y - lo.y) + (hi.z - lo.z); }
};

// A group that may carry the landmark. The centre is in the bone frame, so groups of different
// meshes can be compared, while t leads from that frame into the group's own mesh.
struct Candidate {
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  CvVec3 centre{0, 0, 0};
  double extent = 0.0;
};

// The order of the collected vertices matters to the stored face shapes, where offset i belongs to
// vertex i. False means the error state is set.
bool GroupVertices(CvMMeshObj* mesh, CvMGroup* group, CvArray<CvMVertex*>* out) {
  mesh->CollectGroupTreeElements(group, nullptr, nullptr, out);
  return !CvFailed();
}

}  // namespace

// The tests run in order and the first colour that matches decides. Colour 1 depends on the group
// as well: at stage 4 an ungrouped line gives 3, a grouped line between two faces 0, and a grouped
// line with a side open 1. Stages other than 4 and 5 draw every line thin.
int OutlineLineKind(const CvMLine* line, int bodyStage) {
  auto is = [line](int c) { return IsLineOfColour(line, c); };
  const bool grouped = line->Group() != nullptr;
  const bool bothFaces = line->mFaceA != nullptr && line->mFaceB != nullptr;
  if (bodyStage == 4) {
    if (is(1)) return !grouped ? 3 : (bothFaces ? 0 : 1);
    if (is(3)) return 5;
    if (is(4) || is(7)) return grouped ? 1 : 4;
    if (is(6) || is(8)) return 1;
    return 2;
  }
  if (bodyStage == 5) {
    if (is(1)) return !grouped ? 1 : (bothFaces ? 0 : 1);
    if (is(6) || is(8)) return 2;
    return 1;
  }
  return 1;
}

// The line width serves as the reach of a group move. Width 3 makes MoveGroupWithRings take three
// rings beyond the group, with weights 1, 0.75, 0.5 and 0.25 from the group outwards.
int CvGroupRingCount(CvMMeshObj* mesh, CvMGroup* group) {
  CvArray<CvMLine*> lines(16);
  mesh->CollectGroupTreeElements(group, nullptr, &lines, nullptr);
  for (CvMLine* l : lines) {
    if (!(l->mFlags & kCvLineHidden)) return l->GetWidth();
  }
  return 1;
}

void CvMFeatureInstall() {
  gCvMeshDrawHooks.mBodyLineClass = [](CvMMeshObj* /*mesh*/, CvMLine* line, int mode) {
    return OutlineLineKind(line, mode);
  };
}

// ---------------------------------------------------------------------------
// Finding the group of a landmark

void CvMBoneObj::FindFeatureGroup(int kind, CvAnimScene* document, CvMGroup** group, CvMMeshObj** mesh,
                                  CvMatrix* t) {
  // For a sleeve or trouser end the hem groups are found first and passed on as groups to skip,
  // because a hem can also be bound to a limb bone and would then be taken for the limb's end. A
  // hem without a feature point stays null, which excludes nothing.
  CvMGroup* hems[2] = {nullptr, nullptr};
  if (kind == 50 || kind == 52 || kind == 60 || kind == 62) {
    const int hemKinds[2] = {kFkGarmentHem, kFkSkirtHem};
    for (int i = 0; i < 2; ++i) {
      if (!HasFeatureKind(hemKinds[i])) continue;
      CvMMeshObj* m = nullptr;
      CvMatrix mt;
      FindFeatureGroupExcept(hemKinds[i], document, &hems[i], &m, &mt, nullptr, nullptr);
      if (CvFailed()) return;
    }
  }
  FindFeatureGroupExcept(kind, document, group, mesh, t, hems[0], hems[1]);
}

void CvMBoneObj::FindFeatureGroupExcept(int kind, CvAnimScene* /*document*/, CvMGroup** outGroup,
                                        CvMMeshObj** outMesh, CvMatrix* outT, const CvMGroup* skip1,
                                        const CvMGroup* skip2) {
  // Finds the group by different signs for each kind: position among the face parts, the bone that
  // a limb's end is bound to, the size of a hem, or the face colour for hair. Most paths that find
  // nothing leave the outputs untouched, so callers must start them at null.
  if (mBones == nullptr || mRest == nullptr) return;
  // The second sleeve kinds share the groups of the first ones.
  if (kind == kFkRightSleeve2) kind = kFkRightSleeve;
  if (kind == kFkLeftSleeve2) kind = kFkLeftSleeve;
  const bool face = kind >= 4 && kind <= 7;
  const bool limb = kind == 50 || kind == 52 || kind == 60 || kind == 62;
  const bool hem = kind == kFkGarmentHem || kind == kFkSkirtHem;
  const bool hair = kind == kFkHairTip;
  if (!face && !limb && !hem && !hair) {
    CvAnimReportInternal("CvMBoneObjFeat", 1214);
    return;
  }
  // The kind's three limb bones.
  CvMLine* limbLines[3] = {nullptr, nullptr, nullptr};
  if (limb) {
    // Fills mHumanJoints, which is read just below; without a recognised skeleton no limb can be
    // told.
    if (!IdentifyHumanJoints(false)) return;
    int wrist, elbow, shoulder, hand;
    switch (kind) {
      case 50: wrist = kHjRightWrist, elbow = kHjRightElbow, shoulder = kHjRightShoulder, hand = kHjRightHand; break;
      case 52: wrist = kHjLeftWrist, elbow = kHjLeftElbow, shoulder = kHjLeftShoulder, hand = kHjLeftHand; break;
      case 60: wrist = kHjRightAnkle, elbow = kHjRightKnee, shoulder = kHjRightHip, hand = kHjRightToe; break;
      default: wrist = kHjLeftAnkle, elbow = kHjLeftKnee, shoulder = kHjLeftHip, hand = kHjLeftToe; break;
    }
    CvMVertex* const* j = mHumanJoints;
    // For the legs the same three places hold ankle, knee, hip and toe. A joint pair without a
    // line leaves null here, and the match below requires a real bone line, so null matches
    // nothing.
    limbLines[0] = j[wrist]->LineTo(j[elbow]);
    limbLines[1] = j[shoulder]->LineTo(j[elbow]);
    limbLines[2] = j[wrist]->LineTo(j[hand]);
  }
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  std::vector<Candidate> candidates;
  Candidate kept[2];
  int keptCount = 0;
  for (const CvMSkinEntry& skin : skins) {
    if (skin.mMesh->IsBoneObj()) continue;
    CvMMeshObj* mesh = skin.mMesh;
    CvMatrix t;
    RestToSkin(skin, &t);
    const CvMatrix toBone = Inverse(t);
    for (CvMGroup* g = mesh->mGroups != nullptr ? mesh->mGroups->First() : nullptr; g != nullptr; g = g->Next()) {
      if (g == skip1 || g == skip2) continue;
      Box box;
      bool rejected = false;
      for (CvMLine* l : *mesh->mLines) {
        if (l->Group() != g) continue;
        if (face || hair) {
          const CvMFace* f = FaceOf(l);
          if (f == nullptr) continue;
          const int colour = FaceColourKind(f);
          if (hair) {
            // Hair is settled by the first line whose face has this colour kind; the group's other
            // lines are not looked at.
            if (colour != 21) continue;
            *outGroup = g;
            *outMesh = mesh;
            *outT = t;
            return;
          }
          // One face of another colour kind rules out the whole group, even if earlier lines were
          // already added to its box.
          if (colour != 23) {
            rejected = true;
            break;
          }
          box.Add(Point(toBone, l->mV0->mPos));
          box.Add(Point(toBone, l->mV1->mPos));
        } else if (limb) {
          if (IsLineOfColour(l, 3)) continue;
          // The lookup goes through the vertex numbers in mFaceU, so NumberSkinVertices must have
          // run on the present skins. Only the first influence is compared with the limb's bones.
          const CvMSkinBinding* b = GetSkinBinding(l->mV0);
          if (b == nullptr || b->mLive.mCount < 1) continue;
          const int bone = b->mLive.mBone[0];
          if (bone < 0 || bone >= mBones->mCount) continue;
          const CvMLine* boneLine = mBones->mItems[bone].mLine;
          if (boneLine != nullptr &&
              (boneLine == limbLines[0] || boneLine == limbLines[1] || boneLine == limbLines[2])) {
            *outGroup = g;
            *outMesh = mesh;
            *outT = t;
            return;
          }
        } else {
          if (IsLineOfColour(l, 3)) continue;
          box.Add(Point(toBone, l->mV0->mPos));
          box.Add(Point(toBone, l->mV1->mPos));
        }
      }
      if (face) {
        // A group none of whose lines has a face has no centre: not a part.
        if (rejected || box.empty) continue;
        // At most four groups can be face parts; a fifth makes the template refused rather than
        // guessed at.
        if (candidates.size() == 4) {
          Refuse(1288);
          return;
        }
        Candidate c;
        c.group = g;
        c.mesh = mesh;
        c.t = t;
        c.centre = box.Centre();
        candidates.push_back(c);
      } else if (hem) {
        if (box.empty) continue;
        Candidate c;
        c.group = g;
        c.mesh = mesh;
        c.t = t;
        c.centre = box.Centre();
        c.extent = box.Extent();
        // Keeps the two largest hems, the largest first. Extents 5, 9 and 7 leave first 5, then 9
        // and 5, then 9 and 7.
        if (keptCount == 0 || c.extent > kept[0].extent) {
          kept[1] = kept[0];
          kept[0] = c;
          keptCount = std::min(keptCount + 1, 2);
        } else if (keptCount == 1 || c.extent > kept[1].extent) {
          kept[1] = c;
          keptCount = 2;
        }
      }
    }
  }
  if (face) {
    if (candidates.empty()) return;
    // a becomes the candidate with the smallest x, b the one with the largest x and c the lowest.
    // The figure's right is towards larger x, so b is the right eye, a the left eye and c the
    // mouth.
    size_t a = 0, b = 0, c = 0;
    for (size_t i = 1; i < candidates.size(); ++i) {
      if (candidates[i].centre.x < candidates[a].centre.x) a = i;
      if (candidates[i].centre.x > candidates[b].centre.x) b = i;
      if (candidates[i].centre.y < candidates[c].centre.y) c = i;
    }
    const Candidate* pick = nullptr;
    // If one group holds two of these extremes the parts cannot be told apart, and the outputs are
    // set to null.
    if (a != b && b != c && a != c) {
      if (kind == kFkRightEye) pick = &candidates[b];
      if (kind == kFkLeftEye) pick = &candidates[a];
      if (kind == kFkRightMouth) pick = &candidates[c];
      if (kind == kFkNose) {
        if (candidates.size() == 3) {
          pick = &candidates[2];
        } else {
          // Of four parts the nose is the one that is neither outermost nor lowest.
          for (size_t i = 0; i < candidates.size() && pick == nullptr; ++i) {
            if (i != a && i != b && i != c) pick = &candidates[i];
          }
        }
      }
    }
    *outGroup = pick != nullptr ? pick->group : nullptr;
    *outMesh = pick != nullptr ? pick->mesh : nullptr;
    if (pick != nullptr) *outT = pick->t;
    return;
  }
  if (hem) {
    // Two groups are required even if only one hem has a feature point.
    if (keptCount < 2) {
      Refuse(1305);
      return;
    }
    // With just one of the two hem points entered, the larger group is taken. With both, height
    // decides.
    const Candidate* pick = &kept[0];
    if (HasFeatureKind(kFkGarmentHem) && HasFeatureKind(kFkSkirtHem)) {
      if (kept[0].centre.y == kept[1].centre.y) {
        pick = &kept[1];
      } else {
        const bool firstLower = kept[0].centre.y < kept[1].centre.y;
        const bool wantLower = kind == kFkSkirtHem;
        // Example: kept[0] at y = 40 and kept[1] at y = 90. The garment hem wants the higher one,
        // so the two flags differ and kept[1] is chosen; for the skirt hem they agree and give
        // kept[0].
        pick = firstLower == wantLower ? &kept[0] : &kept[1];
      }
    }
    *outGroup = pick->group;
    *outMesh = pick->mesh;
    *outT = pick->t;
  }
}

// ---------------------------------------------------------------------------
// Moving a group with its rings

void CvMBoneObj::MoveGroupWithRings(const CvVec3* d, double s, CvMGroup* group, CvMMeshObj* mesh, const CvMatrix& t,
                                    const CvVec3* centre, const CvArray<CvVec3>* offsets) {
  // Moves the group as ring 0, then the rings around it with falling weight. With d every vertex
  // gets the same shift; with offsets the group takes a stored shape and the rings follow their
  // inner neighbours; with neither, vertices scale by s about the centre or about their own foot
  // points.
  CvArray<CvMVertex*> front(64);
  if (!GroupVertices(mesh, group, &front)) return;
  mesh->NextMark();
  const int64_t m = mesh->GetMarkCounter();
  int vertexCount = 0, lineCount = 0, faceCount = 0, refs = 0;
  mesh->CountElements(&vertexCount, &lineCount, &faceCount, &refs);
  // Marks do two jobs: m means reached, and m + 1 + i is place i in the last ring. The counter is
  // raised beyond the highest such mark, so later marking cannot meet leftovers. With m = 10 and
  // 100 vertices, marks reach 110 and the counter goes to 112.
  mesh->SetMarkCounter(m + 2 + vertexCount);
  for (CvMVertex* v : front) v->mMark = m;
  const int rings = CvGroupRingCount(mesh, group);
  // Offsets are measured from a centre, so they mean nothing without one.
  if (offsets != nullptr && d == nullptr && centre == nullptr) {
    CvAnimReportInternal("CvMBoneObjFeat", 1479);
    return;
  }
  const CvVec3 c = centre != nullptr ? Point(t, *centre) : CvVec3{0, 0, 0};
  CvArray<CvVec3> previous(64);
  CvArray<CvVec3> current(64);
  CvArray<CvMVertex*> next(64);
  CvArray<CvMVertex*> around(8);
  for (int r = 0; r <= rings; ++r) {
    const double w = CvRingWeight(r, rings);
    current.mCount = 0;
    next.mCount = 0;
    for (int j = 0; j < front.mCount; ++j) {
      CvMVertex* v = front.mItems[j];
      CvVec3 disp{0, 0, 0};
      bool move = true;
      if (d != nullptr) {
        disp = Vector(t, *d);
      } else if (offsets != nullptr) {
        if (r == 0) {
          // Offsets of another shape of the part: nothing moves.
          if (offsets->mCount != front.mCount) return;
          // The way from the present place to the stored one. A stored offset of 5 and a vertex
          // now 3 from the centre give 2, and since ring 0 has weight 1 the group takes the shape
          // exactly.
          disp = Sub(Vector(t, offsets->mItems[j]), Sub(v->mPos, c));
        } else {
          around.mCount = 0;
          if (!v->CollectNeighbours(around)) {
            CvOutOfMemory();
            return;
          }
          int n = 0;
          for (CvMVertex* u : around) {
            // Only neighbours in the ring just handled carry a mark above m; k is then their index
            // in previous.
            if (u->mMark < m + 1) continue;
            const int64_t k = u->mMark - m - 1;
            if (k >= previous.mCount) {
              CvAnimReportInternal("CvMBoneObjFeat", 1510);
              return;
            }
            disp = Add(disp, previous.mItems[k]);
            ++n;
          }
          // A ring vertex takes the mean displacement of its inner neighbours. The stored values
          // are unweighted, so each ring's weight is applied once and does not build up from ring
          // to ring.
          if (n > 0) disp = Scale(disp, 1.0 / n);
        }
        // One entry per front vertex, also when it is zero, because the marks set below use the
        // front index to find it.
        if (!current.Add(disp)) {
          CvOutOfMemory();
          return;
        }
      } else {
        CvVec3 o;
        if (centre != nullptr) {
          o = *centre;
        } else {
          const CvMSkinBinding* b = GetSkinBinding(v);
          // Without a binding there is no foot point to scale about.
          if (b == nullptr || b->mLive.mCount <= 0) move = false;
          SkinFootPoint(b, nullptr, &o);
        }
        const CvVec3 op = Point(t, o);
        // Example: with s = 1.5 a vertex 10 from the origin point is displaced by 5 outwards; a
        // ring of weight 0.5 moves 2.5 of that.
        disp = Sub(Add(op, Scale(Sub(v->mPos, op), s)), v->mPos);
      }
      if (move) {
        const CvVec3 p = Add(v->mPos, Scale(disp, w));
        // The undo copy must be taken before the position changes.
        v->SaveUndoCopy();
        if (CvPending()) return;
        v->SetPosition(p);
      }
      // The outermost ring needs no successor. Diagonals are passed over, so rings spread along
      // the mesh's real edges only.
      if (r < rings && v->mLine != nullptr) {
        for (CvMLine* l : CvMLinesAround(v)) {
          if (l->mFlags & kCvLineDiagonal) continue;
          CvMVertex* u = l->OtherEnd(v);
          // Already in the group or in a ring, so no vertex is moved twice.
          if (u->mMark >= m) continue;
          u->mMark = m;
          if (!next.Add(u)) {
            CvOutOfMemory();
            return;
          }
        }
      }
    }
    // The numbers of the ring before are reset to m first, then this ring gets its own. Otherwise
    // the next ring could read an index that belongs to an older ring.
    if (offsets != nullptr) {
      for (CvMVertex* u : *mesh->GetVertexList()) {
        if (u->mMark > m) u->mMark = m;
      }
      for (int i = 0; i < front.mCount; ++i) front.mItems[i]->mMark = m + 1 + i;
    }
    CvSwapArrays(previous, current);
    // The ring just gathered becomes the front; the swapped arrays are emptied at the top of the
    // loop.
    CvSwapArrays(front, next);
  }
  mesh->InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// One fit

void CvMBoneObj::FitGroupToFeatures(CvAnimScene* document, const CvVec3& p, const CvVec3* q, CvMGroup* group,
                                    CvMMeshObj* mesh, const CvMatrix& t, bool rebind, bool chain, bool footPoints,
                                    int region) {
  // A null group means the search found no outline for the landmark, which is no error: there is
  // nothing to fit.
  if (group == nullptr || mesh == nullptr) return;
  // The undo point is closed before BeginEdit, so the changes of this fit fall after it.
  if (document != nullptr) document->CommitBodyUndoPoint();
  if (CvPending()) return;
  mesh->BeginEdit();
  if (CvPending()) return;
  CvArray<CvMVertex*> vertices(64);
  if (!GroupVertices(mesh, group, &vertices)) return;
  const CvMatrix toBone = Inverse(t);
  CvVec3 c;
  BoundsCentre(vertices, toBone, region, &c);
  // With two points the group is first scaled to the width between them and then moved. The reach
  // is taken with z set to 0, as the points come from the front picture.
  if (q != nullptr && vertices.mCount > 0) {
    CvVec3 sum{0, 0, 0};
    double rmax = 0.0;
    for (CvMVertex* v : vertices) {
      const CvVec3 b = Point(toBone, v->mPos);
      sum = Add(sum, b);
      rmax = std::max(rmax, std::sqrt(cvm::Len2(Sub(CvVec3{b.x, b.y, 0.0}, c))));
    }
    // A group without extent across has no scale to take.
    if (rmax > 0.0) {
      // The distance between the points against twice the farthest reach. Points 30 apart and a
      // reach of 10 give 30 / 20 = 1.5.
      const double s = std::sqrt(cvm::Len2(Sub(p, *q))) / (2.0 * rmax);
      const CvVec3 mean = Scale(sum, 1.0 / vertices.mCount);
      // A null centre makes each vertex scale about its own foot point on the bone, which suits a
      // limb's end; otherwise the whole group scales about its mean.
      MoveGroupWithRings(nullptr, s, group, mesh, t, footPoints ? nullptr : &mean, nullptr);
      if (CvFailed()) return;
    }
  }
  if (region < 0) {
    const CvVec3 target = q != nullptr ? Scale(Add(p, *q), 0.5) : p;
    // Brings the centre to the point, or midway between the two, in x and y. The depth of the
    // points is not used: -c.z brings the centre to z = 0.
    const CvVec3 d{target.x - c.x, target.y - c.y, -c.z};
    MoveGroupWithRings(&d, 1.0, group, mesh, t, nullptr, nullptr);
  } else if (region >= 4 && region <= 7) {
    // Regions 4 to 7 move nothing to p; they put the stored shape of that face part back around
    // its present centre.
    MoveGroupWithRings(nullptr, 1.0, group, mesh, t, &c, &mFacePartShapes[region - 4]);
  }
  if (!CvFailed() && rebind) RebindWithMode2(chain);
}

// ---------------------------------------------------------------------------
// The fits of the wizard

void CvMBoneObj::FitOutlinesToFeatures(CvAnimScene* document) {
  // The limb search and the scaling about foot points both look up bindings by vertex number, so
  // numbering comes before any fit.
  NumberSkinVertices();
  struct Row {
    int kind;
    bool chain, foot;
  };
  // A row names the first point of a pair; the second has the next kind, so 50 goes with 51. Limb
  // ends scale about their foot points, hems and hair about their mean.
  static const Row kRows[] = {{50, true, true},  {52, true, true},   {70, true, true},
                              {72, true, true},  {60, true, true},   {62, true, true},
                              {74, false, false}, {90, false, false}, {100, false, false}};
  for (const Row& row : kRows) {
    CvVec3 p, q;
    // A pair without its second point has no width to fit.
    if (!FeatureOfKind(row.kind, &p) || !FeatureOfKind(row.kind + 1, &q)) continue;
    CvMGroup* group = nullptr;
    CvMMeshObj* mesh = nullptr;
    CvMatrix t;
    FindFeatureGroup(row.kind, document, &group, &mesh, &t);
    if (CvFailed()) return;
    FitGroupToFeatures(document, p, &q, group, mesh, t, true, row.chain, row.foot, -1);
    if (CvFailed()) return;
  }
}

// Places eyes, nose and mouth together. All four groups are found before anything moves, because
// they are told apart by position and a moved part could be taken for another. If one point or
// group is absent, nothing is moved.
void CvMBoneObj::FitFaceParts(CvAnimScene* document) {
  NumberSkinVertices();
  CvMGroup* g[4] = {};
  CvMMeshObj* m[4] = {};
  CvMatrix t[4];
  CvVec3 f[4];
  for (int i = 0; i < 4; ++i) {
    if (!FeatureOfKind(4 + i, &f[i])) return;
    FindFeatureGroup(4 + i, document, &g[i], &m[i], &t[i]);
    if (CvFailed()) return;
    if (g[i] == nullptr) return;
  }
  CvVec3 left;
  const bool corners = FeatureOfKind(kFkLeftMouth, &left);
  // With both corners known the mouth aims at their midpoint: x = 12 and x = -8 give 2. Without
  // the left corner it aims at the right one.
  const CvVec3 mouth = corners ? Scale(Add(f[3], left), 0.5) : f[3];
  // Each shift pulls its rings along and these can reach into another part, so the shifts are
  // repeated to bring the parts back to their points.
  for (int pass = 0; pass < 4; ++pass) {
    for (int i = 0; i < 3; ++i) {
      FitGroupToFeatures(document, f[i], nullptr, g[i], m[i], t[i], false, false, true, -1);
      if (CvFailed()) return;
    }
    // The mouth takes its width in the first pass only; later passes just shift it.
    if (pass == 0 && corners) {
      FitGroupToFeatures(document, f[3], &left, g[3], m[3], t[3], false, false, false, -1);
    } else {
      FitGroupToFeatures(document, mouth, nullptr, g[3], m[3], t[3], false, false, true, -1);
    }
    if (CvFailed()) return;
  }
  // Once the parts are in place, the stored shapes undo the distortion that the scaling and the
  // neighbours' rings left in them.
  for (int i = 0; i < 4; ++i) {
    FitGroupToFeatures(document, f[i], nullptr, g[i], m[i], t[i], false, false, true, 4 + i);
    if (CvFailed()) return;
  }
}

// Keeps each face part as offsets from the centre of its box, in the bone frame, for the last step
// of FitFaceParts. A part without a point or group keeps an empty list, whose count does not match
// the group's vertices, so it is not reshaped.
void CvMBoneObj::StoreFacePartShapes(CvAnimScene* document) {
  for (CvArray<CvVec3>& list : mFacePartShapes) list.mCount = 0;
  for (int i = 0; i < 4; ++i) {
    if (!HasFeatureKind(4 + i)) continue;
    CvMGroup* group = nullptr;
    CvMMeshObj* mesh = nullptr;
    CvMatrix t;
    FindFeatureGroup(4 + i, document, &group, &mesh, &t);
    if (CvFailed()) return;
    if (group == nullptr) continue;
    CvArray<CvMVertex*> vertices(64);
    if (!GroupVertices(mesh, group, &vertices)) return;
    const CvMatrix toBone = Inverse(t);
    Box box;
    for (CvMVertex* v : vertices) box.Add(Point(toBone, v->mPos));
    const CvVec3 b = box.Centre();
    for (CvMVertex* v : vertices) {
      if (!mFacePartShapes[i].Add(Sub(Point(toBone, v->mPos), b))) {
        CvOutOfMemory();
        return;
      }
    }
  }
}

// Runs the usual fit on the hair with its own centre as target, mainly to reach the re-binding at
// its end. Without a hair tip point or a hair group nothing happens.
void CvMBoneObj::RebindHairGroup(CvAnimScene* document) {
  if (!HasFeatureKind(kFkHairTip)) return;
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  FindFeatureGroup(kFkHairTip, document, &group, &mesh, &t);
  if (CvFailed() || group == nullptr) return;
  CvArray<CvMVertex*> vertices(64);
  if (!GroupVertices(mesh, group, &vertices)) return;
  CvVec3 c;
  // This centre is measured with region 1, while the fit measures with -1, so the shift in x and y
  // is the difference between the two.
  BoundsCentre(vertices, Inverse(t), 1, &c);
  FitGroupToFeatures(document, c, nullptr, group, mesh, t, true, false, false, -1);
}
