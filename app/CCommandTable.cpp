// The table of the main view's commands (see CCommandTable.h).
#include "app/CCommandTable.h"

#include <cstdint>
#include <iterator>

namespace {

// Answers questions about commands from two constant arrays, one for the view's commands and one
// for the frame's. Most lookups go through CmdFindCommand, which scans the view's array by id.
// CmdPicture and CmdIsCheckItem turn to the frame's array when that scan finds nothing, so an id
// in both would be answered from the view's entry. The display-mode functions work from the
// position of flagged rows, so the order of those rows is data as much as their contents. The
// arrays are constant and live as long as the program, so the spans, rows and strings handed out
// stay valid and need no freeing.
constexpr uint16_t MU = kCmdM | kCmdU;
// The table ORs these short names together inside braces, and such an OR yields an int. Brace
// initialization accepts an int for a narrower field only when it is a constant expression whose
// value fits, so the names have to stay constexpr.
constexpr uint16_t U = kCmdU;
// Carries kCmdM and kCmdU as well as kCmdLate, so it suits only rows that want all three. The
// export rows write kCmdLate | kCmdU out in full because this name would add kCmdM to them, and
// kCmdBitmapClip writes kCmdLate | kCmdM because it leaves out kCmdU.
constexpr uint16_t Late = kCmdLate | kCmdM | kCmdU;
// Seven rows of the view's table carry this flag. CmdDisplayModeIndex numbers them by counting the
// flag from the top, so giving it to another row, or moving one of the seven, renumbers the rows
// that follow.
constexpr uint16_t Mode = kCmdDisplayMode;
// No function here tests this flag. A row that has it is found by id like any other, and
// kCmdConnect, which also has a body, is still listed by CmdExecutorIds.
constexpr uint16_t Unsent = kCmdSentByNothing;
// The four rows with this flag have a body and the rule cmdrule::Unchanged, but no shortcut,
// picture or handler. CmdFindRow therefore returns their rows just as it does for menu commands.
constexpr uint16_t ByWindow = kCmdSentByWindow;
// Used in both arrays, alone or joined with other flags: the Window menu's rows hold kCmdFrame |
// Check, which is 32 + 256 = 288. CmdIsCheckItem tests the bit with a mask, so the other flags in
// the value do not disturb it.
constexpr uint16_t Check = kCmdCheck;
// The ending belongs to the command and not to its body: kCmdInfluenceSelection and
// kCmdInfluenceOutsideSelection share CmdInfluenceRow, yet the first ends with All and the second
// with Cond. Check each id's own row before changing how a shared body ends.
constexpr CmdAfter All = CmdAfter::kAll;
// Besides being a real choice for rows such as the exports, this fills the field in the rows whose
// body is null, in both arrays. There it says nothing about what the command's handler, the
// application or the frame does afterwards.
constexpr CmdAfter None = CmdAfter::kNone;
constexpr CmdAfter View = CmdAfter::kView;
constexpr CmdAfter Cond = CmdAfter::kCond;

// clang-format off
const CCommand kCommands[] = {
    // Imports (given a path: M, U, then the document reads the file).
    {{kCmdImportAny, Late, All, cmdrow::ImportRow}, cmdrule::NotManga, "Ctrl+Shift+O"},
    {{kCmdImportDxf, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportLightWave, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportObj, Late, All, cmdrow::ImportRow}, cmdrule::Unlocked},
    {{kCmdImportQvk, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportMorvex, Late, All, cmdrow::ImportRow}, cmdrule::NotManga, "Alt+Ctrl+Shift+O"},
    {{kCmdImportBonePose, Late, All, cmdrow::ImportRow}, cmdrule::ImportBonePose},
    {{kCmdImportViewAngle, Late, All, cmdrow::ImportRow}, cmdrule::ViewAngle},
    {{kCmdImportAnimReplace, Late, All, cmdrow::ImportRow}, cmdrule::ObjectsSelected},
    {{kCmdImportAnimAdd, Late, All, cmdrow::ImportRow}, cmdrule::ObjectsSelected},
    // Exports (shown layers only, U, the document writes the file).
    {{kCmdExportDxf, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportLwo, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportLwo2, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportVrml1, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportVrml2, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportQvk, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExport3ds, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportDirectX, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportObj, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportHomeScene, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportBac, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportLock, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile, "Ctrl+Shift+L"},
    {{kCmdExportMorvex2, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportMorvex34, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::WritableDocument, "Ctrl+Shift+C"},
    {{kCmdExportPose, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::OnePose},
    {{kCmdExportUpperPose, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::OnePose},
    {{kCmdExportLowerPose, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::OnePose},
    {{kCmdExportPoseAndShape, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::OnePose},
    {{kCmdExportViewAngle, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::Unlocked},
    {{kCmdExportAnimation, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportAnimation},
    {{kCmdExportQvxLume, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportQLume, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportJLume, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportPovRay, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportUvLayout, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportUvLayout},
    {{kCmdExportTextureImage, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportTextureImage},
    // Edit.
    {{kCmdUndo, kCmdM, All, cmdrow::UndoRow}, cmdrule::Undo, "Ctrl+Z", "bar/57643"},
    {{kCmdRedo, kCmdM, All, cmdrow::UndoRow}, cmdrule::Redo, "Ctrl+Shift+Z", "bar/57644"},
    {{kCmdCut, Late, All, cmdrow::CutRow}, cmdrule::Cut, "Ctrl+X", "bar/57635"},
    {{kCmdCopy, kCmdLate | kCmdU, All, cmdrow::CopyRow}, cmdrule::Copy, "Ctrl+C", "bar/57634"},
    {{kCmdPaste, kCmdLate | kCmdU, All, cmdrow::PasteRow}, cmdrule::Paste, "Ctrl+V", "bar/57637"},
    {{kCmdDuplicate, Late, All, cmdrow::DuplicateRow}, cmdrule::AnySelection, "Ctrl+D"},
    {{kCmdDelete, Late, All, cmdrow::DeleteRow}, cmdrule::Delete, "Del", nullptr, cmdview::Delete},
    {{kCmdCopyPose, 0, None, cmdrow::CopyPoseRow}, cmdrule::OnePose, "Alt+N"},
    {{kCmdCopyMorphTargets, 0, None, cmdrow::CopyMorphTargetsRow}, cmdrule::CopyMorphTargets, "Alt+M"},
    {{kCmdCopyImage, 0, None, cmdrow::CopyImageRow}, cmdrule::CopyImage, "Alt+Shift+C"},
    {{kCmdCopyTexture, 0, None, cmdrow::CopyTextureRow}, cmdrule::CopyTexture},
    {{kCmdPasteInPlace, kCmdU, All, cmdrow::PasteInPlaceRow}, cmdrule::PasteInPlace, "Ctrl+Shift+V"},
    {{kCmdSymmetricPaste, MU, All, cmdrow::SymmetricPasteRow}, cmdrule::SymmetricPaste},
    {{kCmdRepeatCopy, Late, All, cmdrow::RepeatCopyRow}, cmdrule::CopiesOfSelection},
    {{kCmdCircularArray, Late, All, cmdrow::CircularArrayRow}, cmdrule::CopiesOfSelection},
    {{kCmdSelectAll, 0, All, cmdrow::SelectAllRow}, cmdrule::Unchanged, "Ctrl+A"},
    {{kCmdDeselect, kCmdU, All, cmdrow::DeselectRow}, cmdrule::Unchanged, "Ctrl+J"},
    {{kCmdInvertSelection, U, All, cmdrow::InvertRow}, cmdrule::Unchanged, "Ctrl+Shift+I"},
    {{kCmdSelectRidgeLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged, "Alt+K"},
    {{kCmdSelectFaceBorders, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectWireLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectSharpLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged, "Alt+F"},
    {{kCmdSelectPartlySharpLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectEdges30, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectEdges45, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectEdges60, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectEdges90, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectEdgesAngle, 0, All, cmdrow::SharpEdgeAngleRow}, cmdrule::Unchanged},
    {{kCmdSelectByLineWidth, 0, All, cmdrow::LineWidthSelectRow}, cmdrule::Unchanged},
    {{kCmdSelectByLineWidthRange, 0, All, cmdrow::LineWidthRangeRow}, cmdrule::Unchanged},
    {{kCmdSelectFixedVertices, 0, All, CmdSelectFixedRow}, cmdrule::Unchanged},
    {{kCmdSelectFixedLinks, 0, All, CmdSelectFixedRow}, cmdrule::Unchanged},
    {{kCmdSelectToolCentreVertices, 0, All, CmdSelectToolCentreRow}, cmdrule::Unchanged},
    {{kCmdSelectRing, U, All, cmdrow::RingOrLoopRow}, cmdrule::ElementsSelected, "Alt+X", "bar/32968"},
    {{kCmdSelectLoop, U, All, cmdrow::RingOrLoopRow}, cmdrule::ElementsSelected, "Alt+Shift+X", "bar/32984"},
    {{kCmdGroup, MU, All, cmdrow::GroupRow}, cmdrule::Group, "Ctrl+G", nullptr, cmdview::Group},
    {{kCmdUngroup, MU, All, cmdrow::UngroupRow}, cmdrule::Ungroup, "Ctrl+U"},
    {{kCmdModeSwitch, Late, Cond, cmdrow::ModeSwitchRow}, cmdrule::ModeSwitch, "Alt+/"},
    {{kCmdPreferences, 0, Cond, cmdrow::PreferencesRow}, cmdrule::Unchanged, "Ctrl+K"},
    // Process.
    {{kCmdFillAll, MU, All, cmdrow::FillAllRow}, cmdrule::FillAll, "Ctrl+B"},
    {{kCmdFillSelection, MU, All, cmdrow::FillInSelectionRow}, cmdrule::FaceEdit},
    {{kCmdDeleteFaces, MU, All, cmdrow::DeleteFacesRow}, cmdrule::FaceEdit},
    {{kCmdSharpLines, MU, All, cmdrow::SharpLinesRow}, cmdrule::SharpLines, "Alt+;"},
    {{kCmdSmoothLines, MU, All, cmdrow::SmoothLinesRow}, cmdrule::SelectionOutsideBody, "Alt+:"},
    {{kCmdSharpRate10, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRate20, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRate50, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRate80, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRateAsk, Late, All, cmdrow::SharpRateAskRow}, cmdrule::SharpRate},
    {{kCmdSubdivide2, MU, All, cmdrow::SubdivideRow}, cmdrule::Subdivide, nullptr, "bar/32807"},
    {{kCmdSubdivide3, MU, All, cmdrow::SubdivideRow}, cmdrule::Subdivide, nullptr, "bar/32808"},
    {{kCmdSubdivide4, MU, All, cmdrow::SubdivideRow}, cmdrule::Subdivide, nullptr, "bar/32809"},
    {{kCmdSubdivideAsk, Late, All, cmdrow::SubdivideAskRow}, cmdrule::Subdivide},
    {{kCmdBakeSurface2, MU, All, cmdrow::SurfaceBakeRow}, cmdrule::BakeSurface},
    {{kCmdBakeSurface4, MU, All, cmdrow::SurfaceBakeRow}, cmdrule::BakeSurface},
    {{kCmdBakeSurface8, MU, All, cmdrow::SurfaceBakeRow}, cmdrule::BakeSurface},
    {{kCmdSmoothWeak, MU, All, cmdrow::SmoothSurfaceRow}, cmdrule::SmoothSurface},
    {{kCmdSmoothMedium, MU, All, cmdrow::SmoothSurfaceRow}, cmdrule::SmoothSurface},
    {{kCmdSmoothStrong, MU, All, cmdrow::SmoothSurfaceRow}, cmdrule::SmoothSurface},
    {{kCmdReduce10, MU, All, cmdrow::ReduceRow}, cmdrule::Reduce},
    {{kCmdReduce20, MU, All, cmdrow::ReduceRow}, cmdrule::Reduce},
    {{kCmdReduce50, MU, All, cmdrow::ReduceRow}, cmdrule::Reduce},
    {{kCmdReduce70, MU, All, cmdrow::ReduceRow}, cmdrule::Reduce},
    {{kCmdReduceAsk, Late, All, cmdrow::ReduceAskRow}, cmdrule::Reduce},
    {{kCmdBevel, Late, All, cmdrow::BevelRow}, cmdrule::Bevel, nullptr, "bar/32981"},
    {{kCmdExtend, MU, All, cmdrow::ExtendRow}, cmdrule::LineGrowth, "Ctrl+F", "bar/32820"},
    {{kCmdExtrude, Late, All, cmdrow::ExtrudeRow}, cmdrule::LineGrowth, "Ctrl+L", "bar/32821"},
    {{kCmdWeld, MU, All, cmdrow::WeldRow}, cmdrule::Weld},
    {{kCmdFlatten, MU, All, cmdrow::FlattenRow}, cmdrule::Flatten, "Alt+="},
    {{kCmdSnapToCentrePlane, MU, All, cmdrow::CentrePlaneRow}, cmdrule::CentrePlane},
    {{kCmdUnsnapFromCentrePlane, MU, All, cmdrow::CentrePlaneRow}, cmdrule::CentrePlane},
    {{kCmdSeparateTextures, MU, All, cmdrow::SeparateTexturesRow}, cmdrule::SeparateTextures},
    {{kCmdBitmapClip, kCmdLate | kCmdM, All, CmdBitmapClipRow}, cmdrule::AnySelection, "Ctrl+Shift+R"},
    {{kCmdTexturePos, Late, All, CmdTexturePosRow}, cmdrule::Always, "Ctrl+Shift+E"},
    {{kCmdLineWidthScale, Late, All, cmdrow::LineWidthScaleRow}, cmdrule::AnySelection},
    {{kCmdZeroHiddenWidths, MU, All, cmdrow::ZeroHiddenWidthsRow}, cmdrule::Unchanged},
    {{kCmdOutlineAuto, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineNone, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineEven, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand1, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand2, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand3, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand4, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdAxisGuide, Check, All, cmdrow::AxisGuideRow}, cmdrule::AxisGuide, "Ctrl+Shift+A"},
    // Object.
    {{kCmdUnifyNormals, MU, All, cmdrow::FaceEyeRow}, cmdrule::Normals},
    {{kCmdFlipNormals, MU, All, cmdrow::FlipNormalsRow}, cmdrule::Normals, "Ctrl+R"},
    {{kCmdBooleanTrim, MU, All, cmdrow::BooleanRow}, cmdrule::BooleanTrim, "Ctrl+Y"},
    {{kCmdBooleanUnion, MU, All, cmdrow::BooleanRow}, cmdrule::ObjectBuild, "Ctrl++"},
    {{kCmdBooleanDifference, MU, All, cmdrow::BooleanRow}, cmdrule::ObjectBuild, "Ctrl+-"},
    {{kCmdBooleanIntersect, MU, All, cmdrow::BooleanRow}, cmdrule::ObjectBuild, "Ctrl+*"},
    {{kCmdJoinObjects, U, All, cmdrow::JoinRow}, cmdrule::JoinObjects},
    {{kCmdCentreAxis, MU, All, cmdrow::CentreAxisRow}, cmdrule::CentreAxis},
    {{kCmdResetBoxAngle, MU, All, cmdrow::ResetBoxAngleRow}, cmdrule::ResetBoxAngle},
    {{kCmdSurfaceOn, MU, All, cmdrow::SurfaceOnRow}, cmdrule::SurfaceOn, "Alt+Q"},
    {{kCmdSurfaceOff, MU, All, cmdrow::SurfaceOnRow}, cmdrule::SurfaceOff, "Alt+Shift+Q"},
    {{kCmdGridSnap, Check, None, cmdrow::GridSnapRow}, cmdrule::GridSnap, "Ctrl+T"},
    {{kCmdGridSettings, 0, All, cmdrow::GridSettingsRow}, cmdrule::Unchanged},
    {{kCmdShadowSettings, 0, All, CmdShadowSettingsRow}, cmdrule::ObjectsSelected, "Alt+D"},
    {{kCmdHelix, Late, All, cmdrow::CurveRow}, cmdrule::Curve},
    {{kCmdSineCurve, Late, All, cmdrow::CurveRow}, cmdrule::Curve},
    {{kCmdLathe, Late, All, cmdrow::LatheRow}, cmdrule::ObjectBuild},
    {{kCmdPipe, Late, All, cmdrow::PipeRow}, cmdrule::ObjectBuild},
    {{kCmdInfo, 0, None, cmdrow::InfoRow}, cmdrule::Always, "Ctrl+I"},
    // The vertex connect, which no item sends.
    {{kCmdConnect, MU | Unsent, All, cmdrow::ConnectRow}, cmdrule::Connect},
    // View.
    {{kCmdUndoView, 0, None, cmdrow::UndoViewRow}, cmdrule::UndoView, "Alt+["},
    {{kCmdRedoView, 0, None, cmdrow::UndoViewRow}, cmdrule::RedoView, "Alt+]"},
    {{kCmdFitAll, 0, None, cmdrow::FitAllRow}, cmdrule::Unchanged, "Alt+0"},
    {{kCmdDefaultAngle, 0, All, cmdrow::DefaultAngleRow}, cmdrule::DefaultAngle, "Alt+."},
    {{kCmdLookAlongHorizontal, 0, Cond, cmdrow::LookAlongRow}, cmdrule::ViewAngle},
    {{kCmdLookAlongVertical, 0, Cond, cmdrow::LookAlongRow}, cmdrule::ViewAngle},
    {{kCmdCentreOnSelection, 0, Cond, cmdrow::CentreOnSelectionRow}, cmdrule::CentreOnSelection},
    {{kCmdDisplayWire, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+1", nullptr, cmdview::DisplayMode},
    {{kCmdDisplayPlainFaces, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+2", nullptr, cmdview::DisplayMode},
    {{kCmdDisplayMeshFaces, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+3", nullptr, cmdview::DisplayMode},
    {{kCmdDisplaySurfaceWire, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+4", nullptr, cmdview::DisplayMode},
    {{kCmdDisplaySurface, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+5", nullptr, cmdview::DisplayMode},
    {{kCmdDisplayFacets, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+6", nullptr, cmdview::DisplayMode},
    {{kCmdDisplayManga, Mode, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode, "Alt+7", nullptr, cmdview::DisplayMode},
    {{kCmdCelSettings, 0, View, cmdrow::CelSettingsRow}, cmdrule::CelSettings, "Alt+Shift+7"},
    {{kCmdDisplaySettings, 0, Cond, cmdrow::DisplaySheetRow}, cmdrule::Unchanged, "Alt+8"},
    {{kCmdShowSurface, Check, View, cmdrow::SurfaceShownRow}, cmdrule::ShowSurface, "Tab"},
    {{kCmdShowGrid, Check, View, cmdrow::GridShownRow}, cmdrule::ShowGrid, "Alt+G"},
    {{kCmdAllLinesThin, Check, View, cmdrow::AllLinesThinRow}, cmdrule::AllLinesThin, "Alt+L"},
    {{kCmdHideSelected, U, All, cmdrow::HideRow}, cmdrule::SelectionOutsideBody, "Ctrl+H"},
    {{kCmdHideUnselected, U, All, cmdrow::HideRow}, cmdrule::SelectionOutsideBody, "Alt+B"},
    {{kCmdHidePointsAndLines, U, All, cmdrow::HideRow}, cmdrule::SelectionOutsideBody, "Ctrl+Shift+H"},
    {{kCmdHideMirror, U, All, cmdrow::HideMirrorRow}, cmdrule::HideMirror},
    {{kCmdUnhideAll, MU, All, cmdrow::UnhideRow}, cmdrule::Unchanged, "Alt+9"},
    // Bone.
    {{kCmdMergeSkin, U, All, CmdMergeSkinRow}, cmdrule::Unchanged},
    {{kCmdDeleteSkinMesh, U, All, CmdSkinMeshEditRow}, cmdrule::Unchanged},
    {{kCmdPlaceBones, kCmdLate | kCmdU, All, CmdPlaceBonesRow}, cmdrule::PlaceBones, "Alt+Ctrl+B"},
    {{kCmdBindBones, U, All, CmdBindBonesRow}, cmdrule::BindBones, "Alt++"},
    {{kCmdAdjustBones, U, All, CmdAdjustBonesRow}, cmdrule::BoundBoneGroups, "Alt+-"},
    {{kCmdRemoveBones, kCmdLate | kCmdU, All, CmdRemoveBonesRow}, cmdrule::RemoveBones, "Alt+Ctrl+Shift+B"},
    {{kCmdRestorePose, kCmdLate | kCmdU, All, CmdRestorePoseRow}, cmdrule::RestorePose},
    {{kCmdStorePose, kCmdLate | kCmdU, All, CmdStorePoseRow}, cmdrule::BoundBoneGroups},
    {{kCmdBoneRoot, U, All, CmdBoneRootRow}, cmdrule::BoneRoot},
    {{kCmdInfluenceSelection, U, All, CmdInfluenceRow}, cmdrule::Influence, "Alt+A"},
    {{kCmdInfluenceOutsideSelection, U, Cond, CmdInfluenceRow}, cmdrule::Influence, "Alt+E"},
    {{kCmdInfluenceEnvelope, U, All, CmdInfluenceRow}, cmdrule::Influence},
    {{kCmdFixAbsolute, U, All, CmdPositionFixRow}, cmdrule::PositionFix},
    {{kCmdFixRelative, U, All, CmdPositionFixRow}, cmdrule::PositionFix},
    {{kCmdUnfixPosition, U, All, CmdPositionFixRow}, cmdrule::PositionFix},
    {{kCmdFixBodyShape, U, All, CmdBodyShapeFixRow}, cmdrule::FixBodyShape},
    {{kCmdUnfixBodyShape, U, All, CmdBodyShapeFixRow}, cmdrule::UnfixBodyShape},
    {{kCmdSetToolCentre, 0, All, CmdToolCentreRow}, cmdrule::Unchanged},
    {{kCmdClearToolCentre, 0, All, CmdToolCentreRow}, cmdrule::Unchanged},
    {{kCmdSizeChangesInAnim, MU | Check, None, cmdrow::SizeFixedRow}, cmdrule::SizeInAnim},
    {{kCmdSizeFixedInAnim, MU | Check, None, cmdrow::SizeFixedRow}, cmdrule::SizeInAnim},
    // Precise transform (tool bar).
    {{kCmdPreciseTransform, Late, All, cmdrow::PreciseTransformRow}, cmdrule::PreciseTransform},
    // Commands other windows send (flag kCmdSentByWindow).
    {{kCmdLengthUnit, U | ByWindow, All, cmdrow::LengthUnitRow}, cmdrule::Unchanged},
    {{kCmdNumericApply, Late | ByWindow, Cond, CmdNumericApplyRow}, cmdrule::Unchanged},
    {{kCmdLibraryDrop, ByWindow, Cond, CmdLibraryDropRow}, cmdrule::Unchanged},
    {{kCmdArrange, MU | ByWindow, All, cmdrow::ArrangeRow}, cmdrule::Unchanged},
    // Commands the executor runs no row for: handlers of the view's own
    // (CMorvexView::OnCommand) ...
    {{kCmdPasteKey, Unsent, None, nullptr}, cmdrule::Paste, nullptr, nullptr, cmdview::PasteKey},
    {{kCmdToolOldScale, Unsent, None, nullptr}, cmdrule::ToolOldScale, nullptr, nullptr, cmdview::EndTool},
    {{kCmdToolOldExtrude, Unsent, None, nullptr}, cmdrule::ToolOldExtrude, nullptr, nullptr, cmdview::EndTool},
    {{kCmdAlign, 0, None, nullptr}, cmdrule::Align, nullptr, nullptr, cmdview::Align},
    {{kCmdNewWindow, 0, None, nullptr}, cmdrule::NewWindow, nullptr, nullptr, cmdview::NewWindow},
    {{kCmdPlaneBottom, Check, None, nullptr}, cmdrule::ReferencePlane, nullptr, "bar/32898", cmdview::ReferencePlane},
    {{kCmdPlaneRight, Check, None, nullptr}, cmdrule::ReferencePlane, nullptr, "bar/32899", cmdview::ReferencePlane},
    {{kCmdPlaneLeft, Check, None, nullptr}, cmdrule::ReferencePlane, nullptr, "bar/32900", cmdview::ReferencePlane},
    {{kCmdPlaneScreen, Check, None, nullptr}, cmdrule::ReferencePlane, nullptr, "bar/32901", cmdview::ReferencePlane},
    {{kCmdBoneLengthKept, Check, None, nullptr}, cmdrule::BoneMode, nullptr, nullptr, cmdview::BoneMode},
    {{kCmdBoneLengthChanges, Check, None, nullptr}, cmdrule::BoneMode, nullptr, nullptr, cmdview::BoneMode},
    {{kCmdBoneSkinDeform, Check, None, nullptr}, cmdrule::BoneMode, nullptr, nullptr, cmdview::BoneMode},
    {{kCmdExportViewBmp, 0, None, nullptr}, cmdrule::ExportFile, nullptr, nullptr, cmdview::ExportViewBmp},
    {{kCmdExportViewJpeg, 0, None, nullptr}, cmdrule::ExportFile, nullptr, nullptr, cmdview::ExportViewJpeg},
    {{kCmdExportViewGif, 0, None, nullptr}, cmdrule::WritableDocument, nullptr, nullptr, cmdview::ExportViewGif},
    {{kCmdSyncSymmetricMove, Check, None, nullptr}, cmdrule::SyncSymmetricMove, nullptr, nullptr, cmdview::SyncSymmetricMove},
    {{kCmdRevertToSaved, 0, None, nullptr}, cmdrule::RevertToSaved, nullptr, nullptr, cmdview::RevertToSaved},
    {{kCmdViewSize, 0, None, nullptr}, cmdrule::Unchanged, nullptr, nullptr, cmdview::ViewSize},
    {{kCmdDocumentProperties, 0, None, nullptr}, cmdrule::Unchanged, "Alt+I", nullptr, cmdview::DocumentProperties},
    {{kCmdFileProperties, 0, None, nullptr}, cmdrule::Unchanged, nullptr, nullptr, cmdview::FileProperties},
    {{kCmdBatchFileProperties, 0, None, nullptr}, cmdrule::Unchanged, nullptr, nullptr, cmdview::BatchFileProperties},
    {{kCmdFilePrint, 0, None, nullptr}, cmdrule::Unchanged, "Ctrl+P", "bar/57607", cmdview::FilePrint},
    {{kCmdFilePrintPreview, 0, None, nullptr}, cmdrule::Unchanged, nullptr, nullptr, cmdview::FilePrintPreview},
    {{kCmdUnavailable, Unsent, None, nullptr}, cmdrule::Unchanged, nullptr, nullptr, cmdview::Unavailable},
    {{kCmdIgnored, Unsent, None, nullptr}, cmdrule::Unchanged, nullptr, nullptr, cmdview::Ignored},
    // ... and commands of the application whose items the view decides.
    {{kCmdFileSave, kCmdApp, None, nullptr}, cmdrule::WritableDocument, "Ctrl+S", "bar/57603"},
    {{kCmdFileSaveAs, kCmdApp, None, nullptr}, cmdrule::WritableDocument},
};

// Commands the main frame or the application runs and decides itself,
// listed for their tool-bar pictures (the file commands, the about box, and
// the display, sharpness, bone and alignment buttons of the frame,
// CMainFrameDisplay.cpp) and their check marks (the Window menu's tool
// windows and tool bars).
const CCommand kFrameCommands[] = {
    {{kCmdFileNew, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/57600"},
    {{kCmdFileOpen, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/57601"},
    {{kCmdNumberedBackup, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33095"},
    {{kCmdAppAbout, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/57664"},
    {{kCmdBarWire, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33013"},
    {{kCmdBarPlainFaces, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33038"},
    {{kCmdBarMeshFaces, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33014"},
    {{kCmdBarSurfaceWire, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33015"},
    {{kCmdBarSurface, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33016"},
    {{kCmdBarFacets, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33017"},
    {{kCmdBarManga, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33018"},
    {{kCmdBarTextureOff, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33019"},
    {{kCmdBarTextureNormal, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33020"},
    {{kCmdBarTextureExact, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33021"},
    {{kCmdBarVerticesOff, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33024"},
    {{kCmdBarVerticesPolyline, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33025"},
    {{kCmdBarVerticesAll, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33026"},
    {{kCmdBarGrid, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33030"},
    {{kCmdBarLineColorSet, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33086"},
    {{kCmdBarLineColorRate, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33118"},
    {{kCmdBarLineColorClass, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33032"},
    {{kCmdBarSurfaceOff, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33022"},
    {{kCmdBarSurfaceOn, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33023"},
    {{kCmdBarDivision2, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33027"},
    {{kCmdBarDivision4, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33039"},
    {{kCmdBarDivision8, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33040"},
    {{kCmdBarJagged, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33122"},
    {{kCmdBarSmoothNormal, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33126"},
    {{kCmdBarSmooth, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33124"},
    {{kCmdBarSmoothLines, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33001"},
    {{kCmdBarSharpLines, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33002"},
    {{kCmdBarSharp10, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33003"},
    {{kCmdBarSharp20, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33041"},
    {{kCmdBarSharp30, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33042"},
    {{kCmdBarSharp40, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33043"},
    {{kCmdBarSharp50, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33044"},
    {{kCmdBarSharp60, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33045"},
    {{kCmdBarSharp70, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33046"},
    {{kCmdBarSharp80, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33047"},
    {{kCmdBarSharp90, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33048"},
    {{kCmdBarPlaceBones, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33075"},
    {{kCmdBarBindBones, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33064"},
    {{kCmdBarAdjustBones, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33065"},
    {{kCmdBarRemoveBones, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33076"},
    {{kCmdBarRestorePose, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33067"},
    {{kCmdBarStorePose, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33091"},
    {{kCmdBarBoneRoot, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33077"},
    {{kCmdBarInfluenceSelection, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33070"},
    {{kCmdBarInfluenceOutside, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33140"},
    {{kCmdBarInfluenceEnvelope, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33069"},
    {{kCmdBarBoneLengthKept, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33072"},
    {{kCmdBarBoneLengthChanges, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33073"},
    {{kCmdBarBoneSkinDeform, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33074"},
    {{kCmdBarAlignTop, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33127"},
    {{kCmdBarAlignMiddle, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33133"},
    {{kCmdBarAlignBottom, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33134"},
    {{kCmdBarAlignEven, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33135"},
    {{kCmdBarAlignVertical, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33136"},
    {{kCmdBarAlignLine, kCmdFrame, None, nullptr}, nullptr, nullptr, "bar/33137"},
    // The Window menu's check items: a tool window or a tool bar shown.
    {{kCmdToolWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdAngleWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdNumericWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdLightWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdKeyboardWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdLayerWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdLibraryWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdMorphWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdAnimWindow, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdMainBar, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdDisplayBar, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdSharpBar, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdBoneBar, kCmdFrame | Check, None, nullptr}, nullptr},
    {{kCmdEditBar, kCmdFrame | Check, None, nullptr}, nullptr},
};
// clang-format on

}  // namespace

// The span takes its length from the array, so a row added to the table reaches callers with no
// count to update. It covers the rows without a body too, so a caller that walks it must test
// row.body and handler before calling either.
std::span<const CCommand> CmdCommandTable() { return kCommands; }

// Kept apart from the view's table so that CmdFindCommand, and with it CmdFindRow, does not find a
// frame command and take it for one the view can run. The rule, the handler and the body are null
// in all of these entries, so code that walks both spans must not call a rule without testing it
// first.
std::span<const CCommand> CmdFrameCommands() { return kFrameCommands; }

// Scans from the top and stops at the first match, so ids must be unique: a second row with the
// same id would be out of reach here, although CmdCommandTable and CmdExecutorIds would still show
// it. The result points into the table itself, so the caller may keep it but does not own it.
const CCommand* CmdFindCommand(int id) {
  // The loop variable has to be a reference, because its address is returned. A copy would die
  // with the loop and leave the caller with a dangling pointer.
  for (const CCommand& command : kCommands) {
    // The cast brings the stored id to the parameter's type, so the comparison is between two ints
    // and does not mix signed and unsigned values.
    if (static_cast<int>(command.row.id) == id) return &command;
  }
  // Null is an ordinary answer and not only a sign of a bad id: each id listed only in the frame's
  // part ends here as well. Callers have to test for it, as the functions below do.
  return nullptr;
}

// Null has two meanings that the caller cannot tell apart: the id is not in the view's table, or
// its row gives no shortcut. kCmdUndo yields "Ctrl+Z", kCmdImportDxf yields null from the member's
// default value, and kCmdFileNew yields null because the frame's part is not searched.
const char* CmdShortcut(int id) {
  const CCommand* command = CmdFindCommand(id);
  return command != nullptr ? command->keys : nullptr;
}

// Looks in the view's table first and in the frame's part only for ids the first does not hold.
// kCmdSelectLoop gives "bar/32984" from the view's table, kCmdFileNew gives "bar/57600" from the
// frame's, and kCmdToolWindow is found in the frame's part but gives null, since its row names no
// picture.
const char* CmdPicture(int id) {
  // A match ends the search even when its picture is null. A command of the view therefore cannot
  // get its picture from a frame row with the same id; the picture has to be put in the view's own
  // row.
  if (const CCommand* command = CmdFindCommand(id)) return command->picture;
  // CmdFindCommand does not cover this array, so it needs a scan of its own, with the same cast
  // and the same rule that the first match wins.
  for (const CCommand& command : kFrameCommands) {
    if (static_cast<int>(command.row.id) == id) return command.picture;
  }
  // Reached only when neither part lists the id. The result looks the same as that of a listed
  // command without a picture, so it cannot serve as a test of whether the command exists.
  return nullptr;
}

// Finds the entry in either part, then tests its flags against both check bits at once, 256 + 16 =
// 272. kCmdToolWindow holds 288, and 288 & 272 is 256, so it is a check item; kCmdDisplayWire
// holds 16, which the mask keeps, so it is one too; kCmdFileNew holds only 32, which leaves 0. An
// id in neither part gives false.
bool CmdIsCheckItem(int id) {
  const CCommand* command = CmdFindCommand(id);
  // The frame's part is read only when the view's table has no entry, so the view's flags decide
  // for an id that is in both.
  if (command == nullptr) {
    // The variable must be a reference here too, because its address is used after the loop has
    // ended. It refers to an element of the constant array, so the pointer stays good once the
    // variable itself is gone.
    for (const CCommand& frame : kFrameCommands) {
      if (static_cast<int>(frame.row.id) == id) command = &frame;
    }
  }
  // The null test must come first: && stops there for an unknown id, and the flags are not read
  // through a null pointer. The inner parentheses are needed as well, because & binds more tightly
  // than | and would otherwise take in only the first flag.
  return command != nullptr && (command->row.flags & (kCmdCheck | kCmdDisplayMode)) != 0;
}

// Asks the view's table alone. The frame's buttons, such as kCmdBarWire, carry kCmdFrame without
// kCmdDisplayMode and live in the other array, so they give false.
bool CmdIsDisplayMode(int id) {
  const CCommand* command = CmdFindCommand(id);
  return command != nullptr && (command->row.flags & kCmdDisplayMode) != 0;
}

// Counts the flagged rows from the top until it meets the id, so the number comes from table order
// and is stored nowhere. kCmdDisplaySurfaceWire is the fourth flagged row and gives 4;
// kCmdCelSettings has no such flag and gives 0. Reordering the flagged rows changes these numbers,
// and with them which element of kModes CmdViewDisplayMode picks, so that array has to be changed
// in the same step.
int CmdDisplayModeIndex(int id) {
  int index = 0;
  for (const CCommand& command : kCommands) {
    // Rows without the flag are passed over before the count, so ordinary commands can be added
    // before, between or after the display modes without shifting their numbers. Their ids are not
    // compared either, which is why an ordinary command falls through to 0.
    if ((command.row.flags & kCmdDisplayMode) == 0) continue;
    // Counting before the comparison makes the first mode 1 and leaves 0 free to mean that the id
    // is not a display mode.
    ++index;
    if (static_cast<int>(command.row.id) == id) return index;
  }
  // Covers both an id the table does not hold and a listed command without the flag. Callers must
  // rule out 0 before using the result as a place in an array.
  return 0;
}

// Turns the table position into the view's own mode number through kModes, because the two orders
// differ. kCmdDisplayMeshFaces is third in the table, so it reads kModes[2] and gives 4, while
// kCmdDisplaySurfaceWire is fourth and gives 2. Failure is -1 and not 0, since 0 is the real mode
// number of the wire frame.
int CmdViewDisplayMode(int id) {
  // Wire frame, plain faces, mesh faces, surface with wire, surface,
  // facets, manga: the view's own numbers of these modes.
  static constexpr int kModes[] = {0, 1, 4, 2, 3, 5, 6};
  // The index starts from 1 while kModes starts from 0, hence the subtraction of one below.
  const int index = CmdDisplayModeIndex(id);
  // The lower test keeps an index of 0 from reading kModes[-1]. The upper test matters if an
  // eighth row gets the display-mode flag before kModes has a number for it: that command then
  // gives -1 and does not read past the array. std::size is unsigned, so it is cast to keep the
  // comparison between ints.
  return index > 0 && index <= static_cast<int>(std::size(kModes)) ? kModes[index - 1] : -1;
}

// Returns a row only when it has a body, so a caller holding a non-null result can call the body
// without testing it. kCmdFilePrint, which has only a handler, and kCmdFileSave, which has
// neither, both give null. kCmdDelete has a body and a handler and does give its row, so a result
// here does not mean that the command has no handler.
const CmdRow* CmdFindRow(unsigned id) {
  // This function takes an unsigned id where the other lookups take an int, so the id is converted
  // once here, and CmdFindCommand converts the stored id to the same type before comparing.
  const CCommand* command = CmdFindCommand(static_cast<int>(id));
  // The address is that of the row inside the table entry, not of a copy, so it stays valid for as
  // long as the program runs.
  return command != nullptr && command->row.body != nullptr ? &command->row : nullptr;
}

// Lists the ids for which CmdFindRow gives a row, in table order, by applying the same body test.
// Each call builds a new vector that belongs to the caller, so a caller that needs the list often
// may prefer to keep it.
std::vector<unsigned> CmdExecutorIds() {
  std::vector<unsigned> ids;
  for (const CCommand& command : kCommands) {
    // The body alone decides, not the handler or the flags. kCmdGroup is listed although it has a
    // handler, and kCmdArrange although another window sends it; kCmdAlign, with a handler and no
    // body, is left out. Changing this test without the one in CmdFindRow would make the list and
    // the lookup disagree.
    if (command.row.body != nullptr) ids.push_back(command.row.id);
  }
  return ids;
}
