// Dialogs made from control tables. A table row is {numeric id, class,
// text, rectangle in dialog units, style}; the dialog, property page or
// tool window built from it finds each control by its numeric id, and the
// key logic reads and writes controls through the id only.
//
// Dialog units: the layouts were drawn for the 9-point CJK dialog font, in
// which one CJK character is 8 units wide; one unit is therefore an eighth
// of that character's advance in the installed font, and never less than
// 1.5 pixels (the advance of 12 pixels at 96 dots per inch).
//
// Data exchange moves values between members and controls in both
// directions, with range checks when saving; a value that fails its check
// shows a message, puts the focus on the control and stops the exchange.
#pragma once

#include <wx/font.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum CDlgClass {
  kDlgStatic,      // label
  kDlgPicture,     // picture (wxStaticBitmap)
  kDlgGroupBox,    // frame with a title
  kDlgButton,      // push button
  kDlgDefButton,   // default push button (Enter presses it)
  kDlgCheck,       // check box (kDsPushLike: toggle button)
  kDlgRadio,       // radio button; consecutive radios form a group
  kDlgEdit,        // single- or multi-line edit
  kDlgListBox,
  kDlgCombo,       // drop-down combo box with an edit
  kDlgDropList,    // drop-down list without an edit
  kDlgSlider,
  kDlgScrollBar,
  kDlgSpin,
  kDlgProgress,
  kDlgListView,    // report-style list
  kDlgTree,
  kDlgCustom,      // made by the owner (CDlgControls::CreateCustomControl)
};

enum CDlgStyle : unsigned {
  kDsGroup = 1u << 0,      // starts a new radio group
  kDsDisabled = 1u << 1,
  kDsHidden = 1u << 2,
  kDsReadOnly = 1u << 3,
  kDsNumber = 1u << 4,     // edit: digits only
  kDsMultiline = 1u << 5,
  kDsPassword = 1u << 6,
  kDsRight = 1u << 7,      // text aligned right
  kDsCenter = 1u << 8,     // text centred
  kDsVertical = 1u << 9,   // slider, scroll bar, spin
  kDsSort = 1u << 10,      // list box, combo box
  kDsPushLike = 1u << 11,  // check box drawn as a button
  kDsBorder = 1u << 12,
  kDsNoTab = 1u << 13,     // not reached by Tab
};

struct CDlgItem {
  int id;          // -1 for labels nobody addresses
  CDlgClass cls;
  // UTF-8; null takes the dialog text of the string table
  // (CvDialogTextId of the table's id and this id).
  const char* text;
  short x, y, w, h;  // dialog units
  unsigned style;
};

struct CDlgTemplate {
  int id;
  const char* caption;  // UTF-8; null takes the dialog's caption from the string table
  short w, h;           // client size in dialog units
  const CDlgItem* items;
  int count;
};

namespace CvDialogUnits {
// Pixels per dialog unit, horizontally and vertically (measured once).
double UnitX();
double UnitY();
// Tests and unusual screens may fix the units; 0 measures again.
void SetUnits(double x, double y);
// A rectangle in dialog units to pixels; edges are rounded, so adjacent
// rectangles stay adjacent.
wxRect ToPixels(int x, int y, int w, int h);
wxSize ToPixels(int w, int h);
}  // namespace CvDialogUnits

// The caption of a table (its own or the string table's).
wxString CvDialogCaption(const CDlgTemplate& t);

// The 9-point dialog font (the packaged CJK font when it is installed).
wxFont CvDialogFont();
// The 12-pixel window font of tool windows and picture dialogs.
wxFont CvWindowFont();

class CDataExchange;

// The controls of a table-built window, found by id.
class CDlgControls {
 public:
  virtual ~CDlgControls() = default;

  wxWindow* FindItem(int id) const;
  template <class T>
  T* Item(int id) const {
    return dynamic_cast<T*>(FindItem(id));
  }
  const CDlgTemplate* GetTemplate() const { return mTemplate; }
  // Every id of the table that has a control, in table order.
  std::vector<int> ItemIds() const;
  // The rectangle of the control in pixels of its window.
  wxRect ItemRect(int id) const;

  std::string GetItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  bool IsChecked(int id) const;
  void Check(int id, bool on);
  void EnableItem(int id, bool on);
  void ShowItem(int id, bool on);
  // The index of the checked radio in the group that starts with
  // `firstId`, -1 when none is; setting -1 clears the group.
  int GetRadioIndex(int firstId) const;
  void SetRadioIndex(int firstId, int index);
  // The radio ids of the group that starts with `firstId`.
  std::vector<int> RadioGroup(int firstId) const;

  // Runs DoDataExchange in one direction; answers false when a check
  // failed (the exchange then stopped at that control).
  bool UpdateData(bool save);
  virtual void DoDataExchange(CDataExchange&) {}

 protected:
  // Creates the table's controls inside `host` (in table order, which is
  // also the Tab order).
  void BuildControls(wxWindow* host, const CDlgTemplate& t);
  // Makes a control of class kDlgCustom; the default is a plain window.
  virtual wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect);

 private:
  struct RadioGroupInfo {
    wxWindow* none = nullptr;  // hidden member checked when no radio is
    std::vector<int> ids;
  };
  const CDlgTemplate* mTemplate = nullptr;
  std::map<int, wxWindow*> mItems;
  std::map<int, RadioGroupInfo> mRadioGroups;  // by first id
};

// One direction of a data exchange.
class CDataExchange {
 public:
  CDataExchange(CDlgControls& controls, bool save) : mControls(controls), mSave(save) {}

  bool IsSaving() const { return mSave; }
  bool Failed() const { return mFailed; }
  int FailedId() const { return mFailedId; }

  // Edits. Integers are checked for form and range when saving; doubles
  // show 15 significant digits and floats 6, as the edits always showed.
  void Int(int id, int& value, int min = INT32_MIN, int max = INT32_MAX);
  void UInt(int id, unsigned& value, unsigned min = 0, unsigned max = UINT32_MAX);
  void Double(int id, double& value, double min = -1e308, double max = 1e308);
  void Float(int id, float& value, float min = -3.4e38f, float max = 3.4e38f);
  void Text(int id, std::string& value, size_t maxLength = 0);
  // Check boxes (0 or 1), radio groups (index or -1), list selections.
  void Check(int id, int& value);
  void Radio(int firstId, int& index);
  void Selection(int id, int& index);
  void SliderPos(int id, int& pos);

  // Shows the message of a failed check; tests replace it.
  static inline std::function<void(const std::string& message)> sShowFailure;

 private:
  bool Skip() const { return mFailed; }
  void Fail(int id, const std::string& message);

  CDlgControls& mControls;
  bool mSave;
  bool mFailed = false;
  int mFailedId = 0;
};
