#pragma once
// Work on whole files beside the scene: the autosave that writes a backup
// copy of a document after a period of work followed by a pause, and the
// additional information (title, description, 70 x 70 picture) that package
// files carry, edited for the open document, one file or many files.
//
// The backup goes through the document's export of the backup kind, which
// writes a temporary file beside "<path>.bak" and renames it over the old
// backup only when it is complete; the modified flag is never touched. A
// failed backup beeps and leaves a diagnostic line, never a box (it runs
// from a timer).
//
// Rewriting a package's information unpacks it into a work folder, replaces
// the thumbnail members and packs the folder into a temporary file in the
// package's own folder, renamed over the original only when complete: a
// failure keeps the original as it was. The work folder is removed on every
// path.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class CMorvexDoc;
class CvImage;

// ---- Autosave ---------------------------------------------------------------

// What the autosave sees of the machine; tests replace the entries.
struct CAutoSaveWorld {
  // The tick clock in milliseconds (wrapping); default CvTickCount.
  std::function<uint32_t()> now;
  // Whether the user is busy: Shift, Ctrl or Alt or the left or right
  // mouse button held, a modal dialog open, or a job running. Default: the
  // key state of the host and the main frame's enabled state.
  std::function<bool()> userBusy;
};
CAutoSaveWorld& CvAutoSaveWorld();
// The pause that must follow the last command or input, and the interval
// added to the preference's minutes (milliseconds).
constexpr uint32_t kCvAutoSavePause = 3000;
constexpr uint32_t kCvAutoSaveExtra = 10000;
// The view's timer that drives the autosave.
constexpr int kCvAutoSaveTimerId = 1;
constexpr int kCvAutoSaveTimerMs = 2000;

enum class CAutoSaveStep : uint8_t {
  kOff,      // autosave off, no scene, or a locked document
  kArmed,    // the interval started now
  kWaiting,  // armed, but no command ended, the user is busy or the time is not up
  kWritten,  // the backup was attempted (kNoPath: there was nothing to write to)
  kNoPath,
};

// One tick of the autosave phase machine of `doc`: 0 disarmed -> 1 armed
// (interval stamped) -> -1 while the backup is written -> 0. The backup is
// "<path>.bak" through ExportFile with the backup kind; an unchanged
// document is saved again, and the modified flag stays as it was.
CAutoSaveStep CvAutoSaveTick(CMorvexDoc& doc, const CAutoSaveWorld& world);
// The backup path of a document path (the full name with ".bak" appended).
std::filesystem::path CvAutoSavePath(const std::filesystem::path& path);

// ---- Additional information of package files --------------------------------

// How the batch changes a title or a description: 0 keep, 1 replace by the
// text, 2 append the text, 3 remove every occurrence of the text.
std::string CvApplyInfoMode(int mode, const std::string& current, const std::string& text);

// Replaces the title, description and (when `picture` holds pixels; bottom
// row first, scaled to 70 x 70) the picture of the package file `path`, keeping its 8 header bytes
// and storing the members compressed. 0, or a negative package code (the
// original then stays as it was).
int CvRewritePackageInfo(const std::filesystem::path& path, const std::string& title,
                         const std::string& description, const CvImage* picture);

// Every file under `folder` (subfolders too) whose extension, compared
// without case, is `ext` (no dot), in name order, appended to `out`.
void CvFindFilesByExtension(const std::filesystem::path& folder, const std::string& ext,
                            std::vector<std::filesystem::path>& out);

// The values of the batch dialog.
struct CBatchThumbValues {
  std::string title;
  std::string description;
  int titleMode = 0;
  int descriptionMode = 0;
  int newThumbnails = 0;
  int compress = 0;
  int viewSize = 0;  // 0..2000; 0 leaves the view as it is
  int adjustDisplay = 0;
  int lightFront = 0;
  int betaMark = 0;
};

// The dialogs and choosers of the file-property commands; tests replace
// them. The defaults open the real windows.
struct CPropertyDialogs {
  // The additional-information dialog: true on OK with the values changed.
  // `picture` is a 70 x 70 image, bottom row first; `render` makes a thumbnail
  // of the current view into it (the dialog's "use the current view").
  std::function<bool(std::string& title, std::string& description, int& compress, CvImage& picture,
                     bool compressDisabled, const std::string& caption,
                     const std::function<bool(CvImage&)>& render)>
      editThumb;
  // One package file to open; empty when cancelled.
  std::function<std::filesystem::path()> chooseFile;
  // Several files; empty when cancelled.
  std::function<std::vector<std::filesystem::path>()> chooseFiles;
  // A folder (title string 197); empty when cancelled.
  std::function<std::filesystem::path()> chooseFolder;
  // The batch dialog: true on OK.
  std::function<bool(CBatchThumbValues&)> askBatch;
  // The question before a folder's files change: true on OK.
  std::function<bool(const std::string& text, const std::string& caption)> confirm;
  // Opens a file, adjusts and saves it as asked and, with new thumbnails,
  // renders it into `picture` (bottom row first). False when it failed.
  std::function<bool(const std::filesystem::path&, const CBatchThumbValues&, CvImage& picture)> openAndRender;
};
CPropertyDialogs& CvPropertyDialogs();
CPropertyDialogs CvDefaultPropertyDialogs();
