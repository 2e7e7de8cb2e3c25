// The POV-Ray 3.0 and 3.5 scene writers.
#include "formats/CvQFilePOV.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CvArray.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileTex.h"
#include "formats/CvQSceneCamera.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;

// This is 180 / pi. WriteCamera starts from an angle in radians, while the angle of a POV-Ray
// camera is in degrees.
constexpr double kDegreesPerRadian = 57.29577951308239;

// The scene is mirrored in x.
// Adding 0 keeps a mirrored 0 from being written as -0.0000.
CvVec3 Mirror(const CvVec3& v) { return CvVec3{-v.x + 0.0, v.y, v.z}; }

// The mirroring comes after the world transform, so it is the world x that is negated, not the
// mesh's own. Camera, lights and normals go through the same Mirror; a piece written without it
// would land on the other side of the scene.
CvVec3 WorldPoint(const CvMatrix& world, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&world, &p, &out);
  return Mirror(out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Output pieces

bool CvQFilePOV::IsNaN(double x) { return !std::isfinite(x); }

void CvQFilePOV::WriteText(const char* text, int n) { WriteBytes(text, n); }

void CvQFilePOV::WriteText(const char* text) { WriteBytes(text, static_cast<int>(std::strlen(text))); }

void CvQFilePOV::WriteReal(double x) {
  // IsNaN is also true for infinities, so these come out as 1.0000 too and the scene file never
  // holds "nan" or "inf", which POV-Ray could not parse as a number.
  if (IsNaN(x)) x = 1.0;
  // What rounds to zero is written without a sign.
  if (std::fabs(x) < 0.00005) x = 0.0;
  // The largest double has 309 digits before the point; with sign, point and four decimals that
  // makes 315 characters, so every value fits.
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%.4f", x);
  // snprintf answers the length it wanted to write, which may exceed the buffer. The limit keeps
  // WriteText from reading past the end.
  WriteText(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void CvQFilePOV::WriteComma() { WriteText(","); }

void CvQFilePOV::WriteNewline() { WriteText("\r\n"); }

void CvQFilePOV::WriteVector(const CvVec3& v) {
  WriteText("<");
  WriteReal(v.x);
  WriteComma();
  WriteReal(v.y);
  WriteComma();
  WriteReal(v.z);
  WriteText(">");
}

void CvQFilePOV::WriteHeader() {
  WriteText("// Morvex Output Ver2.2 for POV-Ray3.0\r\n");
  WriteText("#include \"colors.inc\"\r\n");
}

void CvQFilePOV35::WriteHeader() {
  WriteText("// Morvex Output Ver4.1 for POV-Ray3.5\r\n");
  WriteText("#include \"colors.inc\" \r\n");
}

// ---------------------------------------------------------------------------
// Camera and lights

void CvQFilePOV::WriteCamera(const CvQSceneCamera& camera) {
  // Only the perspective branch writes this. A SizeFactor() of 0.7854, for example, gives an angle
  // of 45.0000.
  const double angle = camera.SizeFactor() * kDegreesPerRadian;
  const bool ortho = camera.mProjection == kCvProjOrthographic;
  WriteText("camera { \r\n");
  if (ortho) WriteText("  orthographic\r\n");
  WriteText(" location ");
  WriteVector(Mirror(camera.mEye));
  WriteNewline();
  if (ortho) {
    // Without perspective the lengths of right and up set the visible area, in a 4:3 shape. A
    // distance of 30 gives right <40,0,0> and up <0,30,0>. Neither is mirrored, since they
    // describe the camera's own frame before look_at turns it.
    const double d = camera.mDistance;
    WriteText(" right ");
    WriteVector(CvVec3{d * 1.3333333333333333, 0.0, 0.0});
    WriteNewline();
    WriteText(" up ");
    WriteVector(CvVec3{0.0, d, 0.0});
    WriteNewline();
    WriteText(" sky ");
    WriteVector(Mirror(camera.mSky));
    WriteNewline();
  } else {
    WriteText(" sky ");
    WriteVector(Mirror(camera.mSky));
    WriteNewline();
    WriteText(" angle ");
    WriteReal(angle);
    WriteNewline();
  }
  // look_at stays last: POV-Ray turns the camera with the sky, right, up and angle it has read so
  // far, so a vector given after it would not be turned along.
  WriteText(" look_at ");
  WriteVector(Mirror(camera.mTarget));
  WriteNewline();
  WriteText("}\r\n");
}

void CvQFilePOV::WriteLights(const CvQSceneCamera& camera, double gridSize) {
  // Channels are divided by 256, so white is written as 0.9961.
  WriteText("background { color rgb ");
  WriteVector(CvVec3{camera.mBackground[0] / 256.0, camera.mBackground[1] / 256.0, camera.mBackground[2] / 256.0});
  WriteText("}\r\n");
  // The third intensity is a percentage for the ambient light: 30 becomes 0.30. It is only stored
  // here; WriteFinish puts it into every texture, so the lights have to be written before the
  // objects.
  mAmbient = camera.mLights.mIntensities.z * 0.01;
  for (int i = 0; i < 2; ++i) {
    if (!CvQLightIsOn(camera, i)) continue;
    // Light 0 takes its intensity from x and light 1 from y; z was the ambient part above.
    const double intensity = i == 0 ? camera.mLights.mIntensities.x : camera.mLights.mIntensities.y;
    const CvVec3 d = CvQLightDirection(camera, i);
    // The distance follows the grid, so the lights move out with the scale of the scene: a grid
    // size of 5 puts them 50 units from the origin.
    const double reach = 10.0 * gridSize;
    WriteText("light_source{\r\n");
    WriteVector(Mirror(CvVec3{reach * d.x, reach * d.y, reach * d.z}));
    WriteNewline();
    WriteText("color rgb ");
    // An intensity of 50 writes the light's colour unchanged and 100 writes it doubled.
    // CvQFileQLume uses a factor of 0.01 for the same setting, so the two formats differ by 2
    // here.
    const double k = intensity * 0.02;
    const double* c = camera.mLights.mColours[i];
    WriteVector(CvVec3{c[0] * k, c[1] * k, c[2] * k});
    WriteNewline();
    WriteText("}\r\n");
  }
}

// ---------------------------------------------------------------------------
// Textures

void CvQFilePOV::WritePigment(CvMShader* material, const char* indent, const char* inner) {
  char line[600];
  if (CvQWritesTexture(*this, material)) {
    std::string name;
    // This writes the image file and hands back its name, which the tga line below needs; the
    // order of the two can't be changed.
    CvQFileKind::WriteTextureFile(*this, material, kCvKindTexTga, name);
    std::snprintf(line, sizeof line, "%simage_map{ \r\n", indent);
    WriteText(line);
    std::snprintf(line, sizeof line, "%stga \"%s\" \r\n", inner, name.c_str());
    WriteText(line);
    // Map type 0 is the planar projection: the image fills the unit square of the xy plane.
    // WriteMappedTexture relies on this when it scales and turns that square onto a face.
    std::snprintf(line, sizeof line, "%smap_type 0 \r\n", inner);
    WriteText(line);
    std::snprintf(line, sizeof line, "%s} \r\n", indent);
    WriteText(line);
    // A textured material ends here, so its diffuse colour and its opacity are not written as a
    // colour.
    return;
  }
  const CvVec3& c = material->mDiffuse;
  WriteText(indent);
  // The limit lets an opacity that misses 1 by a rounding error count as opaque. The fourth value
  // of rgbt is the light let through, the reverse of the opacity: 0.75 is written as 0.2500.
  if (material->mOpacity < 0.99999999) {
    WriteText("color rgbt <");
    WriteReal(c.x);
    WriteComma();
    WriteReal(c.y);
    WriteComma();
    WriteReal(c.z);
    WriteComma();
    WriteReal(1.0 - material->mOpacity);
    WriteText(">\r\n");
  } else {
    WriteText("color rgb ");
    WriteVector(c);
    WriteNewline();
  }
}

// A higher specular value moves light from diffuse to reflection: 0 gives 1.0 and 0.0, 0.5 gives
// 0.8 and 0.25, and 1 gives 0.6 and 0.5. The ambient value is the one WriteLights stored.
void CvQFilePOV::WriteFinish(CvMShader* material, const char* indent) {
  const double c6 = material->mSpecular;
  WriteText(indent);
  WriteText("diffuse ");
  WriteReal(1.0 - 0.4 * c6);
  WriteNewline();
  WriteText(indent);
  WriteText("reflection ");
  WriteReal(0.5 * c6);
  WriteNewline();
  WriteText(indent);
  WriteText("ambient ");
  WriteReal(mAmbient);
  WriteNewline();
}

void CvQFilePOV::WriteTextures(CvMShader* material) {
  // WriteObjects numbers the distinct materials from 0 and passes them in that order, and Export
  // resets the count. A call out of turn would declare a tx number that the faces don't expect.
  CV_ASSERT(material->mExportIndex == mTextureCount);
  ++mTextureCount;
  char line[64];
  std::snprintf(line, sizeof line, "#declare tx%d = texture{\r\n", material->mExportIndex);
  WriteText(line);
  WriteText(" pigment{\r\n");
  WritePigment(material, "  ", "    ");
  WriteText(" }\r\n");
  WriteText(" finish{\r\n");
  WriteFinish(material, "  ");
  WriteText(" }\r\n");
  WriteText("}\r\n");
}

// The block has no name because a mesh2 face picks its texture by the position in texture_list.
// With uv_mapping the image follows the uv_vectors of the mesh, so no placement per face is
// needed. WriteMesh2 decides by the same CvQWritesTexture test whether to write those vectors.
void CvQFilePOV35::WriteTextures(CvMShader* material) {
  WriteText("  texture{\r\n");
  WriteText(CvQWritesTexture(*this, material) ? "    uv_mapping pigment{\r\n" : "    pigment{\r\n");
  WritePigment(material, "    ", "    ");
  WriteText("   }\r\n");
  WriteText("    finish{\r\n");
  WriteFinish(material, "    ");
  WriteText("   }\r\n");
  WriteText("  }\r\n");
}

void CvQFilePOV::WriteMappedTexture(CvMShader* material, CvMFace* face, const CvMatrix& world) {
  CvMVertex* corners[3];
  face->GetCorners(corners);
  CvVec3 points[3];
  // The mapping is computed from the mirrored world points, the same ones WriteSmoothCorners
  // writes, so the image lands on the triangle as it stands in the file.
  for (int i = 0; i < 3; ++i) points[i] = WorldPoint(world, corners[i]->mPos);
  double scaleU, scaleV;
  CvVec3 origin, axisZ, axisX, axisY;
  CvQFileKind::FaceTexturePlaneMapping(face, points, &scaleU, &scaleV, &origin, &axisZ, &axisX, &axisY);
  char line[64];
  std::snprintf(line, sizeof line, "texture { tx%d\r\n", material->mExportIndex);
  WriteText(line);
  // POV-Ray applies these modifiers in the order written: the unit image is scaled to its size,
  // turned onto the axes of the face and then moved to the origin of the mapping. Another order
  // would also scale or turn the offset.
  WriteText("   scale < ");
  WriteReal(scaleU);
  WriteComma();
  WriteReal(scaleV);
  WriteComma();
  WriteReal(1.0);
  WriteText(" >\r\n");
  // The rows of the matrix are the directions in which the texture's x, y and z end up.
  // FaceTexturePlaneMapping hands out z first, so the axes are put in order here.
  double axes[9] = {axisX.x, axisX.y, axisX.z, axisY.x, axisY.y, axisY.z, axisZ.x, axisZ.y, axisZ.z};
  for (double a : axes) {
    // One value that is not finite drops all nine. WriteReal would replace just that one by 1 and
    // leave a matrix mixed from good and made-up values.
    if (IsNaN(a)) {
      const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      std::memcpy(axes, identity, sizeof axes);
      break;
    }
  }
  WriteText("   matrix < ");
  for (int i = 0; i < 9; ++i) {
    WriteReal(axes[i]);
    WriteComma();
  }
  // The fourth row of the matrix is its offset. It stays zero because the translate below does the
  // moving.
  WriteReal(0.0);
  WriteComma();
  WriteReal(0.0);
  WriteComma();
  WriteReal(0.0);
  WriteText(" >\r\n");
  WriteText("   translate < ");
  WriteReal(origin.x);
  WriteComma();
  WriteReal(origin.y);
  WriteComma();
  WriteReal(origin.z);
  WriteText(" >\r\n");
  WriteText("}\r\n");
}

void CvQFilePOV::WriteFaceTexture(CvMShader* material, CvMFace* face, const CvMatrix& world) {
  // An image has to be placed on each face separately, so a textured face gets its own scale,
  // matrix and translate. A plain colour looks the same everywhere and needs no more than the
  // declared name.
  if (CvQWritesTexture(*this, material)) {
    WriteMappedTexture(material, face, world);
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, "texture { tx%d }\r\n", material->mExportIndex);
  WriteText(line);
}

// ---------------------------------------------------------------------------
// Geometry

CvVec3 CvQFilePOV::CornerNormal(CvMFace* face, CvMVertex* vertex, const CvMatrix& world) {
  const int c = face->CornerIndex(vertex);
  if (c < 0) return CvVec3{0.0, 0.0, 1.0};
  CvVec3 normal;
  switch (face->mCornerFlags[c]) {
    case kCvCornerFaceNormal:
      normal = face->GetNormal();
      break;
    case kCvCornerStored:
      // A face can be in stored mode without having any stored normals; its face normal stands in
      // then.
      normal = face->CornerNormals() != nullptr ? face->CornerNormals()->mNormal[c] : face->GetNormal();
      break;
    default:
      normal = vertex->ComputeNormal();
      break;
  }
  CvVec3 turned;
  // The result is not mirrored. The POV-Ray writers apply Mirror themselves, while
  // CvQFileQLume::WritePoly passes its own transform and uses the normal as it is.
  CvMatrixTransformVector(&world, &normal, &turned);
  return turned;
}

// A smooth_triangle takes three pairs of point and normal, separated by commas. There is none
// after the last pair, where the texture follows.
void CvQFilePOV::WriteSmoothCorners(CvMFace* face, const CvMatrix& world) {
  CvMVertex* corners[3];
  face->GetCorners(corners);
  for (int i = 0; i < 3; ++i) {
    WriteVector(WorldPoint(world, corners[i]->mPos));
    WriteComma();
    WriteVector(Mirror(CornerNormal(face, corners[i], world)));
    if (i < 2) WriteComma();
  }
  WriteNewline();
}

void CvQFilePOV::WriteLayerComment(CvMDocObj* document, int layer) {
  char line[400];
  if (mLayerNumbers) {
    std::snprintf(line, sizeof line, "\r\n   // --------- MorvLayer %3d --------\r\n", layer);
  } else {
    const char* name = document->GetLayerName(layer);
    // A layer without a name gets an empty one, since a null pointer must not reach %s.
    std::snprintf(line, sizeof line, "// ----- %s -----\r\n", name != nullptr ? name : "");
  }
  WriteText(line);
}

template <class Write>
void CvQFilePOV::WriteMeshesByLayer(CvMDocObj* document, Write write) {
  // A layer without meshes still gets its comment line, as that is written before the meshes are
  // collected.
  const int layers = document->GetLayerCount();
  for (int layer = 0; layer < layers; ++layer) {
    WriteLayerComment(document, layer);
    CvArray<CvMObject*> onLayer(8);
    document->CollectMeshesOnLayer(layer, onLayer);
    ThrowIfFailed();
    for (CvMObject* object : onLayer) write(static_cast<CvMMeshObj*>(object));
  }
}

// All textures are declared before the first triangle, because POV-Ray has to know a name before
// it is used. That takes one pass over the meshes to number the materials and a second one, layer
// by layer, for the faces.
void CvQFilePOV::WriteObjects(CvMDocObj* document) {
  CvArray<CvMObject*> meshes(16);
  document->CollectMeshes(document, meshes);
  ThrowIfFailed();
  // One definition per distinct material; an equal material takes the
  // number of the one listed first.
  std::vector<CvMShader*> listed;
  for (CvMObject* object : meshes) {
    for (CvMShader* s : *static_cast<CvMMeshObj*>(object)->GetShaderList()) {
      int number = -1;
      // The search stops at the first equal material. For materials A, B and a copy of A the
      // numbers are 0, 1 and 0, and two textures are declared.
      for (size_t j = 0; j < listed.size() && number < 0; ++j) {
        if (listed[j]->Equals(*s, false)) number = static_cast<int>(j);
      }
      if (number < 0) {
        number = static_cast<int>(listed.size());
        listed.push_back(s);
      }
      // Duplicates get their number too, since WriteFaceTexture reads it from the face's own
      // material and not from the list.
      s->mExportIndex = number;
    }
  }
  for (CvMShader* s : listed) WriteTextures(s);

  WriteMeshesByLayer(document, [&](CvMMeshObj* mesh) {
    SurfaceExport surface;
    // The faces are read between Convert and RestoreAll, so the triangles come from the converted
    // mesh and the document has its own form back before the next mesh.
    surface.Convert(mesh);
    CvMatrix world;
    document->GetWorldTransform(mesh, &world, nullptr);
    for (CvMFace* f : *mesh->GetFaceList()) {
      WriteText("smooth_triangle{\r\n");
      WriteSmoothCorners(f, world);
      WriteFaceTexture(f->mShader, f, world);
      WriteText("}\r\n");
    }
    surface.RestoreAll();
  });
}

// ---------------------------------------------------------------------------
// POV-Ray 3.5 meshes

bool CvQFilePOV35::IsSharedVertex(const CvMVertex* vertex) {
  // An entry of a mesh2 has one position, one normal and one pair of texture coordinates for all
  // faces that use it. A vertex that needs different ones per face can't be shared. An open line
  // alone does not prevent sharing.
  if ((vertex->mFlags & kCvVtxCorner) != 0) return false;
  bool open = false, sharp = false;
  vertex->ClassifyLines(&open, &sharp);
  if (sharp) return false;
  return vertex->HasUniformUV(false);
}

void CvQFilePOV35::WriteUV(double u, double v) {
  WriteText("<");
  WriteReal(u);
  WriteComma();
  WriteReal(v);
  WriteText(">");
}

void CvQFilePOV35::WriteObjects(CvMDocObj* document) {
  // The count runs on through all layers, so each mesh numbers its materials after those of the
  // mesh before.
  int textureBase = 0;
  WriteMeshesByLayer(document, [&](CvMMeshObj* mesh) {
    int vertices = 0, lines = 0, faces = 0, refs = 0;
    mesh->CountElements(&vertices, &lines, &faces, &refs);
    // A mesh without faces is left out altogether, so no mesh2 with empty lists is written.
    if (faces != 0) WriteMesh2(document, mesh, textureBase);
  });
}

// The vertex, normal and uv lists have the same length and order, so one index per corner serves
// all three and POV-Ray needs no separate normal or uv indices. The marks are set once, and every
// list is then written by the same walk over the faces.
void CvQFilePOV35::WriteMesh2(CvMDocObj* document, CvMMeshObj* mesh, int& textureBase) {
  WriteText("mesh2{\r\n");
  SurfaceExport surface;
  surface.Convert(mesh);
  CvMatrix world;
  document->GetWorldTransform(mesh, &world, nullptr);

  bool withUV = false;
  int materialCount = 0;
  for (CvMShader* s : *mesh->GetShaderList()) {
    // One textured material is enough for the whole mesh to get uv_vectors; the entries of its
    // other faces are then written there as well.
    if (CvQWritesTexture(*this, s)) withUV = true;
    s->mExportIndex = textureBase + materialCount;
    ++materialCount;
  }

  // Entries: a shared vertex once (its mark is 2 + its entry index), any
  // other vertex once per face corner (mark 1).
  for (CvMVertex* v : *mesh->GetVertexList()) v->mMark = 0;
  // Take the faces a b c and c b d where only b is not shared. The marks become a 2, b 1, c 4 and
  // d 6, with 5 entries: a, b, c, b, d.
  int entries = 0;
  int faceCount = 0;
  for (CvMFace* f : *mesh->GetFaceList()) {
    ++faceCount;
    CvMVertex* corners[3];
    f->GetCorners(corners);
    for (CvMVertex* v : corners) {
      if (v->mMark == 0) {
        v->mMark = IsSharedVertex(v) ? entries + 2 : 1;
        ++entries;
      } else if (v->mMark == 1) {
        ++entries;
      }
    }
  }
  // Walks the entries in order: `visit` (face, vertex) for each new entry;
  // answers the entry index of every corner through `corner` when given.
  auto walk = [&](auto visit) {
    int next = 0;
    for (CvMFace* f : *mesh->GetFaceList()) {
      CvMVertex* corners[3];
      f->GetCorners(corners);
      int indices[3];
      for (int i = 0; i < 3; ++i) {
        CvMVertex* v = corners[i];
        // A shared vertex is new exactly when its entry index is the next one; later `next` has
        // moved past it and the stored index is used. In the example above the faces come out as
        // 0,1,2 and 2,3,4.
        const bool fresh = v->mMark == 1 || v->mMark - 2 == next;
        indices[i] = fresh ? next : static_cast<int>(v->mMark - 2);
        if (fresh) {
          visit(f, v, -1, nullptr);
          ++next;
        }
      }
      // After its corners each face is visited once more, without a vertex but with its indices.
      // The lists of entries skip this call, and face_indices uses nothing else.
      visit(f, nullptr, 0, indices);
    }
    return next;
  };
  char line[96];
  // Each list of a mesh2 starts with its length, so the number of entries must be known before the
  // first one is written.
  auto countLine = [&](const char* head, int n) {
    WriteText(head);
    std::snprintf(line, sizeof line, "      %8d,\r\n", n);
    WriteText(line);
  };

  countLine("    vertex_vectors{\r\n", entries);
  int written = 0;
  const int walked = walk([&](CvMFace*, CvMVertex* v, int, const int*) {
    if (v == nullptr) return;
    if (written++ > 0) WriteComma();
    WriteVector(WorldPoint(world, v->mPos));
    WriteNewline();
  });
  // The length is already in the file at this point. If the walk gave another number, POV-Ray
  // would misread everything after it.
  CV_ASSERT(walked == entries && written == entries);
  WriteText("    }\r\n");

  countLine("    normal_vectors{\r\n", entries);
  written = 0;
  walk([&](CvMFace* f, CvMVertex* v, int, const int*) {
    if (v == nullptr) return;
    if (written++ > 0) WriteComma();
    WriteVector(Mirror(CornerNormal(f, v, world)));
    WriteNewline();
  });
  WriteText("    }\r\n");

  if (withUV) {
    countLine("    uv_vectors{\r\n", entries);
    written = 0;
    walk([&](CvMFace* f, CvMVertex* v, int, const int*) {
      if (v == nullptr) return;
      if (written++ > 0) WriteComma();
      double u = 0.0, w = 0.0;
      // The coordinates are those of this face's corner. For a shared vertex the first face speaks
      // for all, as IsSharedVertex asked for equal ones.
      v->GetCornerUV(f, &u, &w);
      WriteUV(u, w);
      WriteNewline();
    });
    WriteText("    }\r\n");
  }

  WriteText("    texture_list{\r\n");
  std::snprintf(line, sizeof line, "      %4d,\r\n", materialCount);
  WriteText(line);
  // The order of the shader list is the order in which mExportIndex was given out, so a texture's
  // position equals its number minus textureBase.
  for (CvMShader* s : *mesh->GetShaderList()) WriteTextures(s);
  WriteText("    }\r\n");

  countLine("    face_indices{\r\n", faceCount);
  written = 0;
  walk([&](CvMFace* f, CvMVertex*, int, const int* indices) {
    if (indices == nullptr) return;
    if (written++ > 0) WriteComma();
    // texture_list counts from 0 in every mesh2: with a base of 3, material number 4 is texture 1.
    // A face without a material takes the first texture.
    const int texture = f->mShader != nullptr ? f->mShader->mExportIndex - textureBase : 0;
    std::snprintf(line, sizeof line, "<%d,%d,%d>,%d\r\n", indices[0], indices[1], indices[2], texture);
    WriteText(line);
  });
  WriteText("    }\r\n");

  textureBase += materialCount;
  surface.RestoreAll();
  WriteText("}\r\n");
}

// ---------------------------------------------------------------------------
// The export

void CvQFilePOV::Export(CvMDocObj* document) {
  // Starts the numbering again, so the assertion in WriteTextures also holds when the same object
  // exports twice.
  mTextureCount = 0;
  CvQSceneExportBracket(document, [&] {
    // CvQFilePOV35 runs through these same steps; its own WriteHeader and WriteObjects are picked
    // by virtual call.
    WriteHeader();
    const CvQSceneCamera camera = CvQSceneCameraOf(document);
    ThrowIfFailed();
    double grid = 0.0;
    document->GetGridSettings(nullptr, &grid, nullptr, nullptr, nullptr, nullptr);
    WriteCamera(camera);
    // Must come before WriteObjects, whose textures contain the ambient value set here.
    WriteLights(camera, grid);
    WriteObjects(document);
  });
}
