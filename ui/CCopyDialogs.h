// The copy dialogs: sequential transform copy (446), a count and a move,
// rotation and size step applied cumulatively to each copy, and circular
// array (447), a count and whether copies keep their angle.
#pragma once

#include <string>

#include "platform/wx/CTableDialog.h"

class CRepeatCopyDialog : public CTableDialog {
 public:
  explicit CRepeatCopyDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  unsigned mCount = 0;
  int mProportional = 0;
  // In the order of the preferences: move X, Y, Z, rotation about Y, X, Z,
  // size X, Y, Z (percent).
  float mValue[9] = {};
  std::string mUnit[3];

  // Default button 1258: the stored group is reset at once.
  void OnDefault();
  // Edit ids in value order.
  static constexpr int kEdits[9] = {1241, 1242, 1243, 1245, 1244, 1246, 1247, 1248, 1249};

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void OnSize(int which);
  bool mSyncing = false;
};

class CCircularArrayDialog : public CTableDialog {
 public:
  explicit CCircularArrayDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  int mMode = -1;  // 0 keep the angle, 1 turn to the position
  int mCount = 0;  // 1..1000

 protected:
  void OnInitDialog() override;
};
