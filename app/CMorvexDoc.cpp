#include "app/CMorvexDoc.h"

#include <algorithm>

#include "app/CMorvexView.h"
#include "scene/CvMDocObj.h"

CMorvexDoc::CMorvexDoc() = default;

CMorvexDoc::~CMorvexDoc() = default;

bool CMorvexDoc::OnNewDocument() {
  mDocObj = std::make_unique<CvMDocObj>();
  mModified = 0;
  return true;
}

bool CMorvexDoc::OnOpenDocument(const std::filesystem::path& path) {
  (void)path;
  return false;  // the document stream is not read yet
}

bool CMorvexDoc::OnSaveDocument(const std::filesystem::path& path) {
  (void)path;
  return false;  // the document stream is not written yet
}

void CMorvexDoc::OnCloseDocument() {}

std::string CMorvexDoc::GetTitle() const {
  if (mFile.empty()) return "Untitled";
  return mFile.filename().string();
}

void CMorvexDoc::AddView(CMorvexView* view) { mViews.push_back(view); }

void CMorvexDoc::RemoveView(CMorvexView* view) {
  mViews.erase(std::remove(mViews.begin(), mViews.end(), view), mViews.end());
}

void CMorvexDoc::UpdateAllViews(CMorvexView* sender) {
  for (CMorvexView* view : mViews) {
    if (view != sender) view->Refresh(false);
  }
}
