// The mesh record's reader and writer, the mesh's class in the object record
// factory, and what they ask of the scene. The layout of the record is told
// in core/CvMObjectRec.h with the other object records.
#pragma once

class CvQFile;
class CvMObject;
class CvMMeshObj;

// Puts the mesh's class (kind 4) into the object record factory. The mesh's
// own file does it when the program starts, so every program that has meshes
// reads them.
void CvMMeshObjRegisterRecord();

CvMObject* CvMMakeMeshForRecord();
void CvMMeshObjWriteRecord(CvQFile& file, CvMObject& mesh);
void CvMMeshObjReadRecord(CvQFile& file, CvMObject& mesh);
void CvMMeshObjWrite(CvQFile& file, CvMMeshObj& mesh);
// With `texturesDrawn` faces with texture pixels count as textured and the
// textured triangle pairs are mended (RepairAfterRead).
void CvMMeshObjRead(CvQFile& file, CvMMeshObj& mesh, bool texturesDrawn);

// What the mesh reader and writer ask of the animation and modelling code.
struct CvMMeshRecordHooks {
  void (*mRefreshVertexFlags)(CvMMeshObj& mesh) = nullptr;
  void (*mUpdateSymmetryFlag)(CvMMeshObj& mesh) = nullptr;
};
inline CvMMeshRecordHooks gCvMMeshRecordHooks;
