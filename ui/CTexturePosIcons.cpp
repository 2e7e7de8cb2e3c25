#include "ui/CTexturePosIcons.h"

#include <string>

namespace {

constexpr const char* kInk = "#1f2a36";
constexpr const char* kBlue = "#3b78c8";

std::string Svg(const std::string& body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)" + body + "</svg>";
}

std::string Path(const char* d, const char* stroke = kInk, const char* fill = "none", double width = 1.2) {
  return std::string("<path d=\"") + d + "\" stroke=\"" + stroke + "\" fill=\"" + fill + "\" stroke-width=\"" +
         std::to_string(width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
}

std::string Dot(double x, double y, double r = 1.6, const char* fill = kBlue) {
  return "<circle cx=\"" + std::to_string(x) + "\" cy=\"" + std::to_string(y) + "\" r=\"" + std::to_string(r) +
         "\" fill=\"" + fill + "\"/>";
}

std::string Body(int id) {
  switch (id) {
    case 502:  // select and move: a pointer over a marked corner
      return Dot(11, 11, 2.2) + Path("M3 2 L3 12 L5.5 9.5 L7.5 14 L9 13.3 L7 8.8 L10.5 8.8 Z", kInk, "#ffffff");
    case 503:  // rotate: a turning arrow around a corner
      return Dot(8, 8) + Path("M13 8 A5 5 0 1 1 8 3") + Path("M8 1 L10.5 3 L8 5", kInk, kInk, 1);
    case 504:  // scale: a small and a large square with an arrow
      return Path("M2 9 H7 V14 H2 Z", kInk, "#cfe0f5") + Path("M2 2 H14 V14", kInk) +
             Path("M6 10 L12 4 M9 4 H12 V7", kBlue);
    case 505:  // turn the view: an orbit around a ball
      return Dot(8, 8, 3) + Path("M2 9 C2 13 14 13 14 9 M12.5 7 L14 9 L15.5 7");
    case 506:  // pan: four arrows
      return Path("M8 1.5 V14.5 M1.5 8 H14.5 M6 3.5 L8 1.5 L10 3.5 M6 12.5 L8 14.5 L10 12.5 "
                  "M3.5 6 L1.5 8 L3.5 10 M12.5 6 L14.5 8 L12.5 10");
    case 507:  // faint background: a pale picture
      return Path("M2 3 H14 V13 H2 Z", "#8a96a3", "#eef2f7") + Path("M3 12 L7 7 L10 10 L12 8 L13 12", "#a9b8c9");
    case 508:  // back to the image's own size
      return Path("M4 4 H12 V12 H4 Z", kInk, "#cfe0f5") + Path("M1.5 1.5 L4 4 M14.5 1.5 L12 4 M1.5 14.5 L4 12 "
                                                               "M14.5 14.5 L12 12", kBlue);
    case 509:  // undo: an arrow turning back to the left
      return Path("M5 6 H10 A3.5 3.5 0 0 1 10 13 H6") + Path("M7 3 L4 6 L7 9", kInk, "none", 1.4);
    case 510:  // redo: an arrow turning on to the right
      return Path("M11 6 H6 A3.5 3.5 0 0 0 6 13 H10") + Path("M9 3 L12 6 L9 9", kInk, "none", 1.4);
    case 511:  // mirror across: two triangles facing each other over a vertical axis
      return Path("M8 1 V15", kBlue) + Path("M6.5 4 V12 L2 12 Z", kInk, "#cfe0f5") +
             Path("M9.5 4 V12 L14 12 Z", kInk, "#ffffff");
    case 512:  // mirror up and down: over a horizontal axis
      return Path("M1 8 H15", kBlue) + Path("M4 6.5 H12 L12 2 Z", kInk, "#cfe0f5") +
             Path("M4 9.5 H12 L12 14 Z", kInk, "#ffffff");
    case 513:  // weld: two corners drawn into one
      return Path("M2.5 3.5 L7 7.5 M13.5 3.5 L9 7.5", kInk) + Dot(2.5, 3.5, 1.4, kInk) + Dot(13.5, 3.5, 1.4, kInk) +
             Dot(8, 11, 2.4);
    case 514:  // separate: one corner split in two
      return Dot(8, 4, 2.2) + Path("M7 6.5 L3.5 11 M9 6.5 L12.5 11", kInk) + Dot(3, 12.5, 1.8) + Dot(13, 12.5, 1.8);
    case 515:  // align to the top edge
      return Path("M1.5 2 H14.5", kInk, "none", 1.6) + Path("M3 4 H7 V13 H3 Z", kInk, "#cfe0f5") +
             Path("M9 4 H13 V9 H9 Z", kInk, "#cfe0f5");
    case 516:  // align to the left edge
      return Path("M2 1.5 V14.5", kInk, "none", 1.6) + Path("M4 3 H13 V7 H4 Z", kInk, "#cfe0f5") +
             Path("M4 9 H9 V13 H4 Z", kInk, "#cfe0f5");
    default: return {};
  }
}

}  // namespace

wxBitmapBundle CvTexturePosIcon(int id) {
  const std::string body = Body(id);
  if (body.empty()) return {};
  return wxBitmapBundle::FromSVG(Svg(body).c_str(), wxSize(16, 16));
}
