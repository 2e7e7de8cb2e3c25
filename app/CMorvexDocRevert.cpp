// Return to the saved state: the scene's objects replaced by those of the
// document's file on disk. The views, the camera and the document settings
// stay as they are.
//
// The file is read first, into a scene of its own (the merge does that),
// and the present objects go only once the read succeeded: a file that is
// missing, damaged or unreadable leaves the document exactly as it was.
// The merge and the deletion are one undo step each.

#include <memory>
#include <vector>

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"

namespace {

constexpr int kStrRevertAnimated = 238;  // "the file holds animation"

}  // namespace

void CMorvexView::OnRevertToSaved() {
  if (!CvDialog::ConfirmRevert()) return;
  RevertToSaved();
  Render();
}

void CMorvexView::RevertToSaved() {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return;
  if (scene->HasAnimation()) {
    CvDialog::StringBox(kStrRevertAnimated);
    return;
  }
  const std::filesystem::path path = mDocument->GetPathName();
  if (path.empty()) {
    CvDialog::ErrorBox(kMsgFileMissing);
    return;
  }
  std::unique_ptr<CvQFile> stream;
  try {
    stream = std::make_unique<CvQFile>(path, CvQFile::kModeRead | CvQFile::kShareDenyWrite);
    stream->SetFilePath(path.string().c_str());
  } catch (const CvFileError&) {
    CvDialog::ErrorBox(kMsgFileMissing);
    return;
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    CvDialog::ReportAndClear();
    return;
  }

  // The objects the file's content replaces (child 0 is the scene's own).
  std::vector<CvMObject*> previous;
  for (int i = 1; i < scene->mChildren.mCount; ++i) previous.push_back(scene->mChildren[i]);

  scene->CommitUndoPoint(false);
  bool merged = false;
  if (!CvFailed()) merged = mDocument->MergeFile(*stream, true);
  try {
    stream->CloseFile();
  } catch (const CvFileError&) {
    // Read only: nothing is lost when closing fails.
  }
  stream.reset();
  if (!merged || CvFailed()) {
    // The merge reported a refused or damaged file itself and left the
    // scene at its commit; a failure still pending is reported here.
    if (CvFailed()) CvDialog::ReportAndClear();
    mDocument->RedrawAllViews(this, false);
    return;
  }

  scene->CommitUndoPoint(false);
  scene->SetAllObjectsSelected(false);
  for (CvMObject* object : previous) object->SetSelected(true);
  scene->DeleteSelectedObjects();
  scene->SetAllObjectsSelected(false);
  scene->CommitUndoPoint(false);
  if (CvFailed()) {
    CvDialog::ReportAndClear();
    scene->RevertToCommit();
  }
  RedrawWithWaitCursor();
}
