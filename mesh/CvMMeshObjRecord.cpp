// The mesh record: header, mesh flags, the counted element records, the
// reserved lists, the selection answer and, below version -4, the morph
// libraries and the manga outline.
//
// Reading collects the elements in five tables in file order and turns the
// numbers into links only after every record is in (CvMBulkRecords or
// CvMResolveReadTables check them and the topology they make).
#include <new>

#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"

#include "core/CvMMorph.h"
#include "core/CvMObjectRec.h"
#include "core/CvMRecords.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshObjRecord.h"

namespace {

template <class T>
void ReverseList(CvMElementList<T>& list) {
  CvMElement* e = list.mSentinel.mNext;
  list.mSentinel.mNext = nullptr;
  while (e != nullptr) {
    CvMElement* next = e->mNext;
    CvMListOps::PushFront(list.mSentinel, e);
    e = next;
  }
}

template <class T>
void Track(CvArray<T*>& table, T* e) {
  if (e == nullptr || !table.Add(e)) CvMThrowOutOfMemory();
}

}  // namespace

void CvMMeshObjRegisterRecord() {
  CvMObjectRecordClass c;
  c.mCreate = CvMMakeMeshForRecord;
  c.mRead = CvMMeshObjReadRecord;
  c.mWrite = CvMMeshObjWriteRecord;
  CvMSetObjectRecordClass(kCvObjMesh, c);
}

CvMObject* CvMMakeMeshForRecord() { return new (std::nothrow) CvMMeshObj(); }
void CvMMeshObjWriteRecord(CvQFile& file, CvMObject& mesh) { CvMMeshObjWrite(file, static_cast<CvMMeshObj&>(mesh)); }
void CvMMeshObjReadRecord(CvQFile& file, CvMObject& mesh) {
  CvMMeshObjRead(file, static_cast<CvMMeshObj&>(mesh), file.mTexturesDrawn);
}

void CvMMeshObjWrite(CvQFile& file, CvMMeshObj& m) {
  CvMObjectWriteHeader(file, m);
  file.WriteInt(0);
  file.WriteInt((m.mSymmetric ? 1 : 0) + (m.mSurfaceMode ? 2 : 0));
  file.WriteDouble(m.mTolerance);
  // The counts are those the numbering stored; a list that changed since
  // would make a file that cannot be read, so the save fails instead.
  auto checkCount = [](int written, int counted) {
    if (written != counted) throw CvFileError{kCvFileIOError, kCvFileCauseNone};
  };
  file.WriteInt(m.mSaveCounts[kCvKindVertex]);
  checkCount(CvMWriteVertexRecords(file, *m.mVertices), m.mSaveCounts[kCvKindVertex]);
  file.WriteInt(m.mSaveCounts[kCvKindLine]);
  checkCount(CvMWriteLineRecords(file, *m.mLines), m.mSaveCounts[kCvKindLine]);
  file.WriteInt(m.mSaveCounts[kCvKindFace]);
  checkCount(CvMWriteFaceRecords(file, *m.mFaces), m.mSaveCounts[kCvKindFace]);
  int n = 0;
  file.WriteInt(m.mSaveCounts[kCvKindShader]);
  for (CvMShader* s : *m.mShaders) CvMShaderWrite(file, *s), ++n;
  checkCount(n, m.mSaveCounts[kCvKindShader]);
  n = 0;
  file.WriteInt(m.mSaveCounts[kCvKindGroup]);
  for (CvMGroup* g : *m.mGroups) CvMGroupWrite(file, *g), ++n;
  checkCount(n, m.mSaveCounts[kCvKindGroup]);
  file.WriteInt(0);
  file.WriteInt(0);
  file.WriteInt(m.mHasSelVertices);
  if (CvMHasExtensions(file)) {
    int blockSize = 0;
    m.WriteMorphBases(&file, &blockSize, 0);
    file.WriteInt(blockSize + 4);
    m.WriteMorphBases(&file, nullptr, blockSize);
    file.WriteInt(m.GetMangaOutline());
  }
}

void CvMMeshObjRead(CvQFile& file, CvMMeshObj& m, bool texturesDrawn) {
  CvMObjectReadHeader(file, m);
  int reserved, flags;
  file.ReadInt(reserved);
  file.ReadInt(flags);
  m.SetSymmetric(flags % 2 == 1 ? 1 : 0);
  m.SetSurfaceMode(flags % 4 > 1 ? 1 : 0);
  double tolerance;
  file.ReadDouble(tolerance);
  m.SetTolerance(tolerance);

  // A mesh whose lists start empty (every mesh a document reads) takes its
  // element records in bulk; one that holds elements already gets the new
  // ones from its front-first factories and is reversed whole at the end.
  CvMReadTables t;
  t.mTexturesDrawn = texturesDrawn;
  const bool bulk = m.mVertices->IsEmpty() && m.mLines->IsEmpty() && m.mFaces->IsEmpty();
  CvMBulkRecords records;
  int n = 0;
  if (bulk) {
    records.Read(file, t);
  } else {
    n = CvMReadCount(file, kCvMVertexRecordSize);
    t.Reserve(CvMReadTables::kVertices, n);
    for (int i = 0; i < n; ++i) {
      CvMVertex* v = m.NewVertex();
      CvMVertexRead(file, *v, t.Enter(v));  // Enter throws when v could not be made
    }
    n = CvMReadCount(file, kCvMLineRecordSize);
    t.Reserve(CvMReadTables::kLines, n);
    for (int i = 0; i < n; ++i) {
      CvMLine* l = m.NewLine();
      CvMLineRead(file, *l, t.Enter(l));
    }
    n = CvMReadCount(file, kCvMFaceRecordSize);
    t.Reserve(CvMReadTables::kFaces, n);
    for (int i = 0; i < n; ++i) {
      CvMFace* f = m.NewFace();
      CvMFaceRead(file, *f, t.Enter(f));
    }
  }
  n = CvMReadCount(file, kCvMShaderRecordSize);
  for (int i = 0; i < n; ++i) {
    CvMShader* s = m.NewShader();
    Track(t.mShaders, s);
    CvMShaderRead(file, *s);
  }
  // Faces always name a material: a mesh stored without one gets a default.
  if (n == 0) Track(t.mShaders, m.NewShader());
  n = CvMReadCount(file, kCvMGroupRecordSize);
  for (int i = 0; i < n; ++i) {
    CvMGroup* g = m.NewGroup();
    Track(t.mGroups, g);
    CvMGroupRead(file, *g);
  }
  for (int list = 0; list < 2; ++list) CvMSkipBytes(file, 4 * static_cast<int64_t>(CvMReadCount(file, 4)));
  int selection;
  file.ReadInt(selection);
  // -1 means "not known yet" and stays so.
  m.mHasSelVertices = selection == -1 ? -1 : (selection != 0 ? 1 : 0);

  if (CvMHasExtensions(file)) {
    int64_t left = CvMReadExtensionLength(file);
    if (left > 0) {
      if (left < 8) CvThrowDamaged();
      const int size = m.ReadMorphBases(file, left);
      if (size < 8 || size > left) CvThrowDamaged();
      left -= size;
    }
    if (left > 0) {
      if (left < 4) CvThrowDamaged();
      int outline;
      file.ReadInt(outline);
      m.SetMangaOutline(outline);
      left -= 4;
    }
    CvMSkipBytes(file, left);
  }

  if (bulk) {
    records.Build(t, *m.mVertices, m.mUndoVertices, *m.mLines, m.mUndoLines, *m.mFaces, m.mUndoFaces);
  } else {
    CvMResolveReadTables(t);
  }
  if (m.mMorphBases != nullptr) {
    for (CvMMorphBase* b : *m.mMorphBases) b->ResolveVertices(t.mVertices);
  }
  if (!bulk) {
    ReverseList(*m.mVertices);
    ReverseList(*m.mLines);
    ReverseList(*m.mFaces);
  }
  ReverseList(*m.mShaders);
  ReverseList(*m.mGroups);
  if (m.mMorphBases != nullptr) ReverseList(*m.mMorphBases);

  // The refresh spreads flags over rings of linked copies; with every ring
  // of one member it has nothing to do.
  if (gCvMMeshRecordHooks.mRefreshVertexFlags != nullptr && t.mSharedRings) gCvMMeshRecordHooks.mRefreshVertexFlags(m);
  // The repair joins each textured triangle with the triangle across its
  // hidden diagonal, and needs the corner coordinates of both.
  if (t.mUnjoinableDiagonals) CvThrowDamaged();
  // It also mends rings holding two joined vertices and diagonals without
  // two faces: none of the three can be there otherwise.
  if ((texturesDrawn && t.mTexturedFaces) || t.mSharedRings || t.mLooseDiagonals) {
    m.RepairAfterRead(texturesDrawn);
  }
  if (gCvMMeshRecordHooks.mUpdateSymmetryFlag != nullptr) gCvMMeshRecordHooks.mUpdateSymmetryFlag(m);
  m.InvalidateGeometry();
}
