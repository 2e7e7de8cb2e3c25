// The material record, with its texture inline or in external JPEG files.
//
// Inline pixels go from the picture's top row down (the texture's last row
// first), each as alpha, red, green, blue. External textures are named in
// fixed 256-byte blocks; a name read from a document is reduced to its plain
// file name and looked up in the document's own folder only.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/CvJpeg.h"
#include "core/CvMRecords.h"
#include "core/CvMShader.h"
#include "core/CvOwned.h"
#include "core/CvRecordText.h"

namespace {

constexpr int kExternalRecordSize = 1032;

// The texture mode a material is written with to the stream: 0 none, 1
// inline, 2 files. A stream that does not draw textures writes none, as
// its face records then carry no corner coordinates either; native saves
// always draw them.
int TextureModeToWrite(const CvMShader& s, const CvQFile& file) {
  if (!file.mTexturesDrawn || s.mTexture.mPixels == nullptr) return 0;
  return file.mTextureFileMode > 0 ? 2 : 1;
}

int RawSizes(const CvMShader& s) {
  return (s.mRawTexFile ? s.mRawTexSize : 0) + (s.mRawAlphaFile ? s.mRawAlphaSize : 0);
}

void WriteZeros(CvQFile& file, int n) {
  static const uint8_t zeros[512] = {};
  while (n > 0) {
    const int step = std::min(n, static_cast<int>(sizeof zeros));
    file.WriteBytes(zeros, step);
    n -= step;
  }
}

// The plain file name of a name block: its length byte, its characters up
// to a zero, and only the part after the last slash or backslash. Names
// that would leave the folder give an empty name.
std::string ReadNameBlock(CvQFile& file) {
  uint8_t block[kCvNameFieldSize];
  file.ReadBytes(block, kCvNameFieldSize);
  std::string name = CvNameFromField(block, kCvNameFieldSize);
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

// The folder of a path that may use either separator, with its separator.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Between the last separator and the last dot of the stream's path.
std::string DocumentName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string TextureFileName(const std::string& document, int number) {
  return document + std::to_string(number) + ".JPG";
}

// Reads `size` bytes from the stream into a new block; the size has been
// checked against what the stream holds.
uint8_t* ReadBlock(CvQFile& file, int size) {
  CvMallocPtr<uint8_t[]> block = CvMallocArray<uint8_t>(static_cast<size_t>(size));
  if (block == nullptr) CvMThrowOutOfMemory();
  file.ReadBytes(block.get(), size);
  return block.release();
}

// Loads a JPEG picture; false (nothing changed) when it cannot be read.
bool LoadPicture(const std::filesystem::path& path, CvImage& out) {
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  if (!LoadJpegToRgba(path, &w, &h, &pixels)) return false;
  out.FreePixels();
  out.mWidth = w;
  out.mHeight = h;
  out.mPixels = pixels;
  return true;
}

void ReadInlineTexture(CvQFile& file, CvMShader& s) {
  int w, h;
  file.ReadInt(w);
  file.ReadInt(h);
  // 4 bytes a pixel must still be in the file; bounded by division, so no
  // product of two stored sizes can overflow.
  if (w <= 0 || h <= 0 || w > file.BytesLeft() / 4 / h) CvThrowDamaged();
  CvImage image;
  image.mPixels = CvImageAllocPixels(w, h);
  if (image.mPixels == nullptr) throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  image.mWidth = w;
  image.mHeight = h;
  // Row by row through a small buffer: the file's argb into our rgba.
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  uint8_t* p = image.mPixels;
  for (int y = 0; y < h; ++y, p += rowBytes) {
    file.ReadBytes(p, static_cast<int>(rowBytes));
    for (size_t i = 0; i < rowBytes; i += 4) {
      const uint8_t a = p[i];
      p[i] = p[i + 1];
      p[i + 1] = p[i + 2];
      p[i + 2] = p[i + 3];
      p[i + 3] = a;
    }
  }
  s.SetTexture(image);
  if (CvFailed()) throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  // The file starts with the top row; the texture keeps the bottom row first.
  if (s.mTexture.mPixels != nullptr) {
    FlipRowsVertically(static_cast<size_t>(s.mTexture.mWidth) * 4, s.mTexture.mHeight, s.mTexture.mPixels);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

int CvMShaderWriteSize(const CvMShader& s, const CvQFile& file) {
  int size = 96;
  switch (TextureModeToWrite(s, file)) {
    case 1:
      size = 112 + 4 * s.mTexture.mWidth * s.mTexture.mHeight;
      break;
    case 2:
      size = 96 + 8 + kExternalRecordSize;
      break;
    default:
      break;
  }
  if (CvMHasExtensions(file)) size += 64 + RawSizes(s);
  return size;
}

void CvMShaderWriteExternalTextures(CvQFile& file, CvMShader& s) {
  file.WriteInt(16);
  file.WriteInt(16);
  const std::string& target = file.mPath.empty() ? file.GetFilePath() : file.mPath;
  const std::string document = DocumentName(target);
  const std::filesystem::path folder = FolderOf(target);
  CvArray<int>* table = file.mExportTextureNumbers;
  const bool inTable = table != nullptr && s.mExportIndex >= 0 && s.mExportIndex < table->mCount;
  const int entry = inTable ? table->mItems[s.mExportIndex] : -1;
  int number = entry;
  if (entry == -1) {
    number = file.mTextureFileMode;
    s.SaveTextureJpeg(folder / TextureFileName(document, number), false, 72);
    ++file.mTextureFileMode;
    if (inTable) table->mItems[s.mExportIndex] = number;
  }
  CvWriteNameField(file, TextureFileName(document, number));
  if (s.HasAlpha()) {
    const int alphaNumber = entry == -1 ? file.mTextureFileMode : entry + 1;
    if (entry == -1) {
      s.SaveTextureJpeg(folder / TextureFileName(document, alphaNumber), true, 72);
      ++file.mTextureFileMode;
    }
    CvWriteNameField(file, TextureFileName(document, alphaNumber));
    WriteZeros(file, 512);
  } else {
    WriteZeros(file, 768);
  }
}

void CvMShaderWrite(CvQFile& file, CvMShader& s) {
  file.WriteInt(CvMSaveNumber(&s));
  const double colours[11] = {s.mAmbient.x,     s.mAmbient.y,     s.mAmbient.z,     s.mDiffuse.x,
                              s.mDiffuse.y,     s.mDiffuse.z,     s.mSpecular,      s.mSpareColour.x,
                              s.mSpareColour.y, s.mSpareColour.z, s.mOpacity};
  for (double d : colours) file.WriteDouble(d);
  const int mode = TextureModeToWrite(s, file);
  file.WriteInt(mode);
  if (mode != 0) {
    file.WriteInt(s.mTexKind + 1);
    static const uint8_t marker[4] = {0xFF, 0, 0, 0};
    file.WriteBytes(marker, 4);
  }
  if (mode == 1) {
    const int w = s.mTexture.mWidth;
    const int h = s.mTexture.mHeight;
    file.WriteInt(w);
    file.WriteInt(h);
    // Through a row buffer: our rgba out as argb, top row first.
    uint8_t row[4 * 256];
    for (int y = h - 1; y >= 0; --y) {
      const uint8_t* p = s.mTexture.mPixels + static_cast<size_t>(y) * w * 4;
      int x = 0;
      while (x < w) {
        const int n = std::min(w - x, 256);
        for (int i = 0; i < n; ++i, p += 4) {
          row[4 * i] = p[3];
          row[4 * i + 1] = p[0];
          row[4 * i + 2] = p[1];
          row[4 * i + 3] = p[2];
        }
        file.WriteBytes(row, 4 * n);
        x += n;
      }
    }
  } else if (mode == 2) {
    CvMShaderWriteExternalTextures(file, s);
  }
  if (CvMHasExtensions(file)) {
    const int texSize = s.mRawTexFile ? s.mRawTexSize : 0;
    const int alphaSize = s.mRawAlphaFile ? s.mRawAlphaSize : 0;
    file.WriteInt(60 + texSize + alphaSize);
    file.WriteInt(s.mOwnToneColours);
    const double tones[6] = {s.mToneDark.x,      s.mToneDark.y,      s.mToneDark.z,
                             s.mToneHighlight.x, s.mToneHighlight.y, s.mToneHighlight.z};
    for (double d : tones) file.WriteDouble(d);
    file.WriteInt(texSize);
    if (texSize > 0) file.WriteBytes(s.mRawTexFile, texSize);
    file.WriteInt(alphaSize);
    if (alphaSize > 0) file.WriteBytes(s.mRawAlphaFile, alphaSize);
  }
}

// ---------------------------------------------------------------------------
// Reading

void CvMShaderReadExternalTextures(CvQFile& file, CvMShader& s) {
  int a, b;
  file.ReadInt(a);
  file.ReadInt(b);
  if (b < -65536 || b > 65536) CvThrowDamaged();
  const int64_t padding = static_cast<int64_t>(b) * b * 4 - 512;
  if (padding < 0) CvThrowDamaged();
  // A stream without a file has no folder: nothing is looked up.
  const std::string filePath = file.GetFilePath();
  const std::filesystem::path folder = FolderOf(filePath);
  const bool lookUp = !filePath.empty();
  const std::string colourName = ReadNameBlock(file);
  if (lookUp && !colourName.empty()) {
    const std::filesystem::path path = folder / colourName;
    if (s.mKeepRawTexture) {
      int32_t size = 0;
      uint8_t* block = CvMShader::ReadWholeFile(path, &size);
      if (block != nullptr) {
        std::free(s.mRawTexFile);
        s.mRawTexFile = block;
        s.mRawTexSize = size;
        std::free(s.mRawAlphaFile);
        s.mRawAlphaFile = nullptr;
        s.mRawAlphaSize = 0;
      }
    } else {
      CvImage picture;
      if (LoadPicture(path, picture)) {
        s.SetTexture(picture);
        if (CvFailed()) throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
      }
    }
  }
  const std::string alphaName = ReadNameBlock(file);
  CvMSkipBytes(file, padding);
  if (!lookUp || alphaName.empty()) return;
  const std::filesystem::path path = folder / alphaName;
  if (s.mKeepRawTexture) {
    int32_t size = 0;
    uint8_t* block = CvMShader::ReadWholeFile(path, &size);
    if (block != nullptr) {
      std::free(s.mRawAlphaFile);
      s.mRawAlphaFile = block;
      s.mRawAlphaSize = size;
    }
    return;
  }
  // Only a picture of the texture's own size gives its alpha; any other
  // leaves the alpha as it was.
  CvImage alpha;
  if (LoadPicture(path, alpha) && s.mTexture.mPixels != nullptr && alpha.mWidth == s.mTexture.mWidth &&
      alpha.mHeight == s.mTexture.mHeight) {
    s.MergeAlphaChannel(alpha);
  }
}

void CvMShaderRead(CvQFile& file, CvMShader& s) {
  int number, mode;
  file.ReadInt(number);
  double c[11];
  for (double& d : c) file.ReadDouble(d);
  s.mAmbient = {c[0], c[1], c[2]};
  s.mDiffuse = {c[3], c[4], c[5]};
  s.mSpecular = c[6];
  s.mSpareColour = {c[7], c[8], c[9]};
  s.mOpacity = c[10];
  file.ReadInt(mode);
  if (mode != 0) {
    int kind;
    file.ReadInt(kind);
    kind %= 16;
    if (kind != 1 && kind != 2) kind = 1;
    s.mTexKind = kind - 1;
    uint8_t marker[4];
    file.ReadBytes(marker, 4);
    if (mode == 2) {
      CvMShaderReadExternalTextures(file, s);
    } else {
      ReadInlineTexture(file, s);
    }
  }
  if (!CvMHasExtensions(file)) return;
  int64_t left = CvMReadExtensionLength(file);
  if (left > 0) {
    if (left < 52) CvThrowDamaged();
    double t[6];
    file.ReadInt(s.mOwnToneColours);
    for (double& d : t) file.ReadDouble(d);
    s.mToneDark = {t[0], t[1], t[2]};
    s.mToneHighlight = {t[3], t[4], t[5]};
    left -= 52;
  }
  if (left > 0) {
    if (left < 8) CvThrowDamaged();
    left -= 8;
    int size;
    file.ReadInt(size);
    if (size < 0 || size > left) CvThrowDamaged();
    left -= size;
    uint8_t* block = size > 0 ? ReadBlock(file, size) : nullptr;
    std::free(s.mRawTexFile);
    s.mRawTexFile = block;
    s.mRawTexSize = size;
    file.ReadInt(size);
    if (size < 0 || size > left) CvThrowDamaged();
    left -= size;
    uint8_t* alphaBlock = size > 0 ? ReadBlock(file, size) : nullptr;
    std::free(s.mRawAlphaFile);
    s.mRawAlphaFile = alphaBlock;
    s.mRawAlphaSize = size;
  }
  CvMSkipBytes(file, left);
}
