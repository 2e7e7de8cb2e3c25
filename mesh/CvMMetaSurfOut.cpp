// CvMMetaSurf output: the write-back of the surface into its mesh, the
// drawing of the surface faces (plain, textured, manga tones, the sorted
// transparent pass), the contour slices and the manga outlines.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvObjectView.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "mesh/CvMManga.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

using cvm::Cross;
using cvm::Dot;
using cvm::Sub;

namespace {

// Equals 1/255, so a colour byte of 255 becomes 1.0 and 128 about 0.502.
constexpr double kByteColour = 0.00392156862745098;

bool IsSymmPref() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mIsSymm != 0; }

// A zero vector has no direction, so the caller names what to return instead. This keeps the
// square root and the division away from zero for degenerate faces.
inline CvVec3 Unit(const CvVec3& a, const CvVec3& fallback) {
  const double l2 = Dot(a, a);
  if (l2 <= 0.0) return fallback;
  const double inv = 1.0 / std::sqrt(l2);
  return {a.x * inv, a.y * inv, a.z * inv};
}
inline void ToFloats(const CvVec3& v, float out[3]) {
  out[0] = static_cast<float>(v.x);
  out[1] = static_cast<float>(v.y);
  out[2] = static_cast<float>(v.z);
}

// The normal of the face between `j` and the next edge around `w`, at `w`.
CvVec3 SurfWedgeNormal(const CvMSurfItem* w, const CvMSurfEdge* j, const CvMSurfEdge* jn) {
  // The cross product is left at its full length, so a sum of wedges weighs each one by the area
  // of its triangle. With w at the origin, jn ending at (1,0,0) and j at (0,1,0), the result is
  // (0,0,1).
  return Cross(Sub(jn->OtherEnd(w)->mPos, w->mPos), Sub(j->OtherEnd(w)->mPos, w->mPos));
}

// Smoothing of normals ends at a sharp edge and at an edge on the centre plane, where the surface
// does not simply go on to a neighbouring face.
inline bool StopsWalk(const CvMSurfEdge* e) { return e->mSharpness > 0.0 || e->mCentreKind != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Corner normals

CvVec3 CvMSurfItem::CornerNormal(const CvMSurfEdge* out, const CvMSurfEdge* in) const {
  const CvVec3 up{0.0, 0.0, 1.0};
  // A sharp vertex shares no normal between its faces: each corner takes the normal of its own
  // triangle.
  if (mSharpness > 0.0) return Unit(SurfWedgeNormal(this, in, out), up);
  // The sum starts with the corner's own triangle, between `in` and `out`. The walks below add the
  // neighbours that can be reached without crossing a stopping edge.
  CvVec3 sum = SurfWedgeNormal(this, in, out);
  int triangles = 1;
  bool forwardCentre = false, backwardCentre = false;
  bool stopped = false;
  // Forward: across `out`, then the next edges around this vertex.
  const CvMSurfEdge* j = out;
  // The guard bounds the walk in case the edge ring never comes back to `in`.
  for (int guard = 0; guard < 100000; ++guard) {
    if (j == in) break;  // the whole ring
    if (StopsWalk(j)) {
      stopped = true;
      // Sharpness wins over the centre plane: an edge that is both counts as a plain crease here
      // and does not flatten the normal below.
      forwardCentre = j->mCentreKind != 0 && j->mSharpness <= 0.0;
      break;
    }
    const CvMSurfEdge* jn = NextEdge(j);
    const CvVec3 n = SurfWedgeNormal(this, j, jn);
    sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    ++triangles;
    j = jn;
  }
  // A forward walk that came round to `in` has seen the whole ring. One that stopped leaves the
  // triangles on the other side of the corner, so these are gathered by walking backward from
  // `in`.
  if (stopped) {
    const CvMSurfEdge* stop = j;
    j = in;
    for (int guard = 0; guard < 100000; ++guard) {
      if (StopsWalk(j)) {
        backwardCentre = j->mCentreKind != 0 && j->mSharpness <= 0.0;
        break;
      }
      const CvMSurfEdge* jp = PrevEdge(j);
      if (jp == stop) break;
      const CvVec3 n = SurfWedgeNormal(this, jp, j);
      sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      ++triangles;
      j = jp;
    }
  }
  CvVec3 n = Unit(sum, up);
  // On the centre plane the mirrored half would add the same normal with x negated, so x cancels
  // out and is set to zero. A lone triangle between two centre edges is left alone: it lies in the
  // plane, its normal points along x, and zeroing that would leave nothing but the fallback.
  if ((forwardCentre || backwardCentre) && !(triangles == 1 && forwardCentre && backwardCentre)) {
    n.x = 0.0;
    n = Unit(n, up);
  }
  return n;
}

// ---------------------------------------------------------------------------
// Write-back

void CvMMetaSurf::WriteToMesh() {
  CvMMeshObj* mesh = mOwner;
  if (!IsBuilt()) return;
  // The heads are taken before anything is created, because ReplaceOldElements later walks from
  // them to the end of each list. This relies on new elements being linked in ahead of the old
  // heads; any placed behind them would be deleted as well.
  mOldVertexHead = mesh->mVertices->First();
  mOldLineHead = mesh->mLines->First();
  mOldFaceHead = mesh->mFaces->First();
  WriteVertices();
  // The old elements are removed last, so an error raised while writing leaves them undeleted.
  if (CvPending()) return;
  WriteLines();
  if (CvPending()) return;
  WriteFaces();
  if (CvPending()) return;
  ReplaceOldElements();
}

// Runs before WriteLines and WriteFaces, which reach the new mesh vertices through mMeshVertex.
// The order inside matters too: first the vertices are made, then their rings are joined, then
// attributes are copied.
void CvMMetaSurf::WriteVertices() {
  CvMMeshObj* mesh = mOwner;
  CvMSurfLevel& c = mCurrent;
  const bool origins = c.mVertexOrigins != nullptr;
  for (int i = 0; i < c.mVertexCount; ++i) {
    CvMSurfItem& s = c.mVertices[i];
    s.mMeshVertex = nullptr;
    // A surface vertex without an edge gets no mesh vertex. Its null mMeshVertex, cleared just
    // above, is what the later passes test to skip it.
    if (s.mEdge == nullptr) continue;
    CvMVertex* v = mesh->NewVertexAt(s.mPos);
    if (v == nullptr) return;
    s.mMeshVertex = v;
  }
  if (!origins) return;
  // Copies of linked mesh vertices stay linked.
  for (int i = 0; i < c.mVertexCount; ++i) {
    CvMSurfItem& s = c.mVertices[i];
    CvMVertex* origin = c.mVertexOrigins[i].mVertex;
    // A vertex whose ring pointer leads back to itself is linked to nothing, so there is no link
    // to carry over.
    if (s.mMeshVertex == nullptr || origin == nullptr || origin->mRingNext == origin) continue;
    for (CvMVertex* m : CvMRing(origin)) {
      // A ring member's mark is used as the index of its surface vertex, so it must be inside the
      // array before it is looked up.
      if (m == origin || m->mMark < 0 || m->mMark >= c.mVertexCount) continue;
      // Only a surface vertex that really descends from that member counts.
      if (c.mVertexOrigins[m->mMark].mVertex != m) continue;
      // Holds because the origin at index i is `origin`, while the check above found `m`, a
      // different vertex, at its mark.
      CV_ASSERT(m->mMark != i);
      CvMVertex* other = c.mVertices[m->mMark].mMeshVertex;
      // Linked vertices find each other from both sides, so the ring test keeps the second visit
      // from joining a pair that is already joined.
      if (other != nullptr && !s.mMeshVertex->RingContains(other)) s.mMeshVertex->JoinRing(other);
    }
  }
  for (int i = 0; i < c.mVertexCount; ++i) {
    CvMSurfItem& s = c.mVertices[i];
    CvMVertex* v = s.mMeshVertex;
    if (v == nullptr) continue;
    const CvMSurfOrigin& o = c.mVertexOrigins[i];
    if (o.mVertex != nullptr) {
      // The ring joined above must survive the copying of attributes, so the pointer is saved and
      // put back. Otherwise the new vertex could end up with its origin's ring.
      CvMVertex* keepRing = v->mRingNext;
      o.mVertex->CopyAttributesTo(v);
      v->mRingNext = keepRing;
    } else if (o.mLine != nullptr) {
      v->SetGroup(o.mLine->Group());
    } else if (o.mFace != nullptr) {
      v->SetGroup(o.mFace->GetCommonGroup());
    }
    // Bit 1 of a surface vertex marks it as lying on the centre plane, and the mesh vertex has its
    // own flag for that.
    if (s.mFlags & 1) v->mFlags |= kCvVtxCentre;
  }
  // Marks named surface vertices; they are plain marks again from here on.
  for (CvMVertex* v : *mesh->mVertices) {
    if (v->mMark < 0) v->mMark = 0;
  }
}

// Works in passes because each needs the one before it complete: all lines exist, then ends and
// previous links are set, then next links are derived from those.
void CvMMetaSurf::WriteLines() {
  CvMMeshObj* mesh = mOwner;
  CvMSurfLevel& c = mCurrent;
  for (int i = 0; i < c.mEdgeCount; ++i) {
    CvMLine* l = mesh->NewLine();
    if (l == nullptr) return;
    c.mEdges[i].mMeshLine = l;
  }
  for (int i = 0; i < c.mEdgeCount; ++i) {
    CvMSurfEdge& e = c.mEdges[i];
    CvMLine* l = e.mMeshLine;
    l->mV0 = e.mV0->mMeshVertex;
    l->mV1 = e.mV1->mMeshVertex;
    // The mesh turns the other way round a vertex.
    l->mPrevAtV0 = e.mNext0->mMeshLine;
    l->mPrevAtV1 = e.mNext1->mMeshLine;
  }
  for (int i = 0; i < c.mEdgeCount; ++i) {
    // If p comes before l around v, then l comes after p. Which of p's two next links to set
    // depends on which end of p is v, so the ends of all lines must already be in place.
    CvMSurfEdge& e = c.mEdges[i];
    CvMLine* l = e.mMeshLine;
    for (CvMVertex* v : {l->mV0, l->mV1}) {
      CvMLine* p = v == l->mV0 ? l->mPrevAtV0 : l->mPrevAtV1;
      if (p->mV0 == v) {
        p->mNextAtV0 = l;
      } else {
        p->mNextAtV1 = l;
      }
      // Each line is counted once at either end, which gives a vertex the number of lines that
      // meet there.
      ++v->mLineCount;
    }
  }
  for (int i = 0; i < c.mVertexCount; ++i) {
    CvMSurfItem& s = c.mVertices[i];
    // mEdge needs no test here, since WriteVertices makes a mesh vertex only where there is an
    // edge.
    if (s.mMeshVertex != nullptr) s.mMeshVertex->mLine = s.mEdge->mMeshLine;
  }
  const bool origins = c.mEdgeOrigins != nullptr;
  if (!origins) return;
  for (int i = 0; i < c.mEdgeCount; ++i) {
    const CvMSurfOrigin& o = c.mEdgeOrigins[i];
    CvMLine* l = c.mEdges[i].mMeshLine;
    if (o.mLine != nullptr) {
      o.mLine->CopyAttributesTo(l);
      // A cage line flagged as a diagonal still becomes a surface edge when it has a face on one
      // side only (see MakesEdge). The copied flag must go, because the line now bounds a face;
      // WriteFaces flags the diagonals it adds itself.
      l->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
    } else if (o.mFace != nullptr) {
      l->SetGroup(o.mFace->GetCommonGroup());
    }
  }
  // Along a mesh line with linked twins, the vertices that cut it are linked
  // to the ones that cut its twins at the same place.
  std::unordered_map<CvMLine*, std::vector<CvMVertex*>> along;
  for (int i = 0; i < c.mVertexCount; ++i) {
    CvMLine* origin = c.mVertexOrigins[i].mLine;
    CvMVertex* v = c.mVertices[i].mMeshVertex;
    if (origin == nullptr || v == nullptr || !origin->HasLinkedTwin()) continue;
    along[origin].push_back(v);
  }
  CvArray<CvMLine*> twins(8);
  for (auto& [line, vertices] : along) {
    twins.mCount = 0;
    if (!line->CollectLinkedTwins(twins)) {
      CvOutOfMemory();
      return;
    }
    for (CvMLine* t : twins) {
      if (t == line) continue;
      // A twin that no surface vertex was cut from has no entry, and there is nothing to link on
      // it.
      auto it = along.find(t);
      if (it == along.end()) continue;
      for (CvMVertex* v : vertices) {
        // Twins are matched by position, not by order along the line: each vertex takes the
        // nearest one on the twin. Squared distances are enough, as they are only compared with
        // each other.
        CvMVertex* best = nullptr;
        double bestD = 0.0;
        for (CvMVertex* w : it->second) {
          const CvVec3 d = Sub(w->mPos, v->mPos);
          const double d2 = Dot(d, d);
          if (best == nullptr || d2 < bestD) {
            best = w;
            bestD = d2;
          }
        }
        // Both twins are keys of the map, so a pair comes up once from each side; the ring test
        // skips the second time.
        if (best != nullptr && !v->RingContains(best)) v->JoinRing(best);
      }
    }
  }
}

// Triangles are written as one mesh face. Quads are cut along the diagonal from corner 0 to corner
// 2, the same cut that FaceNormals uses for its two normals.
void CvMMetaSurf::WriteFaces() {
  CvMMeshObj* mesh = mOwner;
  CvMSurfLevel& c = mCurrent;
  for (int fi = 0; fi < c.mFaceCount; ++fi) {
    CvMSurfFace& f = c.mFaces[fi];
    CvMSurfItem* pc[4];
    CvMSurfEdge* pe[4];
    const int k = f.Corners(pc, pe);
    // All three are needed: coordinates on the face, a surface built with textures, and a material
    // that has pixels to show.
    const bool textured = f.mTexCoords != nullptr && mTextured != 0 && CvMShaderHasTexturePixels(f.mMaterial);
    if (k == 3) {
      CvMFace* t = mesh->NewFaceFromLines(pe[0]->mMeshLine, pe[1]->mMeshLine, pe[2]->mMeshLine, f.mMaterial);
      if (t == nullptr) return;
      if (textured) {
        const double uv[6] = {f.mTexCoords->mUV[0][0], f.mTexCoords->mUV[0][1], f.mTexCoords->mUV[1][0],
                              f.mTexCoords->mUV[1][1], f.mTexCoords->mUV[2][0], f.mTexCoords->mUV[2][1]};
        if (!t->SetCornerUVs(uv)) {
          CvOutOfMemory();
          return;
        }
      }
      continue;
    }
    CvMLine* l[4];
    for (int i = 0; i < 4; ++i) l[i] = pe[i]->mMeshLine;
    CvMVertex* c0 = pc[0]->mMeshVertex;
    CvMVertex* c2 = pc[2]->mMeshVertex;
    // At c0 between l0 (before) and l3 (after); at c2 between l2 and l1.
    CvMLine* d = mesh->NewLineWithEnds(c0, c2, l[3], l[0], l[2], l[1]);
    if (d == nullptr) return;
    d->mFlags |= kCvLineDiagonal;
    // The diagonal has no cage line to descend from, so it takes its group from the cage face that
    // the surface face came from.
    if (c.mFaceOrigins != nullptr && c.mFaceOrigins[fi].mFace != nullptr) {
      d->SetGroup(c.mFaceOrigins[fi].mFace->GetCommonGroup());
    }
    // The first triangle has corners c0, c1, c2 and the second c2, c3, c0. Both use the diagonal
    // d, which makes them neighbours across it.
    CvMFace* a = mesh->NewFaceFromLines(l[0], l[1], d, f.mMaterial);
    if (a == nullptr) return;
    CvMFace* b = mesh->NewFaceFromLines(d, l[2], l[3], f.mMaterial);
    if (b == nullptr) return;
    if (textured) {
      const auto& t = f.mTexCoords->mUV;
      const double uvA[6] = {t[0][0], t[0][1], t[1][0], t[1][1], t[2][0], t[2][1]};
      // The second face starts at the diagonal's end c2: corners c2, c3, c0.
      const double uvB[6] = {t[2][0], t[2][1], t[3][0], t[3][1], t[0][0], t[0][1]};
      if (!a->SetCornerUVs(uvA) || !b->SetCornerUVs(uvB)) {
        CvOutOfMemory();
        return;
      }
    }
  }
}

// Removes the mesh as it was before the write-back. Undo copies of all old elements are saved
// before the first one is deleted, so the copies still hold the intact links between faces, lines
// and vertices.
void CvMMetaSurf::ReplaceOldElements() {
  std::vector<CvMVertex*> vertices;
  std::vector<CvMLine*> lines;
  std::vector<CvMFace*> faces;
  // The old elements are collected up front, so that the loops below do not depend on list links
  // while elements are being deleted.
  for (CvMVertex* v = mOldVertexHead; v != nullptr; v = v->Next()) vertices.push_back(v);
  for (CvMLine* l = mOldLineHead; l != nullptr; l = l->Next()) lines.push_back(l);
  for (CvMFace* f = mOldFaceHead; f != nullptr; f = f->Next()) faces.push_back(f);
  // An element in either of these states is not saved a second time.
  auto backedUp = [](const CvMElement* e) { return e->mUndoState == kCvMNew || e->mUndoState == kCvMNewDeleted; };
  for (CvMVertex* v : vertices) {
    v->mMark = 0;
    if (!backedUp(v)) v->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (CvMLine* l : lines) {
    l->mMark = 0;
    if (!backedUp(l)) l->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (CvMFace* f : faces) {
    if (!backedUp(f)) f->SaveUndoCopy();
    if (CvPending()) return;
  }
  // Faces go first, then lines, then vertices, so that nothing is deleted while an element built
  // on it is still there.
  for (CvMFace* f : faces) {
    if (!f->IsDeleted()) f->Delete(2);
    if (CvPending()) return;
  }
  for (CvMLine* l : lines) {
    if (l->IsDeleted()) continue;
    // The faces are already deleted, so the line lets go of them before its own deletion. The
    // vertices below drop their lines in the same way.
    l->mFaceA = l->mFaceB = nullptr;
    l->Delete(1);
    if (CvPending()) return;
  }
  for (CvMVertex* v : vertices) {
    if (v->IsDeleted()) continue;
    v->mLineCount = 0;
    v->mLine = nullptr;
    v->Delete();
    if (CvPending()) return;
  }
}

// ---------------------------------------------------------------------------
// Drawing

void DrawSurfaceItem(CvObjectView* view, CvMSurfFace* face, CvMShader* material, CvMShader** current, int type,
                     const CvVec3& eye, CvMShader* base) {
  CvQImp* imp = view->GetRenderer();
  // The type selects the normals. 0 and 1 are smooth, 2 to 5 use the face normal, 4 and 5 also
  // drop the texture, and odd values below 10 reverse the normals. From 10 on the face is drawn in
  // manga tones.
  const bool tone = type >= 10;
  // A face built without its texture block draws untextured.
  const bool textured = view->GetTextureMode() != 0 && material->mTexture.HasPixels() && type != 4 && type != 5 &&
                        !(tone && material->mTexKind != 0) && face->mTexCoords != nullptr;
  // `current` belongs to the caller and lives across faces, so a run of faces with the same
  // material sets it just once.
  if (material != *current) {
    imp->SetMaterial(material, *current, textured, material == base);
    *current = material;
  }
  if (textured) imp->EnableTexture(true);
  CvMSurfItem* pc[4];
  CvMSurfEdge* pe[4];
  const int k = face->Corners(pc, pe);
  CvVec3 n[4];
  if (type == 0 || type == 1 || tone) {
    // Corner i lies between its outgoing edge i and the edge before it; for corner 0 of a quad
    // that is edge 3.
    for (int i = 0; i < k; ++i) n[i] = pc[i]->CornerNormal(pe[i], pe[(i + k - 1) % k]);
    // The loops below copy four entries whatever the face, so the fourth normal of a triangle must
    // hold a value.
    if (k == 3) n[3] = n[0];
  } else {
    // Flat types use the normal of the first triangle for the whole quad, even when the quad is
    // bent.
    const CvVec3 fn{face->mNormal1[0], face->mNormal1[1], face->mNormal1[2]};
    for (CvVec3& v : n) v = fn;
  }
  if (type == 1 || type == 3 || type == 5) {
    for (CvVec3& v : n) v = {-v.x, -v.y, -v.z};
  }
  float tex[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  if (textured) {
    for (int i = 0; i < 4; ++i) {
      tex[i][0] = static_cast<float>(face->mTexCoords->mUV[i][0]);
      tex[i][1] = static_cast<float>(face->mTexCoords->mUV[i][1] + 1.0);
    }
  }
  if (!tone) {
    float p[4][3], fn[4][3];
    for (int i = 0; i < 4; ++i) {
      ToFloats(pc[i]->mPos, p[i]);
      ToFloats(n[i], fn[i]);
    }
    if (k == 3) {
      if (textured) {
        imp->DrawTexturedTriangle(p[0], fn[0], tex[0], p[1], fn[1], tex[1], p[2], fn[2], tex[2]);
      } else {
        imp->DrawTriangle(p[0], fn[0], p[1], fn[1], p[2], fn[2]);
      }
    } else if (textured) {
      imp->DrawTexturedQuad(p[0], fn[0], tex[0], p[1], fn[1], tex[1], p[2], fn[2], tex[2], p[3], fn[3], tex[3]);
    } else {
      imp->DrawQuad(p[0], fn[0], p[1], fn[1], p[2], fn[2], p[3], fn[3]);
    }
    return;
  }
  // Manga tones: normals turned toward the eye.
  const CvVec3 faceNormal{face->mNormal1[0], face->mNormal1[1], face->mNormal1[2]};
  // A negative product means the eye is behind the face. The normals are then reversed, which is
  // why tone types skip the reversal by odd type above.
  if (Dot(Sub(eye, pc[0]->mPos), faceNormal) < 0.0) {
    for (CvVec3& v : n) v = {-v.x, -v.y, -v.z};
  }
  double points[12], normals[12];
  for (int i = 0; i < 4; ++i) {
    points[3 * i] = pc[i]->mPos.x;
    points[3 * i + 1] = pc[i]->mPos.y;
    points[3 * i + 2] = pc[i]->mPos.z;
    normals[3 * i] = n[i].x;
    normals[3 * i + 1] = n[i].y;
    normals[3 * i + 2] = n[i].z;
  }
  DrawToneFace(view, k, points, normals, textured, &tex[0][0], material, nullptr);
}

// Opaque faces are drawn at once, grouped by shader to keep material changes few; transparent ones
// are handed to the view's queue. With `unlit` set the faces are drawn as manga tones with
// lighting off.
void CvMMetaSurf::Draw(CvObjectView* view, const CvDrawContext& context, bool unlit) {
  const int mode = view->GetDisplayMode();
  if (mode == 0 || mCurrent.mFaceCount == 0) return;
  CvQImp* imp = view->GetRenderer();
  const bool symm = IsSymmPref();
  const bool smooth = !unlit && (mode == 2 || mode == 3 || (mode == 6 && view->mMangaToneStyle != 5));
  imp->SetShadeModel(smooth ? 1 : 0);
  imp->SetRenderMode(0);
  view->ApplyCullMode(symm);
  int type;
  if (!unlit) {
    // The normals are reversed when just one of the two mirrorings holds. When both do they cancel
    // out: a mirrored view with the symmetry preference on gives type 0.
    type = view->IsMirrored() != symm ? 1 : 0;
  } else {
    imp->LightingOff();
    type = 10 + (symm ? 1 : 0);
  }
  CvMShader* override = view->OverrideMaterial();
  CvMShader* current = nullptr;
  for (CvMShader* shader = mOwner->mShaders->First(); shader != nullptr && !CvFailed(); shader = shader->Next()) {
    CvMShader* material = override != nullptr ? override : shader;
    const bool transparent = material->mOpacity < 1.0;
    for (int i = 0; i < mCurrent.mFaceCount; ++i) {
      CvMSurfFace* f = &mCurrent.mFaces[i];
      // Matching uses the face's own shader even when an override material is drawn, so each face
      // still comes up in one pass only.
      if (f->mMaterial != shader) continue;
      if (transparent) {
        view->QueueTransparentSurfaceFace(mOwner, f);
      } else {
        DrawSurfaceItem(view, f, material, &current, type, context.mEye, shader);
      }
      if (CvFailed()) break;
    }
  }
  // Texturing, lighting and culling are set back here, after the loops, so a failure that ends
  // them early also passes through.
  imp->EnableTexture(false);
  if (unlit) imp->LightingOn();
  imp->SetCullMode(0);
}

void CvMMetaSurf::DrawWithContours(CvObjectView* view, const CvDrawContext& context) {
  Draw(view, context, false);
  if (!CvFailed() && view->IsContourShown()) DrawContours(view, context);
}

void CvMMetaSurf::DrawContours(CvObjectView* view, const CvDrawContext& context) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const CvVec3 c = view->GetContourColour();
  const float colour[4] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), 1.0f};
  imp->SetColorV(colour);
  const CvVec3 zero{0.0, 0.0, 0.0};
  // Each face is sliced as the triangles (0, 1, 2) and (0, 2, 3).
  for (int i = 0; i < mCurrent.mFaceCount && !CvFailed(); ++i) {
    CvMSurfItem* pc[4];
    CvMSurfEdge* pe[4];
    mCurrent.mFaces[i].Corners(pc, pe);
    const CvVec3 t1[3] = {pc[0]->mPos, pc[1]->mPos, pc[2]->mPos};
    CvDrawTriangleSlices(view, context, 0.0, zero, t1);
    const CvVec3 t2[3] = {pc[0]->mPos, pc[2]->mPos, pc[3]->mPos};
    CvDrawTriangleSlices(view, context, 0.0, zero, t2);
  }
}

namespace {

void DrawQueuedSurface(CvObjectView* view, CvMSurfFace* face, CvMShader** current, bool mirrored, const CvVec3& eye,
                       bool manga) {
  CvQImp* imp = view->GetRenderer();
  const int mode = view->GetDisplayMode();
  view->ApplyCullMode(mirrored);
  CvMShader* override = view->OverrideMaterial();
  CvMShader* material = override != nullptr ? override : face->mMaterial;
  if (material == nullptr) return;
  // The same rule as in Draw, written as an exclusive or: two mirrorings cancel out.
  const int flip = (mirrored ? 1 : 0) ^ (view->IsMirrored() ? 1 : 0);
  if (manga) {
    imp->LightingOff();
    DrawSurfaceItem(view, face, material, current, 10 + flip, eye, face->mMaterial);
    imp->LightingOn();
    return;
  }
  // Modes 2, 3 and 6 give smooth normals, 4 and 5 flat ones, and the rest flat without texture. A
  // mirrored face in mode 4, in a view that is not mirrored, gets 2 + 1 = 3.
  const int base = (mode == 2 || mode == 3 || mode == 6) ? 0 : (mode == 4 || mode == 5) ? 2 : 4;
  DrawSurfaceItem(view, face, material, current, base + flip, eye, face->mMaterial);
}

}  // namespace

// Picks tones or lit drawing from the view's mode and tone style, whereas DrawSurfaceOfObject
// draws tones in every case.
void DrawObjectSurface(CvObjectView* view, CvMSurfFace* face, CvMShader** current, bool mirrored, const CvVec3& eye) {
  const bool manga = view->GetDisplayMode() == 6 && view->mMangaToneStyle != 1;
  DrawQueuedSurface(view, face, current, mirrored, eye, manga);
}

void DrawSurfaceOfObject(CvObjectView* view, CvMSurfFace* face, CvMShader** current, bool mirrored,
                         const CvVec3& eye) {
  DrawQueuedSurface(view, face, current, mirrored, eye, true);
}

// ---------------------------------------------------------------------------
// Manga outlines of the surface

void CvMMetaSurf::DrawLines(CvObjectView* view, const CvVec3& eye, const CvVec3& target) {
  // Classifies the faces against the view, computes a stroke for each edge to be outlined, joins
  // strokes where they meet at a vertex and draws them last. Joining has to come before drawing,
  // since both work on the same stroke records.
  CvQImp* imp = view->GetRenderer();
  BeginOutlinePass(imp);
  const CvMatrix m = OutlineScreenMatrix(view, mOwner);

  CvMSurfLevel& c = mCurrent;
  const bool ortho = view->GetProjectionKind() == kCvProjOrthographic;
  const CvVec3 viewDir = Unit(Sub(target, eye), CvVec3{0.0, 0.0, 1.0});
  for (int i = 0; i < c.mFaceCount; ++i) {
    CvMSurfFace& f = c.mFaces[i];
    CvMSurfItem* pc[4];
    CvMSurfEdge* pe[4];
    f.Corners(pc, pe);
    // In an orthographic view one direction serves all faces; otherwise it is taken from the
    // face's first corner to the eye.
    const CvVec3 d = ortho ? viewDir : Sub(eye, pc[0]->mPos);
    const CvVec3 n1{f.mNormal1[0], f.mNormal1[1], f.mNormal1[2]};
    const CvVec3 n2{f.mNormal2[0], f.mNormal2[1], f.mNormal2[2]};
    const double d1 = Dot(n1, d);
    const double d2 = Dot(n2, d);
    // Bit 1 says which side of its edge the face lies on, and walking the corners needs it, so it
    // is kept. Bits 2 and 4 hold the facing of the two triangles, and bit 8 marks a face seen
    // nearly edge-on.
    uint16_t flags = static_cast<uint16_t>(f.mFlags & 1);
    if (d1 >= 0.0) flags |= 2;
    if (d2 >= 0.0) flags |= 4;
    if (std::fabs(d1) < 0.01) flags |= 8;
    f.mFlags = flags;
  }
  // Clears the mark of the previous drawing, which says that an outlined edge ends at the vertex.
  // The centre-plane bit stays.
  for (int i = 0; i < c.mVertexCount; ++i) c.mVertices[i].mFlags &= static_cast<uint16_t>(~2u);

  std::vector<uint8_t> has(static_cast<size_t>(c.mEdgeCount), 0);
  std::vector<CvOutlineStroke> strokes(static_cast<size_t>(c.mEdgeCount));
  const int style = mOwner->GetMangaOutline() != 0 ? mOwner->GetMangaOutline() : view->mMangaOutlineStyle;
  auto creaseStyle = [](const CvMSurfEdge& e) { return e.mDisplayKind == 1 || e.mDisplayKind == 3; };
  for (int i = 0; i < c.mEdgeCount; ++i) {
    CvMSurfEdge& e = c.mEdges[i];
    if (e.mDisplayKind == 2 || e.mWidth == 0) continue;
    const CvMSurfFace* a = e.mFaceA;
    const CvMSurfFace* b = e.mFaceB;
    bool outline = false;
    bool silhouette = false;
    if (a == nullptr || b == nullptr) {
      // An edge with a face on one side only is the rim of the surface and is outlined from every
      // direction.
      outline = true;
    } else if (((a->mFlags ^ b->mFlags) & 2) != 0) {
      // One face is turned toward the view and the other away, so the edge lies on the silhouette.
      outline = silhouette = true;
    } else if ((((a->mFlags >> 1) ^ (a->mFlags >> 2)) & 1) != 0 || (((b->mFlags >> 1) ^ (b->mFlags >> 2)) & 1) != 0) {
      // The two triangles of a bent quad face different ways, so the silhouette runs through the
      // quad. Its edges are outlined instead, as the diagonal is not an edge of the surface. Flags
      // 2 without 4 give 1 ^ 0 = 1.
      outline = silhouette = true;
    } else if (e.mDisplayKind != 0) {
      outline = true;
    }
    if (!outline) continue;
    const bool edgeOn = (a != nullptr && (a->mFlags & 8) != 0) || (b != nullptr && (b->mFlags & 8) != 0);
    const bool half = ((!silhouette && e.mDisplayKind == 1) || e.mDisplayKind == 3) && !edgeOn;
    const double width = view->UsesUniformLineWidth() ? view->GetUniformLineWidth() : e.mWidth;
    CvOutlineStroke record;
    // An edge that yields no stroke keeps has[i] at 0 and does not mark its vertices, so neither
    // the joins nor the drawing touch it.
    if (!ComputeOutlineStroke(view, eye, e.mV0->mPos, e.mV1->mPos, width, m, half, &record, style)) continue;
    strokes[static_cast<size_t>(i)] = record;
    has[static_cast<size_t>(i)] = 1;
    e.mV0->mFlags |= 2;
    e.mV1->mFlags |= 2;
  }
  auto colourOf = [view](const CvMSurfEdge& e, double out[3]) {
    if (view->UsesUniformLineColour()) {
      const uint32_t ref = view->GetUniformLineColour();
      // Red is in the lowest byte: 0x0000ff gives 1, 0, 0.
      out[0] = (ref & 0xff) * kByteColour;
      out[1] = ((ref >> 8) & 0xff) * kByteColour;
      out[2] = ((ref >> 16) & 0xff) * kByteColour;
    } else {
      for (int k = 0; k < 3; ++k) out[k] = e.mColour[k] * kByteColour;
    }
  };
  auto cross2 = [](const CvVec3& a, const CvVec3& b) { return a.x * b.y - a.y * b.x; };
  // Joins at vertices where outlined edges meet: the two outermost kept.
  for (int vi = 0; vi < c.mVertexCount; ++vi) {
    CvMSurfItem& v = c.mVertices[vi];
    if ((v.mFlags & 2) == 0 || v.mEdge == nullptr) continue;
    CvOutlineJointEnd ends[2];
    const CvMSurfEdge* kept[2] = {nullptr, nullptr};
    int found = 0;
    bool abandoned = false;
    const CvMSurfEdge* e = v.mEdge;
    for (int guard = 0; guard < 100000 && !abandoned; ++guard) {
      const int k = EdgeIndex(e);
      if (has[static_cast<size_t>(k)]) {
        CvOutlineStroke& s = strokes[static_cast<size_t>(k)];
        // A stroke holds four items per end: two side points, a direction and its screen
        // direction. Items 0 to 3 belong to mV0 and 4 to 7 to mV1.
        const int base = &v == e->mV0 ? 0 : 4;
        CvOutlineJointEnd end;
        // The sides are pointers into the stroke itself, so what the join changes there reaches
        // the drawing loop below. The strokes vector must not be resized while they are in use.
        end.mSide[0] = &s.mItems[base];
        end.mSide[1] = &s.mItems[base + 1];
        end.mDirection = s.mItems[base + 2];
        end.mScreenDir = s.mItems[base + 3];
        if (found < 2) {
          ends[found] = end;
          kept[found] = e;
          ++found;
        } else {
          // Puts the pair in order, with ends[1] clockwise of ends[0], so that the signs below
          // tell where a further edge lies.
          if (cross2(ends[0].mScreenDir, ends[1].mScreenDir) > 0) {
            std::swap(ends[0], ends[1]);
            std::swap(kept[0], kept[1]);
          }
          const double o = cross2(ends[0].mScreenDir, end.mScreenDir);
          const double p = cross2(ends[1].mScreenDir, end.mScreenDir);
          // With ends at (0,1) and (1,0), an edge toward (-1,1) gives o = 1 and p = 1. It lies
          // outside ends[0] and replaces it.
          if (o > 0 && p > 0) {
            ends[0] = end;
            kept[0] = e;
          } else if (o > 0) {
            // The edge lies beyond both ends at once, as (-1,-1) does for (0,1) and (1,0). The
            // edges then spread over more than half a turn, no pair is outermost, and the vertex
            // gets no join.
            abandoned = true;
          } else if (p <= 0) {
            // The edge lies outside ends[1] and replaces it. In the case left over, such as (1,1),
            // it falls between the two and is ignored.
            ends[1] = end;
            kept[1] = e;
          }
        }
      }
      e = v.NextEdge(e);
      if (e == v.mEdge) break;
    }
    // A single stroke has nothing to be joined to.
    if (abandoned || found < 2) continue;
    double colour[3];
    colourOf(*kept[0], colour);
    JoinOutlineStrokes(view, colour, 2, ends, view->mMangaOutlineStyle);
  }
  for (int i = 0; i < c.mEdgeCount; ++i) {
    if (!has[static_cast<size_t>(i)]) continue;
    const CvMSurfEdge& e = c.mEdges[i];
    double colour[3];
    colourOf(e, colour);
    const CvOutlineStroke& s = strokes[static_cast<size_t>(i)];
    DrawOutlineStroke(view, colour, creaseStyle(e), s.mItems[0], s.mItems[1], s.mItems[4], s.mItems[5], viewDir);
  }
  EndOutlinePass(imp);
}

// ---------------------------------------------------------------------------
// The mesh drawing's surface entries

namespace {

// Without preferences the surface is divided two levels deep.
int SurfaceLevels() { return gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mSurfDivNum : 2; }

// The cache is built when it is empty and brought up to date when the mesh
// changed since (a drag updates only what moved), with texture coordinates
// when the view shows textures. A cache without them is built again for a
// view that shows textures; one with them serves every view (the draw
// leaves them out where the view shows none), so views of two modes never
// rebuild it in turn.
CvMMetaSurf* ReadySurface(CvMMeshObj* mesh, const CvObjectView* view) {
  CvMMetaSurf* surface = mesh->mMetaSurf;
  if (surface == nullptr) return nullptr;
  const bool textured = view->GetTextureMode() != 0 || (surface->IsBuilt() && surface->Textured());
  if (!surface->IsBuilt() || textured != surface->Textured()) {
    surface->Build(SurfaceLevels(), surface->mAllSmooth != 0, textured);
    mesh->mDisplayDirty = false;
  } else if (mesh->mDisplayDirty) {
    surface->Update(SurfaceLevels(), surface->mAllSmooth != 0, textured);
    mesh->mDisplayDirty = false;
  }
  // The surface may still be unbuilt after the attempt above, so callers get null and draw
  // nothing.
  return surface->IsBuilt() ? surface : nullptr;
}

}  // namespace

// Tones are drawn unlit. Contour slices come only with the lit drawing outside mode 6, and then
// only if the view shows them.
void CvMDrawSurfaceFaces(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context, bool tones) {
  CvMMetaSurf* surface = ReadySurface(mesh, view);
  if (surface == nullptr) return;
  if (tones) {
    surface->Draw(view, context, true);
  } else if (view->GetDisplayMode() == 6) {
    surface->Draw(view, context, false);
  } else {
    surface->DrawWithContours(view, context);
  }
}

void CvMDrawSurfaceLines(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context) {
  CvMMetaSurf* surface = ReadySurface(mesh, view);
  if (surface != nullptr) surface->DrawLines(view, context.mEye, context.mTarget);
}

void CvMDrawSurfaceContours(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context) {
  CvMMetaSurf* surface = ReadySurface(mesh, view);
  if (surface != nullptr) surface->DrawContours(view, context);
}

