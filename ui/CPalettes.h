// Creation of the program's palettes at start-up (tool palette, keyboard
// window, numeric input window, camera-angle, light, layer and morph windows), each
// hidden and kept in gGlobals.
#pragma once

class CMainFrame;

void CreatePalettes(CMainFrame* frame);
