// Helpers of the dialogs that place their controls in pixels with the
// 12-pixel window font, so that their pictures and rows line up the same
// on every screen.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include "platform/wx/CDlgControls.h"

class CTableDialog;

namespace CvDialogLayout {

// Gives the window font to the dialog and every child.
void UseWindowFont(wxWindow* dialog);
// Moves control `id` to (x, y) with the size (w, h), client pixels.
void Place(CDlgControls& controls, int id, int x, int y, int w, int h);
// The dialog's outer size (`w` x `h` pixels).
void SetWindowSize(wxWindow* dialog, int w, int h);
// The outer width `w` and a client height `clientH` (height = caption and
// frames + clientH).
void SetWidthAndClientHeight(wxWindow* dialog, int w, int clientH);
// Shows `bitmap` in picture control `id`.
void SetPicture(CDlgControls& controls, int id, const wxBitmap& bitmap);

}  // namespace CvDialogLayout

// The explanatory pictures of the dialogs, drawn by the program (picture
// resource `id` at `size` pixels); an icon id (216, 217, 219) gives the
// warning, question or information sign.
wxBitmap CvDialogPicture(int id, wxSize size);
