// Records of scene objects: kind codes, the object factory, the object
// header with its shadow settings and the group record; the mesh record's
// layout is told here, its reader and writer are in mesh/CvMMeshObjRecord.h.
//
// Kind codes (the int at the head of every object record): 1 base object,
// 2 group, 3 ground grid (a bare object record), 4 mesh (also a bone object
// written at version -4 and above), 5 scene root (never a child), 6 bone
// object at versions below -4, 123 a mesh written by the batch path (the
// stream's mWriteBatchMeshKind), read back as a mesh.
//
// Object header: the kind; save number x 65536 + layer + 2; the transform
// as 16 doubles; below version -4 an extension of 52 bytes: the 44-byte
// shadow settings, the object flags and the current flag.
//
// Mesh record: the header; a reserved int; flags (1 symmetric, 2 surface
// mode); the tolerance; the counted records of vertices, lines, faces,
// materials and group elements; two reserved int lists; the selection
// answer; below version -4 an extension with the morph-library section and
// the manga outline.
//
// Readers throw CvFileError (see CvMRecords.h); the factory deletes what it
// made before the error leaves it, so a failed read adds nothing anywhere.
#pragma once

#include <cstdint>

#include "core/CvArray.h"

class CvQFile;
class CvMObject;
class CvMTexMapping;
class CvMVertex;

inline constexpr int kCvMKindBatchMesh = 123;
inline constexpr int kCvMTexMappingRecordSize = 44;

// How the factory makes and reads, and the writer writes, one kind of
// object. Every class but the base object and the group registers its own
// (the ground grid, the mesh, the bone object, the scene root); `mCreate`
// null means the factory refuses the kind.
struct CvMObjectRecordClass {
  CvMObject* (*mCreate)() = nullptr;
  // Reads the record after its kind word.
  void (*mRead)(CvQFile& file, CvMObject& object) = nullptr;
  // Writes the whole record, kind word first.
  void (*mWrite)(CvQFile& file, CvMObject& object) = nullptr;
};
void CvMSetObjectRecordClass(int kind, const CvMObjectRecordClass& c);

// Shadow settings: always 44 bytes; the reader answers the stored length.
void CvMTexMappingWrite(CvQFile& file, const CvMTexMapping& m);
int CvMTexMappingRead(CvQFile& file, CvMTexMapping& m);

// The kind word an object is written under at the version; meshes under
// 123 with batchMeshKind.
int CvMObjectKindToWrite(CvMObject& o, int version, bool batchMeshKind);
void CvMObjectWriteHeader(CvQFile& file, CvMObject& o);
// The header after the kind word.
void CvMObjectReadHeader(CvQFile& file, CvMObject& o);

// The whole record of any object, by its class.
void CvMObjectWrite(CvQFile& file, CvMObject& o);
// Reads the kind, makes the object and reads its record. Never answers null:
// a kind it does not know, a damaged record or a tree nested too deeply
// throws the damaged-file error, memory that runs out the out-of-memory
// code with the error state (2, 1); the half-read object is deleted.
CvMObject* CvMObjectCreateFromStream(CvQFile& file);
