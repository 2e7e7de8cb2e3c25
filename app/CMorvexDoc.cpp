// The document's life cycle: construction, new, open, save, save as, the
// ".qzs" conversion, the close question and the close itself. The stream
// behind open and save is in CMorvexDocStream.cpp.
#include "app/CMorvexDoc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <wx/utils.h>

#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvOSUtils.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvStrings.h"
#include "core/CvQFileKind.h"
#include "core/CvRecordText.h"
#include "formats/CvQPackage.h"
#include "formats/CvQJpegServices.h"
#include "ui/CvToolLists.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CLibraryWindow.h"

namespace {

constexpr int kStrUntitled = 33755;
constexpr int kStrOpenFailed = 33769;
constexpr int kStrLibraryUntitled = 33918;
constexpr int kStrAskQzt = 62062;
constexpr int kStrExistsOverwrite = 62063;
constexpr int kStrBodyNotSaved = 62053;
constexpr int kStrAskToSave = 61698;
constexpr int kStrInvalidFileName = 61696;
// Group 500 messages of the document.
constexpr int kMsgLocked = 33;
constexpr int kMsgSaveLocked = 7;
// Message n of the core is string kCoreMessageBase + n.
constexpr int kCoreMessageBase = 33766;
// Why a file could not be saved or opened, beyond the core messages.
constexpr int kStrSaveReadOnlyFile = 40300;
constexpr int kStrSaveNoPermission = 40301;
constexpr int kStrSaveReadOnlyDisk = 40302;
constexpr int kStrSaveLinkLoop = 40303;
constexpr int kStrOpenNotAFile = 40304;
constexpr int kStrOpenNoPermission = 40305;
constexpr int kStrOpenLinkLoop = 40306;
// The two questions of a numbered save.
constexpr int kDlgNameTooLong = 321;
constexpr int kDlgNumberTooHigh = 322;

// A model file of another program (LWOB, the older text format, DXF) opens
// as a new standard document holding what the import brings; the import
// reports its own failures. The document keeps no path, so that Save asks
// for a name instead of writing over the model file; it is titled after it.
bool OpenByImport(CMorvexDoc* doc, const std::filesystem::path& path) {
  CvMDocObj* scene = doc->mDocObj.get();
  scene->SetSymmetricMode(false);
  scene->CommitUndoPoint(false);
  const int before = scene->mChildren.mCount;
  doc->ReadFile(path.c_str(), 0);
  if (scene->mChildren.mCount == before) return false;
  doc->SetTitle(path.stem().string());
  return true;
}

// The extension from the last '.', as written.
std::string ExtensionOf(const std::filesystem::path& path) { return path.extension().string(); }

bool IsQzs(const std::filesystem::path& path) { return CvUpperAscii(ExtensionOf(path)) == ".QZS"; }

// The path with its extension replaced: ".QZT" when the old one was
// ".QZS", ".qzt" otherwise.
std::filesystem::path QztPathFor(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out.replace_extension(ExtensionOf(path) == ".QZS" ? ".QZT" : ".qzt");
  return out;
}

CMorvexApp* App() { return dynamic_cast<CMorvexApp*>(wxTheApp); }

// A save error's message: disk full, locked, or any other.
int SaveMessageOf(const CvFileError& e) {
  if (e.cause == kCvFileCauseDirectoryFull || e.cause == kCvFileCauseDiskFull || e.code == kCvFileDiskFull) {
    return kMsgDiskFull;
  }
  if (e.cause == kCvFileCauseLockViolation || e.cause == kCvFileCauseSharingViolation) return kMsgSaveLocked;
  return kMsgSaveFailed;
}

// Tells why a save failed: a read-only file or disk, no permission, a loop
// of links, a full disk, a locked file; any other failure with the
// system's reason after the general message.
void ReportSaveFailure(const CvFileError& e) {
  switch (e.error) {
    case EPERM: CvDialog::StringBox(kStrSaveReadOnlyFile, kCvIconError); return;
    case EACCES: CvDialog::StringBox(kStrSaveNoPermission, kCvIconError); return;
    case EROFS: CvDialog::StringBox(kStrSaveReadOnlyDisk, kCvIconError); return;
    case ELOOP: CvDialog::StringBox(kStrSaveLinkLoop, kCvIconError); return;
    default: break;
  }
  const int message = SaveMessageOf(e);
  if (message == kMsgSaveFailed && e.error != 0) {
    CvDialog::TextBox(CvLoadAppString(kCoreMessageBase + message) + "\n(" + std::strerror(e.error) + ")",
                      kCvIconError);
    return;
  }
  CvDialog::ErrorBox(message);
}

// Tells why a document could not be opened, from the errno of the open.
void ReportOpenFailure(int error) {
  switch (error) {
    case ENOENT: CvDialog::ErrorBox(kMsgFileMissing); return;
    case kCvNotRegularFileErrno:
    case EISDIR:
    case ENXIO: CvDialog::StringBox(kStrOpenNotAFile, kCvIconError); return;
    case EACCES:
    case EPERM: CvDialog::StringBox(kStrOpenNoPermission, kCvIconError); return;
    case ELOOP: CvDialog::StringBox(kStrOpenLinkLoop, kCvIconError); return;
    default: CvDialog::StringBox(kStrOpenFailed); return;
  }
}

// An advisory lock on the target for the time of a save: a second writer
// (or a reader of this program) sees the file as locked.
class TargetLock {
 public:
  explicit TargetLock(const std::filesystem::path& path) {
    mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (mFd < 0) return;  // nothing there (yet): nothing to lock
    if (::flock(mFd, LOCK_EX | LOCK_NB) != 0) {
      mBusy = errno == EWOULDBLOCK;
      ::close(mFd);
      mFd = -1;
    }
  }
  ~TargetLock() {
    if (mFd >= 0) ::close(mFd);
  }
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;
  bool Busy() const { return mBusy; }

 private:
  int mFd = -1;
  bool mBusy = false;
};

}  // namespace

bool CvIsLibraryPath(const std::filesystem::path& path) {
  CMorvexApp* app = App();
  if (app == nullptr || app->mExeFolder.empty() || path.empty()) return false;
  // The library the window shows: beside the program or installed.
  const std::string library = CLibraryDialog::LibraryFolderOf(app->mExeFolder).string();
  const std::string p = path.string();
  return p.size() > library.size() && p.compare(0, library.size(), library) == 0 && p[library.size()] == '/';
}

// ---------------------------------------------------------------------------
// Construction

CMorvexDoc::CMorvexDoc(CDocTemplate* docTemplate) : mTemplate(docTemplate) {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int savedMode = prefs != nullptr ? prefs->mNewMode : 0;
  CMorvexApp* app = App();
  if (prefs != nullptr && app != nullptr && app->mOpening != 0 && prefs->mNewMode == 3) prefs->mNewMode = 0;
  const int mode = prefs != nullptr ? prefs->mNewMode : 0;
  mDocObj = std::make_unique<CvMDocObj>();
  mDocObj->mPickSettings.mCurrentTool = &gAppState.mCurrentTool;
  // The left-right follow mode is one for all documents: the command
  // toggles it, every document's moves read it.
  mDocObj->UseMirrorFollowMode(&gSyncSymmetricMove);
  mDocObj->SetUndoDepth(gAppState.mUndoDepth);
  mDocObj->SetNewLineStyle(&gAppState.mNewLineStyle);
  mDocObj->mLengthUnit = mode == 3 ? 1 : (prefs != nullptr ? prefs->mScale : 0) + 1;
  if (prefs != nullptr) prefs->mNewMode = savedMode;
  mHumanBody = savedMode == 3 ? 1 : 0;
  mLastSaveTick = CvTickCount();
}

CMorvexDoc::~CMorvexDoc() {
  CvMorphListForget(this);
  CvAnimListForget(this);
  if (gAppState.mActiveView != nullptr) {
    for (CMorvexView* view : mViews) {
      if (gAppState.mActiveView == view) gAppState.mActiveView = nullptr;
    }
  }
  // The scene goes last: the views have gone with their frames.
  mDocObj.reset();
}

// ---------------------------------------------------------------------------
// Framework state

void CMorvexDoc::SetPathName(const std::filesystem::path& path) {
  mPathName = path;
  // A name that is not UTF-8 is shown as the legacy code page reads it, or
  // with '?' for the bytes that are neither; the path keeps its bytes.
  std::string title = path.filename().string();
  if (!CvIsValidUtf8(title)) title = CvNameFromFile(title);
  if (!CvIsValidUtf8(title)) {
    for (char& c : title) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  SetTitle(title);
}

void CMorvexDoc::SetTitle(const std::string& title) {
  mTitle = title;
  for (CChildFrame* frame : GetFrames()) frame->OnUpdateFrameTitle(true);
}

void CMorvexDoc::AddView(CMorvexView* view) { mViews.push_back(view); }

void CMorvexDoc::RemoveView(CMorvexView* view) {
  mViews.erase(std::remove(mViews.begin(), mViews.end(), view), mViews.end());
}

int CMorvexDoc::Ask(const std::string& text, const std::string& caption, bool okCancel, bool warning) {
  if (sAsk) return sAsk(text, caption, okCancel, warning);
  if (CMorvexApp* app = App()) return app->AskUser(text, caption, okCancel ? 1 : 4, warning);
  return okCancel ? kCvDocCancel : kCvDocNo;
}

// ---------------------------------------------------------------------------
// New and open

bool CMorvexDoc::OnNewDocument() {
  mPathName.clear();
  mModified = 0;
  SetTitle(CvLoadAppString(kStrUntitled));
  return true;
}

bool CMorvexDoc::OnOpenDocument(const std::filesystem::path& path) {
  // The file is opened once, without waiting on anything that is not a
  // regular file (a FIFO, a device); a file another writer holds locked is
  // refused.
  const int fd = CvOpenRegularFile(path);
  if (fd < 0) {
    ReportOpenFailure(errno);
    return false;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      ReportReadError(kCvFileCannotOpen, kCvFileCauseLockViolation);
    } else {
      CvDialog::StringBox(kStrOpenFailed);
    }
    return false;
  }

  int kind = 0;
  std::unique_ptr<CvQFile> stream;
  try {
    stream = std::make_unique<CvQFile>(fd);
    stream->SetFilePath(path.c_str());
    stream->mPath = path.string();
    kind = CvQFileDetectKind(*stream);
  } catch (const CvFileError&) {
    CvDialog::StringBox(kStrOpenFailed);
    return false;
  }

  switch (kind) {
    case kCvKindNative:
    case kCvKindLocked:
    case kCvKindNativeV5:
      break;
    case kCvKindLwob:
    case kCvKindQvk:
    case kCvKindDxf:
      stream.reset();
      return OpenByImport(this, path);
    default:
      // A native header of a version this program does not know yet is
      // named as too new; every other kind is refused.
      if (CvIsTooNewNative(*stream)) {
        ReportReadError(kCvDocTooNew, 0);
      } else {
        CvDialog::ErrorBox(kMsgCannotImport);
      }
      return false;
  }

  mLoaded = 0;
  mFile = stream.get();
  const bool ok = ReadDocumentStream(*stream, 1);
  mFile = nullptr;
  if (!ok) return false;
  SetPathName(path);
  return true;
}

// ---------------------------------------------------------------------------
// Save

bool CMorvexDoc::OnSaveDocument(const std::filesystem::path& path) {
  if (mLocked) {
    CvDialog::ErrorBox(kMsgLocked);
    return false;
  }
  CvLayerListStoreNames();

  // Whether the target exists is asked with stat: nothing is created or
  // truncated before the new content is complete.
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  if (path.filename().empty() || !std::filesystem::is_directory(folder, ec) ||
      (existed && !std::filesystem::is_regular_file(path, ec))) {
    CvDialog::StringBox(kStrInvalidFileName, kCvIconError);
    return false;
  }
  // What saves killed part-way left beside the target goes first.
  {
    int linkError = 0;
    const std::filesystem::path content = CvResolveWriteTarget(path, linkError);
    CvRemoveStaleTemporaries(content.parent_path().empty() ? std::filesystem::path(".") : content.parent_path());
  }
  TargetLock lock(path);
  if (lock.Busy()) {
    CvDialog::ErrorBox(kMsgSaveLocked);
    return false;
  }

  // Numbered backups: the question when no numbered name can be had.
  CvPrefs* prefs = gGlobals.mPrefs;
  const bool backups = prefs != nullptr && prefs->mFlagBackup != 0;
  if (backups && existed) {
    std::string name;
    const int answer = NextNumberedFileName(path, name);
    if (answer == 1 || answer == 2) {
      const int dialog = answer == 1 ? kDlgNameTooLong : kDlgNumberTooHigh;
      std::string text = CvLoadAppString(CvDialogTextId(dialog, 9999));
      if (dialog == kDlgNumberTooHigh) text = CvLoadAppString(CvDialogTextId(dialog, 9998)) + "\n" + text;
      if (Ask(text, CvLoadAppString(CvDialogTextId(dialog, 0)), true, true) != kCvDocOk) return false;
    }
  }

  std::filesystem::path backupPath;
  try {
    if (backups && existed) {
      std::string name;
      if (NextNumberedFileName(path, name) == 0) {
        backupPath = folder / (name + ExtensionOf(path));
        // The old content stays under the backup name; the target itself
        // is replaced in one rename when the new content is complete. A
        // target that is a link keeps the content of the file it points to.
        int linkError = 0;
        const std::filesystem::path content = CvResolveWriteTarget(path, linkError);
        std::filesystem::create_hard_link(content, backupPath, ec);
        if (ec) std::filesystem::copy_file(path, backupPath, std::filesystem::copy_options::overwrite_existing);
      }
    }
    wxBusyCursor wait;
    CvQFile target(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    target.mPath = path.string();
    target.mWriteBatchMeshKind = mWriteBatchMeshKind;
    mFile = &target;
    WritePackage(kCvDocumentVersionSaved, target);
    mFile = nullptr;
  } catch (const CvFileError& e) {
    mFile = nullptr;
    if (!backupPath.empty()) std::filesystem::remove(backupPath, ec);
    ReportSaveFailure(e);
    return false;
  } catch (const std::filesystem::filesystem_error& e) {
    mFile = nullptr;
    if (!backupPath.empty()) std::filesystem::remove(backupPath, ec);
    ReportSaveFailure(CvFileError{kCvFileIOError, kCvFileCauseGeneric, e.code().value()});
    return false;
  }
  SetPathName(path);
  SetModifiedFlag(false);
  if (mAutoSavePhase == 1) mAutoSavePhase = 0;
  mLastSaveTick = CvTickCount();
  return true;
}

bool CMorvexDoc::DoFileSave() {
  std::filesystem::path path = mPathName;
  const bool library = CvIsLibraryPath(path);
  if (library) {
    path.clear();
    const size_t dot = mTitle.rfind('.');
    if (dot != std::string::npos) SetTitle(mTitle.substr(0, dot));
  }
  // A file that is read-only, or that does not exist, goes through Save As.
  bool readOnly = path.empty() || ::access(path.c_str(), W_OK) != 0;
  if (readOnly || library) return DoSave(nullptr);
  return DoSave(&path);
}

bool CMorvexDoc::DoSave(const std::filesystem::path* newName, bool replace, const std::filesystem::path& suggestion) {
  std::filesystem::path target;
  if (newName == nullptr || newName->empty()) {
    std::filesystem::path proposal = suggestion;
    if (proposal.empty()) {
      proposal = mPathName;
      if (proposal.empty()) proposal = mTitle;
      if (proposal.extension().empty()) proposal += ".qzt";
    }
    if (sChooseSavePath) {
      target = sChooseSavePath(proposal);
    } else if (CMorvexApp* app = App()) {
      target = app->ChooseSavePath(proposal);
    }
    if (target.empty()) return false;
  } else {
    target = *newName;
  }
  if (!OnSaveDocument(target)) return false;
  (void)replace;  // the document always takes the path it was saved to
  return true;
}

void CMorvexDoc::OnFileSave() {
  if (mDocObj->IsBodyMode()) return;
  if (IsQzs(mPathName)) {
    if (IsModified()) OfferQztConversion();
    return;
  }
  DoFileSave();
}

void CMorvexDoc::OnFileSaveAs() {
  const std::string name = mPathName.filename().string();
  const bool library = CvIsLibraryPath(mPathName);
  if (name.find('.', 1) == std::string::npos || (!IsQzs(mPathName) && !library)) {
    DoSave(nullptr);
    return;
  }
  std::filesystem::path suggestion;
  if (library) {
    CMorvexApp* app = App();
    suggestion = (app != nullptr ? app->mExeFolder : std::filesystem::path()) / (CvLoadAppString(kStrLibraryUntitled) + ".qzt");
  } else {
    suggestion = QztPathFor(mPathName);
  }
  const std::filesystem::path previous = mPathName;
  if (!DoSave(nullptr, true, suggestion)) mPathName = previous;
}

bool CMorvexDoc::OfferQztConversion() {
  if (Ask(CvLoadAppString(kStrAskQzt) + "\"QZT\"保存？", "", false) != kCvDocYes) return false;
  const std::filesystem::path target = QztPathFor(mPathName);
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    std::string text = CvLoadAppString(kStrExistsOverwrite);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, target.string());
    if (Ask(text, "", false) != kCvDocYes) return false;
  } else if (ec) {
    return false;
  }
  return DoSave(&target, false);
}

// ---------------------------------------------------------------------------
// Close

bool CMorvexDoc::SaveModified() {
  if (mHumanBody) {
    if (!IsModified()) return true;
    return Ask(CvLoadAppString(kStrBodyNotSaved), "", true, true) != kCvDocCancel;
  }
  if (IsQzs(mPathName)) {
    if (IsModified()) OfferQztConversion();
    return true;
  }
  if (!IsModified()) return true;
  std::string text = CvLoadAppString(kStrAskToSave);
  const size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, mTitle);
  int answer = kCvDocNo;
  if (CMorvexApp* app = App(); app != nullptr && !sAsk) {
    answer = app->AskUser(text, "", 3, false);
  } else if (sAsk) {
    answer = sAsk(text, "", false, false);
  }
  if (answer == kCvDocCancel) return false;
  if (answer == kCvDocYes) return DoFileSave();
  return true;
}

void CMorvexDoc::OnCloseDocument() {
  for (CChildFrame* frame : GetFrames()) frame->CloseChild(true);
  if (CMorvexApp* app = App()) {
    app->RemoveDocument(this);  // deletes this document
  }
}
