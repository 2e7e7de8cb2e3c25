// Materials on the mesh: the patch of faces that share a material, giving
// faces a material, and deleting the materials no face uses (optionally
// merging equal ones).
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

namespace {

// Equal materials: the same texture kind, the eleven colour values within
// 1e-8 and the same texture size and texels.
bool SameMaterial(const CvMShader* a, const CvMShader* b) {
  if (a->mTexKind != b->mTexKind) return false;
  const double va[11] = {a->mAmbient.x, a->mAmbient.y, a->mAmbient.z, a->mDiffuse.x, a->mDiffuse.y, a->mDiffuse.z,
                         a->mSpecular, a->mSpareColour.x, a->mSpareColour.y, a->mSpareColour.z, a->mOpacity};
  const double vb[11] = {b->mAmbient.x, b->mAmbient.y, b->mAmbient.z, b->mDiffuse.x, b->mDiffuse.y, b->mDiffuse.z,
                         b->mSpecular, b->mSpareColour.x, b->mSpareColour.y, b->mSpareColour.z, b->mOpacity};
  for (int i = 0; i < 11; ++i) {
    if (std::fabs(va[i] - vb[i]) > 1e-8) return false;
  }
  if (a->mTexture.HasPixels() != b->mTexture.HasPixels()) return false;
  if (!a->mTexture.HasPixels()) return true;
  if (a->mTexture.mWidth != b->mTexture.mWidth || a->mTexture.mHeight != b->mTexture.mHeight) return false;
  return std::memcmp(a->mTexture.mPixels, b->mTexture.mPixels, a->mTexture.ByteCount()) == 0;
}

// Takes the material out of the mesh (undo state first); the clipboard
// forgets it when it was the eyedropper's source.
void DropMaterial(CvMMeshObj* mesh, CvMShader* material) {
  // The clipboard must let go before the material is deleted, or it would keep a pointer to it. If
  // saving the undo state fails, the material stays in the mesh.
  CvMClipboard& clipboard = CvMClipboard::Get();
  if (clipboard.mMaterialTag == mesh && clipboard.mMaterialSource == material) clipboard.ForgetMaterialSource();
  material->SaveState();
  if (CvPending()) return;
  material->Delete();
}

}  // namespace

// Spreads from face across shared edges to visible neighbours with the given material, appending
// each to out. The first face is taken without any test. An explicit stack keeps large patches
// from exhausting the call stack.
void CvMMeshObj::FloodSameMaterial(CvMFace* face, CvMShader* material, int64_t mark, CvArray<CvMFace*>* out) {
  // Depth first, with the walk kept on a stack of (face, next side).
  struct Step {
    CvMFace* face;
    int side;
    CvMLine* lines[3];
  };
  std::vector<Step> stack;
  auto enter = [&](CvMFace* f) {
    if (!out->Add(f)) {
      CvOutOfMemory();
      return false;
    }
    // Marked on entry, not on leaving, so a face reachable over several edges is added once.
    f->mMark = mark;
    Step s{f, 0, {nullptr, nullptr, nullptr}};
    f->GetLines(s.lines);
    stack.push_back(s);
    return true;
  };
  if (!enter(face)) return;
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.side == 3) {
      stack.pop_back();
      continue;
    }
    CvMLine* line = top.lines[top.side++];
    CvMFace* other = line->mFaceA == top.face ? line->mFaceB : line->mFaceA;
    if (other == nullptr || other->mMark == mark || other->mShader != material ||
        (other->mFaceFlags & kCvFaceHidden) != 0) {
      continue;
    }
    // enter may grow the stack and move its storage, so top must not be used after this call.
    if (!enter(other)) return;
  }
}

// The mark is read between two NextMark calls, which keeps this walk's value apart from earlier
// and later ones. A face without material collects its neighbours without material.
void CvMMeshObj::FacesOfSameMaterial(CvMFace* face, CvArray<CvMFace*>* out) {
  NextMark();
  const int64_t mark = GetMarkCounter();
  NextMark();
  FloodSameMaterial(face, face->mShader, mark, out);
}

void CvMMeshObj::SetFacesMaterial(const CvArray<CvMFace*>& faces, CvMShader* material) {
  BeginEdit();
  if (CvPending()) return;
  for (CvMFace* f : faces) {
    // The undo copy has to hold the old material, so it is taken before the change.
    f->SaveUndoCopy();
    if (CvPending()) return;
    f->SetShader(material);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// Deletes materials no face uses; with merge it then points faces at the first of each set of
// equal materials and deletes the rest.
void CvMMeshObj::PurgeMaterials(bool merge) {
  BeginEdit();
  if (CvPending()) return;
  NextMark();
  const int64_t used = GetMarkCounter();
  NextMark();
  for (CvMFace* f : *mFaces) {
    if (f->mShader != nullptr) f->mShader->mMark = used;
  }
  // Gathered first, so that mShaders is not altered while it is being walked.
  std::vector<CvMShader*> unused;
  for (CvMShader* s : *mShaders) {
    if (s->mMark != used) unused.push_back(s);
  }
  for (CvMShader* s : unused) {
    DropMaterial(this, s);
    if (CvPending()) return;
  }
  if (!merge) return;

  // Number the materials left; entry j names the material that replaces j.
  std::vector<CvMShader*> table;
  for (CvMShader* s : *mShaders) {
    // From here mMark holds an index into table instead of a walk mark. Raising the counter below
    // keeps later marks from matching these small numbers.
    s->mMark = static_cast<int64_t>(table.size());
    table.push_back(s);
  }
  if (GetMarkCounter() < static_cast<int64_t>(table.size())) SetMarkCounter(static_cast<int64_t>(table.size()));
  std::vector<CvMShader*> entry = table;
  std::vector<CvMShader*> removed;
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t j = i + 1; j < table.size(); ++j) {
      // A replaced material neither replaces others nor is replaced again, so one lookup in entry
      // gives the final one. If A, B and C are equal, B and C both map to A. If A matches B and B
      // matches C but A does not match C, C stays.
      if (entry[i] == entry[j] || entry[j] != table[j] || entry[i] != table[i]) continue;
      if (!SameMaterial(table[i], table[j])) continue;
      entry[j] = entry[i];
      removed.push_back(table[j]);
    }
  }
  // Faces follow their material's entry before the merged ones go.
  for (CvMFace* f : *mFaces) {
    CvMShader* s = f->mShader;
    // The mark is about to index entry, so values outside the table are passed over.
    if (s == nullptr || s->mMark < 0 || s->mMark >= static_cast<int64_t>(table.size())) continue;
    CvMShader* target = entry[static_cast<size_t>(s->mMark)];
    if (target == s) continue;
    f->SaveUndoCopy();
    if (CvPending()) return;
    f->SetShader(target);
  }
  for (CvMShader* s : removed) {
    DropMaterial(this, s);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::ProjectTextureCoordinatesDefault(const CvArray<CvMFace*>* faces, CvMShader* material,
                                                  const CvMatrix& m, int type, int kind, int a, int b) {
  ProjectTextureCoordinates(faces, material, m, type, kind, a, b, nullptr, nullptr, nullptr);
}

bool CvMMeshObj::CountTexturedMaterials(int* count) {
  int n = 0;
  for (CvMShader* s : *mShaders) n += s->mTexture.HasPixels() ? 1 : 0;
  if (count != nullptr) *count = n;
  return n > 0;
}

// Projects the corners through m, normalizes them by a box and writes them as texture coordinates:
// type 2 wraps around a vertical cylinder, other types map flat. Null faces means the whole mesh,
// a null material leaves each face its own. Once the coordinates are written, equal materials are
// merged, so the one passed in may be deleted in favour of an earlier equal one; callers should
// not rely on the pointer afterwards.
void CvMMeshObj::ProjectTextureCoordinates(const CvArray<CvMFace*>* faces, CvMShader* material, const CvMatrix& m,
                                           int type, int kind, int a, int b, const CvArray<CvVec3>* points,
                                           const double* p0, const double* p1) {
  const bool rectangle = p0 != nullptr && (p1 != nullptr || type == 2);
  if (type == 2 && rectangle && (b != 1 || p1 == nullptr)) {
    // A cylinder into a rectangle takes one turn and both corners.
    CV_REFUSE();
    return;
  }
  NextMark();
  const int64_t mark = GetMarkCounter();
  NextMark();
  if (faces != nullptr && faces->mCount == 0) return;
  if (material != nullptr && material->mOwner == nullptr) material->mOwner = mUndoShaders;
  std::vector<CvMFace*> list;
  if (faces != nullptr) {
    for (CvMFace* f : *faces) list.push_back(f);
  } else {
    for (CvMFace* f : *mFaces) list.push_back(f);
  }
  // Each corner once, through the matrix, kept in its screen slot.
  std::vector<CvVec3> projected;
  for (CvMFace* f : list) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      // Corners shared by several faces are transformed once. The later loops read mScreenPos, so
      // nothing may overwrite it in between.
      if (v->mMark == mark) continue;
      v->mMark = mark;
      CvMatrixTransformPoint(&m, &v->mPos, &v->mScreenPos);
      projected.push_back(v->mScreenPos);
    }
  }
  if (projected.empty()) return;
  CvBox box;
  // A caller's point set can fix the box, so coordinates may then fall outside 0 to 1.
  if (points != nullptr && points->mCount > 0) {
    CvBoxOfPoints(points->mCount, points->mItems, &box);
  } else {
    CvBoxOfPoints(static_cast<int>(projected.size()), projected.data(), &box);
  }
  const double cx = (box.mMin.x + box.mMax.x) / 2.0;
  const double cz = (box.mMin.z + box.mMax.z) / 2.0;

  double su = a;
  double sv = b;
  if (kind == 2 && material != nullptr && material->mTexture.mWidth > 0 && material->mTexture.mHeight > 0) {
    // World size of one texel in each direction; for the cylinder the width becomes the
    // circumference. A 2 by 4 area with a 100 by 100 texture gives pw 0.02 and ph 0.04, so sv is
    // halved and u covers 0.25 to 0.75, which makes the texels square. The ratio is held at 1 to
    // 20 at the most extreme, also for zero width or height.
    double ph = (box.mMax.y - box.mMin.y) / material->mTexture.mHeight;
    double pw = (box.mMax.x - box.mMin.x) / material->mTexture.mWidth;
    if (type == 2) pw *= 3.14159265358979;
    if (ph > pw) {
      if (20.0 * pw < ph) pw = ph * 0.05;
      su = a;
      sv = b * pw / ph;
    } else if (pw > 0.0) {
      if (pw > 20.0 * ph) ph = pw * 0.05;
      su = a * ph / pw;
      sv = b;
    }
  }
  const double width = box.mMax.x - box.mMin.x;
  const double height = box.mMax.y - box.mMin.y;
  BeginEdit();
  if (CvPending()) return;
  for (CvMFace* f : list) {
    CvMVertex* c[3];
    f->GetCorners(c);
    double u[3];
    double v[3];
    for (int i = 0; i < 3; ++i) {
      const CvVec3& p = c[i]->mScreenPos;
      if (type == 2) {
        const double dx = cx - p.x;
        const double dz = cz - p.z;
        // Angle around the cylinder's axis from -pi to pi, with the seam on the side where z is
        // above the centre. The case dx = 0 is split off to avoid dividing by zero.
        if (dx == 0.0) {
          u[i] = dz < 0.0 ? 3.14159265358979 : 0.0;
        } else {
          u[i] = -std::atan(dz / dx) + (dx < 0.0 ? -1.570796326794895 : 1.570796326794895);
        }
      } else {
        // u runs from 1 at the smallest x to 0 at the largest, and a box without width gives 0
        // instead of a division by zero.
        u[i] = width != 0.0 ? (box.mMax.x - p.x) / width : 0.0;
      }
      v[i] = height != 0.0 ? 1.0 - (box.mMax.y - p.y) / height : 0.0;
      if (std::fabs(u[i]) < 1e-8) u[i] = 0.0;
      if (std::fabs(v[i]) < 1e-8) v[i] = 0.0;
    }
    if (type == 2) {
      // A face across the seam is pushed past 1 rather than wrapped back
      // (into a rectangle it is moved to one side afterwards instead).
      const double lo = std::min({u[0], u[1], u[2]});
      const double hi = std::max({u[0], u[1], u[2]});
      for (double& x : u) {
        if (!rectangle && hi - lo > 3.14159265358979 && x < 0.0) x += 6.28318530717958;
        x = (x + 3.14159265358979) * 0.1591549430918955;
      }
    }
    double uv[6];
    for (int i = 0; i < 3; ++i) {
      if (kind == 1) {
        // sv, which starts from b, scales the horizontal coordinate and su, from a, the vertical
        // one. Kind 1 scales from the zero corner, so b = 3 repeats the texture three times
        // across; kind 2 scales about the middle.
        uv[2 * i] = sv * u[i];
        uv[2 * i + 1] = su * v[i];
      } else if (kind == 2) {
        uv[2 * i] = (u[i] - 0.5) * sv + 0.5;
        uv[2 * i + 1] = (v[i] - 0.5) * su + 0.5;
      } else {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
      }
    }
    f->SaveUndoCopy();
    if (CvPending()) return;
    if (material != nullptr) f->SetShader(material);
    if (!f->SetCornerUVs(uv)) return;
  }
  if (rectangle && type == 2) {
    // A polygon whose corners span more than half a turn straddles the
    // seam: it goes whole to the nearer side.
    const int64_t done = cvwalk::FreshMark(this);
    for (CvMFace* f : list) {
      if (f->mMark == done || f->mCornerUV == nullptr) continue;
      CvMFace* partner = nullptr;
      CvMLine* lines[5];
      CvMVertex* corners[4];
      GetFacePolygon(f, &partner, lines, corners);
      // Both halves of a polygon are judged and moved together, and marking them keeps the second
      // from being handled again.
      CvMFace* both[2] = {f, partner != nullptr && partner->mCornerUV != nullptr ? partner : nullptr};
      double lo = 2.0;
      double hi = -2.0;
      for (CvMFace* g : both) {
        if (g == nullptr) continue;
        g->mMark = done;
        for (auto& uv : g->mCornerUV->mUV) {
          lo = std::min(lo, uv[0]);
          hi = std::max(hi, uv[0]);
        }
      }
      if (hi - lo <= 0.5) continue;
      // The extreme lying farther from 0.5 decides the side. With 0.2 and 0.95, hi is farther out,
      // so up is false: corners above 0.5 go to 0 and 0.2 stays.
      const bool up = std::fabs(0.5 - lo) > std::fabs(0.5 - hi);
      for (CvMFace* g : both) {
        if (g == nullptr) continue;
        for (auto& uv : g->mCornerUV->mUV) {
          if (up && uv[0] < 0.5) uv[0] = 1.0;
          if (!up && uv[0] > 0.5) uv[0] = 0.0;
        }
      }
    }
  }
  // Has to follow the seam step, whose 0.5 tests count in whole turns. With p0 at 0.25 and p1 at
  // 0.75, a u of 0 becomes 0.25 and 1 becomes 0.75.
  if (rectangle) {
    for (CvMFace* f : list) {
      if (f->mCornerUV == nullptr) continue;
      for (auto& uv : f->mCornerUV->mUV) {
        uv[0] = (p1[0] - p0[0]) * uv[0] + p0[0];
        uv[1] = (p1[1] - p0[1]) * uv[1] + p0[1];
      }
    }
  }
  InvalidateGeometry();
  PurgeMaterials(true);
}
