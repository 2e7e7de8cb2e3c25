/*
 * Defines the one shared state record of the program's windows.
 */
#include "app/CAppState.h"

CAppState gAppState;
