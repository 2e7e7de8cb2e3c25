// The buttons of the display, sharpness, bone and edit tool bars: some set
// display preferences or the active view's display state themselves, the
// others pass their command and its state on to the view's handler of the
// equivalent menu command. Nothing runs, and every button is disabled,
// while the body-generation wizard is active or no main view is.
#include <algorithm>
#include <iterator>

#include "app/CAppState.h"
#include "app/CCmdUI.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

struct Forward {
  int id;
  int target;
};

// Buttons that run a menu command of the view, with its state.
constexpr Forward kForwards[] = {
    // Display bar: the display modes and the grid.
    {kCmdBarWire, kCmdDisplayWire},
    {kCmdBarPlainFaces, kCmdDisplayPlainFaces},
    {kCmdBarMeshFaces, kCmdDisplayMeshFaces},
    {kCmdBarSurfaceWire, kCmdDisplaySurfaceWire},
    {kCmdBarSurface, kCmdDisplaySurface},
    {kCmdBarFacets, kCmdDisplayFacets},
    {kCmdBarManga, kCmdDisplayManga},
    {kCmdBarGrid, kCmdShowGrid},
    // Sharpness bar: smooth and sharp lines.
    {kCmdBarSmoothLines, kCmdSmoothLines},
    {kCmdBarSharpLines, kCmdSharpLines},
    // Bone bar.
    {kCmdBarPlaceBones, kCmdPlaceBones},
    {kCmdBarBindBones, kCmdBindBones},
    {kCmdBarAdjustBones, kCmdAdjustBones},
    {kCmdBarRemoveBones, kCmdRemoveBones},
    {kCmdBarRestorePose, kCmdRestorePose},
    {kCmdBarStorePose, kCmdStorePose},
    {kCmdBarBoneRoot, kCmdBoneRoot},
    {kCmdBarInfluenceSelection, kCmdInfluenceSelection},
    {kCmdBarInfluenceOutside, kCmdInfluenceOutsideSelection},
    {kCmdBarInfluenceEnvelope, kCmdInfluenceEnvelope},
    {kCmdBarBoneLengthKept, kCmdBoneLengthKept},
    {kCmdBarBoneLengthChanges, kCmdBoneLengthChanges},
    {kCmdBarBoneSkinDeform, kCmdBoneSkinDeform},
};

// The sharpness buttons, rates 0.1 to 0.9 in this order.
constexpr int kSharpness[] = {kCmdBarSharp10, kCmdBarSharp20, kCmdBarSharp30, kCmdBarSharp40, kCmdBarSharp50,
                              kCmdBarSharp60, kCmdBarSharp70, kCmdBarSharp80, kCmdBarSharp90};
// The alignment buttons of the edit bar, arrangements 1001 to 1006.
constexpr int kAlign[] = {kCmdBarAlignTop,  kCmdBarAlignMiddle,   kCmdBarAlignBottom,
                          kCmdBarAlignEven, kCmdBarAlignVertical, kCmdBarAlignLine};

int IndexIn(const int* begin, const int* end, int id) {
  const int* it = std::find(begin, end, id);
  return it == end ? -1 : static_cast<int>(it - begin);
}

template <size_t N>
int IndexIn(const int (&list)[N], int id) {
  return IndexIn(list, list + N, id);
}

int ForwardTarget(int id) {
  for (const Forward& f : kForwards) {
    if (f.id == id) return f.target;
  }
  return 0;
}

// Commands that set a display value directly: what they set and to which
// value.
enum class Direct { kNone, kTexture, kVertices, kColoring, kSurface, kDivision, kRenderScale };

Direct DirectKind(int id, int* value) {
  switch (id) {
    case kCmdBarTextureOff: *value = 0; return Direct::kTexture;
    case kCmdBarTextureNormal: *value = 1; return Direct::kTexture;
    case kCmdBarTextureExact: *value = 2; return Direct::kTexture;
    case kCmdBarVerticesOff: *value = 1; return Direct::kVertices;
    case kCmdBarVerticesPolyline: *value = 2; return Direct::kVertices;
    case kCmdBarVerticesAll: *value = 3; return Direct::kVertices;
    case kCmdBarLineColorSet: *value = 0; return Direct::kColoring;
    case kCmdBarLineColorRate: *value = 2; return Direct::kColoring;
    case kCmdBarLineColorClass: *value = 1; return Direct::kColoring;
    case kCmdBarSurfaceOff: *value = 0; return Direct::kSurface;
    case kCmdBarSurfaceOn: *value = 1; return Direct::kSurface;
    case kCmdBarDivision2: *value = 1; return Direct::kDivision;
    case kCmdBarDivision4: *value = 2; return Direct::kDivision;
    case kCmdBarDivision8: *value = 3; return Direct::kDivision;
    case kCmdBarJagged: *value = 0; return Direct::kRenderScale;
    case kCmdBarSmoothNormal: *value = 2; return Direct::kRenderScale;
    case kCmdBarSmooth: *value = 4; return Direct::kRenderScale;
    default: return Direct::kNone;
  }
}

bool IsBarCommand(int id) {
  int value = 0;
  return ForwardTarget(id) != 0 || DirectKind(id, &value) != Direct::kNone || IndexIn(kSharpness, id) >= 0 ||
         IndexIn(kAlign, id) >= 0;
}

// The view the bar commands act on: none while the wizard is active.
CMorvexView* CommandView(const CMainFrame* frame) {
  if (gAppState.mBodyWizardActive != 0) return nullptr;
  CMorvexView* view = frame->GetActiveView();
  if (view == nullptr || view->GetDocument() == nullptr || view->GetDocument()->GetDocObj() == nullptr ||
      view->GetQView() == nullptr) {
    return nullptr;
  }
  return view;
}

void RedrawAll(CMorvexView* view) { view->GetDocument()->RedrawAllViews(view, false); }

// The view's display settings changed: the other panes of the four-view
// layout take them over and everything is redrawn, or this view alone is.
void ApplyDisplay(CMorvexView* view) {
  if (view->GetDocument()->SyncDisplaySettings(view)) {
    RedrawAll(view);
  } else {
    view->Render();
  }
}

}  // namespace

bool CMainFrame::HandleBarCommand(int id) {
  if (!IsBarCommand(id)) return false;
  CMorvexView* view = CommandView(this);
  if (view == nullptr) return true;
  if (const int target = ForwardTarget(id); target != 0) {
    view->OnCommand(target);
    return true;
  }
  if (const int n = IndexIn(kSharpness, id); n >= 0) {
    // Through the executor, as the menu's sharpness command: modified flag
    // and undo point first, failures reported and undone, all redrawn.
    double rate = (n + 1) * 0.1;
    view->ExecuteCommand(kCmdSharpRate10, &rate);
    return true;
  }
  if (const int n = IndexIn(kAlign, id); n >= 0) {
    int button = 1001 + n;
    view->ExecuteCommand(kCmdArrange, &button);
    return true;
  }
  int value = 0;
  CvQView* q = view->GetQView();
  CvPrefs* prefs = gGlobals.mPrefs;
  switch (DirectKind(id, &value)) {
    case Direct::kTexture:
      q->SetTextureMode(value);
      ApplyDisplay(view);
      break;
    case Direct::kSurface:
      q->SetSurfaceShown(value != 0);
      ApplyDisplay(view);
      break;
    case Direct::kRenderScale:
      view->mProjectionDirty = 1;
      q->SetRenderScale(value);
      ApplyDisplay(view);
      break;
    case Direct::kVertices:
      if (prefs != nullptr) prefs->mShowVert = value;
      RedrawAll(view);
      break;
    case Direct::kColoring:
      if (prefs != nullptr) prefs->mShowAttrCol = value;
      RedrawAll(view);
      break;
    case Direct::kDivision:
      if (prefs != nullptr) prefs->mSurfDivNum = value;
      view->GetDocument()->GetDocObj()->SetDisplayCacheFlags(false, false, false);
      RedrawAll(view);
      break;
    case Direct::kNone:
      break;
  }
  return true;
}

bool CMainFrame::UpdateBarCommand(wxUpdateUIEvent& event) {
  const int id = event.GetId();
  if (!IsBarCommand(id)) return false;
  CMorvexView* view = CommandView(this);
  if (view == nullptr) {
    event.Enable(false);
    return true;
  }
  auto viewState = [&](int target) {
    CCmdUI ui(target);
    view->OnUpdateCommand(ui);
    ui.Apply(event);
  };
  if (const int target = ForwardTarget(id); target != 0) {
    viewState(target);
    // The grid button shows the view's grid whatever the menu rule says.
    if (id == kCmdBarGrid) event.Check(view->GetQView()->IsGridVisible());
    return true;
  }
  if (IndexIn(kSharpness, id) >= 0) {
    viewState(kCmdSharpRate10);
    return true;
  }
  if (IndexIn(kAlign, id) >= 0) {
    viewState(kCmdAlign);
    return true;
  }
  int value = 0;
  const CvQView* q = view->GetQView();
  const CvPrefs* prefs = gGlobals.mPrefs;
  event.Enable(true);
  switch (DirectKind(id, &value)) {
    case Direct::kTexture: event.Check(q->GetTextureMode() == value); break;
    case Direct::kSurface: event.Check(q->IsSurfaceShown() == (value != 0)); break;
    case Direct::kRenderScale: event.Check(const_cast<CvQView*>(q)->GetRenderScale() == value); break;
    case Direct::kVertices: event.Check(prefs != nullptr && prefs->mShowVert == value); break;
    case Direct::kColoring: event.Check(prefs != nullptr && prefs->mShowAttrCol == value); break;
    case Direct::kDivision: event.Check(prefs != nullptr && prefs->mSurfDivNum == value); break;
    case Direct::kNone: break;
  }
  return true;
}
