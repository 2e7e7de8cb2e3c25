// The table of the main view's commands (see CCommandTable.h).
#include "app/CCommandTable.h"

#include <cstdint>

namespace {

constexpr uint8_t MU = kCmdM | kCmdU;
constexpr uint8_t U = kCmdU;
constexpr uint8_t Late = kCmdLate | kCmdM | kCmdU;
constexpr CmdAfter All = CmdAfter::kAll;
constexpr CmdAfter None = CmdAfter::kNone;
constexpr CmdAfter View = CmdAfter::kView;
constexpr CmdAfter Cond = CmdAfter::kCond;

// clang-format off
const CCommand kCommands[] = {
    // Imports (given a path: M, U, then the document reads the file).
    {{kCmdImportAny, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportDxf, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportLightWave, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportObj, Late, All, cmdrow::ImportRow}, cmdrule::Unlocked},
    {{kCmdImportQvk, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
    {{kCmdImportMorvex, Late, All, cmdrow::ImportRow}, cmdrule::NotManga},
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
    {{kCmdExportLock, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportMorvex2, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::ExportFile},
    {{kCmdExportMorvex34, kCmdLate | kCmdU, None, cmdrow::ExportRow}, cmdrule::WritableDocument},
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
    {{kCmdUndo, kCmdM, All, cmdrow::UndoRow}, cmdrule::Undo},
    {{kCmdRedo, kCmdM, All, cmdrow::UndoRow}, cmdrule::Redo},
    {{kCmdCut, Late, All, cmdrow::CutRow}, cmdrule::Cut},
    {{kCmdCopy, kCmdLate | kCmdU, All, cmdrow::CopyRow}, cmdrule::Copy},
    {{kCmdPaste, kCmdLate | kCmdU, All, cmdrow::PasteRow}, cmdrule::Paste},
    {{kCmdDuplicate, Late, All, cmdrow::DuplicateRow}, cmdrule::AnySelection},
    {{kCmdDelete, Late, All, cmdrow::DeleteRow}, cmdrule::Delete},
    {{kCmdCopyPose, 0, None, cmdrow::CopyPoseRow}, cmdrule::OnePose},
    {{kCmdCopyMorphTargets, 0, None, cmdrow::CopyMorphTargetsRow}, cmdrule::CopyMorphTargets},
    {{kCmdCopyImage, 0, None, cmdrow::CopyImageRow}, cmdrule::CopyImage},
    {{kCmdCopyTexture, 0, None, cmdrow::CopyTextureRow}, cmdrule::CopyTexture},
    {{kCmdPasteInPlace, kCmdU, All, cmdrow::PasteInPlaceRow}, cmdrule::PasteInPlace},
    {{kCmdSymmetricPaste, MU, All, cmdrow::SymmetricPasteRow}, cmdrule::SymmetricPaste},
    {{kCmdRepeatCopy, Late, All, cmdrow::RepeatCopyRow}, cmdrule::CopiesOfSelection},
    {{kCmdCircularArray, Late, All, cmdrow::CircularArrayRow}, cmdrule::CopiesOfSelection},
    {{kCmdSelectAll, 0, All, cmdrow::SelectAllRow}, cmdrule::Unchanged},
    {{kCmdDeselect, kCmdU, All, cmdrow::DeselectRow}, cmdrule::Unchanged},
    {{kCmdInvertSelection, 0, All, cmdrow::InvertRow}, cmdrule::Unchanged},
    {{kCmdSelectRidgeLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectFaceBorders, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectWireLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
    {{kCmdSelectSharpLines, 0, All, cmdrow::SelectLinesRow}, cmdrule::Unchanged},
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
    {{kCmdSelectRing, 0, All, cmdrow::RingOrLoopRow}, cmdrule::ElementsSelected},
    {{kCmdSelectLoop, 0, All, cmdrow::RingOrLoopRow}, cmdrule::ElementsSelected},
    {{kCmdGroup, MU, All, cmdrow::GroupRow}, cmdrule::Group},
    {{kCmdUngroup, MU, All, cmdrow::UngroupRow}, cmdrule::Ungroup},
    {{kCmdModeSwitch, Late, Cond, cmdrow::ModeSwitchRow}, cmdrule::ModeSwitch},
    {{kCmdPreferences, 0, Cond, cmdrow::PreferencesRow}, cmdrule::Unchanged},
    // Process.
    {{kCmdFillAll, MU, All, cmdrow::FillAllRow}, cmdrule::FillAll},
    {{kCmdFillSelection, MU, All, cmdrow::FillInSelectionRow}, cmdrule::FaceEdit},
    {{kCmdDeleteFaces, MU, All, cmdrow::DeleteFacesRow}, cmdrule::FaceEdit},
    {{kCmdSharpLines, MU, All, cmdrow::SharpLinesRow}, cmdrule::SharpLines},
    {{kCmdSmoothLines, MU, All, cmdrow::SmoothLinesRow}, cmdrule::SelectionOutsideBody},
    {{kCmdSharpRate10, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRate20, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRate50, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRate80, MU, All, cmdrow::SharpRateRow}, cmdrule::SharpRate},
    {{kCmdSharpRateAsk, Late, All, cmdrow::SharpRateAskRow}, cmdrule::SharpRate},
    {{kCmdSubdivide2, MU, All, cmdrow::SubdivideRow}, cmdrule::Subdivide},
    {{kCmdSubdivide3, MU, All, cmdrow::SubdivideRow}, cmdrule::Subdivide},
    {{kCmdSubdivide4, MU, All, cmdrow::SubdivideRow}, cmdrule::Subdivide},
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
    {{kCmdBevel, Late, All, cmdrow::BevelRow}, cmdrule::Bevel},
    {{kCmdExtend, MU, All, cmdrow::ExtendRow}, cmdrule::LineGrowth},
    {{kCmdExtrude, Late, All, cmdrow::ExtrudeRow}, cmdrule::LineGrowth},
    {{kCmdWeld, MU, All, cmdrow::WeldRow}, cmdrule::Weld},
    {{kCmdFlatten, MU, All, cmdrow::FlattenRow}, cmdrule::Flatten},
    {{kCmdSnapToCentrePlane, MU, All, cmdrow::CentrePlaneRow}, cmdrule::CentrePlane},
    {{kCmdUnsnapFromCentrePlane, MU, All, cmdrow::CentrePlaneRow}, cmdrule::CentrePlane},
    {{kCmdSeparateTextures, MU, All, cmdrow::SeparateTexturesRow}, cmdrule::SeparateTextures},
    {{kCmdBitmapClip, kCmdLate | kCmdM, All, CmdBitmapClipRow}, cmdrule::AnySelection},
    {{kCmdTexturePos, Late, All, CmdTexturePosRow}, cmdrule::Always},
    {{kCmdLineWidthScale, Late, All, cmdrow::LineWidthScaleRow}, cmdrule::AnySelection},
    {{kCmdZeroHiddenWidths, MU, All, cmdrow::ZeroHiddenWidthsRow}, cmdrule::Unchanged},
    {{kCmdOutlineAuto, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineNone, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineEven, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand1, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand2, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand3, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdOutlineHand4, U, All, cmdrow::MangaOutlineRow}, cmdrule::ObjectsSelected},
    {{kCmdAxisGuide, 0, All, cmdrow::AxisGuideRow}, cmdrule::AxisGuide},
    // Object.
    {{kCmdUnifyNormals, MU, All, cmdrow::FaceEyeRow}, cmdrule::Normals},
    {{kCmdFlipNormals, MU, All, cmdrow::FlipNormalsRow}, cmdrule::Normals},
    {{kCmdBooleanTrim, MU, All, cmdrow::BooleanRow}, cmdrule::BooleanTrim},
    {{kCmdBooleanUnion, MU, All, cmdrow::BooleanRow}, cmdrule::ObjectBuild},
    {{kCmdBooleanDifference, MU, All, cmdrow::BooleanRow}, cmdrule::ObjectBuild},
    {{kCmdBooleanIntersect, MU, All, cmdrow::BooleanRow}, cmdrule::ObjectBuild},
    {{kCmdJoinObjects, U, All, cmdrow::JoinRow}, cmdrule::JoinObjects},
    {{kCmdCentreAxis, MU, All, cmdrow::CentreAxisRow}, cmdrule::CentreAxis},
    {{kCmdResetBoxAngle, MU, All, cmdrow::ResetBoxAngleRow}, cmdrule::ResetBoxAngle},
    {{kCmdSurfaceOn, MU, All, cmdrow::SurfaceOnRow}, cmdrule::SurfaceOn},
    {{kCmdSurfaceOff, MU, All, cmdrow::SurfaceOnRow}, cmdrule::SurfaceOff},
    {{kCmdGridSnap, 0, None, cmdrow::GridSnapRow}, cmdrule::GridSnap},
    {{kCmdGridSettings, 0, All, cmdrow::GridSettingsRow}, cmdrule::Unchanged},
    {{kCmdShadowSettings, 0, All, CmdShadowSettingsRow}, cmdrule::ObjectsSelected},
    {{kCmdHelix, Late, All, cmdrow::CurveRow}, cmdrule::Curve},
    {{kCmdSineCurve, Late, All, cmdrow::CurveRow}, cmdrule::Curve},
    {{kCmdLathe, Late, All, cmdrow::LatheRow}, cmdrule::ObjectBuild},
    {{kCmdPipe, Late, All, cmdrow::PipeRow}, cmdrule::ObjectBuild},
    {{kCmdInfo, 0, None, cmdrow::InfoRow}, cmdrule::Always},
    // The vertex-connect tool-bar item.
    {{kCmdConnect, MU, All, cmdrow::ConnectRow}, cmdrule::Connect},
    // View.
    {{kCmdUndoView, 0, None, cmdrow::UndoViewRow}, cmdrule::UndoView},
    {{kCmdRedoView, 0, None, cmdrow::UndoViewRow}, cmdrule::RedoView},
    {{kCmdFitAll, 0, None, cmdrow::FitAllRow}, cmdrule::Unchanged},
    {{kCmdDefaultAngle, 0, All, cmdrow::DefaultAngleRow}, cmdrule::DefaultAngle},
    {{kCmdLookAlongHorizontal, 0, Cond, cmdrow::LookAlongRow}, cmdrule::ViewAngle},
    {{kCmdLookAlongVertical, 0, Cond, cmdrow::LookAlongRow}, cmdrule::ViewAngle},
    {{kCmdCentreOnSelection, 0, Cond, cmdrow::CentreOnSelectionRow}, cmdrule::CentreOnSelection},
    {{kCmdDisplayWire, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdDisplayPlainFaces, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdDisplayMeshFaces, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdDisplaySurfaceWire, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdDisplaySurface, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdDisplayFacets, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdDisplayManga, 0, View, cmdrow::DisplayModeRow}, cmdrule::DisplayMode},
    {{kCmdCelSettings, 0, View, cmdrow::CelSettingsRow}, cmdrule::CelSettings},
    {{kCmdDisplaySettings, 0, Cond, cmdrow::DisplaySheetRow}, cmdrule::Unchanged},
    {{kCmdShowSurface, 0, View, cmdrow::SurfaceShownRow}, cmdrule::ShowSurface},
    {{kCmdShowGrid, 0, View, cmdrow::GridShownRow}, cmdrule::ShowGrid},
    {{kCmdAllLinesThin, 0, View, cmdrow::AllLinesThinRow}, cmdrule::AllLinesThin},
    {{kCmdHideSelected, U, All, cmdrow::HideRow}, cmdrule::SelectionOutsideBody},
    {{kCmdHideUnselected, U, All, cmdrow::HideRow}, cmdrule::SelectionOutsideBody},
    {{kCmdHidePointsAndLines, U, All, cmdrow::HideRow}, cmdrule::SelectionOutsideBody},
    {{kCmdHideMirror, U, All, cmdrow::HideMirrorRow}, cmdrule::HideMirror},
    {{kCmdUnhideAll, MU, All, cmdrow::UnhideRow}, cmdrule::Unchanged},
    // Bone.
    {{kCmdMergeSkin, U, All, CmdMergeSkinRow}, cmdrule::Unchanged},
    {{kCmdDeleteSkinMesh, U, All, CmdSkinMeshEditRow}, cmdrule::Unchanged},
    {{kCmdPlaceBones, kCmdLate | kCmdU, All, CmdPlaceBonesRow}, cmdrule::PlaceBones},
    {{kCmdBindBones, U, All, CmdBindBonesRow}, cmdrule::BindBones},
    {{kCmdAdjustBones, U, All, CmdAdjustBonesRow}, cmdrule::BoundBoneGroups},
    {{kCmdRemoveBones, kCmdLate | kCmdU, All, CmdRemoveBonesRow}, cmdrule::RemoveBones},
    {{kCmdRestorePose, kCmdLate | kCmdU, All, CmdRestorePoseRow}, cmdrule::RestorePose},
    {{kCmdStorePose, kCmdLate | kCmdU, All, CmdStorePoseRow}, cmdrule::BoundBoneGroups},
    {{kCmdBoneRoot, U, All, CmdBoneRootRow}, cmdrule::BoneRoot},
    {{kCmdInfluenceSelection, U, All, CmdInfluenceRow}, cmdrule::Influence},
    {{kCmdInfluenceOutsideSelection, U, Cond, CmdInfluenceRow}, cmdrule::Influence},
    {{kCmdInfluenceEnvelope, U, All, CmdInfluenceRow}, cmdrule::Influence},
    {{kCmdFixAbsolute, U, All, CmdPositionFixRow}, cmdrule::PositionFix},
    {{kCmdFixRelative, U, All, CmdPositionFixRow}, cmdrule::PositionFix},
    {{kCmdUnfixPosition, U, All, CmdPositionFixRow}, cmdrule::PositionFix},
    {{kCmdFixBodyShape, U, All, CmdBodyShapeFixRow}, cmdrule::FixBodyShape},
    {{kCmdUnfixBodyShape, U, All, CmdBodyShapeFixRow}, cmdrule::UnfixBodyShape},
    {{kCmdSetToolCentre, 0, All, CmdToolCentreRow}, cmdrule::Unchanged},
    {{kCmdClearToolCentre, 0, All, CmdToolCentreRow}, cmdrule::Unchanged},
    {{kCmdSizeChangesInAnim, MU, None, cmdrow::SizeFixedRow}, cmdrule::SizeInAnim},
    {{kCmdSizeFixedInAnim, MU, None, cmdrow::SizeFixedRow}, cmdrule::SizeInAnim},
    // Precise transform (tool bar).
    {{kCmdPreciseTransform, Late, All, cmdrow::PreciseTransformRow}, cmdrule::PreciseTransform},
    // Internal ids.
    {{kCmdLengthUnit, U, All, cmdrow::LengthUnitRow}, cmdrule::Unchanged},
    {{kCmdNumericApply, Late, Cond, CmdNumericApplyRow}, cmdrule::Unchanged},
    {{kCmdLibraryDrop, 0, Cond, CmdLibraryDropRow}, cmdrule::Unchanged},
    {{kCmdArrange, MU, All, cmdrow::ArrangeRow}, cmdrule::Unchanged},
    // Commands the executor runs no row for: handlers of the view of its own
    // (CMorvexView::OnCommand) ...
    {{kCmdPasteKey, 0, None, nullptr}, cmdrule::Paste},
    {{kCmdToolOldScale, 0, None, nullptr}, cmdrule::ToolOldScale},
    {{kCmdToolOldExtrude, 0, None, nullptr}, cmdrule::ToolOldExtrude},
    {{kCmdAlign, 0, None, nullptr}, cmdrule::Align},
    {{kCmdNewWindow, 0, None, nullptr}, cmdrule::NewWindow},
    {{kCmdPlaneBottom, 0, None, nullptr}, cmdrule::ReferencePlane},
    {{kCmdPlaneRight, 0, None, nullptr}, cmdrule::ReferencePlane},
    {{kCmdPlaneLeft, 0, None, nullptr}, cmdrule::ReferencePlane},
    {{kCmdPlaneScreen, 0, None, nullptr}, cmdrule::ReferencePlane},
    {{kCmdBoneLengthKept, 0, None, nullptr}, cmdrule::BoneMode},
    {{kCmdBoneLengthChanges, 0, None, nullptr}, cmdrule::BoneMode},
    {{kCmdBoneSkinDeform, 0, None, nullptr}, cmdrule::BoneMode},
    {{kCmdExportViewBmp, 0, None, nullptr}, cmdrule::ExportFile},
    {{kCmdExportViewJpeg, 0, None, nullptr}, cmdrule::ExportFile},
    {{kCmdExportViewGif, 0, None, nullptr}, cmdrule::WritableDocument},
    {{kCmdSyncSymmetricMove, 0, None, nullptr}, cmdrule::SyncSymmetricMove},
    {{kCmdRevertToSaved, 0, None, nullptr}, cmdrule::RevertToSaved},
    {{kCmdViewSize, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdDocumentProperties, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdFileProperties, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdBatchFileProperties, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdFilePrint, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdFilePrintPreview, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdUnavailable, 0, None, nullptr}, cmdrule::Unchanged},
    {{kCmdIgnored, 0, None, nullptr}, cmdrule::Unchanged},
    // ... and commands of the application whose items the view decides.
    {{kCmdFileSave, kCmdApp, None, nullptr}, cmdrule::WritableDocument},
    {{kCmdFileSaveAs, kCmdApp, None, nullptr}, cmdrule::WritableDocument},
};
// clang-format on

}  // namespace

std::span<const CCommand> CmdCommandTable() { return kCommands; }

const CCommand* CmdFindCommand(int id) {
  for (const CCommand& command : kCommands) {
    if (static_cast<int>(command.row.id) == id) return &command;
  }
  return nullptr;
}

const CmdRow* CmdFindRow(unsigned id) {
  const CCommand* command = CmdFindCommand(static_cast<int>(id));
  return command != nullptr && command->row.body != nullptr ? &command->row : nullptr;
}

std::vector<unsigned> CmdExecutorIds() {
  std::vector<unsigned> ids;
  for (const CCommand& command : kCommands) {
    if (command.row.body != nullptr) ids.push_back(command.row.id);
  }
  return ids;
}
