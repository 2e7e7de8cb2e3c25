#include "tools/CvQTrackFactory.h"

#include <new>

#include "tools/CvQTrack.h"
#include "tools/CvQTrackRegion.h"

namespace {

template <class T>
CvQTrack* Make() {
  return new (std::nothrow) T();
}

struct ClassEntry {
  const char* name;
  CvToolMaker maker;
};

// One row per class, in the order of CvToolClass. A class joins the program
// by putting its maker (Make<ClassName>) into its row.
ClassEntry gClasses[static_cast<int>(CvToolClass::kCount)] = {
    {"CvQTrackExtrude", nullptr},
    {"CvQTrackExtend", nullptr},
    {"CvQTrackMatchPos", nullptr},
    {"CvQTrackConnect", nullptr},
    {"CvQTrackPolyline", nullptr},
    {"CvQTrackRectProject", nullptr},
    {"CvQTrackCircleProject", nullptr},
    {"CvTrackTTRotate", nullptr},
    {"CvQTrackRotateVertices", nullptr},
    {"CvTrackTTFreeRotate", nullptr},
    {"CvTrackTTGridRotate", nullptr},
    {"CvTrackTTVertexRotate (grid centre)", nullptr},
    {"CvTrackTTVertexRotate (handle)", nullptr},
    {"CvQTrackVertexMove", Make<CvQTrackVertexMove>},
    {"CvQTrackBoneRadius", nullptr},
    {"CvQTrackBoneChain", nullptr},
    {"CvQTrackJoint", nullptr},
    {"CvQTrackLasso", Make<CvQTrackLasso>},
    {"CvQTrackRect", nullptr},
    {"CvQTrackCircle", nullptr},
    {"CvQTrackSymRect", nullptr},
    {"CvQTrackSymCircle", nullptr},
    {"CvQTrackCube", nullptr},
    {"CvQTrackCylinder", nullptr},
    {"CvQTrackSphere", nullptr},
    {"CvQTrackCone", nullptr},
    {"CvQTrackSymCube", nullptr},
    {"CvQTrackSymCylinder", nullptr},
    {"CvQTrackSymSphere", nullptr},
    {"CvQTrackSymCone", nullptr},
    {"CvQTrackManga", nullptr},
    {"CvQTrackPickSelect", nullptr},
    {"CvQTrackKnife", nullptr},
    {"CvQTrackPolySelect", nullptr},
    {"CvQTrackScale", nullptr},
    {"CvQTrackScaleAxes", nullptr},
    {"CvQTrackStroke", Make<CvQTrackStroke>},
    {"CvTrackTTMove", nullptr},
    {"CvQTrackSelect", nullptr},
    {"CvQTrackScissors", nullptr},
    {"CvQTrackHand", nullptr},
    {"CvQTrackMagnify", nullptr},
    {"CvQTrackEyedropper", nullptr},
    {"CvQTrackPaint", nullptr},
    {"CvQTrackTexMove", nullptr},
    {"CvQTrackOrbit", nullptr},
    {"CvQTrackZoom", nullptr},
};

bool Valid(CvToolClass cls) {
  const int i = static_cast<int>(cls);
  return i >= 0 && i < static_cast<int>(CvToolClass::kCount);
}

}  // namespace

CvToolMaker CvGetToolMaker(CvToolClass cls) { return Valid(cls) ? gClasses[static_cast<int>(cls)].maker : nullptr; }

CvToolMaker CvSetToolMaker(CvToolClass cls, CvToolMaker maker) {
  if (!Valid(cls)) return nullptr;
  CvToolMaker previous = gClasses[static_cast<int>(cls)].maker;
  gClasses[static_cast<int>(cls)].maker = maker;
  return previous;
}

const char* CvToolClassName(CvToolClass cls) { return Valid(cls) ? gClasses[static_cast<int>(cls)].name : ""; }
