// The object clipboard: copied objects with their one-step backup, and the
// current material.
#include "core/CvMClipboard.h"

#include "core/CvMMorph.h"

#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMElement.h"
#include "core/CvMObject.h"
#include "core/CvMUtils.h"
#include "core/CvQFile.h"

namespace {

// A material outside every mesh: no owner, no list, a plain header.
void MakeFree(CvMShader* material) {
  // CopyToKeepOwner brings the source's element header along, so PickMaterialFrom calls this after
  // the copy. Left in place, the links and mCopy would still lead to elements of the mesh the
  // material was picked from.
  material->mOwner = nullptr;
  material->mPrev = nullptr;
  material->mNext = nullptr;
  material->mCopy = nullptr;
  material->mUndoState = kCvMUnchanged;
}

}  // namespace

// The start angle is pi / 6, about 0.5236, which is 30 degrees in radians.
CvMClipboard::CvMClipboard() : mToolAngle(3.14159265358979 / 6.0) {
  // The pools must outlive the clipboard, whose destruction compacts them:
  // making them first makes them go last.
  CvMBlockPool::VertexPool();
  CvMBlockPool::LinePool();
  CvMBlockPool::FacePool();
  CvMBlockPool::FaceUVPool();
  CvMBlockPool::FaceNormalPool();
  mMaterial = new (std::nothrow) CvMShader();
  // CvOutOfMemory returns, so the clipboard can go on without a material. That is why the methods
  // below test mMaterial for null.
  if (mMaterial == nullptr) CvOutOfMemory();
  CvInitPartFlagTable();
}

CvMClipboard::~CvMClipboard() {
  ForgetMaterialSource();
  delete mMaterial;
  mMaterial = nullptr;
  Clear();
  CompactElementPools();
  DeleteObjects(mObjectsBackup);
  DeletePose(mPoseBackup);
  DeleteMorphs(mMorphsBackup);
  mObjects.Clear();
  mObjectsBackup.Clear();
}

CvMClipboard& CvMClipboard::Get() {
  // A function-local static is built on the first call, even when threads race for it, and
  // destroyed at process exit.
  static CvMClipboard clipboard;
  return clipboard;
}

// ---------------------------------------------------------------------------
// Copied objects

void CvMClipboard::DeleteObjects(CvArray<CvMObject*>& objects) {
  // Setting the count to zero afterwards keeps a second call from deleting the same objects again.
  for (CvMObject* object : objects) delete object;
  objects.mCount = 0;
}

void CvMClipboard::DeletePose(CvMPose*& pose) {
  if (pose != nullptr && sDeletePose != nullptr) sDeletePose(pose);
  pose = nullptr;
}

void CvMClipboard::DeleteMorphs(CvMMorphList*& morphs) {
  // The header only forward-declares CvMMorphList. Deleting one here needs its full definition,
  // hence the include of CvMMorph.h.
  delete morphs;
  morphs = nullptr;
}

void CvMClipboard::Clear() {
  DeleteObjects(mObjects);
  DeletePose(mPose);
  DeleteMorphs(mMorphs);
}

bool CvMClipboard::AddObject(CvMObject* object) {
  if (!mObjects.Add(object)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// The pointers are handed out, not clones: the clipboard still owns the objects, and Clear or
// RestoreBackup ends their life. A caller that wants to keep one must clone it.
void CvMClipboard::GetObjects(CvArray<CvMObject*>& out) {
  for (CvMObject* object : mObjects) {
    if (!out.Add(object)) {
      CvOutOfMemory();
      return;
    }
  }
}

// The source is emptied only after every pointer has been added, so each object has one owner at
// the end. With 7 objects and a failure on the sixth Add, `to` drops back to 0 and `from` still
// holds all 7.
bool CvMClipboard::MoveObjects(CvArray<CvMObject*>& from, CvArray<CvMObject*>& to) {
  for (CvMObject* object : from) {
    if (!to.Add(object)) {
      to.mCount = 0;
      CvOutOfMemory();
      return false;
    }
  }
  from.mCount = 0;
  return true;
}

void CvMClipboard::SaveBackup() {
  ClearBackup();
  // Leaving here keeps the pose and morph list with the objects they were copied with. The backup
  // is then empty.
  if (!MoveObjects(mObjects, mObjectsBackup)) return;
  mPoseBackup = mPose;
  mPose = nullptr;
  mMorphsBackup = mMorphs;
  mMorphs = nullptr;
}

void CvMClipboard::RestoreBackup() {
  Clear();
  // On failure the current contents stay empty, and the backup still holds objects, pose and morph
  // list together.
  if (!MoveObjects(mObjectsBackup, mObjects)) return;
  mPose = mPoseBackup;
  mPoseBackup = nullptr;
  mMorphs = mMorphsBackup;
  mMorphsBackup = nullptr;
}

bool CvMClipboard::FinishMerge() {
  // The restore must not meet a pending error of the merge: it would read
  // as its own failure.
  const CvErrorAside aside;
  RestoreBackup();
  // Read before PutBack, so the answer tells of the restore alone and not of the merge's earlier
  // error.
  const bool ok = !CvFailed();
  if (aside.Any()) aside.PutBack();
  return ok;
}

void CvMClipboard::ClearBackup() {
  DeleteObjects(mObjectsBackup);
  DeletePose(mPoseBackup);
  DeleteMorphs(mMorphsBackup);
}

// ---------------------------------------------------------------------------
// Current material

void CvMClipboard::SetMaterial(const CvImage* image, int mode) {
  // The source is forgotten before the null test and both image cases, so no path leaves it set.
  ForgetMaterialSource();
  if (mMaterial == nullptr) return;
  if (image == nullptr) {
    mMaterial->FreeTexture();
    return;
  }
  try {
    mMaterial->SetTexture(*image);
  } catch (const CvFileError&) {
    CvOutOfMemory();
    return;
  }
  // The threshold just under 1.0 lets a value that rounding left a hair short still count as
  // opaque. An opacity of 1.0 becomes 0.99, while 0.999 or 0.5 stays as it is.
  if (mode == 4 && mMaterial->mOpacity >= 0.99999999) mMaterial->mOpacity = 0.99;
}

bool CvMClipboard::GetMaterialTexture(CvMClipTexture& out) const {
  out = CvMClipTexture{};
  if (mMaterial == nullptr) return false;
  out.mWidth = mMaterial->mTexture.mWidth;
  out.mHeight = mMaterial->mTexture.mHeight;
  // Just the pointer is copied, so it must not be used after the material's texture is replaced or
  // freed. True says that a material exists; its texture may still be empty.
  out.mPixels = mMaterial->mTexture.mPixels;
  return true;
}

bool CvMClipboard::HasMaterialTexture() const {
  return mMaterial != nullptr && mMaterial->mTexture.HasPixels();
}

double CvMClipboard::GetMaterialTransparency() const { return mMaterial != nullptr ? mMaterial->mOpacity : 1.0; }

double CvMClipboard::GetMaterialTransparencyAndTexture(CvMClipTexture& out) const {
  out = CvMClipTexture{};
  if (HasMaterialTexture()) GetMaterialTexture(out);
  return GetMaterialTransparency();
}

void CvMClipboard::SetMaterialParams(double a0, double a1, double a2, double b0, double b1, double b2, double c,
                                     double opacity, const double* projection) {
  if (mMaterial == nullptr) return;
  mMaterial->mAmbient = {a0, a1, a2};
  mMaterial->mDiffuse = {b0, b1, b2};
  mMaterial->mSpecular = c;
  mMaterial->mOpacity = opacity;
  // `projection` must point to seven values: the switch, then two vectors of three. With null the
  // switch is cleared, but the vectors stored earlier stay.
  if (projection != nullptr) {
    mMaterial->mOwnToneColours = projection[0] >= 0.0 ? 1 : 0;
    mMaterial->SetAuxVectors({projection[1], projection[2], projection[3]},
                             {projection[4], projection[5], projection[6]});
  } else {
    mMaterial->mOwnToneColours = 0;
  }
  ForgetMaterialSource();
}

void CvMClipboard::GetMaterialParams(double* a0, double* a1, double* a2, double* b0, double* b1, double* b2,
                                     double* c, double* opacity, double* projection) {
  // Tries again to make the material when there is none. If that fails too, none of the outputs is
  // written.
  if (mMaterial == nullptr) {
    mMaterial = new (std::nothrow) CvMShader();
    if (mMaterial == nullptr) {
      CvOutOfMemory();
      return;
    }
  }
  const CvMShader& m = *mMaterial;
  *a0 = m.mAmbient.x;
  *a1 = m.mAmbient.y;
  *a2 = m.mAmbient.z;
  *b0 = m.mDiffuse.x;
  *b1 = m.mDiffuse.y;
  *b2 = m.mDiffuse.z;
  *c = m.mSpecular;
  *opacity = m.mOpacity;
  if (projection != nullptr) {
    CvVec3 dark;
    CvVec3 highlight;
    m.GetAuxVectors(&dark, &highlight);
    // The sign matches the test in SetMaterialParams (>= 0.0 is on), so values read here can be
    // passed back unchanged.
    projection[0] = m.mOwnToneColours != 0 ? 1.0 : -1.0;
    projection[1] = dark.x;
    projection[2] = dark.y;
    projection[3] = dark.z;
    projection[4] = highlight.x;
    projection[5] = highlight.y;
    projection[6] = highlight.z;
  }
}

void CvMClipboard::ResetMaterialParams() {
  ForgetMaterialSource();
  if (mMaterial == nullptr) return;
  // The defaults come from a newly made material, so they are not repeated here. The tone colour
  // switch and its vectors are not reset.
  const CvMShader fresh;
  mMaterial->mAmbient = fresh.mAmbient;
  mMaterial->mDiffuse = fresh.mDiffuse;
  mMaterial->mSpecular = fresh.mSpecular;
  mMaterial->mOpacity = fresh.mOpacity;
  mMaterial->FreeTexture();
}

void CvMClipboard::PickMaterialFrom(CvMMeshObj* tag, const CvMShader* material) {
  if (mMaterial == nullptr || material == nullptr) return;
  // The old texture goes before the copy, so `material` must not be the current material itself.
  mMaterial->FreeTexture();
  ForgetMaterialSource();
  material->CopyToKeepOwner(mMaterial);
  // The current material belongs to no mesh and to no undo step, whatever
  // it was copied from.
  MakeFree(mMaterial);
  mMaterialSource = const_cast<CvMShader*>(material);
  mMaterialTag = tag;
}

void CvMClipboard::ApplyMaterialTo(CvMMeshObj* tag, CvMShader* material) {
  if (mMaterial == nullptr || material == nullptr) return;
  // The copy carries the element header too; the target keeps its own, so
  // a material backed up for undo stays paired with its backup and keeps
  // its place in its list.
  const int64_t mark = material->mMark;
  const int32_t state = material->mUndoState;
  CvMElement* copy = material->mCopy;
  CvMElement* prev = material->mPrev;
  CvMElement* next = material->mNext;
  mMaterial->CopyToKeepOwner(material);
  material->mMark = mark;
  material->mUndoState = state;
  material->mCopy = copy;
  material->mPrev = prev;
  material->mNext = next;
  mMaterialSource = material;
  mMaterialTag = tag;
}

// Both pointers are borrowed from a mesh, so dropping them deletes nothing, and the current
// material keeps its values.
void CvMClipboard::ForgetMaterialSource() {
  mMaterialSource = nullptr;
  mMaterialTag = nullptr;
}

void CvMClipboard::SetMaterialAlphaFromImage(CvImage* image) {
  if (image == nullptr || mMaterial == nullptr) return;
  mMaterial->SetAlphaFromImage(*image);
  // With a new alpha the material is no longer a plain copy of its source.
  ForgetMaterialSource();
}
