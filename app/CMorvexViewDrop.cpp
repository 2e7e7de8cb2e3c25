// A file dragged from the material library window and released over the
// view: a model is placed where the pointer is, a pose or an animation goes
// to the figure under the pointer, a picture becomes the texture of the
// object under the pointer or the view's background picture.
//
// Every file is read into a scene of its own first (the merge and the
// animation reader do that) and the scene changes only after the read
// succeeded; a file that cannot be opened or is damaged gets its own
// message and leaves the scene as it was. The user's clipboard is the same
// afterwards in every case.

#include <wx/utils.h>

#include <memory>

#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "platform/wx/CvWxCursors.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackSelectSupport.h"
#include "tools/CvQTrackVw.h"
#include "ui/CAnimDialogs.h"
#include "ui/CLibraryWindow.h"
#include "view/CvQView.h"

namespace {

constexpr int kStrNotInThisMode = 62094;
constexpr int kStrBonesInSymmetric = 62095;
constexpr int kStrNoFigure = 62096;
constexpr int kStrBonesNotBound = 62097;
constexpr int kStrCannotReadPicture = 33769;
constexpr int kCursorAcknowledge = 245;

// Whether an object's subtree holds a bone object.
bool HasBones(CvMObject* object) { return object != nullptr && FindBoneObject(object) != nullptr; }

// The pick settings of a drop: the pick flag on (with Ctrl as held now)
// and bone mode 3 for the time of the pick.
class DropPickScope {
 public:
  explicit DropPickScope(CvMDocObj* scene) : mPick(scene) {}

 private:
  cvtool::MousePickScope mPick;
  cvtool::BoneModScope mBoneMod{3};
};

// A file opened for reading; null (with its message shown) when it cannot
// be opened.
std::unique_ptr<CvQFile> OpenForDrop(const std::string& path) {
  try {
    auto stream = std::make_unique<CvQFile>(path, CvQFile::kModeRead | CvQFile::kShareDenyWrite);
    stream->SetFilePath(path.c_str());
    return stream;
  } catch (const CvFileError&) {
    CvDialog::ErrorBox(kMsgOpenFailed);
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
  }
  return nullptr;
}

// Runs a pose or animation import of a drop. A file the importer refuses
// takes the scene back to the drop's undo point and shows why: out of
// memory as such, anything else as a file that cannot be opened.
template <typename Import>
bool ImportForDrop(CvMDocObj* scene, Import import) {
  try {
    import();
    return true;
  } catch (const CvFileError& e) {
    CvClearError();
    scene->RevertToCommit();
    if (CvIsOutOfMemory(e)) {
      CvOutOfMemory();
    } else {
      CvDialog::ErrorBox(kMsgOpenFailed);
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
  }
  return false;
}

}  // namespace

bool CMorvexView::DropLibraryItem() {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return false;
  CvLibraryDrop& drop = CvDropRecord();
  int kind = drop.mDropKind;
  const std::string path = drop.mDropPath;

  // A file of no kind the view takes: nothing to do.
  if (kind < 2 || kind > 7) return false;

  // 1, 2.
  scene->CommitUndoPoint(false);
  if (scene->IsMangaMode() || scene->IsBodyMode() != 0) {
    CvDialog::StringBox(kStrNotInThisMode, kCvIconError);
    return false;
  }

  // 3. The drop point: the pointer in the drawing area, in render pixels.
  const wxPoint client = ScreenToClient(wxGetMousePosition());
  int x = client.x, y = client.y;
  ExcludeHeader(&x, &y);
  const int scale = mQView->GetRenderScale();
  if (scale != 0) {
    x *= scale;
    y *= scale;
  }
  const int32_t point = CvPackWindowPoint(std::max(x, 0), std::max(y, 0));

  // 4. What lies under the point.
  CvVec3 hit{0, 0, 0};
  CvMObject* object = nullptr;
  {
    DropPickScope pick(scene);
    CvVec3 local{0, 0, 0};
    CvMVertex* vertex = nullptr;
    CvMLine* line = nullptr;
    CvMFace* face = nullptr;
    uint8_t selected = 0;
    object = mQView->PickNearest(scene->GetViewScene(), point, &hit, &local, &vertex, &line, &face, &selected);
  }
  if (CvFailed()) return false;

  // 5.
  if ((kind == 3 || kind == 4 || kind == 5 || kind == 7) && object == nullptr) {
    CvDialog::StringBox(kStrNoFigure, kCvIconError);
    return false;
  }

  // 6. The drop is acknowledged with the cursor for a moment.
  {
    const wxCursor previous = GetCursor();
    SetCursor(CvWxLoadCursor(kCursorAcknowledge));
    wxMilliSleep(200);
    SetCursor(previous);
  }

  // 7. An animation dropped without keys asks only on an animated figure.
  bool fresh = false;
  if (kind == 7) {
    CvMObject* top = scene->GetTopLevelObject(object);
    if (scene->FindAnimObjOf(top, false) < 0) {
      kind = 4;
      fresh = true;
    } else {
      kind = CAnimApplyChkDialog::AskReplace() ? 4 : 5;
    }
  }

  // 8.
  switch (kind) {
    case 2: {
      CvVec3 place = object != nullptr ? hit : CvVec3{0, 0, 0};
      if (object == nullptr && mQView->MouseRayOnAxisPlane(point, scene->GetViewScene(), &place) != 0) {
        CvBeep();
        place = CvVec3{0, 0, 0};
      }
      std::unique_ptr<CvQFile> stream = OpenForDrop(path);
      if (!stream) return false;
      const bool merged = mDocument->MergeFile(*stream, true);
      stream.reset();
      if (!merged || CvFailed()) return false;
      scene->MoveSelectedToLayer(scene->GetCurrentLayer());
      scene->PlaceSelectedOnPoint(place);
      if (CvFailed()) return false;
      if (scene->IsSymmetric()) {
        CvArray<CvMObject*> selected(8);
        scene->GetSelectedObjects(selected);
        bool bones = false;
        for (int i = 0; i < selected.mCount; ++i) bones = bones || HasBones(selected[i]);
        if (bones) {
          scene->DeleteSelectedObjects();
          scene->CommitUndoPoint(false);
          CvDialog::StringBox(kStrBonesInSymmetric, kCvIconError);
        }
      }
      break;
    }
    case 3: {
      CvMObject* top = scene->GetTopLevelObject(object);
      auto* group = dynamic_cast<CvMGroupObj*>(top);
      if (top == nullptr || top->GetKind() != 2 || group == nullptr || !group->ContainsBones(false)) {
        CvDialog::StringBox(kStrNoFigure, kCvIconError);
        return false;
      }
      CvMBoneObj* bones = FindBoneObject(top);
      if (bones == nullptr || !bones->IsBound()) {
        CvDialog::StringBox(kStrBonesNotBound, kCvIconError);
        return false;
      }
      // A selected figure takes the pose with the rest of the selection;
      // an unselected one alone.
      CvMObject* target = top->IsSelected() ? nullptr : top;
      std::unique_ptr<CvQFile> stream = OpenForDrop(path);
      if (!stream) return false;
      int answer = 0;
      if (!ImportForDrop(scene, [&] { answer = mDocument->ImportPose(*stream, target, 1); })) return false;
      stream->CloseFile();
      stream.reset();
      // A pose that fitted no skeleton, or only some, is still a drop.
      CvReportPoseAnswer(answer);
      break;
    }
    case 4:
    case 5: {
      CvMObject* top = scene->GetTopLevelObject(object);
      if (top != nullptr && !top->IsSelected()) {
        scene->SetAllObjectsSelected(false);
        top->SetSelected(true);
      }
      std::unique_ptr<CvQFile> stream = OpenForDrop(path);
      if (!stream) return false;
      if (!ImportForDrop(scene, [&] { mDocument->ImportAnimation(*stream, kind == 5, fresh); })) return false;
      stream.reset();
      if (CvFailed()) return false;
      break;
    }
    case 6: {
      CvImage picture;
      if (!LoadPictureByExtension(path, picture)) {
        CvClearError();
        CvDialog::StringBox(kStrCannotReadPicture);
        return false;
      }
      if (object != nullptr) {
        if (CMainFrame* frame = gAppState.mMainFrame) {
          frame->ApplyTextureFile(path, false);
        } else {
          CvMClipboard::Get().SetMaterial(&picture, 3);
        }
        CvQTrackPaint paint;
        paint.OnButtonDown(point, 0, mQView.get(), scene);
        if (CvFailed()) return false;
      } else {
        if (LoadBackgroundPicture(path) == 0) {
          CvDialog::StringBox(kStrCannotReadPicture);
          return false;
        }
        ApplyBackgroundPicture();
        mQView->SetBackgroundPicturePath(path);
      }
      break;
    }
    default:
      break;
  }

  // 9.
  mDocument->SetModifiedFlag(true);
  return true;
}

// Command kCmdLibraryDrop: the library window's drop on this view.
void CmdLibraryDropRow(CmdCall& c) {
  if (c.view->DropLibraryItem()) {
    c.view->mRepaintFromFrame = 0;
    c.ending = CmdCall::kExitRedraw;
    return;
  }
  c.Stop();
}
