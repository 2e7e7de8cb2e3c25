// The picture dialogs of the curve generators: helix (314), sine curve
// (315) and pipe (317). Their values are clamped by the bridge after OK.
#pragma once

#include <string>

#include "platform/wx/CTableDialog.h"

// The helix and the sine curve share one layout of members.
class CCurveDialog : public CTableDialog {
 public:
  unsigned mSegments = 0;  // per turn / per wave (edit 1144)
  unsigned mCount = 0;     // turns / waves (edit 1143)
  float mLength = 0;       // edit 1141
  float mRadius = 0;       // edit 1142
  std::string mUnit[4];
  void DoDataExchange(CDataExchange& dx) override;

 protected:
  CCurveDialog(wxWindow* parent, const CDlgTemplate& table, int firstUnit, int bitmapId, int pictureId,
               wxSize window, int bitmapW, int bitmapH, int firstRowY, int buttonsY);
  void OnInitDialog() override;

 private:
  int mFirstUnit, mBitmapId, mPictureId;
  wxSize mWindow;
  int mBitmapW, mBitmapH, mFirstRowY, mButtonsY;
};

class CHelixDialog : public CCurveDialog {
 public:
  explicit CHelixDialog(wxWindow* parent = nullptr);
};

class CSineCurveDialog : public CCurveDialog {
 public:
  explicit CSineCurveDialog(wxWindow* parent = nullptr);
};

// Cross-section mode: 0 uniform direction, 1 changing direction.
class CPipeDialog : public CTableDialog {
 public:
  explicit CPipeDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mMode = -1;

 protected:
  void OnInitDialog() override;
};
