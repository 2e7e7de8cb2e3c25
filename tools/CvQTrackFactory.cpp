/*
 * Maps each tool class to a function that builds it, through one table of names and makers.
 * Callers fetch a maker and call it themselves, so the three functions at the end neither create
 * nor own a tool. The enum value serves directly as the row index, which is why the rows must
 * stand in the order of CvToolClass. Replacing a maker changes the shared table, and later lookups
 * see the new one until it is set again.
 */
#include "tools/CvQTrackFactory.h"

#include <new>

#include "tools/CvQTrack.h"
#include "tools/CvQTrackBody.h"
#include "tools/CvQTrackBone.h"
#include "tools/CvQTrackLine.h"
#include "tools/CvQTrackLineCut.h"
#include "tools/CvQTrackLineMatch.h"
#include "tools/CvQTrackLinePair.h"
#include "tools/CvQTrackTexMove.h"
#include "tools/CvQTrackRegion.h"
#include "tools/CvQTrackSc.h"
#include "tools/CvQTrackSelect.h"
#include "tools/CvQTrackVw.h"
#include "tools/CvTrackTT.h"
#include "tools/CvTrackTTVertex.h"

namespace {

// The nothrow form answers null when the allocation fails instead of throwing std::bad_alloc,
// which is how a maker reports that memory ran out.
template <class T>
CvQTrack* Make() {
  return new (std::nothrow) T();
}

// The table is sized by kCount, so a surplus row fails to compile. A missing row does compile: the
// rows after the gap slide onto the wrong classes and the last entry is left with a null name and
// maker.
struct ClassEntry {
  const char* name;
  CvToolMaker maker;
};

// One row per class, in the order of CvToolClass. A class joins the program
// by putting its maker (Make<ClassName>) into its row.
ClassEntry gClasses[static_cast<int>(CvToolClass::kCount)] = {
    {"CvQTrackExtrude", CvMakeExtrudeTool},
    {"CvQTrackExtend", CvMakeExtendTool},
    {"CvQTrackMatchPos", CvMakeMatchPosTool},
    {"CvQTrackConnect", CvMakeConnectTool},
    {"CvQTrackPolyline", CvMakePolylineTool},
    {"CvQTrackRectProject", CvMakeRectProjectTool},
    {"CvQTrackCircleProject", CvMakeCircleProjectTool},
    {"CvTrackTTRotate", CvMakeTTRotateTool},
    {"CvQTrackRotateVertices", CvMakeRotateVerticesTool},
    {"CvTrackTTFreeRotate", CvMakeTTFreeRotateTool},
    {"CvTrackTTGridRotate", CvMakeTTGridRotateTool},
    {"CvTrackTTVertexRotate (grid centre)", CvMakeTTVertexRotateGridTool},
    {"CvTrackTTVertexRotate (handle)", CvMakeTTVertexRotateHandleTool},
    {"CvQTrackVertexMove", Make<CvQTrackVertexMove>},
    {"CvQTrackBoneRadius", CvMakeBoneRadiusTool},
    {"CvQTrackBoneChain", CvMakeBoneChainTool},
    {"CvQTrackJoint", CvMakeJointTool},
    {"CvQTrackLasso", Make<CvQTrackLasso>},
    {"CvQTrackRect", Make<CvQTrackRect>},
    {"CvQTrackCircle", Make<CvQTrackCircle>},
    {"CvQTrackSymRect", Make<CvQTrackSymRect>},
    {"CvQTrackSymCircle", Make<CvQTrackSymCircle>},
    {"CvQTrackCube", Make<CvQTrackCube>},
    {"CvQTrackCylinder", Make<CvQTrackCylinder>},
    {"CvQTrackSphere", Make<CvQTrackSphere>},
    {"CvQTrackCone", Make<CvQTrackCone>},
    {"CvQTrackSymCube", Make<CvQTrackSymCube>},
    {"CvQTrackSymCylinder", Make<CvQTrackSymCylinder>},
    {"CvQTrackSymSphere", Make<CvQTrackSymSphere>},
    {"CvQTrackSymCone", Make<CvQTrackSymCone>},
    {"CvQTrackManga", CvMakeMangaTool},
    {"CvQTrackPickSelect", CvMakePickSelectTool},
    {"CvQTrackKnife", CvMakeKnifeTool},
    {"CvQTrackPolySelect", CvMakePolySelectTool},
    {"CvQTrackScale", CvMakeScaleTool},
    {"CvQTrackScaleAxes", CvMakeScaleAxesTool},
    {"CvQTrackStroke", Make<CvQTrackStroke>},
    {"CvTrackTTMove", CvMakeTTMoveTool},
    {"CvQTrackSelect", Make<CvQTrackSelect>},
    {"CvQTrackScissors", CvMakeScissorsTool},
    {"CvQTrackHand", Make<CvQTrackHand>},
    {"CvQTrackMagnify", Make<CvQTrackMagnify>},
    {"CvQTrackEyedropper", Make<CvQTrackEyedropper>},
    {"CvQTrackPaint", Make<CvQTrackPaint>},
    {"CvQTrackTexMove", Make<CvQTrackTexMove>},
    {"CvQTrackOrbit", Make<CvQTrackOrbit>},
    {"CvQTrackZoom", Make<CvQTrackZoom>},
    {"CvQTrackFeaturePoint", Make<CvQTrackFeaturePoint>},
    {"CvQTrackSkinRadial", Make<CvQTrackSkinRadial>},
    {"CvQTrackBodyStroke", Make<CvQTrackBodyStroke>},
};

// kCount is rejected too, because it is the number of rows and not a row.
bool Valid(CvToolClass cls) {
  const int i = static_cast<int>(cls);
  return i >= 0 && i < static_cast<int>(CvToolClass::kCount);
}

}  // namespace

// Null means either a value outside the table or a row whose maker was set to null.
CvToolMaker CvGetToolMaker(CvToolClass cls) { return Valid(cls) ? gClasses[static_cast<int>(cls)].maker : nullptr; }

// The previous maker is returned so that a caller can put it back. Setting null for kKnife answers
// CvMakeKnifeTool and makes lookups of kKnife null until then. A class outside the table also
// answers null and changes nothing.
CvToolMaker CvSetToolMaker(CvToolClass cls, CvToolMaker maker) {
  if (!Valid(cls)) return nullptr;
  CvToolMaker previous = gClasses[static_cast<int>(cls)].maker;
  gClasses[static_cast<int>(cls)].maker = maker;
  return previous;
}

// Answers an empty string, not null, for a value outside the table. The two CvTrackTTVertexRotate
// rows carry a suffix, so a name is not always the bare class name.
const char* CvToolClassName(CvToolClass cls) { return Valid(cls) ? gClasses[static_cast<int>(cls)].name : ""; }
