// Steps both LightWave writers take: the scene made plain for the export and
// put back afterwards, the point numbering shared by linked copies, the
// polygon walk over triangles and quads, and the double-sided question.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvMFace.h"
#include "core/CvMUtils.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileSteps.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace cvlwo {

// Runs `write(meshes)` inside a temporary edit of the scene: a symmetric
// scene made standard, the meshes of the shown layers collected and
// subdivision surfaces converted at the export level. Afterwards, also when
// writing failed, the surfaces are restored and the edit is taken back.
// Every failure leaves as a CvFileError.
template <class Write>
void WithPlainScene(CvMDocObj* document, Write write) {
  cvfilesteps::WriteInsideEdit(document, [&] {
    try {
      CvArray<CvMObject*> collected(16);
      cvfilesteps::CollectExportMeshes(document, collected);
      std::vector<CvMMeshObj*> meshes;
      cvfilesteps::SurfaceExport surfaces;
      for (CvMObject* object : collected) {
        CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
        surfaces.Convert(mesh);
        meshes.push_back(mesh);
      }
      write(meshes);
      surfaces.RestoreAll();
      cvfilesteps::ThrowIfFailed();
    } catch (const std::bad_alloc&) {
      cvfilesteps::Fail();
    }
  });
}

// Numbers the points of all meshes from 0 in collection order: every vertex
// gets its point number plus one in mMark, linked copies of one ring share
// one number. The positions, moved by each mesh's world matrix and then the
// uniform scale, are appended to `points` when it is given. Answers the
// number of points.
inline int64_t NumberPoints(CvMDocObj* document, const std::vector<CvMMeshObj*>& meshes, double scale,
                            std::vector<CvVec3>* points) {
  int64_t next = 0;
  for (CvMMeshObj* mesh : meshes) {
    CvMatrix world, m;
    document->GetWorldTransform(mesh, &world, nullptr);
    CvMatrixScaleAfter(&world, scale, scale, scale, &m);
    for (CvMVertex* v : *mesh->GetVertexList()) v->mMark = 0;
    for (CvMVertex* v : *mesh->GetVertexList()) {
      if (v->mMark > 0) continue;
      ++next;
      v->MarkRing(next);
      if (points == nullptr) continue;
      CvVec3 p;
      CvMatrixTransformPoint(&m, &v->mPos, &p);
      points->push_back(p);
    }
  }
  return next;
}

// The point number NumberPoints gave a vertex.
inline int64_t PointOf(const CvMVertex* v) { return v->mMark - 1; }

// One polygon of the walk: a triangle, or a quad with its partner face.
struct Polygon {
  CvMFace* mFace;
  int mCount;
  CvMVertex* mCorners[4];
  double mUV[4][2];
};

// Every polygon of the mesh once, in face-list order: the face's own
// triangle, or the quad it forms with the partner across its hidden
// diagonal (the partner is not visited again).
template <class Visit>
void ForEachPolygon(CvMMeshObj* mesh, Visit visit) {
  for (CvMFace* f : *mesh->GetFaceList()) f->mMark = 0;
  for (CvMFace* f : *mesh->GetFaceList()) {
    if (f->mMark != 0) continue;
    f->mMark = 1;
    Polygon p{};
    p.mFace = f;
    CvMFace* partner = nullptr;
    CvMLine* lines[5];
    p.mCount = GetFacePolygon(f, &partner, lines, p.mCorners, p.mUV);
    if (partner != nullptr) partner->mMark = 1;
    visit(p);
  }
}

// Whether the surfaces are written double-sided: always while the active
// view shows both sides of faces; with back faces culled the user chooses
// (OK keeps them single-sided).
inline bool AskDoubleSided(CvMDocObj* document) {
  CvQView* view = document->GetActiveView();
  if (view != nullptr && view->IsFrontFacesOnly()) return !CvDialog::AskDoubleSide();
  return true;
}

}  // namespace cvlwo
