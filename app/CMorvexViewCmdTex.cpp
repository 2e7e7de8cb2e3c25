// Rows of the command executor for the texture and shadow dialogs.

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvMClipboard.h"
#include "core/CvMTexMapping.h"
#include "scene/CvMDocObj.h"

// The shadow settings: the record of the earliest-selected object goes
// through the dialog, and after OK every selected object takes it (with
// its own undo point and mapping snapshot).
void CmdShadowSettingsRow(CmdCall& c) {
  auto& edit = CmdDialogs().editShadow;
  if (!edit) return c.Refuse();
  CvMTexMapping record;
  if (!c.scene->GetSelectedMapping(record)) return c.Refuse();
  if (!edit(record)) return;
  c.scene->ApplyMapping(record);
}

// The texture positions: without a texture on the current material the
// message and nothing else; otherwise an undo point, the question when
// some texture coordinate lies outside the editable range, the editor,
// and the document marked modified whatever the editor answered (its
// edits are made live).
void CmdTexturePosRow(CmdCall& c) {
  CvMClipboard& clip = CvMClipboard::Get();
  if (!clip.HasMaterialTexture()) {
    CvDialog::StringBox(62133, kCvIconWarning);
    c.ending = CmdCall::kExitClose;
    return;
  }
  auto& ask = CmdDialogs().askTexturePos;
  if (!ask) return c.Refuse();
  if (!c.Commit()) return;
  if (c.scene->HasUVOutsideRange(clip.mMaterial) && CvDialog::ConfirmTexturePos()) {
    c.Stop();
    return;
  }
  ask(c.view);
  c.Modify();
}
