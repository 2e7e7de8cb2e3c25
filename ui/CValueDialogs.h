// The small number dialogs: subdivision count, reduction percent, lathe
// segments, sharp-edge angle, sharpness percent, bevel amount and the four
// line-width dialogs. Each holds its number in a member that the opener
// sets before DoModal and reads after OK; OK refuses a value outside the
// dialog's range (the message names the range and the edit keeps the
// focus).
#pragma once

#include <string>

#include "platform/wx/CTableDialog.h"

// One whole number in edit 1017, checked against [low, high] on OK; the
// edit has the focus as soon as the dialog shows (when `focus` is set).
class CUIntValueDialog : public CTableDialog {
 public:
  CUIntValueDialog(wxWindow* parent, const CDlgTemplate& table, unsigned value, unsigned low, unsigned high,
                   bool focus);
  void DoDataExchange(CDataExchange& dx) override;
  unsigned mValue;

 protected:
  void OnInitDialog() override;

 private:
  unsigned mLow, mHigh;
  bool mFocus;
};

// Dialog 222: divisions 2..20, starting at 5.
class CSubdivideDialog : public CUIntValueDialog {
 public:
  explicit CSubdivideDialog(wxWindow* parent = nullptr);
};
// Dialog 223: reduction percent 1..99.
class COptimizeDialog : public CUIntValueDialog {
 public:
  explicit COptimizeDialog(wxWindow* parent = nullptr);
};
// Dialog 224: lathe segments 3..360, starting at 3.
class CLatheDialog : public CUIntValueDialog {
 public:
  explicit CLatheDialog(wxWindow* parent = nullptr);
};
// Dialog 225: sharp-edge angle 1..179 degrees.
class CSharpEdgeDialog : public CUIntValueDialog {
 public:
  explicit CSharpEdgeDialog(wxWindow* parent = nullptr);
};
// Dialog 340: sharpness percent 1..99.
class CSharpRateDialog : public CUIntValueDialog {
 public:
  explicit CSharpRateDialog(wxWindow* parent = nullptr);
};

// Dialog 370: the grid size and interval (read only) and the bevel amount
// as texts; OK refuses an amount that is not a number.
class CBevelDialog : public CTableDialog {
 public:
  explicit CBevelDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  std::string mGridSize, mGridInterval, mAmount, mUnit;

 protected:
  void OnOK() override;
};

// Dialog 538: a line width 0..255.
class CLineWidthDialog : public CTableDialog {
 public:
  explicit CLineWidthDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mWidth = 0;
};
// Dialog 537: a width scale factor 0.05..20.
class CLWScaleDialog : public CTableDialog {
 public:
  explicit CLWScaleDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  double mFactor = 0.0;
};
// Dialog 535: the width 0..200 of the lines to select.
class CLWSelectDialog1 : public CTableDialog {
 public:
  explicit CLWSelectDialog1(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mWidth = 0;
};
// Dialog 536: the lowest and highest width 0..200 of the lines to select.
class CLWSelectDialog2 : public CTableDialog {
 public:
  explicit CLWSelectDialog2(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mFrom = 0;
  int mTo = 0;
};

struct CvDialogData;

// The openers of the commands: true on OK with the value updated.
bool CvAskLineWidth(int& width);                  // 538
bool CvAskSelectLineWidth(int& width);            // 535
bool CvAskSelectLineWidthRange(int& from, int& to);  // 536
bool CvAskLineWidthScale(double& factor);         // 537
bool CvAskSharpRate(int& percent);                // 340

// Runs line-width dialog 535, 536, 537 or 538, or the sharpness dialog
// 340, over the bridge's fields ("value", or "from" and "to").
int CvRunLineDialog(int dialogId, CvDialogData& data, wxWindow* parent);

// A number typed into an edit: the whole text must be one finite number
// (exponents allowed); false otherwise.
bool CvParseNumber(const std::string& text, double& value);
