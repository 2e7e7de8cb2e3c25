#pragma once
// The one table of the main view's commands. Each entry holds a command's
// id, its executor row (whether it marks the document modified and commits
// an undo point, how it ends, the body that runs, the entry's flags), its
// enable rule (what enables, checks, marks or relabels its item), its
// shortcut and the picture of its tool-bar button. The executor
// (CMorvexView::ExecuteCommand), the routing (CMorvexView::OnCommand,
// CmdIsViewCommand) and the command-state answers (CMorvexView::
// OnUpdateCommand) all read it, the menus take each command's shortcut and
// check mark from it and the tool bars each button's picture. A second part
// lists the frame's own commands for their tool-bar pictures and check marks.
// Item texts stay in the string table (res/strings/ui_menus.tsv), the
// pictures' drawings in ui/CvArtTable.cpp, the order of the menus in
// app/CMainFrameMenus.cpp, and the tools' kinds in tools/CvToolKinds.cpp.

#include <cstdint>
#include <span>

#include "app/CCommandIds.h"
#include "app/CMorvexViewCmd.h"

class CCmdUI;
class CMorvexView;

// A flag of an entry without an executor row: the application runs the
// command (CMorvexApp::OnCommand) and the view decides only its item.
constexpr uint16_t kCmdApp = 8;
// A flag of the display-mode commands (wire frame to manga): their items are
// check items, the view remembers the last one chosen (mDisplayModeIndex,
// CmdDisplayModeIndex) and each shows one of the view's display modes.
constexpr uint16_t kCmdDisplayMode = 16;
// The flag of the frame's part of the table: a command the main frame or
// the application runs and decides itself, listed for its picture.
constexpr uint16_t kCmdFrame = 32;
// A command another window of the program sends to the view's executor
// (the numeric window's apply and unit box, the library's drop, the align
// window's arrangements): no menu item or button shows it, and a menu
// event of its id reaches no handler of the view.
constexpr uint16_t kCmdSentByWindow = 64;
// A command nothing in the program sends today (no item, button, key or
// window), kept because its handler or row still answers the id: the paste
// key's own id, the two old tool ids, the vertex connect, the "not
// available" message and the id that does nothing.
constexpr uint16_t kCmdSentByNothing = 128;
// A command whose item carries a check mark: its rule (or, in the frame's
// part, the frame) marks it. The display modes are check items by their own
// flag.
constexpr uint16_t kCmdCheck = 256;
// What the rules ask of one view, its document and its scene, gathered once
// per idle pass (CMorvexViewRoute.cpp).
struct CmdState;

// An enable rule: sets the state of the command's item.
using CmdRule = void (*)(CmdState& s, CCmdUI& ui);
// A handler of the view's own (CMorvexView::OnCommand): runs the command in
// the executor's place (printing, properties, the reference plane, ...) or
// checks before it and runs the executor itself (Delete, Group, the display
// modes). It gets the view and the command's id.
using CmdHandler = void (*)(CMorvexView& view, int id);

struct CCommand {
  // The executor row; its body is null for a command the executor does not
  // run: one with a handler of the view's own, or the application's when
  // the flags hold kCmdApp.
  CmdRow row;
  // Every entry has one; cmdrule::Unchanged leaves the item as the toolkit
  // has it (enabled).
  CmdRule rule;
  // The shortcut its menu item shows and the toolkit registers, as the
  // toolkit spells it ("Ctrl+Shift+O", "Del", "Alt+/"); null for none.
  const char* keys = nullptr;
  // The picture of its tool-bar button, by its name in the program's
  // pictures ("bar/57643", ui/CvArt.h); null for a command no tool bar
  // shows.
  const char* picture = nullptr;
  // The view's own handler, which the view runs instead of going straight
  // to the executor; null for a command the executor runs as it comes.
  CmdHandler handler = nullptr;
};

// Every command of the main view, in table order.
std::span<const CCommand> CmdCommandTable();
// The entry of `id`, or null.
const CCommand* CmdFindCommand(int id);
// The shortcut of `id`, or null when it has none.
const char* CmdShortcut(int id);
// The frame's part: the tool-bar buttons of commands the main frame or the
// application runs and decides itself (flag kCmdFrame, no rule, no body).
std::span<const CCommand> CmdFrameCommands();
// The picture of `id`'s tool-bar button, from either part; null when no
// tool bar shows it.
const char* CmdPicture(int id);
// Whether the item of `id`, in either part, carries a check mark (flag
// kCmdCheck or kCmdDisplayMode).
bool CmdIsCheckItem(int id);
// Whether `id` is a display-mode command (flag kCmdDisplayMode).
bool CmdIsDisplayMode(int id);
// The place of display-mode command `id` among them in table order, from 1
// (wire frame) to 7 (manga); 0 for any other command.
int CmdDisplayModeIndex(int id);
// The view's display mode (CvQView::SetDisplayMode) that display-mode
// command `id` shows; -1 for any other command.
int CmdViewDisplayMode(int id);

// The enable rules (CMorvexViewRoute.cpp).
namespace cmdrule {
void Undo(CmdState& s, CCmdUI& ui);
void Redo(CmdState& s, CCmdUI& ui);
void Cut(CmdState& s, CCmdUI& ui);
void Copy(CmdState& s, CCmdUI& ui);
void Paste(CmdState& s, CCmdUI& ui);
void SymmetricPaste(CmdState& s, CCmdUI& ui);
void PasteInPlace(CmdState& s, CCmdUI& ui);
void AnySelection(CmdState& s, CCmdUI& ui);
void Delete(CmdState& s, CCmdUI& ui);
void CopyImage(CmdState& s, CCmdUI& ui);
void CopyTexture(CmdState& s, CCmdUI& ui);
void CopiesOfSelection(CmdState& s, CCmdUI& ui);
void ElementsSelected(CmdState& s, CCmdUI& ui);
void Group(CmdState& s, CCmdUI& ui);
void Ungroup(CmdState& s, CCmdUI& ui);
void ModeSwitch(CmdState& s, CCmdUI& ui);
void FillAll(CmdState& s, CCmdUI& ui);
void FaceEdit(CmdState& s, CCmdUI& ui);
void SharpLines(CmdState& s, CCmdUI& ui);
void SharpRate(CmdState& s, CCmdUI& ui);
void Subdivide(CmdState& s, CCmdUI& ui);
void SmoothSurface(CmdState& s, CCmdUI& ui);
void Reduce(CmdState& s, CCmdUI& ui);
void Bevel(CmdState& s, CCmdUI& ui);
void LineGrowth(CmdState& s, CCmdUI& ui);
void ToolOldScale(CmdState& s, CCmdUI& ui);
void ToolOldExtrude(CmdState& s, CCmdUI& ui);
void Weld(CmdState& s, CCmdUI& ui);
void Connect(CmdState& s, CCmdUI& ui);
void Flatten(CmdState& s, CCmdUI& ui);
void CentrePlane(CmdState& s, CCmdUI& ui);
void SeparateTextures(CmdState& s, CCmdUI& ui);
void Normals(CmdState& s, CCmdUI& ui);
void BooleanTrim(CmdState& s, CCmdUI& ui);
void ObjectBuild(CmdState& s, CCmdUI& ui);
void PreciseTransform(CmdState& s, CCmdUI& ui);
void CentreAxis(CmdState& s, CCmdUI& ui);
void Align(CmdState& s, CCmdUI& ui);
void ResetBoxAngle(CmdState& s, CCmdUI& ui);
void JoinObjects(CmdState& s, CCmdUI& ui);
void SurfaceOn(CmdState& s, CCmdUI& ui);
void SurfaceOff(CmdState& s, CCmdUI& ui);
void BakeSurface(CmdState& s, CCmdUI& ui);
void SizeInAnim(CmdState& s, CCmdUI& ui);
void GridSnap(CmdState& s, CCmdUI& ui);
void Curve(CmdState& s, CCmdUI& ui);
void Always(CmdState& s, CCmdUI& ui);
void DefaultAngle(CmdState& s, CCmdUI& ui);
void ViewAngle(CmdState& s, CCmdUI& ui);
void DisplayMode(CmdState& s, CCmdUI& ui);
void ShowSurface(CmdState& s, CCmdUI& ui);
void ShowGrid(CmdState& s, CCmdUI& ui);
void SelectionOutsideBody(CmdState& s, CCmdUI& ui);
void CentreOnSelection(CmdState& s, CCmdUI& ui);
void HideMirror(CmdState& s, CCmdUI& ui);
void NewWindow(CmdState& s, CCmdUI& ui);
void ReferencePlane(CmdState& s, CCmdUI& ui);
void UndoView(CmdState& s, CCmdUI& ui);
void RedoView(CmdState& s, CCmdUI& ui);
void PlaceBones(CmdState& s, CCmdUI& ui);
void BindBones(CmdState& s, CCmdUI& ui);
void RemoveBones(CmdState& s, CCmdUI& ui);
void BoundBoneGroups(CmdState& s, CCmdUI& ui);
void RestorePose(CmdState& s, CCmdUI& ui);
void BoneRoot(CmdState& s, CCmdUI& ui);
void PositionFix(CmdState& s, CCmdUI& ui);
void FixBodyShape(CmdState& s, CCmdUI& ui);
void UnfixBodyShape(CmdState& s, CCmdUI& ui);
void Influence(CmdState& s, CCmdUI& ui);
void BoneMode(CmdState& s, CCmdUI& ui);
void OnePose(CmdState& s, CCmdUI& ui);
void ExportAnimation(CmdState& s, CCmdUI& ui);
void NotManga(CmdState& s, CCmdUI& ui);
void ImportBonePose(CmdState& s, CCmdUI& ui);
void Unlocked(CmdState& s, CCmdUI& ui);
void ExportFile(CmdState& s, CCmdUI& ui);
void WritableDocument(CmdState& s, CCmdUI& ui);
void ExportUvLayout(CmdState& s, CCmdUI& ui);
void ExportTextureImage(CmdState& s, CCmdUI& ui);
void CopyMorphTargets(CmdState& s, CCmdUI& ui);
void CelSettings(CmdState& s, CCmdUI& ui);
void ObjectsSelected(CmdState& s, CCmdUI& ui);
void AllLinesThin(CmdState& s, CCmdUI& ui);
void SyncSymmetricMove(CmdState& s, CCmdUI& ui);
void AxisGuide(CmdState& s, CCmdUI& ui);
void RevertToSaved(CmdState& s, CCmdUI& ui);
void Unchanged(CmdState& s, CCmdUI& ui);
}  // namespace cmdrule

// The handlers of the view's own (CMorvexViewRoute.cpp).
namespace cmdview {
void FilePrint(CMorvexView& view, int id);
void FilePrintPreview(CMorvexView& view, int id);
void PasteKey(CMorvexView& view, int id);
void Delete(CMorvexView& view, int id);
void Group(CMorvexView& view, int id);
void DisplayMode(CMorvexView& view, int id);
void ReferencePlane(CMorvexView& view, int id);
void BoneMode(CMorvexView& view, int id);
void SyncSymmetricMove(CMorvexView& view, int id);
void EndTool(CMorvexView& view, int id);
void Unavailable(CMorvexView& view, int id);
void Ignored(CMorvexView& view, int id);
void Align(CMorvexView& view, int id);
void RevertToSaved(CMorvexView& view, int id);
void ViewSize(CMorvexView& view, int id);
void NewWindow(CMorvexView& view, int id);
void ExportViewBmp(CMorvexView& view, int id);
void ExportViewGif(CMorvexView& view, int id);
void ExportViewJpeg(CMorvexView& view, int id);
void DocumentProperties(CMorvexView& view, int id);
void FileProperties(CMorvexView& view, int id);
void BatchFileProperties(CMorvexView& view, int id);
}  // namespace cmdview

// The executor bodies of the File and Edit menus (CMorvexViewCmd.cpp), the
// Process menu (CMorvexViewCmdProcess.cpp), the Object menu
// (CMorvexViewCmdObject.cpp) and the View menu (CMorvexViewCmdView.cpp); the
// Bone menu's and the windows' rows are declared in CMorvexViewCmd.h.
namespace cmdrow {
void AllLinesThinRow(CmdCall& c);
void ArrangeRow(CmdCall& c);
void AxisGuideRow(CmdCall& c);
void BevelRow(CmdCall& c);
void BooleanRow(CmdCall& c);
void CelSettingsRow(CmdCall& c);
void CentreAxisRow(CmdCall& c);
void CentreOnSelectionRow(CmdCall& c);
void CentrePlaneRow(CmdCall& c);
void CircularArrayRow(CmdCall& c);
void ConnectRow(CmdCall& c);
void CopyImageRow(CmdCall& c);
void CopyMorphTargetsRow(CmdCall& c);
void CopyPoseRow(CmdCall& c);
void CopyRow(CmdCall& c);
void CopyTextureRow(CmdCall& c);
void CurveRow(CmdCall& c);
void CutRow(CmdCall& c);
void DefaultAngleRow(CmdCall& c);
void DeleteFacesRow(CmdCall& c);
void DeleteRow(CmdCall& c);
void DeselectRow(CmdCall& c);
void DisplayModeRow(CmdCall& c);
void DisplaySheetRow(CmdCall& c);
void DuplicateRow(CmdCall& c);
void ExportRow(CmdCall& c);
void ExtendRow(CmdCall& c);
void ExtrudeRow(CmdCall& c);
void FaceEyeRow(CmdCall& c);
void FillAllRow(CmdCall& c);
void FillInSelectionRow(CmdCall& c);
void FitAllRow(CmdCall& c);
void FlattenRow(CmdCall& c);
void FlipNormalsRow(CmdCall& c);
void GridSettingsRow(CmdCall& c);
void GridShownRow(CmdCall& c);
void GridSnapRow(CmdCall& c);
void GroupRow(CmdCall& c);
void HideMirrorRow(CmdCall& c);
void HideRow(CmdCall& c);
void ImportRow(CmdCall& c);
void InfoRow(CmdCall& c);
void InvertRow(CmdCall& c);
void JoinRow(CmdCall& c);
void LatheRow(CmdCall& c);
void LengthUnitRow(CmdCall& c);
void LineWidthRangeRow(CmdCall& c);
void LineWidthScaleRow(CmdCall& c);
void LineWidthSelectRow(CmdCall& c);
void LookAlongRow(CmdCall& c);
void MangaOutlineRow(CmdCall& c);
void ModeSwitchRow(CmdCall& c);
void PasteInPlaceRow(CmdCall& c);
void PasteRow(CmdCall& c);
void PipeRow(CmdCall& c);
void PreciseTransformRow(CmdCall& c);
void PreferencesRow(CmdCall& c);
void ReduceAskRow(CmdCall& c);
void ReduceRow(CmdCall& c);
void RepeatCopyRow(CmdCall& c);
void ResetBoxAngleRow(CmdCall& c);
void RingOrLoopRow(CmdCall& c);
void SelectAllRow(CmdCall& c);
void SelectLinesRow(CmdCall& c);
void SeparateTexturesRow(CmdCall& c);
void SharpEdgeAngleRow(CmdCall& c);
void SharpLinesRow(CmdCall& c);
void SharpRateAskRow(CmdCall& c);
void SharpRateRow(CmdCall& c);
void SizeFixedRow(CmdCall& c);
void SmoothLinesRow(CmdCall& c);
void SmoothSurfaceRow(CmdCall& c);
void SubdivideAskRow(CmdCall& c);
void SubdivideRow(CmdCall& c);
void SurfaceBakeRow(CmdCall& c);
void SurfaceOnRow(CmdCall& c);
void SurfaceShownRow(CmdCall& c);
void SymmetricPasteRow(CmdCall& c);
void UndoRow(CmdCall& c);
void UndoViewRow(CmdCall& c);
void UngroupRow(CmdCall& c);
void UnhideRow(CmdCall& c);
void WeldRow(CmdCall& c);
void ZeroHiddenWidthsRow(CmdCall& c);
}  // namespace cmdrow
