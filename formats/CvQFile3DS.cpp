// The 3D Studio mesh writer.
#include "formats/CvQFile3DS.h"

#include <cstdio>
#include <cstring>

#include "core/CvErrorState.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "formats/CvQFileSteps.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::WriteInsideEdit;
using cvfilesteps::Fail;
using cvfilesteps::SurfaceExport;
using cvfilesteps::CollectExportMeshes;
using cvfilesteps::ThrowIfFailed;

// Chunk ids of the 3DS format. Each chunk starts with a 2-byte id and a 4-byte length, followed by
// its own data and any nested chunks.
constexpr uint16_t kChunkMain = 0x4D4D;
constexpr uint16_t kChunkEditor = 0x3D3D;
constexpr uint16_t kChunkMaterial = 0xAFFF;
constexpr uint16_t kChunkMatName = 0xA000;
constexpr uint16_t kChunkMatAmbient = 0xA010;
constexpr uint16_t kChunkMatDiffuse = 0xA020;
constexpr uint16_t kChunkMatSpecular = 0xA030;
constexpr uint16_t kChunkMatShininess = 0xA040;
constexpr uint16_t kChunkMatTransparency = 0xA050;
constexpr uint16_t kChunkMatTransFalloff = 0xA052;
constexpr uint16_t kChunkMatReflectBlur = 0xA053;
constexpr uint16_t kChunkMatShading = 0xA100;
constexpr uint16_t kChunkMatTwoSided = 0xA081;
constexpr uint16_t kChunkColor24 = 0x0011;
constexpr uint16_t kChunkPercent = 0x0030;
constexpr uint16_t kChunkObject = 0x4000;
constexpr uint16_t kChunkTriMesh = 0x4100;
constexpr uint16_t kChunkVertices = 0x4110;
constexpr uint16_t kChunkFaces = 0x4120;
constexpr uint16_t kChunkFaceMaterials = 0x4130;
constexpr uint16_t kChunkSmoothing = 0x4150;

constexpr uint16_t kFaceFlags = 7;

// Rounds to the nearest byte for c in 0 to 1: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
uint8_t ColorByte(double c) { return static_cast<uint8_t>(static_cast<int>(c * 255.0 + 0.5)); }

// Both the material definitions and the face lists get their names here, because a face list
// refers to its material by name alone.
void MaterialName(int number, char out[32]) { std::snprintf(out, 32, "MATERIAL%d", number); }

template <class T, class F>
void ForEach(CvMElementList<T>* list, F visit) {
  // A mesh without such a list counts as one with an empty list.
  if (list == nullptr) return;
  for (T* item : *list) visit(item);
}

}  // namespace

// The length is not known yet, so a zero holds its place until EndChunk. The result is an offset
// and not a pointer, since mOut may move as it grows.
size_t CvQFile3DS::BeginChunk(uint16_t id) {
  const size_t start = mOut.size();
  WriteUShort(id);
  WriteULong(0);
  return start;
}

// The length covers the 6 header bytes and everything appended since, so nested chunks must be
// ended before their parent. A colour chunk comes to 6 + 3 = 9 bytes.
int CvQFile3DS::EndChunk(size_t start) {
  const size_t length = mOut.size() - start;
  cvbytes::PatchLe32(mOut, start + 2, static_cast<uint32_t>(length));
  return static_cast<int>(length);
}

// Takes up to 8 characters of the file name before its first dot: "robot_arm.3ds" gives
// "robot_ar". One other character among those, such as a space, refuses the whole name, and out is
// then left unchanged.
bool CvQFile3DS::MakeObjectName(std::string& out) const {
  const std::string title = std::filesystem::path(GetFilePath()).filename().string();
  std::string name;
  for (size_t i = 0; i < title.size() && i < 8; ++i) {
    const char c = title[i];
    if (c == '.') break;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
    name.push_back(c);
  }
  if (name.empty()) return false;
  out = name;
  return true;
}

int CvQFile3DS::WriteColorChunk(float red, float green, float blue) {
  const size_t start = BeginChunk(kChunkColor24);
  WriteUChar(ColorByte(red));
  WriteUChar(ColorByte(green));
  WriteUChar(ColorByte(blue));
  return EndChunk(start);
}

// The value sits in a percent chunk of 6 + 2 = 8 bytes inside the chunk of the given id, which
// makes 14 bytes in all.
int CvQFile3DS::WritePercentChunk(uint16_t id, int value) {
  const size_t start = BeginChunk(id);
  const size_t inner = BeginChunk(kChunkPercent);
  WriteShort(static_cast<int16_t>(value));
  EndChunk(inner);
  return EndChunk(start);
}

int CvQFile3DS::WriteMaterial(CvMShader* material, int number) {
  const size_t start = BeginChunk(kChunkMaterial);
  char name[32];
  MaterialName(number, name);
  size_t chunk = BeginChunk(kChunkMatName);
  // The + 1 takes in the ending zero byte, which the format needs to find the end of the name.
  mOut.insert(mOut.end(), name, name + std::strlen(name) + 1);
  EndChunk(chunk);

  // Ambient and diffuse are both written from the diffuse colour.
  const CvVec3& base = material->mDiffuse;
  chunk = BeginChunk(kChunkMatAmbient);
  WriteColorChunk(static_cast<float>(base.x), static_cast<float>(base.y), static_cast<float>(base.z));
  EndChunk(chunk);
  chunk = BeginChunk(kChunkMatDiffuse);
  WriteColorChunk(static_cast<float>(base.x), static_cast<float>(base.y), static_cast<float>(base.z));
  EndChunk(chunk);
  const float grey = static_cast<float>(material->mSpecular * 0.5);
  chunk = BeginChunk(kChunkMatSpecular);
  WriteColorChunk(grey, grey, grey);
  EndChunk(chunk);

  WritePercentChunk(kChunkMatShininess, 50);
  // The file stores transparency, the reverse of opacity, as a rounded percentage: an opacity of
  // 0.25 gives 75.
  WritePercentChunk(kChunkMatTransparency, static_cast<int>((1.0 - material->mOpacity) * 100.0 + 0.5));
  WritePercentChunk(kChunkMatTransFalloff, 0);
  WritePercentChunk(kChunkMatReflectBlur, 0);

  chunk = BeginChunk(kChunkMatShading);
  WriteShort(3);
  EndChunk(chunk);
  // This chunk has no data; its presence alone is the setting.
  chunk = BeginChunk(kChunkMatTwoSided);
  EndChunk(chunk);
  return EndChunk(start);
}

// Numbers run on through all meshes, one for each entry of a shader list. WriteObjects advances
// mMaterialBase in the same order, so that the names in the face lists meet these definitions.
int CvQFile3DS::WriteMaterials() {
  const size_t start = mOut.size();
  int number = 0;
  for (CvMMeshObj* mesh : mMeshes) {
    ForEach(mesh->GetShaderList(), [&](CvMShader* s) { WriteMaterial(s, number++); });
  }
  return static_cast<int>(mOut.size() - start);
}

// Expects the marks and mVertexNumbers as WriteTriMesh prepared them: -1 for a vertex no face
// uses, 0 for a used one. Each 0 is replaced by the vertex's number in the file, which WriteFaces
// then reads.
int CvQFile3DS::WriteVertices(CvMMeshObj* mesh, const CvMatrix& world) {
  // Refused before anything of the list is written: indexes are 16 bits.
  int used = 0;
  for (int n : mVertexNumbers) {
    if (n >= 0) ++used;
  }
  if (used > kMaxElements) Fail();

  const double s = mFileScale;
  const size_t start = BeginChunk(kChunkVertices);
  WriteUShort(static_cast<uint16_t>(used));
  int number = 0;
  ForEach(mesh->GetVertexList(), [&](CvMVertex* v) {
    int& slot = mVertexNumbers[static_cast<size_t>(v->mMark)];
    // Unused vertices are left out and take no number, so the numbers written stay without gaps
    // and match the count above.
    if (slot < 0) return;
    CvVec3 p;
    CvMatrixTransformPoint(&world, &v->mPos, &p);
    WriteFloat(static_cast<float>(s * p.x));
    // Turns the axes so that the model's y becomes the file's z: at scale 1 the point (1, 2, 3) is
    // written as (1, -3, 2).
    WriteFloat(static_cast<float>(-s * p.z));
    WriteFloat(static_cast<float>(s * p.y));
    slot = number++;
  });
  return EndChunk(start);
}

// Lists the faces that carry this material, by the numbers WriteFaces left in their marks. A
// material without faces still gets its chunk, with a count of 0.
int CvQFile3DS::WriteFaceMaterials(CvMMeshObj* mesh, CvMShader* material, int number) {
  const size_t start = BeginChunk(kChunkFaceMaterials);
  char name[32];
  MaterialName(number, name);
  const size_t nameLength = std::strlen(name) < 16 ? std::strlen(name) : 16;
  mOut.insert(mOut.end(), name, name + nameLength);
  WriteUChar(0);
  // The count is known only after the walk over the faces, so its two bytes are reserved here and
  // filled in afterwards, low byte first.
  const size_t countAt = mOut.size();
  WriteUShort(0);
  uint32_t count = 0;
  ForEach(mesh->GetFaceList(), [&](CvMFace* f) {
    if (f->mShader != material) return;
    WriteUShort(static_cast<uint16_t>(f->mMark));
    ++count;
  });
  mOut[countAt] = static_cast<uint8_t>(count);
  mOut[countAt + 1] = static_cast<uint8_t>(count >> 8);
  return EndChunk(start);
}

// Writes the corner indexes first and the material lists after them, inside the same chunk. It
// needs the vertex numbers from WriteVertices, so it must run after it.
int CvQFile3DS::WriteFaces(CvMMeshObj* mesh) {
  const size_t start = BeginChunk(kChunkFaces);
  const size_t countAt = mOut.size();
  WriteUShort(0);
  int number = 0;
  ForEach(mesh->GetFaceList(), [&](CvMFace* f) {
    CvMVertex* corners[3];
    f->GetCorners(corners);
    for (CvMVertex* c : corners) {
      WriteUShort(static_cast<uint16_t>(mVertexNumbers[static_cast<size_t>(c->mMark)] & 0xFFFF));
    }
    WriteUShort(kFaceFlags);
    // The mark is the face's position in the file, which WriteFaceMaterials writes out below.
    f->mMark = number++;
  });
  // Low byte first: 300 faces are stored as 0x2C, 0x01.
  mOut[countAt] = static_cast<uint8_t>(number);
  mOut[countAt + 1] = static_cast<uint8_t>(number >> 8);
  // Continues the numbering at this mesh's first material: if earlier meshes had 3 shaders, this
  // one starts with MATERIAL3.
  int material = mMaterialBase;
  ForEach(mesh->GetShaderList(), [&](CvMShader* s) { WriteFaceMaterials(mesh, s, material++); });
  return EndChunk(start);
}

// Prepares the marks and vertex numbers that WriteVertices and WriteFaces share, then calls them
// in that order. The marks of the mesh's vertices and faces are overwritten.
int CvQFile3DS::WriteTriMesh(CvMMeshObj* mesh, const CvMatrix& world) {
  // A vertex's mark is its place in the list (a negative mark would mean
  // a destroyed element); its number in the file is kept beside, -1 while
  // no face uses it.
  int64_t place = 0;
  ForEach(mesh->GetVertexList(), [&](CvMVertex* v) { v->mMark = place++; });
  mVertexNumbers.assign(static_cast<size_t>(place), -1);
  int faces = 0;
  ForEach(mesh->GetFaceList(), [&](CvMFace* f) {
    CvMVertex* corners[3];
    f->GetCorners(corners);
    // Here 0 only means "used"; the real number comes in WriteVertices.
    for (CvMVertex* c : corners) mVertexNumbers[static_cast<size_t>(c->mMark)] = 0;
    f->mMark = faces++;
  });
  // Face counts and face numbers are written in 16 bits, so too many faces are refused before the
  // mesh chunk begins.
  if (faces > kMaxElements) Fail();

  const size_t start = BeginChunk(kChunkTriMesh);
  WriteVertices(mesh, world);
  WriteFaces(mesh);
  const size_t smoothing = BeginChunk(kChunkSmoothing);
  // One 32-bit zero for each face: 12 faces give 48 bytes.
  mOut.insert(mOut.end(), static_cast<size_t>(faces) * 4, uint8_t{0});
  EndChunk(smoothing);
  return EndChunk(start);
}

int CvQFile3DS::WriteObjects() {
  const size_t start = mOut.size();
  std::string base;
  if (!MakeObjectName(base)) base = "MODEL";
  SurfaceExport surfaces;
  mMaterialBase = 0;
  for (int i = 0; i < mMeshes.mCount; ++i) {
    CvMMeshObj* mesh = mMeshes[i];
    surfaces.Convert(mesh);
    std::string name = base;
    // The first object has the bare name and later ones add their index: "robot", "robot1",
    // "robot2".
    if (i > 0) name += std::to_string(i);
    if (name.size() > 10) name.resize(10);
    const size_t object = BeginChunk(kChunkObject);
    mOut.insert(mOut.end(), name.begin(), name.end());
    WriteUChar(0);
    WriteTriMesh(mesh, mWorldMatrices[i]);
    EndChunk(object);
    surfaces.RestoreAll();
    // Comes after RestoreAll, so an error found here leaves with the mesh already restored.
    ThrowIfFailed();
    // Moves on only once the mesh is written, because WriteFaces reads the base as the number of
    // this mesh's first material.
    ForEach(mesh->GetShaderList(), [&](CvMShader*) { ++mMaterialBase; });
  }
  return static_cast<int>(mOut.size() - start);
}

int CvQFile3DS::WriteEditorChunk() {
  const size_t start = BeginChunk(kChunkEditor);
  WriteMaterials();
  WriteObjects();
  return EndChunk(start);
}

// Builds the whole file in mOut and writes it with a single call at the end, since the outer chunk
// lengths are known only when all nested chunks are done. The collecting, building and writing all
// run within WriteInsideEdit.
void CvQFile3DS::Export(CvMDocObj* document) {
  mOut.clear();
  mMeshes.mCount = 0;
  mWorldMatrices.mCount = 0;
  // The chunk bytes are dropped however the export ends.
  struct DropBytes {
    cvbytes::Buffer& bytes;
    ~DropBytes() { bytes.clear(); }
  } drop{mOut};
  WriteInsideEdit(document, [&] {
    CvArray<CvMObject*> objects(16);
    CollectExportMeshes(document, objects);
    for (CvMObject* object : objects) {
      auto* mesh = static_cast<CvMMeshObj*>(object);
      CvMatrix world;
      document->GetWorldTransform(mesh, &world, nullptr);
      // The two arrays run in parallel: WriteObjects pairs mesh i with matrix i, so both must grow
      // together.
      if (!mMeshes.Add(mesh) || !mWorldMatrices.Add(world)) {
        CvOutOfMemory();
        Fail();
      }
    }
    const size_t start = BeginChunk(kChunkMain);
    WriteEditorChunk();
    EndChunk(start);
    WriteBytes(mOut.data(), static_cast<int>(mOut.size()));
  });
}
