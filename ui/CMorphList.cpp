/*
 * Shows the scene's morph libraries and their targets as rows and turns mouse actions on them into
 * scene changes. The event handlers pass plain coordinates to LeftDown, MouseMove, LeftUp and
 * DoubleClick, which choose an action by HitZone. Creating, deleting, renaming and moving go
 * through BeginChange for an undo point, while rate changes go straight to the scene. mRows is a
 * copy of what the scene holds, so each change has to reach both, either row by row or through
 * Rebuild. Targets are kept below the row of their library, and several methods rely on that
 * order.
 */
#include "ui/CMorphList.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>
#include <new>

#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "scene/CvMDocObj.h"
#include "ui/CMorphDialogs.h"
#include "ui/CToolFrame.h"

namespace {

// Row layout in list-client pixels.
constexpr int kLibraryIconLeft = 2, kLibraryIconRight = 18;
constexpr int kResetLeft = 20, kResetRight = 36;
constexpr int kTargetIconLeft = 10;
// The zone is wider than the groove. A press at 36 to 40 gives -100 and one at 140 to 148 gives
// 100, so the ends are easy to hit.
constexpr int kSliderZoneLeft = 36;
// The groove is 100 pixels long for 200 points of rate. SetRateFromX and DrawRow both have that
// ratio of 2 written into their formulas, so a new width means changing them too.
constexpr int kSliderLeft = 40, kSliderRight = 140;
constexpr int kRateLeft = 148, kRateEnd = 174;
constexpr int kLibraryNameLeft = 40;
constexpr int kTargetNameLeft = 179;

const wxColour kDark(100, 100, 100);
const wxColour kMid(150, 150, 150);

// Messages of the window (string ids).
enum : int {
  kMsgLibraryExists = 135,
  kMsgTargetExists = 136,
  kMsgFailed = 137,
  kMsgNoLibrary = 138,
  kMsgNoRegion = 139,
  kMsgSeveralTextures = 140,
  kMsgNoObject = 141,
  kMsgTwoObjects = 142,
  kMsgMissing = 143,
  kMsgDeleteLibraries = 144,
  kMsgDeleteTargets = 145,
  kMsgBonesNotAtRest = 156,
  kMsgBonesInRegion = 157,
  kMsgTextureSize = 171,
  kMsgDeleteInAnimation = 189,
  kMsgLibraryInAnimation = 191,
  kMsgTargetInAnimation = 192,
};

void Message(int id) { CvDialog::StringBox(id, kCvIconWarning); }

wxBitmap Picture(void (*draw)(wxDC&)) {
  wxBitmap bitmap(16, 16);
  wxMemoryDC dc(bitmap);
  // The same colour that DrawRow fills unselected rows with, so the picture has no visible box
  // there.
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  draw(dc);
  // The bitmap must be out of the memory DC before it is used elsewhere; wxWidgets allows a bitmap
  // in one DC at a time.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// A library: a stack of three sheets.
void DrawLibrary(wxDC& dc) {
  dc.SetPen(wxPen(wxColour(30, 30, 30)));
  const wxColour sheets[3] = {wxColour(120, 160, 220), wxColour(150, 190, 240), wxColour(200, 225, 255)};
  for (int i = 0; i < 3; ++i) {
    dc.SetBrush(wxBrush(sheets[i]));
    // Each sheet is 2 pixels right of and 3 below the one before. The last starts at (5, 7) and
    // ends at (15, 15), just inside the 16 pixel square.
    dc.DrawRectangle(1 + 2 * i, 1 + 3 * i, 10, 8);
  }
}

// Reset: a round arrow back to the start.
void DrawReset(wxDC& dc) {
  dc.SetPen(wxPen(wxColour(30, 110, 40), 2));
  // DrawArc fills the pie with the current brush, so a transparent one is needed to get the line
  // alone.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawArc(3, 8, 13, 8, 8, 8);
  dc.SetBrush(wxBrush(wxColour(30, 110, 40)));
  dc.SetPen(wxPen(wxColour(30, 110, 40)));
  const wxPoint head[3] = {wxPoint(0, 8), wxPoint(6, 8), wxPoint(3, 12)};
  dc.DrawPolygon(3, head);
}

// A target: a face with a bent outline.
void DrawTarget(wxDC& dc) {
  dc.SetPen(wxPen(wxColour(30, 30, 30)));
  dc.SetBrush(wxBrush(wxColour(250, 210, 120)));
  dc.DrawEllipse(1, 1, 14, 14);
  dc.DrawPoint(5, 6);
  dc.DrawPoint(10, 6);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawArc(11, 10, 4, 10, 8, 8);
}

// Every list of this kind alive (the program's own, and any a test or a
// second window makes), so that a document that goes away is taken out of
// each of them.
std::vector<CMorphList*>& LiveLists() {
  static std::vector<CMorphList*> lists;
  return lists;
}

}  // namespace

CMorphList::CMorphList(wxWindow* parent, wxWindowID id) : COwnerList(parent, id, kRowHeight) {
  mResetPicture = Picture(DrawReset);
  mTargetPicture = Picture(DrawTarget);
  mLibraryPicture = Picture(DrawLibrary);
  // The list holds raw pointers. The destructor takes this one out again, or ForgetDocument would
  // call into a destroyed window.
  LiveLists().push_back(this);
  Bind(wxEVT_LEFT_DOWN, &CMorphList::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CMorphList::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CMorphList::OnMotion, this);
  Bind(wxEVT_LEFT_DCLICK, &CMorphList::OnDoubleClick, this);
  // A window that captures the mouse has to handle this event, because the system can take the
  // capture away in the middle of a drag.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMorphList::OnCaptureLost, this);
}

CMorphList::~CMorphList() {
  auto& lists = LiveLists();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
  // Another list may have been made the program's own by now, so the global is cleared only if it
  // still points here.
  if (gAppState.mMorphList == this) gAppState.mMorphList = nullptr;
}

void CMorphList::ForgetDocument(CMorvexDoc* doc) {
  for (CMorphList* list : LiveLists()) {
    // SetDocument(nullptr) ends a running drag and empties the rows. It does not dereference the
    // old document, so this can run while that document is being torn down.
    if (list->GetDocument() == doc) list->SetDocument(nullptr);
  }
}

// Null when no list is set or when the object is of another type.
CMorphList* CMorphList::Get() { return dynamic_cast<CMorphList*>(gAppState.mMorphList); }

CvMDocObj* CMorphList::Scene() const { return mDoc != nullptr ? mDoc->GetDocObj() : nullptr; }

bool CMorphList::IsUsable() const {
  CvMDocObj* scene = Scene();
  // True implies that there is a scene. The methods that return on a false IsUsable rely on this
  // and use their scene pointer without a test of their own.
  return scene != nullptr && !scene->IsMangaMode() && scene->IsBodyMode() == 0;
}

void CMorphList::RedrawViews() {
  if (mDoc == nullptr) return;
  CMorvexView* view = gAppState.mActiveView;
  // The active view may belong to another document. In that case this document's first view leads
  // the redraw.
  if (view == nullptr || view->GetDocument() != mDoc) view = mDoc->GetFirstView();
  mDoc->RedrawAllViews(view, false);
}

void CMorphList::MarkModified() {
  if (mDoc != nullptr) mDoc->SetModifiedFlag(true);
}

// Marks the document as modified and sets an undo point. Call it after the checks that may refuse
// a change and before the first scene call. On false the error has been reported and cleared
// already, and the caller must leave the scene alone.
bool CMorphList::BeginChange() {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return false;
  MarkModified();
  scene->CommitUndoPoint(false);
  if (!CvFailed()) return true;
  CvDialog::ReportAndClear();
  return false;
}

void CMorphList::SyncCount() {
  // The base list draws as many rows as it is told here, and DrawRow indexes mRows without a
  // check. Each change in the number of rows must therefore end in this call.
  SetCount(static_cast<int>(mRows.size()));
  Refresh();
}

// ---------------------------------------------------------------------------
// Binding and reading

void CMorphList::SetDocument(CMorvexDoc* doc) {
  // A drag holds row numbers of the old document's list, so it has to end before the rows are
  // exchanged.
  EndDrags();
  mDoc = doc;
  Rebuild(false);
}

// Reads all rows anew from the scene. The new rows are unselected, so the selection is lost; the
// scroll position survives if keepScroll is set.
void CMorphList::Rebuild(bool keepScroll) {
  // Taken before any row is added, since AddRow syncs the count each time and a short count can
  // move the scroll position.
  const int top = keepScroll ? GetTopIndex() : 0;
  mRows.clear();
  mSliderRow = -1;
  CvMDocObj* scene = Scene();
  if (scene != nullptr) {
    std::vector<std::string> names, libraries, targets;
    std::vector<double> rates;
    scene->ListMorphLibraries(names, true, &libraries, &targets, &rates);
    bool failed = CvPending();
    for (const std::string& name : names) {
      if (failed) break;
      // Libraries come first and in the order of names, so that one without targets gets a row
      // too.
      if (!RowExists(name, "") && AddRow(name, "", false) < 0) failed = true;
    }
    // libraries, targets and rates are parallel: entry k of each describes one target. The loop
    // stops at the end of the shortest.
    for (size_t k = 0; k < libraries.size() && k < targets.size() && k < rates.size() && !failed; ++k) {
      if (!RowExists(libraries[k], "") && AddRow(libraries[k], "", false) < 0) failed = true;
      if (failed || RowExists(libraries[k], targets[k])) continue;
      const int row = AddRow(libraries[k], targets[k], false);
      if (row < 0) {
        failed = true;
        break;
      }
      // The scene counts in fractions and the rows in percent, so 0.5 becomes 50.
      // ApplyLibraryRates converts the other way.
      mRows[static_cast<size_t>(row)].rate = static_cast<int>(rates[k] * 100.0);
    }
    if (failed) CvOutOfMemory();
  }
  // Runs after a failure too: the rows read so far stay, and the count has to match them.
  SyncCount();
  if (top > 0) SetTopIndex(top);
}

// A library row has an empty target. Comparing both names with an empty target thus finds the
// library's own row and none of its targets.
bool CMorphList::CompareRows(const CMorphRowInfo& a, const CMorphRowInfo& b, bool libraryOnly) {
  if (a.library != b.library) return false;
  return libraryOnly || a.target == b.target;
}

bool CMorphList::RowExists(const std::string& library, const std::string& target) const {
  CMorphRowInfo probe;
  probe.library = library;
  probe.target = target;
  return std::any_of(mRows.begin(), mRows.end(),
                     [&](const CMorphRowInfo& r) { return CompareRows(r, probe, false); });
}

// Adds a row and answers its index, or -1 if there is no memory for it. It changes only the list;
// callers bring the scene into line. A library goes to the end, and so does a target whose library
// has no row.
int CMorphList::AddRow(const std::string& library, const std::string& target, bool select) {
  CMorphRowInfo info;
  info.library = library.substr(0, 255);
  info.target = target.substr(0, 255);
  info.rate = target.empty() ? CMorphRowInfo::kLibraryRate : 0;
  info.selected = select;
  int at = static_cast<int>(mRows.size());
  if (!target.empty()) {
    // After the last row of the same library.
    for (int i = static_cast<int>(mRows.size()) - 1; i >= 0; --i) {
      // With the rows A, A/a1, B a new target A/a2 finds A/a1 at 1 and goes in at 2, before B.
      // This keeps each library's targets together.
      if (mRows[static_cast<size_t>(i)].library == info.library) {
        at = i + 1;
        break;
      }
    }
  }
  try {
    mRows.insert(mRows.begin() + at, std::move(info));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  SyncCount();
  return at;
}

// ---------------------------------------------------------------------------
// Selection

int CMorphList::GetSelectionKind() const {
  int kind = 0;
  for (const CMorphRowInfo& r : mRows) {
    if (!r.selected) continue;
    if (r.IsLibrary()) return 2;
    kind = 1;
  }
  return kind;
}

int CMorphList::GetSelectedLibraryRow() const {
  int first = -1;
  for (int i = 0; i < RowCount(); ++i) {
    if (mRows[static_cast<size_t>(i)].selected) {
      first = i;
      break;
    }
  }
  // Goes up from the first selected row to the library above it, which works because targets stand
  // below their library. With A, a1, B and a1 selected the answer is 0. Without a selection the
  // loop does not run and the answer is -1.
  for (int i = first; i >= 0; --i) {
    if (mRows[static_cast<size_t>(i)].IsLibrary()) return i;
  }
  return -1;
}

void CMorphList::SelectAllRows(bool select) {
  for (CMorphRowInfo& r : mRows) r.selected = select;
  Refresh();
}

int CMorphList::CountSelectedTargets() const {
  return static_cast<int>(
      std::count_if(mRows.begin(), mRows.end(), [](const CMorphRowInfo& r) { return r.selected && !r.IsLibrary(); }));
}

void CMorphList::CopySelectedTargets() {
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  std::vector<std::string> libraries, targets;
  try {
    for (const CMorphRowInfo& r : mRows) {
      // Selected library rows are left out; their targets are copied only if they are selected
      // themselves. The two arrays stay in step, entry by entry.
      if (!r.selected || r.IsLibrary()) continue;
      libraries.push_back(r.library);
      targets.push_back(r.target);
    }
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return;
  }
  scene->CopyMorphs(libraries, targets);
}

// ---------------------------------------------------------------------------
// Libraries and targets

void CMorphList::NewLibrary(const std::string& name, int textureFlag) {
  CvMDocObj* scene = Scene();
  if (!IsUsable()) return;
  if (scene->IsEditRestrictedByAnimation(0)) {
    Message(kMsgLibraryInAnimation);
    return;
  }
  // An empty name, a name already in use and the name "//" are all refused with the same message,
  // before an undo point is set.
  if (name == "//" || name.empty() || RowExists(name, "")) {
    Message(kMsgLibraryExists);
    return;
  }
  if (!BeginChange()) return;
  const int answer = scene->CreateMorphLibrary(name.c_str(), textureFlag != 0);
  if (CvFailed()) {
    // The code has to be kept before CvClearError wipes it, because the choice of message below
    // depends on it.
    const int code = gGlobals.mErrorCode;
    CvClearError();
    // Goes back to the undo point set by BeginChange, so a library made halfway does not stay in
    // the scene.
    scene->RevertToCommit();
    Message(code == kCvErrMorphLibraryNotMade ? kMsgNoRegion
            : code == kCvErrMorphLibraryNotMade2 ? kMsgBonesInRegion
                                                 : kMsgFailed);
    return;
  }
  // Only a notice: the library has been made at this point, and its row is still added.
  if (answer != 0) Message(kMsgSeveralTextures);
  SelectAllRows(false);
  if (AddRow(name, "", true) < 0) {
    // Without a row the library could not be reached from the list, so it is taken out of the
    // scene again.
    scene->DeleteMorphLibrary(name.c_str());
    Message(kMsgFailed);
    return;
  }
  RedrawViews();
}

void CMorphList::NewTarget(const std::string& name, int textureShift, double du, double dv) {
  CvMDocObj* scene = Scene();
  if (!IsUsable()) return;
  if (scene->IsEditRestrictedByAnimation(1)) {
    Message(kMsgTargetInAnimation);
    return;
  }
  // The new target goes into the library of the first selected row, whether that row is the
  // library itself or one of its targets.
  const int libraryRow = GetSelectedLibraryRow();
  if (libraryRow < 0) {
    Message(kMsgNoLibrary);
    return;
  }
  // A copy, not a reference: AddRow below may move the rows in memory, and the name is still
  // needed after it.
  const std::string library = mRows[static_cast<size_t>(libraryRow)].library;
  if (name.empty() || RowExists(library, name)) {
    Message(kMsgTargetExists);
    return;
  }
  // Only 0 lets the target be made. The other answers each say why the current selection or pose
  // does not fit the library, and all of them return before the undo point.
  switch (scene->CheckMorphLibrary(library.c_str(), 0)) {
    case 0: break;
    case 1: Message(kMsgNoObject); return;
    case 2: Message(kMsgTwoObjects); return;
    case 3: Message(kMsgMissing); return;
    default: Message(kMsgBonesNotAtRest); return;
  }
  if (CvFailed()) {
    CvClearError();
    return;
  }
  if (!BeginChange()) return;
  const int answer = scene->CreateMorphFromShape(library.c_str(), name.c_str(), textureShift, du, dv);
  if (CvFailed()) {
    // The scene said nothing the user can act on: the target is not made.
    CvClearError();
    scene->RevertToCommit();
    return;
  }
  SelectAllRows(false);
  const int row = AddRow(library, name, true);
  if (row < 0) {
    scene->DeleteMorph(library.c_str(), name.c_str());
    Message(kMsgFailed);
    return;
  }
  // Changes the rows alone: the new target shows 100 and the others of its library 0, without a
  // call to SetMorphRates.
  SetTargetFull(row, false, false);
  RedrawViews();
  if (answer != 0) Message(kMsgTextureSize);
}

// Deletes without asking; the question is put by PressDelete. Both passes run from the last row
// up, so that erasing a row does not shift those still to be visited.
void CMorphList::DeleteSelected() {
  CvMDocObj* scene = Scene();
  if (!IsUsable()) return;
  if (scene->IsEditRestrictedByAnimation(0)) {
    Message(kMsgDeleteInAnimation);
    return;
  }
  EndDrags();
  if (!BeginChange()) return;
  // Libraries first, each with every target of it, selected or not.
  for (int i = RowCount() - 1; i >= 0; --i) {
    // One pass can erase several rows, so the index is tested against the present count.
    if (i >= RowCount()) continue;
    const CMorphRowInfo& r = mRows[static_cast<size_t>(i)];
    if (!r.selected || !r.IsLibrary()) continue;
    // The name must be copied, since r refers into mRows and the erasing below would leave it
    // dangling.
    const std::string library = r.library;
    for (int j = RowCount() - 1; j >= 0; --j) {
      const CMorphRowInfo& t = mRows[static_cast<size_t>(j)];
      if (t.IsLibrary() || t.library != library) continue;
      // The scene call comes before the erase because t refers to the very row that is erased.
      scene->DeleteMorph(library.c_str(), t.target.c_str());
      mRows.erase(mRows.begin() + j);
    }
    scene->DeleteMorphLibrary(library.c_str());
    for (int j = RowCount() - 1; j >= 0; --j) {
      if (mRows[static_cast<size_t>(j)].IsLibrary() && mRows[static_cast<size_t>(j)].library == library) {
        mRows.erase(mRows.begin() + j);
      }
    }
  }
  // Then the selected targets left.
  for (int i = RowCount() - 1; i >= 0; --i) {
    const CMorphRowInfo& r = mRows[static_cast<size_t>(i)];
    if (!r.selected || r.IsLibrary()) continue;
    // Targets of the deleted libraries are gone from mRows by now, so none is deleted from the
    // scene twice.
    scene->DeleteMorph(r.library.c_str(), r.target.c_str());
    mRows.erase(mRows.begin() + i);
  }
  SyncCount();
}

// ---------------------------------------------------------------------------
// Rates

int CMorphList::HitZone(int row, int x) const {
  if (row < 0 || row >= RowCount()) return kZoneNone;
  if (mRows[static_cast<size_t>(row)].IsLibrary()) {
    if (x >= kLibraryIconLeft && x <= kLibraryIconRight) return kZoneLibraryIcon;
    if (x >= kResetLeft && x <= kResetRight) return kZoneReset;
    if (x >= kLibraryNameLeft) return kZoneLibraryName;
    return kZoneNone;
  }
  if (x >= kTargetIconLeft && x <= kTargetIconLeft + 16) return kZoneTargetIcon;
  if (x >= kSliderZoneLeft && x <= kRateLeft) return kZoneSlider;
  if (x >= kRateLeft && x <= kRateEnd) return kZoneRate;
  if (x >= kTargetNameLeft) return kZoneTargetName;
  return kZoneNone;
}

void CMorphList::SetRateFromX(int row, int x) {
  if (row < 0 || row >= RowCount()) return;
  int rate = 0;
  if (x <= kSliderLeft) {
    rate = -100;
  } else if (x >= kSliderRight) {
    rate = 100;
  } else {
    // Two points of rate for each pixel: x = 90 gives 0 and x = 115 gives 50. Outside the groove
    // the rate stays at its end.
    rate = (x - kSliderLeft) * 2 - 100;
  }
  CMorphRowInfo& r = mRows[static_cast<size_t>(row)];
  // During a drag many mouse moves give the same rate; stopping here saves a scene update and a
  // redraw for each.
  if (r.rate == rate) return;
  r.rate = rate;
  ApplyLibraryRates(row);
}

void CMorphList::SetSliderRect(int row) {
  const int y = kRowHeight * (row - GetTopIndex());
  // Reaches past the slider to the end of the number, so that both are repainted during a drag.
  // The corners are inclusive, hence the - 1 on each.
  mSliderRect = wxRect(wxPoint(kSliderZoneLeft, y), wxPoint(kRateEnd - 1, y + kRowHeight - 1));
}

// Sends the rates of all targets in the row's library, not just the changed one, with 50 going out
// as 0.5. It marks the document but sets no undo point, so a slider drag does not add one here for
// every step.
void CMorphList::ApplyLibraryRates(int row) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || row < 0 || row >= RowCount()) return;
  const std::string library = mRows[static_cast<size_t>(row)].library;
  std::vector<std::string> names;
  std::vector<double> rates;
  try {
    for (const CMorphRowInfo& r : mRows) {
      if (r.IsLibrary() || r.library != library) continue;
      names.push_back(r.target);
      rates.push_back(r.rate * 0.01);
    }
  } catch (const std::bad_alloc&) {
    Message(kMsgFailed);
    CvClearError();
    return;
  }
  MarkModified();
  scene->SetMorphRates(library.c_str(), names, rates, 2);
  if (CvFailed()) {
    Message(kMsgFailed);
    CvClearError();
    return;
  }
  RedrawViews();
}

// With zero set, only this target goes to 0 and the others keep their rates. Otherwise it becomes
// the single full target of its library. With apply false the scene is not told.
void CMorphList::SetTargetFull(int row, bool apply, bool zero) {
  if (row < 0 || row >= RowCount()) return;
  CMorphRowInfo& chosen = mRows[static_cast<size_t>(row)];
  if (zero) {
    chosen.rate = 0;
  } else {
    for (CMorphRowInfo& r : mRows) {
      if (!r.IsLibrary() && r.library == chosen.library) r.rate = 0;
    }
    // Has to follow the loop, which sets this row to 0 as well.
    chosen.rate = 100;
  }
  Refresh();
  if (apply) ApplyLibraryRates(row);
}

void CMorphList::ResetLibrary(int row) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || row < 0 || row >= RowCount()) return;
  const std::string library = mRows[static_cast<size_t>(row)].library;
  for (CMorphRowInfo& r : mRows) {
    if (!r.IsLibrary() && r.library == library) r.rate = 0;
  }
  Refresh();
  MarkModified();
  scene->ResetMorphLibrary(library.c_str(), 2);
  if (CvFailed()) {
    Message(kMsgFailed);
    CvClearError();
    return;
  }
  RedrawViews();
}

void CMorphList::SelectLibraryRegion(int row, bool keep) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || row < 0 || row >= RowCount()) return;
  // A change of selection only: no undo point is set and the document is not marked as modified.
  scene->SelectLibraryMeshes(mRows[static_cast<size_t>(row)].library.c_str(), 0, keep);
  CvDialog::ReportAndClear();
  RedrawViews();
}

void CMorphList::EditRate(int row) {
  if (row < 0 || row >= RowCount()) return;
  CvDialogData data;
  data.Set("rate", mRows[static_cast<size_t>(row)].rate);
  if (CvDialog::RunValueDialog(kCvDlgMorphRate, data) != kCvAnswerOk) return;
  // Rates past the slider's ends stay as given; the scene takes them too.
  mRows[static_cast<size_t>(row)].rate = std::clamp(data.Int("rate"), -200, 300);
  ApplyLibraryRates(row);
  Refresh();
}

void CMorphList::RenameLibrary(int row) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || row < 0 || row >= RowCount()) return;
  // A copy, because Rebuild clears the rows. RenameTarget copies its whole row for the same
  // reason.
  const std::string old = mRows[static_cast<size_t>(row)].library;
  CvDialogData data;
  data.mTexts["name"] = old;
  if (CvDialog::RunValueDialog(kCvDlgMorphBaseRename, data) != kCvAnswerOk) return;
  if (!BeginChange()) return;
  scene->RenameMorphLibrary(old.c_str(), data.mTexts["name"].c_str());
  // Each target row carries the library's name as well, so reading all rows anew is simpler than
  // patching them. It is skipped if the rename failed, and an error from either step is reported
  // by the next line.
  if (!CvPending()) Rebuild(true);
  CvDialog::ReportAndClear();
}

void CMorphList::RenameTarget(int row) {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || row < 0 || row >= RowCount()) return;
  const CMorphRowInfo r = mRows[static_cast<size_t>(row)];
  CvDialogData data;
  data.mTexts["name"] = r.target;
  if (CvDialog::RunValueDialog(kCvDlgMorphTargetRename, data) != kCvAnswerOk) return;
  if (!BeginChange()) return;
  scene->RenameMorph(r.library.c_str(), r.target.c_str(), data.mTexts["name"].c_str());
  if (!CvPending()) Rebuild(true);
  CvDialog::ReportAndClear();
}

// ---------------------------------------------------------------------------
// Row drags

int CMorphList::DropRowAt(int y) const {
  if (y < 0) return -1;
  const int row = RowAt(y);
  return row >= 0 ? row : RowCount() - 1;
}

void CMorphList::ShowDropIndicator(bool show, int x, int y) {
  (void)x;
  // DropRows takes off the same 10 pixels, so the line is drawn where the row will really go. Note
  // that -1 is a valid place, before the first row; kNoDrop means that no line is shown.
  const int row = show ? DropRowAt(y - 10) : kNoDrop;
  if (row == mDropRow) return;
  mDropRow = row;
  Refresh();
}

void CMorphList::DropRows(int x, int y) {
  (void)x;
  const int pressed = mPressedRow;
  if (pressed < 0 || pressed >= RowCount()) return;
  const int target = DropRowAt(y - 10);
  // Dropping a row after itself or after the row just above it changes nothing. A plain click on a
  // name ends here too, as 10 pixels up from the press is one of these two rows.
  if (target == pressed || target == pressed - 1) return;
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  const CMorphRowInfo dragged = mRows[static_cast<size_t>(pressed)];
  if (dragged.IsLibrary()) {
    // For a drop above the first row there is no library to follow, and the name stays empty.
    const std::string follow = target >= 0 ? mRows[static_cast<size_t>(target)].library : std::string();
    if (!BeginChange()) return;
    scene->MoveMorphLibrary(dragged.library.c_str(), follow.c_str());
    Rebuild(true);
    return;
  }
  // The nearest row of the dragged target's own library, from the drop
  // place toward the old place: a target never leaves its library.
  const int step = target < pressed ? 1 : -1;
  int found = -1;
  for (int i = target; i != pressed + step; i += step) {
    if (i < 0 || i >= RowCount()) continue;
    if (mRows[static_cast<size_t>(i)].library == dragged.library) {
      found = i;
      break;
    }
  }
  if (found < 0 || found == pressed) return;
  if (!BeginChange()) return;
  scene->MoveMorph(dragged.library.c_str(), dragged.target.c_str(), mRows[static_cast<size_t>(found)].target.c_str());
  Rebuild(true);
}

void CMorphList::EndDrags() {
  ForgetDrags();
  if (HasCapture()) ReleaseMouse();
}

void CMorphList::ForgetDrags() {
  mSliderRow = -1;
  mRowDrag = false;
  mPressedRow = -1;
  if (mDropRow != kNoDrop) {
    mDropRow = kNoDrop;
    Refresh();
  }
}

// ---------------------------------------------------------------------------
// Buttons

void CMorphList::PressNewLibrary() {
  if (!IsUsable()) return;
  CvDialogData data;
  // The texture check starts set. The name is checked only after OK, by NewLibrary.
  data.Set("texture", 1);
  if (CvDialog::RunValueDialog(kCvDlgMorphBaseName, data) != kCvAnswerOk) return;
  NewLibrary(data.mTexts["name"], data.Int("texture"));
}

void CMorphList::PressNewTarget() {
  if (!IsUsable()) return;
  CvDialogData data;
  data.Set("textureShift", 0);
  data.Set("du", 0.0);
  data.Set("dv", 0.0);
  if (CvDialog::RunValueDialog(kCvDlgMorphTargetName, data) != kCvAnswerOk) return;
  NewTarget(data.mTexts["name"], data.Int("textureShift"), data.Number("du"), data.Number("dv"));
}

void CMorphList::PressDelete() {
  if (!IsUsable()) return;
  const int kind = GetSelectionKind();
  if (kind == 0) return;
  // Deleting libraries gets its own question, even if single targets are selected along with them.
  const int question = kind == 1 ? kMsgDeleteTargets : kMsgDeleteLibraries;
  if (CvDialog::AskStringBox(question, kCvIconWarning, kCvBoxOkCancel) != kCvAnswerOk) return;
  DeleteSelected();
}

// ---------------------------------------------------------------------------
// Input

int CMorphList::ZoneHelp(int zone) {
  switch (zone) {
    case kZoneReset: return 149;
    case kZoneLibraryName: return 150;
    case kZoneTargetIcon: return 151;
    case kZoneSlider: return 152;
    case kZoneTargetName: return 153;
    case kZoneLibraryIcon: return 154;
    // The rate zone and the gaps between the zones share this help text.
    default: return 155;
  }
}

void CMorphList::LeftDown(int x, int y, bool shift) {
  const int row = RowAt(y);
  if (row < 0) return;
  if (shift) {
    // Shift toggles this one row and keeps the rest; a plain press makes it the only selected row.
    // This works even when the list is not usable, unlike the actions below.
    mRows[static_cast<size_t>(row)].selected = !mRows[static_cast<size_t>(row)].selected;
  } else {
    for (CMorphRowInfo& r : mRows) r.selected = false;
    mRows[static_cast<size_t>(row)].selected = true;
  }
  if (IsUsable()) {
    switch (HitZone(row, x)) {
      case kZoneReset: ResetLibrary(row); break;
      case kZoneTargetIcon: SetTargetFull(row, true, false); break;
      case kZoneSlider:
        if (shift) {
          // Shift on the slider sets this target to 0 and starts no drag.
          SetTargetFull(row, true, true);
        } else {
          // The thumb jumps to the pressed place at once; mSliderRow then makes MouseMove carry on
          // from there.
          SetRateFromX(row, x);
          mSliderRow = row;
          SetSliderRect(row);
        }
        break;
      case kZoneLibraryName:
      case kZoneTargetName:
        mRowDrag = true;
        mPressedRow = row;
        break;
      default: break;
    }
  }
  Refresh();
}

void CMorphList::MouseMove(int x, int y) {
  // A slider drag comes first and looks only at x, so the mouse may leave the row without letting
  // go of the thumb.
  if (mSliderRow >= 0) {
    SetRateFromX(mSliderRow, x);
    RefreshRect(mSliderRect);
    return;
  }
  if (mRowDrag) {
    ShowDropIndicator(true, x, y);
    return;
  }
  CvShowCommandHelp(ZoneHelp(HitZone(RowAt(y), x)));
}

void CMorphList::LeftUp(int x, int y) {
  if (HasCapture()) ReleaseMouse();
  mSliderRow = -1;
  if (mRowDrag) {
    mRowDrag = false;
    // DropRows reads mPressedRow, so that is cleared only afterwards. mRowDrag is cleared before,
    // as DropRows may bring up an error box and moves meanwhile must not count as a drag.
    DropRows(x, y);
    mPressedRow = -1;
    ShowDropIndicator(false, x, y);
  }
}

void CMorphList::DoubleClick(int x, int y) {
  if (HasCapture() || !IsUsable()) return;
  const int row = RowAt(y);
  if (row < 0) return;
  switch (HitZone(row, x)) {
    case kZoneLibraryName: RenameLibrary(row); break;
    case kZoneTargetName: RenameTarget(row); break;
    case kZoneLibraryIcon: SelectLibraryRegion(row, CvIsKeyDown(VK_SHIFT)); break;
    case kZoneRate: EditRate(row); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Drawing

void CMorphList::DrawRow(wxDC& dc, int row, const wxRect& rect) {
  const CMorphRowInfo& r = mRows[static_cast<size_t>(row)];
  const wxColour fill = wxSystemSettings::GetColour(r.selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_BTNFACE);
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(fill));
  dc.DrawRectangle(rect);
  // Selected rows are drawn flat; only the others get the raised edge.
  if (!r.selected) Draw3dRect(dc, rect, *wxWHITE, kDark);
  dc.SetTextForeground(wxSystemSettings::GetColour(r.selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_BTNTEXT));
  const int top = rect.y;
  if (r.IsLibrary()) {
    dc.DrawBitmap(mLibraryPicture, 2, top + 1);
    dc.DrawBitmap(mResetPicture, 20, top + 1);
    dc.DrawText(wxString::FromUTF8(r.library), kLibraryNameLeft, top + 2);
    return;
  }
  dc.DrawBitmap(mTargetPicture, kTargetIconLeft, top + 1);
  // The groove, then the thumb where the rate (cut to the groove) puts it.
  dc.SetBrush(wxBrush(kDark));
  dc.SetPen(wxPen(kDark));
  dc.DrawRectangle(kSliderLeft, top + 9, kSliderRight - kSliderLeft, 3);
  Draw3dRect(dc, wxRect(kSliderLeft, top + 9, kSliderRight - kSliderLeft, 3), kMid, *wxWHITE);
  const int shown = std::clamp(r.rate, -100, 100);
  // The reverse of SetRateFromX: rate 50 gives 40 + 75 = 115.
  const int x = kSliderLeft + (shown + 100) / 2;
  const wxRect thumb(x - 3, top + 4, 6, 12);
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(fill));
  dc.DrawRectangle(thumb);
  Draw3dRect(dc, thumb, *wxWHITE, kDark);
  Draw3dRect(dc, wxRect(thumb).Deflate(1), *wxWHITE, kDark);
  // Shows the rate uncut, so a rate of 250 reads 250 while the thumb rests at the right end.
  dc.DrawText(wxString::Format("%d", r.rate), kRateLeft, top + 2);
  Draw3dRect(dc, wxRect(kRateEnd, top + 1, 2, 18), kMid, *wxWHITE);
  dc.DrawText(wxString::FromUTF8(r.target), kTargetNameLeft, top + 2);
}

void CMorphList::DrawOver(wxDC& dc) {
  if (mDropRow == kNoDrop) return;
  // The line marks the lower edge of the row to drop after, or the top of the first row for -1. At
  // 3 pixels high it covers the last two pixels of that row and the first of the next.
  const int y = mDropRow < 0 ? RowRect(0).y : RowRect(mDropRow).GetBottom() - 1;
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawRectangle(0, y, GetClientSize().x, 3);
}

// ---------------------------------------------------------------------------
// Events

void CMorphList::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  LeftDown(event.GetX(), event.GetY(), event.ShiftDown() || CvIsKeyDown(VK_SHIFT));
  // Captures only if LeftDown has started a drag, so that moves and the release outside the window
  // still arrive here.
  if ((mSliderRow >= 0 || mRowDrag) && !HasCapture()) CaptureMouse();
}

void CMorphList::OnLeftUp(wxMouseEvent& event) { LeftUp(event.GetX(), event.GetY()); }

void CMorphList::OnMotion(wxMouseEvent& event) { MouseMove(event.GetX(), event.GetY()); }

void CMorphList::OnDoubleClick(wxMouseEvent& event) {
  // Some toolkits deliver the second press of a double click as a press
  // first: a drag it started is no drag.
  EndDrags();
  DoubleClick(event.GetX(), event.GetY());
}

// The capture is gone already, so only the drag state is cleared; EndDrags is for the case where
// it must still be released.
void CMorphList::OnCaptureLost(wxMouseCaptureLostEvent&) { ForgetDrags(); }
