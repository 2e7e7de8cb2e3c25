// Rows of the command executor for the texture and shadow dialogs.

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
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
