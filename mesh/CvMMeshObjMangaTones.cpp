// Manga tones: thresholds and band factors from the view's light levels,
// banding of corners, cutting polygons at the thresholds, band colours.
//
// Operations: CvComputeMangaToneLevels / CvMMeshObj::SetMangaToneLevels
// (the state of a tone pass), CvMangaBand, CvMangaBandColour,
// CvMangaCutPolygon (pure), DrawMangaTonePolygon and DrawTexturedPolygon
// (drawing), CvMInstallMangaDrawing.
#include <algorithm>

#include "core/CvMShader.h"
#include "mesh/CvMManga.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"
#include "mesh/CvMMeshObj.h"

namespace {

// 1/35: the light intensity at which the thresholds stay as they are.
constexpr float kPerIntensity = 0.028571429f;

// A polygon corner or a threshold crossing, tagged with the band whose piece it belongs to. A
// crossing is stored twice, once for each band it separates.
struct Entry {
  double mPoint[3];
  float mTex[2];
  int mBand;
};

}  // namespace

// Thresholds follow intensity1 and band factors follow ambient; intensity2 is only recorded. Style
// level 0 yields factors to multiply by, levels from 1 up yield offsets to add, and both kinds
// land in mFactors, so a reader must check mStyleLevel first.
void CvComputeMangaToneLevels(int toneOn, int style, float ambient, float intensity1, float intensity2,
                              CvMangaToneState* out) {
  CvMangaToneState& s = *out;
  s.mStyleLevel = toneOn > 0 ? style : 0;
  float* F = s.mBaseFactors;
  float* T = s.mBaseThresholds;
  const bool additive = s.mStyleLevel >= 1;
  if (!additive) {
    F[0] = 0.6f, F[1] = 0.9f, F[2] = 0.9f, F[3] = 0.95f;
    T[0] = 0.4f, T[1] = 0.85f, T[2] = 0.85f;
  } else {
    F[0] = 0.85f, F[1] = 1.0f, F[2] = 1.0f, F[3] = 1.15f;
    T[0] = -0.1f, T[1] = 0.8f, T[2] = 0.8f;
    // The dot product of two unit vectors stays within -1 to 1, so a threshold near -100 leaves
    // band 0 empty. Style 4 also lifts the upper two to 100, which puts the whole surface in band
    // 1.
    if (s.mStyleLevel == 3) T[0] = -100.0f;
    if (s.mStyleLevel == 4) {
      T[0] = -100.0f;
      T[1] = T[2] = 100.0f;
    }
  }
  const float A = ambient;
  const float I1 = intensity1;
  s.mIntensities[0] = intensity1;
  s.mIntensities[1] = intensity2;

  float* t = s.mThresholds;
  for (int k = 0; k < 3; ++k) t[k] = T[k];
  if (additive) {
    // All three thresholds shift by the same amount: at intensity 15 d is 0.5, so -0.1, 0.8, 0.8
    // become 0.4, 1.3, 1.3. Brighter than 35 makes d negative and lowers them.
    const float d = (35.0f - I1) * 0.025f;
    for (int k = 0; k < 3; ++k) t[k] = T[k] + d;
  } else if (I1 < 35.0f) {
    // Dimmer light pushes every threshold up towards the next one.
    const float d = (35.0f - I1) * kPerIntensity;
    // Top down, because each line uses the threshold just moved above it. At intensity 17.5 d is
    // 0.5 and 0.4, 0.85, 0.85 become about 0.641, 0.883, 0.915; at 0 all three meet at 0.98.
    t[2] = T[2] + d * (0.98f - T[2]);
    t[1] = T[1] + d * (t[2] - T[1]);
    t[0] = T[0] + d * (t[1] - T[0]);
  } else if (I1 > 35.0f) {
    const float d = (I1 - 35.0f) * kPerIntensity;
    // These read the base values only, so their order is free. At intensity 70 d is 1 and the
    // thresholds become 0.05, 0.4 and 0.85; the last stays because its base equals the one below.
    t[0] = T[0] - d * (T[0] - 0.05f);
    t[1] = T[1] - d * (T[1] - T[0]);
    t[2] = T[2] - d * (T[2] - T[1]);
  }

  float* f = s.mFactors;
  for (int k = 0; k < 4; ++k) f[k] = F[k];
  const float u = (A - 50.0f) * 0.02f;
  if (additive) {
    if (A > 50.0f) {
      f[0] = std::max(F[0] - u, 0.0f);
      f[3] = F[3] + u;
    } else {
      // Here u is zero or negative, so both outer factors move towards the middle one. At ambient
      // 0 all four are 1.0, which the subtraction below turns into offsets of 0: the bands then
      // look alike.
      f[0] = F[0] + u * (F[0] - F[1]);
      f[3] = F[3] + u * (F[3] - F[1]);
    }
    // Turns factors around 1 into offsets around 0, for example 0.85 into -0.15, as
    // CvMangaBandColour adds them to the colour.
    for (int k = 0; k < 4; ++k) f[k] -= 1.0f;
  } else if (A > 50.0f) {
    // f[3] must be set before f[2], which moves towards it. At ambient 100 the factors are 0.24,
    // 1.2, 1.2, 1.2, so only the dark band still stands out.
    f[0] = F[0] - 0.6f * u * F[0];
    f[3] = F[3] + u * (1.2f - F[3]);
    f[2] = F[2] + u * (f[3] - F[2]);
    f[1] = f[2];
  } else if (A < 50.0f) {
    const float v = (50.0f - A) * 0.02f;
    // f[2] comes first because f[0] and f[3] close in on its new value. At ambient 0 all four
    // factors reach 0.6.
    f[2] = F[1] - v * (F[1] - F[0]);
    f[1] = f[2];
    f[0] = F[0] + v * (f[2] - F[0]);
    f[3] = F[3] - v * (F[3] - f[2]);
  }
}

// Writes the global gCvMangaTone, which the polygon drawing reads later. It has to run before a
// view's tone polygons are drawn, or they use the levels of whichever view set them last.
void CvMMeshObj::SetMangaToneLevels(CvObjectView* view) {
  // The renderer layer reaches the tone drawing only through its routine.
  if (CvGetTonePolygonRoutine() == nullptr) CvSetTonePolygonRoutine(DrawMangaTonePolygon);
  double i1 = 0.0, i2 = 0.0;
  view->GetAppliedIntensities(&i1, &i2);
  const float ambient = static_cast<float>(view->GetAppliedAmbient());
  CvComputeMangaToneLevels(view->mMangaToneOn, view->mMangaToneStyle, ambient, static_cast<float>(i1),
                           static_cast<float>(i2), &gCvMangaTone);
  view->GetRenderer()->SetToneLighting(static_cast<float>(i1), ambient);
}

// Expects the thresholds in ascending order. A value equal to a threshold falls in the band below
// it, except at t[0], where it falls in band 1. With 0.4, 0.85, 0.85 an intensity of 0.85 gives
// band 1 and 0.86 gives band 3, so band 2 is empty.
int CvMangaBand(const CvMangaToneState& state, double intensity) {
  const float* t = state.mThresholds;
  if (intensity < t[0]) return 0;
  if (intensity > t[2]) return 3;
  if (intensity <= t[1]) return 1;
  return 2;
}

// A material with its own tone colours replaces bands 0 and 3 and leaves the middle bands at the
// plain colour, so the ambient factors have no effect on it. Opacity is passed through in each
// case. The band must be 0 to 3, as it indexes mFactors.
void CvMangaBandColour(const CvMangaToneState& state, int band, const float colour[4], const CvMShader* material,
                       float out[4]) {
  out[3] = colour[3];
  if (material != nullptr && material->mOwnToneColours != 0 && (band == 0 || band == 3)) {
    const CvVec3& c = band == 0 ? material->mToneDark : material->mToneHighlight;
    out[0] = static_cast<float>(c.x);
    out[1] = static_cast<float>(c.y);
    out[2] = static_cast<float>(c.z);
    return;
  }
  if (material != nullptr && material->mOwnToneColours != 0) {
    for (int i = 0; i < 3; ++i) out[i] = colour[i];
    return;
  }
  const float f = state.mFactors[band];
  if (state.mStyleLevel < 1) {
    for (int i = 0; i < 3; ++i) out[i] = colour[i] * f;
  } else {
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(colour[i] + f, 0.0f, 1.0f);
  }
}

// Returns -2 for an unusable corner count, the band number when all corners share one, and -1 when
// the polygon was cut. Only in the last case is out written. texCoords may be null, which gives
// zero coordinates.
int CvMangaCutPolygon(const CvMangaToneState& state, int count, const double* points, const float* texCoords,
                      const double* intensities, CvMangaBandPolygons* out) {
  if (count < 3 || count > kCvMangaMaxCorners) return -2;
  int bands[kCvMangaMaxCorners] = {};
  bool uniform = true;
  for (int i = 0; i < count; ++i) {
    bands[i] = CvMangaBand(state, intensities[i]);
    if (bands[i] != bands[0]) uniform = false;
  }
  if (uniform) return bands[0];

  // Per edge: its first corner, then two entries (one per side) at each
  // threshold crossed on the way to the next corner.
  Entry entries[kCvMangaMaxCorners][8];
  int entryCount[kCvMangaMaxCorners];
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    Entry* list = entries[i];
    int n = 0;
    Entry& first = list[n++];
    for (int c = 0; c < 3; ++c) first.mPoint[c] = points[3 * i + c];
    first.mTex[0] = texCoords != nullptr ? texCoords[2 * i] : 0.0f;
    first.mTex[1] = texCoords != nullptr ? texCoords[2 * i + 1] : 0.0f;
    first.mBand = bands[i];
    const int bi = bands[i];
    const int bj = bands[j];
    const int step = bj > bi ? 1 : -1;
    // Threshold k lies between bands k and k + 1; walking up from bi the
    // crossings come t[bi] .. t[bj - 1], walking down t[bi - 1] .. t[bj].
    for (int b = bi; b != bj; b += step) {
      const int k = step > 0 ? b : b - 1;
      const double t = state.mThresholds[k];
      // Share of corner i at the crossing, taking intensity as linear along the edge. The corners
      // lie in different bands here, so the divisor is not zero. From 0.2 to 0.9 with threshold
      // 0.4, s is 0.5 / 0.7, about 0.71, so the point lies nearer corner i.
      const double s = (t - intensities[j]) / (intensities[i] - intensities[j]);
      Entry x;
      for (int c = 0; c < 3; ++c) x.mPoint[c] = points[3 * j + c] + s * (points[3 * i + c] - points[3 * j + c]);
      for (int c = 0; c < 2; ++c) {
        const float ti = texCoords != nullptr ? texCoords[2 * i + c] : 0.0f;
        const float tj = texCoords != nullptr ? texCoords[2 * j + c] : 0.0f;
        x.mTex[c] = static_cast<float>(tj + s * (ti - tj));
      }
      // Both neighbouring bands get the identical point, so their pieces meet without a gap. An
      // edge crosses at most three thresholds, making seven entries with its corner.
      x.mBand = k;
      list[n++] = x;
      x.mBand = k + 1;
      list[n++] = x;
    }
    entryCount[i] = n;
  }

  // Collecting in edge order keeps each band's points in the polygon's own winding, ready to be
  // drawn as a fan.
  for (int band = 0; band < 4; ++band) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
      for (int e = 0; e < entryCount[i]; ++e) {
        const Entry& x = entries[i][e];
        if (x.mBand != band || n >= kCvMangaMaxBandPoints) continue;
        for (int c = 0; c < 3; ++c) out->mPoints[band][n][c] = x.mPoint[c];
        out->mTexCoords[band][n][0] = x.mTex[0];
        out->mTexCoords[band][n][1] = x.mTex[1];
        ++n;
      }
    }
    out->mCount[band] = n;
  }
  return -1;
}

void DrawTexturedPolygon(CvQImp& imp, int count, const double* points, bool textured, const float* texCoords,
                         int band, const float colour[4], const CvMShader* material) {
  float c[4];
  CvMangaBandColour(gCvMangaTone, band, colour, material, c);
  imp.DrawColouredFan(count, points, textured ? texCoords : nullptr, c);
}

void DrawMangaTonePolygon(CvQImp& imp, int count, const double* points, const double* normals, bool textured,
                          const float* texCoords, const float colour[4], const double lightDir[3],
                          CvMShader* material, const int* /*vertexNumbers*/) {
  if (count < 3 || count > kCvMangaMaxCorners) return;
  double intensities[kCvMangaMaxCorners];
  for (int i = 0; i < count; ++i) {
    const double* n = normals + 3 * i;
    intensities[i] = n[0] * lightDir[0] + n[1] * lightDir[1] + n[2] * lightDir[2];
  }
  static CvMangaBandPolygons bands;  // the pass's work buffer (drawing is single-threaded)
  const int whole = CvMangaCutPolygon(gCvMangaTone, count, points, textured ? texCoords : nullptr, intensities,
                                      &bands);
  if (whole >= 0) {
    DrawTexturedPolygon(imp, count, points, textured, texCoords, whole, colour, material);
    return;
  }
  for (int band = 0; band < 4; ++band) {
    // A band touched at a single corner or along an edge can hold fewer than three points, which
    // span no area.
    if (bands.mCount[band] <= 2) continue;
    DrawTexturedPolygon(imp, bands.mCount[band], &bands.mPoints[band][0][0], textured,
                        &bands.mTexCoords[band][0][0], band, colour, material);
  }
}

void DrawToneFace(CvObjectView* view, int count, const double* points, const double* normals, bool textured,
                  const float* texCoords, CvMShader* material, const int* vertexNumbers) {
  float colour[4];
  // White leaves the band factor as the only tint on a textured face. The material is read for its
  // opacity in both cases, so it must not be null.
  if (textured) {
    colour[0] = colour[1] = colour[2] = 1.0f;
  } else {
    colour[0] = static_cast<float>(material->mDiffuse.x);
    colour[1] = static_cast<float>(material->mDiffuse.y);
    colour[2] = static_cast<float>(material->mDiffuse.z);
  }
  colour[3] = static_cast<float>(material->mOpacity);
  const CvVec3 light = view->GetCartoonLightDir();
  const double lightDir[3] = {light.x, light.y, light.z};
  view->GetRenderer()->DrawTonePolygon(count, points, normals, textured, texCoords, colour, lightDir, material,
                                       vertexNumbers);
}

// The tone bands already carry the shading, so lighting is off while the face is emitted and comes
// back on even when the face is skipped. A mirrored face lying wholly on the centre plane is left
// out because it would coincide with its original.
void DrawMeshFaceManga(CvMMeshObj* /*mesh*/, CvObjectView* view, CvMFace* face, CvMShader** /*previous*/, bool mirrored,
                       int64_t /*mark*/, const CvDrawContext& context) {
  CvQImp* imp = view->GetRenderer();
  imp->LightingOff();
  view->ApplyCullMode(mirrored);
  CvMShader* override = view->OverrideMaterial();
  CvMShader* material = override != nullptr ? override : face->mShader;
  const bool visible = (face->mFaceFlags & kCvFaceHidden) == 0;
  if (material != nullptr && visible && !(mirrored && face->AllCornersOnCentrePlane())) {
    // No previous material: every queued face sets its own again.
    CvMShader* previous = nullptr;
    EmitSmoothFace(view, face, material, &previous, mirrored ? 3 : 2, context, override == nullptr);
  }
  imp->LightingOn();
}

void CvMInstallMangaDrawing() {
  CvSetTonePolygonRoutine(DrawMangaTonePolygon);
}
