// The precise transform dialog (298): the selection's position, rotation
// and size as absolute values or as relative changes, applied repeatedly
// with Apply while the dialog stays open. Its answer is always a relative
// change: positions and rotations as differences, sizes as percentages.
#pragma once

#include <functional>

#include "platform/wx/CTableDialog.h"

// What Apply does to the document of the active view.
struct CPreciseScene {
  std::function<void()> markModified;
  std::function<void()> commit;  // an undo point
  std::function<void()> undo;    // back to the last undo point
  // Applies the nine relative values; false when an error was left.
  std::function<bool(const double values[9])> apply;
  // The selection's nine current values; false when they cannot be read.
  std::function<bool(double values[9])> read;
  std::function<void()> redraw;  // every view, under the wait cursor
};

class CPreciseDialog : public CTableDialog {
 public:
  explicit CPreciseDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  void GetResult(double out[9]);
  void FormatValue(double value, std::string& out);
  void FillValues();
  void SyncProportional(int which);

  // Button 3.
  void OnApply();

  double mValue[9] = {};     // bound to the edits
  int mMode = -1;            // 0 absolute, 1 relative
  int mProportional = 0;
  double mCurrent[9] = {};   // the selection's values
  double mStored[9] = {};    // the last change, as remembered
  double mShown[9] = {};     // last written into the edits
  double mParsed[9] = {};    // the shown texts read back
  bool mPositionOnly = false;
  int mWinH = 0, mWinV = 0;
  bool mFilling = false;
  bool mInitialising = false;
  bool mChanged = false;
  bool mFirstApply = true;
  // An Apply in relative mode is in the document (OK replaces it).
  bool mRelativeApplied = false;

  // The document Apply works on; the default is the active view's.
  static inline std::function<CPreciseScene()> sScene;

  // Edit ids in value order.
  static constexpr int kEdits[9] = {1102, 1103, 1104, 1099, 1100, 1101, 1096, 1097, 1095};

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void OnEdit(int index);
  CPreciseScene Scene() const;
};
