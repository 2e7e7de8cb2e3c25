// The dialogs that show the current grid next to what they ask for: grid
// settings (195), extrude settings (212) and import settings (194). Every
// length label shows the scene's length unit.
#pragma once

#include <string>

#include "platform/wx/CTableDialog.h"

class CColorButton;

class CGridDialog : public CTableDialog {
 public:
  explicit CGridDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  // Colours as 8-bit RGB.
  unsigned char mGridColor[3] = {0, 0, 0};
  unsigned char mPlaneColor[3] = {0, 0, 0};
  unsigned mSnap = 0;     // 1..16
  int mStyle = -1;        // radio index 0..2
  unsigned mSize = 0;     // 10..5000
  unsigned mInterval = 0; // 1..1000
  std::string mUnit;

  // Default button 1082.
  void OnDefault();

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;
  void OnInitDialog() override;
};

class CExtrudeDialog : public CTableDialog {
 public:
  explicit CExtrudeDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  float mGridSize = 0, mGridInterval = 0;
  int mMethod = -1;  // radio index 0..2
  float mAmount = 0;
  std::string mUnit;

 protected:
  void OnInitDialog() override;
};

class CImportDialog : public CTableDialog {
 public:
  explicit CImportDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  unsigned mDivisions = 0;  // 1..20
  unsigned mAngle = 0;      // 0..180
  float mExtent[3] = {0, 0, 0};
  float mGridSize = 0, mGridInterval = 0;
  float mFactor = 0;
  int mMode = -1;  // radio index 0..2
  std::string mUnit;

  // The context the factor is computed from.
  double mCtxGridSize = 0, mCtxGridInterval = 0;
  double mCtxExtent[3] = {0, 0, 0};
  bool mCtxFixed = false;
  double mCtxCallerFactor = 1.0;
  bool mDivisionsEnabled = true;

  // Mode radios 1038..1040 and Default button 1120.
  void OnMode(int mode);
  void OnDefault();

 protected:
  void OnInitDialog() override;

 private:
  void ShowFactor(double factor);
};
