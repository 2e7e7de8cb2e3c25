// The main frame's menus, built from tables: the frame menu shown while no
// document window is open and the document menu. Item texts come from the
// string table (res/strings/ui_menus.tsv) under their command ids; a text's
// part after a tab is its shortcut.
#include <wx/menu.h>

#include <vector>

#include "app/CMainFrame.h"
#include "platform/wx/CvWxStrings.h"

namespace {

// Rows: kPopup opens a popup titled by a text of menu 129 (its id is the
// title's number), kEnd closes it, kSep is a separator, any other value is
// a command id.
constexpr int kPopup = -1;
constexpr int kEnd = -2;
constexpr int kSep = -3;
constexpr int kTitleMenu = 129;

// Popup and menu titles: CvMenuTextId(129, 99000 + n).
enum Title {
  kFile = 99001, kEdit, kProcess, kObject, kView, kBone, kWindow, kHelp,
  kNewMode, kImport, kExport, kExportLw, kExportVrml, kExportPose, kExportLume, kPicture,
  kSelectLines, kSelectSharp, kSharpRate, kMeshDivide, kSurfDivide, kSmooth, kOptimize, kAdvanced,
  kMangaOutline, kNormals, kBoolean, kCompound, kViewAlign, kBoneAdvanced, kToolBars, kDemo,
};

struct Row {
  int kind;  // kPopup, kEnd, kSep or a command id
  int title; // for kPopup
};

#define P(t) {kPopup, t}
#define E {kEnd, 0}
#define S {kSep, 0}
#define I(id) {id, 0}

const std::vector<Row>& FileRows(bool document) {
  static const std::vector<Row> kDocument = {
      P(kFile), I(57600), P(kNewMode), I(32925), I(32926), I(32927), I(32980), E, I(57601), I(57602), I(57603),
      I(57604), S,
      P(kImport), I(32771), I(33256), S, I(32772), I(32774), I(32773), I(32775), S, I(33104), I(33105), I(33234),
      I(33311), E,
      P(kExport), I(32776), P(kExportLw), I(32778), I(62065), E, P(kExportVrml), I(32779), I(32780), E, I(32781),
      I(32916), I(32923), I(32954), I(418), I(33109), I(32955), I(32777), I(33249), S,
      P(kExportPose), I(33106), I(33263), I(33265), I(33258), E, I(33107), I(33232), S,
      P(kExportLume), I(32919), I(32920), I(33012), E, I(32918), I(32956), I(33108), E,
      P(kPicture), I(32782), I(33313), I(32967), E, S,
      I(33251), I(33253), I(33381), I(32979), S, I(57607), I(57609), I(57606), S, I(57665), E};
  static const std::vector<Row> kFrame = {
      P(kFile), I(57600), P(kNewMode), I(32925), I(32926), I(32927), I(32980), E, I(57601), S, I(57606), S,
      I(57665), E};
  return document ? kDocument : kFrame;
}

const std::vector<Row> kEditRows = {
    P(kEdit), I(57643), I(57644), S, I(57635), I(57634), I(33110), I(33149), I(33111), I(33112), I(57637), I(33113),
    I(32783), S, I(32784), I(32785), I(422), I(33114), S, I(32786), I(32787), I(32928),
    P(kSelectLines), I(32788), I(32934), I(32790), I(32789), I(32935),
    P(kSelectSharp), I(32791), I(32792), I(32793), I(32794), I(32795), E,
    I(33293), I(33294), S, I(33213), I(33214), I(33247), S, I(32968), I(32984), E,
    S, I(32796), I(32797), S, I(32798), I(32799), E};

const std::vector<Row> kProcessRows = {
    P(kProcess), I(32800), I(32801), I(32802), S, I(32803), I(32910), I(33229), S, I(32804), I(32805),
    P(kSharpRate), I(32944), I(32943), I(32940), I(32937), I(32959), E, S,
    P(kMeshDivide), I(32807), I(32808), I(32809), I(32810), E,
    P(kSurfDivide), I(32946), I(32947), I(32948), E,
    P(kSmooth), I(32811), I(32812), I(32813), E,
    P(kOptimize), I(32815), I(32816), I(32817), I(32818), I(32819), E, S,
    I(32981), I(32820), I(32821), P(kAdvanced), I(32982), I(32814), I(32964), I(33289), E, S,
    I(427), I(33142), I(33143), S, I(33297), I(33300),
    P(kMangaOutline), I(33161), I(33174), I(33163), I(33168), I(33169), I(33170), I(33171), E, I(33361), E};

const std::vector<Row> kObjectRows = {
    P(kObject), P(kNormals), I(423), I(32824), E, I(32825), P(kBoolean), I(32826), I(32827), I(32828), E,
    I(33325), I(32830), I(32985), S, I(32831), I(32829), S, I(32930), I(32931), S, I(32833), I(32834), I(33323), S,
    P(kCompound), I(32949), I(32950), I(32832), I(32952), E, S, I(32835), E};

const std::vector<Row> kViewRows = {
    P(kView), I(32836), I(32837), I(32838), I(32839), P(kViewAlign), I(33115), I(33116), E, I(33369), S,
    I(32840), I(32841), I(32842), I(32843), I(32844), I(32845), I(32965), I(33153), I(32848), S,
    I(32932), I(32846), I(32847), I(33207), S, I(32849), I(33358), I(32953), I(32850), I(32851), E};

const std::vector<Row> kBoneRows = {
    P(kBone), I(33146), I(33147), S, I(32970), I(32971), I(32972), I(32973), S, I(32974), I(33088), I(32975), S,
    I(32976), I(33119), I(32977), P(kBoneAdvanced), I(33215), I(33216), I(33217), S, I(33221), I(33222), E, S,
    I(33244), I(33245), S, I(32998), I(32999), I(33000), S, I(33379), I(33378), E};

const std::vector<Row>& WindowRows(bool document) {
  static const std::vector<Row> kDocument = {
      P(kWindow), I(32854), I(32855), I(32856), I(32857), I(32858), I(32929), I(424), I(33151), I(33176), S,
      P(kToolBars), I(59392), I(32995), I(32996), I(33061), I(33097), E, S, I(57648), I(32852), I(32853), I(33138), E};
  static const std::vector<Row> kFrame = {
      P(kWindow), I(32854), I(32855), I(32856), I(32857), I(32858), I(32929), I(424), I(33151), I(33176), S,
      P(kToolBars), I(59392), I(32995), I(32996), I(33061), I(33097), E, E};
  return document ? kDocument : kFrame;
}

const std::vector<Row> kHelpRows = {
    P(kHelp), I(33338), I(33339), P(kDemo), I(33340), I(33341), I(33342), I(33343), I(33344), E, I(33345),
    I(33139), S, I(57664), E};

#undef P
#undef E
#undef S
#undef I

// Items that carry a check mark.
bool IsCheckItem(int id) {
  switch (id) {
    case 32854: case 32855: case 32856: case 32857: case 32858: case 32929: case 424: case 33151: case 33176:
    case 59392: case 32995: case 32996: case 33061: case 33097:
    case 32833: case 32846: case 32932: case 33207: case 33229: case 33361:
    case 32840: case 32841: case 32842: case 32843: case 32844: case 32845: case 32965:
    case 33378: case 33379:
    case 32998: case 32999: case 33000:
      return true;
    default:
      return false;
  }
}

// The shortcut part of a text in the form the toolkit reads, or empty when
// the toolkit would not understand it (the text then shows it plainly).
wxString MenuLabel(const wxString& text) {
  const int tab = text.Find('\t');
  if (tab == wxNOT_FOUND) return text;
  const wxString name = text.Left(tab);
  wxString keys = text.Mid(tab + 1);
  keys.Replace("Del", "Delete");
  wxAcceleratorEntry entry;
  const bool plus = keys.EndsWith("++");
  const bool last = keys == "Tab" || (!keys.empty() && keys.Last() == '+' && !plus);
  if (!last && entry.FromString("\t" + keys) && entry.IsOk()) return name + "\t" + keys;
  return name + "    " + text.Mid(tab + 1);
}

// Builds the menus of `rows` onto `bar` (a kPopup at depth 0 is a menu of
// the bar).
void AddRows(wxMenuBar* bar, const std::vector<Row>& rows) {
  std::vector<std::pair<wxMenu*, int>> stack;
  for (const Row& row : rows) {
    if (row.kind == kPopup) {
      stack.emplace_back(new wxMenu, row.title);
      continue;
    }
    if (row.kind == kEnd) {
      auto [menu, title] = stack.back();
      stack.pop_back();
      const wxString text = CvWxLoadString(CvMenuTextId(kTitleMenu, title));
      if (stack.empty()) {
        bar->Append(menu, text);
      } else {
        stack.back().first->AppendSubMenu(menu, text);
      }
      continue;
    }
    wxMenu* menu = stack.back().first;
    if (row.kind == kSep) {
      menu->AppendSeparator();
      continue;
    }
    const wxString text = MenuLabel(CvWxLoadString(CvMenuTextId(0, row.kind)));
    menu->Append(row.kind, text, wxEmptyString, IsCheckItem(row.kind) ? wxITEM_CHECK : wxITEM_NORMAL);
  }
}

wxMenuBar* BuildBar(bool document) {
  auto* bar = new wxMenuBar;
  AddRows(bar, FileRows(document));
  if (document) {
    AddRows(bar, kEditRows);
    AddRows(bar, kProcessRows);
    AddRows(bar, kObjectRows);
    AddRows(bar, kViewRows);
    AddRows(bar, kBoneRows);
  }
  AddRows(bar, WindowRows(document));
  AddRows(bar, kHelpRows);
  return bar;
}

}  // namespace

void CMainFrame::BuildMenus() {
  mFrameMenu = BuildBar(false);
  mDocumentMenu = BuildBar(true);
  mDocumentMenuShown = false;
  SetMenuBar(mFrameMenu);
}

void CMainFrame::ShowMenuFor(bool document) {
  if (document == mDocumentMenuShown) return;
  mDocumentMenuShown = document;
  // The frame keeps both bars; SetMenuBar does not delete the one it
  // replaces.
  SetMenuBar(document ? mDocumentMenu : mFrameMenu);
}
