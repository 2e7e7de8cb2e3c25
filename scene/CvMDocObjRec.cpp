// The scene's native record and its settings block.
//
// Record, in file order: the object tree as the document's group record
// (child 0 the ground grid); the grid word (style with 0 and 1 exchanged,
// plus 10 x the snap subdivisions), size, divisions and the two colours;
// the mode word (0 standard, 1 symmetric; in manga mode 10 or 120 by the
// outline flag plus 100 x the outline width, truncated; 2 reads as manga
// mode keeping the outline setting); from version -2 on the length unit and
// the settings flag (1: a settings block follows); below version -4 a
// section of announced length L holding the 99 layer flag bytes (bit 0
// shown, bit 1 editable), then the morph and the animation sections.
// The morph section is its size (8 plus its targets), the target count and
// the targets (a repeated library and target name keeps the first). The
// animation section is the document's animation data. A reader skips
// whatever follows them within L, so files with sections of later writers
// still load.
//
// Settings block: the compression flag, a skip flag (0), the layer count n,
// n x 256 and per layer a 256-byte slot: byte 0 the name's length, then
// the name's first 255 bytes padded with zeros.
//
// Readers read and check everything before they change the document: a
// damaged record throws the damaged-file error with this document as it
// was. Checked: the tree's first child is a ground grid; the section length
// lies within the bytes left; the layer count is 1..99 and the names' length
// is n x 256; grid size, divisions, snap subdivisions, style and colours
// fall back to the grid's defaults when out of range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "anim/CvMAnim.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "core/CvMMorph.h"
#include "core/CvMObjectRec.h"
#include "core/CvRecordText.h"
#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "core/CvRecordSpan.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

namespace {

constexpr int kLayerFlagBytes = 99;
constexpr int kDefaultSnap = 5;
constexpr double kDefaultSize = 100.0;
constexpr int kDefaultDivisions = 10;
// The grid settings dialog offers 1 to 16 snap subdivisions; a grid of more
// than this many cells per side is not one a file of this system holds.
constexpr int kMaxSnap = 16;
constexpr int kMaxDivisions = 10000;
constexpr double kMaxGridSize = 1e9;

CvMObject* MakeGridObject() { return new (std::nothrow) CvMGridObj(); }
void ReadGridRecord(CvQFile& file, CvMObject& o) { CvMObjectReadHeader(file, o); }
void WriteGridRecord(CvQFile& file, CvMObject& o) { CvMObjectWriteHeader(file, o); }

// The ground grid reads and writes as the bare object record it is stored
// as, but must come back as a grid object.
void RegisterGridRecord() {
  CvMObjectRecordClass c;
  c.mCreate = MakeGridObject;
  c.mRead = ReadGridRecord;
  c.mWrite = WriteGridRecord;
  CvMSetObjectRecordClass(kCvObjGrid, c);
}

// Style as stored: 0 and 1 exchanged, 2 kept.
int StoredStyle(int style) { return style == 0 ? 1 : (style == 1 ? 0 : style); }

bool IsColour(const CvVec3& c) {
  for (double v : {c.x, c.y, c.z}) {
    if (!(v >= 0.0 && v <= 1.0)) return false;
  }
  return true;
}

// A layer name as stored (UTF-8, or the legacy code page in older files),
// cut to 255 bytes on a character boundary.
std::string LayerNameFromSlot(const uint8_t* slot) {
  std::string name = CvNameFromField(slot, kCvLayerNameSize);
  name.resize(CvUtf8CutLength(name, kCvLayerNameSize - 1));
  return name;
}

// The top-level children of a tree being read, for the animation section.
class TreeScene final : public CvAnimScene {
 public:
  explicit TreeScene(CvMGroupObj& tree) : mTree(tree) {}
  int GetTopChildCount() override { return mTree.mChildren.mCount; }
  CvMObject* GetTopChild(int index) override {
    return index >= 0 && index < mTree.mChildren.mCount ? mTree.mChildren[index] : nullptr;
  }
  int FindTopChild(const CvMObject* object) override {
    for (int i = 0; i < mTree.mChildren.mCount; ++i) {
      if (mTree.mChildren[i] == object) return i;
    }
    return mTree.mChildren.mCount;
  }
  CvMObject* FirstSelectedTopObject() override { return nullptr; }
  void GetObjectTransform(CvMObject* object, CvMatrix* out) override { object->GetTransform(*out); }
  void SetObjectTransform(CvMObject* /*object*/, const CvMatrix& /*transform*/) override {}
  int GetObjectFlags(CvMObject* object) override { return object->mObjectFlags; }
  void CurrentObjectFromCamera(const CvCamera& /*camera*/) override {}
  bool ListLibraryMorphs(const char* /*library*/, CvArray<CvMorphName>& /*out*/) override { return true; }
  bool FindMorphRate(const char* /*library*/, const char* /*name*/, double* /*rate*/) override { return false; }
  void SetMorphRates(const char* /*library*/, int /*count*/, const char* const* /*names*/,
                     const double* /*rates*/) override {}
  void ResetMorphLibrary(const char* /*library*/) override {}

 private:
  CvMGroupObj& mTree;
};

// Save numbers go back to 0 on every path out of a write.
struct SaveNumberReset {
  CvMObject* mRoot;
  ~SaveNumberReset() { mRoot->SetSaveNumber(0); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Record

void CvMDocObj::Write(CvQFile& file) {
  RegisterGridRecord();
  // A merged manga mesh shown in place of the children goes first: the
  // record holds the document's own objects.
  if (mMangaSwapped != 0 || mMangaMesh != nullptr) DropMangaMesh();
  int counter = 0;
  AssignSaveNumbers(counter);
  SaveNumberReset reset{this};
  // A manga document stores the grid and one merged mesh carrying the
  // partner links.
  if (IsMangaMode()) {
    SaveMangaChildren(file);
  } else {
    CvMGroupObj::Write(file);
  }
  if (CvFailed()) return;

  int style = 0;
  double size = 0.0;
  int divisions = 0;
  int snap = 0;
  CvVec3 colour{};
  CvVec3 plane{};
  GetGridSettings(&style, &size, &divisions, &snap, &colour, &plane);
  file.WriteInt(StoredStyle(style) + 10 * snap);
  file.WriteDouble(size);
  file.WriteInt(divisions);
  for (double v : {colour.x, colour.y, colour.z, plane.x, plane.y, plane.z}) file.WriteDouble(v);

  int mode = mSymmetricMode != 0 ? 1 : 0;
  if (IsMangaMode()) {
    LoadMangaOutline();
    // The mode word holds outline widths up to 1.08.
    mode = (mMangaOutlineFlag != 0 ? 10 : 120) + static_cast<int>(100.0 * std::clamp(mMangaOutlineWidth, 0.0, 1.08));
  }
  file.WriteInt(mode);
  file.WriteInt(mLengthUnit);
  file.WriteInt(1);

  if (file.mVersion < -4) {
    int morphSize = 0;
    WriteMorphs(&file, &morphSize, 0);
    int animSize = 0;
    CvWriteAnimation(nullptr, &animSize, 0, *mAnim, *this, mLengthUnit, nullptr);
    file.WriteInt(morphSize + kLayerFlagBytes + animSize);
    uint8_t flags[kLayerFlagBytes];
    for (int i = 0; i < kLayerFlagBytes; ++i) {
      flags[i] = static_cast<uint8_t>((mLayerShown[i] != 0 ? 1 : 0) | (mLayerEditable[i] != 0 ? 2 : 0));
    }
    file.WriteBytes(flags, kLayerFlagBytes);
    WriteMorphs(&file, nullptr, morphSize);
    CvWriteAnimation(&file, nullptr, animSize, *mAnim, *this, mLengthUnit, nullptr);
  }
}

void CvMDocObj::Read(CvQFile& file, bool layersFromTopObjects) {
  RegisterGridRecord();
  const int version = file.mVersion;

  // ---- everything into temporaries first
  int kind = 0;
  file.ReadInt(kind);
  std::unique_ptr<CvMGroupObj> tree(new (std::nothrow) CvMGroupObj());
  if (tree == nullptr) CvMThrowOutOfMemory();
  tree->Read(file);
  if (CvPending()) {
    if (gGlobals.mErrorCode == kCvErrOutOfMemory) CvMThrowOutOfMemory();
    CvThrowDamaged();
  }
  if (tree->mChildren.mCount < 1 || tree->mChildren[0]->GetKind() != kCvObjGrid) CvThrowDamaged();

  int gridWord = 0;
  double size = 0.0;
  int divisions = 0;
  CvVec3 colour{};
  CvVec3 plane{};
  file.ReadInt(gridWord);
  file.ReadDouble(size);
  file.ReadInt(divisions);
  file.ReadDouble(colour.x);
  file.ReadDouble(colour.y);
  file.ReadDouble(colour.z);
  file.ReadDouble(plane.x);
  file.ReadDouble(plane.y);
  file.ReadDouble(plane.z);
  int mode = 0;
  file.ReadInt(mode);
  int unit = 0;
  int settingsFlag = 0;
  if (version < -1) {
    file.ReadInt(unit);
    file.ReadInt(settingsFlag);
  }
  bool haveFlags = false;
  uint8_t flags[kLayerFlagBytes];
  std::unique_ptr<CvMAnimData> anim;
  std::unique_ptr<CvMMorphList> morphs;
  if (version < -4) {
    int length = CvRecordSpan(file).ReadLength();
    if (length >= kLayerFlagBytes) {
      file.ReadBytes(flags, kLayerFlagBytes);
      haveFlags = true;
      length -= kLayerFlagBytes;
    }
    if (length > 0) {
      morphs.reset(new (std::nothrow) CvMMorphList());
      if (morphs == nullptr) CvMThrowOutOfMemory();
      length -= ReadMorphSection(file, length, *morphs);
    }
    if (length > 0) {
      anim.reset(new (std::nothrow) CvMAnimData());
      if (anim == nullptr) CvMThrowOutOfMemory();
      TreeScene scene(*tree);
      CvRecordSpan section(file, length);
      const int size = CvReadAnimation(file, *anim, scene, length);
      if (CvPending()) {
        if (gGlobals.mErrorCode == kCvErrOutOfMemory) CvMThrowOutOfMemory();
        CvThrowDamaged();
      }
      int64_t consumed = section.Used();
      // A section that announces more than its reader took ends where it
      // says it does.
      if (size > consumed && size <= length) {
        section.Skip(size - consumed);
        consumed = size;
      }
      if (consumed > length) CvThrowDamaged();
      length -= static_cast<int>(consumed);
    }
    // What newer writers add.
    CvMSkipBytes(file, length);
  }

  // ---- the new tree in place of the old one; nothing below can fail for
  // the file's sake
  if (!CvMDocMesh::Reserve(mChildren, tree->mChildren.mCount)) CvMThrowOutOfMemory();
  for (CvMObject* child : mChildren) delete child;
  mChildren.mCount = 0;
  for (CvMObject* child : tree->mChildren) {
    mChildren.Add(child);
    child->SetParent(this);
  }
  tree->mChildren.mCount = 0;
  SetTransform(tree->mTransform);
  mLayer = tree->mLayer;
  mObjectFlags = tree->mObjectFlags;
  mIsCurrent = tree->mIsCurrent;
  mTexMapping = tree->mTexMapping;
  InvalidateGeometry();
  // The animation read names the tree's objects, which are the document's
  // now; a file without the section keeps the new document's defaults.
  if (morphs != nullptr) {
    delete mMorphs;
    mMorphs = morphs.release();
  }
  // Library orders as the file left them, compacted to 0 .. k-1.
  RenumberLibraryOrders();
  if (anim != nullptr) {
    delete mAnim;
    mAnim = anim.release();
    mAnimUndoState = 0;
  }

  CvMGridObj* grid = GetGridObject();
  CvMGridObj defaults;
  int style = 0;
  switch (gridWord % 10) {
    case 0:
      style = kCvGridPlane;
      break;
    case 1:
      style = kCvGridBox;
      break;
    case 2:
      style = kCvGridWallBox;
      break;
    default:
      style = defaults.mGridType;
      break;
  }
  int snap = gridWord / 10;
  if (snap <= 0 || snap > kMaxSnap) snap = kDefaultSnap;
  if (!(size > 0.0 && size <= kMaxGridSize)) size = kDefaultSize;
  if (divisions < 1 || divisions > kMaxDivisions) divisions = kDefaultDivisions;
  if (!IsColour(colour)) colour = defaults.mGridColour;
  if (!IsColour(plane)) plane = defaults.mPlaneColour;
  grid->Rebuild(style, size, divisions, snap, colour, plane);

  mSymmetricMode = mode == 1 ? 1 : 0;
  mPrevSymmetric = mSymmetricMode;
  SetMangaMode(false);
  if (mode >= 10 && mode <= 118) {
    SetMangaMode(true);
    mMangaOutlineFlag = 1;
    mMangaOutlineWidth = (mode - 10) * 0.01;
  } else if (mode >= 120 && mode <= 228) {
    SetMangaMode(true);
    mMangaOutlineFlag = 0;
    mMangaOutlineWidth = (mode - 120) * 0.01;
  } else if (mode == 2) {
    SetMangaMode(true);
  }
  if (version < -1) {
    mLengthUnit = unit & 0xF;
    // The marker that a settings block follows.
    if (settingsFlag >= 0 && (settingsFlag & 1) != 0) mSavedLayerCount = -1;
  }
  if (haveFlags) {
    for (int i = 0; i < kLayerFlagBytes; ++i) {
      mLayerShown[i] = (flags[i] & 1) != 0 ? 1 : 0;
      mLayerEditable[i] = (flags[i] & 2) != 0 ? 1 : 0;
    }
  }
  grid->SetSymmetric(mSymmetricMode != 0);

  // ---- tidying of what was read
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvFailed()) return;
  for (CvMObject* m : meshes) {
    static_cast<CvMMeshObj*>(m)->DeleteOrphanGroups();
    if (CvFailed()) return;
  }
  RemoveEmptyGroups();
  if (CvFailed()) return;
  if (layersFromTopObjects) {
    for (int i = 1; i < mChildren.mCount; ++i) {
      CvMObject* child = mChildren[i];
      child->SetLayer(child->GetLayer());
      if (CvFailed()) return;
    }
  }
  GetLayerInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Settings block

void CvMDocObj::WriteSettings(CvQFile& file) {
  file.WriteInt(mCompressedSave != 0 ? 1 : 0);
  file.WriteInt(0);
  const int n = mLayerCount < 1 ? 1 : (mLayerCount > kCvLayerMax ? kCvLayerMax : mLayerCount);
  file.WriteInt(n);
  file.WriteInt(n * kCvLayerNameSize);
  uint8_t slot[kCvLayerNameSize];
  for (int i = 0; i < n; ++i) {
    std::memset(slot, 0, sizeof(slot));
    const size_t length = strnlen(mLayerNames[i], kCvLayerNameSize - 1);
    slot[0] = static_cast<uint8_t>(length);
    std::memcpy(slot + 1, mLayerNames[i], length);
    file.WriteBytes(slot, kCvLayerNameSize);
  }
}

void CvMDocObj::ReadSettings(CvQFile& file) {
  if (mSavedLayerCount != -1) return;
  int compressed = 0;
  int skip = 0;
  int n = 0;
  int length = 0;
  file.ReadInt(compressed);
  file.ReadInt(skip);
  file.ReadInt(n);
  file.ReadInt(length);
  if (n < 1 || n > kCvLayerMax) CvThrowDamaged();
  if (skip != 0) {
    CvMSkipBytes(file, length);
    mSavedLayerCount = 0;
    mCompressedSave = static_cast<uint8_t>(compressed & 1);
    SetLayerCount(n);
    // The stored count never hides an object's layer.
    GetLayerInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  if (length != n * kCvLayerNameSize) CvThrowDamaged();
  std::unique_ptr<uint8_t[]> slots(new (std::nothrow) uint8_t[length]);
  if (slots == nullptr) CvMThrowOutOfMemory();
  file.ReadBytes(slots.get(), length);

  mSavedLayerCount = 0;
  mCompressedSave = static_cast<uint8_t>(compressed & 1);
  SetLayerCount(n);
  for (int i = 0; i < n; ++i) {
    const uint8_t* slot = slots.get() + i * kCvLayerNameSize;
    const std::string name = LayerNameFromSlot(slot);
    std::memset(mLayerNames[i], 0, kCvLayerNameSize);
    std::memcpy(mLayerNames[i], name.data(), name.size());
  }
  GetLayerInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
}
