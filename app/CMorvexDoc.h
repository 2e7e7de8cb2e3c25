#pragma once
// A document: one scene, its file, and the child frames that show it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class CChildFrame;
class CMorvexView;
class CvMDocObj;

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
