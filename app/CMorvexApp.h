#pragma once
// The application object: start-up, shut-down, the open documents and the
// commands that create and open them.

#include <wx/app.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CMorvexDoc;
class CMorvexView;

class CMorvexApp : public wxApp {
 public:
  CMorvexApp();
  ~CMorvexApp() override;

  bool OnInit() override;
  int OnExit() override;

  // Start-up and shut-down in their fixed order; InitInstance answers false
  // to end the program.
  bool InitInstance();
  int ExitInstance();

  // Documents. The application owns every open document; a document owns
  // its child frames' views only through the frames (the MDI area owns them).
  CMorvexDoc* OnFileNew();
  CMorvexDoc* OpenDocumentFile(const std::filesystem::path& path);
  void CloseDocument(CMorvexDoc* doc);
  const std::vector<std::unique_ptr<CMorvexDoc>>& GetDocuments() const { return mDocs; }

  CMainFrame* GetMainFrame() const { return mMainFrame; }

  // 1 while OpenDocumentFile runs; the document constructor reads it.
  int mOpening = 0;
  // Set by the document's view reader when it built a four-view frame.
  CMorvexView* mViewToActivate = nullptr;
  // Folder of the executable.
  std::filesystem::path mExeFolder;

 private:
  CMainFrame* mMainFrame = nullptr;
  std::vector<std::unique_ptr<CMorvexDoc>> mDocs;
};

wxDECLARE_APP(CMorvexApp);
