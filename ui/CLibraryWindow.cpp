/*
 * Shows library folders as a tree and the files of the selected folder as thumbnails, which can be
 * opened, inspected or dragged onto a view. Filling the tree walks the program's library folder
 * and then the user's folder; selecting an item hands its path to the list, which rebuilds its
 * paths, thumbnails and rows together. A drag captures the mouse, hovers over the active view and,
 * on release, fills the shared drop record before running the drop command on the view under the
 * pointer. Row numbers index the path list, so both have to be cleared and filled together. The
 * window itself lays out tree, split band and list, and registers itself in the application state.
 */
#include "ui/CLibraryWindow.h"

#include <sys/stat.h>

#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/generic/dragimgg.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <algorithm>
#include <system_error>

#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvKeys.h"
#include "core/CvOSUtils.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "platform/wx/CvWxCursors.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CThumbDialogs.h"
#include "ui/CvDialogBridgeUi.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStrUserCaption = 196;   // "素材"
constexpr int kStrTooManyFolders = 198;
constexpr int kStrTooManyFiles = 203;
constexpr int kStrNoPictureOpen = 220;
constexpr int kStrNoPoseOpen = 62093;
constexpr int kWindowTitle = 457;
constexpr int kCursorDrag = 469;
constexpr int kShowCommand = kCmdLibraryWindow;
constexpr int kDropCommand = kCmdLibraryDrop;
// Made the current tool only for the length of a hover call while an item is dragged; OnMotion
// puts the previous tool back straight after.
constexpr int kDropHoverTool = 785;

// The library file kinds in the order a folder lists them.
constexpr const char* kListedKinds[] = {"qzt", "qzw", "qze", "bmp", "jpg", "png", "gif", "qzh"};

// Changes only the ASCII letters A to Z, so the bytes of multi-byte characters in a name pass
// through untouched.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The last three characters of a name, lower cased.
std::string Tail3(const std::string& path) { return Lower(path.size() >= 3 ? path.substr(path.size() - 3) : path); }

// The extension of a file name (without its dot), lower cased.
std::string ExtensionOf(const fs::path& name) {
  // A name that is nothing but a leading dot and letters, such as ".bmp", has no extension for the
  // standard library and gives an empty string; "Chair.BMP" gives "bmp".
  std::string ext = name.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return Lower(ext);
}

// Whether a directory entry is a folder of its own (a link to a folder is
// not followed).
bool IsRealFolder(const fs::directory_entry& entry) {
  // The error_code forms answer false instead of throwing, so an entry that can't be examined
  // isn't taken for a folder. Refusing links also keeps the recursive walk of the tree from going
  // round in circles through a link to a parent folder.
  std::error_code ec;
  return entry.is_directory(ec) && !entry.is_symlink(ec);
}

// The entries of a folder sorted by name; errors give what was read.
std::vector<fs::directory_entry> SortedEntries(const std::string& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  // The loop steps with increment(ec) because the plain ++ of a directory iterator throws on a
  // read error; here the entries gathered so far are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  // Directory iteration has no defined order, so without the sort the tree and the list could
  // change order between two refreshes.
  std::sort(out.begin(), out.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  return out;
}

// The placeholder picture of a file without a thumbnail: a sheet with a
// folded corner on white.
wxBitmap PlaceholderBitmap() {
  const int n = CLibraryList::kThumbSize;
  wxBitmap bitmap(n, n, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(120, 120, 120)));
  dc.SetBrush(wxBrush(wxColour(236, 236, 236)));
  const wxPoint sheet[] = {{18, 10}, {42, 10}, {52, 20}, {52, 60}, {18, 60}};
  dc.DrawPolygon(5, sheet);
  dc.DrawLine(42, 10, 42, 20);
  dc.DrawLine(42, 20, 52, 20);
  for (int y = 28; y <= 50; y += 6) dc.DrawLine(24, y, 46, y);
  // The bitmap has to be released from the memory DC before it is handed on, since a bitmap still
  // selected into a DC can't be used reliably elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The thumbnail as a 70 x 70 bitmap with the picture at (0, 0).
wxBitmap ThumbBitmap(const CvImage& image) {
  // The picture is drawn unscaled: a smaller one leaves white to its right and below, a larger one
  // is cut off. The result has the fixed size that the image list was created with.
  const int n = CLibraryList::kThumbSize;
  wxBitmap bitmap(n, n, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (image.HasPixels()) dc.DrawBitmap(wxBitmap(CvWxImageFromCvImage(image)), 0, 0);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The window a view draws in, as a screen rectangle.
wxRect ScreenRectOf(wxWindow* w) { return wxRect(w->GetScreenPosition(), w->GetSize()); }

// A file of the list that a reader refuses gets the placeholder picture
// without a message of its own: the readers' boxes are held back while
// thumbnails are made.
class SilentBoxes : public CvDialogSink {
 public:
  // Installs itself for the lifetime of the object and puts the earlier sink back on destruction,
  // so it works as a scoped local and nested uses unwind in the right order.
  SilentBoxes() { mPrevious = CvSetDialogSink(this); }
  ~SilentBoxes() override { CvSetDialogSink(mPrevious); }
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
  void Note(const std::string&) override {}

 private:
  CvDialogSink* mPrevious = nullptr;
};

// Carries the folder path of a tree item. The tree control owns it and deletes it together with
// the item, so nobody else may keep or free the pointer.
class PathData : public wxTreeItemData {
 public:
  explicit PathData(std::string path) : mPath(std::move(path)) {}
  std::string mPath;
};

}  // namespace

// ---------------------------------------------------------------------------
// The drop record

CvLibraryDrop& CvDropRecord() {
  // One record for the whole program: the list writes path and kind into it, and the drop command
  // is run afterwards without arguments.
  static CvLibraryDrop record;
  return record;
}

// Chooses the drop kind from the last three characters, ignoring case. The modifier keys matter
// only for "qze", where Shift wins over Ctrl: "Chair.QZE" gives 4 with Shift or with both keys, 5
// with Ctrl alone and 7 with neither. Every kind the list shows maps to a value other than 0; 0
// stands for an unknown file.
int CvLibraryDropKind(const std::string& path, bool shift, bool ctrl) {
  const std::string tail = Tail3(path);
  if (tail == "qzt" || tail == "qzh") return 2;
  if (tail == "qzw") return 3;
  if (tail == "qze") return shift ? 4 : ctrl ? 5 : 7;
  if (tail == "bmp" || tail == "jpg" || tail == "png" || tail == "gif") return 6;
  return 0;
}

// ---------------------------------------------------------------------------
// Tree

CLibraryTree::CLibraryTree(CLibraryDialog* dialog, wxWindow* parent, int id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE),
      mDialog(dialog) {}

// The hidden root is created without data, so it gives an empty path just like an invalid item;
// callers have to expect that.
std::string CLibraryTree::PathOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return {};
  auto* data = dynamic_cast<PathData*>(GetItemData(item));
  return data != nullptr ? data->mPath : std::string();
}

std::vector<std::pair<int, std::string>> CLibraryTree::Outline() const {
  std::vector<std::pair<int, std::string>> out;
  // A std::function is used because the lambda calls itself. Each level has its own cookie, so the
  // walk of the children doesn't disturb that of the parent. The hidden root isn't listed: a
  // folder A holding B gives (1, A), (2, B).
  std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& parent, int depth) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie)) {
      out.emplace_back(depth, GetItemText(c).utf8_string());
      walk(c, depth + 1);
    }
  };
  if (GetRootItem().IsOk()) walk(GetRootItem(), 1);
  return out;
}

// ---------------------------------------------------------------------------
// List

CLibraryList::CLibraryList(wxWindow* parent, int id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_ICON | wxLC_SINGLE_SEL | wxLC_AUTOARRANGE) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  Bind(wxEVT_LIST_BEGIN_DRAG, &CLibraryList::OnBeginDrag, this);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &CLibraryList::OnActivated, this);
  Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CLibraryList::OnRightClick, this);
  Bind(wxEVT_MOTION, &CLibraryList::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CLibraryList::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CLibraryList::OnCaptureLost, this);
  // Presses land on the list's inner window.
  for (wxWindow* child : GetChildren()) child->Bind(wxEVT_LEFT_DOWN, &CLibraryList::OnLeftDown, this);
}

CLibraryList::~CLibraryList() {
  if (HasCapture()) ReleaseMouse();
  // SetImageList leaves ownership with the caller, so the images are detached from the control
  // first and then deleted here; the other order would leave the control with a dangling pointer
  // for a moment.
  SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
  delete mImages;
}

// Returns a reference, so the out-of-range case needs a static empty string that outlives the
// call. Callers test for an empty path instead of checking the index themselves.
const std::string& CLibraryList::PathAt(long item) const {
  static const std::string kNone;
  return item >= 0 && item < static_cast<long>(mPaths.size()) ? mPaths[static_cast<size_t>(item)] : kNone;
}

// Brings the list back to its empty state: rows, images, paths and thumbnails go together because
// they share the same index, and the remembered drag and menu rows would otherwise point at files
// of the previous folder.
void CLibraryList::ClearItems() {
  DeleteAllItems();
  SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
  delete mImages;
  mImages = nullptr;
  mPaths.clear();
  mThumbs.clear();
  mDragItem = -1;
  mMenuItem = -1;
}

// Reads the thumbnail stored for a file and falls back to the drawn placeholder when reading or
// conversion fails. True therefore means that `out` holds some picture, not that the file was
// readable; false is left for a placeholder that couldn't be converted. Title and description are
// handed over in both cases and may be empty.
bool CLibraryList::MakeThumbnail(const std::string& path, CvImage& out, std::string* title,
                                 std::string* description) {
  std::string t, d;
  CvDibSection picture;
  // Stays in force until the method returns, so the conversion further down is silent as well.
  SilentBoxes silent;
  try {
    LoadFileThumbnail(path, ExtensionOf(path), t, d, picture, kThumbSize);
  } catch (const CvFileError&) {
    // An emptied picture is what steers the code below to the placeholder; a refused file and a
    // lack of memory are treated alike.
    picture.Destroy();
  } catch (const std::bad_alloc&) {
    picture.Destroy();
  }
  CvClearError();
  if (title != nullptr) *title = t;
  if (description != nullptr) *description = d;
  out.FreePixels();
  if (!picture.IsNull() && CvDibSectionToImage(picture, out, false) > 0 && out.HasPixels()) return true;
  CvClearError();
  // The placeholder picture.
  const wxImage placeholder = PlaceholderBitmap().ConvertToImage();
  return CvWxImageToCvImage(placeholder, out);
}

// Replaces the contents of the list. An empty or unreadable folder yields no entries, so the list
// simply ends up empty.
void CLibraryList::FillFromFolder(const std::string& folder) {
  wxBusyCursor wait;
  ClearItems();
  // Every file of a listed kind, kind by kind.
  const std::vector<fs::directory_entry> entries = SortedEntries(folder);
  bool full = false;
  // The kind is the outer loop, so files are ordered by kind first and by name within it: "b.qzt"
  // comes before "a.bmp".
  for (const char* kind : kListedKinds) {
    for (const fs::directory_entry& e : entries) {
      std::error_code ec;
      if (!e.is_regular_file(ec)) continue;
      if (ExtensionOf(e.path().filename()) != kind) continue;
      mPaths.push_back(e.path().string());
      if (static_cast<int>(mPaths.size()) > kMaxFiles) {
        full = true;
        break;
      }
    }
    if (full) break;
  }
  if (full) CvDialog::StringBox(kStrTooManyFiles);
  if (mPaths.empty()) return;

  mImages = new wxImageList(kThumbSize, kThumbSize, false, static_cast<int>(mPaths.size()));
  size_t made = 0;
  for (const std::string& p : mPaths) {
    CvImage image;
    // A failure here ends the making of thumbnails, not the listing. If the third of five files
    // fails, `made` is 2: rows 0 and 1 get images 0 and 1, and rows 2 to 4 are inserted with image
    // -1, by name only.
    if (!MakeThumbnail(p, image)) {
      wxMessageBox("error");
      break;
    }
    wxBitmap bitmap = ThumbBitmap(image);
    mImages->Add(bitmap);
    mThumbs.push_back(bitmap);
    ++made;
  }
  SetImageList(mImages, wxIMAGE_LIST_NORMAL);
  for (size_t i = 0; i < mPaths.size(); ++i) {
    const wxString name = wxString::FromUTF8(fs::path(mPaths[i]).filename().string());
    InsertItem(static_cast<long>(i), name, i < made ? static_cast<int>(i) : -1);
  }
  Arrange(wxLIST_ALIGN_TOP);
}

// Opens only "qzt" and "qzh" files as documents. Pictures and the remaining kinds each get their
// own message, and a row without a path is ignored.
void CLibraryList::OpenItem(long item) {
  const std::string path = PathAt(item);
  if (path.empty()) return;
  const std::string tail = Tail3(path);
  if (tail == "bmp" || tail == "jpg" || tail == "gif" || tail == "png") {
    CvDialog::StringBox(kStrNoPictureOpen);
    return;
  }
  if (tail != "qzt" && tail != "qzh") {
    CvDialog::StringBox(kStrNoPoseOpen);
    return;
  }
  CvLibraryDrop& drop = CvDropRecord();
  drop.mDropPath = path;
  drop.mDropKind = 0;
  // The file's attributes stay as they are: a library file opens as any
  // other document.
  auto* app = dynamic_cast<CMorvexApp*>(wxTheApp);
  if (app == nullptr) return;
  CMorvexDoc* doc = app->OpenDocumentStandard(path);
  if (doc == nullptr) return;
  if (CMorvexView* view = doc->GetFirstView()) {
    if (CChildFrame* frame = view->GetParentFrame()) frame->Activate();
    view->SetFocus();
  }
}

void CLibraryList::ShowProperties(long item) {
  const std::string path = PathAt(item);
  if (path.empty()) return;
  CThumbShowDialog dialog(wxGetTopLevelParent(this));
  std::string title, description;
  // The result isn't checked because a file without a readable thumbnail still fills the dialog
  // with the placeholder.
  MakeThumbnail(path, dialog.mPicture, &title, &description);
  dialog.mTitle = title;
  dialog.mDescription = description;
  std::string name = path;
  CvStripDirectory(name);
  dialog.mFileName = name;
  dialog.mPath = path;
  const std::string ext = ExtensionOf(path);
  const int kind = ext == "qzt" ? 199 : ext == "qze" ? 200 : ext == "qzw" ? 201 : 202;
  dialog.mKind = CvWxLoadString(kind).utf8_string();
  // Has to come before DoModal, which doesn't return until the dialog is closed.
  CvNotifyBridgeDialog(&dialog);
  dialog.DoModal();
}

// Finds the view under a screen point. When GetFourViews succeeds, only those four views count,
// and a point outside all of them gives none instead of falling back to the active view; otherwise
// the active view is the only candidate.
CMorvexView* CLibraryList::DropTargetAt(const wxPoint& screen) {
  CMorvexView* active = gAppState.mActiveView;
  if (active == nullptr || active->GetDocument() == nullptr) return nullptr;
  CMorvexView* four[4] = {nullptr, nullptr, nullptr, nullptr};
  if (active->GetDocument()->GetFourViews(active, four)) {
    for (CMorvexView* v : four) {
      if (v != nullptr && v->IsShownOnScreen() && ScreenRectOf(v).Contains(screen)) return v;
    }
    return nullptr;
  }
  return ScreenRectOf(active).Contains(screen) ? active : nullptr;
}

bool CLibraryList::DropItemAt(long item, const wxPoint& screen, bool shift, bool ctrl) {
  const std::string path = PathAt(item);
  if (path.empty()) return false;
  CMorvexView* target = DropTargetAt(screen);
  if (target == nullptr) return false;
  // The pane under the pointer may not be the active one, so it is activated before the command
  // runs.
  if (target != gAppState.mActiveView) CMorvexView::MakeActiveView(target);
  CvLibraryDrop& drop = CvDropRecord();
  drop.mDropPath = path;
  drop.mDropKind = CvLibraryDropKind(path, shift, ctrl);
  // The view reads the drop point from the pointer.
  target->ExecuteCommand(kDropCommand);
  // The kind is cleared once the command has returned, so it describes a drop only while one is
  // being carried out; the path stays in the record. The true returned below means the command was
  // sent, not that it succeeded.
  drop.mDropKind = 0;
  return true;
}

void CLibraryList::OnLeftDown(wxMouseEvent& event) {
  // Skipping lets the control go on with its own handling of the press, which selects the item and
  // detects the start of a drag.
  event.Skip();
  if (gAppState.mActiveView != nullptr) SetCursor(CvWxLoadCursor(kCursorDrag));
}

void CLibraryList::OnBeginDrag(wxListEvent& event) {
  const long item = event.GetIndex();
  if (item < 0 || item >= static_cast<long>(mPaths.size())) return;
  mDragging = true;
  mDragItem = item;
  // With the mouse captured, motion and release keep arriving here while the pointer is over the
  // views, outside the list.
  if (!HasCapture()) CaptureMouse();
  // Thumbnails can be fewer than paths when making them stopped early. Such an item, or one whose
  // drag picture can't start, is still dragged, only without a picture.
  if (static_cast<size_t>(item) < mThumbs.size()) {
    mDragImage = std::make_unique<wxGenericDragImage>(mThumbs[static_cast<size_t>(item)]);
    if (mDragImage->BeginDrag(wxPoint(1, 1), this, true)) {
      mDragImage->Move(ScreenToClient(wxGetMousePosition()));
      mDragImage->Show();
    } else {
      mDragImage.reset();
    }
  }
}

void CLibraryList::OnMotion(wxMouseEvent& event) {
  event.Skip();
  if (!mDragging) return;
  const wxPoint screen = ClientToScreen(event.GetPosition());
  if (CMorvexView* view = gAppState.mActiveView) {
    CMainFrame* frame = gAppState.mMainFrame;
    // The hover call runs with the drop tool in place of the user's tool, which is restored at
    // once so that the drag leaves the selection of tools unchanged. The view has to be told this
    // way because the list holds the mouse capture.
    const int tool = frame != nullptr ? frame->GetCurrentTool() : 0;
    if (frame != nullptr) frame->SetCurrentTool(kDropHoverTool);
    const wxPoint at = view->ScreenToClient(screen);
    view->HoverAt(at.x, at.y);
    if (frame != nullptr) frame->SetCurrentTool(tool);
  }
  if (mDragImage) mDragImage->Move(event.GetPosition());
}

// Takes down the drag picture, the capture and the cursor, but leaves mDragItem alone; clearing
// that is up to the caller.
void CLibraryList::EndDrag() {
  if (mDragImage) {
    mDragImage->Hide();
    mDragImage->EndDrag();
    mDragImage.reset();
  }
  mDragging = false;
  if (HasCapture()) ReleaseMouse();
  SetCursor(wxNullCursor);
}

void CLibraryList::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  if (!mDragging) return;
  const long item = mDragItem;
  // The drag is ended before the drop, so the command doesn't run with the mouse still captured
  // and the drag picture on screen. Shift and Ctrl are read at the release, so keys pressed during
  // the drag count.
  EndDrag();
  if (item >= 0) DropItemAt(item, ClientToScreen(event.GetPosition()), CvIsKeyDown(VK_SHIFT), CvIsKeyDown(VK_CONTROL));
  mDragItem = -1;
}

// The capture is already gone at this point, so it must not be released again. The drag is dropped
// without touching a view, and the cleared mDragging makes a later button release do nothing.
void CLibraryList::OnCaptureLost(wxMouseCaptureLostEvent&) {
  if (mDragImage) {
    mDragImage->Hide();
    mDragImage->EndDrag();
    mDragImage.reset();
  }
  mDragging = false;
  mDragItem = -1;
}

void CLibraryList::OnActivated(wxListEvent& event) { OpenItem(event.GetIndex()); }

void CLibraryList::OnRightClick(wxListEvent& event) {
  mMenuItem = event.GetIndex();
  if (mMenuItem < 0) return;
  wxMenu menu;
  menu.Append(kCmdLibraryProperties, CvWxLoadString(CvMenuTextId(541, kCmdLibraryProperties)));
  const int chosen = GetPopupMenuSelectionFromUser(menu, ScreenToClient(wxGetMousePosition()));
  // The menu call blocks until a choice is made; the row is then copied and the member reset, so
  // no remembered row is left behind while the properties dialog is open.
  const long item = mMenuItem;
  mMenuItem = -1;
  if (chosen == kCmdLibraryProperties) ShowProperties(item);
}

// ---------------------------------------------------------------------------
// Window

CLibraryDialog::CLibraryDialog(wxWindow* parent)
    : CPaletteWindow(parent, kShowCommand, &gAppState.mShown.mLibrary, CvWxLoadString(CvDialogTextId(kWindowTitle, 0)),
                     wxSize(450, 90), wxRESIZE_BORDER) {
  wxPanel* panel = GetPanel();
  // Tree, list and band are children of the panel, which deletes them with itself; the destructor
  // therefore doesn't.
  mTree = new CLibraryTree(this, panel, kTreeId);
  mList = new CLibraryList(panel, kListId);
  mBand = new wxWindow(panel, wxID_ANY);
  mBand->SetCursor(wxCursor(wxCURSOR_SIZEWE));
  mBand->Bind(wxEVT_LEFT_DOWN, &CLibraryDialog::OnBandDown, this);
  mBand->Bind(wxEVT_LEFT_UP, &CLibraryDialog::OnBandUp, this);
  mBand->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CLibraryDialog::OnBandCaptureLost, this);
  mTree->Bind(wxEVT_TREE_SEL_CHANGED, &CLibraryDialog::OnSelChanged, this);
  mTree->Bind(wxEVT_CONTEXT_MENU, &CLibraryDialog::OnContextMenu, this);
  panel->Bind(wxEVT_CONTEXT_MENU, &CLibraryDialog::OnContextMenu, this);
  panel->Bind(wxEVT_SIZE, &CLibraryDialog::OnPanelSize, this);
  ApplyPaletteFont();
  SetMinClientSize(wxSize(120, 60));
  gAppState.mLibraryWindow = this;
  LayoutChildren();
}

CLibraryDialog::~CLibraryDialog() {
  // The pointer is cleared only if it still refers to this window, so the registration of another
  // one isn't wiped out.
  if (gAppState.mLibraryWindow == this) gAppState.mLibraryWindow = nullptr;
}

fs::path CLibraryDialog::LibraryFolder() {
  // A folder set in sLibraryFolder takes precedence over the search next to the executable.
  if (!sLibraryFolder.empty()) return sLibraryFolder;
  return LibraryFolderOf(fs::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path());
}

// Looks beside the program first and then in the installed layout. For /opt/app/bin that is
// /opt/app/bin/Morvex_LIB, then /opt/app/share/morvex5/Morvex_LIB. If neither exists, the first
// path is returned anyway, and reading it later gives no entries.
fs::path CLibraryDialog::LibraryFolderOf(const fs::path& exe) {
  const fs::path beside = exe / "Morvex_LIB";
  std::error_code ec;
  if (fs::is_directory(beside, ec)) return beside;
  const fs::path installed = exe.parent_path() / "share" / "morvex5" / "Morvex_LIB";
  return fs::is_directory(installed, ec) ? installed : beside;
}

// The folder chosen by the user, which RunCommand stores in the preferences, or a default in the
// user data directory while none is set.
fs::path CLibraryDialog::UserFolder() {
  if (gGlobals.mPrefs != nullptr && !gGlobals.mPrefs->mMyFolder.empty()) return gGlobals.mPrefs->mMyFolder;
  return fs::path(wxStandardPaths::Get().GetUserDataDir().utf8_string()) / "Morvex_LIB";
}

// Adds one folder and, through AddSubfolders, everything below it, depth first. mFolderCount
// steers the walk: -2 means folders aren't counted, 0 or more is the number added so far, and -1
// means the limit was reached and nothing further is added. The folder that reaches the limit
// triggers the message but is still added itself, without its subfolders.
void CLibraryDialog::AddFolderItem(const wxTreeItemId& parent, const std::string& caption, const std::string& path) {
  if (mFolderCount == -1) return;
  if (mFolderCount >= 0) {
    ++mFolderCount;
    if (mFolderCount >= kMaxUserFolders) {
      mFolderCount = -1;
      CvDialog::StringBox(kStrTooManyFolders);
    }
  }
  const wxTreeItemId item = mTree->AppendItem(parent, wxString::FromUTF8(caption), -1, -1, new PathData(path));
  if (!path.empty()) AddSubfolders(item, path);
}

void CLibraryDialog::AddSubfolders(const wxTreeItemId& parent, const std::string& folder) {
  for (const fs::directory_entry& e : SortedEntries(folder)) {
    // Checked for each entry because the limit may have been reached deep inside the previous one;
    // this ends the loops on every level.
    if (mFolderCount == -1) return;
    if (!IsRealFolder(e)) continue;
    AddFolderItem(parent, e.path().filename().string(), e.path().string());
  }
}

// Appends to what is there, so ClearAll has to run first when the tree is refilled. That call
// removes the hidden root too, which is why it is created on demand.
void CLibraryDialog::FillTree() {
  if (!mTree->GetRootItem().IsOk()) mTree->AddRoot("");
  const wxTreeItemId root = mTree->GetRootItem();
  // The program's own folders are exempt from the limit. Counting starts at 0 for the user's part,
  // whose caption item counts as the first folder.
  mFolderCount = -2;
  AddSubfolders(root, LibraryFolder().string());
  mFolderCount = 0;
  AddFolderItem(root, CvWxLoadString(kStrUserCaption).utf8_string(), UserFolder().string());
  mFolderCount = 0;
}

void CLibraryDialog::ClearAll() {
  mTree->DeleteAllItems();
  mList->ClearItems();
}

void CLibraryDialog::RunCommand(int id) {
  if (id == kCmdLibraryRefresh) {
    ClearAll();
    FillTree();
  } else if (id == kCmdLibraryNewFolder) {
    std::string chosen;
    if (sChooseFolder) {
      chosen = sChooseFolder();
    } else {
      wxDirDialog dialog(reinterpret_cast<wxWindow*>(gAppState.mMainFrame), CvWxLoadString(kStrChooseFolder));
      if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetPath().utf8_string();
    }
    // A cancelled choice leaves before anything is cleared, so the stored folder and the tree
    // remain as they were.
    if (chosen.empty()) return;
    if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mMyFolder = chosen;
    ClearAll();
    FillTree();
  }
}

void CLibraryDialog::OnSelChanged(wxTreeEvent& event) { mList->FillFromFolder(mTree->PathOf(event.GetItem())); }

void CLibraryDialog::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu menu;
  menu.Append(kCmdLibraryRefresh, CvWxLoadString(CvMenuTextId(539, kCmdLibraryRefresh)));
  menu.Append(kCmdLibraryNewFolder, CvWxLoadString(CvMenuTextId(539, kCmdLibraryNewFolder)));
  wxPoint at = event.GetPosition();
  // A menu opened from the keyboard carries no position and appears at the panel's top left
  // corner. Otherwise the position is in screen coordinates, whichever window sent the event, so
  // one conversion serves both tree and panel.
  at = at == wxDefaultPosition ? wxPoint(0, 0) : GetPanel()->ScreenToClient(at);
  const int chosen = GetPanel()->GetPopupMenuSelectionFromUser(menu, at);
  if (chosen == kCmdLibraryRefresh || chosen == kCmdLibraryNewFolder) RunCommand(chosen);
}

void CLibraryDialog::LayoutChildren() {
  const wxSize client = GetPanel()->GetClientSize();
  const int height = std::max(client.y, 10);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp doesn't
  // allow: a client width of 25 gives bounds 10 and 10, one of 300 gives 10 and 280. The clamped
  // value is stored, so a tree narrowed by a small window stays narrow when the window grows
  // again.
  mTreeWidth = std::clamp(mTreeWidth, 10, std::max(10, client.x - 20));
  mTree->SetSize(0, 0, std::max(mTreeWidth - kSplitBand, 2), height);
  mBand->SetSize(mTreeWidth - kSplitBand, 0, kSplitBand, height);
  mList->SetSize(mTreeWidth + 1, 0, std::max(client.x - mTreeWidth - 1, 10), height);
  mList->Arrange(wxLIST_ALIGN_TOP);
}

// A width out of range is refused, not clamped: with a client width of 300 and a tree of 150, a
// move by 200 would give 350, above 280, and changes nothing.
void CLibraryDialog::ResizeTree(int dx) {
  const int width = mTreeWidth + dx;
  const wxSize client = GetPanel()->GetClientSize();
  if (width < 10 || width > client.x - 20) return;
  mTreeWidth = width;
  LayoutChildren();
}

void CLibraryDialog::OnPanelSize(wxSizeEvent& event) {
  event.Skip();
  if (mList != nullptr) LayoutChildren();
}

void CLibraryDialog::OnBandDown(wxMouseEvent& event) {
  mBandDrag = true;
  // Start and end of the drag are both taken in screen coordinates, so their difference is the
  // distance moved whatever the band's own position.
  mBandStartX = mBand->ClientToScreen(event.GetPosition()).x;
  if (!mBand->HasCapture()) mBand->CaptureMouse();
}

void CLibraryDialog::OnBandUp(wxMouseEvent& event) {
  if (!mBandDrag) return;
  mBandDrag = false;
  if (mBand->HasCapture()) mBand->ReleaseMouse();
  // The split moves once, on release; the band doesn't follow the pointer during the drag.
  ResizeTree(mBand->ClientToScreen(event.GetPosition()).x - mBandStartX);
}

// Losing the capture cancels the drag and keeps the old width, since OnBandUp then returns at its
// first test.
void CLibraryDialog::OnBandCaptureLost(wxMouseCaptureLostEvent&) { mBandDrag = false; }
