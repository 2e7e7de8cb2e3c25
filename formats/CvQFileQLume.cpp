// The ray-tracer scene script writers.
#include "formats/CvQFileQLume.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CvArray.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFilePOV.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileTex.h"
#include "formats/CvQSceneCamera.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::SurfaceExport;
using cvfilesteps::ThrowIfFailed;

constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;

// Unlike WorldPoint in the POV-Ray writer this does not mirror x.
CvVec3 Transformed(const CvMatrix& m, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Output pieces

void CvQFileQLume::WriteText(const char* text, int n) { WriteBytes(text, n); }

void CvQFileQLume::WriteString(const char* text) { WriteText(text, static_cast<int>(std::strlen(text))); }

// Follows the same rules as CvQFilePOV::WriteReal: a value that is not finite becomes 1.0000, and
// tiny negative ones lose their sign.
void CvQFileQLume::WriteReal(double x) {
  if (!std::isfinite(x)) x = 1.0;
  // What rounds to zero is written without a sign.
  if (std::fabs(x) < 0.00005) x = 0.0;
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%.4f", x);
  WriteText(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void CvQFileQLume::WriteComma() { WriteString(","); }

void CvQFileQLume::WriteEnd() { WriteString(";\r\n"); }

void CvQFileQLume::WriteTriple(const CvVec3& v) {
  WriteReal(v.x);
  WriteComma();
  WriteReal(v.y);
  WriteComma();
  WriteReal(v.z);
}

void CvQFileQLume::WriteHeader() {
  WriteString(mRendererKind == 2 ? "jlume" : "qlume");
  WriteString("\t\"Morvex Output Ver3\"\r\n");
  // This brace stays open over the whole script; the last line of Export closes it.
  WriteString("{\r\n");
  WriteString(" var c1;\r\n");
}

void CvQFileQLume::WriteScreen(const CvQSceneCamera& camera) {
  int width = 0, height = 0;
  if (gGlobals.mPrefs != nullptr) {
    width = gGlobals.mPrefs->mTraceScreenWidth;
    height = gGlobals.mPrefs->mTraceScreenHeight;
  }
  // The two preferences count only as a pair: if either is zero or negative, both are dropped. The
  // window sizes are then checked one by one. With preferences of 800 by 0 and a window of 0 by
  // 768, the screen becomes 640 by 768.
  if (width <= 0 || height <= 0) {
    width = camera.mWindowWidth > 0 ? camera.mWindowWidth : kDefaultScreenWidth;
    height = camera.mWindowHeight > 0 ? camera.mWindowHeight : kDefaultScreenHeight;
  }
  char line[96];
  std::snprintf(line, sizeof line, "screen %d,%d, 32;\r\n", width, height);
  WriteString(line);
  WriteString("pragma\tdont_ask_condition=true;\r\n");
}

void CvQFileQLume::WriteView(const CvQSceneCamera& camera) {
  WriteString("view ");
  // The script takes half of SizeFactor(), left in radians, where the POV-Ray camera writes all of
  // it in degrees.
  WriteReal(camera.SizeFactor() / 2.0);
  WriteComma();
  // The view is the same in every script, because WriteObjects already brings all points into view
  // space. Writing the real camera position here would apply the camera twice.
  WriteTriple(CvVec3{0, 1, 0});
  WriteComma();
  WriteTriple(CvVec3{0, 0, 1});
  WriteComma();
  WriteTriple(CvVec3{0, 0, 0});
  WriteEnd();
}

void CvQFileQLume::WriteLights(const CvQSceneCamera& camera) {
  WriteString("ambi 1, ");
  WriteTriple(CvVec3{camera.mBackground[0] / 256.0, camera.mBackground[1] / 256.0, camera.mBackground[2] / 256.0});
  WriteComma();
  // The ambient intensity is a percentage: 30 is written as 0.3000.
  WriteReal(camera.mLights.mIntensities.z * 0.01);
  WriteComma();
  WriteReal(0.0);
  WriteComma();
  WriteReal(0.0);
  WriteEnd();
  for (int i = 0; i < 2; ++i) {
    if (!CvQLightIsOn(camera, i)) continue;
    // An intensity of 100 writes the light's colour unchanged.
    const double k = (i == 0 ? camera.mLights.mIntensities.x : camera.mLights.mIntensities.y) * 0.01;
    const double* c = camera.mLights.mColours[i];
    WriteString("inf ");
    WriteTriple(CvQLightDirection(camera, i));
    WriteComma();
    WriteReal(1.0);
    WriteComma();
    WriteTriple(CvVec3{c[0] * k, c[1] * k, c[2] * k});
    WriteEnd();
  }
}

// ---------------------------------------------------------------------------
// Attributes

void CvQFileQLume::WriteAttrName(CvMShader* material) {
  // Takes apart the number that WriteMaterialAttr put together as layer * 1000 + count. Layer 2
  // with count 5 is 2005 and gives "ly3_at5"; the layer in the name counts from 1.
  const int number = material->mExportIndex;
  char name[48];
  std::snprintf(name, sizeof name, "ly%d_at%d", number / 1000 + 1, number % 1000);
  WriteString(name);
}

void CvQFileQLume::WriteTextureMap(CvMShader* material) {
  const CvImage& texture = material->mTexture;
  const int w = texture.mWidth, h = texture.mHeight;
  const int number = material->mExportIndex;
  const double t = material->mOpacity;
  char line[160];
  std::snprintf(line, sizeof line, " ginit %d,%d,32;\r\n", w, h);
  WriteString(line);
  std::snprintf(line, sizeof line, " ptnfil 0,0,%d,%d,\"+alpha\",\r\n", w, h);
  WriteString(line);
  // The texels from the last one stored back to the first.
  const int64_t count = static_cast<int64_t>(w) * h;
  // Going backwards reverses rows and columns together, which turns the image by 180 degrees. A 2
  // by 2 image is written in the order 3, 2, 1, 0.
  for (int64_t i = count - 1; i >= 0; --i) {
    const uint8_t* p = texture.mPixels + 4 * i;
    // The script's alpha runs the other way: a stored 255 at opacity 1 becomes 00, and at opacity
    // 0.5 it becomes 255 - 127 = 128, written as 80. The mask keeps it to two hex digits.
    const int alpha = 255 - static_cast<int>(p[3] * t);
    std::snprintf(line, sizeof line, "%02x%02x%02x%02x%s", p[0], p[1], p[2], alpha & 255, i > 0 ? ",\r\n" : ";\r\n");
    WriteString(line);
  }
  // The map carries the material's number; the nmap line in WriteMaterialAttr refers to it by the
  // same number.
  std::snprintf(line, sizeof line, "cmap map%d,0,0,%d,%d,%d,%d;\r\n", number, w, h, w, h);
  WriteString(line);
  std::snprintf(line, sizeof line, "amap map%d,0,0,%d,%d,%d,%d,alpha;\r\n", number, w, h, w, h);
  WriteString(line);
}

void CvQFileQLume::WriteMaterialAttr(CvMShader* material, int layer) {
  ++mAttrCount;
  // The number has to be set first, as both WriteTextureMap and WriteAttrName build their names
  // from it.
  material->mExportIndex = layer * 1000 + mAttrCount;
  const bool textured = CvQWritesTexture(*this, material);
  // The image commands stand before the attr block, so the map exists by the time the block names
  // it.
  if (textured) WriteTextureMap(material);
  const double c6 = material->mSpecular;
  const double t = material->mOpacity;
  WriteString(" attr ");
  WriteAttrName(material);
  WriteString("= {\r\n");
  if (!textured) {
    WriteString(" color ");
    WriteTriple(material->mDiffuse);
    WriteEnd();
  }
  WriteString(" diff ");
  WriteReal(1.0 - 0.4 * c6);
  WriteComma();
  WriteReal(0.15);
  WriteEnd();
  // Two straight lines that meet at 0.5, where both give 0.1: a value of 0.25 gives 0.05, and 1
  // gives 0.3. A change to one branch has to keep the meeting point, or the reflection would jump.
  const double r = c6 > 0.5 ? (c6 - 0.5) * 0.4 + 0.1 : 0.2 * c6;
  WriteString(" refl ");
  WriteReal(r);
  WriteComma();
  WriteReal(1.0);
  WriteComma();
  // Runs against the specular value, from 0.5 at 0 down to 0.2 at 1.
  WriteReal((1.0 - c6) * 0.3 + 0.2);
  WriteEnd();
  // As in the POV-Ray writer, an opacity within rounding of 1 counts as opaque, and the index and
  // tran lines are left out.
  if (t < 0.99999999) {
    WriteString(" index ");
    WriteReal(1.0);
    WriteEnd();
    WriteString(" tran ");
    WriteReal(1.0 - t);
    WriteComma();
    WriteReal(0.0);
    WriteComma();
    WriteReal(0.0);
    WriteEnd();
  }
  if (textured) {
    char line[64];
    std::snprintf(line, sizeof line, "nmap map%d;\r\n", material->mExportIndex);
    WriteString(line);
    WriteString("malpha spct_drt;\r\n");
    // A fixed mapping for the material as such. WriteMappedAttr writes a separate mpla line for
    // each textured face.
    WriteString("mpla 0,0,1, 0,0,-1, 0,1,0, 10,10;\r\n");
  }
  WriteString(" };\r\n");
}

void CvQFileQLume::WriteMappedAttr(CvMShader* material, CvMFace* face, const CvMatrix& transform) {
  // Shares the counter with the materials, so no two attributes get the same count within an
  // export.
  ++mAttrCount;
  char line[64];
  std::snprintf(line, sizeof line, " attr at%d={\r\n", mAttrCount);
  WriteString(line);
  WriteString(" dupli ");
  // Refers to the material's attribute by name. WriteObjects writes the attributes of a mesh
  // before its faces, so the name is already defined here.
  WriteAttrName(material);
  WriteEnd();

  CvMVertex* corners[3];
  face->GetCorners(corners);
  CvVec3 points[3];
  for (int i = 0; i < 3; ++i) points[i] = Transformed(transform, corners[i]->mPos);
  double scaleU, scaleV;
  CvVec3 origin, axisZ, axisX, axisY;
  CvQFileKind::FaceTexturePlaneMapping(face, points, &scaleU, &scaleV, &origin, &axisZ, &axisX, &axisY);
  // axisX is missing because the mpla line does not use it.
  const double values[11] = {origin.x, origin.y, origin.z, axisZ.x, axisZ.y, axisZ.z,
                             axisY.x,  axisY.y,  axisY.z,  scaleU,  scaleV};
  bool finite = true;
  for (double v : values) finite = finite && std::isfinite(v);
  // A single bad value replaces the whole mapping. Left to WriteReal, that value alone would turn
  // into 1 and the axes would no longer fit together.
  if (!finite) {
    origin = CvVec3{0, 0, 0};
    axisZ = CvVec3{1, 0, 0};
    axisY = CvVec3{0, 0, 1};
    scaleU = scaleV = 1.0;
  }
  WriteString("mpla ");
  WriteTriple(origin);
  WriteComma();
  WriteTriple(axisZ);
  WriteComma();
  WriteTriple(axisY);
  WriteComma();
  WriteReal(scaleU);
  WriteComma();
  WriteReal(scaleV);
  WriteEnd();
  WriteString("};\r\n");
}

void CvQFileQLume::WriteAttrRef(CvMShader* material) {
  WriteString(" attr ");
  WriteAttrName(material);
  WriteEnd();
}

// ---------------------------------------------------------------------------
// Geometry

void CvQFileQLume::WritePoly(CvMFace* face, const CvMatrix& transform) {
  CvMVertex* corners[3];
  face->GetCorners(corners);
  WriteString(" poly{\r\n");
  for (CvMVertex* v : corners) {
    WriteString(" pv ");
    WriteTriple(Transformed(transform, v->mPos));
    WriteComma();
    // Points and normals take the same transform, so both are in view space.
    WriteTriple(CvQFilePOV::CornerNormal(face, v, transform));
    WriteEnd();
  }
  WriteString(" }\r\n");
}

void CvQFileQLume::WriteObjects(CvMDocObj* document, const CvMatrix& viewMatrix) {
  CvArray<CvMObject*> meshes(16);
  document->CollectMeshes(document, meshes);
  ThrowIfFailed();
  for (CvMObject* object : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    SurfaceExport surface;
    surface.Convert(mesh);
    // The materials are defined anew for every mesh, without the search for equal ones that the
    // POV-Ray 3.0 writer does. This gives each a number before the faces below use it.
    for (CvMShader* s : *mesh->GetShaderList()) WriteMaterialAttr(s, mesh->GetLayer());
    CvMatrix world, transform;
    document->GetWorldTransform(mesh, &world, nullptr);
    // Joins the world and view transforms once per mesh, so each corner needs a single step into
    // view space.
    CvMatrixMultiply(&viewMatrix, &world, &transform);
    // Starts empty for every mesh, so a reference never relies on the last material of the mesh
    // before.
    const CvMShader* previous = nullptr;
    for (CvMFace* f : *mesh->GetFaceList()) {
      // Each textured face needs its own mapping, even next to one of the same material. Plain
      // faces write a reference only when the material changes: for plain A, A, textured B, A the
      // output is a reference, nothing, a mapped attribute and a reference again.
      if (CvQWritesTexture(*this, f->mShader)) {
        WriteMappedAttr(f->mShader, f, transform);
      } else if (f->mShader != previous) {
        WriteAttrRef(f->mShader);
      }
      WritePoly(f, transform);
      previous = f->mShader;
    }
    surface.RestoreAll();
  }
}

// ---------------------------------------------------------------------------
// The export

void CvQFileQLume::Export(CvMDocObj* document) {
  // Attribute numbers start from 1 in every export.
  mAttrCount = 0;
  CvQSceneExportBracket(document, [&] {
    const CvQSceneCamera camera = CvQSceneCameraOf(document);
    ThrowIfFailed();
    WriteHeader();
    WriteScreen(camera);
    WriteView(camera);
    WriteLights(camera);
    WriteString(" model{\r\n");
    WriteObjects(document, camera.mViewMatrix);
    // Closes the model block, and the next line closes the brace opened by WriteHeader.
    WriteString(" }\r\n");
    WriteString("}\r\n");
  });
}

// ---------------------------------------------------------------------------
// The scrambled form

bool CvQFileQVX::IsValidKey(std::string_view key) {
  if (key.size() != static_cast<size_t>(kKeyLength)) return false;
  // The limits leave only printable ASCII. Bytes above 0x7f fail whether char is signed or not:
  // they are negative in one case and above 0x7e in the other.
  for (char c : key)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

std::string CvQFileQVX::ActiveKey() {
  // A key in the preferences that has the wrong length or form is passed over without an error,
  // and the default is used.
  if (gGlobals.mPrefs != nullptr && IsValidKey(gGlobals.mPrefs->mQvxKey)) return gGlobals.mPrefs->mQvxKey;
  return kCvQvxDefaultKey;
}

uint8_t CvQFileQVX::ScrambleByte(uint8_t b) {
  // The key is fetched with the first byte and kept from then on, so a change of the preferences
  // during an export can't split the file between two keys.
  if (mKeyLength == 0) {
    mKey = ActiveKey();
    mKeyLength = kKeyLength;
    mPrevByte = 0;
  }
  const int64_t n = mByteCount;
  // Each byte is mixed with the scrambled byte before it, one key character and its position. At
  // position 8, with nothing before it and a key character of 0x41, 'q' (0x71) becomes 0x38.
  const uint8_t s = static_cast<uint8_t>(b ^ mPrevByte ^ static_cast<uint8_t>(mKey[static_cast<size_t>(n % mKeyLength)]) ^
                                         static_cast<uint8_t>(n % 256));
  // The scrambled byte is kept, not the plain one, because that is what Unscramble finds in the
  // file.
  mPrevByte = s;
  mByteCount = n + 1;
  return s;
}

void CvQFileQVX::WriteText(const char* text, int n) {
  uint8_t chunk[256];
  // Works in pieces of at most 256 bytes, so the length of the text is not limited and the
  // caller's text stays unchanged. A length of zero writes nothing.
  while (n > 0) {
    const int k = n < static_cast<int>(sizeof chunk) ? n : static_cast<int>(sizeof chunk);
    for (int i = 0; i < k; ++i) chunk[i] = ScrambleByte(static_cast<uint8_t>(text[i]));
    WriteBytes(chunk, k);
    text += k;
    n -= k;
  }
}

void CvQFileQVX::WriteHeader() {
  static const uint8_t kHeader[kHeaderLength] = {'Q', 'V', 'X', ' ', 1, 0, 0, 0};
  // These bytes bypass WriteText and stay readable, since Unscramble compares them before it uses
  // the key.
  WriteBytes(kHeader, kHeaderLength);
  WriteString("qlume");
  WriteString("\t\"Morvex Output Ver1\"\r\n");
  WriteString("{\r\n");
  WriteString(" var c1;\r\n");
}

bool CvQFileQVX::Unscramble(std::string_view file, std::string_view key, std::string& script) {
  static const char kHeader[kHeaderLength] = {'Q', 'V', 'X', ' ', 1, 0, 0, 0};
  // Cleared before the checks, so a refused file or key leaves an empty script and not an old one.
  script.clear();
  if (file.size() < static_cast<size_t>(kHeaderLength) || std::memcmp(file.data(), kHeader, kHeaderLength) != 0 ||
      !IsValidKey(key))
    return false;
  script.reserve(file.size() - kHeaderLength);
  uint8_t previous = 0;
  // Positions count from the start of the file, header included, so the first script byte has
  // position 8. There 0x38 with key character 0x41 gives 0x71 again, 'q'.
  for (size_t n = kHeaderLength; n < file.size(); ++n) {
    const uint8_t s = static_cast<uint8_t>(file[n]);
    script.push_back(static_cast<char>(s ^ previous ^ static_cast<uint8_t>(key[n % kKeyLength]) ^
                                       static_cast<uint8_t>(n % 256)));
    // The chain runs over the bytes as read; keeping the decoded byte here would garble everything
    // after the first.
    previous = s;
  }
  // True means that the header matched and the key had a valid form. Whether it was the key used
  // for writing shows only in the text.
  return true;
}
