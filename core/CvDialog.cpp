#include "core/CvDialog.h"

#include <cstdio>
#include <cstdlib>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvStrings.h"

namespace {

class StderrSink : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon, bool) override {
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
  }
  void ShowDialog(int dialogId) override { std::fprintf(stderr, "dialog %d\n", dialogId); }
};

StderrSink gStderrSink;
CvDialogSink* gSink = &gStderrSink;

std::string CoreMessage(int n) {
  std::string text;
  CvLoadIndexedString(text, kCvMsgCore, static_cast<short>(n));
  return text;
}

void PlainBox(int stringId) {
  const char* text = CvLoadString(stringId);
  gSink->MessageBox(text ? text : "", "", kCvIconNone, true);
}

constexpr int kFatalExitStatus = 3;

}  // namespace

CvDialogSink* CvSetDialogSink(CvDialogSink* sink) {
  CvDialogSink* previous = gSink == &gStderrSink ? nullptr : gSink;
  gSink = sink != nullptr ? sink : &gStderrSink;
  return previous;
}

namespace CvDialog {

void ErrorBox(int n) { gSink->MessageBox(CoreMessage(n), "", kCvIconError, true); }

void InfoBox(int n) { gSink->MessageBox(CoreMessage(n), "", kCvIconInfo, true); }

void FatalBox(int n) {
  std::string text = CoreMessage(n) + "\n" + gGlobals.mAssertText;
  gSink->MessageBox(text, "Program Exit", kCvIconError, false);
  CvRunEmergencyHook();
  // The program ends here with a failure status, so a caller (or a script)
  // can tell the fatal path from a normal exit.
  CvGetHost().exitProcess(kFatalExitStatus);
  std::_Exit(kFatalExitStatus);
}

void ReportAndClear() {
  if (gGlobals.mErrorState != 0 && gGlobals.mErrorState != 1) {
    int code = gGlobals.mErrorCode;
    ReportError();
    if (code == kCvErrInternal) FatalBox(16);
  }
  CvClearError();
}

void ReportError() {
  const int code = gGlobals.mErrorCode;
  if (code == kCvErrCollapseRefused) return;  // left for the caller to clear
  CvClearError();
  switch (code) {
    case kCvErrOutOfMemory: ErrorBox(19); break;
    case kCvErrCancelled: break;
    case kCvErrInternal: FatalBox(16);
    case kCvErrFaceSideConflict:
    case kCvErrTriangleSideTaken: gSink->ShowDialog(215); break;
    case kCvErrTooComplex: ErrorBox(26); break;
    case kCvErrBoolean: gSink->ShowDialog(214); break;
    case kCvErrBooleanHelp: gSink->ShowDialog(213); break;
    case kCvErrLatheRefused: ErrorBox(24); break;
    case kCvErrUnknownFailure: ErrorBox(27); break;
    case kCvErrPipeQuestion: gSink->ShowDialog(324); break;
    case kCvErrPipeFailure: gSink->ShowDialog(326); break;
    case kCvErrNameExists: PlainBox(208); break;
    case kCvErrBonesRefused: PlainBox(158); break;
    case kCvErrSkinMergeFailed: PlainBox(237); break;
    default: ErrorBox(17); break;
  }
}

void StringBox(int stringId, CvBoxIcon icon) {
  const char* text = CvLoadString(stringId);
  gSink->MessageBox(text ? text : "", "", icon, true);
}

void TextBox(const std::string& text, CvBoxIcon icon) { gSink->MessageBox(text, "", icon, true); }

}  // namespace CvDialog
