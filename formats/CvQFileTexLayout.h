// CvQFileTexLayout: the texture layout of one mesh object as a 24-bit BMP,
// a picture to paint a texture over in another program.
//
// The export gives the faces of the largest selected object (or, with no
// object selected, of the largest mesh holding selected elements) texture
// coordinates projected from the active view, draws every face's
// triangle on a white picture (outlined in the modeller's edge colours and,
// in fill mode, filled with its material's colour), writes the picture and
// takes the projection back: the scene ends as it was.
//
// A texture point (u, v) lands on pixel x = width (offU + u), y = height
// (offV - v), y down from the top row, truncated; the offsets are 1 when
// the corners' mean u (or -v) is below 0, else 0, so the layout falls
// inside the picture.
//
// With nothing selected the export ends without change and writes nothing.
#pragma once

#include <filesystem>

#include "core/CvImage.h"
#include "formats/CvQFileTex.h"

class CvMDocObj;
class CvMFace;
struct CvUnfoldSettings;

class CvQFileTexLayout : public CvQFileViewBMP {
 public:
  static constexpr int kMaxSide = 4000;

  CvQFileTexLayout(const std::filesystem::path& path, unsigned flags) : CvQFileViewBMP(path, flags) {}
  ~CvQFileTexLayout() override = default;

  // Projects, draws, writes and closes the file, then takes the projection
  // back. Throws CvFileError: -108 when the projection fails, the stream's
  // error when the picture cannot be written (the scene is restored
  // first). Shows message 32 when several objects were candidates.
  void Export(CvMDocObj* document) override;

  // Adds the face's corners to the sums (nothing for a face without
  // texture coordinates).
  void AccumulateCentroid(const CvMFace* face);
  // Draws one face into the picture (row 0 the bottom row).
  void DrawFace(CvImage& picture, CvMFace* face);
  // Takes the dialog's settings; a side below 1 becomes 1, one above 4000
  // becomes 4000. Answers 4000.
  int ClampSize(const CvUnfoldSettings& settings);

  // The pixel of a texture point, y down from the top row.
  void PixelOf(double u, double v, int* x, int* y) const;

  int mFillFaces = 0;    // 0 edges only; 1 material colour, then edges
  int mProjection = 0;   // 0 planar, 1 cylindrical
  int mWidth = 1;
  int mHeight = 1;
  double mSumU = 0.0;    // sum of width x u; then the horizontal offset
  double mSumV = 0.0;    // sum of -(height x v); then the vertical offset
  int mCornerCount = 0;
};
