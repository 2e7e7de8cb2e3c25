// The DXF reader: the group parser over the file's lines, the entity
// rules, the clean-up of collapsed corners, the merge of coincident corners
// and the import into the scene.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileDXF.h"
#include "formats/CvQFileWeld.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::AddImportedMesh;
using cvfilesteps::AskImportSettings;
using cvfilesteps::ThrowIfFailed;
using cvfilesteps::ShowProgress;
using cvfilesteps::HideProgress;

using cvfilesteps::Damaged;

// A coordinate value; text that holds no number leaves the value as it
// was, a number that is not finite is a damaged file.
void ReadReal(const char* text, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return;
  if (!std::isfinite(v)) Damaged();
  *value = v;
}

// An integer value ("%d": leading blanks, a sign, digits); text without a
// number answers `fallback`. Values beyond the int range are clamped.
int ReadInteger(const char* text, int fallback) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text) return fallback;
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

struct DxfFace {
  int32_t mCount;     // 3 or 4; 0 once dropped
  int32_t mPoint[4];  // point numbers of the corners
  int32_t mPalette;   // palette position of the face's colour
};

// The reader's working state.
struct DxfState {
  bool inEntities = false;
  bool in3DFace = false;
  bool polylineHeader = false;
  bool polygonMesh = false;
  bool polyfaceMesh = false;
  bool inVertex = false;
  int palette = 8;  // the palette row of colour index 9
  double corner[4][3] = {};
  // The corners of the current 3DFACE that had a group (bit k: corner k).
  int faceCorners = 0;
  // The face the current entity made (a fourth corner goes to it), -1 none.
  int64_t entityFace = -1;

  // Polygon mesh: M rows of N columns.
  int meshRows = 0, meshColumns = 0;
  int row = 0, column = 0;
  std::vector<CvVec3> grid;
  // Polyface mesh.
  int faceVertexCount = 0;
  int64_t listCapacity = 0;
  int64_t fill = 0;
  std::vector<CvVec3> list;

  std::vector<CvVec3> points;
  std::vector<DxfFace> faces;
};

class DxfParser {
 public:
  DxfParser(DxfState& s, int64_t fileSize) : s(s), mFileSize(fileSize) {}

  void Group(const char* code, const char* value);
  bool mEnded = false;

 private:
  void MakeFace(const double (*corners)[3], int count);
  void AppendFourth(const double p[3]);
  void PolygonVertex(int code, const char* value);
  void PolyfaceGroup(int code, const char* value);
  void CornerFromList(int index, double out[3]);

  DxfState& s;
  int64_t mFileSize;
};

void DxfParser::MakeFace(const double (*corners)[3], int count) {
  DxfFace face{count, {-1, -1, -1, -1}, s.palette};
  for (int k = 0; k < count; ++k) {
    face.mPoint[k] = static_cast<int32_t>(s.points.size());
    s.points.push_back({corners[k][0], corners[k][1], corners[k][2]});
  }
  s.entityFace = static_cast<int64_t>(s.faces.size());
  s.faces.push_back(face);
  if (s.points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) Damaged();
}

void DxfParser::AppendFourth(const double p[3]) {
  // Only to a triangle this entity made: a fourth corner out of order or a
  // second one is malformed and left out.
  if (s.entityFace < 0) return;
  DxfFace& face = s.faces[s.entityFace];
  if (face.mCount != 3) return;
  face.mPoint[3] = static_cast<int32_t>(s.points.size());
  s.points.push_back({p[0], p[1], p[2]});
  face.mCount = 4;
}

void DxfParser::PolygonVertex(int code, const char* value) {
  if (code != 10 && code != 20 && code != 30) return;
  const int64_t n = s.meshColumns;
  const int64_t index = static_cast<int64_t>(s.row) * n + s.column;
  if (index >= 0 && index < static_cast<int64_t>(s.grid.size())) {
    CvVec3& p = s.grid[index];
    ReadReal(value, code == 10 ? &p.x : code == 20 ? &p.y : &p.z);
  }
  if (code != 30) return;
  ++s.column;
  if (s.column == s.meshColumns && s.row != s.meshRows - 1) {
    ++s.row;
    s.column = 0;
  } else if (s.column == s.meshColumns && s.row == s.meshRows - 1) {
    const int64_t m = s.meshRows;
    if (m * n > static_cast<int64_t>(s.grid.size())) return;
    for (int64_t r = 0; r + 1 < m; ++r) {
      for (int64_t c = 0; c + 1 < n; ++c) {
        const CvVec3* q[4] = {&s.grid[r * n + c], &s.grid[r * n + c + 1], &s.grid[(r + 1) * n + c + 1],
                              &s.grid[(r + 1) * n + c]};
        double corners[4][3];
        for (int k = 0; k < 4; ++k) {
          corners[k][0] = q[k]->x;
          corners[k][1] = q[k]->y;
          corners[k][2] = q[k]->z;
        }
        MakeFace(corners, 3);
        AppendFourth(corners[3]);
      }
    }
  }
}

void DxfParser::CornerFromList(int index, double out[3]) {
  // Face records count their vertices from 1; an index beyond the vertices
  // read so far is a damaged file.
  const int64_t i = index < 0 ? -static_cast<int64_t>(index) : index;
  if (i < 1 || i > s.fill || i > static_cast<int64_t>(s.list.size())) Damaged();
  const CvVec3& p = s.list[i - 1];
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

void DxfParser::PolyfaceGroup(int code, const char* value) {
  if (s.fill >= s.listCapacity) return;
  switch (code) {
    case 10:
    case 20:
    case 30: {
      if (static_cast<int64_t>(s.list.size()) <= s.fill) s.list.push_back({0.0, 0.0, 0.0});
      CvVec3& p = s.list[s.fill];
      ReadReal(value, code == 10 ? &p.x : code == 20 ? &p.y : &p.z);
      if (code == 30) ++s.fill;
      break;
    }
    case 71: {
      // A negative index counts by its size; 0 means the first vertex.
      const int v = ReadInteger(value, 0);
      CornerFromList(v == 0 ? 1 : v, s.corner[0]);
      break;
    }
    case 72:
    case 73:
    case 74: {
      const int k = code - 71;
      const int v = ReadInteger(value, 0);
      if (v == 0) {
        std::memcpy(s.corner[k], s.corner[k - 1], sizeof s.corner[k]);
      } else {
        CornerFromList(v, s.corner[k]);
      }
      if (code == 73) MakeFace(s.corner, 3);
      if (code == 74) AppendFourth(s.corner[3]);
      break;
    }
    default: break;
  }
}

void DxfParser::Group(const char* code, const char* value) {
  if (std::strcmp(code, "0") == 0) {
    // A 3DFACE is made when it ends, whatever the order of its corners;
    // a corner without groups keeps the values of the face before.
    if (s.in3DFace && (s.faceCorners & 4) != 0) {
      MakeFace(s.corner, 3);
      if ((s.faceCorners & 8) != 0) AppendFourth(s.corner[3]);
    }
    s.faceCorners = 0;
    s.in3DFace = false;
    s.entityFace = -1;
    if (std::strcmp(value, "EOF") == 0) {
      mEnded = true;
    } else if (std::strcmp(value, "ENDSEC") == 0) {
      s.inEntities = false;
    } else if (std::strcmp(value, "3DFACE") == 0) {
      if (s.inEntities) s.in3DFace = true;
    } else if (std::strcmp(value, "POLYLINE") == 0) {
      if (s.inEntities) {
        s.polylineHeader = true;
        s.polygonMesh = false;
        s.polyfaceMesh = false;
      }
    } else if (std::strcmp(value, "VERTEX") == 0) {
      if (s.polygonMesh || s.polyfaceMesh) s.inVertex = true;
    } else if (std::strcmp(value, "SEQEND") == 0) {
      s.polylineHeader = s.polygonMesh = s.polyfaceMesh = s.inVertex = false;
    }
    return;
  }
  if (std::strcmp(code, "62") == 0) {
    const int aci = ReadInteger(value, 0);
    s.palette = CvQFileDXF::ColorIndexToTable(aci);
    return;
  }
  if (std::strcmp(code, "2") == 0 && std::strcmp(value, "ENTITIES") == 0) {
    s.inEntities = true;
    return;
  }
  // Group codes are small numbers; anything else is text no rule takes.
  int number = -1;
  {
    const char* c = code;
    if (*c != '\0' && std::strlen(c) <= 4) {
      number = 0;
      for (; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
          number = -1;
          break;
        }
        number = number * 10 + (*c - '0');
      }
    }
  }
  if (s.in3DFace && number >= 10 && number <= 33 && number % 10 <= 3) {
    const int k = number % 10;
    const int axis = number / 10 - 1;
    ReadReal(value, &s.corner[k][axis]);
    s.faceCorners |= 1 << k;
    return;
  }
  if (number == 70 && s.polylineHeader) {
    const int flags = ReadInteger(value, 0);
    if (flags & (16 | 32)) {
      s.polygonMesh = true;
      s.polylineHeader = false;
    } else if (flags & 64) {
      s.polyfaceMesh = true;
      s.polylineHeader = false;
    }
    return;
  }
  if (number == 71 && s.polyfaceMesh && !s.inVertex) {
    const int m = ReadInteger(value, 0);
    if (m < 0 || m > mFileSize) Damaged();
    s.faceVertexCount = m;
    s.listCapacity = int64_t{m} + 1;
    s.list.clear();
    s.fill = 0;
    return;
  }
  if (number == 71 && s.polygonMesh) {
    const int m = ReadInteger(value, 0);
    if (m < 0 || m > mFileSize) Damaged();
    s.meshRows = m;
    return;
  }
  if (number == 72 && s.polygonMesh) {
    const int n = ReadInteger(value, 0);
    if (n < 0 || n > mFileSize) Damaged();
    s.meshColumns = n;
    // Every vertex of the grid takes more than 16 bytes of the file.
    const int64_t cells = (int64_t{s.meshRows} + 1) * (int64_t{n} + 1);
    if (cells > mFileSize / 16 + 4) Damaged();
    s.grid.assign(static_cast<size_t>(cells), CvVec3{0.0, 0.0, 0.0});
    s.row = s.column = 0;
    return;
  }
  if (number == 72 && s.polyfaceMesh && !s.inVertex) {
    const int f = ReadInteger(value, 0);
    if (f < 0 || f > mFileSize) Damaged();
    s.listCapacity = (int64_t{f} + 1) * (int64_t{s.faceVertexCount} + 1);
    s.list.clear();
    s.fill = 0;
    return;
  }
  if (!s.inVertex) return;
  if (s.polygonMesh) {
    PolygonVertex(number, value);
  } else if (s.polyfaceMesh) {
    PolyfaceGroup(number, value);
  }
}

// Small open-addressing map from a cell key to the first point of the cell.
class CellMap {
 public:
  explicit CellMap(size_t entries) {
    size_t n = 16;
    while (n < entries * 2) n <<= 1;
    mKeys.assign(n, kEmpty);
    mHeads.assign(n, -1);
    mMask = n - 1;
  }
  // The slot of the key (found or where it would go).
  size_t Slot(uint64_t key) const {
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mMask;
    while (mKeys[i] != kEmpty && mKeys[i] != key) i = (i + 1) & mMask;
    return i;
  }
  int32_t Head(uint64_t key) const {
    const size_t i = Slot(key);
    return mKeys[i] == key ? mHeads[i] : -1;
  }
  int32_t& Insert(uint64_t key) {
    const size_t i = Slot(key);
    mKeys[i] = key;
    return mHeads[i];
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  std::vector<uint64_t> mKeys;
  std::vector<int32_t> mHeads;
  size_t mMask = 0;
};

}  // namespace

void CvQFileDXF::GrowBounds(double min[3], double max[3], const double point[3]) {
  for (int a = 0; a < 3; ++a) {
    if (point[a] < min[a]) min[a] = point[a];
    if (point[a] > max[a]) max[a] = point[a];
  }
}

void CvQFileDXF::Parse(CvQFaceWelder* welder) {
  // Read from the start, files of more than 2 GiB to their end too.
  mReadPos = mReadFill = 0;
  if (SeekTo(0) != 0) Damaged();
  const int64_t fileSize = BytesLeft();
  DxfState state;
  DxfParser parser(state, fileSize);

  // The lines, through one buffer: each ends with CR LF, LF or CR alone;
  // blanks and tabs around a line's text are dropped.
  std::vector<char> buffer(1 << 16);
  size_t at = 0, fill = 0;
  int64_t consumed = 0;
  bool atEnd = false;
  auto next = [&]() -> int {
    if (at < fill) return static_cast<unsigned char>(buffer[at++]);
    if (atEnd) return -1;
    consumed += static_cast<int64_t>(fill);
    at = fill = 0;
    const int n = ReadRaw(buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) {
      atEnd = true;
      return -1;
    }
    fill = static_cast<size_t>(n);
    ShowProgress(fileSize > 0 ? 0.3 * static_cast<double>(consumed) / static_cast<double>(fileSize) : 0.0);
    return static_cast<unsigned char>(buffer[at++]);
  };
  // False at the end of the file.
  auto readLine = [&](std::string& line) {
    line.clear();
    int c = next();
    if (c < 0) return false;
    while (c >= 0 && c != '\r' && c != '\n') {
      if (line.size() >= static_cast<size_t>(kMaxLine)) Damaged();
      line.push_back(static_cast<char>(c));
      c = next();
    }
    if (c == '\r') {
      // CR LF is one line end.
      const int after = next();
      if (after >= 0 && after != '\n') --at;
    }
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
      line.clear();
    } else {
      line.erase(0, first);
      line.erase(line.find_last_not_of(" \t") + 1);
    }
    return true;
  };

  std::string code;
  std::string value;
  while (!parser.mEnded) {
    // A file without the final 0 / EOF pair is damaged.
    if (!readLine(code) || !readLine(value)) Damaged();
    parser.Group(code.c_str(), value.c_str());
  }

  // Clean-up of collapsed corners, against a millionth of the model's size.
  std::vector<CvVec3>& points = state.points;
  if (points.empty()) return;
  double lo[3] = {points[0].x, points[0].y, points[0].z};
  double hi[3] = {lo[0], lo[1], lo[2]};
  for (const CvVec3& p : points) {
    const double q[3] = {p.x, p.y, p.z};
    GrowBounds(lo, hi, q);
  }
  const double extent = std::fmax(hi[0] - lo[0], std::fmax(hi[1] - lo[1], hi[2] - lo[2]));
  if (!std::isfinite(extent)) Damaged();
  const double tol = 1e-6 * extent;
  auto same = [&](int32_t a, int32_t b) {
    const CvVec3& p = points[a];
    const CvVec3& q = points[b];
    return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol && std::fabs(p.z - q.z) <= tol;
  };
  std::vector<uint8_t> live(points.size(), 1);
  for (DxfFace& f : state.faces) {
    const int32_t* p = f.mPoint;
    bool drop = false;
    if (f.mCount == 3) {
      drop = same(p[0], p[1]) || same(p[1], p[2]) || same(p[2], p[0]);
    } else {
      for (int m = 0; m < 4 && !drop; ++m) drop = same(p[m], p[(m + 1) % 4]) && same(p[(m + 1) % 4], p[(m + 2) % 4]);
      if (!drop) {
        int n = 4;
        bool removed[4] = {false, false, false, false};
        auto test = [&](int a, int b, int gone) {
          if (same(p[a], p[b])) {
            removed[gone] = true;
            --n;
          }
        };
        test(0, 1, 1);
        test(1, 2, 2);
        test(0, 3, 3);
        test(0, 2, 2);
        test(1, 3, 3);
        if (n == 4) test(2, 3, 2);
        if (n == 3) {
          int32_t kept[3] = {-1, -1, -1};
          int j = 0;
          for (int k = 0; k < 4; ++k) {
            if (removed[k]) {
              live[p[k]] = 0;
            } else if (j < 3) {
              kept[j++] = p[k];
            }
          }
          f.mCount = 3;
          for (int k = 0; k < 3; ++k) f.mPoint[k] = kept[k];
          f.mPoint[3] = -1;
        } else if (n < 3) {
          drop = true;
        }
      }
    }
    if (drop) {
      for (int k = 0; k < 3; ++k) live[p[k]] = 0;
      f.mCount = 0;
    }
  }

  // Merge: every live point not yet merged takes in the live points within
  // the tolerance, found through cells of the tolerance's size.
  const size_t count = points.size();
  std::vector<int32_t> keeper(count, -1);
  {
    const double cell = tol > 0.0 ? tol : 1.0;
    auto key = [&](int64_t x, int64_t y, int64_t z) {
      return (static_cast<uint64_t>(x + 2) << 42) | (static_cast<uint64_t>(y + 2) << 21) | static_cast<uint64_t>(z + 2);
    };
    std::vector<int32_t> nextInCell(count, -1);
    std::vector<int32_t> cx(count), cy(count), cz(count);
    CellMap cells(count);
    for (size_t i = 0; i < count; ++i) {
      if (!live[i]) continue;
      // At most a million cells a side: the tolerance is a millionth of the size.
      cx[i] = static_cast<int32_t>(std::floor((points[i].x - lo[0]) / cell));
      cy[i] = static_cast<int32_t>(std::floor((points[i].y - lo[1]) / cell));
      cz[i] = static_cast<int32_t>(std::floor((points[i].z - lo[2]) / cell));
      int32_t& head = cells.Insert(key(cx[i], cy[i], cz[i]));
      nextInCell[i] = head;
      head = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < count; ++i) {
      if (!live[i] || keeper[i] >= 0) continue;
      keeper[i] = static_cast<int32_t>(i);
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dz = -1; dz <= 1; ++dz) {
            for (int32_t j = cells.Head(key(cx[i] + dx, cy[i] + dy, cz[i] + dz)); j >= 0; j = nextInCell[j]) {
              if (keeper[j] < 0 && same(static_cast<int32_t>(i), j)) keeper[j] = static_cast<int32_t>(i);
            }
          }
        }
      }
    }
  }
  ShowProgress(0.7);

  // The welder's points are the keepers.
  std::vector<int32_t> number(count, -1);
  for (size_t i = 0; i < count; ++i) {
    if (keeper[i] == static_cast<int32_t>(i)) {
      number[i] = static_cast<int32_t>(welder->mPoints.size());
      welder->mPoints.push_back(points[i]);
    }
  }
  auto pointOf = [&](int32_t p) { return number[keeper[p]]; };
  for (const DxfFace& f : state.faces) {
    if (f.mCount == 3) {
      welder->mTriangles.push_back({{pointOf(f.mPoint[0]), pointOf(f.mPoint[1]), pointOf(f.mPoint[2])}, f.mPalette, -1, 0});
    } else if (f.mCount == 4) {
      const int32_t a = pointOf(f.mPoint[0]), b = pointOf(f.mPoint[1]);
      const int32_t c = pointOf(f.mPoint[2]), d = pointOf(f.mPoint[3]);
      // (C, D, A) and (A, B, C) over the hidden diagonal A-C.
      welder->mTriangles.push_back({{c, d, a}, f.mPalette, -1, 0x4});
      welder->mTriangles.push_back({{a, b, c}, f.mPalette, -1, 0x4});
    }
  }
}

void CvQFileDXF::Import(CvMDocObj* document) {
  std::unique_ptr<CvMMeshObj> owned(new (std::nothrow) CvMMeshObj());
  CvMMeshObj* mesh = owned.get();
  if (mesh == nullptr || CvPending()) CvThrowFileClassError(kCvFileClassCoreFailure);
  if (document != nullptr) mesh->SetNewLineStyle(document->NewLineStyle());
  try {
    ShowProgress(0.0);
    CvMShader* materials[kAciPaletteSize];
    CreateColorMaterials(mesh, materials);
    gDxfTriangleCount = 0;
    {
      CvQFaceWelder welder;
      try {
        Parse(&welder);
      } catch (const std::bad_alloc&) {
        CvThrowFileClassError(kCvFileClassCoreFailure);
      }
      ShowProgress(0.9);
      if (!welder.Build(mesh, materials, kAciPaletteSize, false)) ThrowIfFailed();
      ThrowIfFailed();
      gDxfTriangleCount = welder.mFacesMade;
    }
    if (gDxfTriangleCount < 1) throw CvFileError{kCvFileNoFaces, kCvFileCauseNone};
    mesh->EndEdit(false);
    mesh->SetUndoState(kCvObjCreated);
    HideProgress();

    CvBox box;
    mesh->GetBoundingBox(box);
    AddImportedMesh(document, mesh, AskImportSettings(document, box, false, 0, false));
    owned.release();  // the document's now
  } catch (...) {
    HideProgress();
    CvClearError();
    throw;
  }
}
