/*
 * Puts messages, questions and value dialogs to the user through one replaceable sink, and turns
 * the program's pending error into the matching box. A value dialog fills a CvDialogData by key,
 * usually from the preferences, hands it to the sink through Run, and on OK reads the answers back
 * under the same keys, limiting many of them before they reach the caller. Most of these answers
 * also go into the live preferences, so the next dialog starts from them. The sink and the
 * preferences are shared state: a sink must outlive its installation, and its key names must match
 * those used here.
 */
#include "core/CvDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMTexMapping.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"

namespace {

// The sink in force until another is installed. It prints message boxes and dialog ids to stderr;
// RunDialog and AskBox keep the behaviour of CvDialogSink.
class StderrSink : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon, bool) override {
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
  }
  void ShowDialog(int dialogId) override { std::fprintf(stderr, "dialog %d\n", dialogId); }
};

StderrSink gStderrSink;
// Never null, so callers use it unchecked. The pointer does not own the sink: whoever installs one
// must take it out before destroying it.
CvDialogSink* gSink = &gStderrSink;

std::string CoreMessage(int n) {
  std::string text;
  CvLoadIndexedString(text, kCvMsgCore, static_cast<short>(n));
  return text;
}

// Takes an id of the string table, whereas ErrorBox and InfoBox take an index into the core
// messages. A missing string shows as an empty box, since a std::string cannot be built from a
// null pointer.
void PlainBox(int stringId) {
  const char* text = CvLoadString(stringId);
  gSink->MessageBox(text ? text : "", "", kCvIconNone, true);
}

constexpr int kFatalExitStatus = 3;

// The live preferences; a private default set when there are none (tests,
// or a dialog before start-up finished), so the dialogs always have values.
CvPrefs& Prefs() {
  static CvPrefs fallback;
  // Looked up anew on each call. Values stored in the fallback are not carried over once
  // gGlobals.mPrefs is set, so a reference from here should not be kept across that change.
  return gGlobals.mPrefs != nullptr ? *gGlobals.mPrefs : fallback;
}

int Run(int dialogId, CvDialogData& data) { return gSink->RunDialog(dialogId, data); }

// A dialog with nothing to fill: true when it ended with OK.
bool RunPlain(int dialogId) {
  CvDialogData data;
  return Run(dialogId, data) == kCvAnswerOk;
}

// A count dialog: the value in `range` on OK (the preference takes it),
// -1 on Cancel.
int RunCount(int dialogId, int initial, int low, int high, int* remembered) {
  // The limits are sent to the dialog and also enforced on its answer, so a sink that ignores them
  // cannot pass a bad count on: with limits 2 and 20 an answer of 50 becomes 20. An answer without
  // "value" counts as `initial`, clamped the same way. The lower limits used in this file are 1 or
  // more, which keeps -1 free to mean Cancel.
  CvDialogData data;
  data.Set("value", initial);
  data.Set("min", low);
  data.Set("max", high);
  if (Run(dialogId, data) != kCvAnswerOk) return -1;
  const int value = std::clamp(data.Int("value", initial), low, high);
  *remembered = value;
  return value;
}

int StringBoxAsk(int stringId, CvBoxIcon icon, CvBoxButtons buttons) {
  const char* text = CvLoadString(stringId);
  return gSink->AskBox(text ? text : "", "", icon, buttons);
}

// Builds the key of an array element: Key("grid", 0) is "grid.0".
std::string Key(const char* stem, int i) { return std::string(stem) + "." + std::to_string(i); }

}  // namespace

void CvDialogSink::Note(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

CvDialogSink* CvSetDialogSink(CvDialogSink* sink) {
  // The built-in sink is reported as null, and null installs it again, so a caller can restore the
  // earlier state by passing back whatever it got here.
  CvDialogSink* previous = gSink == &gStderrSink ? nullptr : gSink;
  gSink = sink != nullptr ? sink : &gStderrSink;
  return previous;
}

// mPrefs is the working copy made by EditPreferences, not the live set, which stays with gGlobals.
CvDialog::~CvDialog() { delete mPrefs; }

// ---------------------------------------------------------------------------
// Message boxes

int CvDialog::ErrorBox(int n) {
  gSink->MessageBox(CoreMessage(n), "", kCvIconError, true);
  return kCvAnswerOk;
}

int CvDialog::InfoBox(int n) {
  gSink->MessageBox(CoreMessage(n), "", kCvIconInfo, true);
  return kCvAnswerOk;
}

void CvDialog::FatalBox(int n) {
  // The assert text follows on a line of its own, so it must be set before the fatal path is
  // entered.
  std::string text = CoreMessage(n) + "\n" + gGlobals.mAssertText;
  gSink->MessageBox(text, "Program Exit", kCvIconError, false);
  // The hook has to run before the exit calls, as nothing after them is executed. It comes after
  // MessageBox has returned.
  CvRunEmergencyHook();
  // The program ends here with a failure status, so a caller (or a script)
  // can tell the fatal path from a normal exit.
  CvGetHost().exitProcess(kFatalExitStatus);
  // Reached when the host's exitProcess returns. _Exit ends the process without running
  // destructors or atexit handlers, so FatalBox never returns, and ReportError counts on that.
  std::_Exit(kFatalExitStatus);
}

bool CvDialog::ConfirmLeaveBody() { return StringBoxAsk(61967, kCvIconWarning, kCvBoxOkCancel) == kCvAnswerOk; }
bool CvDialog::ConfirmBack() { return StringBoxAsk(61965, kCvIconWarning, kCvBoxOkCancel) == kCvAnswerOk; }
int CvDialog::WarnPointsMissing() { return StringBoxAsk(61966, kCvIconWarning, kCvBoxOk); }
bool CvDialog::ConfirmRevert() { return StringBoxAsk(61974, kCvIconWarning, kCvBoxOkCancel) == kCvAnswerOk; }
bool CvDialog::ConfirmBevel() { return StringBoxAsk(61973, kCvIconWarning, kCvBoxOkCancel) == kCvAnswerOk; }
// True for an answer other than Yes, the opposite sense of ConfirmFramedExport below; a caller
// must not take true for a Yes.
bool CvDialog::ConfirmTexturePos() { return StringBoxAsk(62136, kCvIconNone, kCvBoxYesNo) != kCvAnswerYes; }
bool CvDialog::ConfirmFramedExport() { return StringBoxAsk(33754, kCvIconNone, kCvBoxYesNo) == kCvAnswerYes; }

void CvDialog::StringBox(int stringId, CvBoxIcon icon) {
  const char* text = CvLoadString(stringId);
  gSink->MessageBox(text ? text : "", "", icon, true);
}

int CvDialog::AskStringBox(int stringId, CvBoxIcon icon, CvBoxButtons buttons) {
  return StringBoxAsk(stringId, icon, buttons);
}

void CvDialog::TextBox(const std::string& text, CvBoxIcon icon) { gSink->MessageBox(text, "", icon, true); }

void CvDialog::Note(const std::string& text) { gSink->Note(text); }

// ---------------------------------------------------------------------------
// Error reporting

void CvDialog::ReportAndClear() {
  if (CvPending()) {
    // Read before ReportError, which clears the error state for nearly every code.
    const int code = gGlobals.mErrorCode;
    ReportError();
    if (code == kCvErrInternal) FatalBox(16);
  }
  // Also drops the refused-collapse code, which ReportError leaves pending, so no error survives
  // this call.
  CvClearError();
}

void CvDialog::ReportError() {
  const int code = gGlobals.mErrorCode;
  if (code == kCvErrCollapseRefused) return;  // left for the caller to clear
  // Cleared before a box opens, so that code run while it is shown meets no pending error;
  // EditPreferences, for one, refuses to start while an error is pending.
  CvClearError();
  switch (code) {
    case kCvErrOutOfMemory: ErrorBox(19); break;
    // The user's own cancel needs no message; the error is simply gone.
    case kCvErrCancelled: break;
    // No break is needed, because FatalBox ends the process. If it ever returned, control would
    // fall into the boolean error dialog.
    case kCvErrInternal: FatalBox(16);
    case kCvErrFaceSideConflict:
    case kCvErrTriangleSideTaken: gSink->ShowDialog(kCvDlgBooleanError2); break;
    case kCvErrTooComplex: ErrorBox(26); break;
    case kCvErrBoolean: gSink->ShowDialog(kCvDlgBooleanError); break;
    case kCvErrBooleanHelp: gSink->ShowDialog(kCvDlgBooleanHelp); break;
    case kCvErrLatheRefused: ErrorBox(24); break;
    case kCvErrUnknownFailure: ErrorBox(27); break;
    case kCvErrPipeQuestion: gSink->ShowDialog(kCvDlgPipeWizard); break;
    case kCvErrPipeFailure: gSink->ShowDialog(kCvDlgPipeError); break;
    // From here on some codes use PlainBox with string-table ids; the numbers given to ErrorBox
    // above are core message indexes, and the two are not interchangeable.
    case kCvErrNameExists: PlainBox(208); break;
    case kCvErrBonesRefused: PlainBox(158); break;
    case kCvErrSkinMergeFailed: PlainBox(237); break;
    case kCvErrTemplateMismatch: PlainBox(159); break;
    // A code without a case of its own still gets a box, the general message 17, so a newly added
    // error is not silent.
    default: ErrorBox(17); break;
  }
}

// ---------------------------------------------------------------------------
// Value dialogs

bool CvDialog::EditPreferences() {
  if (CvPending()) return false;
  // The copy of the previous edit is kept until now. When the new allocation fails, mPrefs becomes
  // null, so the destructor does not delete the old copy a second time.
  delete mPrefs;
  mPrefs = new (std::nothrow) CvPrefs(Prefs());
  if (mPrefs == nullptr) {
    CvOutOfMemory();
    return false;
  }
  CvDialogData data;
  // The dialog edits the copy through this pointer, so Cancel leaves the live preferences as they
  // were.
  data.mPrefs = mPrefs;
  if (Run(kCvDlgPreferences, data) != kCvAnswerOk) return false;
  // Runs on the copy before it is assigned, so the live set receives the values as Validate leaves
  // them.
  mPrefs->Validate();
  Prefs() = *mPrefs;
  return true;
}

bool CvDialog::AskTextureEdit(int* environment, int fixedPlane, int* mapping, int* scaling, int* tilesH,
                              int* tilesV) {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  // An environment-mapped target always shows the third projection.
  data.Set("mapping", *environment == 1 ? 3 : std::clamp(prefs.mTexMap, 1, 3));
  data.Set("scaling", std::clamp(prefs.mTexStr, 1, 2));
  // The horizontal count lives in mTexH and the vertical one in mTexW. The store after OK uses the
  // same pairing; changing one side alone would swap the counts at the next opening.
  data.Set("tilesH", prefs.mTexH);
  data.Set("tilesV", prefs.mTexW);
  data.Set("environment", *environment);
  data.Set("fixedPlane", fixedPlane);
  int result = 0;
  // An answer other than OK or Cancel opens the dialog again with the same data, so entries made
  // so far are kept. A sink must finally give one of the two, or the loop does not end.
  do {
    result = Run(kCvDlgTextureEdit, data);
  } while (result != kCvAnswerOk && result != kCvAnswerCancel);
  if (result != kCvAnswerOk) return false;
  // Mapping and scaling are limited to their choices, while the tile counts are passed on as
  // entered. Mapping 3 is the environment projection, so the caller's flag is derived from it and
  // needs no answer of its own.
  const int m = std::clamp(data.Int("mapping", 1), 1, 3);
  const int k = std::clamp(data.Int("scaling", 1), 1, 2);
  const int h = data.Int("tilesH", 1);
  const int v = data.Int("tilesV", 1);
  prefs.mTexMap = m;
  prefs.mTexStr = k;
  prefs.mTexW = v;
  prefs.mTexH = h;
  *mapping = m;
  *scaling = k;
  *tilesH = h;
  *tilesV = v;
  *environment = m == 3 ? 1 : 0;
  return true;
}

bool CvDialog::AskGrid(int* type, double* size, double* interval, int* snapDivisions, double gridColour[3],
                       double planeColour[3]) {
  // Grid type 0, 1, 2 is the first, third and second radio button.
  static const int kRadioOfType[3] = {0, 2, 1};
  // The swap is its own inverse: type 1 shows as radio 2, and radio 2 reads back as type 1. Both
  // tables must change together.
  static const int kTypeOfRadio[3] = {0, 2, 1};
  CvDialogData data;
  data.Set("style", kRadioOfType[std::clamp(*type, 0, 2)]);
  // The size is edited as a whole number: 10.7 is shown as 10, and OK returns 10 even when the
  // field was not touched.
  data.Set("size", std::trunc(*size));
  data.Set("interval", *interval);
  data.Set("snap", *snapDivisions);
  for (int i = 0; i < 3; ++i) {
    // Colours go from 0-1 to whole steps of 0-255 and back. A component of 0.5 becomes 127.5, is
    // cut to 127 and returns as 127 / 255, about 0.498, so OK can shift a colour slightly.
    data.Set(Key("grid", i), std::trunc(gridColour[i] * 255.0));
    data.Set(Key("plane", i), std::trunc(planeColour[i] * 255.0));
  }
  // The caller's values are written after this point only, so Cancel leaves them unchanged.
  if (Run(kCvDlgGrid, data) != kCvAnswerOk) return false;
  *type = kTypeOfRadio[std::clamp(data.Int("style"), 0, 2)];
  *size = data.Int("size");
  *interval = data.Number("interval");
  *snapDivisions = data.Int("snap");
  for (int i = 0; i < 3; ++i) {
    gridColour[i] = data.Int(Key("grid", i)) / 255.0;
    planeColour[i] = data.Int(Key("plane", i)) / 255.0;
  }
  return true;
}

bool CvDialog::AskExtrude(double gridSize, double gridInterval, double* amount, int* method) {
  // Both outputs receive the stored settings before the dialog runs, so after Cancel they hold
  // those and no longer what the caller put in; the return value must be checked.
  CvPrefs& prefs = Prefs();
  *amount = prefs.mLiftValue;
  // A stored method out of range (a damaged profile) starts at the first.
  const int stored = prefs.mLiftMethod >= 1 && prefs.mLiftMethod <= 3 ? prefs.mLiftMethod : 1;
  *method = stored;
  CvDialogData data;
  data.Set("gridSize", gridSize);
  data.Set("gridInterval", gridInterval);
  // The field starts at one grid interval, not at the stored amount.
  data.Set("amount", gridInterval);
  // Methods count from 1 to 3 outside and from 0 to 2 in the dialog; the answer gets the 1 added
  // back.
  data.Set("method", stored - 1);
  if (Run(kCvDlgExtrude, data) != kCvAnswerOk) return false;
  *method = std::clamp(data.Int("method"), 0, 2) + 1;
  *amount = data.Number("amount");
  prefs.mLiftMethod = *method;
  prefs.mLiftValue = *amount;
  return true;
}

double CvDialog::ImportScale(double gridSize, const double extent[3], bool fixed, int mode, double callerFactor,
                             double prefsFactor) {
  // Mode 0 fits the largest extent to the grid: a grid size of 10 and extents of 2, 4 and 5 give
  // 10 / 5 = 2. With `fixed` that mode returns the caller's factor instead. Mode 1 keeps the size,
  // and mode 2 takes the stored factor.
  switch (mode) {
    case 0: {
      if (fixed) return callerFactor;
      const double largest = std::max({extent[0], extent[1], extent[2]});
      // A model without extent (a single point) keeps its size.
      return largest > 0.0 ? gridSize / largest : 1.0;
    }
    case 1: return 1.0;
    case 2: return prefsFactor;
    default:
      // There is no value to return for another mode, so this branch depends on CvRaiseError not
      // coming back. AskImportSettings limits the stored mode to 0-2 before it calls.
      CvSetAssertText(__FILE__, __LINE__);
      CvRaiseError();
  }
}

bool CvDialog::AskImportSettings(double gridSize, double gridInterval, const double extent[3], bool fixed,
                                 int* angle, int* divisions, int* mode, double* factor) {
  CvPrefs& prefs = Prefs();
  double stored = prefs.mInputScale;
  // With `fixed` the caller's factor stands in for the stored one, so modes 0 and 2 both lead to
  // it.
  if (fixed) stored = *factor;
  // A stored mode out of range (a damaged profile) counts as automatic.
  const int m = prefs.mInputMode >= 0 && prefs.mInputMode <= 2 ? prefs.mInputMode : 0;
  CvDialogData data;
  data.Set("gridSize", gridSize);
  data.Set("gridInterval", gridInterval);
  for (int i = 0; i < 3; ++i) data.Set(Key("extent", i), extent[i]);
  data.Set("fixed", fixed ? 1 : 0);
  data.Set("callerFactor", *factor);
  data.Set("prefsFactor", stored);
  data.Set("angle", prefs.mInputAngle);
  data.Set("divisions", prefs.mInputDiv);
  // A caller that passes null for `divisions` gets the field marked as disabled. The value is
  // still sent and read back, so the preference keeps a number between 1 and 20.
  data.Set("divisions.enabled", divisions != nullptr ? 1 : 0);
  data.Set("mode", m);
  data.Set("factor", ImportScale(gridSize, extent, fixed, m, *factor, stored));
  if (Run(kCvDlgImportSettings, data) != kCvAnswerOk) return false;
  const int a = std::clamp(data.Int("angle"), 0, 180);
  const int d = std::clamp(data.Int("divisions", prefs.mInputDiv), 1, 20);
  const int newMode = std::clamp(data.Int("mode"), 0, 2);
  // Taken as the dialog left it and not worked out again from the new mode, so a sink that lets
  // the user change the mode must update "factor" as well.
  const double f = data.Number("factor");
  prefs.mInputAngle = a;
  prefs.mInputDiv = d;
  prefs.mInputMode = newMode;
  prefs.mInputScale = f;
  // `angle`, `divisions` and `mode` may be null; `factor` is read and written in every case and
  // must not be.
  if (angle != nullptr) *angle = a;
  if (divisions != nullptr) *divisions = d;
  if (mode != nullptr) *mode = newMode;
  *factor = f;
  return true;
}

bool CvDialog::ShowBooleanHelp() { return RunPlain(kCvDlgBooleanHelp); }
bool CvDialog::ShowBooleanError() { return RunPlain(kCvDlgBooleanError); }
bool CvDialog::ShowBooleanError2() { return RunPlain(kCvDlgBooleanError2); }
bool CvDialog::AskQuery() { return RunPlain(kCvDlgQuery); }
bool CvDialog::AskStandardMode() { return RunPlain(kCvDlgStandardMode); }
bool CvDialog::AskSymmetricMode() { return RunPlain(kCvDlgSymmetricMode); }

int CvDialog::AskSubdivide(int initial) { return RunCount(kCvDlgSubdivide, initial, 2, 20, &Prefs().mMeshDivNum); }

int CvDialog::AskOptimize(int initialPercent) {
  // The count goes to a local first, because the preference and the result hold its complement:
  // entering 30 stores and returns 70. `initialPercent` is shown as given, so it has to be in the
  // sense of the entry, not of the result.
  int percent = 0;
  if (RunCount(kCvDlgOptimize, initialPercent, 1, 99, &percent) < 0) return -1;
  Prefs().mMeshSimpleNum = 100 - percent;
  return 100 - percent;
}

int CvDialog::AskLatheSegments(int initial) {
  return RunCount(kCvDlgLathe, initial, 3, 360, &Prefs().mRotateShapeNum);
}

int CvDialog::AskSharpEdgeAngle(int initial) {
  return RunCount(kCvDlgSharpAngle, initial, 1, 179, &Prefs().mSelectAngle);
}

bool CvDialog::AskPreciseTransform(const double current[9], bool positionOnly, double out[9]) {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  for (int i = 0; i < 9; ++i) {
    // Two sets of nine go in: the selection's present values and those accepted last time, which
    // the loop after OK stores.
    data.Set(Key("current", i), current[i]);
    data.Set(Key("stored", i), prefs.mVal[i]);
  }
  data.Set("positionOnly", positionOnly ? 1 : 0);
  data.Set("mode", prefs.mCflag);
  data.Set("proportional", prefs.mRflag);
  data.Set("left", prefs.mWinH);
  data.Set("top", prefs.mWinV);
  const int result = Run(kCvDlgPreciseTransform, data);
  // The window remembers its place however it closed.
  prefs.mWinH = data.Int("left", prefs.mWinH);
  prefs.mWinV = data.Int("top", prefs.mWinV);
  // OK without a change counts as Cancel, so the caller does not apply a transform that alters
  // nothing; `out` and the stored values stay untouched, though the window position above has been
  // saved.
  if (result != kCvAnswerOk || data.Int("changed") == 0) return false;
  for (int i = 0; i < 9; ++i) {
    out[i] = data.Number(Key("result", i));
    prefs.mVal[i] = out[i];
  }
  prefs.mCflag = data.Int("mode", prefs.mCflag);
  prefs.mRflag = data.Int("proportional", prefs.mRflag);
  return true;
}

bool CvDialog::ShowInfo(const CvSelectionInfo& info) {
  CvDialogData data;
  data.Set("kind", info.mKind);
  data.Set("symmetry", info.mSymmetry);
  data.Set("vertices", info.mVertices);
  data.Set("lines", info.mLines);
  data.Set("faces", info.mFaces);
  data.Set("triangles", info.mTriangles);
  data.Set("quads", info.mQuads);
  data.Set("objects", info.mObjects);
  data.Set("groups", info.mGroups);
  data.Set("layer", info.mLayer);
  // Nothing is read back, and the answer is ignored: the result is true however the dialog was
  // closed.
  Run(kCvDlgInfo, data);
  return true;
}

bool CvDialog::AskOutputSize(int* width, int* height) {
  CvDialogData data;
  data.Set("width", *width);
  data.Set("height", *height);
  // The size is neither limited nor remembered here; a caller that needs a range must check it. A
  // dimension missing from the answer keeps its earlier value.
  if (Run(kCvDlgOutputSize, data) != kCvAnswerOk) return false;
  *width = data.Int("width", *width);
  *height = data.Int("height", *height);
  return true;
}

bool CvDialog::AskDoubleSide() { return RunPlain(kCvDlgDoubleSide); }

bool CvDialog::ShowMatchAngle() {
  // The answer is dropped, so true says nothing about how the dialog closed. ShowFileNameError and
  // ShowSeqNumError do pass on whether it was OK.
  RunPlain(kCvDlgMatchAngle);
  return true;
}

bool CvDialog::ShowSharpRateInfo() {
  RunPlain(kCvDlgSharpRateInfo);
  return true;
}

bool CvDialog::ShowFileNameError() { return RunPlain(kCvDlgFileNameError); }
bool CvDialog::ShowSeqNumError() { return RunPlain(kCvDlgSeqNumError); }

int CvDialog::AskMangaMode() {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  data.Set("mode", std::clamp(prefs.mMangaMode, 0, 1));
  // -1 is kept for Cancel, as 0 is a valid mode.
  if (Run(kCvDlgMangaMode, data) != kCvAnswerOk) return -1;
  prefs.mMangaMode = std::clamp(data.Int("mode"), 0, 1);
  return prefs.mMangaMode;
}

namespace {

// The helix and sine-curve dialogs: two lengths and two counts, clamped.
bool AskCurve(int dialogId, double* val0, double* val1, int* num0, int* num1, double lengthRadius[2],
              int counts[2]) {
  CvDialogData data;
  data.Set("length", *val0);
  data.Set("radius", *val1);
  data.Set("count", *num0);
  data.Set("segments", *num1);
  // The four pointers lead straight into the preferences, so the writes after OK are what stores
  // the settings. The arrays then get the limited values: a length of 0 arrives as 0.1 and 2
  // segments as 3. Cancel changes neither.
  if (Run(dialogId, data) != kCvAnswerOk) return false;
  *val0 = std::clamp(data.Number("length"), 0.1, 1000.0);
  *val1 = std::clamp(data.Number("radius"), 0.1, 1000.0);
  *num0 = std::clamp(data.Int("count"), 1, 1000);
  *num1 = std::clamp(data.Int("segments"), 3, 1000);
  lengthRadius[0] = *val0;
  lengthRadius[1] = *val1;
  counts[0] = *num0;
  counts[1] = *num1;
  return true;
}

}  // namespace

bool CvDialog::AskHelix(double lengthRadius[2], int turnsSegments[2]) {
  CvPrefs& p = Prefs();
  // counts[0] is the number of turns and counts[1] the segments; the order of the preference
  // addresses must match this.
  return AskCurve(kCvDlgHelix, &p.mRasenVal_0, &p.mRasenVal_1, &p.mRasenNum_0, &p.mRasenNum_1, lengthRadius,
                  turnsSegments);
}

bool CvDialog::AskSineCurve(double lengthRadius[2], int wavesSegments[2]) {
  CvPrefs& p = Prefs();
  return AskCurve(kCvDlgSineCurve, &p.mSinCurveVal_0, &p.mSinCurveVal_1, &p.mSinCurveNum_0, &p.mSinCurveNum_1,
                  lengthRadius, wavesSegments);
}

int CvDialog::AskPipe() {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  data.Set("mode", std::clamp(prefs.mPipeMode, 0, 1));
  if (Run(kCvDlgPipe, data) != kCvAnswerOk) return -1;
  prefs.mPipeMode = std::clamp(data.Int("mode"), 0, 1);
  return prefs.mPipeMode;
}

bool CvDialog::ShowPipeWizard() {
  RunPlain(kCvDlgPipeWizard);
  return true;
}

bool CvDialog::ShowPipeError() {
  RunPlain(kCvDlgPipeError);
  return true;
}

bool CvDialog::AskUnwrapExport(CvUnfoldSettings* out) {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  data.Set("display", prefs.mTenkaiVal_0);
  data.Set("projection", prefs.mTenkaiVal_1);
  data.Set("width", prefs.mTenkaiVal_2);
  data.Set("height", prefs.mTenkaiVal_3);
  if (Run(kCvDlgUnwrapExport, data) != kCvAnswerOk) return false;
  // Display and projection are limited to 0 or 1, but width and height pass through as entered,
  // into both the result and the preferences.
  out->mDisplay = std::clamp(data.Int("display"), 0, 1);
  out->mProjection = std::clamp(data.Int("projection"), 0, 1);
  out->mWidth = data.Int("width");
  out->mHeight = data.Int("height");
  prefs.mTenkaiVal_0 = out->mDisplay;
  prefs.mTenkaiVal_1 = out->mProjection;
  prefs.mTenkaiVal_2 = out->mWidth;
  prefs.mTenkaiVal_3 = out->mHeight;
  return true;
}

bool CvDialog::AskTextureChange() { return RunPlain(kCvDlgTextureChange); }

bool CvDialog::AskLayerName(char* name) {
  CvDialogData data;
  // Reads at most 255 bytes, so a buffer without a terminator is not overrun.
  data.mTexts["name"] = std::string(name, strnlen(name, 255));
  if (Run(kCvDlgLayerName, data) != kCvAnswerOk) return false;
  const std::string& typed = data.mTexts["name"];
  // `name` must have room for 256 bytes. Zeroing it all supplies the terminator, since the copy
  // below brings none and stops at 255 bytes.
  std::memset(name, 0, 256);
  // At most 255 bytes, never cutting a character in two.
  size_t n = std::min<size_t>(typed.size(), 255);
  while (n > 0 && n < typed.size() && (static_cast<unsigned char>(typed[n]) & 0xC0) == 0x80) --n;
  // With 254 ASCII letters and a three-byte character, the cut at 255 would fall inside that
  // character; n steps back to 254, and the letters alone are copied.
  std::memcpy(name, typed.data(), n);
  return true;
}

int CvDialog::AskPlaceSkeleton() {
  CvDialogData data;
  // The stored kind is the starting choice only; unlike most dialogs here, this one does not save
  // the answer, so a caller that wants it remembered must do so.
  data.Set("kind", std::clamp(Prefs().mBoneMode, 0, 2));
  if (Run(kCvDlgPlaceSkeleton, data) != kCvAnswerOk) return -1;
  return std::clamp(data.Int("kind"), 0, 2);
}

bool CvDialog::ShowBoneFitError() {
  RunPlain(kCvDlgBoneFitError);
  return true;
}

bool CvDialog::AskRestoreBones() { return RunPlain(kCvDlgRestoreBones); }
bool CvDialog::AskRemoveBones() { return RunPlain(kCvDlgRemoveBones); }

bool CvDialog::AskBevel(double gridSize, double gridInterval, double* amount) {
  CvPrefs& prefs = Prefs();
  *amount = prefs.mBevelAmount;
  CvDialogData data;
  data.Set("gridSize", gridSize);
  data.Set("gridInterval", gridInterval);
  // As with the extrude dialog, the field opens at one grid interval while `amount` already holds
  // the stored value, which is what remains after Cancel.
  data.Set("amount", gridInterval);
  if (Run(kCvDlgBevel, data) != kCvAnswerOk) return false;
  double a = data.Number("amount");
  // The upper limit comes first, so the lower one wins on a tiny grid: size 10 allows up to 200,
  // while size 0 gives 0 and then 0.001. The result is therefore positive even there.
  if (a > 20.0 * gridSize) a = 20.0 * gridSize;
  if (a < 0.001) a = 0.001;
  prefs.mBevelAmount = a;
  *amount = a;
  return true;
}

int CvDialog::AskRepeatCopy(int* count, int* proportional, double values[9]) {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  data.Set("count", prefs.mDup2Num);
  data.Set("proportional", prefs.mDup2Check);
  for (int i = 0; i < 9; ++i) data.Set(Key("value", i), prefs.mDup2Val[i]);
  if (Run(kCvDlgRepeatCopy, data) != kCvAnswerOk) return 0;
  prefs.mDup2Num = data.Int("count");
  // Reduced to 0 or 1, while the count and the nine values are stored as entered.
  prefs.mDup2Check = data.Int("proportional") != 0 ? 1 : 0;
  *count = prefs.mDup2Num;
  *proportional = prefs.mDup2Check;
  for (int i = 0; i < 9; ++i) {
    prefs.mDup2Val[i] = data.Number(Key("value", i));
    values[i] = prefs.mDup2Val[i];
  }
  return 1;
}

// Lets other code run a dialog through the same sink; filling the data, limiting the answers and
// storing them are then left to the caller.
int CvDialog::RunValueDialog(int dialogId, CvDialogData& data) { return Run(dialogId, data); }

int CvDialog::AskCircularArray(int* count, int* angleMode) {
  CvPrefs& prefs = Prefs();
  CvDialogData data;
  data.Set("count", prefs.mDupCNum);
  data.Set("mode", std::clamp(prefs.mDupCType, 0, 1));
  if (Run(kCvDlgCircularArray, data) != kCvAnswerOk) return 0;
  // The count is not limited here; only the mode is held to 0 or 1.
  prefs.mDupCNum = data.Int("count");
  prefs.mDupCType = std::clamp(data.Int("mode"), 0, 1);
  *count = prefs.mDupCNum;
  *angleMode = prefs.mDupCType;
  return 1;
}

bool CvDialog::AskShadowSettings(CvMTexMapping& record) {
  CvDialogData data;
  data.Set("mode", record.mShadowMode);
  data.Set("direction", record.mDirectionKind);
  data.Set("hide", record.mHideObject);
  data.Set("surface", record.mTarget);
  data.Set("feather", record.mFeather);
  // Sent as unsigned, so a colour with its top bit set is not negative: -1 goes out as 4294967295.
  data.Set("colour", static_cast<uint32_t>(record.mShadowColour));
  data.Set("opacity", record.mShadowOpacity);
  // The record is both source and target: Cancel leaves it whole, and OK overwrites these seven
  // fields without touching the preferences.
  if (Run(kCvDlgShadow, data) != kCvAnswerOk) return false;
  record.mShadowMode = data.Int("mode");
  record.mDirectionKind = data.Int("direction");
  record.mHideObject = data.Int("hide");
  record.mTarget = data.Int("surface");
  record.mFeather = data.Int("feather");
  // Read with Number because the unsigned value may not fit an int; a double holds 32 bits
  // exactly, and the two casts restore the signed form.
  record.mShadowColour = static_cast<int32_t>(static_cast<uint32_t>(data.Number("colour")));
  record.mShadowOpacity = data.Number("opacity");
  return true;
}

bool CvDialog::AskBitmapClip(double first[3], double second[3]) {
  // Without a texture on the clipboard no dialog opens and the corners are not written.
  if (!CvMClipboard::Get().HasMaterialTexture()) return false;
  CvDialogData data;
  const int answer = Run(kCvDlgBitmapClip, data);
  // The corners are written on Cancel too, so the return value decides whether they count. Missing
  // answers give (0, 0) to (1, 1), the whole texture.
  first[0] = data.Number("uMin", 0.0);
  first[1] = data.Number("vMin", 0.0);
  first[2] = 0.0;
  second[0] = data.Number("uMax", 1.0);
  second[1] = data.Number("vMax", 1.0);
  second[2] = 0.0;
  return answer == kCvAnswerOk;
}
