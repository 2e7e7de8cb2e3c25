/*
 * Stands in as the dialog sink, keeping what it is shown and answering from a script. Calls
 * without a scripted answer go on to the base class.
 */
#include "support/RecordingDialogs.h"

namespace testsupport {

// Setting a sink hands back the one before, so nested recorders must end in reverse order.
RecordingDialogs::RecordingDialogs() : mPrevious(CvSetDialogSink(this)) {}

RecordingDialogs::~RecordingDialogs() { CvSetDialogSink(mPrevious); }

void RecordingDialogs::MessageBox(const std::string& text, const std::string&, CvBoxIcon icon, bool) {
  texts.push_back(text);
  icons.push_back(icon);
}

void RecordingDialogs::ShowDialog(int dialogId) { shown.push_back(dialogId); }

int RecordingDialogs::AskBox(const std::string& text, const std::string& caption, CvBoxIcon icon,
                             CvBoxButtons buttons) {
  if (!askAnswer) return CvDialogSink::AskBox(text, caption, icon, buttons);
  questions.push_back(text);
  return *askAnswer;
}

int RecordingDialogs::RunDialog(int dialogId, CvDialogData& data) {
  auto it = answers.find(dialogId);
  if (it == answers.end()) return CvDialogSink::RunDialog(dialogId, data);
  asked.push_back(dialogId);
  // Copied before the entry runs, as that may change the data; a repeated id keeps only its
  // latest.
  seen[dialogId] = data;
  return it->second(data);
}

// The scripted `answers` and `askAnswer` stay in force.
void RecordingDialogs::Clear() {
  texts.clear();
  icons.clear();
  shown.clear();
  questions.clear();
  asked.clear();
  seen.clear();
}

}  // namespace testsupport
