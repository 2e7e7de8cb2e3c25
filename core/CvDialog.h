// The dialog bridge: the one place through which the core opens its modal
// dialogs, shows its numbered messages and reports a pending error. The
// core passes plain values and gets plain values back; every value dialog
// reads its start values from the caller and the preferences, and on OK
// writes the results back to the caller and the remembered values back to
// the preferences. The windows behind it come from a replaceable sink: the
// application installs the one that shows real dialogs, tests install a
// scripted one. The default sink writes to the error output and answers
// every question with Cancel.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CvPrefs;
class CvMTexMapping;

enum CvBoxIcon { kCvIconNone = 0, kCvIconError = 1, kCvIconWarning = 2, kCvIconInfo = 3 };

// Buttons and answers of a message box (1 OK, 2 Cancel, 6 Yes, 7 No); the
// value dialogs end with 1 (OK), 2 (Cancel) or the id of another button.
enum CvBoxButtons { kCvBoxOk = 0, kCvBoxOkCancel = 1, kCvBoxYesNo = 4 };
enum CvBoxAnswer { kCvAnswerOk = 1, kCvAnswerCancel = 2, kCvAnswerYes = 6, kCvAnswerNo = 7 };

// The fields a value dialog shows and edits, by name: numbers (ints travel
// as doubles), texts, and the preferences copy of the preference sheet.
// A field `<name>.enabled` of 0 asks the dialog to disable that control.
struct CvDialogData {
  std::map<std::string, double> mNumbers;
  std::map<std::string, std::string> mTexts;
  CvPrefs* mPrefs = nullptr;

  double Number(const std::string& name, double fallback = 0.0) const {
    auto it = mNumbers.find(name);
    return it == mNumbers.end() ? fallback : it->second;
  }
  int Int(const std::string& name, int fallback = 0) const { return static_cast<int>(Number(name, fallback)); }
  void Set(const std::string& name, double value) { mNumbers[name] = value; }
};

// The figures of the selection information dialog (227).
struct CvSelectionInfo {
  int16_t mKind = 0;      // message group 503
  int16_t mSymmetry = 0;  // message group 503
  int32_t mVertices = 0, mLines = 0, mFaces = 0, mTriangles = 0, mQuads = 0, mObjects = 0, mGroups = 0;
  int32_t mLayer = -2;    // -2 none, other negative values several layers
};

// The unfolded-map export settings of dialog 328.
struct CvUnfoldSettings {
  int32_t mDisplay = 0;     // 0 wireframe, 1 faces and lines
  int32_t mProjection = 0;  // 0 plane, 1 cylinder
  int32_t mWidth = 0;
  int32_t mHeight = 0;
};

class CvDialogSink {
 public:
  virtual ~CvDialogSink() = default;
  // A message box; `owned` is false for a box owned by no window.
  virtual void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, bool owned) = 0;
  // One of the dedicated report dialogs (213, 214, 215, 324, 326).
  virtual void ShowDialog(int dialogId) = 0;
  // A message box with buttons; answers the button (CvBoxAnswer). The
  // default shows the text and answers Cancel (No for Yes/No boxes).
  virtual int AskBox(const std::string& text, const std::string& caption, CvBoxIcon icon, CvBoxButtons buttons) {
    MessageBox(text, caption, icon, true);
    return buttons == kCvBoxYesNo ? kCvAnswerNo : buttons == kCvBoxOkCancel ? kCvAnswerCancel : kCvAnswerOk;
  }
  // Runs value dialog `dialogId` over the fields; answers the id it ended
  // with. The default shows the dialog id and answers Cancel.
  virtual int RunDialog(int dialogId, CvDialogData& /*data*/) {
    ShowDialog(dialogId);
    return kCvAnswerCancel;
  }
  // A line for whoever follows the program's diagnostics, not a box (a
  // picture that could not be opened). The default writes it to the error
  // output.
  virtual void Note(const std::string& text);
};

// Installs a sink (nullptr puts the default back); answers the previous one.
CvDialogSink* CvSetDialogSink(CvDialogSink* sink);

class CvDialog {
 public:
  CvDialog() = default;
  virtual ~CvDialog();
  CvDialog(const CvDialog&) = delete;
  CvDialog& operator=(const CvDialog&) = delete;

  // ---- message boxes
  // Message n of group 500 (string 33766 + n) with the information icon.
  static int InfoBox(int n);
  // Message n of group 500 with the error icon.
  static int ErrorBox(int n);
  // Message n of group 500, "\n", the assertion text; caption "Program
  // Exit"; then the emergency hook (recovery copies of the documents) and the
  // end of the process with a non-zero status.
  [[noreturn]] static void FatalBox(int n);
  // The wizard's and the commands' questions; true on OK.
  static bool ConfirmLeaveBody();
  static bool ConfirmBack();
  static int WarnPointsMissing();
  static bool ConfirmRevert();
  static bool ConfirmBevel();
  // True when the answer is not Yes (the caller stops).
  static bool ConfirmTexturePos();
  // Several meshes exported into one frame of a DirectX file; true on Yes.
  static bool ConfirmFramedExport();
  // A box with an OK button showing string `stringId` of the table.
  static void StringBox(int stringId, CvBoxIcon icon = kCvIconNone);
  // A box with the given buttons showing string `stringId`; answers the
  // button (CvBoxAnswer).
  static int AskStringBox(int stringId, CvBoxIcon icon, CvBoxButtons buttons);
  // A box with an OK button showing a composed text.
  static void TextBox(const std::string& text, CvBoxIcon icon = kCvIconNone);
  // A diagnostic line through the sink's Note.
  static void Note(const std::string& text);

  // ---- error reporting
  // Reports the pending error by its code and clears the state (code 14 is
  // left for the caller; code 5 ends the program through the fatal box).
  static void ReportError();
  // State 0 or 1: cleared silently; otherwise reported, then cleared.
  static void ReportAndClear();

  // ---- value dialogs. Integer entries answer -1 on Cancel.
  // The preference sheet on a copy of the preferences; on OK the copy
  // becomes the preferences. False without a sheet when an error is pending
  // or the copy cannot be made.
  bool EditPreferences();
  static bool AskTextureEdit(int* environment, int fixedPlane, int* mapping, int* scaling, int* tilesH, int* tilesV);
  static bool AskGrid(int* type, double* size, double* interval, int* snapDivisions, double gridColour[3],
                      double planeColour[3]);
  static bool AskExtrude(double gridSize, double gridInterval, double* amount, int* method);
  static bool AskImportSettings(double gridSize, double gridInterval, const double extent[3], bool fixed, int* angle,
                                int* divisions, int* mode, double* factor);
  // The factor the import dialog shows for a mode (0 automatic, 1 by ratio,
  // 2 given); another mode is an internal consistency failure.
  static double ImportScale(double gridSize, const double extent[3], bool fixed, int mode, double callerFactor,
                            double prefsFactor);
  static bool ShowBooleanHelp();
  static bool ShowBooleanError();
  static bool ShowBooleanError2();
  static bool AskQuery();
  static bool AskStandardMode();
  static bool AskSymmetricMode();
  static int AskSubdivide(int initial);
  // Answers 100 - the reduction percent.
  static int AskOptimize(int initialPercent);
  static int AskLatheSegments(int initial);
  static int AskSharpEdgeAngle(int initial);
  static bool AskPreciseTransform(const double current[9], bool positionOnly, double out[9]);
  static bool ShowInfo(const CvSelectionInfo& info);
  static bool AskOutputSize(int* width, int* height);
  // True to go on without double side, false for the second button.
  static bool AskDoubleSide();
  static bool ShowMatchAngle();
  static bool ShowSharpRateInfo();
  static bool ShowFileNameError();
  static bool ShowSeqNumError();
  // 0 standard, 1 symmetric, -1 on Cancel.
  static int AskMangaMode();
  static bool AskHelix(double lengthRadius[2], int turnsSegments[2]);
  static bool AskSineCurve(double lengthRadius[2], int wavesSegments[2]);
  // 0 uniform cross-section direction, 1 changing direction, -1 on Cancel.
  static int AskPipe();
  static bool ShowPipeWizard();
  static bool ShowPipeError();
  static bool AskUnwrapExport(CvUnfoldSettings* out);
  // True to keep the existing texture position, false for "change".
  static bool AskTextureChange();
  // `name` is a 256-byte buffer.
  static bool AskLayerName(char* name);
  // Skeleton kind 0 robot, 1 human, 2 octopus, -1 on Cancel.
  static int AskPlaceSkeleton();
  static bool ShowBoneFitError();
  static bool AskRestoreBones();
  static bool AskRemoveBones();
  static bool AskBevel(double gridSize, double gridInterval, double* amount);
  static int AskRepeatCopy(int* count, int* proportional, double values[9]);
  static int AskCircularArray(int* count, int* angleMode);
  // A part of the current texture: false at once without one; otherwise
  // the chosen rectangle comes back as (u min, v min, 0) and (u max, v
  // max, 0) after OK and after Cancel alike; true on OK.
  static bool AskBitmapClip(double first[3], double second[3]);
  // The shadow settings of a record (mode, direction, hide, surface,
  // feather, colour, opacity); true on OK with the record updated.
  static bool AskShadowSettings(CvMTexMapping& record);
  // A value dialog the user interface opens for itself, run through the
  // sink like the entries above; answers the id it ended with.
  static int RunValueDialog(int dialogId, CvDialogData& data);

 private:
  CvPrefs* mPrefs = nullptr;  // the copy the preference sheet edits
};

// Dialog ids of the bridge.
enum : int {
  kCvDlgPreferences = 33943,
  kCvDlgImportSettings = 194,
  kCvDlgGrid = 195,
  kCvDlgTextureEdit = 199,
  kCvDlgExtrude = 212,
  kCvDlgBooleanHelp = 213,
  kCvDlgBooleanError = 214,
  kCvDlgBooleanError2 = 215,
  kCvDlgQuery = 218,
  kCvDlgStandardMode = 220,
  kCvDlgSymmetricMode = 221,
  kCvDlgSubdivide = 222,
  kCvDlgOptimize = 223,
  kCvDlgLathe = 224,
  kCvDlgSharpAngle = 225,
  kCvDlgInfo = 227,
  kCvDlgOutputSize = 228,
  kCvDlgPreciseTransform = 298,
  kCvDlgHelix = 314,
  kCvDlgSineCurve = 315,
  kCvDlgPipe = 317,
  kCvDlgSharpRateInfo = 319,
  kCvDlgFileNameError = 321,
  kCvDlgSeqNumError = 322,
  kCvDlgMangaMode = 323,
  kCvDlgPipeWizard = 324,
  kCvDlgPipeError = 326,
  kCvDlgUnwrapExport = 328,
  kCvDlgSharpRate = 340,
  kCvDlgDoubleSide = 350,
  kCvDlgLayerName = 351,
  kCvDlgTextureChange = 353,
  kCvDlgPlaceSkeleton = 359,
  kCvDlgBoneFitError = 360,
  kCvDlgRemoveBones = 361,
  kCvDlgRestoreBones = 362,
  kCvDlgBevel = 370,
  kCvDlgRepeatCopy = 446,
  kCvDlgCircularArray = 447,
  kCvDlgMatchAngle = 450,
  kCvDlgSelectLineWidth = 535,
  kCvDlgSelectLineWidthRange = 536,
  kCvDlgLineWidthScale = 537,
  kCvDlgLineWidth = 538,
  kCvDlgVideoCompressor = 539,
  kCvDlgBitmapClip = 500,
  kCvDlgTexturePos = 501,
  kCvDlgShadow = 542,
};
