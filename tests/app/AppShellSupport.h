// The application object of the app tests: the real CMorvexApp, started
// once for the whole test program (in its own XDG folders, so nothing of
// the user's profile, desktop or single-instance channel is touched), with
// the dialog bridge recording its boxes and the documents' questions
// answered by the tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CMorvexApp.h"
#include "support/Strings.h"

class CMorvexDoc;
class CMorvexView;
class CvMMeshObj;
class wxWindow;

namespace apptest {

// The folder all XDG folders of the test program live in.
const std::filesystem::path& Root();
// Starts the application object the first time (InitInstance without
// arguments); later calls do nothing.
CMorvexApp& App();
// The texts of the boxes shown since the last call, then forgotten.
std::vector<std::string> TakeBoxes();
using testsupport::Str;
// The text of message n of the core's group 500.
std::string CoreMessage(int n);
// A fresh empty folder under Root().
std::filesystem::path NewFolder(const std::string& name);
// A fresh empty folder named after the running test.
std::filesystem::path NewTestFolder();

// The application started when needed, every document closed and the
// boxes shown so far forgotten.
void StartWithNoDocuments();
// StartWithNoDocuments, with no backup copies and new documents of the
// standard kind; answers a fresh folder named after the running test.
std::filesystem::path StartDocumentTest();
// A new standard document, the active one of the main frame (a failure
// when none was made).
CMorvexDoc* NewStandardDocument();
// A new standard document after its window events ran; its view, the main
// frame's active one (a failure when none was made).
CMorvexView* NewStandardView();

// The main frame's tool windows out of the pointer's way while it lives:
// each one shown is hidden and the frame raised, so that real mouse input
// reaches the view under the pointer (the window system may stack a tool
// window shown again over the views: they float over the frame). Those it
// hid are shown again when it ends.
class ToolWindowsAside {
 public:
  ToolWindowsAside();
  ~ToolWindowsAside();
  ToolWindowsAside(const ToolWindowsAside&) = delete;
  ToolWindowsAside& operator=(const ToolWindowsAside&) = delete;

 private:
  std::vector<wxWindow*> mHidden;
};

// An n x n grid of unit quads over (n + 1)^2 vertices at (i, j, height(i, j)),
// one material, each quad the triangles (a, b, c) and (a, c, d); its edit
// ended, owned by the caller.
CvMMeshObj* NewQuadGrid(int n, const std::function<double(int i, int j)>& height);

}  // namespace apptest
