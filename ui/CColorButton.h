// A colour swatch button: shows its colour framed in black with a white
// inner frame; a click opens the colour chooser. It can be linked to a
// colour triple (0-1 per channel) that it edits and shows normalised.
#pragma once

#include <wx/control.h>

#include <functional>

class CColorButton : public wxControl {
 public:
  CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxSize(24, 16));

  wxColour GetColor() const { return mColor; }
  // Stores the colour; a linked button shows its triple instead,
  // normalised to its largest channel.
  void SetColor(const wxColour& color);
  void Link(bool linked, double* triple);
  bool Enable(bool enable = true) override;

  // What a click does: opens the chooser on black and takes its answer.
  void Choose();
  // Takes a chosen colour as a click would.
  void TakeChosen(const wxColour& color);

  // Called after a linked triple was changed by the chooser (the light
  // window applies its lights here).
  std::function<void()> mOnLinkedChange;
  // The chooser; tests replace it. Answers false when cancelled.
  static inline std::function<bool(wxWindow* parent, wxColour& inOut)> sChooseColor;

 protected:
  wxSize DoGetBestSize() const override { return wxSize(24, 16); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnClick(wxMouseEvent& event);
  wxColour LinkedColor() const;

  wxColour mColor = *wxWHITE;
  int mLinked = 0;
  double* mTriple = nullptr;
  int mEnabled = 1;
};
