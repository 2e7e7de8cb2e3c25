// CvMShader: the surface material of a mesh. A colour set, an opacity, an
// optional RGBA texture, optional manga tone colours, and, while certain
// files are read, the raw bytes of the texture files.
//
// Materials are mesh elements: a mesh keeps them in its material list, faces
// point at them, and they take part in the copy-on-write undo (SaveState,
// Delete). `mOwner` is the mesh's undo material list; a material outside a
// mesh (clipboard, morph target, library) has none.
//
// The colour run: the eleven doubles mAmbient, mDiffuse, mSpecular,
// mSpareColour and mOpacity, compared and stored as one.
//
// Textures: sides are powers of two of at least 64, capped by the driver's
// maximum and by the preference limit (SetTexture), so they upload without
// further scaling. Rows go from the bottom row up, as OpenGL takes them.
//
// Failures: out of memory while copying sets the error state (the target
// keeps what was copied so far). Inside file operations the texture
// rescaling and the JPEG writer throw CvFileError instead (-108 for out of
// memory), which the document's import and export catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/CvImage.h"
#include "core/CvMElement.h"
#include "core/CvMUtils.h"

class CvMShaderList;

class CvMShader final : public CvMElement {
 public:
  // An empty material without owner (list sentinels, clipboard, library).
  CvMShader() { Init(nullptr); }
  // InitWithOwner: a material of a mesh, `owner` its undo material list.
  explicit CvMShader(CvMShaderList* owner) { Init(owner); }
  // Frees the texture pixels and both raw blocks.
  ~CvMShader();

  // Every field to its default (a texture and raw blocks are freed);
  // `mOwner` to the given list.
  void Init(CvMShaderList* owner);

  CvMShader* Next() const { return static_cast<CvMShader*>(mNext); }

  // Deep copy into `target`, header and owner included; the target keeps its
  // list position.
  void CopyTo(CvMShader* target) const;
  // CopyTo, then the target's own owner back.
  void CopyToKeepOwner(CvMShader* target) const;
  // A new material with the same contents, remembered in mCopy; null while
  // an error is pending or when memory runs out.
  CvMShader* Clone();
  // The undo backup: a clone goes to the front of the owner list, both
  // states become 5. Nothing for new (1) or already backed-up (5) materials.
  void SaveState();
  // Out of its list: into the owner list (state 1 becomes 6, others 2), or
  // destroyed at once without an owner.
  void Delete();

  // The colours as OpenGL takes them: ambient (mAmbient, 1), diffuse
  // (mDiffuse, mOpacity), specular (s, s, s, 1), shininess 50 s, emission
  // (0, 0, 0, 1).
  void ToGlMaterial(float ambient[4], float diffuse[4], float specular[4], float* shininess,
                    float emission[4]) const;

  // Takes a copy of the image as texture, fitted to the texture limits.
  // Throws CvFileError(-108) when the rescaled block cannot be had (the
  // texture then stays at the image's size).
  void SetTexture(const CvImage& image);
  void GetTextureSize(int* height, int* width) const;
  // Frees the pixels; width and height stay.
  void FreeTexture();
  bool HasAlpha() const;

  // Same texture kind, colour run within 1e-8 (unless textureOnly), and the
  // same texture bytes.
  bool Equals(const CvMShader& other, bool textureOnly) const;
  // Cheaper: only diffuse, specular and opacity, and about 1024 texels
  // sampled evenly over the whole texture.
  bool QuickEquals(const CvMShader& other) const;

  // Texture alpha from the grey of an image (the image may be resized); then
  // opacity 0.99. Without a texture the image itself becomes the texture in
  // the base colour.
  void SetAlphaFromImage(CvImage& image);
  // Texture alpha from the image's first channel; the image's pixels are
  // consumed. The sizes must match.
  void MergeAlphaChannel(CvImage& image);

  // While the material has a texture (callers test):
  // the first texel as 0xBBGGRR; every texel's colour set (alpha kept);
  // whether every texel has the first texel's colour.
  int FirstTexelColour() const;
  void FillTextureColour(int colour);
  bool IsTextureUniform() const;

  // Writes the texture (or its alpha as grey) as a quality-100 JPEG with the
  // given density. Throws
  // CvFileError: -108 without memory for the rows, -9 when the file cannot
  // be written (the previous file stays).
  void SaveTextureJpeg(const std::filesystem::path& path, bool alphaAsGrey, int density);
  // Turns the kept raw file bytes into the texture (and its alpha).
  void DecodeRawTextures();
  // A new malloc'd block with the whole file, its length in *size; null for
  // a missing, unreadable or non-regular file or one above 256 MiB.
  static uint8_t* ReadWholeFile(const std::filesystem::path& path, int32_t* size);

  void SetAuxVectors(const CvVec3& dark, const CvVec3& highlight);
  void GetAuxVectors(CvVec3* dark, CvVec3* highlight) const;
  void SetDiffuse(double r, double g, double b);

  // Test seam: when 0 or more, every block the material allocates counts it
  // down and the allocation that finds it at 0 fails (leaving it at -1).
  static inline int sFailAllocCountdown = -1;

  CvVec3 mAmbient;
  CvVec3 mDiffuse;
  double mSpecular;
  CvVec3 mSpareColour;
  double mOpacity;
  CvImage mTexture;
  int32_t mTexKind;  // 0 image texture, other values reflection (sphere-mapped)
  CvMShaderList* mOwner;
  int32_t mExportIndex;
  int32_t mOwnToneColours;
  CvVec3 mToneDark;
  CvVec3 mToneHighlight;
  bool mKeepRawTexture;
  uint8_t* mRawTexFile = nullptr;    // malloc'd
  uint8_t* mRawAlphaFile = nullptr;  // malloc'd
  int32_t mRawTexSize;
  int32_t mRawAlphaSize;

 private:
  void FreeRawBlocks();
};

class CvMShaderList final : public CvMElementList<CvMShader> {};

// Reverses the order of `rowCount` rows of `rowBytes` bytes in place.
void FlipRowsVertically(size_t rowBytes, int rowCount, uint8_t* pixels);
