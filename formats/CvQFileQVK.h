// CvQFileQVK: the QVK text model format of the older free edition.
//
// Every value is a fixed-width field ending with one CR: keywords of five
// letters (6 bytes), integers "%5d" (6 bytes) and reals "%16.9f" (17 bytes).
// The file holds the magic "MORV4", a header of fourteen values, then the
// POINT, LINE0 and FACE0 sections and END00, optionally followed by a
// palette section. Each vertex is written with its twin mirrored across
// x = 0 and each visible line with its twin; faces name their lines.
//
// The writer refuses (with a message, and without touching the target) a
// model whose numbers do not fit their fields: more than 99999 points,
// lines or faces, or a coordinate too large for its 16 characters. The
// reader builds one welded mesh with the 13 palette materials; a damaged
// file throws -108 and adds nothing to the scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/CvQFile.h"

class CvMDocObj;
class CvMMeshObj;
class CvMShader;
class CvQFaceWelder;
struct CvMatrix;

// Thrown (after the message is shown) when a model does not fit the format.
inline constexpr int kCvQvkDoesNotFit = -5003;
// The message of that refusal.
inline constexpr int kCvQvkDoesNotFitString = 40200;

// The 13 fixed colours of the format.
inline constexpr int kQvkPaletteSize = 13;
extern const double kQvkPalette[kQvkPaletteSize][3];

class CvQFileQVK : public CvQFile {
 public:
  CvQFileQVK(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  explicit CvQFileQVK(int fd) : CvQFile(fd) {}
  ~CvQFileQVK() override = default;

  void Export(CvMDocObj* document) override;
  void Import(CvMDocObj* document) override;

  // ---- writer
  void WriteHeader();
  // Point records of one mesh (index m, 1-based); `counter` runs across
  // meshes. Vertices keep their first number in their mark.
  void WritePoints(CvMMeshObj* mesh, int m, int* counter, const CvMatrix* transform);
  // Line records of the visible lines; lines keep their number in their mark.
  void WriteLines(CvMMeshObj* mesh, int m, int* counter);
  void WriteFaces(CvMMeshObj* mesh, int m, int* counter);
  // One field each; a value that does not fit refuses the export.
  void WriteInt(int value);
  void WriteDouble(double value);
  void WriteKeyword(const char* five);
  // Palette index of a base colour.
  static int NearestColour(const double rgb[3]);

  // ---- reader
  void ReadHeader();
  // Points, lines and faces into the welder; throws -108 for a damaged file.
  void ReadBody(CvQFaceWelder* welder, bool symmetric);
  // The optional palette section: base colours of the 13 materials.
  void ReadPalette(CvMShader* const materials[kQvkPaletteSize]);
  void DefaultPalette(CvMMeshObj* mesh, CvMShader* out[kQvkPaletteSize]);
  // Reads 6 bytes: false when they are a keyword (first byte P, L, F or E),
  // otherwise the value of the integer field.
  bool ReadInt(int* out);
  double ReadReal();

  int mRefused = 0;
};
