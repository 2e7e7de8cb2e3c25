// The five tool bars of the main frame: main, display, sharpness, bone and
// edit. They dock at the top; at the first start only the main bar shows
// and the others wait to its right. The layout and visibility are kept in
// the profile under "ToolBarInfo".
#include <wx/aui/auibar.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include <set>
#include <span>
#include <string>

#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "core/CvProfile.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CSegmentCombo.h"
#include "ui/CvArt.h"

namespace {

// clang-format off
constexpr int kMainButtons[] = {
    kCmdFileNew, kCmdFileOpen, kCmdFileSave, kCmdNumberedBackup, kCmdFilePrint, 0, kCmdUndo, kCmdRedo, kCmdCut,
    kCmdCopy, kCmdPaste, 0, kCmdPlaneBottom, kCmdPlaneRight, kCmdPlaneLeft, kCmdPlaneScreen, 0, kCmdAppAbout};
// In these lists a 0 stands for a separator. A separator takes up a toolbar position like a button
// does, so the item index found by ShowBarHelpAt can index the list directly.
constexpr int kDisplayButtons[] = {
    kCmdBarWire, kCmdBarPlainFaces, kCmdBarMeshFaces, kCmdBarSurfaceWire, kCmdBarSurface, kCmdBarFacets, kCmdBarManga,
    0, kCmdBarTextureOff, kCmdBarTextureNormal, kCmdBarTextureExact, 0, kCmdBarVerticesOff, kCmdBarVerticesPolyline,
    kCmdBarVerticesAll, 0, kCmdBarGrid, 0, kCmdBarLineColorSet, kCmdBarLineColorRate, kCmdBarLineColorClass, 0,
    kCmdBarSurfaceOff, kCmdBarSurfaceOn, 0, kCmdBarDivision2, kCmdBarDivision4, kCmdBarDivision8, 0, kCmdBarJagged,
    kCmdBarSmoothNormal, kCmdBarSmooth};
constexpr int kSharpButtons[] = {
    kCmdBarSmoothLines, kCmdBarSharpLines, kCmdBarSharp10, kCmdBarSharp20, kCmdBarSharp30, kCmdBarSharp40,
    kCmdBarSharp50, kCmdBarSharp60, kCmdBarSharp70, kCmdBarSharp80, kCmdBarSharp90};
constexpr int kBoneButtons[] = {
    kCmdBarPlaceBones, kCmdBarBindBones, kCmdBarAdjustBones, kCmdBarRemoveBones, 0, kCmdBarRestorePose,
    kCmdBarStorePose, kCmdBarBoneRoot, 0, kCmdBarInfluenceSelection, kCmdBarInfluenceOutside,
    kCmdBarInfluenceEnvelope, 0, kCmdBarBoneLengthKept, kCmdBarBoneLengthChanges, kCmdBarBoneSkinDeform};
constexpr int kEditButtons[] = {
    kCmdBarSegmentLabel, kCmdBarSegmentList, kCmdBevel, kCmdExtend, kCmdExtrude, kCmdSelectRing, kCmdSelectLoop,
    kCmdBarDivisionLabel, kCmdSubdivide2, kCmdSubdivide3, kCmdSubdivide4, 0, kCmdBarAlignTop, kCmdBarAlignMiddle,
    kCmdBarAlignBottom, kCmdBarAlignEven, kCmdBarAlignVertical, kCmdBarAlignLine};
// The bone bar's help texts are those of the view's bone commands.
constexpr int kBoneHelp[] = {
    kCmdPlaceBones, kCmdBindBones, kCmdAdjustBones, kCmdRemoveBones, 0, kCmdRestorePose, kCmdStorePose, kCmdBoneRoot,
    0, kCmdInfluenceSelection, kCmdInfluenceOutsideSelection, kCmdInfluenceEnvelope, 0, kCmdBoneLengthKept,
    kCmdBoneLengthChanges, kCmdBoneSkinDeform};
// clang-format on

struct BarInfo {
  std::span<const int> buttons;
  // Width of the bar's pictures in pixels; the height is 15 for every bar.
  int imageWidth;
  // String id of the bar's name. It serves as toolbar label and pane caption, and LoadBarState
  // sets it again after restoring a layout.
  int title;
};

// Indexed by bar number, so the rows must keep the same order as kBarIds, mBars and the kPlace
// table in CreateToolBars.
const BarInfo kBarInfo[CMainFrame::kBarCount] = {
    {kMainButtons, 16, 61979},
    {kDisplayButtons, 16, 61980},
    {kSharpButtons, 16, 61981},
    {kBoneButtons, 21, 62043},
    {kEditButtons, 16, 62057},
};

constexpr const char* kBarSection = "ToolBarInfo";
constexpr const char* kBarKey = "Layout";

// The name comes from the window id, not the index, and is what ties a stored layout to its pane.
// LayoutFits spells out the resulting names, so a changed id must be changed there too.
wxString PaneName(int bar) { return wxString::Format("bar%d", CMainFrame::kBarIds[bar]); }

// The fly-by text of a command is the part of its string before the first
// line break, the tip the part after it ("#l" strings have no tip).
wxString TipOf(int command) {
  const wxString text = CvWxLoadString(command);
  const int cut = text.Find('\n');
  return cut == wxNOT_FOUND ? wxString() : text.Mid(cut + 1);
}

}  // namespace

// Maps a toolbar position to the command whose help is shown, or 0 for none. On the main bar a
// separator gives 33466, while on the other bars it gives the 0 from the list.
int CMainFrame::BarHelpId(int bar, int position) {
  if (bar < 0 || bar >= kBarCount || position < 0) return 0;
  if (bar == kMainBar) {
    // kMainButtons ends at index 17. Position 18 is answered here and higher ones give 0, so the
    // array is never read past its end.
    if (position == 18) return kCmdContextHelp;
    if (position > 18) return 0;
    return kMainButtons[position] == 0 ? 33466 : kMainButtons[position];
  }
  // kBoneHelp runs parallel to kBoneButtons, with the same 16 entries and separators at the same
  // places. A button added to one needs its counterpart in the other.
  const std::span<const int> list = bar == kBoneBar ? std::span<const int>(kBoneHelp) : kBarInfo[bar].buttons;
  return position < static_cast<int>(list.size()) ? list[position] : 0;
}

// Returns -1 at the first command without a usable picture, otherwise 0. AddPane only registers a
// bar with the manager; the layout appears at the next mAui.Update(), which is not called here.
int CMainFrame::CreateToolBars() {
  for (int bar = 0; bar < kBarCount; ++bar) {
    const BarInfo& info = kBarInfo[bar];
    auto* toolBar = new wxAuiToolBar(this, kBarIds[bar], wxDefaultPosition, wxDefaultSize,
                                     wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_PLAIN_BACKGROUND);
    if (toolBar == nullptr) return -1;
    const wxSize imageSize(info.imageWidth, 15);
    toolBar->SetToolBitmapSize(imageSize);
    // AddBarControls takes the parent window from mBars, so the edit bar's entry is filled in
    // before the call. The controls must exist before the loop below reaches their positions.
    if (bar == kEditBar) {
      mBars[bar] = toolBar;
      AddBarControls();
    }
    for (int command : info.buttons) {
      // The edit bar's label and list positions hold controls.
      if (bar == kEditBar &&
          (command == kCmdBarSegmentLabel || command == kCmdBarSegmentList || command == kCmdBarDivisionLabel)) {
        toolBar->AddControl(command == kCmdBarSegmentLabel  ? static_cast<wxControl*>(mSegmentLabel)
                            : command == kCmdBarSegmentList ? static_cast<wxControl*>(mSegmentCombo)
                                                            : static_cast<wxControl*>(mDivisionLabel));
        continue;
      }
      if (command == 0) {
        toolBar->AddSeparator();
        continue;
      }
      // The picture comes from the command table.
      const char* name = CmdPicture(command);
      if (name == nullptr) return -1;
      const wxBitmapBundle picture = CvArtBundle(name, imageSize);
      if (!picture.IsOk()) return -1;
      // Check items can show a pressed state, which UpdateBarCommand sets through event.Check().
      toolBar->AddTool(command, wxEmptyString, picture, TipOf(command), wxITEM_CHECK);
    }
    toolBar->SetLabel(CvWxLoadString(info.title));
    // Realize lays out the items added so far, so it has to follow the loop. It also creates the
    // sizer items whose rectangles ShowBarHelpAt tests.
    toolBar->Realize();
    // The index is captured by value because the handler outlives this loop. Skip() lets the
    // toolbar go on to its own mouse handling, such as hover highlighting.
    toolBar->Bind(wxEVT_MOTION, [this, bar](wxMouseEvent& event) {
      ShowBarHelpAt(bar, event.GetPosition());
      event.Skip();
    });
    mBars[bar] = toolBar;
    // The main bar first; the others hidden to its right, in the order
    // edit, display, sharpness, bone.
    static constexpr int kPlace[kBarCount] = {0, 2, 3, 4, 1};
    wxAuiPaneInfo pane;
    // A high layer keeps the bars outside panes docked in lower layers, and all five share row 0,
    // where Position orders them. For example, kPlace[4] is 1, so the edit bar follows the main
    // bar.
    pane.Name(PaneName(bar)).Caption(CvWxLoadString(info.title)).ToolbarPane().Top().Row(0).Layer(10)
        .Position(kPlace[bar]).LeftDockable(true).RightDockable(true).Show(bar == kMainBar);
    mAui.AddPane(toolBar, pane);
  }
  return 0;
}

// Creates the edit bar's two labels and its list as children of the bar, which deletes them with
// itself. CreateToolBars then puts them in place with AddControl.
void CMainFrame::AddBarControls() {
  wxAuiToolBar* bar = mBars[kEditBar];
  const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  wxClientDC dc(this);
  dc.SetFont(font);
  const wxString segments = CvWxLoadString(62058);
  const wxString division = CvWxLoadString(61977);
  // The label is as wide as its text in the GUI font plus 4 pixels, so a text of 40 pixels gets
  // 44. wxST_NO_AUTORESIZE keeps that width.
  const int segmentWidth = dc.GetTextExtent(segments).x + 4;
  mSegmentLabel = new wxStaticText(bar, 0xFFFF, segments, wxDefaultPosition, wxSize(segmentWidth, -1),
                                   wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  mSegmentLabel->SetFont(font);
  mSegmentCombo = new CSegmentCombo(bar, wxDefaultPosition, wxSize(58, -1));
  mSegmentCombo->SetFont(font);
  mDivisionLabel = new wxStaticText(bar, 0xFFFF, division, wxDefaultPosition,
                                    wxSize(dc.GetTextExtent(division).x + 4, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  mDivisionLabel->SetFont(font);
}

bool CMainFrame::IsBarShown(int bar) const {
  if (bar < 0 || bar >= kBarCount || mBars[bar] == nullptr) return false;
  // GetPane has no const form, hence the cast; the pane is only read.
  const wxAuiPaneInfo& pane = const_cast<wxAuiManager&>(mAui).GetPane(mBars[bar]);
  return pane.IsOk() && pane.IsShown();
}

void CMainFrame::ShowControlBar(int bar, bool show) {
  if (bar < 0 || bar >= kBarCount || mBars[bar] == nullptr) return;
  wxAuiPaneInfo& pane = mAui.GetPane(mBars[bar]);
  if (!pane.IsOk()) return;
  pane.Show(show);
  // Show() only changes the pane's flag; Update() makes the manager lay out the frame again.
  mAui.Update();
}

void CMainFrame::ShowBarHelpAt(int bar, const wxPoint& point) {
  wxAuiToolBar* toolBar = mBars[bar];
  if (toolBar == nullptr) return;
  const int count = static_cast<int>(toolBar->GetToolCount());
  for (int position = 0; position < count; ++position) {
    wxAuiToolBarItem* item = toolBar->FindToolByIndex(position);
    // An item without a sizer item has no rectangle to test.
    if (item == nullptr || item->GetSizerItem() == nullptr) continue;
    // Both the rectangle and the mouse point are in the toolbar's client coordinates. Over a spot
    // with no item the loop ends and the help text stays as it was.
    if (item->GetSizerItem()->GetRect().Contains(point)) {
      ShowCommandHelp(BarHelpId(bar, position));
      return;
    }
  }
}

// ---- Bar state ---------------------------------------------------------------

void CMainFrame::SaveBarState() {
  CvProfile& profile = Profile();
  // LoadBarState reads the same section and key and converts the text back from UTF-8.
  profile.PutString(kBarSection, kBarKey, mAui.SavePerspective().utf8_string());
  profile.Flush();
}

namespace {

// A stored layout fits when it names exactly the centre and the five bars
// and every number in it is a number; a floating bar must lie on a screen.
bool LayoutFits(const wxString& layout) {
  if (!layout.StartsWith("layout2|")) return false;
  std::set<wxString> names;
  const std::set<wxString> expected = {"center", "bar128", "bar373", "bar371", "bar399", "bar407"};
  // The 8 characters of "layout2|" are cut off. In strtok mode empty tokens are dropped, so a
  // trailing "|" does not count as a pane.
  wxStringTokenizer panes(layout.Mid(8), "|", wxTOKEN_STRTOK);
  while (panes.HasMoreTokens()) {
    const wxString pane = panes.GetNextToken();
    if (pane.StartsWith("dock_size(")) continue;
    wxString name;
    long floatX = 0, floatY = 0, state = 0;
    bool hasFloat = false;
    wxStringTokenizer fields(pane, ";", wxTOKEN_STRTOK);
    while (fields.HasMoreTokens()) {
      const wxString field = fields.GetNextToken();
      const wxString key = field.BeforeFirst('=');
      const wxString value = field.AfterFirst('=');
      if (key == "name") {
        name = value;
      } else if (key == "caption") {
        // A caption is free text and would fail the number test below.
        continue;
      } else {
        long number = 0;
        // ToLong succeeds only when the whole value is a number, so "12a" or an empty value
        // rejects the layout.
        if (!value.ToLong(&number)) return false;
        if (key == "state") state = number;
        if (key == "floatx") floatX = number, hasFloat = true;
        if (key == "floaty") floatY = number;
      }
    }
    // A missing, unknown or repeated name rejects the layout.
    if (!expected.count(name) || !names.insert(name).second) return false;
    if (hasFloat && (state & wxAuiPaneInfo::optionFloating) && state & wxAuiPaneInfo::optionFloatable) {
      // The tested point lies 8 pixels inside the pane's corner: a pane stored at 100,50 is looked
      // up at 108,58. A position on a display that is gone thus rejects the layout.
      if (wxDisplay::GetFromPoint(wxPoint(static_cast<int>(floatX) + 8, static_cast<int>(floatY) + 8)) ==
          wxNOT_FOUND) {
        return false;
      }
    }
  }
  // Unknown and repeated names have already returned, so this catches a pane that is absent.
  return names == expected;
}

}  // namespace

// The bars must have been created, since the manager matches stored panes to existing ones by
// name. An absent or unfit layout returns false before the manager is touched.
bool CMainFrame::LoadBarState() {
  const wxString layout = wxString::FromUTF8(Profile().GetString(kBarSection, kBarKey, ""));
  if (layout.empty() || !LayoutFits(layout)) return false;
  // With false the manager does not lay out yet; the single Update() below does so once the
  // captions are set.
  if (!mAui.LoadPerspective(layout, false)) return false;
  // The captions are the program's own, whatever the profile says.
  for (int bar = 0; bar < kBarCount; ++bar) {
    mAui.GetPane(mBars[bar]).Caption(CvWxLoadString(kBarInfo[bar].title));
  }
  mAui.Update();
  return true;
}
