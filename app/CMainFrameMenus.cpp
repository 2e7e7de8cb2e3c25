// The main frame's menus, built from tables: the frame menu shown while no
// document window is open and the document menu. Item texts come from the
// string table (res/strings/ui_menus.tsv) under their command ids, their
// shortcuts and check marks from the command table (app/CCommandTable.cpp).
#include <wx/menu.h>

#include <vector>

#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMenuRows.h"
#include "platform/wx/CvWxStrings.h"

namespace {

// Builds two menu bars from row tables and swaps them on the main frame as documents come and go.
// The tables are flat lists in which a popup row opens a level and an end row closes it, so
// nesting lives only in the order of the rows. BuildBar feeds the tables through AddRows to the
// shared AddMenuRows, with kBarLook supplying item labels, check-item tests and titles. BuildMenus
// must run before ShowMenuFor, since it creates both bars and sets the flag that ShowMenuFor
// compares against.
constexpr int kTitleMenu = 129;

// Popup and menu titles: CvMenuTextId(129, 99000 + n).
enum Title {
  // The position in this list is the string number: kFile is 99001, kNewMode, the ninth, is 99009,
  // and kDemo, the last, is 99032. A title inserted in the middle would shift every later one onto
  // another string, so new titles go at the end.
  kFile = 99001, kEdit, kProcess, kObject, kView, kBone, kWindow, kHelp,
  kNewMode, kImport, kExport, kExportLw, kExportVrml, kExportPose, kExportLume, kPicture,
  kSelectLines, kSelectSharp, kSharpRate, kMeshDivide, kSurfDivide, kSmooth, kOptimize, kAdvanced,
  kMangaOutline, kNormals, kBoolean, kCompound, kViewAlign, kBoneAdvanced, kToolBars, kDemo,
};

// clang-format off
#define P(t) MenuPopup(t)
// Closes the innermost open popup, so each P needs exactly one E, including the P that opens the
// table. These short names exist only for the tables and are undefined after them.
#define E kMenuEndRow
#define S kMenuSepRow
#define I(id) MenuItem(id)

// Both tables are built on the first call, whichever is asked for, and live until the program
// ends, so the returned reference stays valid.
const std::vector<CMenuRow>& FileRows(bool document) {
  static const std::vector<CMenuRow> kDocument = {
      P(kFile), I(kCmdFileNew),
      P(kNewMode), I(kCmdNewStandard), I(kCmdNewSymmetric), I(kCmdNewManga), I(kCmdNewBody), E, I(kCmdFileOpen),
      I(kCmdFileClose), I(kCmdFileSave), I(kCmdFileSaveAs), S,
      P(kImport), I(kCmdImportAny), I(kCmdImportMorvex), S, I(kCmdImportDxf), I(kCmdImportLightWave),
      I(kCmdImportObj), I(kCmdImportQvk), S, I(kCmdImportBonePose), I(kCmdImportViewAngle), I(kCmdImportAnimReplace),
      I(kCmdImportAnimAdd), E,
      P(kExport), I(kCmdExportDxf),
      P(kExportLw), I(kCmdExportLwo), I(kCmdExportLwo2), E,
      P(kExportVrml), I(kCmdExportVrml1), I(kCmdExportVrml2), E, I(kCmdExportQvk), I(kCmdExport3ds),
      I(kCmdExportDirectX), I(kCmdExportObj), I(kCmdExportHomeScene), I(kCmdExportBac), I(kCmdExportLock),
      I(kCmdExportMorvex2), I(kCmdExportMorvex34), S,
      P(kExportPose), I(kCmdExportPose), I(kCmdExportUpperPose), I(kCmdExportLowerPose), I(kCmdExportPoseAndShape),
      E, I(kCmdExportViewAngle), I(kCmdExportAnimation), S,
      P(kExportLume), I(kCmdExportQvxLume), I(kCmdExportQLume), I(kCmdExportJLume), E, I(kCmdExportPovRay),
      I(kCmdExportUvLayout), I(kCmdExportTextureImage), E,
      P(kPicture), I(kCmdExportViewBmp), I(kCmdExportViewGif), I(kCmdExportViewJpeg), E, S,
      I(kCmdDocumentProperties), I(kCmdFileProperties), I(kCmdBatchFileProperties), I(kCmdRevertToSaved), S,
      I(kCmdFilePrint), I(kCmdFilePrintPreview), I(kCmdFilePrintSetup), S, I(kCmdAppExit), E};
  // Without a document there is nothing to save, import into or export, so only the rows for
  // creating, opening, printer setup and exit remain. A command wanted in both states has to be
  // listed in both tables.
  static const std::vector<CMenuRow> kFrame = {
      P(kFile), I(kCmdFileNew),
      P(kNewMode), I(kCmdNewStandard), I(kCmdNewSymmetric), I(kCmdNewManga), I(kCmdNewBody), E, I(kCmdFileOpen), S,
      I(kCmdFilePrintSetup), S, I(kCmdAppExit), E};
  return document ? kDocument : kFrame;
}

// This table goes three levels deep: kSelectLines opens inside kEdit, and kSelectSharp inside
// kSelectLines. The E after kCmdSelectEdgesAngle closes only kSelectSharp, so the line-width rows
// that follow belong to kSelectLines, which ends after kCmdSelectLoop.
const std::vector<CMenuRow> kEditRows = {
    P(kEdit), I(kCmdUndo), I(kCmdRedo), S, I(kCmdCut), I(kCmdCopy), I(kCmdCopyPose), I(kCmdCopyMorphTargets),
    I(kCmdCopyImage), I(kCmdCopyTexture), I(kCmdPaste), I(kCmdPasteInPlace), I(kCmdSymmetricPaste), S,
    I(kCmdDuplicate), I(kCmdDelete), I(kCmdRepeatCopy), I(kCmdCircularArray), S, I(kCmdSelectAll), I(kCmdDeselect),
    I(kCmdInvertSelection),
    P(kSelectLines), I(kCmdSelectRidgeLines), I(kCmdSelectFaceBorders), I(kCmdSelectWireLines),
    I(kCmdSelectSharpLines), I(kCmdSelectPartlySharpLines),
    P(kSelectSharp), I(kCmdSelectEdges30), I(kCmdSelectEdges45), I(kCmdSelectEdges60), I(kCmdSelectEdges90),
    I(kCmdSelectEdgesAngle), E, I(kCmdSelectByLineWidth), I(kCmdSelectByLineWidthRange), S,
    I(kCmdSelectFixedVertices), I(kCmdSelectFixedLinks), I(kCmdSelectToolCentreVertices), S, I(kCmdSelectRing),
    I(kCmdSelectLoop), E, S, I(kCmdGroup), I(kCmdUngroup), S, I(kCmdModeSwitch), I(kCmdPreferences), E};

// A row after an E belongs to the enclosing menu again. The "E, S" after kCmdSharpRateAsk
// therefore ends the popup and then draws a separator in the process menu, while "S, E" would put
// it inside the popup.
const std::vector<CMenuRow> kProcessRows = {
    P(kProcess), I(kCmdFillAll), I(kCmdFillSelection), I(kCmdDeleteFaces), S, I(kCmdLineColorMenu),
    I(kCmdLineWidthMenu), I(kCmdSyncSymmetricMove), S, I(kCmdSharpLines), I(kCmdSmoothLines),
    P(kSharpRate), I(kCmdSharpRate10), I(kCmdSharpRate20), I(kCmdSharpRate50), I(kCmdSharpRate80),
    I(kCmdSharpRateAsk), E, S,
    P(kMeshDivide), I(kCmdSubdivide2), I(kCmdSubdivide3), I(kCmdSubdivide4), I(kCmdSubdivideAsk), E,
    P(kSurfDivide), I(kCmdBakeSurface2), I(kCmdBakeSurface4), I(kCmdBakeSurface8), E,
    P(kSmooth), I(kCmdSmoothWeak), I(kCmdSmoothMedium), I(kCmdSmoothStrong), E,
    P(kOptimize), I(kCmdReduce10), I(kCmdReduce20), I(kCmdReduce50), I(kCmdReduce70), I(kCmdReduceAsk), E, S,
    I(kCmdBevel), I(kCmdExtend), I(kCmdExtrude),
    P(kAdvanced), I(kCmdWeld), I(kCmdFlatten), I(kCmdSnapToCentrePlane), I(kCmdUnsnapFromCentrePlane), E, S,
    I(kCmdSeparateTextures), I(kCmdBitmapClip), I(kCmdTexturePos), S, I(kCmdLineWidthScale), I(kCmdZeroHiddenWidths),
    P(kMangaOutline), I(kCmdOutlineAuto), I(kCmdOutlineNone), I(kCmdOutlineEven), I(kCmdOutlineHand1),
    I(kCmdOutlineHand2), I(kCmdOutlineHand3), I(kCmdOutlineHand4), E, I(kCmdAxisGuide), E};

// kCmdBooleanTrim stands between two popups and is a direct item of the object menu, because the E
// before it has already closed kNormals.
const std::vector<CMenuRow> kObjectRows = {
    P(kObject),
    P(kNormals), I(kCmdUnifyNormals), I(kCmdFlipNormals), E, I(kCmdBooleanTrim),
    P(kBoolean), I(kCmdBooleanUnion), I(kCmdBooleanDifference), I(kCmdBooleanIntersect), E, I(kCmdJoinObjects),
    I(kCmdCentreAxis), I(kCmdResetBoxAngle), S, I(kCmdAlign), I(kCmdPreciseTransform), S, I(kCmdSurfaceOn),
    I(kCmdSurfaceOff), S, I(kCmdGridSnap), I(kCmdGridSettings), I(kCmdShadowSettings), S,
    P(kCompound), I(kCmdHelix), I(kCmdSineCurve), I(kCmdLathe), I(kCmdPipe), E, S, I(kCmdInfo), E};

// The display modes and several hide commands are also listed in the view's context menu, which
// has its own table. A change to the set here does not reach that menu by itself.
const std::vector<CMenuRow> kViewRows = {
    P(kView), I(kCmdUndoView), I(kCmdRedoView), I(kCmdFitAll), I(kCmdDefaultAngle),
    P(kViewAlign), I(kCmdLookAlongHorizontal), I(kCmdLookAlongVertical), E, I(kCmdCentreOnSelection), S,
    I(kCmdDisplayWire), I(kCmdDisplayPlainFaces), I(kCmdDisplayMeshFaces), I(kCmdDisplaySurfaceWire),
    I(kCmdDisplaySurface), I(kCmdDisplayFacets), I(kCmdDisplayManga), I(kCmdCelSettings), I(kCmdDisplaySettings), S,
    I(kCmdShowSurface), I(kCmdShowGrid), I(kCmdBackgroundColorMenu), I(kCmdAllLinesThin), S, I(kCmdHideSelected),
    I(kCmdHideUnselected), I(kCmdHidePointsAndLines), I(kCmdHideMirror), I(kCmdUnhideAll), E};

const std::vector<CMenuRow> kBoneRows = {
    P(kBone), I(kCmdMergeSkin), I(kCmdDeleteSkinMesh), S, I(kCmdPlaceBones), I(kCmdBindBones), I(kCmdAdjustBones),
    I(kCmdRemoveBones), S, I(kCmdRestorePose), I(kCmdStorePose), I(kCmdBoneRoot), S, I(kCmdInfluenceSelection),
    I(kCmdInfluenceOutsideSelection), I(kCmdInfluenceEnvelope),
    P(kBoneAdvanced), I(kCmdFixAbsolute), I(kCmdFixRelative), I(kCmdUnfixPosition), S, I(kCmdFixBodyShape),
    I(kCmdUnfixBodyShape), E, S, I(kCmdSetToolCentre), I(kCmdClearToolCentre), S, I(kCmdBoneLengthKept),
    I(kCmdBoneLengthChanges), I(kCmdBoneSkinDeform), S, I(kCmdSizeChangesInAnim), I(kCmdSizeFixedInAnim), E};

// Works like FileRows. The frame's version drops the rows for new windows and view layout, and its
// table ends in two E rows: the first closes kToolBars, the second kWindow.
const std::vector<CMenuRow>& WindowRows(bool document) {
  static const std::vector<CMenuRow> kDocument = {
      P(kWindow), I(kCmdToolWindow), I(kCmdAngleWindow), I(kCmdNumericWindow), I(kCmdLightWindow),
      I(kCmdKeyboardWindow), I(kCmdLayerWindow), I(kCmdLibraryWindow), I(kCmdMorphWindow), I(kCmdAnimWindow), S,
      P(kToolBars), I(kCmdMainBar), I(kCmdDisplayBar), I(kCmdSharpBar), I(kCmdBoneBar), I(kCmdEditBar), E, S,
      I(kCmdNewWindow), I(kCmdOneView), I(kCmdFourViews), I(kCmdViewSize), E};
  static const std::vector<CMenuRow> kFrame = {
      P(kWindow), I(kCmdToolWindow), I(kCmdAngleWindow), I(kCmdNumericWindow), I(kCmdLightWindow),
      I(kCmdKeyboardWindow), I(kCmdLayerWindow), I(kCmdLibraryWindow), I(kCmdMorphWindow), I(kCmdAnimWindow), S,
      P(kToolBars), I(kCmdMainBar), I(kCmdDisplayBar), I(kCmdSharpBar), I(kCmdBoneBar), I(kCmdEditBar), E, E};
  return document ? kDocument : kFrame;
}

const std::vector<CMenuRow> kHelpRows = {
    P(kHelp), I(kCmdManualBasic), I(kCmdManualApplied),
    P(kDemo), I(kCmdDemo1), I(kCmdDemo2), I(kCmdDemo3), I(kCmdDemo4), I(kCmdDemo5), E, I(kCmdDemoNotes),
    I(kCmdBodyHelp), S, I(kCmdAppAbout), E};

// clang-format on
#undef P
#undef E
#undef S
#undef I

// The shortcut part of a text in the form the toolkit reads, or empty when
// the toolkit would not understand it (the text then shows it plainly).
wxString MenuLabel(const wxString& text) {
  // Text without a tab has no shortcut part and passes through unchanged.
  const int tab = text.Find('\t');
  if (tab == wxNOT_FOUND) return text;
  const wxString name = text.Left(tab);
  wxString keys = text.Mid(tab + 1);
  // The string table's short key name is spelled out for the toolkit's parser: "Ctrl+Del" becomes
  // "Ctrl+Delete". Only this copy changes, so the plain fallback below still shows the original
  // spelling.
  keys.Replace("Del", "Delete");
  wxAcceleratorEntry entry;
  const bool plus = keys.EndsWith("++");
  // These forms are kept from the parser and shown as plain text: Tab alone, and a text ending in
  // a single plus. "Ctrl+" is held back this way, whereas "Ctrl++" names the plus key after its
  // modifier and goes on to the parser.
  const bool last = keys == "Tab" || (!keys.empty() && keys.Last() == '+' && !plus);
  // FromString expects the shortcut behind a tab, hence the one put in front. Keeping the tab in
  // the result makes the toolkit register the key; the spaces used otherwise only display it.
  if (!last && entry.FromString("\t" + keys) && entry.IsOk()) return name + "\t" + keys;
  return name + "    " + text.Mid(tab + 1);
}

// The bars' items: texts of menu 0 with their shortcuts, titles of menu 129.
const CMenuLook kBarLook = {
    [](int id) { return MenuLabel(CvMenuTextWithShortcut(id)); },
    CmdIsCheckItem,
    [](int title) { return CvWxLoadString(CvMenuTextId(kTitleMenu, title)); },
};

// Builds the menus of `rows` onto `bar` (a popup at depth 0 is a menu of the
// bar).
void AddRows(wxMenuBar* bar, const std::vector<CMenuRow>& rows) {
  // No parent menu is passed, so top-level popups reach the callback, which hands them to the bar;
  // the bar then owns them.
  AddMenuRows(rows, kBarLook, nullptr, [bar](wxMenu* menu, const wxString& title) { bar->Append(menu, title); });
}

// The order of the calls is the order of the menus on the bar: file, window and help without a
// document, with the five editing menus between file and window otherwise. Each call creates new
// wxMenu objects, because a menu can belong to only one bar.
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
  // Has to agree with the bar attached on the next line, or the first ShowMenuFor call would
  // return early with the wrong bar showing.
  mDocumentMenuShown = false;
  SetMenuBar(mFrameMenu);
}

void CMainFrame::ShowMenuFor(bool document) {
  // A repeated call for the same state leaves the attached bar alone, so callers need not track
  // which one is showing.
  if (document == mDocumentMenuShown) return;
  mDocumentMenuShown = document;
  // The frame keeps both bars; SetMenuBar does not delete the one it
  // replaces.
  SetMenuBar(document ? mDocumentMenu : mFrameMenu);
}
