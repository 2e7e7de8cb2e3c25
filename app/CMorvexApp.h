#pragma once
// The application object: start-up and shut-down in their fixed order, the
// single instance, the document templates and the open documents, the
// commands that create and open documents, About and Help, the idle pass
// and the event pre-filter.

#include <wx/app.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChildFrame;
class CMdiEvent;
class CMainFrame;
class CMorvexDoc;
class CMorvexView;
class CvImage;
class CvPrefs;
class CvSingleInstance;
class CvCursorPair;
class CvIdleHook;
class CvDialogSink;
class CvWxCursorPair;
class CvWxDialogSink;
class wxWindow;

// A document template: the kind of document window one resource stands
// for. The model template (129) shows the main view; the body template
// (365) the body-generation wizard's view.
class CDocTemplate {
 public:
  CDocTemplate(int resource, std::string docString);

  int GetResource() const { return mResource; }
  // The filter extension of the document string (".QZT" for the model
  // template, empty for the body template).
  std::string GetFilterExt() const;
  // A document of this template: a new one (no path) or the file's. The
  // window is made first and shown only when the document is complete;
  // null when it failed (reported), and then nothing is left behind.
  CMorvexDoc* OpenDocumentFile(const std::filesystem::path* path, bool makeVisible);
  // A new (hidden) frame for the document, placed like `other` when given.
  CChildFrame* CreateNewFrame(CMorvexDoc* doc, CChildFrame* other);
  // Shows and activates a frame made by CreateNewFrame.
  void InitialUpdateFrame(CChildFrame* frame, CMorvexDoc* doc, bool makeVisible);

  // Fills a new frame with its client (the main view, or the four-view
  // splitter); false when it could not be made.
  std::function<bool(CChildFrame* frame, CMorvexDoc* doc)> mCreateClient;

 private:
  int mResource;
  std::string mDocString;
};

class CMorvexApp : public wxApp {
 public:
  CMorvexApp();
  ~CMorvexApp() override;

  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent& event) override;
  // A failed toolkit check is logged, never a box that stops the user.
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override;

  // Start-up and shut-down in their fixed order; InitInstance answers false
  // to end the program. `args` are the command-line arguments after the
  // program's name: only file paths, the first one is opened.
  bool InitInstance(const std::vector<std::string>& args);
  int ExitInstance();

  // ---- Documents
  CMorvexDoc* OnFileNew();
  void OnFileNewMode(int mode);  // kCmdNewStandard, kCmdNewSymmetric, kCmdNewManga, kCmdNewBody: modes 0-3
  void OnFileOpen();
  // Opens a file as a document in standard mode; null when refused.
  CMorvexDoc* OpenDocumentFile(const std::filesystem::path& path);
  CMorvexDoc* NewStandardDocument();
  CMorvexDoc* OpenDocumentStandard(const std::filesystem::path& path);
  // Closes the document (its frames first) and deletes it.
  void CloseDocument(CMorvexDoc* doc);
  // Asks every modified document; false when one answered Cancel.
  bool SaveAllModified();
  void CloseAllDocuments();
  // A complete document joins the open ones.
  void AddDocument(std::unique_ptr<CMorvexDoc> doc);
  // Called by a closing document: the application deletes it.
  void RemoveDocument(CMorvexDoc* doc);
  const std::vector<std::unique_ptr<CMorvexDoc>>& GetDocuments() const { return mDocs; }
  CMorvexDoc* GetActiveDocument() const;
  CDocTemplate* GetModelTemplate() const { return mModelTemplate.get(); }
  CDocTemplate* GetBodyTemplate() const { return mBodyTemplate.get(); }

  // Batch open, adjust, save and render of the file-property commands.
  // The picture, when wanted, is rendered by the view's picture output.
  bool OpenAndRender(const std::filesystem::path& path, bool makeThumbnail, CvImage* picture, bool forceCompress,
                     int viewSize, bool cartoonLook, bool resetLights, bool writeFlag);

  // ---- Commands of the application (File, Help); true when handled.
  bool OnCommand(int id);
  void OnAppAbout();
  void OnHelp(int id);
  // The page a Help item opens (a file of the help folder), or nullptr.
  static const char* HelpPageOf(int id);
  // The help folder: Morvex_HELP beside the program, or
  // share/morvex5/Morvex_HELP beside its bin folder.
  static std::filesystem::path HelpFolderOf(const std::filesystem::path& exeFolder);
  std::filesystem::path HelpFolder() const;
  // Tests name the help folder and see the page opened instead of a
  // browser.
  static inline std::filesystem::path sHelpFolder;
  static inline std::function<void(const std::filesystem::path&)> sOpenHelpPage;

  // ---- Questions and choosers of the documents
  // buttons: 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No; answers CvDocAnswer.
  int AskUser(const std::string& text, const std::string& caption, int buttons, bool warning);
  std::filesystem::path ChooseSavePath(const std::filesystem::path& proposal);

  // ---- Start-up steps
  // Hands the arguments that name existing files to the running instance.
  bool HandOffToRunningInstance(const std::vector<std::string>& args);
  // Registers the document type with the desktop (once).
  bool RegisterFileType();
  // The Exec line of the desktop entry for the executable.
  static std::string DesktopExecLine(const std::filesystem::path& executable);
  // The program file the desktop entry names, from the path the system
  // gives for the running program: once the program file was replaced
  // while it runs, that reads "<path> (deleted)", and <path> is the new
  // program. Empty when no file is there (no entry is then written).
  static std::filesystem::path DesktopProgramPath(const std::filesystem::path& running);
  // Writes every modified document to its ".bak" recovery copy (the fatal
  // path and the end of the session).
  static void WriteRecoveryCopies();
  // The values read only at start-up: the undo depth, and the hardware
  // drawing switch that chooses the drawing path of every view made from
  // then on.
  static void TakeStartValues(const CvPrefs& prefs);

  CMainFrame* GetMainFrame() const { return mMainFrame; }
  CvIdleHook* GetIdleHook() const { return mIdleHook.get(); }
  CvSingleInstance* GetSingleInstance() const { return mSingleInstance.get(); }

  // 1 while OpenDocumentFile runs; the document constructor reads it.
  int mOpening = 0;
  // Folder of the executable.
  std::filesystem::path mExeFolder;
  // Whether this start handed its files to a running instance (the process
  // then ends with success).
  static inline bool sHandedOff = false;
  // Command-line arguments that are not UTF-8, as their bytes: the toolkit
  // cannot carry them, so the program's main hands each to the toolkit as
  // kArgStandIn followed by its index here, and OnInit takes the bytes back.
  static inline std::vector<std::string> sRawArgs;
  static constexpr const char* kArgStandIn = "\xEF\xA3\xBF";  // U+F8FF, a private-use character
  // Removes what saves killed part-way left beside the recent files, and
  // the work folders of reads and movies that killed runs left in the
  // temporary folder, on a thread of its own (a folder that answers slowly
  // never holds the start).
  void RemoveStaleTemporaries() const;

 private:
  void OnIdleEvent(wxIdleEvent& event);
  void OnChildClose(CMdiEvent& event);
  void OpenHandedFiles(const std::vector<std::filesystem::path>& files);
  void OpenRecentFile(int index);
  void AddToRecentFiles(const std::filesystem::path& path);
  void WriteTestReport();
  void PlaceMainFrameOnScreen();

  CMainFrame* mMainFrame = nullptr;
  std::unique_ptr<CDocTemplate> mModelTemplate;
  std::unique_ptr<CDocTemplate> mBodyTemplate;
  std::vector<std::unique_ptr<CMorvexDoc>> mDocs;
  std::unique_ptr<CvSingleInstance> mSingleInstance;
  std::unique_ptr<CvWxDialogSink> mDialogSink;
  CvDialogSink* mPreviousSink = nullptr;
  // The toolkit's arrow and wait cursors, in place of the core's silent
  // pair while the program runs.
  std::unique_ptr<CvWxCursorPair> mCursors;
  CvCursorPair* mPreviousCursors = nullptr;
  // What the idle pass runs when no input waits; made at start-up.
  std::unique_ptr<CvIdleHook> mIdleHook;
  std::vector<std::filesystem::path> mRecentFiles;
  bool mStarted = false;
};

wxDECLARE_APP(CMorvexApp);

// Loads string-table text `id` (empty when there is none).
std::string CvLoadAppString(int id);
