/*
 * Builds the controls of a dialog from a template table and moves values between them and the
 * program's variables. BuildControls scales each item from dialog units to pixels, creates its
 * control and records it by id; the access methods and the data exchange find controls through
 * that record. UpdateData passes a CDataExchange to DoDataExchange, which either fills the
 * controls or parses them back, with bad input reported through Fail. The unit size is shared by
 * the whole process and measured on first use, so SetUnits affects only rectangles converted after
 * it.
 */
#include "platform/wx/CDlgControls.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/treectrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/wx/CvWxHost.h"
#include "platform/wx/CvWxStrings.h"

namespace {

const char* const kCjkFace = "WenQuanYi Micro Hei";

// Pixels per dialog unit. 0 means not measured yet, so SetUnits with 0 for both makes the next use
// measure again.
double gUnitX = 0;
double gUnitY = 0;

void MeasureUnits() {
  // One CJK character of the dialog font is 8 units wide.
  wxBitmap probe(8, 8);
  // A memory DC needs a bitmap selected before it can measure text; nothing is drawn on this one.
  wxMemoryDC dc(probe);
  dc.SetFont(CvDialogFont());
  const wxSize glyph = dc.GetTextExtent(wxString::FromUTF8("中"));
  // A glyph 16 pixels wide gives 2 pixels per unit. One of 12 pixels or less gives 1.5, the
  // smallest scale used. The width alone sets both axes.
  const double unit = std::max(1.5, glyph.x / 8.0);
  gUnitX = unit;
  gUnitY = unit;
}

wxString U8(const char* s) { return s != nullptr ? wxString::FromUTF8(s) : wxString(); }

// A string of nothing but white space comes back empty. The cast to unsigned char is needed
// because isspace is undefined for negative values, and the bytes of UTF-8 text can be negative as
// plain char.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The texts of failed checks.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Texts longer than 255 bytes are cut to fit the buffer.
std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string ShortNumber(double v) { return Format("%g", v); }

}  // namespace

namespace CvDialogUnits {

double UnitX() {
  // Measured on demand rather than at program start, because fonts and device contexts need an
  // initialised toolkit.
  if (gUnitX <= 0) MeasureUnits();
  return gUnitX;
}

double UnitY() {
  if (gUnitY <= 0) MeasureUnits();
  return gUnitY;
}

void SetUnits(double x, double y) {
  gUnitX = x;
  gUnitY = y;
}

// The edges are rounded, not the sizes, so items that touch in the table also touch on screen. At
// 1.5 pixels per unit, an item at x = 1 of width 1 spans pixels 2 to 3 and its neighbour at x = 2
// spans 3 to 5: the widths differ, but there is no gap or overlap.
wxRect ToPixels(int x, int y, int w, int h) {
  const double ux = UnitX(), uy = UnitY();
  const int left = static_cast<int>(std::lround(x * ux));
  const int top = static_cast<int>(std::lround(y * uy));
  const int right = static_cast<int>(std::lround((x + w) * ux));
  const int bottom = static_cast<int>(std::lround((y + h) * uy));
  return wxRect(left, top, right - left, bottom - top);
}

// Measured from the origin, so the result can differ by a pixel from the same size placed
// elsewhere: at 1.5 pixels per unit, a width of 1 gives 2 here but 1 at x = 1.
wxSize ToPixels(int w, int h) { return ToPixels(0, 0, w, h).GetSize(); }

}  // namespace CvDialogUnits

// Text id 0 stands for the caption; item texts are looked up with their own positive ids.
wxString CvDialogCaption(const CDlgTemplate& t) {
  return t.caption != nullptr ? U8(t.caption) : CvWxLoadString(CvDialogTextId(t.id, 0));
}

// Created at the first call and kept. MeasureUnits derives the dialog scale from this font, so
// changing its size or face also resizes dialogs laid out with measured units.
wxFont CvDialogFont() {
  static wxFont font = [] {
    wxFont f(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
    if (wxFontEnumerator::IsValidFacename(kCjkFace)) f.SetFaceName(kCjkFace);
    return f;
  }();
  return font;
}

wxFont CvWindowFont() {
  static wxFont font = [] {
    // Sized in pixels, not points, so its height does not follow the screen resolution as the
    // dialog font's does.
    wxFont f(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS));
    if (wxFontEnumerator::IsValidFacename(kCjkFace)) f.SetFaceName(kCjkFace);
    return f;
  }();
  return font;
}

// ---------------------------------------------------------------------------
// Building

void CDlgControls::BuildControls(wxWindow* host, const CDlgTemplate& t) {
  // Only the pointer is kept and ItemIds reads the table through it later, so the template must
  // outlive its use here.
  mTemplate = &t;
  int groupFirst = 0;  // first id of the radio group being filled, 0 when none
  for (int i = 0; i < t.count; ++i) {
    const CDlgItem& it = t.items[i];
    const wxRect r = CvDialogUnits::ToPixels(it.x, it.y, it.w, it.h);
    const wxWindowID wid = it.id > 0 ? it.id : wxID_ANY;
    // A text in the table wins over the loaded string; an item with neither text nor positive id
    // gets an empty label.
    const wxString text =
        it.text != nullptr ? U8(it.text) : (it.id > 0 ? CvWxLoadString(CvDialogTextId(t.id, it.id)) : wxString());
    wxWindow* w = nullptr;
    // Any other control ends the running group, so the next radio button starts a new one even
    // without kDsGroup.
    if (it.cls != kDlgRadio) groupFirst = 0;
    switch (it.cls) {
      case kDlgStatic: {
        long st = wxST_NO_AUTORESIZE;
        if (it.style & kDsRight) st |= wxALIGN_RIGHT;
        if (it.style & kDsCenter) st |= wxALIGN_CENTRE_HORIZONTAL;
        if (it.style & kDsBorder) st |= wxBORDER_SUNKEN;
        w = new wxStaticText(host, wid, text, r.GetPosition(), r.GetSize(), st);
        break;
      }
      case kDlgPicture:
        w = new wxStaticBitmap(host, wid, wxBitmap(), r.GetPosition(), r.GetSize());
        break;
      case kDlgGroupBox:
        w = new wxStaticBox(host, wid, text, r.GetPosition(), r.GetSize());
        break;
      case kDlgButton:
      case kDlgDefButton: {
        auto* b = new wxButton(host, wid, text, r.GetPosition(), r.GetSize());
        if (it.cls == kDlgDefButton) b->SetDefault();
        w = b;
        break;
      }
      case kDlgCheck:
        if (it.style & kDsPushLike)
          w = new wxToggleButton(host, wid, text, r.GetPosition(), r.GetSize());
        else
          w = new wxCheckBox(host, wid, text, r.GetPosition(), r.GetSize());
        break;
      case kDlgRadio: {
        // Adjacent radios 10, 11 and 12 with kDsGroup on 12 form two groups: 10 with members 10
        // and 11, and 12 alone. The toolkit assigns groups by creation order, so the hidden leader
        // with wxRB_GROUP has to be created just before the visible members, which carry no group
        // flag.
        if (groupFirst == 0 || (it.style & kDsGroup)) {
          // A radio group of the toolkit always has one member checked; a
          // hidden leader stands for "none checked".
          groupFirst = it.id;
          auto* none = new wxRadioButton(host, wxID_ANY, wxString(), r.GetPosition(), wxDefaultSize, wxRB_GROUP);
          none->Hide();
          none->SetValue(true);
          mRadioGroups[groupFirst].none = none;
        }
        w = new wxRadioButton(host, wid, text, r.GetPosition(), r.GetSize());
        // The position in this list is the index that GetRadioIndex answers, so reordering radios
        // in the table changes the meaning of exchanged values.
        mRadioGroups[groupFirst].ids.push_back(it.id);
        break;
      }
      case kDlgEdit: {
        long st = 0;
        if (it.style & kDsReadOnly) st |= wxTE_READONLY;
        if (it.style & kDsMultiline) st |= wxTE_MULTILINE;
        if (it.style & kDsPassword) st |= wxTE_PASSWORD;
        if (it.style & kDsRight) st |= wxTE_RIGHT;
        if (it.style & kDsCenter) st |= wxTE_CENTRE;
        auto* e = new wxTextCtrl(host, wid, text, r.GetPosition(), r.GetSize(), st);
        // This limits what can be typed; the range is checked later by the data exchange.
        if (it.style & kDsNumber) e->SetValidator(wxTextValidator(wxFILTER_DIGITS));
        w = e;
        break;
      }
      case kDlgListBox:
        w = new wxListBox(host, wid, r.GetPosition(), r.GetSize(), 0, nullptr,
                          (it.style & kDsSort) ? wxLB_SORT : 0);
        break;
      case kDlgCombo:
      case kDlgDropList: {
        // SetItemText tests wxCB_READONLY later to tell a drop list from an editable combo box.
        long st = it.cls == kDlgDropList ? wxCB_READONLY : wxCB_DROPDOWN;
        if (it.style & kDsSort) st |= wxCB_SORT;
        // The table gives the height of the open list; the closed box takes
        // its natural height.
        w = new wxComboBox(host, wid, wxString(), r.GetPosition(), wxSize(r.width, -1), 0, nullptr, st);
        break;
      }
      case kDlgSlider:
        // The range starts as 0 to 100. SliderPos moves only the position, so another range has to
        // be set on the control itself.
        w = new wxSlider(host, wid, 0, 0, 100, r.GetPosition(), r.GetSize(),
                         (it.style & kDsVertical) ? wxSL_VERTICAL : wxSL_HORIZONTAL);
        break;
      case kDlgScrollBar:
        w = new wxScrollBar(host, wid, r.GetPosition(), r.GetSize(), (it.style & kDsVertical) ? wxSB_VERTICAL : wxSB_HORIZONTAL);
        break;
      case kDlgSpin:
        w = new wxSpinButton(host, wid, r.GetPosition(), r.GetSize(), (it.style & kDsVertical) ? wxSP_VERTICAL : wxSP_HORIZONTAL);
        break;
      case kDlgProgress:
        w = new wxGauge(host, wid, 100, r.GetPosition(), r.GetSize());
        break;
      case kDlgListView:
        w = new wxListCtrl(host, wid, r.GetPosition(), r.GetSize(), wxLC_REPORT | wxBORDER_SUNKEN);
        break;
      case kDlgTree:
        w = new wxTreeCtrl(host, wid, r.GetPosition(), r.GetSize(), wxTR_DEFAULT_STYLE | wxBORDER_SUNKEN);
        break;
      case kDlgCustom:
        w = CreateCustomControl(host, it, r);
        break;
    }
    // A class code not handled above creates nothing, and FindItem then answers null for its id.
    if (w == nullptr) continue;
    if (it.style & kDsDisabled) w->Disable();
    if (it.style & kDsHidden) w->Hide();
    // The first control with an id keeps it. A later duplicate is still created and shown, but
    // cannot be reached through FindItem.
    if (it.id > 0 && mItems.find(it.id) == mItems.end()) mItems[it.id] = w;
  }
}

// A bare child window takes the place and id of the custom item.
wxWindow* CDlgControls::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  return new wxWindow(host, item.id > 0 ? item.id : wxID_ANY, rect.GetPosition(), rect.GetSize());
}

// ---------------------------------------------------------------------------
// Access by id

wxWindow* CDlgControls::FindItem(int id) const {
  auto it = mItems.find(id);
  return it != mItems.end() ? it->second : nullptr;
}

// Follows the order of the template. Items without a positive id or without a control are left
// out, a repeated id is listed once, and the list is empty before BuildControls has run.
std::vector<int> CDlgControls::ItemIds() const {
  std::vector<int> ids;
  if (mTemplate == nullptr) return ids;
  for (int i = 0; i < mTemplate->count; ++i) {
    const int id = mTemplate->items[i].id;
    if (id > 0 && FindItem(id) != nullptr && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

wxRect CDlgControls::ItemRect(int id) const {
  wxWindow* w = FindItem(id);
  return w != nullptr ? w->GetRect() : wxRect();
}

std::string CDlgControls::GetItemText(int id) const {
  wxWindow* w = FindItem(id);
  if (w == nullptr) return std::string();
  // Text and combo boxes hold their content as a value; other controls answer their label. An
  // unknown id gives an empty string.
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return std::string(t->GetValue().utf8_str());
  if (auto* c = dynamic_cast<wxComboBox*>(w)) return std::string(c->GetValue().utf8_str());
  return std::string(w->GetLabel().utf8_str());
}

void CDlgControls::SetItemText(int id, const std::string& text) {
  wxWindow* w = FindItem(id);
  if (w == nullptr) return;
  const wxString s = wxString::FromUTF8(text);
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
    // ChangeValue sends no text event, unlike SetValue, so filling a dialog does not look like
    // typing to its handlers.
    t->ChangeValue(s);
  } else if (auto* c = dynamic_cast<wxComboBox*>(w)) {
    if (c->HasFlag(wxCB_READONLY)) {
      // A drop list can show only one of its entries, so the text selects the matching entry;
      // without a match the selection stays as it was.
      c->SetStringSelection(s);
    } else {
      c->ChangeValue(s);
    }
  } else {
    w->SetLabel(s);
  }
}

// An unknown id answers false, since a dynamic_cast of null is null.
bool CDlgControls::IsChecked(int id) const {
  wxWindow* w = FindItem(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) return c->GetValue();
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) return r->GetValue();
  if (auto* t = dynamic_cast<wxToggleButton*>(w)) return t->GetValue();
  return false;
}

void CDlgControls::Check(int id, bool on) {
  wxWindow* w = FindItem(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) c->SetValue(on);
  if (auto* t = dynamic_cast<wxToggleButton*>(w)) t->SetValue(on);
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) {
    if (on) {
      r->SetValue(true);
      return;
    }
    // Unchecking a radio leaves its group with none checked.
    for (auto& [first, g] : mRadioGroups) {
      // The test of the current value matters: unchecking a radio that is already off must not
      // clear the choice of another member. The hidden leader takes the check, and the toolkit
      // then unchecks this button.
      if (std::find(g.ids.begin(), g.ids.end(), id) != g.ids.end() && r->GetValue()) {
        static_cast<wxRadioButton*>(g.none)->SetValue(true);
      }
    }
  }
}

void CDlgControls::EnableItem(int id, bool on) {
  if (wxWindow* w = FindItem(id)) w->Enable(on);
}

void CDlgControls::ShowItem(int id, bool on) {
  if (wxWindow* w = FindItem(id)) w->Show(on);
}

// A group is known by its first id only; the id of a later member gives an empty list.
std::vector<int> CDlgControls::RadioGroup(int firstId) const {
  auto it = mRadioGroups.find(firstId);
  return it != mRadioGroups.end() ? it->second.ids : std::vector<int>();
}

// Answers -1 when only the hidden leader is checked, as the leader is not in the list, and also
// for an unknown group.
int CDlgControls::GetRadioIndex(int firstId) const {
  const std::vector<int> ids = RadioGroup(firstId);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (IsChecked(ids[i])) return static_cast<int>(i);
  }
  return -1;
}

void CDlgControls::SetRadioIndex(int firstId, int index) {
  auto it = mRadioGroups.find(firstId);
  if (it == mRadioGroups.end()) return;
  const std::vector<int>& ids = it->second.ids;
  if (index >= 0 && index < static_cast<int>(ids.size())) {
    Check(ids[index], true);
  } else {
    // An index out of range, -1 included, clears the group, so the answer of GetRadioIndex can be
    // handed back unchanged.
    static_cast<wxRadioButton*>(it->second.none)->SetValue(true);
  }
}

// With `save` the controls are read into the variables, otherwise the variables are shown. Values
// are stored one at a time as DoDataExchange reaches them, so a failure does not undo those stored
// before it.
bool CDlgControls::UpdateData(bool save) {
  CDataExchange dx(*this, save);
  DoDataExchange(dx);
  return !dx.Failed();
}

// ---------------------------------------------------------------------------
// Data exchange

void CDataExchange::Fail(int id, const std::string& message) {
  mFailed = true;
  mFailedId = id;
  // A handler, when set, replaces the message box.
  if (sShowFailure)
    sShowFailure(message);
  else
    CvWxMessageBox(message, "", kCvIconWarning);
  if (wxWindow* w = mControls.FindItem(id)) {
    // The focus moves after the message was shown, and a text field is selected whole so that
    // typing replaces the refused entry.
    w->SetFocus();
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SelectAll();
  }
}

void CDataExchange::Int(int id, int& value, int min, int max) {
  if (Skip()) return;
  if (!mSave) {
    mControls.SetItemText(id, std::to_string(value));
    return;
  }
  // strtol skips leading blanks but stops at trailing ones, which the end test below would refuse;
  // trimming lets "12 " pass while "12a" still fails.
  const std::string s = Trim(mControls.GetItemText(id));
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // A long may be wider than int, so the int limits need their own test beside ERANGE. On failure
  // `value` keeps its old content.
  if (s.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    Fail(id, "請輸入整數。");
    return;
  }
  if (v < min || v > max) {
    Fail(id, Format("請輸入 %d 到 %d 之間的整數。", min, max));
    return;
  }
  value = static_cast<int>(v);
}

void CDataExchange::UInt(int id, unsigned& value, unsigned min, unsigned max) {
  if (Skip()) return;
  if (!mSave) {
    mControls.SetItemText(id, std::to_string(value));
    return;
  }
  const std::string s = Trim(mControls.GetItemText(id));
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the result: "-18446744073709551615" would come out as
  // 1 and pass the range test, so the sign is refused first.
  if (s.empty() || s[0] == '-' || *end != '\0' || errno == ERANGE || v > UINT32_MAX) {
    Fail(id, "請輸入正整數。");
    return;
  }
  if (v < min || v > max) {
    Fail(id, Format("請輸入 %u 到 %u 之間的整數。", min, max));
    return;
  }
  value = static_cast<unsigned>(v);
}

void CDataExchange::Double(int id, double& value, double min, double max) {
  if (Skip()) return;
  if (!mSave) {
    // 15 digits show 0.1 as "0.1"; 17 would show 0.10000000000000001.
    mControls.SetItemText(id, Format("%.15g", value));
    return;
  }
  const std::string s = Trim(mControls.GetItemText(id));
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod also reads "inf" and "nan" and answers infinity on overflow; the isfinite test refuses
  // these.
  if (s.empty() || *end != '\0' || !std::isfinite(v)) {
    Fail(id, "請輸入數字。");
    return;
  }
  if (v < min || v > max) {
    Fail(id, "請輸入 " + ShortNumber(min) + " 到 " + ShortNumber(max) + " 之間的數字。");
    return;
  }
  value = v;
}

void CDataExchange::Float(int id, float& value, float min, float max) {
  if (Skip()) return;
  if (!mSave) {
    // Six digits hide the conversion error of a float: 0.1f shows as "0.1", not 0.100000001490116.
    mControls.SetItemText(id, Format("%.6g", static_cast<double>(value)));
    return;
  }
  double d = value;
  Double(id, d, min, max);
  // Double has already reported a bad entry, so here the old value only has to be kept.
  if (!mFailed) value = static_cast<float>(d);
}

void CDataExchange::Text(int id, std::string& value, size_t maxLength) {
  if (Skip()) return;
  if (!mSave) {
    mControls.SetItemText(id, value);
    return;
  }
  std::string s = mControls.GetItemText(id);
  // A limit of 0 means none. The length counts UTF-8 bytes, so a common Chinese character takes 3.
  // Unlike the numbers, the text is not trimmed.
  if (maxLength > 0 && s.size() > maxLength) {
    Fail(id, Format("請輸入不超過 %zu 個字節的文字。", maxLength));
    return;
  }
  value = s;
}

void CDataExchange::Check(int id, int& value) {
  if (Skip()) return;
  if (mSave)
    value = mControls.IsChecked(id) ? 1 : 0;
  else
    mControls.Check(id, value != 0);
}

// -1 stands for no member checked, in both directions.
void CDataExchange::Radio(int firstId, int& index) {
  if (Skip()) return;
  if (mSave)
    index = mControls.GetRadioIndex(firstId);
  else
    mControls.SetRadioIndex(firstId, index);
}

void CDataExchange::Selection(int id, int& index) {
  if (Skip()) return;
  // List boxes and combo boxes share this toolkit base. For a missing id or another kind of
  // control, `index` stays unchanged.
  auto* items = dynamic_cast<wxItemContainer*>(mControls.FindItem(id));
  if (items == nullptr) return;
  if (mSave) {
    index = items->GetSelection();
  } else if (index >= 0 && index < static_cast<int>(items->GetCount())) {
    items->SetSelection(index);
  } else {
    // An index beyond the current entries clears the selection rather than being passed to the
    // toolkit.
    items->SetSelection(wxNOT_FOUND);
  }
}

void CDataExchange::SliderPos(int id, int& pos) {
  if (Skip()) return;
  auto* s = dynamic_cast<wxSlider*>(mControls.FindItem(id));
  // Without a slider under this id, `pos` keeps its value.
  if (s == nullptr) return;
  if (mSave)
    pos = s->GetValue();
  else
    s->SetValue(pos);
}
