// The program's command ids (menu items, tool-bar buttons, tool buttons)
// run up to 62100, past the 16-bit range the toolkit checks menu and window
// ids against for the sake of another system. The ids work as they are;
// this quiets those two checks and lets every other check through.
#pragma once

void CvAcceptCommandIds();
