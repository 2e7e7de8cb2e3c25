// CvMBoneObj: a skeleton that bends the meshes of its group.
//
// A bone object is a mesh whose lines are bones and whose vertices are
// joints: a line runs from its first end (the parent joint) to its second end
// (the child joint), and the lines form a forest. The bone object lives in a
// group together with the meshes it bends, its skins: every mesh under the
// bone object's parent group (nested groups searched depth first) that is not
// itself a bone object. Skin vertices are numbered in that order of meshes
// and, within a mesh, in the order of its vertex list; skin vertex i owns
// rest position i and binding i. Skins on hidden layers count like any other.
//
// Spaces: the rest space is the bone object's own space (where its joints
// live). A skin point goes to rest space through the skin's transforms up to
// the group and then the inverse of the bone object's own transform; back to
// the skin by the exact inverse.
//
// Flags used here: joint 0x1 tight (blend ranges limited by the envelope
// radii), 0x2 on the centre plane (x stays 0), 0x80 selected, 0x100 root;
// line 0x80 selected, 0x10 and 0x20 hidden. A line coloured red is a red
// bone: it stretches uniformly. Each line keeps the envelope ratio
// (radius x 3000 / length) in its side word, so that radii survive when the
// skeleton is read back as a plain mesh.
//
// Life: Setup (lists sized from the skeleton and the skins), PrepareSkin
// (rest state), BindSkin, SetBound(1); posing moves joints, Deform recomputes
// the bone transforms and RefreshSkin moves the skin; ReleaseSkin returns
// joints and skin to rest. Every undo point backs up bones, bindings, rest
// positions and the bound flag (EndEdit); undo and redo swap them
// (ExchangeUndo).
//
// Failures go to the error state: out of memory (2, 1); internal
// consistency failures (2, 16) with "CvMBoneObj <line>" as the assertion
// text, so the command rolls back. Lists are never indexed past their ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/CvMPose.h"
#include "core/CvArray.h"
#include "core/CvMFace.h"
#include "mesh/CvMMeshObj.h"

class CvAnimScene;
class CvMGroupObj;
class CvObjectView;
class CvQFile;

// Joint and line flags of the skeleton.
inline constexpr uint32_t kCvJointTight = 0x1;
inline constexpr uint32_t kCvJointRoot = 0x100;

// Sub-steps per joint side of a bone.
inline constexpr int kCvBoneSubSteps = 10;
// Entries of each feature-point row.
inline constexpr int kCvFeaturePoints = 110;

// Envelope ratios kept in the lines' side words.
inline constexpr int kCvEnvelopeRatioMin = 300;
inline constexpr int kCvEnvelopeRatioMax = 30000;
inline constexpr int kCvEnvelopeRatioDefault = 1000;

// Overlay segment kinds of the skeleton.
enum : int {
  kCvSegBoneSelected = 2,
  kCvSegBoneWizard = 4,
  kCvSegEnvelope = 12,
  kCvSegBoneMid = 13,
  kCvSegJointWizard = 14,
  kCvSegBone = 17,
  kCvSegJoint = 18,
  kCvSegRootJoint = 19,
  kCvSegTwist = 20,
  kCvSegJointSelected = 21,
};

struct CvMBoneRecord {
  CvMLine* mLine;
  CvVec3 mRestStart;
  CvVec3 mRestEnd;
  CvMatrix mCurrent;                       // rest space to the current pose
  CvMatrix mStartSteps[kCvBoneSubSteps];   // 0 nearest the parent joint
  CvMatrix mEndSteps[kCvBoneSubSteps];     // 9 nearest the child joint
  CvMatrix mPoseRotation;                  // rest direction to current direction
  double mStartRange;                      // 0 = no start sub-steps
  double mEndRange;                        // 1 = no end sub-steps
  double mRadius;                          // envelope radius, model units
  double mTwist;                           // radians about the bone's axis
  uint8_t mChanged;
  uint8_t mLocked;
  CvMatrix mBackupCurrent;
  CvMatrix mBackupPoseRotation;
  double mBackupRadius;
  double mBackupTwist;
  uint8_t mBackupLocked;
  CvVec3 mBackupRestStart;
  CvVec3 mBackupRestEnd;
  double mBackupStartRange;
  double mBackupEndRange;
  void* mProfiles[4];  // body-profile lists (types 4, 1, 2, 3), not owned here

  // No line, rest positions 0, identities, start range 0, end range 1,
  // radius 1, twist 0, nothing changed or locked; backups equal.
  static CvMBoneRecord Default();
};

// One half of a skin binding: up to four weighted bones.
struct CvMSkinInfluences {
  int32_t mCount;
  int32_t mBone[4];     // bone record indices
  double mWeight[4];    // sum to 1 over the count
  double mParam[4];     // 0 at the parent joint, 1 at the child joint
  uint8_t mKept;        // made by a selective binding; full re-binds leave it
};

struct CvMSkinBinding {
  CvMSkinInfluences mLive;
  CvMSkinInfluences mUndo;
};

// A triangle of a body layer in the bone frame, with its unit normal.
struct CvMWrapTriangle {
  CvVec3 mCorner[3];
  CvVec3 mNormal;
};

// One skin (or the bone object itself) with its transforms to and from the
// bone object's parent group.
struct CvMSkinEntry {
  CvMMeshObj* mMesh;
  CvMatrix mToGroup;
  CvMatrix mFromGroup;
};

// The two-bone chain above a dragged joint: the dragged (end) joint is the
// start of a bone, the middle joint its parent and the root joint the
// middle one's parent (none when the middle joint branches). Positions are
// world positions, read at the start of the drag (and again by ReadPositions).
struct CvMBoneChain {
  CvMVertex* mRootJoint = nullptr;
  CvMVertex* mMidJoint = nullptr;
  CvMVertex* mEndJoint = nullptr;
  CvMatrix mObjToWorld{};
  CvMatrix mWorldToObj{};
  CvVec3 mRootPos{0, 0, 0};
  CvVec3 mMidPos{0, 0, 0};
  CvVec3 mEndPos{0, 0, 0};
  double mUpperLength = 0.0;  // root to middle
  double mLowerLength = 0.0;  // middle to end

  // The chain of the bone `line` (its first end is the dragged joint).
  void Setup(CvMLine* line, const CvMatrix& objToWorld, const CvMatrix& worldToObj);
  // Positions and lengths read again from the joints.
  void ReadPositions();
  // For the world target of the end joint: the target brought within
  // reach (both bones keep their lengths) and, when the middle joint moves,
  // its new world position (answer true).
  bool Solve(CvVec3* target, CvVec3* newMid) const;
};

class CvMBoneObj : public CvMMeshObj {
 public:
  CvMBoneObj();
  ~CvMBoneObj() override;

  // ---- overrides of the mesh
  void CopyTo(CvMObject* target) override;
  CvMObject* Clone() override;
  void DrawDispatch(CvObjectView* view, const CvDrawContext& context) override;
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) override;
  bool IsBoneObj() override { return true; }
  void EndEdit(bool keep) override;
  void ExchangeUndo(bool redo) override;
  // The fix set copied to its undo side (after a closed edit, a read, a copy).
  void KeepFixesForUndo();
  // Every line that is not hidden (the vertices are not used).
  void CollectInnerLines(const CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* out) override;

  // ---- records (anim/CvMBoneObjRec.cpp): the mesh record, then below
  // native version -4 the bone part. Damaged content throws CvFileError.
  void Write(CvQFile& file);
  void Read(CvQFile& file);
  // After the group around a bone object read from a file is complete: a
  // binding count that differs from the skins' vertex count leaves the
  // object unbound, with cleared bindings and rest positions for the skins
  // as they are.
  void CheckSkinCountsAfterRead();

  // ---- skins
  // Every mesh under the parent group, depth first, bone objects included,
  // with its transforms to and from the group. False on failure (error
  // state set).
  bool CollectSkins(CvArray<CvMSkinEntry>& out);
  void CountSkinVertices(int* outLines, int* outSkinVertices);
  // Adds the vertices of the skins under `group` to *count.
  static void CountGroupSkinVertices(CvMObject* group, int* count);
  // Skin space to rest space and back for one collected skin.
  void SkinToRest(const CvMSkinEntry& skin, CvMatrix* out);
  void RestToSkin(const CvMSkinEntry& skin, CvMatrix* out);

  // ---- binding (anim/CvMBoneObj.cpp)
  void Setup(int mode);
  void PrepareSkin(bool setRadii);
  void BindSkin();
  void BindSkinSimple();
  void BindSkinWeighted(int kind);
  void FindInfluences(const CvVec3& point, CvMSkinBinding* binding, int kind);
  bool BonesAdjacent(int a, double ta, int b, double tb);
  void ReleaseSkin();
  bool IsBound() const { return mBound != 0; }
  void SetBound(uint8_t on) { mBound = on != 0 ? 1 : 0; }
  int GetBindingMode() const { return mBindingMode; }
  static uint8_t GetBindingFlag(const CvMSkinBinding* b) { return b->mLive.mKept; }
  static void SetBindingFlag(CvMSkinBinding* b, uint8_t kept) { b->mLive.mKept = kept; }
  static void ClearSkinBinding(CvMSkinBinding* b) {
    b->mLive.mCount = 0;
    b->mLive.mKept = 0;
  }
  static void BackupSkinBinding(CvMSkinBinding* b) { b->mUndo = b->mLive; }
  static void SwapSkinBinding(CvMSkinBinding* b);
  bool IsBoneLocked(const CvMBoneRecord* record);
  static void BackupBone(CvMBoneRecord* r);
  static void SwapBoneBackup(CvMBoneRecord* r);
  // Binds the selected skin vertices to the selected bones (kind 1: the
  // bones on a selected line or joint; kind 3: the red binding of one bone).
  // With kind 1, `linesOnly` (Shift in the user interface) weighs only the
  // bones whose lines are selected, each within its range, as kind 3 does.
  void BindToSelectedBones(int kind, bool linesOnly);
  void ValidateBindings();
  void AutoBind();
  CvMBoneRecord* FindBoneRecord(const CvMLine* line);
  // A line whose colour is red: red above half, green and blue below.
  static bool IsRedBone(const CvMLine* line);

  // ---- bending
  void ComputeBlendRanges();
  static void RotationBetween(int flag, const CvVec3& restStart, const CvVec3& restEnd, const CvVec3& start,
                              const CvVec3& end, double twist, CvMatrix* rotation);
  void BoneFrame(int flag, const CvVec3& restStart, const CvVec3& restEnd, const CvVec3& start, const CvVec3& end,
                 double twist, const CvMatrix& rotation, CvMatrix* out);
  void Deform(int how);
  void MarkNeighbourBones();
  void SkinTransform(const CvMSkinBinding* binding, CvVec3* point) const;
  void RefreshSkin();

  // ---- chains, radii, rest poses (anim/CvMBoneObjDraw.cpp)
  CvVec3 MarkBonesBelow(CvMLine* line);
  void MarkBoneChain(int64_t mark, CvMLine* line);
  static CvMVertex* ParentJoint(CvMVertex* joint);
  static CvMVertex* ChildJoint(CvMVertex* joint);
  void CollectBonesBelow(CvMLine* line, CvArray<CvMLine*>* out);
  void CollectChain(int64_t mark, CvMLine* line, CvArray<CvMLine*>* out);
  void StoreRadiiInLines();
  void RadiiFromLines();
  void ResetBoneSubtree(CvMLine* line);
  void ResetBoneAngles();
  int StorePose();
  // Every skin vertex's 1-based position in skin order, kept in the
  // vertex's first work value (stored with it); StorePose runs it.
  void NumberSkinVertices();
  // The binding at the vertex's skin index; null without an index or past
  // the bindings.
  CvMSkinBinding* GetSkinBinding(const CvMVertex* v) const;

  // ---- skin merge and rebuild (anim/CvMBoneObjSkin.cpp)
  // For each morph library of the skins: the centre in rest space of its
  // flagged (0x400) bound vertices, whose last one's first bone goes to
  // `bones`; with `scale` the library's skins are scaled by `factor` about
  // that centre, in place. Answers the number of libraries found.
  int FlaggedSkinCentres(double factor, bool scale, CvArray<int>* bones, std::vector<std::string>* libraries);
  // Other's joints take this skeleton's positions; answers the size ratio
  // of the flagged bone (other to this), -1 without one.
  double CopyJointsTo(CvMBoneObj* other);
  // Fits the other bound body with the same skeleton onto this one and
  // moves its skins into this body's group (through `move` when given, so
  // the scene records the moves); error code 25 when the skeletons differ
  // or a body is unbound. The caller removes the other body's group.
  void MergeSkin(CvMBoneObj* other, bool (*move)(void* context, CvMObject* child, CvMGroupObj* to), void* context);
  // The binding of a vertex the deletion left on an open boundary, merged
  // from its two boundary neighbours (at most three bones, weights halved).
  bool BoundaryBinding(CvMVertex* v, CvMSkinBinding* out);
  // The lists made anew from the skins as they are (bindings found through
  // the skin indices); the stored pose is applied and dropped. A vertex that
  // cannot be bound gets an empty binding and a soft warning. False (old
  // lists kept) on failure.
  bool RebuildSkinLists();
  // Frees the lists kept by a rebuild (the undo point closed).
  void DropReplacedLists();
  void RestoreStoredPose();
  void ApplyFixesToPose();
  bool IsBoneRest(const CvMLine* line);
  bool AllBonesRest();
  CvMPose* GetStoredPose() const { return mStoredPose; }

  // ---- poses (anim/CvMBoneObjPose.cpp)
  // The fixes recorded from the joints, then the signature, one record per
  // bone (rest start, rest end, the angles of its pose rotation) and a copy
  // of the fixes.
  void CapturePose(CvMPose* pose);
  void GetBoneRotations(CvArray<CvMPoseBone>* out);
  // Poses the skeleton from a pose of the same skeleton: back to the stored
  // state, the pose's fixes taken over, the bones solved root first, the
  // fixes enforced, the skin bent. A part row of 0 or 1 keeps the bones
  // that row flags.
  void ApplyPose(const CvMPose& pose);
  // Bone rotations and joint positions from the pose, root joints outward.
  // A bone count other than the skeleton's is a reported failure.
  void SolvePose(const CvMPose& pose);
  // Captures and writes the pose record (size pass, then data); an error
  // state is cleared and thrown as CvFileError -108.
  int ExportPose(CvQFile& stream, bool withBodyShape, int partRow, int lengthUnit);
  void BuildSignature(int out[kCvSignatureInts]);
  // Bone count 20, 5/14/1/1 joints with one to four lines, root bones 2
  // and 3; the other counts are not looked at.
  bool IsHumanSkeleton();
  static bool IsHumanSignature(const int signature[kCvSignatureInts]);
  bool SignatureMatches(const int signature[kCvSignatureInts]);
  // Drags the chain of the bone `line` (its start joint and every bone
  // below it) by a world displacement, the two bones above bending and
  // keeping their lengths. Joints on the centre plane keep x = 0. Answers
  // false when an error is pending.
  bool DragPose(CvMLine* line, const CvVec3& displacement);
  // The line whose second end is the joint; else the last of its lines;
  // null without lines.
  CvMLine* LineEndingAt(CvMVertex* joint);
  CvMVertex* VertexAt(int index);
  int IndexOfVertex(const CvMVertex* vertex);
  // Every joint moved by the vector (undo copies); centre-plane joints
  // keep x = 0.
  void TranslateJoints(const CvVec3& v);
  // The first bone (record order) with a root-flagged joint: that joint's
  // rest and present position; zeros when none.
  void FlaggedBoneEnds(CvVec3* rest, CvVec3* present);
  // The bone object's world transform (through its parents) and inverse.
  void WorldTransform(CvMatrix* world, CvMatrix* inverse);

  // ---- position and body-shape fixes (anim/CvMBoneObjPoseFix.cpp)
  // Fix entries and an anchor that name no joint or bone (the skeleton was
  // edited, or they came from a file) are dropped.
  void DropStaleFixes(CvMPoseFix* fixes);
  // Length of the world transform applied to (1, 0, 0).
  double WorldScale();
  // Exactly one joint selected: it becomes the anchor (0); otherwise 1.
  int FixAbsolutePositions();
  // Bone relations (selected bones, one free joint) or a joint relation
  // (two free joints); 1 when the selection does not fit.
  int FixRelativePositions();
  // Removes the anchor and the entries the selection touches; answers how
  // many went.
  int CancelFixesOfSelected();
  // Mode 0: the anchor joint; other modes: every entry's joints and bones.
  void SelectFixedVertices(int mode);
  // Records the anchor position and every entry's offset from the joints.
  void ApplyAnchorFix();
  // Moves the joints so that the anchor and the entries hold; answers the
  // error state.
  int ApplyFixes(const CvMPose& pose);
  // Takes over the pose's fixes, combining the body-shape ratios.
  void ApplyPoseFixes(const CvMPose& pose);
  void StoreShapeRatiosFlagOff();
  void FixBodyShape();
  void CancelBodyShapeFix() { mFixes.ClearShapeRatios(); }
  bool IsBodyShapeFixed() const { return mFixes.mRatios.mCount != 0; }
  void BackupBodyShapeFix();
  void RestoreBodyShapeBackup();

  // ---- drawing
  void EmitBoneSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& w, const CvMBoneRecord& r,
                        CvObjectView* view);
  void EmitEnvelopeSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& w, const CvMBoneRecord& r);
  void OnChildChanged(CvObjectView* view);
  void ComputeSelectedInfluence();
  void DrawInfluenceLines(CvObjectView* view);
  // The display value of skin vertex i (0 beyond the list).
  double GetInfluenceValue(int i) const;

  // ---- feature points (row 0 only)
  void SelectFeatureRow(int /*row*/) { mFeatureRow = 0; }
  int GetFeatureRow() const { return 0; }
  bool IsFeaturePointSet() const { return mFeatureInput[mFeatureRow] != 0; }
  void SetFeaturePoint(const CvVec3& p);
  void SetCurrentFeature(int index);
  int GetCurrentFeature() const { return mFeatureCursor[mFeatureRow]; }
  // The kind of the feature in the current row; -1 outside the table.
  int GetFeatureVertex(int index) const;
  // Feature tables, joint identification and placement
  // (anim/CvMFeatureTables.cpp). Refusals of a skeleton or a list that does
  // not fit set the error code kCvErrTemplateMismatch.
  int ResetFeatures();
  // Appends the stream's entries to the current row; false when the list
  // was damaged (entries past the row's capacity, kinds outside 1..109),
  // what fits is kept.
  bool ReadFeatureList(CvQFile& stream);
  bool AppendFeature(int kind, int x, int y);
  void GetFeatureTables(int* count, int* cursor, uint8_t* input, int32_t** kinds, uint32_t** pixels,
                        CvVec3** positions);
  void DrawFeaturePoints(CvObjectView* view);
  void NextFeature();
  void PickNearestFeature(const CvVec3& p);
  // The position of the feature of kind k in the current row; false when
  // the row has none.
  bool FeatureOfKind(int kind, CvVec3* out) const;
  bool HasFeatureKind(int kind) const;
  bool GetJointPair(CvVec3* headTop, CvVec3* neck);
  CvMLine* MarkJointPairLine();
  bool IdentifyHumanJoints(bool headOnly);
  void FitScaleToFeatures(CvAnimScene* document);
  void SetJointPosition(CvMVertex* joint, const CvVec3& p);
  void PlaceJointsFromFeatures();

  // The body wizard's fitting steps (anim/CvMBoneObjWizardFit.cpp). After
  // the templates are read: ClassifyTemplateLines, Rebuild, FindTopJoints.
  // After the feature points are in: PrepareFeatureFit, an undo point,
  // PlaceJointsFromFeatures, twice Deform(1) and RefreshSkin,
  // FitSecondaryFeatures with the red influence mode on, PrepareSkin(false),
  // FitSkinToFeatures, FitOutlineToFeatures, PrepareSkin(false),
  // RebuildOutlineKinds(false, true). A figure that lacks what a step needs
  // (skins, a human skeleton, its lists, the entered points) is refused
  // with kCvErrTemplateMismatch; every failure leaves the error state set.
  // Every skin face takes the colour kind of its material, which the region
  // binding and the face-part search read.
  void ClassifyTemplateLines(CvAnimScene* document);
  // The named joints, starting from the highest joint of one line (head
  // top and neck only with the flag); false, refused, when the skeleton is
  // not a human one.
  bool FindTopJoints(int headOnly);
  // The figure scaled to the height of the entered points, which keep
  // their places.
  void PrepareFeatureFit(CvAnimScene* document);
  // Sleeve and trouser-leg ends, hems and the hair tip fitted to their
  // pairs of points and re-bound.
  void FitSecondaryFeatures(CvAnimScene* document);
  // The shapes of the face parts as the fitted skin has them, kept for
  // their later placement on the face points.
  void FitSkinToFeatures(CvAnimScene* document);
  // The region bound to a red bone remapped onto the face points, its
  // neighbours following.
  void FitOutlineToFeatures(CvAnimScene* document);
  // The colour-marked regions bound again to the red bones: red faces with
  // `red`, magenta faces with `magenta`, always the red lines' region.
  void RebuildOutlineKinds(bool red, bool magenta);

  // Outline fitting to feature points (anim/CvMFeatureFit.cpp). T carries
  // bone-frame points into the mesh holding the group.
  void FitOutlinesToFeatures(CvAnimScene* document);
  void FitFaceParts(CvAnimScene* document);
  void StoreFacePartShapes(CvAnimScene* document);
  void RebindHairGroup(CvAnimScene* document);
  void FindFeatureGroup(int kind, CvAnimScene* document, CvMGroup** group, CvMMeshObj** mesh, CvMatrix* t);
  void FindFeatureGroupExcept(int kind, CvAnimScene* document, CvMGroup** group, CvMMeshObj** mesh, CvMatrix* t,
                              const CvMGroup* skip1, const CvMGroup* skip2);
  void FitGroupToFeatures(CvAnimScene* document, const CvVec3& p, const CvVec3* q, CvMGroup* group,
                          CvMMeshObj* mesh, const CvMatrix& t, bool rebind, bool chain, bool footPoints,
                          int region);
  void MoveGroupWithRings(const CvVec3* d, double s, CvMGroup* group, CvMMeshObj* mesh, const CvMatrix& t,
                          const CvVec3* centre, const CvArray<CvVec3>* offsets);

  // Outline fitting to a stroke and displacement spreading
  // (anim/CvMFeatureStroke.cpp). The stroke's points are screen pixels.
  void FitOutlineLine(CvObjectView* view, CvAnimScene* document, CvMMeshObj* mesh, CvMLine* line,
                      const CvArray<CvVec3>& stroke);
  void FitOutlineToStroke(CvMMeshObj* mesh, CvMLine* line, const CvArray<CvVec3>& stroke, const CvMatrix& m1,
                          const CvMatrix& m2, const CvMatrix& m3, const CvMatrix& m4);
  void FitVertexToStroke(CvMLine* line, int64_t mark, bool first, const CvArray<CvVec3>& stroke, const CvMatrix& m1,
                         const CvMatrix& m2, const CvMatrix& m3, const CvMatrix& m4, int mode);
  void CollectOutlineVertices(int64_t mark, CvMVertex* vertex, CvArray<CvMVertex*>* list);
  void PreferFaceRingMembers(int64_t mark, CvArray<CvMVertex*>* list);
  // M carries bone-frame points into the mesh; mode 0 spreads from the
  // outline of `line`, modes 1 and 2 from the seed list.
  void SpreadDisplacement(CvAnimScene* document, CvMMeshObj* mesh, CvMLine* line, const CvMatrix& m,
                          const CvArray<CvMVertex*>* seeds, int mode);
  void FindYellowLineMesh(CvAnimScene* document, CvMMeshObj** mesh, CvArray<CvMVertex*>* list, CvMLine** line);
  void FindMagentaFaceMesh(CvAnimScene* document, CvMMeshObj** mesh, CvArray<CvMFace*>* list);
  // 1 and the point of the triangle's plane straight above or below p (whose
  // z is set to 0), or -1.
  static int ProjectOnTriangleAlongZ(const CvVec3 triangle[3], CvVec3* p, CvVec3* out);
  void PlaceYellowLineDepth(CvMMeshObj* mesh, const CvArray<CvMVertex*>& list, const CvMatrix& toBone,
                            const CvMatrix& fromBone, const CvArray<CvMFace*>& faces, const CvMatrix& faceToBone);
  void FitYellowLineToMagentaFaces(CvAnimScene* document);

  // Body-shape profiles (anim/CvMFeatureProfile.cpp). Families 1 red,
  // 2 magenta, 3 green, 0 the rest; kinds 1 start cap, 2 and 3 the two
  // sides of the bone as seen along the view direction Vd (bone frame,
  // unit), 4 end cap. The sets live only during RefitBodyShape.
  void AddProfilePoint(CvMBoneRecord* record, int family, int kind, double t, double value);
  double EvalProfile(CvMBoneRecord* record, int family, int kind, double x, double* endpoint = nullptr);
  void ProfileAt(CvMBoneRecord* record, int family, int kind, double x, double* value, double* viewFactor);
  void ProfileKindAt(const CvMBoneRecord* record, double t, const CvVec3& p, const CvVec3& foot, const CvVec3& vd,
                     int* kind, double* parameter);
  void MeasureProfilePoint(const CvMSkinBinding* binding, int family, const CvVec3& current, const CvVec3& rest,
                           const CvVec3& vd);
  void MeasureProfiles(const CvVec3& vd);
  void ApplyProfileToPoint(const CvMSkinBinding* binding, int family, CvVec3* p, const CvVec3& vd);
  void ApplyProfiles(const CvVec3& vd);
  // The view direction (eye to target) in the bone frame, unit.
  CvVec3 ProfileViewDirection(CvObjectView* view, CvAnimScene* document);
  void RefitBodyShape(CvObjectView* view, CvAnimScene* document);
  void RefitBodyShapeAlong(const CvVec3& vd);
  // Allocates (or frees) the four profile sets of every bone record.
  bool MakeProfileSets();
  void FreeProfileSets();

  // ---- centreline of the bone chain, skin foot points, body scaling and
  // body regions (anim/CvMBoneObjChain.cpp). Positions are in the bone
  // object's own space. A skin vertex's 1-based skin index (kept in
  // mFaceU) selects its rest position and binding.
  // The record of the last line reached from `line` through its end joints
  // (at most 2001 steps); null when that line has no record.
  CvMBoneRecord* LastBoneOfChain(CvMLine* line);
  // Zero when the skin index is out of range.
  CvVec3 GetSkinRestPosition(const CvMVertex* v) const;
  void SetSkinRestPosition(const CvMVertex* v, const CvVec3& p);
  // The point at parameter t of the bone's centreline, rounded at its
  // joints inside the blend ranges by the joint curve (a cubic from A to B
  // bent towards the joint).
  void PointOnBoneChain(const CvMBoneRecord& r, double t, CvVec3* out);
  // Keeps a joint's displacement from folding the bone (joint J, direction
  // N, bone end P1, displacement D in and out).
  static void ClampDisplacementToBone(const CvVec3& joint, const CvVec3& direction, const CvVec3& boneEnd,
                                      CvVec3* displacement);
  // The weighted centreline point of a binding (a red bone's parameter is
  // remapped past its start blend); answers the parameter of influence 0,
  // 0.5 (and the zero point) without influences.
  double SkinFootPoint(const CvMSkinBinding* binding, const CvVec3* point, CvVec3* out);
  // The record of the other line at the start (or end) joint when that
  // joint has exactly two lines; null otherwise.
  CvMBoneRecord* NeighbourBoneAtJoint(const CvMBoneRecord& r, bool start);
  // The face material's base colour as 21 red, 22 blue, 23 magenta,
  // 24 cyan, 25 green, 26 yellow, or -1.
  static int FaceColourKind(const CvMFace* face);
  static bool IsKind(const CvMFace* face, int kind) { return face->mColourKind == kind; }
  // point = foot + (point - foot) x factor; nothing without influences.
  void LerpTowardsBone(const CvMSkinBinding* binding, double factor, CvVec3* point);
  // How much body scaling moves a bound vertex: 0, 1 or 1 - weight.
  double BodyScaleWeight(const CvMSkinBinding* binding);
  // Every skin vertex from its rest position, moved towards (factor < 1)
  // or away from its bones, with vertex undo copies.
  void ScaleBodyAboutBones(double factor);
  static void AxisCoordinates(const CvVec3& s, const CvVec3& u, const CvVec3& v, const CvVec3& point,
                              double* across, double* along);
  // Extent of the points along the bone, and the across values of the
  // points on each side nearest to 0.4 of the bone (0 for an empty side).
  void OutlineExtentAlongBone(const CvMBoneRecord& r, const CvArray<CvVec3>& points, double* minAlong,
                              double* maxAlong, double* leftWidth, double* rightWidth);
  // Origin, unit axis and unit side vector of the bone; answers its length.
  double BoneAxisFrame(const CvMBoneRecord& r, CvVec3* s, CvVec3* u, CvVec3* v);
  // Centre of the box of the transformed vertices (z 0 and not gathered
  // when zFlag < 0).
  static void BoundsCentre(const CvArray<CvMVertex*>& vertices, const CvMatrix& m, int zFlag, CvVec3* out);
  // Region selection and rebinding.
  void DeselectGroupMeshes();
  void MarkSimpleChain(CvMLine* line);
  bool SelectBonesOfEditedVertices(bool chain);
  // Answers the error state.
  int RebindWithMode2(bool chain);
  void SetFaceColourKinds();
  void SelectFacesOfKind(int kind);
  void SelectLinesOfColour(int colourClass);
  void Rebuild();
  void BindColourRegions(bool red, bool magenta);
  // Selects the ends of the cyan and yellow lines without faces of the
  // skins (the traced hair outline).
  void SelectHairOutline();

  // ---- layer wrapping and red-region fitting (anim/CvMBodyWrap.cpp). The
  // transforms listed per vertex carry bone-frame points into the vertex's
  // mesh.
  // The ray from the foot point f through the rest position r meets the
  // triangle between half and 1.6 times the rest distance, at most x short
  // of r: true and the hit pushed x further along the ray.
  static bool RayHitsTriangle(const CvMWrapTriangle& t, const CvVec3& r, const CvVec3& f, double x, CvVec3* out);
  void WrapVerticesOntoTriangles(const CvArray<CvMVertex*>& vertices, const CvArray<CvMatrix>& transforms,
                                 const CvArray<CvMFace*>& faces, const CvArray<CvMWrapTriangle>& triangles,
                                 double x);
  // Vertices with a line of class a and none of class b go onto the faces
  // bordered by class-b lines of their first bone, x outside them.
  void WrapColourOntoColour(CvAnimScene* document, int a, int b, double x);
  void WrapBodyLayers(CvAnimScene* document);
  // The visible ungrouped red-line vertices of red bones, and their
  // bone-frame positions.
  void CollectRedOutlineVertices(CvAnimScene* document, CvArray<CvMVertex*>* vertices, CvArray<CvVec3>* points);
  // The corners of magenta faces bound first to a red bone (with their
  // meshes' transforms), the red bone's record, and the mesh holding most of
  // them with its own such vertices (`winners`).
  void CollectMagentaFaceVertices(CvAnimScene* document, CvArray<CvMVertex*>* vertices, CvMBoneRecord** record,
                                  CvArray<CvMatrix>* transforms, CvArray<CvMVertex*>* winners, CvMMeshObj** mesh);
  // Piecewise-linear stretch along the axis x through o carrying the
  // breakpoints src onto tgt (ascending, equal counts, at least two).
  static void RemapAlongAxis(const CvVec3& o, const CvVec3& x, const CvArray<double>& src,
                             const CvArray<double>& tgt, const CvArray<CvMVertex*>& vertices,
                             const CvArray<CvMatrix>& transforms);
  void FitRegionToFeatures(CvAnimScene* document, const CvMBoneRecord& record, const CvArray<CvMVertex*>& vertices,
                           const CvArray<CvMatrix>& transforms, const CvArray<CvVec3>& points);
  void FitRedRegion(CvAnimScene* document);

  // ---- texture coordinates above a green hem (anim/CvMBodyUV.cpp). M
  // carries band-mesh points into the bone frame.
  // Answers false (nothing changed) when the step is refused or finds no
  // hem; refusals (no red line, hem seeds in two meshes) set the template
  // error.
  bool MapTextureAboveHem(CvAnimScene* document, int unused = 0);
  void CollectHemBand(CvAnimScene* document, CvArray<CvMVertex*>* band, CvMMeshObj** mesh, CvMatrix* m);
  static void CollectVerticesBeyondBand(const CvArray<CvMVertex*>& band, CvMMeshObj* mesh, const CvMatrix& m,
                                        CvArray<CvMVertex*>* targets);
  // 0 left outer, 1 left inner, 2 right inner, 3 right outer.
  static int DiagonalRegion(double x, double y, double maxU, double minV, double maxV, double minU);
  static void BandExtent(const CvArray<CvMVertex*>& band, const CvMatrix& m, const CvVec3& o, const CvVec3& x,
                         double* maxU, double* minV, double* maxV, double* minU);
  static void AssignUVsFromBand(const CvArray<CvMVertex*>& band, const CvArray<CvMVertex*>& targets,
                                const CvMatrix& m, const CvVec3& o, const CvVec3& x, double maxU, double minV,
                                double maxV, double minU);
  // Red faces of the first mesh having any that face against (0, 0, -1)
  // (flag set) or (0, 0, 1) in the world, with that mesh's world transform.
  void FindRedFacesFacing(bool flag, CvAnimScene* document, CvArray<CvMFace*>* faces, CvMatrix* transform,
                          CvMMeshObj** mesh);
  static void FaceNearestBoxSide(const CvArray<CvMFace*>& faces, const CvMatrix& m, CvMFace** out);
  static void FaceUVBounds(const CvMFace* face, double* uMin, double* uMax, double* vMin, double* vMax);
  static void FacesBoundingBox(const CvArray<CvMFace*>& faces, const CvMatrix& m, CvBox* box);

  // ---- the final steps of the body wizard (anim/CvMBodyFinal.cpp). The
  // figure is seen from the front, along the bone frame's z, as on the
  // picture. Hair is the faces of red material, the body every other face;
  // the traced outline is the skin's face-less lines that the tracing steps
  // draw as outlines (cyan and yellow for the hair, the body colours for
  // the body). Each leaves the error state set on failure; a figure without
  // hair or without a traced outline is left as it is.
  // The silhouette vertices of the region (on lines between a face turned
  // to the front and one turned away) move across the view onto the traced
  // outline, along the line from their foot point on the bones; a ring of
  // neighbours follows, and the result becomes the rest shape.
  void FitHairOutline(CvAnimScene* document);
  void FitBodyOutline(CvAnimScene* document);
  void FitRegionOutline(CvAnimScene* document, bool hair);
  // Two passes of shrink-free smoothing over the fitted part of the skin
  // (the silhouette and two rings around it), keeping outlines (grouped,
  // face-less, border, coincident and mirrored vertices) where they are;
  // the result becomes the rest shape.
  void SmoothFittedSkin(CvAnimScene* document);
  // Every bound skin vertex, current and rest, moves across the view
  // direction by the factor about its foot point on the bones; the depth
  // along the view stays. A factor and its inverse give the shape back.
  void ScaleBodyProfilesAlong(const CvVec3& vd, double factor);
  // The hair faces turned to the viewer (view matrix: world to eye) are
  // mirrored behind the head through the plane across the view, with the
  // front's texture coordinates and bindings; faces already mirrored are
  // not built again.
  void BuildBackHair(CvAnimScene* document, const CvMatrix& viewMatrix);

  // ---- lists (null until Setup or Read)
  CvArray<CvMBoneRecord>* GetBones() const { return mBones; }
  CvArray<CvMSkinBinding>* GetBindings() const { return mBindings; }
  CvArray<CvVec3>* GetRestPositions() const { return mRest; }
  CvMPoseFix& GetFixes() { return mFixes; }
  double GetRedBoneStretch() const { return mRedStretch; }
  void SetRedInfluenceMode(uint8_t on) { mRedInfluence = on; }

  // ---- fields, in order
  int32_t mBindingMode = 1;
  uint8_t mBound = 0;
  uint8_t mBoundUndo = 0;
  CvArray<CvVec3>* mRest = nullptr;
  CvArray<CvVec3>* mRestUndo = nullptr;
  CvArray<CvMSkinBinding>* mBindings = nullptr;
  CvArray<CvMBoneRecord>* mBones = nullptr;
  // While an edit has rebuilt the skin lists whole (their counts changed
  // with the skin), the lists as the last undo point left them: undo and
  // redo exchange the lists themselves instead of their entries' halves.
  // Null outside such an edit.
  CvArray<CvVec3>* mReplacedRest = nullptr;
  CvArray<CvVec3>* mReplacedRestUndo = nullptr;
  CvArray<CvMSkinBinding>* mReplacedBindings = nullptr;
  int32_t mFeatureRow = 0;
  int32_t mFeatureCount[2] = {0, 0};
  int32_t mFeatureKind[2][kCvFeaturePoints] = {};
  // Picture position: horizontal in the high 16 bits, vertical in the low
  // 16 bits (signed values).
  uint32_t mFeaturePixel[2][kCvFeaturePoints] = {};
  // The feature number that holds kind k; -1 when the list has none.
  int32_t mFeatureOfKind[2][kCvFeaturePoints] = {};
  uint8_t mFeatureInput[2] = {0, 0};
  int32_t mFeatureCursor[2] = {0, 0};
  CvVec3 mFeaturePos[2][kCvFeaturePoints] = {};
  int32_t mFeatureCursorUndo[2] = {0, 0};
  // Offsets of the vertices of the four face parts (right eye, left eye,
  // nose, mouth) from their box centres; neither copied nor stored.
  CvArray<CvVec3> mFacePartShapes[4] = {CvArray<CvVec3>{16}, CvArray<CvVec3>{16}, CvArray<CvVec3>{16},
                                        CvArray<CvVec3>{16}};
  // The 21 named joints of a human skeleton (CvHumanJoint order).
  CvMVertex* mHumanJoints[21] = {};
  uint8_t mRedInfluence = 0;
  uint8_t mStretchRecording = 0;
  double mRedStretch = 1.0;
  CvMPose* mStoredPose = nullptr;
  CvMPoseFix mFixes;
  // The fix set as it stood at the last closed edit, exchanged by undo.
  CvMPoseFix mFixesUndo;
  // The skeleton's own body-shape ratios, held while a pose is applied, and
  // those kept across a morph change.
  CvArray<double> mShapeRatios{5};
  CvArray<double> mSavedShapeRatios{5};
  // Display values of the skin vertices (the influence of the selected
  // bones), in skin order.
  CvArray<double> mInfluenceValues{5};

 private:
  // The rest positions, their undo copies and the bindings, made anew for
  // `count` skin vertices (zero, cleared); false when out of memory.
  bool MakeSkinLists(int count);
  void FreeLists();
  // The bone record of the line with a common joint other than the bone's
  // own line at `joint`, through the line's wing there; null when the line is
  // alone there.
  CvMLine* OtherLineAt(CvMLine* line, CvMVertex* joint);
  void BuildSubSteps(CvMBoneRecord& r, int flag, bool start);
  // BuildSubSteps, answering whether any sub-step of that end now differs
  // from what it was.
  bool RebuildSubSteps(CvMBoneRecord& r, int flag, bool start);
};

// Colour classes of lines: a byte counts as on above half (x 0.0039).
// 1 red, 3 blue, 4 magenta, 6 cyan, 7 green, 8 yellow; others never match.
bool IsLineOfColour(const CvMLine* line, int colourClass);
// Not hidden and in a vertex group.
bool IsGroupedLine(const CvMLine* line);
bool FirstGroupedLineAt(const CvMVertex* vertex);
bool HasLineOfColour(const CvMVertex* vertex, int colourClass);

// The first bone object in an object subtree (groups searched in order,
// depth first); null when none.
CvMBoneObj* FindBoneObject(CvMObject* object);

// Installs the bone object's record class (object kind 6), the check of
// bone objects after a group is read, and the scene's bone hooks. Called at
// start-up; later calls change nothing.
void CvMBoneObjInstall();

// Reads a pose record into the pose; answers 0. Damaged content throws
// CvFileError.
int ReadPoseFromStream(CvQFile& stream, CvMPose* pose);
