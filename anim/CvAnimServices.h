// What the animation code shares with the rest of the core, and what it needs
// of the scene.
//
// - CvMPoseBone (core/CvMUtils.h): the bone record of a pose. The pose
//   blends two such records with CvInterpolateRotation, which reads both, writes
//   the angles into a third and moves the first one's head and tail;
//   animation keys of objects fold their rotations with CvAccumulateRotation
//   (core/CvMGeom.h).
// - CompareSkeletonSignatures: whether a pose fits a skeleton.
// - CvAnimScene: the services of the scene document that keys, tracks and
//   the animation section call. The scene document implements it; tests use
//   small fakes. The bone-object operations (capture, apply, solve, build a
//   signature) act on the bone object; applying a pose needs the document
//   and refuses with a soft error in a scene without one.
// - CvRecordSpan (core/CvRecordSpan.h): how the animation and pose readers bound what they read.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "core/CvRecordSpan.h"

class CvMObject;
class CvMBoneObj;
class CvMPose;
class CvQFile;
struct CvCamera;

// A skeleton signature: [0] bone count; [1]..[9] joints with 1..9 lines,
// [10] joints with 10 or more; [11]..[15] bones starting at a root joint.
constexpr int kCvSignatureInts = 16;

// True when all sixteen ints agree (bone count first, then the joint counts,
// then the root bones).
bool CompareSkeletonSignatures(const int* a, const int* b);

// A morph target's name as lists of the scene hand it over.
struct CvMorphName {
  char mName[256];
};

// The scene services of animation keys and of the animation section.
//
// Playback never leaves an undo trace: the operations that put values into
// the scene (SetObjectTransform, ApplyPoseToBones, SetMorphRates,
// ResetMorphLibrary and the camera calls) neither commit an undo point nor
// take undo copies, so applying a frame leaves the undo history as it was.
class CvAnimScene {
 public:
  virtual ~CvAnimScene() = default;

  // Top-level children of the document, in order. The animation section
  // names animated objects by their index here.
  virtual int GetTopChildCount() = 0;
  virtual CvMObject* GetTopChild(int index) = 0;
  // The index of the object among the top-level children; the number of
  // children when it is not one of them.
  virtual int FindTopChild(const CvMObject* object) = 0;

  // Object keys: the first selected top-level object (null when none), its
  // transform and its object flags (bit 0: its size stays fixed during
  // animation).
  virtual CvMObject* FirstSelectedTopObject() = 0;
  virtual void GetObjectTransform(CvMObject* object, CvMatrix* out) = 0;
  virtual void SetObjectTransform(CvMObject* object, const CvMatrix& transform) = 0;
  virtual int GetObjectFlags(CvMObject* object) = 0;

  // Camera keys: after a key has moved the camera, the camera object
  // follows it.
  virtual void CurrentObjectFromCamera(const CvCamera& camera) = 0;

  // Morph keys. ListLibraryMorphs appends the names of the library's targets
  // (false when out of memory, error state set); FindMorphRate answers the
  // target's current rate, false when the library has no such target.
  // SetMorphRates reshapes the library's meshes among the selected objects;
  // ResetMorphLibrary puts that library back to its base shape.
  virtual bool ListLibraryMorphs(const char* library, CvArray<CvMorphName>& outNames) = 0;
  virtual bool FindMorphRate(const char* library, const char* name, double* outRate) = 0;
  virtual void SetMorphRates(const char* library, int count, const char* const* names, const double* rates) = 0;
  virtual void ResetMorphLibrary(const char* library) = 0;

  // Bone objects. FindBoneObject: the first bone object among all meshes
  // (mode 0), the selected meshes (1) or the meshes with selected elements
  // (2); null when none. The operations below act on the bone object.
  virtual CvMBoneObj* FindBoneObject(int mode);
  // The group the bone object's body hangs under; null when it has none.
  virtual CvMObject* GetBoneParent(CvMBoneObj* bones);
  // Fills the pose with the bone object's rotations, signature and fixes.
  virtual void CapturePose(CvMBoneObj* bones, CvMPose* pose);
  // Rescales the pose to the document's length unit and applies it to the
  // body's bone object under `parent`, bending the skin.
  // Answers 0, or -5004 / -5005 when the pose fitted no skeleton or only
  // some. Without a document: a soft refusal.
  virtual int ApplyPoseToBones(const CvMPose& pose, CvMObject* parent, int flag);
  // Sets the bone rotations from the pose (honouring its shape ratios).
  virtual void SolvePose(CvMBoneObj* bones, const CvMPose& pose);
  // The skeleton signature of the bone object.
  virtual void BuildSignature(CvMBoneObj* bones, int out[kCvSignatureInts]);
  // Whether a bone object (an object whose IsBoneObj answers true) holds a
  // human skeleton.
  virtual bool IsHumanSkeleton(CvMObject* boneObject);
  // The body-fitting steps: an undo point of the scene before a fit edits
  // (nothing by default), and an object's world transform with its inverse
  // (by default the transforms of the object and its groups up to the
  // scene).
  virtual void CommitBodyUndoPoint();
  virtual void GetBodyWorldTransform(CvMObject* object, CvMatrix* world, CvMatrix* inverse);
};

// Reports an internal consistency failure that a user's command can reach:
// the assertion text names the source and line, the error state becomes
// (2, 16, an unknown failure) and the command executor reports it and rolls
// back; the program goes on.
void CvAnimReportInternal(const char* source, int line);
// An internal consistency failure that only a programming error reaches:
// the fatal path.
[[noreturn]] void CvAnimFatal(const char* source, int line);

// Reads a 256-byte name field; the last byte is forced to 0 so the name is
// always terminated.
void CvReadName256(CvQFile& stream, char out[256]);
// Writes the name as a 256-byte field (zero-filled after the text).
void CvWriteName256(CvQFile& stream, const char* name);
// Copies a name into a 256-byte field, cut to 255 bytes and terminated.
void CvCopyName256(char out[256], const char* name);
