#pragma once
// A document: one scene, its file, and the child frames that show it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class CChildFrame;
class CMorvexView;
class CvMDocObj;
class CvMObject;
class CvQFile;
class CvQView;
struct CvDisplaySettings;

class CMorvexDoc {
 public:
  CMorvexDoc();
  ~CMorvexDoc();
  CMorvexDoc(const CMorvexDoc&) = delete;
  CMorvexDoc& operator=(const CMorvexDoc&) = delete;

  // Life cycle. Each answers false when it failed; the failure has been
  // reported and nothing was changed.
  bool OnNewDocument();
  bool OnOpenDocument(const std::filesystem::path& path);
  bool OnSaveDocument(const std::filesystem::path& path);
  void OnCloseDocument();

  CvMDocObj* GetDocObj() const { return mDocObj.get(); }
  const std::filesystem::path& GetPathName() const { return mFile; }
  std::string GetTitle() const;
  void SetModifiedFlag(bool modified = true) { mModified = modified ? 1 : 0; }
  bool IsModified() const { return mModified != 0; }

  // Views of this document, in the order they were added.
  const std::vector<CMorvexView*>& GetViews() const { return mViews; }
  void AddView(CMorvexView* view);
  void RemoveView(CMorvexView* view);
  CMorvexView* GetFirstView() const { return mViews.empty() ? nullptr : mViews.front(); }
  // Redraws every view of the document except `sender`.
  void UpdateAllViews(CMorvexView* sender = nullptr);

  // ---- Document views, frames and the four-view layout ---------------------
  // (CMorvexDocViews.cpp.) Pane order: 0 = row 0 column 1, 1 = row 0
  // column 0, 2 = row 1 column 0, 3 = row 1 column 1.
  // The child frames that show the document, in the order of its views.
  std::vector<CChildFrame*> GetFrames() const;
  bool GetFourViews(CMorvexView* view, CMorvexView* out[4]) const;
  int IndexInFourViews(CMorvexView* view) const;
  CMorvexView* FindPerspectiveView(CMorvexView* view) const;
  int PaneForView(CMorvexView* view) const;
  int IndexOfQView(const CvQView* qview) const;
  CvQView* QViewAt(int index) const;
  CMorvexView* ViewAt(int index) const;
  void RefreshViews(CMorvexView* view);
  void RedrawAllViews(CMorvexView* view, bool skipGiven);
  void RedrawAllViewsLike(CMorvexView* view);
  bool RedrawOtherFourViews(CMorvexView* view);
  void ScaleAllCameras(double factor);
  void BeginDraftRedraw();
  void EndDraftRedraw();
  void SetViewType(CMorvexView* view, int type);
  bool SyncPlaneViews(CMorvexView* view);
  bool SyncDisplaySettings(CMorvexView* view);
  // Operation 0 push history, 1 undo, 2 redo, 3 push and fit (flat panes);
  // 4 and 6 reset history, 5 fit (all four).
  bool ApplyToFourViews(CMorvexView* view, int operation, CvMObject* argument);
  uint8_t ResetFourViews(const CvDisplaySettings* record, const int* colour, bool flag);
  void UpdatePaneCombos();
  CChildFrame* OpenNewFrame(CChildFrame* frame);
  CChildFrame* OpenFourViewFrame(CChildFrame* frame);
  CChildFrame* OpenSingleViewFrame(CChildFrame* frame);
  void LeaveFourViews(CMorvexView* view);
  void CascadeFrame(CChildFrame* frame);
  // The view records of the document stream: a count, then per view its
  // layout word, the frame placement and its view block. Reading rebuilds
  // the frames; a damaged record throws CvFileError.
  void ReadViews(CvQFile& stream);
  void WriteViews(CvQFile& stream);
  int mComboUpdate = 0;
  CChildFrame* mFrameToDiscard = nullptr;
  int mRedrawAfterLoad = 0;
  // Pane (0, 0) of a four-view file just read: the application activates
  // it once the open is done.
  CMorvexView* mViewToActivate = nullptr;
  static inline int sCascadeIndex = 0;
  // ---- end of the document views block ----------------------------------

  int mModified = 0;
  int mFourViews = 0;
  int mLocked = 0;
  int mLoaded = 0;
  int mHumanBody = 0;
  std::filesystem::path mFile;
  std::unique_ptr<CvMDocObj> mDocObj;
  int mAutoSavePhase = 0;
  uint32_t mLastActivity = 0;  // 0 while a command runs
  uint32_t mLastSaveTick = 0;

 private:
  std::vector<CMorvexView*> mViews;
};
