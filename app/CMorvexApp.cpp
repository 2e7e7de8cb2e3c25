#include "app/CMorvexApp.h"

#include <wx/stdpaths.h>

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "platform/wx/CvWxHost.h"

CMorvexApp::CMorvexApp() = default;
CMorvexApp::~CMorvexApp() = default;

bool CMorvexApp::OnInit() { return InitInstance(); }

int CMorvexApp::OnExit() { return ExitInstance(); }

bool CMorvexApp::InitInstance() {
  mExeFolder = std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();
  CvWxInstallHost();
  mMainFrame = new CMainFrame();
  gGlobals.mMainFrame = mMainFrame;
  mMainFrame->Show();
  return true;
}

int CMorvexApp::ExitInstance() {
  mDocs.clear();
  gGlobals.mMainFrame = nullptr;
  gGlobals.mActiveView = nullptr;
  return 0;
}

CMorvexDoc* CMorvexApp::OnFileNew() {
  auto doc = std::make_unique<CMorvexDoc>();
  if (!doc->OnNewDocument()) return nullptr;
  CMorvexDoc* raw = doc.get();
  mDocs.push_back(std::move(doc));
  auto* frame = new CChildFrame(mMainFrame->GetMdiArea(), raw, wxString::FromUTF8(raw->GetTitle()),
                                wxRect(20 * static_cast<int>(mDocs.size()), 20 * static_cast<int>(mDocs.size()), 640, 480));
  auto* view = new CMorvexView(frame, raw);
  frame->SetContent(view);
  frame->SetActiveView(view);
  frame->Activate();
  gGlobals.mActiveView = view;
  return raw;
}

CMorvexDoc* CMorvexApp::OpenDocumentFile(const std::filesystem::path& path) {
  auto doc = std::make_unique<CMorvexDoc>();
  mOpening = 1;
  const bool ok = doc->OnOpenDocument(path);
  mOpening = 0;
  if (!ok) return nullptr;
  CMorvexDoc* raw = doc.get();
  mDocs.push_back(std::move(doc));
  auto* frame = new CChildFrame(mMainFrame->GetMdiArea(), raw, wxString::FromUTF8(raw->GetTitle()),
                                wxRect(20, 20, 640, 480));
  auto* view = new CMorvexView(frame, raw);
  frame->SetContent(view);
  frame->SetActiveView(view);
  frame->Activate();
  gGlobals.mActiveView = view;
  return raw;
}

void CMorvexApp::CloseDocument(CMorvexDoc* doc) {
  for (auto it = mDocs.begin(); it != mDocs.end(); ++it) {
    if (it->get() == doc) {
      mDocs.erase(it);
      return;
    }
  }
}
