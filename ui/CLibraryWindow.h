// The material library window: a folder tree of the library folder and the
// user's own folder on the left, the models, poses, animations and pictures
// of the selected folder as 70 x 70 thumbnails on the right. A file is used
// by dragging it onto a view (the view places, applies or shows it by the
// drop record below); a model also opens by double-click; the context menu
// of a file shows its properties.
//
// Folder scans never follow directory links, so a link loop in a library
// cannot make the tree endless; the user's tree stops at 2000 folders and
// a folder's list at 501 files.
#pragma once

#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/CPaletteWindow.h"

class CLibraryDialog;
class CMorvexView;
class CvImage;
class wxGenericDragImage;
class wxImageList;

// What the library window hands to the view it drops a file on (command
// kCmdLibraryDrop of that view reads it).
struct CvLibraryDrop {
  // 0 nothing, 2 model, 3 pose, 4 animation (replace), 5 animation (add
  // after the existing keys), 6 picture, 7 animation (the view asks).
  int mDropKind = 0;
  std::string mDropPath;
};
CvLibraryDrop& CvDropRecord();

// The drop kind of a file by the last three characters of its name (lower
// cased) and the keys held; 0 for a file the views do not take.
int CvLibraryDropKind(const std::string& path, bool shift, bool ctrl);

// The folder tree. Every item's data is its folder's full path.
class CLibraryTree : public wxTreeCtrl {
 public:
  CLibraryTree(CLibraryDialog* dialog, wxWindow* parent, int id);
  // The folder of an item (empty for none).
  std::string PathOf(const wxTreeItemId& item) const;
  // The items of the tree in display order, each with its depth (1 for a
  // top-level item) and caption; for tests and the window's own checks.
  std::vector<std::pair<int, std::string>> Outline() const;

 private:
  CLibraryDialog* mDialog;
};

// The file list of the selected folder.
class CLibraryList : public wxListCtrl {
 public:
  static constexpr int kThumbSize = 70;
  static constexpr int kMaxFiles = 500;

  CLibraryList(wxWindow* parent, int id);
  ~CLibraryList() override;

  // Lists the library files of a folder (models, poses, animations,
  // pictures; names matched without regard to case) with their thumbnails.
  // More than 500 files: the first 501 and message 203.
  void FillFromFolder(const std::string& folder);
  // Frees the paths and thumbnails and removes every item.
  void ClearItems();
  const std::string& PathAt(long item) const;
  // The thumbnail of a file: its stored picture, scaled to fit 70 x 70 on
  // white, or the program's placeholder picture. False when not even that
  // can be made.
  static bool MakeThumbnail(const std::string& path, CvImage& out, std::string* title = nullptr,
                            std::string* description = nullptr);

  // Double-click on an item: a model opens as a document; pictures, poses
  // and animations show their messages.
  void OpenItem(long item);
  // The properties dialog of an item.
  void ShowProperties(long item);
  // The end of a drag of `item` with the pointer at `screen`: the view under
  // the pointer (among the active document's views) runs the drop. False
  // when no view took it.
  bool DropItemAt(long item, const wxPoint& screen, bool shift, bool ctrl);
  // The view a drop at `screen` goes to (null: none).
  static CMorvexView* DropTargetAt(const wxPoint& screen);

  bool IsDragging() const { return mDragging; }

 private:
  void OnBeginDrag(wxListEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnActivated(wxListEvent& event);
  void OnRightClick(wxListEvent& event);
  void EndDrag();

  std::vector<std::string> mPaths;
  std::vector<wxBitmap> mThumbs;
  wxImageList* mImages = nullptr;
  std::unique_ptr<wxGenericDragImage> mDragImage;
  bool mDragging = false;
  long mDragItem = -1;
  long mMenuItem = -1;
};

class CLibraryDialog : public CPaletteWindow {
 public:
  static constexpr int kTreeId = 1308;
  static constexpr int kListId = 1128;
  static constexpr int kMaxUserFolders = 2000;
  static constexpr int kSplitBand = 8;

  explicit CLibraryDialog(wxWindow* parent);
  ~CLibraryDialog() override;

  // The library folder beside the program (or in the installed data
  // folder) and the user's folder (the preference, or a folder under the
  // user's data directory). Tests may set sLibraryFolder.
  static std::filesystem::path LibraryFolder();
  // The library folder of a program in `programFolder`: "Morvex_LIB" there,
  // else in share/morvex5 beside that folder, else the first (missing).
  static std::filesystem::path LibraryFolderOf(const std::filesystem::path& programFolder);
  static std::filesystem::path UserFolder();
  static inline std::filesystem::path sLibraryFolder;

  // Builds the tree again: the library's folders, then the user's folder
  // under the caption "素材".
  void FillTree();
  void ClearAll();
  // Moves the tree's right edge by dx pixels (refused when the tree would
  // get narrower than 10 or leave less than 20 pixels).
  void ResizeTree(int dx);
  // Context-menu commands: kCmdLibraryRefresh, and kCmdLibraryNewFolder to choose the user folder.
  void RunCommand(int id);
  // The folder chooser of kCmdLibraryNewFolder (tests replace it): empty when cancelled.
  static inline std::function<std::string()> sChooseFolder;

  CLibraryTree* GetTree() const { return mTree; }
  CLibraryList* GetList() const { return mList; }
  int GetTreeWidth() const { return mTreeWidth; }

 private:
  friend class CLibraryTree;
  void AddFolderItem(const wxTreeItemId& parent, const std::string& caption, const std::string& path);
  void AddSubfolders(const wxTreeItemId& parent, const std::string& folder);
  void LayoutChildren();
  void OnPanelSize(wxSizeEvent& event);
  void OnSelChanged(wxTreeEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnBandDown(wxMouseEvent& event);
  void OnBandUp(wxMouseEvent& event);
  void OnBandCaptureLost(wxMouseCaptureLostEvent& event);

  CLibraryTree* mTree = nullptr;
  CLibraryList* mList = nullptr;
  wxWindow* mBand = nullptr;
  int mTreeWidth = 180;
  // Folders counted in the current fill: -2 not counted, -1 limit reached.
  int mFolderCount = -2;
  bool mBandDrag = false;
  int mBandStartX = 0;
};
