// CvQFileLWO2: the scene in the newer LightWave object format (an IFF file
// of type "LWO2", every number big-endian). Export only.
//
// The file holds, in this order: the surface tag list ("Surface<n>" per
// distinct material), one image clip per textured surface, one layer, the
// points (linked copies of a vertex share one, x mirrored), their bounding
// box, the polygons (corners reversed to keep the winding; a quad over a
// hidden diagonal is one polygon), the polygon-to-surface tags, the texture
// coordinates of textured surfaces (one "VMAP" per surface, "VMAD" entries
// for polygon corners at texture seams) and one description per surface,
// with an image-map block for textured ones. Double-sided surfaces (the
// default unless the active view culls back faces and the user keeps
// single-sided ones) have every polygon written twice, the second copy
// facing the other way.
//
// Indices are variable-length: 2 bytes below 0xFF00, else 4 bytes with the
// first byte FF. Point indices take 4 bytes throughout once more than 65279
// points are written, polygon indices once more than 65279 polygons are.
//
// The textures are saved as quality-100 JPEG files beside the model: the
// model's path without its extension, the textured surface's number and
// ".jpg". The clips name them in the neutral path form. The model itself is
// assembled in memory and written in one piece through the stream's
// replacing writer, so a failed export keeps the previous file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/CvByteOut.h"
#include "core/CvQFile.h"

class CvMDocObj;

class CvQFileLWO2 : public CvQFile {
 public:
  // Indices from here on are written in the 4-byte form.
  static constexpr uint32_t kShortIndexLimit = 0xFF00;
  // Counts above this use the 4-byte form throughout.
  static constexpr uint32_t kWideAbove = 65279;

  CvQFileLWO2(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  explicit CvQFileLWO2(int fd) : CvQFile(fd) {}
  ~CvQFileLWO2() override = default;

  // Writes the scene and its texture images; the scene is as it was
  // afterwards. Throws CvFileError (-108 when a scene step fails or memory
  // runs out, the stream's own codes when writing fails). Image files
  // written before a failure stay.
  void Export(CvMDocObj* document) override;

  // "FORM", a zero size and "LWO2" at the current position.
  void WriteHeader();
  // One "CLIP" chunk naming the image at `imagePath` (in the neutral form)
  // at the current position.
  void WriteClip(int clipIndex, const char* imagePath);

  // The clip chunk into a buffer.
  static void PutClip(cvbytes::Buffer& out, uint32_t clipIndex, const std::string& imagePath);
  // A path in LightWave's neutral form: every backslash from the third
  // character on becomes '/', except one right after ':', which goes.
  static std::string NeutralPath(const std::string& path);
  // A zero-terminated string, padded with one more zero to an even length.
  static void PutS0(cvbytes::Buffer& out, const std::string& text);
  static size_t S0Length(const std::string& text) { return text.size() + 1 + ((text.size() + 1) & 1); }
  // A variable-length index, in the 4-byte form when `wide`.
  static void PutVX(cvbytes::Buffer& out, uint32_t index, bool wide);
  // The image file of textured surface `n` for the model at `modelPath`.
  static std::string ImagePath(const std::string& modelPath, int n);
  // The name a clip gives an image: relative to the model's folder when the
  // image lies in it or below it (a copied folder keeps its textures), the
  // image's whole path otherwise.
  static std::string ClipName(const std::string& modelPath, const std::string& imagePath);
};
