// The home-design scene export.
#include "formats/CvQFileHome.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQHomeScene.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::WriteInsideEdit;
using cvfilesteps::CollectExportMeshes;
using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;

// One polygon of the walk with what the passes need of it.
struct Polygon {
  int mCount;
  int mMaterial;  // index into the distinct materials
  CvVec3 mPositions[4];
  CvVec3 mNormals[4];
  double mUV[4][2];
};

struct MeshPolygons {
  CvMatrix mTransform;      // world transform and scale
  double mNormalTurn[9];    // the world transform's linear part, inverted and transposed
  bool mTurnNormals;
  std::vector<Polygon> mPolygons;
};

// The normal a polygon corner is drawn with, by its corner kind.
CvVec3 CornerNormal(CvMFace* face, CvMVertex* corner, uint8_t kind, const CvVec3& stored) {
  switch (kind) {
    case kCvCornerFaceNormal:
      return face->GetNormal();
    case kCvCornerStored:
      return stored;
    default:
      return corner->ComputeNormal();
  }
}

// Normals follow the object's turn: the inverse transpose of the world
// transform's linear part (a singular transform leaves them unturned).
void NormalTurnOf(const CvMatrix& world, MeshPolygons& out) {
  CvMatrix inverse;
  CvMatrixInverse(&world, &inverse);
  bool finite = true;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      const double v = inverse.m[c * 4 + r];
      out.mNormalTurn[r * 3 + c] = v;
      finite = finite && std::isfinite(v);
    }
  }
  out.mTurnNormals = finite;
}

CvVec3 TurnNormal(const MeshPolygons& mesh, const CvVec3& n) {
  if (!mesh.mTurnNormals) return n;
  const double* t = mesh.mNormalTurn;
  return CvVec3{n.x * t[0] + n.y * t[3] + n.z * t[6], n.x * t[1] + n.y * t[4] + n.z * t[7],
                n.x * t[2] + n.y * t[5] + n.z * t[8]};
}

// A colour value 0 to 255: truncated toward zero, then held in range.
int Level(double value) {
  if (!(value > 0.0)) return 0;
  return value >= 255.0 ? 255 : static_cast<int>(value);
}

void ColourOf(const CvMShader& m, CWMaterial& out) {
  const CvVec3& d = m.mDiffuse;
  const CvVec3& a = m.mAmbient;
  out.SetDiffuse(Level(255.0 * d.x), Level(255.0 * d.y), Level(255.0 * d.z));
  out.SetAmbient(Level(306.0 * a.x * d.x), Level(306.0 * a.y * d.y), Level(306.0 * a.z * d.z));
  const int sp = Level(255.0 * m.mSpecular);
  out.SetSpecular(sp, sp, sp);
  if (m.mOpacity < 1.0) out.SetOpacity(Level(255.0 * m.mOpacity));
  out.SetShininess(Level(50.0 * m.mSpecular));
}

// -x, with no negative zero on file.
float Negated(double x) { return x == 0.0 ? 0.0f : static_cast<float>(-x); }

// A value on file, with no negative zero.
float OnFile(double x) { return x == 0.0 ? 0.0f : static_cast<float>(x); }

[[noreturn]] void OutOfMemory() { throw CvFileError{kCvFileOutOfMemory}; }

}  // namespace

std::filesystem::path CvQFileCWS::TextureFilePath(int n) const {
  const std::filesystem::path own(OwnPath());
  std::string name = own.filename().string();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return own.parent_path() / (name + std::to_string(n) + ".bmp");
}

void CvQFileCWS::Export(CvMDocObj* document) {
  WriteInsideEdit(document, [&] {
    ExportInEdit(document);
  });
}

void CvQFileCWS::ExportInEdit(CvMDocObj* document) try {
  CWScene scene;
  CWFrame root;
  scene.SetTextMode(!(mFileScale > 0.0));
  const double s = std::fabs(mFileScale);

  CvArray<CvMObject*> meshes(16);
  CollectExportMeshes(document, meshes);
  SurfaceExport surfaces;
  for (CvMObject* object : meshes) surfaces.Convert(static_cast<CvMMeshObj*>(object));

  // The polygons of every mesh in collection order, faces in list order,
  // each quad once; with the distinct material of each.
  std::vector<CvMShader*> materials;
  std::unordered_map<const CvMShader*, int> materialOf;
  std::vector<MeshPolygons> walk(static_cast<size_t>(meshes.mCount));
  for (int i = 0; i < meshes.mCount; ++i) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(meshes[i]);
    MeshPolygons& out = walk[static_cast<size_t>(i)];
    out.mTransform = cvfilesteps::ScaledWorldTransform(document, mesh, s);
    CvMatrix world;
    document->GetWorldTransform(mesh, &world, nullptr);
    NormalTurnOf(world, out);
    if (mesh->GetFaceList() == nullptr) continue;
    for (CvMFace* f : *mesh->GetFaceList()) f->mMark = 0;
    for (CvMFace* f : *mesh->GetFaceList()) {
      if (f->mMark != 0) continue;
      f->mMark = 1;
      CvMFace* partner = nullptr;
      CvMLine* lines[5];
      CvMVertex* corners[4];
      uint8_t kinds[4] = {};
      CvVec3 stored[4];
      Polygon p{};
      p.mCount = GetFacePolygon(f, &partner, lines, corners, p.mUV, kinds, stored);
      if (partner != nullptr) partner->mMark = 1;
      for (int j = 0; j < p.mCount; ++j) {
        p.mPositions[j] = corners[j]->mPos;
        p.mNormals[j] = CornerNormal(f, corners[j], kinds[j], stored[j]);
      }
      const CvMShader* shader = f->mShader;
      auto found = materialOf.find(shader);
      if (found == materialOf.end()) {
        int index = -1;
        for (size_t k = 0; k < materials.size() && index < 0; ++k) {
          const CvMShader* listed = materials[k];
          if (shader != nullptr && listed != nullptr && listed->Equals(*shader, false)) index = static_cast<int>(k);
        }
        if (index < 0) {
          index = static_cast<int>(materials.size());
          materials.push_back(const_cast<CvMShader*>(shader));
        }
        found = materialOf.emplace(shader, index).first;
      }
      p.mMaterial = found->second;
      out.mPolygons.push_back(p);
    }
    ThrowIfFailed();
  }

  // Colours and texture files.
  std::vector<bool> textured(materials.size());
  bool anyTextured = false;
  int textureNumber = 0;
  for (size_t k = 0; k < materials.size(); ++k) {
    CvMShader* m = materials[k];
    textured[k] = CvQWritesTexture(*this, m);
    if (textured[k]) {
      anyTextured = true;
      const std::filesystem::path file = TextureFilePath(textureNumber++);
      // A picture that cannot be written is reported there; the script
      // then finds no file and the export fails.
      CvWriteBmp24(file, m->mTexture);
      CvClearError();
      CWTexture texture(file.string().c_str());
      if (scene.AddTexture(texture) < 0) OutOfMemory();
    } else {
      CWMaterial colour;
      if (m != nullptr) ColourOf(*m, colour);
      if (scene.AddColour(colour) < 0) OutOfMemory();
    }
  }

  // The v span: the whole part of the v range over every corner.
  int span = 0;
  if (anyTextured) {
    double low = 0.0, high = 0.0;
    bool first = true;
    for (const MeshPolygons& mesh : walk) {
      for (const Polygon& p : mesh.mPolygons) {
        for (int j = 0; j < p.mCount; ++j) {
          const double v = textured[static_cast<size_t>(p.mMaterial)] ? p.mUV[j][1] : 0.0;
          low = first ? v : std::min(low, v);
          high = first ? v : std::max(high, v);
          first = false;
        }
      }
    }
    span = static_cast<int>(std::trunc(high - low));
  }

  // The meshes of each material. The running count c takes every polygon
  // of the walk; at kCvHomeMeshCorners the waiting polygons become the
  // faces of one file mesh and counting goes on from their corner count.
  int textureIndex = 0, colourIndex = 0;
  for (size_t k = 0; k < materials.size(); ++k) {
    const bool isTextured = textured[k];
    CWMesh mesh;
    std::vector<int> queue;
    int c = 0;
    auto emit = [&]() {
      c = 0;
      for (int n : queue) {
        int16_t indices[4];
        for (int j = 0; j < n; ++j) indices[j] = static_cast<int16_t>(c + j);
        c += n;
        mesh.AddFace(static_cast<uint16_t>(n), indices, indices);
        if (isTextured) {
          mesh.SetTextureIndex(static_cast<int16_t>(textureIndex));
        } else {
          mesh.SetColourIndex(static_cast<int16_t>(colourIndex));
        }
      }
      const size_t before = root.mShapes.size();
      root.AddShape(mesh);
      if (root.mShapes.size() != before + 1) OutOfMemory();
      mesh.Clear();
      queue.clear();
    };
    for (const MeshPolygons& source : walk) {
      for (const Polygon& p : source.mPolygons) {
        c += p.mCount;
        if (c >= kCvHomeMeshCorners) emit();
        if (p.mMaterial != static_cast<int>(k)) continue;
        queue.push_back(p.mCount);
        for (int j = 0; j < p.mCount; ++j) {
          CvVec3 at;
          CvMatrixTransformPoint(&source.mTransform, &p.mPositions[j], &at);
          mesh.AddVertex(Negated(at.x), OnFile(at.z), OnFile(at.y));
          const CvVec3 n = TurnNormal(source, p.mNormals[j]);
          mesh.AddNormal(Negated(n.x), OnFile(n.z), OnFile(n.y));
        }
        if (isTextured) {
          for (int j = 0; j < p.mCount; ++j) {
            mesh.AddTexCoord(OnFile(p.mUV[j][0]), OnFile(span - p.mUV[j][1]));
          }
        }
      }
    }
    if (!queue.empty()) emit();
    if (isTextured) {
      ++textureIndex;
    } else {
      ++colourIndex;
    }
  }
  surfaces.RestoreAll();
  ThrowIfFailed();
  scene.SetRootPart(root);
  if (scene.mRootPart == nullptr) OutOfMemory();

  // The script goes into a temporary file of ours beside the output (the
  // scene logs a failure beside its file; one that a killed export left is
  // removed by the next write there), then into this stream; the temporary
  // file goes when `temporary` does.
  CvFileWrite temporary{std::filesystem::path(OwnPath())};
  if (!temporary.IsOpen()) throw CvFileError{kCvFileCannotOpen, CvFileCauseFromErrno(temporary.Error())};
  const std::filesystem::path script = temporary.TempPath();
  scene.SetLogErrors(1);
  if (scene.WriteFile(script.c_str()) == 0) throw CvFileError{kCvFileIOError, kCvFileCauseGeneric};
  std::ifstream in(script, std::ios::binary);
  if (!in) throw CvFileError{kCvFileIOError, kCvFileCauseGeneric};
  char buffer[8192];
  while (in) {
    in.read(buffer, sizeof buffer);
    if (in.gcount() > 0) WriteBytes(buffer, static_cast<int>(in.gcount()));
  }
  if (in.bad()) throw CvFileError{kCvFileIOError, kCvFileCauseGeneric};
} catch (const std::bad_alloc&) {
  OutOfMemory();
}
