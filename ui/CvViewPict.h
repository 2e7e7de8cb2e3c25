// The picture control of the body-generation wizard: shows a picture (BMP or
// JPEG, read by the file's extension) fitted into the control with its
// aspect kept, turns it by quarter turns, pastes one picture into another
// and marks up to 299 points on it, the selected one in red, the others in
// green. Points are pixels of the picture, packed x high, y low.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <filesystem>

#include "core/CvImage.h"
#include "formats/CvBodyWizardData.h"

class CvViewPict : public wxWindow {
 public:
  static constexpr int kMaxPoints = 300;

  CvViewPict(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

  // Reads the picture at `path`; an empty path asks for a file first
  // (Cancel changes nothing). "jpg" and "qzp" endings (any case) are read
  // as JPEG, every other as BMP. A JPEG that cannot be read shows message
  // 33769 and keeps the old picture; a BMP without pixels is ignored. The
  // control then fits and redraws. True when a new picture was taken.
  bool LoadPicture(const std::filesystem::path& path);
  // A copy of `picture` replaces the picture; neither fits nor redraws.
  void SetPicture(const CvImage& picture);
  // Copies `picture` into the picture at the top, at the left or centred;
  // without a picture it is SetPicture. Then fits and redraws.
  void PastePicture(const CvImage& picture, bool atLeft);
  // Quarter turns (1 and 3 are opposite); fits but does not redraw.
  void Rotate(int n);
  // A count of 0 or more replaces the point count; the selection is always
  // replaced; a null table ends there. A count of 300 or more is refused
  // (reported as an internal failure of the command) and changes no point.
  void SetPoints(int count, int selected, const uint32_t* table);
  void FitPicture();

  bool HasPicture() const { return mPicture.HasPixels(); }
  const CvImage& GetPicture() const { return mPicture; }
  const CvPictRect& GetPictureRect() const { return mRect; }
  int GetPointCount() const { return static_cast<int>(mCount); }
  int GetSelected() const { return mSelected; }
  int GetPoint(int i) const { return mPoints[i]; }
  // Where point i is drawn in the control (client pixels).
  wxPoint PointPosition(int i) const;
  // The picture the control shows, composed with its markers, at client
  // size (for tests and for printing).
  wxBitmap RenderShown() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void Draw(wxDC& dc) const;

  CvImage mPicture;
  wxBitmap mDisplay;
  CvPictRect mRect;
  unsigned mCount = 0;
  int mSelected = 0;
  int mPoints[kMaxPoints] = {};
};
