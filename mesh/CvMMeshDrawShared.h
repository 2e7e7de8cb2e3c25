// What the drawing files of the mesh share: colour scales, preference
// colours with their defaults, visibility of lines and faces, segments and
// line widths through the renderer, corner normals, the indexed pass's
// vertex numbers and the line strips' buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvObjectView.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "mesh/CvMMeshObj.h"

namespace cvmeshdraw {

constexpr double kColourScale = 0.00392156862745098;  // 1/255
constexpr double kOwnColourScale = 0.0039;

// Preference values with the defaults of a fresh profile when none is loaded.
inline const CvPrefs* Prefs() { return gGlobals.mPrefs; }
inline int ShowAttrCol() { return Prefs() != nullptr ? Prefs()->mShowAttrCol : 0; }
inline int ShowVert() { return Prefs() != nullptr ? Prefs()->mShowVert : 0; }
inline bool IsSymmPref() { return Prefs() != nullptr && Prefs()->mIsSymm != 0; }
inline CvPrefsColor PrefColour(CvPrefsColor CvPrefs::*field) {
  return Prefs() != nullptr ? Prefs()->*field : CvPrefsColor{0, 0, 0};
}
inline void SetPrefColour(CvQImp* imp, CvPrefsColor CvPrefs::*field) {
  const CvPrefsColor c = PrefColour(field);
  imp->SetColor(static_cast<float>(c.red * kColourScale), static_cast<float>(c.green * kColourScale),
                static_cast<float>(c.blue * kColourScale));
}

inline bool LineVisible(const CvMLine* l) { return (l->mFlags & (kCvLineHidden | kCvLineDiagonal)) == 0; }
inline bool FaceVisible(const CvMFace* f) { return (f->mFaceFlags & kCvFaceHidden) == 0; }
inline bool LinesHiddenInMode(int mode) { return mode == 3 || mode == 5; }

inline void ToFloats(const CvVec3& p, float out[3]) {
  out[0] = static_cast<float>(p.x);
  out[1] = static_cast<float>(p.y);
  out[2] = static_cast<float>(p.z);
}

inline void DrawSegment(CvQImp* imp, const CvVec3& a, const CvVec3& b) {
  float fa[3];
  float fb[3];
  ToFloats(a, fa);
  ToFloats(b, fb);
  imp->DrawLine(fa, fb);
}

// The drawn width of a line: the width byte times the frame's line-width
// scale, or 1 on an all-lines-thin view.
inline int DisplayWidth(const CvObjectView* view, const CvMLine* l) {
  if (view->GetAllLinesThin() != 0) return 1;
  return static_cast<int>(l->GetWidth() * view->GetLineWidthScale());
}

// Set by the face pass while the renderer takes indexed vertices: the tone
// polygons then carry their corners' vertex numbers.
inline bool gIndexedPass = false;

// Vertex scratch numbers of the indexed protocol live in the mark word:
// -1 not yet numbered, -2 numbered per corner, >= 0 a shared number.
constexpr int64_t kUnnumbered = -1;
constexpr int64_t kPerCorner = -2;

inline void CornerNormal(const CvMFace* face, int i, CvMVertex* corner, const CvVec3& faceNormal, CvVec3* out) {
  switch (face->mCornerFlags[i]) {
    case kCvCornerStored:
      *out = face->CornerNormals() != nullptr ? face->CornerNormals()->mNormal[i] : faceNormal;
      return;
    case kCvCornerVertex:
      *out = corner->mNormal;
      return;
    default:
      *out = faceNormal;
      return;
  }
}

// The reused point buffer of the line strips (two points per line).
inline std::vector<float>& StripBuffer() {
  static std::vector<float> buffer;
  return buffer;
}

}  // namespace cvmeshdraw
