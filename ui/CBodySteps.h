// The step pages of the body-generation wizard: image, character type,
// feature points, the two outline pages, back hair and height, done; and the
// icon panel of tool buttons three of them carry. The pages are child panels
// of the wizard view, stacked at its left; only the current one is shown.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <filesystem>

class CBody;
class CMorvexDoc;
class CvViewPict;

// A tool button that shows its status help while the mouse moves over it.
class CHoverHelpButton : public wxToggleButton {
 public:
  CHoverHelpButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos, const wxSize& size);
  int mHelpId = 0;
  int mIconId = 0;  // the picture shown (0 none)

 private:
  void OnMouseMove(wxMouseEvent& event);
};

// Three tool buttons (1201 the wizard's own tool, 1202 hand, 1203
// magnifier) that choose the wizard tool.
class CBodyIconDialog : public wxPanel {
 public:
  CBodyIconDialog(wxWindow* parent, const wxPoint& pos);
  void Setup(int page, int count, const int tools[3], CBody* owner);
  // Checks button i (0-2) and gives the owner the first button's tool.
  void Select(int index);
  // A button pressed (as a click would).
  void Press(int id);
  // Button `id` (1201-1203) shows the icon `picture`.
  void SetIcon(int id, int picture);
  // The wizard tool's icon (0: that button keeps none) on 1201, the hand
  // and the magnifier on 1202 and 1203.
  void SetIcons(int wizardIcon);
  CHoverHelpButton* GetButton(int id) const { return mButtons[id - 1201]; }
  int GetSelected() const { return mSelected; }

 private:
  void OnToggle(wxCommandEvent& event);
  CHoverHelpButton* mButtons[3] = {};
  int mTools[3] = {0, 0, 0};
  int mSelected = 0;
  CBody* mOwner = nullptr;
};

class CBodyStepPage : public wxPanel {
 public:
  static constexpr int kWidth = 226;
  CBodyStepPage(CBody* owner, int resource, int height);
  int GetResource() const { return mResource; }
  CBody* GetOwner() const { return mOwner; }
  // Shown or hidden by the wizard; pages with their own rules override it.
  virtual void OnShowPage(bool shown) { (void)shown; }
  void ShowPage(bool shown);

 protected:
  void OnMouseMove(wxMouseEvent& event);
  wxStaticText* AddText(const wxString& text, int x, int y, int w, int h, int id = wxID_ANY);
  CBody* mOwner;
  int mResource;
};

class CBodyImageStep : public CBodyStepPage {
 public:
  CBodyImageStep(CBody* owner, int height);
  void SetDocument(CMorvexDoc* doc) { mDocument = doc; }
  void OnInitDialog();
  void OnShowPage(bool shown) override;
  // False (with message 62041 or 62042) while a needed picture is missing.
  bool CanLeave();
  void ToggleBackImage();
  void ImportFront(const std::filesystem::path& path);
  void ImportBack(const std::filesystem::path& path);
  void RotateFront(int n);
  CvViewPict* GetFront() const { return mFront; }
  CvViewPict* GetBack() const { return mBackPicture; }
  int GetBackImage() const { return mBackImage; }

 private:
  void OnButton(wxCommandEvent& event);
  CvViewPict* mFront = nullptr;
  CvViewPict* mBackPicture = nullptr;
  wxButton* mBackImport = nullptr;
  wxCheckBox* mBackCheck = nullptr;
  int mBackImage = 0;
  CMorvexDoc* mDocument = nullptr;
};

class CBodyTypeStep : public CBodyStepPage {
 public:
  CBodyTypeStep(CBody* owner, int height);
  void OnInitDialog();
  void OnShowPage(bool shown) override;
  // The radio buttons 1006 "男", 1007 "女", 1008 "插圖".
  void ChooseType(int id);
  // The check boxes 1014 (low polygon) and 1015 (child face).
  void ToggleFlag(int id);
  // A selection made in the hair (1189) or body (1190) combo.
  void ChooseEntry(int id, int selection);
  wxChoice* GetHairCombo() const { return mHairCombo; }
  wxChoice* GetBodyCombo() const { return mBodyCombo; }
  CvViewPict* GetHairPicture() const { return mHairPicture; }
  CvViewPict* GetBodyPicture() const { return mBodyPicture; }
  int GetType() const { return mType; }
  int GetLowPoly() const { return mLowPoly; }
  int GetChildFace() const { return mChildFace; }
  int GetBodySelection() const { return mBodySelection; }
  int GetHairSelection() const { return mHairSelection; }
  wxCheckBox* GetCheck(int id) const { return id == 1014 ? mLowCheck : mChildCheck; }

 private:
  void OnEvent(wxCommandEvent& event);
  void AfterTypeOrFlag(int flag);
  CvViewPict* mHairPicture = nullptr;
  CvViewPict* mBodyPicture = nullptr;
  wxChoice* mHairCombo = nullptr;
  wxChoice* mBodyCombo = nullptr;
  wxRadioButton* mRadios[3] = {};
  wxCheckBox* mLowCheck = nullptr;
  wxCheckBox* mChildCheck = nullptr;
  int mLowPoly = 0;
  int mType = 1;
  int mChildFace = 0;
  int mHairSelection = 0;
  int mBodySelection = 0;
};

// A page with an icon panel: the point page and the outline and done pages.
class CBodyIconPage : public CBodyStepPage {
 public:
  CBodyIconPage(CBody* owner, int resource, int height, int pageNumber, const wxPoint& panelAt, bool selectOnShow);
  void OnShowPage(bool shown) override;
  CBodyIconDialog* GetIcons() const { return mIcons; }

 protected:
  CBodyIconDialog* mIcons = nullptr;
  bool mSelectOnShow;
};

class CBodyPointStep : public CBodyIconPage {
 public:
  CBodyPointStep(CBody* owner, int height);
  CvViewPict* GetSample() const { return mSample; }
  wxStaticText* GetMessage() const { return mMessage; }
  wxStaticText* GetHelp() const { return mHelp; }

 private:
  CvViewPict* mSample = nullptr;
  wxStaticText* mMessage = nullptr;
  wxStaticText* mHelp = nullptr;
};

class CBodyTrace1Step : public CBodyIconPage {
 public:
  CBodyTrace1Step(CBody* owner, int height);
};

class CBodyTrace2Step : public CBodyIconPage {
 public:
  CBodyTrace2Step(CBody* owner, int height);
};

class CBodyHairStep : public CBodyStepPage {
 public:
  CBodyHairStep(CBody* owner, int height);
  wxTextCtrl* GetHeightEdit() const { return mHeightEdit; }
  int GetHairOption() const { return mHairOption; }
  void SetHairOption(int option);

 private:
  void OnRadio(wxCommandEvent& event);
  wxTextCtrl* mHeightEdit = nullptr;
  wxRadioButton* mAuto = nullptr;
  wxRadioButton* mFront = nullptr;
  int mHairOption = 0;
};

class CBodyDoneStep : public CBodyIconPage {
 public:
  CBodyDoneStep(CBody* owner, int height);
};
