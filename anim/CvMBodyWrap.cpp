// Wrapping one coloured layer of a bound body onto another, and fitting the
// region of a red bone to the feature points with two piecewise-linear
// stretches (across the bone and along it).
//
// A wrapped vertex travels from its foot point on the bones' centreline
// through its rest position until it meets a face of the other layer, and
// stops a little outside it. Everything is measured in the bone frame (the
// bone object's own space); the per-vertex transforms carry bone-frame points
// into the vertex's mesh.
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "anim/CvAnimServices.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMVecOps.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Add;
using cvm::Dot;
using cvm::Mid;
using cvm::Scale;
using cvm::Sub;

using cvfeature::Inverse;
using cvfeature::Point;

using cvwalk::FreshMark;

namespace {

// One matching line out of the three is enough, so a face that merely borders on the colour counts
// as part of that layer.
bool FaceHasLineOfColour(const CvMFace* face, int colourClass) {
  CvMLine* lines[3];
  face->GetLines(lines);
  for (CvMLine* l : lines) {
    if (IsLineOfColour(l, colourClass)) return true;
  }
  return false;
}

// The first influence's bone record of the vertex when it is a red bone.
CvMBoneRecord* RedFirstBone(const CvMBoneObj* bones, const CvMVertex* v) {
  // Only influence 0 is looked at; a vertex whose second influence is red does not qualify. The
  // pointer returned points into the record list itself, so it holds only while that list is
  // neither grown nor replaced.
  const CvMSkinBinding* b = bones->GetSkinBinding(v);
  if (b == nullptr || b->mLive.mCount <= 0) return nullptr;
  const int bone = b->mLive.mBone[0];
  CvArray<CvMBoneRecord>* records = bones->GetBones();
  if (records == nullptr || bone < 0 || bone >= records->mCount) return nullptr;
  CvMBoneRecord* r = &records->mItems[bone];
  return IsLineOfColour(r->mLine, 1) ? r : nullptr;
}

// The working lists of one bone during a wrap.
struct WrapLists {
  // Two pairs of parallel lists: vertices with transforms, and faces with triangles. Entries of a
  // pair must be added together so that equal indices stay matched.
  CvArray<CvMVertex*> vertices{5};
  CvArray<CvMatrix> transforms{5};
  CvArray<CvMFace*> faces{5};
  CvArray<CvMWrapTriangle> triangles{5};
};

}  // namespace

// ---------------------------------------------------------------------------
// Wrapping

bool CvMBoneObj::RayHitsTriangle(const CvMWrapTriangle& t, const CvVec3& r, const CvVec3& f, double x, CvVec3* out) {
  // The ray is written as f + h * d, so h is 0 at the foot point and 1 at the rest position. The
  // length of the normal cancels out of h, being in both numerator and denominator.
  const CvVec3 d = Sub(r, f);
  const double denominator = Dot(t.mNormal, d);
  // Zero means the ray runs parallel to the face, or that rest position and foot point coincide;
  // either way there is no h to compute.
  if (denominator == 0.0) return false;
  const double h = Dot(t.mNormal, Sub(t.mCorner[0], f)) / denominator;
  // Hits are taken from halfway out to 1.6 times the rest distance. With the rest position 10 from
  // the foot, a face between 5 and 16 from it can be met.
  if (h < 0.5 || h > 1.6) return false;
  const double distance = std::sqrt(Dot(d, d));
  // A face inside the rest position counts only if it lies no deeper than x. With distance 10 and
  // x 0.6, h = 0.95 is 0.5 deep and passes, while h = 0.9 is 1.0 deep and is refused. Beyond the
  // rest position the right side is negative, so any x from 0 up passes.
  if (x < distance * (1.0 - h)) return false;
  const CvVec3 q = Add(f, Scale(d, h));
  double u = 0.0, v = 0.0;
  CvTriangleParams(t.mCorner, &q, &u, &v);
  if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0) return false;
  *out = distance > 0.0 ? Add(q, Scale(d, x / distance)) : q;
  // The result lies x past the hit on the same ray, measured in bone-frame units: a hit at 9.8
  // from the foot with x 0.6 gives a point at 10.4.
  return true;
}

// Each vertex takes the first triangle in list order that its ray meets, not the nearest one, so
// the order in which faces were filed can decide the result. A vertex that meets none stays where
// it is.
void CvMBoneObj::WrapVerticesOntoTriangles(const CvArray<CvMVertex*>& vertices, const CvArray<CvMatrix>& transforms,
                                           const CvArray<CvMFace*>& faces,
                                           const CvArray<CvMWrapTriangle>& triangles, double x) {
  const int count = faces.mCount < triangles.mCount ? faces.mCount : triangles.mCount;
  for (int i = 0; i < vertices.mCount && i < transforms.mCount; ++i) {
    CvMVertex* v = vertices.mItems[i];
    const CvMSkinBinding* b = GetSkinBinding(v);
    if (b == nullptr) return;
    // The ray is built from the stored rest position, not from where the vertex is now, whereas
    // the triangles hold the corners' present positions.
    const CvVec3 r = GetSkinRestPosition(v);
    CvVec3 foot;
    SkinFootPoint(b, nullptr, &foot);
    for (int j = 0; j < count; ++j) {
      CvVec3 hit;
      if (!RayHitsTriangle(triangles.mItems[j], r, foot, x, &hit)) continue;
      // The undo copies must be taken before the position changes, and a failure there ends the
      // run with this vertex still unmoved.
      v->SaveRingUndoCopies();
      if (CvPending()) return;
      v->SetRingPosition(Point(transforms.mItems[i], hit));
      break;
    }
  }
}

// Vertices of colour a move and faces of colour b are the target. Both are first sorted into lists
// by bone, and only then is anything moved, so a vertex is tested against the faces of its own
// bone and not against the whole body.
void CvMBoneObj::WrapColourOntoColour(CvAnimScene* /*document*/, int a, int b, double x) {
  if (mBones == nullptr || mRest == nullptr) return;
  NumberSkinVertices();
  if (CvPending()) return;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  const int n = mBones->mCount;
  // At least one element is allocated, so that a skeleton without bones does not ask for an empty
  // array.
  std::unique_ptr<WrapLists[]> lists(new (std::nothrow) WrapLists[static_cast<size_t>(n > 0 ? n : 1)]);
  if (lists == nullptr) {
    CvOutOfMemory();
    return;
  }
  auto fail = [] {
    CvOutOfMemory();
    return false;
  };
  // A break leaves only the innermost loop, so this flag is tested again at each level to carry a
  // failure outwards.
  bool ok = true;
  for (const CvMSkinEntry& s : skins) {
    if (!ok) break;
    if (s.mMesh->IsBoneObj()) continue;
    CvMMeshObj* mesh = s.mMesh;
    // The edit is opened on each skin mesh before it is known whether any of its vertices will
    // move.
    mesh->BeginEdit();
    if (CvPending()) return;
    CvMatrix toBone, toMesh;
    // Two directions are needed: face corners are brought into the bone frame now, while toMesh is
    // stored beside each vertex to take its hit point back later.
    SkinToRest(s, &toBone);
    RestToSkin(s, &toMesh);
    for (CvMVertex* v : *mesh->GetVertexList()) {
      // A vertex that also has a line of colour b belongs to the target layer as well, and moving
      // it would drag the target's own faces along.
      if (!HasLineOfColour(v, a) || HasLineOfColour(v, b)) continue;
      const CvMSkinBinding* binding = GetSkinBinding(v);
      if (binding == nullptr || binding->mLive.mCount <= 0) continue;
      // A vertex is filed once, under its first influence. Faces are filed more widely below,
      // under the bones of up to four influences of each corner, so that a face spanning a joint
      // can be found from either side.
      const int bone = binding->mLive.mBone[0];
      if (bone < 0 || bone >= n) continue;
      WrapLists& l = lists[static_cast<size_t>(bone)];
      if (!l.vertices.Add(v) || !l.transforms.Add(toMesh)) {
        ok = fail();
        break;
      }
    }
    for (CvMFace* f : *mesh->GetFaceList()) {
      if (!ok) break;
      if (!FaceHasLineOfColour(f, b)) continue;
      CvMVertex* corners[3];
      f->GetCorners(corners);
      bool made = false, degenerate = false;
      CvMWrapTriangle tri{};
      for (int k = 0; k < 3 && ok; ++k) {
        const CvMSkinBinding* binding = GetSkinBinding(corners[k]);
        if (binding == nullptr) continue;
        const int influences = binding->mLive.mCount > 4 ? 4 : binding->mLive.mCount;
        for (int i = 0; i < influences; ++i) {
          const int j = binding->mLive.mBone[i];
          if (j < 0 || j >= n) continue;
          WrapLists& l = lists[static_cast<size_t>(j)];
          const int fc = l.faces.mCount;
          // Faces are filed one at a time, so if an earlier corner put this face in the bone's
          // list, it is still at the end of it. Corner 0 has no earlier corner and skips the test.
          if (k > 0 && ((fc >= 1 && l.faces.mItems[fc - 1] == f) || (fc >= 2 && l.faces.mItems[fc - 2] == f))) {
            continue;
          }
          // The triangle is worked out once per face, at the first usable influence, and then
          // copied into each list that needs it.
          if (!made) {
            made = true;
            for (int c = 0; c < 3; ++c) tri.mCorner[c] = Point(toBone, corners[c]->mPos);
            tri.mNormal = cvm::Cross(Sub(tri.mCorner[1], tri.mCorner[0]), Sub(tri.mCorner[2], tri.mCorner[0]));
            // This is the squared length of the cross product, so the limit is a length of 1e-8,
            // twice the face's area. Such a face has no dependable normal; it is neither
            // normalised nor filed.
            degenerate = Dot(tri.mNormal, tri.mNormal) <= 1e-16;
            if (!degenerate) CvVec3Normalize(&tri.mNormal);
          }
          if (degenerate) continue;
          if (!l.faces.Add(f) || !l.triangles.Add(tri)) {
            ok = fail();
            break;
          }
        }
      }
    }
  }
  // Running out of memory while filing ends here, before any vertex has been moved.
  if (!ok) return;
  // The triangles are copies made before the first move, so wrapping one bone's vertices cannot
  // shift the target of the next bone.
  for (int j = 0; j < n; ++j) {
    WrapLists& l = lists[static_cast<size_t>(j)];
    WrapVerticesOntoTriangles(l.vertices, l.transforms, l.faces, l.triangles, x);
    if (CvPending()) return;
  }
  for (const CvMSkinEntry& s : skins) {
    if (!s.mMesh->IsBoneObj()) s.mMesh->InvalidateGeometry();
  }
}

void CvMBoneObj::WrapBodyLayers(CvAnimScene* document) {
  // Class 0 matches no line: the first two steps only begin the edits.
  WrapColourOntoColour(document, 1, 0, 0.6);
  if (CvPending()) return;
  WrapColourOntoColour(document, 4, 0, 0.6);
  if (CvPending()) return;
  // Colour 4 vertices that do not touch colour 1 end 0.6 outside the colour 1 faces their rays
  // meet.
  WrapColourOntoColour(document, 4, 1, 0.6);
}

// ---------------------------------------------------------------------------
// Red regions

void CvMBoneObj::CollectRedOutlineVertices(CvAnimScene* /*document*/, CvArray<CvMVertex*>* vertices,
                                           CvArray<CvVec3>* points) {
  cvfeature::ForEachSkinVertex(this, [&](CvMVertex* v, const CvMatrix& toBone) {
    // The visitor returns true for a vertex it passes over as well; false is kept for the case
    // where memory runs out.
    if ((v->mFlags & kCvVtxHidden) != 0 || v->Group() != nullptr || !HasLineOfColour(v, 1)) return true;
    if (RedFirstBone(this, v) == nullptr) return true;
    // The point is stored in the bone frame as the vertex stands now. Later moves of the mesh do
    // not change it.
    if (!vertices->Add(v) || !points->Add(Point(toBone, v->mPos))) {
      CvOutOfMemory();
      return false;
    }
    return true;
  });
}

// The vertex and transform lists gather the region from all skin meshes, while winners holds just
// the vertices of the one mesh with the largest share, which is also returned as outMesh.
void CvMBoneObj::CollectMagentaFaceVertices(CvAnimScene* /*document*/, CvArray<CvMVertex*>* vertices,
                                            CvMBoneRecord** record, CvArray<CvMatrix>* transforms,
                                            CvArray<CvMVertex*>* winners, CvMMeshObj** outMesh) {
  *outMesh = nullptr;
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  int best = 0;
  int64_t bestMark = 0;
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh->IsBoneObj()) continue;
    CvMMeshObj* mesh = s.mMesh;
    CvMatrix toMesh;
    RestToSkin(s, &toMesh);
    // Two separate stamps: the first marks corners of matching faces, the second marks those that
    // also pass the bone test. Stamping makes a vertex shared by several faces count once.
    const int64_t b = FreshMark(mesh);
    const int64_t b2 = FreshMark(mesh);
    for (CvMFace* f : *mesh->GetFaceList()) {
      if (FaceColourKind(f) != 23) continue;
      CvMVertex* corners[3];
      f->GetCorners(corners);
      for (CvMVertex* c : corners) c->mMark = b;
    }
    int count = 0;
    for (CvMVertex* v : *mesh->GetVertexList()) {
      if (v->mMark != b) continue;
      CvMBoneRecord* r = RedFirstBone(this, v);
      if (r == nullptr) continue;
      if (!vertices->Add(v) || !transforms->Add(toMesh)) {
        CvOutOfMemory();
        return;
      }
      // The second stamp lets the last loop pick out the accepted vertices of the best mesh
      // without repeating the tests.
      v->mMark = b2;
      *record = r;
      ++count;
    }
    // A tie keeps the earlier mesh: with counts 40, 12 and 40 the first one stays.
    if (count > best) {
      best = count;
      bestMark = b2;
      *outMesh = mesh;
    }
  }
  if (*outMesh == nullptr) return;
  for (CvMVertex* v : *(*outMesh)->GetVertexList()) {
    if (v->mMark == bestMark && !winners->Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
}

// Breakpoints src[i] are carried to tgt[i], with a straight line between them and a plain shift
// outside. For src {0, 10} and tgt {1, 16}, the middle piece has slope 1.5 and intercept 1, so 4
// goes to 7, while -2 goes to -1 and 12 to 18. The search needs src in ascending order, and x must
// have unit length.
void CvMBoneObj::RemapAlongAxis(const CvVec3& o, const CvVec3& x, const CvArray<double>& src,
                                const CvArray<double>& tgt, const CvArray<CvMVertex*>& vertices,
                                const CvArray<CvMatrix>& transforms) {
  if (src.mCount != tgt.mCount || src.mCount < 2) {
    CvAnimReportInternal("CvMBoneObjBody2", 638);
    return;
  }
  const int n = src.mCount;
  const double* s = src.mItems;
  const double* t = tgt.mItems;
  std::vector<double> slope(static_cast<size_t>(n + 1)), intercept(static_cast<size_t>(n + 1));
  // Pieces 0 and n are the open ends. Slope 1 keeps distances there unchanged, so nothing beyond
  // the outer breakpoints is stretched.
  slope[0] = 1.0;
  intercept[0] = t[0] - s[0];
  slope[static_cast<size_t>(n)] = 1.0;
  intercept[static_cast<size_t>(n)] = t[n - 1] - s[n - 1];
  for (int i = 1; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    // Two breakpoints that nearly coincide would divide by almost zero; that piece becomes a shift
    // instead.
    if (std::fabs(s[i - 1] - s[i]) < 1e-8) {
      slope[k] = 1.0;
      intercept[k] = t[i - 1] - s[i - 1];
    } else {
      slope[k] = (t[i] - t[i - 1]) / (s[i] - s[i - 1]);
      intercept[k] = t[i - 1] - slope[k] * s[i - 1];
    }
  }
  for (int k = 0; k < vertices.mCount && k < transforms.mCount; ++k) {
    CvMVertex* v = vertices.mItems[k];
    const CvMatrix& toMesh = transforms.mItems[k];
    CvVec3 p = Point(Inverse(toMesh), v->mPos);
    const double d = Dot(Sub(p, o), x);
    // The piece is the first one whose upper breakpoint lies above d. A d equal to a breakpoint
    // falls into the piece after it.
    int i = 0;
    while (i < n && !(d < s[i])) ++i;
    const size_t piece = static_cast<size_t>(i);
    const double moved = slope[piece] * d + intercept[piece];
    // Only the component along x changes; the offset of the vertex across the axis is kept.
    p = Add(p, Scale(x, moved - d));
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->SetPosition(Point(toMesh, p));
  }
}

void CvMBoneObj::FitRegionToFeatures(CvAnimScene* document, const CvMBoneRecord& record,
                                     const CvArray<CvMVertex*>& vertices, const CvArray<CvMatrix>& transforms,
                                     const CvArray<CvVec3>& points) {
  // Without the red outline the region has no measured extent: its
  // breakpoints would be infinite and carry the vertices away. Nothing to fit.
  if (points.mCount == 0) return;
  CvVec3 s, u, v;
  BoneAxisFrame(record, &s, &u, &v);
  // AxisCoordinates returns both coordinates at once: the first belongs to axis v, the second to
  // axis u. The two RemapAlongAxis calls below rely on this pairing.
  auto across = [&](const CvVec3& q) {
    double a = 0.0, b = 0.0;
    AxisCoordinates(s, u, v, q, &a, &b);
    return a;
  };
  auto along = [&](const CvVec3& q) {
    double a = 0.0, b = 0.0;
    AxisCoordinates(s, u, v, q, &a, &b);
    return b;
  };
  // The centres of the face parts of kinds 4 to 7 (index 0 is kind 4).
  CvVec3 c[4], f[4];
  // All four features and their groups are needed. Any one missing returns here, before the first
  // remap, so the region is never fitted halfway.
  for (int i = 0; i < 4; ++i) {
    const int kind = 4 + i;
    if (!FeatureOfKind(kind, &f[i])) return;
    CvMGroup* group = nullptr;
    CvMMeshObj* mesh = nullptr;
    CvMatrix t;
    CvMatrixIdentity(&t);
    FindFeatureGroup(kind, document, &group, &mesh, &t);
    if (CvPending()) return;
    if (group == nullptr || mesh == nullptr) return;
    CvArray<CvMVertex*> members(16);
    mesh->CollectGroupTreeElements(group, nullptr, nullptr, &members);
    if (CvPending()) return;
    BoundsCentre(members, Inverse(t), 1, &c[i]);
  }
  const CvVec3& c4 = c[0];
  const CvVec3& c5 = c[1];
  const CvVec3& c6 = c[2];
  const CvVec3& c7 = c[3];
  const CvVec3& f4 = f[0];
  const CvVec3& f5 = f[1];
  const CvVec3& f6 = f[2];
  const CvVec3& f7 = f[3];
  // A missing second mouth corner stands at the first one.
  CvVec3 f8 = f7;
  FeatureOfKind(kFkLeftMouth, &f8);
  double minAlong = 0.0, maxAlong = 0.0, wL = 0.0, wR = 0.0;
  OutlineExtentAlongBone(record, points, &minAlong, &maxAlong, &wL, &wR);
  // Missing outline landmarks keep the measured extent.
  CvVec3 p;
  // A fallback makes the target equal to the source at that end, so the outer piece beyond it gets
  // a shift of 0.
  const double acrossRight = FeatureOfKind(3, &p) ? across(p) : wL;
  const double acrossLeft = FeatureOfKind(2, &p) ? across(p) : wR;
  const double alongTop = FeatureOfKind(kFkHeadTop, &p) ? along(p) : minAlong;
  const double alongChin = FeatureOfKind(kFkChin, &p) ? along(p) : maxAlong;
  const CvVec3 mouth = Mid(f7, f8);
  CvArray<double> src(5), tgt(5);
  auto fill = [](CvArray<double>& list, std::initializer_list<double> values) {
    // Resetting the count lets the same two lists serve both stretches.
    list.mCount = 0;
    for (double value : values) {
      if (!list.Add(value)) {
        CvOutOfMemory();
        return false;
      }
    }
    return true;
  };
  // Entries pair up by position, so the two lists must keep the same order. Across the bone kinds
  // 6 and 7 share one breakpoint at their midpoint, while along the bone kinds 4 and 5 do. If wL
  // -8 and across(c5) -3 go to -10 and -2, the slope between them is 1.6 and a vertex at -5 moves
  // to -5.2.
  if (!fill(src, {wL, across(c5), across(Mid(c6, c7)), across(c4), wR}) ||
      !fill(tgt, {acrossRight, across(f5), across(Mid(f6, mouth)), across(f4), acrossLeft})) {
    return;
  }
  RemapAlongAxis(s, v, src, tgt, vertices, transforms);
  if (CvPending()) return;
  if (!fill(src, {minAlong, along(Mid(c4, c5)), along(c6), along(c7), maxAlong}) ||
      !fill(tgt, {alongTop, along(Mid(f4, f5)), along(f6), along(mouth), alongChin})) {
    return;
  }
  // This second stretch starts from the positions left by the first, so the two moves add up. Its
  // breakpoints still come from centres measured before either stretch.
  RemapAlongAxis(s, u, src, tgt, vertices, transforms);
}

void CvMBoneObj::FitRedRegion(CvAnimScene* document) {
  if (mBones == nullptr || mRest == nullptr) return;
  NumberSkinVertices();
  if (CvPending()) return;
  CvArray<CvMVertex*> outline(64);
  CvArray<CvVec3> points(64);
  CollectRedOutlineVertices(document, &outline, &points);
  if (CvPending()) return;
  CvArray<CvMVertex*> region(64), winners(64);
  CvArray<CvMatrix> transforms(64);
  CvMBoneRecord* record = nullptr;
  CvMMeshObj* mesh = nullptr;
  CollectMagentaFaceVertices(document, &region, &record, &transforms, &winners, &mesh);
  if (CvPending()) return;
  // No magenta region on a red bone: nothing to fit.
  if (mesh == nullptr || record == nullptr) return;
  // PrepareSkin may grow the record list, which can move its storage, or shorten it. The index
  // outlives that where the pointer would not, and is range-checked again before use.
  const int recordIndex = static_cast<int>(record - mBones->mItems);
  CvArray<CvMSkinEntry> skins(8);
  if (!CollectSkins(skins)) return;
  CvMatrix toMesh;
  CvMatrixIdentity(&toMesh);
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh == mesh) RestToSkin(s, &toMesh);
  }
  // The neighbours first follow the part of the region's offset that the
  // red bone's stretch made; the present shape then becomes the rest shape.
  SpreadDisplacement(document, mesh, nullptr, toMesh, &winners, 2);
  if (CvPending()) return;
  // Passing false keeps the radii of the existing bones; only records added by this call get a
  // computed one.
  PrepareSkin(false);
  if (CvPending()) return;
  if (recordIndex < 0 || recordIndex >= mBones->mCount) return;
  FitRegionToFeatures(document, mBones->mItems[recordIndex], region, transforms, points);
  if (CvPending()) return;
  // The second spread carries the offset made by the fit from the region's vertices to their
  // neighbours, and so has to come after it.
  SpreadDisplacement(document, mesh, nullptr, toMesh, &winners, 1);
}
