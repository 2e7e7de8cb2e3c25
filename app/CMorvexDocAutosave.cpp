// The autosave phase machine on the view's timer, and the additional
// information of package files: the open document's, one file's and many
// files' at once.
#include "app/CMorvexDocAutosave.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvJob.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackage.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxHost.h"
#include "scene/CvMDocObj.h"
#include "ui/CThumbDialogs.h"
#include "ui/CvDialogBridgeUi.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStrPackageFilter = 183;
constexpr int kStrAnimCaption = 188;
constexpr int kStrNoInformation = 210;
constexpr int kStrBatchConfirm = 226;
constexpr int kStrBatchCaption = 227;
constexpr int kStrPropertiesChanged = 228;
// Messages of the core's group.

std::string LowerExtension(const fs::path& path) {
  // The dot is dropped and the rest lower-cased, so "Scene.QZT" gives "qzt" and a name without an
  // extension gives an empty string. The bytes pass through unsigned char because tolower is
  // undefined for negative char values.
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return ext;
}

// A copy of the picture's pixels (same size); false without memory.
bool CopyImage(const CvImage& from, CvImage& to) {
  // The target is emptied before the source is looked at, so `from` and `to` must be different
  // objects. An empty source counts as success and leaves an empty target. The size is set only
  // once the pixels exist, so a failed allocation also leaves an empty picture.
  to.FreePixels();
  to.mWidth = to.mHeight = 0;
  if (!from.HasPixels() || from.mWidth <= 0 || from.mHeight <= 0) return true;
  to.mPixels = CvImageAllocPixels(from.mWidth, from.mHeight);
  if (to.mPixels == nullptr) return false;
  to.mWidth = from.mWidth;
  to.mHeight = from.mHeight;
  std::memcpy(to.mPixels, from.mPixels, from.ByteCount());
  return true;
}

// Turns the rows over (the document keeps its thumbnail top row first).
void FlipRows(CvImage& image) {
  if (!image.HasPixels()) return;
  // Four bytes a pixel. Only half the rows are visited, each swapped with its mirror: at height 5,
  // rows 0 and 4 and rows 1 and 3 change places and row 2 stays.
  const size_t row = static_cast<size_t>(image.mWidth) * 4;
  std::vector<uint8_t> buffer(row);
  for (int y = 0; y < image.mHeight / 2; ++y) {
    uint8_t* a = image.mPixels + static_cast<size_t>(y) * row;
    uint8_t* b = image.mPixels + static_cast<size_t>(image.mHeight - 1 - y) * row;
    std::memcpy(buffer.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, buffer.data(), row);
  }
}

// A 70 x 70 copy of a picture (an empty picture stays empty).
void ToThumbnailSize(const CvImage& from, CvImage& to) {
  if (!CopyImage(from, to)) return;
  if (to.HasPixels()) CvImageResize(to, CMorvexView::kThumbnailSize, CMorvexView::kThumbnailSize);
  CvClearError();
}

// A bottom-up picture as the 24-bit section the thumbnail writer takes.
bool ImageToSection(const CvImage& image, CvDibSection& out) {
  // An empty picture is a success that leaves the section uncreated; false means only that the
  // section could not be created, which the caller turns into kCvPkgNoMemory.
  if (!image.HasPixels() || image.mWidth <= 0 || image.mHeight <= 0) return true;
  if (!out.Create(image.mWidth, image.mHeight, 24)) return false;
  for (int y = 0; y < image.mHeight; ++y) {
    // Source rows are taken from the last one upwards: with 70 rows, section row 0 comes from
    // picture row 69.
    const uint8_t* src = image.mPixels + static_cast<size_t>(image.mHeight - 1 - y) * image.mWidth * 4;
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < image.mWidth; ++x, src += 4, dst += 3) {
      // The first and third colour bytes change places and the fourth byte is dropped, which makes
      // 3 bytes of every 4.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return true;
}

// The information of a package file: 0 when it has some.
int LoadInformation(const fs::path& path, std::string& title, std::string& description, CvImage& picture) {
  CvDibSection section;
  int result = 0;
  try {
    result = LoadFileThumbnail(path, LowerExtension(path), title, description, section, CMorvexView::kThumbnailSize);
  } catch (const CvFileError&) {
    // The exception becomes a package code, so callers have one result to test and a batch can go
    // on with its next file.
    result = kCvPkgCannotOpen;
  }
  CvClearError();
  if (result != 0) return result;
  // Emptied first, so a file with texts but no picture hands back an empty picture and not the
  // caller's old one.
  picture.FreePixels();
  picture.mWidth = picture.mHeight = 0;
  if (!section.IsNull()) CvDibSectionToImage(section, picture, false);
  CvClearError();
  return 0;
}

// The question of a folder's batch: its "%s" becomes the folder, its "%d"
// the number of files.
std::string BatchQuestion(const fs::path& folder, size_t count) {
  // The placeholders are replaced as plain text, the first of each kind only; a translation that
  // lacks one simply goes without it.
  std::string text = CvLoadAppString(kStrBatchConfirm);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, folder.string());
  if (size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

// The default busy test for CvAutoSaveTick: a held modifier key or mouse button, a running job or
// a disabled main window. Without a main window the last test counts as idle.
bool DefaultUserBusy() {
  for (short key : {short(VK_SHIFT), short(VK_CONTROL), short(VK_MENU), short(VK_LBUTTON), short(VK_RBUTTON)}) {
    if (CvIsKeyDown(key)) return true;
  }
  if (CvJobRunning()) return true;
  // A modal dialog disables the main window.
  auto* frame = reinterpret_cast<wxWindow*>(gAppState.mMainFrame);
  return frame != nullptr && !frame->IsEnabled();
}

}  // namespace

// ---------------------------------------------------------------------------
// Autosave

CAutoSaveWorld& CvAutoSaveWorld() {
  // Built on the first call and shared from then on. The reference is not const, so the clock and
  // the busy test can be replaced for all later timer ticks.
  static CAutoSaveWorld world{[] { return CvTickCount(); }, DefaultUserBusy};
  return world;
}

// The suffix is appended and the extension kept: "a.qzt" gives "a.qzt.bak", so it cannot collide
// with the backup of "a.qzh" in the same folder.
fs::path CvAutoSavePath(const fs::path& path) {
  fs::path backup = path;
  backup += ".bak";
  return backup;
}

// One step of the phase machine kept in the document: phase 0 arms, phase 1 waits, phase -1 marks
// a backup being written, and the end of a write leads back to 0. At most one transition out of
// waiting happens per call, and the answer tells which branch was taken.
CAutoSaveStep CvAutoSaveTick(CMorvexDoc& doc, const CAutoSaveWorld& world) {
  const CvPrefs* prefs = gGlobals.mPrefs;
  if (doc.GetDocObj() == nullptr || doc.mLocked != 0 || prefs == nullptr || prefs->mAutoSaveFlag == 0)
    return CAutoSaveStep::kOff;
  const uint32_t now = world.now ? world.now() : CvTickCount();
  if (doc.mAutoSavePhase == 0) {
    // Arming starts the interval at this tick and sets mLastActivity to 0, which holds the backup
    // back until code outside this function records an activity.
    doc.mAutoSavePhase = 1;
    doc.mLastActivity = 0;
    doc.mLastSaveTick = now;
    return CAutoSaveStep::kArmed;
  }
  // A tick that arrives while the backup is being written finds phase -1 and stops here, so writes
  // do not nest.
  if (doc.mAutoSavePhase != 1 || doc.mLastActivity == 0) return CAutoSaveStep::kWaiting;
  // Being busy moves the last activity to now, so the difference below becomes 0 and the whole
  // pause must pass again after the user lets go.
  if (world.userBusy && world.userBusy()) doc.mLastActivity = now;
  // Unsigned differences: the tick counter's wrap does no harm.
  if (now - doc.mLastActivity <= kCvAutoSavePause) return CAutoSaveStep::kWaiting;
  // Minutes to milliseconds plus a fixed extra: 5 minutes give 300000 + kCvAutoSaveExtra. A
  // negative preference counts as 0. Both the pause and this interval must be exceeded, not just
  // reached.
  const uint32_t interval = static_cast<uint32_t>(std::max(prefs->mAutoSaveMin, 0)) * 60000u + kCvAutoSaveExtra;
  if (now - doc.mLastSaveTick <= interval) return CAutoSaveStep::kWaiting;
  // Set before the export, since this is what turns away ticks during the write.
  doc.mAutoSavePhase = -1;
  // A document that was never saved has no place for a backup. It still passes through phase 0
  // below, so it waits another full interval before it is looked at again.
  CAutoSaveStep step = CAutoSaveStep::kNoPath;
  if (!doc.GetPathName().empty()) {
    // Kept across the export because writing a document stream can clear mModified; without this
    // the user could close the document without being asked to save.
    const int modified = doc.mModified;
    const std::string backup = CvAutoSavePath(doc.GetPathName()).string();
    {
      wxBusyCursor wait;
      doc.ExportFile(backup.c_str(), kCvKindAutosave);
    }
    // A backup is no save: the document keeps its state.
    doc.mModified = modified;
    step = CAutoSaveStep::kWritten;
  }
  // The next tick arms again, which restarts the interval and clears mLastActivity. A document
  // left alone after its backup is therefore not written over and over.
  doc.mAutoSavePhase = 0;
  return step;
}

void CMorvexView::StartAutoSaveTimer() {
  // A second call must not get past here, or the handler would be bound twice and each timer event
  // would run two ticks.
  if (mAutoSaveTimer) return;
  mAutoSaveTimer = std::make_unique<wxTimer>(this, kCvAutoSaveTimerId);
  // The timer belongs to the view, so its events arrive at the view under this id. Each view has
  // its own timer, but the phase and the times lie in the document, so several views of one
  // document drive a single machine.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnAutoSaveTimer(); }, kCvAutoSaveTimerId);
  mAutoSaveTimer->Start(kCvAutoSaveTimerMs);
}

void CMorvexView::OnAutoSaveTimer() {
  if (!mQView || mDocument == nullptr) return;
  CvAutoSaveTick(*mDocument, CvAutoSaveWorld());
}

// ---------------------------------------------------------------------------
// Additional information of package files

std::string CvApplyInfoMode(int mode, const std::string& current, const std::string& text) {
  // Mode 1 replaces the text, mode 2 appends to it, mode 3 removes every occurrence of `text`, and
  // other values keep it as it is.
  switch (mode) {
    case 1:
      return text;
    case 2:
      return current + text;
    case 3: {
      // An empty search text is found at every position without moving `from` on, so the loop
      // below would never end.
      if (text.empty()) return current;
      std::string out;
      size_t from = 0;
      // The search runs over the original string and goes on behind each match, so text that only
      // forms when the pieces are joined stays: removing "ab" from "aabb" leaves "ab".
      for (size_t at = current.find(text); at != std::string::npos; at = current.find(text, from)) {
        out.append(current, from, at - from);
        from = at + text.size();
      }
      out.append(current, from, std::string::npos);
      return out;
    }
    default:
      return current;
  }
}

// Unpacks the package into a staging folder, writes new thumbnail members there and packs the
// folder back over `path`. Until the pack step the file is only read, so earlier failures leave it
// untouched. A null picture gives an empty thumbnail; callers that want to keep the old one must
// pass it in.
int CvRewritePackageInfo(const fs::path& path, const std::string& title, const std::string& description,
                         const CvImage* picture) {
  uint8_t header[8] = {};
  // The members are rebuilt beside the file, on its disk. (Without a work
  // folder the unpack refuses the empty path.)
  CvStagingFolder folder;
  folder.Make(path);
  try {
    CvQFile in(path, CvQFile::kModeRead);
    // The first 8 bytes are kept and handed to the pack step for the new file. A file shorter than
    // that is refused.
    if (in.ReadRaw(header, 8) != 8) return kCvPkgFileError;
    // The read buffer is emptied and the file put back to byte 0, because the unpack needs the
    // package from its start, including the header just read.
    in.mReadPos = in.mReadFill = 0;
    in.SeekTo(0);
    const int unpacked = UnpackFolder(in, folder.Path());
    // Closed before the pack step replaces the file at the same path.
    in.CloseFile();
    if (unpacked != kCvPkgOk) return unpacked;
  } catch (const CvFileError& e) {
    CvClearError();
    return PackageErrorFromFileException(e);
  }
  CvImage thumb;
  if (picture != nullptr) ToThumbnailSize(*picture, thumb);
  CvDibSection section;
  if (!ImageToSection(thumb, section)) return kCvPkgNoMemory;
  const int thumbs = WritePackageThumbs(folder.Path(), title, description, section);
  if (thumbs != kCvPkgOk) return thumbs;
  // Members always compressed; the temporary file lies beside the original.
  const int packed = PackFolderToFile(folder.Path(), path, header, 0);
  CvClearError();
  return packed;
}

// Adds the matching files of the folder and its subfolders to `out` without clearing it. `ext`
// comes without a dot and in either case. Only this call's finds are sorted, so earlier entries
// keep their place in front.
void CvFindFilesByExtension(const fs::path& folder, const std::string& ext, std::vector<fs::path>& out) {
  std::string want = ext;
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  std::vector<fs::path> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // Stepping with an error code ends the walk on a failure instead of throwing; files found up to
  // then are kept. A folder that cannot be opened adds nothing.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A separate code, so an entry whose type cannot be read is skipped without ending the whole
    // walk.
    std::error_code typeError;
    if (it->is_regular_file(typeError) && LowerExtension(it->path()) == want) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
}

// ---------------------------------------------------------------------------
// The dialogs of the commands

CPropertyDialogs CvDefaultPropertyDialogs() {
  CPropertyDialogs d;
  d.editThumb = [](std::string& title, std::string& description, int& compress, CvImage& picture,
                   bool compressDisabled, const std::string& caption, const std::function<bool(CvImage&)>& render) {
    CThumbDialog dialog(CvDialogParent());
    dialog.mCaption = caption;
    dialog.mTitle = title;
    dialog.mDescription = description;
    dialog.mCompress = compress;
    dialog.mCompressDisabled = compressDisabled ? 1 : 0;
    dialog.mRender = render;
    // The dialog gets its own pixels; the caller's values are written only after OK, so cancelling
    // changes nothing.
    CopyImage(picture, dialog.mPicture);
    // Must come before DoModal, which does not return until the dialog is closed.
    CvNotifyBridgeDialog(&dialog);
    if (dialog.DoModal() != kIdOk) return false;
    title = dialog.mTitle;
    description = dialog.mDescription;
    compress = dialog.mCompress;
    CopyImage(dialog.mPicture, picture);
    return true;
  };
  d.chooseFile = [] {
    CvFileChoice choice;
    choice.mFilter = CvLoadAppString(kStrPackageFilter);
    choice.mDefaultExt = "QZE";
    choice.mMustExist = true;
    const std::vector<fs::path> chosen = CvWxChooseFiles(choice, CvDialogParent());
    return chosen.empty() ? fs::path() : chosen.front();
  };
  d.chooseFiles = [] {
    CvFileChoice choice;
    choice.mFilter = CvLoadAppString(kStrPackageFilter);
    choice.mDefaultExt = "QZE";
    choice.mMustExist = true;
    choice.mMultiple = true;
    return CvWxChooseFiles(choice, CvDialogParent());
  };
  d.chooseFolder = [] {
    CFolderBrowser browser(CvLoadAppString(kStrChooseFolder), {}, CvDialogParent());
    return browser.DoModal() == 1 ? browser.GetPath() : fs::path();
  };
  d.askBatch = [](CBatchThumbValues& values) {
    CManyThumbDialog dialog(CvDialogParent());
    CvNotifyBridgeDialog(&dialog);
    if (dialog.DoModal() != kIdOk) return false;
    values = dialog.Values();
    return true;
  };
  d.confirm = [](const std::string& text, const std::string& caption) {
    return CvWxMessageBox(text, caption, kCvIconInfo, kCvBoxOkCancel, CvDialogParent()) == kCvAnswerOk;
  };
  d.openAndRender = [](const fs::path& path, const CBatchThumbValues& v, CvImage& picture) {
    // Without the application object no picture can be rendered; the batch then falls back to the
    // file's own thumbnail.
    auto* app = dynamic_cast<CMorvexApp*>(wxTheApp);
    if (app == nullptr) return false;
    return app->OpenAndRender(path, v.newThumbnails != 0, &picture, v.compress != 0, v.viewSize,
                              v.adjustDisplay != 0, v.lightFront != 0, v.betaMark != 0);
  };
  return d;
}

CPropertyDialogs& CvPropertyDialogs() {
  // The defaults are copied in once. Hooks can be replaced through the reference and may be empty,
  // which is why the commands test each one before calling it.
  static CPropertyDialogs dialogs = CvDefaultPropertyDialogs();
  return dialogs;
}

// ---------------------------------------------------------------------------
// Commands of the view

bool CMorvexView::EditThumbInfo(std::string& title, std::string& description, CvImage& picture, bool& compress,
                                bool fileMode, bool animCaption) {
  CvImage shown;
  // The dialog works on copies, with the picture cut down to thumbnail size. The caller's
  // arguments change only when it answers true.
  ToThumbnailSize(picture, shown);
  int compressValue = compress ? 1 : 0;
  std::string newTitle = title;
  std::string newDescription = description;
  const std::string caption = animCaption ? CvLoadAppString(kStrAnimCaption) : std::string();
  // Captures this view, so the dialog may call it only while this method is running.
  auto render = [this](CvImage& out) { return ExportViewImage(&out, false, false); };
  if (!CvPropertyDialogs().editThumb ||
      !CvPropertyDialogs().editThumb(newTitle, newDescription, compressValue, shown, fileMode, caption, render))
    return false;
  title = newTitle;
  description = newDescription;
  compress = compressValue != 0;
  // Scaled once more, because the picture that comes back may be a fresh rendering of another
  // size.
  ToThumbnailSize(shown, picture);
  return true;
}

// False means only that there was no path or no information to show, which OnFileProperties turns
// into its message. Cancelling and a failed write both answer true; the latter has already shown
// its own box.
bool CMorvexView::EditFileProperties(const char* path) {
  if (path == nullptr || *path == 0) return false;
  std::string title;
  std::string description;
  CvImage picture;
  if (LoadInformation(path, title, description, picture) != 0) return false;
  bool compress = false;
  // File mode disables the compression choice, and the value that comes back is not used: the
  // rewrite fixes how the members are packed.
  if (!EditThumbInfo(title, description, picture, compress, true, true)) return true;
  const int result = CvRewritePackageInfo(path, title, description, &picture);
  if (result != kCvPkgOk) {
    // The original is as it was.
    CvDialog::ErrorBox(result == kCvPkgDiskFull ? kMsgDiskFull : kMsgSaveFailed);
  }
  return true;
}

void CMorvexView::OnFileProperties() {
  if (!CvPropertyDialogs().chooseFile) return;
  const fs::path path = CvPropertyDialogs().chooseFile();
  if (path.empty()) return;
  if (!EditFileProperties(path.c_str())) CvDialog::StringBox(kStrNoInformation);
}

void CMorvexView::OnEditDocumentProperties() {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr) return;
  CvMDocObj* scene = mDocument->GetDocObj();
  CvImage picture;
  CopyImage(scene->mThumbnail, picture);
  // The dialog works with the bottom row first, the scene with the top row first. The copy is
  // turned here and turned back before it is stored; leaving out either step would put the
  // thumbnail upside down.
  FlipRows(picture);
  bool compress = scene->mCompressedSave != 0;
  std::string title = scene->mTitle;
  std::string description = scene->mDescription;
  if (!EditThumbInfo(title, description, picture, compress, false, false)) return;
  scene->mTitle = title;
  scene->mDescription = description;
  scene->mCompressedSave = compress ? 1 : 0;
  FlipRows(picture);
  scene->mThumbnail = std::move(picture);
  // Written with the next save; the document is not marked modified.
}

void CMorvexView::OnBatchFileProperties() {
  CPropertyDialogs& dialogs = CvPropertyDialogs();
  std::vector<fs::path> files;
  // With Ctrl held the batch takes a whole folder tree and asks for confirmation with the file
  // count; otherwise the user picks the files and no such question follows.
  if (CvIsKeyDown(VK_CONTROL)) {
    if (!dialogs.chooseFolder) return;
    const fs::path folder = dialogs.chooseFolder();
    if (folder.empty()) return;
    // Two searches into one list: all "qzt" files in sorted order, then all "qzh" files.
    CvFindFilesByExtension(folder, "qzt", files);
    CvFindFilesByExtension(folder, "qzh", files);
    const std::string text = BatchQuestion(folder, files.size());
    if (!dialogs.confirm || !dialogs.confirm(text, CvLoadAppString(kStrBatchCaption))) return;
  } else {
    if (!dialogs.chooseFiles) return;
    files = dialogs.chooseFiles();
  }
  if (files.empty()) return;
  CBatchThumbValues values;
  if (!dialogs.askBatch || !dialogs.askBatch(values)) return;
  for (const fs::path& path : files) {
    CvImage rendered;
    const bool made = dialogs.openAndRender && dialogs.openAndRender(path, values, rendered);
    // Clears what a failed open may have left in the error state before this file's package is
    // read.
    CvClearError();
    std::string title;
    std::string description;
    CvImage own;
    if (LoadInformation(path, title, description, own) != 0) {
      CvDialog::TextBox(CvLoadAppString(kStrNoInformation) + "\r\n" + "ファイル：" + path.string());
      continue;
    }
    // Worked out from this file's own texts each time, so appending or removing does not carry
    // over from one file to the next.
    title = CvApplyInfoMode(values.titleMode, title, values.title);
    description = CvApplyInfoMode(values.descriptionMode, description, values.description);
    // The new rendering is used only when it was asked for, succeeded and has pixels. Otherwise
    // the file's own picture is passed, since null would erase the thumbnail.
    const CvImage* picture = values.newThumbnails != 0 && made && rendered.HasPixels() ? &rendered : &own;
    const int result = CvRewritePackageInfo(path, title, description, picture);
    if (result != kCvPkgOk) {
      // That file stays as it was; the batch goes on.
      CvDialog::ErrorBox(result == kCvPkgDiskFull ? kMsgDiskFull : kMsgSaveFailed);
    }
  }
  // Shown once the loop is through, even when single files failed; those have had their own
  // messages.
  CvDialog::StringBox(kStrPropertiesChanged, kCvIconInfo);
}
