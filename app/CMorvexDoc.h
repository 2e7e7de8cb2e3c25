#pragma once
// A document: one scene, the file it came from, and the child frames that
// show it.
//
// Document stream (big-endian): the version word, the scene record, and
// below version -1 the view count, one view record per view and the
// settings block. Versions below -100 are packages: the stream above is the
// member "data.QZT" beside the thumbnail members. Saving always writes a
// temporary file in the target's folder, syncs it and renames it over the
// target, so a failed save leaves the previous file as it was.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChildFrame;
class CDocTemplate;
class CMorvexView;
class CvMDocObj;
class CvMMeshObj;
class CvMObject;
class CvQFile;
class CvQView;
struct CvDisplaySettings;

// How a question was answered (the values of CvBoxAnswer).
enum CvDocAnswer { kCvDocOk = 1, kCvDocCancel = 2, kCvDocYes = 6, kCvDocNo = 7 };

class CMorvexDoc {
 public:
  // The new document takes the modelling mode of the preference mNewMode
  // (while a file is being opened, a human-body mode counts as standard).
  explicit CMorvexDoc(CDocTemplate* docTemplate = nullptr);
  ~CMorvexDoc();
  CMorvexDoc(const CMorvexDoc&) = delete;
  CMorvexDoc& operator=(const CMorvexDoc&) = delete;

  // ---- Life cycle. Each answers false when it failed; the failure has
  // been reported and nothing was changed.
  bool OnNewDocument();
  bool OnOpenDocument(const std::filesystem::path& path);
  bool OnSaveDocument(const std::filesystem::path& path);
  // Closes the document's frames and deletes the document (through the
  // application, which owns it).
  void OnCloseDocument();
  // Asks what to do with unsaved changes: true when the document may close.
  bool SaveModified();
  // Save to the document's own path, or through Save As when it has none,
  // lies in the material library or cannot be written.
  bool DoFileSave();
  // Save As (newName null: ask for a name; `suggestion` fills the chooser).
  bool DoSave(const std::filesystem::path* newName, bool replace = true,
              const std::filesystem::path& suggestion = {});

  // ---- Commands
  void OnFileSave();    // kCmdFileSave
  void OnFileSaveAs();  // kCmdFileSaveAs
  // Offers to save a ".qzs" document as ".qzt" (never over the ".qzs" file).
  bool OfferQztConversion();

  // ---- Document stream
  // Writes the document to an open stream (a package below version -99);
  // the stream is closed (committed) here. Clears mModified unless the
  // version is -102 or `copy` is set (autosave and recovery copies).
  // Throws CvFileError when the stream fails.
  int WritePackage(int version, CvQFile& target, bool copy = false);
  // Mode 1 reads into this document; mode 2 is the merge of another
  // document's file. False when the file was refused (reported).
  bool ReadDocumentStream(CvQFile& stream, int mode);
  // Brings the objects of a native file (plain stream or package) into the
  // scene at the origin, on their own layers, as one undoable change after
  // the caller's undo point. The user's clipboard is the same afterwards.
  // False when the file was refused (locked document or file, manga-mode
  // file, damaged, too new: reported, nothing added) or the error state
  // was set before or during the paste (the scene is back at its commit).
  bool MergeFile(CvQFile& stream, bool refreshLists);
  // The merge's reader: the scene record only (the views and settings of
  // the file are not read); nothing without a view.
  void ReadForMerge(CvQFile& stream);
  bool ReadDocumentBody(CvQFile& stream);
  // Writes a copy of the document (version -101) to `path` through a
  // temporary file and rename; the modified flag stays as it is. False when
  // it failed (nothing is reported).
  bool WriteCopy(const std::filesystem::path& path);

  // ---- Import and export switch, animation packages, camera view
  // (CMorvexDocImport.cpp.) ReadFile reads by the file's own kind (hint 36
  // adds an animation's keys instead of replacing them); ExportFile writes
  // a kind code. Both report their failures; a file that cannot be opened
  // for reading throws CvFileError to the caller.
  void ReadFile(const char* path, int hint);
  void ExportFile(const char* path, unsigned kind);
  // The animation package into an open stream the caller closes; throws
  // CvFileError when it cannot be written.
  void ExportAnimation(CvQFile* target);
  // Reads an animation package: the scene importer's answer.
  int ImportAnimation(CvQFile& stream, bool adding, bool dropIfObjectsGone);
  // Reads a pose package, or an older bare pose record, and applies it to
  // `target` (null: the bound bone groups) with the scene's pose `mode`;
  // answers the scene's pose import answer (0, -5004 none fitted, -5005
  // some). A damaged file throws CvFileError before any bone moves.
  int ImportPose(CvQFile& stream, CvMObject* target, int mode);
  void MarkNonAnimViews();
  // Merges the camera model and binds it to a camera animation that has no
  // object yet. A missing or unreadable model is reported once per run and
  // the document goes on without it.
  void AddCameraObject();
  // Where the camera model is looked for: beside the program, then in the
  // installed data folder (share/morvex5 beside bin/). Tests may set
  // sCameraModelPath to use their own.
  static std::filesystem::path CameraModelPath();
  static inline std::filesystem::path sCameraModelPath;
  static inline bool sCameraModelReported = false;
  bool SyncAnimCamera(bool toObject);
  CMorvexView* GetAnimView(bool noFallback) const;
  CvQView* GetAnimQView(bool noFallback) const;
  void BindCameraToPerspective();

  // ---- Document views, frames and the four-view layout ---------------------
  // (CMorvexDocViews.cpp.) Pane order: 0 = row 0 column 1, 1 = row 0
  // column 0, 2 = row 1 column 0, 3 = row 1 column 1.
  // The child frames that show the document, in the order of its views.
  std::vector<CChildFrame*> GetFrames() const;
  bool GetFourViews(CMorvexView* view, CMorvexView* out[4]) const;
  int IndexInFourViews(CMorvexView* view) const;
  CMorvexView* FindPerspectiveView(CMorvexView* view) const;
  int PaneForView(CMorvexView* view) const;
  int IndexOfQView(const CvQView* qview) const;
  CvQView* QViewAt(int index) const;
  CMorvexView* ViewAt(int index) const;
  void RefreshViews(CMorvexView* view);
  void RedrawAllViews(CMorvexView* view, bool skipGiven);
  void RedrawAllViewsLike(CMorvexView* view);
  bool RedrawOtherFourViews(CMorvexView* view);
  void ScaleAllCameras(double factor);
  void BeginDraftRedraw();
  void EndDraftRedraw();
  void SetViewType(CMorvexView* view, int type);
  bool SyncPlaneViews(CMorvexView* view);
  bool SyncDisplaySettings(CMorvexView* view);
  // Operation 0 push history, 1 undo, 2 redo, 3 push and fit (flat panes);
  // 4 and 6 reset history, 5 fit (all four).
  bool ApplyToFourViews(CMorvexView* view, int operation, CvMObject* argument);
  uint8_t ResetFourViews(const CvDisplaySettings* record, const int* colour, bool flag);
  void UpdatePaneCombos();
  CChildFrame* OpenNewFrame(CChildFrame* frame);
  CChildFrame* OpenFourViewFrame(CChildFrame* frame);
  CChildFrame* OpenSingleViewFrame(CChildFrame* frame);
  void LeaveFourViews(CMorvexView* view);
  void CascadeFrame(CChildFrame* frame);
  // The view records of the document stream: a count, then per view its
  // layout word, the frame placement and its view block. Reading rebuilds
  // the frames; a damaged record throws CvFileError.
  void ReadViews(CvQFile& stream);
  void WriteViews(CvQFile& stream);
  CChildFrame* mFrameToDiscard = nullptr;
  int mRedrawAfterLoad = 0;
  // Pane (0, 0) of a four-view file just read: the application activates
  // it once the open is done.
  CMorvexView* mViewToActivate = nullptr;
  static inline int sCascadeIndex = 0;
  // ---- end of the document views block ----------------------------------

  // ---- Framework state
  CvMDocObj* GetDocObj() const { return mDocObj.get(); }
  CDocTemplate* GetDocTemplate() const { return mTemplate; }
  const std::filesystem::path& GetPathName() const { return mPathName; }
  void SetPathName(const std::filesystem::path& path);
  const std::string& GetTitle() const { return mTitle; }
  void SetTitle(const std::string& title);
  // The document's flag is mModified (what IsModified answers); callers
  // either set it directly or through SetModifiedFlag.
  bool IsModified() const { return mModified != 0; }
  void SetModifiedFlag(bool modified = true) { mModified = modified ? 1 : 0; }

  // Views of this document, in the order they were added.
  const std::vector<CMorvexView*>& GetViews() const { return mViews; }
  void AddView(CMorvexView* view);
  void RemoveView(CMorvexView* view);
  CMorvexView* GetFirstView() const { return mViews.empty() ? nullptr : mViews.front(); }

  // ---- Hooks for the questions and the file chooser (tests replace them)
  // A question of `text` with OK/Cancel (okCancel) or Yes/No buttons.
  static inline std::function<int(const std::string& text, const std::string& caption, bool okCancel, bool warning)>
      sAsk;
  // The Save As chooser: the chosen path, or empty when cancelled.
  static inline std::function<std::filesystem::path(const std::filesystem::path& suggestion)> sChooseSavePath;

  // ---- Fields
  int mFourViews = 0;
  CvQFile* mFile = nullptr;  // the stream being read or written
  int mModified = 0;
  std::unique_ptr<CvMDocObj> mDocObj;
  int mHumanBody = 0;
  int mLocked = 0;
  // Set by the batch open-and-save path around its save: the saved file
  // writes its meshes under the batch kind (the stream's switch).
  bool mWriteBatchMeshKind = false;
  int mLoaded = 0;
  int mAutoSavePhase = 0;
  uint32_t mLastActivity = 0;  // 0 while a command runs
  uint32_t mLastSaveTick = 0;

 private:
  int Ask(const std::string& text, const std::string& caption, bool okCancel, bool warning = false);
  // The scene's texts and picture into / from the package's thumbnails.
  void ReadPackageBody(CvQFile& stream);
  // Mode 2 of ReadDocumentStream: the version checked, a package unpacked,
  // the scene record read by ReadForMerge. Throws CvFileError.
  bool ReadStreamForMerge(CvQFile& stream);
  bool MergeScene(CvQFile& stream);
  // A read failure (a CvFileError's code and cause, or kCvDocTooNew)
  // turned into its message.
  static void ReportReadError(int code, int cause);

  CDocTemplate* mTemplate;
  std::filesystem::path mPathName;
  std::string mTitle;
  std::vector<CMorvexView*> mViews;
};

// Whether `path` lies inside the material library of the executable folder.
bool CvIsLibraryPath(const std::filesystem::path& path);

// The read failure beside the codes of CvFileError: the file's version is
// newer than this program (message 45).
constexpr int kCvDocTooNew = 10;
// Versions below this one are newer than this program.
constexpr int kCvDocNewestVersion = -199;
// Whether an open stream starts with a native header (version, then 5) of
// a version newer than this program. The stream is left at its start.
bool CvIsTooNewNative(CvQFile& stream);
// Puts a stream being read back at the start of its content: the read
// buffer emptied, the file at byte 0 (128 behind a Macintosh header).
void CvRewindStream(CvQFile& stream);

// The box of a pose import's answer: none fitted (-5004) or only some
// (-5005); nothing for 0.
void CvReportPoseAnswer(int answer);

// Whether this build reads an import kind, and writes an export kind.
bool CvImportHasReader(int kind);
bool CvExportHasWriter(int kind);
// The triangles the 3DS writer makes of one mesh, counted until the sum
// passes 65535: 1 a triangle, 2 a quad, doubled in a symmetric scene; a
// subdivision surface written at `level` (above 0) makes 2 x 4^level of a
// quad and 6 x 4^(level - 1) of a triangle.
int CvEstimate3dsTriangles(CvMMeshObj* mesh, bool symmetric, int level);
// The points the LWOB writer writes of the scene: the vertices of its meshes
// with a symmetric scene's mirror half and subdivision surfaces at the
// export level (CvPrefs::mExportSurfLevel). Throws CvFileError when a scene
// step fails.
int CvExportVertexTotal(CvMDocObj* scene);
