/*
 * Builds a set of small fixed dialogs from constant tables. Each class hands its table to
 * CNoticeDialog, whose OnInitDialog walks the same table again and draws the picture items at the
 * size they have at that moment. Classes that lay themselves out in pixels therefore place their
 * items first and call CNoticeDialog::OnInitDialog last. Three dialogs also carry data through
 * DoDataExchange: ten texts in CInfoDialog and the index of a radio in CMangaModeDialog and
 * CBonePlaceDialog. The others only show their table and end with a button.
 */
#include "ui/CNoticeDialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>

#include "ui/CvDialogLayout.h"

namespace {

// Figures are matched to their controls by id and not by place in the table, so 1032 can stand
// between 1025 and 1026 here while its text is the last of the ten. Ids from 9001 up are the
// frames and captions, which the data exchange never touches; they are unique within one table
// only and start again in the next.
const CDlgItem kInfoItems[] = {
    {9001, kDlgGroupBox, nullptr, 7, 4, 96, 26, 0},
    {1023, kDlgStatic, nullptr, 14, 16, 84, 10, 0},
    {9002, kDlgGroupBox, nullptr, 108, 4, 96, 26, 0},
    {1024, kDlgStatic, nullptr, 115, 16, 84, 10, 0},
    {9003, kDlgGroupBox, nullptr, 7, 34, 96, 26, 0},
    {1025, kDlgStatic, nullptr, 14, 46, 84, 10, 0},
    {9004, kDlgGroupBox, nullptr, 108, 34, 96, 26, 0},
    {1032, kDlgStatic, nullptr, 115, 46, 84, 10, 0},
    {9005, kDlgGroupBox, nullptr, 7, 64, 197, 68, 0},
    {9006, kDlgStatic, nullptr, 14, 77, 48, 10, 0},
    {1026, kDlgStatic, nullptr, 64, 77, 36, 10, kDsRight},
    {9007, kDlgStatic, nullptr, 14, 93, 48, 10, 0},
    {1027, kDlgStatic, nullptr, 64, 93, 36, 10, kDsRight},
    {9008, kDlgStatic, nullptr, 14, 109, 48, 10, 0},
    {1028, kDlgStatic, nullptr, 64, 109, 36, 10, kDsRight},
    {9009, kDlgStatic, nullptr, 108, 77, 52, 10, 0},
    {1029, kDlgStatic, nullptr, 160, 77, 36, 10, kDsRight},
    {9010, kDlgStatic, nullptr, 108, 93, 52, 10, 0},
    {1030, kDlgStatic, nullptr, 160, 93, 36, 10, kDsRight},
    {9011, kDlgStatic, nullptr, 108, 109, 52, 10, 0},
    {1031, kDlgStatic, nullptr, 160, 109, 36, 10, kDsRight},
    {1, kDlgDefButton, nullptr, 80, 138, 50, 14, 0},
};
// The count is taken from the array itself, here and in the tables below, so a row can be added or
// removed without a second edit. A row past the height of 158 would need that number raised too.
const CDlgTemplate kInfoTable{227, nullptr, 211, 158, kInfoItems, static_cast<int>(std::size(kInfoItems))};

// Item 1 is OK and item 2 is Cancel, as in the tables below; a table without an item 2 offers
// nothing to decline.
const CDlgItem kQueryItems[] = {
    {217, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 14, 170, 20, 0},
    {1, kDlgDefButton, nullptr, 48, 42, 50, 14, 0},
    {2, kDlgButton, nullptr, 116, 42, 50, 14, 0},
};
const CDlgTemplate kQueryTable{218, nullptr, 216, 62, kQueryItems, static_cast<int>(std::size(kQueryItems))};

// These positions are only the starting state: PlaceModeDialog moves all five items before the
// dialog shows. A new row added here stays at its table position unless it is placed there as
// well.
const CDlgItem kStandardItems[] = {
    {217, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {190, kDlgPicture, nullptr, 40, 8, 180, 80, 0},
    {1122, kDlgStatic, nullptr, 33, 93, 213, 27, 0},
    {1, kDlgDefButton, nullptr, 60, 120, 50, 14, 0},
    {2, kDlgButton, nullptr, 160, 120, 50, 14, 0},
};
const CDlgTemplate kStandardTable{220, nullptr, 273, 146, kStandardItems, static_cast<int>(std::size(kStandardItems))};

// Same rows as the standard table with picture 191 and a taller note, 33 against 27, which pushes
// the buttons from 120 to 127 and the dialog's height from 146 to 153. PlaceModeDialog makes the
// same kind of allowance in pixels.
const CDlgItem kSymmetricItems[] = {
    {217, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {191, kDlgPicture, nullptr, 40, 8, 180, 80, 0},
    {1121, kDlgStatic, nullptr, 33, 93, 213, 33, 0},
    {1, kDlgDefButton, nullptr, 60, 127, 50, 14, 0},
    {2, kDlgButton, nullptr, 160, 127, 50, 14, 0},
};
const CDlgTemplate kSymmetricTable{221, nullptr, 273, 153, kSymmetricItems, static_cast<int>(std::size(kSymmetricItems))};

// kDsGroup on 1006 opens the radio group that 1007 continues. The order of the two decides the
// number stored in mMode, so swapping them would swap the meaning of the answer.
const CDlgItem kMangaItems[] = {
    {216, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 10, 170, 28, 0},
    {1006, kDlgRadio, nullptr, 48, 44, 100, 12, kDsGroup},
    {1007, kDlgRadio, nullptr, 48, 58, 100, 12, 0},
    {9002, kDlgStatic, nullptr, 40, 76, 100, 10, 0},
    {1, kDlgDefButton, nullptr, 48, 92, 50, 14, 0},
    {2, kDlgButton, nullptr, 116, 92, 50, 14, 0},
};
const CDlgTemplate kMangaTable{323, nullptr, 216, 112, kMangaItems, static_cast<int>(std::size(kMangaItems))};

// Has no picture row, so the drawing loop of CNoticeDialog::OnInitDialog finds nothing to do for
// it.
const CDlgItem kDoubleSideItems[] = {
    {9001, kDlgStatic, nullptr, 10, 10, 190, 28, 0},
    {1, kDlgDefButton, nullptr, 20, 46, 70, 14, 0},
    {2, kDlgButton, nullptr, 110, 46, 80, 14, 0},
};
const CDlgTemplate kDoubleSideTable{350, nullptr, 210, 66, kDoubleSideItems, static_cast<int>(std::size(kDoubleSideItems))};

const CDlgItem kTextureChangeItems[] = {
    {217, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 10, 170, 28, 0},
    {1, kDlgDefButton, nullptr, 48, 44, 50, 14, 0},
    {2, kDlgButton, nullptr, 116, 44, 60, 14, 0},
};
const CDlgTemplate kTextureChangeTable{353, nullptr, 216, 64, kTextureChangeItems,
                                       static_cast<int>(std::size(kTextureChangeItems))};

// The picture is nearly the whole dialog, and OnInitDialog gives it a pixel size instead of this
// one. Of the button's row the width and height are kept, since only its position is computed
// anew.
const CDlgItem kBooleanHelpItems[] = {
    {211, kDlgPicture, nullptr, 6, 6, 214, 268, 0},
    {1, kDlgDefButton, nullptr, 88, 280, 50, 14, 0},
};
const CDlgTemplate kBooleanHelpTable{213, nullptr, 226, 300, kBooleanHelpItems, static_cast<int>(std::size(kBooleanHelpItems))};

// This table and the next differ in picture 188 against 189 and in the dialog id; a change of
// layout belongs in both.
const CDlgItem kBooleanErrItems[] = {
    {216, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {188, kDlgPicture, nullptr, 40, 8, 160, 80, 0},
    {9001, kDlgStatic, nullptr, 10, 94, 196, 20, 0},
    {1, kDlgDefButton, nullptr, 83, 120, 50, 14, 0},
};
const CDlgTemplate kBooleanErrTable{214, nullptr, 216, 140, kBooleanErrItems, static_cast<int>(std::size(kBooleanErrItems))};

const CDlgItem kBooleanErr2Items[] = {
    {216, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {189, kDlgPicture, nullptr, 40, 8, 160, 80, 0},
    {9001, kDlgStatic, nullptr, 10, 94, 196, 20, 0},
    {1, kDlgDefButton, nullptr, 83, 120, 50, 14, 0},
};
const CDlgTemplate kBooleanErr2Table{215, nullptr, 216, 140, kBooleanErr2Items, static_cast<int>(std::size(kBooleanErr2Items))};

// All three rows get pixel positions in CSharpRateInfoDialog::OnInitDialog, so editing the numbers
// here alone does not change the shown layout.
const CDlgItem kSharpRateInfoItems[] = {
    {1168, kDlgPicture, nullptr, 5, 4, 300, 195, 0},
    {1160, kDlgStatic, nullptr, 40, 206, 219, 25, 0},
    {1, kDlgDefButton, nullptr, 125, 233, 58, 14, 0},
};
const CDlgTemplate kSharpRateInfoTable{319, nullptr, 310, 252, kSharpRateInfoItems,
                                       static_cast<int>(std::size(kSharpRateInfoItems))};

// Shares picture 325 with the table below at the same 196 by 90, so a change to that drawing shows
// in both dialogs.
const CDlgItem kPipeWizardItems[] = {
    {216, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 14, 160, 10, 0},
    {325, kDlgPicture, nullptr, 10, 36, 196, 90, 0},
    {9002, kDlgStatic, nullptr, 10, 132, 196, 20, 0},
    {9003, kDlgStatic, nullptr, 10, 154, 196, 10, 0},
    {1, kDlgDefButton, nullptr, 83, 170, 50, 14, 0},
};
const CDlgTemplate kPipeWizardTable{324, nullptr, 216, 190, kPipeWizardItems, static_cast<int>(std::size(kPipeWizardItems))};

const CDlgItem kPipeErrItems[] = {
    {216, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 14, 160, 10, 0},
    {325, kDlgPicture, nullptr, 10, 36, 196, 90, 0},
    {9002, kDlgStatic, nullptr, 10, 132, 196, 10, 0},
    {9003, kDlgStatic, nullptr, 16, 146, 190, 10, 0},
    {9004, kDlgStatic, nullptr, 16, 158, 190, 10, 0},
    {1, kDlgDefButton, nullptr, 83, 174, 50, 14, 0},
};
const CDlgTemplate kPipeErrTable{326, nullptr, 216, 194, kPipeErrItems, static_cast<int>(std::size(kPipeErrItems))};

// The three radios are kept in consecutive rows although each is shown beside its own picture:
// 1006 with 393 at y 80, 1007 with 394 at y 124, 1008 with 395 at y 172. Their order gives the
// value of mKind, and a row of another class between them could break up the group that kDsGroup
// starts.
const CDlgItem kBonePlaceItems[] = {
    {9001, kDlgGroupBox, nullptr, 7, 4, 286, 60, 0},
    {392, kDlgPicture, nullptr, 14, 16, 272, 42, 0},
    {9002, kDlgGroupBox, nullptr, 7, 68, 286, 150, 0},
    {1006, kDlgRadio, nullptr, 70, 80, 80, 12, kDsGroup},
    {1007, kDlgRadio, nullptr, 70, 124, 80, 12, 0},
    {1008, kDlgRadio, nullptr, 70, 172, 80, 12, 0},
    {393, kDlgPicture, nullptr, 14, 80, 50, 40, 0},
    {9003, kDlgStatic, nullptr, 82, 94, 204, 20, 0},
    {394, kDlgPicture, nullptr, 14, 124, 50, 40, 0},
    {9004, kDlgStatic, nullptr, 82, 138, 204, 30, 0},
    {395, kDlgPicture, nullptr, 14, 172, 50, 40, 0},
    {9005, kDlgStatic, nullptr, 82, 186, 204, 20, 0},
    {1, kDlgDefButton, nullptr, 168, 224, 56, 14, 0},
    {2, kDlgButton, nullptr, 234, 224, 56, 14, 0},
};
const CDlgTemplate kBonePlaceTable{359, nullptr, 300, 244, kBonePlaceItems, static_cast<int>(std::size(kBonePlaceItems))};

// Picture 396 stands at the left and the texts start right of it at x 94, beyond its edge at 87.
// The four lines in the frame are 14 apart, from 56 to 98, so a fifth would run into the frame's
// lower edge at 114.
const CDlgItem kBoneFitErrItems[] = {
    {396, kDlgPicture, nullptr, 7, 7, 80, 80, 0},
    {9001, kDlgStatic, nullptr, 94, 10, 150, 30, 0},
    {9002, kDlgGroupBox, nullptr, 94, 44, 160, 70, 0},
    {9003, kDlgStatic, nullptr, 100, 56, 150, 10, 0},
    {9004, kDlgStatic, nullptr, 100, 70, 150, 10, 0},
    {9005, kDlgStatic, nullptr, 100, 84, 150, 10, 0},
    {9006, kDlgStatic, nullptr, 100, 98, 150, 10, 0},
    {1, kDlgDefButton, nullptr, 104, 120, 50, 14, 0},
};
const CDlgTemplate kBoneFitErrTable{360, nullptr, 260, 140, kBoneFitErrItems, static_cast<int>(std::size(kBoneFitErrItems))};

const CDlgItem kBoneRemoveItems[] = {
    {217, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 12, 170, 10, 0},
    {9002, kDlgStatic, nullptr, 40, 28, 170, 10, 0},
    {1, kDlgDefButton, nullptr, 48, 46, 50, 14, 0},
    {2, kDlgButton, nullptr, 116, 46, 50, 14, 0},
};
const CDlgTemplate kBoneRemoveTable{361, nullptr, 216, 66, kBoneRemoveItems, static_cast<int>(std::size(kBoneRemoveItems))};

const CDlgItem kBoneRestoreItems[] = {
    {219, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 12, 190, 10, 0},
    {9002, kDlgStatic, nullptr, 40, 26, 190, 20, 0},
    {1, kDlgDefButton, nullptr, 58, 52, 50, 14, 0},
    {2, kDlgButton, nullptr, 126, 52, 50, 14, 0},
};
const CDlgTemplate kBoneRestoreTable{362, nullptr, 236, 72, kBoneRestoreItems, static_cast<int>(std::size(kBoneRestoreItems))};

const CDlgItem kMorphBonePoseItems[] = {
    {219, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {9001, kDlgStatic, nullptr, 40, 10, 200, 40, 0},
    {1, kDlgDefButton, nullptr, 62, 56, 50, 14, 0},
    {2, kDlgButton, nullptr, 130, 56, 50, 14, 0},
};
const CDlgTemplate kMorphBonePoseTable{523, nullptr, 250, 76, kMorphBonePoseItems,
                                       static_cast<int>(std::size(kMorphBonePoseItems))};

// The caption-button height the mode dialogs add to their client height.
int CaptionHeight(wxWindow* dialog) { return std::max(0, dialog->GetSize().y - dialog->GetClientSize().y); }

// The two mode-change dialogs in pixels: the picture, the message, the
// note under it and the buttons below the note.
void PlaceModeDialog(CNoticeDialog& dialog, int message, int note, int noteHeight) {
  using namespace CvDialogLayout;
  // The font is set before anything is placed, so the fixed pixel boxes below apply to the dialog
  // in its final font.
  UseWindowFont(&dialog);
  Place(dialog, 217, 10, 10, 32, 32);
  // `message` is the id of a picture (190 or 191) and not of a text: the 320 by 124 box given here
  // is the size at which it is drawn later.
  Place(dialog, message, 50, 8, 320, 124);
  Place(dialog, note, 50, 140, 320, noteHeight);
  // The buttons follow the note's height: 40 puts them at y 180, 50 at y 190. Their height of 21
  // within the 40 added below leaves a margin of 19.
  const int buttonsY = 140 + noteHeight;
  Place(dialog, 1, 90, buttonsY, 88, 21);
  Place(dialog, 2, 240, buttonsY, 88, 21);
  // The positions above are relative to the client area while the height set here includes the
  // caption, hence the added difference. With a note of 40 the client part comes to 220.
  SetWindowSize(&dialog, 410, CaptionHeight(&dialog) + buttonsY + 40);
}

}  // namespace

CNoticeDialog::CNoticeDialog(wxWindow* parent, const CDlgTemplate& table) : CTableDialog(parent, table) {}

// Runs after a derived class has placed its items, because each picture is made for the rectangle
// its control has now. Placing a picture after this call would leave it drawn for its old size,
// such as the table's size instead of 320 by 124.
void CNoticeDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  // The template may be null, which ends the loop before it starts.
  const CDlgTemplate* t = GetTemplate();
  for (int i = 0; t != nullptr && i < t->count; ++i) {
    const CDlgItem& item = t->items[i];
    // The id selects both the control and the drawing, so a picture row without a positive id is
    // left empty.
    if (item.cls == kDlgPicture && item.id > 0) {
      CvDialogLayout::SetPicture(*this, item.id, CvDialogPicture(item.id, ItemRect(item.id).GetSize()));
    }
  }
}

CInfoDialog::CInfoDialog(wxWindow* parent) : CNoticeDialog(parent, kInfoTable) {}

// Pairs text i with control kTexts[i]: mText[0] goes to 1023 and mText[9] to 1032. The 10 must
// stay equal to the length of both arrays in the header.
void CInfoDialog::DoDataExchange(CDataExchange& dx) {
  for (int i = 0; i < 10; ++i) dx.Text(kTexts[i], mText[i]);
}

CQueryDialog::CQueryDialog(wxWindow* parent) : CNoticeDialog(parent, kQueryTable) {}

CStandardModeDialog::CStandardModeDialog(wxWindow* parent) : CNoticeDialog(parent, kStandardTable) {}

void CStandardModeDialog::OnInitDialog() {
  // Must come before the base call, which draws picture 190 at the size set here.
  PlaceModeDialog(*this, 190, 1122, 40);
  CNoticeDialog::OnInitDialog();
}

CSymmetricModeDialog::CSymmetricModeDialog(wxWindow* parent) : CNoticeDialog(parent, kSymmetricTable) {}

void CSymmetricModeDialog::OnInitDialog() {
  // The note gets 50 pixels instead of the standard dialog's 40, which lowers the buttons and
  // enlarges the window by 10.
  PlaceModeDialog(*this, 191, 1121, 50);
  CNoticeDialog::OnInitDialog();
}

CMangaModeDialog::CMangaModeDialog(wxWindow* parent) : CNoticeDialog(parent, kMangaTable) {}
// Only the first radio of the group is named; the value is the position counted from it, so 1006
// gives 0 and 1007 gives 1. The initial -1 matches neither.
void CMangaModeDialog::DoDataExchange(CDataExchange& dx) { dx.Radio(1006, mMode); }

CDoubleSideDialog::CDoubleSideDialog(wxWindow* parent) : CNoticeDialog(parent, kDoubleSideTable) {}
CTextureChangeDialog::CTextureChangeDialog(wxWindow* parent) : CNoticeDialog(parent, kTextureChangeTable) {}

CBooleanHelpDialog::CBooleanHelpDialog(wxWindow* parent) : CNoticeDialog(parent, kBooleanHelpTable) {}

void CBooleanHelpDialog::OnInitDialog() {
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, 211, 10, 10, 320, 400);
  // Read before the button is moved, so that it keeps its own size and only its position changes.
  const wxRect ok = ItemRect(1);
  // 170 is the middle of the 340 wide window and also of the picture, which spans 10 to 330. A
  // button 88 wide would start at 126.
  Place(*this, 1, 170 - ok.width / 2, 422, ok.width, ok.height);
  SetWindowSize(this, 340, CaptionHeight(this) + 460);
  CNoticeDialog::OnInitDialog();
}

CBooleanErrDialog::CBooleanErrDialog(wxWindow* parent) : CNoticeDialog(parent, kBooleanErrTable) {}
CBooleanErr2Dialog::CBooleanErr2Dialog(wxWindow* parent) : CNoticeDialog(parent, kBooleanErr2Table) {}

CSharpRateInfoDialog::CSharpRateInfoDialog(wxWindow* parent) : CNoticeDialog(parent, kSharpRateInfoTable) {}

void CSharpRateInfoDialog::OnInitDialog() {
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, 1168, 7, 6, 451, 293);
  Place(*this, 1160, 60, 309, 329, 38);
  Place(*this, 1, 187, 350, 88, 21);
  // No caption height is added here, unlike in the other pixel layouts: the button ends at 371,
  // and the remaining 41 pixels have to hold the caption and the lower margin.
  SetWindowSize(this, 470, 412);
  CNoticeDialog::OnInitDialog();
}

CPipeWizardDialog::CPipeWizardDialog(wxWindow* parent) : CNoticeDialog(parent, kPipeWizardTable) {}
CPipeErrDialog::CPipeErrDialog(wxWindow* parent) : CNoticeDialog(parent, kPipeErrTable) {}

CBonePlaceDialog::CBonePlaceDialog(wxWindow* parent) : CNoticeDialog(parent, kBonePlaceTable) {}
// Counts from 1006 as in the manga dialog: 1007 gives 1 and 1008 gives 2.
void CBonePlaceDialog::DoDataExchange(CDataExchange& dx) { dx.Radio(1006, mKind); }

CBoneFitErrDialog::CBoneFitErrDialog(wxWindow* parent) : CNoticeDialog(parent, kBoneFitErrTable) {}
CBoneRemoveDialog::CBoneRemoveDialog(wxWindow* parent) : CNoticeDialog(parent, kBoneRemoveTable) {}
CBoneRestoreDialog::CBoneRestoreDialog(wxWindow* parent) : CNoticeDialog(parent, kBoneRestoreTable) {}
CMorphBonePoseDialog::CMorphBonePoseDialog(wxWindow* parent) : CNoticeDialog(parent, kMorphBonePoseTable) {}
