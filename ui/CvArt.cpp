/*
 * Turns SVG text into wx bitmaps of a wanted size. CvArtBitmap builds on CvArtBundle, so an
 * unknown name gives an empty object from both, while the program icon is drawn from an SVG held
 * here and needs no lookup.
 */
#include "ui/CvArt.h"

wxBitmapBundle CvArtBundle(const std::string& name, wxSize size) {
  const char* svg = CvArtSvg(name.c_str());
  if (svg == nullptr) return wxBitmapBundle();
  return wxBitmapBundle::FromSVG(svg, size);
}

wxBitmap CvArtBitmap(const std::string& name, wxSize size) {
  wxBitmapBundle bundle = CvArtBundle(name, size);
  if (!bundle.IsOk()) return wxBitmap();
  return bundle.GetBitmap(size);
}

namespace {

const char kAppIconSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
    "<polygon points='24,4 44,14 24,24 4,14' fill='#dfe9fb' stroke='#28303c' stroke-width='2'/>"
    "<polygon points='4,14 24,24 24,44 4,34' fill='#3b78c8' stroke='#28303c' stroke-width='2'/>"
    "<polygon points='44,14 24,24 24,44 44,34' fill='#9dbdea' stroke='#28303c' stroke-width='2'/>"
    "</svg>";

}  // namespace

wxIconBundle CvAppIcon() {
  // Built on the first call and then shared, so that call must come once wx is able to create
  // bitmaps.
  static const wxIconBundle icons = [] {
    wxIconBundle bundle;
    const wxBitmapBundle art = wxBitmapBundle::FromSVG(kAppIconSvg, wxSize(48, 48));
    for (int side : {16, 32, 48}) {
      wxIcon icon;
      icon.CopyFromBitmap(art.GetBitmap(wxSize(side, side)));
      bundle.AddIcon(icon);
    }
    return bundle;
  }();
  return icons;
}
