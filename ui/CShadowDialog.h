// Dialog 542: how an object casts or receives a projected shadow. The
// opener loads an object's settings record, runs the dialog and on OK
// stores the dialog back into the record.
#pragma once

#include <cstdint>

#include "platform/wx/CTableDialog.h"

class CvMTexMapping;

class CShadowDialog : public CTableDialog {
 public:
  explicit CShadowDialog(wxWindow* parent = nullptr);

  // Copies the shadow fields of the record into the members; the opacity
  // shows as a whole percent.
  void LoadSettings(const CvMTexMapping& record);
  // The members back into the record (hide as 0 or 1, opacity as a
  // fraction).
  void StoreSettings(CvMTexMapping& record) const;

  void DoDataExchange(CDataExchange& dx) override;

  int mMode = 0;       // radio 1006..1009
  int mDirection = 0;  // radio 1010..1012
  int mSurface = 0;    // radio 1013, 1135
  int mHide = 0;       // check 1442
  int mFeather = 4;    // edit 1018, 1..10
  int mOpacity = 50;   // edit 1017, percent 1..100
  uint32_t mColour = 0;  // 0x00BBGGRR, button 1441

  // Button 1443: the values of a new record, shown at once.
  void OnRestoreDefaults();

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;
  void OnInitDialog() override;
  void OnOK() override;
};

// Runs the dialog over `record`; true after OK with the record updated.
bool CvRunShadowDialog(CvMTexMapping& record, wxWindow* parent = nullptr);
// The bridge's form: the fields "mode", "direction", "hide", "surface",
// "feather", "colour" and "opacity" in, and out after OK.
struct CvDialogData;
int CvRunShadowBridge(CvDialogData& data, wxWindow* parent);
