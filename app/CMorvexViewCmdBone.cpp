// Rows of the Bone menu: the questions each command asks before it changes
// the scene, and the scene's bone operation it runs inside the executor's
// undo bracket.

#include <functional>
#include <string>

#include "app/CCommandIds.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "scene/CvMDocObj.h"

void CmdPlaceBonesRow(CmdCall& c) {
  auto& dialogs = CmdDialogs();
  CvMObject* source = c.scene->FindBoneSource();
  if (CvFailed()) return;
  if (source == nullptr) {
    if (dialogs.showBoneFitError) dialogs.showBoneFitError();
    return c.Stop();
  }
  if (c.scene->HasBoneLineLoop(source)) {
    if (dialogs.showBoneLineLoop) dialogs.showBoneLineLoop();
    return c.Stop();
  }
  if (!dialogs.askPlaceSkeleton) return c.Refuse();
  const int kind = dialogs.askPlaceSkeleton();
  if (kind < 0 || kind > 2) return c.Stop();
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mBoneMode = kind;
  c.Modify();
  if (!c.Commit()) return;
  c.scene->PlaceBones(kind);
}

void CmdBindBonesRow(CmdCall& c) { c.scene->BindBones(); }

void CmdAdjustBonesRow(CmdCall& c) { c.scene->AdjustBones(); }

namespace {

// Asks the question when `needed`, then marks the document modified and
// sets the undo point; false when the command goes no further (refused
// without the dialog, stopped by a no, or the commit failed).
bool ConfirmAndCommit(CmdCall& c, const std::function<bool()>& ask, bool needed = true) {
  if (needed) {
    if (!ask) {
      c.Refuse();
      return false;
    }
    if (!ask()) {
      c.Stop();
      return false;
    }
  }
  c.Modify();
  return c.Commit();
}

}  // namespace

void CmdRemoveBonesRow(CmdCall& c) {
  if (ConfirmAndCommit(c, CmdDialogs().askRemoveBones)) c.scene->RemoveBones();
}

void CmdRestorePoseRow(CmdCall& c) {
  if (ConfirmAndCommit(c, CmdDialogs().askRestoreBones, c.scene->HasSelectedObject())) c.scene->RestoreStoredPose();
}

void CmdStorePoseRow(CmdCall& c) {
  if (ConfirmAndCommit(c, CmdDialogs().confirmMorphBonePose, c.scene->NeedsMorphBoneWarning())) {
    c.scene->StoreBonePose();
  }
}

void CmdBoneRootRow(CmdCall& c) { c.scene->BoneVertexAsCentre(); }

void CmdInfluenceRow(CmdCall& c) {
  switch (c.id) {
    case kCmdInfluenceSelection: c.scene->InfluenceOnlySelected(c.Shift()); break;
    case kCmdInfluenceEnvelope: c.scene->InfluenceOnlyEnvelope(); break;
    default:
      // Two selected bones on one skeleton: nothing changed, nothing drawn.
      c.after = c.scene->InfluenceNotSelected() ? CmdAfter::kAll : CmdAfter::kNone;
      break;
  }
}

void CmdMergeSkinRow(CmdCall& c) { c.scene->MergeSelectedSkins(); }

// Plain: delete the selected skin elements; Shift: subdivide; Ctrl: join
// the two selected skin meshes, then weld.
void CmdSkinMeshEditRow(CmdCall& c) {
  if (c.Ctrl()) {
    c.scene->EditSkinMeshes(3);
    if (CvFailed()) return;
    c.scene->EditSkinMeshes(2);
  } else {
    c.scene->EditSkinMeshes(c.Shift() ? 1 : 0);
  }
}

void CmdToolCentreRow(CmdCall& c) {
  c.Modify();
  c.scene->SetToolCentre(c.id == kCmdSetToolCentre);
}

void CmdSelectToolCentreRow(CmdCall& c) { c.scene->SelectToolCentreVertices(); }

void CmdSelectFixedRow(CmdCall& c) { c.scene->SelectFixed(c.id == kCmdSelectFixedVertices ? 0 : 1); }

// The position fixes of the skeleton with selected elements; a selection
// that does not fit is told with its message.
void CmdPositionFixRow(CmdCall& c) {
  if (c.id == kCmdUnfixPosition) {
    const int removed = c.scene->CancelPositionFixes();
    if (CvFailed()) return;
    if (removed == 0) {
      CvDialog::StringBox(177, kCvIconWarning);
      return;
    }
    const char* format = CvLoadString(180);
    std::string filled = format != nullptr ? format : "%d";
    const size_t at = filled.find("%d");
    if (at != std::string::npos) filled.replace(at, 2, std::to_string(removed));
    CvDialog::TextBox(filled, kCvIconInfo);
    return;
  }
  const bool absolute = c.id == kCmdFixAbsolute;
  const int result = absolute ? c.scene->FixAbsolutePosition() : c.scene->FixRelativePosition();
  if (result != 0 && !CvFailed()) CvDialog::StringBox(absolute ? 178 : 179, kCvIconWarning);
}

void CmdBodyShapeFixRow(CmdCall& c) {
  const int result = c.id == kCmdFixBodyShape ? c.scene->FixBodyShape() : c.scene->CancelBodyShapeFix();
  if (result != 0 && !CvFailed()) CvDialog::StringBox(179, kCvIconWarning);
}
