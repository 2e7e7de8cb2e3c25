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
