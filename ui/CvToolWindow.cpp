/*
 * Finds a tool window's wx window by a cross-cast, or null.
 */
#include "ui/CvToolWindow.h"

#include <wx/window.h>

wxWindow* CvToolWindow::AsWindow() { return dynamic_cast<wxWindow*>(this); }
