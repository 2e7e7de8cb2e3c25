// Small dialogs of the colour menus and the edit tool bar: the manga
// display colours of a material (521), the texture image chooser with its
// transparency check, and the circle segment count (415).
#pragma once

#include <wx/filedlg.h>

#include <memory>

#include "platform/wx/CTableDialog.h"

// The manga colours a material keeps beside its base colour: used when
// mFlag is 0 or more.
struct CCelColorRecord {
  double mFlag = -1.0;
  double mDark[3] = {0, 0, 0};
  double mHighlight[3] = {0, 0, 0};
};

class CCelColDialog : public CTableDialog {
 public:
  explicit CCelColDialog(wxWindow* parent = nullptr);

  // The base colour (0-1 per channel) and the manga record the dialog
  // shows and, on OK, writes; must precede DoModal.
  void SetColorTargets(double* red, double* green, double* blue, CCelColorRecord* record);
  void DoDataExchange(CDataExchange& dx) override;
  // Check 1407 clicked.
  void OnUseColors();

  int mUseColors = 0;

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;

 private:
  void EnableColors();

  double* mBase[3] = {nullptr, nullptr, nullptr};
  CCelColorRecord* mRecord = nullptr;
};

// The segment count of circles and spheres, 3 to 360.
class CSegmentsDialog : public CTableDialog {
 public:
  explicit CSegmentsDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  unsigned mCount = 3;

  // Runs the dialog starting at `start`; the count, or -1 when cancelled.
  static int Ask(int start, wxWindow* parent = nullptr);
};

// The texture image chooser: a file dialog with the check "做為透明貼圖導入"
// that imports the picture as a transparency map. After ShowModal the
// caller reads the path and IsTransparent().
class CColorFileDialog : public wxFileDialog {
 public:
  CColorFileDialog(bool open, const wxString& defaultExtension, const wxString& fileName, long flags,
                   const wxString& filter, wxWindow* parent);
  ~CColorFileDialog() override;

  int IsTransparent() const { return mTransparent; }
  // The chosen path; a name without an extension takes the default one.
  wxString GetChosenPath() const;
  // A click on the check box: the flag follows the box.
  void ToggleTransparent() { mTransparent = mTransparent != 0 ? 0 : 1; }

 private:
  class Hook;
  std::unique_ptr<Hook> mHook;
  int mTransparent = 0;
  wxString mDefaultExtension;
};
