// Command routing of the main view: which handler a menu, tool-bar or
// accelerator id reaches, the command-state rules that enable, check,
// mark and relabel the items, the wheel zoom, and the small view
// operations other windows call.
//
// The rules run for every item at every idle pass. What they ask of the
// scene is gathered once per pass: the answers are kept until the next
// event that is neither an idle nor an update event (only those can change
// the scene), or until a command runs.

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/eventfilter.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>

#include "app/CCmdUI.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CCommandTable.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CvWxStrings.h"
#include "core/CvMClipboard.h"
#include "core/CvMMorph.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CAlignDialog.h"
#include "ui/CvToolLists.h"
#include "view/CvQView.h"

// ---------------------------------------------------------------------------
// The clipboard cache and the pass counter

namespace {

bool gClipboardHasBitmap = false;
uint64_t gEventSerial = 1;

// Receives the clipboard's answers.
class ClipboardSink : public wxEvtHandler {
 public:
  ClipboardSink() { Bind(wxEVT_CLIPBOARD_CHANGED, &ClipboardSink::OnChanged, this); }

 private:
  void OnChanged(wxClipboardEvent& event) {
    gClipboardHasBitmap = event.SupportsFormat(wxDF_BITMAP);
    ++gEventSerial;
  }
};

ClipboardSink& Sink() {
  static ClipboardSink sink;
  return sink;
}

// Counts the events that may change what the rules read, and asks the
// clipboard again whenever the program comes back to the front (another
// program may have changed the clipboard meanwhile).
class EventCounter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_UPDATE_UI || type == wxEVT_IDLE) return Event_Skip;
    ++gEventSerial;
    if ((type == wxEVT_ACTIVATE_APP || type == wxEVT_ACTIVATE) && static_cast<wxActivateEvent&>(event).GetActive()) {
      CmdClipboard::Refresh();
    }
    return Event_Skip;
  }
};

void InstallEventCounter() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  static EventCounter counter;
  wxEvtHandler::AddFilter(&counter);
  CmdClipboard::Refresh();
}

}  // namespace

namespace CmdClipboard {
bool HasBitmap() { return gClipboardHasBitmap; }
void SetHasBitmap(bool has) {
  gClipboardHasBitmap = has;
  ++gEventSerial;
}
void Refresh() {
  if (wxTheClipboard != nullptr) wxTheClipboard->IsSupportedAsync(&Sink());
}
}  // namespace CmdClipboard

void CmdInvalidateState() { ++gEventSerial; }

// ---------------------------------------------------------------------------
// The conditions of the rules

// The answers the rules ask of one view, its document and its scene,
// computed on first use.
struct CmdState {
  CMorvexView* view = nullptr;
  CvMDocObj* scene = nullptr;
  uint64_t serial = 0;
  int8_t objects = -1, elements = -1, faces = -1, lines = -1, meshFaces = -1, bound = -1;

  bool Objects() {
    if (objects < 0) objects = scene->HasSelectedObject() ? 1 : 0;
    return objects != 0;
  }
  bool Elements() { return AnyMesh(elements, &CvMDocObj::CountMeshesWithSelection); }
  bool Faces() { return AnyMesh(faces, &CvMDocObj::CountMeshesWithFaceSel); }
  bool Lines() { return AnyMesh(lines, &CvMDocObj::CountMeshesWithLineSel); }
  // Whether the scene's count finds a mesh, asked once into answer.
  bool AnyMesh(int8_t& answer, void (CvMDocObj::*count)(int*, int*)) {
    if (answer < 0) {
      int first = 0, meshes = 0;
      (scene->*count)(&first, &meshes);
      answer = meshes > 0 ? 1 : 0;
    }
    return answer != 0;
  }
  // A selected object's mesh holds faces.
  bool SelectedMeshHasFaces() {
    if (meshFaces < 0) {
      meshFaces = 0;
      CvArray<CvMObject*> meshes(16);
      scene->CollectSelectedMeshes(meshes);
      for (CvMObject* m : meshes) {
        int v = 0, l = 0, f = 0, r = 0;
        static_cast<CvMMeshObj*>(m)->CountElements(&v, &l, &f, &r);
        if (f > 0) {
          meshFaces = 1;
          break;
        }
      }
    }
    return meshFaces != 0;
  }
  bool Manga() const { return scene->IsMangaMode(); }
  bool Body() const { return scene->IsBodyMode() > 0; }
  bool Locked() const { return view->GetDocument()->mLocked != 0; }
  bool Symmetric() const { return scene->IsSymmetric(); }
  bool FourView() const { return view->GetDocument()->mFourViews != 0; }
  bool Perspective() const { return view->GetViewType() == kCvViewTypePerspective; }
  // A mesh of the selected objects is a bone object.
  bool BoneObject() const { return scene->SelectedMeshesIncludeBones(0); }
  // Elements are selected inside a bone object or a group that holds bones.
  bool Bound() {
    if (bound < 0) bound = scene->SelectionTouchesBones(0) ? 1 : 0;
    return bound != 0;
  }
  // A mesh with selected elements is an unbound bone object.
  bool UnboundBone() const { return scene->SelectionTouchesBones(1); }
  bool Restricted(int editClass) const { return scene->IsEditRestrictedByAnimation(editClass); }
  bool Animated() const { return scene->IsSelectionAnimated(); }
  // The bone groups a bone command would work on (filter 1 bound, 2
  // unbound, 0 either).
  int Groups(int filter) const { return scene->CollectBoneGroups(filter, nullptr); }
  int SurfaceState() const { return scene->GetSelectedSurfaceState(); }
  int SizeFixed() const { return scene->GetSizeFixedInAnimation(); }
  int TrackCount() const { return scene->GetTrackCount(); }
  bool Free() { return !Bound() && !BoneObject(); }
  bool ObjectsOrElements() { return Objects() || Elements(); }
};

namespace {

CmdState& StateFor(CMorvexView* view) {
  static CmdState state;
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  if (state.view != view || state.scene != scene || state.serial != gEventSerial) {
    state = CmdState{};
    state.view = view;
    state.scene = scene;
    state.serial = gEventSerial;
  }
  return state;
}

bool PasteEnabled(CmdState& s) {
  CvMClipboard& clip = CvMClipboard::Get();
  return CmdClipboard::HasBitmap() || clip.GetObjectCount() > 0 || (clip.mPose != nullptr && s.Groups(1) > 0) ||
         (clip.mMorphs != nullptr && clip.mMorphs->Count() > 0);
}

wxString ModeSwitchText(bool manga) {
  wxString text = CvWxLoadString(manga ? 33748 : 33749);
  if (!text.Contains("\t")) text += wxString("\t") + CmdShortcut(kCmdModeSwitch);
  return text;
}

int BoneMod() { return gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mBoneMod : 0; }

}  // namespace

namespace cmdrule {

// The enable rules of the command table. A rule several commands share is
// named after what it asks, and its comment lists the commands.

void Undo(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->CanUndoRedo(false)); }

void Redo(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->CanUndoRedo(true)); }

void Cut(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.ObjectsOrElements() && !s.Locked() && !s.Body() && !s.Bound() && !s.Animated());
}

void Copy(CmdState& s, CCmdUI& ui) { ui.Enable((s.ObjectsOrElements() || s.Manga()) && !s.Locked()); }

// Paste, PasteKey.
void Paste(CmdState& s, CCmdUI& ui) { ui.Enable(PasteEnabled(s)); }

void SymmetricPaste(CmdState& s, CCmdUI& ui) { ui.Enable(CvMClipboard::Get().GetObjectCount() > 0 && s.Symmetric()); }

void PasteInPlace(CmdState& s, CCmdUI& ui) {
  ui.Enable(CvMClipboard::Get().GetObjectCount() > 0 && !s.Manga() && !s.Body() && !s.Locked());
}

// Duplicate, BitmapClip, LineWidthScale.
void AnySelection(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements()); }

void Delete(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Locked() && !s.Body() && !s.Bound()); }

void CopyImage(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Locked()); }

void CopyTexture(CmdState& s, CCmdUI& ui) { ui.Enable(CvMClipboard::Get().HasMaterialTexture() && !s.Locked()); }

// CircularArray, RepeatCopy.
void CopiesOfSelection(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body() && !s.Locked()); }

// SelectRing, SelectLoop.
void ElementsSelected(CmdState& s, CCmdUI& ui) { ui.Enable(s.Elements()); }

void Group(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body() && s.Free() && !s.Animated()); }

void Ungroup(CmdState& s, CCmdUI& ui) {
  ui.Enable(((s.Objects() && !s.BoneObject()) || s.Elements()) && !s.Body() && !s.Animated());
}

void ModeSwitch(CmdState& s, CCmdUI& ui) {
  ui.Enable(!s.Restricted(0));
  ui.SetText(ModeSwitchText(s.Manga()));
}

void FillAll(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Manga() && !s.Body() && s.Free()); }

// FillSelection, DeleteFaces.
void FaceEdit(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.ObjectsOrElements() && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0));
}

void SharpLines(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body()); }

// SharpRate80, SharpRate50, SharpRate20, SharpRate10, SharpRateAsk.
void SharpRate(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body() && s.TrackCount() <= 0); }

// Subdivide2, Subdivide3, Subdivide4, SubdivideAsk.
void Subdivide(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.ObjectsOrElements() && s.Free() && !s.Body() && !s.Restricted(0));
}

// SmoothWeak, SmoothMedium, SmoothStrong.
void SmoothSurface(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body() && !s.Restricted(1)); }

// Reduce10, Reduce20, Reduce50, Reduce70, ReduceAsk.
void Reduce(CmdState& s, CCmdUI& ui) {
  ui.Enable((s.Objects() || s.Lines()) && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0));
}

void Bevel(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && s.Free() && !s.Manga() && !s.Restricted(0)); }

// Extend, Extrude.
void LineGrowth(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.Lines() && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0));
}

void ToolOldScale(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Objects() && !s.Body() && s.Free() && !s.Restricted(1)); }

void ToolOldExtrude(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Objects() && !s.Body() && s.Free()); }

void Weld(CmdState& s, CCmdUI& ui) { ui.Enable(s.Elements() && s.Free() && !s.Manga() && !s.Restricted(0)); }

void Connect(CmdState& s, CCmdUI& ui) { ui.Enable(s.Elements() && s.Free() && !s.Restricted(0)); }

void Flatten(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.ObjectsOrElements() && !s.Manga() && s.Free() && !s.Body() && !s.Restricted(1));
}

// SnapToCentrePlane, UnsnapFromCentrePlane.
void CentrePlane(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.Symmetric() && s.ObjectsOrElements() && s.Free() && !s.Body());
}

void SeparateTextures(CmdState& s, CCmdUI& ui) { ui.Enable(s.Elements() && !s.Animated()); }

// FlipNormals, UnifyNormals.
void Normals(CmdState& s, CCmdUI& ui) { ui.Enable((s.Objects() || s.Faces()) && !s.Manga() && !s.Body()); }

void BooleanTrim(CmdState& s, CCmdUI& ui) { ui.Enable(s.Objects() && !s.Manga() && s.Free() && !s.Restricted(0)); }

// BooleanUnion, BooleanDifference, BooleanIntersect, Lathe, Pipe.
void ObjectBuild(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.Objects() && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0));
}

void PreciseTransform(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body()); }

void CentreAxis(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.ObjectsOrElements() && !s.Body() && s.Free() && !s.Restricted(2));
}

void Align(CmdState& s, CCmdUI& ui) {
  ui.Enable((s.Objects() && !s.Restricted(2)) || (s.Elements() && !s.Restricted(1)));
}

void ResetBoxAngle(CmdState& s, CCmdUI& ui) { ui.Enable(s.Objects() && s.Free() && !s.Restricted(0)); }

void JoinObjects(CmdState& s, CCmdUI& ui) { ui.Enable(s.Objects() && !s.BoneObject() && !s.Restricted(0)); }

void SurfaceOn(CmdState& s, CCmdUI& ui) {
  const int state = s.SurfaceState();
  ui.Enable((state == 1 || state == 3) && !s.Manga() && !s.Body());
}

void SurfaceOff(CmdState& s, CCmdUI& ui) {
  const int state = s.SurfaceState();
  ui.Enable((state == 2 || state == 3) && !s.Manga());
}

// BakeSurface2, BakeSurface4, BakeSurface8.
void BakeSurface(CmdState& s, CCmdUI& ui) {
  const int state = s.SurfaceState();
  ui.Enable((state == 2 || state == 3) && !s.Manga() && !s.Body() && s.Free());
}

// SizeChangesInAnim, SizeFixedInAnim.
void SizeInAnim(CmdState& s, CCmdUI& ui) {
  const int id = ui.GetId();
  const int fixed = s.SizeFixed();
  ui.Enable(fixed != 0);
  ui.SetCheck(id == kCmdSizeChangesInAnim ? (fixed & 2) != 0 : (fixed & 1) != 0);
}

void GridSnap(CmdState&, CCmdUI& ui) {
  ui.SetCheck(gAppState.mMainFrame != nullptr && gAppState.mMainFrame->GetOption() != 0 ? 1 : 0);
}

// Helix, SineCurve.
void Curve(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Manga() && !s.Body() && !s.Restricted(0)); }

// Info, TexturePos.
void Always(CmdState&, CCmdUI& ui) { ui.Enable(true); }

void DefaultAngle(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Body() && !s.Manga()); }

// ImportViewAngle, LookAlongHorizontal, LookAlongVertical.
void ViewAngle(CmdState& s, CCmdUI& ui) { ui.Enable(!s.FourView() || s.Perspective()); }

// DisplayWire, DisplayPlainFaces, DisplayMeshFaces, DisplaySurfaceWire, DisplaySurface, DisplayFacets, DisplayManga.
void DisplayMode(CmdState& s, CCmdUI& ui) {
  ui.Enable(!s.Manga() && !s.Body());
  ui.SetRadio(s.view->GetQView()->GetDisplayMode() == CmdViewDisplayMode(ui.GetId()));
}

void ShowSurface(CmdState& s, CCmdUI& ui) {
  ui.Enable(!s.Manga() && !s.Body());
  ui.SetCheck(s.view->GetQView()->IsSurfaceShown() ? 1 : 0);
}

void ShowGrid(CmdState& s, CCmdUI& ui) { ui.SetCheck(s.view->GetQView()->IsGridVisible() ? 1 : 0); }

// SmoothLines, HideSelected, HidePointsAndLines, HideUnselected.
void SelectionOutsideBody(CmdState& s, CCmdUI& ui) { ui.Enable(s.ObjectsOrElements() && !s.Body()); }

void CentreOnSelection(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.FourView() && !s.Perspective() ? false : s.ObjectsOrElements() && !s.Body());
}

void HideMirror(CmdState& s, CCmdUI& ui) { ui.Enable(s.Symmetric() && s.scene->IsMirrorShown()); }

void NewWindow(CmdState& s, CCmdUI& ui) { ui.Enable(!s.FourView() && !s.Body() && !s.Manga()); }

// PlaneBottom, PlaneRight, PlaneLeft, PlaneScreen.
void ReferencePlane(CmdState& s, CCmdUI& ui) {
  const int id = ui.GetId();
  ui.Enable(!s.Manga() && (!s.FourView() || s.Perspective()));
  ui.SetCheck(s.view->mReferencePlane == id - kCmdPlaneBottom + 1 ? 1 : 0);
}

void UndoView(CmdState& s, CCmdUI& ui) { ui.Enable(s.view->GetQView()->CanUndoView()); }

void RedoView(CmdState& s, CCmdUI& ui) { ui.Enable(s.view->GetQView()->CanRedoView()); }

void PlaceBones(CmdState& s, CCmdUI& ui) { ui.Enable(s.Objects() && !s.BoneObject() && !s.Body() && !s.Restricted(0)); }

void BindBones(CmdState& s, CCmdUI& ui) { ui.Enable(s.Groups(2) > 0 && !s.Body() && !s.Restricted(0)); }

void RemoveBones(CmdState& s, CCmdUI& ui) { ui.Enable(s.Groups(0) > 0 && !s.Body() && !s.Restricted(0)); }

// AdjustBones, StorePose.
void BoundBoneGroups(CmdState& s, CCmdUI& ui) { ui.Enable(s.Groups(1) > 0 && !s.Body() && !s.Restricted(0)); }

void RestorePose(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->HasBoundBoneInSelection(0)); }

void BoneRoot(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->CanSetBoneRoot() && !s.Body() && !s.Restricted(0)); }

// FixAbsolute, FixRelative, UnfixPosition.
void PositionFix(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->HasBoundBoneInSelection(1)); }

void FixBodyShape(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->IsBodyShapeFixed(false)); }

void UnfixBodyShape(CmdState& s, CCmdUI& ui) { ui.Enable(s.scene->IsBodyShapeFixed(true)); }

// InfluenceSelection, InfluenceEnvelope, InfluenceOutsideSelection.
void Influence(CmdState& s, CCmdUI& ui) { ui.Enable(s.UnboundBone() && !s.Body() && !s.Restricted(0)); }

// BoneLengthKept, BoneLengthChanges, BoneSkinDeform.
void BoneMode(CmdState&, CCmdUI& ui) {
  const int id = ui.GetId();
  ui.SetRadio(BoneMod() == id - kCmdBoneLengthKept + 1);
}

// ExportPose, CopyPose, ExportPoseAndShape, ExportUpperPose, ExportLowerPose.
void OnePose(CmdState& s, CCmdUI& ui) { ui.Enable(s.Groups(1) == 1 && !s.Body() && !s.Locked()); }

void ExportAnimation(CmdState& s, CCmdUI& ui) { ui.Enable(s.Objects() && !s.Locked() && !s.Body()); }

// ImportAny, ImportDxf, ImportLightWave, ImportQvk, ImportMorvex.
void NotManga(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Manga()); }

void ImportBonePose(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Body()); }

// ImportObj, ExportViewAngle.
void Unlocked(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Locked()); }

// ExportDxf, ExportMorvex2, ExportLwo, ExportVrml1, ExportVrml2, ExportQvk, Export3ds, ExportPovRay, ExportQvxLume,
// ExportQLume, ExportDirectX, ExportObj, ExportLock, ExportJLume, ExportBac, ExportHomeScene, ExportLwo2,
// ExportViewBmp, ExportViewJpeg.
void ExportFile(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Manga() && !s.Locked()); }

// ExportMorvex34, ExportViewGif, FileSave, FileSaveAs.
void WritableDocument(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Locked() && !s.Body()); }

void ExportUvLayout(CmdState& s, CCmdUI& ui) { ui.Enable(!s.Locked() && (s.SelectedMeshHasFaces() || s.Faces())); }

void ExportTextureImage(CmdState&, CCmdUI& ui) { ui.Enable(CvMClipboard::Get().HasMaterialTexture()); }

void CopyMorphTargets(CmdState&, CCmdUI& ui) { ui.Enable(CvMorphListCountSelectedTargets() > 0); }

void CelSettings(CmdState& s, CCmdUI& ui) { ui.Enable(s.view->GetQView()->GetDisplayMode() == 6); }

// OutlineAuto, OutlineEven, OutlineHand1, OutlineHand2, OutlineHand3, OutlineHand4, OutlineNone, ImportAnimReplace,
// ImportAnimAdd, ShadowSettings.
void ObjectsSelected(CmdState& s, CCmdUI& ui) { ui.Enable(s.Objects()); }

void AllLinesThin(CmdState& s, CCmdUI& ui) { ui.SetCheck(s.view->GetQView()->GetAllLinesThin() != 0 ? 1 : 0); }

void SyncSymmetricMove(CmdState&, CCmdUI& ui) { ui.SetCheck(gSyncSymmetricMove == 1 ? 1 : 0); }

void AxisGuide(CmdState&, CCmdUI& ui) { ui.SetCheck(CvMClipboard::Get().mShowAxisGizmo != 0 ? 1 : 0); }

void RevertToSaved(CmdState& s, CCmdUI& ui) {
  ui.Enable(s.view->GetDocument()->IsModified() && !s.view->GetDocument()->GetPathName().empty() && !s.Manga());
}

// Items whose state the view leaves as the toolkit has it.
void Unchanged(CmdState&, CCmdUI&) {}

}  // namespace cmdrule

bool CMorvexView::OnUpdateCommand(CCmdUI& ui) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr) return false;
  InstallEventCounter();
  CmdState& s = StateFor(this);
  const CCommand* command = CmdFindCommand(ui.GetId());
  if (command == nullptr) return false;
  command->rule(s, ui);
  return true;
}

// ---------------------------------------------------------------------------
// Routing

bool CmdIsImportOrExport(int id) {
  const CmdRow* row = CmdFindRow(static_cast<unsigned>(id));
  return row != nullptr && (row->body == cmdrow::ImportRow || row->body == cmdrow::ExportRow);
}

namespace {

// "Elements of a mesh that bones deform cannot be deleted."
constexpr int kStringBoundDelete = 62190;

void SetReferencePlane(CMorvexView* view, int id);

}  // namespace

bool CmdIsViewCommand(int id) {
  const CCommand* command = CmdFindCommand(id);
  return command != nullptr && (command->row.flags & kCmdApp) == 0;
}

bool CMorvexView::OnCommand(int id) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr) return false;
  CmdInvalidateState();
  const CCommand* command = CmdFindCommand(id);
  // The application's commands are not the view's, and those other windows
  // send go straight to the executor, never through a menu event.
  if (command == nullptr || (command->row.flags & (kCmdApp | kCmdSentByWindow)) != 0) return false;
  if (command->handler != nullptr) {
    command->handler(*this, id);
    return true;
  }
  if (CmdIsImportOrExport(id)) return OnFileCommand(id);
  if (command->row.body == nullptr) return false;
  ExecuteCommand(static_cast<unsigned>(id));
  return true;
}

namespace cmdview {

// The handlers of the view's own, which the command table names.

void FilePrint(CMorvexView& view, int) { view.OnFilePrint(); }

void FilePrintPreview(CMorvexView& view, int) { view.OnFilePrintPreview(); }

void PasteKey(CMorvexView& view, int) { view.ExecuteCommand(kCmdPaste); }

void Delete(CMorvexView& view, int) {
  // The Del key reaches here whatever the menu shows: the handler keeps
  // the item's rule itself.
  CmdState& s = StateFor(&view);
  if (s.Animated()) {
    CvDialog::StringBox(217);
    return;
  }
  if (s.Bound()) {
    CvDialog::StringBox(kStringBoundDelete, kCvIconWarning);
    return;
  }
  if ((!s.Objects() && !s.Elements()) || s.Locked() || s.Body()) {
    CvBeep();
    return;
  }
  view.ExecuteCommand(kCmdDelete);
}

void Group(CMorvexView& view, int) {
  view.GetDocument()->SetModifiedFlag(true);
  view.ExecuteCommand(kCmdGroup);
}

// The view remembers the place of the mode chosen, then the row shows it.
void DisplayMode(CMorvexView& view, int id) {
  view.mDisplayModeIndex = CmdDisplayModeIndex(id);
  view.ExecuteCommand(static_cast<unsigned>(id));
}

void ReferencePlane(CMorvexView& view, int id) { SetReferencePlane(&view, id); }

void BoneMode(CMorvexView&, int id) {
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mBoneMod = id - kCmdBoneLengthKept + 1;
}

void SyncSymmetricMove(CMorvexView&, int) { gSyncSymmetricMove = 1 - gSyncSymmetricMove; }

// The old tool ids: only the bracket runs, which ends a running tool.
void EndTool(CMorvexView& view, int id) { view.ExecuteCommand(static_cast<unsigned>(id)); }

void Unavailable(CMorvexView&, int) { CvDialog::ErrorBox(15); }

void Ignored(CMorvexView&, int) {}

void Align(CMorvexView& view, int) { view.OnAlign(); }

void RevertToSaved(CMorvexView& view, int) { view.OnRevertToSaved(); }

void ViewSize(CMorvexView& view, int) { view.OnViewSize(); }

void NewWindow(CMorvexView& view, int) { view.OnWindowNew(); }

void ExportViewBmp(CMorvexView& view, int) { view.ExportViewImage(nullptr, false, false); }

void ExportViewGif(CMorvexView& view, int) { view.ExportViewImage(nullptr, true, false); }

void ExportViewJpeg(CMorvexView& view, int) { view.OnExportJpeg(); }

void DocumentProperties(CMorvexView& view, int) { view.OnEditDocumentProperties(); }

void FileProperties(CMorvexView& view, int) { view.OnFileProperties(); }

void BatchFileProperties(CMorvexView& view, int) { view.OnBatchFileProperties(); }

}  // namespace cmdview

// ---------------------------------------------------------------------------
// View operations of the command side

namespace {

// The reference plane of a context-menu command: kCmdPlaneBottom bottom (XZ), kCmdPlaneRight
// right (XY), kCmdPlaneLeft left (YZ), anything else parallel to the screen.
void SetReferencePlane(CMorvexView* view, int id) {
  CvQView* q = view->GetQView();
  switch (id) {
    case kCmdPlaneBottom:
      view->mReferencePlane = 1;
      q->SetReferenceAxis(2);
      q->SetReferenceMode(kCvRefAxisPlane);
      break;
    case kCmdPlaneRight:
      view->mReferencePlane = 2;
      q->SetReferenceAxis(3);
      q->SetReferenceMode(kCvRefAxisPlane);
      break;
    case kCmdPlaneLeft:
      view->mReferencePlane = 3;
      q->SetReferenceAxis(1);
      q->SetReferenceMode(kCvRefAxisPlane);
      break;
    default:
      view->mReferencePlane = 4;
      q->SetReferenceMode(kCvRefScreenPlane);
      break;
  }
  view->Render();
}

}  // namespace

void CMorvexView::SetReferencePlaneCommand(int id) {
  if (id < 1) return;
  SetReferencePlane(this, id);
  if (wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr) top->Refresh(false);
}

void CMorvexView::EnsureProjection(int kind, bool render) {
  if (mQView->GetProjectionKind() != kind) mQView->SetProjectionKind(kind, true);
  if (render) Render();
}

void CMorvexView::MakeActiveView(CMorvexView* view) { gAppState.mActiveView = view; }

void CMorvexView::MarkNonAnimView(int flag) {
  if (mQView != nullptr) mNonAnimView = flag;
}

void CMorvexView::OnMouseWheelZoom(short delta) {
  // Nothing while a mouse button drives the view.
  if (const CvQTrackDriver* d = GetToolDriver();
      d != nullptr && (d->mLeftDown || d->mRightDown || d->mMiddleDown || d->mRightTool)) {
    return;
  }
  const double k = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->GetDistMin() : 20.0;
  double s = mQView->GetScale();
  if (s > 0.5) {
    if (s < 0.61) {
      s = delta < 0 ? s - 0.1 : s + 0.005 * k;
    } else {
      s = delta < 0 ? s - 0.005 * k : s + 0.005 * k;
    }
  } else {
    s = delta < 0 ? s - 0.05 : s + 0.05;
  }
  s = std::clamp(s, 0.001, 0.5 + 0.05 * k);
  mQView->SetScale(s);
  if (mDocument->SyncPlaneViews(this)) {
    mDocument->RedrawOtherFourViews(this);
  } else {
    Render();
  }
}

void CMorvexView::OnAlign() {
  CAlignDialog dialog(nullptr);
  dialog.ShowModal();
}
