/*
 * Encodes RGBA pictures as PPM, TGA or BMP bytes and computes the plane that carries a triangle's
 * texture. Each encoder fills a vector completely in memory, and a writer then sends that vector
 * through its own stream or, for the clipboard texture, to a path. WriteTextureFile builds the
 * file name, creates the matching writer and hands on the source stream's mTexturesDrawn before
 * writing, because CheckedTexture tests that flag on the writer. The stream-based paths end with
 * FlushBuffer and then CloseFile. The 8-bit writer does both itself, while the PPM and TGA writers
 * leave them to WriteTextureFile.
 */
#include "formats/CvQFileTex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/CvByteOut.h"
#include "core/CvDialog.h"
#include "core/CvDib.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvQFileKind.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

using cvbytes::PutLe16;
using cvbytes::PutLe32;

namespace {

// Bytes the plain-text tools of the targets choke on are moved one step.
inline uint8_t Safe(uint8_t b) { return b == 32 ? 33 : b == 255 ? 254 : b; }

// The texture of a material as the texture writers require it: the stream
// draws textures and the material has them.
const CvImage& CheckedTexture(const CvQFile& stream, const CvMShader* material) {
  CV_ASSERT(stream.mTexturesDrawn && material != nullptr && material->mTexture.HasPixels() &&
            material->mTexture.mWidth > 0 && material->mTexture.mHeight > 0);
  return material->mTexture;
}

// Sends at most 1 MiB per call, which keeps the count within the int that WriteBytes takes:
// 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848. An empty vector writes nothing.
void WriteAll(CvQFile& stream, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t n = std::min<size_t>(bytes.size() - done, 1 << 20);
    stream.WriteBytes(bytes.data() + done, static_cast<int>(n));
    done += n;
  }
}

// Fills the 14-byte file header and the 40-byte info header, so h must have room for 54 bytes.
// Fields not set here stay zero from the memset, which means no compression and, at 8 bits, a full
// 256-entry colour table. The positive height declares the rows bottom-up.
void BmpFileHeader(uint8_t* h, uint32_t fileSize, uint32_t dataOffset, int width, int height, int bits,
                   uint32_t imageSize) {
  std::memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h + 2, fileSize);
  PutLe32(h + 10, dataOffset);
  PutLe32(h + 14, 40);
  PutLe32(h + 18, static_cast<uint32_t>(width));
  PutLe32(h + 22, static_cast<uint32_t>(height));
  PutLe16(h + 26, 1);
  PutLe16(h + 28, static_cast<uint32_t>(bits));
  PutLe32(h + 34, imageSize);
}

// The sizes 6, 7 and 6 are repeated as plain numbers in CvTexturePaletteIndex, and their product
// 252 is the index of the first grey. Changing a table's length means changing that arithmetic
// too.
constexpr std::array<uint8_t, 6> kRedLevels{0, 51, 102, 153, 204, 255};
constexpr std::array<uint8_t, 7> kGreenLevels{0, 42, 85, 127, 170, 212, 255};
constexpr std::array<uint8_t, 6> kBlueLevels{0, 51, 102, 153, 204, 255};
constexpr std::array<uint8_t, 4> kGreys{32, 96, 160, 224};

// Blue varies fastest and red slowest, so levels (ri, gi, bi) land at entry (ri * 7 + gi) * 6 +
// bi, the formula the index search relies on. The fourth byte of each entry stays 0 from the
// initialiser.
std::array<uint8_t, 1024> MakePalette() {
  std::array<uint8_t, 1024> p{};
  int i = 0;
  for (uint8_t r : kRedLevels)
    for (uint8_t g : kGreenLevels)
      for (uint8_t b : kBlueLevels) {
        p[4 * i] = b;
        p[4 * i + 1] = g;
        p[4 * i + 2] = r;
        ++i;
      }
  for (uint8_t grey : kGreys) {
    p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = grey;
    ++i;
  }
  return p;
}

// The strict comparison keeps the lower level on a tie: green 21 is 21 away from both 0 and 42 and
// gives index 0.
template <size_t N>
int NearestLevel(const std::array<uint8_t, N>& levels, int v) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(N); ++i)
    if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoders

const uint8_t* CvTexturePalette() {
  // Built on the first call and kept until the program ends, so callers may hold the pointer but
  // must not free it.
  static const std::array<uint8_t, 1024> palette = MakePalette();
  return palette.data();
}

// For (100, 100, 100) the cube gives levels 102, 85, 102, entry (2 * 7 + 2) * 6 + 2 = 98 at
// squared distance 4 + 225 + 4 = 233. Grey 96 is only 48 away, so the answer is 253.
int CvTexturePaletteIndex(int r, int g, int b) {
  // The cube's nearest point is the nearest level per channel; then the
  // greys may be nearer still.
  const int ri = NearestLevel(kRedLevels, r), gi = NearestLevel(kGreenLevels, g), bi = NearestLevel(kBlueLevels, b);
  int best = (ri * 7 + gi) * 6 + bi;
  auto distance = [&](int index) {
    const uint8_t* e = CvTexturePalette() + 4 * index;
    const int db = e[0] - b, dg = e[1] - g, dr = e[2] - r;
    return dr * dr + dg * dg + db * db;
  };
  int bestDistance = distance(best);
  for (int k = 0; k < static_cast<int>(kGreys.size()); ++k) {
    const int d = distance(252 + k);
    // Strictly less, so a cube entry wins a tie against a grey and an earlier grey wins against a
    // later one.
    if (d < bestDistance) {
      best = 252 + k;
      bestDistance = d;
    }
  }
  return best;
}

void CvEncodeTexPpm(const CvImage& texture, std::vector<uint8_t>& out) {
  const int w = texture.mWidth, h = texture.mHeight;
  char head[64];
  // The single space after 255 ends the header; the first texel byte follows directly. Only texel
  // bytes go through Safe, and alpha is dropped.
  const int n = std::snprintf(head, sizeof head, "P6 %d %d 255 ", w, h);
  out.assign(head, head + n);
  out.reserve(out.size() + static_cast<size_t>(w) * h * 3);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = texture.mPixels + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      out.push_back(Safe(row[4 * x]));
      out.push_back(Safe(row[4 * x + 1]));
      out.push_back(Safe(row[4 * x + 2]));
    }
  }
}

void CvEncodeTexTga(const CvImage& texture, std::vector<uint8_t>& out) {
  const int w = texture.mWidth, h = texture.mHeight;
  out.assign(18, 0);
  // Type 2 is uncompressed true colour. The descriptor 40 is 32 (first row at the top) plus 8
  // (alpha bits), which must agree with the downward row loop below. Header bytes bypass Safe,
  // since the depth has to remain 32.
  out[2] = 2;
  PutLe16(&out[12], static_cast<uint32_t>(w));
  PutLe16(&out[14], static_cast<uint32_t>(h));
  out[16] = 32;
  out[17] = 40;
  out.reserve(18 + static_cast<size_t>(w) * h * 4);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = texture.mPixels + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      out.push_back(Safe(row[4 * x + 2]));
      out.push_back(Safe(row[4 * x + 1]));
      out.push_back(Safe(row[4 * x]));
      out.push_back(Safe(row[4 * x + 3]));
    }
  }
}

void CvEncodeTexBmp8(const CvImage& texture, std::vector<uint8_t>& out) {
  const int w = texture.mWidth, h = texture.mHeight;
  const size_t rowSize = CvDibRowBytes(w, 8);
  const uint32_t imageSize = static_cast<uint32_t>(rowSize * static_cast<size_t>(h));
  // Zero-filling also sets the padding at the end of each row. A 2 x 2 texture has rows of 4
  // bytes, an image size of 8 and a file size of 54 + 1024 + 8 = 1086.
  out.assign(54 + 1024 + static_cast<size_t>(imageSize), 0);
  BmpFileHeader(out.data(), 54 + 1024 + imageSize, 54 + 1024, w, h, 8, imageSize);
  std::memcpy(out.data() + 54, CvTexturePalette(), 1024);
  uint8_t* bits = out.data() + 54 + 1024;
  // Rows are copied in order without flipping, because BMP and the texel array both begin with the
  // bottom row.
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = texture.mPixels + static_cast<size_t>(y) * w * 4;
    uint8_t* dst = bits + static_cast<size_t>(y) * rowSize;
    for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(CvTexturePaletteIndex(src[4 * x], src[4 * x + 1], src[4 * x + 2]));
  }
}

void CvEncodeBmp24(const CvImage& picture, std::vector<uint8_t>& out) {
  const int w = picture.mWidth, h = picture.mHeight;
  const size_t rowSize = CvDibRowBytes(w, 24);
  const uint32_t imageSize = static_cast<uint32_t>(rowSize * static_cast<size_t>(h));
  // A 3 x 2 picture needs 9 bytes per row, padded to 12, so the image size is 24 and the file size
  // 78. Colour bytes are stored unchanged, without the shift that Safe applies in the PPM and TGA
  // encoders.
  out.assign(54 + static_cast<size_t>(imageSize), 0);
  BmpFileHeader(out.data(), 54 + imageSize, 54, w, h, 24, imageSize);
  uint8_t* bits = out.data() + 54;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = picture.mPixels + static_cast<size_t>(y) * w * 4;
    uint8_t* dst = bits + static_cast<size_t>(y) * rowSize;
    for (int x = 0; x < w; ++x) {
      dst[3 * x] = src[4 * x + 2];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x];
    }
  }
}

// ---------------------------------------------------------------------------
// Texture writers

void CvQFileTexPPM::WriteTexture(CvMShader* material) {
  std::vector<uint8_t> bytes;
  CvEncodeTexPpm(CheckedTexture(*this, material), bytes);
  WriteAll(*this, bytes);
}

void CvQFileTexTGA::WriteTexture(CvMShader* material) {
  std::vector<uint8_t> bytes;
  CvEncodeTexTga(CheckedTexture(*this, material), bytes);
  WriteAll(*this, bytes);
}

void CvQFileTexBMP128::WriteTexture(CvMShader* material) {
  std::vector<uint8_t> bytes;
  CvEncodeTexBmp8(CheckedTexture(*this, material), bytes);
  WriteAll(*this, bytes);
  // This writer finishes its own file, which is why WriteTextureFile skips these two calls for its
  // kind.
  FlushBuffer();
  CloseFile();
}

bool CvQFileTexBMP::Write(CvMDocObj* /*document*/) {
  CvMClipTexture texture;
  if (!mTexturesDrawn || !CvMClipboard::Get().GetMaterialTexture(texture) ||
      texture.mPixels == nullptr || texture.mWidth <= 0 || texture.mHeight <= 0)
    return false;
  // A borrowed view of the clipboard's texels, in the form the writer takes.
  CvImage image;
  image.mWidth = texture.mWidth;
  image.mHeight = texture.mHeight;
  // The cast only satisfies CvImage's non-const pointer; the encoder takes the image as const and
  // just reads the texels.
  image.mPixels = const_cast<uint8_t*>(texture.mPixels);
  std::vector<uint8_t> bytes;
  CvEncodeBmp24(image, bytes);
  // Drops the borrowed pointer before image goes out of scope, as the texels belong to the
  // clipboard.
  image.mPixels = nullptr;
  if (CvWriteFileReplacing(mPath, bytes.data(), bytes.size()) != 0) {
    CvDialog::TextBox("Write Error\n", kCvIconError);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// View picture

int CvQFileViewBMP::WriteBitmap(const CvImage& picture) {
  std::vector<uint8_t> bytes;
  CvEncodeBmp24(picture, bytes);
  WriteAll(*this, bytes);
  // The file is left open here; callers follow with CloseFile once this has returned.
  FlushBuffer();
  return 1;
}

void CvQFileViewBMP::Export(CvMDocObj* document) {
  CvQView* view = document != nullptr ? document->GetActiveView() : nullptr;
  if (view == nullptr || view->GetGLContext() == nullptr) {
    CvBeep();
    return;
  }
  view->MakeCurrent(nullptr, true);
  const CvImage* picture = mFrameOnly ? view->CaptureFrame()
                                  : view->ComposeShownFrame(document->GetViewScene(), false);
  // Releases the context before the result is tested, so the failure paths below leave with it
  // released as well.
  view->MakeCurrent(nullptr, false);
  if (picture == nullptr || !picture->HasPixels()) {
    // Running out of memory is reported to the caller as an exception; other reasons for a missing
    // picture end in a beep and a normal return without CloseFile.
    if (CvPending() && gGlobals.mErrorCode == kCvErrOutOfMemory) CvThrowFileClassError(kCvFileOutOfMemory);
    CvBeep();
    return;
  }
  WriteBitmap(*picture);
  CloseFile();
}

// ---------------------------------------------------------------------------
// Texture switch and texture plane

void CvQFileKind::WriteTextureFile(const CvQFile& stream, CvMShader* material, int kind, std::string& nameOut) {
  // With a stream path of /out/ship.obj and export index 3, the PPM goes to /out/ship3.ppm and
  // nameOut becomes ship3.ppm. The 8-bit BMP has no number, so its name is the same for each
  // material of the stream.
  std::string base = stream.mPath;
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  char number[32];
  std::snprintf(number, sizeof number, "%d", material != nullptr ? material->mExportIndex : 0);
  std::string path;
  std::unique_ptr<CvQFile> writer;
  constexpr unsigned create = CvQFile::kModeCreate | CvQFile::kModeWrite;
  switch (kind) {
    case kCvKindTexPpm:
      path = base + number + ".ppm";
      writer = std::make_unique<CvQFileTexPPM>(path, create);
      break;
    case kCvKindTexTga:
      path = base + number + ".tga";
      writer = std::make_unique<CvQFileTexTGA>(path, create);
      break;
    case kCvKindTexBmp8:
      path = base + ".bmp";
      writer = std::make_unique<CvQFileTexBMP128>(path, create);
      break;
    default:
      CV_ASSERT(false);
  }
  writer->mTexturesDrawn = stream.mTexturesDrawn;
  // An exception leaves through the unique_ptr, which drops the writer and
  // its unfinished temporary file.
  writer->WriteTexture(material);
  if (kind != kCvKindTexBmp8) {
    writer->FlushBuffer();
    writer->CloseFile();
  }
  // Reached only after the file was written and closed, so nameOut keeps its old value when a
  // write throws.
  const size_t slash = path.find_last_of("/\\");
  nameOut = slash == std::string::npos ? path : path.substr(slash + 1);
}

void CvQFileKind::FaceTexturePlaneMapping(const CvMFace* face, const CvVec3 points[3], double* scaleU,
                                          double* scaleV, CvVec3* origin, CvVec3* axisZ, CvVec3* axisX,
                                          CvVec3* axisY) {
  // Without corner coordinates the zeros stay, and TexturePlaneMapping substitutes its own steps
  // for them.
  double uv[6] = {0, 0, 0, 0, 0, 0};
  if (const CvMCornerUV* cornerUV = face->GetCornerUV(); cornerUV != nullptr) {
    for (int i = 0; i < 3; ++i) {
      uv[2 * i] = cornerUV->mUV[i][0];
      uv[2 * i + 1] = cornerUV->mUV[i][1];
    }
  }
  TexturePlaneMapping(uv, points, scaleU, scaleV, origin, axisZ, axisX, axisY);
}

void CvQFileKind::TexturePlaneMapping(const double uv[6], const CvVec3 points[3], double* scaleU, double* scaleV,
                                      CvVec3* origin, CvVec3* axisZ, CvVec3* axisX, CvVec3* axisY) {
  constexpr double e = 0.001;
  double du1 = uv[2] - uv[0], dv1 = uv[3] - uv[1], du2 = uv[4] - uv[0], dv2 = uv[5] - uv[1];
  const double du2First = du2;
  // Degenerate texture coordinates get small distinct steps, in this order.
  if (std::fabs(du1) < e && std::fabs(du2) < e) du1 = 0.001;
  if (std::fabs(dv1) < e && std::fabs(dv2) < e) dv1 = 0.002;
  // True only when corner 1 shares corner 0's coordinates while corner 2 differs in both u and v.
  // The values put in above do not count as small, because 0.001 is not less than e.
  if (std::fabs(du1) < e && std::fabs(dv1) < e) {
    du1 = 0.002;
    dv1 = 0.001;
  }
  if (std::fabs(du2First) < e && std::fabs(dv2) < e) {
    du2 = 0.001;
    dv2 = 0.002;
  }
  // Steps that still point the same way (equal coordinates at all three
  // corners make both (0.001, 0.002) by now) leave nothing to solve: the
  // second step becomes the first turned a quarter.
  if (std::fabs(du1 * dv2 - du2 * dv1) < 1e-12) {
    // The first step has a component of at least 0.001 by now, so the new determinant du1² + dv1²
    // cannot vanish. For (0.001, 0.002) the second step becomes (-0.002, 0.001) and the
    // determinant 5e-6.
    du2 = -dv1;
    dv2 = du1;
  }
  // x (du1, dv1) + y (du2, dv2) = (1, 0), then = (0, 1).
  double solveU[2], solveV[2];
  {
    double columns[4] = {du1, dv1, du2, dv2};
    const double rhs[2] = {1.0, 0.0};
    CvSolveLinear(2, 2, columns, rhs, solveU);
  }
  {
    double columns[4] = {du1, dv1, du2, dv2};
    const double rhs[2] = {0.0, 1.0};
    CvSolveLinear(2, 2, columns, rhs, solveV);
  }
  const CvVec3 e1{points[1].x - points[0].x, points[1].y - points[0].y, points[1].z - points[0].z};
  const CvVec3 e2{points[2].x - points[0].x, points[2].y - points[0].y, points[2].z - points[0].z};
  // The weights combine the triangle's edges into the spatial move for u + 1 at constant v, and
  // likewise for v. With steps (0.5, 0) and (0, 0.25) over edges (10, 0, 0) and (0, 10, 0), u is
  // (20, 0, 0) and v is (0, 40, 0).
  CvVec3 u{solveU[0] * e1.x + solveU[1] * e2.x, solveU[0] * e1.y + solveU[1] * e2.y,
           solveU[0] * e1.z + solveU[1] * e2.z};
  CvVec3 v{solveV[0] * e1.x + solveV[1] * e2.x, solveV[0] * e1.y + solveV[1] * e2.y,
           solveV[0] * e1.z + solveV[1] * e2.z};
  // Walks back from corner 0 to u = v = 0. With those vectors, a corner at the spatial origin with
  // coordinates (0.5, 0.25) puts the plane's origin at (-10, -10, 0).
  origin->x = points[0].x - uv[0] * u.x - uv[1] * v.x;
  origin->y = points[0].y - uv[0] * u.y - uv[1] * v.y;
  origin->z = points[0].z - uv[0] * u.z - uv[1] * v.z;

  CvVec3 n;
  CvVec3Cross(&u, &v, &n);
  CvVec3Normalize(&n);
  // The lengths must be taken before normalising, since the scales at the end need them.
  const double lenU = CvVec3Length(&u), lenV = CvVec3Length(&v);
  CvVec3Normalize(&u);
  CvVec3Normalize(&v);
  // z is the cosine of the angle between u and v. Rounding could push it just past 1, and the
  // square root below would then get a negative argument.
  const double z = std::clamp(CvVec3Dot(&u, &v), -1.0, 1.0);

  double r = 0.0, t = 0.0;
  CvVec3 w1 = u, w2 = v;
  // For slanted axes the plane is tilted until u and v, projected squarely onto it, meet at a
  // right angle. Perpendicular axes skip this, which also avoids dividing by zero; r and t stay 0
  // and the matrix stays the identity.
  if (std::fabs(z) >= 1e-8) {
    // theta is the acute angle, so a negative z needs pi - theta. In both branches s is half the
    // true angle and k the cosine of the tilt r. At 60 degrees s is 30, k about 0.577, r about
    // 54.7 and t 15 degrees.
    const double theta = std::atan(std::sqrt(1.0 / (z * z) - 1.0));
    double s, k;
    if (z < 0.0) {
      s = (M_PI - theta) / 2.0;
      w1 = CvVec3{v.x + u.x, v.y + u.y, v.z + u.z};
      k = 1.0 / std::tan(s);
    } else {
      s = theta / 2.0;
      w1 = CvVec3{v.x - u.x, v.y - u.y, v.z - u.z};
      k = std::tan(s);
    }
    CvVec3Normalize(&w1);
    r = std::atan(std::sqrt(1.0 / (k * k) - 1.0));
    t = 0.7853981633974475 - s;
    CvVec3Cross(&v, &u, &w2);
    CvVec3Normalize(&w2);
  }
  // First r about W1, then -t about W2 acting before it.
  CvMatrix m;
  CvMatrixIdentity(&m);
  CvMatrixRotateAxis(&m, r, &w1, &m);
  CvMatrixRotateAxis(&m, -t, &w2, &m);
  CvMatrixTransformVector(&m, &n, axisZ);
  CvMatrixTransformVector(&m, &v, axisY);
  // Taking the cross product in this order makes axisX run against u when u and v are
  // perpendicular. scaleU is then negative, so axisX times scaleU still gives the u step: lengths
  // 20 and 40 yield scales -20 and 40.
  CvVec3Cross(axisZ, axisY, axisX);
  *scaleU = CvVec3Dot(axisX, &u) * lenU;
  *scaleV = CvVec3Dot(axisY, &v) * lenV;
}
