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
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMMeshObj.h"
#include "core/CvPrefs.h"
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

namespace {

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
};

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
  if (!text.Contains("\t")) text += "\tAlt+/";
  return text;
}

int BoneMod() { return gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mBoneMod : 0; }

}  // namespace

bool CMorvexView::OnUpdateCommand(CCmdUI& ui) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr) return false;
  InstallEventCounter();
  CmdState& s = StateFor(this);
  const int id = ui.GetId();
  auto OE = [&] { return s.Objects() || s.Elements(); };
  switch (id) {
    case 57643: ui.Enable(s.scene->CanUndoRedo(false)); break;
    case 57644: ui.Enable(s.scene->CanUndoRedo(true)); break;
    case 57635: ui.Enable(OE() && !s.Locked() && !s.Body() && !s.Bound() && !s.Animated()); break;
    case 57634: ui.Enable((OE() || s.Manga()) && !s.Locked()); break;
    case 57637:
    case 33099: ui.Enable(PasteEnabled(s)); break;
    case 32783: ui.Enable(CvMClipboard::Get().GetObjectCount() > 0 && s.Symmetric()); break;
    case 33113:
      ui.Enable(CvMClipboard::Get().GetObjectCount() > 0 && !s.Manga() && !s.Body() && !s.Locked());
      break;
    case 32784:
    case 33142:
    case 33297: ui.Enable(OE()); break;
    case 32785: ui.Enable(OE() && !s.Locked() && !s.Body() && !s.Bound()); break;
    case 33111: ui.Enable(!s.Locked()); break;
    case 33112: ui.Enable(CvMClipboard::Get().HasMaterialTexture() && !s.Locked()); break;
    case 33114:
    case 422: ui.Enable(OE() && !s.Body() && !s.Locked()); break;
    case 32968:
    case 32984: ui.Enable(s.Elements()); break;
    case 32796: ui.Enable(OE() && !s.Body() && s.Free() && !s.Animated()); break;
    case 32797:
      ui.Enable(((s.Objects() && !s.BoneObject()) || s.Elements()) && !s.Body() && !s.Animated());
      break;
    case 32798:
      ui.Enable(!s.Restricted(0));
      ui.SetText(ModeSwitchText(s.Manga()));
      break;
    case 32800: ui.Enable(!s.Manga() && !s.Body() && s.Free()); break;
    case 32801:
    case 32802: ui.Enable(OE() && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0)); break;
    case 32804: ui.Enable(OE() && !s.Body()); break;
    case 32937:
    case 32940:
    case 32943:
    case 32944:
    case 32959: ui.Enable(OE() && !s.Body() && s.TrackCount() <= 0); break;
    case 32807:
    case 32808:
    case 32809:
    case 32810: ui.Enable(OE() && s.Free() && !s.Body() && !s.Restricted(0)); break;
    case 32811:
    case 32812:
    case 32813: ui.Enable(OE() && !s.Body() && !s.Restricted(1)); break;
    case 32815:
    case 32816:
    case 32817:
    case 32818:
    case 32819:
      ui.Enable((s.Objects() || s.Lines()) && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0));
      break;
    case 32981: ui.Enable(OE() && s.Free() && !s.Manga() && !s.Restricted(0)); break;
    case 32820:
    case 32821: ui.Enable(s.Lines() && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0)); break;
    case 32822: ui.Enable(!s.Objects() && !s.Body() && s.Free() && !s.Restricted(1)); break;
    case 32823: ui.Enable(!s.Objects() && !s.Body() && s.Free()); break;
    case 32982: ui.Enable(s.Elements() && s.Free() && !s.Manga() && !s.Restricted(0)); break;
    case 785: ui.Enable(s.Elements() && s.Free() && !s.Restricted(0)); break;
    case 32814: ui.Enable(OE() && !s.Manga() && s.Free() && !s.Body() && !s.Restricted(1)); break;
    case 32964:
    case 33289: ui.Enable(s.Symmetric() && OE() && s.Free() && !s.Body()); break;
    case 427: ui.Enable(s.Elements() && !s.Animated()); break;
    case 32824:
    case 423: ui.Enable((s.Objects() || s.Faces()) && !s.Manga() && !s.Body()); break;
    case 32825: ui.Enable(s.Objects() && !s.Manga() && s.Free() && !s.Restricted(0)); break;
    case 32826:
    case 32827:
    case 32828:
    case 32832:
    case 32952: ui.Enable(s.Objects() && !s.Manga() && !s.Body() && s.Free() && !s.Restricted(0)); break;
    case 32829: ui.Enable(OE() && !s.Body()); break;
    case 32830: ui.Enable(OE() && !s.Body() && s.Free() && !s.Restricted(2)); break;
    case 32831: ui.Enable((s.Objects() && !s.Restricted(2)) || (s.Elements() && !s.Restricted(1))); break;
    case 32985: ui.Enable(s.Objects() && s.Free() && !s.Restricted(0)); break;
    case 33325: ui.Enable(s.Objects() && !s.BoneObject() && !s.Restricted(0)); break;
    case 32930: {
      const int state = s.SurfaceState();
      ui.Enable((state == 1 || state == 3) && !s.Manga() && !s.Body());
      break;
    }
    case 32931: {
      const int state = s.SurfaceState();
      ui.Enable((state == 2 || state == 3) && !s.Manga());
      break;
    }
    case 32946:
    case 32947:
    case 32948: {
      const int state = s.SurfaceState();
      ui.Enable((state == 2 || state == 3) && !s.Manga() && !s.Body() && s.Free());
      break;
    }
    case 33379:
    case 33378: {
      const int fixed = s.SizeFixed();
      ui.Enable(fixed != 0);
      ui.SetCheck(id == 33379 ? (fixed & 2) != 0 : (fixed & 1) != 0);
      break;
    }
    case 32833: ui.SetCheck(gGlobals.mMainFrame != nullptr && gGlobals.mMainFrame->GetOption() != 0 ? 1 : 0); break;
    case 32949:
    case 32950: ui.Enable(!s.Manga() && !s.Body() && !s.Restricted(0)); break;
    case 32835:
    case 33143: ui.Enable(true); break;
    case 32839: ui.Enable(!s.Body() && !s.Manga()); break;
    case 33105:
    case 33115:
    case 33116: ui.Enable(!s.FourView() || s.Perspective()); break;
    case 32840:
    case 32841:
    case 32842:
    case 32843:
    case 32844:
    case 32845:
    case 32965: {
      static constexpr int kModes[] = {0, 1, 4, 2, 3, 5};
      const int mode = id == 32965 ? 6 : kModes[id - 32840];
      ui.Enable(!s.Manga() && !s.Body());
      ui.SetRadio(mQView->GetDisplayMode() == mode);
      break;
    }
    case 32932:
      ui.Enable(!s.Manga() && !s.Body());
      ui.SetCheck(mQView->IsSurfaceShown() ? 1 : 0);
      break;
    case 32846: ui.SetCheck(mQView->IsGridVisible() ? 1 : 0); break;
    case 32805:
    case 32849:
    case 32953:
    case 33358: ui.Enable(OE() && !s.Body()); break;
    case 33369: ui.Enable(s.FourView() && !s.Perspective() ? false : OE() && !s.Body()); break;
    case 32850: ui.Enable(s.Symmetric() && s.scene->IsMirrorShown()); break;
    case 57648: ui.Enable(!s.FourView() && !s.Body() && !s.Manga()); break;
    case 32898:
    case 32899:
    case 32900:
    case 32901:
      ui.Enable(!s.Manga() && (!s.FourView() || s.Perspective()));
      ui.SetCheck(mReferencePlane == id - 32897 ? 1 : 0);
      break;
    case 32836: ui.Enable(mQView->CanUndoView()); break;
    case 32837: ui.Enable(mQView->CanRedoView()); break;
    case 32970: ui.Enable(s.Objects() && !s.BoneObject() && !s.Body() && !s.Restricted(0)); break;
    case 32971: ui.Enable(s.Groups(2) > 0 && !s.Body() && !s.Restricted(0)); break;
    case 32973: ui.Enable(s.Groups(0) > 0 && !s.Body() && !s.Restricted(0)); break;
    case 32972:
    case 33088: ui.Enable(s.Groups(1) > 0 && !s.Body() && !s.Restricted(0)); break;
    case 32974: ui.Enable(s.scene->HasBoundBoneInSelection(0)); break;
    case 32975: ui.Enable(s.scene->CanSetBoneRoot() && !s.Body() && !s.Restricted(0)); break;
    case 33215:
    case 33216:
    case 33217: ui.Enable(s.scene->HasBoundBoneInSelection(1)); break;
    case 33221: ui.Enable(s.scene->IsBodyShapeFixed(false)); break;
    case 33222: ui.Enable(s.scene->IsBodyShapeFixed(true)); break;
    case 32976:
    case 32977:
    case 33119: ui.Enable(s.UnboundBone() && !s.Body() && !s.Restricted(0)); break;
    case 32998:
    case 32999:
    case 33000: ui.SetRadio(BoneMod() == id - 32997); break;
    case 33106:
    case 33110:
    case 33258:
    case 33263:
    case 33265: ui.Enable(s.Groups(1) == 1 && !s.Body() && !s.Locked()); break;
    case 33232: ui.Enable(s.Objects() && !s.Locked() && !s.Body()); break;
    case 32771:
    case 32772:
    case 32774:
    case 32775:
    case 33256: ui.Enable(!s.Manga()); break;
    case 33104: ui.Enable(!s.Body()); break;
    case 32773:
    case 33107: ui.Enable(!s.Locked()); break;
    case 32776:
    case 32777:
    case 32778:
    case 32779:
    case 32780:
    case 32781:
    case 32916:
    case 32918:
    case 32919:
    case 32920:
    case 32923:
    case 32954:
    case 32955:
    case 33012:
    case 33109:
    case 418:
    case 62065:
    case 32782:
    case 32967: ui.Enable(!s.Manga() && !s.Locked()); break;
    case 33249:
    case 33313:
    case 57603:
    case 57604: ui.Enable(!s.Locked() && !s.Body()); break;
    case 32956: ui.Enable(!s.Locked() && (s.SelectedMeshHasFaces() || s.Faces())); break;
    case 33108: ui.Enable(CvMClipboard::Get().HasMaterialTexture()); break;
    case 33244:
    case 33245: break;
    case 33149: ui.Enable(CvMorphListCountSelectedTargets() > 0); break;
    case 33153: ui.Enable(mQView->GetDisplayMode() == 6); break;
    case 33161:
    case 33163:
    case 33168:
    case 33169:
    case 33170:
    case 33171:
    case 33174:
    case 33234:
    case 33311:
    case 33323: ui.Enable(s.Objects()); break;
    case 33207: ui.SetCheck(mQView->GetAllLinesThin() != 0 ? 1 : 0); break;
    case 33229: ui.SetCheck(gSyncSymmetricMove == 1 ? 1 : 0); break;
    case 33361: ui.SetCheck(CvMClipboard::Get().mShowAxisGizmo != 0 ? 1 : 0); break;
    case 32979:
      ui.Enable(mDocument->IsModified() && !mDocument->GetPathName().empty() && !s.Manga());
      break;
    case 32786:
    case 32787:
    case 32788:
    case 32789:
    case 32790:
    case 32791:
    case 32792:
    case 32793:
    case 32794:
    case 32795:
    case 32799:
    case 32834:
    case 32851:
    case 32928:
    case 32934:
    case 32935:
    case 33138: break;
    default: return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Routing

bool CmdIsImportOrExport(int id) {
  static constexpr int kIds[] = {32771, 32772, 32774, 32773, 32775, 33256, 33104, 33105, 33234, 33311, 32776, 32778,
                                 62065, 32779, 32780, 32781, 32916, 32923, 32954, 418,   33109, 32955, 32777, 33249,
                                 33106, 33263, 33265, 33258, 33107, 33232, 32919, 32920, 33012, 32918, 32956, 33108};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

namespace {

// "Elements of a mesh that bones deform cannot be deleted."
constexpr int kStringBoundDelete = 62190;

bool IsInternal(int id) { return id == 1615 || id == 1711 || id == 5001 || id == 10716; }

void SetReferencePlane(CMorvexView* view, int id);

}  // namespace

bool CmdIsViewCommand(int id) {
  static constexpr int kHandlers[] = {33099, 32914, 32831, 32979, 33138, 57648, 32782, 33313, 32967, 33251, 33253,
                                      33381, 32998, 32999, 33000, 33229, 32898, 32899, 32900, 32901, 57607, 57609};
  return CmdFindRow(static_cast<unsigned>(id)) != nullptr || CmdIsImportOrExport(id) ||
         std::find(std::begin(kHandlers), std::end(kHandlers), id) != std::end(kHandlers);
}

bool CMorvexView::OnCommand(int id) {
  if (mDocument == nullptr || mDocument->GetDocObj() == nullptr) return false;
  CmdInvalidateState();
  switch (id) {
    case 57607:
      OnFilePrint();
      return true;
    case 57609:
      OnFilePrintPreview();
      return true;
    case 33099:
      ExecuteCommand(57637);
      return true;
    case 32785: {
      // The Del key reaches here whatever the menu shows: the handler
      // keeps the item's rule itself.
      CmdState& s = StateFor(this);
      if (s.Animated()) {
        CvDialog::StringBox(217);
        return true;
      }
      if (s.Bound()) {
        CvDialog::StringBox(kStringBoundDelete, kCvIconWarning);
        return true;
      }
      if ((!s.Objects() && !s.Elements()) || s.Locked() || s.Body()) {
        CvBeep();
        return true;
      }
      ExecuteCommand(32785);
      return true;
    }
    case 32796:
      mDocument->SetModifiedFlag(true);
      ExecuteCommand(32796);
      return true;
    case 32840:
    case 32841:
    case 32842:
    case 32843:
    case 32844:
    case 32845:
      mDisplayModeIndex = id - 32839;
      ExecuteCommand(id);
      return true;
    case 32965:
      mDisplayModeIndex = 7;
      ExecuteCommand(id);
      return true;
    case 32822:
    case 32823:
      // Only the bracket runs: it ends a running tool.
      ExecuteCommand(id);
      return true;
    case 32898:
    case 32899:
    case 32900:
    case 32901:
      SetReferencePlane(this, id);
      return true;
    case 32998:
    case 32999:
    case 33000:
      if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mBoneMod = id - 32997;
      return true;
    case 33229:
      gSyncSymmetricMove = 1 - gSyncSymmetricMove;
      return true;
    case 32914:
      CvDialog::ErrorBox(15);
      return true;
    case 33155:
      return true;
    case 32831:
      OnAlign();
      return true;
    case 32979:
      OnRevertToSaved();
      return true;
    case 33138:
      OnViewSize();
      return true;
    case 57648:
      OnWindowNew();
      return true;
    case 32782:
      ExportViewImage(nullptr, false, false);
      return true;
    case 33313:
      ExportViewImage(nullptr, true, false);
      return true;
    case 32967:
      OnExportJpeg();
      return true;
    case 33251:
      OnEditDocumentProperties();
      return true;
    case 33253:
      OnFileProperties();
      return true;
    case 33381:
      OnBatchFileProperties();
      return true;
    default:
      break;
  }
  if (CmdIsImportOrExport(id)) return OnFileCommand(id);
  if (IsInternal(id)) return false;
  if (CmdFindRow(static_cast<unsigned>(id)) == nullptr) return false;
  ExecuteCommand(static_cast<unsigned>(id));
  return true;
}

// ---------------------------------------------------------------------------
// View operations of the command side

namespace {

// The reference plane of a context-menu command: 32898 bottom (XZ), 32899
// right (XY), 32900 left (YZ), anything else parallel to the screen.
void SetReferencePlane(CMorvexView* view, int id) {
  CvQView* q = view->GetQView();
  switch (id) {
    case 32898:
      view->mReferencePlane = 1;
      q->SetReferenceAxis(2);
      q->SetReferenceMode(kCvRefAxisPlane);
      break;
    case 32899:
      view->mReferencePlane = 2;
      q->SetReferenceAxis(3);
      q->SetReferenceMode(kCvRefAxisPlane);
      break;
    case 32900:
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

void CMorvexView::MakeActiveView(CMorvexView* view) { gGlobals.mActiveView = view; }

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
