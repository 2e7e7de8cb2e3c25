// The records of the mesh's undo ring (element kinds, state tables and steps)
// and the state its edit bracket and exchange keep between commits.
//
// Why a step costs what changed, not what the mesh holds: every element in a
// current list whose undo state is not 0 is either
//   - a new or restored element (state 1): those are pushed to the front of
//     their list, so they form a prefix of it; or
//   - a backed-up element (state 5): its backup in the undo list names it;
//   - or, right after a ring step loaded older states, an element named by
//     that step's state table.
// So the bracket, the exchange and the ring find every touched element from
// the undo lists, the list prefixes and the loaded table, and never walk the
// untouched bulk of the mesh. State tables hold only touched elements.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"

inline constexpr int kCvUndoRingSize = 11;

// Element kinds in the order of the ring's tables and counts.
enum CvMElementKind { kCvKindVertex = 0, kCvKindLine, kCvKindFace, kCvKindShader, kCvKindGroup, kCvKindCount };

// One record of a step's state table: an element of a current list with the
// state and copy link it had when the step was pushed.
struct CvMStepState {
  int32_t mState;
  CvMElement* mCopy;
  CvMElement* mElement;
};

// One entry of the undo ring.
struct CvMUndoStep {
  int32_t mCounts[kCvKindCount] = {0, 0, 0, 0, 0};
  CvMStepState* mStates[kCvKindCount] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  CvMVertexList* mVertices = nullptr;
  CvMLineList* mLines = nullptr;
  CvMFaceList* mFaces = nullptr;
  CvMShaderList* mShaders = nullptr;
  CvMGroupList* mGroups = nullptr;
  uint8_t mSymmetric = 0;
  int32_t mHasSelVertices = -1;
  int32_t mHasSelLines = -1;
  int32_t mHasSelFaces = -1;
  int64_t mMarkCounter = 1;
  uint8_t mSurfaceMode = 0;
  int32_t mMangaOutline = 0;
};

// Undo steps stand at H, H+1, ... H+U-1 (newest at H), the live step goes
// into H-1 at the next push, redo steps stand at H-2, H-3, ... (newest at
// H-2); positions are taken modulo the capacity N (1..11).
struct CvMUndoRing {
  int32_t mHead = 0;
  int32_t mRedoCount = 0;
  int32_t mUndoCount = 0;
  int32_t mCapacity = 1;
  CvMUndoStep mSteps[kCvUndoRingSize];
};

// What the undo machinery of one mesh keeps between its commits and
// exchanges (mesh/CvMMeshObjUndo.cpp): the touched elements, what the
// selection rules must look at again, and what is known of its links.
struct CvMExchangeState {
  CvArray<CvMElement*> mTouched[kCvKindCount];
  // Per kind (vertices and lines only), the current elements the exchanges
  // since the last commit put back or swapped, for the selection rules
  // after them; mRecheckAll when the list outgrew its cap or memory. Each
  // kind's walk writes only its own entry. mRecheckPending from a finished
  // exchange until the rules ran or a commit or roll-back.
  CvArray<CvMElement*> mRecheck[kCvKindCount];
  bool mRecheckAll[kCvKindCount] = {false, false, false, false, false};
  bool mRecheckPending = false;
  // Per kind, set by an exchange that put an element back behind another
  // (each kind's walk writes only its own).
  bool mPlacedInside[kCvKindCount] = {false, false, false, false, false};
  int mLoadedStep = -1;  // ring entry whose states were just loaded
  bool mStatesScattered = false;
  // The last whole check at level 1 found the links whole, and no commit
  // or exchange since changed what the check reads.
  bool mLinksWhole = false;
  // The latest exchange changed none of the links the check reads; until
  // the next exchange, commit or roll-back.
  bool mKeptLinks = false;
  // The undo lists hold the other side of the last exchange, which it
  // judged already; until the next commit or roll-back.
  bool mListsJudged = false;
  // How many whole checks at level 1 ran.
  int64_t mWholeChecks = 0;
};
