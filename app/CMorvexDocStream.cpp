// The document stream: reading a plain stream or a package into the
// document, and writing the document as a package (or a plain stream).
//
// A read goes into a document that is not yet shown to the user; when it
// fails, the caller deletes that document, so a refused file never leaves
// anything half-read behind. Every failure is reported once, here.
#include <memory>
#include <string>

#include "app/CBody.h"
#include "app/CChildFrame.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvImage.h"
#include "core/CvKeys.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"
#include "ui/CvToolLists.h"

namespace {

// Group 500 messages of a read.
constexpr int kMsgUnknownReadFailure = 3;
constexpr int kMsgTooNew = 45;
// Strings of a refused merge.
constexpr int kStrMergeLockedFile = 219;
constexpr int kStrMergeMangaFile = 221;
constexpr int kStrMergeLockedDocument = 222;

constexpr const char* kDataMember = "data.QZT";

// The old byte order of the locked versions.
bool IsLockedVersion(int version) {
  switch (version) {
    case -104:
    case -102:
    case -10:
    case -8:
    case -6:
    case -4:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void ThrowPackage(int code) {
  CvFileError e;
  e.code = code == kCvPkgDiskFull ? kCvFileDiskFull : (code == kCvPkgNoMemory ? kCvFileOutOfMemory : kCvFileIOError);
  e.cause = code == kCvPkgDiskFull ? kCvFileCauseDiskFull : kCvFileCauseGeneric;
  throw e;
}

// Leaves the stream at `at` when a version word starts the scene stream
// there. A stream without one (the oldest files) is read from its own
// first byte, which only a file of its own has.
bool InPlaceStreamStartsWithVersion(CvQFile& stream, int64_t at) {
  stream.mReadPos = stream.mReadFill = 0;
  if (stream.SeekTo(static_cast<int>(at)) != 0) return false;
  uint8_t head[4];
  if (stream.ReadRaw(head, 4) != 4 || stream.SeekTo(static_cast<int>(at)) != 0) return false;
  return static_cast<int32_t>(CvLoadBe32(head)) < 0;
}

// A pending error of the scene writer or reader as a file error.
void ThrowIfSceneFailed() {
  if (!CvPending()) return;
  const bool memory = gGlobals.mErrorCode == kCvErrOutOfMemory;
  CvClearError();
  throw CvFileError{kCvFileDamaged, memory ? kCvFileCauseNone : kCvFileCauseInvalidFile};
}

// The view's context current for the length of a read: textures are built
// while reading.
class ContextScope {
 public:
  explicit ContextScope(CvQView* view) : mView(view) {
    if (mView != nullptr && mView->HasContext()) mView->MakeCurrent(nullptr, true);
  }
  ~ContextScope() {
    if (mView != nullptr && mView->HasContext()) mView->MakeCurrent(nullptr, false);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  CvQView* mView;
};

// The version word that starts a scene stream, also made the stream's
// version for its records. The oldest files have no version word: their
// scene record starts at the first byte, and they read as version 0. A
// version newer than this program reads is refused.
int ReadStreamVersion(CvQFile& stream) {
  int version = 0;
  stream.ReadInt(version);
  if (version >= 0) {
    version = 0;
    CvRewindStream(stream);
  }
  stream.mVersion = version;
  if (version < kCvDocNewestVersion) throw CvFileError{kCvDocTooNew, kCvFileCauseNone};
  return version;
}

// The scene record into the scene; a pending error of the reader is out
// of memory. Shift held: each top-level object's layer for all under it.
void ReadSceneRecord(CvMDocObj& scene, CvQFile& stream) {
  CvClearError();
  scene.Read(stream, CvIsKeyDown(VK_SHIFT));
  if (CvPending()) {
    CvClearError();
    throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  }
  CvClearError();
}

// The scene's thumbnail as the 24-bit picture the package stores.
void ThumbnailToSection(const CvImage& image, CvDibSection& out) {
  if (!image.HasPixels() || image.mWidth <= 0 || image.mHeight <= 0) return;
  if (!out.Create(image.mWidth, image.mHeight, 24)) return;
  for (int y = 0; y < image.mHeight; ++y) {
    const uint8_t* src = image.mPixels + static_cast<size_t>(y) * image.mWidth * 4;
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < image.mWidth; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

}  // namespace

void CvRewindStream(CvQFile& stream) {
  stream.mReadPos = stream.mReadFill = 0;
  stream.SeekTo(stream.mSkipMacHeader ? 128 : 0);
}

bool CvIsTooNewNative(CvQFile& stream) {
  uint8_t head[8];
  CvRewindStream(stream);
  const bool whole = stream.ReadRaw(head, 8) == 8;
  CvRewindStream(stream);
  if (!whole) return false;
  const int32_t version = static_cast<int32_t>(CvLoadBe32(head));
  return version < kCvDocNewestVersion && CvLoadBe32(head + 4) == 5;
}

void CMorvexDoc::ReportReadError(int code, int cause) {
  CvClearError();
  if (code == kCvDocTooNew) {
    CvDialog::ErrorBox(kMsgTooNew);
  } else if (cause == kCvFileCauseLockViolation || cause == kCvFileCauseSharingViolation) {
    CvDialog::ErrorBox(kMsgFileBusy);
  } else {
    CvDialog::ErrorBox(kMsgUnknownReadFailure);
  }
}

// ---------------------------------------------------------------------------
// Reading

bool CMorvexDoc::ReadDocumentStream(CvQFile& stream, int mode) {
  if (mode == 2) return ReadStreamForMerge(stream);
  if (mode != 1) return false;
  try {
    int version = 0;
    CvRewindStream(stream);
    stream.ReadInt(version);
    CvRewindStream(stream);
    if (version < kCvDocNewestVersion) throw CvFileError{kCvDocTooNew, kCvFileCauseNone};
    if (CvDocumentVersionIsPackage(version)) {
      ReadPackageBody(stream);
    } else if (!ReadDocumentBody(stream)) {
      return false;
    }
  } catch (const CvFileError& e) {
    ReportReadError(e.code, e.cause);
    return false;
  }
  if (mLoaded == 0) return false;
  AddCameraObject();
  MarkNonAnimViews();
  return true;
}

// ---------------------------------------------------------------------------
// Merge

bool CMorvexDoc::ReadStreamForMerge(CvQFile& stream) {
  int version = 0;
  CvRewindStream(stream);
  stream.ReadInt(version);
  CvRewindStream(stream);
  if (IsLockedVersion(version)) {
    CvDialog::StringBox(kStrMergeLockedFile, kCvIconWarning);
    return false;
  }
  if (version < kCvDocNewestVersion) throw CvFileError{kCvDocTooNew, kCvFileCauseNone};
  if (!CvDocumentVersionIsPackage(version)) {
    ReadForMerge(stream);
    return mLoaded != 0;
  }
  // The package's title, description and thumbnail stay the document's own.
  // (Without a work folder the unpack refuses the empty path.)
  CvStagingFolder folder;
  folder.MakeTemporary();
  const int unpacked = UnpackFolder(stream, folder.Path());
  if (unpacked != kCvPkgOk) ThrowPackage(unpacked);
  CvQFile data(folder.Path() / kDataMember, CvQFile::kModeRead);
  data.mPath = stream.mPath;
  data.SetFilePath(stream.GetFilePath().c_str());
  ReadForMerge(data);
  return mLoaded != 0;
}

void CMorvexDoc::ReadForMerge(CvQFile& stream) {
  mLoaded = 0;
  // Textures are built while reading: a view's context is current (in a
  // human-body document the wizard's preview's).
  CvQView* qview = mViews.empty() ? nullptr : mViews.front()->GetQView();
  if (mViews.empty()) {
    for (CChildFrame* frame : GetFrames()) {
      if (CBody* body = frame->GetBodyView()) qview = body->GetPreview()->GetQView();
    }
  }
  if (qview == nullptr) return;
  ContextScope context(qview);
  ReadStreamVersion(stream);
  ReadSceneRecord(*mDocObj, stream);
  // The views and the settings of the file are not taken over.
  mLoaded = 1;
}

bool CMorvexDoc::MergeFile(CvQFile& stream, bool refreshLists) {
  CvMClipboard& clipboard = CvMClipboard::Get();
  clipboard.SaveBackup();
  bool merged = false;
  if (!CvFailed()) {
    if (mLocked) {
      CvDialog::StringBox(kStrMergeLockedDocument, kCvIconWarning);
    } else {
      merged = MergeScene(stream);
    }
  }
  // The user's clipboard comes back in every case, also after a failure.
  clipboard.FinishMerge();
  // The layer list shows the merged layers; the morph and key-frame lists,
  // when asked and showing this document, the merged targets and keys.
  if (merged) {
    CvLayerListRebind(mDocObj.get());
    if (refreshLists) {
      CvMorphListRebuild(this, false);
      CvAnimListRebuild(this, false);
    }
  }
  return merged;
}

bool CMorvexDoc::MergeScene(CvQFile& stream) {
  std::unique_ptr<CvMDocObj> other(new (std::nothrow) CvMDocObj());
  if (!other) {
    CvOutOfMemory();
    return false;
  }
  // The file is read into a scene of its own, swapped in for the read only:
  // every way out gives the document its scene and stream back.
  struct Swap {
    CMorvexDoc* doc;
    std::unique_ptr<CvMDocObj>& other;
    CvQFile* file;
    int loaded;
    bool swapped = true;
    void Restore() {
      if (!swapped) return;
      std::swap(doc->mDocObj, other);
      doc->mFile = file;
      doc->mLoaded = loaded;
      swapped = false;
    }
    ~Swap() { Restore(); }
  } swap{this, other, mFile, mLoaded};
  std::swap(mDocObj, other);
  mFile = &stream;

  try {
    if (!ReadStreamForMerge(stream)) return false;
  } catch (const CvFileError& e) {
    swap.Restore();
    ReportReadError(e.code, e.cause);
    return false;
  } catch (const std::bad_alloc&) {
    swap.Restore();
    ReportReadError(kCvFileOutOfMemory, kCvFileCauseNone);
    return false;
  }
  CvMDocObj* read = mDocObj.get();
  if (read->IsMangaMode()) {
    swap.Restore();
    CvDialog::StringBox(kStrMergeMangaFile, kCvIconWarning);
    return false;
  }
  // The file's morph targets come first: a library whose name an ordered
  // library here has already is renamed in the file's scene before its
  // objects are copied, so targets and bases keep matching.
  read->CopyAllMorphs();
  if (!CvFailed()) other->PasteMorphs(true, read);
  if (!CvFailed()) read->SetAllObjectsSelected(true);
  if (!CvFailed()) read->CopySelectedObjects();
  swap.Restore();
  other.reset();
  if (CvFailed()) return false;

  // The objects come in at the origin on their own layers; a paste that
  // fails takes back what it added.
  const CvVec3 origin{0, 0, 0};
  mDocObj->PasteObjects(&origin, true);
  if (CvFailed()) {
    const CvErrorAside aside;
    mDocObj->RevertToCommit();
    aside.PutBack();
    return false;
  }
  mDocObj->SetDisplayCacheFlags(false, false, false);
  return true;
}

void CMorvexDoc::ReadPackageBody(CvQFile& stream) {
  {
    CvDibSection picture;
    std::string title = mDocObj->mTitle;
    std::string description = mDocObj->mDescription;
    if (ReadPackageThumbs(stream.GetFilePath(), title, description, picture) == kCvPkgOk) {
      mDocObj->mTitle = title;
      mDocObj->mDescription = description;
      if (!picture.IsNull()) {
        mDocObj->mThumbnail.FreePixels();
        CvDibSectionToImage(picture, mDocObj->mThumbnail, true);
        CvClearError();
      }
    }
  }
  // A stored scene stream that ends the file is read where it lies.
  if (!stream.mSkipMacHeader) {
    const int64_t at = PackageTrailingStoredMember(stream, kDataMember);
    if (at < 0 && at != -1) ThrowPackage(static_cast<int>(at));
    if (at > 0 && InPlaceStreamStartsWithVersion(stream, at)) {
      if (!ReadDocumentBody(stream)) throw CvFileError{kCvFileDamaged, kCvFileCauseInvalidFile};
      return;
    }
  }
  CvStagingFolder folder;
  folder.MakeTemporary();
  const int unpacked = UnpackFolder(stream, folder.Path());
  if (unpacked != kCvPkgOk) ThrowPackage(unpacked);
  CvQFile data(folder.Path() / kDataMember, CvQFile::kModeRead);
  data.mPath = stream.mPath;
  if (!ReadDocumentBody(data)) throw CvFileError{kCvFileDamaged, kCvFileCauseInvalidFile};
}

bool CMorvexDoc::ReadDocumentBody(CvQFile& stream) {
  mRedrawAfterLoad = 0;
  // Textures are built while reading: the first view's context is current.
  CvQView* qview = mViews.empty() ? nullptr : mViews.front()->GetQView();
  ContextScope context(qview);
  const int version = ReadStreamVersion(stream);
  if (IsLockedVersion(version)) {
    stream.mOldByteOrder = 1;
    mLocked = 1;
  }
  ReadSceneRecord(*mDocObj, stream);
  if (version < -1) {
    ReadViews(stream);
    mDocObj->ReadSettings(stream);
    ThrowIfSceneFailed();
  }
  if (CMorvexView* first = GetFirstView()) RefreshViews(first);
  CvLayerListRebind(mDocObj.get());
  CvMorphListRebuild(this, false);
  CvAnimListRebuild(this, false);
  mLoaded = 1;
  if (mRedrawAfterLoad) {
    if (CMorvexView* first = GetFirstView()) RedrawAllViews(first, false);
    mRedrawAfterLoad = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Writing

int CMorvexDoc::WritePackage(int version, CvQFile& target, bool copy) {
  target.mVersion = version;
  CvClearError();
  auto writeStream = [&](CvQFile& out) {
    // The scene stream of a package is a stream of its own: it takes the
    // target's version and writing switches.
    out.TakeWriteSettings(target);
    CvQFile* previous = mFile;
    mFile = &out;
    struct Restore {
      CMorvexDoc* doc;
      CvQFile* previous;
      ~Restore() { doc->mFile = previous; }
    } restore{this, previous};
    out.WriteInt(version);
    if (IsLockedVersion(version)) out.mOldByteOrder = 1;
    mDocObj->Write(out);
    ThrowIfSceneFailed();
    WriteViews(out);
    mDocObj->WriteSettings(out);
    ThrowIfSceneFailed();
  };

  if (version < -99) {
    // The members are built beside the target, on its disk, so that a save
    // needs room only where the document goes; a stream without a file
    // name builds them in the temporary folder.
    CvStagingFolder staging;
    if (const int error = staging.Make(target.GetFilePath()); error != 0) {
      throw CvFileError{kCvFileCannotOpen, kCvFileCauseGeneric, error};
    }
    const std::filesystem::path& folder = staging.Path();
    CvDibSection picture;
    ThumbnailToSection(mDocObj->mThumbnail, picture);
    const int thumbs = WritePackageThumbs(folder, mDocObj->mTitle, mDocObj->mDescription, picture);
    if (thumbs != kCvPkgOk) ThrowPackage(thumbs);
    uint8_t header[8];
    CvDocumentPackageBytes(version, header);
    int packed = kCvPkgOk;
    if (mDocObj->mCompressedSave == 0) {
      // Stored: the scene stream goes straight into the package, behind the
      // thumbnails, with no member file of its own.
      packed = PackFolderWithLastMember(folder, target, header, kDataMember, writeStream);
    } else {
      {
        // A plain file of the private work folder: it needs neither the
        // temporary name nor the sync of a saved document.
        CvQFile data(folder / kDataMember, CvQFile::kModeCreate | CvQFile::kModeNoTruncate | CvQFile::kModeWrite);
        data.mPath = target.mPath;
        writeStream(data);
        data.CloseFile();
      }
      packed = PackFolder(folder, target, header, 0);
    }
    if (packed != kCvPkgOk) ThrowPackage(packed);
    target.CloseFile();
  } else {
    writeStream(target);
    target.CloseFile();
  }
  if (version != kCvDocumentVersionLocked && !copy) mModified = 0;
  return 0;
}

bool CMorvexDoc::WriteCopy(const std::filesystem::path& path) {
  try {
    CvQFile target(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    target.mPath = path.string();
    WritePackage(kCvDocumentVersionSaved, target, true);
  } catch (const CvFileError&) {
    CvClearError();
    return false;
  } catch (const std::bad_alloc&) {
    CvClearError();
    return false;
  }
  return true;
}
