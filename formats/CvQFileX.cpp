// The DirectX text writer.
#include "formats/CvQFileX.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFileSteps.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::CollectExportMeshes;
using cvfilesteps::Fail;
using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;
using cvfilesteps::WriteFormatted;
using cvfilesteps::WriteInsideEdit;

// Writes the text byte for byte, with no format parsing, then a CR LF pair; lines that carry
// values go through WriteFormatted and bring their own "\r\n".
void Line(CvQFile* file, const char* text) {
  file->WriteBytes(text, static_cast<int>(std::strlen(text)));
  file->WriteBytes("\r\n", 2);
}

// Values too small to matter are written as 0 (never "-0.000000").
double Tidy(double x) { return std::fabs(x) < 1e-8 ? 0.0 : x; }

// The standard templates: name, GUID, members (a member written without
// the leading blank starts with '!'), in file order.
struct Template {
  const char* name;
  const char* guid;
  // Slots without an initializer are null, and WriteTemplates stops at the first null. The longest
  // entries, Material and Mesh, fill five of the six slots.
  const char* members[6];
};

// The order matters because WriteTemplates writes the table from top to bottom: a template stands
// after those its members name, as ColorRGBA does before IndexedColor and MeshFace before
// MeshNormals. Put a new entry below whatever it refers to.
const Template kTemplates[] = {
    {"Header", "3D82AB43-62DA-11cf-AB39-0020AF71E433", {"WORD major;", "WORD minor;", "DWORD flags;"}},
    {"Vector", "3D82AB5E-62DA-11cf-AB39-0020AF71E433", {"FLOAT x;", "FLOAT y;", "FLOAT z;"}},
    {"Coords2d", "F6F23F44-7686-11cf-8F52-0040333594A3", {"FLOAT u;", "FLOAT v;"}},
    {"Matrix4x4", "F6F23F45-7686-11cf-8F52-0040333594A3", {"array FLOAT matrix[16];"}},
    {"ColorRGBA",
     "35FF44E0-6C7C-11cf-8F52-0040333594A3",
     {"FLOAT red;", "FLOAT green;", "FLOAT blue;", "FLOAT alpha;"}},
    {"ColorRGB", "D3E16E81-7835-11cf-8F52-0040333594A3", {"FLOAT red;", "FLOAT green;", "FLOAT blue;"}},
    {"IndexedColor", "1630B820-7842-11cf-8F52-0040333594A3", {"DWORD index;", "ColorRGBA indexColor;"}},
    {"Boolean", "4885AE61-78E8-11cf-8F52-0040333594A3", {"WORD truefalse;"}},
    {"Boolean2d", "4885AE63-78E8-11cf-8F52-0040333594A3", {"Boolean u;", "Boolean v;"}},
    {"MaterialWrap", "4885AE60-78E8-11cf-8F52-0040333594A3", {"Boolean u;", "Boolean v;"}},
    {"TextureFilename", "A42790E1-7810-11cf-8F52-0040333594A3", {"STRING filename;"}},
    {"Material",
     "3D82AB4D-62DA-11cf-AB39-0020AF71E433",
     {"ColorRGBA faceColor;", "FLOAT power;", "ColorRGB specularColor;", "ColorRGB emissiveColor;", "[...]"}},
    {"MeshFace",
     "3D82AB5F-62DA-11cf-AB39-0020AF71E433",
     {"DWORD nFaceVertexIndices;", "array DWORD faceVertexIndices[nFaceVertexIndices];"}},
    {"MeshFaceWraps",
     "4885AE62-78E8-11cf-8F52-0040333594A3",
     {"DWORD nFaceWrapValues;", "Boolean2d faceWrapValues;"}},
    {"MeshTextureCoords",
     "F6F23F40-7686-11cf-8F52-0040333594A3",
     {"DWORD nTextureCoords;", "array Coords2d textureCoords[nTextureCoords];"}},
    {"MeshMaterialList",
     "F6F23F42-7686-11cf-8F52-0040333594A3",
     {"DWORD nMaterials;", "DWORD nFaceIndexes;", "array DWORD faceIndexes[nFaceIndexes];", "[Material]"}},
    {"MeshNormals",
     "F6F23F43-7686-11cf-8F52-0040333594A3",
     {"DWORD nNormals;", "array Vector normals[nNormals];", "DWORD nFaceNormals;",
      "array MeshFace faceNormals[nFaceNormals];"}},
    {"MeshVertexColors",
     "1630B821-7842-11cf-8F52-0040333594A3",
     {"DWORD nVertexColors;", "array IndexedColor vertexColors[nVertexColors];"}},
    {"Mesh",
     "3D82AB44-62DA-11cf-AB39-0020AF71E433",
     {"DWORD nVertices;", "array Vector vertices[nVertices];", "DWORD nFaces;", "array MeshFace faces[nFaces];",
      "[...]"}},
    {"FrameTransformMatrix", "F6F23F41-7686-11cf-8F52-0040333594A3", {"Matrix4x4 frameMatrix;"}},
    {"Frame", "3D82AB46-62DA-11cf-AB39-0020AF71E433", {"[...]"}},
    {"FloatKeys", "10DD46A9-775B-11cf-8F52-0040333594A3", {"DWORD nValues;", "array FLOAT values[nValues];"}},
    {"TimedFloatKeys", "F406B180-7B3B-11cf-8F52-0040333594A3", {"DWORD time;", "FloatKeys tfkeys;"}},
    {"AnimationKey",
     "10DD46A8-775B-11cf-8F52-0040333594A3",
     {"DWORD keyType;", "DWORD nKeys;", "!array TimedFloatKeys keys[nKeys];"}},
    {"AnimationOptions", "E2BF56C0-840F-11cf-8F52-0040333594A3", {"DWORD openclosed;", "DWORD positionquality;"}},
    {"Animation", "3D82AB4F-62DA-11cf-AB39-0020AF71E433", {"[...]"}},
    {"AnimationSet", "3D82AB50-62DA-11cf-AB39-0020AF71E433", {"[Animation]"}},
};

// The normal a corner is drawn with, by the face's corner mode.
CvVec3 CornerNormal(CvMFace* face, CvMVertex* corner, int c) {
  // A corner set to use a stored normal falls back to the face normal when the face holds no
  // stored normals. Modes other than these two get the normal computed at the vertex.
  switch (face->mCornerFlags[c]) {
    case kCvCornerFaceNormal:
      return face->GetNormal();
    case kCvCornerStored:
      if (face->CornerNormals() != nullptr) return face->CornerNormals()->mNormal[c];
      return face->GetNormal();
    default:
      return corner->ComputeNormal();
  }
}

// Returns true or not at all: the error state is set first, then Fail leaves the export. That is
// why no return follows it and why callers may ignore the result.
bool AddOrFail(CvArray<CvMFace*>& list, CvMFace* f) {
  if (list.Add(f)) return true;
  CvOutOfMemory();
  Fail();
}

}  // namespace

CvQFileX::CvQFileX(const std::filesystem::path& path, unsigned flags)
    : CvQFile(path, flags) {}

// Drops an extension only when it is a single character, then adds the number: "box.x" with n = 0
// gives "box0.bmp", while "box.xof" gives "box.xof0.bmp". WriteMaterials uses the result both
// inside the model and for the image on disk, so the two agree.
std::string CvQFileX::TextureFileName(int n) const {
  const std::string& path = mPath.empty() ? GetFilePath() : mPath;
  std::string title = std::filesystem::path(path).filename().string();
  if (title.size() >= 2 && title[title.size() - 2] == '.') title.resize(title.size() - 2);
  return title + std::to_string(n) + ".bmp";
}

void CvQFileX::WriteTemplates() {
  // The signature must be the first 16 bytes of the file: the magic word, the format version, the
  // text form and the float size.
  Line(this, "xof 0302txt 0064");
  for (const Template& t : kTemplates) {
    WriteFormatted(this, "template %s {\r\n", t.name);
    WriteFormatted(this, " <%s>\r\n", t.guid);
    for (const char* member : t.members) {
      if (member == nullptr) break;
      // The '!' is a marker for this loop only and is skipped, so it never reaches the file.
      if (member[0] == '!') {
        Line(this, member + 1);
      } else {
        WriteFormatted(this, " %s\r\n", member);
      }
    }
    Line(this, "}");
    Line(this, "");
  }
  // An instance of the Header template, its values in the order of that template's members: major
  // 1, minor 0, flags 1.
  Line(this, "Header {");
  Line(this, " 1;");
  Line(this, " 0;");
  Line(this, " 1;");
  Line(this, "}");
  Line(this, "");
}

// Writes each entry of mMaterials under the name Material plus its position. WriteMaterialList
// later refers to these names and positions, so the list must be complete before this runs and
// stay unchanged until the last mesh is written.
void CvQFileX::WriteMaterials() {
  const std::filesystem::path folder = std::filesystem::path(mPath.empty() ? GetFilePath() : mPath).parent_path();
  int textures = 0;
  for (int i = 0; i < mMaterials.mCount; ++i) {
    CvMShader* m = mMaterials[i];
    WriteFormatted(this, "Material Material%d {\r\n", i);
    // A textured material is written with white in place of its own diffuse colour, and its colour
    // comes from the image alone.
    if (CvQWritesTexture(*this, m)) {
      Line(this, "1.000000, 1.000000, 1.000000, 1.000000;;");
      Line(this, "0.0;");
      Line(this, "1.00, 1.00, 1.00;;");
      Line(this, "0.00, 0.00, 0.00;;");
      Line(this, " TextureFilename {");
      // The counter advances for textured materials only: if materials 1 and 3 have textures,
      // their images are numbered 0 and 1.
      const std::string name = TextureFileName(textures++);
      WriteFormatted(this, "  \"%s\";\r\n", name.c_str());
      Line(this, " }");
      // Beside the model, never in the working folder; a failure is
      // reported by the writer and the export goes on.
      CvWriteBmp24(folder / name, m->mTexture);
      // Drops the error a failed bitmap may have left, which would otherwise still be set when
      // Export calls ThrowIfFailed after a mesh.
      CvClearError();
    } else {
      WriteFormatted(this, " %.6f;%.6f;%.6f;1.000000;;\r\n", m->mDiffuse.x, m->mDiffuse.y, m->mDiffuse.z);
      // The power is one number: "0.000000;" (a second ';' would end a
      // structure that is not there, and readers stop at it).
      Line(this, " 0.000000;");
      WriteFormatted(this, " %.6f;%.6f;%.6f;;\r\n", m->mSpecular, m->mSpecular, m->mSpecular);
      Line(this, " 0.000000;0.000000;0.000000;;");
    }
    Line(this, "}");
    Line(this, "");
  }
}

// Negates x after the transform, which mirrors the model; WriteMesh and WriteNormals swap two
// corners of each face to match, so change all of them together. With an identity transform (2, 3,
// 4) becomes "-2.000000;3.000000;4.000000;". Tidy runs after the negation, so x = 0 does not print
// as "-0.000000".
void CvQFileX::WriteVertex(const CvVec3& position, const CvMatrix& transform, bool last) {
  CvVec3 p;
  CvMatrixTransformPoint(&transform, &position, &p);
  WriteFormatted(this, "%.6f;%.6f;%.6f;%s\r\n", Tidy(-p.x), Tidy(p.y), Tidy(p.z), last ? ";" : ",");
}

// Takes s as v + 1, the form WriteMesh stores in its table. For v = 0.25, s is 1.25: the flipped
// form writes 1.25 and the other writes -0.25. These lie a whole tile from 0.25 and 0.75, so a
// repeating texture looks the same.
void CvQFileX::WriteTexCoord(double u, double s, bool last) {
  const double v = mFlipTextureV ? s : 1.0 - s;
  WriteFormatted(this, "%.6f;%.6f;%s\r\n", Tidy(u), Tidy(v), last ? ";" : ",");
}

void CvQFileX::WriteMaterialList(const CvArray<CvMFace*>& faces) {
  Line(this, "MeshMaterialList {");
  WriteFormatted(this, "%d;\r\n", mMaterials.mCount);
  WriteFormatted(this, "%d;\r\n", faces.mCount);
  // The listed material a face's material was merged into. The sampled
  // compare alone would not tell two materials apart whose base colours
  // differ, so the list's own full compare decides, once per material.
  std::unordered_map<const CvMShader*, int> listed;
  // Finds the position in mMaterials for a face's material. The full compare goes through the
  // whole list first, and the quick one is tried only when it finds nothing. Both loops stop at
  // the first hit; no material, or no match, gives 0. Results are cached by pointer, so a mesh
  // with many faces compares each material once.
  auto indexOf = [&](const CvMShader* s) {
    if (s == nullptr) return 0;
    const auto found = listed.find(s);
    if (found != listed.end()) return found->second;
    int index = -1;
    for (int k = 0; k < mMaterials.mCount && index < 0; ++k) {
      if (mMaterials[k]->Equals(*s, false)) index = k;
    }
    for (int k = 0; k < mMaterials.mCount && index < 0; ++k) {
      if (mMaterials[k]->QuickEquals(*s)) index = k;
    }
    if (index < 0) index = 0;
    listed.emplace(s, index);
    return index;
  };
  for (int i = 0; i < faces.mCount; ++i) {
    // One index per face, in the same order as the faces WriteMesh has just written, since the
    // format pairs them by position.
    WriteFormatted(this, "%d%s\r\n", indexOf(faces[i]->mShader), i + 1 < faces.mCount ? "," : ";;");
  }
  // The references follow the order of mMaterials, so the k-th one is what index k above means.
  for (int k = 0; k < mMaterials.mCount; ++k) WriteFormatted(this, "{Material%d}\r\n", k);
  Line(this, "}");
  Line(this, "");
}

// Normals are not shared: each face writes three, and corner c of face i has number 3 * i + c.
// This keeps hard and soft corners apart at the same vertex.
void CvQFileX::WriteNormals(const CvArray<CvMFace*>& faces, const CvMatrix& transform) {
  Line(this, "MeshNormals {");
  WriteFormatted(this, "%d;\r\n", 3 * faces.mCount);
  for (int i = 0; i < faces.mCount; ++i) {
    CvMFace* f = faces[i];
    CvMVertex* corners[3];
    f->GetCorners(corners);
    for (int c = 0; c < 3; ++c) {
      const CvVec3 n = CornerNormal(f, corners[c], c);
      CvVec3 turned;
      CvMatrixTransformVector(&transform, &n, &turned);
      // The export scale must not change the length of a normal.
      CvVec3Normalize(&turned);
      const bool last = i + 1 == faces.mCount && c == 2;
      // The x sign is turned as in WriteVertex, so that normals are mirrored along with the
      // positions.
      WriteFormatted(this, "%.6f;%.6f;%.6f;%s\r\n", -turned.x, turned.y, turned.z, last ? ";" : ",");
    }
  }
  Line(this, "");
  WriteFormatted(this, "%d;\r\n", faces.mCount);
  for (int k = 0; k < faces.mCount; ++k) {
    // Corners 1 and 2 are swapped exactly as in WriteMesh's face list, because normals are matched
    // to vertices corner by corner. Face 1 gives 3,5,4.
    WriteFormatted(this, "3;%d,%d,%d;%s\r\n", 3 * k, 3 * k + 2, 3 * k + 1, k + 1 < faces.mCount ? "," : ";");
  }
  Line(this, "}");
  Line(this, "");
}

// Needs each vertex's mMark to be its place in the vertex list, which WriteMeshObject sets. It
// first settles the vertex numbers and texture table, since the total count must be written ahead
// of the vertices.
void CvQFileX::WriteMesh(CvMMeshObj* mesh, const CvMatrix& transform, const CvArray<CvMFace*>& faces) {
  CvMVertexList* vertices = mesh->GetVertexList();
  // Used vertices, numbered in list order. A vertex's mark is its place in
  // the list (WriteMeshObject); its number is kept beside, -1 while unused.
  std::vector<int> numbers;
  for (CvMVertex* v : *vertices) {
    (void)v;
    numbers.push_back(-1);
  }
  for (CvMFace* f : faces) {
    CvMVertex* corners[3];
    f->GetCorners(corners);
    for (CvMVertex* c : corners) numbers[static_cast<size_t>(c->mMark)] = 0;
  }
  int used = 0;
  // Turns the "used" marks into running numbers: with four vertices of which the second is unused,
  // 0,-1,0,0 becomes 0,-1,1,2 and used is 3.
  for (int& n : numbers) {
    if (n >= 0) n = used++;
  }
  // Extra copies: one per textured corner whose vertex has different
  // coordinates in its faces; the face then names the copy.
  CvArray<CvMVertex*> extras(16);
  std::vector<int> cornerIndex(static_cast<size_t>(faces.mCount) * 3);
  std::vector<double> table;  // u, v + 1 per entry
  bool anyTextured = false;
  for (int i = 0; i < faces.mCount; ++i) {
    CvMFace* f = faces[i];
    CvMVertex* corners[3];
    f->GetCorners(corners);
    const bool textured = CvQWritesTexture(*this, f->mShader);
    anyTextured = anyTextured || textured;
    for (int c = 0; c < 3; ++c) {
      int index = numbers[static_cast<size_t>(corners[c]->mMark)];
      if (textured && !corners[c]->HasUniformUV(false)) {
        // Copies are numbered after the used vertices, so the index must be taken before Add
        // raises the count. With 8 used vertices the first copy is 8 and the next 9. Each such
        // corner gets its own copy, even if another face has equal coordinates there.
        index = used + extras.mCount;
        if (!extras.Add(corners[c])) {
          CvOutOfMemory();
          Fail();
        }
      }
      cornerIndex[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)] = index;
    }
  }
  const int total = used + extras.mCount;
  table.assign(static_cast<size_t>(total) * 2, 0.0);
  for (int i = 0; i < faces.mCount; ++i) {
    CvMFace* f = faces[i];
    if (!CvQWritesTexture(*this, f->mShader)) continue;
    const CvMCornerUV* uv = f->GetCornerUV();
    for (int c = 0; c < 3; ++c) {
      const size_t entry = static_cast<size_t>(cornerIndex[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)]);
      // Faces sharing a vertex with uniform coordinates write the same entry again. A textured
      // corner without coordinates gets u = 0, v = 0, stored as 0 and 1.
      table[2 * entry] = uv != nullptr ? uv->mUV[c][0] : 0.0;
      table[2 * entry + 1] = (uv != nullptr ? uv->mUV[c][1] : 0.0) + 1.0;
    }
  }

  Line(this, "Mesh {");
  WriteFormatted(this, "%d;\r\n", total);
  int written = 0;
  for (CvMVertex* v : *vertices) {
    // Used vertices in list order, then the copies in the order they were added: the very
    // numbering cornerIndex relies on.
    if (numbers[static_cast<size_t>(v->mMark)] < 0) continue;
    WriteVertex(v->mPos, transform, ++written == total);
  }
  for (CvMVertex* v : extras) WriteVertex(v->mPos, transform, ++written == total);
  Line(this, "");
  WriteFormatted(this, "%d;\r\n", faces.mCount);
  for (int i = 0; i < faces.mCount; ++i) {
    const int* k = &cornerIndex[static_cast<size_t>(i) * 3];
    // The corners go out as 0, 2, 1, because negating x reverses the winding.
    WriteFormatted(this, "3;%d,%d,%d;%s\r\n", k[0], k[2], k[1], i + 1 < faces.mCount ? "," : ";");
  }
  Line(this, "");
  WriteMaterialList(faces);
  WriteNormals(faces, transform);
  if (anyTextured) {
    Line(this, "MeshTextureCoords {");
    WriteFormatted(this, "%d;\r\n", total);
    // Writes a pair for every vertex, textured or not, so that entry e belongs to vertex e.
    for (int e = 0; e < total; ++e) {
      WriteTexCoord(table[2 * static_cast<size_t>(e)], table[2 * static_cast<size_t>(e) + 1], e + 1 == total);
    }
    Line(this, "}");
  }
  Line(this, "}");
  int number = 0;
  for (CvMVertex* v : *vertices) v->mMark = number++;
}

// Sets the marks WriteMesh depends on and leaves out hidden faces; a vertex used by hidden faces
// alone is then not written either. A mesh lacking its vertex or face list writes nothing.
void CvQFileX::WriteMeshObject(CvMMeshObj* mesh, const CvMatrix& transform) {
  CvArray<CvMFace*> faces(64);
  if (mesh->GetVertexList() == nullptr || mesh->GetFaceList() == nullptr) return;
  int number = 0;
  for (CvMVertex* v : *mesh->GetVertexList()) v->mMark = number++;
  for (CvMFace* f : *mesh->GetFaceList()) {
    if ((f->mFaceFlags & kCvFaceHidden) == 0) AddOrFail(faces, f);
  }
  WriteMesh(mesh, transform, faces);
}

void CvQFileX::Export(CvMDocObj* document) {
  // Empties the list so that materials of an earlier export do not shift the indexes of this one.
  mMaterials.mCount = 0;
  WriteInsideEdit(document, [&] {
    CvArray<CvMObject*> meshes(16);
    CollectExportMeshes(document, meshes);
    WriteTemplates();
    for (CvMObject* object : meshes) {
      CvMShaderList* list = static_cast<CvMMeshObj*>(object)->GetShaderList();
      if (list == nullptr) continue;
      for (CvMShader* s : *list) {
        bool listed = false;
        for (CvMShader* m : mMaterials) {
          // Equal materials are merged across all meshes and the first one met stays. With A, B
          // and a copy of A, the list is A, B, and WriteMaterialList maps the copy to 0.
          if (m->Equals(*s, false)) {
            listed = true;
            break;
          }
        }
        if (!listed && !mMaterials.Add(s)) {
          CvOutOfMemory();
          Fail();
        }
      }
    }
    WriteMaterials();
    // Two or more meshes are wrapped in one Frame, while a single mesh stands at the top level.
    // The frame carries no matrix, since the vertices are already written in world space.
    const bool framed = meshes.mCount >= 2;
    if (framed) Line(this, "Frame {");
    // A scale of zero or below counts as 1, so the model cannot collapse to a point or be mirrored
    // by it.
    const double s = mFileScale > 0.0 ? mFileScale : 1.0;
    SurfaceExport surfaces;
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      surfaces.Convert(mesh);
      WriteMeshObject(mesh, cvfilesteps::ScaledWorldTransform(document, mesh, s));
      // The converted surface is put back before the error check, so an error found there leaves
      // with this mesh already restored.
      surfaces.RestoreAll();
      ThrowIfFailed();
    }
    if (framed) Line(this, "}");
  });
}
