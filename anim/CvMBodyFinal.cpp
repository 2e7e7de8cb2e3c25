// The last steps of the body wizard on a bound figure: the hair and the body
// fitted to the traced outline, the fitted skin smoothed, the body narrowed
// and widened across the view around the picture projection, and the back
// of the hair built from its front.
//
// Everything is measured in the bone frame (the bone object's own space);
// the figure is seen from the front along that frame's z axis, as on the
// picture the features were placed on. The skin meshes are those of the
// bone object's group (CollectSkins); SkinToRest and RestToSkin carry points
// between a skin and the bone frame.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvObjectView.h"

using cvm::Add;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

using cvfeature::Inverse;
using cvfeature::Point;
using cvfeature::Vector;

namespace cvbodyfinal {

constexpr int kHairColourKind = 21;  // red material

bool IsHairFace(const CvMFace* face) { return face != nullptr && CvMBoneObj::FaceColourKind(face) == kHairColourKind; }

bool IsFaceless(const CvMLine* line) { return line->mFaceA == nullptr && line->mFaceB == nullptr; }

// A face-less line the tracing steps draw as an outline of the region:
// cyan and yellow lines for the hair, the body outline colours otherwise.
bool IsTracedLine(const CvMLine* line, bool hair) {
  if (!IsFaceless(line) || (line->mFlags & (kCvLineHidden | kCvLineDiagonal)) != 0) return false;
  const bool hairLine = IsLineOfColour(line, 6) || IsLineOfColour(line, 8);
  if (hair) return hairLine;
  const int kind = OutlineLineKind(line, 4);
  return !hairLine && kind >= 2 && kind <= 4;
}

struct Segment {
  double ax, ay, bx, by;
};

// Where the ray from (ox, oy) along (dx, dy) meets the segment: the ray
// parameter (beyond 0), or a negative value when it misses.
double RayHitsSegment(double ox, double oy, double dx, double dy, const Segment& s) {
  const double ex = s.bx - s.ax, ey = s.by - s.ay;
  const double det = dx * (-ey) - dy * (-ex);
  if (std::fabs(det) < 1e-14) return -1.0;
  const double rx = s.ax - ox, ry = s.ay - oy;
  const double t = (rx * (-ey) - ry * (-ex)) / det;
  const double u = (dx * ry - dy * rx) / det;
  if (t <= 1e-12 || u < -1e-12 || u > 1.0 + 1e-12) return -1.0;
  return t;
}

CvVec3 FaceNormalIn(const CvMFace* face, const CvMatrix& toBone) {
  CvMVertex* c[3];
  face->GetCorners(c);
  const CvVec3 a = Point(toBone, c[0]->mPos), b = Point(toBone, c[1]->mPos), d = Point(toBone, c[2]->mPos);
  return cvm::Cross(Sub(b, a), Sub(d, a));
}

// A line between two faces of one region (hair or body), one turned to the
// front and the other away.
bool IsSilhouetteLine(const CvMLine* l, const CvMatrix& toBone) {
  if (l->mFaceA == nullptr || l->mFaceB == nullptr) return false;
  if (IsHairFace(l->mFaceA) != IsHairFace(l->mFaceB)) return false;
  const double za = FaceNormalIn(l->mFaceA, toBone).z, zb = FaceNormalIn(l->mFaceB, toBone).z;
  return (za > 0.0 && zb <= 0.0) || (za <= 0.0 && zb > 0.0);
}

// The key of a position for finding coincident vertices.
using PositionKey = std::tuple<long long, long long, long long>;
PositionKey KeyOf(const CvVec3& p) {
  const double q = 1e7;
  return {std::llround(p.x * q), std::llround(p.y * q), std::llround(p.z * q)};
}

// A skin mesh of the figure with its transforms into the bone frame and
// back.
struct SkinFrame {
  CvMMeshObj* mesh;
  CvMatrix toBone;
  CvMatrix toSkin;
};

// The skin meshes of the bone object (bone objects passed over); false on
// failure.
bool SkinFrames(CvMBoneObj* bones, std::vector<SkinFrame>& out) {
  CvArray<CvMSkinEntry> skins(8);
  if (!bones->CollectSkins(skins)) return false;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    SkinFrame f{s.mMesh, {}, {}};
    bones->SkinToRest(s, &f.toBone);
    bones->RestToSkin(s, &f.toSkin);
    out.push_back(f);
  }
  return true;
}

}  // namespace cvbodyfinal

// ---------------------------------------------------------------------------
// Outline fitting

void CvMBoneObj::FitHairOutline(CvAnimScene* document) { FitRegionOutline(document, true); }

void CvMBoneObj::FitBodyOutline(CvAnimScene* document) { FitRegionOutline(document, false); }

void CvMBoneObj::FitRegionOutline(CvAnimScene* document, bool hair) {
  using namespace cvbodyfinal;
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  std::vector<cvbodyfinal::SkinFrame> skins;
  if (!cvbodyfinal::SkinFrames(this, skins)) return;
  // The traced outline, seen from the front, from every skin.
  std::vector<Segment> traced;
  for (const cvbodyfinal::SkinFrame& s : skins) {
    const CvMatrix& toBone = s.toBone;
    for (CvMLine* l : *s.mesh->mLines) {
      if (!IsTracedLine(l, hair)) continue;
      const CvVec3 a = Point(toBone, l->mV0->mPos), b = Point(toBone, l->mV1->mPos);
      traced.push_back({a.x, a.y, b.x, b.y});
    }
  }
  if (traced.empty()) return;
  // The skin as it stands is the rest shape the fit starts from.
  BeginEdit();
  if (CvPending()) return;
  PrepareSkin(false);
  if (CvPending()) return;
  NumberSkinVertices();
  CvArray<CvMVertex*> seeds(64);
  for (const cvbodyfinal::SkinFrame& s : skins) {
    CvMMeshObj* mesh = s.mesh;
    const CvMatrix& toBone = s.toBone;
    const CvMatrix& toSkin = s.toSkin;
    // The silhouette vertices of the region: on a line between two of its
    // faces, one turned to the front and one away.
    mesh->NextMark();
    const int64_t k = mesh->GetMarkCounter();
    mesh->NextMark();
    seeds.mCount = 0;
    for (CvMLine* l : *mesh->mLines) {
      if (!IsSilhouetteLine(l, toBone) || IsHairFace(l->mFaceA) != hair) continue;
      for (CvMVertex* v : {l->mV0, l->mV1}) {
        if (v->mMark == k || v->Group() != nullptr || (v->mFlags & kCvVtxHidden) != 0) continue;
        v->mMark = k;
        if (!seeds.Add(v)) {
          CvOutOfMemory();
          return;
        }
      }
    }
    if (seeds.mCount == 0) continue;
    mesh->BeginEdit();
    if (CvPending()) return;
    int moved = 0;
    for (CvMVertex*& v : seeds) {
      const CvMSkinBinding* b = GetSkinBinding(v);
      if (b == nullptr || b->mLive.mCount <= 0) continue;
      CvVec3 foot;
      SkinFootPoint(b, nullptr, &foot);
      const CvVec3 p = Point(toBone, v->mPos);
      const double dx = p.x - foot.x, dy = p.y - foot.y;
      const double reach = std::sqrt(dx * dx + dy * dy);
      if (reach < 1e-9) continue;
      // The hit nearest to the vertex, no further from it than the vertex
      // is from its bones.
      double best = -1.0, bestGap = 0.0;
      for (const Segment& seg : traced) {
        const double t = RayHitsSegment(foot.x, foot.y, dx, dy, seg);
        if (t < 0.0) continue;
        const double gap = std::fabs(t - 1.0) * reach;
        if (gap <= reach && (best < 0.0 || gap < bestGap)) {
          best = t;
          bestGap = gap;
        }
      }
      if (best < 0.0) continue;
      CvVec3 q = Point(toSkin, CvVec3{foot.x + dx * best, foot.y + dy * best, p.z});
      if (v->mFlags & kCvVtxCentre) q.x = v->mPos.x;
      v->SaveRingUndoCopies();
      if (CvPending()) return;
      v->SetRingPosition(q);
      seeds.mItems[moved++] = v;
    }
    seeds.mCount = moved;
    if (moved == 0) continue;
    // A ring of neighbours follows the moved outline.
    SpreadDisplacement(document, mesh, nullptr, toSkin, &seeds, 1);
    if (CvFailed()) return;
    mesh->InvalidateGeometry();
  }
  PrepareSkin(false);
}

// ---------------------------------------------------------------------------
// Smoothing

void CvMBoneObj::SmoothFittedSkin(CvAnimScene* /*document*/) {
  using namespace cvbodyfinal;
  if (mBones == nullptr || mRest == nullptr) return;
  std::vector<cvbodyfinal::SkinFrame> skins;
  if (!cvbodyfinal::SkinFrames(this, skins)) return;
  BeginEdit();
  if (CvPending()) return;
  std::vector<CvMVertex*> movable, front, reached;
  std::vector<std::vector<CvMVertex*>> around;
  std::vector<CvVec3> next;
  for (const cvbodyfinal::SkinFrame& s : skins) {
    CvMMeshObj* mesh = s.mesh;
    const CvMatrix& toBone = s.toBone;
    // The fitted part: the silhouette and two rings of neighbours.
    mesh->NextMark();
    const int64_t k = mesh->GetMarkCounter();
    mesh->NextMark();
    reached.clear();
    for (CvMLine* l : *mesh->mLines) {
      if (!IsSilhouetteLine(l, toBone)) continue;
      for (CvMVertex* v : {l->mV0, l->mV1}) {
        if (v->mMark == k) continue;
        v->mMark = k;
        reached.push_back(v);
      }
    }
    front = reached;
    for (int ring = 0; ring < 2; ++ring) {
      std::vector<CvMVertex*> more;
      for (CvMVertex* v : front) {
        if (v->mLine == nullptr) continue;
        for (CvMLine* l : CvMLinesAround(v)) {
          CvMVertex* o = l->OtherEnd(v);
          if (o->mMark == k) continue;
          o->mMark = k;
          more.push_back(o);
        }
      }
      reached.insert(reached.end(), more.begin(), more.end());
      front.swap(more);
    }
    // Only vertices inside the surface (every line around has two faces)
    // and free to move.
    movable.clear();
    around.clear();
    for (CvMVertex* v : reached) {
      if (v->mLine == nullptr || v->Group() != nullptr || (v->mRingNext != nullptr && v->mRingNext != v) ||
          v->mPartner != nullptr || (v->mFlags & kCvVtxHidden) != 0)
        continue;
      std::vector<CvMVertex*> ends;
      bool inside = true;
      for (CvMLine* l : CvMLinesAround(v)) {
        if (l->mFaceA == nullptr || l->mFaceB == nullptr) {
          inside = false;
          break;
        }
        ends.push_back(l->OtherEnd(v));
      }
      if (!inside || ends.size() < 3) continue;
      movable.push_back(v);
      around.push_back(std::move(ends));
    }
    if (movable.empty()) continue;
    mesh->BeginEdit();
    if (CvPending()) return;
    for (CvMVertex* v : movable) {
      v->SaveUndoCopy();
      if (CvPending()) return;
    }
    // Two passes of a shrinking step and a slightly larger inflating one,
    // so that the surface keeps its size.
    for (int pass = 0; pass < 4; ++pass) {
      const double lambda = pass % 2 == 0 ? 0.5 : -0.53;
      next.resize(movable.size());
      for (size_t i = 0; i < movable.size(); ++i) {
        CvVec3 mean{0, 0, 0};
        for (CvMVertex* n : around[i]) mean = Add(mean, n->mPos);
        mean = Scale(mean, 1.0 / static_cast<double>(around[i].size()));
        next[i] = Add(movable[i]->mPos, Scale(Sub(mean, movable[i]->mPos), lambda));
        if (movable[i]->mFlags & kCvVtxCentre) next[i].x = movable[i]->mPos.x;
      }
      for (size_t i = 0; i < movable.size(); ++i) movable[i]->SetPosition(next[i]);
    }
    for (CvMVertex* v : movable) v->UpdateNormal();
    mesh->InvalidateGeometry();
  }
  PrepareSkin(false);
}

// ---------------------------------------------------------------------------
// Profiles across the view

void CvMBoneObj::ScaleBodyProfilesAlong(const CvVec3& vd, double factor) {
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  if (!(factor > 0.0) || !std::isfinite(factor)) {
    CvAnimReportInternal("CvMBoneObjBody", 6120);
    return;
  }
  std::vector<cvbodyfinal::SkinFrame> skins;
  if (!cvbodyfinal::SkinFrames(this, skins)) return;
  BeginEdit();
  if (CvPending()) return;
  NumberSkinVertices();
  // Across the view about the foot point; the depth along the view stays.
  auto across = [&](const CvVec3& p, const CvVec3& foot) {
    const CvVec3 d = Sub(p, foot);
    const double h = Dot(d, vd);
    return Add(Add(foot, Scale(Sub(d, Scale(vd, h)), factor)), Scale(vd, h));
  };
  for (const cvbodyfinal::SkinFrame& s : skins) {
    const CvMatrix& toBone = s.toBone;
    const CvMatrix& toSkin = s.toSkin;
    s.mesh->BeginEdit();
    if (CvPending()) return;
    for (CvMVertex* v : *s.mesh->GetVertexList()) {
      const CvMSkinBinding* b = GetSkinBinding(v);
      if (b == nullptr || b->mLive.mCount <= 0) continue;
      CvVec3 foot;
      SkinFootPoint(b, nullptr, &foot);
      CvVec3 q = Point(toSkin, across(Point(toBone, v->mPos), foot));
      if (v->mFlags & kCvVtxCentre) q.x = v->mPos.x;
      v->SaveUndoCopy();
      if (CvPending()) return;
      v->SetPosition(q);
      SetSkinRestPosition(v, across(GetSkinRestPosition(v), foot));
    }
    s.mesh->InvalidateGeometry();
  }
}

// ---------------------------------------------------------------------------
// The back of the hair

void CvMBoneObj::BuildBackHair(CvAnimScene* document, const CvMatrix& viewMatrix) {
  using namespace cvbodyfinal;
  if (mBones == nullptr || mRest == nullptr || mBindings == nullptr) return;
  CvMatrix world, inverse;
  if (document != nullptr) {
    document->GetBodyWorldTransform(this, &world, &inverse);
  } else {
    CvBodyWorldTransform(this, &world, &inverse);
  }
  // The view direction (eye into the scene) in the bone frame.
  const CvMatrix eyeToWorld = Inverse(viewMatrix);
  const CvVec3 n = cvm::Unit(Vector(inverse, Vector(eyeToWorld, CvVec3{0, 0, -1})));
  // The mirror plane goes through the head bone, else through the middle
  // of the skeleton.
  CvVec3 c{0, 0, 0};
  if (mHumanJoints[kHjHeadTop] != nullptr && mHumanJoints[kHjNeck] != nullptr) {
    c = Scale(Add(mHumanJoints[kHjHeadTop]->mPos, mHumanJoints[kHjNeck]->mPos), 0.5);
  } else {
    CvBox box;
    box.mEmpty = 1;
    for (CvMVertex* j : *GetVertexList()) {
      if (box.mEmpty != 0) {
        box.mMin = box.mMax = j->mPos;
        box.mEmpty = 0;
      }
      box.mMin = {std::fmin(box.mMin.x, j->mPos.x), std::fmin(box.mMin.y, j->mPos.y),
                  std::fmin(box.mMin.z, j->mPos.z)};
      box.mMax = {std::fmax(box.mMax.x, j->mPos.x), std::fmax(box.mMax.y, j->mPos.y),
                  std::fmax(box.mMax.z, j->mPos.z)};
    }
    if (box.mEmpty == 0) c = Scale(Add(box.mMin, box.mMax), 0.5);
  }
  auto mirror = [&](const CvVec3& p) { return Sub(p, Scale(n, 2.0 * Dot(Sub(p, c), n))); };
  std::vector<cvbodyfinal::SkinFrame> skins;
  if (!cvbodyfinal::SkinFrames(this, skins)) return;
  NumberSkinVertices();
  bool built = false;
  std::vector<CvMFace*> front;
  for (const cvbodyfinal::SkinFrame& s : skins) {
    CvMMeshObj* mesh = s.mesh;
    const CvMatrix& toBone = s.toBone;
    const CvMatrix& toSkin = s.toSkin;
    // Hair faces turned to the viewer and lying in front of the plane.
    front.clear();
    for (CvMFace* f : *mesh->GetFaceList()) {
      if (!IsHairFace(f) || Dot(FaceNormalIn(f, toBone), n) >= 0.0) continue;
      CvMVertex* q[3];
      f->GetCorners(q);
      const CvVec3 centre =
          Scale(Add(Add(Point(toBone, q[0]->mPos), Point(toBone, q[1]->mPos)), Point(toBone, q[2]->mPos)), 1.0 / 3);
      if (Dot(Sub(centre, c), n) < 0.0) front.push_back(f);
    }
    if (front.empty()) continue;
    std::map<PositionKey, CvMVertex*> existing;
    for (CvMVertex* v : *mesh->GetVertexList()) existing.emplace(KeyOf(Point(toBone, v->mPos)), v);
    mesh->BeginEdit();
    if (CvPending()) return;
    std::unordered_map<CvMVertex*, CvMVertex*> made;
    for (CvMFace* f : front) {
      CvMVertex* q[3];
      f->GetCorners(q);
      CvVec3 at[3];
      bool there = true;
      for (int i = 0; i < 3; ++i) {
        at[i] = mirror(Point(toBone, q[i]->mPos));
        there = there && (made.count(q[i]) == 0 && existing.count(KeyOf(at[i])) != 0);
      }
      if (there) continue;  // built before
      CvMVertex* m[3];
      for (int i = 0; i < 3; ++i) {
        auto it = made.find(q[i]);
        if (it != made.end()) {
          m[i] = it->second;
          continue;
        }
        CvVec3 p = Point(toSkin, at[i]);
        if (q[i]->mFlags & kCvVtxCentre) p.x = q[i]->mPos.x;
        m[i] = mesh->NewVertexAt(p);
        if (m[i] == nullptr) {
          if (!CvPending()) CvOutOfMemory();
          return;
        }
        // The front vertex's skin index: the rebuilt lists give it the
        // same binding.
        m[i]->mFaceU = q[i]->mFaceU;
        m[i]->mFlags |= q[i]->mFlags & kCvVtxCentre;
        made.emplace(q[i], m[i]);
        built = true;
      }
      // Mirroring turns the winding: corners 0, 2, 1.
      if (!CvMFace::CanMakeFace(m[0], m[2], m[1])) continue;
      CvMFace* back = mesh->NewFaceFromVertices(m[0], m[2], m[1], f->mShader);
      if (back == nullptr) {
        if (!CvPending()) CvOutOfMemory();
        return;
      }
      if (const CvMCornerUV* uv = f->mCornerUV) {
        const double corners[6] = {uv->mUV[0][0], uv->mUV[0][1], uv->mUV[2][0],
                                   uv->mUV[2][1], uv->mUV[1][0], uv->mUV[1][1]};
        if (!back->SetCornerUVs(corners)) return;
      }
    }
    for (const auto& [from, to] : made) to->UpdateNormal();
    mesh->InvalidateGeometry();
  }
  if (!built) return;
  BeginEdit();
  if (CvPending()) return;
  RebuildSkinLists();
  if (CvPending()) return;
  NumberSkinVertices();
}
