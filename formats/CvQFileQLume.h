// CvQFileQLume, CvQFileJLume, CvQFileQVX: the scene as a script for an
// external ray-tracing renderer.
//
// The script holds the picture size, the view, an ambient and two
// directional lights, one attribute per material (with its texture map) and
// every triangle as a polygon with corner normals, all in the coordinates
// of the active view's camera. CvQFileJLume writes the same script for the
// second renderer; CvQFileQVX writes the Q-Lume script scrambled behind an
// 8-byte header.
//
// Lines end with CR LF, a statement with ";". Reals are "%.4f" (a value that
// is not a number is written as 1), triples three reals separated by ","
// without brackets; background channels are divided by 256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/CvMUtils.h"
#include "core/CvQFile.h"

class CvMDocObj;
class CvMFace;
class CvMShader;
struct CvQSceneCamera;

class CvQFileQLume : public CvQFile {
 public:
  CvQFileQLume(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFileQLume() override = default;

  // Writes the script; the scene is as it was afterwards. Throws
  // CvFileError (-108 for a failed scene step).
  void Export(CvMDocObj* document) override;

  // Every byte of the script goes through WriteText.
  virtual void WriteText(const char* text, int n);
  void WriteString(const char* text);
  void WriteReal(double x);
  void WriteComma();
  // ";" and CR LF.
  void WriteEnd();
  void WriteTriple(const CvVec3& v);
  virtual void WriteHeader();
  // The picture size (the preferences' mTraceScreenWidth and
  // mTraceScreenHeight; the view window's size while those are unset) and
  // the pragma line.
  void WriteScreen(const CvQSceneCamera& camera);
  void WriteView(const CvQSceneCamera& camera);
  // The ambient line, then an "inf" line for each light that shines.
  void WriteLights(const CvQSceneCamera& camera);
  void WriteTextureMap(CvMShader* material);
  void WriteMappedAttr(CvMShader* material, CvMFace* face, const CvMatrix& transform);
  void WriteAttrRef(CvMShader* material);
  // Numbers the material (layer x 1000 + the attribute count) and writes
  // its attribute.
  void WriteMaterialAttr(CvMShader* material, int layer);
  // "ly%d_at%d" of the material's number.
  void WriteAttrName(CvMShader* material);
  void WritePoly(CvMFace* face, const CvMatrix& transform);
  void WriteObjects(CvMDocObj* document, const CvMatrix& viewMatrix);

  int mAttrCount = 0;
  // 1 Q-Lume, 2 J-Lume, 0 the scrambled Q-Lume form.
  int mRendererKind = 1;
};

class CvQFileJLume : public CvQFileQLume {
 public:
  CvQFileJLume(const std::filesystem::path& path, unsigned flags) : CvQFileQLume(path, flags) { mRendererKind = 2; }
};

// The scrambled Q-Lume script. The 8 header bytes "QVX " 1 0 0 0 are
// written as they are; every later byte b at file offset n becomes
//   s = b ^ previous s ^ key[n % 15] ^ (n % 256)
// (the previous s of the first byte is 0), so a one-byte change alters
// every byte after it. The key is the preferences' mQvxKey: 15 printable
// ASCII characters (kCvQvxDefaultKey unless changed; a key of another form
// is replaced by the default).
//
// This only keeps the script from being read as plain text by tools that
// do not know the format. It is an obfuscation of a file format, not
// protection: the key is not secret and anyone who has it, or a scrambled
// file and its script, can read every such file.
class CvQFileQVX : public CvQFileQLume {
 public:
  static constexpr int kKeyLength = 15;
  static constexpr int kHeaderLength = 8;

  CvQFileQVX(const std::filesystem::path& path, unsigned flags) : CvQFileQLume(path, flags) { mRendererKind = 0; }

  void WriteText(const char* text, int n) override;
  void WriteHeader() override;
  uint8_t ScrambleByte(uint8_t b);

  // The key the writer uses now.
  static std::string ActiveKey();
  // Whether a key has the required form.
  static bool IsValidKey(std::string_view key);
  // The script of a scrambled file's bytes (header included); false when
  // the header is not there.
  static bool Unscramble(std::string_view file, std::string_view key, std::string& script);

  uint8_t mPrevByte = 0;
  int64_t mByteCount = kHeaderLength;
  int mKeyLength = 0;

 private:
  std::string mKey;
};
