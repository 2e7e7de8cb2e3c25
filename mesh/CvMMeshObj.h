// CvMMeshObj: the polygon mesh of a scene (object kind 4).
//
// The mesh owns five current element lists (vertices, lines, faces,
// materials, vertex groups) and five undo lists of the same kinds. Every
// element it makes names the undo list of its kind as its owner: that is
// where copy-on-write backups and deleted elements go (SaveUndoCopy, Delete).
//
// The winged edge, as every walk in the system reads it:
//
//            mPrevAtV0 \        / mNextAtV1
//                       \      /
//                  mV0 *--------* mV1      mFaceA runs mV0 -> mV1 (left),
//                       /  L   \           mFaceB runs mV1 -> mV0 (right),
//            mNextAtV0 /        \ mPrevAtV1
//
// Around a vertex the next line turns counter-clockwise seen from the side
// the face normals point to; a face's normal is (c1 - c0) x (c2 - c0).
//
// Undo (CvMMeshObjUndo.cpp). An edit is bracketed: BeginEdit before the
// first change of a command, SaveUndoCopy on every element before it is
// touched, Delete to remove; the scene commits every mesh at the start of
// the next command (EndEdit) and undoes and redoes with the same exchange
// (ExchangeUndo). With more than one undo level each commit moves the undo
// lists into a ring of eleven steps and all meshes of a scene step together
// (mesh/CvMMeshUndoTypes.h says why a step costs what changed, not what the
// mesh holds).
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "core/CvArray.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMObject.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObjHelpers.h"
#include "mesh/CvMMeshObjTypes.h"
#include "mesh/CvMMeshPublicOps.h"
#include "mesh/CvMMeshUndoTypes.h"

class CvMMetaSurf;
class CvMMorphBase;
class CvMMorphBaseList;
class CvMMorph;
class CvQFile;
class CvMPickCache;
struct CvMMeshDrawCache;
class CvPatchEval;
class CvRegion;
class CvMMeshObj;
class CvMPairGraph;

class CvMMeshObj : public CvMObject, public CvMMeshPublicOps {
 public:
  // On an allocation failure the error state is (2, 1) and construction
  // stops; the caller deletes the half-made mesh (the destructor copes).
  CvMMeshObj();
  ~CvMMeshObj() override;

  // ---- object operations
  void CopyTo(CvMObject* target) override;
  CvMObject* Clone() override;
  void FreezeScale() override;
  void AssignSaveNumbers(int& counter) override;
  void SetSaveNumber(int n) override;
  void SetPivot(const CvVec3& point) override;
  bool IsSymmetric() override { return GetSymmetric() != 0; }
  bool FlipForSceneMirror() override;
  void ResetAxes() override;

  // ---- element factories (CvMMeshObjElements.cpp; null on failure, error state set)
  CvMVertex* NewVertex();
  CvMVertex* NewVertexAt(const CvVec3& position);
  CvMVertex* NewLinkedVertex(CvMVertex* vertex);
  CvMLine* NewLine();
  CvMLine* NewLineWithEnds(CvMVertex* start, CvMVertex* end, CvMLine* nextAtStart, CvMLine* prevAtStart,
                           CvMLine* prevAtEnd, CvMLine* nextAtEnd);
  CvMLine* NewLineInFace(CvMVertex* start, CvMVertex* end, CvMLine* nextAtStart, CvMLine* prevAtStart,
                         CvMLine* prevAtEnd, CvMLine* nextAtEnd, CvMFace* face);
  CvMLine* SplitLineAt(CvMVertex* vertex, CvMLine* line);
  CvMFace* NewFace();
  CvMFace* NewFaceFromVertices(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2, CvMShader* shader);
  CvMFace* NewFaceFromLines(CvMLine* l0, CvMLine* l1, CvMLine* l2, CvMShader* shader);
  CvMShader* NewShader();
  CvMGroup* NewGroup();
  void AddFace(CvMFace* face);
  // Whether NewFaceFromVertices can build a face over the three vertices.
  static bool CanMakeFace(CvMVertex* q0, CvMVertex* q1, CvMVertex* q2) { return CvMFace::CanMakeFace(q0, q1, q2); }

  // ---- transforms moved into or out of the geometry
  void FreezeTransform();

  void CollectFaces(CvArray<CvMFace*>& out);
  void CountElements(int* outVertices, int* outLines, int* outFaces, int* outLineRefs);

  // ---- edit bracket, exchange and ring (CvMMeshObjUndo.cpp)
  void BeginEdit();
  int GetUndoCapacity() const { return mUndoRing.mCapacity; }
  // The capacity of the undo ring, 1 (the start) to 11: the document that
  // commits the mesh gives it its own undo depth, so that the rings of its
  // meshes step together. A new capacity starts the ring empty; with no
  // room for it the ring stays as it was and out of memory is set.
  void SetUndoDepth(int depth);
  // The style this mesh's new lines take (null: the default): its document
  // gives it the program's current one, and a mesh made from another takes
  // that one's.
  void SetNewLineStyle(const CvMLineStyle* style) {
    if (mUndoLines != nullptr) mUndoLines->mNewLineStyle = style != nullptr ? style : &kCvDefaultLineStyle;
  }
  const CvMLineStyle* NewLineStyle() const {
    return mUndoLines != nullptr ? mUndoLines->mNewLineStyle : &kCvDefaultLineStyle;
  }
  void ResetUndoRing();
  void ClearUndoLists();
  void RecordStepStates(int i);
  void MoveUndoListsToStep(int i);
  void StoreStepCaches(int i);
  void PushUndoStep();
  void FreeUndoStep(int i);
  void DropUndoSteps(int mode);
  bool CanStep(int direction) const;
  void RestoreStepStates(int i);
  void MoveStepToUndoLists(int i);
  void RestoreStepCaches(int i);
  void LoadUndoStep(int i);
  void StepUndoRing(bool redo);
  uint8_t IsExchanged() const { return mExchanged; }
  void SetExchanged(uint8_t e) { mExchanged = e; }
  virtual void EndEdit(bool keep);
  void ExchangeGroups(CvMGroupList* current, CvMGroupList* undo);
  void ExchangeShaders(CvMShaderList* current, CvMShaderList* undo);
  void ExchangeVertices(CvMVertexList* current, CvMVertexList* undo);
  void ExchangeLines(CvMLineList* current, CvMLineList* undo);
  void ExchangeFaces(CvMFaceList* current, CvMFaceList* undo);
  void RelinkFaceLineRefs();
  virtual void ExchangeUndo(bool redo);
  // Drops the running edit after a failed command: exchanges it back and
  // discards it, leaving the mesh as it was at the last commit.
  void RevertEdit();
  // The whole current lists are walked at the next commit instead of their
  // touched prefixes: for code that reorders or fills lists in bulk (the
  // mesh copy does this for its target).
  void MarkStatesScattered() {
    mExchange.mStatesScattered = true;
    mExchange.mLinksWhole = false;
    ++mGeometryTick;
    InvalidatePickCache();
  }
  // The compact pick layout (mesh/CvMPickCache.cpp): made on the first pick
  // of a mesh of at least CvMPickCache's minimum size, null otherwise; the
  // undo operations keep it in step. Code that writes screen positions by
  // hand, outside ProjectToScreen, drops it.
  CvMPickCache* PickCache();
  void InvalidatePickCache();
  void DeletePickCache();
  // Around a commit: the layout takes in the running edit first and keeps
  // itself over the emptied undo lists afterwards.
  void PickCacheCommit(bool after);
  // Test seam: when set, the ring's state tables are allocated through it.
  static inline void* (*sStepTableAllocHook)(size_t bytes) = nullptr;

  // ---- services of the modelling operations (CvMMeshObjServices.cpp; SplitVertexFans: CvMMeshObjTopology.cpp)
  void ConnectedPart(CvMVertex* vertex, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                     CvArray<CvMFace*>* faces);
  void DestroySurface();
  void FlagSelectedVertices(bool set);
  void SelectFlaggedVertices();
  // Clears every vertex's "already moved" mark while the left-right follow
  // mode (`followOn`) is on; without it does nothing. MoveMirrorVertex is
  // called only while the mode is on.
  void ClearMirrorFollowMarks(bool followOn);
  // A vertex off the centre plane about to move to `position` takes along
  // every vertex at its mirror place that has not moved in this drag yet
  // (rings whole, each backed up and marked).
  void MoveMirrorVertex(CvMVertex* vertex, const CvVec3& position);
  void MoveMirrorVertexBy(CvMVertex* vertex, const CvVec3& base, const CvVec3& offset);
  void ClearUVMarks();
  void MoveLineEnd(CvMVertex* from, CvMLine* line, CvMVertex* to);
  void SplitVertexFans(CvMVertex* vertex, CvArray<CvMVertex*>* made);
  // A live member of the vertex's ring afterwards, or null after an error.
  CvMVertex* TidyRingAfterCollapse(CvMVertex* vertex);
  // Reconciles the linked twins of every line around the vertex's ring:
  // face-less twins beside others go, two boundary twins are welded into
  // one line (a region is turned over first when their sides disagree).
  void RefreshRingLines(CvMVertex* vertex);
  // Adds to the selection the lines whose display width w satisfies
  // trunc(low) <= w <= trunc(high) (high taken as low when low > high).
  void SelectLinesByWidthRange(double low, double high);
  void FlipAllFaces();
  // Rotation and x offset of the object transform become 0; the vertices
  // take them, so the shape stays where it is in the world.
  void NormalizeTransform();
  void JoinTrianglePairToQuad(CvMFace* face);
  void RepairAfterRead(bool joinTexturedPairs);
  void RateReductionVertices(CvArray<CvMLine*>& lines);

  // ---- topology primitives (mesh/CvMMeshObjTopology.cpp; the two bridges that weld: CvMMeshObjCollapse.cpp)
  // Each runs inside an edit and reports failure through the error state;
  // edits stop at the first error and leave the roll-back to the command.
  void BridgeAndWeldLines(CvMLine* p, CvMLine* q, int mode);
  void BridgeLines(CvMLine* p, CvMLine* q, CvMLine** outSide1, CvMLine** outSide2, CvMLine** outDiagonal);
  void BridgeLinesUnhidden(CvMLine* p, CvMLine* q);
  void SplitVertexBetweenLines(CvMVertex* v, CvMLine* p, CvMLine* q, CvMVertex** outVertex, CvMLine** outLine);
  int BackupVertexFaceRing(CvMVertex* v);
  int BackupVertexRing(CvMVertex* v);
  int BackupLineNeighbourhood(CvMLine* line);
  int BackupTwinLinesNeighbourhood(CvMLine* line);
  int BackupLineEnds(CvMLine* line);
  int BackupVertexNeighbourhood(CvMVertex* v);
  int BackupFaceAndEdges(CvMFace* face);
  void SplitLine(CvMLine* line, const CvVec3& point, CvMVertex** outVertex = nullptr, CvMLine** outLine = nullptr);
  void SplitLineWithTwins(CvMLine* line, const CvVec3& point, CvMVertex** outVertex = nullptr);
  void FlipLine(CvMLine* line);
  bool IsValidPolygonLoop(int count, CvMVertex* const* vertices);
  void MakePolygonWithUV(int count, CvMVertex* const* vertices, const double* us, const double* vs,
                         CvMShader* material);
  void MakePolygon(int count, CvMVertex* const* vertices, CvMShader* material, bool withUV);
  void DeleteFace(CvMFace* face);

  // ======== degenerate clean-up and consistency checks (mesh/CvMMeshObjCleanup.cpp) ========
  // Working sets are chosen by mark: a mark below 0 means every element.
  // None of these takes backups of its own except the sliver repair and
  // RemoveDegenerates while a cut runs; callers back up first or work on
  // elements of the running edit.
  bool IsFlatFan(CvMVertex* v, CvMLine* a, CvMLine* b);
  bool FindDissolvableLine(CvMVertex* v, int64_t mark, CvMLine** outLine);
  bool DissolveVertexAlong(CvMVertex* v, CvMLine* line);
  bool DissolveFlatVertices(int* count, int64_t mark, bool useCutTest);
  bool FindDissolvableCutLine(CvMVertex* v, int64_t mark, CvMLine** outLine);
  void RestoreQuadDiagonals();
  CvMLine* CollinearLineAtVertex(CvMVertex* v, CvMLine* line);
  bool MarkSetAndInnerLines(const CvArray<CvMVertex*>& vertices);
  // Mode 0 compares with the mesh tolerance, any other mode compares twice
  // the area over the squared sum of two sides with `limit`.
  bool IsSliverFace(const CvMVertex* c0, const CvMVertex* c1, const CvMVertex* c2, int mode, double limit) const;
  bool IsSliverFaceOf(CvMFace* face);
  // outFaces (optional) takes up to four faces. The repair backs up what
  // it changes, so callers outside a cut can undo it.
  bool SplitSliverFace(CvMFace* face, CvMFace** outFaces);
  void TryFlipLine(CvMLine* line);
  bool IsShortLine(CvMLine* line);
  bool RemoveDegenerates(int* count, int64_t mark);
  int RemoveDegeneratesRepeatedly();
  void CleanupTouchedFaces();
  int RemoveIsolatedVertices();
  bool IsClosed();
  // Without a report a broken rule ends the program; with one the check
  // answers false, the report names the rule and the error state is set.
  bool CheckLineSideChain(CvMVertex* v, CvMCheckReport* report = nullptr);
  // With `twins`, a check that holds also lists the lines that may have a twin.
  bool CheckConsistency(int level, CvMCheckReport* report = nullptr, CvMTwinLines* twins = nullptr);
  // Whether the last whole check at level 1 found the links whole and no
  // commit or exchange since changed what the check reads (see
  // CvMMeshObjUndo.cpp). An undo that changed nothing of it need not check
  // the mesh again.
  bool LinksKnownWhole();
  // Whether this mesh's latest ExchangeUndo changed none of the links the
  // check reads: no element made, deleted, returned or taken out, and no
  // backed-up pair whose links differ. Its links are then the ones it had
  // before the exchange, as whole as they were. Asked right after the
  // exchange; the next exchange, a commit or a roll-back answers anew.
  bool ExchangeKeptLinks() const { return mExchange.mKeptLinks; }
  // How many whole checks at level 1 ran on this mesh.
  int64_t CountWholeChecks() const { return mExchange.mWholeChecks; }
  void LinkOpenLinesAtVertex(const CvArray<CvMLine*>& lines, CvMVertex* v);
  void MergeBoundaryLinePairsNew();
  // `twins`: a check's, the mesh unchanged since (the lines are then not searched).
  void MergeBoundaryLinePairsAll(const CvMTwinLines* twins = nullptr);
  void MergeBoundaryLinePairs(bool onlyNew, const CvMTwinLines* twins = nullptr);
  bool SetSharpByAngle(double angle);

  // ======== loop triangulation, face filling and face sides (mesh/CvMMeshObjCutFaces.cpp) ========
  void RetriangulateCutFace(CvMFace* face, int kind);
  void DeleteFacesOnSide(int side);
  void BeginTouchedFaces();
  void EndTouchedFaces();
  void ResetTouchedState();
  void UpdateCutPointsOfFace(CvMFace* face, bool reset);
  void CopyCutLineAttributes(CvMFaceLineRefList* list);
  void CopyCutVertexAttributes(CvMFace* face);
  // The face beyond a side of a cut face that the side's closing boundary
  // line stands for, where no cut point lies on the side: at most one line
  // per side, kept from BuildCutBoundary to ClassifyCutLoop of one face.
  struct CutFillLinks {
    CvMLine* mLine[3] = {};
    CvMFace* mFace[3] = {};
    int mCount = 0;
    CvMFace* FaceOf(const CvMLine* l) const {
      for (int i = 0; i < mCount; ++i) {
        if (mLine[i] == l) return mFace[i];
      }
      return nullptr;
    }
  };
  // The loop on each side of the lines of one cut face while it is split
  // up (-1 none): at most kCvMMaxCutLoops loops, numbered from
  // BuildCutBoundary to the last FillLoop of the face.
  class CutLoopIndex {
   public:
    int Of(const CvMLine* l, bool sideA) const {
      const auto it = mIndex.find(l);
      return it == mIndex.end() ? -1 : it->second[sideA ? 0 : 1];
    }
    // The slot of one side, -1 when new; null (and out of memory) when it
    // cannot be made.
    int16_t* Slot(const CvMLine* l, bool sideA);

   private:
    std::unordered_map<const CvMLine*, std::array<int16_t, 2>> mIndex;
  };
  void BuildCutBoundary(CvMFace* face, CutFillLinks* fills, CutLoopIndex* index);
  // `fills`: what BuildCutBoundary left for the face (null: none).
  void ClassifyCutLoop(CvMLine* line, CvArray<CvMLine*>& loops, CvArray<int>& bits, int kind, CutLoopIndex* index,
                       const CutFillLinks* fills = nullptr);
  void BridgeInnerLoops(CvMFace* face);
  bool IntersectCutLines(CvMFace* face, bool testOnly, CvArray<CvMVertex*>* collect);
  // uvs: the old face's six corner texture coordinates, or null.
  void InterpolateCornerUVs(const CvVec3 positions[3], const double* uvs, CvMFace* face);
  void TriangulateLoop(const CvVec3 positions[3], const double* uvs, CvArray<CvMVertex*>& loop,
                       CvArray<int>& reflex, int side, int kind, CvMShader* material, CvMGroup* group);
  void CollectLoop(CvMLine* line, int index, const CutLoopIndex& loops, CvArray<CvMVertex*>& vertices,
                   CvArray<int>& reflex);
  void FillLoop(const CvVec3 positions[3], const double* uvs, CvMLine* line, int index, const CutLoopIndex& loops,
                int side, int kind, CvMShader* material, CvMGroup* group);
  static void SolveTriangleCoords(const double u[3], const double v[3], double pu, double pv, double* outS,
                                  double* outT);
  static bool IsReflexCorner(int i, const CvArray<CvMVertex*>& loop);
  void SetFaceSide(CvMFace* face, int allowed, int bits);
  void CollectMarkedLines(CvArray<CvMLine*>& out);
  void ClearLineMark8();
  // ======== booleans and mirror halves (mesh/CvMMeshObjBoolean.cpp, mesh/CvMMeshObjMirrorHalf.cpp) ========
  // Deletes the lines drawn inside faces by an unfinished intersection
  // attempt, their attached working vertices and every vertex left without
  // lines; the mesh is back to its own faces and lines afterwards.
  void RemoveLooseCutElements();
  // Begins the edit and backs up every face carrying drawn lines with its
  // lines, before the faces are re-triangulated.
  void TakeCutFaces();
  void StampConnectedPart(CvMVertex* vertex, int64_t mark);
  // Marker material: the mirrored faces carry it and the centre vertices
  // become temporary (0x20) so the half can be removed again; null: the
  // mirror is permanent. Begins its own edit.
  void BuildMirrorHalf(CvMShader* marker);
  // Removes the faces carrying the marker and brings the temporary centre
  // vertices back onto the centre plane (the caller's edit).
  void DeleteMirrorHalf(CvMShader* marker);
  void CollectGroupFamily(CvMGroup* group, CvArray<CvMGroup*>* out);

  // ---- manga pairing by hand (mesh/CvMMeshObjPairSpread.cpp)
  // After v and w (w in `partnerMesh`) were made partners: walks outward
  // from the pair, pairing the single unpaired neighbour of each side while
  // both sides match in line count. Answers the error state.
  int PropagatePairing(CvMVertex* v, CvMMeshObj* partnerMesh, CvMVertex* w);

  // ---- manga mirror pairing (mesh/CvMMeshObjMangaPairs.cpp)
  // Copy links after a clone: each copy's link points back at its source.
  void LinkCopiesBack();
  // Each partner link becomes the partner's copy where it has one.
  void RemapPartnersToCopies();
  // 1 when every vertex has a partner, else 0.
  int AllVerticesPaired();
  // The mean direction from partner to partner (x made non-negative) and
  // its reliability: 0 no pair, 1 fewer than 8 paired vertices, 2 more.
  void PairDirection(CvVec3* outDirection, int* outQuality);
  // 3D positions of every pair from the drawing, seen along `direction`
  // (x, y used) turned by the shared manga width and side.
  void RebuildFromPairs(const CvVec3& direction);
  void RebuildFromPairsAuto();
  // The mirror of a point on a line: the line joining the ends' partners,
  // the point there and its parameter; `outLine` null when there is none.
  void PartnerPointOnLine(CvMLine* line, const CvVec3& point, CvMLine** outLine, CvVec3* outPoint, double* outT);
  // True when a given element (each may be null) belongs to this mesh.
  bool HasCurrentEditStamp(const CvMFace* face, const CvMLine* line, const CvMVertex* vertex) const;
  // Every partner link becomes none; with `both` the partner's link too.
  void ClearPartners(bool both);
  // Leaves manga mode: centre vertices marked, lines joining partners split,
  // the x >= 0 half deleted and the mesh made symmetric.
  void MangaToSymmetric();
  // The automatic pairing of the unpaired vertices. A search that spends
  // its step budget (0: the standard one) refuses with error (2, too
  // complex) and pairs nothing.
  void RunPairingSearch(int64_t stepBudget = 0);
  void ApplyPairingResult(CvMPairGraph& graph);
  void BuildPairingGraph(CvMPairGraph& out);

  // ---- line collapse (mesh/CvMMeshObjCollapse.cpp)
  bool CollapseLine(CvMLine* line, CvMVertex* moving, CvMVertex** outSurvivor = nullptr,
                    CvMLine** outMerged1 = nullptr, CvMLine** outMerged2 = nullptr);
  bool CanCollapseLineTwins(CvMLine* line);
  bool CanCollapseLine(CvMLine* line);
  bool CollapseLineOnce(CvMLine* line, CvMVertex* moving, CvMVertex** outSurvivor, CvMLine** outMerged1,
                        CvMLine** outMerged2);
  void CollapseWireLine(CvMLine* line, CvMVertex* moving, CvMVertex** outOther);
  bool CollectSharedCornerUVs(CvMVertex* a, CvMVertex* b, CvArray<CvMShader*>& materials, CvArray<double>& us,
                              CvArray<double>& vs);
  void ApplyCornerUVs(CvMVertex* v, const CvArray<CvMShader*>& materials, const CvArray<double>& us,
                      const CvArray<double>& vs);
  bool CollapseFacedLine(CvMLine* line, CvMVertex* moving, CvMVertex** outSurvivor, CvMLine** outMerged1,
                         CvMLine** outMerged2);
  int CollapseShortestLineAt(CvMVertex* v);
  void MergeVertexPair(CvMVertex* a, CvMVertex* b);

  // ---- connectivity, quads and element groups (mesh/CvMMeshObjConnect.cpp)
  CvMLine* ConnectByFlip(CvMVertex* a, CvMVertex* b);
  bool CanJoinToQuad(CvMLine* line);
  bool JoinToQuad(CvMLine* line);
  CvMFace* QuadPartner(CvMFace* face);
  void CollectGroupTree(CvMGroup* g, CvArray<CvMGroup*>* out);
  void SetGroupTreeValue(CvMGroup* g, int value);
  void SetAllGroupsValue(int value);
  CvMGroup* NestGroups(CvMGroup* parent, const CvArray<CvMGroup*>& groups);
  CvMGroup* MakeGroupFromLines(const CvArray<CvMVertex*>* vertices, const CvArray<CvMLine*>* lines);
  void Ungroup(CvMGroup* g);
  void ClearGroupFromElements(CvMGroup* g);
  void GroupSelection();
  void UngroupSelection(uint8_t* outChanged);
  void DeleteOrphanGroups();
  int CollectGroupTreeElements(CvMGroup* g, CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines,
                               CvArray<CvMVertex*>* vertices);
  void MarkPieceFromPoint(CvMVertex* v, int64_t mark);
  void MarkPieceFromLineEnd(CvMVertex* v, CvMLine* line, int64_t mark);
  void MarkPieceAlongCurve(CvMVertex* v, CvMLine* line, int64_t mark);
  void BackupFacesWithDrawnLines();
  void DeleteDrawnLines();
  CvVec3 RegionCentre(CvVec3* out);

  // ======== selection sets (mesh/CvMMeshObjSelection.cpp) ========
  // Vertices and lines carry their selection in flag 0x80; a face counts as
  // selected when its lines do. Array arguments may be null (none given,
  // or not wanted); output arrays are only appended to. Appends that fail
  // leave (2, 1) and stop the operation.
  void UpdateSelectionCache();
  void InvalidateSelectionCache();
  bool HasSelectedVertices();
  bool HasSelectedFaces();
  bool HasSelectedLines();
  // After a command deleted elements of the selection, given the whole
  // selection as CollectSelected(0) answered it before the deletion: the
  // answers from what is left of it (a deletion selects nothing, and an
  // element outside the arrays was not selected). Walks the arrays only.
  void AnswerSelectionAfterDeleting(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                    const CvArray<CvMVertex*>* vertices);
  // After a fill made the faces (some since deleted): the diagonal rule on
  // their lines, whose outlines may be selected lines the fill closed, and
  // the answers; `deletedSelected` when the fill deleted a selected line.
  void SettleSelectionOfMadeFaces(const CvArray<CvMFace*>& faces, bool deletedSelected);
  void DeselectAll();
  void SyncQuadDiagonalSelection();
  void SelectLineEnds();
  // After an undo or redo: the diagonal rule and then the line-end rule on
  // what the exchanges since the last commit put back or swapped (the
  // vertices and lines listed, and the lines next to the listed ones around
  // their ends, whose diagonal rule reads them). Every other element stands
  // as the step left it, where the rules held. The caches the exchange
  // restored stand unless the rules changed a flag. Too many elements for
  // the list: one walk of all lines, and the caches worked out anew.
  void SyncSelectionAfterExchange();
  void SelectLinkedVertices();
  void SelectOnly(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                  const CvArray<CvMVertex*>* vertices);
  void SelectElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                      const CvArray<CvMVertex*>* vertices);
  void DeselectElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                        const CvArray<CvMVertex*>* vertices);
  void ToggleSelection(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                       const CvArray<CvMVertex*>* vertices);
  void InvertVertexLineSelection();
  // Runs `change(this, arg)`, which changes selection bits only, as part
  // of the running edit (opened here): each vertex and line whose bit it
  // changed is backed up as it was, so that undo gives the previous
  // selection back and redo the new one.
  void ChangeSelectionInEdit(void (*change)(CvMMeshObj*, int), int arg);
  void SelectTouchedFaces();
  void FloodFaceRegion(CvMFace* face, int64_t oldMark, int64_t newMark, CvArray<CvMFace*>* out);
  void CollectFacesAndNeighbours(const CvArray<CvMFace*>* faces, CvArray<CvMFace*>* out);
  // Mode 1 answers the selection grown by one ring; any other mode the
  // plain selection.
  void CollectSelected(int mode, CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines, CvArray<CvMVertex*>* vertices);
  void CollectSelectedVertexRings(CvArray<CvMVertex*>* out);
  void CollectFacesOfLines(const CvArray<CvMLine*>* lines, CvArray<CvMFace*>* out);
  void CollectAroundRing(int64_t mark, CvMVertex* vertex, CvArray<CvMLine*>* outLines,
                         CvArray<CvMVertex*>* outVertices);
  void ExpandByOneRing(const CvArray<CvMLine*>* lines, const CvArray<CvMVertex*>* vertices,
                       CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices);
  void BackupElementsDeep(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                          const CvArray<CvMVertex*>* vertices);
  void BackupSelectionForEdit();
  void BackupElementsForEdit(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                             const CvArray<CvMVertex*>* vertices);
  void CollectAllElements(CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines, CvArray<CvMVertex*>* vertices);
  void BackupAllForEdit();

  // ======== selection queries and growth (mesh/CvMMeshObjSelectQueries.cpp) ========
  // Growth marks: A is the grown set, B the vertices later steps must leave
  // out. Line flag 0x100 is the spread's visit flag while a soft selection
  // runs; ClearLineVisited ends it.
  bool SegmentCrossesFaceLines(CvMFace* face, const CvVec3& p, const CvVec3& q, CvMVertex* excluded);
  void ClearLineFlag4();
  void ClearLineVisited();
  void SpreadAlongFlaggedLines(int depth, int64_t mark, CvMVertex* vertex);
  void SpreadFromVertices(int depth, const CvArray<CvMVertex*>* vertices);
  void CollectElementRings(CvMVertex* vertex, CvMLine* line, CvMFace* face, CvArray<CvMLine*>* outLines,
                           CvArray<CvMVertex*>* outVertices);
  void GrowRingStep(CvMVertex* vertex, int64_t markA, int64_t markB, CvArray<CvMVertex*>* out);
  void GrowRingStepBySector(CvMVertex* vertex, int64_t markA, int64_t markB, CvArray<CvMVertex*>* out);
  void GrowVertexSet(int rings, CvArray<CvMVertex*>* vertices, int* outIndex, const CvArray<CvMLine*>* seedLines,
                     const CvArray<CvMVertex*>* seedVertices);
  void CollectSelectionBorder(const CvArray<CvMVertex*>* vertices, const CvArray<CvMLine*>* lines,
                              CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices, bool wholeIfNoBorder);
  void SplitGrownSet(const CvArray<CvMVertex*>* grown, int outerStart, const CvArray<CvMVertex*>* seedVertices,
                     const CvArray<CvMLine*>* seedLines, CvArray<CvMVertex*>* outEnclosed,
                     CvArray<CvMVertex*>* outIsolated, CvArray<CvMLine*>* outLines);
  virtual void CollectInnerLines(const CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* out);
  void SelectDuplicateLines();
  void SelectBoundaryLines();
  void SelectLooseLines();
  void SelectSharpElements();
  void SelectSharpByAngle(double cosineLimit);
  void SelectPartialSharpness();

  // ---- morph libraries (the mesh's side, anim/CvMMeshObjMorph.cpp)
  // Entries whose vertex is gone or removed are passed over everywhere, and
  // so are entries whose index lies outside the target's displacements.
  void AddMorphBase(CvMMorphBase* base);
  // The marked faces that use `material`, each with its quad partner (both
  // or neither).
  void CollectMarkedFacesWithMaterial(CvMShader* material, CvArray<CvMFace*>* out);
  // Gives the library's region the material (a copy made in this mesh).
  void ApplyMorphMaterial(const char* library, const CvMShader* material);
  // The material of most marked faces (first in list order on a tie), null
  // when no face is marked; *count the number of different materials met.
  CvMShader* MostUsedMarkedMaterial(int* count);
  CvMMorphBase* CreateMorphBase();
  // A base of the selected vertices, numbered from *counter on. With a
  // material request the region's most used material is kept (and given
  // out); a region with several materials sets the request to minus their
  // number.
  void BuildMorphBase(const char* library, int* counter, int* materialRequest, CvMShader** outMaterial);
  void DeleteMorphBase(const char* library);
  CvMMorphBase* FindMorphBase(const char* library) const;
  // -2 without such a base.
  int GetMorphBaseOrder(const char* library) const;
  void SetMorphBaseOrder(const char* library, int order);
  // The region's current shape into the target; 1 when the region's
  // texture differs in size from the base's.
  int StoreShapeAsMorph(CvMMorph* target, int meshIndex);
  void ApplyMorph(CvMMorph* target, double rate, int accumulate);
  void ResetToMorphBase(const char* library);
  // Adds the base's vertices, their linked copies and the lines between
  // them to the selection.
  void MarkMorphBaseVertices(const char* library);
  // Deletes from `other` each base whose name this mesh also has.
  void RemoveMorphBasesOf(CvMMeshObj* other);
  void TransformMorphBases(const CvMatrix& m);
  void CollectMorphBaseNames(CvArray<const char*>* out) const;
  void DetachMorphVertices(CvMVertexList* list);
  void RenameMorphBase(const char* oldName, const char* newName);
  void SaveMorphTransforms();
  void SwapMorphTransforms();
  // The morph-base block: size query (sizeOut) or the block itself, `size`
  // being the answer of the query. The reader answers the block size it
  // read; damaged blocks throw CvFileError.
  void WriteMorphBases(CvQFile* file, int* sizeOut, int size);
  int ReadMorphBases(CvQFile& file, int64_t room);
  void ShiftMorphTexture(const char* library, double du, double dv, int accumulate);
  bool HasMorphBases() const;
  // The first base whose name names the same library (CompareMorphLibraryNames).
  CvMMorphBase* FindMorphBaseByLibrary(const char* name) const;
  // The face library's base when the face lies in its region, else null.
  CvMMorphBase* FindFaceMorphBase(CvMFace* face);

  // ---- manga tones and outlines (mesh/CvMMeshObjMangaTones.cpp, CvMMeshObjMangaOutlines.cpp)
  // The tone thresholds and band factors of the next tone pass.
  void SetMangaToneLevels(CvObjectView* view);
  // Every ink stroke and joint of the mesh. Out of memory: error (2, 1).
  void DrawMangaOutlines(CvObjectView* view, const CvDrawContext& context);

  // ======== element picking (mesh/CvMMeshObjPick.cpp) ========
  // Screen points are view pixels (x right, y down); rays are two points in
  // the coordinates the operation names; t is the ray parameter.
  // Without the box-only flag: every vertex's screen position through the
  // object transform and then `screen`.
  void ProjectToScreen(const CvMatrix& screen, bool boxOnly) override;
  CvMObject* HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0, const CvVec3& p1,
                         double* outDepth, int allInside) override;
  CvMObject* HitTestPoint(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                          bool wireframe) override;
  CvMObject* PickInObject(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                          CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) override;
  void CollectInRegion(const CvRegion* region, CvMObject* onlyObject, CvArray<CvMRegionHits*>* out) override;
  void CollectIfMappingMode(int mode, CvArray<CvMObject*>& list) override;
  // The shadow plane: fitted around the object's box (answers the plane
  // intersection's code), and the faces painted into the shadow picture.
  void FitPlaneFrameToBounds(CvMObject* scene) override { FitPlaneFrameToBoundsCode(scene); }
  int FitPlaneFrameToBoundsCode(CvMObject* scene);
  void DrawProjectedFaces(CvMObject* scene, CvImage* image, int colour) override;
  bool IsPickedElementSelected(CvMVertex* vertex, CvMLine* line, CvMFace* face) const;
  // Object-space ray.
  CvMObject* PickElement(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                         CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace);
  bool AllVerticesInRect(const CvVec3& minCorner, const CvVec3& maxCorner) const;
  bool RectOverlapsProjection(const CvVec3& minCorner, const CvVec3& maxCorner) const;
  bool PointNearProjection(double x, double y) const;
  bool FaceRectCrossingDepth(const CvVec3& minCorner, const CvVec3& maxCorner, CvMFace* face,
                             const CvVec3 projected[3], const CvVec3& p0, const CvVec3& p1, double* inOutT);
  bool PickPointOnFace(const CvVec3& minCorner, const CvVec3& maxCorner, CvMVertex* const corners[3],
                       const CvVec3 projected[3], const CvVec3& p0, const CvVec3& p1, double* outT);
  void RayFaceDepth(CvMFace* face, const CvVec3& p0, const CvVec3& p1, double* inOutT);
  CvMFace* PickFaceInRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0, const CvVec3& p1,
                          double* outT, const CvArray<CvMFace*>* faces);
  CvMVertex* NearestVertexInRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0,
                                 const CvVec3& p1, double* outT);
  CvMFace* PickFace(double x, double y, const CvVec3& p0, const CvVec3& p1, double* outT,
                    const CvArray<CvMFace*>* faces);
  CvMLine* PickLine(double x, double y, const CvVec3& p0, const CvVec3& p1, CvMFace* preferred, double* outT,
                    bool* outOnFace, const CvArray<CvMLine*>* lines, bool anyLine);
  CvMVertex* PickVertex(double x, double y, const CvVec3& p0, const CvVec3& p1, CvMFace* preferredFace,
                        CvMLine* preferredLine, double* outT, bool* outPreferred,
                        const CvArray<CvMVertex*>* vertices);
  void CollectLinesInRegion(const CvRegion& region, const CvArray<CvMVertex*>& vertices, CvArray<CvMLine*>& out);
  void CollectVerticesInRegion(const CvRegion& region, CvArray<CvMVertex*>& out);
  void FloodMarkConnected(CvMVertex* start, int64_t oldMark, int64_t newMark, CvMRegionHits* record);
  void NarrowRegionToConnected(const CvVec3& point, CvMRegionHits* record, CvMVertex* vertex, CvMLine* line,
                               CvMFace* face);
  bool RayHitNearestFace(const CvMatrix& toWorld, const CvMatrix& toObject, const CvVec3& direction,
                         const CvVec3& origin, CvVec3* outNormal, CvVec3* outHit);

  // ======== drawing in the display modes (mesh/CvMMeshObjDraw.cpp) ========
  void GetBoundingBox(CvBox& out) override;
  void DrawDispatch(CvObjectView* view, const CvDrawContext& context) override;
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) override;
  void UpdateNormals();
  // Whether every normal is what UpdateNormals would give now: the morph
  // bases noted the geometry count the mesh stands at (a mesh without a base
  // never says so); and that note, made once every normal is whole.
  bool NormalsWhole() const;
  void NoteNormalsWhole();
  void Draw(CvObjectView* view, const CvDrawContext& context);
  void DrawForTarget(CvObjectView* view, const CvDrawContext& context);
  void DrawFaces(CvObjectView* view, const CvDrawContext& context, bool tonePass);
  void DrawLinesByCategory(CvObjectView* view);
  void DrawLinesInOwnColor(CvObjectView* view);
  void DrawLinesBySharpness(CvObjectView* view);
  bool IsInFlaggedGroup();
  void DrawCurvedLine(CvObjectView* view, CvMLine* line, const CvVec3& p0, const CvVec3& p1, const CvVec3& p2,
                      const CvVec3& p3);
  void DrawCurvedLines(CvObjectView* view);
  void DrawFaceOverlay(CvObjectView* view, const CvDrawContext& context);
  void DrawVertices(CvObjectView* view);
  // Marks at the shown vertices, drawn in the viewport's window pixels: a
  // point for a vertex with a partner, else a square outline 4 pixels wide.
  // `vertexToWindow` takes the mesh's vertex positions to window x (right)
  // and y (down), as the view's screen matrix after the object's transform.
  void DrawSelectionMarks(CvObjectView* view, const CvMatrix& vertexToWindow);
  void DrawBodyPartLines(CvObjectView* view);
  void EmitOutlineSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view);
  void EmitLineSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view);
  static void ExtendBoundsByPoint(const CvVec3& point, CvBox& box);
  static void BoundsOfElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                               const CvArray<CvMVertex*>* vertices, CvBox& out);
  void TransformVertices(const CvMatrix& m);
  void QueueTransparentFace(CvObjectView* view, CvMFace* face);
  void CollectFacesFacingAway(int mode, CvArray<CvMFace*>& out, const CvVec3& direction);
  // Whether the object's own polygons are hidden by a shadow setting.
  bool ResolveTexMappingFlag();
  // The material for new faces: the clipboard's current material as last
  // applied to this mesh while it is still here with that texture kind,
  // else a new material of the mesh filled from the clipboard; null after
  // an error.
  CvMShader* CurrentMaterial(int textureKind);

  // ======== materials on the mesh (mesh/CvMMeshObjMaterials.cpp) ========
  // Appends `face` and, depth first, every visible neighbour across its
  // lines that carries `material` and not yet `mark`, stamping each.
  void FloodSameMaterial(CvMFace* face, CvMShader* material, int64_t mark, CvArray<CvMFace*>* out);
  // The patch of the face's material around it (a fresh mark).
  void FacesOfSameMaterial(CvMFace* face, CvArray<CvMFace*>* out);
  // Gives each face the material, taking its undo copy first.
  void SetFacesMaterial(const CvArray<CvMFace*>& faces, CvMShader* material);
  // Deletes the materials no face uses; with `merge` also folds equal
  // materials into the first of them.
  void PurgeMaterials(bool merge);
  // Corner texture coordinates of the faces (all faces for null) projected
  // through `m` onto a plane (type 1) or a cylinder about y (type 2),
  // repeated a x b times (kind 1) or fitted around the centre keeping the
  // texel aspect (kind 2); the faces take `material` when given. Unused
  // materials are deleted and equal ones merged afterwards.
  void ProjectTextureCoordinatesDefault(const CvArray<CvMFace*>* faces, CvMShader* material, const CvMatrix& m,
                                        int type, int kind, int a, int b);
  // The same with the box of `points` in place of the corners' box, and the
  // coordinates mapped into the rectangle from p0 to p1 ((u, v) pairs) when
  // given; a cylinder pushes polygons across its seam to one side there.
  void ProjectTextureCoordinates(const CvArray<CvMFace*>* faces, CvMShader* material, const CvMatrix& m, int type,
                                 int kind, int a, int b, const CvArray<CvVec3>* points, const double* p0,
                                 const double* p1);
  // The number of materials holding a texture; true when there is one.
  bool CountTexturedMaterials(int* count);

  // ======== smoothing and polygon reduction (mesh/CvMMeshObjSmooth.cpp,
  // mesh/CvMMeshObjReduce.cpp) ========
  // Strength 0..6 picks the weight w of a vertex's own position: 4.0 (0, 1),
  // 2.5 (2, 3), 1.2 (4, 5, 6); a vertex moves 1 / (w + 1) of the way to the
  // mean of its neighbours (or of its sharp or border neighbours).
  void InteriorRegionVertices(const CvArray<CvMFace*>& faces, CvArray<CvMVertex*>& out);
  void SmoothVertices(const CvArray<CvMVertex*>& vertices, int strength);
  void SmoothFaceRegion(const CvArray<CvMFace*>& faces, int strength);
  void SmoothAll(int strength);
  void SmoothSelected(int strength);
  // Reduction: ratio is the share of the lines' end vertices to keep.
  int CountSetVertices(const CvArray<CvMLine*>& lines);
  void CollapseCostList(const CvArray<CvMLine*>& lines, CvArray<CvMCollapseCost>& out);
  bool CollapseCheapest(const CvArray<CvMCollapseCost>& records, int pass, int& remaining);
  void ReduceLines(CvArray<CvMLine*>& lines, double ratio, CvArray<CvMFace*>* faces);
  void ReduceAll(double ratio);
  void ReduceSelected(double ratio);
  void RemoveSliverFaces(const CvArray<CvMLine*>& lines, double threshold, CvArray<CvMFace*>* faces);
  // A face-region hook for subclasses; this class does nothing with it.
  virtual void ApplyEmptyOp(CvArray<CvMFace*>& faces, double x);
  void ApplyEmptyOpAll(double x);
  void ApplyEmptyOpSelected(double x);

  // ======== n-way subdivision (mesh/CvMMeshObjSubdivide.cpp) ========
  // Every line concerned is cut into n pieces at points of a cubic curve
  // through its ends (first pass: split points kept as marker vertices on
  // lines that have faces), then every face beside a cut line is refilled
  // with smaller triangles whose inner points lie on a cubic patch over the
  // face (second pass). Side lists hold the ordered points of a face side:
  // its first corner, the real split points, its second corner. Corner
  // texture coordinates are (u, v) pairs per corner, or null for none.
  // Broken rules refuse the operation (error state set; the command rolls
  // back).
  void EdgeControlPoint(CvVec3* out, const CvVec3& start, const CvVec3& startNormal, const CvVec3& end,
                        bool sharp);
  void EdgeCurveBetween(CvMVertex* a, CvMVertex* b, CvPatchEval* patch);
  void BuildQuadPatch(CvMFace* face, CvPatchEval* patch);
  void BuildTrianglePatch(CvMFace* face, CvPatchEval* patch);
  void FanFillSplitTriangle(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                            CvMGroup* group, CvArray<CvMFace*>* newFaces);
  void StripFillSplitTriangle(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                              CvMGroup* group, CvArray<CvMFace*>* newFaces);
  void SubdivideTriangleOnPatch(const double (*uv)[2], const CvPatchEval& patch, CvArray<CvMVertex*>* sides,
                                CvMShader* material, CvMGroup* group, bool hideRows, CvArray<CvMFace*>* newFaces);
  void BevelSplitTriangle(CvArray<CvMVertex*>* sides, CvMShader* material, CvArray<CvMFace*>* newFaces);
  void SubdivideQuadOnPatch(const double (*uv)[2], const CvPatchEval& patch, CvArray<CvMVertex*>* sides,
                            CvMShader* material, CvMGroup* group, CvArray<CvMFace*>* newFaces);
  void FillQuadOneSideSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner, CvArray<CvMVertex*>* sides,
                            CvMShader* material, CvMGroup* group, CvArray<CvMFace*>* newFaces);
  void FillQuadAdjacentSidesSplit(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                  CvMGroup* group, int k, CvArray<CvMFace*>* newFaces);
  void FillQuadOppositeSidesSplit(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                  CvMGroup* group, int k, CvArray<CvMFace*>* newFaces);
  void FillQuadTwoSidesSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner, CvArray<CvMVertex*>* sides,
                             CvMShader* material, CvMGroup* group, CvArray<CvMFace*>* newFaces);
  void FillQuadThreeSidesSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner, CvArray<CvMVertex*>* sides,
                               CvMShader* material, CvMGroup* group, CvArray<CvMFace*>* newFaces);
  void SubdivideQuadOnTrianglePatches(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                      CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                      CvArray<CvMFace*>* newFaces);
  void CollectSplitSidePoints(CvMLine* line, CvMLine* nextLine, CvArray<CvMVertex*>& points);
  void SubdivideFace(CvMFace* face, int64_t stamp, CvArray<CvMFace*>* newFaces, CvArray<CvMLine*>* resultLines);
  void SubdivideFaceSet(const CvArray<CvMFace*>& faces, int64_t stamp, CvArray<CvMFace*>* newFaces,
                        CvArray<CvMLine*>* resultLines);
  void SplitLineOnCurve(int n, CvMLine* line);
  void SplitLineEvenly(int n, CvMLine* line, CvArray<CvMLine*>* resultLines);
  void DivideLine(int n, CvMLine* line, CvArray<CvMLine*>* resultLines);
  void SplitLinesOfFaces(int n, const CvArray<CvMFace*>& faces, const CvArray<CvMLine*>& lines,
                         CvArray<CvMFace*>& touchedFaces, int64_t* outStamp, CvArray<CvMLine*>* resultLines);
  void SelectSubdivisionResult(const CvArray<CvMFace*>& newFaces, const CvArray<CvMLine*>& resultLines);
  void Subdivide(int n, const CvArray<CvMFace*>& faces, const CvArray<CvMLine*>& lines, bool select);
  void SubdivideAll(int n);
  void SubdivideSelected(int n);

  // ======== bevel (mesh/CvMMeshObjBevel.cpp) ========
  // The vertex class of the bevel is the vertex's work double (mFaceU, also
  // the reduction's flatness rating), read truncated to an int.
  void BevelCornerPoint(CvVec3* out, const CvVec3& a, const CvVec3& b, const CvVec3& c, const CvVec3& d);
  bool AnyBevelLine(bool all);
  void PrepareBevel();
  CvMVertex* CollapseKeepingClass(CvMLine* line, CvMVertex* v);
  void MergeBevelVertices();
  void JoinBevelQuads();
  void MarkBevelFaces(int mode);
  void MarkBevelLines(int mode);
  int Bevel(double width);

  // ======== element deletion, line sharpness, hiding, flattening and the
  // information counts (mesh/CvMMeshObjEdit.cpp) ========
  // Hide, unhide and the flatten operations begin the edit themselves; the
  // others expect the caller to have begun it. Every element gets its undo
  // copy before its first change; a failure stops the operation at once.
  void FaceSetPlane(const CvArray<CvMFace*>& faces, CvVec3* out);
  void DeleteGivenElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                           const CvArray<CvMVertex*>* vertices);
  void MakeAllLinesSmooth();
  void MakeSelectedLinesSmooth();
  void MakeAllLinesSharp();
  void MakeSelectedLinesSharp();
  void UnhideAll();
  void HideAll(int pointsAndLinesOnly);
  // Mode 0 hides the selection, 1 only its points and lines, 2 what is not
  // selected.
  void HideSelectedElements(int mode);
  void FlattenFaces(bool ownPlane, const CvVec3& direction);
  void FlattenVertices(bool ownPlane, const CvVec3& direction);
  void ProjectOntoPlane(const CvArray<CvMVertex*>* vertices, const CvVec3& normal);
  // Six counts: centre-plane vertices, vertices, visible lines, faces,
  // plain triangles, groups.
  void CountForInfo(int out[6], bool selectedOnly);
  void UpdateSymmetryFlag();
  void RefreshVertexFlags();
  // Least-squares normal of the points (not normalised); (0, 1, 0) for
  // fewer than three points or a degenerate set.
  static void PolygonNormal(const CvArray<CvMVertex*>& points, CvVec3* out);

  // ======== sharpness rates and the subdivision-surface cache
  // (mesh/CvMMeshObjSurface.cpp) ========
  // Rates run from 0 to 1 and are stored as 0..255; 255 also sets the sharp
  // (corner) bit, any lower rate clears it. Hidden quad diagonals keep theirs.
  void SetAllLinesSharpness(double rate);
  void SetSelectedLinesSharpness(double rate);
  void SetAllVerticesSharpness(double rate);
  void SetSelectedVerticesSharpness(double rate);
  void SetCentrePlaneAll(bool on);
  void SetCentrePlaneSelected(bool on);
  void BuildSurface(int levels, int allSmooth);
  // Replaces the mesh by its surface of `levels` levels (the caller has
  // begun the edit).
  void ConvertSurfaceToPolygons(int levels);
  void MergeAllLinkedTwins(const CvArray<CvMLine*>* lines);
  void DeleteWireLines();
  // The exporters' bracket around writing a mesh in surface mode; the
  // second half throws an out-of-memory CvFileError when the swap back
  // fails.
  int ConvertSurfaceForExport(int levels);
  void RestoreAfterSurfaceExport();
  bool HasTransparentMaterial();
  // A material whose colour is the pure green of the transparency key gets
  // green 254/255.
  void FixBlackMaterials();
  int FaceIndex(CvMFace* face);
  // Every face that is not hidden and whose material equals `material` in
  // everything, appended to `out` ((2, 1) when an append fails).
  void CollectFacesOfEqualMaterial(const CvMShader* material, CvArray<CvMFace*>* out);
  // The face's flat colour as 0x00BBGGRR; false for a texture of more than
  // one colour (the caller then finds a colour by other means).
  bool FaceDisplayColour(const CvMFace* face, int* outColour) const;
  // Hidden quad diagonals with both ends on the centre plane, where one
  // triangle of the quad lies in the plane and the other does not, are
  // flipped so that the quad meets the plane along a side.
  void FlipCentrePlaneDiagonals();
  // Shows the hidden diagonal `diagonal` when its quad is degenerate at its
  // end `v`: a side of length zero, two sides on one line, or a second
  // hidden diagonal across the same vertex of four lines.
  bool RevealFlatDiagonal(CvMLine* diagonal, CvMVertex* v);
  void RevealFlatDiagonals();

  // ======== linked-vertex rings and line attributes (mesh/CvMMeshObjLinkedRings.cpp) ========
  // A canonical ring has no member without lines, at most one wire member
  // (carrying every face-less line of the ring) and one fan of faces on
  // every other member. A canonical twin set has no face-less twin beside
  // faced ones and no two one-face twins that could be zipped.
  void MergeLinkedCopies(const CvArray<CvMLine*>* lines, const CvArray<CvMVertex*>* vertices);
  bool ConnectAcrossQuad(CvMVertex* a, CvMVertex* b, bool testOnly);
  CvMVertex* WeldWireRingMembers(CvMVertex* vertex);
  CvMVertex* GatherWireLines(CvMVertex* vertex);
  CvMVertex* NormaliseRing(CvMVertex* vertex);
  void BackupLineAndWings(CvMLine* line);
  CvMLine* MergeTwinLines(CvMLine* line);
  void MergeTwinLinesOfRing(CvMVertex* vertex);
  void DeleteBareRingMembers(CvMVertex* vertex);
  void DeleteFacePolygon(CvMFace* face, CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices);
  CvMLine* ConnectVertices(CvMVertex* a, CvMVertex* b);
  // Drawn polylines: BackupForPoints (which begins the edit) before
  // ApplyPolylinePoints; faces the polyline crosses are removed, not rebuilt.
  void SplitLinesAtPoints(CvArray<CvMPolylinePoint>& pts);
  void OpenPointFaces(CvArray<CvMPolylinePoint>& pts, CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices);
  CvMVertex* VertexFromPoint(CvMPolylinePoint& pt);
  void ConnectPointVertices(CvArray<CvMPolylinePoint>& pts);
  void FinishPoints(CvArray<CvMPolylinePoint>& pts, const CvArray<CvMLine*>& lines,
                   const CvArray<CvMVertex*>& vertices);
  void ApplyPolylinePoints(CvArray<CvMPolylinePoint>& pts);
  void CollectFacePolygon(CvMFace* face, CvArray<CvMFace*>* out, int64_t mark);
  void BackupForPoints(CvArray<CvMPolylinePoint>& pts);
  void InsertVertexOnLine(CvMLine* line, const CvVec3& point, CvMVertex** outVertex);
  void SetAllLinesColour(const CvVec3& colour);
  void SetSelectedLinesColour(const CvVec3& colour);
  void SetAllLinesWidth(int width);
  void SetSelectedLinesWidth(int width);
  void ScaleLineWidths(double factor, bool allLines);
  void ZeroHiddenLineWidths();

  // ======== face orientation and connected parts (mesh/CvMMeshObjParts.cpp) ========
  void OrientRegionsTowardEye(bool selectedOnly, const CvVec3& eye);
  void FlipSelectedRegions();
  void FlipLines(int count, CvMLine* const* lines);
  void FlipConnectedRegion(CvMVertex* start);
  void CollectPartWithGroups(CvMVertex* start, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                             CvArray<CvMFace*>* faces, CvArray<CvMShader*>* materials);
  void CollectConnected(CvMVertex* start, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                        CvArray<CvMFace*>* faces, bool followRings);
  void ConnectedPartAlt(CvMVertex* start, CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* lines,
                        CvArray<CvMFace*>* faces);
  void DestroyConnectedPart(CvMVertex* start);
  void DeleteConnectedPart(CvMVertex* start);
  // A new mesh object holding the part of the vertex (and the parts that
  // share its vertex groups); the part leaves this mesh with undo states.
  CvMMeshObj* DetachConnectedPart(CvMVertex* start);
  // One new mesh object per part beyond the first; the first stays here.
  void SplitIntoParts(CvArray<CvMMeshObj*>* out);
  static int RegionFacesAway(const CvArray<CvMFace*>& faces, const CvVec3& eye);

  // ======== loops in the line graph and bone-line orientation
  // (mesh/CvMMeshObjLineGraph.cpp) ========
  // Every line of the root's connected part points away from the root (lines
  // reversed with undo copies); the root gets vertex bit 0x100, the other
  // vertices of the part lose it. Out of memory: error (2, 1).
  void OrientLinesFromRoot(CvMVertex* root);
  // OrientLinesFromRoot for every connected part, from its joint carrying
  // bit 0x100, else from its most central joint (fewest breadth-first levels;
  // the first wins ties).
  void OrientBoneLines();
  // Depth-first walk from `vertex` stamping `mark`; true when a line or a
  // vertex is met a second time (a closed loop). `skip` is not followed.
  bool ReachesMarked(int64_t mark, CvMVertex* vertex, CvMLine* skip);
  // True when the line graph contains a closed loop.
  bool HasLineLoop();
  // Edge loops and rings through lines (selecting what they walk), the
  // lines between front- and back-facing faces, one face touching two
  // elements (a vertex ring or a line with its twins each), and the chain
  // cut through faces of the scene's connect operation.
  void WalkLineLoop(int64_t mark, CvMLine* line, CvMVertex* from);
  void WalkLineRing(int64_t mark, CvMLine* line);
  // Mode above 9: loops through every selected line; otherwise rings.
  void SelectLoopOrRing(int mode);
  // Selects the lines between a front- and a back-facing face; `toggle`
  // (Shift in the user interface) keeps the selection and flips those
  // lines instead.
  void SelectSilhouetteLines(bool toggle);
  CvMFace* FindCommonFace(CvMVertex* firstVertex, CvMLine* firstLine, CvMVertex* secondVertex,
                          CvMLine* secondLine, CvMVertex** outCorner);
  void PlaceTrackedVertices(const CvArray<CvVec3>& points);
  void CollectChainCorners(const CvArray<CvMVertex*>& vertices, const CvArray<CvMLine*>& lines,
                           CvArray<CvMVertex*>& outCorners);
  int ConnectChainVertices(const CvArray<CvMVertex*>& vertices);
  int HideChainCrossLines(const CvArray<CvMLine*>& lines, const CvArray<CvMVertex*>& corners);
  void CutChainThroughFaces(const CvArray<CvMVertex*>& vertices, const CvArray<CvMLine*>& lines,
                            const CvArray<CvVec3>& points);
  // Texture coordinates that follow vertex edits.
  void CollectFacesSharingUV(CvMVertex* ring, CvMFace* face, CvArray<CvMFace*>* out);
  void UVGradientAtVertex(CvMVertex* ring, const CvArray<CvMFace*>* faces, CvVec3* outGradU, CvVec3* outGradV);
  void ShiftUVAtVertex(CvMVertex* ring, const CvArray<CvMFace*>* faces, double du, double dv);
  void CollectRingRepresentatives(CvArray<CvMVertex*>* out);
  void ShiftSelectedUV(double du, double dv);
  // Every selected textured region gets a cropped texture of its own with
  // coordinates 0..1.
  void FitSelectedUVToUnit();

  // ======== extend and extrude (mesh/CvMMeshObjExtrude.cpp) ========
  // A line from every vertex to its copy (by copy link) unless their rings
  // are joined already; the new lines go to `out`.
  void ConnectVerticesToCopies(CvArray<CvMLine*>* out);
  void ClearCopyLinks();
  // A new mesh, not in the scene, holding copies of the faces and lines
  // (the source elements' copy links name them) and clones of every
  // material and group; null after a failure.
  CvMMeshObj* CopySelectionToNewMesh(const CvArray<CvMFace*>& faces, const CvArray<CvMLine*>& lines);
  // Kind 1: every vertex by distance along the mean normal; 2 and 3: each
  // along its own normal; any other kind: by the vector.
  void OffsetVertices(int kind, double distance, const CvVec3& vector);
  // The faces whose three lines are selected and the lines inside them.
  void DeleteSelectedRegionFaces();
  // Every element of `other` (moved by m) joins this mesh; `other` is left
  // empty. The lists get the faces of both before the merge.
  void MergeMesh(CvMMeshObj* other, const CvMatrix& m, CvArray<CvMFace*>* mine, CvArray<CvMFace*>* theirs);

  // ======== lathe (mesh/CvMMeshObjLathe.cpp) ========
  // Copies of v round the z axis: the half turn on one side of the centre
  // plane, starting and ending on it (v moves onto it first); the full turn.
  void RevolveVertex(int n, CvMVertex* v, CvArray<CvMVertex*>* ring, CvArray<CvMLine*>* ringLines);
  void RevolveVertexPlain(int n, CvMVertex* v, CvArray<CvMVertex*>* ring, CvArray<CvMLine*>* ringLines);
  // The profile lines and their copies between the rings; profile vertex i
  // carries the mark base + i, every other vertex limit or below base.
  void JoinRevolvedRings(int64_t base, int64_t limit, const CvArray<CvMLine*>& lines, CvArray<CvMVertex*>* rings,
                         CvArray<CvMLine*>* out);
  void Lathe(int n, bool symmetric, const CvArray<CvMLine*>& lines, const CvArray<CvMVertex*>& vertices);
  void LatheAll(int n, bool symmetric);
  void LatheSelected(int n, bool symmetric);

  // ======== face filling and face deletion (mesh/CvMMeshObjFaceFill.cpp) ========
  void DeleteFaceSet(const CvArray<CvMFace*>& faces);
  void DeleteAllFaces();
  void DeleteSelectedFaces();
  // Side loops between joining, base and top lines (extrude, lathe).
  void CapLoops(const CvArray<CvMLine*>& joining, const CvArray<CvMLine*>& base, const CvArray<CvMLine*>& top,
                bool allowTriangles);
  // Fills the loops of three and four lines among `lines`; with
  // onlyOpenLines only lines lacking a face start a search.
  void FillLoops(const CvArray<CvMLine*>& lines, bool onlyOpenLines);
  void FillAllLoops();
  void FillSelectedLoops();

  // ---- the draw cache
  // The smooth face pass as last given to the renderer (mesh/CvMMeshObjDraw.cpp).
  CvMMeshDrawCache* mDrawCache = nullptr;  // owned; never copied
  void DeleteDrawCache();

 private:
  // Moves the vertices of the mesh by m (backing each up first); vertices on
  // the centre plane keep x = 0 exactly. Stops at the first error.
  void TransformAllVertices(const CvMatrix& m);
  // Sets `next` as the transform while the shape stays where it was under
  // `old`: vertices and morph bases move by next^-1 after old. False when a
  // failure stopped the move.
  bool SetTransformKeepingShape(const CvMatrix& old, const CvMatrix& next);
  // Copies the scalars an undo step keeps (symmetry, selection presence,
  // mark counter, surface mode, outline) into their saved copies.
  void CacheUndoScalars();
  // BuildMirrorHalf's steps; its working tables may throw for want of memory.
  void BuildMirrorHalfSteps(CvMShader* marker);

  // Undo bookkeeping (mesh/CvMMeshUndoTypes.h).
  template <class T>
  void CollectTouched(CvArray<CvMElement*>& out, CvMElementList<T>* current, CvMElementList<T>* undo);
  template <class T>
  void ExchangeKind(CvMElementList<T>* current, CvMElementList<T>* undo, int kind, bool strict);
  void GatherTouched();
  void ResetTouchedStates();
  void RelinkTouchedFaceLineRefs();
  void ClearRecheck();
  // Whether the running edit changed what the consistency check reads.
  bool EditChangesLinks();
  CvMExchangeState mExchange;
};

inline CvMMeshObj* CvMMeshPublicOps::Mesh() { return static_cast<CvMMeshObj*>(this); }
