// The small dialogs of the morph window: the new library's name (516), a
// new target with its texture shift (517), the new names of a library
// (518) and of a target (522), a target's rate (524) and the question
// before a bone pose is stored in a scene with morph libraries (523).
// Each runs through the dialog bridge: CvDialog::RunValueDialog with the
// fields below.
#pragma once

#include <string>

#include "core/CvDialog.h"
#include "platform/wx/CTableDialog.h"

enum : int {
  kCvDlgMorphBaseName = 516,    // "name", "texture"
  kCvDlgMorphTargetName = 517,  // "name", "du", "dv", "textureShift"
  kCvDlgMorphBaseRename = 518,  // "name"
  kCvDlgMorphTargetRename = 522,  // "name"
  kCvDlgMorphBoneOk = 523,
  kCvDlgMorphRate = 524,  // "rate"
};

class CMorphBaseNameDialog : public CTableDialog {
 public:
  enum : int { kName = 1387, kTexture = 1390 };
  explicit CMorphBaseNameDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  std::string mName;
  int mTexture = 0;

 protected:
  void OnInitDialog() override;
};

class CMorphTgtNameDialog : public CTableDialog {
 public:
  enum : int { kName = 1388, kShiftH = 1414, kShiftV = 1415, kTextureShift = 1411, kLabelH = 1412, kLabelV = 1413,
               kHint = 1416 };
  explicit CMorphTgtNameDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  // The shift edits and their labels follow the check.
  void UpdateShiftControls();
  std::string mName;
  double mShiftV = 0.0;
  double mShiftH = 0.0;
  int mTextureShift = 0;

 protected:
  void OnInitDialog() override;
};

class CMorphBaseNameChDialog : public CTableDialog {
 public:
  enum : int { kName = 1387 };
  explicit CMorphBaseNameChDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  std::string mName;

 protected:
  void OnInitDialog() override;
};

class CMorphTgtNameChDialog : public CTableDialog {
 public:
  enum : int { kName = 1388 };
  explicit CMorphTgtNameChDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  std::string mName;
};

class CMorphTgtValDialog : public CTableDialog {
 public:
  enum : int { kRate = 1017 };
  explicit CMorphTgtValDialog(wxWindow* parent);
  void DoDataExchange(CDataExchange& dx) override;
  int mRate = 0;

 protected:
  void OnInitDialog() override;
};

class CMorphBoneOkDialog : public CTableDialog {
 public:
  explicit CMorphBoneOkDialog(wxWindow* parent);
};

// Runs one of the dialogs above over the bridge's fields; answers the id it
// ended with. `notify` tells the bridge's observer (window tests).
int CvRunMorphDialog(int dialogId, CvDialogData& data, wxWindow* parent, void (*notify)(wxDialog*));
