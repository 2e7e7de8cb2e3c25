// Helpers of the mesh writer tests: meshes built from point and triangle
// tables, textured materials, and the asset-import tool as an independent
// reader of the written files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tests/formats/ReaderTestSupport.h"

namespace writertest {

using readertest::HaveCommand;
using readertest::InCi;
using readertest::RunCommand;

struct Tri {
  int a, b, c;
  int material = 0;  // index into the mesh's materials
};

// A mesh of the document with `materials` materials (base colours from
// `colours`, grey when missing), the points and the triangles.
inline CvMMeshObj* BuildMesh(CvMDocObj& doc, const std::vector<CvVec3>& points, const std::vector<Tri>& tris,
                             int materials = 1, const std::vector<CvVec3>& colours = {}) {
  auto* mesh = new CvMMeshObj();
  for (int i = 0; i < materials; ++i) mesh->NewShader();
  // Material i is the i-th of the mesh's list.
  std::vector<CvMShader*> shaders;
  for (CvMShader* s : *mesh->GetShaderList()) {
    const size_t i = shaders.size();
    s->mDiffuse = i < colours.size() ? colours[i] : CvVec3{0.5, 0.5, 0.5};
    shaders.push_back(s);
  }
  std::vector<CvMVertex*> v;
  for (const CvVec3& p : points) v.push_back(mesh->NewVertexAt(p));
  for (const Tri& t : tris) {
    EXPECT_NE(mesh->NewFaceFromVertices(v[static_cast<size_t>(t.a)], v[static_cast<size_t>(t.b)],
                                        v[static_cast<size_t>(t.c)], shaders[static_cast<size_t>(t.material)]),
              nullptr);
  }
  mesh->EndEdit(false);
  EXPECT_TRUE(doc.AddChild(mesh));
  return mesh;
}

// The faces of a mesh in list order.
inline std::vector<CvMFace*> Faces(CvMMeshObj* mesh) {
  std::vector<CvMFace*> out;
  for (CvMFace* f : *mesh->GetFaceList()) out.push_back(f);
  return out;
}
inline std::vector<CvMShader*> Materials(CvMMeshObj* mesh) {
  std::vector<CvMShader*> out;
  for (CvMShader* s : *mesh->GetShaderList()) out.push_back(s);
  return out;
}

// Deletes the faces that use the vertex at `point`, keeping their lines: the
// vertex stays in the mesh on wire lines only.
inline void LeaveOnWires(CvMMeshObj* mesh, const CvVec3& point) {
  mesh->BeginEdit();
  for (CvMFace* f : Faces(mesh)) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      if (v->mPos.x == point.x && v->mPos.y == point.y && v->mPos.z == point.z) {
        f->Delete(2);
        break;
      }
    }
  }
  mesh->EndEdit(false);
}

// Gives a material a w x h texture; texel (x, y) of stored row y (row 0 the
// bottom row) from `texel`.
template <class F>
void GiveTexture(CvMShader* material, int w, int h, F texel) {
  material->mTexture.FreePixels();
  material->mTexture.mWidth = w;
  material->mTexture.mHeight = h;
  material->mTexture.mPixels = CvImageAllocPixels(w, h);
  ASSERT_NE(material->mTexture.mPixels, nullptr);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t rgba = texel(x, y);
      uint8_t* p = material->mTexture.mPixels + (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4;
      p[0] = static_cast<uint8_t>(rgba >> 24);
      p[1] = static_cast<uint8_t>(rgba >> 16);
      p[2] = static_cast<uint8_t>(rgba >> 8);
      p[3] = static_cast<uint8_t>(rgba);
    }
  }
}

// Sets a face's corner texture coordinates (corner order).
inline void SetUV(CvMFace* face, double u0, double v0, double u1, double v1, double u2, double v2) {
  const double uv[6] = {u0, v0, u1, v1, u2, v2};
  ASSERT_TRUE(face->SetCornerUVs(uv));
}

inline bool HaveAssimp() { return std::system("command -v assimp >/dev/null 2>&1") == 0; }

// Runs "assimp info" on the file: its exit status, with the output in *out.
inline int AssimpInfo(const std::filesystem::path& file, std::string* out) {
  return RunCommand("assimp info '" + file.string() + "'", out);
}

// Whether the tool lists a reader for files ending in ".ext".
inline bool AssimpReadsExtension(const std::string& ext) {
  FILE* pipe = popen("assimp listext 2>/dev/null", "r");
  if (pipe == nullptr) return false;
  std::string list;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) list.append(buffer, n);
  pclose(pipe);
  while (!list.empty() && (list.back() == '\n' || list.back() == '\r')) list.pop_back();
  list += ";";
  return list.find("*." + ext + ";") != std::string::npos;
}

// The number after "label" on a line of assimp's summary, or -1.
inline int AssimpCount(const std::string& info, const std::string& label) {
  const size_t at = info.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + label.size());
}

}  // namespace writertest
