/*
 * Writes the meshes of a scene as fixed-width text records and reads such a file back into one
 * welded mesh. Both directions rest on numbering: Export writes points, then lines, then faces,
 * and each section finds the numbers of the one before in the marks of vertices and lines, so
 * neither the order nor the marks may change in between. ReadBody indexes points and lines by
 * those same numbers, finds face corners from shared line ends and fills the welder, from which
 * Import builds the mesh it adds to the document.
 */
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileQVK.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "core/CvStrings.h"
#include "formats/CvQFileWeld.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

// An entry's position is the colour number stored in face records, and NearestColour returns the
// greys 0, 8, 9 and 12 by number, so the entries cannot be reordered.
const double kQvkPalette[kQvkPaletteSize][3] = {
    {0.5, 0.5, 0.5},   {0.3, 0.56, 0.56}, {0.31, 0.31, 0.63}, {0.65, 0.34, 0.34}, {0.31, 0.6, 0.3},
    {0.72, 0.72, 0.18}, {0.87, 0.64, 0.52}, {0.46, 0.2, 0.1},  {1, 1, 1},          {0, 0, 0},
    {0.9, 0.73, 0.59}, {0.88, 0.03, 0.04}, {0.84, 0.84, 0.84},
};

namespace {

using cvfilesteps::AddImportedMesh;
using cvfilesteps::AskImportSettings;
using cvfilesteps::CollectExportMeshes;
using cvfilesteps::Damaged;
using cvfilesteps::FaceBaseColour;
using cvfilesteps::Fail;
using cvfilesteps::ForEachMeshPolygon;
using cvfilesteps::HideProgress;
using cvfilesteps::MeshPolygon;
using cvfilesteps::NewImportObject;
using cvfilesteps::ShowProgress;
using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;
using cvfilesteps::WriteInsideEdit;

// The cause in the exception records that the user has already seen the message. Thrown during
// Export, it passes through WriteInsideEdit, which takes the document changes back.
[[noreturn]] void Refuse() {
  const char* text = CvLoadString(kCvQvkDoesNotFitString);
  CvDialog::TextBox(text != nullptr ? text : "", kCvIconError);
  CvClearError();
  throw CvFileError{kCvQvkDoesNotFit, kCvFileCauseReported};
}

bool OnCentre(const CvMVertex* v) { return (v->mFlags & kCvVtxCentre) != 0; }
// A line with only one end on the centre plane still needs a mirrored copy, so both ends must lie
// there.
bool LineOnCentre(const CvMLine* l) { return OnCentre(l->mV0) && OnCentre(l->mV1); }

}  // namespace

// ---------------------------------------------------------------------------
// Fields

void CvQFileQVK::WriteKeyword(const char* five) {
  char field[6];
  std::memcpy(field, five, 5);
  field[5] = '\r';
  WriteBytes(field, 6);
}

void CvQFileQVK::WriteInt(int value) {
  // These limits are what five characters hold with the sign counted; a wider number would shift
  // every later field.
  if (value > 99999 || value < -9999) Refuse();
  char text[16];
  std::snprintf(text, sizeof text, "%5d\r", value);
  WriteBytes(text, 6);
}

void CvQFileQVK::WriteDouble(double value) {
  if (!std::isfinite(value)) Refuse();
  // Large enough for any finite double: 309 integer digits, a sign, the point, nine decimals, the
  // CR and the terminator.
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%16.9f\r", value);
  // A longer result means the number overflowed its 16 characters: 999999.5 fits, 1000000.0 and
  // -100000.0 do not.
  if (n != 17) Refuse();
  WriteBytes(text, 17);
}

bool CvQFileQVK::ReadInt(int* out) {
  char field[6];
  ReadBytes(field, 6);
  // An integer field starts with a blank, a sign or a digit, so one letter is enough to tell a
  // keyword. The keyword's six bytes are consumed, which leaves the reader at the first field of
  // the next section.
  if (field[0] == 'P' || field[0] == 'L' || field[0] == 'F' || field[0] == 'E') return false;
  if (field[5] != '\r') Fail();
  char text[6];
  std::memcpy(text, field, 5);
  text[5] = '\0';
  *out = std::atoi(text);
  return true;
}

double CvQFileQVK::ReadReal() {
  char text[18];
  ReadBytes(text, 17);
  text[17] = '\0';
  const double v = std::atof(text);
  // atof also accepts "inf" and "nan", which must not become coordinates.
  if (!std::isfinite(v)) Fail();
  return v;
}

int CvQFileQVK::NearestColour(const double rgb[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  // Pure greys are matched by brightness against the four grey entries: 0.5 gives 0, 0.8 gives 12,
  // 0.95 gives 8 and 0.2 gives 9.
  if (r == g && g == b) {
    if (r < 0.3) return 9;
    if (r > 0.9) return 8;
    if (r > 0.7) return 12;
    return 0;
  }
  double best = 10.0;
  int answer = 0;
  for (int i = 0; i < kQvkPaletteSize; ++i) {
    // The distance is the sum of the channel differences. For {0.8, 0.1, 0.1}, entry 11 gives 0.08
    // + 0.07 + 0.06 = 0.21 and beats entry 7 at 0.44. On a tie the lower index stays.
    const double d = std::fabs(r - kQvkPalette[i][0]) + std::fabs(g - kQvkPalette[i][1]) + std::fabs(b - kQvkPalette[i][2]);
    if (d == 0.0) return i;
    if (d < best) {
      best = d;
      answer = i;
    }
  }
  return answer;
}

// ---------------------------------------------------------------------------
// Writer

void CvQFileQVK::WriteHeader() {
  WriteKeyword("MORV4");
  for (double v : {-0.78539, -0.31415, 0.0, 0.0, 0.0, 1.5, 1.0, 1.0}) WriteDouble(v);
  WriteInt(1);
  WriteInt(0);
  for (double v : {368.75, 368.75, 217.0, 147.0}) WriteDouble(v);
}

// Each position takes two numbers, n for the point and n + 1 for its twin at -x, and each record
// names the other in its fifth field. An off-centre vertex of a symmetric mesh takes four: with
// mark 1, its mirrored position is point 3 and the twins are 2 and 4.
void CvQFileQVK::WritePoints(CvMMeshObj* mesh, int m, int* counter, const CvMatrix* transform) {
  const bool symmetric = mesh->IsSymmetric();
  auto pair = [&](const CvVec3& position) {
    CvVec3 p;
    CvMatrixTransformPoint(transform, &position, &p);
    const int n = *counter;
    WriteInt(n);
    WriteInt(m);
    WriteInt(0);
    WriteInt(0);
    WriteInt(n + 1);
    WriteDouble(p.x);
    WriteDouble(p.y);
    WriteDouble(p.z);
    WriteInt(n + 1);
    WriteInt(0);
    WriteInt(1);
    WriteInt(0);
    WriteInt(n);
    WriteDouble(-p.x);
    WriteDouble(p.y);
    WriteDouble(p.z);
    *counter = n + 2;
  };
  for (CvMVertex* v : *mesh->GetVertexList()) {
    v->mMark = *counter;
    pair(v->mPos);
    // The mirroring happens in mesh space, before the transform, so it is not the same as the twin
    // at -p.x.
    if (symmetric && !OnCentre(v)) pair({-v->mPos.x, v->mPos.y, v->mPos.z});
  }
}

void CvQFileQVK::WriteLines(CvMMeshObj* mesh, int m, int* counter) {
  const bool symmetric = mesh->IsSymmetric();
  for (CvMLine* l : *mesh->mLines) {
    // The diagonal inside a quad gets no number.
    if (l->mFlags & kCvLineDiagonal) continue;
    l->mMark = *counter;
    const int a = static_cast<int>(l->mV0->mMark), b = static_cast<int>(l->mV1->mMark);
    auto pair = [&](int p, int q) {
      WriteInt(p);
      WriteInt(q);
      WriteInt(m);
      WriteInt(0);
      WriteInt(p + 1);
      WriteInt(q + 1);
      WriteInt(0);
      WriteInt(1);
      *counter += 2;
    };
    pair(a, b);
    // The mirrored line uses the mirrored ends, two numbers further on, but a centre vertex has no
    // second pair and keeps its number. With a = 1 off centre and b = 5 on it, the lines are 1-5,
    // 2-6, 3-5 and 4-6.
    if (symmetric && !LineOnCentre(l)) pair(OnCentre(l->mV0) ? a : a + 2, OnCentre(l->mV1) ? b : b + 2);
  }
}

void CvQFileQVK::WriteFaces(CvMMeshObj* mesh, int m, int* counter) {
  (void)m;
  const bool symmetric = mesh->IsSymmetric();
  ForEachMeshPolygon(mesh, [&](const MeshPolygon& polygon) {
    const int n = polygon.count;
    CvMLine* const* lines = polygon.lines;
    double rgb[3];
    FaceBaseColour(polygon.face, rgb, 0.5);
    const int colour = NearestColour(rgb);
    // Faces get one record each, without a twin. A mirrored face names the line two numbers after
    // the mark, except for centre lines, which both halves share.
    auto record = [&](bool mirrored) {
      WriteInt(n);
      WriteInt(colour);
      WriteInt(*counter);
      for (int k = 0; k < n; ++k) {
        const int number = static_cast<int>(lines[k]->mMark);
        WriteInt(mirrored && !LineOnCentre(lines[k]) ? number + 2 : number);
      }
      *counter += 1;
    };
    record(false);
    // A face lying in the centre plane is its own mirror image. Three lines suffice for the test,
    // since three sides of a quad already touch all four corners.
    if (symmetric && !(LineOnCentre(lines[0]) && LineOnCentre(lines[1]) && LineOnCentre(lines[2]))) record(true);
  });
}

void CvQFileQVK::Export(CvMDocObj* document) {
  WriteInsideEdit(document, [&] {
    CvArray<CvMObject*> meshes(16);
    CollectExportMeshes(document, meshes);
    WriteHeader();
    // Declared inside the edit so that, when writing throws, its destructor restores the cages
    // before WriteInsideEdit reverts the document.
    SurfaceExport surfaces;
    // The x shift: the largest world x of the model, pushed past 0.
    double maxX = 0.0;
    bool any = false;
    for (CvMObject* object : meshes) {
      CvMatrix world;
      document->GetWorldTransform(object, &world, nullptr);
      for (CvMVertex* v : *static_cast<CvMMeshObj*>(object)->GetVertexList()) {
        CvVec3 p;
        CvMatrixTransformPoint(&world, &v->mPos, &p);
        if (!any || p.x > maxX) maxX = p.x;
        any = true;
      }
    }
    // Moves the model wholly to negative x, clear of its twins: with a largest x of 10 the shift
    // is -11 and that vertex lands at -1. A model with no positive x stays where it is.
    const double tx = any && maxX > 0.0 ? -1.1 * maxX : 0.0;
    double gridSize = 1.0;
    document->GetGridSettings(nullptr, &gridSize, nullptr, nullptr, nullptr, nullptr);
    if (!(gridSize > 0.0)) gridSize = 1.0;
    const double k = 2.0 / gridSize * mFileScale;

    WriteKeyword("POINT");
    int counter = 1;
    for (int i = 0; i < meshes.mCount; ++i) {
      CvMatrix world, shifted, transform;
      document->GetWorldTransform(meshes[i], &world, nullptr);
      const CvVec3 shift{tx, 0.0, 0.0};
      CvMatrixTranslateAfter(&world, &shift, &shifted);
      // The factor is mFileScale / gridSize, so at file scale 1 one grid size becomes one file
      // unit. Negating both x and y is a half turn about z, which makes the written x positive
      // without turning the faces inside out.
      CvMatrixScaleAfter(&shifted, -k / 2, -k / 2, k / 2, &transform);
      // Must come before WritePoints, and the mesh stays converted until all three sections are
      // written, because lines and faces refer to the converted vertices.
      surfaces.Convert(static_cast<CvMMeshObj*>(meshes[i]));
      WritePoints(static_cast<CvMMeshObj*>(meshes[i]), i + 1, &counter, &transform);
    }
    WriteKeyword("LINE0");
    counter = 1;
    for (int i = 0; i < meshes.mCount; ++i) WriteLines(static_cast<CvMMeshObj*>(meshes[i]), i + 1, &counter);
    WriteKeyword("FACE0");
    counter = 1;
    for (int i = 0; i < meshes.mCount; ++i) WriteFaces(static_cast<CvMMeshObj*>(meshes[i]), i + 1, &counter);
    WriteKeyword("END00");
    // Called here rather than left to the destructor, which would swallow a failure.
    surfaces.RestoreAll();
  });
}

// ---------------------------------------------------------------------------
// Reader

void CvQFileQVK::DefaultPalette(CvMMeshObj* mesh, CvMShader* out[kQvkPaletteSize]) {
  for (int i = 0; i < kQvkPaletteSize; ++i) {
    out[i] = mesh->NewShader();
    ThrowIfFailed();
    if (out[i] == nullptr) Fail();
    out[i]->mDiffuse = {kQvkPalette[i][0], kQvkPalette[i][1], kQvkPalette[i][2]};
  }
}

void CvQFileQVK::ReadHeader() {
  char magic[6];
  ReadBytes(magic, 6);
  if (std::memcmp(magic, "MORV4", 5) != 0) {
    // A copy with a 128-byte prefix in front.
    mReadPos = mReadFill = 0;
    // The read buffer was emptied just before, so the next read takes its bytes from the new
    // position.
    if (SeekTo(128) != 0) Fail();
    ReadBytes(magic, 6);
    if (std::memcmp(magic, "MORV4", 5) != 0) Fail();
  }
  char drop[17];
  // Skips the fourteen values in the layout WriteHeader gives them: eight reals, two integers,
  // four reals. None affects the import.
  for (int i = 0; i < 8; ++i) ReadBytes(drop, 17);
  for (int i = 0; i < 2; ++i) ReadBytes(drop, 6);
  for (int i = 0; i < 4; ++i) ReadBytes(drop, 17);
}

void CvQFileQVK::ReadBody(CvQFaceWelder* welder, bool symmetric) {
  char keyword[6];
  ReadBytes(keyword, 6);
  if (std::memcmp(keyword, "POINT\r", 6) != 0) Fail();
  // Point 0 is a dummy; the welder's point i is the file's point i.
  auto& points = welder->mPoints;
  points.push_back({0.0, 0.0, 0.0});
  int value;
  // Ends when ReadInt meets the next section's keyword; inside a record a keyword means a damaged
  // file.
  while (ReadInt(&value)) {
    for (int i = 0; i < 4; ++i) {
      if (!ReadInt(&value)) Fail();
    }
    // The initialisers run from left to right, so the fields are read in file order.
    const double x = ReadReal(), y = ReadReal(), z = ReadReal();
    // Undoes the signs of Export's scale. The factor 2 cancels against the half grid size offered
    // as import scale.
    points.push_back({-2.0 * x, -2.0 * y, 2.0 * z});
  }
  ShowProgress(0.1);
  std::vector<std::pair<int, int>> lines;
  lines.push_back({0, 0});
  int first;
  while (ReadInt(&first)) {
    int second, ignored;
    if (!ReadInt(&second) || !ReadInt(&ignored) || !ReadInt(&ignored)) Fail();
    lines.push_back({first, second});
  }
  ShowProgress(0.2);
  const int pointCount = static_cast<int>(points.size());
  const int lineCount = static_cast<int>(lines.size());
  // Centre-plane flags and the x of symmetric meshes come from the points.
  if (symmetric) {
    welder->mPointFlags.assign(points.size(), 0);
    for (int i = 1; i < pointCount; ++i) {
      // Points beyond the plane are flagged as well, since the last step of this method moves them
      // onto it.
      if (points[i].x > -1e-8) welder->mPointFlags[i] = kCvVtxCentre;
    }
  }
  int n;
  while (ReadInt(&n)) {
    int colour, number;
    if (!ReadInt(&colour) || !ReadInt(&number)) Fail();
    if (n < 3 || n > 4 || colour < 0 || colour >= kQvkPaletteSize) Fail();
    int fileLine[4];
    for (int i = 0; i < n; ++i) {
      if (!ReadInt(&fileLine[i])) Fail();
      if (fileLine[i] < 1 || fileLine[i] >= lineCount) Fail();
    }
    // Corner i: the end of line i that line i - 1 also has.
    int corner[4] = {};
    for (int i = 0; i < n; ++i) {
      const auto& cur = lines[fileLine[i]];
      const auto& prev = lines[fileLine[(i + n - 1) % n]];
      if (cur.first == prev.first || cur.first == prev.second) {
        corner[i] = cur.first;
      } else if (cur.second == prev.first || cur.second == prev.second) {
        corner[i] = cur.second;
      } else {
        Fail();
      }
      // Line ends were stored unchecked, so this must precede their use as indices into the
      // points.
      if (corner[i] < 1 || corner[i] >= pointCount) Fail();
    }
    if (symmetric) {
      // A face with corners on both sides is kept, and so is one lying wholly in the plane.
      int positive = 0, centre = 0;
      for (int i = 0; i < n; ++i) {
        const double x = points[corner[i]].x;
        if (x > 1e-8) {
          ++positive;
        } else if (x > -1e-8) {
          ++centre;
        }
      }
      // The mirror half shows this face.
      if (positive > 0 && positive + centre == n) continue;
    }
    if (n == 3) {
      welder->mTriangles.push_back({{corner[0], corner[1], corner[2]}, colour, -1, 0});
    } else {
      // The quad is split between corners 0 and 2, which form the last edge of both halves, and
      // both carry the flag 0x4.
      welder->mTriangles.push_back({{corner[0], corner[1], corner[2]}, colour, -1, 0x4});
      welder->mTriangles.push_back({{corner[2], corner[3], corner[0]}, colour, -1, 0x4});
    }
  }
  // Has to wait until all faces are read, because the side test above needs the original x.
  if (symmetric) {
    for (int i = 1; i < pointCount; ++i) {
      if (points[i].x > 1e-8) points[i].x = 0.0;
    }
  }
  ShowProgress(0.4);
}

void CvQFileQVK::ReadPalette(CvMShader* const materials[kQvkPaletteSize]) {
  if (BytesLeft() < 6) return;
  char keyword[6];
  ReadBytes(keyword, 6);
  if (std::memcmp(keyword, "PALC0\r", 6) != 0) return;
  int count, ignored;
  if (!ReadInt(&count)) Fail();
  // Leaves the default colours in place.
  if (count > kQvkPaletteSize) return;
  if (!ReadInt(&ignored)) Fail();
  for (int i = 0; i < count; ++i) {
    int c[7];
    for (int& v : c) {
      if (!ReadInt(&v)) Fail();
    }
    // Blends two colours of 0 to 255 in the ratio 7 to 3: 255, 0, 0 with 255, 255, 255 gives 1,
    // 0.3, 0.3. The seventh value is not used.
    materials[i]->mDiffuse = {(0.7 * c[0] + 0.3 * c[3]) / 255.0, (0.7 * c[1] + 0.3 * c[4]) / 255.0,
                              (0.7 * c[2] + 0.3 * c[5]) / 255.0};
  }
}

void CvQFileQVK::Import(CvMDocObj* document) {
  ShowProgress(0.0);
  std::unique_ptr<CvMMeshObj> owned = NewImportObject<CvMMeshObj>();
  CvMMeshObj* mesh = owned.get();
  try {
    ThrowIfFailed();
    const bool symmetric = document->IsSymmetric();
    if (symmetric) mesh->SetSymmetric(1);
    CvMShader* materials[kQvkPaletteSize];
    DefaultPalette(mesh, materials);
    {
      CvQFaceWelder welder;
      // Keeps lack of memory apart from a damaged file. What Fail throws in the first handler is
      // not caught by the second, since handlers of one try block do not catch each other's
      // exceptions.
      try {
        ReadHeader();
        ReadBody(&welder, symmetric);
        ReadPalette(materials);
      } catch (const std::bad_alloc&) {
        Fail();
      } catch (const CvFileError&) {
        // A file that ends inside a section, or a field that is not one.
        Damaged();
      }
      if (!welder.Build(mesh, materials, kQvkPaletteSize, true)) Fail();
      ThrowIfFailed();
      // Also reached when the side test in ReadBody dropped every face.
      if (welder.mFacesMade < 1) throw CvFileError{kCvFileNoFaces, kCvFileCauseNone};
    }
    ShowProgress(1.0);
    if (symmetric) {
      bool centre = false;
      for (CvMVertex* v : *mesh->GetVertexList()) centre = centre || OnCentre(v);
      // Without a vertex on the centre plane the mesh does not stay symmetric.
      if (!centre) mesh->SetSymmetric(0);
    }
    mesh->EndEdit(false);
    mesh->SetUndoState(kCvObjCreated);

    CvBox box;
    mesh->GetBoundingBox(box);
    // A cancelled dialog imports with angle 0 and half the grid size.
    AddImportedMesh(document, mesh, AskImportSettings(document, box, true, 1, true));
    owned.release();  // the document's now
    HideProgress();
  } catch (...) {
    HideProgress();
    CvClearError();
    throw;
  }
}
