/*
 * Creates the palettes one after another for the main frame and hides each straight after its
 * construction. Pointers to the tool, numeric, angle and light windows go to gAppState and the
 * keyboard's to gGlobals, while the rest are stored nowhere here.
 */
#include "ui/CPalettes.h"

#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "core/CvGlobals.h"
#include "ui/CAngleDialog.h"
#include "ui/CAnimDialog.h"
#include "ui/CKeyboardDialog.h"
#include "ui/CLayerDialog.h"
#include "ui/CLibraryWindow.h"
#include "ui/CLightDialog.h"
#include "ui/CMorphDialog.h"
#include "ui/CNumInputDialog.h"
#include "ui/CToolDialog.h"

void CreatePalettes(CMainFrame* frame) {
  auto* palette = new CToolDialog(frame, frame);
  palette->Hide();
  gAppState.mToolPalette = palette;
  auto* keyboard = new CKeyboardDialog(frame);
  keyboard->Hide();
  gGlobals.mKeyboardWindow = keyboard;
  auto* numeric = new CNumInputDialog(frame);
  // Runs CPaletteWindow::Show(false), so mOpen is false for any later show event.
  numeric->Hide();
  gAppState.mNumericWindow = numeric;
  auto* angle = new CAngleDialog(frame);
  angle->Hide();
  gAppState.mAngleWindow = angle;
  auto* light = new CLightDialog(frame);
  light->Hide();
  gAppState.mLightWindow = light;
  auto* layers = new CLayerDialog(frame);
  layers->Hide();
  auto* morph = new CMorphDialog(frame);
  morph->Hide();
  auto* anim = new CAnimDialog(frame);
  anim->Hide();
  auto* library = new CLibraryDialog(frame);
  library->Hide();
  library->FillTree();
}
