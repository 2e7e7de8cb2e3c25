// The LWOB writer: points, surface names, polygons and surface descriptions
// assembled in one buffer and written at the end.
#include "formats/CvQFileLWO.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileLWOSteps.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvbytes::Buffer;
using cvbytes::PatchBe32;
using cvbytes::PutBe16;
using cvbytes::PutBe32;
using cvbytes::PutBeFloat;
using cvbytes::PutTag;

// 44.5 degrees in radians as the smoothing angle's single.
constexpr uint32_t kSmoothingAngleBits = 0x3F46D3F2u;
constexpr uint16_t kFlagSmoothing = 4;
constexpr uint16_t kFlagDoubleSided = 256;

// "Surface<n>" with its terminating zero and, when the name's length is
// even, one more zero: every name takes an even number of bytes.
void PutSurfaceName(Buffer& b, int n) {
  char name[32];
  const int length = std::snprintf(name, sizeof name, "Surface%d", n);
  b.insert(b.end(), name, name + length);
  b.push_back(0);
  if (length % 2 == 0) b.push_back(0);
}

int SurfaceNameBytes(int n) {
  char name[32];
  const int length = std::snprintf(name, sizeof name, "Surface%d", n);
  return length + 1 + (length % 2 == 0 ? 1 : 0);
}

// A colour component 0..1 as a byte, truncated toward zero.
uint8_t ColourByte(double c) {
  const double v = c * 255.0;
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

// The base colour of a face's material (grey without one).
CvVec3 FaceColour(const CvMFace* f) {
  if (f->mShader != nullptr) return f->mShader->mDiffuse;
  return {CvQFileLWO::kDefaultGrey, CvQFileLWO::kDefaultGrey, CvQFileLWO::kDefaultGrey};
}

// Distinct colours by exact equality, found in constant time.
class ColourTable {
 public:
  // The colour's position; a new colour is appended.
  int Find(const CvVec3& c, bool* added) {
    Key k{Bits(c.x), Bits(c.y), Bits(c.z)};
    auto it = mIndex.find(k);
    *added = it == mIndex.end();
    if (!*added) return it->second;
    const int n = static_cast<int>(mColours.size());
    mColours.push_back(c);
    mIndex.emplace(k, n);
    return n;
  }
  int Find(const CvVec3& c) {
    bool added;
    return Find(c, &added);
  }
  const std::vector<CvVec3>& Colours() const { return mColours; }

 private:
  struct Key {
    uint64_t x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
      h ^= k.y + 0x7F4A7C15ull + (h << 6) + (h >> 2);
      h ^= k.z + 0x9E3779B9ull + (h << 6) + (h >> 2);
      return static_cast<size_t>(h);
    }
  };
  // Equal doubles give equal keys: -0 counts as 0.
  static uint64_t Bits(double d) {
    d += 0.0;
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
  }
  std::vector<CvVec3> mColours;
  std::unordered_map<Key, int, Hash> mIndex;
};

}  // namespace

int CvQFileLWO::FindPoint(const double triple[3], const std::vector<CvVec3>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].x == triple[0] && list[i].y == triple[1] && list[i].z == triple[2]) return static_cast<int>(i);
  }
  return -1;
}

int CvQFileLWO::FindColor(const double triple[3], const std::vector<CvVec3>& list) { return FindPoint(triple, list); }

void CvQFileLWO::WriteHeader() {
  Buffer b;
  PutTag(b, "FORM");
  PutBe32(b, 0);
  PutTag(b, "LWOB");
  WriteBytes(b.data(), static_cast<int>(b.size()));
}

void CvQFileLWO::BuildFile(CvMDocObj* document, const std::vector<CvMMeshObj*>& meshes, bool doubleSided,
                           Buffer& out) {
  out.clear();
  PutTag(out, "FORM");
  PutBe32(out, 0);
  PutTag(out, "LWOB");

  // Points, x mirrored.
  std::vector<CvVec3> points;
  cvlwo::NumberPoints(document, meshes, mFileScale > 0.0 ? mFileScale : 1.0, &points);
  // Point indices are 16 bits wide.
  if (points.size() > 65536) CvThrowFileClassError(kCvFileClassCoreFailure);
  PutTag(out, "PNTS");
  PutBe32(out, static_cast<uint32_t>(12 * points.size()));
  for (const CvVec3& p : points) {
    PutBeFloat(out, static_cast<float>(-p.x));
    PutBeFloat(out, static_cast<float>(p.y));
    PutBeFloat(out, static_cast<float>(p.z));
  }

  // Surface names: one per distinct base colour, over every face.
  ColourTable colours;
  PutTag(out, "SRFS");
  const size_t srfsSize = out.size();
  PutBe32(out, 0);
  for (CvMMeshObj* mesh : meshes) {
    for (CvMFace* f : *mesh->GetFaceList()) {
      bool added;
      const int n = colours.Find(FaceColour(f), &added);
      if (added) PutSurfaceName(out, n);
    }
  }
  PatchBe32(out, srfsSize, static_cast<uint32_t>(out.size() - srfsSize - 4));

  // Polygons, corners reversed to keep the winding under the mirrored x.
  PutTag(out, "POLS");
  const size_t polsSize = out.size();
  PutBe32(out, 0);
  for (CvMMeshObj* mesh : meshes) {
    cvlwo::ForEachPolygon(mesh, [&](const cvlwo::Polygon& p) {
      PutBe16(out, static_cast<uint32_t>(p.mCount));
      PutBe16(out, static_cast<uint32_t>(cvlwo::PointOf(p.mCorners[0])));
      for (int k = p.mCount - 1; k >= 1; --k) PutBe16(out, static_cast<uint32_t>(cvlwo::PointOf(p.mCorners[k])));
      PutBe16(out, static_cast<uint32_t>(colours.Find(FaceColour(p.mFace)) + 1));
    });
  }
  PatchBe32(out, polsSize, static_cast<uint32_t>(out.size() - polsSize - 4));

  // Surface descriptions.
  const uint16_t flag = doubleSided ? kFlagSmoothing | kFlagDoubleSided : kFlagSmoothing;
  const std::vector<CvVec3>& list = colours.Colours();
  for (size_t n = 0; n < list.size(); ++n) {
    PutTag(out, "SURF");
    PutBe32(out, static_cast<uint32_t>(SurfaceNameBytes(static_cast<int>(n)) + 62));
    PutSurfaceName(out, static_cast<int>(n));
    PutTag(out, "COLR");
    PutBe16(out, 4);
    out.push_back(ColourByte(list[n].x));
    out.push_back(ColourByte(list[n].y));
    out.push_back(ColourByte(list[n].z));
    out.push_back(0);
    PutTag(out, "FLAG");
    PutBe16(out, 2);
    PutBe16(out, flag);
    PutTag(out, "SMAN");
    PutBe16(out, 4);
    PutBe32(out, kSmoothingAngleBits);
    PutTag(out, "DIFF");
    PutBe16(out, 2);
    PutBe16(out, 256);
    PutTag(out, "VDIF");
    PutBe16(out, 4);
    PutBeFloat(out, 1.0f);
    PutTag(out, "TRAN");
    PutBe16(out, 2);
    PutBe16(out, 0);
    PutTag(out, "GLOS");
    PutBe16(out, 2);
    PutBe16(out, 0);
  }
  PatchBe32(out, 4, static_cast<uint32_t>(out.size() - 8));
}

int64_t CvQFileLWO::CountPoints(CvMDocObj* document) {
  int64_t count = 0;
  cvlwo::WithPlainScene(document, [&](const std::vector<CvMMeshObj*>& meshes) {
    count = cvlwo::NumberPoints(document, meshes, 1.0, nullptr);
  });
  return count;
}

void CvQFileLWO::Export(CvMDocObj* document) {
  Buffer bytes;
  cvlwo::WithPlainScene(document, [&](const std::vector<CvMMeshObj*>& meshes) {
    const bool doubleSided = cvlwo::AskDoubleSided(document);
    BuildFile(document, meshes, doubleSided, bytes);
  });
  // The scene is back as it was; the file is written in one go.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const size_t n = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
    WriteBytes(bytes.data() + at, static_cast<int>(n));
  }
}
