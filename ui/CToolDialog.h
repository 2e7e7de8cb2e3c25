// The tool palette: eighteen tool buttons in two columns (a button with
// alternatives opens their popup when held), and below them the material
// area: the swatch of the shared material and the gloss and opacity
// sliders. In a manga document the palette is shorter: the modelling and
// painting tools and the material area give way to the two manga tools and
// the outline-width slider. The palette chooses no tool itself: its buttons
// report to the main frame.
#pragma once

#include <wx/control.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

#include "app/CCommandIds.h"
#include "ui/CPaletteWindow.h"

class CToolButton;
class CPaletteSlider;
class CToolFrame;

// The shared material as a small picture: its texture (or colour) over a
// black-and-white checkerboard weighted by the opacity when it is not
// fully opaque. A click sends command kCmdMaterialColorMenu to the main frame.
class CMaterialSwatch : public wxControl {
 public:
  static constexpr int kId = kCmdMaterialColorMenu;
  // The status text while the mouse is over the swatch.
  static constexpr int kHelpText = 33467;
  CMaterialSwatch(wxWindow* parent, const wxPoint& pos, const wxSize& size);
  // The picture as it is drawn now (rebuilt from the shared material).
  const wxBitmap& GetPicture() const { return mPicture; }
  void Rebuild();
  // Whether the last rebuild blended the checkerboard in.
  bool IsCheckered() const { return mCheckered; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  wxBitmap mPicture;
  bool mCheckered = false;
};

class CToolDialog : public CPaletteWindow {
 public:
  static constexpr int kGloss = 33701;
  static constexpr int kOpacity = 33702;
  static constexpr int kOutline = 33703;
  static constexpr int kButtonCount = 18;
  static constexpr int kNormalHeight = 351;

  CToolDialog(wxWindow* parent, CToolFrame* frame);
  ~CToolDialog() override;

  CToolButton* GetButton(int index) const { return mButtons[index]; }
  CPaletteSlider* GetSlider(int id) const;
  wxStaticText* GetValueText(int id) const;
  CMaterialSwatch* GetSwatch() const { return mSwatch; }
  bool IsMangaLayout() const { return mManga; }

  // The shared material's gloss and opacity into the sliders and texts.
  void SyncSliders();
  // The slider actions, each with a position 0 to 100.
  void SetGloss(int position);
  void SetOpacity(int position);
  void SetOutlineWidth(int position);
  void SetMangaLayout(bool manga);

 private:
  void OnSlider(wxCommandEvent& event);
  void OnMotion(wxMouseEvent& event);
  void ShowMaterialArea(bool show);
  void ShowOutlineControls(bool show);

  std::array<CToolButton*, kButtonCount> mButtons{};
  CPaletteSlider* mSliders[3] = {};
  wxStaticText* mValues[3] = {};
  wxStaticText* mLabels[3] = {};
  wxStaticBox* mGroup = nullptr;
  wxStaticBitmap* mPictureCtl = nullptr;
  CMaterialSwatch* mSwatch = nullptr;
  bool mManga = false;
};
