// The buttons of the display, sharpness, bone and edit tool bars: some set
// display preferences or the active view's display state themselves, the
// others pass their command and its state on to the view's handler of the
// equivalent menu command. Nothing runs, and every button is disabled,
// while the body-generation wizard is active or no main view is.
#include <algorithm>
#include <iterator>

#include "app/CCmdUI.h"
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
    {33013, 32840}, {33038, 32841}, {33014, 32842}, {33015, 32843}, {33016, 32844}, {33017, 32845},
    {33018, 32965}, {33030, 32846},
    // Sharpness bar: smooth and sharp lines.
    {33001, 32805}, {33002, 32804},
    // Bone bar.
    {33075, 32970}, {33064, 32971}, {33065, 32972}, {33076, 32973}, {33067, 32974}, {33091, 33088},
    {33077, 32975}, {33070, 32976}, {33140, 33119}, {33069, 32977}, {33072, 32998}, {33073, 32999},
    {33074, 33000},
};

// The sharpness buttons, rates 0.1 to 0.9 in this order.
constexpr int kSharpness[] = {33003, 33041, 33042, 33043, 33044, 33045, 33046, 33047, 33048};
// The alignment buttons of the edit bar, arrangements 1001 to 1006.
constexpr int kAlign[] = {33127, 33133, 33134, 33135, 33136, 33137};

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
    case 33019: *value = 0; return Direct::kTexture;
    case 33020: *value = 1; return Direct::kTexture;
    case 33021: *value = 2; return Direct::kTexture;
    case 33024: *value = 1; return Direct::kVertices;
    case 33025: *value = 2; return Direct::kVertices;
    case 33026: *value = 3; return Direct::kVertices;
    case 33086: *value = 0; return Direct::kColoring;
    case 33118: *value = 2; return Direct::kColoring;
    case 33032: *value = 1; return Direct::kColoring;
    case 33022: *value = 0; return Direct::kSurface;
    case 33023: *value = 1; return Direct::kSurface;
    case 33027: *value = 1; return Direct::kDivision;
    case 33039: *value = 2; return Direct::kDivision;
    case 33040: *value = 3; return Direct::kDivision;
    case 33122: *value = 0; return Direct::kRenderScale;
    case 33126: *value = 2; return Direct::kRenderScale;
    case 33124: *value = 4; return Direct::kRenderScale;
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
  if (gGlobals.mBodyWizardActive != 0) return nullptr;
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
    view->ExecuteCommand(32944, &rate);
    return true;
  }
  if (const int n = IndexIn(kAlign, id); n >= 0) {
    int button = 1001 + n;
    view->ExecuteCommand(10716, &button);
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
    if (id == 33030) event.Check(view->GetQView()->IsGridVisible());
    return true;
  }
  if (IndexIn(kSharpness, id) >= 0) {
    viewState(32944);
    return true;
  }
  if (IndexIn(kAlign, id) >= 0) {
    viewState(32831);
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
