/*
 * Builds the wizard's pages from controls at fixed positions and passes what the user does in them
 * to the owning CBody. ShowPage changes a page's visibility and then runs its OnShowPage hook,
 * where pages set the body mode or the wizard tool. On the icon pages a panel of three buttons
 * chooses that tool, while the type page sends hair and body indexes to the owner. The pages keep
 * their choices in plain ints and make the check boxes and radio buttons follow them. Controls
 * made with new belong to their wx parent, which deletes them.
 */
#include "ui/CBodySteps.h"

#include <wx/statbmp.h>
#include <wx/statbox.h>

#include <string>
#include <tuple>

#include "app/CAppState.h"
#include "app/CBody.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "formats/CvBodyWizardData.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CvArt.h"
#include "ui/CvViewPict.h"

namespace {

constexpr int kStrNoFront = 62041;
constexpr int kStrNoBack = 62042;

// Does nothing while there is no main frame.
void ShowHelp(int id) {
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->ShowCommandHelp(id);
}

wxBitmap PagePicture(int id, const wxSize& size) { return CvArtBitmap("bmp/" + std::to_string(id), size); }

// A picture of the page at (x, y); its window id is the picture's id.
wxStaticBitmap* AddPicture(wxWindow* page, int id, int x, int y, const wxSize& size) {
  return new wxStaticBitmap(page, id, PagePicture(id, size), wxPoint(x, y), size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hover-help button and icon panel

CHoverHelpButton::CHoverHelpButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos,
                                   const wxSize& size)
    : wxToggleButton(parent, id, label, pos, size) {
  Bind(wxEVT_MOTION, &CHoverHelpButton::OnMouseMove, this);
}

void CHoverHelpButton::OnMouseMove(wxMouseEvent& event) {
  ShowHelp(mHelpId);
  // Skipping lets the toggle button's own mouse handling see the motion too.
  event.Skip();
}

CBodyIconDialog::CBodyIconDialog(wxWindow* parent, const wxPoint& pos)
    : wxPanel(parent, 387, pos, wxSize(84, 28)) {
  // Icons only: the pages give each button its picture.
  for (int i = 0; i < 3; ++i) {
    // The ids run on from 1201 in array order, which is why GetButton and Press find the index by
    // subtracting 1201. The buttons stand at x 0, 28 and 56 and fill the panel's width of 84.
    mButtons[i] = new CHoverHelpButton(this, 1201 + i, wxString(), wxPoint(i * 28, 0), wxSize(28, 28));
  }
  Bind(wxEVT_TOGGLEBUTTON, &CBodyIconDialog::OnToggle, this);
}

void CBodyIconDialog::SetIcons(int wizardIcon) {
  if (wizardIcon != 0) SetIcon(1201, wizardIcon);
  SetIcon(1202, 389);
  SetIcon(1203, 390);
}

void CBodyIconDialog::SetIcon(int id, int picture) {
  // The id must be 1201 to 1203, because GetButton uses it as an array index without a check.
  CHoverHelpButton* button = GetButton(id);
  button->mIconId = picture;
  button->SetBitmap(PagePicture(picture, wxSize(24, 24)));
}

void CBodyIconDialog::Setup(int page, int count, const int tools[3], CBody* owner) {
  mOwner = owner;
  // Entries past the third are ignored; with a smaller count the remaining buttons keep tool 0 and
  // help id 0.
  for (int i = 0; i < count && i < 3; ++i) {
    mTools[i] = tools[i];
    // The wizard's own tool names the outline tracing outside the point page.
    mButtons[i]->mHelpId = tools[i] == kBodyToolWizard && page != 3 ? kStrTraceOutline : tools[i];
  }
}

void CBodyIconDialog::Press(int id) {
  // Id 1202 gives index 1; ids outside the three buttons are ignored.
  const int i = id - 1201;
  if (i < 0 || i > 2) return;
  if (mOwner != nullptr) mOwner->SetWizardTool(mTools[i]);
  // The three toggles act as a radio group. Setting each one also checks the pressed button again
  // when the click had just released it, and SetValue sends no event, so OnToggle is not entered
  // again.
  for (int k = 0; k < 3; ++k) mButtons[k]->SetValue(k == i);
  mSelected = i;
}

void CBodyIconDialog::Select(int index) {
  if (index < 0 || index > 2) return;
  mSelected = index;
  for (int k = 0; k < 3; ++k) mButtons[k]->SetValue(k == index);
  // Unlike Press, the index moves just the check mark here, and the owner gets the first tool
  // whatever the index. CBodyIconPage passes 0, so there the mark and the tool agree.
  if (mOwner != nullptr) mOwner->SetWizardTool(mTools[0]);
}

void CBodyIconDialog::OnToggle(wxCommandEvent& event) { Press(event.GetId()); }

// ---------------------------------------------------------------------------
// Page base

CBodyStepPage::CBodyStepPage(CBody* owner, int resource, int height)
    : wxPanel(owner, resource, wxPoint(0, 0), wxSize(kWidth, height)), mOwner(owner), mResource(resource) {
  // Mouse events do not travel from a child control to its parent, so this help appears over the
  // bare parts of the page.
  Bind(wxEVT_MOTION, &CBodyStepPage::OnMouseMove, this);
}

void CBodyStepPage::ShowPage(bool shown) {
  Show(shown);
  // The hook runs on hiding as well as on showing. The overrides in the pages below ignore the
  // flag, so what they set is set both times; keep that in mind when changing the order in which
  // pages are switched.
  OnShowPage(shown);
}

void CBodyStepPage::OnMouseMove(wxMouseEvent& event) {
  ShowHelp(kStrEditingBody);
  event.Skip();
}

wxStaticText* CBodyStepPage::AddText(const wxString& text, int x, int y, int w, int h, int id) {
  auto* label = new wxStaticText(this, id, text, wxPoint(x, y), wxSize(w, h));
  // Wrap breaks the text into lines no wider than w pixels.
  label->Wrap(w);
  return label;
}

// ---------------------------------------------------------------------------
// 368: the pictures

CBodyImageStep::CBodyImageStep(CBody* owner, int height) : CBodyStepPage(owner, 368, height) {
  new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("正面圖像"), wxPoint(6, 4), wxSize(214, 236));
  mFront = new CvViewPict(this, 1197, wxPoint(14, 24), wxSize(198, 176));
  // The turn buttons carry their arrows beside the text.
  for (const auto& [id, text, icon, x] : {std::tuple{1324, "右", 472, 14}, std::tuple{1325, "左", 473, 58}}) {
    auto* button = new wxButton(this, id, wxString::FromUTF8(text), wxPoint(x, 206), wxSize(40, 26));
    button->SetBitmap(PagePicture(icon, wxSize(16, 16)));
  }
  new wxButton(this, 1186, wxString::FromUTF8("導入圖像"), wxPoint(120, 206), wxSize(92, 26));
  mBackCheck = new wxCheckBox(this, 1188, wxString::FromUTF8("背面圖像"), wxPoint(10, 246), wxSize(120, -1));
  mBackPicture = new CvViewPict(this, 1198, wxPoint(14, 270), wxSize(198, 150));
  mBackImport = new wxButton(this, 1187, wxString::FromUTF8("導入圖像"), wxPoint(120, 426), wxSize(92, 26));
  new wxStaticText(this, 1326, "", wxPoint(14, 430), wxSize(100, -1));
  // Buttons and the check box share one handler, which tells them apart by id.
  Bind(wxEVT_BUTTON, &CBodyImageStep::OnButton, this);
  Bind(wxEVT_CHECKBOX, &CBodyImageStep::OnButton, this);
}

void CBodyImageStep::OnInitDialog() {
  // Matches mBackImage starting at 0; from then on ToggleBackImage keeps the import button in step
  // with the flag.
  mBackImport->Disable();
  mFront->LoadPicture(CBody::DataFolder() / "woman.bmp");
}

void CBodyImageStep::OnShowPage(bool) {
  // The document comes from SetDocument, so this does nothing until one with a document object has
  // been set.
  if (mDocument != nullptr && mDocument->GetDocObj() != nullptr) mDocument->GetDocObj()->SetBodyMode(2);
}

bool CBodyImageStep::CanLeave() {
  // The front picture is checked first, so with both missing just the front message appears. The
  // back picture counts only while its box is on.
  if (!mFront->HasPicture()) {
    CvDialog::StringBox(kStrNoFront, kCvIconError);
    return false;
  }
  if (mBackImage != 0 && !mBackPicture->HasPicture()) {
    CvDialog::StringBox(kStrNoBack, kCvIconError);
    return false;
  }
  return true;
}

void CBodyImageStep::ToggleBackImage() {
  // The flag is the master and the two controls are set from it. Switching it off does not touch a
  // back picture already loaded.
  mBackImage = mBackImage != 0 ? 0 : 1;
  mBackCheck->SetValue(mBackImage != 0);
  mBackImport->Enable(mBackImage != 0);
}

void CBodyImageStep::ImportFront(const std::filesystem::path& path) { mFront->LoadPicture(path); }
void CBodyImageStep::ImportBack(const std::filesystem::path& path) { mBackPicture->LoadPicture(path); }

void CBodyImageStep::RotateFront(int n) {
  // There is nothing to turn without a picture, so the buttons have no effect then.
  if (!mFront->HasPicture()) return;
  mFront->Rotate(n);
  Refresh();
  mFront->Refresh();
}

void CBodyImageStep::OnButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case 1188:
      // The box follows the stored flag, not the toolkit's own toggle.
      mBackCheck->SetValue(mBackImage != 0);
      ToggleBackImage();
      break;
    // The buttons hand on an empty path, so what happens without a file name is up to LoadPicture.
    case 1186: ImportFront({}); break;
    case 1187: ImportBack({}); break;
    case 1324: RotateFront(3); break;
    case 1325: RotateFront(1); break;
    default: event.Skip(); break;
  }
}

// ---------------------------------------------------------------------------
// 375: character type and templates

CBodyTypeStep::CBodyTypeStep(CBody* owner, int height) : CBodyStepPage(owner, 375, height) {
  // wxRB_GROUP starts a group that the next two radio buttons join, so checking one clears the
  // others.
  mRadios[0] = new wxRadioButton(this, 1006, wxString::FromUTF8("男"), wxPoint(10, 8), wxSize(50, -1), wxRB_GROUP);
  mRadios[1] = new wxRadioButton(this, 1007, wxString::FromUTF8("女"), wxPoint(64, 8), wxSize(50, -1));
  mRadios[2] = new wxRadioButton(this, 1008, wxString::FromUTF8("插圖"), wxPoint(118, 8), wxSize(70, -1));
  // Agrees with mType starting at 1; the two must be changed together.
  mRadios[1]->SetValue(true);
  mLowCheck = new wxCheckBox(this, 1014, wxString::FromUTF8("以低多邊形生成"), wxPoint(10, 32), wxSize(140, -1));
  mChildCheck = new wxCheckBox(this, 1015, wxString::FromUTF8("童顏"), wxPoint(150, 32), wxSize(70, -1));
  new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("髮型"), wxPoint(6, 56), wxSize(214, 150));
  mHairPicture = new CvViewPict(this, 1198, wxPoint(14, 76), wxSize(198, 92));
  mHairCombo = new wxChoice(this, 1189, wxPoint(14, 174), wxSize(198, 26));
  new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("軀幹"), wxPoint(6, 210), wxSize(214, 250));
  mBodyPicture = new CvViewPict(this, 1199, wxPoint(14, 230), wxSize(198, 192));
  mBodyCombo = new wxChoice(this, 1190, wxPoint(14, 428), wxSize(198, 26));
  Bind(wxEVT_RADIOBUTTON, &CBodyTypeStep::OnEvent, this);
  Bind(wxEVT_CHECKBOX, &CBodyTypeStep::OnEvent, this);
  Bind(wxEVT_CHOICE, &CBodyTypeStep::OnEvent, this);
}

// Child face applies to type 2 alone, and the page starts with type 1.
void CBodyTypeStep::OnInitDialog() { mChildCheck->Disable(); }

void CBodyTypeStep::OnShowPage(bool) { mOwner->SetWizardTool(0); }

void CBodyTypeStep::AfterTypeOrFlag(int flag) {
  // A new type or flag means new lists, so both choices go back to the first entry. The page's
  // selections count from 0 and the owner's indexes from 1, so 0 here and 1 there mean the same
  // entry.
  mHairSelection = 0;
  mBodySelection = 0;
  mOwner->SetBodyIndex(1);
  mOwner->SetHairIndex(1);
  mOwner->RefillBodyList(mType, flag != 0);
  // An empty list has no entry 0 to select. SetSelection sends no event, so ChooseEntry does not
  // run for this change.
  if (mHairCombo->GetCount() > 0) mHairCombo->SetSelection(0);
  if (mBodyCombo->GetCount() > 0) mBodyCombo->SetSelection(0);
}

void CBodyTypeStep::ChooseType(int id) {
  // Ids 1006, 1007 and 1008 become types 0, 1 and 2, which also index mRadios; other ids are not
  // allowed.
  mType = id - 1006;
  mRadios[mType]->SetValue(true);
  // The list depends on one flag at a time: child face for type 2, low polygon for types 0 and 1.
  // The flag not in use keeps its value while its box is disabled.
  AfterTypeOrFlag(mType == 2 ? mChildFace : mLowPoly);
  mLowCheck->Enable(mType != 2);
  mChildCheck->Enable(mType == 2);
}

void CBodyTypeStep::ToggleFlag(int id) {
  // A reference, so the flip below changes the member itself. The flag is then passed on for the
  // current type, which relies on the id being that of the box enabled for it.
  int& flag = id == 1014 ? mLowPoly : mChildFace;
  flag = flag != 0 ? 0 : 1;
  GetCheck(id)->SetValue(flag != 0);
  AfterTypeOrFlag(flag);
}

void CBodyTypeStep::ChooseEntry(int id, int selection) {
  const bool hair = id == 1189;
  if (hair) {
    // Choosing the third entry gives selection 2 and owner index 3.
    mOwner->SetHairIndex(selection + 1);
    mOwner->ShowListSample(true, selection + 1);
    mHairSelection = selection;
  } else {
    mOwner->SetBodyIndex(selection + 1);
    mOwner->ShowListSample(false, selection + 1);
    mBodySelection = selection;
  }
}

void CBodyTypeStep::OnEvent(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id >= 1006 && id <= 1008) {
    ChooseType(id);
  } else if (id == 1014 || id == 1015) {
    ToggleFlag(id);
  } else if (id == 1189 || id == 1190) {
    ChooseEntry(id, event.GetSelection());
  } else {
    event.Skip();
  }
}

// ---------------------------------------------------------------------------
// Pages with an icon panel

CBodyIconPage::CBodyIconPage(CBody* owner, int resource, int height, int pageNumber, const wxPoint& panelAt,
                             bool selectOnShow)
    : CBodyStepPage(owner, resource, height), mSelectOnShow(selectOnShow) {
  mIcons = new CBodyIconDialog(this, panelAt);
  // The order must match SetIcons, which puts pictures 389 and 390 on the second and third
  // buttons.
  const int tools[3] = {kBodyToolWizard, kBodyToolHand, kBodyToolMagnify};
  mIcons->Setup(pageNumber, 3, tools, owner);
}

void CBodyIconPage::OnShowPage(bool) {
  // Selecting also gives the owner the wizard tool again. The done page passes false, so its tool
  // is left as it was.
  if (mSelectOnShow) mIcons->Select(0);
}

CBodyPointStep::CBodyPointStep(CBody* owner, int height)
    : CBodyIconPage(owner, 376, height, 3, wxPoint(50, 30), true) {
  mIcons->SetIcons(388);
  // The two texts start empty and are reached from outside through GetMessage and GetHelp.
  mMessage = new wxStaticText(this, 1196, "", wxPoint(8, 4), wxSize(210, 22));
  mHelp = new wxStaticText(this, 1197, "", wxPoint(8, 64), wxSize(210, 40));
  mSample = new CvViewPict(this, 1199, wxPoint(8, 110), wxSize(210, 315));
}

CBodyTrace1Step::CBodyTrace1Step(CBody* owner, int height)
    : CBodyIconPage(owner, 377, height, 4, wxPoint(50, 30), true) {
  // As page 4, and likewise page 5 below, the first button gets the outline help from Setup.
  mIcons->SetIcons(391);
  AddPicture(this, 383, 8, 66, wxSize(96, 80));
  AddText(wxString::FromUTF8("請描出輪廓並匹配到素材圖像上。"), 110, 70, 110, 76);
  AddPicture(this, 402, 8, 154, wxSize(96, 48));
  AddText(wxString::FromUTF8("手尖和腳尖只需匹配大小即可。"), 110, 158, 110, 44);
}

CBodyTrace2Step::CBodyTrace2Step(CBody* owner, int height)
    : CBodyIconPage(owner, 378, height, 5, wxPoint(50, 30), true) {
  mIcons->SetIcons(391);
  AddPicture(this, 384, 8, 66, wxSize(96, 80));
  AddText(wxString::FromUTF8("請描出頭髮內側，必要時描出外套內側的輪廓並匹配到圖像上。"), 110, 70, 110, 100);
}

CBodyDoneStep::CBodyDoneStep(CBody* owner, int height)
    : CBodyIconPage(owner, 379, height, 6, wxPoint(30, 30), false) {
  // The first button still exists, so the indexes of the other two hold. They keep their places at
  // 28 and 56 in the panel.
  mIcons->GetButton(1201)->Hide();
  mIcons->SetIcons(0);
  AddText(wxString::FromUTF8("操作完成。#l請操作角度窗口進行觀察。"), 8, 70, 210, 40);
  AddText(wxString::FromUTF8("在標準模式下可以對骨骼進行變形操作。#l同時也可以在編輯菜單中使用複製命令將其粘貼到其它文檔中。"),
          8, 120, 210, 80);
}

// ---------------------------------------------------------------------------
// 459: back hair and height

CBodyHairStep::CBodyHairStep(CBody* owner, int height) : CBodyStepPage(owner, 459, height) {
  new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("背後發"), wxPoint(6, 4), wxSize(214, 134));
  AddPicture(this, 460, 12, 24, wxSize(48, 48));
  mAuto = new wxRadioButton(this, 1309, wxString::FromUTF8("自動生成背後的頭髮"), wxPoint(64, 38), wxSize(152, -1),
                            wxRB_GROUP);
  AddPicture(this, 461, 12, 80, wxSize(48, 48));
  // Id 1007 is also used on the type page. The two do not clash, because each page handles the
  // radio events of its own children.
  mFront = new wxRadioButton(this, 1007, wxString::FromUTF8("給背面頭髮使用正面的圖像"), wxPoint(64, 86),
                             wxSize(152, 40));
  // Agrees with mHairOption starting at 0.
  mAuto->SetValue(true);
  new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("身高"), wxPoint(6, 144), wxSize(214, 56));
  // The height stays text here; the page neither parses it nor checks its range.
  mHeightEdit = new wxTextCtrl(this, 1310, "165", wxPoint(14, 166), wxSize(100, 26));
  new wxStaticText(this, wxID_ANY, "cm", wxPoint(120, 170), wxSize(30, -1));
  Bind(wxEVT_RADIOBUTTON, &CBodyHairStep::OnRadio, this);
}

void CBodyHairStep::SetHairOption(int option) {
  // Any nonzero option is stored as 1, so GetHairOption returns 0 or 1.
  mHairOption = option != 0 ? 1 : 0;
  (mHairOption != 0 ? mFront : mAuto)->SetValue(true);
}

void CBodyHairStep::OnRadio(wxCommandEvent& event) { SetHairOption(event.GetId() == 1007 ? 1 : 0); }
