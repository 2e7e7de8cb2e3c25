// Primitive creation at scene level: the extents, corners, orientation,
// placement and ownership of the meshes the primitive tools and the
// primitive commands make. The shapes themselves are the mesh's
// (mesh/CvMMeshObjPrimitives.cpp).
#include <algorithm>
#include <new>

#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

bool IsHalfType(int type) { return type == 3 || type == 4 || type == 6 || type == 8 || type == 10 || type == 12; }

bool IsFlatType(int type) { return type == 1 || type == 3 || type == 11 || type == 12; }

// The whole form of a half type.
int WholeType(int type) {
  switch (type) {
    case 3: return 1;
    case 4: return 2;
    case 6: return 5;
    case 8: return 7;
    case 10: return 9;
    case 12: return 11;
    default: return type;
  }
}

// The turn that lays the primitive's y axis along the reference axis:
// about z for x, about x for z, none for y.
void ReferenceTurn(int kind, CvMatrix* out) {
  CvMatrixIdentity(out);
  if (kind == 1) {
    CvMatrixRotateZ(out, -kCvHalfPi, out);
  } else if (kind == 3) {
    CvMatrixRotateX(out, -kCvHalfPi, out);
  }
}

// A new empty mesh, or null with out of memory set.
CvMMeshObj* NewMesh(const CvMLineStyle* lineStyle) {
  CvMMeshObj* mesh = new (std::nothrow) CvMMeshObj();
  if (mesh == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  mesh->SetNewLineStyle(lineStyle);
  return mesh;
}

// Closes the new mesh's edit and marks it created, or deletes it after a
// failure of its shape.
CvMMeshObj* FinishMesh(CvMMeshObj* mesh) {
  if (CvFailed()) {
    delete mesh;
    return nullptr;
  }
  mesh->EndEdit(false);
  mesh->SetUndoState(kCvObjCreated);
  return mesh;
}

}  // namespace

CvMMeshObj* CvMDocObj::CreatePrimitiveMesh(int type, double size, int divisions, const CvVec3* cornerA,
                                           const CvVec3* cornerB) {
  CvMMeshObj* mesh = NewMesh(mNewLineStyle);
  if (mesh == nullptr) return nullptr;
  const bool half = IsHalfType(type);
  CvVec3 a{-size, 0.0, size};
  CvVec3 b{half ? 0.0 : size, 0.0, -size};
  if (cornerA != nullptr && cornerB != nullptr) {
    const CvVec3 d{cornerB->x - cornerA->x, cornerB->y - cornerA->y, cornerB->z - cornerA->z};
    a = CvVec3{-d.x / 2.0, -d.y / 2.0, -d.z / 2.0};
    b = CvVec3{half ? 0.0 : d.x / 2.0, d.y / 2.0, d.z / 2.0};
  }
  switch (type) {
    case 1:
    case 3:
      mesh->MakeRectanglePlane(a, b, half);
      break;
    case 11:
    case 12:
      mesh->MakeDisc(a, b, half, divisions);
      break;
    default:
      break;  // not a flat type: an empty mesh
  }
  return FinishMesh(mesh);
}

CvMMeshObj* CvMDocObj::CreateSolidPrimitive(int type, double size, int divisions, const CvVec3* cornerA,
                                            const CvVec3* cornerB) {
  CvMMeshObj* mesh = NewMesh(mNewLineStyle);
  if (mesh == nullptr) return nullptr;
  const bool half = IsHalfType(type);
  CvVec3 a{-size, -size, size};
  CvVec3 b{half ? 0.0 : size, size, -size};
  if (cornerA != nullptr && cornerB != nullptr) {
    // The y order is the reverse of the flat shapes'.
    const CvVec3 d{cornerB->x - cornerA->x, cornerB->y - cornerA->y, cornerB->z - cornerA->z};
    a = CvVec3{-d.x / 2.0, d.y / 2.0, -d.z / 2.0};
    b = CvVec3{half ? 0.0 : d.x / 2.0, -d.y / 2.0, d.z / 2.0};
  }
  switch (type) {
    case 2:
    case 4:
      mesh->MakeBox(a, b, half);
      break;
    case 5:
    case 6:
      mesh->MakeCone(a, b, half, divisions);
      break;
    case 7:
    case 8:
      mesh->MakeCylinder(a, b, half, divisions);
      break;
    case 9:
    case 10:
      mesh->MakeSphere(a, b, half, divisions);
      break;
    default:
      break;  // type 3 and others: an empty mesh
  }
  return FinishMesh(mesh);
}

CvMMeshObj* CvMDocObj::CreatePrimitiveAt(const CvVec3& pointA, int type, int kind, int divisions,
                                         const CvVec3* pointB, bool downward) {
  bool centred = false;
  if (IsHalfType(type)) {
    if (IsSymmetric()) {
      centred = true;
    } else {
      type = WholeType(type);
    }
  }
  double gridSize = 0.0;
  int gridDivisions = 1;
  GetGridSettings(nullptr, &gridSize, &gridDivisions, nullptr, nullptr, nullptr);
  if (gridDivisions < 1) gridDivisions = 1;
  const double size = gridSize * 0.5 / gridDivisions;

  // The dragged box in the frame where the primitive's axis is y.
  CvVec3 a{};
  CvVec3 b{};
  CvVec3 worldA{};
  CvVec3 worldB{};
  if (pointB != nullptr) {
    CvMatrix turn;
    ReferenceTurn(kind, &turn);
    CvMatrixTransformPoint(&turn, &pointA, &a);
    CvMatrixTransformPoint(&turn, pointB, &b);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) a.y = b.y;
    if (a.z > b.z) std::swap(a.z, b.z);
    // The solid's height is the shorter side of its base.
    double e = std::min(b.x - a.x, b.z - a.z);
    if (downward) e = -e;
    b.y = a.y + e;
    CvMatrix back;
    CvMatrixInverse(&turn, &back);
    CvMatrixTransformPoint(&back, &a, &worldA);
    CvMatrixTransformPoint(&back, &b, &worldB);
  }
  CV_ASSERT(type >= 1 && type <= 12);

  CvMMeshObj* mesh = nullptr;
  if (IsFlatType(type)) {
    if (pointB != nullptr) {
      b.y = a.y;
      mesh = CreatePrimitiveMesh(type, size, divisions, &a, &b);
    } else {
      mesh = CreatePrimitiveMesh(type, size, divisions, nullptr, nullptr);
    }
  } else {
    mesh = CreateSolidPrimitive(type, size, divisions, pointB != nullptr ? &a : nullptr,
                                pointB != nullptr ? &b : nullptr);
  }
  if (mesh == nullptr) return nullptr;

  CvMatrix m;
  if (centred) {
    CvMatrixIdentity(&m);
  } else {
    ReferenceTurn(kind, &m);
  }
  mesh->SetTransform(m);
  CvVec3 t{};
  if (pointB != nullptr) {
    t = CvVec3{(worldA.x + worldB.x) / 2.0, (worldA.y + worldB.y) / 2.0, (worldA.z + worldB.z) / 2.0};
  } else {
    // Resting on the clicked height, its maximum x and z at the point.
    CvBox box;
    box.mEmpty = 1;
    mesh->GetWorldBounds(box);
    if (!box.mEmpty) t = CvVec3{pointA.x - box.mMax.x, pointA.y - box.mMin.y, pointA.z - box.mMax.z};
  }
  if (centred) t.x = 0.0;
  CvMatrixTranslateAfter(&m, &t, &m);
  mesh->SetTransform(m);
  if (!AddChild(mesh)) {
    delete mesh;
    return nullptr;
  }
  return mesh;
}
