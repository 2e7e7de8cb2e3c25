// The dialogs that explain a refusal, ask for a confirmation or let the
// user pick one of a few choices. Their pictures are drawn by the program;
// the bridge answers whether OK was pressed or which radio was chosen.
#pragma once

#include <string>

#include "platform/wx/CTableDialog.h"

// A table dialog whose pictures are drawn when it shows and whose other
// buttons than OK and Cancel end it with their own id.
class CNoticeDialog : public CTableDialog {
 public:
  CNoticeDialog(wxWindow* parent, const CDlgTemplate& table);

 protected:
  void OnInitDialog() override;
};

// Dialog 227: the selection's figures, one text per control.
class CInfoDialog : public CNoticeDialog {
 public:
  explicit CInfoDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  // Kind 1023, symmetry 1024, region groups 1025, objects 1026, vertices
  // 1027, lines 1028, faces 1029, triangles 1030, quads 1031, layer 1032.
  std::string mText[10];
  static constexpr int kTexts[10] = {1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032};
};

class CQueryDialog : public CNoticeDialog {
 public:
  explicit CQueryDialog(wxWindow* parent = nullptr);
};

// The two mode-change dialogs place their picture and text in pixels.
class CStandardModeDialog : public CNoticeDialog {
 public:
  explicit CStandardModeDialog(wxWindow* parent = nullptr);

 protected:
  void OnInitDialog() override;
};

class CSymmetricModeDialog : public CNoticeDialog {
 public:
  explicit CSymmetricModeDialog(wxWindow* parent = nullptr);

 protected:
  void OnInitDialog() override;
};

// Dialog 323: 0 standard, 1 symmetric.
class CMangaModeDialog : public CNoticeDialog {
 public:
  explicit CMangaModeDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mMode = -1;
};

class CDoubleSideDialog : public CNoticeDialog {
 public:
  explicit CDoubleSideDialog(wxWindow* parent = nullptr);
};

class CTextureChangeDialog : public CNoticeDialog {
 public:
  explicit CTextureChangeDialog(wxWindow* parent = nullptr);
};

class CBooleanHelpDialog : public CNoticeDialog {
 public:
  explicit CBooleanHelpDialog(wxWindow* parent = nullptr);

 protected:
  void OnInitDialog() override;
};

class CBooleanErrDialog : public CNoticeDialog {
 public:
  explicit CBooleanErrDialog(wxWindow* parent = nullptr);
};

class CBooleanErr2Dialog : public CNoticeDialog {
 public:
  explicit CBooleanErr2Dialog(wxWindow* parent = nullptr);
};

class CSharpRateInfoDialog : public CNoticeDialog {
 public:
  explicit CSharpRateInfoDialog(wxWindow* parent = nullptr);

 protected:
  void OnInitDialog() override;
};

class CPipeWizardDialog : public CNoticeDialog {
 public:
  explicit CPipeWizardDialog(wxWindow* parent = nullptr);
};

class CPipeErrDialog : public CNoticeDialog {
 public:
  explicit CPipeErrDialog(wxWindow* parent = nullptr);
};

// Dialog 359: 0 robot, 1 human, 2 octopus.
class CBonePlaceDialog : public CNoticeDialog {
 public:
  explicit CBonePlaceDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;
  int mKind = -1;
};

class CBoneFitErrDialog : public CNoticeDialog {
 public:
  explicit CBoneFitErrDialog(wxWindow* parent = nullptr);
};

class CBoneRemoveDialog : public CNoticeDialog {
 public:
  explicit CBoneRemoveDialog(wxWindow* parent = nullptr);
};

class CBoneRestoreDialog : public CNoticeDialog {
 public:
  explicit CBoneRestoreDialog(wxWindow* parent = nullptr);
};

// Dialog 523: a pose stored over morph libraries.
inline constexpr int kCvDlgMorphBonePose = 523;
class CMorphBonePoseDialog : public CNoticeDialog {
 public:
  explicit CMorphBonePoseDialog(wxWindow* parent = nullptr);
};
