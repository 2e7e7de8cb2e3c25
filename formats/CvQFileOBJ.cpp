// The Wavefront OBJ writer.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/CvArray.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileOBJ.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::WriteInsideEdit;
using cvfilesteps::SurfaceExport;
using cvfilesteps::CollectExportMeshes;
using cvfilesteps::ThrowIfFailed;
using cvfilesteps::WriteText;

// Every polygon of a mesh once, in face order.
template <class F>
void ForEachPolygon(CvMMeshObj* mesh, F visit) {
  cvfilesteps::ForEachMeshPolygon(mesh, [&](const cvfilesteps::MeshPolygon& p) {
    visit(p);
    // The check runs after each visit, so a failure ends the walk at that polygon rather than
    // after the whole mesh.
    ThrowIfFailed();
  });
}

// The corner index of a vertex in a face, -1 when it is none of them:
// line i of the face runs from corner i to corner i + 1.
int CornerOf(CvMFace* face, CvMVertex* v) {
  CvMLine* lines[3];
  face->GetLines(lines);
  for (int i = 0; i < 3; ++i) {
    // A line shared by two faces runs mV0 to mV1 for its mFaceA and the other way round for the
    // second face, whose corner i is therefore mV1.
    CvMVertex* start = lines[i]->mFaceA == face ? lines[i]->mV0 : lines[i]->mV1;
    if (start == v) return i;
  }
  return -1;
}

}  // namespace

bool CvQIsTexturedMaterial(const CvMShader* shader) {
  return shader != nullptr && shader->mTexture.HasPixels() && shader->mTexture.mWidth > 0 && shader->mTexture.mHeight > 0;
}

bool CvQWritesTexture(const CvQFile& stream, const CvMShader* shader) {
  return stream.mTexturesDrawn && CvQIsTexturedMaterial(shader);
}

void CvQFileOBJ::WriteNumber(double x) {
  if (!std::isfinite(x)) x = 1.0;
  // The largest double has 309 digits before the point; with a sign, the point and eight decimals
  // that makes 319 characters, so 400 hold any finite value.
  char text[400];
  const int n = std::snprintf(text, sizeof text, mLowPrecision ? "%.4f" : "%.8f", x);
  WriteBytes(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void CvQFileOBJ::WriteTriple(double a, double b, double c) {
  WriteText(this, " ");
  WriteNumber(a);
  WriteText(this, " ");
  WriteNumber(b);
  WriteText(this, " ");
  WriteNumber(c);
  WriteText(this, "\r\n");
}

void CvQFileOBJ::WriteHeader() { WriteText(this, "# Morvex Output Ver2.0 for Wavefront Obj\r\n\r\n"); }

void CvQFileOBJ::WriteVertex(const CvVec3& position, const CvMatrix* matrix) {
  CvVec3 p;
  CvMatrixTransformPoint(matrix, &position, &p);
  WriteText(this, "v");
  WriteTriple(p.x * mFileScale, p.y * mFileScale, p.z * mFileScale);
}

// Writes one "vt" per corner in the order WriteFace later counts them. Both skip a polygon by the
// same test on face->mShader; if the tests differed, the texture numbers of all later faces would
// shift.
void CvQFileOBJ::WriteTexCoords(const cvfilesteps::MeshPolygon& polygon) {
  CvMFace* face = polygon.face;
  CvMFace* partner = polygon.partner;
  const int n = polygon.count;
  const auto& corners = polygon.corners;
  if (!CvQIsTexturedMaterial(face->mShader)) return;
  for (int k = 0; k < n; ++k) {
    CvMFace* owner = face;
    int c = CornerOf(face, corners[k]);
    // A quad's corners span two triangles: the one that is not in face is looked up in partner,
    // and the coordinates then come from that triangle's own table.
    if (c < 0 && partner != nullptr) {
      owner = partner;
      c = CornerOf(partner, corners[k]);
    }
    // A corner without coordinates still writes 0 0, because leaving the line out would put
    // mVtCounter out of step.
    double u = 0.0, v = 0.0;
    if (c >= 0 && owner->mCornerUV != nullptr) {
      u = owner->mCornerUV->mUV[c][0];
      v = owner->mCornerUV->mUV[c][1];
    }
    WriteText(this, "vt ");
    WriteNumber(u);
    WriteText(this, " ");
    WriteNumber(v);
    WriteText(this, "\r\n");
  }
}

void CvQFileOBJ::WriteNormals(const cvfilesteps::MeshPolygon& polygon, const CvMatrix* matrix) {
  CvMFace* face = polygon.face;
  const int n = polygon.count;
  const auto& corners = polygon.corners;
  const auto& flags = polygon.flags;
  const auto& stored = polygon.normals;
  for (int k = 0; k < n; ++k) {
    CvVec3 normal;
    // The corner's flag picks the source: the normal of polygon.face, the one stored with the
    // polygon, or one computed from the vertex. Equal normals are not shared, so the count of "vn"
    // lines equals the count of corners.
    if (flags[k] == kCvCornerFaceNormal) {
      normal = face->GetNormal();
    } else if (flags[k] == kCvCornerStored) {
      normal = stored[k];
    } else {
      normal = corners[k]->ComputeNormal();
    }
    CvVec3 turned;
    CvMatrixTransformVector(matrix, &normal, &turned);
    WriteText(this, "vn");
    WriteTriple(turned.x, turned.y, turned.z);
  }
}

void CvQFileOBJ::WriteFace(const cvfilesteps::MeshPolygon& polygon) {
  CvMFace* face = polygon.face;
  const int n = polygon.count;
  const auto& corners = polygon.corners;
  const bool textured = mHasTextures && CvQIsTexturedMaterial(face->mShader);
  // The longest field is 45 characters (a blank, 20 for the long long, two slashes and 11 for each
  // int), so len never passes the buffer's end.
  char text[96];
  WriteText(this, "f");
  for (int k = 0; k < n; ++k) {
    // mMark holds the "v" number given by WriteVertices, so nothing may change the marks between
    // the two passes.
    const long long number = corners[k]->mMark;
    int len;
    if (textured) {
      // If the first face is a textured quad it takes texture and normal numbers 1 to 4; an
      // untextured triangle after it takes normals 5 to 7 and leaves mVtCounter at 5.
      len = std::snprintf(text, sizeof text, " %lld/%d/%d", number, mVtCounter++, mVnCounter++);
    } else {
      len = std::snprintf(text, sizeof text, " %lld//%d", number, mVnCounter++);
    }
    WriteBytes(text, len);
  }
  WriteText(this, "\r\n");
}

void CvQFileOBJ::WriteVertices(CvMDocObj* document) {
  int64_t n = 1;
  const int layers = document->GetLayerCount();
  // The passes share this walk by layer, mesh and polygon, and WriteGroupsAndFaces repeats its
  // order; the running numbers in the faces depend on that.
  auto eachMesh = [&](auto visit) {
    for (int layer = 0; layer < layers; ++layer) {
      CvArray<CvMObject*> meshes(8);
      document->CollectMeshesOnLayer(layer, meshes);
      ThrowIfFailed();
      for (CvMObject* object : meshes) {
        CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
        CvMatrix world;
        document->GetWorldTransform(mesh, &world, nullptr);
        visit(mesh, world);
      }
    }
  };
  eachMesh([&](CvMMeshObj* mesh, const CvMatrix& world) {
    // Marks left from earlier use could be positive and make the next loop skip a vertex, so all
    // are cleared first.
    for (CvMVertex* v : *mesh->GetVertexList()) v->mMark = 0;
    for (CvMVertex* v : *mesh->GetVertexList()) {
      if (v->mMark > 0) continue;
      WriteVertex(v->mPos, &world);
      // Numbers the linked copies too, so the loop passes over them and their faces name the same
      // "v" line. n starts at 1 and runs on across meshes, as the file has one numbering.
      v->MarkRing(n);
      ++n;
    }
  });
  WriteText(this, "\r\n");
  if (mHasTextures) {
    eachMesh([&](CvMMeshObj* mesh, const CvMatrix&) {
      ForEachPolygon(mesh, [&](const cvfilesteps::MeshPolygon& p) { WriteTexCoords(p); });
    });
    WriteText(this, "\r\n");
  }
  eachMesh([&](CvMMeshObj* mesh, const CvMatrix& world) {
    ForEachPolygon(mesh, [&](const cvfilesteps::MeshPolygon& p) { WriteNormals(p, &world); });
  });
  WriteText(this, "\r\n");
}

void CvQFileOBJ::WriteGroupsAndFaces(CvMDocObj* document) {
  // OBJ numbers start at 1 and run through the whole file, so the counters are set here once and
  // not per layer.
  mVnCounter = mVtCounter = 1;
  const int layers = document->GetLayerCount();
  for (int layer = 0; layer < layers; ++layer) {
    CvArray<CvMObject*> meshes(8);
    document->CollectMeshesOnLayer(layer, meshes);
    ThrowIfFailed();
    if (meshes.mCount == 0) continue;
    char text[300];
    if (mLowPrecision) {
      std::snprintf(text, sizeof text, "g MorvLayer%d\r\n", layer);
    } else {
      const char* name = document->GetLayerName(layer);
      std::snprintf(text, sizeof text, "g %s\r\n", name != nullptr ? name : "");
    }
    WriteText(this, text);
    for (CvMObject* object : meshes) {
      ForEachPolygon(static_cast<CvMMeshObj*>(object), [&](const cvfilesteps::MeshPolygon& p) { WriteFace(p); });
    }
    WriteText(this, "\r\n");
  }
}

void CvQFileOBJ::Export(CvMDocObj* document) {
  WriteInsideEdit(document, [&] {
    CvArray<CvMObject*> meshes(16);
    CollectExportMeshes(document, meshes);
    // One textured material in any exported mesh turns the "vt" section on for the whole file. The
    // flag must be settled before WriteVertices and WriteFace read it.
    mHasTextures = false;
    SurfaceExport surfaces;
    for (CvMObject* object : meshes) {
      surfaces.Convert(static_cast<CvMMeshObj*>(object));
      for (CvMShader* s : *static_cast<CvMMeshObj*>(object)->GetShaderList()) {
        if (CvQIsTexturedMaterial(s)) mHasTextures = true;
      }
    }
    WriteHeader();
    WriteVertices(document);
    WriteGroupsAndFaces(document);
    // Comes last because the vertices and faces are both written from the converted meshes.
    surfaces.RestoreAll();
  });
}
