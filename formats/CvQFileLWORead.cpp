// The LWOB reader: the chunk loop over a bounded stream, the polygon
// records with their duplicates dropped, triangles for the welder and the
// import into a new mesh.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMShader.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileLWO.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileWeld.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::AddImportedMesh;
using cvfilesteps::AskImportSettings;
using cvfilesteps::Damaged;
using cvfilesteps::Fail;
using cvfilesteps::HideProgress;
using cvfilesteps::ShowProgress;
using cvfilesteps::ThrowIfFailed;

inline uint32_t Be32(const uint8_t* b) { return CvLoadBe32(b); }
inline uint16_t Be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
inline int16_t BeI16(const uint8_t* b) { return static_cast<int16_t>(Be16(b)); }
inline float BeFloat(const uint8_t* b) {
  const uint32_t bits = Be32(b);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Loops longer than this are filled without testing for other corners
// inside a cut-off triangle.
constexpr size_t kEarTestLimit = 512;

inline bool IsTag(const uint8_t* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

// Surface sub-chunks that need a surface the file listed.
bool NeedsSurface(const uint8_t* id) {
  static const char* const kTags[] = {"COLR", "LUMI", "VLUM", "DIFF", "VDIF", "SPEC", "VSPC"};
  for (const char* t : kTags) {
    if (IsTag(id, t)) return true;
  }
  return false;
}

// A name of at most `limit` bytes from `length` bytes (no terminator).
std::string BoundedName(const uint8_t* bytes, size_t length) {
  const size_t n = std::min(length, static_cast<size_t>(CvQFileLWO::kNameLimit));
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// A key that does not depend on where a polygon starts or which way it runs.
uint64_t PolygonKey(int count, const int32_t* indices) {
  uint64_t sum = static_cast<uint64_t>(count) * 0x9E3779B97F4A7C15ull;
  uint64_t mixed = 0;
  for (int k = 0; k < count; ++k) {
    uint64_t x = static_cast<uint64_t>(static_cast<uint32_t>(indices[k])) + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    sum += x;
    mixed ^= x * 0xBF58476D1CE4E5B9ull;
  }
  return sum ^ (mixed << 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Polygon checks

bool CvQFileLWO::SamePolygon(int countA, const int32_t* a, int countB, const int32_t* b) {
  if (countA != countB || countA < 1) return false;
  const int n = countA;
  int i = -1;
  for (int k = 0; k < n; ++k) {
    if (b[k] == a[0]) {
      i = k;
      break;
    }
  }
  if (i < 0) return false;
  if (n == 1) return true;
  if (a[1] == b[(i + 1) % n]) {
    for (int j = 0; j < n; ++j) {
      if (a[j] != b[(i + j) % n]) return false;
    }
    return true;
  }
  if (a[1] == b[(i - 1 + n) % n]) {
    for (int j = 0; j < n; ++j) {
      if (a[j] != b[((i - j) % n + n) % n]) return false;
    }
    return true;
  }
  return false;
}

bool CvQFileLWO::HasRepeatedIndex(int count, const int32_t* indices) {
  std::vector<int32_t> sorted(indices, indices + count);
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

bool CvQFileLWO::CheckPolygonPoints(int count, const int32_t* indices, const std::vector<CvVec3>& points) {
  // Ordered pairs of corners at one position: a group of g coinciding
  // corners gives g (g - 1). At most one such pair (two ordered) passes.
  std::vector<CvVec3> at;
  at.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) at.push_back(points[static_cast<size_t>(indices[k])]);
  std::sort(at.begin(), at.end(), [](const CvVec3& p, const CvVec3& q) {
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
  });
  int64_t pairs = 0;
  for (size_t k = 0; k < at.size();) {
    size_t e = k + 1;
    while (e < at.size() && at[e].x == at[k].x && at[e].y == at[k].y && at[e].z == at[k].z) ++e;
    const int64_t g = static_cast<int64_t>(e - k);
    pairs += g * (g - 1);
    if (pairs > 2) return false;
    k = e;
  }
  return true;
}

void CvQFileLWO::FillPolygon(int count, const int32_t* indices, const std::vector<CvVec3>& points,
                             std::vector<int32_t>& triangles) {
  // The loop as positions into `indices`; corner vectors (the cross product
  // of the two sides at the corner) and side cosines are kept per corner and
  // renewed only for the two neighbours of a cut.
  std::vector<int32_t> loop(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) loop[static_cast<size_t>(k)] = k;
  auto pos = [&](int32_t corner) { return points[static_cast<size_t>(indices[corner])]; };
  std::vector<CvVec3> cornerVec(static_cast<size_t>(count));
  std::vector<CvVec3> unitVec(static_cast<size_t>(count));
  std::vector<double> cosine(static_cast<size_t>(count));
  auto unit = [](const CvVec3& v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0 ? CvVec3{v.x / len, v.y / len, v.z / len} : CvVec3{0.0, 0.0, 0.0};
  };
  auto measure = [&](size_t i) {
    const size_t m = loop.size();
    const CvVec3 p = pos(loop[i]);
    const CvVec3 q0 = pos(loop[(i + m - 1) % m]);
    const CvVec3 q2 = pos(loop[(i + 1) % m]);
    const CvVec3 a{q0.x - p.x, q0.y - p.y, q0.z - p.z};
    const CvVec3 b{q2.x - p.x, q2.y - p.y, q2.z - p.z};
    const int32_t c = loop[i];
    cornerVec[static_cast<size_t>(c)] = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    unitVec[static_cast<size_t>(c)] = unit(cornerVec[static_cast<size_t>(c)]);
    const CvVec3 ua = unit(a), ub = unit(b);
    cosine[static_cast<size_t>(c)] = ua.x * ub.x + ua.y * ub.y + ua.z * ub.z;
  };
  // Whether the triangle cut off at loop position i holds no other corner,
  // seen along `normal`.
  auto IsEmptyCorner = [&](size_t i, const CvVec3& normal) {
    const size_t m = loop.size();
    const int32_t ia = loop[(i + m - 1) % m], ib = loop[i], ic = loop[(i + 1) % m];
    const CvVec3 a = pos(ia), b = pos(ib), c = pos(ic);
    auto side = [&](const CvVec3& p, const CvVec3& q, const CvVec3& r) {
      const CvVec3 u{q.x - p.x, q.y - p.y, q.z - p.z}, v{r.x - p.x, r.y - p.y, r.z - p.z};
      return normal.x * (u.y * v.z - u.z * v.y) + normal.y * (u.z * v.x - u.x * v.z) + normal.z * (u.x * v.y - u.y * v.x);
    };
    const double turn = side(a, b, c);
    for (size_t k = 0; k < m; ++k) {
      const int32_t j = loop[k];
      if (j == ia || j == ib || j == ic) continue;
      const CvVec3 q = pos(j);
      if ((q.x == a.x && q.y == a.y && q.z == a.z) || (q.x == b.x && q.y == b.y && q.z == b.z) ||
          (q.x == c.x && q.y == c.y && q.z == c.z)) {
        continue;
      }
      const double s1 = side(a, b, q) * turn, s2 = side(b, c, q) * turn, s3 = side(c, a, q) * turn;
      if (s1 >= 0.0 && s2 >= 0.0 && s3 >= 0.0) return false;
    }
    return true;
  };
  CvVec3 sum{0.0, 0.0, 0.0};
  for (size_t i = 0; i < loop.size(); ++i) {
    measure(i);
    const CvVec3& v = cornerVec[static_cast<size_t>(loop[i])];
    sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
  }
  while (loop.size() >= 3) {
    const size_t m = loop.size();
    size_t chosen = 0;
    if (m > 3) {
      CvVec3 normal = unit(sum);
      if (normal.x == 0.0 && normal.y == 0.0 && normal.z == 0.0) normal = {0.0, 0.0, 1.0};
      // The best-scored corner whose triangle holds no other corner of the
      // loop; the best-scored corner of all when no such corner is left (or
      // for very long loops, where the test would cost too much).
      const bool testEars = m <= kEarTestLimit;
      double best = -10.0, bestEar = -10.0;
      size_t ear = m;
      for (size_t i = 0; i < m; ++i) {
        const int32_t c = loop[i];
        const CvVec3& u = unitVec[static_cast<size_t>(c)];
        const double facing = normal.x * u.x + normal.y * u.y + normal.z * u.z;
        const double score = facing > 0.0 ? cosine[static_cast<size_t>(c)] + 2.0 : cosine[static_cast<size_t>(c)] - 2.0;
        if (score > best) {
          best = score;
          chosen = i;
        }
        if (testEars && facing > 0.0 && score > bestEar && IsEmptyCorner(i, normal)) {
          bestEar = score;
          ear = i;
        }
      }
      if (ear < m) chosen = ear;
    }
    const size_t prev = (chosen + m - 1) % m, next = (chosen + 1) % m;
    triangles.push_back(loop[prev]);
    triangles.push_back(loop[chosen]);
    triangles.push_back(loop[next]);
    if (m == 3) break;
    auto take = [&](size_t i) {
      const CvVec3& v = cornerVec[static_cast<size_t>(loop[i])];
      sum = {sum.x - v.x, sum.y - v.y, sum.z - v.z};
    };
    auto give = [&](size_t i) {
      const CvVec3& v = cornerVec[static_cast<size_t>(loop[i])];
      sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
    };
    take(prev);
    take(chosen);
    take(next);
    loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(chosen));
    const size_t left = chosen == 0 ? loop.size() - 1 : chosen - 1;
    const size_t right = chosen == loop.size() ? 0 : chosen;
    measure(left);
    measure(right);
    give(left);
    give(right);
  }
}

// ---------------------------------------------------------------------------
// Chunks

void CvQFileLWO::ReadBody() {
  mPoints.clear();
  mSurfaces.clear();
  mPolygons.clear();
  mIndices.clear();

  uint8_t id[4];
  if (BytesLeft() < 4) Damaged();
  ReadBytes(id, 4);
  if (!IsTag(id, "FORM")) {
    // A 128-byte prefix in front of the FORM.
    if (BytesLeft() < 128) Damaged();
    SkipBytes(124);
    ReadBytes(id, 4);
    if (!IsTag(id, "FORM")) Damaged();
  }
  if (BytesLeft() < 8) Damaged();
  uint8_t header[8];
  ReadBytes(header, 8);
  const uint32_t formSize = Be32(header);
  // The newer layout is written, never read.
  if (IsTag(header + 4, "LWO2")) throw CvFileError{kCvFileNotImportable, kCvFileCauseNone};
  if (!IsTag(header + 4, "LWOB")) Damaged();

  // The chunks end with the FORM or with the file, whichever comes first.
  int64_t remaining = std::min<int64_t>(formSize >= 4 ? int64_t{formSize} - 4 : 0, BytesLeft());
  const double total = remaining > 0 ? static_cast<double>(remaining) : 1.0;
  int64_t consumed = 0;
  bool pointsSeen = false;
  std::unordered_multimap<uint64_t, int32_t> stored;
  std::vector<uint8_t> data;
  std::vector<int32_t> corners;

  auto readChunk = [&](uint32_t size) {
    data.resize(size);
    size_t at = 0;
    while (at < size) {
      const size_t piece = std::min<size_t>(size - at, size_t{1} << 30);
      ReadBytes(data.data() + at, static_cast<int>(piece));
      at += piece;
    }
  };

  while (remaining >= 8) {
    ReadBytes(id, 4);
    if (id[0] == 0) break;
    uint8_t sizeBytes[4];
    ReadBytes(sizeBytes, 4);
    remaining -= 8;
    consumed += 8;
    const uint32_t size = Be32(sizeBytes);
    // A chunk that runs past the FORM or the file ends the reading.
    if (size > remaining) break;
    const bool known = IsTag(id, "PNTS") || IsTag(id, "SRFS") || IsTag(id, "POLS") || IsTag(id, "SURF");
    if (known) {
      readChunk(size);
    } else {
      SkipBytes(size);
    }
    remaining -= size;
    consumed += size;
    if ((size & 1) != 0 && remaining >= 1) {
      SkipBytes(1);
      --remaining;
      ++consumed;
    }
    const uint8_t* b = data.data();

    if (IsTag(id, "PNTS")) {
      const size_t n = size / 12;
      mPoints.reserve(mPoints.size() + n);
      for (size_t k = 0; k < n; ++k) {
        const float x = BeFloat(b + 12 * k), y = BeFloat(b + 12 * k + 4), z = BeFloat(b + 12 * k + 8);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) Damaged();
        mPoints.push_back({-static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)});
        if ((k & 4095) == 4095) ShowProgress(0.4 * static_cast<double>(consumed - size + 12 * k) / total);
      }
      pointsSeen = true;
    } else if (IsTag(id, "SRFS")) {
      size_t i = 0;
      while (i < size) {
        const size_t start = i;
        while (i < size && b[i] != 0) ++i;
        mSurfaces.push_back(LwoSurface{});
        mSurfaces.back().mName = BoundedName(b + start, i - start);
        ++i;                                  // the terminator
        if (i < size && b[i] == 0) ++i;       // padding
      }
    } else if (IsTag(id, "POLS")) {
      if (!pointsSeen) Damaged();
      size_t i = 0;
      corners.resize(32768);
      while (i + 2 <= size) {
        if ((mPolygons.size() & 1023) == 0) ShowProgress(0.4 * static_cast<double>(consumed - size + i) / total);
        const int n = BeI16(b + i);
        i += 2;
        if (n < 0) continue;
        // The corners and the surface number; a polygon cut off by the
        // chunk's end is not read.
        if (i + 2 * static_cast<size_t>(n) + 2 > size) break;
        for (int k = 0; k < n; ++k) corners[static_cast<size_t>(k)] = Be16(b + i + 2 * static_cast<size_t>(k));
        i += 2 * static_cast<size_t>(n);
        const int surface = BeI16(b + i);
        i += 2;
        if (surface < 0) {
          // A detail-polygon count follows; the detail polygons are read as
          // ordinary ones after it.
          if (i + 2 > size) break;
          i += 2;
          continue;
        }
        if (n < 3) continue;
        const uint64_t key = PolygonKey(n, corners.data());
        bool repeated = false;
        for (auto [it, end] = stored.equal_range(key); it != end && !repeated; ++it) {
          const LwoPolygon& p = mPolygons[static_cast<size_t>(it->second)];
          repeated = SamePolygon(n, corners.data(), p.mCount, mIndices.data() + p.mFirst);
        }
        if (repeated) continue;
        stored.emplace(key, static_cast<int32_t>(mPolygons.size()));
        mPolygons.push_back({static_cast<int32_t>(mIndices.size()), n, surface});
        mIndices.insert(mIndices.end(), corners.begin(), corners.begin() + n);
      }
    } else if (IsTag(id, "SURF")) {
      size_t i = 0;
      while (i < size && b[i] != 0) ++i;
      const std::string name = BoundedName(b, i);
      const size_t length = i;
      i = length + 1;
      if (length % 2 == 0) ++i;
      int current = -1;
      for (size_t s = 0; s < mSurfaces.size(); ++s) {
        if (mSurfaces[s].mName == name) {
          current = static_cast<int>(s);
          break;
        }
      }
      if (current >= 0) {
        mSurfaces[static_cast<size_t>(current)].mDescribed = true;
        mSurfaces[static_cast<size_t>(current)].mHasColour = false;
      }
      while (i + 6 <= size) {
        const uint8_t* sub = b + i;
        const size_t subSize = Be16(sub + 4);
        i += 6;
        if (i + subSize > size) break;
        if (NeedsSurface(sub) && current < 0) Damaged();
        if (IsTag(sub, "COLR") && subSize >= 3) {
          LwoSurface& s = mSurfaces[static_cast<size_t>(current)];
          s.mColour = {b[i] / 255.0, b[i + 1] / 255.0, b[i + 2] / 255.0};
          s.mHasColour = true;
        }
        i += subSize;
        if ((subSize & 1) != 0 && i < size) ++i;
      }
    }
  }
}

void CvQFileLWO::MakeTriangles(CvQFaceWelder* welder) {
  const int64_t pointCount = static_cast<int64_t>(mPoints.size());
  const int64_t surfaceCount = static_cast<int64_t>(mSurfaces.size());
  welder->mPoints.assign(mPoints.begin(), mPoints.end());
  welder->mTriangles.reserve(mPolygons.size() * 2);
  std::vector<int32_t> fill;
  std::vector<int32_t> reversed;
  const double polygons = mPolygons.empty() ? 1.0 : static_cast<double>(mPolygons.size());
  for (size_t p = 0; p < mPolygons.size(); ++p) {
    if ((p & 1023) == 0) ShowProgress(0.4 + 0.4 * static_cast<double>(p) / polygons);
    const LwoPolygon& poly = mPolygons[p];
    if (poly.mSurface < 1 || poly.mSurface > surfaceCount) continue;
    const int32_t* stored = mIndices.data() + poly.mFirst;
    bool inRange = true;
    for (int k = 0; k < poly.mCount && inRange; ++k) inRange = stored[k] >= 0 && stored[k] < pointCount;
    if (!inRange) continue;
    // The file lists a polygon's corners clockwise seen from its front in
    // mirrored axes; with x turned back, the reversed order (first corner
    // kept) winds the face the way this program's faces wind.
    reversed.resize(static_cast<size_t>(poly.mCount));
    reversed[0] = stored[0];
    for (int k = 1; k < poly.mCount; ++k) reversed[static_cast<size_t>(k)] = stored[poly.mCount - k];
    const int32_t* c = reversed.data();
    const int32_t material = poly.mSurface - 1;
    if (poly.mCount == 3) {
      welder->mTriangles.push_back({{c[0], c[1], c[2]}, material, -1, 0});
    } else if (poly.mCount == 4) {
      // (A, B, C) and (C, D, A) over the hidden diagonal A-C; a half that
      // collapses is left out and the other keeps the diagonal open.
      const bool first = c[0] != c[1] && c[1] != c[2] && c[2] != c[0];
      const bool second = c[2] != c[3] && c[3] != c[0] && c[0] != c[2];
      const uint8_t diagonal = first && second ? 0x4 : 0;
      if (first) welder->mTriangles.push_back({{c[0], c[1], c[2]}, material, -1, diagonal});
      if (second) welder->mTriangles.push_back({{c[2], c[3], c[0]}, material, -1, diagonal});
    } else {
      if (HasRepeatedIndex(poly.mCount, c) || !CheckPolygonPoints(poly.mCount, c, mPoints)) continue;
      fill.clear();
      FillPolygon(poly.mCount, c, mPoints, fill);
      for (size_t t = 0; t + 2 < fill.size(); t += 3) {
        welder->mTriangles.push_back({{c[fill[t]], c[fill[t + 1]], c[fill[t + 2]]}, material, -1, 0});
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Import

void CvQFileLWO::Import(CvMDocObj* document) {
  std::unique_ptr<CvMMeshObj> owned(new (std::nothrow) CvMMeshObj());
  CvMMeshObj* mesh = owned.get();
  if (mesh == nullptr || CvPending()) Fail();
  if (document != nullptr) mesh->SetNewLineStyle(document->NewLineStyle());
  try {
    try {
      ShowProgress(0.0);
      gLwoFaceCount = 0;
      ReadBody();
      // One material per listed surface: its colour when described, the
      // default grey when the file only names it.
      std::vector<CvMShader*> materials;
      materials.reserve(mSurfaces.size());
      for (const LwoSurface& s : mSurfaces) {
        CvMShader* m = mesh->NewShader();
        ThrowIfFailed();
        if (m == nullptr) Fail();
        if (s.mHasColour || !s.mDescribed) m->mDiffuse = s.mColour;
        materials.push_back(m);
      }
      CvQFaceWelder welder;
      MakeTriangles(&welder);
      std::vector<CvVec3>().swap(mPoints);
      std::vector<LwoPolygon>().swap(mPolygons);
      std::vector<int32_t>().swap(mIndices);
      ShowProgress(0.8);
      if (!welder.Build(mesh, materials.data(), static_cast<int>(materials.size()), false)) Fail();
      ThrowIfFailed();
      gLwoFaceCount = welder.mFacesMade;
    } catch (const std::bad_alloc&) {
      Fail();
    }
    if (gLwoFaceCount < 1) throw CvFileError{kCvFileNoFaces, kCvFileCauseNone};
    ShowProgress(1.0);
    mesh->EndEdit(false);
    mesh->SetUndoState(kCvObjCreated);
    HideProgress();

    CvBox box;
    mesh->GetBoundingBox(box);
    // A cancelled dialog imports with angle 0 and half the grid size.
    AddImportedMesh(document, mesh, AskImportSettings(document, box, false, 0, true));
    owned.release();  // the document's now
  } catch (...) {
    HideProgress();
    CvClearError();
    throw;
  }
}
