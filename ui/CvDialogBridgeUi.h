// The windows behind the dialog bridge: the value dialogs the core asks for
// through CvDialog, built from control tables, and the sink's hook that
// runs them.
#pragma once

#include <functional>

#include "core/CvDialog.h"

class wxDialog;
class wxWindow;
class CvWxDialogSink;

// Runs value dialog `dialogId` over the bridge's fields; answers the id it
// ended with. A dialog this program does not have yet shows its id and
// answers Cancel.
int CvRunBridgeDialog(int dialogId, CvDialogData& data, wxWindow* parent);
// Makes the sink run the bridge's value dialogs.
void CvInstallDialogBridge(CvWxDialogSink& sink);
// Start-up: the program's message boxes and value dialogs become real
// windows (one sink for the whole run).
void CvInstallAppDialogs();
// Called with every bridge dialog just before it runs (window tests).
void CvSetBridgeDialogObserver(std::function<void(wxDialog*)> observer);
