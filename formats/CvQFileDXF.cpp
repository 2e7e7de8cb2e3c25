/*
 * Writes the meshes of a scene as DXF text, one 3DFACE entity per polygon, and converts between
 * RGB colours and the numbered DXF colours. Export collects the meshes inside an edit, then
 * converts, writes and restores them one at a time between the header and the footer. Each
 * polygon's base colour goes through NearestColorIndex, and the resulting number becomes both its
 * colour and its layer name. In the other direction, CreateColorMaterials makes one material per
 * palette row and ColorIndexToTable finds the row for a colour number, so both depend on the order
 * of kAciPalette.
 */
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileDXF.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/CvArray.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMUtils.h"
#include "core/CvQFileKind.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

// Rows must stay in ascending order of colour number, because ColorIndexToTable stops at the first
// larger one. Not every number has a row (13, for instance, is absent), so a row's place is not
// its number. Channels run from 0 to 1.
const CvAciColour kAciPalette[kAciPaletteSize] = {
    {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 0, 1, 0},
    {4, 0, 1, 1}, {5, 0, 0, 1}, {6, 1, 0, 1},
    {7, 1, 1, 1}, {8, 0.5, 0.5, 0.5}, {9, 0.753, 0.753, 0.753},
    {10, 1, 0, 0}, {11, 1, 0.5, 0.5}, {12, 0.647, 0, 0},
    {14, 0.5, 0, 0}, {16, 0.3, 0, 0}, {18, 0.15, 0, 0},
    {20, 1, 0.25, 0}, {21, 1, 0.623, 0.5}, {22, 0.65, 0.16, 0},
    {24, 0.5, 0.12, 0}, {26, 0.3, 0.07, 0}, {28, 0.15, 0.04, 0},
    {30, 1, 0.5, 0}, {32, 0.65, 0.32, 0}, {34, 0.5, 0.25, 0},
    {36, 0.3, 0.15, 0}, {38, 0.15, 0.075, 0}, {40, 1, 0.75, 0},
    {41, 1, 0.875, 0.5}, {42, 0.65, 0.48, 0}, {43, 0.65, 0.568, 0.321},
    {44, 0.5, 0.37, 0}, {46, 0.3, 0.224, 0}, {48, 0.15, 0.11, 0},
    {50, 1, 1, 0}, {51, 1, 1, 0.5}, {52, 0.65, 0.65, 0},
    {54, 0.498, 0.498, 0}, {56, 0.3, 0.3, 0}, {58, 0.15, 0.15, 0},
    {60, 0.75, 1, 0}, {62, 0.486, 0.647, 0}, {64, 0.373, 0.498, 0},
    {66, 0.224, 0.298, 0}, {68, 0.11, 0.15, 0}, {70, 0.5, 1, 0},
    {72, 0.03, 0.647, 0}, {74, 0.25, 0.5, 0}, {76, 0.15, 0.298, 0},
    {78, 0.075, 0.15, 0}, {80, 0.247, 1, 0}, {81, 0.623, 1, 0.5},
    {82, 0.161, 0.647, 0}, {84, 0.122, 0.498, 0}, {86, 0.075, 0.298, 0},
    {88, 0.035, 0.149, 0}, {90, 0, 1, 0}, {92, 0, 0.65, 0},
    {94, 0, 0.5, 0}, {96, 0, 0.298, 0}, {98, 0, 0.15, 0},
    {100, 0, 1, 0.247}, {102, 0, 0.647, 0.161}, {104, 0, 0.5, 0.122},
    {106, 0, 0.298, 0.075}, {108, 0, 0.15, 0.035}, {110, 0, 1, 0.5},
    {111, 0.5, 1, 0.75}, {112, 0, 0.65, 0.322}, {114, 0, 0.5, 0.247},
    {116, 0, 0.298, 0.149}, {118, 0, 0.149, 0.075}, {120, 0, 1, 0.75},
    {121, 0.5, 1, 0.875}, {122, 0, 0.65, 0.5}, {124, 0, 0.5, 0.373},
    {126, 0, 0.298, 0.224}, {128, 0, 0.149, 0.11}, {130, 0, 1, 1},
    {131, 0.5, 0.875, 1}, {132, 0, 0.647, 0.647}, {134, 0, 0.5, 0.5},
    {136, 0, 0.298, 0.298}, {138, 0, 0.149, 0.149}, {140, 0, 0.749, 1},
    {142, 0, 0.5, 0.647}, {144, 0, 0.375, 0.5}, {146, 0, 0.223, 0.298},
    {148, 0, 0.11, 0.149}, {150, 0, 0.5, 1}, {152, 0, 0.322, 0.647},
    {154, 0, 0.25, 0.5}, {156, 0, 0.149, 0.298}, {158, 0, 0.075, 0.149},
    {160, 0, 0.247, 1}, {161, 0.5, 0.623, 1}, {162, 0, 0.161, 0.647},
    {164, 0, 0.122, 0.5}, {166, 0, 0.075, 0.298}, {168, 0, 0.035, 0.149},
    {170, 0, 0, 1}, {171, 0.5, 0.5, 1}, {172, 0, 0, 0.645},
    {174, 0, 0, 0.5}, {176, 0, 0, 0.298}, {178, 0, 0, 0.15},
    {180, 0.247, 0, 1}, {182, 0.161, 0, 0.645}, {184, 0.122, 0, 0.5},
    {186, 0.075, 0, 0.298}, {188, 0.035, 0, 0.15}, {190, 0.5, 0, 1},
    {191, 0.745, 0.5, 1}, {192, 0.322, 0, 0.645}, {194, 0.247, 0, 0.5},
    {196, 0.15, 0, 0.298}, {198, 0.075, 0, 0.15}, {200, 0.75, 0, 1},
    {201, 0.875, 0.5, 1}, {202, 0.5, 0, 0.647}, {204, 0.373, 0, 0.5},
    {206, 0.224, 0, 0.298}, {208, 0.11, 0, 0.15}, {210, 1, 0, 0.5},
    {211, 1, 0.5, 1}, {212, 0.645, 0, 0.645}, {214, 0.5, 0, 0.25},
    {216, 0.298, 0, 0.298}, {218, 0.15, 0, 0.15}, {220, 1, 0, 0.75},
    {221, 1, 0.5, 0.875}, {222, 0.647, 0, 0.5}, {224, 0.5, 0, 0.372},
    {226, 0.3, 0, 0.224}, {228, 0.15, 0, 0.11}, {230, 1, 0, 0.5},
    {231, 1, 0.5, 0.75}, {232, 0.645, 0, 0.321}, {234, 0.5, 0, 0.25},
    {236, 0.3, 0, 0.15}, {238, 0.15, 0, 0.075}, {240, 1, 0, 0.247},
    {242, 0.645, 0, 0.161}, {244, 0.5, 0, 0.122}, {246, 0.298, 0, 0.075},
    {248, 0.15, 0, 0.035}, {250, 0, 0, 0}, {251, 0.176, 0.176, 0.176},
    {252, 0.357, 0.357, 0.357}, {253, 0.537, 0.537, 0.537}, {254, 0.718, 0.718, 0.718},
    {255, 0.7, 0.7, 0.7},
};

// Searched from the top, and the first row close enough wins, so the order matters: pure yellow
// matches the row of 2 long before the equal row of 52. A number may appear several times, as 121
// and 221 do, to catch several shades.
const CvAciColour kAciPreferred[kAciPreferredSize] = {
    {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 0, 1, 0},
    {4, 0, 1, 1}, {5, 0, 0, 1}, {6, 1, 0, 1},
    {7, 1, 1, 1}, {8, 0.5, 0.5, 0.5}, {9, 0.753, 0.753, 0.753},
    {7, 1, 1, 1}, {250, 0, 0, 0}, {250, 0.128908, 0.128908, 0.128908},
    {251, 0.257816, 0.257816, 0.257816}, {252, 0.320317, 0.320317, 0.320317}, {253, 0.449226, 0.449226, 0.449226},
    {254, 0.738293, 0.738293, 0.738293}, {255, 0.867201, 0.867201, 0.867201}, {255, 0.933608, 0.933608, 0.933608},
    {18, 0.257816, 0, 0}, {28, 0.386725, 0.191409, 0}, {48, 0.609384, 0.386725, 0},
    {98, 0, 0.128908, 0}, {138, 0, 0.191409, 0.191409}, {168, 0, 0.191409, 0.609384},
    {178, 0, 0, 0.320317}, {208, 0.191409, 0, 0.386725}, {228, 0.386725, 0, 0.386725},
    {16, 0.449226, 0, 0}, {26, 0.609384, 0.191409, 0}, {44, 0.8047, 0.609384, 0},
    {96, 0, 0.257816, 0}, {136, 0.191409, 0.386725, 0.386725}, {162, 0, 0.191409, 1},
    {176, 0, 0, 0.449226}, {206, 0.386725, 0, 0.609384}, {226, 0.609384, 0, 0.386725},
    {14, 0.675792, 0, 0}, {24, 0.8047, 0.191409, 0}, {43, 1, 0.8047, 0},
    {94, 0, 0.386725, 0}, {134, 0, 0.386725, 0.386725}, {160, 0, 0.386725, 1},
    {174, 0, 0, 0.675792}, {204, 0.386725, 0.191409, 0.609384}, {224, 0.8047, 0, 0.609384},
    {12, 0.867201, 0, 0}, {22, 1, 0.191409, 0}, {52, 1, 1, 0},
    {92, 0, 0.546883, 0}, {133, 0, 0.609384, 0.609384}, {150, 0, 0.609384, 1},
    {172, 0, 0, 0.867201}, {202, 0.609384, 0, 0.8047}, {222, 1, 0, 0.609384},
    {10, 1, 0, 0}, {20, 1, 0.386725, 0}, {50, 1, 1, 0.191409},
    {90, 0, 0.933608, 0}, {132, 0, 0.8047, 0.8047}, {140, 0, 0.8047, 1},
    {170, 0.191409, 0.386725, 1}, {200, 0.609384, 0.191409, 1}, {220, 1, 0.191409, 0.8047},
    {11, 1, 0.386725, 0.386725}, {30, 1, 0.386725, 0.191409}, {60, 1, 1, 0.386725},
    {80, 0.386725, 1, 0.386725}, {121, 0.386725, 0.8047, 0.8047}, {131, 0.389624, 1, 1},
    {151, 0.191409, 0.609384, 1}, {191, 0.609384, 0.386725, 1}, {221, 1, 0.386725, 1},
    {21, 1, 0.609384, 0.609384}, {40, 1, 0.609384, 0.386725}, {51, 1, 1, 0.609384},
    {81, 0.609384, 1, 0.609384}, {111, 0.386725, 1, 0.8047}, {121, 0.609384, 1, 1},
    {141, 0.386725, 0.8047, 1}, {221, 0.609384, 0.609384, 1}, {221, 1, 0.609384, 1},
    {21, 1, 0.8047, 0.8047}, {41, 1, 0.8047, 0.61176}, {61, 1, 1, 0.807843},
    {71, 0.807843, 1, 0.807843}, {111, 0.611764, 1, 0.807843}, {121, 0.807843, 1, 1},
    {161, 0.611764, 0.807843, 1}, {211, 0.807843, 0.807843, 1}, {231, 1, 0.807843, 1},
};

namespace {

using cvfilesteps::CollectExportMeshes;
using cvfilesteps::FaceBaseColour;
using cvfilesteps::ForEachMeshPolygon;
using cvfilesteps::MeshPolygon;
using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;
using cvfilesteps::WriteInsideEdit;
using cvfilesteps::WriteText;

// Throws -108 with the error state cleared when a scene step failed.
}  // namespace

// Tries three steps in turn: greys by brightness, then the preferred shades within a tolerance,
// then the nearest palette row. Channels are expected in 0 to 1.
int CvQFileDXF::NearestColorIndex(const double rgb[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  // Neighbouring channels within 0.05 of each other count as grey, and red alone then stands for
  // the brightness: (0.5, 0.52, 0.55) gives 253. The tests for near white and near black come
  // first, so 0.97 gives 7 and 0.03 gives 8, while 0.07 falls through to 250.
  if (std::fabs(r - g) <= 0.05 && std::fabs(g - b) <= 0.05) {
    if (std::fabs(r - 1.0) <= 0.05) return 7;
    if (std::fabs(r) <= 0.05) return 8;
    if (r < 0.1) return 250;
    if (r < 0.2) return 251;
    if (r < 0.4) return 252;
    if (r < 0.6) return 253;
    if (r < 0.8) return 254;
    return 255;
  }
  for (const CvAciColour& row : kAciPreferred) {
    // Every channel must be within 0.05 on its own. (1, 0.02, 0) stops at the row of 1 and does
    // not get as far as the row of 10, which has the same red.
    if (std::fabs(row.r - r) <= 0.05 && std::fabs(row.g - g) <= 0.05 && std::fabs(row.b - b) <= 0.05) return row.aci;
  }
  // Larger than any distance between two colours in the 0 to 1 range, which is at most about 1.73,
  // so the first row compared replaces it.
  double best = 10.0;
  int answer = 8;
  for (const CvAciColour& row : kAciPalette) {
    // The greys are left out because grey input was answered above; a weakly tinted colour
    // therefore gets a hue and not a grey.
    if (row.aci == 7 || row.aci == 8 || row.aci == 9 || row.aci >= 250) continue;
    const double dr = row.r - r, dg = row.g - g, db = row.b - b;
    const double d = std::sqrt(dr * dr + dg * dg + db * db);
    if (d == 0.0) return row.aci;
    // A strict comparison, so of two rows at the same distance the earlier one stays.
    if (d < best) {
      best = d;
      answer = row.aci;
    }
  }
  return answer;
}

// Answers a row of kAciPalette, not a colour number. A number without a row takes the row before
// its place: 13 stops at the row of 14 and answers row 11, which is colour 12.
int CvQFileDXF::ColorIndexToTable(int aci) {
  if (aci <= 0 || aci > 255) return 7;
  for (int i = 0; i < kAciPaletteSize; ++i) {
    if (kAciPalette[i].aci == aci) return i;
    if (kAciPalette[i].aci > aci) return i > 0 ? i - 1 : 0;
  }
  return kAciPaletteSize - 1;
}

// Material i gets the colour of palette row i, so an answer of ColorIndexToTable can be used
// directly as an index into out. The materials are made by the mesh through NewShader, and out
// just receives their pointers.
void CvQFileDXF::CreateColorMaterials(CvMMeshObj* mesh, CvMShader* out[kAciPaletteSize]) {
  for (int i = 0; i < kAciPaletteSize; ++i) {
    CvMShader* s = mesh->NewShader();
    ThrowIfFailed();
    // Covers a null material that came back without a recorded error, before it is stored and
    // used.
    if (s == nullptr) CvThrowFileClassError(kCvFileClassCoreFailure);
    out[i] = s;
    s->mDiffuse = {kAciPalette[i].r, kAciPalette[i].g, kAciPalette[i].b};
  }
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// One group: the code line and the value line, each ending with CR LF.
void WriteGroup(CvQFile* file, int code, const char* value) {
  // Only the code passes through the buffer; the value is written on its own and may be of any
  // length.
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%d\r\n", code);
  file->WriteBytes(buffer, n);
  WriteText(file, value);
  WriteText(file, "\r\n");
}

void WriteCoordinate(CvQFile* file, int code, double value) {
  // Fixed notation prints all the digits of a large number: the greatest finite double needs 309
  // before the point, and with sign, nine decimals, code and line ends it still fits in 400. If
  // the text were cut, snprintf would return the full length, so the count is limited to what the
  // buffer holds.
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, "%d\r\n%.9f\r\n", code, value);
  file->WriteBytes(buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1);
}

}  // namespace

// Opens the entities section directly, without a header or tables before it. It stays open until
// WriteFooter, so the faces must be written between the two calls.
void CvQFileDXF::WriteHeader() {
  WriteGroup(this, 0, "SECTION");
  WriteGroup(this, 2, "ENTITIES");
}

void CvQFileDXF::WriteFooter() {
  WriteGroup(this, 0, "ENDSEC");
  WriteGroup(this, 0, "EOF");
}

// The matrix must already include the export scale, as the points are written just as it gives
// them.
void CvQFileDXF::Write3DFace(CvMMeshObj* mesh, const CvMatrix* matrix) {
  ForEachMeshPolygon(mesh, [&](const MeshPolygon& polygon) {
    const int n = polygon.count;
    CvMVertex* const* corners = polygon.corners;
    double rgb[3];
    FaceBaseColour(polygon.face, rgb, 0.0);
    const int aci = NearestColorIndex(rgb);
    char text[32];
    WriteGroup(this, 0, "3DFACE");
    // The layer carries the colour number too, so polygons of one colour share a layer: colour 1
    // goes on "body1" with colour 1 in group 62.
    std::snprintf(text, sizeof text, "body%d", aci);
    WriteGroup(this, 8, text);
    std::snprintf(text, sizeof text, "%d", aci);
    WriteGroup(this, 62, text);
    CvVec3 first{};
    for (int k = 0; k < n; ++k) {
      CvVec3 p;
      CvMatrixTransformPoint(matrix, &corners[k]->mPos, &p);
      if (k == 0) first = p;
      // The corner number is added to the group code: corner 0 uses 10, 20 and 30, corner 2 uses
      // 12, 22 and 32.
      WriteCoordinate(this, 10 + k, p.x);
      WriteCoordinate(this, 20 + k, p.y);
      WriteCoordinate(this, 30 + k, p.z);
    }
    // The entity has four corners, so a triangle gives its first point again as the fourth,
    // already transformed.
    if (n == 3) {
      WriteCoordinate(this, 13, first.x);
      WriteCoordinate(this, 23, first.y);
      WriteCoordinate(this, 33, first.z);
    }
  });
}

void CvQFileDXF::Export(CvMDocObj* document) {
  // Everything the export changes (the mirror halves made real) is one
  // edit of its own, taken back at the end.
  WriteInsideEdit(document, [&] {
    CvArray<CvMObject*> meshes(16);
    CollectExportMeshes(document, meshes);
    WriteHeader();
    // A scale of zero, below zero or NaN counts as 1, so the model cannot collapse into a point or
    // be turned inside out.
    const double s = mFileScale > 0.0 ? mFileScale : 1.0;
    SurfaceExport surfaces;
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      // The conversion comes before the polygons are walked and is undone before the next mesh.
      surfaces.Convert(mesh);
      CvMatrix world, m;
      document->GetWorldTransform(mesh, &world, nullptr);
      // Applied after the world transform, so the distances between objects scale together with
      // the objects.
      CvMatrixScaleAfter(&world, s, s, s, &m);
      Write3DFace(mesh, &m);
      surfaces.RestoreAll();
    }
    WriteFooter();
  });
}
