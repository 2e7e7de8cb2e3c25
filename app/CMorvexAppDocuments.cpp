// The document templates and the application's documents: new and opened
// documents, closing them, the recent-file list and the open-and-render
// service.
#include "app/CMorvexApp.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMorvexAppShared.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvOSUtils.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "platform/wx/CMdiArea.h"
#include "platform/wx/CvWxChoosers.h"
#include "scene/CvMDocObj.h"

using morvexapp::kRecentCount;
using morvexapp::kRecentSection;

namespace {

constexpr int kStrOpenFilter = 61971;

// Child frames of new documents step down and right from the area's
// corner.
int gNextFrameIndex = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Document templates

CDocTemplate::CDocTemplate(int resource, std::string docString)
    : mResource(resource), mDocString(std::move(docString)) {
  // A new template lets the frame build its own client; the document argument goes unused here.
  // CreateNewFrame tests mCreateClient before the call, so an empty function skips this step.
  mCreateClient = [](CChildFrame* frame, CMorvexDoc*) { return frame->OnCreateClient(); };
}

// Skips four separators and returns the fifth field, so "Win\nName\nType\nFilter\n.qzt\nMore"
// gives ".qzt". With fewer than four separators the result is empty; when no separator follows the
// field, it runs to the end of the string.
std::string CDocTemplate::GetFilterExt() const {
  // Fields of the document string, separated by '\n': window title, file
  // name, file type name, filter name, filter extension, ...
  size_t start = 0;
  for (int field = 0; field < 4; ++field) {
    start = mDocString.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = mDocString.find('\n', start);
  return mDocString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Returns a hidden frame, which InitialUpdateFrame shows later, or null when there is no main
// window or the client could not be made.
CChildFrame* CDocTemplate::CreateNewFrame(CMorvexDoc* doc, CChildFrame* other) {
  CMainFrame* main = wxGetApp().GetMainFrame();
  if (main == nullptr) return nullptr;
  wxPoint at;
  if (other != nullptr) {
    at = other->GetNormalRect().GetPosition() + wxPoint(20, 20);
  } else {
    at = wxPoint(20 * gNextFrameIndex, 20 * gNextFrameIndex);
    // The offset runs through 0, 20, 40, 60 and 80 pixels, then starts again at 0. Frames placed
    // relative to another frame do not advance it.
    gNextFrameIndex = (gNextFrameIndex + 1) % 5;
  }
  auto* frame = new CChildFrame(main->GetMdiArea(), doc, wxString::FromUTF8(doc->GetTitle()),
                                CChildFrame::DefaultFrameRect(at));
  frame->Hide();
  if (mCreateClient && !mCreateClient(frame, doc)) {
    frame->CloseChild(true);
    return nullptr;
  }
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CChildFrame* frame, CMorvexDoc* doc, bool makeVisible) {
  // The loop walks a copy of the view list, so a view that is added or removed during
  // OnInitialUpdate cannot invalidate the iteration.
  for (CMorvexView* view : std::vector<CMorvexView*>(doc->GetViews())) {
    if (view->GetParentFrame() == frame) view->OnInitialUpdate();
  }
  frame->OnUpdateFrameTitle(true);
  if (!makeVisible) return;
  frame->Show();
  frame->Activate();
  if (CMorvexView* view = frame->GetActiveView()) gAppState.mActiveView = view;
}

// A null path makes a new document, any other path is read. The document belongs to this function
// until it has been filled, then to the application; each early return before that destroys it and
// gives null.
CMorvexDoc* CDocTemplate::OpenDocumentFile(const std::filesystem::path* path, bool makeVisible) {
  CMorvexApp& app = wxGetApp();
  auto owned = std::make_unique<CMorvexDoc>(this);
  CMorvexDoc* doc = owned.get();
  if (CvPending()) {
    // The scene could not be made.
    CvDialog::ReportAndClear();
    return nullptr;
  }
  CChildFrame* frame = CreateNewFrame(doc, nullptr);
  if (frame == nullptr) return nullptr;
  const bool ok = path == nullptr ? doc->OnNewDocument() : doc->OnOpenDocument(*path);
  if (!ok) {
    // Nothing of a refused document stays: its frames go with it.
    for (CChildFrame* f : doc->GetFrames()) f->CloseChild(true);
    return nullptr;
  }
  // The ownership moves but the object stays where it is, so doc remains valid below.
  app.AddDocument(std::move(owned));
  // The view reader may have moved the views into a frame of its own.
  std::vector<CChildFrame*> frames = doc->GetFrames();
  if (std::find(frames.begin(), frames.end(), frame) == frames.end() && !frames.empty()) frame = frames.front();
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

// ---------------------------------------------------------------------------
// Documents

CMorvexDoc* CMorvexApp::OnFileNew() {
  // Mode 3 asks for a body document. The filter extension tells the templates apart, whatever its
  // case: ".qzt" marks the model template, which is taken when the mode is not 3, and a template
  // with another extension is taken when it is 3.
  CvPrefs* prefs = gGlobals.mPrefs;
  const bool body = prefs != nullptr && prefs->mNewMode == 3;
  for (CDocTemplate* t : {mModelTemplate.get(), mBodyTemplate.get()}) {
    if (t == nullptr) continue;
    const bool model = CvUpperAscii(t->GetFilterExt()) == ".QZT";
    if (body != model) return t->OpenDocumentFile(nullptr, true);
  }
  return nullptr;
}

// The mode travels through the shared preferences: OnFileNew picks the template by it and the
// CMorvexDoc constructor reads it again. It is put back afterwards, so the choice holds for this
// one document.
void CMorvexApp::OnFileNewMode(int mode) {
  CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs == nullptr) return;
  const int saved = prefs->mNewMode;
  prefs->mNewMode = mode;
  OnFileNew();
  prefs->mNewMode = saved;
}

// Goes straight to the model template. The mode still has to be 0 meanwhile, because the
// CMorvexDoc constructor derives the length unit and mHumanBody from it.
CMorvexDoc* CMorvexApp::NewStandardDocument() {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int saved = prefs != nullptr ? prefs->mNewMode : 0;
  if (prefs != nullptr) prefs->mNewMode = 0;
  CMorvexDoc* doc = mModelTemplate ? mModelTemplate->OpenDocumentFile(nullptr, true) : nullptr;
  if (prefs != nullptr) prefs->mNewMode = saved;
  return doc;
}

void CMorvexApp::OnFileOpen() {
  CvFileChoice choice;
  choice.mDefaultExt = "qzt";
  choice.mFilter = CvLoadAppString(kStrOpenFilter);
  if (gGlobals.mPrefs != nullptr && !gGlobals.mPrefs->mTestFolder.empty()) {
    choice.mFolder = gGlobals.mPrefs->mTestFolder;
  }
  const std::vector<std::filesystem::path> chosen = CvWxChooseFiles(choice, mMainFrame);
  // Just the first chosen file is opened; an empty choice does nothing.
  if (!chosen.empty()) OpenDocumentFile(chosen.front());
}

CMorvexDoc* CMorvexApp::OpenDocumentFile(const std::filesystem::path& path) {
  // A document that is open already is only activated.
  std::error_code ec;
  for (const auto& doc : mDocs) {
    // Compares the files themselves, not their names, so a link or a relative path to an open file
    // is recognised too. Untitled documents have no path and are passed over, and a failed
    // comparison sets ec instead of throwing.
    if (!doc->GetPathName().empty() && std::filesystem::equivalent(doc->GetPathName(), path, ec)) {
      std::vector<CChildFrame*> frames = doc->GetFrames();
      if (!frames.empty()) frames.front()->Activate();
      return doc.get();
    }
  }
  CvPrefs* prefs = gGlobals.mPrefs;
  const int saved = prefs != nullptr ? prefs->mNewMode : 0;
  // The CMorvexDoc constructor takes mHumanBody from the mode it finds on entry, before its own
  // check of mOpening lowers mode 3 to 0. The mode must therefore be 0 before the document is
  // made.
  if (prefs != nullptr) prefs->mNewMode = 0;
  mOpening = 1;
  CMorvexDoc* doc = mModelTemplate ? mModelTemplate->OpenDocumentFile(&path, true) : nullptr;
  if (prefs != nullptr) prefs->mNewMode = saved;
  mOpening = 0;
  if (doc == nullptr) return nullptr;
  if (doc->mFrameToDiscard != nullptr) doc->mFrameToDiscard->CloseChild(true);
  if (doc->mViewToActivate != nullptr) {
    gAppState.mActiveView = doc->mViewToActivate;
    doc->mViewToActivate->SetFocus();
  }
  // Both pointers serve once; clearing them keeps later code from reaching a closed frame or an
  // old view.
  doc->mFrameToDiscard = nullptr;
  doc->mViewToActivate = nullptr;
  // A model file of another program opens as an untitled import: it is
  // still the file the user opened, and opens again from the list.
  AddToRecentFiles(doc->GetPathName().empty() ? path : doc->GetPathName());
  return doc;
}

// OpenDocumentFile saves and restores the mode as well; nested here, it restores 0, and this
// function then puts back the caller's mode.
CMorvexDoc* CMorvexApp::OpenDocumentStandard(const std::filesystem::path& path) {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int saved = prefs != nullptr ? prefs->mNewMode : 0;
  if (prefs != nullptr) prefs->mNewMode = 0;
  CMorvexDoc* doc = OpenDocumentFile(path);
  if (prefs != nullptr) prefs->mNewMode = saved;
  return doc;
}

void CMorvexApp::OnChildClose(CMdiEvent& event) {
  event.Skip();
  auto* frame = dynamic_cast<CChildFrame*>(event.GetChild());
  if (frame == nullptr || frame->GetDocument() == nullptr) return;
  CMorvexDoc* doc = frame->GetDocument();
  // Other windows still show the document, so this one closes without a question.
  if (doc->GetFrames().size() > 1) return;
  // The document's last window: ask, and let the document go with it.
  if (!doc->SaveModified()) {
    event.Veto();
    return;
  }
  // The removal waits until the close event has been handled, since the frame still refers to the
  // document now. By then the document may already be gone, so the pointer is only compared with
  // the list before it is used, and a document that still has a frame is kept.
  CallAfter([this, doc] {
    for (const auto& d : mDocs) {
      if (d.get() == doc) {
        if (doc->GetFrames().empty()) RemoveDocument(doc);
        return;
      }
    }
  });
}

// Asks nothing about unsaved changes. OnCloseDocument ends in RemoveDocument, which deletes the
// document, so the caller must not use the pointer afterwards.
void CMorvexApp::CloseDocument(CMorvexDoc* doc) {
  if (doc != nullptr) doc->OnCloseDocument();
}

void CMorvexApp::AddDocument(std::unique_ptr<CMorvexDoc> doc) {
  mDocs.push_back(std::move(doc));
  WriteTestReport();
}

void CMorvexApp::RemoveDocument(CMorvexDoc* doc) {
  if (doc == nullptr) return;
  for (auto it = mDocs.begin(); it != mDocs.end(); ++it) {
    if (it->get() == doc) {
      // The document leaves the list before it is destroyed, so code that runs during its
      // destruction does not find it in mDocs. The report is written last and no longer names it.
      std::unique_ptr<CMorvexDoc> gone = std::move(*it);
      mDocs.erase(it);
      gone.reset();
      WriteTestReport();
      return;
    }
  }
}

// Stops at the first document whose question is cancelled or whose save fails; documents saved
// before it stay saved. Declining to save counts as success.
bool CMorvexApp::SaveAllModified() {
  for (const auto& doc : mDocs) {
    if (!doc->SaveModified()) return false;
  }
  return true;
}

// Works from the newest document back and asks nothing. The loop ends because OnCloseDocument
// makes the application remove the document from mDocs.
void CMorvexApp::CloseAllDocuments() {
  while (!mDocs.empty()) mDocs.back()->OnCloseDocument();
}

CMorvexDoc* CMorvexApp::GetActiveDocument() const {
  if (mMainFrame == nullptr) return nullptr;
  CChildFrame* child = mMainFrame->GetActiveChild();
  return child != nullptr ? child->GetDocument() : nullptr;
}

void CMorvexApp::AddToRecentFiles(const std::filesystem::path& path) {
  if (path.empty()) return;
  // An entry with the same path moves to the front instead of appearing twice: adding C to A, B,
  // C, D gives C, A, B, D, while adding E gives E, A, B, C.
  mRecentFiles.erase(std::remove(mRecentFiles.begin(), mRecentFiles.end(), path), mRecentFiles.end());
  mRecentFiles.insert(mRecentFiles.begin(), path);
  if (mRecentFiles.size() > static_cast<size_t>(kRecentCount)) mRecentFiles.resize(kRecentCount);
  CvProfile& profile = CvAppProfile();
  // All the keys, File1 to File4, are written each time; unused ones get an empty string, which
  // replaces what a longer list left there.
  for (int i = 0; i < kRecentCount; ++i) {
    profile.PutString(kRecentSection, "File" + std::to_string(i + 1),
                      i < static_cast<int>(mRecentFiles.size()) ? mRecentFiles[i].string() : "");
  }
  profile.Flush();
}

void CMorvexApp::RemoveStaleTemporaries() const {
  std::vector<std::filesystem::path> folders{CvTemporaryFolder()};
  for (const std::filesystem::path& file : mRecentFiles) {
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Not a background task the program joins: the removal touches only
  // files, and a slow or unanswering folder must not hold up the end of
  // the program. Without a thread the temporaries wait for the next start.
  try {
    std::thread([folders = std::move(folders)] {
      for (const std::filesystem::path& folder : folders) CvRemoveStaleTemporaries(folder);
    }).detach();
  } catch (const std::system_error&) {
  }
}

void CMorvexApp::OpenRecentFile(int index) {
  if (index < 0 || index >= static_cast<int>(mRecentFiles.size())) return;
  OpenDocumentFile(mRecentFiles[index]);
}

bool CMorvexApp::OpenAndRender(const std::filesystem::path& path, bool makeThumbnail, CvImage* picture,
                               bool forceCompress, int viewSize, bool cartoonLook, bool resetLights,
                               bool writeFlag) {
  CMorvexDoc* doc = OpenDocumentStandard(path);
  if (doc == nullptr) return false;
  if (forceCompress) doc->GetDocObj()->mCompressedSave = 1;
  CMorvexView* view = doc->GetFirstView();
  if (view == nullptr) {
    doc->OnCloseDocument();
    return false;
  }
  // The longer side becomes viewSize and the other keeps the proportion in whole pixels: 800 x 600
  // with 400 gives 400 x 300, and 600 x 800 gives 300 x 400. The tests for zero keep the divisions
  // valid. A viewSize of 10 or less leaves the view as it is.
  if (viewSize > 10) {
    wxSize size = view->GetSize();
    if (size.x >= size.y && size.x > 0) {
      size = wxSize(viewSize, viewSize * size.y / size.x);
    } else if (size.y > 0) {
      size = wxSize(viewSize * size.x / size.y, viewSize);
    }
    std::vector<CChildFrame*> frames = doc->GetFrames();
    if (!frames.empty()) frames.front()->SetContentSize(size);
  }
  if (cartoonLook) view->ResetViewSetup(nullptr, false, true);
  if (resetLights) view->ResetViewSetup(nullptr, true, false);
  if (forceCompress || viewSize > 10 || cartoonLook || resetLights || writeFlag) {
    // OnSaveDocument hands this flag to the file it writes. It is cleared after the save so that
    // it applies to this one alone.
    doc->mWriteBatchMeshKind = writeFlag;
    doc->DoFileSave();
    doc->mWriteBatchMeshKind = false;
  }
  bool rendered = true;
  // The picture must be drawn before OnCloseDocument, which takes the view away with the document.
  // When no picture is wanted, the result stays true.
  if (makeThumbnail && picture != nullptr) rendered = view->RenderThumbnail(*picture, true);
  doc->OnCloseDocument();
  return rendered;
}
