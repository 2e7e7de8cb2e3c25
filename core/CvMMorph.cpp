#include "core/CvMMorph.h"

#include <cstring>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"

CvMMorphBase::CvMMorphBase() {
  CvMatrixIdentity(&mFrame);
  CvMatrixIdentity(&mInverseFrame);
  CvMatrixIdentity(&mSavedFrame);
}

CvMMorphBase::~CvMMorphBase() {
  delete mMaterial;
  mMark = kCvMDestroyedMark;
}

bool CvMMorphBase::AddEntry(int vertexIndex, CvMVertex* vertex, const CvVec3& position) {
  CvMMorphEntry e;
  e.mVertexIndex = vertexIndex;
  e.mVertex = vertex;
  e.mBasePosition = position;
  if (!mEntries.Add(e)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void CvMMorphBase::GetEntry(int i, int* outIndex, CvMVertex** outVertex, CvVec3* outPosition) const {
  const CvMMorphEntry& e = mEntries[i];
  *outIndex = e.mVertexIndex;
  *outVertex = e.mVertex;
  *outPosition = e.mBasePosition;
}

void CvMMorphBase::CopyTo(CvMMorphBase* target) const {
  std::memcpy(target->mName, mName, sizeof(mName));
  target->mBox = mBox;
  target->mEntries.mCount = 0;
  for (const CvMMorphEntry& e : mEntries) {
    if (!target->mEntries.Add(e)) {
      CvOutOfMemory();
      return;
    }
  }
  target->mEntryTotal = mEntryTotal;
  delete target->mMaterial;
  target->mMaterial = nullptr;
  if (mMaterial != nullptr) {
    target->mMaterial = mMaterial->Clone();
    if (target->mMaterial != nullptr) target->mMaterial->mOwner = nullptr;
  }
  target->mFrame = mFrame;
  target->mInverseFrame = mInverseFrame;
  target->mSavedFrame = mSavedFrame;
  target->mTextureOffset[0] = mTextureOffset[0];
  target->mTextureOffset[1] = mTextureOffset[1];
}

CvMMorphBase* CvMMorphBase::Clone() {
  if (CvPending()) return nullptr;
  CvMMorphBase* copy = new (std::nothrow) CvMMorphBase();
  if (copy == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  CopyTo(copy);
  mCopy = copy;
  if (CvPending()) {
    delete copy;
    mCopy = nullptr;
    return nullptr;
  }
  return copy;
}

void CvMMorphBase::RemapVertices() {
  for (CvMMorphEntry& e : mEntries) {
    if (e.mVertex != nullptr) e.mVertex = static_cast<CvMVertex*>(e.mVertex->mCopy);
  }
}

void CvMMorphBase::Transform(const CvMatrix& m) { CvMatrixMultiply(&m, &mFrame, &mFrame); }

void CvMMorphBase::SwapTransform() {
  const CvMatrix t = mFrame;
  mFrame = mSavedFrame;
  mSavedFrame = t;
}
