// Morph bases: the remembered base shape of a morph library on one mesh.
//
// A base is an element (mark, undo state, copy link, list links) kept in the
// mesh's list of bases, newest first. Its entries name the vertices of the
// library's region with their base positions in the base's frame; the frame
// follows every transform the mesh applies to its vertices, and the saved
// frame is the frame before the mesh's running edit, exchanged on undo.
//
// This holds what the mesh object needs of a base: its fields, copies, the
// frame operations and the entry list. Building, applying and storing
// morph targets come with the animation code.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMElement.h"
#include "core/CvMUtils.h"

class CvMShader;
class CvMVertex;

// One vertex of a base (64 bytes).
struct CvMMorphEntry {
  int32_t mVertexIndex = 0;       // index within the whole library
  CvMVertex* mVertex = nullptr;   // null once the vertex was removed
  CvVec3 mReserved{0, 0, 0};
  CvVec3 mBasePosition{0, 0, 0};  // in the base's frame
  int32_t mVertexNumber = 0;      // only while reading
  int32_t mReservedInt = 0;
};

class CvMMorphBase : public CvMElement {
 public:
  CvMMorphBase();
  ~CvMMorphBase() override;

  int GetEntryCount() const { return mEntries.mCount; }
  // False (out of memory set) when the entry list cannot grow.
  bool AddEntry(int vertexIndex, CvMVertex* vertex, const CvVec3& position);
  void GetEntry(int i, int* outIndex, CvMVertex** outVertex, CvVec3* outPosition) const;

  // Names, entries, entry total, a clone of the material copy, the three
  // frames and the texture offset; the library order is not copied.
  void CopyTo(CvMMorphBase* target) const;
  // A new base with the same contents; this base's copy link names it.
  CvMMorphBase* Clone();
  // After a mesh copy: each entry's vertex becomes that vertex's copy.
  void RemapVertices();
  // The frame is followed by m.
  void Transform(const CvMatrix& m);
  void SaveTransform() { mSavedFrame = mFrame; }
  void SwapTransform();

  char mName[256] = {};
  CvBox mBox{{0, 0, 0}, {0, 0, 0}, 1};
  CvArray<CvMMorphEntry> mEntries{5};
  int32_t mEntryTotal = 0;
  CvMShader* mMaterial = nullptr;  // owned copy
  CvMatrix mFrame;
  CvMatrix mInverseFrame;
  CvMatrix mSavedFrame;
  double mTextureOffset[2] = {0.0, 0.0};
  int32_t mOrder = -1;
};

// The mesh's list of bases: a count, the sentinel base and a trailing int.
class CvMMorphBaseList final : public CvMElementList<CvMMorphBase> {
 public:
  int32_t mSpare = 0;
};
