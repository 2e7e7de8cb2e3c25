// CvObjectView: the view as the objects see it while they draw.
//
// Objects, meshes and their drawing code sit below the view; they draw into
// whatever view hands them this interface, which is also the renderer's host
// (core/CvQImp.h). CvQView (view/CvQView.h) implements it. Everything drawn
// goes through the renderer the view answers (GetRenderer), so a recording
// renderer sees every draw.
//
// Beside it live the plain records a drawing pass hands to every object: the
// drawing context, the overlay segments, the queued transparent faces and the
// lights.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvGlobals.h"
#include "core/CvMUtils.h"
#include "core/CvQImp.h"

class CvMShader;

// Projection kinds.
enum : int {
  kCvProjWide = 1600,        // perspective, size factor 1.4
  kCvProjLens = 1601,        // perspective with a lens angle
  kCvProjNarrow = 1602,      // perspective, size factor 0.6
  kCvProjOrthographic = 1603,
};

// Reference plane modes.
enum : int { kCvRefAxisPlane = 10, kCvRefScreenPlane = 12 };

// One overlay segment: two points and a kind. Kinds 10 and 11 hold window
// coordinates (x right, y down, z ignored); every other kind holds world
// points that are projected when drawn.
struct CvOverlaySegment {
  CvVec3 mA{};
  CvVec3 mB{};
  int mKind = 0;
};

// The points a drawing of the scene hands to every object it draws: the eye,
// the target point, and the start and end of the contour axis, all in world
// coordinates.
struct CvDrawContext {
  CvVec3 mEye{};
  CvVec3 mTarget{};
  CvVec3 mContourStart{};
  CvVec3 mContourEnd{};
};

// One queued transparent face: filled by the mesh drawing, sorted and drawn
// by the scene after all objects.
struct CvFaceQueueEntry {
  void* mObject = nullptr;
  void* mFace = nullptr;
  int mValue = 0;
  double mDepth = 0.0;
  int mSceneA = 0;
  int mSceneB = 0;
  void* mSurfaceFace = nullptr;  // a subdivision-surface face instead of mFace
};

// The two lights, their ambient level and fixing mode.
struct CvLightSet {
  double mAngleA[2] = {0, 0};
  double mAngleB[2] = {0, 0};
  CvVec3 mIntensities{};  // intensity 1, intensity 2, ambient
  double mColours[2][3] = {{1, 1, 1}, {1, 1, 1}};
  int mFixedToGrid = 0;
};

class CvObjectView : public CvQImpHost {
 public:
  // The renderer every object draws through.
  virtual CvQImp* GetRenderer() = 0;

  // ---- camera, as the drawing code reads it
  virtual int GetProjectionKind() const = 0;
  virtual bool IsMirrored() const = 0;
  virtual int GetReferenceAxis() const = 0;
  virtual int GetReferenceMode() const = 0;
  // The axis the camera looks along (1 to 3), or 0.
  virtual int GetAxisView() const = 0;
  virtual const CvMatrix& GetViewMatrix() = 0;
  virtual const CvMatrix& GetInverseViewMatrix() = 0;
  virtual void GetScreenMatrix(CvMatrix* out) = 0;
  virtual bool GetTargetMovedFlag() const = 0;
  // World units per pixel at the target.
  virtual double GetPixelSize() const = 0;

  // ---- display state
  virtual int GetDisplayMode() const = 0;
  virtual void SetDrawsVertexDots(bool on) = 0;
  virtual bool DrawsVertexDots() const = 0;
  virtual bool IsGridVisible() const = 0;
  virtual void ApplyCullMode(bool reversed) = 0;
  virtual int GetTextureMode() const = 0;
  // The factor every drawn line width is multiplied by in the frame being
  // drawn (the render scale and the view's line-width factor).
  virtual double GetLineWidthScale() const = 0;
  virtual int GetAllLinesThin() const = 0;
  virtual bool UsesUniformLineWidth() const = 0;
  virtual int GetUniformLineWidth() const = 0;
  virtual bool UsesUniformLineColour() const = 0;
  virtual uint32_t GetUniformLineColour() const = 0;
  // The material that replaces every face's material, made on first use.
  virtual CvMShader* OverrideMaterial() = 0;
  virtual int IsContourShown() const = 0;
  virtual CvVec3 GetContourColour() const = 0;
  virtual bool IsSurfaceShown() const = 0;
  virtual void SetCartoonLightDir(const CvVec3& d) = 0;
  virtual CvVec3 GetCartoonLightDir() const = 0;
  virtual double GetAppliedAmbient() const = 0;
  virtual void GetAppliedIntensities(double* a, double* b) const = 0;
  virtual int GetBoneDisplayMode() const = 0;
  virtual bool GetShowCurrentObject() const = 0;
  virtual bool IsSlowRedraw() const = 0;
  virtual void GetLights(CvLightSet* out) const = 0;
  virtual int GetOverlayMode() const = 0;
  // The body wizard's step the view shows (0 outside the wizard).
  virtual int GetWizardStep() const { return 0; }
  // The camera's eye and target in world coordinates (both at the origin
  // in a view without a camera).
  virtual void GetEyeAndTarget(CvVec3* eye, CvVec3* target) {
    *eye = CvVec3{0.0, 0.0, 0.0};
    *target = CvVec3{0.0, 0.0, 0.0};
  }

  // ---- markers and the transparent-face queue
  virtual void DrawMarker(const CvVec3& p, int size) = 0;
  virtual void SetMarkerColour(float r, float g, float b) = 0;
  virtual void GetMarkerColour(float* r, float* g, float* b) const = 0;
  virtual void DrawSecondaryMarker(const CvVec3& p) = 0;
  virtual void SetSecondaryMarkerColour(double r, double g, double b) = 0;
  // Queued faces are sorted and drawn by the scene after all objects.
  virtual void QueueTransparentFace(void* object, void* face, int value, double depth) = 0;
  // A face of an object's subdivision surface, queued the same way.
  virtual void QueueTransparentSurfaceFace(void* object, void* surfaceFace) {
    CvArray<CvFaceQueueEntry>* queue = GetFaceQueue();
    CvFaceQueueEntry e;
    e.mObject = object;
    e.mSurfaceFace = surfaceFace;
    if (queue == nullptr || !queue->Add(e)) CvOutOfMemory();
  }
  virtual void ClearFaceQueue(bool force) = 0;
  virtual CvArray<CvFaceQueueEntry>* GetFaceQueue() = 0;

  // Manga settings, written directly by the main view's dialog exchange.
  int mMangaToneOn = 1;
  int mMangaToneStyle = 2;
  int mMangaOutlineStyle = 1;
};
