#pragma once
// Small dialogs around files and picture output: the two questions of the
// numbered save, the output-size dialogs, the JPEG settings and the scale
// field of the export file dialogs. None acts on the scene: each collects
// values for its caller and answers how it was closed.

#include <filesystem>
#include <string>

#include "platform/wx/CTableDialog.h"
#include "ui/CNoticeDialogs.h"

struct CvFileChoice;
class wxWindow;

// Dialog 321: the name is too long for a numbered backup; OK saves by
// overwriting, Cancel does not save.
class CFileNameErrDialog : public CNoticeDialog {
 public:
  explicit CFileNameErrDialog(wxWindow* parent = nullptr);
};
// Dialog 322: the sequence number passed 9999.
class CSeqNumErrDialog : public CNoticeDialog {
 public:
  explicit CSeqNumErrDialog(wxWindow* parent = nullptr);
};

// The size part of dialogs 228, 349 and 358: width edit 1017, height edit
// 1018 and a keep-ratio check box. The caller sets the two texts; the
// dialog takes them as the starting size when it opens, whose ratio the other side follows
// while keep-ratio is ticked (a starting side of 0 leaves the other side
// alone). OK accepts whole numbers within the dialog's limits, otherwise
// message 62061 and the dialog stays open.
class CSizeDialog : public CTableDialog {
 public:
  static constexpr int kWidthEdit = 1017;
  static constexpr int kHeightEdit = 1018;

  void DoDataExchange(CDataExchange& dx) override;
  // The texts as numbers (0 when not a number).
  int Width() const;
  int Height() const;
  // Whether the texts are sizes the dialog accepts.
  bool SizeAccepted() const;

  std::string mWidthText;
  std::string mHeightText;
  int mKeepRatio = 1;
  int mStartWidth = 0;
  int mStartHeight = 0;

 protected:
  CSizeDialog(wxWindow* parent, const CDlgTemplate& table, int keepRatioId, int maxWidth, int maxHeight);
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void Follow(int id);
  int mKeepRatioId;
  int mMaxWidth;
  int mMaxHeight;
  bool mFollowing = false;
};

// Dialog 228 "輸出尺寸 (1～4000)".
class COutputSizeDialog : public CSizeDialog {
 public:
  explicit COutputSizeDialog(wxWindow* parent = nullptr);
};
// Dialog 349 "輸出尺寸": width 1..512, height 1..384. Run through the dialog
// bridge with the fields "width" and "height", as dialog 228.
constexpr int kCvDlgOutputSizeRatio = 349;
class COutputSizeRatioDialog : public CSizeDialog {
 public:
  explicit COutputSizeRatioDialog(wxWindow* parent = nullptr);
};
// Dialog 358 "JPEG 輸出設置": the size (1..4000) and the quality on a
// trackbar from 80 to 100; the caller's quality stays when the trackbar is
// never moved.
class CJpegDialog : public CSizeDialog {
 public:
  static constexpr int kQualitySlider = 1003;
  explicit CJpegDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mQuality = 98;

 protected:
  void OnInitDialog() override;
};

// The scale text of the export file dialogs: true with the value when it is
// a positive finite number (any finite number when signedScale is set).
bool CvParseScaleText(const std::string& text, double& scale, bool signedScale = false);
// The scale as the field shows it ("%.6f").
std::string CvScaleText(double scale);
// The export file dialog with the scale field ("倍率") and, for DirectX,
// the "翻轉貼圖" check box (flip not null). A scale text that is not a
// positive number refuses OK: the message, then the dialog again. Answers
// the chosen path (empty when cancelled) with the scale and flag updated.
std::filesystem::path CvChooseScaledFile(const CvFileChoice& choice, double& scale, int* flip,
                                         wxWindow* parent = nullptr);
