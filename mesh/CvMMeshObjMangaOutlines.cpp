// Manga outlines: which lines become ink strokes, their screen-constant
// widths and pen styles, the joints where strokes meet, ridge strokes.
//
// Operations: CvMMeshObj::DrawMangaOutlines (the pass), CvOutlineBaseWidth
// and CvOutlinePenFactor (the width tables), ComputeOutlineStroke,
// JoinOutlineStrokes, DrawOutlineStroke.
//
// A pass numbers the lines 1..n in the lines' mark fields (their old marks
// are put back at the end, so no later walk mistakes an index for a mark)
// and keeps each stroke's eight vectors in eight tables indexed by that
// number, so a joint reaches a stroke's end in constant time.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvPrefs.h"
#include "mesh/CvMManga.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"
#include "mesh/CvMMeshObj.h"

using cvm::Dot;
using cvm::Mid;
using cvm::Sub;
using cvm::Unit;

namespace {

// A line's own colour bytes to 0..1 (255 gives 0.9945, as stored files
// were drawn).
constexpr double kOwnColourScale = 0.0039;
// Tables 0 to 3 hold the stroke's end at mV0 (two sides, direction, screen direction) and 4 to 7
// the same for mV1, in the order ComputeOutlineStroke fills mItems.
constexpr int kTables = 8;

CvVec3 AddScaled(const CvVec3& a, const CvVec3& d, double s) { return {a.x + s * d.x, a.y + s * d.y, a.z + s * d.z}; }
double Dist2(const CvVec3& a, const CvVec3& b) {
  const CvVec3 d = Sub(a, b);
  return Dot(d, d);
}
// z of the 2D cross product.
double Cross2(const CvVec3& a, const CvVec3& b) { return a.x * b.y - a.y * b.x; }
void ToFloat(const CvVec3& v, float out[3]) {
  out[0] = static_cast<float>(v.x);
  out[1] = static_cast<float>(v.y);
  out[2] = static_cast<float>(v.z);
}

// The test depends only on the two signs being opposite, so negating the view vector changes
// nothing. A face seen exactly edge-on (0) counts as a silhouette whatever the other does.
bool IsSilhouette(double f, double g) { return (f >= 0 && g <= 0) || (f <= 0 && g >= 0); }

void LineColour(CvObjectView* view, const CvMLine* line, double out[3]) {
  if (view->UsesUniformLineColour()) {
    const CvColorRef c = view->GetUniformLineColour();
    out[0] = CvRedOf(c) / 255.0;
    out[1] = CvGreenOf(c) / 255.0;
    out[2] = CvBlueOf(c) / 255.0;
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = line->mColor[i] * kOwnColourScale;
}

// The pass's work memory, kept between passes so that frames after the
// first touch no fresh memory.
struct OutlineWork {
  CvVec3* mTables = nullptr;  // kTables x (lines + 1)
  int64_t* mSavedMarks = nullptr;
  int mCapacity = 0;  // entries per table

  // Both blocks are allocated before the old ones are freed, so a failure leaves the former memory
  // and capacity intact. Growing does not carry the contents over; a pass must reserve before it
  // writes anything.
  bool Reserve(int entries) {
    if (entries <= mCapacity) return true;
    auto* tables = static_cast<CvVec3*>(std::malloc(sizeof(CvVec3) * kTables * static_cast<size_t>(entries)));
    auto* marks = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * static_cast<size_t>(entries)));
    if (tables == nullptr || marks == nullptr) {
      std::free(tables);
      std::free(marks);
      return false;
    }
    std::free(mTables);
    std::free(mSavedMarks);
    mTables = tables;
    mSavedMarks = marks;
    mCapacity = entries;
    return true;
  }
  // The stride is mCapacity, not the current line count, and a later growing Reserve invalidates
  // the returned reference.
  CvVec3& At(int table, int index) { return mTables[static_cast<size_t>(table) * mCapacity + index]; }
  ~OutlineWork() {
    std::free(mTables);
    std::free(mSavedMarks);
  }
};

}  // namespace

double CvOutlineBaseWidth(double w) {
  if (w > 2.5) return w - 2.0;
  if (w > 1.5) return 0.5;
  if (w > 0.5) return 0.25;
  return w;
}

// Widens or thins a stroke by its screen direction s, like a flat nib. With s = (1, 0), style 3
// gives 1.3 and style 2 gives 0.3; the added 0.3 keeps a stroke from vanishing. The absolute value
// makes the result the same whichever way the line runs.
double CvOutlinePenFactor(int style, const CvVec3& s) {
  double c0, c1;
  switch (style) {
    case 0:
    case 1:
      return 1.0;
    case 2: c0 = 0.0, c1 = 1.0; break;
    case 3: c0 = 1.0, c1 = 0.0; break;
    case 4: c0 = 0.7, c1 = 0.7; break;
    default:
      if (style < 0) return 1.0;
      c0 = -0.7, c1 = 0.7;
      break;
  }
  return std::fabs(c0 * s.x + c1 * s.y) + 0.3;
}

// Builds the flat quad of one stroke by shifting both ends along n, the normal of the plane
// through the eye and the line. On false, out is not written and the line must get no mark.
bool ComputeOutlineStroke(CvObjectView* view, const CvVec3& eye, const CvVec3& p0, const CvVec3& p1, double width,
                          const CvMatrix& screen, bool half, CvOutlineStroke* out, int style) {
  CvVec3 d = Sub(p1, p0);
  const CvVec3 e0 = Sub(p0, eye);
  const CvVec3 e1 = Sub(p1, eye);
  CvVec3 n;
  CvVec3Cross(&e0, &e1, &n);
  if (CvVec3LengthSquared(&n) < 1e-8) {
    const CvVec3 back = Sub(eye, p0);
    CvVec3Cross(&back, &d, &n);
    if (CvVec3LengthSquared(&n) < 1e-8) n = CvVec3{0.0, 0.0, 0.0};
  }
  CvVec3Normalize(&n);
  CvVec3Normalize(&d);

  double perPixel[2] = {0.0, 0.0};
  CvVec3 s{0.0, 0.0, 0.0};
  if (!view->GetRenderer()->ProjectSegment(screen, p0, p1, n, perPixel, s, *view)) return false;

  double b = CvOutlineBaseWidth(width);
  b = b * (half ? 0.5 : 1.0) * view->GetLineWidthScale();
  b *= CvOutlinePenFactor(style, s);
  // Each end has its own factor, so in perspective the far end is shifted by a different world
  // distance and the stroke looks evenly wide. The shift goes to both sides, making the full width
  // twice this value.
  const double h0 = perPixel[0] * b;
  const double h1 = perPixel[1] * b;
  CvVec3* r = out->mItems;
  // The sides swap sign at p1, and both directions are negated there. Seen from either vertex
  // outwards, the first side is therefore on the same hand, and items 0, 1, 4, 5 run round the
  // quad without crossing.
  r[0] = AddScaled(p0, n, h0);
  r[1] = AddScaled(p0, n, -h0);
  r[2] = d;
  r[3] = s;
  r[4] = AddScaled(p1, n, -h1);
  r[5] = AddScaled(p1, n, h1);
  r[6] = CvVec3{-d.x, -d.y, -d.z};
  r[7] = CvVec3{-s.x, -s.y, -s.z};
  return true;
}

// Joins two strokes at a shared vertex. The mSide pointers lead into the pass's tables, so moving
// a corner here changes the quad that is drawn later; this must run before the strokes are drawn.
void JoinOutlineStrokes(CvObjectView* view, const double colour[3], int count, CvOutlineJointEnd ends[2], int style) {
  CV_ASSERT(count == 2);
  CvVec3& a0 = *ends[0].mSide[0];
  CvVec3& a1 = *ends[0].mSide[1];
  CvVec3& b0 = *ends[1].mSide[0];
  CvVec3& b1 = *ends[1].mSide[1];
  // Both directions point away from the vertex, so -1 means the strokes continue straight through
  // it and +1 that they fold back on each other.
  const double c = Dot(ends[0].mScreenDir, ends[1].mScreenDir);

  if (std::fabs(c) > 0.9) {
    // Nearly in line (or folding straight back): weld the nearest sides.
    CvVec3& partner = Dist2(b1, a0) <= Dist2(b0, a0) ? b1 : b0;
    CvVec3& other = &partner == &b1 ? b0 : b1;
    const CvVec3 m0 = Mid(a0, partner);
    const CvVec3 m1 = Mid(a1, other);
    a0 = partner = m0;
    a1 = other = m1;
    return;
  }

  const CvVec3& d0 = ends[0].mDirection;
  const CvVec3& d1 = ends[1].mDirection;
  // The back corner is the one reaching less far along the other stroke, on the outside of the
  // bend, where a gap opens. The subtracted a0 or b0 cancels in the comparison; only the
  // difference between the two corners decides.
  CvVec3* back1 = Dot(Sub(b0, a0), d0) < Dot(Sub(b1, a0), d0) ? &b0 : &b1;
  CvVec3* front1 = back1 == &b0 ? &b1 : &b0;
  CvVec3* back0 = Dot(Sub(a0, b0), d1) < Dot(Sub(a1, b0), d1) ? &a0 : &a1;
  CvVec3* front0 = back0 == &a0 ? &a1 : &a0;

  // From -0.5 up, the strokes are 120 degrees apart or less, and averaged corners would pinch
  // them. The outer gap is filled with a triangle instead and the corners stay put. Styles from 2
  // up skip this and average their corners.
  if (c >= -0.5 && style < 2) {
    CvQImp* imp = view->GetRenderer();
    imp->SetColor(static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2]));
    float p[3], q[3], m[3];
    ToFloat(*back1, p);
    ToFloat(*back0, q);
    ToFloat(Mid(a0, a1), m);
    imp->DrawTrianglePlain(p, q, m);
    return;
  }
  const CvVec3 backMid = Mid(*back0, *back1);
  const CvVec3 frontMid = Mid(*front0, *front1);
  *back0 = *back1 = backMid;
  *front0 = *front1 = frontMid;
}

// The corners must come in order round the quad, p0 and p1 at one end, p2 and p3 at the other.
void DrawOutlineStroke(CvObjectView* view, const double colour[3], bool ridge, const CvVec3& p0, const CvVec3& p1,
                       const CvVec3& p2, const CvVec3& p3, const CvVec3& eyeDir) {
  CvQImp* imp = view->GetRenderer();
  imp->SetColor(static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2]));
  float f0[3], f1[3], f2[3], f3[3];
  ToFloat(p0, f0);
  ToFloat(p1, f1);
  ToFloat(p2, f2);
  ToFloat(p3, f3);
  if (!ridge) {
    imp->DrawQuadPlain(f0, f1, f2, f3);
    return;
  }
  // A roof raised towards the eye, so the stroke keeps its width when the
  // crease is seen at a grazing angle.
  const CvVec3 m0 = Mid(p0, p1);
  // eyeDir points away from the eye, hence the minus sign. The ridge rises by half the stroke's
  // width at that end: corners 2 apart lift it by 1.
  const CvVec3 c0 = AddScaled(m0, eyeDir, -std::sqrt(Dist2(p0, p1)) / 2);
  const CvVec3 m1 = Mid(p2, p3);
  const CvVec3 c1 = AddScaled(m1, eyeDir, -std::sqrt(Dist2(p2, p3)) / 2);
  float fc0[3], fc1[3], fm0[3], fm1[3];
  ToFloat(c0, fc0);
  ToFloat(c1, fc1);
  ToFloat(m0, fm0);
  ToFloat(m1, fm1);
  // Two sloping quads form the roof; the next two close its ends. Their fourth point lies on the
  // base edge, so each closing quad covers just a triangle.
  imp->DrawQuadPlain(f0, f3, fc1, fc0);
  imp->DrawQuadPlain(fc0, fc1, f2, f1);
  imp->DrawQuadPlain(f0, fc0, f1, fm0);
  imp->DrawQuadPlain(f2, fc1, f3, fm1);
}

void BeginOutlinePass(CvQImp* imp) {
  imp->SetRenderMode(0);
  imp->LightingOff();
  imp->SetPolygonOffset(false);
}

// Undoes the lighting and offset changes of BeginOutlinePass, so the out-of-memory exit has to
// call it as well.
void EndOutlinePass(CvQImp* imp) {
  imp->LineWidth(1.0f);
  imp->SetPolygonOffset(true);
  imp->LightingOn();
}

CvMatrix OutlineScreenMatrix(CvObjectView* view, CvMObject* object) {
  CvMatrix world;
  AccumulateObjectTransforms(object, nullptr, &world, nullptr);
  if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mIsSymm == 1) {
    CvMatrixScaleBefore(&world, -1.0, 1.0, 1.0, &world);
  }
  CvMatrix screen;
  view->GetScreenMatrix(&screen);
  CvMatrix m;
  CvMatrixMultiply(&screen, &world, &m);
  return m;
}

// Works in three sweeps: compute every stroke, adjust the corners at the vertices, then draw. A
// joint needs the strokes of both its lines, so the sweeps cannot be merged.
void CvMMeshObj::DrawMangaOutlines(CvObjectView* view, const CvDrawContext& context) {
  CvQImp* imp = view->GetRenderer();
  BeginOutlinePass(imp);
  const CvMatrix m = OutlineScreenMatrix(view, this);

  int lineCount = 0;
  for (CvMLine* line : *mLines) {
    (void)line;
    ++lineCount;
  }
  static OutlineWork work;
  // Numbering starts at 1, so 4 lines need 5 entries.
  if (!work.Reserve(lineCount + 1)) {
    CvOutOfMemory();
    EndOutlinePass(imp);
    return;
  }

  const CvVec3& eye = context.mEye;
  const CvVec3& target = context.mTarget;
  const bool ortho = view->GetProjectionKind() == kCvProjOrthographic;
  const CvVec3 orthoDir = Unit(Sub(target, eye));
  const int style = GetMangaOutline() != 0 ? GetMangaOutline() : view->mMangaOutlineStyle;

  // Strokes, numbered in list order; 0 means none.
  int index = 0;
  for (CvMLine* line : *mLines) {
    ++index;
    // Saved before any skip below, because the last loop restores a mark for every line in the
    // list.
    work.mSavedMarks[index] = line->mMark;
    line->mMark = 0;
    if ((line->mFlags & kCvLineHidden) != 0 || line->GetWidth() == 0) continue;
    bool half = false;
    bool stroke = false;
    // The orthographic vector points away from the eye and the perspective one towards it. That is
    // harmless, as the tests below use only opposite signs or absolute values.
    const CvVec3 v = ortho ? orthoDir : Unit(Sub(eye, line->mV0->mPos));
    if (line->mFaceA == nullptr && line->mFaceB == nullptr) {
      half = true;
      stroke = true;
    } else if (line->mFaceA != nullptr && line->mFaceB != nullptr) {
      const CvVec3 nb = line->mFaceB->GetNormal();
      const CvVec3 na = line->mFaceA->GetNormal();
      const double f = Dot(nb, v);
      const double g = Dot(na, v);
      if (IsSilhouette(f, g)) {
        stroke = true;
      } else if (line->IsEffectivelySharp()) {
        stroke = true;
        // A crease with both faces turned clearly to or from the eye gets half width; once one
        // face is nearly edge-on, it gets the full width of a silhouette.
        half = std::fabs(f) > 0.01 && std::fabs(g) > 0.01;
      }
    } else if (line->BothEndsOnCentrePlane()) {
      if (line->IsEffectivelySharp()) {
        stroke = true;
      } else {
        // The mirrored half supplies the second face.
        const CvMFace* face = line->mFaceA != nullptr ? line->mFaceA : line->mFaceB;
        const CvVec3 n = face->GetNormal();
        // With n = (0.6, 0, 0.8) and v = (1, 0, 0) the products are 0.6 and -0.6, so the seam is
        // drawn as a silhouette.
        const CvVec3 mirrored{-n.x, n.y, n.z};
        stroke = IsSilhouette(Dot(n, v), Dot(mirrored, v));
      }
    } else {
      half = true;
      stroke = true;
    }
    if (!stroke) continue;
    const double width = view->UsesUniformLineWidth() ? view->GetUniformLineWidth() : line->GetWidth();
    CvOutlineStroke record;
    if (!ComputeOutlineStroke(view, eye, line->mV0->mPos, line->mV1->mPos, width, m, half, &record, style)) continue;
    for (int k = 0; k < kTables; ++k) work.At(k, index) = record.mItems[k];
    // Set only after all eight vectors are stored: a positive mark is what tells the later sweeps
    // that the tables hold this stroke.
    line->mMark = index;
  }

  // Joints.
  for (CvMVertex* vertex : *mVertices) {
    if ((vertex->mFlags & kCvVtxHidden) != 0 || vertex->mLine == nullptr) continue;
    CvOutlineJointEnd ends[2];
    CvMLine* kept[2] = {nullptr, nullptr};
    int found = 0;
    bool abandoned = false;
    CvMLine* line = vertex->mLine;
    // A ring never has more lines than the vertex counts; the cap keeps a
    // damaged ring from looping.
    for (int steps = 0; steps <= vertex->mLineCount && !abandoned; ++steps) {
      const int k = static_cast<int>(line->mMark);
      if (k > 0) {
        // Picks the half of the tables that belongs to this vertex's end of the line.
        const int base = vertex == line->mV0 ? 0 : 4;
        CvOutlineJointEnd e;
        e.mSide[0] = &work.At(base, k);
        e.mSide[1] = &work.At(base + 1, k);
        e.mDirection = work.At(base + 2, k);
        e.mScreenDir = work.At(base + 3, k);
        if (found < 2) {
          ends[found] = e;
          kept[found] = line;
          ++found;
        } else {
          // With three or more strokes only the outermost two are joined. The swap keeps ends[1]
          // clockwise of ends[0], taking y as up. For ends (0, 1) and (1, 0), a stroke at (-1, 1)
          // replaces the first, (1, -1) replaces the second and (1, 1) lies between and is
          // ignored. (-1, -1) means the strokes surround the vertex, so there is no outer pair and
          // no joint.
          if (Cross2(ends[0].mScreenDir, ends[1].mScreenDir) > 0) {
            std::swap(ends[0], ends[1]);
            std::swap(kept[0], kept[1]);
          }
          const double o = Cross2(ends[0].mScreenDir, e.mScreenDir);
          const double p = Cross2(ends[1].mScreenDir, e.mScreenDir);
          if (o > 0 && p > 0) {
            ends[0] = e;
            kept[0] = line;
          } else if (o > 0) {
            abandoned = true;
          } else if (p <= 0) {
            ends[1] = e;
            kept[1] = line;
          }
        }
      }
      line = line->NextAroundVertex(vertex);
      if (line == vertex->mLine || line == nullptr) break;
    }
    if (abandoned || found < 2) continue;
    double colour[3];
    LineColour(view, kept[0], colour);
    JoinOutlineStrokes(view, colour, 2, ends, view->mMangaOutlineStyle);
  }

  const CvVec3 eyeDir = Unit(Sub(target, eye));
  for (CvMLine* line : *mLines) {
    const int k = static_cast<int>(line->mMark);
    if (k <= 0) continue;
    double colour[3];
    LineColour(view, line, colour);
    const bool twoFaces = line->mFaceA != nullptr && line->mFaceB != nullptr;
    // Only a smooth line between two faces is drawn flat.
    const bool ridge = line->IsEffectivelySharp() || !twoFaces;
    DrawOutlineStroke(view, colour, ridge, work.At(0, k), work.At(1, k), work.At(4, k), work.At(5, k), eyeDir);
  }

  index = 0;
  // Relies on the list having the same order and length as when the marks were saved.
  for (CvMLine* line : *mLines) line->mMark = work.mSavedMarks[++index];
  EndOutlinePass(imp);
}
