// Property sheets: a modal dialog with tabbed pages, each page built from a
// control table, and OK, Cancel and (optionally) Apply buttons.
//
// A page is set up (OnInitDialog) the first time it is shown. Leaving a
// page runs its OnKillActive (it saves its data exchange; a
// failed check keeps the page). OK and Apply first check the shown page,
// then run OnApply on every page that was set up; OK then runs their OnOK
// and ends with 1. Cancel runs OnCancel on those pages and ends with 2.
// The Apply button is enabled while some page is marked modified.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <vector>

#include "platform/wx/CDlgControls.h"
#include "platform/wx/CTableDialog.h"

class wxBookCtrlEvent;
class wxButton;
class wxNotebook;
class CTableSheet;

class CTablePage : public wxPanel, public CDlgControls {
 public:
  explicit CTablePage(const CDlgTemplate& table) : mTable(table) {}

  const CDlgTemplate& GetTable() const { return mTable; }
  CTableSheet* GetSheet() const { return mSheet; }
  bool IsSetUp() const { return mSetUp; }
  // Marks the page changed (enables Apply) or unchanged.
  void SetModified(bool modified = true);
  bool IsModified() const { return mModified; }

  virtual void OnInitDialog() { UpdateData(false); }
  virtual bool OnSetActive() { return true; }
  bool OnKillActive() { return UpdateData(true); }
  // Answers false to keep the sheet open.
  virtual bool OnApply() { return true; }
  virtual void OnOK() {}
  virtual void OnCancel() {}

 private:
  friend class CTableSheet;
  void Build(CTableSheet* sheet, wxWindow* parent);

  const CDlgTemplate& mTable;
  CTableSheet* mSheet = nullptr;
  bool mSetUp = false;
  bool mModified = false;
};

class CTableSheet : public wxDialog {
 public:
  enum { kIdApply = 0x3021 };

  CTableSheet(wxWindow* parent, const char* caption, bool withApply);

  // Pages are added before DoModal; the sheet owns them from then on.
  void AddPage(CTablePage* page);
  int GetPageCount() const { return static_cast<int>(mPages.size()); }
  CTablePage* GetPage(int index) const;
  // The page shown first (before DoModal) or now; leaving the shown page
  // needs its OnKillActive to agree.
  bool SetActivePage(int index);
  int GetActiveIndex() const;
  CTablePage* GetActivePage() const { return GetPage(GetActiveIndex()); }

  // Builds the pages and buttons once (DoModal does it too).
  void CreateControls();
  int DoModal();
  // The buttons' actions, for keys and tests; each answers whether it
  // went through.
  bool PressOK();
  bool PressApply();
  void PressCancel();
  wxButton* GetApplyButton() const { return mApply; }
  void UpdateApplyButton();

 protected:
  // The sheet's own step after its pages applied (`ok` for OK, else
  // Apply); false keeps the sheet open.
  virtual bool OnSheetApply(bool /*ok*/) { return true; }

 private:
  bool ApplyAll(bool ok);
  void ShowPage(int index);
  void OnPageChanging(wxBookCtrlEvent& event);
  void OnPageChanged(wxBookCtrlEvent& event);
  void OnCharHook(wxKeyEvent& event);

  bool mWithApply;
  std::vector<CTablePage*> mPages;
  int mStartPage = 0;
  wxNotebook* mBook = nullptr;
  wxButton* mApply = nullptr;
  bool mBuilt = false;
};
