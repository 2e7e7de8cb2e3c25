#pragma once
// The dialogs of the additional information that package files carry: the
// information of one document or file (533), the material library's
// read-only properties (540) and the batch change of many files (555).

#include <functional>
#include <string>

#include "app/CMorvexDocAutosave.h"
#include "core/CvImage.h"
#include "platform/wx/CTableDialog.h"

// Dialog 533: title (at most 60 characters), description (at most 254),
// "compress when saving" and the 70 x 70 picture (bottom row first). The
// button "use the current view" replaces the picture by what mRender makes.
class CThumbDialog : public CTableDialog {
 public:
  static constexpr int kTitleEdit = 1434;
  static constexpr int kDescriptionEdit = 1435;
  static constexpr int kCompressCheck = 1436;
  static constexpr int kPicture = 1437;
  static constexpr int kUseViewButton = 3;
  static constexpr size_t kTitleMax = 60;
  static constexpr size_t kDescriptionMax = 254;

  explicit CThumbDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  // The button "use the current view".
  void OnUseCurrentView();

  std::string mCaption;  // replaces the caption when not empty
  std::string mTitle;
  std::string mDescription;
  int mCompress = 0;
  CvImage mPicture;
  int mCompressDisabled = 0;
  std::function<bool(CvImage&)> mRender;

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void ShowPicture();
};

// Dialog 540: kind, file name, title, description, location and picture of
// a library item; nothing is written back.
class CThumbShowDialog : public CTableDialog {
 public:
  explicit CThumbShowDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  std::string mKind;
  std::string mFileName;
  std::string mTitle;
  std::string mDescription;
  std::string mPath;
  CvImage mPicture;  // bottom row first
};

// Dialog 555: how the information of many files changes. Every member
// starts empty or 0; the view size is refused on OK outside 0..2000.
class CManyThumbDialog : public CTableDialog {
 public:
  static constexpr int kTitleEdit = 1017;
  static constexpr int kDescriptionEdit = 1018;
  static constexpr int kTitleModes = 1006;
  static constexpr int kDescriptionModes = 1010;
  static constexpr int kNewThumbnails = 1014;
  static constexpr int kCompress = 1015;
  static constexpr int kViewSize = 1444;
  static constexpr int kAdjustDisplay = 1445;
  static constexpr int kLightFront = 1446;
  static constexpr int kBetaMark = 1447;

  explicit CManyThumbDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  const CBatchThumbValues& Values() const { return mValues; }

 private:
  CBatchThumbValues mValues;
};
