// The VRML 1.0 and 2.0 writers.
#include "formats/CvQFileVRML.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "core/CvArray.h"
#include "core/CvErrorState.h"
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
using cvfilesteps::WriteFormattedV;
using cvfilesteps::WriteInsideEdit;
using cvvrml::Group;
using cvvrml::PointList;
using cvvrml::Polygon;

// Applied to red, green and blue separately, so 0.5 and 0.50005 count as one colour while 0.5 and
// 0.5002 do not.
constexpr double kColourTolerance = 0.0001;
constexpr double kPointScale = 0.25;

// The format attribute has the compiler check the arguments against the format string; the text
// goes out followed by CR LF.
void FormattedLine(CvQFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormattedLine(CvQFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormattedV(file, format, args);
  va_end(args);
  file->WriteBytes("\r\n", 2);
}

// A channel that is NaN fails its comparison, so such a colour matches nothing, not even itself,
// and its face starts a group of its own.
bool SameColour(const CvVec3& a, const CvVec3& b) {
  return std::fabs(a.x - b.x) <= kColourTolerance && std::fabs(a.y - b.y) <= kColourTolerance &&
         std::fabs(a.z - b.z) <= kColourTolerance;
}

// Whether a face belongs to the group being gathered.
bool SameKey(const Group& group, CvMShader* material, bool textured) {
  // Textured faces are compared by material pointer, untextured ones by colour alone, so two plain
  // materials of the same diffuse colour share a group. A face without material counts as black.
  // The comparison is with the group's first face, so a slow drift of colour cannot stretch a
  // group.
  if (textured != group.textured) return false;
  if (textured) return material == group.material;
  const CvVec3 colour = material != nullptr ? material->mDiffuse : CvVec3{0, 0, 0};
  return SameColour(colour, group.colour);
}

// Answers the number of an equal point already in the list, or appends the point and answers its
// new number. A point with a NaN coordinate is appended but not indexed, since no lookup could
// find it again.
int AddPoint(PointList& list, const CvVec3& p) {
  const int found = CvQFileVRML1::FindPoint(p, list);
  if (found >= 0) return found;
  const int index = static_cast<int>(list.points.size());
  try {
    list.points.push_back(p);
    if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) {
      // Adding 0.0 turns -0.0 into 0.0, so both zeros give one key. Negative zeros are common
      // here, because y and z are negated before they arrive. FindPoint must build its key the
      // same way.
      list.index.emplace(PointList::Key{p.x + 0.0, p.y + 0.0, p.z + 0.0}, index);
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    Fail();
  }
  return index;
}

// Gathers the faces of a mesh into groups and hands each finished group
// to `write` (with whether it is the mesh's first). Answers whether any
// group was written. Faces are textured when the stream writes their
// material's texture (CvQWritesTexture).
bool ForEachGroup(const CvQFile& stream, CvMMeshObj* mesh, const CvMatrix& transform,
                  const std::function<void(const Group&, bool)>& write) {
  CvMFaceList* faces = mesh->GetFaceList();
  if (faces == nullptr) return false;
  mesh->NextMark();
  // The mark is read between two advances of the counter, so the faces visited here carry a value
  // that the counter has already left behind.
  const int64_t mark = mesh->GetMarkCounter();
  mesh->NextMark();
  Group group;
  bool started = false;
  bool written = false;
  // Hands over the gathered group and empties it. Clearing the points makes the next group's
  // numbers start at 0 again, as its own point list needs. An empty group is skipped, which covers
  // the call before the first face and a mesh without faces.
  auto flush = [&] {
    if (group.polygons.empty()) return;
    write(group, !written);
    written = true;
    group.points.Clear();
    group.polygons.clear();
  };
  for (CvMFace* face : *faces) {
    if (face->mMark == mark) continue;
    face->mMark = mark;
    CvMFace* partner = nullptr;
    CvMLine* lines[5];
    CvMVertex* corners[4];
    double uv[4][2] = {};
    // When the face is half of a quad, n is 4 and partner is the other half. Marking the partner
    // keeps it from being written again as a triangle when the loop reaches it. The quad takes the
    // material of whichever half comes first in the list.
    const int n = GetFacePolygon(face, &partner, lines, corners, uv);
    if (partner != nullptr) partner->mMark = mark;
    CvMShader* material = face->mShader;
    const bool textured = CvQWritesTexture(stream, material);
    // Only neighbours in the face list are joined: faces with keys A, A, B, A give three groups,
    // and the last one lists its points anew.
    if (!started || !SameKey(group, material, textured)) {
      flush();
      started = true;
      group.textured = textured;
      group.material = textured ? material : nullptr;
      group.colour = material != nullptr ? material->mDiffuse : CvVec3{0, 0, 0};
    }
    Polygon polygon;
    polygon.count = n;
    for (int k = 0; k < n; ++k) {
      CvVec3 p;
      CvMatrixTransformPoint(&transform, &corners[k]->mPos, &p);
      // Negating both y and z is a half turn about the x axis, not a mirroring, so the polygons
      // keep their winding. For example, (4, 8, -2) becomes (1, -2, 0.5).
      const CvVec3 written3{kPointScale * p.x, -kPointScale * p.y, -kPointScale * p.z};
      polygon.point[k] = AddPoint(group.points, written3);
      polygon.uv[k][0] = uv[k][0];
      polygon.uv[k][1] = uv[k][1];
    }
    try {
      group.polygons.push_back(polygon);
    } catch (const std::bad_alloc&) {
      CvOutOfMemory();
      Fail();
    }
    ThrowIfFailed();
  }
  // The last group has no change of key after it to send it out.
  flush();
  return written;
}

// The meshes of the scene, each written by `writeMesh` inside the export's
// own edit, which is taken back at the end.
void ExportMeshes(CvQFile* file, CvMDocObj* document, const std::function<void()>& head,
                  const std::function<void(CvMMeshObj*, const CvMatrix&)>& writeMesh,
                  const std::function<void()>& tail) {
  // The meshes are collected before the head is written. Head and tail do not depend on the number
  // of meshes, so an empty collection still gives a complete, closed root node.
  WriteInsideEdit(document, [&] {
    CvArray<CvMObject*> meshes(16);
    CollectExportMeshes(document, meshes);
    head();
    const double s = file->mFileScale > 0.0 ? file->mFileScale : 1.0;
    SurfaceExport surfaces;
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      // Each mesh is converted just before it is written and restored right after, so the next one
      // starts with none converted. RestoreAll comes before the error check, so that a pending
      // error does not leave this mesh converted.
      surfaces.Convert(mesh);
      writeMesh(mesh, cvfilesteps::ScaledWorldTransform(document, mesh, s));
      surfaces.RestoreAll();
      ThrowIfFailed();
    }
    tail();
  });
}

// The corner lists of a group, one line per polygon: `indent`, each
// corner's number (`format`), then "-1," or, for the last, "-1".
template <class Number>
void WriteIndexLines(CvQFile* file, const Group& group, const char* indent, const char* format, Number number) {
  // The callback supplies each number, which lets point indices and texture coordinate indices
  // share this code. Two triangles over one edge could give "0,1,2,-1," and then "2,1,3,-1".
  const size_t count = group.polygons.size();
  for (size_t i = 0; i < count; ++i) {
    const Polygon& polygon = group.polygons[i];
    CvQFileVRML1::WriteText(file, indent);
    for (int k = 0; k < polygon.count; ++k) WriteFormatted(file, format, number(polygon, k));
    CvQFileVRML1::WriteLine(file, i + 1 < count ? "-1," : "-1");
  }
}

// The texture coordinates of every corner of every polygon as (u, -v).
void WriteTexCoordLines(CvQFile* file, const Group& group, const char* indent) {
  // Nothing is shared here, unlike the points: two triangles give six entries. The order, polygon
  // by polygon and corner by corner, must stay that of WriteIndexLines, because the texture
  // indices simply count up from 0.
  const size_t count = group.polygons.size();
  for (size_t i = 0; i < count; ++i) {
    const Polygon& polygon = group.polygons[i];
    for (int k = 0; k < polygon.count; ++k) {
      CvQFileVRML1::WriteText(file, indent);
      // VRML takes the first row of an image as its bottom row, while the texels are written top
      // row first, so the picture stands upside down in the file. With a repeating texture, -v is
      // the same place as 1 - v and turns it back. Change one only together with the other.
      WriteFormatted(file, "%f %f ", polygon.uv[k][0], -polygon.uv[k][1]);
      const bool last = i + 1 == count && k + 1 == polygon.count;
      CvQFileVRML1::WriteLine(file, last ? "" : ",");
    }
  }
}

}  // namespace

// The shifts and the constant make the order of the coordinates count, so that points with swapped
// coordinates tend to land in different buckets.
size_t cvvrml::PointList::KeyHash::operator()(const Key& k) const {
  const std::hash<double> h;
  size_t seed = h(k.x);
  seed ^= h(k.y) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  seed ^= h(k.z) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  return seed;
}

void CvWriteVrmlTexels(CvQFile* file, const CvMShader* material, const char* indent) {
  const CvImage& image = material->mTexture;
  const int w = image.mWidth;
  const int h = image.mHeight;
  int n = 0;
  if (image.mPixels != nullptr) {
    // Rows lie bottom first in memory, hence the walk from the last row down to 0.
    for (int row = h - 1; row >= 0; --row) {
      const uint8_t* texel = image.mPixels + static_cast<size_t>(row) * static_cast<size_t>(w) * 4;
      for (int x = 0; x < w; ++x, texel += 4) {
        if (n % 3 == 0) CvQFileVRML1::WriteText(file, indent);
        // The widening to 32 bits comes before the shift, since a byte of 128 or more shifted by
        // 24 would not fit a signed int. Bytes 255, 128, 0, 255 give 0xff8000ff; leading zeros are
        // not written, so 0, 0, 255, 255 gives 0xffff.
        const uint32_t value = (uint32_t{texel[0]} << 24) | (uint32_t{texel[1]} << 16) | (uint32_t{texel[2]} << 8) | texel[3];
        WriteFormatted(file, "0x%x ", static_cast<unsigned>(value));
        if (n % 3 == 2) file->WriteBytes("\r\n", 2);
        // The count runs on across rows, so lines of three ignore the image's width: a 4 by 2
        // image gives lines of 3, 3 and 2 texels.
        ++n;
      }
    }
  }
  file->WriteBytes("\r\n", 2);
}

// ---------------------------------------------------------------------------
// VRML 1.0

void CvQFileVRML1::WriteLine(CvQFile* file, const char* text) {
  // The text is written as it is, not as a format, so a percent sign needs no doubling. Being
  // static, this also serves CvQFileVRML2, which is not derived from this class.
  file->WriteBytes(text, static_cast<int>(std::strlen(text)));
  file->WriteBytes("\r\n", 2);
}

void CvQFileVRML1::WriteText(CvQFile* file, const char* text) {
  file->WriteBytes(text, static_cast<int>(std::strlen(text)));
}

int CvQFileVRML1::FindPoint(const CvVec3& point, const PointList& list) {
  if (std::isnan(point.x) || std::isnan(point.y) || std::isnan(point.z)) return -1;
  const auto found = list.index.find(PointList::Key{point.x + 0.0, point.y + 0.0, point.z + 0.0});
  return found == list.index.end() ? -1 : found->second;
}

void CvQFileVRML1::WriteTexture2(CvMShader* material) {
  WriteLine(this, "\t\tTexture2 {");
  // The 4 is the number of components per texel and must agree with the four bytes
  // CvWriteVrmlTexels packs into each value.
  FormattedLine(this, "\t\t\timage %d %d 4", material->mTexture.mWidth, material->mTexture.mHeight);
  CvWriteVrmlTexels(this, material, "\t\t\t ");
  WriteLine(this, "\t\t}");
}

// In VRML 1.0 a face set uses the coordinates and texture coordinates current at that place in the
// file, so both nodes must come before IndexedFaceSet.
void CvQFileVRML1::WriteShape(const Group& group) {
  WriteLine(this, "\t\tCoordinate3 {");
  WriteLine(this, "\t\t\tpoint [");
  const size_t points = group.points.points.size();
  for (size_t i = 0; i < points; ++i) {
    const CvVec3& p = group.points.points[i];
    FormattedLine(this, i + 1 < points ? "\t\t\t\t%f %f %f," : "\t\t\t\t%f %f %f", p.x, p.y, p.z);
  }
  WriteLine(this, "\t\t\t]");
  WriteLine(this, "\t\t}");
  if (group.textured) {
    WriteLine(this, "\t\tTextureCoordinate2 {");
    WriteLine(this, "\t\t\tpoint [");
    WriteTexCoordLines(this, group, "\t\t\t\t");
    WriteLine(this, "\t\t\t]");
    WriteLine(this, "\t\t}");
  }
  WriteLine(this, "\t\tIndexedFaceSet {");
  WriteLine(this, "\t\t\tcoordIndex [");
  WriteIndexLines(this, group, "\t\t\t\t", "%d,", [](const Polygon& p, int k) { return p.point[k]; });
  WriteLine(this, "\t\t\t]");
  if (group.textured) {
    WriteLine(this, "\t\t\ttextureCoordIndex [");
    // Every corner has its own texture coordinate, so its index is its running number over the
    // whole group.
    int corner = 0;
    WriteIndexLines(this, group, "\t\t\t\t", "%d, ", [&](const Polygon&, int) { return corner++; });
    WriteLine(this, "\t\t\t]");
  }
  WriteLine(this, "\t\t}");
}

// Leaves its Separator open: the next group closes it here, and WriteMeshShapes closes the last
// one. The Separator also keeps this group's material or texture from reaching the following
// groups.
void CvQFileVRML1::WriteGroup(const Group& group, bool first) {
  if (!first) WriteLine(this, "\t}");
  WriteLine(this, "\tSeparator {");
  if (group.textured) {
    WriteTexture2(group.material);
  } else {
    WriteLine(this, "\t\tMaterial {");
    FormattedLine(this, "\t\t\tdiffuseColor %f %f %f", group.colour.x, group.colour.y, group.colour.z);
    WriteLine(this, "\t\t}");
  }
  WriteShape(group);
}

void CvQFileVRML1::WriteMeshShapes(CvMMeshObj* mesh, const CvMatrix& transform) {
  const bool any = ForEachGroup(*this, mesh, transform, [this](const Group& g, bool first) { WriteGroup(g, first); });
  // A mesh that gave no group opened no Separator, so a brace here would close the root node too
  // early.
  if (any) WriteLine(this, "\t}");
}

void CvQFileVRML1::Export(CvMDocObj* document) {
  ExportMeshes(
      this, document,
      [this] {
        // The header must be the very first line, since readers tell the VRML version by it.
        WriteLine(this, "#VRML V1.0 ascii");
        WriteLine(this, "");
        WriteLine(this, "Separator {");
      },
      [this](CvMMeshObj* mesh, const CvMatrix& m) { WriteMeshShapes(mesh, m); }, [this] { WriteLine(this, "}"); });
}

// ---------------------------------------------------------------------------
// VRML 2.0

void CvQFileVRML2::WritePixelTexture(CvMShader* material) {
  // This Appearance has no Material, which in VRML 2.0 means unlit, so the texture shows in its
  // own colours.
  CvQFileVRML1::WriteLine(this, "\t\t\tappearance Appearance {");
  CvQFileVRML1::WriteLine(this, "\t\t\t\ttexture PixelTexture {");
  FormattedLine(this, "\t\t\t\t\timage %d %d 4", material->mTexture.mWidth, material->mTexture.mHeight);
  CvWriteVrmlTexels(this, material, "\t\t\t\t\t\t ");
  CvQFileVRML1::WriteLine(this, "\t\t\t\t}");
  CvQFileVRML1::WriteLine(this, "\t\t\t}");
}

// In VRML 2.0 the coordinates are fields of the face set itself, so the lists that WriteShape puts
// before the node are nested inside it here.
void CvQFileVRML2::WriteGeometry(const Group& group) {
  using W = CvQFileVRML1;
  W::WriteLine(this, "\t\t\tgeometry IndexedFaceSet {");
  W::WriteLine(this, "\t\t\t\tcoord Coordinate {");
  W::WriteLine(this, "\t\t\t\t\tpoint [");
  const size_t points = group.points.points.size();
  for (size_t i = 0; i < points; ++i) {
    const CvVec3& p = group.points.points[i];
    FormattedLine(this, i + 1 < points ? "\t\t\t\t\t\t%f   %f   %f," : "\t\t\t\t\t\t%f   %f   %f", p.x, p.y, p.z);
  }
  W::WriteLine(this, "\t\t\t\t\t]");
  W::WriteLine(this, "\t\t\t\t}");
  if (group.textured) {
    W::WriteLine(this, "\t\t\t\ttexCoord TextureCoordinate {");
    W::WriteLine(this, "\t\t\t\t\tpoint [");
    WriteTexCoordLines(this, group, "\t\t\t\t\t\t");
    W::WriteLine(this, "\t\t\t\t\t]");
    W::WriteLine(this, "\t\t\t\t}");
  }
  W::WriteLine(this, "\t\t\t\tcoordIndex [");
  WriteIndexLines(this, group, "\t\t\t\t\t", "%d, ", [](const Polygon& p, int k) { return p.point[k]; });
  W::WriteLine(this, "\t\t\t\t]");
  if (group.textured) {
    W::WriteLine(this, "\t\t\t\ttexCoordIndex [");
    int corner = 0;
    WriteIndexLines(this, group, "\t\t\t\t\t", "%d, ", [&](const Polygon&, int) { return corner++; });
    W::WriteLine(this, "\t\t\t\t]");
  }
  W::WriteLine(this, "\t\t\t\tcolorPerVertex TRUE");
  // The angle is 45 degrees in radians: edges between faces that meet at less are shaded smooth,
  // sharper ones show as creases.
  W::WriteLine(this, "\t\t\t\tcreaseAngle 0.785398");
  // Keeps viewers from dropping back faces, so open meshes can be seen from both sides.
  W::WriteLine(this, "\t\t\t\tsolid FALSE");
  W::WriteLine(this, "\t\t\t}");
}

// As in the VRML 1.0 writer, the Shape stays open after its geometry, and the next group or
// WriteMeshShapes closes it.
void CvQFileVRML2::WriteGroup(const Group& group, bool first) {
  using W = CvQFileVRML1;
  if (!first) W::WriteLine(this, "\t\t}");
  W::WriteLine(this, "\t\tShape {");
  if (group.textured) {
    WritePixelTexture(group.material);
  } else {
    W::WriteLine(this, "\t\t\tappearance Appearance {");
    W::WriteLine(this, "\t\t\t\tmaterial Material {");
    FormattedLine(this, "\t\t\t\t\tdiffuseColor %f %f %f", group.colour.x, group.colour.y, group.colour.z);
    W::WriteLine(this, "\t\t\t\t}");
    W::WriteLine(this, "\t\t\t}");
  }
  WriteGeometry(group);
}

void CvQFileVRML2::WriteMeshShapes(CvMMeshObj* mesh, const CvMatrix& transform) {
  const bool any = ForEachGroup(*this, mesh, transform, [this](const Group& g, bool first) { WriteGroup(g, first); });
  if (any) CvQFileVRML1::WriteLine(this, "\t\t}");
}

void CvQFileVRML2::Export(CvMDocObj* document) {
  using W = CvQFileVRML1;
  ExportMeshes(
      this, document,
      [this] {
        W::WriteLine(this, "#VRML V2.0 utf8");
        W::WriteLine(this, "");
        W::WriteLine(this, "Group {");
        // The Shape nodes of all meshes go straight into this one list, which the tail closes
        // before the Group.
        W::WriteLine(this, "\tchildren [");
      },
      [this](CvMMeshObj* mesh, const CvMatrix& m) { WriteMeshShapes(mesh, m); },
      [this] {
        W::WriteLine(this, "\t]");
        W::WriteLine(this, "}");
      });
}
