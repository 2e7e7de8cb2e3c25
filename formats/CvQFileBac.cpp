// The mobile-phone model writer and its turntable motion.
#include "formats/CvQFileBac.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "core/CvStrings.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileTex.h"
#include "formats/CvQSceneCamera.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::ForEachMeshPolygon;
using cvfilesteps::MeshPolygon;
using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;

// The info box shown when texture coordinates had to be pulled into their
// atlas columns.
constexpr int kMsgUVClamped = 54;

// Shows the message first and then throws with the cause marked as reported. WriteBody calls this
// before Export has written any file, so a refusal leaves the disk as it was.
[[noreturn]] void RefuseTooLarge() {
  const char* text = CvLoadString(kCvBacTooLargeString);
  CvDialog::TextBox(text != nullptr ? text : "", kCvIconError);
  CvClearError();
  throw CvFileError{kCvBacTooLarge, kCvFileCauseReported};
}

// A vertex written once for all its corners.
bool IsShared(const CvMVertex* v) {
  // The corner flag alone settles the answer and saves the look at the lines. An open border does
  // not split a vertex: ClassifyLines reports it, but just sharpness counts here.
  if ((v->mFlags & kCvVtxCorner) != 0) return false;
  bool open = false, sharp = false;
  v->ClassifyLines(&open, &sharp);
  return !sharp;
}

// The index of a corner's vertex: a shared vertex takes the next index the
// first time and keeps it as its number (index + 1); any other vertex takes
// the next index at every corner and keeps no number (a negative mark would
// read as a destroyed element).
int CornerIndex(CvMVertex* v, int& counter, bool* fresh) {
  const bool shared = IsShared(v);
  if (v->mMark > 0) {
    // A number is stored on shared vertices alone, so finding one on any other vertex means its
    // classification changed in the middle of a pass.
    CV_ASSERT(shared);
    *fresh = false;
    return static_cast<int>(v->mMark - 1);
  }
  CV_ASSERT(v->mMark == 0);
  // With the counter at 7, a shared vertex returns 7 and stores 8, because 0 must go on meaning
  // "no number yet". Its next corner reads 8, returns 7 and leaves the counter alone.
  const int index = counter++;
  if (shared) v->mMark = index + 1;
  *fresh = true;
  return index;
}

// Must run before each pass that calls CornerIndex, which expects marks of zero on vertices it has
// not met in that pass.
void ClearVertexNumbers(CvMMeshObj* mesh) {
  for (CvMVertex* v : *mesh->GetVertexList()) v->mMark = 0;
}

std::string SiblingPath(const CvQFile& stream, const char* extension) {
  std::string base = stream.mPath.empty() ? stream.GetFilePath() : stream.mPath;
  const size_t slash = base.find_last_of('/');
  const size_t dot = base.rfind('.');
  // A dot counts as the start of an extension just when it follows the last slash: "a.b/phone"
  // with ".bmp" becomes "a.b/phone.bmp", not "a.bmp".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
  return base + extension;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

void CvQFileBac::WriteShort(int16_t v) { cvbytes::PutLe16(mBytes, static_cast<uint16_t>(v)); }
void CvQFileBac::WriteUShort(uint16_t v) { cvbytes::PutLe16(mBytes, v); }
void CvQFileBac::WriteLong(int32_t v) { cvbytes::PutLe32(mBytes, static_cast<uint32_t>(v)); }
void CvQFileBac::WriteULong(uint32_t v) { cvbytes::PutLe32(mBytes, v); }
void CvQFileBac::WriteChar(int8_t v) { mBytes.push_back(static_cast<uint8_t>(v)); }
void CvQFileBac::WriteUChar(uint8_t v) { mBytes.push_back(v); }
void CvQFileBac::WriteFloat(float v) { cvbytes::PutLeFloat(mBytes, v); }

// ---------------------------------------------------------------------------
// Vertices and the segment table

void CvQFileBac::WriteVertices(CvMMeshObj* mesh, const CvMatrix& world, int& counter) {
  // With a file scale of 1 and a unit factor of 10 this is 0.2, so a coordinate of 50 is written
  // as 10. Export keeps the divisor positive and finite.
  const double scale = mFileScale * 2.0 / mUnitFactor;
  ForEachMeshPolygon(mesh, [&](const MeshPolygon& p) {
    for (int k = 0; k < p.count; ++k) {
      bool fresh = false;
      // Called for every corner, even those that write nothing, because WritePolygons repeats the
      // same calls and must arrive at the same indices.
      CornerIndex(p.corners[k], counter, &fresh);
      if (!fresh) continue;
      CvVec3 pos;
      CvMatrixTransformPoint(&world, &p.corners[k]->mPos, &pos);
      CvVec3 normal;
      // A shared vertex gets its normal from the first corner that reaches it; later corners are
      // skipped above, whatever their own flags say.
      if (p.flags[k] == kCvCornerFaceNormal) {
        normal = p.face->GetNormal();
      } else if (p.flags[k] == kCvCornerStored) {
        normal = p.normals[k];
      } else {
        normal = p.corners[k]->ComputeNormal();
      }
      CvVec3 n;
      CvMatrixTransformVector(&world, &normal, &n);
      const double squared = n.x * n.x + n.y * n.y + n.z * n.z;
      // The world matrix can change a normal's length, so it is made a unit vector again. One
      // shorter than about 1e-8, or not finite, becomes +z instead of being divided by almost
      // nothing.
      if (squared > 1e-16 && std::isfinite(squared)) {
        const double length = std::sqrt(squared);
        n = CvVec3{n.x / length, n.y / length, n.z / length};
      } else {
        n = CvVec3{0.0, 0.0, 1.0};
      }
      WriteFloat(static_cast<float>(pos.x * scale));
      WriteFloat(static_cast<float>(pos.y * scale));
      WriteFloat(static_cast<float>(pos.z * scale));
      WriteFloat(static_cast<float>(n.x));
      WriteFloat(static_cast<float>(n.y));
      WriteFloat(static_cast<float>(n.z));
    }
  });
}

// The count must already be within 32767, since it and the indices are narrowed to 16 bits here.
// WriteBody checks that first.
void CvQFileBac::WriteSegmentTable(int vertexCount) {
  WriteShort(1);
  for (uint8_t b : {0, 0, 97, 0}) WriteUChar(b);
  for (float f : {0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f}) WriteFloat(f);
  WriteShort(static_cast<int16_t>(vertexCount));
  for (int i = 0; i < vertexCount; ++i) WriteShort(static_cast<int16_t>(i));
}

// ---------------------------------------------------------------------------
// Polygons

uint32_t CvQFileBac::AttributeWord(const CvMShader* material) {
  const double c6 = material != nullptr ? material->mSpecular : 0.0;
  const double t = material != nullptr ? material->mOpacity : 1.0;
  // A specular of 0.5 gives s = 128, b = 0x8001 and a level of 64 in each of the two top bytes:
  // 0x40408001, stored inverted as 0xBFBF7FFE. No material gives ~1, 0xFFFFFFFE.
  int s = static_cast<int>(256.0 * c6);
  uint32_t b = 1;
  // The opacity level is clamped to 255, so 16 times it stays below 0x1000 and cannot carry into
  // the flag bits. An opacity of 0.5 gives 0x1803.
  if (t < 0.99) b = 0x1003 + 16 * static_cast<uint32_t>(std::clamp(static_cast<int>(256.0 * t), 0, 255));
  if (s != 0) b += 0x8000;
  s = std::clamp(s, 0, 255);
  return ~(static_cast<uint32_t>(s / 2) * 0x01010000u + b);
}

void CvQFileBac::WriteAttributeWord(const CvMShader* material) { WriteULong(AttributeWord(material)); }

void CvQFileBac::AtlasColumns(int i, int n, bool withColours, int* lo, int* hi) {
  // Two textures beside a colour column: d = 1 and w = 126, so texture 0 gets columns 1 to 63 and
  // texture 1 gets 64 to 127. n must be at least 1, as it divides.
  const int d = withColours ? 1 : 0;
  const int w = kAtlasSize - 1 - d;
  *lo = std::max(w * i / n + d, d);
  *hi = w * (i + 1) / n + d;
  // Each texture but the last gives up its final column, which is the first column of its
  // neighbour.
  if (i != n - 1) *hi -= 1;
  *hi = std::min(*hi, kAtlasSize - 1);
}

// Walks the corners in the same order as WriteVertices, with marks cleared and the counter
// restarted, so that each index names the record written for that corner. WriteTextureAtlas must
// have run, since it sets the material numbers and counts used here.
void CvQFileBac::WritePolygons(CvMMeshObj* mesh, int& counter, int& polygons) {
  ForEachMeshPolygon(mesh, [&](const MeshPolygon& p) {
    const CvMShader* material = p.face->mShader;
    WriteAttributeWord(material);
    const int number = material != nullptr ? material->mExportIndex : kColourBase;
    int last = 0;
    for (int k = 0; k < 4; ++k) {
      if (k >= p.count) {
        // A triangle repeats its third vertex without coordinates.
        WriteShort(static_cast<int16_t>(last));
        WriteShort(0);
        WriteShort(0);
        continue;
      }
      bool fresh = false;
      last = CornerIndex(p.corners[k], counter, &fresh);
      int u = 0, v = 0;
      if (number >= kColourBase) {
        // Colour i is painted in row i of mAtlas, while v counts from the other end: colour 3 is
        // addressed as v = 124, with u left at 0.
        v = kAtlasSize - 1 - (number - kColourBase);
      } else {
        CV_ASSERT(number >= 0 && number < mAtlasTextureCount);
        int lo = 0, hi = 0;
        AtlasColumns(number, mAtlasTextureCount, mAtlasColourCount > 0, &lo, &hi);
        // In columns 64 to 127, a u of 0.5 gives 95.5 and is cut to 95. A u of 1.2 gives 139.6, is
        // pulled back to 127 and sets the flag for the message at the end of Export.
        const double su = (hi - lo) * p.uv[k][0] + lo;
        // Limited before the cast, because converting a double outside the range of int is
        // undefined.
        u = std::isfinite(su) ? static_cast<int>(std::clamp(su, -1e6, 1e6)) : lo;
        if (u < lo) u = lo;
        if (u > hi) {
          u = hi;
          mUVClamped = true;
        }
        // v = 0 lands on the last row, not one past it.
        const double sv = kAtlasSize - kAtlasSize * p.uv[k][1];
        v = std::isfinite(sv) ? static_cast<int>(std::clamp(sv, 0.0, kAtlasSize - 1.0)) : 0;
      }
      WriteShort(static_cast<int16_t>(last));
      WriteShort(static_cast<int16_t>(u));
      WriteShort(static_cast<int16_t>(v));
    }
    ++polygons;
  });
}

// ---------------------------------------------------------------------------
// The atlas

void CvQFileBac::WriteTextureAtlas() {
  mTextureList.clear();
  mColourList.clear();
  for (CvMMeshObj* mesh : mMeshes) {
    for (CvMShader* s : *mesh->GetShaderList()) {
      if (CvQWritesTexture(*this, s)) {
        int number = -1;
        for (size_t j = 0; j < mTextureList.size() && number < 0; ++j) {
          // Equal textures share one number and one strip of columns, so the limit is tested just
          // when a new entry is needed. Untextured materials are not merged: two of the same
          // colour take two rows.
          if (mTextureList[j]->Equals(*s, false)) number = static_cast<int>(j);
        }
        if (number < 0) {
          if (static_cast<int>(mTextureList.size()) == kMaxTextures) CvThrowFileClassError(kCvFileClassAtlasOverflow);
          number = static_cast<int>(mTextureList.size());
          mTextureList.push_back(s);
        }
        s->mExportIndex = number;
      } else {
        if (static_cast<int>(mColourList.size()) == kMaxColours) CvThrowFileClassError(kCvFileClassAtlasOverflow);
        s->mExportIndex = kColourBase + static_cast<int>(mColourList.size());
        mColourList.push_back(s);
      }
    }
  }
  mAtlasColourCount = static_cast<int>(mColourList.size());
  mAtlasTextureCount = static_cast<int>(mTextureList.size());

  // The pixels of an earlier export are released before the pointer is replaced.
  mAtlas.FreePixels();
  mAtlas.mWidth = mAtlas.mHeight = kAtlasSize;
  mAtlas.mPixels = CvImageAllocPixels(kAtlasSize, kAtlasSize);
  if (mAtlas.mPixels == nullptr) CvThrowFileClassError(kCvFileClassCoreFailure);
  std::memset(mAtlas.mPixels, 0, mAtlas.ByteCount());
  for (int i = 0; i < mAtlasColourCount; ++i) {
    const CvVec3& c = mColourList[static_cast<size_t>(i)]->mDiffuse;
    // Four bytes per pixel and 128 pixels per row put colour 2 at byte 1024, the first pixel of
    // row 2. The rest of column 0 stays zero.
    uint8_t* p = mAtlas.mPixels + static_cast<size_t>(i) * kAtlasSize * 4;
    p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(255.0 * c.x), 0, 255));
    p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(255.0 * c.y), 0, 255));
    p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(255.0 * c.z), 0, 255));
    p[3] = 255;
  }
  for (int i = 0; i < mAtlasTextureCount; ++i) {
    int lo = 0, hi = 0;
    // These arguments must match those in WritePolygons, or the coordinates would point into
    // another texture's strip.
    AtlasColumns(i, mAtlasTextureCount, mAtlasColourCount > 0, &lo, &hi);
    CvImagePaste(mTextureList[static_cast<size_t>(i)]->mTexture, mAtlas, CvRect{lo, 0, hi, kAtlasSize - 1});
  }
}

// ---------------------------------------------------------------------------
// The model

void CvQFileBac::WriteBody() {
  // The meshes stay converted through both passes, until RestoreAll at the end; restoring one
  // between the passes could change the polygons they walk.
  SurfaceExport surfaces;
  for (CvMMeshObj* mesh : mMeshes) {
    mesh->PurgeMaterials(true);
    ThrowIfFailed();
    surfaces.Convert(mesh);
    ClearVertexNumbers(mesh);
  }
  const size_t vertexCountAt = mBytes.size();
  // A placeholder: the number of vertices is known only after the walk, which patches it in.
  WriteLong(0);
  int vertices = 0;
  for (size_t i = 0; i < mMeshes.size(); ++i) {
    WriteVertices(mMeshes[i], mWorldMatrices[i], vertices);
    // Tested before the segment table and the polygons store indices in 16 bits.
    if (vertices > kMaxElements) RefuseTooLarge();
  }
  cvbytes::PatchLe32(mBytes, vertexCountAt, static_cast<uint32_t>(vertices));
  WriteSegmentTable(vertices);

  // Old numbers would make shared vertices look already counted, so the counter would fall behind
  // and the unshared corners would get wrong indices.
  for (CvMMeshObj* mesh : mMeshes) ClearVertexNumbers(mesh);
  WriteTextureAtlas();

  const size_t polygonCountAt = mBytes.size();
  WriteShort(0);
  int counter = 0, polygons = 0;
  for (CvMMeshObj* mesh : mMeshes) {
    WritePolygons(mesh, counter, polygons);
    if (polygons > kMaxElements) RefuseTooLarge();
  }
  // Both passes must hand out the same number of indices; a difference would mean that polygons
  // refer to the wrong vertex records.
  CV_ASSERT(counter == vertices);
  mBytes[polygonCountAt] = static_cast<uint8_t>(polygons);
  mBytes[polygonCountAt + 1] = static_cast<uint8_t>(polygons >> 8);
  surfaces.RestoreAll();
}

void CvQFileBac::Export(CvMDocObj* document) {
  mUnitFactor = CvMDocObj::GetUnitFactor(document->GetLengthUnit());
  // Written as a negated test so that NaN is caught too.
  if (!(mUnitFactor > 0.0) || !std::isfinite(mUnitFactor)) mUnitFactor = 1.0;
  mUVClamped = false;
  mBytes.clear();
  // All reading of the scene happens inside the bracket. The files are written after it, from
  // mBytes and mAtlas alone.
  CvQSceneExportBracket(document, [&] {
    CvArray<CvMObject*> meshes(16);
    document->CollectMeshes(document, meshes);
    ThrowIfFailed();
    mMeshes.clear();
    mWorldMatrices.clear();
    for (CvMObject* object : meshes) {
      auto* mesh = static_cast<CvMMeshObj*>(object);
      CvMatrix world;
      document->GetWorldTransform(mesh, &world, nullptr);
      mMeshes.push_back(mesh);
      mWorldMatrices.push_back(world);
    }
    for (int32_t v : {5, 2, 0, 0}) WriteLong(v);
    WriteBody();
  });
  mMeshes.clear();

  // Every part is complete: the atlas, the model, then the motion.
  std::vector<uint8_t> atlas;
  CvEncodeTexBmp8(mAtlas, atlas);
  const int error = CvWriteFileReplacing(SiblingPath(*this, ".bmp"), atlas.data(), atlas.size());
  if (error != 0) throw CvFileError{kCvFileCannotOpen, CvFileCauseFromErrno(error)};
  for (size_t done = 0; done < mBytes.size();) {
    // Written in pieces of at most 1 MiB, since WriteBytes takes its length as an int.
    const size_t n = std::min<size_t>(mBytes.size() - done, 1 << 20);
    WriteBytes(mBytes.data() + done, static_cast<int>(n));
    done += n;
  }
  WriteTraFile();
  if (mUVClamped) CvDialog::InfoBox(kMsgUVClamped);
}

// ---------------------------------------------------------------------------
// The motion

void CvQFileBac::WriteTraFile() {
  // A separate stream with its own mBytes, so building the motion does not touch the model's
  // bytes.
  CvQFileBacTra motion(SiblingPath(*this, ".tra"), CvQFile::kModeCreate | CvQFile::kModeWrite);
  motion.WriteMotion();
  motion.CloseFile();
}

void CvQFileBacTra::WriteMotion() {
  mBytes.clear();
  WriteULong(0x1234567Bu);
  WriteShort(kFrames);
  WriteShort(1);
  WriteUChar(97);
  for (int i = 0; i < 49; ++i) WriteUChar(0);
  const float fixed[9] = {0, 0, 0, 300, 300, 300, 0, 0, 1};
  for (int channel = 0; channel < 10; ++channel) {
    WriteShort(kFrames);
    for (int k = 0; k < kFrames; ++k) {
      WriteShort(static_cast<int16_t>(k));
      // Nine channels hold one value through all frames; the tenth turns 6 degrees a frame, from
      // 180 at frame 0 to 534 at frame 59. Frame 60 would be 540, the starting pose again, so a
      // repeated motion has no doubled frame.
      WriteFloat(channel < 9 ? fixed[channel] : static_cast<float>(180.0 + 360.0 * k / kFrames));
    }
  }
  WriteBytes(mBytes.data(), static_cast<int>(mBytes.size()));
}
