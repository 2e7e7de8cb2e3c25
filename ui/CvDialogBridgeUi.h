// The windows behind the dialog bridge: the value dialogs the core asks for
// through CvDialog, built from control tables, and the sink's hook that
// runs them.
#pragma once

#include <functional>
#include <string>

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
// Called with every bridge dialog just before it runs (window tests).
void CvSetBridgeDialogObserver(std::function<void(wxDialog*)> observer);
// Tells the observer that `dialog` is about to run (every value and
// notice dialog of the program calls it).
void CvNotifyBridgeDialog(wxDialog* dialog);
// The owner of the program's dialogs: the top window, or none.
wxWindow* CvDialogParent();
// Refuses a field as the data exchange does: the message, then the focus
// on the control with its text selected.
class CDlgControls;
void CvRefuseField(CDlgControls& controls, int id, const std::string& message);
// Shows one of the report dialogs (213, 214, 215, 324, 326 and the other
// notices without values); answers the id it ended with.
int CvShowNoticeDialog(int dialogId, wxWindow* parent);
