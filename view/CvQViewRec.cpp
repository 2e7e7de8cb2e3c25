// The view's records in files: the view block (camera, display settings,
// background colour, lights and, from version -5 on, an extension with the
// background picture reference, light colours and manga settings), the
// camera record of viewpoint files, and the background picture reference.
//
// Values read from files are made safe before the view uses them: a
// projection kind outside the table becomes the lens kind, the display mode
// and the packed fields are clamped to their ranges, a unit factor of 0 is
// never divided by, and a name never reads past its field. The extension's
// length word lets older readers skip what they do not know.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/CvDialog.h"
#include "core/CvDib.h"
#include "core/CvErrorState.h"
#include "core/CvFileOpen.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvOSUtils.h"
#include "core/CvQFile.h"
#include "core/CvRecordText.h"
#include "core/CvStrings.h"
#include "view/CvQView.h"

namespace {

constexpr int kPictureMessage = 62086;   // "cannot load the background picture"
constexpr int kThumbnailWidth = 58;
constexpr int kThumbnailHeight = 54;
// a or b within π/100 of a quarter turn snaps the reference plane.
constexpr double kSnapTolerance = 0.0314159265358979;
// Angles larger than this (about 160,000 turns) come from no camera.
constexpr double kMaxStoredAngle = 1.0e6;

int SafeProjectionKind(int kind) {
  return kind >= kCvProjWide && kind <= kCvProjOrthographic ? kind : kCvProjLens;
}

bool NearQuarterTurn(double angle) {
  if (!(std::fabs(angle) <= kMaxStoredAngle)) return false;
  double q = angle * 0.636619772367582;
  int r = static_cast<int>(angle > 0 ? q + 0.5 : q - 0.5);
  return std::fabs(angle - r * kCvHalfPi) < kSnapTolerance;
}

// A camera angle read from a file: not a number or an infinity is a damaged
// file; a finite angle beyond any number of turns a user makes is brought
// back into one turn (the same direction), so nothing converts it out of
// range later.
double AngleFromFile(double angle) {
  if (!std::isfinite(angle)) CvThrowDamaged();
  if (std::fabs(angle) > kMaxStoredAngle) angle = std::remainder(angle, 2.0 * kCvPi);
  return angle;
}

// The plain file name of a stored path: the part after its last separator
// (stored names may use either).
std::string PlainName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder of the document a stream reads or writes.
std::filesystem::path StreamFolder(const CvQFile& stream) {
  const std::string& name = stream.mPath.empty() ? stream.GetFilePath() : stream.mPath;
  return std::filesystem::path(name).parent_path();
}

std::string StreamPath(const CvQFile& stream) { return stream.mPath.empty() ? stream.GetFilePath() : stream.mPath; }

void SkipBytes(CvQFile& stream, int n) {
  uint8_t buffer[512];
  while (n > 0) {
    int chunk = std::min(n, static_cast<int>(sizeof(buffer)));
    stream.ReadBytes(buffer, chunk);
    n -= chunk;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// View block

void CvQView::WriteViewBlock(CvQFile& stream) {
  // The lens angle is kept in 1..255 by every setter and reader.
  CV_ASSERT(mCamera.mLensAngle >= 1 && mCamera.mLensAngle <= 255);
  stream.WriteInt(mDisplayMode);
  stream.WriteDouble(mCamera.mDistance);
  stream.WriteDouble(mCamera.mScale);
  stream.WriteDouble(mSpareValue);
  stream.WriteInt(mCamera.mProjectionKind);
  stream.WriteInt(mSavedProjectionKind);
  for (double a : mCamera.mAngles) stream.WriteDouble(a);
  stream.WriteDouble(mCamera.mTarget.x);
  stream.WriteDouble(mCamera.mTarget.y);
  stream.WriteDouble(mCamera.mTarget.z);
  stream.WriteDouble(mCamera.mDepthRange);

  uint32_t flags = 0;
  if (mGridShown) flags |= 1u;
  if (!mSurfaceShown) flags |= 2u;
  if (mFrontFacesOnly) flags |= 4u;
  if (mContourShown) flags |= 8u;
  if (mContourDirection) flags |= 16u;
  flags |= static_cast<uint32_t>(std::clamp(mTextureMode, 0, 2) + 1) << 5;
  flags |= static_cast<uint32_t>(std::clamp(mContourInterval, 0, 255)) << 8;
  flags |= static_cast<uint32_t>(mCamera.mLensAngle) << 16;
  flags |= static_cast<uint32_t>(std::clamp(mViewTypeIndex, 0, 7)) << 24;
  flags |= static_cast<uint32_t>(std::clamp(mRenderScale, 0, 7)) << 27;
  if (mThinLines) flags |= 1u << 30;
  stream.WriteInt(static_cast<int>(flags));

  for (int c : mBackground) stream.WriteInt(static_cast<int>(c * 257.0));
  for (int i = 0; i < 2; ++i) {
    stream.WriteDouble(mLightAngleA[i]);
    stream.WriteDouble(mLightAngleB[i]);
    stream.WriteDouble(mLightIntensity[i]);
  }
  stream.WriteDouble(mAmbient);

  if (stream.mVersion < -4) {
    int kind = 0;
    int size = BackgroundPictureRecordKind(&kind, stream);
    stream.WriteInt(size + 68);
    WriteBackgroundPicturePath(kind, stream);
    for (const auto& colour : mLightColour) {
      for (double c : colour) stream.WriteDouble(c);
    }
    stream.WriteInt(mLightsFixedToGrid);
    stream.WriteInt(mMangaToneStyle);
    stream.WriteInt(mMangaOutlineStyle);
    stream.WriteInt(mMangaToneOn);
    stream.WriteInt(mAllLinesThin);
  }
}

void CvQView::ReadViewBlock(CvQFile& stream) {
  int displayMode = 0;
  stream.ReadInt(displayMode);
  SetDisplayMode(std::clamp(displayMode, 0, 6));
  stream.ReadDouble(mCamera.mDistance);
  stream.ReadDouble(mCamera.mScale);
  stream.ReadDouble(mSpareValue);
  int kind = 0;
  int savedKind = 0;
  stream.ReadInt(kind);
  stream.ReadInt(savedKind);
  mCamera.mProjectionKind = SafeProjectionKind(kind);
  mSavedProjectionKind = savedKind == 0 ? 0 : SafeProjectionKind(savedKind);
  double angles[3] = {0, 0, 0};
  for (double& a : angles) stream.ReadDouble(a);
  for (int i = 0; i < 3; ++i) mCamera.mAngles[i] = AngleFromFile(angles[i]);
  stream.ReadDouble(mCamera.mTarget.x);
  stream.ReadDouble(mCamera.mTarget.y);
  stream.ReadDouble(mCamera.mTarget.z);
  stream.ReadDouble(mCamera.mDepthRange);

  int word = 0;
  stream.ReadInt(word);
  const uint32_t flags = static_cast<uint32_t>(word);
  mGridShown = (flags & 1u) ? 1 : 0;
  mSurfaceShown = (flags & 2u) ? 0 : 1;
  SetFrontFacesOnly((flags & 4u) != 0);
  SetContourShown((flags & 8u) ? 1 : 0);
  SetContourDirection((flags & 16u) ? 1 : 0);
  int interval = static_cast<int>((flags >> 8) & 0xFFu);
  mContourInterval = interval == 0 ? 5 : interval;
  int texture = static_cast<int>((flags >> 5) & 3u);
  mTextureMode = texture == 0 ? 1 : texture - 1;
  int lens = static_cast<int>((flags >> 16) & 0xFFu);
  mCamera.mLensAngle = lens == 0 ? DefaultLensAngle() : lens;
  mViewTypeIndex = std::min(static_cast<int>((flags >> 24) & 7u), 6);
  mRenderScale = static_cast<int>((flags >> 27) & 7u);
  mThinLines = (flags >> 30) & 1u;

  int bg[3] = {0, 0, 0};
  for (int& v : bg) stream.ReadInt(v);
  int colour[3];
  for (int i = 0; i < 3; ++i) colour[i] = std::clamp(static_cast<int>(bg[i] * 0.0038910505836575876), 0, 255);
  SetBackgroundColour(colour[0], colour[1], colour[2]);

  for (int i = 0; i < 2; ++i) {
    stream.ReadDouble(mLightAngleA[i]);
    stream.ReadDouble(mLightAngleB[i]);
    stream.ReadDouble(mLightIntensity[i]);
  }
  stream.ReadDouble(mAmbient);

  if (mCamera.mProjectionKind == kCvProjOrthographic &&
      (NearQuarterTurn(mCamera.mAngles[0]) || NearQuarterTurn(mCamera.mAngles[1]))) {
    SnapReferencePlaneToView();
  }
  if (mDisplayMode == 6 && bg[2] > 0) mMangaToneOn = 0;

  if (stream.mVersion < -4) {
    int left = 0;
    stream.ReadInt(left);
    if (left > 0) left -= ReadBackgroundPicturePath(stream);
    if (left > 0) {
      for (auto& c : mLightColour) {
        for (double& v : c) stream.ReadDouble(v);
      }
      stream.ReadInt(mLightsFixedToGrid);
      left -= 52;
    }
    if (left > 0) {
      stream.ReadInt(mMangaToneStyle);
      stream.ReadInt(mMangaOutlineStyle);
      stream.ReadInt(mMangaToneOn);
      left -= 12;
    }
    if (left > 0) {
      stream.ReadInt(mAllLinesThin);
      left -= 4;
    }
    if (left > 0) SkipBytes(stream, left);
  }
  Invalidate();
}

// ---------------------------------------------------------------------------
// Background picture reference

int CvQView::BackgroundPictureRecordKind(int* kind, const CvQFile& stream) const {
  if (mPicture == nullptr || mPicture->mPixels == nullptr) {
    *kind = 0;
    return 5;
  }
  *kind = CvSameDirectory(mPicturePath, StreamPath(stream)) ? 1 : 3;
  return 5 + kCvNameFieldSize;
}

void CvQView::WriteBackgroundPicturePath(int kind, CvQFile& stream) {
  const uint8_t kindByte = static_cast<uint8_t>(kind);
  stream.WriteBytes(&kindByte, 1);
  if (kind != 1 && kind != 3) {
    stream.WriteInt(0);
    return;
  }
  stream.WriteInt(kCvNameFieldSize);
  CvWriteNameField(stream, kind == 1 ? PlainName(mPicturePath) : mPicturePath);
}

int CvQView::ReadBackgroundPicturePath(CvQFile& stream) {
  uint8_t kind = 0;
  stream.ReadBytes(&kind, 1);
  int n = 0;
  stream.ReadInt(n);
  // A name field larger than any writer makes is a damaged file.
  if (n < 0 || n > 4096) CvThrowDamaged();
  if (kind != 1 && kind != 3) {
    SkipBytes(stream, n);
    return n + 5;
  }
  uint8_t field[4096];
  stream.ReadBytes(field, n);
  const std::string stored = CvNameFromField(field, static_cast<size_t>(n));
  const std::filesystem::path folder = StreamFolder(stream);
  const std::filesystem::path inFolder = folder / PlainName(stored);
  std::filesystem::path path;
  if (kind == 1) {
    // A relative reference names a file in the document's folder, never a
    // path outside it.
    path = inFolder;
  } else {
    path = std::filesystem::path(stored);
    std::error_code ec;
    if (stored.empty() || !std::filesystem::is_regular_file(path, ec)) path = inFolder;
  }

  CvImage* image = new (std::nothrow) CvImage();
  if (image == nullptr) {
    CvClearError();
    throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  }
  LoadPicture(path.string(), image);
  if (CvPending()) {
    delete image;
    CvClearError();
    throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  }
  if (image->mPixels != nullptr) {
    DeleteBackgroundPicture();
    mPicture = image;
    SetBackgroundPicturePath(path.string());
  } else {
    delete image;
    CvDialog::StringBox(kPictureMessage);
  }
  return n + 5;
}

// ---------------------------------------------------------------------------
// Loading a picture

bool CvQView::LoadPicture(const std::string& path, CvImage* out) {
  out->FreePixels();
  out->mWidth = 0;
  out->mHeight = 0;
  delete mThumbnail;
  mThumbnail = nullptr;
  mThumbnailValid = 0;
  CvBitmap* thumb = new (std::nothrow) CvBitmap();
  if (thumb == nullptr) {
    CvOutOfMemory();
    return false;
  }

  // Recognised by the first bytes, then by the extension.
  uint8_t magic[2] = {0, 0};
  // Only a regular file: a FIFO or a device would block.
  if (FILE* f = CvOpenRegularFileStream(path)) {
    if (std::fread(magic, 1, 2, f) != 2) magic[0] = magic[1] = 0;
    std::fclose(f);
  }
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool jpegBytes = magic[0] == 0xFF && magic[1] == 0xD8;
  const bool bmpBytes = magic[0] == 'B' && magic[1] == 'M';
  const bool jpegName = ext == ".jpg" || ext == ".jpeg" || ext == ".jpe";

  // The thumbnail is drawn through a device context of our own; the window
  // the picture is shown in does not matter for its pixels.
  CvDC dc;
  bool ok = false;
  if (jpegBytes || (!bmpBytes && jpegName)) {
    int w = 0, h = 0;
    uint8_t* pixels = nullptr;
    if (LoadJpegToRgba(path, &w, &h, &pixels) == 1 && pixels != nullptr) {
      out->mWidth = w;
      out->mHeight = h;
      out->mPixels = pixels;
      ok = CvImageToBitmap(&dc, *out, kThumbnailWidth, kThumbnailHeight, thumb) != 0;
    }
  } else {
    ok = CvLoadPictureFile(path, *out, &dc, kThumbnailWidth, kThumbnailHeight, thumb) != 0;
  }
  if (!ok || out->mPixels == nullptr) {
    delete thumb;
    out->FreePixels();
    out->mWidth = 0;
    out->mHeight = 0;
    return false;
  }
  mThumbnail = thumb;
  mThumbnailValid = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Camera record

void CvQView::WriteCameraRecord(CvQFile& stream, double unitFactor) {
  stream.WriteInt(0);
  stream.WriteDouble(unitFactor);
  stream.WriteInt(mCamera.mProjectionKind);
  stream.WriteInt(mCamera.mLensAngle);
  stream.WriteDouble(mCamera.mTarget.x);
  stream.WriteDouble(mCamera.mTarget.y);
  stream.WriteDouble(mCamera.mTarget.z);
  stream.WriteDouble(mCamera.mDistance);
  stream.WriteDouble(mCamera.mScale);
  for (double a : mCamera.mAngles) stream.WriteDouble(a);
}

int CvQView::ReadCameraRecord(CvQFile& stream, double currentUnitFactor) {
  int version = 0;
  stream.ReadInt(version);
  if (version != 0) return -1;
  double unit = 0.0;
  int kind = 0;
  int lens = 0;
  CvVec3 target{};
  double distance = 0.0;
  double scale = 0.0;
  double angles[3] = {0, 0, 0};
  stream.ReadDouble(unit);
  stream.ReadInt(kind);
  stream.ReadInt(lens);
  stream.ReadDouble(target.x);
  stream.ReadDouble(target.y);
  stream.ReadDouble(target.z);
  stream.ReadDouble(distance);
  stream.ReadDouble(scale);
  for (double& a : angles) {
    stream.ReadDouble(a);
    a = AngleFromFile(a);
  }
  // The whole record is read before the camera changes, so a truncated
  // or damaged file leaves the camera as it was. A value that is no number
  // or a scale that is not positive (a file of zeros) is no camera either.
  bool finite = std::isfinite(unit) && std::isfinite(distance) && std::isfinite(scale);
  for (double v : {target.x, target.y, target.z}) finite &= std::isfinite(v);
  if (!finite || scale <= 0.0) return -1;
  SetProjectionKind(SafeProjectionKind(kind), true);
  SetLensAngle(std::clamp(lens, 1, 255), true);
  const double factor = currentUnitFactor != 0.0 && unit != 0.0 ? unit / currentUnitFactor : 1.0;
  SetTarget(CvVec3{target.x * factor, target.y * factor, target.z * factor});
  mCamera.mDistance = distance;
  mCamera.mScale = scale;
  SetAngles(angles[0], angles[1], angles[2]);
  return 0;
}
