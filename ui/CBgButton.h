// The background swatch buttons: the one of the display settings (page
// 230) and the one of the new-document page of the preferences (449).
// Each shows the background it edits (a picture thumbnail, else the main
// frame's background colour) framed in RGB(4, 0, 0) with a white inner
// frame; a press opens the main frame's background grid, whose choices
// come back to the button's page through the frame.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class CvBitmap;
class CvImage;

class CBgButton : public wxControl {
 public:
  CBgButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

  // Binds a colour record (red, green, blue 0-255); the main frame's
  // background colour becomes that colour.
  void SetColorSource(int* rgb);
  int* GetColorSource() const { return mSource; }
  // The main frame's background colour as three ints.
  void GetBackgroundColor(int* rgb) const;
  // The active view's background picture copy (null when it has none).
  const CvImage* GetBackgroundImage() const;
  // The button's face as it is painted now (the thumbnail or the colour,
  // and the two frames).
  wxBitmap Render() const;

 protected:
  // The picture the button shows instead of the colour (null: none).
  virtual const CvBitmap* Thumbnail() const = 0;
  wxSize DoGetBestSize() const override { return wxSize(40, 20); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  int* mSource = nullptr;
};

// On the display-settings page: the active view's background thumbnail.
class CDisplayBgButton : public CBgButton {
 public:
  using CBgButton::CBgButton;

 protected:
  const CvBitmap* Thumbnail() const override;
};

// On the new-document page: the main frame's start-background thumbnail.
class CNewDocBgButton : public CBgButton {
 public:
  using CBgButton::CBgButton;

 protected:
  const CvBitmap* Thumbnail() const override;
};
